// The DirectSound device on the fake runtime: Init's golden traces, the
// descriptor-size rule, voice probes, EAX levels, the driver description,
// hardware copies by voice mode, the volume clamp, listener commit faults
// and lost handling.
#include "Engine/Sound/DSound/SndDs.h"

#include "Base/Os/SysInfo.h"
#include "Engine/Sound/Snd.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Sound/DsFake.h"
#include "tests/TestUtil/Sound/SndDeviceDouble.h"
#include "tests/TestUtil/TestClock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using SndDsLines = std::vector<std::string>;
using SndDsLogLines = std::vector<std::u16string>;

// As the report callback takes no context, the captured reports are kept at namespace scope. They
// are copies, and SetUp empties the list before each test that uses the fixture.
std::vector<std::pair<std::string, std::string>> s_sndDsReports;

void SndDsCaptureReport(const char* title, const char* text) {
    s_sndDsReports.emplace_back(title, text);
}

// Its address serves as the window; the value is not used.
int s_sndDsWindow;

// One channel of 16 bits makes a frame of 2 bytes, and so 88200 bytes a second.
const SndWaveFormat SND_DS_MONO{1, 1, 44100, 88200, 2, 16, 0};

// The device is not owned by the fixture and keeps its options and its lost flag between tests, so
// TearDown restores each one that a test here may change. Tests use the device alone through Open,
// or through the sound system when the voice mode matters.
class SndDsDev : public ::testing::Test {
protected:
    void SetUp() override {
        s_sndDsReports.clear();
        SndDsSetReportProc(SndDsCaptureReport);
        SndSetWindow(&s_sndDsWindow);
        // Small voice counts keep the traces short. Init counts voices by creating buffers until
        // one is refused, so two 3-D voices cost three attempts and one 2-D voice costs two.
        m_fake.hardware3d = 2;
        m_fake.hardware2d = 1;
    }
    void TearDown() override {
        // The sound system goes first, since it may be the one that opened the device. The
        // Shutdown below covers tests that called Init directly.
        SndShutdown();
        SndResetOptions();
        SndSetDevicePref(SND_PREF_DEFAULT);
        m_device->Shutdown();
        m_device->SetMaxEaxLevel(5);
        m_device->SetMaxHardwareSounds(256);
        m_device->SetForceStereo(0);
        // Unlike the kit fixture, Open here does not set the distance factors, so a test that
        // changed them would affect the following ones.
        m_device->SetDistanceParams(1.0f, 0.15f, 15.0f, 600.0f);
        // A test may leave the device marked as lost, and the mark would otherwise carry over to
        // the next one.
        m_device->ClearDeviceLost();
        EXPECT_EQ(m_fake.LiveObjects(), 0u) << "everything the device made is released";
        SndSetWindow(nullptr);
        SndDsSetReportProc(nullptr);
    }
    // Opens the device alone and forgets the trace of Init.
    void Open() {
        ASSERT_TRUE(m_device->Init());
        m_fake.trace.clear();
        m_log.Drain();
    }
    // Opens it through the sound system, whose voice mode the device reads:
    // hardware voices off give mode 2; on, mode 0 with at least 28 2-D
    // voices, else 1.
    void OpenThroughSystem(bool hardware3d) {
        SndSetHardware3d(hardware3d ? 1 : 0);
        SndSetDevicePref(SND_PREF_DIRECT_SOUND);
        ASSERT_TRUE(SndInitialize(1));
        ASSERT_EQ(SndGetDevice(), m_device);
        m_fake.trace.clear();
    }
    HSndDeviceSound Create(uint32_t flags, uint32_t bytes = 64) {
        std::vector<uint8_t> data(bytes);
        // The pattern 0, 7, 14 and so on does not repeat within 256 bytes, so a copy that is
        // shifted or cut short differs from its source.
        for (uint32_t i = 0; i < bytes; ++i)
            data[i] = uint8_t(i * 7);
        return m_device->CreateSound(flags, &SND_DS_MONO, bytes, data.data());
    }

    CTestClock m_clock{1000};
    CDsFake m_fake;
    CLogCapture m_log;
    CSoundDevice* m_device = SndDsDevice();
    // Puts the device in the sound system's DirectSound place, without which OpenThroughSystem
    // could not get it.
    CSndDeviceSlot m_slot{SND_DEVICE_KIND_DIRECT_SOUND, SndDsDevice()};
};

