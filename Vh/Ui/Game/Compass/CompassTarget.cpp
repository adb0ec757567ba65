/*
 * Turns agents, the target, the followed agent and the active quest into four models on the
 * compass frame. Update recomputes dots and ring, arrow and quest marker from one centre and
 * rotation, while Draw only hands the models to frame layers being rebuilt. World offsets are
 * scaled to disc units, rotated, then mapped into the layer rectangle. SetQuest and ClearQuest
 * store the position that the quest update reads, with infinity meaning no quest. A model that
 * could not be made is skipped.
 */
#include "Vh/Ui/Game/Compass/CompassTarget.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Vh/Ui/Game/Compass/CompassQuestEffect.h"
#include "Vh/Ui/Game/Compass/CompassSources.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr float CTGT_PI = 3.14159265358979f;
constexpr float CTGT_TWO_PI = 2 * CTGT_PI;
// Marks an absent quest position; UpdateQuest returns at once when it finds it.
constexpr float CTGT_INF = std::numeric_limits<float>::infinity();
constexpr uint32_t CTGT_FVF = 265;
constexpr uint32_t CTGT_DOT_ART = 50465;
constexpr uint32_t CTGT_RING_ART = 50466;
constexpr uint32_t CTGT_QUEST_ART = 111829;
constexpr uint32_t CTGT_ARROW_ART = 23867;
constexpr uint32_t CTGT_ARROW_ART_OBSERVER = 158487;
// A quarter of the disc radius, so 1125 of the 4500 world units.
constexpr float CTGT_FADE_INNER = 0.1015625f;
// Its address is handed to the effect frame at creation, so it must not become a local.
const float kCtgtEffectScale = COMPASS_QUEST_EFFECT_SIZE;

struct CtgtPass {
    uint32_t mask;
    uint32_t style;
};
// Nothing removes duplicates between passes: an agent matched by two masks gets two dots, and the
// later pass decides the look on top.
constexpr CtgtPass kCtgtPasses[COMPASS_TARGET_PASSES] = {
    {0xfc0008, COMPASS_DOT_DIMMED}, {0x140900, COMPASS_DOT_DIMMED}, {0x40001, COMPASS_DOT_DIMMED},
    {0x1f8d0, COMPASS_DOT_SECOND},  {0x1f808, COMPASS_DOT_PLAIN},   {0x5f900, COMPASS_DOT_PLAIN},
    {0x801, COMPASS_DOT_PLAIN}};

// The caller owns the returned material and has to close it. The texture handle is local and
// closed here.
HGrMaterial CtgtMaterial(uint32_t art, uint32_t op, uint32_t flags, uint32_t sort) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(art, path);
    HGrTexture texture = GrTextureLoad(path, 0);
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, COMPASS_MATERIAL_FLAGS, sort);
    if (texture)
        HandleClose(HandleFrom(texture));
    return material;
}

// The rectangle has side 1 and is centred on the origin, so a world scale of s draws it s units
// wide around the translation point.
HGrModel CtgtRect(uint32_t art, uint32_t op, uint32_t flags, uint32_t sort) {
    HGrMaterial material = CtgtMaterial(art, op, flags, sort);
    HGrModel model = GrBuildRectModel(GrBuildRectDesc{-0.5f, -0.5f, 0.5f, 0.5f}, 0,
                                      GR_BUILD_RECT_TEXTURE, material);
    if (material)
        HandleClose(HandleFrom(material));
    if (model)
        GrModelSetSortGroup(model, COMPASS_SORT_GROUP);
    return model;
}

void CtgtClose(HGrModel* model) {
    if (*model)
        HandleClose(HandleFrom(*model));
    *model = nullptr;
}

void CtgtEnable(HGrModel model, bool on) {
    if (model)
        GrModelEnable(model, on);
}

// Texture offset and scale of a model's first layer.
void CtgtTexture(HGrModel model, float u, float v, float su, float sv) {
    if (!model)
        return;
    // Push and pop keep the texture transform that was current before the call; the model takes
    // the committed one in between.
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformScaleTranslate(GR_TRANSFORM_TEXTURE, Coord3f{su, sv, 1}, Coord3f{u, v, 0});
    GrTransformCommit(GR_TRANSFORM_TEXTURE);
    GrModelSetTextureTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

}  // namespace

