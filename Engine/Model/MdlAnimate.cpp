// Per-frame animation.
#include "Engine/Model/MdlAnimate.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/MdlClock.h"
#include "Engine/Model/MdlEffectObj.h"
#include "Engine/Model/MdlImpostor.h"
#include "Engine/Model/MdlInterface.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlMtlSet.h"
#include "Engine/Model/MdlOptions.h"
#include "Engine/Model/MdlPose.h"
#include "Engine/Model/MdlPreload.h"
#include "Engine/Model/MdlSequence.h"
#include "Engine/Model/MdlView.h"
#include "Engine/Sound/Snd.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t AnimateW = GR_TRANSFORM_WORLD;
// File flags of children.
enum : uint32_t {
    // The child is animated even while its action point is disabled.
    FILE_FLAG_ON_DISABLED_POINT = 0x4,
    // Any of these bits keeps the child's own models out of the list while clouds are hidden. The
    // two flags below are among them.
    FILE_FLAGS_EFFECT = 0xF2,
    FILE_FLAG_AT_PARENT = 0x40,
    // Takes the parent's whole placement rather than its position alone, and wins over
    // FILE_FLAG_AT_PARENT when both are set.
    FILE_FLAG_PARENT_PLACEMENT = 0x80,
};

int64_t s_maintenance = 0;  // wide: a long frame time cannot wrap it
Coord3f s_wind{};

CModel* AnimateResolve(HModel model) {
    CModel* m = MdlModelFromHandle(model);
    ASSERT_TEXT(m, "iModel");
    return m;
}

// There are 100000 ticks to a second, so 0.5 s gives 50000. Beyond about 21474 s the result stays
// at the largest int32_t, because casting a larger double would be undefined.
int32_t Ticks(float seconds) {
    const double ticks = double(seconds) * 100000.0;
    if (!(ticks > 0))
        return 0;  // no time runs backwards (nor NaN)
    return int32_t(std::min(ticks, 2147483647.0));
}

// Geosets, tracks and submodels may be touched only when this holds.
bool Built(const CModel* m) {
    return m->m_grModel && (m->m_state & MDL_STATE_CONTENT);
}

uint32_t WorldCount(HGrModel model) {
    return model ? IGrModelGetWorldCount(IGrModelFromHandle(model)) : 0;
}

// Copies the current world matrix into slot 0 of the instance's models. A model that is null or
// has no worlds is passed over, as it has no slot to write.
void StoreSlot0(CModel* m) {
    if (WorldCount(m->m_grModel))
        GrModelSetTransform(m->m_grModel, 0);
    if (WorldCount(m->m_grEffectModel))
        GrModelSetTransform(m->m_grEffectModel, 0);
}

// Zero opacity leaves out the main model only; the effect model is listed whatever the opacity.
void AppendOwn(const CModel* m, TArray<HGrModel>* list) {
    if (m->m_opacity && m->m_grModel)
        list->Add(m->m_grModel);
    if (m->m_grEffectModel)
        list->Add(m->m_grEffectModel);
}

// Lists an instance and its children as they stand, advancing nothing. Children on disabled points
// are left out together with everything linked below them.
void Collect(const CModel* m, TArray<HGrModel>* list) {
    AppendOwn(m, list);
    if (!m->m_linkCount)
        return;
    for (const MdlActionPoint& point : m->m_actionPoints)
        if (point.enabled && point.children)
            for (const CModel* child : *point.children)
                Collect(child, list);
}

// Enabling is only a request: at level 4 the marked geosets stay off. The level is read from the
// instance, so a new one must be stored before this is called.
void EnableGeosets(CModel* m, bool enable) {
    const TArray<MdlGeoset>& geosets = m->m_geom->m_geosets;
    for (uint32_t i = 0; i < geosets.Count(); ++i) {
        const bool marked = geosets[i].head.marked & 1;
        GrModelEnableSubmodel(m->m_grModel, i, enable && !(marked && m->m_detailLevel == 4));
    }
}

