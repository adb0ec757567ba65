// The terrain's walls and the tile map of the walkable terrain.
//
// The flood cuts the height samples into a grid of 96-unit tiles of two
// triangle cells (cell 0 = A-B-C, cell 1 = B-D-C with A, B, C, D the tile's
// top-left, top-right, bottom-left and bottom-right corners), one tile of
// border all round, classifies each cell by its slope, floods breadth first
// from every seed, and traces the border between flooded and other cells
// into closed loops (the flooded cell always on an edge's right in world
// coordinates, y growing as rows decrease), which are simplified into the
// walls of plane 0.
//
// Invariants of the flood: border cells are blocked, so the flood never
// leaves the grid; edges exist only on interior tiles, so the six cells
// around an edge's end lie in the grid. A trace that finds no way on (it
// cannot for a consistent grid) drops its loop with one log line.
//
// The tile map: the bytes of the 96-unit tiles that plane 0's trapezoids
// cover are cleared, row by row down each trapezoid.
//
// A trapezoid with non-finite bounds or no height paints nothing; a run is
// clipped to the map's bytes, and the rows are bounded by the map's, so
// damaged data cannot make the painting write outside it or run long; a
// row below the map's last paints nothing (far rows would otherwise wrap
// back into the map through a far negative column).
#include "Engine/Map/Path/PathBuild.h"
#include "Engine/Map/Path/PathMap.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Rand.h"
#include "Engine/Services/GridLineWalker.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <vector>

using namespace IPath;

namespace {

constexpr float TILE = 96.0f;

bool FloodFinite(const Trapezoid& t) {
    return std::isfinite(t.xTopLeft) && std::isfinite(t.xTopRight) && std::isfinite(t.yTop) &&
           std::isfinite(t.xBottomLeft) && std::isfinite(t.xBottomRight) &&
           std::isfinite(t.yBottom);
}

void Paint(const Trapezoid& t, const Coord2f& origin, const Coord2u& dims, uint8_t* tiles) {
    const double total = double(dims.x) * dims.y;
    double u = t.xTopLeft - origin.x, o = t.xTopRight - origin.x;
    double c = origin.y - t.yTop;
    const double d = origin.y - t.yBottom;
    const double height = double(t.yTop) - t.yBottom;
    const double b = TILE * (double(t.xBottomLeft) - t.xTopLeft) / height;
    const double a = TILE * (double(t.xBottomRight) - t.xTopRight) / height;
    if (c < -TILE) {  // rows above the map write nothing
        const double skip = std::floor(-c / TILE);
        c += TILE * skip;
        u += b * skip;
        o += a * skip;
    }
    for (uint32_t step = 0; c < d && step <= dims.y + 1; ++step) {
        const double row = std::floor(c / TILE);
        if (row >= dims.y)
            break;
        const double start = row * dims.x + std::floor(u / TILE);
        const double end = start + std::floor((o - u) / TILE) + 1;
        const double from = std::max(start, 0.0), to = std::min(end, total);
        if (from < to)
            std::fill(tiles + size_t(from), tiles + size_t(to), uint8_t(0));
        u += b;
        o += a;
        c += TILE;
    }
}

}  // namespace

void PathFillTileMap(PathState* path, const Coord2f& origin, const Coord2u& tileDims,
                     uint8_t* tileMap) {
    if (!path->staticData->map.Count())
        return;
    const PathMap& plane = path->staticData->map[0];
    for (uint32_t i = 0; i < plane.trapezoidCount; ++i) {
        const Trapezoid& t = plane.trapezoids[i];
        if (t.yTop != t.yBottom && FloodFinite(t))
            Paint(t, origin, tileDims, tileMap);
    }
}

// --- The terrain flood ---

