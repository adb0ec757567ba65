// The zones of a map (the storage side of CZoneSet): zone records from a
// pool, the polygon vertices, the binary space partition tree (BSP) of each
// polygon and the coverage grids, all zones sharing three growing arrays; and
// the spatial partition that finds the zones near a point.
//
// A BSP node holds one polygon edge (origin and direction); the front side of
// every edge (side > 0) is the interior, so an empty front child means
// inside and an empty back child outside. A coverage grid classifies the
// 192-unit cells of a zone's bounding rectangle: 0 outside, 1 boundary,
// 3 inside, four cells per byte from bits 6-7 down, rows from y0 upwards.
//
// Invariants:
// - Node, vertex and coverage indices of a zone lie within the arrays; trees
//   refer to children by index, each child created after its parent.
// - A zone has at least 3 finite vertices and, when its definition id is not
//   0, a reference on that definition. The callers check file data first.
// - A zone's coverage rectangle is x0 <= x1, y0 <= y1, x1 - x0 a multiple
//   of 4, and its grid lies within the coverage bytes (empty rectangles hold
//   no bytes). The import checks imported rectangles before any is read.
// - The computed grids together stay within ZONE_COVERAGE_BYTES_LIMIT.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/Zones/ZoneDefs.h"
#include "Engine/Services/GridRect.h"
#include "Engine/Services/Partition.h"

#include <cstdint>

struct CEnvironment;
struct TrnTerrain;

constexpr float ZONE_COVERAGE_CELL = 192.0f;
constexpr uint32_t ZONE_PARTITION_TILES = 16;  // 16 x 96 = 1536-unit partition cells
constexpr uint64_t ZONE_COVERAGE_BYTES_LIMIT = 64ull << 20;
constexpr uint8_t ZONE_CELL_OUTSIDE = 0;
constexpr uint8_t ZONE_CELL_BOUNDARY = 1;
constexpr uint8_t ZONE_CELL_INSIDE = 3;

struct IZones::BspNode {
    float x;
    float y;
    float dx;
    float dy;
    int32_t front;  // -1: inside
    int32_t back;   // -1: outside
};

// A coverage grid's place: byte offset and the cell rectangle.
struct ZoneCoverageRect {
    uint32_t offset;
    int32_t x0;
    int32_t y0;
    int32_t x1;
    int32_t y1;
};

struct IZones::Zone {
    IPartition::Entry entry;
    ZoneCoverageRect coverage;
    int32_t bspRoot;
    Def* def;
    int32_t queryStamp;
    uint32_t seed;
    float height;
    uint32_t vertexCount;
    uint32_t firstVertex;
};

class CZoneSet {
public:
    // Full mode creates the spatial partition over the world rectangle (a map
    // rectangle: whole chunks, fewer than 256 partition cells per side).
    CZoneSet(const MapRectF& world, uint32_t flags, bool full, CZoneDefs* defs);
    ~CZoneSet();
    CZoneSet(const CZoneSet&) = delete;
    CZoneSet& operator=(const CZoneSet&) = delete;

    struct Segment {
        int32_t node;
        Coord2f origin;
        Coord2f direction;
    };

    MapRectF m_world;
    uint32_t m_flags;
    CZoneDefs* m_defs;
    TArray<uint8_t> m_coverage{16384};
    TArray<IZones::BspNode> m_nodes{16384};
    TArray<Coord2f> m_vertices{16384};
    TArray<IZones::Zone*> m_zones{64};
    CBlockAlloc m_pool;
    TArray<Segment> m_segments{12};
    TArray<int32_t> m_nodeStack{64};
    CPartition m_partition;
    TrnTerrain* m_terrain = nullptr;
    CEnvironment* m_environment = nullptr;
    int32_t m_queryCounter = 0;
};

// Creates a zone of vertexCount (> 2) vertices. coverage null: the grid is
// computed over the polygon's bounding rectangle clipped to the world; null
// (nothing created) when it would take the coverage bytes past the limit.
// Otherwise the given rectangle is kept as it is. defId 0: no definition.
IZones::Zone* ZoneCreate(CZoneSet* set, uint32_t defId, uint32_t vertexCount,
                         const Coord2f* vertices, uint32_t seed, float height,
                         const ZoneCoverageRect* coverage);
void ZoneSetAddToPartition(CZoneSet* set, IZones::Zone* zone);
// Shrinks the node, coverage and vertex arrays to their counts.
void ZoneSetTrim(CZoneSet* set);
// Removes the unused definitions, then every zone with its reference.
void ZoneSetClear(CZoneSet* set);

inline const Coord2f* ZoneVertices(const CZoneSet& set, const IZones::Zone& zone) {
    return set.m_vertices.Ptr() + zone.firstVertex;
}

bool ZoneContains(const CZoneSet& set, const IZones::Zone& zone, const Coord2f& point);
// Whether the disc lies inside the polygon (false whenever it crosses the
// line of a node with an empty child).
bool ZoneContainsDisc(CZoneSet* set, const IZones::Zone& zone, const Coord2f& point, float radius);
// Whether some part of the segment lies inside; *allInside: no part outside.
bool ZoneClassifySegment(CZoneSet* set, const IZones::Zone& zone, const Coord2f& origin,
                         const Coord2f& direction, bool* allInside);
// The code of one coverage cell (cell coordinates within the rectangle).
uint8_t ZoneCoverageCell(const CZoneSet& set, const IZones::Zone& zone, int64_t x, int64_t y);
// How a zone-map chunk of the level lies in the zone's grid: 0, 1 or 3.
uint32_t ZoneCoverage(const CZoneSet& set, const IZones::Zone& zone, uint32_t level, int32_t cx,
                      int32_t cy);
// Appends the distinct zones registered in the partition cell of the chunk.
void ZoneSetQueryChunk(CZoneSet* set, uint32_t level, int32_t cx, int32_t cy,
                       TArray<IZones::Zone*>* out);
