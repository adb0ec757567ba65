// The shader cache on the recording fake GL: ids by content and their
// reuse, translated pixel shaders per mask pair, vertex keys of material
// and generated shaders with the step-by-step fallback, fragment keys, the
// default objects and the compile logs.
#include "Engine/Gr/Gles3/GlesShaderCache.h"

#include "Engine/Gr/BackEnd/ShaderConst.h"
#include "Engine/Gr/BackEnd/ShaderVsGen.h"
#include "Engine/Gr/Gles3/GlesContext.h"
#include "Engine/Gr/Gles3/GlesShaderGen.h"
#include "tests/TestUtil/Gr/FakeGl.h"
#include "tests/TestUtil/Gr/ShaderAsm.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using namespace shasm;

// A pixel shader reading texture 0 times a constant; `salt` makes blobs
// differ.
ShaderRecord GlesCachePixel(float salt = 0.5f, std::vector<std::string> names = {"gMyTint"}) {
    ShaderRecord r;
    r.tokens = Program(PS(2, 0))
                   .Def(1, salt, 0, 0, 1)
                   .Dcl(DclSampler(2), Dst(S, 0))
                   .Dcl(0x80000000u, Dst(T, 0))
                   .Op(66, {Dst(R, 0), Src(T, 0), Src(S, 0)})
                   .Op(5, {Dst(R, 0), Src(R, 0), Src(C, 0)})
                   .Op(1, {Dst(OC, 0), Src(R, 0)})
                   .End();
    for (size_t k = 0; k < names.size(); ++k) {
        r.names.push_back(names[k]);
        r.registers.push_back(uint32_t(k) | 1u << 16);
    }
    return r;
}

ShaderRecord GlesCacheVertex() {
    ShaderRecord r;
    r.tokens = Program(VS(2, 0))
                   .Dcl(DclUsage(0), Dst(V, 0))
                   .Op(20, {Dst(RAST, 0), Src(V, 0), Src(C, 0)})
                   .End();
    r.names = {"grWorldViewProj"};
    r.registers = {0 | 4u << 16};
    return r;
}

uint32_t GlesCacheConstantIndex(const char* name, uint32_t registers) {
    return std::string(name) == "gMyTint" ? 7 + registers : 3;
}

class GlesShaderCache : public ::testing::Test {
protected:
    void SetUp() override {
        DdiCallbacks callbacks{};
        callbacks.ConstantGetIndex = GlesCacheConstantIndex;
        GlesSetCallbacks(callbacks);
    }
    void TearDown() override {
        GlesSetCallbacks(DdiCallbacks{});
    }
    size_t Compiles() const {
        return gl.compiled.size();
    }
    CFakeGl gl;
};

TEST_F(GlesShaderCache, SameBlobSameIdUntilLastRelease) {
    CGlesShaderCache cache;
    const uint32_t a = cache.AddShader(GlesCachePixel());
    EXPECT_EQ(cache.AddShader(GlesCachePixel()), a);
    const uint32_t b = cache.AddShader(GlesCachePixel(0.25f));
    EXPECT_NE(b, a);
    cache.ReleaseShader(a);
    EXPECT_TRUE(cache.IsPixelShader(a));  // one user left
    EXPECT_NE(cache.AddShader(GlesCachePixel(0.75f)), a);
    cache.ReleaseShader(a);
    EXPECT_FALSE(cache.IsPixelShader(a));
    EXPECT_EQ(cache.AddShader(GlesCachePixel(0.125f)), a);
    // The same bytecode under other names is another shader.
    EXPECT_NE(cache.AddShader(GlesCachePixel(0.5f, {"gOther"})), a);
    CLogCapture log;
    cache.ReleaseShader(99);
    EXPECT_EQ(log.Drain().size(), 1u);
}

