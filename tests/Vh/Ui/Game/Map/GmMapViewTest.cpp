// The map view on the recording graphics device, with map pictures written
// by the image library into a test archive and scripted explored bits,
// trail grid and mission state: chunk windows, loading and fading, the
// render batches of the zoom blend, the quest markers, edge shading, the
// satellite alpha regions, the trail, the frontier models and the free
// helpers.
#include "Vh/Ui/Game/Map/GmMapView.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Gr/Img/ImgFile.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/MapServices.h"
#include "Engine/Services/GridRect.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Ui/Game/Map/GmMapHelpers.h"
#include "tests/TestUtil/AllocCount.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/TestUtil/Narrow.h"
#include "tests/TestUtil/Ui/GmMapStateFake.h"
#include "tests/TestUtil/WaitFor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kGmMapViewWorld = 5;  // 8 x 4 chunks, satellite 2 x 1 tiles of 256
constexpr float kGmMapViewInf = std::numeric_limits<float>::infinity();

// What the view reads of the game, scripted.
struct GmMapViewSourcesFake {
    // One bit per block, row by row, 32 blocks to a word. An empty vector is handed to the view as
    // a null pointer.
    std::vector<uint32_t> bits;
    uint32_t dims[2] = {0, 0};
    std::vector<uint16_t> trail;
    uint32_t trailColumns = 0, trailRows = 0;
    uint32_t missionMap = 1;
    uint32_t missionWorld = kGmMapViewWorld;
    MapRectF mapRect{0, 0, 9600, 9600};

    // Every block of a world explored.
    void ExploreAll(uint32_t blocksX, uint32_t blocksY) {
        dims[0] = blocksX;
        dims[1] = blocksY;
        // A row takes blocksX / 32 words, so blocksX has to be a multiple of 32 or the last blocks
        // get no word. 256 x 128 blocks give 8 x 128 = 1024 words.
        bits.assign(size_t(blocksX / 32) * blocksY, 0xffffffffu);
    }

    // The source table holds plain function pointers, which carry no object, so the procs reach
    // the fake through this pointer. They use it unchecked: it must be set before a view reads its
    // sources.
    static inline GmMapViewSourcesFake* s_fake = nullptr;
    static const uint32_t* Bits() {
        return s_fake->bits.empty() ? nullptr : s_fake->bits.data();
    }
    static void Dims(uint32_t dims[2]) {
        dims[0] = s_fake->dims[0];
        dims[1] = s_fake->dims[1];
    }
    static bool Trail(const uint16_t** cells, uint32_t* columns, uint32_t* rows) {
        *cells = s_fake->trail.data();
        *columns = s_fake->trailColumns;
        *rows = s_fake->trailRows;
        // The view gets a pointer into the vector, so a test may change cells in place between
        // frames. An empty trail is reported as no grid.
        return !s_fake->trail.empty();
    }
    static uint32_t Map() {
        return s_fake->missionMap;
    }
    static uint32_t World() {
        return s_fake->missionWorld;
    }
    static bool Rect(MapRectF* rect) {
        *rect = s_fake->mapRect;
        return true;
    }
    // The order has to follow the members of GmMapViewSources. Map and World have the same
    // signature, so swapping them would compile and mix up the map and world values.
    static constexpr GmMapViewSources kProcs = {Bits, Dims, Trail, Map, World, Rect};
};

// A small opaque picture written by the image library.
std::vector<uint8_t> GmMapViewPicture(uint32_t argb) {
    std::vector<uint32_t> pixels(16 * 16, argb);
    const void* levels[1] = {pixels.data()};
    TArray<uint8_t> out;
    EXPECT_TRUE(ImgTgaWrite(levels, nullptr, GR_FORMAT_ARGB8888, Coord2u{16, 16}, 1, &out));
    return std::vector<uint8_t>(out.Ptr(), out.Ptr() + out.Count());
}

