// Terrain draped lines. See Engine/Map/Terrain/TrnLine.h.
#include "Engine/Map/Terrain/TrnLine.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Map/Terrain/TrnUpdate.h"
#include "Engine/Services/GridLineWalker.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {

// Lays a 2-D segment over the displayed terrain triangles and returns it as a polyline.
// TrnQueryLine empties the shared scratch array, Walk fills it with raw vertices, and Simplify
// copies the ones worth keeping to the caller. Walk goes from chunk to chunk with the grid walker
// and sets up a ChunkWalk for each usable chunk; there Locate finds the triangle under a point and
// Step crosses one triangle at a time. The scratch array and the step counters are file-level
// state without a lock, so calls must not overlap, and the scratch must not be freed during one.
constexpr float LINE_XY = TRN_XY_DIST;

TArray<Coord3f>* s_lineScratch;
uint32_t s_stepLimit = TRN_LINE_MAX_STEPS;
uint32_t s_stepLimitHits;
// Set at the first logged hit and not cleared in this file, so later hits only raise
// s_stepLimitHits.
bool s_loggedStepLimit;

// One edge's meeting with the segment: segment parameters t0 <= t1 and the
// edge parameters at them.
struct EdgeHit {
    bool hit;
    float t0, s0, t1, s1;
};

struct ChunkWalk {
    const TrnTerrain* terrain;
    const ChunkBoxSet* set;
    Coord2u k;
    float x0, y0, x1, y1;  // the chunk's world rectangle (y1 its top)
    Coord2f p, w;          // current point, remaining vector
    // The triangle that the next Step crosses; Locate has to fill both before the first Step.
    uint32_t box = 0, node = 0;

    // The vertex table is laid out for a box as large as the chunk, so a position is shifted down
    // to this box's size and then moved to its corner. For a box a quarter of the chunk's side the
    // shift is 2, and a table x of 8 becomes 2 plus the corner's x. Rows grow downwards while
    // world y grows upwards, hence the subtraction from y1.
    Coord3f Vertex(uint32_t t, uint32_t n) const {
        const uint32_t size = g_trnTable.boxSize[box];
        const uint32_t shift = CHUNK_SIZE_LOG2 - uint32_t(std::countr_zero(size));
        const TrnVertexPos c = g_trnTable.boxCorner[box];
        const TrnVertexPos v = g_trnTable.vertexPos[g_trnTable.nodeVertex[t][n]];
        const uint32_t x = (v.x >> shift) + c.x, y = (v.y >> shift) + c.y;
        return Coord3f{
            x0 + LINE_XY * float(x), y1 - LINE_XY * float(y),
            terrain->mapMgr->heights.At(k.x * TRN_CHUNK_SIZE + x, k.y * TRN_CHUNK_SIZE + y)};
    }

    // Node t of box b holds the chunk-local point (lx, ly), edges included.
    static bool NodeHolds(uint32_t b, uint32_t t, float lx, float ly) {
        const uint32_t size = g_trnTable.boxSize[b];
        const uint32_t shift = CHUNK_SIZE_LOG2 - uint32_t(std::countr_zero(size));
        const TrnVertexPos c = g_trnTable.boxCorner[b];
        float px[3], py[3];
        for (uint32_t n = 0; n < 3; ++n) {
            const TrnVertexPos v = g_trnTable.vertexPos[g_trnTable.nodeVertex[t][n]];
            px[n] = LINE_XY * float((v.x >> shift) + c.x);
            py[n] = LINE_XY * float((v.y >> shift) + c.y);
        }
        float side[3];
        for (uint32_t n = 0; n < 3; ++n) {
            const uint32_t m = (n + 1) % 3;
            // The cross product of an edge with the point's offset from the edge's start: its sign
            // tells the side. Three equal signs mean inside for either winding, and zero passes
            // both tests, so a point on an edge belongs to both triangles that share it.
            side[n] = (px[m] - px[n]) * (ly - py[n]) - (py[m] - py[n]) * (lx - px[n]);
        }
        return (side[0] <= 0.0f && side[1] <= 0.0f && side[2] <= 0.0f) ||
               (side[0] >= 0.0f && side[1] >= 0.0f && side[2] >= 0.0f);
    }

