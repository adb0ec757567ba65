/*
 * Runs the OpenAL sound device on OpenAL Soft's loopback device, where the tests pull the mixed
 * output themselves as interleaved 16-bit stereo and judge it by its energy. Playback time
 * advances only as frames are rendered, so durations are exact and need no waiting. Static sounds
 * get their data at creation; streams are filled through pairs of LockSound and UnlockSound, whose
 * last argument says how many bytes were really written. The device, its table of AL functions and
 * the loopback switch are shared by the whole process, so whatever a test changes has to be put
 * back before the next one.
 */
#include "Engine/Sound/OpenAL/Linux/SndOpenAlApi.h"
#include "Engine/Sound/OpenAL/SndOpenAl.h"

#include "Engine/Sound/Decode/SndThread.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Sound/SndToneGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t RATE = 44100;
// In order: format tag 1 (PCM), one channel, the rate, 88,200 bytes per second, 2 bytes per frame
// and 16 bits per sample.
constexpr SndWaveFormat MONO16{1, 1, RATE, RATE * 2, 2, 16, 0};

// A mono 16-bit sine tone.
std::vector<int16_t> Tone(float hz, uint32_t frames, float amplitude = 0.5f) {
    // The default amplitude of 0.5 peaks near 16,383, which leaves headroom below clipping.
    std::vector<int16_t> out(frames);
    for (uint32_t i = 0; i < frames; ++i)
        out[i] = static_cast<int16_t>(amplitude * 32767.0f *
                                      std::sin(6.2831853f * hz * static_cast<float>(i) / RATE));
    return out;
}

// Both fields are mean squares, since Render divides each term by the frame count. Rms adds the
// channels before taking the root, so the total covers both sides: left 50 and right 50 give 10.
struct Energy {
    double left = 0;
    double right = 0;
    double Rms() const {
        return std::sqrt(left + right);
    }
};

class SndOpenAl : public ::testing::Test {
protected:
    void SetUp() override {
        // The loopback has to be selected before Init, which opens the device.
        SndOpenAlUseLoopback(true);
        m_device->SetMaxEaxLevel(5);
        m_device->SetDistanceParams(1.0f, 0.15f, 15.0f, 600.0f);
        ASSERT_TRUE(m_device->Init()) << "OpenAL Soft's loopback device opens";
    }
    // Also runs after a failed assertion, so a replaced AL function or a changed EAX limit cannot
    // leak into the next test. The limit needs resetting because m_device is the same object
    // throughout.
    void TearDown() override {
        m_device->Shutdown();
        SndOpenAlUseLoopback(false);
        SndOpenAlApiReset();
        m_device->SetMaxEaxLevel(5);
    }
    // Renders frames and sums each channel's squared samples.
    Energy Render(uint32_t frames) {
        std::vector<int16_t> out(frames * 2);
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has
        // to return one.
        EXPECT_TRUE(SndOpenAlRender(out.data(), frames));
        Energy energy;
        for (uint32_t i = 0; i < frames; ++i) {
            energy.left += static_cast<double>(out[i * 2]) * out[i * 2] / frames;
            energy.right += static_cast<double>(out[i * 2 + 1]) * out[i * 2 + 1] / frames;
        }
        return energy;
    }
    // Flags 0 make a static sound, and the size is given in bytes, two per sample. The caller
    // releases the handle.
    HSndDeviceSound Static(const std::vector<int16_t>& pcm) {
        return m_device->CreateSound(0, &MONO16, static_cast<uint32_t>(pcm.size() * 2), pcm.data());
    }
    // Plays a 2-D sound with the info's settings and renders 0.1 s of it.
    Energy Play2d(HSndDeviceSound sound, int32_t volume, uint32_t flags = 0, float pan = 0) {
        SndInfo info{};
        info.flags = flags;
        info.volume = volume;
        info.pan = pan;
        m_device->StartSound(&info, &MONO16, sound);
        // 441 frames are 10 ms at 44,100 Hz. They are rendered and thrown away so that the fade
        // does not lower the measured level.
        Render(441);  // past the mixer's fade-in
        return Render(4410);
    }

    CSoundDevice* m_device = SndOpenAlDevice();
};

