/*
 * Draws one world map as a stack of models: parchment at the bottom, then detail chunks, a
 * satellite picture or a blend of both, then frontier models, overlays, the footprint trail and an
 * edge frame. Explored bits from the sources table become corner coverages, which shape both the
 * chunk vertices and the satellite tiles' alpha. The setters store the view state, Update loads,
 * fades and expires chunks, and Render collects the models into batches and draws them.
 * RenderQuestMarker comes after Render, because Render picks the marker and its alpha. Map
 * positions have y running down and are negated for drawing.
 */
#include "Vh/Ui/Game/Map/GmMapView.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgLoad.h"
#include "Engine/Map/MapServices.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/Char/Cli/CharQuest.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Ui/Game/Map/GmMapHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
// kFvfTile goes with arrays of TileVertex and kFvfChunk with arrays of ChunkVertex, so a change to
// either struct's fields needs a matching change of its format code.
constexpr uint32_t kFvfTile = 0x101;
constexpr uint32_t kFvfChunk = 0x301;
constexpr uint32_t kParchmentTexSize = 512;
constexpr uint32_t kTrailSortGroup = 6;
// The marker quad is one unit wide, so this is its size in world-map units at marker scale 1.
// kMarkerFadeUnits is the distance to the player inside which RenderQuestMarker fades the marker
// out.
constexpr float kMarkerUnits = 24.0f;
constexpr float kMarkerFadeUnits = 36.0f;
// Side of one trail grid cell in game units. UpdateTrail uses it both to place the points and to
// find the player's own cell, so the two stay in step.
constexpr uint32_t kTrailCellGameUnits = 1152;
constexpr uint32_t kTrailPointLimit = 16383;  // 4 vertices each under 16-bit indices

struct TileVertex {
    float x, y, z;
    float u, v;
};
// e0 and e1 are a second texture coordinate pair. BuildChunkGeoset puts the same explored
// coverage, 0 to 1, in both.
struct ChunkVertex {
    float x, y, z;
    float u, v;
    float e0, e1;
};

const uint32_t* ModuleExploredBits() {
    return CharCliGetMapBits();
}
void ModuleExploredDims(uint32_t dims[2]) {
    CharCliGetMapDims(dims);
}
// The footprints' exploration grid of the agent view.
bool ModuleTrailGrid(const uint16_t** cells, uint32_t* columns, uint32_t* rows) {
    uint32_t size[2] = {0, 0};
    *cells = IAgentView::AvFootprintGetGrid(size);
    *columns = size[0];
    *rows = size[1];
    return *cells != nullptr;
}
bool ModuleMapRect(MapRectF* rect) {
    return MapGetRect(rect);
}
const GmMapViewSources kModuleSources = {ModuleExploredBits, ModuleExploredDims, ModuleTrailGrid,
                                         MissionCliGetMap,   MissionCliGetWorld, ModuleMapRect};
// Not null at any time: GmMapViewSetSources puts the module table back when it is given null, so
// the readers below use it without a check.
const GmMapViewSources* s_sources = &kModuleSources;

void CloseHandle(void* handle) {
    if (handle)
        HandleClose(static_cast<HHandle>(handle));
}

HGrTexture LoadTexture(uint32_t fileId, uint32_t flags) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return GrTextureLoad(path, flags);
}

HGrMaterial LayerMaterial(uint32_t layers, const HGrTexture* textures, const uint32_t* ops,
                          const uint32_t* layerFlags, const uint32_t* transforms, uint32_t sort) {
    return GrMaterialCreate(layers, textures, ops, layerFlags, nullptr, transforms,
                            GM_MAP_RENDER_FLAGS, sort);
}

// A new model's world matrix: the identity (a model has none of its own
// until one is stored).
HGrModel IdentityWorld(HGrModel model) {
    // A failed creation passes through as null, and AddModel later skips a null model.
    if (!model)
        return model;
    // GrModelSetTransform takes the matrix on top of the world stack, so the identity is pushed,
    // stored in the model and popped, which leaves the caller's world transform as it was.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    return model;
}

// One model of one geometry and one material; the model holds both.
HGrModel ModelOf(HHandle geometry, HGrMaterial material) {
    HGrModel model = IdentityWorld(GrModelCreate(1, &geometry, &material, nullptr, nullptr));
    CloseHandle(geometry);
    CloseHandle(material);
    return model;
}

// y1 is the top edge in render space and gets v 0, y0 the bottom edge with v1. Passing height /
// width as v1 keeps the overlay texture square on a map that is not: 400 wide and 200 high gives
// v1 0.5.
HGrGeoset QuadGeoset(float x0, float y0, float x1, float y1, float v1) {
    const TileVertex vertices[4] = {
        {x0, y1, 0, 0, 0}, {x1, y1, 0, 1, 0}, {x0, y0, 0, 0, v1}, {x1, y0, 0, 1, v1}};
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    return GrGeosetCreate(4, kFvfTile, vertices, 6, indices, 0);
}

bool GmMapSameRect(const GmMapRectF& a, const GmMapRectF& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

// Smallest power of two not below the value: 5 gives 8, 8 gives 8 and 0 gives 1. The value must
// not exceed 2^31; the caller passes spans inside one satellite tile.
uint32_t Pow2Ceil(uint32_t value) {
    uint32_t p = 1;
    while (p < value)
        p <<= 1;
    return p;
}

uint32_t Alpha255(float a) {
    // Written as a negated comparison so that NaN also ends up as 0, because converting NaN to an
    // integer is undefined. Values from 1 up give 255, and 0.5 gives 127.
    if (!(a > 0))
        return 0;
    if (a >= 1)
        return 255;
    return uint32_t(std::floor(a * 255.0f));
}

// Corner coverages of a block from its neighbourhood: TL, TR, BL, BR.
void CornerCoverage(uint32_t n, float out[4]) {
    auto count = [n](int a, int b, int c, int d) {
        return float(((n >> a) & 1) + ((n >> b) & 1) + ((n >> c) & 1) + ((n >> d) & 1)) / 4.0f;
    };
    out[0] = count(0, 1, 3, 4);
    out[1] = count(1, 2, 4, 5);
    out[2] = count(3, 4, 6, 7);
    out[3] = count(4, 5, 7, 8);
}

}  // namespace

// Returns null when the module's own table was active, so handing the result back to this function
// restores the former state. The table is kept by pointer and must outlive its use here.
const GmMapViewSources* GmMapViewSetSources(const GmMapViewSources* sources) {
    const GmMapViewSources* old = s_sources == &kModuleSources ? nullptr : s_sources;
    s_sources = sources ? sources : &kModuleSources;
    return old;
}

HGrTexture GmMapCreateEdgeRamp() {
    // Row i is 255 - floor(i * 255 / 31).
    uint8_t ramp[32 * 32];
    // The value runs from 255 in row 0 over 132 in row 15 to 0 in row 31, and is the same across a
    // row. GmMapEdgeGeoset therefore picks full or zero strength by the v coordinate.
    for (uint32_t i = 0; i < 32; ++i)
        std::memset(ramp + i * 32, int(255 - i * 255 / 31), 32);
    void* bits = ramp;
    return GrTextureCreate(&bits, GR_FORMAT_L8, Coord2u{32, 32}, 1, 0x20);
}