// Callers treat an id of 0 as a chunk without a picture and leave it out.
uint32_t GmMapViewChunkFileId(uint32_t world, uint32_t x, uint32_t y) {
    return ConstArchiveNameFileId(ConstWorldMapGetChunkFile(world, ConstWorldCell{x, y}));
}

// Tests shift this right by 24 to get the opacity the view gave the model.
uint32_t GmMapViewColor(HGrModel model) {
    return IGrModelFromHandle(model)->m_submodel[0].color;
}

class GmMapViewTest : public CGrRecordedDeviceTest {
protected:
    // The new property context becomes current before the base fixture sets up its device, and
    // stays current until the base has torn down again.
    void SetUp() override {
        m_oldContext = PropContextGet();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        CGrRecordedDeviceTest::SetUp();
        GmMapViewSourcesFake::s_fake = &m_sources;
        m_oldSources = GmMapViewSetSources(&GmMapViewSourcesFake::kProcs);
    }
    void TearDown() override {
        // The old sources go back before s_fake is cleared, so no proc of the fake can be called
        // through a null pointer.
        GmMapViewSetSources(m_oldSources);
        GmMapViewSourcesFake::s_fake = nullptr;
        CGrRecordedDeviceTest::TearDown();
        // The old context is made current first, so the one destroyed next is no longer in use.
        PropContextSet(m_oldContext);
        PropContextDestroy(m_context);
    }

    // One frame of the view: Render then RenderQuestMarker in a sub-frame.
    void Draw(CGmMapView* view) {
        // Draw does not call Update, so fades and expiry times move on just where a test calls
        // Update itself.
        GrDeviceBeginSubFrame(m_device, 0, 0);
        view->Render(m_device);
        view->RenderQuestMarker(m_device);
        GrDeviceEndSubFrame(m_device);
    }

    // Chunk pictures for the chunks of a window, in the archive.
    void PutChunkPictures(uint32_t world, uint32_t columns, uint32_t rows) {
        for (uint32_t y = 0; y < rows; ++y)
            for (uint32_t x = 0; x < columns; ++x)
                if (uint32_t id = GmMapViewChunkFileId(world, x, y))
                    m_archive.Put(id, 0, GmMapViewPicture(0xff336699));
    }
    // Updates until every chunk of the window that has a picture holds a
    // model; the most chunks that finished in one Update.
    unsigned LoadWindow(CGmMapView* view, int columns, int rows, uint32_t world = kGmMapViewWorld) {
        unsigned most = 0;
        // Returns how many chunks hold a model and how many have a picture. A chunk entry may
        // exist with a null model while its picture is still loading, so the model is tested as
        // well.
        auto loaded = [&] {
            unsigned n = 0, expected = 0;
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < columns; ++x) {
                    HGrModel model = nullptr;
                    float fade = 0;
                    if (!GmMapViewChunkFileId(world, uint32_t(x), uint32_t(y)))
                        continue;
                    ++expected;
                    n += view->GetChunk(x, y, &model, &fade) && model ? 1 : 0;
                }
            return std::make_pair(n, expected);
        };
        EXPECT_TRUE(WaitFor([&] {
            const unsigned before = loaded().first;
            // A step of 0 lets loading go on without moving the clock, so a freshly loaded chunk
            // keeps its full fade time however long the wait takes.
            view->Update(0);
            const auto [after, expected] = loaded();
            // The count before and after a single Update gives the chunks finished in it; the
            // largest such step is the result.
            most = std::max(most, after - before);
            return after == expected;
        }));
        return most;
    }

    // The archive ends the I/O executive when it goes; a game thread an
    // earlier test of the binary left running would still hold it, so it is
    // ended before the archive opens.
    struct CNoGameThread {
        CNoGameThread() {
            CGameThread::Stop();
        }
    };
    // Members are built in the order of declaration, so this one has to stay above m_archive for
    // the thread to end before the archive opens.
    CNoGameThread m_noGameThread;
    GmMapViewSourcesFake m_sources;
    GmMapStateFake m_state;
    CUiModelArchive m_archive;
    PropContext* m_oldContext = nullptr;
    PropContext* m_context = nullptr;
    const GmMapViewSources* m_oldSources = nullptr;
};

