// Terrain texture files (see TrnTileFile.h).
#include "Engine/Map/Terrain/TrnTileFile.h"

#include "Base/Rtl/Exe/ExeArchive.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Riff.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFile.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgLoad.h"
#include "Engine/Gr/Img/ImgMem.h"

#include <cstring>

// The index is the variant's slot in the low tile, so reordering entries changes the layout of
// tiles already stored in files. Entry 1, {0x8003, -1}, is the bottom-right quadrant of the
// rotated copy alone; entry 9, {0x8003, 0x3}, lays the plain bottom-right quadrant over the
// rotated one.
const TrnTileVariant s_tileVar[TRN_TILE_VARIANTS] = {
    {0x8000, 0x0}, {0x8003, -1},  {0x1, -1},  {0x8000, -1},  {0x8001, -1}, {0x2, -1},
    {0x8001, 0x1}, {0x2, 0x1},    {0x3, -1},  {0x8003, 0x3}, {0x8002, -1}, {0x8000, 0x3},
    {0x0, -1},     {0x0, 0x8003}, {0x0, 0x1}, {0x8002, 0x2},
};

namespace {

// A DXT3 block covers 4 x 4 texels: 8 bytes of 4-bit alpha, two 5:6:5 colours, then 4 bytes of
// 2-bit indices.
constexpr uint32_t BLOCK_BYTES = 16;
constexpr uint32_t QUAD_BLOCKS = 8;  // a 32 x 32 quadrant of the 64 x 64 source
constexpr Coord2u HIGH_DIMS{HTILE_TEXEL_CX, HTILE_TEXEL_CY};
constexpr Coord2u LOW_DIMS{LTILE_TEXEL_CX, LTILE_TEXEL_CY};
constexpr Coord2u SOURCE_DIMS{64, 64};
constexpr uint32_t SOURCE_LEVEL = 2;  // the high tile's 64 x 64 level

// Every block of `levels` levels of an image set to the opaque white DXT3 block.
void FillWhite(void** bits, const Coord2u& dims, uint32_t levels) {
    // Alpha is 15 for all 16 texels, colour 0 is 0xFFFF, and the zero indices make each texel pick
    // colour 0, so colour 1 does not matter.
    static constexpr uint8_t WHITE[BLOCK_BYTES] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                                   0xFF, 0xFF, 0,    0,    0,    0,    0,    0};
    for (uint32_t l = 0; l < levels; ++l) {
        const uint64_t bytes = ImgCalcFormatLevelSize(GR_FORMAT_DXT3, dims, l);
        auto* out = static_cast<uint8_t*>(bits[l]);
        for (uint64_t o = 0; o < bytes; o += BLOCK_BYTES)
            memcpy(out + o, WHITE, BLOCK_BYTES);
    }
}

// Clearing the pointers keeps a repeated call from freeing the same images twice: after a failed
// parse, TrnTileFileSetSolid frees again.
void FreeImages(TrnTileFile* tile) {
    GrImageFree(tile->low);
    GrImageFree(tile->high);
    tile->low = nullptr;
    tile->high = nullptr;
}

// A DXT3 block turned by 180 degrees: its texels in reverse order.
void RotateBlock(uint8_t* out, const uint8_t* in) {
    uint64_t alpha = 0, turned = 0;
    memcpy(&alpha, in, 8);
    // Texel i's 4 alpha bits move to place 15 - i: texel 0 goes from bits 0-3 to bits 60-63.
    for (uint32_t i = 0; i < 16; ++i)
        turned |= (alpha >> (4 * i) & 15) << (4 * (15 - i));
    memcpy(out, &turned, 8);
    // The two colours stay as they are, because a turn only moves texels. Nothing is encoded
    // again, so no quality is lost.
    memcpy(out + 8, in + 8, 4);
    const uint32_t indices = ImgGet32(in + 12);
    uint32_t reversed = 0;
    // The same reversal with 2-bit indices: texel 0 goes from bits 0-1 to bits 30-31.
    for (uint32_t i = 0; i < 16; ++i)
        reversed |= (indices >> (2 * i) & 3) << (2 * (15 - i));
    ImgPut32(out + 12, reversed);
}

