// The skeleton pose.
#include "Engine/Model/MdlPose.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Model/MdlClock.h"
#include "Engine/Model/MdlImpostor.h"
#include "Engine/Model/MdlKeys.h"
#include "Engine/Model/MdlView.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Walks a model's bones in file order, builds each bone's world matrix on the transform stack from
// one or two key tracks, and stores the results in the slots of the graphics models. On the way
// the bone flags use up lights and action points, and the points in turn place linked children,
// cloud emitters and streak emitters, with the running indices kept in Walk. MdlPose drives this:
// it picks the skeletons, holds the depth within what MdlPoseDepthRoom allows, and ends with the
// texture tracks. File data that does not fit is skipped or clamped, and logged once per geometry.
constexpr uint32_t W = GR_TRANSFORM_WORLD;

// The key tables of one bone track (counts 0 where absent).
struct BoneKeys {
    const uint8_t *pos = nullptr, *rot = nullptr, *scale = nullptr;
    uint32_t np = 0, nr = 0, ns = 0;
};

// A record holds three 16-bit counts, then position keys of 16 bytes, rotation keys of 20 and the
// scale keys. With 2 position keys and 1 rotation key, pos starts at 6, rot at 38 and scale at 58.
// The pointers refer into the skeleton's own data.
BoneKeys KeysOf(const CModelSkel* skel, uint32_t bone) {
    BoneKeys k;
    if (!skel || bone >= skel->m_boneTracks.count)
        return k;  // a skeleton with fewer bones moves none of the rest
    const uint8_t* at = skel->m_boneTracks.Record(bone);
    k.np = MdlGet16(at);
    k.nr = MdlGet16(at + 2);
    k.ns = MdlGet16(at + 4);
    at += 6;
    k.pos = at;
    at += 16 * size_t(k.np);
    k.rot = at;
    at += 20 * size_t(k.nr);
    k.scale = at;
    return k;
}

struct Bone {
    Coord3f base;
    uint32_t flags;
};

Bone BoneOf(const CModelSkel* skel, uint32_t bone) {
    const uint8_t* head = skel->m_boneTrackHeads.Ptr() + 16 * size_t(bone);
    Bone b;
    std::memcpy(&b.base, head, 12);
    b.flags = MdlGet32(head + 12);
    return b;
}

