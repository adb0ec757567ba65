/*
 * Covers the preference tables and clamp rules first, then the live store built on them. A setter
 * clamps and compares, broadcasts a change, marks its location dirty and arms a save timer; the
 * timer or PrefFlush then sends a blob to the fake remote or writes the local file. Time moves
 * only through m_host.Advance, so delays are checked to the millisecond. Tests must let a pending
 * save run, or flush, before they can judge what a later change does to the dirty state. Restart
 * stands for a new program run that reads the local file again.
 */
#include "tests/Vh/Pref/PrefTestUtil.h"

#include "Vh/Const/ConstKey.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/LogCapture.h"

#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <utility>

namespace {

constexpr uint32_t ACCT = PREF_LOCATION_ACCT;
constexpr uint32_t CHAR = PREF_LOCATION_CHAR;
constexpr uint32_t LOCAL = PREF_LOCATION_LOCAL;

// For tests that need a started store; the table and clamp tests use plain TEST and do without
// one.
class PrefTest : public PrefTestBase {
protected:
    void SetUp() override {
        PrefTestBase::SetUp();
        PrefStartup();
    }
};

// Storage keys are the blob format: one preference per key, kind and
// location; local rows are found by a name of their own.
TEST(PrefConst, KeysAreUniquePerKindAndLocationAndLocalRowsHaveNames) {
    // Takes the lookup function as auto because each kind has its own row type.
    auto check = [](const char* kind, uint32_t count, auto info) {
        std::set<std::pair<uint32_t, uint32_t>> keys;
        std::set<std::u16string> names;
        for (uint32_t i = 0; i < count; ++i) {
            const auto& row = info(i);
            // insert().second is false for a pair already present, so a duplicate shows up at its
            // second row.
            EXPECT_TRUE(keys.insert({row.location, row.key}).second) << kind << " " << i;
            EXPECT_LT(row.key, 256u) << kind << " " << i;
            // Decided at compile time: for a row type without a name member the block is dropped,
            // where an ordinary if would not compile.
            if constexpr (requires { row.name; }) {
                if (row.location == PREF_LOCATION_LOCAL) {
                    // A null name must stop here, since building a std::u16string from it on the
                    // next line would be undefined.
                    ASSERT_TRUE(row.name) << kind << " " << i;
                    EXPECT_TRUE(names.insert(row.name).second) << kind << " " << i;
                }
            }
        }
    };
    check("enum", PREF_ENUMS, PrefConstEnum);
    check("flag", PREF_FLAGS, PrefConstFlag);
    check("string", PREF_STRINGS, PrefConstString);
    check("value", PREF_VALUES, PrefConstValue);
    check("window", PREF_WINDOWS, PrefConstWindow);
    EXPECT_EQ(PrefConstWindow(74).location, LOCAL);
    EXPECT_EQ(PrefConstWindow(97).location, CHAR);
    // Key 66 belongs to the local window 74, so looking it up among the account windows finds
    // nothing.
    EXPECT_EQ(PrefConstWindowByKey(ACCT, 66), -1);
}

TEST(PrefConst, DeviceRule) {
    struct Case {
        PrefDeviceMetrics metrics;
        PrefDeviceDefaults expect;  // reflections, terrain, shadow, post-processing, texture lod
    };
    constexpr uint32_t MiB = 1 << 20;
    // Memory alone does not decide. The last two rows share the first field and 64 MiB and differ
    // in the last two fields, yet the result drops from {3, 3, 2, 1, 0} to {1, 1, 1, 0, 0}.
    const Case cases[] = {
        {{0, 0, 1, 1}, {0, 1, 1, 0, 2}},            // no device yet
        {{0x100, 8 * MiB, 1, 1}, {0, 1, 1, 0, 2}},  // 8 MiB: lowest detail
        {{0x100, 16 * MiB, 1, 1}, {0, 2, 1, 0, 1}},
        {{0x100, 32 * MiB, 0, 0}, {1, 1, 1, 0, 0}},
        {{0x8100, 33 * MiB, 1, 1}, {2, 3, 2, 0, 0}},
        {{0x2008100, 64 * MiB, 1, 2}, {3, 3, 2, 1, 0}},
        {{0x2008100, 64 * MiB, 0, 0}, {1, 1, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        PrefDeviceDefaults d = PrefGetDeviceDefaults(c.metrics);
        EXPECT_EQ(d.reflections, c.expect.reflections) << c.metrics.memory;
        EXPECT_EQ(d.terrain, c.expect.terrain) << c.metrics.memory;
        EXPECT_EQ(d.shadow, c.expect.shadow) << c.metrics.memory;
        EXPECT_EQ(d.postProcess, c.expect.postProcess) << c.metrics.memory;
        EXPECT_EQ(d.textureLod, c.expect.textureLod) << c.metrics.memory;
    }
}

TEST(PrefConst, ClampProcedures) {
    PrefSetUserLanguageProc([]() -> unsigned { return 3; });
    // Each entry is {preference, {input, expected}}. Out of range does not always mean the nearest
    // limit: 600 is raised to 640 for value 14, but 101 becomes 50 for value 35 and 176 becomes 25
    // for value 36. Value 12 lets 99999 through.
    const std::pair<uint32_t, std::pair<uint32_t, uint32_t>> shared[] = {
        {7, {101, 0}},         {8, {0x38001, 0}}, {9, {6, 0}},          {14, {600, 640}},
        {15, {1, 480}},        {19, {5, 0}},      {20, {15, 0}},        {21, {3, 0}},
        {29, {0x80000000, 0}}, {31, {19, 20}},    {35, {49, 50}},       {35, {101, 50}},
        {36, {176, 25}},       {36, {100, 100}},  {12, {99999, 99999}},
    };
    for (const auto& [pref, io] : shared)
        EXPECT_EQ(PrefClampValue(pref, io.first), io.second) << pref << " " << io.first;
    EXPECT_EQ(PrefClampLanguage(17), 17u);
    EXPECT_EQ(PrefClampLanguage(11), 3u);  // out of range: the user's language
    // The all-ones value passes unchanged, while 3 is brought down to 2.
    EXPECT_EQ(PrefClampUiScaleValue(uint32_t(-1)), uint32_t(-1));
    EXPECT_EQ(PrefClampUiScaleValue(3), 2u);
    PrefSetUserLanguageProc(nullptr);
}

TEST_F(PrefTest, DefaultsOfEveryLocation) {
    EXPECT_EQ(PrefGetFlag(11), 1u);  // character
    EXPECT_EQ(PrefGetFlag(49), 0u);
    EXPECT_EQ(PrefGetFlag(18), 1u);                      // account
    EXPECT_EQ(PrefGetFlag(19), 1u);                      // local
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_POST_PROCESS), 0u);  // no device
    EXPECT_EQ(PrefGetEnum(3), 3u);
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_UI_SCALE), 0u);
    // The stored value and the option's place in its list are different things: value 0 sits at
    // index 1 here.
    EXPECT_EQ(PrefGetEnumIndex(PREF_ENUM_UI_SCALE), 1u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_LANGUAGE), 2u);
    EXPECT_EQ(PrefGetValue(3), 18u);
    EXPECT_EQ(PrefGetValue(14), 1024u);
    EXPECT_EQ(PrefGetValue(43), 3u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_TEXTURE_LOD), 2u);
    EXPECT_EQ(0, std::memcmp(PrefGetKeys(), ConstKeyGetDefaultMap(), PREF_KEYS * sizeof(uint32_t)));
    EXPECT_TRUE(PrefGetWindowVisible(0));
    EXPECT_FALSE(PrefGetWindowVisible(55));
    // Visibility and the default mark are separate: window 55 is hidden and still counts as
    // default.
    EXPECT_TRUE(PrefGetWindowDefault(55));
    // Filling in defaults at startup must not count as a change, or a fresh start would save them.
    for (uint32_t location : {ACCT, CHAR, LOCAL})
        EXPECT_FALSE(PrefIsDirty(location));
}