// The flags go both ways. A stopped instance adds MODEL_ANIMATE_HIDE_GEOSETS to the caller's
// flags, which the caller then passes on to the children, so everything linked below is hidden
// too.
void DetailAndHiding(CModel* m, uint32_t* flags) {
    if (!Built(m))
        return;
    if (!(*flags & MODEL_ANIMATE_KEEP_DETAIL)) {
        uint32_t level = 1;
        if (!ModelFullDetailForced() && !(m->m_state & MDL_CREATE_FULL_DETAIL)) {
            const MdlBounds& b = m->m_skel->m_bounds[0];
            const float size = std::max(b.upper - b.lower, 2 * b.radius);
            const Coord3f& eye = MdlModelViewTop().eye;
            const float dx = m->m_position.x - eye.x, dy = m->m_position.y - eye.y;
            const float dz = m->m_position.z - eye.z;
            // Grows with the square of the distance and shrinks with size: at the same distance, a
            // model twice as large gets half the value and keeps its detail for longer.
            const float a = (dx * dx + dy * dy + dz * dz) * 72 / size;
            level = a < MDL_DETAIL_2_AT ? 1 : a < MDL_DETAIL_4_AT ? 2 : 4;
        }
        const uint32_t geosets = m->m_geom->m_geosets.Count();
        const uint32_t band = level == 1 ? 0 : level == 2 ? 1 : 2;
        // The handles lie band after band. With 3 geosets, level 4 uses band 2, handles 6 to 8,
        // and needs at least 9 of them. If there are too few, the level stays as it was.
        if (level != m->m_detailLevel && geosets &&
            m->m_geom->m_geosetHandles.Count() >= (band + 1) * geosets) {
            // Stored before EnableGeosets, which reads it. If the geosets are hidden now, they are
            // enabled by the new level when they are shown again below.
            m->m_detailLevel = level;
            if (!(m->m_state2 & MDL_STATE2_GEOSETS_HIDDEN))
                EnableGeosets(m, true);
            HHandle handles[MDL_LOAD_MAX_GEOSETS];
            for (uint32_t i = 0; i < geosets && i < MDL_LOAD_MAX_GEOSETS; ++i)
                handles[i] = HandleFrom(m->m_geom->m_geosetHandles[band * geosets + i]);
            GrModelSetGeometries(m->m_grModel, std::min(geosets, MDL_LOAD_MAX_GEOSETS), handles);
            m->m_state |= MDL_STATE_DIRTY;
        }
    }
    if (m->m_state & MDL_STATE_STOPPED)
        *flags |= MODEL_ANIMATE_HIDE_GEOSETS;
    const bool hideClouds = *flags & MODEL_ANIMATE_HIDE_CLOUDS;
    // The bit in m_state2 remembers what was last applied, so the submodels are touched only when
    // the wish changes.
    if (hideClouds != bool(m->m_state2 & MDL_STATE2_CLOUDS_HIDDEN)) {
        for (uint32_t i = 0; i < m->m_cloudObjects.Count(); ++i)
            if (m->m_cloudObjects[i].submodel != MDL_NO_SUBMODEL)
                GrModelEnableSubmodel(m->m_grModel, m->m_cloudObjects[i].submodel, !hideClouds);
    }
    if (hideClouds)
        m->m_state2 |= MDL_STATE2_CLOUDS_HIDDEN;
    else
        m->m_state2 &= ~MDL_STATE2_CLOUDS_HIDDEN;
    if (*flags & MODEL_ANIMATE_HIDE_GEOSETS) {
        if (!(m->m_state2 & MDL_STATE2_GEOSETS_HIDDEN))
            EnableGeosets(m, false);
        m->m_state2 |= MDL_STATE2_GEOSETS_HIDDEN;
    } else if (m->m_state2 & MDL_STATE2_GEOSETS_HIDDEN) {
        m->m_state2 &= ~MDL_STATE2_GEOSETS_HIDDEN;
        EnableGeosets(m, true);
    }
}

