// The edge-collapse reducer. Owns, for one call (its thread keeps the
// storage for the next), flat arrays per input vertex (position with the
// quadric in one cache line, texture coordinates and their own quadric sums,
// lock, weld group, ring of corners), per triangle corner (its current
// vertex, links in that vertex's ring, the edge from it to the next
// corner), the edges (one record per unordered vertex pair in a live
// triangle), an open-addressed table from vertex pair to edge, a binary
// min-heap of edges by collapse cost and the triangles' live flags.
// Nothing is allocated while reducing except the scratch lists, which keep
// their storage.
//
// Invariants while reducing:
// - A vertex's ring holds exactly the corners of live reduced triangles
//   that name it; a live triangle's three corners are distinct.
// - An edge is in the table exactly when some live triangle holds both its
//   vertices; m_uses counts those corners. Retired edges go to a free list.
// - The edge of a live triangle's corner joins it to the next corner.
// - Edge records never move (one block sized at build time for three edges
//   per triangle and the two that moving a corner makes before it retires
//   the corner's two old edges: a twin's move need not follow a removal).
// - An edge's heap position is NONE exactly when it is not in the heap; the
//   heap keeps each entry's priority beside it, equal to the edge's own.
#include "Engine/Gr/MeshReduce/MeshReduce.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/MeshReduce/MeshReduceSpare.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr uint32_t NONE = 0xffffffffu;
// No key: two distinct 16-bit vertices never make it.
constexpr uint32_t NO_KEY = 0xffffffffu;
// The edge table's hash window: at least 4096 slots (32 KB), and twice as
// many as the most corners on one vertex.
constexpr unsigned TABLE_WINDOW_MIN_BITS = 12;
constexpr uint8_t EDGE_BORDER = 0x2;
constexpr uint8_t EDGE_SEAM = 0x4;
constexpr float INFINITE_COST = std::numeric_limits<float>::infinity();
constexpr float SQRT2 = 1.4142135f;
constexpr float TWO_PI = 6.2831855f;

enum ETriState : uint8_t { TRI_REMOVED = 0, TRI_LIVE = 1, TRI_BYPASS = 2 };
enum ECollapse { COLLAPSE_GOOD, COLLAPSE_POOR, COLLAPSE_FLIPS };

struct Edge {
    uint32_t key;
    uint16_t start;  // orientation of the use that made the edge
    uint16_t end;
    uint16_t collapse;  // the endpoint a collapse removes
    uint8_t flags;
    uint32_t uses;
    uint32_t stamp;
    uint32_t heapPos;
    float priority;
};

struct HeapEntry {
    float priority;
    uint32_t edge;
};

struct TableSlot {
    uint32_t key;
    uint32_t edge;
};

// A vertex's position and error quadric in one cache line (the store
// places them on line boundaries): costing an edge reads two, at random.
constexpr size_t CACHE_LINE = 64;
struct Quadric {
    float q[10];  // a², ab, ac, ad, b², bc, bd, c², cd, d² summed by weight
    float weight;
    float pos[3];
    float pad[2];
};
static_assert(sizeof(Quadric) == CACHE_LINE);
// The texture-coordinate sums, with texture set 0 only.
struct TexQuadric {
    float tex[4];  // w, w·u, w·v, w·(u² + v²)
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

uint32_t FloatBits(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    return bits;
}
float BitsFloat(uint32_t bits) {
    float v;
    std::memcpy(&v, &bits, sizeof(v));
    return v;
}

// The graphics core's fast roots (IGrFastSqrt, IGrFastRSqrt: 0 for what is
// not above 0, else the runtime library's table roots), inlined for the
// inner loops; the same bits as those helpers.
class CRoots {
public:
    CRoots() : m_sqrt(MathSqrtTable()), m_rsqrt(MathRSqrtTable()) {}
    float Sqrt(float v) const {
        if (!(v > 0.0f))
            return 0.0f;
        uint32_t bits = FloatBits(v);
        return BitsFloat(m_sqrt[(bits >> 16) & 0xff] + (((bits >> 24) + 63) << 23));
    }
    float RSqrt(float v) const {
        if (!(v > 0.0f))
            return 0.0f;
        uint32_t bits = FloatBits(v);
        return BitsFloat(m_rsqrt[(bits >> 16) & 0xff] - ((bits >> 24) << 23) + 0x5e800000u);
    }

private:
    const uint32_t* m_sqrt;
    const uint32_t* m_rsqrt;
};

class CMeshReduce {
public:
    CMeshReduce() = default;
    CMeshReduce(const CMeshReduce&) = delete;
    CMeshReduce& operator=(const CMeshReduce&) = delete;

    bool Build(uint32_t fvf, unsigned vertexCount, const void* vertices, unsigned indexCount,
               const uint16_t* indices, unsigned lockedCount, const uint16_t* lockedIndices,
               const MeshReduceAdjacency& adjacency, float borderWeight, float seamWeight);
    void ReduceToError(float maxError);
    void ReduceToCount(unsigned steps);
    void Output(TArray<uint16_t>* out) const;
    // Gives the storage back to the heap.
    void Release();

private:
    // The edge table: linear probing, removal by moving later entries of
    // the probe run back (no tombstones). An edge's home slot follows its
    // lower vertex, so that the edges of triangles near each other in the
    // index list (near each other in the vertex list, in most meshes) stay
    // in cache, plus a multiplicative hash of the pair within a window wide
    // enough for every edge of the busiest vertex, which keeps the probe
    // runs short (the edges of one vertex do not pile up in one run).
    unsigned Home(uint32_t key) const {
        return ((key >> 16) * m_tableSpread + ((key * 0x9e3779b1u) >> m_windowShift)) & m_tableMask;
    }
    uint32_t FindKey(uint32_t key) const {
        for (unsigned slot = Home(key);; slot = (slot + 1) & m_tableMask) {
            const TableSlot& s = m_table[slot];
            if (s.key == key)
                return s.edge;
            if (s.key == NO_KEY)
                return NONE;
        }
    }
    uint32_t FindEdge(uint32_t a, uint32_t b) const {
        return FindKey(EdgeKey(a, b));
    }
    void TableRemove(uint32_t key);
    void TableSize(unsigned slots);
    uint32_t FindOrCreateEdge(uint32_t start, uint32_t end);
    void ReleaseEdgeUse(uint32_t edge);