    // The leaf box and leaf node holding the point clamped into the chunk;
    // a point on a shared side goes to the higher-numbered box.
    // hint: a leaf box that holds the point strictly inside is kept without
    // a search (a point on its side may belong to a higher-numbered box).
    void Locate(Coord2f at, uint32_t* outBox, uint32_t* outNode, uint32_t hint = 0) const {
        // Clamping keeps a point that lies slightly outside the chunk from missing every box.
        const float lx = std::clamp(at.x - x0, 0.0f, TRN_CHUNK_DIMS);
        const float ly = std::clamp(y1 - at.y, 0.0f, TRN_CHUNK_DIMS);
        uint32_t found = 0;
        bool inHint = false;
        // Zero means no hint. Box 0 loses nothing by this, because with an unsplit root the search
        // below is skipped anyway.
        if (hint) {
            const uint32_t s = g_trnTable.boxSize[hint];
            const TrnVertexPos c = g_trnTable.boxCorner[hint];
            const float h = lx - LINE_XY * float(c.x), v = ly - LINE_XY * float(c.y);
            inHint = h > 0.0f && h < LINE_XY * float(s) && v > 0.0f && v < LINE_XY * float(s);
        }
        if (inHint) {
            found = hint;
        } else if (set->IsSplit(0)) {
            uint16_t stack[4 * 6 + 4];
            uint32_t depth = 0;
            // Pushed in ascending order and popped from the top, so higher numbers are tried
            // first; the rule for shared sides rests on this order.
            for (uint16_t b = 1; b <= 4; ++b)
                stack[depth++] = b;
            while (depth) {
                const uint32_t r = stack[--depth];
                const uint32_t s = g_trnTable.boxSize[r];
                const TrnVertexPos c = g_trnTable.boxCorner[r];
                const float h = lx - LINE_XY * float(c.x), v = ly - LINE_XY * float(c.y);
                if (!(h >= 0.0f && h <= LINE_XY * float(s) && v >= 0.0f && v <= LINE_XY * float(s)))
                    continue;
                if (r >= TRN_SPLIT_BOXES || !set->IsSplit(r)) {
                    found = r;
                    break;
                }
                ASSERT_TEXT(depth + 4 <= std::size(stack), "the box stack holds a path");
                for (uint32_t child = 1; child <= 4; ++child)
                    stack[depth++] = uint16_t(4 * r + child);
            }
        }
        *outBox = found;
        const uint32_t size = g_trnTable.boxSize[found];
        // The nodes form two binary trees in one numbering, with the children of t at 2t + 2 and
        // 2t + 3. Size 2 gives 6 here: nodes 0 to 5 can split, and 6 to 13 are the finest
        // triangles.
        const uint32_t internal = 2 * size * size - 2;
        uint16_t stack[2 * TRN_LEVELS + 2];
        uint32_t depth = 0;
        stack[depth++] = 0;
        stack[depth++] = 1;
        *outNode = 0;
        // If rounding leaves the point in no node at all, the 0 stored above remains the answer.
        while (depth) {
            const uint32_t t = stack[--depth];
            if (!NodeHolds(found, t, lx, ly))
                continue;
            if (t >= internal || !set->IsTriSplit(found, t)) {
                *outNode = t;
                return;
            }
            ASSERT_TEXT(depth + 2 <= std::size(stack), "the node stack holds a path");
            stack[depth++] = uint16_t(2 * t + 3);
            stack[depth++] = uint16_t(2 * t + 2);
        }
    }

