// Terrain map fields: the per-sample data of an imported terrain (heights,
// tile ids, intensities), the per-cell tile variants, the tile type and
// tile flag lists, each chunk's height range, and the shadow store with
// every chunk's coded shadow mask and coarse mask.
//
// A tiled field of dims.x x dims.y samples (multiples of 32) holds
// (dims.x + 1) x (dims.y + 1) samples: sample (x, y) is element
// (y % 32) x 32 + x % 32 of tile (x / 32, y / 32). The real tiles share one
// allocation; the extra column (x = dims.x) and row (y = dims.y, with the
// corner) point into shared zero-filled blocks: 32 column tiles per block,
// column tile k starting k samples into its block, then 32 row tiles per
// block, row tile k starting 32 k samples into it.
//
// Invariants:
// - Coordinates and rectangles given to the fields lie inside them, and a
//   tile id given to the tile lists is below the tile type count: contract,
//   asserted. The import refuses data that would break the latter.
// - The shadow store's entries always lie inside its coded data; a read of
//   a record checks every length and mask against the record's end.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/Terrain/TrnCodec.h"

#include <cstdint>
#include <cstring>

struct TrnTerrain;

template <class T>
class CTiledImage {
public:
    static_assert(sizeof(T) == 1 || sizeof(T) == 4, "8- and 32-bit samples");

    explicit CTiledImage(Coord2u dims) : m_dims(dims) {
        ASSERT_TEXT(dims.x % TRN_CHUNK_SIZE == 0 && dims.y % TRN_CHUNK_SIZE == 0,
                    "dims are whole tiles");
        const uint32_t gx = dims.x / TRN_CHUNK_SIZE;
        const uint32_t gy = dims.y / TRN_CHUNK_SIZE;
        m_tilesX = gx + 1;
        m_tilesY = gy + 1;
        m_real.SetCount(gx * gy * TRN_TILE_SAMPLES);
        const uint32_t columnBlocks = (gy + 31) / 32;
        const uint32_t rowBlocks = (gx + 1 + 31) / 32;
        m_edge.SetCount((columnBlocks + rowBlocks) * TRN_TILE_SAMPLES);
        m_edge.Zero(0, m_edge.Count());
        m_tiles.SetCount(m_tilesX * m_tilesY);
        for (uint32_t ty = 0; ty < gy; ++ty) {
            for (uint32_t tx = 0; tx < gx; ++tx)
                m_tiles[ty * m_tilesX + tx] = m_real.Ptr() + (ty * gx + tx) * TRN_TILE_SAMPLES;
            m_tiles[ty * m_tilesX + gx] = m_edge.Ptr() + (ty / 32) * TRN_TILE_SAMPLES + ty % 32;
        }
        T* rowBlock = m_edge.Ptr() + columnBlocks * TRN_TILE_SAMPLES;
        for (uint32_t tx = 0; tx <= gx; ++tx)
            m_tiles[gy * m_tilesX + tx] =
                rowBlock + (tx / 32) * TRN_TILE_SAMPLES + (tx % 32) * TRN_CHUNK_SIZE;
    }
    CTiledImage(const CTiledImage&) = delete;
    CTiledImage& operator=(const CTiledImage&) = delete;

    Coord2u Dims() const {
        return m_dims;
    }
    uint32_t TilesX() const {
        return m_tilesX;
    }
    uint32_t TilesY() const {
        return m_tilesY;
    }
    T* Tile(uint32_t tx, uint32_t ty) {
        ASSERT_TEXT(tx < m_tilesX && ty < m_tilesY, "a tile of the field");
        return m_tiles[ty * m_tilesX + tx];
    }
    const T* Tile(uint32_t tx, uint32_t ty) const {
        ASSERT_TEXT(tx < m_tilesX && ty < m_tilesY, "a tile of the field");
        return m_tiles[ty * m_tilesX + tx];
    }
    T& At(uint32_t x, uint32_t y) {
        ASSERT_TEXT(x <= m_dims.x && y <= m_dims.y, "a sample of the field");
        return m_tiles[(y >> 5) * m_tilesX + (x >> 5)][(y & 31) * 32 + (x & 31)];
    }
    T At(uint32_t x, uint32_t y) const {
        ASSERT_TEXT(x <= m_dims.x && y <= m_dims.y, "a sample of the field");
        return m_tiles[(y >> 5) * m_tilesX + (x >> 5)][(y & 31) * 32 + (x & 31)];
    }
    // Every sample of the real tiles (the edge is left).
    void FillTiles(T value) {
        for (T& sample : m_real)
            sample = value;
    }
    // The real tiles in tile order, gridDims.x x gridDims.y x 1024 samples.
    T* TileData() {
        return m_real.Ptr();
    }
    const T* TileData() const {
        return m_real.Ptr();
    }
    // Copies column 31 of each row's last tile to the extra column and row
    // 31 of the tiles above to the extra row, corner included.
    void CopyEdge() {
        for (uint32_t y = 0; y < m_dims.y; ++y)
            At(m_dims.x, y) = At(m_dims.x - 1, y);
        for (uint32_t x = 0; x <= m_dims.x; ++x)
            At(x, m_dims.y) = At(x, m_dims.y - 1);
    }

private:
    Coord2u m_dims;
    uint32_t m_tilesX;
    uint32_t m_tilesY;
    TArray<T*> m_tiles;
    TArray<T> m_real;
    TArray<T> m_edge;
};

