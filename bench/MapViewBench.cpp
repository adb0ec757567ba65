// The world map view's frame, and the map window's, on the recording back end (decode only): Update
// and Render of a 4 x 3 chunk window of the contested world with every
// chunk loaded, the trail, both frontier bands and the quest markers, at
// 60 Hz steps, against the peer that renders the same models in the same
// batches directly (the device's share of the frame). Target: at most
// 0.5 ms of CPU per frame; a steady frame (no chunk entering or leaving)
// allocates nothing (allocs/frame). The device's end of sub-frame (the
// flush into the recorder) is outside the timing in both.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Base/Os/Io.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/Img/ImgFile.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Services/GridRect.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Ui/Game/Map/GmMapLayers.h"
#include "Vh/Ui/Game/Map/GmMapView.h"
#include "Vh/Ui/Game/Map/GmMapWindow.h"
#include "bench/AllocCount.h"
#include "tests/TestUtil/Gr/DdiRecorder.h"
#include "tests/TestUtil/Ui/GmMapStateFake.h"
#include "tests/TestUtil/Ui/GmMapWindowFake.h"

namespace {

// Simulated time handed to each measured Update and OnPrepare. It is fixed, so the animation
// advances equally per iteration however fast the machine runs.
constexpr float FRAME_SECONDS = 1.0f / 60.0f;
// Untimed frames run before each measurement, so that buffers which grow on first use have reached
// their size before allocations are counted.
constexpr unsigned WARM_FRAMES = 8;
constexpr uint32_t WORLD = GM_MAP_CONTESTED_WORLD;  // 16 x 12 chunks

// Everything explored, a trail grid with a dot in every third cell.
std::vector<uint32_t> s_bits;
// Kept at file scope because the source callbacks below are plain function pointers and carry no
// object. The bench constructor refills both vectors each time.
std::vector<uint16_t> s_trail;
const uint32_t* BenchBits() {
    return s_bits.data();
}
// 256 by 192 bits, that is 16 per chunk along each axis of the 16 x 12 world. The size must agree
// with the words allocated for s_bits in the constructor.
void BenchDims(uint32_t dims[2]) {
    dims[0] = 16 * 16;
    dims[1] = 12 * 16;
}
// The 64 x 48 reported here must match the size given to s_trail, since the caller gets a bare
// pointer and has no other bound.
bool BenchTrail(const uint16_t** cells, uint32_t* columns, uint32_t* rows) {
    *cells = s_trail.data();
    *columns = 64;
    *rows = 48;
    return true;
}
uint32_t BenchMap() {
    return 1;
}
uint32_t BenchWorld() {
    return WORLD;
}
// 73728 by 55296 is exactly 96 times the 768 by 576 map rect set on the view, on both axes, so the
// two describe the same proportions.
bool BenchRect(MapRectF* rect) {
    *rect = MapRectF{0, 0, 73728, 55296};
    return true;
}
const GmMapViewSources kBenchSources = {BenchBits, BenchDims,  BenchTrail,
                                        BenchMap,  BenchWorld, BenchRect};

class CMapViewBench {
public:
    CMapViewBench() {
        // One row of 256 bits takes 8 words, and 192 rows make 1536 words, all with every bit set.
        s_bits.assign(size_t(16 * 16 / 32) * 12 * 16, 0xffffffffu);
        s_trail.assign(64 * 48, 0);
        // The added 1 keeps a filled cell from being 0, the value of an empty one: cell 0 holds 1
        // and cell 3 holds 4. As 64 is not a multiple of 3, the filled columns shift from row to
        // row.
        for (size_t i = 0; i < s_trail.size(); i += 3)
            s_trail[i] = uint16_t(1 + i % 4000);
        GmMapViewSetSources(&kBenchSources);

        // Chunk pictures in an archive of its own.
        m_dir = std::filesystem::temp_directory_path() / ("vhmapbench" + std::to_string(getpid()));
        std::filesystem::create_directories(m_dir);
        const std::u16string path = (m_dir / "data.dat").u16string();
        uint32_t error = 0;
        m_archive =
            FileArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        FileArchiveSetDefault(m_archive);
        // One opaque single-colour picture serves every chunk; only the file id differs between
        // the copies written below.
        std::vector<uint32_t> pixels(64 * 64, 0xff446688);
        const void* levels[1] = {pixels.data()};
        TArray<uint8_t> tga;
        ImgTgaWrite(levels, nullptr, GR_FORMAT_ARGB8888, Coord2u{64, 64}, 1, &tga);
        // Five by four cells are tried, one more on each axis than the 4 x 3 window. A cell whose
        // name gives id 0 has no file and is skipped. LoadedChunks scans the same range, so the
        // two should change together.
        for (uint32_t y = 0; y < 4; ++y)
            for (uint32_t x = 0; x < 5; ++x)
                if (uint32_t id = ConstArchiveNameFileId(
                        ConstWorldMapGetChunkFile(WORLD, ConstWorldCell{x, y}))) {
                    HFile file = FileOpenArchive(m_archive, id, 0, FILE_OPEN_WRITE, &error);
                    FileWrite(file, tga.Ptr(), tga.Count());
                    HandleClose(HandleFrom(file));
                }

        // The archive opens on the default context, the view runs on the
        // interactive one.
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        m_recorder.traceCalls = false;
        GrDeviceResetInterfaceChoice();
        m_device = GrDeviceCreate(DDI_INTERFACE_GLES3, 0, nullptr);
        GrDeviceValidate(m_device);
        // Switched off only after GrDeviceValidate, so validation still runs under the recorder's
        // initial setting.
        m_recorder.playCallbacks = false;

        // Locations of both factions around the window.
        uint32_t count = 0;
        const uint32_t* missions = ConstMissionGetWorldMissions(WORLD, &count);
        // Up to twelve rows are placed in two lines of six, with odd ones 37 lower. For i = 7 that
        // gives x = 203 + 170 = 373 and y = 307 + 611 + 37 = 955. The left three columns get limit
        // 0 and the right three get 1, which puts both sides in view.
        for (uint32_t i = 0; i < count && i < 12; ++i) {
            ConstMission& row = m_state.Row(missions[i]);
            row.world = WORLD;
            row.x = 203 + 170 * (i % 6);
            row.y = 307 + 611 * (i / 6) + 37 * (i % 2);
            row.limitsOpaque[1] = i % 6 < 3 ? 0 : 1;
        }

        m_view = new CGmMapView(WORLD, 1);
        m_view->SetTransparency(1);
        m_view->SetAmount(1);
        m_view->SetMapRect(GmMapRectU{0, 0, 768, 576});
        const GmMapRectF window{100, 100, 1636, 1124};  // 4 x 3 chunks
        m_view->SetViewRect(window);
        m_view->SetChunkRect(window);
        m_view->SetTrailEnabled(true);
        m_view->SetPlayerPos(GmMapPos{400, 300});
        m_view->SetQuestMarkers(7, GmMapPos{700, 500}, GmMapPos{900, 800});
        // Load every chunk of the window (the files are read in the
        // background) and let them fade in.
        for (int spins = 0; spins < 2000000; ++spins) {
            m_view->Update(0);
            if (LoadedChunks() == m_view->ChunkCount())
                break;
            std::this_thread::yield();
        }
        // A single one-second step, taken after the loading loop, moves the fades on so that they
        // are not part of the measured frames.
        m_view->Update(1);
    }
    // Teardown runs against the order of use: the view goes while its sources, device and context
    // still exist, and the directory is removed only after the archive is closed and file work is
    // shut down. The recorder and the fake state are members, so they outlive this whole body.
    ~CMapViewBench() {
        delete m_view;
        GmMapViewSetSources(nullptr);
        HandleClose(HandleFrom(m_device));
        GrDeviceShutdown();
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        if (m_archive)
            HandleClose(HandleFrom(m_archive));
        IoShutdown();
        std::filesystem::remove_all(m_dir);
    }
    // The object owns raw handles and a directory, which a copy would release a second time.
    CMapViewBench(const CMapViewBench&) = delete;
    CMapViewBench& operator=(const CMapViewBench&) = delete;

