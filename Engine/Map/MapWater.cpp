/*
 * Keeps the water object and its settings, computes the disc mesh and the procedural texels, and
 * drives the per-frame step. MapWaterUpdate advances the wave phases, derives the surface height,
 * settles the technique, then sets visibility and the frame state and reports whether a reflection
 * is wanted. Changes to files or quality do not rebuild anything themselves: they drop the
 * resources, and a later update makes them again. The wave phases are module state, while the rest
 * of the state handled here belongs to one water object.
 */
#include "Engine/Map/MapWater.h"

#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrDevice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kTwoPi = 6.2831855f;

// Shared by every water object: several objects updated in one frame
// advance it several times.
struct WaterAnimation {
    float wavePhase[4];
};
WaterAnimation s_animation{};

// Filled by position, so the order must follow MapWaterParams. With fresnel 0.5 and specular
// intensity 0, these settings ask for technique 3.
const MapWaterParams kDefaults = {0.0f, 28072.0f,  1.0f,      1.0f,       1.0f,
                                  1.0f, 1.0f,      1.0f,      0.5f,       0.0f,
                                  0.5f, 0.707107f, 0.707107f, 0xc080b0d0, 0x60808080};

// Index of the highest set bit: 1080 gives 10. Both 0 and 1 give 0.
uint32_t HighBit(uint32_t v) {
    uint32_t bit = 0;
    while (v >>= 1)
        ++bit;
    return bit;
}

// Drops what the next update rebuilds.
void WaterInvalidate(MapWater* water) {
    MapWaterDropResources(water);
}

// The first 32 names of the list; empty without a list, and empty with a
// log line when the list is short or holds an empty name among them.
std::u16string NoiseNames(const char16_t* dependencies) {
    std::u16string names;
    const char16_t* p = dependencies;
    for (uint32_t n = 0; p && n < MAP_WATER_NOISE_LAYERS; ++n) {
        // An empty name closes the list, so the walk must stop here; reading on would leave the
        // caller's list.
        const size_t length = std::char_traits<char16_t>::length(p);
        if (!length) {
            LogMsg(LOG_ERROR, "Map water: %u noise texture names of %u; the noise layers are solid",
                   n, MAP_WATER_NOISE_LAYERS);
            return {};
        }
        // The extra character copies the terminator, which keeps the names apart inside the one
        // string.
        names.append(p, length + 1);
        p += length + 1;
    }
    return names;
}

}  // namespace

MapWater* MapWaterCreate() {
    return new MapWater{};
}

MapWater* MapWaterImport(uint32_t size, const uint8_t* data, const char16_t* dependencies) {
    MapWater* water = new MapWater{};
    // An absent chunk selects the high quality. Otherwise it takes version 1 and a non-zero fifth
    // byte, hence the minimum of 5 bytes.
    if (!size) {
        water->reflectQuality = 1;
    } else if (data && size >= 5) {
        uint32_t version;
        std::memcpy(&version, data, 4);
        if (version == 1)
            water->reflectQuality = data[4] ? 1 : 0;
    }  // other content keeps the low quality
    water->filenames = NoiseNames(dependencies);
    return water;
}

void MapWaterDestroy(MapWater* water) {
    if (!water)
        return;
    // MapWater declares no destructor, so its graphics handles have to be closed before the
    // delete.
    MapWaterCloseAll(water);
    delete water;
}

const MapWaterParams& MapWaterGetDefaultParams() {
    return kDefaults;
}

float MapWaterGetHeight(const MapWater* water) {
    return water->height;
}

// Null counts as an empty name. Unlike the quality setter, this drops the resources even when the
// name is unchanged.
void MapWaterSetPatternFile(MapWater* water, const char16_t* name) {
    water->patternFile = name ? name : u"";
    WaterInvalidate(water);
}

void MapWaterSetPerturbationFile(MapWater* water, const char16_t* name) {
    water->perturbationFile = name ? name : u"";
    WaterInvalidate(water);
}

void MapWaterSetReflectQuality(MapWater* water, uint32_t quality) {
    if (quality == water->reflectQuality)
        return;
    water->reflectQuality = quality;
    WaterInvalidate(water);
}

// Fresnel takes precedence over perturbation, and specular counts only with fresnel. The result is
// never 0.
uint32_t MapWaterWantedTechnique(const MapWaterParams& params) {
    if (params.fresnel > 0.0f)
        return params.specularIntensity != 0.0f ? 4 : 3;
    return params.perturbationStrength > 0.0f ? 2 : 1;
}

