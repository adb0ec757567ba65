// Cloth. See GrCloth.h.
#include "Engine/Gr/GrCloth.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrVec3.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Simulates cloth as particles in world space and writes it out as vertices for drawing.
// GrClothCreate checks a description and builds the full level; constraints, a coarser level,
// soft-lock weights and colliders are then added by their own calls, each of which refuses the
// cloth on bad input. Update runs at most one fixed time step per call: it places or carries the
// particles, integrates them, relaxes constraints and colliders, and refreshes bound and normals.
// OutputVertices blends the last two steps by the time left and moves the result into the draw's
// space. Locked particles come first in both levels, and the coarser level's particles are the
// first ones of the full level, so one index means the same particle in either.
constexpr float CLOTH_INF = std::numeric_limits<float>::infinity();
constexpr uint32_t LEVELS = 2;

// One switch for all cloths. Relaxed order is enough because the flag guards no other data.
std::atomic<bool> s_enabled{true};

// Holds two particles at a wanted distance. The rest length carries the anchor's scale once the
// cloth has been placed, see ScaleRestLengths.
struct Constraint {
    uint32_t index[2];
    float rest;
};
static_assert(sizeof(Constraint) == 12);

// Centre, axis and radius are in the space of the model transform named here; Collide brings them
// to world space. The plane uses the axis as its normal and ignores the radius.
struct Collider {
    uint32_t type;
    uint32_t transform;
    Coord3f centre;
    Coord3f axis;
    float radius;
};

// Rebuilds one particle that the coarser level lacks as a weighted sum of three that it has.
struct Derivation {
    float weight[3];
    uint16_t index[3];
};

// The particles of one level of detail.
struct Level {
    // Positions after the latest step, with the step before it in previous. Their difference is
    // the particle's velocity, so setting both to the same value brings it to rest.
    TArray<Coord3f> positions;
    TArray<Coord3f> previous;
    uint32_t count = 0;
    TArray<Constraint> constraints{21};
    // Rest positions of the locked particles, and where their bones put them in the current step.
    TArray<Coord3f> lockedRest{21};
    TArray<Coord3f> lockedWorld{21};
    TArray<uint16_t> indices{128};  // front triangles, then the back side's
};

inline Coord3f Lerp(const Coord3f& a, const Coord3f& b, float f) {
    return IGrVecAdd(a, IGrVecScale(IGrVecSub(b, a), f));
}
inline bool Finite(float v) {
    return std::isfinite(v);
}
inline Coord3f Translation(const GrMatrix& m) {
    return {m.m[0][3], m.m[1][3], m.m[2][3]};
}
// The base library's table reciprocal (MathReciprocal) inline, for the
// relaxation's inner loop; 0 for what the table cannot take.
inline float Recip(const uint32_t* table, float v) {
    // The negated comparisons also turn away NaN, which fails both tests. Zero, denormal and
    // negative values end here too.
    if (!(v >= std::numeric_limits<float>::min()) || !(v < CLOTH_INF))
        return 0.0f;
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    // The top 8 mantissa bits choose the table entry, and the subtraction mirrors the exponent.
    // For v = 4 (0x40800000) it leaves 0x3e000001, just over 0.125, to which the entry adds the
    // mantissa.
    bits = table[(bits >> 15) & 0xff] + 0x7e800001u - (bits & 0xff800000u);
    std::memcpy(&v, &bits, 4);
    return v;
}
// About 1 / sqrt(m) in one refinement step, from the float's bits.
inline float ApproxRSqrt(float m) {
    uint32_t bits;
    std::memcpy(&bits, &m, 4);
    // Halving the negated bits halves and negates the exponent, which is the first guess. For m =
    // 4 the guess is exactly 0.5 and the refinement keeps it; for m = 2 it is 0.75, refined to
    // about 0.706 against the true 0.707. For m = 0 the result is large but finite, so scaling a
    // zero vector by it still gives zero.
    bits = (0xBE800000u - bits) >> 1;
    float y;
    std::memcpy(&y, &bits, 4);
    return y * (1.47f - 0.47f * m * y * y);
}

template <uint32_t SETS>
void WriteVertices(uint8_t* out, uint32_t count, const Coord3f* positions, const Coord3f* normals,
                   const float* texCoords, float normalSign) {
    // Position and normal take 6 floats and each texture set 2, so one set makes 8 floats or 32
    // bytes. This stride has to agree with m_vertexSize, by which OutputVertices finds the back
    // side's half of the buffer.
    constexpr uint32_t floats = 6 + 2 * SETS;
    auto* f = reinterpret_cast<float*>(out);
    for (uint32_t i = 0; i < count; ++i, f += floats) {
        f[0] = positions[i].x;
        f[1] = positions[i].y;
        f[2] = positions[i].z;
        f[3] = normals[i].x * normalSign;
        f[4] = normals[i].y * normalSign;
        f[5] = normals[i].z * normalSign;
        std::memcpy(f + 6, texCoords + size_t(i) * 2 * SETS, 8 * SETS);
    }
}

using WriterProc = void (*)(uint8_t*, uint32_t, const Coord3f*, const Coord3f*, const float*,
                            float);
// Indexed by the number of sets less one; CheckDesc keeps that number within the table.
constexpr WriterProc WRITERS[GR_CLOTH_MAX_SETS] = {WriteVertices<1>, WriteVertices<2>,
                                                   WriteVertices<3>, WriteVertices<4>};

