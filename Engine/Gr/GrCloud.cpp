// Particle clouds. See GrCloud.h.
#include "Engine/Gr/GrCloud.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrFvfVertex.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/GrVec3.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

constexpr float PI = 3.14159265358979f;

// AppendParticle assigns every field, so none has a default. Simulate then steps the particle and
// OutputVertices reads it. The order in the array carries no meaning, since removal and depth
// sorting both shuffle it; do not keep a particle's index across calls.
struct Particle {
    Coord3f position;
    Coord3f velocity;
    Coord3f acceleration;
    float inverseMass;
    float age;
    float lifetime;
    uint32_t variant;
};
// Three vectors of three floats, three single floats and one integer: 13 fields of 4 bytes, 52 in
// all, with no padding.
static_assert(sizeof(Particle) == 13 * 4);

struct CloudSource {
    Coord3f position;
    Coord3f normal;
};

struct CloudEmitter {
    uint32_t shape;
    float period;
    // Unspent time in seconds. It is below period whenever Emit returns, but starts equal to
    // period, so the first enabled update emits at once.
    float accumulator;
    GrEffectRange extent;
    Coord3f baseVelocity;
    // Share of the emitter's own velocity that a new particle takes over; a zero range skips that
    // step.
    GrEffectRange inherit;
    GrEffectRange outward;
    GrEffectRange randomVelocity;
    GrEffectRange mass;
    // Position and velocity at the end of the last Hermite curve. The next curve starts with the
    // same pair, which keeps the trail free of kinks where two curves meet.
    Coord3f previousPosition{};
    Coord3f previousVelocity{};
    GrMatrix transform{};
    // Holds a reference, taken in GrCloudSetEmitterModel and released there on replacement or in
    // ClearEmitters.
    CIGrModel* model = nullptr;
    // Never empty while model is set: Emit takes a random number modulo its count.
    TArray<uint32_t> submodels;
    // Vertices of the submodel last picked, copied afresh on each Emit that drops particles. While
    // it is empty, a model emitter drops its particles on the curve instead.
    TArray<CloudSource> sources;
};

// parameter is read for friction planes alone, as the share of velocity lost on contact; the other
// types ignore it.
struct Obstacle {
    MathPlane plane;
    uint32_t type;
    float parameter;
};

inline Coord3f CloudTranslation(const GrMatrix& m) {
    return {m.m[0][3], m.m[1][3], m.m[2][3]};
}
inline Coord3f Row(const GrMatrix& m, int r) {
    return {m.m[r][0], m.m[r][1], m.m[r][2]};
}
// Positive on the side the normal points to, 0 on the plane. The value is a true distance when the
// normal has unit length.
inline float PlaneSide(const MathPlane& p, const Coord3f& v) {
    return p.nx * v.x + p.ny * v.y + p.nz * v.z + p.d;
}
// Leaves the part of v perpendicular to n, which must be of unit length. For v (3, -2, 0) and n
// (0, 1, 0) the dot product is -2 and the result (3, 0, 0).
inline Coord3f RemoveAlong(const Coord3f& v, const Coord3f& n) {
    return IGrVecSub(v, IGrVecScale(n, IGrVecDot(v, n)));
}

class CIGrCloud final : public CIGrDynamic {
public:
    CIGrCloud(const GrCloudDesc& desc, const GrEffectRange& lifetime, CIGrCloud* rebirth);

    uint32_t GetVertexFvf() const override {
        return GR_EFFECT_FVF;
    }
    // Triangle clouds are drawn without indices, three vertices per particle. The caller sizes its
    // buffers by these two counts, so the particles and the quad flag must not change before
    // OutputVertices, which asserts both.
    uint32_t GetIndexCount() const override {
        return (m_flags & GR_CLOUD_QUAD_GEOMETRY) ? 6 * m_particles.Count() : 0;
    }
    uint32_t GetVertexCount() const override {
        return ((m_flags & GR_CLOUD_QUAD_GEOMETRY) ? 4 : 3) * m_particles.Count();
    }
    void OutputVertices(uint32_t vertexCount, void* destVertices, uint32_t destFvf,
                        uint32_t indexCount, uint16_t* destIndices, const GrMatrix* boneMatrices,
                        const GrMatrix* view, uint32_t* positionsFinal,
                        uint32_t materialFlags) override;

    bool Update(float dt, uint32_t emitterCount, const uint32_t* enabled);
    void Simulate(float t, uint32_t start);
    [[gnu::noinline]] bool Collide(Particle& p, const Coord3f& start, Coord3f startVelocity,
                                   float t) const;
    void Emit(CloudEmitter& emitter, float dt);
    void AppendParticle(CloudEmitter& emitter, float dt, const Coord3f& curve,
                        const Coord3f& derivative);
    void ClearEmitters();  // releasing their models

    // Size factor while there is no scale table. With one it holds the largest key, and then
    // serves just to widen the bound in Update.
    float m_baseSize;
    Coord3f m_force;
    Coord3f m_acceleration;
    float m_drag;
    GrEffectRange m_lifetime;
    // The longest life a particle can draw. It caps the catch-up time in Emit and sets the time
    // span of the colour and scale tables.
    float m_lifetimeMax;
    CIGrCloud* m_rebirth;
    uint32_t m_rebirthProbability;
    uint32_t m_flags;
    TArray<Particle> m_particles{64};
    TArray<CloudEmitter*> m_emitters{4};
    TArray<Obstacle> m_obstacles{4};
    // Never empty: the constructor adds opaque white, so the last index, count - 1, cannot wrap
    // below 0.
    TArray<uint32_t> m_colors{16};
    TArray<float> m_scales{16};
    // Table entries per second of age, shared by colours and scales. At 0 every age falls on entry
    // 0, which is how a single constant colour works.
    float m_tableRate = 0.0f;
    // Set by the first Update. Until then, giving an emitter its transform also moves the start of
    // its first curve there.
    bool m_placed = false;
    // Limits the message about dropped particles to one per cloud, since a full cloud would
    // otherwise log on each update.
    bool m_dropLogged = false;
    // Frame animation: four (u, v) corners per frame.
    TArray<float> m_frames;
    uint32_t m_frameFirst = 0;
    float m_framesPerSecond = 0.0f;
    // Grown by each Simulate call and emptied at the start of Update, so it covers old and newly
    // emitted particles alike.
    IGrBox m_box;

protected:
    ~CIGrCloud() override;
};

