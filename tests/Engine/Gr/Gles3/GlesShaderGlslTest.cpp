// Direct3D 9 shader tokens to GLSL ES 3.00: exact texts for the edge cases,
// the ES forms of what desktop GLSL would write, and the failed translations
// of bad tokens. Every text a test makes is compiled by glslang.
#include "Engine/Gr/Gles3/GlesShaderGlsl.h"

#include "Base/Rtl/Hash.h"
#include "Engine/Gr/BackEnd/ShaderTokens.h"

#include "tests/TestUtil/Gr/ShaderAsm.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace shasm;

// glslang's verdict on a text: empty when it compiles, else its output.
std::string Glslang(const std::string& text, bool fragment) {
    // The process id and test name keep parallel test processes apart. Several calls within one
    // test share the path, which works because each call removes the directory before it returns.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("vh-glsl-" + std::to_string(::getpid()) + "-" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    // glslang takes the shader stage from the file extension, so the wrong suffix would check the
    // text against the other stage's rules.
    const auto file = dir / (fragment ? "shader.frag" : "shader.vert");
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // validator opens the file.
    std::ofstream(file) << text;
    const std::string log = (dir / "log.txt").string();
    const std::string command =
        std::string(VH_GLSLANG_VALIDATOR) + " " + file.string() + " > " + log;
    const int status = std::system(command.c_str());
    std::string output;
    // The log is read only on failure. The shader text is appended to it, so a failed comparison
    // with the empty string prints both the errors and the source they refer to.
    if (status != 0) {
        std::ifstream in(log);
        output.assign(std::istreambuf_iterator<char>(in), {});
        output = "glslang failed:\n" + output + "\n" + text;
    }
    // This has to come after the log is read, since the log lives in the same directory.
    std::filesystem::remove_all(dir);
    return output;
}

// Two parallel lists: names[i] belongs to words[i]. A word holds the first constant register in
// its low half and the register count above it, so 8 | 4 << 16 covers c8 to c11. Translate passes
// only the size of names as the count, so words must be at least as long.
struct Named {
    std::vector<const char*> names;
    std::vector<uint32_t> words;
};

// Runs the translator on one program and returns its text, which is empty when the translation
// fails. The source struct only points into the caller's vectors, so both must stay alive until
// the call returns. Tests that expect a failure call this directly; the others go through
// Compiled.
std::string Translate(const std::vector<uint32_t>& tokens, const Named& named = {},
                      uint32_t fvf = 0, uint32_t flip = 0, uint32_t projected = 0) {
    // VH_SHADER_SEED_DIR=fuzz/corpus/GlesShaderGlslFuzz writes every test
    // program as a seed of the translator's fuzz target.
    if (const char* seeds = std::getenv("VH_SHADER_SEED_DIR")) {
        char name[16];
        // The name is the hash of the tokens alone, so running the tests again overwrites a seed
        // instead of adding another. Eight hex digits and the terminator fit easily in the 16
        // bytes.
        std::snprintf(name, sizeof name, "%08x", ByteHash(tokens.data(), tokens.size() * 4));
        std::ofstream seed(std::filesystem::path(seeds) / name, std::ios::binary);
        // The three bytes before the tokens carry the other inputs in reduced form: 0 for an fvf
        // of exactly 0x1 and 1 for any other value, then the low byte of each mask. The named
        // constants are not stored.
        const char header[3] = {char(fvf == 0x1 ? 0 : 1), char(flip), char(projected)};
        seed.write(header, 3);
        seed.write(reinterpret_cast<const char*>(tokens.data()),
                   std::streamsize(tokens.size() * 4));
    }
    GlesShaderSource source;
    source.tokens = tokens.data();
    source.tokenCount = tokens.size();
    source.namedCount = named.names.size();
    source.names = named.names.data();
    source.registerWords = named.words.data();
    source.fvf = fvf;
    source.flipMask = flip;
    source.projectedMask = projected;
    return GlesTranslateShader(source);
}

