// Trapezoid map construction of one plane: each input segment is cut by
// the splitting tree where it meets earlier ones, and each piece
// (subsegment) is inserted into the trapezoidal decomposition, which keeps
// its point-location graph of X, Y and sink nodes current with every split.
// Every trapezoid is bounded above and below by horizontal lines through
// vertices and on the left and right by subsegments or the open outside.
//
// The walks and tests follow the tolerance PATH_BUILD_EPS only where named
// (Near); the point location is exact. Every broken invariant goes through
// Builder::Check and stops the insertion; the plane then fails.
#include "Base/Rtl/Log.h"
#include "Engine/Map/MsProgress.h"
#include "Engine/Map/Path/PathBuilder.h"

#include <cstring>

using namespace IPath;
using namespace IPath::Build;

namespace {

// Compared by text with the condition names that Builder::Check gets; null leaves every check at
// its real result.
const char* s_brokenCheck = nullptr;

// Truncation toward zero to the grid; + 0.0 makes -0 the same as 0.
Point Snap(double x, double y) {
    // AddVertex and FindVertex hash the raw bytes of the snapped point, so a -0 left here would
    // hash differently from 0 and one vertex could be stored twice.
    return {std::trunc(x / PATH_BUILD_EPS) * PATH_BUILD_EPS + 0.0,
            std::trunc(y / PATH_BUILD_EPS) * PATH_BUILD_EPS + 0.0};
}

}  // namespace

// The pointer is kept, not the text, so the string has to stay alive until another call replaces
// it. The setting is one global for every thread, unlike the scratch.
void IPath::PathBuildSetBrokenCheck(const char* condition) {
    s_brokenCheck = condition;
}

// --- Pairing table ---

PathPairingTable::~PathPairingTable() {
    // Entries are placed in m_pool's memory and are not deleted one by one; the table only has to
    // let go of them.
    m_table.UnlinkAll();
}

// Does not look for an entry that already has the key, so keeping keys unique is up to the caller.
void PathPairingTable::Add(uint32_t key, double topX, double topY, double bottomX, double bottomY) {
    Entry* e = new (m_pool.Alloc(sizeof(Entry), "IPath::PairingEntry")) Entry;
    e->SetKey(key);
    e->topX = topX, e->topY = topY, e->bottomX = bottomX, e->bottomY = bottomY;
    m_table.Add(e);
}

const PathPairingTable::Entry* PathPairingTable::Find(uint32_t key) const {
    return m_table.Find(key);
}

// --- Scratch ---

Scratch::Scratch() {
    // Vertices are many; the table starts small and keeps growing.
    vertices.SetGrowLimit(1u << 24);
}

Scratch::~Scratch() {
    vertices.UnlinkAll();
}

// Gets the scratch ready for the next build on this thread. After it, every trapezoid, node,
// vertex and subsegment of the previous build is gone, so no pointer to one may be kept.
void Scratch::Reset() {
    // The table has to release the vertices before vertexPool is recycled, because they live in
    // that pool's memory.
    vertices.UnlinkAll();
    for (CBlockAlloc* pool : {&trapPool, &nodePool, &vertexPool, &segmentPool, &tagPool})
        pool->Recycle();
    tree.Free();
    // These arrays hold plain pointers into the pools, so dropping the count is enough; nothing in
    // them is owned.
    for (TArray<Trap*>* a : {&crossed, &leftPieces, &rightPieces, &portalList, &trapStack})
        a->SetCount(0);
    for (TArray<Node*>* a : {&nodeStack, &expanded, &removed, &queue, &xNodes, &yNodes, &sinks})
        a->SetCount(0);
    breakpoints.SetCount(0);
    portals.SetCount(0);
}

namespace {

// The thread's scratch, made by its first build and freed by
// PathBuildReleaseScratch or when the thread ends.
struct ScratchHolder {
    Scratch* scratch = nullptr;
    ScratchHolder() = default;
    // The destructor deletes the scratch, so a copied holder would delete it twice.
    ScratchHolder(const ScratchHolder&) = delete;
    ScratchHolder& operator=(const ScratchHolder&) = delete;
    ~ScratchHolder() {
        delete scratch;
    }
};
thread_local ScratchHolder t_scratch;

// Only hands the scratch out. The Builder constructor raises inUse and its destructor lowers it,
// so two live builders on one thread trip the assert here; they would share the same pools and the
// first to end would wipe the other's data.
Scratch& ThreadScratch() {
    if (!t_scratch.scratch)
        t_scratch.scratch = new Scratch;
    ASSERT_TEXT(!t_scratch.scratch->inUse, "one plane build at a time on a thread");
    return *t_scratch.scratch;
}

}  // namespace

