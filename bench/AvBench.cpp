// The agent view's base views, in one run:
// - Base/update: 500 base views of one writer-made model (on the recording
//   back end), each following an agent that walks on a scripted sloped
//   terrain (a sixtieth of the agents given a new move of up to 600 units
//   on each axis each 60 Hz tick, speed 200 units/s, so that most walk all
//   the time), the camera in one corner of the
//   map so that some views fade. One frame: the agent world's tick, then
//   Update and UpdateOpacity of every view. views-cpu-ms is the thread's CPU
//   time of the views' part alone per frame (target <= 0.5 ms, 3 % of a
//   60 Hz frame); allocs/frame counts heap allocations (malloc, calloc,
//   realloc) per frame after a warm-up of 10 s (target 0).
// - Base/world: the same agents and ticks without views (the peer).
// - frame: 200 registered views of the same model that draw it, on the same
//   walking agents: AvFrameTick, AvRender into the game view's list (whose
//   references are closed after drawing) and one AvPickAgent at the screen
//   centre. frame-cpu-ms is the thread's CPU time of these per frame
//   (target <= 1 ms, 6 % of a 60 Hz frame); allocs/frame as above
//   (target 0).
// - frame, gadgets and items: the row "frame" with 50 gadget and 50 item
//   views of the same model beside its views (target <= 2.5 ms of CPU, 0
//   allocations per steady frame; the row "frame" is the peer).
// - actions: 200 registered character views (without models) on the same
//   walking agents, each with an attack speed of 1 s, each given an attack
//   on its neighbour with two hits, each hit with its damage to the
//   neighbour, once a second (the views take turns over the second),
//   pumped by the frame of the row above. frame-cpu-ms as above (target
//   <= 2 ms); allocs/frame counts the steady frames after a warm-up of
//   10 s (target 0: actions, effects and triggers come from the pools).
// - animation: 200 character views on the same walking agents, each with
//   a model of its own whose sequences play the idles and every movement
//   animation of the empty hands: every frame each view chooses its
//   movement (walking, turning, stopping) and the collection starts the
//   sequences that changed with their end triggers. frame-cpu-ms as above
//   (target: the row "frame" stays <= 2 ms); allocs/frame after a warm-up
//   of 10 s (target 0).
// - select and shadows: the views of the row "frame" (within 1000 units of
//   the map's centre, as in the row below), each frame AvSelectTick with
//   the direction and nearest options on (an evaluation every second
//   frame) around the first agent's view as the focus, then
//   AvShadowUpdateProximity and AvShadowUpdate of a shadow per view at
//   quality 3, the recording back end reporting render targets: the 9
//   nearest the focus render their silhouettes into their slots, the rest
//   are blobs (textures: those rendered in the last frame). select-cpu-ms
//   is the thread's CPU time of these per frame; select-allocs/frame their
//   heap allocations per frame after a warm-up of 10 s (target 0);
//   allocs/frame counts the whole frame's, the views' frame included (in
//   this crowd a cell of the views' grid that reaches a new high grows).
// - frame with shadows/1: the row "frame" on views within 1000 units of
//   the map's centre, with the shadows of the row above (the camera eye
//   566 units behind and above the focus, so that the views near the focus
//   are near the camera; views beyond 1500 units of it draw no shadow):
//   frame-cpu-ms is the thread's CPU time of the frame and the shadows
//   together (target <= 2.5 ms, 15 % of a 60 Hz frame); /0, its peer, is
//   the same frame without shadows. shadow-allocs/frame: the shadows' part
//   of allocs/frame (target 0).
// - footprints: the views of the row "frame" each leave a print at their
//   place every frame (kinds alternating) after the frame itself: the cells
//   of the map are warm after the warm-up. prints-cpu-ms is the CPU time of
//   the prints per frame; allocs/frame (target 0 once the cells are warm).
// - effects: the views of the row "frame", 200 ghosts following them (one
//   each, an effect model of one triangle; warm-up 10 s) and 50 projectiles
//   with streaks of class 6 in flight between them (flights of 6 s, the
//   longest an arc allows, launched half a second before the 300 measured
//   frames, so that every measured frame has all of them in flight with
//   their streaks past their growth). frame-cpu-ms is the thread's CPU time
//   of the frame (AvFrameTick and AvRender update the ghosts, projectiles
//   and streaks; the row "frame" is the peer: the effects' part is the
//   difference, target <= 1 ms); allocs/frame (target 0: records recycled,
//   the streaks' vertex sets only grow).
//
// Run: taskset -c 0 build/bench/bin/AvBench
#include "Base/Rtl/Prop.h"
#include "Engine/Agent/AgentApi.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlOptions.h"
#include "Engine/Model/ModelServices.h"
#include "Vh/AgentView/View/AvAgent.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/AgentView/View/AvChar.h"
#include "Vh/AgentView/View/AvCharAnim.h"
#include "Vh/AgentView/View/AvGhost.h"
#include "Vh/AgentView/View/AvModules.h"
#include "Vh/Mission/MissionCli.h"
#include "tests/TestUtil/Agent/AgentStanding.h"
#include "tests/TestUtil/AgentView/AvDrawView.h"
#include "tests/TestUtil/AgentView/AvModelFile.h"
#include "tests/TestUtil/Gr/DdiRecorder.h"
#include "tests/TestUtil/Model/MdlFakeArchive.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"
#include "tests/TestUtil/Path/PathMapBuilder.h"

