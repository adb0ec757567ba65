// Grid line culling: for a regular grid on the ground (the x-y plane), the
// span of cell columns of each grid row that the view frustum can see, and
// the cell rectangle of the whole frustum. The map chooses the terrain and
// map cells to draw with it every frame.
//
// The frustum's footprint is its projection straight down: the box of its
// five points, cut by the ground lines through its silhouette edges (at
// most five). A row's span is the footprint's x range over the row's band,
// taken conservatively (each line at the band edge where it lies wider).
//
// Invariants:
// - Spans are never narrower than the footprint: a cell the frustum's
//   shadow touches is always in its row's span.
// - {0, 0} means no cell; rows outside the footprint's y extent get it.
// - Runs on the render thread with the current frustum; no state of its own.
#pragma once

#include "Base/Rtl/Math.h"

#include <cstdint>

struct GrCullRange {
    int32_t min;  // rows min .. max - 1
    int32_t max;
};
struct GrCullSpan {
    int32_t first;  // first column
    int32_t end;    // one past the last
};
struct GrCullBounds {
    int32_t x0, y0, x1, y1;  // in cells, x1 and y1 exclusive
};

constexpr unsigned GR_CULL_MAX_LINES = 5;

// Fills spans[0 .. rows.max - rows.min) for the current frustum and the
// overall bounds. Without spans the row range must be empty and the bounds
// asked for. A broken frustum (a coordinate that is not a number, or planes
// that do not bound its points) logs one line and sees no cells: every span
// and the bounds {0, 0}; the answer is then false.
bool GrCullGrid(const Coord2f& gridStep, const GrCullRange& rows, GrCullSpan* spans,
                GrCullBounds* overall);
// The same for a frustum given by its five planes (normals out; sides 0-3,
// far plane 4) and points (eye, far corners 1-4).
bool GrCullGridFrustum(const MathPlane planes[5], const Coord3f points[5], const Coord2f& gridStep,
                       const GrCullRange& rows, GrCullSpan* spans, GrCullBounds* overall);
