// The vertex-shader generator: token goldens of the small keys, constant
// and literal placement, the refusals, and every lighting and generation
// path run through the reference interpreter against the plain formulas.
#include "Engine/Gr/Dx9/Dx9ShaderGen.h"

#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9ShaderConst.h"
#include "tests/TestUtil/Golden.h"
#include "tests/TestUtil/Gr/Vs11Interp.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace {

// These are the Direct3D 9 vertex-format bits. The skinned value 0x006 (a position with one blend
// weight) already contains the 0x002 of the plain position, so it takes the place of kFvfXyz in a
// format instead of being added to it.
constexpr uint32_t kFvfXyz = 0x002;
constexpr uint32_t kFvfSkinned = 0x006;
constexpr uint32_t kFvfNormal = 0x010;
constexpr uint32_t kFvfDiffuse = 0x040;
constexpr uint32_t kFvfTex1 = 0x100;

// The map is a flat list of pairs: a constant id, then a word with the first register in its low
// half and the register count in its high half. Readers step by two and shift or mask the second
// word.
struct Shader {
    bool ok;
    std::vector<uint32_t> tokens;
    std::vector<uint32_t> map;
};

// The number of generation words is the length of the vector, so an empty list asks for no texture
// coordinates. The bone count matters for skinned formats, where it sets the size of the palette.
Shader Generate(uint32_t key, uint32_t fvf, std::vector<uint32_t> texGens = {},
                uint32_t bones = 0) {
    Shader s;
    s.ok = Dx9ShaderGenerate(s.tokens, s.map, key, fvf, uint32_t(texGens.size()), texGens.data(),
                             bones);
    return s;
}

// The text to compare is the disassembly followed by one line of map entries. The pair {5, 4 <<
// 16} prints as " 5:c0+4", so a moved or resized constant changes the golden even when the
// instructions stay the same.
std::string Listing(const Shader& s) {
    std::string text = Vs11Disassemble(s.tokens) + "map";
    // Testing i + 1 against the size, and not i against size - 1, keeps an empty map from wrapping
    // around to a huge bound.
    for (size_t i = 0; i + 1 < s.map.size(); i += 2)
        text += " " + std::to_string(s.map[i]) + ":c" + std::to_string(s.map[i + 1] & 0xFFFF) +
                "+" + std::to_string(s.map[i + 1] >> 16);
    return text + "\n";
}

// The registers at which the map placed each id (-1 when not placed).
int RegisterOf(const Shader& s, uint32_t id) {
    for (size_t i = 0; i + 1 < s.map.size(); i += 2)
        if (s.map[i] == id)
            return int(s.map[i + 1] & 0xFFFF);
    return -1;
}

TEST(Dx9ShaderGen, PlainKeyIsPositionOnly) {
    Shader s = Generate(Dx9ShaderKeyWord(0, DX9_HAZE_NONE, 0, 0), kFvfXyz);
    ASSERT_TRUE(s.ok);
    // In Direct3D tokens this is version vs_1_1, the declaration of v0 as the position, m4x4 of
    // oPos from v0 and the matrix at c0, and the end mark. No literal is defined, as the matrix
    // product needs none.
    EXPECT_EQ(s.tokens, (std::vector<uint32_t>{0xFFFE0101, 31, 0x80000000, 0x900F0000, 20,
                                               0xC00F0000, 0x90E40000, 0xA0E40000, 0xFFFF}));
    // Id 5 is grWorldViewProj, placed at c0 with four registers.
    EXPECT_EQ(s.map, (std::vector<uint32_t>{5, 0 | 4 << 16}));
}

// The name does two jobs: it labels a failure and it names the golden that the listing is compared
// with, so renaming a case means renaming its golden.
struct GoldenCase {
    const char* name;
    uint32_t key;
    uint32_t fvf;
    std::vector<uint32_t> texGens;
    uint32_t bones;
};

TEST(Dx9ShaderGen, TokenGoldens) {
    const GoldenCase cases[] = {
        {"ShaderGenPlain", Dx9ShaderKeyWord(0, DX9_HAZE_NONE, 0, 0), kFvfXyz, {}, 0},
        {"ShaderGenSkinned",
         Dx9ShaderKeyWord(DX9_VS_DIFFUSE, DX9_HAZE_DISTANCE, 1, 0),
         kFvfSkinned | kFvfNormal,
         {},
         20},
        // 1.0 twice (the two positions' w), then 0.0 (the missing set).
        {"ShaderGenSharedLiterals",
         Dx9ShaderKeyWord(0, DX9_HAZE_NONE, 0, 0),
         kFvfXyz,
         {0x3C, 0x2C, 0x0},
         0},
        {"ShaderGenHaze", Dx9ShaderKeyWord(0, DX9_HAZE_HEIGHT, 0, 0), kFvfXyz, {}, 0},
        {"ShaderGenDualLights",
         Dx9ShaderKeyWord(DX9_VS_DIFFUSE | DX9_VS_DUAL | DX9_VS_FACING, DX9_HAZE_NONE, 2, 1),
         kFvfNormal,
         {0x2028, 0x10129},
         0},
    };
    for (const GoldenCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case goes through Listing, so the golden covers the instructions and the placement
        // of constants together. A refused key ends the whole test here, since its tokens would
        // not be worth comparing.
        Shader s = Generate(c.key, c.fvf, c.texGens, c.bones);
        ASSERT_TRUE(s.ok);
        GoldenCompare(GoldenPath("tests/Engine/Gr/Dx9/Golden", c.name), Listing(s));
    }
}