namespace {

constexpr uint32_t CELL_BLOCKED = 0x01;
constexpr uint32_t CELL_STEEP = 0x02;
constexpr uint32_t CELL_FLOODED = 0x04;
constexpr uint32_t CELL_PROTECTED = 0x10;
constexpr uint32_t CELL_NEAR_PROTECTED = 0x20;
constexpr uint32_t CELL_PROP_LINE = CELL_PROTECTED | CELL_NEAR_PROTECTED;
constexpr float HALF_PI = 1.5707964f;
// A chord may pass a vertex at most this far (squared), the distances of
// one chord adding up to at most FLOOD_CHORD_SUM.
constexpr float FLOOD_CHORD_DIST2 = 18496.0f;
constexpr float FLOOD_CHORD_SUM = 300.0f;
constexpr uint32_t FLOOD_CHORD_MISSES = 7;

// Steps in (column, row) per direction.
constexpr int DIR_STEP[6][2] = {{1, 0}, {-1, 0}, {0, -1}, {0, 1}, {1, -1}, {-1, 1}};

struct FloodEdge {
    int32_t x0, y0;
    uint32_t dir;
    uint32_t cell;
    bool live;
};

// The least x in [-1, 1] whose acos is at most limit: as acos falls while x
// grows, acos(x) > limit exactly when x is below it, and the classes need
// no arc cosine per triangle.
float CosineBelowLimit(float limit) {
    auto key = [](float f) {
        const uint32_t b = std::bit_cast<uint32_t>(f);
        return b & 0x80000000u ? ~b : b | 0x80000000u;
    };
    auto value = [](uint32_t k) {
        return std::bit_cast<float>(k & 0x80000000u ? k & 0x7FFFFFFFu : ~k);
    };
    uint32_t lo = key(-1.0f), hi = key(1.0f);
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (std::acos(value(mid)) <= limit)
            hi = mid;
        else
            lo = mid + 1;
    }
    return value(lo);
}

uint64_t EdgeKey(int32_t x, int32_t y, uint32_t dir) {
    return uint64_t(uint32_t(x)) | uint64_t(uint32_t(y)) << 24 | uint64_t(dir) << 48;
}

class FloodGrid {
public:
    explicit FloodGrid(const PathFloodInputs& in);
    void Run(TArray<PathSegment>* segments);

private:
    uint32_t Cell(uint32_t column, uint32_t row, uint32_t k) const {
        return row * m_a + 2 * column + k;
    }
    float Height(uint32_t i, uint32_t j) const {
        return m_in.heights[size_t(j) * m_in.samplesX + i];
    }
    void Classify();
    // cos(slope) of a triangle from its corner heights (NaN when one is not finite).
    float SlopeCosine(uint32_t column, uint32_t row, uint32_t k) const;
    // The cell's slope: pi/2 on the border, the repeated column and row
    // those of their neighbours.
    float Slope(uint32_t cell) const;
    void MarkAround(uint32_t column, uint32_t row);
    void MarkLines();
    bool TileOf(float x, float y, bool clamp, uint32_t* column, uint32_t* row, uint32_t* k) const;
    void Flood(uint32_t start);
    void BuildEdges();
    void AddEdge(int32_t x0, int32_t y0, uint32_t dir, uint32_t cell);
    void Trace(TArray<PathSegment>* segments);

public:
    bool ChordCrossesProtected(const PathFloodPoint& a, const PathFloodPoint& b) const;

private:
    bool Flooded(int64_t cell) const {
        return cell >= 0 && cell < int64_t(m_flags.Count()) &&
               (m_flags[uint32_t(cell)] & CELL_FLOODED);
    }
    MapRectF GridRect() const {
        return {float(m_gx0), float(m_gy1 - PATH_FLOOD_TILE * m_h),
                float(m_gx0 + PATH_FLOOD_TILE * m_w), float(m_gy1)};
    }

    const PathFloodInputs& m_in;
    uint32_t m_w, m_h, m_a;
    double m_gx0, m_gy1;
    float m_steep, m_blocked, m_step;
    float m_steepCosine, m_blockedCosine;  // a cosine below these: steeper than the limit
    // One byte of CELL_ flags per cell; slopes are worked out from the
    // heights where the flood compares two (the rare steep steps).
    TArray<uint8_t> m_flags;
    TArray<uint32_t> m_ring;  // the flood's queue, a power of two
    std::vector<FloodEdge> m_edges;
    size_t m_oldest = 0;
    std::unordered_map<uint64_t, uint32_t> m_table;
    bool m_loggedTrace = false;
};

