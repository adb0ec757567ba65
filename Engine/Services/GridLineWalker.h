// CGridLineWalker: visits one by one the cells of a uniform grid over a
// rectangle of the map plane that a segment or a ray crosses. Rows count
// down from the grid's top edge (largest y). Path finding and terrain line
// queries walk with it.
//
// Invariants:
// - After a successful start the current cell lies in the grid (and, for a
//   ray, inside its cell limits), and the current point lies on or in it.
// - A crossing through a cell's corner moves to the vertical neighbour first.
// - Each step moves one cell along the direction, so every walk ends: a
//   segment at its end point, a ray at its cell limits.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Services/GridRect.h"

#include <cstdint>

class CGridLineWalker {
public:
    // The grid: its rectangle and its cells across (x) and down (y), both > 0.
    void Init(const MapRectF& grid, const Coord2u& counts);
    // Walks from start towards end. False when the segment never meets the grid.
    bool StartSegment(const Coord2f& start, const Coord2f& end);
    // Walks from start along the unit direction through the cells that the
    // limit rectangle (clipped to the grid) touches. False when it cannot start.
    bool StartRay(const Coord2f& start, const Coord2f& direction, const MapRectF& limit);
    // Steps to the next cell crossed; false at the end of the walk.
    bool Next();
    void GetCellRect(MapRectF* rect) const;

    unsigned Column() const {
        return m_cell.x;
    }
    unsigned Row() const {
        return m_cell.y;
    }
    const Coord2f& Point() const {
        return m_point;
    }

private:
    struct Edge {
        Coord2f point;
        Coord2f direction;
    };
    enum { EDGE_TOP, EDGE_BOTTOM, EDGE_LEFT, EDGE_RIGHT, EDGES };

    bool LocateFirstCell();
    // The ray distance to the edge when it is crossed within [0, limit].
    bool Cross(const Edge& edge, float limit, float* distance) const;
    static void SetEdges(Edge edges[EDGES], const MapRectF& rect);
    void MoveEdges(float dx, float dy);

    bool m_clipped = false;
    uint32_t m_limits[4] = {};  // x0, y0, x1, y1 in cells (ray walks)
    float m_remaining = 0.0f;
    Coord2u m_counts = {0, 0};
    MapRectF m_grid = {};
    Coord2f m_point = {};
    Coord2f m_direction = {};
    Coord2u m_cell = {0, 0};
    Edge m_edges[EDGES] = {};
    float m_width = 0.0f;
    float m_height = 0.0f;
};
