// The effects' shared random source, ranges and ramps. See GrEffect.h.
#include "Engine/Gr/GrEffect.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrFvf.h"

#include <cmath>

// Turns caller-supplied ranges into random scalars and vectors, and keyed ramps into evenly spaced
// lookup tables. Random values all come from one file-level generator, so adding, dropping or
// reordering a draw shifts what later callers get for the same seed. For ramps, a table size and
// rate are computed from the longest lifetime, the keys are checked, and then the sampler sorts
// them by time and blends the two neighbours of each entry's age. The check has to come before
// sampling, which only asserts the key count.
static_assert(GR_EFFECT_FVF == (GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORDS(1)));

namespace {

CRandom15 s_random;

// 2 / 32767, the step of a cube coordinate drawn in [-1, 1].
constexpr float EFFECT_UNIT_STEP = 0.00006103702f;

// The key order by time (stable for equal times); keyCount <= GR_EFFECT_MAX_RAMP_KEYS.
void EffectSortKeys(uint32_t* order, uint32_t keyCount, const float* times) {
    // Insertion sort of indices, leaving the caller's arrays untouched: times {2, 0, 1} give order
    // {1, 2, 0}.
    for (uint32_t i = 0; i < keyCount; ++i) {
        uint32_t k = i;
        while (k && times[order[k - 1]] > times[i]) {
            order[k] = order[k - 1];
            --k;
        }
        order[k] = i;
    }
}

// The two keys around age (as order positions) and the blend towards the second.
void Bracket(const uint32_t* order, uint32_t keyCount, const float* times, float age, uint32_t* a,
             uint32_t* b, float* t) {
    uint32_t next = 0;
    // Keys exactly at age are passed too, so where several share a time the last one takes over
    // and the ramp jumps there. With times {0, 2} and age 0.5 the blend is 0.25.
    while (next < keyCount && times[order[next]] <= age)
        ++next;
    if (next == 0) {
        *a = *b = order[0];
        *t = 0.0f;
    } else if (next == keyCount) {
        *a = *b = order[keyCount - 1];
        *t = 0.0f;
    } else {
        *a = order[next - 1];
        *b = order[next];
        float width = times[*b] - times[*a];
        *t = width > 0.0f ? (age - times[*a]) / width : 0.0f;
    }
}

float EntryAge(uint32_t i, float rate) {
    return rate > 0.0f ? float(i) / rate : 0.0f;
}

}  // namespace

void GrEffectSeedRandom(uint32_t seed) {
    s_random.SetSeed(seed);
}

uint32_t GrEffectRand() {
    return s_random.Get();
}

bool IGrEffectMakeRange(GrEffectRange* out, const GrEffectMinMax& range) {
    // The difference is tested as well because two finite bounds can overflow it: -3e38 to 3e38
    // has an infinite span.
    if (!std::isfinite(range.min) || !std::isfinite(range.max) || range.min > range.max ||
        !std::isfinite(range.max - range.min))
        return false;
    out->min = range.min;
    out->span = range.max - range.min;
    return true;
}

float IGrEffectRangeValue(const GrEffectRange& range) {
    // A fixed value consumes no draw, so whether a range has a span affects the sequence seen by
    // later callers.
    if (range.span == 0.0f)
        return range.min;
    return range.min + float(GrEffectRand()) * range.span / float(CRANDOM15_MAX);
}

Coord3f IGrEffectRandomDirection() {
    for (;;) {
        Coord3f d;
        d.x = float(GrEffectRand()) * EFFECT_UNIT_STEP - 1.0f;
        d.y = float(GrEffectRand()) * EFFECT_UNIT_STEP - 1.0f;
        d.z = float(GrEffectRand()) * EFFECT_UNIT_STEP - 1.0f;
        float lengthSq = d.x * d.x + d.y * d.y + d.z * d.z;
        // Points outside the ball are redrawn because the cube's corners would favour diagonal
        // directions; zero length is redrawn because it cannot be normalised.
        if (lengthSq > 0.0f && lengthSq <= 1.0f) {
            float inverse = 1.0f / std::sqrt(lengthSq);
            return {d.x * inverse, d.y * inverse, d.z * inverse};
        }
    }
}

