#include "Engine/Sound/Snd.h"

#include "Engine/Sound/SndCategory.h"
#include "tests/Base/Rtl/TextFileTestUtil.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Sound/SndDeviceDouble.h"
#include "tests/TestUtil/Sound/SndScriptAsm.h"
#include "tests/TestUtil/TestClock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// One second of 44.1 kHz 16-bit mono.
constexpr SndWaveFormat MONO_44K{1, 1, 44100, 88200, 2, 16, 0};
constexpr char16_t PATH[] = u"sound";

std::vector<std::string>* s_trace = nullptr;

class SndSystem : public ::testing::Test {
protected:
    void SetUp() override {
        s_trace = &m_trace;
        SndSetSource(&m_source);
        SndSetUpdateTrace([](const char* step) { s_trace->push_back(step); });
    }
    void TearDown() override {
        SndShutdown();
        SndResetOptions();
        SndSetFocus(1);
        SndSetOpenAL(0);
        SndSetDevicePref(SND_PREF_DEFAULT);
        SndSetUpdateTrace(nullptr);
        SndSetSource(nullptr);
        EXPECT_EQ(SndMuteDeviceSoundCount(), 0u) << "every device sound released";
        s_trace = nullptr;
    }

    // Starts on the OpenAL double with a category file-less default range.
    void StartOnDouble() {
        SndSetDevicePref(SND_PREF_OPENAL);
        ASSERT_TRUE(SndInitialize(1));
        m_trace.clear();
    }
    // Categories of their own for tests that need many voices.
    void ManyVoices() {
        ASSERT_TRUE(SndCategoryFind(SND_CATEGORY_DEFAULT));  // the file-less default
        SndCategoryRecomputeLimits(1.0f);
    }
    // Updates with the clock moved on by ms before each.
    void Updates(uint32_t count, uint32_t ms) {
        for (uint32_t i = 0; i < count; ++i) {
            m_clock.Advance(ms);
            SndUpdate();
        }
    }
    static HSndDeviceSound Open(void*, CSoundDevice* device, const char16_t*,
                                SndWaveFormat* format) {
        *format = MONO_44K;
        return device->CreateSound(0, format, MONO_44K.avgBytesPerSec, nullptr);
    }

    CTestClock m_clock{1000};
    CLogCapture m_log;
    Lines m_trace;
    CSndDeviceDouble m_openAL{"al", &m_trace};
    CSndDeviceSlot m_slot{SND_DEVICE_KIND_OPENAL, &m_openAL};
    SndSource m_source{nullptr, &SndSystem::Open};
};

TEST_F(SndSystem, EachPreferenceOpensItsDeviceOrFallsSilent) {
    SndDeviceInstall(SND_DEVICE_KIND_OPENAL, nullptr);  // none: as on this system today
    struct Case {
        uint32_t pref;
        CSoundDevice* device;
        bool result;
    } cases[] = {
        {SND_PREF_MUTE, SndDeviceMute(), true},
        {SND_PREF_NONE, SndDeviceNoSound(), true},
        {SND_PREF_DEFAULT, SndDeviceNoSound(), false},
        {SND_PREF_OPENAL, SndDeviceNoSound(), false},
        {SND_PREF_AUDIO_KIT, SndDeviceNoSound(), false},
        {SND_PREF_DIRECT_SOUND, SndDeviceNoSound(), false},
    };
    for (const Case& c : cases) {
        SndSetDevicePref(c.pref);
        EXPECT_EQ(SndInitialize(1), c.result) << c.pref;
        EXPECT_EQ(SndGetDevice(), c.device) << c.pref;
        EXPECT_EQ(SndIsSilent(), c.device == SndDeviceNoSound());
        const auto logged = m_log.DrainText();
        EXPECT_EQ(logged, c.result ? std::vector<std::u16string>{}
                                   : std::vector<std::u16string>{u"Sound failed to init"})
            << c.pref;
        SndShutdown();
    }
}

