// Ground-cover clusters: the level-0 props of each block of 4 x 4 level-0
// chunks (384 units a side) drawn as one model, every instance textured
// from the one atlas of the map's level-0 models (ZoneAtlas.h); the model
// table that maps a prop's cluster-model index to its mesh and atlas rows;
// the clusters' fade with distance, the wind phase, and the visible
// clusters from the visibility grid.
//
// Blocks are aligned to multiples of 4 level-0 chunks. The cluster grid
// holds (width / 4 + 1) x (height / 4 + 1) entries of the level-0 ring,
// entry (floor(bx / 4) mod gw, floor(by / 4) mod gh), so every block a
// window of the ring's size touches has an entry of its own.
//
// Invariants:
// - The table is indexed by the cluster-model index itself (entry 0 and the
//   entries of names no used definition draws stay empty); props whose
//   entry is empty or beyond the table are left out of their cluster.
// - A cluster has a model only while its block has chunks in the level-0
//   window; it is closed when they leave and built again when they change.
// - The program material is validated at most once per zone map
//   (materialState, a GrStoredMaterial.h gate word); after a refusal every
//   cluster takes the one-layer atlas material.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Model/ModelServices.h"

#include <cstdint>

struct CZoneMap;
class CZoneDefs;
class CZoneModels;

constexpr int32_t ZONE_CLUSTER_BLOCK = 4;  // level-0 chunks a side
constexpr uint8_t ZONE_CLUSTER_SECOND_PROGRAM = 0x1;
constexpr uint8_t ZONE_CLUSTER_MULTITEXTURED = 0x2;
constexpr uint32_t ZONE_CLUSTER_SORT_GROUP = 8;
constexpr uint32_t ZONE_CLUSTER_SORT_ORDER = 10;

struct ZoneCluster {
    Coord3f centre;
    Coord2f texOffset;  // minus the corner of the terrain chunk holding the block
    HGrModel model;     // null: no props (or the block is not in the window)
    uint8_t alpha;
    uint8_t flags;
    int32_t bx, by;  // the block's lower-left chunk while it has a model
};

struct ZoneClusterModel {
    HGrGeoset geoset;  // null: no mesh; its props are left out
    float row0[3];     // u' = u row0[0] + row0[2]
    float row1[3];     // v' = v row1[1] + row1[2]
    uint32_t flags;    // bit 0: the model needs the second program
};

// The terrain light texture of a block by its column from the map's left
// edge and its row from the map's top, in level-0 chunks: a reference the
// caller closes, or null.
using ZoneLightProc = HGrTexture (*)(void* user, int32_t col, int32_t row);

// The atlas of the level-0 models of the used definitions and the cluster
// model table (models without a cluster mesh get a white upright quad).
void ZoneAtlasBuild(CZoneMap* map, const CZoneDefs& defs, const CZoneModels& models);
// The cluster entry of the block holding chunk (cx, cy) of level 0.
ZoneCluster* ZoneMapClusterAt(CZoneMap* map, int32_t cx, int32_t cy);
// (Re)builds the cluster of the aligned block at (bx, by) from its chunks in
// the level-0 window.
void ZoneClusterBuild(CZoneMap* map, int32_t bx, int32_t by, ZoneCluster* cluster);
// Closes a cluster's model.
void ZoneClusterClose(ZoneCluster* cluster);
// The material of a cluster (cluster flags set to match); a reference.
HGrMaterial ZoneClusterMaterial(CZoneMap* map, HGrTexture atlas, HGrTexture light,
                                ZoneCluster* cluster, bool secondProgram);
// The fade with distance from the camera: opaque to far - 768, gone at far.
void ZoneClusterUpdateOpacity(const CZoneMap& map, ZoneCluster* cluster);
// The light texture's transform of a multitextured cluster: it spans the
// block's terrain chunk.
void ZoneClusterSetTextureTransform(ZoneCluster* cluster);
// Advances the wind phase by seconds x rate (within 2 pi) and sets znAfs.
void ZoneMapSetWind(CZoneMap* map, float seconds, float windRate);
// The clusters seen in the level-1 grids (normal and reflection lists).
void ZoneMapCollectVisibleClusters(CZoneMap* map, int32_t terrainCol, int32_t terrainRow);
// Closes every cluster, the table's meshes and the atlas.
void ZoneClustersDestroy(CZoneMap* map);
