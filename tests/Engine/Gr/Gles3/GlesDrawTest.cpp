// Draw batches on the recording fake GL: the order of a batch's draws, the
// pass loop, lights, depth rules, transforms, uniforms sent only on change,
// counters, and the core's faulty data drawn around. The core is a table of
// geosets whose draws are told apart by their model ids (the bone query
// names them in draw order); materials are a test class with the passes a
// case needs.
#include "Engine/Gr/Gles3/GlesDraw.h"

#include "Engine/Gr/Gles3/GlesMaterial.h"
#include "Engine/Gr/Gles3/GlesState.h"
#include "Engine/Gr/Gles3/GlesTexture.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrPerf.h"
#include "tests/TestUtil/Gr/FakeGl.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/TestClock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// A material of `passes` passes with the flags and layers a case sets.
class CGlesDrawTestMaterial : public CGlesMaterial {
public:
    CGlesDrawTestMaterial(GlContext* context, uint32_t id, uint32_t passes)
        : CGlesMaterial(context, id), m_passes(passes) {
        std::fill(std::begin(texTransforms), std::end(texTransforms), DDI_INVALID_ID);
    }
    bool ApplyPass(uint32_t pass, GlesPassOutputs* outputs) override {
        if (pass >= m_passes)
            return false;
        *outputs = GlesPassOutputs{};
        outputs->fragmentShader = GlesMaterials(m_context).cache.DefaultFragmentShader();
        outputs->samplerCount = samplerCount;
        outputs->layers = layers;
        outputs->texCoordCount = texCoordCount;
        outputs->texGens = texGens;
        outputs->texTransforms = texTransforms;
        outputs->pixelConstants = pixelConstants;
        outputs->passFlags = passFlags[pass];
        if (cullMode)
            GlesRenderStateSet(m_context, GLES_RS_CULL_MODE, cullMode);
        return true;
    }
    uint32_t GetPassCount() const override {
        return m_passes;
    }
    void GetPassPixelInfo(uint32_t, uint32_t* pixelShaderId, uint32_t* samplers) const override {
        *pixelShaderId = 0;
        *samplers = samplerCount;
    }
    void GetPassVertexInfo(uint32_t, uint32_t* vertexShaderId, uint32_t* flags,
                           uint32_t* texGenCount, const uint32_t** gens) const override {
        *vertexShaderId = GLES_SHADER_GENERATED;
        *flags = vertexFlags;
        *texGenCount = texCoordCount;
        *gens = texGens;
    }
    bool IsValid() const override {
        return true;
    }

    uint32_t passFlags[4] = {};
    uint32_t samplerCount = 0;
    uint32_t layers[8] = {};
    uint32_t texCoordCount = 0;
    uint32_t texGens[8] = {};
    uint32_t texTransforms[8];                              // none unless a case sets one
    const std::vector<uint32_t>* pixelConstants = nullptr;  // id, register pairs
    uint32_t vertexFlags = 1;                               // lit into the diffuse colour
    uint32_t cullMode = 0;

private:
    uint32_t m_passes;
};

struct GlesDrawCore {
    std::map<uint32_t, uint32_t> geosetFvf;  // geoset id -> format
    std::vector<uint32_t> drawn;             // model ids, in draw order
    uint32_t frustumQueries = 0;
    std::map<uint32_t, uint32_t> counters;
    std::vector<uint32_t> textureSet = {11, 12};
    float perturb[4] = {0.5f, -0.25f, 0, 0};
    std::vector<uint8_t> vertices = std::vector<uint8_t>(3 * GR_FVF_MAX_VERTEX_BYTES);
    std::vector<uint16_t> indices = {0, 1, 2};
    std::map<GLint, std::vector<float>> uniforms;  // the last values per location
    // What the coordinate-matrix queries asked for, query after query.
    std::vector<uint32_t> matrixSources, matrixProjected;
    uint32_t transformCount = 2;  // the model's coordinate transforms
    uint32_t badTransformIndices = 0;
};
GlesDrawCore* s_glesDrawCore;
CFakeGl* s_glesDrawGl;

const float kGlesDrawIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