// Translates and compiles; the text for further checks.
std::string Compiled(const std::vector<uint32_t>& tokens, const Named& named = {}, uint32_t fvf = 0,
                     uint32_t flip = 0, uint32_t projected = 0) {
    // The stage comes from the first token, so the program must not be empty. The checks do not
    // abort, so the text is returned even after a failure and the caller's own checks still run
    // and print it.
    const std::string text = Translate(tokens, named, fvf, flip, projected);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(Glslang(text, GlesShaderIsFragment(tokens[0])), "");
    return text;
}

// A plain substring search: it says nothing about where a piece stands or how often. Pieces that
// include indentation and line ends therefore pin whole lines, and several lines in one piece also
// pin their order.
bool Has(const std::string& text, const std::string& piece) {
    return text.find(piece) != std::string::npos;
}

TEST(GlesShaderGlsl, MadOfPositionAndTwoNamedConstants) {
    // The output register is declared with usage 0, position, and that declaration is what turns
    // writes to it into gl_Position. Constants 4 and 5 are covered by names of one register each,
    // so they print without an index.
    const auto tokens = Program(VS(2, 0))
                            .Dcl(DclUsage(0), Dst(V, 0))
                            .Dcl(DclUsage(0), Dst(OT, 0))
                            .Op(4, {Dst(R, 0), Src(V, 0), Src(C, 4), Src(C, 5)})
                            .Op(1, {Dst(OT, 0), Src(R, 0)})
                            .End();
    const std::string text =
        Compiled(tokens, {{"grHazeParams", "grHazeColor"}, {4 | 1 << 16, 5 | 1 << 16}}, 0x1);
    // The whole text is compared, so a change to the preamble, the spacing or the order of
    // declarations shows up here. The three-component position is widened with w = 1.0, and fog is
    // zeroed because the program never writes it.
    EXPECT_EQ(text,
              "#version 300 es // vertex shader\n"
              "precision highp float;\n"
              "uniform vec4 grHazeParams;\n"
              "uniform vec4 grHazeColor;\n"
              "\n"
              "layout(location = 0) in vec3 a_position;\n"
              "out vec4 v_fog;\n"
              "void main () {\n"
              "\n"
              "    vec4 r0 = vec4(0.0);\n"
              "    r0.xyzw = ((vec4(a_position, 1.0).xyzw) * (grHazeParams.xyzw) + "
              "(grHazeColor.xyzw)).xyzw;\n"
              "    gl_Position.xyzw = (r0.xyzw).xyzw;\n"
              "    v_fog = vec4(0.0);\n"
              "}\n");
}

TEST(GlesShaderGlsl, PixelShader11TextureMoveWritesFragColourThroughS0) {
    // In model 1.1 the texture instruction has only a destination: its number selects both the
    // sampler and the coordinate set. A later read of t0 then means the fetched colour in s0, not
    // the coordinate, and r0 is the shader's colour output.
    const auto tokens = Program(PS(1, 1)).Op(66, {Dst(T, 0)}).Op(1, {Dst(R, 0), Src(T, 0)}).End();
    const std::string text = Compiled(tokens);
    EXPECT_TRUE(Has(text, "uniform sampler2D s_tex0;\n")) << text;
    EXPECT_TRUE(Has(text, "in vec4 v_texcoord0;\n")) << text;
    EXPECT_TRUE(Has(text,
                    "    vec4 s0 = vec4(0.0);\n"
                    "    s0.xyzw = (texture(s_tex0, v_texcoord0.xy)).xyzw;\n"
                    "    fragColor.xyzw = (s0.xyzw).xyzw;\n"
                    "    // Handle alpha testing\n"))
        << text;
    EXPECT_TRUE(Has(text, "in vec4 v_fog;\nout vec4 fragColor;\n")) << text;
}

