// Building the path map of one plane from its wall segments: the segment
// splitting tree (PathSplit.cpp), the trapezoid map built by randomised
// incremental insertion with its point-location graph (PathBuild.cpp), and
// the finishing passes that drop empty and unreachable trapezoids, tie
// portals to their trapezoids and to the partners of earlier planes, and
// write the plane's ten records of the Path chunk's bloat form
// (PathBuildOutput.cpp; the records are those PathImport reads).
//
// The segments come from map data, so the plane's input is checked before
// anything is inserted (finite coordinates within PATH_BUILD_COORD_LIMIT,
// non-zero vectors, the upper end first, portal indices within the plane's
// portals), and every invariant of the construction goes through one check
// that logs the broken condition once and fails the plane: bad data fails
// the plane, never the program. Counts that do not fit their record fields
// (a portal run of PATH_BUILD_MAX_PORTAL_RUN or more, 0xFFFF or more
// portals, a portal list past 0xFFFF entries) and a plane in which no
// trapezoid is reached fail it too.
//
// Invariants:
// - All geometry is in doubles; PATH_BUILD_EPS is the only tolerance.
// - Trapezoids, query nodes, vertices, subsegments and tree nodes live in
//   block pools that each thread keeps between its builds (taken back, not
//   freed, when a build ends), beside the builder's scratch arrays and
//   vertex table; nothing is shared with the path maps that the import
//   makes from the records. A build no larger than an earlier one on its
//   thread allocates nothing but the growth of its output buffer. A
//   conversion (PathBuildPlanes) gives the storage back when it ends.
// - Planes are built in ascending order with one pairing table, whose
//   entries from plane k trim the portals of planes after k.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Engine/Map/Path/Path.h"

#include <cstdint>

class MsProgress;

namespace IPath {

constexpr double PATH_BUILD_EPS = 0.01;
// Input coordinates lie strictly within +-this.
constexpr double PATH_BUILD_COORD_LIMIT = 131071.0;
// A portal's run of trapezoids stays below this.
constexpr uint32_t PATH_BUILD_MAX_PORTAL_RUN = 1024;

// A wall or portal segment of a plane; start is the upper end in (y, x)
// order (y0 > y1, or y0 == y1 and x0 >= x1), vector = end - start.
struct PathSegment {
    double x0, y0;
    double x1, y1;
    double dx, dy;
    uint16_t mapIndex;
    int16_t portal;  // index among the plane's portals, -1 for a wall
};

struct PathStartPoint {
    double x, y;
    int16_t plane;
};

// A portal of a plane as the collection gives it.
struct PathPortalInput {
    uint16_t plane;
    uint16_t otherMap;
    uint16_t pairId;
    uint8_t sideFlags;  // bit 0, bit 1: the portal's sides (PORTAL_NO_SEARCH use)
};

// The portal runs of the planes built so far, by pairId | plane << 16.
class PathPairingTable {
public:
    struct Entry : THashKeyVal<uint32_t> {
        THashLink<Entry> link;
        double topX, topY;
        double bottomX, bottomY;
    };

    PathPairingTable() = default;
    PathPairingTable(const PathPairingTable&) = delete;
    PathPairingTable& operator=(const PathPairingTable&) = delete;
    ~PathPairingTable();

    // An earlier entry of the same key shadows a later one.
    void Add(uint32_t key, double topX, double topY, double bottomX, double bottomY);
    const Entry* Find(uint32_t key) const;

private:
    CBlockAlloc m_pool;  // outlives the table, which unlinks its entries
    THashDeclare<Entry, &Entry::link> m_table;
};

// One plane's input: its segments (all of this plane), portal records and
// start points.
struct PathPlaneInput {
    uint32_t plane;
    const PathSegment* segments;
    uint32_t segmentCount;
    const PathPortalInput* portals;
    uint32_t portalCount;
    const PathStartPoint* starts;
    uint32_t startCount;
};

// Builds the plane and appends its ten records (tags 0, 11, 1, 2, 3, 4, 5,
// 6, 10, 9) to out. False when the plane failed (logged); records already
// appended stay and the caller discards the buffer. progress may be null;
// otherwise insertion reports per segment inside the caller's task.
bool PathBuildPlane(const PathPlaneInput& input, PathPairingTable* pairs, MsProgress* progress,
                    TArray<uint8_t>* out);
// Frees the storage the calling thread's builds keep (none may run on it);
// the next build makes it again. Whether the thread holds any.
void PathBuildReleaseScratch();
bool PathBuildHoldsScratch();

// --- The segment splitting tree ---

struct PathBreakpoint {
    double t;
    bool newVertex;
    // The part of the segment from here to the next breakpoint lies on
    // segments inserted before (it is not inserted again).
    bool coveredAfter;
};

// The segments of one plane inserted so far, each registered in the cells
// of a square grid that its columns cross (one row of margin either side,
// so that rounding cannot hide a contact), found again by the cells of a
// new segment. Every earlier segment that touches the new one shares a
// cell with it, and each is compared once.
class PathSplitTree {
public:
    PathSplitTree() = default;
    PathSplitTree(const PathSplitTree&) = delete;
    PathSplitTree& operator=(const PathSplitTree&) = delete;
    ~PathSplitTree() {
        Free();
    }

