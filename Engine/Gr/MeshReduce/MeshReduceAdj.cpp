// Welding and adjacency; see MeshReduceAdj.h.
#include "Engine/Gr/MeshReduce/MeshReduceAdj.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/MeshReduce/MeshReduceSpare.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Open-addressed map from 64-bit keys (all but the top bit) to 32-bit
// values, emptied for a known number of keys (never more than half full),
// no removal. Key and value share a slot.
class CKeyMap {
public:
    void Reset(unsigned maxKeys) {
        unsigned slots = 16, bits = 4;
        while (slots < 2u * maxKeys) {
            slots <<= 1;
            ++bits;
        }
        m_mask = slots - 1;
        m_shift = 64 - bits;
        m_slots.SetCount(slots);
        for (Slot& slot : m_slots)
            slot.key = EMPTY;
    }
    void Release() {
        m_slots.SetAlloc(0, 0);
    }
    // The value stored for key, or null.
    uint32_t* Find(uint64_t key) {
        for (unsigned slot = Home(key);; slot = (slot + 1) & m_mask) {
            if (m_slots[slot].key == key)
                return &m_slots[slot].value;
            if (m_slots[slot].key == EMPTY)
                return nullptr;
        }
    }
    // Adds key with value unless present; returns whether it was added.
    bool Add(uint64_t key, uint32_t value) {
        unsigned slot = Home(key);
        for (; m_slots[slot].key != EMPTY; slot = (slot + 1) & m_mask) {
            if (m_slots[slot].key == key)
                return false;
        }
        m_slots[slot] = {key, value};
        return true;
    }

private:
    static constexpr uint64_t EMPTY = ~uint64_t(0);
    struct Slot {
        uint64_t key;
        uint32_t value;
    };
    unsigned Home(uint64_t key) const {
        return unsigned((key * 0x9e3779b97f4a7c15ull) >> m_shift);
    }
    unsigned m_mask = 0;
    unsigned m_shift = 0;
    TArray<Slot> m_slots;
};

constexpr uint32_t REDUCE_ADJ_NONE = 0xffffffffu;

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