    // Edge a -> a + e against the segment p -> p + w.
    EdgeHit Intersect(const Coord3f& a, const Coord3f& e) const {
        EdgeHit out{false, 0.0f, 0.0f, 0.0f, 0.0f};
        const float dx = a.x - p.x, dy = a.y - p.y;
        const float l = e.x * w.y - e.y * w.x;
        if (l != 0.0f) {
            // Solves a + s * e = p + t * w. For a = (0, 0), e = (2, 0), p = (1, 1) and w = (0,
            // -4), l is -8, s is -4 / -8 = 0.5 and t is -2 / -8 = 0.25; both lead to the point (1,
            // 0).
            const float s = (dy * w.x - w.y * dx) / l;
            const float t = (e.x * dy - dx * e.y) / l;
            if (s >= 0.0f && s <= 1.0f && t >= 0.0f && t <= 1.0f)
                out = EdgeHit{true, t, s, t, s};
            return out;
        }
        // Parallel: collinear when the segment's start lies on the edge's line.
        const bool alongY = e.x == 0.0f;
        if (alongY && e.y == 0.0f)
            return out;
        // Measured along x for an edge parallel to y, and otherwise along y at p.x, so the
        // tolerance is not a perpendicular distance.
        const float off =
            alongY ? std::fabs(a.x - p.x) : std::fabs((p.x - a.x) / e.x * e.y + a.y - p.y);
        // Negated so that a NaN offset counts as no hit.
        if (!(off <= TRN_LINE_COLLINEAR))
            return out;
        const float ea = alongY ? e.y : e.x;
        const float wa = alongY ? w.y : w.x;
        const float pa = alongY ? p.y - a.y : p.x - a.x;  // P - A along the axis
        if (wa == 0.0f)
            return out;
        // The segment parameters of the edge's ends, then their overlap with
        // the segment; the edge parameters follow from the same points, so
        // entry and exit stay points of both.
        float ta = -pa / wa, tb = (ea - pa) / wa;
        if (ta > tb)
            std::swap(ta, tb);
        ta = std::max(ta, 0.0f);
        tb = std::min(tb, 1.0f);
        if (ta > tb)
            return out;
        // With pa = -2, ea = 4 and wa = 5 the edge spans t from 0.4 to 1.2, cut to 1. The edge
        // parameters there are (-2 + 2) / 4 = 0 and (-2 + 5) / 4 = 0.75.
        const float sa = std::clamp((pa + ta * wa) / ea, 0.0f, 1.0f);
        const float sb = std::clamp((pa + tb * wa) / ea, 0.0f, 1.0f);
        return EdgeHit{true, ta, sa, tb, sb};
    }

    // The border itself counts as inside, so a walk running along it goes on.
    bool Outside(Coord2f at) const {
        return at.x > x1 || at.x < x0 || at.y > y1 || at.y < y0;
    }

