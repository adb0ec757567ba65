// The agent worlds and their timer heap, in one run.
//
// - World/<agents>: 100, 1000 or 4000 agents on a 64k x 64k world, each
//   given a new move of 100..300 units about once per second (speed 200
//   units/s), both worlds advanced in 60 Hz ticks (16, 16, 18 ms). The
//   counter agent-updates is agents x ticks per second of CPU; the target is
//   at least 1000 per millisecond (1M/s) on one core. allocs/tick counts heap
//   allocations (malloc, calloc, realloc) per tick after a warm-up of 10 s
//   of world time; the target is 0.
// - Collide: 500 agents with the client's collision code walking to random
//   points of one 2048-unit cell (a new one every second), so they meet all
//   the time, in 60 Hz ticks; contacts is the rate of contacts handled (detours, arrivals
//   at an agent, blocked moves) per second of CPU, p99-tick-ms the 99th
//   percentile of one tick's wall time, p99-tick-cpu-ms that of its CPU
//   time (the thread's own; a loaded run's wall time also holds the
//   turns the other threads took) (target <= 2 ms); the same worlds without
//   collision code are the peer (Collide/none).
// - Reconcile: 1000 agents moved by server messages and followed
//   by the client's track, time messages every tick; one tick (server step,
//   reconciliation and the predicted step) against the same worlds with the
//   built-in track (Reconcile/none), which keeps no history.
// - Resync: one rejected server movement of the controlled
//   agent resets all 1000 predicted agents from their server twins (target
//   <= 5 ms).
// The collide and reconcile rows run quiet (loaded:0) and with a busy
// thread on every core (loaded:1, bench/BenchLoad.h).
// - Reschedule/<kind>: 10^6 reschedules of the earliest of 4000 timers to a
//   pseudo-random later time: the agent timer queue (one sift) against
//   std::priority_queue (pop and push) of (time, id) pairs.
#include "Base/Rtl/Prop.h"
#include "Engine/Agent/AgentApi.h"
#include "Engine/Agent/AgentCollision.h"
#include "Engine/Agent/AgentContext.h"
#include "Engine/Agent/AgentTrack.h"
#include "tests/TestUtil/Agent/AgentStanding.h"

#include <benchmark/benchmark.h>

#include <time.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <queue>
#include <vector>

// Every heap allocation of the process is counted.
#include "bench/AllocCount.h"
#include "bench/BenchLoad.h"

namespace {

uint32_t Next(uint64_t* state) {
    *state = *state * 6364136223846793005ull + 1442695040888963407ull;
    return uint32_t(*state >> 33);
}

void IgnoreNotify(const AgentNotifyInfo* /*info*/) {}

void Factory(uint32_t /*agent*/, uint32_t /*defParam*/, uint32_t /*serverData*/,
             AgentNotifyProc* proc, void** userData, float* /*radius*/, uint32_t* /*masks*/) {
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
            info.position = AgentPoint{float(1000 + Next(&m_rand) % 63000),
                                       float(1000 + Next(&m_rand) % 63000), 0, 0};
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
    state.counters["agent-updates"] =
        benchmark::Counter(double(agents) * double(ticks), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_World)->Arg(100)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);

// The collision code with a count of the contacts it handled.
class CountingCollision final : public IAgentCollision {
public:
    bool ObstacleEvent(CAgent& agent, uint32_t time, const AgentPoint& point) override {
        return Count(m_inner.ObstacleEvent(agent, time, point));
    }
    bool ContactEvent(CAgent& agent, uint32_t time, const AgentPoint& point, bool recalcAll,
                      bool forced) override {
        return Count(m_inner.ContactEvent(agent, time, point, recalcAll, forced));
    }
    void OthersContact(CAgent& agent, uint32_t time, const AgentPoint& point, bool recalcAll,
                       bool forced) override {
        m_inner.OthersContact(agent, time, point, recalcAll, forced);
    }
    uint64_t contacts = 0;

private:
    bool Count(bool handled) {
        contacts += handled;
        return handled;
    }
    CAgCollision m_inner;
};

// A world of its own (property context, definition 1, a 64k map).
class AgentWorldScope {
public:
    AgentWorldScope() {
        m_props = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_props);
        AgentDefine(1, &Factory);
        AgentSetWorldDims(MapRectF{0.0f, 0.0f, 65536.0f, 65536.0f});
    }
    ~AgentWorldScope() {
        AgentClearAll(true);
        AgentSetTrack(nullptr);
        AgentSetCollision(nullptr);
        PropContextSet(nullptr);
        PropContextDestroy(m_props);
    }
    AgentWorldScope(const AgentWorldScope&) = delete;
    AgentWorldScope& operator=(const AgentWorldScope&) = delete;

