// Path objects filled in memory for the path tests and benchmarks: planes
// of hand-placed trapezoids, their neighbours across top and bottom edges
// (found from the shapes), portals between planes, prop planes, and a query
// graph per plane that the builder makes so that each sink is reached only
// for points of its own closed trapezoid.
//
// The graph splits the trapezoids by horizontal lines (Y nodes) and
// vertical lines (X nodes) while that halves them, then walks the rest one
// by one; every trapezoid is closed in by four nodes on its own edges, so a
// point outside every trapezoid reaches no sink. Tests damage the built
// data through PathMap.h's structures when they need bad data. Bloat gives
// the planes as the Path chunk's bloat form.
#pragma once

#include "Engine/Map/MapData.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Path/PathChunk.h"
#include "Engine/Map/Path/PathMap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <stdexcept>
#include <vector>

struct PathTrapezoidShape {
    float xTopLeft, xTopRight, yTop;
    float xBottomLeft, xBottomRight, yBottom;
};

class PathMapBuilder {
public:
    // Plane 0 (the terrain) exists from the start.
    PathMapBuilder() {
        m_planes.push_back({});
    }

    uint32_t AddPlane(uint32_t propIndex, uint32_t propLayer) {
        m_planes.push_back({});
        m_planes.back().propIndex = propIndex;
        m_planes.back().propLayer = propLayer;
        return uint32_t(m_planes.size() - 1);
    }

    // Returns the trapezoid's index within its plane.
    uint32_t Add(uint32_t plane, const PathTrapezoidShape& shape) {
        m_planes.at(plane).shapes.push_back(shape);
        return uint32_t(m_planes[plane].shapes.size() - 1);
    }
    // An axis-aligned rectangle.
    uint32_t AddRect(uint32_t plane, float x0, float y0, float x1, float y1) {
        return Add(plane, PathTrapezoidShape{x0, x1, y1, x0, x1, y0});
    }

    // Joins the right sides of `rightSides` (plane a) to the left sides of
    // `leftSides` (plane b) by a pair of portals; paired = false leaves the
    // two portals without pairs (as damaged data has them).
    void AddPortal(uint32_t a, std::vector<uint32_t> rightSides, uint32_t b,
                   std::vector<uint32_t> leftSides, uint8_t flags = 0, bool paired = true) {
        m_portals.push_back({a, b, std::move(rightSides), std::move(leftSides), flags, paired});
    }