// The boxes along one axis that can hold a position within the tolerance
// of the coordinate in box `box`: its own and, where the coordinate lies
// less than a tolerance (with a margin for rounding) from the box's side,
// the neighbour there. A box half a tolerance wider than the tolerance
// needs both neighbours only at its clamped ends.
void NeighbourBoxes(double coordinate, double boxWidth, int64_t box, int64_t* low, int64_t* high) {
    constexpr double MARGIN = 1.0 / 16;
    *low = box - 1;
    *high = box + 1;
    if (box <= -BOX_LIMIT || box >= BOX_LIMIT - 1)
        return;
    double within = coordinate / boxWidth - double(box);  // [0, 1): half a box is a tolerance
    if (within >= 0.5 + MARGIN)
        *low = box;
    if (within <= 0.5 - MARGIN)
        *high = box;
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

// A directed edge in its bucket (the lower of its two vertex ids): the
// higher id, and the corner it starts from with EDGE_FORWARD when it runs
// from the lower id to the higher (or joins an id to itself).
struct EdgeItem {
    uint32_t high;
    uint32_t corner;
};
constexpr uint32_t EDGE_FORWARD = 0x80000000u;

bool EdgeItemBefore(const EdgeItem& a, const EdgeItem& b) {
    return a.high != b.high ? a.high < b.high
                            : (a.corner & ~EDGE_FORWARD) < (b.corner & ~EDGE_FORWARD);
}

// For every directed edge (corner i to the next corner of its triangle,
// between the ids its vertices map to, or the vertices themselves when ids
// is null) writes to reverse[i] the first triangle holding the opposite
// directed edge, or -1; answers whether some directed edge occurs twice.
// The edges go into buckets by their lower id, in corner order, so that an
// edge meets its reverse and its repeats in a bucket about as large as the
// vertex's valence.
bool MatchEdges(const uint16_t* indices, unsigned indexCount, const uint32_t* ids, unsigned idCount,
                TArray<uint32_t>* bucketStart, TArray<EdgeItem>* items, int32_t* reverse) {
    auto ends = [&](unsigned i, uint32_t* from, uint32_t* to) {
        unsigned next = i % 3 == 2 ? i - 2 : i + 1;
        *from = ids ? ids[indices[i]] : indices[i];
        *to = ids ? ids[indices[next]] : indices[next];
    };
    bucketStart->SetCount(idCount + 1);
    uint32_t* start = bucketStart->Ptr();
    MemZero(start, sizeof(uint32_t) * (idCount + 1));
    for (unsigned i = 0; i < indexCount; ++i) {
        uint32_t from, to;
        ends(i, &from, &to);
        ++start[std::min(from, to) + 1];
    }
    for (unsigned b = 0; b < idCount; ++b)
        start[b + 1] += start[b];
    items->SetCount(indexCount);
    EdgeItem* item = items->Ptr();
    for (unsigned i = 0; i < indexCount; ++i) {
        uint32_t from, to;
        ends(i, &from, &to);
        uint32_t low = std::min(from, to);
        item[start[low]++] = {std::max(from, to), i | (from <= to ? EDGE_FORWARD : 0)};
    }
    // start[b] is now where bucket b + 1 begins. In a bucket sorted by
    // higher id and then corner, the edges between one pair of ids form a
    // run in corner order: the first of a direction is its first triangle.
    bool duplicate = false;
    for (unsigned b = 0, first = 0; b < idCount; first = start[b++]) {
        EdgeItem* bucket = item + first;
        const unsigned count = start[b] - first;
        if (count > 1)
            std::sort(bucket, bucket + count, EdgeItemBefore);
        for (unsigned run = 0, end; run < count; run = end) {
            const uint32_t high = bucket[run].high;
            for (end = run + 1; end < count && bucket[end].high == high;)
                ++end;
            int32_t firstOf[2] = {-1, -1};  // backward, forward
            for (unsigned k = run; k < end; ++k) {
                const unsigned forward = bucket[k].corner & EDGE_FORWARD ? 1 : 0;
                if (firstOf[forward] >= 0)
                    duplicate = true;
                else
                    firstOf[forward] = int32_t((bucket[k].corner & ~EDGE_FORWARD) / 3);
            }
            for (unsigned k = run; k < end; ++k) {
                const unsigned forward = bucket[k].corner & EDGE_FORWARD ? 1 : 0;
                // An edge from an id to itself is its own reverse.
                reverse[bucket[k].corner & ~EDGE_FORWARD] = firstOf[high == b ? 1 : 1 - forward];
            }
        }
    }
    return duplicate;
}

// Working storage for the welding and the edge matches, kept from one build
// to the next (MeshReduceSpare.h).
struct CAdjScratch {
    TArray<WeldEntry> entries;
    TArray<uint32_t> weldOf;      // weld entry of each vertex
    TArray<uint32_t> memberNext;  // next (older) member of the same entry
    CKeyMap boxes;                // box -> first entry founded there
    TArray<uint32_t> boxTail;     // last entry founded in the box of each first entry
    TArray<uint32_t> bucketStart;
    TArray<EdgeItem> items;

    void Release() {
        auto release = [](auto&... arrays) { (arrays.SetAlloc(0, 0), ...); };
        release(entries, weldOf, memberNext, boxTail, bucketStart, items);
        boxes.Release();
    }
};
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
    if (indexCount > MESHREDUCE_MAX_INDICES)
        return Refuse(result, "more indices than a reduction takes");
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
    TMeshReduceSpare<CAdjScratch> lease(indexCount);
    CAdjScratch& scratch = *lease;
    TArray<WeldEntry>& entries = scratch.entries;
    entries.SetCount(vertexCount, 0);
    TArray<uint32_t>& weldOf = scratch.weldOf;
    TArray<uint32_t>& memberNext = scratch.memberNext;
    weldOf.SetCount(vertexCount);
    memberNext.SetCount(vertexCount);
    CKeyMap& boxes = scratch.boxes;
    boxes.Reset(vertexCount);
    TArray<uint32_t>& boxTail = scratch.boxTail;
    boxTail.SetCount(vertexCount);
    for (unsigned v = 0; v < vertexCount; ++v) {
        const float* p = PositionOf(vertices, vertexSize, v);
        uint32_t found = REDUCE_ADJ_NONE;
        bool finite = std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]);
        int64_t cell = 0;
        int64_t box[3] = {};
        if (finite) {
            cell = CellOf(double(p[0]) + double(p[1]) + double(p[2]), cellWidth);
            int64_t low[3], high[3];
            for (unsigned k = 0; k < 3; ++k) {
                box[k] = BoxOf(double(p[k]), boxWidth);
                NeighbourBoxes(double(p[k]), boxWidth, box[k], &low[k], &high[k]);
            }
            int64_t bestRank = 3;
            for (int64_t bx = low[0]; bx <= high[0]; ++bx) {
                for (int64_t by = low[1]; by <= high[1]; ++by) {
                    for (int64_t bz = low[2]; bz <= high[2]; ++bz) {
                        const uint32_t* first = boxes.Find(BoxKey(bx, by, bz));
                        for (uint32_t e = first ? *first : REDUCE_ADJ_NONE; e != REDUCE_ADJ_NONE;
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
        if (found == REDUCE_ADJ_NONE) {
            found = entries.Count();
            WeldEntry entry{{p[0], p[1], p[2]}, cell, REDUCE_ADJ_NONE, REDUCE_ADJ_NONE, 0};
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

    // Directed edges, between raw vertices and between weld entries: the
    // first triangle to hold a directed edge keeps it. When no vertex
    // welded, vertex v founded entry v and the two matches are one.
    TArray<uint32_t>& bucketStart = scratch.bucketStart;
    TArray<EdgeItem>& items = scratch.items;
    result->raw.SetCount(indexCount);
    result->welded.SetCount(indexCount);
    bool duplicate = MatchEdges(indices, indexCount, nullptr, vertexCount, &bucketStart, &items,
                                result->raw.Ptr());
    if (entries.Count() == vertexCount)
        MemCopy(result->welded.Ptr(), result->raw.Ptr(), sizeof(int32_t) * indexCount);
    else
        duplicate = MatchEdges(indices, indexCount, weldOf.Ptr(), entries.Count(), &bucketStart,
                               &items, result->welded.Ptr());

    result->shared.Trim(0);
    for (const WeldEntry& entry : entries) {
        if (entry.memberCount < 2)
            continue;
        result->shared.Add(uint16_t(entry.memberCount));
        for (uint32_t v = entry.firstMember; v != REDUCE_ADJ_NONE; v = memberNext[v])
            result->shared.Add(uint16_t(v));
    }
    return duplicate ? 1 : 0;
}