#include <benchmark/benchmark.h>

#include <time.h>
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

// Every heap allocation of the process is counted.
#include "bench/AllocCount.h"
#include "bench/BenchArchive.h"

namespace {

constexpr uint32_t AGENTS = 500;
constexpr uint32_t FRAME_VIEWS = 200;

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) * 1e-6;
}

uint64_t Next(uint64_t* state) {
    *state = *state * 6364136223846793005ull + 1442695040888963407ull;
    return *state >> 33;
}

class CBenchView : public IAgentView::CAgentView {
public:
    explicit CBenchView(uint32_t agentId) : CAgentView(agentId, AV_TYPE_CHAR) {}
    bool CollectModels(bool, float, TArray<HGrModel>*) override {
        return false;
    }
};

// compact: registered views within 1000 units of the map's centre.
enum class Views { none, base, registered, characters, animated, bars, compact };

// A model of one triangle whose sequences (1 s each) play the idles 0..2
// and the movement animations 17..32 of weapon set 0.
MdlWriter::Bytes AvBenchWalkModel() {
    using namespace MdlWriter;
    Skeleton s;
    s.bounds = {{0, 20, 40, 0}, {1, 21, 41, 1}, {2, 22, 42, 2}};
    BoneTrack track;
    track.translationTimes = {0};
    track.translations = {{0, 0, 0}};
    s.boneTracks = {track};
    std::vector<uint32_t> keys;
    for (uint32_t animation = 0; animation <= 32; ++animation)
        if (animation <= 2 || animation >= 17)
            keys.push_back(
                IAgentView::AvCharAnimKey(IAgentView::s_charAnimations[animation].hash, 0));
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    for (uint32_t key : keys)
        s.sequences.push_back({key, 0, 100000});
    return Container(MDL_RIFF_TYPE,
                     {{MDL_CHUNK_GEOMETRY, ExpandedGeometry(OneTriangleGeometry(0, 2, 0))},
                      {MDL_CHUNK_SKELETON, ExpandedSkeleton(s)},
                      {MDL_CHUNK_TEXTURE_PATHS, NameTable({u"a.tex"})}});
}