    // A field of `columns` x `rows` square cells of side `cell` from the
    // origin, with random holes that drift from row to row, kept only where
    // every trapezoid still meets at most two across an edge.
    // A row's free cells between holes make one trapezoid. When `bridge`,
    // a second plane (prop 1, layer 1) of one cell per row lies right of
    // the field, joined by a portal to each row that reaches the field's
    // right edge. *free gets one byte per cell, row 0 at the bottom.
    static PathMapBuilder Field(uint32_t columns, uint32_t rows, float cell, double holeChance,
                                uint32_t seed, bool bridge, std::vector<uint8_t>* free) {
        std::vector<uint8_t> cells(size_t(columns) * rows, 1);
        uint64_t state = seed * 0x9E3779B97F4A7C15ull + 1;
        auto random = [&state] {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            return double(state >> 11) / double(1ull << 53);
        };
        auto runs = [&](uint32_t row) {
            std::vector<std::pair<uint32_t, uint32_t>> out;  // [first, end)
            for (uint32_t x = 0; x < columns;) {
                while (x < columns && !cells[size_t(row) * columns + x])
                    ++x;
                const uint32_t first = x;
                while (x < columns && cells[size_t(row) * columns + x])
                    ++x;
                if (first < x)
                    out.emplace_back(first, x);
            }
            return out;
        };
        // Whether every run of one row meets at most two runs of the other.
        auto fits = [&](uint32_t a, uint32_t b) {
            const auto ra = runs(a), rb = runs(b);
            for (int pass = 0; pass < 2; ++pass) {
                const auto& one = pass ? rb : ra;
                const auto& other = pass ? ra : rb;
                for (const auto& r : one) {
                    int met = 0;
                    for (const auto& o : other)
                        met += std::min(r.second, o.second) > std::max(r.first, o.first);
                    if (met > 2)
                        return false;
                }
            }
            return true;
        };
        // Each row starts as a copy of the one below (every run then meets
        // one run), and changes only where the rule still holds: a free
        // cell becomes a hole by holeChance, a hole frees by one half.
        for (uint32_t y = 0; y < rows; ++y) {
            uint8_t* row = &cells[size_t(y) * columns];
            if (y)
                std::copy(row - columns, row, row);
            for (uint32_t x = 0; x < columns; ++x) {
                if (random() >= (row[x] ? holeChance : 0.5))
                    continue;
                row[x] ^= 1;
                if (y && !fits(y, y - 1))
                    row[x] ^= 1;
            }
        }
        PathMapBuilder b;
        std::vector<uint32_t> lastRun(rows, UINT32_MAX);
        for (uint32_t y = 0; y < rows; ++y) {
            for (const auto& r : runs(y)) {
                const uint32_t index =
                    b.AddRect(0, r.first * cell, y * cell, r.second * cell, (y + 1) * cell);
                if (r.second == columns)
                    lastRun[y] = index;
            }
        }
        if (bridge) {
            const uint32_t plane = b.AddPlane(1, 1);
            for (uint32_t y = 0; y < rows; ++y) {
                const uint32_t index = b.AddRect(plane, columns * cell, y * cell,
                                                 (columns + 1) * cell, (y + 1) * cell);
                if (lastRun[y] != UINT32_MAX)
                    b.AddPortal(0, {lastRun[y]}, plane, {index});
            }
        }
        if (free)
            *free = std::move(cells);
        return b;
    }

