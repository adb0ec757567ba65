// Cloth validation: whether every edge of a cloth mesh can be reached from
// a locked vertex (a piece that cannot would fall away from the skeleton).
// Cloth expansion asks it before keeping a reduced detail level.
//
// Invariants:
// - The mesh under test comes from a model file: an empty list, a count
//   that is not a multiple of 3, a lock count of 0 or an index at or past
//   the vertex count answers false, never an assertion.
// - The flood keeps its own stack, so a chain of 65,535 vertices needs no
//   deeper call stack than a single triangle.
// - Every vertex list ends: an edge is on each of its ends' lists once, an
//   edge from a vertex to itself once in all.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

// The edge table of one check. Edges keep the order of their first
// addition; each vertex heads a list of the edges it ends.
class MdlClothValidate {
public:
    static constexpr uint32_t NONE = 0xFFFFFFFF;

    struct Edge {
        uint16_t v0, v1;  // v0 < v1
        bool reached;
        uint32_t next0;  // the next edge in v0's list
        uint32_t next1;  // the next edge in v1's list
    };

    explicit MdlClothValidate(unsigned vertexCount);

    // Adds the edge {a, b} unless present; false when a or b is out of range.
    // An edge {a, a} (a triangle with a repeated corner) is on a's list once.
    bool AddEdge(unsigned a, unsigned b);
    // Puts edge `edge` at the front of the vertex's list; the vertex is one
    // of its ends (the caller's contract).
    void LinkEdge(unsigned vertex, uint32_t edge);
    // Marks every edge reachable from the vertex.
    void Flood(unsigned vertex);

    const std::vector<Edge>& Edges() const {
        return m_edges;
    }

private:
    std::vector<uint32_t> m_table;  // per vertex: its first edge, or NONE
    std::vector<bool> m_visited;
    std::vector<Edge> m_edges;
    std::unordered_map<uint32_t, uint32_t> m_set;  // (v0 << 16 | v1) -> edge
};

// True when every edge of the 16-bit triangle list is reachable from one of
// the vertices 0 .. lockCount - 1, each of which must occur in the list.
// Logs the first unreached edge as an error.
bool MdlClothValidateMesh(unsigned vertexCount, unsigned indexCount, const uint16_t* indices,
                          unsigned lockCount);
