/*
 * Owns a terrain's sampled data and answers queries on it: heights, tile ids and their flags,
 * height ranges per chunk, variants and coded shadow masks. The constructor sizes the stores from
 * the map's dimensions. Ranges stay zero until TrnMapComputeRanges folds the heights, and
 * TrnMapChunkBounds merely reads them, so they have to be recomputed after heights change.
 * TrnMapLoadVariants and TrnShadowStoreRead check the remaining input first and move the caller's
 * cursor only on success. Shadow masks lie coded in one byte array, which each chunk's entry
 * addresses by length and offset.
 */
#include "Engine/Map/Terrain/TrnMap.h"

#include "Engine/Map/MapChunk.h"
#include "Engine/Map/Terrain/Terrain.h"

#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The division by the chunk size truncates, so a partial chunk at the far side would get no range,
// shadow entry or variants. Each variant byte covers four columns, which is why a row takes a
// quarter of the map's width.
TrnMap::TrnMap(Coord2u mapDims)
    : dims(mapDims),
      gridDims{mapDims.x / TRN_CHUNK_SIZE, mapDims.y / TRN_CHUNK_SIZE},
      heights(mapDims),
      tileIds(mapDims),
      intensity(mapDims) {
    ranges.SetCount(gridDims.x * gridDims.y);
    ranges.Zero(0, ranges.Count());
    TrnShadowStoreInit(&shadows, gridDims);
    variants.dims = mapDims;
    variants.cells.SetCount(mapDims.x / 4 * mapDims.y);
    variants.cells.Zero(0, variants.cells.Count());
}

// --- Ranges and queries -------------------------------------------------------------------

namespace {

// Folds n samples into the range; a sample that compares false both ways
// changes nothing.
inline void Fold(const float* z, uint32_t n, float* zMin, float* zMax) {
    float lo = *zMin;
    float hi = *zMax;
    for (uint32_t i = 0; i < n; ++i) {
        lo = z[i] < lo ? z[i] : lo;
        hi = z[i] > hi ? z[i] : hi;
    }
    *zMin = lo;
    *zMax = hi;
}

// The same over a whole tile, four lanes at a time: minps and maxps return
// their second operand when a comparison is false, as Fold does.
inline void FoldTile(const float* z, float* zMin, float* zMax) {
#if defined(__SSE2__)
    // Four chains of each, so that the loads are not waiting on one result.
    __m128 lo[4];
    __m128 hi[4];
    for (int k = 0; k < 4; ++k) {
        // Each chain starts from the incoming range, so the result extends that range and does not
        // replace it.
        lo[k] = _mm_set1_ps(*zMin);
        hi[k] = _mm_set1_ps(*zMax);
    }
    // Each pass consumes 16 samples, so the tile's sample count has to be a multiple of 16 or the
    // last load would run past its end.
    for (uint32_t i = 0; i < TRN_TILE_SAMPLES; i += 16) {
        for (int k = 0; k < 4; ++k) {
            const __m128 v = _mm_loadu_ps(z + i + 4 * k);
            // The sample must be the first operand: a NaN then yields the running value, while
            // swapped operands would let the NaN through.
            lo[k] = _mm_min_ps(v, lo[k]);
            hi[k] = _mm_max_ps(v, hi[k]);
        }
    }
    float lanes[16];
    for (int k = 0; k < 4; ++k)
        _mm_storeu_ps(lanes + 4 * k, lo[k]);
    // The four chains hold 16 separate partial results, which the scalar version reduces to one.
    Fold(lanes, 16, zMin, zMax);
    for (int k = 0; k < 4; ++k)
        _mm_storeu_ps(lanes + 4 * k, hi[k]);
    Fold(lanes, 16, zMin, zMax);
#else
    Fold(z, TRN_TILE_SAMPLES, zMin, zMax);
#endif
}

}  // namespace

