// Terrain surface meshes. See Engine/Map/Terrain/TrnMesh.h.
#include "Engine/Map/Terrain/TrnMesh.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/CritSect.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Map/Terrain/TrnUpdate.h"
#include "Engine/Map/Terrain/TrnWindow.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace {

constexpr float MESH_XY = TRN_XY_DIST;

TArray<Coord3f>* s_meshVertices;

TArray<Coord3f>& Vertices() {
    if (!s_meshVertices)
        s_meshVertices = new TArray<Coord3f>(1024);
    return *s_meshVertices;
}

bool Finite2(float x, float y) {
    return std::isfinite(x) && std::isfinite(y);
}

// The z of (b - a) x (p - a): negative when p lies right of a -> b (inside a
// clockwise triangle).
float MeshSide(float ax, float ay, float bx, float by, float px, float py) {
    return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

// (px, py) inside the triangle or on its edges, whichever way it is wound
// (the full-resolution cells' second triangle runs the other way).
bool InTriangleEitherWay(const Coord3f& p0, const Coord3f& p1, const Coord3f& p2, float px,
                         float py) {
    const float a = MeshSide(p0.x, p0.y, p1.x, p1.y, px, py);
    const float b = MeshSide(p1.x, p1.y, p2.x, p2.y, px, py);
    const float c = MeshSide(p2.x, p2.y, p0.x, p0.y, px, py);
    return (a <= 0.0f && b <= 0.0f && c <= 0.0f) || (a >= 0.0f && b >= 0.0f && c >= 0.0f);
}

// Strictly inside, either winding.
bool StrictlyInTriangle(const Coord3f& p0, const Coord3f& p1, const Coord3f& p2, float px,
                        float py) {
    const float a = MeshSide(p0.x, p0.y, p1.x, p1.y, px, py);
    const float b = MeshSide(p1.x, p1.y, p2.x, p2.y, px, py);
    const float c = MeshSide(p2.x, p2.y, p0.x, p0.y, px, py);
    return (a < 0.0f && b < 0.0f && c < 0.0f) || (a > 0.0f && b > 0.0f && c > 0.0f);
}

// The edge a -> b (relative to the disc's centre) meets the circle of
// radius r: both ends inside, or a crossing within the edge.
bool EdgeMeetsCircle(float ax, float ay, float bx, float by, float r) {
    const float r2 = r * r;
    if (ax * ax + ay * ay < r2 && bx * bx + by * by < r2)
        return true;
    const float dx = bx - ax, dy = by - ay;
    const float a = dx * dx + dy * dy;
    if (a == 0.0f)
        return false;
    const float b = 2.0f * (ax * dx + ay * dy);
    const float c = ax * ax + ay * ay - r2;
    const float discriminant = b * b - 4.0f * a * c;
    if (!(discriminant >= 0.0f))
        return false;
    const float s = std::sqrt(discriminant);
    const float half = 0.5f / a;
    const float t0 = (-b + s) * half, t1 = (-b - s) * half;
    return (t0 >= 0.0f && t0 <= 1.0f) || (t1 >= 0.0f && t1 <= 1.0f);
}

// The closed slab test of a segment against an axis-aligned rectangle
// (x0 <= x1, ylo <= yhi).
bool SegmentMeetsRect(const Coord2f& a, const Coord2f& b, float x0, float ylo, float x1,
                      float yhi) {
    float t0 = 0.0f, t1 = 1.0f;
    const float d[2] = {b.x - a.x, b.y - a.y};
    const float p[2] = {a.x, a.y};
    const float lo[2] = {x0, ylo};
    const float hi[2] = {x1, yhi};
    for (int k = 0; k < 2; ++k) {
        if (d[k] == 0.0f) {
            if (p[k] < lo[k] || p[k] > hi[k])
                return false;
            continue;
        }
        float u0 = (lo[k] - p[k]) / d[k];
        float u1 = (hi[k] - p[k]) / d[k];
        if (u0 > u1)
            std::swap(u0, u1);
        t0 = std::max(t0, u0);
        t1 = std::min(t1, u1);
        if (t0 > t1)
            return false;
    }
    return true;
}

bool StrictlyInQuad(const TrnQuad& quad, float px, float py) {
    for (uint32_t k = 0; k < 4; ++k) {
        const Coord2f& a = quad.q[k];
        const Coord2f& b = quad.q[(k + 1) & 3];
        if (!((b.y - a.y) * (px - a.x) > (py - a.y) * (b.x - a.x)))
            return false;
    }
    return true;
}

// A disc's box test is a column test and a row test: whether the box's
// span meets the disc's bounding square's, edges open.
bool DiscColumns(const TrnCircle& disc, float x0, float x1) {
    const float r = disc.radius;
    return std::max(x0 - disc.x, -r) < std::min(x1 - disc.x, r);
}
bool DiscRows(const TrnCircle& disc, float top, float bottom) {
    const float r = disc.radius;
    return std::max(bottom - disc.y, -r) < std::min(top - disc.y, r);
}

struct DiscRegion {
    static constexpr bool SEPARABLE = true;
    TrnCircle disc;
    bool Box(float x0, float y0, float x1, float y1) const {
        return TrnMeshDiscTouchesBox(disc, x0, y0, x1, y1);
    }
    bool Columns(float x0, float x1) const {
        return DiscColumns(disc, x0, x1);
    }
    bool Rows(float top, float bottom) const {
        return DiscRows(disc, top, bottom);
    }
    bool Triangle(const Coord3f& p0, const Coord3f& p1, const Coord3f& p2) const {
        return TrnMeshDiscTouchesTriangle(disc, p0, p1, p2);
    }
};

struct QuadRegion {
    static constexpr bool SEPARABLE = false;
    TrnQuad quad;
    bool Box(float x0, float y0, float x1, float y1) const {
        return TrnMeshQuadTouchesBox(quad, x0, y0, x1, y1);
    }
    bool Triangle(const Coord3f& p0, const Coord3f& p1, const Coord3f& p2) const {
        return TrnMeshQuadTouchesTriangle(quad, p0, p1, p2);
    }
};

// Deep enough for a path of the triangle tree of a 32 x 32 box.
constexpr uint32_t MESH_NODE_STACK = 2 * TRN_LEVELS + 2;
// Four children per level of the box quadtree, six levels.
constexpr uint32_t MESH_BOX_STACK = 4 * 6 + 4;

template <class Region>
struct Collector {
    const TrnTerrain* terrain;
    const Region& region;
    TArray<Coord3f>& out;
    // The region's bounding box clipped to the terrain (bx0 < bx1, by0 < by1).
    float bx0, by0, bx1, by1;

    float H(uint32_t x, uint32_t y) const {
        return terrain->mapMgr->heights.At(x, y);
    }
    bool Full() const {
        return out.Count() >= TRN_MESH_MAX_VERTICES;
    }

    // The triangles chunk k displays under its split set.
    void Displayed(const TrnChunk& chunk, Coord2u k) {
        const ChunkBoxSet& set = *chunk.m_activeBoxes;
        const float ox = chunk.m_origin.x, oy = chunk.m_origin.y;
        uint16_t leaves[TRN_BOXES];
        uint32_t leafCount = 0;
        if (!set.IsSplit(0)) {
            leaves[leafCount++] = 0;
        } else {
            uint16_t stack[MESH_BOX_STACK];
            uint32_t depth = 0;
            for (uint16_t b = 4; b >= 1; --b)
                stack[depth++] = b;
            while (depth) {
                const uint32_t b = stack[--depth];
                const uint32_t s = g_trnTable.boxSize[b];
                const TrnVertexPos c = g_trnTable.boxCorner[b];
                const float x0 = ox + MESH_XY * float(c.x), y0 = oy - MESH_XY * float(c.y);
                if (!region.Box(x0, y0, x0 + MESH_XY * float(s), y0 - MESH_XY * float(s)))
                    continue;
                if (b < TRN_SPLIT_BOXES && set.IsSplit(b)) {
                    ASSERT_TEXT(depth + 4 <= MESH_BOX_STACK, "the box stack holds a path");
                    for (uint32_t child = 4; child >= 1; --child)
                        stack[depth++] = uint16_t(4 * b + child);
                } else {
                    leaves[leafCount++] = uint16_t(b);
                }
            }
        }
        const uint32_t sx = k.x * TRN_CHUNK_SIZE, sy = k.y * TRN_CHUNK_SIZE;
        for (uint32_t i = 0; i < leafCount && !Full(); ++i) {
            const uint32_t b = leaves[i];
            const uint32_t size = g_trnTable.boxSize[b];
            const uint32_t shift = CHUNK_SIZE_LOG2 - uint32_t(std::countr_zero(size));
            const TrnVertexPos corner = g_trnTable.boxCorner[b];
            const uint32_t internal = 2 * size * size - 2;
            uint16_t stack[MESH_NODE_STACK];
            uint32_t depth = 0;
            stack[depth++] = 1;
            stack[depth++] = 0;
            while (depth) {
                const uint32_t t = stack[--depth];
                Coord3f v[3];
                for (uint32_t n = 0; n < 3; ++n) {
                    const TrnVertexPos p = g_trnTable.vertexPos[g_trnTable.nodeVertex[t][n]];
                    const uint32_t x = (p.x >> shift) + corner.x, y = (p.y >> shift) + corner.y;
                    v[n] = Coord3f{ox + MESH_XY * float(x), oy - MESH_XY * float(y),
                                   H(sx + x, sy + y)};
                }
                if (!region.Triangle(v[0], v[1], v[2]))
                    continue;
                if (t < internal && set.IsTriSplit(b, t)) {
                    ASSERT_TEXT(depth + 2 <= MESH_NODE_STACK, "the node stack holds a path");
                    stack[depth++] = uint16_t(2 * t + 3);
                    stack[depth++] = uint16_t(2 * t + 2);
                } else {
                    out.Append(v, 3);
                }
            }
        }
    }

    // The full-resolution cells of chunk k that touch the region, row by
    // row, each row left to right. A cell's box touches only when every box
    // of the chunk's quadtree around it does, so the cells are those of a
    // quadtree descent; the order is the rows'. The rows and columns are
    // those of the region's clipped bounding box; a disc's box test splits
    // into a column test and a row test, so its cells are one rectangle.
    void FullResolution(Coord2u k) {
        const TrnRect& t = terrain->rect;
        const float ox = t.x0 + TRN_CHUNK_DIMS * float(k.x);
        const float oy = t.y1 - TRN_CHUNK_DIMS * float(k.y);
        const uint32_t sx = k.x * TRN_CHUNK_SIZE, sy = k.y * TRN_CHUNK_SIZE;
        auto x0Of = [&](uint32_t col) { return ox + MESH_XY * float(col); };
        auto y0Of = [&](uint32_t row) { return oy - MESH_XY * float(row); };
        uint32_t c0 = CellFloor((bx0 - ox) / MESH_XY), c1 = CellCeil((bx1 - ox) / MESH_XY);
        uint32_t r0 = CellFloor((oy - by1) / MESH_XY), r1 = CellCeil((oy - by0) / MESH_XY);
        if constexpr (!Region::SEPARABLE) {
            // A cell whose edge lies on the box's edge may still touch.
            c0 = c0 ? c0 - 1 : 0, r0 = r0 ? r0 - 1 : 0;
            c1 = std::min(c1 + 1, TRN_CHUNK_SIZE), r1 = std::min(r1 + 1, TRN_CHUNK_SIZE);
        } else {
            // Settle the ends on the box test itself, so rounding in the
            // division above neither adds nor loses a cell.
            auto column = [&](uint32_t col) {
                const float x0 = x0Of(col);
                return region.Columns(x0, x0 + MESH_XY);
            };
            auto row = [&](uint32_t r) {
                const float y0 = y0Of(r);
                return region.Rows(y0, y0 - MESH_XY);
            };
            Settle(column, &c0, &c1);
            Settle(row, &r0, &r1);
        }
        if (c0 >= c1 || r0 >= r1 || Full())
            return;
        const uint32_t cols = c1 - c0;
        // Reserved once for the whole rectangle, but no further than the
        // cell that reaches the limit.
        const uint32_t room = (TRN_MESH_MAX_VERTICES - out.Count() + 5) / 6;
        const uint32_t cells = std::min(cols * (r1 - r0), room);
        const uint32_t base = out.Count();
        Coord3f* w = out.AddCount(6 * cells);
        // The cells' samples are read in place from the chunk's tile rows;
        // only the right edge of the chunk's last column lies in the next
        // tile.
        const auto& heights = terrain->mapMgr->heights;
        const uint32_t xl = sx + c0, xr = sx + c1;
        uint32_t left = cells;
        for (uint32_t r = r0; r < r1 && left; ++r) {
            const uint32_t yt = sy + r, yb = yt + 1;
            const float* top = heights.Tile(xl >> 5, yt >> 5) + (yt & 31) * 32 + (xl & 31);
            const float* bottom = heights.Tile(xl >> 5, yb >> 5) + (yb & 31) * 32 + (xl & 31);
            const float topRight = c1 < TRN_CHUNK_SIZE ? top[cols] : heights.At(xr, yt);
            const float bottomRight = c1 < TRN_CHUNK_SIZE ? bottom[cols] : heights.At(xr, yb);
            const float y0 = y0Of(r), y1 = y0 - MESH_XY;
            for (uint32_t c = 0; c < cols && left; ++c) {
                const float x0 = x0Of(c0 + c), x1 = x0 + MESH_XY;
                if constexpr (!Region::SEPARABLE) {
                    if (!region.Box(x0, y0, x1, y1))
                        continue;
                }
                const bool last = c + 1 == cols;
                const Coord3f tl{x0, y0, top[c]};
                const Coord3f tr{x1, y0, last ? topRight : top[c + 1]};
                const Coord3f bl{x0, y1, bottom[c]};
                const Coord3f br{x1, y1, last ? bottomRight : bottom[c + 1]};
                w[0] = tl, w[1] = tr, w[2] = bl, w[3] = br, w[4] = tr, w[5] = bl;
                w += 6;
                --left;
            }
        }
        // A quadrilateral's skipped cells leave their room unused.
        out.SetCount(base + 6 * (cells - left));
    }

    // floor and ceil of a cell position, kept within the chunk (conversion
    // truncates, which is floor for the positive values left).
    static uint32_t CellFloor(float v) {
        return v > 0.0f ? uint32_t(std::min(v, float(TRN_CHUNK_SIZE))) : 0;
    }
    static uint32_t CellCeil(float v) {
        if (!(v > 0.0f))
            return 0;
        const float clamped = std::min(v, float(TRN_CHUNK_SIZE));
        const uint32_t down = uint32_t(clamped);
        return down + (float(down) < clamped ? 1 : 0);
    }
    // Moves the half-open span [*lo, *hi) of a contiguous test onto exactly
    // the indices of the chunk that pass it.
    template <class Test>
    static void Settle(const Test& test, uint32_t* lo, uint32_t* hi) {
        while (*lo > 0 && test(*lo - 1))
            --*lo;
        while (*lo < *hi && !test(*lo))
            ++*lo;
        if (*lo == *hi) {
            // Nothing left inside the estimate: the span may lie just past it.
            while (*hi < TRN_CHUNK_SIZE && !test(*hi))
                ++*hi;
            *lo = *hi;
        }
        while (*hi < TRN_CHUNK_SIZE && test(*hi))
            ++*hi;
        while (*hi > *lo && !test(*hi - 1))
            --*hi;
    }
};

// Collects the surface under the region's clipped bounding box (x0 < x1,
// y0 < y1) into the scratch array; true when it was cut at the limit.
template <class Region>
bool Collect(TrnTerrain* terrain, const Region& region, float x0, float y0, float x1, float y1) {
    TArray<Coord3f>& out = Vertices();
    out.SetCount(0);
    const TrnRect& t = terrain->rect;
    x0 = std::max(x0, t.x0);
    y0 = std::max(y0, t.y0);
    x1 = std::min(x1, t.x1);
    y1 = std::min(y1, t.y1);
    if (!(x0 < x1 && y0 < y1))
        return false;
    const TrnChunkRect window = TrnUpdateWindow(terrain);
    const uint32_t cx0 = std::max(MathFloorUnsigned((x0 - t.x0) / TRN_CHUNK_DIMS), window.x0);
    const uint32_t cy0 = std::max(MathFloorUnsigned((t.y1 - y1) / TRN_CHUNK_DIMS), window.y0);
    const uint32_t cx1 =
        std::min({MathCeilUnsigned((x1 - t.x0) / TRN_CHUNK_DIMS), window.x1, terrain->gridDims.x});
    const uint32_t cy1 =
        std::min({MathCeilUnsigned((t.y1 - y0) / TRN_CHUNK_DIMS), window.y1, terrain->gridDims.y});
    Collector<Region> collector{terrain, region, out, x0, y0, x1, y1};
    for (uint32_t ky = cy0; ky < cy1; ++ky)
        for (uint32_t kx = cx0; kx < cx1; ++kx) {
            if (collector.Full())
                break;
            const Coord2u k{kx, ky};
            TrnChunk* chunk = TrnChunkGridGet(&terrain->chunks, k);
            if (chunk && !chunk->FlagTest(CHUNK_FLAG_DESTROYED))
                TrnUpdateFinishChunk(terrain, chunk, 3);
            // The update may have released it; a chunk never triangulated
            // has no triangle map to read and draws nothing of its own.
            chunk = TrnChunkGridGet(&terrain->chunks, k);
            if (!chunk || chunk->FlagTest(CHUNK_FLAG_DESTROYED) ||
                chunk->FlagTest(CHUNK_FLAG_NEIGHBOURS_DIRTY) || !chunk->m_activeBoxes)
                collector.FullResolution(k);
            else
                collector.Displayed(*chunk, k);
        }
    if (out.Count() <= TRN_MESH_MAX_VERTICES)
        return false;
    static_assert(TRN_MESH_MAX_VERTICES % 3 == 0, "the limit is whole triangles");
    out.SetCount(TRN_MESH_MAX_VERTICES);
    return true;
}

// The geosets this module made, by handle, with the stamp each was made
// with (the caller's hash word: unique to one build, never 0) and whether
// its handle is still open (cleared by the handle's close procedure). Handle
// records are reused and carry no generation of their own: the stamp is
// that generation. An entry stays when its handle closes, so a caller that
// hands back a handle of ours it closed is told from the record's next
// owner; entries are replaced when this module gets the record again, so
// there are never more than the handle records its geosets ever took.
// Handles close on any thread, hence the lock.
struct BuiltGeoset : THashKeyVal<HHandle> {
    THashLink<BuiltGeoset> m_link;
    uint32_t m_stamp = 0;
    bool m_open = false;

    // Handles are addresses of 8-byte aligned records: a multiply spreads
    // them over the slots without a byte hash per query.
    static uint32_t GetHash(HHandle handle) {
        const uint64_t bits = uint64_t(reinterpret_cast<uintptr_t>(handle)) >> 3;
        return uint32_t((bits * 0x9E3779B97F4A7C15ull) >> 32);
    }
    uint32_t KeyHash() const {
        return GetHash(m_key);
    }
};

struct BuiltGeosets {
    CCritSect lock;
    THash<BuiltGeoset> table{&BuiltGeoset::m_link};
    uint32_t builds = 0;
};

// Never freed: geosets outlive terrains and close until the process ends.
BuiltGeosets& Built() {
    static BuiltGeosets* s_built = new BuiltGeosets;
    return *s_built;
}

void GeosetClosed(HHandle handle) {
    BuiltGeosets& built = Built();
    CCritSectLock lock(built.lock);
    if (BuiltGeoset* entry = built.table.Find(handle))
        entry->m_open = false;
}

// What this module knows of a handle: whether it ever made a geoset under
// it, and that geoset's stamp and state.
struct Known {
    bool built = false;
    bool open = false;
    uint32_t stamp = 0;
};

Known Lookup(HHandle handle) {
    BuiltGeosets& built = Built();
    CCritSectLock lock(built.lock);
    const BuiltGeoset* entry = built.table.Find(handle);
    if (!entry)
        return {};
    return {true, entry->m_open, entry->m_stamp};
}

HGrGeoset MakeGeoset(const TArray<Coord3f>& v, uint32_t* stamp) {
    const uint32_t count = v.Count();
    const uint32_t slots = (count + 1) & ~1u;
    auto* indices = static_cast<uint16_t*>(MEM_ALLOC(slots * sizeof(uint16_t), 0));
    for (uint32_t i = 0; i < count; ++i)
        indices[i] = uint16_t(i);
    if (slots != count)
        indices[count] = uint16_t(count);
    CIGrGeoset* object =
        GrGeosetCreateObject(count, TRN_MESH_FVF, v.Ptr(), count, indices, GR_GEOSET_ADOPT_INDICES);
    HHandle handle = HandleCreate(object, "HGrGeoset", GR_GEOMETRY_TAG, GeosetClosed);
    object->Release();  // the handle holds it now
    BuiltGeosets& built = Built();
    CCritSectLock lock(built.lock);
    // An odd multiplier numbers builds without repeats; 0 stays "none".
    if (++built.builds == 0)
        built.builds = 1;
    BuiltGeoset* entry = built.table.Find(handle);
    if (!entry) {
        entry = new BuiltGeoset;
        entry->SetKey(handle);
        built.table.Add(entry);
    }
    entry->m_stamp = built.builds * 0x9E3779B1u;
    entry->m_open = true;
    *stamp = entry->m_stamp;
    return HandleAs<HGrGeoset>(handle);
}

// Whether the caller's geoset is the one this module made for the caller's
// stamp and still holds exactly the collected vertices.
bool StillMatches(HGrGeoset geoset, uint32_t stamp, const TArray<Coord3f>& v) {
    const Known known = Lookup(HandleFrom(geoset));
    if (!known.open || known.stamp != stamp)
        return false;
    const CIGrGeosetData* data = IGrGeosetFromHandle(geoset)->m_data;
    const uint32_t count = v.Count();
    const size_t bytes = size_t(count) * sizeof(Coord3f);
    return data->m_fvf == TRN_MESH_FVF && data->m_vertexCount == count &&
           data->m_activeVertexCount == count && data->m_index.Count() == count &&
           data->m_vertices.Count() == bytes &&
           !std::memcmp(data->m_vertices.Ptr(), v.Ptr(), bytes);
}

// Gives up the caller's geoset. The one this module made under the caller's
// stamp, or another live geoset that this module never made under the
// handle (an overlay's earlier model surface), is closed. A handle is left
// alone when it is stale: one of ours that was closed (its record may hold
// another owner's geoset now), or one whose record holds a geoset this
// module made for another caller. Closing those would close what another
// owner holds.
void ReleaseGeoset(HGrGeoset* geoset, uint32_t stamp) {
    HHandle handle = HandleFrom(*geoset);
    *geoset = nullptr;
    if (!handle)
        return;
    const Known known = Lookup(handle);
    const bool ours = known.built && known.stamp == stamp;
    if (ours && known.open) {
        HandleClose(handle);
        return;
    }
    if (!ours && !(known.built && known.open) && HandleFindObject(handle, GR_GEOMETRY_TAG)) {
        HandleClose(handle);
        return;
    }
    LogMsg(LOG_ERROR, ours || !known.open
                          ? "Terrain: a surface mesh was asked with a geoset handle that was "
                            "already closed; it is replaced, not closed again."
                          : "Terrain: a surface mesh was asked with a geoset handle that now "
                            "holds another surface's geoset; it is replaced, not closed.");
}

// The result step: the scratch array as the caller's geoset.
void MeshFinish(HGrGeoset* geoset, uint32_t* hash, bool* changed) {
    const TArray<Coord3f>& v = Vertices();
    if (!v.Count()) {
        ReleaseGeoset(geoset, *hash);
        *hash = 0;
        *changed = true;
        return;
    }
    if (*geoset && StillMatches(*geoset, *hash, v)) {
        *changed = false;
        return;
    }
    ReleaseGeoset(geoset, *hash);
    *geoset = MakeGeoset(v, hash);
    *changed = true;
}

void CheckArgs(const TrnTerrain* terrain, const HGrGeoset* geoset, const uint32_t* hash,
               const bool* changed) {
    ASSERT_TEXT(terrain && terrain->type == TERRAIN_TYPE_CLIENT,
                "terrain && terrain->type == TERRAIN_TYPE_CLIENT");
    ASSERT_TEXT(geoset && hash && changed, "a geoset, a hash and a changed output");
}

}  // namespace

