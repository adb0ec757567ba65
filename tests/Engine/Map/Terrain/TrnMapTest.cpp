// Terrain map fields: the tiled fields with their shared edge blocks, spans
// across tile borders, chunk ranges, variants and the shadow store with its
// truncated records.
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnMap.h"
#include "tests/TestUtil/Map/TrnDataWriter.h"

#include <gtest/gtest.h>

#include <utility>

#include <cmath>
#include <limits>
#include <vector>

using namespace TrnData;

// Samples run 0..64 on each axis, so two full tiles of 32 are followed by a third that holds just
// sample 64. Such an edge tile is one sample wide, and these checks pin how several of them
// interleave in one 32 x 32 block.
TEST(TrnMap, SixtyFourSquareFieldSharesItsEdgeBlocks) {
    CTiledImage<float> field(Coord2u{64, 64});
    ASSERT_EQ(field.TilesX(), 3u);
    ASSERT_EQ(field.TilesY(), 3u);
    // Column tiles k point k samples into one block, row tiles 32 k.
    EXPECT_EQ(field.Tile(2, 1), field.Tile(2, 0) + 1);
    // A row tile takes one row of its block, so the next starts 32 samples further on; the corner
    // tile is row tile 2 and starts at 64.
    EXPECT_EQ(field.Tile(1, 2), field.Tile(0, 2) + 32);
    EXPECT_EQ(field.Tile(2, 2), field.Tile(0, 2) + 64);
    EXPECT_EQ(&field.At(64, 10), field.Tile(2, 0) + 10 * 32) << "column tile 0 of row 0";
    EXPECT_EQ(field.At(64, 10), 0.0f) << "edge blocks start zeroed";
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            field.At(x, y) = float(y * 1000 + x);
    // CopyEdge reads the samples beside the edge, so it has to follow the fill: (64, 10) takes
    // 10063 from (63, 10), the corner 63063 from (63, 63).
    field.CopyEdge();
    EXPECT_EQ(field.At(64, 10), field.At(63, 10));
    EXPECT_EQ(field.At(10, 64), field.At(10, 63));
    EXPECT_EQ(field.At(64, 64), field.At(63, 63));
}

TEST(TrnMap, EverySampleOfAWideFieldIsItsOwn) {
    // 40 x 33 tiles: two column blocks and two row blocks.
    const Coord2u dims{40 * 32, 33 * 32};
    // Values stay distinct and exact: x reaches 1280, below the factor 4096, and the largest
    // value, 1056 x 4096 + 1280 = 4326656, is below 2^24, up to which a float holds whole numbers.
    CTiledImage<float> field(dims);
    for (uint32_t y = 0; y <= dims.y; ++y)
        for (uint32_t x = 0; x <= dims.x; ++x)
            field.At(x, y) = float(y * 4096 + x);
    // Read back in a second pass: a sample sharing storage with a later one has been overwritten
    // by then. Counting keeps a failure to one message.
    uint32_t wrong = 0;
    for (uint32_t y = 0; y <= dims.y; ++y)
        for (uint32_t x = 0; x <= dims.x; ++x)
            wrong += field.At(x, y) != float(y * 4096 + x);
    EXPECT_EQ(wrong, 0u);
}

TEST(TrnMap, SpansCrossTileBordersRowByRow) {
    CTiledImage<uint8_t> field(Coord2u{64, 64});
    for (uint32_t y = 0; y <= 64; ++y)
        for (uint32_t x = 0; x <= 64; ++x)
            field.At(x, y) = uint8_t(x * 3 + y * 7);
    struct Case {
        uint32_t x0, y0, x1, y1;
    };
    // The first case crosses the tile borders at x = 32 and y = 32 (5 x 3 = 15 samples). The
    // second takes in the edge samples at 64, as the ends are exclusive. The third has no width,
    // so its span must be done straight after Init.
    for (const Case& c : {Case{30, 31, 35, 34}, Case{60, 62, 65, 65}, Case{5, 5, 5, 9}}) {
        SCOPED_TRACE(c.x0);
        CTiledImageSpan<uint8_t> span;
        span.Init(&field, c.x0, c.y0, c.x1, c.y1);
        uint32_t visited = 0;
        for (uint32_t y = c.y0; y < c.y1 && c.x0 < c.x1; ++y)
            for (uint32_t x = c.x0; x < c.x1; ++x, ++visited, span.Next()) {
                ASSERT_FALSE(span.Done());
                ASSERT_EQ(span.X(), x);
                ASSERT_EQ(span.Y(), y);
                // Addresses are compared because the uint8_t values wrap and repeat across the
                // field.
                ASSERT_EQ(&span.Get(), &field.At(x, y));
            }
        EXPECT_TRUE(span.Done());
        EXPECT_EQ(visited, (c.x1 - c.x0) * (c.y1 - c.y0));
    }
}

TEST(TrnMap, SpanSeekOffTheFieldReadsTheFirstSample) {
    CTiledImage<float> field(Coord2u{32, 32});
    field.FillTiles(5.0f);
    field.CopyEdge();
    field.At(0, 0) = 7.0f;
    CTiledImageSpan<float> span;
    span.Init(&field, 0, 0, 33, 33);
    for (auto [x, y] : {std::pair{40u, 3u}, std::pair{3u, 64u}, std::pair{33u, 0u}}) {
        // Starts from a sample holding 5, so a Seek that merely left the position alone would not
        // read 7.
        span.Seek(5, 5);
        ASSERT_EQ(span.Get(), 5.0f);
        span.Seek(x, y);
        EXPECT_EQ(span.Get(), 7.0f) << x << ", " << y;
    }
    span.Seek(32, 32);
    EXPECT_EQ(span.Get(), 5.0f) << "the edge is part of the field";
}

