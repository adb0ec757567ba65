// The terrain's GLSL ES programs on the system's EGL and GL, drawn directly
// (not through the GLES back end, whose draws of material programs are not
// built yet): a quad of one vertex value into a small framebuffer, its
// colour read back and compared with what the programs are to compute from
// 1 x 1 textures and the constants a case sets. Lighting with the cap and
// the doubled variant, shadow from the light texture's alpha, the tile
// layers' blend, the grey pass, the shine's height fade and the haze.
// Skipped without an EGL display with GLES 3, unless CI is set.
#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrStoredMaterial.h"
#include "Engine/Gr/Window/GrGlApi.h"
#include "Engine/Gr/Window/GrWindow.h"
#include "Engine/Map/Terrain/TrnShaders.inc"
#include "tests/TestUtil/Gr/GlProgramPixel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kTrnPixTolerance = 2;

using TrnPixTexture = GlProgPixTexture;
using TrnPixCase = GlProgPixCase;

// Clip position straight from x and y; the world position is the vertex's
// own.
const std::map<std::string, std::vector<float>> kTrnPixUniforms = {
    {"grWorldViewProj[0]", {1, 0, 0, 0}}, {"grWorldViewProj[1]", {0, 1, 0, 0}},
    {"grWorldViewProj[2]", {0, 0, 0, 0}}, {"grWorldViewProj[3]", {0, 0, 0, 1}},
    {"grWorld[0]", {1, 0, 0, 0}},         {"grWorld[1]", {0, 1, 0, 0}},
    {"grWorld[2]", {0, 0, 1, 0}},         {"grHazeParams", {0, 0, 0, 1}},
    {"grHazeHeight", {0, 0, 0, 1}},       {"trnShinyStep", {-0.472f, 17.857141f, -2, 3}},
};

std::vector<int> TrnPixDraw(const TrnPixCase& c) {
    return GlProgPixDraw(GR_SHADER_TRN_TERRAIN_VERT, kTrnPixUniforms, c);
}

class TrnProgramPixel : public ::testing::Test {
protected:
    void SetUp() override {
        if (!GlProgPixGl().ok) {
            if (std::getenv("CI"))
                FAIL() << "no EGL display with a GLES 3 pbuffer";
            GTEST_SKIP() << "no EGL display with a GLES 3 pbuffer";
        }
    }
};

// A regular chunk of colour (200, 100, 40) with a light texture of the
// darkness given, under sun and ambient greys.
TrnPixCase TrnPixRegular(uint32_t darkness, float sun, float ambient, const char* defines = "") {
    TrnPixCase c;
    c.fragment = GR_SHADER_TRN_REGULAR_FRAG;
    c.fragmentDefines = defines;
    c.textures = {{GL_TEXTURE_2D, {200, 100, 40, 255}}, {GL_TEXTURE_2D, {0, 0, 0, darkness}}};
    c.uniforms["grLightDirDiffuse0"] = {sun, sun, sun, 1};
    c.uniforms["grLightAmbient"] = {ambient, ambient, ambient, 1};
    return c;
}

void TrnPixExpect(const std::vector<int>& got, float r, float g, float b) {
    const float want[3] = {r, g, b};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[size_t(i)], std::lround(std::fmin(want[i], 255.0f)), kTrnPixTolerance)
            << "channel " << i;
}

}  // namespace

TEST_F(TrnProgramPixel, BasicLightingCappedAndDoubled) {
    struct Case {
        const char* what;
        uint32_t darkness;
        float sun, ambient;
        const char* defines;
        float scale;  // of the colour
    };
    for (const Case& c : {
             Case{"lit", 0, 0.5f, 0.25f, "", 0.75f},
             Case{"in full shadow", 255, 0.5f, 0.25f, "", 0.25f},
             Case{"half shadow", 102, 0.5f, 0.25f, "", 0.25f + 0.5f * (153.0f / 255.0f)},
             Case{"capped", 0, 0.8f, 0.5f, "", 1.0f},
             Case{"variant doubles", 0, 0.3f, 0.1f, "#define TRN_DOUBLE 1\n", 0.8f},
             Case{"variant uncapped", 0, 0.8f, 0.5f, "#define TRN_DOUBLE 1\n", 2.6f},
             Case{"program form, lit", 0, 0.5f, 0.25f, "#define TRN_LERP 1\n", 0.75f},
             Case{"program form, shadow", 255, 0.5f, 0.25f, "#define TRN_LERP 1\n", 0.25f},
         }) {
        SCOPED_TRACE(c.what);
        TrnPixExpect(TrnPixDraw(TrnPixRegular(c.darkness, c.sun, c.ambient, c.defines)),
                     200 * c.scale, 100 * c.scale, 40 * c.scale);
    }
}

