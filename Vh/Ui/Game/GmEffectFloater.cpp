// The effect floater (see GmEffectFloater.h).
#include "Vh/Ui/Game/GmEffectFloater.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrTransform.h"

#include <cmath>

namespace {

// Plays a keyframed opacity, position and scale on one model inside a frame. Create copies the
// caller's tracks into a FloaterRecord with absolute key times; a tick advances the clock,
// evaluates the tracks into the cur values and clears the frame's content, and the draw message
// builds the model's matrix and colour from those cached values. The record hangs on the frame's
// param from create to destroy, so replay and inspection reach it by message. When the clock
// reaches the end of the longest track, ticking stops and the parent is notified.
constexpr unsigned FLOATER_SCALAR_GROWTH = 21;
constexpr unsigned FLOATER_POINT_GROWTH = 16;
// The floater takes no control messages; this one hands tests the record.
constexpr uint32_t FLOATER_MSG_INSPECT = FRAME_MSG_EX + 100;
constexpr uint32_t FLOATER_MSG_REPLAY = FRAME_MSG_EX + 101;

// A key at its absolute time; scalar tracks use v[0] only.
struct FloaterKey {
    float time;
    uint32_t curve;
    float v[2];
};

struct FloaterTrack {
    TArray<FloaterKey> keys;
    float End() const {
        return keys.Count() ? keys[keys.Count() - 1].time : 0.0f;
    }
};

struct FloaterRecord {
    FrameId frameId = 0;
    float elapsed = 0;
    float total = 0;
    bool ended = false;
    HGrModel model = nullptr;
    float rect[4] = {};
    float size[2] = {};
    FloaterTrack opacity{TArray<FloaterKey>(FLOATER_SCALAR_GROWTH)};
    FloaterTrack position{TArray<FloaterKey>(FLOATER_POINT_GROWTH)};
    FloaterTrack scale{TArray<FloaterKey>(FLOATER_SCALAR_GROWTH)};
    // The cur values are written by FloaterUpdate alone and read by the draw and the inspection,
    // so a change of elapsed shows only after another FloaterUpdate.
    float curOpacity = 0;
    float curOffset[2] = {};
    float curScale = 0;
};

// The value of a track at t: the first key whose time exceeds t is found by
// bisection; the segment ending there is eased by that key's curve.
void FloaterEvaluate(const FloaterKey* keys, unsigned count, float t, unsigned dims, float* out) {
    // Ends with lo at the first key later than t. With keys at 0 and 0.25 and t = 0.1, mid 1 gives
    // hi = 1, then mid 0 gives lo = 1: the segment from key 0 to key 1.
    unsigned lo = 0, hi = count;
    while (lo < hi) {
        const unsigned mid = (lo + hi) / 2;
        if (keys[mid].time > t)
            hi = mid;
        else
            lo = mid + 1;
    }
    // lo is 0 before the first key and count at or past the last; either way the end key's value
    // holds. An empty track would still read keys[0] here, so count must be at least 1.
    if (lo == 0 || lo == count) {
        const FloaterKey& k = keys[lo == 0 ? 0 : count - 1];
        for (unsigned d = 0; d < dims; ++d)
            out[d] = k.v[d];
        return;
    }
    const FloaterKey& prev = keys[lo - 1];
    const FloaterKey& next = keys[lo];
    // next.time > t >= prev.time, so the segment has a length.
    const float u = (t - prev.time) / (next.time - prev.time);
    for (unsigned d = 0; d < dims; ++d)
        out[d] = GmEffectFloaterEase(next.curve, prev.v[d], next.v[d], u);
}

template <typename Key, typename Copy>
void FloaterCopyTrack(const Key* keys, uint32_t count, FloaterTrack* track, Copy copy) {
    ASSERT_TEXT(keys && count, "track && keys");
    float time = 0;
    for (uint32_t i = 0; i < count; ++i) {
        if (i)
            time += keys[i].duration;
        // Durations become running sums: 0, 0.2 and 0.3 put the keys at 0, 0.2 and 0.5. Bisection
        // relies on these times never falling, so durations must not be negative.
        FloaterKey key{time, i ? keys[i].curve : EFFECT_FLOATER_CURVE_STEP, {0, 0}};
        copy(keys[i], key.v);
        track->keys.Add(key);
    }
}

void FloaterUpdate(FloaterRecord* record) {
    const float t = record->elapsed;
    FloaterEvaluate(record->opacity.keys.Ptr(), record->opacity.keys.Count(), t, 1,
                    &record->curOpacity);
    FloaterEvaluate(record->position.keys.Ptr(), record->position.keys.Count(), t, 2,
                    record->curOffset);
    FloaterEvaluate(record->scale.keys.Ptr(), record->scale.keys.Count(), t, 1, &record->curScale);
}

FloaterRecord* FloaterCreate(const FrameMsgHdr* hdr, uintptr_t createParam) {
    const auto* create = reinterpret_cast<const EffectFloaterCreate*>(createParam);
    ASSERT_TEXT(create, "msg.createParam");
    ASSERT_TEXT(create->model, "m_image.model");
    auto* record = new FloaterRecord;
    record->frameId = hdr->frameId;
    // This reference is closed in FRAME_MSG_DESTROY. The creator may therefore close its own as
    // soon as the create returns, as GmEffectCreateFloater does.
    record->model = HandleAs<HGrModel>(HandleDuplicate(HandleFrom(create->model)));
    for (unsigned i = 0; i < 4; ++i)
        record->rect[i] = create->rect[i];
    record->size[0] = create->size[0];
    record->size[1] = create->size[1];
    auto scalar = [](const EffectFloaterKey& k, float* v) { v[0] = k.value; };
    FloaterCopyTrack(create->opacityKeys, create->opacityCount, &record->opacity, scalar);
    FloaterCopyTrack(create->positionKeys, create->positionCount, &record->position,
                     [](const EffectFloaterKey2& k, float* v) {
                         v[0] = k.x;
                         v[1] = k.y;
                     });
    FloaterCopyTrack(create->scaleKeys, create->scaleCount, &record->scale, scalar);
    // The longest track sets the length: ends at 0.25, 0 and 0.35 give a total of 0.35, and the
    // shorter tracks hold their last values until then.
    float total = record->opacity.End();
    total = std::fmax(total, record->position.End());
    total = std::fmax(total, record->scale.End());
    record->total = std::fmax(total, 0.0f);
    // Fills the cur values for time 0, so a draw that comes before the first tick already has
    // them.
    FloaterUpdate(record);
    return record;
}

void FloaterTick(FloaterRecord* record, float seconds) {
    if (record->ended)
        return;
    record->elapsed += seconds;
    // Clamping the clock to total makes a late tick land exactly on the last keys instead of
    // leaving elapsed past the end.
    if (record->elapsed >= record->total) {
        record->elapsed = record->total;
        record->ended = true;
    }
    FloaterUpdate(record);
    FrameContentClear(record->frameId);
    if (record->ended) {
        // The parent may destroy the floater while it handles the notification, so this comes last
        // and the record is not touched afterwards.
        FrameUnregisterMsg(record->frameId, FRAME_MSG_TICK);
        FrameNotifyParent(record->frameId, EFFECT_FLOATER_NOTIFY_DONE, 0, 0);
    }
}

void FloaterReplay(FloaterRecord* record) {
    // Only an ended floater has given up its ticks; one still playing is registered and just has
    // its clock set back.
    if (record->ended)
        FrameRegisterMsg(record->frameId, FRAME_MSG_TICK);
    record->elapsed = 0;
    record->ended = false;
    FloaterUpdate(record);
    FrameContentClear(record->frameId);
}

void FloaterDraw(const FloaterRecord& record, uint32_t styles) {
    ASSERT_TEXT(record.model, "m_image.model");
    float drawn[2] = {record.curScale * record.size[0], record.curScale * record.size[1]};
    float offset[2] = {record.curOffset[0], record.curOffset[1]};
    // Here the size and offset are fractions: size 1 at scale 2 in an extent of 56 draws 112 wide.
    if (styles & EFFECT_FLOATER_STYLE_RELATIVE) {
        float extent[2] = {0, 0};
        FrameGetPlacement(record.frameId, nullptr, nullptr, extent, nullptr);
        for (unsigned i = 0; i < 2; ++i) {
            drawn[i] *= extent[i];
            offset[i] *= extent[i];
        }
    }
    const float* r = record.rect;
    ASSERT_TEXT(r[2] >= r[0] && r[3] >= r[1], "MathRectIsValid(rect)");
    const float rw = r[2] - r[0], rh = r[3] - r[1];
    // A rect without area has no scale to fill the drawn size with.
    if (!(rw > 0) || !(rh > 0))
        return;
    // Scales the rect to the drawn size and moves its centre onto the offset. For the rect 0..1
    // drawn 112 wide at offset 0, kx is 112 and the translation -56, so the model spans -56 to 56.
    const float kx = drawn[0] / rw, ky = drawn[1] / rh;
    const float cx = r[0] + rw / 2, cy = r[1] + rh / 2;
    GrMatrix m{};
    m.m[0][0] = kx;
    m.m[0][3] = offset[0] - kx * cx;
    m.m[1][1] = ky;
    m.m[1][3] = offset[1] - ky * cy;
    m.m[2][2] = 1;
    m.flags = GR_MATRIX_SCALE | (kx != ky ? GR_MATRIX_NON_UNIFORM_SCALE : 0u);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadMatrix(GR_TRANSFORM_WORLD, m);
    GrModelSetTransform(record.model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    // Without the clamp, a key value above 1 would give more than 255 and lose its high bits in
    // the shift. An opacity of 0.5 becomes alpha 128.
    const float a = std::fmin(std::fmax(record.curOpacity, 0.0f), 1.0f);
    const auto alpha = uint32_t(std::lround(a * 255));
    GrModelSetColor(record.model, alpha << 24 | 0xffffffu);
    FrameContentAddModels(record.frameId, 1, &record.model, EFFECT_FLOATER_CONTENT_LAYER);
}

}  // namespace

// From 2 to 1 at u = 0.5, linear gives 1.5, ease in 1.875 and ease out about 1.21. The default
// keeps a for the whole segment; the jump to b comes when FloaterEvaluate moves on to the next
// segment.
float GmEffectFloaterEase(uint32_t curve, float a, float b, float u) {
    switch (curve) {
        case EFFECT_FLOATER_CURVE_LINEAR:
            return a + (b - a) * u;
        case EFFECT_FLOATER_CURVE_EASE_IN:
            return a + (b - a) * (u * u * u);
        case EFFECT_FLOATER_CURVE_EASE_OUT:
            return a + (b - a) * std::cbrt(u);
        default:
            return a;
    }
}

float GmEffectFloaterTrackValue(const EffectFloaterKey* keys, uint32_t count, float t) {
    FloaterTrack track;
    FloaterCopyTrack(keys, count, &track,
                     [](const EffectFloaterKey& k, float* v) { v[0] = k.value; });
    float value = 0;
    FloaterEvaluate(track.keys.Ptr(), track.keys.Count(), t, 1, &value);
    return value;
}

void GmEffectFloaterReplay(FrameId floater) {
    FrameSendMsg(floater, FLOATER_MSG_REPLAY, 0, 0);
}

bool GmEffectFloaterGetState(FrameId floater, EffectFloaterState* state) {
    // Stays null when the frame has no record to hand out, and the state is then left unwritten.
    const FloaterRecord* record = nullptr;
    FrameSendMsg(floater, FLOATER_MSG_INSPECT, 0, reinterpret_cast<uintptr_t>(&record));
    if (!record)
        return false;
    *state = {record->elapsed,    record->total,
              record->curOpacity, {record->curOffset[0], record->curOffset[1]},
              record->curScale,   record->ended};
    return true;
}

uint32_t GmEffectFloaterProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* record = reinterpret_cast<FloaterRecord*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            ASSERT_TEXT(!record, "!obj");
            *hdr->param = reinterpret_cast<uintptr_t>(
                FloaterCreate(hdr, p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0));
            FrameSetMouseFlags(hdr->frameId, 0, ~0u);
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_TICK);
            return 0;
        case FRAME_MSG_DESTROY:
            ASSERT_TEXT(record, "obj");
            HandleClose(HandleFrom(record->model));
            delete record;
            *hdr->param = 0;
            return 0;
        case FRAME_MSG_TICK:
            if (record && p1)
                FloaterTick(record, reinterpret_cast<const FrameMsgTick*>(p1)->elapsed);
            return 0;
        case FRAME_MSG_DRAW:
            if (record && p1 &&
                (reinterpret_cast<const FrameMsgDraw*>(p1)->invalidLayers &
                 1u << EFFECT_FLOATER_CONTENT_LAYER))
                FloaterDraw(*record, hdr->styles);
            return 0;
        case FLOATER_MSG_INSPECT:
            *reinterpret_cast<const FloaterRecord**>(p2) = record;
            return 0;
        case FLOATER_MSG_REPLAY:
            if (record)
                FloaterReplay(record);
            return 0;
        default:
            return 0;
    }
}