// The playing bit is cleared and set again only if an emitter survives. Once the last sound has
// ended, later frames leave at the first test.
void FollowSounds(CModel* m) {
    if (!(m->m_state & MDL_STATE_SOUNDS_PLAYING))
        return;
    m->m_state &= ~MDL_STATE_SOUNDS_PLAYING;
    GrMatrix placement;
    MdlPlacementMatrix(m, &placement);
    for (TArray<MdlSoundEmitter>* emitters : {&m->m_eventSounds, &m->m_ambientSounds}) {
        uint32_t kept = 0;
        for (uint32_t i = 0; i < emitters->Count(); ++i) {
            // Taken by value because survivors move down within the same array: of sounds A, B and
            // C with B ended, C goes to slot 1 and the count becomes 2. The handle of an ended
            // sound is closed here, as its record is about to be lost.
            const MdlSoundEmitter e = (*emitters)[i];
            if (!SndIsActive(e.sound)) {
                HandleClose(HandleFrom(e.sound));
                continue;
            }
            const Coord3f world = GrMatrixTransformPoint(placement, e.local);
            SndSetPosition(e.sound, &world);
            (*emitters)[kept++] = e;
        }
        emitters->SetCount(kept);
        if (kept)
            m->m_state |= MDL_STATE_SOUNDS_PLAYING;
    }
}

// Whether the impostor module has the say over the instance's opacity: it
// decides this frame and its impostor has been updated once.
bool ImpostorDecides(const CModel* m) {
    return (m->m_state & MDL_STATE_IMPOSTOR) && m->m_impostorId && ImpostorsEnabled() &&
           !ModelImpostorsDisabled() && ImpostorGetFade(m->m_impostorId) >= 0;
}

// Whether the impostor stands for the whole instance this frame (the call
// ends); while it fades in or out the full model is drawn too, with the
// opacity the impostor leaves it.
bool DecideImpostor(CModel* m, TArray<HGrModel>* list, uint32_t flags) {
    const MdlModelView& view = MdlModelViewTop();
    float dx = m->m_position.x - view.eye.x, dy = m->m_position.y - view.eye.y;
    const float len2 = dx * dx + dy * dy;
    // With the camera straight above or below there is no horizontal direction; it stays (0, 0)
    // and nothing is divided by zero.
    if (len2 > 0) {
        const float inv = 1 / std::sqrt(len2);
        dx *= inv;
        dy *= inv;
    }
    const uint32_t id = m->m_impostorId;
    bool engaged = false;
    const bool drawn = ImpostorUpdate(id, view.eye, m->m_impostorDistanceSq, int32_t(ModelClock()),
                                      flags, &engaged);
    // The impostor is engaged but fully faded out, so the full model gets its target opacity back
    // and is animated normally.
    if (engaged && ImpostorGetFade(id) == 0) {
        if (m->m_opacity != m->m_targetOpacity)
            ModelApplyAlpha(m, m->m_targetOpacity, MDL_ALPHA_CURRENT);
        return false;
    }
    // The impostor may stand in only for a model that has been drawn or whose materials are ready.
    // Otherwise the normal path runs, which does the waiting and starts the fade-in.
    if (!drawn || !((m->m_state2 & MDL_STATE2_DRAWN) || MdlMaterialsReady(m)))
        return false;
    // Nothing is to be listed, but the answer still counts: MdlAnimate returns without advancing
    // the tracks.
    if (!list)
        return true;
    HGrModel quad = ImpostorGetModel(id);
    ASSERT_TEXT(quad, "impostor");
    list->Add(quad);
    ImpostorSetTransform(id, view.full, {dx, dy}, m->m_scale);
    if (flags & MODEL_ANIMATE_IMPOSTOR_ONLY)
        return true;
    uint8_t remaining = 0;
    if (ImpostorApplyFade(id, float(m->m_targetOpacity), &remaining))
        return true;
    if (m->m_opacity != remaining)
        ModelApplyAlpha(m, remaining, MDL_ALPHA_CURRENT);
    return false;
}

