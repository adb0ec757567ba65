// Fragment shaders from texture-stage words: exact lines for the cascade's
// edge cases, each text compiled by glslang, and bad words refused.
#include "Engine/Gr/Gles3/GlesShaderTss.h"

#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Returns an empty string when the validator exits with status 0, otherwise its log followed by
// the shader text, so comparing the result with "" prints both on failure. The directory name
// holds the process id and the test name, which keeps test processes running side by side out of
// each other's files.
std::string GlslangFragment(const std::string& text) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("vh-tss-" + std::to_string(::getpid()) + "-" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    // The unnamed stream is destroyed at the end of this statement, so the shader is flushed and
    // closed before the command reads it.
    std::ofstream(dir / "shader.frag") << text;
    const std::string command = std::string(VH_GLSLANG_VALIDATOR) + " " +
                                (dir / "shader.frag").string() + " > " + (dir / "log.txt").string();
    const int status = std::system(command.c_str());
    std::string output;
    if (status != 0) {
        std::ifstream in(dir / "log.txt");
        output =
            "glslang failed:\n" + std::string(std::istreambuf_iterator<char>(in), {}) + "\n" + text;
    }
    // Must come after the log has been read into the output string, since the log lives in this
    // directory too.
    std::filesystem::remove_all(dir);
    return output;
}

// One stage: its state values by index, then an empty sampler block.
void AddStage(std::vector<uint32_t>& words, std::vector<std::pair<uint32_t, uint32_t>> states) {
    uint32_t mask = 0;
    for (auto [index, value] : states)
        mask |= 1u << index;
    words.push_back(mask);
    // Values follow the mask in ascending bit order, so callers may list states in any order: {1,
    // op}, {4, op}, {2, 0x12}, {3, 3} becomes mask 0x1E, then op, 0x12, 3, op.
    std::sort(states.begin(), states.end());
    for (auto [index, value] : states)
        words.push_back(value);
    // A zero mask is a complete sampler block: no values follow it.
    words.push_back(0);
}

// Flip and projected come last here so that tests can omit them, but first in the generator's own
// parameters. The checks are non-fatal, so the text is returned even when one fails.
std::string Generate(const std::vector<uint32_t>& words, uint32_t diffuse, uint32_t passFlags = 0,
                     uint32_t flip = 0, uint32_t projected = 0) {
    const std::string text =
        GlesGenerateTssShader(flip, projected, diffuse, passFlags, words.data(), words.size());
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(GlslangFragment(text), "");
    return text;
}