// Builds a frame in two parts. Four strips, band wide, run along the inside of inner and fall from
// full strength at its border to zero; four quads fill the space from inner out to outer at full
// strength. Rectangles are in render space, so y1 is the top. The strips overlap in the corners.
HGrGeoset GmMapEdgeGeoset(const GmMapRectF& inner, float band, const GmMapRectF& outer) {
    const float L = inner.x0, B = inner.y0, R = inner.x1, T = inner.y1, b = band;
    // Centres of the first and last texel, 1/64 and 63/64. Sampling at the centres keeps filtering
    // from mixing in the opposite end of the ramp.
    const float r0 = 0.5f / 32.0f, r31 = (32.0f - 0.5f) / 32.0f;
    const GmMapRectF& e = outer;
    const TileVertex v[16] = {
        {L, T, 0, r0, r0},       {L + b, T, 0, r31, r31}, {L, B, 0, r0, r0},
        {L + b, B, 0, r31, r31}, {R - b, T, 0, r31, r31}, {R, T, 0, r0, r0},
        {R - b, B, 0, r31, r31}, {R, B, 0, r0, r0},       {L, T - b, 0, r31, r31},
        {R, T - b, 0, r31, r31}, {L, B + b, 0, r31, r31}, {R, B + b, 0, r31, r31},
        {e.x0, e.y1, 0, r0, r0}, {e.x1, e.y1, 0, r0, r0}, {e.x0, e.y0, 0, r0, r0},
        {e.x1, e.y0, 0, r0, r0},
    };
    // The first 24 indices are the left, right, top and bottom strips, the last 24 the left,
    // right, top and bottom quads of the outer frame, two triangles each.
    const uint16_t idx[48] = {0, 1, 3,  0,  3,  2,  4, 5,  7,  4, 7,  6,  0,  5,  9,  0,
                              9, 8, 10, 11, 7,  10, 7, 2,  12, 0, 2,  12, 2,  14, 13, 15,
                              5, 5, 15, 7,  12, 13, 5, 12, 5,  0, 14, 2,  15, 2,  7,  15};
    return GrGeosetCreate(16, kFvfTile, v, 48, idx, 0);
}

HGrModel GmMapCreateEdgeModel(HGrGeoset geoset, HGrTexture ramp) {
    const uint32_t op = 15, layerFlags = 0x9a;
    return ModelOf(HandleFrom(geoset), LayerMaterial(1, &ramp, &op, &layerFlags, nullptr, 15));
}

const GmMapViewSources& GmMapViewGetSources() {
    return *s_sources;
}

// Packs the 3 by 3 blocks around (x, y) into nine bits, row by row from the upper left, with the
// block itself in bit 4. Blocks outside the grid read as unexplored, so at (0, 0) bits 0, 1, 2, 3
// and 6 are clear. No bits or an empty grid give 0.
uint32_t GmMapGetBlockNeighbours(const uint32_t* bits, const uint32_t mapDims[2], int x, int y) {
    if (!bits || !mapDims[0] || !mapDims[1])
        return 0;
    // Rows are whole 32-bit words. Columns past the last full word count as outside the grid,
    // which keeps the index within the row. In a grid 64 wide, block (33, 2) is bit 1 of word 2 *
    // 2 + 1 = 5.
    const uint32_t words = mapDims[0] / 32;
    uint32_t result = 0;
    uint32_t bit = 0;
    for (int by = y - 1; by <= y + 1; ++by) {
        // The bit number advances in the loop header so that a skipped block still takes up its
        // place.
        for (int bx = x - 1; bx <= x + 1; ++bx, ++bit) {
            if (bx < 0 || by < 0 || uint32_t(bx) >= words * 32 || uint32_t(by) >= mapDims[1])
                continue;
            if ((bits[size_t(by) * words + uint32_t(bx) / 32] >> (uint32_t(bx) % 32)) & 1)
                result |= 1u << bit;
        }
    }
    return result;
}

// Finds the part of a tile that an update touches and sizes an alpha image for it. Returns false,
// with region unwritten, when they do not overlap. The image sides are powers of two, from one DXT
// block up to the tile size.
bool GmMapSatelliteAlphaRegion(const GmMapRectU& tile, const GmMapRectU& update, uint32_t tileSize,
                               uint32_t pictureW, uint32_t pictureH, GmMapAlphaRegion* region) {
    const uint32_t x0 = std::max(tile.x0, update.x0), y0 = std::max(tile.y0, update.y0);
    const uint32_t x1 = std::min(tile.x1, update.x1), y1 = std::min(tile.y1, update.y1);
    if (x0 >= x1 || y0 >= y1)
        return false;
    uint32_t width = std::max(GM_MAP_DXT_BLOCK, std::min(Pow2Ceil(x1 - x0), tileSize));
    uint32_t height = std::max(GM_MAP_DXT_BLOCK, std::min(Pow2Ceil(y1 - y0), tileSize));
    // An image that would pass the picture's end is moved back to finish there. For a tile 0..512
    // and an update 500..520 the overlap is 12 texels and the width 16: in a picture 1024 wide x0
    // stays 500 and 12 columns are copied, in one 512 wide x0 becomes 496 and all 16 are.
    region->x0 = x0 + width > pictureW && pictureW >= width ? pictureW - width : x0;
    region->y0 = y0 + height > pictureH && pictureH >= height ? pictureH - height : y0;
    region->width = width;
    region->height = height;
    // The widened image may reach past the tile's right or bottom edge (the
    // tile's texture ends there): only what lies in the tile is written.
    region->blitW = std::min(width, tile.x1 - region->x0);
    region->blitH = std::min(height, tile.y1 - region->y0);
    return true;
}

// A mission row has two rectangles. An outpost prefers the first and any other map kind the
// second; when the preferred one is all zero the other is returned. If both are zero the result is
// zero too, which GmMapGetMissionMarkerPos checks for.
GmMapRectU GmMapGetMissionRect(uint32_t missionId) {
    const ConstMission* row = GmMapGetMissionRow(missionId);
    const uint32_t* a = row->rects[0];
    const uint32_t* b = row->rects[1];
    const bool outpost = s_sources->missionMap() == MISSION_MAP_OUTPOST;
    const uint32_t* first = outpost ? a : b;
    const uint32_t* second = outpost ? b : a;
    const uint32_t* chosen = (first[0] | first[1] | first[2] | first[3]) ? first : second;
    return GmMapRectU{chosen[0], chosen[1], chosen[2], chosen[3]};
}

uint32_t GmMapGetActiveQuestMission() {
    uint32_t quest = 0, mission = GM_MAP_NO_MISSION;
    if (!CharCliQuestGetActive(&quest, nullptr, &mission))
        return GM_MAP_NO_MISSION;
    return mission;
}

GmMapPos GmMapGamePosToWorld(const GmMapRectU& mapRect, const GmMapPos& gamePos) {
    // An empty map rectangle has no scale to apply, so its upper left corner stands in for the
    // position.
    if (mapRect.x0 >= mapRect.x1 || mapRect.y0 >= mapRect.y1)
        return GmMapPos{float(mapRect.x0), float(mapRect.y0)};
    MapRectF bounds{};
    s_sources->mapRect(&bounds);
    // Game y runs up and world-map y runs down, so y is measured from the top of the game bounds.
    // The point (bounds.x0, bounds.y1) lands exactly on (mapRect.x0, mapRect.y0).
    return GmMapPos{(gamePos.x - bounds.x0) / GM_MAP_GAME_UNITS + float(mapRect.x0),
                    (bounds.y1 - gamePos.y) / GM_MAP_GAME_UNITS + float(mapRect.y0)};
}

// Returns (+inf, +inf), which the marker code reads as no marker, for no mission, an empty map
// rectangle, a mission of another world, or a row with neither a position nor a rectangle.
GmMapPos GmMapGetMissionMarkerPos(const GmMapRectU& mapRect, uint32_t missionId) {
    const GmMapPos none{kInf, kInf};
    if (missionId == GM_MAP_NO_MISSION || mapRect.x0 >= mapRect.x1 || mapRect.y0 >= mapRect.y1)
        return none;
    const ConstMission* row = GmMapGetMissionRow(missionId);
    if (row->world != s_sources->missionWorld())
        return none;
    // A position in the row wins and is raised by 35 units, as y runs down. Otherwise the
    // rectangle's middle is taken in whole units: edges 10 and 21 give 15.
    if (row->x || row->y)
        return GmMapPos{float(row->x), float(row->y) - 35.0f};
    const GmMapRectU rect = GmMapGetMissionRect(missionId);
    if (!(rect.x0 | rect.y0 | rect.x1 | rect.y1))
        return none;
    return GmMapPos{float((rect.x0 + rect.x1) >> 1), float((rect.y0 + rect.y1) >> 1)};
}

bool GmMapIsTrailShown(uint32_t mapKind, uint32_t missionFlags) {
    return mapKind != 0 && !(missionFlags & GM_MAP_MISSION_FLAG_NO_TRAIL);
}

// --- Construction ---