    // Counts the cells that already have a model. GetChunk may succeed while the model is still
    // null, so both are tested.
    unsigned LoadedChunks() const {
        unsigned n = 0;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) {
                HGrModel model = nullptr;
                float fade = 0;
                n += m_view->GetChunk(x, y, &model, &fade) && model ? 1 : 0;
            }
        return n;
    }

    CDdiRecorder m_recorder{DDI_INTERFACE_GLES3};
    GmMapStateFake m_state;
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
    HGrDevice m_device = nullptr;
    HArchive m_archive = nullptr;
    std::filesystem::path m_dir;
    CGmMapView* m_view = nullptr;
};

// The quest marker has its own render call, which is why the direct peer also draws one extra
// model. The caller must end the sub-frame afterwards.
void ViewFrame(CMapViewBench& b) {
    b.m_view->Update(FRAME_SECONDS);
    b.m_view->Render(b.m_device);
    b.m_view->RenderQuestMarker(b.m_device);
}

// The library may call this function several times with different iteration counts. Each call
// builds a new fixture, whose setup lies outside the timed loop.
void BM_MapViewFrame(benchmark::State& state) {
    CMapViewBench b;
    for (unsigned i = 0; i < WARM_FRAMES; ++i) {
        b.m_recorder.Clear();
        ViewFrame(b);
        GrDeviceEndSubFrame(b.m_device);
    }
    uint64_t allocs = 0, frames = 0;
    for (auto _ : state) {
        // Done before the allocation counter is read, so whatever Clear allocates is not charged
        // to the frame. The peer does the same.
        b.m_recorder.Clear();
        const uint64_t before = s_allocs.load();
        ViewFrame(b);
        allocs += s_allocs.load() - before;
        ++frames;
        state.PauseTiming();
        GrDeviceEndSubFrame(b.m_device);
        state.ResumeTiming();
    }
    // An average, so rare allocations show as a fraction: 3 in 1000 frames reads 0.003. Only an
    // exact 0 meets the target.
    state.counters["allocs/frame"] = frames ? double(allocs) / double(frames) : 0;
    // The counters from here on are read after the loop, cost no measured time, and show that the
    // intended workload was really drawn.
    state.counters["models"] = double(b.m_view->LastRenderModels().Count());
    state.counters["chunks"] = double(b.LoadedChunks());
    state.counters["frontier"] = double(b.m_view->FrontierModelCount());
    state.counters["trail"] = double(b.m_view->TrailPointCount());
}
// In this unit the 0.5 ms target reads as 500.
BENCHMARK(BM_MapViewFrame)->Unit(benchmark::kMicrosecond);