TEST_F(SndOpenAl, RefusesFormatsOtherThanMonoOrStereo8Or16Bits) {
    struct Case {
        uint16_t channels;
        uint16_t bits;
        const char16_t* line;
    };
    // The last case has a valid channel count, so it gets as far as the check of the sample size.
    // Lines are compared whole, wording included.
    const Case cases[] = {
        {3, 16, u"COpenALDevice::CreateSound() failed (unsupported channel count 3)"},
        {0, 16, u"COpenALDevice::CreateSound() failed (unsupported channel count 0)"},
        {2, 24, u"COpenALDevice::CreateSound() failed (unsupported bitrate 24)"},
    };
    CLogCapture log;
    for (const Case& c : cases) {
        SndWaveFormat format{1, c.channels, RATE, 0, 0, c.bits, 0};
        int16_t data[4] = {};
        EXPECT_EQ(m_device->CreateSound(0, &format, sizeof(data), data), nullptr);
        // Drained within the loop, so each case is matched only against lines logged since the
        // previous case.
        auto lines = log.DrainText();
        EXPECT_NE(std::find(lines.begin(), lines.end(), std::u16string(c.line)), lines.end());
    }
    EXPECT_EQ(m_device->GetHardwareSoundCount(), 0u);
}

TEST_F(SndOpenAl, StreamRefillsQueueOneBufferOrTwoWhenWrappingAndNoneWhenEmpty) {
    constexpr uint32_t RING = 8192;
    HSndDeviceSound stream = m_device->CreateSound(SND_FLAG_STREAMING, &MONO16, RING, nullptr);
    ASSERT_NE(stream, nullptr);
    void *p1, *p2;
    uint32_t n1, n2;
    ASSERT_TRUE(m_device->LockSound(stream, 0, 4096, &p1, &n1, &p2, &n2));
    m_device->UnlockSound(stream, p1, n1, p2, n2, 0);
    EXPECT_EQ(SndOpenAlPoolSize(), 0u) << "0 bytes written queue nothing";

    // The same offset again, because the refill before it wrote nothing.
    ASSERT_TRUE(m_device->LockSound(stream, 0, 4096, &p1, &n1, &p2, &n2));
    EXPECT_EQ(n1, 4096u);
    EXPECT_EQ(p2, nullptr);
    m_device->UnlockSound(stream, p1, n1, p2, n2, 4096);
    EXPECT_EQ(SndOpenAlPoolSize(), 1u);

    // 6144 + 4096 runs 2048 bytes past the ring's 8192, so the lock returns 2048 bytes up to the
    // end and 2048 from the start. Each piece needs a buffer of its own, which takes the pool from
    // 1 to 3.
    ASSERT_TRUE(m_device->LockSound(stream, 6144, 4096, &p1, &n1, &p2, &n2));
    EXPECT_EQ(n1, 2048u);
    EXPECT_EQ(n2, 2048u);
    EXPECT_NE(p2, nullptr);
    m_device->UnlockSound(stream, p1, n1, p2, n2, 4096);
    EXPECT_EQ(SndOpenAlPoolSize(), 3u) << "a wrapping refill queues two buffers";
    m_device->ReleaseSound(stream);
    EXPECT_EQ(m_device->GetHardwareSoundCount(), 0u);
}

TEST_F(SndOpenAl, EaxLevelIsZeroWithoutEfxAndAtLeastThreeWithIt) {
    EXPECT_GE(m_device->GetEaxLevel(), 3u) << "OpenAL Soft exports ALC_EXT_EFX";
    // The limit is changed between Shutdown and a new Init, so that the new device is opened under
    // it.
    m_device->Shutdown();
    m_device->SetMaxEaxLevel(0);
    ASSERT_TRUE(m_device->Init());
    EXPECT_EQ(m_device->GetEaxLevel(), 0u);
}

TEST_F(SndOpenAl, GainFollowsHundredthsOfADecibel) {
    auto tone = Tone(440, RATE);
    HSndDeviceSound full = Static(tone);
    ASSERT_NE(full, nullptr);
    double atFull = Play2d(full, 0).Rms();
    // Released before the second measurement, so that the full-level tone is not mixed into the
    // quiet one. A volume of -600 is -6 dB, about half the amplitude.
    m_device->ReleaseSound(full);
    HSndDeviceSound quiet = Static(tone);
    double atMinus6 = Play2d(quiet, -600).Rms();
    m_device->ReleaseSound(quiet);
    ASSERT_GT(atFull, 0);
    EXPECT_NEAR(20 * std::log10(atMinus6 / atFull), -6.0, 0.5);
}

