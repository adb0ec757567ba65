// The skill warm-up. See Vh/Ui/Game/GmSkWarmup.h.
#include "Vh/Ui/Game/GmSkWarmup.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameMouse.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Ui/Game/Controls/GmCtlSkProgress.h"
#include "Vh/Ui/Game/GmSkillBar.h"

#include <algorithm>
#include <cstring>

namespace {

// Shows an activation icon while the controlled character warms up a skill and fades it out when
// that ends. GmSkWarmupProc keeps an SkWarmObject in the frame's parameter word and turns the
// begun message into SkWarmBegin and the completed and stopped ones into SkWarmEnd. The object's
// code names the current icon child; both functions advance it, so an icon that is fading out
// keeps its code while the next one is made. Frame calls may leave a frame gone, so the code asks
// FrameIsValid before it goes on using the frame or the object.
static_assert(GM_SK_WARMUP_ICON_STYLES ==
              (GM_CTL_SK_PROGRESS_STYLE_BAR_ONLY | FRAME_STYLE_FILL_PARENT));

constexpr uint32_t SKWARM_FADE_IN_FLAGS = FRAME_FADE_FROM_SOURCE;
// The extra flag destroys the icon when its fade ends, so no other code has to clean it up.
constexpr uint32_t SKWARM_FADE_OUT_FLAGS = FRAME_FADE_FROM_SOURCE | FRAME_FADE_DESTROY;
constexpr float SKWARM_DEFAULT_GAP = 8;        // between the skill bar and the element
constexpr float SKWARM_SKILL_BAR_HEIGHT = 48;  // the skill bar's default height

struct SkWarmObject {
    FrameId frameId = 0;
    // The code of the latest icon. SkWarmBegin advances it before use, so the first icon gets the
    // code after this one.
    uint32_t code = GM_SK_WARMUP_CODE_FIRST;
    // Goes up by one with each icon shown and is never reset, so icons that overlap during a fade
    // have different layers.
    int32_t nextLayer = 0;
};

// Null before creation and after destruction. It is not asserted here, because GmSkWarmupProc
// handles the null itself.
SkWarmObject* SkWarmGet(const FrameMsgHdr* hdr) {
    return reinterpret_cast<SkWarmObject*>(*hdr->param);
}

struct SkWarmRecord {
    uint32_t agent;
    uint32_t skill;
    float seconds;
};
// Reads the third word only when asked to, which is for the begun message; otherwise seconds stays
// 0. The bytes are copied because the word holds a float behind an integer pointer.
SkWarmRecord SkWarmRead(uintptr_t p1, bool withSeconds) {
    SkWarmRecord record{};
    const auto* words = reinterpret_cast<const uint32_t*>(p1);
    record.agent = words[0];
    record.skill = words[1];
    if (withSeconds)
        std::memcpy(&record.seconds, &words[2], sizeof(record.seconds));
    return record;
}

bool SkWarmIsPlayer(uint32_t agent) {
    // Agent 0 is refused explicitly, or it would match while no character is controlled.
    return agent && agent == CharCliAgentGetControlled();
}

void SkWarmBegin(SkWarmObject* obj, const SkWarmRecord& record) {
    // Also refuses a time that is not a number.
    if (!SkWarmIsPlayer(record.agent) || !(record.seconds >= GM_SK_WARMUP_MIN_SECONDS))
        return;
    // Copied out of the object so that the checks below can test the frame without touching the
    // object, which is deleted together with it.
    const FrameId warmup = obj->frameId;
    obj->code = GmSkWarmupNextCode(obj->code);
    // A wrapped code may still name an icon fading out.
    if (const FrameId old = FrameGetChild(warmup, obj->code))
        FrameDestroy(old);
    // Tested before the frame is used again, in case destroying the old icon took this one with
    // it.
    if (!FrameIsValid(warmup))
        return;
    const FrameId icon =
        FrameCreate(warmup, GM_SK_WARMUP_ICON_STYLES, obj->code, GmCtlSkActivationProc, 0, nullptr);
    if (!icon || !FrameIsValid(icon))
        return;
    FrameSendMsg(icon, GM_CTL_SK_PROGRESS_MSG_SET_SKILL, record.skill, 0);
    if (FrameIsValid(icon))
        FrameSendMsg(icon, GM_CTL_SK_PROGRESS_MSG_START,
                     reinterpret_cast<uintptr_t>(&record.seconds), 0);
    if (!FrameIsValid(icon))
        return;
    // The object is touched again only after the icon has proved valid.
    FrameSetLayer(icon, obj->nextLayer++);
    FrameFadeOpacity(icon, 0, 1, GM_SK_WARMUP_FADE_IN, SKWARM_FADE_IN_FLAGS);
}

void SkWarmEnd(SkWarmObject* obj, const SkWarmRecord& record, bool completed) {
    if (!SkWarmIsPlayer(record.agent))
        return;
    const FrameId warmup = obj->frameId;
    // No icon under the current code is an ordinary case, for example when the time was too short
    // for SkWarmBegin to show one.
    if (const FrameId icon = FrameGetChild(warmup, obj->code)) {
        FrameSendMsg(
            icon, completed ? GM_CTL_SK_PROGRESS_MSG_END : GM_CTL_SK_PROGRESS_MSG_END_INTERRUPTED,
            0, 0);
        if (FrameIsValid(icon))
            FrameFadeOpacity(icon, 1, 0,
                             completed ? GM_SK_WARMUP_FADE_DONE : GM_SK_WARMUP_FADE_STOPPED,
                             SKWARM_FADE_OUT_FLAGS);
    }
    // Moves past the icon that is now fading, so the next end message does not find it again and
    // restart its fade. The object may be written only while its frame is valid.
    if (FrameIsValid(warmup))
        obj->code = GmSkWarmupNextCode(obj->code);
}

}  // namespace