class CIGrCloth final : public CIGrDynamic {
public:
    explicit CIGrCloth(const GrClothDesc& desc)
        : CIGrDynamic(desc.groupCount, desc.groupTransformCounts, desc.transformIndexCount,
                      desc.transformIndices) {}

    uint32_t GetVertexFvf() const override {
        return m_fvf;
    }
    uint32_t GetIndexCount() const override {
        // A refused or disabled cloth reports no indices and no vertices, which is how it drops
        // out of the draw while its model stays.
        return Drawn() ? m_levels[m_lod].indices.Count() : 0;
    }
    uint32_t GetVertexCount() const override {
        return Drawn() ? m_levels[m_lod].count * (m_doubleSided ? 2 : 1) : 0;
    }
    void OutputVertices(uint32_t vertexCount, void* destVertices, uint32_t destFvf,
                        uint32_t indexCount, uint16_t* destIndices, const GrMatrix* boneMatrices,
                        const GrMatrix* view, uint32_t* positionsFinal,
                        uint32_t materialFlags) override;

    bool Drawn() const {
        return !m_refused && s_enabled.load(std::memory_order_relaxed);
    }
    // Sets the flag that Drawn tests, so from here on Update returns at once and both counts are
    // zero.
    void Refuse(const char* why) {
        LogMsg(LOG_ERROR, "Cloth %u refused: %s; its model is drawn without it\n", m_id, why);
        m_refused = true;
    }
    bool Fill(Level& level, uint32_t count, uint32_t indexCount, const uint16_t* indices,
              const Coord3f* positions);
    void Update(float elapsed, uint32_t iterations, CIGrModel* model, uint32_t submodel,
                Coord3f acceleration, float divisor);
    void ScaleRestLengths(float factor);
    void Collide(Level& level, const Collider& collider, const GrMatrix& m);
    void ComputeNormals();
    void SetLod(uint32_t level);

    Level m_levels[LEVELS];
    uint32_t m_flags = 0;
    bool m_doubleSided = false;
    // Set until the first step has placed the particles at the anchor. Until then the rest lengths
    // are unscaled.
    bool m_resetPending = true;
    bool m_refused = false;
    uint32_t m_fvf = 0;
    uint32_t m_vertexSize = 0;
    // The matrix of particle 0's bone at the latest step and at the one before it. OutputVertices
    // blends the two just as it blends the particles.
    GrMatrix m_anchor{};
    GrMatrix m_anchorPrevious{};
    // The anchor scale already multiplied into the rest lengths of both levels.
    float m_scale = 1.0f;
    uint32_t m_lod = 0;
    uint32_t m_lodLevels = 1;
    // Time until the next step is due. OutputVertices also reads it as the blend between the last
    // two steps.
    float m_timeLeft = 0.0f;
    TArray<Coord3f> m_normals{21};
    TArray<Coord3f> m_normalsPrevious{21};
    // Particles 0 to m_lockedCount - 1 follow their bones; the simulation moves the rest.
    uint32_t m_lockedCount = 0;
    TArray<Collider> m_colliders{7};
    TArray<float> m_texCoords;
    uint32_t m_sets = 0;
    TArray<Derivation> m_derivations{12};
    // Bone group by particle: for the locked ones, or for all of them when the description asks
    // for soft lock.
    TArray<uint32_t> m_vertGroups;
    TArray<Coord3f> m_restPositions;
    // Pull towards the bone, 0 to leave a particle free and 1 to pin it, starting at the first
    // unlocked particle.
    TArray<float> m_softLock;
    // Output scratch, reused from draw to draw.
    TArray<Coord3f> m_outPositions;
    TArray<Coord3f> m_outNormals;
};

// Takes in one level's triangles and starting positions. m_doubleSided and m_lockedCount have to
// be set before the call, and count must be at least m_lockedCount. A bad triangle list is turned
// away before the level is touched.
bool CIGrCloth::Fill(Level& level, uint32_t count, uint32_t indexCount, const uint16_t* indices,
                     const Coord3f* positions) {
    if (indexCount % 3 || (indexCount && !indices))
        return false;
    for (uint32_t i = 0; i < indexCount; ++i)
        if (indices[i] >= count)
            return false;
    level.count = count;
    level.indices.SetCount(indexCount * (m_doubleSided ? 2 : 1));
    if (indexCount)
        std::memcpy(level.indices.Ptr(), indices, indexCount * sizeof(uint16_t));
    if (m_doubleSided) {
        uint16_t* back = level.indices.Ptr() + indexCount;
        for (uint32_t t = 0; t < indexCount; t += 3) {
            // The back side uses a second copy of the vertices, count places further on, with the
            // winding reversed. With 4 particles, triangle 0, 1, 2 becomes 6, 5, 4.
            back[t] = uint16_t(indices[t + 2] + count);
            back[t + 1] = uint16_t(indices[t + 1] + count);
            back[t + 2] = uint16_t(indices[t] + count);
        }
    }
    level.positions.SetCount(count);
    level.previous.SetCount(count);
    for (uint32_t i = 0; i < count; ++i)
        level.positions[i] = level.previous[i] = positions[i];
    level.lockedRest.SetCount(m_lockedCount);
    level.lockedWorld.SetCount(m_lockedCount);
    for (uint32_t i = 0; i < m_lockedCount; ++i)
        level.lockedRest[i] = level.lockedWorld[i] = positions[i];
    return true;
}