// The map, the agents walking on it and (with views) their base views, or
// registered drawing views under the agent view's API.
class CScene {
public:
    // caps: the capability bits the recording back end reports.
    explicit CScene(Views views, uint32_t agents = AGENTS, uint32_t caps = 0) : m_agents(agents) {
        m_recorder.traceCalls = false;
        m_recorder.caps = caps;
        m_device = GrDeviceCreate(DDI_INTERFACE_GLES3, 0, nullptr);
        if (caps)
            GrDeviceSetMode(m_device, GR_MODE_WINDOWED);  // the mode whose caps count
        m_props = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_props);
        ModelInstallServices();
        AvInstall();
        m_terrain.altitude = [](void*, float x, float y, float, float* altitude, Coord3f* normal) {
            *altitude = -x / 10 - std::sin(y / 300) * 20;
            if (normal)
                *normal = Coord3f{0.0995f, 0, -0.995f};
            return true;
        };
        MapSetTerrainTestProcs(&m_terrain);
        MapCreate(MAP_NULL_FILE_NAME, nullptr, nullptr, 0);
        PathMapGiveOpenPlane(MapGetCurrentData());
        const MapParams& params = MapGetCurrentData()->params;
        m_x0 = params.x0 + 100;
        m_x1 = params.x1 - 100;
        m_y0 = params.y0 + 100;
        m_y1 = params.y1 - 100;
        AgentDefine(1, [](uint32_t, uint32_t, uint32_t, AgentNotifyProc* proc, void**, float[3],
                          uint32_t[3]) { *proc = [](const AgentNotifyInfo*) {}; });
        AgentSetWorldDims(MapRectF{params.x0, params.y0, params.x1, params.y1});
        AvSetCameraEye(Coord3f{m_x0, m_y0, -300});
        m_files.PutPath(u"view.mdl", AvViewModelFile());
        const Coord3f at{};
        m_model = ModelCreate(u"view.mdl", &at, 0, nullptr);
        // The bars' characters stand within 1000 units of the map's centre
        // (the bars show up to 3000 units from the camera), as do the
        // shadows' (ranked by their distance to the focus).
        if (views == Views::bars || views == Views::compact) {
            const float cx = (m_x0 + m_x1) / 2, cy = (m_y0 + m_y1) / 2;
            m_x0 = cx - 1000;
            m_x1 = cx + 1000;
            m_y0 = cy - 1000;
            m_y1 = cy + 1000;
        }
        for (uint32_t id = 1; id <= m_agents; ++id) {
            const float x = m_x0 + float(Next(&m_rand) % uint64_t(m_x1 - m_x0));
            const float y = m_y0 + float(Next(&m_rand) % uint64_t(m_y1 - m_y0));
            AgentSrvCreate(AgentStandingInfo(id, x, y, 20));
        }
        AgentSrvAdvanceTime(0);
        AgentAdvanceTime(0);
        if (views == Views::base) {
            for (uint32_t id = 1; id <= m_agents; ++id) {
                m_views.push_back(std::make_unique<CBenchView>(id));
                m_views.back()->SetModel(m_model);
            }
        }
        if (views == Views::animated || views == Views::bars)
            m_files.PutPath(u"walk.mdl", AvBenchWalkModel());
        // Bars show on game maps.
        if (views == Views::bars) {
            static MissionCliServices gameMap{};
            gameMap.getMap = [](void*) { return uint32_t(MISSION_MAP_GAME); };
            MissionCliSetServices(&gameMap);
        }
        if (views == Views::registered || views == Views::characters || views == Views::animated ||
            views == Views::bars || views == Views::compact) {
            m_api = true;
            IAgentView::AvInitialize();
            for (uint32_t id = 1; id <= m_agents; ++id) {
                if (views == Views::characters || views == Views::animated ||
                    views == Views::bars) {
                    IAgentView::AvCharCreate(id, 1);
                    if (views == Views::characters)
                        IAgentView::AsChar(IAgentView::ManagerFindAgent(id))->SetAttackSpeed(1, 1);
                    else
                        GiveWalkModel(id);
                    if (views == Views::bars)
                        IAgentView::ManagerFindAgent(id)->m_flags |= AV_FLAG_MOUSE_OVER;
                    continue;
                }
                auto* view = new CAvDrawView(id);
                view->SetModel(m_model);
                IAgentView::ManagerRegister(view);
            }
            const Coord3f eye{(m_x0 + m_x1) / 2, views == Views::bars ? m_y0 + 200 : m_y0, -1500};
            const Coord3f target{(m_x0 + m_x1) / 2, (m_y0 + m_y1) / 2, 0};
            GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
            GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.0f, 60000, 4.0f / 3, 0);
            GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
            GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, Coord3f{0, 0, -1});
            IAgentView::AvSetCamera(eye, target);
        }
    }
    ~CScene() {
        MissionCliSetServices(nullptr);
        m_views.clear();
        if (m_api)
            IAgentView::AvShutdown();
        HandleClose(HandleFrom(m_model));
        IAgentView::ManagerReset();
        AgentClearAll(true);
        MapDestroy();
        MapSetTerrainTestProcs(nullptr);
        GrLightShutdown();
        ModelSetServices(nullptr);
        ModelShutdown();
        ModelFileCacheClear();
        PropContextSet(nullptr);
        PropContextDestroy(m_props);
        HandleClose(HandleFrom(m_device));
        GrDeviceShutdown();
    }

    // The character view's own model of the walk sequences, with its
    // animation data.
    static void GiveWalkModel(uint32_t id) {
        IAgentView::CCharView* view = IAgentView::AsChar(IAgentView::ManagerFindAgent(id));
        const Coord3f at{};
        HModel model = ModelCreate(u"walk.mdl", &at, 0, nullptr);
        view->SetModel(model);
        view->m_animData = IAgentView::AvCharAnimGet(model, true);
        HandleClose(HandleFrom(model));
        view->PlayAnimation(view->ChooseRest());
    }

    // One 60 Hz tick of the agent world: a sixtieth of the agents get a new move.
    void TickWorld() {
        const uint32_t elapsed = m_tick % 3 == 2 ? 18 : 16;
        ++m_tick;
        for (uint32_t moves = (m_agents + 59) / 60; moves; --moves) {
            const uint32_t id = m_nextMover++ % m_agents + 1;
            float x, y;
            AgentGetPositionXY(&x, &y, id);
            x = std::clamp(x + float(int32_t(Next(&m_rand) % 1201) - 600), m_x0, m_x1);
            y = std::clamp(y + float(int32_t(Next(&m_rand) % 1201) - 600), m_y0, m_y1);
            AgentMoveToPoint(id, AgentPoint{x, y, 0, 0}, 1.0f, 1, id);
        }
        AgentSrvAdvanceTime(elapsed);
        AgentAdvanceTime(elapsed);
    }
    void UpdateViews() {
        for (const std::unique_ptr<CBenchView>& view : m_views) {
            view->Update(1.0f / 60);
            view->UpdateOpacity();
        }
    }

    // The game view's part of a frame: tick, render into its list, one pick;
    // the list's references closed after drawing.
    uint32_t Frame() {
        const float seconds = 1.0f / 60;
        IAgentView::AvFrameTick(seconds);
        IAgentView::AvRender(seconds, &m_drawList, nullptr, nullptr);
        const uint32_t picked = IAgentView::AvPickAgent(AV_TYPE_CHAR, Coord2f{0, 0});
        m_drawn = m_drawList.Count();
        for (HGrModel model : m_drawList)
            HandleClose(HandleFrom(model));
        m_drawList.SetCount(0);
        // The recording back end keeps what it is given; a back end is done
        // with a frame's commands after it.
        m_recorder.Clear();
        return picked;
    }
    // This frame's share of the characters attack their neighbours: each
    // once every 60 frames, two hits each with its damage (a ten-thousandth
    // of the health), as the server reports them.
    void Attack() {
        const uint32_t slot = m_frame++ % 60;
        for (uint32_t id = 1 + slot; id <= m_agents; id += 60) {
            IAgentView::CCharView* view = IAgentView::AsChar(IAgentView::ManagerFindAgent(id));
            const uint32_t target = id % m_agents + 1;
            IAgentView::CCharView* hit = IAgentView::AsChar(IAgentView::ManagerFindAgent(target));
            view->QueueAttack(target, 0);
            for (int i = 0; i < 2; ++i) {
                view->QueueWaitHit();
                hit->QueueDamage(id, -0.0001f, 0, 0);
            }
        }
    }
    // Every character's health changes (its bar's vertices are rewritten).
    void Hurt() {
        const float fill = 0.3f + 0.01f * float(m_frame++ % 50);
        for (uint32_t id = 1; id <= m_agents; ++id)
            IAgentView::AsChar(IAgentView::ManagerFindAgent(id))
                ->SetStatFraction(AV_CHAR_STAT_HEALTH, fill);
    }
    // Room in the recording back end for a frame's records (the texture
    // shadows' passes vary in number): keeping them takes nothing from the
    // heap, as a real back end's command buffer.
    void ReserveRecords() {
        m_recorder.Reserve(1u << 16, 1u << 21, 1u << 12);
    }
    unsigned LastDrawn() const {
        return m_drawn;
    }
    // count gadget views and count item views, each with a model of the
    // scene's file, on agents standing after the walking ones (the gadget and
    // item clients do not know them: their models are given here).
    void AddGadgetsAndItems(uint32_t count) {
        const uint32_t first = m_agents + 1;
        for (uint32_t id = first; id < first + 2 * count; ++id) {
            const float x = m_x0 + float(Next(&m_rand) % uint64_t(m_x1 - m_x0));
            const float y = m_y0 + float(Next(&m_rand) % uint64_t(m_y1 - m_y0));
            AgentSrvCreate(AgentStandingInfo(id, x, y, 20));
        }
        AgentSrvAdvanceTime(0);
        AgentAdvanceTime(0);
        for (uint32_t id = first; id < first + 2 * count; ++id) {
            if (id < first + count)
                IAgentView::AvGadgetCreate(id, 0);
            else
                IAgentView::AvItemCreate(id, 0);
            const Coord3f at{};
            HModel model = ModelCreate(u"view.mdl", &at, 0, nullptr);
            IAgentView::ManagerFindAgent(id)->SetModel(model);
            HandleClose(HandleFrom(model));
        }
    }
    // A ghost on each of the first views.
    void AddGhosts(uint32_t ghosts) {
        m_files.PutPath(u"fx.mdl", AvEffectModelFile({{1, 1}}));
        m_files.PutPath(
            u"arrow.mdl",
            AvEffectModelFile({{1, 1}}, 0, {{0x5d820664, 0, 0, -2}, {0x5d820664, 0, 0, 2}}));
        for (uint32_t id = 1; id <= ghosts; ++id) {
            IAgentView::Ghost* ghost =
                IAgentView::GhostCreate(u"fx.mdl", 1, std::numeric_limits<float>::infinity(),
                                        Coord3f{}, IAgentView::GHOST_FLAG_NO_PRELOAD);
            IAgentView::GhostFollowAgent(ghost, id);
        }
    }
    // Projectiles of 6 s with streaks from the first views.
    void Launch(uint32_t projectiles) {
        for (uint32_t id = 1; id <= projectiles; ++id) {
            const IAgentView::CAgentView* from = IAgentView::ManagerFindAgent(id);
            const Coord3f start{from->m_pos.x, from->m_pos.y, from->m_pos.z - 40};
            const Coord3f end{start.x + 400, start.y + 300, start.z};
            if (IAgentView::AvProjectile* p =
                    IAgentView::AvProjCreate(u"arrow.mdl", start, end, 6, 0))
                IAgentView::AvProjSetStreak(p, 6);
        }
    }

