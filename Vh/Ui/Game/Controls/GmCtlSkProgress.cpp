// The skill progress bar and its sparkles. See GmCtlSkProgress.h.
#include "Vh/Ui/Game/Controls/GmCtlSkProgress.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Ui/Controls/UiCtlProgress.h"
#include "Vh/Ui/Game/Controls/GmCtlSkImage.h"
#include "Vh/Ui/Game/GmTipSkill.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr uint32_t SKPROG_CHILD_STYLES = 256;
constexpr int32_t SKPROG_ICON_LAYER = 1;
constexpr int32_t SKPROG_BAR_LAYER = 0;
constexpr uint32_t SKPROG_SKIN_RUNNING = 3;
constexpr uint32_t SKPROG_SKIN_DONE = 2;
constexpr uint32_t SKPROG_SKIN_INTERRUPTED = 0;
constexpr float SKPROG_LONGEST_SECONDS = 86400;  // a day: longer times are not uses
constexpr uint32_t SKART_LAYER = 5;
constexpr uint32_t SKART_TEX_OP = 7;
constexpr uint32_t SKART_FADE_IN_FLAGS = 4;
constexpr uint32_t SKART_FADE_OUT_FLAGS = 1;

// SkProgSparkle uses one index for this table, for kSkProgArtLayers and for the child codes from
// SPARKLE_A on, so all three must keep the same order. Entry 0 plays at the end of a use, entries
// 1 and 2 at an interruption.
constexpr GmCtlSkProgressArtCreate kSkProgArt[3] = {
    {GM_CTL_SK_PROGRESS_ART_A, 16, 16, {8, 4, 8, 4}, 0.2f, 0.8f, 1.1f},
    {GM_CTL_SK_PROGRESS_ART_B, 16, 16, {8, 4, 8, 4}, 0.2f, 1.0f, 0.7f},
    {GM_CTL_SK_PROGRESS_ART_C, 16, 16, {8, 4, 8, 4}, 1.3f, 0.7f, 2.5f},
};
constexpr int32_t kSkProgArtLayers[3] = {4, 3, 2};

// State of one progress frame, allocated in SkProgCreate and deleted at FRAME_MSG_DESTROY. A
// skillId of 0 means that no skill has been set, so setting skill 0 on a new frame does nothing.
// SkProgPlaced keeps lowerHalf up to date, and SkProgLayout reads it to choose the bar's side.
struct SkProgObject {
    FrameId frameId = 0;
    uint32_t skillId = 0;
    bool lowerHalf = false;
};

SkProgObject* SkProgGet(const FrameMsgHdr* hdr) {
    return reinterpret_cast<SkProgObject*>(*hdr->param);
}

bool SkProgBarOnly(FrameId frame) {
    return FrameTestStyles(frame, GM_CTL_SK_PROGRESS_STYLE_BAR_ONLY) != 0;
}

// Builds the object and then the children: an icon, unless the style asks for the bar only, and
// the bar. Sparkles are not made here but when a use ends. After each creation the frames are
// tested again before they are touched.
void SkProgCreate(const FrameMsgHdr* hdr) {
    ASSERT_TEXT(!*hdr->param, "!*hdr.param");
    if (*hdr->param)
        return;
    auto* obj = new SkProgObject;
    const FrameId frame = hdr->frameId;
    obj->frameId = frame;
    *hdr->param = reinterpret_cast<uintptr_t>(obj);
    FrameSetMouseFlags(frame, 0, ~0u);
    if (!(hdr->styles & GM_CTL_SK_PROGRESS_STYLE_BAR_ONLY)) {
        const FrameId icon = FrameCreate(frame, SKPROG_CHILD_STYLES, GM_CTL_SK_PROGRESS_CHILD_ICON,
                                         GmCtlSkImageProc, 0, nullptr);
        if (icon && FrameIsValid(icon))
            FrameSetLayer(icon, SKPROG_ICON_LAYER);
        if (!FrameIsValid(frame))
            return;
    }
    const FrameId bar = FrameCreate(frame, SKPROG_CHILD_STYLES, GM_CTL_SK_PROGRESS_CHILD_BAR,
                                    UiCtlProgressActionProc, 0, nullptr);
    if (!bar || !FrameIsValid(bar))
        return;
    FrameSetLayer(bar, SKPROG_BAR_LAYER);
    FrameSetMouseFlags(bar, 0, ~0u);
    FrameSendMsg(bar, UI_CTL_PROGRESS_ACTION_MSG_SKIN, SKPROG_SKIN_RUNNING, 0);
}

