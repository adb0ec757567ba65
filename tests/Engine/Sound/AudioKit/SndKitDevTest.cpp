// The audio kit device on the fake kit: Init's golden traces with each
// start-up variable and quality row, the primary-driver search for the EAX
// level, clean failures, sounds' modes, starts, shared samples, positions in
// bytes and the volume conversion.
#include "Engine/Sound/AudioKit/SndKit.h"

#include "Engine/Sound/Snd.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Sound/AkFake.h"
#include "tests/TestUtil/Sound/SndDeviceDouble.h"
#include "tests/TestUtil/TestClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using SndKitLines = std::vector<std::string>;
using SndKitLogLines = std::vector<std::u16string>;

// The report callback is a plain function pointer with no context argument, so what it captures
// has to live at namespace scope. SetUp empties the list before each test that uses the fixture.
std::vector<std::pair<std::string, std::string>> s_sndKitReports;

void SndKitCaptureReport(const char* title, const char* text) {
    // The pair's strings copy the texts, so the device may reuse its buffers once the call
    // returns.
    s_sndKitReports.emplace_back(title, text);
}

// Only the address matters: it serves as a window handle that is not null.
int s_sndKitWindow;

// Two channels of 16 bits make a frame of 4 bytes, and 44100 frames make 176400 bytes a second.
// The position test relies on this: a sound of 176400 bytes lasts exactly one second.
const SndWaveFormat SND_KIT_STEREO{1, 2, 44100, 176400, 4, 16, 0};

// The device comes from SndKitDevice() and is not owned by the fixture, so its options carry over
// from one test to the next unless TearDown puts them back. The fake is a member and outlives
// TearDown, so the device can still release its kit objects into it.
class SndKitDev : public ::testing::Test {
protected:
    void SetUp() override {
        s_sndKitReports.clear();
        SndKitSetReportProc(SndKitCaptureReport);
        SndSetWindow(&s_sndKitWindow);
    }
    void TearDown() override {
        // Shutdown has to come before the LiveObjects check below, which counts what the device
        // failed to give back.
        m_device->Shutdown();
        m_device->SetMaxEaxLevel(3);
        m_device->SetForceStereo(0);
        for (uint32_t key : {SND_VAR_KIT_ASIO, SND_VAR_KIT_WINMM, SND_VAR_KIT_FAST_BUFFERS})
            SndSetVar(key, 0);
        // Row 2 is the quality the golden Init trace counts on: its "System_SetDSPBufferSize 1024
        // 6" is the row 2 value in the mixer test.
        SndSetQuality(2);
        EXPECT_EQ(m_fake.LiveObjects(), 0u) << "everything the device made is released";
        SndSetWindow(nullptr);
        SndKitSetReportProc(nullptr);
    }
    // Gives a test an opened device with known distance factors, then drops Init's trace and log
    // lines so that the test compares its own calls alone. A failed ASSERT here leaves this helper
    // but not the calling test.
    void Open() {
        ASSERT_TRUE(m_device->Init());
        m_device->SetDistanceParams(1.0f, 0.15f, 15.0f, 600.0f);
        m_fake.trace.clear();
        m_log.Drain();
    }
    // Init's trace from the mixer buffer on.
    SndKitLines InitTail() {
        SndKitLines tail;
        bool on = false;
        for (const std::string& line : m_fake.trace) {
            // rfind from position 0 is a prefix test. The flag latches at the first match, so a
            // second System_SetDSPBufferSize, as the SND_VAR_KIT_WINMM row expects, stays in the
            // tail.
            on |= line.rfind("System_SetDSPBufferSize", 0) == 0;
            if (on)
                tail.push_back(line);
        }
        return tail;
    }

    CTestClock m_clock{1000};
    CAkFake m_fake;
    CLogCapture m_log;
    CSoundDevice* m_device = SndKitDevice();
};

