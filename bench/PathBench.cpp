// The path module on a field of about 20,000 trapezoids (rectangular cells
// around random holes, with portals to a second plane), made by
// tests/TestUtil/Path/PathMapBuilder:
// - FindTrapezoid for 10,000 random points, against a linear scan of the
//   plane's trapezoids with PathPointInTrapezoid and against Detour's
//   dtNavMeshQuery::findNearestPoly on a navmesh of the same free area;
// - 10,000 sliding PathDir walks, against Detour's moveAlongSurface over
//   the same area (its start located by findNearestPoly, as PathDir
//   locates its own);
// - 1,000 PathFind searches between random free points (steady-state heap
//   allocations a counter), against a plain A* + funnel over the same
//   trapezoids (std containers, window midpoints as entry points) and
//   against Detour's findPath + findStraightPath between the same points
//   (its ends located by findNearestPoly, its node pool at Detour's
//   largest).
//
// - PathImport of a bloat chunk of about 100,000 trapezoids, against a
//   memcpy of the chunk;
// - PathBuildPlane of about 10,000 shuffled wall segments (a square of
//   50 x 50 cells, a random quadrilateral hole in each), records included,
//   against CGAL's arrangement of the same segments inserted one by one
//   with its trapezoid RIC point location (exact kernel); the build's
//   heap allocations per plane are a counter;
// - 10,000 PathFindObstacle rays over 10,000 obstacles in their grid,
//   against a test of every obstacle per ray (the nearest hit);
// - PathFloodTerrain of 1024 x 1024 height samples (rolling ground with
//   blocked bumps, one seed), walls traced, simplified and shuffled,
//   against a plain breadth-first search over the same triangle cells
//   with the same blocked cells (classification not counted for it);
// - the whole PathBloat of a synthetic map of 256 x 256 samples (a ridge,
//   fences with gates, 20 bridge decks over the ridge).
// - 10,000 SightQueryLine segments (mask 0x1C, up to 3,000 units long)
//   over the sight data SightBloat builds from 5,000 props of turned and
//   scaled box models on a map of 32,768 units a side, against a test of
//   every placement per segment (SightTestPlacement, the same solid test):
//   the tree is at least 20 times as fast.
// The plane build, flood, search and whole bloat rows run quiet (loaded:0)
// and with a busy thread on every core (loaded:1, bench/BenchLoad.h).
//
// The navmesh is built straight from the field's free cells, one square
// polygon per cell in tiles of 64 rows (Detour joins the tiles), so both
// sides walk the same walls; its polygons are cells, not the trapezoids.
#include "Engine/Map/MsProgress.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Path/PathBuild.h"
#include "Engine/Map/Path/PathChunk.h"
#include "Engine/Map/Path/PathMap.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Sight/Sight.h"
#include "Engine/Map/Sight/SightBloat.h"
#include "Engine/Map/Zones/Zones.h"
#include "tests/TestUtil/Map/PropsChunkWriter.h"
#include "tests/TestUtil/Map/SightChunkWriter.h"
#include "tests/TestUtil/Model/ModelFake.h"
#include "tests/TestUtil/Path/PathMapBuilder.h"
#include "tests/TestUtil/Path/PathPlainSearch.h"

#include "bench/AllocCount.h"
#include "bench/BenchLoad.h"
#include "tests/TestUtil/Path/PathBuildKit.h"

#include <CGAL/Arr_segment_traits_2.h>
#include <CGAL/Arr_trapezoid_ric_point_location.h>
#include <CGAL/Arrangement_2.h>
#include <CGAL/Exact_predicates_exact_constructions_kernel.h>
#include <benchmark/benchmark.h>
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshBuilder.h>
#include <recastnavigation/DetourNavMeshQuery.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <vector>

