// The exact shortest way over a path object's walkable area, as the peer
// of the path search in tests: the corners of the trapezoids are the nodes
// of a visibility graph, two nodes see each other when the segment between
// them lies on the union of the trapezoids, and Dijkstra's search over the
// graph (with the start and the goal added) gives the length.
//
// The area is the union of the trapezoids of every plane seen from above,
// so it is exact only for planes side by side (a field and a bridge plane
// beside it, joined by portals where they meet); where planes overlap it
// is a lower bound. A segment counts as walkable within EPS of the
// trapezoids. A point where the area only touches itself (two trapezoids
// meeting at a corner: the search has no window there) is closed; that is
// exact while each of the two sides it joins spans at most half a turn
// (any straight way through it then crosses from one to the other), as on
// fields of rectangular cells.
// A shortest way only bends at corners where the area turns by more than
// half a turn, so corners with free area all around them, and corners
// where less than half the directions around them lead onto the area, are
// left out.
#pragma once

#include "Engine/Map/Path/PathMap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

class CPathVisibility {
public:
    static constexpr double EPS = 1e-3;

    explicit CPathVisibility(const IPath::PathState& path) {
        const IPath::StaticData& data = *path.staticData;
        for (uint32_t p = 0; p < data.map.Count(); ++p)
            for (uint32_t i = 0; i < data.map[p].trapezoidCount; ++i) {
                const IPath::Trapezoid& t = data.map[p].trapezoids[i];
                if (t.yTop > t.yBottom)
                    m_shapes.push_back(MakeShape(t));
            }
        std::sort(m_shapes.begin(), m_shapes.end(),
                  [](const Shape& a, const Shape& b) { return a.yBottom < b.yBottom; });
        for (const Shape& s : m_shapes)
            m_tallest = std::max(m_tallest, s.yTop - s.yBottom);
        std::vector<Point> corners;
        for (const Shape& s : m_shapes)
            corners.insert(corners.end(), {{s.xTopLeft, s.yTop},
                                           {s.xTopRight, s.yTop},
                                           {s.xBottomLeft, s.yBottom},
                                           {s.xBottomRight, s.yBottom}});
        std::sort(corners.begin(), corners.end(), [](const Point& a, const Point& b) {
            return a.x != b.x ? a.x < b.x : a.y < b.y;
        });
        corners.erase(
            std::unique(corners.begin(), corners.end(),
                        [](const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }),
            corners.end());
        for (const Point& c : corners) {
            int runs = 0;
            const int free = FreeDirections(c, &runs);
            if (runs > 1)
                m_pinches.push_back(c);
            else if (free >= PROBES / 2 && free < PROBES)
                m_nodes.push_back(c);
        }
        const size_t n = m_nodes.size();
        m_sees.assign(n * n, 0);
        for (size_t i = 0; i < n; ++i)
            for (size_t j = i + 1; j < n; ++j)
                m_sees[i * n + j] = m_sees[j * n + i] = Walkable(m_nodes[i], m_nodes[j]);
    }

    size_t NodeCount() const {
        return m_nodes.size();
    }

    // Whether the segment from a to b lies on the area.
    bool Walkable(double ax, double ay, double bx, double by) const {
        return Walkable(Point{ax, ay}, Point{bx, by});
    }

    // The length of the shortest way from a to b over the area; infinity
    // when there is none (or either end lies off the area).
    double Shortest(double ax, double ay, double bx, double by) const {
        const Point a{ax, ay}, b{bx, by};
        if (Walkable(a, b))
            return Dist(a, b);
        const size_t n = m_nodes.size();
        constexpr double INF = std::numeric_limits<double>::infinity();
        // Dijkstra over the nodes, from every node that sees a; the answer
        // is the best node that sees b plus its leg.
        std::vector<double> dist(n, INF);
        std::vector<uint8_t> done(n, 0);
        for (size_t i = 0; i < n; ++i)
            if (Walkable(a, m_nodes[i]))
                dist[i] = Dist(a, m_nodes[i]);
        double best = INF;
        for (;;) {
            size_t u = n;
            for (size_t i = 0; i < n; ++i)
                if (!done[i] && dist[i] < INF && (u == n || dist[i] < dist[u]))
                    u = i;
            if (u == n || dist[u] >= best)
                break;
            done[u] = 1;
            if (dist[u] + Dist(m_nodes[u], b) < best && Walkable(m_nodes[u], b))
                best = std::min(best, dist[u] + Dist(m_nodes[u], b));
            for (size_t v = 0; v < n; ++v)
                if (!done[v] && m_sees[u * n + v])
                    dist[v] = std::min(dist[v], dist[u] + Dist(m_nodes[u], m_nodes[v]));
        }
        return best;
    }

private:
    struct Point {
        double x, y;
    };
    struct Shape {
        double xTopLeft, xTopRight, yTop;
        double xBottomLeft, xBottomRight, yBottom;
        double xMin, xMax;
        // The sides as n . p <= c with n of unit length: right, left.
        double nx[2], ny[2], c[2];
    };

