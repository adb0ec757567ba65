// The segment splitting tree of one plane build. For a new segment it finds
// where the segment meets earlier ones (crossings, shared ends, collinear
// overlaps), gives those places as sorted breakpoints along it and stores
// the segment for later ones. Comparisons are exact; the builder's one
// tolerance is not used here.
//
// The earlier segments are found through a grid of square cells hashed by
// their (column, row): a stored segment is registered in every cell of the
// columns it spans, from the row where it enters the column to the row where
// it leaves it, widened by one row either side; a new segment looks in the
// same cells without the margin. Any point two segments share lies in one
// column of both (column bounds are exact), and in that column the new
// segment's row range holds it while the stored one's, wider by a row, holds
// it whatever the rounding of the row ends. So every segment that touches
// the new one is compared with it, once (stamped), and the answer depends
// only on which segments touch: it is the same in any order of the cells or
// registrations. Storage is linear in the segments and the cells they cross,
// unlike a partition tree, whose copies of segments through shared vertices
// and along shared lines can double at every level.
#include "Engine/Map/Path/PathBuild.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace IPath;

struct PathSplitTree::Range {
    double start, end;
    Range* next;
};

namespace {

constexpr double CELL_SIZE = 256.0;
// Cell indices are clamped to +-CELL_LIMIT (input coordinates stay within
// PATH_BUILD_COORD_LIMIT, 512 cells); 12 bits each in a key.
constexpr int CELL_LIMIT = 2047;
constexpr uint32_t NO_REGISTRATION = 0xFFFFFFFF;
constexpr uint32_t FIRST_CELL_SLOTS = 1024;

int CellIndex(double v) {
    const double c = std::floor(v / CELL_SIZE);
    return c < -CELL_LIMIT ? -CELL_LIMIT : c > CELL_LIMIT ? CELL_LIMIT : int(c);
}

uint32_t CellKey(int column, int row) {
    return (uint32_t(column + CELL_LIMIT + 1) << 12 | uint32_t(row + CELL_LIMIT + 1)) + 1;
}

uint32_t CellHash(uint32_t key, uint32_t mask) {
    return (key * 0x9E3779B1u >> 7) & mask;
}

// Calls f(key) for each cell of the segment's columns, rows widened by margin.
template <class F>
void ForEachCell(double x0, double y0, double x1, double y1, int margin, F f) {
    const double xa = std::min(x0, x1), xb = std::max(x0, x1);
    const double ya = std::min(y0, y1), yb = std::max(y0, y1);
    const int c0 = CellIndex(xa), c1 = CellIndex(xb);
    for (int c = c0; c <= c1; ++c) {
        double lo = ya, hi = yb;
        if (x0 != x1 && c0 != c1) {
            // The segment's y where it enters and leaves the column.
            const double left = std::max(xa, c * CELL_SIZE),
                         right = std::min(xb, (c + 1) * CELL_SIZE);
            const double slope = (y1 - y0) / (x1 - x0);
            double u = y0 + (left - x0) * slope, v = y0 + (right - x0) * slope;
            if (u > v)
                std::swap(u, v);
            lo = std::max(u, ya), hi = std::min(v, yb);
            if (lo > hi)
                lo = hi = std::clamp(lo, ya, yb);
        }
        const int r0 = std::max(CellIndex(lo) - margin, -CELL_LIMIT);
        const int r1 = std::min(CellIndex(hi) + margin, CELL_LIMIT);
        for (int r = r0; r <= r1; ++r)
            f(CellKey(c, r));
    }
}

}  // namespace

void PathSplitTree::Free() {
    m_ranges = nullptr;
    // The storage stays for the next plane the tree splits.
    m_rangePool.Recycle();
    m_segments.SetCount(0);
    m_registrations.SetCount(0);
    if (m_cells.Count())
        std::memset(static_cast<void*>(m_cells.Ptr()), 0, m_cells.Count() * sizeof(CellSlot));
    m_usedCells = 0;
}

PathSplitTree::CellSlot* PathSplitTree::FindCell(uint32_t key) {
    const uint32_t mask = m_cells.Count() - 1;
    if (!m_cells.Count())
        return nullptr;
    for (uint32_t i = CellHash(key, mask);; i = (i + 1) & mask) {
        CellSlot& slot = m_cells[i];
        if (slot.key == key)
            return &slot;
        if (!slot.key)
            return nullptr;
    }
}

