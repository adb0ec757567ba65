/*
 * Computes the geometry and numbers for drawing a sky: the dome mesh, the two environment layers
 * to blend, the sun's quad, the haze constant, the scroll fraction and the outer dome's scale. The
 * functions keep no state and do not call one another, so they can be used in any order. Results
 * go into arrays the caller provides or are returned by value. Heights are negated throughout the
 * dome, as z points downwards.
 */
#include "Engine/Map/Environment/EnvSky.h"

#include "Base/Rtl/Math.h"
#include "Engine/Map/Environment/Env.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Height and radius are fractions of the dome's radius; v is the texture coordinate and also sets
// the ring's brightness.
struct Ring {
    float height, radius, v;
};

// From the horizon up: the lower rings crowd where the haze changes most.
constexpr Ring RINGS[ENV_SKY_RINGS] = {
    {0.0f, 1.0f, 1.0f},         {0.03125f, 1.0f, 0.96875f}, {0.0625f, 1.0f, 0.9375f},
    {0.125f, 1.0f, 0.875f},     {0.25f, 1.0f, 0.75f},       {1.0f, 1.0f, 0.25f},
    {1.0f, 0.5f, 0.125f},       {1.0f, 0.25f, 0.0625f},     {1.0f, 0.125f, 0.03125f},
    {1.0f, 0.0625f, 0.015625f}, {1.0f, 0.0f, 0.001953f},
};

}  // namespace

void EnvSkyBuildDome(float radius, EnvSkyVertex vertices[ENV_SKY_DOME_VERTICES],
                     uint16_t indices[ENV_SKY_DOME_INDICES]) {
    constexpr uint32_t N = ENV_SKY_RING_VERTICES;
    // The last vertex of a ring repeats the first at u = 0: the seam.
    const float step = 2.0f * std::numbers::pi_v<float> / float(N - 1);
    EnvSkyVertex* out = vertices;
    for (const Ring& ring : RINGS) {
        const float fade = 1.0f - ring.v;
        // Brightness grows with the square of the distance from the horizon: v = 1 gives 0, raised
        // to 1, v = 0.25 gives 143, and the top ring gives 254. The floor keeps the horizon from
        // being fully black.
        const uint32_t g = uint32_t(std::max(fade * fade * 255.0f, 1.0f));
        const uint32_t color = 0xFF000000u | g << 16 | g << 8 | g;
        for (uint32_t i = 0; i < N; ++i) {
            const float a = step * float(i);
            *out++ = {std::cos(a) * ring.radius * radius,
                      std::sin(a) * ring.radius * radius,
                      -ring.height * radius,
                      color,
                      1.0f - float(i) / float(N - 1),
                      ring.v};
        }
    }
    uint16_t* index = indices;
    for (uint32_t r = 0; r + 1 < ENV_SKY_RINGS; ++r) {
        const uint32_t b = N * r;
        for (uint32_t i = 0; i + 1 < N; ++i) {
            // Two triangles between this ring and the next one up. The top ring has radius 0, so
            // its vertices coincide and the second triangle of each quad there has no area.
            const uint16_t quad[6] = {uint16_t(b + i),     uint16_t(b + N + i + 1),
                                      uint16_t(b + i + 1), uint16_t(b + i),
                                      uint16_t(b + N + i), uint16_t(b + N + i + 1)};
            index = std::copy(quad, quad + 6, index);
        }
    }
}

// Compares indices in order and ignores the weights, so a change of blend alone still counts as
// the same choice.
bool EnvSkyLayers::SameChoice(const EnvSkyLayers& other) const {
    return count == other.count && std::equal(index, index + count, other.index);
}