DdiCallbacks GlesDrawCallbacks() {
    DdiCallbacks cb{};
    cb.GeosetGetIndices = [](uint32_t, uint32_t* count, const uint16_t** indices,
                             uint32_t* vertexCount) {
        *count = uint32_t(s_glesDrawCore->indices.size());
        *indices = s_glesDrawCore->indices.data();
        *vertexCount = 3;
    };
    cb.GeosetGetVertices = [](uint32_t id, uint32_t* count, const void** vertices, uint32_t* fvf) {
        *count = 3;
        *vertices = s_glesDrawCore->vertices.data();
        *fvf = s_glesDrawCore->geosetFvf[id];
    };
    cb.IdMarkResident = [](uint32_t, uint32_t, uint32_t) {};
    cb.FvfConvertSimple = ConvertFvfSimple;
    cb.FvfComputeDepths = GrFvfComputeDepths;
    cb.PerfAddCounter = [](uint32_t counter, uint32_t value) {
        s_glesDrawCore->counters[counter] += value;
    };
    cb.GetBoneMatrices4x4 = [](uint32_t modelId, uint32_t, uint32_t* count,
                               const float** matrices) {
        s_glesDrawCore->drawn.push_back(modelId);
        *count = 1;
        *matrices = kGlesDrawIdentity;
    };
    cb.GetFrustumMatrices = [](uint32_t, float view[16], float projection[16], Coord3f* eye) {
        ++s_glesDrawCore->frustumQueries;
        std::memcpy(view, kGlesDrawIdentity, sizeof(kGlesDrawIdentity));
        std::memcpy(projection, kGlesDrawIdentity, sizeof(kGlesDrawIdentity));
        *eye = {1, 2, 3};
    };
    cb.TextureSetGetTextures = [](uint32_t, uint32_t* count, const uint32_t** ids) {
        *count = uint32_t(s_glesDrawCore->textureSet.size());
        *ids = s_glesDrawCore->textureSet.data();
    };
    cb.TextureIsValid = [](uint32_t) { return true; };
    cb.TextureGetType = [](uint32_t) { return DDI_TEXTURE_2D; };
    cb.TextureGetDesc = [](uint32_t, Coord2u* dims, uint32_t* levels, uint32_t* flags) {
        *dims = {4, 4};
        *levels = 1;
        *flags = 0;
    };
    cb.TextureGetFormat = [](uint32_t, uint32_t attempt, uint32_t* format, uint32_t* bits) {
        *format = GLES_FORMAT_ABGR8888;
        *bits = 32;
        return attempt == 0;
    };
    cb.TextureBlt = [](uint32_t, void*, uint32_t, uint32_t, uint32_t) { return true; };
    // The core takes the transform index from a word's low byte and asserts
    // it is one of the model's: a bad index is counted instead.
    cb.GetTexCoordMatrices = [](uint32_t, uint32_t count, const uint32_t* indices,
                                const uint32_t* projected, float* out) {
        GlesDrawCore& c = *s_glesDrawCore;
        for (uint32_t i = 0; i < count; ++i) {
            c.matrixSources.push_back(indices[i]);
            c.matrixProjected.push_back(projected[i]);
            if (indices[i] == DDI_INVALID_ID)
                continue;
            if ((indices[i] & 0xFF) >= c.transformCount || (indices[i] & ~0x1FFu))
                ++c.badTransformIndices;
            std::memcpy(out + 16 * i, kGlesDrawIdentity, sizeof(kGlesDrawIdentity));
            out[16 * i + 12] = float(indices[i] & 0xFF);  // told apart by the translation
        }
    };
    cb.GetPerturbMatrices = [](uint32_t, uint32_t count, const uint32_t* indices, float* out) {
        for (uint32_t i = 0; i < count; ++i)
            if (indices[i] != DDI_INVALID_ID)
                std::memcpy(out + 4 * i, s_glesDrawCore->perturb, 16);
    };
    return cb;
}

