// Terrain tile blends: the layer rule's cases, the atlas's shapes and slots,
// the high-resolution coordinates, the tile list (case, reuse, the empty
// and the long list), and the low-resolution blend: its steps and costs,
// its accuracy against a reference that decodes and blends the layers with
// the image library, its independence from the order of chunks, and its
// run as texture phases of the update.
#include "Base/Os/Io.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFile.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgLoad.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnScheduler.h"
#include "Engine/Map/Terrain/TrnTexBlend.h"
#include "Engine/Map/Terrain/TrnUpdate.h"
#include "tests/TestUtil/Gr/TextureFiles.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

TEST(TrnTexBlend, CellLayersFollowTheCornerTypes) {
    const uint8_t types[5] = {0, 1, 2, 3, 4};  // tile id i has type i
    const struct {
        const char* name;
        uint8_t ids[4];
        uint32_t count;
        uint32_t tiles[3];
        uint32_t masks[3];
    } cases[] = {
        {"one type", {2, 2, 2, 2}, 1, {2}, {0}},
        {"types 1, 2, 1, 2", {1, 2, 1, 2}, 2, {1, 2}, {0, 10}},
        {"lowest in corner 3", {3, 3, 3, 1}, 2, {1, 3}, {0, 7}},
        {"three types", {1, 2, 3, 1}, 3, {1, 2, 3}, {0, 2, 4}},
        {"four types keep the lowest three", {4, 3, 2, 1}, 3, {1, 2, 3}, {0, 4, 2}},
    };
    for (const auto& c : cases) {
        uint32_t cornerTypes[4];
        for (int i = 0; i < 4; ++i)
            cornerTypes[i] = types[c.ids[i]];
        TrnCellLayers layers{};
        TrnTexCellLayers(c.ids, TrnTexCellCode(cornerTypes), types, 5, &layers);
        ASSERT_EQ(layers.count, c.count) << c.name;
        for (uint32_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(layers.tileId[i], c.tiles[i]) << c.name << " layer " << i;
            EXPECT_EQ(layers.mask[i], c.masks[i]) << c.name << " layer " << i;
        }
    }
}

class TrnTexBlendTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_texturing = TrnTexturingCreate();
    }
    void TearDown() override {
        TrnTexturingDestroy(m_texturing);
        // The atlas blits spend the texture changes' budget of the frame.
        GrTextureSetThrottle(true);
        IGrTextureModResetBudget();
        IoShutdown();
    }
    // A 256 x 256 DXT3 tile image as a plain CTTX file, its colours and its
    // alpha ramps by seed (overlays are composed, not copied).
    std::u16string PutTile(const char* name, uint32_t seed) {
        void** argb = ImgMemAlloc(GR_FORMAT_ARGB8888, {256, 256}, 1, nullptr);
        auto* px = static_cast<uint32_t*>(argb[0]);
        for (uint32_t y = 0; y < 256; ++y)
            for (uint32_t x = 0; x < 256; ++x) {
                // Ground-like: one hue per tile, brightness waves, alpha ramps.
                const uint32_t v = (x * (seed + 1) / 2 + y / 2) % 256;
                px[y * 256 + x] = ((x + 2 * y) * seed & 255) << 24 |
                                  ((20 + 30 * seed + v / 4) & 255) << 16 | (60 + v / 2) << 8 |
                                  (20 + 10 * seed + v / 5);
            }
        void** dxt = ImgMemAlloc(GR_FORMAT_DXT3, {256, 256}, 0, nullptr);
        EXPECT_TRUE(GrImageBlt(dxt, nullptr, GR_FORMAT_DXT3, argb, nullptr, GR_FORMAT_ARGB8888,
                               {256, 256}, 1, 0));
        TArray<uint8_t> file;
        EXPECT_TRUE(GrImageEncode(&file, u"cttx", dxt, nullptr, GR_FORMAT_DXT3, {256, 256}, 1));
        GrImageFree(argb);
        GrImageFree(dxt);
        return m_dir.Put(name, std::vector<uint8_t>(file.Ptr(), file.Ptr() + file.Count()));
    }
    void SetTiles(const std::vector<std::u16string>& names) {
        std::vector<const char16_t*> list;
        for (const auto& n : names)
            list.push_back(n.c_str());
        TrnTexSetTiles(m_texturing, uint32_t(list.size()), list.data());
    }

    CTextureDir m_dir;
    CLogCapture m_log;
    TrnTexturing* m_texturing = nullptr;
};