FloodGrid::FloodGrid(const PathFloodInputs& in)
    : m_in(in),
      m_w(in.samplesX + 2),
      m_h(in.samplesY + 2),
      m_a(2 * (in.samplesX + 2)),
      m_gx0(in.x0 - PATH_FLOOD_TILE),
      m_gy1(in.y1 + PATH_FLOOD_TILE) {
    const bool steepKind = in.mapKind == 0 || in.mapKind == 1;
    m_steep = steepKind ? 0.5235988f : 0.69813174f;
    m_blocked = steepKind ? 0.6108653f : 0.7853982f;
    m_step = steepKind ? 0.2617994f : 0.17453294f;
    m_steepCosine = CosineBelowLimit(m_steep);
    m_blockedCosine = CosineBelowLimit(m_blocked);
    // Every cell is written before it is read: the interior by Classify,
    // the rest here (and then by the border).
    m_flags.SetCount(m_a * m_h);
    std::fill(m_flags.Ptr(), m_flags.Ptr() + m_a, uint8_t(0));
    std::fill(m_flags.Ptr() + size_t(m_h - 1) * m_a, m_flags.Ptr() + size_t(m_h) * m_a, uint8_t(0));
    for (uint32_t r = 1; r + 1 < m_h; ++r)
        for (uint32_t c : {0u, m_w - 1})
            m_flags[Cell(c, r, 0)] = m_flags[Cell(c, r, 1)] = 0;
}

float FloodGrid::SlopeCosine(uint32_t c, uint32_t r, uint32_t k) const {
    const float a = Height(c - 1, r - 1), b = Height(c, r - 1);
    const float cc = Height(c - 1, r), d = Height(c, r);
    const float h[3] = {k ? b : a, k ? d : b, cc};
    if (!std::isfinite(h[0]) || !std::isfinite(h[1]) || !std::isfinite(h[2]))
        return std::numeric_limits<float>::quiet_NaN();
    // (P0 - P1) x (P2 - P1) with the corners 96 apart.
    const double ux = k ? 0 : -96, uy = k ? 96 : 0, vx = -96, vy = k ? 0 : -96;
    const double uz = double(h[0]) - h[1], vz = double(h[2]) - h[1];
    const float nxv = float(uy * vz - uz * vy), nyv = float(uz * vx - ux * vz);
    const float nz = float(ux * vy - uy * vx);
    float inv = nxv * nxv + nyv * nyv + nz * nz;
    MathRSqrt(&inv);
    return nz * inv;
}

float FloodGrid::Slope(uint32_t cell) const {
    const uint32_t row = cell / m_a, column = (cell % m_a) / 2;
    if (row == 0 || row + 1 == m_h || column == 0 || column + 1 == m_w)
        return HALF_PI;
    const float cosine = SlopeCosine(std::min(column, m_in.samplesX - 1),
                                     std::min(row, m_in.samplesY - 1), cell & 1);
    return std::isnan(cosine) ? HALF_PI : std::acos(std::clamp(cosine, -1.0f, 1.0f));
}

void FloodGrid::Classify() {
    const uint32_t nx = m_in.samplesX, ny = m_in.samplesY;
    for (uint32_t r = 1; r < ny; ++r)
        for (uint32_t c = 1; c < nx; ++c)
            for (uint32_t k = 0; k < 2; ++k) {
                const float cosine = SlopeCosine(c, r, k);
                uint8_t flags = 0;
                if (std::isnan(cosine)) {
                    flags = CELL_BLOCKED;  // damaged samples wall the triangle in
                } else {
                    const float h0 = Height(c - (k ? 0 : 1), r - 1);
                    const float h1 = k ? Height(c, r) : Height(c, r - 1);
                    const float h2 = Height(c - 1, r);
                    if (m_in.belowZero && h0 >= 0.0f)
                        flags = 0;
                    else if ((h0 > 40.0f && h1 > 40.0f && h2 > 40.0f) || cosine < m_blockedCosine)
                        flags = CELL_BLOCKED;
                    else if (cosine < m_steepCosine)
                        flags = CELL_STEEP;
                }
                m_flags[Cell(c, r, k)] = flags;
            }
    // Column X repeats column X - 1, row Y repeats row Y - 1.
    for (uint32_t r = 1; r < ny; ++r)
        for (uint32_t k = 0; k < 2; ++k)
            m_flags[Cell(nx, r, k)] = m_flags[Cell(nx - 1, r, k)];
    std::copy(m_flags.Ptr() + size_t(ny - 1) * m_a, m_flags.Ptr() + size_t(ny) * m_a,
              m_flags.Ptr() + size_t(ny) * m_a);
}

