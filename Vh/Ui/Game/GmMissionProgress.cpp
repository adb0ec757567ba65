// The mission progress block, its entries and meters. See GmMissionProgress.h.
#include "Vh/Ui/Game/GmMissionProgress.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Vh/Mission/Cli/MissionState.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Ui/Controls/UiCtlProgress.h"
#include "Vh/Ui/UiTip.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// Both style sets ask for the parent's layout to be redone. An entry's stacking position depends
// on the sizes of the entries before it, so the block has to place them again together.
constexpr uint32_t MP_ENTRY_STYLES = FRAME_STYLE_RELAYOUT_PARENT;
constexpr uint32_t MP_METER_STYLES = FRAME_STYLE_RELAYOUT_PARENT | FRAME_STYLE_RESIZE_PARENT;
constexpr uint32_t MP_LABEL_STYLES = CTLTEXT_STYLE_SINGLE_LINE | MP_METER_STYLES;
constexpr uint32_t MP_CONTROL_STYLES = FRAME_STYLE_FILL_PARENT;
constexpr uint32_t MP_FADE_OUT_FLAGS = FRAME_FADE_FROM_SOURCE | FRAME_FADE_DESTROY;
constexpr uint32_t MP_LABEL_PLACE =
    FRAME_MARGINS_TOP | FRAME_MARGINS_LEFT | FRAME_MARGINS_TAKE_HEIGHT;
constexpr uint32_t MP_FILL_PLACE = FRAME_MARGINS_FILL_WIDTH | FRAME_MARGINS_FILL_HEIGHT;
// The left and right pairs mirror each other. MpEntryPlaced picks one by the half of the root
// frame that the entry's centre lies in.
constexpr uint32_t MP_TIP_LEFT_PLACEMENT = 12, MP_TIP_LEFT_ALIGNMENT = 10;
constexpr uint32_t MP_TIP_RIGHT_PLACEMENT = 10, MP_TIP_RIGHT_ALIGNMENT = 12;
constexpr uint32_t MP_ART_TEX_OP = 7;
// A fraction far above 1 still gives a meter value, not an overflow.
constexpr float MP_VALUE_CAP = 2147483647.0f;

// The block's broadcasts, the change broadcasts and the create parameter all point at a record
// that starts with the bar id. Callers rule out null first.
uint32_t MpReadId(uintptr_t p1) {
    return *reinterpret_cast<const uint32_t*>(p1);
}

// NaN and both infinities become 0. The spring feeds its own results back in on each tick, so a
// single bad number would otherwise stay in the meter's state.
float MpFinite(float value) {
    return std::isfinite(value) ? value : 0.0f;
}

// Scales a fraction to the control's range of 2048, so 0.25 gives 512. Negative fractions give 0,
// while 1.5 gives 3072: the upper limit guards the conversion to an integer, not the meter's
// maximum.
uint32_t MpMeterValue(float fraction) {
    return MathRoundUnsigned(
        std::min(std::max(0.0f, fraction) * float(GM_MISSION_PROGRESS_MAX), MP_VALUE_CAP));
}

// The bar's data, or false (logged once per reader) when the mission client
// no longer has it.
bool MpRead(uint32_t barId, bool* logged, MissionCliProgress* data) {
    // The fraction and rate are cleaned here, once for both entries and meters. On false, callers
    // must leave their frames alone and not use data.
    if (MissionCliProgressGet(barId, data)) {
        data->rate = MpFinite(data->rate);
        data->fill = MpFinite(data->fill);
        return true;
    }
    // The flag lives in the caller's record and is not reset. A smoothing meter reads its bar on
    // every tick and would otherwise log the same loss each time.
    if (!*logged) {
        *logged = true;
        LogMsg(LOG_ERROR, "Mission progress: bar %u is gone; its entry stays as it was",
               unsigned(barId));
    }
    return false;
}

// ---------------------------------------------------------------------------
// The block.

struct MpBlock {
    // The two flags say which half of the parent, by height and by width, holds the block's
    // centre. FRAME_MSG_PLACED sets them and MpBlockLayout turns them into the edges to stack
    // from.
    FrameId frameId = 0;
    bool nearHalf = false;
    bool leftHalf = false;
};