CGmMapView::CGmMapView(uint32_t world, uint32_t flags) : m_world(world), m_flags(flags) {
    m_overlayTexture = LoadTexture(GM_MAP_FILE_OVERLAY, 0x10);
    m_frontier.Init(world);

    const ConstWorld* row = ConstWorldGetData(world);
    m_parchmentCX = row->parchmentCX;
    m_parchmentCY = row->parchmentCY;
    m_satelliteCX = row->satelliteCX;
    m_satelliteCY = row->satelliteCY;
    m_chunkCX = row->chunkCX;
    m_chunkCY = row->chunkCY;
    // The satellite picture has 64 texels for each chunk across. With 32 chunks over 4 tiles a
    // tile is 32 * 64 / 4 = 512 texels wide. A world without satellite columns gets 0, which turns
    // the satellite code off.
    m_satTileSize = m_satelliteCX ? m_chunkCX * 64 / m_satelliteCX : 0;
    m_width = float(m_chunkCX) * GM_MAP_CHUNK_UNITS;
    m_height = float(m_chunkCY) * GM_MAP_CHUNK_UNITS;
    // The row's y runs down, so bottom and top change places when negated: y0 is the lower edge in
    // render space.
    m_worldBounds =
        GmMapRectF{float(row->left), -float(row->bottom), float(row->right), -float(row->top)};
    m_edgeRect = m_worldBounds;
    // Both coordinates at infinity mean that the marker has no position. The later tests compare
    // for exactly this value, so it must be in place before the Update at the end of the
    // constructor.
    for (Marker& marker : m_markers)
        marker = Marker{{kInf, kInf}, 0, nullptr};

    const uint32_t overlayOp = 15, overlayFlags = 0xe1a;
    // Bit 0 of the flags adds overlays A and B. Update and Render test the same bit before they
    // use these models.
    if (m_flags & 1) {
        const HGrTexture textures[2] = {LoadTexture(GM_MAP_FILE_OVERLAY_A0, 0),
                                        LoadTexture(GM_MAP_FILE_OVERLAY_A1, 0)};
        const uint32_t ops[2] = {7, 7}, layerFlags[2] = {0xe1a, 0xe1a}, transforms[2] = {0, 1};
        m_overlayA = ModelOf(HandleFrom(QuadGeoset(0, -m_height, m_width, 0, m_height / m_width)),
                             LayerMaterial(2, textures, ops, layerFlags, transforms, 0));
        CloseHandle(textures[0]);
        CloseHandle(textures[1]);
        HGrTexture b = LoadTexture(GM_MAP_FILE_OVERLAY_B, 0);
        const uint32_t transform = 0;
        m_overlayB = ModelOf(HandleFrom(QuadGeoset(0, -m_height, m_width, 0, m_height / m_width)),
                             LayerMaterial(1, &b, &overlayOp, &overlayFlags, &transform, 0));
        CloseHandle(b);
    }
    {
        HGrTexture c = LoadTexture(GM_MAP_FILE_OVERLAY_C, 0);
        const uint32_t transform = 0;
        m_overlayC = ModelOf(HandleFrom(QuadGeoset(0, -m_height, m_width, 0, m_height / m_width)),
                             LayerMaterial(1, &c, &overlayOp, &overlayFlags, &transform, 0));
        CloseHandle(c);
        // The quad's u runs from 0 to 1 over the map's width. On a map no wider than it is high,
        // this scale makes one texture unit cover 192 world-map units.
        const float scale = float(std::min(m_chunkCX, m_chunkCY)) * GM_MAP_CHUNK_UNITS / 192.0f;
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformScaleUniform(GR_TRANSFORM_TEXTURE, scale);
        GrModelSetTextureTransform(m_overlayC, 0);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    }

    m_edgeRamp = GmMapCreateEdgeRamp();
    UpdateEdgeModel();

    // Parchment tiles.
    {
        const uint32_t tiles = m_parchmentCX * m_parchmentCY;
        TArray<HHandle> geometry;
        TArray<HGrMaterial> materials;
        // Tiles are placed one texel closer than their own width, so neighbours overlap and no gap
        // shows. With two columns of 512 units each the step is 511: the tiles cover 0..512 and
        // 511..1023. The maximum with 1 keeps a world without parchment from dividing by zero.
        const float stepX = float(kParchmentTexSize - 1) * m_width /
                            float(kParchmentTexSize * std::max(1u, m_parchmentCX));
        const float stepY = float(kParchmentTexSize - 1) * m_height /
                            float(kParchmentTexSize * std::max(1u, m_parchmentCY));
        const float inset = 0.5f / float(kParchmentTexSize);
        for (uint32_t i = 0; i < tiles; ++i) {
            const uint32_t tx = i % m_parchmentCX, ty = i / m_parchmentCX;
            const ConstFileName file = ConstWorldMapGetParchmentFile(world, ConstWorldCell{tx, ty});
            // A cell without a picture gets a solid black tile.
            HGrTexture texture = file ? GrTextureLoad(file, 48) : GrTextureCreateSolid(0xff000000);
            const uint32_t op = 7, layerFlags = 0x19a;
            materials.Add(LayerMaterial(1, &texture, &op, &layerFlags, nullptr, 0));
            CloseHandle(texture);
            const float x0 = float(tx) * stepX, x1 = x0 + m_width / float(m_parchmentCX);
            const float y1 = -float(ty) * stepY, y0 = y1 - m_height / float(m_parchmentCY);
            const TileVertex v[4] = {{x0, y1, 0, inset, inset},
                                     {x1, y1, 0, 1 - inset, inset},
                                     {x0, y0, 0, inset, 1 - inset},
                                     {x1, y0, 0, 1 - inset, 1 - inset}};
            const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
            geometry.Add(HandleFrom(GrGeosetCreate(4, kFvfTile, v, 6, idx, 0)));
        }
        m_parchment =
            IdentityWorld(GrModelCreate(tiles, geometry.Ptr(), materials.Ptr(), nullptr, nullptr));
        for (uint32_t i = 0; i < tiles; ++i) {
            CloseHandle(geometry[i]);
            CloseHandle(materials[i]);
        }
    }
    CreateSatelliteModel();
    m_frontier.BuildModels(&m_frontierModels);

    {
        m_trailDynaset = GrDynasetCreate(kFvfTile, 0);
        HGrTexture texture = LoadTexture(GM_MAP_FILE_TRAIL, 0);
        const uint32_t op = 7, layerFlags = 0x192;
        HGrMaterial material = LayerMaterial(1, &texture, &op, &layerFlags, nullptr, 15);
        CloseHandle(texture);
        // The model is built without ModelOf, since that would close the dynaset handle, which
        // UpdateTrail still needs for writing. The destructor closes it.
        HHandle geometry = HandleFrom(m_trailDynaset);
        m_trail = IdentityWorld(GrModelCreate(1, &geometry, &material, nullptr, nullptr));
        CloseHandle(material);
        GrModelSetSortGroup(m_trail, kTrailSortGroup);
    }
    {
        HGrTexture texture = LoadTexture(GM_MAP_FILE_MARKER, 0);
        const uint32_t op = 7, layerFlags = 0x99a, transform = 0;
        for (uint32_t i = 0; i < 2; ++i) {
            HGrMaterial material = LayerMaterial(1, &texture, &op, &layerFlags, &transform, 0);
            m_markers[i].model =
                ModelOf(HandleFrom(QuadGeoset(-0.5f, -0.5f, 0.5f, 0.5f, 1)), material);
            GrModelSetSortGroup(m_markers[i].model, kTrailSortGroup);
            GrModelEnable(m_markers[i].model, false);
            GrTransformPush(GR_TRANSFORM_TEXTURE);
            GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
            // Both markers share one texture. Each shows half of its width: u is halved, and
            // marker 0 is moved on by 0.5.
            GrTransformTranslate(GR_TRANSFORM_TEXTURE, Coord3f{i == 0 ? 0.5f : 0.0f, 0, 0});
            GrTransformScale(GR_TRANSFORM_TEXTURE, Coord3f{0.5f, 1, 1});
            GrModelSetTextureTransform(m_markers[i].model, 0);
            GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
        }
        CloseHandle(texture);
    }
    // The first batch starts at model 0. Render puts this entry back each time it clears the list.
    m_batches.Add(0);
    // A tick of zero length gives the drifting overlays their texture transforms before anything
    // is drawn.
    Update(0);
}

