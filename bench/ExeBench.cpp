// The I/O executive and the timer thread under load, with Boost.Asio's
// io_context as the reference for posted callbacks (same thread count as
// the executive's worker pool).
//
// - Post/*: callbacks per second, posted in batches from one thread or from
//   four threads, each callback counting itself.
// - Latency/*: time from a post to the start of its callback, one at a time
//   (p50/p99 in microseconds).
// Both run quiet (loaded:0) and with a busy thread on every core
// (loaded:1, bench/BenchLoad.h).
// - ExeTimerLateness: many timers with spread due times; how late each
//   procedure runs (p50/p99 in milliseconds).
#include "Base/Os/Clock.h"
#include "Base/Os/ExeTimer.h"
#include "Base/Os/Io.h"
#include "Base/Os/Linux/Exe/Nt/Nt.h"
#include "bench/BenchLoad.h"

#include <benchmark/benchmark.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

namespace {

// The value s_done must hit exactly: CountCallback notifies only on the increment that reaches it,
// and WaitBatch waits for equality, so a batch with fewer or more posts would break the handshake.
constexpr int BATCH = 20000;

std::atomic<int> s_done{0};

void CountCallback(void*) {
    // fetch_add returns the previous value, so with relaxed ordering exactly one callback still
    // sees 19999 + 1 and wakes the waiter. Nothing but the count itself passes between the
    // threads.
    if (s_done.fetch_add(1, std::memory_order_relaxed) + 1 == BATCH)
        s_done.notify_all();
}

// Sleeps on the value last seen. If the count moved between the load and the wait, wait returns at
// once and the loop looks again, so the final notification cannot be missed.
void WaitBatch() {
    int seen;
    while ((seen = s_done.load()) != BATCH)
        s_done.wait(seen);
}

unsigned WorkerCount() {
    IoInitialize();
    return NtGetWorkerCount();
}

// Asio with the executive's thread count, built once.
struct AsioPool {
    boost::asio::io_context context;
    // Keeps run() from returning while the queue is empty, which would end the threads between
    // batches. It is built from context, so it must be declared after it.
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{
        context.get_executor()};
    std::vector<std::thread> threads;
    AsioPool() {
        // Asking for the count runs IoInitialize first, so building this pool also initializes the
        // executive.
        unsigned n = WorkerCount();
        for (unsigned i = 0; i < n; ++i)
            threads.emplace_back([this] { context.run(); });
    }
    ~AsioPool() {
        guard.reset();
        context.stop();
        for (std::thread& t : threads)
            t.join();
    }
};
AsioPool& Asio() {
    static AsioPool* pool = new AsioPool;  // lives until the process ends
    return *pool;
}

// Times whole batches, from the first post to the last callback. With several posters, starting
// and joining their threads is part of the measured time.
template <class Post>
void RunPosts(benchmark::State& state, Post post) {
    int posters = int(state.range(0));
    BenchLoad load(state.range(1));
    for (auto _ : state) {
        // The counter can be reset here because the previous round ended in WaitBatch, leaving no
        // callback still to count.
        s_done.store(0);
        if (posters == 1) {
            for (int i = 0; i < BATCH; ++i)
                post();
        } else {
            std::vector<std::thread> threads;
            for (int p = 0; p < posters; ++p)
                threads.emplace_back([&, p] {
                    // Strided shares add up to BATCH for any number of posters; with 4, each posts
                    // 5000 times, starting at 0, 1, 2 and 3.
                    for (int i = p; i < BATCH; i += posters)
                        post();
                });
            for (std::thread& t : threads)
                t.join();
        }
        WaitBatch();
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
    state.counters["threads"] = WorkerCount();
}

void BM_ExePost(benchmark::State& state) {
    // Called for its initialization, so that this happens before the timed loop; the count is not
    // needed here.
    WorkerCount();
    RunPosts(state, [] { IoPostCallback(CountCallback, nullptr); });
}
// Real time is used because the callbacks run on other threads, whose work the calling thread's
// CPU time would not show.
#define POST_ARGS ->ArgsProduct({{1, 4}, {0, 1}})->ArgNames({"posters", "loaded"})->UseRealTime()
BENCHMARK(BM_ExePost)->Name("Post/Executive") POST_ARGS;

void BM_AsioPost(benchmark::State& state) {
    AsioPool& pool = Asio();
    RunPosts(state, [&] { boost::asio::post(pool.context, [] { CountCallback(nullptr); }); });
}
BENCHMARK(BM_AsioPost)->Name("Post/Asio") POST_ARGS;

// Latency: one callback in flight at a time.
std::atomic<int64_t> s_ranAt{0};

int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void StampCallback(void*) {
    s_ranAt.store(NowNs());
    s_ranAt.notify_all();
}

template <class Post>
void RunLatency(benchmark::State& state, Post post) {
    std::vector<double> samples;
    BenchLoad load(state.range(0));
    for (auto _ : state) {
        // Zero means "not run yet", so it must be stored before the post; afterwards it could
        // erase the callback's stamp.
        s_ranAt.store(0);
        // Taken before the post, so the cost of posting counts towards the latency.
        int64_t posted = NowNs();
        post();
        int64_t ran;
        while ((ran = s_ranAt.load()) == 0)
            s_ranAt.wait(0);
        samples.push_back(double(ran - posted) / 1000.0);
    }
    std::sort(samples.begin(), samples.end());
    state.counters["p50_us"] = samples[samples.size() / 2];
    // With the fixed 20000 iterations this is index 19800 of the sorted samples, and the median is
    // index 10000.
    state.counters["p99_us"] = samples[samples.size() * 99 / 100];
}

void BM_ExeLatency(benchmark::State& state) {
    WorkerCount();
    RunLatency(state, [] { IoPostCallback(StampCallback, nullptr); });
}
#define LATENCY_ARGS ->ArgName("loaded")->Arg(0)->Arg(1)->Iterations(20000)->UseRealTime()
BENCHMARK(BM_ExeLatency)->Name("Latency/Executive") LATENCY_ARGS;

void BM_AsioLatency(benchmark::State& state) {
    AsioPool& pool = Asio();
    RunLatency(state, [&] { boost::asio::post(pool.context, [] { StampCallback(nullptr); }); });
}
BENCHMARK(BM_AsioLatency)->Name("Latency/Asio") LATENCY_ARGS;

// Timer lateness.
struct TimerProbe {
    int64_t dueNs;
    std::atomic<int64_t> ranNs{0};
};
std::atomic<int> s_timersLeft{0};

// Stores the run time before counting down, so once the waiter sees zero every ranNs is filled in.
// The procedure that finds 1 is the last and wakes it.
int32_t TimerProc(uintptr_t param) {
    TimerProbe* probe = reinterpret_cast<TimerProbe*>(param);
    probe->ranNs.store(NowNs());
    if (s_timersLeft.fetch_sub(1) == 1)
        s_timersLeft.notify_all();
    return EXE_TIMER_STOP;
}

void BM_ExeTimerLateness(benchmark::State& state) {
    int timers = int(state.range(0));
    std::mt19937 random(1);
    std::vector<double> lateness;
    for (auto _ : state) {
        // Sized once and never grown: the timers hold pointers to the elements, and an atomic
        // member cannot be moved.
        std::vector<TimerProbe> probes(timers);
        std::vector<ExeTimer*> handles(timers);
        // Set before the first timer is created, since early timers may run while later ones are
        // still being set up.
        s_timersLeft.store(timers);
        for (int i = 0; i < timers; ++i) {
            // Delays range from 5 to 504 ms, in the same sequence on every run because the
            // generator's seed is fixed.
            int32_t delay = int32_t(5 + random() % 500);
            // The due time is fixed before the create call, so time spent creating the timer shows
            // up as lateness.
            probes[i].dueNs = NowNs() + int64_t(delay) * 1000000;
            ExeTimerCreate(&handles[i], TimerProc, delay, reinterpret_cast<uintptr_t>(&probes[i]),
                           nullptr);
        }
        int left;
        while ((left = s_timersLeft.load()) != 0)
            s_timersLeft.wait(left);
        for (int i = 0; i < timers; ++i) {
            lateness.push_back(double(probes[i].ranNs.load() - probes[i].dueNs) / 1e6);
            ExeTimerDelete(handles[i], 0);
        }
    }
    std::sort(lateness.begin(), lateness.end());
    state.counters["p50_ms"] = lateness[lateness.size() / 2];
    state.counters["p99_ms"] = lateness[lateness.size() * 99 / 100];
    state.counters["max_ms"] = lateness.back();
}
BENCHMARK(BM_ExeTimerLateness)
    ->Name("ExeTimerLateness")
    ->Arg(5000)
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
