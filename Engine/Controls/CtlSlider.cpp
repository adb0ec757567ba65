// The slider.
#include "Engine/Controls/CtlSlider.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"

#include <algorithm>
#include <cmath>

namespace {

// Keeps an integer value as a fraction of its range and lets the pointer, the arrow keys and
// messages change it. CtlSliderProc holds one record per frame and routes messages to the helpers;
// changes of position go through CtlSliderSetPosition, which moves the thumb and can tell the
// parent when the rounded value differs. Pointer input relies on the thumb and travel sizes that
// the last draw stored in the record. A notification can destroy the frame and the record with it,
// so the helpers send it last or ask FrameIsValid before they use the record again.
constexpr uint32_t CTL_SLIDER_DRAGGING = 0x1;
constexpr uint32_t CTL_SLIDER_LAYER_TRACK = 4;
constexpr uint32_t CTL_SLIDER_LAYER_THUMB = 5;
constexpr uint32_t CTL_SLIDER_MASK_TRACK = 1u << CTL_SLIDER_LAYER_TRACK;
constexpr uint32_t CTL_SLIDER_MASK_THUMB = 1u << CTL_SLIDER_LAYER_THUMB;
constexpr uint32_t CTL_SLIDER_TIMER = 0;
constexpr float CTL_SLIDER_FIRST_REPEAT = 0.25f;
constexpr uint32_t CTL_SLIDER_KEY_DOWN = 28;
constexpr uint32_t CTL_SLIDER_KEY_LEFT = 29;
constexpr uint32_t CTL_SLIDER_KEY_RIGHT = 30;
constexpr uint32_t CTL_SLIDER_KEY_UP = 31;

// Owned through the frame's param word from create to destroy. The sizes are 0 until the first
// draw, and without travel the pointer maps to position 0.
struct CtlSliderRecord {
    uint32_t flags = 0;
    // The pointer minus the thumb's centre at the press, so the grabbed point stays under the
    // pointer during a drag.
    float dragOffset = 0;
    FrameId frameId = 0;
    CtlSliderRange range{0, 0};
    // May lie between two whole values during a drag; ValueOf rounds it when a value is needed.
    float position = 0;
    // The fraction that held-button stepping heads for; it follows the pointer while the button is
    // down.
    float stepTarget = 0;
    float thumbWidth = 0;
    float thumbHeight = 0;
    float travelWidth = 0;
    float travelHeight = 0;
    // Owned here: closed before the thumb layer is drawn again and on destroy. It stays null when
    // the draw hands back no model.
    HGrModel thumb = nullptr;
    bool vertical = false;

