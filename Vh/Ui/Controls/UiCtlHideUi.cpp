// The hide-interface button and the fading panel that hosts such buttons.
//
// The button is a check button. Checked (by a click or message 87), it is
// armed: input handlers for key, mouse and gamepad input are registered and
// frame timer 1 runs for a second; when it fires a visible ten-second
// countdown starts on the frame's tick, and at its end the interface (every
// frame marked to hide with it) and the pointer are hidden. The first
// input shows them again and restarts the one-second delay, so a still
// checked button counts down again. Unchecked, it is disarmed: no handlers,
// no countdown. Only one button lives at a time: creating a second destroys
// the first one's frame. Destroying the button always leaves the interface
// shown.
#include "Vh/Ui/Controls/UiCtl.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Text/Text.h"

#include <cmath>
#include <cstdio>

namespace {

// Runs the hide button as a small state machine on top of a check button, and fades a host panel
// by pointer position. UiCtlHideUiProc owns one object per frame and turns notices, timer and tick
// messages into calls on it. The input handlers are given no frame, so they find the object
// through s_instance, which must stay set for as long as handlers are registered. The helpers that
// show the interface and register handlers skip repeated requests, so several paths may call them
// freely. The panel shares only the fade time constant with the button.
constexpr uint32_t HIDE_UI_TIMER_COUNTDOWN_DELAY = 1;
constexpr float HIDE_UI_DELAY_SECONDS = 1.0f;
constexpr float HIDE_UI_FADE_SECONDS = 0.2f;
constexpr uint32_t HIDE_UI_EVENTS[] = {EVENT_GAMEPAD_STICK, EVENT_GAMEPAD_BUTTON_DOWN,
                                       EVENT_KEY_DOWN, EVENT_MOUSE_DOWN, EVENT_MOUSE_MOVE};

class CUiCtlHideUi : public CCtlInstance {
public:
    // Seconds left as a negative number, counting up to 0. The timer sets it afresh, so stopping a
    // countdown need not reset it.
    float m_countdown = 0;
    // The last state given to the interface and the pointer; a new object takes them to be shown.
    uint32_t m_shown = 1;
    // True while HideUiInput is registered for all the listed events, so that it is never
    // registered twice.
    bool m_handlers = false;
};

CUiCtlHideUi* s_instance = nullptr;

void HideUiInput(const EventInfo* info, const void* payload);

// Rebuilds the whole label: the plain text, or that text, a space and the time left while
// counting.
void HideUiSetText(CUiCtlHideUi* object, bool counting) {
    const char16_t* text = TextEncodeId(UI_CTL_HIDE_UI_TEXT);
    if (counting) {
        // A space in the coded text form, since TextConcat joins coded strings and not plain ones.
        static const char16_t blank[] = {TEXT_CONCAT_LITERAL, u' ', TEXT_TERM_INTERMEDIATE,
                                         TEXT_TERM_FINAL};
        text = TextConcat(TextConcat(text, blank), UiCtlCountdownText(object->m_countdown));
    }
    CtlBtnSetText(object->m_frameId, text);
}

// Also runs when no countdown is going, as each input calls it; it puts the plain label back
// either way.
void HideUiStopCountdown(CUiCtlHideUi* object) {
    FrameUnregisterMsg(object->m_frameId, FRAME_MSG_TICK);
    HideUiSetText(object, false);
}

void HideUiShow(CUiCtlHideUi* object, bool show) {
    // Mouse movement comes here again and again, so a request for the present state returns before
    // touching the interface.
    if ((object->m_shown != 0) == show)
        return;
    object->m_shown = show ? 1 : 0;
    FrameShowInterface(show);
    FrameShowCursor(show);
}

void HideUiHandlers(CUiCtlHideUi* object, bool on) {
    if (object->m_handlers == on)
        return;
    object->m_handlers = on;
    for (uint32_t id : HIDE_UI_EVENTS) {
        if (on)
            EventRegisterHandler(id, HideUiInput, 1);
        else
            EventUnregisterHandler(id, HideUiInput);
    }
}

void HideUiRestartDelay(CUiCtlHideUi* object) {
    // The old timer goes first so that the full second is counted from the latest input.
    FrameKillTimer(object->m_frameId, HIDE_UI_TIMER_COUNTDOWN_DELAY);
    FrameSetTimer(object->m_frameId, HIDE_UI_TIMER_COUNTDOWN_DELAY, HIDE_UI_DELAY_SECONDS);
}

void HideUiArm(CUiCtlHideUi* object, bool arm) {
    if (arm) {
        HideUiHandlers(object, true);
        HideUiRestartDelay(object);
        return;
    }
    HideUiStopCountdown(object);
    HideUiHandlers(object, false);
    // The delay may still be pending, and is dropped so that a disarmed button gets no timer
    // message from it.
    FrameKillTimer(object->m_frameId, HIDE_UI_TIMER_COUNTDOWN_DELAY);
}

void HideUiInput(const EventInfo* /*info*/, const void* /*payload*/) {
    CUiCtlHideUi* object = s_instance;
    // Holds because destruction unregisters the handlers before it clears s_instance.
    ASSERT_TEXT(object, "ptr");
    HideUiStopCountdown(object);
    HideUiShow(object, true);
    // Restarts without asking whether the button is checked; the timer message makes that test
    // when the delay ends.
    HideUiRestartDelay(object);
}

void HideUiTick(CUiCtlHideUi* object, float elapsed) {
    const float before = std::floor(object->m_countdown);
    object->m_countdown += elapsed;
    const float whole = std::floor(object->m_countdown);
    // The label changes only when a whole second is crossed, not at each tick: going from -9.02 to
    // -8.98 moves the floor from -10 to -9, and the text from 10 to 9 seconds.
    if (whole != before)
        HideUiSetText(object, true);
    // The floor stays negative until the count reaches 0, so the label for 1 second lasts its full
    // second before the interface is hidden.
    if (whole < 0)
        return;
    HideUiStopCountdown(object);
    HideUiShow(object, false);
}

}  // namespace

