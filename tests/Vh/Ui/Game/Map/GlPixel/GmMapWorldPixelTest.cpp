// The world map screen's overview drawn through the frame framework on the
// GLES back end: world 5 fitted to a 512 x 384 screen (its painted world
// from flat test pictures) with three location tags in their overview look
// (two places, red and orange, and a port, blue), read back and compared
// with a golden PPM image (tests/Vh/Ui/Game/Map/GlPixel/Golden;
// VH_UPDATE_GOLDEN=1 rewrites it, to be looked at before it is committed;
// VH_UI_PIXEL_PPM=DIR writes it there as well). Probes check each tag's
// colour at its place on the world.
//
// The tags' art lists, the world's pictures and the controls' art are
// written by the test into an archive of its own; textures load in the
// background, so frames are drawn until the probes settle. Without an EGL
// display the case is skipped, unless CI is set: there it fails.
#include "Vh/Ui/Game/Map/GmMapWorld.h"

#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameText.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Ui/Game/Map/GmMapCtlLocationTag.h"
#include "tests/TestUtil/Gr/PixelImage.h"
#include "tests/TestUtil/Model/UiCtlArtFiles.h"
#include "tests/TestUtil/Ui/GmMapPictures.h"
#include "tests/TestUtil/Ui/GmMapStateFake.h"
#include "tests/TestUtil/Ui/GmMapWindowFake.h"
#include "tests/TestUtil/Ui/GmMapWorldFake.h"
#include "tests/TestUtil/Ui/UiPixelScene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kGmMapWorldPixW = 512, kGmMapWorldPixH = 384;
constexpr uint32_t kGmMapWorldPixWorld = 5;
constexpr int32_t kGmMapWorldPixTolerance = 8;
constexpr double kGmMapWorldPixOutliers = 0.02;
constexpr uint32_t kGmMapWorldPixClear = 0xFF102030;
constexpr uint32_t kGmMapWorldPixRed = 0xFFE02020, kGmMapWorldPixOrange = 0xFFF09020;
constexpr uint32_t kGmMapWorldPixBlue = 0xFF2040E0, kGmMapWorldPixWhite = 0xFFF0F0F0;
constexpr uint32_t kGmMapWorldPixFill = 0xFFC03030;

struct GmMapWorldPixTag {
    uint32_t mission;
    uint32_t x, y;  // world-map units
    uint32_t kind;
    bool port;
    uint32_t faction = GM_MAP_FACTION_NONE;  // contested world only
};
// Kind 5 shows overview images 0..4 of list 1, kind 13 images 5..9; a port
// list 4.
constexpr GmMapWorldPixTag kGmMapWorldPixTags[] = {
    {100, 1500, 700, 5, false}, {101, 2200, 1100, 13, false}, {102, 2900, 1450, 5, true}};

bool GmMapWorldPixNear(uint32_t got, uint32_t want, int32_t tolerance) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(int32_t((got >> shift) & 0xFF) - int32_t((want >> shift) & 0xFF)) > tolerance)
            return false;
    return true;
}