// The shift applies before the clamp (a shifted, saturated result stays in
// 0..1).
TEST(GlesShaderGlsl, ResultShiftsAndSaturate) {
    // The shift is a signed four-bit exponent: 2 multiplies by 4, and 15 stands for -1 and halves.
    // The order matters for an r1.x of 3: halving gives 1.5 and the clamp 1.0, whereas clamping
    // first would end at 0.5. The last move has no shift and one component, so its clamp is
    // written inline.
    const auto tokens = Program(PS(1, 4))
                            .Op(2, {Dst(R, 1, 0xF, false, 2), Src(V, 0), Src(V, 1)})
                            .Op(1, {Dst(R, 2, 0x3, true, 15), Src(R, 1)})
                            .Op(1, {Dst(R, 0, 0x8, true), Src(R, 2, 0x00)})
                            .End();
    const std::string text = Compiled(tokens);
    EXPECT_TRUE(Has(text,
                    "    r1.xyzw = ((v_output0.xyzw) + (v_output1.xyzw)).xyzw;\n"
                    "    r1.xyzw = r1.xyzw * 4.0;\n"
                    "    r2.xy = (r1.xyzw).xy;\n"
                    "    r2.xy = r2.xy * 1.0/2.0;\n"
                    "    r2.xy = clamp(r2.xy, 0.0, 1.0);\n"
                    "    fragColor.w = clamp((r2.xxxx).x, 0.0, 1.0);\n"))
        << text;
}

TEST(GlesShaderGlsl, RepRunsItsCountAndNests) {
    // The outer count is 0 and the inner one 3. The expected loops test before the body, so i0
    // runs it zero times, while i1 would run it with j at 3, 2 and 1. Each nesting level needs its
    // own variable, or the inner loop would spoil the outer count.
    const auto tokens = Program(VS(2, 0))
                            .Defi(0, 0, 0, 0, 0)
                            .Defi(1, 3, 0, 0, 0)
                            .Op(38, {Src(I, 0)})
                            .Op(38, {Src(I, 1)})
                            .Op(2, {Dst(R, 0), Src(R, 0), Src(C, 0)})
                            .Op(39, {})
                            .Op(39, {})
                            .Op(1, {Dst(RAST, 0), Src(R, 0)})
                            .End();
    const std::string text = Compiled(tokens, {{"grStep"}, {0 | 1 << 16}});
    EXPECT_TRUE(Has(text, "    vec4 i0 = vec4(0.0, 0.0, 0.0, 0.0);\n")) << text;
    EXPECT_TRUE(Has(text, "for (float i = i0.x; i > 0.0; i -= 1.0) {\n")) << text;
    EXPECT_TRUE(Has(text, "for (float j = i1.x; j > 0.0; j -= 1.0) {\n")) << text;
    // The twelve spaces show that the addition sits inside both loops.
    EXPECT_TRUE(Has(text, "            r0.xyzw = ((r0.xyzw) + (grStep.xyzw)).xyzw;\n")) << text;
}

TEST(GlesShaderGlsl, VertexShaderWithoutFogOutputZeroesIt) {
    // The literal is added after the move that reads it, yet the text can only compile if c_0000
    // is declared ahead of that use.
    const std::string text =
        Compiled(Program(VS(1, 1)).Op(1, {Dst(RAST, 0), Src(C, 0)}).Def(0, 1, 2, 3, 4).End());
    EXPECT_TRUE(Has(text, "out vec4 v_fog;\n")) << text;
    // The zeroing must be the last statement of main, so the check is on the end of the text and
    // not just on its presence.
    EXPECT_TRUE(text.ends_with("    v_fog = vec4(0.0);\n}\n")) << text;
    EXPECT_TRUE(Has(text, "    vec4 c_0000 = vec4(1.000000, 2.000000, 3.000000, 4.000000);\n"))
        << text;

    // Register 1 of this output file is fog. Writing only its x component already counts as
    // writing it; a closing zero would wipe out the value just stored.
    const std::string written =
        Compiled(Program(VS(1, 1)).Op(1, {Dst(RAST, 1, 1), Src(C, 0)}).Def(0, 1, 2, 3, 4).End());
    EXPECT_FALSE(Has(written, "v_fog = vec4(0.0)")) << written;
    EXPECT_TRUE(Has(written, "    v_fog.x = (c_0000.xyzw).x;\n")) << written;
}

