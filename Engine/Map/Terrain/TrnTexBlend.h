// Terrain tile blends: the tile set (the tiles of a terrain by index and by
// name, with the tile atlas), the rule that makes a cell's layers from its
// corners' tile ids and types, the high-resolution blend (three texture
// coordinate sets per tiled-chunk vertex into the atlas) and the
// low-resolution blend (a chunk's DXT1 texture composed block by block from
// the tiles' pre-shaped low-resolution variants, then its small levels
// averaged), which are texture phases 3 and 4 of the terrain update.
//
// Cell code: the cell's four corners in ascending tile type, two bits per
// corner, lowest first; corners 0 upper left, 1 upper right, 2 lower left,
// 3 lower right.
//
// Invariants:
// - A cell has at most TRN_CELL_LAYERS layers, base included; terrain data
//   that would need more keeps its lowest three.
// - A tile id at or beyond the tile list shows the atlas's transparent
//   default slot in the high-resolution blend and the white substitute in
//   the low-resolution blend; nothing a file holds reaches an assertion.
// - The atlas has a slot for every tile and the default one, so the next
//   slot never leaves it; the tile set holds at most MAP_TILE_MAX_COUNT
//   tiles (a longer list is cut, logged).
// - The random generator is reseeded per chunk and level: blending chunks
//   in any order gives the same textures.
// - One low-resolution buffer per texturing object: one chunk is blended
//   at a time, on the terrain update's thread.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Rand.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/Terrain/TrnCodec.h"
#include "Engine/Map/Terrain/TrnTileFile.h"

#include <cstdint>

struct TrnTerrain;
struct TrnTask;
struct TrnMap;

constexpr uint32_t TRN_CELL_LAYERS = 3;
constexpr uint32_t TRN_LAYER_EMPTY = 0xFFFF0000;
constexpr uint32_t TRN_ATLAS_LEVELS = 6;
// Modifiable (tiles are blitted in) with its own level count.
constexpr uint32_t TRN_ATLAS_FLAGS = GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_FORCE_MIP_LEVELS;
constexpr uint16_t TRN_ATLAS_DEFAULT_COLOUR = 0x8410;
constexpr uint32_t TRN_LO_TEXELS = 1024;   // a chunk's low-resolution texture at level 0
constexpr uint32_t TRN_LO_LAST_LEVEL = 3;  // the last level composed from the tiles
constexpr int32_t TRN_COST_LO_STEP = 1000;
constexpr int32_t TRN_COST_LO_FINISH = 265;

// The tile atlas: every tile's high tile in one DXT3 texture, slot 0 the
// transparent default.
struct TrnTexBlendHi {
    HGrTexture texture = nullptr;
    uint32_t slotCount = 0;
    Coord2u m_tileDims{};    // slots across, down
    Coord2u dims{};          // texels
    Coord2u m_advTilePos{};  // the next slot
    Coord2f advUv{};         // its texture coordinates
    Coord2f slotSize{};      // of a slot in texture coordinates
    Coord2f texelSize{};
    Coord2f defaultUv{};  // the default slot's centre
};

struct TrnTileSet {
    TrnTexBlendHi atlas;
    TArray<TrnTileFile*> tiles;  // by tile index
    THash<TrnTileFile> byName{&TrnTileFile::link};
};

// What the blends keep of the texturing: the tile set and its colours, the
// random generator, the low-resolution buffer and the chunk it is for.
struct TrnTexturing {
    TrnTileSet tileSet;
    TArray<uint16_t> colours;  // average colour by tile index
    CRandom random;
    TrnTileFile* substitute = nullptr;  // for tile ids beyond the list
    void** loResBuffer = nullptr;       // DXT1, (1024 >> loResLevel) a side, full chain
    uint32_t loResLevel = 0;
    Coord2u loResChunk{};
    // Lighting (TrnLight.h): the unpacked shadow of the chunk being lit,
    // its light map, and the light texture's bits until phase 5 takes them.
    uint8_t shadow[TRN_SHADOW_MASK_BYTES] = {};
    TArray<uint8_t> lightMap;   // 256 x 256 at most, one level at a time
    TArray<uint8_t> lightHalf;  // the next level as the encoder writes it
    void** lightBits = nullptr;
    // Texturing (TrnTex.h).
    Coord2u cellCodesFor{0xFFFFFFFFu, 0xFFFFFFFFu};
    uint8_t cellCodes[32 * 32] = {};
    HGrTexture overlay = nullptr;
    HGrTexture black = nullptr;                   // transparent black, made on first use
    HGrTexture shiny = nullptr;                   // loaded by name, or a solid one made once
    uint32_t programEnable[5] = {1, 1, 1, 1, 1};  // by TRN_PROGRAM_*
};

