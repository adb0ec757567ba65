/*
 * Keeps the zones' polygons and answers where points, discs, segments and chunks lie relative to
 * them. ZoneCreate stores the vertices, builds a tree that splits the plane along the polygon's
 * edges, and from that tree a grid of two-bit cell codes; ZoneSetAddToPartition is a separate
 * step, needed before ZoneSetQueryChunk can find the zone. In the tree a missing front child means
 * inside and a missing back child outside. The zones share the vertex, node and coverage arrays
 * and refer to them by index, since these grow. The queries that use the set's scratch stacks must
 * not overlap.
 */
#include "Engine/Map/Zones/ZoneSet.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Rand.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <new>

namespace {

using SetNode = IZones::BspNode;

// A cut this close to an end of a segment does not count, which avoids slivers; the segment then
// goes whole to the side of its midpoint.
constexpr float SPLIT_MIN = 0.0001f;
constexpr float SPLIT_MAX = 0.9999f;

// Positive in front of the node's line, negative behind, scaled by the edge length. For an edge
// from (0, 0) along +x, the point (0, -1) gives 1 and (0, 1) gives -1. The interior is therefore
// in front when the vertices run clockwise with y up.
float Side(const SetNode& n, const Coord2f& p) {
    return (p.x - n.x) * n.dy - (p.y - n.y) * n.dx;
}

// Returns an index and not a pointer, because a later Add may move the array.
int32_t SetNewNode(CZoneSet* set, const Coord2f& origin, const Coord2f& direction) {
    const int32_t index = int32_t(set->m_nodes.Count());
    set->m_nodes.Add(SetNode{origin.x, origin.y, direction.x, direction.y, -1, -1});
    return index;
}

// The segment's part from its start to parameter t, and the rest.
void SplitAt(const Coord2f& origin, const Coord2f& direction, float t, CZoneSet::Segment* first,
             CZoneSet::Segment* rest) {
    // Both parts are measured from the same middle point, so they join without a gap.
    const Coord2f mid = {origin.x + direction.x * t, origin.y + direction.y * t};
    const Coord2f end = {origin.x + direction.x, origin.y + direction.y};
    first->origin = origin;
    first->direction = {mid.x - origin.x, mid.y - origin.y};
    rest->origin = mid;
    rest->direction = {end.x - mid.x, end.y - mid.y};
}

// Hands a part to the child: a new node when the child is empty, else the
// stack continues there.
void InsertPart(CZoneSet* set, int32_t node, bool front, const CZoneSet::Segment& part) {
    const int32_t child = front ? set->m_nodes[node].front : set->m_nodes[node].back;
    if (child >= 0) {
        set->m_segments.Add({child, part.origin, part.direction});
        return;
    }
    // The node is made before the parent is looked up, as growing m_nodes could leave an earlier
    // reference dangling.
    const int32_t made = SetNewNode(set, part.origin, part.direction);
    (front ? set->m_nodes[node].front : set->m_nodes[node].back) = made;
}

// Sends an edge down the tree from the root, cutting it at each line it crosses, until each piece
// lands in an empty child as a new node. The pieces wait on m_segments, which is empty again on
// return.
void SetInsert(CZoneSet* set, int32_t root, const Coord2f& origin, const Coord2f& direction) {
    set->m_segments.Add({root, origin, direction});
    while (set->m_segments.Count()) {
        CZoneSet::Segment s = set->m_segments.Top();
        set->m_segments.Pop();
        int32_t c = s.node;
        for (;;) {
            // A copy, because the insertions below can move m_nodes.
            const SetNode n = set->m_nodes[c];
            float t;
            float u;
            if (MathIntersectLines2d(s.origin, s.direction, {n.x, n.y}, {n.dx, n.dy}, &t, &u) &&
                t > SPLIT_MIN && t < SPLIT_MAX) {
                CZoneSet::Segment first;
                CZoneSet::Segment rest;
                SplitAt(s.origin, s.direction, t, &first, &rest);
                // The part up to the cut lies on the side of the segment's start, the rest on the
                // other.
                const bool startBack = Side(n, s.origin) < 0.0f;
                InsertPart(set, c, !startBack, first);
                InsertPart(set, c, startBack, rest);
                break;
            }
            const Coord2f mid = {s.origin.x + s.direction.x * 0.5f,
                                 s.origin.y + s.direction.y * 0.5f};
            // No usable cut, so the midpoint decides. A piece lying on the node's line gives 0 and
            // goes to the back.
            const bool front = Side(n, mid) > 0.0f;
            const int32_t child = front ? n.front : n.back;
            if (child < 0) {
                const int32_t made = SetNewNode(set, s.origin, s.direction);
                (front ? set->m_nodes[c].front : set->m_nodes[c].back) = made;
                break;
            }
            c = child;
        }
    }
}

// Builds the tree of one polygon and returns its root. The root is the first node added, so the
// tree occupies the nodes from there to the end of the array, which lets ZoneCreate undo it with
// one trim.
int32_t BuildBsp(CZoneSet* set, const IZones::Zone& zone) {
    const uint32_t n = zone.vertexCount;
    ASSERT_TEXT(n > 2, "zone->vertexCount > 2");
    const Coord2f* v = ZoneVertices(*set, zone);
    // The edge order: the same for every polygon of n vertices.
    TArray<uint32_t> order;
    order.SetCount(n - 1);
    for (uint32_t i = 0; i + 1 < n; ++i)
        order[i] = i;
    // The fixed seed makes the order repeatable. The shuffle covers the first n - 1 edges; the
    // closing edge, from the last vertex back to the first, is inserted after them.
    CRandom random(0);
    for (uint32_t j = 0; j + 1 < n; ++j) {
        const uint32_t k = random.Get() % (n - 1);
        const uint32_t swap = order[j];
        order[j] = order[k];
        order[k] = swap;
    }
    auto edge = [&](uint32_t i, Coord2f* origin, Coord2f* direction) {
        const Coord2f& b = v[i + 1 < n ? i + 1 : 0];
        *origin = v[i];
        *direction = {b.x - v[i].x, b.y - v[i].y};
    };
    Coord2f origin;
    Coord2f direction;
    edge(order[0], &origin, &direction);
    const int32_t root = SetNewNode(set, origin, direction);
    for (uint32_t i = 1; i + 1 < n; ++i) {
        edge(order[i], &origin, &direction);
        SetInsert(set, root, origin, direction);
    }
    edge(n - 1, &origin, &direction);
    SetInsert(set, root, origin, direction);
    return root;
}

// Needs at least one vertex, which seeds the rectangle.
void Bounds(const Coord2f* v, uint32_t n, MapRectF* out) {
    *out = {v[0].x, v[0].y, v[0].x, v[0].y};
    for (uint32_t i = 1; i < n; ++i) {
        out->x0 = std::fmin(out->x0, v[i].x);
        out->y0 = std::fmin(out->y0, v[i].y);
        out->x1 = std::fmax(out->x1, v[i].x);
        out->y1 = std::fmax(out->y1, v[i].y);
    }
}

// Codes one cell from its four edges. An edge partly inside settles it as boundary, and four edges
// wholly inside make the cell inside, since a simple polygon has no holes. The remaining cases
// need the corner and vertex tests below.
uint8_t ClassifyCell(CZoneSet* set, const IZones::Zone& zone, float x, float y) {
    const float s = ZONE_COVERAGE_CELL;
    const Coord2f edges[4][2] = {
        {{x, y}, {s, 0}},           // bottom
        {{x, y + s}, {s, 0}},       // top
        {{x, y + s}, {0, -s}},      // left
        {{x + s, y + s}, {0, -s}},  // right
    };
    bool allInside = true;
    for (const auto& e : edges) {
        bool inside;
        const bool any = ZoneClassifySegment(set, zone, e[0], e[1], &inside);
        if (any && !inside)
            return ZONE_CELL_BOUNDARY;
        allInside = allInside && inside;
    }
    if (allInside)
        return ZONE_CELL_INSIDE;
    if (ZoneContains(*set, zone, {x, y}))
        return ZONE_CELL_BOUNDARY;
    // No cell edge meets the polygon, yet the whole polygon may lie within
    // the cell: then so does its first vertex.
    const Coord2f& v = ZoneVertices(*set, zone)[0];
    const bool holds = v.x >= x && v.x < x + s && v.y >= y && v.y < y + s;
    return holds ? ZONE_CELL_BOUNDARY : ZONE_CELL_OUTSIDE;
}

// The grid over the bounding rectangle clipped to the world; false when it
// would pass the limit.
bool ComputeCoverage(CZoneSet* set, IZones::Zone* zone) {
    MapRectF r;
    Bounds(ZoneVertices(*set, *zone), zone->vertexCount, &r);
    r.x0 = std::fmax(r.x0, set->m_world.x0);
    r.y0 = std::fmax(r.y0, set->m_world.y0);
    r.x1 = std::fmin(r.x1, set->m_world.x1);
    r.y1 = std::fmin(r.y1, set->m_world.y1);
    ZoneCoverageRect& c = zone->coverage;
    // The offset is set while the rectangle is still empty, so the early returns leave a grid
    // without cells, which ZoneCoverage reports as outside.
    c = {set->m_coverage.Count(), 0, 0, 0, 0};
    if (!(r.x0 <= r.x1 && r.y0 <= r.y1))
        return true;  // outside the world: an empty grid
    c.x0 = int32_t(std::floor(r.x0 / ZONE_COVERAGE_CELL));
    c.y0 = int32_t(std::floor(r.y0 / ZONE_COVERAGE_CELL));
    c.x1 = int32_t(std::ceil(r.x1 / ZONE_COVERAGE_CELL));
    c.y1 = int32_t(std::ceil(r.y1 / ZONE_COVERAGE_CELL));
    if (c.x1 <= c.x0 || c.y1 <= c.y0) {
        // A line along cell edges: an empty grid.
        c.x1 = c.x0;
        c.y1 = c.y0;
        return true;
    }
    // Rounds the width up to a multiple of 4 so that each row starts on a whole byte: 5 columns
    // become 8, or 2 bytes a row. ZoneCoverageCell relies on this for its row stride.
    const int64_t width = (int64_t(c.x1) - c.x0 + 3) & ~int64_t(3);
    c.x1 = int32_t(c.x0 + width);
    const uint64_t bytes = uint64_t(width / 4) * uint64_t(int64_t(c.y1) - c.y0);
    // Checked before the array grows, so a failure leaves m_coverage as it was.
    if (set->m_coverage.Count() + bytes > ZONE_COVERAGE_BYTES_LIMIT)
        return false;
    set->m_coverage.SetCount(unsigned(set->m_coverage.Count() + bytes));
    // Taken after SetCount, which may move the array.
    uint8_t* grid = set->m_coverage.Ptr() + c.offset;
    // The codes are ORed in below, so the bytes have to start at zero.
    std::fill(grid, grid + bytes, uint8_t(0));
    for (int32_t y = c.y0; y < c.y1; ++y)
        for (int32_t x = c.x0; x < c.x1; ++x) {
            const uint8_t code = ClassifyCell(set, *zone, float(x) * ZONE_COVERAGE_CELL,
                                              float(y) * ZONE_COVERAGE_CELL);
            const int64_t i = x - c.x0;
            // Four cells to a byte, the leftmost in the top bits. Cell i = 5 goes to byte 1 of its
            // row, shifted by 4.
            grid[int64_t(y - c.y0) * (width / 4) + i / 4] |= uint8_t(code << (6 - 2 * (i % 4)));
        }
    return true;
}

}  // namespace