// Starts one sparkle over the icon; index must be 0 to 2. A bar-only frame has no icon to cover
// and gets none.
void SkProgSparkle(FrameId frame, uint32_t index) {
    if (SkProgBarOnly(frame))
        return;
    const uint32_t code = GM_CTL_SK_PROGRESS_CHILD_SPARKLE_A + index;
    // A sparkle still there from an earlier use is destroyed first, so that its code names a
    // single child and the fade starts from the beginning.
    if (const FrameId old = FrameGetChild(frame, code))
        FrameDestroy(old);
    if (!FrameIsValid(frame))
        return;
    const FrameId art = FrameCreate(frame, SKPROG_CHILD_STYLES, code, GmCtlSkProgressArtProc,
                                    reinterpret_cast<uintptr_t>(&kSkProgArt[index]), nullptr);
    if (art && FrameIsValid(art))
        FrameSetLayer(art, kSkProgArtLayers[index]);
    // The new child has no rectangle yet; SkProgLayout gives it the icon's.
    if (FrameIsValid(frame))
        FrameInvalidateLayout(frame);
}

// Ends a use with the first sparkle, the finished skin and a flash. With complete set the bar is
// also filled; otherwise its value and maximum are left alone.
void SkProgEnd(FrameId frame, bool complete) {
    SkProgSparkle(frame, 0);
    // Looked up after the sparkle is made, as making it may have cost the frame its children.
    const FrameId bar = FrameGetChild(frame, GM_CTL_SK_PROGRESS_CHILD_BAR);
    if (!FrameIsValid(frame) || !bar)
        return;
    FrameSendMsg(bar, UI_CTL_PROGRESS_ACTION_MSG_SKIN, SKPROG_SKIN_DONE, 0);
    if (FrameIsValid(bar))
        FrameSendMsg(bar, UI_CTL_PROGRESS_ACTION_MSG_FLASH_2, 0, 0);
    if (complete && FrameIsValid(bar)) {
        // A value of 1 out of 1 is a full bar, whatever duration was set at the start.
        CtlProgressSetMax(bar, 1);
        if (FrameIsValid(bar))
            CtlProgressSetValue(bar, 1);
    }
}

// Stops a use early. The rate goes to 0 first, so the bar stands still at the point of
// interruption while the two other sparkles, the skin and the flash follow. A frame without a bar
// still gets its sparkles.
void SkProgInterrupt(FrameId frame) {
    const FrameId bar = FrameGetChild(frame, GM_CTL_SK_PROGRESS_CHILD_BAR);
    if (bar)
        CtlProgressSetIncrementsPerSecond(bar, 0);
    if (!FrameIsValid(frame))
        return;
    SkProgSparkle(frame, 1);
    if (FrameIsValid(frame))
        SkProgSparkle(frame, 2);
    if (FrameIsValid(frame) && FrameIsValid(bar)) {
        FrameSendMsg(bar, UI_CTL_PROGRESS_ACTION_MSG_SKIN, SKPROG_SKIN_INTERRUPTED, 0);
        if (FrameIsValid(bar))
            FrameSendMsg(bar, UI_CTL_PROGRESS_ACTION_MSG_FLASH, 0, 0);
    }
}

