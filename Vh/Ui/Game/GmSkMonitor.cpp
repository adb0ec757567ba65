// The skill monitor. See Vh/Ui/Game/GmSkMonitor.h.
#include "Vh/Ui/Game/GmSkMonitor.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Ui/Game/Controls/GmCtlSkProgress.h"
#include "Vh/Ui/Game/GmChat.h"
#include "Vh/Ui/Game/GmHelpGuide.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Private message answered only by GmSkMonitorProc: it writes the address of its SkMonObject
// through p2, so GmSkMonitorGetSelected can read the state without the type leaving this file.
constexpr uint32_t SKMON_MSG_INSPECT = FRAME_MSG_EX + 100;
// Zero-based index into the selection message's words, so 4 is the fifth word.
constexpr uint32_t SKMON_SELECTION_MANUAL_WORD = 4;

// State of the whole monitor, allocated at FRAME_MSG_CREATE, held in the frame's param slot and
// deleted at FRAME_MSG_DESTROY. The sub-monitors are not listed here; they are found by child code
// through SkMonSub.
struct SkMonObject {
    FrameId frameId = 0;
    // 0 means that no agent is selected. It may name an agent that has no sub-monitor yet;
    // SkMonUse compares against it when it creates one.
    uint32_t selectedAgentId = 0;
    // Grows with each sub-monitor brought forward, so the latest one shown gets the highest layer
    // value.
    int32_t nextLayer = 0;
};

// State of one sub-monitor. Warm-up and fast icons take their child codes from separate ranges, so
// the code alone tells which kind an icon is.
struct SkMonAgentObject {
    FrameId frameId = 0;
    uint32_t agentId = 0;
    // Unlike fastCode, this is not advanced when its icon is created: it has to keep naming that
    // icon until the completion or stop arrives.
    uint32_t warmupCode = GM_SK_MONITOR_WARMUP_FIRST;
    uint32_t fastCode = GM_SK_MONITOR_FAST_FIRST;
    int32_t nextLayer = 0;
};

// An agent id the monitor can keep a sub-monitor for; any other logs one
// Debug line.
bool SkMonAgentOk(uint32_t agentId, const char* what) {
    // The upper limit keeps GM_SK_MONITOR_CHILD_FIRST + agentId in range: the largest id,
    // 0xFFFFFE, gives child code 0x1FFFFFE.
    if (agentId && agentId < GM_SK_MONITOR_AGENTS)
        return true;
    LogMsg(LOG_DEBUG, "Skill monitor: %s of agent %u ignored", what, agentId);
    return false;
}

bool SkMonIsWarmup(uint32_t code) {
    return code >= GM_SK_MONITOR_WARMUP_FIRST && code <= GM_SK_MONITOR_WARMUP_LAST;
}
bool SkMonIsFast(uint32_t code) {
    return code >= GM_SK_MONITOR_FAST_FIRST && code <= GM_SK_MONITOR_FAST_LAST;
}
// Wraps within the warm-up range: 0x2000000 is followed by 0x2000001, and 0x2FFFFFE by 0x2000000
// again.
uint32_t SkMonNextWarmup(uint32_t code) {
    return code >= GM_SK_MONITOR_WARMUP_LAST ? GM_SK_MONITOR_WARMUP_FIRST : code + 1;
}
uint32_t SkMonNextFast(uint32_t code) {
    return code >= GM_SK_MONITOR_FAST_LAST ? GM_SK_MONITOR_FAST_FIRST : code + 1;
}

// ---------------------------------------------------------------------------
// The sub-monitor of one agent

void SkMonPlaceIcon(FrameId icon, float width, float height) {
    // The position depends only on the kind of icon, so icons of one kind lie on top of each other
    // and the layer set in SkMonAddIcon decides which is in front.
    const uint32_t code = FrameGetChildCode(icon);
    const float size[2] = {width, height};
    if (SkMonIsWarmup(code)) {
        const float offset[2] = {0, 0};
        FrameSetRect(icon, offset, size);
    } else {
        ASSERT_TEXT(SkMonIsFast(code), "only icons are children of a sub-monitor");
        // The smaller side is halved so the shift is equal on both axes: a 60 by 40 area gives
        // half = 20 and the offset {20, -20}, where the negative y moves the icon down.
        const float half = std::min(width, height) / 2;
        const float offset[2] = {half, -half};
        FrameSetRect(icon, offset, size);
    }
}