CZoneSet::CZoneSet(const MapRectF& world, uint32_t flags, bool full, CZoneDefs* defs)
    : m_world(world), m_flags(flags), m_defs(defs) {
    // Without the partition, zones can still be created and tested, but ZoneSetAddToPartition does
    // nothing and ZoneSetQueryChunk finds none.
    if (full) {
        m_partition.SetEntryOffset(offsetof(IZones::Zone, entry));
        m_partition.Create(world, ZONE_PARTITION_TILES);
    }
}

CZoneSet::~CZoneSet() {
    ZoneSetClear(this);
}

// Adds a zone, or returns null when its grid would pass the coverage limit. The vertices must be
// stored before BuildBsp reads them, and the tree must exist before ComputeCoverage queries it.
// Definition id 0 makes a zone without a definition.
IZones::Zone* ZoneCreate(CZoneSet* set, uint32_t defId, uint32_t vertexCount,
                         const Coord2f* vertices, uint32_t seed, float height,
                         const ZoneCoverageRect* coverage) {
    ASSERT_TEXT(vertexCount > 2, "zone->vertexCount > 2");
    IZones::Def* def = defId ? set->m_defs->Get(defId) : nullptr;
    ASSERT_TEXT(!defId || def, "zone->def");
    auto* zone = new (set->m_pool.Alloc(sizeof(IZones::Zone), "IZones::Zone")) IZones::Zone{};
    zone->queryStamp = -1;
    zone->seed = seed;
    zone->height = height;
    zone->vertexCount = vertexCount;
    zone->firstVertex = set->m_vertices.Count();
    set->m_vertices.Append(vertices, vertexCount);
    const unsigned nodes = set->m_nodes.Count();
    zone->bspRoot = BuildBsp(set, *zone);
    if (coverage) {
        // A supplied grid is taken as it is, so its offset must point at cells held in m_coverage.
        zone->coverage = *coverage;
    } else if (!ComputeCoverage(set, zone)) {
        // Undoes the steps so far. The definition's reference is not yet taken and the zone not
        // yet listed, so neither needs undoing.
        set->m_nodes.Trim(nodes);
        set->m_vertices.Trim(zone->firstVertex);
        zone->~Zone();
        set->m_pool.Free(zone);
        return nullptr;
    }
    zone->def = def;
    if (def)
        ZoneDefAddRef(def);
    set->m_zones.Add(zone);
    return zone;
}

