// The scroll bar.
#include "Engine/Controls/CtlScroll.h"

#include "Base/Os/Input.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameTouch.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"

#include <algorithm>
#include <cmath>

namespace {

// Turns a range, a page and a position into a bar with two arrows, a track and a thumb, and turns
// mouse, keys and timers back into notifications to the parent. User input, glides and show-range
// requests do not store a position: they notify the parent, and state.pos changes when a set
// message comes back. Geometry is measured afresh from the record for drawing, hit tests and
// dragging, so these agree with each other. Notifications and hooks can run code that destroys the
// bar, so the handlers store what they need first and check FrameIsValid before touching the
// record again.
constexpr uint32_t CTL_SCROLL_LAYER_BAR = 4, CTL_SCROLL_LAYER_THUMB = 5;
constexpr uint32_t CTL_SCROLL_MASK_BAR = 1u << CTL_SCROLL_LAYER_BAR,
                   CTL_SCROLL_MASK_THUMB = 1u << CTL_SCROLL_LAYER_THUMB;
// A long list would shrink the thumb to a sliver. It is held at this length, or at half the track
// when the track is shorter than 64.
constexpr float CTL_SCROLL_MIN_THUMB = 32;
constexpr float CTL_SCROLL_DEFAULT_THICKNESS = 12;
constexpr float CTL_SCROLL_DEFAULT_ARROW = 12;
// A held arrow or track acts at once, again after 0.5 seconds and then every 0.1 seconds until the
// button is released.
constexpr float CTL_SCROLL_REPEAT_DELAY = 0.5f, CTL_SCROLL_REPEAT_PERIOD = 0.1f;
constexpr float CTL_SCROLL_GLIDE_SMOOTHING = 0.08f;
// Indexed by an element's draw code, as record->materials is, so both arrays must keep the same
// order and size.
constexpr uint32_t CTL_SCROLL_COLORS[5] = {0, 0xff606060, 0xff606060, 0xffc8c8c8, 0xff808080};

// One bar's state, allocated on FRAME_MSG_CREATE and deleted on FRAME_MSG_DESTROY. state.pos is
// the position the owner last set, after clamping; during a drag or a glide the shown or wanted
// position may run ahead of it.
struct CtlScrollRecord {
    // The element the button went down on. It stays the same while the pointer wanders off, and
    // goes back to NONE when the button is released.
    uint32_t pressed = CTL_SCROLL_ELEMENT_NONE;
    float drawSize[2] = {0, 0};
    float layoutSize[2] = {0, 0};
    float press = 0;  // along the axis, from the start
    CtlScrollState state = {1, 0, 0, 0, false};
    bool vertical = true;
    // Owned; null when no glide runs.
    CtlScrollGlideState* glide = nullptr;
    // Mirrors the tick registration, so that it is made once and undone once. It can outlive the
    // glide by one tick.
    bool ticking = false;
    // How far into the thumb the pointer took hold, so that the thumb does not jump to put its
    // start under the pointer. Written when a press lands on the thumb.
    float grab = 0;
    HGrMaterial materials[5] = {};
    // The thumb's rectangle where it stands and where its models were
    // built, snapped as the content layer snaps them. A new position on the
    // same pixels keeps the thumb; one that keeps its size moves the models
    // of a thumb in the bar's own look by a translation (a skin pushed over
    // the bar is asked again, as its look may depend on where it stands).
    float drawnThumb[4] = {0, 0, 0, 0};
    // Stays at the place of the last rebuild while drawnThumb follows each move; the difference of
    // the two is the translation the models carry.
    float builtThumb[4] = {0, 0, 0, 0};
    // False from the moment the thumb's layer is invalid at a draw until the thumb is drawn again.
    // With arrows only it stays false, so position changes never try to move models.
    bool thumbDrawn = false;
    bool thumbMovable = false;
};

// A float position rounded into the int32 range (NaN gives 0).
int64_t CtlScrollRoundPos(float value) {
    if (!(value == value))
        return 0;
    // The clamp is done in double because a float cannot hold INT32_MAX: it would become
    // 2147483648 and overflow an int32. Halves round away from zero, so 2.5 gives 3 and -2.5 gives
    // -3.
    return int64_t(std::clamp(std::round(double(value)), double(INT32_MIN), double(INT32_MAX)));
}

// The range includes both ends, so 0 to 99 counts 100. The sum is in 64 bits because the full
// int32 range counts 4294967296.
int64_t CtlScrollCount(const CtlScrollState& state) {
    return int64_t(state.max) - int64_t(state.min) + 1;
}

// The size the geometry runs on: the last draw's, else the last layout's.
void CtlScrollSize(const CtlScrollRecord* record, float* along, float* across) {
    const float* size = (record->drawSize[0] > 0 || record->drawSize[1] > 0) ? record->drawSize
                                                                             : record->layoutSize;
    *along = size[record->vertical ? 1 : 0];
    *across = size[record->vertical ? 0 : 1];
}

// Sent to the bar itself so that a skin can answer. The bar's own handler leaves the struct alone,
// so a size of 0 means that nobody chose one and the caller applies its default.
CtlScrollSizes CtlScrollAskSizes(FrameId frameId) {
    CtlScrollSizes sizes = {0, 0};
    FrameSendMsg(frameId, CTL_SCROLL_MSG_QUERY_SIZES, reinterpret_cast<uintptr_t>(&sizes), 0);
    return sizes;
}

// The geometry for the current state, except that a dragged thumb is placed by the pointer instead
// of by state.pos. It sends a message, so callers that go on to use the record may have to check
// that the frame still exists.
CtlScrollGeometry CtlScrollGeometryOf(FrameId frameId, const CtlScrollRecord* record) {
    float along = 0, across = 0;
    CtlScrollSize(record, &along, &across);
    const CtlScrollSizes sizes = CtlScrollAskSizes(frameId);
    CtlScrollGeometry geometry = CtlScrollMeasure(record->state, along, across, sizes.arrowLength);
    if (record->pressed == CTL_SCROLL_ELEMENT_THUMB) {
        // A dragged thumb follows the pointer, inside the track.
        const float lead = record->press - record->grab;
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // requires, when rounding makes the thumb a little longer than the track.
        geometry.thumbLead =
            std::clamp(lead, geometry.trackStart,
                       std::max(geometry.trackStart, geometry.trackEnd - geometry.thumb));
    }
    return geometry;
}

// A run [s0, s1] along the axis as a local rectangle.
void CtlScrollRect(const CtlScrollRecord* record, float s0, float s1, float rect[4]) {
    float along = 0, across = 0;
    CtlScrollSize(record, &along, &across);
    // The axis of a vertical bar starts at its largest y, so the run is mirrored: with a length of
    // 224, the run 72 to 112 becomes y 112 to 152.
    if (record->vertical) {
        rect[0] = 0;
        rect[1] = along - s1;
        rect[2] = across;
        rect[3] = along - s0;
    } else {
        rect[0] = s0;
        rect[1] = 0;
        rect[2] = s1;
        rect[3] = across;
    }
}

// The inverse of CtlScrollRect for one point: a local position becomes a distance from the axis
// start. On a vertical bar 224 long, y = 132 gives 92.
float CtlScrollAlong(const CtlScrollRecord* record, float x, float y) {
    if (!record->vertical)
        return x;
    float along = 0, across = 0;
    CtlScrollSize(record, &along, &across);
    return along - y;
}

// Tests the arrows first, then the track on either side of the thumb; what is left is the thumb.
// With a length of 224, arrows of 12 and a thumb from 72 to 112, 5 is BACK, 50 PAGE_BACK, 80 THUMB
// with a grab of 8, 150 PAGE_FORWARD and 215 FORWARD. Grab is written for the thumb alone and may
// be null.
uint32_t CtlScrollHitTest(const CtlScrollGeometry& geometry, float s, float* grab) {
    if (s < 0 || s > geometry.length)
        return CTL_SCROLL_ELEMENT_NONE;
    if (s < geometry.arrow)
        return CTL_SCROLL_ELEMENT_BACK;
    if (s >= geometry.length - geometry.arrow)
        return CTL_SCROLL_ELEMENT_FORWARD;
    if (s < geometry.thumbLead)
        return CTL_SCROLL_ELEMENT_PAGE_BACK;
    if (s >= geometry.thumbLead + geometry.thumb)
        return CTL_SCROLL_ELEMENT_PAGE_FORWARD;
    if (grab)
        *grab = s - geometry.thumbLead;
    return CTL_SCROLL_ELEMENT_THUMB;
}

// Undoes the placement done by CtlScrollMeasure. With a track starting at 12, a step of 2 and a
// grab of 20, a pointer at 92 gives an offset of (92 - 12 - 20) / 2 = 30. In a range of 0 to 99
// with a page of 20 that is position 30, or 80 - 30 = 50 when reversed. A pointer beyond the track
// is brought back by the final clamp.
int32_t CtlScrollPointerToPos(const CtlScrollRecord* record, const CtlScrollGeometry& geometry,
                              float s) {
    const CtlScrollState& state = record->state;
    int64_t offset = 0;
    // The step is 0 when the page covers the range; the offset then stays 0 and the division is
    // avoided.
    if (geometry.step > 0)
        offset = CtlScrollRoundPos((s - geometry.trackStart - record->grab) / geometry.step);
    int64_t pos = int64_t(state.min) + offset;
    if (state.reversed)
        pos = int64_t(state.max) - int64_t(state.page) + 1 - offset;
    return CtlScrollClamp(state, pos);
}

void CtlScrollRedraw(FrameId frameId) {
    FrameContentClearLayers(frameId, CTL_SCROLL_MASK_BAR | CTL_SCROLL_MASK_THUMB);
}

// Swaps forward and back for a reversed bar, where moving towards the axis end lowers the
// position. Any code not listed comes out as PAGE_FORWARD, so callers pass one of the four line
// and page codes.
uint32_t CtlScrollReverse(uint32_t notify) {
    switch (notify) {
        case CTL_SCROLL_NOTIFY_LINE_FORWARD:
            return CTL_SCROLL_NOTIFY_LINE_BACK;
        case CTL_SCROLL_NOTIFY_LINE_BACK:
            return CTL_SCROLL_NOTIFY_LINE_FORWARD;
        case CTL_SCROLL_NOTIFY_PAGE_FORWARD:
            return CTL_SCROLL_NOTIFY_PAGE_BACK;
        default:
            return CTL_SCROLL_NOTIFY_PAGE_FORWARD;
    }
}

// The action of a held element, while the pointer is still over it.
void CtlScrollAction(FrameId frameId, const CtlScrollRecord* record) {
    // Measured again on every repeat because the thumb may have moved since the press. When paging
    // brings the thumb under the pointer, the hit is THUMB instead of the pressed track part, and
    // the paging stops there.
    const CtlScrollGeometry geometry = CtlScrollGeometryOf(frameId, record);
    const uint32_t under = CtlScrollHitTest(geometry, record->press, nullptr);
    if (under != record->pressed)
        return;
    // Indexed by element code, so the entries must stay in the order forward arrow, back arrow,
    // page forward, page back.
    static constexpr uint32_t NOTIFY[5] = {
        0, CTL_SCROLL_NOTIFY_LINE_FORWARD, CTL_SCROLL_NOTIFY_LINE_BACK,
        CTL_SCROLL_NOTIFY_PAGE_FORWARD, CTL_SCROLL_NOTIFY_PAGE_BACK};
    if (under < CTL_SCROLL_ELEMENT_FORWARD || under > CTL_SCROLL_ELEMENT_PAGE_BACK)
        return;
    uint32_t notify = NOTIFY[under];
    if (record->state.reversed)
        notify = CtlScrollReverse(notify);
    FrameNotifyParent(frameId, notify, 0, 0);
}

void CtlScrollDropGlide(CtlScrollRecord* record) {
    delete record->glide;
    record->glide = nullptr;
}

void CtlScrollStartTick(FrameId frameId, CtlScrollRecord* record) {
    if (!record->ticking) {
        FrameRegisterMsg(frameId, FRAME_MSG_TICK);
        record->ticking = true;
    }
}

// Starts a glide from the current position or extends the running one. Amounts add up on the
// target: from position 10, two glides of 3 in quick succession aim at 16, wherever the first one
// has got to.
void CtlScrollGlideBy(FrameId frameId, CtlScrollRecord* record, int32_t amount) {
    const CtlScrollState& state = record->state;
    if (!record->glide) {
        record->glide =
            new CtlScrollGlideState{CTL_SCROLL_GLIDE_SMOOTHING, float(state.pos),
                                    float(CtlScrollClamp(state, int64_t(state.pos) + amount)), 0};
    } else {
        // The owner may have set a position other than the one the glide last reported. The glide
        // then goes on from the position that is really shown.
        if (CtlScrollRoundPos(record->glide->current) != state.pos)
            record->glide->current = float(state.pos);
        record->glide->target = float(
            CtlScrollClamp(state, CtlScrollRoundPos(record->glide->target) + int64_t(amount)));
    }
    CtlScrollStartTick(frameId, record);
}

// Notifications may destroy the bar: nothing of it is read after them.
void CtlScrollTick(FrameId frameId, CtlScrollRecord* record, float dt) {
    // The glide has ended or a mouse press has dropped it, so the tick is given up here, one tick
    // late. That lets CtlScrollTick finish with its notification, and a glide started in between
    // reuses the registration.
    if (!record->glide) {
        FrameUnregisterMsg(frameId, FRAME_MSG_TICK);
        record->ticking = false;
        return;
    }
    CtlScrollGlideStep(record->glide, dt);
    const int64_t now = CtlScrollRoundPos(record->glide->current);
    // Compared as rounded positions because the spring only approaches its target and may never
    // equal it. The glide is dropped before the notification, after which the record may no longer
    // exist.
    if (now == CtlScrollRoundPos(record->glide->target))
        CtlScrollDropGlide(record);
    // Sent on every tick of a glide, even when the rounded position is the same as before;
    // CTL_SCROLL_MSG_SET_POS ignores a position that is already set.
    FrameNotifyParent(frameId, CTL_SCROLL_NOTIFY_POSITION, uintptr_t(uint32_t(int32_t(now))), 0);
}

void CtlScrollDrawElement(FrameId frameId, CtlScrollRecord* record,
                          const FrameMsgDrawElement* element) {
    if (!FrameContentIsRebuilding(frameId, element->layer))
        return;
    // Created the first time the element is drawn in the bar's own look, then kept until the bar
    // is destroyed. A bar whose skin draws everything never creates one.
    HGrMaterial& material = record->materials[element->element];
    if (!material)
        material =
            GrMaterialCreateSolid(CTL_SCROLL_COLORS[element->element], FRAME_MATERIAL_FLAGS, 0);
    const float texPos[2] = {0, 0}, texDims[2] = {1, 1};
    FrameContentAddMaterialQuad(frameId, element->rect, material, texPos, texDims, element->layer,
                                static_cast<HGrModel*>(element->outModel));
}

// Empty or inverted rectangles are dropped here, for example the arrows of a bar with no length.
void CtlScrollDrawPart(FrameId frameId, uint32_t element, const float rect[4], uint32_t layer) {
    if (rect[2] <= rect[0] || rect[3] <= rect[1])
        return;
    FrameDrawElement(frameId, element, 0, rect, layer, nullptr);
}

// Rebuilds just the layers that are invalid, so a moved thumb does not cost the track and the
// arrows. Each part goes through a hook that a skin may handle, hence the validity check before
// the next use of the record.
void CtlScrollDraw(const FrameMsgHdr* hdr, CtlScrollRecord* record, const FrameMsgDraw* draw) {
    const FrameId frameId = hdr->frameId;
    // Stored before measuring, because CtlScrollSize prefers the drawn size and the geometry must
    // fit this draw.
    record->drawSize[0] = draw->clientWidth;
    record->drawSize[1] = draw->clientHeight;
    const bool arrowsOnly = (hdr->styles & CTL_SCROLL_STYLE_ARROWS_ONLY) != 0;
    const CtlScrollGeometry geometry = CtlScrollGeometryOf(frameId, record);
    if (!FrameIsValid(frameId))
        return;
    float rect[4];
    if (draw->invalidLayers & CTL_SCROLL_MASK_THUMB)
        record->thumbDrawn = false;
    if ((draw->invalidLayers & CTL_SCROLL_MASK_THUMB) && !arrowsOnly) {
        CtlScrollRect(record, geometry.thumbLead, geometry.thumbLead + geometry.thumb, rect);
        // The thumb's bookkeeping is finished before the hook is sent, as the record may be gone
        // afterwards. The snapped copy serves comparisons; the hook is given the unsnapped
        // rectangle.
        std::copy(rect, rect + 4, record->drawnThumb);
        FrameSnapRect(record->drawnThumb);
        std::copy(record->drawnThumb, record->drawnThumb + 4, record->builtThumb);
        record->thumbDrawn = true;
        record->thumbMovable = !FrameHasClassAbove(hdr);
        CtlScrollDrawPart(frameId, CTL_SCROLL_DRAW_THUMB, rect, CTL_SCROLL_LAYER_THUMB);
        if (!FrameIsValid(frameId))
            return;
    }
    if (draw->invalidLayers & CTL_SCROLL_MASK_BAR) {
        if (!arrowsOnly) {
            CtlScrollRect(record, geometry.trackStart, geometry.trackEnd, rect);
            CtlScrollDrawPart(frameId, CTL_SCROLL_DRAW_TRACK, rect, CTL_SCROLL_LAYER_BAR);
            if (!FrameIsValid(frameId))
                return;
        }
        CtlScrollRect(record, 0, geometry.arrow, rect);
        CtlScrollDrawPart(frameId, CTL_SCROLL_DRAW_BACK, rect, CTL_SCROLL_LAYER_BAR);
        if (!FrameIsValid(frameId))
            return;
        CtlScrollRect(record, geometry.length - geometry.arrow, geometry.length, rect);
        CtlScrollDrawPart(frameId, CTL_SCROLL_DRAW_FORWARD, rect, CTL_SCROLL_LAYER_BAR);
    }
}

// Asks for the whole available length, but at least room for both arrows. With no sizes from a
// skin and 200 available the bar is 200 long and 12 thick; with arrows only it is 24 long.
void CtlScrollCalcSize(const FrameMsgHdr* hdr, const CtlScrollRecord* record,
                       const FrameMsgCalcSize* calc) {
    const CtlScrollSizes sizes = CtlScrollAskSizes(hdr->frameId);
    const float thickness = sizes.thickness != 0 ? sizes.thickness : CTL_SCROLL_DEFAULT_THICKNESS;
    float along = sizes.arrowLength > 0 ? 2 * sizes.arrowLength : 2 * CTL_SCROLL_DEFAULT_ARROW;
    const float available = record->vertical ? calc->availableHeight : calc->availableWidth;
    if (!(hdr->styles & CTL_SCROLL_STYLE_ARROWS_ONLY))
        along = std::max(along, available);
    calc->outSize[record->vertical ? 1 : 0] = along;
    calc->outSize[record->vertical ? 0 : 1] = thickness;
}

void CtlScrollMouseDown(FrameId frameId, CtlScrollRecord* record, const FrameMsgMouse* mouse) {
    // Dropped first, or the next tick would report a glide position and pull the bar away from
    // what the user has just taken hold of.
    CtlScrollDropGlide(record);
    record->press = CtlScrollAlong(record, mouse->x, mouse->y);
    const CtlScrollGeometry geometry = CtlScrollGeometryOf(frameId, record);
    record->pressed = CtlScrollHitTest(geometry, record->press, &record->grab);
    CtlScrollRedraw(frameId);
    if (record->pressed >= CTL_SCROLL_ELEMENT_FORWARD &&
        record->pressed <= CTL_SCROLL_ELEMENT_PAGE_BACK) {
        // The timer is set before the first action because the action notifies the parent, which
        // may destroy the bar.
        FrameSetTimer(frameId, CTL_SCROLL_TIMER_REPEAT, CTL_SCROLL_REPEAT_DELAY);
        CtlScrollAction(frameId, record);
    }
}

void CtlScrollMouseMove(FrameId frameId, CtlScrollRecord* record, const FrameMsgMouse* mouse) {
    const float s = CtlScrollAlong(record, mouse->x, mouse->y);
    // With an arrow or the track held, only the pointer is remembered. The next repeat uses it to
    // see whether the pointer is still over the pressed element.
    if (record->pressed != CTL_SCROLL_ELEMENT_THUMB) {
        record->press = s;
        return;
    }
    const CtlScrollGeometry geometry = CtlScrollGeometryOf(frameId, record);
    // Both pointer places are converted with the same geometry, and the parent hears of the move
    // only if the position differs. With a step of 2, a track start of 12 and a grab of 20, going
    // from 92 to 92.5 stays at 30, while going to 95 gives 31.5, rounded to 32.
    const int32_t before = CtlScrollPointerToPos(record, geometry, record->press);
    const int32_t after = CtlScrollPointerToPos(record, geometry, s);
    record->press = s;
    // Cleared even when the position stays the same, since a dragged thumb follows the pointer
    // smoothly between positions.
    FrameContentClearLayers(frameId, CTL_SCROLL_MASK_THUMB);
    if (before != after)
        FrameNotifyParent(frameId, CTL_SCROLL_NOTIFY_POSITION, uintptr_t(uint32_t(after)), 0);
}

void CtlScrollChanged(FrameId frameId) {
    FrameContentClearLayers(frameId, CTL_SCROLL_MASK_THUMB);
}

// True when two snapped rectangles cover as many pixels along each axis.
bool CtlScrollSameSize(const float a[4], const float b[4]) {
    const float pixel = FrameGetPixelSize();
    return std::lround((a[2] - a[0]) / pixel) == std::lround((b[2] - b[0]) / pixel) &&
           std::lround((a[3] - a[1]) / pixel) == std::lround((b[3] - b[1]) / pixel);
}

// Moves the thumb's models from where they were built onto rect (snapped).
void CtlScrollMoveThumb(FrameId frameId, CtlScrollRecord* record, const float rect[4]) {
    uint32_t count = 0;
    const HGrModel* models = FrameContentGetModels(frameId, CTL_SCROLL_LAYER_THUMB, &count);
    GrTransformPush(GR_TRANSFORM_WORLD);
    // Starts from identity so that no world transform in force at the time gets into the models;
    // the pop restores it.
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, Coord3f{rect[0] - record->builtThumb[0],
                                                     rect[1] - record->builtThumb[1], 0});
    for (uint32_t i = 0; i < count; ++i)
        GrModelSetTransform(models[i], 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    std::copy(rect, rect + 4, record->drawnThumb);
}

// A new position rebuilds the thumb only when it cannot keep its models: a
// position on the same pixels changes nothing (a long list scrolled by a
// row often moves the thumb by less than one), and a thumb of the same size
// in the bar's own look is moved.
void CtlScrollPosChanged(FrameId frameId, CtlScrollRecord* record) {
    // The shortcut needs a thumb that is on screen and up to date. While it is dragged the pointer
    // places it, and when its layer is already invalid the coming draw will use the new position
    // anyway.
    if (record->thumbDrawn && record->pressed != CTL_SCROLL_ELEMENT_THUMB &&
        !(FrameContentGetInvalidLayers(frameId) & CTL_SCROLL_MASK_THUMB)) {
        const CtlScrollGeometry geometry = CtlScrollGeometryOf(frameId, record);
        if (!FrameIsValid(frameId))
            return;
        float rect[4];
        CtlScrollRect(record, geometry.thumbLead, geometry.thumbLead + geometry.thumb, rect);
        FrameSnapRect(rect);
        if (std::equal(rect, rect + 4, record->drawnThumb))
            return;
        if (record->thumbMovable && CtlScrollSameSize(rect, record->builtThumb)) {
            CtlScrollMoveThumb(frameId, record, rect);
            return;
        }
    }
    CtlScrollChanged(frameId);
}

}  // namespace