// Creates the icon under the given code, starts or completes it, and ties its lifetime to a timer
// with the same code. Callers choose the code and pass 0 seconds for a skill without activation
// time.
void SkMonAddIcon(SkMonAgentObject* obj, uint32_t code, uint32_t skill, float seconds) {
    const FrameId sub = obj->frameId;
    // A wrapped code may still name an icon fading out.
    if (const FrameId old = FrameGetChild(sub, code))
        FrameDestroy(old);
    const FrameId icon =
        FrameCreate(sub, GM_SK_MONITOR_ICON_STYLES, code, GmCtlSkActivationProc, 0, nullptr);
    if (!icon || !FrameIsValid(icon))
        return;
    FrameSendMsg(icon, GM_CTL_SK_PROGRESS_MSG_SET_SKILL, skill, 0);
    // A message runs the control's own code, which could end the frame, so the handles are checked
    // again before further use.
    if (!FrameIsValid(icon))
        return;
    // A begun activation of 0 seconds also takes this branch and shows as complete at once.
    // Otherwise the control gets the address of the local value, which is valid only during the
    // call.
    if (seconds == 0)
        FrameSendMsg(icon, GM_CTL_SK_PROGRESS_MSG_END_COMPLETE, 0, 0);
    else
        FrameSendMsg(icon, GM_CTL_SK_PROGRESS_MSG_START, reinterpret_cast<uintptr_t>(&seconds), 0);
    if (!FrameIsValid(icon) || !FrameIsValid(sub))
        return;
    FrameFadeOpacity(icon, 0, 1, GM_SK_MONITOR_FADE_IN, FRAME_FADE_FROM_SOURCE);
    // The timer code equals the child code, which is how the FRAME_MSG_TIMER handler finds the
    // icon. An activation of 2 seconds starts to fade after 7.
    FrameSetTimer(sub, code, seconds + GM_SK_MONITOR_LINGER);
    FrameSetLayer(icon, obj->nextLayer++);
    // The new icon has no rectangle yet; the layout pass requested here gives it one through
    // SkMonPlaceIcon.
    FrameInvalidateLayout(sub);
}

// Handles one skill message for this agent. The messages are broadcast to every sub-monitor, so
// those about other agents are dropped first.
void SkMonAgentEvent(SkMonAgentObject* obj, uint32_t msgId, uintptr_t p1) {
    const auto* words = reinterpret_cast<const uint32_t*>(p1);
    if (!words || words[0] != obj->agentId)
        return;
    const uint32_t skill = words[1];
    if (!skill) {
        LogMsg(LOG_DEBUG, "Skill monitor: skill 0 of agent %u ignored", obj->agentId);
        return;
    }
    const FrameId sub = obj->frameId;
    switch (msgId) {
        case GM_SK_MONITOR_UI_BEGUN: {
            float seconds = 0;
            // The third word holds the bits of a float, so it is copied bytewise; converting the
            // integer would give a different number.
            std::memcpy(&seconds, &words[2], sizeof(seconds));
            // Also refuses a time that is not a number; a timer needs a
            // finite one.
            if (!(seconds >= 0) || !std::isfinite(seconds + GM_SK_MONITOR_LINGER)) {
                LogMsg(LOG_DEBUG, "Skill monitor: activation time of skill %u ignored", skill);
                return;
            }
            // An icon still under the current code has had no completion or stop. Advancing first
            // keeps it on screen, since SkMonAddIcon destroys whatever holds the code it is given.
            // With an icon at 0x2000000, the new one goes to 0x2000001.
            if (FrameGetChild(sub, obj->warmupCode))
                obj->warmupCode = SkMonNextWarmup(obj->warmupCode);
            SkMonAddIcon(obj, obj->warmupCode, skill, seconds);
            break;
        }
        case GM_SK_MONITOR_UI_FAST: {
            const uint32_t code = obj->fastCode;
            // A fast icon gets no later completion message, so its code can be given up at once.
            obj->fastCode = SkMonNextFast(code);
            SkMonAddIcon(obj, code, skill, 0);
            break;
        }
        // Completed and stopped arrive here. Without an icon under the current code, the message
        // changes nothing, and the code stays put for the next activation.
        default:
            if (const FrameId icon = FrameGetChild(sub, obj->warmupCode)) {
                FrameSendMsg(icon,
                             msgId == GM_SK_MONITOR_UI_COMPLETED
                                 ? GM_CTL_SK_PROGRESS_MSG_END
                                 : GM_CTL_SK_PROGRESS_MSG_END_INTERRUPTED,
                             0, 0);
                // Advancing makes sure a second completion or stop cannot mark the same icon
                // again; the icon itself stays until its timer runs out.
                obj->warmupCode = SkMonNextWarmup(obj->warmupCode);
            }
            break;
    }
    // Reached for all four messages, but not after an ignored skill or activation time, since
    // those return earlier. It compares with the current target, not the manual one the monitor
    // displays.
    if (AvSelectGetTarget() == obj->agentId && HelpGuideHasContext())
        HelpGuideAddSkill(skill);
}