TEST_F(PrefTest, ChangesAreBroadcastAtOnceAndOnlyWhenTheyChangeSomething) {
    CBroadcastRecorder recorder(2);
    PrefSetFlag(20, 1);
    // Repeats the value already held, so it adds no message to the expected list.
    PrefSetFlag(20, 1);
    PrefSetEnum(1, 4);
    PrefSetEnum(1, 77);  // no option has the value: option 0
    // Announced as 640, the clamped value. The 640 set next is announced as well, which is why the
    // expected list holds that entry twice.
    PrefSetValue(14, 600);
    PrefSetValue(14, 640);
    PrefSetString(PREF_STRING_EMAIL, u"a@b");
    PrefWindow w{1, {10, 20, 30, 40}};
    PrefSetWindow(3, w);
    w.v[0] = 10.2f;  // the same once rounded
    PrefSetWindow(3, w);
    // The message id tells the kind: 0x140 enum, 0x141 flag, 0x142 value, 0x143 window. A window
    // message carries the index alone, so a receiver has to fetch the record itself.
    const std::vector<RecordedUiMsg> expected = {{0x141, {20, 1}},   {0x140, {1, 4}},
                                                 {0x140, {1, 0}},    {0x142, {14, 640}},
                                                 {0x142, {14, 640}}, {0x143, {3}}};
    EXPECT_EQ(recorder.TakeLike(expected), expected);
    EXPECT_EQ(PrefGetValue(14), 640u);
}