TEST_F(SndDsDev, InitWithThePriorityLevel) {
    ASSERT_TRUE(m_device->Init());
    // Buffer #1 is the primary one, #2 and #3 are the 3-D voice probes, #4 the 2-D probe and #5
    // the EAX buffer. Each kind of probe goes on until a creation is refused with 0x8878000a. Five
    // buffers are made in all, which is why the first sound in later tests is #6.
    EXPECT_EQ(m_fake.trace, (SndDsLines{
                                "DirectSoundCreate8",
                                "GetCaps",
                                "SetCooperativeLevel 2",
                                "CreateSoundBuffer 36 0x11 0 -> #1",
                                "SetDistanceFactor 0.0254 deferred",
                                "SetRolloffFactor 1 deferred",
                                "SetFormat #1 2 44100 176400 4 16",
                                "Play #1 1",
                                "CreateSoundBuffer 36 0x100b4 16 alg-default -> #2",
                                "CreateSoundBuffer 36 0x100b4 16 alg-default -> #3",
                                "CreateSoundBuffer 36 0x100b4 16 alg-default -> 0x8878000a",
                                "CreateSoundBuffer 36 0x100e4 16 -> #4",
                                "CreateSoundBuffer 36 0x100e4 16 -> 0x8878000a",
                                "CreateSoundBuffer 36 0x14 16 alg-default -> #5",
                                "DirectSoundEnumerateA",
                            }));
    EXPECT_EQ(m_device->Get3dChannelCount(), 2u);
    EXPECT_EQ(m_device->Get2dChannelCount(), 1u);
    EXPECT_EQ(m_device->GetEaxLevel(), 0u);
    EXPECT_TRUE(m_log.Drain().empty());
}

TEST_F(SndDsDev, InitWithoutThePriorityLevelKeepsThePrimaryFormat) {
    // Priority is refused once, and Init goes on with level 1. DirectSound lets the primary format
    // be changed from the priority level up, so the trace has no SetFormat line.
    m_fake.FailNext("SetCooperativeLevel", DSERR_ALLOCATED);
    // With no hardware voices, each kind of probe ends at its first refused creation.
    m_fake.hardware3d = 0;
    m_fake.hardware2d = 0;
    m_device->SetForceStereo(1);
    ASSERT_TRUE(m_device->Init());
    EXPECT_EQ(m_fake.trace, (SndDsLines{
                                "DirectSoundCreate8",
                                "GetCaps",
                                "SetSpeakerConfig 4",
                                "SetCooperativeLevel 2 -> 0x8878000a",
                                "SetCooperativeLevel 1",
                                "CreateSoundBuffer 36 0x11 0 -> #1",
                                "SetDistanceFactor 0.0254 deferred",
                                "SetRolloffFactor 1 deferred",
                                "Play #1 1",
                                "CreateSoundBuffer 36 0x100b4 16 alg-default -> 0x8878000a",
                                "CreateSoundBuffer 36 0x100e4 16 -> 0x8878000a",
                                "CreateSoundBuffer 36 0x14 16 alg-default -> 0x8878000a",
                                "DirectSoundEnumerateA",
                            }));
}

TEST_F(SndDsDev, APlatformOfShortDescriptionsGetsThemEverywhereButTheEaxBuffer) {
    // The fake now rejects descriptions of 36 bytes. Init finds this out on the primary buffer,
    // tries again with 20 bytes and keeps to 20 from then on, so the probes show one attempt each.
    // The 20-byte form has no field for a 3-D algorithm, hence no "alg-default" on those lines.
    m_fake.accept36 = false;
    // The fake offers level 3, but the EAX buffer is asked for with 36 bytes alone and is refused,
    // so the level found is 0.
    m_fake.eaxLevel = 3;
    m_fake.hardware2d = 0;
    ASSERT_TRUE(m_device->Init());
    EXPECT_EQ(m_fake.Lines("CreateSoundBuffer"),
              (SndDsLines{
                  "CreateSoundBuffer 36 0x11 0 -> 0x80070057",
                  "CreateSoundBuffer 20 0x11 0 -> #1",
                  "CreateSoundBuffer 20 0x100b4 16 -> #2",
                  "CreateSoundBuffer 20 0x100b4 16 -> #3",
                  "CreateSoundBuffer 20 0x100b4 16 -> 0x8878000a",
                  "CreateSoundBuffer 20 0x100e4 16 -> 0x8878000a",
                  "CreateSoundBuffer 36 0x14 16 alg-default -> 0x80070057",
              }));
    EXPECT_EQ(m_device->GetEaxLevel(), 0u) << "no EAX buffer, no property set";
    m_fake.trace.clear();
    // Sounds made after Init follow the same rule and use 20 bytes at the first attempt.
    HSndDeviceSound sound = Create(SND_FLAG_3D | SND_FLAG_FREQUENCY);
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(m_fake.Lines("CreateSoundBuffer"),
              SndDsLines{"CreateSoundBuffer 20 0x280b8 64 -> #4"});
    m_device->ReleaseSound(sound);
}