TEST_F(GmMapViewTest, ChunkWindowKeepsOneMoreColumnAndRow) {
    CGmMapView view(kGmMapViewWorld, 0);
    struct Case {
        float width;
        uint32_t columns;
    };
    // A chunk is 512 units wide. The window takes the width divided by 512, rounded up, plus one:
    // 1024 gives 2 + 1 = 3, 1025 gives 3 + 1 = 4. Rows follow the same rule with the height.
    for (const Case& c : {Case{1000, 3}, Case{1024, 3}, Case{1025, 4}, Case{512, 2}}) {
        view.SetChunkRect(GmMapRectF{0, 0, c.width, c.width});
        EXPECT_EQ(view.ChunkColumns(), c.columns) << c.width;
        EXPECT_EQ(view.ChunkRows(), c.columns) << c.width;
    }
}

TEST_F(GmMapViewTest, ChunksLoadOnePerUpdateFadeInAndExpire) {
    m_sources.ExploreAll(256, 128);
    PutChunkPictures(kGmMapViewWorld, 3, 2);
    CGmMapView view(kGmMapViewWorld, 0);
    view.SetTransparency(1);
    view.SetAmount(1);
    view.SetViewRect(GmMapRectF{0, 0, 1000, 400});
    view.SetChunkRect(GmMapRectF{0, 0, 1000, 400});
    EXPECT_EQ(view.ChunkCount(), 6u) << "3 columns, 2 rows";
    EXPECT_EQ(LoadWindow(&view, 3, 2), 1u) << "one load per Update";

    // A fresh chunk: fade 0.25 left, drawn at opacity 0; full 0.25 s later.
    int x = -1, y = -1;
    // Finds a chunk that has lost none of its fade time. The exact float comparison holds because
    // LoadWindow passes just steps of 0 to Update.
    for (int cy = 0; cy < 2 && x < 0; ++cy)
        for (int cx = 0; cx < 3 && x < 0; ++cx) {
            HGrModel model = nullptr;
            float fade = 0;
            if (view.GetChunk(cx, cy, &model, &fade) && model && fade == GM_MAP_CHUNK_FADE) {
                x = cx;
                y = cy;
            }
        }
    ASSERT_GE(x, 0) << "the last chunk loaded has not faded yet";
    HGrModel model = nullptr;
    float fade = 0;
    view.GetChunk(x, y, &model, &fade);
    Draw(&view);
    EXPECT_EQ(GmMapViewColor(model) >> 24, 0u);
    // Half of the 0.25 s fade has passed: 0.5 x 255 = 127.5, cut to 127. The colour is read after
    // a Draw, since the checks are on what was rendered.
    view.Update(0.125f);
    Draw(&view);
    EXPECT_EQ(GmMapViewColor(model) >> 24, 127u) << "1 - 4 x 0.125";
    view.Update(0.125f);
    Draw(&view);
    EXPECT_EQ(GmMapViewColor(model) >> 24, 255u);

    // Out of the window for 10 s: deleted.
    view.SetChunkRect(GmMapRectF{3000, 1500, 3100, 1600});
    // The new window starts at column 3000 / 512 = 5 and row 1500 / 512 = 2, clear of the old 3 x
    // 2 chunks. 9.9 s is still short of the limit, and the next 0.1 s reaches it.
    view.Update(9.9f);
    EXPECT_TRUE(view.GetChunk(x, y, &model, &fade));
    view.Update(0.1f);
    EXPECT_FALSE(view.GetChunk(x, y, &model, &fade));
}

