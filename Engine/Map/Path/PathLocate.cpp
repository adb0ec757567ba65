// Point location: the exact walk of a plane's query graph, the walk with a
// 50-unit band that finds the nearest trapezoid, and the placement of a
// point onto the trapezoid it was matched with. See PathMap.h.
//
// Both walks use the path object's explicit node stack and leave it empty;
// the buffered walk also leaves the node cache empty. A node of unknown
// type (damaged data) ends the walk with none and its children are never
// read.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Path/PathMap.h"

#include <algorithm>
#include <limits>

using namespace IPath;

namespace {

// Highest number of nodes a walk may take from the stack; the 50000th pop gives up before its node
// is read. A cycle in the child links would otherwise keep FindTrapezoid going for good, since it
// does not remember visited nodes.
constexpr uint32_t MAX_POPS = 49999;
// Squared band, 2500, to compare with squared distances without taking a root.
constexpr float BAND_SQ = LOCATE_BAND * LOCATE_BAND;
// How far the ends of a slanted side are moved inward along x before PathLocatePoint places a
// point on that side.
constexpr float SIDE_INSET = 0.01f;

// Null both for a plane index outside the map and for a plane that has no graph; the walks answer
// either with "no trapezoid".
const QueryNode* Root(PathState* path, uint32_t plane) {
    if (plane >= path->staticData->map.Count())
        return nullptr;
    return path->staticData->map[plane].root;
}

void LogWalk(const char* text) {
    if (!MapEventsReplaying())
        LogMsg(LOG_PERF, "%s", text);
}

void LogBadNode(const char* walk, uint32_t type) {
    if (!MapEventsReplaying())
        LogMsg(LOG_PERF, "Path: %s met a query node of unknown type %u; nothing found", walk, type);
}

// Cross product of the segment's direction and the vector from its first vertex to the point:
// positive left of the direction, negative right, 0 on the line. For a segment going up by (0, 10)
// from the origin, point (1, 5) gives -10. The size is the distance times the segment's length, so
// only the sign can be used unscaled.
float LocateSide(const XNode& n, float x, float y) {
    return (y - n.y0) * n.dx - (x - n.x0) * n.dy;
}

// The same cross product for a line from a to b. With a at the top of a trapezoid side and b at
// its bottom, the result is positive when p lies toward greater x.
float LocateCross(float px, float py, float ax, float ay, float bx, float by) {
    return (py - ay) * (bx - ax) - (by - ay) * (px - ax);
}

// Squared distance from p to the segment a-b (t by the fast reciprocal).
float SegmentDistSq(const Coord2f& p, float ax, float ay, float bx, float by) {
    const float vx = bx - ax, vy = by - ay;
    const float len2 = vx * vx + vy * vy;
    float cx = ax, cy = ay;
    // A segment of zero length has no reciprocal; its first end stays the closest point.
    if (len2 > 0.0f) {
        float inv = len2;
        MathReciprocal(&inv);
        // t is the projection of p along the segment, held to 0..1 so that a point past an end is
        // measured to that end.
        const float t = std::min(1.0f, std::max(0.0f, ((p.x - ax) * vx + (p.y - ay) * vy) * inv));
        cx = ax + t * vx;
        cy = ay + t * vy;
    }
    const float dx = p.x - cx, dy = p.y - cy;
    return dx * dx + dy * dy;
}

// Closest point of a segment (exact), for the placement of PathLocatePoint.
Coord2f ClosestOnSegment(const Coord2f& p, float ax, float ay, float bx, float by) {
    const float vx = bx - ax, vy = by - ay;
    const float len2 = vx * vx + vy * vy;
    // Written negated so that a NaN length also yields the first end instead of a division.
    if (!(len2 > 0.0f))
        return Coord2f{ax, ay};
    const float t = std::min(1.0f, std::max(0.0f, ((p.x - ax) * vx + (p.y - ay) * vy) / len2));
    return Coord2f{ax + t * vx, ay + t * vy};
}

// Candidate c replaces *best when strictly closer to p.
void Consider(const Coord2f& p, const Coord2f& c, Coord2f* best, float* bestDistSq) {
    const float dx = p.x - c.x, dy = p.y - c.y;
    const float d = dx * dx + dy * dy;
    // On equal distances the earlier candidate stays, so the order of the calls decides ties.
    if (d < *bestDistSq) {
        *bestDistSq = d;
        *best = c;
    }
}

float ClampX(float x, float left, float right) {
    return std::min(std::max(x, left), right);
}

}  // namespace

