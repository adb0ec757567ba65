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
// The framework runs on a recorded device in an interactive property
// context, as start-up starts it; the root is the product's (UiCreateRoot).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "Base/Os/Io.h"
#include "Base/Rtl/Prop.h"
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
