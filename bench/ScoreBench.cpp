// The score history chart's frame: 4 teams of 2,000 slices each, the view
// scrolled one small step (32 pixels) per 60 Hz frame across the whole
// history and back to its start, each frame the chart's prepare (every
// team's visible line rewritten into its dynamic set) and its render on
// the recording back end; against the peer that makes every line and every
// time label afresh each frame (new vertex arrays, sets, models and label
// text models, all released after the frame). Target: at most 0.3 ms of CPU
// per frame; a steady frame (labels already cached) allocates nothing
// (allocs/frame).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/Fnt/GrFont.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTransform.h"
#include "Vh/Ui/Game/Score/ScoreHistory.h"
#include "bench/AllocCount.h"
#include "tests/TestUtil/Gr/DdiRecorder.h"
#include "tests/TestUtil/Ui/ScoreSourcesFake.h"

namespace {

constexpr uint32_t BENCH_TEAMS = 4;
constexpr uint32_t BENCH_SLICES = 2000;
constexpr float BENCH_WIDTH = 512;
constexpr float BENCH_HEIGHT = 256;
constexpr uint32_t BENCH_STEP = 32;

class CScoreBench {
public:
    CScoreBench() {
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        m_recorder.traceCalls = false;
        GrDeviceResetInterfaceChoice();
        m_device = GrDeviceCreate(DDI_INTERFACE_GLES3, 0, nullptr);
        m_recorder.playCallbacks = false;
        for (uint32_t team = 1; team <= BENCH_TEAMS; ++team)
            m_scores.Saw(team, BENCH_SLICES);
    }
    ~CScoreBench() {
        HandleClose(HandleFrom(m_device));
        GrDeviceShutdown();
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
    }
    CScoreBench(const CScoreBench&) = delete;
    CScoreBench& operator=(const CScoreBench&) = delete;

    uint32_t Next() {
        m_scroll += BENCH_STEP;
        if (m_scroll > 2 * BENCH_SLICES - uint32_t(BENCH_WIDTH))
            m_scroll = 0;
        return m_scroll;
    }

    CDdiRecorder m_recorder{DDI_INTERFACE_GLES3};
    CScoreSourcesFake m_scores;
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
    HGrDevice m_device = nullptr;
    uint32_t m_scroll = 0;
};

// The peer: the same lines and labels made afresh every frame.
void PeerFrame(const CScoreSourcesFake& scores, HGrFont font, uint32_t scroll,
               HGrMaterial material) {
    std::vector<HGrModel> models;
    std::vector<HGrDynaset> sets;
    for (const auto& [team, types] : scores.teams) {
        const std::vector<int32_t>& values = types[2];
        std::vector<uint32_t> v(values.begin(), values.end());
        const ScoreHistoryCounts counts =
            ScoreHistorySeriesCounts(uint32_t(v.size()), scroll, BENCH_WIDTH);
        std::vector<ScoreHistoryVertex> vertices(counts.vertices);
        std::vector<uint16_t> indices(counts.indices);
        if (counts.indices)
            ScoreHistoryBuildSeries(v.data(), uint32_t(v.size()), scroll, BENCH_WIDTH, BENCH_HEIGHT,
                                    vertices.data(), indices.data());
        HGrDynaset set = GrDynasetCreate(GR_FVF_POSITION | GR_FVF_TEXCOORD0, 0);
        if (void* dest = GrDynasetLockVertices(set, counts.vertices))
            std::copy(vertices.begin(), vertices.end(), static_cast<ScoreHistoryVertex*>(dest));
        GrDynasetUnlockVertices(set, Coord3f{float(scroll), 0, 0},
                                Coord3f{float(scroll) + BENCH_WIDTH, BENCH_HEIGHT, 0});
        GrDynasetSetIndices(set, indices.data(), counts.indices);
        const HHandle geometry = HandleFrom(set);
        models.push_back(GrModelCreate(1, &geometry, &material, nullptr, nullptr));
        sets.push_back(set);
    }
    const uint32_t labels = ScoreHistoryLabelPlaces(scroll, BENCH_WIDTH, nullptr, nullptr, 0);
    std::vector<uint32_t> xs(labels), seconds(labels);
    ScoreHistoryLabelPlaces(scroll, BENCH_WIDTH, xs.data(), seconds.data(), labels);
    for (uint32_t k = 0; k < labels; ++k) {
        char16_t text[SCORE_HISTORY_LABEL_CHARS];
        ScoreHistoryLabelText(seconds[k], text);
        if (HGrModel model =
                GrFontBuildModel(font, text, GR_FONT_TEXT_NUL, 7, Coord3f{float(xs[k]), 0, 0},
                                 FntClip{0, 0, 1e6f, BENCH_HEIGHT}, 0xFFFFEAB8, 0))
            models.push_back(model);
    }
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
    GrTransformOrtho(GR_TRANSFORM_PROJECTION,
                     MathRect{float(scroll), 0, float(scroll) + BENCH_WIDTH, BENCH_HEIGHT}, 1);
    GrModelArraySetFrustum(uint32_t(models.size()), models.data());
    GrDeviceRenderModels(nullptr, uint32_t(models.size()), models.data(), 0);
    GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
    GrDeviceEndSubFrame(nullptr);
    for (HGrModel model : models)
        if (model)
            HandleClose(HandleFrom(model));
    for (HGrDynaset set : sets)
        HandleClose(HandleFrom(set));
}

// state.range(0): 1 for the peer.
void BM_ScoreChartFrame(benchmark::State& state) {
    CScoreBench b;
    const bool peer = state.range(0) != 0;
    auto* chart = new CScoreHistory(0, 2);
    chart->Layout(BENCH_WIDTH, BENCH_HEIGHT);
    HGrFont font = GrFontCreateBuiltIn();
    HGrMaterial material = GrMaterialCreateSolidPlain(0xC0FF0000);
    // Two passes over the whole history cache every label and grow every
    // queue to its size.
    for (uint32_t warm = 0; warm < 4 * BENCH_SLICES / BENCH_STEP; ++warm) {
        chart->SetScroll(b.Next());
        chart->Prepare();
        chart->Render();
        GrDeviceEndFrame(nullptr);
        b.m_recorder.Clear();
    }
    uint64_t allocs = 0, frames = 0;
    for (auto _ : state) {
        const uint32_t scroll = b.Next();
        const uint64_t a0 = t_allocs;
        if (peer) {
            PeerFrame(b.m_scores, font, scroll, material);
        } else {
            chart->SetScroll(scroll);
            chart->Prepare();
            chart->Render();
        }
        allocs += t_allocs - a0;
        ++frames;
        state.PauseTiming();
        GrDeviceEndFrame(nullptr);
        b.m_recorder.Clear();
        state.ResumeTiming();
    }
    state.counters["allocs/frame"] = frames ? double(allocs) / double(frames) : 0;
    HandleClose(HandleFrom(material));
    HandleClose(HandleFrom(font));
    delete chart;
}
BENCHMARK(BM_ScoreChartFrame)->ArgNames({"peer"})->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
