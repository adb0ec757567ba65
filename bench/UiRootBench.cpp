// The interface root's per-frame chores on the recording back end: the frame
// message the root is registered for (the download's pending requests and
// the file client's poll, the message queue's flush period from the
// mission configuration) with the text layer's clock step that the
// framework runs each frame, against the same calls made directly in a
// loop (target: at most 2x the peer: the broadcast to the root and its
// class chain cost the rest); a steady frame must allocate
// nothing (allocs/frame). The pre-game screen's frame with eight empty
// character slots and its download status line (the root's frame, the
// screen's springs and slots, the status's poll) must allocate nothing
// either.
// The loading screen's tick with the download's progress key unchanged (the
// progress poll, the server address already shown) against the poll alone:
// no allocation per frame.
// The game camera's frame: GmCamUpdate of the follow controller behind a
// walking agent over a built terrain map (2 x 2 chunks of a ramp, drawn as
// coarse chunks, so the terrain line query, the line of sight and the
// push-out all run), against the state's motion step alone with the terrain
// switched off (flags 0x4 and 0x10). Target: at most 0.05 ms a frame; a
// steady frame allocates nothing (the line list is reused).
// The skill icon cache's get of a present id (a duplicate of the texture
// handle, closed again, and the record's move to the recent end), as every
// skill image draw asks it, against a lookup of the same keys in a THash
// with the same relink. Target: at least 0.8x the peer's rate; the handle
// duplicate and its close (a handle record and a texture owner each) are
// most of the get's time, so the get stays well below it.
// Eight character previews of writer-made composite data on the model fake,
// each updated once a frame as the pre-game screen does (the fade and time
// advanced, the model animated, its models held by a handle of the
// preview's own and collected), against eight plain ModelAnimate calls
// collecting into one list. Target: at most 1.2x the peer; a steady frame
// allocates nothing (the fake's own record of each animation step grows a
// vector now and then, in both rows).
// The pre-game screen at the selection before chapter 1's scene with eight
// named previews, the first focused: the whole frame (root, springs,
// previews, the 3-D pass through the scene and post-processing). Target: at
// most 2 ms of CPU a frame; a steady frame allocates nothing (the model
// fake's record of animation steps grows now and then, as above).
// Sixteen character dolls (an appearance picker's page), each advanced and
// drawn in its 3-D pass for one frame, against sixteen viewport frames that
// animate and draw the same figures from a fixed camera. Target: at most
// 1.5 ms a frame; a steady frame allocates nothing.
// The posse roster of eight entries (four agents' dolls and four
// placeholders) advanced and drawn for one frame. Target: at most 1 ms a
// frame; a steady frame allocates nothing.
// The character selector with twelve cards on its card carousel, a whole
// frame on a recorded device with render targets, against one viewport
// frame drawing twelve prebuilt quads: a steady frame allocates nothing and
// draws no portrait again (portraits/frame 0).
// The movement controller's tick with forward and turn left held, 60 ticks
// a second of simulated time, on a recording fake of what it calls (the
// character turns as it is told), against a hand-written tick doing the
// same trigonometry (the facing turned, the walking direction from it) and
// one record. Target: at most 1 % of a 60 Hz frame (0.17 ms) a tick; a
// steady tick allocates nothing (allocs/tick).
// The character creation screen in the sex state in front of chapter 1's
// scene, its two previews rendered into their targets each frame, against
// the same scene at the selection with the same two previews. Target: at
// most 2 ms of CPU a frame; a steady frame allocates nothing.
// The framework runs on a recorded device in an interactive property
// context, as start-up starts it; the root is the product's (UiCreateRoot).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "Base/Os/Io.h"
#include "Base/Rtl/Exe/ExeArchive.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Base/Rtl/TimeClock.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnChunk.h"
#include "Engine/Text/Text.h"
#include "Vh/Composite/Composite.h"
#include "Vh/Download/Download.h"
#include "Vh/Mission/Cli/MissionState.h"
#include "Vh/Mission/Cli/MissionSummary.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Net/Cli/GcSession.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Char/UiChList.h"
#include "Vh/Ui/Char/UiChModel.h"
#include "Vh/Ui/Char/UiChSelect.h"
#include "Vh/Ui/Char/UiChSelector.h"
#include "Vh/Ui/Controls/UiCtlProgress.h"
#include "Vh/Ui/Game/CharCreate/CharCreate.h"
#include "Vh/Ui/Game/CharCreate/CrAppearance.h"
#include "Vh/Ui/Game/CharCreate/CrSex.h"
#include "Vh/Ui/Game/Controls/GmCtlSkImage.h"
#include "Vh/Ui/Game/Controls/GmCtlSkImageEffect.h"
#include "Vh/Ui/Game/Controls/GmCtlTextureCache.h"
#include "Vh/Ui/Game/GmAgentDoll.h"
#include "Vh/Ui/Game/GmCam.h"
#include "Vh/Ui/Game/GmCamState.h"
#include "Vh/Ui/Game/GmDoll.h"
#include "Vh/Ui/Game/GmPosseRoster.h"
#include "Vh/Ui/Game/GmWalk.h"
#include "Vh/Ui/Game/StStatus.h"
#include "Vh/Ui/Loading/LdFrame.h"
#include "Vh/Ui/Pregame/UiCardSelect.h"
#include "Vh/Ui/Pregame/UiPregame.h"
#include "Vh/Ui/UiGame.h"
#include "Vh/Ui/UiGameWindows.h"
#include "Vh/Ui/UiRoot.h"
#include "bench/AllocCount.h"
#include "bench/BenchRampMap.h"
#include "tests/TestUtil/AgentView/AvCallLog.h"
#include "tests/TestUtil/Composite/CpsDataWriter.h"
#include "tests/TestUtil/Composite/CpsFakes.h"
#include "tests/TestUtil/Gr/DdiRecorder.h"
#include "tests/TestUtil/Gr/GrSceneObjects.h"
#include "tests/TestUtil/Map/MapFileBuilder.h"
#include "tests/TestUtil/Model/ModelFake.h"
#include "tests/TestUtil/Pref/PrefFakes.h"
#include "tests/TestUtil/Ui/GmPlayerFake.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

constexpr uint32_t FRAME_MS = 16;
constexpr unsigned WARM_FRAMES = 8;

// The framework and the root on a recorded device for one benchmark.
class CUiRootBench {
public:
    explicit CUiRootBench(uint32_t caps = 0) {
        m_recorder.caps = caps;
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        GrDeviceResetInterfaceChoice();
        m_device = GrDeviceCreate(DDI_INTERFACE_GLES3, 0, nullptr);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        FrameInitialize(m_device);
        UiCreateRoot();
    }
    ~CUiRootBench() {
        FrameShutdown();
        DlgMsgReleaseImageList();
        CtlEditEnableOnScreenKeyboard(false);
        HandleClose(HandleFrom(m_device));
        GrDeviceShutdown();
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        IoShutdown();
    }
    CUiRootBench(const CUiRootBench&) = delete;
    CUiRootBench& operator=(const CUiRootBench&) = delete;

    CDdiRecorder& Recorder() {
        return m_recorder;
    }

private:
    CDdiRecorder m_recorder{DDI_INTERFACE_GLES3};
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
    HGrDevice m_device = nullptr;
};

void RootFrame() {
    const FrameMsgFrame frame{float(FRAME_MS) / 1000.0f, float(FRAME_MS) / 1000.0f, 0};
    FrameBroadcastInternal(FRAME_MSG_FRAME, reinterpret_cast<uintptr_t>(&frame), 0);
    FrameTextStep(FRAME_MS);
}

void DirectChores() {
    DownloadFlush();
    GcApiSetMsgQueueFlushMs(uint32_t(MissionCliConfigGetValue("MsgQueueFlushMs", 16)));
    TextUpdate(FRAME_MS);
}

void BM_UiRootFrameChores(benchmark::State& state) {
    CUiRootBench bench;
    for (unsigned i = 0; i < WARM_FRAMES; ++i)
        RootFrame();
    const uint64_t before = s_allocs.load();
    uint64_t frames = 0;
    for (auto _ : state) {
        RootFrame();
        ++frames;
    }
    state.counters["allocs/frame"] = frames ? double(s_allocs.load() - before) / double(frames) : 0;
}
BENCHMARK(BM_UiRootFrameChores);

