// Draw batches: the order of draws by vertex buffer within order groups,
// the pass loop over runs, depth states by pass, light lists, the constant
// caches and the inverse that folds a clip plane into the projection.
#include "Engine/Gr/Dx9/Dx9Draw.h"

#include "Engine/Gr/Dx9/Dx9Buffer.h"
#include "Engine/Gr/Dx9/Dx9Context.h"
#include "Engine/Gr/Dx9/Dx9Shader.h"
#include "Engine/Gr/Dx9/Dx9ShaderConst.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrPerf.h"
#include "tests/Engine/Gr/Dx9/Dx9Fixture.h"
#include "tests/TestUtil/Golden.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// What the test material reports and what it was asked.
uint32_t s_drawTestPasses = 1;
uint32_t s_drawTestPassFlags = 0;
std::vector<uint32_t> s_drawTestApplied;  // pass numbers in order
// The pass's coordinate generation and texture-transform words (one
// sampler when set), the bump matrix the core answers and the transform
// words it was asked for.
std::vector<uint32_t> s_drawTestTexGens;
std::vector<uint32_t> s_drawTestTexTransforms;
const int32_t s_drawTestLayers[SHADER_MAX_STAGES] = {-1, -1, -1, -1, -1, -1, -1};
float s_drawTestPerturb[4] = {};
std::vector<uint32_t> s_drawTestPerturbAsked;
// The transform words and 3-D flags of the last texture-coordinate matrices asked.
std::vector<uint32_t> s_drawTestTexCoordAsked, s_drawTestTexCoordProjected;
// The pass's pixel-constant map: (id, register word) pairs.
std::vector<uint32_t> s_drawTestPixelMap;

class CDx9DrawTestShader : public CDx9Shader {
public:
    using CDx9Shader::CDx9Shader;
    bool ApplyPass(uint32_t pass, Dx9PassOutputs* outputs) override {
        s_drawTestApplied.push_back(pass);
        *outputs = Dx9PassOutputs{};
        outputs->passFlags = s_drawTestPassFlags;
        outputs->pixelConstantMap = s_drawTestPixelMap.data();
        outputs->pixelConstantWords = uint32_t(s_drawTestPixelMap.size());
        if (!s_drawTestTexGens.empty()) {
            outputs->samplerCount = uint32_t(s_drawTestTexGens.size());
            outputs->texCoordCount = outputs->samplerCount;
            outputs->texGens = s_drawTestTexGens.data();
            outputs->layers = s_drawTestLayers;
            if (s_drawTestTexTransforms.size() == s_drawTestTexGens.size())
                outputs->texTransforms = s_drawTestTexTransforms.data();
        }
        return true;
    }
    uint32_t GetPassCount() override {
        return s_drawTestPasses;
    }
    void GetVertexShaderInfo(uint32_t, uint32_t* vertexShaderId, uint32_t* flags,
                             uint32_t* texGenCount, const uint32_t** texGens) override {
        *vertexShaderId = DDI_INVALID_ID;
        *flags = 0;
        *texGenCount = 0;
        *texGens = nullptr;
    }
    bool IsValid() override {
        return true;
    }
};

CDx9Shader* Dx9DrawTestMake(DxContext* context, uint32_t shaderId) {
    return new CDx9DrawTestShader(context, shaderId);
}

const float s_drawTestIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
float s_drawTestView[16];  // of every frustum

// One draw of a batch under construction.
struct Dx9DrawTestDraw {
    uint32_t geoset;
    uint32_t group = 0;
    uint32_t flags = 0;
    uint32_t lightMask = 0;
    std::vector<DdiConstantEntry> constants = {};  // sorted by index
};

