// The path search and the path walk: a best-first search over trapezoids
// (one node per trapezoid, entered at a point on the window between two
// trapezoids or on a portal window), then a funnel over the chain of
// windows that writes the corners and the points where the way changes
// plane. When the goal's trapezoid is not reached the search ends on the
// goal's position on another plane, or as a single-segment direction walk
// toward the goal. See PathMap.h.
//
// Invariants:
// - Nodes come from the path object's pool and every node, open-set entry
//   and nodeByTrapezoid slot of a search is released on every way out; the
//   crossings list is empty after each walk.
// - The data come from map files: a portal index past the plane's portals,
//   a plane past the count, a portal without a pair or a null trapezoid is
//   not crossed (search) or ends the walk with the points so far; nothing
//   here asserts on the data.
// - The walk takes at most WALK_STEPS steps and always leaves pathCount
//   equal to the points it wrote.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapWorld.h"
#include "Engine/Map/Path/PathMap.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

using namespace IPath;

namespace {

// Counts loop turns, not trapezoids: each corner can send the walk back to an earlier trapezoid,
// whose windows are then crossed again.
constexpr uint32_t WALK_STEPS = 3000;
constexpr float BAND_BONUS = 0.01f;
constexpr float BLEND_NEAR = 0.9f;
constexpr float BLEND_FAR = 0.1f;
// Measured as a fraction of the window's length, so a line may miss a window by one percent at
// either end and still be cut where it meets the window's line.
constexpr float CROSSING_SLACK = 0.01f;

// Latches that let each message through once until PathFindResetLimitLine clears them. They are
// atomic because they are shared by all path objects, and exchange lets only one caller see false.
std::atomic<bool> s_stepsLogged{false};
std::atomic<bool> s_missingLogged{false};

// The exact bit pattern, so that a logged position can be restored without rounding. The copy
// through memcpy avoids reading a float through an integer pointer.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

float FastSqrt(float v) {
    MathSqrt(&v);
    return v;
}

float FastReciprocal(float v) {
    MathReciprocal(&v);
    return v;
}

// A NaN fails both comparisons and comes back unchanged.
float Clamp(float v, float lo, float hi) {
    // Raised first, then lowered: an empty window gives hi.
    if (v < lo)
        v = lo;
    if (v > hi)
        v = hi;
    return v;
}

float Dist(float ax, float ay, float bx, float by) {
    const float dx = ax - bx, dy = ay - by;
    return FastSqrt(dx * dx + dy * dy);
}

// The ends of the window between side `right` of t and the opposite side of
// m; ties take m's corner.
void PortalWindow(const Trapezoid& t, const Trapezoid& m, bool right, Coord2f* upper,
                  Coord2f* lower) {
    // The window is the overlap in height: the lower of the two tops and the higher of the two
    // bottoms. With t over y 0 to 10 and m over 4 to 20 it runs from t's top at 10 down to m's
    // bottom at 4. Without an overlap, lower ends up above upper, which the caller has to test.
    if (t.yTop < m.yTop)
        *upper = Coord2f{right ? t.xTopRight : t.xTopLeft, t.yTop};
    else
        *upper = Coord2f{right ? m.xTopLeft : m.xTopRight, m.yTop};
    if (t.yBottom > m.yBottom)
        *lower = Coord2f{right ? t.xBottomRight : t.xBottomLeft, t.yBottom};
    else
        *lower = Coord2f{right ? m.xBottomLeft : m.xBottomRight, m.yBottom};
}

// Turns a trapezoid's portal index into a portal, or null for the no-portal mark and for an index
// or plane out of range. Callers can therefore pass values straight from the map data.
const Portal* PlanePortal(const PathState* path, uint32_t plane, uint16_t index) {
    const StaticData& data = *path->staticData;
    if (index == NO_PORTAL || plane >= data.map.Count() || index >= data.map[plane].portalCount)
        return nullptr;
    return &data.map[plane].portals[index];
}

bool PortalLists(const Portal& portal, const Trapezoid* t) {
    for (uint32_t i = 0; i < portal.trapezoidCount; ++i)
        if (portal.trapezoids[i] == t)
            return true;
    return false;
}

// --- The search ---

class CPathSearch {
public:
    CPathSearch(PathState* path, const PathPoint& goal, float maxCost)
        : m_path(path), m_goal(goal), m_maxCost(maxCost) {}
    ~CPathSearch() {
        // The clean-up of every way out.
        while (m_path->openSet.Pop()) {
        }
        // The open set is emptied first so that no node enters the pool still queued. A node is
        // always filed under its entry's trapezoid, so that id finds the slot to clear; a slot
        // left set would look like a visited trapezoid to the next search.
        for (PathNode* node : m_path->nodesInUse) {
            m_path->nodeByTrapezoid[node->entry.trapezoid->id] = nullptr;
            m_path->nodePool.Add(node);
        }
        m_path->nodesInUse.Trim(0);
    }
    CPathSearch(const CPathSearch&) = delete;
    CPathSearch& operator=(const CPathSearch&) = delete;

