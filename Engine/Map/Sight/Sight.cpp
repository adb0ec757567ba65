// The sight object: import of the bloat form, line queries, prop states.
// See Engine/Map/Sight/Sight.h.
#include "Engine/Map/Sight/Sight.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/MapChunk.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// --- Import --------------------------------------------------------------------------------

bool Fits(uint64_t offset, uint64_t bytes, uint32_t size) {
    // The sum is taken in 64 bits on purpose: a 32-bit offset plus a 32-bit count times 16 cannot
    // wrap there, so a huge count read from the chunk fails the test.
    return offset + bytes <= size;
}

// Appends one record's payload to the blob and leaves the cursor on the next record, so the calls
// must follow the order in which the records were written. A record of length 0 is accepted and
// adds nothing.
bool ReadBlob(const uint8_t** cursor, const uint8_t* end, uint32_t tag, TArray<uint8_t>* blob) {
    uint32_t length = 0;
    if (!MsChunkRead(MAP_STAGE_BLOAT, cursor, end, tag, &length))
        return false;
    if (length)
        blob->Append(*cursor, length);
    *cursor += length;
    return true;
}

// Every node reached once from the root, each child strictly after its
// parent, at most SIGHT_MAX_DEPTH levels, every index below the count.
const char* CheckTree(const StData& d) {
    const uint32_t size = d.tree.Count();
    if (!size)
        return nullptr;
    const uint8_t* tree = d.tree.Ptr();
    // One flag per byte of the tree, indexed by node offset. Offsets that only grow already rule
    // out cycles; the flags also catch two parents naming the same child.
    TArray<uint8_t> reached;
    reached.SetCount(size);
    reached.Zero(0, size);
    struct Pending {
        uint32_t offset, depth;
    };
    TArray<Pending> stack;
    stack.Add(Pending{0, 0});
    reached[0] = 1;
    while (stack.Count()) {
        const Pending at = stack.Top();
        stack.Pop();
        // The header has to fit before the count at byte 12 is read, and the indexes before they
        // are compared. In a tree of 24 bytes a root with count 2 just fits (16 + 8), one with
        // count 3 is refused.
        if (!Fits(at.offset, SIGHT_NODE_BYTES, size))
            return "a tree node runs past the tree";
        const uint8_t* node = tree + at.offset;
        const uint32_t count = MsGetU32(node + 12);
        if (!Fits(at.offset + uint64_t(SIGHT_NODE_BYTES), uint64_t(count) * 4, size))
            return "a tree node's indexes run past the tree";
        // The query uses these indexes directly on the placements, the stamps and the states,
        // which all have the same length.
        for (uint32_t i = 0; i < count; ++i)
            if (MsGetU32(node + SIGHT_NODE_BYTES + 4 * i) >= d.placements.Count())
                return "a placement index is out of range";
        for (uint32_t c = 0; c < 2; ++c) {
            const uint32_t child = MsGetU32(node + 4 * c);
            if (!child)
                continue;
            // The bound comes before the look into reached. A child too near the end to hold a
            // node header passes here and is refused when it is popped.
            if (child <= at.offset || child >= size)
                return "a child node does not lie after its parent";
            if (reached[child])
                return "a tree node is reached twice";
            // Depths 0 to 63 pass, which is what lets SightQueryLine walk the tree with a fixed
            // stack of SIGHT_MAX_DEPTH entries.
            if (at.depth + 1 >= SIGHT_MAX_DEPTH)
                return "the tree is too deep";
            reached[child] = 1;
            stack.Add(Pending{child, at.depth + 1});
        }
    }
    return nullptr;
}

