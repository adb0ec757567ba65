// The obstacle grid: circular obstacles (zone placements with a radius) in
// square cells of PATH_OBSTACLE_CELL units over the map rectangle, columns
// from x0 rightward and rows from y1 downward; its build from placements,
// its tag-13 record, the point test and the moving-circle ray query.
//
// Invariants: every cell's run (first, count) lies within the obstacles
// array (the read refuses a record that breaks it), and cells holds
// cellsX * cellsY entries. Each obstacle is listed in every cell its circle
// widened by OBSTACLE_MARGIN touches, so a query looks only at the cells it
// passes; the first cell along a ray that holds a hit decides.
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Path/PathChunk.h"
#include "Engine/Map/Path/PathMap.h"

#include "Base/Rtl/Log.h"
#include "Engine/Map/MapChunk.h"
#include "Engine/Map/Zones/Zones.h"
#include "Engine/Services/GridLineWalker.h"

#include <cmath>
#include <limits>
#include <vector>

using namespace IPath;

namespace {

// Each obstacle is listed this far beyond its own radius, so a moving circle of up to this radius
// finds it in the cells that its centre passes.
constexpr float OBSTACLE_MARGIN = 100.0f;
// Stands for "no hit" in the ray query, both as the returned distance and as the centre's
// coordinates.
constexpr float OBSTACLE_INF = std::numeric_limits<float>::infinity();

}  // namespace

// Gathers one list of obstacles per cell, then joins the lists into a single array of runs and
// appends the record to body. A rectangle that cannot be gridded still yields a record, with no
// cells and no obstacles.
void PathBuildObstacleGrid(const MapRectF& rect, const ZonePlacement* placements, uint32_t count,
                           uint32_t mapKey, TArray<uint8_t>* body) {
    ObstacleGrid grid;
    // Rounded up so that a partial last column or row gets its own cells: a width of 2.5 cells
    // makes 3 columns.
    const float w = std::ceil((rect.x1 - rect.x0) / PATH_OBSTACLE_CELL);
    const float h = std::ceil((rect.y1 - rect.y0) / PATH_OBSTACLE_CELL);
    // The negated form also refuses NaN. The upper limit is what the record's 16-bit dimensions
    // can hold.
    if (!(w >= 0 && h >= 0 && w <= 65535 && h <= 65535)) {
        LogMsg(LOG_ERROR, "Path obstacles of map %08x: the map rectangle is no grid; none kept",
               mapKey);
        PathWriteObstacleGrid(grid, body);
        return;
    }
    grid.cellsX = uint32_t(w), grid.cellsY = uint32_t(h);
    std::vector<std::vector<Obstacle>> lists(size_t(grid.cellsX) * grid.cellsY);
    uint32_t total = 0, dropped = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const ZonePlacement& p = placements[i];
        const float x = p.position.x, y = p.position.y, r = p.radius;
        // A negative, zero or non-finite radius and a point off every grid
        // add nothing.
        if (!(r > 0 && std::isfinite(r) && std::isfinite(x) && std::isfinite(y)))
            continue;
        const float reach = r + OBSTACLE_MARGIN;
        // The square around the widened circle is cut to the rectangle; what remains empty lies
        // outside the map and is skipped. Because a square is used, a corner cell may list an
        // obstacle whose circle does not reach it.
        const float xMin = std::max(x - reach, rect.x0), xMax = std::min(x + reach, rect.x1);
        const float yMin = std::max(y - reach, rect.y0), yMax = std::min(y + reach, rect.y1);
        if (!(xMin < xMax && yMin < yMax))
            continue;
        // First column inclusive, last exclusive: a span from 1.2 to 3.4 cells gives 1 and 4, so
        // columns 1 to 3. The min keeps the end within the grid.
        const uint32_t c0 = uint32_t(std::floor((xMin - rect.x0) / PATH_OBSTACLE_CELL));
        const uint32_t c1 =
            std::min(grid.cellsX, uint32_t(std::ceil((xMax - rect.x0) / PATH_OBSTACLE_CELL)));
        // Rows count downward from y1, so the upper end of the span, yMax, gives the first row.
        const uint32_t r0 = uint32_t(std::floor((rect.y1 - yMax) / PATH_OBSTACLE_CELL));
        const uint32_t r1 =
            std::min(grid.cellsY, uint32_t(std::ceil((rect.y1 - yMin) / PATH_OBSTACLE_CELL)));
        for (uint32_t row = r0; row < r1; ++row) {
            for (uint32_t column = c0; column < c1; ++column) {
                std::vector<Obstacle>& list = lists[column + size_t(row) * grid.cellsX];
                // The record stores a cell's count in 8 bits and the total in 16, so both limits
                // must fit those widths. An obstacle counts once for each cell that lists it, and
                // one refused by a full cell can still enter others.
                if (list.size() >= PATH_GRID_MAX_CELL_ENTRIES || total >= PATH_GRID_MAX_ENTRIES) {
                    ++dropped;
                    continue;
                }
                list.push_back(Obstacle{x, y, r});
                ++total;
            }
        }
    }
    if (dropped)
        LogMsg(LOG_ERROR,
               "Path obstacles of map %08x: %u cell entries dropped past %u a cell or %u in all",
               mapKey, dropped, PATH_GRID_MAX_CELL_ENTRIES, PATH_GRID_MAX_ENTRIES);
    grid.cells.SetCount(uint32_t(lists.size()));
    for (size_t i = 0; i < lists.size(); ++i) {
        // The run starts at the number of obstacles already stored, so the cell must be filled in
        // before its own are added. Lists of 2, 0 and 3 entries get first values 0, 2 and 2.
        grid.cells[uint32_t(i)] = ObstacleCell{uint32_t(lists[i].size()), grid.obstacles.Count()};
        for (const Obstacle& o : lists[i])
            grid.obstacles.Add(o);
    }
    PathWriteObstacleGrid(grid, body);
}

