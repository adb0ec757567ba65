/*
 * Answers what the world map asks about missions by combining constant table rows with live
 * character, mission and guild state. Each rule reads both through s_state, a table of function
 * pointers that starts at kClientState and is swapped by GmMapSetGameState. The access rule
 * narrows by row type first and then applies one common lock test. The port rule collects chapter
 * ports and may append one extra mission. The faction rule takes a fixed faction from the row or
 * derives one from the frontier value.
 */
#include "Vh/Ui/Game/Map/GmMapHelpers.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharQuest.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Guild/Cli/GuildCli.h"
#include "Vh/Mission/Cli/MissionClient.h"

namespace {

constexpr uint32_t kMapTypeNamedOnly = 2;
constexpr uint32_t kMapTypeHidden = 14;
constexpr uint32_t kMapTypeReachA = 17;
constexpr uint32_t kMapTypeReachB = 18;

uint32_t ClientChapterPort(uint32_t chapter) {
    return ConstMissionGetChapterData(chapter)->missions[0];
}
bool ClientTravelBit(uint32_t mission) {
    return CharCliGetMissionUnlockBits().BitTest(mission);
}
// The preset MISSIONS covers a successful call that leaves mission unwritten, and a failed call
// returns MISSIONS whatever it wrote.
uint32_t ClientActiveQuestMission() {
    uint32_t quest = 0;
    uint32_t mission = MISSIONS;
    if (!CharCliQuestGetActive(&quest, nullptr, &mission))
        return MISSIONS;
    return mission;
}

// Initialised by position, so the order must match the fields of GmMapGameState. Both bool getters
// share a signature, as do the two argument-less uint32_t ones, so swapping a pair would still
// compile.
const GmMapGameState kClientState = {
    ConstMissionGetClientData, ClientChapterPort,     ClientTravelBit,
    ClientActiveQuestMission,  CharCliIsPvpCharacter, MissionCliIsObserver,
    GuildCliGetFrontierValue,
};
const GmMapGameState* s_state = &kClientState;

}  // namespace

const GmMapGameState* GmMapSetGameState(const GmMapGameState* state) {
    // The client table is reported as null, so handing the result back to this function restores
    // the earlier state.
    const GmMapGameState* old = s_state == &kClientState ? nullptr : s_state;
    s_state = state ? state : &kClientState;
    return old;
}

const ConstMission* GmMapGetMissionRow(uint32_t mission) {
    return s_state->missionRow(mission);
}

// Word 3 of a row is its type; words 10 and 11 are the frontier threshold
// and the faction of a contested location.
uint32_t GmMapMissionType(const ConstMission* row) {
    return row->kind[1];
}
uint32_t GmMapMissionFrontierThreshold(const ConstMission* row) {
    return row->limitsOpaque[0];
}
uint32_t GmMapMissionFaction(const ConstMission* row) {
    return row->limitsOpaque[1];
}

uint32_t GmMapGetMissionAccess(uint32_t mission) {
    const ConstMission* row = s_state->missionRow(mission);
    // Followed one step only. The id changes along with the row because the travel bit and the
    // quest comparison below use it.
    if (row->flags & GM_MAP_MISSION_FLAG_SUCCESSOR) {
        // A row of the table: its successor is a mission id or MISSIONS.
        ASSERT_TEXT(MISSIONS != row->successor, "MISSIONS != testMissionData.successor");
        mission = row->successor;
        row = s_state->missionRow(mission);
    }

    bool selectable = true;
    bool reachable = true;
    bool named = true;
    switch (GmMapMissionType(row)) {
        case kMapTypeNamedOnly:
            selectable = reachable = false;
            break;
        case kMapTypeHidden:
            return 0;
        case kMapTypeReachA:
        case kMapTypeReachB:
            selectable = named = false;
            break;
        default:
            break;
    }

    const uint32_t questMission = s_state->activeQuestMission();
    // The port flag replaces the travel bit. A marker at 0,0 locks only types that are still
    // reachable, so a named-only mission needs no marker.
    const bool locked =
        (row->flags & GM_MAP_MISSION_FLAG_LOCKED) ||
        (!(row->flags & GM_MAP_MISSION_FLAG_PORT) && !s_state->travelBit(mission)) ||
        (reachable && !row->x && !row->y);

    uint32_t access = 0;
    if (selectable && !locked)
        access |= GM_MAP_ACCESS_SELECTABLE;
    if (reachable && !locked)
        access |= GM_MAP_ACCESS_REACHABLE;
    // The active quest's mission keeps its name even when locked: an ordinary type then yields 4,
    // and 7 once unlocked.
    if (named && (mission == questMission || !locked))
        access |= GM_MAP_ACCESS_NAMED;
    return access;
}

void GmMapGetPorts(uint32_t sourceWorld, TArray<uint32_t>* portList) {
    ASSERT_TEXT(sourceWorld < WORLDS, "sourceWorld < WORLDS");
    ASSERT_TEXT(portList, "portList");
    portList->SetCount(0);
    if (s_state->isObserver())
        return;

    if (!s_state->isPvpCharacter()) {
        for (uint32_t chapter = CHAPTERS - 1; chapter >= 1; --chapter) {
            const uint32_t port = s_state->chapterPort(chapter);
            if (port != MISSIONS && s_state->travelBit(port))
                portList->Add(port);
        }
        // Joins only when a later chapter's port was found, and without a travel bit test of its
        // own.
        const uint32_t home = s_state->chapterPort(0);
        if (portList->Count() && home != MISSIONS)
            portList->Add(home);
    } else if (sourceWorld != GM_MAP_PVP_NO_PORT_WORLD) {
        const uint32_t home = s_state->chapterPort(0);
        if (home != MISSIONS)
            portList->Add(home);
    }

    const uint32_t lateWorld = s_state->missionRow(GM_MAP_LATE_PORT)->world;
    // The index is taken before the append, and the break stops at the first match, so the late
    // port is added at most once.
    for (unsigned i = portList->Count(); i-- > 0;) {
        if (s_state->missionRow((*portList)[i])->world != lateWorld)
            continue;
        if (s_state->travelBit(GM_MAP_LATE_PORT))
            portList->Add(GM_MAP_LATE_PORT);
        break;
    }
}

bool GmMapIsPvpCharacter() {
    return s_state->isPvpCharacter();
}

uint32_t GmMapGetFactionIndex(uint32_t mission) {
    const ConstMission* row = s_state->missionRow(mission);
    if (row->world != GM_MAP_CONTESTED_WORLD)
        return GM_MAP_FACTION_NONE;
    if (GmMapMissionFaction(row) != GM_MAP_FACTION_NONE)
        return GmMapMissionFaction(row);
    const uint32_t threshold = GmMapMissionFrontierThreshold(row);
    if (!threshold)
        return GM_MAP_FACTION_NONE;
    // With a threshold of 50, a value of 49 gives faction 1 and 50 gives faction 0.
    return s_state->frontierValue() < threshold ? 1 : 0;
}

uint32_t GmMapFactionToImageList(uint32_t faction) {
    switch (faction) {
        case 0:
            return 1;
        case 1:
            return 2;
        default:
            return 5;
    }
}
