// Blends into DXT images: the saturating sum, the uniform source blocks copied or
// skipped as raw bytes, and the mixed blocks merged by the 16-level rule
// and encoded again (checked against the block coder on the texels the
// rule gives).
#include "Engine/Gr/Img/ImgAlpha.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "tests/TestUtil/Img/DxtBlockBuilders.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

uint32_t NextBlendSeed(uint32_t* state) {
    *state = *state * 1664525 + 1013904223;
    return *state >> 8 ^ *state << 13;
}

using namespace DxtBlockBuilders;
constexpr uint64_t ALL_ONE = 0x249249249249, ALL_SIX = 0xDB6DB6DB6DB6, ALL_SEVEN = 0xFFFFFFFFFFFF;

Block Seeded(uint32_t* state) {
    Block b;
    for (uint8_t& v : b)
        v = uint8_t(NextBlendSeed(state));
    return b;
}

// One blit of whole blocks (dims of one block unless given).
void BltBlocks(uint32_t destFormat, void* dest, uint32_t sourceFormat, const void* source,
               uint32_t flags, Coord2u dims = {4, 4}) {
    void* d[1] = {dest};
    const void* s[1] = {source};
    unsigned passes = 0;
    ASSERT_TRUE(ImgBlt(d, nullptr, destFormat, nullptr, s, nullptr, sourceFormat, nullptr, dims, 1,
                       flags, &passes));
    ASSERT_EQ(passes, 1u);
}

// The block the encoder makes of 16 texels.
Block Encoded(uint32_t texels[16], uint32_t alphaEnc, uint32_t transform) {
    uint32_t words[4], count = 0;
    ImgDxtEncodeBlock(words, &count, texels, alphaEnc, transform);
    Block b{};
    std::memcpy(&b[0], words, 4 * count);
    return b;
}

uint32_t BlockBytes(uint32_t format) {
    return ImgDxtBlockBytes(format);
}

TEST(ImgBltDxtBlend, TheSaturatingSumCapsEachChannel) {
    EXPECT_EQ(ImgBltAddSat(0x80FF10, 0x900120), 0xFFFF30u);
    EXPECT_EQ(ImgBltAddSat(0x010203, 0x040506), 0x050709u);
    uint32_t state = 5;
    for (int i = 0; i < 10000; ++i) {
        uint32_t a = NextBlendSeed(&state) & 0xffffff, b = NextBlendSeed(&state) & 0xffffff,
                 want = 0;
        for (uint32_t shift = 0; shift < 24; shift += 8) {
            uint32_t sum = (a >> shift & 0xff) + (b >> shift & 0xff);
            want |= (sum > 255 ? 255 : sum) << shift;
        }
        ASSERT_EQ(ImgBltAddSat(a, b), want) << std::hex << a << " + " << b;
    }
}