TEST_F(SndSystem, DirectSoundAndTheKitFallBackToOpenAL) {
    CSndDeviceDouble direct("ds", &m_trace);
    CSndDeviceSlot slot(SND_DEVICE_KIND_DIRECT_SOUND, &direct);
    direct.initResult = false;
    SndSetForceStereo(1);
    SndSetDevicePref(SND_PREF_DIRECT_SOUND);
    EXPECT_TRUE(SndInitialize(1));
    EXPECT_EQ(SndGetDevice(), &m_openAL);
    EXPECT_EQ(m_trace, (Lines{"ds SetForceStereo 1", "ds Init", "al SetForceStereo 1", "al Init",
                              "al SetDistanceParams"}));
    SndShutdown();

    // The kit is missing and OpenAL fails too: silence.
    m_openAL.initResult = false;
    SndSetDevicePref(SND_PREF_AUDIO_KIT);
    EXPECT_FALSE(SndInitialize(1));
    EXPECT_TRUE(SndIsSilent());
    EXPECT_EQ(m_log.DrainText(), std::vector<std::u16string>{u"Sound failed to init"});
}

TEST_F(SndSystem, OptionChangesReopenTheDeviceOnlyWhenTheyChange) {
    StartOnDouble();
    HSound loop = SndPlay(PATH, SND_TYPE_EFFECT | SND_FLAG_LOOPING);
    m_trace.clear();
    SndSetForceStereo(0);  // unchanged
    EXPECT_TRUE(m_trace.empty());
    SndSetForceStereo(1);
    EXPECT_EQ(m_trace, (Lines{"al ReleaseSound", "al Shutdown", "al SetForceStereo 1", "al Init",
                              "al SetDistanceParams"}));
    EXPECT_FALSE(SndIsActive(loop)) << "the sounds of the old device are gone";
    EXPECT_EQ(SndGetDevice(), &m_openAL);
    HandleClose(HandleFrom(loop));
    SndShutdown();

    // The mute device stays mute.
    SndSetDevicePref(SND_PREF_MUTE);
    ASSERT_TRUE(SndInitialize(1));
    SndSetForceStereo(0);
    EXPECT_EQ(SndGetDevice(), SndDeviceMute());
}

TEST_F(SndSystem, UpdateRunsItsStepsInOrder) {
    StartOnDouble();
    const Coord3f at{30, 0, 0}, facing{0, 1, 0};
    SndSetListener(&at, &facing);
    Updates(1, 100);
    EXPECT_EQ(m_trace,
              (Lines{"decode", "complete", "cache", "scripts", "listener", "al UpdateListener",
                     "environment", "voices", "envelopes", "sound environments", "music", "ramps",
                     "trim", "load", "device", "al Update", "al IsDeviceLost"}));
    m_trace.clear();
    // The listener stands still: no listener step; the ramps step every 40 ms.
    Updates(1, 10);
    EXPECT_EQ(m_trace,
              (Lines{"decode", "complete", "cache", "scripts", "envelopes", "sound environments",
                     "music", "trim", "load", "device", "al Update", "al IsDeviceLost"}));
}

TEST_F(SndSystem, ListenerMovesOnlyPastItsThresholds) {
    StartOnDouble();
    Coord3f position, facing;
    const Coord3f ahead{0, 1, 0};
    const Coord3f near{20, 0, 0};  // 400 squared: below row 2's 576
    SndSetListener(&near, &ahead);
    SndGetListener(&position, &facing);
    EXPECT_EQ(position.x, 0.0f) << "kept";
    Updates(1, 100);
    EXPECT_EQ(std::count(m_trace.begin(), m_trace.end(), "al UpdateListener"), 1)
        << "the next 3-D update still goes to the device";

    const Coord3f far{25, 0, 0};  // 625
    SndSetListener(&far, &ahead);
    SndGetListener(&position, &facing);
    EXPECT_EQ(position.x, 25.0f);
    // A turn of 13 degrees (cosine 0.974) passes row 2's 12.
    const Coord3f turned{0.2249511f, 0.9743701f, 0};
    SndSetListener(&far, &turned);
    SndGetListener(&position, &facing);
    EXPECT_EQ(facing.x, turned.x);
    const Coord3f slight{0.1736482f, 0.9848078f, 0};  // 10 degrees from the last
    SndSetListener(&far, &slight);
    SndGetListener(&position, &facing);
    EXPECT_EQ(facing.x, turned.x);
}

