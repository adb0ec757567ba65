// The zone map's chunk slots: for each of the five levels a window of
// chunks around the camera held in a ring of slot words, and the props of
// the populated chunks in pools by prop count; and the whole-map placement
// pass of ZonesGetPlacements.
//
// A slot word holds the index of the chunk's first prop in the pool of its
// count (bits 0-23), the mask of the candidate points used (bits 24-28) and
// the count (bits 29-31, 0: empty). The slot of chunk (cx, cy) is at ring
// column rx + (cx - ox0) and row ry + (cy - oy0), each wrapped once into the
// ring's size.
//
// Invariants:
// - Only chunks of a level's active window have slots; a chunk outside it
//   reads as empty. The active window lies within the level's map window and
//   is at most width x height chunks.
// - A pool group of n props is either in one slot or on the free list of n
//   (its first prop's model field holding the next free group, -1 ends it).
// - A prop of level >= 1 in a slot owns its model handle (or none); the
//   handle is closed when its chunk is released and when the map goes.
// - The visible lists point into the pools: they are valid only while
//   propsInvalid is clear (every population sets it), and the render pass
//   requires that.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Zones/ZoneCluster.h"
#include "Engine/Map/Zones/ZonePopulate.h"
#include "Engine/Services/GridRect.h"

#include <cstdint>

constexpr uint32_t ZONE_SLOT_INDEX_MASK = 0xffffff;
constexpr uint32_t ZONE_SLOT_MASK_SHIFT = 24;
constexpr uint32_t ZONE_SLOT_COUNT_SHIFT = 29;
constexpr uint32_t ZONE_POOL_GROWTH = 8192;
constexpr uint32_t ZONE_SORT_GROUP = 8;
// Large models fade when they hide the camera's target; these never do.
constexpr float ZONE_FADE_MIN_SIZE = 36.0f;
constexpr float ZONE_FADE_FLOOR = 0.2f;
constexpr float ZONE_FADE_OUT_RATE = 2.0f;
constexpr float ZONE_FADE_IN_RATE = 4.0f;
constexpr float ZONE_FADE_RETURN_DELAY = 0.5f;
constexpr uint32_t ZONE_PASS_NORMAL = 0;
constexpr uint32_t ZONE_PASS_REFLECTION = 1;

// The visibility grids the view lists read: the first word of the grid of a
// type (0 normal, 1 reflection) at a level and the word behind its last.
using ZoneVisLevelProc = const uint32_t* (*)(uint32_t type, uint32_t level, const uint32_t** end);

struct ZoneWindow {
    int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool Empty() const {
        return x0 >= x1 || y0 >= y1;
    }
    bool Contains(int32_t cx, int32_t cy) const {
        return cx >= x0 && cx < x1 && cy >= y0 && cy < y1;
    }
};

struct ZoneMapLevel {
    ZoneWindow active;
    ZoneWindow map;
    TArray<uint32_t> slots;
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t ox0 = 0, oy0 = 0;
    uint32_t rx = 0, ry = 0;
};

// The view range in chunks of a level at a detail.
uint32_t ZoneMapCells(uint32_t level, uint32_t detail);

struct CZoneMap : ZoneSlots {
    CZoneMap(const MapRectF& world, uint32_t flags, uint32_t detail, bool full);
    ~CZoneMap() override;
    CZoneMap(const CZoneMap&) = delete;
    CZoneMap& operator=(const CZoneMap&) = delete;

    const IZones::Prop* GetSlot(uint32_t level, int32_t cx, int32_t cy, uint32_t* count,
                                uint32_t* mask) override;
    void SetSlot(uint32_t level, int32_t cx, int32_t cy, const IZones::Prop* props, uint32_t count,
                 uint32_t mask) override;
    float InitOpacity(const IZones::Prop& prop) override;
    uintptr_t CreateModel(const IZones::Prop& prop, const char16_t* name, bool shaded,
                          float distanceLimit) override;