namespace {

// The grid is 256 x 816 cells of 64 units, a field of 16,384 by 52,224 units. PathMapBuilder and
// the navmesh both take their shape from these constants.
constexpr uint32_t COLUMNS = 256;
constexpr uint32_t ROWS = 816;
constexpr float CELL = 64.0f;
constexpr double HOLE_CHANCE = 0.06;
constexpr uint32_t QUERIES = 10000;
// With 64 rows a tile has at most 256 * 64 = 16,384 polygons and 257 * 65 = 16,705 corners. Both
// fit the 16-bit indices of Detour's input, and polygon numbers stay below 0x8000, the bit that
// marks an edge as a link to another tile. Raising this to 128 rows could push polygon numbers
// into that bit.
constexpr uint32_t TILE_ROWS = 64;
constexpr float WALK = 300.0f;
constexpr int MAX_VISITED = 64;
// Search i pairs point i with point i + SEARCHES, so QUERIES must be at least twice this: the
// searches use points 0 to 1,999 of the 10,000.
constexpr uint32_t SEARCHES = 1000;
// Room for the points of one way, given alike to PathFind and to Detour's findStraightPath.
constexpr uint32_t SEARCH_POINTS = 256;
constexpr float SEARCH_COST = 1e7f;
// The longest polygon corridor findPath can return. Detour's polygons are single cells, so a way
// across the field passes through many of them.
constexpr int SEARCH_POLYS = 8192;
constexpr int DETOUR_NODES = 65535;

// One field seen by both sides: the path state and the navmesh describe the same free cells, and
// points[i] goes with directions[i]. It is built once by Make and kept until the process ends.
struct Field {
    IPath::PathState* path = nullptr;
    // One byte per cell, row by row: cell (x, y) is at y * COLUMNS + x, and nonzero means free.
    std::vector<uint8_t> free;
    std::vector<Coord2f> points;
    std::vector<Coord2f> directions;
    dtNavMesh* mesh = nullptr;
    dtNavMeshQuery* query = nullptr;
    // A query of its own for the long searches, because the node pool is sized when a query is
    // initialised and the lookups and walks run with a smaller one.
    dtNavMeshQuery* searchQuery = nullptr;
};

// One tile of the navmesh: the free cells of rows [y0, y0 + TILE_ROWS).
bool AddTile(Field* f, uint32_t tile) {
    const uint32_t y0 = tile * TILE_ROWS;
    // The last tile is shorter: 816 rows make twelve tiles of 64 and one of 48.
    const uint32_t rows = std::min(TILE_ROWS, ROWS - y0);
    std::vector<uint16_t> verts;  // x, y(up), z in cells
    // Maps each cell corner of the tile to its vertex number, or -1 while no polygon has used it.
    // Cells that meet at a corner thus share one vertex. Corner (2, 1) is at 1 * 257 + 2 = 259.
    std::vector<int> vertIndex(size_t(COLUMNS + 1) * (rows + 1), -1);
    auto vert = [&](uint32_t x, uint32_t z) {
        // A reference, so that the number given to a new corner is stored in the table for the
        // next cell that asks for it.
        int& at = vertIndex[size_t(z) * (COLUMNS + 1) + x];
        if (at < 0) {
            at = int(verts.size() / 3);
            verts.insert(verts.end(), {uint16_t(x), 0, uint16_t(z)});
        }
        return uint16_t(at);
    };
    // Takes signed coordinates, so callers can ask about neighbours at -1 or past the end. A z
    // outside the tile reads the adjoining tile's row in the field, while anything outside the
    // field counts as a wall.
    auto isFree = [&](int x, int z) {  // z within the tile
        const int y = int(y0) + z;
        return x >= 0 && x < int(COLUMNS) && y >= 0 && y < int(ROWS) &&
               f->free[size_t(y) * COLUMNS + x];
    };
    // All polygons are numbered before any is written, because a cell's edges also name its
    // neighbours to the right and in the next row, which come later in the order.
    std::vector<int> polyOf(size_t(COLUMNS) * rows, -1);
    int count = 0;
    for (uint32_t z = 0; z < rows; ++z)
        for (uint32_t x = 0; x < COLUMNS; ++x)
            if (isFree(int(x), int(z)))
                polyOf[size_t(z) * COLUMNS + x] = count++;
    constexpr int NVP = 4;
    // Each polygon takes eight entries: four vertex numbers, then the neighbour across each of the
    // four edges. Polygon 3 starts at entry 24 and its neighbours at 28. The fill value 0xffff
    // means no neighbour, so an edge that the loop below leaves alone is a wall.
    std::vector<uint16_t> polys(size_t(count) * 2 * NVP, 0xffff);
    for (uint32_t z = 0; z < rows; ++z) {
        for (uint32_t x = 0; x < COLUMNS; ++x) {
            const int p = polyOf[size_t(z) * COLUMNS + x];
            if (p < 0)
                continue;
            uint16_t* v = &polys[size_t(p) * 2 * NVP];
            // Clockwise seen from above (y up): (x,z) (x,z+1) (x+1,z+1) (x+1,z).
            v[0] = vert(x, z);
            v[1] = vert(x, z + 1);
            v[2] = vert(x + 1, z + 1);
            v[3] = vert(x + 1, z);
            // Edge j runs from vertex j to j + 1: x-, z+, x+, z-.
            const int nx[4] = {int(x) - 1, int(x), int(x) + 1, int(x)};
            const int nz[4] = {int(z), int(z) + 1, int(z), int(z) - 1};
            for (int j = 0; j < 4; ++j) {
                // Only z can leave the tile for another one, since a tile spans every column. In
                // Detour's input 0x8000 marks a link to another tile and the low bits give the
                // side: 3 towards smaller z, 1 towards larger z. addTile later matches such edges
                // with those of the adjoining tile.
                if (nz[j] < 0 || nz[j] >= int(rows)) {
                    // The tile's border: an outer link when free beyond.
                    if (isFree(nx[j], nz[j]))
                        v[NVP + j] = nz[j] < 0 ? 0x8000 | 3 : 0x8000 | 1;
                    // polyOf covers this tile's rows only, so a neighbour beyond them must not
                    // reach the lookup below.
                    continue;
                }
                if (isFree(nx[j], nz[j]))
                    v[NVP + j] = uint16_t(polyOf[size_t(nz[j]) * COLUMNS + nx[j]]);
            }
        }
    }
    // The default dtQueryFilter accepts a polygon only if it has at least one included flag set.
    // With flags of 0 every polygon would be invisible to the queries.
    std::vector<uint16_t> flags(count, 1);
    std::vector<uint8_t> areas(count, 0);
    dtNavMeshCreateParams params{};
    params.verts = verts.data();
    params.vertCount = int(verts.size() / 3);
    params.polys = polys.data();
    params.polyFlags = flags.data();
    params.polyAreas = areas.data();
    params.polyCount = count;
    params.nvp = NVP;
    params.walkableHeight = 2;
    params.walkableRadius = 0;
    params.walkableClimb = 1;
    // Vertices count cells from this corner, and z starts again at 0 in each tile, so bmin[2] puts
    // the tile in its place: tile 2 starts at row 128, at z = 128 * 64 = 8,192.
    params.bmin[0] = 0;
    params.bmin[1] = 0;
    params.bmin[2] = float(y0) * CELL;
    params.bmax[0] = COLUMNS * CELL;
    params.bmax[1] = 1;
    params.bmax[2] = float(y0 + rows) * CELL;
    params.cs = CELL;
    params.ch = 1;
    // The bounding volume tree lets findNearestPoly skip most of a tile. Without it each lookup
    // would test every polygon of the tiles it touches.
    params.buildBvTree = true;
    params.tileX = 0;
    // The tile's grid position has to agree with bmin and the mesh's tileHeight, because Detour
    // finds tiles by dividing a position by the tile size.
    params.tileY = int(tile);
    unsigned char* data = nullptr;
    int size = 0;
    if (!dtCreateNavMeshData(&params, &data, &size))
        return false;
    // DT_TILE_FREE_DATA hands the buffer to the mesh once the tile is added, so it must not be
    // freed here. Adding a tile also links it to the neighbours already present, so the tiles may
    // come in any order.
    return dtStatusSucceed(f->mesh->addTile(data, size, DT_TILE_FREE_DATA, 0, nullptr));
}

// Builds the field on the first call and returns the same one afterwards. The benchmarks call it
// before their timed loops, so the build is never measured. A navmesh that fails to build ends the
// process, since the Detour rows would have nothing to run on.
Field* Make() {
    static Field* s_field = nullptr;
    if (s_field)
        return s_field;
    auto* f = new Field;
    // The builder also fills f->free with the cells it left open. The point filter and AddTile
    // below both read it, so this has to come first.
    f->path = PathMapBuilder::Field(COLUMNS, ROWS, CELL, HOLE_CHANCE, 7, true, &f->free).Build();
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> x(0, COLUMNS * CELL), y(0, ROWS * CELL),
        angle(0, 6.2831853f);
    // Points that fall in a hole are drawn again until QUERIES of them are free. The generator has
    // a fixed seed, so every run with the same standard library gets the same points and
    // directions.
    while (f->points.size() < QUERIES) {
        const Coord2f p{x(rng), y(rng)};
        // Dividing by the cell size and dropping the fraction gives the cell: x = 130 lies in
        // column 130 / 64 = 2.
        const uint32_t cx = uint32_t(p.x / CELL), cy = uint32_t(p.y / CELL);
        if (!f->free[size_t(cy) * COLUMNS + cx])
            continue;  // starts and queries inside the free area
        f->points.push_back(p);
        const float a = angle(rng);
        // A unit vector, so that WALK times the direction is a step of exactly that length for
        // both walkers.
        f->directions.push_back(Coord2f{std::cos(a), std::sin(a)});
    }
    f->mesh = dtAllocNavMesh();
    dtNavMeshParams mp{};
    mp.orig[0] = mp.orig[1] = mp.orig[2] = 0;
    // One tile is as wide as the whole field, so the tiles form a single column along z, each 64 *
    // 64 = 4,096 units deep.
    mp.tileWidth = COLUMNS * CELL;
    mp.tileHeight = TILE_ROWS * CELL;
    // Rounds up to cover the short last tile: (816 + 63) / 64 = 13.
    mp.maxTiles = (ROWS + TILE_ROWS - 1) / TILE_ROWS;
    // The worst case, a tile without holes. Detour packs tile and polygon numbers into one
    // reference: 13 tiles need 4 bits and 16,384 polygons 14, which in a 32-bit reference leaves
    // 14 for its salt. init refuses a mesh that leaves fewer than 10.
    mp.maxPolys = COLUMNS * TILE_ROWS;
    if (!dtStatusSucceed(f->mesh->init(&mp))) {
        std::fprintf(stderr, "PathBench: navmesh init failed\n");
        std::exit(1);
    }
    for (uint32_t t = 0; t < uint32_t(mp.maxTiles); ++t) {
        if (!AddTile(f, t)) {
            std::fprintf(stderr, "PathBench: navmesh tile %u failed\n", t);
            std::exit(1);
        }
    }
    f->query = dtAllocNavMeshQuery();
    f->query->init(f->mesh, 2048);
    f->searchQuery = dtAllocNavMeshQuery();
    f->searchQuery->init(f->mesh, DETOUR_NODES);
    s_field = f;
    return f;
}

// Shared by the lookup and walk rows, each of which handles all QUERIES points per iteration, so
// their items per second compare directly.
void Counters(benchmark::State& state) {
    state.SetItemsProcessed(int64_t(state.iterations()) * QUERIES);
    state.counters["trapezoids"] = double(Make()->path->staticData->trapezoidCount);
}

void BM_FindTrapezoid(benchmark::State& state) {
    Field* f = Make();
    for (auto _ : state) {
        uint32_t found = 0;
        for (const Coord2f& p : f->points)
            found += FindTrapezoid(f->path, IPath::PathPoint{p.x, p.y, 0, nullptr}) != nullptr;
        benchmark::DoNotOptimize(found);
    }
    Counters(state);
}
BENCHMARK(BM_FindTrapezoid)->Unit(benchmark::kMillisecond);

// The scan stops at the first trapezoid that holds the point, so its cost depends on where that
// trapezoid stands in the array; a point in none of them costs the full length.
void BM_LinearScan(benchmark::State& state) {
    Field* f = Make();
    const IPath::PathMap& plane = f->path->staticData->map[0];
    for (auto _ : state) {
        uint32_t found = 0;
        for (const Coord2f& p : f->points) {
            for (uint32_t i = 0; i < plane.trapezoidCount; ++i) {
                if (PathPointInTrapezoid(p, plane.trapezoids[i])) {
                    ++found;
                    break;
                }
            }
        }
        benchmark::DoNotOptimize(found);
    }
    Counters(state);
}
BENCHMARK(BM_LinearScan)->Unit(benchmark::kMillisecond);

// Detour's up axis is y, so the map's y is passed as z and the height is 0. The extents are half
// sizes: the box reaches 50 units to each side and may take in neighbouring cells, from which
// Detour picks the nearest polygon. A reference of 0 means none was found.
void BM_DetourFindNearestPoly(benchmark::State& state) {
    Field* f = Make();
    dtQueryFilter filter;
    const float extents[3] = {50, 1, 50};
    for (auto _ : state) {
        uint32_t found = 0;
        for (const Coord2f& p : f->points) {
            const float centre[3] = {p.x, 0, p.y};
            dtPolyRef ref = 0;
            float nearest[3];
            f->query->findNearestPoly(centre, extents, &filter, &ref, nearest);
            found += ref != 0;
        }
        benchmark::DoNotOptimize(found);
    }
    Counters(state);
}
BENCHMARK(BM_DetourFindNearestPoly)->Unit(benchmark::kMillisecond);

void BM_PathDir(benchmark::State& state) {
    Field* f = Make();
    MapPoint out[16];
    uint32_t failed = 0, points = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counters describe one pass over the points and do not grow
        // with the number of iterations.
        failed = points = 0;
        for (uint32_t i = 0; i < QUERIES; ++i) {
            uint32_t count = 0;
            failed += !PathDir(f->path, MapPoint{f->points[i].x, f->points[i].y, 0, 0},
                               f->directions[i], WALK, false, 16, &count, out);
            points += count;
        }
        benchmark::DoNotOptimize(points);
    }
    Counters(state);
    state.counters["failed"] = failed;
    state.counters["pointsPerWalk"] = double(points) / QUERIES;
}
BENCHMARK(BM_PathDir)->Unit(benchmark::kMillisecond);