class Dx9DrawTest : public CDx9Test {
protected:
    void SetUp() override {
        CDx9Test::SetUp();
        s_drawTestPasses = 1;
        s_drawTestPassFlags = 0;
        s_drawTestApplied.clear();
        s_drawTestTexGens.clear();
        s_drawTestTexTransforms.clear();
        s_drawTestPerturbAsked.clear();
        s_drawTestTexCoordAsked.clear();
        s_drawTestTexCoordProjected.clear();
        s_drawTestPixelMap.clear();
        scripted.table.GetTexCoordMatrices = [](uint32_t, uint32_t count, const uint32_t* indices,
                                                const uint32_t* flags, float*) {
            s_drawTestTexCoordAsked.assign(indices, indices + count);
            s_drawTestTexCoordProjected.assign(flags, flags + count);
        };
        std::memcpy(s_drawTestView, s_drawTestIdentity, sizeof(s_drawTestView));
        Dx9ShaderSetMakers(nullptr, Dx9DrawTestMake);
        scripted.table.GetPerturbMatrices = [](uint32_t, uint32_t count, const uint32_t* indices,
                                               float* out) {
            for (uint32_t i = 0; i < count; ++i) {
                s_drawTestPerturbAsked.push_back(indices[i]);
                if (indices[i] != DDI_INVALID_ID)
                    std::memcpy(out + 4 * i, s_drawTestPerturb, sizeof(s_drawTestPerturb));
            }
        };
        scripted.table.GetFrustumMatrices = [](uint32_t, float view[16], float projection[16],
                                               Coord3f* eye) {
            std::memcpy(view, s_drawTestView, sizeof(s_drawTestView));
            std::memcpy(projection, s_drawTestIdentity, sizeof(s_drawTestIdentity));
            *eye = {0, 0, 0};
        };
        scripted.table.FvfConvertSimple = ConvertFvfSimple;
        scripted.table.GetBoneMatrices4x4 = [](uint32_t, uint32_t, uint32_t* count,
                                               const float** m) {
            *count = 1;
            *m = s_drawTestIdentity;
        };
        ASSERT_EQ(Open(0), 0u);
        context = Dx9DdiContext(0);
    }
    void TearDown() override {
        CDx9Test::TearDown();
        Dx9ShaderSetMakers(nullptr, nullptr);
    }

    // A geoset of its own dedicated vertex buffer (past the shared size),
    // drawn without indices.
    void AddGeoset(uint32_t id, uint32_t fvf = GR_FVF_POSITION) {
        DdiScriptedGeoset& geoset = scripted.geosets[id];
        geoset.fvf = fvf;
        const uint32_t stride = fvf & GR_FVF_NORMAL ? 24 : 12;
        geoset.vertexCount = DX9_BUFFER_SHARE_BELOW / stride + 3;
        geoset.vertexCount -= geoset.vertexCount % 3;
        geoset.vertices.assign(size_t(geoset.vertexCount) * stride, 0);
    }