    IPath::PathState* Build(const uint32_t key[4] = nullptr) const {
        static constexpr uint32_t KEY[4] = {0x11, 0x22, 0x33, 0x44};
        IPath::PathState* path = PathCreate(key ? key : KEY, 0, nullptr);
        IPath::StaticData& data = *path->staticData;
        std::vector<Graph> graphs(m_planes.size());
        uint32_t nodeId = 1, trapezoidId = 0;
        std::vector<uint32_t> portalBase(m_planes.size());
        std::vector<std::vector<uint32_t>> portalsOf(m_planes.size());
        for (uint32_t i = 0; i < m_portals.size(); ++i) {
            portalsOf[m_portals[i].a].push_back(2 * i);
            portalsOf[m_portals[i].b].push_back(2 * i + 1);
        }
        data.map.SetCount(uint32_t(m_planes.size()));
        for (uint32_t p = 0; p < m_planes.size(); ++p) {
            const PlaneSpec& spec = m_planes[p];
            Graph& g = graphs[p];
            std::vector<uint32_t> all(spec.shapes.size());
            for (uint32_t i = 0; i < all.size(); ++i)
                all[i] = i;
            g.root = Split(spec.shapes, all, &g);
            uint32_t portalTrapezoids = 0;
            for (uint32_t side : portalsOf[p]) {
                const PortalSpec& ps = m_portals[side / 2];
                portalTrapezoids += uint32_t(side % 2 ? ps.leftSides.size() : ps.rightSides.size());
            }
            IPath::PathMap& plane = data.map[p];
            plane = IPath::PathMap{};
            const IPath::PathMapCounts counts{0,
                                              uint32_t(spec.shapes.size()),
                                              g.count[IPath::X_NODE],
                                              g.count[IPath::Y_NODE],
                                              g.count[IPath::SINK_NODE],
                                              portalTrapezoids,
                                              uint32_t(portalsOf[p].size())};
            if (!PathMapAllocate(&plane, counts))
                throw std::runtime_error("plane too large");
            plane.propIndex = p ? spec.propIndex : IPath::NO_PROP;
            plane.propLayer = p ? spec.propLayer : IPath::NO_PROP;
            if (p)
                PathAddPropPlane(&data, spec.propIndex, spec.propLayer, p);
            for (uint32_t i = 0; i < spec.shapes.size(); ++i) {
                IPath::Trapezoid& t = plane.trapezoids[i];
                const PathTrapezoidShape& s = spec.shapes[i];
                t.id = trapezoidId++;
                t.xTopLeft = s.xTopLeft, t.xTopRight = s.xTopRight, t.yTop = s.yTop;
                t.xBottomLeft = s.xBottomLeft, t.xBottomRight = s.xBottomRight;
                t.yBottom = s.yBottom;
            }
            Neighbours(&plane);
            // Node ids: X, then Y, then sink nodes, plane after plane.
            uint32_t next[3] = {0, 0, 0};
            std::vector<IPath::QueryNode*> nodes(g.nodes.size());
            for (const uint32_t type : {IPath::X_NODE, IPath::Y_NODE, IPath::SINK_NODE}) {
                for (uint32_t i = 0; i < g.nodes.size(); ++i) {
                    if (g.nodes[i].type != type)
                        continue;
                    IPath::QueryNode* n =
                        type == IPath::X_NODE ? &plane.xNodes[next[0]++]
                        : type == IPath::Y_NODE
                            ? static_cast<IPath::QueryNode*>(&plane.yNodes[next[1]++])
                            : &plane.sinkNodes[next[2]++];
                    n->type = type;
                    n->id = nodeId++;
                    nodes[i] = n;
                }
            }
            auto at = [&](int index) { return index < 0 ? nullptr : nodes[index]; };
            for (uint32_t i = 0; i < g.nodes.size(); ++i) {
                const TempNode& tn = g.nodes[i];
                if (tn.type == IPath::X_NODE) {
                    auto* x = static_cast<IPath::XNode*>(nodes[i]);
                    x->x0 = tn.a, x->y0 = tn.b, x->dx = tn.c, x->dy = tn.d;
                    x->child0 = at(tn.child0), x->child1 = at(tn.child1);
                } else if (tn.type == IPath::Y_NODE) {
                    auto* y = static_cast<IPath::YNode*>(nodes[i]);
                    y->x = tn.a, y->y = tn.b;
                    y->child0 = at(tn.child0), y->child1 = at(tn.child1);
                } else {
                    static_cast<IPath::SinkNode*>(nodes[i])->trapezoid = &plane.trapezoids[tn.trap];
                }
            }
            plane.root = at(g.root);
        }
        data.trapezoidCount = trapezoidId;
        // Portals: each plane's run of the portal trapezoid list.
        for (uint32_t p = 0; p < m_planes.size(); ++p) {
            IPath::PathMap& plane = data.map[p];
            uint32_t run = 0;
            for (uint32_t k = 0; k < portalsOf[p].size(); ++k) {
                const uint32_t side = portalsOf[p][k];
                const PortalSpec& ps = m_portals[side / 2];
                const bool left = side % 2;
                // Listed from the top down: the next-piece search takes the
                // first that reaches below the position.
                std::vector<uint32_t> list = left ? ps.leftSides : ps.rightSides;
                std::sort(list.begin(), list.end(), [&](uint32_t x, uint32_t y) {
                    return plane.trapezoids[x].yBottom > plane.trapezoids[y].yBottom;
                });
                IPath::Portal& portal = plane.portals[k];
                portal.map = uint16_t(p);
                portal.otherMap = uint16_t(left ? ps.a : ps.b);
                portal.flags = ps.flags;
                portal.trapezoidCount = uint32_t(list.size());
                portal.trapezoids = plane.portalTrapezoids + run;
                for (uint32_t index : list) {
                    IPath::Trapezoid* t = &plane.trapezoids[index];
                    plane.portalTrapezoids[run++] = t;
                    (left ? t->portalLeft : t->portalRight) = uint16_t(k);
                }
            }
        }
        for (uint32_t p = 0; p < m_planes.size(); ++p) {
            for (uint32_t k = 0; k < portalsOf[p].size(); ++k) {
                const uint32_t side = portalsOf[p][k];
                const PortalSpec& ps = m_portals[side / 2];
                if (!ps.paired)
                    continue;
                const uint32_t other = side ^ 1u;
                const uint32_t otherPlane = other % 2 ? ps.b : ps.a;
                const auto& list = portalsOf[otherPlane];
                const uint32_t index =
                    uint32_t(std::find(list.begin(), list.end(), other) - list.begin());
                data.map[p].portals[k].pair = &data.map[otherPlane].portals[index];
            }
        }
        if (!PathPrepareQueries(path))
            throw std::runtime_error("trapezoid ids do not prepare");
        return path;
    }