// Multiplies by a relative factor on both levels, so a change of level finds its lengths at the
// current scale. Going from scale 2 to scale 3 takes a factor of 1.5.
void CIGrCloth::ScaleRestLengths(float factor) {
    for (Level& level : m_levels)
        for (uint32_t c = 0; c < level.constraints.Count(); ++c)
            level.constraints[c].rest *= factor;
}

// Pushes the unlocked particles of a level out of one collider, changing positions but not
// previous. Locked particles are left out because Update puts them back on their bones after the
// colliders.
void CIGrCloth::Collide(Level& level, const Collider& collider, const GrMatrix& m) {
    const Coord3f c = GrMatrixTransformPoint(m, collider.centre);
    Coord3f n = GrMatrixTransformVector(m, collider.axis);
    n = IGrVecScale(n, IGrFastRSqrt(IGrVecDot(n, n)));
    const float r = collider.radius * GrMatrixGetMaxScale(m);
    const float rr = r * r;
    Coord3f* p = level.positions.Ptr();
    for (uint32_t i = m_lockedCount; i < level.count; ++i) {
        switch (collider.type) {
            case GR_CLOTH_HALF_CYLINDER: {
                const Coord3f g = IGrVecSub(p[i], c);
                const float t = IGrVecDot(g, n);
                // Particles behind the centre are left alone, so the cylinder begins at its centre
                // and runs on along the axis without end.
                if (t < 0.0f)
                    break;
                const Coord3f q = IGrVecSub(g, IGrVecScale(n, t));
                const float qq = IGrVecDot(q, q);
                // (rr + qq) / 2r is one Newton step towards the distance from the axis, starting
                // at r, and saves a square root. It comes out no smaller than the true distance,
                // so a particle is not thrown past the surface. With r = 2 and distance 1 it gives
                // 1.25 and the particle lands at 1.6; at distance 1.9 it lands at about 1.997.
                // Later passes close the gap.
                if (qq < rr)
                    p[i] = IGrVecAdd(IGrVecAdd(c, IGrVecScale(n, t)),
                                     IGrVecScale(q, r / ((rr + qq) / (2.0f * r) + 1e-8f)));
                break;
            }
            case GR_CLOTH_PLANE: {
                const float below = IGrVecDot(n, c) - IGrVecDot(n, p[i]);
                if (below > 0.0f)
                    p[i] = IGrVecAdd(p[i], IGrVecScale(n, below));
                break;
            }
            default: {  // sphere; the types were checked when the collider was added
                const Coord3f g = IGrVecSub(p[i], c);
                const float gg = IGrVecDot(g, g);
                if (gg < rr)
                    p[i] = IGrVecAdd(c, IGrVecScale(g, r / ((rr + gg) / (2.0f * r) + 1e-8f)));
                break;
            }
        }
    }
}

// Swaps the last step's normals into m_normalsPrevious for blending, then sums the new ones from
// the triangles of the current level. The normal arrays must already have that level's count,
// which SetLod sees to.
void CIGrCloth::ComputeNormals() {
    const Level& level = m_levels[m_lod];
    std::swap(m_normals, m_normalsPrevious);
    ASSERT_TEXT(m_normals.Count() == m_normalsPrevious.Count(), "a.Count() == b.Count()");
    for (uint32_t i = 0; i < m_normals.Count(); ++i)
        m_normals[i] = {0.0f, 0.0f, 0.0f};
    // Only the front triangles count. The back side's indices reach beyond the particles, and its
    // normals are the front's negated on output.
    const uint32_t front = level.indices.Count() / (m_doubleSided ? 2 : 1);
    const uint16_t* t = level.indices.Ptr();
    const Coord3f* p = level.positions.Ptr();
    for (uint32_t i = 0; i < front; i += 3) {
        Coord3f n;
        // The cross product is left at its own length, twice the triangle's area, so larger
        // triangles weigh more in a shared particle's normal.
        MathCrossProduct(&n, IGrVecSub(p[t[i + 1]], p[t[i]]), IGrVecSub(p[t[i + 2]], p[t[i]]));
        for (uint32_t k = 0; k < 3; ++k)
            m_normals[t[i + k]] = IGrVecAdd(m_normals[t[i + k]], n);
    }
    if (m_flags & GR_CLOTH_NORMALIZE)
        for (uint32_t i = 0; i < m_normals.Count(); ++i)
            m_normals[i] =
                IGrVecScale(m_normals[i], ApproxRSqrt(IGrVecDot(m_normals[i], m_normals[i])));
}