private:
    TArray<HGrModel> m_drawList;
    unsigned m_drawn = 0;
    uint32_t m_frame = 0;
    bool m_api = false;
    uint32_t m_agents;
    CDdiRecorder m_recorder{DDI_INTERFACE_GLES3};
    HGrDevice m_device = nullptr;
    PropContext* m_props = nullptr;
    MapTerrainTestProcs m_terrain{};
    CMdlFakeArchive m_files;
    HModel m_model = nullptr;
    std::vector<std::unique_ptr<CBenchView>> m_views;
    float m_x0 = 0, m_x1 = 0, m_y0 = 0, m_y1 = 0;
    uint32_t m_tick = 0;
    uint32_t m_nextMover = 0;
    uint64_t m_rand = 29;
};

void BM_BaseUpdate(benchmark::State& state) {
    CScene scene(Views::base);
    for (int i = 0; i < 600; ++i) {  // 10 s: every agent has moved, every view placed
        scene.TickWorld();
        scene.UpdateViews();
    }
    const uint64_t allocs = s_allocs.load();
    uint64_t frames = 0;
    double viewsMs = 0;
    for (auto _ : state) {
        scene.TickWorld();
        const double start = ThreadCpuMs();
        scene.UpdateViews();
        viewsMs += ThreadCpuMs() - start;
        ++frames;
    }
    const double n = double(frames ? frames : 1);
    state.counters["allocs/frame"] = double(s_allocs.load() - allocs) / n;
    state.counters["views-cpu-ms"] = viewsMs / n;
}
BENCHMARK(BM_BaseUpdate)->Name("Base/update")->Unit(benchmark::kMicrosecond);

