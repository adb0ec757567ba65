// Flips: pixels against a plain mirror, compressed levels against the
// mirror of their decoded pixels, two equal flips as the identity, and the
// registry's entries.
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFlip.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Each pair is horizontal flip, then vertical flip. The pair {0, 0} is left out because the tests
// below expect the first level to change.
constexpr uint32_t FLIPS[3][2] = {{1, 0}, {0, 1}, {1, 1}};
constexpr uint32_t COMPRESSED[] = {GR_FORMAT_DXT1, GR_FORMAT_DXT2, GR_FORMAT_DXT3, GR_FORMAT_DXT4,
                                   GR_FORMAT_DXT5, GR_FORMAT_DXTA, GR_FORMAT_DXTL, GR_FORMAT_DXTN};

// Owns one chain of levels filled with repeatable random bytes. The destructor frees the chain, so
// copying is deleted: two copies would free the same levels.
struct FlipImage {
    uint32_t format;
    Coord2u dims;
    uint32_t levels;
    void** bits;
    FlipImage(uint32_t f, Coord2u d, uint32_t l, uint32_t seed)
        : format(f), dims(d), levels(l), bits(ImgMemAlloc(f, d, l, nullptr)) {
        std::mt19937 rng(seed);
        for (uint32_t level = 0; level < levels; ++level) {
            auto* p = static_cast<uint8_t*>(bits[level]);
            // Keeps the low byte of each 32-bit draw, so one seed always gives the same image.
            for (uint64_t i = 0; i < Bytes(level); ++i)
                p[i] = uint8_t(rng());
        }
    }
    ~FlipImage() {
        GrImageFree(bits);
    }
    FlipImage(const FlipImage&) = delete;
    FlipImage& operator=(const FlipImage&) = delete;
    uint64_t Bytes(uint32_t level) const {
        return ImgCalcFormatLevelSize(format, dims, level);
    }
    // Returns a copy, because flips work in place and a snapshot has to outlive them.
    std::vector<uint8_t> Level(uint32_t level) const {
        auto* p = static_cast<const uint8_t*>(bits[level]);
        return std::vector<uint8_t>(p, p + Bytes(level));
    }
    // The level's pixels as ARGB 8888.
    std::vector<uint32_t> Decoded(uint32_t level) const {
        // The level is blitted as if it were a one-level image of its own size: the source list
        // starts at this level's pointer, and the dimensions are the level's, not the image's.
        Coord2u d = ImgCalcLevelDims(dims, level);
        std::vector<uint32_t> out(size_t(d.x) * d.y);
        void* dest[1] = {out.data()};
        unsigned passes = 0;
        // EXPECT rather than ASSERT, since gtest's ASSERT macros return without a value and this
        // method returns a vector.
        EXPECT_TRUE(ImgBlt(dest, nullptr, GR_FORMAT_ARGB8888, nullptr, &bits[level], nullptr,
                           format, nullptr, d, 1, 0, &passes));
        return out;
    }
};

// Pixels of `bytes` bytes mirrored.
template <typename T>
std::vector<T> Mirror(const std::vector<T>& in, const Coord2u& d, uint32_t bytes, uint32_t fx,
                      uint32_t fy) {
    // A separate output keeps every read on unflipped pixels. Rows are taken as tightly packed.
    std::vector<T> out(in.size());
    for (uint32_t y = 0; y < d.y; ++y)
        for (uint32_t x = 0; x < d.x; ++x) {
            // With a width of 3 and fx set, x = 0 reads column 2, x = 1 reads itself and x = 2
            // reads column 0.
            uint32_t sx = fx ? d.x - 1 - x : x, sy = fy ? d.y - 1 - y : y;
            // Indices count elements of T, not bytes. Three-byte pixels in a uint8_t vector start
            // at 0, 3, 6; ARGB pixels in a uint32_t vector start at 0, 1, 2. The product must
            // therefore divide evenly by sizeof(T).
            std::memcpy(&out[(size_t(y) * d.x + x) * bytes / sizeof(T)],
                        &in[(size_t(sy) * d.x + sx) * bytes / sizeof(T)], bytes);
        }
    return out;
}

