/*
 * Drives the sound system through its public calls and checks it from outside: the lines that
 * device doubles and update steps write to one shared trace, the counters of SndGetStat, the fades
 * and meters of a decoder double, and the captured log. Time comes from a test clock, so sounds
 * age by the milliseconds a test hands to Updates, while Load lets pending file reads finish
 * without moving that clock. The fixtures build on one another: a started system, then categories
 * and kept handles, then assembled scripts, then environment presets with a scripted line test.
 * The sound system's state is global, so each fixture undoes its settings in TearDown, where the
 * base also checks that no device sound, decode task, meter or cache entry is left.
 */
#include "Engine/Sound/Snd.h"

#include "Base/Os/Io.h"
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndCategory.h"
#include "Engine/Sound/SndEnvironment.h"
#include "tests/Base/Rtl/TextFileTestUtil.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Sound/SndDecodeDouble.h"
#include "tests/TestUtil/Sound/SndDeviceDouble.h"
#include "tests/TestUtil/Sound/SndScriptAsm.h"
#include "tests/TestUtil/TestClock.h"
#include "tests/TestUtil/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Points at the running test's m_trace. The update hook is a lambda without captures, so it can
// reach the lines only through a variable like this one.
std::vector<std::string>* s_trace = nullptr;

// The sound files of the tests live in a scratch folder: "sound" (one
// second of 44.1 kHz mono), "stereo", and whatever a test writes.
class SndSystem : public ::testing::Test {
protected:
    void SetUp() override {
        // Set before the hook is installed, because the hook dereferences it on each step.
        s_trace = &m_trace;
        SndSetUpdateTrace([](const char* step) { s_trace->push_back(step); });
        m_dir.Write("sound", SndTestPcm(1, 44100, 1000));
        m_dir.Write("stereo", SndTestPcm(2, 44100, 1000));
        m_path = m_dir.Path("sound");
        // Borrows the buffer of m_path, so m_path must not change while a test uses PATH.
        PATH = m_path.c_str();
    }
    void TearDown() override {
        // Shutdown comes before the leak checks below, which expect counts of zero only once the
        // system has let go of its sounds and its cache.
        SndShutdown();
        // Options, focus and device preference are set outside SndInitialize and would carry over
        // into the next test of this process.
        SndResetOptions();
        SndSetFocus(1);
        SndSetOpenAL(0);
        SndSetDevicePref(SND_PREF_DEFAULT);
        // The hook goes before s_trace is cleared at the end; a step reported in between would
        // write through a null pointer.
        SndSetUpdateTrace(nullptr);
        // The counter covers the sounds of the OpenAL double as well, so the check holds for tests
        // on either device.
        EXPECT_EQ(SndMuteDeviceSoundCount(), 0u) << "every device sound released";
        EXPECT_EQ(m_decoder.openTasks, 0) << "every decode task closed";
        EXPECT_EQ(m_decoder.liveMeters, 0) << "every level meter released";
        EXPECT_EQ(SndCacheEntryCount(), 0u);
        IoShutdown();
        s_trace = nullptr;
    }
    // Waits for the sound files asked for to be read, and starts their sounds.
    void Load() {
        // Polls the cache directly instead of calling SndUpdate, so no update steps enter the
        // trace and no sound grows older while the disk is read. A timeout fails the test but
        // returns from this helper alone; the caller runs on.
        ASSERT_TRUE(WaitFor([] {
            SndCacheAdvancePending();
            return SndCachePendingCount() == 0;
        }));
    }

    // Starts on the OpenAL double with a category file-less default range.
    void StartOnDouble() {
        SndSetDevicePref(SND_PREF_OPENAL);
        ASSERT_TRUE(SndInitialize(1));
        // Drops the lines of the device's start, so that a test's expected trace begins with its
        // own calls.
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
            // The clock moves first, so the update already sees the new time. Updates(1, 500) is
            // one long frame, Updates(5, 100) five short ones, and code that caps or spaces its
            // steps tells them apart.
            m_clock.Advance(ms);
            SndUpdate();
        }
    }

    CTestClock m_clock{1000};
    CLogCapture m_log;
    Lines m_trace;
    // Keeps a pointer to m_trace and is itself pointed to by m_slot. Members are destroyed in
    // reverse order, so this declaration order lets each outlive its user.
    CSndDeviceDouble m_openAL{"al", &m_trace};
    CSndDeviceSlot m_slot{SND_DEVICE_KIND_OPENAL, &m_openAL};
    CSndDecodeDouble m_decoder;
    CScratchDir m_dir;
    std::u16string m_path;
    const char16_t* PATH = nullptr;
};

// Goes through the preferences with no OpenAL device installed. A preference that cannot be met
// leaves the no-sound device in place, returns false and logs one line; asking for no sound gives
// the same device but counts as success.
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
        // Drained in each round, so a line is charged to the preference that caused it.
        const auto logged = m_log.DrainText();
        EXPECT_EQ(logged, c.result ? std::vector<std::u16string>{}
                                   : std::vector<std::u16string>{u"Sound failed to init"})
            << c.pref;
        SndShutdown();
    }
}

TEST_F(SndSystem, DirectSoundAndTheKitFallBackToOpenAL) {
    CSndDeviceDouble direct("ds", &m_trace);
    // Declared after the double it points to, so it is destroyed first.
    CSndDeviceSlot slot(SND_DEVICE_KIND_DIRECT_SOUND, &direct);
    // DirectSound is present but refuses to start, which is a different road to the fallback than
    // having no device at all, as with the kit below.
    direct.initResult = false;
    SndSetForceStereo(1);
    SndSetDevicePref(SND_PREF_DIRECT_SOUND);
    EXPECT_TRUE(SndInitialize(1));
    EXPECT_EQ(SndGetDevice(), &m_openAL);
    // Options reach a device before its Init, and the fallback device gets them afresh. The
    // distance parameters follow a successful Init, so the refused device sees none.
    EXPECT_EQ(m_trace, (Lines{"ds SetForceStereo 1", "ds Init", "al SetForceStereo 1", "al Init",
                              "al SetDistanceParams"}));
    SndShutdown();

    // The kit is missing and OpenAL fails too: silence.
    m_openAL.initResult = false;
    SndSetDevicePref(SND_PREF_AUDIO_KIT);
    EXPECT_FALSE(SndInitialize(1));
    EXPECT_TRUE(SndIsSilent());
    // The log was not drained since the test began, so this one line also shows that the
    // successful fallback to OpenAL logged nothing.
    EXPECT_EQ(m_log.DrainText(), std::vector<std::u16string>{u"Sound failed to init"});
}

