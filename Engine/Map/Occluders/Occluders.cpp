/*
 * Reads occluder quads from a chunk and collects the corners of those whose centre lies near the
 * eye. Import puts the quads in a flat list that owns them; the next query builds a tree over
 * their centres, and later queries reuse it. The treeOutOfDate flag joins the two halves: code
 * that adds a quad must set it, or queries will miss the quad. Tree nodes only borrow the quads,
 * so a quad must not be freed while a node still points at it.
 */
#include "Engine/Map/Occluders/Occluders.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/MapChunk.h"

#include <cmath>

namespace {

float DistanceSquared(const Coord3f& a, const Coord3f& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

// Hands out an index, not a pointer, because a later Add may move the array. The first node made
// gets index 0 and is the root, so 0 in a child field is free to mean no child.
uint32_t OccludersNewNode(OccluderSet* set) {
    set->nodes.Add(OccluderNode{{nullptr, nullptr}, {0.0f, 0.0f}, {0, 0}});
    return set->nodes.Count() - 1;
}

// Walks down from the root to the first node with an empty slot. At a full node it goes to the
// side whose quad has the nearer centre, making that child if needed.
void OccludersInsert(OccluderSet* set, const Occluder* p) {
    uint32_t node = 0;
    for (;;) {
        OccluderNode& n = set->nodes[node];
        if (!n.planes[0]) {
            ASSERT_TEXT(!n.planes[1], "m_planes[0]");
            n.planes[0] = p;
            return;
        }
        if (!n.planes[1]) {
            n.planes[1] = p;
            return;
        }
        const float d0 = DistanceSquared(p->centre, n.planes[0]->centre);
        const float d1 = DistanceSquared(p->centre, n.planes[1]->centre);
        // Squared distances are enough to choose a side, and a tie goes to side 1. With d0 = 9 and
        // d1 = 16 the quad goes to side 0 with a reach of 3.
        const uint32_t side = d1 > d0 ? 0 : 1;
        const float reach = std::sqrt(side == 0 ? d0 : d1);
        // Grown at every full node passed on the way down, so each radius covers the centres of
        // its whole subtree. The query skips subtrees by this value and would lose quads if it
        // were too small.
        if (n.radius[side] < reach)
            n.radius[side] = reach;
        if (!n.child[side]) {
            const uint32_t child = OccludersNewNode(set);  // may move the array: n is stale
            set->nodes[node].child[side] = child;
        }
        node = set->nodes[node].child[side];
    }
}

void Rebuild(OccluderSet* set) {
    set->treeOutOfDate = false;
    set->nodes.SetCount(0);
    // The root must exist even for a set without occluders, since the query reads nodes[0] without
    // a test.
    OccludersNewNode(set);
    for (const Occluder* o : set->occluders)
        OccludersInsert(set, o);
}

// False when the chunk is malformed; occluders of another point count or
// with points that are not numbers are counted in *leftOut.
bool OccludersReadList(const uint8_t** in, const uint8_t* end, OccluderSet* set,
                       uint32_t* leftOut) {
    uint16_t count;
    if (!MsReadU16(in, end, &count))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t k;
        uint32_t value;
        if (!MsReadU8(in, end, &k) || !MsReadU32(in, end, &value))
            return false;
        Occluder o{value, {}, {}};
        bool usable = k == OCCLUDER_POINTS;
        // The points of an unusable occluder are still read, so that the cursor ends at the next
        // one. A count of 6 consumes all 72 bytes, though only the first four points are stored.
        for (uint32_t j = 0; j < k; ++j) {
            Coord3f p;
            if (!MsReadF32(in, end, &p.x) || !MsReadF32(in, end, &p.y) || !MsReadF32(in, end, &p.z))
                return false;
            usable = usable && std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
            if (j < OCCLUDER_POINTS)
                o.points[j] = p;
        }
        if (!usable) {
            ++*leftOut;
            continue;
        }
        Coord3f sum{0, 0, 0};
        for (const Coord3f& p : o.points) {
            sum.x += p.x;
            sum.y += p.y;
            sum.z += p.z;
        }
        const float n = float(OCCLUDER_POINTS);
        // The mean of the four corners stands for the quad in both the tree and the distance test.
        o.centre = {sum.x / n, sum.y / n, sum.z / n};
        set->occluders.Add(new Occluder(o));
        set->treeOutOfDate = true;
    }
    return true;
}

}  // namespace