TEST_F(SndKitDev, InitSearchesThePrimaryDriverAndSetsTheKitUp) {
    // The search looks for a later driver with the same numbers as the primary one. "Other"
    // differs in its caps and rate, "Card" matches, and the search stops there. The last entry
    // would match too, but driver 3 must not appear in the trace.
    m_fake.drivers = {{"Primary Sound Driver", 0x200, 100, 96000, AK_SPEAKERMODE_5POINT1},
                      {"Other", 0x400, 100, 48000, AK_SPEAKERMODE_5POINT1},
                      {"Card", 0x200, 100, 96000, AK_SPEAKERMODE_5POINT1},
                      {"Never asked", 0x200, 100, 96000, AK_SPEAKERMODE_5POINT1}};
    ASSERT_TRUE(m_device->Init());
    // Driver 0's caps are asked for twice: once for the search, and again after the channels are
    // set, before the speaker mode goes to the kit. Tests that make System_GetDriverCaps fail
    // depend on this.
    EXPECT_EQ(m_fake.trace, (SndKitLines{
                                "System_Create",
                                "System_GetNumDrivers",
                                "System_GetDriverInfo 0",
                                "System_GetDriverCaps 0",
                                "System_GetDriverInfo 1",
                                "System_GetDriverCaps 1",
                                "System_GetDriverInfo 2",
                                "System_GetDriverCaps 2",
                                "System_SetSoftwareChannels 128",
                                "System_GetDriverCaps 0",
                                "System_SetSpeakerMode 5",
                                "System_SetDSPBufferSize 1024 6",
                                "System_Init 128 0",
                            }));
    EXPECT_EQ(m_device->GetEaxLevel(), 3u);
    EXPECT_EQ(m_device->GetSpeakerMode(), uint32_t(SND_SPEAKERS_5_1));
    EXPECT_EQ(m_device->Get2dChannelCount(), 16u);
    EXPECT_EQ(m_device->Get3dChannelCount(), 8u);
    ASSERT_EQ(s_sndKitReports.size(), 1u);
    EXPECT_EQ(s_sndKitReports[0].first, "DirectSound Device Info");
    // The device count is the length of the driver list, 4, with the primary entry and the driver
    // the search did not reach included.
    EXPECT_EQ(s_sndKitReports[0].second,
              "3D channels  = 8\r\n2D channels  = 16\r\nEAX support  = EAX 3\r\n"
              "Device count = 4\r\n");
    // A second Init after a Shutdown must open the device again without sending the report again.
    m_device->Shutdown();
    ASSERT_TRUE(m_device->Init());
    EXPECT_EQ(s_sndKitReports.size(), 1u) << "once per run";
    EXPECT_TRUE(m_log.Drain().empty());
}

TEST_F(SndKitDev, TheEaxLevelComesOnlyFromTheDriverBehindThePrimaryOne) {
    // Caps of 0x100 stand for level 2 and 0x400 for level 4, cut to maxLevel: 0x400 gives 3 under
    // a limit of 3 and 4 under a limit of 5. In the fourth row the card differs from the primary
    // driver in one number, so nothing matches and the level is 0. In the fifth there is no
    // "Primary Sound Driver" to start from.
    struct Case {
        std::vector<CAkFake::Driver> drivers;
        uint32_t maxLevel;
        uint32_t level;
    } cases[] = {
        {{{"Primary Sound Driver", 0x400, 1, 2, 2}, {"Card", 0x400, 1, 2, 2}}, 3, 3},
        {{{"Primary Sound Driver", 0x400, 1, 2, 2}, {"Card", 0x400, 1, 2, 2}}, 5, 4},
        {{{"Primary Sound Driver", 0x100, 1, 2, 2}, {"Card", 0x100, 1, 2, 2}}, 3, 2},
        {{{"Primary Sound Driver", 0x400, 1, 2, 2}, {"Card", 0x400, 1, 3, 2}}, 3, 0},
        {{{"Card", 0x400, 1, 2, 2}}, 3, 0},
        {{}, 3, 0},
    };
    for (const Case& c : cases) {
        m_fake.drivers = c.drivers;
        // Init asks driver 0 for its caps whatever the search finds, so the empty row gets a lone
        // primary driver. With no second driver behind it the level is still 0.
        if (c.drivers.empty())
            m_fake.drivers = {{"Primary Sound Driver", 0, 0, 0, 2}};  // caps of driver 0
        m_device->SetMaxEaxLevel(c.maxLevel);
        ASSERT_TRUE(m_device->Init());
        EXPECT_EQ(m_device->GetEaxLevel(), c.level) << c.drivers.size() << " " << c.maxLevel;
        m_device->Shutdown();
    }
}