// The end point is simply 300 units along the direction, with walls ignored: for direction (0.6,
// 0.8) it is 180 and 240 units away. moveAlongSurface then slides along the walls as it heads for
// it.
void BM_DetourMoveAlongSurface(benchmark::State& state) {
    Field* f = Make();
    dtQueryFilter filter;
    const float extents[3] = {50, 1, 50};
    for (auto _ : state) {
        uint32_t visitedTotal = 0;
        for (uint32_t i = 0; i < QUERIES; ++i) {
            const Coord2f& p = f->points[i];
            const Coord2f& d = f->directions[i];
            const float start[3] = {p.x, 0, p.y};
            dtPolyRef ref = 0;
            float nearest[3];
            f->query->findNearestPoly(start, extents, &filter, &ref, nearest);
            const float end[3] = {p.x + WALK * d.x, 0, p.y + WALK * d.y};
            float result[3];
            dtPolyRef visited[MAX_VISITED];
            int visitedCount = 0;
            f->query->moveAlongSurface(ref, nearest, end, &filter, result, visited, &visitedCount,
                                       MAX_VISITED);
            visitedTotal += uint32_t(visitedCount);
        }
        benchmark::DoNotOptimize(visitedTotal);
    }
    Counters(state);
}
BENCHMARK(BM_DetourMoveAlongSurface)->Unit(benchmark::kMillisecond);