    uint32_t RunBatch(uint32_t shaderFlags, const std::vector<Dx9DrawTestDraw>& draws) {
        CDx9Buffer buffer;
        const uint32_t bytes = sizeof(DdiCmdDrawBatch) + sizeof(DdiCmdSetShader) +
                               sizeof(DdiCmdSetTextureSet) +
                               uint32_t(draws.size() * sizeof(DdiCmdDraw));
        auto& batch = buffer.Add<DdiCmdDrawBatch>(DDI_CMD_DRAW_BATCH);
        batch.batchBytes = bytes;
        auto& shader = buffer.Add<DdiCmdSetShader>(DDI_CMD_SET_SHADER);
        shader.shaderId = 1;
        shader.flags = shaderFlags;
        buffer.Add<DdiCmdSetTextureSet>(DDI_CMD_SET_TEXTURE_SET).textureSetId = 0;
        for (const Dx9DrawTestDraw& d : draws) {
            auto& draw = buffer.Add<DdiCmdDraw>(DDI_CMD_DRAW_GEOSET);
            draw.geometryId = d.geoset;
            draw.orderGroup = d.group;
            draw.drawFlags = d.flags;
            draw.lightMask = d.lightMask;
            if (!d.constants.empty())
                DdiAddrSet(draw.constants, d.constants.data());
            draw.constantCount = uint32_t(d.constants.size());
        }
        return Run(0, buffer);
    }
    // The geoset ids of the last batch's list, in drawing order.
    std::vector<uint32_t> Order() const {
        std::vector<uint32_t> ids;
        // The draw records went with the batch's buffer: the vertices name the geoset.
        for (int32_t at = context->drawHead; at >= 0; at = context->drawItems[size_t(at)].next)
            for (uint32_t id = 0; id < context->geosets.size(); ++id)
                if (context->geosets[id].vertex == context->drawItems[size_t(at)].vertex)
                    ids.push_back(id);
        return ids;
    }
    // Render-state values set for a state, in order.
    std::vector<uint32_t> StateSets(uint32_t state) const {
        std::vector<uint32_t> values;
        for (const auto& set : fake.stateSets)
            if (set[0] == 0 && set[2] == state)
                values.push_back(set[3]);
        return values;
    }
    static uint32_t SetLight(uint32_t slot, uint32_t type, float ambient = 0.25f) {
        CDx9Buffer buffer;
        auto& light = buffer.Add<DdiCmdSetLight>(DDI_CMD_SET_LIGHT);
        light.slot = slot;
        light.lightType = type;
        light.ambient[0] = ambient;
        light.diffuse[2] = 1;
        light.farDist = 64;
        return Run(0, buffer);
    }

    DxContext* context = nullptr;
};

TEST_F(Dx9DrawTest, DrawsOnOneBufferFollowEachOtherWithinAGroup) {
    for (uint32_t id = 1; id <= 5; ++id)
        AddGeoset(id);
    // A, B, A, C, D, E, D: chains 0..2 take A, B, C, chain 3 every later one.
    ASSERT_EQ(RunBatch(0, {{1}, {2}, {1}, {3}, {4}, {5}, {4}}), 0u);
    EXPECT_EQ(Order(), (std::vector<uint32_t>{1, 1, 2, 3, 4, 5, 4}));
    EXPECT_EQ(fake.calls["DrawPrimitive"], 7u);
    EXPECT_EQ(s_drawTestApplied, (std::vector<uint32_t>{0}));
    EXPECT_EQ(scripted.counters[GR_COUNTER_DRAW_CALLS], 7u);

    // Groups keep their order; the same batch again sends no state twice.
    fake.redundant.clear();
    ASSERT_EQ(RunBatch(0, {{1, 0}, {2, 0}, {1, 0}, {2, 1}, {1, 1}, {2, 1}}), 0u);
    EXPECT_EQ(Order(), (std::vector<uint32_t>{1, 1, 2, 2, 2, 1}));
    ASSERT_EQ(RunBatch(0, {{1, 0}, {2, 0}, {1, 0}, {2, 1}, {1, 1}, {2, 1}}), 0u);
    EXPECT_TRUE(fake.redundant.empty()) << fake.redundant.begin()->first;
}

TEST_F(Dx9DrawTest, EveryPassRunsOverTheRunWithItsDepthTest) {
    for (uint32_t id = 1; id <= 3; ++id)
        AddGeoset(id);
    s_drawTestPasses = 2;
    struct Case {
        uint32_t passFlags, drawFlags;
        std::vector<uint32_t> funcs;  // depth functions sent, the cache dropping repeats
    } cases[] = {
        {0, 0, {3}},  // pass 0 keeps the device's less-or-equal, pass 1 tests equal
        {DX9_PASS_LESS_EQUAL, 0, {4}},
        {0, DDI_DRAW_NO_EQUAL_LATER, {}},
        {0, DDI_DRAW_DEPTH_EQUAL, {3}},
    };
    for (const Case& c : cases) {
        s_drawTestApplied.clear();
        s_drawTestPassFlags = c.passFlags;
        fake.stateSets.clear();
        fake.calls.clear();
        ASSERT_EQ(RunBatch(0, {{1, 0, c.drawFlags}, {2, 0, c.drawFlags}, {3, 0, c.drawFlags}}), 0u);
        EXPECT_EQ(s_drawTestApplied, (std::vector<uint32_t>{0, 1}));
        EXPECT_EQ(fake.calls["DrawPrimitive"], 6u);
        EXPECT_EQ(StateSets(23), c.funcs) << c.passFlags << " " << c.drawFlags;
    }
}

