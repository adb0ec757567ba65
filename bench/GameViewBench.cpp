// The game view's whole frame on the recording back end: a built terrain
// map (2 x 2 chunks of a ramp), the camera following an agent of the agent
// services' recording fake that walks back and forth, and the game view
// with the desktop HUD built and shown; one frame is the framework's time
// event (the frames' ticks: walk, agents, proximity, mission, click meter)
// and its frame event (the update with the camera step and the view, the
// prepare with the hover pick and the map's passes, the 3-D pass and the
// HUD frames' render). Target: at most 4 ms of CPU a frame (a quarter of a
// 60 Hz frame); a steady frame allocates nothing (allocs/frame).
// Fifty agents stand around the followed one, each a registered view of the
// agent view drawing a writer-made skinned model through the model system
// (the drawing views of the agent view's benchmark); the camera's questions
// about the followed agent go to the agent services' recording fake.
// The peer does the world's part of the same frame by hand on the same map:
// the camera step, the perspective and view set from it, the agent view's
// tick, the map's view update, the agents and the map's passes collected
// and the post-processed render of the list, without the frame framework
// and the HUD. Counters: agents drawn a frame (50 in both), models drawn.
// The HUD row (BM_GameViewHudFrame) is the same frame with the HUD as the
// player has it after entering the world: eight skills on the followed
// agent's skill bar, its status bars, a second character as the target in
// the target frame, and the chat window (target: the whole steady HUD
// frame at most 2 ms of CPU, no allocation).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "Base/Os/Io.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Agent/AgentApi.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/PostProc/PostProc.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapRender.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnChunk.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlOptions.h"
#include "Engine/Model/ModelServices.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/AgentView/View/AvView.h"
#include "Vh/Char/Cli/CharCliInt.h"
#include "Vh/Chat/ChatEdit.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/Gm.h"
#include "Vh/Ui/Game/GmAgentStatus.h"
#include "Vh/Ui/Game/GmCam.h"
#include "Vh/Ui/Game/GmSkSlot.h"
#include "Vh/Ui/Game/GmSkillBar.h"
#include "Vh/Ui/Game/GmViewFrame.h"
#include "Vh/Ui/UiGameWindows.h"
#include "bench/AllocCount.h"
#include "bench/BenchArchive.h"
#include "bench/BenchRampMap.h"
#include "tests/TestUtil/Agent/AgentStanding.h"
#include "tests/TestUtil/AgentView/AvCallLog.h"
#include "tests/TestUtil/AgentView/AvDrawView.h"
#include "tests/TestUtil/AgentView/AvModelFile.h"
#include "tests/TestUtil/Gr/DdiRecorder.h"
#include "tests/TestUtil/Map/MapFileBuilder.h"
#include "tests/TestUtil/Model/MdlFakeArchive.h"