TEST_F(SndOpenAl, PanPlacesATwoDimensionalSoundLeftOrRight) {
    auto tone = Tone(440, RATE);
    for (float pan : {-1.0f, 1.0f}) {
        HSndDeviceSound sound = Static(tone);
        Energy energy = Play2d(sound, 0, SND_FLAG_PAN, pan);
        m_device->ReleaseSound(sound);
        double louder = pan < 0 ? energy.left : energy.right;
        double softer = pan < 0 ? energy.right : energy.left;
        // These are mean squares, so a factor of 2 asks for only about 3 dB between the channels.
        EXPECT_GT(louder, 2 * softer) << "pan " << pan;
    }
}

TEST_F(SndOpenAl, PositionedSoundFollowsTheInverseClampedModel) {
    constexpr float ROLLOFF = 1.5f;
    constexpr float DISTANCE = 10.0f;  // own distance: reference 1.5, maximum 150
    m_device->SetDistanceParams(ROLLOFF, 0.15f, 15.0f, 600.0f);
    const float reference = DISTANCE * 0.15f;
    Coord3f at{0, 0, 0}, facing{0, 1, 0};  // z is up
    m_device->UpdateListener(&at, &facing);
    auto tone = Tone(440, RATE);
    double rms[2];
    for (int i = 0; i < 2; ++i) {
        HSndDeviceSound sound = Static(tone);
        SndInfo info{};
        info.flags = SND_FLAG_3D | SND_FLAG_DISTANCE;
        info.distance = DISTANCE;
        // The sound is straight ahead at 1.5 and then at 3 units, so only the distance changes
        // between the two measurements.
        info.position = Coord3f{0, reference * static_cast<float>(i + 1), 0};
        m_device->StartSound(&info, &MONO16, sound);
        Render(441);
        rms[i] = Render(4410).Rms();
        m_device->ReleaseSound(sound);
    }
    // At the reference distance the gain is 1. At twice that distance it is 1 / (1 + 1.5 * 1) =
    // 0.4, about -8 dB.
    const double predicted = 1.0 / (1.0 + ROLLOFF * (2.0 - 1.0));
    ASSERT_GT(rms[0], 0);
    EXPECT_NEAR(20 * std::log10(rms[1] / rms[0]), 20 * std::log10(predicted), 0.5);
}

TEST_F(SndOpenAl, LoopingSoundPlaysPastItsEndAndAOneShotStops) {
    auto tone = Tone(440, RATE / 10);  // 0.1 s
    for (bool loop : {false, true}) {
        HSndDeviceSound sound = Static(tone);
        SndInfo info{};
        info.flags = loop ? SND_FLAG_LOOPING : 0;
        m_device->StartSound(&info, &MONO16, sound);
        // Half a second, five times the sound's length, so a one-shot is long over and a loop has
        // come round several times.
        Render(RATE / 2);
        EXPECT_EQ(m_device->IsSoundPlaying(sound), loop);
        double after = Render(4410).Rms();
        if (loop)
            EXPECT_GT(after, 1000);
        else
            EXPECT_LT(after, 10) << "only the mixer's last filter tail";
        m_device->ReleaseSound(sound);
    }
}