void TrnMapComputeRanges(TrnMap* map, uint32_t cx0, uint32_t cy0, uint32_t cx1, uint32_t cy1) {
    ASSERT_TEXT(cx0 <= cx1 && cy0 <= cy1 && cx1 <= map->gridDims.x && cy1 <= map->gridDims.y,
                "a chunk rectangle of the map");
    const CTiledImage<float>& heights = map->heights;
    // The upper bounds are exclusive, so an empty rectangle passes the check above and writes
    // nothing.
    for (uint32_t cy = cy0; cy < cy1; ++cy) {
        for (uint32_t cx = cx0; cx < cx1; ++cx) {
            // The chunk's tile, then the first column of the tile to its
            // right and the first row of the tiles below (edge tiles included).
            float zMin = std::numeric_limits<float>::infinity();
            // Starting from an inverted range lets the first ordinary sample set both ends.
            float zMax = -zMin;
            const float* tile = heights.Tile(cx, cy);
            FoldTile(tile, &zMin, &zMax);
            const float* right = heights.Tile(cx + 1, cy);
            // A chunk has one more row and column of samples than its tile, shared with its
            // neighbours. A height changed in the first column or row of a tile therefore also
            // affects the range of the chunk to the left or above, and that one must be recomputed
            // too.
            for (uint32_t r = 0; r < TRN_CHUNK_SIZE; ++r)
                Fold(right + r * TRN_CHUNK_SIZE, 1, &zMin, &zMax);
            Fold(heights.Tile(cx, cy + 1), TRN_CHUNK_SIZE, &zMin, &zMax);
            // The single sample at the lower-right corner comes from the diagonal tile.
            Fold(heights.Tile(cx + 1, cy + 1), 1, &zMin, &zMax);
            map->ranges[cy * map->gridDims.x + cx] = TrnRange{zMin, zMax};
        }
    }
}

void TrnMapComputeAllRanges(TrnMap* map) {
    TrnMapComputeRanges(map, 0, 0, map->gridDims.x, map->gridDims.y);
}

TrnChunkBounds TrnMapChunkBounds(const TrnTerrain* terrain, Coord2u coord) {
    ASSERT_TEXT(terrain, "terrain");
    const TrnMap& map = *terrain->mapMgr;
    ASSERT_TEXT(coord.x < map.gridDims.x && coord.y < map.gridDims.y, "a chunk of the terrain");
    TrnChunkBounds bounds;
    bounds.x0 = terrain->rect.x0 + float(coord.x) * TRN_CHUNK_DIMS;
    bounds.x1 = bounds.x0 + TRN_CHUNK_DIMS;
    // Chunk rows count downwards from the terrain's top edge, so a larger coord.y gives a smaller
    // world y.
    bounds.y1 = terrain->rect.y1 - float(coord.y) * TRN_CHUNK_DIMS;
    bounds.y0 = bounds.y1 - TRN_CHUNK_DIMS;
    const TrnRange& range = map.ranges[coord.y * map.gridDims.x + coord.x];
    bounds.zMin = range.zMin;
    bounds.zMax = range.zMax;
    return bounds;
}

void TrnMapHeightSpan(CTiledImageSpan<float>* span, TrnTerrain* terrain, uint32_t x0, uint32_t y0,
                      uint32_t x1, uint32_t y1) {
    ASSERT_TEXT(terrain, "terrain");
    span->Init(&terrain->mapMgr->heights, x0, y0, x1, y1);
}

void TrnMapTileIdSpan(CTiledImageSpan<uint8_t>* span, TrnTerrain* terrain, uint32_t x0, uint32_t y0,
                      uint32_t x1, uint32_t y1) {
    ASSERT_TEXT(terrain, "terrain");
    span->Init(&terrain->mapMgr->tileIds, x0, y0, x1, y1);
}

void TrnMapCopyHeights(const TrnTerrain* terrain, Coord2u* dims, TArray<float>* out) {
    ASSERT_TEXT(terrain && dims && out, "terrain, dims and out");
    const TrnMap& map = *terrain->mapMgr;
    *dims = map.dims;
    // Sized first because the copy writes through the raw pointer and cannot grow the array. The
    // output is in plain rows, unlike the tiled source.
    out->SetCount(map.dims.x * map.dims.y);
    TrnCodecCopyToLinear(map.dims, map.heights.TileData(), out->Ptr());
}

