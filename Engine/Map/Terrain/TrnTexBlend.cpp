// Terrain tile blends (see TrnTexBlend.h).
#include "Engine/Map/Terrain/TrnTexBlend.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgMip.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnBlock.h"
#include "Engine/Map/Terrain/TrnScheduler.h"

#include <cstring>

namespace {

// Builds the terrain's tile textures and blends the tiles of a cell's four corners. TrnTexSetTiles
// fills the tile set and puts the tiles in an atlas; both blends then read that set by tile id.
// Corner types become a cell code, the code becomes layers, and the layers become either atlas
// coordinates (TrnTexBlendHiCell) or DXT1 blocks (TrnTexBlendLoCell). The low-resolution path has
// an order: TrnTexBlendLoStep until it reports done, then TrnTexBlendLoFinish, then
// TrnTexBlendLoTake. It keeps its state in the one buffer of the texturing object and in
// task->extra between calls.
constexpr uint32_t DXT3_BYTES = 16;
constexpr uint32_t DXT1_BYTES = 8;
// In DXT3 the first eight bytes hold the alpha, so this block is fully transparent. It stands in
// for absent layers, which lets TrnBlockFlattenLayers get three block pointers for any cell.
constexpr uint8_t CLEAR_BLOCK[DXT3_BYTES] = {};
// Indexed by the result of TrnTexBaseVariant, so a value of 2 picks low-resolution variant 5 for
// the base layer. Upper layers use their corner mask as the variant instead.
constexpr uint32_t LO_BASE_VARIANTS[4] = {12, 2, 5, 8};
// Indexed by mip level. Cells shrink to a quarter of the blocks with each level, so a step can
// take more rows further down; at level 3 one step covers the 32 rows of a chunk.
constexpr uint32_t LO_ROWS_PER_CALL[4] = {1, 4, 16, 32};
constexpr uint32_t LO_COST_FACTOR[4] = {700, 748, 983, 1147};
// 32 cells times the blocks of a cell: 8 x 8 at level 0 gives 2048, 1 x 1 at level 3 gives 32. It
// has to follow CHUNK_SIZE and the block count n in TrnTexBlendLoCell.
constexpr uint32_t LO_BLOCKS_PER_CELL_ROW[4] = {2048, 512, 128, 32};

uint32_t TypeOf(const uint8_t* types, uint32_t typeCount, uint32_t tileId) {
    return tileId < typeCount ? types[tileId] : 0;
}

// Bit 0 of the corner number steps right and bit 1 steps down, which is the corner order of the
// cell code and the layer masks. The cell at x, y also reads column x + 1 and row y + 1.
void CornerTileIds(const TrnMap* map, uint32_t x, uint32_t y, uint8_t ids[4]) {
    for (uint32_t c = 0; c < 4; ++c)
        ids[c] = map->tileIds.At(x + (c & 1), y + (c >> 1));
}

uint8_t CellCodeAt(const TrnMap* map, const uint8_t ids[4]) {
    uint32_t types[4];
    for (uint32_t c = 0; c < 4; ++c)
        types[c] = TypeOf(map->tileTypes.Ptr(), map->tileTypes.Count(), ids[c]);
    return TrnTexCellCode(types);
}

// The upper left texel of the next free slot. Ask for it before TrnTexBlendHiAdvance moves the
// position on.
Coord2u SlotTexels(const TrnTexBlendHi& atlas) {
    return {atlas.m_advTilePos.x * HTILE_TEXEL_CX, atlas.m_advTilePos.y * HTILE_TEXEL_CY};
}

// The pointer is cleared because the texturing object lives on: the next chunk or
// TrnTexturingDestroy would otherwise free the same buffer again.
void FreeBuffer(TrnTexturing* texturing) {
    GrImageFree(texturing->loResBuffer);
    texturing->loResBuffer = nullptr;
}

}  // namespace

TrnTexturing* TrnTexturingCreate() {
    auto* texturing = new TrnTexturing;
    // The substitute stays out of tileSet.byName, so TrnTexturingDestroy has to destroy it
    // separately from the set's tiles.
    texturing->substitute = TrnTileFileCreateSolid();
    return texturing;
}