// The peer: the same batches rendered directly.
void BM_MapViewRenderDirect(benchmark::State& state) {
    // One real frame is run so that the view fills its lists of models and batches. The fixture
    // must stay alive through the loop, because the copied handles still refer to the view's
    // models.
    CMapViewBench b;
    ViewFrame(b);
    GrDeviceEndSubFrame(b.m_device);
    const std::vector<HGrModel> models(
        b.m_view->LastRenderModels().Ptr(),
        b.m_view->LastRenderModels().Ptr() + b.m_view->LastRenderModels().Count());
    const std::vector<unsigned> batches(
        b.m_view->LastRenderBatches().Ptr(),
        b.m_view->LastRenderBatches().Ptr() + b.m_view->LastRenderBatches().Count());
    HGrModel marker = b.m_view->MarkerModel(b.m_view->CurrentMarker());
    auto direct = [&] {
        // Batches holds boundaries, not sizes: {0, 5, 5, 9} draws models 0 to 4, skips the empty
        // middle batch, then draws 5 to 8. Writing the test as i + 1 < size also keeps an empty
        // list from underflowing.
        for (size_t i = 0; i + 1 < batches.size(); ++i)
            if (batches[i + 1] > batches[i])
                GrDeviceRenderModels(b.m_device, batches[i + 1] - batches[i],
                                     models.data() + batches[i], 0);
        GrDeviceRenderModels(b.m_device, 1, &marker, 0);
    };
    for (unsigned i = 0; i < WARM_FRAMES; ++i) {
        b.m_recorder.Clear();
        direct();
        GrDeviceEndSubFrame(b.m_device);
    }
    uint64_t allocs = 0, frames = 0;
    for (auto _ : state) {
        b.m_recorder.Clear();
        const uint64_t before = s_allocs.load();
        direct();
        allocs += s_allocs.load() - before;
        ++frames;
        state.PauseTiming();
        GrDeviceEndSubFrame(b.m_device);
        state.ResumeTiming();
    }
    state.counters["allocs/frame"] = frames ? double(allocs) / double(frames) : 0;
}
BENCHMARK(BM_MapViewRenderDirect)->Unit(benchmark::kMicrosecond);

// The map window's whole frame while observing: prepare (camera spring,
// following, every layer's update: 200 agent dots rewritten, 20 markers on
// two pages, the highlight) and render (layers, overlays, arrow), against
// the peer that renders the same models directly.
constexpr uint32_t WINDOW_DOTS = 200;