    static Shape MakeShape(const IPath::Trapezoid& t) {
        Shape s{};
        s.xTopLeft = t.xTopLeft, s.xTopRight = t.xTopRight, s.yTop = t.yTop;
        s.xBottomLeft = t.xBottomLeft, s.xBottomRight = t.xBottomRight, s.yBottom = t.yBottom;
        s.xMin = std::min(s.xTopLeft, s.xBottomLeft);
        s.xMax = std::max(s.xTopRight, s.xBottomRight);
        for (const int side : {0, 1}) {
            // Directed upward; the outward normal lies right of the right
            // side and left of the left side.
            const double x0 = side ? s.xBottomLeft : s.xBottomRight;
            const double x1 = side ? s.xTopLeft : s.xTopRight;
            const double dx = x1 - x0, dy = s.yTop - s.yBottom;
            const double length = std::hypot(dx, dy);
            const double sign = side ? -1 : 1;
            s.nx[side] = sign * dy / length;
            s.ny[side] = -sign * dx / length;
            s.c[side] = s.nx[side] * x0 + s.ny[side] * s.yBottom;
        }
        return s;
    }

    static double Dist(const Point& a, const Point& b) {
        return std::hypot(a.x - b.x, a.y - b.y);
    }

    // Whether a point lies on a shape grown by EPS.
    static bool Inside(const Point& p, const Shape& s) {
        if (p.y < s.yBottom - EPS || p.y > s.yTop + EPS)
            return false;
        const double f = (p.y - s.yBottom) / (s.yTop - s.yBottom);
        const double left = s.xBottomLeft + f * (s.xTopLeft - s.xBottomLeft);
        const double right = s.xBottomRight + f * (s.xTopRight - s.xBottomRight);
        return p.x >= left - EPS && p.x <= right + EPS;
    }

    bool OnArea(const Point& p) const {
        for (const Shape& s : m_shapes)
            if (Inside(p, s))
                return true;
        return false;
    }

    // Of PROBES directions evenly around a corner, how many lead onto the
    // area: an angle of the area over half a turn holds at least half of
    // them.
    static constexpr int PROBES = 16;
    // *runs gets the number of separate runs of such directions.
    int FreeDirections(const Point& c, int* runs) const {
        constexpr double R = 0.05;
        bool on[PROBES];
        int free = 0;
        for (int k = 0; k < PROBES; ++k) {
            const double a = (k + 0.5) * 6.283185307179586 / PROBES;
            on[k] = OnArea(Point{c.x + R * std::cos(a), c.y + R * std::sin(a)});
            free += on[k];
        }
        *runs = 0;
        for (int k = 0; k < PROBES; ++k)
            *runs += on[k] && !on[(k + PROBES - 1) % PROBES];
        return free;
    }

    // Whether the segment passes within 2 EPS of a closed point.
    bool Pinched(const Point& a, const Point& b) const {
        const double dx = b.x - a.x, dy = b.y - a.y, lengthSq = dx * dx + dy * dy;
        for (const Point& p : m_pinches) {
            double t = lengthSq > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / lengthSq : 0;
            t = std::clamp(t, 0.0, 1.0);
            if (std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y) < 2 * EPS)
                return true;
        }
        return false;
    }

    // The part [t0, t1] of the segment a + t (b - a) on the shape grown by
    // EPS; false when none.
    static bool Clip(const Point& a, const Point& b, const Shape& s, double* t0, double* t1) {
        double lo = 0, hi = 1;
        // Each side as n . p <= c, with n of unit length.
        auto cut = [&](double nx, double ny, double c) {
            const double at = nx * a.x + ny * a.y - c;
            const double slope = nx * (b.x - a.x) + ny * (b.y - a.y);
            if (slope == 0)
                return at <= EPS;
            const double t = (EPS - at) / slope;
            if (slope > 0)
                hi = std::min(hi, t);
            else
                lo = std::max(lo, t);
            return lo <= hi;
        };
        if (!cut(0, 1, s.yTop) || !cut(0, -1, -s.yBottom) || !cut(s.nx[0], s.ny[0], s.c[0]) ||
            !cut(s.nx[1], s.ny[1], s.c[1]))
            return false;
        *t0 = lo;
        *t1 = hi;
        return true;
    }

    bool Walkable(const Point& a, const Point& b) const {
        const double yMin = std::min(a.y, b.y), yMax = std::max(a.y, b.y);
        const double xMin = std::min(a.x, b.x), xMax = std::max(a.x, b.x);
        const double length = Dist(a, b);
        if (length == 0)
            return OnArea(a);
        // Shapes that may reach the segment's rows: yBottom within
        // [yMin - tallest, yMax].
        const auto first =
            std::lower_bound(m_shapes.begin(), m_shapes.end(), yMin - m_tallest - EPS,
                             [](const Shape& s, double y) { return s.yBottom < y; });
        std::vector<std::pair<double, double>>& parts = m_parts;
        parts.clear();
        for (auto it = first; it != m_shapes.end() && it->yBottom <= yMax + EPS; ++it) {
            double t0, t1;
            if (it->yTop >= yMin - EPS && it->xMin <= xMax + EPS && it->xMax >= xMin - EPS &&
                Clip(a, b, *it, &t0, &t1))
                parts.emplace_back(t0, t1);
        }
        std::sort(parts.begin(), parts.end());
        // Covered from 0 to 1, with gaps no longer than EPS.
        const double gap = EPS / length;
        double reached = 0;
        for (const auto& part : parts) {
            if (part.first > reached + gap)
                return false;
            reached = std::max(reached, part.second);
        }
        return reached >= 1 - gap && !Pinched(a, b);
    }

    std::vector<Shape> m_shapes;
    double m_tallest = 0;
    std::vector<Point> m_nodes;
    std::vector<Point> m_pinches;
    std::vector<uint8_t> m_sees;
    mutable std::vector<std::pair<double, double>> m_parts;
};
