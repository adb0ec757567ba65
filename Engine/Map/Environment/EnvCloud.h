// The cloud layer: up to two textured discs above the viewer, chosen among
// the environments that hold the camera's target point (the cloud
// selection EnvUpdate fills), scrolled by the wind, faded as the eye nears
// their altitude and thinned by alpha textures built from the terrain's
// heights where the ground rises into them.
//
// Coordinates are those of the sky models: centred on the eye in the ground
// plane, z downwards; a cloud altitude A is the height z = -A.
//
// Invariants:
// - At most ENV_CLOUD_ALPHAS alpha textures, one per distinct altitude
//   (slots fill from the first; the first record of an altitude gives its
//   band); the models are rebuilt when the chosen index pair or the
//   environment's cloud key changes, never from a packed key (a packed
//   8-bit key made the global alone and a zone with the global equal).
// - A fade band of 0 divides nothing: the alpha is 1 at or below the
//   altitude, else 0.
// - An alpha image's bytes are EnvCloudAlpha's of each sampled height
//   (times 255, truncated; a height that is not a number gives 0), whether
//   its block was read or decided by the block's height bound. Its chain
//   stops at the levels a blit takes.
// - An alpha texture's DXT5 bytes are the image library's mips and DXT5
//   blit of that image, though made a block at a time; a rebuild writes a
//   texture of the same size again in place rather than making a new one.
// - The cloud object exists only with a graphics device; each multipass
//   material kind is validated once (GrProgramGatePass) and a refused one
//   gives no model for its layer.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/Environment/EnvSky.h"
#include "Engine/Services/GridRect.h"

#include <cstdint>

struct CEnvironment;
struct TrnTerrain;
HANDLE_DECLARE(HGrGeoset);

constexpr uint32_t ENV_CLOUD_LAYERS = 2;
constexpr uint32_t ENV_CLOUD_ALPHAS = 5;
constexpr uint32_t ENV_CLOUD_RINGS = 7;
constexpr uint32_t ENV_CLOUD_RING_VERTICES = 24;
constexpr uint32_t ENV_CLOUD_VERTICES = 1 + ENV_CLOUD_RINGS * ENV_CLOUD_RING_VERTICES;
constexpr uint32_t ENV_CLOUD_INDICES =
    3 * ENV_CLOUD_RING_VERTICES + (ENV_CLOUD_RINGS - 1) * (ENV_CLOUD_RING_VERTICES - 1) * 6;
constexpr float ENV_CLOUD_RADIUS = 28072.0f;
constexpr float ENV_CLOUD_PERIOD = 2.0f * ENV_CLOUD_RADIUS;  // world units per texture repeat
constexpr float ENV_CLOUD_FADE_DISTANCE = 500.0f;
constexpr float ENV_CLOUD_SCROLL_FACTOR = 0.01f;

// --- Arithmetic -------------------------------------------------------------

// The disc: the centre, then seven rings of 24 (the last repeats the first)
// whose alpha falls off to the rim.
void EnvCloudBuildDisc(EnvSkyVertex vertices[ENV_CLOUD_VERTICES],
                       uint16_t indices[ENV_CLOUD_INDICES]);
// The alpha image's size for a sample rectangle of sx x sy: each raised to
// a power of two, then halved (at least 1).
Coord2u EnvCloudAlphaDims(uint32_t sx, uint32_t sy);
// The cloud alpha (0..1) over ground of height h (above zero) for altitude
// A and fade f: full at or below A - 2fA, none at A and above.
float EnvCloudAlpha(float h, float altitude, float fade);
// Rows of the terrain's height samples (z, downwards): heights[r * count +
// i] is sample (columns[i], rows[r]), for rowCount ascending rows and count
// ascending columns.
using EnvCloudHeightRowsProc = void (*)(const void* user, const uint32_t* rows, uint32_t rowCount,
                                        const uint32_t* columns, uint32_t count, float* heights);
// A bound of the same samples' heights: each lies in [*zMin, *zMax] (a
// bound with zMin > zMax, or not a number, bounds nothing).
using EnvCloudHeightBoundProc = void (*)(const void* user, const uint32_t* rows, uint32_t rowCount,
                                         const uint32_t* columns, uint32_t count, float* zMin,
                                         float* zMax);