uint32_t TrnMapGetTileFlags(const TrnTerrain* terrain, Coord2u sample) {
    ASSERT_TEXT(terrain, "terrain");
    const TrnMap& map = *terrain->mapMgr;
    uint8_t tileId = map.tileIds.At(sample.x, sample.y);
    // The id comes from map data and indexes the flag table directly below, so it is checked
    // first.
    ASSERT_TEXT(tileId < map.GetTileCount(), "tileId < terrain->mapMgr.GetTileCount()");
    return map.tileFlags[tileId];
}

const uint32_t* TrnMapGetTileFlagTable(const TrnTerrain* terrain, uint32_t* count) {
    ASSERT_TEXT(terrain && count, "terrain and count");
    // The import keeps both lists of one length.
    *count = terrain->mapMgr->GetTileCount();
    // Points into the map's own table, so it must not be kept across a call to TrnMapSetTileFlags,
    // which refills that table.
    return terrain->mapMgr->tileFlags.Ptr();
}

void TrnMapSetTileTypes(TrnMap* map, uint32_t count, const uint8_t* bytes) {
    // Emptied first because Append adds to what is there. The tile flags need the same count, as
    // the two lists are indexed by the same id.
    map->tileTypes.Trim(0);
    map->tileTypes.Append(bytes, count);
}

void TrnMapSetTileFlags(TrnMap* map, uint32_t count, const uint32_t* values) {
    map->tileFlags.Trim(0);
    map->tileFlags.Append(values, count);
}

bool TrnMapLoadVariants(TrnMap* map, const uint8_t** cursor, const uint8_t* end) {
    const uint32_t rowBytes = map->dims.x / 4;
    const uint64_t size = uint64_t(rowBytes) * map->dims.y;
    // The pointer comparison comes first because a negative difference would turn into a huge
    // unsigned size and pass. Nothing is written before this check.
    if (*cursor > end || uint64_t(end - *cursor) < size)
        return false;
    constexpr uint32_t TILE_ROW_BYTES = TRN_CHUNK_SIZE / 4;
    const uint8_t* in = *cursor;
    for (uint32_t ty = 0; ty < map->gridDims.y; ++ty)
        for (uint32_t tx = 0; tx < map->gridDims.x; ++tx)
            for (uint32_t r = 0; r < TRN_CHUNK_SIZE; ++r, in += TILE_ROW_BYTES)
                std::memcpy(map->variants.cells.Ptr() + (ty * TRN_CHUNK_SIZE + r) * rowBytes +
                                tx * TILE_ROW_BYTES,
                            in, TILE_ROW_BYTES);
    *cursor += size;
    return true;
}

// --- Shadow store -------------------------------------------------------------------------

void TrnShadowStoreInit(TrnShadowStore* store, Coord2u chunks) {
    store->chunks = chunks;
    store->entries.SetCount(chunks.x * chunks.y);
    // Entries start with length 0 and no data behind them; TrnShadowStoreReset is what gives each
    // chunk a coded empty mask.
    store->entries.Zero(0, store->entries.Count());
    store->coarse.SetCount(chunks.x * chunks.y * TRN_SHADOW_COARSE_BYTES);
    store->coarse.Zero(0, store->coarse.Count());
    store->data.Trim(0);
}

void TrnShadowStoreReset(TrnShadowStore* store) {
    static const uint8_t ZERO_MASK[TRN_SHADOW_MASK_BYTES] = {};
    // Room for a whole uncoded mask while encoding; the array is cut to the coded length
    // afterwards.
    store->data.SetCount(TRN_SHADOW_MASK_BYTES);
    uint32_t length = 0;
    bool result = TrnCodecShadowEncode(ZERO_MASK, TRN_SHADOW_MASK_SIZE, TRN_SHADOW_ROW_BYTES,
                                       TRN_SHADOW_MASK_SIZE, TRN_SHADOW_MASK_BYTES,
                                       store->data.Ptr(), &length);
    ASSERT_TEXT(result, "result");
    store->data.SetCountExact(length);
    store->coarse.Zero(0, store->coarse.Count());
    // All chunks share the one coded mask at offset 0, so bytes in data may belong to several
    // entries and must not be changed in place for one chunk.
    for (TrnShadowEntry& entry : store->entries)
        entry = TrnShadowEntry{length, 0};
}

