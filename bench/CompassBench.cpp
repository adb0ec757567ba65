// The whole compass frame: the six layers (flag buttons, markers, drawing
// canvas, face, minimap, agent dots) updated at 60 Hz as the compass frame
// updates them, with 100 agent dots, 16 markers, 8 pings and 3 received
// strokes of 40 points, the camera turning and the centre walking, against
// the peer that makes every layer afresh each frame. Target: at most 0.5 ms
// of CPU per frame; a steady frame allocates nothing (allocs/steady).
//
// The compass's drawing layer with 8 pings and 3 received strokes of 40
// points, updated at 60 Hz with its ribbon rebuilt into the dynamic set,
// against the peer that makes a fresh layer every frame. Target: the whole
// compass frame within 0.5 ms of CPU; a steady frame allocates nothing.
//
// The compass's minimap layer on the recording back end (decode only): its
// per-frame update at 60 Hz while the centre moves east at one 32-texel band
// per second and at one world chunk (512 texels) per second, over chunk
// images in memory, against the peer that refills the whole texture every
// frame. Target: at most 0.2 ms of CPU per frame; a band refill copies no
// more than the uncovered blocks (blocks/rebuild, 256 for one 32 x 128
// band); a steady frame (no refill) allocates nothing (allocs/steady).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Services/GridRect.h"
#include "Vh/Ui/Game/Compass/CompassAIControl.h"
#include "Vh/Ui/Game/Compass/CompassCanvas.h"
#include "Vh/Ui/Game/Compass/CompassMap.h"
#include "Vh/Ui/Game/Compass/CompassMarker.h"
#include "Vh/Ui/Game/Compass/CompassTarget.h"
#include "bench/AllocCount.h"
#include "tests/TestUtil/Gr/DdiRecorder.h"
#include "tests/TestUtil/Ui/CompassSourcesFake.h"

namespace {

constexpr float BENCH_FRAME_SECONDS = 1.0f / 60.0f;
constexpr float BENCH_TEXEL_UNITS = 96.0f;
constexpr uint32_t BENCH_CHUNKS = 64;  // the map is 64 x 2 chunks

uint32_t BenchWorld() {
    return 0;
}
bool BenchMapRect(MapRectF* rect) {
    *rect = MapRectF{0, 0, BENCH_CHUNKS * 512 * BENCH_TEXEL_UNITS, 1024 * BENCH_TEXEL_UNITS};
    return true;
}
void BenchMissionRect(uint32_t rect[4]) {
    rect[0] = rect[1] = 0;
    rect[2] = BENCH_CHUNKS * 512;
    rect[3] = 1024;
}
uint32_t BenchMissionImage() {
    return 0;
}
uint32_t BenchChunkFile(uint32_t, uint32_t x, uint32_t y) {
    return 1000 + x + BENCH_CHUNKS * y;
}
bool BenchLoad(uint32_t fileId, CompassMapImage* image) {
    const uint32_t side = fileId >= 1000 ? 512 : 8;
    image->format = GR_FORMAT_DXT1;
    image->width = image->height = side;
    const unsigned bytes = side / 4 * (side / 4) * 8;
    image->bytes.SetCount(bytes);
    std::memset(image->bytes.Ptr(), int(fileId & 0xff), bytes);
    return true;
}
const CompassMapSources kBenchSources = {BenchWorld,        BenchMapRect,   BenchMissionRect,
                                         BenchMissionImage, BenchChunkFile, BenchLoad};

class CCompassBench {
public:
    CCompassBench() {
        CompassMapSetSources(&kBenchSources);
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        m_recorder.traceCalls = false;
        GrDeviceResetInterfaceChoice();
        m_device = GrDeviceCreate(DDI_INTERFACE_GLES3, 0, nullptr);
        m_recorder.playCallbacks = false;
    }
    ~CCompassBench() {
        CompassMapSetSources(nullptr);
        HandleClose(HandleFrom(m_device));
        GrDeviceShutdown();
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
    }
    CCompassBench(const CCompassBench&) = delete;
    CCompassBench& operator=(const CCompassBench&) = delete;