namespace {

constexpr uint32_t GV_BENCH_FRAME_MS = 16;
constexpr unsigned GV_BENCH_WARM_FRAMES = 60;
constexpr uint32_t GV_BENCH_WARM_MS = 2500;
constexpr uint32_t GV_BENCH_AGENT = 7;
constexpr uint32_t GV_BENCH_TARGET = 8;
// The drawn agents: ids from here on, on a grid around the followed agent.
constexpr uint32_t GV_BENCH_DRAWN_FIRST = 101;
constexpr uint32_t GV_BENCH_DRAWN = 50;
constexpr float GV_BENCH_DRAWN_SPACING = 80.0f;

// The device, the framework, the map and the followed agent; the game view
// when asked for.
class CGameViewBench {
public:
    // hud: the skill bar's eight skills, the status bars' agent and a target.
    explicit CGameViewBench(bool view, bool hud = false) {
        // The fake keeps no record of its calls: its own growth is no cost
        // of the frame's.
        m_recorder.traceCalls = false;
        m_recorder.playCallbacks = false;
        m_previous = PropContextGet();
        // The skill icons and the bar's art are named by file id: an empty
        // archive answers them (in the default context).
        if (hud)
            m_archive = std::make_unique<CBenchEmptyArchive>();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        GrDeviceResetInterfaceChoice();
        m_device = GrDeviceCreate(DDI_INTERFACE_GLES3, 0, nullptr);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        FrameInitialize(m_device);
        PrefSetLocalPath(u"/nonexistent/vh-game-view-bench/Prefs.ini");
        PrefStartup();
        ChatEditInitialize();
        ModelInstallServices();
        m_file = BenchRampMapCreate("vh-game-view-bench.map");
        PlaceAgents();
        m_av.agents[GV_BENCH_AGENT] = CAvCallLog::Agent{AvVec3{-1000.0f, 0.0f, -600.0f}, 100.0f};
        GmCamRestoreForTest();
        if (hud)
            PrepareHud();
        if (view) {
            static const uint32_t s_shown = 0;
            m_view =
                FrameCreate(0, FRAME_STYLE_FILL_PARENT | FRAME_STYLE_VIEWPORT, CONTROL_GAME_VIEW,
                            GmViewProc, reinterpret_cast<uintptr_t>(&s_shown), nullptr);
        }
        if (hud && m_view)
            ShowHudAgent();
        // The view's creation resets the camera: it follows the agent from
        // here on.
        GmCamFollowAgent(GV_BENCH_AGENT);
    }
    ~CGameViewBench() {
        if (m_view)
            FrameDestroy(m_view);
        GmCamRestoreForTest();
        CharClient::CharCliGetContext()->hotKeys.Reset();
        IAgentView::AvShutdown();
        HandleClose(HandleFrom(m_model));
        IAgentView::ManagerReset();
        AgentClearAll(true);
        MapDestroy();
        GrLightShutdown();
        ModelSetServices(nullptr);
        ModelShutdown();
        ModelFileCacheClear();
        std::filesystem::remove(m_file);
        ChatEditReset();
        PrefReset();
        PrefSetLocalPath(nullptr);
        FrameShutdown();
        DlgMsgReleaseImageList();
        CtlEditEnableOnScreenKeyboard(false);
        HandleClose(HandleFrom(m_device));
        GrDeviceShutdown();
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        if (m_archive)
            m_archive->Close();
        IoShutdown();
    }
    CGameViewBench(const CGameViewBench&) = delete;
    CGameViewBench& operator=(const CGameViewBench&) = delete;

    bool HasView() const {
        return m_view != 0;
    }
    // The agent walks back and forth along y.
    void Walk() {
        m_step = (m_step + 1) % 400;
        m_av.agents[GV_BENCH_AGENT].position.y = float(m_step < 200 ? m_step : 400 - m_step) * 2.0f;
    }
    // One frame of the framework as its time and frame events run it on a
    // shown screen: the ticks, the update, the layout, the prepare, the
    // content step and the render of the frames (the game view's 3-D pass
    // among them), on one sub-frame of the device.
    void Frame() {
        Walk();
        uint32_t ms = GV_BENCH_FRAME_MS;
        uint32_t stop = 0;
        EventInfo time{0, EVENT_TIME, sizeof(ms), &stop, nullptr};
        FrameOnTime(&time, &ms);
        float seconds = float(GV_BENCH_FRAME_MS) / 1000.0f;
        EventTickCheck check{};
        const FrameMsgFrame update{seconds, seconds, reinterpret_cast<uintptr_t>(&check)};
        FrameBroadcastInternal(FRAME_MSG_FRAME, reinterpret_cast<uintptr_t>(&update), 0);
        FrameTextStep(GV_BENCH_FRAME_MS);
        FrameLayoutPass();
        FrameBroadcastInternal(FRAME_MSG_PREPARE, reinterpret_cast<uintptr_t>(&seconds), 0);
        FrameContentStep(seconds);
        GrDeviceBeginSubFrame(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, 0xFF000000);
        FrameCacheRender(seconds);
        GrDeviceEndSubFrame(m_device);
        GrDeviceEndFrame(m_device);
        m_calls += m_recorder.executions;
        m_recorder.Clear();
    }
    uint64_t Calls() const {
        return m_calls;
    }
    // The HUD row's frames stand: the bar's eight slots hold skills, the
    // target frame shows the target and the chat window exists.
    bool HudComplete() const {
        const FrameId bar = FrameGetChild(m_view, GM_VIEW_CODE_SKILL_BAR);
        for (uint32_t k = 0; k < CHAR_SKILL_HOTKEYS; ++k) {
            uint32_t skill = 0, copy = 0;
            GmSkSlotGetSkill(FrameGetChild(bar, k), &skill, &copy);
            if (!skill)
                return false;
        }
        const FrameId target = FrameGetChild(m_view, GM_VIEW_CODE_TARGET);
        return FrameGetChild(m_view, GM_VIEW_CODE_CHAT) && target &&
               FrameIsShown(FrameGetChild(target, AGENT_SELECTION_CHILD_STATUS));
    }
    // The world's part of the same frame by hand.
    void Direct() {
        Walk();
        const float seconds = float(GV_BENCH_FRAME_MS) / 1000.0f;
        Coord3f eye{}, lookAt{};
        float fov = 0.0f;
        GmCamUpdate(seconds, &eye, &lookAt, &fov);
        GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformPerspective(GR_TRANSFORM_PROJECTION, fov, GM_VIEW_FAR, 4.0f / 3.0f, 0);
        GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, eye, lookAt, Coord3f{0.0f, 0.0f, -1.0f});
        IAgentView::AvFrameTick(seconds);
        IAgentView::AvSetCamera(eye, lookAt);
        Coord3f direction{};
        MapUpdateView(seconds, eye, lookAt, Coord3f{0.0f, 0.0f, -1.0f}, &direction);
        ModelViewSetCurrent(eye, direction);
        m_list.SetCount(0);
        IAgentView::AvRender(seconds, &m_list, nullptr, nullptr);
        const uint32_t agents = m_list.Count();
        bool clear = false;
        uint32_t colour = 0;
        MapRenderPasses(seconds, nullptr, 0, &m_list, &clear, &colour);
        PostProcRender(m_list.Count(), m_list.Ptr(), 0, nullptr, clear, &colour);
        m_drawn = m_list.Count();
        for (uint32_t i = 0; i < agents; ++i)
            HandleClose(HandleFrom(m_list[i]));
        GrDeviceEndFrame(m_device);
        m_calls += m_recorder.executions;
        m_recorder.Clear();
    }