// Level 0 of the 64 x 64 source with every 32 x 32 quadrant turned in place.
void RotateQuadrants(uint8_t* out, const uint8_t* in) {
    constexpr uint32_t ROW = 2 * QUAD_BLOCKS;
    for (uint32_t y = 0; y < ROW; ++y)
        for (uint32_t x = 0; x < ROW; ++x) {
            // The block is mirrored inside its own quadrant. With x = 10, qx is 8 and tx is 8 + 7
            // - 2 = 13, still in the right half. In and out must be separate buffers, or blocks
            // would be overwritten before they are read.
            const uint32_t qx = x / QUAD_BLOCKS * QUAD_BLOCKS, qy = y / QUAD_BLOCKS * QUAD_BLOCKS;
            const uint32_t tx = qx + QUAD_BLOCKS - 1 - (x - qx);
            const uint32_t ty = qy + QUAD_BLOCKS - 1 - (y - qy);
            RotateBlock(out + (ty * ROW + tx) * BLOCK_BYTES, in + (y * ROW + x) * BLOCK_BYTES);
        }
}

// Copies one quadrant, at TILE_LEVELS levels, into the variant's slot of a 4 x 4 grid: variant 6
// lands at (64, 32). Piece must not be TRN_PIECE_NONE: -1 has every bit set and would read as the
// rotated bottom-right quadrant, so the caller tests for it.
bool BlitPiece(void** low, uint32_t variant, int32_t piece, const void* const* plain,
               const void* const* rotated, uint32_t flags) {
    const void* const* source = piece & TRN_PIECE_ROTATED ? rotated : plain;
    const uint32_t qx = (piece & 1) ? 32 : 0, qy = (piece & 2) ? 32 : 0;
    const ImgRect rect{qx, qy, qx + 32, qy + 32};
    const Coord2u pos{(variant % 4) * TRN_TILE_VARIANT_TEXELS,
                      (variant / 4) * TRN_TILE_VARIANT_TEXELS};
    // Across the four levels the 32-texel piece shrinks to 16, 8 and 4, so its edges stay on DXT3
    // block borders. A fifth level would split blocks.
    return GrImageBltRect(low, nullptr, GR_FORMAT_DXT3, pos, LOW_DIMS, source, nullptr,
                          GR_FORMAT_DXT3, rect, SOURCE_DIMS, TILE_LEVELS, flags);
}

// The low tile's first TILE_LEVELS levels, spatial, into variant-major order.
void ToVariantMajor(void** out, void* const* spatial) {
    for (uint32_t l = 0; l < TILE_LEVELS; ++l) {
        // A variant is n blocks wide at this level (8, 4, 2, 1), and the whole image holds four
        // variants per row.
        const uint32_t n = 8u >> l, row = 4 * n;
        const auto* in = static_cast<const uint8_t*>(spatial[l]);
        auto* dst = static_cast<uint8_t*>(out[l]);
        for (uint32_t v = 0; v < TRN_TILE_VARIANTS; ++v)
            for (uint32_t by = 0; by < n; ++by)
                for (uint32_t bx = 0; bx < n; ++bx) {
                    // Level 0, variant 6, block (1, 2) is read from x = 17, y = 10, byte (10 * 32
                    // + 17) * 16 = 5392, and written to byte ((6 * 8 + 2) * 8 + 1) * 16 = 6416.
                    const uint32_t x = (v % 4) * n + bx, y = (v / 4) * n + by;
                    memcpy(dst + TrnTileLowBlockOffset(l, v, bx, by),
                           in + (y * row + x) * BLOCK_BYTES, BLOCK_BYTES);
                }
    }
}

// The colour texel 0 of the 1 x 1 level shows, packed back to 5:6:5.
uint16_t AverageColour(const uint8_t* block) {
    const uint32_t c0 = ImgGet16(block + 8), c1 = ImgGet16(block + 10);
    // Texel 0's index is in the lowest two bits. DXT3 always uses the four-colour palette, so the
    // order of c0 and c1 needs no test.
    const uint32_t k = block[12] & 3;
    auto channel = [k](uint32_t v0, uint32_t v1) {
        const uint32_t p[4] = {v0, v1, (2 * v0 + v1 + 1) / 3, (v0 + 2 * v1 + 1) / 3};
        return p[k];
    };
    // Widening repeats the top bits in the low ones, so full scale stays full: 31 becomes 248 | 7
    // = 255.
    auto x5 = [](uint32_t v) { return v << 3 | v >> 2; };
    auto x6 = [](uint32_t v) { return v << 2 | v >> 4; };
    const uint32_t r = channel(x5(c0 >> 11), x5(c1 >> 11));
    const uint32_t g = channel(x6(c0 >> 5 & 63), x6(c1 >> 5 & 63));
    const uint32_t b = channel(x5(c0 & 31), x5(c1 & 31));
    // Undoes the widening with rounding: 255 gives (255 - 7 + 4) / 8 = 31, and 132, widened from
    // 16, gives 16 again.
    const uint32_t r5 = (r - r / 32 + 4) / 8, g6 = (g - g / 64 + 2) / 4, b5 = (b - b / 32 + 4) / 8;
    return uint16_t(r5 << 11 | g6 << 5 | b5);
}

