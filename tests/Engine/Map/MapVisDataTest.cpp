// Visibility data import and apply: the header's refusals, streams with
// repeats (5, 5, 3 and 0, 0, 250), chunks outside the counts or without a
// record, and hostile tables refused whole at import.
#include "Engine/Map/MapVisData.h"

#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using MapVisDataBytes = std::vector<uint8_t>;

// Writes the low byte first, whatever the host's byte order.
void MapVisDataPut32(MapVisDataBytes* out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out->push_back(uint8_t(v >> (8 * i)));
}
void MapVisDataPutF(MapVisDataBytes* out, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    MapVisDataPut32(out, bits);
}

// A table over 2 x 2 chunks: chunk 0 gets `stream` (base -1000, scale -10),
// the others none; offset0 replaces its offset when given.
MapVisDataBytes MapVisDataTable(const MapVisDataBytes& stream, uint32_t offset0 = 16) {
    // The four offsets fill bytes 0 to 15, so the default offset of 16 points at the record right
    // behind them: base at 16, scale at 20, stream from 24.
    MapVisDataBytes t;
    MapVisDataPut32(&t, offset0);
    for (int i = 0; i < 3; ++i)
        MapVisDataPut32(&t, MAP_VISDATA_NO_RECORD);
    MapVisDataPutF(&t, -1000.0f);
    MapVisDataPutF(&t, -10.0f);
    t.insert(t.end(), stream.begin(), stream.end());
    return t;
}

MapVisDataBytes MapVisDataChunk(const MapVisDataBytes& table, uint32_t magic = MAP_VISDATA_MAGIC,
                                uint32_t version = 0, int32_t nDelta = 0) {
    MapVisDataBytes c;
    MapVisDataPut32(&c, magic);
    MapVisDataPut32(&c, version);
    MapVisDataPutF(&c, 64.0f);
    // Only the stored length changes with nDelta, not the bytes that follow. The signed sum lets a
    // negative delta wrap: minus the size minus 1 gives -1, stored as 2^32 - 1.
    MapVisDataPut32(&c, uint32_t(int32_t(table.size()) + nDelta));
    c.insert(c.end(), table.begin(), table.end());
    return c;
}

// A chunk is 3072 units wide, so the height of 6000 is not a whole number of chunks and still
// counts as 2.
const MapParams kMapVisDataParams{0.0f, 0.0f, 6144.0f, 6000.0f, 0, {}};  // 2 x 2 chunks

// Returns null when the import refuses the chunk; otherwise the caller must destroy the result.
MapVisData* MapVisDataLoad(const MapVisDataBytes& chunk) {
    return MapVisDataImport(kMapVisDataParams, uint32_t(chunk.size()), chunk.data());
}