TEST_F(SndDsDev, SpeakerConfigurationsGiveTheSpeakerMode) {
    // The 7.1 row carries extra bits above the low byte, which must not change the mode. Quad has
    // its own mode here, and a bare 2 counts as stereo.
    const std::pair<uint32_t, uint32_t> cases[] = {
        {DSSPEAKER_STEREO, SND_SPEAKERS_STEREO},         {DSSPEAKER_QUAD, SND_SPEAKERS_QUAD},
        {DSSPEAKER_SURROUND, SND_SPEAKERS_SURROUND},     {DSSPEAKER_5POINT1, SND_SPEAKERS_5_1},
        {DSSPEAKER_7POINT1 | 0x30000, SND_SPEAKERS_7_1}, {2, SND_SPEAKERS_STEREO}};
    for (const auto& [config, mode] : cases) {
        m_fake.speakerConfig = config;
        ASSERT_TRUE(m_device->Init());
        EXPECT_EQ(m_device->GetSpeakerMode(), mode) << config;
        m_device->Shutdown();
    }
}

TEST_F(SndDsDev, InitFailsCleanlyWithOneLine) {
    struct Case {
        const char* name;
        void (*arrange)(CDsFake& fake);
        std::u16string line;
    } cases[] = {
        {"no runtime", [](CDsFake& fake) { fake.available = false; },
         u"DirectSound is not available (0x88780078)"},
        {"no device", [](CDsFake& fake) { fake.FailNext("DirectSoundCreate8", DSERR_NODRIVER); },
         u"DirectSound is not available (0x88780078)"},
        {"no window", [](CDsFake&) { SndSetWindow(nullptr); },
         u"DirectSound: no game window to open the device for"},
        {"no primary buffer",
         [](CDsFake& fake) { fake.FailNext("CreateSoundBuffer", DSERR_GENERIC, 4); },
         u"DirectSound: no primary buffer"},
        {"a fault in the primary's play",
         [](CDsFake& fake) { fake.FailNext("Play", DSERR_PLATFORM_FAULT); },
         u"DirectSound initialization exception caught"},
        {"a fault in a voice probe",
         [](CDsFake& fake) {
             // DS_OK queued twice lets the primary buffer and the first probe through. The fault
             // then meets the third creation, which is a voice probe too.
             fake.FailNext("CreateSoundBuffer", DS_OK, 2);
             fake.FailNext("CreateSoundBuffer", DSERR_PLATFORM_FAULT);
         },
         u"DirectSound initialization exception caught"},
    };
    for (const Case& c : cases) {
        // The fake of the fixture stays untouched, and failures that a row armed but did not use
        // disappear with this one.
        CDsFake fake;  // a fresh runtime per case
        c.arrange(fake);
        EXPECT_FALSE(m_device->Init()) << c.name;
        EXPECT_EQ(m_log.DrainText(), SndDsLogLines{c.line}) << c.name;
        // No Shutdown comes before this check, so the failing Init must have released its objects
        // itself.
        EXPECT_EQ(fake.LiveObjects(), 0u) << c.name << ": nothing stays open";
        // The "no window" row took the window away, and the rows after it need it back.
        SndSetWindow(&s_sndDsWindow);
    }
}

