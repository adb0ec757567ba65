// What the world map screen, its location tags and its info panel read of
// the game (GmMapWorldSources), scripted: the party's mode, map kinds,
// completion and bonus sets of both modes, two-bit mission states, the
// second unlock set, completed quests, territory holders, a fixed random
// value, world rectangles and mission lists, the guild hall, the game
// master flag, preference flags and the preferred district. Installed
// while it lives; one at a time. Mission rows come from GmMapStateFake, the
// current mission and the player from GmMapWindowFake.
#pragma once

#include "Base/Rtl/Array.h"
#include "Vh/Ui/Game/Map/GmMapHelpers.h"
#include "Vh/Ui/Game/Map/GmMapWorld.h"

#include <map>
#include <set>
#include <utility>
#include <vector>

struct GmMapWorldFake {
    bool hard = false;
    std::map<uint32_t, uint32_t> kinds;  // by mission; else the row's type
    std::set<uint32_t> completed[2], bonus[2], hardUnlocked, quests;
    std::map<uint32_t, uint32_t> states[2];
    std::map<uint32_t, GmMapTerritoryHolder> holders;
    float random = 0.5f;
    std::map<uint32_t, GmMapRectU> worldRects;  // else {0, 0, 4096, 4096}
    std::map<uint32_t, std::vector<uint32_t>> worldMissions;
    uint32_t hallMission = 883;
    uint8_t hallKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    bool gameMaster = false;
    std::map<uint32_t, uint32_t> prefs;
    int32_t territory = 2;
    uint32_t language = 4;

    GmMapWorldFake() {
        s_fake = this;
        m_old = GmMapWorldSetSources(&kProcs);
    }
    ~GmMapWorldFake() {
        GmMapWorldSetSources(m_old);
        s_fake = nullptr;
    }
    GmMapWorldFake(const GmMapWorldFake&) = delete;
    GmMapWorldFake& operator=(const GmMapWorldFake&) = delete;

private:
    static bool Hard() {
        return s_fake->hard;
    }
    static uint32_t Kind(uint32_t mission) {
        auto it = s_fake->kinds.find(mission);
        return it != s_fake->kinds.end() ? it->second
                                         : GmMapMissionType(GmMapGetMissionRow(mission));
    }
    static bool Completed(uint32_t mission, bool hard) {
        return s_fake->completed[hard].count(mission) != 0;
    }
    static bool Bonus(uint32_t mission, bool hard) {
        return s_fake->bonus[hard].count(mission) != 0;
    }
    static uint32_t State(uint32_t mission, bool hard) {
        auto it = s_fake->states[hard].find(mission);
        return it != s_fake->states[hard].end() ? it->second : 0;
    }
    static bool HardUnlocked(uint32_t mission) {
        return s_fake->hardUnlocked.count(mission) != 0;
    }
    static bool Quest(uint32_t quest) {
        return s_fake->quests.count(quest) != 0;
    }
    static const GmMapTerritoryHolder* Holder(uint32_t mission) {
        auto it = s_fake->holders.find(mission);
        return it != s_fake->holders.end() ? &it->second : nullptr;
    }
    static float Random() {
        return s_fake->random;
    }
    static GmMapRectU WorldRect(uint32_t world) {
        auto it = s_fake->worldRects.find(world);
        return it != s_fake->worldRects.end() ? it->second : GmMapRectU{0, 0, 4096, 4096};
    }
    static void WorldMissions(uint32_t world, TArray<uint32_t>* missions) {
        missions->SetCount(0);
        for (uint32_t mission : s_fake->worldMissions[world])
            missions->Add(mission);
    }
    static uint32_t HallMission() {
        return s_fake->hallMission;
    }
    static const uint8_t* HallLocation() {
        return s_fake->hallMission < 883 ? s_fake->hallKey : nullptr;
    }
    static bool GameMaster() {
        return s_fake->gameMaster;
    }
    static uint32_t Pref(uint32_t flag) {
        return s_fake->prefs[flag];
    }
    static void SetPref(uint32_t flag, uint32_t value) {
        s_fake->prefs[flag] = value;
    }
    static void Preferred(uint32_t /*mission*/, int32_t* territory, uint32_t* language) {
        *territory = s_fake->territory;
        *language = s_fake->language;
    }
    static constexpr GmMapWorldSources kProcs = {
        Hard,         Kind,       Completed, Bonus,     State,         HardUnlocked,
        Quest,        Holder,     Random,    WorldRect, WorldMissions, HallMission,
        HallLocation, GameMaster, Pref,      SetPref,   Preferred};
    static inline GmMapWorldFake* s_fake = nullptr;
    const GmMapWorldSources* m_old = nullptr;
};