CCompassTarget::CCompassTarget(FrameId frameId, const CompassRect& rect)
    : m_frameId(frameId), m_rect(rect), m_questPos{CTGT_INF, CTGT_INF} {
    const CompassSources& src = CompassGetSources();
    HGrMaterial dotMaterial = CtgtMaterial(CTGT_DOT_ART, 7, 482, 10);
    // This handle stays open beside the model built on it, because UpdateDots refills the set on
    // every update.
    m_dotSet = GrDynasetCreate(CTGT_FVF, 0);
    HHandle geometry = HandleFrom(m_dotSet);
    m_dotModel = GrModelCreate(1, &geometry, &dotMaterial, nullptr, nullptr);
    if (dotMaterial)
        HandleClose(HandleFrom(dotMaterial));
    if (m_dotModel)
        GrModelSetSortGroup(m_dotModel, COMPASS_SORT_GROUP);

    m_questModel = CtgtRect(CTGT_QUEST_ART, 7, 2458, 11);
    m_ringModel = CtgtRect(CTGT_RING_ART, 4, 2458, 11);
    if (m_ringModel)
        GrModelSetColor(m_ringModel, 0xffffff00);
    CtgtTexture(m_ringModel, 0, 0, 0.5f, 0.5f);

    struct ArrowVertex {
        float x, y, z, u, v;
    };
    // The texture edges are 1/64 and 63/64, which leaves out a thin border of the image.
    const float t0 = 0.015625f, t1 = 0.984375f;
    // A 32 by 32 quad whose origin lies 4.5 units below its middle. The origin is the pivot
    // UpdateArrow turns it about and the point it puts on the agent.
    const ArrowVertex arrow[4] = {{-16, 20.5f, 0, t0, t0},
                                  {16, 20.5f, 0, t1, t0},
                                  {-16, -11.5f, 0, t0, t1},
                                  {16, -11.5f, 0, t1, t1}};
    const uint16_t arrowIndices[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset arrowGeoset = GrGeosetCreate(4, 0x101, arrow, 6, arrowIndices, 0);
    // The observer state picks the art only here; a later change of state does not swap the
    // arrow's material.
    HGrMaterial arrowMaterial =
        CtgtMaterial(src.observer() ? CTGT_ARROW_ART_OBSERVER : CTGT_ARROW_ART, 7, 402, 0);
    HHandle arrowGeometry = HandleFrom(arrowGeoset);
    m_arrowModel = GrModelCreate(1, &arrowGeometry, &arrowMaterial, nullptr, nullptr);
    if (arrowGeoset)
        HandleClose(arrowGeometry);
    if (arrowMaterial)
        HandleClose(HandleFrom(arrowMaterial));
    if (m_arrowModel)
        GrModelSetSortGroup(m_arrowModel, COMPASS_SORT_GROUP);
    CtgtEnable(m_ringModel, false);
    CtgtEnable(m_arrowModel, false);
    CtgtEnable(m_questModel, false);

    uint32_t quest = 0;
    CompassVec position{CTGT_INF, CTGT_INF};
    // A quest already active when the compass is built is shown without the appearing effect or
    // its sound.
    if (src.activeQuest(&quest, &position) && std::isfinite(position.x) &&
        std::isfinite(position.y))
        SetQuest(quest, position, false);
    else
        ClearQuest();
}

// The effect is a child of the frame and not a member, so it has to be looked up and destroyed
// here, or it would outlive this object with the frame.
CCompassTarget::~CCompassTarget() {
    if (m_frameId)
        if (FrameId effect = FrameGetChild(m_frameId, COMPASS_EFFECT_CHILD))
            FrameDestroy(effect);
    CtgtClose(&m_dotModel);
    if (m_dotSet)
        HandleClose(HandleFrom(m_dotSet));
    CtgtClose(&m_questModel);
    CtgtClose(&m_ringModel);
    CtgtClose(&m_arrowModel);
}

// Only stores the rectangle; the models move to it at the next Update.
void CCompassTarget::SetRect(const CompassRect& rect) {
    m_rect = rect;
}

void CCompassTarget::Draw() {
    struct Layered {
        HGrModel model;
        uint32_t layer;
    };
    const Layered models[4] = {
        {m_dotModel, 4}, {m_questModel, 8}, {m_ringModel, 4}, {m_arrowModel, 8}};
    // Models are added only while their layer is being rebuilt. Between rebuilds, moves and colour
    // changes reach the screen through the model handles alone.
    for (const Layered& m : models)
        if (m.model && FrameContentIsRebuilding(m_frameId, m.layer))
            FrameContentAddModels(m_frameId, 1, &m.model, m.layer);
}

// With rotation (0, 1), which turns nothing, a rectangle at the origin and side 256, the offset
// (0.25, 0) lands on (192, 128).
CompassVec CCompassTarget::DiscPoint(CompassVec offset, CompassVec rotation) const {
    const CompassVec d = CompassRotate(offset, rotation);
    const float side = m_rect.Side();
    return CompassVec{(d.x + 0.5f) * side + m_rect.x0, (d.y + 0.5f) * side + m_rect.y0};
}

void CCompassTarget::UpdateDots(CompassVec centre, CompassVec rotation) {
    const CompassSources& src = CompassGetSources();
    const uint32_t followed = src.followedAgent();
    const bool fixed = src.prefFlag(COMPASS_PREF_FLAG_FIXED);
    // An observer has the followed agent ringed instead of a selection.
    m_target = src.observer() ? followed : src.selectedTarget();
    m_ringEnabled = false;
    // The ring starts hidden and is enabled again only when the target gets a dot, so a target
    // that is gone or outside the disc loses it.
    CtgtEnable(m_ringModel, false);
    m_dots.SetCount(0);
    m_vertices.SetCount(0);
    // Dots are 12 units wide on a side of 256 and scale with the rectangle.
    const float half = m_rect.Side() * 6.0f / 256.0f;
    for (const CtgtPass& pass : kCtgtPasses) {
        m_ids.SetCount(0);
        src.enumAgents(pass.mask, &m_ids);
        for (uint32_t agent : m_ids) {
            // With a fixed compass the arrow stands for this agent, so its dot is left out.
            if (fixed && agent == followed)
                continue;
            CompassVec pos{0, 0};
            if (!src.agentPosition(agent, &pos))
                continue;
            const CompassVec off{(pos.x - centre.x) * COMPASS_WORLD_TO_DISC,
                                 (pos.y - centre.y) * COMPASS_WORLD_TO_DISC};
            // Written as a negated comparison so that a NaN offset, for example from a bad centre,
            // is dropped too.
            if (!(off.x * off.x + off.y * off.y <= COMPASS_DISC_RADIUS_SQ))
                continue;
            const CompassVec p = DiscPoint(off, rotation);
            uint32_t color = src.agentNameColor(agent);
            // Halves red, green and blue and keeps alpha. The mask removes the bit each channel
            // shifts into its neighbour: 0xff80ff40 becomes 0xff407f20.
            if (pass.style == COMPASS_DOT_DIMMED)
                color = (color & 0xff000000u) | ((color >> 1) & 0x7f7f7fu);
            m_dots.Add(Dot{agent, p.x, p.y, color, pass.style});
            // The second style takes the right half of the dot art, the others the left. The
            // bottom edge stops at 31/64, just short of the image's middle.
            const float u0 = pass.style == COMPASS_DOT_SECOND ? 0.5f : 0.0f, u1 = u0 + 0.5f;
            const float v1 = 0.484375f;
            m_vertices.Add(CompassVertex{p.x - half, p.y + half, 0, color, u0, 0});
            m_vertices.Add(CompassVertex{p.x + half, p.y + half, 0, color, u1, 0});
            m_vertices.Add(CompassVertex{p.x - half, p.y - half, 0, color, u0, v1});
            m_vertices.Add(CompassVertex{p.x + half, p.y - half, 0, color, u1, v1});
            if (agent == m_target && m_ringModel) {
                GrTransformPush(GR_TRANSFORM_WORLD);
                GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
                // One and a half times the dot's width: 18 units against 12 on a side of 256. If
                // several passes hold the target, the last one sets the ring.
                const float s = 3 * half;
                GrTransformScaleTranslate(GR_TRANSFORM_WORLD, Coord3f{s, s, s},
                                          Coord3f{p.x, p.y, 0});
                GrModelSetTransform(m_ringModel, 0);
                GrTransformPop(GR_TRANSFORM_WORLD, 1);
                CtgtTexture(m_ringModel, pass.style == COMPASS_DOT_SECOND ? 0.5f : 0.0f, 0, 0.5f,
                            0.5f);
                m_ringEnabled = true;
                CtgtEnable(m_ringModel, true);
            }
        }
    }
    const unsigned quads = m_dots.Count();
    // Quad n always uses vertices 4n to 4n + 3, so the index list only grows and is reused; quad 1
    // gives 4, 5, 6, 6, 5, 7. Fewer dots simply use a shorter front part of it.
    while (m_indices.Count() < quads * 6) {
        const auto b = uint16_t(m_indices.Count() / 6 * 4);
        const uint16_t quad[6] = {
            b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 1), uint16_t(b + 3)};
        m_indices.Append(quad, 6);
    }
    if (m_dotSet) {
        // The copy size relies on each dot having added exactly four vertices above. A null lock
        // skips only the copy.
        if (void* dest = GrDynasetLockVertices(m_dotSet, quads * 4))
            std::memcpy(dest, m_vertices.Ptr(), quads * 4 * sizeof(CompassVertex));
        GrDynasetUnlockVertices(m_dotSet, Coord3f{0, 0, 0}, Coord3f{256, 256, 256});
        GrDynasetSetIndices(m_dotSet, m_indices.Ptr(), quads * 6);
    }
}