// The low tile and colour from the high tile's chain.
bool BuildLowTile(void* const* high, TArray<uint8_t>* dds) {
    // Borrowed from the caller's chain, where level 2 of 256 x 256 is 64 x 64; only the three
    // images allocated here are freed below.
    const void* const* plain = high + SOURCE_LEVEL;
    void** rotated = ImgMemAlloc(GR_FORMAT_DXT3, SOURCE_DIMS, 0, nullptr);
    void** spatial = ImgMemAlloc(GR_FORMAT_DXT3, LOW_DIMS, 0, nullptr);
    void** ordered = ImgMemAlloc(GR_FORMAT_DXT3, LOW_DIMS, TILE_LEVELS, nullptr);
    RotateQuadrants(static_cast<uint8_t*>(rotated[0]), static_cast<const uint8_t*>(plain[0]));
    // The blits read TILE_LEVELS levels of either source, so the rotated copy needs its own
    // smaller levels before the first blit.
    bool ok = GrImageBuildMips({rotated, nullptr, GR_FORMAT_DXT3, SOURCE_DIMS, 1, 0, 0.0f});
    for (uint32_t l = 0; ok && l < ImgCalcLevelCount(LOW_DIMS); ++l)
        memset(spatial[l], 0, ImgCalcFormatLevelSize(GR_FORMAT_DXT3, LOW_DIMS, l));
    // The first piece overwrites the slot and the second is blended over it, so the two calls
    // cannot be swapped.
    for (uint32_t v = 0; ok && v < TRN_TILE_VARIANTS; ++v) {
        ok = BlitPiece(spatial, v, s_tileVar[v].first, plain, rotated, 0);
        if (ok && s_tileVar[v].second != TRN_PIECE_NONE)
            ok = BlitPiece(spatial, v, s_tileVar[v].second, plain, rotated, GR_BLT_BLEND);
    }
    // The DDS header describes a plain 128 x 128 image, but its blocks are in variant order;
    // readers must find them through TrnTileLowBlockOffset.
    if (ok) {
        ToVariantMajor(ordered, spatial);
        ok = ImgDdsWrite(ordered, nullptr, GR_FORMAT_DXT3, LOW_DIMS, TILE_LEVELS, dds);
    }
    GrImageFree(rotated);
    GrImageFree(spatial);
    GrImageFree(ordered);
    return ok;
}

bool IsArchivePath(const char16_t* name) {
    return ExtractArchiveFileId(name, nullptr) != 0;
}

// Replaces the file by bytes when it opens for writing; the old content
// stays until the new one is whole.
void WriteBack(const char16_t* name, const TArray<uint8_t>& bytes) {
    uint32_t error = 0;
    // When the file does not open for writing, nothing is reported: the caller goes on with the
    // bytes it has in memory.
    HFile out = FileOpen(name, FILE_OPEN_WRITE | FILE_OPEN_SAFE, &error);
    if (!out)
        return;
    FileWrite(out, bytes.Ptr(), bytes.Count());
    // The layer object belongs to the open handle, so it is fetched and flushed before the close.
    // Its type depends on where the file lives, and the path test must pick the matching cast.
    void* layer = FileGetLayerObject(HandleFrom(out));
    if (IsArchivePath(name))
        ExeArchiveFlush(static_cast<ExeArchive*>(layer));
    else
        ExeFileFlushWait(static_cast<ExeFile*>(layer));
    HandleClose(HandleFrom(out));
}

}  // namespace

// The length test comes first so that the trailer pointer cannot fall before the data. The offset
// is checked by TrnTileFileParse; TrnTileFileLoad uses this result to choose between parsing and
// bloating.
bool TrnTileFileHasTrailer(uint32_t bytes, const void* data) {
    if (bytes < TRN_TILE_TRAILER_BYTES)
        return false;
    const auto* t = static_cast<const uint8_t*>(data) + bytes - TRN_TILE_TRAILER_BYTES;
    return ImgGet32(t + 4) == 0 && ImgGet32(t + 8) == TRN_TILE_FILE_MAGIC;
}