CGmMapView::~CGmMapView() {
    CloseHandle(m_overlayA);
    CloseHandle(m_overlayB);
    CloseHandle(m_overlayC);
    CloseHandle(m_edge);
    CloseHandle(m_edgeRamp);
    for (unsigned i = m_frontierModels.Count(); i-- > 0;)
        CloseHandle(m_frontierModels[i]);
    CloseHandle(m_parchment);
    CloseHandle(m_trailDynaset);
    CloseHandle(m_trail);
    for (Marker& marker : m_markers)
        CloseHandle(marker.model);
    for (unsigned i = 0; i < m_satTextures.Count(); ++i)
        CloseHandle(m_satTextures[i]);
    CloseHandle(m_satellite);
    // Removing from the end means no other chunk has to be moved into the gap.
    while (m_chunks.Count())
        DeleteChunk(m_chunks.Count() - 1);
    CloseHandle(m_overlayTexture);
}

// --- Settings ---

void CGmMapView::SetMapRect(const GmMapRectU& rect) {
    m_mapRect = rect;
}

void CGmMapView::SetWorldBounds(const GmMapRectF& rect) {
    // The caller's y runs down. The rectangle is turned into render space before the comparison,
    // because m_worldBounds is kept in that form.
    const GmMapRectF bounds{rect.x0, -rect.y1, rect.x1, -rect.y0};
    if (GmMapSameRect(bounds, m_worldBounds))
        return;
    m_worldBounds = bounds;
    // The frame's outer rectangle starts again from the new bounds; SetViewRect extends it from
    // there.
    m_edgeRect = bounds;
    if (m_edge)
        UpdateEdgeModel();
}

void CGmMapView::SetViewRect(const GmMapRectF& rect) {
    m_viewRect = rect;
    // The outer rectangle only grows here, so the frame reaches past each view rectangle given
    // since the bounds were last set. While the view moves inside it, the geometry is left alone.
    const GmMapRectF grown{std::min(m_edgeRect.x0, rect.x0), std::min(m_edgeRect.y0, -rect.y1),
                           std::max(m_edgeRect.x1, rect.x1), std::max(m_edgeRect.y1, -rect.y0)};
    if (GmMapSameRect(grown, m_edgeRect))
        return;
    m_edgeRect = grown;
    if (m_edge)
        UpdateEdgeModel();
}

void CGmMapView::SetChunkRect(const GmMapRectF& rect) {
    const float w = rect.x1 - rect.x0, h = rect.y1 - rect.y0;
    // The counts change only when the size does, by more than 0.01, so rounding noise while
    // panning cannot make them flicker.
    if (std::fabs(w - m_lastChunkW) > 0.01f || std::fabs(h - m_lastChunkH) > 0.01f) {
        m_lastChunkW = w;
        m_lastChunkH = h;
        // The extra column covers a rectangle that starts inside a chunk: one 2 chunks wide that
        // begins at 0.5 touches chunks 0, 1 and 2, which is ceil(2) + 1.
        m_chunkColumns = uint32_t(std::max(0.0f, std::ceil(w / GM_MAP_CHUNK_UNITS))) + 1;
        m_chunkRows = uint32_t(std::max(0.0f, std::ceil(h / GM_MAP_CHUNK_UNITS))) + 1;
    }
    m_firstChunkX = int(std::floor(rect.x0 / GM_MAP_CHUNK_UNITS));
    m_firstChunkY = int(std::floor(rect.y0 / GM_MAP_CHUNK_UNITS));
    UpdateChunks();
}

// Despite the name, 1 is fully visible and 0 invisible. The value multiplies the alpha of what
// lies above the parchment; the parchment keeps full alpha.
void CGmMapView::SetTransparency(float transparency) {
    m_transparency = transparency;
    ASSERT_TEXT(m_transparency >= 0.0f && m_transparency <= 1.0f,
                "m_transparency >= 0.0f && m_transparency <= 1.0f");
}

// Blends the two pictures: 0 draws the satellite alone, 1 the chunks alone, and values between
// draw both.
void CGmMapView::SetAmount(float amount) {
    ASSERT_TEXT(amount >= 0.0f && amount <= 1.0f, "amount >= 0.0f && amount <= 1.0f");
    m_amount = amount;
}

void CGmMapView::SetMarkerScale(float scale) {
    m_markerScale = scale;
}

void CGmMapView::SetTrailEnabled(bool enabled) {
    m_trailEnabled = enabled;
}

void CGmMapView::SetPlayerPos(const GmMapPos& pos) {
    // (0, 0) stands for a position not yet given. The first real one sets the markers again,
    // because marker 0's angle may depend on the player; later moves do not turn it here.
    const bool wasUnset = m_player.x == 0 && m_player.y == 0;
    m_player = pos;
    if (wasUnset)
        SetQuestMarkers(m_questId, m_markers[0].pos, m_markers[1].pos);
}

void CGmMapView::UpdateMarkerAngle() {
    const GmMapPos pos = m_markers[0].pos;
    if (pos.x == kInf && pos.y == kInf)
        return;
    if (m_mapRect.x0 >= m_mapRect.x1 || m_mapRect.y0 >= m_mapRect.y1)
        return;
    const float cx = pos.x - float(m_mapRect.x0 + m_mapRect.x1) / 2;
    const float cy = pos.y - float(m_mapRect.y0 + m_mapRect.y1) / 2;
    const float px = pos.x - m_player.x, py = pos.y - m_player.y;
    // The marker points along the line from the map's centre, unless the player lies on the far
    // side of it. With the centre at (50, 50), the marker at (120, 50) and the player at (130,
    // 50), the product is -10 * 70 = -700, so the direction from the player, (-10, 0), is used.
    const bool usePlayer = px * cx + py * cy < 0;
    const float vx = usePlayer ? px : cx, vy = usePlayer ? py : cy;
    m_markers[0].angle = std::atan2(-vy, vx);
}

void CGmMapView::SetQuestMarkers(int questId, const GmMapPos& pos0, const GmMapPos& pos1) {
    m_questId = questId;
    m_markers[0].pos = pos0;
    m_markers[1].pos = pos1;
    m_markers[0].angle = 0;
    UpdateMarkerAngle();
    for (Marker& marker : m_markers)
        GrModelEnable(marker.model, !(marker.pos.x == kInf && marker.pos.y == kInf));
}

void CGmMapView::ClearQuestMarkers() {
    SetQuestMarkers(-1, GmMapPos{kInf, kInf}, GmMapPos{kInf, kInf});
}

// --- Chunks ---

CGmMapView::Chunk* CGmMapView::FindChunk(int x, int y) const {
    for (unsigned i = 0; i < m_chunks.Count(); ++i)
        if (m_chunks[i]->x == x && m_chunks[i]->y == y)
            return m_chunks[i];
    return nullptr;
}

bool CGmMapView::GetChunk(int x, int y, HGrModel* model, float* fade) const {
    const Chunk* chunk = FindChunk(x, y);
    if (!chunk)
        return false;
    *model = chunk->model;
    *fade = chunk->fade;
    return true;
}

namespace {

template <class T>
void GmMapRemoveValue(TArray<T>* array, T value) {
    // Removes the first match and keeps the order of the rest. That is enough for the queues,
    // which hold a chunk at most once.
    for (unsigned i = 0; i < array->Count(); ++i) {
        if ((*array)[i] != value)
            continue;
        for (unsigned j = i + 1; j < array->Count(); ++j)
            (*array)[j - 1] = (*array)[j];
        array->SetCount(array->Count() - 1);
        return;
    }
}

}  // namespace

void CGmMapView::DeleteChunk(unsigned index) {
    Chunk* chunk = m_chunks[index];
    // Both queues hold plain pointers to the chunk, so it has to leave them before it is deleted.
    GmMapRemoveValue(&m_fadeQueue, chunk);
    GmMapRemoveValue(&m_pendingQueue, chunk);
    CloseHandle(chunk->file);
    CloseHandle(chunk->model);
    delete chunk;
    // The last chunk takes the freed place. Order in this array carries no meaning, as FindChunk
    // goes by coordinates, but a loop that deletes must look at the same index again.
    m_chunks[index] = m_chunks[m_chunks.Count() - 1];
    m_chunks.SetCount(m_chunks.Count() - 1);
}