// Only clears permissions, and never that of technique 0, so this function always leaves a
// fallback.
void MapWaterApplyCaps(MapWater* water, uint32_t caps) {
    if (!(caps & MAP_WATER_CAPS_LAYERED))
        for (uint32_t t = 1; t < MAP_WATER_TECHNIQUES; ++t)
            water->allowed[t] = false;
    if (!(caps & MAP_WATER_CAPS_BUMP) || !(caps & MAP_WATER_CAPS_PROJECTED))
        water->allowed[3] = water->allowed[4] = false;
}

bool MapWaterTechniqueReflects(uint32_t technique) {
    return technique >= 1 && technique <= 4;
}

// Both sides are powers of two, reduced so that the height never exceeds the width and the width
// is at most 8 times the height. At quality 1 with enough memory, 1920 x 1080 gives 1024 x 512;
// the low quality gives 512 x 256. A 1920 x 100 buffer starts as 1024 x 64 and is cut to 512 x 64.
void MapWaterReflectSize(uint32_t metric10, uint32_t metric11, uint32_t metric25, uint32_t quality,
                         uint32_t* cx, uint32_t* cy) {
    *cx = *cy = 0;
    if (metric10 < 2 || metric11 < 2)
        return;
    if (quality == 1 && metric25 < 0x4000000)
        quality = 0;
    uint32_t w, h;
    if (quality == 1) {
        w = std::min(1u << HighBit(metric10), 1024u);
        h = std::min(1u << HighBit(metric11), 512u);
    } else {
        // Both metrics are 2 or more: their high bits are 1 or more.
        const uint32_t bx = HighBit(metric10), by = HighBit(metric11);
        w = std::min(1u << (bx ? bx - 1 : 0), 512u);
        h = std::min(1u << (by ? by - 1 : 0), 256u);
    }
    if (w < h)
        h = w;
    else if (8 * h < w)
        w = 8 * h;
    *cx = w;
    *cy = h;
}

// Writes the centre, then 16 rings of 24 vertices: 1 + 16 x 24 = 385. The indices are 24 fan
// triangles and 15 x 23 quads of two triangles, (24 + 690) x 3 = 2142. Both buffers must have that
// room, and a change to the loops must change the constants too.
void MapWaterBuildMesh(float radius, float* vertices, uint16_t* indices) {
    float* v = vertices;
    auto put = [&v](float x, float y) {
        const float vertex[MAP_WATER_MESH_FLOATS] = {x, y, 0.0f, 0.0f, 0.0f, -1.0f};
        std::memcpy(v, vertex, sizeof(vertex));
        v += MAP_WATER_MESH_FLOATS;
    };
    put(0.0f, 0.0f);
    for (uint32_t r = 0; r < 16; ++r) {
        // Squaring packs the rings towards the centre: ring 0 has radius 0, ring 1 lies at 1/225
        // of the radius and ring 15 on the rim.
        const float ringRadius = float(r) / 15.0f * (float(r) / 15.0f) * radius;
        for (uint32_t i = 0; i < 24; ++i) {
            // Dividing by 23 puts vertices 0 and 23 of a ring at the same place, so 23 quads close
            // the circle without wrapping an index.
            const float angle = kTwoPi * float(i) / 23.0f;
            put(std::cos(angle) * ringRadius, std::sin(angle) * ringRadius);
        }
    }
    uint16_t* x = indices;
    auto tri = [&x](uint32_t a, uint32_t b, uint32_t c) {
        *x++ = uint16_t(a);
        *x++ = uint16_t(b);
        *x++ = uint16_t(c);
    };
    for (uint32_t i = 0; i < 23; ++i)
        tri(0, i + 2, i + 1);
    tri(0, 1, 24);
    for (uint32_t r = 0; r < 15; ++r) {
        for (uint32_t s = 0; s < 23; ++s) {
            // a lies on ring r and b on the next one out. The first quad uses 1, 2, 26 and 25; the
            // last reaches index 384, the final vertex.
            const uint32_t a = 1 + 24 * r + s, b = a + 24;
            tri(a, a + 1, b + 1);
            tri(a, b + 1, b);
        }
    }
}

void MapWaterFresnelLevel(uint32_t w, uint32_t h, uint8_t* texels) {
    for (uint32_t i = 0; i < w; ++i) {
        // Depends on the column alone: 255 at column 0, falling to 9 halfway across (255 / 1.5^8 =
        // 9.95).
        const double value = 255.0 / std::pow(1.0 + double(i) / double(w), 8.0);
        for (uint32_t j = 0; j < h; ++j)
            texels[size_t(j) * w + i] = uint8_t(std::floor(value));
    }
}