    // One triangle step; false when the chunk's walk stops.
    bool Step(TArray<Coord3f>* out) {
        const Coord3f v[3] = {Vertex(node, 0), Vertex(node, 1), Vertex(node, 2)};
        const Coord3f e[3] = {{v[1].x - v[0].x, v[1].y - v[0].y, v[1].z - v[0].z},
                              {v[2].x - v[1].x, v[2].y - v[1].y, v[2].z - v[1].z},
                              {v[0].x - v[2].x, v[0].y - v[2].y, v[0].z - v[2].z}};
        int entry = -1, exit = -1;
        EdgeHit hits[3];
        for (int n = 2; n >= 0; --n) {
            hits[n] = Intersect(v[n], e[n]);
            if (!hits[n].hit)
                continue;
            // Both comparisons are strict, so on a tie, as when the segment passes through a
            // corner, the higher-numbered edge is kept.
            if (entry < 0 || hits[n].t0 < hits[entry].t0)
                entry = n;
            if (exit < 0 || hits[n].t1 > hits[exit].t1)
                exit = n;
        }
        if (entry < 0) {
            // The segment ends inside the triangle: its end on the plane.
            const Coord3f n{e[0].y * e[1].z - e[0].z * e[1].y, e[0].z * e[1].x - e[0].x * e[1].z,
                            e[0].x * e[1].y - e[0].y * e[1].x};
            const Coord2f q{p.x + w.x, p.y + w.y};
            float z = v[0].z;
            // A normal without a z part gives no single height at q; the first vertex's height is
            // used then, which also avoids a division by zero.
            if (n.z != 0.0f)
                z = (n.x * v[0].x + n.y * v[0].y + n.z * v[0].z - n.x * q.x - n.y * q.y) / n.z;
            out->Add(Coord3f{q.x, q.y, z});
            w = Coord2f{0.0f, 0.0f};
            return false;
        }
        // With p on the triangle's border this is where the segment enters. With p inside, as
        // after a one-unit step, only the edge ahead is hit, so entry equals exit and the vertex
        // added is the crossing into the next triangle.
        const EdgeHit& in = hits[entry];
        out->Add(Coord3f{v[entry].x + in.s0 * e[entry].x, v[entry].y + in.s0 * e[entry].y,
                         v[entry].z + in.s0 * e[entry].z});
        const EdgeHit& ex = hits[exit];
        if (ex.t1 >= 1.0f) {
            // The segment ends on this triangle's edge (or runs along it to
            // its end): that point is the line's end.
            out->Add(Coord3f{v[exit].x + ex.s1 * e[exit].x, v[exit].y + ex.s1 * e[exit].y,
                             v[exit].z + ex.s1 * e[exit].z});
            w = Coord2f{0.0f, 0.0f};
            return false;
        }
        // The rest of the segment now starts at the exit. With w = (100, 0) and t1 = 0.25, 75
        // units remain, and 74 after the step below.
        p = Coord2f{v[exit].x + ex.s1 * e[exit].x, v[exit].y + ex.s1 * e[exit].y};
        w = Coord2f{w.x * (1.0f - ex.t1), w.y * (1.0f - ex.t1)};
        float len2 = w.x * w.x + w.y * w.y;
        if (len2 > 0.0f) {
            // Step one unit past the exit so the next triangle is found.
            MathRSqrt(&len2);
            // len2 holds the reciprocal of the length by now, so u has length one.
            const Coord2f u{w.x * len2, w.y * len2};
            p = Coord2f{p.x + u.x, p.y + u.y};
            w = Coord2f{w.x - u.x, w.y - u.y};
        }
        // What remains belongs to another chunk, which Walk starts afresh from the grid walker's
        // own point.
        if (Outside(p))
            return false;
        uint32_t nextBox, nextNode;
        Locate(p, &nextBox, &nextNode, box);
        if (ex.t1 >= 0.0f && (nextBox != box || nextNode != node)) {
            box = nextBox;
            node = nextNode;
            return true;
        }
        // The same triangle was found again, so a further step would make no progress. The zero
        // vector ends the loop in Walk.
        p = Coord2f{p.x + w.x, p.y + w.y};
        w = Coord2f{0.0f, 0.0f};
        return true;
    }
};

TArray<Coord3f>& Scratch() {
    // Created on first use, and again after TrnFreeLineScratch.
    if (!s_lineScratch)
        s_lineScratch = new TArray<Coord3f>(256);
    return *s_lineScratch;
}

