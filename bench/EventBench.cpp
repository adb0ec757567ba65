// The event queue and the timer heap, against their usual stand-ins, in one
// run.
//
// - Drain/<kind>/<producers>/<bytes>: messages per second from 1, 4 or 8
//   producer threads, each message carrying 16, 256 or 4096 payload bytes,
//   drained by one consumer. <kind> is the event queue (CEvtQueue posts,
//   drained by block readers), Boost.Asio (boost::asio::post of a handler
//   that carries the payload, run by one thread), or a std::mutex with a
//   std::deque of payloads (the consumer swaps the deque out).
//   The counter allocs/msg counts heap allocations (malloc, calloc, realloc)
//   per message over the whole timed run, after a warm-up round; the
//   producer threads are started once, before it, and reused every round.
//   The warm-up's consumer starts when the producers have finished, so that
//   round holds the largest backlog any round can: a round's messages, all
//   of them (the consumer empties the queue before the next round). The
//   timed rounds then see a queue that has met its largest backlog, as a
//   client's in its steady state has; what meeting it cost shows in the
//   event queue's rows as the blocks it allocated in all (blocks) and after
//   the warm-up (newBlocks, which counts a timed round's backlog above it).
//   Every consumer gives its time slice away when a drain finds nothing
//   (Asio's poll, the event queue's reader, the deque's swap), as an event
//   loop sleeps when it has nothing to do: one that spins on the queue's
//   shared state instead takes it from the producer before every message.
// - Timers/<kind>/<n>: add n timers with spread due times and run them all;
//   the event timer heap (pooled nodes) against std::priority_queue.
//
// With EVENT_BENCH_LOAD=1 in the environment a busy thread runs on every
// core for the whole run (the figures under load). EVENT_BENCH_CORES=C,P1,...
// pins the consumer (the benchmark's thread) to core C and the producers to
// P1, ... in turn, each thread on a core of its own when the list names
// enough (the figures with producer and consumer on different cores).
#include "Engine/Event/EvtDispatch.h"
#include "Engine/Event/EvtQueue.h"

#include <benchmark/benchmark.h>
#include <pthread.h>
#include <sched.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <queue>
#include <random>
#include <thread>
#include <vector>

// Every heap allocation of the process is counted.
#include "bench/AllocCount.h"

namespace {

constexpr uint32_t MESSAGES = 200000;  // per round, all producers together

template <size_t N>
struct Payload {
    std::array<uint8_t, N> bytes;
};

std::atomic<uint64_t> s_sink{0};

// The cores of EVENT_BENCH_CORES (empty: no pinning); a malformed list pins
// nothing and says so.
std::vector<int> PinCores() {
    std::vector<int> cores;
    const char* text = std::getenv("EVENT_BENCH_CORES");
    for (const char* at = text ? text : ""; *at;) {
        char* end = nullptr;
        long core = std::strtol(at, &end, 10);
        if (end == at || core < 0 || core >= CPU_SETSIZE || (*end && *end != ',')) {
            std::fprintf(stderr, "EVENT_BENCH_CORES=%s: not a list of cores\n", text);
            return {};
        }
        cores.push_back(int(core));
        at = *end ? end + 1 : end;
    }
    return cores;
}

// Pins the calling thread to `core`; a refusal is reported, not fatal.
void PinTo(int core) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    if (int error = pthread_setaffinity_np(pthread_self(), sizeof(set), &set))
        std::fprintf(stderr, "pinning to core %d failed: %s\n", core, std::strerror(error));
}

// Thread `index` of the producers (-1: the consumer) on its core, if pinning.
void PinThread(int index) {
    static const std::vector<int> cores = PinCores();
    if (cores.empty())
        return;
    if (index < 0 || cores.size() == 1)
        PinTo(cores[0]);
    else
        PinTo(cores[1 + size_t(index) % (cores.size() - 1)]);
}

// The producer threads of one benchmark: started once, before the counted
// rounds, and given every round's work, so that a round measures the queue
// and not the start of threads (whose allocations would count against every
// kind alike).
class Crew {
public:
    explicit Crew(int producers) : m_count(producers) {
        PinThread(-1);
        for (int p = 0; p < producers; ++p)
            m_threads.emplace_back([this, p] { Run(p); });
    }
    ~Crew() {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_stop = true;
        }
        m_wake.notify_all();
        for (std::thread& t : m_threads)
            t.join();
    }
    Crew(const Crew&) = delete;
    Crew& operator=(const Crew&) = delete;

    int Count() const {
        return m_count;
    }
    // Runs `produce(index, count)` on every thread.
    template <class Produce>
    void Start(Produce& produce, uint32_t each) {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_work = [](void* context, int index, uint32_t count) {
                (*static_cast<Produce*>(context))(index, count);
            };
            m_context = &produce;
            m_each = each;
            m_done = 0;
            ++m_round;
        }
        m_wake.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(m_lock);
        m_finished.wait(lock, [this] { return m_done == m_count; });
    }