// Every placed model, its solid offsets, its solids and their planes fit.
const char* CheckModels(const StData& d) {
    const uint32_t size = d.models.Count();
    const uint8_t* models = d.models.Ptr();
    // Several placements can name one model, so the offsets are sorted and made unique, and a
    // model is checked once however often it is placed.
    TArray<uint32_t> offsets;
    offsets.SetCount(d.placements.Count());
    for (uint32_t i = 0; i < d.placements.Count(); ++i)
        offsets[i] = d.placements[i].model;
    std::sort(offsets.begin(), offsets.end());
    const uint32_t* last = std::unique(offsets.begin(), offsets.end());
    for (const uint32_t* at = offsets.begin(); at != last; ++at) {
        const uint32_t model = *at;
        if (!Fits(model, 4, size))
            return "a placement's model lies outside the model blob";
        const uint32_t solids = MsGetU32(models + model);
        if (!Fits(model + uint64_t(4), uint64_t(solids) * 4, size))
            return "a model's solid offsets run past the model blob";
        for (uint32_t s = 0; s < solids; ++s) {
            // Solid offsets count from the start of the blob, not from their model, so they are
            // held against the whole blob's size.
            const uint32_t solid = MsGetU32(models + model + 4 + 4 * s);
            if (!Fits(solid, SIGHT_SOLID_BYTES, size))
                return "a solid lies outside the model blob";
            const uint32_t planes = MsGetU32(models + solid + 4);
            if (!Fits(solid + uint64_t(SIGHT_SOLID_BYTES), uint64_t(planes) * SIGHT_PLANE_BYTES,
                      size))
                return "a solid's planes run past the model blob";
        }
    }
    return nullptr;
}

// Returns null when the chunk is good, else the text of the first problem, which SightImport logs.
// After a problem d may be partly filled and must be thrown away.
const char* ReadChunk(uint32_t size, const uint8_t* data, StData* d) {
    const uint8_t* cursor = data;
    const uint8_t* end = data + size;
    if (size < 4 || MsGetU32(cursor) != SIGHT_MAGIC)
        return "wrong magic";
    if (size < 8 || MsGetU32(cursor + 4) != SIGHT_VERSION)
        return "wrong version";
    cursor += 8;
    if (!ReadBlob(&cursor, end, SIGHT_TAG_TREE, &d->tree))
        return "no tree record";
    uint32_t length = 0;
    if (!MsChunkRead(MAP_STAGE_BLOAT, &cursor, end, SIGHT_TAG_PLACEMENTS, &length))
        return "no placement record";
    if (length % sizeof(StPlacement))
        return "the placement record is not whole placements";
    const uint32_t count = length / uint32_t(sizeof(StPlacement));
    d->placements.SetCount(count);
    // The fields are picked out at fixed offsets: the model at 0, the twelve matrix floats from 4,
    // the id at 52. For example, k = 7 reads byte 32 into row 1, column 3. The loop leaves the
    // cursor behind the record, ready for the next one.
    for (uint32_t i = 0; i < count; ++i, cursor += sizeof(StPlacement)) {
        StPlacement& p = d->placements[i];
        p.model = MsGetU32(cursor);
        for (uint32_t k = 0; k < 12; ++k)
            p.toModel[k / 4][k % 4] = MsGetF32(cursor + 4 + 4 * k);
        p.id = int32_t(MsGetU32(cursor + 52));
    }
    if (!ReadBlob(&cursor, end, SIGHT_TAG_MODELS, &d->models))
        return "no model record";
    if (!MsChunkRead(MAP_STAGE_BLOAT, &cursor, end, MS_CHUNK_TAG_END, &length))
        return "no end record";
    // These run only once every record is in, because the tree's indexes are held against the
    // placement count and the model check starts from the placements.
    if (const char* problem = CheckTree(*d))
        return problem;
    return CheckModels(*d);
}

void FillIds(StData* d) {
    for (uint32_t i = 0; i < d->placements.Count(); ++i)
        if (d->placements[i].id != SIGHT_NO_ID)
            d->ids.Add(StIdEntry{d->placements[i].id, i});
    // SightSetState searches this array by halves and needs it sorted. Breaking ties by index puts
    // the lowest placement of equal ids first, where that search lands.
    std::sort(d->ids.begin(), d->ids.end(), [](const StIdEntry& a, const StIdEntry& b) {
        return a.id != b.id ? a.id < b.id : a.index < b.index;
    });
}

