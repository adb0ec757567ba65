// The water and the shores: the strips of one shore cell (10 chains of 500
// points) against a plain strip-building loop over the same points (one
// perpendicular per point, no orientation pass), and the water's frame on
// the recording device (technique 3, allocations counted) against the
// environment's frame that hands it its settings.
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Environment/Env.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Map/Shore/Shore.h"
#include "tests/TestUtil/Gr/DdiRecorder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

// Times two pairs of loops. The strip pair feeds the same wavy chains to the engine's builder and
// to a hand-written loop, both filling a vertex and an index array. Each loop of the frame pair
// first sets up a WaterBenchDevice, which installs the graphics device and the property context,
// and destroys its water or environment before that fixture goes out of scope. MapBenchAllocs is
// read on both sides of the water loop, and only the difference counts.
uint64_t MapBenchAllocs();  // MapBench.cpp

namespace {

constexpr uint32_t kWaterBenchChains = 10, kWaterBenchPoints = 500;
const float kWaterBenchCell[4] = {0.0f, 0.0f, 3072.0f, 3072.0f};

// Wavy chains across the cell.
std::vector<std::vector<Coord2f>> WaterBenchChains() {
    // Every point lands inside the cell, so no chain is cut: x runs from 10 to 10 + 6 * 499 =
    // 3004, and y stays between 110 and 2710, the last chain being centred on 150 + 280 * 9 =
    // 2670.
    std::vector<std::vector<Coord2f>> chains(kWaterBenchChains);
    for (uint32_t c = 0; c < kWaterBenchChains; ++c)
        for (uint32_t i = 0; i < kWaterBenchPoints; ++i)
            chains[c].push_back(
                Coord2f{10.0f + 6.0f * float(i),
                        150.0f + 280.0f * float(c) + 40.0f * std::sin(0.1f * float(i))});
    return chains;
}

void BM_ShoreCellStrips(benchmark::State& state) {
    const auto chains = WaterBenchChains();
    TArray<ShoreVertex> vertices;
    TArray<uint16_t> indices;
    for (auto _ : state) {
        for (const auto& points : chains) {
            ShoreBuildStripArrays(kWaterBenchCell, kWaterBenchPoints, points.data(), 4.0f, false,
                                  128, 128, 1.0f, nullptr, &vertices, &indices);
            benchmark::DoNotOptimize(vertices.Ptr());
        }
    }
    state.counters["vertices"] = double(vertices.Count());
}
BENCHMARK(BM_ShoreCellStrips)->Unit(benchmark::kMicrosecond);

// The peer: a pair and a quad per point, the perpendicular of one segment.
void BM_ShorePlainStrips(benchmark::State& state) {
    const auto chains = WaterBenchChains();
    TArray<ShoreVertex> vertices;
    TArray<uint16_t> indices;
    for (auto _ : state) {
        for (const auto& points : chains) {
            // Emptied for each chain so that the indices restart at 0: 500 points make 1,000
            // vertices, well within 16 bits. The counter at the end therefore reports the last
            // chain alone.
            vertices.Trim(0);
            indices.Trim(0);
            float u = 0.0f;
            for (uint32_t i = 0; i < kWaterBenchPoints; ++i) {
                const Coord2f p = points[i];
                if (!(kWaterBenchCell[0] <= p.x && p.x < kWaterBenchCell[2] &&
                      kWaterBenchCell[1] <= p.y && p.y < kWaterBenchCell[3]))
                    continue;
                // An end point stands in for its missing neighbour, so r to q covers one segment
                // there and two elsewhere. The length below can't be zero, because x grows by 6 a
                // point.
                const Coord2f q = points[i + 1 < kWaterBenchPoints ? i + 1 : i];
                const Coord2f r = points[i ? i - 1 : i];
                float nx = -(q.y - r.y), ny = q.x - r.x;
                const float length = std::sqrt(nx * nx + ny * ny);
                nx /= length;
                ny /= length;
                const uint32_t b = vertices.Count();
                vertices.Add(
                    ShoreVertex{p.x + 109.7f * nx, p.y + 109.7f * ny, 1.5f, 0x00FFFFFF, u, 1.0f});
                vertices.Add(ShoreVertex{p.x, p.y, 3.0f, 0xFFFFFFFF, u, 0.0f});
                // Advanced after both vertices are stored, so u is the scaled length of the chain
                // up to this point.
                u += std::sqrt((q.x - p.x) * (q.x - p.x) + (q.y - p.y) * (q.y - p.y)) * 0.0091f;
                if (i + 1 < kWaterBenchPoints) {
                    // b and b + 1 belong to this point, b + 2 and b + 3 to the next, which must
                    // pass the cell test too. The third point has b = 4 and gives the triangles 4,
                    // 7, 5 and 4, 6, 7.
                    const uint16_t quad[6] = {uint16_t(b), uint16_t(b + 3), uint16_t(b + 1),
                                              uint16_t(b), uint16_t(b + 2), uint16_t(b + 3)};
                    indices.Append(quad, 6);
                }
            }
            benchmark::DoNotOptimize(vertices.Ptr());
        }
    }
    state.counters["vertices"] = double(vertices.Count());
}
BENCHMARK(BM_ShorePlainStrips)->Unit(benchmark::kMicrosecond);

struct WaterBenchDevice {
    CDdiRecorder recorder;
    HGrDevice device = nullptr;
    PropContext* props = nullptr;
    WaterBenchDevice() {
        recorder.traceCalls = false;
        recorder.playCallbacks = false;
        recorder.SetResult(DDI_CMD_VALIDATE_MATERIAL, DDI_RESULT_OK);
        device = GrDeviceCreate(DDI_INTERFACE_GLES3, 0, nullptr);
        GrDeviceValidate(device);
        GrDeviceSetMode(device, GR_MODE_WINDOWED);
        for (uint32_t mode = 0; mode < GR_MODES; ++mode) {
            GrDeviceSetModeMetric(device, mode, MAP_WATER_METRIC_WIDTH, 1024);
            GrDeviceSetModeMetric(device, mode, MAP_WATER_METRIC_HEIGHT, 768);
            GrDeviceSetModeMetric(device, mode, GR_METRIC_CAPS, 0x07B3C1F1);  // the GLES word
        }
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.5f, 40000, 1.0f, GR_PERSPECTIVE_DIAGONAL);
        props = PropContextCreate(PROP_CONTEXT_NO_OBJECTS | PROP_CONTEXT_INTERACTIVE);
        PropContextSet(props);
    }
    // The context is unset before it is destroyed, so the current one never dangles, and the
    // device handle is closed before the shutdown. The recorder is a member and outlives this
    // body.
    ~WaterBenchDevice() {
        PropContextSet(nullptr);
        PropContextDestroy(props);
        HandleClose(HandleFrom(device));
        GrDeviceShutdown();
        GrTransformReset();
    }
};