TEST_F(Dx9DrawTest, DepthWriteAndTestFollowTheShaderFlags) {
    AddGeoset(1);
    struct Case {
        uint32_t shaderFlags, drawFlags, write, test;
    } cases[] = {
        {0, 0, 1, 1},
        {DX9_SHADER_NO_DEPTH_WRITE, 0, 0, 1},
        {0x800000, 0, 0, 1},
        {DX9_SHADER_DEPTH_WRITE_SORTED, 0, 0, 1},
        {DX9_SHADER_DEPTH_WRITE_SORTED | DX9_SHADER_DEPTH_WRITE_KEEP, 0, 1, 1},
        {DX9_SHADER_DEPTH_WRITE_SORTED | DX9_SHADER_DEPTH_WRITE_KEEP, DDI_DRAW_SORT_MAX, 0, 1},
        {DX9_SHADER_NO_DEPTH_TEST, 0, 1, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(RunBatch(c.shaderFlags, {{1, 0, c.drawFlags}}), 0u);
        EXPECT_EQ(context->draw.depthWrite, c.write) << c.shaderFlags;
        EXPECT_EQ(context->draw.depthEnable, c.test) << c.shaderFlags;
    }
}

TEST_F(Dx9DrawTest, LitDrawsListTheirLightsHighestSlotFirst) {
    AddGeoset(1, GR_FVF_POSITION | GR_FVF_NORMAL);
    ASSERT_EQ(SetLight(31, GR_LIGHT_DIRECTIONAL), 0u);
    ASSERT_EQ(SetLight(0, GR_LIGHT_DIRECTIONAL), 0u);
    ASSERT_EQ(SetLight(2, GR_LIGHT_OMNI), 0u);
    ASSERT_EQ(RunBatch(DX9_SHADER_LIT, {{1, 0, 0, 0x80000005}}), 0u);
    EXPECT_EQ(context->draw.lights.dirCount, 2u);
    EXPECT_EQ(context->draw.lights.dir[0], 31);
    EXPECT_EQ(context->draw.lights.dir[1], 0);
    EXPECT_EQ(context->draw.lights.pointCount, 1u);
    EXPECT_EQ(context->draw.lights.point[0], 2);
    // Colours arrive as b, g, r.
    EXPECT_EQ(context->lights[0].ambient[2], 0.25f);
    EXPECT_EQ(context->lights[0].diffuse[0], 1.0f);

    // Nine directional lights: eight listed, all nine in the ambient sum;
    // none listed with the no-directional flag.
    for (uint32_t slot = 3; slot < 12; ++slot)
        ASSERT_EQ(SetLight(slot, GR_LIGHT_DIRECTIONAL, 0.5f), 0u);
    ASSERT_EQ(RunBatch(DX9_SHADER_LIT, {{1, 0, 0, 0xFF8}}), 0u);
    EXPECT_EQ(context->draw.lights.dirCount, 8u);
    EXPECT_EQ(context->draw.lights.ambient[2], 4.5f);
    ASSERT_EQ(RunBatch(DX9_SHADER_LIT, {{1, 0, DDI_DRAW_NO_DIRECTIONAL, 0xFF8}}), 0u);
    EXPECT_EQ(context->draw.lights.dirCount, 0u);
    ASSERT_EQ(RunBatch(0, {{1, 0, 0, 0xFF8}}), 0u);
    EXPECT_EQ(context->draw.lights.dirCount, 0u);
    EXPECT_EQ(context->draw.lights.ambient[2], 0.0f);

    // Slots and types the core cannot send are refused.
    EXPECT_EQ(SetLight(32, GR_LIGHT_OMNI), DDI_RESULT_FAILED);
    EXPECT_EQ(SetLight(4, 7), DDI_RESULT_FAILED);
}

TEST_F(Dx9DrawTest, ConstantCachesSendOnlyChanges) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float zero[4] = {0, 0, 0, 0};
    const float negZero[4] = {-0.0f, 0, 0, 0};
    const float nanValue[4] = {nan, 0, 0, 0};
    auto vs = [&] { return fake.calls["SetVertexShaderConstantF"]; };
    auto ps = [&] { return fake.calls["SetPixelShaderConstantF"]; };
    fake.calls.clear();

    // Pixel registers compare as floats: -0 equals +0, NaN never equals.
    Dx9DrawSetPsConstant(context, 2, zero);
    Dx9DrawSetPsConstant(context, 2, negZero);
    EXPECT_EQ(ps(), 0u);
    Dx9DrawSetPsConstant(context, 2, nanValue);
    Dx9DrawSetPsConstant(context, 2, nanValue);
    EXPECT_EQ(ps(), 2u);
    Dx9DrawSetPsConstant(context, 9, zero);  // past the cache: always sent
    Dx9DrawSetPsConstant(context, 9, zero);
    EXPECT_EQ(ps(), 4u);
    // A register from material data past the model's registers is refused.
    Dx9DrawSetPsConstant(context, 5000, zero);
    EXPECT_EQ(ps(), 4u);

    // Vertex registers compare bit for bit.
    Dx9DrawSetVsConstant(context, 5, zero);
    EXPECT_EQ(vs(), 0u);
    Dx9DrawSetVsConstant(context, 5, negZero);
    Dx9DrawSetVsConstant(context, 5, negZero);
    EXPECT_EQ(vs(), 1u);
    Dx9DrawSetVsConstant(context, 5, nanValue);
    Dx9DrawSetVsConstant(context, 5, nanValue);
    EXPECT_EQ(vs(), 2u);

    // A run is sent from its first difference, whole, and cached.
    float run[16] = {};
    Dx9DrawSetVsRun(context, 10 | 4u << 16, run);
    EXPECT_EQ(vs(), 2u);
    run[9] = 1;  // register 12
    fake.trace.clear();
    Dx9DrawSetVsRun(context, 10 | 4u << 16, run);
    EXPECT_EQ(vs(), 3u);
    EXPECT_EQ(context->vsConstants[12][1], 1.0f);
    Dx9DrawSetVsRun(context, 10 | 4u << 16, run);
    EXPECT_EQ(vs(), 3u);
    // Runs reaching past the cache and starting past it are sent each time;
    // past the device's registers nothing is sent.
    Dx9DrawSetVsRun(context, 51 | 4u << 16, run);
    Dx9DrawSetVsRun(context, 51 | 4u << 16, run);
    Dx9DrawSetVsRun(context, 60 | 1u << 16, run);
    EXPECT_EQ(vs(), 6u);
    Dx9DrawSetVsRun(context, context->device.vsConstants | 1u << 16, run);
    EXPECT_EQ(vs(), 6u);
}