// The last position is the one whose page ends at the maximum: for 0 to 99 with a page of 20 it is
// 99 - 20 + 1 = 80. If the page covers the whole range, the minimum is the one position left. The
// argument is 64-bit so that callers can add amounts without overflow.
int32_t CtlScrollClamp(const CtlScrollState& state, int64_t pos) {
    const int64_t count = CtlScrollCount(state);
    if (int64_t(state.page) < count)
        return int32_t(
            std::clamp<int64_t>(pos, state.min, int64_t(state.max) - int64_t(state.page) + 1));
    return state.min;
}

// Lays the bar out along its axis. For a length of 224, arrows of 12, a range of 0 to 99 and a
// page of 20, the track is 200, the thumb 200 x 20 / 100 = 40 and the step (200 - 40) / (100 - 20)
// = 2. Position 30 puts the thumb at 12 + 30 x 2 = 72; reversed, the offset is 80 - 30 = 50 and
// the thumb stands at 112.
CtlScrollGeometry CtlScrollMeasure(const CtlScrollState& state, float length, float thickness,
                                   float askedArrow) {
    CtlScrollGeometry g = {};
    g.length = std::max(0.0f, length);
    // Without an asked length the arrows are square. On a short bar each gets at most half, which
    // leaves no track but never lets them overlap.
    float arrow = askedArrow != 0 ? askedArrow : thickness;
    arrow = std::min(arrow, g.length / 2);
    g.arrow = arrow > 0 ? arrow : 0;
    g.trackStart = g.arrow;
    g.trackEnd = g.length - g.arrow;
    const float track = g.trackEnd - g.trackStart;
    const int64_t count = CtlScrollCount(state);
    if (int64_t(state.page) < count) {
        g.thumb = float(double(track) * double(state.page) / double(count));
        if (g.thumb < CTL_SCROLL_MIN_THUMB)
            g.thumb = std::min(track / 2, CTL_SCROLL_MIN_THUMB);
        // Computed after the thumb's length is settled, so that the last position ends exactly at
        // the track's end even when the minimum length applied.
        g.step = float(double(track - g.thumb) / double(count - int64_t(state.page)));
        const int64_t maxPos = int64_t(state.max) - int64_t(state.page) + 1;
        const int64_t clamped = std::clamp<int64_t>(state.pos, state.min, maxPos);
        // The range minimum is subtracted: a bar whose range starts above 0
        // still has its thumb at the track's start at its first position.
        const int64_t offset = state.reversed ? maxPos - clamped : clamped - state.min;
        g.thumbLead = g.trackStart + float(double(g.step) * double(offset));
    } else {
        // Everything is visible: the thumb fills the track, and a step of 0 tells
        // CtlScrollPointerToPos that there is nowhere to go.
        g.thumb = track;
        g.step = 0;
        g.thumbLead = g.trackStart;
    }
    return g;
}

