// The mission client's answers. See Vh/Mission/MissionCli.h.
#include "Vh/Mission/MissionCli.h"

namespace {

const MissionCliServices s_none{};
// Never null: without services it points to the empty record, so the getters need to test only the
// procedure they call.
const MissionCliServices* s_services = &s_none;

}  // namespace

void MissionCliSetServices(const MissionCliServices* services) {
    // Only the pointer is kept, so later changes to the caller's record take effect at once.
    s_services = services ? services : &s_none;
}

uint32_t MissionCliGetMap() {
    return s_services->getMap ? s_services->getMap(s_services->user) : MISSION_MAP_OUTPOST;
}
uint32_t MissionCliGetMissionId() {
    return s_services->getMissionId ? s_services->getMissionId(s_services->user) : 0;
}
uint32_t MissionCliGetPlayerId() {
    return s_services->getPlayerId ? s_services->getPlayerId(s_services->user) : 0;
}
uint32_t MissionCliGetTeamPartyId(uint32_t teamToken, uint32_t n) {
    return s_services->getTeamPartyId ? s_services->getTeamPartyId(s_services->user, teamToken, n)
                                      : 0;
}