// Does nothing on a thread that holds no scratch. The next build on the thread makes a new one.
void IPath::PathBuildReleaseScratch() {
    if (!t_scratch.scratch)
        return;
    ASSERT_TEXT(!t_scratch.scratch->inUse, "no plane build runs on the thread");
    delete t_scratch.scratch;
    t_scratch.scratch = nullptr;
}

bool IPath::PathBuildHoldsScratch() {
    return t_scratch.scratch != nullptr;
}

// --- Builder ---

Builder::Builder(const PathPlaneInput& input, PathPairingTable* pairs)
    : m_input(input),
      m_pairs(pairs),
      m_scratch(ThreadScratch()),
      m_trapPool(m_scratch.trapPool),
      m_nodePool(m_scratch.nodePool),
      m_vertexPool(m_scratch.vertexPool),
      m_segmentPool(m_scratch.segmentPool),
      m_tagPool(m_scratch.tagPool),
      m_vertices(m_scratch.vertices),
      m_tree(m_scratch.tree),
      m_breakpoints(m_scratch.breakpoints),
      m_crossed(m_scratch.crossed),
      m_leftPieces(m_scratch.leftPieces),
      m_rightPieces(m_scratch.rightPieces),
      m_portals(m_scratch.portals),
      m_portalList(m_scratch.portalList) {
    // Raised only after ThreadScratch has asserted that no other builder holds the scratch.
    m_scratch.inUse = true;
}

// What the builder made lives in the scratch, so anything needed later has to be copied out before
// the builder goes.
Builder::~Builder() {
    m_scratch.Reset();
    m_scratch.inUse = false;
}

// Returns the outcome so callers can stop at once, and also latches m_broken. The latch matters
// where a caller ignores the result, as XAt does: the insertion steps end with !m_broken and so
// still report the failure. Only the first failure is logged.
bool Builder::Check(bool ok, const char* condition) {
    if (s_brokenCheck && !std::strcmp(s_brokenCheck, condition))
        ok = false;
    if (!ok && !m_broken) {
        m_broken = true;
        LogMsg(LOG_ERROR, "Path map of plane %u not built: the check \"%s\" failed", m_input.plane,
               condition);
    }
    return ok;
}

// Refuses input the construction cannot work with, before any trapezoid exists. The first bad item
// is logged with its index and marks the build broken, without going through Check.
bool Builder::CheckInput() {
    auto bad = [&](const char* what, uint32_t i) {
        LogMsg(LOG_ERROR, "Path map of plane %u not built: %s %u", m_input.plane, what, i);
        m_broken = true;
        return false;
    };
    auto inRange = [](double v) {
        return std::isfinite(v) && v > -PATH_BUILD_COORD_LIMIT && v < PATH_BUILD_COORD_LIMIT;
    };
    // NO_PORTAL_INDEX marks a trapezoid side without a portal, so it must never be a real portal's
    // index.
    if (m_input.portalCount >= NO_PORTAL_INDEX)
        return bad("too many portals:", m_input.portalCount);
    for (uint32_t i = 0; i < m_input.segmentCount; ++i) {
        const PathSegment& s = m_input.segments[i];
        if (!inRange(s.x0) || !inRange(s.y0) || !inRange(s.x1) || !inRange(s.y1))
            return bad("a coordinate is not finite or out of range in segment", i);
        if (s.x0 == s.x1 && s.y0 == s.y1)
            return bad("no length in segment", i);
        // Compared exactly: dx and dy have to be the very double differences of the stored ends,
        // not values rounded elsewhere.
        if (s.dx != s.x1 - s.x0 || s.dy != s.y1 - s.y0)
            return bad("the vector is not end - start in segment", i);
        // Upper means greater y, and at equal y greater x. So (3,5) to (0,5) is accepted and (0,5)
        // to (3,5) refused. Locate orders points the same way at its Y nodes, and the two have to
        // agree.
        if (s.y0 < s.y1 || (s.y0 == s.y1 && s.x0 < s.x1))
            return bad("the start is not the upper end in segment", i);
        if (s.mapIndex != m_input.plane)
            return bad("another plane's segment at", i);
        // -1 means no portal; with a portalCount of 2 the accepted values are -1, 0 and 1.
        if (s.portal < -1 || (s.portal >= 0 && uint32_t(s.portal) >= m_input.portalCount))
            return bad("a portal past the plane's portals in segment", i);
    }
    for (uint32_t i = 0; i < m_input.startCount; ++i)
        if (!inRange(m_input.starts[i].x) || !inRange(m_input.starts[i].y))
            return bad("a coordinate is not finite or out of range in start point", i);
    return true;
}

