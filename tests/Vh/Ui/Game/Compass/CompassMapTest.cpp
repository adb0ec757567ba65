// The compass's minimap layer on the recording graphics device, with chunk
// images made in memory (every block names its chunk and position): band
// rebuilds, the chunk mapping, the fallback outside the map, without chunk
// files and for a truncated chunk image, and a mission's own tiled image.
#include "Vh/Ui/Game/Compass/CompassMap.h"

#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Services/GridRect.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t kCmapTestChunkBase = 1000;
constexpr uint32_t kCmapTestMissionImage = 77;
constexpr float kCmapTestUnits = 96.0f;

// A block that names where it came from: tag, a, b.
std::array<uint8_t, 8> CmapTestBlock(uint8_t tag, uint32_t a, uint32_t b) {
    return {tag, uint8_t(a), uint8_t(a >> 8), uint8_t(b), uint8_t(b >> 8), 0, 0, 0};
}

struct CompassMapSourcesFake {
    uint32_t missionImage = 0;
    bool chunkFiles = true;
    uint32_t badFile = 0;
    int badKind = 0;          // 0 truncated, 1 not DXT1, 2 not 512 x 512
    bool noFallback = false;  // the archive lacks the fallback image
    uint32_t loads = 0;
    static inline CompassMapSourcesFake* s_fake = nullptr;

    static uint32_t World() {
        return 2;
    }
    static bool MapRect(MapRectF* rect) {
        // 1024 x 1024 texels: 2 x 2 chunks.
        *rect = MapRectF{0, 0, 1024 * kCmapTestUnits, 1024 * kCmapTestUnits};
        return true;
    }
    static void MissionRect(uint32_t rect[4]) {
        rect[0] = rect[1] = 0;
        rect[2] = rect[3] = 1024;
    }
    static uint32_t MissionImage() {
        return s_fake->missionImage;
    }
    static uint32_t ChunkFile(uint32_t, uint32_t x, uint32_t y) {
        return s_fake->chunkFiles ? kCmapTestChunkBase + x + 2 * y : 0;
    }
    // Every image in memory: chunks 512 x 512 (tag 'C' + chunk, block x,
    // y), the mission image 16 x 16 (tag 'M'), the fallback 8 x 8 (tag
    // 'F').
    static bool Load(uint32_t fileId, CompassMapImage* image) {
        ++s_fake->loads;
        uint32_t side = 0;
        uint8_t tag = 0;
        if (fileId == COMPASS_MAP_FALLBACK_ART) {
            if (s_fake->noFallback)
                return false;
            side = 8;
            tag = 'F';
        } else if (fileId >= kCmapTestChunkBase) {
            side = 512;
            tag = uint8_t('C' + (fileId - kCmapTestChunkBase));
        } else if (fileId == kCmapTestMissionImage) {
            side = 16;
            tag = 'M';
        } else {
            return false;
        }
        image->format = GR_FORMAT_DXT1;
        image->width = image->height = side;
        image->bytes.SetCount(0);
        for (uint32_t by = 0; by < side / 4; ++by)
            for (uint32_t bx = 0; bx < side / 4; ++bx)
                image->bytes.Append(CmapTestBlock(tag, bx, by).data(), 8);
        if (fileId == s_fake->badFile) {
            if (s_fake->badKind == 0)
                image->bytes.SetCount(image->bytes.Count() / 2);
            else if (s_fake->badKind == 1)
                image->format = GR_FORMAT_DXT5;
            else
                image->height = 256;
        }
        return true;
    }
    static constexpr CompassMapSources kProcs = {World,        MapRect,   MissionRect,
                                                 MissionImage, ChunkFile, Load};
};

class CompassMapTest : public CGrRecordedDeviceTest {
protected:
    void SetUp() override {
        CGrRecordedDeviceTest::SetUp();
        CompassMapSourcesFake::s_fake = &m_fake;
        m_old = CompassMapSetSources(&CompassMapSourcesFake::kProcs);
    }
    void TearDown() override {
        CompassMapSetSources(m_old);
        CompassMapSourcesFake::s_fake = nullptr;
        CGrRecordedDeviceTest::TearDown();
    }
    // The world point at the middle of texel (tx, ty).
    static CompassVec At(float tx, float ty) {
        return CompassVec{(tx + 0.5f) * kCmapTestUnits, (1024 - ty - 0.5f) * kCmapTestUnits};
    }
    static std::string Block(const CCompassMap& map, int tx, int ty) {
        const uint8_t* b = map.BlockAt(tx, ty);
        return b ? std::string(reinterpret_cast<const char*>(b), 8) : std::string();
    }
    static std::string Expect(uint8_t tag, uint32_t a, uint32_t b) {
        const auto block = CmapTestBlock(tag, a, b);
        return std::string(reinterpret_cast<const char*>(block.data()), 8);
    }

    CompassMapSourcesFake m_fake;
    const CompassMapSources* m_old = nullptr;
    const CompassRect m_rect{0, 0, 128, 128};
};