TEST_F(SndDsDev, EaxLevelsAreFoundUpToFiveAndDrivenUpToThree) {
    SndEnvironment environment{};
    environment.roomEffect = -1000;
    environment.roomEffectLF = -7;
    environment.decayTime = 1.5f;
    environment.reverbPan[2] = 0.25f;
    // The level found is the lower of platform and maxLevel, except that a limit of 1 leaves no
    // EAX, so {5, 1} gives 0. Levels 4 and 5 are reported as found but still driven with the EAX 3
    // record of 112 bytes. A limit of 2 on a level 5 platform brings back the EAX 2 record of 56
    // bytes.
    struct Case {
        uint32_t platform;
        uint32_t maxLevel;
        uint32_t found;
        const char* listenerSet;  // where SetEnvironment goes
        uint32_t bytes;
    } cases[] = {
        {0, 5, 0, nullptr, 0},          {2, 5, 2, "EAX2Listener", 56},
        {3, 5, 3, "EAX3Listener", 112}, {4, 5, 4, "EAX3Listener", 112},
        {5, 5, 5, "EAX3Listener", 112}, {5, 4, 4, "EAX3Listener", 112},
        {5, 2, 2, "EAX2Listener", 56},  {5, 1, 0, nullptr, 0},
    };
    for (const Case& c : cases) {
        m_fake.eaxLevel = c.platform;
        m_device->SetMaxEaxLevel(c.maxLevel);
        ASSERT_TRUE(m_device->Init());
        EXPECT_EQ(m_device->GetEaxLevel(), c.found) << c.platform << " " << c.maxLevel;
        m_fake.trace.clear();
        m_device->SetEnvironment(&environment);
        const SndDsLines expected =
            c.listenerSet
                ? SndDsLines{"Set " + std::string(c.listenerSet) + " 1 " + std::to_string(c.bytes)}
                : SndDsLines{};
        SndDsLines sent;
        // Buffer numbers keep growing from row to row. In "Set #5 EAX2Listener 1 56" the search
        // from index 4 finds the space after "#5", and the line becomes "Set EAX2Listener 1 56".
        for (const std::string& line : m_fake.Lines("Set "))  // without the buffer's number
            sent.push_back("Set " + line.substr(line.find(' ', 4) + 1));
        EXPECT_EQ(sent, expected) << c.platform << " " << c.maxLevel;
        m_device->Shutdown();
    }
    // The EAX 3.0 record carries the environment's members and the fixed values.
    const std::vector<uint8_t> bytes = m_fake.LastProperty(DSPROPSETID_EAX30_ListenerProperties);
    // These bytes come from the {5, 4} row, the last one that sent an EAX 3 listener. The size has
    // to match before the copy, which would otherwise read past the end.
    ASSERT_EQ(bytes.size(), sizeof(DsEax3Listener));
    DsEax3Listener record;
    std::memcpy(&record, bytes.data(), sizeof(record));
    EXPECT_EQ(record.room, -1000);
    EXPECT_EQ(record.roomLF, -7);
    EXPECT_EQ(record.decayTime, 1.5f);
    EXPECT_EQ(record.reverbPan[2], 0.25f);
    // This test did not set this value or the three after it in the environment; the device fills
    // them in.
    EXPECT_EQ(record.environmentSize, 7.5f);
    EXPECT_EQ(record.hfReference, 5000.0f);
    EXPECT_EQ(record.lfReference, 250.0f);
    EXPECT_EQ(record.flags, 0x20u);
}

TEST_F(SndDsDev, AFailedListenerRecordTurnsEaxOff) {
    m_fake.eaxLevel = 2;
    Open();
    SndEnvironment environment{};
    // One failure is armed and two calls follow. The first shows up as failed on the EAX buffer,
    // #5, and the second must send nothing, because the device has dropped its property set.
    m_fake.FailNext("Set", DSERR_GENERIC);
    m_device->SetEnvironment(&environment);
    m_device->SetEnvironment(&environment);
    EXPECT_EQ(m_fake.Lines("Set "), SndDsLines{"Set #5 EAX2Listener 1 56 -> 0x80004005"})
        << "the property set and the EAX buffer are gone";
    EXPECT_EQ(m_device->GetEaxLevel(), 2u) << "the level found stays";
}

TEST_F(SndDsDev, TheDriverDescriptionGoesToTheCrashReportOnce) {
    const GUID first = {1, 0, 0, {0}};
    const GUID second = {2, 0, 0, {0}};
    m_fake.devices = {
        {first, "Other Card", "other.sys"},
        {second, "Sound Card 7.1 with a name longer than forty-seven characters", "card.sys"}};
    // The default device is the second in the list, so taking the first entry would report the
    // wrong card.
    m_fake.defaultDevice = second;
    // The version data lists two translations. The company name is looked up under 1033, US
    // English, not under the first entry.
    m_fake.versions["card.sys"] = {
        0x00050001, 0x0a280000, {{1031, 1252}, {1033, 1200}}, "Acme", 512};
    m_fake.versions["other.sys"] = {1, 2, {{1033, 1200}}, "Nobody", 512};
    m_fake.eaxLevel = 4;
    ASSERT_TRUE(m_device->Init());
    ASSERT_EQ(s_sndDsReports.size(), 1u);
    EXPECT_EQ(s_sndDsReports[0].first, "DirectSound Device Info");
    EXPECT_EQ(s_sndDsReports[0].second,
              "Description  = Sound Card 7.1 with a name longer than forty-seven characters\r\n"
              "Module       = card.sys\r\n"
              "Version (MS) = 0x00050001\r\n"
              "Version (LS) = 0x0a280000\r\n"
              "Company      = Acme\r\n"
              "3D channels  = 2\r\n"
              "2D channels  = 1\r\n"
              "EAX support  = EAX 4\r\n"
              "Device count = 2\r\n");
    // The stored name is cut to 47 characters, which ends it at "forty-se", while the report above
    // carries the whole name.
    EXPECT_EQ(std::string(m_device->GetDeviceName()),
              "Sound Card 7.1 with a name longer than forty-se");
    EXPECT_EQ(std::string(m_device->GetVendorName()), "Acme");
    EXPECT_EQ(m_fake.Lines("GetFileVersionInfoSizeW"),
              SndDsLines{"GetFileVersionInfoSizeW C:\\Windows\\system32\\drivers\\card.sys"})
        << "only the default device's driver is read";
    m_device->Shutdown();
    ASSERT_TRUE(m_device->Init());
    EXPECT_EQ(s_sndDsReports.size(), 1u) << "once per run";
}

