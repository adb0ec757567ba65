// The party client as the game state modules see it: the agents listed for
// a party and the members of the player's own party. The party client
// installs its procedures with PartyCliSetServices; until then (and for a
// null procedure) the calls do nothing and no one is a member.
//
// Invariants:
// - Everything runs on the game thread.
#pragma once

#include <cstdint>

struct PartyCliServices {
    void* user;
    void (*addAgent)(void* user, uint32_t partyId, uint32_t agent);
    void (*removeAgent)(void* user, uint32_t partyId, uint32_t agent);
    // Non-zero when the player or agent belongs to the player's own party.
    bool (*findMemberPlayer)(void* user, uint32_t playerId);
    bool (*findMemberAgent)(void* user, uint32_t agent);
    // The agent of a member of the player's own party (0: none).
    void (*setMemberAgent)(void* user, uint32_t memberId, uint32_t agent);
};
// Installs the procedures (null: none); the caller keeps the record alive.
void PartyCliSetServices(const PartyCliServices* services);

void PartyCliAddAgent(uint32_t partyId, uint32_t agent);
void PartyCliRemoveAgent(uint32_t partyId, uint32_t agent);
bool PartyCliFindMemberPlayer(uint32_t playerId);
bool PartyCliFindMemberAgent(uint32_t agent);
void PartyCliSetMemberAgent(uint32_t memberId, uint32_t agent);
