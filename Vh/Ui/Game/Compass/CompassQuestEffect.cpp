/*
 * Plays a short animation in a frame that owns one model made of two quads. On create the frame
 * procedure allocates a QfxRecord and keeps it in the frame's parameter slot, where the later
 * messages find it. Each prepare message advances the animation and QfxApply copies its alpha,
 * size and angles into the model, which draw then submits. The destroy message frees both model
 * and record.
 */
#include "Vh/Ui/Game/Compass/CompassQuestEffect.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float QFX_PI = 3.14159265358979f;
constexpr uint32_t QFX_TEX_OP = 4;
constexpr uint32_t QFX_LAYER_FLAGS = 410;
constexpr uint32_t QFX_MATERIAL_FLAGS = 0x20003E0;
constexpr uint32_t QFX_SORT_GROUP = 6;

// The field order has to follow QFX_FVF. The group number selects which of the model's two
// transforms moves the vertex.
struct QfxVertex {
    float x, y, z;
    uint32_t group;
    float u, v;
};
constexpr uint32_t QFX_FVF = GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_TEXCOORD0;

struct QfxRecord {
    FrameId frameId = 0;
    HGrModel model = nullptr;
    float scale = COMPASS_QUEST_EFFECT_SIZE;
    CCompassQuestEffectAnim anim;
};

// The corners lie at -1 and 1, so a scale of s draws a quad 2s wide. Only the model is kept by the
// caller; the other handles are closed here once it exists.
HGrModel QfxBuildModel() {
    QfxVertex vertices[8];
    uint16_t indices[12];
    // Each group uses a single transform: group 0 takes number 0 and group 1 number 1, the same
    // numbers QfxApply passes to GrModelSetTransform.
    const uint32_t transformCounts[2] = {1, 1};
    const uint32_t transformIndices[2] = {0, 1};
    for (uint32_t g = 0; g < 2; ++g) {
        QfxVertex* q = vertices + 4 * g;
        q[0] = {-1, 1, 0, g, 0, 1};
        q[1] = {1, 1, 0, g, 1, 1};
        q[2] = {-1, -1, 0, g, 0, 0};
        q[3] = {1, -1, 0, g, 1, 0};
        const auto b = uint16_t(4 * g);
        const uint16_t quad[6] = {
            b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 1), uint16_t(b + 3)};
        std::copy(quad, quad + 6, indices + 6 * g);
    }
    ASSERT_TEXT(GrFvfGetVertexSize(QFX_FVF) == sizeof(QfxVertex),
                "the effect's vertex layout matches its format");
    HGrGeoset geoset = GrGeosetCreateGrouped(8, QFX_FVF, vertices, 12, indices, 2, transformCounts,
                                             2, transformIndices, 0);
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(COMPASS_QUEST_EFFECT_ART, path);
    HGrTexture texture = GrTextureLoad(path, 0);
    const uint32_t texOp = QFX_TEX_OP, layerFlags = QFX_LAYER_FLAGS;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &texOp, &layerFlags, nullptr, nullptr, QFX_MATERIAL_FLAGS, 0);
    HHandle geometry = HandleFrom(geoset);
    HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    GrModelSetSortGroup(model, QFX_SORT_GROUP);
    if (texture)
        HandleClose(HandleFrom(texture));
    if (material)
        HandleClose(HandleFrom(material));
    if (geometry)
        HandleClose(geometry);
    return model;
}

void QfxApply(QfxRecord* record) {
    const CCompassQuestEffectAnim& a = record->anim;
    GrModelSetColor(record->model, a.Alpha() << 24 | 255u << 16 | 128u << 8 | 25u);
    // The frame's size is read at each call, so the effect stays centred when the frame is
    // resized.
    float size[2] = {0, 0};
    FrameGetPlacement(record->frameId, nullptr, size, nullptr, nullptr);
    GrTransformPush(GR_TRANSFORM_WORLD);
    for (uint32_t g = 0; g < 2; ++g) {
        // The second quad is 1.65 times as large: with a scale of 65 and a spring size of 1, the
        // factors are 65 and 107.25.
        const float s = record->scale * a.Size() * (g ? 1.65f : 1.0f);
        // Starts afresh for each group, or the second quad would inherit the first one's scale and
        // turn.
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        GrTransformScaleTranslate(GR_TRANSFORM_WORLD, Coord3f{s, s, s},
                                  Coord3f{size[0] / 2, size[1] / 2, 0});
        GrTransformRotate(GR_TRANSFORM_WORLD, a.Angle(g), Coord3f{0, 0, -1});
        GrModelSetTransform(record->model, g);
    }
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

}  // namespace

