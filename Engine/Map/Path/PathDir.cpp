// The direction walk: a point moved a distance along a direction over the
// trapezoids, stopping at the first wall (single segment) or sliding along
// the walls, through portals onto other planes. See PathMap.h.
//
// Edges of a trapezoid are numbered clockwise from its top-left corner (0
// top, 1 right side, 2 bottom, 3 left side) and directed so that the free
// area lies to their right. Every loop of the walk is bounded (crossings,
// passes, hops, zero-length pieces, next-piece attempts); hitting a bound
// fails the walk and logs one line per run of the program, none while the
// event context replays a record file (which leaves the line to log).
//
// The data come from map files: a missing trapezoid, a portal index past
// the plane's portals, a portal without a pair or a plane past the count
// blocks or fails the walk and never asserts.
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

constexpr uint32_t EDGES = 4;
// Equals EDGES, so it is one past the last index of the edge arrays and must be ruled out before
// it is used as a subscript.
constexpr uint32_t EDGE_NONE = 4;
constexpr uint32_t EDGE_TOP = 0;
constexpr uint32_t EDGE_RIGHT = 1;
constexpr uint32_t EDGE_BOTTOM = 2;
constexpr uint32_t EDGE_LEFT = 3;
constexpr uint32_t LIMIT = 500;
constexpr uint32_t NEXT_PIECE_ATTEMPTS = 20;
constexpr float MAP_RECT_SLACK = 1024.0f;
// Slack on the fraction along an edge (0 at its start, 1 at its end), so a line passing through a
// corner still counts as hitting both edges that meet there.
constexpr float T_TOLERANCE = 0.001f;
// Two edges whose hits lie within this distance of each other along the direction are treated as
// hit together, which means the walk is leaving through a corner.
constexpr float U_TOLERANCE = 0.01f;
constexpr float CORNER_TOLERANCE = 0.01f;
constexpr float HEIGHT_TOLERANCE = 0.01f;
constexpr float PORTAL_T_TOLERANCE = 0.01f;
constexpr float AXIS_NUDGE = 0.001f;
constexpr uint32_t NUDGED_AXIS_BITS = 0x3F7FFFEF;  // 0.99999899
// A squared length: a following piece shorter than 0.01 is not used to decide whether the slide
// leaves the wall or stops.
constexpr float MIN_TURN_LENGTH_SQ = 0.0001f;

std::atomic<bool> s_limitLogged{false};

uint32_t DirBits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

float FromBits(uint32_t b) {
    float f;
    std::memcpy(&f, &b, sizeof f);
    return f;
}

// One straight stretch of wall, which may be only part of an edge. The start and end follow the
// clockwise direction of the edge whichever way the walk slides, so the free area is on the right
// of the vector and the way of travel is held only in the side.
struct Barrier {
    uint32_t side;  // 0: sliding toward end, 1: toward start
    Coord2f start;
    Coord2f end;
    Coord2f vector;
    uint32_t edge;
    uint32_t map;
    const Trapezoid* trapezoid;
};

// MOVED means the walk now stands in another trapezoid, whose edges must be prepared before the
// next step. BLOCKED means the barrier holds the wall that was hit. FAILED ends the whole walk
// without a result.
enum class Cross { MOVED, BLOCKED, FAILED };

// The x range of an edge through which one neighbour can be entered, already cut to the edge
// itself.
struct OpenPart {
    float l, r;
    const Trapezoid* neighbour;
};

float Dot(const Coord2f& a, const Coord2f& b) {
    return a.x * b.x + a.y * b.y;
}

float CrossZ(const Coord2f& a, const Coord2f& b) {
    return a.x * b.y - a.y * b.x;
}

float DirLength(const Coord2f& v) {
    return std::sqrt(v.x * v.x + v.y * v.y);
}

}  // namespace

namespace IPath {

// One walk, used for a single Run. Straight walks and wall slides alternate: StraightWalk steps
// and crosses edges until the distance is spent or a wall leaves its piece in the barrier, then
// FollowWall slides from piece to piece until the direction leads off the wall, the plane changes
// or the walk ends. Both share the position, plane, trapezoid and remaining distance, and write
// points through Emit.
class CDirWalk {
public:
    // Keeps the bit patterns of the start and direction as the caller gave them, before Run nudges
    // the direction, so that a logged line can be used to repeat the walk exactly.
    CDirWalk(PathState* path, const PathPoint& start, const Coord2f& direction, uint32_t maxCount,
             PathPoint* out)
        : m_path(path),
          m_begin(out),
          m_end(out),
          m_limit(out + maxCount),
          m_startX(DirBits(start.x)),
          m_startY(DirBits(start.y)),
          m_startPlane(start.plane),
          m_dirX(DirBits(direction.x)),
          m_dirY(DirBits(direction.y)) {}