// Zeroed memory leaves the children and the trapezoid null. The live count kept here is also the
// step limit that lets Locate detect a cycle.
Node* Builder::NewNode(uint8_t type) {
    Node* n =
        static_cast<Node*>(m_nodePool.Alloc(sizeof(Node), "IPath::IBuild::QueryNodeContainer"));
    std::memset(static_cast<void*>(n), 0, sizeof *n);
    n->type = type;
    n->id = ++m_nodeIds;
    ++m_liveNodes;
    return n;
}

// The caller makes sure that no other node still has this one as a child.
void Builder::FreeNode(Node* n) {
    --m_liveNodes;
    m_nodePool.Free(n);
}

// The x of the segment's line at height y. At the two end heights it returns the stored x, so
// rounding cannot move a shared vertex. Between them it interpolates: for (0,10) to (4,2) at y =
// 6, 0 + (6 - 10) / -8 * 4 = 2. It does not clamp, so a y outside the segment gives a point on its
// extension.
double Builder::XAt(const PathSegment& s, double y) {
    Check(s.dy != 0.0, "segment.vector.y");
    if (y == s.y0 || s.dx == 0.0)
        return s.x0;
    if (y == s.y1)
        return s.x1;
    // Check has already marked the build broken; this only keeps the division below from running
    // with zero.
    if (s.dy == 0.0)
        return s.x0;
    return s.x0 + (y - s.y0) / s.dy * s.dx;
}

// Caches the x of both sides at the top and bottom heights, which the crossing tests read. A side
// without a segment is open to infinity. A nearly horizontal segment has no usable x at a given
// height, so the corner points stand in. Needs left, right, top and bottom set first.
void Builder::SetBounds(Trap* t) {
    if (!t->left)
        t->xTopLeft = t->xBottomLeft = -INF;
    else if (Near(t->left->y1, t->left->y0))
        t->xTopLeft = t->top.x, t->xBottomLeft = t->bottom.x;
    else
        t->xTopLeft = XAt(*t->left, t->top.y), t->xBottomLeft = XAt(*t->left, t->bottom.y);
    if (!t->right)
        t->xTopRight = t->xBottomRight = INF;
    else if (Near(t->right->y1, t->right->y0))
        t->xTopRight = t->top.x, t->xBottomRight = t->bottom.x;
    else
        t->xTopRight = XAt(*t->right, t->top.y), t->xBottomRight = XAt(*t->right, t->bottom.y);
}

// Makes the trapezoid together with its sink node and appends it to the list. Neighbour links
// start out null; the caller sets them in both directions.
Trap* Builder::NewTrap(const PathSegment* left, const PathSegment* right, const Point& top,
                       const Point& bottom) {
    Trap* t = static_cast<Trap*>(m_trapPool.Alloc(sizeof(Trap), "IPath::IBuild::Trapezoid"));
    std::memset(static_cast<void*>(t), 0, sizeof *t);
    t->id = ++m_trapIds;
    t->left = left, t->right = right;
    t->top = top, t->bottom = bottom;
    // Zeroed memory would name portal 0, so the "none" value has to be written.
    t->portalLeft = t->portalRight = NO_PORTAL_INDEX;
    SetBounds(t);
    t->sink = NewNode(NODE_SINK);
    t->sink->trap = t;
    t->prev = m_tail;
    (m_tail ? m_tail->next : m_head) = t;
    m_tail = t;
    ++m_liveTraps;
    return t;
}