// Finds the smallest scroll that shows [first, end), end excluded; false means no scroll is
// wanted. For position 20 and a page of 10, the range 25 to 35 gives 25 and the range 5 to 8 gives
// 5. True does not promise a change, as the clamp may return the current position.
bool CtlScrollShowRangePos(const CtlScrollState& state, int32_t first, int32_t end, int32_t* pos) {
    const int64_t windowEnd = int64_t(state.pos) + int64_t(state.page);
    const bool before = first < state.pos;
    const bool after = int64_t(end) > windowEnd;
    // Equal when the range lies inside the window, and also when it sticks out on both sides,
    // where scrolling would gain nothing.
    if (before == after)
        return false;
    const bool fits = int64_t(end) - int64_t(first) <= int64_t(state.page);
    int64_t target = first;
    // A range longer than the page is brought in by its nearer edge: with position 20 and a page
    // of 10, the range 5 to 28 gives 28 - 10 = 18, and the range 25 to 50 gives 25.
    if ((!fits && before) || (fits && after))
        target = int64_t(end) - int64_t(state.page);
    *pos = CtlScrollClamp(state, target);
    return true;
}

// One step of a critically damped spring, where the fraction e stands in for the exponential
// decay; it stays stable for long ticks, which simply land near the target. With a smoothing of
// 0.08, omega is 25; a tick of 0.04 gives x = 1 and e = 0.375, so a glide at rest at 0 with target
// 10 moves to 2.5 with a velocity of 93.75. Smoothing must not be 0.
void CtlScrollGlideStep(CtlScrollGlideState* glide, float dt) {
    const float omega = 2.0f / glide->smoothing;
    const float x = omega * dt;
    const float e = 1.0f / (1.0f + x + x * x / 2.0f + x * x * x / 6.0f);
    const float change = glide->current - glide->target;
    const float temp = (glide->velocity + omega * change) * dt;
    glide->velocity = (glide->velocity - omega * temp) * e;
    glide->current = glide->target + (change + temp) * e;
}