// A batch under construction: records appended after the header.
class CGlesDrawBatch {
public:
    CGlesDrawBatch() {
        DdiCmdDrawBatch header{};
        header.hdr = {sizeof(header), DDI_CMD_DRAW_BATCH};
        Append(header);
    }
    CGlesDrawBatch& Shader(uint32_t id, uint32_t flags = 0) {
        DdiCmdSetShader cmd{};
        cmd.hdr = {sizeof(cmd), DDI_CMD_SET_SHADER};
        cmd.shaderId = id;
        cmd.flags = flags;
        return Append(cmd);
    }
    CGlesDrawBatch& Textures(uint32_t setId) {
        DdiCmdSetTextureSet cmd{};
        cmd.hdr = {sizeof(cmd), DDI_CMD_SET_TEXTURE_SET};
        cmd.textureSetId = setId;
        return Append(cmd);
    }
    // A geoset draw whose model id names it.
    CGlesDrawBatch& Draw(uint32_t model, uint32_t geoset, uint32_t group = 0,
                         uint32_t lightMask = 0, uint32_t drawFlags = 0) {
        DdiCmdDraw cmd{};
        cmd.hdr = {sizeof(cmd), DDI_CMD_DRAW_GEOSET};
        cmd.modelId = model;
        cmd.geometryId = geoset;
        cmd.frustumId = 1;
        cmd.drawFlags = drawFlags;
        cmd.color = 0xFF808080;
        cmd.orderGroup = group;
        cmd.lightMask = lightMask;
        return Append(cmd);
    }
    const DdiCmdDrawBatch* Get() {
        const auto bytes = uint32_t(m_bytes.size());
        std::memcpy(m_bytes.data() + offsetof(DdiCmdDrawBatch, batchBytes), &bytes, 4);
        return reinterpret_cast<const DdiCmdDrawBatch*>(m_bytes.data());
    }
    uint32_t Bytes() const {
        return uint32_t(m_bytes.size());
    }

private:
    template <class T>
    CGlesDrawBatch& Append(const T& record) {
        const size_t at = m_bytes.size();
        m_bytes.resize(at + sizeof(T));
        std::memcpy(m_bytes.data() + at, &record, sizeof(T));
        return *this;
    }
    // Words, so that the records are aligned as the core's are.
    struct Storage {
        std::vector<uint32_t> words;
        size_t bytes = 0;
        uint8_t* data() {
            return reinterpret_cast<uint8_t*>(words.data());
        }
        size_t size() const {
            return bytes;
        }
        void resize(size_t n) {
            bytes = n;
            words.resize((n + 3) / 4);
        }
    } m_bytes;
};

class GlesDrawLoop : public ::testing::Test {
protected:
    void SetUp() override {
        s_glesDrawCore = &core;
        s_glesDrawGl = &gl;
        api = gl.api;
        // Uniform values are kept per location (the fake records only the call).
        api.glUniform4fv = [](GLint location, GLsizei count, const GLfloat* values) {
            s_glesDrawGl->calls.push_back("glUniform4fv(" + std::to_string(location) + ", " +
                                          std::to_string(count) + ")");
            for (GLsizei i = 0; i < count; ++i)
                s_glesDrawCore->uniforms[location + i].assign(values + 4 * i, values + 4 * i + 4);
        };
        previous = GrGlApiInstall(&api);
        GlesSetCallbacks(GlesDrawCallbacks());
        GlesRenderStateInit(&context);
        GlesDrawResetState(&context);
        core.geosetFvf = {{1, 0x105}, {2, 0x101}, {3, 0x1}, {4, 0x5}, {5, 0x109}, {6, 0x107}};
        gl.Clear();
    }
    void TearDown() override {
        GlesMaterialDestroyAll(&context);
        GlesBufferShutdown(&context);
        GlesTexDestroyAll(&context);
        GlesRenderStateShutdown(&context);
        GlesDrawShutdown(&context);
        GlesSetCallbacks(DdiCallbacks{});
        GrGlApiInstall(previous);
        s_glesDrawCore = nullptr;
        s_glesDrawGl = nullptr;
    }
    CGlesDrawTestMaterial* Material(uint32_t id, uint32_t passes) {
        return new CGlesDrawTestMaterial(&context, id, passes);
    }
    uint32_t Run(CGlesDrawBatch& batch) {
        return GlesDrawBatch(&context, batch.Get(), batch.Bytes());
    }
    void Light(uint32_t slot, uint32_t type, float x, float shade = 0) {
        DdiCmdSetLight cmd{};
        cmd.hdr = {sizeof(cmd), DDI_CMD_SET_LIGHT};
        cmd.slot = slot;
        cmd.lightType = type;
        const float diffuse[3] = {0.1f, 0.2f, shade};  // b, g, r
        const float ambient[3] = {0.0f, 0.0f, 0.01f};
        std::memcpy(cmd.diffuse, diffuse, sizeof(diffuse));
        std::memcpy(cmd.ambient, ambient, sizeof(ambient));
        cmd.vector[0] = x;
        cmd.farDist = 64;
        ASSERT_EQ(GlesDrawSetLight(&context, &cmd), DDI_RESULT_OK);
    }
    // The last value sent to a uniform, empty when none was.
    std::vector<float> Uniform(const std::string& name, GLint element = 0) {
        auto it = gl.uniforms.find(name);
        if (it == gl.uniforms.end())
            return {};
        auto value = core.uniforms.find(it->second + element);
        return value == core.uniforms.end() ? std::vector<float>{} : value->second;
    }