// The description must have been checked: the probability is expected in 0..1, mapped here to
// 0..CRANDOM15_MAX. The flat flag brings quad geometry with it, because OutputVertices handles
// flat particles in its quad branch alone.
CIGrCloud::CIGrCloud(const GrCloudDesc& desc, const GrEffectRange& lifetime, CIGrCloud* rebirth)
    : CIGrDynamic(desc.transformIndex),
      m_baseSize(desc.baseSize),
      m_force(desc.force),
      m_acceleration(desc.acceleration),
      m_drag(desc.drag),
      m_lifetime(lifetime),
      m_lifetimeMax(lifetime.min + lifetime.span),
      m_rebirth(rebirth),
      m_rebirthProbability(uint32_t(MathRound(desc.rebirthProbability * float(CRANDOM15_MAX)))),
      m_flags(desc.flags & GR_CLOUD_FLAT ? desc.flags | GR_CLOUD_QUAD_GEOMETRY : desc.flags) {
    // This reference keeps the rebirth cloud alive as long as this one; the destructor gives it
    // back.
    if (m_rebirth)
        m_rebirth->AddRef();
    m_colors.Add(0xFFFFFFFF);
}

void CIGrCloud::ClearEmitters() {
    for (uint32_t i = 0; i < m_emitters.Count(); ++i) {
        if (m_emitters[i]->model)
            m_emitters[i]->model->Release();
        delete m_emitters[i];
    }
    m_emitters.SetCount(0);
}

CIGrCloud::~CIGrCloud() {
    ClearEmitters();
    if (m_rebirth)
        m_rebirth->Release();
}

// A particle's step against the planes, from where it started the step;
// false when a kill plane takes it. Apart from the common loop, so that the
// plane-free step keeps its values in registers.
bool CIGrCloud::Collide(Particle& p, const Coord3f& start, Coord3f startVelocity, float t) const {
    // The planes act in order, each on the position and velocity the earlier ones left. The start
    // point stays that of the whole step, while startVelocity is a copy that the planes alter, so
    // that later blends begin from the changed motion.
    for (uint32_t o = 0; o < m_obstacles.Count(); ++o) {
        const Obstacle& obstacle = m_obstacles[o];
        const MathPlane& plane = obstacle.plane;
        float before = PlaneSide(plane, start);
        float after = PlaneSide(plane, p.position);
        // A hit means going from strictly in front to on or behind the plane. A particle already
        // behind it passes freely, and so does one with a NaN distance.
        if (!(before > 0.0f && after <= 0.0f))
            continue;
        if (obstacle.type == GR_CLOUD_OBSTACLE_KILL)
            return false;
        const Coord3f n{plane.nx, plane.ny, plane.nz};
        // before is above 0 and after is not, so the divisor is positive and the share lies in (0,
        // 1]. With before 3 and after -1 it is 3 / 4: the plane was reached after three quarters
        // of the step.
        float share = before / (before - after);
        Coord3f crossing = IGrVecAdd(start, IGrVecScale(IGrVecSub(p.position, start), share));
        p.position = crossing;
        // Velocity at the moment of contact, blended between the start and the end of the step by
        // the same share.
        p.velocity =
            IGrVecAdd(IGrVecScale(p.velocity, share), IGrVecScale(startVelocity, 1.0f - share));
        // The crossing lies on the plane, so this asks whether the velocity there points back to
        // the front. If so, its normal part is dropped and the particle slides. The acceleration
        // loses its normal part for the rest of the particle's life, not just for this step.
        if (PlaneSide(plane, IGrVecAdd(crossing, p.velocity)) > 0.0f) {
            p.velocity = RemoveAlong(p.velocity, n);
            p.acceleration = RemoveAlong(p.acceleration, n);
            startVelocity = RemoveAlong(startVelocity, n);
        }
        switch (obstacle.type) {
            case GR_CLOUD_OBSTACLE_REFLECT:
                // Turns the normal part round and keeps the rest: with n (0, 1, 0), velocity (3,
                // -2, 0) becomes (3, 2, 0). The particle stays at the crossing until the next
                // step; the rest of this one is not travelled.
                p.velocity = IGrVecSub(p.velocity, IGrVecScale(n, 2.0f * IGrVecDot(p.velocity, n)));
                startVelocity =
                    IGrVecSub(startVelocity, IGrVecScale(n, 2.0f * IGrVecDot(startVelocity, n)));
                break;
            case GR_CLOUD_OBSTACLE_FRICTION:
                p.velocity = IGrVecScale(p.velocity, 1.0f - obstacle.parameter);
                startVelocity = IGrVecScale(startVelocity, 1.0f - obstacle.parameter);
                // The time left after contact is spent at the slowed velocity. With t 0.1 and
                // share 0.75 that is 0.025 seconds.
                p.position = IGrVecAdd(crossing, IGrVecScale(p.velocity, t * (1.0f - share)));
                break;
            default:  // stop; the types were checked when the obstacles were set
                // With velocity and acceleration both 0, later steps leave the particle where it
                // hit until its lifetime ends.
                p.velocity = p.acceleration = startVelocity = {0.0f, 0.0f, 0.0f};
                break;
        }
    }
    return true;
}

