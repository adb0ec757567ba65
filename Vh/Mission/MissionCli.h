// The mission client as the game state modules see it: the kind of the
// current map, the mission and the local player of the current instance, the
// parties of a team. The mission client installs its procedures with
// MissionCliSetServices; until then (and for a null procedure) the map is an
// outpost and every answer is 0.
//
// Invariants:
// - Everything runs on the game thread.
#pragma once

#include <cstdint>

constexpr uint32_t MISSION_MAP_OUTPOST = 0;
constexpr uint32_t MISSION_MAP_GAME = 1;

struct MissionCliServices {
    void* user;
    uint32_t (*getMap)(void* user);
    uint32_t (*getMissionId)(void* user);
    uint32_t (*getPlayerId)(void* user);
    // The party id of the n-th party of a team, 0 after the last.
    uint32_t (*getTeamPartyId)(void* user, uint32_t teamToken, uint32_t n);
};
// Installs the procedures (null: none); the caller keeps the record alive.
void MissionCliSetServices(const MissionCliServices* services);

uint32_t MissionCliGetMap();
uint32_t MissionCliGetMissionId();
uint32_t MissionCliGetPlayerId();
uint32_t MissionCliGetTeamPartyId(uint32_t teamToken, uint32_t n);