// Advances the cloth by at most one step of GR_CLOTH_STEP. The order matters: the anchor's
// movement is measured before m_anchor is replaced, the scale is settled before relaxation, and
// bound and normals come last from the final positions.
void CIGrCloth::Update(float elapsed, uint32_t iterations, CIGrModel* model, uint32_t submodel,
                       Coord3f acceleration, float divisor) {
    if (!Drawn())
        return;
    if (!(elapsed >= 0.0f) || !Finite(elapsed))
        elapsed = 0.0f;
    // A cloth waiting to be placed goes on even with no time elapsed, so it stands at its anchor
    // from the first call.
    if (elapsed < 1e-8f && !m_resetPending)
        return;
    m_timeLeft -= elapsed;
    if (m_timeLeft > 0.0f)
        return;
    // A late call carries its lateness over: with a quarter step left and half a step elapsed,
    // three quarters remain. After three whole steps the sum is still negative and becomes 0, so
    // the extra time is dropped and not caught up.
    m_timeLeft = std::max(m_timeLeft + GR_CLOTH_STEP, 0.0f);
    if (!IGrVecFinite(acceleration) || !Finite(divisor)) {
        // Wind and weight come from model files.
        LOG_THROTTLED(LOG_ERROR, "Cloth %u: acceleration or inertia not finite; taken as still",
                      m_id);
        acceleration = {0.0f, 0.0f, 0.0f};
        divisor = 1.0f;
    }
    // Keeps 30 / divisor finite in the inertia term below.
    if (divisor == 0.0f)
        divisor = 1e-8f;
    if (submodel >= model->m_submodel.Count()) {
        LOG_THROTTLED(LOG_ERROR, "Cloth %u: model has no submodel %u", m_id, submodel);
        return;
    }
    uint32_t boneCount = 0;
    const GrMatrix* bones = IGrModelGetCombined(model, submodel, &boneCount);
    // The groups in m_vertGroups index this array directly, so a model with fewer matrices would
    // be read past its end.
    if (boneCount < m_groupCount) {
        LOG_THROTTLED(LOG_ERROR, "Cloth %u: %u bone matrices for its %u groups; not stepped", m_id,
                      boneCount, m_groupCount);
        return;
    }
    // CheckDesc insists on at least one particle with a group, so entry 0 exists.
    const GrMatrix& anchor = bones[m_vertGroups[0]];
    Level& level = m_levels[m_lod];
    bool reset = false;
    // First step: the particles take their rest shape under the anchor with no velocity, and the
    // rest lengths take on its scale.
    if (m_resetPending) {
        m_scale = GrMatrixGetMaxScale(anchor);
        if (m_scale != 1.0f)
            ScaleRestLengths(m_scale);
        for (uint32_t i = 0; i < level.count; ++i)
            level.positions[i] = level.previous[i] =
                GrMatrixTransformPoint(anchor, m_restPositions[i]);
        m_resetPending = false;
        reset = true;
    } else {
        const Coord3f moved = IGrVecSub(Translation(anchor), Translation(m_anchor));
        // An anchor that jumps further than this in one step takes the whole cloth along.
        // Simulating the jump would stretch the cloth from the old place to the new one.
        if (IGrVecDot(moved, moved) > GR_CLOTH_CARRY_DISTANCE * GR_CLOTH_CARRY_DISTANCE) {
            for (uint32_t i = 0; i < level.count; ++i)
                level.positions[i] = level.previous[i] = IGrVecAdd(level.previous[i], moved);
            reset = true;
        }
    }
    // After a reset both anchors are equal, so drawing does not sweep the cloth across the jump.
    m_anchorPrevious = reset ? anchor : m_anchor;
    m_anchor = anchor;
    const float scale = GrMatrixGetMaxScale(anchor);
    // Rest lengths already hold m_scale, so only the ratio is applied. A scale of 0 cannot be
    // divided by and is left as it is.
    if (std::fabs(scale - m_scale) > 1e-8f && m_scale > 0.0f) {
        ScaleRestLengths(scale / m_scale);
        m_scale = scale;
    }
    if (!reset) {
        const Coord3f d = IGrVecSub(Translation(m_anchor), Translation(m_anchorPrevious));
        const float length = std::sqrt(IGrVecDot(d, d));
        // The cloth lags behind a moving anchor: its movement in the step is taken off the
        // acceleration, and a larger divisor weakens this. A movement of 2 along x with divisor 10
        // subtracts 6 from x.
        if (length > 1e-8f)
            acceleration = IGrVecSub(acceleration, IGrVecScale(d, 30.0f / divisor));
    }
    ASSERT_TEXT(m_vertGroups.Count() >= m_lockedCount, "m_vertGroups.Count() >= m_numLockedVerts");
    const Coord3f pull = IGrVecScale(acceleration, GR_CLOTH_STEP * GR_CLOTH_STEP);
    for (uint32_t i = 0; i < level.count; ++i) {
        const Coord3f& p = level.positions[i];
        Coord3f& q = level.previous[i];
        // Verlet step: the new position is 2p - q + pull, so p = 5, q = 4 and pull = 0.1 give 6.1.
        // It is written over the older position, and the swap below then makes it the current one.
        q = IGrVecAdd(IGrVecSub(IGrVecScale(p, 2.0f), q), pull);
    }
    std::swap(level.positions, level.previous);
    for (uint32_t i = 0; i < m_lockedCount; ++i)
        level.lockedWorld[i] = GrMatrixTransformPoint(bones[m_vertGroups[i]], level.lockedRest[i]);
    const uint32_t worlds = IGrModelGetWorldCount(model);
    const GrMatrix* combined = model->m_combiner.combined.Ptr();
    iterations = std::min(iterations, GR_CLOTH_MAX_ITERATIONS);
    // Has to be taken after the swap, which exchanges the two arrays.
    Coord3f* p = level.positions.Ptr();
    const Constraint* constraints = level.constraints.Ptr();
    const Constraint* constraintsEnd = constraints + level.constraints.Count();
    const uint32_t* recip = MathReciprocalTable();
    // Each pass relaxes the constraints, then the colliders, then restores the locked particles.
    // Constraints move both ends alike, locked or not, so the pinning comes last to leave the
    // locked ones exactly on their bones.
    for (uint32_t pass = 0; pass < iterations; ++pass) {
        for (const Constraint* k = constraints; k != constraintsEnd; ++k) {
            const Coord3f delta = IGrVecSub(p[k->index[1]], p[k->index[0]]);
            const float s = k->rest * k->rest + IGrVecDot(delta, delta);
            // The length of delta is estimated by one Newton step from the rest length, without a
            // square root. With rest 2 and length 3, s is 13, approx 3.25, inverse about 0.31 and
            // move about 0.19, so each end moves in by 0.58 and the length becomes about 1.85.
            // With length 1, move is -0.3 and the ends part to 1.6.
            const float approx = s * Recip(recip, 2.0f * k->rest);
            const float inverse = std::min(Recip(recip, s) * 2.0f * k->rest, 1.0f);
            const float move = 0.5f * inverse * (approx - k->rest);
            p[k->index[0]] = IGrVecAdd(p[k->index[0]], IGrVecScale(delta, move));
            p[k->index[1]] = IGrVecSub(p[k->index[1]], IGrVecScale(delta, move));
        }
        for (uint32_t c = 0; c < m_colliders.Count(); ++c) {
            const Collider& collider = m_colliders[c];
            // GrClothAddCollider has no model to check the index against, so it is checked here
            // against the model being stepped.
            if (collider.transform >= worlds) {
                LOG_THROTTLED(LOG_ERROR, "Cloth %u: collider on transform %u of a model of %u",
                              m_id, collider.transform, worlds);
                continue;
            }
            Collide(level, collider,
                    combined[model->m_combiner.worldToCombined[collider.transform]]);
        }
        for (uint32_t i = 0; i < m_lockedCount; ++i)
            p[i] = level.lockedWorld[i];
    }
    // Without this, the shifts made by relaxation after a placement would count as velocity in the
    // next step.
    if (reset)
        for (uint32_t i = 0; i < level.count; ++i)
            level.previous[i] = p[i];
    IGrBox box;
    for (uint32_t i = 0; i < level.count; ++i)
        box.Grow(p[i]);
    // Values that are not finite would feed into each later step through previous, so the cloth
    // starts again from its rest shape without velocity.
    if (!IGrVecFinite(box.min) || !IGrVecFinite(box.max)) {
        LOG_THROTTLED(LOG_ERROR, "Cloth %u: the simulation ran away; placed again at rest", m_id);
        for (uint32_t i = 0; i < level.count; ++i)
            p[i] = level.previous[i] = GrMatrixTransformPoint(m_anchor, m_restPositions[i]);
        GrDynamicResetBound(this);
        ComputeNormals();
        return;
    }
    // The bound is handed over in the anchor's space. An anchor with no inverse cannot give one,
    // so the bound is reset instead.
    GrMatrix inverse = m_anchor;
    if (GrMatrixInvert(&inverse)) {
        const Coord3f a = GrMatrixTransformPoint(inverse, box.min);
        const Coord3f b = GrMatrixTransformPoint(inverse, box.max);
        GrDynamicSetBoundFromBox(this, {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)},
                                 {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)});
    } else {
        GrDynamicResetBound(this);
    }
    ComputeNormals();
}