void BM_MapWaterUpdate(benchmark::State& state) {
    WaterBenchDevice d;
    MapWater* water = MapWaterCreate();
    const MapWaterParams params = MapWaterGetDefaultParams();
    uint32_t reflect = 0;
    const Coord3f view{100.0f, 200.0f, -300.0f}, light{0.6f, 0.0f, 0.8f};
    // Three untimed frames keep first-use work out of the timing and the allocation count.
    for (int i = 0; i < 3; ++i)
        MapWaterUpdate(water, 0.016f, view, light, 0xffffffff, params, &reflect);
    const uint64_t allocs = MapBenchAllocs();
    for (auto _ : state)
        MapWaterUpdate(water, 0.016f, view, light, 0xffffffff, params, &reflect);
    // A total over all iterations, not a figure per frame.
    state.counters["allocs"] = double(MapBenchAllocs() - allocs);
    state.counters["technique"] = double(water->technique);

    MapWaterDestroy(water);
}
BENCHMARK(BM_MapWaterUpdate)->Unit(benchmark::kMicrosecond);

// The peer: the environment's frame without a water object.
void BM_MapWaterEnvUpdate(benchmark::State& state) {
    WaterBenchDevice d;
    const MapParams map{0.0f, 0.0f, 98304.0f, 98304.0f, 0, {}};
    CEnvironment* env = EnvCreateDefault(map, nullptr);
    const Coord3f target{100.0f, 200.0f, 0.0f}, dir{0.0f, 0.6f, 0.8f};
    for (auto _ : state)
        EnvUpdate(env, nullptr, 0.016f, target, dir);
    EnvDestroy(env);
}
BENCHMARK(BM_MapWaterEnvUpdate)->Unit(benchmark::kMicrosecond);

}  // namespace
