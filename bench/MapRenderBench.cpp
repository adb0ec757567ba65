// The map's rendering passes: a still frame (MapUpdateView and both passes)
// with a 17 x 17-chunk terrain window against the graphics core drawing the
// same model list on the recording device.
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapRender.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/Terrain/TrnWindow.h"
#include "tests/TestUtil/Gr/DdiRecorder.h"
#include "tests/TestUtil/Map/MapFileBuilder.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>

uint64_t MapBenchAllocs();  // MapBench.cpp

namespace {

void MapRenderBenchCullAll(const Coord2f&, const GrCullRange& rows, GrCullSpan* spans) {
    for (int32_t r = rows.min; r < rows.max; ++r)
        spans[r - rows.min] = {-1000000, 1000000};
}

// The current map from a 32 x 32-chunk file with a 17 x 17 terrain window
// built around a still camera, drawn on the recording device.
struct MapBenchFrame {
    CDdiRecorder recorder;
    HGrDevice device = nullptr;
    PropContext* props = nullptr;
    std::filesystem::path file;
    TArray<HGrModel> models{64};
    Coord3f eye, target, up{0.0f, 0.0f, -1.0f};

    MapBenchFrame() {
        recorder.traceCalls = false;
        recorder.playCallbacks = false;
        device = GrDeviceCreate(DDI_INTERFACE_GLES3, 0, nullptr);
        GrDeviceValidate(device);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.5f, 40000, 1.0f, GR_PERSPECTIVE_DIAGONAL);
        props = PropContextCreate(PROP_CONTEXT_NO_OBJECTS | PROP_CONTEXT_INTERACTIVE);
        PropContextSet(props);
        file = std::filesystem::temp_directory_path() / "MapBenchFrame.map";
        {
            const MapFile::Bytes bytes = MapFile::EveryKind(32, 32).Build();
            std::ofstream out(file, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        MapCreate(file.u16string().c_str(), nullptr, nullptr, 0);
        MapVisSetCullProc(MapRenderBenchCullAll);
        MapData* map = MapGetCurrentData();
        TrnUpdateSetViewRadius(map->terrain, 8 * 3072.0f);
        eye = Coord3f{49152.0f, 49152.0f - 2000.0f, -1500.0f};
        target = Coord3f{49152.0f, 49152.0f, -100.0f};
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
        MapSetTerrainBudget(2);  // a whole load: the window builds in a few frames
        for (int i = 0; i < 8; ++i)
            Frame();
        MapSetTerrainBudget(0);
        Frame();
    }
    ~MapBenchFrame() {
        MapVisSetCullProc(nullptr);
        MapDestroy();
        PropContextSet(nullptr);
        PropContextDestroy(props);
        std::filesystem::remove(file);
        HandleClose(HandleFrom(device));
        GrDeviceShutdown();
        GrTransformReset();
    }
    void Frame() {
        Coord3f direction;
        MapUpdateView(0.0f, eye, target, up, &direction);
        MapRenderReflection(0.0f, nullptr, 0);
        models.SetCount(models.Count(), 0);
        MapRender(0.0f, &models, nullptr, nullptr, nullptr);
    }
};

void BM_MapFrameStill(benchmark::State& state) {
    MapBenchFrame f;
    const uint64_t allocs = MapBenchAllocs();
    for (auto _ : state)
        f.Frame();
    state.counters["allocs"] = double(MapBenchAllocs() - allocs);
    state.counters["models"] = double(f.models.Count());
}
BENCHMARK(BM_MapFrameStill)->Unit(benchmark::kMicrosecond);

// The peer: the graphics core drawing the same model list.
void BM_MapFrameRenderModels(benchmark::State& state) {
    MapBenchFrame f;
    for (int i = 0; i < 3; ++i) {
        f.recorder.Clear();
        GrDeviceRenderModels(f.device, f.models.Count(), f.models.Ptr(), 0);
        GrDeviceEndSubFrame(f.device);
    }
    for (auto _ : state) {
        f.recorder.Clear();
        GrDeviceRenderModels(f.device, f.models.Count(), f.models.Ptr(), 0);
        state.PauseTiming();
        GrDeviceEndSubFrame(f.device);
        state.ResumeTiming();
    }
    state.counters["models"] = double(f.models.Count());
}
BENCHMARK(BM_MapFrameRenderModels)->Unit(benchmark::kMicrosecond);

}  // namespace
