// Shader state: the default tables, state blocks against the shadow, the
// reset and the overlay state, the vertex shader's key, the constant upload
// and the shader objects per id.
#include "Engine/Gr/Dx9/Dx9Shader.h"

#include "Engine/Gr/Dx9/Dx9ShaderConst.h"
#include "tests/Engine/Gr/Dx9/Dx9Fixture.h"

#include <array>
#include <vector>

namespace {

using Set = std::array<uint32_t, 4>;  // {kind, stage, state, value} as the fake records

// Opens device 0 for each test and keeps its context, which the shader functions take as their
// first argument. State sets recorded while opening are dropped, so a test sees only those it
// causes itself.
class Dx9ShaderTest : public CDx9Test {
protected:
    void SetUp() override {
        CDx9Test::SetUp();
        ASSERT_EQ(Open(0), DDI_RESULT_OK);
        context = Dx9DdiContext(0);
        ASSERT_TRUE(context && context->d3dDevice);
        fake.stateSets.clear();
    }
    void TearDown() override {
        // The makers are set without a context, so ones left behind would still be in force for
        // the next test. The shader objects go first, while their context is still open.
        Dx9ShaderDestroyAll(context);
        Dx9ShaderSetMakers(nullptr, nullptr);
        CDx9Test::TearDown();
    }
    // The swap hands over the recording and leaves it empty, so each call returns the sets made
    // since the previous one. A bare call whose result is ignored throws away what a test's
    // preparation caused.
    std::vector<Set> Sets() {
        std::vector<Set> sets;
        sets.swap(fake.stateSets);
        return sets;
    }
    DxContext* context = nullptr;
};

TEST_F(Dx9ShaderTest, DefaultsOfTheTables) {
    EXPECT_EQ(Dx9ShaderGetRsDefault(22), 3u);  // cull counter-clockwise
    EXPECT_EQ(Dx9ShaderGetRsDefault(56), 8u);  // stencil always
    EXPECT_EQ(Dx9ShaderGetSamplerDefault(7), 0u);
    EXPECT_EQ(Dx9ShaderGetSamplerDefault(10), 1u);
    EXPECT_EQ(Dx9ShaderGetTssDefault(0, 1), 4u);  // stage 0 modulates
    EXPECT_EQ(Dx9ShaderGetTssDefault(2, 1), 1u);  // the others are disabled
    // The default of state 11 is the stage's own index: 3 for stage 3 and 0 for stage 0.
    EXPECT_EQ(Dx9ShaderGetTssDefault(3, 11), 3u);
    EXPECT_EQ(Dx9ShaderGetTssDefault(0, 11), 0u);
}

// Steps of render-state blocks, each with the sets it must cause.
TEST_F(Dx9ShaderTest, RenderStateBlocksSendOnlyChanges) {
    // A block starts with two mask words, one bit per state. State 55 is past the first 32, so it
    // is bit 55 - 32 = 23 of the second word.
    constexpr uint32_t kCull = 1u << 22, kRef = 1u << 24, kStencilPass = 1u << (55 - 32);
    struct Step {
        const char* what;
        std::vector<uint32_t> block;
        std::vector<Set> sets;
    };
    // After the two masks comes one value per set bit, in ascending order of state. The steps
    // share one context, so each starts from what the one before left, and their order matters. In
    // the third step state 22 is missing from the mask and goes back to its default 3 before state
    // 55 is sent, while 24 still holds 0x80 and causes nothing. In the fifth, 24 and 55 are
    // restored to 0 and 1, then 22 is sent although the device already has 3.
    const Step steps[] = {
        {"first block", {kCull | kRef, 0, 1, 0x80}, {{0, 0, 22, 1}, {0, 0, 24, 0x80}}},
        {"unchanged block", {kCull | kRef, 0, 1, 0x80}, {}},
        {"omitted state restored", {kRef, kStencilPass, 0x80, 2}, {{0, 0, 22, 3}, {0, 0, 55, 2}}},
        {"a changed value", {kRef, kStencilPass, 0x40, 2}, {{0, 0, 24, 0x40}}},
        {"default value still sent", {kCull, 0, 3}, {{0, 0, 24, 0}, {0, 0, 55, 1}, {0, 0, 22, 3}}},
        {"and its bit kept", {0, 0}, {{0, 0, 22, 3}}},
        {"empty again", {0, 0}, {}},
    };
    for (const Step& step : steps) {
        Dx9ShaderApplyRenderStates(context, uint32_t(step.block.size()), step.block.data());
        EXPECT_EQ(Sets(), step.sets) << step.what;
        // The shadow's mask is the block's own mask, even for a state given its default value.
        // That is why the sixth step sends state 22 once more and the seventh sends nothing.
        EXPECT_EQ(context->rsMask[0], step.block[0]) << step.what;
        EXPECT_EQ(context->rsMask[1], step.block[1]) << step.what;
    }
}

// Stage and sampler blocks have one mask word. A state left out of the next block goes back to the
// default for that stage, not to one value shared by all: state 1 returns to 4 on stage 0 and to 1
// on stage 2.
TEST_F(Dx9ShaderTest, StageAndSamplerBlocksRestoreTheirColumn) {
    const uint32_t colourOp[] = {1u << 1, 7};
    const uint32_t texCoord[] = {1u << 11, 0};
    const uint32_t none[] = {0};
    for (uint32_t stage : {0u, 2u}) {
        Dx9ShaderApplyStageStates(context, stage, 2, colourOp);
        // The return value points just past the words read, here the single mask word, so a caller
        // can go on with whatever follows the block.
        EXPECT_EQ(Dx9ShaderApplyStageStates(context, stage, 1, none), none + 1);
    }
    // Value 0 differs from stage 3's default for state 11, so leaving the state out afterwards
    // must send 3 again.
    Dx9ShaderApplyStageStates(context, 3, 2, texCoord);
    Dx9ShaderApplyStageStates(context, 3, 1, none);
    EXPECT_EQ(
        Sets(),
        (std::vector<Set>{
            {2, 0, 1, 7}, {2, 0, 1, 4}, {2, 2, 1, 7}, {2, 2, 1, 1}, {2, 3, 11, 0}, {2, 3, 11, 3}}));
    // Mask 0x60 is bits 5 and 6, with a value of 2 for each. The repeated block sends nothing, and
    // the empty one restores both states to 1.
    const uint32_t filters[] = {0x60, 2, 2};
    Dx9ShaderApplySamplerStates(context, 4, 3, filters);
    Dx9ShaderApplySamplerStates(context, 4, 3, filters);
    Dx9ShaderApplySamplerStates(context, 4, 1, none);
    EXPECT_EQ(Sets(), (std::vector<Set>{{1, 4, 5, 2}, {1, 4, 6, 2}, {1, 4, 5, 1}, {1, 4, 6, 1}}));
}

// Here the mask bit is set only while the value differs from the default. Going back to 3 clears
// it, whereas a block that names the default keeps its bit.
TEST_F(Dx9ShaderTest, SingleRenderStateFollowsTheShadow) {
    Dx9ShaderSetRenderState(context, 22, 3);  // the default, already held
    Dx9ShaderSetRenderState(context, 22, 1);
    Dx9ShaderSetRenderState(context, 22, 1);
    EXPECT_EQ(context->rsMask[0], 1u << 22);
    Dx9ShaderSetRenderState(context, 22, 3);
    EXPECT_EQ(context->rsMask[0], 0u);
    EXPECT_EQ(Sets(), (std::vector<Set>{{0, 0, 22, 1}, {0, 0, 22, 3}}));
}

TEST_F(Dx9ShaderTest, ResetSendsEveryDefaultAndTheConstants) {
    const uint32_t block[] = {1u << 22, 0, 1};
    Dx9ShaderApplyRenderStates(context, 3, block);
    // Written straight into the shadow, past the upload path, so that the shadow holds a constant
    // which is not zero when the reset runs.
    context->vsConstants[7][2] = 5.0f;
    Sets();
    fake.calls.clear();
    Dx9ShaderResetState(context);
    EXPECT_EQ(context->rsMask[0], 0u);
    EXPECT_EQ(context->rsValue[22], 0u);
    unsigned render = 0, sampler = 0, stage = 0;
    // Counted by kind. The reset does not compare with the shadow: all 11 render states are sent
    // although the block had changed just one.
    for (const Set& set : Sets()) {
        render += set[0] == 0;
        sampler += set[0] == 1;
        stage += set[0] == 2;
        EXPECT_LE(set[1], SHADER_MAX_STAGES);
    }
    EXPECT_EQ(render, 11u);
    // Seven states for each of 8 samplers make 56 sets. The stages make 12 + 77 = 89.
    EXPECT_EQ(sampler, 7u * 8);
    EXPECT_EQ(stage, 12u + 11 * 7);  // stage 0 also sets its coordinate index
    // Each constant file goes up in one call, not register by register.
    EXPECT_EQ(fake.calls["SetVertexShaderConstantF"], 1u);
    EXPECT_EQ(fake.calls["SetPixelShaderConstantF"], 1u);
}

TEST_F(Dx9ShaderTest, TwoDimensionalStateIsAppliedOnce) {
    // The first call sends even values that equal the defaults, such as 4 for state 1 of stage 0.
    // The second finds them all in the shadow.
    Dx9ShaderSet2dState(context);
    EXPECT_EQ(Sets(), (std::vector<Set>{{0, 0, 19, 5},
                                        {0, 0, 20, 6},
                                        {0, 0, 27, 1},
                                        {1, 0, 5, 1},
                                        {1, 0, 6, 1},
                                        {2, 0, 1, 4},
                                        {2, 0, 2, 2},
                                        {2, 0, 3, 0},
                                        {2, 0, 4, 4},
                                        {2, 0, 5, 2}}));
    Dx9ShaderSet2dState(context);
    EXPECT_TRUE(Sets().empty());
}

TEST_F(Dx9ShaderTest, VertexKeyTakesFogLightsAndWrapping) {
    struct Case {
        uint32_t fogOn, hazeOn, drawFlags, dir, point, key;
    };
    // The key holds the directional count in bits 0 to 2, the point count in bits 3 to 5 and the
    // fog mode from bit 6. The mode is 2 without fog, 1 with fog and haze, and 0 with fog alone.
    // Draw flag 0x100 forces mode 2 and does not enter the key itself, while 0x800 passes through.
    // The first case gives 128 + 16 + 1 = 145; in the last, both counts of 8 are cut to 7.
    const Case cases[] = {
        {0, 1, 0, 1, 2, 2u << 6 | 2 << 3 | 1},
        {1, 1, 0x100, 0, 0, 2u << 6},
        {1, 1, 0, 0, 0, 1u << 6},
        {1, 0, 0, 3, 0, 0u << 6 | 3},
        {1, 0, 0x800, 8, 8, 0x800u | 7 << 3 | 7},  // an eighth light stays in the key
    };
    for (const Case& c : cases) {
        context->fogOn = c.fogOn;
        context->hazeOn = c.hazeOn;
        EXPECT_EQ(Dx9ShaderVertexKey(context, 0, c.drawFlags, c.dir, c.point), c.key)
            << c.fogOn << c.hazeOn << " " << c.drawFlags;
    }
    context->fogOn = 0;
    // The second argument lands in the key from bit 8: 3 becomes 0x300, next to the mode for no
    // fog.
    EXPECT_EQ(Dx9ShaderVertexKey(context, 0x3, 0, 0, 0), 0x300u | 2u << 6);
}

TEST_F(Dx9ShaderTest, ConstantsUploadWhenChanged) {
    // The last two registers are past the cache and past the device's.
    const uint32_t map[] = {
        DX9_CONST_WORLD_VIEW_PROJ, 0 | 4 << 16,  DX9_CONST_USER + 2, 10 | 1 << 16,
        DX9_CONST_USER + 5,        11 | 1 << 16, DX9_CONST_USER + 9, 12 | 1 << 16,
        DX9_CONST_USER + 2,        60 | 1 << 16, DX9_CONST_USER + 2, 300 | 1 << 16};
    // The map pairs a constant with its first register in the low half and the register count in
    // the high half. A record names its constant by the index after DX9_CONST_USER. Records 1 and
    // 7 are in no pair, so they go nowhere.
    const Dx9ShaderConstant records[] = {{1, {9, 9, 9, 9}}, {2, {1, 2, 3, 4}}, {7, {7, 7, 7, 7}}};
    float globals[6][4] = {};
    globals[5][1] = 6.5f;
    uint32_t builtin[DX9_CONST_USER];
    fake.calls.clear();
    Dx9ShaderUploadConstants(context, map, 12, records, 3, globals, 6, builtin);
    // Built-in constants are not uploaded here. Their register word is handed back for the caller
    // to fill, and a constant the map does not name gets all ones.
    EXPECT_EQ(builtin[DX9_CONST_WORLD_VIEW_PROJ], 4u << 16);
    EXPECT_EQ(builtin[DX9_CONST_WORLD], 0xFFFFFFFFu);
    EXPECT_EQ(context->vsConstants[10][3], 4.0f);
    EXPECT_EQ(context->vsConstants[11][1], 6.5f) << "a global constant";
    EXPECT_EQ(context->vsConstants[12][0], 0.0f) << "no value: nothing sent";
    EXPECT_EQ(fake.calls["SetVertexShaderConstantF"], 3u) << "two cached, one uncached";
    Dx9ShaderUploadConstants(context, map, 12, records, 3, globals, 6, builtin);
    // The count runs on from the first upload: registers 10 and 11 match the cache, so just
    // register 60 adds a call.
    EXPECT_EQ(fake.calls["SetVertexShaderConstantF"], 4u) << "the uncached one again";
}

// An array constant takes its registers from the indices after its own:
// the draw's records, else the globals, up to the first index with neither.
TEST_F(Dx9ShaderTest, ArrayConstantsSendEveryRegister) {
    // One pair covers registers 20 to 23, fed by indices 3 to 6. The records lack index 5, so
    // register 22 comes from globals[5].
    const uint32_t map[] = {DX9_CONST_USER + 3, 20 | 4 << 16};
    const Dx9ShaderConstant records[] = {{3, {1, 1, 1, 1}}, {4, {2, 2, 2, 2}}, {6, {4, 4, 4, 4}}};
    float globals[6][4] = {};
    globals[5][0] = globals[5][3] = 3;
    uint32_t builtin[DX9_CONST_USER];
    Dx9ShaderUploadConstants(context, map, 2, records, 3, globals, 6, builtin);
    const float expected[4][4] = {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 0, 0, 3}, {4, 4, 4, 4}};
    for (uint32_t r = 0; r < 4; ++r)
        EXPECT_EQ(
            std::vector<float>(context->vsConstants[20 + r], context->vsConstants[20 + r] + 4),
            std::vector<float>(expected[r], expected[r] + 4))
            << "register " << 20 + r;