TEST(Dx9ShaderGen, ConstantsAndLiteralsArePlacedOnce) {
    // The two positions share 1.0, the missing set adds 0.0: one def after
    // grWorld (c0..2) and grWorldView (c3..5), read as .x and .y.
    Shader s = Generate(Dx9ShaderKeyWord(0, DX9_HAZE_NONE, 0, 0), kFvfXyz, {0x3C, 0x2C, 0x0});
    ASSERT_TRUE(s.ok);
    // Constants are packed without gaps: the combined matrix takes four registers, c0 to c3, the
    // world matrix three from c4, and the world-view matrix three from c7. The next free register,
    // c10, is the one the literal gets below.
    EXPECT_EQ(RegisterOf(s, DX9_CONST_WORLD_VIEW_PROJ), 0);
    EXPECT_EQ(RegisterOf(s, DX9_CONST_WORLD), 4);
    EXPECT_EQ(RegisterOf(s, DX9_CONST_WORLD_VIEW), 7);
    ASSERT_GE(s.tokens.size(), 7u);
    // Opcode 81 is def. Its six tokens are the opcode, the destination and four floats, so the
    // first def fills tokens 1 to 6, and token 7 must already be a dcl (31) if the literals share
    // one register. 0xA00F000A is c10 with all four components written.
    EXPECT_EQ(s.tokens[1], 81u);
    EXPECT_EQ(s.tokens[2], 0xA00F000Au);
    // Literals fill a register in the order of first use, with the unused components left at zero.
    // Here 1.0 lands in x and 0.0 in y.
    const float want[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    EXPECT_EQ(std::memcmp(&s.tokens[3], want, 16), 0);
    EXPECT_EQ(s.tokens[7], 31u) << "one def only";

    // Fog: distance fog reads grHazeParams, haze adds grHazeHeight.
    Shader fog = Generate(Dx9ShaderKeyWord(0, DX9_HAZE_DISTANCE, 0, 0), kFvfXyz);
    Shader haze = Generate(Dx9ShaderKeyWord(0, DX9_HAZE_HEIGHT, 0, 0), kFvfXyz);
    EXPECT_GE(RegisterOf(fog, DX9_CONST_HAZE_PARAMS), 0);
    EXPECT_EQ(RegisterOf(fog, DX9_CONST_HAZE_HEIGHT), -1);
    EXPECT_GE(RegisterOf(haze, DX9_CONST_HAZE_PARAMS), 0);
    EXPECT_GE(RegisterOf(haze, DX9_CONST_HAZE_HEIGHT), 0);

    // Skinned: the palette is c53 whatever else is placed, and the bone
    // offset follows the declarations.
    Shader skinned = Generate(Dx9ShaderKeyWord(DX9_VS_DIFFUSE, DX9_HAZE_NONE, 2, 2),
                              kFvfSkinned | kFvfNormal, {}, 12);
    ASSERT_TRUE(skinned.ok);
    std::string text = Vs11Disassemble(skinned.tokens);
    // The bone index arrives in v1.z as a fraction and has to be scaled to a register offset
    // before it goes into a0.x. The multiply must come right after the last declaration, which the
    // search string pins by spanning the line break.
    EXPECT_NE(text.find("dcl_normal v2\nmul r0.x, v1.z, c"), std::string::npos) << text;
    EXPECT_NE(text.find("mov a0.x, r0.x\n"), std::string::npos) << text;
    for (size_t i = 0; i + 1 < skinned.map.size(); i += 2)
        if (skinned.map[i] == DX9_CONST_BONES) {
            // Twelve bones of three rows each take 36 registers from c53 on.
            EXPECT_EQ(skinned.map[i + 1], 53u | 36u << 16);
        }
}

TEST(Dx9ShaderGen, KeyHoldsAtMostSevenLightsOfAKind) {
    // The count of directional lights sits in bits 0 to 2 and that of point lights in bits 3 to 5.
    // Masking 8 with 7 would give 0 and unlight the object, so the counts are capped at 7 instead.
    EXPECT_EQ(Dx9ShaderKeyWord(0, 0, 8, 8), 7u | 7u << 3)
        << "an eighth light does not wrap to none";
    // The haze mode starts at bit 6 and DX9_HAZE_NONE is 2 there, so an unfogged key is not zero.
    // This key comes to 0x200 + 0x80 + 0x28 + 3 = 0x2AB.
    EXPECT_EQ(Dx9ShaderKeyWord(DX9_VS_DUAL, DX9_HAZE_NONE, 3, 5), 0x200u | 2u << 6 | 5u << 3 | 3u);
    EXPECT_EQ(Dx9ShaderKeyWord(DX9_VS_DIFFUSE, DX9_HAZE_NONE, 9, 2),
              0x100u | 2u << 6 | 2u << 3 | 7u);
}

// Keys whose constants do not fit below c53 are refused; every accepted
// shader keeps its named and literal registers there.
TEST(Dx9ShaderGen, ConstantsBeyondTheGeneralAreaRefuseTheKey) {
    unsigned refused = 0;
    // The heaviest lighting, seven lights of both kinds with height haze, is held fixed while the
    // number of transformed coordinates grows from 0 to 8. This walks the register total across
    // the limit for both the plain and the skinned format.
    for (uint32_t transforms = 0; transforms <= 8; ++transforms) {
        for (uint32_t fvf : {kFvfNormal | kFvfTex1, kFvfSkinned | kFvfNormal | kFvfTex1}) {
            std::vector<uint32_t> gens(transforms, 0x10200 | 0x3B);  // world normal, 3-D transform
            Shader s =
                Generate(Dx9ShaderKeyWord(DX9_VS_DIFFUSE | DX9_VS_WRAPPED, DX9_HAZE_HEIGHT, 7, 7),
                         fvf, gens, 10);
            // Every named register asked for, and the literal defs.
            uint32_t total = 0;
            // The total is taken from the map even when the key is refused, so the generator has
            // to list all it asked for before giving up. The palette is left out because it begins
            // at c53, above the area being counted.
            for (size_t i = 0; i + 1 < s.map.size(); i += 2)
                if (s.map[i] != DX9_CONST_BONES)
                    total += s.map[i + 1] >> 16;
            // The defs directly follow the version token and are six tokens long, so the walk
            // begins at 1, steps by 6 and stops at the first token that is not a def.
            for (size_t i = 1; i + 1 < s.tokens.size() && s.tokens[i] == 81; i += 6)
                ++total;
            // The general area is c0 to c52, so a total of exactly 53 registers still fits and 54
            // is refused. Checking equality catches both a refusal that comes too early and an
            // overlap with the palette.
            EXPECT_EQ(s.ok, total <= 53) << transforms << " transforms, " << total << " registers";
            refused += !s.ok;
        }
    }
    // Nine transform counts and two formats make 18 shaders. Both bounds are needed to prove that
    // the sweep really crosses the limit and does not land wholly on one side.
    EXPECT_GT(refused, 0u);
    EXPECT_LT(refused, 18u);
}

TEST(Dx9ShaderGen, UnhandledVectorWritesZeroAndLogs) {
    CLogCapture log;
    // The low four bits of a generation word pick the vector and the next four the space, so 0x08
    // is vector 8 in space 0 and 0x0E is vector 14 in space 0. Neither pair has a rule, yet
    // generation still succeeds.
    Shader s =
        Generate(Dx9ShaderKeyWord(0, DX9_HAZE_NONE, 0, 0), kFvfXyz | kFvfNormal, {0x08, 0x0E});
    ASSERT_TRUE(s.ok);
    auto messages = log.DrainText();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], u"Unhandled vector / space combination 8, 0.");
    EXPECT_EQ(messages[1], u"Unhandled vector / space combination 14, 0.");
    Vs11Machine m;
    // The outputs start at 5 so that the zeros checked below cannot be mistaken for values left
    // from the start.
    m.oT[0][0] = m.oT[1][1] = 5;
    ASSERT_EQ(Vs11Run(s.tokens, m), "");
    EXPECT_EQ(m.oT[0][0], 0.0f);
    EXPECT_EQ(m.oT[1][1], 0.0f);
}