// Shows the bar whose id p1 points to. The bar id is the entry's child code, so a second broadcast
// for the same bar finds the existing entry and does not create a duplicate.
void MpBlockAdd(FrameId block, uintptr_t p1) {
    const uint32_t barId = MpReadId(p1);
    FrameId entry = FrameGetChild(block, barId);
    // An entry whose fade-out has ended may be waiting for its destruction,
    // when no fade moves it any more: it makes way for a new one.
    if (entry && FrameGetOpacity(entry) <= 0.0f) {
        FrameDestroy(entry);
        // Clearing the handle sends the code into the creation branch below, under the child code
        // just given up.
        entry = 0;
    }
    if (!entry) {
        entry = FrameCreate(block, MP_ENTRY_STYLES, barId, GmMissionProgressItemProc, p1, nullptr);
        if (!entry || !FrameIsValid(entry))
            return;
        // The entry starts invisible so that it does not appear at full strength before the
        // fade-in takes hold.
        FrameSetOpacity(entry, 0.0f);
        LogMsg(LOG_DEBUG, "Mission progress: bar %u shown", unsigned(barId));
    }
    // This serves both a new entry and one still fading out. The flags are 0, without the
    // FRAME_FADE_DESTROY that the removal fade carries.
    FrameFadeOpacity(entry, 0.0f, 1.0f, GM_MISSION_PROGRESS_FADE_IN, 0);
}

// The entry is not destroyed here but at the end of its fade. Until then it stays a child of the
// block, so MpBlockLayout still gives it room and MpBlockAdd can still find it. A bar without an
// entry is ignored.
void MpBlockRemove(FrameId block, uintptr_t p1) {
    if (const FrameId entry = FrameGetChild(block, MpReadId(p1)))
        FrameFadeOpacity(entry, 1.0f, 0.0f, GM_MISSION_PROGRESS_FADE_OUT, MP_FADE_OUT_FLAGS);
}

// Stacks the entries in child order from the chosen edge. In a wide block 200 high that is not in
// the near half, two entries 36 high land at offsets 164 and 125: the cursor goes from 200 to 161,
// which is 36 plus the gap of 3.
void MpBlockLayout(const MpBlock& obj, float width, float height) {
    // A square block counts as not wide and gets vertical meters.
    const bool wide = width > height;
    const uint32_t orientation =
        wide ? GM_MISSION_PROGRESS_HORIZONTAL : GM_MISSION_PROGRESS_VERTICAL;
    // The cursor is the edge where the next entry begins. It starts at 0 and grows, or starts at
    // the full extent and shrinks.
    float cursor = wide ? (obj.nearHalf ? 0.0f : height) : (obj.leftHalf ? 0.0f : width);
    for (FrameId entry = FrameGetFirstChild(obj.frameId); entry;) {
        // The sibling is taken first, so that the walk does not have to ask this entry for it
        // after the entry's handlers have run.
        const FrameId next = FrameGetNextSibling(entry);
        // The orientation has to arrive before the measuring below, because MpEntryCalcSize
        // chooses its formula by it.
        FrameSendMsg(entry, GM_MISSION_PROGRESS_MSG_ORIENTATION, orientation, 0);
        // Only the extent across the stack is given. The 0 stands for the direction in which the
        // entry reports its own need.
        const float available[2] = {wide ? width : 0.0f, wide ? 0.0f : height};
        float size[2] = {};
        FrameCalcSize(entry, available, size);
        float offset[2];
        if (wide) {
            offset[0] = obj.leftHalf ? 0.0f : width - size[0];
            if (obj.nearHalf) {
                offset[1] = cursor;
                cursor += size[1] + GM_MISSION_PROGRESS_ROW_GAP;
            } else {
                // When stacking backwards the cursor marks the entry's far side, so its size comes
                // off before the offset is set.
                offset[1] = cursor - size[1];
                cursor -= size[1] + GM_MISSION_PROGRESS_ROW_GAP;
            }
        } else {
            if (obj.leftHalf) {
                offset[0] = cursor;
                cursor += size[0] + GM_MISSION_PROGRESS_COLUMN_GAP;
            } else {
                offset[0] = cursor - size[0];
                cursor -= size[0] + GM_MISSION_PROGRESS_COLUMN_GAP;
            }
            offset[1] = obj.nearHalf ? 0.0f : height - size[1];
        }
        FrameSetRect(entry, offset, size);
        entry = next;
    }
}