TEST_F(SndOpenAl, StreamFilledBehindThePlayPositionRendersWithoutGaps) {
    constexpr uint32_t RING = RATE / 2 * 2;  // 0.5 s of mono 16-bit
    // 50 ms, or 4,410 bytes; ten chunks fill the ring exactly.
    constexpr uint32_t CHUNK = RATE / 20 * 2;
    auto tone = Tone(440, RATE * 6);
    HSndDeviceSound stream = m_device->CreateSound(SND_FLAG_STREAMING, &MONO16, RING, nullptr);
    ASSERT_NE(stream, nullptr);
    uint32_t written = 0;  // bytes of the tone handed over
    // Writes whole chunks until at least upTo bytes are handed over, so it can overshoot by less
    // than one chunk. The data therefore runs at most 22,050 + 4,410 bytes ahead of the rendered
    // position, well inside the 44,100-byte ring, and does not overwrite sound still to be played.
    auto refill = [&](uint32_t upTo) {
        while (written < upTo) {
            void *p1, *p2;
            uint32_t n1, n2;
            ASSERT_TRUE(m_device->LockSound(stream, written % RING, CHUNK, &p1, &n1, &p2, &n2));
            const auto* src = reinterpret_cast<const uint8_t*>(tone.data()) + written;
            std::copy(src, src + n1, static_cast<uint8_t*>(p1));
            if (p2)
                std::copy(src + n1, src + n1 + n2, static_cast<uint8_t*>(p2));
            m_device->UnlockSound(stream, p1, n1, p2, n2, n1 + n2);
            written += CHUNK;
        }
    };
    refill(RING / 2);
    SndInfo info{};
    m_device->StartSound(&info, &MONO16, stream);
    Render(441);
    // Counted in bytes of the mono tone, like written, not in frames.
    uint32_t rendered = 441 * 2;
    uint32_t quietBlocks = 0;
    for (uint32_t block = 0; block < 500; ++block) {  // 5 s in 10 ms blocks
        // Keeps a quarter of a second queued ahead. The last refill ends at 463,050 bytes, within
        // the 529,200 of the six-second tone.
        refill(rendered + RING / 2);
        Energy energy = Render(441);
        rendered += 441 * 2;
        // The tiny addend keeps the logarithm finite for a silent block, which then reads -240 dB.
        // The limit of -40 dB is an RMS of about 328; a 10 ms block holds more than four periods
        // of the tone, so only a gap falls below it.
        if (20 * std::log10(energy.Rms() / 32767.0 + 1e-12) < -40)
            ++quietBlocks;
    }
    EXPECT_EQ(quietBlocks, 0u);
    uint32_t position = 0;
    EXPECT_TRUE(m_device->GetSoundPosition(stream, &position));
    // The position is an offset within the ring, even after the stream has gone round it about ten
    // times.
    EXPECT_LT(position, RING);
    m_device->ReleaseSound(stream);
}

TEST_F(SndOpenAl, MusicPluginsToneRendersThroughAPluginStreamWithoutGaps) {
    CSndPluginFolder folder(u"/opt/songs");
    CSndToneGenerator tone;
    tone.format = MONO16;
    // The record is set and loaded before SndMusicPluginStart, whose result becomes the decoder's
    // stream.
    const SndMusicPlugin record = tone.Record();
    SndSetMusicPlugin(&record);
    SndMusicPluginLoad();
    const SndMusicParams params = {1, 0, 0, {}};
    CSndDecoder decoder(m_device);
    HSndDecodeTask task = decoder.CreatePluginStream(SndMusicPluginStart(&params), 0);
    HSndDeviceSound sound = nullptr;
    uint32_t bytes = 0;
    SndWaveFormat format{};
    // Runs a decoding pass on this thread, so that the Poll below can already hand out the sound
    // without waiting.
    decoder.RunPass();
    ASSERT_TRUE(decoder.Poll(task, &sound, &bytes, &format));
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(bytes, 4 * RATE * 2) << "four seconds";
    SndInfo info{};
    m_device->StartSound(&info, &format, sound);
    Render(441);
    // 8 s in 10 ms blocks, twice the ring: a pass every 50 ms refills it.
    uint32_t quietBlocks = 0;
    double first = 0;  // the first and the last second's mean levels
    double last = 0;
    for (uint32_t block = 0; block < 800; ++block) {
        if (block % 5 == 0)
            decoder.RunPass();
        const double rms = Render(441).Rms();
        // Each sum takes 100 blocks of 10 ms, so dividing by 100 makes it the mean level of one
        // second.
        if (block < 100)
            first += rms / 100;
        if (block >= 700)
            last += rms / 100;
        if (20 * std::log10(rms / 32767.0 + 1e-12) < -40)
            ++quietBlocks;
    }
    EXPECT_EQ(quietBlocks, 0u);
    // 12000 / sqrt(2) is the RMS of a sine that peaks at 12000, and half of that, about 4,243, is
    // 6 dB lower.
    EXPECT_GT(first, 12000 / std::sqrt(2.0) / 2) << "the tone, within 6 dB";
    EXPECT_NEAR(20 * std::log10(last / first), 0, 0.5) << "as loud after the ring came round";
    EXPECT_FALSE(decoder.IsDone(task));
    decoder.Close(task);
    decoder.RunPass();  // the closed stream ends and lets its reference go
    m_device->ReleaseSound(sound);
    decoder.Stop();
    // The setting outlives this test while record is a local, so it is cleared here.
    SndSetMusicPlugin(nullptr);
}