TEST_F(SndSystem, NoSoundGivesHandlesThatControlNothing) {
    SndSetDevicePref(SND_PREF_NONE);
    ASSERT_TRUE(SndInitialize(1));
    HSound sound = SndPlay(PATH, SND_TYPE_EFFECT);
    ASSERT_TRUE(sound);
    EXPECT_FALSE(SndIsActive(sound));
    const Coord3f at{1, 2, 3};
    EXPECT_FALSE(SndSetPosition(sound, &at));
    SndSetVolume(sound, 0.5f);
    SndStop(sound, 100);
    HandleClose(HandleFrom(sound));
    EXPECT_EQ(SndGetStat(0), 0u);
}

TEST_F(SndSystem, OneShotsEndWithTheirDataAndFireAndForgetPlays) {
    SndSetDevicePref(SND_PREF_MUTE);
    ASSERT_TRUE(SndInitialize(1));
    EXPECT_EQ(SndPlay(PATH, SND_TYPE_UI | SND_FLAG_NO_HANDLE), nullptr);
    HSound held = SndPlay(PATH, SND_TYPE_UI);
    HSound loop = SndPlay(PATH, SND_TYPE_UI | SND_FLAG_LOOPING);
    EXPECT_EQ(SndGetStat(0), 3u) << "the fire-and-forget sound plays too";
    Updates(9, 100);
    EXPECT_TRUE(SndIsActive(held));
    EXPECT_EQ(SndGetStat(0), 3u);
    Updates(2, 100);  // the first update measured no time
    EXPECT_FALSE(SndIsActive(held)) << "one second has passed";
    EXPECT_TRUE(SndIsActive(loop));
    Updates(1, 10);
    EXPECT_EQ(SndGetStat(0), 1u) << "the next update clears the one-shots; the loop plays on";
    HandleClose(HandleFrom(held));
    HandleClose(HandleFrom(loop));
    EXPECT_EQ(SndGetStat(0), 0u) << "a loop without a handle ends";
}

TEST_F(SndSystem, TypeVolumesRefreshOnlyTheirTypeAndOnlyOnChange) {
    StartOnDouble();
    HSound effect = SndPlay(PATH, SND_TYPE_EFFECT);
    HSound music = SndPlay(PATH, SND_TYPE_MUSIC);
    EXPECT_EQ(m_trace, (Lines{"al StartSound -193", "al StartSound -193"}));
    m_trace.clear();
    SndSetTypeVolume(SND_TYPE_EFFECT, 0.8f);
    EXPECT_TRUE(m_trace.empty()) << "the same volume refreshes nothing";
    SndSetTypeVolume(SND_TYPE_EFFECT, 0.5f);
    EXPECT_EQ(m_trace, (Lines{"al SetSoundVolume -602"}));
    EXPECT_NEAR(SndGetTypeVolume(SND_TYPE_EFFECT), 0.5f, 0.001f);
    m_trace.clear();

    // Music ramps to 0.5 over 400 ms: halfway after 200 ms, there at 400.
    SndRampTypeScale(SND_TYPE_MUSIC, 0.0f, 400);
    Updates(1, 200);
    EXPECT_NE(std::find(m_trace.begin(), m_trace.end(), "al SetSoundVolume -795"), m_trace.end());
    m_trace.clear();
    Updates(1, 200);
    EXPECT_NE(std::find(m_trace.begin(), m_trace.end(), "al SetSoundVolume -10000"), m_trace.end());
    // Losing focus silences everything.
    m_trace.clear();
    SndSetFocus(0);
    EXPECT_EQ(m_trace, (Lines{"al SetSoundVolume -10000"})) << "music was silent already";
    HandleClose(HandleFrom(effect));
    HandleClose(HandleFrom(music));
}