TEST(Dx9ShaderGen, VertexColourNeverLightsAndDualOnlySkipsTheFirstLight) {
    // The format carries its own diffuse colour, which wins over the lights in the key: three
    // directional and two point lights are asked for, yet no dp3, the core of each light term, may
    // appear.
    Shader coloured = Generate(Dx9ShaderKeyWord(DX9_VS_DIFFUSE | DX9_VS_DUAL, DX9_HAZE_NONE, 3, 2),
                               kFvfNormal | kFvfDiffuse);
    EXPECT_EQ(Vs11Disassemble(coloured.tokens).find("dp3"), std::string::npos);
    // Without the diffuse flag the first directional light has nowhere to go, as it belongs to
    // oD0. With one light in the key nothing remains to be summed, so oD1 is a plain move and oD0
    // is not written.
    Shader dualOnly = Generate(Dx9ShaderKeyWord(DX9_VS_DUAL, DX9_HAZE_NONE, 1, 0), kFvfNormal);
    std::string text = Vs11Disassemble(dualOnly.tokens);
    EXPECT_EQ(text.find("dp3"), std::string::npos) << text;
    EXPECT_EQ(text.find("oD0"), std::string::npos) << text;
    EXPECT_NE(text.find("mov oD1.xyz"), std::string::npos) << text;
}

// ---- The interpreter against the plain formulas ----

using V4 = std::array<float, 4>;

float Dot3(const V4& a, const V4& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
float Dot4(const V4& a, const V4& b) {
    return Dot3(a, b) + a[3] * b[3];
}
// The length comes from x, y and z only, and w passes through unchanged. The input must not be a
// zero vector, since nothing guards the division.
V4 Norm(V4 a) {
    float l = std::sqrt(Dot3(a, a));
    return {a[0] / l, a[1] / l, a[2] / l, a[3]};
}
V4 Sub(const V4& a, const V4& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2], a[3] - b[3]};
}
// All four components are scaled, w included. Callers that need a fixed w, such as an alpha of 1,
// set it afterwards.
V4 Scale(const V4& a, float s) {
    return {a[0] * s, a[1] * s, a[2] * s, a[3] * s};
}
V4 Add(const V4& a, const V4& b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]};
}

