// libFuzzer target: bloat-form Sight chunks imported, then queried. An
// imported sight holds the import's promises: every node reached from the
// root fits the tree with its children after it, every index is below the
// placement count, every placed model and its solids fit the model blob;
// line queries with and without a radius and state changes run over it.
//
// Input: the chunk.
#include "fuzz/FuzzUtil.h"

#include "Engine/Map/MapChunk.h"
#include "Engine/Map/Sight/Sight.h"

namespace {

void Check(const StSight& sight) {
    const StData& d = sight.data;
    FUZZ_CHECK(sight.stamps.Count() == d.placements.Count());
    FUZZ_CHECK(sight.states.Count() == d.placements.Count());
    const uint32_t size = d.tree.Count();
    TArray<uint32_t> stack;
    if (size)
        stack.Add(0);
    while (stack.Count()) {
        const uint32_t at = stack.Top();
        stack.Pop();
        FUZZ_CHECK(uint64_t(at) + SIGHT_NODE_BYTES <= size);
        const uint8_t* node = d.tree.Ptr() + at;
        const uint32_t count = MsGetU32(node + 12);
        FUZZ_CHECK(uint64_t(at) + SIGHT_NODE_BYTES + 4ull * count <= size);
        for (uint32_t i = 0; i < count; ++i)
            FUZZ_CHECK(MsGetU32(node + SIGHT_NODE_BYTES + 4 * i) < d.placements.Count());
        for (uint32_t c = 0; c < 2; ++c) {
            const uint32_t child = MsGetU32(node + 4 * c);
            FUZZ_CHECK(!child || child > at);
            if (child)
                stack.Add(child);
        }
    }
    for (const StPlacement& p : d.placements) {
        FUZZ_CHECK(uint64_t(p.model) + 4 <= d.models.Count());
        const uint32_t solids = MsGetU32(d.models.Ptr() + p.model);
        FUZZ_CHECK(uint64_t(p.model) + 4 + 4ull * solids <= d.models.Count());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 22))
        return 0;
    StSight* sight = SightImport(uint32_t(size), data);
    if (sight) {
        Check(*sight);
        const Coord3f ends[][2] = {{{-1000, -1000, 0}, {1000, 1000, 0}},
                                   {{0, -500, -50}, {0, 500, 50}},
                                   {{5, 5, -100}, {5, 5, 100}},
                                   {{-3e4f, 20, 0}, {3e4f, 20, 0}}};
        for (const auto& e : ends) {
            float fraction = 2;
            const bool blocked = SightQueryLine(sight, e[0], e[1], 0x1C, &fraction, 0);
            FUZZ_CHECK(blocked == (fraction < 1));
            SightQueryLine(sight, e[0], e[1], 0, &fraction, 2.0f);
        }
        for (const StIdEntry& id : sight->data.ids)
            SightSetState(sight, id.id, 1);
        float fraction = 2;
        SightQueryLine(sight, ends[0][0], ends[0][1], 8, &fraction, 0);
        SightDestroy(sight);
    }
    FuzzUtil::DrainLog();
    return 0;
}
