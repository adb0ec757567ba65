// The GLES vertex-shader generator: the core's formats, vs 2.x tokens, the
// edge cases of the pipeline run through the reference interpreter against
// their closed forms, literals of skinned shaders after the bone palette,
// and every generated text compiled by glslang.
#include "Engine/Gr/Gles3/GlesShaderGen.h"

#include "Engine/Gr/BackEnd/ShaderConst.h"
#include "Engine/Gr/BackEnd/ShaderTokens.h"
#include "tests/TestUtil/Gr/Vs11Interp.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

struct GlesGenShader {
    bool ok = false;
    std::vector<uint32_t> tokens;
    std::vector<uint32_t> map;
    uint32_t fvf = 0;
};

GlesGenShader GlesGenMake(uint32_t word, uint32_t fvf, std::vector<uint32_t> texGens = {},
                          uint32_t bones = 20) {
    GlesGenShader s;
    s.fvf = fvf;
    s.ok = GlesGenerateVertexShader(s.tokens, s.map, word, fvf, uint32_t(texGens.size()),
                                    texGens.data(), bones);
    return s;
}

int GlesGenRegisterOf(const GlesGenShader& s, uint32_t id) {
    for (size_t i = 0; i + 1 < s.map.size(); i += 2)
        if (s.map[i] == id)
            return int(s.map[i + 1] & 0xFFFF);
    return -1;
}

// The registers the def instructions fill, in order.
std::vector<uint32_t> GlesGenDefRegisters(const GlesGenShader& s) {
    std::vector<uint32_t> regs;
    for (size_t i = 1; i + 5 < s.tokens.size() && s.tokens[i] == SHOP_DEF; i += 6)
        regs.push_back(s.tokens[i + 1] & SHTOK_REG_MASK);
    return regs;
}

// glslang's verdict on a vertex text: empty when it compiles.
std::string GlesGenGlslang(const std::string& text) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("vh-glesgen-" + std::to_string(::getpid()) + "-" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    const auto file = dir / "shader.vert";
    std::ofstream(file) << text;
    const std::string log = (dir / "log.txt").string();
    const std::string command =
        std::string(VH_GLSLANG_VALIDATOR) + " " + file.string() + " > " + log;
    std::string output;
    if (std::system(command.c_str()) != 0) {
        std::ifstream in(log);
        output.assign(std::istreambuf_iterator<char>(in), {});
        output = "glslang failed:\n" + output + "\n" + text;
    }
    std::filesystem::remove_all(dir);
    return output;
}

std::string GlesGenText(const GlesGenShader& s) {
    EXPECT_TRUE(s.ok);
    const std::string text = GlesVertexShaderText(s.tokens, s.map, s.fvf);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(GlesGenGlslang(text), "");
    return text;
}

TEST(GlesShaderGen, FormatFromCoreBits) {
    struct Case {
        uint32_t fvf;
        bool skinned, normal, diffuse, frame;
        uint32_t sets;
    };
    const Case cases[] = {
        {0x1, false, false, false, false, 0},    {0x3, true, false, false, false, 0},
        {0x2, false, false, false, false, 0},    {0x5, false, true, false, false, 0},
        {0x109, false, false, true, false, 1},   {0x541, false, false, false, true, 3},
        {0x8001, false, false, false, false, 8},
    };
    for (const Case& c : cases) {
        const ShaderVsFormat f = GlesShaderVsFormat(c.fvf);
        EXPECT_EQ(f.skinned, c.skinned) << c.fvf;
        EXPECT_EQ(f.normal, c.normal) << c.fvf;
        EXPECT_EQ(f.diffuse, c.diffuse) << c.fvf;
        EXPECT_EQ(f.tangentFrame, c.frame) << c.fvf;
        EXPECT_EQ(f.texSets, c.sets) << c.fvf;
    }
}