Coord3f Add(const Coord3f& a, const Coord3f& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Coord3f Scaled(const Coord3f& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}

// Scale keys are file data; the transform stacks take positive factors only.
bool s_scaleRefused = false;

void PoseScale(uint32_t kind, const Coord3f& f) {
    // NaN fails the comparisons, and because the three factors are positive their sum is infinite
    // if one of them is. A refused scale is skipped and remembered for the log.
    if (f.x > 0 && f.y > 0 && f.z > 0 && std::isfinite(f.x + f.y + f.z))
        GrTransformScale(kind, f);
    else
        s_scaleRefused = true;
}

void Rotate(const MdlQuat& q, const Coord3f& p) {
    float rows[3][4];
    MdlQuatRows(q, p, rows);
    GrTransformApplyAxes(W, rows[0], rows[1], rows[2]);
}

void Billboard(uint32_t flags) {
    if (!(flags & (MDL_BONE_BILLBOARD | MDL_BONE_UPRIGHT)))
        return;
    GrTransformStrip(W, GR_STRIP_DIAGONAL);
    const MdlModelView& view = MdlModelViewTop();
    // The upright basis wins when both flags are set. Callers apply the bone's scale after this,
    // so scale keys still act on a billboard.
    const float(*basis)[4] = flags & MDL_BONE_UPRIGHT ? view.upright : view.full;
    GrTransformApplyAxes(W, basis[0], basis[1], basis[2]);
}

void BoneFromOne(const Bone& bone, const BoneKeys& k, int32_t t) {
    Coord3f p = bone.base;
    // Position keys are offsets from the base. Rotate takes the position along with its rows, so a
    // bone gets either Rotate or a plain translation, never both.
    if (k.np)
        p = Add(p, MdlKeyVec3(k.pos, k.np, t));
    if (k.nr)
        Rotate(MdlKeyQuat(k.rot, k.nr, t), p);
    else
        GrTransformTranslate(W, p);
    Billboard(bone.flags);
    if (k.ns)
        PoseScale(W, MdlKeyVec3(k.scale, k.ns, t));
}

void BoneFromTwo(const Bone& bone, const BoneKeys& k1, int32_t t1, const BoneKeys& k2, int32_t t2,
                 float w) {
    Coord3f p = bone.base;
    if (k1.np)
        p = Add(p, Scaled(MdlKeyVec3(k1.pos, k1.np, t1), 1 - w));
    if (k2.np)
        p = Add(p, Scaled(MdlKeyVec3(k2.pos, k2.np, t2), w));
    if (k1.nr || k2.nr) {
        const MdlQuat identity{0, 0, 0, 1};
        const MdlQuat q1 = k1.nr ? MdlKeyQuat(k1.rot, k1.nr, t1) : identity;
        const MdlQuat q2 = k2.nr ? MdlKeyQuat(k2.rot, k2.nr, t2) : identity;
        Rotate(MdlQuatBlend(q1, q2, w), p);
    } else {
        GrTransformTranslate(W, p);
    }
    Billboard(bone.flags);
    if (k1.ns || k2.ns) {
        const Coord3f s1 = k1.ns ? MdlKeyVec3(k1.scale, k1.ns, t1) : Coord3f{1, 1, 1};
        const Coord3f s2 = k2.ns ? MdlKeyVec3(k2.scale, k2.ns, t2) : Coord3f{1, 1, 1};
        PoseScale(W, Add(Scaled(s2, w), Scaled(s1, 1 - w)));
    }
}

Coord3f MapPoint(const Coord3f& p) {
    Coord3f out = p;
    GrTransformInversePoints(W, false, 1, &out);
    return out;
}
Coord3f MapDirection(const Coord3f& d) {
    Coord3f out = d;
    GrTransformInverseVectors(W, false, 1, &out);
    return out;
}

// The walk's running indices over the things the bones consume in order.
struct Walk {
    // The indices move forward and are not reset during a walk, so action points, lights and
    // emitters must be stored in the order in which the bones use them.
    CModel* m;
    uint32_t point = 0, light = 0, emitter = 0, streak = 0, slot = 0;
    uint32_t worldSlots = 0, effectSlots = 0;
    bool damaged = false;  // the bones ask for more than the instance has
};

void PlaceChildren(const MdlActionPoint& record, const Coord3f& local) {
    if (!record.children)
        return;
    for (CModel* child : *record.children) {
        // A child with this state bit gets its position and axes stored, and its impostor is told;
        // another has transform 0 of its graphics model set directly, or is passed over if it has
        // no graphics model or no world slots.
        if (child->m_state & MDL_STATE_LINK_8) {
            child->m_position = MapPoint(local);
            child->m_forward = MapDirection({0, 1, 0});
            child->m_up = MapDirection({0, 0, -1});
            child->m_state |= MDL_STATE_DIRTY | MDL_STATE_ORIENTED;
            ImpostorSetPosition(child->m_impostorId, child->m_position, child->m_forward,
                                child->m_up);
        } else if (child->m_grModel &&
                   IGrModelGetWorldCount(IGrModelFromHandle(child->m_grModel))) {
            GrTransformPush(W);
            GrTransformTranslate(W, local);
            GrModelSetTransform(child->m_grModel, 0);
            GrTransformPop(W, 1);
            child->m_position = local;
        }
    }
}

void PlaceCloudEmitters(Walk* walk, uint32_t point, const Coord3f& local) {
    CModel* m = walk->m;
    const CModelGeom* geom = m->m_geom;
    // The 80-byte emitter records follow the 88-byte cloud records in one block: with 2 clouds
    // they start at byte 176.
    const uint8_t* emitters = geom->m_clouds.Ptr() + 88 * size_t(geom->m_cloudCount);
    // Stops at the first emitter of another point. An emitter out of order therefore blocks the
    // ones after it, which MdlPose notices by the final index.
    while (walk->emitter < geom->m_emitterCount &&
           MdlGet32(emitters + 80 * size_t(walk->emitter) + 16) == point) {
        const uint32_t cloud = geom->m_emitterCloud[walk->emitter];
        const int32_t slot = int32_t(MdlGet32(geom->m_clouds.Ptr() + 88 * size_t(cloud) + 4));
        GrTransformPush(W);
        GrTransformTranslate(W, local);
        GrTransformPush(W);
        if (slot < 0 || !walk->worldSlots)
            GrTransformLoadIdentity(W);
        else
            GrModelLoadTransform(m->m_grModel, 0);
        GrTransformPopInvert(W);  // the point in the space of the cloud's slot
        m->m_emitterMatrices[walk->emitter] = *GrTransformGetMatrix(W);
        GrTransformPop(W, 1);
        ++walk->emitter;
    }
}

void PlaceStreakEmitters(Walk* walk, uint32_t point) {
    CModel* m = walk->m;
    const CModelGeom* geom = m->m_geom;
    while (walk->streak < geom->m_streakCount &&
           MdlGet32(geom->m_streaks.Ptr() + 84 * size_t(walk->streak) + 12) == point) {
        const uint8_t* r = geom->m_streaks.Ptr() + 84 * size_t(walk->streak);
        Coord3f edges[2];
        std::memcpy(&edges[0], r + 44, 12);
        std::memcpy(&edges[1], r + 56, 12);
        GrTransformInverseVectors(W, false, 2, edges);
        m->m_streakEdges[2 * walk->streak] = edges[0];
        m->m_streakEdges[2 * walk->streak + 1] = edges[1];
        ++walk->streak;
    }
}

void UpdatePoints(Walk* walk, uint32_t count) {
    CModel* m = walk->m;
    const CModelSkel* skel = m->m_skel;
    for (uint32_t k = 0; k < count; ++k, ++walk->point) {
        // The file's count and the instance's are both checked, since the bone flags can ask for
        // more points than either holds.
        if (walk->point >= skel->m_actionPointCount || walk->point >= m->m_actionPoints.Count()) {
            walk->damaged = true;
            return;
        }
        const uint8_t* r = skel->m_actionPoints.Ptr() + 24 * size_t(walk->point);
        Coord3f local;
        std::memcpy(&local, r + 4, 12);
        MdlActionPoint& record = m->m_actionPoints[walk->point];
        PlaceChildren(record, local);
        record.position = MapPoint(local);
        record.key = MdlGet32(r);
        PlaceCloudEmitters(walk, walk->point, local);
        PlaceStreakEmitters(walk, walk->point);
        record.direction = MapDirection({0, 1, 0});
    }
}

void PlaceLight(Walk* walk) {
    CModel* m = walk->m;
    if (walk->light >= m->m_lights.Count() || walk->light >= m->m_geom->m_lights.count) {
        walk->damaged = true;
        return;
    }
    const uint8_t* r = m->m_geom->m_lights.bytes.Ptr() + 28 * size_t(walk->light);
    Coord3f point;
    std::memcpy(&point, r + 16, 12);
    HGrLight light = m->m_lights[walk->light++];
    if (r[0] == 0)
        GrLightSetPosition(light, &point, true);
    else
        GrLightSetDirection(light, &point, true);
}

// The deformer entries of the bone: [*next, end) after the call.
bool DeformersOf(const CModel* m, uint32_t bone, uint32_t* next, uint32_t* end) {
    // Needs the entries sorted by bone and calls with rising bone numbers. For entries on bones 2,
    // 2 and 5, bone 2 gets [0, 2), bone 3 moves next to 2 and gets nothing, and bone 5 gets [2,
    // 3).
    const uint32_t count = m->m_deformers.Count();
    while (*next < count && m->m_deformers[*next].bone < bone)
        ++*next;
    *end = *next;
    while (*end < count && m->m_deformers[*end].bone == bone)
        ++*end;
    return *end > *next;
}

void AnimateTextures(CModel* m, float w) {
    const CModelSkel* skel = m->m_skel;
    const MdlBlock& tracks = skel->m_secondary;
    // The build reserves one texture slot per transform set and puts its
    // identity and projection slots after them: tracks past that count
    // (a damaged file) would overwrite those.
    const uint32_t count = std::min(tracks.count, skel->m_transformSets.count);
    if (!count)
        return;
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* head = skel->m_secondaryHeads.Ptr() + 20 * size_t(i);
        Coord3f base;
        std::memcpy(&base, head, 12);
        const uint32_t flags = MdlGet32(head + 12);
        const uint8_t* at = tracks.Record(i);
        const uint32_t nt = MdlGet16(at), ns = MdlGet16(at + 2);
        const uint8_t* translation = at + 4;
        const uint8_t* scale = translation + 16 * size_t(nt);
        GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
        const bool global = flags & MDL_TEXANIM_GLOBAL_CLOCK;
        int32_t t1 = m->m_primary.time;
        // The key times stand together ahead of the values, so the last time is 4 * (n - 1) bytes
        // in. A global track loops over the later of its two ends: ends 1000 and 1500 with the
        // clock at 3200 give 200. An end of 0 is caught, as the modulo would divide by zero.
        if (global) {
            int32_t last = 0;
            if (nt)
                last = int32_t(MdlGet32(translation + 4 * size_t(nt - 1)));
            if (ns)
                last = std::max(last, int32_t(MdlGet32(scale + 4 * size_t(ns - 1))));
            t1 = last > 0 ? int32_t(ModelClock() % uint32_t(last)) : 0;
        }
        if (w != 0 && !global) {
            const int32_t t2 = m->m_secondary.time;
            Coord3f p = base;
            if (nt)
                p = Add(p, Add(Scaled(MdlKeyVec3(translation, nt, t2), w),
                               Scaled(MdlKeyVec3(translation, nt, t1), 1 - w)));
            GrTransformTranslate(GR_TRANSFORM_TEXTURE, p);
            if (ns)
                PoseScale(GR_TRANSFORM_TEXTURE, Add(Scaled(MdlKeyVec3(scale, ns, t2), w),
                                                    Scaled(MdlKeyVec3(scale, ns, t1), 1 - w)));
        } else {
            GrTransformTranslate(GR_TRANSFORM_TEXTURE,
                                 nt ? Add(base, MdlKeyVec3(translation, nt, t1)) : base);
            if (ns)
                PoseScale(GR_TRANSFORM_TEXTURE, MdlKeyVec3(scale, ns, t1));
        }
        // Moves the texture's middle to the origin before the scale above takes effect, so keys
        // scale about the centre. A projected set undoes this shift and instead halves its
        // coordinates and flips y: (1, 1) becomes (0.5, -0.5).
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, {-0.5f, -0.5f, 0});
        if (flags & MDL_TEXANIM_PROJECTED) {
            GrTransformTranslate(GR_TRANSFORM_TEXTURE, {0.5f, 0.5f, 0});
            GrTransformScale(GR_TRANSFORM_TEXTURE, {0.5f, -0.5f, 1});
        }
        GrModelSetTextureTransform(m->m_grModel, i);
    }
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