TEST(GlesShaderGlsl, SamplerDeclarationsInTheirEsForms) {
    // The four declarations cover a 2D, a 1D, a volume and a cube sampler. ES has no 1D samplers,
    // so that one becomes a 2D sampler read at y = 0.5. It also has no default precision for
    // sampler3D, so without highp the declaration would not compile.
    const auto tokens = Program(PS(2, 0))
                            .Dcl(DclSampler(2), Dst(S, 0))
                            .Dcl(DclSampler(1), Dst(S, 1))
                            .Dcl(DclSampler(4), Dst(S, 2))
                            .Dcl(DclSampler(3), Dst(S, 3))
                            .Dcl(DclUsage(0), Dst(T, 0))
                            .Op(66, {Dst(R, 0), Src(T, 0), Src(S, 0)})
                            .Op(66, {Dst(R, 1), Src(T, 0), Src(S, 1)})
                            .Op(66 | 1 << 17, {Dst(R, 2), Src(T, 0), Src(S, 2)})
                            .Op(66 | 1 << 16, {Dst(R, 3), Src(T, 0), Src(S, 3)})
                            .Op(4, {Dst(R, 0), Src(R, 0), Src(R, 1), Src(R, 2)})
                            .Op(2, {Dst(R, 0), Src(R, 0), Src(R, 3)})
                            .Op(5, {Dst(OC, 0), Src(R, 0), Src(MISC, 1)})
                            .End();
    // Flip mask 0x2 has only bit 1 set, so the y reversal and the half-texel offset appear for
    // s_tex1 while s_tex0 keeps its plain coordinate.
    const std::string text = Compiled(tokens, {}, 0, 0x2);
    EXPECT_TRUE(Has(text,
                    "uniform sampler2D s_tex0;\n"
                    "uniform sampler2D s_tex1;\n"
                    "uniform highp sampler3D s_tex2;\n"
                    "uniform samplerCube s_tex3;\n"))
        << text;
    EXPECT_TRUE(Has(text, "texture(s_tex0, v_texcoord0.xy)")) << text;
    EXPECT_TRUE(Has(text,
                    "texture(s_tex1, vec2((vec2(v_texcoord0.x, 0.5)).x, 1.0 - (vec2(v_texcoord0.x, "
                    "0.5)).y) + (vec2(-0.5, 0.5) / vec2(textureSize(s_tex1, 0))))"))
        << text;
    // Bit 17 on the texture opcode asks for a bias. Sampler 2 takes it from the third component of
    // the first vector.
    EXPECT_TRUE(
        Has(text, "texture(s_tex2, v_texcoord0.xyz, gr_fragmentRenderState.samplerBiases[0].z)"))
        << text;
    // Bit 16 asks for projection, which divides the coordinate by its w.
    EXPECT_TRUE(Has(text, "texture(s_tex3, v_texcoord0.xyz / v_texcoord0.w)")) << text;
    EXPECT_TRUE(Has(text, "vec4(gl_FrontFacing ? 1.0 : -1.0)")) << text;
}

