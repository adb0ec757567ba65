// Texture-stage materials: the pass encoder's cases (one opaque stage,
// alpha-test modes, coordinate words, anisotropy, refusals), the retry with
// one entry fewer, and a material without program data drawn from its
// stages on the recording fake GL.
#include "Engine/Gr/Gles3/GlesShaderStage.h"

#include "Engine/Gr/Gles3/GlesState.h"
#include "tests/TestUtil/Gr/FakeGl.h"

#include <gtest/gtest.h>

#include <bit>
#include <map>
#include <vector>

namespace {

constexpr uint32_t kStgNone = 0xFFFFFFFF;

// A pass block read back.
struct GlesStgDecoded {
    uint32_t mode = 0, flags = 0, diffuse = 0;
    std::vector<uint32_t> texGens, slots, transforms;
    std::vector<std::map<uint32_t, uint32_t>> stage, sampler;
    std::map<uint32_t, uint32_t> render;
};

GlesStgDecoded GlesStgDecode(const std::vector<uint32_t>& b, uint32_t entries) {
    GlesStgDecoded d;
    const uint32_t n = entries - 1;
    d.mode = b.at(0);
    d.flags = b.at(1);
    d.diffuse = b.at(2);
    size_t pos = 3;
    for (auto* list : {&d.texGens, &d.slots, &d.transforms})
        for (uint32_t i = 0; i < n; ++i)
            list->push_back(b.at(pos++));
    const auto read = [&](uint32_t first, uint32_t masks) {
        std::map<uint32_t, uint32_t> values;
        std::vector<uint32_t> m;
        for (uint32_t k = 0; k < masks; ++k)
            m.push_back(b.at(pos++));
        for (uint32_t k = 0; k < masks; ++k)
            for (uint32_t bit = 0; bit < 32; ++bit)
                if (m[k] >> bit & 1)
                    values[first + 32 * k + bit] = b.at(pos++);
        return values;
    };
    for (uint32_t i = 0; i < entries; ++i) {
        d.stage.push_back(read(0, 1));
        d.sampler.push_back(read(0, 1));
    }
    d.render = read(0, 2);
    EXPECT_EQ(pos, b.size());
    return d;
}

DdiStageDef GlesStgEntry(uint32_t argFlags, uint32_t colorOp, uint32_t alphaOp,
                         uint32_t texFlags = 0, uint32_t slot = 0, uint32_t texArray = 0,
                         uint32_t transform = kStgNone) {
    return {argFlags, colorOp, alphaOp, texFlags, slot, texArray, transform, {kStgNone, kStgNone}};
}
DdiStageDef GlesStgBlend(uint32_t mode, uint32_t texFlags = 0) {
    return {0, mode, 0, texFlags, kStgNone, kStgNone, kStgNone, {kStgNone, kStgNone}};
}

GlesStgDecoded GlesStgEncode(const std::vector<DdiStageDef>& entries, uint32_t coreFlags = 0,
                             bool anisotropic = false, bool* ok = nullptr) {
    GlContext context;
    std::vector<uint32_t> block;
    const bool encoded = GlesStageEncodePass(&context, 0, uint32_t(entries.size()), entries.data(),
                                             coreFlags, anisotropic, &block);
    if (ok)
        *ok = encoded;
    else
        EXPECT_TRUE(encoded);
    return encoded ? GlesStgDecode(block, uint32_t(entries.size())) : GlesStgDecoded{};
}

// One opaque stage: modulate of texture and current, which are stage 0's
// defaults (nothing written), the incoming alpha kept, no blending, cull 1.
TEST(GlesShaderStage, SingleOpaqueStage) {
    const GlesStgDecoded d = GlesStgEncode({GlesStgEntry(0x1, 13, 16), GlesStgBlend(0)});
    EXPECT_EQ(d.mode, 0u);
    EXPECT_EQ(d.stage[0], (std::map<uint32_t, uint32_t>{{4, 3}}));
    EXPECT_EQ(d.stage[1].size(), 0u);
    EXPECT_EQ(d.sampler[0], (std::map<uint32_t, uint32_t>{{5, 2}, {6, 2}, {7, 1}}));
    EXPECT_EQ(d.render,
              (std::map<uint32_t, uint32_t>{{GLES_RS_CULL_MODE, 1}, {GLES_RS_STENCIL_PASS, 3}}));
    EXPECT_EQ(d.texGens, (std::vector<uint32_t>{0}));
    EXPECT_EQ(d.diffuse, 0u);
}

TEST(GlesShaderStage, AlphaTestModes) {
    struct Case {
        uint32_t mode, texFlags, func, ref;
        uint32_t src, dst;
    };
    const Case cases[] = {
        {2, 0, 4, 127, 2, 1},       {1, 0, 7, 128, 2, 1}, {5, 0, 7, 0, 2, 5},
        {8, 0, 4, 254, 6, 5},       {4, 0, 7, 1, 5, 2},   {2, 0x40000, 4, 63, 2, 1},
        {7, 0x40000, 7, 192, 5, 6},
    };
    for (const Case& c : cases) {
        const GlesStgDecoded d =
            GlesStgEncode({GlesStgEntry(0x3, 13, 13, c.texFlags), GlesStgBlend(c.mode)});
        EXPECT_EQ(d.render.at(GLES_RS_ALPHA_TEST), 1u) << c.mode;
        EXPECT_EQ(d.render.at(GLES_RS_ALPHA_FUNC), c.func) << c.mode;
        EXPECT_EQ(d.render.count(GLES_RS_ALPHA_REF) ? d.render.at(GLES_RS_ALPHA_REF) : 0, c.ref)
            << c.mode;
        EXPECT_EQ(d.render.at(GLES_RS_BLEND), 1u) << c.mode;
        EXPECT_EQ(d.render.count(GLES_RS_SOURCE_BLEND) ? d.render.at(GLES_RS_SOURCE_BLEND) : 2,
                  c.src);
        EXPECT_EQ(d.render.count(GLES_RS_DEST_BLEND) ? d.render.at(GLES_RS_DEST_BLEND) : 1, c.dst);
    }
    // Cull, wireframe and the stencil words from the core's flags.
    const GlesStgDecoded d =
        GlesStgEncode({GlesStgEntry(0x1, 13, 16), GlesStgBlend(0, 0x400000)}, 0x4 | 0x2000000);
    EXPECT_EQ(d.render.count(GLES_RS_CULL_MODE), 0u);  // 3 is the default
    EXPECT_EQ(d.render.at(GLES_RS_FILL_MODE), GLES_FILL_WIREFRAME);
    EXPECT_EQ(d.render.at(GLES_RS_STENCIL_FUNC), 2u);
    EXPECT_EQ(d.render.count(GLES_RS_STENCIL_PASS), 0u);
}

TEST(GlesShaderStage, CoordinateWordsAndTransforms) {
    struct Case {
        uint32_t texArray, texFlags, transform;
        uint32_t word, transformWord;
    };
    const Case cases[] = {
        {uint32_t(-3), 0, kStgNone, 8232 + 0x200, kStgNone},
        {uint32_t(-1), 0, kStgNone, 44 + 0x200, kStgNone},
        {uint32_t(-2), 0x1000 | 0x1000000, 2, 43 + 0x100 + 0x10000, 2},
        {1, 0x800000, 3, 1 + 0x8000, 3 + 0x100},
        {2, 0x1000, kStgNone, 2, kStgNone},  // projection needs a generated source
    };
    for (const Case& c : cases) {
        const GlesStgDecoded d = GlesStgEncode(
            {GlesStgEntry(0x1, 13, 16, c.texFlags, 0, c.texArray, c.transform), GlesStgBlend(0)});
        EXPECT_EQ(d.texGens[0], c.word) << c.texArray;
        EXPECT_EQ(d.transforms[0], c.transformWord) << c.texArray;
        EXPECT_EQ((d.flags & 0x800) != 0, c.transform != kStgNone);
        EXPECT_EQ(d.stage[0].count(24), c.word & 0x100 ? 1u : 0u);
    }
    // A stage without texture: no coordinates.
    const GlesStgDecoded none =
        GlesStgEncode({GlesStgEntry(0x10, 0, 16, 0, kStgNone, 0), GlesStgBlend(0)});
    EXPECT_EQ(none.texGens[0], kStgNone);
    EXPECT_EQ(none.diffuse, 1u);
}

// With anisotropic filtering on the device every stage but a bump-mapping
// one filters anisotropically at 4.
TEST(GlesShaderStage, Anisotropy) {
    const GlesStgDecoded d = GlesStgEncode(
        {GlesStgEntry(0x1, 13, 16), GlesStgEntry(0x1, 23, 16), GlesStgBlend(0)}, 0, true);
    EXPECT_EQ(d.sampler[0].at(6), 3u);
    EXPECT_EQ(d.sampler[0].at(10), 4u);
    EXPECT_EQ(d.sampler[0].at(7), 2u);
    EXPECT_EQ(d.sampler[1].at(6), 2u);
    EXPECT_EQ(d.sampler[1].count(10), 0u);
    // Texture flag 0x2000 asks for it alone; LOD biases and clamping.
    const GlesStgDecoded e =
        GlesStgEncode({GlesStgEntry(0x1, 13, 16, 0x2000 | 0x8000 | 0x80 | 0x100), GlesStgBlend(0)});
    EXPECT_EQ(e.sampler[0].at(6), 3u);
    EXPECT_EQ(std::bit_cast<float>(e.sampler[0].at(8)), -0.5f);
    EXPECT_EQ(e.sampler[0].at(1), 3u);
    EXPECT_EQ(e.sampler[0].at(2), 3u);
}

TEST(GlesShaderStage, EntriesTheEncoderRefuses) {
    const std::vector<std::vector<DdiStageDef>> cases = {
        {GlesStgEntry(0x1, 1, 16), GlesStgBlend(0)},            // operation without a translation
        {GlesStgEntry(0x1, 13, 9), GlesStgBlend(0)},            // alpha operation without one
        {GlesStgEntry(0x0, 13, 16), GlesStgBlend(0)},           // the first stage reads current
        {GlesStgEntry(0x1, 99, 16), GlesStgBlend(0)},           // beyond the table
        {GlesStgEntry(0x1, 13, 16), GlesStgBlend(24)},          // blend mode beyond the table
        {GlesStgEntry(0x1, 13, 16, 0, 0, 8), GlesStgBlend(0)},  // coordinate set 8
        {GlesStgBlend(0)},                                      // no stage
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        bool ok = true;
        GlesStgEncode(cases[i], 0, false, &ok);
        EXPECT_FALSE(ok) << i;
    }
    std::vector<DdiStageDef> reserved = {GlesStgEntry(0x1, 13, 16), GlesStgBlend(0)};
    reserved[1].reserved[0] = 0;
    bool ok = true;
    GlesStgEncode(reserved, 0, false, &ok);
    EXPECT_FALSE(ok);
}

// ---- Stage materials through the core's passes ----

struct GlesStgCore {
    std::vector<std::vector<DdiStageDef>> passes;  // by pass; entries for 7
    std::vector<uint32_t> asked;                   // entry counts asked
    std::vector<uint32_t> handedOn;  // pass 0's entry count, with each question for pass 1
};
GlesStgCore* s_glesStgCore;

bool GlesStgGetPass(uint32_t, uint32_t pass, uint32_t* stageCounts, DdiStageDef* stages,
                    uint32_t* flags, uint32_t* flip, uint32_t* lastPass) {
    *flags = 0;
    *flip = 0x1;
    if (pass >= s_glesStgCore->passes.size())
        return false;
    s_glesStgCore->asked.push_back(stageCounts[pass]);
    if (pass == 1)
        s_glesStgCore->handedOn.push_back(stageCounts[0]);
    std::vector<DdiStageDef> entries = s_glesStgCore->passes[pass];
    // Like the core: fewer entries drop the later stages, keeping the blend.
    while (entries.size() > stageCounts[pass])
        entries.erase(entries.end() - 2);
    stageCounts[pass] = uint32_t(entries.size());
    std::copy(entries.begin(), entries.end(), stages);
    *lastPass = pass + 1 == s_glesStgCore->passes.size();
    return true;
}

class GlesShaderStageMaterial : public ::testing::Test {
protected:
    void SetUp() override {
        s_glesStgCore = &core;
        DdiCallbacks callbacks{};
        callbacks.ShaderGetPass = GlesStgGetPass;
        GlesSetCallbacks(callbacks);
        GlesRenderStateInit(&context);
    }
    void TearDown() override {
        GlesMaterialDestroyAll(&context);
        GlesRenderStateShutdown(&context);
        GlesSetCallbacks(DdiCallbacks{});
        s_glesStgCore = nullptr;
    }
    GlesStgCore core;
    CFakeGl gl;
    GlContext context;
};

// A material without program data is drawn from its stages; a stage that
// cannot be expressed is dropped by asking again with one entry fewer.
TEST_F(GlesShaderStageMaterial, PassesFromStages) {
    core.passes = {
        {GlesStgEntry(0x1, 13, 16, 0, 0, 0), GlesStgEntry(0x1, 1, 16, 0, 1, 1), GlesStgBlend(3)},
        {GlesStgEntry(0x3 | 0x400, 13, 13, 0, 2, 0), GlesStgBlend(0)},
    };
    context.fog.argb = 0xFF405060;
    CGlesMaterial* material = GlesMaterialGet(&context, 4);
    ASSERT_EQ(material->GetPassCount(), 2u);
    EXPECT_EQ(core.asked, (std::vector<uint32_t>{7, 2, 7}));
    // The core replays the earlier passes to find where a pass starts: it
    // is told the entries each of them ended with.
    EXPECT_EQ(core.handedOn, (std::vector<uint32_t>{2}));
    uint32_t vertex, flags, count;
    const uint32_t* gens;
    material->GetPassVertexInfo(1, &vertex, &flags, &count, &gens);
    EXPECT_EQ(vertex, GLES_SHADER_GENERATED);
    EXPECT_EQ(flags, 1u);  // reads the diffuse colour
    EXPECT_EQ(count, 1u);
    GlesPassOutputs out;
    ASSERT_TRUE(material->ApplyPass(0, &out));
    EXPECT_NE(out.fragmentShader, 0u);
    EXPECT_EQ(out.samplerCount, 1u);
    EXPECT_EQ(out.layers[0], 0u);
    EXPECT_EQ(GlesRenderStateGet(&context, GLES_RS_FOG_COLOR), 0u);  // mode 3: black fog
    EXPECT_EQ(GlesRenderStateGet(&context, GLES_RS_BLEND), 1u);
    // The stage shader samples texture 0 upside down (flip mask bit 0).
    ASSERT_FALSE(gl.compiled.empty());
    EXPECT_NE(gl.compiled.back().find("1.0 - v_texcoord0.y"), std::string::npos)
        << gl.compiled.back();
    ASSERT_TRUE(material->ApplyPass(1, &out));
    EXPECT_EQ(GlesRenderStateGet(&context, GLES_RS_FOG_COLOR), 0xFF405060u);
    EXPECT_NE(gl.compiled.back().find("v_output0"), std::string::npos);
    EXPECT_FALSE(material->ApplyPass(2, &out));
    // Asked again with everything cached: nothing compiled.
    const size_t compiled = gl.compiled.size();
    ASSERT_TRUE(material->ApplyPass(0, &out));
    EXPECT_EQ(gl.compiled.size(), compiled);
}

TEST_F(GlesShaderStageMaterial, NoPassIsInvalid) {
    CGlesMaterial* material = GlesMaterialGet(&context, 2);
    EXPECT_FALSE(material->IsValid());
    core.passes = {{GlesStgEntry(0x1, 1, 16), GlesStgBlend(0)}};  // never expressible
    CGlesMaterial* refused = GlesMaterialGet(&context, 3);
    EXPECT_FALSE(refused->IsValid());
    GlesPassOutputs out;
    EXPECT_FALSE(refused->ApplyPass(0, &out));
}

}  // namespace