TEST_F(PrefTest, EmailComparesWithoutCaseOtherStringsWithCase) {
    PrefSetString(PREF_STRING_EMAIL, u"Player@Example.org");
    PrefSetString(PREF_STRING_SECURITY_CHARACTER, u"Aria");
    // Gets the two changes above saved, so that the dirty state below reflects just the
    // comparison.
    m_host.Advance(3000);
    ASSERT_FALSE(PrefIsDirty(LOCAL));
    PrefSetString(PREF_STRING_EMAIL, u"player@example.ORG");
    EXPECT_FALSE(PrefIsDirty(LOCAL));
    // The new spelling counts as equal and is not stored; the old one stays.
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_EMAIL)), u"Player@Example.org");
    PrefSetString(PREF_STRING_SECURITY_CHARACTER, u"ARIA");
    EXPECT_TRUE(PrefIsDirty(LOCAL));
}

TEST_F(PrefTest, ABurstOfChangesIsSavedOnceThreeSecondsAfterTheFirst) {
    PrefSetFlag(0, 1);
    m_host.Advance(1000);
    PrefSetFlag(1, 1);
    // The second change does not restart the wait: 3000 - 1000 leaves 2000 ms.
    EXPECT_EQ(m_host.DueIn(ACCT), 2000u);
    // One millisecond short of the deadline nothing may have been sent.
    m_host.Advance(1999);
    EXPECT_TRUE(m_remote.account.empty());
    m_host.Advance(1);
    ASSERT_EQ(m_remote.account.size(), 1u);
    EXPECT_FALSE(PrefIsDirty(ACCT));
    EXPECT_FALSE(m_host.Armed(ACCT));
}

TEST_F(PrefTest, AWindowChangeWaitsThirtySecondsUnlessAnotherChangeComes) {
    PrefSetWindowVisible(0, false);
    EXPECT_EQ(m_host.DueIn(ACCT), 30000u);
    m_host.Advance(10000);
    // The shorter delay of a flag counts from the first unsaved change, the window's at time 0.
    // That deadline has passed, so the wait is 0 rather than negative.
    PrefSetFlag(0, 1);  // 3000 - 10000 ms: saved at once
    EXPECT_EQ(m_host.DueIn(ACCT), 0u);
    // Advancing by zero still runs timers that are due.
    m_host.Advance(0);
    EXPECT_EQ(m_remote.account.size(), 1u);
    EXPECT_FALSE(PrefIsDirty(ACCT));
}

TEST_F(PrefTest, AReplayingContextBroadcastsButNeverSaves) {
    m_host.replaying = true;
    CBroadcastRecorder recorder;
    PrefSetFlag(20, 1);
    EXPECT_EQ(recorder.TakeIds(), std::vector<uint32_t>{0x141});
    EXPECT_FALSE(PrefIsDirty(LOCAL));
    EXPECT_FALSE(m_host.Armed(LOCAL));
    // Even an explicit flush writes nothing, because the replayed change never made the location
    // dirty.
    PrefFlush();
    EXPECT_FALSE(std::filesystem::exists(m_localFile));
}

TEST_F(PrefTest, ARefusedSendStaysDirtyUntilTheNextChange) {
    m_remote.accept = false;
    PrefSetFlag(0, 1);
    m_host.Advance(3000);
    // The fake remote records an attempt even when it refuses it, so the count shows that a send
    // was tried.
    EXPECT_EQ(m_remote.account.size(), 1u);
    EXPECT_TRUE(PrefIsDirty(ACCT));
    // No timer is armed after a refusal: a remote location waits for the next change, unlike the
    // local file, which retries by itself.
    EXPECT_FALSE(m_host.Armed(ACCT));
    m_remote.accept = true;
    PrefSetFlag(1, 1);  // the first change is long past: sent at once
    m_host.Advance(0);
    EXPECT_EQ(m_remote.account.size(), 2u);
    EXPECT_FALSE(PrefIsDirty(ACCT));
}

