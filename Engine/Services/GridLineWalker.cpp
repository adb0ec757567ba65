/*
 * Walks a segment or ray through a uniform grid by repeatedly finding which edge of the current
 * cell it crosses next. Init must come first and sets the grid and cell size; a start method then
 * sets point, direction and remaining length, and LocateFirstCell moves an outside start onto the
 * grid and builds the cell's four edges. The start cell already belongs to the walk, so it is to
 * be used before the first Next. Each successful Next shifts cell, edges and point together and
 * shortens the remaining length.
 */
#include "Engine/Services/GridLineWalker.h"

#include <cmath>
#include <initializer_list>
#include <limits>

void CGridLineWalker::Init(const MapRectF& grid, const Coord2u& counts) {
    ASSERT_TEXT(counts.x && counts.y, "counts.x && counts.y");
    m_clipped = false;
    m_grid = grid;
    m_counts = counts;
    m_width = (grid.x1 - grid.x0) / (float)counts.x;
    m_height = (grid.y1 - grid.y0) / (float)counts.y;
}

// Edges of a rectangle: top from the top-left corner along +width, bottom
// from the bottom-right corner along -width, left from the bottom-left
// corner along +height, right from the top-right corner along -height.
void CGridLineWalker::SetEdges(Edge edges[EDGES], const MapRectF& r) {
    float w = r.x1 - r.x0;
    float h = r.y1 - r.y0;
    edges[EDGE_TOP] = {{r.x0, r.y1}, {w, 0.0f}};
    edges[EDGE_BOTTOM] = {{r.x1, r.y0}, {-w, 0.0f}};
    edges[EDGE_LEFT] = {{r.x0, r.y0}, {0.0f, h}};
    edges[EDGE_RIGHT] = {{r.x1, r.y1}, {0.0f, -h}};
}

void CGridLineWalker::MoveEdges(float dx, float dy) {
    for (Edge& edge : m_edges) {
        edge.point.x += dx;
        edge.point.y += dy;
    }
}

bool CGridLineWalker::Cross(const Edge& edge, float limit, float* distance) const {
    float t;
    float along;
    if (!MathIntersectLines2d(m_point, m_direction, edge.point, edge.direction, &t, &along))
        return false;
    // An edge's direction spans its full length, so 0 to 1 along it means between its corners,
    // while t is a distance because m_direction has unit length.
    if (!(along >= 0.0f && along <= 1.0f && t >= 0.0f && t <= limit))
        return false;
    *distance = t;
    return true;
}

bool CGridLineWalker::StartSegment(const Coord2f& start, const Coord2f& end) {
    m_point = start;
    float dx = end.x - start.x;
    float dy = end.y - start.y;
    m_remaining = std::sqrt(dx * dx + dy * dy);
    m_direction = {0.0f, 0.0f};
    // A zero-length segment keeps a zero direction instead of dividing 0 by 0, and its walk is
    // just the start cell.
    if (dx != 0.0f || dy != 0.0f)
        m_direction = {dx / m_remaining, dy / m_remaining};
    return LocateFirstCell();
}

bool CGridLineWalker::StartRay(const Coord2f& start, const Coord2f& direction,
                               const MapRectF& limit) {
    m_clipped = true;
    m_point = start;
    m_direction = direction;
    // Infinity stays infinity as Next subtracts distances, so only the cell limits end a ray.
    m_remaining = std::numeric_limits<float>::infinity();
    const MapRectF& g = m_grid;
    auto cells = [](float v, bool up) {
        float c = up ? std::ceil(v) : std::floor(v);
        return !(c > 0.0f) ? 0u : c >= 4294967295.0f ? 0xFFFFFFFFu : (uint32_t)c;
    };
    // Low limits round down and high limits round up, giving half-open cell ranges: with the grid
    // at x0 = 0 and cells 10 wide, a limit from 25 to 42 gives columns 2, 3 and 4.
    m_limits[0] = cells(((limit.x0 > g.x0 ? limit.x0 : g.x0) - g.x0) / m_width, false);
    m_limits[1] = cells((g.y1 - (limit.y1 < g.y1 ? limit.y1 : g.y1)) / m_height, false);
    m_limits[2] = cells(((limit.x1 < g.x1 ? limit.x1 : g.x1) - g.x0) / m_width, true);
    m_limits[3] = cells((g.y1 - (limit.y0 > g.y0 ? limit.y0 : g.y0)) / m_height, true);
    return LocateFirstCell();
}