// The fade-in runs only for an instance that had to wait for its materials; one that was ready at
// its first drawn frame appears at once. Outside a fade-in the opacity jumps to its target, unless
// the impostor is deciding it.
void Fade(CModel* m) {
    if (m->m_fadeStarted && (m->m_state2 & MDL_STATE2_WAITED)) {
        const int32_t since = MdlClockDiff(ModelClock(), m->m_fadeStart);
        const float target = float(m->m_targetOpacity) / 255.0f;
        uint32_t opacity;
        if (since < MDL_FADE_IN_TICKS) {
            // Half way through, a target of 255 gives 255 x 1 x 0.5 = 127.5, cut to 127. A fade
            // start that lies ahead of the clock counts as no time passed.
            opacity =
                uint32_t(255.0f * target * float(std::max(since, 0)) / float(MDL_FADE_IN_TICKS));
        } else {
            m->m_state2 &= ~MDL_STATE2_WAITED;
            opacity = uint32_t(255.0f * target);
        }
        ModelApplyAlpha(m, opacity, MDL_ALPHA_CURRENT);
    } else if (m->m_targetOpacity != m->m_opacity && !ImpostorDecides(m)) {
        ModelApplyAlpha(m, m->m_targetOpacity, MDL_ALPHA_CURRENT);
    }
}

// The longest time left in the instance and everything linked below it, disabled points included.
// With `stop`, each of them is also marked stopped, which hides its geosets from its next
// DetailAndHiding on.
float TimeLeft(CModel* m, bool stop) {
    if (stop)
        m->m_state |= MDL_STATE_STOPPED;
    float left = MdlEffectTimeLeft(m, stop);
    for (MdlActionPoint& point : m->m_actionPoints)
        if (point.children)
            for (CModel* child : *point.children)
                left = std::max(left, TimeLeft(child, stop));
    return left;
}

uint32_t AnimateFrame(CModel* m, int32_t dt, TArray<HGrModel>* list, uint32_t flags);

// Animates the linked children, each under its own pushed world matrix, and gathers their state
// bits into `state`. A child whose effects have run out is unlinked here, on behalf of
// AnimateFrame.
void AnimateChildren(CModel* m, int32_t dt, TArray<HGrModel>* list, uint32_t flags,
                     uint32_t* state) {
    if (MdlPoseDepthRoom() < 2) {
        // Links nest as deep as spawns make them: past what the world stack
        // holds, the children are drawn where they are.
        if (list)
            for (const MdlActionPoint& point : m->m_actionPoints)
                if (point.enabled && point.children)
                    for (const CModel* child : *point.children)
                        Collect(child, list);
        return;
    }
    bool dirty = false;
    for (MdlActionPoint& point : m->m_actionPoints) {
        if (!point.children)
            continue;
        // The index moves on only past a child that stays linked, because unlinking takes the
        // child out of this list and the next one slides into its place.
        for (uint32_t i = 0; i < point.children->Count();) {
            CModel* child = (*point.children)[i];
            const uint32_t fileFlags = child->m_geom->m_classFlags;
            if ((!point.enabled && !(child->m_state & MDL_STATE_LINK_4) &&
                 !(fileFlags & FILE_FLAG_ON_DISABLED_POINT)) ||
                (child->m_state & MDL_STATE_LINK_8)) {
                ++i;
                continue;
            }
            // A fresh copy for each child, so what DetailAndHiding adds for one does not reach its
            // siblings. It does reach the child's own children.
            uint32_t childFlags = flags;
            if ((flags & MODEL_ANIMATE_HIDE_CLOUDS) && (fileFlags & FILE_FLAGS_EFFECT))
                childFlags |= MODEL_ANIMATE_NOT_OWN;
            GrTransformPush(AnimateW);
            if (WorldCount(child->m_grModel))
                GrModelLoadTransform(child->m_grModel, 0);
            if (child->m_scale != 1)
                GrTransformScaleUniform(AnimateW, child->m_scale);
            // DetailAndHiding measures the distance from m_position, so a child chooses its detail
            // as if it stood where its parent stands.
            child->m_position = m->m_position;
            // These files replace the world set up above and store the new one in slot 0 at once.
            if (fileFlags & (FILE_FLAG_AT_PARENT | FILE_FLAG_PARENT_PLACEMENT)) {
                GrTransformLoadIdentity(AnimateW);
                if (fileFlags & FILE_FLAG_PARENT_PLACEMENT) {
                    GrMatrix placement;
                    MdlPlacementMatrix(m, &placement);
                    GrTransformLoadMatrix(AnimateW, placement);
                } else {
                    GrTransformTranslate(AnimateW, m->m_position);
                }
                StoreSlot0(child);
            }
            DetailAndHiding(child, &childFlags);
            // Remembered for the assertion below: a child about to be unlinked must not have put
            // its models into the list, which would outlive the link.
            const uint32_t before = list ? list->Count() : 0;
            const uint32_t childState = AnimateFrame(child, dt, list, childFlags);
            GrTransformPop(AnimateW, 1);
            // On a LINKED_1 child a clear dirty bit is the sign that AnimateFrame found no time
            // left; with time left it sets the bit again. The world is popped before this point,
            // so unlinking leaves the stack balanced.
            if ((child->m_state & MDL_STATE_LINKED_1) && !(child->m_state & MDL_STATE_DIRTY)) {
                ASSERT_TEXT(!list || before == list->Count(), "oldQueueCount==grModels->Count()");
                ModelUnlinkChild(m, point.key, child);  // drops it from this list
                if (!point.children)
                    break;
                continue;
            }
            *state |= childState;
            dirty |= (childState & MDL_STATE_DIRTY) != 0;
            ++i;
        }
    }
    // Marks the parent too. An instance that is neither dirty nor animating returns early from
    // AnimateFrame, and its dirty children would not be reached in the next frame.
    if (dirty)
        m->m_state |= MDL_STATE_DIRTY;
}

