// Terrain texturing: the settings of a terrain's texturing (display mode,
// overlay texture, material variant, texture quality with its layer flag
// word, shadow colour, light factors), the cell codes of the chunk being
// textured, and texture phase 5, which turns a chunk's light texture bits
// and composed colour buffer into its textures and material by the recipe
// that the display mode, the chunk's kind and the device's capability word
// choose.
//
// Invariants:
// - The display mode is 0..4; settings are given a client terrain
//   (contract, asserted).
// - Phase 5 hands every handle it makes to the chunk and closes its own:
//   the chunk holds the only references; the bits it takes are owned by
//   the textures made from them.
// - The cell codes are those of the chunk whose coordinate they keep; a
//   released chunk forgets them (x = TRN_NO_CHUNK).
// - A program variant the device refused stays disabled for the
//   texturing's life (its enable word is 0); one it accepted is never
//   validated again.
// - The capability word is read from the default device whenever a
//   material is made (0 without a device: the stored materials).
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrTexture.h"

#include <cstdint>

struct TrnTerrain;
struct TrnTexturing;
struct TrnChunk;
struct TrnShine;

constexpr uint32_t TRN_LAYER_FLAGS = 0x180;
constexpr uint32_t TRN_LAYER_FLAGS_HIGH = 0x2180;  // texture quality 3 and up
constexpr uint32_t TRN_DISPLAY_MODES = 5;
constexpr int32_t TRN_COST_FINAL_TILED = 500;
constexpr int32_t TRN_COST_FINAL[4] = {1300, 900, 90, 50};

// Device capability bits the recipes read.
constexpr uint32_t TRN_CAP_PROGRAMS = 0x200;
constexpr uint32_t TRN_CAP_PIXEL = 0x8000;
constexpr uint32_t TRN_CAP_BASIC_PROGRAM = 0x1000000;
constexpr uint32_t TRN_CAP_SHINY = 0x2000000;

enum TrnRecipe : uint32_t {
    TRN_RECIPE_PROGRAM,      // one material program
    TRN_RECIPE_MULTIPASS,    // tiled: one pass of four stages
    TRN_RECIPE_FIXED,        // fixed layers without the light texture
    TRN_RECIPE_STORED,       // stored basic material
    TRN_RECIPE_OVERLAY,      // display mode 1
    TRN_RECIPE_BLACK,        // display mode 3
    TRN_RECIPE_STORED_GREY,  // display mode 4
    TRN_RECIPE_SHINY,        // shiny materials, then basic
    // What TrnTexMaterial made of TRN_RECIPE_SHINY:
    TRN_RECIPE_SHINY_BUMP,   // the normal-mapped reflection
    TRN_RECIPE_SHINY_PLAIN,  // the plain reflection
};

// Program enable words (GR_PROGRAM_UNCHECKED, GR_PROGRAM_VALIDATED or 0).
enum : uint32_t {
    TRN_PROGRAM_TILED,
    TRN_PROGRAM_MULTIPASS,
    TRN_PROGRAM_REGULAR,
    TRN_PROGRAM_SHINY_BUMP,
    TRN_PROGRAM_SHINY_PLAIN,
    TRN_PROGRAMS
};

// The recipe of a chunk's material (the basic one's first way that its
// capabilities and enable words allow).
TrnRecipe TrnTexChooseRecipe(uint32_t displayMode, bool tiled, uint32_t caps, bool shiny,
                             const uint32_t enable[TRN_PROGRAMS]);

uint32_t TrnTexLayerFlags(uint32_t textureQuality);

// The shadow colour of blue, green and red bytes: the brightest channel
// capped at 15 % of full, packed as 5:6:5.
uint16_t TrnTexPackShadowColour(uint8_t blue, uint8_t green, uint8_t red);