void BM_BaseWorld(benchmark::State& state) {
    CScene scene(Views::none);
    for (int i = 0; i < 600; ++i)
        scene.TickWorld();
    const uint64_t allocs = s_allocs.load();
    uint64_t frames = 0;
    for (auto _ : state) {
        scene.TickWorld();
        ++frames;
    }
    state.counters["allocs/frame"] = double(s_allocs.load() - allocs) / double(frames ? frames : 1);
}
BENCHMARK(BM_BaseWorld)->Name("Base/world")->Unit(benchmark::kMicrosecond);

void BM_Frame(benchmark::State& state) {
    CScene scene(Views::registered, FRAME_VIEWS);
    for (int i = 0; i < 600; ++i) {  // 10 s of frames: every view placed and drawn
        scene.TickWorld();
        scene.Frame();
    }
    const uint64_t allocs = s_allocs.load();
    uint64_t frames = 0;
    double frameMs = 0;
    for (auto _ : state) {
        scene.TickWorld();
        const double start = ThreadCpuMs();
        benchmark::DoNotOptimize(scene.Frame());
        frameMs += ThreadCpuMs() - start;
        ++frames;
    }
    const double n = double(frames ? frames : 1);
    state.counters["allocs/frame"] = double(s_allocs.load() - allocs) / n;
    state.counters["frame-cpu-ms"] = frameMs / n;
    state.counters["drawn"] = double(scene.LastDrawn());
}
BENCHMARK(BM_Frame)->Name("frame")->Unit(benchmark::kMicrosecond);