    CFakeGl gl;
    GrGlApi api{};
    const GrGlApi* previous = nullptr;
    GlesDrawCore core;
    GlContext context;
};

TEST_F(GlesDrawLoop, FormatsShareFourSlotsPerOrderGroup) {
    Material(7, 1);
    // Formats A, B, A, C, D, E: the fourth slot takes D and E in arrival order.
    CGlesDrawBatch batch;
    batch.Shader(7).Draw(1, 1).Draw(2, 2).Draw(3, 1).Draw(4, 3).Draw(5, 4).Draw(6, 5);
    ASSERT_EQ(Run(batch), DDI_RESULT_OK);
    EXPECT_EQ(core.drawn, (std::vector<uint32_t>{1, 3, 2, 4, 5, 6}));
    EXPECT_EQ(gl.Calls({"glDrawElements"}).size(), 6u);
    // A change of order group between two draws of A keeps them apart.
    core.drawn.clear();
    CGlesDrawBatch groups;
    groups.Shader(7).Draw(1, 1, 0).Draw(2, 2, 0).Draw(3, 1, 1).Draw(4, 2, 1);
    ASSERT_EQ(Run(groups), DDI_RESULT_OK);
    EXPECT_EQ(core.drawn, (std::vector<uint32_t>{1, 2, 3, 4}));
    EXPECT_EQ(core.counters[GR_COUNTER_DRAW_CALLS], 10u);
    EXPECT_EQ(core.counters[GR_COUNTER_MATERIALS], 2u);
}

// Each pass runs over the whole run of draws; later passes test equal depth
// and take the depth bias. The pass's culling leaves the depth test as it is.
TEST_F(GlesDrawLoop, TwoPassMaterialRedrawsItsRun) {
    CGlesDrawTestMaterial* material = Material(7, 2);
    material->cullMode = 2;
    CGlesDrawBatch batch;
    batch.Shader(7, GLES_SHADER_DEPTH_BIAS).Draw(1, 1).Draw(2, 1).Draw(3, 1);
    ASSERT_EQ(Run(batch), DDI_RESULT_OK);
    EXPECT_EQ(core.drawn, (std::vector<uint32_t>{1, 2, 3, 1, 2, 3}));
    EXPECT_EQ(
        gl.Calls({"glDepthFunc", "glPolygonOffset", "glEnable(0xb71)", "glDisable(0xb71)",
                  "glEnable(0x8037)", "glDisable(0x8037)"}),
        (std::vector<std::string>{"glDepthFunc(0x203)", "glEnable(0xb71)", "glDepthFunc(0x202)",
                                  "glEnable(0x8037)", "glPolygonOffset(1, -1)"}));
    EXPECT_EQ(core.counters[GR_COUNTER_DRAW_CALLS], 6u);
    EXPECT_EQ(core.counters[GR_COUNTER_MATERIALS], 1u);
    EXPECT_EQ(core.counters[GR_COUNTER_MATERIAL_PASSES], 2u);
    // The equal test on every pass, or none on later passes, by the draw's flags.
    gl.Clear();
    CGlesDrawBatch flags;
    flags.Shader(7).Draw(1, 1, 0, 0, DDI_DRAW_NO_EQUAL_LATER);
    ASSERT_EQ(Run(flags), DDI_RESULT_OK);
    EXPECT_EQ(gl.Calls({"glDepthFunc"}), (std::vector<std::string>{"glDepthFunc(0x203)"}));
    gl.Clear();
    CGlesDrawBatch equal;
    equal.Shader(7).Draw(1, 1, 0, 0, DDI_DRAW_DEPTH_EQUAL);
    ASSERT_EQ(Run(equal), DDI_RESULT_OK);
    EXPECT_EQ(gl.Calls({"glDepthFunc"}), (std::vector<std::string>{"glDepthFunc(0x202)"}));
}