    // Runs the search from the start; the node of the goal's trapezoid when
    // reached, else null (then BestTrapezoid names the closest one reached).
    PathNode* Run(const PathPoint& start, const Trapezoid* goalTrapezoid) {
        // The start has no parent, which exempts it from the cost limit. Its estimate can be zero
        // because it is alone in the open set.
        Offer(nullptr, start, 0.0f, 0.0f);
        while (PathNode* node = m_path->openSet.Pop()) {
            node->closed = 1;
            const Trapezoid* t = node->entry.trapezoid;
            // Tested when the node is taken out, not when it is offered, so a better entry into
            // the goal's trapezoid can still replace an earlier one. A null goalTrapezoid matches
            // nothing, and the search then runs until the open set is empty.
            if (t == goalTrapezoid)
                return node;
            const float q = PathTrapezoidDistSq(Coord2f{m_goal.x, m_goal.y}, *t);
            // Distance is measured in x and y only, which is how a trapezoid on another plane,
            // over or under the goal, can become the best. On a tie the one taken out first stays.
            if (q < m_bestDist) {
                m_bestDist = q;
                m_best = t;
                m_bestPlane = node->entry.plane;
            }
            Expand(node);
        }
        return nullptr;
    }

    const Trapezoid* BestTrapezoid() const {
        return m_best;
    }
    uint32_t BestPlane() const {
        return m_bestPlane;
    }
    PathNode* NodeOf(const Trapezoid* t) const {
        return m_path->nodeByTrapezoid[t->id];
    }

private:
    // A trapezoid is open while it has no node or its node still waits in the open set. Closed
    // ones are not entered again, which bounds the search.
    bool Open(const Trapezoid* n) const {
        const PathNode* node = m_path->nodeByTrapezoid[n->id];
        return !node || !node->closed;
    }

    // Neighbours above are entered through their bottom edge and those below through their top
    // edge. The x window is the part that both edges share.
    void Expand(PathNode* node) {
        const Trapezoid& t = *node->entry.trapezoid;
        for (const Trapezoid* n : t.above)
            if (n && Open(n))
                EdgeSuccessor(node, *n, n->yBottom, std::max(t.xTopLeft, n->xBottomLeft),
                              std::min(t.xTopRight, n->xBottomRight));
        for (const Trapezoid* n : t.below)
            if (n && Open(n))
                EdgeSuccessor(node, *n, n->yTop, std::max(t.xBottomLeft, n->xTopLeft),
                              std::min(t.xBottomRight, n->xTopRight));
        PortalSuccessors(node, t.portalLeft, false);
        PortalSuccessors(node, t.portalRight, true);
    }

