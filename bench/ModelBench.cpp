// Model file expansion against plain peers on the same data, in one run:
// - the delta-delta code of key times: 100,000 values (steps of a few
//   ticks to a few thousand, as animation keys have), against a plain
//   LEB128 varint loop decoding the same count of steps; bound: at least
//   0.8 of its speed;
// - rotation keys: 10,000 keys decoded (their times, the angle words'
//   signed code, X x Y x Z and the matrix-to-quaternion conversion), against
//   a direct Euler-to-quaternion formula on the decoded angles; bound: at
//   most 1.5 times its time.
// Items per second are values (or keys) decoded.
//
// Run: taskset -c 0 build/bench/bin/ModelBench
#include "Engine/Model/MdlSkeleton.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr uint32_t TIMES = 100000;
constexpr uint32_t KEYS = 10000;

struct TimeData {
    std::vector<uint32_t> values;
    std::vector<uint8_t> deltaDelta, leb128;
};

const TimeData& Times() {
    static const TimeData s_data = [] {
        TimeData d;
        std::mt19937 random(124);
        uint32_t t = 0;
        for (uint32_t i = 0; i < TIMES; ++i) {
            uint32_t step = (random() % 8 == 0) ? random() % 5000 : 3300 + random() % 40;
            t += step;
            d.values.push_back(t);
            for (uint32_t v = step;; v >>= 7) {
                d.leb128.push_back(uint8_t((v & 0x7F) | (v >= 0x80 ? 0x80 : 0)));
                if (v < 0x80)
                    break;
            }
        }
        MdlWriter::PutDeltaDelta(d.deltaDelta, d.values);
        return d;
    }();
    return s_data;
}

void BM_DeltaDeltaTimes(benchmark::State& state) {
    const TimeData& d = Times();
    std::vector<uint32_t> out(TIMES);
    for (auto _ : state) {
        CMdlCursor cursor(d.deltaDelta.data(), uint32_t(d.deltaDelta.size()));
        bool ok = ExpandUnsignedDeltaDeltaVLEToDword(out.data(), &cursor, TIMES);
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * TIMES);
    state.counters["bytes/value"] = double(d.deltaDelta.size()) / TIMES;
}
BENCHMARK(BM_DeltaDeltaTimes);

// The peer: LEB128 steps, bounds-checked like the code above, summed.
void BM_Leb128Times(benchmark::State& state) {
    const TimeData& d = Times();
    std::vector<uint32_t> out(TIMES);
    for (auto _ : state) {
        const uint8_t* p = d.leb128.data();
        const uint8_t* end = p + d.leb128.size();
        uint32_t sum = 0;
        for (uint32_t i = 0; i < TIMES; ++i) {
            uint32_t value = 0;
            for (unsigned shift = 0; p < end; shift += 7) {
                uint8_t b = *p++;
                value |= uint32_t(b & 0x7F) << shift;
                if (!(b & 0x80))
                    break;
            }
            sum += value;
            out[i] = sum;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * TIMES);
    state.counters["bytes/value"] = double(d.leb128.size()) / TIMES;
}
BENCHMARK(BM_Leb128Times);

struct KeyData {
    std::vector<std::array<uint16_t, 3>> words;
    std::vector<uint8_t> coded;  // times, then the angle words
};

const KeyData& Keys() {
    static const KeyData s_data = [] {
        KeyData d;
        std::mt19937 random(17);
        std::vector<uint32_t> times;
        std::array<uint16_t, 3> word{30000, 32768, 40000};
        for (uint32_t i = 0; i < KEYS; ++i) {
            times.push_back(i * 3333);
            for (uint16_t& w : word)
                w = uint16_t(w + int(random() % 601) - 300);  // a bone turning smoothly
            d.words.push_back(word);
        }
        MdlWriter::PutDeltaDelta(d.coded, times);
        std::array<uint16_t, 3> previous{};
        for (const auto& w : d.words) {
            for (int k = 0; k < 3; ++k)
                MdlWriter::PutSignedDelta(d.coded, w[k], previous[k]);
            previous = w;
        }
        return d;
    }();
    return s_data;
}

void BM_RotationKeys(benchmark::State& state) {
    const KeyData& d = Keys();
    std::vector<uint32_t> times(KEYS);
    std::vector<MdlQuat> quats(KEYS);
    for (auto _ : state) {
        CMdlCursor cursor(d.coded.data(), uint32_t(d.coded.size()));
        bool ok = ModelExpandRotationKeys(&cursor, KEYS, times.data(), quats.data());
        benchmark::DoNotOptimize(ok);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * KEYS);
}
BENCHMARK(BM_RotationKeys);

// The peer: the half-angle formula of the same rotation from angles
// already decoded.
void BM_EulerFormula(benchmark::State& state) {
    const KeyData& d = Keys();
    std::vector<MdlQuat> quats(KEYS);
    for (auto _ : state) {
        for (uint32_t i = 0; i < KEYS; ++i) {
            float h[3], c[3], s[3];
            for (int k = 0; k < 3; ++k) {
                h[k] = (float(d.words[i][k]) * 9.5875264e-5f - 3.1415927f) * 0.5f;
                c[k] = std::cos(h[k]);
                s[k] = std::sin(h[k]);
            }
            // qz qy qx
            quats[i] = MdlQuat{
                c[2] * c[1] * s[0] - s[2] * s[1] * c[0], c[2] * s[1] * c[0] + s[2] * c[1] * s[0],
                s[2] * c[1] * c[0] - c[2] * s[1] * s[0], c[2] * c[1] * c[0] + s[2] * s[1] * s[0]};
        }
        benchmark::DoNotOptimize(quats.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * KEYS);
}
BENCHMARK(BM_EulerFormula);

}  // namespace

BENCHMARK_MAIN();
