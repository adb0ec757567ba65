// Terrain data: the flat terrain, the import of bloat-stage data with every
// header check at and past its limit, the bloat of strip-stage data against
// the direct bloat-stage writer, progress, and the module scratch that a
// conversion's temporary terrain leaves alone.
#include "Engine/Gr/GrLight.h"
#include "Engine/Map/MapBloat.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnLight.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Map/MapFileBuilder.h"
#include "tests/TestUtil/Map/TrnDataWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using namespace TrnData;

namespace {

constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
constexpr float INF = std::numeric_limits<float>::infinity();

// Lets a unique_ptr end a terrain through TrnDestroy. The pointer does not call it when null, so a
// refused import needs no special care.
struct Destroy {
    void operator()(TrnTerrain* terrain) const {
        TrnDestroy(terrain);
    }
};
using Terrain = std::unique_ptr<TrnTerrain, Destroy>;

// A map rectangle of gx x gy chunks whose top left corner is (-3072, -3072 + gy chunks).
MapParams Rect(float gx, float gy) {
    // A chunk is 32 samples of 96 units, 3072 a side. Two by one chunks span x from -3072 to 3072
    // and y from -3072 to 0.
    return MapParams{-3072.0f, -3072.0f, -3072.0f + gx * 3072.0f, -3072.0f + gy * 3072.0f, 0, {}};
}

// The result is null when the data is refused, and the tests compare against that. No progress is
// passed in.
Terrain Import(const Bytes& data, const MapParams& params, uint32_t flags = 0,
               const char16_t* paths = nullptr) {
    return Terrain(
        TrnDataImport(params, flags, uint32_t(data.size()), data.data(), paths, nullptr));
}

// Copies out whatever the buffer holds even when the bloat fails, so the bytes mean something only
// if the result is true.
bool BloatStrip(const Bytes& strip, const MapParams& params, Bytes* out = nullptr) {
    TArray<uint8_t> buffer;
    bool ok = TrnDataBloat(params, uint32_t(strip.size()), strip.data(), nullptr, &buffer);
    if (out)
        *out = Bytes(buffer.begin(), buffer.end());
    return ok;
}

// Requires that no terrain outlives a test. The terrains are locals of the test body, which ends
// before TearDown runs; one kept in a static would fail the count.
class TrnDataTest : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_EQ(TrnLiveTerrainCount(), 0u) << "every terrain destroyed";
    }
};

}  // namespace

// A side is divided by 96, rounded to whole samples and then raised to a multiple of 32. 3100
// units give 32 samples; 3200 give 33 and so 64. An empty width gets 64 and not 0.
TEST_F(TrnDataTest, CreateAdjustsTheRectangle) {
    struct Case {
        float width;
        uint32_t dims;
    };
    for (const Case& c :
         {Case{0, 64}, Case{3100, 32}, Case{3200, 64}, Case{6144, 64}, Case{96 * 4096, 4096}}) {
        SCOPED_TRACE(c.width);
        Coord2u dims;
        TrnRect rect;
        TrnCreateAdjustRect(TrnRect{10, -500, 10 + c.width, 20}, &dims, &rect);
        EXPECT_EQ(dims.x, c.dims);
        EXPECT_EQ(dims.y, 32u) << "520 units round to 5 samples";
        // The top left corner (x0, y1) stays put and the other two sides move to fit the adjusted
        // size, which is why y0 drops from -500 to 20 - 3072 = -3052.
        EXPECT_EQ(rect.x0, 10.0f);
        EXPECT_EQ(rect.x1, 10.0f + float(c.dims) * 96);
        EXPECT_EQ(rect.y1, 20.0f);
        EXPECT_EQ(rect.y0, 20.0f - 32 * 96);
    }
}

