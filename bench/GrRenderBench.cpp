// Model rendering, in one run: 1,000 models of 10 submodels each (10,000
// triangles' worth of submodels over 200 materials in three sort orders)
// spread through the view, lit by 40 attenuated lights of a partitioned
// zone, rendered into the recording back end (decode only) each iteration;
// steady state allocates nothing; also run with a busy thread on every core
// (loaded:1). The sort of one front-to-back queue of 10,000 items over 200
// shader ids is measured against std::sort of the same items with the same
// comparison.
//
// Throughput is submodels per second.
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTransform.h"
#include "bench/AllocCount.h"
#include "bench/BenchLoad.h"
#include "tests/TestUtil/Gr/DdiRecorder.h"
#include "tests/TestUtil/Gr/GrSceneObjects.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

namespace {

// Two fixtures, each built once on first use, feed the three benchmarks. The render benchmark
// queues the scene's models under the clock and flushes them to the recorder with the clock
// paused, so its time covers queuing and not decoding. The two sort benchmarks order the same
// submodel pointers, one through the renderer's sort and one through std::sort, and restore the
// unsorted order before each pass. Fixed random seeds make every run build the same input.
constexpr uint32_t MODELS = 1000;
constexpr uint32_t SUBMODELS = 10;
constexpr uint32_t MATERIALS = 200;
constexpr uint32_t LIGHTS = 40;
constexpr uint32_t ITEMS = MODELS * SUBMODELS;
constexpr uint32_t SHADERS = 200;

// Members are destroyed in reverse order, so the scene objects go before the recorder they were
// created under.
struct Scene {
    CDdiRecorder recorder;
    HGrDevice device = nullptr;
    CGrSceneObjects objects;
    std::vector<HGrModel> models;
    std::vector<HGrLight> lights;

    Scene() {
        recorder.traceCalls = false;
        device = GrDeviceCreate(DDI_INTERFACE_GLES3, 0, nullptr);
        GrDeviceValidate(device);
        recorder.playCallbacks = false;
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.5f, 2000, 1.0f, GR_PERSPECTIVE_DIAGONAL);
        std::mt19937 rng(109);
        std::vector<HGrMaterial> materials;
        // The sort orders take turns, giving 67, 67 and 66 of the 200 materials. As 36 is a
        // multiple of 3, each value of i % 36 occurs with one sort order only.
        const uint32_t sorts[3] = {2, 5, 12};
        for (uint32_t i = 0; i < MATERIALS; ++i)
            materials.push_back(objects.Material(sorts[i % 3], 0, i % 36));
        std::uniform_real_distribution<float> unit(-1.0f, 1.0f), depth(50.0f, 1800.0f);
        for (uint32_t m = 0; m < MODELS; ++m) {
            std::vector<HHandle> geometry;
            std::vector<HGrMaterial> mats;
            for (uint32_t s = 0; s < SUBMODELS; ++s) {
                geometry.push_back(HandleFrom(objects.Geoset({{float(s), 0, 0}})));
                mats.push_back(materials[rng() % MATERIALS]);
            }
            HGrModel model = objects.Model(geometry, mats);
            // Depth is drawn first because the sideways spread scales with it: at z = 1000 x and y
            // reach 600 either way, at z = 50 only 30.
            float z = depth(rng);
            // Starting from identity keeps one model's translation from building on the previous
            // model's.
            GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
            GrTransformTranslate(GR_TRANSFORM_WORLD,
                                 {unit(rng) * z * 0.6f, unit(rng) * z * 0.6f, z});
            GrModelSetTransform(model, 0);
            GrModelSetFrustum(model);
            models.push_back(model);
        }
        GrLightZoneSetPartition(nullptr, {-3072, -3072, 3072, 3072}, 32);
        const uint32_t white = 0xFFFFFFFF;
        for (uint32_t i = 0; i < LIGHTS; ++i) {
            HGrLight light = GrLightCreate(GR_LIGHT_OMNI, &white, 1.0f);
            // The braces fix the order of the random draws as x, y, depth. x and y stay within
            // 1000, well inside the partition's 3072.
            Coord3f at{unit(rng) * 1000, unit(rng) * 1000, depth(rng)};
            GrLightSetPosition(light, &at, false);
            GrLightSetAttenuation(light, 0.0f, 300.0f);
            lights.push_back(light);
        }
        GrDeviceSetDebugMode(device, 4);  // every draw takes its lights
    }
};

Scene& TheScene() {
    static Scene scene;
    return scene;
}

