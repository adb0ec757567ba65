// The tile map of the walkable terrain: the bytes of the 96-unit tiles that
// plane 0's trapezoids cover are cleared, row by row down each trapezoid.
// The terrain flood and the path build driver join this file later.
//
// A trapezoid with non-finite bounds or no height paints nothing; a run is
// clipped to the map's bytes, and the rows are bounded by the map's, so
// damaged data cannot make the painting write outside it or run long; a
// row below the map's last paints nothing (far rows would otherwise wrap
// back into the map through a far negative column).
#include "Engine/Map/Path/PathMap.h"

#include <algorithm>
#include <cmath>

using namespace IPath;

namespace {

constexpr float TILE = 96.0f;

bool Finite(const Trapezoid& t) {
    return std::isfinite(t.xTopLeft) && std::isfinite(t.xTopRight) && std::isfinite(t.yTop) &&
           std::isfinite(t.xBottomLeft) && std::isfinite(t.xBottomRight) &&
           std::isfinite(t.yBottom);
}

void Paint(const Trapezoid& t, const Coord2f& origin, const Coord2u& dims, uint8_t* tiles) {
    const double total = double(dims.x) * dims.y;
    double u = t.xTopLeft - origin.x, o = t.xTopRight - origin.x;
    double c = origin.y - t.yTop;
    const double d = origin.y - t.yBottom;
    const double height = double(t.yTop) - t.yBottom;
    const double b = TILE * (double(t.xBottomLeft) - t.xTopLeft) / height;
    const double a = TILE * (double(t.xBottomRight) - t.xTopRight) / height;
    if (c < -TILE) {  // rows above the map write nothing
        const double skip = std::floor(-c / TILE);
        c += TILE * skip;
        u += b * skip;
        o += a * skip;
    }
    for (uint32_t step = 0; c < d && step <= dims.y + 1; ++step) {
        const double row = std::floor(c / TILE);
        if (row >= dims.y)
            break;
        const double start = row * dims.x + std::floor(u / TILE);
        const double end = start + std::floor((o - u) / TILE) + 1;
        const double from = std::max(start, 0.0), to = std::min(end, total);
        if (from < to)
            std::fill(tiles + size_t(from), tiles + size_t(to), uint8_t(0));
        u += b;
        o += a;
        c += TILE;
    }
}

}  // namespace

void PathFillTileMap(PathState* path, const Coord2f& origin, const Coord2u& tileDims,
                     uint8_t* tileMap) {
    if (!path->staticData->map.Count())
        return;
    const PathMap& plane = path->staticData->map[0];
    for (uint32_t i = 0; i < plane.trapezoidCount; ++i) {
        const Trapezoid& t = plane.trapezoids[i];
        if (t.yTop != t.yBottom && Finite(t))
            Paint(t, origin, tileDims, tileMap);
    }
}