// Lighting word 0 (distance fog, no lights) on positions alone: the
// transform and the linear fog, nothing else.
TEST(GlesShaderGen, WordZeroIsTransformAndLinearFog) {
    const GlesGenShader s = GlesGenMake(0, 0x1);
    ASSERT_TRUE(s.ok);
    EXPECT_EQ(s.tokens[0], 0xFFFE0201u);
    EXPECT_EQ(Vs11Disassemble(s.tokens),
              "vs_2_x\n"
              "dcl_position v0\n"
              "m4x4 oPos, v0, c0\n"
              "dp4 r0.z, v0, c6\n"
              "mad oFog, -r0.z, c7.z, c7.w\n"
              "end\n");
    EXPECT_EQ(s.map, (std::vector<uint32_t>{SHADER_CONST_WORLD_VIEW_PROJ, 0 | 4 << 16,
                                            SHADER_CONST_WORLD_VIEW, 4 | 3 << 16,
                                            SHADER_CONST_HAZE_PARAMS, 7 | 1 << 16}));
    const std::string text = GlesGenText(s);
    EXPECT_NE(text.find("uniform vec4 grHazeParams;"), std::string::npos) << text;
    EXPECT_NE(text.find("v_fog"), std::string::npos) << text;
}

// ---- The interpreter against the closed forms ----

using GlesGenV4 = std::array<float, 4>;