// Setting an option to a new value closes the device and opens it again, which ends plain sounds;
// setting the value it already has must cost nothing.
TEST_F(SndSystem, OptionChangesReopenTheDeviceOnlyWhenTheyChange) {
    StartOnDouble();
    HSound loop = SndPlay(PATH, SND_TYPE_EFFECT | SND_FLAG_LOOPING);
    Load();
    m_trace.clear();
    SndSetForceStereo(0);  // unchanged
    EXPECT_TRUE(m_trace.empty());
    SndSetForceStereo(1);
    EXPECT_EQ(m_trace, (Lines{"al ReleaseSound", "al ReleaseSound", "al Shutdown",
                              "al SetForceStereo 1", "al Init", "al SetDistanceParams"}))
        << "the sound's device sound, then the cache's";
    EXPECT_FALSE(SndIsActive(loop)) << "the sounds of the old device are gone";
    EXPECT_EQ(SndGetDevice(), &m_openAL);
    // The handle outlives its sound and still has to be closed by its owner.
    HandleClose(HandleFrom(loop));
    SndShutdown();

    // The mute device stays mute.
    SndSetDevicePref(SND_PREF_MUTE);
    ASSERT_TRUE(SndInitialize(1));
    SndSetForceStereo(0);
    EXPECT_EQ(SndGetDevice(), SndDeviceMute());
}

// Pins the order of the steps within one update. The second, shorter update shows which steps
// depend on listener movement or on an interval: the listener, environment, voices and ramps steps
// drop out.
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

// Small moves and turns are dropped, so SndGetListener returns the last accepted values and not
// the last ones passed in. The distance is compared squared: 576 is 24 units, so 20 is dropped and
// 25 is taken.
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
    // The facing held is 13 degrees from +y and this one 10 degrees, so the turn is 3 degrees,
    // below the 12 needed, and the held facing stays.
    SndSetListener(&far, &slight);
    SndGetListener(&position, &facing);
    EXPECT_EQ(facing.x, turned.x);
}

// A re-initialisation puts the listener back at the origin facing +y even
// from a place the move threshold would keep: the new device starts there.
TEST_F(SndSystem, ReinitialisingResetsTheListenerPastTheThresholds) {
    StartOnDouble();
    const Coord3f ahead{0, 1, 0};
    const Coord3f away{50, 0, 0}, near{10, 0, 0};  // 10 from the origin: 100 squared, below 576
    SndSetListener(&away, &ahead);
    // Accepted, since it lies 40 units from the place held. This leaves the listener at a spot
    // that is itself within 24 units of the origin.
    SndSetListener(&near, &ahead);
    Coord3f position, facing;
    SndGetListener(&position, &facing);
    ASSERT_EQ(position.x, 10.0f);
    // The changed option reopens the device, which is the re-initialisation under test.
    SndSetForceStereo(1);
    SndGetListener(&position, &facing);
    EXPECT_EQ(position.x, 0.0f);
    EXPECT_EQ(facing.y, 1.0f);
    m_trace.clear();
    Updates(1, 100);
    EXPECT_EQ(std::count(m_trace.begin(), m_trace.end(), "al UpdateListener"), 1)
        << "the new device is told";
}

// A silent system still hands out a non-null handle, so callers need no special case: the controls
// do nothing, and the handle is closed as usual.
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