TEST_F(TrnTexBlendTest, AtlasShapesAndSlots) {
    const struct {
        uint32_t count;
        Coord2u slots;
    } cases[] = {{1, {2, 1}}, {3, {2, 2}}, {4, {4, 2}}, {7, {4, 2}}, {8, {4, 4}}, {63, {8, 8}}};
    for (const auto& c : cases) {
        TrnTexBlendHi& atlas = m_texturing->tileSet.atlas;
        TrnTexBlendHiInit(&atlas, c.count);
        EXPECT_EQ(atlas.m_tileDims.x, c.slots.x) << c.count;
        EXPECT_EQ(atlas.m_tileDims.y, c.slots.y) << c.count;
        EXPECT_EQ(atlas.dims.x, c.slots.x * 256) << c.count;
        // The default slot is taken; tiles fill the rest row by row.
        EXPECT_EQ(atlas.m_advTilePos.x, 1u);
        for (uint32_t i = 0; i < c.count; ++i)
            TrnTexBlendHiAdvance(&atlas);
        EXPECT_LE(atlas.m_advTilePos.y * c.slots.x + atlas.m_advTilePos.x, c.slots.x * c.slots.y);
    }
}

TEST_F(TrnTexBlendTest, TileListsShareTilesByNameWithoutCase) {
    const std::u16string a = PutTile("a.cttx", 1), b = PutTile("b.cttx", 2);
    std::u16string upper = a;
    upper.replace(upper.size() - 6, 6, u"A.CTTX");
    SetTiles({a, b, upper});
    TrnTileSet& set = m_texturing->tileSet;
    ASSERT_EQ(set.tiles.Count(), 3u);
    EXPECT_EQ(set.tiles[0], set.tiles[2]);
    EXPECT_NE(set.tiles[0], set.tiles[1]);
    EXPECT_EQ(TrnTileSetFind(&set, upper.c_str()), set.tiles[0]);
    EXPECT_EQ(m_texturing->colours[1], set.tiles[1]->colour);
    EXPECT_NE(set.tiles[1]->colour, 0xFFFF);
    // Tiles sit in list order after the default slot of a 2 x 2 atlas.
    EXPECT_FLOAT_EQ(set.tiles[1]->atlasPos.x, 0.0f);
    EXPECT_FLOAT_EQ(set.tiles[1]->atlasPos.y, 0.5f);

    // A later list reuses the tile and its high tile, whatever the file holds now.
    TrnTileFile* kept = set.tiles[1];
    m_dir.Put("b.cttx", {});
    SetTiles({b});
    EXPECT_EQ(set.tiles[0], kept);
    EXPECT_TRUE(kept->high);
    EXPECT_FLOAT_EQ(kept->atlasPos.x, 0.5f);  // the first tile slot of a 2 x 1 atlas

    // No names: one white tile.
    SetTiles({});
    ASSERT_EQ(set.tiles.Count(), 1u);
    EXPECT_EQ(std::u16string(set.tiles[0]->GetString()), u"SolidWhite");
    EXPECT_EQ(m_texturing->colours[0], 0xFFFF);
}