// A pixel-shader array constant sends every register: the draw's values
// where it has them, else the device's, up to the first register with
// neither; a single register without a value is sent as zeros.
TEST_F(Dx9DrawTest, PixelArrayConstantsSendEveryRegister) {
    AddGeoset(1);
    constexpr uint32_t kArray = 3;  // the array takes material indices 3 to 6
    s_drawTestPixelMap = {DX9_CONST_USER + 1, 1 | 1u << 16, DX9_CONST_USER + kArray, 2 | 4u << 16};
    scripted.constants.assign(6, {0, 0, 0, 0});
    scripted.constants[5] = {3, 3, 3, 3};
    Dx9DrawTestDraw draw{1};
    draw.constants = {{3, {1, 1, 1, 1}}, {4, {2, 2, 2, 2}}, {6, {4, 4, 4, 4}}};
    std::memset(context->psConstants, 0x7F, sizeof(context->psConstants));
    ASSERT_EQ(RunBatch(0, {draw}), 0u);
    for (uint32_t r = 0; r < 4; ++r)
        EXPECT_EQ(context->psConstants[2 + r][1], float(r + 1)) << "register " << 2 + r;
    EXPECT_EQ(context->psConstants[1][0], 0.0f) << "index 1: no value, zeros";

    // Without index 6 anywhere the array stops at its third register.
    draw.constants = {{3, {5, 5, 5, 5}}};
    scripted.constants.resize(6);
    scripted.constants[4] = {6, 6, 6, 6};
    ASSERT_EQ(RunBatch(0, {draw}), 0u);
    EXPECT_EQ(context->psConstants[2][0], 5.0f);
    EXPECT_EQ(context->psConstants[3][0], 6.0f);
    EXPECT_EQ(context->psConstants[4][0], 3.0f);
    EXPECT_EQ(context->psConstants[5][0], 4.0f) << "kept from the draw before";
}