    // The heap: a priority change moves the entry up or down from where it
    // is; ties go to the entry already placed.
    void HeapInsert(uint32_t edge);
    void HeapRemove(unsigned index);
    void HeapSiftUp(unsigned index, HeapEntry entry);
    void HeapSiftDown(unsigned index, HeapEntry entry);
    void SetPriority(uint32_t edge, float priority);
    bool InHeap(uint32_t edge) const {
        return m_edges[edge].heapPos != NONE;
    }

    void LinkCorner(uint32_t corner, uint32_t vertex);
    void UnlinkCorner(uint32_t corner);
    bool TrianglePlane(unsigned triangle, Vec3* normal, float* d, float* area) const;
    void AddPlane(uint32_t vertex, const Vec3& n, float d, float scale, float weight);
    void RemoveCosts(uint32_t a, uint32_t b, float* removeA, float* removeB) const;
    float CostAt(const float* q, float w, const float* tex, uint32_t kept) const;
    float PositionError(const float* quadric, float weight, const float* pos) const;
    float TextureArea(unsigned triangle, uint32_t from, uint32_t to) const;
    ECollapse JudgeCollapse(uint32_t removed, uint32_t kept) const;
    ECollapse JudgeStep(uint32_t removed, uint32_t kept) const;
    uint32_t NearestTwin(uint32_t member, uint32_t kept) const;
    void ComputeCost(uint32_t edge, bool judge);
    void GatherTwins(uint32_t edge);
    bool TwinCheck(uint32_t edge);
    bool IsCurrent(uint32_t edge, float priority);
    void RemoveTriangle(unsigned triangle);
    void Collapse(uint32_t removed, uint32_t kept);
    void Merge(uint32_t removed, uint32_t kept);
    void Step(uint32_t edge);
    void QueueAll();
    bool Requeue(uint32_t edge);
    bool WithinRingBudget() const;
    bool StopEarly(const char* cause) const;  // logs the cause; false
    unsigned LiveTriangles() const;
    const float* Pos(uint32_t v) const {
        return m_quadric[v].pos;
    }
    const float* Uv(uint32_t v) const {
        return m_uv + 2 * size_t(v);
    }
    unsigned GroupCount(uint32_t v) const {
        return m_group[v] < 0 ? 1 : m_groupStart[m_group[v] + 1] - m_groupStart[m_group[v]];
    }
    uint32_t GroupMember(uint32_t v, unsigned i) const {
        return m_group[v] < 0 ? v : m_groupMembers[m_groupStart[m_group[v]] + i];
    }

