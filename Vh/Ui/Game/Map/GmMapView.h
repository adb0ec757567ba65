// The map view: one world of the world map drawn into a frame's 3-D
// content. A parchment base picture, a satellite picture and detailed chunk
// pictures that show only where the character has explored, animated
// overlay layers, the faction frontier bands (GmMapFrontier.h), a trail of
// dots where the player walked, two quest markers and a shaded edge around
// the world. The owners (the world map window's world layer and the
// full-screen world map) feed it rectangles, positions, a zoom blend and an
// opacity each tick, call Update, and call Render then RenderQuestMarker
// from the frame's 3-D render message.
//
// World-map units: x to the right, y downward; geometry is built in render
// space (x, -y, 0). A detail chunk is 512 units square, an explored block 32
// units (one 4 x 4 block of the satellite picture, whose texel is 8 units).
//
// Invariants:
// - Chunks are created when first visible, wait for their picture file,
//   fade in for 0.25 s after loading (at most one finishes loading per
//   Update) and are deleted 10 s after they were last visible.
// - A chunk picture that does not decode leaves its chunk without a model
//   while it stays cached, with one log line naming the file id; a world
//   without picture files shows black parchment and no chunks. Nothing a
//   file or the server sends reaches an assertion: explored bits and
//   rectangles are clamped to the map.
// - The first chunk material decides for the view's life: a device that
//   cannot draw it stops all detail chunks; parchment and satellite still
//   draw.
// - A satellite alpha update never writes outside a tile's texture: its
//   power-of-two region is clipped to the tile before the blit.
// - A steady frame (no chunk entering or leaving) allocates nothing.
// - What the view reads of the game goes through GmMapViewSources
//   (GmMapViewSetSources, a test seam); unset, the character, mission and
//   map modules answer, and there is no trail grid.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Exe/File.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Vh/Ui/Game/Map/GmMapFrontier.h"

#include <cstdint>

struct MapRectF;

constexpr float GM_MAP_CHUNK_UNITS = 512.0f;
constexpr uint32_t GM_MAP_CHUNK_BLOCKS = 16;  // explored blocks across a chunk
constexpr uint32_t GM_MAP_BLOCK_UNITS = 32;
constexpr uint32_t GM_MAP_DXT_BLOCK = 4;
constexpr float GM_MAP_CHUNK_FADE = 0.25f;
constexpr float GM_MAP_CHUNK_KEEP = 10.0f;
constexpr float GM_MAP_GAME_UNITS = 96.0f;  // game units per world-map unit
constexpr uint32_t GM_MAP_RENDER_FLAGS = 0x20003e0;
constexpr uint32_t GM_MAP_NO_MISSION = 883;

// Archive pictures of the view.
constexpr uint32_t GM_MAP_FILE_OVERLAY = 52024;
constexpr uint32_t GM_MAP_FILE_OVERLAY_A0 = 78881;
constexpr uint32_t GM_MAP_FILE_OVERLAY_A1 = 78880;
constexpr uint32_t GM_MAP_FILE_OVERLAY_B = 72304;
constexpr uint32_t GM_MAP_FILE_OVERLAY_C = 72168;
constexpr uint32_t GM_MAP_FILE_TRAIL = 66630;
constexpr uint32_t GM_MAP_FILE_MARKER = 111829;

struct GmMapRectU {
    uint32_t x0, y0, x1, y1;
};
struct GmMapRectF {
    float x0, y0, x1, y1;
};
struct GmMapPos {
    float x, y;
};

// What the view reads of the game. Every procedure must be set.
struct GmMapViewSources {
    // The explored blocks: words of dims[0] / 32 per row, bit x of a row
    // least significant first; null when there are none.
    const uint32_t* (*exploredBits)();
    void (*exploredDims)(uint32_t dims[2]);
    // The trail grid of the current map: 16-bit cells row-major; false when
    // there is none.
    bool (*trailGrid)(const uint16_t** cells, uint32_t* columns, uint32_t* rows);
    uint32_t (*missionMap)();    // MISSION_MAP_OUTPOST is 0
    uint32_t (*missionWorld)();  // the world of the current mission
    bool (*mapRect)(MapRectF* rect);
};
// Installs sources (null puts the modules back); returns the previous ones
// (null for the modules).
const GmMapViewSources* GmMapViewSetSources(const GmMapViewSources* sources);
// The sources in force (the installed ones or the modules').
const GmMapViewSources& GmMapViewGetSources();

