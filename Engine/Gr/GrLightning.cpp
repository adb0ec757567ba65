// Lightning. See GrLightning.h.
#include "Engine/Gr/GrLightning.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrVec3.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace {

constexpr float LIGHTNING_PI = 3.14159265358979f;
// Turns a random value r into r * UNIT_STEP - 1, which runs from -1 to 1: 0 gives -1 and 32767
// gives about 1.
constexpr float UNIT_STEP = 0.00006103702f;  // 2 / 32767

struct EndPoint {
    Coord3f point;
    uint32_t shape;
    GrEffectRange spread;
};

// One emitter. Bit i of targetMask allows the target at index i in m_targets; timer gathers
// elapsed time until it passes period, and then a bolt is fired.
struct Source {
    EndPoint end;
    uint32_t targetMask;
    float period;
    float timer;
};

// One live discharge. The start and end already include their random spread, so moving a source or
// target shifts them instead of drawing them again. The bolt names its pool slot explicitly
// because its own index in m_bolts changes when other bolts expire.
struct Bolt {
    Coord3f start;
    Coord3f end;
    float age;
    float lifetime;
    uint32_t slot;  // its displacements in the pool
    float random;
    uint32_t source;
    uint32_t target;
};

// Sources and targets persist and keep their indices, which double as bit numbers in the live
// masks and targetMask. Bolts are short-lived: Update expires, reshapes and fires them, and
// OutputVertices turns those left into camera-facing ribbons. Displacements live in m_pool, one
// fixed-size block per slot, and blocks of expired bolts are reused through m_freeSlots.
class CIGrLightning final : public CIGrDynamic {
public:
    CIGrLightning(const GrLightningDesc& desc, const GrEffectRange& lifetime)
        : CIGrDynamic(desc.transformIndex),
          m_desc(desc),
          m_lifetime(lifetime),
          m_lifetimeMax(lifetime.min + lifetime.span),
          m_flickerTimer(desc.flickerRate > 0.0f ? 1.0f / desc.flickerRate : 0.0f) {
        // White until a ramp is set; with m_colorRate at 0 the colour lookup stays on this one
        // entry, so the table must not be empty.
        m_colors.Add(0xFFFFFFFF);
    }

    uint32_t GetVertexFvf() const override {
        return GR_EFFECT_FVF;
    }
    // A bolt is a triangle at either end and 2 * (segments - 1) between them, so 2 * segments
    // triangles. With 4 segments that is 8 triangles and 24 indices over 10 vertices.
    uint32_t GetIndexCount() const override {
        return m_bolts.Count() * m_desc.segments * 6;
    }
    uint32_t GetVertexCount() const override {
        return m_bolts.Count() * (m_desc.segments + 1) * 2;
    }
    void OutputVertices(uint32_t vertexCount, void* destVertices, uint32_t destFvf,
                        uint32_t indexCount, uint16_t* destIndices, const GrMatrix* boneMatrices,
                        const GrMatrix* view, uint32_t* positionsFinal,
                        uint32_t materialFlags) override;

    bool Update(float dt, uint32_t liveSources, uint32_t liveTargets);
    void Fire(uint32_t source, uint32_t liveTargets);
    Coord3f Spread(const EndPoint& end, const Coord3f& other);
    void Shape(Bolt& bolt);
    void Displace(Coord2f* offsets, uint32_t first, uint32_t last);
    // Points along a bolt: both ends plus one inner point per segment. It is also the block size
    // of a pool slot, so it must not change once a bolt has been fired.
    uint32_t Pairs() const {
        return m_desc.segments + 2;
    }

    GrLightningDesc m_desc;
    GrEffectRange m_lifetime;
    float m_lifetimeMax;
    TArray<Source> m_sources{4};
    TArray<EndPoint> m_targets{4};
    uint32_t m_definedTargets = 0;
    TArray<Bolt> m_bolts{8};
    // Slot s starts at s * Pairs(). Adding to the pool may move it, so pointers into it must not
    // be kept across a Fire.
    TArray<Coord2f> m_pool{256};  // Pairs() displacements per slot
    TArray<uint32_t> m_freeSlots{8};
    float m_flickerTimer;
    float m_jitter = 0.0f;
    TArray<uint32_t> m_colors{16};
    float m_colorRate = 0.0f;
    bool m_capLogged = false;
};