void TrnTexturingDestroy(TrnTexturing* texturing) {
    if (!texturing)
        return;
    TrnTileSet& set = texturing->tileSet;
    // The name table owns the tiles, and the loop ends because destroying a tile takes it out of
    // the table. Walking set.tiles instead would destroy a tile twice when a list names it twice,
    // and would miss tiles that an earlier list left behind.
    while (TrnTileFile* tile = set.byName.Head())
        TrnTileFileDestroy(tile);
    set.tiles.Trim(0);
    if (set.atlas.texture)
        HandleClose(HandleFrom(set.atlas.texture));
    TrnTileFileDestroy(texturing->substitute);
    FreeBuffer(texturing);
    GrImageFree(texturing->lightBits);
    if (texturing->overlay)
        HandleClose(HandleFrom(texturing->overlay));
    if (texturing->black)
        HandleClose(HandleFrom(texturing->black));
    if (texturing->shiny)
        HandleClose(HandleFrom(texturing->shiny));
    delete texturing;
}

TrnTileFile* TrnTileSetFind(TrnTileSet* set, const char16_t* name) {
    return set->byName.Find(name);
}

// --- The atlas ------------------------------------------------------------------------------

void TrnTexBlendHiInit(TrnTexBlendHi* atlas, uint32_t count) {
    ASSERT_TEXT(count <= MAP_TILE_MAX_COUNT, "count <= MAP_TILE_MAX_COUNT");
    if (atlas->texture)
        HandleClose(HandleFrom(atlas->texture));
    uint32_t h = 0;
    // Finds the smallest power of two that holds the tiles plus the default slot, then splits the
    // exponent with the larger half across. For 5 tiles, 6 slots are needed: h becomes 3, giving 8
    // slots laid out 4 across and 2 down.
    while ((1u << h) < count + 1)
        ++h;
    atlas->slotCount = 1u << h;
    atlas->m_tileDims = {1u << (h - h / 2), 1u << (h / 2)};
    atlas->dims = {atlas->m_tileDims.x * HTILE_TEXEL_CX, atlas->m_tileDims.y * HTILE_TEXEL_CY};
    atlas->slotSize = {1.0f / float(atlas->m_tileDims.x), 1.0f / float(atlas->m_tileDims.y)};
    atlas->texelSize = {1.0f / float(atlas->dims.x), 1.0f / float(atlas->dims.y)};
    atlas->defaultUv = {0.5f * atlas->slotSize.x, 0.5f * atlas->slotSize.y};
    // Every block starts as the transparent grey of the default slot.
    void** bits = ImgMemAlloc(GR_FORMAT_DXT3, atlas->dims, TRN_ATLAS_LEVELS, nullptr);
    // A DXT3 block is eight bytes of alpha, two little-endian 565 colours and the pixel indices.
    // Alpha stays 0, both colours are set to the same grey, and zero indices select the first one.
    uint8_t grey[DXT3_BYTES] = {};
    grey[8] = grey[10] = uint8_t(TRN_ATLAS_DEFAULT_COLOUR);
    grey[9] = grey[11] = uint8_t(TRN_ATLAS_DEFAULT_COLOUR >> 8);
    for (uint32_t l = 0; l < TRN_ATLAS_LEVELS; ++l) {
        const uint64_t bytes = ImgCalcFormatLevelSize(GR_FORMAT_DXT3, atlas->dims, l);
        for (uint64_t o = 0; o < bytes; o += DXT3_BYTES)
            memcpy(static_cast<uint8_t*>(bits[l]) + o, grey, DXT3_BYTES);
    }
    // The texture takes over the image memory through the transfer flag, so bits must not be freed
    // here.
    atlas->texture = GrTextureCreate(bits, GR_FORMAT_DXT3, atlas->dims, TRN_ATLAS_LEVELS,
                                     TRN_ATLAS_FLAGS | GR_TEXTURE_TRANSFER_OWNERSHIP);
    atlas->m_advTilePos = {0, 0};
    atlas->advUv = {0.0f, 0.0f};
    TrnTexBlendHiAdvance(atlas);  // slot 0 is the default
}

// Slots are filled row by row. After the last slot m_advTilePos.y equals m_tileDims.y, a position
// outside the atlas, which is what the assertion in TrnTexBlendHiAddTile checks for.
void TrnTexBlendHiAdvance(TrnTexBlendHi* atlas) {
    if (++atlas->m_advTilePos.x == atlas->m_tileDims.x) {
        atlas->m_advTilePos.x = 0;
        ++atlas->m_advTilePos.y;
    }
    atlas->advUv = {float(atlas->m_advTilePos.x) * atlas->slotSize.x,
                    float(atlas->m_advTilePos.y) * atlas->slotSize.y};
}