TEST_F(PrefTest, AFailedLocalWriteStaysDirtyAndIsRetried) {
    // A file where the folder should be: the write cannot succeed.
    std::ofstream(m_folder + "/blocked").put('x');
    SetLocalFile(m_folder + "/blocked/Prefs.ini");
    CLogCapture log;
    PrefSetFlag(20, 1);
    m_host.Advance(3000);
    EXPECT_TRUE(PrefIsDirty(LOCAL));
    ASSERT_TRUE(m_host.Armed(LOCAL));
    bool logged = false;
    // Looks for the one message among whatever else was logged.
    for (const auto& line : log.DrainText())
        logged |= line == u"Failed to write preferences file to archive.";
    EXPECT_TRUE(logged);
    // The file has to go first, as a directory cannot be created under a name that is taken.
    std::filesystem::remove(m_folder + "/blocked");
    std::filesystem::create_directory(m_folder + "/blocked");
    // Advances by whatever the retry timer has left, so the test does not depend on the length of
    // the retry delay.
    m_host.Advance(m_host.DueIn(LOCAL));
    EXPECT_FALSE(PrefIsDirty(LOCAL));
    EXPECT_TRUE(std::filesystem::exists(m_localFile));
}

TEST_F(PrefTest, LocalPreferencesSurviveARestartThroughTheFile) {
    PrefSetFlag(20, 1);
    PrefSetEnum(7, 2);
    PrefSetValue(PREF_VALUE_VOL_MUSIC, 40);
    PrefSetString(PREF_STRING_SECURITY_CHARACTER, u"Aria Dawnbringer");
    PrefSetFlag(0, 1);  // an account flag: not in the file
    PrefFlush();
    EXPECT_FALSE(PrefIsDirty(LOCAL));
    Restart();
    EXPECT_EQ(PrefGetFlag(20), 1u);
    EXPECT_EQ(PrefGetEnum(7), 2u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MUSIC), 40u);
    EXPECT_EQ(std::u16string(PrefGetString(PREF_STRING_SECURITY_CHARACTER)), u"Aria Dawnbringer");
    // The flush sent this flag to the remote, and no account blob has come back since the restart,
    // so it is at its default.
    EXPECT_EQ(PrefGetFlag(0), 0u);
    // "prefresetlocal" ignores the file.
    ParamSetFlag(PARAM_FLAG_PREFRESETLOCAL, 1);
    // The parameter has to be set before the restart, which is when the file would be read.
    Restart();
    EXPECT_EQ(PrefGetFlag(20), 0u);
}

TEST_F(PrefTest, ABadLocalFileKeepsTheDefaultsOfWhatItBreaks) {
    {
        // The inner block closes the stream, so the text is on disk before Restart reads it.
        std::ofstream out(m_localFile, std::ios::binary);
        // UTF-16 little-endian with its byte-order mark.
        std::u16string text =
            u"\xfeff[Prefs]\r\nFpsLimit=9\r\nVolMusic=999\r\nAutoHideUi=yes\r\nCameraFov=60\r\n";
        // Two bytes per UTF-16 unit; binary mode keeps the line ends as written.
        out.write(reinterpret_cast<const char*>(text.data()), std::streamsize(text.size() * 2));
    }
    CLogCapture log;
    Restart();
    EXPECT_EQ(PrefGetEnum(7), 0u);                      // option 9 does not exist
    EXPECT_EQ(PrefGetValue(PREF_VALUE_VOL_MUSIC), 0u);  // clamped as the table says
    EXPECT_EQ(PrefGetFlag(20), 0u);                     // not a number
    // The one good line still takes effect: a bad entry costs its own preference and not the rest
    // of the file.
    EXPECT_EQ(PrefGetValue(35), 60u);
    EXPECT_FALSE(log.DrainText().empty());
}

TEST_F(PrefTest, ShutdownSavesEveryDirtyLocation) {
    PrefSetFlag(0, 1);
    // Flag 0 is an account flag, 11 a character flag and 20 a local one, so this makes all three
    // locations dirty.
    PrefSetFlag(11, 0);
    PrefSetFlag(20, 1);
    PrefFlush();
    EXPECT_EQ(m_remote.account.size(), 1u);
    EXPECT_EQ(m_remote.character.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(m_localFile));
    for (uint32_t location : {ACCT, CHAR, LOCAL}) {
        EXPECT_FALSE(PrefIsDirty(location));
        // A timer left armed after the flush would fire later with nothing to save.
        EXPECT_FALSE(m_host.Armed(location));
    }
}