// Fixture for the window benchmarks. It needs no archive, since agents, markers and map bounds
// come from the fakes, which are filled before the window is created.
class CMapWindowBench {
public:
    CMapWindowBench() {
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        m_recorder.traceCalls = false;
        GrDeviceResetInterfaceChoice();
        m_device = GrDeviceCreate(DDI_INTERFACE_GLES3, 0, nullptr);
        GrDeviceValidate(m_device);
        m_recorder.playCallbacks = false;

        m_state.Row(10).world = 5;
        m_fake.observer = true;
        m_fake.mapRect = MapRectF{0, 0, 96.0f * 512, 96.0f * 512};
        for (uint32_t i = 0; i < WINDOW_DOTS; ++i) {
            const uint32_t agent = 1000 + i;
            // 37 and 53 share no factor with 300, so no two of the 200 agents have the same x or
            // the same y. Agent 1010 lands at (170, 330) times 96. The factors stay within 100 to
            // 399, inside the 512 of the map rect.
            m_fake.agents[agent] =
                GmMapPos{96.0f * float(100 + (i * 37) % 300), 96.0f * float(100 + (i * 53) % 300)};
            static constexpr uint32_t kMasks[] = {0x00FC0008, 0x00140900, 0x00040001, 0x0001F8D0,
                                                  0x0001F808, 0x0005F900, 0x00000801};
            // Each agent joins exactly one list. 200 over 7 masks gives 29 agents to the first
            // four and 28 to the others.
            m_fake.agentsByMask[kMasks[i % 7]].push_back(agent);
        }
        for (uint32_t id = 1; id <= 20; ++id)
            m_fake.AddMarker(id, 96.0f * float(150 + id * 10), 96.0f * float(200 + id * 7),
                             GM_MAP_MARKER_FLAG_ALWAYS);
        // The first agent added above, so the focus refers to an entry that exists.
        m_fake.focusAgent = 1000;
        m_window = new CGmMapWindow(0, 0);
        m_window->OnCreate();
        m_window->OnLayout(800, 600);
    }
    // The window goes first, while the device and the context it was created under are still
    // there.
    ~CMapWindowBench() {
        delete m_window;
        HandleClose(HandleFrom(m_device));
        GrDeviceShutdown();
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
    }
    CMapWindowBench(const CMapWindowBench&) = delete;
    CMapWindowBench& operator=(const CMapWindowBench&) = delete;

    void Frame() {
        m_window->OnPrepare(FRAME_SECONDS);
        m_window->Render();
    }

    // Declared first, so it is built before the constructor body creates the device and destroyed
    // after the destructor has closed it.
    CDdiRecorder m_recorder{DDI_INTERFACE_GLES3};
    GmMapStateFake m_state;
    GmMapWindowFake m_fake;
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
    HGrDevice m_device = nullptr;
    CGmMapWindow* m_window = nullptr;
};

// Warm-up, timing and allocation counting shared by the window benchmark and its peer, so both are
// measured alike. The step is a template parameter, which avoids an indirect call through a
// wrapper inside the timed part.
template <class Step>
void RunWindowFrames(benchmark::State& state, CMapWindowBench& b, const Step& step) {
    for (unsigned i = 0; i < WARM_FRAMES; ++i) {
        b.m_recorder.Clear();
        step();
        GrDeviceEndSubFrame(b.m_device);
    }
    uint64_t allocs = 0, frames = 0;
    for (auto _ : state) {
        b.m_recorder.Clear();
        const uint64_t before = s_allocs.load();
        step();
        allocs += s_allocs.load() - before;
        ++frames;
        state.PauseTiming();
        GrDeviceEndSubFrame(b.m_device);
        state.ResumeTiming();
    }
    state.counters["allocs/frame"] = frames ? double(allocs) / double(frames) : 0;
}

void BM_MapWindowFrame(benchmark::State& state) {
    CMapWindowBench b;
    RunWindowFrames(state, b, [&] { b.Frame(); });
    // A layer that is not found reports 0 instead of being dereferenced.
    auto* dots = b.m_window->FindLayer<CGmMapLayerTargets>();
    state.counters["dots"] = dots ? double(dots->DotCount()) : 0;
    auto* markers = b.m_window->FindLayer<CGmMapLayerMarkers>();
    state.counters["pages"] = markers ? double(markers->PageCount()) : 0;
}
BENCHMARK(BM_MapWindowFrame)->Unit(benchmark::kMicrosecond);

// The peer: the window's models rendered directly under the same transforms.
void BM_MapWindowRenderDirect(benchmark::State& state) {
    CMapWindowBench b;
    // A full frame first, so that the models and the camera are up to date before their handles
    // are collected.
    b.Frame();
    GrDeviceEndSubFrame(b.m_device);
    std::vector<HGrModel> models;
    auto* markers = b.m_window->FindLayer<CGmMapLayerMarkers>();
    if (markers && markers->PagesModel())
        models.push_back(markers->PagesModel());
    models.push_back(b.m_window->ArrowModel());
    auto* dots = b.m_window->FindLayer<CGmMapLayerTargets>();
    RunWindowFrames(state, b, [&] {
        // Must be matched by the pop at the end of the step; otherwise transforms would carry over
        // from one iteration to the next.
        b.m_window->Camera()->ApplyFrameTransforms();
        // The dots are drawn through their layer, as they are not in the model list. The pointer
        // was looked up once, outside the timing.
        if (dots)
            dots->Render();
        GrModelArraySetFrustum(uint32_t(models.size()), models.data());
        GrDeviceRenderModels(b.m_device, uint32_t(models.size()), models.data(), 0);
        CGmMapCamera::PopFrameTransforms();
    });
}
BENCHMARK(BM_MapWindowRenderDirect)->Unit(benchmark::kMicrosecond);

}  // namespace

// Defines main, so it has to stand outside the unnamed namespace. It runs the four benchmarks
// registered above.
BENCHMARK_MAIN();