// A share of the width, limited by the available height. The minimum is applied last and therefore
// wins, even when less height than that is available.
float GmSkWarmupHeightFor(float availableWidth, float availableHeight) {
    return std::max(GM_SK_WARMUP_MIN_HEIGHT,
                    std::min(GM_SK_WARMUP_HEIGHT_SHARE * availableWidth, availableHeight));
}

void GmSkWarmupPlaceDefault(FrameId warmup) {
    // Horizontally neither edge: the values extend left and right of the
    // centre; vertically the bottom edge: both are heights above it.
    const float half = GM_SK_WARMUP_DEFAULT_WIDTH / 2;
    // The bar's 48 and the gap of 8 put the lower edge 56 above the skill bar's inset.
    const float bottom = SKILL_BAR_DEFAULT_INSET + SKWARM_SKILL_BAR_HEIGHT + SKWARM_DEFAULT_GAP;
    const FramePosition position{FRAME_POS_BOTTOM, half, bottom, half,
                                 bottom + GM_SK_WARMUP_DEFAULT_HEIGHT};
    FrameSetPosition(warmup, &position);
}

uint32_t GmSkWarmupProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    SkWarmObject* obj = SkWarmGet(hdr);
    const FrameId warmup = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERT_TEXT(!obj, "!*hdr.param");
            // Keeps the object already there if execution goes on after the assertion, instead of
            // replacing and leaking it.
            if (obj)
                return 0;
            obj = new SkWarmObject;
            obj->frameId = warmup;
            *hdr->param = reinterpret_cast<uintptr_t>(obj);
            FrameSetMouseFlags(warmup, 0, ~0u);
            FrameRegisterMsg(warmup, GM_SK_WARMUP_MSG_COMPLETED);
            FrameRegisterMsg(warmup, GM_SK_WARMUP_MSG_STOPPED);
            FrameRegisterMsg(warmup, GM_SK_WARMUP_MSG_BEGUN);
            return 0;
        case FRAME_MSG_DESTROY:
            delete obj;
            *hdr->param = 0;
            return 0;
        // Answered before the test for the object, since the size depends only on the space
        // offered.
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            calc->outSize[0] = calc->availableWidth;
            calc->outSize[1] = GmSkWarmupHeightFor(calc->availableWidth, calc->availableHeight);
            return 0;
        }
        default:
            break;
    }
    // Everything below uses the object, so without one the message goes to the default procedure.
    if (!obj)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case GM_SK_WARMUP_MSG_BEGUN:
            if (p1)
                SkWarmBegin(obj, SkWarmRead(p1, true));
            return 0;
        case GM_SK_WARMUP_MSG_COMPLETED:
        case GM_SK_WARMUP_MSG_STOPPED:
            if (p1)
                SkWarmEnd(obj, SkWarmRead(p1, false), hdr->msgId == GM_SK_WARMUP_MSG_COMPLETED);
            return 0;
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            // Only children in the icon code range count. The code comes from the message and not
            // from the object, so an icon that is no longer the current one still fades when its
            // bar reports.
            if (notify && notify->childCode >= GM_SK_WARMUP_CODE_FIRST &&
                notify->childCode <= GM_SK_WARMUP_CODE_LAST &&
                notify->notifyId == GM_CTL_SK_PROGRESS_NOTIFY_BAR)
                if (const FrameId icon = FrameGetChild(warmup, notify->childCode))
                    FrameFadeOpacity(icon, 1, 0, GM_SK_WARMUP_FADE_DONE, SKWARM_FADE_OUT_FLAGS);
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