TEST_F(GmMapViewTest, ZoomBlendBatchesAndMarkers) {
    m_sources.ExploreAll(256, 128);
    PutChunkPictures(kGmMapViewWorld, 2, 1);
    CGmMapView view(kGmMapViewWorld, 0);
    view.SetTransparency(1);
    view.SetMapRect(GmMapRectU{100, 100, 900, 400});
    view.SetViewRect(GmMapRectF{0, 0, 800, 400});
    view.SetChunkRect(GmMapRectF{0, 0, 800, 400});
    LoadWindow(&view, 2, 1);
    // One second is past the 0.25 s fade, so the chunk opacity seen below comes from the zoom
    // amount alone.
    view.Update(1);  // faded in
    view.SetPlayerPos(GmMapPos{500, 250});
    view.SetQuestMarkers(7, GmMapPos{520, 250}, GmMapPos{300, 300});

    struct Case {
        float amount;
        bool parchmentFirst, chunks, satellite;
        uint32_t chunkAlpha, satelliteAlpha, marker;
    };
    // The satellite fades with 1 - amount: at 0.0625 that is 0.9375 x 255 = 239. The chunks come
    // in faster and are already at half opacity, 127, at the same amount.
    const Case cases[] = {
        {0, true, false, true, 0, 255, 1},
        {1, true, true, false, 255, 0, 0},
        {0.0625f, true, true, true, 127, 239, 1},
    };
    for (const Case& c : cases) {
        view.SetAmount(c.amount);
        Draw(&view);
        const TArray<HGrModel>& models = view.LastRenderModels();
        const TArray<unsigned>& batches = view.LastRenderBatches();
        // The parchment, at least one layer of the blend and the edge; the indexing below relies
        // on the list not being empty.
        ASSERT_GE(models.Count(), 3u);
        EXPECT_EQ(models[0], view.ParchmentModel()) << c.amount;
        // The second batch begins at model 1, which leaves model 0, the parchment, alone in the
        // first.
        EXPECT_EQ(batches[1], 1u) << "the parchment is a batch of its own";
        bool sawSatellite = false;
        unsigned chunkModels = 0;
        for (unsigned i = 1; i < models.Count(); ++i) {
            const uint32_t alpha = GmMapViewColor(models[i]) >> 24;
            if (models[i] == view.SatelliteModel()) {
                sawSatellite = true;
                EXPECT_EQ(alpha, c.satelliteAlpha) << c.amount;
            } else if (models[i] != view.OverlayCModel() && models[i] != view.EdgeModel()) {
                // Chunk models are told apart by exclusion: what is not the satellite, overlay C
                // or the edge counts as a chunk. A new layer in the view would have to be excluded
                // here too.
                ++chunkModels;
                EXPECT_EQ(alpha, c.chunkAlpha) << c.amount;
            }
        }
        EXPECT_EQ(sawSatellite, c.satellite) << c.amount;
        EXPECT_EQ(chunkModels > 0, c.chunks) << c.amount;
        EXPECT_EQ(models[models.Count() - 1], view.EdgeModel()) << "the edge draws last";
        EXPECT_EQ(view.CurrentMarker(), c.marker) << c.amount;
    }

    // Amount 1: marker 0, 20 units from the player, fades within 36.
    view.SetAmount(1);
    Draw(&view);
    // The player at 500, 250 is 20 units from the marker at 520, 250, so the opacity is 255 x 20 /
    // 36 = 141.67, floored to 141.
    EXPECT_EQ(view.MarkerAlpha(), uint32_t(std::floor(255.0f * 20.0f / 36.0f)));
    view.SetPlayerPos(GmMapPos{400, 250});
    Draw(&view);
    EXPECT_EQ(view.MarkerAlpha(), 255u) << "120 units away";
}

TEST_F(GmMapViewTest, EdgeBandNarrowsWhenTheBoundsLeaveTheWorldRow) {
    CGmMapView view(kGmMapViewWorld, 0);
    EXPECT_EQ(view.EdgeBand(), 85.0f);
    // These bounds lie outside the world's row and narrow the band to 16. Going back inside
    // restores 85, so the band follows the current bounds and does not stay narrow.
    view.SetWorldBounds(GmMapRectF{5000, 3000, 6000, 3500});
    EXPECT_EQ(view.EdgeBand(), 16.0f);
    view.SetWorldBounds(GmMapRectF{500, 200, 1500, 900});
    EXPECT_EQ(view.EdgeBand(), 85.0f);
}