// Ages and moves the particles from index start upward by t seconds. Update passes 0 for the whole
// cloud; Emit passes the last index, to advance just the particle it has added.
void CIGrCloud::Simulate(float t, uint32_t start) {
    // Locals, so that the stores into particles cannot be taken to change them.
    const float k = m_drag;
    const bool obstacles = m_obstacles.Count() != 0;
    IGrBox box = m_box;
    Particle* particles = m_particles.Ptr();  // removal never moves the storage
    // Downward, because an unordered removal fills the gap from the end of the array, with a
    // particle that has already had its step. Going upward, that particle would be skipped.
    for (uint32_t i = m_particles.Count(); i-- > start;) {
        Particle& p = particles[i];
        p.age += t;
        if (p.age > p.lifetime) {
            m_particles.DeleteUnordered(i);
            continue;
        }
        const Coord3f start0 = p.position;
        const Coord3f startVelocity = p.velocity;
        // Change of velocity over the step, with drag taken from the velocity at its start. For
        // velocity 10, drag 0.5, no acceleration and t 0.1 it is -0.5: the particle moves (10 -
        // 0.25) x 0.1 = 0.975 and ends at velocity 9.5.
        const Coord3f a = IGrVecScale(IGrVecSub(p.acceleration, IGrVecScale(p.velocity, k)), t);
        p.position =
            IGrVecAdd(p.position, IGrVecScale(IGrVecAdd(p.velocity, IGrVecScale(a, 0.5f)), t));
        p.velocity = IGrVecAdd(p.velocity, a);
        if (obstacles && !Collide(p, start0, startVelocity, t)) {
            m_particles.DeleteUnordered(i);
            continue;
        }
        // Reached by survivors alone, after collision has settled the position, so dead particles
        // do not stretch the bound.
        box.Grow(p.position);
    }
    m_box = box;
}

// Adds one particle born on the emitter's path. curve is the point on the path; derivative is the
// slope there per whole frame, not per second, and is therefore divided by dt. The offset o from
// the shape's base serves twice: it places the particle and gives the outward velocity its
// direction.
void CIGrCloud::AppendParticle(CloudEmitter& e, float dt, const Coord3f& curve,
                               const Coord3f& derivative) {
    const Coord3f axisA = Row(e.transform, 0);
    const Coord3f axisB = Row(e.transform, 1);
    const bool spread = !IGrEffectRangeIsZero(e.extent);
    Coord3f base = curve;
    Coord3f o{0.0f, 0.0f, 0.0f};
    switch (e.shape) {
        case GR_CLOUD_SHAPE_RING:
            if (spread) {
                // Uniform angle, with the radius drawn from the extent, in the plane of the
                // transform's first two rows.
                float angle = float(GrEffectRand()) / float(CRANDOM15_MAX) * 2.0f * PI;
                float r = IGrEffectRangeValue(e.extent);
                o = IGrVecAdd(IGrVecScale(axisA, r * std::cos(angle)),
                              IGrVecScale(axisB, r * std::sin(angle)));
            }
            break;
        case GR_CLOUD_SHAPE_LINE:
            if (spread)
                o = IGrVecScale(axisA, IGrEffectRangeValue(e.extent));
            break;
        case GR_CLOUD_SHAPE_MODEL:
            // A random vertex replaces the point on the curve. Without vertices the particle
            // starts at the curve point with no offset.
            if (e.sources.Count()) {
                const CloudSource& s = e.sources[GrEffectRand() % e.sources.Count()];
                base = s.position;
                if (spread) {
                    o = IGrEffectRandomVector(e.extent);
                    // An offset pointing against the normal is mirrored, so particles start on the
                    // outer side of the surface.
                    if (IGrVecDot(o, s.normal) < 0.0f)
                        o = IGrVecScale(o, -1.0f);
                }
            }
            break;
        case GR_CLOUD_SHAPE_RECTANGLE:
            if (spread) {
                // u and v lie in [-1, 1]. Here the extent is not a range to draw from but two half
                // sizes: its maximum along the first axis, its minimum along the second. With unit
                // axes, an extent of [2, 5] gives a rectangle 10 by 4.
                float u = (float(GrEffectRand()) / float(CRANDOM15_MAX) - 0.5f) * 2.0f;
                float v = (float(GrEffectRand()) / float(CRANDOM15_MAX) - 0.5f) * 2.0f;
                o = IGrVecAdd(IGrVecScale(axisA, u * (e.extent.min + e.extent.span)),
                              IGrVecScale(axisB, v * e.extent.min));
            }
            break;
        default:  // sphere; shapes were checked when the emitter was added
            if (spread)
                o = IGrEffectRandomVector(e.extent);
            break;
    }
    Particle p;
    p.position = IGrVecAdd(base, o);
    p.velocity = e.baseVelocity;
    if (!IGrEffectRangeIsZero(e.inherit))
        p.velocity =
            IGrVecAdd(p.velocity, IGrVecScale(derivative, IGrEffectRangeValue(e.inherit) / dt));
    // Scaled by the offset itself, so particles born farther out leave faster: at offset length 3
    // a value of 2 adds speed 6. One born without an offset gets nothing.
    if (!IGrEffectRangeIsZero(e.outward))
        p.velocity = IGrVecAdd(p.velocity, IGrVecScale(o, IGrEffectRangeValue(e.outward)));
    if (!IGrEffectRangeIsZero(e.randomVelocity))
        p.velocity = IGrVecAdd(p.velocity, IGrEffectRandomVector(e.randomVelocity));
    // The mass is above 0, as GrCloudAddEmitter demands, so the division is defined. Mass weakens
    // the force but not the plain acceleration added below.
    p.inverseMass = 1.0f / IGrEffectRangeValue(e.mass);
    p.age = 0.0f;
    p.lifetime = IGrEffectRangeValue(m_lifetime);
    p.acceleration = IGrVecAdd(IGrVecScale(m_force, p.inverseMass), m_acceleration);
    // One of 16 values; a flat quad uses it as its rotation.
    p.variant = GrEffectRand() & 0xf;
    m_particles.Add(p);
}