// The counter is raised before it is used, so the first query stamps with 1 and the zeroed stamps
// of a fresh import match no query.
StSight* NewSight() {
    auto* sight = new StSight;
    sight->queryCounter = 0;
    return sight;
}

// --- Queries -------------------------------------------------------------------------------

struct Point {
    double x, y, z;
};

// Carries a world position into the placement's model space, where the solids' planes are given.
// The segment is moved to the model, so the planes are used as stored.
Point ToModel(const StPlacement& p, const Coord3f& w) {
    auto row = [&](int r) {
        const float* m = p.toModel[r];
        return double(m[0]) * w.x + double(m[1]) * w.y + double(m[2]) * w.z + double(m[3]);
    };
    return Point{row(0), row(1), row(2)};
}

// The hit fraction of the model-space segment a -> b on a solid's planes,
// the solid grown by radius when it is above 0; false when it misses.
bool TestSolid(const uint8_t* planes, uint32_t count, const Point& a, const Point& b, float radius,
               double* hit) {
    constexpr double MARGIN = 1e-8;
    if (!count)
        return false;  // encloses nothing, grown or not
    const bool swept = radius > 0.0f;
    // The segment is cut down plane by plane: enter is the latest fraction at which it crosses to
    // the inner side of a plane, exit the earliest at which it leaves one.
    double enter = -1.0, exit = 1.0;
    bool startOutside = false, endOutside = false;
    for (uint32_t i = 0; i < count; ++i, planes += SIGHT_PLANE_BYTES) {
        const double n[3] = {MsGetF32(planes), MsGetF32(planes + 4), MsGetF32(planes + 8)};
        // Lowering d moves the plane outward, by exactly the radius when its normal has unit
        // length.
        const double dd = double(MsGetF32(planes + 12)) - (swept ? radius : 0.0);
        // The values of the plane equation at both ends, above 0 on the outer side.
        const double t0 = n[0] * a.x + n[1] * a.y + n[2] * a.z + dd;
        const double t1 = n[0] * b.x + n[1] * b.y + n[2] * b.z + dd;
        if (t0 > 0 && t1 > 0)
            return false;  // wholly outside this plane
        startOutside |= t0 > 0;
        endOutside |= t1 > 0;
        if (t0 < 0 && t1 < 0)
            continue;
        // The swept form bounds the segment by the planes facing it only.
        if (swept && !(n[0] * (b.x - a.x) + n[1] * (b.y - a.y) + n[2] * (b.z - a.z) < 0))
            continue;
        // The crossing lies at t0 / (t0 - t1): t0 = 3 and t1 = -1 give an enter of 0.75. The
        // margin pulls both kinds of crossing slightly toward the start. With both values 0 the
        // segment lies in the plane; the division then gives plus infinity and exit keeps its
        // value.
        if (t0 > t1)
            enter = std::max(enter, (t0 - MARGIN) / (t0 - t1));
        else
            exit = std::min(exit, (t0 + MARGIN) / (t0 - t1));
    }
    // A ball that already touches the solid at the start is blocked at once, unlike a plain line,
    // which can look out of a solid it starts in.
    if (!startOutside) {
        if (!swept)
            return false;  // a segment starting inside is not blocked by that solid
        *hit = 0.0;
        return true;
    }
    // A segment that ends inside needs no comparison with exit. The margin can push enter just
    // below 0 when the start is almost on the plane, hence the clamp to 0 that follows.
    if ((endOutside && enter >= exit) || enter <= -1.0)
        return false;
    *hit = std::max(enter, 0.0);
    return true;
}