class GmMapWorldPixel : public ::testing::Test {
protected:
    void SetUp() override {
        const uint32_t worldId = m_worldId;
        m_scene.Open(kGmMapWorldPixW, kGmMapWorldPixH);
        if (IsSkipped() || HasFatalFailure())
            return;
        CUiModelArchive& archive = m_scene.Archive();
        UiCtlArtWrite(&archive);
        GmMapTestPutWorld(&archive, worldId, 0xFFC8A870, 0xFF20A040, 0xFF3060D0, 0, 0);
        // The animated overlays: clear.
        for (uint32_t file : {GM_MAP_FILE_OVERLAY_A0, GM_MAP_FILE_OVERLAY_A1, GM_MAP_FILE_OVERLAY_B,
                              GM_MAP_FILE_OVERLAY_C})
            archive.Put(file, 0, GmMapTestFlatPicture(16, 16, 0x00000000));
        // List 1: the places' overview images, 32 x 32 in a 128 x 128 art,
        // the kind-5 row red, the kind-13 row orange; list 4: the port.
        std::vector<uint32_t> places(128 * 128, kGmMapWorldPixWhite);
        for (uint32_t y = 0; y < 128; ++y)
            for (uint32_t x = 0; x < 128; ++x) {
                const uint32_t image = (y / 32) * 4 + x / 32;
                if (image < 5)
                    places[y * 128 + x] = kGmMapWorldPixRed;
                else if (image < 10)
                    places[y * 128 + x] = kGmMapWorldPixOrange;
            }
        archive.Put(GmMapGetImageListInfo(1).artFileId, 0, GmMapTestPicture(128, 128, places));
        archive.Put(GmMapGetImageListInfo(4).artFileId, 0,
                    GmMapTestFlatPicture(128, 64, kGmMapWorldPixBlue));
        // The contested world's places: a clear frame (list 15) over the
        // faction fill (list 14), red before its team colour.
        for (const auto& [list, argb] : {std::pair{15u, 0x00000000u},
                                         std::pair{GM_MAP_FACTION_FILL_LIST, kGmMapWorldPixFill}}) {
            const GmMapImageListInfo info = GmMapGetImageListInfo(list);
            archive.Put(info.artFileId, 0,
                        GmMapTestFlatPicture(info.artWidth, info.artHeight, argb));
        }

        const ConstWorld* world = ConstWorldGetData(worldId);
        m_world.worldRects[worldId] =
            GmMapRectU{world->left, world->top, world->right, world->bottom};
        ConstMission& current = m_state.Row(m_fake.missionId);
        current.world = worldId;
        const uint32_t rect[4] = {2000, 900, 2100, 950};
        std::memcpy(current.rects[1], rect, sizeof(rect));
        m_fake.missionWorld = worldId;
        // The current map's explored grid: its west half explored.
        m_fake.mapRect = MapRectF{0, 0, 100 * 96.0f, 50 * 96.0f};
        m_fake.Grid(32, 16);
        for (uint32_t by = 0; by < 16; ++by)
            for (uint32_t bx = 0; bx < 16; ++bx)
                m_fake.Explore(bx, by);
        std::vector<uint32_t>& missions = m_world.worldMissions[worldId];
        for (const GmMapWorldPixTag& tag : m_tags) {
            ConstMission& row = m_state.Row(tag.mission);
            row.world = worldId;
            row.limitsOpaque[1] = tag.faction;
            row.x = tag.x;
            row.y = tag.y;
            row.kind[1] = tag.kind;
            row.flags = tag.port ? GM_MAP_MISSION_FLAG_PORT : 0;
            m_state.travel.SetBit(tag.mission, true);
            m_world.states[0][tag.mission] = 1;  // visited: no pulse
            missions.push_back(tag.mission);
        }
        m_state.ports[1] = 103;  // a port of another world: the world shows its ports
        m_state.Row(103).world = 1;
        m_state.travel.SetBit(103, true);
        m_scene.Start();
        for (uint32_t style : {7u, 8u})
            FrameTextStyleRegister(style, 0, 0, 0xFFFFFFFF, nullptr);
    }
    void TearDown() override {
        if (m_scene.Started() && m_frame && FrameIsValid(m_frame))
            FrameDestroy(m_frame);
        m_scene.Stop();
        m_scene.Close();
        GmMapWorldResetLastPlayer();
    }

    std::vector<uint32_t> Draw() {
        FrameMsgTick tick{0.1f, 0.1f};
        FrameBroadcastInternal(FRAME_MSG_TICK, reinterpret_cast<uintptr_t>(&tick), 0);
        return m_scene.Draw(1, kGmMapWorldPixClear, true);
    }
    // A world-map point's pixel on the screen (rows from the top).
    void ScreenPoint(const GmMapWorldInfo& info, float x, float y, uint32_t* px,
                     uint32_t* py) const {
        const GmMapRectF& r = info.viewRect;
        *px = uint32_t((x - r.x0) / (r.x1 - r.x0) * float(kGmMapWorldPixW));
        *py = uint32_t((y - r.y0) / (r.y1 - r.y0) * float(kGmMapWorldPixH));
    }

    uint32_t m_worldId = kGmMapWorldPixWorld;
    std::vector<GmMapWorldPixTag> m_tags{std::begin(kGmMapWorldPixTags),
                                         std::end(kGmMapWorldPixTags)};
    CUiPixelScene m_scene;
    GmMapStateFake m_state;
    GmMapWindowFake m_fake;
    GmMapWorldFake m_world;
    FrameId m_frame = 0;
};

