// Vertex formats: sizes and offsets, every fast path against the generic
// converter, the generic converter's rules (zeros, groups, packing, the
// forced transform), depths and texture-coordinate transforms.
#include "Engine/Gr/GrFvf.h"

#include "Engine/Gr/GrFvfVertex.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/Gr/FvfData.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

std::vector<std::string> s_notes;
void TakeNote(const char* text) {
    s_notes.emplace_back(text);
}

std::vector<float> Floats(const std::vector<uint8_t>& bytes) {
    std::vector<float> out(bytes.size() / 4);
    std::memcpy(out.data(), bytes.data(), out.size() * 4);
    return out;
}
std::vector<uint8_t> Bytes(const std::vector<float>& floats) {
    std::vector<uint8_t> out(floats.size() * 4);
    std::memcpy(out.data(), floats.data(), out.size());
    return out;
}

GrMatrix Rows(std::initializer_list<float> values, uint32_t flags) {
    GrMatrix m{};
    auto it = values.begin();
    for (auto& row : m.m)
        for (float& x : row)
            x = *it++;
    m.flags = flags;
    return m;
}

// Whether the processor runs the AVX2 steps (they need AVX2 and FMA): a
// step it lacks is skipped, since the cap would only run the SSE2 steps
// again under its name.
bool HasAvx2Steps() {
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

// Every fast path with each vector step the processor has: the AVX2 steps
// where it has AVX2 (the cap only lowers what the processor offers), the
// SSE2 steps always.
class GrFvfFastPathTest : public ::testing::TestWithParam<std::tuple<FvfTriple, GrFvfSimd>> {
protected:
    void SetUp() override {
        if (std::get<1>(GetParam()) == GrFvfSimd::AVX2 && !HasAvx2Steps())
            GTEST_SKIP() << "no AVX2 steps on this processor";
        m_before = GrFvfLimitSimd(std::get<1>(GetParam()));
    }
    void TearDown() override {
        GrFvfLimitSimd(m_before);
    }
    static FvfTriple Triple() {
        return std::get<0>(GetParam());
    }

private:
    GrFvfSimd m_before = GrFvfSimd::AVX2;
};

TEST_P(GrFvfFastPathTest, EqualsGenericConverter) {
    const FvfTriple t = Triple();
    ASSERT_TRUE(GrFvfHasFastPath(t.dest, t.source, t.transform));
    uint32_t destSize = GrFvfGetVertexSize(t.dest);
    std::vector<GrMatrix> palette = FvfTestPalette(4, 7);
    s_notes.clear();
    GrFvfSetPerfNoteHook(TakeNote);
    // Odd counts and a start inside the buffer; guard bytes after the end.
    for (uint32_t count : {0u, 1u, 7u, 100u}) {
        std::vector<uint8_t> source = FvfTestVertices(t.source, count, count + 1);
        std::vector<uint8_t> fast((count + 3) * destSize, 0xA5), generic(count * destSize, 0x5A);
        ConvertFvf(fast.data(), 2, t.dest, source.data(), t.source, count, palette.data(),
                   t.transform);
        // The reference runs the SSE2 steps whatever this case's step is.
        const GrFvfSimd step = GrFvfLimitSimd(GrFvfSimd::SSE2);
        GrFvfConvertGeneric(generic.data(), t.dest, source.data(), t.source, count, palette.data(),
                            t.transform);
        GrFvfLimitSimd(step);
        EXPECT_EQ(std::vector<uint8_t>(fast.begin() + 2 * destSize, fast.end() - destSize), generic)
            << count;
        EXPECT_EQ(std::vector<uint8_t>(fast.begin(), fast.begin() + 2 * destSize),
                  std::vector<uint8_t>(2 * destSize, 0xA5));
        EXPECT_EQ(std::vector<uint8_t>(fast.end() - destSize, fast.end()),
                  std::vector<uint8_t>(destSize, 0xA5));
    }
    GrFvfSetPerfNoteHook(nullptr);
    EXPECT_TRUE(s_notes.empty()) << s_notes[0];
}

// The converters work four lanes at a time and pack a frame's three words
// together; each lane must still give the scalar expression's bits:
// positions, normals and packed tangent frames of every transforming or
// packing path against IGrFvfPoint/IGrFvfDirection/IGrFvfPack, with awkward
// values in the matrices.
TEST_P(GrFvfFastPathTest, TransformedVectorsAreTheScalarProducts) {
    const FvfTriple t = Triple();
    const bool grouped = t.source & GR_FVF_GROUP;
    const bool transforms = (t.transform || grouped) && !(t.dest & GR_FVF_GROUP);
    const bool packs = (t.dest & GR_FVF_TANGENT_FRAME) && !(t.source & GR_FVF_TANGENT_FRAME);
    if (!transforms && !packs)
        GTEST_SKIP() << "copies only";
    std::vector<GrMatrix> palette = FvfTestPalette(4, 9);
    palette[1].m[0][0] = -0.0f;
    palette[1].m[1][2] = 1e-40f;  // subnormal
    palette[2].m[2][3] = 3.0e38f;
    const uint32_t count = 33;
    std::vector<uint8_t> source = FvfTestVertices(t.source, count, 5);
    const GrFvfLayout in(t.source), out(t.dest);
    std::vector<uint8_t> dest(size_t(count) * out.size);
    ConvertFvf(dest.data(), 0, t.dest, source.data(), t.source, count, palette.data(), t.transform);
    for (uint32_t v = 0; v < count; ++v) {
        const uint8_t* s = source.data() + size_t(v) * in.size;
        const uint8_t* d = dest.data() + size_t(v) * out.size;
        const GrMatrix& m = palette[grouped ? s[in.group] : 0];
        auto same = [](const Coord3f& a, const uint8_t* at) {
            return std::memcmp(&a, at, sizeof(a)) == 0;
        };
        if (transforms && out.position != GR_FVF_NO_OFFSET && in.position != GR_FVF_NO_OFFSET) {
            EXPECT_TRUE(same(IGrFvfPoint(m, GrFvfReadVec3(s + in.position)), d + out.position))
                << v;
        }
        if (transforms && out.normal != GR_FVF_NO_OFFSET && in.normal != GR_FVF_NO_OFFSET) {
            EXPECT_TRUE(same(IGrFvfDirection(m, GrFvfReadVec3(s + in.normal)), d + out.normal))
                << v;
        }
        if (out.frame != GR_FVF_NO_OFFSET && in.frame == GR_FVF_NO_OFFSET) {
            const uint32_t from[3] = {in.normal, in.tangent, in.bitangent};
            for (uint32_t k = 0; k < 3; ++k) {
                Coord3f direction = GrFvfReadVec3(s + from[k]);
                if (transforms)
                    direction = IGrFvfDirection(m, direction);
                EXPECT_EQ(GrFvfReadWord(d + out.frame + 4 * k), IGrFvfPack(direction))
                    << v << " word " << k;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    GrFvf, GrFvfFastPathTest,
    ::testing::Combine(::testing::ValuesIn(FVF_FAST_PATHS),
                       ::testing::Values(GrFvfSimd::SSE2, GrFvfSimd::AVX2)),
    [](const ::testing::TestParamInfo<std::tuple<FvfTriple, GrFvfSimd>>& param) {
        const FvfTriple& triple = std::get<0>(param.param);
        char name[48];
        std::snprintf(name, sizeof(name), "To%03x_From%03x_%s_%s", triple.dest, triple.source,
                      triple.transform ? "Transform" : "Copy",
                      std::get<1>(param.param) == GrFvfSimd::AVX2 ? "Avx2" : "Sse2");
        return std::string(name);
    });

// A direction of negative zeros through a matrix of positive entries sums
// negative zeros: the vector steps that carry a point and a direction in
// one register must keep that sign (adding +0 to the direction would not).
TEST(GrFvf, NegativeZeroDirectionsKeepTheirSign) {
    const GrMatrix m = Rows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, 0);
    const uint32_t count = 9;
    std::vector<uint8_t> source = FvfTestVertices(0x007, count, 3, 1);
    const GrFvfLayout in(0x007), out(0x005);
    const float negativeZero[3] = {-0.0f, -0.0f, -0.0f};
    for (uint32_t v = 0; v < count; ++v)
        std::memcpy(source.data() + v * in.size + in.normal, negativeZero, 12);
    for (GrFvfSimd simd : {GrFvfSimd::SSE2, GrFvfSimd::AVX2}) {
        if (simd == GrFvfSimd::AVX2 && !HasAvx2Steps())
            continue;
        GrFvfSimd before = GrFvfLimitSimd(simd);
        std::vector<uint8_t> dest(count * out.size);
        ConvertFvf(dest.data(), 0, 0x005, source.data(), 0x007, count, &m, true);
        GrFvfLimitSimd(before);
        for (uint32_t v = 0; v < count; ++v)
            EXPECT_EQ(std::memcmp(dest.data() + v * out.size + out.normal, negativeZero, 12), 0)
                << "vertex " << v << (simd == GrFvfSimd::AVX2 ? " AVX2" : " SSE2");
    }
}

// The frame's words packed by each vector step against the scalar IGrFvfPack
// for components outside the usual range too: zeros of both signs,
// subnormals, the ends of the float range, infinities, NaN, values next to a
// byte's edge, values whose byte an unfused float multiply and add rounds
// differently from the scalar's doubles (the AVX2 steps' one fused float
// multiply-add rounds them alike), then random bit patterns.
TEST(GrFvf, FramePackingGivesTheScalarBitsForAnyComponent) {
    const float awkward[] = {0.0f,
                             -0.0f,
                             1.0f,
                             -1.0f,
                             1e-40f,
                             -1e-40f,
                             1.17549435e-38f,
                             3.0e38f,
                             -3.0e38f,
                             INFINITY,
                             -INFINITY,
                             NAN,
                             0.99999994f,
                             -0.99999994f,
                             1.0000001f,
                             2.5f,
                             1.0f / 3.0f,
                             0.00390625f,
                             -0.00390625f,
                             0.0039062498f,
                             1.0f / 256.0f - 1e-9f,
                             4.0e6f,
                             -4.0e6f,
                             1e20f,
                             0.75f,
                             -0.7499999f,
                             0.5000001f};
    // The last, -(2^-23 + 2^-43), has the doubles round 1.5 - 2^-24 + 2^-64 twice.
    const uint32_t unfusedMisses[] = {0x3e080000, 0x3e940005, 0x3ef0000b, 0x3f220008, 0x3f50000b,
                                      0x3f76000d, 0xbe98000e, 0xbeec0013, 0xbf28000d, 0xbf4e000f,
                                      0xbf7c0012, 0x3f800007, 0x4cab800a, 0xc03ffec6, 0xc0400062,
                                      0xcc1b000a, 0xb4000008};
    const uint32_t count = 64;
    const GrFvfLayout in(0x135), out(0x141);
    std::vector<uint8_t> source = FvfTestVertices(0x135, count, 8);
    std::mt19937 rng(21);
    uint32_t next = 0;
    for (uint32_t v = 0; v < count; ++v)
        for (uint32_t offset : {in.normal, in.tangent, in.bitangent})
            for (uint32_t k = 0; k < 3; ++k, ++next) {
                uint32_t bits = uint32_t(rng());
                if (next < std::size(awkward))
                    std::memcpy(&bits, &awkward[next], 4);
                else if (next - std::size(awkward) < std::size(unfusedMisses))
                    bits = unfusedMisses[next - std::size(awkward)];
                GrFvfWriteWord(source.data() + v * in.size + offset + 4 * k, bits);
            }
    for (GrFvfSimd simd : {GrFvfSimd::SSE2, GrFvfSimd::AVX2}) {
        if (simd == GrFvfSimd::AVX2 && !HasAvx2Steps())
            continue;
        GrFvfSimd before = GrFvfLimitSimd(simd);
        std::vector<uint8_t> dest(count * out.size);
        ConvertFvf(dest.data(), 0, 0x141, source.data(), 0x135, count, nullptr, false);
        GrFvfLimitSimd(before);
        for (uint32_t v = 0; v < count; ++v) {
            const uint8_t* s = source.data() + v * in.size;
            const uint32_t from[3] = {in.normal, in.tangent, in.bitangent};
            for (uint32_t k = 0; k < 3; ++k)
                EXPECT_EQ(GrFvfReadWord(dest.data() + v * out.size + out.frame + 4 * k),
                          IGrFvfPack(GrFvfReadVec3(s + from[k])))
                    << "vertex " << v << " word " << k
                    << (simd == GrFvfSimd::AVX2 ? " AVX2" : " SSE2");
        }
    }
}

TEST(GrFvf, SizesAndOffsets) {
    for (uint32_t fvf = 0; fvf <= GR_FVF_ALL; ++fvf)
        ASSERT_EQ(GrFvfGetVertexSize(fvf), IGrFvfSize(fvf)) << fvf;
    EXPECT_EQ(GrFvfGetVertexSize(GR_FVF_POSITION | GR_FVF_UNASSIGNED), 12u);
    EXPECT_EQ(GrFvfGetVertexSize(GR_FVF_ALL), 132u);
    EXPECT_EQ(GrFvfGetVertexSize(0x7FFFF), 132u);  // bits 16-31 have no component
    EXPECT_EQ(GrFvfGetVertexSize(0x701) - GrFvfGetVertexSize(0x001), 24u);
    GrFvfLayout layout(0x737);
    EXPECT_EQ(layout.group, 12u);
    EXPECT_EQ(layout.normal, 16u);
    EXPECT_EQ(layout.tangent, 28u);
    EXPECT_EQ(layout.bitangent, 40u);
    EXPECT_EQ(layout.texCoord[2], 68u);
    EXPECT_EQ(layout.texCoord[3], GR_FVF_NO_OFFSET);
    EXPECT_EQ(GR_FVF_TEXCOORD_COUNT(0x501), 3u);
    EXPECT_EQ(GR_FVF_TEXCOORD_COUNT(0x0FF), 0u);
    uint32_t size;
    EXPECT_EQ(GrFvfBuildModelFormat(true, 2, 1, &size), 0x305u);
    EXPECT_EQ(size, 40u);
    EXPECT_EQ(GrFvfBuildModelFormat(false, 0, 3, &size), 0x003u);
}

TEST(GrFvf, PacksDirectionsIntoBytes) {
    EXPECT_EQ(GrFvfPackVector({0, 0, 1}), 0x008080ffu);
    EXPECT_EQ(GrFvfPackVector({1, 0, 0}), 0x00ff8080u);
    EXPECT_EQ(GrFvfPackVector({0, -1, 0}), 0x00800080u);
    EXPECT_EQ(GrFvfPackVector({0.5f, -0.5f, 0.25f}), 0x00bf409fu);
}

// The generic converter (moves planned once per conversion, then the
// vectors and the frame over them) writes what the per-component walk
// writes, zeros included, for a seeded sample of format pairs, vertex
// counts across its blocks, plain, packing and transforming, with random
// bytes for vectors and group words.
// With each vector step (the walk is the SSE2 steps).
class GrFvfGenericTest : public ::testing::TestWithParam<GrFvfSimd> {};

TEST_P(GrFvfGenericTest, MatchesTheComponentWalk) {
    if (GetParam() == GrFvfSimd::AVX2 && !HasAvx2Steps())
        GTEST_SKIP() << "no AVX2 steps on this processor";
    const GrFvfSimd before = GrFvfLimitSimd(GetParam());
    std::mt19937 rng(72);
    const std::vector<GrMatrix> palette = FvfTestPalette(256, 3);
    for (int round = 0; round < 600; ++round) {
        uint32_t sourceFvf = rng() & 0xFF7F;
        uint32_t destFvf = rng() & 0xFF7F;
        bool transform = rng() % 2;
        if (rng() % 2)  // often the three vectors of a frame to pack
            sourceFvf = (sourceFvf | GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT) &
                        ~GR_FVF_TANGENT_FRAME;
        if (transform)
            destFvf &= ~GR_FVF_GROUP;
        const bool effective =
            transform || ((sourceFvf & GR_FVF_GROUP) && !(destFvf & GR_FVF_GROUP));
        const uint32_t count = 1 + rng() % 300;  // across blocks of the converter
        std::vector<uint8_t> source(size_t(count) * GrFvfGetVertexSize(sourceFvf));
        for (uint8_t& b : source)
            b = uint8_t(rng());
        uint32_t destSize = GrFvfGetVertexSize(destFvf);
        std::vector<uint8_t> generic(size_t(count) * destSize, 0xCD), walked(generic);
        GrFvfConvertGeneric(generic.data(), destFvf, source.data(), sourceFvf, count,
                            palette.data(), effective);
        IGrFvfDynamic f{destFvf, sourceFvf, destSize, GrFvfGetVertexSize(sourceFvf), effective};
        IGrFvfConvertRun(f, walked.data(), source.data(), count, palette.data());
        EXPECT_EQ(generic, walked)
            << std::hex << destFvf << " <- " << sourceFvf << " " << effective;
        if (generic != walked)
            break;
    }
    GrFvfLimitSimd(before);
}
INSTANTIATE_TEST_SUITE_P(GrFvf, GrFvfGenericTest,
                         ::testing::Values(GrFvfSimd::SSE2, GrFvfSimd::AVX2),
                         [](const ::testing::TestParamInfo<GrFvfSimd>& param) {
                             return std::string(param.param == GrFvfSimd::AVX2 ? "Avx2" : "Sse2");
                         });

TEST(GrFvf, EqualFormatsCopyBytesIncludingGroupWords) {
    std::vector<uint8_t> source = FvfTestVertices(0x10F, 5, 3, 256);
    GrFvfWriteWord(&source[12], 0xDEADBE01);
    std::vector<uint8_t> dest(source.size());
    ConvertFvf(dest.data(), 0, 0x10F, source.data(), 0x10F, 5, nullptr, false);
    EXPECT_EQ(dest, source);
}

TEST(GrFvf, GroupedSourceIsAlwaysTransformedByItsGroupByte) {
    // Position, group, normal; group words 1 and 0x7700 (low byte 0).
    std::vector<uint8_t> source = Bytes({1, 2, 3, 0, 0, 0, 1, 4, 5, 6, 0, 0, 1, 0});
    GrFvfWriteWord(&source[12], 1);
    GrFvfWriteWord(&source[40], 0x7700);
    GrMatrix palette[2] = {Rows({1, 0, 0, 10, 0, 1, 0, 20, 0, 0, 1, 30}, 0),
                           Rows({2, 0, 0, 1, 0, 2, 0, 1, 0, 0, 2, 1}, GR_MATRIX_SCALE)};
    std::vector<uint8_t> dest(2 * 24);
    s_notes.clear();
    GrFvfSetPerfNoteHook(TakeNote);
    ConvertFvf(dest.data(), 0, 0x005, source.data(), 0x007, 2, palette, false);
    GrFvfSetPerfNoteHook(nullptr);
    EXPECT_EQ(Floats(dest), (std::vector<float>{3, 5, 7, 0, 0, 2, 14, 25, 36, 0, 1, 0}));
    EXPECT_TRUE(s_notes.empty());  // 0x007 -> 0x005 is a fast path
}

TEST(GrFvf, TransformWithoutGroupsUsesEntryZeroAndZeroFillsMissingComponents) {
    // Source: texture set 0 only; destination asks for position and normal
    // too. The missing position stays 0 (it is not translated).
    std::vector<uint8_t> source = Bytes({0.25f, 0.75f});
    GrMatrix palette[1] = {Rows({1, 0, 0, 10, 0, 1, 0, 20, 0, 0, 1, 30}, 0)};
    std::vector<uint8_t> dest(GrFvfGetVertexSize(0x10D), 0xEE);
    s_notes.clear();
    GrFvfSetPerfNoteHook(TakeNote);
    ConvertFvf(dest.data(), 0, 0x10D, source.data(), 0x100, 1, palette, true);
    GrFvfSetPerfNoteHook(nullptr);
    std::vector<uint8_t> expected =
        Bytes({0, 0, 0, 0, 0, 0, 0, 0.25f, 0.75f});  // colour word 0 too
    EXPECT_EQ(dest, expected);
    ASSERT_EQ(s_notes.size(), 1u);
    EXPECT_EQ(s_notes[0],
              "ConvertFvf(): No fast path for conversion from 0x100 to 0x10d transform true");

    // Two vertices, no groups: both through entry 0.
    std::vector<uint8_t> points = Bytes({1, 1, 1, 2, 2, 2});
    std::vector<uint8_t> moved(24);
    ConvertFvf(moved.data(), 0, 0x001, points.data(), 0x001, 2, palette, true);
    EXPECT_EQ(Floats(moved), (std::vector<float>{11, 21, 31, 12, 22, 32}));
}

TEST(GrFvf, TangentFrameIsPackedFromTransformedVectorsOrCopied) {
    // Position, normal, tangent, bitangent -> position and frame, rotated by
    // a quarter turn about z (x -> y, y -> -x).
    std::vector<uint8_t> source = Bytes({5, 6, 7, 0, 0, 1, 1, 0, 0, 0, -1, 0});
    GrMatrix turn = Rows({0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0}, GR_MATRIX_ROTATE);
    std::vector<uint8_t> dest(24);
    ConvertFvf(dest.data(), 0, 0x041, source.data(), 0x035, 1, &turn, false);
    EXPECT_EQ(GrFvfReadWord(&dest[12]), 0x008080ffu);
    EXPECT_EQ(GrFvfReadWord(&dest[16]), 0x00ff8080u);
    EXPECT_EQ(GrFvfReadWord(&dest[20]), 0x00800080u);
    ConvertFvf(dest.data(), 0, 0x041, source.data(), 0x035, 1, &turn, true);
    EXPECT_EQ(Floats(dest)[0], -6.0f);
    EXPECT_EQ(GrFvfReadWord(&dest[12]), 0x008080ffu);  // (0, 0, 1) stays
    EXPECT_EQ(GrFvfReadWord(&dest[16]), 0x0080ff80u);  // (1, 0, 0) -> (0, 1, 0)
    EXPECT_EQ(GrFvfReadWord(&dest[20]), 0x00ff8080u);  // (0, -1, 0) -> (1, 0, 0)

    // A frame in both formats is copied even when transforming.
    std::vector<uint8_t> framed = Bytes({1, 2, 3, 0, 0, 0});
    GrFvfWriteWord(&framed[12], 0x123456);
    GrFvfWriteWord(&framed[16], 0xABCDEF);
    GrFvfWriteWord(&framed[20], 0x010203);
    std::vector<uint8_t> out(24);
    ConvertFvf(out.data(), 0, 0x041, framed.data(), 0x041, 1, &turn, true);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 12, out.end()),
              std::vector<uint8_t>(framed.begin() + 12, framed.end()));
    // No vectors to pack: zeros.
    ConvertFvf(out.data(), 0, 0x041, framed.data(), 0x001, 1, nullptr, false);
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 12, out.end()), std::vector<uint8_t>(12, 0));
}