TEST_F(SndSystem, LoadFactorMovesBoundedByTheCappedFrameTime) {
    StartOnDouble();
    SndCategoryFind(SND_CATEGORY_DEFAULT);
    std::vector<HSound> sounds;
    SndSetQuality(0);  // a voice budget of 28
    for (int i = 0; i < 8; ++i)
        sounds.push_back(SndPlay(PATH, SND_TYPE_EFFECT | SND_FLAG_LOOPING));
    EXPECT_EQ(SndGetStat(0), 8u);
    // Target 1 - 8/28 = 0.714: more than 0.1 below 1, so the factor falls by
    // at most 0.5 per second of a frame capped at 200 ms, after a stall of 10 s.
    Updates(1, 1);  // the first update measures from itself
    const float start = SndGetLoadFactor();
    Updates(1, 10000);
    EXPECT_NEAR(start - SndGetLoadFactor(), 0.2f * (start - 0.7142857f), 1e-4f);
    Updates(20, 10000);  // settles within 0.1 of the target
    const float low = SndGetLoadFactor();
    EXPECT_NEAR(low, 0.8142857f, 0.01f);
    for (HSound sound : sounds)
        HandleClose(HandleFrom(sound));
    Updates(1, 10000);
    EXPECT_NEAR(SndGetLoadFactor() - low, 0.03f * 0.2f, 1e-5f) << "rises by 0.006 at most";
}

TEST_F(SndSystem, ALostDeviceTurnsSoundOff) {
    StartOnDouble();
    HSound sound = SndPlay(PATH, SND_TYPE_EFFECT | SND_FLAG_LOOPING);
    m_openAL.lost = true;
    Updates(1, 10);
    EXPECT_EQ(m_log.DrainText(),
              std::vector<std::u16string>{u"A serious sound error occurred, turning off sound."});
    EXPECT_TRUE(SndIsSilent());
    EXPECT_FALSE(SndIsActive(sound));
    EXPECT_NE(std::find(m_trace.begin(), m_trace.end(), "al Shutdown"), m_trace.end());
    m_trace.clear();
    HSound later = SndPlay(PATH, SND_TYPE_EFFECT);
    EXPECT_FALSE(SndIsActive(later));
    EXPECT_TRUE(m_trace.empty()) << "nothing reaches the device any more";
    HandleClose(HandleFrom(sound));
    HandleClose(HandleFrom(later));
}

TEST_F(SndSystem, VariablesAndCallbacksLiveUntilShutdown) {
    StartOnDouble();
    EXPECT_EQ(SndGetVar(SND_VAR_MUSIC), 0);
    SndSetVar(0x1234, 7);
    SndSetMusicMode(2, 9);
    EXPECT_EQ(SndGetVar(0x1234), 7);
    EXPECT_EQ(SndGetMusicMode(), 2);
    EXPECT_EQ(SndGetVar(SND_VAR_MUSIC_PARAM), 9);
    static int s_calls = 0;
    s_calls = 0;
    SndRegisterCallback([](uint32_t, void* param) { s_calls += *static_cast<int*>(param); }, 0x99,
                        &s_calls + 0);
    int two = 2;
    SndRegisterCallback([](uint32_t, void* param) { s_calls += *static_cast<int*>(param); }, 0x99,
                        &two);  // replaces
    SndInvokeCallback(0x99);
    SndInvokeCallback(0x98);  // nobody
    EXPECT_EQ(s_calls, 2);
    SndUnregisterCallback(0x99);
    SndInvokeCallback(0x99);
    EXPECT_EQ(s_calls, 2);
    SndShutdown();
    EXPECT_EQ(SndGetVar(0x1234), 0);
}

// Sounds with categories of their own ("big": 256 voices, "two": 2) on the
// OpenAL double; the source records the paths it opens and gives two
// channels for "stereo".
class SndSounds : public SndSystem {
protected:
    void SetUp() override {
        SndSystem::SetUp();
        s_opened = &m_opened;
        SndSetSource(&m_recordingSource);
        m_dir.Write("cat.ini", EncodeText(u"[big]\r\nMaxSounds=256\r\nMinSounds=256\r\n"
                                          u"[two]\r\nMaxSounds=2\r\nMinSounds=2\r\n",
                                          TEXT_UTF16LE));
        SndLoadCategories(m_dir.Path("cat.ini").c_str());
        StartOnDouble();
        SndCategoryRecomputeLimits(1.0f);
    }
    void TearDown() override {
        for (HSound sound : m_handles)
            HandleClose(HandleFrom(sound));
        SndSystem::TearDown();
        s_opened = nullptr;
    }
    HSound Play(const char16_t* path, const char16_t* category, uint32_t flags,
                const Coord3f& at = {0, 0, 0}, const SndEnvelopes* envelopes = nullptr) {
        SndInfo info{};
        info.flags = flags | SND_FLAG_HAS_CATEGORY;
        info.category = SndCategoryId(category);
        info.position = at;
        HSound sound = SndCreate(path, &info, envelopes);
        m_handles.push_back(sound);
        return sound;
    }
    void MoveListener(float x) {
        const Coord3f at{x, 0, 0};
        const Coord3f facing{0, 1, 0};
        SndSetListener(&at, &facing);
        Updates(1, 300);  // past every quality row's 3-D interval
    }
    // The trace's calls on device sounds (it holds the update's steps too).
    Lines DeviceLines() const {
        Lines lines;
        for (const std::string& line : m_trace)
            if (line.rfind("al ", 0) == 0 && line.find("Sound") != line.npos)
                lines.push_back(line);
        return lines;
    }
    static HSndDeviceSound OpenRecording(void*, CSoundDevice* device, const char16_t* path,
                                         SndWaveFormat* format) {
        s_opened->push_back(path);
        *format = MONO_44K;
        if (std::u16string(path) == u"stereo") {
            format->channels = 2;
            format->blockAlign = 4;
        }
        return device->CreateSound(0, format, MONO_44K.avgBytesPerSec, nullptr);
    }