// The atlas holds each tile's high tile in its slot (levels 0 to 5) and the
// transparent grey block everywhere else.
TEST_F(TrnTexBlendTest, TilesAreBlittedIntoTheirSlots) {
    GrTextureSetThrottle(false);
    SetTiles({PutTile("a.cttx", 1), PutTile("b.cttx", 2)});
    IGrTextureUpdate();
    const TrnTexBlendHi& atlas = m_texturing->tileSet.atlas;
    ASSERT_EQ(atlas.m_tileDims.x, 2u);
    ASSERT_EQ(atlas.m_tileDims.y, 2u);
    auto* data =
        static_cast<CIGrTexture2dData*>(IGrTextureFromHandle(HandleFrom(atlas.texture))->m_data);
    ASSERT_TRUE(data->m_bits);
    const TrnTileFile* b = m_texturing->tileSet.tiles[1];  // slot 2: left, bottom
    for (uint32_t level = 0; level < TRN_ATLAS_LEVELS; ++level) {
        const uint32_t rowBlocks = 512u >> level >> 2, tileBlocks = 256u >> level >> 2;
        const auto* bits = static_cast<const uint8_t*>(data->m_bits[level]);
        const auto* tile = static_cast<const uint8_t*>(b->high[level]);
        for (uint32_t y = 0; y<tileBlocks; y += tileBlocks> 1 ? tileBlocks - 1 : 1)
            for (uint32_t x = 0; x<tileBlocks; x += tileBlocks> 1 ? tileBlocks - 1 : 1)
                EXPECT_EQ(memcmp(bits + ((tileBlocks + y) * rowBlocks + x) * 16,
                                 tile + (y * tileBlocks + x) * 16, 16),
                          0)
                    << "level " << level << " block " << x << "," << y;
        // The default slot: alpha 0, both endpoints 0x8410.
        static constexpr uint8_t GREY[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x84, 0x10, 0x84};
        EXPECT_EQ(memcmp(bits, GREY, 16), 0) << "level " << level;
    }
}

TEST_F(TrnTexBlendTest, ALongListIsCutAndMissingFilesAreWhite) {
    std::vector<std::u16string> names;
    for (int i = 0; i < 70; ++i)
        names.push_back(m_dir.Path(("missing" + std::to_string(i) + ".dds").c_str()));
    SetTiles(names);
    EXPECT_EQ(m_texturing->tileSet.tiles.Count(), MAP_TILE_MAX_COUNT);
    EXPECT_EQ(m_texturing->tileSet.atlas.m_tileDims.x, 8u);
    EXPECT_EQ(m_texturing->colours[62], 0xFFFF);
    int cut = 0, substituted = 0;
    for (const auto& line : m_log.DrainText()) {
        cut += line.find(u"cut to 63") != std::u16string::npos;
        substituted += line.find(u"Solid texture substituted.") != std::u16string::npos;
    }
    EXPECT_EQ(cut, 1);
    EXPECT_EQ(substituted, 63);
}

