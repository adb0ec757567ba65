// The environment's sky pieces against plain peers, in one run (part of
// MapBench):
// - FireworksUpdate with 20 live rockets and about 2,000 particles in three
//   sets (the events' timers far off, particles that outlive the run), on
//   the recording device with its callbacks off, against a plain loop doing
//   the same motion and quad writes into arrays: at most 1.5 times the loop.
// - The cloud alpha texture of a 64 x 64-chunk terrain (EnvCloudBuildAlpha
//   of one cloud record: heights to alpha, mips, DXT5, texture), against
//   the image library's DXT5 encode of the same image's level chain alone:
//   at most 1.3 times the encode. The peer encodes the A 8 chain of the
//   same heights (alphas and the library's mips made before its timing),
//   so both rows code the same pixels.
//   The flat terrain lies wholly above the cloud (its chunks' height ranges
//   decide every block); the Relief pair has every chunk across the ramp,
//   so every height is read and takes the division.
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Rand.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgLoad.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Map/Environment/Env.h"
#include "Engine/Map/Environment/EnvCloud.h"
#include "Engine/Map/Environment/EnvFireworks.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnMap.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "tests/TestUtil/Gr/DdiRecorder.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t ENV_BENCH_PARTICLES = 2000;
constexpr uint32_t ENV_BENCH_EVENTS = 20;

// The recording device (callbacks off) and an interactive property context.
struct EnvBenchDevice {
    CDdiRecorder recorder;
    HGrDevice device = nullptr;
    PropContext* props = nullptr;
    PropContext* previous = nullptr;
    EnvBenchDevice() {
        recorder.traceCalls = false;
        recorder.playCallbacks = false;
        device = GrDeviceCreate(DDI_INTERFACE_GLES3, 0, nullptr);
        GrDeviceValidate(device);
        previous = PropContextGet();
        props = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(props);
        RandomSetSeed(1, 2);
    }
    ~EnvBenchDevice() {
        GrLightShutdown();
        PropContextSet(previous);
        PropContextDestroy(props);
        HandleClose(HandleFrom(device));
        GrDeviceShutdown();
    }
};

FireworkParticle EnvBenchParticle(uint32_t i) {
    const float f = float(i);
    return {{f, -f, -5000.0f - f},
            {10.0f + f, 5.0f, -2.0f},
            {0.0f, 0.0f, 9.8f},
            0.0f,
            1e9f,
            100.0f,
            1000.0f,
            0xFF336699,
            0,
            0.1f,
            0.3f};
}

void BM_FireworksUpdate(benchmark::State& state) {
    EnvBenchDevice device;
    const char16_t* const textures[FW_SETS] = {};
    CFireworks* fw = FireworksCreate(textures, nullptr, 0);
    for (uint32_t i = 0; i < ENV_BENCH_PARTICLES; ++i)
        FireworksAddParticle(fw, i % 3, EnvBenchParticle(i), false);
    for (uint32_t i = 0; i < ENV_BENCH_EVENTS; ++i)
        fw->events.Add(FireworksCreateEvent(fw, 1 + i % 2));
    const Coord3f view = {0.6f, 0.8f, 0.0f};
    for (auto _ : state) {
        std::fill(fw->timer, fw->timer + FW_KINDS, 1e9f);
        FireworksUpdate(fw, 1e-6f, view);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * ENV_BENCH_PARTICLES);
    FireworksDestroy(fw);
}
BENCHMARK(BM_FireworksUpdate);