// The row "frame" with 50 gadget and 50 item views beside its 200 views (the
// row "frame" is the peer; target <= 2.5 ms, 0 allocations per frame).
void BM_FrameGadgetsItems(benchmark::State& state) {
    CScene scene(Views::registered, FRAME_VIEWS);
    scene.AddGadgetsAndItems(50);
    for (int i = 0; i < 600; ++i) {
        scene.TickWorld();
        scene.Frame();
    }
    const uint64_t allocs = s_allocs.load();
    uint64_t frames = 0;
    double frameMs = 0;
    for (auto _ : state) {
        scene.TickWorld();
        const double start = ThreadCpuMs();
        benchmark::DoNotOptimize(scene.Frame());
        frameMs += ThreadCpuMs() - start;
        ++frames;
    }
    const double n = double(frames ? frames : 1);
    state.counters["allocs/frame"] = double(s_allocs.load() - allocs) / n;
    state.counters["frame-cpu-ms"] = frameMs / n;
    state.counters["drawn"] = double(scene.LastDrawn());
}
BENCHMARK(BM_FrameGadgetsItems)->Name("frame, gadgets and items")->Unit(benchmark::kMicrosecond);

void BM_Effects(benchmark::State& state) {
    CScene scene(Views::registered, FRAME_VIEWS);
    scene.TickWorld();
    scene.Frame();
    scene.AddGhosts(200);
    for (int i = 0; i < 600; ++i) {
        scene.TickWorld();
        scene.Frame();
    }
    scene.Launch(50);
    for (int i = 0; i < 30; ++i) {
        scene.TickWorld();
        scene.Frame();
    }
    const uint64_t allocs = s_allocs.load();
    uint64_t frames = 0;
    double frameMs = 0;
    for (auto _ : state) {
        scene.TickWorld();
        const double start = ThreadCpuMs();
        benchmark::DoNotOptimize(scene.Frame());
        frameMs += ThreadCpuMs() - start;
        ++frames;
    }
    const double n = double(frames ? frames : 1);
    state.counters["allocs/frame"] = double(s_allocs.load() - allocs) / n;
    state.counters["frame-cpu-ms"] = frameMs / n;
    state.counters["drawn"] = double(scene.LastDrawn());
    state.counters["ghosts"] = double(IAgentView::GhostActiveCount());
    state.counters["projectiles"] = double(IAgentView::AvProjActiveCount());
    state.counters["streaks"] = double(IAgentView::AvStreakCount());
}
BENCHMARK(BM_Effects)->Name("effects")->Iterations(300)->Unit(benchmark::kMicrosecond);

void BM_Actions(benchmark::State& state) {
    CScene scene(Views::characters, FRAME_VIEWS);
    for (int i = 0; i < 600; ++i) {  // 10 s: every view has attacked ten times
        scene.TickWorld();
        scene.Attack();
        scene.Frame();
    }
    const uint64_t allocs = s_allocs.load();
    uint64_t frames = 0;
    double frameMs = 0;
    for (auto _ : state) {
        scene.TickWorld();
        const double start = ThreadCpuMs();
        scene.Attack();
        benchmark::DoNotOptimize(scene.Frame());
        frameMs += ThreadCpuMs() - start;
        ++frames;
    }
    const double n = double(frames ? frames : 1);
    state.counters["allocs/frame"] = double(s_allocs.load() - allocs) / n;
    state.counters["frame-cpu-ms"] = frameMs / n;
    state.counters["actions-queued"] = double(IAgentView::AvCharSequenceCount());
}
BENCHMARK(BM_Actions)->Name("actions")->Unit(benchmark::kMicrosecond);