// Turns the time since the last emission into particles, each placed where the emitter was at its
// moment of birth and then advanced to the end of the frame. Without this, particles dropped in
// one frame would bunch at a single point. dt must be above 0, which Update ensures.
void CIGrCloud::Emit(CloudEmitter& e, float dt) {
    if (e.accumulator + dt < e.period) {
        e.accumulator += dt;
        return;
    }
    // A cubic Hermite curve from the previous position and velocity to the
    // new ones places the particles dropped within the frame.
    const Coord3f q = CloudTranslation(e.transform);
    const Coord3f w0 = IGrVecScale(IGrVecSub(q, e.previousPosition), 1.0f / dt);
    const Coord3f p0 = e.previousPosition;
    const Coord3f u = IGrVecScale(e.previousVelocity, dt);
    const Coord3f w = IGrVecScale(w0, dt);
    // Coefficients of a f^3 + b f^2 + u f + p0. At f = 0 this gives p0 with slope u, at f = 1 it
    // gives q with slope w.
    const Coord3f a =
        IGrVecAdd(IGrVecAdd(IGrVecSub(IGrVecScale(p0, 2.0f), IGrVecScale(q, 2.0f)), u), w);
    const Coord3f b = IGrVecSub(
        IGrVecSub(IGrVecSub(IGrVecScale(q, 3.0f), IGrVecScale(p0, 3.0f)), IGrVecScale(u, 2.0f)), w);
    if (e.shape == GR_CLOUD_SHAPE_MODEL && e.model) {
        // One submodel is picked per call, so the particles dropped in this frame share it.
        uint32_t submodel = e.submodels[GrEffectRand() % e.submodels.Count()];
        e.sources.SetCount(0);
        const CIGrGeoset* geoset =
            submodel < e.model->m_submodel.Count() ? e.model->m_submodel[submodel].geoset : nullptr;
        if (geoset) {
            const CIGrGeosetData* data = geoset->m_data;
            // Offset 0 can stand for "no normal", because the position sits there. Such vertices
            // get the +z direction instead.
            const uint32_t normalOffset =
                (data->m_fvf & GR_FVF_NORMAL) ? GrFvfGetOffset(data->m_fvf, GR_FVF_NORMAL) : 0;
            e.sources.SetCount(data->m_activeVertexCount);
            for (uint32_t v = 0; v < data->m_activeVertexCount; ++v) {
                const uint8_t* vertex = data->m_vertices.Ptr() + size_t(v) * data->m_vertexSize;
                e.sources[v].position = GrFvfReadVec3(vertex);
                e.sources[v].normal =
                    normalOffset ? GrFvfReadVec3(vertex + normalOffset) : Coord3f{0.0f, 0.0f, 1.0f};
            }
        }
    }
    e.accumulator += dt;
    // After a long pause the particles due longest ago would be dead by now, so their periods are
    // skipped. Whole periods are removed, which keeps the rhythm: with a longest life of 2, period
    // 0.5 and 5.2 seconds saved up, 3.2 / 0.5 rounds to 6 and 2.2 seconds remain.
    if (e.accumulator > m_lifetimeMax) {
        e.accumulator -= MathRoundf((e.accumulator - m_lifetimeMax) / e.period) * e.period;
        // Rounding of a huge pause may leave anything: keep one lifetime.
        e.accumulator = std::clamp(e.accumulator, 0.0f, m_lifetimeMax + e.period);
    }
    bool dropped = false;
    for (uint32_t emitted = 0; e.accumulator >= e.period; ++emitted) {
        // The emissions are counted apart from the particles because Simulate may remove a new
        // particle at once; the particle count alone would then never end the loop.
        if (emitted >= GR_CLOUD_MAX_PARTICLES || m_particles.Count() >= GR_CLOUD_MAX_PARTICLES) {
            // Full, or a period so short that its particles die as they are
            // made: the remaining whole periods go unused.
            e.accumulator = std::fmod(e.accumulator, e.period);
            dropped = true;
            break;
        }
        e.accumulator -= e.period;
        // Birth moment as a fraction of the frame, 0 at its start. With dt 0.1, period 0.04 and
        // 0.04 saved up before the call, the accumulator goes from 0.14 to 0.10, 0.06 and 0.02:
        // births at f 0, 0.4 and 0.8, with 0.02 left over for the next frame.
        const float f = (dt - e.accumulator) / dt;
        const Coord3f curve =
            IGrVecAdd(IGrVecAdd(IGrVecAdd(IGrVecScale(a, f * f * f), IGrVecScale(b, f * f)),
                                IGrVecScale(u, f)),
                      p0);
        const Coord3f derivative =
            IGrVecAdd(IGrVecAdd(IGrVecScale(a, 3.0f * f * f), IGrVecScale(b, 2.0f * f)), u);
        AppendParticle(e, dt, curve, derivative);
        // The accumulator now holds the time from this birth to the end of the frame, which is how
        // long the new particle has already lived.
        Simulate(e.accumulator, m_particles.Count() - 1);
    }
    if (dropped && !m_dropLogged) {
        m_dropLogged = true;
        LogMsg(LOG_ERROR,
               "Cloud %u: %u particles (or emissions in one update) at most; more dropped\n", m_id,
               GR_CLOUD_MAX_PARTICLES);
    }
    e.previousPosition = q;
    e.previousVelocity = w0;
}

