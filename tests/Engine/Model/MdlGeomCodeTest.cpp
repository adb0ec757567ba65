// The geometry codes against the test writer's encoders, and the failure
// report's lines and checksum.
#include "Engine/Model/MdlGeomCode.h"

#include "Base/Rtl/Exe/File.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace MdlWriter;

// The first code spans x from -1 to 1. The low 15 bits of the second do the same for y and its top
// bit gives the sign of z, whose size follows from unit length.
TEST(MdlGeomCode, UnitVectors) {
    struct Case {
        uint16_t a, b;
        float x, y, z;
    };
    const Case cases[] = {
        {0x8000, 0x3FFF, 0, 0, 1},
        {0x8000, 0xBFFF, 0, 0, -1},
        {0xFFFF, 0x3FFF, 1, 0, 0},
        {0x0000, 0x3FFF, -1, 0, 0},
    };
    for (const Case& c : cases) {
        const uint8_t packed[4] = {uint8_t(c.a), uint8_t(c.a >> 8), uint8_t(c.b),
                                   uint8_t(c.b >> 8)};
        Coord3f v{};
        ASSERT_TRUE(ModelDecodeUnitVectors(packed, 1, &v));
        // An even number of codes spread evenly over -1 to 1 has none at exactly 0, so the middle
        // codes 0x8000 and 0x3FFF need a tolerance.
        EXPECT_NEAR(v.x, c.x, 1e-4);
        EXPECT_NEAR(v.y, c.y, 1e-4);
        EXPECT_NEAR(v.z, c.z, 1e-4);
    }
    // The writer's encoding comes back as the writer says it does.
    Bytes packed;
    std::vector<Vec3> dirs = {{0.6f, 0.8f, 0}, {0, 0.6f, -0.8f}, {0.48f, 0.6f, 0.64f}};
    for (const Vec3& d : dirs)
        PutUnitVector(packed, d);
    std::vector<Coord3f> got(3);
    ASSERT_TRUE(ModelDecodeUnitVectors(packed.data(), 3, got.data()));
    for (size_t i = 0; i < 3; ++i) {
        Vec3 want = RoundTripUnitVector(dirs[i]);
        // Compared exactly: decoder and test writer must agree to the last bit, since the geometry
        // tests compare whole chunks.
        EXPECT_EQ(got[i].x, want.x);
        EXPECT_EQ(got[i].y, want.y);
        EXPECT_EQ(got[i].z, want.z);
    }
    // x = y = 1 is far off the unit sphere: refused, logged.
    const uint8_t off[4] = {0xFF, 0xFF, 0xFF, 0x7F};
    // Here x² + y² is 2, which leaves no real z. The capture starts just before the call, so the
    // one line counted is this refusal.
    CLogCapture log;
    Coord3f v{};
    EXPECT_FALSE(ModelDecodeUnitVectors(off, 1, &v));
    EXPECT_EQ(log.Drain().size(), 1u);
}

TEST(MdlGeomCode, TexCoords) {
    // Entries: (2 + 32768 steps, -1 + 0), (2 + 0, -1 + 65535 steps).
    const uint8_t uLengths[] = {2, 0}, uIntegers[] = {2, 0};
    const uint8_t vLengths[] = {1, 0, 1, 0}, vIntegers[] = {0xFF, 0xFF, 0xFF, 0xFF};
    // Fractions are 16-bit and interleaved u, v per entry: 0x8000, 0, 0, 0xFFFF.
    const uint8_t fractions[] = {0x00, 0x80, 0, 0, 0, 0, 0xFF, 0xFF};
    float out[4] = {};
    ASSERT_TRUE(ModelDecodeTexCoords({uLengths, uIntegers, 1}, {vLengths, vIntegers, 2}, fractions,
                                     2, out));
    EXPECT_EQ(out[0], 2.5000076f);
    EXPECT_EQ(out[1], -1.0f);
    EXPECT_EQ(out[2], 2.0f);
    // 65535 * 65537 is 2^32 - 1, so the result is -2^-32. The sum needs double: in float the
    // fraction would round to 1 and the result to 0.
    EXPECT_EQ(out[3], float(-1.0 + 65535 * (65537.0 / 4294967296.0)));
    // Runs shorter than the entries are refused.
    CLogCapture log;
    EXPECT_FALSE(ModelDecodeTexCoords({uLengths, uIntegers, 1}, {vLengths, vIntegers, 1}, fractions,
                                      2, out));
    EXPECT_EQ(log.Drain().size(), 1u);
    // Zero-length runs are passed over.
    const uint8_t zeroFirst[] = {0, 0, 2, 0}, ints[] = {9, 0, 3, 0};
    ASSERT_TRUE(
        ModelDecodeTexCoords({zeroFirst, ints, 2}, {zeroFirst, ints, 2}, fractions, 2, out));
    EXPECT_EQ(out[2], 3.0f);
}

TEST(MdlGeomCode, FailureReport) {
    // Each byte is mixed in with itself shifted by two, then the sum moves up one bit and drops
    // its overflow. Even the 0x00 byte changes it, from 0xA20B56F5 to 0x4416ADEA.
    uint32_t h = 0xA20B56F5;
    const uint8_t bytes[] = {0x00, 0xFF, 0x41};
    for (uint8_t c : bytes)
        h = (h ^ c ^ (uint32_t(c) << 2)) << 1;
    EXPECT_EQ(ModelExpandChecksum(bytes, 3), h);
    EXPECT_EQ(ModelExpandChecksum(bytes, 0), 0xA20B56F5u);

    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(0xC9, path);
    CLogCapture log;
    // The report prints chunk and size in decimal but flags in hex, so 0x40 appears as 40.
    ModelReportExpandFailure(path, 3000, bytes, 3, 0x40);
    char want[32];
    std::snprintf(want, sizeof want, "checksum %x", h);
    auto lines = log.Drain();
    // Stops the test here on a wrong count, because the lines below index both entries.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].first, LOG_ERROR);
    EXPECT_EQ(lines[0].second, u"Model Decomp failed on '0x0000c9' chunk 3000 size 3 flags 40");
    EXPECT_EQ(lines[1].second, std::u16string(want, want + std::strlen(want)));
}

}  // namespace