TEST_F(SndDsDev, TheSoundSystemAnnouncesTheDriverToTheSystemInformation) {
    const GUID only = {4, 0, 0, {0}};
    m_fake.devices = {{only, "Card", "card.sys"}};
    m_fake.defaultDevice = only;
    m_fake.versions["card.sys"] = {1, 2, {{1033, 1200}}, "Acme", 512};
    m_fake.eaxLevel = 3;
    // The device has to be opened through the sound system here, as it is the system that passes
    // the names and counts on.
    OpenThroughSystem(false);
    OsSysInfo info{};
    OsGetSysInfoQuick(&info);
    EXPECT_STREQ(info.soundDeviceName, "Card");
    EXPECT_STREQ(info.soundVendorName, "Acme");
    // The three numbers share one word: level 3 in the lowest bits, one 2-D voice from bit 4 and
    // two 3-D voices from bit 16, which makes 0x20013.
    EXPECT_EQ(info.soundCaps, 3u | 1u << 4 | 2u << 16) << "EAX level, 2-D and 3-D voices";
    // The system information outlives this test, so the card's names and counts are cleared again.
    OsSysInfoSetSoundDevice("", "", 0, 0, 0);
}

TEST_F(SndDsDev, ADescriptionWithoutUsableVersionDataKeepsTheUnknownNames) {
    const GUID only = {3, 0, 0, {0}};
    m_fake.devices = {{only, "Card", "card.sys"}};
    m_fake.defaultDevice = only;
    // In the first row the driver's description is used and just the company is missing. In the
    // other two the version block is one byte too large or empty, and the whole description is
    // dropped, the device name with it.
    struct Case {
        CDsFake::Version version;
        bool described;
    } cases[] = {
        {{1, 2, {{1031, 1200}}, "Acme", 512}, true},    // no US English, Unicode entry
        {{1, 2, {{1033, 1200}}, "Acme", 8193}, false},  // a block past 8192 bytes
        {{1, 2, {{1033, 1200}}, "Acme", 0}, false},
    };
    for (const Case& c : cases) {
        // The report goes out once per run, but setting the callback again lets the next Init send
        // another, so each row gets its own.
        SndDsSetReportProc(SndDsCaptureReport);
        s_sndDsReports.clear();
        m_fake.versions["card.sys"] = c.version;
        ASSERT_TRUE(m_device->Init());
        ASSERT_EQ(s_sndDsReports.size(), 1u);
        EXPECT_EQ(s_sndDsReports[0].second.find("Company"), std::string::npos);
        // The description has to stand at the very start of the report, not merely somewhere in
        // it.
        EXPECT_EQ(s_sndDsReports[0].second.find("Description  = Card") == 0, c.described);
        EXPECT_EQ(std::string(m_device->GetDeviceName()), c.described ? "Card" : "Unknown Device");
        EXPECT_EQ(std::string(m_device->GetVendorName()), "Unknown Vendor");
        m_device->Shutdown();
    }
}