TEST(GmMapView, SatelliteAlphaRegionIsClippedToItsTile) {
    struct Case {
        const char* what;
        GmMapRectU tile, update;
        GmMapAlphaRegion expect;
    };
    const GmMapRectU left{0, 0, 256, 256}, right{256, 0, 512, 256};
    // Width and height are the region to update, blitW and blitH the part inside the tile. 244 to
    // 260 is cut at 256 to 12 texels and widened to 16, of which 12 are blitted. At 500 the 16
    // texels would end at 516, past the picture's 512, so the start moves back to 496.
    const Case cases[] = {
        {"inside a tile", left, {4, 4, 16, 16}, {4, 4, 16, 16, 16, 16}},
        {"12 texels widen to 16 past the tile's right edge",
         left,
         {244, 0, 260, 8},
         {244, 0, 16, 8, 12, 8}},
        {"past the bottom edge", left, {0, 240, 8, 262}, {0, 240, 8, 16, 8, 16}},
        {"at the picture's right edge the region moves in",
         right,
         {500, 0, 512, 4},
         {496, 0, 16, 4, 16, 4}},
        {"the whole picture", right, {0, 0, 512, 256}, {256, 0, 256, 256, 256, 256}},
    };
    for (const Case& c : cases) {
        GmMapAlphaRegion region{};
        ASSERT_TRUE(GmMapSatelliteAlphaRegion(c.tile, c.update, 256, 512, 256, &region)) << c.what;
        EXPECT_EQ(std::vector<uint32_t>({region.x0, region.y0, region.width, region.height,
                                         region.blitW, region.blitH}),
                  std::vector<uint32_t>({c.expect.x0, c.expect.y0, c.expect.width, c.expect.height,
                                         c.expect.blitW, c.expect.blitH}))
            << c.what;
        // The region itself may reach past its tile, as in the second case, but the blitted part
        // must not.
        EXPECT_LE(region.x0 + region.blitW, c.tile.x1) << c.what;
        EXPECT_LE(region.y0 + region.blitH, c.tile.y1) << c.what;
    }
    GmMapAlphaRegion region{};
    // The update starts at 300 and the left tile ends at 256, so there is nothing to update and
    // the call returns false.
    EXPECT_FALSE(
        GmMapSatelliteAlphaRegion(left, GmMapRectU{300, 0, 310, 4}, 256, 512, 256, &region));
}

TEST(GmMapView, BlockNeighbours) {
    // A 64 x 3 grid with blocks (0, 0), (33, 1) and (63, 2) explored.
    const uint32_t dims[2] = {64, 3};
    // Two words make a row: word 3 holds columns 32 to 63 of row 1, where 0x2 is block 33, and the
    // top bit of word 5 is block 63 of row 2.
    const uint32_t bits[6] = {0x1, 0, 0, 0x2, 0, 0x80000000u};
    // The result covers the 3 x 3 blocks around the asked one, with bit (dy + 1) * 3 + (dx + 1).
    // The block itself is bit 4, the upper left one bit 0 and the one below bit 7.
    EXPECT_EQ(GmMapGetBlockNeighbours(bits, dims, 0, 0), 1u << 4);
    EXPECT_EQ(GmMapGetBlockNeighbours(bits, dims, 1, 1), 1u << 0);
    // Columns 31 to 33 lie in two words of a row. Block 33 of row 1 is one right and one up, hence
    // bit 2.
    EXPECT_EQ(GmMapGetBlockNeighbours(bits, dims, 32, 2), 1u << 2) << "across a word";
    EXPECT_EQ(GmMapGetBlockNeighbours(bits, dims, 63, 1), 1u << 7) << "the last column";
    EXPECT_EQ(GmMapGetBlockNeighbours(bits, dims, 64, 3), 1u << 0) << "outside counts clear";
    EXPECT_EQ(GmMapGetBlockNeighbours(nullptr, dims, 0, 0), 0u);
}