// ---------------------------------------------------------------------------
// An entry.

struct MpEntry {
    // The defaults must match the state that creation sets up: the meter also starts horizontal,
    // and the tip placement set on creation is the one for leftHalf false. Later changes are
    // applied only when a value differs from the one kept here.
    FrameId frameId = 0;
    uint32_t barId = 0;
    uint32_t orientation = GM_MISSION_PROGRESS_HORIZONTAL;
    bool nearHalf = false;
    bool leftHalf = false;
    bool readLogged = false;
};

// Reads the bar again and pushes its label and tooltip. A missing label text clears the label,
// while a missing second text leaves the earlier tooltip in place.
void MpEntryRefreshTexts(MpEntry* obj) {
    MissionCliProgress data{};
    if (!MpRead(obj->barId, &obj->readLogged, &data))
        return;
    if (const FrameId label = FrameGetChild(obj->frameId, GM_MISSION_PROGRESS_CHILD_LABEL))
        CtlTextSetText(label, data.text ? data.text : u"");
    if (data.secondText) {
        // The tip's data size is in bytes and includes the terminator, so a text of 5 units is
        // passed as 12 bytes.
        const size_t units = std::char_traits<char16_t>::length(data.secondText) + 1;
        FrameSetTip(obj->frameId, 0, UiTipTextProc, data.secondText,
                    uint32_t(units * sizeof(char16_t)));
    }
}

// The label goes first because it takes its height off the top of the shared margins, and the
// meter then fills what is left. A vertical entry skips the label, so its meter gets the whole
// area.
void MpEntryLayout(const MpEntry& obj, float width, float height) {
    float margins[4] = {0.0f, 0.0f, width, height};
    FrameMarginsParams params{};
    if (obj.orientation == GM_MISSION_PROGRESS_HORIZONTAL) {
        if (const FrameId label = FrameGetChild(obj.frameId, GM_MISSION_PROGRESS_CHILD_LABEL))
            FrameMarginsPlace(label, MP_LABEL_PLACE, margins, &params);
    }
    // Cleared so that nothing from the label's placement carries over into the meter's.
    params = {};
    if (const FrameId meter = FrameGetChild(obj.frameId, GM_MISSION_PROGRESS_CHILD_METER))
        FrameMarginsPlace(meter, MP_FILL_PLACE, margins, &params);
}

// Must agree with MpEntryLayout. A vertical entry takes its width from the meter and all the
// height offered; a horizontal one takes all the width and adds the heights, so a label of 20 over
// a meter of 16 gives 36. A missing child counts as 0.
void MpEntryCalcSize(const MpEntry& obj, const FrameMsgCalcSize& calc) {
    const FrameId meter = FrameGetChild(obj.frameId, GM_MISSION_PROGRESS_CHILD_METER);
    if (obj.orientation == GM_MISSION_PROGRESS_VERTICAL) {
        const float available[2] = {0.0f, calc.availableHeight};
        float size[2] = {};
        if (meter)
            FrameCalcSize(meter, available, size);
        calc.outSize[0] = size[0];
        calc.outSize[1] = calc.availableHeight;
        return;
    }
    const float available[2] = {calc.availableWidth, 0.0f};
    float labelSize[2] = {}, meterSize[2] = {};
    if (const FrameId label = FrameGetChild(obj.frameId, GM_MISSION_PROGRESS_CHILD_LABEL))
        FrameCalcSize(label, available, labelSize);
    if (meter)
        FrameCalcSize(meter, available, meterSize);
    calc.outSize[0] = calc.availableWidth;
    calc.outSize[1] = labelSize[1] + meterSize[1];
}