// Takes the trapezoid off the list only. Neighbours that still point at it and its sink node are
// the caller's concern; Split and InsertSubsegment reuse the sink.
void Builder::FreeTrap(Trap* t) {
    (t->prev ? t->prev->next : m_head) = t->next;
    (t->next ? t->next->prev : m_tail) = t->prev;
    --m_liveTraps;
    m_trapPool.Free(t);
}

// Points that snap to the same grid position share one vertex, so adding a known point returns the
// existing one.
Vertex* Builder::AddVertex(double x, double y) {
    const Point p = Snap(x, y);
    const uint32_t hash = CHash32().Add(&p, sizeof p);
    if (Vertex* v = m_vertices.Find(p, hash))
        return v;
    Vertex* v = new (m_vertexPool.Alloc(sizeof(Vertex), "IPath::CVertex")) Vertex;
    v->x = p.x, v->y = p.y, v->index = 0;
    m_vertices.Add(v, hash);
    return v;
}

const Vertex* Builder::FindVertex(double x, double y) const {
    const Point p = Snap(x, y);
    return m_vertices.Find(p, CHash32().Add(&p, sizeof p));
}

// Walks from the root to the sink holding the point. At an X node the cross product is zero or
// negative on the left of the downward segment and on its line, giving child 0. At a Y node child
// 0 is the upper part: with the split at (4,5), the query (6,5) goes up and (2,5) goes down. The
// split point itself goes up.
Trap* Builder::Locate(double x, double y) {
    Node* n = m_root;
    // A walk longer than the live nodes is a cycle.
    for (uint32_t steps = 0; n && n->type != NODE_SINK; ++steps) {
        if (!Check(steps <= m_liveNodes, "the location walk ends"))
            return nullptr;
        if (n->type == NODE_X) {
            const PathSegment& s = n->seg;
            const double c = (y - s.y0) * s.dx - (x - s.x0) * s.dy;
            n = n->child[c <= 0.0 ? 0 : 1];
        } else if (Check(n->type == NODE_Y, "curr->type == X_NODE")) {
            const Point& q = n->point;
            n = n->child[q.y < y || (q.y == y && q.x <= x) ? 0 : 1];
        } else {
            return nullptr;
        }
    }
    return n ? n->trap : nullptr;
}

// Replaces t by two trapezoids that meet at the height of p, one more live trapezoid in total. t
// is freed, so callers go on with one of the results or locate again.
void Builder::Split(Trap* t, const Point& p, Trap** upper, Trap** lower) {
    Trap* u = NewTrap(t->left, t->right, t->top, p);
    Trap* d = NewTrap(t->left, t->right, p, t->bottom);
    u->dropLeft = d->dropLeft = t->dropLeft;
    u->dropRight = d->dropRight = t->dropRight;
    u->above[0] = t->above[0], u->above[1] = t->above[1];
    u->below[0] = d;
    d->above[0] = u;
    d->below[0] = t->below[0], d->below[1] = t->below[1];
    // A neighbour may hold t in either slot, so both are searched and the slot is kept; slot 0 is
    // the left neighbour and slot 1 the right.
    for (Trap* a : t->above)
        if (a)
            for (Trap*& link : a->below)
                if (link == t)
                    link = u;
    for (Trap* b : t->below)
        if (b)
            for (Trap*& link : b->above)
                if (link == t)
                    link = d;
    // The sink becomes the Y node in place, so all parents that led to t now lead to the split
    // without being touched. Child 0 has to be the upper piece, as Locate expects.
    Node* n = t->sink;
    n->type = NODE_Y;
    n->trap = nullptr;
    n->point = p;
    n->child[0] = u->sink;
    n->child[1] = d->sink;
    FreeTrap(t);
    *upper = u;
    *lower = d;
}

// --- The three crossing tests ---

bool Builder::CrossesBottom(const PathSegment& s, const Trap* t) {
    // A nearly horizontal segment has no single crossing x, and an exactly horizontal one would
    // fail the check in XAt and break the build.
    if (Near(s.y1, s.y0))
        return false;
    const Point& b = t->bottom;
    // At nearly equal heights x decides, in the same order as the segment ends: the point further
    // right counts as the higher one.
    if (!(Near(s.y0, b.y) ? b.x < s.x0 : b.y < s.y0))
        return false;
    if (!(Near(s.y1, b.y) ? b.x > s.x1 : b.y >= s.y1))
        return false;
    const double m = XAt(s, b.y);
    // The tolerance lets a segment that runs through a corner count as crossing, even when
    // rounding puts it slightly outside.
    if (m > t->xBottomRight && !Near(m, t->xBottomRight))
        return false;
    return !(m < t->xBottomLeft && !Near(m, t->xBottomLeft));
}