TEST_F(SndKitDev, MixerAndOutputFollowTheVariablesAndTheQualityRow) {
    // Without a variable the buffer count follows the row: 8, 8, 6, 4, 4. Emulated hardware raises
    // row 1 from 8 to 10, and SND_VAR_KIT_FAST_BUFFERS lowers it to 4. SND_VAR_KIT_WINMM first
    // sets the row's 8, then picks its output and sets 10. SND_VAR_KIT_ASIO changes the output and
    // leaves the row's count alone.
    struct Case {
        uint32_t variable;  // 0: none
        uint32_t row;
        uint32_t caps;
        SndKitLines tail;
    } cases[] = {
        {0, 0, 0, {"System_SetDSPBufferSize 1024 8", "System_Init 128 0"}},
        {0, 1, 0, {"System_SetDSPBufferSize 1024 8", "System_Init 128 0"}},
        {0, 2, 0, {"System_SetDSPBufferSize 1024 6", "System_Init 128 0"}},
        {0, 3, 0, {"System_SetDSPBufferSize 1024 4", "System_Init 128 0"}},
        {0, 4, 0, {"System_SetDSPBufferSize 1024 4", "System_Init 128 0"}},
        {0, 1, AK_CAPS_HARDWARE_EMULATED, {"System_SetDSPBufferSize 1024 10", "System_Init 128 0"}},
        {SND_VAR_KIT_FAST_BUFFERS, 1, 0, {"System_SetDSPBufferSize 1024 4", "System_Init 128 0"}},
        {SND_VAR_KIT_WINMM,
         0,
         0,
         {"System_SetDSPBufferSize 1024 8", "System_SetOutput 7", "System_SetDSPBufferSize 1024 10",
          "System_Init 128 0"}},
        {SND_VAR_KIT_ASIO,
         3,
         0,
         {"System_SetDSPBufferSize 1024 4", "System_SetOutput 10", "System_Init 128 0"}},
    };
    for (const Case& c : cases) {
        m_fake.drivers = {{"Primary Sound Driver", c.caps, 1, 2, 2}};
        // InitTail starts at the first buffer line in the whole trace, so lines left by the
        // previous row would end up in this row's tail.
        m_fake.trace.clear();
        // The quality and the variable have to be in place before Init, which turns them into the
        // kit calls compared below.
        SndSetQuality(c.row);
        if (c.variable)
            SndSetVar(c.variable, 1);
        ASSERT_TRUE(m_device->Init());
        EXPECT_EQ(InitTail(), c.tail) << c.variable << " " << c.row << " " << c.caps;
        m_device->Shutdown();
        // The next row expects its own variable alone, so this one goes back to 0.
        if (c.variable)
            SndSetVar(c.variable, 0);
    }
}

TEST_F(SndKitDev, SpeakerModesAndForcedStereo) {
    // Quad is reported as plain stereo here, unlike on the DirectSound device, which has a mode of
    // its own for it.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {AK_SPEAKERMODE_STEREO, SND_SPEAKERS_STEREO},
        {AK_SPEAKERMODE_QUAD, SND_SPEAKERS_STEREO},
        {AK_SPEAKERMODE_SURROUND, SND_SPEAKERS_SURROUND},
        {AK_SPEAKERMODE_5POINT1, SND_SPEAKERS_5_1},
        {AK_SPEAKERMODE_7POINT1, SND_SPEAKERS_7_1},
    };
    for (const auto& [kit, mode] : cases) {
        m_fake.drivers = {{"Primary Sound Driver", 0, 1, 2, kit}};
        ASSERT_TRUE(m_device->Init());
        EXPECT_EQ(m_device->GetSpeakerMode(), mode) << kit;
        m_device->Shutdown();
    }
    // The fake still holds the 7.1 driver of the last row. Forcing stereo changes what is sent to
    // the kit, mode 2, while GetSpeakerMode goes on reporting 7.1.
    m_device->SetForceStereo(1);
    m_fake.trace.clear();
    ASSERT_TRUE(m_device->Init());
    EXPECT_EQ(m_fake.Lines("System_SetSpeakerMode"), SndKitLines{"System_SetSpeakerMode 2"});
    EXPECT_EQ(m_device->GetSpeakerMode(), uint32_t(SND_SPEAKERS_7_1)) << "the kit's own mode";
}

