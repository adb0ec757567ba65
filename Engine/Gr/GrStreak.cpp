// Streaks. See GrStreak.h.
#include "Engine/Gr/GrStreak.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrVec3.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Keeps each emitter's trail as a ring of cross-sections and turns the rings into textured,
// indexed triangles. GrStreakAddEmitter sizes a ring; GrStreakUpdateEmitter hands the new edge to
// Emitter::Update, which ages and moves the kept sections, drops new ones and ends with a live
// section at the edge. The section total is then summed again, because GetVertexCount and
// OutputVertices rely on it. GrStreakUpdateBounds has to follow the updates, since they change
// only the emitters' own boxes. Drawing reads the rings and leaves them as they are.
struct Section {
    Coord3f a;
    Coord3f b;
    Coord3f velocityA;
    Coord3f velocityB;
    float life;     // 1 when dropped, 0 at the end
    float texture;  // the emitter's total at the drop
};
static_assert(sizeof(Section) == 56);

// Point at t between newer (t = 0) and now (t = 1), on a cubic that leaves newer in the direction
// from older to now. The weights add up to 1: t = 0.5 gives h = 0.15625 and weights -0.09375,
// 0.6875 and 0.40625.
inline Coord3f Smooth(const Coord3f& older, const Coord3f& newer, const Coord3f& now, float t) {
    const float h = 0.75f * t * t - 0.25f * t * t * t;
    return IGrVecAdd(
        IGrVecAdd(IGrVecScale(older, h - 0.5f * t), IGrVecScale(newer, 1.0f - 2.0f * h)),
        IGrVecScale(now, h + 0.5f * t));
}

struct Emitter {
    uint32_t color = 0xFFFFFFFF;
    // Time, or distance, since the last drop; below one period between updates in the normal case.
    float accumulator = 0.0f;
    float period;
    bool first = true;
    uint32_t flags;
    // The edge at the last two updates, which Smooth needs to curve the path between frames.
    Coord3f olderA{}, newerA{}, olderB{}, newerB{};
    float lifetime;
    IGrBox bound;
    TArray<Section> ring;
    uint32_t count = 0;
    uint32_t head = 0;  // the oldest cross-section
    float textureScale;
    float total = 0.0f;

    // Index 0 is the oldest section and count - 1 the newest, wherever the ring has wrapped.
    Section& At(uint32_t i) {
        return ring[(head + i) % ring.Count()];
    }
    void Append(const Section& s) {
        // A full ring gives up its oldest section: with 4 slots and head 3, head becomes 0, count
        // 3, and the new section lands in slot (0 + 3) % 4 = 3, the one just freed.
        if (count == ring.Count()) {
            head = (head + 1) % ring.Count();
            --count;
        }
        ring[(head + count) % ring.Count()] = s;
        ++count;
        Grow(s.a);
        Grow(s.b);
    }
    void Grow(const Coord3f& p) {
        bound.Grow(p);
    }
    void Update(float dt, const Coord3f& pointA, const Coord3f& velocityA, const Coord3f& pointB,
                const Coord3f& velocityB);
};