    CRoots m_roots;
    bool m_hasTex = false;
    // Per vertex.
    TArray<float> m_uvStore;
    TArray<uint8_t> m_quadricStore;  // a line more than the quadrics, for the alignment
    TArray<TexQuadric> m_texStore;
    TArray<int32_t> m_groupStore;  // index into the weld groups, or -1
    TArray<uint32_t> m_headStore;  // first corner of the ring
    TArray<uint32_t> m_tailStore;
    TArray<uint8_t> m_lockedStore;
    float* m_uv = nullptr;
    Quadric* m_quadric = nullptr;
    TexQuadric* m_tex = nullptr;
    int32_t* m_group = nullptr;
    uint32_t* m_head = nullptr;
    uint32_t* m_tail = nullptr;
    uint8_t* m_locked = nullptr;
    // Per corner.
    TArray<uint32_t> m_cornerStore;  // vertex, next, prev and edge, four per corner
    uint32_t* m_cornerVertex = nullptr;
    uint32_t* m_cornerNext = nullptr;
    uint32_t* m_cornerPrev = nullptr;
    uint32_t* m_cornerEdge = nullptr;
    TArray<uint8_t> m_triState;
    TArray<uint32_t> m_groupStart;
    TArray<uint32_t> m_groupMembers;
    // Edges, their table and heap.
    TArray<Edge> m_edgeStore;
    Edge* m_edges = nullptr;
    unsigned m_edgeUsed = 0;
    TArray<uint32_t> m_freeEdges;
    TArray<TableSlot> m_tableStore;
    TableSlot* m_table = nullptr;
    unsigned m_tableMask = 0;
    unsigned m_tableSpread = 1;  // slots per vertex
    unsigned m_windowShift = 0;
    unsigned m_windowBits = TABLE_WINDOW_MIN_BITS;
    unsigned m_vertexCount = 0;
    unsigned m_liveEdges = 0;
    TArray<HeapEntry> m_heapStore;
    HeapEntry* m_heap = nullptr;
    unsigned m_heapCount = 0;
    uint64_t m_requeues = 0;
    uint64_t m_requeueBudget = 0;
    mutable uint64_t m_ringWork = 0;  // ring corners walked by judgements and re-costs
    uint64_t m_ringBudget = 0;
    uint32_t m_stamp = 0;
    // Scratch lists.
    TArray<uint32_t> m_twinKeys;
    TArray<uint32_t> m_twinCollapse;
    TArray<uint32_t> m_scratchTris;
    TArray<uint32_t> m_scratchCorners;
    TArray<uint32_t> m_updateEdges;
};

void CMeshReduce::TableRemove(uint32_t key) {
    unsigned hole = Home(key);
    while (m_table[hole].key != key) {
        ASSERT_TEXT(m_table[hole].key != NO_KEY, "a retired edge was in the table");
        hole = (hole + 1) & m_tableMask;
    }
    // Entries after the hole whose home lies at or before it move back.
    for (unsigned slot = (hole + 1) & m_tableMask; m_table[slot].key != NO_KEY;
         slot = (slot + 1) & m_tableMask) {
        unsigned home = Home(m_table[slot].key);
        if (((slot - home) & m_tableMask) >= ((slot - hole) & m_tableMask)) {
            m_table[hole] = m_table[slot];
            hole = slot;
        }
    }
    m_table[hole].key = NO_KEY;
}

// An empty table of `slots` (a power of two) slots holding the live edges.
void CMeshReduce::TableSize(unsigned slots) {
    unsigned bits = 0;
    while ((1u << bits) < slots)
        ++bits;
    m_tableStore.SetCount(slots);
    m_table = m_tableStore.Ptr();
    MemSet(m_table, 0xff, sizeof(TableSlot) * slots);
    m_tableMask = slots - 1;
    m_tableSpread = std::max(1u, slots / std::max(1u, m_vertexCount));
    m_windowShift = 32 - std::min(bits, m_windowBits);
    for (uint32_t edge = 0; edge < m_edgeUsed; ++edge) {
        if (!m_edges[edge].uses)
            continue;
        unsigned slot = Home(m_edges[edge].key);
        while (m_table[slot].key != NO_KEY)
            slot = (slot + 1) & m_tableMask;
        m_table[slot] = {m_edges[edge].key, edge};
    }
}

uint32_t CMeshReduce::FindOrCreateEdge(uint32_t start, uint32_t end) {
    const uint32_t key = EdgeKey(start, end);
    unsigned slot = Home(key);
    for (; m_table[slot].key != NO_KEY; slot = (slot + 1) & m_tableMask) {
        if (m_table[slot].key == key)
            return m_table[slot].edge;
    }
    // At most three quarters full: twice the slots when more edges live
    // (every edge in the table is held by a triangle).
    if (m_liveEdges + 1 > m_tableMask / 4 * 3) {
        TableSize(2 * (m_tableMask + 1));
        for (slot = Home(key); m_table[slot].key != NO_KEY; slot = (slot + 1) & m_tableMask) {
        }
    }
    uint32_t index;
    if (m_freeEdges.Count()) {
        index = m_freeEdges[m_freeEdges.Count() - 1];
        m_freeEdges.Pop();
    } else {
        ASSERT_TEXT(m_edgeUsed < m_edgeStore.Count(),
                    "the edge block is sized for every live edge");
        index = m_edgeUsed++;
        m_edges[index].priority = 0.0f;
    }
    Edge& edge = m_edges[index];
    edge.key = key;
    edge.start = uint16_t(start);
    edge.end = uint16_t(end);
    edge.uses = 0;
    edge.flags = 0;
    edge.collapse = uint16_t(end);
    edge.stamp = 0;
    edge.heapPos = NONE;
    m_table[slot] = {key, index};
    ++m_liveEdges;
    return index;
}

void CMeshReduce::ReleaseEdgeUse(uint32_t index) {
    Edge& edge = m_edges[index];
    ASSERT_TEXT(edge.uses > 0, "a live triangle holds the edge");
    if (--edge.uses)
        return;
    TableRemove(edge.key);
    --m_liveEdges;
    if (edge.heapPos != NONE)
        HeapRemove(edge.heapPos);
    m_freeEdges.Add(index);
}

void CMeshReduce::HeapSiftUp(unsigned index, HeapEntry entry) {
    while (index > 0) {
        unsigned parent = (index - 1) / 2;
        if (!(entry.priority < m_heap[parent].priority))
            break;
        m_heap[index] = m_heap[parent];
        m_edges[m_heap[index].edge].heapPos = index;
        index = parent;
    }
    m_heap[index] = entry;
    m_edges[entry.edge].heapPos = index;
}

void CMeshReduce::HeapInsert(uint32_t edge) {
    ASSERT_TEXT(m_edges[edge].heapPos == NONE, "an edge is in the heap once");
    ASSERT_TEXT(m_heapCount < m_heapStore.Count(), "the heap is sized for every edge");
    HeapSiftUp(m_heapCount++, {m_edges[edge].priority, edge});
}

void CMeshReduce::HeapRemove(unsigned index) {
    m_edges[m_heap[index].edge].heapPos = NONE;
    const unsigned count = --m_heapCount;
    const HeapEntry last = m_heap[count];
    if (index == count)
        return;
    if (index > 0 && last.priority < m_heap[(index - 1) / 2].priority)
        HeapSiftUp(index, last);
    else
        HeapSiftDown(index, last);
}

// The left child wins ties between children, and the moving entry sinks
// below an equal child.
void CMeshReduce::HeapSiftDown(unsigned index, HeapEntry entry) {
    const unsigned count = m_heapCount;
    unsigned hole = index;
    while (2 * hole + 1 < count) {
        unsigned child = 2 * hole + 1;
        if (child + 1 < count && m_heap[child + 1].priority < m_heap[child].priority)
            ++child;
        if (entry.priority < m_heap[child].priority)
            break;
        m_heap[hole] = m_heap[child];
        m_edges[m_heap[hole].edge].heapPos = hole;
        hole = child;
    }
    m_heap[hole] = entry;
    m_edges[entry.edge].heapPos = hole;
}

void CMeshReduce::SetPriority(uint32_t index, float priority) {
    Edge& edge = m_edges[index];
    if (edge.priority == priority)
        return;
    const bool cheaper = priority < edge.priority;
    edge.priority = priority;
    if (edge.heapPos == NONE)
        return;
    if (cheaper)
        HeapSiftUp(edge.heapPos, {priority, index});
    else
        HeapSiftDown(edge.heapPos, {priority, index});
}

void CMeshReduce::LinkCorner(uint32_t corner, uint32_t vertex) {
    m_cornerVertex[corner] = vertex;
    m_cornerNext[corner] = NONE;
    m_cornerPrev[corner] = m_tail[vertex];
    if (m_tail[vertex] == NONE)
        m_head[vertex] = corner;
    else
        m_cornerNext[m_tail[vertex]] = corner;
    m_tail[vertex] = corner;
}

void CMeshReduce::UnlinkCorner(uint32_t corner) {
    const uint32_t vertex = m_cornerVertex[corner];
    uint32_t next = m_cornerNext[corner];
    uint32_t prev = m_cornerPrev[corner];
    if (prev == NONE)
        m_head[vertex] = next;
    else
        m_cornerNext[prev] = next;
    if (next == NONE)
        m_tail[vertex] = prev;
    else
        m_cornerPrev[next] = prev;
}

bool CMeshReduce::TrianglePlane(unsigned t, Vec3* normal, float* d, float* area) const {
    const float* p0 = Pos(m_cornerVertex[3 * t]);
    const float* p1 = Pos(m_cornerVertex[3 * t + 1]);
    const float* p2 = Pos(m_cornerVertex[3 * t + 2]);
    Vec3 n = Cross(Sub(p1, p0), Sub(p2, p0));
    float len2 = Dot(n, n);
    if (!(len2 > 0.0f) || !std::isfinite(len2))
        return false;
    float r = m_roots.RSqrt(len2);
    *normal = {n.x * r, n.y * r, n.z * r};
    *d = -(normal->x * p0[0] + normal->y * p0[1] + normal->z * p0[2]);
    *area = 0.5f * len2 * r;
    return true;
}

void CMeshReduce::AddPlane(uint32_t vertex, const Vec3& n, float d, float scale, float weight) {
    Quadric& v = m_quadric[vertex];
    const float c[10] = {n.x * n.x, n.x * n.y, n.x * n.z, n.x * d, n.y * n.y,
                         n.y * n.z, n.y * d,   n.z * n.z, n.z * d, d * d};
    for (unsigned i = 0; i < 10; ++i)
        v.q[i] += c[i] * scale;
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
    else if (indexCount > MESHREDUCE_MAX_INDICES)
        cause = "more indices than a reduction takes";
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

    const uint8_t* data = static_cast<const uint8_t*>(vertices);
    const unsigned stride = GrFvfGetVertexSize(fvf);
    m_hasTex = (fvf & GR_FVF_TEXCOORD0) != 0;
    const unsigned texOffset = GrFvfGetVertexSize(fvf & 0xff);
    const unsigned triangles = indexCount / 3;
    m_vertexCount = vertexCount;
    m_edgeUsed = 0;
    m_liveEdges = 0;
    m_heapCount = 0;
    m_stamp = 0;
    m_groupStart.Trim(0);
    m_groupMembers.Trim(0);

    m_uvStore.SetCount(2 * vertexCount);
    m_quadricStore.SetCount(unsigned((size_t(vertexCount) + 1) * CACHE_LINE));
    m_texStore.SetCount(m_hasTex ? vertexCount : 0);
    m_groupStore.SetCount(vertexCount);
    m_headStore.SetCount(vertexCount);
    m_tailStore.SetCount(vertexCount);
    m_lockedStore.SetCount(vertexCount);
    m_uv = m_uvStore.Ptr();
    const uintptr_t quadricBase = reinterpret_cast<uintptr_t>(m_quadricStore.Ptr());
    m_quadric = reinterpret_cast<Quadric*>((quadricBase + CACHE_LINE - 1) & ~(CACHE_LINE - 1));
    m_tex = m_texStore.Ptr();
    m_group = m_groupStore.Ptr();
    m_head = m_headStore.Ptr();
    m_tail = m_tailStore.Ptr();
    m_locked = m_lockedStore.Ptr();
    // The table's window: twice the most corners on a vertex (counted in
    // the ring heads, which are set below).
    MemZero(m_head, sizeof(uint32_t) * vertexCount);
    uint32_t most = 0;
    for (unsigned i = 0; i < indexCount; ++i)
        most = std::max(most, ++m_head[indices[i]]);
    m_windowBits = TABLE_WINDOW_MIN_BITS;
    while ((1u << m_windowBits) < 2 * most && m_windowBits < 31)
        ++m_windowBits;
    MemZero(m_uv, sizeof(float) * 2 * vertexCount);
    MemZero(m_quadric, sizeof(Quadric) * vertexCount);
    MemZero(m_locked, vertexCount);
    for (unsigned i = 0; i < vertexCount; ++i) {
        const float* p = reinterpret_cast<const float*>(data + size_t(i) * stride);
        m_quadric[i].pos[0] = p[0];
        m_quadric[i].pos[1] = p[1];
        m_quadric[i].pos[2] = p[2];
        if (m_hasTex) {
            const float* uv = reinterpret_cast<const float*>(data + size_t(i) * stride + texOffset);
            m_uv[2 * i] = uv[0];
            m_uv[2 * i + 1] = uv[1];
        }
        m_group[i] = -1;
        m_head[i] = m_tail[i] = NONE;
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
            if (member >= vertexCount || m_group[member] >= 0) {
                LogMsg(LOG_ERROR, "Mesh reduction refused: a weld group is malformed");
                return false;
            }
            m_group[member] = group;
            m_groupMembers.Add(member);
        }
        m_groupStart.Add(m_groupMembers.Count());
    }