// Ids 3 and then 5 released: the next new shader takes 5, the one after 3.
TEST_F(GlesShaderCache, FreedIdsLastFreedFirst) {
    CGlesShaderCache cache;
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(cache.AddShader(GlesCachePixel(float(k))), uint32_t(k));
    cache.ReleaseShader(3);
    cache.ReleaseShader(5);
    EXPECT_EQ(cache.AddShader(GlesCachePixel(10)), 5u);
    EXPECT_EQ(cache.AddShader(GlesCachePixel(11)), 3u);
    EXPECT_EQ(cache.AddShader(GlesCachePixel(12)), 7u);
}

// The constant map: built-in names by id, others through the core's
// registration (54 + its index), sorted by id.
TEST_F(GlesShaderCache, PixelShaderConstantsAndMasks) {
    CGlesShaderCache cache;
    const uint32_t id = cache.AddShader(GlesCachePixel(0.5f, {"gMyTint", "grTime"}));
    const GlesShaderRef plain = cache.GetPixelShader(id, 0, 0);
    ASSERT_NE(plain.shader, 0u);
    ASSERT_NE(plain.constants, nullptr);
    EXPECT_EQ(*plain.constants,
              (std::vector<uint32_t>{SHADER_CONST_TIME, 1 | 1u << 16, 54 + 8, 0 | 1u << 16}));
    EXPECT_EQ(Compiles(), 1u);
    // Asked again: the same shader; another flip mask: a text of its own
    // (it samples upside down).
    EXPECT_EQ(cache.GetPixelShader(id, 0, 0).shader, plain.shader);
    EXPECT_EQ(Compiles(), 1u);
    const GlesShaderRef flipped = cache.GetPixelShader(id, 1, 0);
    EXPECT_NE(flipped.shader, plain.shader);
    ASSERT_EQ(Compiles(), 2u);
    EXPECT_NE(gl.compiled[1], gl.compiled[0]);
    EXPECT_EQ(cache.GetPixelShader(id, 0, 0).shader, plain.shader);
    // No pixel shader under the id: nothing.
    const uint32_t vs = cache.AddShader(GlesCacheVertex());
    EXPECT_EQ(cache.GetPixelShader(vs, 0, 0).shader, 0u);
    EXPECT_EQ(cache.GetPixelShader(42, 0, 0).shader, 0u);
}

// A shader that does not translate or compile draws with the magenta
// default, whose text is exact; the log is written once per text.
TEST_F(GlesShaderCache, FailuresFallBackToTheDefaults) {
    CGlesShaderCache cache;
    gl.compile = [](GLenum, const std::string& text) {
        return text.find("gMyTint") == std::string::npos;
    };
    CLogCapture log;
    const uint32_t id = cache.AddShader(GlesCachePixel());
    const GlesShaderRef ref = cache.GetPixelShader(id, 0, 0);
    EXPECT_EQ(ref.shader, cache.DefaultFragmentShader());
    EXPECT_EQ(ref.constants, nullptr);
    EXPECT_EQ(gl.compiled.back(), GLES_DEFAULT_FRAGMENT_SHADER);
    EXPECT_EQ(cache.GetPixelShader(id, 1, 0).shader, ref.shader);
    const auto lines = log.DrainText();
    ASSERT_EQ(lines.size(), 2u);  // two texts, each refused once
    // Bad tokens: no text, no compile of it.
    ShaderRecord bad = GlesCachePixel(3);
    bad.tokens[1] = 0x1234;
    const size_t before = Compiles();
    EXPECT_EQ(cache.GetPixelShader(cache.AddShader(bad), 0, 0).shader,
              cache.DefaultFragmentShader());
    EXPECT_EQ(Compiles(), before);
    // The defaults: made once, linked once, never deleted through a record.
    const GLuint program = cache.DefaultProgram();
    EXPECT_NE(program, 0u);
    EXPECT_EQ(cache.DefaultProgram(), program);
    EXPECT_EQ(gl.Calls({"glLinkProgram"}).size(), 1u);
    EXPECT_EQ(std::count(gl.compiled.begin(), gl.compiled.end(), GLES_DEFAULT_VERTEX_SHADER), 1);
    cache.ReleaseShader(id);
    EXPECT_TRUE(gl.shaders.count(ref.shader));
}