void TrnTexBlendHiAddTile(TrnTexBlendHi* atlas, TrnTileFile* tile) {
    ASSERT_TEXT(atlas->m_advTilePos.y < atlas->m_tileDims.y,
                "the atlas has a slot for every tile and the default");
    // The position is recorded even when the tile has no high image; its slot then keeps the
    // transparent grey from TrnTexBlendHiInit. A tile listed twice fills two slots with the same
    // image and keeps the later position, so both indices show it correctly.
    tile->atlasPos = atlas->advUv;
    if (tile->high && atlas->texture) {
        const Coord2u dims{HTILE_TEXEL_CX, HTILE_TEXEL_CY};
        // The tile keeps its own image: a later atlas takes it again.
        void** copy = ImgMemAlloc(GR_FORMAT_DXT3, dims, HTILE_LEVELS, nullptr);
        // The texture made from this memory owns and frees it, so handing over tile->high itself
        // would leave the tile with dangling pointers.
        for (uint32_t l = 0; l < HTILE_LEVELS; ++l)
            memcpy(copy[l], tile->high[l], ImgCalcFormatLevelSize(GR_FORMAT_DXT3, dims, l));
        HGrTexture source = GrTextureCreate(
            copy, GR_FORMAT_DXT3, dims, HTILE_LEVELS,
            GR_TEXTURE_TRANSFER_OWNERSHIP | GR_TEXTURE_FORCE_MIP_LEVELS | GR_TEXTURE_BLIT_SOURCE);
        // The target is the slot that atlasPos was just taken from, so the blit must come before
        // the advance at the end.
        GrTextureBlt(atlas->texture, SlotTexels(*atlas), source, 0);
        HandleClose(HandleFrom(source));
    }
    TrnTexBlendHiAdvance(atlas);
}

// --- The tile list --------------------------------------------------------------------------

void TrnTexSetTiles(TrnTexturing* texturing, uint32_t count, const char16_t* const* names) {
    TrnTileSet& set = texturing->tileSet;
    if (count > MAP_TILE_MAX_COUNT) {
        LogMsg(LOG_ERROR, "Terrain tile list of %u names cut to %u", count, MAP_TILE_MAX_COUNT);
        count = MAP_TILE_MAX_COUNT;
    }
    // An empty list still yields one tile, so index 0 is valid and the atlas has something to
    // hold. A solid tile already in the set is reused.
    if (!count) {
        TrnTileFile* solid = TrnTileSetFind(&set, u"SolidWhite");
        if (!solid) {
            solid = TrnTileFileCreateSolid();
            set.byName.Add(solid);
        }
        set.tiles.SetCount(1);
        set.tiles[0] = solid;
        texturing->colours.SetCount(1);
        texturing->colours[0] = solid->colour;
        TrnTexBlendHiInit(&set.atlas, 1);
        TrnTexBlendHiAddTile(&set.atlas, solid);
        return;
    }
    // Each name's tile: an earlier name of the list (sameAs), one in the
    // set, or else its open file.
    TArray<TrnTileFile*> found;
    TArray<HFile> files;
    TArray<uint32_t> sameAs;
    found.SetCount(count);
    files.SetCount(count);
    sameAs.SetCount(count);
    for (uint32_t i = 0; i < count; ++i) {
        found[i] = nullptr;
        files[i] = nullptr;
        sameAs[i] = i;
        // Links a repeated name to its first occurrence, ignoring case: the names A, B, a give
        // sameAs 0, 1, 0. The loop stops at the first match, and a repeat opens no file of its
        // own.
        for (uint32_t j = 0; j < i && sameAs[i] == i; ++j)
            if (!StrCmpI(names[j], names[i]))
                sameAs[i] = sameAs[j];
        if (sameAs[i] != i)
            continue;
        found[i] = TrnTileSetFind(&set, names[i]);
        if (!found[i]) {
            uint32_t error = 0;
            // The error code is not looked at: a null handle is what later selects the solid
            // substitute.
            files[i] = FileOpen(names[i], FILE_OPEN_READ, &error);
        }
    }
    // Only the index list is replaced. Tiles that drop out of it stay in byName until
    // TrnTexturingDestroy, so a later list that names them needs no file.
    set.tiles.SetCount(count);
    texturing->colours.SetCount(count);
    TrnTexBlendHiInit(&set.atlas, count);
    for (uint32_t i = 0; i < count; ++i) {
        // sameAs[i] is less than i for a repeat, so that entry of set.tiles has already been
        // filled in this loop.
        TrnTileFile* tile = sameAs[i] != i ? set.tiles[sameAs[i]] : found[i];
        if (!tile) {
            if (files[i]) {
                tile = TrnTileFileCreate(names[i], files[i]);
            } else {
                tile = TrnTileFileCreateSolid();
                // The substitute takes the missing file's name before it enters the name table. A
                // later list then finds it there and does not try the file again.
                tile->SetString(names[i]);
                char16_t display[FILE_DISPLAY_NAME_CHARS];
                FileDisplayName(names[i], display, FILE_DISPLAY_NAME_CHARS);
                LogMsg(LOG_ERROR, u"Terrain texture '%s' failed to load.Solid texture substituted.",
                       display);
            }
            set.byName.Add(tile);
        }
        set.tiles[i] = tile;
        TrnTexBlendHiAddTile(&set.atlas, tile);
        texturing->colours[i] = tile->colour;
    }
    // The handles remain this function's after TrnTileFileCreate has used them, and are closed
    // once the whole list is built.
    for (HFile file : files)
        if (file)
            HandleClose(HandleFrom(file));
}

