// Busy background threads for the loaded variants of the benchmarks: one per
// core, each spinning on arithmetic, started for one benchmark run and
// stopped at its end. A game client shares its cores with a graphics driver,
// sound and the rest of the desktop; the "loaded" runs measure the code (and
// its peer, in the same run) while every core already has work.
//
// Use: `BenchLoad load(state.range(N));` first in the benchmark function,
// with N the argument named "loaded" (0: quiet, 1: loaded).
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

class BenchLoad {
public:
    explicit BenchLoad(int64_t loaded) {
        if (!loaded)
            return;
        unsigned cores = std::thread::hardware_concurrency();
        for (unsigned i = 0; i < (cores ? cores : 1); ++i)
            m_threads.emplace_back([this, i] { Spin(i); });
    }
    ~BenchLoad() {
        m_stop.store(true, std::memory_order_relaxed);
        for (std::thread& t : m_threads)
            t.join();
    }
    BenchLoad(const BenchLoad&) = delete;
    BenchLoad& operator=(const BenchLoad&) = delete;

private:
    void Spin(unsigned seed) {
        uint64_t x = seed + 1;
        while (!m_stop.load(std::memory_order_relaxed)) {
            for (int i = 0; i < 4096; ++i)
                x = x * 6364136223846793005ull + 1442695040888963407ull;
        }
        m_sink.fetch_add(x, std::memory_order_relaxed);
    }

    std::vector<std::thread> m_threads;
    std::atomic<bool> m_stop{false};
    std::atomic<uint64_t> m_sink{0};
};