void BM_Animation(benchmark::State& state) {
    CScene scene(Views::animated, FRAME_VIEWS);
    for (int i = 0; i < 600; ++i) {  // 10 s: every view has walked, stopped and turned
        scene.TickWorld();
        scene.Frame();
    }
    const uint64_t allocs = s_allocs.load();
    uint64_t frames = 0;
    double frameMs = 0;
    for (auto _ : state) {
        scene.TickWorld();
        const double start = ThreadCpuMs();
        benchmark::DoNotOptimize(scene.Frame());
        frameMs += ThreadCpuMs() - start;
        ++frames;
    }
    const double n = double(frames ? frames : 1);
    state.counters["allocs/frame"] = double(s_allocs.load() - allocs) / n;
    state.counters["frame-cpu-ms"] = frameMs / n;
}
BENCHMARK(BM_Animation)->Name("animation")->Unit(benchmark::kMicrosecond);

// 200 marked characters whose health changes every frame: each bar's
// vertices are rewritten in place, nothing allocated.
void BM_Bars(benchmark::State& state) {
    CScene scene(Views::bars, FRAME_VIEWS);
    for (int i = 0; i < 600; ++i) {
        scene.TickWorld();
        scene.Hurt();
        scene.Frame();
    }
    const uint64_t allocs = s_allocs.load();
    uint64_t frames = 0;
    double frameMs = 0;
    for (auto _ : state) {
        scene.TickWorld();
        const double start = ThreadCpuMs();
        scene.Hurt();
        benchmark::DoNotOptimize(scene.Frame());
        frameMs += ThreadCpuMs() - start;
        ++frames;
    }
    const double n = double(frames ? frames : 1);
    state.counters["allocs/frame"] = double(s_allocs.load() - allocs) / n;
    state.counters["frame-cpu-ms"] = frameMs / n;
    state.counters["drawn"] = double(scene.LastDrawn());
}
BENCHMARK(BM_Bars)->Name("bars")->Unit(benchmark::kMicrosecond);

// A shadow per view of the row "frame" at quality 3 with render targets,
// ranked around the first view (the focus).
// The shadows' archive: the blob art (a white disc on black, 16 x 16: a TGA
// of 32-bit texels from the top-left). Made in the default context, before
// the scene.
class CShadowArchive {
public:
    CShadowArchive() {
        std::vector<uint8_t> tga = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 16, 0, 32, 0x28};
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                const float dx = float(x) - 7.5f, dy = float(y) - 7.5f;
                const uint8_t c = dx * dx + dy * dy < 49 ? 0xFF : 0;
                tga.insert(tga.end(), {c, c, c, 0xFF});
            }
        m_archive.Put(9087, 0, tga.data(), uint32_t(tga.size()));
    }

private:
    CBenchEmptyArchive m_archive;
};

class CShadows {
public:
    CShadows() {
        IAgentView::AvShadowSetQuality(3);
        for (uint32_t id = 1; id <= FRAME_VIEWS; ++id) {
            const IAgentView::CAgentView* view = IAgentView::ManagerFindAgent(id);
            m_shadows.push_back(IAgentView::AvShadowCreate(view->m_model, view->m_pos, id == 1));
        }
    }
    ~CShadows() {
        for (IAgentView::HShadow shadow : m_shadows)
            HandleClose(HandleFrom(shadow));
    }
    // One frame's shadows: the ranking, every shadow's update (the texture
    // shadows render), the transitions; the number rendered.
    uint32_t Tick() {
        FollowFocus();
        IAgentView::AvShadowUpdateProximity();
        uint32_t rendered = 0;
        for (uint32_t id = 1; id <= FRAME_VIEWS; ++id) {
            const IAgentView::CAgentView* view = IAgentView::ManagerFindAgent(id);
            bool drawn = false;
            IAgentView::AvShadowUpdate(m_shadows[id - 1], view->m_model, view->m_pos, 0, 1.0f / 60,
                                       1, AvDistanceToCamera(view->m_pos), &drawn);
            rendered += drawn;
        }
        IAgentView::AvShadowFinishTransitions(1.0f / 60);
        return rendered;
    }

    // The camera eye behind and above the focus, as a game view keeps it.
    static void FollowFocus() {
        const Coord3f focus = IAgentView::ManagerFindAgent(1)->m_pos;
        AvSetCameraEye(Coord3f{focus.x, focus.y - 400, focus.z - 400});
    }

private:
    std::vector<IAgentView::HShadow> m_shadows;
};

constexpr uint32_t CAPS_RENDER_TARGETS = 0x100000;