// The 3 x 3 explored neighbourhood of a block: bit 0..8 = (x-1, y-1), (x,
// y-1), (x+1, y-1), (x-1, y), ..., (x+1, y+1); blocks outside count as clear.
uint32_t GmMapGetBlockNeighbours(const uint32_t* bits, const uint32_t mapDims[2], int x, int y);

// Where a satellite alpha update writes into one tile: the region (in the
// satellite picture's texels) of the power-of-two image and the part of it
// that lies in the tile (width and height from the region's corner).
struct GmMapAlphaRegion {
    uint32_t x0, y0;         // picture texels
    uint32_t width, height;  // the image, powers of two
    uint32_t blitW, blitH;   // what is written, clipped to the tile
};
// False when the update rectangle misses the tile. tile: the tile's texel
// rectangle; update: x0, y0 on the 4-texel grid.
bool GmMapSatelliteAlphaRegion(const GmMapRectU& tile, const GmMapRectU& update, uint32_t tileSize,
                               uint32_t pictureW, uint32_t pictureH, GmMapAlphaRegion* region);

// The shading at a map's edge, in render space (x0, y0 the lower left): a
// band `band` units wide inside `inner` that darkens towards its sides, and
// the ring between `inner` and `outer` dark. The ramp is the band's texture;
// the model takes the geoset.
HGrTexture GmMapCreateEdgeRamp();
HGrGeoset GmMapEdgeGeoset(const GmMapRectF& inner, float band, const GmMapRectF& outer);
HGrModel GmMapCreateEdgeModel(HGrGeoset geoset, HGrTexture ramp);

// Free helpers of the world map window.
GmMapRectU GmMapGetMissionRect(uint32_t missionId);
uint32_t GmMapGetActiveQuestMission();
GmMapPos GmMapGamePosToWorld(const GmMapRectU& mapRect, const GmMapPos& gamePos);
// (+inf, +inf) when there is none.
GmMapPos GmMapGetMissionMarkerPos(const GmMapRectU& mapRect, uint32_t missionId);
bool GmMapIsTrailShown(uint32_t mapKind, uint32_t missionFlags);

class CGmMapView {
public:
    // world 0..8; flags bit 0 adds the animated overlays A and B.
    CGmMapView(uint32_t world, uint32_t flags);
    ~CGmMapView();
    CGmMapView(const CGmMapView&) = delete;
    CGmMapView& operator=(const CGmMapView&) = delete;

    void SetMapRect(const GmMapRectU& rect);
    void SetWorldBounds(const GmMapRectF& rect);
    void SetViewRect(const GmMapRectF& rect);
    void SetChunkRect(const GmMapRectF& rect);
    void SetTransparency(float transparency);  // 0..1, asserted
    void SetAmount(float amount);              // 0..1, asserted
    void SetMarkerScale(float scale);
    void SetTrailEnabled(bool enabled);
    void SetPlayerPos(const GmMapPos& pos);
    void SetQuestMarkers(int questId, const GmMapPos& pos0, const GmMapPos& pos1);
    void ClearQuestMarkers();

    void Update(float elapsed);
    void Render(HGrDevice device);
    void RenderQuestMarker(HGrDevice device);
    void RefreshFrontier();
    void RefreshExplored(const GmMapRectF& rect);