// The sound file lasts one second, and a one-shot ends once that much time has been measured. A
// held loop goes on until its handle is closed, while a sound started without a handle plays to
// its end with no owner.
TEST_F(SndSystem, OneShotsEndWithTheirDataAndFireAndForgetPlays) {
    SndSetDevicePref(SND_PREF_MUTE);
    ASSERT_TRUE(SndInitialize(1));
    EXPECT_EQ(SndPlay(PATH, SND_TYPE_UI | SND_FLAG_NO_HANDLE), nullptr);
    HSound held = SndPlay(PATH, SND_TYPE_UI);
    HSound loop = SndPlay(PATH, SND_TYPE_UI | SND_FLAG_LOOPING);
    EXPECT_TRUE(SndIsActive(held)) << "a sound waiting for its file is alive";
    Load();
    EXPECT_EQ(SndGetStat(0), 3u) << "the fire-and-forget sound plays too";
    // The first update only sets the starting time, so nine updates measure 800 ms and the
    // one-shots still run. Two more bring it to 1000 ms.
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

// Type volumes reach the device in hundredths of a decibel, cut toward zero: 0.8 gives 2000 *
// log10(0.8) = -193.8, sent as -193, and 0.5 gives -602. Each change should touch the sounds of
// its own type and no others.
TEST_F(SndSystem, TypeVolumesRefreshOnlyTheirTypeAndOnlyOnChange) {
    StartOnDouble();
    HSound effect = SndPlay(PATH, SND_TYPE_EFFECT);
    HSound music = SndPlay(PATH, SND_TYPE_MUSIC);
    Load();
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
    // The ramp runs from scale 1 to 0, so the scale is 0.5 here. With the type volume that makes
    // 0.8 * 0.5 = 0.4, and 2000 * log10(0.4) = -795.9 is sent as -795.
    Updates(1, 200);
    EXPECT_NE(std::find(m_trace.begin(), m_trace.end(), "al SetSoundVolume -795"), m_trace.end());
    m_trace.clear();
    // The scale is now 0, which has no logarithm; silence is sent as the floor of -10000.
    Updates(1, 200);
    EXPECT_NE(std::find(m_trace.begin(), m_trace.end(), "al SetSoundVolume -10000"), m_trace.end());
    // Losing focus silences everything.
    m_trace.clear();
    // Only the effect is refreshed: the music's volume is at the floor already, and an unchanged
    // value is not sent again.
    SndSetFocus(0);
    EXPECT_EQ(m_trace, (Lines{"al SetSoundVolume -10000"})) << "music was silent already";
    HandleClose(HandleFrom(effect));
    HandleClose(HandleFrom(music));

    // A new start ends the ramp before its first sound, whose volume is full.
    SndShutdown();
    SndSetFocus(1);
    SndResetOptions();
    StartOnDouble();
    // Closing the handle at once does not stop this one-shot from starting when its data arrives,
    // as the StartSound line after Load shows.
    HandleClose(HandleFrom(SndPlay(PATH, SND_TYPE_MUSIC)));
    Load();
    EXPECT_EQ(m_trace, (Lines{"al StartSound -193"}));
}

// The load factor follows the share of the voice budget still free. It falls quickly and rises
// slowly, and a long stall must not make it jump, because the frame time is capped at 0.2 s before
// it is used.
TEST_F(SndSystem, LoadFactorMovesBoundedByTheCappedFrameTime) {
    StartOnDouble();
    SndCategoryFind(SND_CATEGORY_DEFAULT);
    std::vector<HSound> sounds;
    SndSetQuality(0);  // a voice budget of 28
    for (int i = 0; i < 8; ++i)
        sounds.push_back(SndPlay(PATH, SND_TYPE_EFFECT | SND_FLAG_LOOPING));
    Load();
    EXPECT_EQ(SndGetStat(0), 8u);
    // Target 1 - 8/28 = 0.714: more than 0.1 below 1, so the factor falls by
    // at most 0.5 per second of a frame capped at 200 ms, after a stall of 10 s.
    Updates(1, 1);  // the first update measures from itself
    const float start = SndGetLoadFactor();
    Updates(1, 10000);
    // From a start of 1 the gap to the target is 0.286, so this step is 0.2 * 0.286 = 0.057,
    // although ten seconds went by.
    EXPECT_NEAR(start - SndGetLoadFactor(), 0.2f * (start - 0.7142857f), 1e-4f);
    Updates(20, 10000);  // settles within 0.1 of the target
    const float low = SndGetLoadFactor();
    // The factor stops moving once the gap is under 0.1, and the last step may end a little inside
    // that band; the tolerance of 0.01 allows for this.
    EXPECT_NEAR(low, 0.8142857f, 0.01f);
    for (HSound sound : sounds)
        HandleClose(HandleFrom(sound));
    // With the sounds gone the target is 1 again, far above the factor, so the limit on rising is
    // what decides: 0.03 per second times the capped 0.2 s.
    Updates(1, 10000);
    EXPECT_NEAR(SndGetLoadFactor() - low, 0.03f * 0.2f, 1e-5f) << "rises by 0.006 at most";
}

// The update asks the device whether it is lost as its last step. A yes shuts the device down and
// swaps in silence, so existing handles go inactive and later requests stay away from the old
// device.
TEST_F(SndSystem, ALostDeviceTurnsSoundOff) {
    StartOnDouble();
    HSound sound = SndPlay(PATH, SND_TYPE_EFFECT | SND_FLAG_LOOPING);
    Load();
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
    // Static, because the callbacks are lambdas without captures. It is set to 0 again below,
    // since a static keeps its value when the test is repeated in one process.
    static int s_calls = 0;
    s_calls = 0;
    SndRegisterCallback([](uint32_t, void* param) { s_calls += *static_cast<int*>(param); }, 0x99,
                        &s_calls + 0);
    // The registration keeps this address, so the variable has to live until the callback is
    // unregistered.
    int two = 2;
    SndRegisterCallback([](uint32_t, void* param) { s_calls += *static_cast<int*>(param); }, 0x99,
                        &two);  // replaces
    SndInvokeCallback(0x99);
    SndInvokeCallback(0x98);  // nobody
    // Had the first callback stayed in place instead, it would have added the counter to itself
    // and left 0.
    EXPECT_EQ(s_calls, 2);
    SndUnregisterCallback(0x99);
    SndInvokeCallback(0x99);
    EXPECT_EQ(s_calls, 2);
    SndShutdown();
    EXPECT_EQ(SndGetVar(0x1234), 0);
}

// Sounds with categories of their own ("big": 256 voices, "two": 2) on the
// OpenAL double.
class SndSounds : public SndSystem {
protected:
    void SetUp() override {
        SndSystem::SetUp();
        // "big" has room for all the sounds a test may start, so the overall cap is met before the
        // category's. "two" runs out after two voices. The Effects value comes back as the room
        // value of each sound in the environment tests.
        m_dir.Write("cat.ini",
                    EncodeText(u"[big]\r\nMaxSounds=256\r\nMinSounds=256\r\nEffects=-500\r\n"
                               u"[two]\r\nMaxSounds=2\r\nMinSounds=2\r\n",
                               TEXT_UTF16LE));
        SndLoadCategories(m_dir.Path("cat.ini").c_str());
        StartOnDouble();
        SndCategoryRecomputeLimits(1.0f);
    }
    void TearDown() override {
        // Handles are closed while the system is still running; the base then shuts it down and
        // checks for leaks.
        for (HSound sound : m_handles)
            HandleClose(HandleFrom(sound));
        SndSystem::TearDown();
    }
    // Asks for a path in category "big" (the sound waits for its file).
    HSound Request(const std::u16string& path, uint32_t flags) {
        SndInfo info{};
        info.flags = flags | SND_FLAG_HAS_CATEGORY;
        info.category = SndCategoryId(u"big");
        // Kept for TearDown, which closes it. A test must not close a handle it got from here or
        // from Play, or it would be closed twice.
        m_handles.push_back(SndCreate(path.c_str(), &info));
        return m_handles.back();
    }
    // Plays a file of the scratch folder and waits for its data.
    HSound Play(const std::string& name, const char16_t* category, uint32_t flags,
                const Coord3f& at = {0, 0, 0}, const SndEnvelopes* envelopes = nullptr) {
        SndInfo info{};
        info.flags = flags | SND_FLAG_HAS_CATEGORY;
        info.category = SndCategoryId(category);
        info.position = at;
        HSound sound = SndCreate(m_dir.Path(name).c_str(), &info, envelopes);
        m_handles.push_back(sound);
        // On return the data has been read and the sound has started, been refused or gone
        // virtual. The clock has not moved, so sounds begun one after another have the same age.
        Load();
        return sound;
    }
    void MoveListener(float x) {
        const Coord3f at{x, 0, 0};
        const Coord3f facing{0, 1, 0};
        // A small move may be dropped by the listener thresholds. The long update that follows is
        // what lets the 3-D steps run.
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

    std::vector<HSound> m_handles;
};

// At the cap a new sound gets in only by replacing one of lower rank. Looping outranks type here:
// even a dialog one-shot cannot displace a background loop, and a looping effect ranks no higher
// than a looping background sound.
TEST_F(SndSounds, TheCapEvictsOnlyAWeakerClass) {
    for (uint32_t i = 0; i < SND_MAX_LIVE_SOUNDS; ++i)
        Play("sound", u"big", SND_TYPE_BACKGROUND | SND_FLAG_LOOPING);
    ASSERT_EQ(SndGetStat(0), SND_MAX_LIVE_SOUNDS);
    EXPECT_FALSE(SndIsActive(Play("sound", u"big", SND_TYPE_DIALOG))) << "loops outrank everything";
    EXPECT_FALSE(SndIsActive(Play("sound", u"big", SND_TYPE_EFFECT | SND_FLAG_LOOPING)))
        << "an equal class does not evict";

    // Frees one place, so that a one-shot can become the weakest sound alive.
    SndStop(m_handles[0], 0);
    HSound background = Play("sound", u"big", SND_TYPE_BACKGROUND);
    ASSERT_TRUE(SndIsActive(background));
    HSound effect = Play("sound", u"big", SND_TYPE_EFFECT);
    EXPECT_TRUE(SndIsActive(effect));
    EXPECT_FALSE(SndIsActive(background)) << "the background one-shot was the least valuable";
    // The place now belongs to an effect one-shot, which ranks above a background one-shot, so
    // this request is refused.
    EXPECT_FALSE(SndIsActive(Play("sound", u"big", SND_TYPE_BACKGROUND)));
    EXPECT_EQ(SndGetStat(0), SND_MAX_LIVE_SOUNDS);
}

// More loops than voices: all of them stay alive, but the nearest two hold device sounds. Moving
// the listener hands the voices to another pair.
TEST_F(SndSounds, NearestLoopsOfACategoryHoldItsVoices) {
    const float xs[] = {20, 0, 10, 1010, 1000};
    std::vector<HSound> loops;
    for (float x : xs)
        loops.push_back(
            Play("sound", u"two", SND_TYPE_EFFECT | SND_FLAG_LOOPING | SND_FLAGS_3D, {x, 0, 0}));
    EXPECT_EQ(SndGetStat(0), 0u) << "3-D loops start virtual";
    m_trace.clear();
    MoveListener(1);
    // Voices start nearest first, not in order of creation: the loop at 20 was made first and gets
    // none, and 0 comes before 10.
    EXPECT_EQ(DeviceLines(), (Lines{"al StartSound -193 at 0", "al StartSound -193 at 10"}));
    EXPECT_EQ(SndGetStat(0), 2u);
    EXPECT_EQ(SndMuteDeviceSoundCount(), 3u)
        << "the cache's device sound and two voices: the virtual loops hold none";
    for (HSound loop : loops)
        EXPECT_TRUE(SndIsActive(loop));
    m_trace.clear();
    MoveListener(990);
    // The loops at 1000 and 1010 are 10 and 20 away from the listener at 990. Their voices start
    // before the two old ones are released.
    EXPECT_EQ(DeviceLines(), (Lines{"al StartSound -193 at 1000", "al StartSound -193 at 1010",
                                    "al ReleaseSound", "al ReleaseSound"}));
    EXPECT_EQ(SndMuteDeviceSoundCount(), 3u);
}

// A file with more than one channel has no single position, so the 3-D flag is ignored for it. The
// distance of a million units, which refuses the mono sound, does not matter here.
TEST_F(SndSounds, ManyChannelsPlayUnpositioned) {
    const Coord3f far{1e6f, 0, 0};
    EXPECT_FALSE(SndIsActive(Play("sound", u"big", SND_TYPE_EFFECT | SND_FLAGS_3D, far)))
        << "out of range";
    EXPECT_TRUE(SndIsActive(Play("stereo", u"big", SND_TYPE_EFFECT | SND_FLAGS_3D, far)));
    EXPECT_TRUE(
        SndIsActive(Play("stereo", u"two", SND_TYPE_EFFECT | SND_FLAG_LOOPING | SND_FLAGS_3D, far)))
        << "a stereo loop is no 3-D loop: it plays at once";
    EXPECT_EQ(SndGetStat(0), 2u);
}

TEST_F(SndSounds, EnvelopesDriveTheDeviceEachStep) {
    // The volume climbs from silence to full over a second, the pan crosses over in half a second,
    // and the frequency envelope is switched on below without having any keys.
    SndEnvelopes envelopes;
    envelopes.volume.AddKey(-10000, 0);
    envelopes.volume.AddKey(0, 1000);
    envelopes.pan.AddKey(-1.0f, 0);
    envelopes.pan.AddKey(1.0f, 500);
    HSound sound = Play("sound", u"big",
                        SND_TYPE_EFFECT | SND_FLAG_LOOPING | SND_FLAG_VOLUME_ENVELOPE |
                            SND_FLAG_PAN_ENVELOPE | SND_FLAG_FREQUENCY_ENVELOPE,
                        {}, &envelopes);
    // The envelope's -10000 plus the type volume -193 would be -10193, which is held at the floor.
    // The empty frequency envelope adds no call.
    EXPECT_EQ(m_trace, (Lines{"al StartSound -10000"})) << "the value at time 0 from the start";
    m_trace.clear();
    Updates(1, 500);
    EXPECT_EQ(DeviceLines().front(), "al SetSoundVolume -5193") << "type volume -193 plus -5000";
    m_trace.clear();
    Updates(1, 20);
    EXPECT_EQ(DeviceLines(), Lines{}) << "no step before the quality row's interval";
    // The clock is now 1120 ms past the start, beyond the last volume key, so the envelope stays
    // at 0 and the type volume alone is left.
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

// A stop with a fade ends the sound at once for its owner and leaves the dying tone to the
// decoder, which is told the length and the volume to start from.
TEST_F(SndSounds, StopsHandTheDeviceSoundToTheDecodersFade) {
    HSound one = Play("sound", u"big", SND_TYPE_EFFECT | SND_FLAG_LOOPING);
    HSound two = Play("sound", u"big", SND_TYPE_EFFECT | SND_FLAG_LOOPING);
    Play("sound", u"big", SND_TYPE_EFFECT | SND_FLAG_LOOPING);
    // Gives this sound another volume than the one about to be stopped, so a fade that took the
    // wrong sound's volume would show.
    SndSetVolume(two, 0.5f);
    SndStop(one, 400);
    EXPECT_FALSE(SndIsActive(one));
    EXPECT_EQ(SndGetStat(0), 2u);
    ASSERT_EQ(m_decoder.fades.size(), 1u);
    EXPECT_EQ(m_decoder.fades[0].ms, 400u);
    EXPECT_EQ(m_decoder.fades[0].startVolume, -193) << "from the sound's own volume";
    // The cache holds one more device sound throughout; the fade takes a
    // reference of its own (the double's takes none).
    EXPECT_EQ(SndMuteDeviceSoundCount(), 3u) << "the sound released its own";
    SndStopAll(0);
    EXPECT_EQ(m_decoder.fades.size(), 1u) << "without a fade the others end at once";
    EXPECT_EQ(SndMuteDeviceSoundCount(), 1u);
    Play("sound", u"big", SND_TYPE_EFFECT | SND_FLAG_LOOPING);
    SndSetVolume(Play("sound", u"big", SND_TYPE_EFFECT | SND_FLAG_LOOPING), 0.5f);
    SndStopAll(100);
    EXPECT_EQ(SndGetStat(0), 0u);
    // The earlier fade is still in the list: one from the single stop and two from this call, in
    // the order the sounds were started.
    ASSERT_EQ(m_decoder.fades.size(), 3u);
    EXPECT_EQ(m_decoder.fades[2].startVolume, -795) << "each from its own volume";
    const uint32_t flushes = m_decoder.flushes;
    SndShutdown();
    EXPECT_EQ(m_decoder.flushes, flushes + 1) << "the fades end before the device closes";
}

// The sound cache: one entry per file name and positioning, read once.
using SndCache = SndSounds;

TEST_F(SndCache, EntriesAreSharedByNameInAnyLetterCaseAndSplitByPositioning) {
    std::u16string upper = m_dir.Path("sound");
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; });
    HSound first = Play("sound", u"big", SND_TYPE_EFFECT);
    HSound second = Request(upper, SND_TYPE_EFFECT);
    EXPECT_TRUE(SndIsActive(second)) << "played from the entry: no file of that name exists";
    EXPECT_EQ(SndCacheEntryCount(), 1u);
    // One second of mono at two bytes a sample: 44100 * 2 = 88200. A second copy of the data would
    // double it.
    EXPECT_EQ(SndGetStat(3), 88200u) << "the data is held once";
    Play("sound", u"big", SND_TYPE_EFFECT | SND_FLAGS_3D);
    EXPECT_EQ(SndCacheEntryCount(), 2u) << "a 3-D request has its own entry";
    EXPECT_TRUE(SndIsActive(first));
    // One decode for each entry, so the request in capitals caused none.
    EXPECT_EQ(m_decoder.fullDecodes, 2u);
}

// The cases sit on both sides of the two steps, 271 and 272 MB, and 399 and 400 MB. With OpenAL
// the limit stays at 16 MB however much memory there is.
TEST_F(SndCache, TheLimitFollowsMemoryAndOpenAL) {
    constexpr uint32_t MB = 1u << 20;
    const struct {
        uint32_t memoryMb, pref, limit;
    } cases[] = {
        {200, SND_PREF_DEFAULT, 16 * MB}, {271, SND_PREF_MUTE, 16 * MB},
        {272, SND_PREF_DEFAULT, 32 * MB}, {300, SND_PREF_DEFAULT, 32 * MB},
        {399, SND_PREF_DEFAULT, 32 * MB}, {400, SND_PREF_DEFAULT, 64 * MB},
        {300, SND_PREF_OPENAL, 16 * MB},  {4096, SND_PREF_OPENAL, 16 * MB},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SndCacheLimitFor(c.memoryMb, c.pref), c.limit) << c.memoryMb << " " << c.pref;
    EXPECT_EQ(SndCacheGetLimit(), 16 * MB) << "started on OpenAL";
}

TEST_F(SndCache, EntriesWithSoundsAreNeverTrimmed) {
    // One byte is less than any entry needs, so whatever may be trimmed goes at the next update.
    // What remains shows what is protected.
    SndCacheSetLimitBytes(1);
    Play("sound", u"big", SND_TYPE_EFFECT | SND_FLAG_LOOPING);
    HSound once = Play("stereo", u"big", SND_TYPE_EFFECT);
    // The stereo file has two channels: 44100 * 2 * 2 = 176400 bytes.
    EXPECT_EQ(SndGetStat(3), 88200u + 176400u);
    Updates(1, 10);
    EXPECT_EQ(SndCacheEntryCount(), 2u) << "both have sounds";
    Updates(11, 100);  // the one-shot has ended
    EXPECT_FALSE(SndIsActive(once));
    EXPECT_EQ(SndCacheEntryCount(), 1u);
    EXPECT_EQ(SndGetStat(3), 88200u) << "the loop's entry stays above the limit";
}

// The unique flag refuses a sound while another one of the same file plays. Once that one is
// stopped, the same request succeeds, although the file is still cached.
TEST_F(SndCache, AUniqueRequestForAPlayingFileMakesNoSound) {
    HSound loop = Play("sound", u"big", SND_TYPE_EFFECT | SND_FLAG_LOOPING);
    HSound refused = Play("sound", u"big", SND_TYPE_EFFECT | SND_FLAG_LOOPING | SND_FLAG_UNIQUE);
    EXPECT_FALSE(SndIsActive(refused));
    SndStop(refused, 0);  // controls nothing
    EXPECT_EQ(SndGetStat(0), 1u);
    SndStop(loop, 0);
    EXPECT_TRUE(
        SndIsActive(Play("sound", u"big", SND_TYPE_EFFECT | SND_FLAG_LOOPING | SND_FLAG_UNIQUE)));
}

TEST_F(SndCache, AMissingFileIsLoggedOnceAndItsNameFailsSilently) {
    m_dir.Write("junk", {'x', 'y', 'z'});
    ASSERT_TRUE(std::filesystem::create_directory(m_dir.Native("folder")));
    // The second round asks for the same names again. It must fail in the same way and add nothing
    // to the log, so the failure has to be remembered by name.
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(SndIsActive(Play("missing", u"big", SND_TYPE_EFFECT))) << i;
        EXPECT_FALSE(SndIsActive(Play("junk", u"big", SND_TYPE_EFFECT))) << "undecodable";
        EXPECT_FALSE(SndIsActive(Play("folder", u"big", SND_TYPE_EFFECT)));
    }
    // A folder counts as not found, just like a file that does not exist. The file that could not
    // be decoded leaves no line here.
    EXPECT_EQ(m_log.DrainText(),
              (std::vector<std::u16string>{u"Sound '" + m_dir.Path("missing") + u"' not found",
                                           u"Sound '" + m_dir.Path("folder") + u"' not found"}));
    EXPECT_EQ(SndGetStat(0), 0u);
}