    void EdgeSuccessor(PathNode* node, const Trapezoid& n, float y, float xl, float xr) {
        const PathPoint& p = node->entry;
        PathPoint e{0.0f, y, p.plane, &n};
        // The fraction of the way from the entry to the goal at which height y is met. From (0, 0)
        // to (10, 20), y = 5 gives 0.25 and x = 2.5, which a window from 4 to 9 moves to 4. The
        // value -1 stands for a level line, which never reaches another height and would divide by
        // zero.
        const float t = p.y != m_goal.y ? (y - p.y) * FastReciprocal(m_goal.y - p.y) : -1.0f;
        if (t >= 0.0f)
            e.x = Clamp(p.x + t * (m_goal.x - p.x), xl, xr);
        else
            e.x = BLEND_NEAR * Clamp(p.x, xl, xr) + BLEND_FAR * Clamp(m_goal.x, xl, xr);
        // The cost adds up straight lines between entry points. The cost limit thus applies to
        // this chain, before the walk pulls it straight.
        Offer(node, e, node->cost + Dist(e.x, e.y, p.x, p.y), Estimate(n));
    }

    void PortalSuccessors(PathNode* node, uint16_t index, bool right) {
        const Portal* portal = PlanePortal(m_path, node->entry.plane, index);
        if (!portal || (portal->flags & PORTAL_NO_SEARCH))
            return;
        const Portal* pair = portal->pair;
        // The other plane's number indexes mapFlags and the pair's plane goes into the new entry,
        // so both are checked against the count. A disabled plane is not entered.
        if (!pair || portal->otherMap >= m_path->mapFlags.Count() ||
            (m_path->mapFlags[portal->otherMap] & PLANE_DISABLED) ||
            pair->map >= m_path->mapFlags.Count())
            return;
        const Trapezoid& t = *node->entry.trapezoid;
        const PathPoint& p = node->entry;
        for (uint32_t i = 0; i < pair->trapezoidCount; ++i) {
            const Trapezoid* m = pair->trapezoids[i];
            if (!m || !Open(m))
                continue;
            Coord2f u{}, l{};
            PortalWindow(t, *m, right, &u, &l);
            // The two trapezoids share no height along the portal. Touching at a single height
            // still counts as a window.
            if (l.y > u.y)
                continue;
            const Coord2f d{l.x - u.x, l.y - u.y};
            float r = 0.0f, s = 0.0f;
            float at;
            // Here s is the position along the window, 0 at the upper end and 1 at the lower. Past
            // the lower end it is held at 1, while a negative s or parallel lines go to the blend
            // below. The position r along the way is not looked at.
            if (MathIntersectLines2d(Coord2f{p.x, p.y}, Coord2f{m_goal.x - p.x, m_goal.y - p.y}, u,
                                     d, &r, &s) &&
                s >= 0.0f) {
                at = std::min(s, 1.0f);
            } else {
                // The entry and the goal are projected onto the window and mixed as for edges:
                // projections of 0.2 and 1 give 0.9 * 0.2 + 0.1 * 1 = 0.28. A window of zero
                // length has no direction to project on, so its upper end is used.
                const float lengthSq = d.x * d.x + d.y * d.y;
                if (lengthSq > 0.0f) {
                    const float inv = FastReciprocal(lengthSq);
                    const float sp = ((p.x - u.x) * d.x + (p.y - u.y) * d.y) * inv;
                    const float sg = ((m_goal.x - u.x) * d.x + (m_goal.y - u.y) * d.y) * inv;
                    at = BLEND_NEAR * Clamp(sp, 0.0f, 1.0f) + BLEND_FAR * Clamp(sg, 0.0f, 1.0f);
                } else {
                    at = 0.0f;
                }
            }
            // The entry already carries the pair's plane. Changing planes costs nothing beyond the
            // distance to the window.
            const PathPoint e{u.x + d.x * at, u.y + d.y * at, pair->map, m};
            Offer(node, e, node->cost + Dist(e.x, e.y, p.x, p.y), Estimate(*m));
        }
    }