void Emitter::Update(float dt, const Coord3f& pointA, const Coord3f& velocityA,
                     const Coord3f& pointB, const Coord3f& velocityB) {
    // The box is built anew on each update, as the sections move and expire.
    bound = IGrBox();
    // The first update has no past, so the edge stands in for it; the distance moved is then 0 as
    // well.
    if (first) {
        olderA = newerA = pointA;
        olderB = newerB = pointB;
        first = false;
    }
    // A lone section is kept: it is the edge of the first update and becomes the start of the
    // trail.
    if (count >= 2)
        --count;  // the live head of the last update
    if (flags & GR_STREAK_BY_DISTANCE) {
        Coord3f moved{pointA.x - newerA.x, pointA.y - newerA.y, pointA.z - newerA.z};
        dt = std::sqrt(moved.x * moved.x + moved.y * moved.y + moved.z * moved.z);
    }
    // Written as a negated comparison so that NaN is caught along with negative values.
    if (!(dt >= 0.0f) || !std::isfinite(dt))
        dt = 0.0f;
    const float f = dt / lifetime;
    // The oldest section goes only once the next one has expired too. Until then it stays at life
    // 0, as the far end of a segment that is still partly visible.
    while (count >= 2 && At(1).life <= f) {
        head = (head + 1) % ring.Count();
        --count;
    }
    for (uint32_t i = 0; i < count; ++i) {
        Section& s = At(i);
        s.life = std::max(s.life - f, 0.0f);
        s.a = IGrVecAdd(s.a, IGrVecScale(s.velocityA, dt));
        s.b = IGrVecAdd(s.b, IGrVecScale(s.velocityB, dt));
        Grow(s.a);
        Grow(s.b);
    }
    accumulator += dt;
    if (accumulator > lifetime) {
        // Drops older than a lifetime would be dead at once, so whole periods are taken off:
        // lifetime 1, period 0.25 and accumulator 3 lose 8 periods and leave 1.
        accumulator -= MathRoundf((accumulator - lifetime) / period) * period;
        // Rounding of a huge pause may leave anything: keep one lifetime.
        accumulator = std::clamp(accumulator, 0.0f, lifetime + period);
    }
    // Drops the ring could not keep are skipped whole.
    const float drops = std::floor(accumulator / period);
    // Comes into play when GR_STREAK_MAX_RING has cut the ring short. The total still advances by
    // what is skipped, so the sections that are kept get the texture position they would have had.
    if (drops > float(ring.Count())) {
        const float skipped = (drops - float(ring.Count())) * period;
        total += skipped;
        accumulator = std::max(accumulator - skipped, 0.0f);
    }
    // The second condition ends the loop even if the period is too small to change the accumulator
    // in float arithmetic.
    for (uint32_t dropped = 0; accumulator >= period && dropped <= ring.Count(); ++dropped) {
        total += period;
        accumulator -= period;
        // The accumulator now holds the time since this drop. With dt 0.1, period 0.05 and 0.02
        // left over, the drops fall at t = 0.3 and t = 0.8, and 0.02 is left again.
        const float t = (dt - accumulator) / dt;
        Section s;
        // A drop made part way through the step has already drifted for the rest of it, like the
        // sections dropped earlier.
        s.a = IGrVecAdd(Smooth(olderA, newerA, pointA, t), IGrVecScale(velocityA, accumulator));
        s.b = IGrVecAdd(Smooth(olderB, newerB, pointB, t), IGrVecScale(velocityB, accumulator));
        s.velocityA = velocityA;
        s.velocityB = velocityB;
        s.life = 1.0f - accumulator / lifetime;
        s.texture = total;
        Append(s);
    }
    // The older pair must take its values before the newer pair is overwritten.
    olderA = newerA;
    olderB = newerB;
    newerA = pointA;
    newerB = pointB;
    // The live section is not a drop: it leaves total and accumulator alone, and the next update
    // takes it off again.
    Append({pointA, pointB, velocityA, velocityB, 1.0f, total + accumulator});
}

class CIGrStreak final : public CIGrDynamic {
public:
    explicit CIGrStreak(uint32_t transformIndex) : CIGrDynamic(transformIndex) {}

    uint32_t GetVertexFvf() const override {
        return GR_EFFECT_FVF;
    }
    uint32_t GetIndexCount() const override {
        uint32_t indices = 0;
        // An emitter not updated yet has no sections; without the test count - 1 would wrap
        // around.
        for (uint32_t i = 0; i < m_emitters.Count(); ++i)
            indices += m_emitters[i]->count ? 6 * (m_emitters[i]->count - 1) : 0;
        return indices;
    }
    uint32_t GetVertexCount() const override {
        return 2 * m_totalSegments;
    }
    void OutputVertices(uint32_t vertexCount, void* destVertices, uint32_t destFvf,
                        uint32_t indexCount, uint16_t* destIndices, const GrMatrix*,
                        const GrMatrix*, uint32_t* positionsFinal, uint32_t materialFlags) override;

