// Welding and adjacency; see MeshReduceAdj.h.
#include "Engine/Gr/MeshReduce/MeshReduceAdj.h"

#include "Base/Rtl/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Open-addressed map from 64-bit keys to 32-bit values, sized once for a
// known number of keys (never more than half full), no removal.
class CKeyMap {
public:
    explicit CKeyMap(unsigned maxKeys) {
        unsigned slots = 16;
        while (slots < 2u * maxKeys)
            slots <<= 1;
        m_mask = slots - 1;
        m_keys.SetCount(slots);
        m_values.SetCount(slots);
        m_used.SetCount(slots);
        m_used.Zero(0, slots);
    }
    // The value stored for key, or null.
    uint32_t* Find(uint64_t key) {
        for (unsigned slot = Slot(key);; slot = (slot + 1) & m_mask) {
            if (!m_used[slot])
                return nullptr;
            if (m_keys[slot] == key)
                return &m_values[slot];
        }
    }
    // Adds key with value unless present; returns whether it was added.
    bool Add(uint64_t key, uint32_t value) {
        unsigned slot = Slot(key);
        for (; m_used[slot]; slot = (slot + 1) & m_mask) {
            if (m_keys[slot] == key)
                return false;
        }
        m_used[slot] = 1;
        m_keys[slot] = key;
        m_values[slot] = value;
        return true;
    }

private:
    unsigned Slot(uint64_t key) const {
        key *= 0x9e3779b97f4a7c15ull;
        return unsigned(key >> 40) & m_mask;
    }
    unsigned m_mask = 0;
    TArray<uint64_t> m_keys;
    TArray<uint32_t> m_values;
    TArray<uint8_t> m_used;
};

constexpr uint32_t NONE = 0xffffffffu;

struct WeldEntry {
    float pos[3];
    int64_t cell;          // of the founding position's coordinate sum
    uint32_t nextInBox;    // the entry founded after this one in the same box
    uint32_t firstMember;  // newest member first, chained through memberNext
    uint32_t memberCount;
};

// The boxes that find weld candidates: a grid of cubes two tolerances wide,
// so that two positions within the tolerance lie in the same or in
// neighbouring boxes on every axis. Box numbers are clamped to 21 bits each
// (clamping keeps neighbours neighbours) and packed into one key.
constexpr int64_t BOX_LIMIT = int64_t(1) << 20;

int64_t BoxOf(double coordinate, double boxWidth) {
    double box = std::floor(coordinate / boxWidth);
    if (!(box > double(-BOX_LIMIT)))
        return -BOX_LIMIT;
    if (box > double(BOX_LIMIT - 1))
        return BOX_LIMIT - 1;
    return int64_t(box);
}

uint64_t BoxKey(int64_t x, int64_t y, int64_t z) {
    auto field = [](int64_t b) {
        return uint64_t(std::clamp(b, -BOX_LIMIT, BOX_LIMIT - 1) + BOX_LIMIT);
    };
    return field(x) << 42 | field(y) << 21 | field(z);
}

const float* PositionOf(const void* vertices, unsigned vertexSize, unsigned index) {
    return reinterpret_cast<const float*>(static_cast<const uint8_t*>(vertices) +
                                          size_t(index) * vertexSize);
}

// Cell number of a coordinate sum, clamped so that its neighbours exist.
int64_t CellOf(double sum, double cellWidth) {
    double cell = std::trunc(sum / cellWidth);
    constexpr double LIMIT = 4.0e18;
    if (cell > LIMIT)
        cell = LIMIT;
    if (cell < -LIMIT)
        cell = -LIMIT;
    return int64_t(cell);
}

int Refuse(MeshReduceAdjacency* result, const char* cause) {
    LogMsg(LOG_ERROR, "Mesh adjacency refused: %s", cause);
    if (result) {
        result->raw.Trim(0);
        result->welded.Trim(0);
        result->shared.Trim(0);
    }
    return MESHREDUCE_ADJ_REFUSED;
}

}  // namespace