bool TrnMeshDiscTouchesBox(const TrnCircle& disc, float x0, float y0, float x1, float y1) {
    return DiscColumns(disc, x0, x1) && DiscRows(disc, y0, y1);
}

bool TrnMeshDiscTouchesTriangle(const TrnCircle& disc, const Coord3f& p0, const Coord3f& p1,
                                const Coord3f& p2) {
    const float r = disc.radius, r2 = r * r;
    const float ax = p0.x - disc.x, ay = p0.y - disc.y;
    const float bx = p1.x - disc.x, by = p1.y - disc.y;
    const float cx = p2.x - disc.x, cy = p2.y - disc.y;
    if (ax * ax + ay * ay < r2 || bx * bx + by * by < r2 || cx * cx + cy * cy < r2)
        return true;
    if (InTriangleEitherWay(p0, p1, p2, disc.x, disc.y))
        return true;
    return EdgeMeetsCircle(ax, ay, bx, by, r) || EdgeMeetsCircle(bx, by, cx, cy, r) ||
           EdgeMeetsCircle(cx, cy, ax, ay, r);
}

bool TrnMeshQuadTouchesBox(const TrnQuad& quad, float x0, float y0, float x1, float y1) {
    for (uint32_t k = 0; k < 4; ++k)
        if (SegmentMeetsRect(quad.q[k], quad.q[(k + 1) & 3], x0, y1, x1, y0))
            return true;
    return StrictlyInQuad(quad, x1, y0);
}