// --- The layer rule -------------------------------------------------------------------------

uint8_t TrnTexCellCode(const uint32_t types[4]) {
    // A fixed network of strict comparisons; among corners of equal type
    // its order is not always the corners' (1, 0, 1, 0 gives 1, 3, 2, 0),
    // and the layers follow that order.
    uint32_t m = 0, a = 1;
    // The first three comparisons leave the lowest corner in m and the others in a, b and c; the
    // last three sort those. Equal types do not swap, so four equal corners keep the order 0, 1,
    // 2, 3 and give 0xE4.
    if (types[1] < types[0]) {
        m = 1;
        a = 0;
    }
    uint32_t b = 2, c = 3;
    if (types[m] > types[2]) {
        b = m;
        m = 2;
    }
    if (types[m] > types[3]) {
        c = m;
        m = 3;
    }
    if (types[a] > types[b]) {
        const uint32_t t = a;
        a = b;
        b = t;
    }
    uint32_t second = a;
    // When c beats a it becomes the second corner and a moves into c's place, so the last
    // comparison below still orders the two highest.
    if (types[a] > types[c]) {
        second = c;
        c = a;
    }
    if (types[b] > types[c]) {
        const uint32_t t = b;
        b = c;
        c = t;
    }
    // The lowest corner goes into the low two bits. The order 1, 3, 2, 0 packs to 0x2D.
    return uint8_t(m | second << 2 | b << 4 | c << 6);
}

// Walks the corners in code order, so corners of one type arrive together and join one mask. Types
// 0, 1, 1, 2 with tiles 5, 7, 7, 9 give base 5, then tile 7 with mask 6 and tile 9 with mask 8.
// The code must come from these same ids and types, or one type could split into two layers. A
// group shows the tile id of its first corner, even where others of its type have different ids.
void TrnTexCellLayers(const uint8_t tileIds[4], uint8_t code, const uint8_t* types,
                      uint32_t typeCount, TrnCellLayers* layers) {
    const uint32_t base = code & 3;
    const uint32_t baseType = TypeOf(types, typeCount, tileIds[base]);
    layers->count = 1;
    layers->tileId[0] = tileIds[base];
    layers->mask[0] = 0;
    uint32_t groupType = baseType;
    for (uint32_t k = 1; k < 4; ++k) {
        const uint32_t corner = code >> (2 * k) & 3;
        const uint32_t type = TypeOf(types, typeCount, tileIds[corner]);
        // The base covers the whole cell, so further corners of its type need no mask.
        if (type == baseType)
            continue;
        if (layers->count > 1 && type == groupType) {
            layers->mask[layers->count - 1] |= 1u << corner;
            continue;
        }
        if (layers->count == TRN_CELL_LAYERS)
            break;  // a fourth layer: the cell keeps its lowest three
        layers->tileId[layers->count] = tileIds[corner];
        layers->mask[layers->count] = 1u << corner;
        ++layers->count;
        groupType = type;
    }
}

