// Music on a device double over the mute device, with the decode double and
// the test clock: the newest request wins, stops fade through the decoder,
// files that cannot play end at once, the plug-in's output plays in place
// of a file, and scripts reach music through the sound system.
#include "Engine/Sound/SndMusic.h"

#include "Base/Os/Io.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Sound/SndCache.h"
#include "tests/Base/Rtl/TextFileTestUtil.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Sound/SndDecodeDouble.h"
#include "tests/TestUtil/Sound/SndDeviceDouble.h"
#include "tests/TestUtil/Sound/SndScriptAsm.h"
#include "tests/TestUtil/Sound/SndToneGenerator.h"
#include "tests/TestUtil/TestClock.h"
#include "tests/TestUtil/WaitFor.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using SndMusicLines = std::vector<std::string>;

// Runs the music code on test doubles: requests go through Request, time moves through Updates,
// and what reaches the device is read from m_trace. Much of the state is global to the sound
// system, so TearDown has to put it back, and it checks that nothing was left open.
class SndMusic : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir.Write("music", SndTestPcm(1, 44100, 1000));
        // The preference must be set before SndInitialize, so that the device chosen is the double
        // in m_slot.
        SndSetDevicePref(SND_PREF_OPENAL);
        ASSERT_TRUE(SndInitialize(1));
        m_decoder.streamRing = 1u << 20;  // a whole file fits: it plays one second
    }
    void TearDown() override {
        // Handles are closed before the shutdown, and the counts are read after it, when music,
        // device sounds and streams must all be gone.
        for (HMusic music : m_handles)
            HandleClose(HandleFrom(music));
        SndShutdown();
        SndResetOptions();
        SndSetMusicMode(0, 0);
        SndSetMusicVar(0);
        SndSetDevicePref(SND_PREF_DEFAULT);
        SndMusicPluginUnload();
        SndSetMusicPlugin(nullptr);
        EXPECT_EQ(SndMusicCount(), 0u);
        EXPECT_EQ(SndMuteDeviceSoundCount(), 0u) << "every device sound released";
        EXPECT_EQ(m_decoder.openTasks, 0) << "every stream closed";
        IoShutdown();
    }

    // The handle is kept for TearDown to close, so a test that closes one itself must take it out
    // of m_handles. 7, 8 and 9 are the parameters that the plug-in test expects to see arrive.
    HMusic Request(const std::string& name, uint32_t flags = 0) {
        SndInfo info{};
        info.flags = SND_TYPE_MUSIC | flags;
        HMusic music = SndMusicCreate(m_dir.Path(name).c_str(), &info, nullptr, 7, 8, 9);
        m_handles.push_back(music);
        return music;
    }
    // Updates (the clock still) until the current music reaches the state.
    bool UpdateUntil(uint32_t state) {
        // The wait is in real time while the test clock stands still, so it uses up none of the
        // music's one second.
        return WaitFor([state] {
            SndUpdate();
            return SndMusicCurrentState() == state;
        });
    }
    void Updates(uint32_t count, uint32_t ms) {
        for (uint32_t i = 0; i < count; ++i) {
            m_clock.Advance(ms);
            SndUpdate();
        }
    }
    SndMusicLines DeviceLines() const {
        SndMusicLines lines;
        for (const std::string& line : m_trace)
            if (line.rfind("al ", 0) == 0 && line.find("Sound") != line.npos)
                lines.push_back(line);
        return lines;
    }

    CTestClock m_clock{1000};
    CLogCapture m_log;
    // Declared above m_openAL, which is given its address, as m_openAL is above m_slot: what is
    // pointed to must be built first and destroyed last.
    SndMusicLines m_trace;
    CSndDeviceDouble m_openAL{"al", &m_trace};
    CSndDeviceSlot m_slot{SND_DEVICE_KIND_OPENAL, &m_openAL};
    CSndDecodeDouble m_decoder;
    CScratchDir m_dir;
    std::vector<HMusic> m_handles;
    CSndToneGenerator m_tone;
    SndMusicPlugin m_toneRecord = m_tone.Record();
};