    const unsigned edgeAlloc = 3 * triangles + 2;
    m_edgeStore.SetCount(edgeAlloc);
    m_edges = m_edgeStore.Ptr();
    m_heapStore.SetCount(edgeAlloc);
    m_heap = m_heapStore.Ptr();
    m_freeEdges.SetCount(edgeAlloc, 0);
    // A closed mesh has one and a half edges per triangle: the table starts
    // with two slots per triangle (small enough to stay in cache) and grows
    // when an open or torn mesh has more.
    unsigned slots = 16;
    while (slots < 2 * triangles && slots < (1u << 30))
        slots <<= 1;
    TableSize(slots);

    m_cornerStore.SetCount(4 * indexCount);
    m_cornerVertex = m_cornerStore.Ptr();
    m_cornerNext = m_cornerVertex + indexCount;
    m_cornerPrev = m_cornerNext + indexCount;
    m_cornerEdge = m_cornerPrev + indexCount;
    m_triState.SetCount(triangles);
    for (unsigned t = 0; t < triangles; ++t) {
        const uint16_t* c = indices + 3 * t;
        for (unsigned k = 0; k < 3; ++k) {
            m_cornerVertex[3 * t + k] = c[k];
            m_cornerNext[3 * t + k] = m_cornerPrev[3 * t + k] = NONE;
            m_cornerEdge[3 * t + k] = NONE;
        }
        Vec3 n;
        float d, area;
        // Triangles the quadrics cannot describe keep their corners and
        // pass through unchanged.
        if (c[0] == c[1] || c[1] == c[2] || c[2] == c[0] || !TrianglePlane(t, &n, &d, &area)) {
            m_triState[t] = TRI_BYPASS;
            for (unsigned k = 0; k < 3; ++k)
                m_locked[c[k]] = 1;
            continue;
        }
        m_triState[t] = TRI_LIVE;
        for (unsigned k = 0; k < 3; ++k) {
            uint32_t index = FindOrCreateEdge(c[k], c[(k + 1) % 3]);
            Edge& edge = m_edges[index];
            ++edge.uses;
            if (adjacency.welded[3 * t + k] == -1)
                edge.flags |= EDGE_BORDER;
            if (adjacency.raw[3 * t + k] != adjacency.welded[3 * t + k])
                edge.flags |= EDGE_SEAM;
            m_cornerEdge[3 * t + k] = index;
            AddPlane(c[k], n, d, area, area);
            LinkCorner(3 * t + k, c[k]);
        }
    }