// A rigid world and view, a projection, lights and transforms; the vertex
// and its normal.
struct Scene {
    // Each matrix is stored as rows with the translation in w. The upper 3 x 3 part is a pure
    // rotation (0.36 + 0.64 = 1 in the first row), and ToObject depends on this, because it
    // inverts by transposing.
    V4 world[3] = {{0.6f, -0.8f, 0, 2}, {0.8f, 0.6f, 0, -1}, {0, 0, 1, 3}};
    V4 view[3] = {{1, 0, 0, -0.5f}, {0, 0, 1, 1}, {0, -1, 0, -8}};
    // The last row copies the view depth into the clip w, which the case for depth over w in the
    // coordinate test divides by.
    V4 proj[4] = {{1.2f, 0, 0, 0}, {0, 1.5f, 0, 0}, {0, 0, 1.1f, -0.2f}, {0, 0, 1, 0}};
    V4 camera = {0.5f, 8, -1, 1};
    V4 ambient = {0.1f, 0.15f, 0.2f, 0.3f};
    V4 dirDir[7], dirDiffuse[7], ptPos[7], ptDiffuse[7];
    V4 texTrans[8][3];
    V4 hazeParams = {0, 0, 0.05f, 1.2f};
    V4 hazeHeight = {0, 0.02f, -0.1f, 0.4f};
    V4 position = {0.3f, -0.7f, 0.4f, 1};
    V4 normal = Norm(V4{0.2f, 0.5f, 0.84f, 0});
    V4 tangent = Norm(V4{1, 0, -0.24f, 0});
    V4 bitangent = Norm(V4{-0.1f, 0.86f, -0.5f, 0});
    V4 uv = {0.25f, 0.75f, 0, 1};

    Scene() {
        for (int i = 0; i < 7; ++i) {
            dirDir[i] = Norm(V4{0.3f - 0.2f * i, -1.0f + 0.1f * i, 0.2f * (i % 3) - 0.2f, 0});
            dirDiffuse[i] = {0.2f + 0.1f * i, 0.5f, 0.7f - 0.05f * i, 1};
            // The w of the position scales the falloff, and the w of the colour is the range.
            // Light 5 gets a range of 0.5 while lying about 5 units from the vertex, so it is the
            // one point light that must add nothing.
            ptPos[i] = {2.0f + i, -1.0f + 0.5f * i, 3.0f + (i % 2), 1.5f + 0.1f * i};
            ptDiffuse[i] = {0.9f, 0.4f + 0.05f * i, 0.3f, i == 5 ? 0.5f : 4.0f + i};
        }
        // An identity with small offsets makes every row differ from its neighbours, so a swapped
        // row or a dropped component shows. Slot 0 has (1, 0.1, 0.2, 0.3) as its first row. The
        // offsets repeat every five slots, so slots 0 and 5 are equal.
        for (int t = 0; t < 8; ++t)
            for (int r = 0; r < 3; ++r)
                for (int k = 0; k < 4; ++k)
                    texTrans[t][r][k] = (r == k ? 1.0f : 0.0f) + 0.1f * float((t + r * 3 + k) % 5);
    }
    // Components past the last row stay zero. A width of 3 leaves out the translation, which is
    // what directions and normals need, while points use the full width.
    V4 Mul(const V4* rows, int n, const V4& p, int width = 4) const {
        V4 out{};
        for (int r = 0; r < n; ++r)
            out[r] = width == 4 ? Dot4(rows[r], p) : Dot3(rows[r], p);
        return out;
    }
    // rows of A after B (3 x 4 affine rows, or 4 rows for the projection).
    void Compose(const V4* a, int n, const V4* b, V4* out) const {
        // B has only three rows and is taken to end in (0, 0, 0, 1), so the w of A is added in the
        // last column alone. The output must not be one of the inputs, because their entries are
        // still read while it is written.
        for (int r = 0; r < n; ++r)
            for (int k = 0; k < 4; ++k)
                out[r][k] = a[r][0] * b[0][k] + a[r][1] * b[1][k] + a[r][2] * b[2][k] +
                            (k == 3 ? a[r][3] : 0.0f);
    }
    // Mul with three rows leaves w at zero. It is set to 1 so that a later matrix applies its
    // translation to the point.
    V4 PosWorld() const {
        V4 p = Mul(world, 3, position);
        p[3] = 1;
        return p;
    }
    V4 PosView() const {
        V4 p = Mul(view, 3, PosWorld());
        p[3] = 1;
        return p;
    }
    // The normal can go through the same matrix as points only because the world matrix is rigid.
    // A non-uniform scale would need the inverse transpose here.
    V4 NormalWorld() const {
        return Norm(Mul(world, 3, normal, 3));
    }
    V4 NormalView() const {
        return Norm(Mul(view, 3, NormalWorld(), 3));
    }
    V4 EyeWorld() const {
        return Norm(Sub(camera, PosWorld()));
    }
    V4 Clip() const {
        V4 vp[4];
        Compose(proj, 4, view, vp);
        return Mul(vp, 4, PosWorld());
    }
    // Summing the world rows weighted by the vector multiplies by the transpose, which is the
    // inverse for a pure rotation. The w of the result picks up translation terms, so only x, y
    // and z may be used.
    V4 ToObject(const V4& w) const {
        V4 out{};
        for (int r = 0; r < 3; ++r)
            out = Add(out, Scale(world[r], w[r]));
        return out;
    }
    // The frame is only nearly orthogonal, so the three dot products do not keep the length
    // exactly and the result is normalised again.
    V4 ToTangent(const V4& s) const {
        return Norm(V4{Dot3(tangent, s), Dot3(bitangent, s), Dot3(normal, s), 0});
    }