TEST_F(SndDsDev, DuplicatesTakeHardwareVoicesByVoiceModeWithinTheLimit) {
    // The limit is one hardware voice. In mode 0 (rows 1 and 2) the first duplicate takes it and
    // the second is refused, with no software copy instead. In mode 1 (rows 3 and 4) a 3-D
    // duplicate takes hardware first and then falls back to software, while a panned one stays in
    // software. In mode 2 (the last row) both are software.
    struct Case {
        bool hardware3d;
        uint32_t hardware2d;  // 28 and up give voice mode 0
        uint32_t flags;
        SndDsLines made;  // per duplicate: hardware copy, software duplicate or none
    } cases[] = {
        {true, 64, SND_FLAG_3D, {"hardware", "none"}},
        {true, 64, SND_FLAG_PAN, {"hardware", "none"}},
        {true, 8, SND_FLAG_3D, {"hardware", "software"}},
        {true, 8, SND_FLAG_PAN, {"software", "software"}},
        {false, 64, SND_FLAG_3D, {"software", "software"}},
    };
    for (const Case& c : cases) {
        // Voice counts have to be set before opening, because Init probes them and the voice mode
        // depends on the 2-D count.
        m_fake.hardware2d = c.hardware2d;
        m_fake.hardware3d = 64;
        OpenThroughSystem(c.hardware3d);
        m_device->SetMaxHardwareSounds(1);
        HSndDeviceSound source = Create(c.flags, 64);
        ASSERT_NE(source, nullptr);
        // The source was the last buffer made, so its number is one below the next.
        const std::vector<uint8_t> data = m_fake.BufferData(m_fake.nextNumber - 1);
        m_fake.trace.clear();
        SndDsLines made;
        std::vector<HSndDeviceSound> copies;
        for (int i = 0; i < 2; ++i) {
            const uint32_t next = m_fake.nextNumber;
            HSndDeviceSound copy = m_device->DuplicateSound(source);
            if (!copy) {
                made.push_back("none");
                continue;
            }
            copies.push_back(copy);
            // A hardware copy is a new buffer and shows a CreateSoundBuffer line. A software
            // duplicate is made without one.
            const bool hardware = !m_fake.Lines("CreateSoundBuffer").empty();
            made.push_back(hardware ? "hardware" : "software");
            if (hardware) {
                // A newly created buffer does not share the source's memory, so the device has to
                // copy the samples into it.
                EXPECT_EQ(m_fake.BufferData(next), data) << "the data is copied";
            }
            m_fake.trace.clear();
        }
        EXPECT_EQ(made, c.made) << c.hardware3d << " " << c.hardware2d << " " << c.flags;
        // The count covers the hardware copy but not the source, and it goes back to 0 once the
        // copies are released.
        EXPECT_EQ(m_device->GetHardwareSoundCount(), c.made[0] == "hardware" ? 1u : 0u);
        for (HSndDeviceSound copy : copies)
            m_device->ReleaseSound(copy);
        EXPECT_EQ(m_device->GetHardwareSoundCount(), 0u);
        m_device->ReleaseSound(source);
        // The next row may need another voice mode, so the system is closed and its options are
        // reset before it opens again.
        SndShutdown();
        SndResetOptions();
    }
}

TEST_F(SndDsDev, SoundsAreMadeInSoftwareWithTheirControls) {
    m_fake.hardware2d = 64;
    OpenThroughSystem(true);  // voice mode 0: streams go to hardware
    SndSetQuality(3);
    // The controls can be read from the flags: against 0x8088, frequency adds 0x20 and pan 0x40,
    // giving 0x80e8. A 3-D sound adds 0x20010 and drops the pan, since DirectSound does not
    // combine the two. A stream swaps the software bit 0x08 for the hardware bit 0x04 and adds
    // 0x10000.
    struct Case {
        uint32_t flags;
        const char* line;
    } cases[] = {
        {0, "CreateSoundBuffer 36 0x8088 64"},
        {SND_FLAG_PAN | SND_FLAG_FREQUENCY, "CreateSoundBuffer 36 0x80e8 64"},
        {SND_FLAG_3D | SND_FLAG_PAN, "CreateSoundBuffer 36 0x28098 64 alg-c0"},
        {SND_FLAG_STREAMING, "CreateSoundBuffer 36 0x18084 64"},
    };
    for (const Case& c : cases) {
        m_fake.trace.clear();
        HSndDeviceSound sound = m_device->CreateSound(c.flags, &SND_DS_MONO, 64, nullptr);
        ASSERT_NE(sound, nullptr);
        const SndDsLines lines = m_fake.Lines("CreateSoundBuffer");
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].substr(0, lines[0].find(" ->")), c.line);
        m_device->ReleaseSound(sound);
    }
    // The quality picks the 3-D algorithm named in the description: row 3 asked for "alg-c0"
    // above, and row 1 asks for "novirt". It is read when the sound is created, so no new Init is
    // needed.
    SndSetQuality(1);
    m_fake.trace.clear();
    m_device->ReleaseSound(m_device->CreateSound(SND_FLAG_3D, &SND_DS_MONO, 64, nullptr));
    EXPECT_NE(m_fake.trace[0].find(" novirt"), std::string::npos) << m_fake.trace[0];
    EXPECT_EQ(m_device->GetHardwareSoundCount(), 0u);

    // A failed creation or lock.
    m_fake.FailNext("CreateSoundBuffer", DSERR_NODRIVER);
    EXPECT_EQ(Create(0), nullptr);
    EXPECT_TRUE(m_device->IsDeviceLost());
    m_device->ClearDeviceLost();
    // The buffer is created here but cannot be filled. CreateSound must then release it as well as
    // return null, or the LiveObjects check in TearDown would find it.
    m_fake.FailNext("Lock", DSERR_GENERIC);
    EXPECT_EQ(Create(0), nullptr);
    EXPECT_EQ(m_log.DrainText(), (SndDsLogLines{u"DsDevice::CreateSound() failed 0x88780078",
                                                u"DsDev::CreateSound() lock failed 0x80004005"}));
}