// Drawing before the grid value is looked at keeps the sequence in step: a grid value on one cell
// does not change the variants of the cells after it. A grid value of 0 means no choice, so
// variant 0 can come only from a draw.
uint32_t TrnTexBaseVariant(TrnTexturing* texturing, uint32_t gridValue) {
    const uint32_t drawn = texturing->random.Get() % 4;
    return gridValue ? gridValue : drawn;
}

uint32_t TrnTexGridValue(const TrnMap* map, uint32_t x, uint32_t y) {
    const TrnVariants& v = map->variants;
    if (x >= v.dims.x || y >= v.dims.y)
        return 0;
    // Four cells share a byte, leftmost in the low bits. With a grid 32 wide, cell (6, 2) is in
    // byte 2 * 8 + 1 = 17, bits 4 and 5. The 64-bit product cannot wrap, and a grid shorter than
    // its dimensions reads as 0.
    const uint64_t index = uint64_t(y) * (v.dims.x / 4) + x / 4;
    return index < v.cells.Count() ? v.cells[uint32_t(index)] >> (2 * (x % 4)) & 3 : 0;
}

void TrnTexSeedChunk(TrnTexturing* texturing, Coord2u chunk) {
    texturing->random.SetSeed(chunk.x << 16 ^ chunk.y);
}

// --- The high-resolution blend --------------------------------------------------------------

void TrnTexBlendHiCell(TrnTexturing* texturing, const TrnMap* map, const uint8_t tileIds[4],
                       uint8_t code, uint32_t gridValue, Coord2f uv[4][TRN_CELL_LAYERS]) {
    TrnCellLayers cell;
    TrnTexCellLayers(tileIds, code, map->tileTypes.Ptr(), map->tileTypes.Count(), &cell);
    // Each entry holds a piece code in the high 16 bits and a tile id in the low 16.
    uint32_t pieces[TRN_CELL_LAYERS] = {TRN_LAYER_EMPTY, TRN_LAYER_EMPTY, TRN_LAYER_EMPTY};
    pieces[0] = TrnTexBaseVariant(texturing, gridValue) << 16 | cell.tileId[0];
    uint32_t used = 1;
    // The corner mask picks one or two pieces for a group. There are only three coordinate sets,
    // so if the first upper group needs two pieces the second group is left out.
    for (uint32_t g = 1; g < cell.count && used < TRN_CELL_LAYERS; ++g) {
        const TrnTileVariant& shape = s_tileVar[cell.mask[g]];
        pieces[used++] = uint32_t(shape.first) << 16 | cell.tileId[g];
        if (shape.second != TRN_PIECE_NONE && used < TRN_CELL_LAYERS)
            pieces[used++] = uint32_t(shape.second) << 16 | cell.tileId[g];
    }
    const TrnTexBlendHi& atlas = texturing->tileSet.atlas;
    const TArray<TrnTileFile*>& tiles = texturing->tileSet.tiles;
    const float halfX = 0.5f * atlas.slotSize.x, halfY = 0.5f * atlas.slotSize.y;
    // Each slot is divided into 2 x 2 pieces. Coordinates start 8.5 texels inside a piece and the
    // span is 17 texels shorter than it, so they also end 8.5 texels before the far edge and keep
    // filtering away from the neighbouring pieces.
    const float spanX = halfX - 17.0f * atlas.texelSize.x,
                spanY = halfY - 17.0f * atlas.texelSize.y;
    for (uint32_t layer = 0; layer < TRN_CELL_LAYERS; ++layer) {
        const uint32_t tileId = pieces[layer] & 0xFFFF, piece = pieces[layer] >> 16;
        // The empty marker needs its own test, because its low half is 0 and would pass as a valid
        // tile id. The four vertices then span one texel at the middle of the default slot.
        if (pieces[layer] == TRN_LAYER_EMPTY || tileId >= tiles.Count()) {
            const Coord2f c = atlas.defaultUv;
            uv[0][layer] = c;
            uv[1][layer] = {c.x + atlas.texelSize.x, c.y};
            uv[2][layer] = {c.x, c.y + atlas.texelSize.y};
            uv[3][layer] = {c.x + atlas.texelSize.x, c.y + atlas.texelSize.y};
            continue;
        }
        // Bit 0 of the piece selects the right half of the slot and bit 1 the lower half.
        const uint32_t q = piece & 3;
        const Coord2f pos = tiles[tileId]->atlasPos;
        const float a = pos.x + float(q & 1) * halfX + 8.5f * atlas.texelSize.x;
        const float b = pos.y + float(q >> 1) * halfY + 8.5f * atlas.texelSize.y;
        const Coord2f corners[4] = {{a, b}, {a + spanX, b}, {a, b + spanY}, {a + spanX, b + spanY}};
        // Taking the corners in reverse turns the piece by 180 degrees: the upper left vertex gets
        // the lower right coordinate.
        const bool rotated = (piece & uint32_t(TRN_PIECE_ROTATED)) != 0;
        for (uint32_t v = 0; v < 4; ++v)
            uv[v][layer] = corners[rotated ? 3 - v : v];
    }
}