// The chunk mapping, a move inside the margin, and a move that uncovers
// one 32-texel band: only that band's blocks are copied.
TEST_F(CompassMapTest, RebuildsOnlyTheUncoveredBand) {
    CCompassMap map(m_rect);
    map.Update(At(300, 300), CompassVec{0, 1});
    EXPECT_EQ(map.RebuildCount(), 1u);
    const CompassTexRect& v = map.ValidRect();
    EXPECT_EQ((std::array<int, 4>{v.x0, v.y0, v.x1, v.y1}),
              (std::array<int, 4>{224, 224, 352, 352}));
    EXPECT_EQ(map.BlocksCopied(), 32u * 32u);
    EXPECT_EQ(Block(map, 300, 260), Expect('C', 75, 65));

    map.Update(At(304, 296), CompassVec{0.6f, 0.8f});
    EXPECT_EQ(map.RebuildCount(), 1u) << "inside the margin nothing is rebuilt";
    EXPECT_EQ(map.BlocksCopied(), 32u * 32u);

    map.Update(At(310, 300), CompassVec{0, 1});
    EXPECT_EQ(map.RebuildCount(), 2u);
    EXPECT_EQ(map.BlocksCopied(), 32u * 32u + 8u * 32u) << "one band of 32 x 128 texels";
    EXPECT_EQ(Block(map, 360, 300), Expect('C', 90, 75));
    EXPECT_EQ(Block(map, 300, 300), Expect('C', 75, 75)) << "kept from before";

    // Across the chunk seam: the right half comes from chunk (1, 0).
    map.Update(At(500, 300), CompassVec{0, 1});
    EXPECT_EQ(Block(map, 520, 300), Expect('C' + 1, 2, 75));
    EXPECT_EQ(Block(map, 508, 300), Expect('C', 127, 75));
}

// Outside the map's grid the fallback image is tiled by its own size.
TEST_F(CompassMapTest, FallbackOutsideTheMapAndWithoutChunkFiles) {
    {
        CCompassMap map(m_rect);
        map.Update(At(10, 10), CompassVec{0, 1});
        EXPECT_EQ(Block(map, -4, 8), Expect('F', 1, 0)) << "(-1 mod 2, 2 mod 2)";
        EXPECT_EQ(Block(map, 8, -8), Expect('F', 0, 0));
        EXPECT_EQ(Block(map, 12, 12), Expect('C', 3, 3));
    }
    m_fake.chunkFiles = false;
    CCompassMap map(m_rect);
    map.Update(At(300, 300), CompassVec{0, 1});
    EXPECT_EQ(Block(map, 300, 300), Expect('F', 1, 1));
    EXPECT_EQ(Block(map, 304, 300), Expect('F', 0, 1));
}

// A chunk image that is shorter than its blocks, not DXT1 or of the wrong
// size is not copied from: its area shows the fallback, with one log line
// however often it is met.
TEST_F(CompassMapTest, BadChunkImageShowsTheFallbackWithOneLogLine) {
    for (int kind = 0; kind < 3; ++kind) {
        m_fake.badFile = kCmapTestChunkBase + 1;
        m_fake.badKind = kind;
        CLogCapture log;
        CCompassMap map(m_rect);
        map.Update(At(500, 300), CompassVec{0, 1});
        EXPECT_EQ(Block(map, 520, 300), Expect('F', 0, 1)) << kind;
        EXPECT_EQ(Block(map, 508, 300), Expect('C', 127, 75)) << "its neighbour is intact";
        map.Update(At(500, 600), CompassVec{0, 1});
        map.Update(At(500, 300), CompassVec{0, 1});
        unsigned lines = 0;
        for (const std::u16string& line : log.DrainText())
            lines += line.find(u"chunk image 1001") != std::u16string::npos;
        EXPECT_EQ(lines, 1u) << kind;
    }
}

// Without the fallback image its stand-in is DXT1's transparent entry and
// the disc blends by the texture's alpha: nothing of it shows over the world
// where no chunk image covers it. With the image the disc is opaque.
TEST_F(CompassMapTest, MissingFallbackImageDrawsTransparent) {
    for (const bool missing : {false, true}) {
        m_fake.noFallback = missing;
        m_fake.chunkFiles = false;
        CCompassMap map(m_rect);
        map.Update(At(300, 300), CompassVec{0, 1});
        const std::string standIn(8, char(0xff));
        EXPECT_EQ(Block(map, 300, 300) == standIn, missing);
        ASSERT_NE(map.DiscModel(), nullptr);
        const CIGrModel* model = IGrModelFromHandle(map.DiscModel());
        ASSERT_GE(model->m_submodel.Count(), 1u);
        EXPECT_EQ((model->m_submodel[0].shaderFlags & GR_MATFLAG_TRANSLUCENT) != 0, missing)
            << (missing ? "blended by the texture's alpha" : "opaque");
    }
}

TEST_F(CompassMapTest, MissionImageTiledOverTheGrid) {
    m_fake.missionImage = kCmapTestMissionImage;
    CCompassMap map(m_rect);
    map.Update(At(300, 300), CompassVec{0, 1});
    EXPECT_EQ(Block(map, 300, 300), Expect('M', 3, 3)) << "block 75 mod 4";
    EXPECT_EQ(Block(map, 256, 244), Expect('M', 0, 1));
}

// The face: its first layer turns with the compass, the second stands still.
TEST_F(CompassMapTest, FaceTurnsItsFirstLayerOnly) {
    CCompassModel face(m_rect);
    ASSERT_NE(face.Model(), nullptr);
    const CIGrModel* model = IGrModelFromHandle(face.Model());
    ASSERT_GE(model->m_texture.Count(), 2u);
    const GrMatrix north = model->m_texture[0], still = model->m_texture[1];
    face.Update(CompassVec{1, 0});
    EXPECT_NE(std::memcmp(north.m, model->m_texture[0].m, sizeof north.m), 0);
    EXPECT_EQ(std::memcmp(still.m, model->m_texture[1].m, sizeof still.m), 0);
    face.Update(CompassVec{0, 1});
    EXPECT_EQ(std::memcmp(north.m, model->m_texture[0].m, sizeof north.m), 0);
}

}  // namespace