TEST_F(SndDsDev, StartSetsVolumePanFrequencyDistancesAndLoop) {
    Open();
    HSndDeviceSound sound = Create(SND_FLAG_3D | SND_FLAG_FREQUENCY);
    // Distance 100 times 0.5 and 10 gives the minimum of 50 and maximum of 1000 in the trace.
    m_device->SetDistanceParams(1.5f, 0.5f, 10.0f, 400.0f);
    m_fake.trace.clear();
    SndInfo info{};
    info.flags = SND_FLAG_3D | SND_FLAG_FREQUENCY | SND_FLAG_DISTANCE | SND_FLAG_LOOPING;
    // Below DirectSound's lowest volume, so it is clamped to -10000. Volumes are passed on in
    // hundredths of a decibel, without the conversion to a gain that the kit needs.
    info.volume = -12000;
    info.frequency = 0.5f;
    info.distance = 100.0f;
    info.position = {1, 2, 3};
    m_device->StartSound(&info, &SND_DS_MONO, sound);
    EXPECT_EQ(m_fake.trace,
              (SndDsLines{"SetVolume #6 -10000", "SetFrequency #6 22050",
                          "SetMinDistance #6 50 deferred", "SetMaxDistance #6 1000 deferred",
                          "SetPosition #6 1 2 3 deferred", "Play #6 1"}));
    EXPECT_TRUE(m_device->IsSoundPlaying(sound));
    m_fake.trace.clear();
    // The loop ends by calling Play again with 0 instead of stopping the buffer, so the sound runs
    // on to its end.
    m_device->StopLooping(sound);
    m_device->SetSoundVolume(sound, -12000);
    EXPECT_EQ(m_fake.trace, (SndDsLines{"Play #6 0", "SetVolume #6 -10000"}));

    HSndDeviceSound panned = Create(SND_FLAG_PAN);
    m_fake.trace.clear();
    info.flags = SND_FLAG_PAN;
    info.volume = -300;
    // The pan of -1..1 is scaled by 10000, so -0.25 becomes -2500. The 3-D values left in info are
    // ignored, as their flags are gone.
    info.pan = -0.25f;
    m_device->StartSound(&info, &SND_DS_MONO, panned);
    EXPECT_EQ(m_fake.trace, (SndDsLines{"SetVolume #7 -300", "SetPan #7 -2500", "Play #7 0"}));
    m_device->ReleaseSound(panned);
    m_device->ReleaseSound(sound);
}

TEST_F(SndDsDev, OneCommitFaultLogsAndTheSecondLosesTheDevice) {
    Open();
    const Coord3f at{1, 2, 3};
    const Coord3f facing{0, 1, 0};
    // Position and orientation are both set as deferred and take effect together at the single
    // commit.
    m_device->UpdateListener(&at, &facing);
    EXPECT_EQ(m_fake.trace,
              (SndDsLines{"SetListenerPosition 1 2 3 deferred",
                          "SetOrientation 0 1 0 0 0 -1 deferred", "CommitDeferredSettings"}));
    EXPECT_TRUE(m_log.Drain().empty());
    // Two faults in a row are armed, one for each of the next two updates. The first is logged and
    // the device stays usable; the second logs a further line and marks the device as lost.
    m_fake.FailNext("CommitDeferredSettings", DSERR_PLATFORM_FAULT, 2);
    m_device->UpdateListener(&at, &facing);
    EXPECT_FALSE(m_device->IsDeviceLost());
    EXPECT_EQ(m_log.DrainText(), SndDsLogLines{u"DirectSound initialization exception caught"});
    m_device->UpdateListener(&at, &facing);
    EXPECT_TRUE(m_device->IsDeviceLost());
    EXPECT_EQ(m_log.DrainText(),
              (SndDsLogLines{u"DirectSound initialization exception caught",
                             u"DsDevice::UpdateListener(): Unhandled exception in "
                             u"CommitDeferredSettings()."}));
    // An ordinary error code from the commit is not counted as a fault, so the device must not be
    // marked as lost again.
    m_fake.FailNext("CommitDeferredSettings", DSERR_GENERIC);
    m_device->ClearDeviceLost();
    m_device->UpdateListener(&at, &facing);
    EXPECT_FALSE(m_device->IsDeviceLost()) << "a plain failure is no fault";
}