// Puts a skill's image and tip on the icon and its name on the bar. The skill must have an entry
// in ConstSkillGetData, because the result is used without a test.
void SkProgSetSkill(SkProgObject* obj, uint32_t skill) {
    if (skill == obj->skillId)
        return;
    // Kept in a local because the object is deleted together with its frame; the checks below must
    // not go through obj.
    const FrameId frame = obj->frameId;
    if (!SkProgBarOnly(frame)) {
        const FrameId icon = FrameGetChild(frame, GM_CTL_SK_PROGRESS_CHILD_ICON);
        ASSERT_TEXT(icon, "iconFrameId");
        if (icon) {
            FrameSendMsg(icon, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, skill, 0);
            const TipSkillMsgCreate tip{skill, 0, TIP_SKILL_POWER_RANGE, 0, 0};
            if (FrameIsValid(icon))
                FrameSetTip(icon, 0, GmTipSkillProc, &tip, sizeof(tip));
        }
        if (!FrameIsValid(frame))
            return;
    }
    if (const FrameId bar = FrameGetChild(frame, GM_CTL_SK_PROGRESS_CHILD_BAR))
        CtlProgressSetText(bar, TextEncodeId(ConstSkillGetData(skill)->nameTextId));
    // Stored last, and only while the frame still exists, since otherwise obj is gone. The early
    // return above relies on it: the id is recorded once the icon and bar have been updated.
    if (FrameIsValid(frame))
        obj->skillId = skill;
}

// Starts a use of the given length. Without a bar or a duration nothing changes, not even the
// skin.
void SkProgStart(FrameId frame, const float* seconds) {
    const FrameId bar = FrameGetChild(frame, GM_CTL_SK_PROGRESS_CHILD_BAR);
    if (!bar || !seconds)
        return;
    // The maximum comes first, then the value returns to 0, and the rate is set last, so the bar
    // starts to move only once its range and starting point are those of the new use. A use of 1.5
    // seconds gets a maximum of 1500.
    CtlProgressSetMax(bar, GmCtlSkProgressMaxFor(*seconds));
    if (FrameIsValid(bar))
        CtlProgressSetValue(bar, 0);
    if (FrameIsValid(bar))
        CtlProgressSetIncrementsPerSecond(bar, GM_CTL_SK_PROGRESS_RATE);
    // Undoes the finished or interrupted skin that the previous use left on the bar.
    if (FrameIsValid(bar))
        FrameSendMsg(bar, UI_CTL_PROGRESS_ACTION_MSG_SKIN, SKPROG_SKIN_RUNNING, 0);
}

// Works out which half of the screen the frame's centre is in, since that decides where a narrow
// layout puts the bar.
void SkProgPlaced(SkProgObject* obj, const FrameMsgPlaced& placed) {
    float centre[2] = {placed.x + placed.width * 0.5f, placed.y + placed.height * 0.5f};
    const FrameId parent = FrameGetParent(obj->frameId);
    // The placement is relative to the parent, so the centre is mapped through the parent before
    // it is compared with the screen. A frame without a parent needs no mapping.
    if (parent)
        FrameMapPoint(parent, centre, 0);
    float screen[2];
    FrameGetScreenExtent(screen);
    // With a screen extent of 768 the limit is 384: a centre at 300 sets the flag, and one at 384
    // or above clears it.
    const bool lower = centre[1] < screen[1] * 0.5f;
    // A new layout is asked for only when the half changes, so moving the frame about within one
    // half costs nothing.
    if (lower != obj->lowerHalf) {
        obj->lowerHalf = lower;
        FrameInvalidateLayout(obj->frameId);
    }
}