// Uniform source blocks, by their alpha encoding: the destination becomes
// the source block, takes one of its halves, or stays, byte for byte.
TEST(ImgBltDxtBlend, UniformSourceBlocksAreCopiedOrSkipped) {
    enum Outcome { COPIED, COLOUR_HALF, ALPHA_HALF, TO_COLOUR_BLOCK, UNTOUCHED };
    struct Case {
        uint32_t dest, source, flags;
        Block alpha;  // the source's alpha half (DXT1: none)
        Block colour;
        Outcome outcome;
    };
    const uint32_t B = GR_BLT_BLEND, KA = GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA,
                   KR = GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_RGB;
    const Block four = ColourBlock(0xF81F, 0x07E0, 0x1B2C3D4E);
    const Block clear = ColourBlock(0x07E0, 0xF81F, 0xFFFFFFFF);
    const Block opaque3 = ExplicitAlpha(0xFFFFFFFF, 0xFFFFFFFF), clear3 = ExplicitAlpha(0, 0);
    const Case cases[] = {
        {GR_FORMAT_DXT1, GR_FORMAT_DXT1, B, {}, four, COPIED},
        {GR_FORMAT_DXT1, GR_FORMAT_DXT1, B, {}, clear, UNTOUCHED},
        {GR_FORMAT_DXT1, GR_FORMAT_DXT1, KA, {}, clear, UNTOUCHED},
        {GR_FORMAT_DXT3, GR_FORMAT_DXT3, B, opaque3, four, COPIED},
        {GR_FORMAT_DXT3, GR_FORMAT_DXT3, B, clear3, four, UNTOUCHED},
        {GR_FORMAT_DXT2, GR_FORMAT_DXT2, KA, opaque3, four, COLOUR_HALF},
        {GR_FORMAT_DXT3, GR_FORMAT_DXT3, KA, clear3, four, UNTOUCHED},
        {GR_FORMAT_DXT5, GR_FORMAT_DXT5, B, InterpAlpha(255, 3, 0), four, COPIED},
        {GR_FORMAT_DXT5, GR_FORMAT_DXT5, B, InterpAlpha(10, 20, ALL_SEVEN), four, COPIED},
        {GR_FORMAT_DXT4, GR_FORMAT_DXT4, B, InterpAlpha(10, 0, ALL_ONE), four, UNTOUCHED},
        {GR_FORMAT_DXT5, GR_FORMAT_DXT5, B, InterpAlpha(0, 99, 0), four, UNTOUCHED},
        {GR_FORMAT_DXT4, GR_FORMAT_DXT4, KA, InterpAlpha(255, 0, 0), four, COLOUR_HALF},
        {GR_FORMAT_DXT5, GR_FORMAT_DXT5, KR, InterpAlpha(255, 0, 0), four, ALPHA_HALF},
        {GR_FORMAT_DXT5, GR_FORMAT_DXT5, KR, InterpAlpha(0, 0, 0), four, UNTOUCHED},
        // Over another layout.
        {GR_FORMAT_DXT3, GR_FORMAT_DXT2, B, opaque3, four, COPIED},
        {GR_FORMAT_DXT3, GR_FORMAT_DXT2, KA, opaque3, four, COLOUR_HALF},
        {GR_FORMAT_DXT3, GR_FORMAT_DXT2, KA, clear3, four, UNTOUCHED},
        {GR_FORMAT_DXT1, GR_FORMAT_DXT2, B, opaque3, four, TO_COLOUR_BLOCK},
        {GR_FORMAT_DXT1, GR_FORMAT_DXT3, B, opaque3, four, TO_COLOUR_BLOCK},
        {GR_FORMAT_DXT1, GR_FORMAT_DXT3, B, clear3, four, UNTOUCHED},
        {GR_FORMAT_DXT1, GR_FORMAT_DXT5, KA, InterpAlpha(255, 0, 0), four, TO_COLOUR_BLOCK},
        {GR_FORMAT_DXT1, GR_FORMAT_DXT5, KA, InterpAlpha(9, 0, ALL_ONE), four, UNTOUCHED},
    };
    uint32_t state = 9;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dest << " <- " << c.source << " flags " << c.flags
                                        << " outcome " << c.outcome);
        Block source = c.source == GR_FORMAT_DXT1 ? c.colour : WithAlpha(c.alpha, c.colour);
        // A four-colour destination, so the DXT5 over DXT1 copy applies.
        Block dest = Seeded(&state);
        if (c.dest == GR_FORMAT_DXT1)
            dest = ColourBlock(0xFFFF, 0x0001, NextBlendSeed(&state));
        Block out = dest;
        BltBlocks(c.dest, out.data(), c.source, source.data(), c.flags);
        Block want = dest;
        switch (c.outcome) {
            case COPIED:
                std::memcpy(&want[0], &source[0], BlockBytes(c.dest));
                break;
            case COLOUR_HALF:
                std::memcpy(&want[8], &source[8], 8);
                break;
            case ALPHA_HALF:
                std::memcpy(&want[0], &source[0], 8);
                break;
            case TO_COLOUR_BLOCK:
                std::memcpy(&want[0], &source[8], 8);
                break;
            case UNTOUCHED:
                break;
        }
        EXPECT_EQ(out, want);
    }
}

// Texels of a block as the decoder gives them (post 0).
std::array<uint32_t, 16> Texels(const Block& b, uint32_t alphaEnc, uint32_t post = 0) {
    std::array<uint32_t, 16> t;
    ImgDxtDecodeBlock(t.data(), b.data(), alphaEnc, post);
    return t;
}
uint32_t Parts(uint32_t k, uint32_t rgb) {
    uint32_t out = 0;
    for (uint32_t shift = 0; shift < 24; shift += 8)
        out |= g_alphaBlendTable[k][rgb >> shift & 0xff] << shift;
    return out;
}

