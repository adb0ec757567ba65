// Terrain queries: grid mapping, altitude, normals and segment hits on the
// height field. See Engine/Map/Terrain/TrnQuery.h.
#include "Engine/Map/Terrain/TrnQuery.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/Terrain/TrnUpdate.h"
#include "Engine/Services/GridLineWalker.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace {

constexpr float TRN_QUERY_INF = std::numeric_limits<float>::infinity();
constexpr float XY = TRN_XY_DIST;
constexpr float HALF_SAMPLE = TRN_XY_DIST * 0.5f;
// Radii are capped here: a disc this wide covers any terrain from anywhere
// near it, and its square stays finite.
constexpr float MAX_RADIUS = 1.0e7f;
// World rectangles beyond this are refused before any rounding to integers.
constexpr float MAX_COORD = 1.0e8f;
constexpr float LEVEL_Z = -1.0f;

bool QueryFinite(float x, float y) {
    return std::isfinite(x) && std::isfinite(y);
}
bool QueryFinite(const Coord3f& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// max(radius, 1), NaN and negatives included, capped.
float QueryRadius(float radius) {
    if (!(radius > 1.0f))
        return 1.0f;
    return std::min(radius, MAX_RADIUS);
}

// v scaled by the fast reciprocal square root of its squared length; a zero
// (or non-finite) vector is left as it is.
Coord3f ScaleUnit(Coord3f v) {
    float len2 = v.x * v.x + v.y * v.y + v.z * v.z;
    if (!(len2 > 0.0f) || !std::isfinite(len2))
        return v;
    MathRSqrt(&len2);
    return Coord3f{v.x * len2, v.y * len2, v.z * len2};
}

Coord3f Sub(const Coord3f& a, const Coord3f& b) {
    return Coord3f{a.x - b.x, a.y - b.y, a.z - b.z};
}
Coord3f QueryCross(const Coord3f& a, const Coord3f& b) {
    return Coord3f{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float QueryDot(const Coord3f& a, const Coord3f& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

float Height(const TrnTerrain* terrain, uint32_t i, uint32_t j) {
    return terrain->mapMgr->heights.At(i, j);
}

// --- Altitude building blocks ---

// The edge from p along d against the disc of radius r around the origin
// (x and y only); lowers *edgeMin to the edge's highest point within it.
__attribute__((always_inline)) inline bool EdgeTest(const Coord3f& p, const Coord3f& d, float r,
                                                    float* edgeMin) {
    const float r2 = r * r;
    const float ex = p.x + d.x, ey = p.y + d.y;
    if (p.x * p.x + p.y * p.y < r2 && ex * ex + ey * ey < r2) {
        *edgeMin = std::min({*edgeMin, p.z, p.z + d.z});
        return true;
    }
    const float a = d.x * d.x + d.y * d.y;
    if (a == 0.0f)
        return false;  // no extent in the plane: it never crosses the circle
    const float b = 2.0f * (p.x * d.x + p.y * d.y);
    const float c = p.x * p.x + p.y * p.y - r2;
    const float discriminant = b * b - 4.0f * a * c;
    if (!(discriminant >= 0.0f))
        return false;
    const float s = std::sqrt(discriminant);
    const float half = 0.5f / a;
    const float ts[2] = {(-b + s) * half, (-b - s) * half};
    bool touched = false;
    for (float t : ts) {
        if (t >= 0.0f && t <= 1.0f) {
            *edgeMin = std::min(*edgeMin, p.z + t * d.z);
            touched = true;
        }
    }
    return touched;
}

// (px, py) in the clockwise triangle, its edges included.
bool InTriangle(const Coord3f& p0, const Coord3f& p1, const Coord3f& p2, float px, float py) {
    const Coord3f* v[3] = {&p0, &p1, &p2};
    for (uint32_t k = 0; k < 3; ++k) {
        const Coord3f& a = *v[k];
        const Coord3f& b = *v[(k + 1) % 3];
        if ((b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x) > 0.0f)
            return false;
    }
    return true;
}

// The highest point (smallest z) of the plane n.p + d = 0 (n.z not 0, n.x or
// n.y not 0; any length) over the rim of the disc of radius r: the rim point
// in the horizontal direction of steepest rise. Written with the horizontal
// length of n so that a nearly level plane loses no precision.
Coord3f PlaneHighestPoint(const Coord3f& n, float d, float r) {
    const float h = std::sqrt(n.x * n.x + n.y * n.y);
    const float scale = (n.z < 0.0f ? -r : r) / h;
    const float x = scale * n.x;
    const float y = scale * n.y;
    return Coord3f{x, y, -(n.x * x + n.y * y + d) / n.z};
}

// The full-resolution cells of chunk (kx, ky) inside the cell rectangle.
bool FullChunkPass(const TrnTerrain* terrain, uint32_t kx, uint32_t ky, const TrnGridRect& cells,
                   float cx, float cy, float r, uint32_t flags, float* altitude,
                   Coord3f* normalSum) {
    const uint32_t i0 = std::max(cells.x0, kx * TRN_CHUNK_SIZE);
    const uint32_t i1 = std::min(cells.x1, kx * TRN_CHUNK_SIZE + TRN_CHUNK_SIZE);
    const uint32_t j0 = std::max(cells.y0, ky * TRN_CHUNK_SIZE);
    const uint32_t j1 = std::min(cells.y1, ky * TRN_CHUNK_SIZE + TRN_CHUNK_SIZE);
    const TrnRect& t = terrain->rect;
    const float r2 = r * r;
    bool result = false;
    for (uint32_t j = j0; j < j1; ++j) {
        const float y = t.y1 - XY * float(j) - cy;
        float x = t.x0 + XY * float(i0) - cx;
        // The rows' nearest offset from the centre.
        const float ny = y < 0.0f ? y : (y - XY > 0.0f ? y - XY : 0.0f);
        // The integer i counts the cells; x only follows it.
        for (uint32_t i = i0; i < i1; ++i, x += XY) {  // NOLINT(cert-flp30-c)
            // A cell farther than r from the centre meets the disc nowhere.
            const float nx = x > 0.0f ? x : (x + XY < 0.0f ? x + XY : 0.0f);
            if (nx * nx + ny * ny > r2)
                continue;
            const Coord3f tl{x, y, Height(terrain, i, j)};
            const Coord3f tr{x + XY, y, Height(terrain, i + 1, j)};
            const Coord3f bl{x, y - XY, Height(terrain, i, j + 1)};
            const Coord3f br{x + XY, y - XY, Height(terrain, i + 1, j + 1)};
            // Every point of the cell lies at or below its highest sample: a
            // cell no higher than the answer so far changes nothing (and
            // that answer came from a touch).
            if (!(flags & TRN_ALT_NORMAL) && *altitude <= std::min({tl.z, tr.z, bl.z, br.z}))
                continue;
            const float x1 = x + XY, y1 = y - XY;
            if (x * x + y * y < r2 && x1 * x1 + y * y < r2 && x * x + y1 * y1 < r2 &&
                x1 * x1 + y1 * y1 < r2) {
                // A cell wholly inside the disc: the triangle test would find
                // its edges inside and the planes' rim points outside it.
                if (flags & TRN_ALT_HEIGHT)
                    *altitude = std::min({*altitude, tl.z, tr.z, bl.z, br.z});
                if (flags & TRN_ALT_NORMAL) {
                    const Coord3f a = TrnTriangleNormal(tl, tr, bl);
                    const Coord3f b = TrnTriangleNormal(tr, br, bl);
                    *normalSum = Coord3f{normalSum->x + a.x + b.x, normalSum->y + a.y + b.y,
                                         normalSum->z + a.z + b.z};
                }
                result = true;
                continue;
            }
            // The same holds for each triangle on its own.
            const bool heightOnly = !(flags & TRN_ALT_NORMAL);
            if (!heightOnly || *altitude > std::min({tl.z, tr.z, bl.z}))
                result |= TrnAltitudeTriangle(tl, tr, bl, r, flags, altitude, normalSum);
            if (!heightOnly || *altitude > std::min({tr.z, br.z, bl.z}))
                result |= TrnAltitudeTriangle(tr, br, bl, r, flags, altitude, normalSum);
        }
    }
    return result;
}

// --- The displayed surface ---

// Deep enough for a path of the triangle tree of a 32 x 32 box.
constexpr uint32_t NODE_STACK = 2 * TRN_LEVELS + 2;

struct LodPass {
    const TrnTerrain* terrain;
    uint32_t sx, sy;  // the chunk's first sample
    float ox, oy;     // its origin relative to the disc's centre
    float r;
    float* altitude;

    float H(uint32_t x, uint32_t y) const {
        return Height(terrain, sx + x, sy + y);
    }
    Coord3f Vertex(uint32_t x, uint32_t y) const {
        return Coord3f{ox + XY * float(x), oy - XY * float(y), H(x, y)};
    }

    // (touched, wholly inside) of box b; a single cell wholly inside gives
    // its highest sample here.
    bool BoxTest(uint32_t b, bool* inside) const {
        const uint32_t s = g_trnTable.boxSize[b];
        const TrnVertexPos c = g_trnTable.boxCorner[b];
        const float x0 = ox + XY * float(c.x), y0 = oy - XY * float(c.y);
        const float x1 = x0 + XY * float(s), y1 = y0 - XY * float(s);
        const float r2 = r * r;
        const uint32_t in = (x0 * x0 + y0 * y0 < r2) + (x1 * x1 + y0 * y0 < r2) +
                            (x0 * x0 + y1 * y1 < r2) + (x1 * x1 + y1 * y1 < r2);
        *inside = in == 4;
        if (in == 4 && s == 1)
            *altitude = std::min(
                {*altitude, H(c.x, c.y), H(c.x + 1, c.y), H(c.x, c.y + 1), H(c.x + 1, c.y + 1)});
        if (in)
            return true;
        return std::max(x0, -r) < std::min(x1, r) && std::max(y1, -r) < std::min(y0, r);
    }

    // A leaf box wholly inside the disc: the highest vertex it draws. (The
    // box's highest sample would answer for samples a coarse box does not
    // draw.)
    void DrawnVertexMin(const ChunkBoxSet& set, uint32_t b) const {
        const uint32_t size = g_trnTable.boxSize[b];
        const uint32_t shift = CHUNK_SIZE_LOG2 - uint32_t(std::countr_zero(size));
        const TrnVertexPos corner = g_trnTable.boxCorner[b];
        const uint32_t internal = 2 * size * size - 2;
        uint16_t stack[NODE_STACK];
        uint32_t depth = 0;
        stack[depth++] = 1;
        stack[depth++] = 0;
        while (depth) {
            const uint32_t t = stack[--depth];
            if (t < internal && set.IsTriSplit(b, t)) {
                ASSERT_TEXT(depth + 2 <= NODE_STACK, "the node stack holds a path of the tree");
                stack[depth++] = uint16_t(2 * t + 3);
                stack[depth++] = uint16_t(2 * t + 2);
                continue;
            }
            for (uint32_t k = 0; k < 3; ++k) {
                const TrnVertexPos p = g_trnTable.vertexPos[g_trnTable.nodeVertex[t][k]];
                *altitude =
                    std::min(*altitude, H((p.x >> shift) + corner.x, (p.y >> shift) + corner.y));
            }
        }
    }

    // The triangles of leaf box b under split set set.
    bool NodePass(const ChunkBoxSet& set, uint32_t b) const {
        const uint32_t size = g_trnTable.boxSize[b];
        const uint32_t shift = CHUNK_SIZE_LOG2 - uint32_t(std::countr_zero(size));
        const TrnVertexPos corner = g_trnTable.boxCorner[b];
        const uint32_t internal = 2 * size * size - 2;
        uint16_t stack[NODE_STACK];
        uint32_t depth = 0;
        stack[depth++] = 1;
        stack[depth++] = 0;
        bool result = false;
        Coord3f unused{};
        while (depth) {
            const uint32_t t = stack[--depth];
            const bool split = t < internal && set.IsTriSplit(b, t);
            Coord3f v[3];
            for (uint32_t k = 0; k < 3; ++k) {
                const TrnVertexPos p = g_trnTable.vertexPos[g_trnTable.nodeVertex[t][k]];
                v[k] = Vertex((p.x >> shift) + corner.x, (p.y >> shift) + corner.y);
            }
            if (!TrnAltitudeTriangle(v[0], v[1], v[2], r, split ? 0 : TRN_ALT_HEIGHT, altitude,
                                     &unused))
                continue;
            if (!split) {
                result = true;
                continue;
            }
            ASSERT_TEXT(depth + 2 <= NODE_STACK, "the node stack holds a path of the tree");
            stack[depth++] = uint16_t(2 * t + 3);
            stack[depth++] = uint16_t(2 * t + 2);
        }
        return result;
    }
};

// The chunk's displayed triangles, or its full-resolution cells when it
// has no object or no triangulation yet.
bool DisplayedChunkPass(TrnTerrain* terrain, Coord2u k, const TrnGridRect& cells,
                        const TrnCircle& disc, uint16_t* boxStack, uint16_t* leaves,
                        float* altitude) {
    TrnChunk* chunk = TrnChunkGridGet(&terrain->chunks, k);
    if (chunk && !chunk->FlagTest(CHUNK_FLAG_DESTROYED))
        TrnUpdateFinishChunk(terrain, chunk, 3);
    // The update may have released it; a chunk never triangulated has no
    // triangle map to read.
    chunk = TrnChunkGridGet(&terrain->chunks, k);
    if (!chunk || chunk->FlagTest(CHUNK_FLAG_DESTROYED) ||
        chunk->FlagTest(CHUNK_FLAG_NEIGHBOURS_DIRTY) || !chunk->m_activeBoxes)
        return FullChunkPass(terrain, k.x, k.y, cells, disc.x, disc.y, disc.radius, TRN_ALT_HEIGHT,
                             altitude, nullptr);
    const ChunkBoxSet& set = *chunk->m_activeBoxes;
    const LodPass pass{terrain,
                       k.x * TRN_CHUNK_SIZE,
                       k.y * TRN_CHUNK_SIZE,
                       chunk->m_origin.x - disc.x,
                       chunk->m_origin.y - disc.y,
                       disc.radius,
                       altitude};
    uint32_t leafCount = 0;
    bool result = false;
    if (!set.IsSplit(0)) {
        leaves[leafCount++] = 0;
    } else {
        uint32_t depth = 0;
        for (uint16_t b = 4; b >= 1; --b)
            boxStack[depth++] = b;
        while (depth) {
            const uint32_t b = boxStack[--depth];
            bool inside = false;
            if (!pass.BoxTest(b, &inside))
                continue;
            const bool split = b < TRN_SPLIT_BOXES && set.IsSplit(b);
            if (inside && !split) {
                if (g_trnTable.boxSize[b] > 1)
                    pass.DrawnVertexMin(set, b);
                result = true;
            } else if (split) {
                for (uint32_t c = 4; c >= 1; --c)
                    boxStack[depth++] = uint16_t(4 * b + c);
            } else {
                leaves[leafCount++] = uint16_t(b);
            }
        }
    }
    for (uint32_t i = 0; i < leafCount; ++i)
        result |= pass.NodePass(set, leaves[i]);
    return result;
}

// --- Rays ---

constexpr MathPlane ZERO_PLANE{0.0f, 0.0f, -1.0f, 0.0f};

// Where S -> E crosses the plane coming down onto its upper side, at or
// after minT.
bool PlaneHit(const MathPlane& plane, const Coord3f& s, const Coord3f& e, const Coord3f& u,
              float minT, float* t) {
    if (plane.nx * u.x + plane.ny * u.y + plane.nz * u.z > 0.0f)
        return false;  // running along the upward normal: it reaches the surface from below
    const float a = plane.nx * s.x + plane.ny * s.y + plane.nz * s.z + plane.d;
    const float b = plane.nx * e.x + plane.ny * e.y + plane.nz * e.z + plane.d;
    if ((a > 0.0f && b > 0.0f) || (a < 0.0f && b < 0.0f))
        return false;
    const float hit = a == b ? 0.0f : a / (a - b);
    if (!(hit >= minT))
        return false;
    *t = hit;
    return true;
}

// The plane through three points with the normal MathPlaneFromPoints gives,
// not made a unit: PlaneHit's signs and ratio do not depend on its length.
MathPlane PlaneThrough(const Coord3f& p0, const Coord3f& p1, const Coord3f& p2) {
    const Coord3f n = QueryCross(Sub(p2, p1), Sub(p0, p1));
    return MathPlane{n.x, n.y, n.z, -QueryDot(n, p0)};
}

bool ChunkHit(const TrnTerrain* terrain, Coord2u coord, const Coord3f& s, const Coord3f& e,
              const Coord3f& d, const Coord3f& u, float minT, float* t) {
    const TrnChunkBounds box = TrnMapChunkBounds(terrain, coord);
    if (std::min(s.x, e.x) > box.x1 || std::max(s.x, e.x) < box.x0 || std::min(s.y, e.y) > box.y1 ||
        std::max(s.y, e.y) < box.y0 || !(std::min(s.z, e.z) <= box.zMax) ||
        !(std::max(s.z, e.z) >= box.zMin))
        return false;
    CGridLineWalker walker;
    walker.Init(MapRectF{box.x0, box.y0, box.x1, box.y1}, Coord2u{TRN_CHUNK_SIZE, TRN_CHUNK_SIZE});
    if (!walker.StartSegment(Coord2f{s.x, s.y}, Coord2f{e.x, e.y}))
        return false;
    do {
        const uint32_t col = coord.x * TRN_CHUNK_SIZE + walker.Column();
        const uint32_t row = coord.y * TRN_CHUNK_SIZE + walker.Row();
        const float x = terrain->rect.x0 + XY * float(col);
        const float y = terrain->rect.y1 - XY * float(row);
        const Coord3f tl{x, y, Height(terrain, col, row)};
        const Coord3f tr{x + XY, y, Height(terrain, col + 1, row)};
        const Coord3f bl{x, y - XY, Height(terrain, col, row + 1)};
        const Coord3f br{x + XY, y - XY, Height(terrain, col + 1, row + 1)};
        float hit = 0.0f;
        if (PlaneHit(PlaneThrough(tl, tr, bl), s, e, u, minT, &hit)) {
            const float px = s.x + hit * d.x, py = s.y + hit * d.y;
            if (px >= tl.x && py <= tl.y && (py - tr.y) >= (px - tr.x)) {
                *t = hit;
                return true;
            }
        }
        if (PlaneHit(PlaneThrough(tr, br, bl), s, e, u, minT, &hit)) {
            const float px = s.x + hit * d.x, py = s.y + hit * d.y;
            if (px <= tr.x && py >= br.y && (py - bl.y) <= (px - bl.x)) {
                *t = hit;
                return true;
            }
        }
    } while (walker.Next());
    return false;
}

}  // namespace

// --- Grid mapping ---

Coord2f TrnQueryElementSize(uint32_t element) {
    ASSERT_TEXT(element < TRN_ELEMENTS, "the map refuses other grid elements first");
    return element == TRN_ELEMENT_CHUNK ? Coord2f{TRN_CHUNK_DIMS, TRN_CHUNK_DIMS}
                                        : Coord2f{TRN_XY_DIST, TRN_XY_DIST};
}

TrnGridRect TrnQuerySampleRect(const TrnTerrain* terrain) {
    ASSERT_TEXT(terrain, "a terrain");
    return TrnGridRect{0, 0, terrain->dims.x + 1, terrain->dims.y + 1};
}

bool TrnQueryNearestSample(const TrnTerrain* terrain, float x, float y, Coord2u* sample) {
    ASSERT_TEXT(terrain && sample, "a terrain and an output");
    const float dx = x - terrain->rect.x0;
    const float dy = terrain->rect.y1 - y;
    const float limitX = TRN_CHUNK_DIMS * float(terrain->gridDims.x) + HALF_SAMPLE;
    const float limitY = TRN_CHUNK_DIMS * float(terrain->gridDims.y) + HALF_SAMPLE;
    // Written so that NaN fails.
    if (!(dx >= -HALF_SAMPLE && dy >= -HALF_SAMPLE && dx < limitX && dy < limitY))
        return false;
    // Exactly half a sample before the first rounds to -1: it is sample 0.
    const int i = std::clamp(MathRound(dx / XY), 0, int(terrain->dims.x));
    const int j = std::clamp(MathRound(dy / XY), 0, int(terrain->dims.y));
    *sample = Coord2u{unsigned(i), unsigned(j)};
    return true;
}

bool TrnQueryWorldRectToSamples(const TrnTerrain* terrain, const TrnRect& rect, uint32_t alignment,
                                TrnGridRect* samples, Coord2u* centre, TrnSampleCounts* counts) {
    ASSERT_TEXT(terrain && samples, "a terrain and an output rectangle");
    ASSERT_TEXT(alignment && MathIsPow2(alignment), "the alignment is a power of two");
    *samples = TrnGridRect{0, 0, 0, 0};
    if (centre)
        *centre = Coord2u{0, 0};
    if (counts)
        *counts = TrnSampleCounts{0, 0};
    const float limits[4] = {rect.x0, rect.y0, rect.x1, rect.y1};
    for (float v : limits)
        if (!(std::fabs(v) <= MAX_COORD))
            return false;
    if (rect.x1 < rect.x0 || rect.y1 < rect.y0)
        return false;
    const TrnRect& t = terrain->rect;
    const float hw = (rect.x1 - rect.x0) * 0.5f;
    const float hh = (rect.y1 - rect.y0) * 0.5f;
    // The centre snaps to the world's lattice, which starts at world 0.
    const float cxs = XY * MathRoundf((rect.x0 + hw) / XY);
    const float cys = XY * MathRoundf((rect.y0 + hh) / XY);
    const float left = cxs - hw, right = cxs + hw, bottom = cys - hh, top = cys + hh;
    if (counts)
        *counts = TrnSampleCounts{MathRound(right / XY) - MathRound(left / XY) + 1,
                                  MathRound(top / XY) - MathRound(bottom / XY) + 1};
    const float l = std::max(left, t.x0), r = std::min(right, t.x1);
    const float b = std::max(bottom, t.y0), tp = std::min(top, t.y1);
    // Signed until clipped: a rectangle off the terrain rounds below 0.
    const int xMax = int(terrain->dims.x) + 1, yMax = int(terrain->dims.y) + 1;
    int sx0 = std::clamp(MathRound((l - t.x0) / XY), 0, xMax);
    int sx1 = std::clamp(MathRound((r - t.x0) / XY) + 1, 0, xMax);
    int sy0 = std::clamp(MathRound((t.y1 - tp) / XY), 0, yMax);
    int sy1 = std::clamp(MathRound((t.y1 - b) / XY) + 1, 0, yMax);
    if (alignment > 1) {
        const int a = int(alignment);
        sx0 &= ~(a - 1);
        sy0 &= ~(a - 1);
        sx1 = std::min((sx1 + a - 1) & ~(a - 1), int(terrain->dims.x));
        sy1 = std::min((sy1 + a - 1) & ~(a - 1), int(terrain->dims.y));
    }
    if (centre)
        *centre = Coord2u{unsigned(std::clamp(MathRound((cxs - t.x0) / XY), 0, xMax - 1)),
                          unsigned(std::clamp(MathRound((t.y1 - cys) / XY), 0, yMax - 1))};
    if (sx0 >= sx1 || sy0 >= sy1)
        return false;
    *samples = TrnGridRect{unsigned(sx0), unsigned(sy0), unsigned(sx1), unsigned(sy1)};
    return true;
}

bool TrnQueryTexAlphaIsFull(const TrnTerrain* terrain, float x, float y) {
    ASSERT_TEXT(terrain, "a terrain");
    const TrnRect& t = terrain->rect;
    if (!(t.x0 <= x && x < t.x1 && t.y0 < y && y < t.y1))
        return false;
    constexpr float INV_CHUNK = 1.0f / TRN_CHUNK_DIMS;
    const float fx = (x - t.x0) * INV_CHUNK;
    const float fy = (t.y1 - y) * INV_CHUNK;
    const float kx = std::floor(fx), ky = std::floor(fy);
    if (kx >= float(terrain->gridDims.x) || ky >= float(terrain->gridDims.y))
        return false;
    TrnChunk* chunk = TrnChunkGridGet(const_cast<TrnChunkGrid*>(&terrain->chunks),
                                      Coord2u{unsigned(kx), unsigned(ky)});
    if (!chunk || chunk->FlagTest(CHUNK_FLAG_DESTROYED) || !chunk->m_pendingTexture)
        return false;
    HHandle texture = HandleDuplicate(chunk->m_pendingTexture);
    const int32_t level = chunk->m_texLevel;
    const uint32_t mip = level == 0 || level == 1 ? uint32_t(2 - level) : 0;
    const uint32_t alpha =
        GrTextureSampleAlpha(HandleAs<HGrTexture>(texture), Coord2f{fx - kx, fy - ky}, mip);
    HandleClose(texture);
    return alpha == 255;
}

// --- Altitude ---

bool TrnCircleToRects(const TrnTerrain* terrain, const TrnCircle& circle, TrnGridRect* cells,
                      TrnGridRect* chunks) {
    ASSERT_TEXT(circle.radius > 0.0f, "the queries pass a radius of at least 1");
    const TrnRect& t = terrain->rect;
    const float left = std::max(circle.x - circle.radius, t.x0);
    const float right = std::min(circle.x + circle.radius, t.x1);
    const float bottom = std::max(circle.y - circle.radius, t.y0);
    const float top = std::min(circle.y + circle.radius, t.y1);
    if (!(left < right && bottom < top))
        return false;
    // The far edges are clamped: x1 - x0 may come out a hair above dims x 96.
    cells->x0 = std::min(MathFloorUnsigned((left - t.x0) / XY), terrain->dims.x - 1);
    cells->y0 = std::min(MathFloorUnsigned((t.y1 - top) / XY), terrain->dims.y - 1);
    cells->x1 = std::min(MathCeilUnsigned((right - t.x0) / XY), terrain->dims.x);
    cells->y1 = std::min(MathCeilUnsigned((t.y1 - bottom) / XY), terrain->dims.y);
    *chunks = TrnGridRect{cells->x0 >> CHUNK_SIZE_LOG2, cells->y0 >> CHUNK_SIZE_LOG2,
                          (cells->x1 + CHUNK_SIZE - 1) >> CHUNK_SIZE_LOG2,
                          (cells->y1 + CHUNK_SIZE - 1) >> CHUNK_SIZE_LOG2};
    return true;
}

Coord3f TrnTriangleNormal(const Coord3f& p0, const Coord3f& p1, const Coord3f& p2) {
    return ScaleUnit(QueryCross(Sub(p2, p1), Sub(p0, p1)));
}

namespace {
void AddUnitNormal(const Coord3f& p0, const Coord3f& p1, const Coord3f& p2, Coord3f* sum) {
    const Coord3f n = TrnTriangleNormal(p0, p1, p2);
    *sum = Coord3f{sum->x + n.x, sum->y + n.y, sum->z + n.z};
}
}  // namespace

bool TrnAltitudeTriangle(const Coord3f& p0, const Coord3f& p1, const Coord3f& p2, float r,
                         uint32_t flags, float* altitude, Coord3f* normalSum) {
    // The rim point is the plane's highest point over the whole disc: when
    // the triangle holds it, it is the answer over their common part too,
    // and the edges need no test.
    const Coord3f n = QueryCross(Sub(p2, p1), Sub(p0, p1));
    const bool sloped = n.z != 0.0f && (n.x != 0.0f || n.y != 0.0f);
    Coord3f top{0.0f, 0.0f, 0.0f};
    bool topInside = false;
    if (flags & TRN_ALT_HEIGHT) {
        if (sloped) {
            top = PlaneHighestPoint(n, -QueryDot(n, p0), r);
            topInside = InTriangle(p0, p1, p2, top.x, top.y);
        }
        if (topInside) {
            *altitude = std::min(*altitude, top.z);
            if (flags & TRN_ALT_NORMAL)
                AddUnitNormal(p0, p1, p2, normalSum);
            return true;
        }
        // No point of the plane over the disc is higher than the rim point:
        // a triangle whose rim point is no higher than the answer so far
        // cannot change it (and that answer came from a touch).
        if (sloped && !(flags & TRN_ALT_NORMAL) && *altitude <= top.z)
            return false;
    }
    float edgeMin = TRN_QUERY_INF;
    // All three edges run: each lowers edgeMin.
    const bool e0 = EdgeTest(p0, Sub(p1, p0), r, &edgeMin);
    const bool e1 = EdgeTest(p1, Sub(p2, p1), r, &edgeMin);
    const bool e2 = EdgeTest(p2, Sub(p0, p2), r, &edgeMin);
    const bool touched = e0 || e1 || e2;
    const float r2 = r * r;
    const bool in0 = p0.x * p0.x + p0.y * p0.y < r2;
    const bool in1 = p1.x * p1.x + p1.y * p1.y < r2;
    const bool in2 = p2.x * p2.x + p2.y * p2.y < r2;
    if (!touched) {
        if (in0 || in1 || in2) {
            if (flags & TRN_ALT_HEIGHT)
                *altitude = std::min({*altitude, p0.z, p1.z, p2.z});
            if (flags & TRN_ALT_NORMAL)
                AddUnitNormal(p0, p1, p2, normalSum);
            return true;
        }
        if (!InTriangle(p0, p1, p2, 0.0f, 0.0f))
            return false;
    }
    if (flags & TRN_ALT_HEIGHT) {
        *altitude = std::min(*altitude, edgeMin);
        // A vertex inside the disc is a point of the surface within it, even
        // when both its edges leave the disc.
        if (in0)
            *altitude = std::min(*altitude, p0.z);
        if (in1)
            *altitude = std::min(*altitude, p1.z);
        if (in2)
            *altitude = std::min(*altitude, p2.z);
        // The rim point and its height do not depend on the normal's
        // length, so it is not made a unit.
        if (QueryDot(n, n) > 0.0f) {
            if (n.x == 0.0f && n.y == 0.0f)
                *altitude = std::min(*altitude, p0.z);
            else if (sloped && !touched)
                *altitude = std::min(*altitude, top.z);
        }
    }
    if (flags & TRN_ALT_NORMAL)
        AddUnitNormal(p0, p1, p2, normalSum);
    return true;
}

bool TrnQueryAltitude(const TrnTerrain* terrain, const TrnCircle& circle, float* altitude,
                      Coord3f* normal) {
    ASSERT_TEXT(terrain && altitude, "a terrain and an altitude output");
    *altitude = 0.0f;
    if (!QueryFinite(circle.x, circle.y))
        return false;
    const TrnCircle disc{circle.x, circle.y, QueryRadius(circle.radius)};
    TrnGridRect cells, chunks;
    if (!TrnCircleToRects(terrain, disc, &cells, &chunks))
        return false;
    const uint32_t flags = TRN_ALT_HEIGHT | (normal ? TRN_ALT_NORMAL : 0);
    float found = TRN_QUERY_INF;
    Coord3f sum{0.0f, 0.0f, 0.0f};
    bool result = false;
    for (uint32_t ky = chunks.y0; ky < chunks.y1; ++ky)
        for (uint32_t kx = chunks.x0; kx < chunks.x1; ++kx)
            result |= FullChunkPass(terrain, kx, ky, cells, disc.x, disc.y, disc.radius, flags,
                                    &found, &sum);
    result = result && found < TRN_QUERY_INF;
    if (normal)
        *normal = result ? ScaleUnit(sum) : Coord3f{0.0f, 0.0f, 0.0f};
    if (0.0f < found && (terrain->flags & TRN_FLAG_ZERO_PLANE)) {
        if (normal)
            *normal = Coord3f{0.0f, 0.0f, LEVEL_Z};
        return true;  // *altitude is 0
    }
    if (!result)
        return false;
    *altitude = found;
    return true;
}

bool TrnQueryAltitudeLod(TrnTerrain* terrain, const TrnCircle& circle, float* altitude) {
    ASSERT_TEXT(terrain && terrain->type == TERRAIN_TYPE_CLIENT && altitude,
                "a client terrain and an altitude output");
    *altitude = 0.0f;
    if (!QueryFinite(circle.x, circle.y))
        return false;
    const TrnCircle disc{circle.x, circle.y, QueryRadius(circle.radius)};
    TrnGridRect cells, chunks;
    if (!TrnCircleToRects(terrain, disc, &cells, &chunks))
        return false;
    static_assert(TRN_BOXES * 2 <= TRN_CHUNK_STACK_BYTES, "a scratch stack holds every box");
    TrnChunkStackAcquire(0);
    TrnChunkStackAcquire(1);
    auto* boxStack = static_cast<uint16_t*>(TrnChunkStackGet(0));
    auto* leaves = static_cast<uint16_t*>(TrnChunkStackGet(1));
    float found = TRN_QUERY_INF;
    bool result = false;
    for (uint32_t ky = chunks.y0; ky < chunks.y1; ++ky)
        for (uint32_t kx = chunks.x0; kx < chunks.x1; ++kx)
            result |=
                DisplayedChunkPass(terrain, Coord2u{kx, ky}, cells, disc, boxStack, leaves, &found);
    TrnChunkStackRelease(1);
    TrnChunkStackRelease(0);
    if (0.0f < found && (terrain->flags & TRN_FLAG_ZERO_PLANE))
        return true;  // *altitude is 0
    if (!result || !(found < TRN_QUERY_INF))
        return false;
    *altitude = found;
    return true;
}

// --- Normals ---

Coord3f TrnQueryNormalAtPoint(const TrnTerrain* terrain, float x, float y) {
    ASSERT_TEXT(terrain, "a terrain");
    if (!QueryFinite(x, y))
        return Coord3f{0.0f, 0.0f, LEVEL_Z};
    const TrnRect& t = terrain->rect;
    x = std::clamp(x, t.x0, t.x1);
    y = std::clamp(y, t.y0, t.y1);
    const uint32_t kx =
        std::min(MathFloorUnsigned((x - t.x0) / TRN_CHUNK_DIMS), terrain->gridDims.x - 1);
    const uint32_t ky =
        std::min(MathFloorUnsigned((t.y1 - y) / TRN_CHUNK_DIMS), terrain->gridDims.y - 1);
    const float left = std::min(t.x0 + TRN_CHUNK_DIMS * float(kx), x);
    const float top = std::max(t.y1 - TRN_CHUNK_DIMS * float(ky), y);
    const uint32_t col = std::min(MathFloorUnsigned((x - left) / XY), TRN_CHUNK_SIZE - 1);
    const uint32_t row = std::min(MathFloorUnsigned((top - y) / XY), TRN_CHUNK_SIZE - 1);
    const float u = x - (left + XY * float(col));
    const float v = (top - XY * float(row)) - y;
    const uint32_t i = kx * TRN_CHUNK_SIZE + col, j = ky * TRN_CHUNK_SIZE + row;
    const float tl = Height(terrain, i, j), tr = Height(terrain, i + 1, j);
    const float bl = Height(terrain, i, j + 1), br = Height(terrain, i + 1, j + 1);
    // A point on the diagonal takes the upper-left triangle.
    const Coord3f n = u + v <= XY ? Coord3f{XY * (tr - tl), XY * (tl - bl), -XY * XY}
                                  : Coord3f{XY * (br - bl), XY * (tr - br), -XY * XY};
    return ScaleUnit(n);
}

Coord3f TrnQueryNormal(const TrnTerrain* terrain, const TrnCircle& circle) {
    ASSERT_TEXT(terrain, "a terrain");
    if (!(circle.radius >= XY))
        return TrnQueryNormalAtPoint(terrain, circle.x, circle.y);
    if (!QueryFinite(circle.x, circle.y))
        return Coord3f{0.0f, 0.0f, LEVEL_Z};
    const float r = std::min(circle.radius, MAX_RADIUS);
    const TrnRect& t = terrain->rect;
    const float bx0 = std::max(circle.x - r, t.x0), bx1 = std::min(circle.x + r, t.x1);
    const float by0 = std::max(circle.y - r, t.y0), by1 = std::min(circle.y + r, t.y1);
    if (!(bx0 < bx1 && by0 < by1))
        return TrnQueryNormalAtPoint(terrain, circle.x, circle.y);
    // Border samples lack a neighbour on one side: the range leaves them out.
    const uint32_t i0 = std::max(MathFloorUnsigned((bx0 - t.x0) / XY), 1u);
    const uint32_t i1 = std::min(MathCeilUnsigned((bx1 - t.x0) / XY), terrain->dims.x - 1);
    const uint32_t j0 = std::max(MathFloorUnsigned((t.y1 - by1) / XY), 1u);
    const uint32_t j1 = std::min(MathCeilUnsigned((t.y1 - by0) / XY), terrain->dims.y - 1);
    if (i0 >= i1 || j0 >= j1)
        return TrnQueryNormalAtPoint(terrain, circle.x, circle.y);
    constexpr float SIDE = 2.0f * XY;
    constexpr float UP = SIDE * SIDE;  // four triangle normals' z, summed
    const float r2 = r * r;
    Coord3f sum{0.0f, 0.0f, 0.0f};
    for (uint32_t j = j0; j < j1; ++j) {
        const float dy = circle.y - (t.y1 - XY * float(j));
        float dx = t.x0 + XY * float(i0) - circle.x;
        // The integer i counts the cells; dx only follows it.
        for (uint32_t i = i0; i < i1; ++i, dx += XY) {  // NOLINT(cert-flp30-c)
            const float w = 1.0f - (dx * dx + dy * dy) / r2;
            if (!(w >= 0.0f))
                continue;
            const float nx = SIDE * (Height(terrain, i + 1, j) - Height(terrain, i - 1, j));
            const float ny = SIDE * (Height(terrain, i, j - 1) - Height(terrain, i, j + 1));
            float q = nx * nx + ny * ny + UP * UP;
            MathRSqrt(&q);
            sum = Coord3f{sum.x + w * q * nx, sum.y + w * q * ny, sum.z - w * q * UP};
        }
    }
    if (sum.x == 0.0f && sum.y == 0.0f && sum.z == 0.0f)
        return Coord3f{0.0f, 0.0f, LEVEL_Z};  // no sample weighs in
    return ScaleUnit(sum);
}

// --- Rays ---

bool TrnIntersectSegment(const TrnTerrain* terrain, const Coord3f& s, const Coord3f& e, float minT,
                         float* t) {
    ASSERT_TEXT(terrain && t, "a terrain and an output");
    if (!QueryFinite(s) || !QueryFinite(e))
        return false;
    const TrnRect& rect = terrain->rect;
    CGridLineWalker walker;
    walker.Init(MapRectF{rect.x0, rect.y0, rect.x1, rect.y1}, terrain->gridDims);
    if (!walker.StartSegment(Coord2f{s.x, s.y}, Coord2f{e.x, e.y}))
        return false;
    const Coord3f d = Sub(e, s);
    const Coord3f u = ScaleUnit(d);
    float planeT = 0.0f;
    bool plane = false;
    if ((terrain->flags & TRN_FLAG_ZERO_PLANE) && PlaneHit(ZERO_PLANE, s, e, u, minT, &planeT)) {
        const float px = s.x + planeT * d.x, py = s.y + planeT * d.y;
        plane = rect.x0 <= px && px < rect.x1 && rect.y0 <= py && py < rect.y1;
    }
    do {
        float hit = 0.0f;
        if (ChunkHit(terrain, Coord2u{walker.Column(), walker.Row()}, s, e, d, u, minT, &hit)) {
            *t = plane ? std::min(hit, planeT) : hit;
            return true;
        }
    } while (walker.Next());
    *t = plane ? planeT : 0.0f;
    return plane;
}

bool TrnQueryIntersectSegment(const TrnTerrain* terrain, const Coord3f& s, const Coord3f& e,
                              float* t) {
    return TrnIntersectSegment(terrain, s, e, 0.0f, t);
}

bool TrnQueryIntersectRay(const TrnTerrain* terrain, const Coord3f& origin,
                          const Coord3f& direction, float* distance) {
    ASSERT_TEXT(terrain && distance, "a terrain and a distance");
    if (!std::isfinite(*distance) || !QueryFinite(origin) || !QueryFinite(direction))
        return false;
    const float reach = std::min(*distance, TRN_RAY_MAX_DISTANCE);
    const Coord3f end{origin.x + direction.x * reach, origin.y + direction.y * reach,
                      origin.z + direction.z * reach};
    float t = 0.0f;
    if (!TrnIntersectSegment(terrain, origin, end, 0.0f, &t))
        return false;
    *distance = t * reach;
    return true;
}