void BM_UiRootChoresDirect(benchmark::State& state) {
    CUiRootBench bench;
    for (unsigned i = 0; i < WARM_FRAMES; ++i)
        DirectChores();
    const uint64_t before = s_allocs.load();
    uint64_t frames = 0;
    for (auto _ : state) {
        DirectChores();
        ++frames;
    }
    state.counters["allocs/frame"] = frames ? double(s_allocs.load() - before) / double(frames) : 0;
}
BENCHMARK(BM_UiRootChoresDirect);

// The download's progress as the loading screen polls it: one key.
void PollUnchanged(uint32_t* key, uint32_t* percent, uint32_t* state, uint32_t* bytes,
                   uint32_t* rate, int32_t* files) {
    *key = 0x1234;
    *percent = 40;
    *state = 2;
    *bytes = 4 << 20;
    *rate = 100 << 10;
    *files = 12;
}

bool KnownServer(IoAddress* out) {
    *out = IoAddress{};
    out->address = 0x0100007f;
    return true;
}

const LdDownload kLoadingDownload{[] {}, [] {}, [](bool, bool) {}, [] {}, PollUnchanged};

void LoadingTick() {
    const FrameMsgTick tick{float(FRAME_MS) / 1000.0f, float(FRAME_MS) / 1000.0f};
    FrameBroadcastInternal(FRAME_MSG_TICK, reinterpret_cast<uintptr_t>(&tick), 0);
}

void BM_LdFrameTickUnchangedKey(benchmark::State& state) {
    CUiRootBench bench;
    LdFrameSetDownload(&kLoadingDownload);
    LdFrameSetServerAddressProc(KnownServer);
    const LdCreateParam param{20, 0, 0};
    const FrameId frame = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 0, LdFrameProc,
                                      reinterpret_cast<uintptr_t>(&param), u"Loading");
    for (unsigned i = 0; i < WARM_FRAMES; ++i)
        LoadingTick();
    const uint64_t before = s_allocs.load();
    uint64_t frames = 0;
    for (auto _ : state) {
        LoadingTick();
        ++frames;
    }
    state.counters["allocs/frame"] = frames ? double(s_allocs.load() - before) / double(frames) : 0;
    FrameDestroy(frame);
    LdFrameSetDownload(nullptr);
    LdFrameSetServerAddressProc(nullptr);
}
BENCHMARK(BM_LdFrameTickUnchangedKey);

void BM_LdFramePollDirect(benchmark::State& state) {
    uint32_t key = 0, percent = 0, progress = 0, bytes = 0, rate = 0;
    int32_t files = 0;
    for (auto _ : state) {
        PollUnchanged(&key, &percent, &progress, &bytes, &rate, &files);
        benchmark::DoNotOptimize(key);
        benchmark::DoNotOptimize(TimeGetRealMs());
    }
}
BENCHMARK(BM_LdFramePollDirect);

// The pre-game screen at the character selection with eight empty slots.
void BM_UiRootPregameFrame(benchmark::State& state) {
    static UiGameWindows windows{};
    windows.dnStatProc = DnStatProc;
    UiGameSetWindows(&windows);
    CUiRootBench bench;
    const FrameId pregame =
        FrameGetChild(FrameGetChild(UiGetRoot(), UI_ROOT_CHILD_GAME), UI_GAME_CHILD_PREGAME);
    FrameSendMsg(pregame, PREGAME_MSG_LOGIN_DONE, 0, 0);
    const FrameId select = FrameGetChild(pregame, PREGAME_CHILD_SELECT);
    for (unsigned i = 0; i < 8; ++i) {
        ChSelectSlot empty{nullptr, nullptr};
        FrameNotifyParent(select, CHSELECT_NOTIFY_SLOT, reinterpret_cast<uintptr_t>(&empty), 0);
    }
    const float elapsed = float(FRAME_MS) / 1000.0f;
    auto frame = [&] {
        RootFrame();
        FrameBroadcastInternal(FRAME_MSG_PREPARE, reinterpret_cast<uintptr_t>(&elapsed), 0);
    };
    for (unsigned i = 0; i < WARM_FRAMES; ++i)
        frame();
    const uint64_t before = s_allocs.load();
    uint64_t frames = 0;
    for (auto _ : state) {
        frame();
        ++frames;
    }
    state.counters["allocs/frame"] = frames ? double(s_allocs.load() - before) / double(frames) : 0;
    state.counters["slots"] = double(PregameSlotCount());
    UiGameSetWindows(nullptr);
}
BENCHMARK(BM_UiRootPregameFrame);

}  // namespace

// A current map of 2 x 2 chunks whose ground rises by 0.5 a unit towards
// -x, every chunk drawn as its two root triangles; an agent view walking on
// it that the camera follows.
class CGmCamBench {
public:
    CGmCamBench() {
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        m_file = BenchRampMapCreate("vh-camera-bench.map");
        m_av.agents[7] = CAvCallLog::Agent{AvVec3{-1000.0f, 0.0f, -600.0f}, 100.0f};
        GmCamRestoreForTest();
        GmCamFollowAgent(7);
        // A low, near view: the profile correction and the push-out work.
        GmCamZoom(2.0f);
        GmCamRotate(4, Coord2f{0.0f, 150.0f});
    }
    ~CGmCamBench() {
        GmCamRestoreForTest();
        MapDestroy();
        GrLightShutdown();
        std::filesystem::remove(m_file);
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
    }
    CGmCamBench(const CGmCamBench&) = delete;
    CGmCamBench& operator=(const CGmCamBench&) = delete;

    void Frame() {
        // The agent walks back and forth along y.
        m_step = (m_step + 1) % 400;
        m_av.agents[7].position.y = float(m_step < 200 ? m_step : 400 - m_step) * 2.0f;
        GmCamUpdate(float(FRAME_MS) / 1000.0f, &m_eye, &m_lookAt, &m_fov);
    }
    float Sink() const {
        return m_eye.z + m_lookAt.z + m_fov;
    }

private:
    CModelFake m_models;
    CAvCallLog m_av;
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
    std::filesystem::path m_file;
    uint32_t m_step = 0;
    Coord3f m_eye{};
    Coord3f m_lookAt{};
    float m_fov = 0.0f;
};

void BM_GmCamFollowFrame(benchmark::State& state) {
    CGmCamBench bench;
    for (unsigned i = 0; i < WARM_FRAMES; ++i)
        bench.Frame();
    const uint64_t before = s_allocs.load();
    uint64_t frames = 0;
    for (auto _ : state) {
        bench.Frame();
        ++frames;
    }
    benchmark::DoNotOptimize(bench.Sink());
    state.counters["allocs/frame"] = frames ? double(s_allocs.load() - before) / double(frames) : 0;
}
BENCHMARK(BM_GmCamFollowFrame);

void BM_GmCamStepWithoutTerrain(benchmark::State& state) {
    CGmCamState cam;
    cam.Reset(1.3f);
    cam.flags = GM_CAM_FLAG_NO_CLIP | GM_CAM_FLAG_NO_TERRAIN;
    uint32_t step = 0;
    for (auto _ : state) {
        step = (step + 1) % 400;
        const float y = float(step < 200 ? step : 400 - step) * 2.0f;
        cam.Step(float(FRAME_MS) / 1000.0f, 6.0f, Coord3f{-1000.0f, y, -680.0f},
                 Coord2f{1.0f, 0.0f}, 1.3f);
        benchmark::DoNotOptimize(cam.eye.current.z);
    }
}
BENCHMARK(BM_GmCamStepWithoutTerrain);

