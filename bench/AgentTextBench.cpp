// Name labels over agents: AtUpdate (layout of every label, the insertion
// sort by box centre and the overlap pass) with 300 name labels, 150 on
// agents of their own and 150 on the same spots as the first ones (so half
// of them overlap and are pushed up), on the recording back end.
//
// - AtUpdate300 (arg 0: the agents stand; arg 1: they walk, so every label
//   moves each frame): AtUpdate alone per 60 Hz frame, the frame's layout
//   pass and drawing untimed. Target: at most 0.5 ms of CPU per frame, its
//   share of the game view's frame; a steady frame (standing agents)
//   allocates nothing (allocs/frame).
// - PeerLabelSort300 (peer): the same labels placed the plain way in the
//   same run: each label projected and measured afresh, the boxes sorted with
//   std::stable_sort into a std::vector, each compared with every label
//   placed before it, and every frame moved.
// - AtFloat100: 100 live damage numbers over agents updated by one frame
//   broadcast (spline step, anchor, box, move), their drawing untimed; no
//   floater is created or destroyed in the timed part (their clocks are
//   wound back while paused). Target: at most 0.3 ms of CPU per 60 Hz frame,
//   0 allocations per frame.
// - PeerFloat100 (peer): the same 100 frames driven the plain way in the
//   same run: curves as std::vector keys looked up with std::upper_bound and
//   interpolated linearly, each anchor projected, opacity set and the frame
//   moved.
#include "Base/Os/Io.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Text/Text.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/AgentView/View/AvAgent.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/AgentText/AgentText.h"
#include "Vh/Ui/Game/AgentText/AtBase.h"
#include "Vh/Ui/Game/AgentText/AtFloat.h"
#include "Vh/Ui/Game/Gm.h"
#include "Vh/Ui/Game/GmCam.h"
#include "bench/AllocCount.h"
#include "tests/TestUtil/Gr/DdiRecorder.h"
#include "tests/TestUtil/Text/TextFiles.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr uint32_t AT_BENCH_LABELS = 300;
constexpr uint32_t AT_BENCH_STRING = 401;  // "%str1%"
constexpr float AT_BENCH_DEPTH = 1000.0f;
constexpr uint32_t AT_BENCH_FLOATERS = 100;

AvVec3 s_atBenchAgents[AT_BENCH_LABELS + 1];

class CAtBench {
public:
    CAtBench() {
        std::string folder = (std::filesystem::temp_directory_path() / "vhatbenchXXXXXX");
        if (mkdtemp(folder.data()))
            m_folder = folder;
        PrefSetLocalPath((m_folder / "Prefs.ini").u16string().c_str());
        PrefStartup();
        Frame* root = new Frame(nullptr, 0, 0, nullptr);
        FrameStateChange(root, FRAME_STATE_CREATED, 0, 0);
        FrameSetRoot(root);
        FrameBroadcastRegister(FrameTreeReceiver, nullptr);
        m_recorder.traceCalls = false;
        m_device = GrDeviceCreate(DDI_INTERFACE_GLES3, 0, nullptr);
        GrDeviceValidate(m_device);
        m_recorder.playCallbacks = false;
        FrameMainSetDevice(m_device);
        FrameLayoutApplyScreen(1024, 768, 1.0f);
        FrameSetTextTables(nullptr);
        FrameSetFontEngine(nullptr);
        m_files.PutStrings({{AT_BENCH_STRING, u"%str1%"}});
        m_services.validate = [](void*, uint32_t agent) {
            return agent && agent <= AT_BENCH_LABELS;
        };
        m_services.agentGetPosition = [](void*, uint32_t agent, AvVec3* position) {
            *position = s_atBenchAgents[agent];
            return true;
        };
        m_services.agentGetHeight = [](void*, uint32_t) { return 100.0f; };
        AvSetServices(&m_services);
        GmCamReset();
        Place(0);
        m_view = FrameCreate(0, 0, 1, FrameDefProc, 0, u"View");
        const float offset[2] = {0, 0}, size[2] = {1024, 768};
        FrameSetRect(m_view, offset, size);
        DrawFrame();
        GmViewSetSize(size);
        AtInitialize();
        for (uint32_t i = 0; i < AT_BENCH_LABELS; ++i) {
            const std::u16string name = u"Agent " + std::u16string(1, char16_t(u'A' + i % 26)) +
                                        std::u16string(1, char16_t(u'a' + i / 26 % 26));
            const std::u16string coded =
                TextEncodeFormat(AT_BENCH_STRING, {TextStr(7, name.c_str())});
            AvLabelMsg msg{i + 1, 1, 1, coded.c_str(), 0, 0xffffffff, 0, 0, nullptr, 0, 0};
            m_labels.push_back(FrameCreate(m_view, FRAME_STYLE_RELAYOUT_PARENT, 0x1000000 + i + 1,
                                           AtNameProc, reinterpret_cast<uintptr_t>(&msg), nullptr));
        }
        // The names decode over the first frames; then every size is kept.
        for (int i = 0; i < 8; ++i) {
            Update();
            DrawFrame();
        }
    }
    ~CAtBench() {
        FrameDestroy(m_view);
        DrawFrame();
        AtShutdown();
        AvSetServices(nullptr);
        const float none[2] = {0, 0};
        GmViewSetSize(none);
        FrameReleasePendingIds();
        FrameBroadcastUnregister(FrameTreeReceiver, nullptr);
        FrameDestroyRecord(FrameRoot());
        FrameMsgReset();
        FrameResetRecordState();
        FrameSetTextTables(nullptr);
        FrameSetFontEngine(nullptr);
        FrameMainSetDevice(nullptr);
        HandleClose(HandleFrom(m_device));
        GrDeviceShutdown();
        TextRecycleScratch();
        PrefReset();
        PrefSetLocalPath(nullptr);
        IoShutdown();
        if (!m_folder.empty())
            std::filesystem::remove_all(m_folder);
    }
    CAtBench(const CAtBench&) = delete;
    CAtBench& operator=(const CAtBench&) = delete;

