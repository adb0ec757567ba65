// The obstacle grid: circular obstacles (zone placements with a radius) in
// square cells of PATH_OBSTACLE_CELL units over the map rectangle, columns
// from x0 rightward and rows from y1 downward; its tag-13 record.
//
// Invariants: every cell's run (first, count) lies within the obstacles
// array (the read refuses a record that breaks it), and cells holds
// cellsX * cellsY entries.
#include "Engine/Map/Path/PathChunk.h"
#include "Engine/Map/Path/PathMap.h"

#include "Engine/Map/MapChunk.h"

#include <cstring>

using namespace IPath;

namespace {

void PutU16(TArray<uint8_t>* out, uint16_t v) {
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    out->Append(b, 2);
}
void PutF32(TArray<uint8_t>* out, float v) {
    uint8_t b[4];
    std::memcpy(b, &v, 4);
    out->Append(b, 4);
}

}  // namespace

void PathWriteObstacleGrid(const ObstacleGrid& grid, TArray<uint8_t>* body) {
    PutU16(body, uint16_t(grid.cellsX));
    PutU16(body, uint16_t(grid.cellsY));
    PutU16(body, uint16_t(grid.obstacles.Count()));
    for (const ObstacleCell& c : grid.cells) {
        body->Add(uint8_t(c.count));
        PutU16(body, uint16_t(c.first));
    }
    for (const Obstacle& o : grid.obstacles)
        PutF32(body, o.x), PutF32(body, o.y), PutF32(body, o.radius);
}

bool PathReadObstacleGrid(const uint8_t** cursor, const uint8_t* end, ObstacleGrid* grid) {
    uint16_t cx, cy, n;
    const uint8_t* p = *cursor;
    if (!MsReadU16(&p, end, &cx) || !MsReadU16(&p, end, &cy) || !MsReadU16(&p, end, &n))
        return false;
    const uint64_t cells = uint64_t(cx) * cy;
    if (uint64_t(end - p) < cells * 3 + uint64_t(n) * 12)
        return false;
    grid->cells.SetCount(uint32_t(cells));
    grid->obstacles.SetCount(n);
    for (ObstacleCell& c : grid->cells) {
        c.count = p[0];
        c.first = MsGetU16(p + 1);
        p += 3;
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
    grid->cellsX = cx;
    grid->cellsY = cy;
    *cursor = p;
    return true;
}