// The character location belongs to the character entered: another one
// starts from the defaults (its blob may never come, or lack some of them),
// the same one keeps its values, and what one saves carries nothing of the
// one before.
TEST_F(PrefTest, AnotherCharacterStartsFromTheDefaultsAndSavesNothingOfTheOneBefore) {
    PrefSetCharacter(u"Iris Vale");
    PrefSetFlag(PREF_FLAG_EQUIP_SET_1, 0);
    PrefSetFlag(48, 0);
    PrefSetWindowVisible(PREF_WINDOW_CHAR_HIDDEN, true);
    m_host.Advance(3000);
    ASSERT_EQ(m_remote.character.size(), 1u);
    // A copy of what was saved for Iris, fed back later as the blob her next login would bring.
    const std::vector<uint8_t> iris = m_remote.character.back();

    // Names are compared without case, so this is no change of character and resets nothing.
    PrefSetCharacter(u"IRIS VALE");  // the same character
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_EQUIP_SET_1), 0u);
    EXPECT_TRUE(PrefGetWindowVisible(PREF_WINDOW_CHAR_HIDDEN));

    PrefSetFlag(PREF_FLAG_EQUIP_SET_4, 0);  // not saved yet when the character changes
    CBroadcastRecorder recorder(2);
    // The switch drops the unsaved change: it is neither sent for Iris nor carried over to Rowan.
    PrefSetCharacter(u"Rowan");
    // The casts give the list a single element type, which the loop needs to deduce it.
    for (uint32_t flag : {uint32_t(PREF_FLAG_EQUIP_SET_1), uint32_t(PREF_FLAG_EQUIP_SET_4), 48u})
        EXPECT_EQ(PrefGetFlag(flag), 1u) << flag;
    EXPECT_FALSE(PrefGetWindowVisible(PREF_WINDOW_CHAR_HIDDEN));
    // The reset announces the preferences it changes: the window comes first, then the flags in
    // this order.
    const std::vector<RecordedUiMsg> expected = {{0x143, {PREF_WINDOW_CHAR_HIDDEN}},
                                                 {0x141, {PREF_FLAG_EQUIP_SET_1, 1}},
                                                 {0x141, {PREF_FLAG_EQUIP_SET_4, 1}},
                                                 {0x141, {48, 1}}};
    EXPECT_EQ(recorder.TakeLike(expected), expected);
    EXPECT_FALSE(PrefIsDirty(CHAR));
    EXPECT_FALSE(m_host.Armed(CHAR));
    // Goes well past the three seconds after which the dropped change would have been sent.
    m_host.Advance(10000);
    EXPECT_EQ(m_remote.character.size(), 1u) << "Iris's last change is not sent for Rowan";

    PrefSetFlag(15, 0);  // Rowan's own change
    m_host.Advance(3000);
    ASSERT_EQ(m_remote.character.size(), 2u);
    const std::vector<uint8_t> rowan = m_remote.character.back();
    // Switching resets to the defaults before the blob is applied. Without that, Rowan's cleared
    // flag 15 could show through for Iris.
    PrefSetCharacter(u"Iris Vale");
    ASSERT_TRUE(PrefSetCharacterData(uint32_t(iris.size()), iris.data()));
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_EQUIP_SET_1), 0u);
    EXPECT_EQ(PrefGetFlag(15), 1u);
    PrefSetCharacter(u"Rowan");
    ASSERT_TRUE(PrefSetCharacterData(uint32_t(rowan.size()), rowan.data()));
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_EQUIP_SET_1), 1u);
    EXPECT_EQ(PrefGetFlag(48), 1u);
    EXPECT_EQ(PrefGetFlag(15), 0u);
    EXPECT_FALSE(PrefGetWindowVisible(PREF_WINDOW_CHAR_HIDDEN));

    // A character just created keeps what its creation set, and saves it.
    PrefSetFlag(PREF_FLAG_EQUIP_SET_4, 0);
    // The second argument marks a new character: the reset is skipped, and the location is dirty
    // so that the values get saved under the new name.
    PrefSetCharacter(u"Newly Made", true);
    EXPECT_EQ(PrefGetFlag(PREF_FLAG_EQUIP_SET_4), 0u);
    EXPECT_TRUE(PrefIsDirty(CHAR));
    m_host.Advance(3000);
    EXPECT_EQ(m_remote.character.size(), 3u);
}