// Files whose skeleton or emitters the pose could not follow, logged once.
void LogDamaged(CModelGeom* geom, const char* what) {
    if (geom->m_poseLogged)
        return;
    geom->m_poseLogged = true;
    MdlLogNamed(LOG_ERROR, what, geom->m_name);
}

}  // namespace

uint32_t MdlPoseDepthRoom() {
    uint32_t pushes = 0, slot = 0;
    GrTransformGetUse(W, &pushes, &slot);
    // The sums are clamped before the subtraction, because unsigned values would wrap on a full
    // stack; a stack used up gives 0.
    const uint32_t byPushes =
        GR_TRANSFORM_PUSHES - 1 -
        std::min<uint32_t>(pushes + MDL_POSE_SPARE_PUSHES, GR_TRANSFORM_PUSHES - 1);
    const uint32_t bySlots =
        (GR_TRANSFORM_MATRICES - 1 -
         std::min<uint32_t>(slot + MDL_POSE_SPARE_SLOTS, GR_TRANSFORM_MATRICES - 1)) /
        MDL_POSE_SLOTS_PER_LEVEL;
    return std::min({MDL_POSE_MAX_DEPTH, byPushes, bySlots});
}

// Index 0 means the model's own skeleton, and others count from 1, so 2 reads m_animSkels[1]. The
// answer can be null, which KeysOf takes as no keys.
const CModelSkel* MdlSequenceSkeleton(const CModel* m, const MdlSeqEntry* seq) {
    const CModelSkel* skel = m->m_skel;
    if (!seq || !seq->skelIndex)
        return skel;
    // The loader keeps skelIndex within the animation files.
    return seq->skelIndex <= skel->m_animSkels.Count() ? skel->m_animSkels[seq->skelIndex - 1]
                                                       : nullptr;
}

