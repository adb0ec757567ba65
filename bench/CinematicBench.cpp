// The cinematic client's script parser and frame, in one run.
//
// - Parse: 64 KB of script (camera keys, sounds, subtitles with strings,
//   character statements; a grouped script) into a fresh script. Target: at
//   most 1 ms. Peer: copying the same bytes into a std::vector, the floor
//   of any parser that keeps its input.
// - Frame: one CinematicCliUpdate with 2,000 actions queued, either all
//   waiting (none due) or all due in this frame (statement 1, which does
//   nothing of its own, so the queue's work is measured). Target: at most
//   20 us. The sound, map and agent-view services are unset.
#include "Engine/Frame/FrameMsg.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Cinematic/Cli/CinematicCli.h"
#include "Vh/Cinematic/Cli/CinematicCliScript.h"
#include "tests/TestUtil/Cinematic/CineScriptBuilder.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr uint32_t ACTIONS = 2000;

std::vector<uint8_t> Script64K() {
    CCineScriptBuilder s(true);
    const std::u16string line = u"\x0100\x0101 a line of the cut scene";
    for (uint32_t i = 0; s.Bytes().size() < 64 * 1024; ++i) {
        const uint32_t track = i % 8;
        const uint32_t ms = i * 10;
        switch (i % 6) {
            case 0:
                s.Add(23, track, ms, {500u + i % 100, i % 360, i % 60, 0x09u}, i % 16);
                break;
            case 1:
                s.Add(14, track, ms, {152357u + i, 80u}, i % 16);
                break;
            case 2:
                s.Add(34, track, ms, {line, 3u}, i % 16);
                break;
            case 3:
                s.Add(50, track, ms, {1u, 7u}, i % 16);
                break;
            case 4:
                s.Add(30, track, ms, {i % 256, 1u}, i % 16);
                break;
            default:
                s.Position(i % 256, int32_t(i), -int32_t(i), 5);
                break;
        }
    }
    return s.Bytes();
}

void BM_ParseScript64K(benchmark::State& state) {
    const std::vector<uint8_t> blob = Script64K();
    for (auto _ : state) {
        CineScriptData data;
        benchmark::DoNotOptimize(CineParseScript(blob.data(), uint32_t(blob.size()), &data));
        benchmark::DoNotOptimize(data.events.Ptr());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(blob.size()));
}
BENCHMARK(BM_ParseScript64K)->Unit(benchmark::kMicrosecond);

void BM_ParsePeerCopy64K(benchmark::State& state) {
    const std::vector<uint8_t> blob = Script64K();
    for (auto _ : state) {
        std::vector<uint8_t> copy(blob.begin(), blob.end());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(blob.size()));
}
BENCHMARK(BM_ParsePeerCopy64K)->Unit(benchmark::kMicrosecond);

// The game view's answer to the camera request.
void GameView(void*, uint32_t msgId, uintptr_t p1, uintptr_t) {
    if (msgId != FRAME_MSG_GAME + CINE_UI_CAMERA_VIEW)
        return;
    const auto* view = reinterpret_cast<const CineUiCameraView*>(p1);
    const float position[3] = {1100, 2000, 300};
    const float target[3] = {1000, 2000, 0};
    memcpy(view->position, position, sizeof(position));
    memcpy(view->lookAt, target, sizeof(target));
    *view->fov = 1.0f;
}

void Send(uint32_t id, std::initializer_list<CharMsgArg> args) {
    CinematicCliRecv(nullptr, id, args.begin(), unsigned(args.size()));
}

// A playing script whose track 0 queues ACTIONS actions at `spacing`
// seconds apart from now.
void StartScript(uint32_t spacingMs) {
    static const bool registered = [] {
        FrameBroadcastRegister(GameView, nullptr);
        return true;
    }();
    (void)registered;
    CinematicCliReset();
    CCineScriptBuilder s;
    for (uint32_t i = 0; i < ACTIONS; ++i)
        s.Add(1, 0, spacingMs ? 1000 + i * spacingMs : 0, {i});
    const std::string blob = s.String();
    for (size_t at = 0; at < blob.size(); at += 1024) {
        const uint32_t n = uint32_t(std::min<size_t>(1024, blob.size() - at));
        Send(260, {CharMsgArg::Value(n), CharMsgArg::Ptr(blob.data() + at, n)});
    }
    Send(260, {CharMsgArg::Value(0), CharMsgArg::Ptr(blob.data(), 0)});
    Send(259, {});
    Send(256, {CharMsgArg::Value(0)});
}

void BM_FramePending(benchmark::State& state) {
    StartScript(10);
    CinematicCamera camera;
    for (auto _ : state) {
        CinematicCliUpdate(0.0f, &camera);
        benchmark::DoNotOptimize(camera);
    }
    CinematicCliReset();
}
BENCHMARK(BM_FramePending)->Unit(benchmark::kMicrosecond);

void BM_FrameAllDue(benchmark::State& state) {
    CinematicCamera camera;
    for (auto _ : state) {
        state.PauseTiming();
        StartScript(0);
        state.ResumeTiming();
        CinematicCliUpdate(0.016f, &camera);
        benchmark::DoNotOptimize(camera);
    }
    CinematicCliReset();
}
BENCHMARK(BM_FrameAllDue)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
