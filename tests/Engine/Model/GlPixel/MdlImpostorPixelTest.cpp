// The impostor material's GLSL ES programs on the system's EGL and GL (part
// of VhGlPixelTests): a picture texel, whose colour is multiplied by its
// alpha as the render into the sheet leaves it, drawn through the
// material's own vertex and pixel programs with the haze the vertex
// program computes from height and view depth; the centre read back is the
// picture faded into the haze colour. Skipped without an EGL display with
// GLES 3, unless CI is set.
#include "Engine/Model/MdlShaders.inc"
#include "tests/TestUtil/Gr/GlProgramPixel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kImpPixTolerance = 2;

// Clip position straight from x and y; world height and view depth are
// both the vertex's z. The picture's rectangle is the whole texture.
const std::map<std::string, std::vector<float>> kImpPixUniforms = {
    {"grWorldViewProj[0]", {1, 0, 0, 0}}, {"grWorldViewProj[1]", {0, 1, 0, 0}},
    {"grWorldViewProj[2]", {0, 0, 0, 0}}, {"grWorldViewProj[3]", {0, 0, 0, 1}},
    {"grWorld[2]", {0, 0, 1, 0}},         {"grWorldView[2]", {0, 0, 1, 0}},
    {"grTexTrans0[0]", {1, 0, 0, 0}},     {"grTexTrans0[1]", {0, 1, 0, 0}},
    {"grHazeColor", {0, 1, 0, 1}},
};

// The back end binds the position to attribute 0 by name; the harness
// feeds it there.
std::string ImpPixVertexText() {
    std::string text = GR_SHADER_MODEL_IMPOSTOR_VERT;
    const std::string in = "in vec3 a_position;";
    const size_t at = text.find(in);
    EXPECT_NE(at, std::string::npos);
    if (at != std::string::npos)
        text.replace(at, in.size(), "layout(location = 0) in vec3 a_position;");
    return text;
}

class MdlImpostorProgramPixel : public ::testing::Test {
protected:
    void SetUp() override {
        if (!GlProgPixGl().ok || !GlProgPixGl().surface->MakeCurrent()) {
            if (std::getenv("CI"))
                FAIL() << "no EGL display with a GLES 3 pbuffer";
            GTEST_SKIP() << "no EGL display with a GLES 3 pbuffer";
        }
    }
};

TEST_F(MdlImpostorProgramPixel, PictureFadesIntoTheHazeWithDepth) {
    // Picture texel (200, 100, 50) at alpha 128, stored multiplied by it.
    const float alpha = 128 / 255.0f;
    const float rgb[3] = {200 / 255.0f, 100 / 255.0f, 50 / 255.0f};
    const float haze[3] = {0, 1, 0};
    struct Case {
        const char* name;
        float depth;
        std::vector<float> hazeHeight, hazeParams;
        float h;  // the haze amount the vertex program is to give
    } cases[] = {
        // No haze over depth: the picture as it is.
        {"clear", 500, {0, 0, 0, 0}, {0, 0, 0, 0}, 0},
        // Half the way into the haze (1 - d * 0.001 at d = 500).
        {"half", 500, {0, 0.001f, 0, -10}, {0, 0, 0, -10}, 0.5f},
        // Past the haze's end: the haze colour under the picture's alpha.
        {"far", 2000, {0, 0.001f, 0, 0}, {0, 0, 0, 0}, 1},
        // Past the haze's end, the height term still clears a quarter.
        {"height", 2000, {0, 0.001f, 0.0001f, 0.45f}, {0, 0, 0, 10}, 0.75f},
    };
    const std::string vertex = ImpPixVertexText();
    for (const Case& c : cases) {
        GlProgPixCase draw;
        draw.fragment = GR_SHADER_MODEL_IMPOSTOR_FRAG;
        const uint32_t stored[4] = {uint32_t(std::lround(rgb[0] * alpha * 255)),
                                    uint32_t(std::lround(rgb[1] * alpha * 255)),
                                    uint32_t(std::lround(rgb[2] * alpha * 255)), 128};
        draw.textures = {GlProgPixTexture(GL_TEXTURE_2D, {stored[0], stored[1], stored[2], 128})};
        draw.position[2] = c.depth;
        draw.uniforms["grHazeHeight"] = c.hazeHeight;
        draw.uniforms["grHazeParams"] = c.hazeParams;
        const std::vector<int> got = GlProgPixDraw(vertex.c_str(), kImpPixUniforms, draw);
        for (int ch = 0; ch < 3; ++ch) {
            // colour = T.a * ((1 - h) * T.rgb + h * haze), T.rgb as stored.
            const float texel = float(stored[ch]) / 255;
            const float want = alpha * ((1 - c.h) * texel + c.h * haze[ch]);
            EXPECT_NEAR(got[size_t(ch)], want * 255, kImpPixTolerance)
                << c.name << " channel " << ch;
        }
        EXPECT_NEAR(got[3], 128, kImpPixTolerance) << c.name;
    }
}

}  // namespace