    if (m_hasTex) {
        for (unsigned i = 0; i < vertexCount; ++i) {
            TexQuadric& v = m_tex[i];
            const float* uv = Uv(i);
            float w = m_quadric[i].weight;
            v.tex[0] = w;
            v.tex[1] = w * uv[0];
            v.tex[2] = w * uv[1];
            v.tex[3] = w * (uv[0] * uv[0] + uv[1] * uv[1]);
        }
    }

    // Borders and seams: a plane through the edge, upright on each triangle
    // that holds it, keeps the outline in place.
    for (unsigned t = 0; t < triangles; ++t) {
        if (m_triState[t] != TRI_LIVE)
            continue;
        const Edge* edges[3] = {&m_edges[m_cornerEdge[3 * t]], &m_edges[m_cornerEdge[3 * t + 1]],
                                &m_edges[m_cornerEdge[3 * t + 2]]};
        if (!((edges[0]->flags | edges[1]->flags | edges[2]->flags) & (EDGE_BORDER | EDGE_SEAM)))
            continue;
        Vec3 n;
        float d, area;
        const bool planar = TrianglePlane(t, &n, &d, &area);
        ASSERT_TEXT(planar, "a live triangle had its plane when it was set up");
        for (const Edge* edge : edges) {
            if (!(edge->flags & (EDGE_BORDER | EDGE_SEAM)))
                continue;
            float factor = ((edge->flags & EDGE_BORDER) ? borderWeight : 0.0f) +
                           ((edge->flags & EDGE_SEAM) ? seamWeight : 0.0f);
            const float* start = Pos(edge->start);
            Vec3 side = Cross(n, Sub(Pos(edge->end), start));
            float len2 = Dot(side, side);
            if (!(len2 > 0.0f) || !std::isfinite(len2))
                continue;
            float r = m_roots.RSqrt(len2);
            Vec3 pn{side.x * r, side.y * r, side.z * r};
            float pd = -(pn.x * start[0] + pn.y * start[1] + pn.z * start[2]);
            AddPlane(edge->start, pn, pd, area * factor, area);
            AddPlane(edge->end, pn, pd, area * factor, area);
        }
    }

    // Twins share their quadrics.
    for (unsigned g = 0; g + 1 < m_groupStart.Count(); ++g) {
        Quadric sum = {};
        TexQuadric texSum = {};
        for (unsigned i = m_groupStart[g]; i < m_groupStart[g + 1]; ++i) {
            const Quadric& v = m_quadric[m_groupMembers[i]];
            for (unsigned j = 0; j < 10; ++j)
                sum.q[j] += v.q[j];
            if (m_hasTex) {
                for (unsigned j = 0; j < 4; ++j)
                    texSum.tex[j] += m_tex[m_groupMembers[i]].tex[j];
            }
            sum.weight += v.weight;
        }
        for (unsigned i = m_groupStart[g]; i < m_groupStart[g + 1]; ++i) {
            Quadric& v = m_quadric[m_groupMembers[i]];
            MemCopy(v.q, sum.q, sizeof(v.q));
            v.weight = sum.weight;
            if (m_hasTex)
                m_tex[m_groupMembers[i]] = texSum;
        }
    }

    for (unsigned i = 0; i < lockedCount; ++i)
        m_locked[lockedIndices[i]] = 1;
    return true;
}

float CMeshReduce::PositionError(const float* q, float weight, const float* p) const {
    float x = p[0], y = p[1], z = p[2];
    float e = q[0] * x * x + 2.0f * q[1] * x * y + 2.0f * q[2] * x * z + 2.0f * q[3] * x +
              q[4] * y * y + 2.0f * q[5] * y * z + 2.0f * q[6] * y + q[7] * z * z +
              2.0f * q[8] * z + q[9];
    return m_roots.Sqrt(std::fabs(e) / weight);
}

// The costs of removing a into b and b into a: the merged quadrics (the
// same sums either way) measured at the kept vertex.
void CMeshReduce::RemoveCosts(uint32_t a, uint32_t b, float* removeA, float* removeB) const {
    *removeA = *removeB = INFINITE_COST;
    if (m_locked[a] && m_locked[b])
        return;
    const Quadric& qa = m_quadric[a];
    const Quadric& qb = m_quadric[b];
    float q[10];
    for (unsigned i = 0; i < 10; ++i)
        q[i] = qa.q[i] + qb.q[i];
    const float w = qa.weight + qb.weight;
    float tex[4] = {};
    if (m_hasTex) {
        for (unsigned i = 0; i < 4; ++i)
            tex[i] = m_tex[a].tex[i] + m_tex[b].tex[i];
    }
    if (!m_locked[a])
        *removeA = CostAt(q, w, tex, b);
    if (!m_locked[b])
        *removeB = CostAt(q, w, tex, a);
}