// Descends from the root by exact comparisons. A clear answer pushes one child, a tie pushes both,
// and the one pushed last is walked first. The first sink popped settles the result, so the other
// branch of a tie is read only when the first one ends in a null child.
const Trapezoid* FindTrapezoid(PathState* path, const PathPoint& point) {
    const QueryNode* root = Root(path, point.plane);
    if (!root)
        return nullptr;
    TArray<const QueryNode*>& stack = path->nodeStack;
    stack.Add(root);
    uint32_t pops = 0;
    while (stack.Count()) {
        if (++pops > MAX_POPS) {
            stack.SetCount(0);
            LogWalk("Path: FindTrapezoid loop count exceeded");
            return nullptr;
        }
        const QueryNode* node = stack.Top();
        stack.Pop();
        if (!node)
            continue;
        if (node->type == SINK_NODE) {
            stack.SetCount(0);
            return static_cast<const SinkNode*>(node)->trapezoid;
        }
        if (node->type == Y_NODE) {
            const auto& y = *static_cast<const YNode*>(node);
            // Points are ordered by y, then by x. For a node at (10, 20), point (12, 20) counts as
            // above and goes to child0, while (8, 20) goes to child1; only the node's own position
            // is a tie.
            if (point.y > y.y || (point.y == y.y && point.x > y.x)) {
                stack.Add(y.child0);
            } else if (point.y < y.y || point.x < y.x) {
                stack.Add(y.child1);
            } else {
                stack.Add(y.child1);
                stack.Add(y.child0);
            }
        } else if (node->type == X_NODE) {
            const auto& x = *static_cast<const XNode*>(node);
            const float s = LocateSide(x, point.x, point.y);
            if (s > 0.0f) {
                stack.Add(x.child1);
            } else if (s < 0.0f) {
                stack.Add(x.child0);
            } else {
                stack.Add(x.child0);
                stack.Add(x.child1);
            }
        } else {
            // Nodes of earlier ties may still be waiting; the next walk pushes onto this same
            // stack and would read them.
            stack.SetCount(0);
            LogBadNode("FindTrapezoid", node->type);
            return nullptr;
        }
    }
    return nullptr;
}

// Follows every branch whose region may lie within LOCATE_BAND of the point and keeps the closest
// trapezoid among the sinks reached. A trapezoid at distance 0 ends the walk early.
const Trapezoid* FindBufferTrapezoid(PathState* path, const PathPoint& point) {
    const QueryNode* root = Root(path, point.plane);
    if (!root)
        return nullptr;
    // A node id left over from an earlier walk would make this one skip that node and everything
    // below it.
    ASSERT_TEXT(path->nodeCache.IsEmpty(), "nodeCache.IsEmpty()");
    TArray<const QueryNode*>& stack = path->nodeStack;
    const Coord2f p{point.x, point.y};
    const Trapezoid* best = nullptr;
    float bestDistSq = std::numeric_limits<float>::infinity();
    stack.Add(root);
    uint32_t pops = 0;
    while (stack.Count()) {
        // A candidate found so far is discarded, because a closer one may not have been reached.
        if (++pops > MAX_POPS) {
            LogWalk("Path: FindBufferTrapezoid loop count exceeded");
            best = nullptr;
            break;
        }
        const QueryNode* node = stack.Top();
        stack.Pop();
        // Both children of a node can lead to the same node further down, and the band often
        // follows both. Marking by id visits each node once, so ids must be unique within the
        // graph.
        if (!node || path->nodeCache.Contains(node->id))
            continue;
        path->nodeCache.AddArray(1, &node->id);
        if (node->type == Y_NODE) {
            const auto& y = *static_cast<const YNode*>(node);
            const float d = point.y - y.y;
            // More than 50 above takes only child0, more than 50 below only child1, and anything
            // between takes both. With the node at y 100, a point at 130 walks both sides and one
            // at 151 only the upper.
            if (d > LOCATE_BAND) {
                stack.Add(y.child0);
            } else {
                stack.Add(y.child1);
                if (d >= -LOCATE_BAND)
                    stack.Add(y.child0);
            }
        } else if (node->type == X_NODE) {
            const auto& x = *static_cast<const XNode*>(node);
            // Scaling by one over the segment's length turns the cross product into a signed
            // distance in map units, comparable with the band. For (dx, dy) = (0, 10), a product
            // of -30 becomes -3, so both children are walked.
            float r = x.dx * x.dx + x.dy * x.dy;
            MathRSqrt(&r);
            const float d = LocateSide(x, point.x, point.y) * r;
            if (d > LOCATE_BAND) {
                stack.Add(x.child1);
            } else {
                stack.Add(x.child0);
                if (d >= -LOCATE_BAND)
                    stack.Add(x.child1);
            }
        } else if (node->type == SINK_NODE) {
            const Trapezoid* t = static_cast<const SinkNode*>(node)->trapezoid;
            if (!t)
                continue;
            const float q = PathTrapezoidDistSq(p, *t);
            // Nothing can be closer than 0, so the remaining nodes need no look.
            if (q == 0.0f) {
                best = t;
                break;
            }
            // A trapezoid exactly 50 units away is refused, and of two equally close ones the
            // first found is kept.
            if (q < bestDistSq && q < BAND_SQ) {
                bestDistSq = q;
                best = t;
            }
        } else {
            LogBadNode("FindBufferTrapezoid", node->type);
            best = nullptr;
            break;
        }
    }
    // Every way out of the loop passes here, since a break can leave nodes on the stack and the
    // cache holds the visited ids.
    stack.SetCount(0);
    path->nodeCache.Clear();
    return best;
}