// Switches the simulated and drawn level, with requests past the last level taking the last.
// Shared particles keep position and velocity.
void CIGrCloth::SetLod(uint32_t wanted) {
    const uint32_t next = std::min(wanted, m_lodLevels - 1);
    if (next == m_lod)
        return;
    // Makes the next step due at once, which also computes normals for the new particle count.
    // Until then the blend in OutputVertices stands at the latest positions.
    m_timeLeft = 0.0f;
    Level& from = m_levels[m_lod];
    Level& to = m_levels[next];
    m_normals.SetCount(to.count);
    m_normalsPrevious.SetCount(to.count);
    const uint32_t shared = std::min(from.count, to.count);
    for (uint32_t i = 0; i < shared; ++i) {
        to.positions[i] = from.positions[i];
        to.previous[i] = from.previous[i];
    }
    // Going back to the full level, the particles the coarse one lacked are rebuilt from it and
    // start without velocity. If the coarse level has 10 particles, particle 12 uses derivation 2.
    if (next == 0) {
        for (uint32_t i = from.count; i < to.count; ++i) {
            const Derivation& d = m_derivations[i - from.count];
            Coord3f p{0.0f, 0.0f, 0.0f};
            for (uint32_t k = 0; k < 3; ++k)
                p = IGrVecAdd(p, IGrVecScale(from.positions[d.index[k]], d.weight[k]));
            to.positions[i] = to.previous[i] = p;
        }
    }
    m_lod = next;
}