TEST(TrnMap, ChunkRangesTakeTheSharedEdgeAndSkipNaN) {
    TrnMap map(Coord2u{64, 32});
    map.heights.FillTiles(-100.0f);
    map.heights.CopyEdge();
    map.heights.At(32, 5) = 50.0f;  // first column of chunk 1, the edge of chunk 0
    map.heights.At(40, 6) = std::numeric_limits<float>::quiet_NaN();
    TrnMapComputeAllRanges(&map);
    EXPECT_EQ(map.ranges[0].zMin, -100.0f);
    EXPECT_EQ(map.ranges[0].zMax, 50.0f);
    EXPECT_EQ(map.ranges[1].zMin, -100.0f);
    EXPECT_EQ(map.ranges[1].zMax, 50.0f);

    // The new low lies in chunk 0, but the rectangle (1, 0) to (2, 1) has exclusive ends and holds
    // chunk 1 alone: chunk 0 keeps its old range until it is recomputed.
    map.heights.At(3, 3) = -300.0f;
    TrnMapComputeRanges(&map, 1, 0, 2, 1);
    EXPECT_EQ(map.ranges[0].zMin, -100.0f) << "outside the rectangle";
}

TEST(TrnMap, VariantsArriveTileByTileIntoRows) {
    TrnMap map(Coord2u{64, 32});
    Bytes data(16 * 32);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i);
    const uint8_t* cursor = data.data();
    // One byte short of 512: the load is refused and the cursor stays put, so the full load below
    // can start from the same place.
    ASSERT_FALSE(TrnMapLoadVariants(&map, &cursor, data.data() + data.size() - 1));
    EXPECT_EQ(cursor, data.data());
    ASSERT_TRUE(TrnMapLoadVariants(&map, &cursor, data.data() + data.size()));
    EXPECT_EQ(cursor, data.data() + data.size());
    // Tile 1 row 2 byte 3 (the tile's 8-byte rows follow tile 0's 256 bytes).
    EXPECT_EQ(map.variants.cells[2 * 16 + 8 + 3], uint8_t(256 + 2 * 8 + 3));
}

TEST(TrnMap, ResetStoreDecodesToZerosFromOneSharedCoding) {
    TrnShadowStore store;
    TrnShadowStoreInit(&store, Coord2u{3, 2});
    TrnShadowStoreReset(&store);
    EXPECT_EQ(store.data.Count(), 544u);
    for (uint32_t y = 0; y < 2; ++y)
        for (uint32_t x = 0; x < 3; ++x) {
            Bytes mask(MASK_BYTES, 0xEE);
            ASSERT_TRUE(TrnShadowStoreDecode(&store, Coord2u{x, y}, mask.data()));
            EXPECT_EQ(mask, Bytes(MASK_BYTES, 0));
            EXPECT_EQ(store.entries[y * 3 + x].offset, 0u);
        }
}

TEST(TrnMap, ShadowRecordsRoundTrip) {
    std::vector<Shadow> shadows(2);
    Bytes mask(MASK_BYTES, 0);
    mask[100] = 0xF0;
    shadows[1].coded = EncodeMask(mask);
    shadows[1].coarse = Bytes(128, 0x5A);
    Bytes record;
    PutShadows(&record, shadows);
    // A byte after the record: reading must stop in front of it, and the store written back must
    // not contain it.
    record.push_back(99);

    TrnShadowStore store;
    TrnShadowStoreInit(&store, Coord2u{2, 1});
    const uint8_t* cursor = record.data();
    ASSERT_TRUE(TrnShadowStoreRead(&store, &cursor, record.data() + record.size()));
    EXPECT_EQ(cursor, record.data() + record.size() - 1);
    Bytes decoded(MASK_BYTES);
    ASSERT_TRUE(TrnShadowStoreDecode(&store, Coord2u{1, 0}, decoded.data()));
    EXPECT_EQ(decoded, mask);
    EXPECT_EQ(TrnShadowStoreCoarse(&store, Coord2u{1, 0})[127], 0x5A);
    TArray<uint8_t> written;
    TrnShadowStoreWrite(&store, &written);
    EXPECT_EQ(Bytes(written.begin(), written.end()), Bytes(record.begin(), record.end() - 1));
}

TEST(TrnMap, TruncatedShadowRecordsFail) {
    std::vector<Shadow> shadows(2);
    Bytes whole;
    PutShadows(&whole, shadows);
    struct Case {
        const char* what;
        Bytes record;
    };
    Bytes hugeLength = whole;
    hugeLength[0] = 0xF0;
    hugeLength[3] = 0xFF;  // a length far past the end, wrapping a 32-bit end
    Bytes pastSecond = whole;
    // With 544 + 128 bytes left after this length, a length of 545 leaves the coarse mask one byte
    // short.
    pastSecond[4 + 544 + 128] += 1;  // the second length one past its bytes
    const Case cases[] = {
        {"no coarse mask for the last chunk", Bytes(whole.begin(), whole.end() - 1)},
        {"the second length cut", Bytes(whole.begin(), whole.begin() + 4 + 544 + 128 + 3)},
        {"a huge length", hugeLength},
        {"a length past the end", pastSecond},
        {"nothing", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrnShadowStore store;
        TrnShadowStoreInit(&store, Coord2u{2, 1});
        const uint8_t* cursor = c.record.data();
        EXPECT_FALSE(TrnShadowStoreRead(&store, &cursor, c.record.data() + c.record.size()));
        // The cursor must not move even when the first chunk's record was read whole before the
        // second failed.
        EXPECT_EQ(cursor, c.record.data());
    }
}
