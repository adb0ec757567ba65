// The plain peer of the path search for benchmarks and tests: an A* over
// the same trapezoids and windows (across top and bottom edges and through
// portals; switched-off planes are not looked at), each trapezoid entered
// at the middle of its window, std containers, then the simple funnel over
// the chain of windows. The planes are taken as side by side: the funnel
// works on x and y alone.
#pragma once

#include "Engine/Map/Path/PathMap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

class CPathPlainSearch {
public:
    explicit CPathPlainSearch(const IPath::PathState* path) : m_path(path) {
        m_nodes.resize(path->staticData->trapezoidCount);
    }

    // The corners and the goal of the way into *out (empty when none).
    void Find(const IPath::Trapezoid* start, const Coord2f& from, const IPath::Trapezoid* goal,
              const Coord2f& to, std::vector<Coord2f>* out) {
        out->clear();
        for (uint32_t id : m_touched)
            m_nodes[id] = Node{};
        m_touched.clear();
        m_open.clear();
        Node first;
        first.g = 0.0f;
        first.f = Dist(from, to);
        first.at = from;
        first.trapezoid = start;
        Touch(start->id, first);
        Push(start->id, first.f);
        while (!m_open.empty()) {
            std::pop_heap(m_open.begin(), m_open.end(), std::greater<>());
            const uint32_t id = m_open.back().second;
            const float f = m_open.back().first;
            m_open.pop_back();
            Node& node = m_nodes[id];
            if (node.closed || f != node.f)
                continue;  // a stale entry
            node.closed = 1;
            if (node.trapezoid == goal) {
                Funnel(id, from, to, out);
                return;
            }
            Expand(id, to);
        }
    }

private:
    struct Node {
        float g = std::numeric_limits<float>::infinity();
        float f = 0.0f;
        Coord2f at{};
        const IPath::Trapezoid* trapezoid = nullptr;
        uint32_t parent = UINT32_MAX;
        uint8_t closed = 0;
        uint8_t touched = 0;
        // The window entered by, left and right as seen walking through it.
        Coord2f left{}, right{};
    };