TEST_F(TrnDataTest, CreatedTerrainIsFlatToItsEdge) {
    Terrain terrain(TrnCreate(Rect(2, 1), TRN_FLAG_MATERIAL_VARIANT));
    const TrnMap& map = *terrain->mapMgr;
    EXPECT_EQ(terrain->dims.x, 64u);
    EXPECT_EQ(terrain->gridDims.y, 1u);
    // The map has 64 x 32 samples, so this reads the extra column and the extra row that lie past
    // the last sample.
    EXPECT_EQ(map.heights.At(64, 32), -100.0f) << "the edge as an import makes it";
    EXPECT_EQ(map.heights.At(17, 3), -100.0f);
    EXPECT_EQ(map.ranges[1].zMin, -100.0f);
    EXPECT_EQ(map.ranges[1].zMax, -100.0f);
    EXPECT_EQ(map.intensity.At(5, 5), 255);
    EXPECT_EQ(map.intensity.At(64, 0), 255);
    EXPECT_EQ(map.GetTileCount(), 1u);
    EXPECT_EQ(TrnMapGetTileFlags(terrain.get(), Coord2u{64, 32}), 0u);
    // Starts as ones so that the decode has to write every byte to give the empty mask.
    Bytes mask(MASK_BYTES, 1);
    EXPECT_TRUE(TrnShadowStoreDecode(&map.shadows, Coord2u{1, 0}, mask.data()));
    EXPECT_EQ(mask, Bytes(MASK_BYTES, 0));
    EXPECT_EQ(terrain->tex.materialVariant, 1u);
    TrnChunkBounds bounds = TrnMapChunkBounds(terrain.get(), Coord2u{1, 0});
    EXPECT_EQ(bounds.x0, -3072.0f + 3072);
    EXPECT_EQ(bounds.y1, 0.0f);
    EXPECT_EQ(bounds.y0, -3072.0f);
}

TEST_F(TrnDataTest, ImportKeepsEveryField) {
    Bloat b = Bloat::Flat(2, 1);
    // Heights run through 977 values from -300 to 676. The first chunk's 1024 samples cover them
    // all, which fixes the range checked further down.
    for (size_t i = 0; i < b.heights.size(); ++i) {
        b.heights[i] = float(i % 977) - 300;
        b.tileIds[i] = uint8_t(i % 3);
        b.intensity[i] = uint8_t(i * 5);
    }
    for (size_t i = 0; i < b.variants.size(); ++i)
        b.variants[i] = uint8_t(i * 3);
    b.tileTypes = {9, 8, 7};
    b.tileFlags = {0x81, 0xBC, 0x05};
    Bytes mask(MASK_BYTES, 0);
    // Marks a single byte of one chunk's mask, so a mask stored under the wrong chunk or at the
    // wrong place would differ.
    mask[40] = 0x3C;
    b.shadows[1].coded = EncodeMask(mask);
    b.shadows[1].coarse[0] = 0x80;
    b.shine = Shine(1.5f, 2, 3, 4);
    // Below the accepted range on purpose: import raises it to 0.01 and does not refuse the data.
    b.ambient = -2;
    b.colour = 0xF800;
    // Names end in a zero each, and the literal's own terminator adds the empty name that closes
    // the list. With the shine flag the first name is the shine texture, which leaves two for the
    // tiles.
    const char16_t paths[] = u"shine.dds\0a.dds\0bb.dds\0";
    Terrain terrain = Import(b.Build(), Rect(2, 1), TRN_FLAG_SHINE_PATH, paths);
    ASSERT_TRUE(terrain);
    const TrnMap& map = *terrain->mapMgr;
    // The file stores samples chunk by chunk and the map finds them by position. Sample (33, 2) is
    // column 1, row 2 of chunk 1, so its index is 1024 + 2 * 32 + 1.
    EXPECT_EQ(map.heights.At(33, 2), b.heights[1024 + 2 * 32 + 1]);
    EXPECT_EQ(map.tileIds.At(63, 31), b.tileIds[2047]);
    EXPECT_EQ(map.intensity.At(31, 31), b.intensity[1023]);
    // The extra row repeats the last real row, and the extra column below does the same. The loop
    // runs to 64 inclusive to take in the corner that both share.
    for (uint32_t i = 0; i <= 64; ++i) {
        EXPECT_EQ(map.heights.At(i, 32), map.heights.At(i, 31)) << i;
        EXPECT_EQ(map.intensity.At(i, 32), map.intensity.At(i, 31)) << i;
    }
    for (uint32_t j = 0; j <= 32; ++j)
        EXPECT_EQ(map.heights.At(64, j), map.heights.At(63, j)) << j;
    EXPECT_EQ(map.ranges[0].zMin, -300.0f);
    EXPECT_EQ(map.ranges[0].zMax, 676.0f);
    // A row of one chunk takes 8 bytes. In the file, chunk 1 starts at 256 and its row 1 is 8
    // further on; in the map a row of both chunks takes 16 bytes, so the same place is 16 + 8.
    EXPECT_EQ(map.variants.cells[16 + 8], b.variants[256 + 8]) << "tile 1 row 1";
    uint32_t count = 0;
    const uint32_t* flags = TrnMapGetTileFlagTable(terrain.get(), &count);
    ASSERT_EQ(count, 3u);
    // Bit 7 of a stored flag byte is dropped: 0x81 becomes 0x01 and 0xBC becomes 0x3C.
    EXPECT_EQ(flags[0], 0x01u);
    EXPECT_EQ(flags[1], 0x3Cu);
    // Sample (1, 0) has tile id 1, so its flags are the second entry of the table.
    EXPECT_EQ(TrnMapGetTileFlags(terrain.get(), Coord2u{1, 0}), 0x3Cu);
    Bytes decoded(MASK_BYTES);
    ASSERT_TRUE(TrnShadowStoreDecode(&map.shadows, Coord2u{1, 0}, decoded.data()));
    EXPECT_EQ(decoded, mask);
    EXPECT_EQ(TrnShadowStoreCoarse(&map.shadows, Coord2u{1, 0})[0], 0x80);
    EXPECT_EQ(terrain->tex.ambient, 0.01f);
    EXPECT_EQ(terrain->tex.colour, 0xF800);
    EXPECT_TRUE(terrain->tex.hasShine);
    EXPECT_EQ(terrain->tex.shine.nScale, 1.5f);
    EXPECT_EQ(terrain->tex.shine.shinyStrength, 4.0f);
    EXPECT_EQ(std::u16string(terrain->tex.shinePath.Ptr()), u"shine.dds");
    EXPECT_EQ(terrain->tex.tileCount, 2u);
    EXPECT_EQ(terrain->viewRadius, 8u);
}

