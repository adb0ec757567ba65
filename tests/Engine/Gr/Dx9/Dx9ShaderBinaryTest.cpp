// Precompiled material shaders and the shader cache: the technique by
// quality, passes replayed from the chunk, records shared between
// materials, forced anisotropic filtering, refused chunks falling back to
// the texture stages, and vertex shaders made, bound and retried with
// simpler keys when the device refuses them.
#include "Engine/Gr/Dx9/Dx9ShaderBinary.h"

#include "Engine/Gr/Dx9/Dx9ShaderCache.h"
#include "Engine/Gr/Dx9/Dx9ShaderConst.h"
#include "Engine/Gr/Dx9/Dx9ShaderGen.h"
#include "tests/Engine/Gr/Dx9/Dx9Fixture.h"
#include "tests/TestUtil/FuzzCorpus.h"
#include "tests/TestUtil/Gr/ShaderChunkWriter.h"
#include "tests/TestUtil/LogCapture.h"

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace {

using Dx9BinSet = std::array<uint32_t, 4>;  // {kind, stage, state, value}
using Dx9BinBytes = std::vector<uint8_t>;
constexpr uint32_t kDx9BinNone = 0xFFFFFFFF;

ShaderRecord Dx9BinShader(bool pixel, uint32_t body,
                          std::vector<std::pair<uint32_t, std::string>> constants = {}) {
    return ShaderChunkShader(pixel, {body, D3DSHADER_END}, std::move(constants));
}

// Techniques "high", "medium" and "low" of one pass each, told apart by
// their pass flags (0x1000, 0x2000, 0x4000) and pixel shaders; "high"
// draws with a stored vertex shader, the others generate one.
ShaderChunk Dx9BinChunk() {
    ShaderChunk chunk;
    chunk.samplerBlocks = {{2, {0x60, 2, 2}}, {0, {0}}};
    chunk.shaders = {Dx9BinShader(true, 1, {{0x20005, "gTint"}, {0x10001, "grModelColor"}}),
                     Dx9BinShader(true, 2), Dx9BinShader(true, 3),
                     Dx9BinShader(false, 4, {{0x40000, "grWorldViewProj"}, {0x10009, "gWave"}})};
    ShaderPass pass;
    pass.renderStates = {1u << 27, 0, 1};  // blending on
    pass.samplers = {0, 1};
    pass.texGens = {0x100, 1};
    pass.texTransforms = {1 | 0x100, 5};
    pass.vertexShaderFlags = 1;
    ShaderPass high = pass, medium = pass, low = pass;
    high.passFlags = 0x1000 | 2 | 0x100;  // cull clockwise, grey fog
    high.vertexShader = 3;
    medium.passFlags = 0x2000;
    medium.pixelShader = 1;
    medium.vertexShader = 9;
    low.passFlags = 0x4000;
    low.pixelShader = 2;
    low.vertexShader = 9;
    chunk.techniques = {{"high", 0x200, 0x200, {high}},
                        {"medium", 0x200, 0x101, {medium}},
                        {"low", 0x101, 0x101, {low}}};
    return chunk;
}

class Dx9ShaderBinaryTest : public CDx9Test {
protected:
    void SetUp() override {
        CDx9Test::SetUp();
        ASSERT_EQ(Open(0), DDI_RESULT_OK);
        context = Dx9DdiContext(0);
        ASSERT_TRUE(context && context->d3dDevice && context->shaderCache);
        context->shaderQuality = 3;  // as the core's material level starts
        context->device.pixelShaderVersion = 0xFFFF0200;
        context->device.vertexShaderVersion = 0xFFFE0200;
        fake.stateSets.clear();
    }
    void TearDown() override {
        Dx9ShaderDestroyAll(context);
        CDx9Test::TearDown();
    }
    // Material `id` is binary with `bytes`; its texture stages (the
    // fallback) are one plain textured stage.
    void Material(uint32_t id, Dx9BinBytes bytes, uint32_t materialFlags = 0) {
        DdiScriptedMaterial& material = scripted.materials[id];
        material.binary = std::move(bytes);
        material.materialFlags = materialFlags;
        material.texTransforms = {10, 11};
        material.stages = {
            {0x3, 13, 13, 0, 0, 0, kDx9BinNone, {0, 0}},
            {0, 0, 0, 0, kDx9BinNone, kDx9BinNone, kDx9BinNone, {kDx9BinNone, kDx9BinNone}}};
    }
    // The pass flags of pass 0 (0 for the stage fallback) or -1 for none.
    uint32_t PassFlags(uint32_t id, Dx9PassOutputs* outputs = nullptr) {
        Dx9PassOutputs local;
        outputs = outputs ? outputs : &local;
        bool last = false;
        fake.stateSets.clear();
        return Dx9ShaderBeginPass(context, id, 0, outputs, &last) ? outputs->passFlags
                                                                  : kDx9BinNone;
    }
    std::vector<Dx9BinSet> Sets() {
        std::vector<Dx9BinSet> sets;
        sets.swap(fake.stateSets);
        return sets;
    }
    DxContext* context = nullptr;
};

TEST_F(Dx9ShaderBinaryTest, TechniqueByQualityAndShaderVersions) {
    struct Case {
        const char* what;
        uint32_t quality, pixelVersion, vertexVersion, passFlags;
    };
    const Case cases[] = {
        {"quality 3 takes high", 3, 0x200, 0x200, 0x1000 | 2 | 0x100},
        {"quality 2 takes medium", 2, 0x200, 0x200, 0x2000},
        {"quality 1 takes low", 1, 0x200, 0x200, 0x4000},
        {"high needs vs 2.0: medium", 3, 0x200, 0x101, 0x2000},
        {"only low fits: low", 3, 0x101, 0x101, 0x4000},
        {"none fits: the texture stages", 3, 0x100, 0x100, 0},
        {"quality 0: the texture stages", 0, 0x200, 0x200, 0},
    };
    const Dx9BinBytes bytes = ShaderChunkWrite(Dx9BinChunk());
    uint32_t id = 1;
    for (const Case& c : cases) {
        context->shaderQuality = c.quality;
        context->device.pixelShaderVersion = 0xFFFF0000 | c.pixelVersion;
        context->device.vertexShaderVersion = 0xFFFE0000 | c.vertexVersion;
        Material(id, bytes);
        EXPECT_EQ(PassFlags(id), c.passFlags) << c.what;
        ++id;
    }
    // A binary shader was kept only where a technique fit.
    EXPECT_EQ(scripted.resident.size(), 7u);
}

TEST_F(Dx9ShaderBinaryTest, PassesReplayTheirStatesAndShaders) {
    context->fogOn = 1;
    context->fogColor = 0xFF445566;
    Material(1, ShaderChunkWrite(Dx9BinChunk()), 0);
    Dx9PassOutputs outputs;
    EXPECT_EQ(PassFlags(1, &outputs), 0x1000u | 2 | 0x100);
    const std::vector<Dx9BinSet> expected = {
        {0, 0, 22, 2},           // cull clockwise by the pass flags
        {0, 0, 27, 1},           // the pass's render states
        {0, 0, 34, 0xFF7F7F7F},  // grey fog
        {2, 0, 24, 256},         // stage 0 projects its four-component coordinates
        {1, 0, 5, 2},            // sampler 0's block
        {1, 0, 6, 2},
    };
    EXPECT_EQ(Sets(), expected);
    EXPECT_EQ(outputs.samplerCount, 2u);
    EXPECT_EQ(std::vector<int32_t>(outputs.layers, outputs.layers + 2),
              (std::vector<int32_t>{2, 0}));
    EXPECT_EQ(outputs.texCoordCount, 2u);
    EXPECT_EQ(std::vector<uint32_t>(outputs.texTransforms, outputs.texTransforms + 2),
              (std::vector<uint32_t>{11 | 0x100, kDx9BinNone}))
        << "through the material's list; an index past it has none";
    // The pixel constants: built-in grModelColor, then the material's
    // constant, sorted by id.
    ASSERT_EQ(outputs.pixelConstantWords, 4u);
    EXPECT_EQ(std::vector<uint32_t>(outputs.pixelConstantMap, outputs.pixelConstantMap + 4),
              (std::vector<uint32_t>{DX9_CONST_MODEL_COLOR, 0x10001, DX9_CONST_USER, 0x20005}));
    EXPECT_EQ(scripted.constantNames, std::vector<std::string>{"gTint"});
    EXPECT_EQ(fake.calls["SetPixelShader"], 1u);
    // Again: nothing changed, nothing sent.
    PassFlags(1);
    EXPECT_EQ(Sets(), std::vector<Dx9BinSet>{});
    EXPECT_EQ(fake.calls["SetPixelShader"], 1u);
    EXPECT_EQ(fake.calls["CreatePixelShader"], 1u);

    // Material flags override the pass's culling.
    Material(2, ShaderChunkWrite(Dx9BinChunk()), 0x10);
    PassFlags(2);
    EXPECT_EQ(context->rsMask[0] & (1u << 22), (1u << 22));
    EXPECT_EQ(context->rsValue[22], 1u);
    uint32_t vertexShaderId = 0, flags = 0, count = 0;
    const uint32_t* gens = nullptr;
    Material(3, ShaderChunkWrite(Dx9BinChunk()), 0x1000);
    Dx9ShaderGet(context, 3)->GetVertexShaderInfo(0, &vertexShaderId, &flags, &count, &gens);
    EXPECT_NE(vertexShaderId, kDx9BinNone) << "a stored vertex shader";
    EXPECT_EQ(flags, 1u | 0x10u);
    EXPECT_EQ(count, 2u);
}

TEST_F(Dx9ShaderBinaryTest, MaterialsShareEqualRecords) {
    ShaderChunk other = Dx9BinChunk();
    for (ShaderRecord& shader : other.shaders)
        shader.id += 40;  // another material's copy: ids differ, bytecode and names do not
    Material(1, ShaderChunkWrite(Dx9BinChunk()));
    Material(2, ShaderChunkWrite(other));
    PassFlags(1);
    PassFlags(2);
    EXPECT_EQ(fake.calls["CreatePixelShader"], 1u);
    EXPECT_EQ(Dx9ShaderCacheDataCount(context->shaderCache), 2u) << "one pixel, one vertex";
    ShaderChunk renamed = Dx9BinChunk();
    renamed.shaders[0].names[0] = "gTint2";
    Material(3, ShaderChunkWrite(renamed));
    PassFlags(3);
    EXPECT_EQ(Dx9ShaderCacheDataCount(context->shaderCache), 3u) << "a name makes it another";

    Dx9ShaderRelease(context, 1);
    EXPECT_EQ(Dx9ShaderCacheDataCount(context->shaderCache), 3u);
    Dx9ShaderRelease(context, 2);
    Dx9ShaderRelease(context, 3);
    EXPECT_EQ(Dx9ShaderCacheDataCount(context->shaderCache), 0u);
    // The freed ids are taken again.
    Material(4, ShaderChunkWrite(Dx9BinChunk()));
    PassFlags(4);
    uint32_t vertexShaderId = 0, flags = 0, count = 0;
    const uint32_t* gens = nullptr;
    Dx9ShaderGet(context, 4)->GetVertexShaderInfo(0, &vertexShaderId, &flags, &count, &gens);
    EXPECT_LT(vertexShaderId, 3u);
}

// Metric 12 forces anisotropic filtering and linear mips on every sampler
// that does not ask for point filtering or more anisotropy; one kept block
// does not stop the later ones.
TEST_F(Dx9ShaderBinaryTest, SamplersForcedToAnisotropicFiltering) {
    ShaderChunk chunk = Dx9BinChunk();
    chunk.samplerBlocks = {
        {0, {0x60, 2, 2}},         // linear, no mips: kept
        {0, {0xC0, 2, 2}},         // linear with linear mips: forced
        {0, {0x40, 1}},            // point: kept
        {0, {0x4C0, 2, 2, 16}},    // more anisotropy than the device: kept
        {0, {0x1C0, 2, 2, 0, 0}},  // with a LOD bias: forced, the bias kept
    };
    chunk.techniques[0].passes[0].samplers = {0, 1, 2, 3, 4};
    chunk.techniques[0].passes[0].texGens = {};
    chunk.techniques[0].passes[0].texTransforms = {};
    scripted.metrics[{scripted.mode, 12}] = 1;
    scripted.metrics[{scripted.mode, GR_METRIC_CAPS}] = 0x2 | 0x4;  // up to 8
    Material(1, ShaderChunkWrite(chunk));
    PassFlags(1);
    std::vector<Dx9BinSet> samplers;
    for (const Dx9BinSet& set : Sets())
        if (set[0] == 1)
            samplers.push_back(set);
    const std::vector<Dx9BinSet> expected = {
        {1, 0, 5, 2},  {1, 0, 6, 2}, {1, 1, 6, 3},   {1, 1, 7, 2},
        {1, 1, 10, 8}, {1, 2, 6, 1},  // point is the default, but the block names it
        {1, 3, 6, 2},  {1, 3, 7, 2}, {1, 3, 10, 16}, {1, 4, 6, 3},
        {1, 4, 7, 2},  {1, 4, 8, 0}, {1, 4, 10, 8},
    };
    EXPECT_EQ(samplers, expected);
}

// Malformed chunks are refused before anything is built: one line, and the
// material is drawn with its texture stages.
TEST_F(Dx9ShaderBinaryTest, MalformedChunksFallBackToTheStages) {
    const Dx9BinBytes good = ShaderChunkWrite(Dx9BinChunk());
    auto shaderAt = [&](uint32_t i) {
        return ShaderChunkFollow(good, ShaderChunkFollow(good, 20) + 4 * i);
    };
    const uint32_t technique = ShaderChunkFollow(good, ShaderChunkFollow(good, 28));
    const uint32_t pass = ShaderChunkFollow(good, ShaderChunkFollow(good, technique + 20));
    auto set = [](uint32_t at, uint32_t value) {
        return [at, value](Dx9BinBytes* b) { ShaderChunkSetWord(b, at, value); };
    };
    auto from = [](std::function<void(ShaderChunk*)> change) {
        return [change](Dx9BinBytes* b) {
            ShaderChunk chunk = Dx9BinChunk();
            change(&chunk);
            *b = ShaderChunkWrite(chunk);
        };
    };
    struct Case {
        const char* what;
        std::function<void(Dx9BinBytes*)> spoil;
    };
    const uint32_t nameTable = ShaderChunkFollow(good, shaderAt(0) + 24);
    const Case cases[] = {
        {"a table before the chunk", set(20, uint32_t(-64))},
        {"a name past the end", set(nameTable, uint32_t(good.size()) - nameTable)},
        {"eight samplers", set(pass + 16, 8)},
        {"a sampler block past the count", set(ShaderChunkFollow(good, pass + 20), 9)},
        {"a pixel shader past the count", set(pass + 24, 17)},
        {"a register word without a count", set(ShaderChunkFollow(good, shaderAt(0) + 20), 0x5)},
        {"a render state the back end does not keep", from([](ShaderChunk* c) {
             c->techniques[2].passes[0].renderStates = {1u << 7, 0, 1};
         })},
        {"a sampler state the back end does not keep", from([](ShaderChunk* c) {
             c->samplerBlocks[1].states = {1u << 3, 0};
         })},
        {"bytecode without its end token",
         from([](ShaderChunk* c) { c->shaders[2].tokens.pop_back(); })},
    };
    CLogCapture log;
    uint32_t id = 1;
    for (const Case& c : cases) {
        Dx9BinBytes bytes = good;
        c.spoil(&bytes);
        Material(id, bytes);
        EXPECT_EQ(PassFlags(id), 0u) << c.what;
        EXPECT_EQ(log.DrainText(),
                  std::vector<std::u16string>{u"Invalid shader data for " +
                                              std::u16string(1, char16_t(u'0' + id)) + u"."})
            << c.what;
        ++id;
    }
    EXPECT_EQ(fake.calls["CreatePixelShader"], 0u);
}

// The device refuses every generated shader: the key loses point lights,
// then directional lights, then fog, and gives up after the plainest key;
// the refusal is remembered for the key.
TEST_F(Dx9ShaderBinaryTest, GeneratedVertexShadersRetryWithSimplerKeys) {
    struct Case {
        uint32_t key;
        std::vector<uint32_t> tried;
    };
    const Case cases[] = {
        {0x9A, {0x9A, 0x92, 0x8A, 0x82, 0x81, 0x80}},
        {0x1D, {0x1D, 0x15, 0x0D, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00, 0x80}},
    };
    constexpr uint32_t kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | 1u << D3DFVF_TEXCOUNT_SHIFT;
    const uint32_t gens[] = {0};
    CLogCapture log;
    for (const Case& c : cases) {
        fake.vertexShaders.clear();
        for (uint32_t n = 1; n <= c.tried.size(); ++n)
            fake.FailCall("CreateVertexShader", n, E_FAIL);
        const Dx9ConstantMap* map = nullptr;
        EXPECT_EQ(Dx9ShaderCacheGetVertexShader(context->shaderCache, &map, kDx9BinNone, c.key,
                                                kFvf, 1, gens, 0),
                  nullptr);
        std::vector<std::vector<uint32_t>> expected;
        for (uint32_t key : c.tried) {
            std::vector<uint32_t> tokens, constants;
            ASSERT_TRUE(Dx9ShaderGenerate(tokens, constants, key, kFvf, 1, gens, 0));
            expected.push_back(tokens);
        }
        EXPECT_EQ(fake.vertexShaders, expected) << std::hex << c.key;
        EXPECT_EQ(log.DrainText().size(), c.tried.size());
        EXPECT_EQ(Dx9ShaderCacheGetVertexShader(context->shaderCache, &map, kDx9BinNone, c.key,
                                                kFvf, 1, gens, 0),
                  nullptr);
        EXPECT_EQ(fake.vertexShaders.size(), c.tried.size()) << "the refusal is cached";
    }

    // The runtime's own refusal: vs_1_1 has twelve temporaries.
    for (uint32_t reg : {11u, 12u}) {
        const uint32_t program[] = {0xFFFE0101, 0x1, 0x800F0000 | reg, 0x90E40000, D3DSHADER_END};
        IUnknown* made = nullptr;
        EXPECT_EQ(context->d3dDevice->CreateVertexShader(program, &made) == D3D_OK, reg == 11);
        if (made)
            made->Release();
    }

    // Refused twice, then made: the simpler shader serves the key.
    fake.vertexShaders.clear();
    fake.FailCall("CreateVertexShader", 1, E_FAIL);
    fake.FailCall("CreateVertexShader", 2, E_FAIL);
    const Dx9ConstantMap* map = nullptr;
    IUnknown* shader = Dx9ShaderCacheGetVertexShader(context->shaderCache, &map, kDx9BinNone, 0x13,
                                                     kFvf, 1, gens, 0);
    EXPECT_NE(shader, nullptr);
    EXPECT_EQ(fake.vertexShaders.size(), 3u);
    EXPECT_EQ(Dx9ShaderCacheGetVertexShader(context->shaderCache, &map, kDx9BinNone, 0x13, kFvf, 1,
                                            gens, 0),
              shader);
}

// The draw's side: the pass's vertex shader is bound once, the format set,
// the material constants uploaded; a material whose shader cannot be made
// is skipped and told once.
TEST_F(Dx9ShaderBinaryTest, PassVertexShadersAreBoundThroughTheCache) {
    Material(1, ShaderChunkWrite(Dx9BinChunk()));
    PassFlags(1);
    constexpr uint32_t kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | 1u << D3DFVF_TEXCOUNT_SHIFT;
    const Dx9ShaderConstant wave = {0, {1, 2, 3, 4}};
    scripted.constantNames = {"gWave"};
    uint32_t builtin[DX9_CONST_USER];
    EXPECT_TRUE(Dx9ShaderSetVertexShader(context, 1, 0, 0, kFvf, 1, 0, &wave, 1, builtin));
    EXPECT_EQ(builtin[DX9_CONST_WORLD_VIEW_PROJ], 0x40000u);
    EXPECT_EQ(builtin[DX9_CONST_WORLD], kDx9BinNone);
    EXPECT_EQ(context->vsConstants[9][2], 3.0f);
    EXPECT_EQ(fake.fvfSet, kFvf);
    EXPECT_TRUE(Dx9ShaderSetVertexShader(context, 1, 0, 0, kFvf, 2, 0, &wave, 1, builtin));
    EXPECT_EQ(fake.calls["SetVertexShader"], 1u) << "a stored shader ignores the lights";
    EXPECT_EQ(fake.calls["CreateVertexShader"], 1u);

    // Texture stages generate theirs; a device that refuses them all
    // skips the draws with one line.
    scripted.materials[2].stages = {
        {0x3, 13, 13, 0, 0, 0, kDx9BinNone, {0, 0}},
        {0, 0, 0, 0, kDx9BinNone, kDx9BinNone, kDx9BinNone, {kDx9BinNone, kDx9BinNone}}};
    PassFlags(2);
    for (uint32_t n = 1; n <= 8; ++n)
        fake.FailCall("CreateVertexShader", n, E_FAIL);
    CLogCapture log;
    EXPECT_FALSE(Dx9ShaderSetVertexShader(context, 2, 0, 0, kFvf, 1, 0, nullptr, 0, builtin));
    EXPECT_FALSE(Dx9ShaderSetVertexShader(context, 2, 0, 0, kFvf, 1, 0, nullptr, 0, builtin));
    size_t lines = 0;
    for (const std::u16string& text : log.DrainText())
        lines += text.find(u"no vertex shader") != std::u16string::npos;
    EXPECT_EQ(lines, 1u);
}

TEST_F(Dx9ShaderBinaryTest, LayersBindThroughTheTextureProcedure) {
    static std::vector<uint32_t> s_bound;
    Dx9ShaderSetStageTextureProc([](DxContext*, uint32_t count, const uint32_t* ids, float) {
        s_bound.assign(ids, ids + count);
    });
    const int32_t layers[] = {1, -1, 5};
    Dx9PassOutputs outputs;
    outputs.samplerCount = 3;
    outputs.layers = layers;
    const uint32_t textures[] = {70, 71};
    CLogCapture log;
    Dx9ShaderBindLayers(context, outputs, textures, 2, 1.0f);
    Dx9ShaderSetStageTextureProc(nullptr);
    EXPECT_EQ(s_bound, (std::vector<uint32_t>{71, DDI_INVALID_ID, DDI_INVALID_ID}));
    EXPECT_EQ(log.DrainText().size(), 1u) << "layer 5 of two";
}

}  // namespace

// The seeds of the shader-making fuzz target are this writer's chunks.
TEST(Dx9ShaderMakeSeeds, CorpusIsTheWritersOutput) {
    ShaderChunk generated = Dx9BinChunk();
    generated.techniques.erase(generated.techniques.begin(), generated.techniques.begin() + 2);
    generated.techniques[0].passes[0].texGens = {0x2028, 44 | 0x200};
    FuzzCorpusCheckSeeds("Dx9ShaderMakeFuzz",
                         {{"three-techniques", ShaderChunkWrite(Dx9BinChunk())},
                          {"generated-vertex-shader", ShaderChunkWrite(generated)}});
}