// Length of the polyline from the start through the points in order. From (0, 0) through (3, 4)
// and (3, 10) it is 5 + 6 = 11; with no points it is 0, so an empty way adds nothing to the mean.
double WayLength(const Coord2f& from, const MapPoint* points, uint32_t count) {
    double length = 0;
    Coord2f at = from;
    for (uint32_t k = 0; k < count; ++k) {
        length += std::hypot(double(points[k].x) - at.x, double(points[k].y) - at.y);
        at = Coord2f{points[k].x, points[k].y};
    }
    return length;
}

// Search i runs from point i to point i + SEARCHES. The searches run once
// before the timing, so the allocations counted are the steady state's.
void BM_PathFind(benchmark::State& state) {
    Field* f = Make();
    std::vector<MapPoint> out(SEARCH_POINTS);
    uint32_t points = 0, empty = 0;
    double length = 0;
    // The warm-up and the timed passes run this same code. It clears its totals first, so the
    // counters hold the last pass alone.
    auto searchAll = [&] {
        points = empty = 0;
        length = 0;
        for (uint32_t i = 0; i < SEARCHES; ++i) {
            const Coord2f& a = f->points[i];
            const Coord2f& b = f->points[i + SEARCHES];
            uint32_t count = 0;
            PathFind(f->path, MapPoint{a.x, a.y, 0, 0}, MapPoint{b.x, b.y, 0, 0}, SEARCH_COST,
                     SEARCH_POINTS, &count, out.data());
            points += count;
            empty += !count;
            // Measuring the way falls inside the timed part, here and in the plain A* row alike,
            // so it does not favour either of the two.
            length += WayLength(a, out.data(), count);
        }
    };
    searchAll();
    uint64_t allocs = 0;  // in the searches only, not the benchmark's loop
    for (auto _ : state) {
        const uint64_t before = s_allocs.load();
        searchAll();
        allocs += s_allocs.load() - before;
        benchmark::DoNotOptimize(points);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * SEARCHES);
    state.counters["pointsPerWay"] = double(points) / SEARCHES;
    state.counters["empty"] = empty;
    state.counters["meanLength"] = length / SEARCHES;
    // allocs adds up over all iterations, unlike the other totals, and so is divided by iterations
    // times searches.
    state.counters["allocs/search"] = double(allocs) / double(state.iterations() * SEARCHES);
}
BENCHMARK(BM_PathFind)->Unit(benchmark::kMillisecond);

// The peer: a plain A* + funnel over the same trapezoids
// (tests/TestUtil/Path/PathPlainSearch.h), both ends located by
// FindTrapezoid.
void BM_PlainAStarFunnel(benchmark::State& state) {
    Field* f = Make();
    // Made once before the timing and reused for all searches, as the path state is in
    // BM_PathFind.
    CPathPlainSearch search(f->path);
    std::vector<Coord2f> way;
    uint32_t points = 0, empty = 0;
    double length = 0;
    for (auto _ : state) {
        points = empty = 0;
        length = 0;
        for (uint32_t i = 0; i < SEARCHES; ++i) {
            const Coord2f& a = f->points[i];
            const Coord2f& b = f->points[i + SEARCHES];
            const IPath::Trapezoid* start =
                FindTrapezoid(f->path, IPath::PathPoint{a.x, a.y, 0, nullptr});
            const IPath::Trapezoid* goal =
                FindTrapezoid(f->path, IPath::PathPoint{b.x, b.y, 0, nullptr});
            // Clearing keeps the vector's capacity. It also makes a search whose start or goal
            // lies in no trapezoid count as empty, since Find is then skipped and the way of the
            // previous search must not remain.
            way.clear();
            if (start && goal)
                search.Find(start, a, goal, b, &way);
            points += uint32_t(way.size());
            empty += way.empty();
            Coord2f at = a;
            for (const Coord2f& q : way) {
                length += std::hypot(double(q.x) - at.x, double(q.y) - at.y);
                at = q;
            }
        }
        benchmark::DoNotOptimize(points);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * SEARCHES);
    state.counters["pointsPerWay"] = double(points) / SEARCHES;
    state.counters["empty"] = empty;
    state.counters["meanLength"] = length / SEARCHES;
}
BENCHMARK(BM_PlainAStarFunnel)->Unit(benchmark::kMillisecond);

// Each search takes three steps: locate both ends, find the corridor of polygons, then pull a
// straight path through it. All three are timed, because PathFind also starts from bare points.
void BM_DetourFindPath(benchmark::State& state) {
    Field* f = Make();
    dtQueryFilter filter;
    const float extents[3] = {50, 1, 50};
    std::vector<dtPolyRef> polys(SEARCH_POLYS);
    std::vector<float> straight(size_t(SEARCH_POINTS) * 3);
    uint32_t points = 0, partial = 0;
    for (auto _ : state) {
        points = partial = 0;
        for (uint32_t i = 0; i < SEARCHES; ++i) {
            const Coord2f& a = f->points[i];
            const Coord2f& b = f->points[i + SEARCHES];
            const float from[3] = {a.x, 0, a.y}, to[3] = {b.x, 0, b.y};
            dtPolyRef fromRef = 0, toRef = 0;
            float fromAt[3], toAt[3];
            f->searchQuery->findNearestPoly(from, extents, &filter, &fromRef, fromAt);
            f->searchQuery->findNearestPoly(to, extents, &filter, &toRef, toAt);
            int polyCount = 0;
            const dtStatus status = f->searchQuery->findPath(
                fromRef, toRef, fromAt, toAt, &filter, polys.data(), &polyCount, SEARCH_POLYS);
            // Detour sets this flag when the corridor ends short of the goal, for instance because
            // the node pool ran out. The counter shows how many searches did less than the full
            // work, which matters when reading the times.
            partial += dtStatusDetail(status, DT_PARTIAL_RESULT);
            int count = 0;
            // Without a corridor there is nothing to straighten, and count stays 0.
            if (polyCount)
                f->searchQuery->findStraightPath(fromAt, toAt, polys.data(), polyCount,
                                                 straight.data(), nullptr, nullptr, &count,
                                                 int(SEARCH_POINTS));
            points += uint32_t(count);
        }
        benchmark::DoNotOptimize(points);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * SEARCHES);
    state.counters["pointsPerWay"] = double(points) / SEARCHES;
    state.counters["partial"] = partial;
}
BENCHMARK(BM_DetourFindPath)->Unit(benchmark::kMillisecond);