TEST_F(TrnDataTest, ImportChecksAtAndPastTheirLimits) {
    struct Case {
        const char* what;
        std::function<void(Bloat*, MapParams*)> change;
        bool ok;
    };
    // Changes the header's size and the map rectangle together, so that a refusal does not come
    // merely from the two disagreeing. The inner lambda copies x and y because it outlives this
    // call.
    auto dims = [](uint32_t x, uint32_t y) {
        return [x, y](Bloat* b, MapParams* p) {
            b->dimsX = x;
            b->dimsY = y;
            *p = Rect(float(x) / 32, float(y) / 32);
        };
    };
    // The limit itself is accepted; the case past it uses the very next float, so the comparison
    // is pinned to a single step.
    const float maxAngle = 1.5707963705062866f;
    const Case cases[] = {
        {"as written", [](Bloat*, MapParams*) {}, true},
        {"dims 4096 x 32", dims(4096, 32), false},  // the records are of 32 x 32
        {"dims 4128 x 32", dims(4128, 32), false},
        {"dims 0", dims(0, 0), false},
        {"dims 48", dims(48, 32), false},
        {"dims 65536 squared", dims(65536, 65536), false},
        {"dims off the rectangle", [](Bloat*, MapParams* p) { *p = Rect(2, 1); }, false},
        {"view distance 0", [](Bloat* b, MapParams*) { b->viewDistance = 0; }, true},
        {"view distance below 0", [](Bloat* b, MapParams*) { b->viewDistance = -0.5f; }, false},
        {"view distance NaN", [](Bloat* b, MapParams*) { b->viewDistance = NaN; }, false},
        {"view distance infinite", [](Bloat* b, MapParams*) { b->viewDistance = INF; }, false},
        {"light angle 0", [](Bloat* b, MapParams*) { b->lightAngle = 0; }, true},
        {"light angle below 0", [=](Bloat* b, MapParams*) { b->lightAngle = -1e-7f; }, false},
        {"light angle at its limit", [=](Bloat* b, MapParams*) { b->lightAngle = maxAngle; }, true},
        {"light angle past it",
         [=](Bloat* b, MapParams*) { b->lightAngle = std::nextafter(maxAngle, 2.0f); }, false},
        {"light angle NaN", [](Bloat* b, MapParams*) { b->lightAngle = NaN; }, false},
        {"ambient NaN", [](Bloat* b, MapParams*) { b->ambient = NaN; }, false},
        {"diffuse NaN", [](Bloat* b, MapParams*) { b->diffuse = NaN; }, false},
        {"diffuse infinite", [](Bloat* b, MapParams*) { b->diffuse = INF; }, false},
        {"a NaN height", [](Bloat* b, MapParams*) { b->heights[500] = NaN; }, false},
        {"an infinite height", [](Bloat* b, MapParams*) { b->heights[0] = -INF; }, false},
        {"tile id 0 of one type", [](Bloat* b, MapParams*) { b->tileIds[1023] = 0; }, true},
        {"tile id 1 of one type", [](Bloat* b, MapParams*) { b->tileIds[1023] = 1; }, false},
        {"tile id 1 of two types",
         [](Bloat* b, MapParams*) {
             // Both lists must grow together: id 1 needs two types, and the lists have to be
             // equally long.
             b->tileIds[1023] = 1;
             b->tileTypes = {0, 0};
             b->tileFlags = {0, 0};
         },
         true},
        {"lists of two lengths",
         [](Bloat* b, MapParams*) {
             // Only the types grow, so the flags still have one entry and the lengths differ.
             b->tileTypes = {0, 0};
         },
         false},
        {"no tile type",
         [](Bloat* b, MapParams*) {
             b->tileTypes = {};
             b->tileFlags = {};
         },
         false},
        {"shine of 17 bytes", [](Bloat* b, MapParams*) { b->shine = Shine(1, 2, 3, 4); }, true},
        {"shine of 16 bytes", [](Bloat* b, MapParams*) { b->shine = Bytes(16, 0); }, false},
        {"shadow short", [](Bloat* b, MapParams*) { b->shadows[0].coarse.pop_back(); }, false},
        {"a chunk without coded shadow", [](Bloat* b, MapParams*) { b->shadows[0].coded.clear(); },
         true},
        {"variants short", [](Bloat* b, MapParams*) { b->variants.pop_back(); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case starts from a valid terrain of one chunk, so the change it makes is the only
        // possible cause of a refusal.
        Bloat b = Bloat::Flat(1, 1);
        MapParams params = Rect(1, 1);
        c.change(&b, &params);
        Terrain terrain = Import(b.Build(), params);
        EXPECT_EQ(terrain != nullptr, c.ok);
    }
}

// Here the records really have the size the header names, unlike the size cases above, so the
// limit on a side is what decides. 4128 is the next multiple of 32 after 4096.
TEST_F(TrnDataTest, SidesOf4096PassAnd4128Fail) {
    for (auto [x, y, ok] : {std::tuple{4096u, 32u, true}, std::tuple{32u, 4096u, true},
                            std::tuple{4128u, 32u, false}}) {
        SCOPED_TRACE(x + y);
        Bloat b = Bloat::Flat(x / 32, y / 32);
        Terrain terrain = Import(b.Build(), Rect(float(x / 32), float(y / 32)));
        EXPECT_EQ(terrain != nullptr, ok);
        if (terrain) {
            // Reads the far corner of the extra row and column, the last height that exists.
            EXPECT_EQ(terrain->mapMgr->heights.At(x, y), -100.0f);
        }
    }
}

TEST_F(TrnDataTest, EveryRecordCutShortFails) {
    Bytes data = Bloat::Flat(1, 1).Build();
    Bytes cut;
    // Every prefix of the records up to the end record; none imports.
    for (size_t n = 0; n < data.size(); n += n < 64 ? 1 : 97) {
        // Lengths up to 64 are all tried, since the small fields lie at the front; after that
        // steps of 97 keep the run short and still land at varied offsets.
        cut.assign(data.begin(), data.begin() + ptrdiff_t(n));
        ASSERT_FALSE(Import(cut, Rect(1, 1))) << n;
    }
}

// Bloats a strip and compares it byte for byte with a bloat-stage file put together by hand from
// the same source values.
TEST_F(TrnDataTest, StripBloatsToWhatTheBloatWriterWrites) {
    std::vector<float> heights;
    Strip strip = Strip::Make(2, 3, 5, &heights);
    strip.shine = Shine(1, 2, 3, 4);
    strip.angleCode = 100;
    Bytes bloated;
    ASSERT_TRUE(BloatStrip(strip.Build(), Rect(2, 3), &bloated));

    Bloat direct;
    direct.dimsX = 64;
    direct.dimsY = 96;
    // The factor is a right angle divided by 254, written as 90 pi over 180 * 254. Code 100 gives
    // about 0.6184 radians.
    direct.lightAngle = float(100 * 282.74334716796875 / 45720);
    direct.colour = strip.colour;
    // A light byte is scaled so that 255 stands for 2: 70 gives about 0.549 and 89 about 0.698.
    direct.ambient = 70 * 2.0f / 255;
    direct.diffuse = 89 * 2.0f / 255;
    direct.heights = heights;
    direct.tileIds = strip.tileIds;
    direct.tileTypes = {2, 0, 1};
    direct.tileFlags = {0x04, 0x3c, 0x45};
    direct.variants = strip.variants;
    TArray<uint8_t> intensity;
    // The strip carries no intensity; the bloat works it out from the heights and the light. The
    // direction lies in the x-z plane and is built from the decoded angle, so a differently
    // rounded angle could change these bytes.
    TrnIntensityComputeAll(Coord2u{64, 96},
                           Coord3f{std::cos(direct.lightAngle), 0, std::sin(direct.lightAngle)},
                           heights.data(), &intensity);
    direct.intensity = Bytes(intensity.begin(), intensity.end());
    direct.shadows = strip.shadows;
    direct.shine = strip.shine;
    EXPECT_EQ(bloated, direct.Build());

    Terrain fromStrip = Import(bloated, Rect(2, 3));
    ASSERT_TRUE(fromStrip);
    Coord2u dims;
    TArray<float> rows;
    TrnMapCopyHeights(fromStrip.get(), &dims, &rows);
    ASSERT_EQ(rows.Count(), 64u * 96);
    // The copy is in rows while the source is in chunks. Sample (40, 70) lies in chunk (1, 2),
    // number 5, at row 70 - 64 = 6 and column 40 - 32 = 8.
    EXPECT_EQ(rows[70 * 64 + 40], heights[(2 * 2 + 1) * 1024 + 6 * 32 + 8]);
}

TEST_F(TrnDataTest, StripHeaderChecks) {
    struct Case {
        const char* what;
        std::function<void(Strip*, MapParams*)> change;
        bool ok;
    };
    // The low byte must have bit 7 set and bit 6 clear, and the next byte is the spacing of 96.
    // The upper two bytes hold the size in chunks less one, so their zeros mean 1 x 1.
    const uint32_t good = 8 | 0x80 | 96u << 8;
    const Case cases[] = {
        {"as written", [](Strip*, MapParams*) {}, true},
        {"spacing 95", [=](Strip* s, MapParams*) { s->packed = (good & ~0xFF00u) | 95u << 8; },
         false},
        {"bits 6 and 7 set", [=](Strip* s, MapParams*) { s->packed = good | 0x40; }, false},
        {"bit 7 clear", [=](Strip* s, MapParams*) { s->packed = good & ~0x80u; }, false},
        {"dims off the rectangle", [](Strip*, MapParams* p) { *p = Rect(1, 2); }, false},
        {"wider than 4096",
         [](Strip* s, MapParams* p) {
             // 128 in the top byte means 129 chunks, or 4128 samples. The rectangle is changed to
             // agree, so it is the limit on the width that refuses the strip.
             s->packed = 0x80 | 96u << 8 | 128u << 24;
             *p = Rect(129, 1);
         },
         false},
        {"no height record", [](Strip* s, MapParams*) { s->heightRecord.clear(); }, false},
        {"no shadow record", [](Strip* s, MapParams*) { s->hasShadow = false; }, false},
        {"shine short", [](Strip* s, MapParams*) { s->shine = Bytes(16, 0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Strip strip = Strip::Make(1, 1, 3, nullptr);
        MapParams params = Rect(1, 1);
        c.change(&strip, &params);
        EXPECT_EQ(BloatStrip(strip.Build(), params), c.ok);
    }
    Bytes data = Strip::Make(1, 1, 3, nullptr).Build();
    Bytes wrongVersion = data;
    // Byte 4 is the version, and a value of 16 is refused although the rest of the data is good.
    wrongVersion[4] = 16;
    EXPECT_FALSE(BloatStrip(wrongVersion, Rect(1, 1)));
    // Every prefix up to the end record fails: no record reads past its end.
    for (size_t n = 0; n < data.size(); n += n < 64 ? 1 : 37)
        ASSERT_FALSE(BloatStrip(Bytes(data.begin(), data.begin() + ptrdiff_t(n)), Rect(1, 1))) << n;
}

// Code 127 is half of 254 and gives 45 degrees; 254 gives exactly the largest angle an import
// accepts. Code 255 comes to about 1.577 radians: it still bloats, and only the import turns it
// down.
TEST_F(TrnDataTest, AngleCodesAndTheImportLimit) {
    struct Case {
        uint8_t code;
        bool imports;
    };
    for (const Case& c : {Case{127, true}, Case{254, true}, Case{255, false}}) {
        SCOPED_TRACE(int(c.code));
        Strip strip = Strip::Make(1, 1, 1, nullptr);
        strip.angleCode = c.code;
        Bytes bloated;
        ASSERT_TRUE(BloatStrip(strip.Build(), Rect(1, 1), &bloated));
        Terrain terrain = Import(bloated, Rect(1, 1));
        EXPECT_EQ(terrain != nullptr, c.imports);
        if (c.code == 127) {
            EXPECT_NEAR(terrain->tex.lightAngle, 0.7853982f, 1e-4f);
        }
        if (c.code == 254) {
            EXPECT_EQ(terrain->tex.lightAngle, 1.5707963705062866f);
        }
    }
}

// The strip packs a list at its own bit width, while the bloat stage writes a count and one byte
// for each entry. An empty list becomes the single entry 0, since an import refuses a terrain with
// no tile type.
TEST_F(TrnDataTest, TileListsUnpackTheirWidths) {
    struct Case {
        const char* what;
        Bytes packed;
        Bytes list;  // the bloat record's n and bytes
    };
    const Case cases[] = {
        {"empty: one byte, the list {0}", {0}, {1, 0}},
        {"width 3", PackList({5, 6, 7}, 3), {3, 5, 6, 7}},
        {"width 7", PackList({127, 1}, 7), {2, 127, 1}},
        {"width 0", PackList({0, 0}, 0), {2, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Strip strip = Strip::Make(1, 1, 2, nullptr);
        strip.tileTypes = c.packed;
        strip.tileFlags = c.packed;
        Bytes bloated;
        ASSERT_TRUE(BloatStrip(strip.Build(), Rect(1, 1), &bloated));
        // The bytes to look for are the kind 4, the record's size and the list. Width 3, for
        // example, gives a size of 4 and then 3, 5, 6, 7.
        Bytes record = {4};
        PutU32(&record, uint32_t(c.list.size()));
        PutBytes(&record, c.list);
        EXPECT_NE(std::search(bloated.begin(), bloated.end(), record.begin(), record.end()),
                  bloated.end());
    }
}

TEST_F(TrnDataTest, StepsReportTheirShares) {
    // The callback captures nothing and can reach the list only because it is static. It is
    // cleared first, since a static keeps its values if the test runs again in the same process.
    static std::vector<float> heard;
    heard.clear();
    MsProgress progress([](uint32_t, float value) { heard.push_back(value); }, 0);
    Bytes strip = Strip::Make(1, 1, 4, nullptr).Build();
    TArray<uint8_t> bloated;
    ASSERT_TRUE(
        TrnDataBloat(Rect(1, 1), uint32_t(strip.size()), strip.data(), &progress, &bloated));
    // Eleven reports in all, the first two 0.10 apart. The last value is 0.92, so bloating does
    // not itself bring the progress to 1.
    ASSERT_EQ(heard.size(), 11u);
    EXPECT_FLOAT_EQ(heard[0], 0.04f);
    EXPECT_FLOAT_EQ(heard[1], 0.14f);
    EXPECT_FLOAT_EQ(heard.back(), 0.92f);

    heard.clear();
    Strip bad = Strip::Make(1, 1, 4, nullptr);
    bad.hasShadow = false;
    strip = bad.Build();
    bloated.Trim(0);
    EXPECT_FALSE(
        TrnDataBloat(Rect(1, 1), uint32_t(strip.size()), strip.data(), &progress, &bloated));
    // Two reports fewer than a full run: the step that fails still reports, and those after it do
    // not.
    EXPECT_EQ(heard.size(), 9u) << "the failing shadow step is the last";
}

TEST_F(TrnDataTest, RefusedDataIsLoggedOnce) {
    CLogCapture log;
    Bytes data = Bloat::Flat(1, 1).Build();
    // Spoils the very first byte, so the import fails at once. The log must then hold one line and
    // no others.
    data[0] ^= 1;
    MsProgress progress(nullptr, 0);
    EXPECT_EQ(TrnCreateFromBloat(Rect(1, 1), 0, uint32_t(data.size()), data.data(), u"", &progress),
              nullptr);
    EXPECT_EQ(log.DrainText(), std::vector<std::u16string>{u"Terrain: Failed to import data."});
}

TEST_F(TrnDataTest, ConversionsLeaveTheCurrentTerrainsScratch) {
    Terrain current(TrnCreate(Rect(2, 2), 0));
    TrnScratch* scratch = TrnScratchGet();
    // Leaves a mark in the scratch. Had the conversion freed or cleared it, the pointer or the
    // count checked at the end would differ.
    scratch->query.Add(42.0f);
    {
        // A map file bloated beside the current map: its terrain comes and goes.
        MapFile::CBuilder file;
        file.Chunk(MapFile::HEADER, MapFile::Header(), 1)
            .Chunk(MapFile::PARAMS, MapFile::ParamsChunks(1, 1), 1)
            .Chunk(MapFile::TERRAIN, Strip::Make(1, 1, 9, nullptr).Build(), 1);
        Bytes bytes = file.Build();
        MsProgress progress(nullptr, 0);
        TArray<uint8_t> output;
        ASSERT_TRUE(MapDataConvert(u"other.map", uint32_t(bytes.size()), bytes.data(),
                                   MAP_TYPE_CLIENT, MAP_STAGE_BLOAT, &progress, &output));
        GrLightShutdown();
    }
    EXPECT_EQ(TrnLiveTerrainCount(), 1u);
    // The pointer is compared first and stops the test on a mismatch, because the old scratch
    // might no longer be there to read.
    ASSERT_EQ(TrnScratchGet(), scratch);
    EXPECT_EQ(scratch->query.Count(), 1u);
}

// The distance is turned into chunks of 3072 units and raised to at least 3. 0 and one chunk both
// give 3, and 10.4 chunks give 10, so a fraction does not push the radius up.
TEST_F(TrnDataTest, ImportedViewDistanceGivesARadiusOfAtLeastThree) {
    for (auto [distance, radius] :
         {std::pair{0.0f, 3u}, std::pair{3072.0f, 3u}, std::pair{10.4f * 3072.0f, 10u}}) {
        SCOPED_TRACE(distance);
        Bloat b = Bloat::Flat(1, 1);
        b.viewDistance = distance;
        Terrain terrain = Import(b.Build(), Rect(1, 1));
        ASSERT_NE(terrain, nullptr);
        EXPECT_EQ(terrain->viewRadius, radius);
    }
}