// Files the zone under its full bounding rectangle, not clipped to the world as the coverage grid
// is.
void ZoneSetAddToPartition(CZoneSet* set, IZones::Zone* zone) {
    if (!set->m_partition.IsCreated())
        return;
    MapRectF r;
    Bounds(ZoneVertices(*set, *zone), zone->vertexCount, &r);
    set->m_partition.Insert(zone, r);
}

void ZoneSetTrim(CZoneSet* set) {
    set->m_nodes.SetAlloc(set->m_nodes.Count(), set->m_nodes.Count());
    set->m_coverage.SetAlloc(set->m_coverage.Count(), set->m_coverage.Count());
    set->m_vertices.SetAlloc(set->m_vertices.Count(), set->m_vertices.Count());
}

void ZoneSetClear(CZoneSet* set) {
    // Runs before the loop releases the zones' references, so a definition held by one of them
    // still counts as used here.
    ZoneDefsRemoveUnused(set->m_defs);
    for (IZones::Zone* zone : set->m_zones) {
        if (zone->def)
            ZoneDefRelease(zone->def);
        // The partition's links are inside the zone, so it has to leave the partition before its
        // memory is freed.
        if (set->m_partition.IsCreated())
            set->m_partition.Remove(zone);
        zone->~Zone();
        set->m_pool.Free(zone);
    }
    set->m_zones.Trim(0);
}