    bool Run(const PathPoint& start, Coord2f direction, float distance, bool singleSegment,
             uint32_t* pathCount);

private:
    void PrepareEdges();
    bool StraightWalk();
    bool Step(uint32_t* exit);
    Cross CrossEdge(uint32_t edge);
    Cross CrossHorizontal(uint32_t edge);
    Cross CrossSide(uint32_t edge);
    bool FollowWall();
    bool NextPiece(Barrier* next);
    void SetBarrier(const Coord2f& start, const Coord2f& end, uint32_t edge);
    void Emit();
    bool InMapRect() const;
    bool Limit(uint32_t limit);
    void LogFirst();
    const PathMap& Plane() const {
        return m_path->staticData->map[m_plane];
    }
    // Both bounds are tested because the flags and the planes are separate arrays. The flag count
    // comes first, as it guards the subscript that follows it.
    bool PlaneOn(uint32_t plane) const {
        return plane < m_path->mapFlags.Count() && !(m_path->mapFlags[plane] & PLANE_DISABLED) &&
               plane < m_path->staticData->map.Count();
    }
    // The portal of a side, when it leads onto a plane that is on; null:
    // the side is wall there.
    const Portal* OpenPortal(const Trapezoid& t, uint32_t plane, uint32_t edge) const;

    Barrier m_barrier{};
    // Distance still to spend. Exactly 0 is the signal that the walk is over, so the code that
    // ends a walk assigns 0 instead of relying on a subtraction to reach it.
    float m_remaining = 0.0f;
    Coord2f m_dir{};
    // Edges of the current trapezoid, indexed by edge number. They go stale during a slide, which
    // changes the trapezoid without refreshing them, so PrepareEdges has to run before Step is
    // used again.
    Coord2f m_edgeStart[EDGES]{};
    Coord2f m_edgeVector[EDGES]{};
    uint32_t m_lastExit = EDGE_NONE;
    uint32_t m_plane = 0;
    PathState* m_path;
    PathPoint* m_begin;
    PathPoint* m_end;
    PathPoint* m_limit;
    uint32_t m_startX, m_startY, m_startPlane;
    uint32_t m_dirX, m_dirY;
    Coord2f m_pos{};
    const Trapezoid* m_trapezoid = nullptr;
    // Set only when a straight walk ended at a wall; Run starts a slide on it, and the barrier is
    // meaningful only then.
    bool m_blocked = false;
};

// Returns true with no points when the start cannot be located, and false when the walk fails. The
// count is written only at the end, so a failed walk reports 0 even if points were already stored.
bool CDirWalk::Run(const PathPoint& start, Coord2f direction, float distance, bool singleSegment,
                   uint32_t* pathCount) {
    *pathCount = 0;
    PathPoint located{};
    if (!PathLocatePoint(m_path, start, &located))
        return true;
    m_pos = Coord2f{located.x, located.y};
    m_plane = located.plane;
    m_trapezoid = located.trapezoid;
    // Keeps both components away from 0, so the line of travel is never parallel to a top or
    // bottom edge. The small component always becomes +0.001, whatever its sign, and the other
    // keeps only its sign: (-1, -0.0005) becomes (-0.99999899, 0.001), whose length is still 1 to
    // within a millionth.
    if (std::fabs(direction.y) < AXIS_NUDGE) {
        const float big = FromBits(NUDGED_AXIS_BITS);
        direction = Coord2f{direction.x < 0.0f ? -big : big, AXIS_NUDGE};
    } else if (std::fabs(direction.x) < AXIS_NUDGE) {
        const float big = FromBits(NUDGED_AXIS_BITS);
        direction = Coord2f{AXIS_NUDGE, direction.y < 0.0f ? -big : big};
    }
    m_dir = direction;
    m_remaining = distance;
    PrepareEdges();
    if (!StraightWalk())
        return false;
    if (!singleSegment) {
        const Trapezoid* passStart = nullptr;
        uint32_t passes = 0;
        // Each pass slides along the wall that stopped the last straight walk, then walks straight
        // again with what distance is left.
        while (m_remaining != 0.0f && m_blocked) {
            // A pass that would begin in the same trapezoid as the one before it has made no
            // headway, as in a corner where slide and straight walk undo each other, so the walk
            // ends there with the points it has.
            if (m_trapezoid == passStart)
                break;
            passStart = m_trapezoid;
            if (!FollowWall())
                return false;
            if (m_remaining == 0.0f)
                break;
            if (passes++ >= LIMIT)
                return Limit(LIMIT);
            if (!StraightWalk())
                return false;
        }
    }
    *pathCount = uint32_t(m_end - m_begin);
    return true;
}

// Must follow every change of trapezoid before the next Step. The order of start and vector keeps
// each edge clockwise, which the slide and the corner choice depend on.
void CDirWalk::PrepareEdges() {
    const Trapezoid& t = *m_trapezoid;
    m_edgeStart[EDGE_TOP] = Coord2f{t.xTopLeft, t.yTop};
    m_edgeVector[EDGE_TOP] = Coord2f{t.xTopRight - t.xTopLeft, 0.0f};
    m_edgeStart[EDGE_RIGHT] = Coord2f{t.xTopRight, t.yTop};
    m_edgeVector[EDGE_RIGHT] = Coord2f{t.xBottomRight - t.xTopRight, t.yBottom - t.yTop};
    m_edgeStart[EDGE_BOTTOM] = Coord2f{t.xBottomRight, t.yBottom};
    m_edgeVector[EDGE_BOTTOM] = Coord2f{t.xBottomLeft - t.xBottomRight, 0.0f};
    m_edgeStart[EDGE_LEFT] = Coord2f{t.xBottomLeft, t.yBottom};
    m_edgeVector[EDGE_LEFT] = Coord2f{t.xTopLeft - t.xBottomLeft, t.yTop - t.yBottom};
}

// Clears the last exit first, because a new straight walk may begin on any edge and must not skip
// one as its way in. Returning true covers both a spent distance and a wall; the blocked flag
// tells them apart.
bool CDirWalk::StraightWalk() {
    m_lastExit = EDGE_NONE;
    m_blocked = false;
    for (uint32_t crossings = 0;;) {
        uint32_t exit = EDGE_NONE;
        if (!Step(&exit))
            return false;
        if (m_remaining == 0.0f) {
            // An end point too far outside the map rectangle is left out, yet the walk still
            // succeeds with the points stored so far.
            if (InMapRect())
                Emit();
            return true;
        }
        switch (CrossEdge(exit)) {
            case Cross::FAILED:
                return false;
            case Cross::BLOCKED:
                Emit();
                m_blocked = true;
                return true;
            case Cross::MOVED:
                PrepareEdges();
                if (++crossings >= LIMIT)
                    return Limit(LIMIT);
                break;
        }
    }
}

// Finds the edge through which the line leaves the current trapezoid and moves to it, or only as
// far as the remaining distance allows. Fails when no edge can be chosen.
bool CDirWalk::Step(uint32_t* exitOut) {
    // The edge opposite the last exit is the one just entered through: after leaving by the top
    // (0), (0 + 2) % 4 = 2 skips the bottom of the next trapezoid. Without this the entry edge
    // could be picked again as the exit.
    const uint32_t skip = m_lastExit == EDGE_NONE ? EDGE_NONE : (m_lastExit + 2) % EDGES;
    // Only the horizontal edge that the direction heads for can be an exit; the other one lies
    // behind, so three edges are enough.
    const uint32_t order[3] = {m_dir.y > 0.0f ? EDGE_TOP : EDGE_BOTTOM, EDGE_LEFT, EDGE_RIGHT};
    float t[EDGES] = {}, u[EDGES] = {};
    bool valid[EDGES] = {};
    bool tied[EDGES] = {};
    float best = -std::numeric_limits<float>::infinity();
    uint32_t exits = 0, exit = EDGE_NONE;
    for (uint32_t e : order) {
        if (e == skip)
            continue;
        if (!MathIntersectLines2d(m_edgeStart[e], m_edgeVector[e], m_pos, m_dir, &t[e], &u[e]))
            continue;
        valid[e] = true;
        if (t[e] < -T_TOLERANCE || t[e] > 1.0f + T_TOLERANCE)
            continue;
        // The line crosses a trapezoid's outline at a way in and a way out, and the way out is the
        // hit farther along the direction, so the largest u wins.
        if (u[e] < best - U_TOLERANCE)
            continue;
        if (u[e] > best + U_TOLERANCE) {
            for (bool& b : tied)
                b = false;
            exits = 0;
            best = u[e];
        }
        tied[e] = true;
        ++exits;
        exit = e;
    }
    // Rounding can leave the line just outside every edge. The edge missed by the least is then
    // taken, and the clamping below brings the exit point back onto it.
    if (!exits) {
        float leastMiss = std::numeric_limits<float>::infinity();
        for (uint32_t e : order) {
            if (!valid[e])
                continue;
            const float miss = t[e] < -T_TOLERANCE         ? -T_TOLERANCE - t[e]
                               : t[e] > 1.0f + T_TOLERANCE ? t[e] - (1.0f + T_TOLERANCE)
                                                           : 0.0f;
            if (miss < leastMiss) {
                leastMiss = miss;
                exit = e;
            }
        }
    } else if (exits > 1) {
        const Trapezoid& tr = *m_trapezoid;
        const bool top = std::fabs(m_pos.y - tr.yTop) < std::fabs(m_pos.y - tr.yBottom);
        const float cy = top ? tr.yTop : tr.yBottom;
        const float lx = top ? tr.xTopLeft : tr.xBottomLeft;
        const float rx = top ? tr.xTopRight : tr.xBottomRight;
        // The corner of the trapezoid nearest the current position, with y chosen first and then x
        // on that edge.
        const Coord2f corner{std::fabs(m_pos.x - lx) < std::fabs(m_pos.x - rx) ? lx : rx, cy};
        float bestDot = -std::numeric_limits<float>::infinity();
        exit = EDGE_NONE;
        for (uint32_t e = 0; e < EDGES; ++e) {
            if (!tied[e] || e == skip)
                continue;
            if ((e == EDGE_LEFT || e == EDGE_RIGHT) && tr.yTop == tr.yBottom)
                continue;
            // Turns the edge so that it points away from the corner; an edge that does not start
            // there is reversed. The one closest to the direction is the exit. At a top right
            // corner with a vertical side and direction (0.8, 0.6), the top points along (-1, 0)
            // and scores -0.8, the right side along (0, -1) and scores -0.6, so the walk leaves by
            // the right.
            Coord2f d = m_edgeVector[e];
            const Coord2f& s = m_edgeStart[e];
            if (!(std::fabs(s.x - corner.x) <= CORNER_TOLERANCE &&
                  std::fabs(s.y - corner.y) <= CORNER_TOLERANCE))
                d = Coord2f{-d.x, -d.y};
            MathNormalize2d(&d);
            const float dot = Dot(d, m_dir);
            if (dot > bestDot) {
                bestDot = dot;
                exit = e;
            }
        }
    }
    if (exit == EDGE_NONE)
        return false;
    m_lastExit = exit;
    *exitOut = exit;
    const Trapezoid& tr = *m_trapezoid;
    const float ue = u[exit];
    Coord2f point{};
    bool corner = false;
    if (exit == EDGE_TOP || exit == EDGE_BOTTOM) {
        const float left = exit == EDGE_TOP ? tr.xTopLeft : tr.xBottomLeft;
        const float right = exit == EDGE_TOP ? tr.xTopRight : tr.xBottomRight;
        const float y = exit == EDGE_TOP ? tr.yTop : tr.yBottom;
        // Only x is computed; y is taken from the edge itself, so the position sits exactly on it
        // and no error builds up from one crossing to the next.
        const float x = m_pos.x + ue * m_dir.x;
        corner = x < left || x > right;
        point = Coord2f{x < left ? left : x > right ? right : x, y};
    } else {
        point = Coord2f{m_pos.x + ue * m_dir.x, m_pos.y + ue * m_dir.y};
        const bool right = exit == EDGE_RIGHT;
        if (point.y > tr.yTop) {
            point = Coord2f{right ? tr.xTopRight : tr.xTopLeft, tr.yTop};
            corner = true;
        } else if (point.y < tr.yBottom) {
            point = Coord2f{right ? tr.xBottomRight : tr.xBottomLeft, tr.yBottom};
            corner = true;
        }
    }
    // The factor along the direction is spent as a distance, which holds only for a direction of
    // length 1. A point moved to a corner is no longer on the line, so its real distance is
    // measured. A slightly negative factor, from a position already past the edge, costs nothing.
    const float distance =
        corner ? DirLength(Coord2f{point.x - m_pos.x, point.y - m_pos.y}) : std::max(ue, 0.0f);
    // With 30 left and the edge 50 away, the walk ends 30 along the direction inside this
    // trapezoid. When the two are equal it ends on the edge, with the remaining distance exactly
    // 0.
    if (distance > m_remaining) {
        m_pos = Coord2f{m_pos.x + m_remaining * m_dir.x, m_pos.y + m_remaining * m_dir.y};
        m_remaining = 0.0f;
    } else {
        m_pos = point;
        m_remaining -= distance;
    }
    return true;
}

Cross CDirWalk::CrossEdge(uint32_t edge) {
    if (!m_trapezoid) {
        LogFirst();
        return Cross::FAILED;
    }
    return edge == EDGE_TOP || edge == EDGE_BOTTOM ? CrossHorizontal(edge) : CrossSide(edge);
}

namespace {

// The open parts of a top or bottom edge, left to right.
uint32_t OpenParts(const Trapezoid& t, uint32_t edge, OpenPart parts[2], bool* heightsDiffer) {
    const bool top = edge == EDGE_TOP;
    const float left = top ? t.xTopLeft : t.xBottomLeft;
    const float right = top ? t.xTopRight : t.xBottomRight;
    const float y = top ? t.yTop : t.yBottom;
    uint32_t n = 0;
    *heightsDiffer = false;
    for (const Trapezoid* other : top ? t.above : t.below) {
        if (!other)
            continue;
        const float ol = top ? other->xBottomLeft : other->xTopLeft;
        const float orr = top ? other->xBottomRight : other->xTopRight;
        const float oy = top ? other->yBottom : other->yTop;
        if (!(std::fabs(oy - y) < HEIGHT_TOLERANCE))
            *heightsDiffer = true;
        parts[n++] = OpenPart{std::max(left, ol), std::min(right, orr), other};
    }
    if (n == 2 && parts[1].l < parts[0].l)
        std::swap(parts[0], parts[1]);
    return n;
}

}  // namespace

// Stores the wall piece with the current plane and trapezoid and picks the way to slide from the
// direction. On a vertical right wall, directed (0, -1), a walk heading (0.6, -0.8) gives 0.8 and
// slides toward the end, that is, down. A walk straight into the wall gives 0 and goes toward the
// start.
void CDirWalk::SetBarrier(const Coord2f& start, const Coord2f& end, uint32_t edge) {
    m_barrier.start = start;
    m_barrier.end = end;
    m_barrier.vector = Coord2f{end.x - start.x, end.y - start.y};
    m_barrier.edge = edge;
    m_barrier.map = m_plane;
    m_barrier.trapezoid = m_trapezoid;
    Coord2f unit = m_barrier.vector;
    MathNormalize2d(&unit);
    m_barrier.side = Dot(unit, m_dir) > 0.0f ? 0 : 1;
}

// Enters the neighbour that covers the position's x, or blocks on the uncovered stretch around it.
// Only that stretch becomes the barrier, so a slide stops where the next opening begins.
Cross CDirWalk::CrossHorizontal(uint32_t edge) {
    const Trapezoid& t = *m_trapezoid;
    const bool top = edge == EDGE_TOP;
    const float left = top ? t.xTopLeft : t.xBottomLeft;
    const float right = top ? t.xTopRight : t.xBottomRight;
    const float y = top ? t.yTop : t.yBottom;
    // A piece between two x on the edge, directed as the edge.
    auto block = [&](float a, float b) {
        if (top)
            SetBarrier(Coord2f{a, y}, Coord2f{b, y}, edge);
        else
            SetBarrier(Coord2f{b, y}, Coord2f{a, y}, edge);
        return Cross::BLOCKED;
    };
    OpenPart parts[2];
    bool differ = false;
    const uint32_t n = OpenParts(t, edge, parts, &differ);
    if (!n)
        return block(left, right);
    if (differ)
        LogFirst();
    const float x = m_pos.x;
    const Trapezoid* into = nullptr;
    if (n == 1) {
        if (x < parts[0].l)
            return block(left, parts[0].l);
        if (x > parts[0].r)
            return block(parts[0].r, right);
        into = parts[0].neighbour;
    } else {
        if (x < parts[0].l)
            return block(left, parts[0].l);
        if (x > parts[1].r)
            return block(parts[1].r, right);
        // Where the two openings meet exactly, both would accept the point, so the direction
        // decides: with parts 0 to 40 and 40 to 100 and x = 40, a rightward walk enters the
        // second.
        if (x == parts[0].r && x == parts[1].l)
            into = m_dir.x > 0.0f ? parts[1].neighbour : parts[0].neighbour;
        else if (x <= parts[0].r)
            into = parts[0].neighbour;
        else if (parts[1].l <= x)
            into = parts[1].neighbour;
        else
            return block(parts[0].r, parts[1].l);
    }
    m_trapezoid = into;
    return Cross::MOVED;
}

// The index comes from the map data, so it is checked against the plane's portal count before use.
// Both the portal's target plane and its pair's plane have to be on.
const Portal* CDirWalk::OpenPortal(const Trapezoid& t, uint32_t plane, uint32_t edge) const {
    if (plane >= m_path->staticData->map.Count())
        return nullptr;
    const PathMap& pathMap = m_path->staticData->map[plane];
    const uint16_t index = edge == EDGE_LEFT ? t.portalLeft : t.portalRight;
    if (index == NO_PORTAL || index >= pathMap.portalCount)
        return nullptr;
    const Portal& portal = pathMap.portals[index];
    // A portal that the import left without a pair is wall.
    if (!PlaneOn(portal.otherMap) || !portal.pair || !PlaneOn(portal.pair->map))
        return nullptr;
    return &portal;
}

// A side leads on only through a portal. The position stays the same while the plane and trapezoid
// become those of the pair, and Emit records the change of plane.
Cross CDirWalk::CrossSide(uint32_t edge) {
    const Trapezoid& t = *m_trapezoid;
    const bool leftSide = edge == EDGE_LEFT;
    if (const Portal* portal = OpenPortal(t, m_plane, edge)) {
        const Portal& pair = *portal->pair;
        for (uint32_t i = 0; i < pair.trapezoidCount; ++i) {
            const Trapezoid* m = pair.trapezoids[i];
            if (!m)
                continue;
            // The side of M that faces this one.
            const Coord2f a = leftSide ? Coord2f{m->xBottomRight, m->yBottom}
                                       : Coord2f{m->xBottomLeft, m->yBottom};
            const Coord2f b =
                leftSide ? Coord2f{m->xTopRight, m->yTop} : Coord2f{m->xTopLeft, m->yTop};
            const Coord2f ab{b.x - a.x, b.y - a.y};
            // Fraction of the way up the facing side at which the position projects; the first
            // trapezoid whose side contains it, within 1 percent at either end, is entered. A side
            // of zero length gives 0 / 0, which fails both comparisons, so that trapezoid is
            // passed over.
            const float tt = Dot(Coord2f{m_pos.x - a.x, m_pos.y - a.y}, ab) / Dot(ab, ab);
            if (tt >= -PORTAL_T_TOLERANCE && tt <= 1.0f + PORTAL_T_TOLERANCE) {
                m_plane = pair.map;
                m_trapezoid = m;
                Emit();
                return Cross::MOVED;
            }
        }
    }
    if (leftSide)
        SetBarrier(Coord2f{t.xBottomLeft, t.yBottom}, Coord2f{t.xTopLeft, t.yTop}, edge);
    else
        SetBarrier(Coord2f{t.xTopRight, t.yTop}, Coord2f{t.xBottomRight, t.yBottom}, edge);
    return Cross::BLOCKED;
}

// Returns true with distance left when the walk should go straight again, and with 0 left when it
// has ended. The remaining distance is spent in full along the wall and is not reduced for the
// angle at which the wall was hit.
bool CDirWalk::FollowWall() {
    for (uint32_t hops = 0;;) {
        // Slide along the piece toward its end (side 0) or start (side 1).
        const Barrier& b = m_barrier;
        const Coord2f& target = b.side == 0 ? b.end : b.start;
        const bool horizontal = b.edge == EDGE_TOP || b.edge == EDGE_BOTTOM;
        const float left = horizontal ? std::fabs(target.x - m_pos.x)
                                      : DirLength(Coord2f{target.x - m_pos.x, target.y - m_pos.y});
        // With 30 left and the end of the piece 12 away, the slide goes to that end and carries 18
        // on to the next piece.
        if (left > m_remaining) {
            if (horizontal) {
                m_pos.x += target.x > m_pos.x ? m_remaining : -m_remaining;
            } else {
                Coord2f unit = b.vector;
                MathNormalize2d(&unit);
                const float s = b.side == 0 ? m_remaining : -m_remaining;
                m_pos = Coord2f{m_pos.x + s * unit.x, m_pos.y + s * unit.y};
            }
            m_remaining = 0.0f;
        } else {
            if (horizontal)
                m_pos.x = target.x;
            else
                m_pos = target;
            m_remaining -= left;
        }
        if (m_remaining == 0.0f) {
            Emit();
            return true;
        }
        Barrier next{};
        // Pieces of zero length have no direction to test, so each becomes the barrier in turn and
        // the search goes on from it, up to the bound.
        for (uint32_t zero = 0;; ++zero) {
            if (!NextPiece(&next))
                return false;
            if (next.vector.x != 0.0f || next.vector.y != 0.0f)
                break;
            if (!next.trapezoid) {
                Emit();
                m_remaining = 0.0f;
                return true;
            }
            if (zero >= LIMIT)
                return Limit(LIMIT);
            m_barrier = next;
        }
        const float lengthSq = Dot(next.vector, next.vector);
        if (lengthSq >= MIN_TURN_LENGTH_SQ) {
            Coord2f unit = next.vector;
            MathNormalize2d(&unit);
            float along = Dot(unit, m_dir);
            // The vector follows the edge, so its sign is turned when the slide runs toward the
            // start; the result is then positive when sliding on makes headway.
            if (m_barrier.side == 1)
                along = -along;
            // The free area is on the right of a piece, and a negative cross product means the
            // direction points there. For a top edge along (1, 0) and direction (0.6, -0.8) it is
            // -0.8, so the walk leaves the wall and goes straight.
            const bool away = CrossZ(unit, m_dir) < 0.0f;
            if (away || along < 0.0f) {
                m_plane = next.map;
                m_trapezoid = next.trapezoid;
                Emit();
                if (away)
                    PrepareEdges();
                else
                    m_remaining = 0.0f;
                return true;
            }
        }
        // On a change of plane the slide hands over to a straight walk, which finds out again on
        // the new plane whether there is a wall.
        if (next.map != m_barrier.map) {
            m_plane = next.map;
            m_trapezoid = next.trapezoid;
            Emit();
            PrepareEdges();
            return true;
        }
        // Pieces in line with each other give no point, so a wall split over many trapezoids adds
        // points only where it bends.
        const bool turn = CrossZ(next.vector, m_barrier.vector) != 0.0f;
        m_plane = next.map;
        m_trapezoid = next.trapezoid;
        if (turn)
            Emit();
        m_barrier = next;
        if (++hops >= LIMIT)
            return Limit(LIMIT);
    }
}

// Finds the wall piece that continues the slide from the current position, going around corners,
// into neighbours and through portals. It changes only its local trapezoid, plane and edge and
// fills in the result; the caller decides whether to move there. The side is carried over, so the
// slide keeps its sense of rotation.
bool CDirWalk::NextPiece(Barrier* next) {
    const Barrier& b = m_barrier;
    const bool toEnd = b.side == 0;
    const Trapezoid* t = b.trapezoid;
    uint32_t plane = b.map;
    if (!t) {
        LogFirst();
        return false;
    }
    auto zeroLength = [](float l, float r) { return l == r; };
    uint32_t e = b.edge;
    // Toward the end the edges are taken clockwise, toward the start counter-clockwise. A top or
    // bottom shrunk to a point and without neighbours is passed over, since it is neither wall to
    // slide on nor a way through; with a neighbour it is kept, because the way may lead through
    // it.
    if (toEnd) {
        switch (e) {
            case EDGE_TOP:
                e = EDGE_RIGHT;
                break;
            case EDGE_RIGHT:
                e = zeroLength(t->xBottomLeft, t->xBottomRight) && !t->below[0] && !t->below[1]
                        ? EDGE_LEFT
                        : EDGE_BOTTOM;
                break;
            case EDGE_BOTTOM:
                e = EDGE_LEFT;
                break;
            default:
                e = zeroLength(t->xTopLeft, t->xTopRight) && !t->above[0] && !t->above[1]
                        ? EDGE_RIGHT
                        : EDGE_TOP;
                break;
        }
    } else {
        switch (e) {
            case EDGE_TOP:
                e = EDGE_LEFT;
                break;
            case EDGE_RIGHT:
                e = zeroLength(t->xTopLeft, t->xTopRight) && !t->above[0] && !t->above[1]
                        ? EDGE_LEFT
                        : EDGE_TOP;
                break;
            case EDGE_BOTTOM:
                e = EDGE_RIGHT;
                break;
            default:
                e = zeroLength(t->xBottomLeft, t->xBottomRight) && !t->below[0] && !t->below[1]
                        ? EDGE_RIGHT
                        : EDGE_BOTTOM;
                break;
        }
    }
    auto piece = [&](const Coord2f& start, const Coord2f& end, uint32_t edge) {
        *next =
            Barrier{b.side, start, end, Coord2f{end.x - start.x, end.y - start.y}, edge, plane, t};
        return true;
    };
    for (uint32_t attempt = 0; attempt < NEXT_PIECE_ATTEMPTS; ++attempt) {
        if (!t) {
            LogFirst();
            return false;
        }
        if (e == EDGE_TOP || e == EDGE_BOTTOM) {
            const bool top = e == EDGE_TOP;
            const float left = top ? t->xTopLeft : t->xBottomLeft;
            const float right = top ? t->xTopRight : t->xBottomRight;
            const float y = top ? t->yTop : t->yBottom;
            // A piece between two x, directed as the edge.
            auto span = [&](float a, float c) {
                return top ? piece(Coord2f{a, y}, Coord2f{c, y}, e)
                           : piece(Coord2f{c, y}, Coord2f{a, y}, e);
            };
            OpenPart parts[2];
            bool differ = false;
            const uint32_t n = OpenParts(*t, e, parts, &differ);
            if (!n)
                return span(left, right);
            // The way the slide heads in x.
            const bool rightward = top == toEnd;
            const float x = m_pos.x;
            const Trapezoid* into = nullptr;
            for (uint32_t i = 0; i < n && !into; ++i) {
                // Half-open on the far side in the way of travel, so that a position at the
                // meeting point of two ranges belongs to the one ahead and not to the one just
                // finished.
                const bool inside = rightward ? parts[i].l <= x && x < parts[i].r
                                              : parts[i].l < x && x <= parts[i].r;
                if (inside)
                    into = parts[i].neighbour;
            }
            if (!into) {
                // The uncovered gaps: before, between and after the parts.
                float gaps[3][2] = {{left, parts[0].l}, {0, 0}, {0, 0}};
                uint32_t g = 1;
                if (n == 2)
                    gaps[g][0] = parts[0].r, gaps[g++][1] = parts[1].l;
                gaps[g][0] = parts[n - 1].r, gaps[g++][1] = right;
                for (uint32_t i = 0; i < g; ++i) {
                    const bool inGap = rightward ? gaps[i][0] <= x && x < gaps[i][1]
                                                 : gaps[i][0] < x && x <= gaps[i][1];
                    if (inGap)
                        return span(gaps[i][0], gaps[i][1]);
                }
                // At the far end of the edge: the last gap, which may be
                // of zero length (the search then goes on from it).
                for (uint32_t i = 0; i < g; ++i) {
                    if (gaps[i][0] <= x && x <= gaps[i][1])
                        return span(gaps[i][0], gaps[i][1]);
                }
                return span(left, right);
            }
            t = into;
            // Goes back one edge against the sense of rotation. Sliding up a left side into the
            // trapezoid above gives (0 + 3) % 4 = 3, its left side, so the slide follows on up
            // that wall.
            e = toEnd ? (e + 3) % EDGES : (e + 1) % EDGES;
            continue;
        }
        const bool leftSide = e == EDGE_LEFT;
        const Coord2f bottom =
            leftSide ? Coord2f{t->xBottomLeft, t->yBottom} : Coord2f{t->xBottomRight, t->yBottom};
        const Coord2f top =
            leftSide ? Coord2f{t->xTopLeft, t->yTop} : Coord2f{t->xTopRight, t->yTop};
        auto near = [&](const Coord2f& c) {
            return std::fabs(m_pos.x - c.x) <= CORNER_TOLERANCE &&
                   std::fabs(m_pos.y - c.y) <= CORNER_TOLERANCE;
        };
        // The slide has stopped partway along a horizontal edge or has just come through a portal,
        // so this side is not reached yet. Stepping back one edge returns to the top or bottom,
        // where the opening or gap at the position is looked up.
        if (!near(bottom) && !near(top)) {
            e = toEnd ? (e + 3) % EDGES : (e + 1) % EDGES;
            continue;
        }
        const Portal* portal = OpenPortal(*t, plane, e);
        const Trapezoid* found = nullptr;
        if (portal) {
            const Portal& pair = *portal->pair;
            // True when the slide would run down this side. A trapezoid whose bottom is exactly at
            // the position is then taken as soon as it is met; otherwise it is kept back and used
            // only when no other in the list has its bottom lower.
            const bool equalAtOnce = (!toEnd && leftSide) || (toEnd && !leftSide);
            const Trapezoid* equal = nullptr;
            for (uint32_t i = 0; i < pair.trapezoidCount; ++i) {
                const Trapezoid* m = pair.trapezoids[i];
                if (!m)
                    continue;
                if (m->yBottom < m_pos.y) {
                    found = m;
                    break;
                }
                if (m->yBottom == m_pos.y) {
                    if (equalAtOnce) {
                        found = m;
                        break;
                    }
                    if (!equal)
                        equal = m;
                }
            }
            if (!found)
                found = equal;
        }
        if (!found)
            return leftSide ? piece(bottom, top, e) : piece(top, bottom, e);
        // The edge number is kept. If the same side of the new trapezoid has no corner at the
        // position, the next attempt steps back to the horizontal edge that carries the slide on.
        plane = portal->pair->map;
        t = found;
    }
    return Limit(NEXT_PIECE_ATTEMPTS);
}

// A point with the same coordinates as the last is not added; it replaces the last one only when
// the plane differs, so a portal crossing shows the plane it leads to. When the array is full,
// further points are dropped and the walk goes on.
void CDirWalk::Emit() {
    const PathPoint point{m_pos.x, m_pos.y, m_plane, m_trapezoid};
    if (m_end > m_begin && m_end[-1].x == point.x && m_end[-1].y == point.y) {
        if (m_end[-1].plane != point.plane)
            m_end[-1] = point;
        return;
    }
    if (m_end < m_limit)
        *m_end++ = point;
}

// True without a map rectangle. The upper limits are exclusive: with x1 = 5000, x is accepted up
// to but not including 6024.
bool CDirWalk::InMapRect() const {
    MapRectF rect{};
    if (!MapGetRect(&rect))
        return true;
    return m_pos.x >= rect.x0 - MAP_RECT_SLACK && m_pos.x < rect.x1 + MAP_RECT_SLACK &&
           m_pos.y >= rect.y0 - MAP_RECT_SLACK && m_pos.y < rect.y1 + MAP_RECT_SLACK;
}

// Has no once-only flag, so each call outside a replay writes a line. The values are printed as
// bit patterns, which lose nothing to rounding.
void CDirWalk::LogFirst() {
    if (MapEventsReplaying())
        return;
    LogMsg(LOG_PERF, "PathDir: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x)", int(MapGetId()), m_startX,
           m_startY, int(m_startPlane), m_dirX, m_dirY);
}

// Returns false so that a caller can log and fail in one statement. The replay test comes first,
// so a replay does not use up the single line, and the atomic exchange lets only one thread print
// it.
bool CDirWalk::Limit(uint32_t limit) {
    if (!MapEventsReplaying() && !s_limitLogged.exchange(true))
        LogMsg(LOG_PERF, "PathDir: map=%d (0x%x,0x%x,%d) (0x%08x,0x%08x)  value < %d",
               int(MapGetId()), m_startX, m_startY, int(m_startPlane), m_dirX, m_dirY, int(limit));
    return false;
}

}  // namespace IPath

// Leaves the count at 0 whenever it returns false, though the array may already hold points by
// then. A null array is accepted when the maximum count is 0.
bool PathDirPoints(PathState* path, const PathPoint& start, const Coord2f& direction,
                   float distance, bool singleSegment, uint32_t maxCount, uint32_t* pathCount,
                   PathPoint* pathArray) {
    ASSERT_TEXT(pathCount, "pathCount");
    ASSERT_TEXT(pathArray || !maxCount, "pathArray");
    *pathCount = 0;
    // An infinite distance would never count down to 0, and a NaN would slip through the
    // comparisons of the walk, so both are refused before it starts.
    if (!std::isfinite(start.x) || !std::isfinite(start.y) || !std::isfinite(direction.x) ||
        !std::isfinite(direction.y) || !std::isfinite(distance) || distance < 0.0f)
        return false;
    CDirWalk walk(path, start, direction, maxCount, pathArray);
    if (!walk.Run(start, direction, distance, singleSegment, pathCount)) {
        *pathCount = 0;
        return false;
    }
    return true;
}

// Lets the next walk that hits a bound log its line again.
void PathDirResetLimitLine() {
    s_limitLogged = false;
}