TEST(GrFvf, TransformIntoGroupedDestinationIsAProgrammingError) {
    std::vector<uint8_t> source(16), dest(16);
    GrMatrix identity;
    GrMatrixSetIdentity(&identity);
    EXPECT_DEATH(ConvertFvf(dest.data(), 0, 0x003, source.data(), 0x003, 1, &identity, true),
                 Literal("!transform || !(destFvf & GR_FVF_GROUP)"));
}

TEST(GrFvf, DepthsUseThePlaneOfTheWholeGroupWord) {
    std::vector<uint8_t> vertices = Bytes({1, 2, 3, 0, 1, 1, 1, 0});
    GrFvfWriteWord(&vertices[12], 0);
    GrFvfWriteWord(&vertices[28], 0x101);  // 257: the whole word, not its low byte
    std::vector<float> planes(4 * 258, 0.0f);
    planes[0] = 1;  // plane 0: x + 0.5
    planes[3] = 0.5f;
    planes[4 * 257 + 2] = 2;  // plane 257: 2z - 1
    planes[4 * 257 + 3] = -1;
    float depths[2];
    GrFvfComputeDepths(depths, vertices.data(), 0x003, 2, planes.data());
    EXPECT_EQ(depths[0], 1.5f);
    EXPECT_EQ(depths[1], 1.0f);
    std::vector<uint8_t> plain = Bytes({4, 0, 0});
    GrFvfComputeDepths(depths, plain.data(), 0x001, 1, planes.data());
    EXPECT_EQ(depths[0], 4.5f);
}