    // 150 spots on a 15 x 10 grid, two agents on each; at time t they walk
    // to and fro around them.
    static void Place(float t) {
        for (uint32_t i = 0; i < AT_BENCH_LABELS; ++i) {
            const uint32_t spot = i % (AT_BENCH_LABELS / 2);
            const float nx = -0.9f + 0.12f * float(spot % 15) + 0.02f * std::sin(t * 0.05f);
            const float ny = -0.8f + 0.16f * float(spot / 15);
            s_atBenchAgents[i + 1] =
                AvVec3{nx * AT_BENCH_DEPTH, AT_BENCH_DEPTH, -ny * AT_BENCH_DEPTH};
        }
    }
    static void Camera() {
        const GrMatrix view{{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}}, GR_MATRIX_ROTATE};
        GrTransformLoadMatrix(GR_TRANSFORM_VIEW, view);
        const GrMatrix projection{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0};
        GrTransformLoadMatrix(GR_TRANSFORM_PROJECTION, projection);
    }
    static void Update() {
        Camera();
        AtUpdate();
    }
    void DrawFrame() {
        FrameLayoutPass();
        FrameContentStep(0.016f);
        FrameCacheRender(0.016f);
        FrameReleasePendingIds();
        m_recorder.Clear();
        GrDeviceEndSubFrame(m_device);
    }
    // The plain way: every label projected, measured, sorted, compared with
    // all before it and moved.
    void PeerUpdate() {
        Camera();
        m_peer.clear();
        for (const FrameId label : m_labels) {
            const uint32_t agent = FrameGetChildCode(label) - 0x1000000;
            const AvVec3 p = s_atBenchAgents[agent];
            float screen[2] = {};
            GrTransformProjectPoint(screen, Coord3f{p.x, p.y, p.z - 128});
            FrameNormalizedToClient(m_view, screen);
            float size[2] = {};
            const float none[2] = {0, 0};
            FrameCalcSize(FrameGetChild(label, 0), none, size);
            PeerBox box{label,
                        {screen[0] - size[0] / 2, screen[1] - size[1] / 2, screen[0] + size[0] / 2,
                         screen[1] + size[1] / 2}};
            m_peer.push_back(box);
        }
        std::stable_sort(m_peer.begin(), m_peer.end(), [](const PeerBox& a, const PeerBox& b) {
            return a.box[1] + a.box[3] < b.box[1] + b.box[3];
        });
        for (size_t i = 0; i < m_peer.size(); ++i) {
            for (size_t j = 0; j < i; ++j) {
                const float* a = m_peer[i].box;
                const float* b = m_peer[j].box;
                if (std::max(a[0], b[0]) < std::min(a[2], b[2]) &&
                    std::max(a[1], b[1]) < std::min(a[3], b[3])) {
                    const float shift = b[3] - a[1];
                    m_peer[i].box[1] += shift;
                    m_peer[i].box[3] += shift;
                    j = size_t(-1);
                }
            }
            FrameMove(m_peer[i].frame, m_peer[i].box);
        }
    }
    // 100 number floaters on the first 100 agents.
    void MakeFloaters() {
        for (uint32_t i = 0; i < AT_BENCH_FLOATERS; ++i) {
            const AtNumberParam param{i + 1, 0, nullptr, 0, 0, 0, 0, -int32_t(100 + i * 37)};
            m_floaters.push_back(FrameCreate(m_view, 0, 0x2000000 + i + 1, AtModelNumberProc,
                                             reinterpret_cast<uintptr_t>(&param), nullptr));
        }
    }
    static void Step(float seconds) {
        Camera();
        const FrameMsgFrame msg{seconds, seconds, 0};
        FrameBroadcastInternal(FRAME_MSG_FRAME, reinterpret_cast<uintptr_t>(&msg), 0);
    }
    // Winds every floater's clock back into its first second.
    static void Rewind() {
        for (CAtFloat* f : AtFloaterList()) {
            auto* model = static_cast<CAtModelFloat*>(f);
            if (model->m_time > 1.0f)
                model->m_time = 0.1f;
        }
    }
    uint32_t Floaters() const {
        uint32_t count = 0;
        for (CAtFloat* f = AtFloaterList().Head(); f; f = AtFloaterList().Next(f))
            ++count;
        return count;
    }
    // The plain way: the same frames, curves looked up in vectors.
    void PeerStep(float seconds) {
        Camera();
        using Curve = std::vector<std::pair<float, float>>;
        static const Curve scale{{0, 0.757f}, {0.079f, 1.23f}, {0.249f, 0.884f}};
        static const Curve opacity{{0, 1}, {1.12f, 1}, {1.25f, 0}};
        static const Curve height{{0, 42.1f}, {1.25f, 150}};
        const auto at = [](const Curve& c, float x) {
            const auto it = std::upper_bound(c.begin(), c.end(), std::make_pair(x, 1e30f));
            if (it == c.begin())
                return c.front().second;
            if (it == c.end())
                return c.back().second;
            const auto& a = *(it - 1);
            return a.second + (x - a.first) / (it->first - a.first) * (it->second - a.second);
        };
        if (m_peerTime.size() != m_floaters.size())
            m_peerTime.assign(m_floaters.size(), 0.0f);
        for (size_t i = 0; i < m_floaters.size(); ++i) {
            float& t = m_peerTime[i];
            t = t + seconds > 1.0f ? 0.1f : t + seconds;
            const AvVec3 p = s_atBenchAgents[i + 1];
            float screen[2] = {};
            GrTransformProjectPoint(screen, Coord3f{p.x, p.y, p.z - 87});
            FrameNormalizedToClient(m_view, screen);
            const float k = at(scale, t);
            const float box[2] = {screen[0] - 40 * k, screen[1] - 20 + at(height, t) * k};
            FrameSetOpacity(m_floaters[i], at(opacity, t));
            FrameMove(m_floaters[i], box);
        }
    }
    uint32_t Shown() const {
        uint32_t count = 0;
        for (CAtListed* text = AtSortedList(AtAvoidRegistry()).Head(); text;
             text = AtSortedList(AtAvoidRegistry()).Next(text))
            ++count;
        return count;
    }

