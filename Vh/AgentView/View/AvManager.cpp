// The agent manager: the registry of views by agent id, the enable depth,
// the camera eye, the focus, the modes and the deferred model releases. See
// Vh/AgentView/View/AvView.h.
#include "Base/Rtl/Assert.h"
#include "Engine/Agent/AgentTypes.h"
#include "Vh/AgentView/View/AvAgent.h"
#include "Vh/AgentView/View/AvView.h"

#include <cmath>

namespace IAgentView {

namespace {

TArray<CAgentView*> s_agents;  // by agent id
int32_t s_disableDepth = 0;
Coord3f s_cameraEye{};
Coord3f s_focusPoint{};
uint32_t s_focusAgent = 0;
bool s_cinematic = false;
uint32_t s_skillTextMode = 0;
TArray<HModel> s_deferredRelease;

}  // namespace

void ManagerRegister(CAgentView* view) {
    ASSERT_TEXT(view, "view");
    const uint32_t id = view->m_agentId;
    ASSERT_TEXT(id && id < AGENT_MAX_ID, "agentId < AGENT_MAX_ID");
    if (id >= s_agents.Count()) {
        const unsigned old = s_agents.Count();
        s_agents.SetCount(id + 1);
        s_agents.Zero(old, id + 1 - old);
    }
    ASSERT_TEXT(!s_agents[id], "!s_agents[agentId]");
    s_agents[id] = view;
}

void ManagerUnregister(CAgentView* view) {
    ASSERT_TEXT(view, "view");
    const uint32_t id = view->m_agentId;
    if (id < s_agents.Count() && s_agents[id] == view)
        s_agents[id] = nullptr;
}

CAgentView* ManagerFindAgent(uint32_t agentId) {
    return agentId < s_agents.Count() ? s_agents[agentId] : nullptr;
}

void ManagerDisable() {
    --s_disableDepth;
}

void ManagerEnable() {
    ++s_disableDepth;
}

void ManagerSetFocusPoint(const Coord3f& point) {
    s_focusPoint = point;
}

const Coord3f& ManagerGetFocusPoint() {
    return s_focusPoint;
}

void ManagerSetFocusAgent(uint32_t agentId) {
    s_focusAgent = agentId;
}

uint32_t ManagerGetFocusAgent() {
    return s_focusAgent;
}

void ManagerSetCinematic(bool on) {
    s_cinematic = on;
}

bool ManagerIsCinematic() {
    return s_cinematic;
}

void ManagerSetSkillTextMode(uint32_t mode) {
    s_skillTextMode = mode;
}

uint32_t ManagerGetSkillTextMode() {
    return s_skillTextMode;
}

void ManagerDeferRelease(HModel model) {
    s_deferredRelease.Add(model);
}

void ManagerReleaseDeferred() {
    for (HModel model : s_deferredRelease)
        HandleClose(HandleFrom(model));
    s_deferredRelease.Trim(0);
}

void ManagerReset() {
    ManagerReleaseDeferred();
    s_deferredRelease.SetAlloc(0, 0);
    s_agents.SetAlloc(0, 0);
    s_disableDepth = 0;
    s_cameraEye = {};
    s_focusPoint = {};
    s_focusAgent = 0;
    s_cinematic = false;
    s_skillTextMode = 0;
}

}  // namespace IAgentView

bool AvIsEnabled() {
    return IAgentView::s_disableDepth >= 0;
}

void AvSetCameraEye(const Coord3f& eye) {
    IAgentView::s_cameraEye = eye;
}

float AvDistanceToCamera(const Coord3f& point) {
    const Coord3f& eye = IAgentView::s_cameraEye;
    const float dx = point.x - eye.x, dy = point.y - eye.y, dz = point.z - eye.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}