float GlesGenDot3(const GlesGenV4& a, const GlesGenV4& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
GlesGenV4 GlesGenNorm(GlesGenV4 a) {
    const float l = std::sqrt(GlesGenDot3(a, a));
    return {a[0] / l, a[1] / l, a[2] / l, a[3]};
}

// A rigid world and view, ambient and one directional light; the vertex.
struct GlesGenScene {
    GlesGenV4 world[3] = {{0.6f, -0.8f, 0, 2}, {0.8f, 0.6f, 0, -1}, {0, 0, 1, 3}};
    GlesGenV4 view[3] = {{1, 0, 0, -0.5f}, {0, 0, 1, 1}, {0, -1, 0, -8}};
    GlesGenV4 proj[4] = {{1.2f, 0, 0, 0}, {0, 1.5f, 0, 0}, {0, 0, 1.1f, -0.2f}, {0, 0, 1, 0}};
    GlesGenV4 ambient = {0.1f, 0.15f, 0.2f, 0.3f};
    GlesGenV4 dirDir = GlesGenNorm(GlesGenV4{0.3f, -1.0f, -0.2f, 0});
    GlesGenV4 dirDiffuse = {0.5f, 0.6f, 0.7f, 1};
    GlesGenV4 position = {0.3f, -0.7f, 0.4f, 1};
    GlesGenV4 normal = GlesGenNorm(GlesGenV4{0.2f, 0.5f, 0.84f, 0});

    // a (rows) after b (3 affine rows): n rows.
    static void Compose(const GlesGenV4* a, int n, const GlesGenV4* b, GlesGenV4* out) {
        for (int r = 0; r < n; ++r)
            for (int k = 0; k < 4; ++k)
                out[r][k] = a[r][0] * b[0][k] + a[r][1] * b[1][k] + a[r][2] * b[2][k] +
                            (k == 3 ? a[r][3] : 0.0f);
    }
    GlesGenV4 Rows3(const GlesGenV4* rows, const GlesGenV4& p, bool affine) const {
        GlesGenV4 out{0, 0, 0, 1};
        for (int r = 0; r < 3; ++r)
            out[r] = GlesGenDot3(rows[r], p) + (affine ? rows[r][3] * p[3] : 0.0f);
        return out;
    }
    GlesGenV4 PosView() const {
        return Rows3(view, Rows3(world, position, true), true);
    }
    GlesGenV4 NormalWorld() const {
        return GlesGenNorm(Rows3(world, normal, false));
    }
    GlesGenV4 NormalView() const {
        return GlesGenNorm(Rows3(view, NormalWorld(), false));
    }

    // The constants of the map and the vertex; the palette's bone 9 holds
    // the world transform (v1.z = 9 / 255).
    void Load(const GlesGenShader& s, Vs11Machine& m) const {
        GlesGenV4 worldView[3], viewProj[4], wvp[4];
        Compose(view, 3, world, worldView);
        Compose(proj, 4, view, viewProj);
        Compose(viewProj, 4, world, wvp);
        for (size_t i = 0; i + 1 < s.map.size(); i += 2) {
            const uint32_t id = s.map[i];
            uint32_t reg = s.map[i + 1] & 0xFFFF;
            std::vector<GlesGenV4> rows;
            if (id == SHADER_CONST_WORLD || id == SHADER_CONST_BONES)
                rows.assign(world, world + 3);
            else if (id == SHADER_CONST_VIEW)
                rows.assign(view, view + 3);
            else if (id == SHADER_CONST_WORLD_VIEW)
                rows.assign(worldView, worldView + 3);
            else if (id == SHADER_CONST_VIEW_PROJ)
                rows.assign(viewProj, viewProj + 4);
            else if (id == SHADER_CONST_WORLD_VIEW_PROJ)
                rows.assign(wvp, wvp + 4);
            else if (id == SHADER_CONST_LIGHT_AMBIENT)
                rows = {ambient};
            else if (id == SHADER_CONST_LIGHT_DIR_DIR0)
                rows = {dirDir};
            else if (id == SHADER_CONST_LIGHT_DIR_DIFFUSE0)
                rows = {dirDiffuse};
            else if (id == SHADER_CONST_HAZE_PARAMS)
                rows = {GlesGenV4{0, 0, 0.05f, 1.2f}};
            else if (id == SHADER_CONST_HAZE_HEIGHT)
                rows = {GlesGenV4{0, 0.02f, -0.1f, 0.4f}};
            else
                ADD_FAILURE() << "unexpected constant " << id;
            if (id == SHADER_CONST_BONES)
                reg += 27;
            for (size_t r = 0; r < rows.size(); ++r)
                std::memcpy(m.c[reg + r], rows[r].data(), 16);
        }
        std::memcpy(m.v[0], position.data(), 16);
        m.v[1][2] = 9.0f / 255.0f;
        std::memcpy(m.v[2], normal.data(), 16);
    }
};

void GlesGenExpectNear(const float* got, const GlesGenV4& want, int n, const std::string& what) {
    for (int k = 0; k < n; ++k)
        EXPECT_NEAR(got[k], want[k], 1e-4f) << what << " component " << k;
}

Vs11Machine GlesGenRun(const GlesGenShader& s, const GlesGenScene& scene) {
    Vs11Machine m;
    scene.Load(s, m);
    EXPECT_EQ(Vs11Run(s.tokens, m), "");
    return m;
}

// One directional light with diffuse lighting, on plain and skinned
// vertices alike: A = ambient + max(Nw . -dir, 0) x diffuse, alpha 1.
TEST(GlesShaderGen, OneDirectionalLight) {
    const GlesGenScene scene;
    const float f = std::max(-GlesGenDot3(scene.NormalWorld(), scene.dirDir), 0.0f);
    ASSERT_GT(f, 0.1f);  // the light reaches the vertex
    GlesGenV4 want;
    for (int k = 0; k < 3; ++k)
        want[k] = scene.ambient[k] + f * scene.dirDiffuse[k];
    want[3] = 1.0f;
    for (uint32_t fvf : {0x5u, 0x7u}) {
        const GlesGenShader s = GlesGenMake(SHADER_VS_DIFFUSE | SHADER_HAZE_NONE << 6 | 1, fvf);
        ASSERT_TRUE(s.ok);
        const Vs11Machine m = GlesGenRun(s, scene);
        GlesGenExpectNear(m.oD[0], want, 4, "fvf " + std::to_string(fvf));
        GlesGenText(s);
    }
}

// Generated coordinates: the view normal in three and in two components,
// the view position, the view eye direction reflected about the view
// normal. Components the word does not write stay 0.
TEST(GlesShaderGen, GeneratedCoordinates) {
    const GlesGenScene scene;
    const GlesGenV4 n = scene.NormalView();
    const GlesGenV4 v = scene.PosView();
    const GlesGenV4 e = GlesGenNorm(GlesGenV4{-v[0], -v[1], -v[2], 0});
    const float ne = GlesGenDot3(n, e);
    const GlesGenV4 r = {2 * ne * n[0] - e[0], 2 * ne * n[1] - e[1], 2 * ne * n[2] - e[2], 0};
    struct Case {
        uint32_t word;
        GlesGenV4 want;
        int components;
    };
    const Case cases[] = {
        {0x22b, {n[0], n[1], n[2], 0}, 3},
        {0x2b, {n[0], n[1], 0, 0}, 2},
        {0x2c, {v[0], v[1], 0, 0}, 2},
        {0x2228, r, 3},
    };
    for (const Case& c : cases) {
        const GlesGenShader s = GlesGenMake(SHADER_HAZE_NONE << 6, 0x5, {c.word});
        ASSERT_TRUE(s.ok);
        const Vs11Machine m = GlesGenRun(s, scene);
        char what[16];
        std::snprintf(what, sizeof what, "word %#x", c.word);
        GlesGenExpectNear(m.oT[0], c.want, 4, what);
        const std::string text = GlesGenText(s);
        EXPECT_NE(text.find(c.components == 3 ? "v_texcoord0.xyz =" : "v_texcoord0.xy ="),
                  std::string::npos)
            << what << "\n"
            << text;
    }
}

// A skinned shader reads grBones from register 53 and keeps its literals
// after the largest palette (from 254), never inside the bones'
// registers; an unskinned one keeps them after its named constants.
TEST(GlesShaderGen, SkinnedLiteralsAfterThePalette) {
    const GlesGenScene scene;
    const uint32_t word = SHADER_VS_DIFFUSE | SHADER_HAZE_HEIGHT << 6 | 1;
    const GlesGenShader skinned = GlesGenMake(word, 0x7, {0x2b}, 20);
    ASSERT_TRUE(skinned.ok);
    EXPECT_EQ(GlesGenRegisterOf(skinned, SHADER_CONST_BONES), 53);
    for (size_t i = 0; i + 1 < skinned.map.size(); i += 2) {
        if (skinned.map[i] == SHADER_CONST_BONES) {
            EXPECT_EQ(skinned.map[i + 1] >> 16, 60u);
        }
    }
    const std::vector<uint32_t> defs = GlesGenDefRegisters(skinned);
    ASSERT_FALSE(defs.empty());
    EXPECT_EQ(defs.front(), GLES_VS_LITERAL_BASE_SKINNED);
    EXPECT_EQ(GLES_VS_LITERAL_BASE_SKINNED, 254u);

    // The same vertex unskinned draws the same: the palette's bone is the
    // world transform.
    const GlesGenShader plain = GlesGenMake(word, 0x5, {0x2b});
    ASSERT_TRUE(plain.ok);
    EXPECT_LT(GlesGenDefRegisters(plain).front(), 53u);
    const Vs11Machine a = GlesGenRun(skinned, scene);
    const Vs11Machine b = GlesGenRun(plain, scene);
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(a.oPos[k], b.oPos[k], 1e-4f) << k;
        EXPECT_NEAR(a.oD[0][k], b.oD[0][k], 1e-4f) << k;
        EXPECT_NEAR(a.oT[0][k], b.oT[0][k], 1e-4f) << k;
    }
    EXPECT_NEAR(a.oFog[0], b.oFog[0], 1e-4f);
    const std::string text = GlesGenText(skinned);
    EXPECT_NE(text.find("uniform vec4 grBones[60];"), std::string::npos) << text;
    // The largest palette still fits below the literals.
    const GlesGenShader largest = GlesGenMake(word, 0x7, {}, 500);
    ASSERT_TRUE(largest.ok);
    for (size_t i = 0; i + 1 < largest.map.size(); i += 2) {
        if (largest.map[i] == SHADER_CONST_BONES) {
            EXPECT_EQ(53 + (largest.map[i + 1] >> 16), 254u);
        }
    }
    GlesGenText(largest);
}

