// The experience bar. See GmLevelProgress.h.
#include "Vh/Ui/Game/GmLevelProgress.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Text/Text.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/Char/CharData.h"
#include "Vh/Char/Cli/CharAttrib.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharEvent.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Controls/UiCtlProgress.h"
#include "Vh/Ui/Game/GmChat.h"

#include <algorithm>
#include <cmath>

namespace {

// Fills the meter from the character's stats and keeps the level button in step with a stored
// preference. GmLevelProgressProc owns one LpBar per frame, held in the frame's parameter slot,
// and sends each message to the helper that handles it. Stat messages lead to LpRefresh; they and
// button presses change the preference flag, whose broadcast then reaches LpShowButton. Placement
// messages record which side of the parent the bar is on, and LpLayout reads that to place the
// button. Sending messages or creating children can destroy frames, so validity is checked again
// between such steps.
constexpr uint32_t LP_BUTTON_STYLES = 0x40120;
constexpr uint32_t LP_METER_STYLES = UI_CTL_PROGRESS_STYLE_THIN | FRAME_STYLE_FILL_PARENT;
constexpr uint32_t LP_METER_MOUSE = FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER;
constexpr uint32_t LP_METER_SKIN = 4;
constexpr uint32_t LP_STAT_EXPERIENCE = 0;
constexpr uint32_t LP_STAT_LEVEL = 9;
constexpr uint32_t LP_CALLOUT_SELF = 2;
constexpr uint32_t LP_TOUCH_BUTTON_CLASS_FLAG = 1;

// The three flags hold the result of the last placement message, for LpLayout to use. Until one
// arrives they describe a horizontal bar in neither the near nor the right half.
struct LpBar {
    FrameId frameId = 0;
    bool vertical = false;
    bool nearHalf = false;
    bool rightHalf = false;
};

bool LpTouch(FrameId bar) {
    return FrameTestStyles(bar, GM_LEVEL_PROGRESS_STYLE_TOUCH);
}

// The meter counts from the lower threshold, not from zero: with 2500 experience between 2000 and
// 4600 it shows 500 of 2600. Outside the range the initial 1 of 1 stays, which also keeps the
// unsigned subtractions from wrapping.
void LpRefresh(FrameId bar, bool withText) {
    const FrameId meter = FrameGetChild(bar, GM_LEVEL_PROGRESS_CHILD_METER);
    if (!meter)
        return;
    const uint32_t experience = CharCliGetStat(LP_STAT_EXPERIENCE);
    uint32_t current = 0, next = 0;
    CharDataExperienceGetRange(experience, &current, &next);
    uint32_t max = 1, value = 1;
    if (experience >= current && experience < next) {
        max = next - current;
        value = experience - current;
    }
    FrameSendMsg(meter, CTL_PROGRESS_MSG_SET_MAX, max, 0);
    if (FrameIsValid(meter))
        FrameSendMsg(meter, CTL_PROGRESS_MSG_SET_VALUE, value, 0);
    // The text holds only the level, so a plain experience change leaves it as it is.
    if (withText && FrameIsValid(meter)) {
        const uint32_t level = CharCliGetStat(LP_STAT_LEVEL);
        const char16_t* text =
            TextEncodeFormat(GM_LEVEL_PROGRESS_TEXT_LEVEL, {TextNum(TEXT_PARAM_NUM1, level)});
        FrameSendMsg(meter, CTL_PROGRESS_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(text), 0);
        LogMsg(LOG_DEBUG, "Experience bar: level %u, %u of %u", unsigned(level), unsigned(value),
               unsigned(max));
    }
}

// Does nothing if the button is already there, so the start-up path and the flag broadcast can
// both call it.
void LpCreateButton(FrameId bar) {
    if (FrameGetChild(bar, GM_LEVEL_PROGRESS_CHILD_BUTTON))
        return;
    // The bar places the button itself, on its next layout.
    FrameInvalidateLayout(bar);
    LogMsg(LOG_DEBUG, "Experience bar: level button shown");
    const char16_t* label = TextEncodeId(GM_LEVEL_PROGRESS_TEXT_BUTTON);
    if (LpTouch(bar)) {
        const FrameId button =
            FrameCreate(bar, LP_BUTTON_STYLES, GM_LEVEL_PROGRESS_CHILD_BUTTON, UiCtlBtnProc,
                        reinterpret_cast<uintptr_t>(label), nullptr);
        if (button && FrameIsValid(button))
            FrameSetClassFlags(button, UiCtlBtnProc, LP_TOUCH_BUTTON_CLASS_FLAG, 0);
        return;
    }
    // The tip button takes a pointer to an array of words where the plain button takes the label
    // itself. The array is local, so it is good only while FrameCreate runs.
    const uintptr_t words[1] = {reinterpret_cast<uintptr_t>(label)};
    FrameCreate(bar, LP_BUTTON_STYLES, GM_LEVEL_PROGRESS_CHILD_BUTTON, UiCtlTipButtonProc,
                reinterpret_cast<uintptr_t>(words), nullptr);
}

// Acts only when the wanted state differs from the present one; a repeated broadcast of the same
// value changes nothing.
void LpShowButton(FrameId bar, bool show) {
    const FrameId button = FrameGetChild(bar, GM_LEVEL_PROGRESS_CHILD_BUTTON);
    if (show && !button)
        LpCreateButton(bar);
    else if (!show && button)
        FrameDestroy(button);
}

void LpCreate(LpBar* obj) {
    const FrameId bar = obj->frameId;
    // The bar takes no mouse input itself. The meter does, and its clicks come back to LpNotify as
    // notifications.
    FrameSetMouseFlags(bar, 0, ~0u);
    const FrameId meter = FrameCreate(bar, LP_METER_STYLES, GM_LEVEL_PROGRESS_CHILD_METER,
                                      UiCtlProgressProc, 0, nullptr);
    if (meter && FrameIsValid(meter)) {
        FrameSetMouseFlags(meter, LP_METER_MOUSE, 0);
        FrameSendMsg(meter, UI_CTL_PROGRESS_MSG_SKIN, LP_METER_SKIN, 0);
    }
    if (!FrameIsValid(bar))
        return;
    // The stored flag has to be read here, because the bar registers for its broadcast only at the
    // end of this function.
    if (PrefGetFlag(GM_LEVEL_PROGRESS_PREF_BUTTON))
        LpCreateButton(bar);
    if (!FrameIsValid(bar))
        return;
    LpRefresh(bar, true);
    if (!FrameIsValid(bar))
        return;
    FrameRegisterMsg(bar, FRAME_MSG_GAME + CHAR_UI_ATTRIB_POINTS_AVAIL);
    FrameRegisterMsg(bar, FRAME_MSG_GAME + CHAR_UI_STAT);
    FrameRegisterMsg(bar, PREF_MSG_FLAG);
}

// Handles a press of the level button and a click on the meter. The press is passed to the parent
// first; then the flag is cleared, and its broadcast removes the button, so nothing is destroyed
// here directly.
void LpNotify(FrameId bar, const FrameMsgNotify& notify) {
    if (notify.childCode == GM_LEVEL_PROGRESS_CHILD_BUTTON &&
        notify.notifyId == GM_LEVEL_PROGRESS_NOTIFY_BUTTON) {
        FrameNotifyParent(bar, GM_LEVEL_PROGRESS_NOTIFY_BUTTON, 0, 0);
        PrefSetFlag(GM_LEVEL_PROGRESS_PREF_BUTTON, 0);
        return;
    }
    if (notify.childCode != GM_LEVEL_PROGRESS_CHILD_METER ||
        notify.notifyId != FRAME_NOTIFY_MOUSE_DOWN || !notify.notifyData ||
        reinterpret_cast<const FrameMsgMouse*>(notify.notifyData)->button != 0)
        return;
    const uint32_t agent = CharCliAgentGetControlled();
    if (!agent || !AvValidate(agent))
        return;
    AvSelectSetTarget(agent);
    if (GmChatIsCalloutModifierDown())
        CharCliSendCallout(LP_CALLOUT_SELF, agent);
}

// Compares the bar's centre with the parent's: at y 20 and height 30 in a parent 1080 high, 35 is
// below 540, so it lies in the near half. A square bar counts as horizontal. The layout is
// invalidated only when a flag changes, not on every move.
void LpPlaced(LpBar* obj, const FrameMsgPlaced& placed) {
    const bool vertical = placed.width < placed.height;
    const bool nearHalf = placed.y + placed.height / 2 < placed.parentClientHeight / 2;
    const bool rightHalf = placed.parentClientWidth / 2 < placed.x + placed.width / 2;
    if (vertical == obj->vertical && nearHalf == obj->nearHalf && rightHalf == obj->rightHalf)
        return;
    obj->vertical = vertical;
    obj->nearHalf = nearHalf;
    obj->rightHalf = rightHalf;
    FrameInvalidateLayout(obj->frameId);
}

void LpLayout(const LpBar& obj, float width, float height) {
    const FrameId bar = obj.frameId;
    const FrameId button = FrameGetChild(bar, GM_LEVEL_PROGRESS_CHILD_BUTTON);
    if (!button)
        return;
    const float unlimited[2] = {0.0f, 0.0f};
    float size[2] = {};
    FrameCalcSize(button, unlimited, size);
    // A button without its caption text may ask for any size: it stays
    // within the bar's parent.
    float room[2] = {};
    FrameGetPlacement(FrameGetParent(bar), nullptr, room, nullptr, nullptr);
    // The finite test must come first: a NaN fails every comparison and would pass through both
    // max and min.
    for (int i = 0; i < 2; ++i)
        size[i] = std::isfinite(size[i]) ? std::min(std::max(size[i], 0.0f), room[i]) : 0.0f;
    // Along a horizontal bar the button is at least as wide as the bar. If wider, it keeps the
    // edge nearest the parent's side: a 340 button on a 300 bar in the right half starts at -40,
    // so the right edges meet.
    if (!obj.vertical)
        size[0] = std::max(size[0], width);
    const bool touch = LpTouch(bar);
    float offset[2];
    if (obj.vertical || touch)
        offset[0] = (width - size[0]) / 2;
    else
        offset[0] = obj.rightHalf ? width - size[0] : 0.0f;
    // Outside the touch layout the button sits one unit off the bar, towards the parent's middle.
    // For a bar 12 high it starts at 13 in the near half; otherwise a button 20 high starts at -21
    // and ends at -1.
    if (touch)
        offset[1] = (height - size[1]) / 2;
    else
        offset[1] = obj.nearHalf ? height + 1.0f : -1.0f - size[1];
    FrameSetRect(button, offset, size);
}

}  // namespace

