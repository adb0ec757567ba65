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
// - Voice order: the voice allocation's sort of 300 3-D loops in range (8
//   categories, distances spread at random) into (category, nearest first).
//   Peer: std::sort of the same candidates on the same key. Target: at most
//   1.0x the peer. VoiceUpdate shows the whole update with 300 3-D loops
//   that the listener's moves reshuffle each frame.
// - Script run: one run of a script that loops through arithmetic, a
//   comparison and a context variable until the 500-instruction limit ends
//   it. Target: at most 10 us.
// - Level meter: Analyse over 10 s of 44.1 kHz mono PCM. Peer: a plain loop
//   taking the peak of each millisecond of the same samples. Target: at
//   least 0.8x the peer's speed.
// - Full decode: 256 KB of MP3 (lame, 128 kbit/s stereo) through a decode
//   task on the mute device, passes run directly, against Mp3Decode alone
//   over the same data. Target: at most 1.1x the peer's time, quiet and
//   loaded (a busy thread on every core).
// - OpenAL sounds: 256 static sounds created, duplicated, started and
//   released on OpenAL Soft's loopback device. Peer: the raw OpenAL calls
//   doing the same (a buffer, two sources on it, gain, play, delete).
//   Target: at most 1.3x the peer's time.
// - OpenAL stream refill: 60 s of 44.1 kHz mono 16-bit handed to a
//   streaming sound in 50 ms refills, the mixer rendering as it goes.
//   Peer: raw alSourceQueueBuffers of the same chunks, buffers recycled from
//   the processed ones, rendering the same frames. Target: at most 1.2x.
#include "Base/Rtl/Str.h"
#include "Base/Rtl/TimeClock.h"
#include "Engine/Sound/Decode/SndFilter.h"
#include "Engine/Sound/Decode/SndThread.h"
#include "Engine/Sound/Mp3/Mp3.h"
#include "Engine/Sound/OpenAL/Linux/SndOpenAlApi.h"
#include "Engine/Sound/OpenAL/SndOpenAl.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndCategory.h"
#include "Engine/Sound/SndScript.h"
#include "Engine/Sound/SndVoiceSort.h"
#include "bench/AllocCount.h"
#include "bench/BenchLoad.h"
#include "tests/TestUtil/Mp3/Mp3Fixture.h"
#include "tests/TestUtil/Sound/SndDecodeDouble.h"
#include "tests/TestUtil/WaitFor.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t SOUNDS = 256;
constexpr SndWaveFormat MONO_22K{1, 1, 22050, 44100, 2, 16, 0};

HSndDeviceSound Open(CSoundDevice* device, SndWaveFormat* format) {
    *format = MONO_22K;
    return device->CreateSound(SND_FLAG_LOOPING, format, MONO_22K.avgBytesPerSec * 4, nullptr);
}

// The sounds' file: four seconds of 22 kHz mono, through the tests' decoder.
CSndDecodeDouble s_decoder;
const char* LOOP_FILE = "/tmp/vh-sndbench-loop.pcm";
std::u16string s_loopPath;

const char16_t* LoopPath() {
    if (s_loopPath.empty()) {
        const std::vector<uint8_t> pcm = SndTestPcm(1, 22050, 4000);
        if (FILE* file = std::fopen(LOOP_FILE, "wb")) {
            std::fwrite(pcm.data(), 1, pcm.size(), file);
            std::fclose(file);
        }
        char16_t path[64];
        Utf8ToStr(path, LOOP_FILE, 64);
        s_loopPath = path;
    }
    return s_loopPath.c_str();
}

// Waits until the sound cache has read the file and started the sounds.
void LoadSounds() {
    WaitFor([] {
        SndCacheAdvancePending();
        return SndCachePendingCount() == 0;
    });
}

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
    SndSetDevicePref(SND_PREF_MUTE);
    SndInitialize(1);
    std::vector<HSound> sounds;
    for (uint32_t i = 0; i < SOUNDS; ++i) {
        SndInfo info{};
        info.flags = SND_TYPE_EFFECT | SND_FLAG_LOOPING | SND_FLAG_HAS_CATEGORY;
        info.category = SndCategoryId(u"bench");
        sounds.push_back(SndCreate(LoopPath(), &info));
    }
    LoadSounds();
    return sounds;
}

