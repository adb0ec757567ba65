// Render and sampler states on the recording fake GL: the translation
// tables, the material blocks and the fragment block.
#include "Engine/Gr/Gles3/GlesState.h"

#include "tests/TestUtil/Gr/FakeGl.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

class GlesState : public ::testing::Test {
protected:
    void SetUp() override {
        GlesRenderStateInit(&context);
        gl.Clear();
    }
    void TearDown() override {
        GlesRenderStateShutdown(&context);
    }
    // Everything but the block's upload, which tests read from the block.
    Calls StateCalls() const {
        Calls out;
        for (const std::string& call : gl.calls)
            if (call.rfind("glBufferData", 0) && call.rfind("glBindBuffer(", 0))
                out.push_back(call);
        return out;
    }
    size_t Uploads() const {
        return gl.Calls({"glBufferData(0x8a11, 208"}).size();
    }
    const float* Block() const {
        return context.states.block;
    }

    CFakeGl gl;
    GlContext context;
};

}  // namespace

TEST_F(GlesState, InitCreatesTheBlockSamplersAndDepthSampler) {
    GlContext fresh;
    gl.Clear();
    gl.lastName = 0;
    GlesRenderStateInit(&fresh);
    Calls calls = gl.calls;
    auto has = [&](const char* call) {
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    };
    EXPECT_EQ(calls.front(), "glFrontFace(0x901)");
    EXPECT_TRUE(has("glBindBufferBase(0x8a11, 0, 1)"));
    EXPECT_EQ(gl.Calls({"glBindSampler"}).size(), 9u);
    EXPECT_TRUE(has("glBindSampler(8, 10)"));
    EXPECT_TRUE(has("glSamplerParameteri(10, 0x884c, 0x884e)"));  // compare to texture
    EXPECT_TRUE(has("glSamplerParameteri(10, 0x884d, 0x203)"));   // GL_LEQUAL
    EXPECT_TRUE(has("glBlendFunc(1, 0)"));
    EXPECT_TRUE(has("glCullFace(0x404)"));
    EXPECT_EQ(fresh.states.block[0], 1.0f);    // texture factor white
    EXPECT_EQ(fresh.states.block[4], -1.0f);   // fog off
    EXPECT_EQ(fresh.states.block[49], -1.0f);  // alpha test off
    EXPECT_EQ(GlesRenderStateGet(&fresh, 60), 0xFFFFFFFFu);
    GlesRenderStateShutdown(&fresh);
    EXPECT_EQ(gl.Calls({"glDelete"}).size(), 3u);
}

TEST_F(GlesState, RenderStatesTranslateToGlCalls) {
    struct Case {
        uint32_t index, value;
        Calls calls;
    } cases[] = {
        {19, 5, {"glBlendFunc(0x302, 0)"}},
        {20, 6, {"glBlendFunc(1, 0x303)"}},
        {20, 11, {"glBlendFunc(1, 0x308)"}},
        {20, 12, {"glBlendFunc(1, 1)"}},  // unsupported: GL_ONE
        {22, 1, {"glDisable(0xb44)"}},
        {22, 2, {"glEnable(0xb44)", "glCullFace(0x405)"}},
        {27, 1, {"glEnable(0xbe2)"}},
        {55, 3, {"glStencilOp(0x1e00, 0x1e00, 0x1e01)"}},
        {55, 8, {"glStencilOp(0x1e00, 0x1e00, 0x8508)"}},
        {55, 9, {"glStencilOp(0x1e00, 0x1e00, 0x1e00)"}},
        {56, 4, {"glStencilFunc(0x203, 0, 0xffffffff)"}},
        {56, 0, {"glStencilFunc(0x207, 0, 0xffffffff)"}},
        {8, 2, {}},   // wireframe: drawn as lines, nothing in GL state
        {8, 1, {}},   // points: refused
        {15, 1, {}},  // alpha test: the block only (function always: still off)
    };
    for (const Case& c : cases) {
        gl.lastName = 0;  // sampler s is named s + 2
        GlesRenderStateInit(&context);
        gl.Clear();
        GlesRenderStateSet(&context, c.index, c.value);
        EXPECT_EQ(StateCalls(), c.calls) << c.index << " = " << c.value;
        GlesRenderStateShutdown(&context);
    }
    EXPECT_EQ(GlesRenderStateGet(&context, 8), 3u);
}