TEST_F(GlesDrawLoop, TenDirectionalLightsUseTheHighestEight) {
    Material(7, 1);
    for (uint32_t slot = 0; slot < 10; ++slot)
        Light(slot, GR_LIGHT_DIRECTIONAL, float(slot), float(slot) / 10);
    Light(12, GR_LIGHT_OMNI, 5);
    CGlesDrawBatch batch;
    batch.Shader(7, GLES_SHADER_LIT).Draw(1, 1, 0, 0x13FF);
    ASSERT_EQ(Run(batch), DDI_RESULT_OK);
    EXPECT_EQ(GlesDraw(&context).state.lights.dirCount, 8u);
    EXPECT_EQ(GlesDraw(&context).state.lights.pointCount, 1u);
    // Slot 9 first; its colour arrived b, g, r.
    EXPECT_EQ(Uniform("grLightDirDir0"), (std::vector<float>{9, 0, 0, 0}));
    EXPECT_EQ(Uniform("grLightDirDiffuse0"), (std::vector<float>{0.9f, 0.2f, 0.1f, 0}));
    EXPECT_EQ(Uniform("grLightDirDir1"), (std::vector<float>{8, 0, 0, 0}));
    EXPECT_EQ(Uniform("grLightPtPos0"), (std::vector<float>{5, 0, 0, 2}));
    EXPECT_EQ(Uniform("grLightPtDiffuse0"), (std::vector<float>{0, 0.2f, 0.1f, 64}));
    // Every light of the mask adds its ambient colour.
    const std::vector<float> ambient = Uniform("grLightAmbient");
    ASSERT_EQ(ambient.size(), 4u);
    EXPECT_NEAR(ambient[0], 0.11f, 1e-6f);
    // No directional lights by the draw's flag: only the point light.
    CGlesDrawBatch noDir;
    noDir.Shader(7, GLES_SHADER_LIT).Draw(1, 1, 0, 0x13FF, DDI_DRAW_NO_DIRECTIONAL);
    ASSERT_EQ(Run(noDir), DDI_RESULT_OK);
    EXPECT_EQ(GlesDraw(&context).state.lights.dirCount, 0u);
    EXPECT_EQ(GlesDraw(&context).state.lights.pointCount, 1u);
}

TEST_F(GlesDrawLoop, PreLitFormatGetsNoLights) {
    Material(7, 1);
    Light(0, GR_LIGHT_DIRECTIONAL, 1);
    CGlesDrawBatch batch;
    batch.Shader(7, GLES_SHADER_LIT).Draw(1, 5, 0, 1);  // format 0x109 carries its colour
    ASSERT_EQ(Run(batch), DDI_RESULT_OK);
    EXPECT_EQ(core.drawn.size(), 1u);
    EXPECT_EQ(GlesDraw(&context).state.lights.dirCount, 0u);
    EXPECT_TRUE(Uniform("grLightDirDir0").empty());
}

