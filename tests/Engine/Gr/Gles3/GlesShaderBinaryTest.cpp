// Binary materials on the recording fake GL: the technique by quality and
// name, pass records, containers that fail their checks, ApplyPass with
// its masks and fog colours, GLSL texts, the anisotropic upgrade, programs
// per shader pair and the validation answers.
#include "Engine/Gr/Gles3/GlesShaderBinary.h"

#include "Base/Rtl/Hash.h"
#include "Engine/Gr/Gles3/GlesDraw.h"
#include "Engine/Gr/Gles3/GlesState.h"
#include "Engine/Gr/GrMatFile.h"
#include "tests/TestUtil/Gr/FakeGl.h"
#include "tests/TestUtil/Gr/ShaderAsm.h"
#include "tests/TestUtil/Gr/ShaderChunkWriter.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace shasm;

// What the core answers for each material id.
struct GlesBinMaterialData {
    std::vector<uint8_t> dx9s;  // whole chunk, or empty
    std::vector<uint8_t> glsl;  // whole chunk, or empty
    uint32_t flags = 0, flip = 0;
    std::vector<uint32_t> values;
};
std::map<uint32_t, GlesBinMaterialData> s_glesBinData;
std::vector<uint32_t> s_glesBinResident;
uint32_t s_glesBinAnisotropy = 0;  // metric 19; 0: metric 12 answers off

bool GlesBinIsBinary(uint32_t id) {
    return s_glesBinData.count(id) != 0;
}
const void* GlesBinGetBinary(uint32_t id, uint32_t tag, uint32_t* flags, uint32_t* flip,
                             uint32_t* valueCount, const uint32_t** values) {
    GlesBinMaterialData& data = s_glesBinData.at(id);
    *flags = data.flags;
    *flip = data.flip;
    *valueCount = uint32_t(data.values.size());
    *values = data.values.data();
    const std::vector<uint8_t>& chunk = tag == GR_MATCHUNK_DX9S ? data.dx9s : data.glsl;
    return chunk.empty() ? nullptr : chunk.data();
}
bool GlesBinMetric(uint32_t, uint32_t metric, uint32_t* value) {
    *value = metric == 12 ? (s_glesBinAnisotropy ? 1 : 0) : s_glesBinAnisotropy;
    return true;
}
void GlesBinMarkResident(uint32_t, uint32_t type, uint32_t id) {
    if (type == DDI_ID_SHADER)
        s_glesBinResident.push_back(id);
}
// gTint is index 1; the array gWave takes indices 2 to 4.
uint32_t GlesBinConstantIndex(const char* name, uint32_t) {
    return std::string(name) == "gTint" ? 1 : std::string(name) == "gWave" ? 2 : 0;
}
const char* GlesBinConstantName(uint32_t index) {
    return index == 1 ? "gTint" : index == 2 ? "gWave" : nullptr;
}
const float kGlesBinDeviceConstants[4][4] = {
    {0, 0, 0, 0}, {0.25f, 0.5f, 0.75f, 1}, {1, 1, 1, 1}, {2, 2, 2, 2}};
void GlesBinDeviceConstants(uint32_t, uint32_t* count, const float** values) {
    *count = 4;
    *values = &kGlesBinDeviceConstants[0][0];
}

// A pixel shader 2.0 sampling s0 at t0; `salt` makes blobs differ.
ShaderRecord GlesBinPixel(float salt) {
    ShaderRecord r;
    r.tokens = Program(PS(2, 0))
                   .Def(0, salt, 0, 0, 1)
                   .Dcl(DclSampler(2), Dst(S, 0))
                   .Dcl(0x80000000u, Dst(T, 0))
                   .Op(66, {Dst(R, 0), Src(T, 0), Src(S, 0)})
                   .Op(2, {Dst(R, 0), Src(R, 0), Src(C, 0)})
                   .Op(1, {Dst(OC, 0), Src(R, 0)})
                   .End();
    return r;
}

ShaderRecord GlesBinVertex() {
    ShaderRecord r;
    r.tokens = Program(VS(2, 0))
                   .Dcl(DclUsage(0), Dst(V, 0))
                   .Op(20, {Dst(RAST, 0), Src(V, 0), Src(C, 0)})
                   .End();
    r.names = {"grWorldViewProj"};
    r.registers = {4u << 16};
    return r;
}

ShaderPass GlesBinPass(uint32_t pixel, uint32_t vertex, uint32_t passFlags = 0) {
    ShaderPass pass;
    pass.renderStates = {1u << GLES_RS_ALPHA_TEST, 0, 1};
    pass.samplers = {0, 1};
    pass.pixelShader = pixel;
    pass.vertexShader = vertex;
    pass.texGens = {0x100, 0x1};
    pass.texTransforms = {0xFFFFFFFF, 0x101};
    pass.vertexShaderFlags = 0x100;
    pass.passFlags = passFlags;
    return pass;
}