// Writes the current level in the draw's space, blended between the last two steps. The caller's
// counts must be those GetVertexCount and GetIndexCount report.
void CIGrCloth::OutputVertices(uint32_t vertexCount, void* destVertices, uint32_t destFvf,
                               uint32_t indexCount, uint16_t* destIndices,
                               const GrMatrix* boneMatrices, const GrMatrix*,
                               uint32_t* positionsFinal, uint32_t) {
    const Level& level = m_levels[m_lod];
    const uint32_t verts = level.count;
    ASSERT_TEXT(destFvf == m_fvf, "vertexFvf == m_fvf");
    ASSERT_TEXT(indexCount == GetIndexCount(), "indexCount == m_ib[m_lodLevel].Count()");
    ASSERT_TEXT(vertexCount == GetVertexCount(),
                "vertexCount == the level's, doubled when double-sided");
    ASSERT_TEXT(verts <= m_restPositions.Count(), "verts <= m_restPositions.Count()");
    ASSERT_TEXT(verts == m_normals.Count() && verts == m_normalsPrevious.Count(),
                "verts == m_normals.Count() && verts == m_normalsPrev.Count()");
    *positionsFinal = 1;
    if (!vertexCount)
        return;
    GrMatrix identity;
    GrMatrixSetIdentity(&identity);
    // Right after a step with a full step left, f is 0 and the previous positions are drawn; with
    // a quarter step left it is 0.75. The picture thus trails the simulation by up to one step but
    // moves smoothly between steps.
    const float f = 1.0f - m_timeLeft / GR_CLOTH_STEP;
    GrMatrix m;
    // The anchor is blended with the same f as the particles, so the two stay matched when its
    // inverse takes the cloth out of world space.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c)
            m.m[r][c] =
                m_anchorPrevious.m[r][c] + f * (m_anchor.m[r][c] - m_anchorPrevious.m[r][c]);
    m.flags = m_anchor.flags | m_anchorPrevious.flags;
    GrMatrixInvert(&m);
    GrMatrix t;
    GrMatrixMultiply(&t, boneMatrices ? boneMatrices[0] : identity, m);
    m_outPositions.SetCount(verts);
    m_outNormals.SetCount(verts);
    // Where a particle's bone puts its rest position.
    auto pinned = [&](uint32_t i) {
        return GrMatrixTransformPoint(boneMatrices ? boneMatrices[m_vertGroups[i]] : identity,
                                      m_restPositions[i]);
    };
    // The flag can come from the description before any weights have been set, so both are tested.
    const bool soft = (m_flags & GR_CLOTH_SOFT_LOCK) && m_softLock.Count();
    for (uint32_t i = 0; i < verts; ++i) {
        // Locked particles skip the simulated blend and use the draw's own bone matrices, so the
        // attached edge does not trail the body.
        if (i < m_lockedCount) {
            m_outPositions[i] = pinned(i);
            continue;
        }
        Coord3f s = GrMatrixTransformPoint(t, Lerp(level.previous[i], level.positions[i], f));
        // Moves a particle part of the way to its bone: from 2 towards 6 with weight 0.25 gives 3.
        if (soft)
            s = IGrVecAdd(s, IGrVecScale(IGrVecSub(pinned(i), s), m_softLock[i - m_lockedCount]));
        m_outPositions[i] = s;
    }
    for (uint32_t i = 0; i < verts; ++i) {
        const Coord3f n = m_lod == 0 ? Lerp(m_normalsPrevious[i], m_normals[i], f) : m_normals[i];
        m_outNormals[i] = GrMatrixTransformVector(t, n);
    }
    auto* out = static_cast<uint8_t*>(destVertices);
    WriterProc writer = WRITERS[m_sets - 1];
    writer(out, verts, m_outPositions.Ptr(), m_outNormals.Ptr(), m_texCoords.Ptr(), 1.0f);
    // The second copy starts where the back triangles' indices expect it, verts vertices on, with
    // its normals turned round.
    if (m_doubleSided)
        writer(out + size_t(verts) * m_vertexSize, verts, m_outPositions.Ptr(), m_outNormals.Ptr(),
               m_texCoords.Ptr(), -1.0f);
    if (indexCount)
        std::memcpy(destIndices, level.indices.Ptr(), indexCount * sizeof(uint16_t));
}

CIGrCloth* ClothFromHandle(HGrCloth cloth) {
    return static_cast<CIGrCloth*>(IGrDynamicFromHandle(HandleFrom(cloth)));
}