// The sampled columns and rows, a block of heights and the A 8 chain the
// mips are made in, kept between images.
struct EnvCloudAlphaScratch {
    EnvCloudAlphaScratch() = default;
    EnvCloudAlphaScratch(const EnvCloudAlphaScratch&) = delete;
    EnvCloudAlphaScratch& operator=(const EnvCloudAlphaScratch&) = delete;
    ~EnvCloudAlphaScratch();
    TArray<uint32_t> columns;
    TArray<uint32_t> rows;
    TArray<float> heights;
    void** chain = nullptr;  // GrImageFree'd; remade when its dims or levels change
    Coord2u chainDims = {0, 0};
    uint32_t chainLevels = 0;
};
// The heights are asked a block of ENV_CLOUD_BLOCK x ENV_CLOUD_BLOCK
// samples at a time (a terrain tile where every sample is taken), blocks
// left to right in bands of ENV_CLOUD_BLOCK rows.
constexpr uint32_t ENV_CLOUD_BLOCK = 32;
// The dims.x x dims.y alpha image (A 8, which textures read as white) over
// the sample rectangle (x0, y0) + (sx, sy). A block whose bound lies wholly
// at or below the ramp, or wholly above it, is filled without its heights
// (bound may be null: every block is read). scratch may be null.
void EnvCloudAlphaPixels(uint32_t x0, uint32_t y0, uint32_t sx, uint32_t sy,
                         EnvCloudHeightRowsProc heights, EnvCloudHeightBoundProc bound,
                         const void* user, float altitude, float fade, const Coord2u& dims,
                         uint8_t* alphas, EnvCloudAlphaScratch* scratch);
// The DXT5 chain (levels of dims, at most the levels a blit takes) of that
// alpha image: the image library's mips (GrImageBuildMips, sharpness 0)
// and DXT5 blit of it, byte for byte. An image of at least ENV_CLOUD_BLOCK
// each way is made a block at a time, the block's alphas, its first three
// halvings and their DXT5 blocks while it is in the first-level cache (a
// 4 x 4 block equal to the one before it takes that one's code); only the
// levels from 3 on go through the library. False (logged by the library)
// when the library refuses the format pair.
bool EnvCloudAlphaDxt5(uint32_t x0, uint32_t y0, uint32_t sx, uint32_t sy,
                       EnvCloudHeightRowsProc heights, EnvCloudHeightBoundProc bound,
                       const void* user, float altitude, float fade, const Coord2u& dims,
                       uint32_t levels, void* const* dxt, EnvCloudAlphaScratch* scratch);
// The layer's alpha byte for an eye at height z (downwards).
uint32_t EnvCloudLayerAlpha(float eyeZ, float altitude, float opacity, float weight);

// --- The cloud object --------------------------------------------------------

struct CEnvClouds {
    CEnvironment* env = nullptr;
    MapRectF world = {};
    HGrTexture alpha[ENV_CLOUD_ALPHAS] = {};
    Coord2u alphaDims[ENV_CLOUD_ALPHAS] = {};
    float alphaKey[ENV_CLOUD_ALPHAS] = {};
    uint32_t alphaCount = 0;
    // A rebuild writes the textures of the last one again in place when
    // their size still fits (GrTextureBeginWrite), instead of new blocks.
    uint32_t alphaRewrites = 0;
    EnvCloudAlphaScratch alphaScratch;
    HGrGeoset disc = nullptr;
    HGrModel model[ENV_CLOUD_LAYERS] = {};
    bool usesAlpha[ENV_CLOUD_LAYERS] = {};
    EnvSkyLayers layers;  // the pairs of the last update
    bool layersValid = false;
    uint32_t envKey = 0;
    Coord2f scroll = {0.0f, 0.0f};
    uint32_t gate[2] = {};  // GrProgramGatePass words: with the alpha texture, without
    uint32_t modelBuilds = 0;
};

CEnvClouds* EnvCloudCreate(CEnvironment* env, const MapRectF& world);
void EnvCloudDestroy(CEnvClouds* clouds);
// Rebuilds every alpha texture from the terrain's heights (none without a
// device or a terrain).
void EnvCloudBuildAlpha(CEnvClouds* clouds, const TrnTerrain* terrain);
// Chooses the layers from env->cloudSelection, rebuilds the models when the
// choice or the environment's cloud key changed, and scrolls by the wind.
void EnvCloudUpdate(CEnvClouds* clouds, float seconds, const Coord3f& wind);
// Places the layers around the eye and appends those shown; a layer whose
// alpha is 0 ends the placement (it and the later ones are not drawn).
void EnvCloudCollect(CEnvClouds* clouds, const Coord3f& eye, TArray<HGrModel>* models);
void EnvCloudInvalidate(CEnvClouds* clouds);