// "high" one pass, "medium" two, "low" three; shaders 0-2 pixel, 3 vertex.
ShaderChunk GlesBinChunk(const char* first = "high") {
    ShaderChunk chunk;
    chunk.samplerBlocks = {{2, {1u << 6, 2}}, {0, {0}}};
    chunk.shaders = {GlesBinPixel(1), GlesBinPixel(2), GlesBinPixel(3), GlesBinVertex()};
    chunk.techniques = {
        {first, 0x200, 0x200, {GlesBinPass(0, 3)}},
        {"medium", 0x200, 0x200, {GlesBinPass(1, 3), GlesBinPass(1, 4)}},
        {"low",
         0x200,
         0x200,
         {GlesBinPass(2, 4, 0x80), GlesBinPass(2, 4, 0x100), GlesBinPass(2, 4)}},
    };
    return chunk;
}

std::vector<uint8_t> GlesBinGlsl(std::vector<CGrMatFileWriter::Program> programs) {
    CGrMatFileWriter writer;
    writer.AddPrograms(uint32_t(programs.size()), programs.data());
    GrMatChunk chunk;
    EXPECT_TRUE(GrMatFileFindChunk(writer.Bytes(), writer.Size(), GR_MATCHUNK_GLSL, &chunk));
    return std::vector<uint8_t>(chunk.data - 8, chunk.data + chunk.bytes);
}

// VH_GLES_BINARY_SEED_DIR=fuzz/corpus/GlesShaderBinaryFuzz writes the
// chunks the tests make as seeds of the binary-material fuzz target.
void GlesBinSeed(uint8_t selector, const std::vector<uint8_t>& chunk) {
    const char* dir = std::getenv("VH_GLES_BINARY_SEED_DIR");
    if (!dir)
        return;
    char name[16];
    std::snprintf(name, sizeof name, "%08x", ByteHash(chunk.data(), chunk.size()) ^ selector);
    std::ofstream seed(std::filesystem::path(dir) / name, std::ios::binary);
    seed.put(char(selector));
    seed.write(reinterpret_cast<const char*>(chunk.data()), std::streamsize(chunk.size()));
}

// The core's stages of every material: one pass of one textured stage.
bool GlesBinStagePass(uint32_t, uint32_t pass, uint32_t* stageCounts, DdiStageDef* stages,
                      uint32_t* flags, uint32_t* flip, uint32_t* lastPass) {
    *flags = 0;
    *flip = 0;
    if (pass > 0)
        return false;
    constexpr uint32_t none = 0xFFFFFFFF;
    stageCounts[0] = 2;
    stages[0] = {0x3 | 0x400, 13, 13, 0, 0, 0, none, {none, none}};
    stages[1] = {0, 0, 0, 0, none, none, none, {none, none}};
    *lastPass = 1;
    return true;
}

class GlesShaderBinary : public ::testing::Test {
protected:
    void SetUp() override {
        DdiCallbacks callbacks{};
        callbacks.ShaderIsBinary = GlesBinIsBinary;
        callbacks.ShaderGetPass = GlesBinStagePass;
        callbacks.ShaderGetBinary = GlesBinGetBinary;
        callbacks.DeviceGetMetric = GlesBinMetric;
        callbacks.IdMarkResident = GlesBinMarkResident;
        callbacks.ConstantGetIndex = GlesBinConstantIndex;
        callbacks.ConstantGetName = GlesBinConstantName;
        callbacks.DeviceGetConstants = GlesBinDeviceConstants;
        GlesSetCallbacks(callbacks);
        s_glesBinData.clear();
        s_glesBinResident.clear();
        s_glesBinAnisotropy = 0;
        // Validation reads only whether the device has its surface.
        context.devSurface = reinterpret_cast<IGrWindowSurface*>(&surfaceStandIn);
    }
    void TearDown() override {
        GlesMaterialDestroyAll(&context);
        context.devSurface = nullptr;
        GlesSetCallbacks(DdiCallbacks{});
        s_glesBinData.clear();
    }
    CGlesMaterial* Make(uint32_t id, const ShaderChunk& chunk, uint32_t flags = 0,
                        uint32_t flip = 0) {
        GlesBinMaterialData& data = s_glesBinData[id];
        data.dx9s = ShaderChunkWrite(chunk);
        data.flags = flags;
        data.flip = flip;
        data.values = {0x11, 0x22};
        GlesBinSeed(uint8_t(context.shaderLevel | (s_glesBinAnisotropy ? 4 : 0)), data.dx9s);
        return GlesMaterialGet(&context, id);
    }
    CFakeGl gl;
    GlContext context;
    int surfaceStandIn = 0;
};