// Visits [x0, x1) x [y0, y1) of a tiled field row by row, left to right.
template <class T>
class CTiledImageSpan {
public:
    void Init(CTiledImage<T>* image, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
        ASSERT_TEXT(x0 <= x1 && y0 <= y1, "an ordered rectangle");
        ASSERT_TEXT(x1 <= image->Dims().x + 1 && y1 <= image->Dims().y + 1,
                    "a rectangle inside the field");
        m_image = image;
        m_x0 = x0;
        m_y0 = y0;
        m_x1 = x1;
        m_y1 = y1;
        Seek(x0, y0);
    }
    // Any position may be sought: one off the field (a tile index past the
    // tile array) reads sample (0, 0), so a caller's rounding at the edge
    // never reads outside.
    void Seek(uint32_t x, uint32_t y) {
        m_x = x;
        m_y = y;
        const bool inside = x <= m_image->Dims().x && y <= m_image->Dims().y;
        m_sample = inside ? &m_image->At(x, y) : &m_image->At(0, 0);
    }
    bool Done() const {
        return m_y >= m_y1 || m_x0 == m_x1;
    }
    T& Get() const {
        return *m_sample;
    }
    uint32_t X() const {
        return m_x;
    }
    uint32_t Y() const {
        return m_y;
    }
    void Next() {
        ++m_x;
        if (m_x == m_x1)
            Seek(m_x0, m_y + 1);
        else if (m_x % TRN_CHUNK_SIZE == 0)
            m_sample = &m_image->At(m_x, m_y);
        else
            ++m_sample;
    }

private:
    CTiledImage<T>* m_image = nullptr;
    uint32_t m_x0 = 0, m_y0 = 0, m_x1 = 0, m_y1 = 0;
    uint32_t m_x = 0, m_y = 0;
    T* m_sample = nullptr;
};

struct TrnRange {
    float zMin;
    float zMax;
};

constexpr uint32_t TRN_SHADOW_COARSE_BYTES = 128;  // 32 x 32 bits

struct TrnShadowEntry {
    uint32_t length;
    uint32_t offset;  // into the store's coded data
};

struct TrnShadowStore {
    TArray<TrnShadowEntry> entries;
    Coord2u chunks{};
    TArray<uint8_t> coarse;  // TRN_SHADOW_COARSE_BYTES per chunk
    TArray<uint8_t> data{256};
};

void TrnShadowStoreInit(TrnShadowStore* store, Coord2u chunks);
// Every chunk shares the coding of an all-zero mask; coarse masks are 0.
void TrnShadowStoreReset(TrnShadowStore* store);
// Reads per chunk {u32 length, length coded bytes, 128 coarse bytes} from
// [*cursor, end); false, the cursor unchanged, when any of them runs past
// end.
bool TrnShadowStoreRead(TrnShadowStore* store, const uint8_t** cursor, const uint8_t* end);
void TrnShadowStoreWrite(const TrnShadowStore* store, TArray<uint8_t>* out);
// Decodes chunk coord's mask into TRN_SHADOW_MASK_BYTES at out; false when
// its runs do not fit.
bool TrnShadowStoreDecode(const TrnShadowStore* store, Coord2u coord, uint8_t* out);
inline const uint8_t* TrnShadowStoreCoarse(const TrnShadowStore* store, Coord2u coord) {
    ASSERT_TEXT(coord.x < store->chunks.x && coord.y < store->chunks.y, "a chunk of the store");
    return store->coarse.Ptr() + (coord.y * store->chunks.x + coord.x) * TRN_SHADOW_COARSE_BYTES;
}

struct TrnVariants {
    Coord2u dims;
    TArray<uint8_t> cells;  // rows of dims.x / 4 bytes, first cell in the low bits
};

struct TrnMap {
    explicit TrnMap(Coord2u mapDims);

    uint32_t GetTileCount() const {
        return tileTypes.Count();
    }

    Coord2u dims;
    Coord2u gridDims;
    CTiledImage<float> heights;
    TArray<TrnRange> ranges;  // per chunk, row by row
    CTiledImage<uint8_t> tileIds;
    TArray<uint32_t> tileFlags;
    TArray<uint8_t> tileTypes;
    CTiledImage<uint8_t> intensity;
    TrnShadowStore shadows;
    TrnVariants variants;
};

// Chunk ranges over their 33 x 33 samples; a sample that is not a number
// changes nothing (a chunk of such samples keeps +inf, -inf).
void TrnMapComputeRanges(TrnMap* map, uint32_t cx0, uint32_t cy0, uint32_t cx1, uint32_t cy1);
void TrnMapComputeAllRanges(TrnMap* map);

struct TrnChunkBounds {
    float x0, y0, x1, y1;
    float zMin, zMax;
};
TrnChunkBounds TrnMapChunkBounds(const TrnTerrain* terrain, Coord2u coord);

void TrnMapHeightSpan(CTiledImageSpan<float>* span, TrnTerrain* terrain, uint32_t x0, uint32_t y0,
                      uint32_t x1, uint32_t y1);
void TrnMapTileIdSpan(CTiledImageSpan<uint8_t>* span, TrnTerrain* terrain, uint32_t x0, uint32_t y0,
                      uint32_t x1, uint32_t y1);

// The real samples (no edge), row by row.
void TrnMapCopyHeights(const TrnTerrain* terrain, Coord2u* dims, TArray<float>* out);

uint32_t TrnMapGetTileFlags(const TrnTerrain* terrain, Coord2u sample);
const uint32_t* TrnMapGetTileFlagTable(const TrnTerrain* terrain, uint32_t* count);
void TrnMapSetTileTypes(TrnMap* map, uint32_t count, const uint8_t* bytes);
void TrnMapSetTileFlags(TrnMap* map, uint32_t count, const uint32_t* values);

// Reads (dims.x / 4) x dims.y variant bytes in tile order into row order;
// false, the cursor unchanged, when fewer are left before end.
bool TrnMapLoadVariants(TrnMap* map, const uint8_t** cursor, const uint8_t* end);