void BM_RenderModels(benchmark::State& state) {
    BenchLoad load(state.range(0));
    Scene& s = TheScene();
    // Untimed warm-up: the queues, the device's command bytes and the
    // recorder's lists grow once.
    for (int i = 0; i < 3; ++i) {
        s.recorder.Clear();
        GrDeviceRenderModels(s.device, MODELS, s.models.data(), 0);
        GrDeviceEndSubFrame(s.device);
    }
    uint64_t allocs = 0;
    uint64_t calls = 0;
    size_t records = 0;
    for (auto _ : state) {
        s.recorder.Clear();
        // The counter is read directly around the render call, so allocations made by Clear or by
        // the flush are left out.
        uint64_t before = s_allocs.load();
        GrDeviceRenderModels(s.device, MODELS, s.models.data(), 0);
        allocs += s_allocs.load() - before;
        ++calls;
        state.PauseTiming();
        // The flush has to run in every iteration, or the queued draws would pile up; the count
        // taken after it covers one frame, since Clear ran first.
        GrDeviceEndSubFrame(s.device);
        records = s.recorder.Count();
        state.ResumeTiming();
    }
    // With no iterations the divisor becomes 1, which avoids dividing zero by zero.
    state.counters["allocs/call"] = double(allocs) / double(calls ? calls : 1);
    state.counters["records"] = double(records);
    state.SetItemsProcessed(state.iterations() * ITEMS);
}
BENCHMARK(BM_RenderModels)->ArgName("loaded")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

struct SortItems {
    std::vector<GrSubmodel> items{ITEMS};
    // Points into items, so items must not be resized once this is filled.
    std::vector<GrSubmodel*> pristine;
    std::vector<float> shaderDepth, textureDepth;

    SortItems() {
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> depth(0.0f, 1.0f);
        // Shader and texture set ids both index these tables directly, so both must stay below
        // SHADERS.
        for (uint32_t i = 0; i < SHADERS; ++i) {
            shaderDepth.push_back(depth(rng));
            textureDepth.push_back(depth(rng));
        }
        for (GrSubmodel& s : items) {
            s.shaderId = rng() % SHADERS;
            s.textureSetId = rng() % SHADERS;
            s.frustumId = 1;
            s.depth = depth(rng);
            pristine.push_back(&s);
        }
    }
};

SortItems& TheItems() {
    static SortItems items;
    return items;
}

void BM_SortQueue(benchmark::State& state) {
    SortItems& s = TheItems();
    std::vector<GrSubmodel*> work(ITEMS);
    for (auto _ : state) {
        // Without this copy, every pass after the first would sort input already in order. Both
        // sort benchmarks pay for it inside the timing.
        std::copy(s.pristine.begin(), s.pristine.end(), work.begin());
        GrRenderSortItems(work.data(), ITEMS, GR_SORT_TYPE_FRONT_TO_BACK, s.shaderDepth.data(),
                          s.textureDepth.data());
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * ITEMS);
}
BENCHMARK(BM_SortQueue)->Unit(benchmark::kMicrosecond);

void BM_StdSortQueue(benchmark::State& state) {
    SortItems& s = TheItems();
    std::vector<GrSubmodel*> work(ITEMS);
    const float* sd = s.shaderDepth.data();
    const float* td = s.textureDepth.data();
    // Orders by shader depth, then texture set depth, then frustum. Shader 7 at depth 0.1 precedes
    // shader 3 at 0.2; at equal depths the lower id wins, which keeps each shader's items
    // together.
    auto before = [sd, td](const GrSubmodel* a, const GrSubmodel* b) {
        if (a->shaderId != b->shaderId)
            return sd[a->shaderId] != sd[b->shaderId] ? sd[a->shaderId] < sd[b->shaderId]
                                                      : a->shaderId < b->shaderId;
        if (a->textureSetId != b->textureSetId)
            return td[a->textureSetId] != td[b->textureSetId]
                       ? td[a->textureSetId] < td[b->textureSetId]
                       : a->textureSetId < b->textureSetId;
        // Every item here has frustum 1, so items alike in shader and texture set compare as equal
        // and std::sort may leave them in any order.
        return a->frustumId < b->frustumId;
    };
    for (auto _ : state) {
        std::copy(s.pristine.begin(), s.pristine.end(), work.begin());
        std::sort(work.begin(), work.end(), before);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * ITEMS);
}
BENCHMARK(BM_StdSortQueue)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