TEST(ImgFlip, PixelsAreMirrored) {
    for (uint32_t format : {GR_FORMAT_L8, GR_FORMAT_RGB565, GR_FORMAT_RGB888, GR_FORMAT_ARGB8888}) {
        uint32_t bytes = ImgFmtGetBitCount(format) / 8;
        // The sizes cover an odd width and height, whose middle column and row stay, and a single
        // row or column, where one of the two flips must change nothing.
        for (Coord2u dims : {Coord2u{3, 3}, Coord2u{5, 1}, Coord2u{4, 7}, Coord2u{1, 2}}) {
            for (const auto& f : FLIPS) {
                FlipImage image(format, dims, 1, dims.x * 10 + dims.y);
                // The expected pixels must be taken before the call below, which overwrites the
                // image.
                std::vector<uint8_t> want = Mirror(image.Level(0), dims, bytes, f[0], f[1]);
                ImgFlipLevels(image.bits, format, dims.x, dims.y, 1, f[0], f[1]);
                EXPECT_EQ(image.Level(0), want) << format << " " << dims.x << "x" << dims.y;
            }
        }
    }
    // One row flipped both ways is the horizontal flip, and the bytes past
    // the row's pixels stay.
    uint8_t row[8] = {1, 2, 3, 9, 9, 9, 9, 9};
    // The size covers only the first three bytes, so the 9s act as markers that would show a write
    // beyond the pixels.
    ImgFlipFind({8, 1, 1})->Flip(row, {3, 1}, 8);
    EXPECT_EQ(std::vector<uint8_t>(row, row + 8), (std::vector<uint8_t>{3, 2, 1, 9, 9, 9, 9, 9}));
    // No flip asked: nothing touched, not even a format without a flipper.
    FlipImage untouched(GR_FORMAT_ARGB8888, {4, 4}, 1, 1);
    std::vector<uint8_t> before = untouched.Level(0);
    // GR_FORMATS is one past the last format, so the call has to return before it looks anything
    // up by format.
    ImgFlipLevels(untouched.bits, GR_FORMATS, 4, 4, 1, 0, 0);
    EXPECT_EQ(untouched.Level(0), before);
}

TEST(ImgFlip, CompressedLevelsFlipLikeTheirPixels) {
    // Whole blocks (odd block counts included, rows of two-block steps with
    // a block left over), and single-block levels.
    for (uint32_t format : COMPRESSED) {
        for (Coord2u dims : {Coord2u{16, 8}, Coord2u{12, 12}, Coord2u{20, 12}, Coord2u{4, 4},
                             Coord2u{2, 2}, Coord2u{3, 1}, Coord2u{1, 4}}) {
            for (const auto& f : FLIPS) {
                FlipImage image(format, dims, 1, format * 100 + dims.x);
                // Decoded pixels are compared, not bytes, so the check does not depend on how each
                // format lays out its blocks. Decoding must come before the flip.
                std::vector<uint32_t> want = Mirror(image.Decoded(0), dims, 4, f[0], f[1]);
                ImgFlipLevels(image.bits, format, dims.x, dims.y, 1, f[0], f[1]);
                EXPECT_EQ(image.Decoded(0), want)
                    << format << " " << dims.x << "x" << dims.y << " " << f[0] << f[1];
            }
        }
    }
}

TEST(ImgFlip, FlippingTwiceRestoresEveryByte) {
    std::vector<uint32_t> formats(std::begin(COMPRESSED), std::end(COMPRESSED));
    // The added formats have pixels of one, two, three and four bytes.
    formats.insert(formats.end(),
                   {GR_FORMAT_A8, GR_FORMAT_ARGB4444, GR_FORMAT_BGR888, GR_FORMAT_XRGB8888});
    for (uint32_t format : formats) {
        // Chains that phases one and two handle whole.
        for (Coord2u dims : {Coord2u{64, 64}, Coord2u{8, 4}, Coord2u{16, 16}}) {
            uint32_t levels = ImgCalcLevelCount(dims);
            for (const auto& f : FLIPS) {
                FlipImage image(format, dims, levels, format + dims.x);
                std::vector<std::vector<uint8_t>> before;
                for (uint32_t level = 0; level < levels; ++level)
                    before.push_back(image.Level(level));
                ImgFlipLevels(image.bits, format, dims.x, dims.y, levels, f[0], f[1]);
                // Without this check a flip that did nothing would pass as its own inverse. Only
                // level 0 is checked, since a 1 x 1 level looks the same after any flip.
                EXPECT_NE(image.Level(0), before[0]);
                ImgFlipLevels(image.bits, format, dims.x, dims.y, levels, f[0], f[1]);
                // The comparison is of raw bytes, so a level that was decoded and encoded again
                // could fail here even if it looked right.
                for (uint32_t level = 0; level < levels; ++level)
                    EXPECT_EQ(image.Level(level), before[level]) << format << " level " << level;
            }
        }
    }
}