    static AgentCreateInfo Standing(uint32_t id, float x, float y) {
        return AgentStandingInfo(id, x, y, 10.0f);
    }

private:
    PropContext* m_props;
};

double Percentile99(std::vector<double>& samples) {
    if (samples.empty())
        return 0.0;
    size_t k = samples.size() * 99 / 100;
    std::nth_element(samples.begin(), samples.begin() + ptrdiff_t(k), samples.end());
    return samples[k];
}

double NowMs() {
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// CPU time of the calling thread.
double ThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) * 1e-6;
}

constexpr uint32_t COLLIDE_CELL_X = 20480;  // inside cell 10, away from its edges
constexpr uint32_t COLLIDE_SPAN = 1800;

void BM_Collide(benchmark::State& state) {
    BenchLoad load(state.range(1));
    const bool collide = state.range(0) != 0;
    const uint32_t agents = 500;
    AgentWorldScope scope;
    CountingCollision collision;
    if (collide)
        AgentSetCollision(&collision);
    uint64_t rand = 11;
    auto point = [&rand] {
        return AgentPoint{float(COLLIDE_CELL_X + 100 + Next(&rand) % COLLIDE_SPAN),
                          float(COLLIDE_CELL_X + 100 + Next(&rand) % COLLIDE_SPAN), 0, 0};
    };
    for (uint32_t id = 1; id <= agents; ++id) {
        AgentPoint p = point();
        AgentSrvCreate(AgentWorldScope::Standing(id, p.x, p.y));
    }
    uint32_t tick = 0;
    auto step = [&] {
        // Each tick a sixtieth of the agents gets a new target: every agent
        // starts a new walk once a second, whether it arrived, was blocked
        // or is still on its way.
        for (uint32_t id = tick % 60 + 1; id <= agents; id += 60)
            AgentMoveToPoint(id, point(), 1.0f, 1, id);
        uint32_t elapsed = tick++ % 3 == 2 ? 18 : 16;
        AgentAdvanceTime(elapsed);
    };
    for (int i = 0; i < 120; ++i)
        step();
    collision.contacts = 0;
    std::vector<double> ticks, cpuTicks;
    for (auto _ : state) {
        double start = NowMs();
        double cpuStart = ThreadCpuMs();
        step();
        cpuTicks.push_back(ThreadCpuMs() - cpuStart);
        ticks.push_back(NowMs() - start);
    }
    state.counters["contacts"] =
        benchmark::Counter(double(collision.contacts), benchmark::Counter::kIsRate);
    state.counters["p99-tick-ms"] = Percentile99(ticks);
    state.counters["p99-tick-cpu-ms"] = Percentile99(cpuTicks);
}
BENCHMARK(BM_Collide)
    ->Name("Collide")
    ->ArgsProduct({{1, 0}, {0, 1}})
    ->ArgNames({"collision", "loaded"})
    ->Unit(benchmark::kMicrosecond);

// 1000 agents spread over the map, each sent a new server move about every
// two seconds; time messages every tick.
class TrackedWorld {
public:
    explicit TrackedWorld(bool track) : m_track(*AgentContextGet()) {
        AgentSetCollision(&m_collision);
        if (track)
            AgentSetTrack(&m_track);
        for (uint32_t id = 1; id <= AGENTS; ++id)
            AgentSrvCreate(AgentWorldScope::Standing(id, float(1000 + Next(&m_rand) % 63000),
                                                     float(1000 + Next(&m_rand) % 63000)));
    }
    ~TrackedWorld() {
        AgentClearAll(true);
        AgentSetTrack(nullptr);
    }
    TrackedWorld(const TrackedWorld&) = delete;
    TrackedWorld& operator=(const TrackedWorld&) = delete;