// Returns an offset from the end's point, not a position. The disc lies in the effect's xy plane,
// and other is the opposite end point, which only the hemisphere uses.
Coord3f CIGrLightning::Spread(const EndPoint& end, const Coord3f& other) {
    switch (end.shape) {
        case GR_LIGHTNING_DISC: {
            float angle = float(GrEffectRand()) / float(CRANDOM15_MAX) * 2.0f * LIGHTNING_PI;
            float radius = IGrEffectRangeValue(end.spread);
            return {radius * std::cos(angle), radius * std::sin(angle), 0.0f};
        }
        case GR_LIGHTNING_HEMISPHERE: {
            Coord3f v = IGrEffectRandomVector(end.spread);
            // A vector pointing away from the other end is flipped, which folds the ball onto the
            // half that faces it.
            return IGrVecDot(v, IGrVecSub(other, end.point)) < 0.0f ? IGrVecScale(v, -1.0f) : v;
        }
        default:  // ball; shapes are checked when an end point is given
            return IGrEffectRandomVector(end.spread);
    }
}

// Midpoint displacement: the middle point gets the average of the two outer ones plus a random
// shift, then both halves are treated alike. offsets[first] and offsets[last] must be set
// beforehand, and a span with no inner point ends the recursion.
void CIGrLightning::Displace(Coord2f* offsets, uint32_t first, uint32_t last) {
    if (last - first < 2)
        return;
    uint32_t middle = first + (last - first) / 2;
    // The shift shrinks with the span. With 4 segments the points are 0 to 5: point 2 moves by up
    // to 5/4 of the amplitude, point 3 by 3/4, points 1 and 4 by 2/4.
    float reach = m_desc.amplitude * float(last - first) / float(m_desc.segments);
    offsets[middle].x = (offsets[first].x + offsets[last].x) * 0.5f +
                        reach * (float(GrEffectRand()) * UNIT_STEP - 1.0f);
    offsets[middle].y = (offsets[first].y + offsets[last].y) * 0.5f +
                        reach * (float(GrEffectRand()) * UNIT_STEP - 1.0f);
    Displace(offsets, first, middle);
    Displace(offsets, middle, last);
}

void CIGrLightning::Shape(Bolt& bolt) {
    Coord2f* offsets = &m_pool[bolt.slot * Pairs()];
    // Zero displacement at both ends keeps the bolt attached to its start and end; Displace fills
    // in the rest from these two values.
    offsets[0] = offsets[Pairs() - 1] = {0.0f, 0.0f};
    Displace(offsets, 0, Pairs() - 1);
    bolt.random = float(GrEffectRand()) / float(CRANDOM15_MAX);
}

// Fires one bolt at a random target that is both live and allowed by the source, or does nothing
// if there is none. liveTargets must hold only bits of existing targets, which Update ensures.
void CIGrLightning::Fire(uint32_t sourceIndex, uint32_t liveTargets) {
    if (!liveTargets)
        return;
    const Source& source = m_sources[sourceIndex];
    uint32_t candidates = liveTargets & source.targetMask;
    if (!candidates)
        return;
    // Picks the k-th set bit by clearing the lowest bit k times. With candidates 1011 in binary
    // and k = 2, this leaves 1000, so target 3 is chosen.
    uint32_t k = GrEffectRand() % uint32_t(std::popcount(candidates));
    for (uint32_t i = 0; i < k; ++i)
        candidates &= candidates - 1;
    uint32_t targetIndex = uint32_t(std::countr_zero(candidates));
    // At the cap the shot is dropped, and the message is logged once per lightning object rather
    // than at each lost shot.
    if (m_bolts.Count() >= GrLightningMaxBolts(m_desc.segments)) {
        if (!m_capLogged)
            LogMsg(LOG_ERROR, "Lightning %u: %u bolts of %u segments at most; more not fired\n",
                   m_id, m_bolts.Count(), m_desc.segments);
        m_capLogged = true;
        return;
    }
    const EndPoint& target = m_targets[targetIndex];
    Bolt bolt;
    bolt.age = 0.0f;
    bolt.source = sourceIndex;
    bolt.target = targetIndex;
    bolt.end = IGrVecAdd(target.point, Spread(target, source.end.point));
    bolt.lifetime = IGrEffectRangeValue(m_lifetime);
    bolt.start = IGrVecAdd(source.end.point, Spread(source.end, target.point));
    // Reuse a free block before growing the pool. A new slot's number is the pool size before
    // growth: with 6 pairs per slot and 18 in the pool, it is slot 3.
    if (m_freeSlots.Count()) {
        bolt.slot = m_freeSlots[m_freeSlots.Count() - 1];
        m_freeSlots.SetCount(m_freeSlots.Count() - 1);
    } else {
        bolt.slot = m_pool.Count() / Pairs();
        m_pool.AddCount(Pairs());
    }
    bolt.random = 0.0f;
    Shape(bolt);
    m_bolts.Add(bolt);
}

