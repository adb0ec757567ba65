// The sound system, one program for the sound subsystem's benchmarks.
//
// - Update: one SndUpdate with 256 live looping sounds on the mute device,
//   16 ms of a frame clock after the last (the listener moving every frame,
//   so each update also takes the 3-D step and the device advances every
//   sound). Target: at most 0.5 ms, and
//   no allocation once running (the counter allocs/update). Peer: the
//   device's share alone, asking the mute device whether each of the 256
//   sounds plays and advancing its time once: the floor any update that
//   looks at every sound pays.
#include "Base/Rtl/Str.h"
#include "Base/Rtl/TimeClock.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndCategory.h"
#include "bench/AllocCount.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr uint32_t SOUNDS = 256;
constexpr SndWaveFormat MONO_22K{1, 1, 22050, 44100, 2, 16, 0};

HSndDeviceSound Open(void*, CSoundDevice* device, const char16_t*, SndWaveFormat* format) {
    *format = MONO_22K;
    return device->CreateSound(SND_FLAG_LOOPING, format, MONO_22K.avgBytesPerSec * 4, nullptr);
}
const SndSource SOURCE{nullptr, Open};

// A clock of frames: each update comes 16 ms after the last.
uint32_t s_ms = 0;
const TimeClock FRAME_CLOCK{[] { return s_ms; }, [] { return uint64_t(s_ms) * 10000; }};

// A category file allowing every sound a voice.
void LoadCategories() {
    const char* native = "/tmp/vh-sndbench-categories.ini";
    const std::u16string text = u"\xfeff[bench]\r\nMaxSounds=256\r\nMinSounds=256\r\n";
    if (FILE* file = std::fopen(native, "wb")) {
        std::fwrite(text.data(), 2, text.size(), file);
        std::fclose(file);
    }
    char16_t path[64];
    Utf8ToStr(path, native, 64);
    SndLoadCategories(path);
    std::remove(native);
}

std::vector<HSound> Start() {
    LoadCategories();
    SndSetSource(&SOURCE);
    SndSetDevicePref(SND_PREF_MUTE);
    SndInitialize(1);
    std::vector<HSound> sounds;
    for (uint32_t i = 0; i < SOUNDS; ++i) {
        SndInfo info{};
        info.flags = SND_TYPE_EFFECT | SND_FLAG_LOOPING | SND_FLAG_HAS_CATEGORY;
        info.category = SndCategoryId(u"bench");
        sounds.push_back(SndCreate(u"loop", &info));
    }
    return sounds;
}

void Stop(std::vector<HSound>& sounds) {
    for (HSound sound : sounds)
        HandleClose(HandleFrom(sound));
    SndShutdown();
    SndSetSource(nullptr);
}

void BM_SndUpdate(benchmark::State& state) {
    std::vector<HSound> sounds = Start();
    if (SndGetStat(0) != SOUNDS)
        state.SkipWithError("not every sound started");
    Coord3f at{0, 0, 0};
    const Coord3f facing{0, 1, 0};
    const TimeClock previous = TimeGetClock();
    TimeSetClock(&FRAME_CLOCK);
    SndUpdate();
    const uint64_t allocs = s_allocs.load();
    uint64_t updates = 0;
    for (auto _ : state) {
        s_ms += 16;
        at.x += 100.0f;  // past every move threshold
        SndSetListener(&at, &facing);
        SndUpdate();
        ++updates;
    }
    TimeSetClock(&previous);
    state.counters["allocs/update"] =
        double(s_allocs.load() - allocs) / double(updates ? updates : 1);
    state.counters["live"] = double(SndGetStat(0));
    Stop(sounds);
}
BENCHMARK(BM_SndUpdate)->Unit(benchmark::kMicrosecond);

void BM_SndDevicePeer(benchmark::State& state) {
    std::vector<HSound> sounds = Start();
    CSoundDevice* device = SndDeviceMute();
    std::vector<HSndDeviceSound> own;
    for (uint32_t i = 0; i < SOUNDS; ++i) {
        SndWaveFormat format{};
        own.push_back(Open(nullptr, device, u"", &format));
        SndInfo info{};
        device->StartSound(&info, &format, own.back());
    }
    const Coord3f at{0, 0, 0}, facing{0, 1, 0};
    for (auto _ : state) {
        uint32_t playing = 0;
        for (HSndDeviceSound sound : own)
            playing += device->IsSoundPlaying(sound);
        SndMuteDeviceAddElapsed(16);
        device->UpdateListener(&at, &facing);
        benchmark::DoNotOptimize(playing);
    }
    for (HSndDeviceSound sound : own)
        device->ReleaseSound(sound);
    Stop(sounds);
}
BENCHMARK(BM_SndDevicePeer)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
