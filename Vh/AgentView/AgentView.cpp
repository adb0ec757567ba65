// The agent view's entry points. See Vh/AgentView/AgentView.h.
#include "Vh/AgentView/AgentView.h"

namespace {

const AvServices s_none{};
const AvServices* s_services = &s_none;

}  // namespace

void AvSetServices(const AvServices* services) {
    s_services = services ? services : &s_none;
}

// Calls the installed procedure when there is one.
#define AV_CALL(proc, ...)                               \
    do {                                                 \
        if (s_services->proc)                            \
            s_services->proc(s_services->user, __VA_ARGS__); \
    } while (0)

void AvCharCreateMonster(uint32_t agent, uint32_t classId) {
    AV_CALL(charCreateMonster, agent, classId);
}
void AvCharCreatePlayer(uint32_t agent, uint32_t classId, uint32_t playerId) {
    AV_CALL(charCreatePlayer, agent, classId, playerId);
}
void AvCharDestroy(uint32_t agent) {
    AV_CALL(charDestroy, agent);
}
void AvCharResetPending(uint32_t agent) {
    AV_CALL(charResetPending, agent);
}
void AvCharSetAllegiance(uint32_t agent, uint32_t allegiance) {
    AV_CALL(charSetAllegiance, agent, allegiance);
}
void AvCharSetPlayerInfo(uint32_t agent, uint32_t a, uint32_t b) {
    AV_CALL(charSetPlayerInfo, agent, a, b);
}
void AvCharSetClassOverride(uint32_t agent, uint32_t classId) {
    AV_CALL(charSetClassOverride, agent, classId);
}
void AvCharClearClassOverride(uint32_t agent) {
    AV_CALL(charClearClassOverride, agent);
}
void AvCharSetStatPair(uint32_t agent, uint32_t stat, float value, float second) {
    AV_CALL(charSetStatPair, agent, stat, value, second);
}
void AvCharSetStatusFlags(uint32_t agent, uint32_t flags) {
    AV_CALL(charSetStatusFlags, agent, flags);
}
void AvCharUpdateStatusFlags(uint32_t agent, uint32_t flags) {
    AV_CALL(charUpdateStatusFlags, agent, flags);
}
void AvSetFocusAgent(uint32_t agent) {
    AV_CALL(setFocusAgent, agent);
}
bool AvTestOptionBit() {
    return s_services->testOptionBit && s_services->testOptionBit(s_services->user);
}
void AvCallWhenIdle(AvIdleProc proc, void* param) {
    if (s_services->callWhenIdle)
        s_services->callWhenIdle(s_services->user, proc, param);
    else
        proc(param);
}