    // Index 5 has no value now: registers 22 and 23 keep theirs.
    const Dx9ShaderConstant first[] = {{3, {5, 5, 5, 5}}, {4, {6, 6, 6, 6}}};
    // A global count of 5 hides globals[5], though the array still holds it, so the run ends after
    // register 21.
    Dx9ShaderUploadConstants(context, map, 2, first, 2, globals, 5, builtin);
    EXPECT_EQ(context->vsConstants[20][0], 5.0f);
    EXPECT_EQ(context->vsConstants[21][0], 6.0f);
    EXPECT_EQ(context->vsConstants[22][0], 3.0f);
    EXPECT_EQ(context->vsConstants[23][0], 4.0f);
}

// A shader of a given pass count; the binary maker makes one with no pass
// for odd ids.
class CTestShader : public CDx9Shader {
public:
    CTestShader(DxContext* context, uint32_t id, uint32_t passes, bool isBinary)
        : CDx9Shader(context, id), m_passes(passes), binary(isBinary) {}
    // Reports the pass number in the flags, which lets the test see which pass reached the shader.
    bool ApplyPass(uint32_t pass, Dx9PassOutputs* outputs) override {
        outputs->passFlags = pass;
        return true;
    }
    uint32_t GetPassCount() override {
        return m_passes;
    }
    void GetVertexShaderInfo(uint32_t, uint32_t*, uint32_t*, uint32_t*, const uint32_t**) override {
    }
    // One pass is not enough to be valid, so the two makers' shaders give different answers to the
    // validation below.
    bool IsValid() override {
        return m_passes > 1;
    }
    uint32_t m_passes;
    // Tells which of the two makers made the object.
    bool binary;
};

