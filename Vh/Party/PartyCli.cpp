// The party client's operations. See Vh/Party/PartyCli.h.
#include "Vh/Party/PartyCli.h"

namespace {

// Forwards each call to a procedure of the installed service record, passing that record's user
// pointer along. Before installation the calls go to an empty record, so every wrapper tests its
// procedure and falls back to doing nothing, 0 or false.
const PartyCliServices s_none{};
const PartyCliServices* s_services = &s_none;

}  // namespace

void PartyCliSetServices(const PartyCliServices* services) {
    // Null selects the empty record, so s_services is never null and the wrappers need to test
    // just the procedure. The pointer is kept, not a copy.
    s_services = services ? services : &s_none;
}

void PartyCliAddAgent(uint32_t partyId, uint32_t agent) {
    if (s_services->addAgent)
        s_services->addAgent(s_services->user, partyId, agent);
}
void PartyCliRemoveAgent(uint32_t partyId, uint32_t agent) {
    if (s_services->removeAgent)
        s_services->removeAgent(s_services->user, partyId, agent);
}
bool PartyCliFindMemberPlayer(uint32_t playerId) {
    return s_services->findMemberPlayer && s_services->findMemberPlayer(s_services->user, playerId);
}
bool PartyCliFindMemberAgent(uint32_t agent) {
    return s_services->findMemberAgent && s_services->findMemberAgent(s_services->user, agent);
}
uint32_t PartyCliGetPlayerPartyId() {
    return s_services->getPlayerPartyId ? s_services->getPlayerPartyId(s_services->user) : 0;
}
bool PartyCliIsBusy() {
    return s_services->isBusy && s_services->isBusy(s_services->user);
}
bool PartyCliIsMatchActive() {
    return s_services->isMatchActive && s_services->isMatchActive(s_services->user);
}
bool PartyCliIsFlag7Set() {
    return s_services->isFlag7Set && s_services->isFlag7Set(s_services->user);
}
void PartyCliSetMemberAgent(uint32_t memberId, uint32_t agent) {
    if (s_services->setMemberAgent)
        s_services->setMemberAgent(s_services->user, memberId, agent);
}
uint32_t PartyCliGetOwnPlayerCount() {
    return s_services->getOwnPlayerCount ? s_services->getOwnPlayerCount(s_services->user) : 0;
}
bool PartyCliGetOwnPlayer(uint32_t index, uint32_t* playerId, uint32_t* flags) {
    *playerId = 0;
    *flags = 0;
    // Both words are cleared before this test, so a missing procedure also leaves the caller with
    // zeroes.
    return s_services->getOwnPlayer &&
           s_services->getOwnPlayer(s_services->user, index, playerId, flags);
}