void FloodGrid::MarkAround(uint32_t column, uint32_t row) {
    const uint32_t c0 = column < 2 ? 0 : column - 2, c1 = std::min(column + 2, m_w - 1);
    const uint32_t r0 = row < 2 ? 0 : row - 2, r1 = std::min(row + 2, m_h - 1);
    for (uint32_t r = r0; r <= r1; ++r)
        for (uint32_t c = c0; c <= c1; ++c)
            m_flags[Cell(c, r, 0)] |= CELL_NEAR_PROTECTED,
                m_flags[Cell(c, r, 1)] |= CELL_NEAR_PROTECTED;
    m_flags[Cell(column, row, 0)] = CELL_PROP_LINE;
    m_flags[Cell(column, row, 1)] = CELL_PROP_LINE;
}

void FloodGrid::MarkLines() {
    CGridLineWalker walker;
    walker.Init(GridRect(), {m_w, m_h});
    const float* p = m_in.linePoints;
    for (uint32_t i = 0; i + 1 < m_in.linePointCount; i += 2) {
        const Coord2f a{p[4 * (i / 2)], p[4 * (i / 2) + 1]},
            b{p[4 * (i / 2) + 2], p[4 * (i / 2) + 3]};
        if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(b.x) ||
            !std::isfinite(b.y))
            continue;
        if (!walker.StartSegment(a, b))
            continue;
        do
            MarkAround(walker.Column(), walker.Row());
        while (walker.Next());
    }
}

bool FloodGrid::TileOf(float x, float y, bool clamp, uint32_t* column, uint32_t* row,
                       uint32_t* k) const {
    if (!std::isfinite(x) || !std::isfinite(y))
        return false;
    double fx = (double(x) - m_gx0) / PATH_FLOOD_TILE, fy = (m_gy1 - double(y)) / PATH_FLOOD_TILE;
    if (clamp) {
        fx = std::clamp(fx, 0.0, double(m_w)), fy = std::clamp(fy, 0.0, double(m_h));
    } else if (fx < 0 || fy < 0 || fx >= m_w || fy >= m_h) {
        return false;
    }
    const double cx = std::min(std::floor(fx), double(m_w - 1));
    const double cy = std::min(std::floor(fy), double(m_h - 1));
    *column = uint32_t(cx), *row = uint32_t(cy);
    *k = (fx - cx) + (fy - cy) > 1.0 ? 1 : 0;
    return true;
}

void FloodGrid::Flood(uint32_t start) {
    if (m_flags[start] & (CELL_BLOCKED | CELL_FLOODED))
        return;
    // Cells are marked as they are queued, so each is queued once; the
    // flooded set is the same as marking them when taken (which cells a
    // cell lets in does not depend on the order). The ring holds the front.
    if (!m_ring.Count())
        m_ring.SetCount(4096);
    uint32_t mask = m_ring.Count() - 1;
    uint32_t head = 0, tail = 0;
    m_flags[start] |= CELL_FLOODED;
    m_ring[tail++ & mask] = start;
    while (head != tail) {
        const uint32_t cell = m_ring[head++ & mask];
        const bool second = cell & 1;
        const uint32_t next[3] = {cell ^ 1u, second ? cell + 1 : cell - 1,
                                  second ? cell + m_a - 1 : cell - m_a + 1};
        for (uint32_t n : next) {
            const uint8_t f = m_flags[n];
            if (f & (CELL_BLOCKED | CELL_FLOODED))
                continue;
            if ((f & CELL_STEEP) && !(std::fabs(Slope(n) - Slope(cell)) < m_step))
                continue;
            m_flags[n] = uint8_t(f | CELL_FLOODED);
            if (tail - head == m_ring.Count()) {
                // Full: double it, the queued cells in order from slot 0.
                const uint32_t count = m_ring.Count();
                TArray<uint32_t> grown;
                grown.SetCount(2 * count);
                for (uint32_t i = 0; i < count; ++i)
                    grown[i] = m_ring[(head + i) & mask];
                m_ring = std::move(grown);
                mask = m_ring.Count() - 1;
                head = 0, tail = count;
            }
            m_ring[tail++ & mask] = n;
        }
    }
}

void FloodGrid::AddEdge(int32_t x0, int32_t y0, uint32_t dir, uint32_t cell) {
    m_table.emplace(EdgeKey(x0, y0, dir), uint32_t(m_edges.size()));
    m_edges.push_back({x0, y0, dir, cell, true});
}