    // The built planes as the bloat form of the Path chunk (the path
    // chunk's writer), so that imported and in-memory maps compare.
    std::vector<uint8_t> Bloat(const PathBloatWriteInfo& info = {1, 0, false}) const {
        IPath::PathState* path = Build();
        TArray<uint8_t> out;
        PathWriteBloat(*path, info, &out);
        PathDestroy(path);
        return std::vector<uint8_t>(out.begin(), out.end());
    }

private:
    struct PlaneSpec {
        uint32_t propIndex = IPath::NO_PROP;
        uint32_t propLayer = IPath::NO_PROP;
        std::vector<PathTrapezoidShape> shapes;
    };
    struct PortalSpec {
        uint32_t a, b;
        std::vector<uint32_t> rightSides, leftSides;
        uint8_t flags;
        bool paired;
    };
    struct TempNode {
        uint32_t type;
        float a, b, c, d;
        int child0, child1;
        uint32_t trap;
    };
    struct Graph {
        std::vector<TempNode> nodes;
        uint32_t count[3] = {0, 0, 0};
        int root = -1;
    };

    static int AddNode(Graph* g, const TempNode& node) {
        g->nodes.push_back(node);
        ++g->count[node.type];
        return int(g->nodes.size() - 1);
    }

    // Four nodes on the trapezoid's own edges around its sink; `outside`
    // takes every point off it.
    static int Isolate(const PathTrapezoidShape& s, uint32_t index, int outside, Graph* g) {
        constexpr float INF = std::numeric_limits<float>::infinity();
        const int sink = AddNode(g, {IPath::SINK_NODE, 0, 0, 0, 0, -1, -1, index});
        // Right side, directed upward: the inside is to its left (child1).
        const int right =
            AddNode(g, {IPath::X_NODE, s.xBottomRight, s.yBottom, s.xTopRight - s.xBottomRight,
                        s.yTop - s.yBottom, outside, sink, 0});
        // Left side, directed upward: the inside is to its right (child0).
        const int left =
            AddNode(g, {IPath::X_NODE, s.xBottomLeft, s.yBottom, s.xTopLeft - s.xBottomLeft,
                        s.yTop - s.yBottom, right, outside, 0});
        // A tie in y goes on by x: toward the inside on the edge itself.
        const int bottom = AddNode(g, {IPath::Y_NODE, -INF, s.yBottom, 0, 0, left, outside, 0});
        return AddNode(g, {IPath::Y_NODE, INF, s.yTop, 0, 0, outside, bottom, 0});
    }