const char16_t* UiCtlCountdownText(float seconds) {
    const double whole = std::floor(double(seconds));
    const double magnitude = whole < 0 ? -whole : whole;
    // Converting a float beyond the range of uint32_t is undefined, so large values are capped
    // first. NaN fails the comparison and takes the cap as well.
    const auto n = magnitude < 4.0e9 ? uint32_t(magnitude) : 4000000000u;
    // The cap gives at most 66666666 minutes, eight digits, so both buffers are large enough.
    char minutes[16], secs[8];
    std::snprintf(minutes, sizeof(minutes), "%02u", unsigned(n / 60));
    std::snprintf(secs, sizeof(secs), "%02u", unsigned(n % 60));
    // The digits are ASCII and widen one by one; the zeroed arrays supply the terminator.
    char16_t minutesText[16] = {}, secondsText[8] = {};
    for (unsigned i = 0; minutes[i]; ++i)
        minutesText[i] = char16_t(minutes[i]);
    for (unsigned i = 0; secs[i]; ++i)
        secondsText[i] = char16_t(secs[i]);
    return TextEncodeFormat(UI_CTL_COUNTDOWN_TEXT, {TextStr(TEXT_PARAM_STR1, minutesText),
                                                    TextStr(TEXT_PARAM_STR1 + 1, secondsText)});
}