PathSplitTree::CellSlot* PathSplitTree::AddCell(uint32_t key) {
    if (CellSlot* slot = FindCell(key))
        return slot;
    if (2 * (m_usedCells + 1) > m_cells.Count()) {
        // Grown by half the load at most: rehash every used slot.
        const uint32_t count = std::max(FIRST_CELL_SLOTS, 2 * m_cells.Count());
        TArray<CellSlot> old;
        old.SetCount(m_cells.Count());
        if (m_cells.Count())
            std::memcpy(static_cast<void*>(old.Ptr()), m_cells.Ptr(),
                        m_cells.Count() * sizeof(CellSlot));
        m_cells.SetCount(count);
        std::memset(static_cast<void*>(m_cells.Ptr()), 0, count * sizeof(CellSlot));
        const uint32_t mask = count - 1;
        for (const CellSlot& s : old) {
            if (!s.key)
                continue;
            uint32_t i = CellHash(s.key, mask);
            while (m_cells[i].key)
                i = (i + 1) & mask;
            m_cells[i] = s;
        }
    }
    const uint32_t mask = m_cells.Count() - 1;
    uint32_t i = CellHash(key, mask);
    while (m_cells[i].key)
        i = (i + 1) & mask;
    ++m_usedCells;
    m_cells[i] = {key, NO_REGISTRATION};
    return &m_cells[i];
}

void PathSplitTree::Store(const PathSegment& s) {
    const uint32_t index = m_segments.Add(Stored{s.x0, s.y0, s.x1, s.y1, s.dx, s.dy, m_stamp});
    ForEachCell(s.x0, s.y0, s.x1, s.y1, 1, [&](uint32_t key) {
        CellSlot* cell = AddCell(key);
        cell->head = m_registrations.Add(Registration{index, cell->head});
    });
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

// The new segment g against one stored segment n.
void PathSplitTree::Compare(const PathSegment& g, const Stored& n,
                            TArray<PathBreakpoint>* breakpoints) {
    TArray<PathBreakpoint>& bp = *breakpoints;
    const double den = g.dx * n.dy - g.dy * n.dx;
    if (den != 0.0) {
        const double k = (n.dx * (g.y0 - n.y0) - n.dy * (g.x0 - n.x0)) / den;
        const double l = (g.dx * (g.y0 - n.y0) - g.dy * (g.x0 - n.x0)) / den;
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
        }
        return;
    }
    if (g.dx * (n.y1 - g.y0) != g.dy * (n.x1 - g.x0))
        return;  // parallel, apart
    const double gx1 = g.x0 + g.dx, gy1 = g.y0 + g.dy;
    if ((g.x0 == n.x0 && g.y0 == n.y0) || (g.x0 == n.x1 && g.y0 == n.y1))
        bp[0].newVertex = false;
    if ((gx1 == n.x0 && gy1 == n.y0) || (gx1 == n.x1 && gy1 == n.y1))
        bp[1].newVertex = false;
    double s, r;
    if (std::fabs(g.dy) >= std::fabs(g.dx))
        s = (n.y0 - g.y0) / g.dy, r = (n.y1 - g.y0) / g.dy;
    else
        s = (n.x0 - g.x0) / g.dx, r = (n.x1 - g.x0) / g.dx;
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

void PathSplitTree::Insert(const PathSegment& g, PathSegment* clipped,
                           TArray<PathBreakpoint>* breakpoints) {
    *clipped = g;
    TArray<PathBreakpoint>& bp = *breakpoints;
    bp.SetCount(0);
    bp.Add({0.0, true, false});
    bp.Add({1.0, true, false});
    if (!m_segments.Count()) {
        Store(g);
        return;
    }
    while (Range* r = m_ranges) {
        m_ranges = r->next;
        m_rangePool.Free(r);
    }

    const uint32_t stamp = ++m_stamp;
    ForEachCell(g.x0, g.y0, g.x0 + g.dx, g.y0 + g.dy, 0, [&](uint32_t key) {
        const CellSlot* cell = FindCell(key);
        if (!cell)
            return;
        for (uint32_t at = cell->head; at != NO_REGISTRATION; at = m_registrations[at].next) {
            Stored& n = m_segments[m_registrations[at].segment];
            if (n.stamp == stamp)
                continue;
            n.stamp = stamp;
            Compare(g, n, breakpoints);
        }
    });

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
    Store(*clipped);
}