bool Builder::CrossesTop(const PathSegment& s, const Trap* t) {
    if (Near(s.y1, s.y0))
        return false;
    const Point& p = t->top;
    if (!(Near(s.y1, p.y) ? p.x > s.x1 : s.y0 >= p.y))
        return false;
    if (!(Near(s.y0, p.y) ? p.x < s.x1 : p.y >= s.y1))
        return false;
    const double m = XAt(s, p.y);
    if (m > t->xTopRight && !Near(m, t->xTopRight))
        return false;
    return !(m < t->xTopLeft && !Near(m, t->xTopLeft));
}

// The start has to be strictly below the top and not below the bottom. A start lying exactly on a
// side segment still counts as inside, so trapezoids on both sides of that segment can accept it.
bool Builder::ContainsStart(const Trap* t, const PathSegment& s) {
    if (!(s.y0 < t->top.y))
        return false;
    if (!(Near(s.y0, t->bottom.y) ? t->bottom.x <= s.x0 : t->bottom.y <= s.y0))
        return false;
    auto side = [&](const PathSegment& l) { return (s.y0 - l.y0) * l.dx - (s.x0 - l.x0) * l.dy; };
    if (t->left && side(*t->left) < 0.0)
        return false;
    return !(t->right && side(*t->right) > 0.0);
}

// --- Insertion ---

bool Builder::InsertAll(MsProgress* progress) {
    // The whole plane starts as one trapezoid open on every side, so Locate has an answer from the
    // first segment on. With no segments it stays the only one and the build succeeds.
    Trap* first = NewTrap(nullptr, nullptr, {INF, INF}, {-INF, -INF});
    m_root = first->sink;
    const uint32_t n = m_input.segmentCount;
    for (uint32_t i = 0; i < n; ++i) {
        if (!InsertSegment(m_input.segments[i]))
            break;
        // Counts the finished segments: after the first of four the value is 0.25.
        if (progress)
            progress->SetProgress(float(double(i + 1) / n));
    }
    // The splitting tree serves only the insertion, so it is released after a failure as well.
    m_tree.Free();
    return !m_broken;
}

// The tree returns the segment's breakpoints as parameters t along g, with 0 at its start. Each
// stretch between two neighbours that is not covered becomes a subsegment of its own. Fewer than
// two breakpoints leave nothing to insert, which is no failure.
bool Builder::InsertSegment(const PathSegment& g) {
    PathSegment clipped;
    m_tree.Insert(g, &clipped, &m_breakpoints);
    const uint32_t count = m_breakpoints.Count();
    if (count < 2)
        return true;
    // Every breakpoint is a vertex: the "existing" ones are found again
    // unless rounding moved them, and then the records still name them.
    Point previous{};
    for (uint32_t i = 0; i < count; ++i) {
        const double t = m_breakpoints[i].t;
        const Point p{g.x0 + t * g.dx, g.y0 + t * g.dy};
        AddVertex(p.x, p.y);
        // coveredAfter of the earlier breakpoint speaks for the stretch that ends here. Two
        // breakpoints at exactly the same position are skipped, since a subsegment needs a length.
        if (i && !m_breakpoints[i - 1].coveredAfter && (p.x != previous.x || p.y != previous.y)) {
            // Pool memory, because trapezoids keep a pointer to the subsegment as their left or
            // right side long after this call.
            auto* s = static_cast<PathSegment*>(
                m_segmentPool.Alloc(sizeof(PathSegment), "IPath::Subsegment"));
            *s = {previous.x,       previous.y,       p.x,        p.y,
                  p.x - previous.x, p.y - previous.y, g.mapIndex, g.portal};
            if (!InsertSubsegment(s, clipped))
                return false;
        }
        previous = p;
    }
    return !m_broken;
}