// Settings; the lighting ones queue relighting, the others retexturing.
void TrnTexSetShadowColour(TrnTerrain* terrain, uint8_t blue, uint8_t green, uint8_t red);
void TrnTexSetShadowColour565(TrnTerrain* terrain, uint16_t colour);
void TrnTexSetAmbient(TrnTerrain* terrain, float factor);
void TrnTexSetDiffuse(TrnTerrain* terrain, float factor);
void TrnTexSetSunAngle(TrnTerrain* terrain, float angle);
void TrnTexSetDisplayMode(TrnTerrain* terrain, uint32_t mode);
void TrnTexSetMaterialVariant(TrnTerrain* terrain, uint32_t variant);
// Keeps a duplicate of texture (null: none), closing the old one.
void TrnTexSetOverlayTexture(TrnTerrain* terrain, HGrTexture texture);
// The average colour of each tile (null, 0 without a texturing object).
const uint16_t* TrnTexGetTileColours(TrnTerrain* terrain, uint32_t* count);

// The two light constants of a light group: ambient = s x colour / 255,
// diffusePlusAmbient = ambient + k x sun.z x diffuse / 255 capped at 1;
// alpha 1. Colours are blue, green, red bytes.
void TrnTexLightConstants(const uint8_t ambient[3], float s, const uint8_t diffuse[3], float k,
                          const Coord3f& sun, float outAmbient[4], float outDiffusePlusAmbient[4]);
// Sets "lightAmbient" and "lightDiffusePlusAmbient" on the default device
// (nothing without one); the map calls it every frame.
void TrnTexSetLightConstants(const uint8_t ambient[3], float s, const uint8_t diffuse[3], float k,
                             const Coord3f& sun);

// The shine: stores the record, loads the shiny texture by name (null or
// empty: none), closing the previous one, and sets the shine's shader
// constants on the default device when there is one.
void TrnTexSetShiny(TrnTerrain* terrain, const char16_t* textureName, const TrnShine& shine);
// The shine's shader constants of a record (trnShinyScale, trnShinyStrength,
// trnShinyHeight, trnNScale, trnConst0, trnShinyStep), four floats each.
enum : uint32_t {
    TRN_CONST_SHINY_SCALE,
    TRN_CONST_SHINY_STRENGTH,
    TRN_CONST_SHINY_HEIGHT,
    TRN_CONST_NSCALE,
    TRN_CONST_CONST0,
    TRN_CONST_SHINY_STEP,
    TRN_SHINE_CONSTS
};
extern const char* const TRN_SHINE_CONST_NAMES[TRN_SHINE_CONSTS];
void TrnTexShineConstants(const TrnShine& shine, float out[TRN_SHINE_CONSTS][4]);

// The cube map a shiny chunk reflects: the map's nearest to a point (null:
// none, and the chunk is not shiny). Installed by the map; unset, no chunk
// is shiny.
using TrnCubeMapProc = HGrTexture (*)(const Coord3f& point);
void TrnTexSetCubeMapProc(TrnCubeMapProc proc);
TrnCubeMapProc TrnTexGetCubeMapProc();

// The material of a chunk by its recipe, falling back way by way (program,
// multipass, fixed layers; shiny recipes to basic; a stored material the
// core refuses to fixed layers); *built tells which way made it. colour is
// the regular chunk's colour texture (null for tiled chunks), light its
// light texture.
HGrMaterial TrnTexMaterial(TrnTexturing* texturing, const TrnTerrain* terrain,
                           const TrnChunk* chunk, HGrTexture colour, HGrTexture light,
                           TrnRecipe* built);

// Gives a terrain its texturing object with the tiles of its tile list,
// when the thread's property context is interactive (elsewhere no graphics
// object is made and the chunks stay grey).
void TrnTexAttach(TrnTerrain* terrain);

// Frees a half-made chunk's light texture bits and colour buffer (its
// texture task was dropped).
void TrnTexDropBuffers(TrnTexturing* texturing);
// A released chunk: its cell codes, when kept, are forgotten.
void TrnTexForgetChunk(TrnTexturing* texturing, Coord2u chunk);

// Phase 0's cell codes of a chunk into the texturing (nothing when it has
// them); the terrain has its tile type list.
void TrnTexComputeCellCodes(TrnTexturing* texturing, const TrnTerrain* terrain, Coord2u chunk);

// Texture phase 5. False when it waited for budget.
bool TrnTexFinalTiled(TrnTexturing* texturing, TrnTerrain* terrain, TrnChunk* chunk,
                      int32_t* budget);
bool TrnTexFinal(TrnTexturing* texturing, TrnTerrain* terrain, TrnChunk* chunk, int32_t* budget);
