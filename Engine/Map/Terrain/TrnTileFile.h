// Terrain texture files: the ground tiles a terrain is painted with. A
// terrain texture file holds a high-resolution tile (256 x 256 DXT3 with
// its 9 levels, a CTTX image), then a chunked container of type 7 with the
// low-resolution tile (chunk 1: a DDS file, 128 x 128 DXT3, 4 levels, the
// 16 pre-shaped 32 x 32 variants stored variant-major) and the tile's
// average colour (chunk 2: u16 5:6:5), then a 12-byte trailer {u32
// container offset, u32 0, u32 TRN_TILE_FILE_MAGIC}. A plain image file is
// converted (bloated) into that layout on first use and written back.
//
// Invariants:
// - Files are outside data: a trailer is trusted only when its offset lies
//   inside the file; whatever a file holds that is not a DXT3 high tile of
//   256 x 256 with 9 levels, a DXT3 low tile of 128 x 128 with 4 levels,
//   and a 2-byte colour gives the white substitute tile and one logged
//   line, never an assertion.
// - A loaded tile always holds both images (loaded or substitute); a tile
//   keeps its high tile while it lives, so a new atlas can take it again.
// - The bloat keeps no state and may run on any thread (the file writer's
//   threads bloat downloaded terrain textures).
// - A plain image is replaced by its bloated form only when the whole new
//   content is in place (safe standalone writes, whole-stream archive
//   writes); otherwise the old file stays and the bloated bytes serve that
//   one load.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

constexpr uint32_t TRN_TILE_FILE_MAGIC = 0x43545458;
constexpr uint32_t TRN_TILE_TRAILER_BYTES = 12;
constexpr uint32_t TRN_TILE_CHUNK_LOW = 1;
constexpr uint32_t TRN_TILE_CHUNK_COLOUR = 2;
constexpr uint32_t HTILE_TEXEL_CX = 256;
constexpr uint32_t HTILE_TEXEL_CY = 256;
constexpr uint32_t HTILE_LEVELS = 9;
constexpr uint32_t LTILE_TEXEL_CX = 128;
constexpr uint32_t LTILE_TEXEL_CY = 128;
constexpr uint32_t TILE_LEVELS = 4;  // stored levels of the low tile
constexpr uint32_t TRN_TILE_VARIANTS = 16;
constexpr uint32_t TRN_TILE_VARIANT_TEXELS = 32;
constexpr uint32_t MAP_TILE_MAX_COUNT = 63;
constexpr uint16_t TRN_TILE_WHITE = 0xFFFF;

// Variant shapes: each variant's first piece and optional second piece
// (-1: none). A piece names a 32 x 32 quadrant of a 64 x 64 image: bit 0
// the right half, bit 1 the bottom half, TRN_PIECE_ROTATED the
// quadrant-rotated copy.
constexpr int32_t TRN_PIECE_ROTATED = 0x8000;
constexpr int32_t TRN_PIECE_NONE = -1;
struct TrnTileVariant {
    int32_t first;
    int32_t second;
};
extern const TrnTileVariant s_tileVar[TRN_TILE_VARIANTS];

// One tile, a hash entry keyed by its own copy of the name (no case).
struct TrnTileFile : THashKeyStr<char16_t, true> {
    THashLink<TrnTileFile> link;
    void** low = nullptr;   // LTILE 128 x 128 DXT3, TILE_LEVELS levels, variant-major
    void** high = nullptr;  // HTILE 256 x 256 DXT3, HTILE_LEVELS levels
    Coord2f atlasPos{};     // texture coordinates of its atlas slot
    uint16_t colour = TRN_TILE_WHITE;
};

// The byte offset of a block of the low tile: level (below TILE_LEVELS),
// variant, and block (bx, by) inside the variant's (8 >> level)^2 blocks.
inline uint32_t TrnTileLowBlockOffset(uint32_t level, uint32_t variant, uint32_t bx, uint32_t by) {
    const uint32_t n = 8u >> level;
    return ((variant * n + by) * n + bx) * 16;
}

// Whether the last 12 bytes are a trailer whose offset lies in the file.
bool TrnTileFileHasTrailer(uint32_t bytes, const void* data);

// Converts an image file (any format the image library reads that decodes
// to DXT3 256 x 256) into a terrain texture file in *out (replaced). False,
// *out emptied, when the image is refused.
bool TrnTerrainTextureBloat(uint32_t bytes, const void* data, TArray<uint8_t>* out);

// Fills the tile from a terrain texture file's bytes (no bloat): false,
// tile left with no images, when anything is refused.
bool TrnTileFileParse(TrnTileFile* tile, uint32_t bytes, const void* data);

// Reads the open file, bloats it when it is a plain image (writing it back
// to name), and fills the tile; on failure fills the substitute. The tile's
// old images are freed first.
bool TrnTileFileLoad(TrnTileFile* tile, const char16_t* name, HFile file);
// A new tile for name loaded from the open file; on failure logs "Terrain
// texture '%s' failed to load.Solid texture substituted." and keeps the
// substitute.
TrnTileFile* TrnTileFileCreate(const char16_t* name, HFile file);
// The white tile named "SolidWhite".
TrnTileFile* TrnTileFileCreateSolid();
// Fills the tile with the white substitute (old images freed).
void TrnTileFileSetSolid(TrnTileFile* tile);
// Frees the images and the tile (unlinking it from its hash).
void TrnTileFileDestroy(TrnTileFile* tile);