Coord3f IGrEffectRandomVector(const GrEffectRange& range) {
    if (range.min != 0.0f) {
        // The direction is drawn before the length; swapping them would change replayed results.
        Coord3f d = IGrEffectRandomDirection();
        float length = IGrEffectRangeValue(range);
        return {d.x * length, d.y * length, d.z * length};
    }
    if (range.span == 0.0f)
        return {0.0f, 0.0f, 0.0f};
    const float span = range.span;
    const float step = 2.0f * span / float(CRANDOM15_MAX);
    for (;;) {
        Coord3f p;
        p.x = float(GrEffectRand()) * step - span;
        p.y = float(GrEffectRand()) * step - span;
        p.z = float(GrEffectRand()) * step - span;
        // The centre is acceptable here, since nothing is divided by the length.
        if (p.x * p.x + p.y * p.y + p.z * p.z <= span * span)
            return p;
    }
}

uint32_t IGrEffectRampSize(float lifetimeMax, uint32_t cap, float* rate) {
    // A lifetime of 0.5 wants 31 entries at rate 60; 2.0 wants 121, and a cap of 64 lowers the
    // rate to 31.5.
    float wanted = std::floor(lifetimeMax * 60.0f) + 1.0f;
    // Compared as floats before the cast, since converting an out-of-range float to an integer is
    // undefined. A NaN fails both tests and yields one entry.
    uint32_t entries = wanted >= float(cap) ? cap : (wanted >= 1.0f ? uint32_t(wanted) : 1);
    *rate = entries > 1 && lifetimeMax > 0.0f ? float(entries - 1) / lifetimeMax : 0.0f;
    return entries;
}

bool IGrEffectCheckRamp(const char* what, uint32_t keyCount, const float* times) {
    if (!keyCount || keyCount > GR_EFFECT_MAX_RAMP_KEYS) {
        LogMsg(LOG_ERROR, "%s: ramp of %u keys refused (1..%u)\n", what, keyCount,
               GR_EFFECT_MAX_RAMP_KEYS);
        return false;
    }
    for (uint32_t i = 0; i < keyCount; ++i) {
        // A NaN time would make the sort's comparisons meaningless.
        if (!std::isfinite(times[i])) {
            LogMsg(LOG_ERROR, "%s: ramp key %u has no finite time; ramp refused\n", what, i);
            return false;
        }
    }
    return true;
}

namespace {

// Entry i of a table is the ramp at age i / rate, blended by `blend`.
template <class T, class Blend>
void SampleRamp(T* table, uint32_t entries, float rate, uint32_t keyCount, const float* times,
                const T* values, Blend blend) {
    ASSERT_TEXT(keyCount && keyCount <= GR_EFFECT_MAX_RAMP_KEYS,
                "ramps are checked by IGrEffectCheckRamp before they are sampled");
    // Fixed stack storage, which is why the key count has a limit.
    uint32_t order[GR_EFFECT_MAX_RAMP_KEYS];
    EffectSortKeys(order, keyCount, times);
    for (uint32_t i = 0; i < entries; ++i) {
        uint32_t a, b;
        float t;
        Bracket(order, keyCount, times, EntryAge(i, rate), &a, &b, &t);
        table[i] = blend(values[a], values[b], t);
    }
}

}  // namespace

void IGrEffectSampleColors(uint32_t* table, uint32_t entries, float rate, uint32_t keyCount,
                           const float* times, const uint32_t* colors) {
    SampleRamp(table, entries, rate, keyCount, times, colors,
               [](uint32_t from, uint32_t to, float t) {
                   uint32_t out = 0;
                   for (uint32_t shift = 0; shift < 32; shift += 8) {
                       float ca = float((from >> shift) & 0xff);
                       float cb = float((to >> shift) & 0xff);
                       // Since t stays within 0 and 1, the rounded channel fits its byte and
                       // cannot spill into the next: 0 to 255 at 0.5 gives 128.
                       out |= uint32_t(std::lround(ca + (cb - ca) * t)) << shift;
                   }
                   return out;
               });
}

void IGrEffectSampleScales(float* table, uint32_t entries, float rate, uint32_t keyCount,
                           const float* times, const float* scales) {
    SampleRamp(table, entries, rate, keyCount, times, scales,
               [](float from, float to, float t) { return from + (to - from) * t; });
}