namespace {

// The icon ids a skill bar shows.
constexpr uint32_t ICON_BENCH_IDS = 64;

// A recorded device in an interactive context, without the framework.
class CIconCacheBench {
public:
    CIconCacheBench() {
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        GrDeviceResetInterfaceChoice();
        m_device = GrDeviceCreate(DDI_INTERFACE_GLES3, 0, nullptr);
    }
    ~CIconCacheBench() {
        HandleClose(HandleFrom(m_device));
        GrDeviceShutdown();
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        IoShutdown();
    }
    CIconCacheBench(const CIconCacheBench&) = delete;
    CIconCacheBench& operator=(const CIconCacheBench&) = delete;

private:
    CDdiRecorder m_recorder{DDI_INTERFACE_GLES3};
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
    HGrDevice m_device = nullptr;
};

void BM_GmCtlTextureCacheGet(benchmark::State& state) {
    CIconCacheBench bench;
    {
        GmCtlTextureCache cache;
        for (uint32_t id = 1; id <= ICON_BENCH_IDS; ++id)
            cache.AddRef(id);
        uint32_t id = 0;
        for (auto _ : state) {
            HGrTexture texture = nullptr;
            cache.Get(id % ICON_BENCH_IDS + 1, &texture);
            benchmark::DoNotOptimize(texture);
            HandleClose(HandleFrom(texture));
            id += 7;
        }
        for (uint32_t icon = 1; icon <= ICON_BENCH_IDS; ++icon)
            cache.Release(icon);
    }
}
BENCHMARK(BM_GmCtlTextureCacheGet);

struct IconBenchRecord : THashKeyVal<uint32_t> {
    explicit IconBenchRecord(uint32_t fileId) : THashKeyVal<uint32_t>(fileId) {}
    THashLink<IconBenchRecord> link;
};

void BM_GmCtlTextureCacheHashPeer(benchmark::State& state) {
    THash<IconBenchRecord> table(&IconBenchRecord::link, GM_CTL_TEXTURE_CACHE_SLOTS);
    for (uint32_t id = 1; id <= ICON_BENCH_IDS; ++id)
        table.Add(new IconBenchRecord(id));
    uint32_t id = 0;
    for (auto _ : state) {
        IconBenchRecord* record = table.Find(id % ICON_BENCH_IDS + 1);
        benchmark::DoNotOptimize(record);
        table.MoveToTail(record);
        id += 7;
    }
    table.DeleteAll();
}
BENCHMARK(BM_GmCtlTextureCacheHashPeer);

// The character selection's refresh of 12 slots: the build from the
// network client's records, the stored slot order applied and the type
// sort (sort order 2), against std::sort of the same 12 records by the same
// key (PvP first, then the others, each by name) read once per record.
// Targets: at most 0.2 ms of CPU, at most 3x the peer, one allocation (the
// list's array) per refresh.
constexpr uint32_t CH_LIST_BENCH_SLOTS = 12;

class CChListBench {
public:
    CChListBench() {
        PrefSetLocalPath(u"/nonexistent/vh-chlist-bench/Prefs.ini");
        PrefStartup();
        GcSessionState& session = GcSession();
        session.characters.SetCount(0);
        static const char16_t* const names[CH_LIST_BENCH_SLOTS] = {
            u"Zed Arrow", u"Anna Birk", u"Mara Lune",  u"Cal Reed",  u"Oska Fenn", u"Bryn Tal",
            u"Ilse Dorn", u"Tomas Vey", u"Perrin Ash", u"Wren Holt", u"Eda Mos",   u"Kai Strand"};
        for (uint32_t i = 0; i < CH_LIST_BENCH_SLOTS; ++i) {
            GcCharacter record{};
            StrCopy(record.name, names[i], 20);
            uint32_t words[MISSION_SUMMARY_WORDS] = {};
            words[0] = 3u << 20;       // a profession
            words[1] = i & 1 ? 0 : 2;  // chapter
            words[25] = i & 1;         // PvP
            words[23] = 20 + i;        // the map
            TArray<uint8_t> bytes;
            MissionCliSummaryWrite(words, &bytes);
            record.summaryBytes = bytes.Count();
            std::memcpy(record.summary, bytes.Ptr(), bytes.Count());
            session.characters.Add(record);
            m_pvp[i] = i & 1;
        }
        // Slots in reverse name order.
        char16_t order[CH_LIST_BENCH_SLOTS / 2 + 1] = {};
        for (uint32_t k = 0; k < CH_LIST_BENCH_SLOTS; ++k) {
            const uint32_t byte = CH_LIST_BENCH_SLOTS - k;
            order[k / 2] = char16_t(k & 1 ? order[k / 2] | byte << 8 : byte);
        }
        PrefSetString(PREF_STRING_SLOT_ORDER, order);
    }
    ~CChListBench() {
        GcSession().characters.SetCount(0);
        PrefReset();
        PrefSetLocalPath(nullptr);
    }
    CChListBench(const CChListBench&) = delete;
    CChListBench& operator=(const CChListBench&) = delete;