void FloodGrid::BuildEdges() {
    m_edges.clear();
    m_table.clear();
    m_oldest = 0;
    for (uint32_t r = 1; r + 1 < m_h; ++r)
        for (uint32_t c = 1; c + 1 < m_w; ++c) {
            const int32_t x = int32_t(c), y = int32_t(r);
            const uint32_t c0 = Cell(c, r, 0), c1 = c0 + 1;
            if (m_flags[c0] & CELL_FLOODED) {
                if (!Flooded(c1))
                    AddEdge(x + 1, y, 5, c0);  // B -> C
                if (!Flooded(int64_t(c0) - 1))
                    AddEdge(x, y + 1, 2, c0);  // C -> A
                if (!Flooded(int64_t(c0) - m_a + 1))
                    AddEdge(x, y, 0, c0);  // A -> B
            }
            if (m_flags[c1] & CELL_FLOODED) {
                if (!Flooded(c1 + 1))
                    AddEdge(x + 1, y, 3, c1);  // B -> D
                if (!Flooded(c0))
                    AddEdge(x, y + 1, 4, c1);  // C -> B
                if (!Flooded(int64_t(c1) + m_a - 1))
                    AddEdge(x + 1, y + 1, 1, c1);  // D -> C
            }
        }
}

// Cell offsets around an edge's end and the direction after candidate i.
struct TurnRow {
    int32_t offset[6];  // multiples of a in the second member
    int32_t offsetA[6];
    uint32_t next[5];
};
constexpr TurnRow TURNS[6] = {
    {{0, 1, 2, 3, 2, 1}, {0, 0, 0, -1, -1, -1}, {5, 3, 0, 4, 2}},
    {{0, -1, -2, -3, -2, -1}, {0, 0, 0, 1, 1, 1}, {4, 2, 1, 5, 3}},
    {{0, 1, 0, -1, -2, -1}, {0, -1, -1, -1, 0, 0}, {0, 4, 2, 1, 5}},
    {{0, -1, 0, 1, 2, 1}, {0, 1, 1, 1, 0, 0}, {1, 5, 3, 0, 4}},
    {{0, 1, 2, 1, 0, -1}, {0, 0, -1, -1, -1, 0}, {3, 0, 4, 2, 1}},
    {{0, -1, -2, -1, 0, 1}, {0, 0, 1, 1, 1, 0}, {2, 1, 5, 3, 0}},
};

double FloodCross(double ax, double ay, double bx, double by) {
    return ax * by - ay * bx;
}

// Whether every vertex strictly between r and s lies left of the chord,
// near it, and (when near a protected tile) the chord crosses none.
bool ChordAcceptable(const PathFloodPoint* v, uint32_t r, uint32_t s, void* user,
                     bool (*chordBlocked)(void*, const PathFloodPoint&, const PathFloodPoint&)) {
    const double cx = double(v[s].x) - v[r].x, cy = double(v[s].y) - v[r].y;
    float len2 = float(cx * cx + cy * cy);
    if (len2 > 0)
        MathReciprocal(&len2);  // a closing chord of no length measures from its end
    double sum = 0;
    bool nearProtected = false;
    for (uint32_t p = r + 1; p < s; ++p) {
        const double px = double(v[p].x) - v[r].x, py = double(v[p].y) - v[r].y;
        if (FloodCross(cx, cy, px, py) < 0)
            return false;
        const double t = std::clamp((px * cx + py * cy) * len2, 0.0, 1.0);
        const double dx = px - t * cx, dy = py - t * cy;
        const double d2 = dx * dx + dy * dy;
        if (d2 > FLOOD_CHORD_DIST2)
            return false;
        sum += std::sqrt(d2);
        if (sum > FLOOD_CHORD_SUM)
            return false;
        nearProtected |= (v[p].flags & CELL_NEAR_PROTECTED) != 0;
    }
    return !nearProtected || !chordBlocked || !chordBlocked(user, v[r], v[s]);
}

bool SamePos(const PathFloodPoint& a, const PathFloodPoint& b) {
    return a.x == b.x && a.y == b.y;
}

}  // namespace