TEST_F(SndKitDev, InitFailsCleanlyWithTheInitLine) {
    const char* const failing[] = {"System_Create",
                                   "System_SetSoftwareChannels",
                                   "System_GetDriverCaps",
                                   "System_SetSpeakerMode",
                                   "System_SetDSPBufferSize",
                                   "System_Init",
                                   "System_GetHardwareChannels"};
    for (const char* call : failing) {
        // The third argument is how many calls in a row fail.
        m_fake.FailNext(call, AK_ERR_OUTPUT_INIT, 1);
        // With one failure armed, the search's query would use it up and the later query for
        // driver 0 would succeed. Two failures reach the one that makes Init give up.
        if (std::string(call) == "System_GetDriverCaps")  // the search asks first
            m_fake.FailNext(call, AK_ERR_OUTPUT_INIT, 2);
        EXPECT_FALSE(m_device->Init()) << call;
        EXPECT_EQ(m_log.DrainText(), SndKitLogLines{u"Unable to initialize FMod."}) << call;
        // This is checked before Shutdown, so it is Init itself that has to release what it had
        // made when a later step failed.
        EXPECT_EQ(m_fake.LiveObjects(), 0u) << call << ": nothing stays open";
        // Disarms a failure that may be left over, so that the next row meets its own alone.
        m_fake.FailNext(call, AK_OK, 0);
        m_device->Shutdown();
    }
    // A missing window ends in the same single log line as a failing kit call.
    SndSetWindow(nullptr);
    EXPECT_FALSE(m_device->Init());
    EXPECT_EQ(m_log.DrainText(), SndKitLogLines{u"Unable to initialize FMod."});
    // No failed Init may send a device report, not even one that gets as far as
    // System_GetHardwareChannels.
    EXPECT_TRUE(s_sndKitReports.empty());
}

TEST_F(SndKitDev, SoundsAreRawPcmWithTheirLoopAndPositioningModes) {
    Open();
    // The mode words differ in a few bits. Against 0x1849, the looping, repeating and streaming
    // rows have 2 in place of 1 in the lowest bits. The 3-D rows have 0x10 in place of 0x08, and
    // 0x80000 added: 0x81851 for a one-shot, 0x81852 for a repeating sound.
    struct Case {
        uint32_t flags;
        const char* line;
    } cases[] = {
        {0, "System_CreateSound 0x1849 64 2ch 44100Hz"},
        {SND_FLAG_LOOPING, "System_CreateSound 0x184a 64 2ch 44100Hz"},
        {SND_FLAG_REPEAT | SND_FLAG_3D, "System_CreateSound 0x81852 64 2ch 44100Hz"},
        {SND_FLAG_STREAMING | SND_FLAG_PAN, "System_CreateSound 0x184a 64 2ch 44100Hz"},
        {SND_FLAG_3D, "System_CreateSound 0x81851 64 2ch 44100Hz"},
    };
    const std::vector<uint8_t> data(64, 7);
    for (const Case& c : cases) {
        m_fake.trace.clear();
        HSndDeviceSound sound =
            m_device->CreateSound(c.flags, &SND_KIT_STEREO, 64, c.flags ? nullptr : data.data());
        ASSERT_NE(sound, nullptr);
        ASSERT_EQ(m_fake.trace.size(), 1u);
        // The part from " ->" on names the new object, whose number grows from row to row, so it
        // is cut off before comparing.
        EXPECT_EQ(m_fake.trace[0].substr(0, m_fake.trace[0].find(" ->")), c.line);
        m_device->ReleaseSound(sound);
    }
    m_fake.FailNext("System_CreateSound", AK_ERR_INVALID_PARAM);
    EXPECT_EQ(m_device->CreateSound(0, &SND_KIT_STEREO, 64, nullptr), nullptr);
}