// Chooses the tooltip's side from the entry's place on the whole screen. The block's own flags are
// relative to its parent, so the entry's origin is mapped to the root frame first. In a root 1000
// wide, an entry 300 wide at 100 has its centre at 250 and counts as left.
void MpEntryPlaced(MpEntry* obj, const FrameMsgPlaced& placed) {
    float origin[2] = {0.0f, 0.0f};
    FrameMapPoint(obj->frameId, origin, 0);
    float root[2] = {};
    FrameGetPlacement(0, nullptr, root, nullptr, nullptr);
    const float rootWidth = root[0], rootHeight = root[1];
    const bool nearHalf = origin[1] + placed.height / 2 < rootHeight / 2;
    const bool leftHalf = rootWidth / 2 > origin[0] + placed.width / 2;
    // A placement that stays in the same quarter ends here and does not invalidate the layout
    // again.
    if (nearHalf == obj->nearHalf && leftHalf == obj->leftHalf)
        return;
    obj->nearHalf = nearHalf;
    obj->leftHalf = leftHalf;
    const float offset[2] = {0.0f, 0.0f};
    if (leftHalf)
        FrameSetTipPlacement(obj->frameId, MP_TIP_LEFT_PLACEMENT, MP_TIP_LEFT_ALIGNMENT, offset);
    else
        FrameSetTipPlacement(obj->frameId, MP_TIP_RIGHT_PLACEMENT, MP_TIP_RIGHT_ALIGNMENT, offset);
    FrameInvalidateLayout(obj->frameId);
}

// Switches the entry and its meter together: the meter must know the orientation before the entry
// is next measured, since its size depends on it.
void MpEntryOrient(MpEntry* obj, uint32_t orientation) {
    ASSERT_TEXT(orientation < MISSION_PROGRESS_ORIENTATIONS,
                "orientation < MISSION_PROGRESS_ORIENTATIONS");
    // MpBlockLayout sends the orientation on every pass. Without the test for an unchanged value,
    // each layout would request another one.
    if (orientation >= MISSION_PROGRESS_ORIENTATIONS || orientation == obj->orientation)
        return;
    obj->orientation = orientation;
    // The handle is copied because the messages below can end in the frame's destruction, and
    // MpLife then deletes obj. After them only the copy may be used until FrameIsValid has
    // confirmed the frame.
    const FrameId entry = obj->frameId;
    if (const FrameId meter = FrameGetChild(entry, GM_MISSION_PROGRESS_CHILD_METER))
        FrameSendMsg(meter, GM_MISSION_PROGRESS_MSG_ORIENTATION, orientation, 0);
    if (!FrameIsValid(entry))
        return;
    // MpEntryLayout does not place the label of a vertical entry, so it is hidden instead of
    // staying at its old position.
    if (const FrameId label = FrameGetChild(entry, GM_MISSION_PROGRESS_CHILD_LABEL))
        FrameShow(label, orientation == GM_MISSION_PROGRESS_HORIZONTAL);
    FrameInvalidateLayout(entry);
    FrameRequestLayout(entry);
}

// ---------------------------------------------------------------------------
// A meter.

struct MpMeter {
    // The last three fields matter only while smoothing. They hold the drawn fraction, the
    // fraction last read and the speed between them in fractions per second. As shown starts at 0,
    // a smoothed meter climbs from empty when it is created.
    FrameId frameId = 0;
    uint32_t barId = 0;
    uint32_t orientation = GM_MISSION_PROGRESS_HORIZONTAL;
    bool smoothing = false;
    bool readLogged = false;
    float shown = 0.0f;
    float target = 0.0f;
    float velocity = 0.0f;
};

// Reads the bar again and pushes its state to the marker control. It runs on creation, on a change
// broadcast and, for a smoothing meter, after each tick.
void MpMeterUpdate(MpMeter* obj) {
    MissionCliProgress data{};
    if (!MpRead(obj->barId, &obj->readLogged, &data))
        return;
    const FrameId control = FrameGetChild(obj->frameId, GM_MISSION_PROGRESS_CHILD_CONTROL);
    if (!control)
        return;
    // While smoothing, the new fraction only becomes the spring's target and the control gets the
    // eased value. No rate is sent, so the ticks alone move the meter.
    if (obj->smoothing) {
        obj->target = data.fill;
        FrameSendMsg(control, CTL_PROGRESS_MSG_SET_VALUE, MpMeterValue(obj->shown), 0);
    } else {
        FrameSendMsg(control, CTL_PROGRESS_MSG_SET_VALUE, MpMeterValue(data.fill), 0);
        // The rate is scaled like the value, so 0.05 becomes 102.4 meter units. It travels as a
        // pointer to this local, which is valid only during the call.
        const float rate = data.rate * float(GM_MISSION_PROGRESS_MAX);
        if (FrameIsValid(control))
            FrameSendMsg(control, CTL_PROGRESS_MSG_SET_RATE, reinterpret_cast<uintptr_t>(&rate), 0);
    }
    // Each message runs the control's handlers, which may destroy it, so its validity is tested
    // before every further send.
    if (!FrameIsValid(control))
        return;
    // The marker's rate message carries data.style, not data.rate. The cast through intptr_t keeps
    // a negative value's sign in the message word.
    FrameSendMsg(control, UI_CTL_PROGRESS_MARKER_MSG_RATE, uintptr_t(intptr_t(data.style)), 0);
    if (FrameIsValid(control))
        FrameSendMsg(control, UI_CTL_PROGRESS_MARKER_MSG_FILL_COLOR,
                     reinterpret_cast<uintptr_t>(&data.wordA), 0);
    if (FrameIsValid(control))
        FrameSendMsg(control, UI_CTL_PROGRESS_MARKER_MSG_BORDER_COLOR,
                     reinterpret_cast<uintptr_t>(&data.wordB), 0);
}