TEST_F(GlesShaderBinary, TechniqueByQualityAndName) {
    struct Case {
        uint32_t level;
        const char* first;
        uint32_t passes;  // 0: invalid
        bool unknownName;
    };
    const Case cases[] = {
        {3, "high", 1, false},
        {2, "high", 2, false},
        {1, "high", 3, false},
        {1, "x", 1, true},
    };
    uint32_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        context.shaderLevel = c.level;
        CLogCapture log;
        CGlesMaterial* material = Make(id, GlesBinChunk(c.first));
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(material->GetPassCount(), c.passes);
        EXPECT_EQ(GlesMaterialValidate(&context, id), c.passes ? 0u : 7u);
        bool named = false;
        for (const auto& line : log.DrainText())
            named |=
                line == u"Invalid shader technique name for " + std::u16string(1, u'0' + id) + u".";
        EXPECT_EQ(named, c.unknownName);
        ++id;
    }
    EXPECT_EQ(s_glesBinResident, (std::vector<uint32_t>{1, 2, 3, 4}));
    // Sound data with no technique at quality 0 yields no pass: the
    // material is drawn from its stages, not refused.
    context.shaderLevel = 0;
    {
        CLogCapture log;
        CGlesMaterial* staged = Make(id, GlesBinChunk("high"));
        ASSERT_NE(staged, nullptr);
        EXPECT_EQ(staged, GlesMaterialGet(&context, id));
        EXPECT_EQ(staged->GetPassCount(), 1u);  // the stages' one pass
        for (const auto& line : log.DrainText())
            EXPECT_EQ(line.find(u"Invalid shader data"), std::u16string::npos);
    }
    context.devSurface = nullptr;
    EXPECT_EQ(GlesMaterialValidate(&context, 1), 4u);
}

TEST_F(GlesShaderBinary, PassRecords) {
    context.shaderLevel = 2;
    CGlesMaterial* material = Make(1, GlesBinChunk(), 0x1000);
    ASSERT_EQ(material->GetPassCount(), 2u);
    uint32_t pixel0, pixel1, samplers, vertex, flags, texGenCount;
    const uint32_t* texGens;
    material->GetPassPixelInfo(0, &pixel0, &samplers);
    material->GetPassPixelInfo(1, &pixel1, &samplers);
    EXPECT_EQ(pixel0, pixel1);  // one blob, one id
    EXPECT_EQ(samplers, 2u);
    material->GetPassVertexInfo(0, &vertex, &flags, &texGenCount, &texGens);
    EXPECT_NE(vertex, GLES_SHADER_GENERATED);
    EXPECT_EQ(flags, 0x110u);
    EXPECT_EQ(texGenCount, 2u);
    // Vertex index equal to the shader count: generated.
    material->GetPassVertexInfo(1, &vertex, &flags, &texGenCount, &texGens);
    EXPECT_EQ(vertex, GLES_SHADER_GENERATED);

    // Cull modes: material flags first, then the pass flags.
    const uint32_t culls[][3] = {{0x4, 0, 3}, {0x8, 1, 2}, {0x10, 1, 1},
                                 {0, 1, 3},   {0, 2, 2},   {0, 0, 1}};
    uint32_t id = 10;
    for (const auto& c : culls) {
        ShaderChunk chunk = GlesBinChunk();
        chunk.techniques[1].passes[0].passFlags = c[1];
        CGlesMaterial* m = Make(id++, chunk, c[0]);
        GlesPassOutputs out;
        ASSERT_TRUE(m->ApplyPass(0, &out));
        EXPECT_EQ(GlesRenderStateGet(&context, GLES_RS_CULL_MODE), c[2]) << c[0] << " " << c[1];
        // Transform words: -1 stays, an index in range takes its value with
        // bit 8.
        EXPECT_EQ(out.texTransforms[0], 0xFFFFFFFFu);
        EXPECT_EQ(out.texTransforms[1], 0x122u);
    }
}