TEST_F(TrnTexBlendTest, HighResolutionCoordinatesPointIntoTheAtlas) {
    SetTiles({PutTile("a.cttx", 1), PutTile("b.cttx", 2), PutTile("c.cttx", 3)});
    MapParams params{0.0f, 0.0f, 3072.0f, 3072.0f, 0, {}};
    TrnTerrain* terrain = TrnCreate(params, 0);
    TrnMap* map = terrain->mapMgr;
    map->tileTypes.SetCount(4);
    for (uint8_t i = 0; i < 4; ++i)
        map->tileTypes[i] = i;
    const TrnTexBlendHi& atlas = m_texturing->tileSet.atlas;
    const float texel = atlas.texelSize.x, half = 0.5f * atlas.slotSize.x;
    const float span = half - 17 * texel;

    // Types (1, 2, 1, 2): base tile 1 in quadrant r, then tile 2 with shape
    // 10 (the rotated bottom-left quadrant alone), then an empty layer.
    const uint8_t ids[4] = {1, 2, 1, 2};
    const uint32_t types[4] = {1, 2, 1, 2};
    Coord2f uv[4][TRN_CELL_LAYERS];
    TrnTexBlendHiCell(m_texturing, map, ids, TrnTexCellCode(types), 3, uv);
    const Coord2f base = m_texturing->tileSet.tiles[1]->atlasPos;
    EXPECT_FLOAT_EQ(uv[0][0].x, base.x + half + 8.5f * texel);  // quadrant 3: right, bottom
    EXPECT_FLOAT_EQ(uv[0][0].y, base.y + half + 8.5f * texel);
    EXPECT_FLOAT_EQ(uv[3][0].x, uv[0][0].x + span);
    EXPECT_FLOAT_EQ(uv[3][0].y, uv[0][0].y + span);
    const Coord2f top = m_texturing->tileSet.tiles[2]->atlasPos;
    EXPECT_FLOAT_EQ(uv[3][1].x, top.x + 8.5f * texel);  // rotated: the lower right first
    EXPECT_FLOAT_EQ(uv[3][1].y, top.y + half + 8.5f * texel);
    EXPECT_FLOAT_EQ(uv[0][1].x, top.x + 8.5f * texel + span);
    EXPECT_FLOAT_EQ(uv[1][1].x, top.x + 8.5f * texel);
    EXPECT_FLOAT_EQ(uv[1][1].y, top.y + half + 8.5f * texel + span);
    EXPECT_FLOAT_EQ(uv[0][2].x, atlas.defaultUv.x);

    // One type: two empty layers on the transparent default slot; a tile id
    // beyond the list shows it too.
    const uint8_t one[4] = {3, 3, 3, 3};
    const uint32_t same[4] = {3, 3, 3, 3};
    TrnTexBlendHiCell(m_texturing, map, one, TrnTexCellCode(same), 1, uv);
    for (uint32_t layer = 0; layer < 3; ++layer) {
        EXPECT_FLOAT_EQ(uv[0][layer].x, atlas.defaultUv.x) << layer;
        EXPECT_FLOAT_EQ(uv[3][layer].y, atlas.defaultUv.y + atlas.texelSize.y) << layer;
    }
    TrnDestroy(terrain);
}

// A terrain of 2 x 1 chunks whose cells mix three tile types, every cell's
// grid value fixed so that the reference knows each base variant.
class TrnTexBlendLoTest : public TrnTexBlendTest {
protected:
    void SetUp() override {
        TrnTexBlendTest::SetUp();
        SetTiles({PutTile("a.cttx", 1), PutTile("b.cttx", 2), PutTile("c.cttx", 5)});
        MapParams params{0.0f, 0.0f, 6144.0f, 3072.0f, 0, {}};
        m_terrain = TrnCreate(params, 0);
        ASSERT_TRUE(m_terrain);
        TrnMap* map = m_terrain->mapMgr;
        map->tileTypes.SetCount(3);
        map->tileTypes[0] = 0;
        map->tileTypes[1] = 1;
        map->tileTypes[2] = 2;
        for (uint32_t y = 0; y <= map->dims.y; ++y)
            for (uint32_t x = 0; x <= map->dims.x; ++x)
                map->tileIds.At(x, y) = uint8_t((x / 3 + y / 5 + (x * y) % 7 / 6) % 3);
        map->variants.dims = map->dims;
        map->variants.cells.SetCount(map->dims.x / 4 * map->dims.y);
        for (uint32_t i = 0; i < map->variants.cells.Count(); ++i)
            map->variants.cells[i] = uint8_t((0x55 + i * 37) | 0x55);  // every value 1..3
        m_terrain->texturing = m_texturing;
    }
    void TearDown() override {
        m_terrain->texturing = nullptr;
        TrnDestroy(m_terrain);
        TrnTexBlendTest::TearDown();
    }
    // Runs phases 3 and 4 for a chunk; returns the buffer (the caller frees it).
    void** Blend(Coord2u coord, uint32_t level, int* steps = nullptr) {
        TrnTask task{};
        task.coord = coord;
        bool done = false;
        int count = 0;
        while (!done) {
            int32_t budget = 1000;
            EXPECT_TRUE(TrnTexBlendLoStep(m_terrain, &task, level, &budget, &done));
            EXPECT_EQ(budget, 0);
            ++count;
        }
        int32_t budget = 264;
        EXPECT_FALSE(TrnTexBlendLoFinish(m_texturing, &budget));
        budget = 265;
        EXPECT_TRUE(TrnTexBlendLoFinish(m_texturing, &budget));
        if (steps)
            *steps = count;
        return TrnTexBlendLoTake(m_texturing);
    }

