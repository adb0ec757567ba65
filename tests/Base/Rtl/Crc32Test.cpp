/*
 * Checks two CRC-32 functions against fixed values, against zlib as an independent reference, and
 * against themselves when a buffer is cut in pieces. The running value goes in as the first
 * argument and comes back as the result, which is what lets pieces chain. Test data come from a
 * generator with fixed seeds, so a failure repeats with the same bytes.
 */
#include "Base/Rtl/Crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

std::vector<uint8_t> Crc32RandomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = uint8_t(rng());
    return v;
}

// An empty piece returns the running value without calling zlib, whose crc32 answers 0 rather than
// crc when it is given a null pointer.
uint32_t ZlibCrc(uint32_t crc, const uint8_t* p, size_t n) {
    return n ? uint32_t(crc32(crc, p, uInt(n))) : crc;
}

}  // namespace

TEST(Crc32, KnownVectors) {
    struct Case {
        const char* text;
        uint32_t crc;
    };
    const Case cases[] = {
        {"", 0},
        {"a", 0xe8b7be43},
        {"123456789", 0xcbf43926},
        {"The quick brown fox jumps over the lazy dog", 0x414fa339},
    };
    for (const Case& c : cases) {
        size_t n = std::strlen(c.text);
        EXPECT_EQ(Crc32(0, c.text, n), c.crc) << c.text;
        EXPECT_EQ(Crc32Portable(0, c.text, n), c.crc) << c.text;
    }
    // Null is accepted when the size is 0, and the running value comes back unchanged.
    EXPECT_EQ(Crc32(0x12345678, nullptr, 0), 0x12345678u);
}

// Every length around the engines' boundaries (8-byte slices, 16-byte folds,
// the 64-byte minimum of the folding engine), at every alignment, against
// zlib and the portable engine, continued from a non-zero value.
TEST(Crc32, MatchesZlibAtAllLengthsAndAlignments) {
    std::vector<uint8_t> data = Crc32RandomBytes(4096 + 64, 7);
    for (size_t offset = 0; offset < 16; ++offset)
        for (size_t n = 0; n <= 300; ++n) {
            const uint8_t* p = data.data() + offset;
            uint32_t want = ZlibCrc(0xdeadbeef, p, n);
            ASSERT_EQ(Crc32(0xdeadbeef, p, n), want) << "offset " << offset << " length " << n;
            ASSERT_EQ(Crc32Portable(0xdeadbeef, p, n), want)
                << "offset " << offset << " length " << n;
        }
    // A long run with an uneven end: 4157 bytes are 259 blocks of 16 and a tail of 13.
    EXPECT_EQ(Crc32(0, data.data(), 4096 + 61), ZlibCrc(0, data.data(), 4096 + 61));
}

TEST(Crc32, PiecesChainToTheWhole) {
    std::vector<uint8_t> data = Crc32RandomBytes(10000, 3);
    uint32_t whole = Crc32(0, data.data(), data.size());
    // A split at 0 makes the first piece empty, and one at 9999 leaves a single byte for the
    // second.
    for (size_t split :
         {size_t(0), size_t(1), size_t(63), size_t(64), size_t(5000), size_t(9999)}) {
        uint32_t first = Crc32(0, data.data(), split);
        EXPECT_EQ(Crc32(first, data.data() + split, data.size() - split), whole) << split;
    }
    // One byte at a time.
    uint32_t crc = 0;
    for (uint8_t b : data)
        crc = Crc32(crc, &b, 1);
    EXPECT_EQ(crc, whole);
}

TEST(Crc32DeathTest, NullDataWithBytesAsserts) {
    EXPECT_DEATH(Crc32(0, nullptr, 1), "data \\|\\| !bytes");
}