TEST_F(GmMapViewTest, RefreshExploredClampsToTheMap) {
    m_sources.ExploreAll(128, 64);  // fewer blocks than the satellite picture
    CGmMapView view(kGmMapViewWorld, 0);
    const float inf = kGmMapViewInf;
    // Rectangles far outside, partly outside, infinite and not a number. Converting such floats to
    // integers unclamped is undefined in C++, so the limits have to be applied before the
    // conversion.
    for (const GmMapRectF rect :
         {GmMapRectF{-1e6f, -1e6f, 1e6f, 1e6f}, GmMapRectF{3900, 1900, 5000, 3000},
          GmMapRectF{-inf, -inf, inf, inf}, GmMapRectF{std::nanf(""), 0, 10, 10}})
        view.RefreshExplored(rect);
    Draw(&view);
    EXPECT_EQ(view.LastRenderModels()[0], view.ParchmentModel());
}

TEST_F(GmMapViewTest, CorruptChunkPictureLeavesTheChunkBlankAndLogsOnce) {
    m_sources.ExploreAll(256, 128);
    PutChunkPictures(kGmMapViewWorld, 2, 1);
    const uint32_t bad = GmMapViewChunkFileId(kGmMapViewWorld, 0, 0);
    ASSERT_NE(bad, 0u);
    // Comes after PutChunkPictures so that these five bytes replace the good picture of chunk 0,
    // 0.
    m_archive.Put(bad, 0, std::vector<uint8_t>{1, 2, 3, 4, 5});
    CLogCapture log;
    CGmMapView view(kGmMapViewWorld, 0);
    view.SetChunkRect(GmMapRectF{0, 0, 100, 100});  // chunks (0..1, 0..1)
    HGrModel model = nullptr;
    float fade = 0;
    const uint32_t good = GmMapViewChunkFileId(kGmMapViewWorld, 1, 0);
    // The two pictures load apart: the bad one's line may come after the
    // good one's model.
    unsigned lines = 0;
    // Adds up matching lines over repeated calls. The space after the id keeps it from matching a
    // longer id that starts with the same digits.
    auto count = [&] {
        for (const std::u16string& line : log.DrainText())
            if (Narrow(line).find("chunk picture " + std::to_string(bad) + " ") !=
                std::string::npos)
                ++lines;
    };
    ASSERT_TRUE(WaitFor([&] {
        view.Update(0);
        count();
        // Waits for both outcomes, the good chunk's model and the bad one's log line. If chunk 1,
        // 0 had no picture, the wait would never succeed and the assertion would end the test.
        return good && view.GetChunk(1, 0, &model, &fade) && model && lines;
    }));
    // Further updates give a repeated load attempt the chance to log again, which the final count
    // of 1 rules out.
    for (int i = 0; i < 5; ++i)
        view.Update(0);
    count();
    EXPECT_TRUE(view.GetChunk(0, 0, &model, &fade));
    EXPECT_EQ(model, nullptr);
    EXPECT_EQ(lines, 1u);
}

TEST_F(GmMapViewTest, TrailFollowsTheGridWhenThePlayerChangesCell) {
    // Two recorded cells of a 3 x 2 grid of 1152-unit cells (12 world-map units).
    m_sources.trailColumns = 3;
    m_sources.trailRows = 2;
    // A cell packs x in the low 6 bits and y in the next 6, and 0 means nothing recorded. The
    // second cell holds 63, 0 and the last one 0, 63, so two points are expected.
    m_sources.trail = {0, uint16_t(63 | (0 << 6)), 0, 0, 0, uint16_t(0 | (63 << 6))};
    CGmMapView view(kGmMapViewWorld, 0);
    // 36 x 24 map units are exactly 3 x 2 cells of 12.
    view.SetMapRect(GmMapRectU{100, 100, 136, 124});
    view.SetTrailEnabled(true);
    view.SetPlayerPos(GmMapPos{101, 123});
    Draw(&view);
    EXPECT_EQ(view.TrailPointCount(), 2u);
    // Changes the grid behind the view's back: the new point must not show until the player enters
    // another cell.
    m_sources.trail[0] = 1;
    view.SetPlayerPos(GmMapPos{102, 123});  // the same cell: nothing read
    Draw(&view);
    EXPECT_EQ(view.TrailPointCount(), 2u);
    // 25 units from the left edge is column 25 / 12 = 2; the earlier positions, 1 and 2 units in,
    // were both in column 0. The grid is read again and the third point appears.
    view.SetPlayerPos(GmMapPos{125, 123});
    Draw(&view);
    EXPECT_EQ(view.TrailPointCount(), 3u);
}