TEST(ImgFlip, BlockFieldsInTheBytes) {
    // DXT1 8 x 4 upside down: blocks stay, endpoints stay, index bytes reverse.
    FlipImage image(GR_FORMAT_DXT1, {8, 4}, 1, 5);
    std::vector<uint8_t> before = image.Level(0);
    ImgFlipLevels(image.bits, GR_FORMAT_DXT1, 8, 4, 1, 0, 1);
    std::vector<uint8_t> after = image.Level(0);
    for (uint32_t b = 0; b < 2; ++b) {
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(after[8 * b + i], before[8 * b + i]);
            // Row i comes from row 3 - i: in the second block, byte 12 must equal the old byte 15.
            EXPECT_EQ(after[8 * b + 4 + i], before[8 * b + 7 - i]);
        }
    }
    // Left to right: the blocks exchange places, the four 2-bit indices of
    // each byte reverse.
    std::memcpy(image.bits[0], before.data(), before.size());
    ImgFlipLevels(image.bits, GR_FORMAT_DXT1, 8, 4, 1, 1, 0);
    after = image.Level(0);
    for (uint32_t b = 0; b < 2; ++b) {
        const uint8_t* from = &before[8 * (1 - b)];
        EXPECT_EQ(std::memcmp(&after[8 * b], from, 4), 0);
        for (uint32_t i = 0; i < 4; ++i) {
            uint8_t v = from[4 + i];
            // For example 0x1B, indices 3, 2, 1, 0 from the low bits up, becomes 0xE4.
            uint8_t want = uint8_t((v & 3) << 6 | (v >> 2 & 3) << 4 | (v >> 4 & 3) << 2 | v >> 6);
            EXPECT_EQ(after[8 * b + 4 + i], want);
        }
    }
    // DXT3 2 x 1 left to right: the first row's two alpha nibbles and two
    // indices exchange; everything else stays.
    FlipImage small(GR_FORMAT_DXT3, {2, 1}, 1, 6);
    std::vector<uint8_t> was = small.Level(0);
    ImgFlipLevels(small.bits, GR_FORMAT_DXT3, 2, 1, 1, 1, 0);
    std::vector<uint8_t> is = small.Level(0);
    EXPECT_EQ(is[0], uint8_t(was[0] >> 4 | was[0] << 4));
    // The high four bits belong to columns 2 and 3, outside the 2-pixel image, and must stay. For
    // example 0xE4 becomes 0xE1.
    EXPECT_EQ(is[12], uint8_t((was[12] & 0xF0) | (was[12] & 3) << 2 | (was[12] >> 2 & 3)));
    for (uint32_t i : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15})
        EXPECT_EQ(is[i], was[i]) << i;
}

TEST(ImgFlip, PartialBlockLevelsGoThroughArgb) {
    // 16 x 2 DXT5 upside down: no level is whole blocks high, so each is
    // decoded, flipped and encoded again. Smooth blocks encode back closely.
    Coord2u dims = {16, 2};
    std::vector<uint32_t> argb(32);
    // The second row has its blue or-ed with 0x7f, so the rows differ and a missing vertical flip
    // would show. Pixel 17, for example, is 0xff0f0f7f.
    for (uint32_t i = 0; i < 32; ++i)
        argb[i] = 0xff000000 | (i % 16) * 0x0f0f0f | (i / 16) * 0x7f;
    FlipImage image(GR_FORMAT_DXT5, dims, 5, 1);
    void* source[1] = {argb.data()};
    unsigned passes = 0;
    // Fills level 0 only; the smaller levels keep their random bytes and are not compared.
    ASSERT_TRUE(ImgBlt(image.bits, nullptr, GR_FORMAT_DXT5, nullptr, source, nullptr,
                       GR_FORMAT_ARGB8888, nullptr, dims, 1, 0, &passes));
    // Mirrors the already encoded image, so the tolerance below has to absorb only the loss of the
    // flip's own encoding, not that of the first one.
    std::vector<uint32_t> want = Mirror(image.Decoded(0), dims, 4, 0, 1);
    ImgFlipLevels(image.bits, GR_FORMAT_DXT5, dims.x, dims.y, 5, 0, 1);
    std::vector<uint32_t> got = image.Decoded(0);
    for (size_t i = 0; i < got.size(); ++i)
        for (uint32_t shift = 0; shift < 32; shift += 8)
            EXPECT_NEAR(int(got[i] >> shift & 0xff), int(want[i] >> shift & 0xff), 8) << i;
}

TEST(ImgFlip, RegistryHoldsTwentyFourFlippers) {
    // Eight kinds times three flips give the twenty-four entries.
    for (uint32_t kind : {0u, 1u, 2u, 3u, 8u, 16u, 24u, 32u}) {
        for (const auto& f : FLIPS) {
            const ImgFlipper* flipper = ImgFlipFind({kind, f[0], f[1]});
            // ASSERT stops the test before a null flipper is dereferenced.
            ASSERT_NE(flipper, nullptr) << kind;
            EXPECT_EQ(flipper->key.kind, kind);
            EXPECT_EQ(flipper->key.flipX, f[0]);
            EXPECT_EQ(flipper->key.flipY, f[1]);
        }
        EXPECT_EQ(ImgFlipFind({kind, 0, 0}), nullptr);
    }
    EXPECT_EQ(ImgFlipFind({4, 1, 0}), nullptr);
    // A flip value of 2 must not be taken as 1: the key has to match exactly.
    EXPECT_EQ(ImgFlipFind({32, 2, 0}), nullptr);
    EXPECT_EQ(ImgFlipKind(GR_FORMAT_DXTN), 2u);
}

}  // namespace