    // For tests and the benchmark.
    uint32_t ChunkColumns() const {
        return m_chunkColumns;
    }
    uint32_t ChunkRows() const {
        return m_chunkRows;
    }
    unsigned ChunkCount() const {
        return m_chunks.Count();
    }
    // The chunk's model (null while it has none) and remaining fade; false
    // when the chunk is not cached.
    bool GetChunk(int x, int y, HGrModel* model, float* fade) const;
    float EdgeBand() const {
        return m_edgeBand;
    }
    uint32_t CurrentMarker() const {
        return m_currentMarker;
    }
    uint32_t MarkerAlpha() const {
        return m_markerAlpha;
    }
    HGrModel ParchmentModel() const {
        return m_parchment;
    }
    HGrModel SatelliteModel() const {
        return m_satellite;
    }
    HGrModel OverlayCModel() const {
        return m_overlayC;
    }
    HGrModel EdgeModel() const {
        return m_edge;
    }
    HGrModel MarkerModel(uint32_t index) const {
        return m_markers[index].model;
    }
    unsigned FrontierModelCount() const {
        return m_frontierModels.Count();
    }
    unsigned TrailPointCount() const {
        return m_trailPoints.Count() / 2;
    }
    // The batches of the last Render: models and boundaries.
    const TArray<HGrModel>& LastRenderModels() const {
        return m_lastModels;
    }
    const TArray<unsigned>& LastRenderBatches() const {
        return m_lastBatches;
    }
    uint32_t SatelliteTileSize() const {
        return m_satTileSize;
    }
    HGrTexture SatelliteTexture(unsigned index) const {
        return m_satTextures[index];
    }

private:
    struct Chunk {
        int x, y;
        float fade;
        HFile file;
        float lastSeen;
        HGrModel model;
    };
    struct Marker {
        GmMapPos pos;
        float angle;
        HGrModel model;
    };

    Chunk* FindChunk(int x, int y) const;
    void DeleteChunk(unsigned index);
    void UpdateChunks();
    bool LoadChunk(Chunk* chunk);
    HGrGeoset BuildChunkGeoset(int cx, int cy) const;
    void RebuildChunkGeosets(int x0, int y0, int x1, int y1);
    void UpdateEdgeModel();
    void CreateSatelliteModel();
    void UpdateSatelliteAlpha(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1);
    void UpdateTrail();
    void UpdateMarkerAngle();
    void AddChunkModels(float t);
    void AddSatelliteModel(float x);
    void AddModel(HGrModel model, uint32_t argb);
    void PushViewTransforms() const;
    void PopViewTransforms() const;
    void AddBoundary();

    // World row copies.
    uint32_t m_parchmentCX, m_parchmentCY, m_satelliteCX, m_satelliteCY, m_satTileSize;
    uint32_t m_chunkCX, m_chunkCY;
    uint32_t m_world;
    uint32_t m_flags;
    float m_width, m_height;

    // Chunk cache.
    HGrTexture m_overlayTexture = nullptr;
    TArray<Chunk*> m_chunks{8};
    TArray<Chunk*> m_fadeQueue{8};
    TArray<Chunk*> m_pendingQueue{8};
    uint32_t m_materialFlags = 1;  // 1 not validated yet, 2 validated, 0 refused

    HGrModel m_overlayA = nullptr, m_overlayB = nullptr, m_overlayC = nullptr;
    HGrModel m_edge = nullptr;
    HGrTexture m_edgeRamp = nullptr;
    GmMapRectF m_edgeRect{};  // render space: x0, -y1, x1, -y0
    float m_edgeBand = 0;
    CGmMapFrontierLayer m_frontier;
    TArray<HGrModel> m_frontierModels{64};
    uint32_t m_chunkColumns = 0, m_chunkRows = 0;
    HGrDynaset m_trailDynaset = nullptr;
    bool m_trailEnabled = false;
    HGrModel m_trail = nullptr;
    int m_trailCellX = -1, m_trailCellY = -1;
    HGrModel m_parchment = nullptr;
    GmMapPos m_player{0, 0};
    int m_questId = -1;
    Marker m_markers[2]{};
    uint32_t m_currentMarker = 1;
    uint32_t m_markerAlpha = 0;
    TArray<unsigned> m_batches{64};
    TArray<HGrModel> m_models{64};
    TArray<unsigned> m_lastBatches{64};
    TArray<HGrModel> m_lastModels{64};
    TArray<float> m_trailPoints{32};
    float m_time = 0;
    float m_transparency = 0;
    float m_lastChunkW = -1, m_lastChunkH = -1;
    GmMapRectF m_viewRect{};
    TArray<HGrTexture> m_satTextures;
    HGrModel m_satellite = nullptr;
    int m_firstChunkX = 0, m_firstChunkY = 0;
    GmMapRectU m_mapRect{};
    GmMapRectF m_worldBounds{};  // x0, -y1, x1, -y0
    float m_amount = 0;
    float m_markerScale = 1.0f;
    TArray<uint8_t> m_alphaBlocks;
};