// Returns the smallest hit fraction over the placement's solids, or 1 when none blocks. It reads
// the state but no stamp, so testing a placement twice gives the same answer.
float TestPlacement(const StSight* sight, uint32_t index, const Coord3f& p0, const Coord3f& p1,
                    uint32_t mask, float radius) {
    const StData& d = sight->data;
    const StPlacement& p = d.placements[index];
    const uint8_t* models = d.models.Ptr();
    const uint32_t size = d.models.Count();
    ASSERT_TEXT(p.model < size, "placement->model < data->models.Count()");
    const Point a = ToModel(p, p0), b = ToModel(p, p1);
    const uint32_t state = sight->states[index];
    const uint32_t solids = MsGetU32(models + p.model);
    double best = 1.0;
    for (uint32_t s = 0; s < solids; ++s) {
        const uint32_t solid = MsGetU32(models + p.model + 4 + 4 * s);
        ASSERT_TEXT(solid < size, "model->solids[s] < data->models.Count()");
        const uint32_t flags = MsGetU32(models + solid);
        // The solid and the mask must share a class bit: a solid with flags 4 is passed over under
        // the default mask 8.
        if (!(flags & mask & SIGHT_SOLID_CLASSES))
            continue;
        // In state 0 neither kind of state solid blocks, and a solid with both bits never does,
        // since the state cannot be 1 and 2 at once.
        if ((flags & SIGHT_SOLID_STATE_1) && state != 1)
            continue;
        if ((flags & SIGHT_SOLID_STATE_2) && state != 2)
            continue;
        double hit;
        if (TestSolid(models + solid + SIGHT_SOLID_BYTES, MsGetU32(models + solid + 4), a, b,
                      radius, &hit) &&
            hit < best)
            best = hit;
    }
    return float(best);
}

// The part [t0, t1] of the segment whose coordinate c(t) = a + t (b - a)
// lies at or below `limit` (below: true) or at or above it (below: false).
bool Clip(double a, double b, double limit, bool below, double* t0, double* t1) {
    // For a = 0, b = 10 and limit 4, the part below ends at t = 0.4 and the part above starts
    // there. When b is smaller than a the two roles swap.
    const double delta = b - a;
    // A segment that does not move along this axis lies on one side as a whole, so the part is
    // kept or dropped uncut and nothing is divided by 0.
    if (delta == 0.0)
        return below ? a <= limit : a >= limit;
    const double t = (limit - a) / delta;
    if ((delta > 0.0) == below)
        *t1 = std::min(*t1, t);
    else
        *t0 = std::max(*t0, t);
    return *t0 <= *t1;
}

}  // namespace

StSight* SightCreate() {
    return NewSight();
}

StSight* SightImport(uint32_t size, const uint8_t* data) {
    ASSERT_TEXT(data || !size, "bloatData || !bloatDataLength");
    StSight* sight = NewSight();
    if (const char* problem = ReadChunk(size, data, &sight->data)) {
        LogMsg(LOG_ERROR, "Sight: chunk refused (%s)", problem);
        delete sight;
        return nullptr;
    }
    FillIds(&sight->data);
    const uint32_t count = sight->data.placements.Count();
    sight->stamps.SetCount(count);
    sight->stamps.Zero(0, count);
    // State 0 keeps the state solids open until SightSetState names the placement.
    sight->states.SetCount(count);
    sight->states.Zero(0, count);
    return sight;
}

void SightDestroy(StSight* sight) {
    delete sight;
}

float SightTestPlacement(const StSight* sight, uint32_t index, const Coord3f& p0, const Coord3f& p1,
                         uint32_t mask, float radius) {
    ASSERT_TEXT(sight && index < sight->data.placements.Count(), "a placement of the sight");
    return TestPlacement(sight, index, p0, p1, mask ? mask : SIGHT_DEFAULT_MASK, radius);
}

