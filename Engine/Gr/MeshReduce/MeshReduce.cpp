// The edge-collapse reducer. Owns, for one call, a record per input vertex
// (position, position quadric, texture quadric, lock, weld group, ring of
// corners), a corner per triangle corner (its current vertex, links in that
// vertex's ring), the edges (one per unordered vertex pair in a live
// triangle, in a hash by key and a min-heap by collapse cost) and the
// triangles' live flags.
//
// Invariants while reducing:
// - A vertex's ring holds exactly the corners of live reduced triangles
//   that name it; a live triangle's three corners are distinct.
// - An edge is in the hash exactly when some live triangle holds both its
//   vertices; m_uses counts those triangles. Retired edges go to a free list.
// - Edge records never move (one block sized at build time for three edges
//   per triangle and the one an edge re-key makes before it retires the old).
#include "Engine/Gr/MeshReduce/MeshReduce.h"

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/PriQ.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMatrix.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace {

constexpr uint32_t NONE = 0xffffffffu;
constexpr uint32_t EDGE_BORDER = 0x2;
constexpr uint32_t EDGE_SEAM = 0x4;
constexpr float INFINITE_COST = std::numeric_limits<float>::infinity();
constexpr float SQRT2 = 1.4142135f;
constexpr float TWO_PI = 6.2831855f;

enum ETriState : uint8_t { TRI_REMOVED = 0, TRI_LIVE = 1, TRI_BYPASS = 2 };
enum ECollapse { COLLAPSE_GOOD, COLLAPSE_POOR, COLLAPSE_FLIPS };

struct CEdge : THashKeyVal<uint32_t> {
    THashLink<CEdge> m_link;
    TPriQNodeP<float> m_node;
    uint32_t m_start = 0;  // orientation of the use that made the edge
    uint32_t m_end = 0;
    uint32_t m_uses = 0;
    uint32_t m_collapse = 0;  // the endpoint a collapse removes
    uint32_t m_flags = 0;
    uint32_t m_stamp = 0;
};

struct Vertex {
    float pos[3];
    float uv[2];
    float quadric[10];  // a², ab, ac, ad, b², bc, bd, c², cd, d² summed by weight
    float weight;
    float tex[4];   // w, w·u, w·v, w·(u² + v²)
    int32_t group;  // index into the weld groups, or -1
    uint32_t head;  // first corner of the ring
    uint32_t tail;
    bool locked;
};

struct Vec3 {
    float x, y, z;
};
Vec3 Sub(const float* a, const float* b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Dot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
uint32_t EdgeKey(uint32_t a, uint32_t b) {
    return a < b ? (a << 16) | b : (b << 16) | a;
}

// Shared by all reductions (one at a time): edges to cost again after a merge.
TArray<CEdge*> s_updateScratch;
uint32_t s_stamp;

class CMeshReduce {
public:
    CMeshReduce() = default;
    CMeshReduce(const CMeshReduce&) = delete;
    CMeshReduce& operator=(const CMeshReduce&) = delete;
    ~CMeshReduce();

    bool Build(uint32_t fvf, unsigned vertexCount, const void* vertices, unsigned indexCount,
               const uint16_t* indices, unsigned lockedCount, const uint16_t* lockedIndices,
               const MeshReduceAdjacency& adjacency, float borderWeight, float seamWeight);
    void ReduceToError(float maxError);
    void ReduceToCount(unsigned steps);
    void Output(TArray<uint16_t>* out) const;

private:
    CEdge* FindEdge(uint32_t a, uint32_t b) const {
        return m_edgeTable.Find(EdgeKey(a, b));
    }
    CEdge* FindOrCreateEdge(uint32_t start, uint32_t end);
    void ReleaseEdgeUse(CEdge* edge);
    void LinkCorner(uint32_t corner, uint32_t vertex);
    void UnlinkCorner(uint32_t corner);
    bool TrianglePlane(unsigned triangle, Vec3* normal, float* d, float* area) const;
    void AddPlane(Vertex& vertex, const Vec3& n, float d, float scale, float weight) const;
    float RemoveCost(uint32_t removed, uint32_t kept) const;
    float PositionError(const float* quadric, float weight, const float* pos) const;
    float TextureArea(unsigned triangle, uint32_t from, uint32_t to) const;
    ECollapse JudgeCollapse(uint32_t removed, uint32_t kept);
    ECollapse JudgeStep(uint32_t removed, uint32_t kept);
    uint32_t NearestTwin(uint32_t member, uint32_t kept) const;
    void ComputeCost(CEdge* edge);
    void GatherTwins(CEdge* edge);
    bool TwinCheck(CEdge* edge);
    bool IsCurrent(CEdge* edge, float priority);
    void RemoveTriangle(unsigned triangle);
    void Collapse(uint32_t removed, uint32_t kept);
    void Merge(uint32_t removed, uint32_t kept);
    void Step(CEdge* edge);
    void QueueAll();
    unsigned GroupCount(uint32_t v) const {
        return m_vertices[v].group < 0
                   ? 1
                   : m_groupStart[m_vertices[v].group + 1] - m_groupStart[m_vertices[v].group];
    }
    uint32_t GroupMember(uint32_t v, unsigned i) const {
        return m_vertices[v].group < 0 ? v : m_groupMembers[m_groupStart[m_vertices[v].group] + i];
    }

    const uint8_t* m_data = nullptr;
    unsigned m_stride = 0;
    bool m_hasTex = false;
    unsigned m_texOffset = 0;
    TArray<Vertex> m_vertices;
    TArray<uint32_t> m_cornerVertex;
    TArray<uint32_t> m_cornerNext;
    TArray<uint32_t> m_cornerPrev;
    TArray<uint8_t> m_triState;
    TArray<uint32_t> m_triStamp;
    TArray<uint32_t> m_groupStart;
    TArray<uint32_t> m_groupMembers;
    CEdge* m_edges = nullptr;
    unsigned m_edgeAlloc = 0;
    unsigned m_edgeUsed = 0;
    TArray<CEdge*> m_freeEdges;
    THash<CEdge> m_edgeTable{&CEdge::m_link};
    TPriQ<CEdge, float> m_queue{&CEdge::m_node};
    TArray<uint32_t> m_twinKeys;
    TArray<uint32_t> m_twinCollapse;
    TArray<uint32_t> m_scratchTris;
    TArray<uint32_t> m_scratchCorners;
};

CMeshReduce::~CMeshReduce() {
    m_queue.Clear();
    m_edgeTable.UnlinkAll();
    for (unsigned i = 0; i < m_edgeUsed; ++i)
        m_edges[i].~CEdge();
    MemFree(m_edges);
}

CEdge* CMeshReduce::FindOrCreateEdge(uint32_t start, uint32_t end) {
    uint32_t key = EdgeKey(start, end);
    if (CEdge* edge = m_edgeTable.Find(key))
        return edge;
    CEdge* edge;
    if (m_freeEdges.Count()) {
        edge = m_freeEdges[m_freeEdges.Count() - 1];
        m_freeEdges.Pop();
    } else {
        ASSERT_TEXT(m_edgeUsed < m_edgeAlloc, "the edge block is sized for every live edge");
        edge = new (&m_edges[m_edgeUsed++]) CEdge;
    }
    edge->SetKey(key);
    edge->m_start = start;
    edge->m_end = end;
    edge->m_uses = 0;
    edge->m_flags = 0;
    edge->m_collapse = end;
    edge->m_stamp = 0;
    m_edgeTable.Add(edge);
    return edge;
}

void CMeshReduce::ReleaseEdgeUse(CEdge* edge) {
    ASSERT_TEXT(edge->m_uses > 0, "a live triangle holds the edge");
    if (--edge->m_uses)
        return;
    m_edgeTable.Unlink(edge);
    if (edge->m_node.IsLinked())
        m_queue.Remove(edge);
    m_freeEdges.Add(edge);
}

void CMeshReduce::LinkCorner(uint32_t corner, uint32_t vertex) {
    Vertex& v = m_vertices[vertex];
    m_cornerVertex[corner] = vertex;
    m_cornerNext[corner] = NONE;
    m_cornerPrev[corner] = v.tail;
    if (v.tail == NONE)
        v.head = corner;
    else
        m_cornerNext[v.tail] = corner;
    v.tail = corner;
}

void CMeshReduce::UnlinkCorner(uint32_t corner) {
    Vertex& v = m_vertices[m_cornerVertex[corner]];
    uint32_t next = m_cornerNext[corner];
    uint32_t prev = m_cornerPrev[corner];
    if (prev == NONE)
        v.head = next;
    else
        m_cornerNext[prev] = next;
    if (next == NONE)
        v.tail = prev;
    else
        m_cornerPrev[next] = prev;
}

bool CMeshReduce::TrianglePlane(unsigned t, Vec3* normal, float* d, float* area) const {
    const float* p0 = m_vertices[m_cornerVertex[3 * t]].pos;
    const float* p1 = m_vertices[m_cornerVertex[3 * t + 1]].pos;
    const float* p2 = m_vertices[m_cornerVertex[3 * t + 2]].pos;
    Vec3 n = Cross(Sub(p1, p0), Sub(p2, p0));
    float len2 = Dot(n, n);
    if (!(len2 > 0.0f) || !std::isfinite(len2))
        return false;
    float r = IGrFastRSqrt(len2);
    *normal = {n.x * r, n.y * r, n.z * r};
    *d = -(normal->x * p0[0] + normal->y * p0[1] + normal->z * p0[2]);
    *area = 0.5f * len2 * r;
    return true;
}

void CMeshReduce::AddPlane(Vertex& v, const Vec3& n, float d, float scale, float weight) const {
    const float c[10] = {n.x * n.x, n.x * n.y, n.x * n.z, n.x * d, n.y * n.y,
                         n.y * n.z, n.y * d,   n.z * n.z, n.z * d, d * d};
    for (unsigned i = 0; i < 10; ++i)
        v.quadric[i] += c[i] * scale;
    v.weight += weight;
}

bool CMeshReduce::Build(uint32_t fvf, unsigned vertexCount, const void* vertices,
                        unsigned indexCount, const uint16_t* indices, unsigned lockedCount,
                        const uint16_t* lockedIndices, const MeshReduceAdjacency& adjacency,
                        float borderWeight, float seamWeight) {
    const char* cause = nullptr;
    if (!(fvf & GR_FVF_POSITION))
        cause = "the vertex format has no position";
    else if (!vertexCount || !vertices || vertexCount > MESHREDUCE_MAX_VERTICES)
        cause = "no vertices, or more than 16-bit indices can name";
    else if (!indexCount || !indices || indexCount % 3)
        cause = "the index count is not a positive multiple of 3";
    else if (adjacency.raw.Count() != indexCount || adjacency.welded.Count() != indexCount)
        cause = "the adjacency record was built for another index list";
    else if (lockedCount && !lockedIndices)
        cause = "no locked indices";
    for (unsigned i = 0; !cause && i < indexCount; ++i) {
        if (indices[i] >= vertexCount)
            cause = "an index is out of range";
    }
    for (unsigned i = 0; !cause && i < lockedCount; ++i) {
        if (lockedIndices[i] >= vertexCount)
            cause = "a locked index is out of range";
    }
    if (cause) {
        LogMsg(LOG_ERROR, "Mesh reduction refused: %s", cause);
        return false;
    }

    m_data = static_cast<const uint8_t*>(vertices);
    m_stride = GrFvfGetVertexSize(fvf);
    m_hasTex = (fvf & GR_FVF_TEXCOORD0) != 0;
    m_texOffset = GrFvfGetVertexSize(fvf & 0xff);
    const unsigned triangles = indexCount / 3;

    m_vertices.SetCount(vertexCount);
    for (unsigned i = 0; i < vertexCount; ++i) {
        Vertex& v = m_vertices[i];
        MemZero(&v, sizeof(v));
        const float* p = reinterpret_cast<const float*>(m_data + size_t(i) * m_stride);
        v.pos[0] = p[0];
        v.pos[1] = p[1];
        v.pos[2] = p[2];
        if (m_hasTex) {
            const float* uv =
                reinterpret_cast<const float*>(m_data + size_t(i) * m_stride + m_texOffset);
            v.uv[0] = uv[0];
            v.uv[1] = uv[1];
        }
        v.group = -1;
        v.head = v.tail = NONE;
    }

    // Weld groups: member count, then the members.
    m_groupStart.Add(0);
    for (unsigned at = 0; at < adjacency.shared.Count();) {
        unsigned count = adjacency.shared[at++];
        if (count < 2 || count > adjacency.shared.Count() - at) {
            LogMsg(LOG_ERROR, "Mesh reduction refused: a weld group is malformed");
            return false;
        }
        int32_t group = int32_t(m_groupStart.Count() - 1);
        for (unsigned i = 0; i < count; ++i) {
            uint32_t member = adjacency.shared[at++];
            if (member >= vertexCount || m_vertices[member].group >= 0) {
                LogMsg(LOG_ERROR, "Mesh reduction refused: a weld group is malformed");
                return false;
            }
            m_vertices[member].group = group;
            m_groupMembers.Add(member);
        }
        m_groupStart.Add(m_groupMembers.Count());
    }

    m_edgeAlloc = 3 * triangles + 1;
    m_edges = static_cast<CEdge*>(MEM_ALLOC(sizeof(CEdge) * m_edgeAlloc, 0));
    unsigned slots = 8;
    while (slots < 3 * triangles && slots < (1u << 20))
        slots <<= 1;
    m_edgeTable.SetSlotCount(slots);

    m_cornerVertex.SetCount(indexCount);
    m_cornerNext.SetCount(indexCount);
    m_cornerPrev.SetCount(indexCount);
    m_triState.SetCount(triangles);
    m_triStamp.SetCount(triangles);
    m_triStamp.Zero(0, triangles);
    for (unsigned t = 0; t < triangles; ++t) {
        const uint16_t* c = indices + 3 * t;
        for (unsigned k = 0; k < 3; ++k) {
            m_cornerVertex[3 * t + k] = c[k];
            m_cornerNext[3 * t + k] = m_cornerPrev[3 * t + k] = NONE;
        }
        Vec3 n;
        float d, area;
        // Triangles the quadrics cannot describe keep their corners and
        // pass through unchanged.
        if (c[0] == c[1] || c[1] == c[2] || c[2] == c[0] || !TrianglePlane(t, &n, &d, &area)) {
            m_triState[t] = TRI_BYPASS;
            for (unsigned k = 0; k < 3; ++k)
                m_vertices[c[k]].locked = true;
            continue;
        }
        m_triState[t] = TRI_LIVE;
        for (unsigned k = 0; k < 3; ++k) {
            CEdge* edge = FindOrCreateEdge(c[k], c[(k + 1) % 3]);
            ++edge->m_uses;
            if (adjacency.welded[3 * t + k] == -1)
                edge->m_flags |= EDGE_BORDER;
            if (adjacency.raw[3 * t + k] != adjacency.welded[3 * t + k])
                edge->m_flags |= EDGE_SEAM;
            AddPlane(m_vertices[c[k]], n, d, area, area);
            LinkCorner(3 * t + k, c[k]);
        }
    }

    if (m_hasTex) {
        for (Vertex& v : m_vertices) {
            float w = v.weight;
            v.tex[0] = w;
            v.tex[1] = w * v.uv[0];
            v.tex[2] = w * v.uv[1];
            v.tex[3] = w * (v.uv[0] * v.uv[0] + v.uv[1] * v.uv[1]);
        }
    }

    // Borders and seams: a plane through the edge, upright on each triangle
    // that holds it, keeps the outline in place.
    for (unsigned t = 0; t < triangles; ++t) {
        if (m_triState[t] != TRI_LIVE)
            continue;
        Vec3 n;
        float d, area;
        const bool planar = TrianglePlane(t, &n, &d, &area);
        ASSERT_TEXT(planar, "a live triangle had its plane when it was set up");
        for (unsigned k = 0; k < 3; ++k) {
            CEdge* edge = FindEdge(m_cornerVertex[3 * t + k], m_cornerVertex[3 * t + (k + 1) % 3]);
            if (!(edge->m_flags & (EDGE_BORDER | EDGE_SEAM)))
                continue;
            float factor = ((edge->m_flags & EDGE_BORDER) ? borderWeight : 0.0f) +
                           ((edge->m_flags & EDGE_SEAM) ? seamWeight : 0.0f);
            const float* start = m_vertices[edge->m_start].pos;
            Vec3 side = Cross(n, Sub(m_vertices[edge->m_end].pos, start));
            float len2 = Dot(side, side);
            if (!(len2 > 0.0f) || !std::isfinite(len2))
                continue;
            float r = IGrFastRSqrt(len2);
            Vec3 pn{side.x * r, side.y * r, side.z * r};
            float pd = -(pn.x * start[0] + pn.y * start[1] + pn.z * start[2]);
            AddPlane(m_vertices[edge->m_start], pn, pd, area * factor, area);
            AddPlane(m_vertices[edge->m_end], pn, pd, area * factor, area);
        }
    }

    // Twins share their quadrics.
    for (unsigned g = 0; g + 1 < m_groupStart.Count(); ++g) {
        float q[10] = {};
        float w = 0.0f, tex[4] = {};
        for (unsigned i = m_groupStart[g]; i < m_groupStart[g + 1]; ++i) {
            const Vertex& v = m_vertices[m_groupMembers[i]];
            for (unsigned j = 0; j < 10; ++j)
                q[j] += v.quadric[j];
            for (unsigned j = 0; j < 4; ++j)
                tex[j] += v.tex[j];
            w += v.weight;
        }
        for (unsigned i = m_groupStart[g]; i < m_groupStart[g + 1]; ++i) {
            Vertex& v = m_vertices[m_groupMembers[i]];
            MemCopy(v.quadric, q, sizeof(q));
            MemCopy(v.tex, tex, sizeof(tex));
            v.weight = w;
        }
    }

    for (unsigned i = 0; i < lockedCount; ++i)
        m_vertices[lockedIndices[i]].locked = true;
    return true;
}

float CMeshReduce::PositionError(const float* q, float weight, const float* p) const {
    float x = p[0], y = p[1], z = p[2];
    float e = q[0] * x * x + 2.0f * q[1] * x * y + 2.0f * q[2] * x * z + 2.0f * q[3] * x +
              q[4] * y * y + 2.0f * q[5] * y * z + 2.0f * q[6] * y + q[7] * z * z +
              2.0f * q[8] * z + q[9];
    return IGrFastSqrt(std::fabs(e) / weight);
}

// The cost of removing `removed` into `kept`: the merged quadrics measured
// at the kept vertex.
float CMeshReduce::RemoveCost(uint32_t removed, uint32_t kept) const {
    const Vertex& r = m_vertices[removed];
    const Vertex& k = m_vertices[kept];
    if (r.locked)
        return INFINITE_COST;
    float q[10];
    for (unsigned i = 0; i < 10; ++i)
        q[i] = r.quadric[i] + k.quadric[i];
    float w = r.weight + k.weight;
    float cost = w * PositionError(q, w, k.pos);
    float wt = 0.0f;
    if (m_hasTex) {
        wt = r.tex[0] + k.tex[0];
        float su = r.tex[1] + k.tex[1], sv = r.tex[2] + k.tex[2], s2 = r.tex[3] + k.tex[3];
        float u = k.uv[0], v = k.uv[1];
        float e = wt * (u * u + v * v) - 2.0f * (u * su + v * sv) + s2;
        float inner = wt > 0.0f ? IGrFastSqrt(e / wt) : 0.0f;
        float texError = IGrFastSqrt(wt * inner * SQRT2 / TWO_PI);
        cost += wt * texError;
    }
    cost /= (wt + w);
    return std::isnan(cost) ? INFINITE_COST : cost;
}

// Area in texture set 0 of triangle t after vertex `from` becomes `to`.
float CMeshReduce::TextureArea(unsigned t, uint32_t from, uint32_t to) const {
    if (!m_hasTex)
        return 0.0f;
    const float* uv[3];
    for (unsigned k = 0; k < 3; ++k) {
        uint32_t v = m_cornerVertex[3 * t + k];
        uv[k] = m_vertices[v == from ? to : v].uv;
    }
    float ax = uv[2][0] - uv[0][0], ay = uv[2][1] - uv[0][1];
    float bx = uv[1][0] - uv[0][0], by = uv[1][1] - uv[0][1];
    return 0.5f * std::fabs(ax * by - ay * bx);
}

// Judges the triangles around `removed` after it becomes `kept`. A collapse
// is poor when a triangle turns by nearly a right angle or shrinks to almost
// nothing, or the texture area around the vertex shrinks below 60 %; it
// flips when a triangle turns over or loses all its area, which would fold
// the surface, so such a collapse is never made.
ECollapse CMeshReduce::JudgeCollapse(uint32_t removed, uint32_t kept) {
    uint32_t stamp = ++s_stamp;
    float oldArea = 0.0f, oldTex = 0.0f, newTex = 0.0f;
    for (uint32_t c = m_vertices[removed].head; c != NONE; c = m_cornerNext[c]) {
        unsigned t = c / 3;
        if (m_triStamp[t] == stamp)
            continue;
        m_triStamp[t] = stamp;
        const float* p[3];
        bool loses = false;
        for (unsigned k = 0; k < 3; ++k) {
            uint32_t v = m_cornerVertex[3 * t + k];
            p[k] = m_vertices[v].pos;
            loses |= v == kept;
        }
        Vec3 n = Cross(Sub(p[1], p[0]), Sub(p[2], p[0]));
        oldArea += IGrFastSqrt(Dot(n, n));
        oldTex += TextureArea(t, NONE, NONE);
        if (loses)
            continue;
        for (unsigned k = 0; k < 3; ++k) {
            if (m_cornerVertex[3 * t + k] == removed)
                p[k] = m_vertices[kept].pos;
        }
        Vec3 n2 = Cross(Sub(p[1], p[0]), Sub(p[2], p[0]));
        float turn = Dot(n, n2);
        if (!(turn > 0.0f))
            return COLLAPSE_FLIPS;
        if ((IGrFastSqrt(Dot(n2, n2)) < 0.001f && oldArea >= 0.001f) || turn < 0.001f)
            return COLLAPSE_POOR;
        newTex += TextureArea(t, removed, kept);
    }
    return oldTex * 0.6f > newTex ? COLLAPSE_POOR : COLLAPSE_GOOD;
}

void CMeshReduce::ComputeCost(CEdge* edge) {
    uint32_t a = edge->m_start, b = edge->m_end;
    float removeA = RemoveCost(a, b);
    float removeB = RemoveCost(b, a);
    float priority;
    uint32_t removed, kept;
    if (removeB > removeA) {
        priority = removeA;
        removed = a;
        kept = b;
    } else {
        priority = removeB;
        removed = b;
        kept = a;
    }
    edge->m_collapse = removed;
    if (priority != INFINITE_COST) {
        ECollapse worst = JudgeStep(removed, kept);
        if (worst == COLLAPSE_FLIPS)
            priority = INFINITE_COST;
        else if (worst == COLLAPSE_POOR)
            priority *= 4.0f;
    }
    m_queue.SetPriority(edge, priority);
}

// The kept side's twin nearest to member in texture space (the kept vertex
// first, winning ties): where a twin of a removed vertex goes.
uint32_t CMeshReduce::NearestTwin(uint32_t member, uint32_t kept) const {
    uint32_t target = kept;
    float best = INFINITE_COST;
    for (unsigned j = 0; j <= GroupCount(kept); ++j) {
        uint32_t candidate = j == 0 ? kept : GroupMember(kept, j - 1);
        if (j > 0 && candidate == kept)
            continue;
        float du = m_vertices[candidate].uv[0] - m_vertices[member].uv[0];
        float dv = m_vertices[candidate].uv[1] - m_vertices[member].uv[1];
        float dist = du * du + dv * dv;
        if (dist < best) {
            best = dist;
            target = candidate;
        }
    }
    return target;
}

// Judges every move of the step that collapses `removed` into `kept`, as
// Step makes them: each twin of the removed vertex goes along its first
// twin edge (kept side in group order), or else to its nearest twin on the
// kept side. Twins need not lie exactly where their group's founder does,
// so a move the collapse itself makes safely can still fold the surface
// around a twin.
ECollapse CMeshReduce::JudgeStep(uint32_t removed, uint32_t kept) {
    ECollapse worst = JudgeCollapse(removed, kept);
    const bool grouped = m_vertices[removed].group >= 0;
    for (unsigned i = 0; worst != COLLAPSE_FLIPS && i < GroupCount(removed); ++i) {
        uint32_t member = GroupMember(removed, i);
        uint32_t target = NONE;
        for (unsigned j = 0; target == NONE && j < GroupCount(kept); ++j) {
            uint32_t other = GroupMember(kept, j);
            if (other != member && FindEdge(member, other))
                target = other;
        }
        if (target == NONE && grouped) {
            target = NearestTwin(member, kept);
            if (m_vertices[target].group == m_vertices[member].group)
                continue;
        }
        if (target == NONE || (member == removed && target == kept) || m_vertices[member].locked)
            continue;
        worst = std::max(worst, JudgeCollapse(member, target));
    }
    return worst;
}

// Fills m_twinKeys with the edges between the weld groups of the edge's
// endpoints and m_twinCollapse with the vertex each removes (the one on the
// side of the edge's own collapse vertex).
void CMeshReduce::GatherTwins(CEdge* edge) {
    m_twinKeys.Trim(0);
    m_twinCollapse.Trim(0);
    uint32_t a = edge->m_start, b = edge->m_end;
    bool removesA = edge->m_collapse == a;
    for (unsigned i = 0; i < GroupCount(a); ++i) {
        uint32_t ma = GroupMember(a, i);
        for (unsigned j = 0; j < GroupCount(b); ++j) {
            uint32_t mb = GroupMember(b, j);
            CEdge* twin = ma == mb ? nullptr : FindEdge(ma, mb);
            if (!twin)
                continue;
            m_twinKeys.Add(twin->GetKey());
            m_twinCollapse.Add(removesA ? ma : mb);
        }
    }
}

bool CMeshReduce::TwinCheck(CEdge* edge) {
    GatherTwins(edge);
    bool pass = true;
    for (uint32_t key : m_twinKeys) {
        CEdge* twin = m_edgeTable.Find(key);
        float theirs = m_queue.Priority(twin);
        if (m_queue.Priority(edge) < theirs) {
            m_queue.SetPriority(edge, theirs);
            pass = false;
        }
    }
    return pass;
}

void CMeshReduce::RemoveTriangle(unsigned t) {
    for (unsigned k = 0; k < 3; ++k) {
        ReleaseEdgeUse(FindEdge(m_cornerVertex[3 * t + k], m_cornerVertex[3 * t + (k + 1) % 3]));
        UnlinkCorner(3 * t + k);
    }
    m_triState[t] = TRI_REMOVED;
}

void CMeshReduce::Collapse(uint32_t removed, uint32_t kept) {
    ASSERT_TEXT(!m_vertices[removed].locked, "a locked vertex is never removed");
    m_scratchTris.Trim(0);
    for (uint32_t c = m_vertices[removed].head; c != NONE; c = m_cornerNext[c]) {
        unsigned t = c / 3;
        if (m_cornerVertex[3 * t] == kept || m_cornerVertex[3 * t + 1] == kept ||
            m_cornerVertex[3 * t + 2] == kept)
            m_scratchTris.Add(t);
    }
    for (uint32_t t : m_scratchTris)
        RemoveTriangle(t);
    Merge(removed, kept);
}

void CMeshReduce::Merge(uint32_t removed, uint32_t kept) {
    if (removed == kept || m_vertices[removed].locked)
        return;
    m_scratchCorners.Trim(0);
    for (uint32_t c = m_vertices[removed].head; c != NONE; c = m_cornerNext[c])
        m_scratchCorners.Add(c);
    for (uint32_t c : m_scratchCorners) {
        unsigned t = c / 3;
        if (m_triState[t] != TRI_LIVE)
            continue;
        unsigned k = c % 3;
        uint32_t next = m_cornerVertex[3 * t + (k + 1) % 3];
        uint32_t prev = m_cornerVertex[3 * t + (k + 2) % 3];
        if (next == kept || prev == kept) {  // would lose a corner: gone
            RemoveTriangle(t);
            continue;
        }
        CEdge* out = FindOrCreateEdge(kept, next);
        ++out->m_uses;
        CEdge* in = FindOrCreateEdge(prev, kept);
        ++in->m_uses;
        ReleaseEdgeUse(FindEdge(removed, next));
        ReleaseEdgeUse(FindEdge(prev, removed));
        UnlinkCorner(c);
        LinkCorner(c, kept);
    }
    Vertex& r = m_vertices[removed];
    Vertex& k = m_vertices[kept];
    for (unsigned i = 0; i < 10; ++i)
        k.quadric[i] += r.quadric[i];
    k.weight += r.weight;
    for (unsigned i = 0; i < 4; ++i)
        k.tex[i] += r.tex[i];

    uint32_t stamp = ++s_stamp;
    s_updateScratch.Trim(0);
    for (uint32_t c = k.head; c != NONE; c = m_cornerNext[c]) {
        unsigned t = c / 3;
        unsigned at = c % 3;
        CEdge* edges[2] = {FindEdge(kept, m_cornerVertex[3 * t + (at + 1) % 3]),
                           FindEdge(kept, m_cornerVertex[3 * t + (at + 2) % 3])};
        for (CEdge* edge : edges) {
            if (edge->m_stamp != stamp) {
                edge->m_stamp = stamp;
                s_updateScratch.Add(edge);
            }
        }
    }
    for (CEdge* edge : s_updateScratch) {
        ComputeCost(edge);
        if (!edge->m_node.IsLinked())
            m_queue.Insert(edge);
    }
}

void CMeshReduce::Step(CEdge* edge) {
    uint32_t removed = edge->m_collapse;
    uint32_t kept = removed == edge->m_start ? edge->m_end : edge->m_start;
    GatherTwins(edge);
    if (m_twinKeys.Count() == 0) {
        Collapse(removed, kept);
    } else {
        for (unsigned i = 0; i < m_twinKeys.Count(); ++i) {
            CEdge* twin = m_edgeTable.Find(m_twinKeys[i]);
            uint32_t twinRemoved = m_twinCollapse[i];
            if (!twin || m_vertices[twinRemoved].locked)
                continue;
            uint32_t key = twin->GetKey();
            uint32_t twinKept = (key >> 16) == twinRemoved ? (key & 0xffff) : (key >> 16);
            // The earlier moves of the step may have reshaped its triangles.
            if (JudgeCollapse(twinRemoved, twinKept) == COLLAPSE_FLIPS)
                continue;
            Collapse(twinRemoved, twinKept);
        }
    }
    if (m_vertices[removed].group < 0)
        return;
    // The removed vertex's twins join the kept side's twin nearest to them
    // in texture space (the kept vertex first).
    for (unsigned i = 0; i < GroupCount(removed); ++i) {
        uint32_t member = GroupMember(removed, i);
        uint32_t target = NearestTwin(member, kept);
        if (m_vertices[target].group >= 0 && m_vertices[target].group == m_vertices[member].group)
            continue;
        // A twin that would fold a triangle over stays where it is.
        if (m_vertices[member].head != NONE && JudgeCollapse(member, target) == COLLAPSE_FLIPS)
            continue;
        Merge(member, target);
    }
}

void CMeshReduce::QueueAll() {
    for (CEdge* edge = m_edgeTable.Head(); edge; edge = m_edgeTable.Next(edge)) {
        ComputeCost(edge);
        if (!edge->m_node.IsLinked())
            m_queue.Insert(edge);
    }
}

// Collapses elsewhere reshape the triangles around an edge without costing
// it again, so a popped edge is costed afresh: one that became dearer (a
// collapse that would now fold the surface) goes back into the queue.
bool CMeshReduce::IsCurrent(CEdge* edge, float priority) {
    ComputeCost(edge);
    return !(m_queue.Priority(edge) > priority);
}

void CMeshReduce::ReduceToError(float maxError) {
    QueueAll();
    while (CEdge* edge = m_queue.Top()) {
        float priority = m_queue.Priority(edge);
        if (!(priority < maxError))
            break;
        m_queue.Pop();
        if (priority == INFINITE_COST)
            break;
        if (!IsCurrent(edge, priority) || !TwinCheck(edge)) {
            m_queue.Insert(edge);
            continue;
        }
        Step(edge);
    }
}

void CMeshReduce::ReduceToCount(unsigned steps) {
    QueueAll();
    while (steps) {
        --steps;
        CEdge* edge = m_queue.Pop();
        if (!edge || m_queue.Priority(edge) == INFINITE_COST)
            break;
        if (!IsCurrent(edge, m_queue.Priority(edge)) || !TwinCheck(edge)) {
            ++steps;
            m_queue.Insert(edge);
            continue;
        }
        Step(edge);
    }
}

void CMeshReduce::Output(TArray<uint16_t>* out) const {
    for (unsigned t = 0; t < m_triState.Count(); ++t) {
        if (m_triState[t] == TRI_REMOVED)
            continue;
        for (unsigned k = 0; k < 3; ++k)
            out->Add(uint16_t(m_cornerVertex[3 * t + k]));
    }
}

}  // namespace

bool MeshReduceToError(uint32_t fvf, unsigned vertexCount, const void* vertices,
                       unsigned indexCount, const uint16_t* indices, unsigned lockedCount,
                       const uint16_t* lockedIndices, const MeshReduceAdjacency& adjacency,
                       float maxError, float borderWeight, float seamWeight,
                       TArray<uint16_t>* out) {
    if (std::isnan(maxError)) {
        LogMsg(LOG_ERROR, "Mesh reduction refused: the error threshold is not a number");
        return false;
    }
    CMeshReduce reducer;
    if (!reducer.Build(fvf, vertexCount, vertices, indexCount, indices, lockedCount, lockedIndices,
                       adjacency, borderWeight, seamWeight))
        return false;
    reducer.ReduceToError(maxError);
    reducer.Output(out);
    return true;
}

bool MeshReduceToCount(uint32_t fvf, unsigned vertexCount, const void* vertices,
                       unsigned indexCount, const uint16_t* indices, unsigned lockedCount,
                       const uint16_t* lockedIndices, const MeshReduceAdjacency& adjacency,
                       unsigned targetTriangles, float borderWeight, float seamWeight,
                       TArray<uint16_t>* out) {
    if (targetTriangles > indexCount / 3) {
        LogMsg(LOG_ERROR, "Mesh reduction refused: the target is above the triangle count");
        return false;
    }
    CMeshReduce reducer;
    if (!reducer.Build(fvf, vertexCount, vertices, indexCount, indices, lockedCount, lockedIndices,
                       adjacency, borderWeight, seamWeight))
        return false;
    reducer.ReduceToCount((indexCount / 3 - targetTriangles) / 2);
    reducer.Output(out);
    return true;
}