    TArray<Emitter*> m_emitters{64};
    uint32_t m_totalSegments = 0;
    // Sum of the ring capacities, not of the sections in use; GrStreakAddEmitter checks the limit
    // against it.
    uint32_t m_ringTotal = 0;

protected:
    ~CIGrStreak() override {
        for (uint32_t i = 0; i < m_emitters.Count(); ++i)
            delete m_emitters[i];
    }
};

void CIGrStreak::OutputVertices(uint32_t vertexCount, void* destVertices, uint32_t destFvf,
                                uint32_t indexCount, uint16_t* destIndices, const GrMatrix*,
                                const GrMatrix*, uint32_t* positionsFinal, uint32_t materialFlags) {
    ASSERT_TEXT(vertexCount == m_totalSegments * 2, "vertexCount == m_totalSegments * 2");
    ASSERT_TEXT(destFvf == GR_EFFECT_FVF, "vertexFvf == Vertex::Fvf");
    ASSERT_TEXT(indexCount == GetIndexCount(), "indexCount == 6 per pair of cross-sections");
    *positionsFinal = 0;
    auto* pv = static_cast<GrEffectVertex*>(destVertices);
    uint16_t* pi = destIndices;
    uint32_t k = 0;
    for (uint32_t e = 0; e < m_emitters.Count(); ++e) {
        Emitter& emitter = *m_emitters[e];
        const float now = emitter.total + emitter.accumulator;
        const uint32_t alpha = emitter.color >> 24;
        for (uint32_t i = 0; i < emitter.count; ++i) {
            const Section& s = emitter.At(i);
            // Without fading the alpha is 255 whatever the emitter's colour says; otherwise the
            // colour's alpha is scaled by the remaining life.
            uint32_t a =
                (emitter.flags & GR_STREAK_NO_FADE) ? 255 : uint32_t(s.life * float(alpha));
            uint32_t color = IGrEffectColor((emitter.color & 0xFFFFFF) | a << 24, materialFlags);
            // From the total, a section keeps its u for life. From the age, u is 1 at the live
            // edge and falls as the section gets older: half a lifetime back it is 0.5 at scale 1.
            float u = (emitter.flags & GR_STREAK_TEXTURE_TOTAL)
                          ? emitter.textureScale * s.texture / emitter.lifetime
                          : (s.texture - now) / emitter.lifetime * emitter.textureScale + 1.0f;
            *pv++ = {s.a, color, u, 0.0f};
            *pv++ = {s.b, color, u, 1.0f};
        }
        // Two triangles per pair of neighbouring sections: the first quad of the first emitter is
        // 0, 2, 3 and 0, 3, 1. Emitters are not joined to one another.
        for (uint32_t j = 0; j + 1 < emitter.count; ++j) {
            const uint32_t w = k + 2 * j;
            const uint16_t quad[6] = {uint16_t(w), uint16_t(w + 2), uint16_t(w + 3),
                                      uint16_t(w), uint16_t(w + 3), uint16_t(w + 1)};
            std::copy(quad, quad + 6, pi);
            pi += 6;
        }
        k += 2 * emitter.count;
    }
    ASSERT_TEXT(pv == static_cast<GrEffectVertex*>(destVertices) + vertexCount, "pv == pvTerm");
    ASSERT_TEXT(pi == destIndices + indexCount, "pi == piTerm");
}

CIGrStreak* StreakFromHandle(HGrStreak streak) {
    return static_cast<CIGrStreak*>(IGrDynamicFromHandle(HandleFrom(streak)));
}

// The -1 of a refused emitter arrives here as 0xFFFFFFFF and so ends as a logged null.
Emitter* EmitterOf(CIGrStreak* streak, uint32_t index) {
    if (index < streak->m_emitters.Count())
        return streak->m_emitters[index];
    LogMsg(LOG_ERROR, "Streak %u: no emitter %u\n", streak->m_id, index);
    return nullptr;
}

}  // namespace