TEST_F(Dx9ShaderTest, ShadersAreMadePerIdWithTheStageFallback) {
    // The first maker is tried first, the second when the first one's shader has no pass. The
    // lambdas capture nothing, as they must to become plain function pointers.
    Dx9ShaderSetMakers(
        [](DxContext* c, uint32_t id) -> CDx9Shader* {
            return new CTestShader(c, id, id % 2 ? 0 : 3, true);
        },
        [](DxContext* c, uint32_t id) -> CDx9Shader* { return new CTestShader(c, id, 1, false); });
    // The cast holds because both makers return a CTestShader.
    auto* even = static_cast<CTestShader*>(Dx9ShaderGet(context, 70));
    auto* odd = static_cast<CTestShader*>(Dx9ShaderGet(context, 3));
    EXPECT_TRUE(even->binary);
    EXPECT_FALSE(odd->binary) << "no pass: the texture stages";
    EXPECT_EQ(context->shaderArray.size(), 128u);
    EXPECT_EQ(Dx9ShaderGet(context, 70), even);
    // Two and not three: the binary shader without a pass that was tried for id 3 is not kept.
    EXPECT_EQ(context->shaders.size(), 2u);

    Dx9PassOutputs outputs;
    bool last = false;
    EXPECT_TRUE(Dx9ShaderBeginPass(context, 70, 2, &outputs, &last));
    // Pass 2 is the last of three, counted from 0.
    EXPECT_TRUE(last);
    EXPECT_EQ(outputs.passFlags, 2u);
    EXPECT_EQ(Dx9ShaderValidate(context, 70), 0u);
    EXPECT_EQ(Dx9ShaderValidate(context, 3), 7u);

    Dx9ShaderRelease(context, 70);
    Dx9ShaderRelease(context, 5000);  // beyond the array: ignored
    EXPECT_EQ(context->shaderArray[70], nullptr);
    EXPECT_EQ(context->shaders.size(), 1u);
    Dx9ShaderDestroyAll(context);
    EXPECT_EQ(context->shaderArray[3], nullptr);
    EXPECT_TRUE(context->shaders.empty());
}

}  // namespace