// The raw polyline into the scratch; false when the segment misses.
bool Walk(TrnTerrain* terrain, const Coord2f& start, const Coord2f& end) {
    TArray<Coord3f>& out = Scratch();
    if (!std::isfinite(start.x) || !std::isfinite(start.y) || !std::isfinite(end.x) ||
        !std::isfinite(end.y))
        return false;
    const TrnRect& t = terrain->rect;
    CGridLineWalker walker;
    walker.Init(MapRectF{t.x0, t.y0, t.x1, t.y1}, terrain->gridDims);
    if (!walker.StartSegment(start, end))
        return false;
    const Coord2f first = walker.Point();
    float altitude = 0.0f;
    // The first vertex is added even if its chunk turns out to have nothing to walk; without an
    // altitude it gets height 0.
    if (!TrnQueryAltitudeLod(terrain, TrnCircle{first.x, first.y, 0.0f}, &altitude))
        altitude = 0.0f;
    out.Add(Coord3f{first.x, first.y, altitude});
    do {
        const Coord2u k{walker.Column(), walker.Row()};
        if (k.x >= terrain->gridDims.x || k.y >= terrain->gridDims.y)
            break;  // stepped off the far side of the terrain
        TrnChunk* chunk = TrnChunkGridGet(&terrain->chunks, k);
        if (chunk && !chunk->FlagTest(CHUNK_FLAG_DESTROYED))
            TrnUpdateFinishChunk(terrain, chunk, 3);
        // Looked up again so that the checks below see the grid as it is after the call above, not
        // through a pointer taken before it.
        chunk = TrnChunkGridGet(&terrain->chunks, k);
        // In a do-while loop, continue still evaluates walker.Next(), so a skipped chunk leaves a
        // gap and does not end the line.
        if (!chunk || chunk->FlagTest(CHUNK_FLAG_DESTROYED) ||
            chunk->FlagTest(CHUNK_FLAG_NEIGHBOURS_DIRTY) || !chunk->m_activeBoxes)
            continue;
        // Entered where the segment crosses this chunk's border.
        const Coord2f at = walker.Point();
        // The remaining vector runs to the caller's end point and not to the chunk's far border,
        // so Step has to notice when the walk leaves the rectangle.
        ChunkWalk cw{terrain,
                     chunk->m_activeBoxes,
                     k,
                     chunk->m_origin.x,
                     chunk->m_origin.y - TRN_CHUNK_DIMS,
                     chunk->m_origin.x + TRN_CHUNK_DIMS,
                     chunk->m_origin.y,
                     at,
                     Coord2f{end.x - at.x, end.y - at.y}};
        cw.Locate(at, &cw.box, &cw.node);
        uint32_t steps = 0;
        // The limit is a squared length: at 10, a rest shorter than about 3.16 units is dropped
        // without a vertex of its own.
        while (cw.w.x * cw.w.x + cw.w.y * cw.w.y >= TRN_LINE_END_LENGTH2) {
            // With a limit of 1000, 1000 steps run and the next one is refused. Each refused chunk
            // is counted, whether or not it is logged.
            if (steps++ == s_stepLimit) {
                ++s_stepLimitHits;
                if (!s_loggedStepLimit) {
                    s_loggedStepLimit = true;
                    LogMsg(LOG_ERROR,
                           "Terrain: a draped line took more than %u steps in chunk %u, %u; "
                           "the rest of that chunk is left out.",
                           s_stepLimit, k.x, k.y);
                }
                break;
            }
            if (!cw.Step(&out))
                break;
        }
    } while (walker.Next());
    // True even if each chunk was skipped, since the segment did meet the terrain.
    return true;
}

void Simplify(const TArray<Coord3f>& raw, TArray<Coord3f>* out) {
    const uint32_t n = raw.Count();
    if (n <= 2) {
        out->Append(raw.Ptr(), n);
        return;
    }
    for (uint32_t i = 0; i + 1 < n; ++i) {
        const Coord3f& a = raw[i];
        const Coord3f& b = raw[i + 1];
        // Each vertex is compared with its raw successor, not with the last one kept, so a run of
        // near-equal vertices shrinks to its last. For x = 0, 0, 5, 5.05 at equal y and z, the
        // output is 0 and 5.05.
        if (std::fabs(a.x - b.x) > TRN_LINE_KEEP || std::fabs(a.y - b.y) > TRN_LINE_KEEP ||
            std::fabs(a.z - b.z) > TRN_LINE_KEEP)
            out->Add(a);
    }
    out->Add(raw[n - 1]);
}

}  // namespace

bool TrnQueryLine(TrnTerrain* terrain, const Coord2f& start, const Coord2f& end,
                  TArray<Coord3f>* lineVertices) {
    ASSERT_TEXT(terrain && terrain->type == TERRAIN_TYPE_CLIENT,
                "terrain && terrain->type == TERRAIN_TYPE_CLIENT");
    ASSERT_TEXT(lineVertices, "lineVertices");
    TArray<Coord3f>& scratch = Scratch();
    scratch.SetCount(0);
    const bool walked = Walk(terrain, start, end);
    if (walked)
        Simplify(scratch, lineVertices);
    // This counts the caller's whole array, not just what was appended. If it already held two or
    // more vertices, a failed walk leaves it unchanged; a single earlier vertex is discarded.
    if (lineVertices->Count() < 2) {
        lineVertices->SetCount(0);
        lineVertices->Add(Coord3f{start.x, start.y, 0.0f});
        lineVertices->Add(Coord3f{end.x, end.y, 0.0f});
    }
    return walked;
}

void TrnFreeLineScratch() {
    delete s_lineScratch;
    // Cleared so that the next query allocates a new array and does not use the freed one.
    s_lineScratch = nullptr;
}

void TrnLineSetStepLimitForTest(uint32_t limit) {
    s_stepLimit = limit ? limit : TRN_LINE_MAX_STEPS;
}

uint32_t TrnLineStepLimitHits() {
    return s_stepLimitHits;
}