// Marks the chunks in the current window as seen and requests those that are missing. The window
// may hang over the map's edge; cells outside the world are skipped.
void CGmMapView::UpdateChunks() {
    for (uint32_t r = 0; r < m_chunkRows; ++r) {
        for (uint32_t c = 0; c < m_chunkColumns; ++c) {
            const int x = m_firstChunkX + int(c), y = m_firstChunkY + int(r);
            if (x < 0 || y < 0 || uint32_t(x) >= m_chunkCX || uint32_t(y) >= m_chunkCY)
                continue;
            if (Chunk* chunk = FindChunk(x, y)) {
                chunk->lastSeen = m_time;
                continue;
            }
            // Zero means the device could not draw the chunk material, so no further pictures are
            // requested.
            if (!m_materialFlags)
                continue;
            // The chunk is recorded even when it has no file. The record keeps this cell from
            // being looked up again on each call, until it expires.
            auto* chunk = new Chunk{x, y, GM_MAP_CHUNK_FADE, nullptr, m_time, nullptr};
            m_chunks.Add(chunk);
            const ConstFileName file =
                ConstWorldMapGetChunkFile(m_world, ConstWorldCell{uint32_t(x), uint32_t(y)});
            if (file)
                chunk->file = FileOpen(file, 1, nullptr);
            if (chunk->file)
                m_pendingQueue.Add(chunk);
        }
    }
}

// Makes one quad for each block. Vertices are not shared, so each quad carries its own block's
// corner coverages. The explored grid is addressed in blocks of the whole world: column 3 of chunk
// 2 is block 2 * GM_MAP_CHUNK_BLOCKS + 3.
HGrGeoset CGmMapView::BuildChunkGeoset(int cx, int cy) const {
    const uint32_t* bits = s_sources->exploredBits();
    uint32_t dims[2] = {0, 0};
    s_sources->exploredDims(dims);
    ChunkVertex vertices[GM_MAP_CHUNK_BLOCKS * GM_MAP_CHUNK_BLOCKS * 4];
    uint16_t indices[GM_MAP_CHUNK_BLOCKS * GM_MAP_CHUNK_BLOCKS * 6];
    const float x0 = float(cx) * GM_MAP_CHUNK_UNITS, y0 = float(cy) * GM_MAP_CHUNK_UNITS;
    const float step = 1.0f / float(GM_MAP_CHUNK_BLOCKS);
    unsigned v = 0, n = 0;
    for (uint32_t row = 0; row < GM_MAP_CHUNK_BLOCKS; ++row) {
        for (uint32_t col = 0; col < GM_MAP_CHUNK_BLOCKS; ++col) {
            const uint32_t neighbours =
                GmMapGetBlockNeighbours(bits, dims, cx * int(GM_MAP_CHUNK_BLOCKS) + int(col),
                                        cy * int(GM_MAP_CHUNK_BLOCKS) + int(row));
            float e[4];
            CornerCoverage(neighbours, e);
            const float qx = x0 + float(col * GM_MAP_BLOCK_UNITS);
            const float qy = y0 + float(row * GM_MAP_BLOCK_UNITS);
            const float b = float(GM_MAP_BLOCK_UNITS);
            const float u = float(col) * step, t = float(row) * step;
            vertices[v + 0] = ChunkVertex{qx, -qy, 0, u, t, e[0], e[0]};
            vertices[v + 1] = ChunkVertex{qx + b, -qy, 0, u + step, t, e[1], e[1]};
            vertices[v + 2] = ChunkVertex{qx, -(qy + b), 0, u, t + step, e[2], e[2]};
            vertices[v + 3] = ChunkVertex{qx + b, -(qy + b), 0, u + step, t + step, e[3], e[3]};
            const uint16_t quad[6] = {uint16_t(v), uint16_t(v + 3), uint16_t(v + 2),
                                      uint16_t(v), uint16_t(v + 1), uint16_t(v + 3)};
            std::memcpy(indices + n, quad, sizeof(quad));
            v += 4;
            n += 6;
        }
    }
    return GrGeosetCreate(v, kFvfChunk, vertices, n, indices, 0);
}

// False means try again later, as the file is not ready or chunks are turned off. True means the
// chunk is finished with, whether it got a model or not, and Update takes it off the pending
// queue.
bool CGmMapView::LoadChunk(Chunk* chunk) {
    ASSERT_TEXT(!chunk->model, "!chunk->model");
    ASSERT_TEXT(chunk->file, "chunk->file");
    if (!m_materialFlags || !FileIsReady(chunk->file))
        return false;
    uint32_t bytes = 0;
    const uint8_t* data = FileLock(chunk->file, &bytes);
    void** bits = nullptr;
    uint32_t format = 0, levels = 0;
    Coord2u dims{0, 0};
    if (!data || !GrImageLoadFromMemory(bytes, data, &bits, nullptr, &format, &dims, &levels) ||
        !bits) {
        const ConstFileName file = ConstWorldMapGetChunkFile(
            m_world, ConstWorldCell{uint32_t(chunk->x), uint32_t(chunk->y)});
        LogMsg(LOG_ERROR, "GmMapView: chunk picture %u (world %u, chunk %d, %d) does not decode",
               ConstArchiveNameFileId(file), m_world, chunk->x, chunk->y);
        if (data)
            FileUnlock(chunk->file, data);
        // A picture that does not decode leaves an empty chunk without a file. It is not pending
        // any more, so the message comes once for as long as this chunk record lives.
        CloseHandle(chunk->file);
        chunk->file = nullptr;
        return true;
    }
    HGrTexture texture = GrTextureCreate(bits, format, dims, levels, 0x21);
    ASSERT_TEXT(m_materialFlags, "m_materialFlags");
    const uint32_t bufferOp = 7, stageCount = 2;
    const uint32_t argMask[2] = {9, 514};
    const HGrTexture textures[2] = {texture, m_overlayTexture};
    const uint32_t colorOp[2] = {0, 0}, alphaOp[2] = {16, 13}, texFlags[2] = {384, 384};
    const int32_t texArray[2] = {0, 1};
    const uint32_t texTransform[2] = {0xffffffffu, 0xffffffffu};
    HGrMaterial material =
        GrMaterialCreateMultipass(1, &bufferOp, &stageCount, 2, argMask, textures, colorOp, alphaOp,
                                  texFlags, texArray, texTransform, GM_MAP_RENDER_FLAGS, 0);
    bool usable = true;
    // The value 1 asks for a single check of the material on the device. The first picture settles
    // it: 2 for usable, 0 for no detail chunks from then on.
    if (m_materialFlags == 1) {
        if (material && GrDeviceValidateMaterial(nullptr, material)) {
            m_materialFlags = 2;
        } else {
            LogMsg(LOG_ERROR, "GmMapView: the device cannot draw the chunk material; no detail");
            m_materialFlags = 0;
            usable = false;
        }
    }
    // ModelOf takes the material over, so only the other branch closes it here.
    if (usable && material)
        chunk->model = ModelOf(HandleFrom(BuildChunkGeoset(chunk->x, chunk->y)), material);
    else
        CloseHandle(material);
    CloseHandle(texture);
    FileUnlock(chunk->file, data);
    return true;
}

// Gives loaded chunks in the half-open range fresh coverages. Chunks still waiting need nothing,
// since LoadChunk reads the explored bits when it builds their geometry.
void CGmMapView::RebuildChunkGeosets(int x0, int y0, int x1, int y1) {
    for (int y = std::max(0, y0); y < y1; ++y) {
        for (int x = std::max(0, x0); x < x1; ++x) {
            Chunk* chunk = FindChunk(x, y);
            if (!chunk || !chunk->model)
                continue;
            HGrGeoset geoset = BuildChunkGeoset(x, y);
            GrModelSetGeometry(chunk->model, 0, HandleFrom(geoset));
            CloseHandle(geoset);
        }
    }
}

// --- Edge ---

