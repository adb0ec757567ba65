// Program selection for draws on the recording fake GL: programs per
// (fragment, vertex) pair, the vertex key from the draw's fog and lights,
// built-in and material uniform locations, and a second draw with
// everything cached that links and looks up nothing.
#include "Engine/Gr/Gles3/GlesMaterial.h"

#include "Engine/Gr/BackEnd/ShaderVsGen.h"
#include "Engine/Gr/Gles3/GlesState.h"
#include "tests/TestUtil/Gr/FakeGl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t kGlesMatNone = 0xFFFFFFFF;

// The core: one pass of one textured stage, diffuse lit.
bool GlesMatGetPass(uint32_t, uint32_t pass, uint32_t* stageCounts, DdiStageDef* stages,
                    uint32_t* flags, uint32_t* flip, uint32_t* lastPass) {
    *flags = 0;
    *flip = 0;
    if (pass > 0)
        return false;
    stageCounts[0] = 2;
    stages[0] = {0x3 | 0x400, 13, 13, 0, 0, 0, kGlesMatNone, {kGlesMatNone, kGlesMatNone}};
    stages[1] = {
        0, 0, 0, 0, kGlesMatNone, kGlesMatNone, kGlesMatNone, {kGlesMatNone, kGlesMatNone}};
    *lastPass = 1;
    return true;
}
const char* GlesMatConstantName(uint32_t index) {
    return index == 2 ? "gTint" : index == 3 ? "gWave" : nullptr;
}
const float kGlesMatDeviceConstants[4][4] = {{0}, {0}, {0}, {0.5f, 0.25f, 0, 1}};
void GlesMatDeviceConstants(uint32_t, uint32_t* count, const float** values) {
    *count = 4;
    *values = &kGlesMatDeviceConstants[0][0];
}

class GlesMaterialSelect : public ::testing::Test {
protected:
    void SetUp() override {
        DdiCallbacks callbacks{};
        callbacks.ShaderGetPass = GlesMatGetPass;
        callbacks.ConstantGetName = GlesMatConstantName;
        callbacks.DeviceGetConstants = GlesMatDeviceConstants;
        GlesSetCallbacks(callbacks);
        GlesRenderStateInit(&context);
    }
    void TearDown() override {
        GlesMaterialDestroyAll(&context);
        GlesRenderStateShutdown(&context);
        GlesSetCallbacks(DdiCallbacks{});
    }
    GLuint Draw(uint32_t fvf, uint32_t dir = 1, uint32_t point = 0, uint32_t drawFlags = 0,
                const std::vector<DdiConstantEntry>& constants = {}) {
        GlesPassOutputs out;
        bool last = false;
        EXPECT_TRUE(GlesMaterialBeginPass(&context, 5, 0, &out, &last));
        EXPECT_TRUE(last);
        const GlesProgram* record = GlesMaterialSelectForDraw(
            &context, drawFlags, fvf, dir, point, constants.data(), uint32_t(constants.size()));
        EXPECT_NE(record, nullptr);
        if (!record)
            return 0;
        std::copy(std::begin(record->builtins), std::end(record->builtins), locations);
        return record->program;
    }
    CFakeGl gl;
    GlContext context;
    int32_t locations[SHADER_CONST_USER] = {};
};

TEST_F(GlesMaterialSelect, ProgramsPerVertexShaderAndCachedDraws) {
    context.fog.enabled = 1;
    const GLuint a = Draw(0x105);
    ASSERT_NE(a, 0u);
    // The program's samplers, depth sampler and block bindings.
    EXPECT_EQ(gl.Calls({"glUniformBlockBinding"}).size(), 1u);
    EXPECT_FALSE(gl.Calls({"glUniform1i"}).empty());
    EXPECT_GE(locations[SHADER_CONST_WORLD_VIEW_PROJ] >> 16, 4);
    EXPECT_EQ(locations[SHADER_CONST_LIGHT_DIR_DIR0] >> 16, 1);
    EXPECT_EQ(locations[SHADER_CONST_HAZE_PARAMS] >> 16, 1);  // distance fog
    EXPECT_EQ(locations[SHADER_CONST_BONES], -1);
    // The same draw again: nothing compiled, linked or looked up.
    gl.Clear();
    const size_t compiled = gl.compiled.size();
    int32_t first[SHADER_CONST_USER];
    std::copy(std::begin(locations), std::end(locations), first);
    EXPECT_EQ(Draw(0x105), a);
    EXPECT_EQ(gl.compiled.size(), compiled);
    EXPECT_TRUE(
        gl.Calls({"glLinkProgram", "glGetUniformLocation", "glUseProgram", "glCreateShader"})
            .empty());
    EXPECT_TRUE(std::equal(std::begin(first), std::end(first), locations));
    // Another vertex format: another vertex shader and program.
    const GLuint b = Draw(0x109);
    EXPECT_NE(b, a);
    EXPECT_EQ(GlesMaterials(&context).shaderArray[5]->ProgramCount(), 2u);
    // Back to the first: its program again, put in use, nothing linked.
    gl.Clear();
    EXPECT_EQ(Draw(0x105), a);
    EXPECT_TRUE(gl.Calls({"glLinkProgram"}).empty());
    EXPECT_EQ(gl.Calls({"glUseProgram"}).size(), 1u);
}

// Fog off or a no-fog draw: no haze constants; the skinned palette's
// location word carries 3 registers a bone.
TEST_F(GlesMaterialSelect, VertexKeyAndPalette) {
    context.fog.enabled = 0;
    Draw(0x107);
    EXPECT_EQ(locations[SHADER_CONST_HAZE_PARAMS], -1);
    EXPECT_EQ(locations[SHADER_CONST_BONES] >> 16, 201);
    context.fog.enabled = 1;
    Draw(0x107, 1, 0, 0x100);
    EXPECT_EQ(locations[SHADER_CONST_HAZE_PARAMS], -1);
    context.haze.enabled = 1;
    Draw(0x107);
    EXPECT_EQ(locations[SHADER_CONST_HAZE_HEIGHT] >> 16, 1);
}

// Without a pass begun nothing is selected.
TEST_F(GlesMaterialSelect, NothingBegun) {
    EXPECT_EQ(GlesMaterialSelectForDraw(&context, 0, 0x105, 0, 0, nullptr, 0), nullptr);
}

}  // namespace
