// The ground-cover atlas packing: the cases of one, two and three square
// textures, sizes packed as 8 x 8, the budget, and random sets that never
// overlap and stay within the atlas.
#include "Engine/Map/Zones/ZoneAtlas.h"

#include "Base/Rtl/Rand.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Positions run parallel to the input: positions[i] is where sizes[i] went, whatever order the
// packer took them in.
struct ZoneAtlasTestResult {
    ZoneTexSize atlas;
    std::vector<ZoneTexPos> positions;
};

ZoneAtlasTestResult ZoneAtlasTestPack(const std::vector<ZoneTexSize>& sizes) {
    // Positions start at 4294967295, so an entry the packer leaves unwritten shows up in the text
    // and cannot pass for the origin.
    ZoneAtlasTestResult r{{0, 0}, std::vector<ZoneTexPos>(sizes.size(), ZoneTexPos{~0u, ~0u})};
    r.atlas = ZoneAtlasPack(uint32_t(sizes.size()), sizes.data(), r.positions.data());
    return r;
}

std::string ZoneAtlasTestText(const ZoneAtlasTestResult& r) {
    // The space goes before each position, so an empty set gives "0x0:" with no trailing blank.
    std::string s = std::to_string(r.atlas.width) + "x" + std::to_string(r.atlas.height) + ":";
    for (const ZoneTexPos& p : r.positions)
        s += " (" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
    return s;
}

}  // namespace

// Positions are listed in input order, which makes the packing order visible: of two equal 64 x 64
// textures index 1 gets (0,0) and index 0 is pushed to (64,0). A 1024 x 16 texture still yields
// the smallest atlas, since it is packed as 8 x 8.
TEST(ZoneAtlas, PacksByClassLargestAndHighestIndexFirst) {
    const struct {
        std::vector<ZoneTexSize> sizes;
        const char* packed;
    } cases[] = {
        {{{64, 64}}, "64x64: (0,0)"},
        {{{64, 64}, {64, 64}}, "128x64: (64,0) (0,0)"},
        {{{64, 64}, {64, 64}, {64, 64}}, "128x128: (0,64) (64,0) (0,0)"},
        {{{8, 8}}, "16x8: (0,0)"},  // the smallest atlas is 16 x 8
        {{{1024, 16}}, "16x8: (0,0)"},
        // Three sizes packed as 8 x 8 fill a 16 x 16 region beside the
        // 512 x 512 texture.
        {{{16, 32}, {24, 16}, {4, 4}, {512, 512}}, "1024x512: (0,8) (8,0) (0,0) (512,0)"},
        {{{512, 512}, {64, 32}, {8, 8}}, "1024x512: (512,0) (0,32) (0,0)"},
        {{}, "0x0:"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZoneAtlasTestText(ZoneAtlasTestPack(c.sizes)), c.packed);
    }
}

TEST(ZoneAtlas, OverTheBudgetEverythingIsAtTheOrigin) {
    CLogCapture log;
    // Seventeen 512 x 512 textures need 17 x 262144 = 4456448 texels; the 2048 x 2048 atlas has
    // 4194304, room for 16.
    const ZoneAtlasTestResult r =
        ZoneAtlasTestPack(std::vector<ZoneTexSize>(17, ZoneTexSize{512, 512}));
    EXPECT_EQ(r.atlas.width, 2048u);
    EXPECT_EQ(r.atlas.height, 2048u);
    for (const ZoneTexPos& p : r.positions)
        EXPECT_TRUE(p.x == 0 && p.y == 0);
    // Draining here empties the capture, so the check at the end sees just what the second packing
    // logs.
    const auto lines = log.DrainText();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(u"Maximum groundcover texture budget exceeded"), std::u16string::npos);
    // Sixteen fill the atlas exactly.
    const ZoneAtlasTestResult full =
        ZoneAtlasTestPack(std::vector<ZoneTexSize>(16, ZoneTexSize{512, 512}));
    EXPECT_EQ(full.atlas.width, 2048u);
    EXPECT_TRUE(log.DrainText().empty());
}

TEST(ZoneAtlas, RandomSetsNeitherOverlapNorLeaveTheAtlas) {
    // At most 40 textures of at most 256 x 128: always within the budget.
    CRandom random(121);
    for (int round = 0; round < 200; ++round) {
        std::vector<ZoneTexSize> sizes(random.GetRange(1, 40));
        for (ZoneTexSize& size : sizes) {
            const uint32_t h = 8u << random.GetRange(0, 4);
            size = {h << random.GetRange(0, 1), h};
        }
        const ZoneAtlasTestResult r = ZoneAtlasTestPack(sizes);
        // One counter for each 8 x 8 cell, fine enough because the sizes are multiples of 8: a 256
        // x 128 texture covers 32 x 16 cells.
        std::vector<uint8_t> used(size_t(r.atlas.width / 8) * (r.atlas.height / 8), 0);
        for (size_t i = 0; i < sizes.size(); ++i) {
            const ZoneTexPos& p = r.positions[i];
            // The bounds are asserted before the marking loop, which would otherwise index past
            // the end of used.
            ASSERT_LE(p.x + sizes[i].width, r.atlas.width) << round;
            ASSERT_LE(p.y + sizes[i].height, r.atlas.height) << round;
            // The post-increment yields the old count, so the second texture to claim a cell finds
            // 1 there and fails.
            for (uint32_t y = p.y / 8; y < (p.y + sizes[i].height) / 8; ++y)
                for (uint32_t x = p.x / 8; x < (p.x + sizes[i].width) / 8; ++x)
                    ASSERT_EQ(used[y * (r.atlas.width / 8) + x]++, 0) << round << " " << i;
        }
    }
}