TEST_F(GmMapWorldPixel, TheOverviewOfATestWorldWithThreeTags) {
    if (!m_scene.Started())
        return;
    m_frame = FrameCreate(0, 0, 146, GmMapWorldProc, kGmMapWorldPixWorld, u"WorldMap");
    ASSERT_NE(m_frame, 0u);
    // The screen's whole extent (frame units).
    float size[2] = {1, 1};
    FrameGetScreenExtent(size);
    const float offset[2] = {0, 0};
    FrameSetRect(m_frame, offset, size);
    FrameSendMsg(m_frame, GM_MAP_WORLD_MSG_OPEN, 1, 0);
    std::vector<uint32_t> screen = Draw();
    GmMapWorldInfo info{};
    ASSERT_TRUE(GmMapWorldGetInfo(m_frame, &info));
    ASSERT_EQ(info.state, GM_MAP_WORLD_STATE_OVERVIEW);
    const uint32_t colors[] = {kGmMapWorldPixRed, kGmMapWorldPixOrange, kGmMapWorldPixBlue};
    auto settled = [&] {
        for (size_t i = 0; i < std::size(kGmMapWorldPixTags); ++i) {
            uint32_t x = 0, y = 0;
            ScreenPoint(info, float(kGmMapWorldPixTags[i].x), float(kGmMapWorldPixTags[i].y), &x,
                        &y);
            if (!GmMapWorldPixNear(screen[size_t(y) * kGmMapWorldPixW + x], colors[i],
                                   kGmMapWorldPixTolerance))
                return false;
        }
        return true;
    };
    for (int i = 0; i < 60 && !settled(); ++i)
        screen = Draw();
    // The world's own pictures settle too (they load in the background).
    for (int i = 0; i < 20; ++i)
        screen = Draw();
    for (size_t i = 0; i < std::size(kGmMapWorldPixTags); ++i) {
        SCOPED_TRACE(i);
        uint32_t x = 0, y = 0;
        ScreenPoint(info, float(kGmMapWorldPixTags[i].x), float(kGmMapWorldPixTags[i].y), &x, &y);
        EXPECT_TRUE(GmMapWorldPixNear(screen[size_t(y) * kGmMapWorldPixW + x], colors[i],
                                      kGmMapWorldPixTolerance))
            << std::hex << screen[size_t(y) * kGmMapWorldPixW + x];
    }
    // Between the tags: the painted world, not the clear colour.
    EXPECT_FALSE(GmMapWorldPixNear(screen[size_t(kGmMapWorldPixH / 2) * kGmMapWorldPixW + 40],
                                   kGmMapWorldPixClear, 4));
    const CPixelImage image =
        PixelFromArgb(screen.data(), kGmMapWorldPixW, 0, 0, kGmMapWorldPixW, kGmMapWorldPixH);
    PixelExpectGolden("tests/Vh/Ui/Game/Map/GlPixel/Golden", "GmMapWorldOverview", image,
                      kGmMapWorldPixTolerance, kGmMapWorldPixOutliers, "VH_UI_PIXEL_PPM");
}

// The contested world in detail around the player: two places of kind 7
// whose faction fills take the team colours of factions 0 (blue) and 1
// (red); the fill art itself is red.
class GmMapWorldPixelContested : public GmMapWorldPixel {
protected:
    GmMapWorldPixelContested() {
        m_worldId = kGmMapWorldPixContested;
        m_tags = {{110, 2000, 2000, 7, false, 0}, {111, 2100, 2000, 7, false, 1}};
    }
    static constexpr uint32_t kGmMapWorldPixContested = 2;
};

TEST_F(GmMapWorldPixelContested, FactionFillsTakeTheirTeamColour) {
    if (!m_scene.Started())
        return;
    // The player stands between the two places: the screen opens in detail.
    ConstMission& current = m_state.Row(m_fake.missionId);
    const uint32_t rect[4] = {1950, 1950, 2150, 2050};
    std::memcpy(current.rects[1], rect, sizeof(rect));
    m_fake.focusAgent = 7;
    m_fake.agents[7] = GmMapPos{(2050.0f - 1950.0f) * GM_MAP_GAME_UNITS,
                                4800 - (2000.0f - 1950.0f) * GM_MAP_GAME_UNITS};
    m_frame = FrameCreate(0, 0, 146, GmMapWorldProc, kGmMapWorldPixContested, u"WorldMap");
    ASSERT_NE(m_frame, 0u);
    float size[2] = {1, 1};
    FrameGetScreenExtent(size);
    const float offset[2] = {0, 0};
    FrameSetRect(m_frame, offset, size);
    FrameSendMsg(m_frame, GM_MAP_WORLD_MSG_OPEN, 1, 0);
    std::vector<uint32_t> screen = Draw();
    GmMapWorldInfo info{};
    ASSERT_TRUE(GmMapWorldGetInfo(m_frame, &info));
    ASSERT_EQ(info.state, GM_MAP_WORLD_STATE_DETAIL);
    auto at = [&](const GmMapWorldPixTag& tag) {
        uint32_t x = 0, y = 0;
        ScreenPoint(info, float(tag.x), float(tag.y), &x, &y);
        return screen[size_t(y) * kGmMapWorldPixW + x];
    };
    auto channel = [](uint32_t argb, int shift) { return int32_t((argb >> shift) & 0xFF); };
    auto blue = [&](uint32_t argb) { return channel(argb, 0) > channel(argb, 16) + 60; };
    auto red = [&](uint32_t argb) { return channel(argb, 16) > channel(argb, 0) + 60; };
    for (int i = 0; i < 60 && !(blue(at(m_tags[0])) && red(at(m_tags[1]))); ++i)
        screen = Draw();
    EXPECT_TRUE(blue(at(m_tags[0]))) << "faction 0: " << std::hex << at(m_tags[0]);
    EXPECT_TRUE(red(at(m_tags[1]))) << "faction 1: " << std::hex << at(m_tags[1]);
}

}  // namespace