    // Loads the constants of a map and the vertex into the machine.
    void Load(const Shader& s, Vs11Machine& m) const {
        // The combined matrices are built from the same parts as the formulas, so a shader may
        // take any of the routes to clip or view space and still has to reach the same numbers.
        V4 worldView[3], viewProj[4], wvp[4];
        Compose(view, 3, world, worldView);
        Compose(proj, 4, view, viewProj);
        Compose(viewProj, 4, world, wvp);
        for (size_t i = 0; i + 1 < s.map.size(); i += 2) {
            // Only the register half of the map word is used, and the full row set of the id is
            // copied whatever count the map states. An id outside the list is reported as a
            // failure and copies nothing.
            uint32_t id = s.map[i], reg = s.map[i + 1] & 0xFFFF;
            std::vector<V4> rows;
            if (id == DX9_CONST_WORLD || id == DX9_CONST_BONES)
                rows.assign(world, world + 3);
            else if (id == DX9_CONST_VIEW)
                rows.assign(view, view + 3);
            else if (id == DX9_CONST_WORLD_VIEW)
                rows.assign(worldView, worldView + 3);
            else if (id == DX9_CONST_VIEW_PROJ)
                rows.assign(viewProj, viewProj + 4);
            else if (id == DX9_CONST_WORLD_VIEW_PROJ)
                rows.assign(wvp, wvp + 4);
            else if (id == DX9_CONST_CAMERA_POSITION)
                rows = {camera};
            else if (id == DX9_CONST_LIGHT_AMBIENT)
                rows = {ambient};
            else if (id == DX9_CONST_HAZE_PARAMS)
                rows = {hazeParams};
            else if (id == DX9_CONST_HAZE_HEIGHT)
                rows = {hazeHeight};
            else if (id >= DX9_CONST_LIGHT_DIR_DIFFUSE0 && id < DX9_CONST_LIGHT_DIR_DIFFUSE0 + 7)
                rows = {dirDiffuse[id - DX9_CONST_LIGHT_DIR_DIFFUSE0]};
            else if (id >= DX9_CONST_LIGHT_DIR_DIR0 && id < DX9_CONST_LIGHT_DIR_DIR0 + 7)
                rows = {dirDir[id - DX9_CONST_LIGHT_DIR_DIR0]};
            else if (id >= DX9_CONST_LIGHT_PT_DIFFUSE0 && id < DX9_CONST_LIGHT_PT_DIFFUSE0 + 7)
                rows = {ptDiffuse[id - DX9_CONST_LIGHT_PT_DIFFUSE0]};
            else if (id >= DX9_CONST_LIGHT_PT_POS0 && id < DX9_CONST_LIGHT_PT_POS0 + 7)
                rows = {ptPos[id - DX9_CONST_LIGHT_PT_POS0]};
            else if (id >= DX9_CONST_TEX_TRANS0 && id < DX9_CONST_TEX_TRANS0 + 8)
                rows.assign(texTrans[id - DX9_CONST_TEX_TRANS0],
                            texTrans[id - DX9_CONST_TEX_TRANS0] + 3);
            else
                ADD_FAILURE() << "unexpected constant " << id;
            // The palette: the vertex's bone 9 holds the world transform.
            if (id == DX9_CONST_BONES)
                reg += 27;
            // For a skinned shader the offset of 27 registers puts the rows at c80 to c82, so a
            // wrongly computed bone offset reads something other than the world matrix.
            for (size_t r = 0; r < rows.size(); ++r)
                std::memcpy(m.c[reg + r], rows[r].data(), 16);
        }
        // All inputs are filled whether or not the shader declares them. They follow the fixed
        // slots of the generator: v0 position, v1 blend data, v2 normal, v3 tangent, v4 bitangent
        // and v7 the first texture coordinate.
        std::memcpy(m.v[0], position.data(), 16);
        // A byte of 9 reads as 9/255 in a normalised vertex colour. The shader must turn that into
        // 27 registers, nine bones of three rows.
        m.v[1][2] = 9.0f / 255.0f;
        std::memcpy(m.v[2], normal.data(), 16);
        std::memcpy(m.v[3], tangent.data(), 16);
        std::memcpy(m.v[4], bitangent.data(), 16);
        std::memcpy(m.v[7], uv.data(), 16);
    }
};

struct Lighting {
    V4 d0, d1;  // expected oD0, oD1
};