void MdlPose(CModel* m, float w) {
    const CModelSkel* skel = m->m_skel;
    const CModelGeom* geom = m->m_geom;
    ASSERT_TEXT(m->m_grModel && m->m_primary.seq, "a posed model is built with content");
    ASSERT_TEXT(skel, "every instance has a skeleton");
    const CModelSkel* skel1 = MdlSequenceSkeleton(m, m->m_primary.seq);
    const CModelSkel* skel2 = w != 0 ? MdlSequenceSkeleton(m, m->m_secondary.seq) : nullptr;
    // Without a second skeleton the primary sequence plays at full weight instead of fading
    // towards the base pose.
    if (w != 0 && !skel2)
        w = 0;
    if (!skel1)
        skel1 = skel;  // an animation file that did not load: the base pose
    // The loop runs over the model's own bone count, so an animation skeleton with fewer tracks
    // cannot supply the bases and flags; the model's own then does.
    const CModelSkel* bones = skel1->m_boneTracks.count >= skel->m_boneTracks.count ? skel1 : skel;

    if (m->m_emitterMatrices.Count() != geom->m_emitterCount) {
        m->m_emitterMatrices.SetCount(geom->m_emitterCount);
        for (GrMatrix& matrix : m->m_emitterMatrices)
            GrMatrixSetIdentity(&matrix);
    }
    if (m->m_streakEdges.Count() != 2 * geom->m_streakCount)
        m->m_streakEdges.SetCount(2 * geom->m_streakCount);

    const uint32_t room = MdlPoseDepthRoom();
    if (!room) {
        LogDamaged(m->m_geom, "Model: '%S' is linked too deep to be posed");
        return;
    }
    Walk walk{m};
    walk.worldSlots = IGrModelGetWorldCount(IGrModelFromHandle(m->m_grModel));
    if (m->m_grEffectModel)
        walk.effectSlots = IGrModelGetWorldCount(IGrModelFromHandle(m->m_grEffectModel));
    uint32_t depth = 0, deformer = 0;
    const uint32_t count = skel->m_boneTracks.count;
    for (uint32_t i = 0; i < count; ++i) {
        const Bone bone = BoneOf(bones, i);
        uint32_t back = bone.flags & MDL_BONE_POP_MASK;
        // The pop count may neither go below the walk's starting level nor leave the stack deeper
        // than room. From depth 2, a pop of 5 becomes 2 and the bone lands at depth 1; at depth 20
        // with room 20, a pop of 0 becomes 1 and the depth stays.
        if (back > depth || depth + 1 - back > room) {
            walk.damaged = true;
            back = depth + 1 > room ? 1 : depth;
        }
        GrTransformPushPop(W, back);
        depth = depth + 1 - back;

        uint32_t end = 0;
        const BoneKeys k1 = KeysOf(skel1, i);
        // Deformers replace the blend by w for their bone: the primary track is mixed with the
        // entry's own track by the entry's weight.
        if (DeformersOf(m, i, &deformer, &end)) {
            for (uint32_t d = deformer; d < end; ++d) {
                const MdlDeformer& entry = m->m_deformers[d];
                const BoneKeys k2 = KeysOf(MdlSequenceSkeleton(m, entry.track.seq), i);
                BoneFromTwo(bone, k1, m->m_primary.time, k2, entry.track.time, entry.weight);
            }
        } else if (w != 0) {
            BoneFromTwo(bone, k1, m->m_primary.time, KeysOf(skel2, i), m->m_secondary.time, w);
        } else {
            BoneFromOne(bone, k1, m->m_primary.time);
        }
        if (bone.flags & MDL_BONE_LIGHT)
            PlaceLight(&walk);
        if (const uint32_t points = (bone.flags >> MDL_BONE_POINTS_SHIFT) & MDL_BONE_POINTS_MASK)
            UpdatePoints(&walk, points);
        // Takes the pivot off again so the matrix applies to points in model space; for an unkeyed
        // bone that is no billboard, +base and -base cancel. Lights and action points come before
        // it because their positions are relative to the pivot.
        GrTransformTranslate(W, {-bone.base.x, -bone.base.y, -bone.base.z});
        // Bones without a matrix take no slot number: if bone 1 of three is flagged, bone 2 writes
        // slot 1.
        if (!(bone.flags & MDL_BONE_NO_MATRIX)) {
            if (walk.slot < walk.worldSlots)
                GrModelSetTransform(m->m_grModel, walk.slot);
            if (walk.slot < walk.effectSlots)
                GrModelSetTransform(m->m_grEffectModel, walk.slot);
            ++walk.slot;
        }
    }
    if (depth)
        GrTransformPop(W, depth);
    AnimateTextures(m, w);
    // Read after AnimateTextures, which can refuse scales too, and then cleared so that the next
    // model posed does not inherit it.
    walk.damaged |= s_scaleRefused;
    s_scaleRefused = false;
    if (walk.damaged)
        LogDamaged(m->m_geom,
                   "Model: '%S' has bones past its hierarchy, points or lights, or scales of "
                   "no size");
    else if (walk.emitter != geom->m_emitterCount || walk.streak != geom->m_streakCount)
        LogDamaged(m->m_geom, "Model: '%S' has emitters its action points do not place");
}