// Steps the cloud, emits and refreshes the bound; returns whether particles remain. A dt that is
// zero, negative or not finite changes nothing but m_placed.
bool CIGrCloud::Update(float dt, uint32_t emitterCount, const uint32_t* enabled) {
    m_placed = true;
    if (!(dt > 0.0f) || !std::isfinite(dt))
        return m_particles.Count() != 0;
    m_box = IGrBox();
    // Old particles move before new ones are added. In the other order, a new particle would be
    // stepped both by Emit and here.
    Simulate(dt, 0);
    uint32_t n = std::min(emitterCount, m_emitters.Count());
    // A null enabled array emits nothing, and neither do emitters at or beyond emitterCount.
    for (uint32_t i = n; i-- > 0;)
        if (enabled && enabled[i])
            Emit(*m_emitters[i], dt);
    const float limit = GR_DYNAMIC_BOUND_LIMIT;
    bool inRange = m_box.min.x >= -limit && m_box.min.y >= -limit && m_box.min.z >= -limit &&
                   m_box.max.x <= limit && m_box.max.y <= limit && m_box.max.z <= limit;
    if (inRange) {
        // The farthest corner drawn is the tip of the triangle, at 1.5 times the size factor from
        // the centre; quad corners stay within about 0.71.
        float grow = 1.5f * m_baseSize;
        GrDynamicSetBoundFromBox(this, IGrVecSub(m_box.min, {grow, grow, grow}),
                                 IGrVecAdd(m_box.max, {grow, grow, grow}));
    } else {
        GrDynamicResetBound(this);
    }
    return m_particles.Count() != 0;
}

// min(round(age x rate), last), ages never negative (no library call).
inline uint32_t TableIndex(float age, float rate, uint32_t last) {
    // The comparison is made in float, before the conversion, so an entry too large for an integer
    // never reaches the cast. At rate 10, age 0.26 gives 2.6 and so entry 3.
    const float entry = age * rate;
    // Per particle, so no library call; one step off at x.49999997 is invisible.
    // NOLINTNEXTLINE(bugprone-incorrect-roundings)
    return entry >= float(last) ? last : uint32_t(entry + 0.5f);
}

// 16 points on a circle of radius 0.5, point j at angle -22.5 degrees x j.
struct FlatCircle {
    Coord2f point[16];
    FlatCircle() {
        for (int j = 0; j < 16; ++j) {
            float angle = -22.5f * float(j) * PI / 180.0f;
            point[j] = {0.5f * std::cos(angle), 0.5f * std::sin(angle)};
        }
    }
};
// Filled once at start-up, which spares the vertex loop a sine and cosine per corner.
const FlatCircle s_circle;