    // The distance from the goal to the nearer of the bottom and top edges; the slanted sides are
    // ignored. For a goal in the middle of a 10 by 10 square this is 5 - 0.01 = 4.99 although the
    // goal is inside, so it serves to rank nodes and is not a lower bound of the way left.
    float Estimate(const Trapezoid& n) const {
        const float bottom =
            Dist(m_goal.x, m_goal.y, Clamp(m_goal.x, n.xBottomLeft, n.xBottomRight), n.yBottom);
        const float top =
            Dist(m_goal.x, m_goal.y, Clamp(m_goal.x, n.xTopLeft, n.xTopRight), n.yTop);
        float h = std::min(bottom, top);
        if (n.yBottom <= m_goal.y && m_goal.y <= n.yTop)
            h -= BAND_BONUS;
        return h;
    }

    void Offer(PathNode* parent, const PathPoint& entry, float cost, float estimate) {
        // Written as a negated comparison so that a NaN cost is refused too. A cost equal to the
        // limit is also refused.
        if (parent && !(cost < m_maxCost))
            return;
        // Negated because the open set prefers the greater priority: cost 30 with estimate 20
        // gives -50, which beats -60.
        const float priority = -(cost + estimate);
        PathOpenSet& open = m_path->openSet;
        // A reference into the table, so that assigning slot below files the new node.
        PathNode*& slot = m_path->nodeByTrapezoid[entry.trapezoid->id];
        PathNode* node = slot;
        if (!node) {
            if (m_path->nodePool.Count()) {
                // A pooled node still holds values of an earlier search; the assignments at the
                // end overwrite them before it is queued.
                node = m_path->nodePool[m_path->nodePool.Count() - 1];
                m_path->nodePool.Trim(m_path->nodePool.Count() - 1);
            } else {
                node = new PathNode{};
            }
            slot = node;
            // Recorded only when the trapezoid gets its first node. A second record would make the
            // destructor put the same node into the pool twice.
            m_path->nodesInUse.Add(node);
        } else if (open.Priority(node) > priority) {
            // The entry already known is strictly better. An equal one is replaced by the new
            // offer.
            return;
        } else if (node->queueNode.IsLinked()) {
            // The node must leave the queue before its priority changes, since the queue is
            // ordered by that value.
            open.Remove(node);
        }
        node->closed = 0;
        node->cost = cost;
        node->queueNode.m_priority = priority;
        node->entry = entry;
        node->link = parent;
        open.Insert(node);
    }

    PathState* m_path;
    PathPoint m_goal;
    float m_maxCost;
    // Infinity makes the first trapezoid taken out the best so far.
    float m_bestDist = std::numeric_limits<float>::infinity();
    const Trapezoid* m_best = nullptr;
    uint32_t m_bestPlane = 0;
};

}  // namespace

// --- The walk ---

namespace IPath {

// A funnel from the apex, the last corner written, through the windows ahead. Side a bounds it on
// the left of the direction of travel and side b on the right, with y pointing up. Windows narrow
// the sides; when they cross, or the end lies outside them, one side becomes a corner and the new
// apex, and the walk resumes from there. It reads nodes through the trapezoid table, so the search
// that made them must still exist.
class CPathWalk {
public:
    CPathWalk(PathState* path, const PathPoint& start, const PathPoint& end, uint32_t maxCount,
              PathPoint* pathArray)
        : m_path(path),
          m_start(start),
          m_end(end),
          m_begin(pathArray),
          m_out(pathArray),
          m_limit(pathArray + maxCount) {
        // Both sides start at the start point with a zero direction, which PathTurn reports as no
        // turn, so the first window is accepted as it is.
        m_a = Side{start.x, start.y, start.plane, start.trapezoid, 0, 0.0f, 0.0f};
        m_b = m_a;
        m_apex = start;
        m_map = start.plane;
        m_path->crossings.Trim(0);
    }
    ~CPathWalk() {
        m_path->crossings.Trim(0);
    }
    CPathWalk(const CPathWalk&) = delete;
    CPathWalk& operator=(const CPathWalk&) = delete;