bool TrnMeshQuadTouchesTriangle(const TrnQuad& quad, const Coord3f& p0, const Coord3f& p1,
                                const Coord3f& p2) {
    const Coord3f* v[3] = {&p0, &p1, &p2};
    for (uint32_t k = 0; k < 4; ++k) {
        const Coord2f& a = quad.q[k];
        const Coord2f& b = quad.q[(k + 1) & 3];
        const Coord2f d{b.x - a.x, b.y - a.y};
        for (uint32_t e = 0; e < 3; ++e) {
            const Coord3f& s = *v[e];
            const Coord3f& n = *v[(e + 1) % 3];
            if (MathSegmentsIntersect2d(a, d, Coord2f{s.x, s.y}, Coord2f{n.x - s.x, n.y - s.y}))
                return true;
        }
    }
    return StrictlyInTriangle(p0, p1, p2, quad.q[0].x, quad.q[0].y) ||
           StrictlyInQuad(quad, p0.x, p0.y);
}

void TrnQueryGeosetInCircle(TrnTerrain* terrain, const TrnCircle& disc, HGrGeoset* geoset,
                            uint32_t* hash, bool* changed, bool* truncated) {
    CheckArgs(terrain, geoset, hash, changed);
    bool cut = false;
    Vertices().SetCount(0);
    if (disc.radius > 0.0f && Finite2(disc.x, disc.y) && std::isfinite(disc.radius)) {
        const DiscRegion region{disc};
        cut = Collect(terrain, region, disc.x - disc.radius, disc.y - disc.radius,
                      disc.x + disc.radius, disc.y + disc.radius);
    }
    if (truncated)
        *truncated = cut;
    MeshFinish(geoset, hash, changed);
}

void TrnQueryGeosetInQuad(TrnTerrain* terrain, const TrnQuad& quad, HGrGeoset* geoset,
                          uint32_t* hash, bool* changed, bool* truncated) {
    CheckArgs(terrain, geoset, hash, changed);
    bool cut = false;
    Vertices().SetCount(0);
    bool finite = true;
    for (const Coord2f& q : quad.q)
        finite = finite && Finite2(q.x, q.y);
    if (finite) {
        float x0 = quad.q[0].x, x1 = x0, y0 = quad.q[0].y, y1 = y0;
        for (const Coord2f& q : quad.q) {
            x0 = std::min(x0, q.x);
            x1 = std::max(x1, q.x);
            y0 = std::min(y0, q.y);
            y1 = std::max(y1, q.y);
        }
        const QuadRegion region{quad};
        cut = Collect(terrain, region, x0, y0, x1, y1);
    }
    if (truncated)
        *truncated = cut;
    MeshFinish(geoset, hash, changed);
}

const TArray<Coord3f>& TrnMeshScratchVertices() {
    return Vertices();
}

void TrnFreeMeshScratch() {
    delete s_meshVertices;
    s_meshVertices = nullptr;
}