// The clock advances first, so the step that crosses half a second already heads for the small
// target. A dt of 0 changes nothing.
void CCompassQuestEffectAnim::Step(float dt) {
    m_elapsed += dt;
    const float t = std::min(m_elapsed, COMPASS_QUEST_EFFECT_SECONDS);
    m_target = t < 0.5f ? 1.0f : 0.0001f;
    // Critically damped spring towards the target.
    const float omega = 2.0f / m_smoothTime;
    const float x = omega * dt;
    const float d = m_size - m_target;
    // Uses the velocity from before this step, as both updates below require. For a first step of
    // 0.1, omega is 4, x is 0.4 and e about 0.671, which takes the size from 0.0001 to about 0.061
    // and the velocity to about 1.07.
    const float k = (m_velocity + omega * d) * dt;
    // Approximates exp(-x) by the reciprocal of its series. It stays between 0 and 1 for any
    // positive step, so a long frame does not make the spring blow up.
    const float e = 1.0f / (1.0f + x + 0.5f * x * x + 0.16666667f * x * x * x);
    m_size = m_target + (d + k) * e;
    m_velocity = (m_velocity - omega * k) * e;
}

// Halfway through either fade, at 0.05 or 0.95 seconds, f is 0.5 and the result 108; the plateau
// between them gives 216.
uint32_t CCompassQuestEffectAnim::Alpha() const {
    const float t = std::min(m_elapsed, COMPASS_QUEST_EFFECT_SECONDS);
    float f = 1.0f;
    if (t <= 0.1f)
        f = t / 0.1f;
    else if (t > 0.9f)
        f = 1.0f - (t - 0.9f) / 0.1f;
    // Keeps rounding at the ends from producing a negative value, which must not reach the
    // unsigned conversion.
    f = std::clamp(f, 0.0f, 1.0f);
    return uint32_t(std::floor(f * COMPASS_QUEST_EFFECT_MAX_ALPHA * 255.0f));
}

float CCompassQuestEffectAnim::Angle(uint32_t group) const {
    const float t = std::min(m_elapsed, COMPASS_QUEST_EFFECT_SECONDS);
    // Over the full second group 1 turns by 270 degrees and group 0 by 162 degrees the other way.
    return group ? t * QFX_PI * 1.5f : t * -QFX_PI * 3.0f / 5.0f * 1.5f;
}

uint32_t CompassQuestEffectProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* record = reinterpret_cast<QfxRecord*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!record, "!obj");
            record = new QfxRecord;
            record->frameId = hdr->frameId;
            // p1 points to a slot that in turn holds the pointer to the size, so both levels are
            // checked before the float is read.
            const auto* param = reinterpret_cast<const uintptr_t*>(p1);
            if (param && *param)
                record->scale = *reinterpret_cast<const float*>(*param);
            *hdr->param = reinterpret_cast<uintptr_t>(record);
            record->model = QfxBuildModel();
            // Applied once at time 0, so that a draw before the first prepare message finds valid
            // transforms and an alpha of 0.
            QfxApply(record);
            // The animation has no other clock than these messages.
            FrameRegisterMsg(hdr->frameId, FRAME_MSG_PREPARE);
            FrameSetMouseFlags(hdr->frameId, 0, 0xffffffff);
            break;
        }
        case FRAME_MSG_DESTROY:
            if (record) {
                if (record->model)
                    HandleClose(HandleFrom(record->model));
                delete record;
                *hdr->param = 0;
            }
            break;
        case FRAME_MSG_DRAW:
            ASSERT_TEXT(record, "a drawn effect frame has its object");
            if (record->model &&
                FrameContentIsRebuilding(hdr->frameId, COMPASS_QUEST_EFFECT_CONTENT_LAYER))
                FrameContentAddModels(hdr->frameId, 1, &record->model,
                                      COMPASS_QUEST_EFFECT_CONTENT_LAYER);
            return 0;
        case FRAME_MSG_PREPARE:
            ASSERT_TEXT(record, "a prepared effect frame has its object");
            record->anim.Step(*reinterpret_cast<const float*>(p1));
            if (record->model)
                QfxApply(record);
            // The frame clock hands over at most a second per step: a step
            // that reaches the end is the end.
            if (record->anim.Done())
                FrameDestroy(hdr->frameId);
            // Returns without touching the record again, because destroying the frame leads to the
            // case above that deletes it.
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