// This is the lighting written out plainly, from the same key bits the generator reads. It keeps
// two sums: one for oD0, and a second one that is used only by keys with the dual flag.
Lighting ExpectedColours(const Scene& sc, uint32_t key) {
    bool dual = key & DX9_VS_DUAL, diffuse = key & DX9_VS_DIFFUSE;
    uint32_t dirs = key & 7, points = (key >> 3) & 7;
    V4 n = sc.NormalWorld(), pw = sc.PosWorld();
    float facing = Dot3(sc.EyeWorld(), n);
    // A dual key moves the ambient light to the second sum and starts the first at black, so that
    // the first carries nothing but the leading directional light.
    V4 acc = dual ? V4{} : sc.ambient, accDual = sc.ambient;
    for (uint32_t i = (dual && !diffuse) ? 1 : 0; i < dirs; ++i) {
        // Light directions point away from the light, so the dot product is negated to be positive
        // on the lit side.
        float t = -Dot3(n, sc.dirDir[i]);
        if (key & DX9_VS_WRAPPED)
            t = (t * 0.5f + 0.5f) * (t * 0.5f + 0.5f);
        // With the facing flag the term is multiplied by the eye-normal product and not clamped. A
        // surface seen from behind and lit from behind gives minus times minus, so it comes out
        // bright, while opposite sides give a negative term.
        t = (key & DX9_VS_FACING) ? t * facing : std::max(t, 0.0f);
        V4& into = (dual && i > 0) ? accDual : acc;
        into = Add(into, Scale(sc.dirDiffuse[i], t));
    }
    for (uint32_t i = 0; i < points; ++i) {
        V4 l = Sub(sc.ptPos[i], pw);
        float dist = std::sqrt(Dot3(l, l));
        float a = Dot3(n, Scale(l, 1 / dist));
        a = (key & DX9_VS_FACING) ? a * facing : std::max(a, 0.0f);
        // The light falls off with one over the distance and is cut hard at its range. The test is
        // strict, so a vertex exactly at the range gets nothing.
        a = a / dist * sc.ptPos[i][3] * (dist < sc.ptDiffuse[i][3] ? 1.0f : 0.0f);
        V4& into = dual ? accDual : acc;
        into = Add(into, Scale(sc.ptDiffuse[i], a));
    }
    float half = (key & DX9_VS_HALVE) ? 0.5f : 1.0f;
    Lighting out{};
    if (!dual) {
        out.d0 = Scale(acc, half);
        out.d0[3] = 1;
        return out;
    }
    // A lone light leaves the second sum without light terms, so no correction is made. Otherwise
    // the negative part of the second sum is moved into oD0: 0.5 with -0.2 gives 0.3. That part is
    // negative only when the facing flag lets terms go below zero.
    if (dirs + points == 1)
        out.d0 = Scale(acc, half);
    else
        for (int k = 0; k < 4; ++k)
            out.d0[k] = (acc[k] + std::min(accDual[k], 0.0f)) * half;
    out.d1 = Scale(accDual, half);
    out.d1[3] = 1;
    return out;
}

// The caller says how many components have a defined value, so that leftovers in the others are
// not compared.
void ExpectNear(const float* got, const V4& want, int components, const std::string& what) {
    for (int k = 0; k < components; ++k)
        EXPECT_NEAR(got[k], want[k], 1e-4f) << what << " component " << k;
}

TEST(Dx9ShaderGen, LightingMatchesTheFormulas) {
    Scene sc;
    std::vector<uint32_t> keys;
    // The first two keys sweep each kind of light alone from none to seven. The third shares seven
    // lights out between both kinds under the dual flag, so each split is covered without
    // exceeding either count.
    for (uint32_t lights = 0; lights <= 7; ++lights) {
        keys.push_back(Dx9ShaderKeyWord(DX9_VS_DIFFUSE, DX9_HAZE_NONE, lights, 0));
        keys.push_back(Dx9ShaderKeyWord(DX9_VS_DIFFUSE, DX9_HAZE_NONE, 0, lights));
        keys.push_back(
            Dx9ShaderKeyWord(DX9_VS_DIFFUSE | DX9_VS_DUAL, DX9_HAZE_NONE, lights, 7 - lights));
    }
    keys.push_back(
        Dx9ShaderKeyWord(DX9_VS_DIFFUSE | DX9_VS_WRAPPED | DX9_VS_HALVE, DX9_HAZE_NONE, 3, 2));
    keys.push_back(Dx9ShaderKeyWord(DX9_VS_DIFFUSE | DX9_VS_FACING, DX9_HAZE_NONE, 2, 2));
    // One directional light and no point light reaches the special case of a dual key, where oD0
    // takes no correction from the second sum.
    keys.push_back(
        Dx9ShaderKeyWord(DX9_VS_DIFFUSE | DX9_VS_DUAL | DX9_VS_HALVE, DX9_HAZE_NONE, 1, 0));
    keys.push_back(Dx9ShaderKeyWord(DX9_VS_DIFFUSE | DX9_VS_DUAL | DX9_VS_HALVE | DX9_VS_FACING,
                                    DX9_HAZE_NONE, 3, 3));
    // Without the diffuse flag the first of the four lights is skipped, and only oD1 is compared.
    keys.push_back(Dx9ShaderKeyWord(DX9_VS_DUAL, DX9_HAZE_NONE, 4, 1));
    // Bone 9 holds the world matrix, so the skinned format must give the same position and colours
    // as the plain one, and a single set of expected values serves both.
    for (uint32_t fvf : {kFvfXyz | kFvfNormal, kFvfSkinned | kFvfNormal}) {
        for (uint32_t key : keys) {
            std::string what = "key " + std::to_string(key) + " fvf " + std::to_string(fvf);
            Shader s = Generate(key, fvf, {}, 16);
            ASSERT_TRUE(s.ok) << what;
            Vs11Machine m;
            sc.Load(s, m);
            ASSERT_EQ(Vs11Run(s.tokens, m), "") << what;
            ExpectNear(m.oPos, sc.Clip(), 4, what + " oPos");
            Lighting want = ExpectedColours(sc, key);
            // Under the dual flag the alpha of oD0 is just a by-product of the sums, so three
            // components are compared. Otherwise alpha must be exactly 1.
            if (key & DX9_VS_DIFFUSE)
                ExpectNear(m.oD[0], want.d0, (key & DX9_VS_DUAL) ? 3 : 4, what + " oD0");
            if (key & DX9_VS_DUAL)
                ExpectNear(m.oD[1], want.d1, 4, what + " oD1");
        }
    }
}