// Looks at the single cell under the point, which is enough because an obstacle is listed in every
// cell its circle touches. A point on or outside the rectangle's border is never covered.
bool PathObstacleCovers(const ObstacleGrid& grid, const MapRectF& rect, const Coord2f& point) {
    if (!(point.x > rect.x0 && point.x < rect.x1 && point.y > rect.y0 && point.y < rect.y1))
        return false;
    const float column = std::floor((point.x - rect.x0) / PATH_OBSTACLE_CELL);
    const float row = std::floor((rect.y1 - point.y) / PATH_OBSTACLE_CELL);
    // The range is checked while the values are still floats, before they are converted to an
    // index; the grid's dimensions may come from a record and need not match the rectangle.
    if (!(column >= 0 && row >= 0 && column < float(grid.cellsX) && row < float(grid.cellsY)))
        return false;
    const ObstacleCell& cell = grid.cells[uint32_t(column) + uint32_t(row) * grid.cellsX];
    for (uint32_t i = 0; i < cell.count; ++i) {
        const Obstacle& o = grid.obstacles[cell.first + i];
        const float dx = point.x - o.x, dy = point.y - o.y;
        // A point exactly on the circle is free: radius 5 with offset (3, 4) compares 25 with 25.
        if (o.radius * o.radius > dx * dx + dy * dy)
            return true;
    }
    return false;
}