// Ages old bolts before firing new ones, so a new bolt is first drawn at age 0. Returns whether
// any bolt is alive; false does not mean the sources are finished.
bool CIGrLightning::Update(float dt, uint32_t liveSources, uint32_t liveTargets) {
    // Written as a negation so that NaN also becomes 0. The cap of one second limits how many
    // shots a long pause can release at once.
    if (!(dt >= 0.0f))
        dt = 0.0f;
    dt = std::min(dt, 1.0f);
    IGrBox box;
    for (uint32_t i = 0; i < m_bolts.Count();) {
        Bolt& bolt = m_bolts[i];
        bolt.age += dt;
        if (bolt.age > bolt.lifetime) {
            m_freeSlots.Add(bolt.slot);
            // The deletion puts another bolt at index i, so i is not advanced and that bolt is
            // aged next.
            m_bolts.DeleteUnordered(i);
            continue;
        }
        box.Grow(bolt.start);
        box.Grow(bolt.end);
        ++i;
    }
    if (m_bolts.Count())
        GrDynamicSetBoundFromBox(this, box.min, box.max);
    m_flickerTimer -= dt;
    // The timer restarts from a full interval instead of carrying the remainder, so a long step
    // causes one reshape, not several. The new jitter shifts the texture of all bolts alike.
    if (m_flickerTimer <= 0.0f && m_desc.flickerRate > 0.0f) {
        m_jitter = float(GrEffectRand()) * UNIT_STEP - 1.0f;
        m_flickerTimer = 1.0f / m_desc.flickerRate;
        for (uint32_t i = 0; i < m_bolts.Count(); ++i)
            Shape(m_bolts[i]);
    }
    const uint32_t sources = std::min(m_sources.Count(), GR_LIGHTNING_MAX_ENDS);
    // Drops bits for targets that were never added; Fire would otherwise index past the end of
    // m_targets.
    liveTargets &= m_definedTargets;
    for (uint32_t i = 0; i < sources; ++i) {
        if (!(liveSources >> i & 1))
            continue;
        Source& source = m_sources[i];
        source.timer += dt;
        // Catches up on missed shots and keeps the remainder: period 0.1, timer 0.05 and dt 0.2
        // give 0.25, so two bolts are fired and 0.05 is left. The loop relies on CheckPeriod's
        // lower limit to end. Time also runs while no target is available, so those shots are
        // lost, not saved up.
        while (source.timer > source.period) {
            source.timer -= source.period;
            Fire(i, liveTargets);
        }
    }
    return m_bolts.Count() != 0;
}