uint32_t CtlScrollProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* record = reinterpret_cast<CtlScrollRecord*>(*hdr->param);
    const FrameId frameId = hdr->frameId;
    // There is no record before FRAME_MSG_CREATE or after FRAME_MSG_DESTROY, so messages arriving
    // then go to the default handling, and the cases below can use the record freely.
    if (!record && hdr->msgId != FRAME_MSG_CLASS_CREATE && hdr->msgId != FRAME_MSG_CREATE)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlDefProc;
            break;
        case FRAME_MSG_CREATE:
            record = new CtlScrollRecord;
            record->vertical = !(hdr->styles & CTL_SCROLL_STYLE_HORIZONTAL);
            record->state.reversed = (hdr->styles & CTL_SCROLL_STYLE_REVERSED) != 0;
            *hdr->param = reinterpret_cast<uintptr_t>(record);
            FrameSetTouchFlags(frameId, FRAME_TOUCH_ENABLE, 0);
            break;
        case FRAME_MSG_DESTROY:
            // Ticks and the repeat timer are stopped before the record is deleted, and the
            // parameter is then cleared so that a later message meets the null check above.
            if (record->ticking)
                FrameUnregisterMsg(frameId, FRAME_MSG_TICK);
            FrameKillTimer(frameId, CTL_SCROLL_TIMER_REPEAT);
            CtlScrollDropGlide(record);
            for (HGrMaterial material : record->materials)
                if (material)
                    HandleClose(HandleFrom(material));
            delete record;
            *hdr->param = 0;
            break;
        case FRAME_MSG_DRAW_ELEMENT: {
            const auto* element = reinterpret_cast<const FrameMsgDrawElement*>(p1);
            // Guards the material and colour arrays, which are indexed by this code.
            if (element->element < CTL_SCROLL_DRAW_FORWARD ||
                element->element > CTL_SCROLL_DRAW_THUMB)
                break;
            CtlScrollDrawElement(frameId, record, element);
            return 0;
        }
        case FRAME_MSG_DRAW:
            CtlScrollDraw(hdr, record, reinterpret_cast<const FrameMsgDraw*>(p1));
            if (!FrameIsValid(frameId))
                return 0;
            break;
        case FRAME_MSG_GAMEPAD_TARGET:
            if (p2) {
                // The centre of the forward arrow's area, at least as long
                // along the axis as the bar is thick.
                auto* target = reinterpret_cast<FrameMsgGamepadTarget*>(p2);
                const float along = record->layoutSize[record->vertical ? 1 : 0];
                const float across = record->layoutSize[record->vertical ? 0 : 1];
                const float arrow = std::min(along, std::max(across, CTL_SCROLL_DEFAULT_ARROW));
                // Forward is at the low y end of a vertical bar and at the high x end of a
                // horizontal one: a bar 16 thick and 200 long gives (8, 8) or (192, 8).
                if (record->vertical) {
                    target->x = across / 2;
                    target->y = arrow / 2;
                } else {
                    target->x = along - arrow / 2;
                    target->y = across / 2;
                }
            }
            break;
        case FRAME_MSG_KEY_DOWN: {
            uint32_t notify = 0;
            switch (reinterpret_cast<const FrameMsgKey*>(p1)->key) {
                case OS_KEY_DOWN:
                case OS_KEY_RIGHT:
                    notify = CTL_SCROLL_NOTIFY_LINE_FORWARD;
                    break;
                case OS_KEY_UP:
                case OS_KEY_LEFT:
                    notify = CTL_SCROLL_NOTIFY_LINE_BACK;
                    break;
                case OS_KEY_PAGE_DOWN:
                    notify = CTL_SCROLL_NOTIFY_PAGE_FORWARD;
                    break;
                case OS_KEY_PAGE_UP:
                    notify = CTL_SCROLL_NOTIFY_PAGE_BACK;
                    break;
                default:
                    break;
            }
            if (!notify)
                break;
            // Keys name a direction on screen, so on a reversed bar the down key asks for a line
            // back, just as the forward arrow does.
            if (record->state.reversed)
                notify = CtlScrollReverse(notify);
            FrameNotifyParent(frameId, notify, 0, 0);
            return 0;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            // Acts when button 0 goes down with no other button held.
            if (mouse->button == 0 && mouse->buttons == 0x1) {
                CtlScrollMouseDown(frameId, record, mouse);
                if (!FrameIsValid(frameId))
                    return 0;
            }
            break;
        }
        case FRAME_MSG_MOUSE_MOVE: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            if (mouse->buttons & 0x1) {
                CtlScrollMouseMove(frameId, record, mouse);
                if (!FrameIsValid(frameId))
                    return 0;
            }
            break;
        }
        case FRAME_MSG_MOUSE_UP:
            if (reinterpret_cast<const FrameMsgMouse*>(p1)->button == 0) {
                // With the drag over, the thumb is placed by state.pos again. The redraw moves it
                // from where the pointer left it to the place of the position the owner accepted.
                record->pressed = CTL_SCROLL_ELEMENT_NONE;
                CtlScrollRedraw(frameId);
                FrameKillTimer(frameId, CTL_SCROLL_TIMER_REPEAT);
            }
            break;
        case FRAME_MSG_LAYOUT: {
            const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1);
            if (layout->clientWidth != record->layoutSize[0] ||
                layout->clientHeight != record->layoutSize[1])
                CtlScrollRedraw(frameId);
            record->layoutSize[0] = layout->clientWidth;
            record->layoutSize[1] = layout->clientHeight;
            break;
        }
        case FRAME_MSG_CALC_SIZE:
            CtlScrollCalcSize(hdr, record, reinterpret_cast<const FrameMsgCalcSize*>(p1));
            return 0;
        case FRAME_MSG_TIMER:
            if (reinterpret_cast<const FrameMsgTimer*>(p1)->code == CTL_SCROLL_TIMER_REPEAT &&
                record->pressed >= CTL_SCROLL_ELEMENT_FORWARD &&
                record->pressed <= CTL_SCROLL_ELEMENT_PAGE_BACK) {
                // Set again before the action, which may destroy the bar. It goes on while the
                // pointer is off the element, so coming back resumes the repeat.
                FrameSetTimer(frameId, CTL_SCROLL_TIMER_REPEAT, CTL_SCROLL_REPEAT_PERIOD);
                CtlScrollAction(frameId, record);
                if (!FrameIsValid(frameId))
                    return 0;
            }
            break;
        case FRAME_MSG_TICK:
            CtlScrollTick(frameId, record, reinterpret_cast<const FrameMsgTick*>(p1)->elapsed);
            return 0;
        case CTL_SCROLL_MSG_QUERY_SIZES:
            return 0;  // a skin's to answer
        case CTL_SCROLL_MSG_GET_ELEMENT:
            ASSERT_TEXT(p2, "element");
            *reinterpret_cast<uint32_t*>(p2) = record->pressed;
            return 0;
        case CTL_SCROLL_MSG_GET_PAGE:
            ASSERT_TEXT(p2, "size");
            *reinterpret_cast<uint32_t*>(p2) = record->state.page;
            return 0;
        case CTL_SCROLL_MSG_GET_POS:
            ASSERT_TEXT(p2, "pos");
            *reinterpret_cast<int32_t*>(p2) = record->state.pos;
            return 0;
        case CTL_SCROLL_MSG_GET_RANGE:
            ASSERT_TEXT(p2, "range");
            *reinterpret_cast<CtlScrollRange*>(p2) = {record->state.min, record->state.max};
            return 0;
        case CTL_SCROLL_MSG_GLIDE:
            CtlScrollGlideBy(frameId, record, int32_t(uint32_t(p1)));
            return 0;
        case CTL_SCROLL_MSG_SHOW_RANGE: {
            const auto* range = reinterpret_cast<const CtlScrollRange*>(p1);
            ASSERT_TEXT(range && range->max >= range->min, "range.max >= range.min");
            int32_t pos = 0;
            // The position is only proposed to the parent, like one from a drag; the bar moves
            // when the owner sets it. Here range->max is the excluded end.
            if (CtlScrollShowRangePos(record->state, range->min, range->max, &pos))
                FrameNotifyParent(frameId, CTL_SCROLL_NOTIFY_POSITION, uintptr_t(uint32_t(pos)), 0);
            return 0;
        }
        case CTL_SCROLL_MSG_SET_PAGE:
            // A page of at least 1 keeps the last position within the range. The position is
            // clamped again because a larger page lowers the last position; the parent is not told
            // of that change.
            record->state.page = std::max<uint32_t>(1, uint32_t(p1));
            record->state.pos = CtlScrollClamp(record->state, record->state.pos);
            CtlScrollChanged(frameId);
            return 0;
        case CTL_SCROLL_MSG_SET_POS: {
            const int32_t pos = CtlScrollClamp(record->state, int32_t(uint32_t(p1)));
            // An owner that answers every position notification with a set message costs nothing
            // when the position is unchanged.
            if (pos == record->state.pos)
                return 0;
            // Stored first, as CtlScrollPosChanged measures the new thumb from the state.
            record->state.pos = pos;
            CtlScrollPosChanged(frameId, record);
            return 0;
        }
        case CTL_SCROLL_MSG_SET_RANGE: {
            const auto* range = reinterpret_cast<const CtlScrollRange*>(p1);
            ASSERT_TEXT(range && range->max >= range->min, "range.max >= range.min");
            record->state.min = range->min;
            record->state.max = range->max;
            record->state.pos = CtlScrollClamp(record->state, record->state.pos);
            // The thumb's length depends on the range, so it is rebuilt and not moved.
            CtlScrollChanged(frameId);
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

void CtlScrollSetRange(FrameId frameId, int32_t min, int32_t max) {
    const CtlScrollRange range = {min, max};
    FrameSendMsg(frameId, CTL_SCROLL_MSG_SET_RANGE, reinterpret_cast<uintptr_t>(&range), 0);
}

void CtlScrollGetRange(CtlScrollRange* range, FrameId frameId) {
    ASSERT_TEXT(range, "range");
    *range = {0, 0};
    FrameSendMsg(frameId, CTL_SCROLL_MSG_GET_RANGE, 0, reinterpret_cast<uintptr_t>(range));
}

void CtlScrollSetPage(FrameId frameId, uint32_t page) {
    FrameSendMsg(frameId, CTL_SCROLL_MSG_SET_PAGE, page, 0);
}

uint32_t CtlScrollGetPage(FrameId frameId) {
    uint32_t page = 0;
    FrameSendMsg(frameId, CTL_SCROLL_MSG_GET_PAGE, 0, reinterpret_cast<uintptr_t>(&page));
    return page;
}

void CtlScrollSetPos(FrameId frameId, int32_t pos) {
    // Goes through uint32_t so that a negative position is not sign-extended in a 64-bit
    // parameter; the handler turns 0xfffffffb back into -5.
    FrameSendMsg(frameId, CTL_SCROLL_MSG_SET_POS, uint32_t(pos), 0);
}

int32_t CtlScrollGetPos(FrameId frameId) {
    int32_t pos = 0;
    FrameSendMsg(frameId, CTL_SCROLL_MSG_GET_POS, 0, reinterpret_cast<uintptr_t>(&pos));
    return pos;
}

uint32_t CtlScrollGetElement(FrameId frameId) {
    uint32_t element = 0;
    FrameSendMsg(frameId, CTL_SCROLL_MSG_GET_ELEMENT, 0, reinterpret_cast<uintptr_t>(&element));
    return element;
}

// Scrolls smoothly by an amount relative to the running glide's target, or to the position if none
// runs. The owner has to set each position it is notified of, or the bar does not move.
void CtlScrollGlide(FrameId frameId, int32_t amount) {
    FrameSendMsg(frameId, CTL_SCROLL_MSG_GLIDE, uint32_t(amount), 0);
}

void CtlScrollShowRange(FrameId frameId, int32_t first, int32_t end) {
    const CtlScrollRange range = {first, end};
    FrameSendMsg(frameId, CTL_SCROLL_MSG_SHOW_RANGE, reinterpret_cast<uintptr_t>(&range), 0);
}

// The same test by which CtlScrollMeasure gives the thumb room to move: a range of 0 to 99 needs a
// bar for a page of 99 but not for one of 100.
bool CtlScrollIsNeeded(FrameId frameId) {
    CtlScrollRange range = {0, 0};
    CtlScrollGetRange(&range, frameId);
    return int64_t(CtlScrollGetPage(frameId)) < int64_t(range.max) - int64_t(range.min) + 1;
}