// --- The chunk import ---

const std::vector<uint8_t>& BigChunk() {
    static std::vector<uint8_t> chunk;
    if (chunk.empty()) {
        IPath::PathState* path =
            PathMapBuilder::Field(600, 1070, 16, 0.12, 11, true, nullptr).Build();
        TArray<uint8_t> out;
        PathWriteBloat(*path, PathBloatWriteInfo{1, 0, false}, &out);
        PathDestroy(path);
        chunk.assign(out.begin(), out.end());
    }
    return chunk;
}

// Import and destruction are timed together, so a state is released before the next one is made
// and memory does not grow with the iterations.
void BM_PathImport(benchmark::State& state) {
    const std::vector<uint8_t>& chunk = BigChunk();
    static constexpr uint32_t key[4] = {1, 2, 3, 4};
    uint32_t trapezoids = 0;
    for (auto _ : state) {
        IPath::PathState* path = PathImport(key, uint32_t(chunk.size()), chunk.data(), nullptr);
        if (!path) {
            state.SkipWithError("import refused");
            return;
        }
        // Has to be read before PathDestroy releases the state.
        trapezoids = path->staticData->trapezoidCount;
        PathDestroy(path);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(chunk.size()));
    state.counters["trapezoids"] = trapezoids;
}
BENCHMARK(BM_PathImport)->Unit(benchmark::kMillisecond);

void BM_MemcpyChunk(benchmark::State& state) {
    const std::vector<uint8_t>& chunk = BigChunk();
    std::vector<uint8_t> copy(chunk.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), chunk.data(), chunk.size());
        benchmark::DoNotOptimize(copy.data());
        // Tells the compiler that memory may be read here, so it cannot drop a copy whose result
        // nobody uses.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(chunk.size()));
}
BENCHMARK(BM_MemcpyChunk)->Unit(benchmark::kMillisecond);

// --- Obstacle rays ---

constexpr uint32_t OBSTACLES = 10000;
constexpr uint32_t RAYS = 10000;
constexpr MapRectF OBSTACLE_MAP = {0, 0, 65536, 65536};

// The same circles twice: in the grid for PathObstacleRay and as a plain list for the test of
// every obstacle. Ray i is starts[i] with directions[i].
struct Obstacles {
    IPath::ObstacleGrid grid;
    std::vector<IPath::Obstacle> all;
    std::vector<Coord2f> starts, directions;
};

Obstacles* MakeObstacles() {
    static Obstacles* s = nullptr;
    if (s)
        return s;
    s = new Obstacles;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> pos(0, 65536), radius(5, 60), angle(0, 6.2831853f);
    std::vector<ZonePlacement> placements(OBSTACLES);
    for (ZonePlacement& p : placements) {
        p = ZonePlacement{};
        p.position = Coord3f{pos(rng), pos(rng), 0};
        p.radius = radius(rng);
        s->all.push_back({p.position.x, p.position.y, p.radius});
    }
    TArray<uint8_t> body;
    // The grid takes the route a real chunk takes: it is built into bytes, then read back from
    // them. If the reader refuses them the process ends, so no benchmark sees a half-filled scene.
    PathBuildObstacleGrid(OBSTACLE_MAP, placements.data(), OBSTACLES, 0, &body);
    const uint8_t* cursor = body.Ptr();
    if (!PathReadObstacleGrid(&cursor, body.Ptr() + body.Count(), &s->grid)) {
        std::fprintf(stderr, "PathBench: the obstacle grid does not read\n");
        std::exit(1);
    }
    for (uint32_t i = 0; i < RAYS; ++i) {
        const float a = angle(rng);
        s->starts.push_back(Coord2f{pos(rng), pos(rng)});
        s->directions.push_back(Coord2f{std::cos(a), std::sin(a)});
    }
    return s;
}

// The ray stands for a disc of this radius. Adding it to each obstacle's radius turns the moving
// disc into a moving point: an obstacle of radius 30 is tested as a circle of 50.
constexpr float RAY_RADIUS = 20.0f;

void BM_PathFindObstacle(benchmark::State& state) {
    Obstacles* s = MakeObstacles();
    uint32_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (uint32_t i = 0; i < RAYS; ++i) {
            Coord2f centre;
            float r;
            const float t = PathObstacleRay(s->grid, OBSTACLE_MAP, s->starts[i], s->directions[i],
                                            RAY_RADIUS, OBSTACLE_MAP, &centre, &r);
            hits += t < std::numeric_limits<float>::infinity();
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * RAYS);
    state.counters["hits"] = hits;
}
BENCHMARK(BM_PathFindObstacle)->Unit(benchmark::kMillisecond);

// Solves a*t*t + 2*b*t + c = 0 for each circle and keeps the smallest t. With the start at (0, 0),
// direction (1, 0) and an obstacle of radius 30 at (100, 0): b = -100, c = 10,000 - 2,500 = 7,500,
// disc = 2,500 and t = 100 - 50 = 50.
void BM_ObstacleBruteForce(benchmark::State& state) {
    Obstacles* s = MakeObstacles();
    uint32_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (uint32_t i = 0; i < RAYS; ++i) {
            const Coord2f start = s->starts[i], d = s->directions[i];
            const float a = d.x * d.x + d.y * d.y;
            float best = std::numeric_limits<float>::infinity();
            for (const IPath::Obstacle& o : s->all) {
                const float dx = start.x - o.x, dy = start.y - o.y;
                const float b = dx * d.x + dy * d.y;
                // b is negative only when the ray heads towards the centre. A ray leading away is
                // no hit, even if it starts inside the circle.
                if (b >= 0)
                    continue;
                const float r = o.radius + RAY_RADIUS;
                const float c = dx * dx + dy * dy - r * r;
                // The start is already inside the grown circle, so the hit is at 0; nothing can be
                // nearer and the scan ends.
                if (c < 0) {
                    best = 0;
                    break;
                }
                const float disc = b * b - a * c;
                if (disc > 0) {
                    const float t = (-b - std::sqrt(disc)) / a;
                    if (t >= 0 && t < best)
                        best = t;
                }
            }
            hits += best < std::numeric_limits<float>::infinity();
        }
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * RAYS);
    state.counters["hits"] = hits;
}
BENCHMARK(BM_ObstacleBruteForce)->Unit(benchmark::kMillisecond);

// --- Building a plane ---

constexpr uint32_t BUILD_CELLS = 50;
constexpr double BUILD_CELL = 100.0;