// Follows one path down the tree. A point exactly on a line goes to the back, so a point on an
// outline edge counts as outside.
bool ZoneContains(const CZoneSet& set, const IZones::Zone& zone, const Coord2f& point) {
    int32_t c = zone.bspRoot;
    for (;;) {
        const SetNode& n = set.m_nodes[c];
        if (Side(n, point) <= 0.0f) {
            if (n.back < 0)
                return false;
            c = n.back;
        } else {
            if (n.front < 0)
                return true;
            c = n.front;
        }
    }
}

// True when the whole disc lies inside. Where the disc crosses a node's line both sides are
// followed, and each path has to end inside. With radius 0 no line is near enough to cross, and
// the result equals ZoneContains.
bool ZoneContainsDisc(CZoneSet* set, const IZones::Zone& zone, const Coord2f& point, float radius) {
    const float r2 = radius * radius;
    set->m_nodeStack.Trim(0);
    set->m_nodeStack.Add(zone.bspRoot);
    while (set->m_nodeStack.Count()) {
        int32_t c = set->m_nodeStack.Top();
        set->m_nodeStack.Pop();
        while (c >= 0) {
            const SetNode& n = set->m_nodes[c];
            const Coord2f rel = {point.x - n.x, point.y - n.y};
            // Projects the point onto the node's line; off is the perpendicular remainder. For a
            // line along +x through (0, 0) and point (3, 4) it is (0, 4), so a radius of 5 crosses
            // the line and a radius of 4 just touches it and does not.
            const float t = (rel.x * n.dx + rel.y * n.dy) / (n.dx * n.dx + n.dy * n.dy);
            const Coord2f off = {rel.x - t * n.dx, rel.y - t * n.dy};
            if (off.x * off.x + off.y * off.y < r2) {
                // A missing back child means part of the disc is outside. A missing front child
                // fails the disc too, so the test is strict near the extension of an edge.
                if (n.front < 0 || n.back < 0)
                    return false;
                set->m_nodeStack.Add(n.front);
                set->m_nodeStack.Add(n.back);
                break;
            }
            if (Side(n, point) <= 0.0f) {
                if (n.back < 0)
                    return false;
                c = n.back;
            } else {
                c = n.front;  // an empty front ends this walk inside
            }
        }
    }
    return true;
}