void Stop(std::vector<HSound>& sounds) {
    for (HSound sound : sounds)
        HandleClose(HandleFrom(sound));
    SndShutdown();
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
        own.push_back(Open(device, &format));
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

constexpr uint32_t LOOPS = 300;

std::vector<SndVoiceCandidate> Candidates() {
    std::vector<SndVoiceCandidate> items;
    uint32_t state = 12345;
    for (uint32_t i = 0; i < LOOPS; ++i) {
        state = state * 1664525u + 1013904223u;
        items.push_back({0x1000u + (state >> 29), float(state >> 8) * 0.01f, nullptr});
    }
    return items;
}

void BM_SndVoiceOrder(benchmark::State& state) {
    const std::vector<SndVoiceCandidate> source = Candidates();
    std::vector<SndVoiceCandidate> items(source.size());
    for (auto _ : state) {
        std::copy(source.begin(), source.end(), items.begin());
        SndSortCandidates(items.data(), uint32_t(items.size()));
        benchmark::DoNotOptimize(items.data());
    }
}
BENCHMARK(BM_SndVoiceOrder)->Unit(benchmark::kMicrosecond);

void BM_SndVoiceOrderPeer(benchmark::State& state) {
    const std::vector<SndVoiceCandidate> source = Candidates();
    std::vector<SndVoiceCandidate> items(source.size());
    for (auto _ : state) {
        std::copy(source.begin(), source.end(), items.begin());
        std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
            return a.category != b.category ? a.category < b.category : a.distanceSq < b.distanceSq;
        });
        benchmark::DoNotOptimize(items.data());
    }
}
BENCHMARK(BM_SndVoiceOrderPeer)->Unit(benchmark::kMicrosecond);

void BM_SndVoiceUpdate(benchmark::State& state) {
    LoadCategories();
    SndSetDevicePref(SND_PREF_MUTE);
    SndInitialize(1);
    std::vector<HSound> sounds;
    const std::vector<SndVoiceCandidate> spread = Candidates();
    for (uint32_t i = 0; i < LOOPS; ++i) {
        SndInfo info{};
        info.flags = SND_TYPE_EFFECT | SND_FLAG_LOOPING | SND_FLAG_HAS_CATEGORY | SND_FLAGS_3D;
        info.category = SndCategoryId(u"bench");
        info.position = {spread[i].distanceSq * 0.001f, float(i), 0};
        sounds.push_back(SndCreate(LoopPath(), &info));
    }
    LoadSounds();
    Coord3f at{0, 0, 0};
    const Coord3f facing{0, 1, 0};
    const TimeClock previous = TimeGetClock();
    TimeSetClock(&FRAME_CLOCK);
    SndUpdate();
    for (auto _ : state) {
        s_ms += 16;
        at.y = at.y > 250.0f ? 0.0f : at.y + 50.0f;  // past every move threshold
        SndSetListener(&at, &facing);
        SndUpdate();
    }
    TimeSetClock(&previous);
    state.counters["live"] = double(SndGetStat(0));
    Stop(sounds);
}
BENCHMARK(BM_SndVoiceUpdate)->Unit(benchmark::kMicrosecond);

class CIdleHost final : public ISndScriptHost {
public:
    void PlayChild(const std::u16string&, const SndInfo&, const SndEnvelopes&) override {}
    void PlayMusic(const std::u16string&, const SndInfo&, const SndEnvelopes&, int32_t, int32_t,
                   int32_t) override {}
    bool ChildrenPlaying() override {
        return false;
    }
    bool MusicPlaying() override {
        return false;
    }
    void StopAllMusic(uint32_t) override {}
    void RampEnvironmentMix(float, uint32_t) override {}
};

void BM_SndScriptRun(benchmark::State& state) {
    // top: push local 0, push 1, add, set local 0, push 7, set context
    // variable 7 (pops both), push local 0, push 1000000, less than, jump to
    // top if true.
    const uint8_t code[] = {0, 0,  2, 1, 0, 0,  0,  4,  1, 0, 2, 7, 0, 0,
                            0, 44, 0, 0, 2, 64, 66, 15, 0, 6, 8, 0, 0};
    std::vector<uint8_t> file = {'f', 'f', 'v', 'c', 8, 2, 0, 0, 0, uint8_t(sizeof code), 0, 0, 0};
    file.insert(file.end(), code, code + sizeof code);
    auto script = SndScriptCode::Load(u"bench", {}, uint32_t(file.size()), file.data());
    if (!script) {
        state.SkipWithError("the script did not load");
        return;
    }
    CIdleHost host;
    for (auto _ : state) {
        SndScriptContext context(script, &host, 0, Coord3f{0, 0, 0}, 0);
        benchmark::DoNotOptimize(context.Run());
    }
}
BENCHMARK(BM_SndScriptRun)->Unit(benchmark::kMicrosecond);

std::vector<int16_t> MeterPcm() {
    std::vector<int16_t> pcm(441000);
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(((i * 7919) % 65536) - 32768) / int16_t(1 + (i / 44100) % 4);
    return pcm;
}