TEST_F(Dx9DrawTest, AMirroredViewKeepsItsFoldedClipPlane) {
    AddGeoset(1);
    // x mirrored: the determinant is negative.
    s_drawTestView[0] = -1;
    context->clipPlanes = 1;
    context->planes = {DdiClipPlane{{0, 0, 1, -2}}};
    ASSERT_EQ(RunBatch(0, {{1}}), 0u);
    // With identity projection the clip plane is the plane through the
    // inverse view: (0, 0, 1, -2) becomes the third column.
    const float* p = context->draw.projection;
    EXPECT_EQ(p[2], 0.0f);
    EXPECT_EQ(p[6], 0.0f);
    EXPECT_EQ(p[10], 1.0f);
    EXPECT_EQ(p[14], -2.0f);
}

TEST_F(Dx9DrawTest, BumpMatricesAreClampedAndADriverErrorEndsTheBatch) {
    AddGeoset(1);
    AddGeoset(2);
    s_drawTestPassFlags = DX9_PASS_BUMP;
    s_drawTestTexGens = {0};
    s_drawTestTexTransforms = {0x100 | 2};  // a bump stage on transform 2
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float given[4] = {2, 0.5f, -3, nan};
    std::memcpy(s_drawTestPerturb, given, sizeof(given));
    fake.stateSets.clear();
    ASSERT_EQ(RunBatch(0, {{1}}), 0u);
    const float expected[4] = {1, 0.5f, -1, 0};
    for (uint32_t e = 0; e < 4; ++e) {
        uint32_t bits;
        std::memcpy(&bits, &expected[e], 4);
        bool found = false;
        for (const auto& set : fake.stateSets)
            found = found || (set == std::array<uint32_t, 4>{2, 0, 7 + e, bits});
        EXPECT_TRUE(found) << e;
    }

    fake.calls.clear();
    fake.FailCall("DrawPrimitive", 1, D3DERR_DRIVERINTERNALERROR);
    RunBatch(0, {{1}, {2}});
    EXPECT_EQ(fake.calls["DrawPrimitive"], 1u);
    EXPECT_EQ(context->driverError, 1u);
    EXPECT_EQ(context->drawInBatch, 0);
}

// A coordinate's matrix is asked for by its texture-transform word, 3-D
// when its generation word says so (0x10000), not by the generation word.
TEST_F(Dx9DrawTest, TexCoordMatricesComeFromTheTransformWords) {
    AddGeoset(1);
    s_drawTestPassFlags = DX9_PASS_TEX_TRANSFORM;
    s_drawTestTexGens = {44 | 0x8000, 0 | 0x10000, DDI_INVALID_ID};
    s_drawTestTexTransforms = {1, 0x100 | 2, DDI_INVALID_ID};
    ASSERT_EQ(RunBatch(0, {{1}}), 0u);
    EXPECT_EQ(s_drawTestTexCoordAsked, (std::vector<uint32_t>{1, 0x102, DDI_INVALID_ID}));
    EXPECT_EQ(s_drawTestTexCoordProjected, (std::vector<uint32_t>{0, 1, 0}));
}