// Two equal bytes are followed by a count of further repeats, even when that count is 0, and the
// stream must cover 256 blocks. In the first case 5, 5, 3 gives 5 blocks and 0, 0, 249 gives 251.
// A value of 5 means a top of -1000 + 5 * -10 = -1050, and a value of 0 leaves its block alone.
TEST(MapVisData, StreamsLowerTopsWhereObjectsStandAbove) {
    struct Case {
        const char* what;
        MapVisDataBytes stream;
        std::vector<std::pair<uint32_t, float>> tops;  // changed blocks
    } cases[] = {
        {"5, 5, 3: 1 + 1 + 3 blocks of 5",
         {5, 5, 3, 0, 0, 249},
         {{0, -1050}, {1, -1050}, {2, -1050}, {3, -1050}, {4, -1050}}},
        {"0, 0, 250 skips 252 blocks",
         {0, 0, 250, 1, 2, 0, 40},
         {{252, -1010}, {253, -1020}, {255, -1400}}},
        {"a third equal byte begins a new pair",
         {7, 7, 0, 7, 7, 1, 0, 0, 249},
         {{0, -1070}, {1, -1070}, {2, -1070}, {3, -1070}, {4, -1070}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MapVisData* v = MapVisDataLoad(MapVisDataChunk(MapVisDataTable(c.stream)));
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->chunksX, 2u);
        EXPECT_EQ(v->chunksY, 2u);
        EXPECT_EQ(v->heightBias, 64.0f);
        MapVisPair blocks[256];
        // The starting top of -1030 lies between the tops in the streams, so that some of them win
        // and others lose.
        for (MapVisPair& p : blocks)
            p = {-1030.0f, 5.0f};
        MapVisDataApply(v, 0, 0, blocks);
        // Heights grow downward in number, so a top changes only when the stream's is smaller:
        // -1050 replaces -1030, while -1010 and -1020 do not.
        std::vector<float> want(256, -1030.0f);
        for (auto [block, top] : c.tops)
            want[block] = std::min(top, -1030.0f);
        for (uint32_t b = 0; b < 256; ++b) {
            EXPECT_EQ(blocks[b].top, want[b]) << b;
            EXPECT_EQ(blocks[b].floor, 5.0f) << "floors never change";
        }
        // Chunks without a record and outside the counts are left alone.
        for (Coord2u chunk : {Coord2u{1, 0}, Coord2u{1, 1}, Coord2u{2, 0}, Coord2u{0, 7}}) {
            // The blocks still hold the first result, so a wrongly applied record would show as a
            // changed top.
            MapVisDataApply(v, chunk.x, chunk.y, blocks);
            EXPECT_EQ(blocks[0].top, want[0]);
        }
        MapVisDataDestroy(v);
    }
}

TEST(MapVisData, BadHeadersAndHostileTablesAreRefusedWithOneLine) {
    // Exactly 2 + 254 = 256 blocks. The table takes 16 + 8 + 3 = 27 bytes, which puts the offset
    // of 30 used below past its end.
    const MapVisDataBytes good = MapVisDataTable({0, 0, 254});
    const MapVisDataBytes whole = MapVisDataChunk(good);
    // Most cases differ from the good chunk in one respect. The header takes 16 bytes, so 15 cuts
    // it short, and 12 table bytes cannot hold four offsets. The offset 0xFFFFFFF0 lies 16 below
    // 2^32, where a 32-bit sum could wrap back into range.
    struct Case {
        const char* what;
        MapVisDataBytes chunk;
    } cases[] = {
        {"15 bytes", MapVisDataBytes(whole.begin(), whole.begin() + 15)},
        {"wrong magic", MapVisDataChunk(good, 0x44534957)},
        {"version 1", MapVisDataChunk(good, MAP_VISDATA_MAGIC, 1)},
        {"n past the chunk", MapVisDataChunk(good, MAP_VISDATA_MAGIC, 0, 1)},
        {"n of 2^32 - 1", MapVisDataChunk(good, MAP_VISDATA_MAGIC, 0, -int32_t(good.size()) - 1)},
        {"offset table longer than n", MapVisDataChunk(MapVisDataBytes(12, 0xFF))},
        {"offset past the end", MapVisDataChunk(MapVisDataTable({0, 0, 254}, 30))},
        {"offset 0xFFFFFFF0", MapVisDataChunk(MapVisDataTable({0, 0, 254}, 0xFFFFFFF0))},
        {"255 blocks", MapVisDataChunk(MapVisDataTable({0, 0, 253}))},
        {"257 blocks", MapVisDataChunk(MapVisDataTable({0, 0, 255}))},
        {"a repeat count missing", MapVisDataChunk(MapVisDataTable({1, 1}))},
    };
    CLogCapture log;
    for (const Case& c : cases) {
        EXPECT_EQ(MapVisDataLoad(c.chunk), nullptr) << c.what;
        // Draining empties the capture, so the count belongs to this case alone.
        EXPECT_EQ(log.DrainText().size(), 1u) << c.what;
    }
    MapVisDataBytes nanBase = MapVisDataTable({0, 0, 254});
    // The base starts at byte 16 with its low byte first, so these two bytes turn it into
    // 0x7FC00000, a NaN.
    nanBase[16 + 3] = 0x7F, nanBase[16 + 2] = 0xC0;
    EXPECT_EQ(MapVisDataLoad(MapVisDataChunk(nanBase)), nullptr) << "a base that is not a number";
    // The unaltered chunk must load, which shows that the refusals above come from the
    // alterations.
    MapVisData* v = MapVisDataLoad(whole);
    EXPECT_NE(v, nullptr);
    MapVisDataDestroy(v);
    MapVisDataDestroy(nullptr);
}

}  // namespace