void CGmMapView::UpdateEdgeModel() {
    // The frame moves inward by 4 units for each parchment tile beyond the first along the longer
    // side: 3 by 2 tiles give 8.
    const float pad = float((std::max(m_parchmentCX, m_parchmentCY) - 1) * 4);
    const GmMapRectF inner{m_worldBounds.x0 + pad, m_worldBounds.y0 + pad, m_worldBounds.x1 - pad,
                           m_worldBounds.y1 - pad};
    // The bounds against the world row's own (render space x0, -y1, x1, -y0).
    const ConstWorld* row = ConstWorldGetData(m_world);
    const float rx0 = float(row->left), rx1 = float(row->right);
    const float ry0 = -float(row->bottom), ry1 = -float(row->top);
    const bool overlap = std::min(m_worldBounds.x1, rx1) > std::max(m_worldBounds.x0, rx0) &&
                         std::min(m_worldBounds.y1, ry1) > std::max(m_worldBounds.y0, ry0);
    // Bounds that overlap the world's own rectangle get the wide fade, others the narrow one.
    // Touching edges do not count as overlap.
    m_edgeBand = overlap ? 85.0f : 16.0f;
    HGrGeoset geoset = GmMapEdgeGeoset(inner, m_edgeBand, m_edgeRect);
    // An existing model gets new geometry and keeps its material and handle. The geoset handle is
    // closed here in that case, and by ModelOf when the model is first made.
    if (m_edge) {
        GrModelSetGeometry(m_edge, 0, HandleFrom(geoset));
        CloseHandle(geoset);
        return;
    }
    m_edge = GmMapCreateEdgeModel(geoset, m_edgeRamp);
}

// --- Satellite ---

void CGmMapView::CreateSatelliteModel() {
    const uint32_t tiles = m_satelliteCX * m_satelliteCY;
    const uint32_t size = m_satTileSize;
    // Without tiles the model stays null and AddModel leaves it out.
    if (!tiles || size < GM_MAP_DXT_BLOCK)
        return;
    TArray<HHandle> geometry;
    TArray<HGrMaterial> materials;
    const float stepX = m_width / float(m_satelliteCX), stepY = m_height / float(m_satelliteCY);
    const float inset = 0.5f / float(size);
    for (uint32_t i = 0; i < tiles; ++i) {
        const uint32_t tx = i % m_satelliteCX, ty = i / m_satelliteCX;
        // The picture is copied into a texture of the view's own, because UpdateSatelliteAlpha
        // later overwrites the alpha in it.
        HGrTexture texture = GrTextureCreateEmpty(GR_FORMAT_DXT3, Coord2u{size, size}, 1, 0x170);
        const ConstFileName file = ConstWorldMapGetSatelliteFile(m_world, ConstWorldCell{tx, ty});
        if (file) {
            HGrTexture picture = GrTextureLoad(file, 2);
            if (picture)
                GrTextureBlt(texture, Coord2u{0, 0}, picture, 0);
            CloseHandle(picture);
        }
        // Tiles are added row by row, also those without a picture, so that ty * m_satelliteCX +
        // tx finds the right texture in UpdateSatelliteAlpha.
        m_satTextures.Add(texture);
        const uint32_t op = 7, layerFlags = 0x19a;
        materials.Add(LayerMaterial(1, &texture, &op, &layerFlags, nullptr, 0));
        const float x0 = float(tx) * stepX, x1 = x0 + stepX;
        const float y1 = -float(ty) * stepY, y0 = y1 - stepY;
        const TileVertex v[4] = {{x0, y1, 0, inset, inset},
                                 {x1, y1, 0, 1 - inset, inset},
                                 {x0, y0, 0, inset, 1 - inset},
                                 {x1, y0, 0, 1 - inset, 1 - inset}};
        const uint16_t idx[6] = {0, 1, 2, 2, 1, 3};
        geometry.Add(HandleFrom(GrGeosetCreate(4, kFvfTile, v, 6, idx, 0)));
    }
    UpdateSatelliteAlpha(0, 0, m_satelliteCX * size, m_satelliteCY * size);
    m_satellite =
        IdentityWorld(GrModelCreate(tiles, geometry.Ptr(), materials.Ptr(), nullptr, nullptr));
    for (uint32_t i = 0; i < tiles; ++i) {
        CloseHandle(geometry[i]);
        CloseHandle(materials[i]);
    }
}

// Rewrites the satellite's alpha from the explored grid for a rectangle in picture texels, with
// one DXT block to each explored block. The start is rounded down to a block edge, and the end is
// cut to the picture.
void CGmMapView::UpdateSatelliteAlpha(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    const uint32_t size = m_satTileSize;
    if (!m_satTextures.Count() || size < GM_MAP_DXT_BLOCK)
        return;
    const uint32_t pictureW = m_satelliteCX * size, pictureH = m_satelliteCY * size;
    const uint32_t* bits = s_sources->exploredBits();
    uint32_t dims[2] = {0, 0};
    s_sources->exploredDims(dims);
    // Explored blocks come from the server: a grid of another size than the
    // picture's blocks reads only where both exist.
    x0 -= x0 % GM_MAP_DXT_BLOCK;
    y0 -= y0 % GM_MAP_DXT_BLOCK;
    const GmMapRectU update{x0, y0, std::min(x1, pictureW), std::min(y1, pictureH)};
    // Texel positions within a block. The weight 1 is left out because that point is the first
    // texel of the next block, which has the same corner value.
    static const float kWeights[4] = {0, 0.25f, 0.5f, 0.75f};
    for (uint32_t ty = 0; ty < m_satelliteCY; ++ty) {
        for (uint32_t tx = 0; tx < m_satelliteCX; ++tx) {
            const GmMapRectU tile{tx * size, ty * size, tx * size + size, ty * size + size};
            GmMapAlphaRegion region;
            if (!GmMapSatelliteAlphaRegion(tile, update, size, pictureW, pictureH, &region))
                continue;
            const uint32_t blocksX = region.width / GM_MAP_DXT_BLOCK;
            const uint32_t blocksY = region.height / GM_MAP_DXT_BLOCK;
            m_alphaBlocks.SetCount(blocksX * blocksY * 16);
            std::memset(m_alphaBlocks.Ptr(), 0, m_alphaBlocks.Count());
            for (uint32_t by = 0; by < blocksY; ++by) {
                for (uint32_t bx = 0; bx < blocksX; ++bx) {
                    const uint32_t n =
                        GmMapGetBlockNeighbours(bits, dims, int(region.x0 / GM_MAP_DXT_BLOCK + bx),
                                                int(region.y0 / GM_MAP_DXT_BLOCK + by));
                    // No explored block around it leaves the alpha at the zeros set above.
                    if (!n)
                        continue;
                    float c[4];
                    CornerCoverage(n, c);
                    uint8_t* block = m_alphaBlocks.Ptr() + (by * blocksX + bx) * 16;
                    // Blends the four corners to each texel and stores 4-bit alpha, the even texel
                    // of a pair in the low half of the byte. With only the upper left corner at 1,
                    // row 1, column 2 gives 0.75 * 0.5 = 0.375, which becomes 5 in the low half of
                    // byte 3.
                    for (uint32_t j = 0; j < 4; ++j) {
                        const float left = c[0] * (1 - kWeights[j]) + c[2] * kWeights[j];
                        const float right = c[1] * (1 - kWeights[j]) + c[3] * kWeights[j];
                        for (uint32_t k = 0; k < 4; ++k) {
                            const float a = left + (right - left) * kWeights[k];
                            const uint32_t nibble = uint32_t(std::floor(15.0f * a));
                            const uint32_t texel = j * 4 + k;
                            block[texel / 2] |= uint8_t(nibble << (4 * (texel % 2)));
                        }
                    }
                }
            }
            void* blockBits = m_alphaBlocks.Ptr();
            HGrTexture image = GrTextureCreate(&blockBits, GR_FORMAT_DXT3,
                                               Coord2u{region.width, region.height}, 1, 50);
            const uint32_t sourceRect[4] = {0, 0, region.blitW, region.blitH};
            // Only the alpha is wanted. The image's colour half is zero, and the flag keeps it
            // from replacing the tile's picture.
            GrTextureBltRect(m_satTextures[ty * m_satelliteCX + tx],
                             Coord2u{region.x0 - tile.x0, region.y0 - tile.y0}, image, sourceRect,
                             0, GR_BLT_PRESERVE_DEST_RGB);
            CloseHandle(image);
        }
    }
}