TEST_F(SndKitDev, StartPlaysPausedAppliesTheSettingsThenUnpauses) {
    Open();
    // Factors chosen so that the results are easy to tell apart: a sound distance of 100 gives a
    // minimum of 100 * 0.5 = 50 and a maximum of 100 * 10 = 1000.
    m_device->SetDistanceParams(1.5f, 0.5f, 10.0f, 400.0f);
    HSndDeviceSound sound =
        m_device->CreateSound(SND_FLAG_3D | SND_FLAG_LOOPING, &SND_KIT_STEREO, 4410, nullptr);
    m_fake.trace.clear();
    SndInfo info{};
    info.flags = SND_FLAG_3D | SND_FLAG_FREQUENCY | SND_FLAG_DISTANCE | SND_FLAG_LOOPING;
    info.volume = -2000;
    info.frequency = 0.5f;
    info.distance = 100.0f;
    info.position = {1, 2, 3};
    m_device->StartSound(&info, &SND_KIT_STEREO, sound);
    // Volumes are hundredths of a decibel and the kit wants a linear gain: -2000 is -20 dB, or
    // 0.1. The frequency in SndInfo is a factor, so 0.5 of 44100 gives 22050. The channel is
    // created paused and released last, so that nothing is heard at the wrong volume, pitch or
    // place.
    EXPECT_EQ(m_fake.trace,
              (SndKitLines{"System_PlaySound S1 paused -> C1", "Channel_SetVolume C1 0.1",
                           "Channel_SetLoopCount C1 -1", "Channel_SetFrequency C1 22050",
                           "Channel_Set3DMinMaxDistance C1 50 1000",
                           "Channel_Set3DAttributes C1 1 2 3 v 0 0 0", "Channel_SetPaused C1 0"}));
    EXPECT_TRUE(m_device->IsSoundPlaying(sound));
    m_fake.trace.clear();
    // The volume is clamped to -10000..0 before the conversion: -12000 becomes -100 dB, or 1e-05,
    // and 500 becomes full gain, 1.
    m_device->SetSoundVolume(sound, -12000);
    m_device->SetSoundVolume(sound, 500);
    m_device->SetSoundPan(sound, 0.5f);
    m_device->StopLooping(sound);
    // Unlike the factor in SndInfo, this argument is a rate in Hz and reaches the kit unchanged.
    m_device->SetSoundFrequency(sound, 11025);
    const Coord3f at{4, 5, 6};
    m_device->SetSound3dPosition(sound, &at);
    EXPECT_EQ(m_fake.trace, (SndKitLines{"Channel_SetVolume C1 1e-05", "Channel_SetVolume C1 1",
                                         "Channel_SetPan C1 0.5", "Channel_SetLoopCount C1 0",
                                         "Channel_SetFrequency C1 11025",
                                         "Channel_Set3DAttributes C1 4 5 6 v 0 0 0"}));
    m_fake.trace.clear();
    const Coord3f facing{0, 1, 0};
    m_device->UpdateListener(&at, &facing);
    // The caller gives a position and a facing direction. The zero velocity and the up vector 0 0
    // -1 are added by the device.
    EXPECT_EQ(m_fake.trace,
              SndKitLines{"System_Set3DListenerAttributes 0 4 5 6 v 0 0 0 f 0 1 0 u 0 0 -1"});
    m_device->ReleaseSound(sound);

    HSndDeviceSound oneShot = m_device->CreateSound(SND_FLAG_PAN, &SND_KIT_STEREO, 4410, nullptr);
    m_fake.trace.clear();
    // The frequency, distance and position of the first start are still in info. Without their
    // flags, no call for them may show up in the trace.
    info.flags = SND_FLAG_PAN | SND_FLAG_REPEAT;
    info.volume = 0;
    info.pan = -1.0f;
    m_device->StartSound(&info, &SND_KIT_STEREO, oneShot);
    EXPECT_EQ(m_fake.trace,
              (SndKitLines{"System_PlaySound S2 paused -> C2", "Channel_SetVolume C2 1",
                           "Channel_SetPan C2 -1", "Channel_SetPaused C2 0"}))
        << "a repeating sound keeps the kit's own loop count";
    m_device->ReleaseSound(oneShot);
}