void MpMeterCreate(MpMeter* obj, uintptr_t param) {
    // The id is copied now because the record behind the parameter is meant to be read only during
    // creation.
    obj->barId = MpReadId(param);
    const FrameId meter = obj->frameId;
    FrameSetMouseFlags(meter, 0, ~0u);
    const FrameId control = FrameCreate(meter, MP_CONTROL_STYLES, GM_MISSION_PROGRESS_CHILD_CONTROL,
                                        UiCtlProgressMarkerProc, 0, nullptr);
    // The maximum is set before MpMeterUpdate sends the first value, which is already scaled to
    // it.
    if (control && FrameIsValid(control))
        FrameSendMsg(control, CTL_PROGRESS_MSG_SET_MAX, GM_MISSION_PROGRESS_MAX, 0);
    // Decided once, for the meter's whole life. It must precede the first update, which branches
    // on it.
    obj->smoothing = MissionCliGetMissionId() == GM_MISSION_PROGRESS_SMOOTH_MISSION;
    MpMeterUpdate(obj);
    // If the frame is gone, so is obj. The test must come before obj->smoothing is read again
    // below.
    if (!FrameIsValid(meter))
        return;
    FrameRegisterMsg(meter, MISSION_UI_BAR_CHANGED);
    if (obj->smoothing)
        FrameRegisterMsg(meter, FRAME_MSG_TICK);
}

// The frame's param word holds the pointer to its record, and a word of 0 reads as null.
template <class T>
T* MpGet(const FrameMsgHdr* hdr) {
    return reinterpret_cast<T*>(*hdr->param);
}

// Creates the record on FRAME_MSG_CREATE (false when the frame has one) and
// frees it on FRAME_MSG_DESTROY; the others find it in the param word.
template <class T>
T* MpLife(const FrameMsgHdr* hdr) {
    T* obj = MpGet<T>(hdr);
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERT_TEXT(!obj, "!*hdr.param");
        // A repeated create leaves the existing record in place and returns null, so the handlers'
        // tests of obj skip their set-up.
        if (obj)
            return nullptr;
        // The pointer is stored before the handler creates children or registers messages, so
        // messages arriving during that work already find the record.
        obj = new T;
        obj->frameId = hdr->frameId;
        *hdr->param = reinterpret_cast<uintptr_t>(obj);
    } else if (hdr->msgId == FRAME_MSG_DESTROY) {
        // The record is freed before the handler's own switch runs. On FRAME_MSG_DESTROY the
        // handlers therefore hold null, and the message still goes on to FrameDefProc.
        delete obj;
        *hdr->param = 0;
        return nullptr;
    }
    return obj;
}

// Two levels of pointer are involved: p1 points to the create parameter, which itself points to
// the bar id. A missing parameter gives 0, and the callers then skip their set-up.
uintptr_t MpCreateParam(uintptr_t p1) {
    const uintptr_t param = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
    ASSERT_TEXT(param, "msg.createParam");
    return param;
}

}  // namespace