// An unlit draw after a lit one has no lights at all: a pass constant of the
// ambient sum gets zero, not the lit draw's sum.
TEST_F(GlesDrawLoop, UnlitDrawSendsNoAmbientOfTheLitOne) {
    const std::vector<uint32_t> ambientConstant = {SHADER_CONST_LIGHT_AMBIENT, 0};
    Material(7, 1)->pixelConstants = &ambientConstant;
    Material(8, 1)->pixelConstants = &ambientConstant;
    Light(0, GR_LIGHT_DIRECTIONAL, 1);
    CGlesDrawBatch batch;
    batch.Shader(7, GLES_SHADER_LIT).Draw(1, 1, 0, 1).Shader(8).Draw(2, 1, 0, 1);
    ASSERT_EQ(Run(batch), DDI_RESULT_OK);
    ASSERT_EQ(core.drawn, (std::vector<uint32_t>{1, 2}));
    const GrDrawLightPick& pick = GlesDraw(&context).state.lights;
    // The pick is what the pass constants read (the fake keeps one value per
    // uniform name across programs, so the sent value is not told apart).
    EXPECT_EQ(std::vector<float>(pick.ambient, pick.ambient + 4), std::vector<float>(4, 0));
}

// One frustum is computed once per batch, and again in the next batch; the
// same batch again sends no GL state at all.
TEST_F(GlesDrawLoop, SecondBatchSendsNothingAgain) {
    CTestClock clock;
    CGlesDrawTestMaterial* material = Material(7, 1);
    material->samplerCount = 2;
    material->layers[1] = 1;
    Light(3, GR_LIGHT_OMNI, 2);
    CGlesDrawBatch batch;
    batch.Textures(1)
        .Shader(7, GLES_SHADER_LIT | GLES_SHADER_FACTOR_COLOR)
        .Draw(1, 1, 0, 8)
        .Draw(2, 1, 0, 8);
    ASSERT_EQ(Run(batch), DDI_RESULT_OK);
    EXPECT_EQ(core.frustumQueries, 1u);
    EXPECT_FALSE(gl.Calls({"glBindTexture"}).empty());
    // GL's depth range: z' = 2z - w, in the third register of the transposed matrix.
    EXPECT_EQ(Uniform("grWorldViewProj", 2), (std::vector<float>{0, 0, 2, -1}));
    gl.Clear();
    ASSERT_EQ(Run(batch), DDI_RESULT_OK);
    EXPECT_EQ(core.frustumQueries, 2u);
    std::vector<std::string> state;
    for (const std::string& call : gl.Calls())
        if (call.rfind("glDraw", 0) != 0 && call.rfind("glGetError", 0) != 0)
            state.push_back(call);
    EXPECT_EQ(state, std::vector<std::string>{});
    EXPECT_EQ(gl.Calls({"glDrawElements"}).size(), 2u);
}

// Perturbation values: a set whose texture-transform word marks a bump stage
// (0x100) lands in its four floats of the fragment block, uploaded once; a set
// without keeps its floats, and a second draw of the same values uploads
// nothing.
TEST_F(GlesDrawLoop, PerturbationValuesUploadOncePerChange) {
    CGlesDrawTestMaterial* material = Material(7, 1);
    material->texCoordCount = 2;
    material->texGens[0] = 0x100;        // four components, no perturbation
    material->texTransforms[1] = 0x101;  // set 1's, transform 1
    material->passFlags[0] = GLES_PASS_PERTURB;
    const float values[4] = {0.5f, -0.25f, 0.125f, 0.75f};
    std::memcpy(core.perturb, values, sizeof(values));
    float* bump = context.states.block + GLES_BLOCK_BUMP;
    const float untouched[4] = {0.3f, 0.3f, 0.3f, 0.3f};
    std::memcpy(bump, untouched, sizeof(untouched));
    CGlesDrawBatch batch;
    batch.Textures(1).Shader(7).Draw(1, 1).Draw(2, 1);
    gl.Clear();
    ASSERT_EQ(Run(batch), DDI_RESULT_OK);
    EXPECT_EQ(std::vector<float>(bump, bump + 4), std::vector<float>(untouched, untouched + 4));
    EXPECT_EQ(std::vector<float>(bump + 4, bump + 8), std::vector<float>(values, values + 4));
    const auto uploads = [&] {
        size_t n = 0;
        for (const std::string& call : gl.Calls({"glBufferData"}))
            n += call.find("0x8a11") != std::string::npos;  // GL_UNIFORM_BUFFER
        return n;
    };
    EXPECT_EQ(uploads(), 1u);
    gl.Clear();
    ASSERT_EQ(Run(batch), DDI_RESULT_OK);
    EXPECT_EQ(uploads(), 0u);
}