// Under a full decode budget, data that was read is dropped instead of queued. The request fails,
// but the name must not be remembered as bad, or the sound would stay mute after the load has
// passed.
TEST_F(SndCache, DataNotTakenUnderLoadIsReadAgainAtTheNextRequest) {
    // Ten full decodes that do not finish yet fill quality row 2's budget.
    m_decoder.pollsToReady = UINT32_MAX;
    for (int i = 0; i < 10; ++i) {
        const std::string name = "busy" + std::to_string(i);
        m_dir.Write(name, SndTestPcm(1, 22050, 100));
        Request(m_dir.Path(name), SND_TYPE_EFFECT);
    }
    ASSERT_TRUE(WaitFor([] {
        SndCacheAdvancePending();
        // Waits until all ten decodes are running. Before that the budget would still have room,
        // and the late request could be taken.
        return SndGetStat(4) == 10;
    }));
    HSound late = Request(PATH, SND_TYPE_EFFECT);
    ASSERT_TRUE(WaitFor([late] {
        SndCacheAdvancePending();
        return !SndIsActive(late);
    })) << "not taken: the sound does not start";
    m_decoder.pollsToReady = 1;
    Load();
    EXPECT_EQ(SndGetStat(4), 0u);
    HSound again = Request(PATH, SND_TYPE_EFFECT);
    Load();
    EXPECT_TRUE(SndIsActive(again)) << "its file was read again";
    // The ten sounds whose decodes have now finished, plus this one. They last just 100 ms, but
    // the clock has not moved since they started.
    EXPECT_EQ(SndGetStat(0), 11u);
}