// Draws whose state comes from the same inputs as the draw before them in
// the list send nothing again; a change between neighbours still reaches
// the device, and so does the return to the earlier state.
TEST_F(Dx9DrawTest, RepeatedDrawStateIsSentOnlyOnChange) {
    AddGeoset(1);
    AddGeoset(2);
    ASSERT_EQ(RunBatch(0, {{1}, {2}}), 0u);  // uploads and makes the shader
    fake.stateSets.clear();
    fake.calls.clear();
    fake.redundant.clear();
    ASSERT_EQ(RunBatch(0, {{1}, {1}, {1, 0, DDI_DRAW_DEPTH_EQUAL}, {1}, {2}}), 0u);
    EXPECT_EQ(fake.calls["DrawPrimitive"], 5u);
    // D3DRS_ZFUNC: EQUAL, then LESSEQUAL again.
    EXPECT_EQ(StateSets(23), (std::vector<uint32_t>{3, 4}));
    uint32_t redundant = 0;
    for (const auto& entry : fake.redundant)
        redundant += entry.second;
    EXPECT_EQ(redundant, 0u);
}

// A bump stage is marked by 0x100 in its texture-transform word; 0x100 in
// a generation word is a four-component coordinate and sets no bump matrix.
TEST_F(Dx9DrawTest, BumpStagesComeFromTheTransformWords) {
    AddGeoset(1);
    s_drawTestPassFlags = DX9_PASS_BUMP;
    const float given[4] = {0.25f, 0, 0, 0.25f};
    std::memcpy(s_drawTestPerturb, given, sizeof(given));
    const struct {
        std::vector<uint32_t> texGens, transforms;
        std::vector<uint32_t> asked;  // the transform words the core is asked for
        uint32_t bumpSets;            // BUMPENVMAT states set
    } cases[] = {
        {{0x100}, {DDI_INVALID_ID}, {DDI_INVALID_ID}, 0},  // projected coordinates only
        {{0}, {3}, {DDI_INVALID_ID}, 0},                   // a plain transform
        {{0, 1}, {DDI_INVALID_ID, 0x100 | 1}, {DDI_INVALID_ID, 0x101}, 4},
    };
    for (const auto& c : cases) {
        s_drawTestTexGens = c.texGens;
        s_drawTestTexTransforms = c.transforms;
        s_drawTestPerturbAsked.clear();
        fake.stateSets.clear();
        ASSERT_EQ(RunBatch(0, {{1}}), 0u);
        EXPECT_EQ(s_drawTestPerturbAsked, c.asked) << c.texGens[0];
        uint32_t bumpSets = 0;
        for (const auto& set : fake.stateSets)
            bumpSets += set[0] == 2 && set[2] >= 7 && set[2] <= 10 ? 1 : 0;
        EXPECT_EQ(bumpSets, c.bumpSets) << c.texGens[0];
    }
}

TEST_F(Dx9DrawTest, TwoPassesOverThreeDrawsMatchTheirTrace) {
    for (uint32_t id = 1; id <= 3; ++id)
        AddGeoset(id);
    s_drawTestPasses = 2;
    ASSERT_EQ(RunBatch(0, {{1}, {2}, {3}}), 0u);  // uploads and makes the shader
    fake.trace.clear();
    fake.redundant.clear();
    ASSERT_EQ(RunBatch(0, {{1}, {2}, {3}}), 0u);
    std::string text;
    for (const std::string& line : fake.trace)
        text += line + "\n";
    GoldenCompare(GoldenPath("tests/Engine/Gr/Dx9/Golden", "DrawTwoPasses"), text);
    EXPECT_TRUE(fake.redundant.empty());
}

}  // namespace