uint32_t UiCtlHideUiProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
        // Makes the check button the base procedure, so messages passed to FrameDefProc get a
        // check button's behaviour.
        case FRAME_MSG_CLASS_CREATE: {
            const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
            *create->baseProc = UiCtlBtnProc;
            *create->styles |= CTLBTN_STYLE_CHECK;
            return 0;
        }
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!*hdr->param, "!*hdr.param");
            auto* object = new CUiCtlHideUi;
            *hdr->param = reinterpret_cast<uintptr_t>(object);
            ASSERT_TEXT(CtlInstance::Ptr<CUiCtlHideUi>(*hdr) == object, "Ptr(hdr) == ptr");
            object->m_frameId = frameId;
            object->m_layout.SetFrame(frameId);
            object->OnLayout(&object->m_layout);
            // The old button must go before s_instance is replaced: its destroy handling asserts
            // that s_instance is still itself, and then sets it to null.
            if (s_instance)
                FrameDestroy(s_instance->m_frameId);
            s_instance = object;
            // The base button handles creation before its label is set.
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            HideUiSetText(object, false);
            return result;
        }
        default:
            break;
    }
    // Messages that arrive before the object is made or after it is deleted go straight to the
    // base.
    if (!hdr->param || !*hdr->param)
        return FrameDefProc(hdr, p1, p2);
    auto* object = CtlInstance::Ptr<CUiCtlHideUi>(*hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            // Everything that needs the object comes before the delete: the interface is shown,
            // the tick dropped and the handlers removed. The instance word is then zeroed so that
            // later messages find no object.
            HideUiShow(object, true);
            FrameUnregisterMsg(frameId, FRAME_MSG_TICK);
            HideUiHandlers(object, false);
            ASSERT_TEXT(s_instance == object, "s_instance == this");
            s_instance = nullptr;
            delete object;
            *hdr->param = 0;
            break;
        case FRAME_MSG_NOTIFY_SELF: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (notify->notifyId == CTLBTN_NOTIFY_CHECKED)
                HideUiArm(object, true);
            else if (notify->notifyId == CTLBTN_NOTIFY_UNCHECKED)
                HideUiArm(object, false);
            break;
        }
        // Arms or disarms on the request itself and then lets the button change its check. If a
        // notice follows as well, arming again only restarts the delay.
        case CTLBTN_MSG_SET_CHECKED:
            HideUiArm(object, p1 != 0);
            break;
        case FRAME_MSG_LAYOUT:
        case FRAME_MSG_CALC_SIZE:
            return CtlInstance::HandleLayout(object, hdr, p1, p2);
        case FRAME_MSG_TIMER:
            if (reinterpret_cast<const FrameMsgTimer*>(p1)->code != HIDE_UI_TIMER_COUNTDOWN_DELAY)
                break;
            // A button no longer checked when the delay ends starts no countdown. Otherwise the
            // count begins at -10 and is labelled at once, before the first tick.
            if (CtlBtnGetChecked(frameId)) {
                object->m_countdown = -UI_CTL_HIDE_UI_COUNTDOWN_SECONDS;
                HideUiSetText(object, true);
                FrameRegisterMsg(frameId, FRAME_MSG_TICK);
            }
            return 0;
        case FRAME_MSG_TICK:
            HideUiTick(object, reinterpret_cast<const FrameMsgTick*>(p1)->elapsed);
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Starts the panel at its faded opacity and registers for focus changes, which tell it when the
// pointer comes and goes. Each message then also goes to the common instance procedure.
uint32_t UiCtlFadePanelProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            FrameSetOpacity(frameId, UI_CTL_FADE_PANEL_OPACITY);
            FrameRegisterMsg(frameId, FRAME_MSG_MOUSE_FOCUS_CHANGED);
            break;
        case FRAME_MSG_MOUSE_FOCUS_CHANGED: {
            // {new focus frame, old focus frame}, as the framework sends them.
            const auto* words = reinterpret_cast<const uint32_t*>(p1);
            // Both the new and the old focus frame are tested against the panel, so moving between
            // two buttons inside it counts as inside before and after, and starts no fade.
            const bool inside = FrameIsAncestor(frameId, FrameId(words[0]));
            const bool wasInside = FrameIsAncestor(frameId, FrameId(words[1]));
            if (inside && !wasInside)
                FrameFadeOpacity(frameId, UI_CTL_FADE_PANEL_OPACITY, 1.0f, HIDE_UI_FADE_SECONDS, 0);
            else if (!inside && wasInside)
                FrameFadeOpacity(frameId, 1.0f, UI_CTL_FADE_PANEL_OPACITY, HIDE_UI_FADE_SECONDS, 0);
            break;
        }
        default:
            break;
    }
    return CtlInstanceProc<CCtlInstance>(hdr, p1, p2);
}