// Why a description cannot be a cloth, or null.
const char* CheckDesc(const GrClothDesc& d) {
    const uint32_t sides = (d.flags & GR_CLOTH_DOUBLE_SIDED) ? 2 : 1;
    if (d.texCoordSets < 1 || d.texCoordSets > GR_CLOTH_MAX_SETS)
        return "texture-coordinate sets not 1..4";
    // A double-sided cloth needs two vertices per particle, so the limit is halved to keep the
    // back side's indices within 16 bits.
    if (!d.vertexCount || !d.vertices || d.vertexCount > GR_FVF_MAX_INDEXED_VERTICES / sides)
        return "vertex count beyond 16-bit indices or none";
    const uint32_t floats = 3 + 2 * d.texCoordSets;
    for (size_t i = 0; i < size_t(d.vertexCount) * floats; ++i)
        if (!Finite(d.vertices[i]))
            return "a vertex not finite";
    if (d.lockedCount > d.vertexCount)
        return "more locked particles than particles";
    const uint32_t groups = d.groupCount ? d.groupCount : 1;
    // Soft lock pulls unlocked particles towards bones too, so each particle then needs a group.
    // One grouped particle is the least allowed, since particle 0's bone is the anchor.
    const uint32_t grouped = (d.flags & GR_CLOTH_SOFT_LOCK) ? d.vertexCount : d.lockedCount;
    if (!grouped)
        return "no particle pinned to a bone";
    for (uint32_t i = 0; d.vertexGroups && i < grouped; ++i)
        if (d.vertexGroups[i] >= groups)
            return "a bone group beyond the cloth's groups";
    for (uint32_t g = 0; d.groupTransformCounts && g < groups; ++g)
        if (d.groupTransformCounts[g] < 1 || d.groupTransformCounts[g] > GR_CLOTH_MAX_BLEND)
            return "a group blending no or too many transforms";
    for (uint32_t i = 0; d.transformIndices && i < d.transformIndexCount; ++i)
        if (d.transformIndices[i] >= 0xFFFF)
            return "a transform index out of range";
    if (d.transformIndexCount && !d.transformIndices)
        return "transform indices missing";
    if (d.indexCount % 3 || (d.indexCount && !d.indices))
        return "a triangle list of a bad length";
    for (uint32_t i = 0; i < d.indexCount; ++i)
        if (d.indices[i] >= d.vertexCount)
            return "a triangle naming a particle beyond the cloth";
    return nullptr;
}

}  // namespace

// Returns null for a bad description. The flags, locked count and rest positions are set before
// Fill, which depends on them.
HGrCloth GrClothCreate(const GrClothDesc& desc) {
    if (const char* why = CheckDesc(desc)) {
        LogMsg(LOG_ERROR, "Cloth refused: %s\n", why);
        return nullptr;
    }
    GrClothDesc d = desc;
    // A description without groups gets one, the group that particles without a group list are
    // given.
    d.groupCount = desc.groupCount ? desc.groupCount : 1;
    auto* cloth = new CIGrCloth(d);
    cloth->m_flags = desc.flags;
    cloth->m_doubleSided = desc.flags & GR_CLOTH_DOUBLE_SIDED;
    cloth->m_sets = desc.texCoordSets;
    cloth->m_fvf = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORDS(desc.texCoordSets);
    cloth->m_vertexSize = GrFvfGetVertexSize(cloth->m_fvf);
    cloth->m_lockedCount = desc.lockedCount;
    GrMatrixSetIdentity(&cloth->m_anchor);
    GrMatrixSetIdentity(&cloth->m_anchorPrevious);
    const uint32_t floats = 3 + 2 * desc.texCoordSets;
    cloth->m_restPositions.SetCount(desc.vertexCount);
    cloth->m_texCoords.SetCount(desc.vertexCount * 2 * desc.texCoordSets);
    for (uint32_t i = 0; i < desc.vertexCount; ++i) {
        const float* v = desc.vertices + size_t(i) * floats;
        cloth->m_restPositions[i] = {v[0], v[1], v[2]};
        std::memcpy(&cloth->m_texCoords[i * 2 * desc.texCoordSets], v + 3, 8 * desc.texCoordSets);
    }
    const uint32_t grouped =
        (desc.flags & GR_CLOTH_SOFT_LOCK) ? desc.vertexCount : desc.lockedCount;
    cloth->m_vertGroups.SetCount(grouped);
    for (uint32_t i = 0; i < grouped; ++i)
        cloth->m_vertGroups[i] = desc.vertexGroups ? desc.vertexGroups[i] : 0;
    cloth->m_normals.SetCount(desc.vertexCount);
    cloth->m_normalsPrevious.SetCount(desc.vertexCount);
    for (uint32_t i = 0; i < desc.vertexCount; ++i)
        cloth->m_normals[i] = cloth->m_normalsPrevious[i] = {0.0f, 0.0f, 0.0f};
    // The indices were checked with the rest of the description.
    cloth->Fill(cloth->m_levels[0], desc.vertexCount, desc.indexCount, desc.indices,
                cloth->m_restPositions.Ptr());
    ASSERT_TEXT(PropIsInteractive(), "PropIsInteractive()");
    return HandleAs<HGrCloth>(HandleCreate(cloth, "HGrCloth", GR_GEOMETRY_TAG));
}

// Replaces a level's constraints; the coarser level has to be added first. All pairs are checked
// before the old ones go, and a bad one refuses the cloth.
bool GrClothSetConstraints(HGrCloth handle, uint32_t levelIndex, uint32_t count,
                           const uint16_t* pairs, const float* restLengths) {
    CIGrCloth* cloth = ClothFromHandle(handle);
    if (levelIndex >= cloth->m_lodLevels) {
        cloth->Refuse("constraints for a level it does not have");
        return false;
    }
    Level& level = cloth->m_levels[levelIndex];
    for (uint32_t k = 0; k < count; ++k) {
        // A rest length must be above zero because relaxation divides by it. The negated test
        // rejects NaN as well.
        if (pairs[2 * k] >= level.count || pairs[2 * k + 1] >= level.count ||
            !(restLengths[k] > 0.0f) || !Finite(restLengths[k])) {
            cloth->Refuse("a constraint naming no particle or of no finite length");
            return false;
        }
    }
    level.constraints.SetCountExact(count);
    // Before the first step the lengths are stored unscaled, since placement scales them; later
    // they have to take the current scale here.
    for (uint32_t k = 0; k < count; ++k)
        level.constraints[k] = {{pairs[2 * k], pairs[2 * k + 1]},
                                restLengths[k] * (cloth->m_resetPending ? 1.0f : cloth->m_scale)};
    // Relaxation works in place, each constraint seeing what those before it moved, so this order
    // is part of the result.
    std::sort(level.constraints.Ptr(), level.constraints.Ptr() + count,
              [](const Constraint& a, const Constraint& b) {
                  return a.index[0] != b.index[0] ? a.index[0] < b.index[0]
                                                  : a.index[1] < b.index[1];
              });
    return true;
}