TEST_F(GmMapViewTest, FrontierModelsOfTheContestedWorld) {
    uint32_t count = 0;
    const uint32_t* missions = ConstMissionGetWorldMissions(GM_MAP_CONTESTED_WORLD, &count);
    ASSERT_GE(count, 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        ConstMission& row = m_state.Row(missions[i]);
        row.world = GM_MAP_CONTESTED_WORLD;
        row.x = 1003 + 60 * i;
        row.y = 1007 + 77 * i;
        // One mission for each of the factions 0 and 1, so that there are two sides to draw a
        // frontier between.
        row.limitsOpaque[1] = i;
    }
    CGmMapView contested(GM_MAP_CONTESTED_WORLD, 1);
    // The constructor has already built the frontier; later changes to the rows need
    // RefreshFrontier.
    EXPECT_EQ(contested.FrontierModelCount(), 2u);
    // With one side left without a faction, the models of both are dropped, not just one.
    m_state.Row(missions[1]).limitsOpaque[1] = GM_MAP_FACTION_NONE;
    contested.RefreshFrontier();
    EXPECT_EQ(contested.FrontierModelCount(), 0u);
    CGmMapView other(kGmMapViewWorld, 1);
    EXPECT_EQ(other.FrontierModelCount(), 0u);
}

TEST_F(GmMapViewTest, SteadyFrameAllocatesNothing) {
    if (!CAllocCount::Available())
        GTEST_SKIP() << "no allocation count without the address sanitizer";
    // A 4 x 3 chunk window of the contested world with trail, frontier and
    // markers, every chunk loaded and faded in.
    m_sources.ExploreAll(16 * 16, 12 * 16);
    m_sources.missionWorld = GM_MAP_CONTESTED_WORLD;
    m_sources.trailColumns = 8;
    m_sources.trailRows = 8;
    m_sources.trail.assign(64, 0);
    // Fills 22 of the 64 cells; 1 + i is never 0, so each of them counts as recorded.
    for (size_t i = 0; i < 64; i += 3)
        m_sources.trail[i] = uint16_t(1 + i);
    uint32_t count = 0;
    const uint32_t* missions = ConstMissionGetWorldMissions(GM_MAP_CONTESTED_WORLD, &count);
    for (uint32_t i = 0; i < 4 && i < count; ++i) {
        ConstMission& row = m_state.Row(missions[i]);
        row.world = GM_MAP_CONTESTED_WORLD;
        row.x = 303 + 170 * i;
        row.y = 407 + 37 * (i % 2);
        row.limitsOpaque[1] = i < 2 ? 0 : 1;
    }
    PutChunkPictures(GM_MAP_CONTESTED_WORLD, 4, 3);
    CGmMapView view(GM_MAP_CONTESTED_WORLD, 1);
    // Four missions of two factions still give two models, so the count does not grow with the
    // missions.
    ASSERT_EQ(view.FrontierModelCount(), 2u);
    view.SetTransparency(1);
    view.SetAmount(1);
    view.SetMapRect(GmMapRectU{0, 0, 96, 96});
    // 1536 x 1024 units are 3 x 2 chunks, plus one more column and row.
    const GmMapRectF window{100, 100, 1636, 1124};
    view.SetViewRect(window);
    view.SetChunkRect(window);
    EXPECT_EQ(view.ChunkColumns() * view.ChunkRows(), 12u) << "4 x 3";
    view.SetTrailEnabled(true);
    view.SetPlayerPos(GmMapPos{40, 40});
    view.SetQuestMarkers(7, GmMapPos{700, 500}, GmMapPos{900, 800});
    LoadWindow(&view, 4, 3, GM_MAP_CONTESTED_WORLD);
    view.Update(1);
    // Some frames run uncounted so that lists which grow on first use have reached their size.
    for (int i = 0; i < 4; ++i)
        Draw(&view);
    EXPECT_GT(view.TrailPointCount(), 0u);
    uint64_t allocations = 0;
    for (int i = 0; i < 10; ++i) {
        recorder.Clear();
        GrDeviceBeginSubFrame(m_device, 0, 0);
        // Counting starts after the sub-frame has begun and is read before it ends, so what the
        // recorder's clearing and the sub-frame calls allocate stays out of the sum.
        const CAllocCount counter;
        view.Update(1.0f / 60.0f);
        view.Render(m_device);
        view.RenderQuestMarker(m_device);
        allocations += counter.Count();
        GrDeviceEndSubFrame(m_device);
    }
    EXPECT_EQ(allocations, 0u);
}