    TrnTerrain* m_terrain = nullptr;
};

TEST_F(TrnTexBlendLoTest, StepsCostAThousandAndWaitForIt) {
    TrnTask task{};
    bool done = false;
    int32_t budget = 999;
    EXPECT_FALSE(TrnTexBlendLoStep(m_terrain, &task, 2, &budget, &done));
    EXPECT_EQ(budget, 999);
    EXPECT_EQ(m_texturing->loResBuffer, nullptr);
    // Level 2: 16 rows a call, so two calls; level 3: one call of 32 rows.
    int steps = 0;
    void** bits = Blend({0, 0}, 2, &steps);
    EXPECT_EQ(steps, 3);
    EXPECT_TRUE(ImgMemValidate(bits, GR_FORMAT_DXT1, {256, 256}, 9, false));
    GrImageFree(bits);
    bits = Blend({1, 0}, 0, &steps);
    EXPECT_EQ(steps, 32 + 8 + 2 + 1);
    GrImageFree(bits);
}

// The reference: each layer's low-tile blocks decoded by the image library
// and blended over by their alpha in floating point; the blend's DXT1 blocks
// stay as close to it as the library's own DXT1 encoding of it, less 5 dB
// (measured: 28.6, 30.0, 34.1 dB at levels 1 to 3 against 33.3, 33.3, 37.5;
// the blend flattens the tile blocks with its own 565 compositor, which the
// library's endpoint search outdoes).
TEST_F(TrnTexBlendLoTest, BlendStaysWithinDxtErrorOfTheReference) {
    const uint32_t level = 1;
    void** bits = Blend({1, 0}, level);
    const TrnMap* map = m_terrain->mapMgr;
    static constexpr uint32_t BASE_VARIANTS[4] = {12, 2, 5, 8};
    for (uint32_t b = level; b <= 3; ++b) {
        const uint32_t n = 8u >> b, rowBlocks = 32 * n;
        double squared = 0, librarySquared = 0;
        uint32_t count = 0, worst = 0;
        for (uint32_t cy = 0; cy < 32; ++cy)
            for (uint32_t cx = 0; cx < 32; ++cx) {
                const uint32_t x = 32 + cx, y = cy;
                uint8_t ids[4];
                uint32_t types[4];
                for (uint32_t c = 0; c < 4; ++c) {
                    ids[c] = map->tileIds.At(x + (c & 1), y + (c >> 1));
                    types[c] = map->tileTypes[ids[c]];
                }
                TrnCellLayers layers{};
                TrnTexCellLayers(ids, TrnTexCellCode(types), map->tileTypes.Ptr(), 3, &layers);
                const uint32_t r = TrnTexGridValue(map, x, y);
                ASSERT_NE(r, 0u);
                for (uint32_t by = 0; by < n; ++by)
                    for (uint32_t bx = 0; bx < n; ++bx) {
                        float ref[16][3] = {};
                        for (uint32_t i = 0; i < layers.count; ++i) {
                            const TrnTileFile* tile = m_texturing->tileSet.tiles[layers.tileId[i]];
                            const uint32_t variant = i ? layers.mask[i] : BASE_VARIANTS[r];
                            uint32_t px[16];
                            ImgDxtDecodeBlock(px,
                                              static_cast<const uint8_t*>(tile->low[b]) +
                                                  TrnTileLowBlockOffset(b, variant, bx, by),
                                              2, 0);
                            for (int t = 0; t < 16; ++t) {
                                const float a = i ? float(px[t] >> 24) / 255.0f : 1.0f;
                                for (int ch = 0; ch < 3; ++ch)
                                    ref[t][ch] =
                                        a * float(px[t] >> (8 * ch) & 255) + (1 - a) * ref[t][ch];
                            }
                        }
                        uint32_t got[16];
                        ImgDxtDecodeBlock(got,
                                          static_cast<const uint8_t*>(bits[b - level]) +
                                              ((cy * n + by) * rowBlocks + cx * n + bx) * 8,
                                          1, 0);
                        // The image library's own DXT1 encoding of the reference.
                        uint32_t refPx[16], words[4], wordCount = 0, lib[16];
                        for (int t = 0; t < 16; ++t)
                            refPx[t] = 0xFF000000 | uint32_t(std::lround(ref[t][2])) << 16 |
                                       uint32_t(std::lround(ref[t][1])) << 8 |
                                       uint32_t(std::lround(ref[t][0]));
                        ImgDxtEncodeBlock(words, &wordCount, refPx, 1, 0);
                        ImgDxtDecodeBlock(lib, reinterpret_cast<const uint8_t*>(words), 1, 0);
                        for (int t = 0; t < 16; ++t)
                            for (int ch = 0; ch < 3; ++ch) {
                                const float d = float(got[t] >> (8 * ch) & 255) - ref[t][ch];
                                const float e = float(lib[t] >> (8 * ch) & 255) - ref[t][ch];
                                librarySquared += double(e) * e;
                                squared += double(d) * d;
                                worst = std::max(worst, uint32_t(std::fabs(d)));
                                ++count;
                            }
                    }
            }
        const double psnr = 10 * std::log10(255.0 * 255.0 / (squared / count));
        const double library = 10 * std::log10(255.0 * 255.0 / (librarySquared / count));
        // Within 5 dB of the library's own encoding of the exact blend.
        EXPECT_GT(psnr, library - 5.0) << "level " << b << " worst " << worst;
        EXPECT_GT(psnr, 26.0) << "level " << b;
    }
    GrImageFree(bits);
}