private:
    void Run(int index) {
        PinThread(index);
        uint64_t seen = 0;
        for (;;) {
            void (*work)(void*, int, uint32_t);
            void* context;
            uint32_t each;
            {
                std::unique_lock<std::mutex> lock(m_lock);
                m_wake.wait(lock, [&] { return m_stop || m_round != seen; });
                if (m_stop)
                    return;
                seen = m_round;
                work = m_work;
                context = m_context;
                each = m_each;
            }
            work(context, index, each);
            std::lock_guard<std::mutex> guard(m_lock);
            if (++m_done == m_count)
                m_finished.notify_one();
        }
    }

    const int m_count;
    std::vector<std::thread> m_threads;
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_finished;
    void (*m_work)(void*, int, uint32_t) = nullptr;
    void* m_context = nullptr;
    uint32_t m_each = 0;
    uint64_t m_round = 0;
    int m_done = 0;
    bool m_stop = false;
};

// Runs `produce(index, count)` on the crew's threads while the calling
// thread runs `drain()` until it returns the total. With `hold` (the
// warm-up) the drain starts when every producer has finished, and they write
// a block's worth of messages more than a round: a round's backlog starts
// anywhere in the block where the last one ended.
template <size_t N, class Produce, class Drain>
void Round(Crew& crew, bool hold, Produce produce, Drain drain) {
    uint32_t each = (MESSAGES + (hold ? EVT_BLOCK_BYTES / N + 1 : 0)) / uint32_t(crew.Count());
    crew.Start(produce, each);
    if (hold)
        crew.Wait();
    drain(each * uint32_t(crew.Count()));
    if (!hold)
        crew.Wait();
}

// `runRound(hold)` runs one round (see Round).
template <class RunRound>
void Measure(benchmark::State& state, RunRound runRound) {
    runRound(true);  // warm-up: pools, spare blocks, allocator caches, at the largest backlog
    uint64_t allocs = s_allocs.load();
    uint64_t messages = 0;
    for (auto _ : state) {
        runRound(false);
        messages += MESSAGES / uint32_t(state.range(0)) * uint32_t(state.range(0));
    }
    // Read before the counters are set: the benchmark library allocates
    // their entries.
    const uint64_t timedAllocs = s_allocs.load() - allocs;
    state.SetItemsProcessed(int64_t(messages));
    state.counters["allocs/msg"] = double(timedAllocs) / double(messages ? messages : 1);
}

template <size_t N>
void Drain_EventQueue(benchmark::State& state) {
    Crew crew(int(state.range(0)));
    CEvtQueue queue;
    int64_t warmBlocks = 0;  // blocks the warm-up round allocated
    auto round = [&](bool hold) {
        Round<N>(
            crew, hold,
            [&](int, uint32_t count) {
                Payload<N> payload{};
                for (uint32_t i = 0; i < count; ++i) {
                    payload.bytes[0] = uint8_t(i);
                    queue.Post(EVENT_POST, N, &payload);
                }
            },
            [&](uint32_t total) {
                uint32_t got = 0;
                uint64_t sum = 0;
                while (got < total) {
                    const uint32_t before = got;
                    {
                        CEvtQueueReader reader(&queue);
                        uint32_t id, bytes;
                        while (const void* p = reader.Next(&id, &bytes, nullptr)) {
                            sum += *static_cast<const uint8_t*>(p);
                            ++got;
                        }
                    }
                    if (got == before)
                        std::this_thread::yield();
                }
                s_sink += sum;
            });
        if (hold)
            warmBlocks = int64_t(queue.Blocks().allocated);
    };
    Measure(state, round);
    // The queue's own allocations are its blocks: those of the timed rounds
    // are backlog peaks above the warm-up's (a block each).
    state.counters["blocks"] = double(queue.Blocks().allocated);
    state.counters["newBlocks"] = double(int64_t(queue.Blocks().allocated) - warmBlocks);
}

template <size_t N>
void Drain_Asio(benchmark::State& state) {
    Crew crew(int(state.range(0)));
    boost::asio::io_context context(1);
    std::atomic<uint32_t> got{0};
    uint64_t sum = 0;
    auto round = [&](bool hold) {
        got = 0;
        context.restart();
        Round<N>(
            crew, hold,
            [&](int, uint32_t count) {
                Payload<N> payload{};
                for (uint32_t i = 0; i < count; ++i) {
                    payload.bytes[0] = uint8_t(i);
                    boost::asio::post(context, [payload, &got, &sum] {
                        sum += payload.bytes[0];
                        got.fetch_add(1, std::memory_order_relaxed);
                    });
                }
            },
            [&](uint32_t total) {
                while (got.load(std::memory_order_relaxed) < total) {
                    if (!context.poll())
                        std::this_thread::yield();
                    context.restart();
                }
            });
        s_sink += sum;
    };
    Measure(state, round);
}