// Literals are pooled by value: 0.0, 1.0 and 0.5, each used several
// times, share one def register.
TEST(GlesShaderGen, SharedLiteralRegister) {
    const GlesGenShader s = GlesGenMake(SHADER_HAZE_NONE << 6, 0x5, {0x41b, 0x40b, 0x2b});
    ASSERT_TRUE(s.ok);
    const std::vector<uint32_t> defs = GlesGenDefRegisters(s);
    ASSERT_EQ(defs.size(), 1u);
    float values[4];
    std::memcpy(values, &s.tokens[3], 16);
    EXPECT_EQ(std::count(values, values + 4, 0.5f), 1);
    EXPECT_EQ(std::count(values, values + 4, 1.0f), 1);
    size_t reads = 0;
    for (size_t i = 7; i < s.tokens.size(); ++i)
        if ((s.tokens[i] & (SHTOK_PARAM | SHTOK_TYPE_MASK)) == (SHTOK_PARAM | SHTOK_CONST) &&
            (s.tokens[i] & SHTOK_REG_MASK) == defs[0])
            ++reads;
    EXPECT_GE(reads, 4u);
    GlesGenText(s);
}

// Named constants past register 53 refuse the key (the cache then asks
// with fewer lights); the same key with fewer lights is made.
TEST(GlesShaderGen, TooManyConstantsRefuseTheKey) {
    const std::vector<uint32_t> transforms(7, 0x8000 | 0x1B);
    const uint32_t flags = SHADER_VS_DIFFUSE | SHADER_VS_DUAL | SHADER_VS_FACING;
    EXPECT_FALSE(GlesGenMake(flags | SHADER_HAZE_HEIGHT << 6 | 7 << 3 | 7, 0x105, transforms).ok);
    GlesGenText(GlesGenMake(flags | SHADER_HAZE_HEIGHT << 6 | 2 << 3 | 2, 0x105, transforms));
}