private:
    struct PeerBox {
        FrameId frame;
        float box[4];
    };
    std::filesystem::path m_folder;
    CDdiRecorder m_recorder;
    HGrDevice m_device = nullptr;
    CTextFiles m_files;
    AvServices m_services{};
    FrameId m_view = 0;
    std::vector<FrameId> m_labels;
    std::vector<PeerBox> m_peer;
    std::vector<FrameId> m_floaters;
    std::vector<float> m_peerTime;
};

void BM_AtUpdate300(benchmark::State& state) {
    CAtBench bench;
    const bool walk = state.range(0) != 0;
    float t = 0;
    uint64_t allocs = 0;
    for (auto _ : state) {
        if (walk)
            CAtBench::Place(t += 1.0f);
        const uint64_t before = t_allocs;
        CAtBench::Update();
        allocs += t_allocs - before;
        state.PauseTiming();
        bench.DrawFrame();
        state.ResumeTiming();
    }
    state.counters["shown"] = double(bench.Shown());
    state.counters["allocs/frame"] = double(allocs) / double(state.iterations());
}
BENCHMARK(BM_AtUpdate300)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_PeerLabelSort300(benchmark::State& state) {
    CAtBench bench;
    const bool walk = state.range(0) != 0;
    float t = 0;
    uint64_t allocs = 0;
    for (auto _ : state) {
        if (walk)
            CAtBench::Place(t += 1.0f);
        const uint64_t before = t_allocs;
        bench.PeerUpdate();
        allocs += t_allocs - before;
        state.PauseTiming();
        bench.DrawFrame();
        state.ResumeTiming();
    }
    state.counters["allocs/frame"] = double(allocs) / double(state.iterations());
}
BENCHMARK(BM_PeerLabelSort300)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_AtFloat100(benchmark::State& state) {
    CAtBench bench;
    bench.MakeFloaters();
    for (int i = 0; i < 4; ++i) {
        CAtBench::Step(0.016f);
        bench.DrawFrame();
    }
    uint64_t allocs = 0;
    for (auto _ : state) {
        const uint64_t before = t_allocs;
        CAtBench::Step(0.016f);
        allocs += t_allocs - before;
        state.PauseTiming();
        CAtBench::Rewind();
        bench.DrawFrame();
        state.ResumeTiming();
    }
    state.counters["floaters"] = double(bench.Floaters());
    state.counters["allocs/frame"] = double(allocs) / double(state.iterations());
}
BENCHMARK(BM_AtFloat100)->Unit(benchmark::kMicrosecond);

void BM_PeerFloat100(benchmark::State& state) {
    CAtBench bench;
    bench.MakeFloaters();
    uint64_t allocs = 0;
    for (auto _ : state) {
        const uint64_t before = t_allocs;
        bench.PeerStep(0.016f);
        allocs += t_allocs - before;
        state.PauseTiming();
        bench.DrawFrame();
        state.ResumeTiming();
    }
    state.counters["allocs/frame"] = double(allocs) / double(state.iterations());
}
BENCHMARK(BM_PeerFloat100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