// Containers that fail their checks leave the material invalid with one
// line; nothing asserts.
TEST_F(GlesShaderBinary, BadContainersMakeInvalidMaterials) {
    context.shaderLevel = 3;
    const std::vector<uint8_t> good = ShaderChunkWrite(GlesBinChunk());
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    {
        std::vector<uint8_t> b = good;
        ShaderChunkSetWord(&b, 4, ShaderChunkWord(b, 4) + 64);  // size past the data
        b.resize(b.size() + 64, 0xEE);
        ShaderChunkSetWord(&b, 28, 0x7FFFFFF0);  // technique table far away
        cases.push_back({"technique table", b});
    }
    {
        std::vector<uint8_t> b = good;
        ShaderChunkSetWord(&b, 16, 0xFFFF);  // shader count beyond the table
        cases.push_back({"shader count", b});
    }
    {
        std::vector<uint8_t> b = good;
        b.resize(12);
        ShaderChunkSetWord(&b, 4, 4);
        cases.push_back({"cut short", b});
    }
    uint32_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_glesBinData[id].dx9s = c.bytes;
        CLogCapture log;
        CGlesMaterial* material = GlesMaterialGet(&context, id);
        ASSERT_NE(material, nullptr);
        EXPECT_FALSE(material->IsValid());
        GlesPassOutputs out;
        EXPECT_FALSE(material->ApplyPass(0, &out));
        EXPECT_EQ(GlesMaterialValidate(&context, id), 7u);
        const auto lines = log.DrainText();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind(u"Invalid shader data for " + std::u16string(1, u'0' + id), 0),
                  0u);
        ++id;
    }
    // A GLSL chunk whose entry runs past it.
    std::vector<uint8_t> glsl = GlesBinGlsl({{0, GR_MATPROG_FRAGMENT, "void main(){}"}});
    ShaderChunkSetWord(&glsl, 16, 4096);
    s_glesBinData[9].glsl = glsl;
    EXPECT_FALSE(GlesMaterialGet(&context, 9)->IsValid());
    // No program data at all: not a binary material.
    EXPECT_EQ(GlesBinaryMaterialMake(&context, 77), nullptr);
}

// A material that cannot be drawn is kept under its id like any other, so
// the core must hear when the id is freed: the id's next material, another
// definition, is then built afresh instead of drawing the old object.
TEST_F(GlesShaderBinary, AnIdReusedAfterAnInvalidMaterialDrawsTheNewOne) {
    context.shaderLevel = 3;
    std::vector<uint8_t> bad = ShaderChunkWrite(GlesBinChunk());
    bad.resize(12);
    ShaderChunkSetWord(&bad, 4, 4);
    s_glesBinData[3].dx9s = bad;
    CLogCapture log;
    EXPECT_FALSE(GlesMaterialGet(&context, 3)->IsValid());
    // The core releases a freed id only on the devices it was marked on.
    ASSERT_EQ(s_glesBinResident, std::vector<uint32_t>{3});
    GlesMaterialRelease(&context, 3);
    CGlesMaterial* again = Make(3, GlesBinChunk());
    EXPECT_TRUE(again->IsValid());
    EXPECT_EQ(again->GetPassCount(), 1u);
}

// The pass's masks reach the translation: two materials sharing a blob
// with different flip masks draw with different shaders; fog colours by
// pass flag.
TEST_F(GlesShaderBinary, ApplyPassMasksAndFog) {
    context.shaderLevel = 1;
    context.fog.argb = 0xFF102030;
    CGlesMaterial* upright = Make(1, GlesBinChunk(), 0, 0);
    CGlesMaterial* flipped = Make(2, GlesBinChunk(), 0, 1u << 2);  // texture 2: sampler 0
    GlesPassOutputs a, b;
    ASSERT_TRUE(upright->ApplyPass(0, &a));
    ASSERT_TRUE(flipped->ApplyPass(0, &b));
    EXPECT_NE(a.fragmentShader, 0u);
    EXPECT_NE(b.fragmentShader, a.fragmentShader);
    EXPECT_EQ(a.samplerCount, 2u);
    EXPECT_EQ(a.layers[0], 2u);
    const uint32_t fogs[3] = {0, 0xFF7F7F7F, 0xFF102030};
    for (uint32_t pass = 0; pass < 3; ++pass) {
        ASSERT_TRUE(upright->ApplyPass(pass, &a));
        EXPECT_EQ(GlesRenderStateGet(&context, GLES_RS_FOG_COLOR), fogs[pass]) << pass;
    }
    EXPECT_FALSE(upright->ApplyPass(3, &a));
    EXPECT_EQ(GlesRenderStateGet(&context, GLES_RS_ALPHA_TEST), 1u);
    // A shader the driver refuses: the magenta default.
    gl.compile = [](GLenum, const std::string& text) {
        return text.find("s_tex0") == std::string::npos;
    };
    ShaderChunk other = GlesBinChunk();
    other.shaders[2] = GlesBinPixel(9);
    CGlesMaterial* refused = Make(3, other);
    ASSERT_TRUE(refused->ApplyPass(0, &a));
    EXPECT_EQ(a.fragmentShader, GlesMaterials(&context).cache.DefaultFragmentShader());
    EXPECT_EQ(gl.compiled.back(), GLES_DEFAULT_FRAGMENT_SHADER);
    EXPECT_EQ(a.pixelConstants, nullptr);
}

