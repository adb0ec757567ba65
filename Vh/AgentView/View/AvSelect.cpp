// The selection: the player's manual target with its remembered and saved
// forms, and the selection's ring art. The automatic target is not chosen
// yet (no scoring runs), so it stays 0 and the displayed target is the
// manual one; no marks are set, no ring is drawn and nothing is sent to the
// server or broadcast. Ring art creation answers null and placing or
// colouring null art does nothing.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Vh/AgentView/View/AvAgent.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/AgentView/View/AvModules.h"
#include "Vh/AgentView/View/AvView.h"

namespace IAgentView {

namespace {

uint32_t s_avSelManual = 0;
uint32_t s_avSelAuto = 0;
uint32_t s_avSelRemembered = 0;  // a manual target whose view went away
uint32_t s_avSelSaved = 0;       // the manual target while the view is disabled

}  // namespace

void AvSelectInit() {
    s_avSelManual = s_avSelAuto = s_avSelRemembered = s_avSelSaved = 0;
}

void AvSelectShutdown() {
    AvSelectInit();
}

void AvSelectOnAgentCreated(uint32_t agentId) {
    ASSERT_TEXT(agentId, "agentId");
    if (agentId == s_avSelRemembered) {
        s_avSelRemembered = 0;
        s_avSelManual = agentId;
    }
}

void AvSelectOnAgentRemoved(uint32_t agentId, bool remember) {
    if (agentId == s_avSelAuto)
        s_avSelAuto = 0;
    if (agentId == s_avSelManual) {
        s_avSelManual = 0;
        if (remember)
            s_avSelRemembered = agentId;
    }
}

void AvSelectSuspend(bool suspend) {
    if (suspend) {
        s_avSelSaved = s_avSelManual;
        s_avSelManual = 0;
        return;
    }
    if (s_avSelSaved && ManagerFindAgent(s_avSelSaved))
        s_avSelManual = s_avSelSaved;
    s_avSelSaved = 0;
}

// The ids come from the game's windows and the server's score messages: an
// id without a view is refused with a line and changes nothing.
void SelectSetTarget(uint32_t agentId) {
    if (agentId && !ManagerFindAgent(agentId)) {
        AvLog(LOG_ERROR, "Warning: AvSelectSetTarget for agent %u refused: no view", agentId);
        return;
    }
    s_avSelManual = agentId;
    s_avSelRemembered = 0;
}

void AvSelectSetTarget(uint32_t agentId) {
    SelectSetTarget(agentId);
}

uint32_t AvSelectGetTarget() {
    return s_avSelManual ? s_avSelManual : s_avSelAuto;
}

uint32_t AvSelectGetManualTarget() {
    return s_avSelManual;
}

uint32_t AvSelectGetAutoTarget() {
    return s_avSelAuto;
}

}  // namespace IAgentView

HHandle AvSelectCreateArt(float /*size*/, uint32_t /*kind*/) {
    return nullptr;
}

void AvSelectPlaceArt(HHandle /*art*/, const Coord3f& /*position*/, uint32_t /*plane*/,
                      const Coord2f& /*facing*/) {}

void AvSelectSetArtColor(HHandle /*art*/, uint32_t /*color*/) {}