    // Walks the reversed chain from the start node; the number of points
    // written.
    uint32_t Run(PathNode* startNode, const PathNode* endNode);

private:
    // A possible corner. The trapezoid is the one behind its window, where the walk resumes, and
    // crossingCount tells how many portal crossings lie on the way to it. The direction dx, dy is
    // relative to the apex and zero while the side is unset.
    struct Side {
        float x, y;
        uint32_t plane;
        const Trapezoid* trapezoid;
        uint32_t crossingCount;
        float dx, dy;
    };

    PathNode* NodeOf(const Trapezoid* t) const {
        return t ? m_path->nodeByTrapezoid[t->id] : nullptr;
    }
    // Finds the window from c to its neighbour d, with a as the left end and b as the right end in
    // the direction of travel. For a portal it also records the crossing and moves m_map to the
    // other plane, so a call changes the walk's state. False means that d does not adjoin c.
    bool Window(const Trapezoid& c, const Trapezoid& d, Coord2f* a, Coord2f* b);
    void EmitCorner(const Side& corner);
    void EmitWithCrossings(const PathPoint& target);
    void Emit(const PathPoint& point);
    void LogMissing() const;
    void LogSteps() const;

    PathState* m_path;
    Side m_a{}, m_b{};
    PathPoint m_apex{};
    uint32_t m_map = 0;
    float m_lastX = std::numeric_limits<float>::infinity();
    float m_lastY = std::numeric_limits<float>::infinity();
    uint32_t m_lastPlane = 0xFFFFFFFF;
    PathPoint m_start, m_end;
    PathPoint* m_begin;
    PathPoint* m_out;
    PathPoint* m_limit;
};

}  // namespace IPath

bool CPathWalk::Window(const Trapezoid& c, const Trapezoid& d, Coord2f* a, Coord2f* b) {
    // Going up, left is the smaller x. Going down the ends swap, so a takes the larger x.
    if (c.above[0] == &d || c.above[1] == &d) {
        *a = Coord2f{std::max(c.xTopLeft, d.xBottomLeft), c.yTop};
        *b = Coord2f{std::min(c.xTopRight, d.xBottomRight), c.yTop};
        return true;
    }
    if (c.below[0] == &d || c.below[1] == &d) {
        *a = Coord2f{std::min(c.xBottomRight, d.xTopRight), c.yBottom};
        *b = Coord2f{std::max(c.xBottomLeft, d.xTopLeft), c.yBottom};
        return true;
    }
    for (const bool right : {true, false}) {
        const Portal* portal = PlanePortal(m_path, m_map, right ? c.portalRight : c.portalLeft);
        if (!portal || !portal->pair || portal->otherMap >= m_path->staticData->map.Count() ||
            !PortalLists(*portal->pair, &d))
            continue;
        Coord2f upper{}, lower{};
        PortalWindow(c, d, right, &upper, &lower);
        *a = right ? upper : lower;
        *b = right ? lower : upper;
        // Stored from the upper end to the lower one whatever the direction of travel; the point
        // on it is chosen once the next corner is known.
        m_path->crossings.Add(PortalCrossing{upper.x, upper.y, lower.x - upper.x, lower.y - upper.y,
                                             portal->otherMap, &d});
        m_map = portal->otherMap;
        return true;
    }
    return false;
}

