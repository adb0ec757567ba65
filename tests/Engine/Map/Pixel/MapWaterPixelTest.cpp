// The water's GLSL ES programs on the system's EGL and GL, drawn directly
// like the terrain's: a quad over a small framebuffer, its centre read back
// and compared with what the programs are to compute from 1 x 1 textures
// and the constants a case sets. The reflection blended with the absorption
// colour by the fresnel term, the pattern over it, the specular spot in the
// surface pass and alone in the program material's second pass.
// Skipped without an EGL display with GLES 3, unless CI is set.
#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrStoredMaterial.h"
#include "Engine/Gr/Window/GrGlApi.h"
#include "Engine/Gr/Window/GrWindow.h"
#include "Engine/Map/MapShaders.inc"
#include "tests/TestUtil/Gr/GlProgramPixel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kMapWaterPixTolerance = 2;

using MapWaterPixTexture = GlProgPixTexture;
using MapWaterPixCase = GlProgPixCase;

// Clip position straight from x and y; the world position is the vertex's
// own.
const std::map<std::string, std::vector<float>> kMapWaterPixUniforms = {
    {"grWorldViewProj[0]", {1, 0, 0, 0}},   {"grWorldViewProj[1]", {0, 1, 0, 0}},
    {"grWorldViewProj[2]", {0, 0, 0, 0}},   {"grWorldViewProj[3]", {0, 0, 0, 1}},
    {"grWorld[0]", {1, 0, 0, 0}},           {"grWorld[1]", {0, 1, 0, 0}},
    {"grWorld[2]", {0, 0, 1, 0}},           {"grCameraPosition", {0, 0, -1000, 1}},
    {"waterPatternUv", {0, 0, 0.5f, 0.5f}}, {"waterPerturbUv", {0, 0, 0.5f, 0.5f}},
};

std::vector<int> MapWaterPixDraw(const MapWaterPixCase& c) {
    return GlProgPixDraw(GR_SHADER_MAP_WATER_VERT, kMapWaterPixUniforms, c);
}

class MapWaterProgramPixel : public ::testing::Test {
protected:
    void SetUp() override {
        if (!GlProgPixGl().ok) {
            if (std::getenv("CI"))
                FAIL() << "no EGL display with a GLES 3 pbuffer";
            GTEST_SKIP() << "no EGL display with a GLES 3 pbuffer";
        }
    }
};

// The surface pass over a reflection of (0, 0, 200), the absorption colour
// (204, 102, 51, 128), no shift and no pattern unless a case sets them.
MapWaterPixCase MapWaterPixSurface(uint32_t fresnelAlpha, const char* defines = "") {
    MapWaterPixCase c;
    c.fragment = GR_SHADER_MAP_WATER_FRAG;
    c.fragmentDefines = defines;
    c.textures = {{GL_TEXTURE_2D, {128, 128, 0, 255}},
                  {GL_TEXTURE_2D, {0, 0, 200, 255}},
                  {GL_TEXTURE_2D, {0, 0, 0, fresnelAlpha}},
                  {GL_TEXTURE_2D, {0, 0, 0, 0}}};
    c.uniforms["waterFresnel"] = {0.5f, 0.5f, 0.5f, 0.5f};
    c.uniforms["waterAbsorption"] = {0.8f, 0.4f, 0.2f, 128.0f / 255.0f};
    c.uniforms["waterPattern"] = {1, 1, 1, 1};
    c.uniforms["waterPerturbStrength"] = {0, 0, 0, 0};
    return c;
}

void MapWaterPixExpect(const std::vector<int>& got, float r, float g, float b, float a) {
    const float want[4] = {r, g, b, a};
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(got[size_t(i)], std::lround(std::fmin(want[i], 255.0f)), kMapWaterPixTolerance)
            << "channel " << i;
}

}  // namespace