// A tangent frame stored as colours (0..1 per component) lights and
// generates as the same frame given directly.
TEST(Dx9ShaderGen, PackedTangentFrameMatchesThePlainOne) {
    Scene sc;
    const uint32_t key = Dx9ShaderKeyWord(DX9_VS_DIFFUSE | DX9_VS_FACING, DX9_HAZE_NONE, 2, 1);
    // These words ask for the eye, half-angle and light vectors in tangent space, so all three
    // axes of the frame are used by the coordinates as well as the normal by the lighting.
    const std::vector<uint32_t> gens = {0x0018, 0x0019, 0x001A};
    Shader plain = Generate(key, kFvfXyz | kFvfNormal | D3DFVF_TANGENT | D3DFVF_BITANGENT, gens);
    Shader packed = Generate(key, kFvfXyz | D3DFVF_TANGENT_FRAME, gens);
    ASSERT_TRUE(plain.ok && packed.ok);
    Vs11Machine a, b;
    sc.Load(plain, a);
    sc.Load(packed, b);
    // Load has written the signed frame into both machines, so only the second is changed to the
    // stored form: -1 becomes 0, 0 becomes 0.5 and 1 stays 1. This has to come after Load and
    // before the run.
    for (int reg : {2, 3, 4})
        for (int k = 0; k < 4; ++k)
            b.v[reg][k] = b.v[reg][k] * 0.5f + 0.5f;
    ASSERT_EQ(Vs11Run(plain.tokens, a), "");
    ASSERT_EQ(Vs11Run(packed.tokens, b), "");
    ExpectNear(b.oD[0], {a.oD[0][0], a.oD[0][1], a.oD[0][2], a.oD[0][3]}, 4, "oD0");
    for (int t = 0; t < 3; ++t)
        ExpectNear(b.oT[t], {a.oT[t][0], a.oT[t][1], a.oT[t][2], a.oT[t][3]}, 3,
                   "oT" + std::to_string(t));
}