// A material vertex shader's key ignores the lighting and coordinate
// words; its keys die with it. Generated keys count every word.
TEST_F(GlesShaderCache, VertexKeys) {
    CGlesShaderCache cache;
    const uint32_t id = cache.AddShader(GlesCacheVertex());
    const uint32_t gensA[] = {0x0}, gensB[] = {0x2b};
    const GlesShaderRef a = cache.GetVertexShader(0x101, 0x101, id, 1, gensA, 20);
    const GlesShaderRef b = cache.GetVertexShader(0x2C2, 0x101, id, 1, gensB, 20);
    ASSERT_NE(a.shader, 0u);
    EXPECT_EQ(b.shader, a.shader);
    EXPECT_EQ(Compiles(), 1u);
    ASSERT_NE(a.constants, nullptr);
    EXPECT_EQ(*a.constants, (std::vector<uint32_t>{SHADER_CONST_WORLD_VIEW_PROJ, 4u << 16}));
    EXPECT_NE(cache.GetVertexShader(0, 0x109, id, 0, nullptr, 20).shader, a.shader);
    EXPECT_EQ(cache.VertexKeyCount(), 2u);
    cache.ReleaseShader(id);
    EXPECT_EQ(cache.VertexKeyCount(), 0u);
    EXPECT_FALSE(gl.shaders.count(a.shader));

    const uint32_t word = SHADER_VS_DIFFUSE | 1;
    const GlesShaderRef g = cache.GetVertexShader(word, 0x105, GLES_SHADER_GENERATED, 1, gensA, 20);
    ASSERT_NE(g.shader, 0u);
    ASSERT_NE(g.constants, nullptr);
    EXPECT_EQ(g.constants->at(0), uint32_t(SHADER_CONST_WORLD_VIEW_PROJ));
    EXPECT_EQ(cache.GetVertexShader(word, 0x105, GLES_SHADER_GENERATED, 1, gensA, 20).shader,
              g.shader);
    EXPECT_NE(cache.GetVertexShader(word, 0x105, GLES_SHADER_GENERATED, 1, gensB, 20).shader,
              g.shader);
    EXPECT_NE(cache.GetVertexShader(word + 1, 0x105, GLES_SHADER_GENERATED, 1, gensA, 20).shader,
              g.shader);
    // A word naming haze mode 3 (none exists) draws without haze, logged.
    CLogCapture log;
    const GlesShaderRef noHaze =
        cache.GetVertexShader(word | 3 << 6, 0x105, GLES_SHADER_GENERATED, 1, gensA, 20);
    EXPECT_NE(noHaze.shader, 0u);
    EXPECT_EQ(noHaze.shader, cache
                                 .GetVertexShader(word | SHADER_HAZE_NONE << 6, 0x105,
                                                  GLES_SHADER_GENERATED, 1, gensA, 20)
                                 .shader);
    EXPECT_EQ(log.Drain().size(), 1u);
    EXPECT_EQ(GlesVertexLightingWord(0x11, 3, 9, 2), 0x1100u | 2u << 6 | 2u << 3 | 7u);
    // A pixel shader's id is no vertex shader.
    EXPECT_EQ(
        cache.GetVertexShader(0, 0x1, cache.AddShader(GlesCachePixel()), 0, nullptr, 20).shader,
        0u);
}