// Sums four waves, with cosines in the first byte and sines of the same angles in the second. The
// weights add up to 112, so an amplitude of 1 fits a signed byte, but one above about 1.13 may
// not. At the middle texel of an even-sized level the angles are 0, which gives (112, 0).
void MapWaterPerturbationLevel(uint32_t w, uint32_t h, float amplitude, int8_t* texels) {
    const double e = amplitude;
    for (uint32_t j = 0; j < h; ++j) {
        const double y = double(j) / double(h) - 0.5;
        for (uint32_t k = 0; k < w; ++k) {
            const double x = double(k) / double(w) - 0.5;
            const double a1 = (y + x) * 55.0, a2 = (0.85 * y - x) * 80.0;
            const double a3 = (y + x) * 140.0, a4 = (0.85 * x - y) * 150.0;
            const double c = 32 * e * std::cos(a1) + 32 * e * std::cos(a2) + 24 * e * std::cos(a3) +
                             24 * e * std::cos(a4);
            const double s = 32 * e * std::sin(a1) + 32 * e * std::sin(a2) + 24 * e * std::sin(a3) +
                             24 * e * std::sin(a4);
            int8_t* texel = texels + 2 * (size_t(j) * w + k);
            texel[0] = int8_t(std::lround(c));  // |c| <= 112 e
            texel[1] = int8_t(std::lround(s));
        }
    }
}

void MapWaterSpecularLevel(uint32_t w, uint32_t h, uint8_t* texels) {
    for (uint32_t j = 0; j < h; ++j) {
        const double y = double(j) / double(h) - 0.5;
        for (uint32_t k = 0; k < w; ++k) {
            const double x = double(k) / double(w) - 0.5;
            const double d = std::sqrt(x * x + y * y);
            // Falls from 255 at the centre to 25 at distance 0.15. In the corners the base is
            // negative, but the even power makes it a tiny positive value that truncates to 0.
            const double value = std::pow(1.0 - d / 0.6, 8.0) * 255.0;
            texels[size_t(j) * w + k] = uint8_t(std::clamp(value, 0.0, 255.0));
        }
    }
}

float MapWaterAdvanceWaves(float seconds) {
    static constexpr float kFrequency[4] = {4.586267f, 2.3271058f, 0.9336085f, 0.2861196f};
    float sum = 0.0f;
    for (int k = 3; k >= 0; --k) {
        float& phase = s_animation.wavePhase[k];
        phase += seconds * kFrequency[k];
        // One subtraction is enough while a step adds less than a full turn, about 1.37 seconds
        // for the fastest wave. After a longer step the sine is still right, as it is periodic.
        if (phase >= kTwoPi)
            phase -= kTwoPi;
        // The weights are 0, 0.25, 0.5 and 0.75, so the slowest wave counts most and the sum stays
        // within -1.5 to 1.5.
        sum += std::sin(phase) * (float(k) * 0.25f);
    }
    return sum;
}

void MapWaterResetAnimation() {
    s_animation = {};
    MapWaterResetScroll();
}

void MapWaterUpdate(MapWater* water, float seconds, const Coord3f& viewPoint,
                    const Coord3f& lightDir, uint32_t lightColor, const MapWaterParams& params,
                    uint32_t* reflect) {
    // A smaller z is higher, so altitude is subtracted: a wave sum of 0.5, amplitude 2 and
    // altitude 100 give -98.
    water->height = 2.0f * MapWaterAdvanceWaves(seconds) * params.waveAmplitude - params.altitude;
    if (GrDeviceExists()) {
        MapWaterCheckTechnique(water, params);
    } else {
        // Without a device nothing is made: technique 0, no model.
        const uint32_t wanted = MapWaterWantedTechnique(params);
        if ((wanted != water->technique && water->allowed[wanted]) ||
            params.radius != water->radius) {
            // Dropping sets the technique to NONE, which the test below turns into 0. The radius
            // is stored so that the next update does not see the same change again.
            MapWaterDropResources(water);
            water->radius = params.radius;
        }
        if (water->technique == MAP_WATER_TECHNIQUE_NONE)
            water->technique = 0;
    }
    // Either colour with a non-zero alpha makes the water visible. Reflection needs more:
    // absorption alpha above 0 and surface alpha below 255, besides a technique that mirrors and
    // an existing target.
    water->visible = (params.absorptionColor >> 24) || (params.surfaceColor >> 24);
    if (water->model)
        MapWaterFrameState(water, seconds, viewPoint, lightDir, lightColor, params);
    *reflect = MapWaterTechniqueReflects(water->technique) && water->textureReflect &&
               water->visible && (params.absorptionColor >> 24) &&
               (params.surfaceColor >> 24) != 0xff;
}
