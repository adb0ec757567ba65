// The effects and the cloth, each against a peer measured in the same run:
// - 10,000 particles of a cloud moved by a 60th of a second and written out
//   as camera-facing triangles, against a plain structure-of-arrays loop
//   with the same integration and the same triangles (target: at most 2x);
// - the cloud's fill alone against memcpy of the same vertex bytes (target:
//   at least 0.3x memcpy's speed);
// - a cloth of 1,000 particles and 2,000 constraints stepping with 31
//   relaxation passes (target: at most 1 ms per step).
// Throughput is particles (or bytes) per second.
#include "Engine/Gr/GrCloth.h"
#include "Engine/Gr/GrCloud.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrTransform.h"
#include "tests/TestUtil/Gr/DdiRecorder.h"
#include "tests/TestUtil/Gr/GrClothSheet.h"
#include "tests/TestUtil/Gr/GrSceneObjects.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t PARTICLES = 10000;
constexpr float DT = 1.0f / 60.0f;
constexpr float DRAG = 0.2f;

struct Device {
    CDdiRecorder recorder;
    HGrDevice device = nullptr;
    GrMatrix identity{};
    GrMatrix view{};
    Device() {
        recorder.traceCalls = false;
        device = GrDeviceCreate(DDI_INTERFACE_GLES3, 0, nullptr);
        GrMatrixSetIdentity(&identity);
        GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, {0, -200, 50}, {0, 0, 0}, {0, 0, 1});
        view = *GrTransformGetMatrix(GR_TRANSFORM_VIEW);
    }
};

Device& TheDevice() {
    static Device device;
    return device;
}

// 10,000 live particles that outlive the benchmark; the emitter is used
// once to make them.
struct Cloud {
    HGrCloud cloud;
    CIGrDynamic* dynamic;
    std::vector<uint8_t> vertices;
    Cloud() {
        TheDevice();
        GrEffectSeedRandom(3);
        GrCloudDesc desc{};
        desc.baseSize = 1.0f;
        desc.acceleration = {0, 0, -9.8f};
        desc.drag = DRAG;
        desc.lifetime = {1e6f, 1e6f};
        cloud = GrCloudCreate(desc);
        GrCloudEmitterDesc e{};
        e.shape = GR_CLOUD_SHAPE_SPHERE;
        e.period = 1.0f / PARTICLES;
        e.extent = {0, 20};
        e.baseVelocity = {0, 0, 30};
        e.randomVelocity = {0, 10};
        e.mass = {1, 2};
        GrCloudAddEmitter(cloud, e);
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        GrCloudSetEmitterTransform(cloud, 0);
        const uint32_t on = 1;
        GrCloudUpdate(cloud, 1.0f - 0.5f / PARTICLES, 1, &on);
        dynamic = IGrDynamicFromHandle(HandleFrom(cloud));
        vertices.resize(size_t(dynamic->GetVertexCount()) * sizeof(GrEffectVertex));
    }
    void Fill() {
        Device& d = TheDevice();
        uint32_t final = 0;
        dynamic->OutputVertices(dynamic->GetVertexCount(), vertices.data(), GR_EFFECT_FVF, 0,
                                nullptr, &d.identity, &d.view, &final, 0);
    }
};

Cloud& TheCloud() {
    static Cloud cloud;
    return cloud;
}

void BM_CloudUpdateAndFill(benchmark::State& state) {
    Cloud& c = TheCloud();
    const uint32_t off = 0;
    for (auto _ : state) {
        GrCloudUpdate(c.cloud, DT, 1, &off);
        c.Fill();
        benchmark::DoNotOptimize(c.vertices.data());
    }
    state.counters["particles"] = double(GrCloudGetParticleCount(c.cloud));
    state.SetItemsProcessed(state.iterations() * GrCloudGetParticleCount(c.cloud));
}
BENCHMARK(BM_CloudUpdateAndFill)->Unit(benchmark::kMicrosecond);