// Works in four steps: split at the start, split at the end, cut every trapezoid between them into
// a left and a right piece, then link and merge the pieces and update the location graph. A
// failure may leave the map half changed, so the plane has to be given up.
bool Builder::InsertSubsegment(const PathSegment* sp, const PathSegment& clipped) {
    const PathSegment& s = *sp;
    // A walk longer than the number of trapezoids is going round in a circle. Each Split adds one
    // trapezoid, hence the + 1 and + 2 in the later walks.
    const uint32_t bound = m_liveTraps + 1;

    // Upper end: from the trapezoid just below the start, up to the one
    // that holds it.
    Trap* t = Locate(s.x0 + 0.1 * s.dx, s.y0 + 0.1 * s.dy);
    // The probe lies a tenth of the way along the segment, because several trapezoids can meet at
    // the end itself. For (0,10) to (10,0) it is (1,9).
    if (!Check(t != nullptr, "the start lies in a trapezoid"))
        return false;
    for (uint32_t steps = 0;; ++steps) {
        if (!Check(steps <= bound, "the upper end walk ends"))
            return false;
        Trap* c = nullptr;
        Trap* const* above = t->above;
        if (above[0] && !above[1]) {
            if (CrossesTop(s, above[0]) || CrossesBottom(s, above[0]) || ContainsStart(above[0], s))
                c = above[0];
        } else if (above[0]) {
            // With two upper neighbours the order of the tests is a priority: a neighbour entered
            // through its bottom comes first, and holding the start is only the last resort.
            if (CrossesBottom(s, above[0]))
                c = above[0];
            else if (CrossesBottom(s, above[1]))
                c = above[1];
            else if (CrossesTop(s, above[0]))
                c = above[0];
            else if (CrossesTop(s, above[1]))
                c = above[1];
            else if (ContainsStart(above[0], s))
                c = above[0];
            else if (ContainsStart(above[1], s))
                c = above[1];
        }
        if (!c)
            break;
        if (!(Near(c->bottom.y, s.y0) ? s.x0 > c->bottom.x : s.y0 >= c->bottom.y))
            break;
        t = c;
    }
    // A start that is already the top vertex needs no split. After a split t is freed, and the
    // lower end is located afresh.
    if (s.x0 != t->top.x || s.y0 != t->top.y) {
        Trap *u, *d;
        Split(t, {s.x0, s.y0}, &u, &d);
    }

    // Lower end: down to the trapezoid that holds the end; split there and
    // keep the upper piece.
    t = Locate(s.x1 - 0.1 * s.dx, s.y1 - 0.1 * s.dy);
    if (!Check(t != nullptr, "the end lies in a trapezoid"))
        return false;
    for (uint32_t steps = 0;; ++steps) {
        if (!Check(steps <= bound + 1, "the lower end walk ends"))
            return false;
        Trap* c = nullptr;
        Trap* const* below = t->below;
        if (below[0] && !below[1]) {
            if (CrossesTop(s, below[0]) || CrossesBottom(s, below[0]) || ContainsStart(below[0], s))
                c = below[0];
        } else if (below[0]) {
            if (CrossesTop(s, below[0]))
                c = below[0];
            else if (CrossesTop(s, below[1]))
                c = below[1];
            else if (CrossesBottom(s, below[0]))
                c = below[0];
            else if (CrossesBottom(s, below[1]))
                c = below[1];
            else if (ContainsStart(below[0], s))
                c = below[0];
            else if (ContainsStart(below[1], s))
                c = below[1];
        }
        if (!c)
            break;
        // Going on would pass the end: c begins at the end's height or below it, so the end
        // belongs to t.
        if (Near(c->top.y, s.y1) ? s.x1 >= c->top.x : c->top.y < s.y1)
            break;
        t = c;
    }
    if (s.x1 != t->bottom.x || s.y1 != t->bottom.y) {
        Trap *u, *d;
        Split(t, {s.x1, s.y1}, &u, &d);
        // The upper piece has the end as its bottom point and is the lowest trapezoid the
        // subsegment crosses.
        t = u;
    }

    // The trapezoids the subsegment crosses, bottom to top, each cut into a
    // left and a right piece.
    m_crossed.SetCount(0);
    m_leftPieces.SetCount(0);
    m_rightPieces.SetCount(0);
    for (uint32_t steps = 0;; ++steps) {
        if (!Check(steps <= bound + 2, "the crossed walk ends"))
            return false;
        m_crossed.Add(t);
        // Reached the trapezoid whose top is the start, made by the first split or already there.
        if (Near(s.y0, t->top.y) && t->top.x >= s.x0)
            break;
        if (!Check(t->above[0] != nullptr, "trapezoid->above[0]"))
            return false;
        // Goes through the left upper neighbour if the segment enters it from below, otherwise
        // through the right one, which then has to exist.
        t = CrossesBottom(clipped, t->above[0]) ? t->above[0] : t->above[1];
        if (!Check(t != nullptr, "trapezoid->above[1]"))
            return false;
    }
    const uint32_t last = m_crossed.Count() - 1;
    for (Trap* c : m_crossed) {
        // Both pieces keep the full height and share sp as their common side.
        m_leftPieces.Add(NewTrap(c->left, sp, c->top, c->bottom));
        m_rightPieces.Add(NewTrap(sp, c->right, c->top, c->bottom));
    }

    // Neighbours of the pieces.
    for (uint32_t k = 0; k <= last; ++k) {
        Trap* o = m_crossed[k];
        Trap* sl = m_leftPieces[k];
        Trap* q = m_rightPieces[k];
        if (k < last) {
            Trap* next = m_crossed[k + 1];
            // The segment goes on through the left upper neighbour, so the right one lies entirely
            // over the right piece and is linked to that alone. The other branch is the mirror
            // image.
            if (next == o->above[0]) {
                sl->above[0] = m_leftPieces[k + 1];
                q->above[0] = m_rightPieces[k + 1], q->above[1] = o->above[1];
                if (o->above[1])
                    o->above[1]->below[0] = q;
            } else {
                if (!Check(o->above[1] == next, "orig->above[1] == next.orig"))
                    return false;
                sl->above[0] = o->above[0], sl->above[1] = m_leftPieces[k + 1];
                q->above[0] = m_rightPieces[k + 1];
                if (o->above[0])
                    o->above[0]->below[0] = sl;
            }
        }
        if (k > 0) {
            Trap* prev = m_crossed[k - 1];
            // The same links seen from the upper trapezoid, so each pair of stacked pieces points
            // at each other.
            if (prev == o->below[0]) {
                sl->below[0] = m_leftPieces[k - 1];
                q->below[0] = m_rightPieces[k - 1], q->below[1] = o->below[1];
                if (o->below[1])
                    o->below[1]->above[0] = q;
            } else {
                if (!Check(o->below[1] == prev, "orig->below[1] == prev.orig"))
                    return false;
                sl->below[0] = o->below[0], sl->below[1] = m_leftPieces[k - 1];
                q->below[0] = m_rightPieces[k - 1];
                if (o->below[0])
                    o->below[0]->above[0] = sl;
            }
        }
        if (k == 0 && !BottomEnd(o, sl, q))
            return false;
        if (k == last && !TopEnd(o, sl, q))
            return false;
    }

    // Merge the pieces that share both bounds and turn every crossed
    // trapezoid's sink into an X node over the pieces.
    Trap* l = m_leftPieces[0];
    Trap* r = m_rightPieces[0];
    // l and r are the current merged piece on each side. Say three crossed trapezoids have left
    // sides a, a, b and right sides c, d, d: the first two left pieces merge, as do the last two
    // right ones, and six pieces become four.
    for (uint32_t k = 0; k <= last; ++k) {
        if (k) {
            for (Trap** into : {&l, &r}) {
                Trap* piece = (into == &l ? m_leftPieces : m_rightPieces)[k];
                Trap* keep = *into;
                // Compared by pointer. Pieces stacked over each other with the same sides were
                // separated only by a vertex on the other side of the new segment, so they are one
                // area.
                if (piece->left != keep->left || piece->right != keep->right) {
                    *into = piece;
                    continue;
                }
                // The kept piece grows upward: it takes the upper neighbours, top point and top
                // bounds, while its lower end stays as it was.
                keep->above[0] = piece->above[0], keep->above[1] = piece->above[1];
                keep->xTopLeft = piece->xTopLeft, keep->xTopRight = piece->xTopRight;
                keep->top = piece->top;
                for (Trap* a : piece->above)
                    if (a)
                        for (Trap*& link : a->below)
                            if (link == piece)
                                link = keep;
                // No X node refers to this sink yet, since the children are set only after
                // merging.
                FreeNode(piece->sink);
                FreeTrap(piece);
            }
        }
        Trap* o = m_crossed[k];
        Node* n = o->sink;
        // Changing the sink in place keeps all its parents valid. Merged pieces make several X
        // nodes share one child, so the structure is a graph and not a tree.
        n->type = NODE_X;
        n->trap = nullptr;
        n->seg = clipped;
        n->child[0] = l->sink;
        n->child[1] = r->sink;
        FreeTrap(o);
    }
    return !m_broken;
}