    CDdiRecorder m_recorder{DDI_INTERFACE_GLES3};
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
    HGrDevice m_device = nullptr;
};

// state.range(0): world units per second; state.range(1): 1 for the peer.
void BM_CompassMapFrame(benchmark::State& state) {
    CCompassBench b;
    const float speed = float(state.range(0));
    const bool peer = state.range(1) != 0;
    const CompassRect rect{0, 0, 256, 256};
    CCompassMap* map = new CCompassMap(rect);
    CompassVec centre{20 * 512 * BENCH_TEXEL_UNITS, 512 * BENCH_TEXEL_UNITS};
    const CompassVec north{0, 1};
    map->Update(centre, north);
    uint64_t allocs = 0, steadyAllocs = 0, steadyFrames = 0, frames = 0;
    const uint32_t rebuilds0 = map->RebuildCount();
    const uint64_t blocks0 = map->BlocksCopied();
    for (auto _ : state) {
        centre.x += speed * BENCH_FRAME_SECONDS;
        // Wrap well inside the map so the walk never leaves it.
        if (centre.x > 60 * 512 * BENCH_TEXEL_UNITS)
            centre.x = 4 * 512 * BENCH_TEXEL_UNITS;
        if (peer) {
            // The peer: a fresh layer, whole texture filled, every frame.
            delete map;
            map = new CCompassMap(rect);
        }
        const uint32_t before = map->RebuildCount();
        const uint64_t a0 = s_allocs.load();
        map->Update(centre, north);
        const uint64_t a = s_allocs.load() - a0;
        allocs += a;
        if (map->RebuildCount() == before) {
            steadyAllocs += a;
            ++steadyFrames;
        }
        ++frames;
        state.PauseTiming();
        b.m_recorder.Clear();
        state.ResumeTiming();
    }
    if (!peer) {
        const uint32_t rebuilds = map->RebuildCount() - rebuilds0;
        state.counters["rebuilds"] = double(rebuilds);
        state.counters["blocks/rebuild"] =
            rebuilds ? double(map->BlocksCopied() - blocks0) / double(rebuilds) : 0;
        state.counters["allocs/steady"] =
            steadyFrames ? double(steadyAllocs) / double(steadyFrames) : 0;
    }
    state.counters["allocs/frame"] = frames ? double(allocs) / double(frames) : 0;
    delete map;
}
BENCHMARK(BM_CompassMapFrame)
    ->ArgNames({"units_per_s", "peer"})
    ->Args({3072, 0})
    ->Args({49152, 0})
    ->Args({3072, 1})
    ->Unit(benchmark::kMicrosecond);

void BenchCanvasSend(uint32_t, unsigned, const int32_t (*)[2]) {}
void BenchCanvasFlag(uint32_t, float, float, uint32_t) {}
unsigned BenchCanvasSlot(uint32_t) {
    return 0;
}
uint32_t BenchCanvasAgent(unsigned) {
    return 0;
}
const CompassCanvasSeams kBenchCanvasSeams = {BenchCanvasSend, BenchCanvasFlag, BenchCanvasSlot,
                                              BenchCanvasAgent};

// Pings and strokes as a party would leave them; refilled when they fade.
void BenchCanvasFill(CCompassCanvas* canvas, uint32_t now) {
    static int32_t points[40][2];
    for (int k = 0; k < 40; ++k) {
        points[k][0] = k * 3;
        points[k][1] = (k % 7) * 4 - k;
    }
    for (uint32_t s = 0; s < 3; ++s)
        if (!canvas->FindStroke(2 + s, 1))
            canvas->ReceiveStroke(2 + s, 1, 40, points, now);
    for (int p = 0; canvas->Pings().Count() < COMPASS_PINGS; ++p)
        canvas->AddPing(CompassVec{float(p) * 400 - 1600, float(p) * 200}, COMPASS_PING_COLOR);
}

// state.range(0): 1 for the peer.
void BM_CompassCanvasFrame(benchmark::State& state) {
    CCompassBench b;
    const CompassCanvasSeams* oldSeams = CompassCanvasSetSeams(&kBenchCanvasSeams);
    const bool peer = state.range(0) != 0;
    const CompassRect rect{0, 0, 256, 256};
    uint32_t now = 0;
    auto* canvas = new CCompassCanvas(rect, now);
    canvas->SetVisible(false);
    canvas->CreateGraphics();
    BenchCanvasFill(canvas, now);
    const CompassVec centre{0, 0}, rotation{0.6f, 0.8f};
    for (int warm = 0; warm < 120; ++warm)
        canvas->Update(centre, rotation, now += 16);
    uint64_t steadyAllocs = 0, steadyFrames = 0;
    for (auto _ : state) {
        now += 16;
        state.PauseTiming();
        if (canvas->StrokeCount() < 3 || canvas->Pings().Count() < COMPASS_PINGS)
            BenchCanvasFill(canvas, now);
        b.m_recorder.Clear();
        state.ResumeTiming();
        if (peer) {
            delete canvas;
            canvas = new CCompassCanvas(rect, now - 16);
            canvas->SetVisible(false);
            canvas->CreateGraphics();
            BenchCanvasFill(canvas, now - 16);
        }
        const uint64_t a0 = s_allocs.load();
        canvas->Update(centre, rotation, now);
        if (!peer) {
            steadyAllocs += s_allocs.load() - a0;
            ++steadyFrames;
        }
    }
    if (!peer)
        state.counters["allocs/steady"] =
            steadyFrames ? double(steadyAllocs) / double(steadyFrames) : 0;
    state.counters["vertices"] = double(canvas->Vertices().Count());
    delete canvas;
    CompassCanvasSetSeams(oldSeams);
}
BENCHMARK(BM_CompassCanvasFrame)->ArgNames({"peer"})->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

bool BenchAiHasMap() {
    return true;
}
unsigned BenchAiHeroes() {
    return 3;
}
bool BenchAiHenchmen() {
    return true;
}
const char16_t* BenchAiHeroName(unsigned) {
    return nullptr;
}
const CompassAISources kBenchAiSources = {BenchAiHasMap, BenchAiHeroes, BenchAiHenchmen,
                                          BenchAiHenchmen, BenchAiHeroName};

// The six layers of one compass, as the compass frame owns them.
struct BenchCompass {
    explicit BenchCompass(const CompassRect& rect, uint32_t now)
        : ai(rect.Side()),
          canvas(rect, now),
          face(rect),
          map(rect),
          markers(rect),
          target(0, rect) {
        canvas.SetVisible(false);
        canvas.CreateGraphics();
        BenchCanvasFill(&canvas, now);
    }
    // The compass frame's update order: canvas, face, map, dots, markers.
    void Update(CompassVec centre, CompassVec rotation, uint32_t now, float dt) {
        canvas.Update(centre, rotation, now);
        face.Update(rotation);
        map.Update(centre, rotation);
        target.Update(centre, rotation, rotation, dt);
        markers.Update(centre, rotation);
    }
    CCompassAIControl ai;
    CCompassCanvas canvas;
    CCompassModel face;
    CCompassMap map;
    CCompassMarkers markers;
    CCompassTarget target;
};

// state.range(0): 1 for the peer.
void BM_CompassWholeFrame(benchmark::State& state) {
    CCompassBench b;
    const CompassCanvasSeams* oldSeams = CompassCanvasSetSeams(&kBenchCanvasSeams);
    const CompassAISources* oldAi = CompassAISetSources(&kBenchAiSources);
    const bool peer = state.range(0) != 0;
    // The world: the map of the minimap rows, 100 agents around the
    // followed one in two filter passes, 16 explored markers.
    CompassSourcesFake fake;
    fake.map = MapRectF{0, 0, BENCH_CHUNKS * 512 * BENCH_TEXEL_UNITS, 1024 * BENCH_TEXEL_UNITS};
    fake.missionRect[2] = BENCH_CHUNKS * 512;
    fake.missionRect[3] = 1024;
    fake.followed = 10;  // at the centre (radius 0)
    fake.selected = 7;
    CompassVec centre{20 * 512 * BENCH_TEXEL_UNITS, 512 * BENCH_TEXEL_UNITS};
    std::vector<uint32_t>& allies = fake.agentsByMask[0x801];
    std::vector<uint32_t>& others = fake.agentsByMask[0xfc0008];
    // The agents walk with the followed one, around it.
    const auto placeAgents = [&] {
        for (uint32_t agent = 1; agent <= 100; ++agent) {
            const float angle = float(agent) * 0.7f, radius = float(agent % 10) * 400.0f;
            fake.positions[agent] = {centre.x + radius * std::cos(angle),
                                     centre.y + radius * std::sin(angle)};
        }
    };
    for (uint32_t agent = 1; agent <= 100; ++agent)
        (agent % 2 ? allies : others).push_back(agent);
    placeAgents();
    fake.Grid(BENCH_CHUNKS * 512 / 32, 1024 / 32);
    for (uint32_t& word : fake.bits)
        word = ~0u;
    for (uint32_t m = 0; m < 16; ++m)
        fake.AddMarker(m + 1, centre.x + float(m) * 300 - 2400, centre.y + float(m % 4) * 500,
                       COMPASS_MARKER_FLAG_SHOWN | COMPASS_MARKER_FLAG_ANYWHERE);
    const CompassRect rect{0, 0, 256, 256};
    uint32_t now = 0;
    auto* compass = new BenchCompass(rect, now);
    float angle = 0;
    const auto step = [&] {
        now += 16;
        angle += 0.01f;
        centre.x += 512 * BENCH_TEXEL_UNITS * BENCH_FRAME_SECONDS / 8;  // a chunk in 8 s
        if (centre.x > 60 * 512 * BENCH_TEXEL_UNITS)
            centre.x = 4 * 512 * BENCH_TEXEL_UNITS;
        placeAgents();
    };
    for (int warm = 0; warm < 120; ++warm) {
        step();
        compass->Update(centre, CompassVec{std::sin(angle), std::cos(angle)}, now,
                        BENCH_FRAME_SECONDS);
    }
    uint64_t steadyAllocs = 0, steadyFrames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        step();
        if (compass->canvas.StrokeCount() < 3 || compass->canvas.Pings().Count() < COMPASS_PINGS)
            BenchCanvasFill(&compass->canvas, now);
        b.m_recorder.Clear();
        state.ResumeTiming();
        if (peer) {
            delete compass;
            compass = new BenchCompass(rect, now - 16);
        }
        const uint32_t rebuilds = compass->map.RebuildCount();
        const uint64_t a0 = s_allocs.load();
        compass->Update(centre, CompassVec{std::sin(angle), std::cos(angle)}, now,
                        BENCH_FRAME_SECONDS);
        if (!peer && compass->map.RebuildCount() == rebuilds) {
            steadyAllocs += s_allocs.load() - a0;
            ++steadyFrames;
        }
    }
    if (!peer)
        state.counters["allocs/steady"] =
            steadyFrames ? double(steadyAllocs) / double(steadyFrames) : 0;
    state.counters["dots"] = double(compass->target.Dots().Count());
    state.counters["pings"] = double(compass->canvas.Pings().Count());
    delete compass;
    CompassAISetSources(oldAi);
    CompassCanvasSetSeams(oldSeams);
}
BENCHMARK(BM_CompassWholeFrame)->ArgNames({"peer"})->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