OccluderSet* OccludersCreate() {
    return new OccluderSet;
}

OccluderSet* OccludersImport(uint32_t size, const uint8_t* data, const char16_t*) {
    // With null data both ends are null, so the range is empty whatever size says.
    const uint8_t* in = data;
    const uint8_t* const end = data ? data + size : nullptr;
    uint32_t magic = 0, version = 0;
    const char* fault = nullptr;
    if (!MsReadU32(&in, end, &magic) || !MsReadU32(&in, end, &version))
        fault = "the chunk is shorter than its header";
    else if (magic != OCCLUDER_MAGIC)
        fault = "the magic is wrong";
    else if (version != OCCLUDER_VERSION)
        fault = "the version is not 1";
    OccluderSet* set = fault ? nullptr : OccludersCreate();
    uint32_t leftOut = 0;
    // Several lists may follow one another and all add to the same set. Reading stops at the end
    // record, and bytes after it are not looked at.
    while (!fault) {
        uint8_t tag;
        if (!MsReadU8(&in, end, &tag)) {
            fault = "the end record is missing";
        } else if (tag == OCCLUDER_TAG_END) {
            break;
        } else if (tag != OCCLUDER_TAG_LIST) {
            fault = "a record has an unknown tag";
        } else if (!OccludersReadList(&in, end, set, &leftOut)) {
            fault = "an occluder runs past the end of the chunk";
        }
    }
    if (fault) {
        LogMsg(LOG_ERROR, "Occluders refused: %s", fault);
        // A fault discards the quads read so far too, so a caller never gets a partial set. After
        // a bad header the set is still null, which OccludersDestroy accepts.
        OccludersDestroy(set);
        return nullptr;
    }
    if (leftOut)
        LogMsg(LOG_ERROR, "Occluders: %u occluders without four finite points were left out",
               leftOut);
    return set;
}

void OccludersDestroy(OccluderSet* set) {
    if (!set)
        return;
    for (Occluder* o : set->occluders)
        delete o;
    delete set;
}

void OccludersGetPoints(OccluderSet* set, const Coord3f& eye, TArray<Coord3f>* points,
                        uint32_t* count) {
    ASSERT_TEXT(set && points && count, "a set and its outputs");
    *count = 0;
    if (set->treeOutOfDate)
        Rebuild(set);
    const float r = OCCLUDER_QUERY_RADIUS;
    // Depth-first, slot 0 and its side before slot 1 and its side: the
    // stack holds (node << 1 | next slot) for every node being visited.
    TArray<uint32_t>& stack = set->queryStack;
    stack.SetCount(stack.Count(), 0);
    // Entry 0 is node 0 with slot 0 next, the start of the walk.
    stack.Add(0);
    while (stack.Count()) {
        uint32_t& top = stack[stack.Count() - 1];
        const uint32_t node = top >> 1, slot = top & 1;
        // The entry is updated before anything is pushed, because a push may move the array that
        // top refers to. Node 5 is first seen as 10 and becomes 11 for its second slot; on that
        // visit it leaves the stack before the subtree goes on.
        if (slot == 0)
            top |= 1;
        else
            stack.SetCount(stack.Count(), stack.Count() - 1);
        const OccluderNode& n = set->nodes[node];
        const Occluder* o = n.planes[slot];
        if (!o)
            continue;
        const float d2 = DistanceSquared(o->centre, eye);
        // The distance is measured to the quad's centre alone, so a corner within range does not
        // bring in a quad whose centre is beyond it.
        if (d2 <= r * r) {
            for (const Coord3f& p : o->points)
                points->Add(p);
            ++*count;
        }
        // By the triangle inequality no centre in the subtree can be in range once the distance
        // exceeds the two radii together. At distance 25000 a subtree of radius 4000 is skipped
        // (24000), and one of radius 6000 is visited (26000).
        if (n.child[slot] && std::sqrt(d2) <= r + n.radius[slot])
            stack.Add(n.child[slot] << 1);
    }
}

void OccludersGetModels(const OccluderSet* set, TArray<HGrModel>*) {
    ASSERT_TEXT(set, "a set");
}

void OccludersShowPlanes() {
    LogMsg(LOG_DEBUG, "Occlusion plane rendering is only enabled for Dev. build versions.");
}