TEST_F(SndCache, StreamsRunARingOfTheirOwnAndMeteredSoundsHaveALevel) {
    // With the limit this low, the 88200 bytes of the file are streamed rather than decoded whole.
    m_decoder.streamBytes = 1000;
    HSound first = Play("sound", u"big", SND_TYPE_EFFECT | SND_FLAG_LOOPING);
    HSound second = Play("sound", u"big", SND_TYPE_EFFECT | SND_FLAG_LOOPING);
    EXPECT_TRUE(SndIsActive(first));
    EXPECT_EQ(SndGetStat(1), 2u);
    EXPECT_EQ(SndGetStat(0), 0u) << "streams are counted apart";
    // Two sounds of one file share no stream: each reads at its own place and so pays for a ring
    // of its own.
    EXPECT_EQ(SndGetStat(3), 2 * m_decoder.streamRing) << "the rings, no decoded data";
    EXPECT_EQ(m_decoder.streams, 2u);
    EXPECT_EQ(m_decoder.fullDecodes, 0u);
    SndStop(second, 100);
    // The stopped stream leaves the count and gives back its ring at once, even with a fade of 100
    // ms.
    EXPECT_EQ(SndGetStat(1), 1u);
    EXPECT_EQ(SndGetStat(3), m_decoder.streamRing);
    Play("sound", u"big", SND_TYPE_EFFECT | SND_FLAG_LOOPING | SND_FLAGS_3D, {30, 0, 0});
    m_trace.clear();
    MoveListener(0);
    EXPECT_EQ(DeviceLines().back(), "al StartSound -193 at 30")
        << "a 3-D stream that began virtual starts with its voice (after the fade's end)";

    m_decoder.level = 0.3f;
    // The filter flag is what gives a sound its level meter. The loops above were started without
    // it and read 0.
    HSound metered =
        Request(m_dir.Path("stereo"), SND_TYPE_EFFECT | SND_FLAG_LOOPING | SND_FLAG_FILTER);
    Load();
    EXPECT_EQ(SndGetLevel(metered), 0.0f) << "not measured before an update";
    Updates(1, 50);
    EXPECT_FLOAT_EQ(SndGetLevel(metered), 0.3f);
    EXPECT_EQ(SndGetLevel(first), 0.0f) << "no meter";
}