// Links the pieces of the lowest crossed trapezoid t to what lies beneath it; s is the left piece
// and q the right one. A piece whose bottom edge has shrunk to a point touches nothing below, so
// the other piece takes all lower neighbours. If t spans 0 to 8 at the bottom and the segment ends
// at 0, s is 0 wide and q gets both.
bool Builder::BottomEnd(Trap* t, Trap* s, Trap* q) {
    const bool sd = Near(s->xBottomLeft, s->xBottomRight);
    const bool qd = Near(q->xBottomLeft, q->xBottomRight);
    if (!sd && !qd) {
        s->below[0] = t->below[0];
        q->below[0] = t->below[1] ? t->below[1] : t->below[0];
    } else if (qd && !sd) {
        s->below[0] = t->below[0], s->below[1] = t->below[1];
    } else if (sd && !qd) {
        q->below[0] = t->below[0], q->below[1] = t->below[1];
    }
    // With two lower neighbours, each one gets the piece that was linked to it as its upper
    // neighbour.
    if (t->below[1]) {
        for (Trap* piece : {s, q})
            for (Trap* b : piece->below)
                if (b)
                    b->above[0] = piece;
        return true;
    }
    Trap* b = t->below[0];
    if (!b)
        return true;
    if (!Check(b->above[0] != nullptr, "below->above[0]"))
        return false;
    // Null keeps a right piece without width from being entered as an upper neighbour.
    Trap* qs = qd ? nullptr : q;
    if (b->above[1] && b->above[0] == t) {
        if (sd)
            b->above[0] = b->above[1], b->above[1] = nullptr;
        else
            b->above[0] = s;
    } else if (b->above[1]) {
        if (!Check(b->above[1] == t, "below->above[1] == orig"))
            return false;
        b->above[1] = qs;
    } else if (sd) {
        b->above[0] = qs, b->above[1] = nullptr;
    } else {
        b->above[0] = s, b->above[1] = qs;
    }
    return true;
}