template <size_t N>
void Drain_MutexDeque(benchmark::State& state) {
    Crew crew(int(state.range(0)));
    std::mutex lock;
    std::deque<Payload<N>> queue;
    auto round = [&](bool hold) {
        Round<N>(
            crew, hold,
            [&](int, uint32_t count) {
                Payload<N> payload{};
                for (uint32_t i = 0; i < count; ++i) {
                    payload.bytes[0] = uint8_t(i);
                    std::lock_guard<std::mutex> guard(lock);
                    queue.push_back(payload);
                }
            },
            [&](uint32_t total) {
                uint32_t got = 0;
                uint64_t sum = 0;
                std::deque<Payload<N>> taken;
                while (got < total) {
                    {
                        std::lock_guard<std::mutex> guard(lock);
                        taken.swap(queue);
                    }
                    if (taken.empty())
                        std::this_thread::yield();
                    for (const Payload<N>& p : taken) {
                        sum += p.bytes[0];
                        ++got;
                    }
                    taken.clear();
                }
                s_sink += sum;
            });
    };
    Measure(state, round);
}

void Producers(benchmark::internal::Benchmark* b) {
    for (int p : {1, 4, 8})
        b->Arg(p);
    b->UseRealTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(Drain_EventQueue<16>)->Apply(Producers);
BENCHMARK(Drain_Asio<16>)->Apply(Producers);
BENCHMARK(Drain_MutexDeque<16>)->Apply(Producers);
BENCHMARK(Drain_EventQueue<256>)->Apply(Producers);
BENCHMARK(Drain_Asio<256>)->Apply(Producers);
BENCHMARK(Drain_MutexDeque<256>)->Apply(Producers);
BENCHMARK(Drain_EventQueue<4096>)->Apply(Producers);
BENCHMARK(Drain_Asio<4096>)->Apply(Producers);
BENCHMARK(Drain_MutexDeque<4096>)->Apply(Producers);

// ---------------------------------------------------------------------------
// Timers

std::vector<uint32_t> Delays(size_t n) {
    std::mt19937 random(7);
    std::vector<uint32_t> delays(n);
    for (uint32_t& d : delays)
        d = random() % 10000;
    return delays;
}

uint64_t s_fired = 0;
void OnTimer(const EventInfo*, const void*) {
    ++s_fired;
}

void Timers_EventHeap(benchmark::State& state) {
    std::vector<uint32_t> delays = Delays(size_t(state.range(0)));
    CEvtTimerQueue timers;
    uint32_t now = 0xffffff00u;  // across the wrap of the clock
    for (auto _ : state) {
        for (uint32_t i = 0; i < delays.size(); ++i)
            timers.Add(now, float(delays[i]) / 1000.0f, OnTimer, i);
        now += 10000;
        timers.Run(now, 0);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

struct StdTimer {
    uint32_t due;
    EventHandler handler;
    uint32_t user;
    uint32_t set;
};
struct StdLater {
    bool operator()(const StdTimer& a, const StdTimer& b) const {
        return int32_t(a.due - b.due) > 0;
    }
};

void Timers_StdPriorityQueue(benchmark::State& state) {
    std::vector<uint32_t> delays = Delays(size_t(state.range(0)));
    std::priority_queue<StdTimer, std::vector<StdTimer>, StdLater> timers;
    uint32_t now = 0xffffff00u;
    for (auto _ : state) {
        for (uint32_t i = 0; i < delays.size(); ++i)
            timers.push(StdTimer{now + delays[i], OnTimer, i, now});
        now += 10000;
        while (!timers.empty() && int32_t(timers.top().due - now) <= 0) {
            StdTimer t = timers.top();
            timers.pop();
            EventTimerPayload payload{t.user, float(now - t.set) / 1000.0f};
            uint32_t stop = 0;
            EventInfo info{0, EVENT_TIMER, sizeof(payload), &stop, nullptr};
            t.handler(&info, &payload);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

BENCHMARK(Timers_EventHeap)->Arg(64)->Arg(4096);
BENCHMARK(Timers_StdPriorityQueue)->Arg(64)->Arg(4096);

// A busy thread on every core while the benchmarks run.
struct Load {
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    Load() {
        const char* load = std::getenv("EVENT_BENCH_LOAD");
        if (!load || std::strcmp(load, "1") != 0)
            return;
        for (unsigned i = 0; i < std::thread::hardware_concurrency(); ++i)
            threads.emplace_back([this] {
                volatile uint64_t x = 0;
                while (!stop.load(std::memory_order_relaxed))
                    x = x + 1;
            });
    }
    ~Load() {
        stop = true;
        for (std::thread& t : threads)
            t.join();
    }
};

}  // namespace

int main(int argc, char** argv) {
    Load load;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