bool SightQueryLine(StSight* sight, const Coord3f& p0, const Coord3f& p1, uint32_t mask,
                    float* fraction, float radius) {
    ASSERT_TEXT(sight, "sight");
    ASSERT_TEXT(fraction, "fraction");
    const StData& d = sight->data;
    if (!d.tree.Count())
        return false;
    if (!mask)
        mask = SIGHT_DEFAULT_MASK;
    // Written this way the test also turns a NaN into 0. A negative radius would otherwise narrow
    // the overlap at the split lines below.
    if (!(radius > 0.0f))
        radius = 0.0f;
    *fraction = 1.0f;
    if (++sight->queryCounter == 0) {
        // After 2^32 queries the stamps would match the counter again.
        sight->stamps.Zero(0, sight->stamps.Count());
        sight->queryCounter = 1;
    }
    const uint32_t stamp = sight->queryCounter;
    // Only x and y are needed here, since the tree divides the ground plane; height matters only
    // in the solid tests.
    const double ends[2][2] = {{p0.x, p1.x}, {p0.y, p1.y}};

    // A node with the part [t0, t1] of the segment that reaches it. Each
    // node continues with one child and leaves at most one pending, so the
    // stack holds at most one entry per level.
    struct Visit {
        uint32_t offset, depth;
        double t0, t1;
    };
    Visit stack[SIGHT_MAX_DEPTH];
    uint32_t pending = 0;
    Visit at{0, 0, 0.0, 1.0};
    for (;;) {
        const uint8_t* node = d.tree.Ptr() + at.offset;
        const uint32_t count = MsGetU32(node + 12);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t index = MsGetU32(node + SIGHT_NODE_BYTES + 4 * i);
            ASSERT_TEXT(index < d.placements.Count(), "index < data->placements.Count()");
            if (sight->stamps[index] == stamp)
                continue;
            sight->stamps[index] = stamp;
            // The whole segment is tested, not just the part that reaches this node. The fraction
            // therefore counts from p0, and one test per query is enough for a placement listed in
            // several nodes.
            const float hit = TestPlacement(sight, index, p0, p1, mask, radius);
            if (hit < *fraction)
                *fraction = hit;
        }
        // The low child takes the part at or below the line, the high one
        // the part above it, each widened by the radius and a little more,
        // so that rounding at a line never hides a placement listed only
        // on its other side (a placement is tested once whatever the walk).
        const uint32_t children[2] = {MsGetU32(node), MsGetU32(node + 4)};
        const double split = MsGetF32(node + 8);
        // With a split at 100 and a radius of 0.5 this is 0.50101, so the low child gets the part
        // up to 100.50101 and the high child the part from 99.49899.
        const double widen = double(radius) + 1e-5 * (1.0 + std::fabs(split));
        const double a = ends[at.depth & 1][0], b = ends[at.depth & 1][1];
        Visit next[2];
        uint32_t nextCount = 0;
        for (uint32_t c = 0; c < 2; ++c) {
            if (!children[c])
                continue;
            Visit v{children[c], at.depth + 1, at.t0, at.t1};
            if (c == 0 ? Clip(a, b, split + widen, true, &v.t0, &v.t1)
                       : Clip(a, b, split - widen, false, &v.t0, &v.t1))
                next[nextCount++] = v;
        }
        // The walk goes on with the low child while the high one waits. It does not stop at a hit,
        // as a nearer one may still turn up in a pending node.
        if (nextCount == 2) {
            ASSERT_TEXT(pending < SIGHT_MAX_DEPTH, "pending < SIGHT_MAX_DEPTH");
            stack[pending++] = next[1];
        }
        if (nextCount) {
            at = next[0];
        } else if (pending) {
            at = stack[--pending];
        } else {
            break;
        }
    }
    return *fraction < 1.0f;
}

void SightSetState(StSight* sight, int32_t id, uint32_t state) {
    ASSERT_TEXT(sight, "sight");
    const TArray<StIdEntry>& ids = sight->data.ids;
    // SIGHT_NO_ID was left out of the ids, so passing it finds nothing. Among placements that
    // share an id only the first changes its state.
    const StIdEntry* found = std::lower_bound(
        ids.begin(), ids.end(), id, [](const StIdEntry& e, int32_t key) { return e.id < key; });
    if (found != ids.end() && found->id == id)
        sight->states[found->index] = state;
}