// GLSL texts are compiled as they are: alone they are the passes; with a
// "DX9S" container they replace its shaders in its passes.
TEST_F(GlesShaderBinary, GlslTexts) {
    const char* fragment =
        "#version 300 es\nuniform sampler2D s_tex0;\nuniform sampler2D s_tex1;\n";
    const char* vertex = "#version 300 es\n// vertex\n";
    s_glesBinData[1].glsl = GlesBinGlsl({{0, GR_MATPROG_VERTEX, vertex},
                                         {0, GR_MATPROG_FRAGMENT, fragment},
                                         {1, GR_MATPROG_FRAGMENT, fragment}});
    GlesBinSeed(8, s_glesBinData[1].glsl);
    context.shaderLevel = 0;  // the engine's own programs draw at every quality
    CGlesMaterial* material = GlesMaterialGet(&context, 1);
    ASSERT_EQ(material->GetPassCount(), 1u);
    EXPECT_EQ(s_glesBinResident, std::vector<uint32_t>{1})
        << "resident, so that the core releases it with its id";
    GlesPassOutputs out;
    ASSERT_TRUE(material->ApplyPass(0, &out));
    EXPECT_NE(out.vertexShader, 0u);
    EXPECT_EQ(out.samplerCount, 2u);
    EXPECT_EQ(gl.compiled.size(), 2u);
    EXPECT_EQ(gl.compiled[1], vertex);
    uint32_t pixel, samplers;
    material->GetPassPixelInfo(0, &pixel, &samplers);
    EXPECT_EQ(pixel, GLES_SHADER_NONE);

    context.shaderLevel = 2;
    s_glesBinData[2].dx9s = ShaderChunkWrite(GlesBinChunk());
    s_glesBinData[2].glsl = GlesBinGlsl({{1, GR_MATPROG_FRAGMENT, fragment}});
    CGlesMaterial* mixed = GlesMaterialGet(&context, 2);
    ASSERT_EQ(mixed->GetPassCount(), 2u);
    mixed->GetPassPixelInfo(0, &pixel, &samplers);
    EXPECT_NE(pixel, GLES_SHADER_NONE);  // translated
    mixed->GetPassPixelInfo(1, &pixel, &samplers);
    EXPECT_EQ(pixel, GLES_SHADER_NONE);  // its text
}

// A GLSL pass's render-state block: the pass applies it; a pass without
// one returns the states to their defaults (quietly); a block that is not
// whole words or does not match its masks makes the material invalid.
TEST_F(GlesShaderBinary, GlslPassRenderStates) {
    const char* fragment = "#version 300 es\n// fragment\n";
    const char* vertex = "#version 300 es\n// vertex\n";
    const auto chars = [](const std::vector<uint32_t>& words) {
        return std::string(reinterpret_cast<const char*>(words.data()), 4 * words.size());
    };
    const std::string blend = chars({1u << 19 | 1u << 20 | 1u << 27, 0, 5, 6, 1});
    const auto glsl = [&](const std::string& states) {
        return GlesBinGlsl({{0, GR_MATPROG_VERTEX, vertex},
                            {0, GR_MATPROG_FRAGMENT, fragment},
                            {1, GR_MATPROG_VERTEX, vertex},
                            {1, GR_MATPROG_FRAGMENT, fragment},
                            {1, GR_MATPROG_RENDER_STATES, states.data(), uint32_t(states.size())}});
    };
    s_glesBinData[1].glsl = glsl(blend);
    GlesBinSeed(8, s_glesBinData[1].glsl);
    CGlesMaterial* material = GlesMaterialGet(&context, 1);
    ASSERT_EQ(material->GetPassCount(), 2u);
    CLogCapture log;
    GlesPassOutputs out;
    ASSERT_TRUE(material->ApplyPass(1, &out));
    EXPECT_EQ(GlesRenderStateGet(&context, GLES_RS_BLEND), 1u);
    EXPECT_EQ(GlesRenderStateGet(&context, GLES_RS_SOURCE_BLEND), 5u);
    EXPECT_EQ(GlesRenderStateGet(&context, GLES_RS_DEST_BLEND), 6u);
    ASSERT_TRUE(material->ApplyPass(0, &out));
    EXPECT_EQ(GlesRenderStateGet(&context, GLES_RS_BLEND), 0u) << "back to the default";
    EXPECT_EQ(GlesRenderStateGet(&context, GLES_RS_SOURCE_BLEND), 2u);
    EXPECT_TRUE(log.DrainText().empty());

    struct Case {
        const char* what;
        std::string states;
    } cases[] = {
        {"not whole words", blend.substr(0, 18)},
        {"fewer values than the masks name", blend.substr(0, 16)},
        {"more values", blend + chars({7})},
        {"no masks", chars({0}).substr(0, 4)},
    };
    uint32_t id = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_glesBinData[id].glsl = glsl(c.states);
        EXPECT_FALSE(GlesMaterialGet(&context, id)->IsValid());
        const auto lines = log.DrainText();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].rfind(u"Invalid shader data for ", 0), 0u);
        ++id;
    }
}