    static inline std::vector<std::u16string>* s_opened = nullptr;
    std::vector<std::u16string> m_opened;
    std::vector<HSound> m_handles;
    CScratchDir m_dir;
    SndSource m_recordingSource{nullptr, &SndSounds::OpenRecording};
};

TEST_F(SndSounds, TheCapEvictsOnlyAWeakerClass) {
    for (uint32_t i = 0; i < SND_MAX_LIVE_SOUNDS; ++i)
        Play(PATH, u"big", SND_TYPE_BACKGROUND | SND_FLAG_LOOPING);
    ASSERT_EQ(SndGetStat(0), SND_MAX_LIVE_SOUNDS);
    EXPECT_FALSE(SndIsActive(Play(PATH, u"big", SND_TYPE_DIALOG))) << "loops outrank everything";
    EXPECT_FALSE(SndIsActive(Play(PATH, u"big", SND_TYPE_EFFECT | SND_FLAG_LOOPING)))
        << "an equal class does not evict";

    SndStop(m_handles[0], 0);
    HSound background = Play(PATH, u"big", SND_TYPE_BACKGROUND);
    ASSERT_TRUE(SndIsActive(background));
    HSound effect = Play(PATH, u"big", SND_TYPE_EFFECT);
    EXPECT_TRUE(SndIsActive(effect));
    EXPECT_FALSE(SndIsActive(background)) << "the background one-shot was the least valuable";
    EXPECT_FALSE(SndIsActive(Play(PATH, u"big", SND_TYPE_BACKGROUND)));
    EXPECT_EQ(SndGetStat(0), SND_MAX_LIVE_SOUNDS);
}

TEST_F(SndSounds, NearestLoopsOfACategoryHoldItsVoices) {
    const char16_t* paths[] = {u"a", u"b", u"c", u"d", u"e"};
    const float xs[] = {20, 0, 10, 1010, 1000};
    std::vector<HSound> loops;
    for (int i = 0; i < 5; ++i)
        loops.push_back(Play(paths[i], u"two", SND_TYPE_EFFECT | SND_FLAG_LOOPING | SND_FLAGS_3D,
                             {xs[i], 0, 0}));
    EXPECT_EQ(SndGetStat(0), 0u) << "3-D loops start virtual";
    m_opened.clear();
    MoveListener(1);
    EXPECT_EQ(m_opened, (std::vector<std::u16string>{u"b", u"c"}));
    EXPECT_EQ(SndGetStat(0), 2u);
    EXPECT_EQ(SndMuteDeviceSoundCount(), 2u) << "the virtual loops hold no device sound";
    for (HSound loop : loops)
        EXPECT_TRUE(SndIsActive(loop));
    m_opened.clear();
    MoveListener(990);
    EXPECT_EQ(m_opened, (std::vector<std::u16string>{u"e", u"d"}));
    EXPECT_EQ(SndMuteDeviceSoundCount(), 2u);
}

