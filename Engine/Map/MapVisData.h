// Visibility data of a map: per-chunk heights of the objects that stand on
// the terrain (buildings, large props), which raise the block tops of the
// visibility grid (Engine/Map/MapVis.h) so that they are seen from farther.
//
// Chunk layout (little-endian): "VISD", u32 version 0, f32 height bias,
// u32 n, then n bytes of table: chunksX x chunksY u32 offsets into the
// table (chunk x + chunksX y of the map's 3072-unit grid; 0xFFFFFFFF: no
// record), each record f32 base, f32 scale and a byte stream over the
// chunk's 256 blocks: byte c gives height c x scale + base (0: no object);
// a byte equal to the one before is followed by a repeat count for that
// value, after which the comparison starts afresh.
//
// Invariants:
// - A record in hand holds a table that was checked whole at import: the
//   offsets lie inside it, every record's stream describes exactly 256
//   blocks inside it, and the bias, bases and scales are finite. Apply
//   therefore never reads outside the table; anything else is refused at
//   import with one log line (the map then loads without visibility data).
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Map/MapParams.h"

#include <cstdint>

constexpr uint32_t MAP_VISDATA_MAGIC = 0x44534956;  // "VISD"
constexpr uint32_t MAP_VISDATA_VERSION = 0;
constexpr uint32_t MAP_VISDATA_HEADER_BYTES = 16;
constexpr uint32_t MAP_VISDATA_NO_RECORD = 0xFFFFFFFF;
constexpr uint32_t MAP_VISDATA_CHUNK_BLOCKS = 256;  // 16 x 16 per chunk
constexpr float MAP_VISDATA_CHUNK_DIMS = 3072.0f;

struct MapVisData {
    uint32_t chunksX = 0;
    uint32_t chunksY = 0;
    float heightBias = 0;
    TArray<uint8_t> heights;  // the table
};

// A block of the visibility grid: its top (smallest z objects stand at) and
// floor (largest sample z).
struct MapVisPair {
    float top;
    float floor;
};

// Null, with one line naming the fault, when the chunk does not hold valid
// data (the map then has none).
MapVisData* MapVisDataImport(const MapParams& params, uint32_t size, const uint8_t* data);
void MapVisDataDestroy(MapVisData* visData);
// Lowers the tops of a chunk's 256 blocks (row by row) where the data holds
// higher objects; a chunk outside the counts or without a record is left.
void MapVisDataApply(const MapVisData* visData, uint32_t chunkX, uint32_t chunkY,
                     MapVisPair blocks[MAP_VISDATA_CHUNK_BLOCKS]);