TEST_F(TrnTexBlendLoTest, ChunksInEitherOrderGiveTheSameTextures) {
    void** a0 = Blend({0, 0}, 2);
    void** a1 = Blend({1, 0}, 2);
    void** b1 = Blend({1, 0}, 2);
    void** b0 = Blend({0, 0}, 2);
    const uint64_t bytes = ImgCalcFormatLevelSize(GR_FORMAT_DXT1, {256, 256}, 0);
    EXPECT_EQ(memcmp(a0[0], b0[0], bytes), 0);
    EXPECT_EQ(memcmp(a1[0], b1[0], bytes), 0);
    EXPECT_NE(memcmp(a0[0], a1[0], bytes), 0);
    const uint32_t last = ImgCalcLevelCount({256, 256}) - 1;
    EXPECT_EQ(memcmp(a0[last], b0[last], 8), 0);
    for (void** bits : {a0, a1, b0, b1})
        GrImageFree(bits);
}

// The update runs phases 3 and 4 for a textured terrain and drops the
// composed buffer when the chunk is done.
TEST_F(TrnTexBlendLoTest, TheUpdateRunsTheBlendAsTexturePhases) {
    TrnChunkGridCreate(&m_terrain->chunks, {1, 0});
    TrnSchedulerAdd(&m_terrain->update->scheduler, TASK_BUILD, 1, {1, 0});
    TrnSchedulerAdd(&m_terrain->update->scheduler, TASK_TEXTURE, 1, {1, 0});
    TrnUpdateFlush(m_terrain);
    EXPECT_EQ(m_terrain->update->scheduler.total, 0u);
    EXPECT_EQ(m_texturing->loResBuffer, nullptr);
    EXPECT_EQ(m_texturing->loResChunk.x, 1u);
    EXPECT_FALSE(TrnChunkGridGet(&m_terrain->chunks, {1, 0})->FlagTest(CHUNK_FLAG_TEXTURING));
}

}  // namespace