TEST_F(SndSounds, ManyChannelsPlayUnpositioned) {
    const Coord3f far{1e6f, 0, 0};
    EXPECT_FALSE(SndIsActive(Play(u"mono", u"big", SND_TYPE_EFFECT | SND_FLAGS_3D, far)))
        << "out of range";
    EXPECT_TRUE(SndIsActive(Play(u"stereo", u"big", SND_TYPE_EFFECT | SND_FLAGS_3D, far)));
    EXPECT_TRUE(SndIsActive(
        Play(u"stereo", u"two", SND_TYPE_EFFECT | SND_FLAG_LOOPING | SND_FLAGS_3D, far)))
        << "a stereo loop is no 3-D loop: it plays at once";
    EXPECT_EQ(SndGetStat(0), 2u);
}

TEST_F(SndSounds, EnvelopesDriveTheDeviceEachStep) {
    SndEnvelopes envelopes;
    envelopes.volume.AddKey(-10000, 0);
    envelopes.volume.AddKey(0, 1000);
    envelopes.pan.AddKey(-1.0f, 0);
    envelopes.pan.AddKey(1.0f, 500);
    HSound sound = Play(PATH, u"big",
                        SND_TYPE_EFFECT | SND_FLAG_LOOPING | SND_FLAG_VOLUME_ENVELOPE |
                            SND_FLAG_PAN_ENVELOPE | SND_FLAG_FREQUENCY_ENVELOPE,
                        {}, &envelopes);
    EXPECT_EQ(m_trace, (Lines{"al StartSound -10000"})) << "the value at time 0 from the start";
    m_trace.clear();
    Updates(1, 500);
    EXPECT_EQ(DeviceLines().front(), "al SetSoundVolume -5193") << "type volume -193 plus -5000";
    m_trace.clear();
    Updates(1, 20);
    EXPECT_EQ(DeviceLines(), Lines{}) << "no step before the quality row's interval";
    Updates(1, 600);
    EXPECT_NE(std::find(m_trace.begin(), m_trace.end(), "al SetSoundVolume -193"), m_trace.end());
    m_trace.clear();
    Updates(1, 600);
    EXPECT_EQ(
        std::count_if(m_trace.begin(), m_trace.end(),
                      [](const std::string& line) { return line.find("Volume") != line.npos; }),
        0)
        << "a finished envelope sends nothing more";
    EXPECT_TRUE(SndIsActive(sound));
}

TEST_F(SndSounds, StopsFadeTheDeviceSoundAfterTheSoundEnds) {
    HSound one = Play(PATH, u"big", SND_TYPE_EFFECT | SND_FLAG_LOOPING);
    Play(PATH, u"big", SND_TYPE_EFFECT | SND_FLAG_LOOPING);
    Play(PATH, u"big", SND_TYPE_EFFECT | SND_FLAG_LOOPING);
    SndStop(one, 400);
    EXPECT_FALSE(SndIsActive(one));
    EXPECT_EQ(SndGetStat(0), 2u);
    EXPECT_EQ(SndMuteDeviceSoundCount(), 3u) << "the stopped sound's device sound fades on";
    m_trace.clear();
    Updates(1, 200);
    EXPECT_EQ(DeviceLines().front(), "al SetSoundVolume -795") << "half the level: -602 more";
    SndStopAll(0);
    EXPECT_EQ(SndMuteDeviceSoundCount(), 1u) << "without a fade the others end at once";
    Updates(1, 200);
    EXPECT_EQ(SndMuteDeviceSoundCount(), 0u);
    Play(PATH, u"big", SND_TYPE_EFFECT | SND_FLAG_LOOPING);
    SndStopAll(100);
    EXPECT_EQ(SndGetStat(0), 0u);
    EXPECT_EQ(SndMuteDeviceSoundCount(), 1u) << "released by the shutdown if not before";
}

// Script sounds: "scripts/amb" is the script of the test, any other path
// plain audio.
class SndScriptSounds : public SndSounds {
protected:
    void SetUp() override {
        SndSounds::SetUp();
        s_script = &m_script;
        SndSetScriptSource(&m_scriptSource);
    }
    void TearDown() override {
        SndSounds::TearDown();
        SndSetScriptSource(nullptr);
        s_script = nullptr;
    }
    static const void* OpenScript(void*, const char16_t* path, uint32_t* bytes) {
        if (std::u16string(path) != u"scripts/amb")
            return nullptr;
        *bytes = uint32_t(s_script->size());
        return s_script->data();
    }