void BM_SndMeterAnalyse(benchmark::State& state) {
    const std::vector<int16_t> pcm = MeterPcm();
    CSndFilter* meter = CSndFilter::Create(0);
    meter->Init({1, 1, 44100, 88200, 2, 16, 0}, SND_METER_RING_MS);
    for (auto _ : state)
        meter->Analyse(pcm.data(), uint32_t(pcm.size() * 2));
    benchmark::DoNotOptimize(meter->CurrentLevel());
    meter->Release();
}
BENCHMARK(BM_SndMeterAnalyse)->Unit(benchmark::kMicrosecond);

void BM_SndMeterPeakPeer(benchmark::State& state) {
    const std::vector<int16_t> pcm = MeterPcm();
    std::vector<float> peaks(pcm.size() / 44 + 1);
    for (auto _ : state) {
        for (size_t block = 0; block * 44 < pcm.size(); ++block) {
            int32_t peak = 0;
            for (size_t i = block * 44; i < std::min(pcm.size(), block * 44 + 44); ++i)
                peak = std::max(peak, std::abs(int32_t(pcm[i])));
            peaks[block] = float(peak) / 32768.0f;
        }
        benchmark::DoNotOptimize(peaks.data());
    }
}
BENCHMARK(BM_SndMeterPeakPeer)->Unit(benchmark::kMicrosecond);

// 256 KB of lame-made MP3, made once.
const std::vector<uint8_t>& DecodeData() {
    static std::vector<uint8_t> data = [] {
        std::vector<uint8_t> out;
        if (!Mp3Fixture::ToolsPresent())
            return out;
        Mp3Fixture::CFolder folder;
        out = Mp3Fixture::Make(folder, {"bench", "sine 440 sine 660", 44100, 2, "j", 128, 17.0});
        if (out.size() > 0x40000)
            out.resize(0x40000);
        return out;
    }();
    return data;
}