EnvSkyLayers EnvSkyChooseLayers(const EnvSelection* selection, uint32_t count) {
    EnvSkyLayers layers;
    // A stable pick of the heaviest two: a later entry wins only when
    // strictly heavier.
    for (uint32_t i = 0; i < count; ++i) {
        const EnvSelection& entry = selection[i];
        uint32_t at = layers.count;
        // Walks up from the lightest kept layer to find the entry's place; equal weights stop the
        // walk, which keeps the earlier entry ahead.
        while (at > 0 && entry.weight > layers.weight[at - 1])
            --at;
        if (at >= ENV_SKY_LAYERS)
            continue;
        // When both places are taken, the shift overwrites the lighter layer and so drops it.
        const uint32_t last = std::min(layers.count, ENV_SKY_LAYERS - 1);
        for (uint32_t j = last; j > at; --j) {
            layers.index[j] = layers.index[j - 1];
            layers.weight[j] = layers.weight[j - 1];
        }
        layers.index[at] = entry.index;
        layers.weight[at] = entry.weight;
        layers.count = std::min(layers.count + 1, ENV_SKY_LAYERS);
    }
    // Only when entries may have been dropped are the weights scaled back to a sum of 1: 0.2, 0.5
    // and 0.3 keep 0.5 and 0.3, which become 0.625 and 0.375. One or two entries keep their
    // weights as given.
    if (count > ENV_SKY_LAYERS) {
        const float sum = layers.weight[0] + layers.weight[1];
        if (sum > 0.0f) {
            layers.weight[0] /= sum;
            layers.weight[1] /= sum;
        }
    }
    return layers;
}

void EnvSkySunQuad(const Coord3f& sunDir, float size, float farDistance, Coord3f corners[4]) {
    const float s = size * ENV_SKY_SUN_SCALE;
    // sunDir is the way the light travels, so the sun itself stands in the opposite direction.
    const Coord3f d = {-sunDir.x, -sunDir.y, -sunDir.z};
    const Coord3f centre = {d.x * farDistance, d.y * farDistance, d.z * farDistance};
    Coord3f side;
    MathNormalize(&side, {-d.y, d.x, 0.0f});
    // A sun straight overhead has no horizontal part to build the sideways axis from, so x is
    // taken instead.
    if (side.x == 0.0f && side.y == 0.0f)
        side = {1.0f, 0.0f, 0.0f};
    Coord3f up;
    MathNormalize(&up, *MathCrossProduct(&up, d, side));
    const Coord3f r = {side.x * s, side.y * s, side.z * s};
    const Coord3f u = {up.x * s, up.y * s, up.z * s};
    corners[0] = {centre.x - r.x + u.x, centre.y - r.y + u.y, centre.z - r.z + u.z};
    corners[1] = {centre.x + r.x + u.x, centre.y + r.y + u.y, centre.z + r.z + u.z};
    corners[2] = {centre.x - r.x - u.x, centre.y - r.y - u.y, centre.z - r.z - u.z};
    corners[3] = {centre.x + r.x - u.x, centre.y + r.y - u.y, centre.z + r.z - u.z};
}

void EnvSkyHazeConstant(float hazeDistance, float hazeHeight, float out[4]) {
    // A distance of 0 means no haze and would divide by zero; otherwise 0.5 gives 4.
    out[0] = hazeDistance == 0.0f ? ENV_SKY_NO_HAZE : 1.0f / (hazeDistance * hazeDistance);
    out[1] = -hazeHeight;
    out[2] = 0.0f;
    out[3] = 0.0f;
}

float EnvSkyScrollFraction(float phase) {
    const float f = std::fmod(phase / (2.0f * std::numbers::pi_v<float>), 1.0f);
    // fmod keeps the sign of the phase, so a negative one is moved up by a turn: -pi/2 gives
    // -0.25, then 0.75.
    return f < 0.0f ? f + 1.0f : f;
}

float EnvSkyOuterDomeScale(float domeScale) {
    // Halfway between the inner scale and 1: 0.5 gives 0.75. The cap holds the result at 0.975 at
    // most, so the outer dome stays below full size.
    return 0.5f + 0.5f * std::min(domeScale, 0.95f);
}