    void Tick() {
        uint32_t elapsed = m_tick % 3 == 2 ? 18 : 16;
        ++m_tick;
        for (uint32_t moves = AGENTS / 120; moves; --moves) {
            uint32_t id = m_nextMover++ % AGENTS + 1;
            AgentPoint p =
                AgentContextGet()->Find(WORLD_SYNC, id)->GetPositionAt(AgentGetServerTime());
            float x = std::min(std::max(p.x + float(int32_t(Next(&m_rand) % 401) - 200), 100.0f),
                               65400.0f);
            float y = std::min(std::max(p.y + float(int32_t(Next(&m_rand) % 401) - 200), 100.0f),
                               65400.0f);
            AgentSrvMoveTo(id, AgentPoint{x, y, 0, 0}, 0, 0);
        }
        AgentSrvTime(elapsed);
        AgentAdvanceTime(elapsed);
    }

    static constexpr uint32_t AGENTS = 1000;
    CAgTrack m_track;

private:
    CAgCollision m_collision;
    uint64_t m_rand = 5;
    uint32_t m_tick = 0;
    uint32_t m_nextMover = 0;
};

void BM_Reconcile(benchmark::State& state) {
    BenchLoad load(state.range(1));
    AgentWorldScope scope;
    TrackedWorld world(state.range(0) != 0);
    for (int i = 0; i < 600; ++i)  // 10 s: every agent has moved, chunks recycle
        world.Tick();
    uint64_t allocs = s_allocs.load();
    uint64_t ticks = 0;
    std::vector<double> times;
    for (auto _ : state) {
        double start = NowMs();
        world.Tick();
        times.push_back(NowMs() - start);
        ++ticks;
    }
    state.counters["allocs/tick"] = double(s_allocs.load() - allocs) / double(ticks ? ticks : 1);
    state.counters["p99-tick-ms"] = Percentile99(times);
    state.counters["history-chunks"] = double(world.m_track.ChunkCount());
}
BENCHMARK(BM_Reconcile)
    ->Name("Reconcile")
    ->ArgsProduct({{1, 0}, {0, 1}})
    ->ArgNames({"track", "loaded"})
    ->Unit(benchmark::kMicrosecond);

void BM_Resync(benchmark::State& state) {
    AgentWorldScope scope;
    TrackedWorld world(true);
    for (int i = 0; i < 120; ++i)
        world.Tick();
    for (auto _ : state) {
        state.PauseTiming();
        // The player's agent is predicted 400 units off its server copy.
        AgentPoint server =
            AgentContextGet()->Find(WORLD_SYNC, 1)->GetPositionAt(AgentGetServerTime());
        AgentPoint off{server.x < 32768.0f ? server.x + 400.0f : server.x - 400.0f, server.y, 0, 0};
        AgentMoveToPoint(1, off, 1.0f, 1, 0);
        AgentContextGet()->Find(WORLD_ASYNC, 1)->Place(off);
        state.ResumeTiming();
        AgentSrvMoveTo(
            1,
            AgentPoint{server.x, server.y < 32768.0f ? server.y + 50.0f : server.y - 50.0f, 0, 0},
            0, 0);
        benchmark::DoNotOptimize(world.m_track.IsControlled(1));
    }
}
BENCHMARK(BM_Resync)->Name("Resync")->Unit(benchmark::kMicrosecond);

constexpr uint32_t HEAP_TIMERS = 4000;
constexpr uint32_t RESCHEDULES = 1000000;

struct BenchNode final : CAgTimerNode {
    explicit BenchNode(uint32_t id) {
        m_tieBreak = id;
    }
    void OnTimer() override {}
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
BENCHMARK(BM_ReschedulePriorityQueue)
    ->Name("Reschedule/std::priority_queue")
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