bool TrnTerrainTextureBloat(uint32_t bytes, const void* data, TArray<uint8_t>* out) {
    ASSERT_TEXT(out, "out");
    out->Trim(0);
    void** high = nullptr;
    uint32_t format = GR_FORMATS, levels = 0;
    Coord2u dims{};
    if (!GrImageLoadFromMemory(bytes, data, &high, nullptr, &format, &dims, &levels))
        return false;
    // Later steps use HIGH_DIMS and HTILE_LEVELS rather than the loaded values, so other sizes and
    // formats must stop here.
    bool ok = format == GR_FORMAT_DXT3 && dims.x == HTILE_TEXEL_CX && dims.y == HTILE_TEXEL_CY;
    if (!ok)
        LogMsg(LOG_ERROR, "Terrain texture bloat: the image is no 256 x 256 DXT3 image");
    // The full chain is needed by all that follows: the encoder writes 9 levels, BuildLowTile
    // starts at level 2 and AverageColour reads level 8, the 1 x 1 one.
    ok = ok && GrImageBuildMips({high, nullptr, GR_FORMAT_DXT3, HIGH_DIMS, 1, 0, 0.0f});
    ok = ok && GrImageEncode(out, u"cttx", high, nullptr, GR_FORMAT_DXT3, HIGH_DIMS, HTILE_LEVELS);
    TArray<uint8_t> dds;
    ok = ok && BuildLowTile(high, &dds);
    if (ok) {
        // Taken after the image is encoded and before the container is written, so it is both the
        // image's length and the container's start.
        const uint32_t offset = out->Count();
        const uint16_t colour = AverageColour(static_cast<const uint8_t*>(high[HTILE_LEVELS - 1]));
        HRiff riff = RiffCreate(RIFF_TYPE_TERRAIN_TEXTURE);
        TArray<uint8_t>* chunk = RiffLockChunkWrite(riff, TRN_TILE_CHUNK_LOW);
        chunk->Append(dds.Ptr(), dds.Count());
        RiffUnlockChunkWrite(riff, TRN_TILE_CHUNK_LOW);
        chunk = RiffLockChunkWrite(riff, TRN_TILE_CHUNK_COLOUR);
        // Low byte first: 0xF800 is stored as 00 F8.
        const uint8_t c[2] = {uint8_t(colour), uint8_t(colour >> 8)};
        chunk->Append(c, 2);
        RiffUnlockChunkWrite(riff, TRN_TILE_CHUNK_COLOUR);
        RiffWrite(riff, out);
        RiffClose(riff);
        uint8_t trailer[TRN_TILE_TRAILER_BYTES];
        ImgPut32(trailer, offset);
        ImgPut32(trailer + 4, 0);
        ImgPut32(trailer + 8, TRN_TILE_FILE_MAGIC);
        out->Append(trailer, TRN_TILE_TRAILER_BYTES);
    } else {
        // The encoder may already have filled part of the output when a later step fails.
        out->Trim(0);
    }
    GrImageFree(high);
    return ok;
}

bool TrnTileFileParse(TrnTileFile* tile, uint32_t bytes, const void* data) {
    FreeImages(tile);
    if (!TrnTileFileHasTrailer(bytes, data))
        return false;
    const auto* file = static_cast<const uint8_t*>(data);
    const uint64_t offset = ImgGet32(file + bytes - TRN_TILE_TRAILER_BYTES);
    // Also keeps the subtraction for riffBytes from wrapping. For a 1000-byte file the largest
    // accepted offset is 988.
    if (offset > uint64_t(bytes) - TRN_TILE_TRAILER_BYTES)
        return false;
    const uint32_t riffBytes = bytes - TRN_TILE_TRAILER_BYTES - uint32_t(offset);
    if (RiffGetDataType(riffBytes, file + offset) != RIFF_TYPE_TERRAIN_TEXTURE)
        return false;
    HRiff riff = RiffOpenData(RIFF_CREATE_IN_PLACE, riffBytes, file + offset);
    if (!riff)
        return false;
    uint32_t format = GR_FORMATS, levels = 0, chunkBytes = 0;
    Coord2u dims{};
    bool ok = false;
    if (const uint8_t* low = RiffLockChunk(riff, TRN_TILE_CHUNK_LOW, &chunkBytes)) {
        // Extra levels are accepted here, while the high tile must have exactly HTILE_LEVELS. An
        // image that loads but fails these tests stays in tile->low until the FreeImages at the
        // end.
        ok = GrImageLoadFromMemory(chunkBytes, low, &tile->low, nullptr, &format, &dims, &levels) &&
             format == GR_FORMAT_DXT3 && dims.x == LTILE_TEXEL_CX && dims.y == LTILE_TEXEL_CY &&
             levels >= TILE_LEVELS;
        RiffUnlockChunk(riff, TRN_TILE_CHUNK_LOW);
    }
    if (ok) {
        const uint8_t* colour = RiffLockChunk(riff, TRN_TILE_CHUNK_COLOUR, &chunkBytes);
        ok = colour && chunkBytes == 2;
        // A chunk of the wrong size was still locked, so the unlock depends on the pointer and not
        // on ok.
        if (colour) {
            if (ok)
                tile->colour = uint16_t(ImgGet16(colour));
            RiffUnlockChunk(riff, TRN_TILE_CHUNK_COLOUR);
        }
    }
    RiffClose(riff);
    // The high tile is the bytes from 0 up to the offset.
    ok = ok &&
         GrImageLoadFromMemory(uint32_t(offset), file, &tile->high, nullptr, &format, &dims,
                               &levels) &&
         format == GR_FORMAT_DXT3 && dims.x == HTILE_TEXEL_CX && dims.y == HTILE_TEXEL_CY &&
         levels == HTILE_LEVELS;
    if (!ok)
        FreeImages(tile);
    return ok;
}