TEST(GlesShaderGlsl, FlowControlAndModel3Varyings) {
    // An if on a boolean constant whose else branch holds a comparison, so the two closing endifs
    // end the inner block first and then the outer one. Comparison code 4 is less-than; source
    // modifier 11 is the absolute value and 6 is one minus the value.
    const auto vertex = Program(VS(3, 0))
                            .Dcl(DclUsage(0), Dst(V, 0))
                            .Dcl(DclUsage(0), Dst(OT, 0))
                            .Dcl(DclUsage(10, 0), Dst(OT, 1))
                            .Op(1, {Dst(OT, 0), Src(V, 0)})
                            .Op(40, {Src(B, 0)})
                            .Op(1, {Dst(OT, 1), Src(C, 0, 0xE4, 11)})
                            .Op(42, {})
                            .Op(41 | 4 << 16, {Src(C, 0, 0x00), Src(C, 1, 0x55)})
                            .Op(1, {Dst(OT, 1), Src(C, 1, 0xE4, 6)})
                            .Op(43, {})
                            .Op(43, {})
                            .End();
    const std::string vs = Compiled(vertex, {{"grA", "grB"}, {0 | 1 << 16, 1 | 1 << 16}}, 0x1);
    EXPECT_TRUE(Has(vs, "out vec4 v_color0;\n")) << vs;
    EXPECT_TRUE(Has(vs, "uniform bool b0;\n")) << vs;
    EXPECT_TRUE(Has(vs, "\nif (b0) {\n")) << vs;
    EXPECT_TRUE(Has(vs, "\nif (all(lessThan(grA.xxxx, grB.yyyy))) {\n")) << vs;

    // The pixel shader reads colour 0 from v3 while the vertex shader wrote it to output 1. Both
    // texts must still say v_color0: the stages are linked by usage and usage index, not by
    // register number.
    const auto pixel = Program(PS(3, 0))
                           .Dcl(DclUsage(10, 0), Dst(V, 3))
                           .Op(88, {Dst(OC, 0), Src(V, 3), Src(V, 3, 0x1B), Src(V, 3, 0xE4, 1)})
                           .End();
    const std::string ps = Compiled(pixel);
    EXPECT_TRUE(Has(ps, "in vec4 v_color0;\n")) << ps;
}

TEST(GlesShaderGlsl, MatricesReadTheirRows) {
    // A matrix instruction names only its first constant and reads the following registers as
    // further rows. Constant 12 lies just past grViewProj, which covers 8 to 11, and so can hold a
    // literal.
    const auto tokens = Program(VS(2, 0))
                            .Dcl(DclUsage(0), Dst(V, 0))
                            .Dcl(DclUsage(3), Dst(V, 1))
                            .Op(20, {Dst(RAST, 0), Src(V, 0), Src(C, 8)})
                            .Op(23, {Dst(R, 0, 0x7), Src(V, 1), Rel(Src(C, 20))})
                            .Op(46, {Dst(A, 0, 1), Src(C, 12, 0x00)})
                            .Op(36, {Dst(R, 1), Src(R, 0)})
                            .Op(8, {Dst(OT, 0, 1), Src(R, 1), Src(C, 12)})
                            .Def(12, 0, 1, 0, 0)
                            .End();
    const std::string text =
        Compiled(tokens, {{"grViewProj", "grBones"}, {8 | 4 << 16, 20 | 201 << 16}}, 0x5);
    // GLSL fills a mat4 by columns, and a vector times a matrix takes the dot product with each
    // column. Passing the registers as columns with the vector on the left thus gives one dot
    // product per register, as m4x4 requires; swapping the operands would transpose the matrix.
    EXPECT_TRUE(Has(text,
                    "gl_Position.xyzw = ((vec4(a_position, 1.0).xyzw) * mat4(\n"
                    "    vec4(grViewProj[0].xyzw),\n"
                    "    vec4(grViewProj[1].xyzw),\n"
                    "    vec4(grViewProj[2].xyzw),\n"
                    "    vec4(grViewProj[3].xyzw)\n"
                    ")).xyzw;\n"))
        << text;
    // The third row of the relative 3x3 matrix: a0.x, plus 0 because the operand starts at
    // grBones' own first register 20, plus 2 for the row.
    EXPECT_TRUE(Has(text, "vec3(grBones[int(a0.x) + 0 + 2])")) << text;
    EXPECT_TRUE(Has(text, "layout(location = 1) in vec4 a_normal;\n")) << text;
}