    MapRectF world;
    uint32_t flags;
    bool paused = false;
    uint32_t detail;
    bool propsInvalid = true;
    Coord3f position{};  // outside the map until the first camera update
    Coord3f target{};
    ZoneMapLevel levels[ZONE_LEVEL_COUNT];
    TArray<IZones::Prop> pools[ZONE_SLOTS_PER_CHUNK];
    int32_t freeHeads[ZONE_SLOTS_PER_CHUNK] = {-1, -1, -1, -1, -1};
    ZonePopulator populator;
    // The camera as the last rebuild of the visible lists saw it.
    Coord3f toTarget{};
    Coord3f viewDir{};
    float viewDistance = 0.0f;
    int32_t terrainCol = 0, terrainRow = 0;  // the camera's terrain chunk
    TArray<IZones::Prop*> visible[2] = {TArray<IZones::Prop*>(64), TArray<IZones::Prop*>(64)};
    ZoneVisLevelProc visLevel = MapVisGetLevel;
    // Level-0 clusters (ZoneCluster.h).
    TArray<ZoneCluster> clusters;
    uint32_t clusterColumns = 0, clusterRows = 0;
    TArray<ZoneClusterModel> clusterModels{8};
    HGrTexture atlas = nullptr;
    bool atlasPending = false;     // imported without a graphics device at hand
    uint32_t materialState = 0x1;  // the program material not validated yet
    float windPhase = 0.0f;
    uint32_t znAfsIndex = 0;  // the constant's index + 1, once looked up
    TArray<ZoneCluster*> visibleClusters[2] = {TArray<ZoneCluster*>(64), TArray<ZoneCluster*>(64)};
    ZoneLightProc lightProc = nullptr;
    void* lightUser = nullptr;
};

// The slot word of a chunk of the active window (0 outside it).
uint32_t ZoneMapGetSlot(const CZoneMap& map, uint32_t level, int32_t cx, int32_t cy);
// Populates every chunk of the window (a window of the level's ring).
void ZoneMapPopulateWindow(CZoneMap* map, uint32_t level, const ZoneWindow& window);
// Releases the props of every chunk of the window and empties their slots.
void ZoneMapReleaseWindow(CZoneMap* map, uint32_t level, const ZoneWindow& window);
// Moves the level's window to the one centred on chunk (cx, cy): chunks
// that stay keep their props, those that leave are released, those that
// enter are populated.
void ZoneMapRecentre(CZoneMap* map, uint32_t level, int32_t cx, int32_t cy);
// Moves the windows with the camera: within 32 level-0 chunks only the
// levels whose chunk changed (level 0 by 4 x 4 blocks), else all of them.
// A target change counts only when the position stayed.
void ZoneMapUpdateCamera(CZoneMap* map, const Coord3f& position, const Coord3f& target);
// The distance at which a prop of level >= 1 starts to fade: its layer's
// fade start, or its model's own distance when that is larger and finite.
float ZoneMapNear(const IZones::Prop& prop);
// (far - d) / (far - near) within [0, 1]; with far not beyond near, 1 short
// of far and 0 from there.
float ZoneMapDistanceOpacity(float nearDist, float farDist, float d);
// The visible props of levels 1 to 4 (normal and reflection lists) from the
// visibility grids around the camera's terrain chunk (column, row from the
// map's top); chunks outside the grids count as unseen.
void ZoneMapCollectVisibleProps(CZoneMap* map, int32_t terrainCol, int32_t terrainRow);
// A render pass (ZONE_PASS_*): the pass's visible props animated (steps
// jittered per prop), their graphics models appended, and in the normal
// pass their distance and see-through fades. Requires a camera update since
// the props last changed.
void ZoneMapRender(CZoneMap* map, uint32_t pass, float seconds, float windRate, uint32_t frameId,
                   TArray<HGrModel>* models);
// The normal pass's opacity step of a prop whose graphics models of this
// frame are given.
void ZoneMapUpdateOpacity(CZoneMap* map, IZones::Prop* prop, float seconds,
                          const HGrModel* graphics, uint32_t graphicsCount);
// After an import: the cluster atlas built (on the graphics thread with a
// device; else by the next camera update that has them), the active windows
// released and populated again.
void ZoneMapFinishImport(CZoneMap* map);
// The far distance of a level's props: (cells - 1) x chunk side.
float ZoneMapFar(const CZoneMap& map, uint32_t level);
// Every placement of levels minLevel .. 4 over the whole map, each chunk's
// once; the active windows are populated again afterwards.
void ZoneMapGeneratePlacements(CZoneMap* map, uint32_t minLevel, bool skipZeroRadius,
                               TArray<ZonePlacement>* placements);