float CMeshReduce::CostAt(const float* q, float w, const float* tex, uint32_t kept) const {
    float cost = w * PositionError(q, w, Pos(kept));
    float wt = 0.0f;
    if (m_hasTex) {
        wt = tex[0];
        float su = tex[1], sv = tex[2], s2 = tex[3];
        float u = Uv(kept)[0], v = Uv(kept)[1];
        float e = wt * (u * u + v * v) - 2.0f * (u * su + v * sv) + s2;
        float inner = wt > 0.0f ? m_roots.Sqrt(e / wt) : 0.0f;
        float texError = m_roots.Sqrt(wt * inner * SQRT2 / TWO_PI);
        cost += wt * texError;
    }
    cost /= (wt + w);
    return std::isnan(cost) ? INFINITE_COST : cost;
}

// Area in texture set 0 of triangle t after vertex `from` becomes `to`.
float CMeshReduce::TextureArea(unsigned t, uint32_t from, uint32_t to) const {
    const float* uv[3];
    for (unsigned k = 0; k < 3; ++k) {
        uint32_t v = m_cornerVertex[3 * t + k];
        uv[k] = Uv(v == from ? to : v);
    }
    float ax = uv[2][0] - uv[0][0], ay = uv[2][1] - uv[0][1];
    float bx = uv[1][0] - uv[0][0], by = uv[1][1] - uv[0][1];
    return 0.5f * std::fabs(ax * by - ay * bx);
}

// Judges the triangles around `removed` after it becomes `kept`. A collapse
// is poor when a triangle turns by nearly a right angle or shrinks to almost
// nothing, or the texture area around the vertex shrinks below 60 %; it
// flips when a triangle turns over or loses all its area, which would fold
// the surface, so such a collapse is never made. The first triangle that
// fails decides.
ECollapse CMeshReduce::JudgeCollapse(uint32_t removed, uint32_t kept) const {
    const float* keptPos = Pos(kept);
    float oldArea = 0.0f, oldTex = 0.0f, newTex = 0.0f;
    for (uint32_t c = m_head[removed]; c != NONE; c = m_cornerNext[c]) {
        ++m_ringWork;
        const unsigned t = c / 3;
        const uint32_t* corners = m_cornerVertex + 3 * t;
        const float* p[3] = {Pos(corners[0]), Pos(corners[1]), Pos(corners[2])};
        const bool loses = corners[0] == kept || corners[1] == kept || corners[2] == kept;
        Vec3 n = Cross(Sub(p[1], p[0]), Sub(p[2], p[0]));
        oldArea += m_roots.Sqrt(Dot(n, n));
        if (m_hasTex)
            oldTex += TextureArea(t, NONE, NONE);
        if (loses)
            continue;
        // The corners are distinct: only this one names the removed vertex.
        p[c - 3 * t] = keptPos;
        Vec3 n2 = Cross(Sub(p[1], p[0]), Sub(p[2], p[0]));
        float turn = Dot(n, n2);
        if (!(turn > 0.0f))
            return COLLAPSE_FLIPS;
        if ((m_roots.Sqrt(Dot(n2, n2)) < 0.001f && oldArea >= 0.001f) || turn < 0.001f)
            return COLLAPSE_POOR;
        if (m_hasTex)
            newTex += TextureArea(t, removed, kept);
    }
    return oldTex * 0.6f > newTex ? COLLAPSE_POOR : COLLAPSE_GOOD;
}

