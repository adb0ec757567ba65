// The agent worlds and their timer heap, in one run.
//
// - World/<agents>: 100, 1000 or 4000 agents on a 64k x 64k world, each
//   given a new move of 100..300 units about once per second (speed 200
//   units/s), both worlds advanced in 60 Hz ticks (16, 16, 18 ms). The
//   counter agent-updates is agents x ticks per second of CPU; the target is
//   at least 1000 per millisecond (1M/s) on one core. allocs/tick counts heap
//   allocations (malloc, calloc, realloc) per tick after a warm-up of 10 s
//   of world time; the target is 0.
// - Reschedule/<kind>: 10^6 reschedules of the earliest of 4000 timers to a
//   pseudo-random later time: the agent timer queue (one sift) against
//   std::priority_queue (pop and push) of (time, id) pairs.
#include "Base/Rtl/Prop.h"
#include "Engine/Agent/AgentApi.h"
#include "Engine/Agent/AgentContext.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <queue>
#include <vector>

// Every heap allocation of the process is counted.
#include "bench/AllocCount.h"

namespace {

uint32_t Next(uint64_t* state) {
    *state = *state * 6364136223846793005ull + 1442695040888963407ull;
    return uint32_t(*state >> 33);
}

void IgnoreNotify(const AgentNotifyInfo* /*info*/) {
}

void Factory(uint32_t /*agent*/, uint32_t /*defParam*/, uint32_t /*serverData*/, AgentNotifyProc* proc,
             void** userData, float* /*radius*/, uint32_t* /*masks*/) {
    *proc = &IgnoreNotify;
    *userData = nullptr;
}

class World {
public:
    explicit World(uint32_t agents) : m_agents(agents) {
        m_props = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_props);
        AgentDefine(1, &Factory);
        AgentSetWorldDims(MapRectF{0.0f, 0.0f, 65536.0f, 65536.0f});
        for (uint32_t id = 1; id <= agents; ++id) {
            AgentCreateInfo info{};
            info.agent = id;
            info.agentDef = 1;
            info.flags = AGENT_FLAG_COLLIDE;
            info.position = AgentPoint{float(1000 + Next(&m_rand) % 63000), float(1000 + Next(&m_rand) % 63000), 0, 0};
            info.directionX = 1.0f;
            info.facingMode = 1;
            info.maxSpeed = 200.0f;
            info.moveSpeed = 1.0f;
            info.boundingRadius = 20.0f;
            info.teamRadius = 10.0f;
            AgentSrvCreate(info);
        }
    }
    ~World() {
        AgentClearAll(true);
        PropContextSet(nullptr);
        PropContextDestroy(m_props);
    }

    // One 60 Hz tick: a sixtieth of the agents get a new move.
    void Tick() {
        uint32_t elapsed = m_tick % 3 == 2 ? 18 : 16;
        ++m_tick;
        for (uint32_t moves = (m_agents + 59) / 60; moves; --moves) {
            uint32_t id = m_nextMover++ % m_agents + 1;
            float x, y;
            AgentGetPositionXY(&x, &y, id);
            float dx = float(int32_t(Next(&m_rand) % 401) - 200);
            float dy = float(int32_t(Next(&m_rand) % 401) - 200);
            x = std::min(std::max(x + dx, 100.0f), 65400.0f);
            y = std::min(std::max(y + dy, 100.0f), 65400.0f);
            AgentMoveToPoint(id, AgentPoint{x, y, 0, 0}, 1.0f, 1, id);
        }
        AgentSrvAdvanceTime(elapsed);
        AgentAdvanceTime(elapsed);
    }

private:
    uint32_t m_agents;
    uint32_t m_tick = 0;
    uint32_t m_nextMover = 0;
    uint64_t m_rand = 29;
    PropContext* m_props;
};

void BM_World(benchmark::State& state) {
    uint32_t agents = uint32_t(state.range(0));
    World world(agents);
    for (int i = 0; i < 600; ++i)  // 10 s of world time: every agent has moved
        world.Tick();
    uint64_t allocs = s_allocs.load();
    uint64_t ticks = 0;
    for (auto _ : state) {
        world.Tick();
        ++ticks;
    }
    state.counters["allocs/tick"] = double(s_allocs.load() - allocs) / double(ticks ? ticks : 1);
    state.counters["agent-updates"] = benchmark::Counter(double(agents) * double(ticks), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_World)->Arg(100)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);

constexpr uint32_t HEAP_TIMERS = 4000;
constexpr uint32_t RESCHEDULES = 1000000;

struct BenchNode final : CAgTimerNode {
    explicit BenchNode(uint32_t id) {
        m_tieBreak = id;
    }
    void OnTimer() override {
    }
};

void BM_RescheduleAgTimer(benchmark::State& state) {
    CAgTimerQueue queue;
    std::vector<std::unique_ptr<BenchNode>> nodes;
    uint64_t rand = 7;
    for (uint32_t id = 0; id < HEAP_TIMERS; ++id) {
        nodes.push_back(std::make_unique<BenchNode>(id));
        queue.Schedule(nodes.back().get(), Next(&rand) % 60000);
    }
    for (auto _ : state) {
        for (uint32_t i = 0; i < RESCHEDULES; ++i) {
            CAgTimerNode* top = queue.Top();
            queue.Schedule(top, top->GetTargetMs() + 1 + Next(&rand) % 60000);
        }
        benchmark::DoNotOptimize(queue.Top());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * RESCHEDULES);
}
BENCHMARK(BM_RescheduleAgTimer)->Name("Reschedule/AgTimer")->Unit(benchmark::kMillisecond);

void BM_ReschedulePriorityQueue(benchmark::State& state) {
    using Entry = std::pair<uint32_t, uint32_t>;
    // Same order as the timer queue: by wrapped time, then id.
    struct Later {
        bool operator()(const Entry& a, const Entry& b) const {
            int32_t diff = int32_t(a.first - b.first);
            return diff > 0 || (diff == 0 && a.second > b.second);
        }
    };
    std::priority_queue<Entry, std::vector<Entry>, Later> queue;
    uint64_t rand = 7;
    for (uint32_t id = 0; id < HEAP_TIMERS; ++id)
        queue.push({Next(&rand) % 60000, id});
    for (auto _ : state) {
        for (uint32_t i = 0; i < RESCHEDULES; ++i) {
            Entry top = queue.top();
            queue.pop();
            queue.push({top.first + 1 + Next(&rand) % 60000, top.second});
        }
        benchmark::DoNotOptimize(queue.top());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * RESCHEDULES);
}
BENCHMARK(BM_ReschedulePriorityQueue)->Name("Reschedule/std::priority_queue")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