TEST(Dx9ShaderGen, TexCoordsAndFogMatchTheFormulas) {
    Scene sc;
    V4 eyeView = Scale(Norm(sc.PosView()), -1);
    V4 nView = sc.NormalView();
    // The light direction points away from the light, so subtracting it adds the vector towards
    // the light to the eye vector.
    V4 halfWorld = Norm(Sub(sc.EyeWorld(), sc.dirDir[0]));
    // This is the usual reflection i - 2(i.n)n with the incoming ray i taken as the reversed eye
    // vector, all in view space.
    V4 reflected = Sub(Scale(eyeView, -1), Scale(nView, 2 * Dot3(Scale(eyeView, -1), nView)));
    V4 clip = sc.Clip();
    // Rows that are not asked for leave zeros, and each row is a full four-component product, so
    // the caller has to supply the w it expects the shader to use.
    auto transform = [&](int t, V4 p, int rows) {
        V4 out{};
        for (int r = 0; r < rows; ++r)
            out[r] = Dot4(p, sc.texTrans[t][r]);
        return out;
    };
    // The word is the generation word under test. When colour is set the result is read from oD0
    // in place of the first texture coordinate, and it is expected biased by x * 0.5 + 0.5.
    struct Case {
        uint32_t word;
        V4 want;
        int components;
        bool colour;
    };
    const Case cases[] = {
        {0x0000, sc.uv, 2, false},
        {0x0001, {0, 0}, 2, false},  // a set the format lacks
        {DX9_TEXGEN_NONE, {0, 0}, 2, false},
        {0x002C, sc.PosView(), 2, false},
        {0x013C, sc.PosWorld(), 4, false},
        {0x000C, sc.position, 2, false},
        {0x0028, eyeView, 2, false},
        {0x0238, sc.EyeWorld(), 3, false},
        {0x0018, sc.ToTangent(Scale(sc.ToObject(sc.EyeWorld()), -1)), 3, false},
        {0x0039, halfWorld, 3, false},
        {0x0029, sc.Mul(sc.view, 3, halfWorld, 3), 3, false},
        {0x0019, sc.ToTangent(sc.ToObject(halfWorld)), 3, false},
        {0x003A, Scale(sc.dirDir[0], -1), 3, false},
        {0x000A, sc.ToObject(Scale(sc.dirDir[0], -1)), 3, false},
        {0x001A, sc.ToTangent(sc.ToObject(Scale(sc.dirDir[0], -1))), 3, false},
        {0x010B, sc.normal, 3, false},
        {0x011B, {0, 0, 1, 1}, 4, false},
        {0x022B, nView, 3, false},
        {0x023B, sc.NormalWorld(), 3, false},
        {0x000D, {clip[2] / clip[3]}, 1, false},
        {0x2028, reflected, 2, false},
        {0x042B, {nView[0] * 0.5f + 0.5f, -nView[1] * 0.5f + 0.5f}, 2, false},
        {0x8000, transform(0, {sc.uv[0], sc.uv[1], 1, 1}, 2), 2, false},
        {0x1023B,
         transform(0, {sc.NormalWorld()[0], sc.NormalWorld()[1], sc.NormalWorld()[2], 1}, 3), 3,
         false},
        {0x1013C,
         [&] {
             // The transform has three rows, but four components are asked for, so the third is
             // repeated in w as the divisor of a projected lookup.
             V4 p = sc.PosWorld();
             V4 q = transform(0, p, 3);
             q[3] = q[2];
             return q;
         }(),
         4, false},
        {0x2003B, Add(Scale(sc.NormalWorld(), 0.5f), V4{0.5f, 0.5f, 0.5f, 0.5f}), 3, true},
        {0x6013C,
         [&] {
             // The word swaps x and w after the bias. As w is 1, the first component must be 1.0,
             // and the world x of 2.74 shows up last as 1.87, beyond 1 because nothing is clamped
             // here.
             V4 p = sc.PosWorld();
             return V4{p[3] * 0.5f + 0.5f, p[1] * 0.5f + 0.5f, p[2] * 0.5f + 0.5f,
                       p[0] * 0.5f + 0.5f};
         }(),
         4, true},
    };
    for (uint32_t fvf : {kFvfXyz | kFvfNormal | kFvfTex1 | D3DFVF_TANGENT | D3DFVF_BITANGENT,
                         kFvfSkinned | kFvfNormal | kFvfTex1 | D3DFVF_TANGENT | D3DFVF_BITANGENT}) {
        for (const Case& c : cases) {
            std::string what = "word " + std::to_string(c.word) + " fvf " + std::to_string(fvf);
            // The word goes second, after a plain set, so that its
            // transform is grTexTrans1 ... in place of 0: use slot 0 alone.
            Shader s = Generate(Dx9ShaderKeyWord(0, DX9_HAZE_NONE, 0, 0), fvf, {c.word}, 16);
            ASSERT_TRUE(s.ok) << what;
            Vs11Machine m;
            // The key has no lights, yet the half-angle and light words read directional light 0.
            // Its direction is then placed by the coordinate code alone, and Load fills it because
            // it follows the map.
            sc.Load(s, m);
            ASSERT_EQ(Vs11Run(s.tokens, m), "") << what << "\n" << Vs11Disassemble(s.tokens);
            ExpectNear(c.colour ? m.oD[0] : m.oT[0], c.want, c.components, what);
        }
    }
    // Fog: distance fog of the view depth, haze the larger of that and the
    // height term, each capped by the height fog.
    float depth = sc.PosView()[2];
    // The view depth is -6.82 here, so the distance fog is 6.82 * 0.05 + 1.2 = 1.541.
    float fog = -depth * sc.hazeParams[2] + sc.hazeParams[3];
    float height = -sc.PosWorld()[2] * sc.hazeHeight[2] + sc.hazeHeight[3];
    float far = -depth * sc.hazeHeight[1] + 1.0f;
    for (uint32_t fvf : {kFvfXyz, kFvfSkinned}) {
        for (uint32_t mode : {DX9_HAZE_DISTANCE, DX9_HAZE_HEIGHT}) {
            Shader s = Generate(Dx9ShaderKeyWord(0, mode, 0, 0), fvf, {}, 16);
            Vs11Machine m;
            sc.Load(s, m);
            ASSERT_EQ(Vs11Run(s.tokens, m), "");
            // Height haze takes the smaller of the two fogs and then raises it to the far term at
            // least. With fog 1.541, height 0.74 and far 1.1364 the far term decides. Swapping the
            // min and the max would give 0.74.
            float want = mode == DX9_HAZE_DISTANCE ? fog : std::max(std::min(fog, height), far);
            EXPECT_NEAR(m.oFog[0], want, 1e-4f) << "mode " << mode << " fvf " << fvf;
        }
    }
}

TEST(Dx9ShaderGen, ConstantNamesFindTheirIds) {
    const char* names[] = {"grProjection", "grView",          "grViewProj",    "grWorld",
                           "grWorldView",  "grWorldViewProj", "grLightAmbient"};
    // The array is in id order, so this fixes the ids 0 to 6 that the map and the goldens contain.
    for (uint32_t id = 0; id < 7; ++id)
        EXPECT_EQ(Dx9ShaderFindConstant(names[id]), id);
    // Numbered names are the id of the first plus the digit: 44 less 5 puts grTexTrans0 at 39,
    // directly after grLightPtPos7 at 38.
    EXPECT_EQ(Dx9ShaderFindConstant("grTexTrans5"), 44u);
    EXPECT_EQ(Dx9ShaderFindConstant("grBones"), 53u);
    EXPECT_EQ(Dx9ShaderFindConstant("grLightPtPos7"), 38u);
    EXPECT_EQ(Dx9ShaderFindConstant("grHazeParams"), 52u);
    // Only a whole name in the exact case matches. Empty text, a prefix, a name with a tail and a
    // lower-case variant all count as the user's own constants.
    for (const char* other : {"", "g", "worldMatrix", "grWorl", "grWorldViewProjX", "grbones"})
        EXPECT_EQ(Dx9ShaderFindConstant(other), DX9_CONST_USER) << other;
}

}  // namespace