    static inline std::vector<uint8_t>* s_script = nullptr;
    std::vector<uint8_t> m_script;
    SndScriptSource m_scriptSource{nullptr, &SndScriptSounds::OpenScript};
};

TEST_F(SndScriptSounds, AScriptPlaysItsChildrenAndEndsAfterThem) {
    // Two children of 300 ms, 100 ms apart; then wait for them.
    const int32_t big = int32_t(SndCategoryId(u"big"));
    CSndScriptAsm as;
    as.Push(big).Op(24).Push(300).Op(19).Push(0).Op(13).Push(100).Op(11);
    as.Push(big).Op(24).Push(300).Op(19).Push(1).Op(13).Op(27);
    m_script = as.Build({u"a", u"b"});
    HSound script = Play(u"scripts/amb", u"big", SND_TYPE_EFFECT);
    HSound plain = Play(PATH, u"big", SND_TYPE_EFFECT);
    SndSetSoundVar(plain, 5, 6);  // plain audio has no variables: nothing happens
    SndSetSoundVar(script, 5, 6);
    EXPECT_TRUE(SndIsActive(script));
    EXPECT_EQ(SndGetStat(2), 1u);
    EXPECT_EQ(m_opened, (std::vector<std::u16string>{PATH})) << "a script sound holds no voice";
    m_opened.clear();
    Updates(1, 10);
    EXPECT_EQ(m_opened, (std::vector<std::u16string>{u"scripts/a"})) << "from the script's folder";
    EXPECT_EQ(SndGetStat(0), 2u) << "the child and the plain sound, not the script";
    Updates(1, 100);
    EXPECT_EQ(m_opened, (std::vector<std::u16string>{u"scripts/a", u"scripts/b"}));
    Updates(2, 100);
    EXPECT_TRUE(SndIsActive(script)) << "waits for its children";
    Updates(4, 100);
    EXPECT_FALSE(SndIsActive(script)) << "its children have ended";
    EXPECT_EQ(SndGetStat(2), 0u);
    EXPECT_EQ(SndGetStat(0), 1u) << "the plain sound plays on";
}

TEST_F(SndScriptSounds, StoppingAScriptStopsItsChildren) {
    CSndScriptAsm as;
    as.Push(int32_t(SndCategoryId(u"big"))).Op(24).Push(0).Op(19).Push(0).Op(13).Push(60000).Op(11);
    m_script = as.Build({u"loop"});
    HSound script = Play(u"scripts/amb", u"big", SND_TYPE_EFFECT);
    Updates(1, 10);
    EXPECT_EQ(SndGetStat(0), 1u);
    Updates(20, 100);
    EXPECT_EQ(SndGetStat(0), 1u) << "the looping child plays on";
    SndStop(script, 0);
    EXPECT_EQ(SndGetStat(0), 0u);
    EXPECT_EQ(SndGetStat(2), 0u);
    EXPECT_EQ(SndMuteDeviceSoundCount(), 0u);
}

TEST_F(SndScriptSounds, ACallbackMayStopTheScriptThatCallsIt) {
    static HSound s_stopped = nullptr;
    SndRegisterCallback([](uint32_t, void*) { SndStop(s_stopped, 0); }, 9, nullptr);
    CSndScriptAsm as;
    as.Push(9).Op(37).Push(1).Op(11);
    m_script = as.Build();
    s_stopped = Play(u"scripts/amb", u"big", SND_TYPE_EFFECT);
    Updates(1, 10);
    EXPECT_FALSE(SndIsActive(s_stopped));
    EXPECT_EQ(SndGetStat(2), 0u);
    SndUnregisterCallback(9);
    s_stopped = nullptr;
}

TEST_F(SndScriptSounds, AScriptPlayingItselfStaysBounded) {
    CSndScriptAsm as;
    as.Label("top").Push(0).Op(13).Push(0).Op(13).Push(1).Op(11).Jump(9, "top");
    m_script = as.Build({u"amb"});
    Play(u"scripts/amb", u"big", SND_TYPE_EFFECT);
    Updates(12, 1);
    EXPECT_EQ(SndGetStat(2), SND_MAX_LIVE_SOUNDS);
    EXPECT_EQ(SndGetStat(0), 0u) << "a refused script does not play as audio";
}

}  // namespace