TEST_F(SndDsDev, LostBuffersAreRestoredAndAMissingDriverLosesTheDevice) {
    Open();
    HSndDeviceSound sound = Create(0, 64);
    m_fake.trace.clear();
    // A lost buffer is restored and locked once more, and the caller sees a plain success.
    m_fake.FailNext("Lock", DSERR_BUFFERLOST);
    void* part1 = nullptr;
    uint32_t bytes1 = 0;
    ASSERT_TRUE(m_device->LockSound(sound, 0, 64, &part1, &bytes1, nullptr, nullptr));
    m_device->UnlockSound(sound, part1, bytes1, nullptr, 0, bytes1);
    EXPECT_EQ(m_fake.trace,
              (SndDsLines{"Lock #6 0 64 -> 0x88780096", "Restore #6", "Lock #6 0 64"}));
    // With two losses in a row the second attempt fails too, and LockSound gives up instead of
    // trying on.
    m_fake.FailNext("Lock", DSERR_BUFFERLOST, 2);
    EXPECT_FALSE(m_device->LockSound(sound, 0, 64, &part1, &bytes1, nullptr, nullptr));

    m_fake.FailNext("GetStatus", DSERR_NODRIVER);
    EXPECT_FALSE(m_device->IsSoundPlaying(sound));
    EXPECT_TRUE(m_device->IsDeviceLost());
    // Clearing the mark between the two cases shows that a missing driver in Play sets it by
    // itself, and not just in GetStatus.
    m_device->ClearDeviceLost();
    m_fake.FailNext("Play", DSERR_NODRIVER);
    SndInfo info{};
    m_device->StartSound(&info, &SND_DS_MONO, sound);
    EXPECT_TRUE(m_device->IsDeviceLost());
    m_device->ReleaseSound(sound);
}

TEST_F(SndDsDev, SoundEnvironmentsGoToHardware3dBuffersOnly) {
    m_fake.eaxLevel = 3;
    // With at least 28 2-D voices and hardware on, the voice mode is 0, in which a 3-D duplicate
    // becomes a hardware copy. The source itself stays in software.
    m_fake.hardware2d = 64;
    m_fake.hardware3d = 64;
    OpenThroughSystem(true);
    HSndDeviceSound source = Create(SND_FLAG_3D);
    HSndDeviceSound hardware = m_device->DuplicateSound(source);
    ASSERT_NE(hardware, nullptr);
    m_fake.trace.clear();
    SndSoundEnvironment environment{};
    environment.direct = -100;
    environment.exclusion = -5;
    m_device->SetSoundEnvironment(source, &environment);
    EXPECT_TRUE(m_fake.Lines("Set ").empty()) << "a software buffer has no property set";
    m_device->SetSoundEnvironment(hardware, &environment);
    const SndDsLines lines = m_fake.Lines("Set ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" EAX3Buffer 1 72"), std::string::npos) << lines[0];
    DsEax3Buffer record;
    const std::vector<uint8_t> bytes = m_fake.LastProperty(DSPROPSETID_EAX30_BufferProperties);
    ASSERT_EQ(bytes.size(), sizeof(record));
    std::memcpy(&record, bytes.data(), sizeof(record));
    EXPECT_EQ(record.direct, -100);
    EXPECT_EQ(record.exclusion, -5);
    // Neither this ratio nor the flags below were set in the environment above; the device
    // supplies them.
    EXPECT_EQ(record.occlusionRoomRatio, 1.5f);
    EXPECT_EQ(record.flags, 7u);
    m_device->ReleaseSound(hardware);
    m_device->ReleaseSound(source);
}

// The product installs no runtime: DirectSound says so in one line and the
// sound system opens OpenAL instead, whatever window it was given.
TEST(SndDsProduct, WithoutARuntimeTheSoundSystemFallsThroughToOpenAL) {
    CTestClock clock(1000);
    CLogCapture log;
    std::vector<std::string> trace;
    CSndDeviceDouble openAL("al", &trace);
    CSndDeviceSlot alSlot(SND_DEVICE_KIND_OPENAL, &openAL);
    CSndDeviceSlot dsSlot(SND_DEVICE_KIND_DIRECT_SOUND, SndDsDevice());
    // The log line is the same with and without a window: the runtime is looked for first, so the
    // message about a missing window must not appear.
    for (void* window : {static_cast<void*>(nullptr), static_cast<void*>(&s_sndDsWindow)}) {
        SndSetWindow(window);
        SndSetDevicePref(SND_PREF_DIRECT_SOUND);
        EXPECT_TRUE(SndInitialize(1));
        EXPECT_EQ(SndGetDevice(), &openAL);
        EXPECT_EQ(log.DrainText(), SndDsLogLines{u"DirectSound is not available (0x88780078)"});
        // Closing the system in each pass makes the next SndInitialize go through the fallback
        // again.
        SndShutdown();
    }
    SndSetDevicePref(SND_PREF_DEFAULT);
    SndSetWindow(nullptr);
}

}  // namespace