TEST_F(GlesState, TheBlockTakesAlphaTestFogAndTextureFactor) {
    CLogCapture log;
    GlesRenderStateSet(&context, 15, 1);
    GlesRenderStateSet(&context, 24, 0x80);
    EXPECT_EQ(Uploads(), 0u);  // function "always": the test stays off
    GlesRenderStateSet(&context, 25, 7);
    EXPECT_EQ(Block()[48], 1.0f);
    EXPECT_FLOAT_EQ(Block()[49], 128.0f / 255.0f);
    EXPECT_EQ(Uploads(), 1u);
    // "Greater" is drawn as "greater or equal", logged.
    log.Drain();
    GlesRenderStateSet(&context, 25, 5);
    EXPECT_EQ(log.DrainText(), std::vector<std::u16string>{u"Alpha function 0x5 not implemented"});
    EXPECT_EQ(Uploads(), 1u);  // the same floats: not uploaded again
    GlesRenderStateSet(&context, 34, 0x80FF0000);
    EXPECT_EQ(Block()[4], -1.0f);  // fog is off
    GlesRenderStateSet(&context, 28, 1);
    EXPECT_EQ(Block()[4], 1.0f);
    EXPECT_FLOAT_EQ(Block()[7], 128.0f / 255.0f);
    GlesRenderStateSet(&context, 60, 0x00000000);
    EXPECT_EQ(Block()[0], 0.0f);
    EXPECT_EQ(GlesRenderStateGet(&context, 60), 0u);
    EXPECT_EQ(Uploads(), 3u);
    // "Less or equal" discards above the reference instead.
    GlesRenderStateSet(&context, 25, 4);
    EXPECT_EQ(Block()[48], 2.0f);
}

TEST_F(GlesState, MaterialBlocksResetWhatTheyOmitButNeverTheOwnedStates) {
    GlesRenderStateSet(&context, 28, 1);
    GlesRenderStateSet(&context, 60, 0x11223344);
    const uint32_t first[] = {1u << 22 | 1u << 27, 0, 1, 1};  // no culling, blending
    ASSERT_TRUE(GlesRenderStateApplyBlock(&context, 4, first));
    gl.Clear();
    // The next block names only the source blend: culling returns to its
    // default (GL_FRONT), blending off; fog and texture factor stay.
    const uint32_t second[] = {1u << 19, 0, 5};
    ASSERT_TRUE(GlesRenderStateApplyBlock(&context, 3, second));
    EXPECT_EQ(StateCalls(), (Calls{"glEnable(0xb44)", "glCullFace(0x404)", "glDisable(0xbe2)",
                                   "glBlendFunc(0x302, 0)"}));
    EXPECT_EQ(GlesRenderStateGet(&context, 28), 1u);
    EXPECT_EQ(GlesRenderStateGet(&context, 60), 0x11223344u);
    // The same block again sends nothing at all.
    gl.Clear();
    ASSERT_TRUE(GlesRenderStateApplyBlock(&context, 3, second));
    EXPECT_TRUE(gl.calls.empty());
    // A high index (56) is in the second mask word.
    const uint32_t high[] = {1u << 19, 1u << (56 - 32), 5, 3};
    ASSERT_TRUE(GlesRenderStateApplyBlock(&context, 4, high));
    EXPECT_EQ(StateCalls(), (Calls{"glStencilFunc(0x202, 0, 0xffffffff)"}));
}

TEST_F(GlesState, MalformedBlocksAndUnknownIndicesFromMaterialData) {
    CLogCapture log;
    // A block shorter or longer than its masks is refused whole.
    const uint32_t shortBlock[] = {1u << 19 | 1u << 20, 0, 5};
    EXPECT_FALSE(GlesRenderStateApplyBlock(&context, 3, shortBlock));
    EXPECT_FALSE(GlesRenderStateApplyBlock(&context, 1, shortBlock));
    EXPECT_FALSE(GlesSamplerStateApplyBlock(&context, 0, 1, shortBlock));
    EXPECT_FALSE(GlesSamplerStateApplyBlock(&context, 8, 1, shortBlock + 2 - 1));
    EXPECT_TRUE(gl.calls.empty());
    // Unknown indices are skipped with one line each; the values after them
    // still reach their own indices.
    log.Drain();
    const uint32_t unknown[] = {1u << 7 | 1u << 19, 0, 99, 5};
    ASSERT_TRUE(GlesRenderStateApplyBlock(&context, 4, unknown));
    ASSERT_TRUE(GlesRenderStateApplyBlock(&context, 4, unknown));
    GlesRenderStateSet(&context, 7, 1);
    GlesRenderStateSet(&context, 200, 1);
    EXPECT_EQ(log.DrainText(),
              (std::vector<std::u16string>{u"GLES: render state 7 has no translation; skipped",
                                           u"GLES: render state 200 has no translation; skipped"}));
    EXPECT_EQ(GlesRenderStateGet(&context, 19), 5u);
    EXPECT_EQ(GlesRenderStateGet(&context, 7), 0u);
    const uint32_t samplerUnknown[] = {1u << 4 | 1u << 5, 7, 2};
    ASSERT_TRUE(GlesSamplerStateApplyBlock(&context, 1, 3, samplerUnknown));
    EXPECT_EQ(log.DrainText(),
              (std::vector<std::u16string>{u"GLES: sampler state 4 has no translation; skipped"}));
    EXPECT_EQ(gl.Calls({"glSamplerParameteri"}),
              (Calls{"glSamplerParameteri(3, 0x2800, 0x2601)"}));  // sampler 1: mag linear
}