// The outer square and one hole a cell, shuffled.
const PbkPlane& BuildPlane() {
    // Built on first use and kept. Each hole corner lies 12 to 40 units from the middle of its
    // 100-unit cell, so a hole stays at least 10 units inside its cell and no two holes touch or
    // cross.
    static PbkPlane plane;
    if (plane.segments.empty()) {
        std::mt19937 rng(17);
        std::uniform_real_distribution<double> radius(12, 40);
        const double size = BUILD_CELLS * BUILD_CELL;
        plane.Rect(0, 0, size, size);
        for (uint32_t cy = 0; cy < BUILD_CELLS; ++cy)
            for (uint32_t cx = 0; cx < BUILD_CELLS; ++cx) {
                // The middle of the cell: column 2 gives 250. The four corners lie right, above,
                // left and below it, each with a radius of its own, rounded so that all
                // coordinates are whole numbers.
                const double x = (cx + 0.5) * BUILD_CELL, y = (cy + 0.5) * BUILD_CELL;
                plane.Polygon({{std::round(x + radius(rng)), y},
                               {x, std::round(y + radius(rng))},
                               {std::round(x - radius(rng)), y},
                               {x, std::round(y - radius(rng))}});
            }
        // Takes the segments out of their row-by-row order. The CGAL row inserts them one at a
        // time in this order, and a randomised incremental structure relies on a random order for
        // its expected speed.
        std::shuffle(plane.segments.begin(), plane.segments.end(), rng);
        plane.Start(1, 1);
    }
    return plane;
}

void BM_PathBuildPlane(benchmark::State& state) {
    BenchLoad load(state.range(0));
    const PbkPlane& plane = BuildPlane();
    uint64_t allocs = 0;
    size_t bytes = 0;
    for (auto _ : state) {
        // The pairing table and the output start empty for each build, so no build profits from
        // the memory or pairs of the one before.
        IPath::PathPairingTable pairs;
        TArray<uint8_t> out;
        const uint64_t before = s_allocs.load();
        if (!IPath::PathBuildPlane(plane.Input(), &pairs, nullptr, &out)) {
            state.SkipWithError("the plane did not build");
            return;
        }
        // Assigned, not summed: the counter is the number of allocations in the last build.
        allocs = s_allocs.load() - before;
        bytes = out.Count();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(plane.segments.size()));
    state.counters["segments"] = double(plane.segments.size());
    state.counters["allocs"] = double(allocs);
    state.counters["recordBytes"] = double(bytes);
}
BENCHMARK(BM_PathBuildPlane)->Unit(benchmark::kMillisecond)->ArgName("loaded")->Arg(0)->Arg(1);

void BM_CgalArrangementRic(benchmark::State& state) {
    using Kernel = CGAL::Exact_predicates_exact_constructions_kernel;
    using Traits = CGAL::Arr_segment_traits_2<Kernel>;
    using Arrangement = CGAL::Arrangement_2<Traits>;
    const PbkPlane& plane = BuildPlane();
    // The conversion to exact numbers happens once, outside the timing.
    std::vector<Traits::Segment_2> segments;
    for (const IPath::PathSegment& s : plane.segments)
        segments.emplace_back(Kernel::Point_2(s.x0, s.y0), Kernel::Point_2(s.x1, s.y1));
    size_t faces = 0;
    for (auto _ : state) {
        Arrangement arrangement;
        // The locator watches the arrangement and updates its own structure with every insertion.
        // Declared after the arrangement, it is destroyed first, while what it watches still
        // exists.
        CGAL::Arr_trapezoid_ric_point_location<Arrangement> locator(arrangement);
        for (const Traits::Segment_2& s : segments)
            CGAL::insert(arrangement, s, locator);
        // A quick check of the result: 2,500 holes, the area around them inside the square and the
        // unbounded face outside make 2,502.
        faces = arrangement.number_of_faces();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(segments.size()));
    state.counters["faces"] = double(faces);
}
BENCHMARK(BM_CgalArrangementRic)->Unit(benchmark::kMillisecond);

// --- The terrain flood and the whole conversion ---

constexpr uint32_t FLOOD_SAMPLES = 1024;

const std::vector<float>& FloodHeights() {
    static std::vector<float> h = [] {
        std::vector<float> v(size_t(FLOOD_SAMPLES) * FLOOD_SAMPLES);
        for (uint32_t j = 0; j < FLOOD_SAMPLES; ++j)
            for (uint32_t i = 0; i < FLOOD_SAMPLES; ++i) {
                // The rolling part stays within 30 of zero, so after the shift by 20 the ground
                // lies between -50 and 10 and the bumps between 250 and 310. BM_PlainCellBfs
                // relies on this gap when it blocks everything above 40.
                const double r = 30 * std::sin(i * 0.05) * std::cos(j * 0.07);
                // Bumps steep enough to block, every 37 samples.
                const bool bump = (i % 37) < 3 && (j % 41) < 3;
                v[size_t(j) * FLOOD_SAMPLES + i] = float(r - 20 + (bump ? 300 : 0));
            }
        return v;
    }();
    return h;
}

void BM_PathFloodTerrain(benchmark::State& state) {
    BenchLoad load(state.range(0));
    const std::vector<float>& h = FloodHeights();
    // The map is 96 * 1,024 = 98,304 units a side, so the seed is near its middle, in column and
    // row 50,000 / 96 = 520. Row 520 leaves 28 modulo 41, so the seed is not on a bump.
    const float seed[2] = {50000, 50000};
    size_t segments = 0;
    for (auto _ : state) {
        TArray<IPath::PathSegment> out;
        const IPath::PathFloodInputs in{2,
                                        FLOOD_SAMPLES,
                                        FLOOD_SAMPLES,
                                        h.data(),
                                        0,
                                        96.0 * FLOOD_SAMPLES,
                                        false,
                                        seed,
                                        1,
                                        nullptr,
                                        0};
        IPath::PathFloodTerrain(in, &out);
        segments = out.Count();
        benchmark::DoNotOptimize(out.Ptr());
    }
    state.counters["segments"] = double(segments);
}
BENCHMARK(BM_PathFloodTerrain)->Unit(benchmark::kMillisecond)->ArgName("loaded")->Arg(0)->Arg(1);