void IPath::PathFloodSimplify(TArray<PathFloodPoint>* loop, void* user,
                              bool (*chordBlocked)(void*, const PathFloodPoint&,
                                                   const PathFloodPoint&)) {
    const uint32_t n = loop->Count();
    if (n < 3) {
        loop->SetCount(0);
        return;
    }
    const PathFloodPoint* v = loop->Ptr();
    const uint32_t last = n - 1;
    TArray<PathFloodPoint> out;
    out.Add(v[0]);
    for (uint32_t r = 0; r < last;) {
        uint32_t best = r + 1, misses = 0;
        for (uint32_t s = r + 2; s <= last && misses < FLOOD_CHORD_MISSES; ++s) {
            if (ChordAcceptable(v, r, s, user, chordBlocked))
                best = s, misses = 0;
            else
                ++misses;
        }
        r = best;
        const PathFloodPoint& w = v[r];
        if (SamePos(w, out.Top()))
            continue;
        const uint32_t m = out.Count();
        if (m >= 2) {
            const PathFloodPoint &p1 = out[m - 2], &p2 = out[m - 1];
            if (FloodCross(double(p2.x) - p1.x, double(p2.y) - p1.y, double(w.x) - p2.x,
                           double(w.y) - p2.y) == 0) {
                out[m - 1] = w;
                // The replaced vertex may now equal the one before it.
                if (SamePos(out[m - 1], out[m - 2]))
                    out.Pop();
                continue;
            }
        }
        out.Add(w);
    }
    // Near-right corners become right angles, snapped to whole units.
    const uint32_t m = out.Count();
    for (uint32_t i = 1; i + 1 < m; ++i) {
        PathFloodPoint& q = out[i];
        const PathFloodPoint& prev = out[i - 1];
        const PathFloodPoint& next = i + 2 == m ? out[0] : out[i + 1];
        const double ax = double(prev.x) - q.x, ay = double(prev.y) - q.y;
        const double bx = double(next.x) - q.x, by = double(next.y) - q.y;
        const double dot = ax * bx + ay * by;
        if (dot <= 0)
            continue;
        const double a2 = ax * ax + ay * ay, b2 = bx * bx + by * by;
        const double cos2 = dot * dot / (a2 * b2);
        if (!(cos2 > 0.75 ||
              (cos2 > 0.49999997 && (a2 <= FLOOD_CHORD_DIST2 || b2 <= FLOOD_CHORD_DIST2))))
            continue;
        double x, y;
        if (a2 > b2)
            x = q.x + ax * (dot / a2), y = q.y + ay * (dot / a2);
        else
            x = q.x + bx * (dot / b2), y = q.y + by * (dot / b2);
        q.x = float(std::round(x)), q.y = float(std::round(y));
    }
    loop->SetCount(0);
    for (const PathFloodPoint& p : out)
        if (!loop->Count() || !SamePos(p, loop->Top()))
            loop->Add(p);
    if (loop->Count() < 4)
        loop->SetCount(0);
}

namespace {

bool FloodChordBlocked(void* user, const PathFloodPoint& a, const PathFloodPoint& b);

}  // namespace

void FloodGrid::Trace(TArray<PathSegment>* segments) {
    TArray<PathFloodPoint> loop;
    while (true) {
        while (m_oldest < m_edges.size() && !m_edges[m_oldest].live)
            ++m_oldest;
        if (m_oldest == m_edges.size())
            break;
        FloodEdge first = m_edges[m_oldest];
        m_edges[m_oldest].live = false;
        m_table.erase(EdgeKey(first.x0, first.y0, first.dir));
        loop.SetCount(0);
        auto world = [&](int32_t x, int32_t y, uint32_t cell) {
            return PathFloodPoint{float(m_gx0 + PATH_FLOOD_TILE * x),
                                  float(m_gy1 - PATH_FLOOD_TILE * y), m_flags[cell]};
        };
        loop.Add(world(first.x0, first.y0, first.cell));
        FloodEdge e = first;
        bool closed = false;
        for (size_t guard = 0; guard <= m_edges.size(); ++guard) {
            const int32_t ex = e.x0 + DIR_STEP[e.dir][0], ey = e.y0 + DIR_STEP[e.dir][1];
            loop.Add(world(ex, ey, e.cell));
            const TurnRow& t = TURNS[e.dir];
            int candidate = -1;
            for (int i = 0; i < 5; ++i)
                if (!Flooded(int64_t(e.cell) + t.offset[i + 1] + int64_t(t.offsetA[i + 1]) * m_a)) {
                    candidate = i;
                    break;
                }
            if (candidate < 0)
                break;
            const int64_t cell =
                int64_t(e.cell) + t.offset[candidate] + int64_t(t.offsetA[candidate]) * m_a;
            const uint32_t dir = t.next[candidate];
            if (ex == first.x0 && ey == first.y0 && dir == first.dir) {
                closed = true;
                break;
            }
            const auto found = m_table.find(EdgeKey(ex, ey, dir));
            if (found == m_table.end())
                break;
            m_edges[found->second].live = false;
            e = m_edges[found->second];
            m_table.erase(found);
            (void)cell;
        }
        if (!closed) {
            if (!m_loggedTrace)
                LogMsg(LOG_ERROR,
                       "Terrain flood: an outline at grid (%d, %d) does not close; left out",
                       first.x0, first.y0);
            m_loggedTrace = true;
            continue;
        }
        PathFloodSimplify(&loop, this, FloodChordBlocked);
        for (uint32_t i = 0; i + 1 < loop.Count(); ++i) {
            double ax = loop[i].x, ay = loop[i].y, bx = loop[i + 1].x, by = loop[i + 1].y;
            if (by > ay || (by == ay && bx > ax))
                std::swap(ax, bx), std::swap(ay, by);
            if (ax == bx && ay == by)
                continue;
            segments->Add(PathSegment{ax, ay, bx, by, bx - ax, by - ay, 0, -1});
        }
    }
}

