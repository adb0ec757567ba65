// The music plug-in: when a generator is used (a configured folder and an
// installed record), its states, its tokens, and what it hands back.
#include "Engine/Sound/SndMusicPlugin.h"

#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Sound/SndToneGenerator.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class SndMusicPluginTest : public ::testing::Test {
protected:
    // The unload comes first, while the record is still installed. The last load is needed because
    // a failed state outlasts an unload, so a test that ends in failure would otherwise hand that
    // state on to the next one.
    void TearDown() override {
        SndMusicPluginUnload();
        SndSetMusicPlugin(nullptr);
        SndMusicPluginLoad();  // back to state 0 with no folder
    }
    CSndToneGenerator m_tone;
    // Built from m_tone, so m_tone has to stay declared above it: members are initialised in
    // declaration order.
    SndMusicPlugin m_record = m_tone.Record();
    CLogCapture m_log;
};

TEST_F(SndMusicPluginTest, LoadUsesTheGeneratorOnlyWithAConfiguredFolderAndAWholeRecord) {
    // A copy with a single entry cleared, to show that one null entry is enough to refuse the
    // whole record before initialisation is tried.
    SndMusicPlugin missingEntry = m_tone.Record();
    missingEntry.getVolume = nullptr;
    struct Case {
        const char* name;
        const char16_t* folder;
        const SndMusicPlugin* record;
        bool initResult;
        uint32_t state;
        int initializes;
    } cases[] = {
        {"no folder", u"", &m_record, true, SND_PLUGIN_NONE, 0},
        {"folder, no generator", u"/opt/songs", nullptr, true, SND_PLUGIN_FAILED, 0},
        {"a record missing an entry", u"/opt/songs", &missingEntry, true, SND_PLUGIN_FAILED, 0},
        {"initialisation fails", u"/opt/songs", &m_record, false, SND_PLUGIN_FAILED, 1},
        {"ready", u"/opt/songs", &m_record, true, SND_PLUGIN_READY, 1},
    };
    for (const Case& c : cases) {
        CSndPluginFolder folder(c.folder);
        m_tone.initializes = m_tone.destroys = 0;
        m_tone.initResult = c.initResult;
        SndSetMusicPlugin(c.record);
        SndMusicPluginLoad();
        EXPECT_EQ(SndMusicPluginGetState(), c.state) << c.name;
        EXPECT_EQ(m_tone.initializes, c.initializes) << c.name;
        // When initialisation fails, the load itself destroys the generator, so the count is
        // already 1 before the unload.
        EXPECT_EQ(m_tone.destroys, c.initResult ? 0 : 1) << c.name << ": a failed one is undone";
        SndMusicPluginUnload();
        EXPECT_EQ(SndMusicPluginGetState(), c.state == SND_PLUGIN_FAILED ? c.state : 0u)
            << c.name << ": a failure stays visible";
        // Destroys match initialisations in the end: the ready row is destroyed by the unload, and
        // the failed one is not destroyed a second time.
        EXPECT_EQ(m_tone.destroys, c.initializes) << c.name;
    }
}

TEST_F(SndMusicPluginTest, TheMachinesFolderComesFirstTheUsersWhenTheMachineHasNoKey) {
    CSndPluginFolder folder(u"");
    SndSetMusicPlugin(&m_record);
    CSndPluginFolder::Set(HKEY_CURRENT_USER, u"/home/songs");
    SndMusicPluginLoad();
    EXPECT_EQ(SndMusicPluginGetState(), SND_PLUGIN_READY) << "the user's";
    CSndPluginFolder::Set(HKEY_LOCAL_MACHINE, u"");
    // Loading again without an unload between looks the folder up afresh, so the state drops from
    // READY to NONE.
    SndMusicPluginLoad();
    EXPECT_EQ(SndMusicPluginGetState(), SND_PLUGIN_NONE) << "the machine's key, though empty";
}