TrnTexturing* TrnTexturingCreate();
// Destroys every tile, the atlas and a pending buffer.
void TrnTexturingDestroy(TrnTexturing* texturing);

// The tile of a name in the set (no case), or null.
TrnTileFile* TrnTileSetFind(TrnTileSet* set, const char16_t* name);
// Replaces the tile list: each name's tile from the same list, the set or
// its file (read, bloated and written back when plain); count 0 gives the
// one "SolidWhite" tile. More than MAP_TILE_MAX_COUNT names are cut there.
void TrnTexSetTiles(TrnTexturing* texturing, uint32_t count, const char16_t* const* names);

// Closes the old atlas and makes one for count tiles with its default slot.
void TrnTexBlendHiInit(TrnTexBlendHi* atlas, uint32_t count);
// Puts the tile's high tile into the next slot and records its position.
void TrnTexBlendHiAddTile(TrnTexBlendHi* atlas, TrnTileFile* tile);
void TrnTexBlendHiAdvance(TrnTexBlendHi* atlas);

// The cell code of four corner types.
uint8_t TrnTexCellCode(const uint32_t types[4]);

// A cell's layers: tile ids (TRN_LAYER_EMPTY-free count entries) and each
// group's corner mask (0 for the base).
struct TrnCellLayers {
    uint32_t count;
    uint32_t tileId[TRN_CELL_LAYERS];
    uint32_t mask[TRN_CELL_LAYERS];
};
// types: the tile type by tile id (typeCount entries; ids beyond read as
// type 0).
void TrnTexCellLayers(const uint8_t tileIds[4], uint8_t code, const uint8_t* types,
                      uint32_t typeCount, TrnCellLayers* layers);

// The base variant: the grid value when not 0, else the next draw mod 4
// (a value is drawn either way).
uint32_t TrnTexBaseVariant(TrnTexturing* texturing, uint32_t gridValue);
// The cell's 2-bit value in the variation grid (0 outside it).
uint32_t TrnTexGridValue(const TrnMap* map, uint32_t x, uint32_t y);
// Seeds the generator for a chunk: (x << 16) XOR y.
void TrnTexSeedChunk(TrnTexturing* texturing, Coord2u chunk);

// The three coordinate sets of a cell's vertices (upper left, upper right,
// lower left, lower right): uv[vertex][layer].
void TrnTexBlendHiCell(TrnTexturing* texturing, const TrnMap* map, const uint8_t tileIds[4],
                       uint8_t code, uint32_t gridValue, Coord2f uv[4][TRN_CELL_LAYERS]);

// Texture phase 3 for the task's chunk at texture level `level` (the step
// kept in task->extra): composes rows of cells within the budget. False
// when it waited for budget; *done when the level walk is over.
bool TrnTexBlendLoStep(TrnTerrain* terrain, TrnTask* task, uint32_t level, int32_t* budget,
                       bool* done);
// Composes one cell at mip level b into buffer level b - loResLevel.
void TrnTexBlendLoCell(TrnTexturing* texturing, const TrnMap* map, Coord2u cell, uint32_t b);
// Texture phase 4: the levels below 128 x 128 from the ones above. False
// when it waited for budget.
bool TrnTexBlendLoFinish(TrnTexturing* texturing, int32_t* budget);
// Hands the finished buffer over (null when none); the caller frees it.
void** TrnTexBlendLoTake(TrnTexturing* texturing);