// --- The low-resolution blend ---------------------------------------------------------------

void TrnTexBlendLoCell(TrnTexturing* texturing, const TrnMap* map, Coord2u cell, uint32_t b) {
    ASSERT_TEXT(b < TILE_LEVELS && b >= texturing->loResLevel && texturing->loResBuffer,
                "a composed level of a pending buffer");
    const uint32_t x = texturing->loResChunk.x * CHUNK_SIZE + cell.x;
    const uint32_t y = texturing->loResChunk.y * CHUNK_SIZE + cell.y;
    uint8_t ids[4];
    CornerTileIds(map, x, y, ids);
    TrnCellLayers layers;
    TrnTexCellLayers(ids, CellCodeAt(map, ids), map->tileTypes.Ptr(), map->tileTypes.Count(),
                     &layers);
    // Takes one draw per cell, so the cells of a level must be composed in the same order each
    // time for the variants to repeat.
    const uint32_t r = TrnTexBaseVariant(texturing, TrnTexGridValue(map, x, y));
    const TArray<TrnTileFile*>& tiles = texturing->tileSet.tiles;
    const uint8_t* lows[TRN_CELL_LAYERS] = {};
    uint32_t variants[TRN_CELL_LAYERS] = {};
    for (uint32_t i = 0; i < layers.count; ++i) {
        const TrnTileFile* tile =
            layers.tileId[i] < tiles.Count() ? tiles[layers.tileId[i]] : texturing->substitute;
        lows[i] = static_cast<const uint8_t*>(tile->low[b]);
        variants[i] = i ? layers.mask[i] : LO_BASE_VARIANTS[r];
    }
    // A cell is 8 x 8 blocks at level 0 and a single block at level 3.
    const uint32_t n = 8u >> b, rowBlocks = CHUNK_SIZE * n;
    // Level 0 of the buffer is mip level loResLevel of the chunk's texture, hence the subtraction.
    auto* out = static_cast<uint8_t*>(texturing->loResBuffer[b - texturing->loResLevel]);
    for (uint32_t by = 0; by < n; ++by)
        for (uint32_t bx = 0; bx < n; ++bx) {
            const uint8_t* blocks[TRN_CELL_LAYERS];
            for (uint32_t i = 0; i < TRN_CELL_LAYERS; ++i)
                blocks[i] = i < layers.count
                                ? lows[i] + TrnTileLowBlockOffset(b, variants[i], bx, by)
                                : CLEAR_BLOCK;
            // The offset is that of the block in the whole chunk's image. At level 1, with n = 4
            // and 128 blocks a row, block (3, 2) of cell (2, 1) is number 6 * 128 + 11 = 779, at
            // byte 6232.
            TrnBlockFlattenLayers(
                blocks, out + ((cell.y * n + by) * rowBlocks + cell.x * n + bx) * DXT1_BYTES);
        }
}