TEST_F(SndMusicPluginTest, OnlyTheCurrentTokenReachesTheGeneratorAndTokensAreNeverReused) {
    CSndPluginFolder folder(u"/opt/songs");
    SndSetMusicPlugin(&m_record);
    const SndMusicParams params = {1, 2, 3, {4, 5, 6}};
    EXPECT_EQ(SndMusicPluginStart(&params), 0u) << "not loaded yet";
    SndMusicPluginLoad();
    const uint32_t first = SndMusicPluginStart(&params);
    EXPECT_NE(first, 0u);
    EXPECT_EQ(SndMusicPluginGetState(), SND_PLUGIN_PLAYING);
    EXPECT_EQ(m_tone.lastParams.params[2], 6);
    EXPECT_EQ(SndMusicPluginGetVolume(first), -300);
    SndMusicPluginStop(first);
    EXPECT_EQ(SndMusicPluginGetState(), SND_PLUGIN_READY);
    EXPECT_EQ(m_tone.stops, 1);

    const uint32_t second = SndMusicPluginStart(&params);
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, first) << "a stream of the first music must not read the second's data";
    // The fill pattern shows whether a stale read touches the buffer: the first byte must still be
    // 0xAA afterwards.
    std::vector<uint8_t> buffer(64, 0xAA);
    SndWaveFormat format{};
    // The first token is stale although music is playing: data and volume answer 0, the format
    // call answers false, and the stop count stays at 1.
    EXPECT_EQ(SndMusicPluginGetData(first, buffer.data(), 64), 0u);
    EXPECT_FALSE(SndMusicPluginGetFormat(first, &format));
    EXPECT_EQ(SndMusicPluginGetVolume(first), 0);
    SndMusicPluginStop(first);
    EXPECT_EQ(m_tone.stops, 1) << "a stale stop does nothing";
    EXPECT_EQ(buffer[0], 0xAA);
    EXPECT_TRUE(SndMusicPluginGetFormat(second, &format));
    EXPECT_EQ(format.samplesPerSec, 22050u);

    m_tone.startResult = false;
    EXPECT_EQ(SndMusicPluginStart(&params), 0u) << "a refused start gives no token";
}

TEST_F(SndMusicPluginTest, DataIsGatheredUntilFullAndWhatTheGeneratorGetsWrongIsRefused) {
    CSndPluginFolder folder(u"/opt/songs");
    SndSetMusicPlugin(&m_record);
    SndMusicPluginLoad();
    const SndMusicParams params = {1, 0, 0, {}};
    uint32_t token = SndMusicPluginStart(&params);
    m_tone.piece = 100;  // 50 samples per call
    std::vector<int16_t> pcm(500);
    // Ten calls of 100 bytes fill the request. Samples 49 and 50 lie on either side of the first
    // join, so a piece written at the wrong offset shows up.
    EXPECT_EQ(SndMusicPluginGetData(token, pcm.data(), 1000), 1000u);
    for (uint32_t n : {0u, 49u, 50u, 499u})
        EXPECT_EQ(pcm[n], m_tone.Sample(n)) << n;
    m_tone.totalBytes = 1100;
    EXPECT_EQ(SndMusicPluginGetData(token, pcm.data(), 1000), 100u) << "until it runs dry";

    // The numbers agree with one another except in the last two rows. For two channels of 16 bits
    // a block is 2 * 2 = 4 bytes, not 2; and 22050 blocks of 2 bytes make 44100 bytes a second,
    // not 1000.
    struct Case {
        const char* name;
        SndWaveFormat format;
    } refused[] = {
        {"three channels", {1, 3, 22050, 132300, 6, 16, 0}},
        {"not PCM", {3, 1, 22050, 88200, 4, 32, 0}},
        {"24 bits", {1, 1, 22050, 66150, 3, 24, 0}},
        {"a rate of 0", {1, 1, 0, 0, 2, 16, 0}},
        {"a rate past 192 kHz", {1, 1, 400000, 800000, 2, 16, 0}},
        {"a block size that disagrees", {1, 2, 22050, 88200, 2, 16, 0}},
        {"a byte rate that disagrees", {1, 1, 22050, 1000, 2, 16, 0}},
    };
    for (const Case& c : refused) {
        m_tone.format = c.format;
        SndWaveFormat out{};
        EXPECT_FALSE(SndMusicPluginGetFormat(token, &out)) << c.name;
    }
    EXPECT_EQ(m_log.DrainText().size(), std::size(refused)) << "each refusal logged";

    // A valid format goes back in and the log is already drained, so the one new line comes from
    // the overrun.
    m_tone.format = {1, 1, 22050, 44100, 2, 16, 0};
    m_tone.totalBytes = 0;
    m_tone.piece = 4096;
    m_tone.overrun = 8;
    EXPECT_EQ(SndMusicPluginGetData(token, pcm.data(), 1000), 0u)
        << "a generator that says it wrote past its room is not believed";
    EXPECT_EQ(m_log.DrainText().size(), 1u);
}

}  // namespace