// Adds the one coarser level, made of the full level's first vertexCount particles, with three
// weights and sources for each particle left out. With 100 particles and a level of 60, there are
// 40 derivations and the first is for particle 60.
bool GrClothAddLevel(HGrCloth handle, uint32_t vertexCount, uint32_t indexCount,
                     const uint16_t* indices, const float* weights, const uint16_t* derivedFrom) {
    CIGrCloth* cloth = ClothFromHandle(handle);
    const uint32_t full = cloth->m_levels[0].count;
    // The locked particles must all be in the coarser level, because pinning runs over them
    // whichever level is current.
    if (cloth->m_lodLevels != 1 || vertexCount < cloth->m_lockedCount || vertexCount > full ||
        !vertexCount) {
        cloth->Refuse("a second level of a bad size, or a third level");
        return false;
    }
    const uint32_t derived = full - vertexCount;
    for (uint32_t i = 0; i < derived; ++i) {
        for (uint32_t k = 0; k < 3; ++k) {
            if (derivedFrom[3 * i + k] >= vertexCount || !Finite(weights[3 * i + k])) {
                cloth->Refuse("a derived particle built from particles the level lacks");
                return false;
            }
        }
    }
    if (!cloth->Fill(cloth->m_levels[1], vertexCount, indexCount, indices,
                     cloth->m_levels[0].positions.Ptr())) {
        cloth->Refuse("a second level's triangles naming particles beyond it");
        return false;
    }
    cloth->m_derivations.SetCount(derived);
    for (uint32_t i = 0; i < derived; ++i)
        for (uint32_t k = 0; k < 3; ++k) {
            cloth->m_derivations[i].weight[k] = weights[3 * i + k];
            cloth->m_derivations[i].index[k] = derivedFrom[3 * i + k];
        }
    // Set last, so a failed call leaves the cloth with a single level.
    cloth->m_lodLevels = 2;
    return true;
}

bool GrClothSetSoftLock(HGrCloth handle, uint32_t count, const float* weights) {
    CIGrCloth* cloth = ClothFromHandle(handle);
    const uint32_t full = cloth->m_levels[0].count;
    // Groups for unlocked particles exist only if the description had GR_CLOTH_SOFT_LOCK at
    // creation, so weights cannot be added to a cloth made without it, unless all its particles
    // are locked.
    bool valid = count == full - cloth->m_lockedCount && cloth->m_vertGroups.Count() >= full;
    for (uint32_t i = 0; valid && i < count; ++i)
        valid = Finite(weights[i]);
    if (!valid) {
        cloth->Refuse("soft-lock weights not one per unlocked particle with a bone group");
        return false;
    }
    cloth->m_softLock.SetCount(count);
    for (uint32_t i = 0; i < count; ++i)
        cloth->m_softLock[i] = weights[i];
    cloth->m_flags |= GR_CLOTH_SOFT_LOCK;
    return true;
}

bool GrClothAddCollider(HGrCloth handle, uint32_t type, uint32_t transformIndex,
                        const Coord3f& centre, const Coord3f& axis, float radius) {
    CIGrCloth* cloth = ClothFromHandle(handle);
    // The transform index is not checked here, as Update tests it against the model it is given.
    bool valid = type < GR_CLOTH_COLLIDERS && Finite(centre.x) && Finite(centre.y) &&
                 Finite(centre.z) && Finite(axis.x) && Finite(axis.y) && Finite(axis.z) &&
                 radius >= 0.0f && Finite(radius);
    if (!valid) {
        cloth->Refuse("a collider of an unknown type or shape");
        return false;
    }
    cloth->m_colliders.Add({type, transformIndex, centre, axis, radius});
    return true;
}

void GrClothUpdate(HGrCloth handle, float elapsed, uint32_t iterations, HGrModel model,
                   uint32_t submodel, const Coord3f& acceleration, float inertiaDivisor) {
    ClothFromHandle(handle)->Update(elapsed, iterations, IGrModelFromHandle(model), submodel,
                                    acceleration, inertiaDivisor);
}

void GrClothSetLod(HGrCloth handle, uint32_t level) {
    ClothFromHandle(handle)->SetLod(level);
}

// While cloth is off, Update returns before touching time or particles. Switched on again, a cloth
// goes on from its old positions, and the carry in Update brings it along if its anchor has moved
// far.
void GrClothEnable(bool enable) {
    s_enabled.store(enable, std::memory_order_relaxed);
}

// Tells of a refusal by one of the later setup calls; a description turned away at creation gives
// a null handle instead.
bool GrClothIsRefused(HGrCloth handle) {
    return ClothFromHandle(handle)->m_refused;
}
