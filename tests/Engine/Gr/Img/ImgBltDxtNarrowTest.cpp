// DXT blocks decoded straight into 16- and 8-bit pixels: each member's
// packing of the texels by the documented cases, and areas that end inside
// a block. (Their agreement with the decoders into ARGB 8888 on seeded
// blocks of every size is the registry-wide test of ImgBltTest.cpp.)
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "tests/TestUtil/Img/DxtBlockBuilders.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace {

using namespace DxtBlockBuilders;

void BltBlocks(uint32_t destFormat, void* dest, uint32_t sourceFormat, const void* source) {
    void* d[1] = {dest};
    const void* s[1] = {source};
    unsigned passes = 0;
    ASSERT_TRUE(ImgBlt(d, nullptr, destFormat, nullptr, s, nullptr, sourceFormat, nullptr, {4, 4},
                       1, 0, &passes));
    ASSERT_EQ(passes, 1u);
}

TEST(ImgBltDxtNarrow, EachMemberPacksItsTexels) {
    struct Case {
        uint32_t dest, source;
        Block block;
        std::array<uint32_t, 4> texels;  // indices 0..3 of the first row
    };
    const Block four = ColourBlock(0xF800, 0x001F, 0xE4);  // row 0: indices 0, 1, 2, 3
    const Block three = ColourBlock(0x001F, 0xF800, 0xE4);
    const Block interp = InterpAlpha(255, 0, 0);  // every alpha 255
    const Block dark = InterpAlpha(0, 0, 0);      // every alpha 0
    const Case cases[] = {
        {GR_FORMAT_RGB565, GR_FORMAT_DXT1, four, {0xF800, 0x001F, 0xA80A, 0x5015}},
        {GR_FORMAT_L8, GR_FORMAT_DXT1, four, {56, 18, 43, 30}},
        {GR_FORMAT_ARGB1555, GR_FORMAT_DXT1, four, {0xFC00, 0x801F, 0xD40A, 0xA815}},
        {GR_FORMAT_A8, GR_FORMAT_DXT1, four, {255, 255, 255, 255}},
        // Three-colour: index 3 is the transparent midpoint.
        {GR_FORMAT_RGB565, GR_FORMAT_DXT1, three, {0x001F, 0xF800, 0x8010, 0x8010}},
        {GR_FORMAT_ARGB1555, GR_FORMAT_DXT1, three, {0x801F, 0xFC00, 0xC010, 0x4010}},
        {GR_FORMAT_A8, GR_FORMAT_DXT1, three, {255, 255, 255, 0}},
        {GR_FORMAT_L8, GR_FORMAT_DXT1, three, {18, 56, 37, 37}},
        // Explicit alpha 0x0, 0x8, 0xF, 0x1 reproduced; alpha 0 keeps the
        // colour of DXT2.
        {GR_FORMAT_ARGB4444,
         GR_FORMAT_DXT3,
         WithAlpha(ExplicitAlpha(0x1F80, 0), four),
         {0x0F00, 0x800F, 0xFA05, 0x150A}},
        {GR_FORMAT_ARGB4444,
         GR_FORMAT_DXT2,
         WithAlpha(ExplicitAlpha(0xF0, 0), four),
         {0x0F00, 0xF00F, 0x0A05, 0x050A}},
        {GR_FORMAT_ARGB4444,
         GR_FORMAT_DXT5,
         WithAlpha(interp, four),
         {0xFF00, 0xF00F, 0xFA05, 0xF50A}},
        {GR_FORMAT_ARGB4444,
         GR_FORMAT_DXT4,
         WithAlpha(interp, four),
         {0xFF00, 0xF00F, 0xFA05, 0xF50A}},
        // DXTL: brightness 0 is black, 255 the colour block's colour.
        {GR_FORMAT_RGB565, GR_FORMAT_DXTL, WithAlpha(dark, four), {0, 0, 0, 0}},
        {GR_FORMAT_RGB565,
         GR_FORMAT_DXTL,
         WithAlpha(interp, four),
         {0xF800, 0x001F, 0xA80A, 0x5015}},
        // DXTA is white with its alpha.
        {GR_FORMAT_ARGB4444, GR_FORMAT_DXTA, interp, {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}},
        {GR_FORMAT_ARGB4444, GR_FORMAT_DXTA, dark, {0x0FFF, 0x0FFF, 0x0FFF, 0x0FFF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dest << " <- " << c.source);
        uint32_t bytes = ImgFmtGetBitCount(c.dest) / 8;
        std::vector<uint8_t> out(16 * bytes, 0xEE);
        BltBlocks(c.dest, out.data(), c.source, c.block.data());
        for (uint32_t i = 0; i < 4; ++i) {
            uint32_t v = 0;
            std::memcpy(&v, &out[i * bytes], bytes);
            EXPECT_EQ(v, c.texels[i]) << "index " << i;
        }
    }
    // Areas that end inside a block write their pixels only: 1 x 1, 2 x 2
    // and 3 x 5 (two rows of blocks), into a destination 8 pixels wide.
    for (Coord2u dims : {Coord2u{1, 1}, Coord2u{2, 2}, Coord2u{3, 5}}) {
        SCOPED_TRACE(dims.x * 10 + dims.y);
        std::vector<uint8_t> source(2 * 8);
        std::memcpy(&source[0], four.data(), 8);
        std::memcpy(&source[8], three.data(), 8);
        std::vector<uint8_t> out(8 * 8, 0xEE);
        void* d[1] = {out.data()};
        const void* s[1] = {source.data()};
        const uint32_t destPitch = 8, sourcePitch = 8;
        ASSERT_TRUE(ImgBlt(d, nullptr, GR_FORMAT_A8, &destPitch, s, nullptr, GR_FORMAT_DXT1,
                           &sourcePitch, dims, 1, 0, nullptr));
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x)
                EXPECT_EQ(out[8 * y + x] == 0xEE, x >= dims.x || y >= dims.y) << x << "," << y;
    }
}

}  // namespace