void SkMonCallout(const SkMonAgentObject& obj, const FrameMsgNotify& notify) {
    const auto* words = reinterpret_cast<const uint32_t*>(notify.notifyData);
    if (notify.notifyId != GM_CTL_SK_PROGRESS_NOTIFY_CHILD || !words || words[0] != 0 ||
        !(SkMonIsFast(notify.childCode) || SkMonIsWarmup(notify.childCode)) ||
        !GmChatIsCalloutModifierDown())
        return;
    // Starts at 0 so that a control which gives no answer leads to no callout.
    uint32_t skill = 0;
    FrameSendMsg(notify.childFrameId, GM_CTL_SK_PROGRESS_MSG_GET_SKILL, 0,
                 reinterpret_cast<uintptr_t>(&skill));
    if (skill)
        CharCliSendSkillCallout(obj.agentId, skill);
}

// ---------------------------------------------------------------------------
// The monitor

FrameId SkMonSub(const SkMonObject& obj, uint32_t agentId) {
    // Agent 0 would otherwise map to GM_SK_MONITOR_CHILD_FIRST itself, a code no agent uses.
    return agentId ? FrameGetChild(obj.frameId, GM_SK_MONITOR_CHILD_FIRST + agentId) : 0;
}

// Creates an agent's sub-monitor on its first skill use and passes the triggering message on to
// it. Later uses reach the sub-monitor directly.
void SkMonUse(SkMonObject* obj, const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const auto* words = reinterpret_cast<const uint32_t*>(p1);
    if (!words || !SkMonAgentOk(words[0], "skill use"))
        return;
    const uint32_t agentId = words[0];
    if (SkMonSub(*obj, agentId))
        return;  // its sub-monitor hears the broadcast itself
    const FrameId sub =
        FrameCreate(obj->frameId, FRAME_STYLE_FILL_PARENT, GM_SK_MONITOR_CHILD_FIRST + agentId,
                    GmSkMonitorAgentProc, agentId, nullptr);
    if (!sub || !FrameIsValid(sub))
        return;
    // The agent may have been selected before it used any skill, when SkMonSelect found nothing to
    // fade in. Its new sub-monitor therefore stays opaque and goes to the front; others start
    // invisible but still collect icons.
    if (agentId == obj->selectedAgentId)
        FrameSetLayer(sub, obj->nextLayer++);
    else
        FrameSetOpacity(sub, 0);
    // Created during the broadcast, it would not hear it.
    FrameSendMsg(sub, hdr->msgId, p1, p2);
}

void SkMonSelect(SkMonObject* obj, uintptr_t p1) {
    const auto* words = reinterpret_cast<const uint32_t*>(p1);
    if (!words)
        return;
    uint32_t manual = words[SKMON_SELECTION_MANUAL_WORD];
    if (manual >= GM_SK_MONITOR_AGENTS) {
        // Called only for its log line, since the range is already known to be exceeded. A manual
        // target of 0 is an ordinary empty selection and is not logged.
        SkMonAgentOk(manual, "selection");
        manual = 0;
    }
    // The selection is broadcast for every change of either target: an
    // unchanged manual target keeps its sub-monitor as it is.
    if (manual == obj->selectedAgentId)
        return;
    // Must run before selectedAgentId is overwritten below, as that is the only record of which
    // sub-monitor is showing.
    if (const FrameId old = SkMonSub(*obj, obj->selectedAgentId))
        FrameFadeOpacity(old, 1, 0, GM_SK_MONITOR_FADE_SELECT, 0);
    if (const FrameId sub = SkMonSub(*obj, manual)) {
        FrameFadeOpacity(sub, 0, 1, GM_SK_MONITOR_FADE_SELECT, 0);
        FrameSetLayer(sub, obj->nextLayer++);
    }
    obj->selectedAgentId = manual;
}

}  // namespace

uint32_t GmSkMonitorGetSelected(FrameId monitor) {
    const SkMonObject* obj = nullptr;
    FrameSendMsg(monitor, SKMON_MSG_INSPECT, 0, reinterpret_cast<uintptr_t>(&obj));
    // The pointer stays null if the frame does not answer the message, and the result is then 0,
    // the same as for no selection.
    return obj ? obj->selectedAgentId : 0;
}