// Cuts the segment along the tree and notes where the pieces end: the result is true if any piece
// is inside, and allInside stays true until one ends outside. True with allInside false therefore
// means the segment crosses the outline.
bool ZoneClassifySegment(CZoneSet* set, const IZones::Zone& zone, const Coord2f& origin,
                         const Coord2f& direction, bool* allInside) {
    bool anyInside = false;
    *allInside = true;
    set->m_segments.Trim(0);
    set->m_segments.Add({zone.bspRoot, origin, direction});
    while (set->m_segments.Count()) {
        CZoneSet::Segment s = set->m_segments.Top();
        set->m_segments.Pop();
        int32_t c = s.node;
        for (;;) {
            const SetNode n = set->m_nodes[c];
            const float b = Side(n, s.origin);
            const float e = Side(n, {s.origin.x + s.direction.x, s.origin.y + s.direction.y});
            float t;
            float u;
            // Cuts when the ends lie strictly on opposite sides; a segment that merely touches the
            // line with one end is not split.
            if (((b < 0.0f && e > 0.0f) || (b > 0.0f && e < 0.0f)) &&
                MathIntersectLines2d(s.origin, s.direction, {n.x, n.y}, {n.dx, n.dy}, &t, &u)) {
                CZoneSet::Segment first;
                CZoneSet::Segment rest;
                SplitAt(s.origin, s.direction, t, &first, &rest);
                // With its start in front, the part before the cut is the front piece; otherwise
                // the two swap.
                const CZoneSet::Segment& front = b > 0.0f ? first : rest;
                const CZoneSet::Segment& back = b > 0.0f ? rest : first;
                if (n.front >= 0)
                    set->m_segments.Add({n.front, front.origin, front.direction});
                else
                    anyInside = true;
                if (n.back >= 0)
                    set->m_segments.Add({n.back, back.origin, back.direction});
                else
                    *allInside = false;
                break;
            }
            if (b <= 0.0f) {
                if (n.back < 0) {
                    *allInside = false;
                    break;
                }
                c = n.back;
            } else {
                if (n.front < 0) {
                    anyInside = true;
                    break;
                }
                c = n.front;
            }
        }
    }
    return anyInside;
}

// Unpacks the code that ComputeCoverage stored. With c.x0 = -2, cell x = 3 is i = 5: byte 1 of the
// row, shifted right by 4. Cells outside the rectangle are a caller error.
uint8_t ZoneCoverageCell(const CZoneSet& set, const IZones::Zone& zone, int64_t x, int64_t y) {
    const ZoneCoverageRect& c = zone.coverage;
    ASSERT_TEXT(x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1, "cell in the rectangle");
    const int64_t i = x - c.x0;
    const uint64_t at =
        c.offset + uint64_t(y - c.y0) * uint64_t((int64_t(c.x1) - c.x0) / 4) + uint64_t(i / 4);
    ASSERT_TEXT(at < set.m_coverage.Count(), "index < m_count");
    return uint8_t(set.m_coverage[unsigned(at)] >> (6 - 2 * (i % 4)) & 3);
}