TEST_F(GlesState, SamplerStatesTranslatePerStage) {
    struct Case {
        uint32_t mask;
        std::vector<uint32_t> values;
        Calls calls;
    } cases[] = {
        {1u << 1, {2}, {"glSamplerParameteri(4, 0x2802, 0x8370)"}},
        {1u << 2, {3}, {"glSamplerParameteri(4, 0x2803, 0x812f)"}},
        {1u << 3, {1}, {"glSamplerParameteri(4, 0x8072, 0x2901)"}},  // W has no default
        // Border and mirror-once take the nearest GL mode.
        {1u << 1, {4}, {"glSamplerParameteri(4, 0x2802, 0x812f)"}},
        {1u << 2, {5}, {"glSamplerParameteri(4, 0x2803, 0x8370)"}},
        {1u << 1, {9}, {"glSamplerParameteri(4, 0x2802, 0x2901)"}},
        {1u << 5, {3}, {"glSamplerParameteri(4, 0x2800, 0x2601)"}},
        {1u << 5, {7}, {"glSamplerParameteri(4, 0x2800, 0x2600)"}},
        {1u << 6, {2}, {"glSamplerParameteri(4, 0x2801, 0x2601)"}},
        {1u << 6 | 1u << 7,
         {2, 1},
         {"glSamplerParameteri(4, 0x2801, 0x2601)", "glSamplerParameteri(4, 0x2801, 0x2701)"}},
        {1u << 6 | 1u << 7, {1, 2}, {"glSamplerParameteri(4, 0x2801, 0x2702)"}},
        {1u << 6 | 1u << 7,
         {3, 2},
         {"glSamplerParameteri(4, 0x2801, 0x2601)", "glSamplerParameteri(4, 0x2801, 0x2703)"}},
        {1u << 6, {9}, {"glSamplerParameteri(4, 0x2801, 0x2600)"}},
        {1u << 10, {8}, {}},  // anisotropy: the device has none
    };
    for (const Case& c : cases) {
        gl.lastName = 0;  // sampler s is named s + 2
        GlesRenderStateInit(&context);
        gl.Clear();
        std::vector<uint32_t> words = {c.mask};
        words.insert(words.end(), c.values.begin(), c.values.end());
        ASSERT_TRUE(GlesSamplerStateApplyBlock(&context, 2, uint32_t(words.size()), words.data()));
        EXPECT_EQ(StateCalls(), c.calls) << std::hex << c.mask;
        // The same block again sends nothing.
        gl.Clear();
        ASSERT_TRUE(GlesSamplerStateApplyBlock(&context, 2, uint32_t(words.size()), words.data()));
        EXPECT_TRUE(gl.calls.empty()) << std::hex << c.mask;
        GlesRenderStateShutdown(&context);
    }
}

TEST_F(GlesState, MipBiasAnisotropyAndResetToDefaults) {
    context.maxAnisotropy = 4.0f;
    float bias = -0.5f;
    uint32_t biasBits;
    std::memcpy(&biasBits, &bias, 4);
    const uint32_t block[] = {1u << 8 | 1u << 10 | 1u << 1, 3, biasBits, 16};
    ASSERT_TRUE(GlesSamplerStateApplyBlock(&context, 3, 4, block));
    EXPECT_EQ(Block()[8 + 3], -0.5f);
    EXPECT_EQ(Uploads(), 1u);
    EXPECT_EQ(StateCalls(), (Calls{"glSamplerParameteri(5, 0x2802, 0x812f)",
                                   "glSamplerParameterf(5, 0x84fe, 4)"}));
    // A block without them puts the defaults back.
    gl.Clear();
    const uint32_t empty[] = {0};
    ASSERT_TRUE(GlesSamplerStateApplyBlock(&context, 3, 1, empty));
    EXPECT_EQ(Block()[8 + 3], 0.0f);
    EXPECT_EQ(StateCalls(), (Calls{"glSamplerParameteri(5, 0x2802, 0x2901)",
                                   "glSamplerParameterf(5, 0x84fe, 1)"}));
}

TEST(GlesStateDefaults, TablesOfDefaults) {
    uint32_t value = 0;
    EXPECT_TRUE(GlesRenderStateDefault(22, &value));
    EXPECT_EQ(value, 3u);
    EXPECT_FALSE(GlesRenderStateDefault(60, &value));
    EXPECT_FALSE(GlesRenderStateDefault(64, &value));
    EXPECT_TRUE(GlesSamplerStateDefault(10, &value));
    EXPECT_EQ(value, 1u);
    EXPECT_FALSE(GlesSamplerStateDefault(3, &value));
    EXPECT_TRUE(GlesTextureStageDefault(0, 1, &value));
    EXPECT_EQ(value, 4u);
    EXPECT_TRUE(GlesTextureStageDefault(3, 1, &value));
    EXPECT_EQ(value, 1u);
    EXPECT_TRUE(GlesTextureStageDefault(5, 11, &value));
    EXPECT_EQ(value, 5u);
    EXPECT_FALSE(GlesTextureStageDefault(0, 12, &value));
}