// The first switch handles creation and destruction, where the state may not exist; the messages
// in the second one need it.
uint32_t GmSkMonitorProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* obj = reinterpret_cast<SkMonObject*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!obj, "!*hdr.param");
            if (obj)
                return 0;
            obj = new SkMonObject;
            obj->frameId = hdr->frameId;
            const uint32_t manual = AvSelectGetManualTarget();
            // Selection messages report only changes, so the target already chosen at creation is
            // read here. An id out of range counts as none.
            obj->selectedAgentId = manual < GM_SK_MONITOR_AGENTS ? manual : 0;
            *hdr->param = reinterpret_cast<uintptr_t>(obj);
            FrameSetMouseFlags(hdr->frameId, 0, ~0u);
            // Completed and stopped are not registered here: they only concern icons that already
            // exist, and the sub-monitors listen for them.
            FrameRegisterMsg(hdr->frameId, GM_SK_MONITOR_UI_AGENT_REMOVED);
            FrameRegisterMsg(hdr->frameId, GM_SK_MONITOR_UI_SELECTION);
            FrameRegisterMsg(hdr->frameId, GM_SK_MONITOR_UI_FAST);
            FrameRegisterMsg(hdr->frameId, GM_SK_MONITOR_UI_BEGUN);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete obj;
            *hdr->param = 0;
            return 0;
        default:
            break;
    }
    if (!obj)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case GM_SK_MONITOR_UI_FAST:
        case GM_SK_MONITOR_UI_BEGUN:
            SkMonUse(obj, hdr, p1, p2);
            return 0;
        case GM_SK_MONITOR_UI_SELECTION:
            SkMonSelect(obj, p1);
            return 0;
        case GM_SK_MONITOR_UI_AGENT_REMOVED:
            // Here p1 is the id itself, not a pointer to words. The check against UINT32_MAX comes
            // before the cast, which would turn 0x100000005 into agent 5.
            if (p1 <= UINT32_MAX && SkMonAgentOk(uint32_t(p1), "removal"))
                if (const FrameId sub = SkMonSub(*obj, uint32_t(p1)))
                    FrameDestroy(sub);
            return 0;
        case SKMON_MSG_INSPECT:
            if (p2)
                *reinterpret_cast<const SkMonObject**>(p2) = obj;
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t GmSkMonitorAgentProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* obj = reinterpret_cast<SkMonAgentObject*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!obj, "!*hdr.param");
            if (obj)
                return 0;
            // The create message passes the address of the creation parameter, so the agent id
            // given to FrameCreate is read through p1.
            const uintptr_t agentId = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
            ASSERT_TEXT(agentId && agentId < GM_SK_MONITOR_AGENTS,
                        "m_agentId (the monitor checks the server's ids)");
            obj = new SkMonAgentObject;
            obj->frameId = hdr->frameId;
            obj->agentId = uint32_t(agentId);
            *hdr->param = reinterpret_cast<uintptr_t>(obj);
            FrameSetMouseFlags(hdr->frameId, 0, ~0u);
            FrameRegisterMsg(hdr->frameId, GM_SK_MONITOR_UI_COMPLETED);
            FrameRegisterMsg(hdr->frameId, GM_SK_MONITOR_UI_FAST);
            FrameRegisterMsg(hdr->frameId, GM_SK_MONITOR_UI_STOPPED);
            FrameRegisterMsg(hdr->frameId, GM_SK_MONITOR_UI_BEGUN);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete obj;
            *hdr->param = 0;
            return 0;
        default:
            break;
    }
    if (!obj)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case GM_SK_MONITOR_UI_COMPLETED:
        case GM_SK_MONITOR_UI_FAST:
        case GM_SK_MONITOR_UI_STOPPED:
        case GM_SK_MONITOR_UI_BEGUN:
            SkMonAgentEvent(obj, hdr->msgId, p1);
            return 0;
        case FRAME_MSG_TIMER:
            // Starts the fade-out one linger time after the activation time ended;
            // FRAME_FADE_DESTROY removes the icon when the fade is done, which frees its code.
            if (const auto* timer = reinterpret_cast<const FrameMsgTimer*>(p1)) {
                ASSERT_TEXT(SkMonIsFast(timer->code) || SkMonIsWarmup(timer->code),
                            "only icon timers run on a sub-monitor");
                // The icon may have gone early (a wrapped code).
                if (const FrameId icon = FrameGetChild(hdr->frameId, timer->code))
                    FrameFadeOpacity(icon, 1, 0, GM_SK_MONITOR_FADE_OUT, FRAME_FADE_DESTROY);
            }
            return 0;
        case FRAME_MSG_LAYOUT:
            // Places every icon again, not just the newest, because the offsets and sizes depend
            // on the current client area.
            if (const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1))
                for (FrameId icon = FrameGetFirstChild(hdr->frameId); icon;
                     icon = FrameGetNextSibling(icon))
                    SkMonPlaceIcon(icon, layout->clientWidth, layout->clientHeight);
            return 0;
        case FRAME_MSG_NOTIFY:
            if (p1)
                SkMonCallout(*obj, *reinterpret_cast<const FrameMsgNotify*>(p1));
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