    CPrefFakeHost m_prefTimers;  // the save timers without an event context
    uint32_t m_pvp[CH_LIST_BENCH_SLOTS] = {};
};

void BM_UiChListRefreshTwelve(benchmark::State& state) {
    CChListBench bench;
    uint64_t runs = 0;
    const uint64_t before = s_allocs.load();
    for (auto _ : state) {
        TArray<CharListEntry> list;
        UiChListBuild(&list, CH_LIST_BENCH_SLOTS);
        UiChListApplyOrder(&list);
        UiChListSort(&list, UI_CH_LIST_SORT_TYPE);
        benchmark::DoNotOptimize(list.Ptr());
        ++runs;
    }
    state.counters["allocs/refresh"] = runs ? double(s_allocs.load() - before) / double(runs) : 0;
}
BENCHMARK(BM_UiChListRefreshTwelve)->Unit(benchmark::kMicrosecond);

struct ChListBenchKeyed {
    uint32_t pvp;
    CharListEntry entry;
};

void BM_PeerStdSortTwelve(benchmark::State& state) {
    CChListBench bench;
    ChListBenchKeyed records[CH_LIST_BENCH_SLOTS];
    for (uint32_t i = 0; i < CH_LIST_BENCH_SLOTS; ++i) {
        records[i].pvp = bench.m_pvp[i];
        records[i].entry.index = -1;
        GcApiGetCharacter(i, &records[i].entry.record);
    }
    for (auto _ : state) {
        ChListBenchKeyed sorted[CH_LIST_BENCH_SLOTS];
        std::memcpy(sorted, records, sizeof(records));
        std::sort(sorted, sorted + CH_LIST_BENCH_SLOTS,
                  [](const ChListBenchKeyed& a, const ChListBenchKeyed& b) {
                      if (a.pvp != b.pvp)
                          return a.pvp != 0;
                      return StrCmp(a.entry.record.name, b.entry.record.name) < 0;
                  });
        benchmark::DoNotOptimize(sorted);
    }
}
BENCHMARK(BM_PeerStdSortTwelve)->Unit(benchmark::kMicrosecond);

// A skill bar and an open skill list: 100 skill images with their skills,
// a recharge clock and an adrenaline fill each, advanced and drawn for one
// frame on the recorded device (the framework's time and frame events of
// 16 ms), against 100 frames with two counting thin bars each, which the
// same frame advances and draws. The icon files are missing from the
// archive, so every image also keeps its download marker polling.
constexpr uint32_t SK_BENCH_IMAGES = 100;
constexpr float SK_BENCH_RECHARGE_ELAPSED = 1000;

class CSkImageBench {
public:
    explicit CSkImageBench(uint32_t caps = 0) {
        m_recorder.caps = caps;
        // The default archive is set on the default property context.
        const std::filesystem::path path =
            std::filesystem::temp_directory_path() /
            ("skimage-bench-" +
             std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".dat");
        m_path = path.u16string();
        uint32_t error = 0;
        m_archive =
            FileArchiveOpen(m_path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        if (m_archive)
            FileArchiveSetDefault(m_archive);
        // The recorder's call trace would allocate a line per draw.
        m_recorder.traceCalls = false;
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        GrDeviceResetInterfaceChoice();
        m_device = GrDeviceCreate(DDI_INTERFACE_GLES3, 0, nullptr);
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        FrameInitialize(m_device);
    }
    ~CSkImageBench() {
        FrameShutdown();
        HandleClose(HandleFrom(m_device));
        GrDeviceShutdown();
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
        if (m_archive)
            HandleClose(HandleFrom(m_archive));
        IoShutdown();
        std::error_code ignored;
        std::filesystem::remove(std::filesystem::path(m_path), ignored);
    }
    CSkImageBench(const CSkImageBench&) = delete;
    CSkImageBench& operator=(const CSkImageBench&) = delete;

    static void Place(FrameId frameId, uint32_t i) {
        const float offset[2] = {float(i % 10) * 60, float(i / 10) * 60}, size[2] = {56, 56};
        FrameSetRect(frameId, offset, size);
    }
    // One frame of the framework: its time event (the frames' ticks), then
    // its layout, content and render steps on the recorded device.
    void Step() {
        uint32_t ms = FRAME_MS;
        uint32_t stop = 0;
        EventInfo time{0, EVENT_TIME, sizeof(ms), &stop, nullptr};
        FrameOnTime(&time, &ms);
        const float seconds = float(FRAME_MS) / 1000.0f;
        FrameLayoutPass();
        FrameContentStep(seconds);
        GrDeviceBeginSubFrame(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, 0xFF000000);
        FrameCacheRender(seconds);
        GrDeviceEndSubFrame(m_device);
        // The recorder keeps one frame's records (its own growth is no
        // cost of the frames').
        m_renders += m_recorder.executions;
        m_recorder.Clear();
    }

    bool Ready() const {
        return m_archive != nullptr;
    }
    // Waits for the archive's commit of its creation, whose last header
    // write an I/O worker would otherwise allocate for during a measurement.
    void Settle() {
        if (m_archive)
            FileArchiveFlush(m_archive);
        ExeArchiveWaitIdle();
    }
    uint64_t Renders() const {
        return m_renders;
    }

private:
    CDdiRecorder m_recorder{DDI_INTERFACE_GLES3};
    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
    HGrDevice m_device = nullptr;
    HArchive m_archive = nullptr;
    std::u16string m_path;
    uint64_t m_renders = 0;
};

template <class Make>
void SkImageBenchRun(benchmark::State& state, const Make& make) {
    CSkImageBench bench;
    if (!bench.Ready()) {
        state.SkipWithError("no archive");
        return;
    }
    for (uint32_t i = 0; i < SK_BENCH_IMAGES; ++i)
        make(i);
    for (unsigned i = 0; i < WARM_FRAMES * 8; ++i)
        bench.Step();
    const uint64_t before = s_allocs.load();
    const uint64_t renders = bench.Renders();
    uint64_t frames = 0;
    for (auto _ : state) {
        bench.Step();
        ++frames;
    }
    state.counters["allocs/frame"] = frames ? double(s_allocs.load() - before) / double(frames) : 0;
    state.counters["renders/frame"] =
        frames ? double(bench.Renders() - renders) / double(frames) : 0;
    float elapsed = 0, total = 0;
    const FrameId clock = FrameGetChild(FrameGetChild(0, 1), GM_CTL_SK_CHILD_RECHARGE);
    if (clock && GmCtlSkRechargeGetTime(clock, &elapsed, &total))
        state.counters["clock s/frame"] =
            double(elapsed - SK_BENCH_RECHARGE_ELAPSED) / double(frames + WARM_FRAMES * 8);
}

void BM_GmCtlSkImageFrame(benchmark::State& state) {
    uint32_t skill = 1;
    // The argument's bits: 1 the recharge clock, 2 the adrenaline fill.
    const auto children = uint32_t(state.range(0));
    SkImageBenchRun(state, [&skill, children](uint32_t i) {
        const FrameId image = FrameCreate(0, GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAME, i + 1,
                                          GmCtlSkImageProc, 0, nullptr);
        CSkImageBench::Place(image, i);
        while (skill < SKILLS && !ConstSkillGetData(skill)->iconFileId)
            ++skill;
        FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_SKILL, skill < SKILLS ? skill++ : 0, 0);
        const GmCtlSkImageTime recharge{SK_BENCH_RECHARGE_ELAPSED, 2 * SK_BENCH_RECHARGE_ELAPSED};
        if (children & 1)
            FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_RECHARGE,
                         reinterpret_cast<uintptr_t>(&recharge), 0);
        const GmCtlSkImageAdrenaline adrenaline{3, 8};
        if (children & 2)
            FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SET_ADRENALINE,
                         reinterpret_cast<uintptr_t>(&adrenaline), 0);
    });
}
BENCHMARK(BM_GmCtlSkImageFrame)->Arg(3)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_SkImagePeerCountingBars(benchmark::State& state) {
    SkImageBenchRun(state, [](uint32_t i) {
        const FrameId holder = FrameCreate(0, 0, i + 1, FrameDefProc, 0, nullptr);
        CSkImageBench::Place(holder, i);
        for (uint32_t code = 0; code < 2; ++code) {
            const FrameId bar = FrameCreate(holder, 128, code, UiCtlProgressRectProc, 0, nullptr);
            FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_MAX, 1000000, 0);
            FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_VALUE, 1000000, 0);
            const float rate = -1;
            FrameSendMsg(bar, CTL_PROGRESS_MSG_SET_RATE, reinterpret_cast<uintptr_t>(&rate), 0);
        }
    });
}
BENCHMARK(BM_SkImagePeerCountingBars)->Unit(benchmark::kMicrosecond);

// Eight previews of profession 1 on the model fake, their composites built.
class CChModelBench {
public:
    static constexpr uint32_t PREVIEWS = 8;
    static constexpr uint32_t SKELETON = 0x4300;
    static constexpr uint32_t PART = 0x4301;

    CChModelBench() {
        m_previous = PropContextGet();
        m_context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_context);
        CCpsDataWriter w(1);
        w.Record(0);
        w.Record(CCpsDataWriter::Info(2, 1), {{0, SKELETON}});
        const uint32_t types[] = {11, 13, 3, 4, 5, 6};
        for (uint32_t i = 0; i < 6; ++i) {
            w.Record(CCpsDataWriter::Info(types[i], 1), {{0, PART}, {1, 0x4402 + 0x10 * i}});
            w.Ids(0, 1, types[i], {uint16_t(2 + i)});
        }
        w.Ids(0, 1, 2, {1});
        const std::vector<uint8_t> bytes = w.Build();
        CompositeDataParse(bytes.data(), uint32_t(bytes.size()));
        m_graphics =
            HandleAs<HGrModel>(HandleCreate(new CGraphics, "HGrModelBench", HandleKey("chmb")));
        CModelFake::File body;
        body.graphics = {m_graphics};
        body.sequences = {{0x8985fc38, 1.0f}};
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(SKELETON, path);
        m_models.AddFile(path, body);
        m_models.texturesFromCreate = true;  // the composite paints its own blit textures
        for (uint32_t i = 0; i < PREVIEWS; ++i) {
            m_previews[i] = CUiChModel::New();
            m_previews[i]->SetPosition(Coord3f{float(i) * 60, 0, 0});
            m_previews[i]->SetAppearance(1u << 20);
        }
        CompositeProcessPending();
    }
    ~CChModelBench() {
        for (CUiChModel* preview : m_previews)
            preview->Release();
        CompositeShutdown();
        CompositeDataFree();
        HandleClose(HandleFrom(m_graphics));
        PropContextSet(m_previous);
        PropContextDestroy(m_context);
    }
    CChModelBench(const CChModelBench&) = delete;
    CChModelBench& operator=(const CChModelBench&) = delete;

    CUiChModel* m_previews[PREVIEWS] = {};
    CModelFake& Models() {
        return m_models;
    }

private:
    class CGraphics : public CHandleObject {};

    PropContext* m_previous = nullptr;
    PropContext* m_context = nullptr;
    CModelFake m_models;
    CCpsTextureFake m_textures;
    CCpsGameFake m_game;
    HGrModel m_graphics = nullptr;
};

void BM_UiChModelUpdateEight(benchmark::State& state) {
    CChModelBench bench;
    TArray<HGrModel> drawn(64);
    const auto frame = [&] {
        drawn.Trim(0);
        for (CUiChModel* preview : bench.m_previews)
            preview->Update(float(FRAME_MS) / 1000.0f, &drawn);
    };
    for (unsigned i = 0; i < WARM_FRAMES; ++i)
        frame();
    const uint64_t before = s_allocs.load();
    uint64_t frames = 0;
    for (auto _ : state) {
        frame();
        benchmark::DoNotOptimize(drawn.Ptr());
        ++frames;
    }
    state.counters["allocs/frame"] = frames ? double(s_allocs.load() - before) / double(frames) : 0;
}
BENCHMARK(BM_UiChModelUpdateEight);

