// The segment splitting tree of one plane build: a two-way space partition
// of the segments inserted so far. For a new segment it finds where the
// segment meets earlier ones (crossings, shared ends, collinear overlaps),
// gives those places as sorted breakpoints along it and stores the segment
// in every empty slot it reaches. Comparisons are exact; the builder's one
// tolerance is not used here.
#include "Engine/Map/Path/PathBuild.h"

#include <algorithm>
#include <cmath>

using namespace IPath;

struct PathSplitTree::Node {
    double x0, y0, x1, y1, dx, dy;
    Node* left;   // where dx * (P.y - y0) - dy * (P.x - x0) > 0
    Node* right;  // where it is < 0
};

// A covered parameter range of the segment in hand; the list stays sorted
// and disjoint.
struct PathSplitTree::Range {
    double start, end;
    Range* next;
};

void PathSplitTree::Free() {
    m_root = nullptr;
    m_ranges = nullptr;
    m_nodePool.FreeAll();
    m_rangePool.FreeAll();
    m_stack.Trim(0);
    m_slots.Trim(0);
}

void PathSplitTree::AddRange(double start, double end) {
    Range** at = &m_ranges;
    while (*at && (*at)->end < start)
        at = &(*at)->next;
    Range* r = *at;
    if (!r || r->start > end) {
        Range* fresh = static_cast<Range*>(m_rangePool.Alloc(sizeof(Range), "IPath::RangeEntry"));
        *fresh = {start, end, r};
        *at = fresh;
        return;
    }
    r->start = std::min(start, r->start);
    r->end = std::max(end, r->end);
    while (r->next && r->next->start <= r->end) {
        Range* absorbed = r->next;
        r->end = std::max(r->end, absorbed->end);
        r->next = absorbed->next;
        m_rangePool.Free(absorbed);
    }
}

void PathSplitTree::VisitBoth(Node* n) {
    for (Node** child : {&n->left, &n->right}) {
        if (*child)
            m_stack.Add(*child);
        else
            m_slots.Add(child);
    }
}

void PathSplitTree::Insert(const PathSegment& g, PathSegment* clipped,
                           TArray<PathBreakpoint>* breakpoints) {
    *clipped = g;
    auto newNode = [&](const PathSegment& s) {
        Node* n = static_cast<Node*>(m_nodePool.Alloc(sizeof(Node), "IPath::BspNode"));
        *n = {s.x0, s.y0, s.x1, s.y1, s.dx, s.dy, nullptr, nullptr};
        return n;
    };
    TArray<PathBreakpoint>& bp = *breakpoints;
    bp.SetCount(0);
    bp.Add({0.0, true, false});
    bp.Add({1.0, true, false});
    if (!m_root) {
        m_root = newNode(g);
        return;
    }
    while (Range* r = m_ranges) {
        m_ranges = r->next;
        m_rangePool.Free(r);
    }
    m_slots.SetCount(0);
    m_stack.SetCount(0);
    m_stack.Add(m_root);

    const double gx1 = g.x0 + g.dx, gy1 = g.y0 + g.dy;
    while (m_stack.Count()) {
        Node* n = m_stack[m_stack.Count() - 1];
        m_stack.SetCount(m_stack.Count() - 1);
        while (n) {
            bool visitedBoth = false;
            const double den = g.dx * n->dy - g.dy * n->dx;
            if (den != 0.0) {
                const double k = (n->dx * (g.y0 - n->y0) - n->dy * (g.x0 - n->x0)) / den;
                const double l = (g.dx * (g.y0 - n->y0) - g.dy * (g.x0 - n->x0)) / den;
                const bool atEnd = l == 0.0 || l == 1.0;
                if (k == 0.0 && atEnd)
                    bp[0].newVertex = false;
                else if (k == 1.0 && atEnd)
                    bp[1].newVertex = false;
                else if (k > 0.0 && k < 1.0) {
                    if (atEnd)
                        bp.Add({k, false, false});
                    else if (l > 0.0 && l < 1.0)
                        bp.Add({k, true, false});
                    VisitBoth(n);
                    visitedBoth = true;
                }
            } else if (g.dx * (n->y1 - g.y0) == g.dy * (n->x1 - g.x0)) {
                // Collinear.
                if ((g.x0 == n->x0 && g.y0 == n->y0) || (g.x0 == n->x1 && g.y0 == n->y1))
                    bp[0].newVertex = false;
                if ((gx1 == n->x0 && gy1 == n->y0) || (gx1 == n->x1 && gy1 == n->y1))
                    bp[1].newVertex = false;
                double s, r;
                if (std::fabs(g.dy) >= std::fabs(g.dx))
                    s = (n->y0 - g.y0) / g.dy, r = (n->y1 - g.y0) / g.dy;
                else
                    s = (n->x0 - g.x0) / g.dx, r = (n->x1 - g.x0) / g.dx;
                if (s > r)
                    std::swap(s, r);
                if (s > 0.0 && s < 1.0)
                    bp.Add({s, false, false});
                if (r > 0.0) {
                    if (r < 1.0)
                        bp.Add({r, false, false});
                    if (s < 1.0)
                        AddRange(s, r);
                }
            }
            if (visitedBoth)
                break;
            const double a = (g.x0 - n->x0) * n->dy - (g.y0 - n->y0) * n->dx;
            const double b = (gx1 - n->x0) * n->dy - (gy1 - n->y0) * n->dx;
            Node** next = nullptr;
            if (a < 0.0 && b < 0.0)
                next = &n->left;
            else if (a > 0.0 && b > 0.0)
                next = &n->right;
            if (!next) {
                VisitBoth(n);
                break;
            }
            if (!*next) {
                m_slots.Add(next);
                break;
            }
            n = *next;
        }
    }

    // Wholly on earlier segments: nothing to insert or store.
    const Range* first = m_ranges;
    while (first && first->end < 0.0)
        first = first->next;
    if (first && first->start <= 0.0 && first->end >= 1.0) {
        bp.SetCount(0);
        return;
    }

    std::sort(bp.begin(), bp.end(),
              [](const PathBreakpoint& x, const PathBreakpoint& y) { return x.t < y.t; });
    uint32_t kept = 0;
    const Range* range = m_ranges;
    for (uint32_t i = 0; i < bp.Count(); ++i) {
        const PathBreakpoint b = bp[i];
        while (range && range->end <= b.t)
            range = range->next;
        if (range && range->start < b.t && b.t < range->end)
            continue;
        if (kept && bp[kept - 1].t == b.t) {
            bp[kept - 1].newVertex = bp[kept - 1].newVertex && b.newVertex;
            continue;
        }
        bp[kept++] = b;
    }
    bp.SetCount(kept);
    // Marks the pieces that run along a covered range (their ends are
    // breakpoints, so a piece lies wholly inside or outside each range).
    range = m_ranges;
    for (uint32_t i = 0; i + 1 < kept; ++i) {
        const double mid = 0.5 * (bp[i].t + bp[i + 1].t);
        while (range && range->end < mid)
            range = range->next;
        bp[i].coveredAfter = range && range->start <= mid;
    }

    const double t0 = bp[0].t, t1 = bp[kept - 1].t;
    clipped->x0 = g.x0 + t0 * g.dx, clipped->y0 = g.y0 + t0 * g.dy;
    clipped->x1 = g.x0 + t1 * g.dx, clipped->y1 = g.y0 + t1 * g.dy;
    clipped->dx = clipped->x1 - clipped->x0, clipped->dy = clipped->y1 - clipped->y0;
    for (Node** slot : m_slots)
        *slot = newNode(*clipped);
}