// Moves shown towards target by one step of a critically damped spring. With a smoothing time of
// 0.5 and dt 0.1, going from 0 at rest to 1 gives omega 4, x 0.4 and k about 0.671, so the result
// is about 0.061 and the velocity about 1.07. A dt of 0 changes nothing. smoothingSeconds is a
// divisor and must be above 0.
float GmMissionProgressSpring(float shown, float target, float* velocity, float dt,
                              float smoothingSeconds) {
    const float omega = 2.0f / smoothingSeconds;
    const float x = omega * dt;
    // Approximates exp(-x) by the reciprocal of a cubic series. From rest, k * (1 + x) stays below
    // 1 for any positive x, so even a very long tick shortens the distance without passing the
    // target.
    const float k = 1.0f / (1.0f + x + x * x / 2.0f + x * x * x / 6.0f);
    const float d = shown - target;
    // Needs the old velocity, so it has to be computed before the next line overwrites it.
    const float h = dt * (*velocity + omega * d);
    *velocity = k * (*velocity - omega * h);
    return target + k * (d + h);
}

uint32_t GmMissionProgressProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    MpBlock* obj = MpLife<MpBlock>(hdr);
    const FrameId block = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            if (obj) {
                FrameSetMouseFlags(block, 0, ~0u);
                FrameRegisterMsg(block, MISSION_UI_BAR_ADDED);
                FrameRegisterMsg(block, MISSION_UI_BAR_REMOVED);
            }
            break;
        // The broadcast's p1 is handed on as the new entry's create parameter, which needs the
        // same leading bar id.
        case MISSION_UI_BAR_ADDED:
            if (obj && p1)
                MpBlockAdd(block, p1);
            return 0;
        case MISSION_UI_BAR_REMOVED:
            if (obj && p1)
                MpBlockRemove(block, p1);
            return 0;
        case FRAME_MSG_PLACED: {
            if (!obj || !p1)
                break;
            const auto* placed = reinterpret_cast<const FrameMsgPlaced*>(p1);
            // The centre decides, not an edge: a block 200 wide at 700 in a parent 1000 wide has
            // its centre at 800 and stacks from the right.
            const bool nearHalf = placed->y + placed->height / 2 < placed->parentClientHeight / 2;
            const bool leftHalf = placed->parentClientWidth / 2 > placed->x + placed->width / 2;
            // Besides the size, these two flags are all that MpBlockLayout takes from the
            // placement, so a move within the same quarter needs no new layout.
            if (nearHalf != obj->nearHalf || leftHalf != obj->leftHalf) {
                obj->nearHalf = nearHalf;
                obj->leftHalf = leftHalf;
                FrameInvalidateLayout(block);
            }
            break;
        }
        case FRAME_MSG_LAYOUT:
            if (obj) {
                const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
                MpBlockLayout(*obj, layout->clientWidth, layout->clientHeight);
                return 0;
            }
            break;
        // The block claims all the space offered, whatever its entries need, so bars coming and
        // going do not change its size.
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            calc->outSize[0] = calc->availableWidth;
            calc->outSize[1] = calc->availableHeight;
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t GmMissionProgressItemProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    MpEntry* obj = MpLife<MpEntry>(hdr);
    const FrameId entry = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const uintptr_t barRecord = MpCreateParam(p1);
            if (!obj || !barRecord)
                break;
            obj->barId = MpReadId(barRecord);
            // The meter gets the same record pointer and reads the bar id for itself while it is
            // being created.
            FrameCreate(entry, MP_METER_STYLES, GM_MISSION_PROGRESS_CHILD_METER,
                        GmMissionProgressMeterProc, barRecord, nullptr);
            // If creating a child destroyed the entry, obj has been deleted, so the handler leaves
            // without touching it.
            if (!FrameIsValid(entry))
                return 0;
            FrameCreate(entry, MP_LABEL_STYLES, GM_MISSION_PROGRESS_CHILD_LABEL,
                        GmMissionProgressLabelProc, 0, nullptr);
            if (!FrameIsValid(entry))
                return 0;
            const float offset[2] = {0.0f, 0.0f};
            // Matches the record's initial leftHalf of false. MpEntryPlaced does nothing while the
            // half is unchanged, so without this an entry on the right would not get its tip
            // placement.
            FrameSetTipPlacement(entry, MP_TIP_RIGHT_PLACEMENT, MP_TIP_RIGHT_ALIGNMENT, offset);
            // Has to follow the label's creation, because the text is set on that child.
            MpEntryRefreshTexts(obj);
            if (FrameIsValid(entry))
                FrameRegisterMsg(entry, MISSION_UI_BAR_CHANGED);
            break;
        }
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            // The background is added only when its layer has been invalidated; other draws leave
            // the existing content alone.
            if (draw && (draw->invalidLayers & 0x1)) {
                char16_t path[FILE_ID_PATH_CHARS];
                FileIdToPath(GM_MISSION_PROGRESS_ART_BACKGROUND, path);
                const float dims[2] = {32, 32};
                FrameContentAddArtSlicedThirds(entry, draw->frame, path, dims, MP_ART_TEX_OP, 0, 0,
                                               nullptr);
            }
            break;
        }
        case FRAME_MSG_PLACED:
            if (obj && p1)
                MpEntryPlaced(obj, *reinterpret_cast<const FrameMsgPlaced*>(p1));
            break;
        case GM_MISSION_PROGRESS_MSG_ORIENTATION:
            if (obj)
                MpEntryOrient(obj, uint32_t(p1));
            return 0;
        // The broadcast goes to every registered entry and meter, so each one picks out its own
        // bar by id.
        case MISSION_UI_BAR_CHANGED:
            if (obj && p1 && MpReadId(p1) == obj->barId)
                MpEntryRefreshTexts(obj);
            return 0;
        case FRAME_MSG_LAYOUT:
            if (obj) {
                const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
                MpEntryLayout(*obj, layout->clientWidth, layout->clientHeight);
                return 0;
            }
            break;
        case FRAME_MSG_CALC_SIZE:
            if (obj) {
                MpEntryCalcSize(*obj, *reinterpret_cast<const FrameMsgCalcSize*>(p1));
                return 0;
            }
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t GmMissionProgressMeterProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    MpMeter* obj = MpLife<MpMeter>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const uintptr_t barRecord = MpCreateParam(p1);
            if (obj && barRecord)
                MpMeterCreate(obj, barRecord);
            break;
        }
        case GM_MISSION_PROGRESS_MSG_ORIENTATION:
            ASSERT_TEXT(p1 < MISSION_PROGRESS_ORIENTATIONS,
                        "orientation < MISSION_PROGRESS_ORIENTATIONS");
            // p1 is compared at full width before it is narrowed, so a large value cannot wrap
            // into a valid orientation.
            if (obj && p1 < MISSION_PROGRESS_ORIENTATIONS && uint32_t(p1) != obj->orientation) {
                obj->orientation = uint32_t(p1);
                FrameRequestLayout(hdr->frameId);
            }
            return 0;
        case MISSION_UI_BAR_CHANGED:
            if (obj && p1 && MpReadId(p1) == obj->barId)
                MpMeterUpdate(obj);
            return 0;
        case FRAME_MSG_TICK:
            if (obj && obj->smoothing && p1) {
                // An elapsed time that is not finite counts as 0, for which the spring leaves both
                // position and velocity unchanged.
                const float dt = MpFinite(reinterpret_cast<const FrameMsgTick*>(p1)->elapsed);
                obj->shown = GmMissionProgressSpring(obj->shown, obj->target, &obj->velocity, dt,
                                                     GM_MISSION_PROGRESS_SMOOTH_SECONDS);
                // Shows the new position and also reads the bar's fraction again, which becomes
                // the target of the next tick's step.
                MpMeterUpdate(obj);
            }
            return 0;
        case FRAME_MSG_CALC_SIZE:
            if (obj) {
                const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
                const bool vertical = obj->orientation == GM_MISSION_PROGRESS_VERTICAL;
                // The length follows the space offered but does not fall below 150, even where
                // that is more than was offered. A horizontal meter offered 100 reports 150 by 16,
                // and one offered 400 reports 400 by 16.
                calc->outSize[0] =
                    vertical ? GM_MISSION_PROGRESS_METER_THICKNESS
                             : std::max(calc->availableWidth, GM_MISSION_PROGRESS_METER_LENGTH);
                calc->outSize[1] =
                    vertical ? std::max(calc->availableHeight, GM_MISSION_PROGRESS_METER_LENGTH)
                             : GM_MISSION_PROGRESS_METER_THICKNESS;
                return 0;
            }
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t GmMissionProgressLabelProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        // Naming CtlTextProc as the base makes the label a text control, which CtlTextSetText in
        // MpEntryRefreshTexts relies on. Only the margins are answered here.
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlTextProc;
            return 0;
        case FRAME_MSG_GET_MARGINS:
            *reinterpret_cast<FrameMargins*>(p2) = {5.0f, 2.0f, 5.0f, 5.0f};
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