void BM_PeerModelAnimateEight(benchmark::State& state) {
    CChModelBench bench;
    TArray<HGrModel> drawn(64);
    const auto frame = [&] {
        drawn.Trim(0);
        for (CUiChModel* preview : bench.m_previews)
            ModelAnimate(preview->Model(), float(FRAME_MS) / 1000.0f, &drawn, 0);
    };
    for (unsigned i = 0; i < WARM_FRAMES; ++i)
        frame();
    const uint64_t before = s_allocs.load();
    uint64_t frames = 0;
    for (auto _ : state) {
        frame();
        benchmark::DoNotOptimize(drawn.Ptr());
        ++frames;
    }
    state.counters["allocs/frame"] = frames ? double(s_allocs.load() - before) / double(frames) : 0;
}
BENCHMARK(BM_PeerModelAnimateEight);

// The pre-game scene's files on the previews' model fake (chapter 1's scene
// models and the preview body with its idle sequence), then chapter 1's
// scene made again now that they are there, with the preferences at prefs.
void PregameBenchScene(CChModelBench& previews, CGrSceneObjects& objects, const char16_t* prefs) {
    CModelFake::File scene;
    scene.graphics = {
        objects.Model({HandleFrom(objects.Geoset({{0, 0, 0}}))}, {objects.Material(1)})};
    const auto path = [](uint32_t id) {
        char16_t name[FILE_ID_PATH_CHARS];
        FileIdToPath(id, name);
        return std::u16string(name);
    };
    for (uint32_t id : {386733u, 386743u, 386736u, 386737u, 386738u})
        previews.Models().AddFile(path(id), scene);
    CModelFake::File body = scene;
    body.sequences = {{0x8985fc38, 1.0f}};
    previews.Models().AddFile(path(CChModelBench::SKELETON), body);
    PrefSetLocalPath(prefs);
    PrefStartup();
    PrefSetValue(PREF_VALUE_PREGAME_SCENE, 1);
    PrefSetValue(PREF_VALUE_PREGAME_SCENE, 0);
}

// The pre-game screen at the selection in front of chapter 1's scene (its
// files on the model fake, each with one graphics model), eight named
// previews of writer-made composites, the first focused: the root's frame,
// the screen's springs and previews, and the 3-D pass with the scene's
// post-processed render, against BM_UiRootPregameFrame (no scene drawn, no
// previews). Target: at most 2 ms of CPU a frame; a steady frame allocates
// nothing.
void BM_UiPregameSceneFrame(benchmark::State& state) {
    static UiGameWindows windows{};
    windows.dnStatProc = DnStatProc;
    UiGameSetWindows(&windows);
    CUiRootBench bench;
    CChModelBench previews;
    CGrSceneObjects objects;
    PregameBenchScene(previews, objects, u"/nonexistent/vh-pregame-bench/Prefs.ini");
    const FrameId pregame =
        FrameGetChild(FrameGetChild(UiGetRoot(), UI_ROOT_CHILD_GAME), UI_GAME_CHILD_PREGAME);
    FrameSendMsg(pregame, PREGAME_MSG_LOGIN_DONE, 0, 0);
    const FrameId select = FrameGetChild(pregame, PREGAME_CHILD_SELECT);
    for (unsigned i = 0; i < CChModelBench::PREVIEWS; ++i) {
        GcCharacter record{};
        record.name[0] = char16_t(u'A' + i);
        const uint8_t summary[] = {0, 0, 0x10, 0, 0, 0, 0, 0};
        record.summaryBytes = sizeof(summary);
        std::memcpy(record.summary, summary, sizeof(summary));
        ChSelectSlot slot{&record, previews.m_previews[i]};
        FrameNotifyParent(select, CHSELECT_NOTIFY_SLOT, reinterpret_cast<uintptr_t>(&slot), 0);
    }
    // The recording back end keeps no text of each call (its records are
    // the double's, not the frame's, cost).
    bench.Recorder().traceCalls = false;
    const char16_t first[] = {u'A', 0};
    FrameNotifyParent(select, CHSELECT_NOTIFY_SELECTED, reinterpret_cast<uintptr_t>(first), 0);
    // The fakes' records of every call would grow now and then: the model
    // fake keeps none, the device's record is emptied (its storage kept)
    // after each frame, so the count is the product's alone.
    previews.Models().recordAnimations = false;
    const float elapsed = float(FRAME_MS) / 1000.0f;
    auto frame = [&] {
        RootFrame();
        FrameLayoutPass();
        FrameBroadcastInternal(FRAME_MSG_PREPARE, reinterpret_cast<uintptr_t>(&elapsed), 0);
        FrameContentStep(elapsed);
        GrDeviceBeginSubFrame(nullptr, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, 0);
        FrameCacheRender(elapsed);
        GrDeviceEndSubFrame(nullptr);
        bench.Recorder().Clear();
    };
    for (unsigned i = 0; i < WARM_FRAMES * 8; ++i)
        frame();
    const uint64_t before = s_allocs.load();
    uint64_t frames = 0;
    for (auto _ : state) {
        frame();
        ++frames;
    }
    state.counters["allocs/frame"] = frames ? double(s_allocs.load() - before) / double(frames) : 0;
    state.counters["slots"] = double(PregameSlotCount());
    state.counters["chapter"] = double(PregameGetChapter());
    // The slots let their previews go before the previews' composites do.
    FrameNotifyParent(select, CHSELECT_NOTIFY_LIST_RESET, 0, 0);
    PrefReset();
    PrefSetLocalPath(nullptr);
    UiGameSetWindows(nullptr);
}
BENCHMARK(BM_UiPregameSceneFrame)->Unit(benchmark::kMicrosecond);
// The character selector with twelve cards (eight named, four empty) on its
// card carousel, a whole frame of the framework on the recorded device with
// render targets: the frame's prepare step (the carousel's springs, picking
// ray and card placement, the selector's portrait pass), layout, content and
// the carousel's 3-D pass. A steady frame allocates nothing, and portraits
// whose previews did not change are not drawn again (portraits/frame 0).
// The peer is one viewport frame drawing twelve prebuilt quads through the
// same kind of camera each frame: the least a 3-D row of twelve cards costs.
constexpr uint32_t CARDS_BENCH_CARDS = 12;
constexpr uint32_t CARDS_BENCH_RENDER_TARGETS = 0x100000;

void CardsBenchStep(CSkImageBench* bench) {
    float seconds = float(FRAME_MS) / 1000.0f;
    FrameBroadcastInternal(FRAME_MSG_PREPARE, reinterpret_cast<uintptr_t>(&seconds), 0);
    bench->Step();
}

void BM_UiChSelectorTwelveCards(benchmark::State& state) {
    CSkImageBench bench(CARDS_BENCH_RENDER_TARGETS);
    if (!bench.Ready()) {
        state.SkipWithError("no archive");
        return;
    }
    const FrameId selector = FrameCreate(0, 0, 1, UiChSelectorProc, 0, nullptr);
    const float offset[2] = {0, 0}, size[2] = {1024, 256};
    FrameSetRect(selector, offset, size);
    for (uint32_t i = 0; i < CARDS_BENCH_CARDS; ++i) {
        GcCharacter record{};
        record.name[0] = char16_t(u'A' + i);
        const ChSelectSlot slot{&record, nullptr};
        FrameSendMsg(selector, CHSELECTOR_MSG_ADD_CARD,
                     i % 3 == 2 ? 0 : reinterpret_cast<uintptr_t>(&slot), 0);
    }
    FrameSendMsg(selector, CHSELECTOR_MSG_SELECT, reinterpret_cast<uintptr_t>(u"A"), 0);
    for (unsigned i = 0; i < WARM_FRAMES * 8; ++i)
        CardsBenchStep(&bench);
    const uint64_t before = s_allocs.load();
    const uint32_t portraits = FrameSendMsg(selector, CHSELECTOR_MSG_RENDERS, 0, 0);
    uint64_t frames = 0;
    for (auto _ : state) {
        CardsBenchStep(&bench);
        ++frames;
    }
    const uint32_t drawn = FrameSendMsg(selector, CHSELECTOR_MSG_RENDERS, 0, 0) - portraits;
    state.counters["allocs/frame"] = frames ? double(s_allocs.load() - before) / double(frames) : 0;
    state.counters["portraits/frame"] = frames ? double(drawn) / double(frames) : 0;
    FrameDestroy(selector);
}
BENCHMARK(BM_UiChSelectorTwelveCards)->Unit(benchmark::kMicrosecond);

