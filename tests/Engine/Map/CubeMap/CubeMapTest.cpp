// Map cube maps: the chunk's header and samples, images that do not decode
// as cubes, the nearest sample and its ties, the grey fallback and the
// map-wide cube map.
#include "Engine/Map/CubeMap/CubeMap.h"

#include "Base/Os/Io.h"
#include "Engine/Gr/GrTextureInt.h"
#include "tests/TestUtil/Gr/TextureFiles.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Map/WaterChunkWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using CubeMapChunk::Build;
using CubeMapChunk::Sample;

// Six faces of 4 x 4 texels in one colour, so the single texel that Texel reads is enough to tell
// which image a sample got.
std::vector<uint8_t> CubeMapTestDds(uint32_t argb) {
    return DdsCubeFile(4, std::vector<uint32_t>(6 * 16, argb));
}

class CubeMapTest : public ::testing::Test {
protected:
    void TearDown() override {
        CubeMapDestroy(m_set);
        IoShutdown();
    }
    // Face 0's first texel.
    static uint32_t Texel(HGrTextureCube cube) {
        // The fill is a colour no test expects, so a blit that reports success but writes nothing
        // still fails the comparison.
        std::vector<uint32_t> out(16, 0x12345678);
        const uint32_t id = IGrTextureGetId(IGrTextureFromHandle(HandleFrom(cube)));
        EXPECT_TRUE(
            IGrDeviceCallbacks().TextureCubeBlt(id, 0, out.data(), GR_FORMAT_ARGB8888, 16, 0));
        return out[0];
    }
    // The result goes to m_set so that TearDown can destroy it. An earlier set is overwritten, not
    // destroyed, so import again only after a null result.
    CubeMapSet* Import(const std::vector<uint8_t>& chunk) {
        m_set = CubeMapImport(uint32_t(chunk.size()), chunk.data(), nullptr);
        return m_set;
    }

    CubeMapSet* m_set = nullptr;
    CLogCapture m_log;
};

TEST_F(CubeMapTest, EmptySetGivesOneGreyFallback) {
    m_set = CubeMapCreate();
    const HGrTextureCube grey = CubeMapFindNearest(m_set, {1, 2, 3});
    ASSERT_NE(grey, nullptr);
    // A distant second point gets the same handle: the fallback is shared, not made per query.
    EXPECT_EQ(CubeMapFindNearest(m_set, {-50, 0, 9}), grey);
    EXPECT_EQ(Texel(grey), 0xff808080u);
    EXPECT_EQ(CubeMapGetGlobal(m_set, 1), nullptr);
    EXPECT_EQ(CubeMapGetGlobal(nullptr, 1), nullptr);
}

TEST_F(CubeMapTest, SamplesDecodeOrTurnWhite) {
    std::vector<uint8_t> flat = CubeMapTestDds(0xff102030);
    // Offset 112 is 4 bytes of magic plus 108 into the DDS header: the second caps field, whose
    // low 16 bits hold the cube and face flags.
    flat[112] = flat[113] = 0;  // no cube caps: a plain 2-D DDS
    const std::vector<Sample> samples = {
        {0, 0, 0, CUBE_MAP_FLAG_GLOBAL, CubeMapTestDds(0xff102030)},
        {10, 0, 0, 0, {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}},
        {20, 0, 0, 0, TgaFile(4, 4, std::vector<uint32_t>(16, 0xff00ff00))},
        {30, 0, 0, 0, flat},
        {0, 0, 0, 0, CubeMapTestDds(0xff405060)},  // ties with the first
    };
    ASSERT_TRUE(Import(Build(samples)));
    // Images that fail to decode keep their places, so indices still follow the chunk's order.
    ASSERT_EQ(m_set->samples.Count(), 5u);
    EXPECT_EQ(Texel(m_set->samples[0].texture), 0xff102030u);
    for (uint32_t i = 1; i < 4; ++i)
        EXPECT_EQ(Texel(m_set->samples[i].texture), 0xffffffffu) << i;
    const auto log = m_log.DrainText();
    EXPECT_EQ(std::count(log.begin(), log.end(),
                         std::u16string(u"Failed to load cubeMap sample cube texture data.")),
              3);

    EXPECT_EQ(CubeMapFindNearest(m_set, {1, 0, 0}), m_set->samples[0].texture);
    // 16 is 4 away from sample 2 (at 20) and 6 from sample 1 (at 10); samples that turned white
    // still take part in the search.
    EXPECT_EQ(CubeMapFindNearest(m_set, {16, 0, 0}), m_set->samples[2].texture);
    EXPECT_EQ(CubeMapFindNearest(m_set, {100, 0, 0}), m_set->samples[3].texture);
    // The caller must close this handle, so the check compares the textures behind the handles and
    // not the handles themselves.
    HGrTextureCube global = CubeMapGetGlobal(m_set, 1);
    EXPECT_EQ(IGrTextureFromHandle(HandleFrom(global)),
              IGrTextureFromHandle(HandleFrom(m_set->samples[0].texture)));
    HandleClose(HandleFrom(global));
    EXPECT_EQ(CubeMapGetGlobal(m_set, 0), nullptr);
    EXPECT_EQ(CubeMapGetGlobal(m_set, 2), nullptr);
}

TEST_F(CubeMapTest, BadChunksFail) {
    const std::vector<uint8_t> plain = Build({});
    std::vector<uint8_t> wrongMagic = plain;
    wrongMagic[0] ^= 1;
    std::vector<uint8_t> version3 = Build({});
    version3[4] = 3;
    std::vector<uint8_t> unknownTag = Build({});
    unknownTag[8] = 7;
    Sample cut{0, 0, 0, 0, CubeMapTestDds(0xff000000)};
    cut.sizeExtra = 1;  // the image runs past the chunk's end
    Sample huge{0, 0, 0, 0, {}};
    // An overstatement this large would wrap a 32-bit sum of offset and size, which could then
    // pass a bounds check.
    huge.sizeExtra = 0xffffffff;
    const std::vector<std::vector<uint8_t>> bad = {
        {},
        {0x55, 0x43, 0x42},
        wrongMagic,
        version3,
        unknownTag,
        Build({}, false),
        Build({cut}),
        Build({huge}),
        std::vector<uint8_t>(plain.begin(), plain.begin() + 10),  // the count cut short
    };
    for (const auto& chunk : bad) {
        EXPECT_EQ(Import(chunk), nullptr) << chunk.size();
        // Draining inside the loop ties exactly one log line to each refused chunk.
        EXPECT_EQ(m_log.Drain().size(), 1u);
    }
    // The unedited empty chunk imports, so the refusals above come from the edits.
    ASSERT_TRUE(Import(Build({})));
    EXPECT_EQ(m_set->samples.Count(), 0u);
}

}  // namespace