// Writes each bolt as its start vertex, a pair of vertices per inner point, and its end vertex.
// The buffers must match GetVertexCount and GetIndexCount for the present bolts, so no Update may
// come between sizing and filling.
void CIGrLightning::OutputVertices(uint32_t vertexCount, void* destVertices, uint32_t destFvf,
                                   uint32_t indexCount, uint16_t* destIndices,
                                   const GrMatrix* boneMatrices, const GrMatrix* view,
                                   uint32_t* positionsFinal, uint32_t materialFlags) {
    const uint32_t n = m_desc.segments;
    ASSERT_TEXT(destFvf == GR_EFFECT_FVF, "vertexFvf == Vertex::Fvf");
    ASSERT_TEXT(vertexCount == m_bolts.Count() * (n * 2 + 2),
                "vertexCount == m_bolts.Count() * (m_params.numSegments * 2 + 2)");
    ASSERT_TEXT(indexCount == m_bolts.Count() * n * 6,
                "indexCount == m_bolts.Count() * ((m_params.numSegments - 1) * 6 + 6)");
    *positionsFinal = 0;
    // The camera in the effect's own space.
    Coord3f camera{0.0f, 0.0f, 0.0f};
    // Undo the view first and the bone matrix second, the reverse of the order in which they are
    // applied to a vertex.
    if (view)
        camera = GrMatrixInverseTransformPoint(*view, camera);
    if (boneMatrices)
        camera = GrMatrixInverseTransformPoint(boneMatrices[0], camera);
    auto* pv = static_cast<GrEffectVertex*>(destVertices);
    uint16_t* pi = destIndices;
    const float sections = float(n + 1);
    for (uint32_t b = 0; b < m_bolts.Count(); ++b) {
        const Bolt& bolt = m_bolts[b];
        const Coord2f* offsets = &m_pool[bolt.slot * Pairs()];
        Coord3f axis = IGrVecSub(bolt.end, bolt.start);
        const float length = std::sqrt(IGrVecDot(axis, axis));
        axis = length > 0.0f ? IGrVecScale(axis, 1.0f / length) : Coord3f{0.0f, 0.0f, 0.0f};
        Coord3f side;
        // The side vector is perpendicular to both the bolt and the line to the camera, so the
        // ribbon faces the viewer. If the camera is in line with the bolt or the bolt has no
        // length, it is zero and the ribbon collapses to a line without dividing by zero.
        MathCrossProduct(&side, IGrVecSub(camera, bolt.start), axis);
        float sideLength = std::sqrt(IGrVecDot(side, side));
        side = sideLength > 0.0f ? IGrVecScale(side, m_desc.halfWidth / sideLength)
                                 : Coord3f{0.0f, 0.0f, 0.0f};
        // Two directions at right angles to the axis and to each other, of equal length. For axis
        // (1, 0, 0) they are (0, -1, 0) and (0, 0, -1).
        const Coord3f lateral1{axis.y, -axis.x, 0.0f};
        const Coord3f lateral2{axis.x * axis.z, axis.y * axis.z,
                               -(axis.x * axis.x + axis.y * axis.y)};
        // Takes the remainder before scaling, so the scroll stays within one texture repeat. Age
        // 2.5 at rate 0.5 gives fmod(-2.5, 2) = -0.5, times 0.5 = -0.25. A zero rate is handled
        // apart because it is a divisor.
        float scroll = m_desc.scrollRate != 0.0f
                           ? std::fmod(-bolt.age, 1.0f / m_desc.scrollRate) * m_desc.scrollRate
                           : 0.0f;
        scroll += m_jitter;
        if (m_desc.flags & GR_LIGHTNING_OWN_SCROLL)
            scroll += bolt.random;
        float entry = MathRoundf(bolt.age * m_colorRate);
        uint32_t last = m_colors.Count() - 1;
        // Clamped while still a float, since converting an out-of-range float to an unsigned
        // integer is undefined. Ages past the table hold the last colour.
        uint32_t colorIndex = entry >= float(last) ? last : (entry > 0.0f ? uint32_t(entry) : 0);
        const uint32_t color = IGrEffectColor(m_colors[colorIndex], materialFlags);
        const float repeats = length / m_desc.textureLength;
        // Indices count from the start of the whole buffer, not from the bolt. They are stored in
        // 16 bits, so the total vertex count must fit; the cap in Fire is what bounds the number
        // of bolts.
        const uint32_t h = uint32_t(pv - static_cast<GrEffectVertex*>(destVertices));
        *pv++ = {bolt.start, color, scroll, 0.5f};
        for (uint32_t i = 1; i <= n; ++i) {
            float along = float(i) / sections;
            Coord3f p = IGrVecAdd(bolt.start, IGrVecScale(axis, length * along));
            // Displacements are scaled by the bolt's length, so the amplitude is relative and long
            // bolts swing wider than short ones.
            p = IGrVecAdd(p, IGrVecScale(IGrVecAdd(IGrVecScale(lateral2, offsets[i].x),
                                                   IGrVecScale(lateral1, offsets[i].y)),
                                         length));
            float u = scroll + along * repeats;
            *pv++ = {IGrVecAdd(p, side), color, u, 0.0f};
            *pv++ = {IGrVecSub(p, side), color, u, 1.0f};
        }
        *pv++ = {bolt.end, color, scroll + repeats, 0.5f};
        auto triangle = [&pi](uint32_t a, uint32_t c, uint32_t d) {
            *pi++ = uint16_t(a);
            *pi++ = uint16_t(c);
            *pi++ = uint16_t(d);
        };
        triangle(h, h + 2, h + 1);
        // Inner pair i sits at h + 2i - 1 and h + 2i. Each step joins two neighbouring pairs with
        // two triangles; with one segment there is no such step and the two end triangles make up
        // the bolt.
        for (uint32_t t = 0; t + 1 < n; ++t) {
            uint32_t w = h + 2 * t;
            triangle(w + 1, w + 2, w + 3);
            triangle(w + 2, w + 4, w + 3);
        }
        triangle(h + 2 * n - 1, h + 2 * n, h + 2 * n + 1);
    }
    ASSERT_TEXT(pv == static_cast<GrEffectVertex*>(destVertices) + vertexCount,
                "pv == (Vertex *)vertices + vertexCount");
    ASSERT_TEXT(pi == destIndices + indexCount, "pi == indices + indexCount");
}