// The peer: the same particles as arrays per component, the same
// integration with drag, the same three corners per particle.
void BM_PlainArraysUpdateAndFill(benchmark::State& state) {
    Device& d = TheDevice();
    std::vector<float> px(PARTICLES), py(PARTICLES), pz(PARTICLES), vx(PARTICLES), vy(PARTICLES),
        vz(PARTICLES), ax(PARTICLES), ay(PARTICLES), az(PARTICLES), age(PARTICLES),
        life(PARTICLES, 1e6f);
    for (uint32_t i = 0; i < PARTICLES; ++i) {
        px[i] = float(i % 100);
        py[i] = float(i / 100);
        vz[i] = 30.0f;
        az[i] = -9.8f;
    }
    Coord3f corners[3];
    const Coord3f inView[3] = {{0, 1.5f, 0}, {1, -0.5f, 0}, {-1, -0.5f, 0}};
    for (int k = 0; k < 3; ++k)
        corners[k] = GrMatrixInverseTransformVector(d.view, inView[k]);
    std::vector<GrEffectVertex> out(size_t(PARTICLES) * 3);
    for (auto _ : state) {
        uint32_t n = 0;
        for (uint32_t i = 0; i < PARTICLES; ++i) {
            age[i] += DT;
            if (age[i] > life[i])
                continue;
            float gx = DT * (ax[i] - DRAG * vx[i]);
            float gy = DT * (ay[i] - DRAG * vy[i]);
            float gz = DT * (az[i] - DRAG * vz[i]);
            px[i] += DT * (vx[i] + gx * 0.5f);
            py[i] += DT * (vy[i] + gy * 0.5f);
            pz[i] += DT * (vz[i] + gz * 0.5f);
            vx[i] += gx;
            vy[i] += gy;
            vz[i] += gz;
            for (int k = 0; k < 3; ++k)
                out[n++] = {{px[i] + corners[k].x, py[i] + corners[k].y, pz[i] + corners[k].z},
                            0xFFFFFFFF,
                            0.5f,
                            1.0f};
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * PARTICLES);
}
BENCHMARK(BM_PlainArraysUpdateAndFill)->Unit(benchmark::kMicrosecond);

void BM_CloudFill(benchmark::State& state) {
    Cloud& c = TheCloud();
    for (auto _ : state) {
        c.Fill();
        benchmark::DoNotOptimize(c.vertices.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(c.vertices.size()));
}
BENCHMARK(BM_CloudFill)->Unit(benchmark::kMicrosecond);

void BM_MemcpyOfTheFill(benchmark::State& state) {
    Cloud& c = TheCloud();
    std::vector<uint8_t> copy(c.vertices.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), c.vertices.data(), copy.size());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(copy.size()));
}
BENCHMARK(BM_MemcpyOfTheFill)->Unit(benchmark::kMicrosecond);

// A 40 x 25 sheet hung from its top row: 975 + 960 structural constraints
// and 65 shear ones make 2,000.
void BM_ClothStep(benchmark::State& state) {
    TheDevice();
    constexpr uint32_t W = 40, H = 25;
    const CGrClothSheet sheet(W, H, 4.0f, 2000);
    const GrClothDesc desc = sheet.Desc();
    CGrSceneObjects objects;
    HGrCloth cloth = objects.Keep(GrClothCreate(desc));
    sheet.SetConstraints(cloth);
    GrClothAddCollider(cloth, GR_CLOTH_SPHERE, 0, {80, 10, -40}, {0, 0, 1}, 20);
    HGrModel model = objects.Model({HandleFrom(cloth)}, {objects.Material(2)});
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    float t = 0.0f;
    for (auto _ : state) {
        t += GR_CLOTH_STEP;
        GrClothUpdate(cloth, GR_CLOTH_STEP, 31, model, 0, {300.0f * std::sin(t), 100, -980}, 1.0f);
    }
    state.counters["constraints"] = double(sheet.rests.size());
    state.SetItemsProcessed(state.iterations() * W * H);
}
BENCHMARK(BM_ClothStep)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