// The edge's priority: the cheaper direction's quadric cost, and with
// `judge` that cost weighed by what the collapse does to the triangles
// around the removed vertex (four times for a poor one, never for one that
// folds the surface). The plain cost is never above the judged one, so an
// edge waits in the queue by its plain cost and is judged when it comes to
// the top (IsCurrent): the neighbours' shapes it is judged by are those of
// the moment it would be made.
void CMeshReduce::ComputeCost(uint32_t index, bool judge) {
    Edge& edge = m_edges[index];
    uint32_t a = edge.start, b = edge.end;
    float removeA, removeB;
    RemoveCosts(a, b, &removeA, &removeB);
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
    edge.collapse = uint16_t(removed);
    if (judge && priority != INFINITE_COST) {
        ECollapse worst = JudgeStep(removed, kept);
        if (worst == COLLAPSE_FLIPS)
            priority = INFINITE_COST;
        else if (worst == COLLAPSE_POOR)
            priority *= 4.0f;
    }
    SetPriority(index, priority);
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
        float du = Uv(candidate)[0] - Uv(member)[0];
        float dv = Uv(candidate)[1] - Uv(member)[1];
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
ECollapse CMeshReduce::JudgeStep(uint32_t removed, uint32_t kept) const {
    ECollapse worst = JudgeCollapse(removed, kept);
    const bool grouped = m_group[removed] >= 0;
    // Without twins on either side the one move is the collapse itself.
    if (!grouped && m_group[kept] < 0)
        return worst;
    for (unsigned i = 0; worst != COLLAPSE_FLIPS && i < GroupCount(removed); ++i) {
        uint32_t member = GroupMember(removed, i);
        uint32_t target = NONE;
        for (unsigned j = 0; target == NONE && j < GroupCount(kept); ++j) {
            uint32_t other = GroupMember(kept, j);
            if (other != member && FindEdge(member, other) != NONE)
                target = other;
        }
        if (target == NONE && grouped) {
            target = NearestTwin(member, kept);
            if (m_group[target] == m_group[member])
                continue;
        }
        if (target == NONE || (member == removed && target == kept) || m_locked[member])
            continue;
        worst = std::max(worst, JudgeCollapse(member, target));
    }
    return worst;
}

// Fills m_twinKeys with the edges between the weld groups of the edge's
// endpoints and m_twinCollapse with the vertex each removes (the one on the
// side of the edge's own collapse vertex).
void CMeshReduce::GatherTwins(uint32_t index) {
    m_twinKeys.Trim(0);
    m_twinCollapse.Trim(0);
    const Edge& edge = m_edges[index];
    uint32_t a = edge.start, b = edge.end;
    bool removesA = edge.collapse == a;
    for (unsigned i = 0; i < GroupCount(a); ++i) {
        uint32_t ma = GroupMember(a, i);
        for (unsigned j = 0; j < GroupCount(b); ++j) {
            uint32_t mb = GroupMember(b, j);
            uint32_t twin = ma == mb ? NONE : FindEdge(ma, mb);
            if (twin == NONE)
                continue;
            m_twinKeys.Add(m_edges[twin].key);
            m_twinCollapse.Add(removesA ? ma : mb);
        }
    }
}

bool CMeshReduce::TwinCheck(uint32_t index) {
    GatherTwins(index);
    bool pass = true;
    for (uint32_t key : m_twinKeys) {
        float theirs = m_edges[FindKey(key)].priority;
        if (m_edges[index].priority < theirs) {
            SetPriority(index, theirs);
            pass = false;
        }
    }
    return pass;
}

void CMeshReduce::RemoveTriangle(unsigned t) {
    for (unsigned k = 0; k < 3; ++k) {
        ReleaseEdgeUse(m_cornerEdge[3 * t + k]);
        UnlinkCorner(3 * t + k);
    }
    m_triState[t] = TRI_REMOVED;
}

void CMeshReduce::Collapse(uint32_t removed, uint32_t kept) {
    ASSERT_TEXT(!m_locked[removed], "a locked vertex is never removed");
    m_scratchTris.Trim(0);
    for (uint32_t c = m_head[removed]; c != NONE; c = m_cornerNext[c]) {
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
    if (removed == kept || m_locked[removed])
        return;
    m_scratchCorners.Trim(0);
    for (uint32_t c = m_head[removed]; c != NONE; c = m_cornerNext[c])
        m_scratchCorners.Add(c);
    for (uint32_t c : m_scratchCorners) {
        unsigned t = c / 3;
        if (m_triState[t] != TRI_LIVE)
            continue;
        unsigned k = c % 3;
        const uint32_t nextCorner = 3 * t + (k + 1) % 3;
        const uint32_t prevCorner = 3 * t + (k + 2) % 3;
        uint32_t next = m_cornerVertex[nextCorner];
        uint32_t prev = m_cornerVertex[prevCorner];
        if (next == kept || prev == kept) {  // would lose a corner: gone
            RemoveTriangle(t);
            continue;
        }
        uint32_t out = FindOrCreateEdge(kept, next);
        ++m_edges[out].uses;
        uint32_t in = FindOrCreateEdge(prev, kept);
        ++m_edges[in].uses;
        ReleaseEdgeUse(m_cornerEdge[c]);
        ReleaseEdgeUse(m_cornerEdge[prevCorner]);
        m_cornerEdge[c] = out;
        m_cornerEdge[prevCorner] = in;
        UnlinkCorner(c);
        LinkCorner(c, kept);
    }
    const Quadric& r = m_quadric[removed];
    Quadric& k = m_quadric[kept];
    for (unsigned i = 0; i < 10; ++i)
        k.q[i] += r.q[i];
    k.weight += r.weight;
    if (m_hasTex) {
        for (unsigned i = 0; i < 4; ++i)
            m_tex[kept].tex[i] += m_tex[removed].tex[i];
    }

    // Every edge at the kept vertex costs again, each once, in ring order.
    const uint32_t stamp = ++m_stamp;
    m_updateEdges.Trim(0);
    for (uint32_t c = m_head[kept]; c != NONE; c = m_cornerNext[c]) {
        ++m_ringWork;
        const unsigned t = c / 3;
        const uint32_t edges[2] = {m_cornerEdge[c], m_cornerEdge[3 * t + (c - 3 * t + 2) % 3]};
        for (uint32_t edge : edges) {
            if (m_edges[edge].stamp != stamp) {
                m_edges[edge].stamp = stamp;
                m_updateEdges.Add(edge);
            }
        }
    }
    for (uint32_t edge : m_updateEdges) {
        ComputeCost(edge, false);
        if (!InHeap(edge))
            HeapInsert(edge);
    }
}

// Makes the collapse of an edge that passed IsCurrent and TwinCheck, with
// the twins TwinCheck gathered (the edge itself among them).
void CMeshReduce::Step(uint32_t index) {
    uint32_t removed = m_edges[index].collapse;
    uint32_t kept = removed == m_edges[index].start ? m_edges[index].end : m_edges[index].start;
    if (m_twinKeys.Count() == 0) {
        Collapse(removed, kept);
    } else {
        bool moved = false;
        for (unsigned i = 0; i < m_twinKeys.Count(); ++i) {
            uint32_t twin = FindKey(m_twinKeys[i]);
            uint32_t twinRemoved = m_twinCollapse[i];
            if (twin == NONE || m_locked[twinRemoved])
                continue;
            uint32_t key = m_edges[twin].key;
            uint32_t twinKept = (key >> 16) == twinRemoved ? (key & 0xffff) : (key >> 16);
            // The earlier moves of the step may have reshaped its triangles;
            // the edge itself was judged as it stands when it was popped.
            const bool judged = twin == index && !moved;
            if (!judged && JudgeCollapse(twinRemoved, twinKept) == COLLAPSE_FLIPS)
                continue;
            Collapse(twinRemoved, twinKept);
            moved = true;
        }
    }
    if (m_group[removed] < 0)
        return;
    // The removed vertex's twins join the kept side's twin nearest to them
    // in texture space (the kept vertex first).
    for (unsigned i = 0; i < GroupCount(removed); ++i) {
        uint32_t member = GroupMember(removed, i);
        uint32_t target = NearestTwin(member, kept);
        if (m_group[target] >= 0 && m_group[target] == m_group[member])
            continue;
        // A twin that would fold a triangle over stays where it is.
        if (m_head[member] != NONE && JudgeCollapse(member, target) == COLLAPSE_FLIPS)
            continue;
        Merge(member, target);
    }
}

// In the order the edges were made.
// Edges that go back into the queue (dearer than when queued, or a twin
// dearer still) are popped again; twins can keep raising each other's
// priority for ever on tangled input, so the pops a reduction may spend on
// them are bounded by the edges it started with, far above what real
// meshes take (a few per edge).
constexpr uint64_t REQUEUES_PER_EDGE = 32;
constexpr uint64_t REQUEUES_MIN = 4096;
// A collapse walks the triangles around its two vertices (to judge it and
// to cost the kept vertex's edges again): a handful on a real mesh, but a
// vertex on tens of thousands of triangles (a fan) is walked again for
// every collapse near it, for minutes. The corners a reduction may walk
// are bounded by the corners it started with, far above what real meshes
// take (a few dozen per corner).
constexpr uint64_t RING_WORK_PER_CORNER = 256;
constexpr uint64_t RING_WORK_MIN = uint64_t(1) << 20;

void CMeshReduce::QueueAll() {
    for (uint32_t edge = 0; edge < m_edgeUsed; ++edge) {
        if (!m_edges[edge].uses)
            continue;
        ComputeCost(edge, false);
        if (!InHeap(edge))
            HeapInsert(edge);
    }
    m_requeues = 0;
    m_requeueBudget = REQUEUES_MIN + REQUEUES_PER_EDGE * m_heapCount;
    m_ringWork = 0;
    m_ringBudget = RING_WORK_MIN + RING_WORK_PER_CORNER * 3 * uint64_t(m_triState.Count());
}

// A popped edge is judged: one that became dearer (a poor collapse, or one
// that would fold the surface) goes back into the queue at its judged
// priority; collapses near it bring it back to its plain cost.
bool CMeshReduce::IsCurrent(uint32_t edge, float priority) {
    ComputeCost(edge, true);
    return !(m_edges[edge].priority > priority);
}

bool CMeshReduce::StopEarly(const char* cause) const {
    LogMsg(LOG_ERROR, "Mesh reduction stopped early: %s (%u triangles left)", cause,
           LiveTriangles());
    return false;
}

bool CMeshReduce::WithinRingBudget() const {
    return m_ringWork <= m_ringBudget || StopEarly("vertices on very many triangles took too long");
}

bool CMeshReduce::Requeue(uint32_t edge) {
    HeapInsert(edge);
    return ++m_requeues <= m_requeueBudget || StopEarly("edges kept going back into the queue");
}

void CMeshReduce::ReduceToError(float maxError) {
    QueueAll();
    while (m_heapCount && WithinRingBudget()) {
        const uint32_t edge = m_heap[0].edge;
        const float priority = m_heap[0].priority;
        if (!(priority < maxError))
            break;
        HeapRemove(0);
        if (priority == INFINITE_COST)
            break;
        if (!IsCurrent(edge, priority) || !TwinCheck(edge)) {
            if (!Requeue(edge))
                break;
            continue;
        }
        Step(edge);
    }
}

void CMeshReduce::ReduceToCount(unsigned steps) {
    QueueAll();
    while (steps && WithinRingBudget()) {
        --steps;
        if (!m_heapCount)
            break;
        const uint32_t edge = m_heap[0].edge;
        HeapRemove(0);
        const float priority = m_edges[edge].priority;
        if (priority == INFINITE_COST)
            break;
        if (!IsCurrent(edge, priority) || !TwinCheck(edge)) {
            ++steps;
            if (!Requeue(edge))
                break;
            continue;
        }
        Step(edge);
    }
}

unsigned CMeshReduce::LiveTriangles() const {
    unsigned live = 0;
    for (unsigned t = 0; t < m_triState.Count(); ++t)
        live += m_triState[t] != TRI_REMOVED;
    return live;
}

void CMeshReduce::Output(TArray<uint16_t>* out) const {
    unsigned at = out->Count();
    out->SetCount(at + 3 * LiveTriangles());
    uint16_t* to = out->Ptr();
    for (unsigned t = 0; t < m_triState.Count(); ++t) {
        if (m_triState[t] == TRI_REMOVED)
            continue;
        for (unsigned k = 0; k < 3; ++k)
            to[at++] = uint16_t(m_cornerVertex[3 * t + k]);
    }
}

void CMeshReduce::Release() {
    auto release = [](auto&... arrays) { (arrays.SetAlloc(0, 0), ...); };
    release(m_uvStore, m_quadricStore, m_texStore, m_groupStore, m_headStore, m_tailStore,
            m_lockedStore, m_cornerStore, m_triState, m_groupStart, m_groupMembers, m_edgeStore,
            m_freeEdges, m_tableStore, m_heapStore, m_twinKeys, m_twinCollapse, m_scratchTris,
            m_scratchCorners, m_updateEdges);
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
    TMeshReduceSpare<CMeshReduce> reducer(indexCount);
    if (!reducer->Build(fvf, vertexCount, vertices, indexCount, indices, lockedCount, lockedIndices,
                        adjacency, borderWeight, seamWeight))
        return false;
    reducer->ReduceToError(maxError);
    reducer->Output(out);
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
    TMeshReduceSpare<CMeshReduce> reducer(indexCount);
    if (!reducer->Build(fvf, vertexCount, vertices, indexCount, indices, lockedCount, lockedIndices,
                        adjacency, borderWeight, seamWeight))
        return false;
    reducer->ReduceToCount((indexCount / 3 - targetTriangles) / 2);
    reducer->Output(out);
    return true;
}