// The top and bottom edges do not belong to the trapezoid, but the slanted sides do: with y from 0
// to 10 and a left side at x 0, (0, 5) is inside and (5, 10) is not.
bool PathPointInTrapezoid(const Coord2f& p, const Trapezoid& t) {
    if (!(t.yBottom < p.y && p.y < t.yTop))
        return false;
    if (LocateCross(p.x, p.y, t.xTopLeft, t.yTop, t.xBottomLeft, t.yBottom) < 0.0f)
        return false;
    return !(LocateCross(p.x, p.y, t.xTopRight, t.yTop, t.xBottomRight, t.yBottom) > 0.0f);
}

// For a point outside, the closest point lies on the outline, so the least distance to the four
// edges is the answer.
float PathTrapezoidDistSq(const Coord2f& p, const Trapezoid& t) {
    if (PathPointInTrapezoid(p, t))
        return 0.0f;
    float d = SegmentDistSq(p, t.xTopLeft, t.yTop, t.xTopRight, t.yTop);
    d = std::min(d, SegmentDistSq(p, t.xTopRight, t.yTop, t.xBottomRight, t.yBottom));
    d = std::min(d, SegmentDistSq(p, t.xBottomLeft, t.yBottom, t.xBottomRight, t.yBottom));
    return std::min(d, SegmentDistSq(p, t.xBottomLeft, t.yBottom, t.xTopLeft, t.yTop));
}

// Tries the exact walk first and keeps the point's coordinates when it succeeds. Otherwise the
// buffered walk picks a trapezoid and the point moves to the closest of four candidates, one per
// edge. *located is written in every case; on failure it holds the unmoved point with a null
// trapezoid.
const Trapezoid* PathLocatePoint(PathState* path, const PathPoint& point, PathPoint* located) {
    *located = PathPoint{point.x, point.y, point.plane, nullptr};
    if (const Trapezoid* t = FindTrapezoid(path, point)) {
        located->trapezoid = t;
        return t;
    }
    const Trapezoid* t = FindBufferTrapezoid(path, point);
    if (!t)
        return nullptr;
    const Coord2f p{point.x, point.y};
    Coord2f best{0.0f, 0.0f};
    float bestDistSq = std::numeric_limits<float>::infinity();
    // Top and bottom are level, so clamping x gives their closest point without a projection.
    Consider(p, Coord2f{ClampX(p.x, t->xTopLeft, t->xTopRight), t->yTop}, &best, &bestDistSq);
    Consider(p, Coord2f{ClampX(p.x, t->xBottomLeft, t->xBottomRight), t->yBottom}, &best,
             &bestDistSq);
    float topLeft = t->xTopLeft, topRight = t->xTopRight;
    float bottomLeft = t->xBottomLeft, bottomRight = t->xBottomRight;
    // Only an edge at least 0.02 wide is narrowed, so its ends cannot cross: 0..10 becomes
    // 0.01..9.99, while the tip of a triangle stays at its corner.
    if (topRight - topLeft >= 2 * SIDE_INSET) {
        topLeft += SIDE_INSET;
        topRight -= SIDE_INSET;
    }
    if (bottomRight - bottomLeft >= 2 * SIDE_INSET) {
        bottomLeft += SIDE_INSET;
        bottomRight -= SIDE_INSET;
    }
    const float yLow = std::min(t->yBottom, t->yTop), yHigh = std::max(t->yBottom, t->yTop);
    Coord2f c = ClosestOnSegment(p, topRight, t->yTop, bottomRight, t->yBottom);
    // Rounding in the interpolation can carry y slightly past an end of the side; the clamp keeps
    // it within the trapezoid's height.
    c.y = std::min(std::max(c.y, yLow), yHigh);
    Consider(p, c, &best, &bestDistSq);
    c = ClosestOnSegment(p, bottomLeft, t->yBottom, topLeft, t->yTop);
    c.y = std::min(std::max(c.y, yLow), yHigh);
    Consider(p, c, &best, &bestDistSq);
    *located = PathPoint{best.x, best.y, point.plane, t};
    return t;
}