    // The breakpoints of g along it (sorted by t, the first and last the
    // ends of *clipped) and g clipped to them; then g is stored. No
    // breakpoints when g lies wholly on earlier segments (nothing stored).
    void Insert(const PathSegment& g, PathSegment* clipped, TArray<PathBreakpoint>* breakpoints);
    // Drops every segment, keeping the storage for the next plane.
    void Free();

private:
    struct Range;
    // A stored (clipped) segment; stamp: the last insertion that compared it.
    struct Stored {
        double x0, y0, x1, y1, dx, dy;
        uint32_t stamp;
    };
    struct Registration {
        uint32_t segment;
        uint32_t next;  // the cell's next registration, NO_REGISTRATION at the end
    };
    struct CellSlot {
        uint32_t key;   // 0: empty
        uint32_t head;  // the newest registration of the cell
    };
    void AddRange(double start, double end);
    void Compare(const PathSegment& g, const Stored& n, TArray<PathBreakpoint>* breakpoints);
    void Store(const PathSegment& s);
    CellSlot* FindCell(uint32_t key);
    CellSlot* AddCell(uint32_t key);

    Range* m_ranges = nullptr;
    CBlockAlloc m_rangePool;
    TArray<Stored> m_segments;
    TArray<Registration> m_registrations;
    TArray<CellSlot> m_cells;  // open addressing; a power of two, at most half used
    uint32_t m_usedCells = 0;
    uint32_t m_stamp = 0;
};

// --- The terrain flood (PathFlood.cpp) ---

// Tile edge of the flood grid; the grid has two rows and columns more than
// the height samples.
constexpr float PATH_FLOOD_TILE = 96.0f;
// Grids larger than this on a side are refused (logged).
constexpr uint32_t PATH_FLOOD_MAX_SAMPLES = 16384;

struct PathFloodInputs {
    uint32_t mapKind;      // kinds 0 and 1 are the steep kinds
    uint32_t samplesX;     // height samples across
    uint32_t samplesY;     // and down
    const float* heights;  // samplesX * samplesY, row by row from the top
    double x0, y1;         // world position of the first sample
    bool belowZero;        // a triangle whose first corner is >= 0 is walkable
    const float* seeds;    // seedCount (x, y) pairs
    uint32_t seedCount;
    const float* linePoints;  // linePointCount (x, y) points, taken in pairs
    uint32_t linePointCount;
};

// Appends the terrain's wall segments (plane 0, walls) to segments: the
// triangles of the height grid reached from the seeds, their outline traced
// into closed loops, simplified and cut into segments; then shuffles the
// whole array (CRandom seeded 0). Bad input (non-finite heights or seeds,
// an odd line point count, a grid past PATH_FLOOD_MAX_SAMPLES) is logged
// and left out, never asserted.
void PathFloodTerrain(const PathFloodInputs& in, TArray<PathSegment>* segments);

// The pieces of the flood, for tests: a loop of world points, simplified
// in place (empty when dropped); flags per point (bit 5 near a protected
// tile). protectedTile answers whether a grid tile (column, row) is
// protected; it may be null when no point has bit 5.
struct PathFloodPoint {
    float x, y;
    uint32_t flags;
};
void PathFloodSimplify(TArray<PathFloodPoint>* loop, void* user,
                       bool (*chordBlocked)(void* user, const PathFloodPoint& a,
                                            const PathFloodPoint& b));

// --- The build driver (PathDriver.cpp) ---

// The planes' inputs collected from the map, each array grouped by plane
// in ascending order.
struct PathCollected {
    TArray<PathSegment> segments;
    TArray<PathPortalInput> portals;
    TArray<PathStartPoint> starts;
};

// The terrain's walls from the flood, then the seeds as plane-0 start
// points snapped to multiples of 4, then the vertices' start points,
// segments and portal records. False (logged) when the terrain gives no
// wall. Seeds that are not finite or not within +-PATH_BUILD_COORD_LIMIT
// are dropped (one Error line); a vertex of a negative plane is dropped,
// and a second portal of one pair id on a plane, a portal to a plane
// without segments or whose pair there leads elsewhere, and portals past
// a plane's 32,767 become walls (one Error line each kind), so the import
// never meets a pair it refuses.
bool PathCollectSegments(const PathBloatInputs& inputs, const Coord2f* seeds, uint32_t seedCount,
                         PathCollected* out);
// Appends the plane count and every plane's ten records (the tag-8 body)
// with one pairing table, planes in order; false (logged) when a plane
// fails, a plane without segments is followed by others, or fewer planes
// are built than planePropCount. progress may be null. The planes share
// the thread's build storage, which is released when it returns.
bool PathBuildPlanes(const PathCollected& collected, uint32_t planePropCount, uint32_t mapKey,
                     MsProgress* progress, TArray<uint8_t>* out);

// --- Test seam ---

// Makes the invariant check of the given condition text fail the next
// builds wherever it is evaluated (null: none). Tests only.
void PathBuildSetBrokenCheck(const char* condition);

}  // namespace IPath