    static int Split(const std::vector<PathTrapezoidShape>& shapes, std::vector<uint32_t> set,
                     Graph* g) {
        if (set.empty())
            return -1;
        if (set.size() == 1)
            return Isolate(shapes[set[0]], set[0], -1, g);
        // The horizontal line that best halves the set.
        size_t best = set.size();
        float bestY = 0;
        std::vector<float> ys;
        for (uint32_t i : set)
            ys.push_back(shapes[i].yBottom), ys.push_back(shapes[i].yTop);
        std::sort(ys.begin(), ys.end());
        const float median = ys[ys.size() / 2];
        for (float v : {median, ys[ys.size() / 2 - 1]}) {
            size_t above = 0, below = 0;
            for (uint32_t i : set)
                above += shapes[i].yTop > v, below += shapes[i].yBottom < v;
            if (std::max(above, below) < best)
                best = std::max(above, below), bestY = v;
        }
        if (best < set.size()) {
            std::vector<uint32_t> above, below;
            for (uint32_t i : set) {
                if (shapes[i].yTop > bestY)
                    above.push_back(i);
                if (shapes[i].yBottom < bestY)
                    below.push_back(i);
            }
            const int a = Split(shapes, above, g), b = Split(shapes, below, g);
            // A point on the line compares x with -infinity and goes above.
            return AddNode(
                g, {IPath::Y_NODE, -std::numeric_limits<float>::infinity(), bestY, 0, 0, a, b, 0});
        }
        std::vector<float> xs;
        for (uint32_t i : set)
            xs.push_back(std::min(shapes[i].xTopLeft, shapes[i].xBottomLeft)),
                xs.push_back(std::max(shapes[i].xTopRight, shapes[i].xBottomRight));
        std::sort(xs.begin(), xs.end());
        for (float v : {xs[xs.size() / 2], xs[xs.size() / 2 - 1]}) {
            std::vector<uint32_t> left, right;
            for (uint32_t i : set) {
                if (std::min(shapes[i].xTopLeft, shapes[i].xBottomLeft) < v)
                    left.push_back(i);
                if (std::max(shapes[i].xTopRight, shapes[i].xBottomRight) > v)
                    right.push_back(i);
            }
            if (left.size() < set.size() && right.size() < set.size()) {
                const int r = Split(shapes, right, g), l = Split(shapes, left, g);
                // Vertical line directed upward: right of it child0.
                return AddNode(g, {IPath::X_NODE, v, 0, 0, 1, r, l, 0});
            }
        }
        // No line halves them: one after another.
        const uint32_t first = set[0];
        set.erase(set.begin());
        return Isolate(shapes[first], first, Split(shapes, set, g), g);
    }

    // Neighbours across top and bottom edges: same height, overlapping in x.
    static void Neighbours(IPath::PathMap* plane) {
        std::multimap<float, IPath::Trapezoid*> byBottom;
        for (uint32_t j = 0; j < plane->trapezoidCount; ++j)
            byBottom.emplace(plane->trapezoids[j].yBottom, &plane->trapezoids[j]);
        for (uint32_t i = 0; i < plane->trapezoidCount; ++i) {
            IPath::Trapezoid& lower = plane->trapezoids[i];
            const auto range = byBottom.equal_range(lower.yTop);
            for (auto it = range.first; it != range.second; ++it) {
                IPath::Trapezoid& upper = *it->second;
                if (&upper == &lower || std::min(upper.xBottomRight, lower.xTopRight) <=
                                            std::max(upper.xBottomLeft, lower.xTopLeft))
                    continue;
                Link(lower.above, &upper);
                Link(upper.below, &lower);
            }
        }
    }
    static void Link(IPath::Trapezoid* slots[2], IPath::Trapezoid* t) {
        if (!slots[0]) {
            slots[0] = t;
        } else if (!slots[1]) {
            slots[1] = t;
            if (slots[1]->xBottomLeft + slots[1]->xTopLeft <
                slots[0]->xBottomLeft + slots[0]->xTopLeft)
                std::swap(slots[0], slots[1]);
        } else {
            throw std::runtime_error("more than two neighbours across one edge");
        }
    }

    std::vector<PlaneSpec> m_planes;
    std::vector<PortalSpec> m_portals;
};

// Gives a loaded map path data of one walkable rectangle over its whole
// area, in place of what it loaded.
inline void PathMapGiveOpenPlane(MapData* map) {
    PathMapBuilder b;
    b.AddRect(0, map->params.x0, map->params.y0, map->params.x1, map->params.y1);
    PathDestroy(map->path);
    map->path = b.Build(map->params.key);
}
