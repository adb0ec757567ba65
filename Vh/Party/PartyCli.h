// The party client as the game state modules see it: the agents listed for
// a party, the members and id of the player's own party and the state the
// mission client's notices read. The party client installs its procedures
// with PartyCliSetServices; until then (and for a null procedure) the calls
// do nothing, answer 0 and no one is a member.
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
    // The player's own party id (0: none); whether the party client has a
    // request running, whether a match is active, and its party flag 7 (the
    // player leads the party).
    uint32_t (*getPlayerPartyId)(void* user);
    bool (*isBusy)(void* user);
    bool (*isMatchActive)(void* user);
    bool (*isFlag7Set)(void* user);
    // The agent of a member of the player's own party (0: none).
    void (*setMemberAgent)(void* user, uint32_t memberId, uint32_t agent);
    // The players of the own party in list order: their count, and the
    // player id and player flags (bit 0: the player is present) of one.
    uint32_t (*getOwnPlayerCount)(void* user);
    bool (*getOwnPlayer)(void* user, uint32_t index, uint32_t* playerId, uint32_t* flags);
};
// Installs the procedures (null: none); the caller keeps the record alive.
void PartyCliSetServices(const PartyCliServices* services);

void PartyCliAddAgent(uint32_t partyId, uint32_t agent);
void PartyCliRemoveAgent(uint32_t partyId, uint32_t agent);
bool PartyCliFindMemberPlayer(uint32_t playerId);
bool PartyCliFindMemberAgent(uint32_t agent);
uint32_t PartyCliGetPlayerPartyId();
bool PartyCliIsBusy();
bool PartyCliIsMatchActive();
bool PartyCliIsFlag7Set();
void PartyCliSetMemberAgent(uint32_t memberId, uint32_t agent);
uint32_t PartyCliGetOwnPlayerCount();
// False (and both words 0) for an index at or past the count.
bool PartyCliGetOwnPlayer(uint32_t index, uint32_t* playerId, uint32_t* flags);