TEST_F(SndMusic, OfThreeRequestsInOneUpdateTheNewestPlays) {
    HMusic first = Request("music");
    HMusic second = Request("music");
    HMusic third = Request("music");
    EXPECT_EQ(SndMusicCount(), 3u);
    // The first request became current and the second stopped it before it had opened, so it is
    // finished at once with nothing to fade. The count stays at 3 until an update clears the two
    // losers.
    EXPECT_EQ(SndMusicCurrentState(), SND_MUSIC_FINISHED) << "stopped before it opened";
    SndUpdate();
    EXPECT_FALSE(SndMusicIsPlaying(first));
    EXPECT_FALSE(SndMusicIsPlaying(second)) << "dropped";
    EXPECT_TRUE(SndMusicIsPlaying(third));
    EXPECT_EQ(SndMusicCount(), 1u);
    ASSERT_TRUE(UpdateUntil(SND_MUSIC_PLAYING));
    EXPECT_EQ(m_decoder.streams, 1u) << "only the third was streamed";
    // -193 is the music type's default volume in hundredths of a decibel; the volume test shows it
    // vanish once that type is set to 1.0.
    EXPECT_EQ(DeviceLines(), SndMusicLines{"al StartSound -193"});

    // It plays its second to the end: its stream is asked to end, and once
    // that has happened the music is gone.
    Updates(6, 200);  // an update counts at most 200 ms
    EXPECT_EQ(SndMusicCurrentState(), SND_MUSIC_STOPPING);
    EXPECT_TRUE(m_decoder.fades.empty()) << "a sound that stopped has nothing to fade";
    Updates(2, 10);
    EXPECT_FALSE(SndMusicIsPlaying(third));
    EXPECT_EQ(SndMusicCount(), 0u);
}

TEST_F(SndMusic, StopsFadeThroughTheDecoderFadeOutAllAtMost3500Ms) {
    struct Case {
        const char* name;
        std::function<void()> stop;
        // The fade length the decoder must be given: 10000 ms is cut to 3500, while 200 is below
        // the limit and passes unchanged.
        uint32_t fadeMs;
    } cases[] = {
        {"its own fade", [] { SndMusicStopAll(); }, SND_MUSIC_FADE_MS},
        {"FadeOutAll(10000)", [] { SndMusicFadeOutAll(10000); }, 3500},
        {"FadeOutAll(200)", [] { SndMusicFadeOutAll(200); }, 200},
        {"a new request", [this] { Request("music"); }, SND_MUSIC_FADE_MS},
        {"SndStopAll", [] { SndStopAll(0); }, SND_MUSIC_FADE_MS},
    };
    for (const Case& c : cases) {
        m_decoder.fades.clear();
        HMusic music = Request("music");
        ASSERT_TRUE(UpdateUntil(SND_MUSIC_PLAYING)) << c.name;
        // Half volume is 2000 * log10(0.5) = -602, and with the type's -193 that makes the -795
        // from which the fade must start.
        SndMusicSetVolume(music, 0.5f);
        c.stop();
        ASSERT_EQ(m_decoder.fades.size(), 1u) << c.name;
        EXPECT_EQ(m_decoder.fades[0].ms, c.fadeMs) << c.name;
        EXPECT_EQ(m_decoder.fades[0].startVolume, -795) << c.name << ": from its volume";
        // Ends the fading music and, in the row that makes a new request, the one waiting behind
        // it, so the next row starts from nothing.
        SndMusicDestroyAll();
        EXPECT_FALSE(SndMusicIsPlaying(music)) << c.name;
    }
}

TEST_F(SndMusic, FilesThatCannotPlayEndAtOnceWithoutSound) {
    CSndScriptAsm script;
    script.Op(27);
    m_dir.Write("script", script.Build());
    m_dir.Write("empty", {});
    const struct {
        const char* name;
        size_t logged;
    } cases[] = {{"script", 0}, {"empty", 0}, {"missing", 1}};
    for (const auto& c : cases) {
        Request(c.name);
        EXPECT_TRUE(WaitFor([] {
            SndUpdate();
            return SndMusicCount() == 0;
        })) << c.name;
        EXPECT_EQ(m_decoder.streams, 0u) << c.name;
        const auto logged = m_log.DrainText();
        ASSERT_EQ(logged.size(), c.logged) << c.name;
        if (c.logged) {
            const std::u16string line = logged[0];
            EXPECT_EQ(line.rfind(u"Music '", 0), 0u);
            EXPECT_NE(line.find(u"missing' failed to open ("), line.npos);
        }
    }
    EXPECT_TRUE(DeviceLines().empty());
}

TEST_F(SndMusic, VolumeFollowsTheMusicTypeAndItsOwnSetting) {
    HMusic music = Request("music");
    ASSERT_TRUE(UpdateUntil(SND_MUSIC_PLAYING));
    m_trace.clear();
    SndMusicSetVolume(music, 0.5f);
    // The effect type must not touch music, so it adds no line; setting the music type to 1.0
    // removes the -193 and leaves -602.
    SndSetTypeVolume(SND_TYPE_EFFECT, 0.1f);
    SndSetTypeVolume(SND_TYPE_MUSIC, 1.0f);
    EXPECT_EQ(DeviceLines(), (SndMusicLines{"al SetSoundVolume -795", "al SetSoundVolume -602"}));
}