void CIGrCloud::OutputVertices(uint32_t vertexCount, void* destVertices, uint32_t destFvf,
                               uint32_t indexCount, uint16_t* destIndices,
                               const GrMatrix* boneMatrices, const GrMatrix* view,
                               uint32_t* positionsFinal, uint32_t materialFlags) {
    const bool quads = m_flags & GR_CLOUD_QUAD_GEOMETRY;
    ASSERT_TEXT(destFvf == GR_EFFECT_FVF, "vertexFvf == CloudVertex::Fvf");
    ASSERT_TEXT(vertexCount == GetVertexCount(), "vertexCount == 4 or 3 per particle");
    ASSERT_TEXT(indexCount == GetIndexCount(), "indexCount == 6 or 0 per particle");
    *positionsFinal = 1;
    GrMatrix identity;
    GrMatrixSetIdentity(&identity);
    const GrMatrix& m = boneMatrices ? boneMatrices[0] : identity;
    const GrMatrix& v = view ? *view : identity;
    // Size of the matrix's scaling, taken from its first row; this suits a matrix that scales all
    // axes alike.
    const float scale = std::sqrt(IGrVecDot(Row(m, 0), Row(m, 0)));
    const uint32_t count = m_particles.Count();
    if (materialFlags & GR_CLOUD_MATERIAL_SORTED) {
        GrMatrix toView;
        GrMatrixMultiply(&toView, v, m);
        // Larger view z is drawn first. The translation is left out because it adds the same
        // amount to each particle and cannot change the order. The sort works on the cloud's own
        // array.
        const Coord3f depthRow = Row(toView, 2);
        std::sort(m_particles.Ptr(), m_particles.Ptr() + count,
                  [&depthRow](const Particle& a, const Particle& b) {
                      return IGrVecDot(depthRow, a.position) > IGrVecDot(depthRow, b.position);
                  });
    }
    // Corner offsets in world space.
    Coord3f corners[4];
    if (quads) {
        // The corners are laid out in view space and turned into world space once, so all
        // particles face the viewer and share the same offsets.
        const Coord3f inView[4] = {{-0.5f * scale, 0.5f * scale, 0.0f},
                                   {0.5f * scale, 0.5f * scale, 0.0f},
                                   {0.5f * scale, -0.5f * scale, 0.0f},
                                   {-0.5f * scale, -0.5f * scale, 0.0f}};
        for (int c = 0; c < 4; ++c)
            corners[c] = GrMatrixInverseTransformVector(v, inView[c]);
    } else {
        // One triangle around the same unit square the quad covers. At height 0.5 it is exactly 1
        // wide, and its texture coordinates, from -0.5 to 1.5 and from -1 to 1, pass through 0..1
        // just inside that square.
        const Coord3f inView[3] = {{0.0f, 1.5f * scale, 0.0f},
                                   {scale, -0.5f * scale, 0.0f},
                                   {-scale, -0.5f * scale, 0.0f}};
        for (int c = 0; c < 3; ++c)
            corners[c] = GrMatrixInverseTransformVector(v, inView[c]);
    }
    static const float s_quadUv[8] = {0, 0, 1, 0, 1, 1, 0, 1};
    static const float s_triangleUv[6] = {0.5f, -1.0f, 1.5f, 1.0f, -0.5f, 1.0f};
    const uint32_t frameCount = m_frames.Count() / 8;
    auto* out = static_cast<GrEffectVertex*>(destVertices);
    const Particle* particles = m_particles.Ptr();
    const uint32_t* colors = m_colors.Ptr();
    const float* scales = m_scales.Count() ? m_scales.Ptr() : nullptr;
    const uint32_t lastScale = m_scales.Count() ? m_scales.Count() - 1 : 0;
    // Locals, so that the stores of vertices cannot be taken to change them.
    const float rate = m_tableRate;
    const uint32_t lastColor = m_colors.Count() - 1;
    const float baseSize = m_baseSize;
    const bool flat = m_flags & GR_CLOUD_FLAT;
    for (uint32_t i = 0; i < count; ++i) {
        const Particle& p = particles[i];
        const Coord3f world = IGrFvfPoint(m, p.position);
        const uint32_t entry = TableIndex(p.age, rate, lastColor);
        // The two tables may differ in length, so the index, already limited for the colours, is
        // limited again for the scales.
        const float k = scales ? scales[std::min(entry, lastScale)] : baseSize;
        const uint32_t color = IGrEffectColor(colors[entry], materialFlags);
        if (!quads) {
            for (int c = 0; c < 3; ++c)
                *out++ = {IGrVecAdd(world, IGrVecScale(corners[c], k)), color, s_triangleUv[2 * c],
                          s_triangleUv[2 * c + 1]};
            continue;
        }
        const float* uv = s_quadUv;
        if (frameCount) {
            // The nearest frame for the age, wrapped by the frame count so that the animation
            // loops. With m_frameFirst 0, 10 frames per second and 4 frames, age 0.46 gives
            // floor(5.1) = 5 and so frame 1.
            double frame = std::floor(double(m_framesPerSecond) * p.age + 0.5) + m_frameFirst;
            uv = &m_frames[uint32_t(std::fmod(frame, double(frameCount))) * 8];
        }
        for (int c = 0; c < 4; ++c) {
            Coord3f offset;
            if (flat) {
                static const uint32_t s_turn[4] = {0, 4, 8, 12};
                // Steps of four points are quarter turns, so the four points form a square,
                // rotated by 22.5 degrees per variant. Variant 14 uses points 14, 2, 6 and 10. The
                // offset is not turned by any matrix, so the quad lies in the world xy plane.
                const Coord2f& point = s_circle.point[(p.variant + s_turn[c]) & 15];
                offset = {scale * point.x, scale * point.y, 0.0f};
            } else {
                offset = corners[c];
            }
            *out++ = {IGrVecAdd(world, IGrVecScale(offset, k)), color, uv[2 * c], uv[2 * c + 1]};
        }
        // Fits 16 bits as long as a quad cloud has at most 16384 particles.
        const uint16_t first = uint16_t(4 * i);
        // Two triangles, 0-1-3 and 3-1-2, wound the same way and sharing the diagonal from corner
        // 1 to corner 3.
        const uint16_t quad[6] = {first,
                                  uint16_t(first + 1),
                                  uint16_t(first + 3),
                                  uint16_t(first + 3),
                                  uint16_t(first + 1),
                                  uint16_t(first + 2)};
        std::copy(quad, quad + 6, destIndices + 6 * i);
    }
}

// The cast is unchecked: the handle must come from GrCloudCreate.
CIGrCloud* FromHandle(HGrCloud cloud) {
    return static_cast<CIGrCloud*>(IGrDynamicFromHandle(HandleFrom(cloud)));
}

bool MakeRange(GrEffectRange* out, const GrEffectMinMax& range, const char* name) {
    if (IGrEffectMakeRange(out, range))
        return true;
    LogMsg(LOG_ERROR, "Cloud emitter: %s range [%g, %g] refused\n", name, double(range.min),
           double(range.max));
    return false;
}

}  // namespace

// A bad number refuses the cloud, while a rebirth probability out of range or without a target is
// corrected. The minimum lifetime must be above 0, so a new particle always has some life ahead.
HGrCloud GrCloudCreate(const GrCloudDesc& desc) {
    GrEffectRange lifetime;
    bool valid = IGrEffectMakeRange(&lifetime, desc.lifetime) && desc.lifetime.min > 0.0f &&
                 std::isfinite(desc.baseSize) && IGrVecFinite(desc.force) &&
                 IGrVecFinite(desc.acceleration) && std::isfinite(desc.drag) &&
                 std::isfinite(desc.rebirthProbability);
    if (!valid) {
        LogMsg(LOG_ERROR, "Cloud refused: lifetime [%g, %g] or a force, size or drag not finite\n",
               double(desc.lifetime.min), double(desc.lifetime.max));
        return nullptr;
    }
    CIGrCloud* rebirth = desc.rebirth ? FromHandle(desc.rebirth) : nullptr;
    GrCloudDesc checked = desc;
    // Clamped after the finite check, since a NaN would pass through the clamp.
    checked.rebirthProbability = std::clamp(desc.rebirthProbability, 0.0f, 1.0f);
    if (!rebirth && checked.rebirthProbability != 0.0f) {
        LogMsg(LOG_ERROR, "Cloud: rebirth probability %g without a rebirth cloud; taken as 0\n",
               double(desc.rebirthProbability));
        checked.rebirthProbability = 0.0f;
    }
    auto* cloud = new CIGrCloud(checked, lifetime, rebirth);
    ASSERT_TEXT(PropIsInteractive(), "PropIsInteractive()");
    return HandleAs<HGrCloud>(HandleCreate(cloud, "HGrCloud", GR_GEOMETRY_TAG));
}

