// The animated selection ring and the shy text (see UiCtl.h).
#include "Vh/Ui/Controls/UiCtl.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"

#include <cmath>

namespace {

// Runs two frame procedures that each keep a heap record behind the frame's param slot, made on
// create and freed on destroy. The first builds a two-strip textured model once, then on each tick
// of its own timer advances an offset that slides the texture round the ring, while draw scales
// the unit model to the client size. The second sits on the text control and fades it when the
// pointer enters or leaves one chosen sibling. Messages that a case does not finish itself go on
// to FrameDefProc.
constexpr uint32_t ANIMSEL_LAYER = 9;
constexpr uint32_t ANIMSEL_TIMER = 0;
constexpr uint32_t ANIMSEL_TEXTURE_LOAD_FLAGS = 0x20;
constexpr uint32_t ANIMSEL_TEX_OP = 4;
constexpr uint32_t ANIMSEL_TEX_FLAGS = 0x31a;
constexpr uint32_t ANIMSEL_TEX_FLAGS_SECOND = 0x800;
constexpr uint32_t ANIMSEL_MATERIAL_FLAGS = 0x1e0;
constexpr uint32_t ANIMSEL_SORT_ORDER = 15;
constexpr uint32_t ANIMSEL_STRIP_VERTICES = 10;
constexpr uint32_t ANIMSEL_STRIP_INDICES = 24;  // eight triangles

// Handed to GrGeosetCreate as raw memory, so the five floats must stay in the order of the
// position and texcoord flags given there.
struct AnimSelVertex {
    float x, y, z, u, v;
};

// Owned by the frame. The offset is a fraction of one trip round the ring, speed is the fraction
// added per unit of timer time, and model is a handle that destroy must close.
struct AnimSelRecord {
    FrameId frameId = 0;
    float offset = 0;
    float speed = 0;
    HGrModel model = nullptr;
};

// One strip once round the unit rect: the outer vertex on the rect, the
// inner one inset by ring at each corner, u a quarter further per corner,
// v from outerV to innerV.
HGrGeoset AnimSelStrip(float ring, float outerV, float innerV) {
    // The first corner is repeated as the fifth because its u must be 1 at the end of the strip
    // and 0 at the start; a shared vertex could not hold both.
    static constexpr float CORNERS[5][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
    AnimSelVertex vertices[ANIMSEL_STRIP_VERTICES];
    for (uint32_t i = 0; i < 5; ++i) {
        const float x = CORNERS[i][0], y = CORNERS[i][1];
        const float u = 0.25f * float(i);
        vertices[2 * i] = {x, y, 0, u, outerV};
        // Any nonzero coordinate counts as the far side. With ring 0.1 the corner (1, 0) gets the
        // inner vertex (0.9, 0.1).
        vertices[2 * i + 1] = {x ? 1 - ring : ring, y ? 1 - ring : ring, 0, u, innerV};
    }
    uint16_t indices[ANIMSEL_STRIP_INDICES];
    for (uint16_t t = 0; t < 8; ++t) {
        // The strip's triangles, each turned the same way.
        const bool even = (t & 1) == 0;
        // A strip flips its winding at every other triangle, so the odd ones swap their last two
        // indices: t = 0 gives 0, 1, 2 and t = 1 gives 1, 3, 2. The last, t = 7, reaches vertex 9,
        // the end of the array.
        indices[3 * t] = t;
        indices[3 * t + 1] = even ? uint16_t(t + 1) : uint16_t(t + 2);
        indices[3 * t + 2] = even ? uint16_t(t + 2) : uint16_t(t + 1);
    }
    return GrGeosetCreate(ANIMSEL_STRIP_VERTICES, GR_FVF_POSITION | GR_FVF_TEXCOORD0, vertices,
                          ANIMSEL_STRIP_INDICES, indices, 0);
}

// Returns a model handle that the caller must close. The texture, material and strip handles
// opened on the way are closed here, each only after the call that takes it.
HGrModel AnimSelCreateModel(float ring) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(UI_CTL_ANIM_SELECTION_ART, path);
    HGrTexture texture = GrTextureLoad(path, ANIMSEL_TEXTURE_LOAD_FLAGS);
    const uint32_t texOp = ANIMSEL_TEX_OP;
    const uint32_t flags[2] = {ANIMSEL_TEX_FLAGS, ANIMSEL_TEX_FLAGS | ANIMSEL_TEX_FLAGS_SECOND};
    const int32_t extra = 0;
    HGrMaterial materials[2] = {GrMaterialCreate(1, &texture, &texOp, &flags[0], nullptr, nullptr,
                                                 ANIMSEL_MATERIAL_FLAGS, ANIMSEL_SORT_ORDER),
                                GrMaterialCreate(1, &texture, &texOp, &flags[1], &extra, nullptr,
                                                 ANIMSEL_MATERIAL_FLAGS, ANIMSEL_SORT_ORDER)};
    if (texture)
        HandleClose(HandleFrom(texture));
    // Both strips cover the same band of the rect. They differ in v, so the first shows the half
    // of the texture from 0.5 to 1 and the second the half from 0 to 0.5, each with its own
    // material.
    HGrGeoset strips[2] = {AnimSelStrip(ring, 0.5f, 1.0f), AnimSelStrip(ring, 0.0f, 0.5f)};
    const HHandle geometry[2] = {HandleFrom(strips[0]), HandleFrom(strips[1])};
    HGrModel model = GrModelCreate(2, geometry, materials, nullptr, nullptr);
    for (uint32_t i = 0; i < 2; ++i) {
        HandleClose(geometry[i]);
        if (materials[i])
            HandleClose(HandleFrom(materials[i]));
    }
    ASSERT_TEXT(model, "model");
    GrModelSetDebugId(model, FRAME_MODEL_DEBUG_ID);
    GrModelSetSortGroup(model, FRAME_MODEL_SORT_GROUP);
    return model;
}

// Must be called again after each change of offset, since the model does not read the record. The
// shift is negative so that the image moves towards growing u: at offset 0.25 the corner with u
// 0.25 samples u 0, one side further on. Push and pop leave the texture transform stack as it was.
void AnimSelSetTexture(const AnimSelRecord& record) {
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformTranslate(GR_TRANSFORM_TEXTURE, Coord3f{-record.offset, 0, 0});
    GrTransformCommit(GR_TRANSFORM_TEXTURE);
    GrModelSetTextureTransform(record.model, 0);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

// Valid only between create and destroy, as the slot is zero outside that span.
AnimSelRecord* AnimSelGet(const FrameMsgHdr* hdr) {
    auto* record = reinterpret_cast<AnimSelRecord*>(*hdr->param);
    ASSERT_TEXT(record, "obj");
    return record;
}

// The shy text's record: the sibling it watches (-1: none).
struct TextShyRecord {
    FrameId frameId = 0;
    int32_t watched = -1;
};

// Whether the pointer's frame is the watched sibling or lies inside it.
bool TextShyInside(FrameId self, int32_t watched, FrameId focus) {
    const FrameId parent = FrameGetParent(self);
    ASSERT_TEXT(parent, "parentFrameId");
    // No sibling chosen, or no frame under the pointer, counts as outside.
    if (watched < 0 || !focus)
        return false;
    const FrameId sibling = FrameGetChild(parent, uint32_t(watched));
    return sibling && (sibling == focus || FrameIsAncestor(sibling, focus));
}

// Entering fades from full opacity to the shy one, leaving fades back. The start values are fixed
// and not read from the frame, so callers call this only when the inside state changes; a repeated
// call would restart the fade from its first value.
void TextShyFade(FrameId frameId, bool entering) {
    if (entering)
        FrameFadeOpacity(frameId, 1.0f, UI_CTL_TEXT_SHY_OPACITY, UI_CTL_TEXT_SHY_IN, 0);
    else
        FrameFadeOpacity(frameId, UI_CTL_TEXT_SHY_OPACITY, 1.0f, UI_CTL_TEXT_SHY_OUT, 0);
}

}  // namespace

float UiCtlAnimSelectionGetOffset(FrameId frameId) {
    // Stays -1 if no procedure answers the message.
    float offset = -1;
    FrameSendMsg(frameId, UI_CTL_ANIM_SELECTION_MSG_GET_OFFSET, 0,
                 reinterpret_cast<uintptr_t>(&offset));
    return offset;
}

uint32_t UiCtlAnimSelectionProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!*hdr->param, "!obj");
            auto* record = new AnimSelRecord;
            *hdr->param = reinterpret_cast<uintptr_t>(record);
            record->frameId = hdr->frameId;
            // The slow style picks both a speed and a ring width; the width is built into the
            // vertices, so it cannot change after create.
            const bool slow = (hdr->styles & UI_CTL_ANIM_SELECTION_SLOW) != 0;
            record->speed = slow ? UI_CTL_ANIM_SELECTION_SPEED_SLOW : UI_CTL_ANIM_SELECTION_SPEED;
            record->model = AnimSelCreateModel(slow ? UI_CTL_ANIM_SELECTION_RING_SLOW
                                                    : UI_CTL_ANIM_SELECTION_RING);
            AnimSelSetTexture(*record);
            // Starts the chain of ticks; each tick sets the next one itself.
            FrameSetTimer(hdr->frameId, ANIMSEL_TIMER, UI_CTL_ANIM_SELECTION_TICK);
            break;
        }
        case FRAME_MSG_DESTROY: {
            AnimSelRecord* record = AnimSelGet(hdr);
            // The model handle lives only in the record, so it has to be closed before the record
            // is deleted.
            HandleClose(HandleFrom(record->model));
            delete record;
            *hdr->param = 0;
            break;
        }
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            if (!(draw->invalidLayers & (1u << ANIMSEL_LAYER)))
                break;
            const AnimSelRecord* record = AnimSelGet(hdr);
            GrTransformPush(GR_TRANSFORM_WORLD);
            GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
            // Stretches the unit rect to the client area. The ring's inset scales along with it:
            // ring 0.1 in a 200 by 50 frame is 20 wide at the sides and 5 high at the top and
            // bottom.
            GrTransformScale(GR_TRANSFORM_WORLD, Coord3f{draw->clientWidth, draw->clientHeight, 1});
            GrModelSetTransform(record->model, 0);
            GrTransformPop(GR_TRANSFORM_WORLD, 1);
            FrameContentAddModels(hdr->frameId, 1, &record->model, ANIMSEL_LAYER);
            break;
        }
        case FRAME_MSG_TIMER: {
            const auto* timer = reinterpret_cast<const FrameMsgTimer*>(p1);
            // Timers with another code are passed on to FrameDefProc.
            if (timer->code != ANIMSEL_TIMER)
                break;
            FrameSetTimer(hdr->frameId, ANIMSEL_TIMER, UI_CTL_ANIM_SELECTION_TICK);
            AnimSelRecord* record = AnimSelGet(hdr);
            // By the time that passed, not the count of timers, so that the
            // ring runs at one speed at any frame rate.
            record->offset = std::fmod(record->offset + record->speed * timer->time, 1.0f);
            // The fmod above keeps only the fraction, so 0.9 advanced by 0.2 becomes 0.1. As u
            // spans exactly 1 round the ring, dropping whole turns keeps the offset small without
            // changing its place on the ring.
            AnimSelSetTexture(*record);
            FrameContentClear(hdr->frameId);
            return 0;
        }
        case UI_CTL_ANIM_SELECTION_MSG_GET_OFFSET:
            *reinterpret_cast<float*>(p2) = AnimSelGet(hdr)->offset;
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Names CtlTextProc as its base at class creation and adds only the watching and the fades. The
// record starts with no watched sibling, so no fade can start until a watch message sets one.
uint32_t UiCtlTextShyProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlTextProc;
            return 0;
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!*hdr->param, "!*hdr.param");
            auto* record = new TextShyRecord;
            record->frameId = hdr->frameId;
            *hdr->param = reinterpret_cast<uintptr_t>(record);
            // Asks for the pointer's focus changes, which concern other frames than this one;
            // destroy takes the registration back.
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_MOUSE_FOCUS_CHANGED);
            break;
        }
        case FRAME_MSG_DESTROY:
            FrameUnregisterMsg(hdr->frameId, FRAME_MSG_MOUSE_FOCUS_CHANGED);
            delete reinterpret_cast<TextShyRecord*>(*hdr->param);
            *hdr->param = 0;
            break;
        case FRAME_MSG_MOUSE_FOCUS_CHANGED: {
            const auto* record = reinterpret_cast<const TextShyRecord*>(*hdr->param);
            ASSERT_TEXT(record, "ptr");
            const auto* focus = reinterpret_cast<const uint32_t*>(p1);
            // Entry 1 is the frame the pointer left and entry 0 the one it is on now. A move
            // between two children of the watched sibling is inside both times, so it starts no
            // fade.
            const bool before = TextShyInside(hdr->frameId, record->watched, focus[1]);
            const bool now = TextShyInside(hdr->frameId, record->watched, focus[0]);
            if (before != now)
                TextShyFade(hdr->frameId, now);
            break;
        }
        case UI_CTL_TEXT_SHY_MSG_WATCH: {
            auto* record = reinterpret_cast<TextShyRecord*>(*hdr->param);
            ASSERT_TEXT(record, "ptr");
            const int32_t watched = FrameParamIndex(p1);
            const FrameId focus = FrameGetMouseFocus();
            // Here the pointer stays put and the watched index changes. If the pointer is over
            // sibling 2 and the watch moves from 2 to 3, before is true and now is false, so the
            // text fades back to full opacity at once.
            const bool before = TextShyInside(hdr->frameId, record->watched, focus);
            const bool now = TextShyInside(hdr->frameId, watched, focus);
            if (before != now)
                TextShyFade(hdr->frameId, now);
            // Stored only after the comparison, which needs the old index.
            record->watched = watched;
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