// The core is asked for coordinate matrices by the texture-transform words:
// generated coordinates (44, 0x2028) are no transform indices, and a 3-D
// transform is told by 0x10000 in the generation word.
TEST_F(GlesDrawLoop, TexTransformsAskTheCoreByTransformWord) {
    CGlesDrawTestMaterial* material = Material(7, 1);
    material->texCoordCount = 3;
    const uint32_t gens[3] = {44, 0x2028, 0x10000};
    const uint32_t transforms[3] = {DDI_INVALID_ID, 1, 0x100};
    std::copy(gens, gens + 3, material->texGens);
    std::copy(transforms, transforms + 3, material->texTransforms);
    material->passFlags[0] = GLES_PASS_TEX_TRANSFORM | GLES_PASS_PERTURB;
    CGlesDrawBatch batch;
    batch.Shader(7).Draw(1, 1);
    ASSERT_EQ(Run(batch), DDI_RESULT_OK);
    EXPECT_EQ(core.matrixSources, std::vector<uint32_t>(transforms, transforms + 3));
    EXPECT_EQ(core.matrixProjected, (std::vector<uint32_t>{0, 0, 1}));
    EXPECT_EQ(core.badTransformIndices, 0u);
    // Only stage 2 is a bump stage: its values land in set 2's floats.
    const float* bump = context.states.block + GLES_BLOCK_BUMP;
    EXPECT_EQ(std::vector<float>(bump + 8, bump + 12), (std::vector<float>{0.5f, -0.25f, 0, 0}));
    EXPECT_EQ(std::vector<float>(bump, bump + 8), std::vector<float>(8, 0));
}

// The core's faulty data: a layer past the material's, perturbation values
// past 1, a GL error in one draw.
TEST_F(GlesDrawLoop, FaultsFailTheirDrawOnly) {
    CLogCapture log;
    CGlesDrawTestMaterial* material = Material(7, 1);
    material->samplerCount = 2;
    material->layers[0] = 0;
    material->layers[1] = 5;  // the set has 2
    material->texCoordCount = 1;
    material->texTransforms[0] = 0x100;
    material->passFlags[0] = GLES_PASS_PERTURB;
    core.perturb[0] = 3.0f;
    core.perturb[1] = -2.0f;
    CGlesDrawBatch batch;
    batch.Textures(1).Shader(7).Draw(1, 1).Draw(2, 1);
    // The first draw fails in GL, the second draws.
    api.glDrawElements = [](GLenum, GLsizei, GLenum, const void*) {
        if (s_glesDrawGl->Calls({"glDrawElements"}).empty())
            s_glesDrawGl->glErrors.push_back(GL_INVALID_OPERATION);
        s_glesDrawGl->calls.push_back("glDrawElements");
    };
    ASSERT_EQ(Run(batch), DDI_RESULT_OK);
    EXPECT_EQ(core.drawn.size(), 2u);
    EXPECT_EQ(core.counters[GR_COUNTER_DRAW_CALLS], 1u);
    const float* bump = context.states.block + GLES_BLOCK_BUMP;
    EXPECT_EQ(std::vector<float>(bump, bump + 4), (std::vector<float>{1, -1, 0, 0}));
    // One texture bound (layer 0's), nothing for the layer past the set.
    ASSERT_NE(context.textures, nullptr);
    EXPECT_EQ(context.textures->bound[0], 11);
    EXPECT_EQ(context.textures->bound[1], -1);
    const std::vector<std::u16string> lines = log.DrainText();
    auto count = [&](const char16_t* text) {
        return std::count_if(lines.begin(), lines.end(), [&](const std::u16string& line) {
            return line.find(text) != std::u16string::npos;
        });
    };
    EXPECT_EQ(count(u"layer 5"), 1);
    EXPECT_EQ(count(u"clamped"), 1);
    EXPECT_EQ(count(u"GL error"), 1);
    // Out of memory stops the batch and tells the core.
    api.glDrawElements = [](GLenum, GLsizei, GLenum, const void*) {
        s_glesDrawGl->glErrors.push_back(GL_OUT_OF_MEMORY);
    };
    core.drawn.clear();
    EXPECT_EQ(Run(batch), DDI_RESULT_OUT_OF_VIDMEM);
    EXPECT_EQ(core.drawn.size(), 1u);
}

