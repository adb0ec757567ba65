/*
 * Turns the object heights stored with a map into a table that later lowers block tops. Import
 * tests the header, copies the table out of the caller's buffer and runs DecodeStream over each
 * record with a visitor that does nothing. MapVisDataApply runs the same decoder with a visitor
 * that writes heights. It tests the chunk indices but reads offsets and records on the strength of
 * the import check, so the table and the chunk counts must not change after import.
 */
#include "Engine/Map/MapVisData.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/MapChunk.h"

#include <cmath>
#include <cstring>

namespace {

// Walks a record's stream: visit(block, c) for every described block (a
// pair of equal bytes describes two, then its count more).
// False when the stream leaves the table, a repeat runs past the last
// block, or the stream ends before it. The stream ends with its 256th
// block, so bytes after it belong to nothing.
template <class Visit>
bool DecodeStream(const uint8_t* stream, const uint8_t* end, Visit visit) {
    uint32_t block = 0;
    // -1 matches no byte, so the first byte is never taken for a repeat. Bytes 5 5 3 7 give blocks
    // 0 and 1 the value 5, blocks 2 to 4 the same, and block 5 the value 7.
    int32_t previous = -1;
    while (block < MAP_VISDATA_CHUNK_BLOCKS) {
        if (stream >= end)
            return false;
        const uint8_t c = *stream++;
        visit(block++, c);
        if (int32_t(c) != previous) {
            previous = c;
            continue;
        }
        // The second of two equal bytes: a repeat count follows (none when
        // the pair ends the chunk).
        previous = -1;
        if (block == MAP_VISDATA_CHUNK_BLOCKS)
            break;
        if (stream >= end)
            return false;
        const uint32_t count = *stream++;
        // The pair itself is already visited, so the count may be 0. Testing it before the loop
        // keeps the visitor from getting a block of 256 or more, which would write past the
        // caller's array in MapVisDataApply.
        if (count > MAP_VISDATA_CHUNK_BLOCKS - block)
            return false;
        for (uint32_t i = 0; i < count; ++i)
            visit(block + i, c);
        block += count;
    }
    return true;
}

const char* CheckTable(const MapVisData& v) {
    const uint8_t* table = v.heights.Ptr();
    const uint64_t n = v.heights.Count();
    const uint64_t offsets = uint64_t(v.chunksX) * v.chunksY;
    if (offsets * 4 > n)
        return "the offset table is longer than the data";
    for (uint64_t i = 0; i < offsets; ++i) {
        const uint32_t offset = MsGetU32(table + i * 4);
        if (offset == MAP_VISDATA_NO_RECORD)
            continue;
        // Widened before the addition: in 32 bits, offset 0xFFFFFFFC plus 8 would wrap to 4 and
        // pass.
        if (uint64_t(offset) + 8 > n)
            return "a chunk record lies past the end of the table";
        if (!std::isfinite(MsGetF32(table + offset)) ||
            !std::isfinite(MsGetF32(table + offset + 4)))
            return "a chunk record's base or scale is not a number";
        if (!DecodeStream(table + offset + 8, table + n, [](uint32_t, uint8_t) {}))
            return "a chunk record does not describe exactly 256 blocks";
    }
    return nullptr;
}

}  // namespace

MapVisData* MapVisDataImport(const MapParams& params, uint32_t size, const uint8_t* data) {
    const char* fault = nullptr;
    // The size test comes first because the later ones read header fields up to byte 15. Bytes
    // after the table are ignored.
    if (size < MAP_VISDATA_HEADER_BYTES || !data)
        fault = "the chunk is shorter than its header";
    else if (MsGetU32(data) != MAP_VISDATA_MAGIC)
        fault = "the magic is wrong";
    else if (MsGetU32(data + 4) != MAP_VISDATA_VERSION)
        fault = "the version is not 0";
    else if (!std::isfinite(MsGetF32(data + 8)))
        fault = "the height bias is not a number";
    else if (uint64_t(MsGetU32(data + 12)) + MAP_VISDATA_HEADER_BYTES > size)
        fault = "the table is longer than the chunk";
    if (fault) {
        LogMsg(LOG_ERROR, "Map visibility data refused: %s", fault);
        return nullptr;
    }
    MapVisData* v = new MapVisData;
    // The counts come from the map's extent, not from the data; a part chunk counts as whole, so
    // 7000 units make 3 chunks.
    v->chunksX = uint32_t(std::ceil((params.x1 - params.x0) / MAP_VISDATA_CHUNK_DIMS));
    v->chunksY = uint32_t(std::ceil((params.y1 - params.y0) / MAP_VISDATA_CHUNK_DIMS));
    v->heightBias = MsGetF32(data + 8);
    const uint32_t n = MsGetU32(data + 12);
    v->heights.SetCount(n);
    if (n)
        std::memcpy(v->heights.Ptr(), data + MAP_VISDATA_HEADER_BYTES, n);
    if ((fault = CheckTable(*v)) != nullptr) {
        LogMsg(LOG_ERROR, "Map visibility data refused: %s", fault);
        delete v;
        return nullptr;
    }
    return v;
}

void MapVisDataDestroy(MapVisData* visData) {
    delete visData;
}

void MapVisDataApply(const MapVisData* visData, uint32_t chunkX, uint32_t chunkY,
                     MapVisPair blocks[MAP_VISDATA_CHUNK_BLOCKS]) {
    if (!visData || chunkX >= visData->chunksX || chunkY >= visData->chunksY)
        return;
    const uint8_t* table = visData->heights.Ptr();
    const uint32_t offset = MsGetU32(table + (uint64_t(chunkY) * visData->chunksX + chunkX) * 4);
    if (offset == MAP_VISDATA_NO_RECORD)
        return;
    const float base = MsGetF32(table + offset);
    const float scale = MsGetF32(table + offset + 4);
    const bool whole = DecodeStream(table + offset + 8, table + visData->heights.Count(),
                                    [&](uint32_t b, uint8_t c) {
                                        // Without this, a 0 would be taken as height base and
                                        // could raise a block that has no object.
                                        if (!c)
                                            return;
                                        // With base 100 and scale -4, byte 10 gives z 60: a top of
                                        // 80 becomes 60, while a top of 50 is already higher and
                                        // stays.
                                        const float height = float(c) * scale + base;
                                        if (height < blocks[b].top)
                                            blocks[b].top = height;
                                    });
    ASSERT_TEXT(whole, "the import checked every stream");
}