// The mirror image of BottomEnd for the topmost crossed trapezoid, using the widths at the top. It
// has to run before the pieces are merged, because merging copies the upper links set here.
bool Builder::TopEnd(Trap* t, Trap* s, Trap* q) {
    const bool sd = Near(s->xTopLeft, s->xTopRight);
    const bool qd = Near(q->xTopLeft, q->xTopRight);
    if (!sd && !qd) {
        s->above[0] = t->above[0];
        q->above[0] = t->above[1] ? t->above[1] : t->above[0];
    } else if (qd && !sd) {
        s->above[0] = t->above[0], s->above[1] = t->above[1];
    } else if (sd && !qd) {
        q->above[0] = t->above[0], q->above[1] = t->above[1];
    }
    // Two upper neighbours mean each is linked back to the piece it now rests on.
    if (t->above[1]) {
        for (Trap* piece : {s, q})
            for (Trap* a : piece->above)
                if (a)
                    a->below[0] = piece;
        return true;
    }
    Trap* a = t->above[0];
    if (!a)
        return true;
    if (!Check(a->below[0] != nullptr, "above->below[0]"))
        return false;
    Trap* qs = qd ? nullptr : q;
    if (a->below[1] && a->below[0] == t) {
        if (sd)
            a->below[0] = a->below[1], a->below[1] = nullptr;
        else
            a->below[0] = s;
    } else if (a->below[1]) {
        if (!Check(a->below[1] == t, "above->below[1] == orig"))
            return false;
        a->below[1] = qs;
    } else {
        if (!Check(a->below[0] == t, "above->below[0] == orig"))
            return false;
        if (sd)
            a->below[0] = qs, a->below[1] = nullptr;
        else
            a->below[0] = s, a->below[1] = qs;
    }
    return true;
}