// Records the core cannot send in a batch, light slots and clip planes out
// of bounds are refused.
TEST_F(GlesDrawLoop, RefusedRecords) {
    Material(7, 1);
    CGlesDrawBatch batch;
    batch.Shader(7).Draw(1, 1);
    std::vector<uint32_t> words(batch.Bytes() / 4 + sizeof(DdiCmdClear) / 4);
    std::memcpy(words.data(), batch.Get(), batch.Bytes());
    const DdiCmdClear clear{{sizeof(DdiCmdClear), DDI_CMD_CLEAR}, 0, 0};
    std::memcpy(&words[batch.Bytes() / 4], &clear, sizeof(clear));
    words[3] = uint32_t(words.size() * 4);
    EXPECT_EQ(
        GlesDrawBatch(&context, reinterpret_cast<const DdiCmdDrawBatch*>(words.data()), words[3]),
        DDI_RESULT_FAILED);
    EXPECT_TRUE(core.drawn.empty());

    DdiCmdSetLight light{};
    light.hdr = {sizeof(light), DDI_CMD_SET_LIGHT};
    light.slot = GR_DRAW_LIGHT_SLOTS;
    EXPECT_EQ(GlesDrawSetLight(&context, &light), DDI_RESULT_FAILED);
    light.slot = 0;
    light.lightType = 2;
    EXPECT_EQ(GlesDrawSetLight(&context, &light), DDI_RESULT_FAILED);

    struct {
        DdiCmdSetClipPlanes cmd;
        DdiClipPlane plane;
    } planes{};
    planes.cmd.hdr = {sizeof(planes), DDI_CMD_SET_CLIP_PLANES};
    planes.cmd.applyNow = 1;
    planes.cmd.count = 2;
    EXPECT_EQ(GlesDrawSetClipPlanes(&context, &planes.cmd, sizeof(planes)), DDI_RESULT_FAILED);
    planes.cmd.count = 1;
    planes.plane = {{0, 0, 1, -0.5f}};
    EXPECT_EQ(GlesDrawSetClipPlanes(&context, &planes.cmd, sizeof(planes)), DDI_RESULT_OK);
    EXPECT_EQ(context.clipPlanes, 1u);
}

// A clip plane becomes the projection's near plane: with identity view and
// projection, the plane z = 0.5 lands in the third column.
TEST_F(GlesDrawLoop, ClipPlaneFoldsIntoProjection) {
    Material(7, 1);
    struct {
        DdiCmdSetClipPlanes cmd;
        DdiClipPlane plane;
    } planes{};
    planes.cmd.hdr = {sizeof(planes), DDI_CMD_SET_CLIP_PLANES};
    planes.cmd.applyNow = 1;
    planes.cmd.count = 1;
    planes.plane = {{0, 0, 1, -0.5f}};
    ASSERT_EQ(GlesDrawSetClipPlanes(&context, &planes.cmd, sizeof(planes)), DDI_RESULT_OK);
    CGlesDrawBatch batch;
    batch.Shader(7).Draw(1, 1);
    ASSERT_EQ(Run(batch), DDI_RESULT_OK);
    const float* p = GlesDraw(&context).state.projection;
    // Column 2 is the plane, then z' = 2z - w.
    EXPECT_EQ(std::vector<float>({p[2], p[6], p[10], p[14]}),
              (std::vector<float>{0, 0, 2, -1 - 2 * 0.5f}));
}

}  // namespace