uint32_t CPathWalk::Run(PathNode* startNode, const PathNode* endNode) {
    PathNode* t = startNode;
    for (uint32_t step = 0;; ++step) {
        if (step >= WALK_STEPS) {
            LogSteps();
            break;
        }
        if (!t)
            break;
        PathNode* n = t->link;
        if (!n || t == endNode) {
            const Coord2f g{m_end.x - m_apex.x, m_end.y - m_apex.y};
            // In the last trapezoid the end itself is tested against the funnel. With side a at
            // (-1, 1) and the end at (-2, 1) the turn is -1: the end lies left of the funnel, so
            // side a's point is a corner. Both sides are set to it before EmitCorner clears their
            // directions.
            if (PathTurn(g, Coord2f{m_a.dx, m_a.dy}) < 0.0f) {
                m_b = m_a;
                EmitCorner(m_a);
                t = NodeOf(m_a.trapezoid);
            } else if (PathTurn(g, Coord2f{m_b.dx, m_b.dy}) > 0.0f) {
                m_a = m_b;
                EmitCorner(m_b);
                t = NodeOf(m_b.trapezoid);
            } else {
                EmitWithCrossings(m_end);
                break;
            }
            continue;
        }
        const Trapezoid* c = t->entry.trapezoid;
        const Trapezoid* d = n->entry.trapezoid;
        Coord2f a{}, b{};
        if (!c || !d || !Window(*c, *d, &a, &b)) {
            LogMissing();
            break;
        }
        // Taken after Window, so a corner on this window includes the crossing just recorded.
        const uint32_t crossingCount = m_path->crossings.Count();
        Side candA = m_a, candB = m_b;
        const Coord2f newA{a.x - m_apex.x, a.y - m_apex.y};
        // A new end is taken only if it narrows the funnel or the side is unset. Against a = (-1,
        // 1) the end (0, 1) turns by 1 and is taken, while (-2, 1) turns by -1 and the old side
        // stays.
        if (PathTurn(newA, Coord2f{m_a.dx, m_a.dy}) >= 0.0f)
            candA = Side{a.x, a.y, m_map, d, crossingCount, newA.x, newA.y};
        const Coord2f newB{b.x - m_apex.x, b.y - m_apex.y};
        if (PathTurn(newB, Coord2f{m_b.dx, m_b.dy}) <= 0.0f)
            candB = Side{b.x, b.y, m_map, d, crossingCount, newB.x, newB.y};
        // A positive turn from a to b means that the sides have crossed. While side a has no
        // direction there is no funnel to cross.
        if ((m_a.dx != 0.0f || m_a.dy != 0.0f) &&
            PathTurn(Coord2f{candA.dx, candA.dy}, Coord2f{candB.dx, candB.dy}) > 0.0f) {
            const bool aChanged = candA.x != m_a.x || candA.y != m_a.y;
            const bool bChanged = candB.x != m_b.x || candB.y != m_b.y;
            // The side that stayed is the one the way bends around: if only a moved, it swept past
            // b, so b is the corner. The walk then goes back to the trapezoid behind that corner.
            if (aChanged && !bChanged) {
                m_a = m_b;
                EmitCorner(m_b);
                t = NodeOf(m_b.trapezoid);
            } else if (!aChanged) {
                m_b = m_a;
                EmitCorner(m_a);
                t = NodeOf(m_a.trapezoid);
            } else {
                // Both sides moved in the same step. The corner is the old side whose new end is
                // nearer to the apex, b on a tie, and the walk tries the same trapezoid again from
                // there.
                const float da = newA.x * newA.x + newA.y * newA.y;
                const float db = newB.x * newB.x + newB.y * newB.y;
                EmitCorner(db > da ? m_a : m_b);
            }
            continue;
        }
        m_a = candA;
        m_b = candB;
        t = n;
    }
    return uint32_t(m_out - m_begin);
}

void CPathWalk::EmitCorner(const Side& cornerSide) {
    const Side corner = cornerSide;  // the side may be overwritten below
    TArray<PortalCrossing>& crossings = m_path->crossings;
    // Drops the crossings recorded beyond the corner: with three recorded and a corner seen at
    // two, the third goes. The walk resumes at the corner and records later ones again; keeping
    // them would write them twice.
    if (corner.crossingCount < crossings.Count())
        crossings.Trim(corner.crossingCount);
    EmitWithCrossings(PathPoint{corner.x, corner.y, corner.plane, corner.trapezoid});
    m_apex = PathPoint{corner.x, corner.y, corner.plane, corner.trapezoid};
    // Clears the funnel, so the next window opens it anew from this apex.
    m_a.dx = m_a.dy = m_b.dx = m_b.dy = 0.0f;
    // The windows looked ahead may have moved m_map to another plane, and portal indices count
    // within a plane, so it returns to the corner's.
    m_map = corner.plane;
}