// One frame of one instance: sounds, tracks, opacity, listing, pose, materials, effects, then the
// children. Without a list only the sounds and tracks advance, so time goes on for an instance
// that is not drawn. The returned bits include those of the children that stay linked.
uint32_t AnimateFrame(CModel* m, int32_t dt, TArray<HGrModel>* list, uint32_t flags) {
    FollowSounds(m);
    // Nothing here can change, or the content has not arrived: the current world and the
    // instance's own models are enough.
    if (!Built(m) || !(m->m_state & (MDL_STATE_DIRTY | MDL_STATE_ANIMATES))) {
        if (list) {
            StoreSlot0(m);
            AppendOwn(m, list);
        }
        return m->m_state;
    }
    // Cleared first, so that whatever sets it during this frame requests another one. Without a
    // list nothing is drawn, and the request stays pending.
    if (list)
        m->m_state &= ~MDL_STATE_DIRTY;
    const float w = MdlAdvanceTracks(m, dt);
    if ((m->m_state & MDL_STATE_LINKED_1) && !(m->m_state & MDL_STATE_DIRTY)) {
        if (TimeLeft(m, true) <= 0)
            return m->m_state;  // nothing left to show: the parent unlinks it
        m->m_state |= MDL_STATE_DIRTY;
    }
    if (!list)
        return m->m_state;
    // Runs until the first frame whose materials are ready. Any earlier frame sets
    // MDL_STATE2_WAITED, and that is what makes Fade start from 0 rather than show the instance at
    // once.
    if (!(m->m_state2 & MDL_STATE2_DRAWN)) {
        m->m_state |= MDL_CREATE_DRAWN;
        if (MdlMaterialsReady(m)) {
            m->m_fadeStart = ModelClock();
            m->m_fadeStarted = true;
            m->m_state2 |= MDL_STATE2_DRAWN;
        } else {
            m->m_state2 |= MDL_STATE2_WAITED;
        }
    }
    Fade(m);
    // With MODEL_ANIMATE_NOT_OWN the instance is still posed and its children still animated; only
    // its own models stay out of the list.
    if (!(flags & MODEL_ANIMATE_NOT_OWN) && (m->m_state2 & MDL_STATE2_DRAWN))
        AppendOwn(m, list);
    MdlPose(m, w);
    m->m_state |= MDL_STATE_POSED;
    MdlAnimateMaterials(m);
    MdlAnimateEffects(m, dt, !(flags & MODEL_ANIMATE_KEEP_DETAIL));
    uint32_t state = m->m_state;
    if (m->m_linkCount)
        AnimateChildren(m, dt, list, flags, &state);
    // The dirty bit is read again because AnimateChildren may have set it on the instance after
    // `state` was copied.
    return state | (m->m_state & MDL_STATE_DIRTY);
}