TEST_F(PrefTest, MappedValuesKeepTheirServerForm) {
    // Pairs of {value, server form}. Static because the procedure hands out its address and,
    // having no captures, could not reach an ordinary local.
    static constexpr PrefMapping s_table[] = {{5, 50}, {6, 6}, {7, 70}};
    PrefSetMappingProc([](uint32_t, const PrefMapping** table, uint32_t* count) {
        *table = s_table;
        *count = 3;
        return true;
    });
    // Applies the defaults again now that a table exists, so value 16 picks up the first entry.
    PrefResetRemote();
    EXPECT_EQ(PrefGetValue(16), 5u);  // the first entry
    EXPECT_EQ(PrefGetValueForServer(16), 50u);
    PrefSetValue(16, 6);
    // An entry may map to itself; 6 stays 6, while 5 becomes 50 and 7 becomes 70.
    EXPECT_EQ(PrefGetValueForServer(16), 6u);
    PrefSetValue(16, 7);
    EXPECT_EQ(PrefGetValueForServer(16), 70u);
}

TEST_F(PrefTest, ChatFilterLevel) {
    const struct {
        uint32_t territory, set, expect;
    } cases[] = {{0, 2, 2}, {0, 0, 0}, {0, 1, 1}, {5, 0, 3}, {6, 2, 3}};
    for (const auto& c : cases) {
        m_remote.territory = c.territory;
        PrefSetChatFilterLevel(c.set);
        EXPECT_EQ(PrefGetChatFilterLevel(), c.expect) << c.territory << " " << c.set;
    }
}

TEST_F(PrefTest, PostProcessMask) {
    PrefSetFlag(PREF_FLAG_BLOOM, 0);
    PrefSetFlag(PREF_FLAG_SSAO, 0);
    // 0x1D is what remains with bloom and SSAO off. Turning on bloom, FXAA and SSAO below adds
    // 0x62, which gives 0x7F.
    EXPECT_EQ(PrefGetPostProcessMask(), 0x1Du);
    PrefSetFlag(PREF_FLAG_BLOOM, 1);
    PrefSetFlag(PREF_FLAG_FXAA, 1);
    PrefSetFlag(PREF_FLAG_SSAO, 1);
    EXPECT_EQ(PrefGetPostProcessMask(), 0x7Fu);
}

TEST_F(PrefTest, WindowRecordsAndFramePositionsConvertBothWays) {
    // Visibility is not part of a frame position, so the conversion takes it from the window's
    // current state; it appears as bit 0x1 below.
    PrefSetWindowVisible(5, true);
    PrefFramePosition position{0x2B, {1, 2, 3, 4}};  // bits 0, 1, 3, 5
    PrefWindow w;
    PrefWindowFromPosition(5, position, &w);
    // The position bits appear one place higher: 0x2B << 1 is 0x56, and with the visible bit 0x57.
    EXPECT_EQ(w.flags, 0x1u | 0x2 | 0x4 | 0x10 | 0x40);
    EXPECT_EQ(w.v[0], 1.0f);
    // The second and fourth coordinates change places between the two forms: {1, 2, 3, 4} becomes
    // {1, 4, 3, 2}, and converting back has to undo it.
    EXPECT_EQ(w.v[1], 4.0f);
    EXPECT_EQ(w.v[2], 3.0f);
    EXPECT_EQ(w.v[3], 2.0f);
    PrefFramePosition back;
    PrefPositionFromWindow(w, &back);
    EXPECT_EQ(back.flags, position.flags);
    EXPECT_EQ(0, std::memcmp(back.p, position.p, sizeof(back.p)));
}

TEST_F(PrefTest, UiSizeNormalResetsTheScaleWithoutMarkingDirty) {
    PrefSetEnum(PREF_ENUM_UI_SCALE, 3);
    PrefSetValue(PREF_VALUE_MOBILE_UI_SCALE, 1);
    // Puts the unusual sizes in the file first, so that the restart has something to override.
    PrefFlush();
    ParamSetFlag(PARAM_FLAG_UISIZENORMAL, 1);
    Restart();
    EXPECT_EQ(PrefGetEnum(PREF_ENUM_UI_SCALE), 0u);
    EXPECT_EQ(PrefGetValue(PREF_VALUE_MOBILE_UI_SCALE), 2u);
    // Staying clean means no save of the override is pending, so the user's own sizes remain in
    // the file.
    EXPECT_FALSE(PrefIsDirty(LOCAL));
}

}  // namespace
