// Map collision objects: the chunk parse and the path builder's edge list.
#include "Engine/Map/Collision/Coll.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"

namespace {

// Frees the half-built set and returns null, so each failed check in CollImport is a single return
// statement; the set must not be touched afterwards.
CollSet* CollRefuse(CollSet* set, const char* what, uint32_t value) {
    LogMsg(LOG_ERROR, "CollImport: %s (%u)", what, value);
    delete set;
    return nullptr;
}

}  // namespace

CollSet* CollCreate() {
    return new CollSet;
}

CollSet* CollImport(uint32_t size, const uint8_t* data, bool parse) {
    auto* set = new CollSet;
    if (!parse)
        return set;
    if (!data || size < COLL_HEADER_BYTES)
        return CollRefuse(set, "a short chunk", size);
    const uint8_t* end = data + size;
    if (MsGetU32(data) != COLL_MAGIC)
        return CollRefuse(set, "not a collision chunk", MsGetU32(data));
    if (data[4] != COLL_VERSION)
        return CollRefuse(set, "an unknown version", data[4]);
    const uint32_t objects = MsGetU16(data + 5);
    const uint32_t total = MsGetU16(data + 7);
    set->objects.SetCount(objects, 0);
    set->points.SetCount(total);
    // Points are written by index below, so all of them exist and are zero first; those that no
    // object claims keep the zeros.
    set->points.Zero(0, total);
    const uint8_t* p = data + COLL_HEADER_BYTES;
    uint32_t next = 0;
    for (uint32_t i = 0; i < objects; ++i) {
        uint8_t k = 0;
        if (!MsReadU8(&p, end, &k))
            return CollRefuse(set, "the chunk ends before object", i);
        // Checked before the object is added, so next never passes total. The sum cannot overflow:
        // next is at most 65535 and k at most 255.
        if (next + k > total)
            return CollRefuse(set, "more points than the chunk counts at object", i);
        // Counts of 3, 0 and 2 give first indices 0, 3 and 3.
        set->objects.Add(CollObject{i, k, next});
        for (uint32_t j = 0; j < k; ++j, p += COLL_POINT_BYTES) {
            if (uint64_t(end - p) < COLL_POINT_BYTES)
                return CollRefuse(set, "the chunk ends inside object", i);
            CollPoint& point = set->points[next++];
            // The cast to int32_t keeps the sign: 0xFFFFFFFF becomes -1.0, not 4294967295.
            point.x = float(int32_t(MsGetU32(p)));
            point.y = float(int32_t(MsGetU32(p + 4)));
            point.flags = p[8];
        }
    }
    return set;
}

void CollDestroy(CollSet* set) {
    delete set;
}

void CollGetPathEdges(const CollSet* set, TArray<CollPathVertex>* vertices,
                      TArray<CollPairPoint>* pairs) {
    if (!set)
        return;
    ASSERT_TEXT(vertices && pairs, "vertices && pairs");
    uint32_t edge = 0x8000;
    bool pending = false;
    for (const CollObject& object : set->objects) {
        for (uint32_t i = 0; i < object.count; ++i) {
            const CollPoint& point = set->points[object.first + i];
            CollPathVertex vertex = {point.x, point.y, {0, 0}, 0, 0};
            // The old edge closes before this point may open its own. Points A and B flagged and C
            // plain give the pairs A, B, B, C.
            if (pending) {
                pairs->Add(CollPairPoint{point.x, point.y});
                pending = false;
            }
            // Both bits together give flags 0x1c, but still one edge number and one pair.
            if (point.flags & (COLL_FLAG_EDGE_A | COLL_FLAG_EDGE_B)) {
                if (point.flags & COLL_FLAG_EDGE_A)
                    vertex.flags |= 0x0c;
                if (point.flags & COLL_FLAG_EDGE_B)
                    vertex.flags |= 0x14;
                vertex.edge = edge & 0xFFFF;
                edge = (edge + 1) & 0xFFFF;
                pairs->Add(CollPairPoint{point.x, point.y});
                pending = true;
            }
            vertices->Add(vertex);
        }
        // Replaces the edge flags of the outline's last vertex; its edge number and pair stay. An
        // object without points added no vertex, so Top would reach the previous outline's.
        if (object.count)
            vertices->Top().flags = 2;
    }
    if (pending)
        pairs->Pop();  // no point closes it
}