TEST_F(MapWaterProgramPixel, FresnelBlendsReflectionAndAbsorption) {
    struct Case {
        const char* what;
        uint32_t fresnelAlpha;
        float f;  // the reflection's share
    };
    for (const Case& c : {
             Case{"grazing: all reflection", 255, 1.0f},
             Case{"steep", 64, 64.0f / 255.0f},
             Case{"straight down", 0, 0.0f},
         }) {
        SCOPED_TRACE(c.what);
        MapWaterPixExpect(MapWaterPixDraw(MapWaterPixSurface(c.fresnelAlpha)), 204 * (1 - c.f),
                          102 * (1 - c.f), 51 * (1 - c.f) + 200 * c.f, 128 * (1 - c.f) + 255 * c.f);
    }
}

// The fresnel lookup follows the angle between the view and the surface at
// the distances of a map: the camera 1,200 units above the surface and some
// thousands away. A fresnel texture whose alpha is its texel number shows
// which place was read; squared at medium precision the view vector
// overflowed and every pixel read the grazing end, the water's own colour
// never showing.
TEST_F(MapWaterProgramPixel, FresnelFollowsTheViewAngleAtMapDistances) {
    std::vector<uint8_t> ramp;
    for (uint32_t i = 0; i < 256; ++i)
        ramp.insert(ramp.end(), {0, 0, 0, uint8_t(i)});
    for (const float away : {500.0f, 1500.0f, 3000.0f, 20000.0f}) {
        SCOPED_TRACE(testing::Message() << away << " units away");
        MapWaterPixCase c = MapWaterPixSurface(0);
        c.textures[2].row = ramp;
        c.uniforms["grCameraPosition"] = {0.0f, -away, -1200.0f, 1.0f};
        const float facing = 1200.0f / std::sqrt(1200.0f * 1200.0f + away * away);
        const float f = std::fmin(std::floor(facing * 256.0f), 255.0f) / 255.0f;
        MapWaterPixExpect(MapWaterPixDraw(c), 204 * (1 - f), 102 * (1 - f), 51 * (1 - f) + 200 * f,
                          128 * (1 - f) + 255 * f);
    }
}

TEST_F(MapWaterProgramPixel, PatternLiesOverTheSurfaceByItsAlpha) {
    MapWaterPixCase c = MapWaterPixSurface(0);
    c.textures[3] = {GL_TEXTURE_2D, {255, 255, 255, 255}};
    c.uniforms["waterPattern"] = {0.2f, 0.2f, 0.2f, 0.5f};  // tint and share
    MapWaterPixExpect(MapWaterPixDraw(c), 0.5f * 204 + 0.5f * 51, 0.5f * 102 + 0.5f * 51,
                      0.5f * 51 + 0.5f * 51, 128);
}

TEST_F(MapWaterProgramPixel, SpecularSpotInTheSurfaceAndAlone) {
    // The spot's centre on the read pixel (screen 0.125, 0.125): full spot.
    MapWaterPixCase c = MapWaterPixSurface(0, "#define WATER_SPECULAR 1\n");
    c.uniforms["waterSpecularColor"] = {0.2f, 0.1f, 0.0f, 1.0f};
    c.uniforms["waterSpecularUv"] = {1, 1, 0.125f, 0.125f};
    MapWaterPixExpect(MapWaterPixDraw(c), 204 + 51, 102 + 25.5f, 51, 128);
    // Far from the spot: nothing added.
    c.uniforms["waterSpecularUv"] = {1, 1, -1.0f, -1.0f};
    MapWaterPixExpect(MapWaterPixDraw(c), 204, 102, 51, 128);

    // The second pass: the specular texture's luminance times the colour.
    MapWaterPixCase spot;
    spot.fragment = GR_SHADER_MAP_WATER_FRAG;
    spot.fragmentDefines = "#define WATER_SPECULAR 2\n";
    spot.textures = {{GL_TEXTURE_2D, {128, 128, 0, 255}},
                     {GL_TEXTURE_2D, {128, 128, 128, 255}},
                     {GL_TEXTURE_2D, {0, 0, 0, 255}}};
    spot.uniforms["waterSpecularColor"] = {1.0f, 0.5f, 0.0f, 1.0f};
    spot.uniforms["waterSpecularUv"] = {1, 1, 0.125f, 0.125f};
    spot.uniforms["waterPerturbStrength"] = {0, 0, 0, 0};
    MapWaterPixExpect(MapWaterPixDraw(spot), 128, 64, 0, 0);
}