TEST_F(TrnProgramPixel, TiledLayersBlendByTheirAlpha) {
    TrnPixCase c;
    c.vertexDefines = "#define TRN_TILED 1\n";
    c.fragment = GR_SHADER_TRN_TILED_FRAG;
    c.textures = {{GL_TEXTURE_2D, {200, 0, 0, 255}},
                  {GL_TEXTURE_2D, {0, 200, 0, 102}},  // 40 % over the base
                  {GL_TEXTURE_2D, {0, 0, 200, 0}},    // absent
                  {GL_TEXTURE_2D, {0, 0, 0, 0}}};
    c.uniforms["grLightDirDiffuse0"] = {1, 1, 1, 1};
    c.uniforms["grLightAmbient"] = {0, 0, 0, 1};
    TrnPixExpect(TrnPixDraw(c), 200 * 0.6f, 200 * 0.4f, 0);
}

TEST_F(TrnProgramPixel, GreyPassIsGrey) {
    TrnPixCase c = TrnPixRegular(0, 1, 0);
    c.fragment = GR_SHADER_TRN_GREY_FRAG;
    TrnPixExpect(TrnPixDraw(c), 127.5f, 127.5f, 127.5f);
}

TEST_F(TrnProgramPixel, ShineFadesWithHeightAndTakesTheHaze) {
    // Shine height 1000: full shine up to z = -944, none from z = -1056.
    struct Case {
        const char* what;
        float z;
        float fog;  // the haze's share left of the colour
        float shine;
    };
    for (const Case& c : {
             Case{"low", -100.0f, 1.0f, 1.0f},
             Case{"at the fade's start", -944.0f, 1.0f, 1.0f},
             Case{"mid fade", -1000.0f, 1.0f, 0.5f},
             Case{"above the fade", -1100.0f, 1.0f, 0.0f},
             Case{"hazed", -100.0f, 0.5f, 1.0f},
         }) {
        SCOPED_TRACE(c.what);
        TrnPixCase p = TrnPixRegular(0, 0.5f, 0.0f);  // lit: colour x 0.5
        p.vertexDefines = "#define TRN_SHINY 2\n";
        p.fragment = GR_SHADER_TRN_REGULAR_SHINY_FRAG;
        p.textures.push_back({GL_TEXTURE_CUBE_MAP, {0, 0, 200, 255}});
        p.position[2] = c.z;
        p.uniforms["trnShinyHeight"] = {-1.0f / 2000.0f, 0, 0, 0};
        p.uniforms["trnShinyStrength"] = {0.5f, 0.5f, 0.5f, 0.5f};
        p.uniforms["grCameraPosition"] = {0, 0, -5000, 1};
        p.uniforms["grHazeColor"] = {0, 1, 0, 1};
        // Distance fog c.fog; the height fog and the near floor out of the way.
        p.uniforms["grWorldView[2]"] = {0, 0, 0, -10};
        p.uniforms["grHazeParams"] = {0, 0, 0, c.fog};
        p.uniforms["grHazeHeight"] = {0, -1, 0, 1};
        const float shine = 200 * 0.5f * c.shine;
        TrnPixExpect(TrnPixDraw(p), 100 * c.fog, 50 * c.fog + 255 * (1 - c.fog),
                     (20 + shine) * c.fog);
    }
}

TEST_F(TrnProgramPixel, NormalMappedShineReadsTheCubeMap) {
    // A flat normal map under a flat normal: the cube map's colour shines
    // as in the plain reflection.
    TrnPixCase p = TrnPixRegular(0, 0.5f, 0.0f);
    p.vertexDefines = "#define TRN_SHINY 1\n";
    p.fragment = GR_SHADER_TRN_REGULAR_SHINY_BUMP_FRAG;
    p.textures.push_back({GL_TEXTURE_CUBE_MAP, {0, 0, 200, 255}});
    p.textures.push_back({GL_TEXTURE_2D, {128, 128, 255, 255}});
    p.uniforms["trnShinyHeight"] = {-1.0f / 2000.0f, 0, 0, 0};
    p.uniforms["trnShinyStrength"] = {0.5f, 0.5f, 0.5f, 0.5f};
    p.uniforms["trnShinyScale"] = {1.0f / 512.0f, 1.0f / 512.0f, 0, 0};
    p.uniforms["trnNScale"] = {1, 0, 0, 0};
    p.uniforms["grCameraPosition"] = {0, 0, -5000, 1};
    p.position[2] = -100.0f;
    TrnPixExpect(TrnPixDraw(p), 100, 50, 20 + 100);
}