void BM_Select(benchmark::State& state) {
    CShadowArchive archive;
    CScene scene(Views::compact, FRAME_VIEWS, CAPS_RENDER_TARGETS);
    scene.ReserveRecords();
    IAgentView::AvSelectSetFacingAutoTarget(true);
    IAgentView::AvSelectSetNearestAutoTarget(true);
    CShadows shadows;
    uint32_t rendered = 0;
    const auto tick = [&] {
        IAgentView::ManagerSetFocusPoint(IAgentView::ManagerFindAgent(1)->m_pos);
        IAgentView::AvSelectTick(1.0f / 60);
        rendered = shadows.Tick();
    };
    for (int i = 0; i < 600; ++i) {
        scene.TickWorld();
        scene.Frame();
        tick();
    }
    const uint64_t allocs = s_allocs.load();
    uint64_t frames = 0;
    uint64_t selectAllocs = 0;
    double selectMs = 0;
    for (auto _ : state) {
        scene.TickWorld();
        scene.Frame();
        const uint64_t mine = t_allocs;
        const double start = ThreadCpuMs();
        tick();
        selectMs += ThreadCpuMs() - start;
        selectAllocs += t_allocs - mine;
        ++frames;
    }
    const double n = double(frames ? frames : 1);
    state.counters["allocs/frame"] = double(s_allocs.load() - allocs) / n;
    state.counters["select-allocs/frame"] = double(selectAllocs) / n;
    state.counters["select-cpu-ms"] = selectMs / n;
    state.counters["auto-target"] = double(IAgentView::AvSelectGetAutoTarget());
    state.counters["textures"] = double(rendered);
    IAgentView::AvSelectReset();
}
BENCHMARK(BM_Select)->Name("select and shadows")->Unit(benchmark::kMicrosecond);

void BM_FrameShadows(benchmark::State& state) {
    CShadowArchive archive;
    CScene scene(Views::compact, FRAME_VIEWS, CAPS_RENDER_TARGETS);
    scene.ReserveRecords();
    const bool withShadows = state.range(0) != 0;
    CShadows shadows;
    uint32_t rendered = 0;
    for (int i = 0; i < 600; ++i) {
        scene.TickWorld();
        scene.Frame();
        if (withShadows)
            shadows.Tick();
    }
    const uint64_t allocs = s_allocs.load();
    uint64_t frames = 0;
    uint64_t shadowAllocs = 0;
    double frameMs = 0;
    for (auto _ : state) {
        scene.TickWorld();
        const double start = ThreadCpuMs();
        const uint64_t mine = t_allocs;
        if (withShadows)
            rendered = shadows.Tick();
        else
            CShadows::FollowFocus();
        shadowAllocs += t_allocs - mine;
        benchmark::DoNotOptimize(scene.Frame());
        frameMs += ThreadCpuMs() - start;
        ++frames;
    }
    const double n = double(frames ? frames : 1);
    state.counters["allocs/frame"] = double(s_allocs.load() - allocs) / n;
    state.counters["frame-cpu-ms"] = frameMs / n;
    state.counters["shadow-allocs/frame"] = double(shadowAllocs) / n;
    state.counters["textures"] = double(rendered);
}
BENCHMARK(BM_FrameShadows)
    ->Name("frame with shadows")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

void BM_Footprints(benchmark::State& state) {
    CScene scene(Views::registered, FRAME_VIEWS);
    uint32_t frame = 0;
    uint32_t printed = 0;
    const auto prints = [&] {
        ++frame;
        for (uint32_t id = 1; id <= FRAME_VIEWS; ++id) {
            const IAgentView::CAgentView* view = IAgentView::ManagerFindAgent(id);
            printed += IAgentView::AvFootprintAdd(MapPoint{view->m_pos.x, view->m_pos.y, 0, 0},
                                                  view->m_pos, view->m_facing, 1, frame % 2);
        }
    };
    for (int i = 0; i < 600; ++i) {
        scene.TickWorld();
        scene.Frame();
        prints();
    }
    const uint64_t allocs = s_allocs.load();
    uint64_t frames = 0;
    double printMs = 0;
    printed = 0;
    for (auto _ : state) {
        scene.TickWorld();
        scene.Frame();
        const double start = ThreadCpuMs();
        prints();
        printMs += ThreadCpuMs() - start;
        ++frames;
    }
    const double n = double(frames ? frames : 1);
    state.counters["allocs/frame"] = double(s_allocs.load() - allocs) / n;
    state.counters["prints-cpu-ms"] = printMs / n;
    state.counters["prints/frame"] = double(printed) / n;
    state.counters["cells"] = double(IAgentView::AvFootprintCellCount());
}
BENCHMARK(BM_Footprints)->Name("footprints")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