void BM_SndDecodeTask(benchmark::State& state) {
    const std::vector<uint8_t>& data = DecodeData();
    if (data.empty()) {
        state.SkipWithError("sox or lame is missing");
        return;
    }
    BenchLoad load(state.range(0));
    CSoundDevice* device = SndDeviceMute();
    CSndDecoder decoder(device);
    for (auto _ : state) {
        HSndDecodeTask task = decoder.CreateDecode(data.data(), uint32_t(data.size()), 0, nullptr);
        HSndDeviceSound sound = nullptr;
        uint32_t bytes = 0;
        SndWaveFormat format{};
        while (!decoder.Poll(task, &sound, &bytes, &format))
            decoder.RunPass();
        decoder.Close(task);
        if (sound)
            device->ReleaseSound(sound);
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_SndDecodeTask)->ArgName("loaded")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SndDecodeMp3Peer(benchmark::State& state) {
    const std::vector<uint8_t>& data = DecodeData();
    if (data.empty()) {
        state.SkipWithError("sox or lame is missing");
        return;
    }
    BenchLoad load(state.range(0));
    Mp3Start();
    auto decoder = std::make_unique<Mp3Decoder>();
    std::vector<uint8_t> pcm(SND_DECODE_CHUNK_BYTES);
    for (auto _ : state) {
        Mp3Open(decoder.get(), data.data(), uint32_t(data.size()), nullptr);
        for (;;) {
            uint8_t* dst = pcm.data();
            uint32_t room = uint32_t(pcm.size());
            if (Mp3Decode(decoder.get(), &dst, &room) <= 0)
                break;
        }
        benchmark::DoNotOptimize(pcm.data());
    }
}
BENCHMARK(BM_SndDecodeMp3Peer)->ArgName("loaded")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

constexpr SndWaveFormat AL_MONO16{1, 1, 44100, 88200, 2, 16, 0};
constexpr uint32_t AL_SOUNDS = 256;
constexpr uint32_t AL_CHUNK = 4410;                 // 50 ms of mono 16-bit
constexpr uint32_t AL_REFILLS = 60 * 20;            // 60 s
constexpr uint32_t AL_CHUNK_FRAMES = AL_CHUNK / 2;  // rendered per refill

struct OpenAlOpen {
    OpenAlOpen() {
        SndOpenAlUseLoopback(true);
        ok = SndOpenAlDevice()->Init();
    }
    ~OpenAlOpen() {
        SndOpenAlDevice()->Shutdown();
        SndOpenAlUseLoopback(false);
    }
    bool ok;
};

void BM_SndOpenAlSounds(benchmark::State& state) {
    OpenAlOpen open;
    if (!open.ok) {
        state.SkipWithError("no loopback device");
        return;
    }
    CSoundDevice* device = SndOpenAlDevice();
    std::vector<int16_t> pcm(4410, 1000);
    SndInfo info{};
    for (auto _ : state) {
        for (uint32_t i = 0; i < AL_SOUNDS; ++i) {
            HSndDeviceSound sound =
                device->CreateSound(0, &AL_MONO16, uint32_t(pcm.size() * 2), pcm.data());
            HSndDeviceSound copy = device->DuplicateSound(sound);
            device->StartSound(&info, &AL_MONO16, copy);
            device->ReleaseSound(copy);
            device->ReleaseSound(sound);
        }
    }
}
BENCHMARK(BM_SndOpenAlSounds)->Unit(benchmark::kMillisecond);

void BM_SndOpenAlSoundsPeer(benchmark::State& state) {
    OpenAlOpen open;
    if (!open.ok) {
        state.SkipWithError("no loopback device");
        return;
    }
    std::vector<int16_t> pcm(4410, 1000);
    for (auto _ : state) {
        for (uint32_t i = 0; i < AL_SOUNDS; ++i) {
            ALuint buffer, sources[2];
            alGenBuffers(1, &buffer);
            alBufferData(buffer, AL_FORMAT_MONO16, pcm.data(), ALsizei(pcm.size() * 2), 44100);
            alGetError();
            alGenSources(2, sources);
            alSourcei(sources[1], AL_BUFFER, ALint(buffer));
            alSourcef(sources[1], AL_GAIN, 1.0f);
            alSourcei(sources[1], AL_SOURCE_RELATIVE, AL_TRUE);
            alSourcei(sources[1], AL_LOOPING, AL_FALSE);
            alGetError();
            alSourcePlay(sources[1]);
            alGetError();
            alDeleteSources(2, sources);
            alDeleteBuffers(1, &buffer);
            alGetError();
        }
    }
}
BENCHMARK(BM_SndOpenAlSoundsPeer)->Unit(benchmark::kMillisecond);

void BM_SndOpenAlStreamRefill(benchmark::State& state) {
    OpenAlOpen open;
    if (!open.ok) {
        state.SkipWithError("no loopback device");
        return;
    }
    CSoundDevice* device = SndOpenAlDevice();
    constexpr uint32_t RING = AL_CHUNK * 8;
    std::vector<int16_t> out(AL_CHUNK_FRAMES * 2);
    SndInfo info{};
    for (auto _ : state) {
        HSndDeviceSound stream = device->CreateSound(SND_FLAG_STREAMING, &AL_MONO16, RING, nullptr);
        uint32_t offset = 0;
        for (uint32_t i = 0; i < AL_REFILLS; ++i) {
            void *p1, *p2;
            uint32_t n1, n2;
            device->LockSound(stream, offset, AL_CHUNK, &p1, &n1, &p2, &n2);
            std::memset(p1, 0x10, n1);
            device->UnlockSound(stream, p1, n1, p2, n2, n1 + n2);
            offset = (offset + AL_CHUNK) % RING;
            if (i == 1)
                device->StartSound(&info, &AL_MONO16, stream);
            SndOpenAlRender(out.data(), AL_CHUNK_FRAMES);
        }
        device->ReleaseSound(stream);
    }
}
BENCHMARK(BM_SndOpenAlStreamRefill)->Unit(benchmark::kMillisecond);

void BM_SndOpenAlStreamRefillPeer(benchmark::State& state) {
    OpenAlOpen open;
    if (!open.ok) {
        state.SkipWithError("no loopback device");
        return;
    }
    std::vector<uint8_t> ring(AL_CHUNK * 8, 0x10);
    std::vector<int16_t> out(AL_CHUNK_FRAMES * 2);
    for (auto _ : state) {
        ALuint source;
        alGenSources(1, &source);
        alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
        std::vector<ALuint> free;
        uint32_t offset = 0;
        for (uint32_t i = 0; i < AL_REFILLS; ++i) {
            ALuint buffer;
            if (free.empty()) {
                alGenBuffers(1, &buffer);
            } else {
                buffer = free.back();
                free.pop_back();
            }
            std::memset(ring.data() + offset, 0x10, AL_CHUNK);  // the refill's writing
            alBufferData(buffer, AL_FORMAT_MONO16, ring.data() + offset, AL_CHUNK, 44100);
            alGetError();
            alSourceQueueBuffers(source, 1, &buffer);
            alGetError();
            ALint processed = 0;
            alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
            if (processed > 0) {
                ALuint done[16];
                processed = processed > 16 ? 16 : processed;
                alSourceUnqueueBuffers(source, processed, done);
                for (ALint k = 0; k < processed; ++k) {
                    ALint size;
                    alGetBufferi(done[k], AL_SIZE, &size);
                    free.push_back(done[k]);
                }
            }
            offset = (offset + AL_CHUNK) % uint32_t(ring.size());
            if (i == 1)
                alSourcePlay(source);
            SndOpenAlRender(out.data(), AL_CHUNK_FRAMES);
        }
        alSourceStop(source);
        alSourcei(source, AL_BUFFER, 0);
        alDeleteSources(1, &source);
        alDeleteBuffers(ALsizei(free.size()), free.data());
        alGetError();
    }
}
BENCHMARK(BM_SndOpenAlStreamRefillPeer)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
