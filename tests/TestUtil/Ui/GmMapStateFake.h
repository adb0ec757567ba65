// The game state that the world map's rules read (GmMapGameState), scripted:
// mission rows of the test's own making (a missing one reads as an empty row
// with no successor and no marker), the chapter ports, the travel set, the
// active quest's mission, PvP, observing and the frontier value. Installed
// while it lives; one at a time.
#pragma once

#include "Base/Rtl/Array.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Ui/Game/Map/GmMapHelpers.h"

#include <map>
#include <vector>

class GmMapStateFake {
public:
    GmMapStateFake() {
        s_fake = this;
        m_old = GmMapSetGameState(&kProcs);
    }
    ~GmMapStateFake() {
        GmMapSetGameState(m_old);
        s_fake = nullptr;
    }
    GmMapStateFake(const GmMapStateFake&) = delete;
    GmMapStateFake& operator=(const GmMapStateFake&) = delete;

    // The row of a mission, created empty (no successor) on first use.
    ConstMission& Row(uint32_t mission) {
        auto it = rows.find(mission);
        if (it == rows.end()) {
            ConstMission row{};
            row.successor = MISSIONS;
            it = rows.emplace(mission, row).first;
        }
        return it->second;
    }

    std::map<uint32_t, ConstMission> rows;
    std::vector<uint32_t> ports = std::vector<uint32_t>(CHAPTERS, MISSIONS);
    CBitArray travel;
    uint32_t questMission = MISSIONS;
    bool pvp = false;
    bool observer = false;
    uint32_t frontier = 0;

private:
    static const ConstMission* MissionRow(uint32_t mission) {
        return &s_fake->Row(mission);
    }
    static uint32_t ChapterPort(uint32_t chapter) {
        return chapter < s_fake->ports.size() ? s_fake->ports[chapter] : MISSIONS;
    }
    static bool TravelBit(uint32_t mission) {
        return s_fake->travel.BitTest(mission);
    }
    static uint32_t QuestMission() {
        return s_fake->questMission;
    }
    static bool Pvp() {
        return s_fake->pvp;
    }
    static bool Observer() {
        return s_fake->observer;
    }
    static uint32_t Frontier() {
        return s_fake->frontier;
    }
    static constexpr GmMapGameState kProcs = {MissionRow, ChapterPort, TravelBit, QuestMission,
                                              Pvp,        Observer,    Frontier};
    static inline GmMapStateFake* s_fake = nullptr;
    const GmMapGameState* m_old = nullptr;
};