struct CardsBenchPeer {
    HGrModel quads[CARDS_BENCH_CARDS];
};

uint32_t CardsBenchPeerProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_RENDER_3D) {
        auto* peer = reinterpret_cast<CardsBenchPeer*>(FrameGetUserData(hdr->frameId));
        GrTransformPush(GR_TRANSFORM_PROJECTION);
        GrTransformPush(GR_TRANSFORM_VIEW);
        GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, Coord3f{0, 0, -1.3f}, Coord3f{0, 0, 0},
                          Coord3f{0, 1, 0});
        FrameSetPerspective(hdr->frameId, 1.3f, 100, 0);
        const uint32_t black = 0;
        GrDeviceBeginSubFrame(nullptr, DDI_CLEAR_DEPTH, black);
        GrModelArraySetFrustum(CARDS_BENCH_CARDS, peer->quads);
        GrDeviceRenderModels(nullptr, CARDS_BENCH_CARDS, peer->quads, 0);
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

void BM_PeerTwelveQuadsFrame(benchmark::State& state) {
    CSkImageBench bench(CARDS_BENCH_RENDER_TARGETS);
    if (!bench.Ready()) {
        state.SkipWithError("no archive");
        return;
    }
    CardsBenchPeer peer{};
    for (uint32_t i = 0; i < CARDS_BENCH_CARDS; ++i) {
        const float quad[4] = {-0.2f + 0.1f * float(i), -0.2f, 0.2f + 0.1f * float(i), 0.2f};
        peer.quads[i] = FrameModelCreateOutline(quad, 0xffffffff, 0xffffffff);
    }
    const FrameId frame = FrameCreate(0, FRAME_STYLE_VIEWPORT, 1, CardsBenchPeerProc, 0, nullptr);
    const float offset[2] = {0, 0}, size[2] = {1024, 256};
    FrameSetRect(frame, offset, size);
    FrameSetUserData(frame, reinterpret_cast<uintptr_t>(&peer));
    for (unsigned i = 0; i < WARM_FRAMES * 8; ++i)
        CardsBenchStep(&bench);
    const uint64_t before = s_allocs.load();
    uint64_t frames = 0;
    for (auto _ : state) {
        CardsBenchStep(&bench);
        ++frames;
    }
    state.counters["allocs/frame"] = frames ? double(s_allocs.load() - before) / double(frames) : 0;
    FrameDestroy(frame);
    for (HGrModel quad : peer.quads)
        HandleClose(HandleFrom(quad));
}
BENCHMARK(BM_PeerTwelveQuadsFrame)->Unit(benchmark::kMicrosecond);

// Sixteen character dolls of one appearance (an appearance picker's page)
// on writer-made composite data and the model fake, each advanced and drawn
// in its frame's 3-D pass for one frame of the framework on the recorded
// device, against sixteen viewport frames whose 3-D pass animates the same
// figures and draws them from a fixed camera. Target: at most 1.5 ms a
// frame; a steady frame allocates nothing.
class CDollBench {
public:
    static constexpr uint32_t DOLLS = 16;
    static constexpr uint32_t SKELETON = 0x4300;
    static constexpr uint32_t PART = 0x4301;

    CDollBench() {
        CCpsDataWriter w(1);
        w.Record(0);
        w.Record(CCpsDataWriter::Info(2, 1), {{0, SKELETON}});
        const uint32_t types[] = {11, 13, 3, 4, 5, 6};
        for (uint32_t i = 0; i < 6; ++i) {
            w.Record(CCpsDataWriter::Info(types[i], 1), {{0, PART}, {1, 0x4402 + 0x10 * i}});
            w.Ids(0, 1, types[i], {uint16_t(2 + i)});
        }
        w.Ids(0, 1, 2, {1});
        const std::vector<uint8_t> bytes = w.Build();
        CompositeDataParse(bytes.data(), uint32_t(bytes.size()));
        const float quad[4] = {-10, -10, 10, 10};
        m_graphics = FrameModelCreateOutline(quad, 0xffffffff, 0xffffffff);
        CModelFake::File body;
        body.graphics = {m_graphics};
        body.sequences = {{0x8985fc38, 1.0f}};
        body.upper = -70;
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(SKELETON, path);
        m_models.AddFile(path, body);
        m_models.texturesFromCreate = true;
        m_models.recordAnimations = false;
    }
    ~CDollBench() {
        for (uint32_t code = 1; code <= DOLLS; ++code)
            if (const FrameId frame = FrameGetChild(0, code))
                FrameDestroy(frame);
        CompositeShutdown();
        CompositeDataFree();
        HandleClose(HandleFrom(m_graphics));
        for (const CModelFake::File& file : m_files)
            HandleClose(HandleFrom(file.graphics[0]));
    }
    CDollBench(const CDollBench&) = delete;
    CDollBench& operator=(const CDollBench&) = delete;

    void Step() {
        CompositeProcessPending();
        m_frames.Step();
        // The fake logs every animation step; emptied in place, the log
        // keeps its capacity and the frame measures the product's own
        // allocations only.
        for (HModel model : m_separated)
            if (CModelFake::CModel* fake = m_models.Get(model))
                fake->animations.clear();
    }
    // Each figure draws graphics models of its own, as built figures do: a
    // model queued for drawing may not change until the frame ends.
    void Separate(HModel model) {
        CModelFake::CModel* fake = m_models.Get(model);
        if (!fake)
            return;
        const float quad[4] = {-10, -10, 10, 10};
        m_files.push_back(*fake->file);
        m_files.back().graphics = {FrameModelCreateOutline(quad, 0xffffffff, 0xffffffff)};
        fake->file = &m_files.back();
        m_separated.push_back(model);
    }
    bool Ready() const {
        return m_frames.Ready();
    }
    void Settle() {
        m_frames.Settle();
    }

private:
    // Declared first: the framework outlives the figures.
    CSkImageBench m_frames;
    CModelFake m_models;
    CCpsTextureFake m_textures;
    CCpsGameFake m_game;
    HGrModel m_graphics = nullptr;
    std::deque<CModelFake::File> m_files;
    std::vector<HModel> m_separated;
};

// The peer's frame: the figure animated and drawn from a fixed camera.
struct DollBenchPeer {
    HCompositePlayer composite;
    HModel model;
    TArray<HGrModel> parts;
};