// Script sounds: the test's script is "scripts/amb"; its children
// "scripts/a", "scripts/b" and "scripts/loop" are audio.
class SndScriptSounds : public SndSounds {
protected:
    void SetUp() override {
        SndSounds::SetUp();
        ASSERT_TRUE(std::filesystem::create_directory(m_dir.Native("scripts")));
        for (const char* name : {"scripts/a", "scripts/b", "scripts/loop"})
            m_dir.Write(name, SndTestPcm(1, 22050, 1000));
    }
    HSound PlayScript(const CSndScriptAsm& as, const std::vector<std::u16string>& strings = {}) {
        // The strings are the names the script picks by index, so Push(1) can mean the second one.
        // They are looked up in the script's own folder.
        m_dir.Write("scripts/amb", as.Build(strings));
        return Play("scripts/amb", u"big", SND_TYPE_EFFECT);
    }
    // Updates that may start children, each waiting for their files.
    void ScriptUpdates(uint32_t count, uint32_t ms) {
        for (uint32_t i = 0; i < count; ++i) {
            Updates(1, ms);
            // A child begun in this update waits for its file. Loading before the next update
            // keeps its start from depending on the speed of the disk.
            Load();
        }
    }
};

TEST_F(SndScriptSounds, AScriptPlaysItsChildrenAndEndsAfterThem) {
    // Two children of 300 ms, 100 ms apart; then wait for them.
    const int32_t big = int32_t(SndCategoryId(u"big"));
    CSndScriptAsm as;
    as.Push(big).Op(24).Push(300).Op(19).Push(0).Op(13).Push(100).Op(11);
    as.Push(big).Op(24).Push(300).Op(19).Push(1).Op(13).Op(27);
    HSound script = PlayScript(as, {u"a", u"b"});
    HSound plain = Play("sound", u"big", SND_TYPE_EFFECT);
    // Sent to a sound without a script, which has to ignore it and leave the playing sound alone.
    SndSetSoundVar(plain, 5, 6);  // plain audio has no variables: nothing happens
    SndSetSoundVar(script, 5, 6);
    EXPECT_TRUE(SndIsActive(script));
    EXPECT_EQ(SndGetStat(2), 1u);
    EXPECT_EQ(SndGetStat(0), 1u) << "a script sound holds no voice";
    ScriptUpdates(1, 10);
    EXPECT_EQ(SndGetStat(0), 2u) << "the child and the plain sound, not the script";
    ScriptUpdates(1, 100);
    EXPECT_EQ(SndGetStat(0), 3u);
    // The script, the plain sound and the two children.
    EXPECT_EQ(SndCacheEntryCount(), 4u) << "children from the script's folder";
    // The clock stands at 310 ms after these. The second child began at 110 ms and runs for 300,
    // so it lasts until 410 and the script has to wait.
    ScriptUpdates(2, 100);
    EXPECT_TRUE(SndIsActive(script)) << "waits for its children";
    // At 710 ms both children are past their 300 ms, although their files hold a full second. The
    // plain sound still has 290 ms to go.
    ScriptUpdates(4, 100);
    EXPECT_FALSE(SndIsActive(script)) << "its children have ended";
    EXPECT_EQ(SndGetStat(2), 0u);
    EXPECT_EQ(SndGetStat(0), 1u) << "the plain sound plays on";
    EXPECT_TRUE(m_log.DrainText().empty());
}

TEST_F(SndScriptSounds, StoppingAScriptStopsItsChildren) {
    CSndScriptAsm as;
    as.Push(int32_t(SndCategoryId(u"big"))).Op(24).Push(0).Op(19).Push(0).Op(13).Push(60000).Op(11);
    HSound script = PlayScript(as, {u"loop"});
    ScriptUpdates(1, 10);
    EXPECT_EQ(SndGetStat(0), 1u);
    // Two seconds, twice the length of the child's file, so the child is seen to repeat.
    ScriptUpdates(20, 100);
    EXPECT_EQ(SndGetStat(0), 1u) << "the looping child plays on";
    SndStop(script, 0);
    EXPECT_EQ(SndGetStat(0), 0u);
    EXPECT_EQ(SndGetStat(2), 0u);
    EXPECT_EQ(SndMuteDeviceSoundCount(), 1u) << "only the cache's device sound is left";
}

// The script's sound is stopped from inside its own step, so the code that runs the step must cope
// with the sound ending under it.
TEST_F(SndScriptSounds, ACallbackMayStopTheScriptThatCallsIt) {
    static HSound s_stopped = nullptr;
    SndRegisterCallback([](uint32_t, void*) { SndStop(s_stopped, 0); }, 9, nullptr);
    CSndScriptAsm as;
    as.Push(9).Op(37).Push(1).Op(11);
    // Scripts run in updates and not in Load, so the static is set before the callback can fire
    // and read it.
    s_stopped = PlayScript(as);
    Updates(1, 10);
    EXPECT_FALSE(SndIsActive(s_stopped));
    EXPECT_EQ(SndGetStat(2), 0u);
    SndUnregisterCallback(9);
    s_stopped = nullptr;
}

TEST_F(SndScriptSounds, AHeldSoundWaitsForItsStartAndKeepsTheVariablesSetMeanwhile) {
    // The script copies its own variable 5 to the global 77, then waits.
    CSndScriptAsm as;
    as.Push(5).Op(45).Push(77).Op(46).Push(60000).Op(11);
    m_dir.Write("scripts/copy", as.Build({}));
    const std::u16string path = m_dir.Path("scripts/copy");
    // Data there at the start (held) and still being read (the variable waits).
    HSound cached = Request(path, SND_TYPE_EFFECT | SND_FLAG_HELD);
    Load();
    Updates(2, 100);
    EXPECT_EQ(SndGetStat(2), 0u) << "held: its script has not run";
    SndSetSoundVar(cached, 5, 42);
    SndStart(cached);
    Updates(1, 10);
    EXPECT_EQ(SndGetVar(77), 42);
    SndStop(cached, 0);

    // Clears the earlier 42, so that the 8 expected below can come from the second script alone.
    SndSetVar(77, 0);
    // A new name with the same content: the first path is cached by now and would be ready at
    // once, with no read to wait for.
    m_dir.Write("scripts/copyx", as.Build({}));
    HSound reading = Request(m_dir.Path("scripts/copyx"), SND_TYPE_EFFECT | SND_FLAG_HELD);
    SndSetSoundVar(reading, 5, 7);
    SndSetSoundVar(reading, 5, 8);  // the same key again replaces its value
    SndStart(reading);              // its data may still be on the way
    Load();
    Updates(1, 10);
    EXPECT_EQ(SndGetVar(77), 8);
    SndStart(reading);  // started already: nothing
    EXPECT_EQ(SndGetStat(2), 1u);

    // Never started: closing its handle ends it without a step.
    SndSetVar(77, 0);
    // Created directly and not through Request, which would keep the handle and have TearDown
    // close it a second time.
    SndInfo info{};
    info.flags = SND_TYPE_EFFECT | SND_FLAG_HELD;
    HSound dropped = SndCreate(path.c_str(), &info);
    Load();
    SndSetSoundVar(dropped, 5, 9);
    HandleClose(HandleFrom(dropped));
    Updates(2, 100);
    EXPECT_EQ(SndGetVar(77), 0);
    EXPECT_EQ(SndGetStat(2), 1u) << "only the started one runs";
}