// The cast is unchecked: the handle must come from GrLightningCreate, not from another kind of
// dynamic geometry.
CIGrLightning* LightningFromHandle(HGrLightning lightning) {
    return static_cast<CIGrLightning*>(IGrDynamicFromHandle(HandleFrom(lightning)));
}

// Validates an end point and converts its spread; *out is written only on success. Spread relies
// on the shape check here when it treats its default case as a ball.
bool CheckEnd(const CIGrLightning* lightning, const GrLightningEnd& end, EndPoint* out) {
    GrEffectRange spread;
    bool valid = end.shape < GR_LIGHTNING_SHAPES && IGrEffectMakeRange(&spread, end.spread) &&
                 std::isfinite(end.point.x) && std::isfinite(end.point.y) &&
                 std::isfinite(end.point.z);
    if (!valid) {
        LogMsg(LOG_ERROR, "Lightning %u: end point of shape %u, spread [%g, %g] refused\n",
               lightning->m_id, end.shape, double(end.spread.min), double(end.spread.max));
        return false;
    }
    *out = {end.point, end.shape, spread};
    return true;
}

// Refuses NaN and infinity but raises a period that is too short, zero or negative to the minimum,
// in place.
bool CheckPeriod(const CIGrLightning* lightning, float* period) {
    if (std::isnan(*period) || std::isinf(*period)) {
        LogMsg(LOG_ERROR, "Lightning %u: source period not finite; refused\n", lightning->m_id);
        return false;
    }
    *period = std::max(*period, GR_LIGHTNING_MIN_PERIOD);
    return true;
}

}  // namespace

// Returns null for a refused description. Segments and texture length must not be zero because
// they are divisors later; scroll rate may be negative, which reverses the scrolling. NaN fails
// these tests too.
HGrLightning GrLightningCreate(const GrLightningDesc& desc) {
    GrEffectRange lifetime;
    bool valid = IGrEffectMakeRange(&lifetime, desc.lifetime) && desc.lifetime.min >= 0.0f &&
                 desc.lifetime.max > 0.0f && desc.segments >= 1 &&
                 desc.segments <= GR_LIGHTNING_MAX_SEGMENTS && desc.flickerRate >= 0.0f &&
                 std::isfinite(desc.flickerRate) && std::isfinite(desc.scrollRate) &&
                 std::isfinite(desc.textureLength) && desc.textureLength != 0.0f &&
                 std::isfinite(desc.halfWidth) && std::isfinite(desc.amplitude);
    if (!valid) {
        LogMsg(LOG_ERROR,
               "Lightning refused: %u segments (1..%u), lifetime [%g, %g], texture length %g\n",
               desc.segments, GR_LIGHTNING_MAX_SEGMENTS, double(desc.lifetime.min),
               double(desc.lifetime.max), double(desc.textureLength));
        return nullptr;
    }
    auto* lightning = new CIGrLightning(desc, lifetime);
    ASSERT_TEXT(PropIsInteractive(), "PropIsInteractive()");
    return HandleAs<HGrLightning>(HandleCreate(lightning, "HGrLightning", GR_GEOMETRY_TAG));
}

// Returns the source's index, which is its bit in liveSources, or -1 if refused. targetMask may
// name targets that are added later.
int GrLightningAddSource(HGrLightning handle, const GrLightningEnd& end, float period,
                         uint32_t targetMask) {
    CIGrLightning* lightning = LightningFromHandle(handle);
    Source source;
    if (!CheckEnd(lightning, end, &source.end) || !CheckPeriod(lightning, &period))
        return -1;
    if (lightning->m_sources.Count() >= GR_LIGHTNING_MAX_ENDS) {
        LogMsg(LOG_ERROR, "Lightning %u: more than %u sources refused\n", lightning->m_id,
               GR_LIGHTNING_MAX_ENDS);
        return -1;
    }
    source.targetMask = targetMask;
    source.period = period;
    // A random starting phase keeps sources with equal periods from firing in step. With period 2
    // and a random value at half its range, the first bolt comes after about one second.
    source.timer = period * float(GrEffectRand()) / float(CRANDOM15_MAX);
    return int(lightning->m_sources.Add(source));
}