// A GLSL pass sends coordinate set N the material's texture transform N
// wherever its programs read grTexTransN; a set the material names no
// transform for, or that no program reads, gets none.
TEST_F(GlesShaderBinary, GlslPassTextureTransforms) {
    const char* fragment = "#version 300 es\nuniform vec4 grTexTrans2[3];\n";
    const char* vertex = "#version 300 es\nuniform vec4 grTexTrans0[3];\n// grTexTrans1\n";
    constexpr uint32_t none = 0xFFFFFFFF;
    struct Case {
        const char* what;
        std::vector<uint32_t> values;  // the material's transforms
        std::vector<uint32_t> want;    // the pass's transform words
    } cases[] = {
        {"all named", {0x11, 0x22, 0x33, 0x44}, {0x11, none, 0x33}},
        {"only the first", {0x11}, {0x11, none, none}},
        {"none named", {}, {none, none, none}},
    };
    uint32_t id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        s_glesBinData[id].glsl =
            GlesBinGlsl({{0, GR_MATPROG_VERTEX, vertex}, {0, GR_MATPROG_FRAGMENT, fragment}});
        s_glesBinData[id].values = c.values;
        CGlesMaterial* material = GlesMaterialGet(&context, id++);
        GlesPassOutputs out;
        ASSERT_TRUE(material->ApplyPass(0, &out));
        ASSERT_EQ(out.texCoordCount, c.want.size());
        EXPECT_EQ(std::vector<uint32_t>(out.texTransforms, out.texTransforms + out.texCoordCount),
                  c.want);
        EXPECT_EQ((out.passFlags & GLES_PASS_TEX_TRANSFORM) != 0, !c.values.empty());
        // Set n from the vertex's coordinates n, through a 2-D transform.
        for (uint32_t n = 0; n < out.texCoordCount; ++n)
            EXPECT_EQ(out.texGens[n], c.want[n] == none ? none : n | 0x8000) << "set " << n;
    }
    // Programs that read no transform have no coordinate sets.
    s_glesBinData[id].glsl = GlesBinGlsl({{0, GR_MATPROG_VERTEX, "#version 300 es\n"},
                                          {0, GR_MATPROG_FRAGMENT, "#version 300 es\n"}});
    s_glesBinData[id].values = {0x11};
    GlesPassOutputs out;
    ASSERT_TRUE(GlesMaterialGet(&context, id)->ApplyPass(0, &out));
    EXPECT_EQ(out.texCoordCount, 0u);
    EXPECT_EQ(out.passFlags & GLES_PASS_TEX_TRANSFORM, 0u);
}

TEST_F(GlesShaderBinary, AnisotropicUpgrade) {
    struct Case {
        std::vector<uint32_t> block;
        uint32_t level;
        std::vector<uint32_t> want;
    };
    const uint32_t up = 1u << 6 | 1u << 7 | 1u << 10;
    const Case cases[] = {
        {{0}, 8, {up, 3, 2, 8}},
        {{1u << 1, 3}, 16, {up | 1u << 1, 3, 3, 2, 16}},
        {{1u << 6, 1}, 8, {1u << 6, 1}},                 // point minification stays
        {{1u << 7, 0}, 8, {1u << 7, 0}},                 // no mips stays
        {{1u << 7, 1}, 8, {1u << 7, 1}},                 // point mips stay
        {{1u << 10, 16}, 8, {1u << 10, 16}},             // more than the level stays
        {{1u << 6 | 1u << 10, 2, 4}, 8, {up, 3, 2, 8}},  // less is raised
        {{0}, 0, {0}},                                   // no anisotropy on the device
        {{1u << 6}, 8, {1u << 6}},                       // a block short of its mask stays
    };
    for (const Case& c : cases)
        EXPECT_EQ(GlesSamplerBlockAnisotropic(c.block, c.level), c.want) << c.block[0];
    // The device's level reaches the pass's blocks (metric 19 bit 2: 8).
    s_glesBinAnisotropy = 0x4;
    context.shaderLevel = 3;
    CGlesMaterial* material = Make(1, GlesBinChunk());
    GlesPassOutputs out;
    ASSERT_TRUE(material->ApplyPass(0, &out));
    EXPECT_EQ(context.states.sampler[1][GLES_SAMP_MAX_ANISOTROPY], 8u);
}