// Returns the emitter's index, which the other emitter calls take, or -1 when refused; the cloud
// is then unchanged. Indices hold until GrCloudClearEmitters.
int GrCloudAddEmitter(HGrCloud handle, const GrCloudEmitterDesc& desc) {
    CIGrCloud* cloud = FromHandle(handle);
    auto emitter = new CloudEmitter;
    emitter->shape = desc.shape;
    emitter->period = desc.period;
    emitter->accumulator = desc.period;
    emitter->baseVelocity = desc.baseVelocity;
    // The chain stops at the first bad range, so one message is logged per refused emitter.
    bool valid = MakeRange(&emitter->extent, desc.extent, "extent") &&
                 MakeRange(&emitter->inherit, desc.inherit, "inherit") &&
                 MakeRange(&emitter->outward, desc.outward, "outward") &&
                 MakeRange(&emitter->randomVelocity, desc.randomVelocity, "random velocity") &&
                 MakeRange(&emitter->mass, desc.mass, "mass");
    // Written as a negated conjunction so that a NaN period or mass is refused too: a comparison
    // with NaN is false.
    if (valid &&
        !(desc.shape < GR_CLOUD_SHAPES && desc.period > 0.0f && std::isfinite(desc.period) &&
          desc.mass.min > 0.0f && IGrVecFinite(desc.baseVelocity))) {
        LogMsg(LOG_ERROR, "Cloud %u: emitter of shape %u, period %g, mass %g refused\n",
               cloud->m_id, desc.shape, double(desc.period), double(desc.mass.min));
        valid = false;
    }
    if (!valid) {
        delete emitter;
        return -1;
    }
    GrMatrixSetIdentity(&emitter->transform);
    int index = int(cloud->m_emitters.Add(emitter));
    // Room for the population the emitters can keep alive, each at most
    // GR_CLOUD_EMITTER_RESERVE.
    uint32_t want = cloud->m_particles.Count();
    for (uint32_t i = 0; i < cloud->m_emitters.Count(); ++i) {
        // Particles alive at once at a steady rate: a longest life of 2 and period 0.5 give 4 + 1
        // = 5. The limit is compared in float because a tiny period could give a number too large
        // for the integer cast.
        float most = std::floor(cloud->m_lifetimeMax / cloud->m_emitters[i]->period) + 1.0f;
        want += most >= float(GR_CLOUD_EMITTER_RESERVE) ? GR_CLOUD_EMITTER_RESERVE : uint32_t(most);
    }
    want = std::min(want, GR_CLOUD_MAX_PARTICLES);
    cloud->m_particles.SetCount(want, cloud->m_particles.Count());
    return index;
}

// Copies the world matrix current at the time of the call, so set that first. An unknown index is
// ignored silently.
void GrCloudSetEmitterTransform(HGrCloud handle, uint32_t index) {
    CIGrCloud* cloud = FromHandle(handle);
    if (index >= cloud->m_emitters.Count())
        return;
    CloudEmitter& e = *cloud->m_emitters[index];
    e.transform = *GrTransformGetMatrix(GR_TRANSFORM_WORLD);
    if (!cloud->m_placed)
        e.previousPosition = CloudTranslation(e.transform);
}

// Null detaches the model. Everything is checked before the emitter changes, so a refusal keeps
// the old model and submodels.
bool GrCloudSetEmitterModel(HGrCloud handle, uint32_t index, HGrModel modelHandle,
                            uint32_t submodelCount, const uint32_t* submodels) {
    CIGrCloud* cloud = FromHandle(handle);
    CIGrModel* model = modelHandle ? IGrModelFromHandle(modelHandle) : nullptr;
    if (index >= cloud->m_emitters.Count()) {
        LogMsg(LOG_ERROR, "Cloud %u: no emitter %u for a model\n", cloud->m_id, index);
        return false;
    }
    if (model) {
        bool valid = submodelCount && submodels;
        for (uint32_t i = 0; valid && i < submodelCount; ++i)
            valid = submodels[i] < model->m_submodel.Count();
        if (!valid) {
            LogMsg(LOG_ERROR, "Cloud %u: emitter model with bad submodels refused\n", cloud->m_id);
            return false;
        }
        // Taken before the old model is released: if both are the same, releasing first could
        // destroy the model about to be stored.
        model->AddRef();
    }
    CloudEmitter& e = *cloud->m_emitters[index];
    if (e.model)
        e.model->Release();
    e.model = model;
    e.submodels.SetCount(model ? submodelCount : 0);
    for (uint32_t i = 0; model && i < submodelCount; ++i)
        e.submodels[i] = submodels[i];
    e.sources.SetCount(0);
    return true;
}

// Replaces the whole set, and a count of 0 removes the planes. The limit on count is tested first,
// so an oversized count never leads to reading the arrays.
bool GrCloudSetObstacles(HGrCloud handle, uint32_t count, const MathPlane* planes,
                         const uint32_t* types, const float* parameters) {
    CIGrCloud* cloud = FromHandle(handle);
    bool valid = count <= GR_CLOUD_MAX_OBSTACLES;
    for (uint32_t i = 0; valid && i < count; ++i) {
        const MathPlane& p = planes[i];
        valid = types[i] < GR_CLOUD_OBSTACLES && std::isfinite(p.nx) && std::isfinite(p.ny) &&
                std::isfinite(p.nz) && std::isfinite(p.d) && std::isfinite(parameters[i]);
    }
    if (!valid) {
        LogMsg(LOG_ERROR, "Cloud %u: %u obstacles refused (a bad type or plane, or too many)\n",
               cloud->m_id, count);
        return false;
    }
    cloud->m_obstacles.SetCount(count);
    for (uint32_t i = 0; i < count; ++i)
        cloud->m_obstacles[i] = {planes[i], types[i], parameters[i]};
    return true;
}