    // The models the peer drew in its last frame.
    uint32_t Drawn() const {
        return m_drawn;
    }
    // The agents' draws so far.
    uint64_t AgentDraws() const {
        uint64_t draws = 0;
        for (const CAvDrawView* view : m_views)
            draws += view->collected;
        return draws;
    }

private:
    // The character client's bar of the followed agent (the first eight
    // skills of the table with a name) and a second character, near it, as
    // the manual target: the target frame shows it from its creation on.
    void PrepareHud() {
        uint32_t skills[CHAR_SKILL_HOTKEYS] = {}, copies[CHAR_SKILL_HOTKEYS] = {};
        uint32_t count = 0;
        for (uint32_t id = 1; id < SKILLS && count < CHAR_SKILL_HOTKEYS; ++id)
            if (ConstSkillGetData(id)->nameTextId != TEXTSTRS)
                skills[count++] = id;
        CharClient::CharCliGetContext()->hotKeys.ServerSetSkillBar(
            GV_BENCH_AGENT, CHAR_SKILL_HOTKEYS, skills, copies, true);
        m_av.agents[GV_BENCH_TARGET] = CAvCallLog::Agent{AvVec3{-900.0f, 0.0f, -600.0f}, 100.0f};
        CAvCallLog::Character target{10, 0};
        target.health = AvStat{0.6f, 480, 0, 1, 0};
        m_av.characters[GV_BENCH_TARGET] = target;
        m_av.characters[GV_BENCH_AGENT] = CAvCallLog::Character{9, 0};
        m_av.manualTarget = GV_BENCH_TARGET;
    }
    // What the view gives the controlled agent's frames on entering: the
    // bar's agent and the status bars' (the recording fake has no character
    // client player, so the view's own lookup finds none).
    void ShowHudAgent() {
        FrameSendMsg(FrameGetChild(m_view, GM_VIEW_CODE_SKILL_BAR), SKILL_BAR_MSG_SET_AGENT,
                     GV_BENCH_AGENT, 0);
        for (const uint32_t code : {GM_VIEW_CODE_STAT_ENERGY, GM_VIEW_CODE_STAT_HEALTH})
            FrameSendMsg(FrameGetChild(m_view, code), AGENT_STATUS_MSG_SET_AGENT, GV_BENCH_AGENT,
                         0);
    }