// Matches the exact characters, including indentation and line breaks, so a piece spanning several
// lines also checks their order.
bool TssHas(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

TEST(GlesShaderTss, OneStageWithAndWithoutDiffuse) {
    std::vector<uint32_t> words;
    AddStage(words, {});
    const std::string lit = Generate(words, 1);
    EXPECT_TRUE(TssHas(
        lit,
        "uniform sampler2D s_tex0;\nin vec4 v_fog;\nin vec4 v_output0;\nin vec4 v_texcoord0;\n"
        "out vec4 fragColor;\nvoid main() {\n"
        "    vec4 s0 = texture(s_tex0, v_texcoord0.xy);\n"
        "    s0.rgb = (s0.rgb) * (v_output0.rgb);\n"
        "    s0.a = (s0.a);\n"
        "    fragColor = s0;\n"))
        << lit;
    // The same words without the diffuse input: white takes the place of the vertex colour, and
    // the input is not declared either.
    const std::string unlit = Generate(words, 0);
    EXPECT_TRUE(TssHas(unlit, "    s0.rgb = (s0.rgb) * (vec4(1.0).rgb);\n")) << unlit;
    EXPECT_FALSE(TssHas(unlit, "v_output0")) << unlit;
}

// Blending by the current alpha on stage 0 reads the vertex colour's alpha
// (nothing else is current yet), not the stage's own texture.
TEST(GlesShaderTss, CurrentAlphaOnTheFirstStageIsTheVertexColours) {
    std::vector<uint32_t> words;
    // Operation 16 mixes by the current alpha, and state 3 = 0 makes current the first operand
    // too, so both places must show v_output0.
    AddStage(words, {{1, 16}, {3, 0}});
    const std::string text = Generate(words, 1);
    EXPECT_TRUE(TssHas(text, "    s0.rgb = mix((v_output0.rgb), (s0.rgb), v_output0.a);\n"))
        << text;
}

TEST(GlesShaderTss, CascadeEndsAtADisabledStage) {
    std::vector<uint32_t> words;
    AddStage(words, {{1, 4}});
    // Colour operation 1 ends the cascade here. The stage after it is well formed but must leave
    // no trace, and the output comes from s0.
    AddStage(words, {{1, 1}});
    AddStage(words, {{1, 7}});
    const std::string text = Generate(words, 0);
    EXPECT_FALSE(TssHas(text, "s_tex1")) << text;
    EXPECT_TRUE(TssHas(text, "    fragColor = s0;\n")) << text;
}

TEST(GlesShaderTss, StagesReadTheirCoordinateSetsAndArguments) {
    std::vector<uint32_t> words;
    // State 11 = 2 moves stage 0 to coordinate set 2 while it still samples s_tex0. Stage 1 leaves
    // state 11 out and reads the set of its own index.
    AddStage(words, {{1, 2}, {2, 2}, {11, 2}});
    // Stage 1: blend by current alpha of the texture against the factor with
    // alpha replicate; the alpha stays as stage 0 left it.
    AddStage(words, {{1, 16}, {2, 0x22}, {3, 0x13}});
    // Both masks are 0x2, so only stage 1 is flipped and projected, while the half-texel shift
    // applies to both stages.
    const std::string text = Generate(words, 1, GLES_TSS_PASS_HALF_TEXEL, 0x2, 0x2);
    EXPECT_TRUE(TssHas(text, "in vec4 v_texcoord1;\nin vec4 v_texcoord2;\n")) << text;
    EXPECT_TRUE(TssHas(text,
                       "    vec4 s0 = texture(s_tex0, v_texcoord2.xy - vec2(0.5, 0.5) / "
                       "vec2(textureSize(s_tex0, 0)));\n"))
        << text;
    // The order matters: y is flipped before the division by w, and the half texel is subtracted
    // after it.
    EXPECT_TRUE(TssHas(
        text,
        "    vec4 s1 = texture(s_tex1, vec2(v_texcoord1.x, 1.0 - v_texcoord1.y) / v_texcoord1.w - "
        "vec2(0.5, 0.5) / vec2(textureSize(s_tex1, 0)));\n"))
        << text;
    // Argument 0x22 becomes s1.aaa and 0x13 becomes one minus the texture factor; state 3 supplies
    // the first operand of mix and state 2 the second.
    EXPECT_TRUE(TssHas(
        text,
        "    s1.rgb = mix((1.0 - gr_fragmentRenderState.textureFactor.rgb), (s1.aaa), s0.a);\n"))
        << text;
    EXPECT_TRUE(TssHas(text, "    s1.a = (s0.a);\n")) << text;
}

TEST(GlesShaderTss, EveryOperationCompiles) {
    // Each operation serves as colour and alpha operation on both a first and a later stage. Odd
    // values run with the diffuse input and even ones without; the checks are inside Generate, so
    // its result is dropped.
    for (uint32_t op = 2; op <= 26; ++op) {
        std::vector<uint32_t> words;
        AddStage(words, {{1, op}, {4, op}, {2, 0x12}, {3, 3}});
        AddStage(words, {{1, op}, {4, op}, {2, 0x21}, {3, 6}});
        Generate(words, op & 1);
    }
}

TEST(GlesShaderTss, BadWordsAreRefused) {
    // Each stage is valid by itself (0x2, 4, 0), so only their number can cause the refusal.
    std::vector<uint32_t> eight;
    for (int k = 0; k < 8; ++k)
        AddStage(eight, {{1, 4}});
    // In "block past its words", mask 0x6 announces two values but one follows. In "coordinate set
    // 8", mask 0x802 has bits 1 and 11, giving operation 4 and set 8 with a complete sampler
    // block, so the set itself is what gets refused.
    const std::vector<std::pair<const char*, std::vector<uint32_t>>> cases = {
        {"no words", {}},
        {"block past its words", {0x6, 4}},
        {"no sampler block", {0x2, 4}},
        {"sampler block past its words", {0x2, 4, 0x3, 1}},
        {"coordinate set 8", {0x802, 4, 8, 0}},
        {"eight stages", eight},
    };
    for (const auto& [name, words] : cases) {
        // A fresh capture for each case keeps the count to that case's own single line.
        CLogCapture log;
        EXPECT_EQ(GlesGenerateTssShader(0, 0, 0, 0, words.data(), words.size()), "") << name;
        EXPECT_EQ(log.DrainText().size(), 1u) << name;
    }
}

}  // namespace