// Precomputes the texture corners of each frame in a grid of columns by rows, numbered row by row.
bool GrCloudSetFrameAnimation(HGrCloud handle, uint32_t columns, uint32_t rows, uint32_t firstFrame,
                              uint32_t frameCount, float framesPerSecond) {
    CIGrCloud* cloud = FromHandle(handle);
    if (!columns || !rows || !frameCount || frameCount > GR_CLOUD_MAX_FRAMES ||
        firstFrame > GR_CLOUD_MAX_FRAMES || !(framesPerSecond >= 0.0f) ||
        !std::isfinite(framesPerSecond)) {
        LogMsg(LOG_ERROR, "Cloud %u: frame animation %ux%u, %u frames from %u at %g refused\n",
               cloud->m_id, columns, rows, frameCount, firstFrame, double(framesPerSecond));
        return false;
    }
    cloud->m_frames.SetCount(frameCount * 8);
    for (uint32_t i = 0; i < frameCount; ++i) {
        uint32_t frame = firstFrame + i;
        // With 4 columns and 2 rows, frame 5 is column 1 of row 1: left 0.25, right 0.5, top 0.5,
        // bottom 1.
        float left = float(frame % columns) / float(columns);
        uint32_t row = frame / columns;
        float top = float(row) / float(rows);
        float right = left + 1.0f / float(columns);
        float bottom = top + 1.0f / float(rows);
        const float corners[8] = {left, top, right, top, right, bottom, left, bottom};
        std::copy(corners, corners + 8, &cloud->m_frames[i * 8]);
    }
    cloud->m_frameFirst = firstFrame;
    cloud->m_framesPerSecond = framesPerSecond;
    // The triangle branch of OutputVertices ignores the frames, and its coordinates reach beyond
    // one cell, so an animated cloud must use quads.
    cloud->m_flags |= GR_CLOUD_QUAD_GEOMETRY;
    return true;
}

bool GrCloudSetColorRamp(HGrCloud handle, uint32_t keyCount, const float* times,
                         const uint32_t* colors) {
    CIGrCloud* cloud = FromHandle(handle);
    if (!IGrEffectCheckRamp("Cloud colour", keyCount, times))
        return false;
    // One colour needs no table, unless a scale table exists: that one shares m_tableRate, and a
    // rate of 0 would hold the scales at their first entry. The single colour is then sampled into
    // a full table below.
    if (keyCount == 1 && !cloud->m_scales.Count()) {
        cloud->m_colors.SetCount(1);
        cloud->m_colors[0] = colors[0];
        cloud->m_tableRate = 0.0f;
        return true;
    }
    uint32_t entries =
        IGrEffectRampSize(cloud->m_lifetimeMax, GR_CLOUD_MAX_RAMP, &cloud->m_tableRate);
    cloud->m_colors.SetCount(entries);
    IGrEffectSampleColors(cloud->m_colors.Ptr(), entries, cloud->m_tableRate, keyCount, times,
                          colors);
    return true;
}

bool GrCloudSetScaleRamp(HGrCloud handle, uint32_t keyCount, const float* times,
                         const float* scales) {
    CIGrCloud* cloud = FromHandle(handle);
    if (!IGrEffectCheckRamp("Cloud scale", keyCount, times))
        return false;
    for (uint32_t i = 0; i < keyCount; ++i) {
        if (!std::isfinite(scales[i])) {
            LogMsg(LOG_ERROR, "Cloud %u: scale key %u not finite; ramp refused\n", cloud->m_id, i);
            return false;
        }
    }
    // A single key becomes the plain size factor. The colour table and its rate stay as they are.
    if (keyCount == 1) {
        cloud->m_scales.Destroy();
        cloud->m_baseSize = scales[0];
        return true;
    }
    float rate;
    uint32_t entries = IGrEffectRampSize(cloud->m_lifetimeMax, GR_CLOUD_MAX_RAMP, &rate);
    cloud->m_scales.SetCount(entries);
    IGrEffectSampleScales(cloud->m_scales.Ptr(), entries, rate, keyCount, times, scales);
    float largest = 0.0f;
    for (uint32_t i = 0; i < keyCount; ++i)
        largest = std::max(largest, scales[i]);
    // The largest key, so that the bound in Update covers a particle at its biggest.
    cloud->m_baseSize = largest;
    // The colours must match the new rate. A table of another length, such as the single constant
    // colour, is refilled with its first colour.
    if (cloud->m_colors.Count() != entries) {
        uint32_t first = cloud->m_colors[0];
        cloud->m_colors.SetCount(entries);
        for (uint32_t i = 0; i < entries; ++i)
            cloud->m_colors[i] = first;
    }
    cloud->m_tableRate = rate;
    return true;
}

bool GrCloudUpdate(HGrCloud handle, float dt, uint32_t emitterCount, const uint32_t* enabled) {
    return FromHandle(handle)->Update(dt, emitterCount, enabled);
}

// Seconds until the last living particle dies if no more are emitted; 0 for an empty cloud. Kill
// planes may end it sooner.
float GrCloudGetTimeLeft(HGrCloud handle) {
    const CIGrCloud* cloud = FromHandle(handle);
    float longest = 0.0f;
    for (uint32_t i = 0; i < cloud->m_particles.Count(); ++i)
        longest = std::max(longest, cloud->m_particles[i].lifetime - cloud->m_particles[i].age);
    return longest;
}

// Stops emission for good but lets the living particles run out. The returned time tells the
// caller how long to keep updating the cloud before dropping it.
float GrCloudClearEmitters(HGrCloud handle) {
    FromHandle(handle)->ClearEmitters();
    return GrCloudGetTimeLeft(handle);
}

uint32_t GrCloudGetParticleCount(HGrCloud handle) {
    return FromHandle(handle)->m_particles.Count();
}