void CPathWalk::EmitWithCrossings(const PathPoint& target) {
    TArray<PortalCrossing>& crossings = m_path->crossings;
    const Coord2f apex{m_apex.x, m_apex.y};
    const Coord2f segment{target.x - apex.x, target.y - apex.y};
    // Places each pending crossing where the straight line from the apex to the target cuts its
    // window, so the plane changes come before the target in walking order.
    for (uint32_t i = 0; i < crossings.Count() && m_out < m_limit; ++i) {
        const PortalCrossing& c = crossings[i];
        const Coord2f w{c.dx, c.dy};
        PathPoint p{c.x, c.y, c.plane, c.trapezoid};
        float r = 0.0f, s = 0.0f;
        if ((w.x != 0.0f || w.y != 0.0f) &&
            MathIntersectLines2d(apex, segment, Coord2f{c.x, c.y}, w, &r, &s)) {
            // On a window from (0, 10) to (0, 0), s = 0.3 gives (0, 7) and s = 1.5 gives the lower
            // end (0, 0). A value below the slack, a parallel line or a window of zero length
            // leaves the point at the upper end.
            if (s > 1.0f + CROSSING_SLACK) {
                p.x += w.x;
                p.y += w.y;
            } else if (s >= -CROSSING_SLACK) {
                p.x += s * w.x;
                p.y += s * w.y;
            }
        }
        Emit(p);
    }
    crossings.Trim(0);
    Emit(target);
}

void CPathWalk::Emit(const PathPoint& point) {
    // Drops an exact repeat, as when the end is also the last corner. The infinite start values of
    // the last position keep the first point from matching.
    if (point.x == m_lastX && point.y == m_lastY && point.plane == m_lastPlane)
        return;
    m_lastX = point.x;
    m_lastY = point.y;
    m_lastPlane = point.plane;
    // Replacing needs no room, so a change of plane at the last point is still written when the
    // array is full. Other points past the limit are dropped.
    if (m_out > m_begin && m_out[-1].x == point.x && m_out[-1].y == point.y)
        m_out[-1] = point;  // a change of plane in place
    else if (m_out < m_limit)
        *m_out++ = point;
}

void CPathWalk::LogMissing() const {
    // The replay test comes first so that a replay does not use up the latch.
    if (!MapEventsReplaying() && !s_missingLogged.exchange(true))
        LogMsg(LOG_PERF, "Next pathing trapezoid not found");
}

void CPathWalk::LogSteps() const {
    if (!MapEventsReplaying() && !s_stepsLogged.exchange(true))
        LogMsg(LOG_PERF, "PathFind: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x,%d)", int(MapGetId()),
               Bits(m_start.x), Bits(m_start.y), int(m_start.plane), Bits(m_end.x), Bits(m_end.y),
               int(m_end.plane));
}

// --- Entry points ---

float PathTurn(const Coord2f& a, const Coord2f& b) {
    // A zero vector has no direction. The walk relies on the 0 returned here to treat an unset
    // side as no limit.
    if ((a.x == 0.0f && a.y == 0.0f) || (b.x == 0.0f && b.y == 0.0f))
        return 0.0f;
    // Positive when b lies counter-clockwise of a, with y pointing up: (1, 0) and (0, 1) give 1.
    const float c = a.x * b.y - a.y * b.x;
    if (std::fabs(c) < 0.01f)
        return 0.0f;
    if (std::fabs(c) >= 1.0f)
        return c;
    // A product between 0.01 and 1 may come from long, nearly parallel vectors or from short ones,
    // so the sine of the angle decides. (10, 0) and (10, 0.05) give 0.5 but a sine near 0.005,
    // hence 0; (0.5, 0) and (0, 0.5) give 0.25 with sine 1, which is kept.
    Coord2f ua = a, ub = b;
    MathNormalize2d(&ua);
    MathNormalize2d(&ub);
    return std::fabs(ua.x * ub.y - ua.y * ub.x) < 0.01f ? 0.0f : c;
}