TEST_F(SndMusic, ThePluginsOutputPlaysUnlessTheRequestAsksForItsFile) {
    CSndPluginFolder folder(u"/opt/songs");
    CSndToneGenerator& tone = m_tone;
    SndSetMusicPlugin(&m_toneRecord);
    SndMusicPluginLoad();
    SndSetMusicMode(5, 0);
    SndSetMusicVar(6);

    Request("music");
    ASSERT_TRUE(UpdateUntil(SND_MUSIC_PLAYING));
    EXPECT_EQ(tone.starts, 1);
    // Mode 5, variable 6 and the request's 7, 8, 9 must reach the generator unchanged. The
    // comparison covers the whole record, not chosen fields.
    const SndMusicParams expected = {1, 5, 6, {7, 8, 9}};
    EXPECT_EQ(std::memcmp(&tone.lastParams, &expected, sizeof(expected)), 0);
    EXPECT_EQ(DeviceLines(), SndMusicLines{"al StartSound -493"}) << "the plug-in's -300 added";
    SndMusicDestroyAll();
    EXPECT_EQ(tone.stops, 1) << "its instance ends with the music";

    m_trace.clear();
    Request("music", SND_FLAG_MUSIC_FILE_ONLY);
    ASSERT_TRUE(UpdateUntil(SND_MUSIC_PLAYING));
    EXPECT_EQ(tone.starts, 1);
    EXPECT_EQ(DeviceLines(), SndMusicLines{"al StartSound -193"});
    SndMusicDestroyAll();

    // The generator is started before its format is looked at, so a refused format must still stop
    // the instance, which brings stops to 2.
    tone.format.channels = 5;  // refused: the music ends without sound
    Request("music");
    EXPECT_TRUE(WaitFor([] {
        SndUpdate();
        return SndMusicCount() == 0;
    }));
    EXPECT_EQ(tone.stops, 2);
}

TEST_F(SndMusic, KeptMusicIsNotStoppedAndWaitingRequestsAreBounded) {
    Request("music", SND_FLAG_MUSIC_KEEP);
    ASSERT_TRUE(UpdateUntil(SND_MUSIC_PLAYING));
    // Six requests more than the limit, so the six oldest waiting ones are dropped; the kept music
    // is counted apart, hence 1 + the limit.
    for (uint32_t i = 0; i < SND_MUSIC_MAX_WAITING + 6; ++i)
        Request("music");
    EXPECT_EQ(SndMusicCurrentState(), SND_MUSIC_PLAYING);
    EXPECT_EQ(SndMusicCount(), 1 + SND_MUSIC_MAX_WAITING);
    EXPECT_EQ(m_log.DrainText().size(), 1u) << "logged once";
    EXPECT_FALSE(SndMusicIsPlaying(m_handles[1])) << "the oldest waiting went first";
    EXPECT_TRUE(SndMusicIsPlaying(m_handles.back()));
    // Closing its handle stops the kept music; the newest request follows.
    HandleClose(HandleFrom(m_handles[0]));
    // Already closed above, so TearDown must not find it again.
    m_handles.erase(m_handles.begin());
    EXPECT_EQ(SndMusicCurrentState(), SND_MUSIC_STOPPING);
    Updates(2, 10);
    EXPECT_EQ(SndMusicCount(), 1u);
    EXPECT_TRUE(SndMusicIsPlaying(m_handles.back()));
}

TEST_F(SndMusic, AScriptRequestsMusicWaitsWhileItPlaysAndSndStopAllStopsIt) {
    CSndScriptAsm script;
    // Opcode 26 takes string index 0 from the top and then 1, 2 and 3 as the parameters; 27 then
    // waits while that music plays.
    script.Push(3).Push(2).Push(1).Push(0).Op(26).Op(27);
    m_dir.Write("score", script.Build({m_dir.Path("music")}));
    SndInfo info{};
    info.flags = SND_TYPE_MUSIC;
    HSound sound = SndCreate(m_dir.Path("score").c_str(), &info);
    ASSERT_TRUE(UpdateUntil(SND_MUSIC_PLAYING));
    EXPECT_EQ(SndMusicCount(), 1u);
    Updates(3, 100);
    EXPECT_TRUE(SndIsActive(sound)) << "waiting for its music";
    m_trace.clear();
    SndSetVolume(sound, 0.5f);
    EXPECT_EQ(DeviceLines(), SndMusicLines{"al SetSoundVolume -795"}) << "the script's music too";
    SndStopAll(0);
    EXPECT_EQ(SndMusicCurrentState(), SND_MUSIC_STOPPING);
    Updates(2, 10);
    EXPECT_EQ(SndMusicCount(), 0u);
    // Made by SndCreate and not by Request, so it is not in m_handles and has to be closed here.
    HandleClose(HandleFrom(sound));
}

TEST_F(SndMusic, WithoutADeviceOnlyTheHandleIsMade) {
    SndShutdown();
    HMusic music = Request("music");
    EXPECT_FALSE(SndMusicIsPlaying(music));
    EXPECT_EQ(SndMusicCount(), 0u);
    SndMusicSetVolume(music, 0.5f);  // does nothing
}

}  // namespace