// The peer: breadth-first search over the same 2 (W x H) cells, three
// neighbours each, blocked where the flood's classes block (the bumps and
// the border), from the same cell.
void BM_PlainCellBfs(benchmark::State& state) {
    BenchLoad load(state.range(0));
    // A ring of one cell surrounds the samples, and each square is two triangles, so a row takes 2
    // * 1,026 = 2,052 entries. The even entry is a square's first triangle, the odd one its
    // second.
    const uint32_t w = FLOOD_SAMPLES + 2, hgt = FLOOD_SAMPLES + 2, a = 2 * w;
    const std::vector<float>& h = FloodHeights();
    std::vector<uint8_t> blocked(size_t(a) * hgt, 0);
    for (uint32_t r = 0; r < hgt; ++r)
        for (uint32_t c = 0; c < w; ++c) {
            // The blocked ring is what keeps the search inside the array: the loop below steps to
            // neighbours without any range check.
            bool b = r == 0 || c == 0 || r + 1 == hgt || c + 1 == w;
            if (!b) {
                const uint32_t i = std::min(c, FLOOD_SAMPLES - 1),
                               j = std::min(r, FLOOD_SAMPLES - 1);
                b = h[size_t(j) * FLOOD_SAMPLES + i] > 40;
            }
            blocked[size_t(r) * a + 2 * c] = blocked[size_t(r) * a + 2 * c + 1] = b;
        }
    // Integer division gives 520, plus 1 for the ring: 521 * 2,052 + 2 * 521 = 1,070,134, the
    // first triangle of that square.
    const uint32_t start = (50000 / 96 + 1) * a + 2 * (50000 / 96 + 1);
    // A triangle is marked when it is taken out, so it may be queued more than once. Each is
    // expanded only once and adds at most three neighbours, so three times the cells plus the
    // start is always enough.
    std::vector<uint32_t> queue(3 * blocked.size() + 1);
    size_t reached = 0;
    for (auto _ : state) {
        std::vector<uint8_t> seen(blocked.size(), 0);
        size_t head = 0, tail = 0;
        queue[tail++] = start;
        reached = 0;
        while (head < tail) {
            const uint32_t cell = queue[head++];
            if (seen[cell])
                continue;
            seen[cell] = 1;
            ++reached;
            const bool second = cell & 1;
            // The neighbours are the other half of the same square, then one across a side and one
            // across a row. First triangle 2,062 (row 1, column 5) leads to 2,063, to 2,061 in
            // column 4 and to 11 in row 0; a second triangle steps the opposite way, so each link
            // works in both directions.
            const uint32_t next[3] = {cell ^ 1u, second ? cell + 1 : cell - 1,
                                      second ? cell + a - 1 : cell - a + 1};
            for (uint32_t n : next)
                if (!blocked[n] && !seen[n])
                    queue[tail++] = n;
        }
        benchmark::DoNotOptimize(seen.data());
    }
    state.counters["cells"] = double(reached);
}
BENCHMARK(BM_PlainCellBfs)->Unit(benchmark::kMillisecond)->ArgName("loaded")->Arg(0)->Arg(1);

void BM_PathBloatSyntheticMap(benchmark::State& state) {
    BenchLoad load(state.range(0));
    constexpr uint32_t n = 256;
    std::vector<float> heights(size_t(n) * n);
    for (uint32_t j = 0; j < n; ++j)
        for (uint32_t i = 0; i < n; ++i)
            heights[size_t(j) * n + i] = (i >= 120 && i <= 123) ? 200.0f : 0.0f;
    std::vector<PathVertex> v;
    auto add = [&](float x, float y, int16_t plane, uint32_t flags, uint16_t pair, uint16_t other) {
        v.push_back(PathVertex{x, y, plane, flags, pair, other});
    };
    const uint32_t portalA = PATH_VERTEX_PORTAL | PATH_VERTEX_SIDE_A;
    std::vector<Coord2f> lines;
    // Each deck's outline is written twice, on the ground plane 0 and on its own plane b + 1, and
    // each copy names the other's plane. The two copies share the pair numbers 2b + 1 for the west
    // end and 2b + 2 for the east: deck 3 uses plane 4 and pairs 7 and 8.
    for (int16_t b = 0; b < 20; ++b) {
        const float y0 = 1000.0f + 1200.0f * b, y1 = y0 + 200, x0 = 11000, x1 = 12500;
        for (int16_t plane : {int16_t(0), int16_t(b + 1)}) {
            const uint16_t other = plane ? 0 : uint16_t(b + 1);
            add(x0, y0, plane, portalA, uint16_t(2 * b + 1), other);
            add(x0, y1, plane, 0, 0, 0);
            add(x1, y1, plane, portalA, uint16_t(2 * b + 2), other);
            add(x1, y0, plane, 0, 0, 0);
            // Repeats the first corner, so the fourth side is closed before the outline ends.
            add(x0, y0, plane, PATH_VERTEX_END, 0, 0);
        }
        // Two points make one line. These are the deck's west and east ends, the same segments
        // whose first vertex carries the portal flags above.
        lines.push_back({x0, y0}), lines.push_back({x0, y1});
        lines.push_back({x1, y1}), lines.push_back({x1, y0});
    }
    for (int16_t b = 0; b < 20; ++b)
        add(11750, 1100.0f + 1200.0f * b, int16_t(b + 1), PATH_VERTEX_START, 0, 0);
    for (int f = 0; f < 30; ++f) {  // fences with gates west of the ridge
        const float y = 500.0f + 800.0f * f;
        // The gate runs from x = 2,000 to 2,300 and is also entered in lines. Its pair numbers
        // start at 0x8000, well clear of the 1 to 40 used by the decks.
        add(2000, y, 0, 0x0c, uint16_t(0x8000 + f), 0);
        add(2300, y, 0, 0, 0, 0);
        add(5000, y + 100, 0, PATH_VERTEX_END, 0, 0);
        lines.push_back({2000, y}), lines.push_back({2300, y});
    }
    // Planes 0 to 20: the ground and the twenty decks.
    std::vector<uint16_t> props(21);
    for (uint16_t i = 0; i < 21; ++i)
        props[i] = i;
    // The inputs hold bare pointers into the vectors above, which must therefore be complete by
    // now and outlive the loop.
    PathBloatInputs in{{0, 0, 96.0f * n, 96.0f * n}, nullptr, 0xB};
    in.samples = {n, n};
    in.heights = heights.data();
    in.vertices = v.data();
    in.vertexCount = uint32_t(v.size());
    in.linePoints = lines.data();
    in.linePointCount = uint32_t(lines.size());
    in.planeProps = props.data();
    in.planePropCount = uint32_t(props.size());
    // The stripped chunk is written field by field in the order the reader expects. Its two seed
    // points, (3000, 3000) and (20000, 3000), lie on either side of the ridge, which covers x from
    // about 11,520 to 11,808.
    TArray<uint8_t> strip;
    MsPutU32(&strip, IPath::PATH_MAGIC);
    strip.Add(uint8_t(IPath::PATH_VERSION));
    MsPutU32(&strip, 1);
    strip.Add(uint8_t(IPath::PATH_TAG_SEEDS));
    MsPutU16(&strip, 2);
    MsPutF32(&strip, 3000), MsPutF32(&strip, 3000);
    MsPutF32(&strip, 20000), MsPutF32(&strip, 3000);
    strip.Add(uint8_t(IPath::PATH_TAG_CHECKSUM));
    MsPutU32(&strip, 0);
    strip.Add(0);
    strip.Add(uint8_t(MS_CHUNK_TAG_END));
    size_t bytes = 0;
    for (auto _ : state) {
        MsProgress progress(nullptr, 0);
        TArray<uint8_t> out;
        if (!PathBloat(in, strip.Count(), strip.Ptr(), &progress, &out)) {
            state.SkipWithError("the synthetic map did not convert");
            break;
        }
        bytes = out.Count();
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_PathBloatSyntheticMap)
    ->Unit(benchmark::kMillisecond)
    ->ArgName("loaded")
    ->Arg(0)
    ->Arg(1);

}  // namespace