bool PathFindPoints(PathState* path, const PathPoint& start, const PathPoint& goal, float maxCost,
                    uint32_t maxCount, uint32_t* pathCount, PathPoint* pathArray) {
    ASSERT_TEXT(pathCount, "pathCount");
    ASSERT_TEXT(pathArray, "pathArray");
    ASSERT_TEXT(maxCount, "maxCount");
    *pathCount = 0;
    // NaN would fail the comparisons that steer the search. An infinite maxCost is allowed and
    // means no limit.
    if (!std::isfinite(start.x) || !std::isfinite(start.y) || !std::isfinite(goal.x) ||
        !std::isfinite(goal.y) || std::isnan(maxCost))
        return false;
    const Trapezoid* startTrapezoid = FindBufferTrapezoid(path, start);
    if (!startTrapezoid)
        return false;
    const PathPoint from{start.x, start.y, start.plane, startTrapezoid};
    PathPoint located = goal;
    const Trapezoid* goalTrapezoid =
        PathLocatePoint(path, PathPoint{goal.x, goal.y, goal.plane, nullptr}, &located);
    if (goalTrapezoid) {
        located.trapezoid = goalTrapezoid;
        // A trapezoid is convex, so the straight line to the goal stays inside it and one point is
        // enough. The cost limit is not consulted here.
        if (goalTrapezoid == startTrapezoid) {
            pathArray[0] = located;
            *pathCount = 1;
            return true;
        }
    }

    // Declared outside the block of the walk so that its nodes stay in the table until the walk
    // has finished.
    CPathSearch search(path, located, maxCost);
    PathNode* endNode = search.Run(from, goalTrapezoid);
    PathPoint end = located;
    if (!endNode) {
        const Trapezoid* best = search.BestTrapezoid();
        // The goal's own trapezoid was not reached, but the closest one reached contains the
        // goal's x and y. The way then ends at that position on that trapezoid's plane.
        if (best && PathPointInTrapezoid(Coord2f{located.x, located.y}, *best)) {
            endNode = search.NodeOf(best);
            end = PathPoint{located.x, located.y, search.BestPlane(), best};
        }
    }
    if (endNode) {
        // Reverse the chain: each node then links to the next toward the end.
        PathNode* previous = nullptr;
        // Links from the end over B to the start become links from the start over B to the end,
        // and previous is left on the start node. The search must be over, since the links no
        // longer name parents.
        for (PathNode* node = endNode; node;) {
            PathNode* parent = node->link;
            node->link = previous;
            previous = node;
            node = parent;
        }
        CPathWalk walk(path, from, end, maxCount, pathArray);
        *pathCount = walk.Run(previous, endNode);
        return *pathCount > 0;
    }
    // The straight walk toward the goal as given; a goal right above or
    // below the start gives no direction and no way.
    Coord2f direction{goal.x - start.x, goal.y - start.y};
    float scale = direction.x * direction.x + direction.y * direction.y;
    // Also refuses a squared length that overflows to infinity, which happens for finite
    // differences near 1e20.
    if (!(scale > 0.0f) || !std::isfinite(scale))
        return false;
    // Turns the squared length into the factor for a unit vector: (3, 4) gives 25, then 0.2, and
    // the direction (0.6, 0.8).
    MathRSqrt(&scale);
    direction.x *= scale;
    direction.y *= scale;
    return PathDirPoints(path, start, direction, maxCost, true, maxCount, pathCount, pathArray);
}

void PathFindResetLimitLine() {
    // Arms both messages again, so that each can be logged once more.
    s_stepsLogged = false;
    s_missingLogged = false;
}