// Sums up the cells under a chunk. A cell is two level 0 chunks wide, so level 0 looks at the one
// cell holding it, level 1 at exactly one, and level 3 at 4 x 4: chunk 2 covers cells 8 to 11.
uint32_t ZoneCoverage(const CZoneSet& set, const IZones::Zone& zone, uint32_t level, int32_t cx,
                      int32_t cy) {
    ASSERT_TEXT(level < ZONE_LEVEL_COUNT, "level < ZONE_LEVEL_COUNT");
    int64_t x0;
    int64_t y0;
    int64_t d;
    if (level == 0) {
        // Chunk -3 falls in cell -2, where a division would give -1.
        x0 = cx >> 1;  // floor for negative chunks too
        y0 = cy >> 1;
        d = 1;
    } else {
        d = int64_t(1) << (level - 1);
        x0 = int64_t(cx) * d;
        y0 = int64_t(cy) * d;
    }
    const ZoneCoverageRect& c = zone.coverage;
    const int64_t ix0 = x0 > c.x0 ? x0 : c.x0;
    const int64_t iy0 = y0 > c.y0 ? y0 : c.y0;
    const int64_t ix1 = x0 + d < c.x1 ? x0 + d : c.x1;
    const int64_t iy1 = y0 + d < c.y1 ? y0 + d : c.y1;
    if (ix0 >= ix1 || iy0 >= iy1)
        return ZONE_CELL_OUTSIDE;
    bool inside = false;
    for (int64_t y = iy0; y < iy1; ++y)
        for (int64_t x = ix0; x < ix1; ++x) {
            const uint8_t code = ZoneCoverageCell(set, zone, x, y);
            // One boundary cell settles the answer, so the rest need no look.
            if (code == ZONE_CELL_BOUNDARY)
                return ZONE_CELL_BOUNDARY;
            inside = inside || code == ZONE_CELL_INSIDE;
        }
    if (!inside)
        return ZONE_CELL_OUTSIDE;
    // Cells beyond the grid count as outside. A chunk 4 cells wide with 3 columns in the grid, all
    // inside, is therefore boundary, and its candidates still get the disc test.
    const bool whole = ix0 == x0 && iy0 == y0 && ix1 == x0 + d && iy1 == y0 + d;
    return whole ? ZONE_CELL_INSIDE : ZONE_CELL_BOUNDARY;
}

// Appends the zones filed under the partition tile that holds the chunk. They may miss the chunk
// itself, which the caller settles with ZoneCoverage. The list is not cleared first.
void ZoneSetQueryChunk(CZoneSet* set, uint32_t level, int32_t cx, int32_t cy,
                       TArray<IZones::Zone*>* out) {
    ASSERT_TEXT(level < ZONE_LEVEL_COUNT, "level < ZONE_LEVEL_COUNT");
    if (!set->m_partition.IsCreated())
        return;
    const float chunk = float(96u << level);
    const int64_t mapX0 = int64_t(std::floor(set->m_world.x0 / chunk));
    const int64_t mapY1 = int64_t(std::floor(set->m_world.y1 / chunk));
    // A tile is 16 level 0 chunks wide, or 4 at level 2, hence the shift, which needs a level of
    // at most 4. Columns count from the left edge and rows down from the top, so chunk mapY1 - 1
    // is in row 0. A chunk left of the world stays negative and is caught below.
    const int64_t col = (int64_t(cx) - mapX0) >> (4 - level);
    const int64_t row = (mapY1 - cy - 1) >> (4 - level);
    const Coord2u dims = set->m_partition.Dims();
    if (col < 0 || row < 0 || col >= int64_t(dims.x) || row >= int64_t(dims.y))
        return;
    // A new stamp for each query: a zone already carrying it was added by an earlier tag of the
    // same cell, so no zone is listed twice.
    const int32_t stamp = ++set->m_queryCounter;
    CPartition::Cell& cell = set->m_partition.CellAt(unsigned(col), unsigned(row));
    for (IPartition::Tag* tag : cell.tags) {
        auto* zone = static_cast<IZones::Zone*>(tag->object);
        if (zone->queryStamp != stamp) {
            zone->queryStamp = stamp;
            out->Add(zone);
        }
    }
}