    static float Dist(const Coord2f& a, const Coord2f& b) {
        return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y));
    }

    void Touch(uint32_t id, const Node& node) {
        if (!m_nodes[id].touched)
            m_touched.push_back(id);
        m_nodes[id] = node;
        m_nodes[id].touched = 1;
    }
    void Push(uint32_t id, float f) {
        m_open.emplace_back(f, id);
        std::push_heap(m_open.begin(), m_open.end(), std::greater<>());
    }

    void Offer(uint32_t id, const IPath::Trapezoid* m, const Coord2f& left, const Coord2f& right,
               const Coord2f& to) {
        const Node& node = m_nodes[id];
        const Coord2f mid{0.5f * (left.x + right.x), 0.5f * (left.y + right.y)};
        const float g = node.g + Dist(node.at, mid);
        const Node& next = m_nodes[m->id];
        if (next.closed || !(g < next.g))
            return;
        Node n;
        n.g = g;
        n.at = mid;
        n.trapezoid = m;
        n.parent = id;
        n.left = left;
        n.right = right;
        n.f = g + Dist(mid, to);
        Touch(m->id, n);
        Push(m->id, n.f);
    }

    void Expand(uint32_t id, const Coord2f& to) {
        const IPath::Trapezoid& t = *m_nodes[id].trapezoid;
        for (const IPath::Trapezoid* n : t.above)
            if (n)  // walking up: the smaller x on the left
                Offer(id, n, Coord2f{std::max(t.xTopLeft, n->xBottomLeft), t.yTop},
                      Coord2f{std::min(t.xTopRight, n->xBottomRight), t.yTop}, to);
        for (const IPath::Trapezoid* n : t.below)
            if (n)
                Offer(id, n, Coord2f{std::min(t.xBottomRight, n->xTopRight), t.yBottom},
                      Coord2f{std::max(t.xBottomLeft, n->xTopLeft), t.yBottom}, to);
        const IPath::StaticData& data = *m_path->staticData;
        const uint32_t plane = PlaneOf(t);
        for (const bool right : {false, true}) {
            const uint16_t index = right ? t.portalRight : t.portalLeft;
            if (index == IPath::NO_PORTAL || index >= data.map[plane].portalCount)
                continue;
            const IPath::Portal& portal = data.map[plane].portals[index];
            if (!portal.pair || (portal.flags & IPath::PORTAL_NO_SEARCH))
                continue;
            for (uint32_t i = 0; i < portal.pair->trapezoidCount; ++i) {
                const IPath::Trapezoid& m = *portal.pair->trapezoids[i];
                // The window between the two sides: its upper end is the
                // lower of the two top corners, its lower end the higher
                // of the two bottom corners.
                const Coord2f upper = t.yTop < m.yTop
                                          ? Coord2f{right ? t.xTopRight : t.xTopLeft, t.yTop}
                                          : Coord2f{right ? m.xTopLeft : m.xTopRight, m.yTop};
                const Coord2f lower =
                    t.yBottom > m.yBottom
                        ? Coord2f{right ? t.xBottomRight : t.xBottomLeft, t.yBottom}
                        : Coord2f{right ? m.xBottomLeft : m.xBottomRight, m.yBottom};
                if (lower.y > upper.y)
                    continue;
                // Walking right the upper end is on the left.
                Offer(id, &m, right ? upper : lower, right ? lower : upper, to);
            }
        }
    }

    uint32_t PlaneOf(const IPath::Trapezoid& t) const {
        const IPath::StaticData& data = *m_path->staticData;
        for (uint32_t p = 0; p < data.map.Count(); ++p)
            if (&t >= data.map[p].trapezoids &&
                &t < data.map[p].trapezoids + data.map[p].trapezoidCount)
                return p;
        return 0;
    }

    static float Cross(const Coord2f& a, const Coord2f& b, const Coord2f& c) {
        return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    }
    static bool Same(const Coord2f& a, const Coord2f& b) {
        return a.x == b.x && a.y == b.y;
    }

    // The simple funnel over the windows from the start to node `last`.
    void Funnel(uint32_t last, const Coord2f& from, const Coord2f& to, std::vector<Coord2f>* out) {
        m_portals.clear();
        for (uint32_t id = last; m_nodes[id].parent != UINT32_MAX; id = m_nodes[id].parent)
            m_portals.push_back({m_nodes[id].left, m_nodes[id].right});
        m_portals.push_back({from, from});
        std::reverse(m_portals.begin(), m_portals.end());
        m_portals.push_back({to, to});
        Coord2f apex = from, left = from, right = from;
        size_t apexIndex = 0, leftIndex = 0, rightIndex = 0;
        for (size_t i = 1; i < m_portals.size(); ++i) {
            const Coord2f& l = m_portals[i].first;
            const Coord2f& r = m_portals[i].second;
            if (Cross(apex, right, r) >= 0.0f) {  // the right side tightens
                if (Same(apex, right) || Cross(apex, left, r) < 0.0f) {
                    right = r;
                    rightIndex = i;
                } else {  // it crosses the left side: a corner there
                    out->push_back(left);
                    apex = right = left;
                    apexIndex = rightIndex = leftIndex;
                    i = apexIndex;
                    continue;
                }
            }
            if (Cross(apex, left, l) <= 0.0f) {  // the left side tightens
                if (Same(apex, left) || Cross(apex, right, l) > 0.0f) {
                    left = l;
                    leftIndex = i;
                } else {
                    out->push_back(right);
                    apex = left = right;
                    apexIndex = leftIndex = rightIndex;
                    i = apexIndex;
                    continue;
                }
            }
        }
        out->push_back(to);
    }

    const IPath::PathState* m_path;
    std::vector<Node> m_nodes;
    std::vector<uint32_t> m_touched;
    std::vector<std::pair<float, uint32_t>> m_open;
    std::vector<std::pair<Coord2f, Coord2f>> m_portals;
};