// Resets the colour too, since a parse may have stored one before failing on the high tile.
void TrnTileFileSetSolid(TrnTileFile* tile) {
    FreeImages(tile);
    tile->high = ImgMemAlloc(GR_FORMAT_DXT3, HIGH_DIMS, HTILE_LEVELS, nullptr);
    tile->low = ImgMemAlloc(GR_FORMAT_DXT3, LOW_DIMS, TILE_LEVELS, nullptr);
    FillWhite(tile->high, HIGH_DIMS, HTILE_LEVELS);
    FillWhite(tile->low, LOW_DIMS, TILE_LEVELS);
    tile->colour = TRN_TILE_WHITE;
}

bool TrnTileFileLoad(TrnTileFile* tile, const char16_t* name, HFile file) {
    ASSERT_TEXT(tile && name && file, "a tile, its name and its open file");
    uint32_t bytes = 0;
    const uint8_t* data = FileLock(file, &bytes);
    bool ok = false;
    if (data && TrnTileFileHasTrailer(bytes, data)) {
        ok = TrnTileFileParse(tile, bytes, data);
        FileUnlock(file, data);
    } else if (data) {
        char16_t display[FILE_DISPLAY_NAME_CHARS];
        FileDisplayName(name, display, FILE_DISPLAY_NAME_CHARS);
        LogMsg(LOG_PERF, u"Bloating terrain texture: '%s'", display);
        TArray<uint8_t> bloated;
        ok = TrnTerrainTextureBloat(bytes, data, &bloated);
        // Unlocked before WriteBack opens the same name for writing; the bloated bytes are a
        // separate copy.
        FileUnlock(file, data);
        if (ok) {
            WriteBack(name, bloated);
            // Parses the bytes in memory rather than reading the file again, so a write that did
            // not happen does not fail the load.
            ok = TrnTileFileParse(tile, bloated.Count(), bloated.Ptr());
        }
    }
    // Also reached when the file could not be locked, so the tile leaves with two images in every
    // case.
    if (!ok)
        TrnTileFileSetSolid(tile);
    return ok;
}

// Returns a tile whether or not the load succeeds; the caller releases it with TrnTileFileDestroy.
TrnTileFile* TrnTileFileCreate(const char16_t* name, HFile file) {
    auto* tile = new TrnTileFile;
    tile->SetString(name);
    if (!TrnTileFileLoad(tile, name, file)) {
        char16_t display[FILE_DISPLAY_NAME_CHARS];
        FileDisplayName(name, display, FILE_DISPLAY_NAME_CHARS);
        LogMsg(LOG_ERROR, u"Terrain texture '%s' failed to load.Solid texture substituted.",
               display);
    }
    return tile;
}

TrnTileFile* TrnTileFileCreateSolid() {
    auto* tile = new TrnTileFile;
    tile->SetString(u"SolidWhite");
    TrnTileFileSetSolid(tile);
    return tile;
}

void TrnTileFileDestroy(TrnTileFile* tile) {
    if (!tile)
        return;
    FreeImages(tile);
    delete tile;
}