// Compares the squared length, sparing a root: a length of 1.004 gives about 1.008 and passes,
// 1.006 gives about 1.012 and fails. NaN fails as well. The squared length is handed back for the
// log.
bool UnitWithin(const Coord3f& v, float* squared) {
    *squared = v.x * v.x + v.y * v.y + v.z * v.z;
    return std::fabs(*squared - 1) <= 0.01f;
}

// The impostor keeps a placement of its own, so it is told along with the instance.
void Place(CModel* m, const Coord3f& position, const Coord3f& forward, const Coord3f& up) {
    m->m_position = position;
    m->m_forward = forward;
    m->m_up = up;
    m->m_state |= MDL_STATE_DIRTY | MDL_STATE_ORIENTED;
    ImpostorSetPosition(m->m_impostorId, position, forward, up);
}

}  // namespace

void ModelAdvanceTime(float seconds) {
    ImpostorAdvanceTime(int32_t(ModelClock()));
    const int32_t ticks = Ticks(seconds);
    // The clock is an unsigned count that may wrap; differences are taken with MdlClockDiff.
    MdlClockSet(ModelClock() + uint32_t(ticks));
    ModelPreloadUpdate();
    s_maintenance += ticks;
    // The count restarts from 0 and does not keep the remainder, so even a very long frame causes
    // one purge and not several.
    if (s_maintenance >= MDL_MAINTENANCE_TICKS || s_maintenance < 0) {
        s_maintenance = 0;
        ModelPurgeExpired();
    }
    MdlTexAdvanceTime(ticks);
}

// Overwrites the top of the world stack with the instance's placement and scale. Without `store`
// the result is left on the stack only.
void ModelWorldMatrix(CModel* m, bool store) {
    GrTransformLoadIdentity(AnimateW);
    GrMatrix placement;
    MdlPlacementMatrix(m, &placement);
    GrTransformLoadMatrix(AnimateW, placement);
    if (m->m_scale != 1)
        GrTransformScaleUniform(AnimateW, m->m_scale);
    if (store)
        StoreSlot0(m);
}

// Entry point for a top-level instance; its children are reached through AnimateFrame. The
// impostor is asked first, since when it stands in for the instance everything else can be
// skipped.
uint32_t MdlAnimate(HModel model, float seconds, TArray<HGrModel>* list, uint32_t flags) {
    CModel* m = AnimateResolve(model);
    if ((m->m_state & MDL_STATE_IMPOSTOR) && m->m_impostorId && ImpostorsEnabled()) {
        if (ModelImpostorsDisabled()) {
            // With impostors switched off for models, an opacity left behind by a cross-fade is
            // put back to the target.
            if (m->m_opacity != m->m_targetOpacity)
                ModelApplyAlpha(m, m->m_targetOpacity, MDL_ALPHA_CURRENT);
        } else if (DecideImpostor(m, list, flags)) {
            return m->m_state;
        }
    }
    DetailAndHiding(m, &flags);
    // With none of the top six state bits set the frame is skipped: the instance and its children
    // are listed with the transforms they already hold.
    if (!(m->m_state & 0xFC000000u)) {
        if (list)
            Collect(m, list);
        return m->m_state;
    }
    // AnimateFrame expects the instance's world on top of the stack, and children get theirs from
    // AnimateChildren. Without a list no transform is used.
    if (list)
        ModelWorldMatrix(m, true);
    return AnimateFrame(m, Ticks(seconds), list, flags);
}

uint32_t MdlDetailLevel(const CModel* m) {
    return m->m_detailLevel;
}

