// The interface's connection calls: connecting to a mission, a district or
// for character creation, the travel messages sent to the game server while
// in a game, and the names the interface uses for the reconnect record and
// the request in progress. They build on the travel requests of
// MissionCliTravel.cpp. See Vh/Mission/Cli/MissionClient.h.
#include "Vh/Mission/Cli/MissionCliContext.h"
#include "Vh/Mission/Cli/MissionCliInt.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Const/Const.h"

#include <cstring>

bool MissionCliConnectMission(uint32_t flags, uint32_t mission, int32_t territory,
                              uint32_t districtNumber, int32_t language) {
    if (mission > MISSIONS) {
        LogMsg(LOG_ERROR, "Mission client: connect to mission %u refused: out of range", mission);
        return false;
    }
    return MissionCliRedirect(flags, mission, territory, districtNumber, language);
}

void MissionCliConnectDistrict(uint32_t flags, const District* district) {
    ASSERT_TEXT(district, "district");
    MissionCliTravelTo(flags, district);
}

void MissionCliConnectReturn(uint32_t templateValue) {
    MissionCliTravel(templateValue);
}

uint32_t MissionCliGetConnectFlags(uint32_t mission, bool gameMap) {
    (void)mission;
    return gameMap ? MISSION_CONNECT_GAME_MAP : MISSION_CONNECT_OUTPOST;
}

void MissionCliRetryConnect() {
    MissionCliRetryTravel();
}

void MissionCliLeaveGame() {
    MissionCliCancelTravel();
}

void MissionCliOnGameLeave() {
    // The game server keeps the player until the connection closes; the
    // travel in progress, when any, is given up.
    MissionCliCancelTravel();
}

const District* MissionCliGetPendingDistrict() {
    return MissionCliGetDistrict();
}

uint32_t MissionCliGetLocationCode() {
    // The instance description carries no location code of its own: the
    // current instance is at its default place.
    return 0;
}

bool MissionCliHasReconnectTo(const District* district) {
    return MissionCliReconnectMatches(district);
}

void MissionCliDeleteReconnectRecord() {
    MissionCliForgetReconnect();
}

void MissionCliSendTravelDistrict(const District* district, uint32_t flag) {
    ASSERT_TEXT(district, "district");
    CharMsgUp176 msg{};
    msg.id = 176;
    memcpy(msg.f1, district, sizeof(msg.f1));
    msg.f2 = flag;
    CharMsgSendRecord(&msg, sizeof(msg));
}

void MissionCliSendTravelMission(uint32_t mission, int32_t territory, uint32_t districtNumber,
                                 int32_t language, uint32_t flag) {
    CharMsgUp177 msg{};
    msg.id = 177;
    msg.f1 = mission;
    msg.f2 = uint32_t(territory);
    msg.f3 = districtNumber;
    msg.f4 = uint32_t(language) & 0xff;
    msg.f5 = flag;
    CharMsgSendRecord(&msg, sizeof(msg));
}

void MissionCliSendTravelReturn(uint32_t flag) {
    CharMsgUp178 msg{};
    msg.id = 178;
    msg.f1 = flag;
    CharMsgSendRecord(&msg, sizeof(msg));
}