// Places the icon, bar, sparkles and tip. A wide frame has the bar beside the icon; any other has
// it above or below, outside the frame's own rectangle. The frame is tested after each step
// because placing a child may destroy it.
void SkProgLayout(const SkProgObject& obj, float width, float height) {
    const FrameId frame = obj.frameId;
    const bool barOnly = SkProgBarOnly(frame);
    const float side = barOnly ? 0 : std::min(width, height);
    const FrameId icon = barOnly ? 0 : FrameGetChild(frame, GM_CTL_SK_PROGRESS_CHILD_ICON);
    // The icon is a square of the shorter side, set against the far end of the height. In a frame
    // 40 wide and 60 high, side is 40 and the y offset is 20.
    const float iconOffset[2] = {0, height - side}, iconSize[2] = {side, side};
    if (icon) {
        FrameSetRect(icon, iconOffset, iconSize);
        if (!FrameIsValid(frame))
            return;
    }
    const FrameId bar = FrameGetChild(frame, GM_CTL_SK_PROGRESS_CHILD_BAR);
    float barOffset[2] = {0, 0}, barSize[2] = {0, 0};
    if (bar) {
        const float unlimited[2] = {0, 0};
        float natural[2] = {0, 0};
        FrameCalcSize(bar, unlimited, natural);
        if (!FrameIsValid(frame))
            return;
        // Only the bar's natural height is used; its width comes from the frame.
        const float hb = natural[1];
        // The height test comes first to avoid dividing by zero, so a frame without height takes
        // the other branch.
        if (height > 0 && width / height >= GM_CTL_SK_PROGRESS_WIDE_RATIO) {
            const float h = std::min(hb, height);
            // The bar fills the width left by the icon and is centred in the height. If 200 by 40
            // counts as wide and the bar is naturally 16 high, it sits at 40, 12 and measures 160
            // by 16.
            barOffset[0] = side;
            barOffset[1] = height * 0.5f - h * 0.5f;
            barSize[0] = width - side;
            barSize[1] = h;
        } else {
            // With no icon the bar takes the icon's width: the whole frame.
            barOffset[1] = obj.lowerHalf ? height : height - side - hb;
            barSize[0] = barOnly ? width : side;
            barSize[1] = hb;
        }
        FrameSetRect(bar, barOffset, barSize);
        if (!FrameIsValid(frame))
            return;
    }
    // The sparkles cover exactly the icon's square. The loop needs their child codes to be
    // consecutive; those that do not exist at the moment are skipped.
    for (uint32_t code = GM_CTL_SK_PROGRESS_CHILD_SPARKLE_A;
         code <= GM_CTL_SK_PROGRESS_CHILD_SPARKLE_C; ++code) {
        if (const FrameId art = FrameGetChild(frame, code))
            FrameSetRect(art, iconOffset, iconSize);
        if (!FrameIsValid(frame))
            return;
    }
    if (icon) {
        // The offset runs from the icon to the bar's outer edge, so the tip is placed past the
        // bar. For a 50 by 50 frame in the narrow layout with a bar 12 high, it is 50 + 12 = 62
        // with lowerHalf set and -12 without.
        const float offset[2] = {barOffset[0] - iconOffset[0],
                                 barOffset[1] - iconOffset[1] + (obj.lowerHalf ? barSize[1] : 0)};
        FrameSetTipPlacement(icon, 3, obj.lowerHalf ? 3 : 10, offset);
    }
}

// Holds a copy of the creation data, so the timer and drawing do not depend on the creator's
// pointer staying valid.
struct SkArtObject {
    GmCtlSkProgressArtCreate create{};
};

}  // namespace

// Turns seconds into thousandths, rounded up so that even 0.0004 seconds gives 1 and not an empty
// range. The negated comparison also catches NaN, and infinity fails the second test; both give 0,
// as do zero and negative times. At the cap of one day the result is 86,400,000, which fits in 32
// bits.
uint32_t GmCtlSkProgressMaxFor(float seconds) {
    if (!(seconds > 0) || !std::isfinite(seconds))
        return 0;
    return uint32_t(std::ceil(std::min(seconds, SKPROG_LONGEST_SECONDS) * 1000.0f));
}