void MdlSetPosition(HModel model, const Coord3f& position, const Coord3f& forward,
                    const Coord3f& up) {
    CModel* m = AnimateResolve(model);
    float f2, u2;
    const bool forwardOk = UnitWithin(forward, &f2), upOk = UnitWithin(up, &u2);
    if (!forwardOk || !upOk) {
        LogMsg(LOG_ERROR,
               "ModelSetPosition: Invalid forward(%f,%f,%f) mag %f or up(%f,%f,%f) mag %f",
               double(forward.x), double(forward.y), double(forward.z), double(f2), double(up.x),
               double(up.y), double(up.z), double(u2));
        // The position is still applied; only the orientation falls back, both vectors together,
        // so a valid one is never paired with an invalid one.
        Place(m, position, {0, 1, 0}, {0, 0, -1});
        return;
    }
    Place(m, position, forward, up);
}

// The up vector is fixed. A forward that is not of unit length is logged and still used as given,
// whereas MdlSetPosition replaces it.
void MdlSetPositionForward(HModel model, const Coord3f& position, const Coord3f& forward) {
    CModel* m = AnimateResolve(model);
    float f2;
    if (!UnitWithin(forward, &f2))
        LogMsg(LOG_ERROR, "ModelSetPosition: Invalid forward(%f,%f,%f)", double(forward.x),
               double(forward.y), double(forward.z));
    Place(m, position, forward, {0, 0, -1});
}

void ModelSetPositionOnly(HModel model, const Coord3f& position) {
    CModel* m = AnimateResolve(model);
    m->m_position = position;
    m->m_forward = {0, 1, 0};
    m->m_up = {0, 0, -1};
    // Clearing the oriented bit is what sets this apart from Place, which would record the default
    // vectors as a chosen orientation.
    m->m_state = (m->m_state | MDL_STATE_DIRTY) & ~MDL_STATE_ORIENTED;
    ImpostorSetPosition(m->m_impostorId, position, m->m_forward, m->m_up);
}

// The scale must lie strictly between 0 and 10000. It takes effect in the world matrix of the next
// animated frame, hence the dirty bit.
void MdlSetScale(HModel model, float scale) {
    ASSERT_TEXT(scale > 0, "scale>0");
    ASSERT_TEXT(scale < 10000.0f, "scale<10000.0f");
    CModel* m = AnimateResolve(model);
    m->m_scale = scale;
    m->m_state |= MDL_STATE_DIRTY;
}

float ModelGetScale(HModel model) {
    return AnimateResolve(model)->m_scale;
}

// The variables are a flat array of key and value pairs sorted by key, so the search steps by 2.
// An unchanged value returns early; otherwise the sounds now held by the instance are told as
// well.
void ModelSetSoundVar(HModel model, uint32_t key, uint32_t value) {
    CModel* m = AnimateResolve(model);
    TArray<uint32_t>& vars = m->m_soundVars;
    uint32_t at = 0;
    while (at + 1 < vars.Count() && vars[at] < key)
        at += 2;
    if (at + 1 < vars.Count() && vars[at] == key) {
        if (vars[at + 1] == value)
            return;
        vars[at + 1] = value;
    } else {
        // The value goes in first and the key then pushes it up by one. Setting key 5 to 7 in {2,
        // 10, 8, 5} stops at index 2, gives {2, 10, 7, 8, 5} and then {2, 10, 5, 7, 8, 5}.
        vars.Insert(at, value);
        vars.Insert(at, key);
    }
    for (const TArray<MdlSoundEmitter>* emitters : {&m->m_eventSounds, &m->m_ambientSounds})
        for (const MdlSoundEmitter& e : *emitters)
            SndSetSoundVar(e.sound, key, int32_t(value));
}

// Not a mere query when `stop` is non-zero: the instance and everything linked to it are then
// marked stopped.
float ModelGetEffectTimeLeft(HModel model, uint32_t stop) {
    return TimeLeft(AnimateResolve(model), stop != 0);
}

void MdlSetWind(const Coord3f& wind) {
    s_wind = wind;
}

Coord3f MdlGetWind() {
    return s_wind;
}

// Clears the state kept between frames here and the view stack. The model clock is left running.
void MdlAnimateReset() {
    s_maintenance = 0;
    s_wind = {};
    MdlModelViewReset();
}
