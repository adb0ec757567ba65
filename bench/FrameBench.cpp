// The frame framework's delivery, each against its peer in the same run:
// - a message through a chain of four classes (each passing it on with
//   FrameDefProc) against four virtual calls of the same depth (target:
//   at most 2x);
// - a broadcast to 1,000 registered frames against a loop over a vector of
//   the same callbacks (target: at most 1.5x);
// - a tick (time event and frame event) with 2,000 idle frames, which must
//   allocate nothing (allocs/tick).
// The framework runs here without an event context: the root is made as
// FrameInitialize makes it, and the tick's two handlers are called directly
// with the screen not yet valid, so the frame event stops after its
// broadcast and the timers (nothing of the layout or drawing exists yet).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "Engine/Event/Event.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameInt.h"
#include "bench/AllocCount.h"

namespace {

uint64_t s_sink;

// A class that counts the message and passes it down.
uint32_t Pass(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    s_sink += p1;
    return FrameDefProc(hdr, p1, p2);
}
template <int N>
uint32_t ClassN(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if constexpr (N > 0) {
        if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
            *reinterpret_cast<FrameClassCreate*>(p1)->baseProc = ClassN<N - 1>;
            return 0;
        }
    }
    return Pass(hdr, p1, p2);
}

// The framework's process-wide state for one benchmark.
class CFrames {
public:
    CFrames() {
        Frame* root = new Frame(nullptr, 0, 0, nullptr);
        FrameStateChange(root, FRAME_STATE_CREATED, 0, 0);
        FrameSetRoot(root);
        FrameBroadcastRegister(FrameTreeReceiver, nullptr);
    }
    ~CFrames() {
        FrameBroadcastUnregister(FrameTreeReceiver, nullptr);
        FrameDestroyRecord(FrameRoot());
        FrameMsgReset();
        FrameResetRecordState();
    }
    CFrames(const CFrames&) = delete;
    CFrames& operator=(const CFrames&) = delete;
};

// The peer: four levels of virtual calls, each calling the next one down.
struct Level {
    virtual ~Level() = default;
    virtual uint32_t Handle(uint32_t msg, uintptr_t p1) = 0;
};
struct Chained : Level {
    explicit Chained(Level* next) : m_next(next) {}
    // Not inlined into its caller, as a frame procedure is not.
    [[gnu::noinline]] uint32_t Handle(uint32_t msg, uintptr_t p1) override {
        s_sink += p1;
        return m_next ? m_next->Handle(msg, p1) : 0;
    }
    Level* m_next;
};

void BM_FrameSendChainOfFour(benchmark::State& state) {
    CFrames frames;
    const FrameId id = FrameCreate(0, 0, 0, ClassN<3>, 0, nullptr);
    uint64_t allocs = s_allocs.load();
    for (auto _ : state)
        benchmark::DoNotOptimize(FrameSendMsg(id, FRAME_MSG_EX, 1, 0));
    state.counters["allocs"] = double(s_allocs.load() - allocs);
}
BENCHMARK(BM_FrameSendChainOfFour);

void BM_VirtualChainOfFour(benchmark::State& state) {
    std::vector<std::unique_ptr<Chained>> levels;
    Level* next = nullptr;
    for (int i = 0; i < 4; ++i) {
        levels.push_back(std::make_unique<Chained>(next));
        next = levels.back().get();
    }
    Level* top = next;
    benchmark::DoNotOptimize(top);
    for (auto _ : state)
        benchmark::DoNotOptimize(top->Handle(FRAME_MSG_EX, 1));
}
BENCHMARK(BM_VirtualChainOfFour);

constexpr unsigned BROADCAST_FRAMES = 1000;
constexpr uint32_t BROADCAST_MSG = FRAME_MSG_GAME + 1;

uint32_t Receiver(const FrameMsgHdr*, uintptr_t p1, uintptr_t) {
    s_sink += p1;
    return 0;
}

void BM_FrameBroadcastToThousand(benchmark::State& state) {
    CFrames frames;
    for (unsigned i = 0; i < BROADCAST_FRAMES; ++i)
        FrameRegisterMsg(FrameCreate(0, 0, 0, Receiver, 0, nullptr), BROADCAST_MSG);
    uint64_t allocs = s_allocs.load();
    for (auto _ : state)
        FrameBroadcastMsg(BROADCAST_MSG, 1, 0);
    state.counters["allocs"] = double(s_allocs.load() - allocs);
}
BENCHMARK(BM_FrameBroadcastToThousand);

void BM_CallbackVectorOfThousand(benchmark::State& state) {
    struct Callback {
        FrameProcFn proc;
        FrameId id;
        uintptr_t param;
    };
    std::vector<Callback> callbacks;
    for (unsigned i = 0; i < BROADCAST_FRAMES; ++i)
        callbacks.push_back({Receiver, i + 2, 0});
    benchmark::DoNotOptimize(callbacks.data());
    for (auto _ : state) {
        for (Callback& callback : callbacks) {
            FrameMsgHdr hdr{callback.id, BROADCAST_MSG, &callback.param, 0, 0, 0};
            callback.proc(&hdr, 1, 0);
        }
    }
}
BENCHMARK(BM_CallbackVectorOfThousand);

void BM_FrameTickOfIdleFrames(benchmark::State& state) {
    CFrames frames;
    for (unsigned i = 0; i < 2000; ++i)
        FrameCreate(0, 0, 0, Receiver, 0, nullptr);
    uint32_t stop = 0;
    EventTickCheck check{};
    const uint32_t ms = 16;
    EventInfo time{0, EVENT_TIME, sizeof(ms), &stop, nullptr};
    EventInfo frame{0, EVENT_FRAME, sizeof(ms), &stop, &check};
    uint64_t ticks = 0;
    const uint64_t allocs = s_allocs.load();
    for (auto _ : state) {
        FrameOnTime(&time, &ms);
        FrameOnFrame(&frame, &ms);
        ++ticks;
    }
    const double perTick = double(s_allocs.load() - allocs) / double(ticks ? ticks : 1);
    state.counters["allocs/tick"] = perTick;
    if (perTick != 0)
        state.SkipWithError("a tick of idle frames allocated");
}
BENCHMARK(BM_FrameTickOfIdleFrames);

}  // namespace

BENCHMARK_MAIN();