// The address register holds what Direct3D 9 loads into it: mova rounds to
// nearest (2.6 gives 3), a vs_1_1 mov floors (-0.5 gives -1, where int()
// alone gives 0); relative reads then take it as it is.
TEST(GlesShaderGlsl, AddressLoadsRoundAsDirect3DDoes) {
    // The programs differ only in model and load opcode. For an input of 2.6, mova computes
    // floor(3.1) = 3 while the model 1.1 move gives 2; for -0.5 the results are 0 and -1.
    const auto mova = Program(VS(2, 0))
                          .Dcl(DclUsage(0), Dst(V, 0))
                          .Op(46, {Dst(A, 0, 1), Src(V, 0, 0x00)})
                          .Op(1, {Dst(RAST, 0), Rel(Src(C, 4))})
                          .End();
    const Named array = {{"gArray"}, {4 | 8u << 16}};
    const std::string rounded = Compiled(mova, array);
    EXPECT_TRUE(Has(rounded, "a0.x = (floor((vec4(a_position, 1.0).xxxx) + 0.5)).x;")) << rounded;
    const auto mov = Program(VS(1, 1))
                         .Dcl(DclUsage(0), Dst(V, 0))
                         .Op(1, {Dst(A, 0, 1), Src(V, 0, 0x00)})
                         .Op(1, {Dst(RAST, 0), Rel(Src(C, 4))})
                         .End();
    const std::string floored = Compiled(mov, array);
    EXPECT_TRUE(Has(floored, "a0.x = (floor(vec4(a_position, 1.0).xxxx)).x;")) << floored;
}

// The shared token writer's programs (the vertex-shader generators') join
// the translator: packed literals, the reflection, a normalisation.
TEST(GlesShaderGlsl, TokenWriterProgramsCompile) {
    CShaderTokenWriter writer;
    writer.Begin(0xFFFE0101);
    writer.Emit(SHOP_DCL);
    writer.Emit(0x80000000u);  // position
    writer.Emit(ShDst(SHTOK_INPUT | 0));
    writer.Emit(SHOP_DCL);
    writer.Emit(0x80000003u);  // normal
    writer.Emit(ShDst(SHTOK_INPUT | 1));
    writer.Op(SHOP_M4X4, ShDst(SHTOK_RASTOUT | 0), ShSrc(SHTOK_INPUT | 0), ShSrc(SHTOK_CONST | 0));
    const uint32_t r = writer.AllocTemp();
    writer.EmitReflect(r, ShSrc(SHTOK_INPUT | 0), ShSrc(SHTOK_INPUT | 1));
    writer.EmitNormalize(r);
    // Each literal is requested in its own statement because C++ leaves the evaluation order of
    // function arguments open; nested in the calls below, 0.5 and 0.25 could swap components.
    const uint32_t half = writer.Literal(0.5f);  // in order: the pool's layout is checked
    const uint32_t quarter = writer.Literal(0.25f);
    const uint32_t minusOne = writer.Literal(-1.0f);
    writer.Op(SHOP_MAD, ShDst(SHTOK_TEXOUT | 0), ShSrc(r), half, quarter);
    writer.Op(SHOP_MUL, ShDst(SHTOK_RASTOUT | 1, SHTOK_X), ShSrc(r, SHTOK_SWZ_Z), minusOne);
    // Packing comes after the last literal request and starts at register 4, the first one free
    // after the matrix in 0 to 3. The three values share one register as x, y and z, and the
    // unused w is filled with 0.
    writer.PackLiterals(4);
    writer.Emit(SHOP_END);
    const std::string text = Compiled(writer.Tokens(), {{"grWorldViewProj"}, {0 | 4 << 16}}, 0x5);
    EXPECT_TRUE(Has(text, "    vec4 c_0004 = vec4(0.500000, 0.250000, -1.000000, 0.000000);\n"))
        << text;
    EXPECT_TRUE(
        Has(text, "    v_texcoord0.xyzw = ((r0.xyzw) * (c_0004.xxxx) + (c_0004.yyyy)).xyzw;\n"))
        << text;
    EXPECT_FALSE(Has(text, "v_fog = vec4(0.0)")) << text;
}

