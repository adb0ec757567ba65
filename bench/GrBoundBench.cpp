// The bound visibility test against a plain loop over the same five planes,
// in one run: 100,000 bounds scattered around a perspective frustum (about
// a third of them visible), each tested by GrBoundTestFrustum (early
// rejection, box test, sort depth) and by the loop that only asks whether
// the sphere lies outside one of the five planes. The bound is 1.5 times
// the loop. Also the grid culling of one frustum over 400 rows.
//
// Throughput is bounds (or rows) per second.
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrCull.h"
#include "Engine/Gr/GrMatrix.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

constexpr int BOUNDS = 100000;
constexpr float DEPTH = 1000;

struct Scene {
    MathPlane planes[5];
    Coord3f points[5];
    std::vector<GrBound> bounds;

    Scene() {
        // From above the ground straight down (view space: x right, y up,
        // z forward), 90 degrees wide; the far corners as the transform
        // module orders them.
        Coord3f eye{0, 0, 0}, c1{-DEPTH, -DEPTH, DEPTH}, c2{DEPTH, -DEPTH, DEPTH},
            c3{DEPTH, DEPTH, DEPTH}, c4{-DEPTH, DEPTH, DEPTH};
        points[0] = eye;
        points[1] = c1;
        points[2] = c2;
        points[3] = c3;
        points[4] = c4;
        GrPlaneFromPoints(&planes[0], c1, c4, eye);
        GrPlaneFromPoints(&planes[1], c2, c1, eye);
        GrPlaneFromPoints(&planes[2], c3, c2, eye);
        GrPlaneFromPoints(&planes[3], c4, c3, eye);
        GrPlaneFromPoints(&planes[4], c1, c2, c3);
        std::mt19937 rng(100000);
        std::uniform_real_distribution<float> x(-900, 900), y(-900, 900), z(-100, 1100),
            size(0.5f, 20);
        bounds.resize(BOUNDS);
        for (GrBound& b : bounds) {
            Coord3f c{x(rng), y(rng), z(rng)};
            Coord3f e{size(rng), size(rng), size(rng)};
            GrBoundFromBox(&b, {c.x - e.x, c.y - e.y, c.z - e.z},
                           {c.x + e.x, c.y + e.y, c.z + e.z});
        }
    }
};

const Scene& TheScene() {
    static const Scene s_scene;
    return s_scene;
}

void BM_BoundTestFrustum(benchmark::State& state) {
    const Scene& scene = TheScene();
    int visible = 0;
    for (auto _ : state) {
        visible = 0;
        float depthSum = 0;
        for (const GrBound& b : scene.bounds) {
            float depth;
            if (GrBoundTestFrustum(b, scene.planes, DEPTH, 0, nullptr, &depth)) {
                ++visible;
                depthSum += depth;
            }
        }
        benchmark::DoNotOptimize(depthSum);
    }
    state.counters["visible"] = visible;
    state.SetItemsProcessed(int64_t(state.iterations()) * BOUNDS);
}
BENCHMARK(BM_BoundTestFrustum)->Unit(benchmark::kMicrosecond);

void BM_PlainFivePlaneSphereLoop(benchmark::State& state) {
    const Scene& scene = TheScene();
    int visible = 0;
    for (auto _ : state) {
        visible = 0;
        for (const GrBound& b : scene.bounds) {
            bool in = true;
            for (const MathPlane& p : scene.planes) {
                if (GrPlaneDistance(p, b.center) > b.m_sphereRadius) {
                    in = false;
                    break;
                }
            }
            visible += in;
        }
        benchmark::DoNotOptimize(visible);
    }
    state.counters["visible"] = visible;
    state.SetItemsProcessed(int64_t(state.iterations()) * BOUNDS);
}
BENCHMARK(BM_PlainFivePlaneSphereLoop)->Unit(benchmark::kMicrosecond);

void BM_GridCulling(benchmark::State& state) {
    const Scene& scene = TheScene();
    const GrCullRange rows{-200, 200};
    std::vector<GrCullSpan> spans(size_t(rows.max - rows.min));
    GrCullBounds bounds;
    for (auto _ : state) {
        GrCullGridFrustum(scene.planes, scene.points, {8, 8}, rows, spans.data(), &bounds);
        benchmark::DoNotOptimize(spans.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * (rows.max - rows.min));
}
BENCHMARK(BM_GridCulling)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
