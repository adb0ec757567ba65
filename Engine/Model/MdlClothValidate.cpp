// Cloth validation; see MdlClothValidate.h.
#include "Engine/Model/MdlClothValidate.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"

#include <utility>

// Every list starts empty and every vertex unvisited. Add all edges before the first Flood: a
// flooded vertex is not walked again, so an edge linked to it later would stay unreached.
MdlClothValidate::MdlClothValidate(unsigned vertexCount)
    : m_table(vertexCount, NONE), m_visited(vertexCount, false) {}

bool MdlClothValidate::AddEdge(unsigned a, unsigned b) {
    if (a >= m_table.size() || b >= m_table.size())
        return false;
    if (a > b)
        std::swap(a, b);
    // The smaller end takes the high half, so (5, 2) and (2, 5) both give 0x00020005 and the
    // shared edge of two triangles is stored once.
    uint32_t key = (uint32_t(a) << 16) | b;
    auto [it, added] = m_set.emplace(key, uint32_t(m_edges.size()));
    if (!added)
        return true;
    // The edge must be stored before it is linked, because LinkEdge finds it by its index.
    m_edges.push_back({uint16_t(a), uint16_t(b), false, NONE, NONE});
    LinkEdge(a, it->second);
    // A triangle with a repeated corner gives an edge from a vertex to
    // itself: it goes on that vertex's list once (linked twice, it would
    // follow itself and the flood would never end).
    if (b != a)
        LinkEdge(b, it->second);
    return true;
}

// The lists run through the edges themselves. With edge 0 = (0, 1) and edge 1 = (0, 2), vertex 0
// heads edge 1, whose next0 is 0, and edge 0 ends the list with NONE.
void MdlClothValidate::LinkEdge(unsigned vertex, uint32_t edge) {
    Edge& e = m_edges[edge];
    ASSERT_TEXT(vertex == e.v0 || vertex == e.v1, "an edge is linked only to its own ends");
    uint32_t& next = vertex == e.v0 ? e.next0 : e.next1;
    next = m_table[vertex];
    m_table[vertex] = edge;
}

void MdlClothValidate::Flood(unsigned vertex) {
    ASSERT_TEXT(vertex < m_table.size(), "the flood starts at a vertex of the table");
    if (m_visited[vertex])
        return;
    m_visited[vertex] = true;
    // Each frame: a vertex and the next edge of its list still to walk.
    std::vector<std::pair<uint16_t, uint32_t>> stack;
    stack.emplace_back(uint16_t(vertex), m_table[vertex]);
    while (!stack.empty()) {
        auto& [v, at] = stack.back();
        if (at == NONE) {
            stack.pop_back();
            continue;
        }
        Edge& e = m_edges[at];
        // The frame moves on before anything is pushed: emplace_back may move the stack's storage,
        // after which `v` and `at` no longer refer to the frame.
        at = v == e.v0 ? e.next0 : e.next1;
        if (e.reached)
            continue;
        e.reached = true;
        uint16_t other = v == e.v0 ? e.v1 : e.v0;
        if (!m_visited[other]) {
            // Marking at the push gives each vertex at most one frame, so the stack never outgrows
            // the vertex count.
            m_visited[other] = true;
            stack.emplace_back(other, m_table[other]);
        }
    }
}

bool MdlClothValidateMesh(unsigned vertexCount, unsigned indexCount, const uint16_t* indices,
                          unsigned lockCount) {
    if (!indices || !indexCount || indexCount % 3 || !lockCount || lockCount > vertexCount)
        return false;
    std::vector<bool> used(lockCount, false);
    for (unsigned i = 0; i < indexCount; ++i)
        if (indices[i] < lockCount)
            used[indices[i]] = true;
    // A locked vertex that no triangle uses fails the mesh.
    for (unsigned v = 0; v < lockCount; ++v)
        if (!used[v])
            return false;

    MdlClothValidate table(vertexCount);
    for (unsigned i = 0; i < indexCount; i += 3) {
        unsigned a = indices[i], b = indices[i + 1], c = indices[i + 2];
        if (!table.AddEdge(a, b) || !table.AddEdge(b, c) || !table.AddEdge(c, a))
            return false;
    }
    // Each locked vertex starts a flood, since pieces may be separate. With triangles (0, 1, 2)
    // and (3, 4, 5), a lock count of 1 leaves edge (3, 4) unreached.
    for (unsigned v = 0; v < lockCount; ++v)
        table.Flood(v);
    for (const auto& e : table.Edges()) {
        if (!e.reached) {
            LogMsg(LOG_ERROR, "Cloth edge (%u, %u) is not connected to a locked vertex.",
                   unsigned(e.v0), unsigned(e.v1));
            return false;
        }
    }
    return true;
}