void CCompassTarget::UpdateArrow(CompassVec centre, CompassVec rotation, CompassVec facing) {
    const CompassSources& src = CompassGetSources();
    m_arrowShown = false;
    const uint32_t followed = src.followedAgent();
    CompassVec pos{0, 0};
    // The position is asked for only when the compass is fixed and an agent is followed. Unlike
    // the dots, the arrow is not tested against the disc radius.
    if (src.prefFlag(COMPASS_PREF_FLAG_FIXED) && followed && src.agentPosition(followed, &pos)) {
        const CompassVec p = DiscPoint(CompassVec{(pos.x - centre.x) * COMPASS_WORLD_TO_DISC,
                                                  (pos.y - centre.y) * COMPASS_WORLD_TO_DISC},
                                       rotation);
        m_arrowShown = true;
        if (m_arrowModel) {
            GrTransformPush(GR_TRANSFORM_WORLD);
            GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
            GrTransformTranslate(GR_TRANSFORM_WORLD, Coord3f{p.x, p.y, 0});
            // Turns the model's +y axis onto the facing: (0, 1) leaves it as built, (1, 0) turns
            // it to +x. The vector is not normalised here, so a length other than 1 would also
            // scale the arrow.
            const float row0[4] = {facing.y, facing.x, 0, 0};
            const float row1[4] = {-facing.x, facing.y, 0, 0};
            const float row2[4] = {0, 0, 1, 0};
            GrTransformApplyAxes(GR_TRANSFORM_WORLD, row0, row1, row2);
            // The 32 unit quad comes out 19.2 units wide on a side of 256.
            GrTransformScaleUniform(GR_TRANSFORM_WORLD, m_rect.Side() * 0.6f / 256.0f);
            GrModelSetTransform(m_arrowModel, 0);
            GrTransformPop(GR_TRANSFORM_WORLD, 1);
        }
    }
    CtgtEnable(m_arrowModel, m_arrowShown);
}