// The same motion and quad writes over a plain array.
void BM_FireworksPlainLoop(benchmark::State& state) {
    struct Vertex {
        float x, y, z;
        uint32_t color;
        float u, v;
    };
    std::vector<FireworkParticle> particles;
    for (uint32_t i = 0; i < ENV_BENCH_PARTICLES; ++i)
        particles.push_back(EnvBenchParticle(i));
    std::vector<Vertex> vertices(4 * ENV_BENCH_PARTICLES);
    std::vector<uint16_t> indices(6 * ENV_BENCH_PARTICLES);
    Coord3f right, up;
    FireworksAxes({0.6f, 0.8f, 0.0f}, &right, &up);
    const float seconds = 1e-6f;
    for (auto _ : state) {
        for (FireworkParticle& p : particles) {
            p.age += seconds;
            const Coord3f& a = p.acceleration;
            p.position.x += (a.x * seconds / 2 + p.velocity.x) * seconds;
            p.position.y += (a.y * seconds / 2 + p.velocity.y) * seconds;
            p.position.z += (a.z * seconds / 2 + p.velocity.z) * seconds;
            p.velocity.x += a.x * seconds;
            p.velocity.y += a.y * seconds;
            p.velocity.z += a.z * seconds;
        }
        for (uint32_t i = 0; i < particles.size(); ++i) {
            const FireworkParticle& p = particles[i];
            const float t = std::clamp(p.age / p.lifetime, 0.0f, 1.0f);
            const float s = p.startSize + (p.endSize - p.startSize) * t;
            const float f = FireworksFade(t, p.fadeIn, p.fadeOut);
            const uint32_t color =
                ((p.color >> 24) * uint32_t(f * 255.0f) / 255) << 24 | (p.color & 0xFFFFFF);
            const float sx[4] = {-1, 1, 1, -1}, sy[4] = {1, 1, -1, -1};
            for (uint32_t k = 0; k < 4; ++k) {
                Vertex& v = vertices[4 * i + k];
                v.x = p.position.x + (right.x * sx[k] + up.x * sy[k]) * s;
                v.y = p.position.y + (right.y * sx[k] + up.y * sy[k]) * s;
                v.z = p.position.z + (right.z * sx[k] + up.z * sy[k]) * s;
                v.color = color;
                v.u = float(k == 1 || k == 2);
                v.v = float(k >= 2);
            }
            const auto n = uint16_t(4 * i);
            const uint16_t quad[6] = {n,
                                      uint16_t(n + 1),
                                      uint16_t(n + 3),
                                      uint16_t(n + 3),
                                      uint16_t(n + 1),
                                      uint16_t(n + 2)};
            std::copy(quad, quad + 6, &indices[6 * i]);
        }
        benchmark::DoNotOptimize(vertices.data());
        benchmark::DoNotOptimize(indices.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * ENV_BENCH_PARTICLES);
}
BENCHMARK(BM_FireworksPlainLoop);

const MapParams ENV_BENCH_CLOUD_MAP = {0, 0, 64 * 3072.0f, 64 * 3072.0f, 0, {}};

// The cloud of the bench: at 50, under the flat terrain's 100.
const EnvSettings& EnvCreateCloudBenchSettings() {
    static const EnvSettings settings = [] {
        EnvSettings s = ENV_DEFAULT_SETTINGS;
        s.cloudFade = 0.1f;
        s.cloudAltitude = 50.0f;
        return s;
    }();
    return settings;
}

// One cloud layer with its alpha texture.
CEnvironment* EnvCreateCloudBench() {
    CEnvironment* env = EnvCreateDefault(ENV_BENCH_CLOUD_MAP, nullptr);
    EnvSettings& g = env->global.settings;
    g.cloudTexture = EnvNameAddRef(u"clouds.dds");
    g.cloudFade = EnvCreateCloudBenchSettings().cloudFade;
    g.cloudAltitude = EnvCreateCloudBenchSettings().cloudAltitude;
    return env;
}

// The flat terrain (100 up: above the cloud, every block decided by its
// chunk's height range) or, with relief, heights 30 .. 55 up in every
// chunk across the ramp 40 .. 50 (every height read, every group of
// sixteen through the division).
TrnTerrain* EnvCloudBenchTerrain(bool relief) {
    TrnTerrain* terrain = TrnCreate(ENV_BENCH_CLOUD_MAP, 0);
    if (relief) {
        auto& field = terrain->mapMgr->heights;
        const Coord2u size = field.Dims();
        for (uint32_t y = 0; y <= size.y; ++y)
            for (uint32_t x = 0; x <= size.x; ++x)
                field.At(x, y) = -(30.0f + float((x * 7 + y * 13) % 26));
        TrnMapComputeAllRanges(terrain->mapMgr);
    }
    return terrain;
}

void EnvCloudAlphaTexture(benchmark::State& state, bool relief) {
    EnvBenchDevice device;
    TrnTerrain* terrain = EnvCloudBenchTerrain(relief);
    CEnvironment* env = EnvCreateCloudBench();
    for (auto _ : state)
        EnvCloudBuildAlpha(env->clouds, terrain);
    state.counters["textures"] = double(env->clouds->alphaCount);
    EnvDestroy(env);
    EnvShutdown();
    TrnDestroy(terrain);
}

// The peer: the image library's DXT5 encode of the very A 8 level chain
// the cloud texture encodes (its alphas and the library's mips made once,
// outside the timing).
void EnvCloudDxt5Encode(benchmark::State& state, bool relief) {
    EnvBenchDevice device;
    TrnTerrain* terrain = EnvCloudBenchTerrain(relief);
    const TrnGridRect rect = TrnQuerySampleRect(terrain);
    const uint32_t sx = rect.x1 - rect.x0, sy = rect.y1 - rect.y0;
    const Coord2u dims = EnvCloudAlphaDims(sx, sy);
    const uint32_t levels = std::min(ImgCalcLevelCount(dims), MAX_LEVEL_COUNT - 1);
    void** alpha = ImgMemAlloc(GR_FORMAT_A8, dims, levels, nullptr);
    const auto rows = [](const void* user, const uint32_t* r, uint32_t rowCount,
                         const uint32_t* columns, uint32_t count, float* out) {
        const auto& field = static_cast<const TrnTerrain*>(user)->mapMgr->heights;
        for (uint32_t j = 0; j < rowCount; ++j)
            for (uint32_t i = 0; i < count; ++i)
                out[size_t(j) * count + i] = field.At(columns[i], r[j]);
    };
    const EnvSettings& cloud = EnvCreateCloudBenchSettings();
    EnvCloudAlphaPixels(rect.x0, rect.y0, sx, sy, rows, nullptr, terrain, cloud.cloudAltitude,
                        cloud.cloudFade, dims, static_cast<uint8_t*>(alpha[0]), nullptr);
    void** dxt = ImgMemAlloc(GR_FORMAT_DXT5, dims, levels, nullptr);
    if (GrImageBuildMips({alpha, nullptr, GR_FORMAT_A8, dims, 1, levels, 0.0f})) {
        for (auto _ : state)
            benchmark::DoNotOptimize(GrImageBlt(dxt, nullptr, GR_FORMAT_DXT5, alpha, nullptr,
                                                GR_FORMAT_A8, dims, levels, 0));
    } else {
        state.SkipWithError("no mips of the alpha image");
    }
    GrImageFree(dxt);
    GrImageFree(alpha);
    TrnDestroy(terrain);
}

void BM_EnvCloudAlphaTexture(benchmark::State& state) {
    EnvCloudAlphaTexture(state, false);
}
BENCHMARK(BM_EnvCloudAlphaTexture)->Unit(benchmark::kMillisecond);

void BM_EnvCloudDxt5Encode(benchmark::State& state) {
    EnvCloudDxt5Encode(state, false);
}
BENCHMARK(BM_EnvCloudDxt5Encode)->Unit(benchmark::kMillisecond);

void BM_EnvCloudAlphaTextureRelief(benchmark::State& state) {
    EnvCloudAlphaTexture(state, true);
}
BENCHMARK(BM_EnvCloudAlphaTextureRelief)->Unit(benchmark::kMillisecond);

// The heights-to-alpha step alone over 1024 x 1024 heights across the
// ramp, read from memory.
void BM_EnvCloudAlphaPixels(benchmark::State& state) {
    constexpr uint32_t N = 1024;
    std::vector<float> field(size_t(N) * N);
    for (uint32_t y = 0; y < N; ++y)
        for (uint32_t x = 0; x < N; ++x)
            field[size_t(y) * N + x] = -(30.0f + float((x * 7 + y * 13) % 26));
    const auto rows = [](const void* user, const uint32_t* r, uint32_t rowCount,
                         const uint32_t* columns, uint32_t count, float* out) {
        const float* f = static_cast<const std::vector<float>*>(user)->data();
        for (uint32_t j = 0; j < rowCount; ++j)
            std::memcpy(out + size_t(j) * count, f + size_t(r[j]) * N + columns[0],
                        count * sizeof(float));
    };
    std::vector<uint8_t> alphas(size_t(N) * N);
    EnvCloudAlphaScratch scratch;
    for (auto _ : state) {
        EnvCloudAlphaPixels(0, 0, N, N, rows, nullptr, &field, 50.0f, 0.1f, {N, N}, alphas.data(),
                            &scratch);
        benchmark::DoNotOptimize(alphas.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * N * N);
}
BENCHMARK(BM_EnvCloudAlphaPixels)->Unit(benchmark::kMicrosecond);

void BM_EnvCloudDxt5EncodeRelief(benchmark::State& state) {
    EnvCloudDxt5Encode(state, true);
}
BENCHMARK(BM_EnvCloudDxt5EncodeRelief)->Unit(benchmark::kMillisecond);

}  // namespace