uint32_t DollBenchPeerProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_RENDER_3D) {
        auto* peer = reinterpret_cast<DollBenchPeer*>(FrameGetUserData(hdr->frameId));
        const auto* render = reinterpret_cast<const FrameMsgRender3d*>(p1);
        peer->parts.SetCount(0);
        ModelAnimate(peer->model, render->elapsed, &peer->parts, 0);
        GrTransformPush(GR_TRANSFORM_PROJECTION);
        GrTransformPush(GR_TRANSFORM_VIEW);
        GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
        GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
        GrTransformLookAt(GR_TRANSFORM_VIEW, Coord3f{0, 110, -47}, Coord3f{0, 0, -34},
                          Coord3f{0, 0, -1});
        FrameSetPerspective(hdr->frameId, DOLL_FOV, DOLL_FAR, 0);
        const uint32_t black = 0xff000000u;
        GrDeviceBeginSubFrame(nullptr, DDI_CLEAR_DEPTH, black);
        if (peer->parts.Count()) {
            GrModelArraySetFrustum(peer->parts.Count(), peer->parts.Ptr());
            GrDeviceRenderModels(nullptr, peer->parts.Count(), peer->parts.Ptr(), 0);
        }
        GrTransformPop(GR_TRANSFORM_PROJECTION, 1);
        GrTransformPop(GR_TRANSFORM_VIEW, 1);
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

template <class Make, class Done>
void DollBenchRun(benchmark::State& state, const Make& make, const Done& done) {
    CDollBench bench;
    if (!bench.Ready()) {
        state.SkipWithError("no archive");
        return;
    }
    for (uint32_t i = 0; i < CDollBench::DOLLS; ++i)
        bench.Separate(make(i));
    for (unsigned i = 0; i < WARM_FRAMES * 8; ++i)
        bench.Step();
    const uint64_t before = s_allocs.load();
    uint64_t frames = 0;
    for (auto _ : state) {
        bench.Step();
        ++frames;
    }
    state.counters["allocs/frame"] = frames ? double(s_allocs.load() - before) / double(frames) : 0;
    done();
}

void BM_GmDollSixteen(benchmark::State& state) {
    DollBenchRun(
        state,
        [](uint32_t i) {
            const FrameId doll = FrameCreate(0, 0, i + 1, GmDollProc, 0, nullptr);
            CSkImageBench::Place(doll, i);
            FrameSendMsg(doll, DOLL_MSG_SET_APPEARANCE, 1u << 20, 0);
            GmDollState figure{};
            GmDollGetState(doll, &figure);
            return figure.model;
        },
        [] {});
}
BENCHMARK(BM_GmDollSixteen)->Unit(benchmark::kMicrosecond);

void BM_PeerModelDrawSixteen(benchmark::State& state) {
    std::vector<std::unique_ptr<DollBenchPeer>> peers;
    DollBenchRun(
        state,
        [&peers](uint32_t i) {
            const FrameId frame =
                FrameCreate(0, FRAME_STYLE_VIEWPORT, i + 1, DollBenchPeerProc, 0, nullptr);
            CSkImageBench::Place(frame, i);
            auto peer = std::make_unique<DollBenchPeer>();
            peer->composite =
                CompositeCreatePlayer(COMPOSITE_CREATE_SKELETON_2 | COMPOSITE_CREATE_MODEL_10, 0,
                                      1u << 20, Coord3f{0, 0, 0}, &peer->model, nullptr);
            FrameSetUserData(frame, reinterpret_cast<uintptr_t>(peer.get()));
            const HModel model = peer->model;
            peers.push_back(std::move(peer));
            return model;
        },
        [&peers] {
            for (auto& peer : peers) {
                HandleClose(HandleFrom(peer->model));
                HandleClose(HandleFrom(peer->composite));
            }
        });
}
BENCHMARK(BM_PeerModelDrawSixteen)->Unit(benchmark::kMicrosecond);

// The posse roster of eight entries (the player's doll, three heroes'
// dolls and four placeholders) on the same data, advanced and drawn for
// one frame as a window shows it on every frame. Target: at most 1 ms a
// frame; a steady frame allocates nothing.
void BM_GmPosseRosterEight(benchmark::State& state) {
    constexpr uint32_t player = 3, agent = 20, appearance = 1u << 20;
    CDollBench bench;
    if (!bench.Ready()) {
        state.SkipWithError("no archive");
        return;
    }
    CGmPlayerFake fake;
    fake.SetLocal(player, agent);
    const HCompositePlayer controlled =
        CompositeCreatePlayer(COMPOSITE_CREATE_SKELETON_2 | COMPOSITE_CREATE_MODEL_10, 0,
                              appearance, Coord3f{0, 0, 0}, nullptr, nullptr);
    CompositeSetControlledPlayer(controlled);
    for (uint32_t hero : {31u, 32u, 33u}) {
        fake.AddPartyHero(hero, player);
        CharClient::GrowLook(hero).composite = appearance;
    }
    const FrameId roster = FrameCreate(0, 0, 1, GmPosseRosterProc, 0, nullptr);
    const float offset[2] = {0, 0}, size[2] = {360, 68};
    FrameSetRect(roster, offset, size);
    uint32_t entries = 0;
    for (FrameId doll = FrameGetFirstChild(roster); doll; doll = FrameGetNextSibling(doll)) {
        GmDollState figure{};
        GmDollGetState(FrameGetChild(doll, AGENT_DOLL_CHILD_DOLL), &figure);
        bench.Separate(figure.model);
        ++entries;
    }
    for (unsigned i = 0; i < WARM_FRAMES * 8; ++i)
        bench.Step();
    bench.Settle();
    const uint64_t before = s_allocs.load();
    uint64_t frames = 0;
    for (auto _ : state) {
        bench.Step();
        ++frames;
    }
    // Read before the counters' own map allocates.
    const uint64_t allocs = s_allocs.load() - before;
    state.counters["allocs/frame"] = frames ? double(allocs) / double(frames) : 0;
    state.counters["allocs"] = double(allocs);
    state.counters["entries"] = double(entries);
    FrameDestroy(roster);
    CompositeSetControlledPlayer(nullptr);
    HandleClose(HandleFrom(controlled));
}
BENCHMARK(BM_GmPosseRosterEight)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// The movement controller's world: the character's facing, a count of the
// calls, a simulated clock of 60 ticks a second.
struct WalkBenchWorld {
    float facing[2] = {1.0f, 0.0f};
    AgentPoint position{1000.0f, 1000.0f, 0, 0};
    uint64_t calls = 0;
    uint32_t ms = 1000;
    uint32_t tick = 0;
};
WalkBenchWorld s_walkBench;

const GmWalkServices WALK_BENCH_SERVICES{
    [](uint32_t, uint32_t) { ++s_walkBench.calls; },
    [] {
        return Coord3f{1.0f, 0.0f, 0.3f};
    },
    [] { return false; },
    [](const Coord2f&) {},
    [] { ++s_walkBench.calls; },
    [](uint32_t) { return true; },
    [](uint32_t) {
        return Coord3f{0.0f, 0.0f, 0.0f};
    },
    [](const Coord2f&) {},
    [](const AgentPoint&) {},
    [](uint32_t) { return 9u; },
    [](uint32_t, AgentPoint* out) { *out = s_walkBench.position; },
    [](float out[2]) {
        out[0] = s_walkBench.facing[0];
        out[1] = s_walkBench.facing[1];
    },
    [] { return false; },
    [](const float*, float, float, float, bool) { ++s_walkBench.calls; },
    [](const AgentPoint&) { ++s_walkBench.calls; },
    [](float) { ++s_walkBench.calls; },
    [] { ++s_walkBench.calls; },
    [](const float unit[2]) {
        s_walkBench.facing[0] = unit[0];
        s_walkBench.facing[1] = unit[1];
        ++s_walkBench.calls;
    },
    [](const AgentPoint&) {},
    [](const float*, AgentPoint*) { return false; },
    [](uint32_t, AgentPoint*) { return false; },
    [](uint32_t, uint32_t*, uint32_t*) { return false; },
    [](uint32_t) { return false; },
    [] { return 0.7071f; },
    [](float, uint32_t) {},
    [](uint32_t) {},
};

uint32_t WalkBenchMs() {
    return s_walkBench.ms;
}
uint64_t WalkBenchFileTime() {
    return 0;
}

// 60 Hz: 17, 17 and 16 ms.
uint32_t WalkBenchAdvance() {
    const uint32_t ms = s_walkBench.tick++ % 3 == 2 ? 16 : 17;
    s_walkBench.ms += ms;
    return ms;
}

void BM_GmWalkTickForwardAndTurn(benchmark::State& state) {
    static constexpr TimeClock CLOCK{WalkBenchMs, WalkBenchFileTime};
    const TimeClock previous = TimeGetClock();
    TimeSetClock(&CLOCK);
    s_walkBench = WalkBenchWorld{};
    GmWalkRestoreForTest();
    GmWalkSetServices(&WALK_BENCH_SERVICES);
    GmWalkSetPlayer(7);
    bool handled = false;
    GmWalkKeyDown(GM_WALK_KEY_FORWARD, &handled);
    GmWalkKeyDown(GM_WALK_KEY_TURN_LEFT, &handled);
    for (unsigned i = 0; i < WARM_FRAMES; ++i)
        GmWalkTick(float(WalkBenchAdvance()) / 1000.0f);
    const uint64_t before = s_allocs.load();
    uint64_t ticks = 0;
    for (auto _ : state) {
        GmWalkTick(float(WalkBenchAdvance()) / 1000.0f);
        ++ticks;
    }
    state.counters["allocs/tick"] = ticks ? double(s_allocs.load() - before) / double(ticks) : 0;
    state.counters["calls/tick"] = ticks ? double(s_walkBench.calls) / double(ticks) : 0;
    GmWalkRestoreForTest();
    GmWalkSetServices(nullptr);
    TimeSetClock(previous.getMs ? &previous : nullptr);
}
BENCHMARK(BM_GmWalkTickForwardAndTurn);

void BM_PeerWalkTickByHand(benchmark::State& state) {
    s_walkBench = WalkBenchWorld{};
    for (auto _ : state) {
        const float elapsed = float(WalkBenchAdvance()) / 1000.0f;
        const float angle = std::atan2(s_walkBench.facing[1], s_walkBench.facing[0]) +
                            elapsed * 2.0f * 3.14159265f / 3.0f;
        s_walkBench.facing[0] = std::cos(angle);
        s_walkBench.facing[1] = std::sin(angle);
        const float direction[2] = {s_walkBench.facing[0], s_walkBench.facing[1]};
        benchmark::DoNotOptimize(direction);
        ++s_walkBench.calls;
    }
}
BENCHMARK(BM_PeerWalkTickByHand);

// The character creation screen in the sex state in front of chapter 1's
// scene (as BM_UiPregameSceneFrame's), on a recorded device that renders
// into textures: the whole frame (root, creation screen with its step strip
// and the sex step's carousel, the step's two previews advanced and drawn
// into their render targets, the pre-game screen's 3-D pass). The peer
// (BM_CrPeerSelectionTwoPreviews) is the same scene at the selection with
// the same two previews drawn by the pre-game screen itself. Target: at most
// 2 ms of CPU a frame; a steady frame allocates nothing.
constexpr uint32_t CR_BENCH_RENDER_TARGETS = 0x100000;
constexpr uint32_t CR_BENCH_CREATE_CODE = 40;
constexpr uint32_t CR_BENCH_PREVIEWS = 2;

void CrBenchRun(benchmark::State& state, bool creation, int nexts = 2) {
    static UiGameWindows windows{};
    windows.dnStatProc = DnStatProc;
    UiGameSetWindows(&windows);
    CUiRootBench bench(CR_BENCH_RENDER_TARGETS);
    CChModelBench previews;
    CGrSceneObjects objects;
    PregameBenchScene(previews, objects, u"/nonexistent/vh-create-bench/Prefs.ini");
    const FrameId game = FrameGetChild(UiGetRoot(), UI_ROOT_CHILD_GAME);
    const FrameId pregame = FrameGetChild(game, UI_GAME_CHILD_PREGAME);
    FrameSendMsg(pregame, PREGAME_MSG_LOGIN_DONE, 0, 0);
    const FrameId select = FrameGetChild(pregame, PREGAME_CHILD_SELECT);
    FrameId create = 0, sex = 0;
    if (creation) {
        static constexpr char FORMS[] =
            "[CharCreate-StateSex]\nDefSize=1024,768\n"
            "Sex=0,0,1024,768,LRTB\nState=0,0,1024,64,LRT\n"
            "StateNext=864,720,144,28,RB\nStatePrev=16,720,144,28,LB\n"
            "[CharCreate-StateAppearance]\nDefSize=1024,768\n"
            "Appearance=0,64,1024,704,LRTB\nState=0,0,1024,64,LRT\n"
            "StateNext=864,720,144,28,RB\nStatePrev=16,720,144,28,LB\n";
        FrameLoadFormsFromData(FORMS, sizeof(FORMS) - 1);
        const uintptr_t param[2] = {0, uintptr_t(pregame)};
        create =
            FrameCreate(game, FRAME_STYLE_FILL_PARENT, CR_BENCH_CREATE_CODE, CharCreateFrameProc,
                        reinterpret_cast<uintptr_t>(param), u"CharCreate");
        for (int step = 0; step < nexts; ++step)
            FrameNotifyParent(FrameGetChild(create, CHAR_CREATE_CHILD_NEXT), CTLBTN_NOTIFY_CLICKED,
                              0, 0);
        sex = FrameGetChild(create, CHAR_CREATE_CHILD_SEX);
    } else {
        for (unsigned i = 0; i < CR_BENCH_PREVIEWS; ++i) {
            GcCharacter record{};
            record.name[0] = char16_t(u'A' + i);
            const uint8_t summary[] = {0, 0, 0x10, 0, 0, 0, 0, 0};
            record.summaryBytes = sizeof(summary);
            std::memcpy(record.summary, summary, sizeof(summary));
            ChSelectSlot slot{&record, previews.m_previews[i]};
            FrameNotifyParent(select, CHSELECT_NOTIFY_SLOT, reinterpret_cast<uintptr_t>(&slot), 0);
        }
        const char16_t first[] = {u'A', 0};
        FrameNotifyParent(select, CHSELECT_NOTIFY_SELECTED, reinterpret_cast<uintptr_t>(first), 0);
    }
    bench.Recorder().traceCalls = false;
    // The fakes' own records of every call would grow now and then: the
    // model fake keeps none, the device's record is emptied (its storage
    // kept) after each frame, so the count is the product's alone.
    previews.Models().recordAnimations = false;
    const float elapsed = float(FRAME_MS) / 1000.0f;
    auto frame = [&] {
        RootFrame();
        FrameLayoutPass();
        FrameBroadcastInternal(FRAME_MSG_PREPARE, reinterpret_cast<uintptr_t>(&elapsed), 0);
        FrameContentStep(elapsed);
        GrDeviceBeginSubFrame(nullptr, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH, 0);
        FrameCacheRender(elapsed);
        GrDeviceEndSubFrame(nullptr);
        bench.Recorder().Clear();
    };
    for (unsigned i = 0; i < WARM_FRAMES * 8; ++i)
        frame();
    const uint32_t rendered = sex ? FrameSendMsg(sex, CR_SEX_MSG_RENDERS, 0, 0) : 0;
    // The appearance pickers' dolls shown, and those with a figure.
    uint32_t dolls = 0, figures = 0;
    if (const FrameId group = create ? FrameGetChild(create, CHAR_CREATE_CHILD_APPEARANCE) : 0)
        for (uint32_t p = 0; p < CR_APPEARANCE_PICKERS; ++p)
            for (uint32_t i = 0; i < CR_APPEARANCE_CELLS; ++i) {
                const FrameId cell =
                    FrameGetChild(FrameGetChild(group, p), CR_APPEARANCE_CHILD_CELL + i);
                GmDollState doll{};
                if (cell && FrameIsShown(cell) && GmDollGetState(cell, &doll)) {
                    ++dolls;
                    figures += doll.model != nullptr;
                }
            }
    const uint64_t before = s_allocs.load();
    uint64_t frames = 0;
    for (auto _ : state) {
        frame();
        ++frames;
    }
    state.counters["allocs/frame"] = frames ? double(s_allocs.load() - before) / double(frames) : 0;
    if (dolls) {
        state.counters["dolls"] = dolls;
        state.counters["figures"] = figures;
    }
    if (sex)
        state.counters["previews/frame"] =
            frames ? double(FrameSendMsg(sex, CR_SEX_MSG_RENDERS, 0, 0) - rendered) / double(frames)
                   : 0;
    if (create)
        FrameDestroy(create);
    else
        FrameNotifyParent(select, CHSELECT_NOTIFY_LIST_RESET, 0, 0);
    PrefReset();
    PrefSetLocalPath(nullptr);
    UiGameSetWindows(nullptr);
}

void BM_CrSexStepFrame(benchmark::State& state) {
    CrBenchRun(state, true);
}
BENCHMARK(BM_CrSexStepFrame)->Unit(benchmark::kMicrosecond);

void BM_CrPeerSelectionTwoPreviews(benchmark::State& state) {
    CrBenchRun(state, false);
}
BENCHMARK(BM_CrPeerSelectionTwoPreviews)->Unit(benchmark::kMicrosecond);

// The same screen in the appearance state: the four pickers' dolls (up to
// 64, each a small composite figure in its own viewport) with the creation
// model's dresser. Target: at most 4 ms of CPU a frame (a quarter of a
// 60 Hz frame); a steady frame allocates nothing. The peer is the
// selection's frame above, measured in the same run.
void BM_CrAppearanceStepFrame(benchmark::State& state) {
    CrBenchRun(state, true, 3);
}
BENCHMARK(BM_CrAppearanceStepFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
