// The MP3 decoder against libmpg123 on one stream in one run: 60 s of
// 44.1 kHz stereo at 128 kbit/s (sox tones and a sweep, encoded by lame
// without an info frame), decoded whole to 16-bit PCM per iteration. Peers:
// libmpg123's generic decoder (portable C) and its default decoder (the
// fastest for this processor, AVX on current x86-64). Every row runs quiet
// (loaded:0) and with a busy thread on every core (loaded:1).
//
// Counters: "realtime" is seconds of audio per second of decoding; our rows
// also give "allocs/frame", heap allocations per decoded frame (expected 0).
//
// Run: taskset -c 0,1 build/bench/bin/Mp3Bench
#include "Engine/Sound/Mp3/Mp3.h"
#include "bench/AllocCount.h"
#include "bench/BenchLoad.h"
#include "tests/TestUtil/Mp3/Mp3Fixture.h"

#include <benchmark/benchmark.h>
#include <mpg123.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr double kSeconds = 60.0;
std::vector<uint8_t> s_stream;

void Mp3Ours(benchmark::State& state) {
    BenchLoad load(state.range(0));
    Mp3Start();
    auto decoder = std::make_unique<Mp3Decoder>();
    std::vector<uint8_t> pcm(4608);
    uint64_t frames = 0;
    uint64_t allocs = 0;
    for (auto _ : state) {
        Mp3Open(decoder.get(), s_stream.data(), uint32_t(s_stream.size()), nullptr);
        uint64_t before = s_allocs.load(std::memory_order_relaxed);
        for (;;) {
            uint8_t* dst = pcm.data();
            uint32_t room = uint32_t(pcm.size());
            if (Mp3Decode(decoder.get(), &dst, &room) <= 0)
                break;
            ++frames;
        }
        allocs += s_allocs.load(std::memory_order_relaxed) - before;
        benchmark::DoNotOptimize(pcm.data());
    }
    state.counters["realtime"] =
        benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["allocs/frame"] = frames ? double(allocs) / double(frames) : 0.0;
}

void Mp3Mpg123(benchmark::State& state, const char* decoderName) {
    BenchLoad load(state.range(0));
    int error = 0;
    mpg123_handle* mh = mpg123_new(decoderName, &error);
    if (!mh) {
        state.SkipWithError("libmpg123 has no such decoder");
        return;
    }
    mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
    std::vector<unsigned char> pcm(4608 * 4);
    for (auto _ : state) {
        mpg123_open_feed(mh);
        size_t done = 0;
        int result =
            mpg123_decode(mh, s_stream.data(), s_stream.size(), pcm.data(), pcm.size(), &done);
        while (result == MPG123_OK || result == MPG123_NEW_FORMAT)
            result = mpg123_decode(mh, nullptr, 0, pcm.data(), pcm.size(), &done);
        mpg123_close(mh);
        benchmark::DoNotOptimize(pcm.data());
    }
    state.counters["realtime"] =
        benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
    mpg123_delete(mh);
}

}  // namespace

BENCHMARK(Mp3Ours)
    ->Name("Mp3Decode/ours")
    ->ArgName("loaded")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Mp3Mpg123, generic, "generic")
    ->Name("Mp3Decode/mpg123_generic")
    ->ArgName("loaded")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Mp3Mpg123, default, nullptr)
    ->Name("Mp3Decode/mpg123_default")
    ->ArgName("loaded")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (!Mp3Fixture::ToolsPresent()) {
        std::fprintf(stderr, "Mp3Bench: sox and lame are needed to make the stream\n");
        return 1;
    }
    mpg123_init();
    {
        Mp3Fixture::CFolder folder;
        s_stream = Mp3Fixture::Make(
            folder, {"Bench", "sine 440 sine 100-12000 gain -6", 44100, 2, "j", 128, kSeconds});
    }
    if (s_stream.empty()) {
        std::fprintf(stderr, "Mp3Bench: sox or lame failed\n");
        return 1;
    }
    std::printf("stream: %zu bytes, %g s of 44.1 kHz stereo at 128 kbit/s\n", s_stream.size(),
                kSeconds);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
