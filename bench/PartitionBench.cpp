// The spatial partition against testing every object, in one run: 1,000
// attenuated lights (radius 300 to 1,500) over a 40,000-unit map with cells
// of 32 tiles, and 10,000 draw squares (radius 50 to 400) asking which
// lights touch them; the partition's result is the cells' lights collected
// once each, the peer's a box test of every light. Moves re-place the lights
// by up to 200 units and must allocate nothing once the tag pool is warm.
//
// Throughput is queries (or moves) per second.
#include "Engine/Services/Partition.h"

#include "bench/AllocCount.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <random>
#include <vector>

namespace {

constexpr int LIGHTS = 1000;
constexpr int QUERIES = 10000;
const MapRectF WORLD{-20000.0f, -20000.0f, 20000.0f, 20000.0f};

struct Light {
    IPartition::Entry entry;
    float x, y, r;
};

struct Scene {
    std::vector<Light> lights{LIGHTS};
    std::vector<MapRectF> queries;
    std::vector<Coord2f> moves;
    CPartition part;

    Scene() {
        std::mt19937 rng(162);
        std::uniform_real_distribution<float> pos(-19000.0f, 19000.0f), radius(300.0f, 1500.0f),
            drawRadius(50.0f, 400.0f), step(-200.0f, 200.0f);
        part.SetEntryOffset(offsetof(Light, entry));
        part.Create(WORLD, 32);
        for (Light& l : lights) {
            l.x = pos(rng);
            l.y = pos(rng);
            l.r = radius(rng);
            part.InsertCircle(&l, l.x, l.y, l.r);
        }
        for (int i = 0; i < QUERIES; ++i) {
            float x = pos(rng), y = pos(rng), r = drawRadius(rng);
            queries.push_back({x - r, y - r, x + r, y + r});
            moves.push_back({step(rng), step(rng)});
        }
    }
};

bool Touches(const Light& l, const MapRectF& q) {
    return l.x - l.r < q.x1 && l.x + l.r > q.x0 && l.y - l.r < q.y1 && l.y + l.r > q.y0;
}

Scene& TheScene() {
    static Scene scene;
    return scene;
}

void BM_PartitionQuery(benchmark::State& state) {
    Scene& s = TheScene();
    TArray<void*> found;
    size_t total = 0;
    for (auto _ : state) {
        for (const MapRectF& q : s.queries) {
            found.SetCount(0);
            s.part.QueryCells(s.part.GetCellRange(q));
            s.part.CollectResults(&found);
            for (void* p : found)
                total += Touches(*static_cast<const Light*>(p), q);
        }
    }
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(state.iterations() * QUERIES);
}
BENCHMARK(BM_PartitionQuery);

void BM_BruteForceQuery(benchmark::State& state) {
    Scene& s = TheScene();
    size_t total = 0;
    for (auto _ : state) {
        for (const MapRectF& q : s.queries)
            for (const Light& l : s.lights)
                total += Touches(l, q);
    }
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(state.iterations() * QUERIES);
}
BENCHMARK(BM_BruteForceQuery);

void BM_PartitionMove(benchmark::State& state) {
    Scene& s = TheScene();
    uint64_t allocs = 0;
    uint64_t moves = 0;
    float sign = 1.0f;
    for (auto _ : state) {
        uint64_t before = s_allocs.load();
        for (int i = 0; i < QUERIES; ++i) {
            Light& l = s.lights[(size_t)i % LIGHTS];
            // Back and forth, so the scene stays as it was.
            l.x += sign * s.moves[(size_t)i].x;
            l.y += sign * s.moves[(size_t)i].y;
            s.part.InsertCircle(&l, l.x, l.y, l.r);
        }
        allocs += s_allocs.load() - before;
        moves += QUERIES;
        sign = -sign;
    }
    state.counters["allocs/move"] = double(allocs) / double(moves ? moves : 1);
    state.SetItemsProcessed(state.iterations() * QUERIES);
}
BENCHMARK(BM_PartitionMove);

}  // namespace

BENCHMARK_MAIN();