// Programs per shader pair: linked once, two vertex shaders two programs;
// the material's release deletes them and its shader ids.
TEST_F(GlesShaderBinary, ProgramsAndRelease) {
    context.shaderLevel = 3;
    CGlesMaterial* material = Make(1, GlesBinChunk());
    GlesPassOutputs out;
    ASSERT_TRUE(material->ApplyPass(0, &out));
    CGlesShaderCache& cache = GlesMaterials(&context).cache;
    uint32_t vertexId, flags, count;
    const uint32_t* gens;
    material->GetPassVertexInfo(0, &vertexId, &flags, &count, &gens);
    const GLuint vs1 = cache.GetVertexShader(0, 0x1, vertexId, 0, nullptr, 20).shader;
    const GLuint vs2 = cache.GetVertexShader(0, 0x109, vertexId, 0, nullptr, 20).shader;
    const GLuint p1 = material->Program(out.fragmentShader, vs1).program;
    EXPECT_EQ(material->Program(out.fragmentShader, vs1).program, p1);
    const GLuint p2 = material->Program(out.fragmentShader, vs2).program;
    EXPECT_NE(p1, p2);
    EXPECT_EQ(gl.Calls({"glLinkProgram"}).size(), 2u);
    // A pair that does not link draws with the default program.
    gl.linkOk = false;
    EXPECT_EQ(material->Program(out.fragmentShader, 12345).program,
              0u);  // the default cannot link either
    gl.linkOk = true;
    gl.Clear();
    uint32_t pixel, samplers;
    material->GetPassPixelInfo(0, &pixel, &samplers);
    GlesMaterialRelease(&context, 1);
    EXPECT_EQ(gl.Calls({"glDeleteProgram"}).size(), 2u);
    EXPECT_FALSE(cache.IsPixelShader(pixel));
    EXPECT_FALSE(cache.IsVertexShader(vertexId));
    EXPECT_EQ(GlesMaterials(&context).shaderArray[1], nullptr);
    GlesMaterialRelease(&context, 999);  // never made: ignored
}

// Materials drawing the same shader pair share its program: linked once,
// kept while any of them holds the shaders, deleted with the last shader
// (before GL can hand the shader's name to another shader).
TEST_F(GlesShaderBinary, ProgramsSharedAcrossMaterials) {
    context.shaderLevel = 3;
    CGlesMaterial* first = Make(1, GlesBinChunk());
    CGlesMaterial* second = Make(2, GlesBinChunk());
    GlesPassOutputs out1, out2;
    ASSERT_TRUE(first->ApplyPass(0, &out1));
    ASSERT_TRUE(second->ApplyPass(0, &out2));
    ASSERT_EQ(out1.fragmentShader, out2.fragmentShader);
    const GLuint vs = GlesMaterials(&context).cache.DefaultVertexShader();
    gl.Clear();
    const GLuint program = first->Program(out1.fragmentShader, vs).program;
    EXPECT_EQ(second->Program(out2.fragmentShader, vs).program, program);
    EXPECT_EQ(gl.Calls({"glLinkProgram"}).size(), 1u);
    EXPECT_EQ(second->ProgramCount(), 1u);
    GlesMaterialRelease(&context, 1);
    EXPECT_TRUE(gl.Calls({"glDeleteProgram"}).empty());
    GlesMaterialRelease(&context, 2);
    EXPECT_EQ(gl.Calls({"glDeleteProgram"}).size(), 1u);
    EXPECT_TRUE(GlesMaterials(&context).programs.empty());
}

// A pass's material constant: its location found once, its value sent
// from the draw's constants, else from the device's.
TEST_F(GlesShaderBinary, MaterialConstantsForDraws) {
    context.shaderLevel = 3;
    context.fog.enabled = 0;
    ShaderChunk chunk = GlesBinChunk();
    chunk.shaders[0].names = {"gTint", "grTime"};
    chunk.shaders[0].registers = {0 | 1u << 16, 1 | 1u << 16};
    Make(1, chunk);
    GlesPassOutputs out;
    bool last = false;
    ASSERT_TRUE(GlesMaterialBeginPass(&context, 1, 0, &out, &last));
    ASSERT_NE(out.pixelConstants, nullptr);
    EXPECT_EQ(*out.pixelConstants, (std::vector<uint32_t>{49, 1 | 1u << 16, 55, 0 | 1u << 16}));
    const DdiConstantEntry drawConstants[] = {{0, {9, 9, 9, 9}}, {1, {1, 2, 3, 4}}};
    gl.Clear();
    const GlesProgram* record = GlesMaterialSelectForDraw(&context, 0, 0x1, 0, 0, drawConstants, 2);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->builtins[49] >> 16, 1);
    EXPECT_EQ(gl.Calls({"glUniform4fv"}).size(), 1u);
    // Without it in the draw: the device's value; nothing looked up again.
    gl.Clear();
    GlesMaterialSelectForDraw(&context, 0, 0x1, 0, 0, drawConstants, 1);
    EXPECT_EQ(gl.Calls({"glUniform4fv"}).size(), 1u);
    EXPECT_TRUE(gl.Calls({"glGetUniformLocation"}).empty());
}