// Every source and space, each modifier, colours, dual and halved
// lighting, tangent frames, both fogs: the texts compile.
TEST(GlesShaderGen, TextsCompile) {
    struct Case {
        uint32_t word, fvf;
        std::vector<uint32_t> texGens;
    };
    const uint32_t lit = SHADER_VS_DIFFUSE | SHADER_VS_DUAL | SHADER_VS_HALVE | SHADER_VS_WRAPPED;
    const Case cases[] = {
        {lit | 3 << 3 | 2, 0x305, {0x0, 0x1, 0x2, 0xFFFFFFFF}},
        {lit | SHADER_HAZE_HEIGHT << 6 | 1 << 3 | 1, 0x143, {0x18, 0x19, 0x1a, 0x1b, 0x0c}},
        {SHADER_VS_DIFFUSE | SHADER_VS_FACING | 2, 0x135, {0x28, 0x29, 0x2b, 0x2c, 0x0d}},
        {SHADER_VS_DUAL | 1 << 3, 0x10D, {0x38, 0x39, 0x3a, 0x3b, 0x3c, 0x0a, 0x0b}},
        {SHADER_HAZE_NONE << 6, 0x105, {0x2000b, 0x6002b, 0x10100, 0x8000 | 0x100 | 0x0b}},
        {SHADER_HAZE_NONE << 6, 0x1, {0x5, 0x20007}},
    };
    for (const Case& c : cases) {
        const GlesGenShader s = GlesGenMake(c.word, c.fvf, c.texGens);
        SCOPED_TRACE(c.word);
        GlesGenText(s);
        Vs11Machine m;
        EXPECT_EQ(Vs11Run(s.tokens, m), "");
    }
    // A combination with no vector logs and reads zero; the text compiles.
    CLogCapture log;
    GlesGenText(GlesGenMake(SHADER_HAZE_NONE << 6, 0x5, {0x0e, 0x48}));
    EXPECT_EQ(log.Drain().size(), 2u);
}

}  // namespace
