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
// The framework runs on a recorded device in an interactive property
// context, as start-up starts it; the root is the product's (UiCreateRoot).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "Base/Os/Io.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Text/Text.h"
#include "Vh/Download/Download.h"
#include "Vh/Mission/Cli/MissionState.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Ui/Char/UiChSelect.h"
#include "Vh/Ui/Game/StStatus.h"
#include "Vh/Ui/Loading/LdFrame.h"
#include "Vh/Ui/Pregame/UiPregame.h"
#include "Vh/Ui/UiGame.h"
#include "Vh/Ui/UiGameWindows.h"
#include "Vh/Ui/UiRoot.h"
#include "bench/AllocCount.h"
#include "tests/TestUtil/Gr/DdiRecorder.h"

namespace {

constexpr uint32_t FRAME_MS = 16;
constexpr unsigned WARM_FRAMES = 8;

// The framework and the root on a recorded device for one benchmark.
class CUiRootBench {
public:
    CUiRootBench() {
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

BENCHMARK_MAIN();