// --- Sight queries ---

constexpr uint32_t SIGHT_PROPS = 5000;
constexpr uint32_t SIGHT_SEGMENTS = 10000;

struct SightScene {
    StSight* sight = nullptr;
    std::vector<Coord3f> from, to;
};

// Builds the scene once: four box models, props placed from them, the sight data derived from the
// props and the segments to test. Any failure ends the process, so both sight rows can use the
// result unchecked.
SightScene* MakeSightScene() {
    static SightScene* s = nullptr;
    if (s)
        return s;
    s = new SightScene;
    const MapParams params = {-16384, -16384, 16384, 16384, 0x03000000, {0, 0, 0, 0}};
    std::mt19937 rng(11);
    // Each call draws from the one generator, so the order of the calls decides the scene. A new
    // draw in the middle changes all that follows.
    auto uniform = [&](float lo, float hi) {
        return std::uniform_real_distribution<float>(lo, hi)(rng);
    };
    CModelFake models;
    const char16_t* const names[4] = {u"a.mdl", u"b.mdl", u"c.mdl", u"d.mdl"};
    for (const char16_t* name : names) {
        CModelFake::File file;
        file.hasCollision = true;
        // The boxes run from z = 0 to somewhere between -50 and -200, and the segments below are
        // drawn between -150 and -10, so that they pass at the height of the boxes.
        const float lo[3] = {-uniform(20, 80), -uniform(20, 80), -uniform(50, 200)};
        const float hi[3] = {uniform(20, 80), uniform(20, 80), 0};
        CModelFake::File::Solid solid{12, {}};
        for (const SightChunk::Plane& q : SightChunk::Box(lo, hi).planes)
            solid.planes.push_back({q.a, q.b, q.c, q.d});
        file.solids.push_back(solid);
        models.AddFile(name, file);
    }
    PropsChunk::Bloat chunk;
    for (uint32_t i = 0; i < SIGHT_PROPS; ++i) {
        PropsChunk::BloatProp p;
        // An index into the list of names passed to PropsImport, which has to keep the same order.
        // That list is one literal with a zero after each name.
        p.name = uint16_t(rng() % 4);
        p.position[0] = uniform(-16000, 16000);
        p.position[1] = uniform(-16000, 16000);
        const float angle = uniform(0, 6.2831853f);
        p.forward[0] = std::cos(angle);
        p.forward[1] = std::sin(angle);
        p.scale = uniform(0.5f, 2.0f);
        chunk.props.push_back(p);
    }
    const PropsChunk::Bytes bytes = chunk.Build();
    IProps* props = PropsImport(params, uint32_t(bytes.size()), bytes.data(),
                                u"a.mdl\0b.mdl\0c.mdl\0d.mdl\0", false);
    const SightChunk::Bytes strip = SightChunk::Strip();
    TArray<uint8_t> bloat;
    // The steps depend on each other and the chain stops at the first that fails: no props, no
    // bloat; no bloat, no import.
    if (!props ||
        !SightBloat(params, props, nullptr, uint32_t(strip.size()), strip.data(), &bloat) ||
        !(s->sight = SightImport(bloat.Count(), bloat.Ptr()))) {
        std::fprintf(stderr, "PathBench: the sight scene does not build\n");
        std::exit(1);
    }
    PropsDestroy(props);
    for (uint32_t i = 0; i < SIGHT_SEGMENTS; ++i) {
        const Coord3f a{uniform(-16000, 16000), uniform(-16000, 16000), uniform(-150, -10)};
        const float angle = uniform(0, 6.2831853f), length = uniform(50, 3000);
        s->from.push_back(a);
        // The length is measured on the ground. Both ends get a height of their own, so most
        // segments also slope a little.
        s->to.push_back(Coord3f{a.x + length * std::cos(angle), a.y + length * std::sin(angle),
                                uniform(-150, -10)});
    }
    return s;
}

void BM_SightQueryLine(benchmark::State& state) {
    SightScene* s = MakeSightScene();
    uint32_t blocked = 0;
    for (auto _ : state) {
        blocked = 0;
        for (uint32_t i = 0; i < SIGHT_SEGMENTS; ++i) {
            float fraction;
            blocked += SightQueryLine(s->sight, s->from[i], s->to[i], 0x1C, &fraction, 0.0f);
        }
        benchmark::DoNotOptimize(blocked);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * SIGHT_SEGMENTS);
    state.counters["blocked"] = blocked;
}
BENCHMARK(BM_SightQueryLine)->Unit(benchmark::kMillisecond);

void BM_SightEveryPlacement(benchmark::State& state) {
    SightScene* s = MakeSightScene();
    const uint32_t count = s->sight->data.placements.Count();
    uint32_t blocked = 0;
    for (auto _ : state) {
        blocked = 0;
        for (uint32_t i = 0; i < SIGHT_SEGMENTS; ++i) {
            // 1 stands for a clear segment, and a hit gives a smaller fraction. The loop goes on
            // after a hit, because it looks for the nearest one, not just for any.
            float best = 1.0f;
            for (uint32_t p = 0; p < count; ++p)
                best = std::min(best,
                                SightTestPlacement(s->sight, p, s->from[i], s->to[i], 0x1C, 0.0f));
            blocked += best < 1.0f;
        }
        benchmark::DoNotOptimize(blocked);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * SIGHT_SEGMENTS);
    state.counters["blocked"] = blocked;
}
BENCHMARK(BM_SightEveryPlacement)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