// Bad tokens from material files: each a clean, logged failure.
TEST(GlesShaderGlsl, BadTokensFailTheTranslation) {
    // Some cases turn on a count. The mad token needs three sources but the stream stops after
    // one; the comment claims 9 tokens where 2 remain; the four-row matrix starting at 0x7FE would
    // reach 0x801, past the last register number 0x7FF. Comparison codes run from 1 to 6, so 0 and
    // 7 are both refused.
    const std::vector<std::pair<const char*, std::vector<uint32_t>>> cases = {
        {"unknown opcode", Program(VS(2, 0)).Op(75, {Dst(R, 0), Src(R, 0)}).End()},
        {"shift 7", Program(PS(2, 0)).Op(1, {Dst(R, 0, 0xF, false, 7), Src(R, 0)}).End()},
        {"modifier 14", Program(PS(2, 0)).Op(1, {Dst(R, 0), Src(R, 0, 0xE4, 14)}).End()},
        {"usage 14", Program(VS(2, 0)).Dcl(DclUsage(14), Dst(V, 0)).End()},
        {"usage psize as input", Program(VS(2, 0)).Dcl(DclUsage(4), Dst(V, 0)).End()},
        {"sampler type 5", Program(PS(2, 0)).Dcl(DclSampler(5), Dst(S, 0)).End()},
        {"comparison 0", Program(VS(2, 0)).Op(41, {Src(C, 0), Src(C, 1)}).Op(43, {}).End()},
        {"comparison 7",
         Program(VS(2, 0)).Op(41 | 7 << 16, {Src(C, 0), Src(C, 1)}).Op(43, {}).End()},
        {"model 4", Program(VS(4, 0)).End()},
        {"model 0", Program(PS(0, 0)).End()},
        {"no kind", {0x12340200, END}},
        {"no end", {VS(2, 0), 1, Dst(R, 0), Src(R, 0)}},
        {"inside an instruction", {VS(2, 0), 4, Dst(R, 0), Src(R, 0)}},
        {"comment past the end", {VS(2, 0), 0xFFFE | 9u << 16, 0, END}},
        {"input 16", Program(PS(2, 0)).Op(1, {Dst(R, 0), Src(V, 16)}).End()},
        {"sampler 300", Program(PS(2, 0)).Op(66, {Dst(R, 0), Src(T, 0), Src(S, 300)}).End()},
        {"endif alone", Program(VS(2, 0)).Op(43, {}).End()},
        {"open if", Program(VS(2, 0)).Op(40, {Src(B, 0)}).End()},
        {"four loops", Program(VS(2, 0))
                           .Op(38, {Src(I, 0)})
                           .Op(38, {Src(I, 0)})
                           .Op(38, {Src(I, 0)})
                           .Op(38, {Src(I, 0)})
                           .End()},
        {"matrix past its file",
         Program(VS(2, 0)).Op(20, {Dst(R, 0), Src(R, 0), Src(C, 0x7FE)}).End()},
        {"empty", {}},
    };
    for (const auto& [name, tokens] : cases) {
        // A new capture for each case keeps the counts separate. Exactly one message is expected,
        // so a failure may neither pass silently nor set off a string of follow-up errors.
        CLogCapture log;
        // Translate is called directly because Compiled expects a text and reads the first token,
        // which the empty case does not have.
        EXPECT_EQ(Translate(tokens), "") << name;
        EXPECT_EQ(log.DrainText().size(), 1u) << name;
    }
}

// Rows the translator does not implement leave a text that cannot compile,
// so the caller's default shader stands in.
TEST(GlesShaderGlsl, UnimplementedRowsPrintAnError) {
    // Unlike a bad token, this opcode still yields a text. Compiled cannot be used, since the
    // #error directive makes glslang reject it, which is the intended result.
    const std::string text = Translate(Program(VS(2, 0)).Op(16, {Dst(R, 0), Src(C, 0)}).End());
    EXPECT_TRUE(Has(text, "    #error Not implemented GLSL function lit.\n")) << text;
}

}  // namespace