uint32_t GmLevelProgressProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* obj = reinterpret_cast<LpBar*>(*hdr->param);
    const FrameId bar = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERT_TEXT(!obj, "!obj");
            if (!obj) {
                obj = new LpBar;
                obj->frameId = bar;
                *hdr->param = reinterpret_cast<uintptr_t>(obj);
                // The slot is already filled at this point, so messages that reach the bar while
                // its children are being created find the object.
                LpCreate(obj);
            }
            break;
        case FRAME_MSG_DESTROY:
            delete obj;
            obj = nullptr;
            *hdr->param = 0;
            break;
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            const float w = calc->availableWidth, h = calc->availableHeight;
            // The longer side is the length. 1000 by 200 gives a thickness of 80, 1000 by 30 gives
            // 30, and 40 by 30 gives 3.2, raised to 4. The minimum is applied last, so it wins
            // even over a smaller available space.
            if (w < h) {
                calc->outSize[0] = std::max(std::min(w, GM_LEVEL_PROGRESS_THICKNESS_SHARE * h),
                                            GM_LEVEL_PROGRESS_MIN_THICKNESS);
                calc->outSize[1] = h;
            } else {
                calc->outSize[0] = w;
                calc->outSize[1] = std::max(std::min(h, GM_LEVEL_PROGRESS_THICKNESS_SHARE * w),
                                            GM_LEVEL_PROGRESS_MIN_THICKNESS);
            }
            break;
        }
        default:
            break;
    }
    if (obj) {
        switch (hdr->msgId) {
            case FRAME_MSG_NOTIFY:
                if (p1)
                    LpNotify(bar, *reinterpret_cast<const FrameMsgNotify*>(p1));
                break;
            case FRAME_MSG_PLACED:
                if (p1)
                    LpPlaced(obj, *reinterpret_cast<const FrameMsgPlaced*>(p1));
                break;
            case FRAME_MSG_LAYOUT: {
                const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
                LpLayout(*obj, layout->clientWidth, layout->clientHeight);
                break;
            }
            case FRAME_MSG_GAME + CHAR_UI_STAT:
                if (p1 == LP_STAT_EXPERIENCE) {
                    LpRefresh(bar, false);
                } else if (p1 == LP_STAT_LEVEL) {
                    LpRefresh(bar, true);
                    PrefSetFlag(GM_LEVEL_PROGRESS_PREF_BUTTON, 1);
                }
                break;
            // Only a remaining count of zero clears the flag; points gained do not set it, a level
            // change does.
            case FRAME_MSG_GAME + CHAR_UI_ATTRIB_POINTS_AVAIL:
                if (p1 && reinterpret_cast<const CharUiAgentValue*>(p1)->value == 0)
                    PrefSetFlag(GM_LEVEL_PROGRESS_PREF_BUTTON, 0);
                break;
            case PREF_MSG_FLAG:
                if (p1) {
                    const auto* flag = reinterpret_cast<const PrefMsgValue*>(p1);
                    if (flag->pref == GM_LEVEL_PROGRESS_PREF_BUTTON)
                        LpShowButton(bar, flag->value != 0);
                }
                break;
            default:
                break;
        }
        // A handler may have ended with the bar destroyed and obj deleted, so neither may be used
        // from here on.
        if (!FrameIsValid(bar))
            return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}