// GLSL texts: the vec4 uniforms they declare (comments and other types
// left out, an array's length kept, each name once) become the pass's
// constant lists, found by name for the draw; attributes without a layout
// are placed at the draw format's locations before the link.
TEST_F(GlesShaderBinary, GlslTextConstantsAndAttributes) {
    const char* vertex =
        "#version 300 es\nin vec3 a_position;\nin vec4 a_diffuse;\n"
        "in vec2 inTexCoord0;\nuniform vec4 grWorldViewProj[4];\n"
        "// uniform vec4 grFogColor;\nuniform  vec4 gTint;\n";
    const char* fragment =
        "#version 300 es\nuniform sampler2D s_tex0;\nuniform vec4 gTint;\n"
        "uniform vec4 grLightAmbient;\nuniform mat4 gMatrix;\n";
    s_glesBinData[1].glsl =
        GlesBinGlsl({{0, GR_MATPROG_VERTEX, vertex}, {0, GR_MATPROG_FRAGMENT, fragment}});
    context.shaderLevel = 0;
    context.fog.enabled = 0;
    GlesPassOutputs out;
    bool last = false;
    ASSERT_TRUE(GlesMaterialBeginPass(&context, 1, 0, &out, &last));
    const uint32_t viewProj = ShaderConstantId("grWorldViewProj");
    const uint32_t ambient = ShaderConstantId("grLightAmbient");
    const uint32_t tint = SHADER_CONST_USER + 1;
    ASSERT_NE(out.vertexConstants, nullptr);
    EXPECT_EQ(*out.vertexConstants, (std::vector<uint32_t>{viewProj, 4u << 16, tint, 1u << 16}));
    ASSERT_NE(out.pixelConstants, nullptr);
    EXPECT_EQ(*out.pixelConstants, (std::vector<uint32_t>{tint, 1u << 16, ambient, 1u << 16}));

    gl.Clear();
    const GlesProgram* record = GlesMaterialSelectForDraw(&context, 0, 0x109, 0, 0, nullptr, 0);
    ASSERT_NE(record, nullptr);
    const std::vector<std::string> binds = gl.Calls({"glBindAttribLocation"});
    const std::pair<const char*, const char*> placed[] = {
        {", 0) ", "a_position"}, {", 1) ", "a_diffuse"}, {", 2) ", "inTexCoord0"}};
    for (const auto& [location, name] : placed) {
        bool found = false;
        for (const std::string& call : binds)
            found = found || call.ends_with(location + std::string(name));
        EXPECT_TRUE(found) << name;
    }
    EXPECT_GE(record->builtins[viewProj], 0);
    EXPECT_EQ(uint32_t(record->builtins[viewProj]) >> 16, 4u);
    EXPECT_GE(record->builtins[ambient], 0);
    ASSERT_EQ(record->named.size(), 1u);
    EXPECT_EQ(record->named[0].index, 1u);
    // The device's value of gTint went out.
    EXPECT_EQ(gl.Calls({"glUniform4fv"}).size(), 1u);
}

// An array constant found by name sends all its registers: the draw's
// values where it has them, else the device's; the send stops at the first
// register with neither.
TEST_F(GlesShaderBinary, ArrayConstantsSendEveryRegister) {
    const char* vertex = "#version 300 es\nin vec3 a_position;\n";
    const char* fragment = "#version 300 es\nuniform sampler2D s_tex0;\nuniform vec4 gWave[3];\n";
    s_glesBinData[1].glsl =
        GlesBinGlsl({{0, GR_MATPROG_VERTEX, vertex}, {0, GR_MATPROG_FRAGMENT, fragment}});
    context.shaderLevel = 0;
    context.fog.enabled = 0;
    GlesPassOutputs out;
    bool last = false;
    ASSERT_TRUE(GlesMaterialBeginPass(&context, 1, 0, &out, &last));
    ASSERT_NE(out.pixelConstants, nullptr);
    EXPECT_EQ(*out.pixelConstants, (std::vector<uint32_t>{SHADER_CONST_USER + 2, 3u << 16}));
    const DdiConstantEntry drawConstants[] = {{2, {5, 5, 5, 5}}, {4, {7, 7, 7, 7}}};
    gl.Clear();
    const GlesProgram* record = GlesMaterialSelectForDraw(&context, 0, 0x1, 0, 0, drawConstants, 2);
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->named.size(), 1u);
    EXPECT_EQ(record->named[0].count, 3u);
    std::vector<std::string> sent = gl.Calls({"glUniform4fv"});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find(", 3, "), std::string::npos) << sent[0];
    // Register 4 is past the device's constants and not in this draw.
    const DdiConstantEntry shorter[] = {{2, {6, 6, 6, 6}}};
    gl.Clear();
    GlesMaterialSelectForDraw(&context, 0, 0x1, 0, 0, shorter, 1);
    sent = gl.Calls({"glUniform4fv"});
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0].find(", 2, "), std::string::npos) << sent[0];
}

}  // namespace