// Treats the moving circle as a point and adds its radius to each obstacle's. The result is a
// multiple of direction, not a length: 0 when the circle already overlaps an obstacle it moves
// toward, infinity when it meets none.
float PathObstacleRay(const ObstacleGrid& grid, const MapRectF& rect, const Coord2f& start,
                      const Coord2f& direction, float radius, const MapRectF& clip, Coord2f* centre,
                      float* obstacleRadius) {
    *centre = Coord2f{OBSTACLE_INF, OBSTACLE_INF};
    *obstacleRadius = 0.0f;
    const float a = direction.x * direction.x + direction.y * direction.y;
    if (!(a > 0) || !std::isfinite(a) || !grid.cellsX || !grid.cellsY)
        return OBSTACLE_INF;
    const float length = std::sqrt(a);
    CGridLineWalker walker;
    walker.Init(rect, Coord2u{grid.cellsX, grid.cellsY});
    // The walker receives a unit direction, but the hit below is solved with the original one,
    // which keeps the result in the caller's scale.
    if (!walker.StartRay(start, Coord2f{direction.x / length, direction.y / length}, clip))
        return OBSTACLE_INF;
    do {
        // In a do-while loop, continue goes on to the condition, so the walker still advances past
        // a cell outside the grid.
        if (walker.Column() >= grid.cellsX || walker.Row() >= grid.cellsY)
            continue;
        const ObstacleCell& cell = grid.cells[walker.Column() + walker.Row() * grid.cellsX];
        float best = OBSTACLE_INF;
        for (uint32_t i = 0; i < cell.count; ++i) {
            const Obstacle& o = grid.obstacles[cell.first + i];
            const float dx = start.x - o.x, dy = start.y - o.y;
            const float b = dx * direction.x + dy * direction.y;
            // The centre is level with the start or behind it, so the motion does not close in.
            // Testing this before the overlap lets a circle that already overlaps move away.
            if (b >= 0)
                continue;
            const float r = o.radius + radius;
            const float d2 = dx * dx + dy * dy;
            if (d2 < r * r) {
                *centre = Coord2f{o.x, o.y};
                *obstacleRadius = o.radius;
                return 0.0f;
            }
            const float c = d2 - r * r;
            // Quarter discriminant of a*t*t + 2*b*t + c = 0; a ray that only grazes the circle
            // counts as a miss. From (0, 0) along (2, 0) with radius 1, an obstacle of radius 3 at
            // (10, 0) gives a = 4, b = -20, c = 84, disc = 64 and t = 3, which is 6 units along
            // and 4 short of the centre.
            const float disc = b * b - a * c;
            if (!(disc > 0))
                continue;
            const float t = (-b - std::sqrt(disc)) / a;
            if (t < 0 || !(t < best))
                continue;
            best = t;
            *centre = Coord2f{o.x, o.y};
            *obstacleRadius = o.radius;
        }
        if (best < OBSTACLE_INF)
            return best;
    } while (walker.Next());
    return OBSTACLE_INF;
}

// Writes three 16-bit numbers, then 3 bytes per cell and 12 per obstacle, the order
// PathReadObstacleGrid expects. A grid of 2 by 1 cells with one obstacle takes 6 + 6 + 12 = 24
// bytes. Larger values are cut by the casts, so the grid must already keep to the record's widths.
void PathWriteObstacleGrid(const ObstacleGrid& grid, TArray<uint8_t>* body) {
    MsPutU16(body, uint16_t(grid.cellsX));
    MsPutU16(body, uint16_t(grid.cellsY));
    MsPutU16(body, uint16_t(grid.obstacles.Count()));
    for (const ObstacleCell& c : grid.cells) {
        body->Add(uint8_t(c.count));
        MsPutU16(body, uint16_t(c.first));
    }
    for (const Obstacle& o : grid.obstacles)
        MsPutF32(body, o.x), MsPutF32(body, o.y), MsPutF32(body, o.radius);
}

// Reads through a copy of the cursor and moves the caller's only on success.
bool PathReadObstacleGrid(const uint8_t** cursor, const uint8_t* end, ObstacleGrid* grid) {
    uint16_t cx, cy, n;
    const uint8_t* p = *cursor;
    if (!MsReadU16(&p, end, &cx) || !MsReadU16(&p, end, &cy) || !MsReadU16(&p, end, &n))
        return false;
    // The product is taken in 64 bits; 65535 * 65535 would overflow an int but still fits the
    // 32-bit array count.
    const uint64_t cells = uint64_t(cx) * cy;
    // One check of the whole size comes before the arrays are sized, and the reads below rely on
    // it instead of testing the end again.
    if (uint64_t(end - p) < cells * 3 + uint64_t(n) * 12)
        return false;
    grid->cells.SetCount(uint32_t(cells));
    grid->obstacles.SetCount(n);
    for (ObstacleCell& c : grid->cells) {
        c.count = p[0];
        c.first = MsGetU16(p + 1);
        p += 3;
        // A run may end exactly at the last obstacle: with n = 5, first 3 and count 2 pass, while
        // first 4 and count 2 are refused. Both arrays are then emptied so that no half-read cells
        // remain.
        if (c.first + c.count > n) {
            grid->cells.SetCount(0);
            grid->obstacles.SetCount(0);
            return false;
        }
    }
    for (Obstacle& o : grid->obstacles) {
        o.x = MsGetF32(p), o.y = MsGetF32(p + 4), o.radius = MsGetF32(p + 8);
        p += 12;
    }
    // The dimensions are set last, once all the runs have been checked.
    grid->cellsX = cx;
    grid->cellsY = cy;
    *cursor = p;
    return true;
}
