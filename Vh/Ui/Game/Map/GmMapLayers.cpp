/*
 * Draws the contents of the map window as separate layers: the mission picture, the world map with
 * its quest marker, the hero flags, the map markers and the agent dots. The layers share one
 * camera, which turns game positions into world map units, and they read game state through
 * GmMapWindowGetSources(). The models built here live in render space, where y is the world map y
 * negated. Constructors create the graphics objects, Update brings geometry in line with camera
 * and game state, and Render submits the result. Messages and zoom changes may leave marker pages
 * without geometry, so the marker layer needs an Update before its next Render.
 */
#include "Vh/Ui/Game/Map/GmMapLayers.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgLoad.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Vh/Char/Cli/CharHero.h"
#include "Vh/Char/Cli/CharQuest.h"
#include "Vh/Const/ConstAppearance.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Ui/Game/Map/GmMapHelpers.h"
#include "Vh/Ui/Game/Map/GmMapWindow.h"
#include "Vh/Ui/UiTip.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

namespace {

// Stands for "no position" in this code: MlFinite rejects it, so an infinite flag is hidden and an
// infinite marker cannot be hit.
constexpr float kMlInf = std::numeric_limits<float>::infinity();
// Passed together with MlTileVertex data, so the format and the struct have to change together.
constexpr uint32_t kMlTileFvf = 0x101;
// A page is 128 / 32 = 4 icons wide, which is the literal 4 in the column and row arithmetic of
// CopyIcon and BuildPages.
constexpr uint32_t kMlPageTexels = 128;
constexpr uint32_t kMlIconTexels = 32;
constexpr uint32_t kMlWhite = 0xffffffffu;
// White with zero alpha: a hidden marker keeps its quad in the page but is drawn fully
// transparent.
constexpr uint32_t kMlClear = 0x00ffffffu;

// Position and texture coordinates without a colour, unlike GmMapVertex; the picture tiles are
// drawn untinted.
struct MlTileVertex {
    float x, y, z, u, v;
};

// The mask goes to enumAgents to pick agents. In the style, bit 1 halves the brightness of the
// name colour and bit 2 takes the right half of the dot texture instead of the left.
struct MlDotCategory {
    uint32_t mask;
    uint32_t style;
};
// The order matters: Update collects agents category by category, so the quads of later rows come
// later in the vertex buffer. Style 1 is a darkened left-half dot, 2 a full-colour right-half dot
// and 0 a full-colour left-half dot.
constexpr MlDotCategory kMlDotCategories[] = {
    {0x00FC0008, 1}, {0x00140900, 1}, {0x00040001, 1}, {0x0001F8D0, 2},
    {0x0001F808, 0}, {0x0005F900, 0}, {0x00000801, 0},
};

// Accepts null, so destructors and cleanup code can pass handles that were not created. It cannot
// clear the caller's variable; a field that outlives the call must be nulled by its owner, as
// ReleaseGeoset does.
void MlClose(void* handle) {
    if (handle)
        HandleClose(static_cast<HHandle>(handle));
}

// Rejects NaN as well as both infinities, so a position that passes can go through the camera
// conversion and into vertices.
bool MlFinite(const GmMapPos& p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// The caller owns the returned texture and closes it once a material has been made from it.
HGrTexture MlLoadArt(uint32_t fileId, uint32_t flags) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return GrTextureLoad(path, flags);
}

// The by-value parameters serve as the one-element arrays that GrMaterialCreate expects; they live
// just for the duration of the call.
HGrMaterial MlOneLayer(HGrTexture texture, uint32_t op, uint32_t layerValue, uint32_t sort) {
    return GrMaterialCreate(1, &texture, &op, &layerValue, nullptr, nullptr, GM_MAP_RENDER_FLAGS,
                            sort);
}

// The model takes its transform from the top of the world stack, so the identity is pushed,
// captured and popped again, leaving the caller's transform as it was.
void MlIdentity(HGrModel model) {
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// Places a model at render point (x, y) with a uniform scale.
void MlPlace(HGrModel model, float x, float y, float scale) {
    // The translation is loaded before the scale, so the scale works about the model's own origin
    // and does not move (x, y). A corner at 16 with scale 0.5 and x = 100 lands at 108.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrTransformTranslate(GR_TRANSFORM_WORLD, Coord3f{x, y, 0});
    GrTransformScaleUniform(GR_TRANSFORM_WORLD, scale);
    GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// A model of one quad from (x0, y0) to (x1, y1) in render space, texture
// coordinates u0..u1, v0..v1, one material; the geometry and material
// handles go to the model.
HGrModel MlQuadModel(float x0, float y0, float x1, float y1, float u0, float u1, float v0, float v1,
                     uint32_t argb, HGrMaterial material) {
    // Top left, top right, bottom left, bottom right when y0 is the upper edge; render y points up
    // while v grows downwards, so y0 pairs with v0.
    const GmMapVertex vertices[4] = {{x0, y0, 0, argb, u0, v0},
                                     {x1, y0, 0, argb, u1, v0},
                                     {x0, y1, 0, argb, u0, v1},
                                     {x1, y1, 0, argb, u1, v1}};
    // Two triangles sharing the edge between vertices 1 and 2, both wound the same way so that
    // culling treats them alike.
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    HHandle geometry = HandleFrom(GrGeosetCreate(4, GM_MAP_LAYER_FVF, vertices, 6, indices, 0));
    HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    // The local references are dropped whether or not the model was created. A caller can
    // therefore pass a freshly made material and must not close it afterwards.
    MlClose(geometry);
    MlClose(material);
    if (model) {
        GrModelSetSortGroup(model, GM_MAP_LAYER_SORT_GROUP);
        MlIdentity(model);
    }
    return model;
}

// The flag and the image mode are tested before the position, so a marker can count as shown
// without having a finite place. Otherwise its place must be finite and lie in an explored block.
bool MlMarkerShown(const CharMarkerView& view, const CGmMapCamera* camera) {
    if ((view.values[0] & GM_MAP_MARKER_FLAG_ALWAYS) || camera->ImageMode())
        return true;
    const GmMapPos game{view.point.x, view.point.y};
    return MlFinite(game) && GmMapIsBlockExplored(camera->GameToWorldMap(game));
}

}  // namespace

// --- Base ---

void CGmMapLayer::RenderModels(uint32_t count, const HGrModel* models) const {
    if (!count)
        return;
    // These transforms stay applied until the matching pop below, so nothing in between may return
    // early.
    m_camera->ApplyFrameTransforms();
    GrModelArraySetFrustum(count, models);
    GrDeviceRenderModels(nullptr, count, models, 0);
    CGmMapCamera::PopFrameTransforms();
}

// Mouse coordinates run from -1 to 1 with y up; the tip offset is in frame units from the top left
// corner with y negative downwards. In a 400 by 300 frame the centre (0, 0) gives (200, -150), and
// the shift of 32 right and down makes it (232, -182).
void CGmMapLayer::PlaceTip(const GmMapPos& mouse) const {
    const GmMapPos size = m_camera->FrameSize();
    const float fx = (mouse.x + 1) / 2 * size.x;
    const float fy = (mouse.y + 1) / 2 * size.y - size.y;
    const float offset[2] = {fx + 32, fy - 32};
    FrameSetTipPlacement(m_camera->Frame(), 10, 10, offset);
}

// --- Mission image ---

CGmMapLayerMissionImage::CGmMapLayerMissionImage(CGmMapCamera* camera) : CGmMapLayer(camera) {
    // A mission without a picture leaves m_tiles null, as do the failures below; Update and Render
    // then do nothing.
    const uint32_t fileId = GmMapGetMissionRow(GmMapWindowGetSources().missionId())->fileId;
    if (!fileId)
        return;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    void** bits = nullptr;
    uint32_t format = 0, levels = 0;
    Coord2u dims{0, 0};
    if (!GrImageLoadFile(path, &bits, nullptr, &format, &dims, &levels) || !bits) {
        LogMsg(LOG_ERROR, "Map window: mission picture 0x%x does not decode", fileId);
        return;
    }
    // The tiles are cut by copying compressed blocks unchanged, which works just for the 8-byte
    // block layout of DXT1. The size limits rule out an empty picture and keep the block
    // arithmetic small.
    if (format != GR_FORMAT_DXT1 || !dims.x || !dims.y || dims.x > 16384 || dims.y > 16384) {
        LogMsg(LOG_ERROR, "Map window: mission picture 0x%x is not DXT1", fileId);
        GrImageFree(bits);
        return;
    }
    // DXT1 stores blocks of 4 by 4 texels, so a partial block at the edge counts as a whole one: a
    // width of 1030 gives 258 blocks.
    const uint32_t blocksX = (dims.x + 3) / 4, blocksY = (dims.y + 3) / 4;
    const uint32_t tileBlocks = GM_MAP_IMAGE_TILE / 4;
    // Rounded up, so a last column or row that the picture fills partly still gets a tile.
    const uint32_t cols = (dims.x + GM_MAP_IMAGE_TILE - 1) / GM_MAP_IMAGE_TILE;
    const uint32_t rows = (dims.y + GM_MAP_IMAGE_TILE - 1) / GM_MAP_IMAGE_TILE;
    const auto* source = static_cast<const uint8_t*>(bits[0]);
    TArray<uint8_t> tile;
    tile.SetCount(tileBlocks * tileBlocks * 8);
    TArray<HHandle> geometry;
    TArray<HGrMaterial> materials;
    for (uint32_t ty = 0; ty < rows; ++ty) {
        for (uint32_t tx = 0; tx < cols; ++tx) {
            // One buffer serves for all tiles. Without clearing, a partly filled edge tile would
            // show blocks left from the tile before; cleared DXT1 blocks decode as black.
            tile.Zero(0, tile.Count());
            for (uint32_t by = 0; by < tileBlocks; ++by) {
                // Block row within the whole picture; once it passes the last row, the rest of the
                // tile stays cleared.
                const uint32_t sy = ty * tileBlocks + by;
                if (sy >= blocksY)
                    break;
                const uint32_t sx = tx * tileBlocks;
                // The subtraction cannot wrap: tx is below the rounded-up column count, so the
                // tile's first block column lies inside the picture.
                const uint32_t count = std::min(tileBlocks, blocksX - sx);
                // The strides differ: a row takes tileBlocks blocks in the tile but blocksX blocks
                // in the source, at 8 bytes a block.
                std::memcpy(tile.Ptr() + size_t(by) * tileBlocks * 8,
                            source + (size_t(sy) * blocksX + sx) * 8, size_t(count) * 8);
            }
            void* level[1] = {tile.Ptr()};
            HGrTexture texture = GrTextureCreate(
                level, GR_FORMAT_DXT1, Coord2u{GM_MAP_IMAGE_TILE, GM_MAP_IMAGE_TILE}, 1, 32);
            // A tile that fails is left out as a hole. Skipping before both Add calls keeps
            // geometry and materials the same length, as the model pairs them by index.
            if (!texture)
                continue;
            m_textures.Add(texture);
            materials.Add(MlOneLayer(texture, 7, 410, 0));
            // One picture texel is one unit of render space, and rows go down into negative y, so
            // tile (0, 0) has its top left corner at the origin.
            const float x0 = float(tx * GM_MAP_IMAGE_TILE), x1 = x0 + float(GM_MAP_IMAGE_TILE);
            const float y0 = -float(ty * GM_MAP_IMAGE_TILE), y1 = y0 - float(GM_MAP_IMAGE_TILE);
            const MlTileVertex vertices[4] = {
                {x0, y0, 0, 0, 0}, {x1, y0, 0, 1, 0}, {x0, y1, 0, 0, 1}, {x1, y1, 0, 1, 1}};
            const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
            geometry.Add(HandleFrom(GrGeosetCreate(4, kMlTileFvf, vertices, 6, indices, 0)));
        }
    }
    // The tile data has been handed to the textures by now, so the decoded picture can go.
    GrImageFree(bits);
    if (geometry.Count()) {
        m_tiles =
            GrModelCreate(geometry.Count(), geometry.Ptr(), materials.Ptr(), nullptr, nullptr);
        if (m_tiles) {
            GrModelSetSortGroup(m_tiles, GM_MAP_LAYER_SORT_GROUP);
            MlIdentity(m_tiles);
        }
    }
    // The model was built from these handles; the layer drops its own references here, also when
    // model creation failed. The textures stay in m_textures until the destructor.
    for (HHandle handle : geometry)
        MlClose(handle);
    for (HGrMaterial material : materials)
        MlClose(material);
}

CGmMapLayerMissionImage::~CGmMapLayerMissionImage() {
    MlClose(m_tiles);
    MlClose(m_edge);
    MlClose(m_ramp);
    for (HGrTexture texture : m_textures)
        MlClose(texture);
}

void CGmMapLayerMissionImage::Update(float /*elapsed*/) {
    if (!m_tiles)
        return;
    GmMapPos size{}, c{};
    m_camera->GetVisible(&size, &c);
    // The visible rectangle in render space with y0 the smaller value: a centre at map y 100 and a
    // height of 40 give -120 to -80.
    const GmMapRectF visible{c.x - size.x / 2, -c.y - size.y / 2, c.x + size.x / 2,
                             -c.y + size.y / 2};
    const GmMapRectF& e = m_edgeRect;
    // The edge geometry is rebuilt just when the view leaves the rectangle it was last built for.
    // Zooming in stays inside it and costs nothing; panning leaves it and rebuilds.
    if (m_edge && visible.x0 >= e.x0 && visible.y0 >= e.y0 && visible.x1 <= e.x1 &&
        visible.y1 <= e.y1)
        return;
    m_edgeRect = visible;
    const GmMapRectU& b = m_camera->Bounds();
    // Negating y swaps the two ends, so y0 comes from b.y1: map bounds of 0 to 512 become -512 to
    // 0.
    const GmMapRectF inner{float(b.x0), -float(b.y1), float(b.x1), -float(b.y0)};
    HGrGeoset geoset = GmMapEdgeGeoset(inner, 32, m_edgeRect);
    if (m_edge) {
        // Later rebuilds keep the model and its material and swap the geometry alone, then drop
        // the local reference.
        GrModelSetGeometry(m_edge, 0, HandleFrom(geoset));
        MlClose(geoset);
        return;
    }
    // The ramp texture does not depend on the view, so it is made once and kept for the life of
    // the layer.
    if (!m_ramp)
        m_ramp = GmMapCreateEdgeRamp();
    m_edge = GmMapCreateEdgeModel(geoset, m_ramp);
}

void CGmMapLayerMissionImage::Render() {
    if (!m_tiles)
        return;
    uint32_t n = 0;
    m_drawn[n++] = m_tiles;
    if (m_edge)
        m_drawn[n++] = m_edge;
    RenderModels(n, m_drawn);
}

// --- World ---

CGmMapLayerWorld::CGmMapLayerWorld(CGmMapCamera* camera)
    : CGmMapLayer(camera),
      m_view(new CGmMapView(camera->World() < WORLDS ? camera->World() : 0, 0)) {
    // The view gets its rectangle, bounds and display settings before the quest marker is placed.
    // A world number out of range was replaced by 0 when the view was created.
    m_view->SetMapRect(camera->MissionRect());
    const GmMapRectU& b = camera->Bounds();
    m_view->SetWorldBounds(GmMapRectF{float(b.x0), float(b.y0), float(b.x1), float(b.y1)});
    m_view->SetTrailEnabled(GmMapIsTrailShown(GmMapViewGetSources().missionMap(),
                                              GmMapWindowGetSources().missionFlags()));
    m_view->SetAmount(1);
    m_view->SetTransparency(1);
    uint32_t quest = 0;
    GmMapPos position{};
    // Quest messages report changes, so a quest that is already active when the layer is created
    // has to be fetched here.
    if (GmMapWindowGetSources().activeQuest(&quest, &position))
        SetQuestMarker(quest, position);
}

CGmMapLayerWorld::~CGmMapLayerWorld() {
    delete m_view;
}

void CGmMapLayerWorld::SetQuestMarker(uint32_t quest, const GmMapPos& gamePosition) {
    // Positive infinity is accepted and passed on to the view as a marker without a place. Other
    // non-finite positions are ignored, and the previous quest and marker stay.
    const bool infinite = std::isinf(gamePosition.x) && gamePosition.x > 0;
    GmMapPos marker{kMlInf, kMlInf};
    if (!infinite) {
        if (!MlFinite(gamePosition))
            return;
        marker = m_camera->GameToWorldMap(gamePosition);
    }
    m_quest = quest;
    m_haveQuest = true;
    m_view->SetQuestMarkers(int(quest), GmMapPos{kMlInf, kMlInf}, marker);
}

void CGmMapLayerWorld::Update(float elapsed) {
    GmMapPos size{}, centre{};
    m_camera->GetVisible(&size, &centre);
    // The view takes world map units with y downwards, so y is not negated here as it is for the
    // models of the other layers.
    const GmMapRectF rect{centre.x - size.x / 2, centre.y - size.y / 2, centre.x + size.x / 2,
                          centre.y + size.y / 2};
    m_view->SetChunkRect(rect);
    m_view->SetViewRect(rect);
    m_view->SetPlayerPos(m_camera->GetFocusPosition());
    m_view->Update(elapsed);
}

void CGmMapLayerWorld::OnUiMsg(uint32_t msg, uintptr_t p1) {
    switch (msg) {
        case CHAR_UI_MAP_EXPLORED: {
            const GmMapPos f = m_camera->GetFocusPosition();
            // Refreshes just a square around the focus, reaching 5000 game units to each side,
            // instead of the whole map. The focus position is already in world map units, so the
            // radius is converted to match.
            const float r = 5000.0f / GM_MAP_GAME_UNITS;
            m_view->RefreshExplored(GmMapRectF{f.x - r, f.y - r, f.x + r, f.y + r});
            return;
        }
        case GM_MAP_UI_TERRITORY_CHANGED:
            m_view->RefreshFrontier();
            return;
        case CHAR_UI_QUEST_ADDED:
        case CHAR_UI_QUEST_ACTIVE_MARKER:
        case CHAR_UI_QUEST_ACTIVE:
        case CHAR_UI_QUEST_MARKER: {
            const auto* quest = reinterpret_cast<const CharUiQuest*>(p1);
            if (!quest)
                return;
            uint32_t active = 0;
            GmMapPos activePos{};
            // While some quest is active, messages about other quests are ignored so that they
            // cannot take over its marker. With no active quest, the quest in the message is
            // shown.
            if (GmMapWindowGetSources().activeQuest(&active, &activePos) && active != quest->id)
                return;
            SetQuestMarker(quest->id, GmMapPos{quest->point.x, quest->point.y});
            return;
        }
        case CHAR_UI_QUEST_REMOVED:
            // Here p1 points at the quest id. Removing a quest other than the displayed one leaves
            // the marker alone.
            if (p1 && m_haveQuest && *reinterpret_cast<const uint32_t*>(p1) == m_quest) {
                m_view->ClearQuestMarkers();
                m_haveQuest = false;
            }
            return;
        case CHAR_UI_QUEST_ACTIVE_NONE:
            m_view->ClearQuestMarkers();
            m_haveQuest = false;
            return;
        default:
            return;
    }
}

void CGmMapLayerWorld::Render() {
    m_view->Render(nullptr);
}

// The quest marker has a draw call of its own, so other layers can be drawn between the map and
// the marker.
void CGmMapLayerWorld::RenderOverlay() {
    m_view->RenderQuestMarker(nullptr);
}

// --- Hero flags ---

CGmMapLayerHeroFlags::CGmMapLayerHeroFlags(CGmMapCamera* camera) : CGmMapLayer(camera) {
    // One texture serves for all the flags; the local reference is closed after the loop, when the
    // materials have been made.
    HGrTexture texture = MlLoadArt(GM_MAP_FILE_HERO_FLAGS, 0);
    for (uint32_t i = 0; i < GM_MAP_HERO_FLAGS; ++i) {
        // The art has four columns, one for each entry, and two rows: the upper for the normal
        // flag, the lower for a flag near a marker. Entry 2 takes u from 0.5 to 0.75.
        const float u0 = float(i) * 0.25f;
        // Built 32 units wide around the origin; Place then scales by 1 / zoom to hold that size
        // on screen. The models start in the normal row and disabled until SetFlag gives them a
        // position.
        m_entries[i].model = MlQuadModel(-16, 16, 16, -16, u0, u0 + 0.25f, 0, 0.5f, kMlWhite,
                                         MlOneLayer(texture, 7, 0, 0));
        m_entries[i].position = GmMapPos{kMlInf, kMlInf};
        if (m_entries[i].model)
            GrModelEnable(m_entries[i].model, false);
    }
    MlClose(texture);
    const GmMapWindowSources& src = GmMapWindowGetSources();
    // Entry 0 is the party flag and entry i belongs to hero i - 1. An absent hero gets an infinite
    // position, which SetFlag turns into a hidden flag.
    SetFlag(0, src.partyFlag());
    for (uint32_t i = 1; i < GM_MAP_HERO_FLAGS; ++i) {
        uint32_t agent = 0;
        GmMapPos flag{kMlInf, kMlInf};
        if (!src.hero(i - 1, &agent, &flag))
            flag = GmMapPos{kMlInf, kMlInf};
        SetFlag(i, flag);
    }
}

CGmMapLayerHeroFlags::~CGmMapLayerHeroFlags() {
    for (const Entry& entry : m_entries)
        MlClose(entry.model);
}

// Works in game units and compares squared distances, which needs no square root. A marker that is
// itself hidden does not count as near.
bool CGmMapLayerHeroFlags::NearShownMarker(const GmMapPos& position) const {
    const GmMapWindowSources& src = GmMapWindowGetSources();
    uint32_t index = 0;
    CharMarkerView view{};
    // markerEnum moves the index on by itself, so the loop body must not.
    while (src.markerEnum(&index, &view)) {
        const float dx = view.point.x - position.x, dy = view.point.y - position.y;
        if (dx * dx + dy * dy < GM_MAP_HERO_NEAR_GAME_UNITS * GM_MAP_HERO_NEAR_GAME_UNITS &&
            MlMarkerShown(view, m_camera))
            return true;
    }
    return false;
}

// Stores the position, then picks hidden or shown, the art row, and finally the placement. A
// non-finite position is the way to hide a flag.
void CGmMapLayerHeroFlags::SetFlag(uint32_t entry, const GmMapPos& position) {
    Entry& e = m_entries[entry];
    e.position = position;
    if (!MlFinite(position)) {
        e.shown = false;
        if (e.model)
            GrModelEnable(e.model, false);
        // The near state is left as it was: it tells which art row the vertices hold, and the next
        // call that shows the flag compares against it.
        return;
    }
    e.shown = true;
    const bool near = NearShownMarker(position);
    if (e.model) {
        GrModelEnable(e.model, true);
        // Vertices are rewritten just when the flag moves into or out of reach of a shown marker.
        // Corner order matches MlQuadModel, since the indices stay the same.
        if (near != e.near) {
            const float u0 = float(entry) * 0.25f, u1 = u0 + 0.25f;
            const float v0 = near ? 0.5f : 0.0f, v1 = v0 + 0.5f;
            const GmMapVertex vertices[4] = {{-16, 16, 0, kMlWhite, u0, v0},
                                             {16, 16, 0, kMlWhite, u1, v0},
                                             {-16, -16, 0, kMlWhite, u0, v1},
                                             {16, -16, 0, kMlWhite, u1, v1}};
            GrModelSetVertices(e.model, 0, 4, vertices);
        }
    }
    e.near = near;
    Place(entry);
}

void CGmMapLayerHeroFlags::Place(uint32_t entry) {
    const Entry& e = m_entries[entry];
    if (!e.model || !e.shown)
        return;
    const GmMapPos w = m_camera->GameToWorldMap(e.position);
    // Dividing by the zoom keeps the flag the same size on screen: at zoom 2 the half size of 16
    // becomes 8 map units.
    MlPlace(e.model, w.x, -w.y, 1.0f / m_camera->GetZoom());
}

void CGmMapLayerHeroFlags::OnUiMsg(uint32_t msg, uintptr_t p1) {
    if (!p1)
        return;
    if (msg == CHAR_UI_MAP_POINT) {
        const auto* point = reinterpret_cast<const AgentPoint*>(p1);
        SetFlag(0, GmMapPos{point->x, point->y});
    } else if (msg == CHAR_UI_HERO_FLAG_POINT) {
        const auto* flag = reinterpret_cast<const CharUiHeroPoint*>(p1);
        const GmMapWindowSources& src = GmMapWindowGetSources();
        // The search runs over hero indices, one less than the entry: a hero at index 2 is entry
        // 3, because entry 0 is the party flag. The bound below keeps the index inside m_entries.
        uint32_t entry = 1;
        uint32_t agent = 0;
        GmMapPos ignored{};
        while (src.hero(entry - 1, &agent, &ignored) && agent != flag->agent)
            ++entry;
        if (entry < GM_MAP_HERO_FLAGS)
            SetFlag(entry, GmMapPos{flag->point.x, flag->point.y});
    }
}

void CGmMapLayerHeroFlags::OnZoom() {
    // The scale depends on the zoom, so shown flags have to be placed again even though their
    // positions did not change.
    for (uint32_t i = 0; i < GM_MAP_HERO_FLAGS; ++i)
        Place(i);
}

void CGmMapLayerHeroFlags::Render() {
    uint32_t n = 0;
    // Hidden flags stay in the list; SetFlag has disabled their models.
    for (const Entry& e : m_entries)
        if (e.model)
            m_drawn[n++] = e.model;
    RenderModels(n, m_drawn);
}

// --- Markers ---

CGmMapLayerMarkers::CGmMapLayerMarkers(CGmMapCamera* camera) : CGmMapLayer(camera) {
    // A page-sized buffer that OpenPage clears and uses as the starting content of a new page
    // texture.
    m_iconPixels.SetCount(kMlPageTexels * kMlPageTexels);
    HGrTexture texture = MlLoadArt(GM_MAP_FILE_MARKER_HIGHLIGHT, 32);
    // One unit wide, so the scale given to MlPlace in Update is directly the highlight's side
    // length.
    m_highlight =
        MlQuadModel(-0.5f, 0.5f, 0.5f, -0.5f, 0, 1, 0, 1, kMlWhite, MlOneLayer(texture, 4, 0, 0));
    MlClose(texture);
    if (m_highlight)
        GrModelEnable(m_highlight, false);
    const GmMapWindowSources& src = GmMapWindowGetSources();
    uint32_t index = 0;
    CharMarkerView view{};
    // Just the id is used from the enumeration; UpdateMarker reads the marker again and gives it a
    // slot.
    while (src.markerEnum(&index, &view))
        UpdateMarker(view.id);
}

CGmMapLayerMarkers::~CGmMapLayerMarkers() {
    MlClose(m_model);
    MlClose(m_highlight);
    for (Page& page : m_pages) {
        MlClose(page.geoset);
        MlClose(page.material);
        MlClose(page.texture);
    }
}

// Folds non-finite input into one infinite result, so callers can test the returned position
// instead of the game position.
GmMapPos CGmMapLayerMarkers::WorldPosition(const CharMarkerView& view) const {
    const GmMapPos game{view.point.x, view.point.y};
    if (!MlFinite(game))
        return GmMapPos{kMlInf, kMlInf};
    return m_camera->GameToWorldMap(game);
}

void CGmMapLayerMarkers::OpenPage() {
    Page page{};
    // All-zero ARGB texels are transparent, so cells without an icon show nothing.
    m_iconPixels.Zero(0, m_iconPixels.Count());
    void* level[1] = {m_iconPixels.Ptr()};
    page.texture = GrTextureCreate(level, GR_FORMAT_ARGB8888, Coord2u{kMlPageTexels, kMlPageTexels},
                                   1, 0x70 | GR_TEXTURE_ENABLE_MODIFICATION);
    page.material = MlOneLayer(page.texture, 7, 0x42, 0);
    m_pages.Add(page);
    // The model needs an additional geometry and material for the new page, which swapping
    // geometry cannot provide; Update builds the whole model anew.
    m_modelDirty = true;
}

// A null geoset is the mark that a page needs rebuilding: BuildPages skips pages that have one.
// Clearing the field after the close is therefore essential, and also avoids closing the handle
// twice.
void CGmMapLayerMarkers::ReleaseGeoset(uint32_t page) {
    if (page < m_pages.Count() && m_pages[page].geoset) {
        MlClose(m_pages[page].geoset);
        m_pages[page].geoset = nullptr;
    }
}

void CGmMapLayerMarkers::CopyIcon(uint32_t slot, uint32_t iconFile, uint32_t teamColor) {
    Page& page = m_pages[slot / GM_MAP_MARKER_PAGE_IMAGES];
    uint32_t icon[kMlIconTexels * kMlIconTexels];
    // Without a texture or a loadable icon the cell keeps the pixels it had.
    if (!page.texture || !iconFile || !GmMapWindowGetSources().loadIcon(iconFile, icon))
        return;
    // Icons fill a page row by row, four to a row. Slot 6 of the first page has column 2 and row
    // 1, so its icon starts at texel (64, 32).
    const uint32_t col = slot % 4, row = (slot % GM_MAP_MARKER_PAGE_IMAGES) / 4;
    if (teamColor) {
        // Recoloured on a texture of its own, then copied into the page.
        void* level[1] = {icon};
        HGrTexture tinted =
            GrTextureCreate(level, GR_FORMAT_ARGB8888, Coord2u{kMlIconTexels, kMlIconTexels}, 1,
                            0x70 | GR_TEXTURE_ENABLE_MODIFICATION);
        if (!tinted)
            return;
        // The colour change works on a whole texture; applied to the page it would recolour the
        // neighbouring icons too.
        const ConstColorTransform* t = ConstColorGetTeamTransform(teamColor);
        GrTextureAdjustColor(tinted, t->t[0], t->t[1], t->t[2], t->t[3], t->t[4]);
        GrTextureBlt(page.texture, Coord2u{col * kMlIconTexels, row * kMlIconTexels}, tinted, 0);
        MlClose(tinted);
        return;
    }
    void* const* levels = GrTextureBeginWrite(page.texture);
    if (!levels)
        return;
    auto* dest = static_cast<uint32_t*>(levels[0]);
    // Copied line by line because the page is 128 texels wide and the icon 32. For column 2 and
    // row 1 the first line goes to texel 32 * 128 + 64 = 4160.
    for (uint32_t y = 0; y < kMlIconTexels; ++y)
        std::memcpy(dest + (row * kMlIconTexels + y) * kMlPageTexels + col * kMlIconTexels,
                    icon + y * kMlIconTexels, kMlIconTexels * 4);
    GrTextureEndWrite(page.texture);
}

void CGmMapLayerMarkers::UpdateMarker(uint32_t marker) {
    // Id 0 means no marker, here and in MarkerSlot; the upper limit keeps a bad id from growing
    // the array without bound.
    if (!marker || marker >= CHAR_MARKER_LIMIT)
        return;
    if (m_slots.Count() <= marker) {
        const unsigned old = m_slots.Count();
        m_slots.SetCount(marker + 1);
        // The added entries must start with id 0, which means that no slot has been given out yet.
        for (unsigned i = old; i <= marker; ++i)
            m_slots[i] = MarkerSlot{0, 0, false};
    }
    MarkerSlot& entry = m_slots[marker];
    CharMarkerView view{};
    if (!GmMapWindowGetSources().markerGet(marker, &view)) {
        // A marker that is gone keeps its id and slot and is just hidden, so the same slot is used
        // if it comes back. Releasing the page makes its quad transparent at the next Update.
        if (entry.id) {
            entry.shown = false;
            ReleaseGeoset(entry.slot / GM_MAP_MARKER_PAGE_IMAGES);
        }
        return;
    }
    const bool shown = MlMarkerShown(view, m_camera);
    const bool fresh = !entry.id;
    // Slots are handed out in rising order and not returned. The first slot of a page opens that
    // page, which must happen before CopyIcon uses it. m_pageOfSlot grows in step with m_nextSlot,
    // so its index is the slot and its value the marker id.
    if (fresh) {
        entry.id = marker;
        entry.slot = m_nextSlot++;
        if (entry.slot % GM_MAP_MARKER_PAGE_IMAGES == 0)
            OpenPage();
        m_pageOfSlot.Add(marker);
    }
    // Visibility is stored in the vertex colours, so a change needs new geometry for the page. A
    // new icon alone changes just the texture.
    if (fresh || shown != entry.shown)
        ReleaseGeoset(entry.slot / GM_MAP_MARKER_PAGE_IMAGES);
    if (shown && (fresh || !entry.shown))
        LogMsg(LOG_DEBUG, "Map window: marker %u shown", marker);
    entry.shown = shown;
    CopyIcon(entry.slot, view.values[1], view.value8);
}

void CGmMapLayerMarkers::BuildPages() {
    // Half an icon in map units: at zoom 2 this is 8, so the icon stays 32 units wide on screen.
    // The size is baked into the vertices, which is why OnZoom releases the pages.
    const float half = 16.0f / m_camera->GetZoom();
    const GmMapWindowSources& src = GmMapWindowGetSources();
    for (uint32_t p = m_pages.Count(); p-- > 0;) {
        Page& page = m_pages[p];
        if (page.geoset)
            continue;
        m_vertices.SetCount(0);
        const uint32_t first = p * GM_MAP_MARKER_PAGE_IMAGES;
        // The last page is often partly filled; it gets quads for just the slots handed out so
        // far.
        const uint32_t last = std::min(first + GM_MAP_MARKER_PAGE_IMAGES, m_nextSlot);
        for (uint32_t slot = first; slot < last; ++slot) {
            ASSERT_TEXT(m_vertices.Count() <= 4 * (GM_MAP_MARKER_PAGE_IMAGES - 1),
                        "vertices->Count() <= (4 * (MARKER_PAGE_IMAGE_COUNT - 1))");
            const uint32_t id = m_pageOfSlot[slot];
            CharMarkerView view{};
            GmMapPos w{0, 0};
            // A slot gets its quad even when its marker is gone or has no finite place; the
            // position then falls back to the origin, which keeps non-finite numbers out of the
            // geometry.
            if (src.markerGet(id, &view))
                w = WorldPosition(view);
            if (!MlFinite(w))
                w = GmMapPos{0, 0};
            const uint32_t argb = m_slots[id].shown ? kMlWhite : kMlClear;
            const uint32_t col = slot % 4, row = (slot % GM_MAP_MARKER_PAGE_IMAGES) / 4;
            // The cell's part of the page, matching the place CopyIcon wrote to: column 2 and row
            // 1 give u from 0.5 to 0.75 and v from 0.25 to 0.5.
            const float u0 = float(col * kMlIconTexels) / kMlPageTexels;
            const float u1 = float(col * kMlIconTexels + kMlIconTexels) / kMlPageTexels;
            const float v0 = float(row * kMlIconTexels) / kMlPageTexels;
            const float v1 = float(row * kMlIconTexels + kMlIconTexels) / kMlPageTexels;
            const float x = w.x, y = -w.y;
            m_vertices.Add({x - half, y + half, 0, argb, u0, v0});
            m_vertices.Add({x + half, y + half, 0, argb, u1, v0});
            m_vertices.Add({x - half, y - half, 0, argb, u0, v1});
            m_vertices.Add({x + half, y - half, 0, argb, u1, v1});
        }
        ASSERT_TEXT(m_vertices.Count() && m_vertices.Count() % 4 == 0,
                    "a marker page holds whole quads");
        const uint32_t quads = m_vertices.Count() / 4;
        m_indices.SetCount(0);
        for (uint32_t q = 0; q < quads; ++q) {
            // Quads share no vertices, so the base moves by four: quad 2 uses 8, 9, 10 and 10, 9,
            // 11.
            const uint16_t b = uint16_t(4 * q);
            const uint16_t six[6] = {b,
                                     uint16_t(b + 1),
                                     uint16_t(b + 2),
                                     uint16_t(b + 2),
                                     uint16_t(b + 1),
                                     uint16_t(b + 3)};
            m_indices.Append(six, 6);
        }
        page.geoset = GrGeosetCreate(m_vertices.Count(), GM_MAP_LAYER_FVF, m_vertices.Ptr(),
                                     m_indices.Count(), m_indices.Ptr(), 0);
        // The model's geometries are in page order, so the page number is the index to replace. A
        // model waiting to be rebuilt is skipped, as Update collects the new geosets itself.
        if (m_model && !m_modelDirty)
            GrModelSetGeometry(m_model, p, HandleFrom(page.geoset));
    }
}

void CGmMapLayerMarkers::Update(float /*elapsed*/) {
    bool missing = false;
    // Pages are rebuilt before the model, because the model is assembled from their geosets and
    // the loop below asserts that they exist.
    for (const Page& page : m_pages)
        missing = missing || !page.geoset;
    if (missing)
        BuildPages();
    if (m_modelDirty && m_pages.Count()) {
        MlClose(m_model);
        TArray<HHandle> geometry;
        TArray<HGrMaterial> materials;
        for (const Page& page : m_pages) {
            ASSERT_TEXT(page.geoset, "page->geoset");
            ASSERT_TEXT(page.material, "page->material");
            // The handles stay owned by the pages, so unlike the picture tiles they are not closed
            // after the model is created; later page rebuilds and model rebuilds use them again.
            geometry.Add(HandleFrom(page.geoset));
            materials.Add(page.material);
        }
        m_model =
            GrModelCreate(geometry.Count(), geometry.Ptr(), materials.Ptr(), nullptr, nullptr);
        if (m_model) {
            MlIdentity(m_model);
            GrModelSetSortGroup(m_model, GM_MAP_LAYER_SORT_GROUP);
        }
        m_modelDirty = false;
    }
    CharMarkerView view{};
    // The focus marker is asked for at every Update instead of being tracked through messages. It
    // is highlighted just while it exists and has a finite place.
    const uint32_t selected = GmMapWindowGetSources().focusMarker();
    const bool haveSelected = selected && GmMapWindowGetSources().markerGet(selected, &view) &&
                              MlFinite(WorldPosition(view));
    if (m_highlight) {
        GrModelEnable(m_highlight, haveSelected);
        if (haveSelected) {
            const GmMapPos w = WorldPosition(view);
            // The quad is one unit wide, so 32 / zoom gives it exactly the size of an icon.
            MlPlace(m_highlight, w.x, -w.y, 32.0f / m_camera->GetZoom());
        }
    }
}

// Finds the nearest shown marker within a radius that is constant on screen, hence the division by
// the zoom. An infinite position gives an infinite distance and fails the comparison; at equal
// distance the lower id wins.
uint32_t CGmMapLayerMarkers::HitTest(const GmMapPos& point) const {
    const GmMapPos at = m_camera->FrameToWorldMap(point);
    const float limit = GM_MAP_MARKER_HIT / m_camera->GetZoom();
    float best = limit * limit;
    uint32_t found = 0;
    const GmMapWindowSources& src = GmMapWindowGetSources();
    for (const MarkerSlot& slot : m_slots) {
        CharMarkerView view{};
        if (!slot.id || !slot.shown || !src.markerGet(slot.id, &view))
            continue;
        const GmMapPos w = WorldPosition(view);
        const float dx = w.x - at.x, dy = w.y - at.y;
        const float d = dx * dx + dy * dy;
        if (d < best) {
            best = d;
            found = slot.id;
        }
    }
    return found;
}

bool CGmMapLayerMarkers::OnMouseDown(const GmMapMouse& mouse) {
    const uint32_t marker = HitTest(mouse.point);
    // Returning false says that the click was not used. A click on a marker counts as used even
    // when observer() is false and nothing is sent.
    if (!marker)
        return false;
    if (GmMapWindowGetSources().observer())
        GmMapWindowGetSources().markerClick(marker);
    return true;
}

void CGmMapLayerMarkers::OnMouseMove(const GmMapMouse& mouse) {
    const uint32_t marker = HitTest(mouse.point);
    // The tip is placed once on entering a marker and does not follow the mouse while it stays on
    // it.
    if (marker == m_hovered)
        return;
    CharMarkerView view{};
    // A marker without a name is handled like empty map: it sets no tip and clears the one that
    // was showing.
    if (marker && GmMapWindowGetSources().markerGet(marker, &view) && view.name && *view.name) {
        m_hovered = marker;
        // The size passed to the tip is in bytes and includes the terminating zero.
        const size_t chars = std::char_traits<char16_t>::length(view.name) + 1;
        FrameSetTip(m_camera->Frame(), 0, UiTipTextProc, view.name,
                    uint32_t(chars * sizeof(char16_t)));
        PlaceTip(mouse.point);
    } else if (m_hovered) {
        m_hovered = 0;
        FrameClearTip(m_camera->Frame());
    }
}

void CGmMapLayerMarkers::OnUiMsg(uint32_t msg, uintptr_t p1) {
    // Exploring may uncover markers, so the ones that already have a slot are checked again;
    // UpdateMarker rebuilds just the pages where visibility changed.
    if (msg == CHAR_UI_MAP_EXPLORED) {
        for (unsigned i = 0; i < m_slots.Count(); ++i)
            if (m_slots[i].id)
                UpdateMarker(m_slots[i].id);
    } else if (msg == CHAR_UI_MARKER) {
        // For this message p1 is the marker id itself, not a pointer to it.
        UpdateMarker(uint32_t(p1));
    }
}

void CGmMapLayerMarkers::OnZoom() {
    // Marks the pages for rebuilding, since their quads hold the old icon size; the work is done
    // once, at the next Update.
    for (uint32_t p = 0; p < m_pages.Count(); ++p)
        ReleaseGeoset(p);
}

void CGmMapLayerMarkers::Render() {
    HGrModel models[2];
    uint32_t n = 0;
    if (m_highlight && GmMapWindowGetSources().focusMarker())
        models[n++] = m_highlight;
    if (m_model)
        models[n++] = m_model;
    RenderModels(n, models);
}

// --- Agent dots ---

CGmMapLayerTargets::CGmMapLayerTargets(CGmMapCamera* camera) : CGmMapLayer(camera) {
    HGrTexture dot = MlLoadArt(GM_MAP_FILE_DOT, 32);
    HGrMaterial material = MlOneLayer(dot, 7, 482, 10);
    MlClose(dot);
    // Update fills the vertices and indices, so the layer keeps this handle until the destructor,
    // while the material is closed as soon as the model has been made.
    m_dynaset = GrDynasetCreate(GM_MAP_LAYER_FVF, 0);
    HHandle geometry = HandleFrom(m_dynaset);
    m_model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    MlClose(material);
    if (m_model) {
        GrModelSetSortGroup(m_model, GM_MAP_LAYER_SORT_GROUP);
        MlIdentity(m_model);
    }
    HGrTexture ring = MlLoadArt(GM_MAP_FILE_DOT_HIGHLIGHT, 32);
    m_highlight =
        MlQuadModel(-0.5f, 0.5f, 0.5f, -0.5f, 0, 1, 0, 1, kMlWhite, MlOneLayer(ring, 4, 2458, 11));
    MlClose(ring);
    // Colour 0 has zero alpha, which hides the ring until Update finds the focused agent among the
    // dots.
    if (m_highlight)
        GrModelSetColor(m_highlight, 0);
}

CGmMapLayerTargets::~CGmMapLayerTargets() {
    MlClose(m_model);
    MlClose(m_dynaset);
    MlClose(m_highlight);
}

void CGmMapLayerTargets::Update(float /*elapsed*/) {
    const GmMapWindowSources& src = GmMapWindowGetSources();
    m_focus = src.focusAgent();
    // The ring is hidden first and shown again just if the loop below meets the focused agent, so
    // it disappears when that agent is no longer listed.
    if (m_highlight)
        GrModelSetColor(m_highlight, 0);
    m_agents.SetCount(0);
    m_positions.SetCount(0);
    // Half the side of a dot in map units, divided by the zoom so that dots keep their size on
    // screen.
    const float s = GM_MAP_DOT_HALF / m_camera->GetZoom();
    // Collected first, so the vertex count is known before the lock.
    static_assert(sizeof(kMlDotCategories) / sizeof(kMlDotCategories[0]) == 7, "seven categories");
    uint32_t styles[7] = {};
    uint32_t firstOf[8] = {};
    for (uint32_t c = 0; c < 7; ++c) {
        // Start index of the category in the joint list. Counts of 3, 0 and 2 give starts of 0, 3,
        // 3 and then 5 for the next category.
        firstOf[c] = m_agents.Count();
        styles[c] = kMlDotCategories[c].style;
        m_collect.SetCount(0);
        src.enumAgents(kMlDotCategories[c].mask, &m_collect);
        for (uint32_t agent : m_collect) {
            GmMapPos game{};
            // Agents without a usable position are left out. The two lists are filled together, so
            // an index means the same agent in both, here and in HitTest.
            if (!src.agentPosition(agent, &game) || !MlFinite(game))
                continue;
            m_agents.Add(agent);
            m_positions.Add(m_camera->GameToWorldMap(game));
        }
    }
    // The end of the last category, which lets the search below read firstOf[c + 1] for c = 6.
    firstOf[7] = m_agents.Count();
    const uint32_t count = m_agents.Count();
    if (!m_dynaset)
        return;
    auto* v = static_cast<GmMapVertex*>(GrDynasetLockVertices(m_dynaset, count * 4));
    Coord3f lo{0, 0, 0}, hi{0, 0, 0};
    if (v) {
        uint32_t c = 0;
        for (uint32_t i = 0; i < count; ++i) {
            // A loop and not a single test, because categories may be empty: with starts of 0, 3,
            // 3 and 5, agent 3 passes over category 1 and ends in category 2.
            while (i >= firstOf[c + 1])
                ++c;
            const uint32_t style = styles[c];
            const float x = m_positions[i].x, y = -m_positions[i].y;
            uint32_t color = src.nameColor(m_agents[i]);
            // Halves red, green and blue and keeps alpha. The mask drops the bit that the shift
            // moves in from the neighbouring channel: 0xffc08040 becomes 0xff604020.
            if (style & 1)
                color = (color & 0xff000000u) | ((color >> 1) & 0x7f7f7fu);
            const float b = (style & 2) ? 0.5f : 0.0f;
            v[4 * i + 0] = {x - s, y + s, 0, color, b, 0};
            v[4 * i + 1] = {x + s, y + s, 0, color, b + 0.5f, 0};
            v[4 * i + 2] = {x - s, y - s, 0, color, b, 0.484375f};
            v[4 * i + 3] = {x + s, y - s, 0, color, b + 0.5f, 0.484375f};
            // The first dot sets the bounds and the others widen them; starting from the zero
            // values would pull the map origin into the box.
            lo = i ? Coord3f{std::min(lo.x, x - s), std::min(lo.y, y - s), 0}
                   : Coord3f{x - s, y - s, 0};
            hi = i ? Coord3f{std::max(hi.x, x + s), std::max(hi.y, y + s), 0}
                   : Coord3f{x + s, y + s, 0};
            if (m_agents[i] == m_focus && m_highlight) {
                GrTransformPush(GR_TRANSFORM_TEXTURE);
                GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
                // Maps the ring's coordinates from 0..1 to the half that matches the dot's shape.
                // With b = 0.5, u = 0 reads at 0.5 and u = 1 reads at 1.
                GrTransformTranslate(GR_TRANSFORM_TEXTURE, Coord3f{b, 0, 0});
                GrTransformScale(GR_TRANSFORM_TEXTURE, Coord3f{0.5f, 0.5f, 1});
                GrModelSetTextureTransform(m_highlight, 0);
                GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
                // The ring quad is one unit wide and the dot 2 * s, so a side of 3 * s makes the
                // ring half as wide again as the dot.
                MlPlace(m_highlight, x, y, 3 * s);
                GrModelSetColor(m_highlight, 0xffffff00u);
            }
        }
    }
    GrDynasetUnlockVertices(m_dynaset, lo, hi);
    // The index pattern does not depend on the agents, so the array just grows and is reused; a
    // smaller count uses its first count * 6 entries.
    if (m_indices.Count() < count * 6) {
        for (uint32_t q = m_indices.Count() / 6; q < count; ++q) {
            const uint16_t b = uint16_t(4 * q);
            const uint16_t six[6] = {b,
                                     uint16_t(b + 1),
                                     uint16_t(b + 2),
                                     uint16_t(b + 2),
                                     uint16_t(b + 1),
                                     uint16_t(b + 3)};
            m_indices.Append(six, 6);
        }
    }
    GrDynasetSetIndices(m_dynaset, m_indices.Ptr(), count * 6);
}

// Tests against the dots as last built by Update, which is what the player sees. An agent may have
// gone since then, hence the validity check before it can become the nearest.
uint32_t CGmMapLayerTargets::HitTest(const GmMapPos& point) const {
    const GmMapPos at = m_camera->FrameToWorldMap(point);
    const float limit = GM_MAP_DOT_HALF / m_camera->GetZoom();
    float best = limit * limit;
    uint32_t found = 0;
    for (uint32_t i = 0; i < m_agents.Count(); ++i) {
        const float dx = m_positions[i].x - at.x, dy = m_positions[i].y - at.y;
        const float d = dx * dx + dy * dy;
        if (d < best && GmMapWindowGetSources().agentValid(m_agents[i])) {
            best = d;
            found = m_agents[i];
        }
    }
    return found;
}

bool CGmMapLayerTargets::OnMouseDown(const GmMapMouse& mouse) {
    const uint32_t agent = HitTest(mouse.point);
    if (!agent)
        return false;
    // Set before the broadcast, so that the selection message caused by this click finds it and
    // leaves the map where it is.
    m_justClicked = true;
    // The first word depends on bit 0 of the mouse flags, the second is the agent. The array lives
    // on the stack, so its address is good just until this method returns.
    const uint32_t payload[2] = {(mouse.flags & 1) ? 3u : 6u, agent};
    FrameBroadcastMsg(FRAME_MSG_GAME + GM_MAP_UI_SELECT_AGENT, reinterpret_cast<uintptr_t>(payload),
                      0);
    return true;
}

void CGmMapLayerTargets::OnMouseMove(const GmMapMouse& mouse) {
    const uint32_t agent = HitTest(mouse.point);
    if (agent == m_hovered)
        return;
    const GmMapWindowSources& src = GmMapWindowGetSources();
    // The name is asked for after the agent has been found valid; a null or empty name is handled
    // like no agent at all.
    const char16_t* name = agent && src.agentValid(agent) ? src.agentName(agent) : nullptr;
    if (name && *name) {
        m_hovered = agent;
        const size_t chars = std::char_traits<char16_t>::length(name) + 1;
        FrameSetTip(m_camera->Frame(), 0, UiTipTextProc, name, uint32_t(chars * sizeof(char16_t)));
        PlaceTip(mouse.point);
    } else if (m_hovered) {
        m_hovered = 0;
        FrameClearTip(m_camera->Frame());
    }
}

void CGmMapLayerTargets::OnUiMsg(uint32_t msg, uintptr_t /*p1*/) {
    if (msg != GM_MAP_UI_AGENT_SELECTED)
        return;
    // A selection that did not come from a click on the map moves the view to the focus position.
    // One that did would pull the map away under the mouse, so it just uses up the flag.
    if (!m_justClicked)
        m_camera->SetCenter(m_camera->GetFocusPosition(), false);
    else
        m_justClicked = false;
}

void CGmMapLayerTargets::Render() {
    HGrModel models[2];
    uint32_t n = 0;
    // With no agents the dot model is left out; the ring is then submitted with colour 0 and stays
    // invisible.
    if (m_model && m_agents.Count())
        models[n++] = m_model;
    if (m_highlight)
        models[n++] = m_highlight;
    RenderModels(n, models);
}