bool TrnTexBlendLoStep(TrnTerrain* terrain, TrnTask* task, uint32_t level, int32_t* budget,
                       bool* done) {
    TrnTexturing* texturing = terrain->texturing;
    ASSERT_TEXT(texturing && task && budget && done, "a texturing, its task, budget and result");
    *done = false;
    level = level < TRN_LO_LAST_LEVEL ? level : TRN_LO_LAST_LEVEL;
    // task->extra carries the walk between calls: the next cell row in the low half and the number
    // of finished levels in the high half. Since that number counts from level, the caller must
    // pass the same level until the walk is done.
    const uint32_t firstRow = task->extra & 0xFFFF, offset = task->extra >> 16;
    const uint32_t b = level + offset;
    ASSERT_TEXT(b <= TRN_LO_LAST_LEVEL, "the step's level is composed from the tiles");
    const uint32_t rows = LO_ROWS_PER_CALL[b];
    // At level 0 this is 700 * 2048 * 1 / 1024 = 1400. The tables put all four levels above 1000,
    // so the cap below makes each step cost 1000.
    const uint32_t work = LO_COST_FACTOR[b] * LO_BLOCKS_PER_CELL_ROW[b] * rows / 1024;
    const int32_t cost = int32_t(work < 1000 ? work : 1000);
    if (*budget < cost)
        return false;
    *budget -= cost;
    // Runs after the budget check, so waiting for budget neither reallocates the buffer nor
    // reseeds the generator.
    if (!firstRow && !offset) {
        // A chunk dropped half way leaves its buffer behind.
        FreeBuffer(texturing);
        TrnTexSeedChunk(texturing, task->coord);
        texturing->loResLevel = level;
        texturing->loResChunk = task->coord;
        const uint32_t side = TRN_LO_TEXELS >> level;
        texturing->loResBuffer = ImgMemAlloc(GR_FORMAT_DXT1, {side, side}, 0, nullptr);
    }
    const uint32_t end = firstRow + rows < CHUNK_SIZE ? firstRow + rows : CHUNK_SIZE;
    for (uint32_t cy = firstRow; cy < end; ++cy)
        for (uint32_t cx = 0; cx < CHUNK_SIZE; ++cx)
            TrnTexBlendLoCell(texturing, terrain->mapMgr, {cx, cy}, b);
    if (end < CHUNK_SIZE) {
        task->extra = end | offset << 16;
        return true;
    }
    // Restarts the draws so that the next level picks the same variant for each cell; otherwise a
    // cell would change its look from one mip level to the next.
    TrnTexSeedChunk(texturing, task->coord);
    if (b == TRN_LO_LAST_LEVEL)
        *done = true;
    else
        task->extra = (offset + 1) << 16;
    return true;
}

bool TrnTexBlendLoFinish(TrnTexturing* texturing, int32_t* budget) {
    ASSERT_TEXT(texturing->loResBuffer, "a pending buffer");
    if (*budget < TRN_COST_LO_FINISH)
        return false;
    *budget -= TRN_COST_LO_FINISH;
    const uint32_t side = TRN_LO_TEXELS >> texturing->loResLevel;
    const Coord2u dims{side, side};
    const uint32_t levels = ImgCalcLevelCount(dims);
    void** bits = texturing->loResBuffer;
    // Starts at the first level not composed from tiles. With loResLevel 1 the buffer is 512
    // texels a side and levels 0 to 2 are composed, so this begins with 64. Each level reads the
    // one before it, so they must be made in order.
    for (uint32_t l = TILE_LEVELS - texturing->loResLevel; l < levels; ++l) {
        const uint32_t parentBlocks = (side >> (l - 1)) / 4;
        // Reached when the parent is a single block. The call generates the remaining levels up to
        // the end of the chain, hence the break.
        if (parentBlocks < 2) {
            // Below one block the mip filter halves the pixels themselves.
            ImgMipGenerate(bits, GR_FORMAT_DXT1, dims, nullptr, l, levels);
            break;
        }
        const auto* parent = static_cast<const uint8_t*>(bits[l - 1]);
        auto* out = static_cast<uint8_t*>(bits[l]);
        const uint32_t blocks = parentBlocks / 2;
        for (uint32_t y = 0; y < blocks; ++y)
            for (uint32_t x = 0; x < blocks; ++x)
                TrnBlockReduce(parent + (2 * y * parentBlocks + 2 * x) * DXT1_BYTES, parentBlocks,
                               out + (y * blocks + x) * DXT1_BYTES);
    }
    return true;
}

// Clearing the pointer moves ownership to the caller: neither the next chunk nor
// TrnTexturingDestroy will then free these bits.
void** TrnTexBlendLoTake(TrnTexturing* texturing) {
    void** bits = texturing->loResBuffer;
    texturing->loResBuffer = nullptr;
    return bits;
}