// Each copy goes on starting further copies, so their number multiplies with the updates and soon
// meets the overall cap. Scripts hold no voice, so the cap has to count them apart from the audio
// sounds.
TEST_F(SndScriptSounds, AScriptPlayingItselfStaysBounded) {
    CSndScriptAsm as;
    as.Label("top").Push(0).Op(13).Push(0).Op(13).Push(1).Op(11).Jump(9, "top");
    PlayScript(as, {u"amb"});
    // Needs no Load between the updates: the file the script asks for is its own, which is cached
    // already.
    Updates(12, 1);
    EXPECT_EQ(SndGetStat(2), SND_MAX_LIVE_SOUNDS);
    EXPECT_EQ(SndGetStat(0), 0u) << "a refused script does not play as audio";
    EXPECT_EQ(SndCacheEntryCount(), 1u) << "every copy runs the one parsed script";
}

TEST_F(SndScriptSounds, AScriptPlayingLoopsInALoopStaysBounded) {
    CSndScriptAsm as;
    as.Label("top").Push(int32_t(SndCategoryId(u"big"))).Op(24).Push(0).Op(19);
    as.Push(0).Op(13).Push(1).Op(11).Jump(9, "top");
    PlayScript(as, {u"loop"});
    // At one child for each pass, twenty passes come after the list is full. The log must still
    // hold a single line about it.
    ScriptUpdates(SND_SCRIPT_MAX_CHILDREN + 20, 1);
    EXPECT_EQ(SndGetStat(0), SND_SCRIPT_MAX_CHILDREN);
    EXPECT_EQ(m_log.DrainText(),
              std::vector<std::u16string>{u"Sound script children full, new ones not played"});
}

// A script sound passes its position, volume and level on to its
// children; an option change that reopens the device starts the script
// again from the top instead of ending it.
TEST_F(SndScriptSounds, ChildrenFollowTheScriptSound) {
    CSndScriptAsm as;
    as.Push(int32_t(SndCategoryId(u"big"))).Op(24).Push(2).Op(17).Op(36);
    as.Push(0).Op(19).Push(0).Op(13).Push(60000).Op(11);
    // Written by hand and not with PlayScript, because the sound needs the moving flag, without
    // which this test could not steer it.
    m_dir.Write("scripts/amb", as.Build({u"loop"}));
    SndInfo info{};
    info.flags = SND_TYPE_EFFECT | SND_FLAG_HAS_CATEGORY | SND_FLAG_MOVING;
    info.category = SndCategoryId(u"big");
    HSound script = SndCreate(m_dir.Path("scripts/amb").c_str(), &info);
    m_handles.push_back(script);
    Load();
    ScriptUpdates(1, 10);
    // Lets the child get its voice before the trace is cleared, so that what follows shows only
    // the calls caused by the script's sound.
    MoveListener(0);
    m_trace.clear();
    const Coord3f there{100, 0, 0};
    EXPECT_TRUE(SndSetPosition(script, &there));
    EXPECT_EQ(DeviceLines(), (Lines{"al SetSound3dPosition"})) << "the child moved";
    SndSetVolume(script, 0.5f);
    // The trace was not cleared in between, so the line of the move is still in front. Half volume
    // on top of the type's 0.8 gives 0.4, sent as -795.
    EXPECT_EQ(DeviceLines(), (Lines{"al SetSound3dPosition", "al SetSoundVolume -795"}));
    m_decoder.level = 0.25f;
    Updates(1, 100);
    EXPECT_FLOAT_EQ(SndGetLevel(script), 0.25f) << "the metered child's level";

    // Reopening the device ends plain sounds, but a script holds no device sound and can start
    // over. The position and volume set above have to survive for the child that it starts next.
    SndSetForceStereo(1);
    EXPECT_EQ(SndGetStat(0), 0u) << "the child ended with the old device";
    EXPECT_TRUE(SndIsActive(script));
    EXPECT_EQ(SndCacheEntryCount(), 1u) << "only the script stays cached";
    m_trace.clear();
    ScriptUpdates(1, 60000);
    ScriptUpdates(1, 10);
    MoveListener(0);
    EXPECT_EQ(SndGetStat(0), 1u) << "the script ran again from the top";
    EXPECT_EQ(DeviceLines().back(), "al StartSound -795 at 100")
        << "at the script's position and volume";
}

// A line test whose answer the test sets: blocked at fraction 0.5 or not.
struct SightCall {
    Coord3f from;
    Coord3f to;
    uint32_t kind;
};
// Global, because the line test is a plain function. SetUp clears both variables, so no calls are
// carried over from an earlier test.
std::vector<SightCall> s_sightCalls;
bool s_sightBlocked = false;
bool TestSight(const Coord3f& from, const Coord3f& to, uint32_t kind, float* fraction) {
    s_sightCalls.push_back({from, to, kind});
    *fraction = s_sightBlocked ? 0.5f : 1.0f;
    return s_sightBlocked;
}

// Environment sounds blending the listener's presets; every sound's own
// record with its occlusion.
class SndEnvironments : public SndScriptSounds {
protected:
    void SetUp() override {
        SndScriptSounds::SetUp();
        m_dir.Write(
            "env.ini",
            EncodeText(u"[Cave]\r\nRoomEffect=-2000\r\n[Hall]\r\nReverb=1000\r\n", TEXT_UTF16LE));
        ASSERT_TRUE(SndLoadEnvironments(m_dir.Path("env.ini").c_str()));
        s_sightCalls.clear();
        s_sightBlocked = false;
        SndSetSightTest(TestSight);
    }
    void TearDown() override {
        // The line test and the presets are global and would otherwise stay in force for the tests
        // that follow.
        SndSetSightTest(nullptr);
        SndEnvironmentClearPresets();
        SndScriptSounds::TearDown();
    }
    // A script sound that names a preset and waits.
    HSound PlayEnvironment(int32_t preset) {
        CSndScriptAsm as;
        as.Push(preset).Op(29).Push(60000).Op(11);
        // One file for each preset, so that several of them can play side by side. Two calls with
        // the same preset share the script but give two running sounds.
        const std::string name = "scripts/env" + std::to_string(preset);
        m_dir.Write(name, as.Build({}));
        return Play(name, u"big", SND_TYPE_EFFECT);
    }
    HSound Loop(float x) {
        return Play("sound", u"big", SND_TYPE_EFFECT | SND_FLAG_LOOPING | SND_FLAGS_3D, {x, 0, 0});
    }
    // The occlusion values the device holds, one per device sound.
    std::vector<int32_t> Occlusions() const {
        std::vector<int32_t> values;
        for (const auto& [sound, record] : m_openAL.soundEnvironments)
            values.push_back(record.occlusion);
        // Sorted, so that tests need not know in which order the device keeps its sounds. More
        // strongly muffled ones have lower values and come first.
        std::sort(values.begin(), values.end());
        return values;
    }
};