TEST_F(SndKitDev, ASoundTheKitWouldNotPlayIsSilentAndARestartDropsTheOldChannel) {
    Open();
    HSndDeviceSound sound = m_device->CreateSound(SND_FLAG_3D, &SND_KIT_STEREO, 4410, nullptr);
    // StartSound reports nothing to its caller, so the sound is left without a channel and the
    // calls below have to cope with that.
    m_fake.FailNext("System_PlaySound", AK_ERR_CHANNEL_ALLOC);
    SndInfo info{};
    info.flags = SND_FLAG_3D;
    m_device->StartSound(&info, &SND_KIT_STEREO, sound);
    const Coord3f at{1, 2, 3};
    uint32_t position = 0;
    m_device->SetSoundVolume(sound, -100);
    m_device->SetSoundPan(sound, 0.5f);
    m_device->SetSoundFrequency(sound, 22050);
    m_device->SetSound3dPosition(sound, &at);
    m_device->StopLooping(sound);
    EXPECT_FALSE(m_device->IsSoundPlaying(sound));
    EXPECT_FALSE(m_device->GetSoundPosition(sound, &position));
    // None of the setters may reach the kit for a sound that has no channel.
    EXPECT_EQ(m_fake.Lines("Channel_"), SndKitLines{});

    // The failed start does not spoil the sound: this one gets C1. Starting it again while C1
    // plays must stop C1 first, otherwise two channels would play the same sound.
    m_device->StartSound(&info, &SND_KIT_STEREO, sound);
    m_fake.trace.clear();
    m_device->StartSound(&info, &SND_KIT_STEREO, sound);
    EXPECT_EQ(m_fake.trace.front(), "Channel_Stop C1");
    EXPECT_EQ(m_fake.trace[1], "System_PlaySound S1 paused -> C2");
    m_device->ReleaseSound(sound);
}

TEST_F(SndKitDev, DuplicatesShareTheKitSoundUntilTheLastGoes) {
    Open();
    HSndDeviceSound sound = m_device->CreateSound(0, &SND_KIT_STEREO, 4410, nullptr);
    HSndDeviceSound copy = m_device->DuplicateSound(sound);
    ASSERT_NE(copy, sound);
    SndInfo info{};
    m_device->StartSound(&info, &SND_KIT_STEREO, copy);
    // The original now has two references, so it takes two releases to let it go. It was not
    // started and so has no channel to stop. The kit sound lives on through the copy.
    m_device->AddRefSound(sound);
    m_fake.trace.clear();
    m_device->ReleaseSound(sound);
    m_device->ReleaseSound(sound);
    EXPECT_TRUE(m_fake.trace.empty()) << "the copy still holds the sample";
    m_device->ReleaseSound(copy);
    // The last holder releases the kit sound first and then stops its own channel.
    EXPECT_EQ(m_fake.trace, (SndKitLines{"Sound_Release S1", "Channel_Stop C1"}));
}

TEST_F(SndKitDev, PositionsAreBytesOfTheSoundsFormat) {
    Open();
    HSndDeviceSound sound =
        m_device->CreateSound(SND_FLAG_LOOPING, &SND_KIT_STEREO, 176400, nullptr);
    uint32_t position = 99;
    EXPECT_FALSE(m_device->GetSoundPosition(sound, &position)) << "not started";
    SndInfo info{};
    info.flags = SND_FLAG_LOOPING;
    m_device->StartSound(&info, &SND_KIT_STEREO, sound);
    // A quarter of a second is 44100 / 4 = 11025 frames, or 44100 bytes. Another full second
    // brings the one-second loop back to the same place.
    m_clock.Advance(250);
    ASSERT_TRUE(m_device->GetSoundPosition(sound, &position));
    EXPECT_EQ(position, 44100u) << "11025 frames of 4 bytes";
    m_clock.Advance(1000);
    ASSERT_TRUE(m_device->GetSoundPosition(sound, &position));
    EXPECT_EQ(position, 44100u) << "wrapped after one second";
    void* part1 = nullptr;
    void* part2 = nullptr;
    uint32_t bytes1 = 0;
    uint32_t bytes2 = 0;
    // The range runs 400 bytes past the end at 176400, so the lock comes in two parts: 400 bytes
    // up to the end and 400 from the start.
    ASSERT_TRUE(m_device->LockSound(sound, 176000, 800, &part1, &bytes1, &part2, &bytes2));
    EXPECT_EQ(bytes1, 400u);
    EXPECT_EQ(bytes2, 400u);
    m_device->UnlockSound(sound, part1, bytes1, part2, bytes2, 800);
    // A range that does not wrap may be locked with null for the second part.
    ASSERT_TRUE(m_device->LockSound(sound, 0, 800, &part1, &bytes1, nullptr, nullptr));
    m_device->UnlockSound(sound, part1, bytes1, nullptr, 0, 800);
    m_device->ReleaseSound(sound);
}