int MeshReduceAdjBuild(unsigned vertexSize, unsigned vertexCount, const void* vertices,
                       unsigned indexCount, const uint16_t* indices, float tolerance,
                       MeshReduceAdjacency* result) {
    if (!result)
        return Refuse(result, "no result record");
    if (!(tolerance > 0.0f) || !std::isfinite(tolerance))
        return Refuse(result, "the weld tolerance must be a positive finite number");
    if (vertexSize < 12)
        return Refuse(result, "the vertex size is below the 12 bytes of a position");
    if (!vertexCount || !vertices)
        return Refuse(result, "no vertices");
    if (vertexCount > MESHREDUCE_MAX_VERTICES)
        return Refuse(result, "more vertices than 16-bit indices can name");
    if (!indexCount || !indices || indexCount % 3)
        return Refuse(result, "the index count is not a positive multiple of 3");
    for (unsigned i = 0; i < indexCount; ++i) {
        if (indices[i] >= vertexCount)
            return Refuse(result, "an index is out of range");
    }

    // Welding: each vertex joins the first entry, in the cells below, at
    // and above its own, whose founding position lies within the tolerance
    // (within a cell in founding order). A cell is a slab of the coordinate
    // sum, which holds far more entries than lie near the vertex; the
    // candidates within the tolerance are found through the boxes instead,
    // and the first of them in that order is taken.
    const double tol2 = double(tolerance) * double(tolerance);
    const double cellWidth = 10.0 * double(tolerance);
    const double boxWidth = 2.0 * double(tolerance);
    TArray<WeldEntry> entries;
    entries.SetCount(vertexCount, 0);
    TArray<uint32_t> weldOf;      // weld entry of each vertex
    TArray<uint32_t> memberNext;  // next (older) member of the same entry
    weldOf.SetCount(vertexCount);
    memberNext.SetCount(vertexCount);
    CKeyMap boxes(vertexCount);  // box -> first entry founded there
    TArray<uint32_t> boxTail;    // last entry founded in the box of each first entry
    boxTail.SetCount(vertexCount);
    for (unsigned v = 0; v < vertexCount; ++v) {
        const float* p = PositionOf(vertices, vertexSize, v);
        uint32_t found = NONE;
        bool finite = std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
        int64_t cell = 0;
        int64_t box[3] = {};
        if (finite) {
            cell = CellOf(double(p[0]) + double(p[1]) + double(p[2]), cellWidth);
            for (unsigned k = 0; k < 3; ++k)
                box[k] = BoxOf(double(p[k]), boxWidth);
            int64_t bestRank = 3;
            for (int64_t bx = box[0] - 1; bx <= box[0] + 1; ++bx) {
                for (int64_t by = box[1] - 1; by <= box[1] + 1; ++by) {
                    for (int64_t bz = box[2] - 1; bz <= box[2] + 1; ++bz) {
                        const uint32_t* first = boxes.Find(BoxKey(bx, by, bz));
                        for (uint32_t e = first ? *first : NONE; e != NONE;
                             e = entries[e].nextInBox) {
                            double dx = double(p[0]) - entries[e].pos[0];
                            double dy = double(p[1]) - entries[e].pos[1];
                            double dz = double(p[2]) - entries[e].pos[2];
                            if (!(dx * dx + dy * dy + dz * dz <= tol2))
                                continue;
                            int64_t rank = entries[e].cell - cell + 1;  // below, own, above
                            if (rank < 0 || rank > 2)
                                continue;
                            if (rank < bestRank || (rank == bestRank && e < found)) {
                                bestRank = rank;
                                found = e;
                            }
                        }
                    }
                }
            }
        }
        if (found == NONE) {
            found = entries.Count();
            WeldEntry entry{{p[0], p[1], p[2]}, cell, NONE, NONE, 0};
            entries.Add(entry);
            if (finite) {  // a non-finite vertex founds an entry nobody can find
                uint64_t key = BoxKey(box[0], box[1], box[2]);
                uint32_t* first = boxes.Find(key);
                if (!first) {
                    boxes.Add(key, found);
                    boxTail[found] = found;
                } else {
                    entries[boxTail[*first]].nextInBox = found;
                    boxTail[*first] = found;
                }
            }
        }
        weldOf[v] = found;
        memberNext[v] = entries[found].firstMember;
        entries[found].firstMember = v;
        ++entries[found].memberCount;
    }

    // Directed edges: the first triangle to hold a directed edge keeps it.
    const unsigned triangles = indexCount / 3;
    CKeyMap weldedEdges(indexCount);
    CKeyMap rawEdges(indexCount);
    int duplicate = 0;
    for (unsigned t = 0; t < triangles; ++t) {
        for (unsigned k = 0; k < 3; ++k) {
            uint32_t start = indices[3 * t + k];
            uint32_t end = indices[3 * t + (k + 1) % 3];
            if (!weldedEdges.Add((uint64_t(weldOf[start]) << 32) | weldOf[end], t))
                duplicate = 1;
            rawEdges.Add((uint64_t(start) << 32) | end, t);
        }
    }
    result->raw.SetCount(indexCount);
    result->welded.SetCount(indexCount);
    for (unsigned t = 0; t < triangles; ++t) {
        for (unsigned k = 0; k < 3; ++k) {
            uint32_t start = indices[3 * t + k];
            uint32_t end = indices[3 * t + (k + 1) % 3];
            const uint32_t* w = weldedEdges.Find((uint64_t(weldOf[end]) << 32) | weldOf[start]);
            const uint32_t* r = rawEdges.Find((uint64_t(end) << 32) | start);
            result->welded[3 * t + k] = w ? int32_t(*w) : -1;
            result->raw[3 * t + k] = r ? int32_t(*r) : -1;
        }
    }

    result->shared.Trim(0);
    for (const WeldEntry& entry : entries) {
        if (entry.memberCount < 2)
            continue;
        result->shared.Add(uint16_t(entry.memberCount));
        for (uint32_t v = entry.firstMember; v != NONE; v = memberNext[v])
            result->shared.Add(uint16_t(v));
    }
    return duplicate;
}