void CCompassTarget::UpdateQuest(CompassVec centre, CompassVec rotation, float dt) {
    if (!std::isfinite(m_questPos.x) || !std::isfinite(m_questPos.y))
        return;
    // The phase runs backwards, one full turn in 16 seconds.
    m_phase -= dt * 0.0625f * CTGT_TWO_PI;
    // fmod keeps the sign, so a negative rest is lifted by a full turn. A tiny negative rest can
    // round up to exactly 2 pi, which the last test folds to 0. A non-finite dt restarts the phase
    // at 0.
    m_phase = std::fmod(m_phase, CTGT_TWO_PI);
    if (!std::isfinite(m_phase))
        m_phase = 0;
    if (m_phase < 0)
        m_phase += CTGT_TWO_PI;
    if (m_phase >= CTGT_TWO_PI)
        m_phase = 0;
    const float e = (m_questPos.x - centre.x) * COMPASS_WORLD_TO_DISC;
    const float f = (m_questPos.y - centre.y) * COMPASS_WORLD_TO_DISC;
    CompassVec d = CompassRotate(CompassVec{e, f}, rotation);
    const float a = std::atan2(d.y, d.x);
    const float sq = d.x * d.x + d.y * d.y;
    float angle = 0, texU = 0;
    if (sq > COMPASS_DISC_RADIUS_SQ) {
        // Beyond the disc only the bearing is kept and the marker is pulled in to the rim.
        d = CompassVec{COMPASS_DISC_RADIUS * std::cos(a), COMPASS_DISC_RADIUS * std::sin(a)};
        m_questOnRim = true;
        m_questAlpha = 255;
        texU = 0.5f;
        // Both pulse rates, 12 here and 8 inside the disc, are whole multiples of the phase, so
        // the size does not jump when the phase wraps. This one takes about 1.33 seconds, the
        // inner one 2.
        m_questFactor = 1.5f + 0.1f * std::sin(12 * m_phase);
        angle = a;
    } else {
        const float r = std::sqrt(sq);
        m_questOnRim = false;
        // Fades the marker out as the quest nears the centre: half of the inner radius gives 127,
        // the centre itself 0.
        m_questAlpha = r < CTGT_FADE_INNER ? uint32_t(r * 255.0f / CTGT_FADE_INNER) : 255;
        m_questFactor = 1.0f + 0.2f * std::sin(8 * m_phase);
        angle = m_phase + a;
    }
    const float side = m_rect.Side();
    // Same mapping as DiscPoint without its rotation, because d is already rotated and perhaps
    // clamped to the rim.
    m_questPoint = CompassVec{(d.x + 0.5f) * side + m_rect.x0, (d.y + 0.5f) * side + m_rect.y0};
    if (m_questModel) {
        GrModelSetColor(m_questModel, m_questAlpha << 24 | 0xffffffu);
        CtgtTexture(m_questModel, texU, 0, 0.5f, 1);
        const float s = m_questFactor * 16.0f * side / 256.0f;
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        GrTransformScaleTranslate(GR_TRANSFORM_WORLD, Coord3f{s, s, s},
                                  Coord3f{m_questPoint.x, m_questPoint.y, 0});
        // The rotation is given after scale and translation so that it acts first, and the marker
        // turns about its own centre rather than around the compass.
        GrTransformRotate(GR_TRANSFORM_WORLD, angle, Coord3f{0, 0, -1});
        GrModelSetTransform(m_questModel, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
    }
    if (FrameId effect = m_frameId ? FrameGetChild(m_frameId, COMPASS_EFFECT_CHILD) : 0) {
        // Keeps the 65 unit effect frame centred on the marker, which can move while the effect
        // plays.
        const float offset[2] = {m_questPoint.x - 32.5f, m_questPoint.y - 32.5f};
        const float size[2] = {65, 65};
        FrameSetRect(effect, offset, size);
    }
}

// All three parts need the same centre and rotation, or dots, arrow and quest marker would drift
// apart.
void CCompassTarget::Update(CompassVec centre, CompassVec rotation, CompassVec facing, float dt) {
    UpdateDots(centre, rotation);
    UpdateArrow(centre, rotation, facing);
    UpdateQuest(centre, rotation, dt);
}

void CCompassTarget::SetQuest(uint32_t quest, CompassVec position, bool withEffect) {
    if (!std::isfinite(position.x) || !std::isfinite(position.y)) {
        ClearQuest();
        return;
    }
    m_questId = int32_t(quest);
    m_questPos = position;
    CtgtEnable(m_questModel, true);
    // Without the effect only the position changes; an effect still running is left alone and
    // follows the new point.
    if (!withEffect || !m_frameId)
        return;
    // The effect always takes the same child id, so the previous one has to go before a new one is
    // made.
    if (FrameId old = FrameGetChild(m_frameId, COMPASS_EFFECT_CHILD))
        FrameDestroy(old);
    const FrameId effect = FrameCreate(m_frameId, 0, COMPASS_EFFECT_CHILD, CompassQuestEffectProc,
                                       reinterpret_cast<uintptr_t>(&kCtgtEffectScale), nullptr);
    if (effect) {
        FrameSetLayer(effect, 1);
        // A provisional place at the frame's corner; the next UpdateQuest centres it on the
        // marker.
        const float offset[2] = {0, 0}, size[2] = {65, 65};
        FrameSetRect(effect, offset, size);
    }
    CompassGetSources().playSound(COMPASS_QUEST_SOUND);
}

// The infinite position also stops UpdateQuest, so phase, alpha and marker point keep their last
// values until another quest is set.
void CCompassTarget::ClearQuest() {
    m_questId = -1;
    m_questPos = CompassVec{CTGT_INF, CTGT_INF};
    CtgtEnable(m_questModel, false);
    if (m_frameId)
        if (FrameId effect = FrameGetChild(m_frameId, COMPASS_EFFECT_CHILD))
            FrameDestroy(effect);
}