TEST_F(SndEnvironments, TheListenerTakesTheBlendOfTheEnvironmentSounds) {
    // Starting the device may already send environments, so the test counts from here.
    const size_t sent = m_openAL.environments.size();
    HSound a = PlayEnvironment(0);
    HSound b = PlayEnvironment(0);
    ScriptUpdates(1, 10);
    MoveListener(1);
    ASSERT_EQ(m_openAL.environments.size(), sent + 1);
    // Each sound adds the preset's height above the minimum of -10000: -10000 + 2 * 8000 = 6000,
    // cut to the top value 0. The reverb goes the same way: -10000 + 2 * 10200 = 10400, cut to
    // 2000.
    EXPECT_EQ(m_openAL.environments.back().roomEffect, 0)
        << "twice the preset's difference from the minimum, clamped";
    EXPECT_EQ(m_openAL.environments.back().reverb, 2000) << "the default 200 twice, clamped";
    MoveListener(2);
    EXPECT_EQ(m_openAL.environments.size(), sent + 1) << "an unchanged blend is not sent again";

    SndStop(a, 0);
    SndStop(b, 0);
    MoveListener(3);
    EXPECT_EQ(m_openAL.environments.size(), sent + 1) << "with none alive the last one stays";

    // A script naming a preset outside the list is left out, logged once.
    m_log.DrainText();
    PlayEnvironment(99);
    HSound hall = PlayEnvironment(1);
    // One invalid preset and one valid one play together. Two listener updates follow, to show
    // that the complaint is logged once and not at each blend.
    ScriptUpdates(1, 10);
    MoveListener(4);
    MoveListener(5);
    ASSERT_EQ(m_openAL.environments.size(), sent + 2);
    EXPECT_EQ(m_openAL.environments.back().reverb, 1000);
    EXPECT_EQ(m_openAL.environments.back().roomEffect, -1000) << "the hall alone";
    EXPECT_EQ(m_log.DrainText().size(), 1u);
    EXPECT_TRUE(SndIsActive(hall));
}

TEST_F(SndEnvironments, TheOptionOffSilencesTheRoomOnce) {
    SndShutdown();
    SndSetDevicePref(SND_PREF_DEFAULT);  // OpenAL without the environment option
    // Cleared before the start, so that what the start itself sends is checked too.
    m_openAL.environments.clear();
    ASSERT_TRUE(SndInitialize(1));
    SndSetEax(0);
    PlayEnvironment(0);
    Loop(201);
    ScriptUpdates(1, 10);
    MoveListener(1);
    Updates(5, 100);
    ASSERT_FALSE(m_openAL.environments.empty());
    for (const SndEnvironment& environment : m_openAL.environments)
        EXPECT_EQ(environment.roomEffect, -10000);
    EXPECT_LE(m_openAL.environments.size(), 2u) << "the start and the option, not every update";
    // The script sound holds no device sound, so the loop's record is the only one.
    ASSERT_EQ(m_openAL.soundEnvironments.size(), 1u);
    EXPECT_EQ(m_openAL.soundEnvironments.begin()->second.room, -10000);
    EXPECT_TRUE(s_sightCalls.empty()) << "no occlusion test with the option off";
}

TEST_F(SndEnvironments, FarSoundsAreTestedAgainstTheMapAndTheirGainMovesSlowly) {
    SndSetQuality(3);
    s_sightBlocked = true;
    for (int i = 0; i < 5; ++i)
        Loop(301);
    Loop(201);  // 200 units away and 120 below: never tested
    MoveListener(1);
    ASSERT_EQ(s_sightCalls.size(), 5u) << "sounds never tested are tested whatever the count";
    // The first test of a sound is not held to the limit of three in one update; until it is done
    // there is no value to play the sound with.
    EXPECT_EQ(s_sightCalls[0].kind, 0x1Cu);
    EXPECT_FLOAT_EQ(s_sightCalls[0].from.z, -120.0f) << "the lowered listener point";
    EXPECT_FLOAT_EQ(s_sightCalls[0].to.x, 301.0f);
    const int32_t occluded =
        SndLinearToHundredths(SndOcclusionTargetGain(true, 300 * 300 + 120 * 120));
    EXPECT_EQ(Occlusions(),
              (std::vector<int32_t>{occluded, occluded, occluded, occluded, occluded, 0}))
        << "a first test's target is taken at once";
    for (const auto& [sound, record] : m_openAL.soundEnvironments)
        EXPECT_EQ(record.room, -500) << "the category's effects";

    s_sightBlocked = false;
    Updates(1, 1400);
    EXPECT_EQ(s_sightCalls.size(), 5u) << "not before 1.5 s";
    // Two seconds have gone by since the first tests, so all five are due again, but they are
    // spread over updates to limit the cost of one frame.
    Updates(1, 600);
    EXPECT_EQ(s_sightCalls.size(), 8u) << "at most three tests in one update";
    const std::vector<int32_t> moving = Occlusions();
    // Sorted, the two untested sounds come first, so index 2 is the first one that moved. Its gain
    // went from 0.4 to 0.5, since the 600 ms frame counts as 0.2 s: 0.5 * 0.2 = 0.1.
    EXPECT_NEAR(moving[2], SndLinearToHundredths(0.4f + 0.1f), 3)
        << "0.5 per second of a frame capped at 200 ms";
    EXPECT_EQ(moving[1], occluded) << "two are still waiting for their test";
    Updates(1, 10);
    EXPECT_EQ(s_sightCalls.size(), 10u);
    // The gain rises by 0.05 in each of these updates and needs twelve of them to get from 0.4 to
    // 1, so after twenty all six stand at 0.
    Updates(20, 100);
    EXPECT_EQ(Occlusions(), std::vector<int32_t>(6, 0));
}

TEST_F(SndEnvironments, NoTestBelowQualityRowThreeOrWithoutAMap) {
    s_sightBlocked = true;
    Loop(301);
    MoveListener(1);
    // Three seconds, twice the interval between tests, so a test that was merely late would have
    // shown up.
    Updates(30, 100);
    SndSetSightTest(nullptr);
    SndSetQuality(3);
    Updates(30, 100);
    EXPECT_TRUE(s_sightCalls.empty());
    EXPECT_EQ(Occlusions(), std::vector<int32_t>{0});
}

TEST_F(SndEnvironments, TheMixRampCapsEveryOcclusion) {
    CSndScriptAsm as;
    as.Push(100).Push(25).Op(42).Push(60000).Op(11);
    PlayScript(as);
    // Near enough not to be tested against the map, so the cap alone accounts for the value below.
    Loop(201);
    ScriptUpdates(1, 10);
    MoveListener(1);
    Updates(3, 100);
    // One record, the loop's, at a gain of 0.25. Without the cap it would read 0, as the untested
    // loop does in the tests above.
    EXPECT_EQ(Occlusions(), std::vector<int32_t>{SndLinearToHundredths(0.25f)});
}

}  // namespace