int GrLightningAddTarget(HGrLightning handle, const GrLightningEnd& end) {
    CIGrLightning* lightning = LightningFromHandle(handle);
    EndPoint target;
    if (!CheckEnd(lightning, end, &target))
        return -1;
    if (lightning->m_targets.Count() >= GR_LIGHTNING_MAX_ENDS) {
        LogMsg(LOG_ERROR, "Lightning %u: more than %u targets refused\n", lightning->m_id,
               GR_LIGHTNING_MAX_ENDS);
        return -1;
    }
    uint32_t index = lightning->m_targets.Add(target);
    // The bit makes the target eligible in Update. The shift needs an index below 32, which the
    // limit on targets has to guarantee.
    lightning->m_definedTargets |= 1u << index;
    return int(index);
}

// Moves and reconfigures a source. All checks come before the first change, so a refused call
// leaves it as it was; its timer keeps running.
bool GrLightningSetSource(HGrLightning handle, uint32_t index, const GrLightningEnd& end,
                          float period, uint32_t targetMask) {
    CIGrLightning* lightning = LightningFromHandle(handle);
    EndPoint moved;
    if (index >= lightning->m_sources.Count()) {
        LogMsg(LOG_ERROR, "Lightning %u: no source %u\n", lightning->m_id, index);
        return false;
    }
    if (!CheckEnd(lightning, end, &moved) || !CheckPeriod(lightning, &period))
        return false;
    Source& source = lightning->m_sources[index];
    // Taken before the old point is overwritten. Live bolts move by the difference and keep their
    // spread: a source going from x = 0 to x = 5 takes a bolt starting at x = 1 to x = 6.
    const Coord3f delta = IGrVecSub(moved.point, source.end.point);
    for (uint32_t b = 0; b < lightning->m_bolts.Count(); ++b)
        if (lightning->m_bolts[b].source == index)
            lightning->m_bolts[b].start = IGrVecAdd(lightning->m_bolts[b].start, delta);
    source.end = moved;
    source.period = period;
    source.targetMask = targetMask;
    return true;
}

// The counterpart for targets: the far ends of live bolts follow by the same shift, whichever
// source fired them.
bool GrLightningSetTarget(HGrLightning handle, uint32_t index, const GrLightningEnd& end) {
    CIGrLightning* lightning = LightningFromHandle(handle);
    EndPoint moved;
    if (index >= lightning->m_targets.Count()) {
        LogMsg(LOG_ERROR, "Lightning %u: no target %u\n", lightning->m_id, index);
        return false;
    }
    if (!CheckEnd(lightning, end, &moved))
        return false;
    EndPoint& target = lightning->m_targets[index];
    const Coord3f delta = IGrVecSub(moved.point, target.point);
    for (uint32_t b = 0; b < lightning->m_bolts.Count(); ++b)
        if (lightning->m_bolts[b].target == index)
            lightning->m_bolts[b].end = IGrVecAdd(lightning->m_bolts[b].end, delta);
    target = moved;
    return true;
}

// Samples the keys into a table that OutputVertices indexes by age times rate. A refused ramp
// leaves the previous table in place.
bool GrLightningSetColorRamp(HGrLightning handle, uint32_t keyCount, const float* times,
                             const uint32_t* colors) {
    CIGrLightning* lightning = LightningFromHandle(handle);
    if (!IGrEffectCheckRamp("Lightning colour", keyCount, times))
        return false;
    // A single key needs one entry and a rate of 0, giving a constant colour. Otherwise the table
    // is sized for the longest possible lifetime, so bolts that die sooner do not reach its end.
    uint32_t entries = 1;
    lightning->m_colorRate = 0.0f;
    if (keyCount > 1)
        entries = IGrEffectRampSize(lightning->m_lifetimeMax, GR_LIGHTNING_MAX_RAMP,
                                    &lightning->m_colorRate);
    lightning->m_colors.SetCount(entries);
    IGrEffectSampleColors(lightning->m_colors.Ptr(), entries, lightning->m_colorRate, keyCount,
                          times, colors);
    return true;
}

bool GrLightningUpdate(HGrLightning handle, float dt, uint32_t liveSources, uint32_t liveTargets) {
    return LightningFromHandle(handle)->Update(dt, liveSources, liveTargets);
}

uint32_t GrLightningGetBoltCount(HGrLightning handle) {
    return LightningFromHandle(handle)->m_bolts.Count();
}