// While one thread is inside the kit, another thread's call waits for it:
// the decode thread and the sound system's never meet in the kit.
TEST_F(SndKitDev, AThreadInsideTheKitKeepsTheOthersOut) {
    Open();
    HSndDeviceSound sound =
        m_device->CreateSound(SND_FLAG_STREAMING, &SND_KIT_STEREO, 4410, nullptr);
    SndInfo info{};
    m_device->StartSound(&info, &SND_KIT_STEREO, sound);
    std::atomic<bool> otherDone{false};
    bool locked = false;
    void* part1 = nullptr;
    uint32_t bytes1 = 0;
    bool doneWhileInside = false;
    std::thread other;
    // The fake calls this while it traces a kit call, so the thread in SetSoundVolume is still
    // inside the kit. The line check comes first, so lines traced by the other thread return
    // without touching the thread object.
    m_fake.onTrace = [&](const std::string& line) {
        if (line != "Channel_SetVolume C1 0.1" || other.joinable())
            return;
        // The thread is started here but must not be joined here: it waits for the kit this thread
        // is holding, and a join would deadlock.
        other = std::thread([&] {
            locked = m_device->LockSound(sound, 0, 400, &part1, &bytes1, nullptr, nullptr);
            otherDone = true;
        });
        // The other thread gets a fair chance to run while this one is inside.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
        // The wait needs a limit, because with the lock working the other thread cannot finish
        // before this callback returns. It uses real time, as the test clock does not move by
        // itself.
        while (!otherDone && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        doneWhileInside = otherDone;
    };
    m_device->SetSoundVolume(sound, -2000);
    // Shows that the callback ran. Without it the test would prove nothing, and joining a thread
    // that was not started would throw.
    ASSERT_TRUE(other.joinable());
    // After the join, the plain variables the other thread wrote can be read without a race.
    other.join();
    // The callback refers to locals of this test, and TearDown still makes kit calls after they
    // are gone.
    m_fake.onTrace = nullptr;
    EXPECT_FALSE(doneWhileInside);
    ASSERT_TRUE(locked);
    m_device->UnlockSound(sound, part1, bytes1, nullptr, 0, 400);
    m_device->ReleaseSound(sound);
}

// The product installs no kit: one init line and the sound system opens
// OpenAL instead.
TEST(SndKitProduct, WithoutAKitTheSoundSystemFallsThroughToOpenAL) {
    CTestClock clock(1000);
    CLogCapture log;
    std::vector<std::string> trace;
    CSndDeviceDouble openAL("al", &trace);
    CSndDeviceSlot alSlot(SND_DEVICE_KIND_OPENAL, &openAL);
    // No CAkFake exists in this test, so the kit device has no kit to open.
    CSndDeviceSlot kitSlot(SND_DEVICE_KIND_AUDIO_KIT, SndKitDevice());
    SndSetWindow(&s_sndKitWindow);
    SndSetDevicePref(SND_PREF_AUDIO_KIT);
    // The preferred device fails, yet initializing succeeds because the next device takes over.
    EXPECT_TRUE(SndInitialize(1));
    EXPECT_EQ(SndGetDevice(), &openAL);
    EXPECT_EQ(log.DrainText(), SndKitLogLines{u"Unable to initialize FMod."});
    // The sound system has to let go of the double before it goes out of scope.
    SndShutdown();
    SndSetDevicePref(SND_PREF_DEFAULT);
    SndSetWindow(nullptr);
}

}  // namespace