    // max - min does not fit 32 bits for the widest ranges.
    int64_t Count() const {
        return int64_t(range.max) - int64_t(range.min);
    }
    // Rounds to the nearest whole step. With the range -5..5, p = 0.34 gives 3.4 steps, rounded to
    // 3, so the value is -2. A p within 0..1 keeps the result inside the range.
    int32_t ValueOf(float p) const {
        return int32_t(int64_t(range.min) + std::llround(double(Count()) * double(p)));
    }
    // The inverse of ValueOf for whole values: 3 in 0..10 gives 0.3. An empty count answers 0
    // rather than dividing by zero.
    float PositionOf(int32_t value) const {
        const int64_t count = Count();
        return count ? float(double(int64_t(value) - range.min) / double(count)) : 0.0f;
    }
    float Travel() const {
        return vertical ? travelHeight : travelWidth;
    }
    float ThumbAlong() const {
        return vertical ? thumbHeight : thumbWidth;
    }
    float Along(const FrameMsgMouse* mouse) const {
        return vertical ? mouse->y : mouse->x;
    }
    // A frame no longer than the thumb has no travel: every point is the start.
    float PointerPosition(float along) const {
        const float travel = Travel();
        if (!(travel > 0))
            return 0;
        // Half the thumb is taken off because the position describes the thumb's leading edge
        // while the pointer aims at its centre. With a thumb of 8 and a travel of 100, a point at
        // 54 gives (54 - 4) / 100 = 0.5; points beyond either end clamp to 0 or 1.
        return std::clamp((along - ThumbAlong() / 2) / travel, 0.0f, 1.0f);
    }
};

CtlSliderRecord* CtlSliderGet(const FrameMsgHdr* hdr) {
    return reinterpret_cast<CtlSliderRecord*>(*hdr->param);
}

// Fills in the defaults before sending the hook, so a handler that answers overwrites only what it
// wants to change. The message goes out to other code, which is why CtlSliderDraw checks the frame
// afterwards.
void CtlSliderMetrics(FrameId frameId, float metrics[3]) {
    metrics[0] = 4.0f;
    metrics[1] = 16.0f;
    metrics[2] = 8.0f;
    FrameSendMsg(frameId, CTL_SLIDER_MSG_GET_METRICS, reinterpret_cast<uintptr_t>(metrics), 0);
}

// The thumb shows whole values: it sits at k / count of the travel.
void CtlSliderPlaceThumb(const CtlSliderRecord* record) {
    if (!record->thumb)
        return;
    const int64_t count = record->Count();
    // With a count of 10, a position of 0.34 and a travel of 100, k is 3 and the thumb sits at 30,
    // not at 34.
    const double k = count ? double(std::llround(double(count) * double(record->position))) : 0.0;
    const float along = count ? float(k * double(record->Travel()) / double(count)) : 0.0f;
    GrTransformPush(GR_TRANSFORM_WORLD);
    // The model was built at the start of the track, so the translation from identity is its whole
    // offset and does not add to an earlier one.
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD,
                         record->vertical ? Coord3f{0, along, 0} : Coord3f{along, 0, 0});
    GrModelSetTransform(record->thumb, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// Moves the thumb; with notify, a changed value reaches the parent (the
// frame may be gone afterwards).
void CtlSliderSetPosition(CtlSliderRecord* record, float p, bool notify) {
    p = std::clamp(p, 0.0f, 1.0f);
    // An unchanged position ends here, so pushing against either end neither redraws nor notifies.
    if (p == record->position)
        return;
    // The old value is taken before the position is overwritten. A small drag can move the
    // fraction without crossing to another value, and then the parent hears nothing.
    const int32_t old = record->ValueOf(record->position);
    record->position = p;
    // An existing model is only moved. Without one the thumb layer is cleared so that it gets
    // drawn again.
    if (record->thumb)
        CtlSliderPlaceThumb(record);
    else
        FrameContentClearLayers(record->frameId, CTL_SLIDER_MASK_THUMB);
    const int32_t value = record->ValueOf(p);
    // This comes last because the parent may destroy the frame while handling it, which deletes
    // the record.
    if (notify && value != old)
        FrameNotifyParent(record->frameId, CTL_SLIDER_NOTIFY_CHANGED, uintptr_t(uint32_t(value)),
                          0);
}

// One step toward the target; true when the thumb moved.
bool CtlSliderStep(CtlSliderRecord* record) {
    const int64_t count = record->Count();
    if (!count)
        return false;
    const float d = float(1.0 / double(count));
    const float p = record->position;
    const float candidate = p < record->stepTarget ? p + d : p - d;
    // The step must bring the thumb strictly nearer, or it would swing back and forth around the
    // target. With a count of 10, a start of 0.3 and a target of 0.52, it goes to 0.4 and 0.5,
    // then stops because 0.6 is farther away.
    if (!(std::fabs(candidate - record->stepTarget) < std::fabs(p - record->stepTarget)))
        return false;
    CtlSliderSetPosition(record, candidate, true);
    // Returns without touching the record, which the notification may have deleted; the callers
    // check the frame first.
    return true;
}

// Seconds between repeats, one step's share of a second: 10 steps give 0.1 s each, so a sweep of
// the whole range takes about one second whatever its count.
float CtlSliderRepeat(const CtlSliderRecord* record) {
    return float(1.0 / double(record->Count()));
}

void CtlSliderDraw(const FrameMsgHdr* hdr, CtlSliderRecord* record, const FrameMsgDraw* draw) {
    const FrameId frameId = hdr->frameId;
    float metrics[3];
    CtlSliderMetrics(frameId, metrics);
    if (!FrameIsValid(frameId))
        return;
    const float w = draw->clientWidth, h = draw->clientHeight;
    record->thumbWidth = metrics[2];
    record->thumbHeight = metrics[1];
    // The travel is the client size less the thumb, since the thumb's leading edge has to stop one
    // thumb length before the end. A width of 108 with a thumb of 8 leaves 100.
    record->travelWidth = w - record->thumbWidth;
    record->travelHeight = h - record->thumbHeight;
    if (draw->invalidLayers & CTL_SLIDER_MASK_THUMB) {
        if (record->thumb)
            HandleClose(HandleFrom(record->thumb));
        // Cleared before the element is drawn: if the frame is destroyed in that call, the destroy
        // handler must not close the same handle twice.
        record->thumb = nullptr;
        const float tw = record->thumbWidth, th = record->thumbHeight;
        // Both rectangles put the thumb at the start of the axis and centre it across;
        // CtlSliderPlaceThumb then shifts the finished model.
        const float horizontal[4] = {0, h / 2 - th / 2, tw, h / 2 + th / 2};
        const float vertical[4] = {w / 2 - tw / 2, 0, w / 2 + tw / 2, th};
        // Held in a local until the frame is known to be alive, because the record may be deleted
        // during the draw. In that case the handle is closed here, as nobody else would own it.
        HGrModel thumb = nullptr;
        FrameDrawElement(frameId, CTL_SLIDER_ELEMENT_THUMB, 0,
                         record->vertical ? vertical : horizontal, CTL_SLIDER_LAYER_THUMB, &thumb);
        if (!FrameIsValid(frameId)) {
            if (thumb)
                HandleClose(HandleFrom(thumb));
            return;
        }
        record->thumb = thumb;
        CtlSliderPlaceThumb(record);
    }
    if (draw->invalidLayers & CTL_SLIDER_MASK_TRACK) {
        const float t = metrics[0];
        const float horizontal[4] = {0, h / 2 - t / 2, w, h / 2 + t / 2};
        const float vertical[4] = {w / 2 - t / 2, 0, w / 2 + t / 2, h};
        FrameDrawElement(frameId, CTL_SLIDER_ELEMENT_TRACK, 0,
                         record->vertical ? vertical : horizontal, CTL_SLIDER_LAYER_TRACK, nullptr);
    }
}

void CtlSliderDrawElement(FrameId frameId, const FrameMsgDrawElement* element) {
    uint32_t color = 0xffc8c8c8;
    // A disabled slider's thumb keeps the track's colour.
    if (element->element == CTL_SLIDER_ELEMENT_THUMB && FrameIsEnabled(frameId))
        color = 0xff808080;
    HGrMaterial material = GrMaterialCreateSolid(color, FRAME_MATERIAL_FLAGS, 0);
    const float texPos[2] = {0, 0}, texDims[2] = {1, 1};
    FrameContentAddMaterialQuad(frameId, element->rect, material, texPos, texDims, element->layer,
                                static_cast<HGrModel*>(element->outModel));
    // The handle was created in this function and is given up once the quad has been added.
    HandleClose(HandleFrom(material));
}

void CtlSliderPress(const FrameMsgHdr* hdr, CtlSliderRecord* record, const FrameMsgMouse* mouse) {
    const FrameId frameId = hdr->frameId;
    // Sent before the hit test, so a position or range the parent sets in reply is the one the
    // press works with.
    FrameNotifyParent(frameId, CTL_SLIDER_NOTIFY_PRESSED, 0, 0);
    if (!FrameIsValid(frameId))
        return;
    const float along = record->Along(mouse);
    const float start = record->position * record->Travel();
    // Across the track the thumb is hit where it is drawn: centred.
    const float across = record->vertical ? mouse->x : mouse->y;
    const float acrossThumb = record->vertical ? record->thumbWidth : record->thumbHeight;
    // Travel plus thumb gives back the client size across the track, which the record does not
    // store on its own.
    const float acrossFrame = record->vertical ? record->travelWidth + record->thumbWidth
                                               : record->travelHeight + record->thumbHeight;
    const float acrossStart = (acrossFrame - acrossThumb) / 2;
    if (along >= start && along < start + record->ThumbAlong() && across >= acrossStart &&
        across < acrossStart + acrossThumb) {
        // With the thumb's edge at 50 and a length of 8, a press at 56 stores 56 - 54 = 2. Taking
        // the 2 off again yields the same position, so grabbing the thumb off centre does not make
        // it jump.
        record->dragOffset = along - (start + record->ThumbAlong() / 2);
        record->flags |= CTL_SLIDER_DRAGGING;
        CtlSliderSetPosition(record, record->PointerPosition(along - record->dragOffset), true);
        return;
    }
    // Beside the thumb the first step is taken at once. The timer is started only if that step
    // moved the thumb and the frame survived the notification.
    record->stepTarget = record->PointerPosition(along);
    if (CtlSliderStep(record) && FrameIsValid(frameId))
        FrameSetTimer(frameId, CTL_SLIDER_TIMER, CTL_SLIDER_FIRST_REPEAT);
}

void CtlSliderRelease(const FrameMsgHdr* hdr, CtlSliderRecord* record, const FrameMsgMouse* mouse) {
    int32_t value;
    if (record->flags & CTL_SLIDER_DRAGGING) {
        value = record->ValueOf(record->PointerPosition(record->Along(mouse) - record->dragOffset));
        // Snaps the drag to a whole value: in 0..10 a release at 0.34 gives value 3 and position
        // 0.3. No change is notified here, as the release notification below carries the value.
        CtlSliderSetPosition(record, record->PositionOf(value), false);
        // The drag ends before the parent is told, so its handler already sees a settled slider
        // and the record is not touched afterwards.
        record->flags &= ~CTL_SLIDER_DRAGGING;
    } else {
        value = record->ValueOf(record->position);
        FrameKillTimer(hdr->frameId, CTL_SLIDER_TIMER);
    }
    FrameNotifyParent(hdr->frameId, CTL_SLIDER_NOTIFY_RELEASED, uintptr_t(uint32_t(value)), 0);
}

// The length asked for is half the thickness per step. With the default metrics and a count of 10,
// a horizontal slider asks for 80 by 16 and a vertical one for 8 by 40.
void CtlSliderCalcSize(const FrameMsgHdr* hdr, const CtlSliderRecord* record,
                       const FrameMsgCalcSize* calc) {
    float metrics[3];
    CtlSliderMetrics(hdr->frameId, metrics);
    const float count = float(record->Count());
    if (record->vertical) {
        calc->outSize[0] = std::max(metrics[0], metrics[2]);
        calc->outSize[1] = count * calc->outSize[0] / 2;
    } else {
        calc->outSize[1] = std::max(metrics[0], metrics[1]);
        calc->outSize[0] = count * calc->outSize[1] / 2;
    }
}

}  // namespace

uint32_t CtlSliderProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    CtlSliderRecord* record = CtlSliderGet(hdr);
    const FrameId frameId = hdr->frameId;
    // After destroy the param word is 0, so later messages skip the switch, whose cases use the
    // record.
    if (!record && hdr->msgId != FRAME_MSG_CLASS_CREATE && hdr->msgId != FRAME_MSG_CREATE)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlDefProc;
            break;
        case FRAME_MSG_CREATE: {
            record = new CtlSliderRecord;
            *hdr->param = reinterpret_cast<uintptr_t>(record);
            record->frameId = frameId;
            record->vertical = (hdr->styles & CTL_SLIDER_STYLE_VERTICAL) != 0;
            // p1 points to a word that holds the create parameter, hence the double read. A null
            // parameter leaves the range at 0..0.
            const auto* range =
                reinterpret_cast<const CtlSliderRange*>(*reinterpret_cast<const uintptr_t*>(p1));
            if (range) {
                ASSERT_TEXT(range->min <= range->max, "range.min <= range.max");
                record->range = *range;
            }
            break;
        }
        case FRAME_MSG_DESTROY:
            if (record->thumb)
                HandleClose(HandleFrom(record->thumb));
            delete record;
            *hdr->param = 0;
            break;
        case FRAME_MSG_DRAW_ELEMENT: {
            const auto* element = reinterpret_cast<const FrameMsgDrawElement*>(p1);
            if (element->element != CTL_SLIDER_ELEMENT_TRACK &&
                element->element != CTL_SLIDER_ELEMENT_THUMB)
                break;
            // The element counts as handled even when its layer is not being rebuilt, but content
            // is added only during a rebuild.
            if (FrameContentIsRebuilding(frameId, element->layer))
                CtlSliderDrawElement(frameId, element);
            return 0;
        }
        case FRAME_MSG_DRAW:
            CtlSliderDraw(hdr, record, reinterpret_cast<const FrameMsgDraw*>(p1));
            if (!FrameIsValid(frameId))
                return 0;
            break;
        case FRAME_MSG_KEY_DOWN: {
            const uint32_t key = reinterpret_cast<const FrameMsgKey*>(p1)->key;
            const int64_t count = record->Count();
            if (!count)
                break;
            const float d = float(1.0 / double(count));
            // Down and right raise the value, left and up lower it, whichever way the slider lies.
            // CtlSliderSetPosition clamps at the ends.
            if (key == CTL_SLIDER_KEY_DOWN || key == CTL_SLIDER_KEY_RIGHT)
                CtlSliderSetPosition(record, record->position + d, true);
            else if (key == CTL_SLIDER_KEY_LEFT || key == CTL_SLIDER_KEY_UP)
                CtlSliderSetPosition(record, record->position - d, true);
            if (!FrameIsValid(frameId))
                return 0;
            break;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            if (mouse->button == 0) {
                CtlSliderPress(hdr, record, mouse);
                if (!FrameIsValid(frameId))
                    return 0;
            }
            break;
        }
        case FRAME_MSG_MOUSE_MOVE: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            if (record->flags & CTL_SLIDER_DRAGGING) {
                CtlSliderSetPosition(
                    record, record->PointerPosition(record->Along(mouse) - record->dragOffset),
                    true);
                if (!FrameIsValid(frameId))
                    return 0;
            } else if (mouse->buttons & 0x1) {
                // Only redirects a repeat that is already running; no timer is started here.
                record->stepTarget = record->PointerPosition(record->Along(mouse));
            }
            break;
        }
        case FRAME_MSG_MOUSE_UP: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            if (mouse->button == 0) {
                CtlSliderRelease(hdr, record, mouse);
                if (!FrameIsValid(frameId))
                    return 0;
            }
            break;
        }
        case FRAME_MSG_CALC_SIZE:
            CtlSliderCalcSize(hdr, record, reinterpret_cast<const FrameMsgCalcSize*>(p1));
            if (!FrameIsValid(frameId))
                return 0;
            break;
        case FRAME_MSG_TEXT_STYLE:
            FrameRequestLayout(frameId);
            break;
        case FRAME_MSG_TIMER:
            if (reinterpret_cast<const FrameMsgTimer*>(p1)->code == CTL_SLIDER_TIMER &&
                CtlSliderStep(record)) {
                if (!FrameIsValid(frameId))
                    return 0;
                // Set again after each step that moved the thumb, so the repeats end by themselves
                // once no step brings it nearer.
                FrameSetTimer(frameId, CTL_SLIDER_TIMER, CtlSliderRepeat(record));
            }
            break;
        case CTL_SLIDER_MSG_SET_RANGE: {
            const auto* range = reinterpret_cast<const CtlSliderRange*>(p1);
            ASSERT_TEXT(range, "range");
            ASSERT_TEXT(range->min <= range->max, "range.min <= range.max");
            record->range = *range;
            // The fraction stays but the value may not: at 0.5 a change from 0..10 to 0..100 turns
            // 5 into 50, without a notification. The thumb must be placed anew, and the layout is
            // asked for because the wanted length depends on the count.
            FrameContentClearLayers(frameId, CTL_SLIDER_MASK_THUMB);
            FrameRequestLayout(frameId);
            break;
        }
        case CTL_SLIDER_MSG_SET_VALUE: {
            // Undoes the cast in CtlSliderSetValue: -3 travels as 0xfffffffd and becomes negative
            // again here.
            const int32_t value = int32_t(uint32_t(p1));
            ASSERT_TEXT(value >= record->range.min, "value >= m_range.min");
            ASSERT_TEXT(value <= record->range.max, "value <= m_range.max");
            CtlSliderSetPosition(record, record->PositionOf(value), false);
            break;
        }
        case CTL_SLIDER_MSG_GET_VALUE: {
            auto* out = reinterpret_cast<int32_t*>(p1);
            ASSERT_TEXT(out, "value");
            *out = record->ValueOf(record->position);
            break;
        }
        case CTL_SLIDER_MSG_GET_METRICS:
            // The defaults are already in place: the metrics record comes
            // preset from CtlSliderMetrics.
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// The range lives on this stack, so the message carries a pointer valid only during the call; the
// handler copies it.
void CtlSliderSetRange(FrameId frameId, int32_t min, int32_t max) {
    const CtlSliderRange range{min, max};
    FrameSendMsg(frameId, CTL_SLIDER_MSG_SET_RANGE, reinterpret_cast<uintptr_t>(&range), 0);
}

void CtlSliderSetValue(FrameId frameId, int32_t value) {
    FrameSendMsg(frameId, CTL_SLIDER_MSG_SET_VALUE, uintptr_t(uint32_t(value)), 0);
}

int32_t CtlSliderGetValue(FrameId frameId) {
    // The result stays 0 if no handler writes to it.
    int32_t value = 0;
    FrameSendMsg(frameId, CTL_SLIDER_MSG_GET_VALUE, reinterpret_cast<uintptr_t>(&value), 0);
    return value;
}