// One thread keeps refilling a stream and rendering, while this one creates, fills and releases
// short-lived streams. Both take buffers from the shared pool and give them back at the same time.
TEST_F(SndOpenAl, PoolSurvivesRefillsOnOneThreadAndStreamsEndingOnAnother) {
    std::atomic<bool> stop{false};
    HSndDeviceSound filled = m_device->CreateSound(SND_FLAG_STREAMING, &MONO16, 4096, nullptr);
    ASSERT_NE(filled, nullptr);
    std::thread decoder([&] {
        uint32_t offset = 0;
        // Ends after 2,000 rounds even if stop is never seen; the flag only cuts the work short
        // once the other loop is done.
        for (int i = 0; i < 2000 && !stop; ++i) {
            void *p1, *p2;
            uint32_t n1, n2;
            m_device->LockSound(filled, offset, 1024, &p1, &n1, &p2, &n2);
            m_device->UnlockSound(filled, p1, n1, p2, n2, n1 + n2);
            offset = (offset + 1024) % 4096;
            int16_t frames[64 * 2];
            SndOpenAlRender(frames, 64);
        }
    });
    for (int i = 0; i < 200; ++i) {
        HSndDeviceSound other = m_device->CreateSound(SND_FLAG_STREAMING, &MONO16, 2048, nullptr);
        void *p1, *p2;
        uint32_t n1, n2;
        // Starts halfway into the 2,048-byte ring, so every refill wraps and uses two buffers of
        // 1,024 bytes.
        ASSERT_TRUE(m_device->LockSound(other, 1024, 2048, &p1, &n1, &p2, &n2));
        m_device->UnlockSound(other, p1, n1, p2, n2, 2048);
        m_device->ReleaseSound(other);
    }
    stop = true;
    // Joined before the release below, because the thread still locks and unlocks this stream
    // until it ends.
    decoder.join();
    m_device->ReleaseSound(filled);
    EXPECT_EQ(m_device->GetHardwareSoundCount(), 0u);
}

TEST_F(SndOpenAl, ReverbSendLeavesATailAfterAClick) {
    ASSERT_GE(m_device->GetEaxLevel(), 3u);
    SndEnvironment hall{};
    hall.roomEffect = 0;
    hall.decayTime = 3.0f;
    hall.decayHFRatio = 0.8f;
    hall.decayLFRatio = 5.0f;  // held to 1.9
    hall.reflections = -500;
    hall.reflectionsDelay = 0.02f;
    hall.reverb = 0;
    hall.reverbDelay = 0.03f;
    hall.echoTime = 0.25f;
    hall.modulationTime = 0.25f;
    hall.environmentDiffusion = 1.0f;
    hall.roomRolloffFactor = 0;
    m_device->SetEnvironment(&hall);
    Coord3f at{0, 0, 0}, facing{0, 1, 0};
    m_device->UpdateListener(&at, &facing);
    // 64 frames, about 1.5 ms, so anything heard much later can only come from the reverb.
    std::vector<int16_t> click(64, 20000);
    double tail[2];
    for (int send = 0; send < 2; ++send) {
        HSndDeviceSound sound = Static(click);
        SndInfo info{};
        info.flags = SND_FLAG_3D;
        info.position = Coord3f{0, 10, 0};
        m_device->StartSound(&info, &MONO16, sound);
        SndSoundEnvironment env{};
        // The first pass sets the send to -10000, which is -100 dB, and the second to 0, full
        // level. All else is equal, so the difference in the tails is the send's.
        env.room = send ? 0 : -10000;
        env.occlusionLFRatio = 0.25f;
        m_device->SetSoundEnvironment(sound, &env);
        Render(RATE / 20);  // the click and its first reflections
        tail[send] = Render(RATE / 2).Rms();
        m_device->ReleaseSound(sound);
        // Four seconds outlast the hall's decay time of three, so the first pass leaves nothing
        // that would count in the second.
        Render(RATE * 4);  // the tail dies away
    }
    // The added 1e-3 keeps the bound above zero when the tail without the send is pure silence.
    EXPECT_GT(tail[1], 10 * (tail[0] + 1e-3)) << "off " << tail[0] << ", on " << tail[1];
}