// --- Per tick ---

void CGmMapView::Update(float elapsed) {
    m_time += elapsed;
    // At most one chunk is finished in a call, which spreads the decoding over several ticks.
    // Files that are not ready are passed over. The break also ends the walk before the removal
    // shifts the entries under it.
    for (unsigned i = 0; i < m_pendingQueue.Count(); ++i) {
        Chunk* chunk = m_pendingQueue[i];
        if (!LoadChunk(chunk))
            continue;
        GmMapRemoveValue(&m_pendingQueue, chunk);
        if (chunk->model)
            m_fadeQueue.Add(chunk);
        break;
    }
    // A chunk enters this queue once its model exists, so time spent waiting for the file does not
    // use up the fade.
    for (unsigned i = 0; i < m_fadeQueue.Count();) {
        Chunk* chunk = m_fadeQueue[i];
        chunk->fade -= elapsed;
        if (chunk->fade <= 0)
            GmMapRemoveValue(&m_fadeQueue, chunk);
        else
            ++i;
    }
    // Visible chunks get their new time stamp before the expiry check. In the other order, one
    // long tick could drop chunks that are still in view.
    UpdateChunks();
    for (unsigned i = 0; i < m_chunks.Count();) {
        if (m_time - m_chunks[i]->lastSeen >= GM_MAP_CHUNK_KEEP)
            DeleteChunk(i);
        else
            ++i;
    }
    if (m_flags & 1) {
        // The overlays drift with time. Overlay A has two texture layers, the second at half the
        // speed and 1.5 times the scale, so their patterns slide over each other; overlay B uses 3
        // times the scale.
        const float s = float(std::min(m_chunkCX, m_chunkCY)) * GM_MAP_CHUNK_UNITS / 6144.0f;
        GrTransformPush(GR_TRANSFORM_TEXTURE);
        GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, Coord3f{-0.01f * m_time, 0.01f * m_time, 0});
        GrTransformScaleUniform(GR_TRANSFORM_TEXTURE, s);
        GrModelSetTextureTransform(m_overlayA, 0);
        GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, Coord3f{-0.01f * m_time, 0.01f * m_time, 0});
        GrTransformScaleUniform(GR_TRANSFORM_TEXTURE, 3 * s);
        GrModelSetTextureTransform(m_overlayB, 0);
        GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
        GrTransformTranslate(GR_TRANSFORM_TEXTURE, Coord3f{-0.005f * m_time, 0.005f * m_time, 0});
        GrTransformScaleUniform(GR_TRANSFORM_TEXTURE, 1.5f * s);
        GrModelSetTextureTransform(m_overlayA, 1);
        GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
    }
    if (!(m_markers[1].pos.x == kInf && m_markers[1].pos.y == kInf)) {
        // One full turn takes 16 units of elapsed time. Adding 2 pi below zero keeps the angle
        // from growing without limit.
        m_markers[1].angle -= elapsed * (0.0625f * 2 * 3.1415927f);
        if (m_markers[1].angle < 0)
            m_markers[1].angle += 6.2831855f;
    }
}

// --- Drawing ---

void CGmMapView::AddModel(HGrModel model, uint32_t argb) {
    if (!model)
        return;
    GrModelSetColor(model, argb);
    m_models.Add(model);
}

// Ends the current batch. Batches are drawn one after another, so models on either side of a
// boundary keep their order.
void CGmMapView::AddBoundary() {
    m_batches.Add(m_models.Count());
}

void CGmMapView::AddChunkModels(float t) {
    AddModel(m_parchment, 0xffffffffu);
    AddBoundary();
    for (uint32_t r = 0; r < m_chunkRows; ++r) {
        for (uint32_t c = 0; c < m_chunkColumns; ++c) {
            const Chunk* chunk = FindChunk(m_firstChunkX + int(c), m_firstChunkY + int(r));
            if (!chunk || !chunk->model)
                continue;
            float alpha = t * m_transparency;
            if (chunk->fade > 0)
                alpha *= 1 - 4 * chunk->fade;
            AddModel(chunk->model, (Alpha255(alpha) << 24) | 0xffffffu);
        }
    }
    AddBoundary();
    // Marker 0 is preferred in the chunk picture and marker 1 takes over when it has no position.
    // When the satellite is drawn too, AddSatelliteModel runs later and its choice of marker 1
    // stands.
    m_currentMarker = m_markers[0].pos.x == kInf && m_markers[0].pos.y == kInf ? 1 : 0;
    m_markerAlpha = Alpha255(m_transparency * t);
}

void CGmMapView::AddSatelliteModel(float x) {
    // At full share the satellite is drawn alone, so it has to bring the parchment itself. In a
    // blend AddChunkModels has already added it.
    if (x == 1) {
        AddModel(m_parchment, 0xffffffffu);
        AddBoundary();
    }
    const uint32_t alpha = Alpha255(m_transparency * x);
    AddModel(m_satellite, (alpha << 24) | 0xffffffu);
    AddBoundary();
    m_currentMarker = 1;
    m_markerAlpha = alpha;
}

// The view's camera: world-map units of the view rectangle onto the frame,
// its top-left corner at the top left.
void CGmMapView::PushViewTransforms() const {
    GrTransformPush(GR_TRANSFORM_VIEW);
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
    GrTransformTranslate(GR_TRANSFORM_VIEW, Coord3f{-m_viewRect.x0, m_viewRect.y1, 0});
    const MathRect ortho{0, 0, m_viewRect.x1 - m_viewRect.x0, m_viewRect.y1 - m_viewRect.y0};
    GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformOrtho(GR_TRANSFORM_PROJECTION, ortho, 1);
}

void CGmMapView::PopViewTransforms() const {
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    GrTransformPop(GR_TRANSFORM_VIEW, 1);
}

void CGmMapView::Render(HGrDevice device) {
    if (m_trailEnabled)
        UpdateTrail();
    PushViewTransforms();

    const uint32_t a = Alpha255(m_transparency);
    const uint32_t white = (a << 24) | 0xffffffu;
    if (m_amount == 0) {
        AddSatelliteModel(1);
    } else {
        // The fourth root brings the chunks in early: an amount of 0.0625 already gives half
        // strength, while the satellite falls evenly with 1 - amount.
        AddChunkModels(std::sqrt(std::sqrt(m_amount)));
        if (m_amount < 1)
            AddSatelliteModel(1 - m_amount);
    }
    for (unsigned i = 0; i < m_frontierModels.Count(); ++i)
        AddModel(m_frontierModels[i], white);
    AddBoundary();
    const uint32_t g = uint32_t(std::floor(m_amount * 255.0f * m_transparency));
    // The same value fills alpha and colour, so these layers darken as they fade.
    const uint32_t gray = (g << 24) | (g << 16) | (g << 8) | g;
    AddModel(m_overlayC, gray);
    AddBoundary();
    if (m_flags & 1) {
        // Overlay A is at full strength up to an amount of 0.75, at half at 0.85 and gone at about
        // 0.95.
        const float c = std::clamp(1 - (m_amount - 0.75f) / 0.19999999f, 0.0f, 1.0f);
        AddModel(m_overlayB, gray);
        AddModel(m_overlayA, (uint32_t(std::floor(c * 255.0f * m_transparency)) << 24) | 0xffffffu);
    }
    if (m_trailEnabled)
        AddModel(m_trail, gray);
    AddModel(m_edge, (a << 24) | (a << 16) | (a << 8) | a);
    AddBoundary();

    // Needs the view transforms pushed above, so it comes after the push and before the models are
    // drawn.
    GrModelArraySetFrustum(m_models.Count(), m_models.Ptr());
    for (unsigned b = 0; b + 1 < m_batches.Count(); ++b) {
        // Neighbouring entries of the list delimit a batch. Two equal ones mean that nothing was
        // added between two boundaries.
        const unsigned begin = m_batches[b], end = m_batches[b + 1];
        if (end > begin)
            GrDeviceRenderModels(device, end - begin, m_models.Ptr() + begin, 0);
    }
    PopViewTransforms();

    // Kept for inspection; the arrays keep their storage.
    m_lastModels.SetCount(0);
    m_lastModels.Append(m_models.Ptr(), m_models.Count());
    m_lastBatches.SetCount(0);
    m_lastBatches.Append(m_batches.Ptr(), m_batches.Count());
    m_models.SetCount(0);
    m_batches.SetCount(0);
    m_batches.Add(0);
}