bool CGridLineWalker::LocateFirstCell() {
    const MapRectF& g = m_grid;
    bool inside = g.x0 <= m_point.x && m_point.x < g.x1 && g.y0 <= m_point.y && m_point.y < g.y1;
    if (!inside) {
        if (m_direction.x == 0.0f && m_direction.y == 0.0f)
            return false;
        Edge edges[EDGES];
        SetEdges(edges, g);
        // Each hit lowers the bound for the next edge, so the nearest entry point wins.
        float best = m_remaining;
        bool hit = false;
        for (int e : {EDGE_TOP, EDGE_BOTTOM, EDGE_RIGHT, EDGE_LEFT}) {
            float t;
            if (Cross(edges[e], best, &t)) {
                best = t;
                hit = true;
            }
        }
        if (!hit)
            return false;
        m_remaining -= best;
        m_point.x += best * m_direction.x;
        m_point.y += best * m_direction.y;
    }
    // Rounding can leave the entry point slightly outside, and a negative offset must not reach
    // the unsigned floor.
    m_point.x = m_point.x < g.x0 ? g.x0 : m_point.x > g.x1 ? g.x1 : m_point.x;
    m_point.y = m_point.y < g.y0 ? g.y0 : m_point.y > g.y1 ? g.y1 : m_point.y;
    unsigned column = MathFloorUnsigned((m_point.x - g.x0) / m_width);
    unsigned row = MathFloorUnsigned((g.y1 - m_point.y) / m_height);
    // A point on the far edge would index one past the end: with four columns 10 wide, x = 40
    // gives 4 and is pulled back to 3.
    m_cell = {column < m_counts.x ? column : m_counts.x - 1,
              row < m_counts.y ? row : m_counts.y - 1};
    if (m_clipped && (m_cell.x < m_limits[0] || m_cell.x >= m_limits[2] || m_cell.y < m_limits[1] ||
                      m_cell.y >= m_limits[3]))
        return false;
    MapRectF cell;
    GetCellRect(&cell);
    SetEdges(m_edges, cell);
    return true;
}

bool CGridLineWalker::Next() {
    float t;
    bool moved = false;
    // Only edges that lie ahead are tested, so the one just crossed is not hit again at distance
    // 0. Moving up means a lower row number.
    if (m_direction.y > 0.0f && Cross(m_edges[EDGE_TOP], m_remaining, &t)) {
        // From row 0 the unsigned index wraps to its largest value, which the range test at the
        // end rejects.
        --m_cell.y;
        MoveEdges(0.0f, m_height);
        moved = true;
    } else if (m_direction.y < 0.0f && Cross(m_edges[EDGE_BOTTOM], m_remaining, &t)) {
        ++m_cell.y;
        MoveEdges(0.0f, -m_height);
        moved = true;
    } else if (m_direction.x > 0.0f && Cross(m_edges[EDGE_RIGHT], m_remaining, &t)) {
        ++m_cell.x;
        MoveEdges(m_width, 0.0f);
        moved = true;
    } else if (m_direction.x < 0.0f && Cross(m_edges[EDGE_LEFT], m_remaining, &t)) {
        --m_cell.x;
        MoveEdges(-m_width, 0.0f);
        moved = true;
    }
    if (!moved)
        return false;
    m_point.x += t * m_direction.x;
    m_point.y += t * m_direction.y;
    m_remaining -= t;
    if (m_clipped)
        return m_cell.x >= m_limits[0] && m_cell.x < m_limits[2] && m_cell.y >= m_limits[1] &&
               m_cell.y < m_limits[3];
    return m_cell.x < m_counts.x && m_cell.y < m_counts.y;
}

void CGridLineWalker::GetCellRect(MapRectF* rect) const {
    float x0 = m_grid.x0 + m_width * (float)m_cell.x;
    float top = m_grid.y1 - m_height * (float)m_cell.y;
    *rect = {x0, top - m_height, x0 + m_width, top};
}