HGrStreak GrStreakCreate(uint32_t transformIndex) {
    auto* streak = new CIGrStreak(transformIndex);
    ASSERT_TEXT(PropIsInteractive(), "PropIsInteractive()");
    return HandleAs<HGrStreak>(HandleCreate(streak, "HGrStreak", GR_GEOMETRY_TAG));
}

int GrStreakAddEmitter(HGrStreak handle, float lifetime, float dropPeriod, float textureScale,
                       uint32_t flags) {
    CIGrStreak* streak = StreakFromHandle(handle);
    // The negated comparisons refuse NaN too.
    if (!(lifetime > 0.0f) || !(dropPeriod > 0.0f) || !std::isfinite(lifetime) ||
        !std::isfinite(dropPeriod) || !std::isfinite(textureScale)) {
        LogMsg(LOG_ERROR, "Streak %u: emitter of lifetime %g, period %g refused\n", streak->m_id,
               double(lifetime), double(dropPeriod));
        return -1;
    }
    // Lifetime 1 and period 0.25 want 4 + 3 = 7 sections. The limit is applied before the
    // conversion, since a double too large for uint32_t has no defined result.
    double wanted = std::ceil(double(lifetime) / double(dropPeriod)) + 3.0;
    uint32_t capacity =
        wanted >= double(GR_STREAK_MAX_RING) ? GR_STREAK_MAX_RING : uint32_t(wanted);
    // Counts full capacities, so later updates cannot push the set past its 16-bit indices.
    if (streak->m_ringTotal + capacity > GR_STREAK_MAX_SECTIONS) {
        LogMsg(LOG_ERROR,
               "Streak %u: emitter refused; its %u cross-sections pass the %u of a set\n",
               streak->m_id, capacity, GR_STREAK_MAX_SECTIONS);
        return -1;
    }
    auto* emitter = new Emitter;
    emitter->period = dropPeriod;
    emitter->lifetime = lifetime;
    emitter->textureScale = textureScale;
    emitter->flags = flags;
    emitter->ring.SetCount(capacity);
    streak->m_ringTotal += capacity;
    return int(streak->m_emitters.Add(emitter));
}

// The colour is read when drawing, so a change shows on the whole trail at once.
void GrStreakSetEmitterColor(HGrStreak handle, uint32_t index, uint32_t argb) {
    if (Emitter* emitter = EmitterOf(StreakFromHandle(handle), index))
        emitter->color = argb;
}

void GrStreakUpdateEmitter(HGrStreak handle, uint32_t index, float dt, const Coord3f& pointA,
                           const Coord3f& velocityA, const Coord3f& pointB,
                           const Coord3f& velocityB) {
    CIGrStreak* streak = StreakFromHandle(handle);
    Emitter* emitter = EmitterOf(streak, index);
    if (!emitter)
        return;
    emitter->Update(dt, pointA, velocityA, pointB, velocityB);
    streak->m_totalSegments = 0;
    for (uint32_t i = 0; i < streak->m_emitters.Count(); ++i)
        streak->m_totalSegments += streak->m_emitters[i]->count;
}

void GrStreakUpdateBounds(HGrStreak handle) {
    CIGrStreak* streak = StreakFromHandle(handle);
    IGrBox box;
    for (uint32_t i = 0; i < streak->m_emitters.Count(); ++i) {
        const Emitter& e = *streak->m_emitters[i];
        box.Grow(e.bound);
    }
    GrDynamicSetBoundFromBox(streak, box.min, box.max);
}

// The live section is included; an unknown emitter is logged and gives 0.
uint32_t GrStreakGetSectionCount(HGrStreak handle, uint32_t index) {
    Emitter* emitter = EmitterOf(StreakFromHandle(handle), index);
    return emitter ? emitter->count : 0;
}