// Call it once after each Render: it uses the marker and alpha chosen there, and the fade near the
// player is multiplied into that same alpha.
void CGmMapView::RenderQuestMarker(HGrDevice device) {
    Marker& marker = m_markers[m_currentMarker];
    if (marker.pos.x == kInf && marker.pos.y == kInf)
        return;
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    // The last transform given acts on the quad first: it is rotated, then scaled to its size,
    // then moved into place.
    GrTransformTranslate(GR_TRANSFORM_WORLD, Coord3f{marker.pos.x, -marker.pos.y, 0});
    GrTransformScaleUniform(GR_TRANSFORM_WORLD, kMarkerUnits * m_markerScale);
    GrTransformRotate(GR_TRANSFORM_WORLD, marker.angle, Coord3f{0, 0, -1});
    GrModelSetTransform(marker.model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    if (m_amount == 1) {
        const float dx = marker.pos.x - m_player.x, dy = marker.pos.y - m_player.y;
        const float squared = dx * dx + dy * dy;
        // Near the player the alpha falls in proportion to the distance: at 18 of the 36 units,
        // 255 becomes 127. This applies only where the chunks are shown alone.
        if (squared <= kMarkerFadeUnits * kMarkerFadeUnits)
            m_markerAlpha =
                uint32_t(std::floor(float(m_markerAlpha) * std::sqrt(squared) / kMarkerFadeUnits));
    }
    GrModelSetColor(marker.model, (m_markerAlpha << 24) | 0xffffffu);
    PushViewTransforms();
    GrModelSetFrustum(marker.model);
    GrDeviceRenderModels(device, 1, &marker.model, 0);
    PopViewTransforms();
}

// --- Refresh ---

void CGmMapView::RefreshFrontier() {
    // The old models are released and the list emptied first, so it holds only models made from
    // the updated control points.
    for (unsigned i = m_frontierModels.Count(); i-- > 0;)
        CloseHandle(m_frontierModels[i]);
    m_frontierModels.SetCount(0);
    m_frontier.UpdateControlPoints();
    m_frontier.BuildModels(&m_frontierModels);
}

void CGmMapView::RefreshExplored(const GmMapRectF& rect) {
    // Clamping lets NaN through, and turning it into an integer below would be undefined. Infinite
    // edges are handled by the clamp.
    if (std::isnan(rect.x0) || std::isnan(rect.y0) || std::isnan(rect.x1) || std::isnan(rect.y1))
        return;
    // Clamped to the map: a rectangle from outside data never reaches
    // beyond it.
    const float x0 = std::clamp(rect.x0, 0.0f, m_width), x1 = std::clamp(rect.x1, 0.0f, m_width);
    const float y0 = std::clamp(rect.y0, 0.0f, m_height), y1 = std::clamp(rect.y1, 0.0f, m_height);
    // The margin is needed because a block's corners depend on its neighbours: a newly explored
    // block at a chunk's edge changes the chunk beside it as well.
    RebuildChunkGeosets(int(std::floor((x0 - 128) / GM_MAP_CHUNK_UNITS)),
                        int(std::floor((y0 - 128) / GM_MAP_CHUNK_UNITS)),
                        int(std::ceil((x1 + 128) / GM_MAP_CHUNK_UNITS)),
                        int(std::ceil((y1 + 128) / GM_MAP_CHUNK_UNITS)));
    if (!m_satTileSize || !m_satelliteCX)
        return;
    // World-map units for one satellite texel, to turn the rectangle into texels. The margin of 16
    // texels is four DXT blocks, for the same reason as above.
    const float u = m_width / float(m_satelliteCX * m_satTileSize);
    const auto tx0 = uint32_t(std::floor(std::max(0.0f, x0 / u - 16)));
    const auto ty0 = uint32_t(std::floor(std::max(0.0f, y0 / u - 16)));
    const auto tx1 = uint32_t(std::ceil(x1 / u + 16));
    const auto ty1 = uint32_t(std::ceil(y1 / u + 16));
    UpdateSatelliteAlpha(tx0, ty0, tx1, ty1);
}

void CGmMapView::UpdateTrail() {
    const uint16_t* cells = nullptr;
    uint32_t columns = 0, rows = 0;
    if (!s_sources->trailGrid(&cells, &columns, &rows) || !cells || !columns || !rows)
        return;
    const float cellUnits = float(kTrailCellGameUnits);
    const float fx = (m_player.x - float(m_mapRect.x0)) * GM_MAP_GAME_UNITS / cellUnits;
    // Grid rows count upward from the map rectangle's lower edge, while world-map y runs down, so
    // the distance is taken from y1.
    const float fy = (float(m_mapRect.y1) - m_player.y) * GM_MAP_GAME_UNITS / cellUnits;
    const int cx = int(std::floor(std::clamp(fx, 0.0f, float(columns - 1))));
    const int cy = int(std::floor(std::clamp(fy, 0.0f, float(rows - 1))));
    // The points are gathered again only when the player enters another cell. Footprints added in
    // between appear at the next crossing.
    if (cx == m_trailCellX && cy == m_trailCellY)
        return;
    m_trailCellX = cx;
    m_trailCellY = cy;
    m_trailPoints.SetCount(0);
    for (uint32_t row = 0; row < rows; ++row) {
        for (uint32_t col = 0; col < columns; ++col) {
            const uint16_t cell = cells[size_t(row) * columns + col];
            if (!cell || m_trailPoints.Count() / 2 >= kTrailPointLimit)
                continue;
            // A cell other than 0 holds one point: bits 0 to 5 are its place across and bits 6 to
            // 11 its place up the cell, in 63rds. The value 4032 gives px 0 and py 1, the upper
            // left corner.
            const float px = float(cell & 63) / 63.0f, py = float((cell >> 6) & 63) / 63.0f;
            m_trailPoints.Add(float(m_mapRect.x0) +
                              (float(col) * cellUnits + px * cellUnits) / GM_MAP_GAME_UNITS);
            m_trailPoints.Add(float(m_mapRect.y1) -
                              (float(row) * cellUnits + py * cellUnits) / GM_MAP_GAME_UNITS);
        }
    }
    const uint32_t points = m_trailPoints.Count() / 2;
    // Four vertices for each point make a square 8 units wide around it. If the lock gives no
    // memory the loop writes nothing.
    auto* v = static_cast<TileVertex*>(GrDynasetLockVertices(m_trailDynaset, points * 4));
    for (uint32_t i = 0; i < points && v; ++i) {
        const float x = m_trailPoints[2 * i], y = m_trailPoints[2 * i + 1];
        v[4 * i + 0] = TileVertex{x - 4, -y - 4, 0, 0, 0};
        v[4 * i + 1] = TileVertex{x + 4, -y - 4, 0, 1, 0};
        v[4 * i + 2] = TileVertex{x - 4, 4 - y, 0, 0, 1};
        v[4 * i + 3] = TileVertex{x + 4, 4 - y, 0, 1, 1};
    }
    // The bounds are those of the whole map, so the points need not be measured.
    GrDynasetUnlockVertices(m_trailDynaset, Coord3f{0, -m_height, 0}, Coord3f{m_width, 0, 0});
    uint16_t* idx = GrDynasetLockIndices(m_trailDynaset, points * 6);
    for (uint32_t i = 0; i < points && idx; ++i) {
        // The point limit keeps this within 16 bits: 16383 points use 65532 vertices, and the
        // highest index is 65531.
        const auto base = uint16_t(4 * i);
        const uint16_t quad[6] = {base, uint16_t(base + 3), uint16_t(base + 2),
                                  base, uint16_t(base + 1), uint16_t(base + 3)};
        std::memcpy(idx + 6 * i, quad, sizeof(quad));
    }
    GrDynasetUnlockIndices(m_trailDynaset);
}
