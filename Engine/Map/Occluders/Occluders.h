// Occluders: the map's large flat quads (walls, cliffs, building sides)
// behind which nothing needs drawing. The render pass asks for those near
// the eye and hands their corners to the graphics core's culling
// (GrTransformSetOccluders, four points a quad).
//
// Chunk (little-endian): u32 magic "BCUF", u32 version 1; a record of tag 0
// (tag byte only): u16 count, then per occluder a point-count byte, u32
// value and that many points (three f32); the end record (tag 255).
//
// Invariants:
// - Every occluder of a set has OCCLUDER_POINTS finite points: the import
//   leaves out occluders of another count or with points that are not
//   numbers (one log line per chunk), since the culling reads the points
//   four at a time.
// - The tree holds every occluder once when it is not out of date; a node
//   fills slot 0 before slot 1. Nodes live in one array, so neither a query
//   nor freeing recurses, however deep a file makes the tree.
// - Map thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/MapChunk.h"

#include <cstdint>

HANDLE_DECLARE(HGrModel);

constexpr uint32_t OCCLUDER_MAGIC = 0x46554342;  // "BCUF"
constexpr uint32_t OCCLUDER_VERSION = 1;
constexpr uint32_t OCCLUDER_POINTS = 4;
constexpr float OCCLUDER_QUERY_RADIUS = 20000.0f;
constexpr uint8_t OCCLUDER_TAG_LIST = 0;
constexpr uint8_t OCCLUDER_TAG_END = 255;

struct Occluder {
    uint32_t value;  // as read; nothing reads it
    Coord3f points[OCCLUDER_POINTS];
    Coord3f centre;
};

struct OccluderNode {
    const Occluder* planes[2];
    float radius[2];    // of each side's subtree around the slot's centre
    uint32_t child[2];  // index in the node array; 0: none
};

struct OccluderSet {
    TArray<Occluder*> occluders{64};
    TArray<OccluderNode> nodes{64};   // nodes[0] is the root
    TArray<uint32_t> queryStack{32};  // the query's pending nodes and slots, kept between queries
    bool treeOutOfDate = true;
    bool showModels = false;
};

OccluderSet* OccludersCreate();
// Null, with one line naming the fault, when the chunk is not valid.
OccluderSet* OccludersImport(uint32_t size, const uint8_t* data, const char16_t* dependencies);
void OccludersDestroy(OccluderSet* set);
// Appends the points of every occluder within 20,000 units of eye, four an
// occluder; *count = the number of those occluders.
void OccludersGetPoints(OccluderSet* set, const Coord3f& eye, TArray<Coord3f>* points,
                        uint32_t* count);
// Appends each occluder's model when the show-models flag is set (occluders
// have no models in this client: nothing).
void OccludersGetModels(const OccluderSet* set, TArray<HGrModel>* models);
// Developer switch: logs that plane rendering is for development builds.
void OccludersShowPlanes();