TEST_F(GmMapViewTest, FreeHelpers) {
    ConstMission& row = m_state.Row(40);
    row.world = kGmMapViewWorld;
    const uint32_t a[4] = {10, 20, 30, 40}, b[4] = {100, 200, 300, 400};
    std::copy(a, a + 4, row.rects[0]);
    std::copy(b, b + 4, row.rects[1]);

    m_sources.missionMap = 0;  // an outpost: rectangle A
    EXPECT_EQ(GmMapGetMissionRect(40).x0, 10u);
    m_sources.missionMap = 1;
    EXPECT_EQ(GmMapGetMissionRect(40).x0, 100u);
    // Rectangle B stays zero from here on, so the marker checks further down work with A although
    // the map is no outpost.
    std::fill(row.rects[1], row.rects[1] + 4, 0u);
    EXPECT_EQ(GmMapGetMissionRect(40).x0, 10u) << "B all zero: A";

    const GmMapRectU mapRect{100, 200, 300, 400};
    // 96 game units make one map unit: the origin is 960 units from the corner, so 10 map units
    // are added to 100 and to 200.
    m_sources.mapRect = MapRectF{-960, -960, 960, 960};
    const GmMapPos world = GmMapGamePosToWorld(mapRect, GmMapPos{0, 0});
    EXPECT_EQ(world.x, 110.0f);
    EXPECT_EQ(world.y, 210.0f);
    // The rectangle has no width, so the position is its corner; scaled as above, y would have
    // been 16.
    EXPECT_EQ(GmMapGamePosToWorld(GmMapRectU{5, 6, 5, 9}, GmMapPos{0, 0}).y, 6.0f);

    // The row has no marker position yet, so the centre of A is used: (10 + 30) / 2 = 20.
    EXPECT_EQ(GmMapGetMissionMarkerPos(mapRect, 40).x, 20.0f) << "the centre of A";
    row.x = 500;
    row.y = 600;
    EXPECT_EQ(GmMapGetMissionMarkerPos(mapRect, 40).y, 565.0f) << "the marker, 35 up";
    // An infinite coordinate stands for no position. The same answer is expected for an empty map
    // rectangle and for a mission of another world.
    EXPECT_EQ(GmMapGetMissionMarkerPos(mapRect, GM_MAP_NO_MISSION).x, kGmMapViewInf);
    EXPECT_EQ(GmMapGetMissionMarkerPos(GmMapRectU{0, 0, 0, 0}, 40).x, kGmMapViewInf);
    m_sources.missionWorld = 0;
    EXPECT_EQ(GmMapGetMissionMarkerPos(mapRect, 40).x, kGmMapViewInf) << "another world";

    EXPECT_TRUE(GmMapIsTrailShown(1, 0));
    EXPECT_FALSE(GmMapIsTrailShown(0, 0));
    EXPECT_FALSE(GmMapIsTrailShown(1, GM_MAP_MISSION_FLAG_NO_TRAIL));
}

}  // namespace