TEST_F(SndOpenAl, EnvironmentsOutsideTheirRangesRaiseNoLibraryError) {
    SndEnvironment wild{};
    // Puts the bits of a NaN into the first 23 four-byte fields, whatever their type; read as an
    // integer they are a huge number. It comes before the two assignments below, which would
    // otherwise be overwritten.
    std::fill_n(reinterpret_cast<float*>(&wild), 23, std::nanf(""));
    wild.roomEffect = 50000;
    wild.reverb = -99999;
    CLogCapture log;
    m_device->SetEnvironment(&wild);
    HSndDeviceSound sound = Static(Tone(440, 441));
    SndInfo info{};
    info.flags = SND_FLAG_3D;
    m_device->StartSound(&info, &MONO16, sound);
    SndSoundEnvironment env{};
    env.direct = 1 << 30;
    env.occlusion = -(1 << 30);
    env.obstructionLFRatio = std::nanf("");
    m_device->SetSoundEnvironment(sound, &env);
    m_device->ReleaseSound(sound);
    // Drained after the release, so errors raised while starting, changing or freeing the sound
    // are all caught.
    for (auto& line : log.DrainText())
        EXPECT_EQ(line.find(u"OpenAL:"), std::u16string::npos)
            << std::string(line.begin(), line.end());
}

// The real alBufferData with a format the library refuses: the call site
// sees a genuine AL error.
void RefusedBufferData(ALuint buffer, ALenum, const ALvoid* data, ALsizei size, ALsizei rate) {
    alBufferData(buffer, 0, data, size, rate);
}

TEST_F(SndOpenAl, AnErrorAfterACallFailsThatOperationAndIsLoggedOnce) {
    // Swaps the entry in the shared function table, so every buffer upload from here to the reset
    // fails.
    SndOpenAlApi().alBufferData = RefusedBufferData;
    auto tone = Tone(440, 441);
    CLogCapture log;
    EXPECT_EQ(Static(tone), nullptr);
    EXPECT_EQ(Static(tone), nullptr);
    size_t lines = 0;
    for (auto& line : log.DrainText())
        lines += line.find(u"alBufferData") != std::u16string::npos;
    // Both attempts fail at the same call, so the second must not add another line.
    EXPECT_LE(lines, 1u) << "once per call site";
    EXPECT_EQ(m_device->GetHardwareSoundCount(), 0u);

    HSndDeviceSound stream = m_device->CreateSound(SND_FLAG_STREAMING, &MONO16, 4096, nullptr);
    void *p1, *p2;
    uint32_t n1, n2;
    ASSERT_TRUE(m_device->LockSound(stream, 0, 1024, &p1, &n1, &p2, &n2));
    m_device->UnlockSound(stream, p1, n1, p2, n2, 1024);
    EXPECT_FALSE(m_device->IsSoundPlaying(stream));
    // Brings the real alBufferData back, so that the next refill succeeds on the same stream.
    SndOpenAlApiReset();
    ASSERT_TRUE(m_device->LockSound(stream, 1024, 1024, &p1, &n1, &p2, &n2));
    m_device->UnlockSound(stream, p1, n1, p2, n2, 1024);
    // The second refill reuses the buffer of the failed one. Had that buffer been lost, a new one
    // would have been made and the pool would hold 2.
    EXPECT_EQ(SndOpenAlPoolSize(), 1u) << "the failed refill's buffer went back to the pool";
    m_device->ReleaseSound(stream);
}

// A plain TEST, because the fixture's SetUp requires Init to succeed. The loopback stays off here,
// so Init takes the alcOpenDevice path that is made to fail.
TEST(SndOpenAlOpen, WithoutADeviceInitFailsWithTheOpenLine) {
    SndOpenAlApi().alcOpenDevice = [](const ALCchar*) -> ALCdevice* { return nullptr; };
    CLogCapture log;
    EXPECT_FALSE(SndOpenAlDevice()->Init());
    // Reset straight after the attempt, so that later tests open a real device again.
    SndOpenAlApiReset();
    auto lines = log.DrainText();
    EXPECT_NE(std::find(lines.begin(), lines.end(), u"OpenAL: failed to open default device"),
              lines.end());
    // With no device open, rendering has to report failure rather than touch the null buffer.
    EXPECT_FALSE(SndOpenAlRender(nullptr, 0));
}

}  // namespace