// Mixed blocks: the destination is rewritten with the encoder's block of
// the texels the rule gives.
TEST(ImgBltDxtBlend, MixedBlocksAreMergedByTheRuleAndEncodedAgain) {
    uint32_t state = 21;
    const uint32_t B = GR_BLT_BLEND, KA = GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA;
    for (int round = 0; round < 20; ++round) {
        Block colour = Seeded(&state), dest = Seeded(&state);
        // DXT3 with alpha nibble 8 throughout: each channel is
        // table[8][source] + table[7][destination], alpha max(136, DA).
        {
            Block source = WithAlpha(ExplicitAlpha(0x88888888, 0x88888888), colour);
            Block out = dest;
            BltBlocks(GR_FORMAT_DXT3, out.data(), GR_FORMAT_DXT3, source.data(), B);
            auto s = Texels(source, 2), d = Texels(dest, 2);
            uint32_t want[16];
            for (int i = 0; i < 16; ++i) {
                uint32_t da = d[i] >> 24;
                want[i] = (da > 136 ? da : 136) << 24 |
                          ImgBltAddSat(Parts(8, s[i] & 0xffffff), Parts(7, d[i] & 0xffffff));
            }
            EXPECT_EQ(out, Encoded(want, 2, 0));
        }
        // DXT4 over an opaque destination: the premultiplied source plus
        // the destination's part, alpha 255.
        {
            Block source = WithAlpha(InterpAlpha(200, 60, 0x123456789ABC), colour);
            Block opaque = WithAlpha(InterpAlpha(255, 0, 0), Block(dest));
            Block out = opaque;
            BltBlocks(GR_FORMAT_DXT4, out.data(), GR_FORMAT_DXT4, source.data(), B);
            auto s = Texels(source, 3), d = Texels(opaque, 3);
            uint32_t want[16];
            for (int i = 0; i < 16; ++i) {
                uint32_t k = ImgAlphaLevel(s[i] >> 24);
                want[i] =
                    0xFF000000 | ImgBltAddSat(s[i] & 0xffffff, Parts(15 - k, d[i] & 0xffffff));
            }
            EXPECT_EQ(out, Encoded(want, 3, 1));
        }
        // A six-value DXT5 block whose codes are all 6 (every alpha 0)
        // counts as mixed: the destination is encoded again from itself.
        {
            Block source = WithAlpha(InterpAlpha(10, 20, ALL_SIX), colour);
            Block out = dest;
            BltBlocks(GR_FORMAT_DXT5, out.data(), GR_FORMAT_DXT5, source.data(), B);
            auto d = Texels(dest, 3);
            EXPECT_EQ(out, Encoded(d.data(), 3, 0));
        }
        // DXT1 keeping alpha under a four-colour source: the source's
        // colours, the destination's transparent texels transparent.
        {
            Block source = ColourBlock(0xFFE0, 0x001F, NextBlendSeed(&state));
            Block d1 = ColourBlock(0x0010, 0x8000, NextBlendSeed(&state));  // three-colour
            Block out = d1;
            BltBlocks(GR_FORMAT_DXT1, out.data(), GR_FORMAT_DXT1, source.data(), KA);
            auto s = Texels(source, 1), d = Texels(d1, 1);
            auto r = Texels(out, 1);
            uint32_t want[16];
            for (int i = 0; i < 16; ++i) {
                want[i] = (d[i] & 0xff000000) | (s[i] & 0xffffff);
                EXPECT_EQ(r[i] >> 24, d[i] >> 24) << i;
            }
            EXPECT_EQ(out, Encoded(want, 1, 0));
        }
        // An opaque DXT5 block over a three-colour DXT1 block is blended
        // texel by texel, the destination's alpha kept.
        {
            Block source = WithAlpha(InterpAlpha(255, 0, 0), colour);
            Block d1 = ColourBlock(0x0010, 0x8000, NextBlendSeed(&state));
            Block out = d1;
            BltBlocks(GR_FORMAT_DXT1, out.data(), GR_FORMAT_DXT5, source.data(), KA);
            auto s = Texels(source, 3), d = Texels(d1, 1);
            uint32_t want[16];
            for (int i = 0; i < 16; ++i)
                want[i] = (d[i] & 0xff000000) | (s[i] & 0xffffff);
            EXPECT_EQ(out, Encoded(want, 1, 0));
        }
    }
}