void FloodGrid::Run(TArray<PathSegment>* segments) {
    Classify();
    MarkLines();
    uint32_t column, row, k;
    for (uint32_t i = 0; i < m_in.seedCount; ++i)
        if (TileOf(m_in.seeds[2 * i], m_in.seeds[2 * i + 1], true, &column, &row, &k))
            MarkAround(column, row);
    for (uint32_t c = 0; c < m_w; ++c)
        for (uint32_t r : {0u, m_h - 1})
            for (uint32_t j = 0; j < 2; ++j)
                m_flags[Cell(c, r, j)] = CELL_BLOCKED;
    for (uint32_t r = 0; r < m_h; ++r)
        for (uint32_t c : {0u, m_w - 1})
            for (uint32_t j = 0; j < 2; ++j)
                m_flags[Cell(c, r, j)] = CELL_BLOCKED;
    for (uint32_t i = 0; i < m_in.seedCount; ++i) {
        if (!TileOf(m_in.seeds[2 * i], m_in.seeds[2 * i + 1], true, &column, &row, &k))
            continue;
        Flood(Cell(column, row, k));
        BuildEdges();
        Trace(segments);
    }
}

namespace {

bool FloodChordBlocked(void* user, const PathFloodPoint& a, const PathFloodPoint& b) {
    return static_cast<const FloodGrid*>(user)->ChordCrossesProtected(a, b);
}

}  // namespace

bool FloodGrid::ChordCrossesProtected(const PathFloodPoint& a, const PathFloodPoint& b) const {
    CGridLineWalker walker;
    walker.Init(GridRect(), {m_w, m_h});
    if (!walker.StartSegment({a.x, a.y}, {b.x, b.y}))
        return false;
    do {
        const uint32_t c = Cell(walker.Column(), walker.Row(), 0);
        if ((m_flags[c] | m_flags[c + 1]) & CELL_PROTECTED)
            return true;
    } while (walker.Next());
    return false;
}

namespace {}  // namespace

void IPath::PathFloodTerrain(const PathFloodInputs& in, TArray<PathSegment>* segments) {
    if (in.samplesX < 2 || in.samplesY < 2 || !in.heights) {
        // No triangle: nothing is walkable.
    } else if (in.samplesX > PATH_FLOOD_MAX_SAMPLES || in.samplesY > PATH_FLOOD_MAX_SAMPLES) {
        LogMsg(LOG_ERROR, "Terrain flood: %u x %u height samples are more than the flood takes",
               in.samplesX, in.samplesY);
    } else {
        if (in.linePointCount % 2)
            LogMsg(LOG_ERROR, "Terrain flood: an odd line point count (%u); the last is left out",
                   in.linePointCount);
        FloodGrid grid(in);
        grid.Run(segments);
    }
    CRandom random(0);
    const uint32_t n = segments->Count();
    for (uint32_t i = n; i-- > 0;)
        std::swap((*segments)[i], (*segments)[random.Get() % n]);
}