// A driver that refuses texts with more than n lights: the generated
// shader steps down point lights, then directional lights, then the haze,
// and with nothing left yields no shader.
TEST_F(GlesShaderCache, GeneratedShaderFallsBackStepByStep) {
    struct Case {
        const char* refused;  // texts naming this fail
        uint32_t word;
        uint32_t attempts;
        bool made;
    };
    const uint32_t diffuse = SHADER_VS_DIFFUSE;
    const Case cases[] = {
        {"grLightPtPos1", diffuse | 3 << 3 | 2, 3, true},   // 3 then 2 points refused
        {"grLightDirDir1", diffuse | 1 << 3 | 3, 4, true},  // a point less, then 3, 2 dirs
        {"grHazeParams", diffuse | 1 << 3 | 1, 4, true},    // lights gone, then no haze
        {"gl_Position", diffuse | 1 << 3 | 1, 4, false},    // nothing compiles
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused);
        CGlesShaderCache cache;
        const std::string refused = c.refused;
        gl.compile = [&](GLenum, const std::string& text) {
            return text.find(refused) == std::string::npos;
        };
        gl.compiled.clear();
        CLogCapture log;
        const GlesShaderRef ref =
            cache.GetVertexShader(c.word, 0x105, GLES_SHADER_GENERATED, 0, nullptr, 20);
        EXPECT_EQ(ref.shader != 0, c.made);
        EXPECT_EQ(Compiles(), c.attempts);
        size_t reduced = 0;
        for (const auto& line : log.DrainText())
            reduced += line == u"Failed to create vertex shader, reducing complexity.";
        EXPECT_EQ(reduced, c.attempts - (c.made ? 1 : 0));
        if (c.made) {
            EXPECT_EQ(gl.compiled.back().find(refused), std::string::npos);
        }
        // Asked again: answered from the key, nothing compiled.
        EXPECT_EQ(
            cache.GetVertexShader(c.word, 0x105, GLES_SHADER_GENERATED, 0, nullptr, 20).shader,
            ref.shader);
        EXPECT_EQ(Compiles(), c.attempts);
    }
}

TEST_F(GlesShaderCache, FragmentKeys) {
    CGlesShaderCache cache;
    const uint32_t words[] = {0x80E, 7, 2, 1, 1, 0};
    const GLuint a = cache.GetFragmentShader(0, 0, 1, 0, words, std::size(words));
    ASSERT_NE(a, 0u);
    EXPECT_EQ(cache.GetFragmentShader(0, 0, 1, 0, words, std::size(words)), a);
    EXPECT_EQ(Compiles(), 1u);
    EXPECT_NE(cache.GetFragmentShader(1, 0, 1, 0, words, std::size(words)), a);
    EXPECT_NE(cache.GetFragmentShader(0, 0, 0, 0, words, std::size(words)), a);
    const uint32_t other[] = {0x80E, 7, 4, 1, 1, 0};
    EXPECT_NE(cache.GetFragmentShader(0, 0, 1, 0, other, std::size(other)), a);
    EXPECT_EQ(Compiles(), 4u);
    // Words that run past their end: the default, made once.
    const uint32_t cut[] = {0x80E, 7};
    EXPECT_EQ(cache.GetFragmentShader(0, 0, 1, 0, cut, std::size(cut)),
              cache.DefaultFragmentShader());
    EXPECT_EQ(cache.GetFragmentShader(0, 0, 1, 0, cut, std::size(cut)),
              cache.DefaultFragmentShader());
}

TEST_F(GlesShaderCache, TextShadersByText) {
    CGlesShaderCache cache;
    const char text[] = "#version 300 es\nvoid main () {}\n";
    const GLuint a = cache.GetTextShader(GL_VERTEX_SHADER, text, sizeof text - 1);
    EXPECT_NE(a, 0u);
    EXPECT_EQ(cache.GetTextShader(GL_VERTEX_SHADER, text, sizeof text - 1), a);
    EXPECT_NE(cache.GetTextShader(GL_FRAGMENT_SHADER, text, sizeof text - 1), a);
    EXPECT_EQ(Compiles(), 2u);
}

}  // namespace