// ARGB 8888 over every DXT format, with and without the destination's
// alpha: the destination decoded, blended, encoded again. ARGB 4444 goes
// the same way widened, or is encoded with its block gathered.
TEST(ImgBltDxtBlend, ArgbOverDxtDecodesBlendsAndEncodes) {
    uint32_t state = 33;
    const uint32_t formats[] = {GR_FORMAT_DXT1, GR_FORMAT_DXT2, GR_FORMAT_DXT3, GR_FORMAT_DXT4,
                                GR_FORMAT_DXT5, GR_FORMAT_DXTA, GR_FORMAT_DXTL};
    for (uint32_t format : formats) {
        for (bool keepAlpha : {false, true}) {
            SCOPED_TRACE(testing::Message() << format << " keep " << keepAlpha);
            uint32_t alphaEnc, transform;
            ImgDxtFormatCoding(format, &alphaEnc, &transform);
            Block dest = Seeded(&state);
            uint32_t source[16];
            for (uint32_t& p : source)
                p = NextBlendSeed(&state);
            source[0] &= 0x00ffffff;  // alpha 0 too
            Block out = dest;
            BltBlocks(format, out.data(), GR_FORMAT_ARGB8888, source,
                      GR_BLT_BLEND | (keepAlpha ? GR_BLT_PRESERVE_DEST_ALPHA : 0));
            auto d = Texels(dest, alphaEnc, transform);
            uint32_t want[16];
            for (int i = 0; i < 16; ++i) {
                uint32_t blended = ImgAlphaBlend(source[i], d[i]);
                want[i] = keepAlpha ? (d[i] & 0xff000000) | (blended & 0xffffff) : blended;
            }
            // An 8-byte block leaves the bytes after it alone.
            Block block = Encoded(want, alphaEnc, transform);
            const uint32_t bytes = BlockBytes(format);
            std::memcpy(&block[bytes], &dest[bytes], 16 - bytes);
            EXPECT_EQ(out, block);
        }
    }
    // A source of alpha 0 still encodes every block again, from itself.
    Block dest = Seeded(&state), out = dest;
    uint32_t none[16] = {};
    BltBlocks(GR_FORMAT_DXT5, out.data(), GR_FORMAT_ARGB8888, none, GR_BLT_BLEND);
    auto d = Texels(dest, 3);
    EXPECT_EQ(out, Encoded(d.data(), 3, 0));
    // Keeping alpha, DXT3's 4-bit alphas survive exactly.
    uint32_t opaque[16];
    for (uint32_t& p : opaque)
        p = 0xFF000000 | NextBlendSeed(&state);
    out = dest;
    BltBlocks(GR_FORMAT_DXT3, out.data(), GR_FORMAT_ARGB8888, opaque,
              GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA);
    EXPECT_EQ(std::memcmp(&out[0], &dest[0], 8), 0);

    // ARGB 4444 of a 2 x 2 level into DXT5: p(0,1) repeats along its row,
    // p(1,1) along its row and through the two rows below.
    const uint16_t level[4] = {0x1234, 0x5678, 0x9ABC, 0xDEF0};
    auto wide = [](uint16_t v) {
        return uint32_t(v >> 12) * 0x11000000 | uint32_t(v >> 8 & 0xf) * 0x110000 |
               uint32_t(v >> 4 & 0xf) * 0x1100 | uint32_t(v & 0xf) * 0x11;
    };
    uint32_t gathered[16];
    const int pick[16] = {0, 1, 1, 1, 2, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3};
    for (int i = 0; i < 16; ++i)
        gathered[i] = wide(level[pick[i]]);
    Block encoded{};
    BltBlocks(GR_FORMAT_DXT5, encoded.data(), GR_FORMAT_ARGB4444, level, 0, {2, 2});
    EXPECT_EQ(encoded, Encoded(gathered, 3, 0));
    // Blended, the widened pixels go over the decoded block.
    out = dest;
    uint16_t four[16];
    for (uint16_t& p : four)
        p = uint16_t(NextBlendSeed(&state));
    BltBlocks(GR_FORMAT_DXT5, out.data(), GR_FORMAT_ARGB4444, four, GR_BLT_BLEND);
    uint32_t want[16];
    for (int i = 0; i < 16; ++i)
        want[i] = ImgAlphaBlend(wide(four[i]), d[i]);
    EXPECT_EQ(out, Encoded(want, 3, 0));
}

}  // namespace