    // The drawn agents stand on a grid around the followed agent's walk,
    // each a view of the one model.
    void PlaceAgents() {
        AgentDefine(1, [](uint32_t, uint32_t, uint32_t, AgentNotifyProc* proc, void**, float[3],
                          uint32_t[3]) { *proc = [](const AgentNotifyInfo*) {}; });
        const MapParams& params = MapGetCurrentData()->params;
        AgentSetWorldDims(MapRectF{params.x0, params.y0, params.x1, params.y1});
        m_files.PutPath(u"agent.mdl", AvViewModelFile());
        const Coord3f at{};
        m_model = ModelCreate(u"agent.mdl", &at, 0, nullptr);
        for (uint32_t i = 0; i < GV_BENCH_DRAWN; ++i) {
            const float x = -1000.0f + GV_BENCH_DRAWN_SPACING * (float(i % 10) - 4.5f);
            const float y = 200.0f + GV_BENCH_DRAWN_SPACING * (float(i / 10) - 2.0f);
            AgentSrvCreate(AgentStandingInfo(GV_BENCH_DRAWN_FIRST + i, x, y, 20.0f));
        }
        AgentSrvAdvanceTime(0);
        AgentAdvanceTime(0);
        IAgentView::AvInitialize();
        for (uint32_t i = 0; i < GV_BENCH_DRAWN; ++i) {
            auto* view = new CAvDrawView(GV_BENCH_DRAWN_FIRST + i);
            view->SetModel(m_model);
            IAgentView::ManagerRegister(view);
            m_views.push_back(view);
        }
    }

    CDdiRecorder m_recorder{DDI_INTERFACE_GLES3};
    CMdlFakeArchive m_files;
    HModel m_model = nullptr;
    uint32_t m_drawn = 0;
    std::vector<CAvDrawView*> m_views;  // the agent view owns them
    CAvCallLog m_av;
    std::unique_ptr<CBenchEmptyArchive> m_archive;
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
    HGrDevice m_device = nullptr;
    std::filesystem::path m_file;
    FrameId m_view = 0;
    uint32_t m_step = 0;
    uint64_t m_calls = 0;
    TArray<HGrModel> m_list;
};

template <class Step>
void GameViewBenchRun(benchmark::State& state, const CGameViewBench& bench, const Step& step) {
    // The graphics core keeps a second of per-millisecond frame snapshots:
    // its history grows until a second of the clock has passed, far more
    // snapshots at the benchmark's frame rate than at 60 Hz.
    const uint32_t start = TimeGetMs();
    for (unsigned i = 0; i < GV_BENCH_WARM_FRAMES || TimeGetMs() - start < GV_BENCH_WARM_MS; ++i)
        step();
    const uint64_t before = s_allocs.load();
    const uint64_t calls = bench.Calls();
    const uint64_t draws = bench.AgentDraws();
    uint64_t frames = 0;
    for (auto _ : state) {
        step();
        ++frames;
    }
    const double n = frames ? double(frames) : 1.0;
    state.counters["allocs/frame"] = double(s_allocs.load() - before) / n;
    // The device's entry calls a frame, and the models the game view drew.
    state.counters["ddi/frame"] = double(bench.Calls() - calls) / n;
    state.counters["agents"] = double(bench.AgentDraws() - draws) / n;
    state.counters["models"] = double(bench.HasView() ? GmViewGetDrawnModels() : bench.Drawn());
}

void BM_GameViewFrame(benchmark::State& state) {
    CGameViewBench bench(true);
    if (!bench.HasView()) {
        state.SkipWithError("no game view");
        return;
    }
    GameViewBenchRun(state, bench, [&] { bench.Frame(); });
}
BENCHMARK(BM_GameViewFrame)->Unit(benchmark::kMicrosecond);

void BM_GameViewHudFrame(benchmark::State& state) {
    CGameViewBench bench(true, true);
    if (!bench.HasView()) {
        state.SkipWithError("no game view");
        return;
    }
    GameViewBenchRun(state, bench, [&] { bench.Frame(); });
    if (!bench.HudComplete())
        state.SkipWithError("the skill bar, the target frame or the chat window is missing");
}
BENCHMARK(BM_GameViewHudFrame)->Unit(benchmark::kMicrosecond);

void BM_PeerWorldPassesByHand(benchmark::State& state) {
    CGameViewBench bench(false);
    GameViewBenchRun(state, bench, [&] { bench.Direct(); });
}
BENCHMARK(BM_PeerWorldPassesByHand)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