TEST(GrFvf, TexCoordTransformByFlags) {
    // Position, set 0, set 1: set 1 is transformed from vertex 1 on.
    std::vector<uint8_t> v = Bytes({0, 0, 0, 9, 9, 1, 2, 0, 0, 0, 9, 9, 3, 4});
    const std::vector<uint8_t> original = v;
    GrMatrix identity;
    GrMatrixSetIdentity(&identity);
    identity.flags = 0;
    GrFvfTransformTexCoords(v.data(), 0, 0x301, 1, 2, identity);
    EXPECT_EQ(v, original);
    GrMatrix scale =
        Rows({2, 100, 0, 1, 100, 3, 0, 1, 0, 0, 1, 0}, GR_MATRIX_SCALE);  // m[1], m[4] ignored
    GrFvfTransformTexCoords(v.data(), 1, 0x301, 1, 1, scale);
    EXPECT_EQ(Floats(v), (std::vector<float>{0, 0, 0, 9, 9, 1, 2, 0, 0, 0, 9, 9, 7, 13}));
    GrMatrix shift = Rows({1, 0, 0, 0.5f, 0, 1, 0, -1, 0, 0, 1, 0}, 0);
    GrFvfTransformTexCoords(v.data(), 0, 0x301, 1, 1, shift);
    EXPECT_EQ(Floats(v)[5], 1.5f);
    EXPECT_EQ(Floats(v)[6], 1.0f);
    GrMatrix general = Rows({0, 1, 0, 0, 1, 0, 0, 10, 0, 0, 1, 0}, GR_MATRIX_ROTATE);  // swap u, v
    GrFvfTransformTexCoords(v.data(), 1, 0x301, 1, 1, general);
    EXPECT_EQ(Floats(v)[12], 13.0f);
    EXPECT_EQ(Floats(v)[13], 17.0f);
    EXPECT_DEATH(GrFvfTransformTexCoords(v.data(), 0, 0x301, 2, 1, general),
                 Literal("texCoord < GR_FVF_TEXCOORD_COUNT(destFvf)"));
}

}  // namespace