bool TrnShadowStoreRead(TrnShadowStore* store, const uint8_t** cursor, const uint8_t* end) {
    const uint8_t* p = *cursor;
    if (p > end)
        return false;
    const uint32_t chunks = store->entries.Count();
    // Each chunk needs its length and its coarse mask: the rest is coded data.
    const uint64_t fixed = uint64_t(chunks) * (4 + TRN_SHADOW_COARSE_BYTES);
    if (uint64_t(end - p) < fixed)
        return false;
    const uint64_t maxBytes = uint64_t(end - p) - fixed;
    store->data.Trim(0);
    store->data.SetCount(uint32_t(maxBytes), 0);
    for (uint32_t i = 0; i < chunks; ++i) {
        uint32_t length;
        // A length must fit both the input left and the total room for coded bytes. If 100 coded
        // bytes are possible and the first chunk takes 60, the second may take at most 40 and
        // starts at offset 60.
        if (!MsReadU32(&p, end, &length) || length > uint64_t(end - p) ||
            store->data.Count() + uint64_t(length) > maxBytes) {
            // On failure the data is emptied and the cursor stays put, but entries read so far
            // keep their new values. The store needs a reset or a successful read before it is
            // decoded again.
            store->data.Trim(0);
            return false;
        }
        // The offset is taken before the bytes are appended, so it marks their start.
        store->entries[i] = TrnShadowEntry{length, store->data.Count()};
        // Within the room reserved above: no reallocation.
        if (length)
            std::memcpy(store->data.AddCount(length), p, length);
        p += length;
        // Checked again for each chunk, because the coded bytes just skipped may have used up the
        // input meant for the coarse mask.
        if (uint64_t(end - p) < TRN_SHADOW_COARSE_BYTES) {
            store->data.Trim(0);
            return false;
        }
        std::memcpy(store->coarse.Ptr() + i * TRN_SHADOW_COARSE_BYTES, p, TRN_SHADOW_COARSE_BYTES);
        p += TRN_SHADOW_COARSE_BYTES;
    }
    store->data.SetCountExact(store->data.Count());
    *cursor = p;
    return true;
}

void TrnShadowStoreWrite(const TrnShadowStore* store, TArray<uint8_t>* out) {
    for (uint32_t i = 0; i < store->entries.Count(); ++i) {
        const TrnShadowEntry& entry = store->entries[i];
        // Written byte by byte, lowest first, so the result does not depend on the host's byte
        // order: 300 becomes 44, 1, 0, 0. The order of length, coded bytes and coarse mask must
        // match TrnShadowStoreRead.
        const uint8_t length[4] = {uint8_t(entry.length), uint8_t(entry.length >> 8),
                                   uint8_t(entry.length >> 16), uint8_t(entry.length >> 24)};
        out->Append(length, 4);
        // Entries that share bytes are written out separately, so after a reset each chunk gets
        // its own copy of the coded mask in the output.
        out->Append(store->data.Ptr() + entry.offset, entry.length);
        out->Append(store->coarse.Ptr() + i * TRN_SHADOW_COARSE_BYTES, TRN_SHADOW_COARSE_BYTES);
    }
}

bool TrnShadowStoreDecode(const TrnShadowStore* store, Coord2u coord, uint8_t* out) {
    ASSERT_TEXT(coord.x < store->chunks.x && coord.y < store->chunks.y, "a chunk of the store");
    const TrnShadowEntry& entry = store->entries[coord.y * store->chunks.x + coord.x];
    // The decoder's result is passed on, so the caller has to check it before using out.
    return TrnCodecShadowDecode(entry.length, store->data.Ptr() + entry.offset, out,
                                TRN_SHADOW_MASK_SIZE, TRN_SHADOW_ROW_BYTES, TRN_SHADOW_MASK_SIZE);
}
