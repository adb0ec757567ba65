// The world map's access rules: whether a mission's location is shown,
// named and selectable, which ports lead out of a world, and which faction
// a location of the contested world belongs to. The world map screen, the
// location tags, the info panel and the frontier lines ask them.
//
// They read the constant mission and chapter tables and the state of the
// character, mission and guild clients; nothing is cached, so each answer
// follows the clients' latest state.
//
// Invariants:
// - A mission flagged as having a successor is judged entirely by its
//   successor (type, flags, marker, travel bit).
// - Mission ids come from tables and servers: an unknown one gets the
//   constant tables' default row, never an assertion.
// - The game state is read through GmMapGameState (GmMapSetGameState, a test
//   seam); unset, the clients themselves answer.
#pragma once

#include <cstdint>

template <class T>
class TArray;
struct ConstMission;

// Access bits of GmMapGetMissionAccess.
constexpr uint32_t GM_MAP_ACCESS_SELECTABLE = 0x1;
constexpr uint32_t GM_MAP_ACCESS_REACHABLE = 0x2;
constexpr uint32_t GM_MAP_ACCESS_NAMED = 0x4;

// Mission table flags the map reads.
constexpr uint32_t GM_MAP_MISSION_FLAG_LOCKED = 0x20;
constexpr uint32_t GM_MAP_MISSION_FLAG_PORT = 0x10000;
constexpr uint32_t GM_MAP_MISSION_FLAG_NO_TRAIL = 0x40000;
constexpr uint32_t GM_MAP_MISSION_FLAG_SUCCESSOR = 0x8000000;

constexpr uint32_t GM_MAP_CONTESTED_WORLD = 2;  // the world of the faction frontier
constexpr uint32_t GM_MAP_FACTION_NONE = 4;
constexpr uint32_t GM_MAP_PVP_NO_PORT_WORLD = 3;  // PvP characters get no port here
constexpr uint32_t GM_MAP_LATE_PORT = 857;        // added beside a port of its world

// The mission table's type column and the two columns of contested
// locations.
uint32_t GmMapMissionType(const ConstMission* row);
uint32_t GmMapMissionFrontierThreshold(const ConstMission* row);
uint32_t GmMapMissionFaction(const ConstMission* row);

// A mission's row as the rules read it (through the installed state).
const ConstMission* GmMapGetMissionRow(uint32_t mission);

// Access bits (GM_MAP_ACCESS_*) of a mission's location.
uint32_t GmMapGetMissionAccess(uint32_t mission);
// The ports out of a source world (asserted below WORLDS): the list is
// emptied and filled with mission ids.
void GmMapGetPorts(uint32_t sourceWorld, TArray<uint32_t>* portList);
// Whether the character is a PvP character (through the installed state).
bool GmMapIsPvpCharacter();
// Faction index 0..3 of a location, or GM_MAP_FACTION_NONE.
uint32_t GmMapGetFactionIndex(uint32_t mission);
// Team colour of a faction for ConstColorGetTeamTransform: 0 -> 1, 1 -> 2,
// anything else -> 5.
uint32_t GmMapFactionToImageList(uint32_t faction);

// What the rules read of the game. Every procedure must be set.
struct GmMapGameState {
    const ConstMission* (*missionRow)(uint32_t mission);
    uint32_t (*chapterPort)(uint32_t chapter);  // MISSIONS = none
    bool (*travelBit)(uint32_t mission);        // set in the travel set
    uint32_t (*activeQuestMission)();           // MISSIONS when no quest is active
    bool (*isPvpCharacter)();
    bool (*isObserver)();
    uint32_t (*frontierValue)();
};
// Installs a state source (null puts the clients back); the record must
// outlive its use. Returns the previous one (null for the clients).
const GmMapGameState* GmMapSetGameState(const GmMapGameState* state);