uint32_t GmCtlSkProgressProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    SkProgObject* obj = SkProgGet(hdr);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        SkProgCreate(hdr);
        return 0;
    }
    if (!obj)
        return FrameDefProc(hdr, p1, p2);
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            delete obj;
            *hdr->param = 0;
            return 0;
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            // Notification 5 is passed up from any child, but 7 only from the bar. The parent gets
            // this control's own codes with the child's data unchanged, and everything else stops
            // here.
            if (notify->notifyId == 5)
                FrameNotifyParent(frame, GM_CTL_SK_PROGRESS_NOTIFY_CHILD, notify->notifyData,
                                  notify->notifyParam);
            else if (notify->notifyId == 7 && notify->childCode == GM_CTL_SK_PROGRESS_CHILD_BAR)
                FrameNotifyParent(frame, GM_CTL_SK_PROGRESS_NOTIFY_BAR, notify->notifyData,
                                  notify->notifyParam);
            return 0;
        }
        case FRAME_MSG_PLACED:
            if (p1)
                SkProgPlaced(obj, *reinterpret_cast<const FrameMsgPlaced*>(p1));
            break;
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            SkProgLayout(*obj, layout->clientWidth, layout->clientHeight);
            return 0;
        }
        case GM_CTL_SK_PROGRESS_MSG_END:
            SkProgEnd(frame, false);
            return 0;
        case GM_CTL_SK_PROGRESS_MSG_END_COMPLETE:
            SkProgEnd(frame, true);
            return 0;
        case GM_CTL_SK_PROGRESS_MSG_END_INTERRUPTED:
            SkProgInterrupt(frame);
            return 0;
        case GM_CTL_SK_PROGRESS_MSG_GET_SKILL:
            ASSERT_TEXT(p2, "skillId");
            if (p2)
                *reinterpret_cast<uint32_t*>(p2) = obj->skillId;
            return 0;
        case GM_CTL_SK_PROGRESS_MSG_SET_SKILL:
            SkProgSetSkill(obj, uint32_t(p1));
            return 0;
        case GM_CTL_SK_PROGRESS_MSG_START:
            SkProgStart(frame, reinterpret_cast<const float*>(p1));
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// One sparkle: it fades in on creation, a timer starts the fade out, and the art is drawn
// stretched over the whole frame.
uint32_t GmCtlSkProgressArtProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* obj = reinterpret_cast<SkArtObject*>(*hdr->param);
    const FrameId frame = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!obj, "!*hdr.param");
            // p1 points at the create parameter, which is itself a pointer, hence the double step.
            const auto* create = reinterpret_cast<const GmCtlSkProgressArtCreate*>(
                *reinterpret_cast<uintptr_t*>(p1));
            ASSERT_TEXT(create, "msg.createParam");
            ASSERT_TEXT(!create || create->artFileId, "createParam.artworkStaticFilename");
            // Without creation data or an art file the frame is left with no object. The timer and
            // draw cases test for that and do nothing, and deleting null is harmless.
            if (obj || !create || !create->artFileId)
                return 0;
            obj = new SkArtObject;
            obj->create = *create;
            *hdr->param = reinterpret_cast<uintptr_t>(obj);
            FrameSetMouseFlags(frame, 0, ~0u);
            FrameFadeOpacity(frame, 0, create->opacity, create->fadeIn, SKART_FADE_IN_FLAGS);
            // The timer runs for the length of the fade in, so the fade out begins as the fade in
            // finishes. An infinite fadeOut sets no timer, and the art stays at its full opacity.
            if (FrameIsValid(frame) && create->fadeOut != std::numeric_limits<float>::infinity())
                FrameSetTimer(frame, 0, create->fadeIn);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete obj;
            *hdr->param = 0;
            return 0;
        case FRAME_MSG_TIMER:
            // Starts from the opacity the frame has now and not from the one aimed at, so there is
            // no jump if the fade in is not quite done.
            if (obj)
                FrameFadeOpacity(frame, FrameGetOpacity(frame), 0, obj->create.fadeOut,
                                 SKART_FADE_OUT_FLAGS);
            return 0;
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            // Art is added only while its layer is being rebuilt; adding it on every draw would
            // pile up copies.
            if (obj && draw && FrameContentIsRebuilding(frame, SKART_LAYER)) {
                char16_t path[FILE_ID_PATH_CHARS];
                FileIdToPath(obj->create.artFileId, path);
                const float rect[4] = {0, 0, draw->clientWidth, draw->clientHeight};
                const float dims[2] = {obj->create.artWidth, obj->create.artHeight};
                FrameContentAddArtSliced(frame, rect, obj->create.insets, path, dims, SKART_TEX_OP,
                                         0, SKART_LAYER, nullptr);
            }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
