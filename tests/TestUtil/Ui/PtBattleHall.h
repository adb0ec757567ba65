// The current mission seen as a guild hall while it lives, so that the
// battle guide (which exists only in a guild hall or a battle outpost)
// opens in tests of the game view that open every dialog: the party
// windows' mission row, copied from the mission table's (or empty) with
// the guild hall's mission type. Construct it before the dialogs open;
// the map kind stays the test's.
#pragma once

#include "Vh/Const/Const.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Ui/Game/Party/PtBattleGuide.h"
#include "Vh/Ui/Game/Party/PtUtil.h"

class CPtBattleHall {
public:
    CPtBattleHall() {
        PtSetMissionRowSource([](uint32_t missionId) -> const ConstMission* {
            const ConstMission* real =
                missionId < MISSIONS ? ConstMissionGetClientData(missionId) : nullptr;
            Row() = real ? *real : ConstMission{};
            Row().kind[1] = PT_BATTLE_MISSION_TYPE_GUILD_HALL;
            return &Row();
        });
    }
    ~CPtBattleHall() {
        PtSetMissionRowSource(nullptr);
    }
    CPtBattleHall(const CPtBattleHall&) = delete;
    CPtBattleHall& operator=(const CPtBattleHall&) = delete;

private:
    static ConstMission& Row() {
        static ConstMission row{};
        return row;
    }
};
