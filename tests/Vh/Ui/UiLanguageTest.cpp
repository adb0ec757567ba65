// The interface's languages: what a new text or audio language tells the
// other modules (the authentication server's language message among them),
// the rules of which languages a player may choose where, the preferred
// language, the alternate language that the language key holds, the
// account's check after login, and the languages start-up takes from the
// preferences.
#include "Vh/Ui/UiLanguage.h"

#include "Engine/Gr/GrDevice.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Ui.h"
#include "Vh/Ui/UiGame.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Gr/DdiRecorder.h"
#include "tests/TestUtil/Pref/PrefFakes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

Strings s_languageCalls;
// What the rules read.
struct LanguageWorld {
    uint32_t state = UI_STATE_GAME;
    bool gameMaster = false;
    uint32_t accountTerritory = 0;
    int32_t installTerritory = -1;
    uint32_t userLanguage = 0;
};
LanguageWorld s_languageWorld;

void Record(const std::string& what, uint32_t value) {
    s_languageCalls.push_back(what + " " + std::to_string(value));
}

constexpr UiLanguageHost s_recordingHost = {
    [](uint32_t pref, uint32_t value) { Record("pref " + std::to_string(pref), value); },
    [](uint32_t language) { Record("net", language); },
    [](int language) { Record("url", uint32_t(language)); },
    [](uint32_t language) { Record("mission text", language); },
    [](uint32_t language) { Record("mission audio", language); },
    [](uint32_t language) { Record("text", language); },
    [](uint32_t language, uint32_t flags) {
        Record("frame " + std::to_string(language) + " flags", flags);
    },
    [] { return s_languageWorld.state; },
    [] { return s_languageWorld.gameMaster; },
    [] { return s_languageWorld.accountTerritory; },
    [] { return s_languageWorld.installTerritory; },
    [] { return s_languageWorld.userLanguage; },
};

class UiLanguageTest : public ::testing::Test {
protected:
    void SetUp() override {
        UiLanguageReset();
        UiLanguageSetHost(&s_recordingHost);
        s_languageCalls.clear();
        s_languageWorld = LanguageWorld{};
    }
    void TearDown() override {
        UiLanguageReset();
        UiLanguageSetHost(nullptr);
    }
    static Strings Take() {
        Strings out;
        out.swap(s_languageCalls);
        return out;
    }
};

TEST_F(UiLanguageTest, StoreTellsEveryModuleOnceAndClearsNothingElse) {
    EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_TEXT), UI_LANGUAGE_NONE);
    UiLanguageStore(3, UI_LANGUAGE_TEXT);
    EXPECT_EQ(Take(), (Strings{"pref 10 3", "text 3", "net 3", "url 3", "mission text 3",
                               "frame 3 flags 0"}))
        << "the network client sends the language to the authentication server";
    UiLanguageStore(3, UI_LANGUAGE_TEXT);
    EXPECT_TRUE(Take().empty()) << "the same primary again changes nothing";
    UiLanguageStore(12, UI_LANGUAGE_TEXT);
    EXPECT_EQ(Take(), (Strings{"pref 10 12", "text 12", "net 12", "url 0", "mission text 12",
                               "frame 12 flags 0"}))
        << "the URL builder knows languages 0 to 10 only";
    EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_TEXT), 12u);

    UiLanguageStore(2, UI_LANGUAGE_AUDIO);
    EXPECT_EQ(Take(), (Strings{"mission audio 2", "pref 11 2"}));
    EXPECT_EQ(UiLanguageGetPrimary(UI_LANGUAGE_AUDIO), 2u);
    EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_TEXT), 12u) << "the uses are apart";
}

TEST_F(UiLanguageTest, ValidLanguagesPerUse) {
    const struct {
        uint32_t language;
        bool text, audio;
    } cases[] = {
        {0, true, true},
        {5, true, true},
        {6, true, false},
        {7, false, true},
        {17, true, false},
        {18, false, false},
        {UI_LANGUAGE_NONE, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(UiLanguageIsValid(c.language, UI_LANGUAGE_TEXT), c.text) << c.language;
        EXPECT_EQ(UiLanguageIsValid(c.language, UI_LANGUAGE_AUDIO), c.audio) << c.language;
    }
    EXPECT_FALSE(UiLanguageIsValid(0, UI_LANGUAGE_USES));
}

// Start-up stores the preferences' languages; one that is not valid for its
// use (a hand-edited file) or that the installation's territory refuses
// falls back to the first allowed one, and with none allowed (the
// territories whose players read language 7 before login) to the first
// valid one.
TEST_F(UiLanguageTest, StartupStoresThePreferencesLanguages) {
    // Start-up opens its window on the recording back end, on the game
    // thread.
    CDdiRecorder recorder{DDI_INTERFACE_GLES3};
    ASSERT_TRUE(CGameThread::Start());
    CPrefFakeHost host;
    s_languageWorld.state = UI_STATE_NONE;
    const struct {
        uint32_t text, audio;
        bool audioMatchesText;
        int32_t installTerritory;
        Strings calls;
    } cases[] = {
        {4,
         3,
         false,
         -1,
         {"pref 10 4", "text 4", "net 4", "url 4", "mission text 4", "frame 4 flags 0",
          "mission audio 3", "pref 11 3"}},
        {4,
         3,
         true,
         -1,
         {"pref 10 4", "text 4", "net 4", "url 4", "mission text 4", "frame 4 flags 0",
          "mission audio 4", "pref 11 4"}},
        {7,
         6,
         false,
         -1,
         {"pref 10 0", "text 0", "net 0", "url 0", "mission text 0", "frame 0 flags 0",
          "mission audio 0", "pref 11 0"}},
        {4,
         7,
         false,
         5,
         {"pref 10 0", "text 0", "net 0", "url 0", "mission text 0", "frame 0 flags 0",
          "mission audio 7", "pref 11 7"}},
    };
    ASSERT_TRUE(CGameThread::Run([&] {
        PrefSetLocalPath(u"/nonexistent/vh-ui-test/Prefs.ini");
        PrefStartup();
        for (const auto& c : cases) {
            s_languageWorld.installTerritory = c.installTerritory;
            PrefSetValue(PREF_VALUE_LANGUAGE, c.text);
            PrefSetValue(PREF_VALUE_LANGUAGE_AUDIO, c.audio);
            PrefSetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT, c.audioMatchesText);
            Take();
            ClientSettings settings{};
            GrDeviceResetInterfaceChoice();
            ASSERT_TRUE(UiStartup(nullptr, &settings));
            EXPECT_EQ(Take(), c.calls) << c.text;
            UiShutdown();
            GrDeviceShutdown();
            EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_TEXT), UI_LANGUAGE_NONE) << "shutdown forgets them";
        }
        PrefReset();
        PrefSetLocalPath(nullptr);
    }));
    CGameThread::Stop();  // other tests of this binary quit every context
}

// Which languages a player may choose: by use, by the interface's state, by
// the installation's territory before login and the account's after it.
TEST_F(UiLanguageTest, RulesByStateAndTerritory) {
    constexpr uint32_t T = UI_LANGUAGE_TEXT, A = UI_LANGUAGE_AUDIO;
    constexpr uint32_t OK = UI_LANGUAGE_ALLOWED;
    const struct {
        const char* name;
        uint32_t state;
        int32_t install;
        uint32_t account;
        bool gm;
        uint32_t language, use, reason;
    } cases[] = {
        {"7 is no text language at login", UI_STATE_PREGAME_LOGIN, 5, 0, false, 7, T, 2},
        {"7 is no text language in game", UI_STATE_GAME, -1, 5, false, 7, T, 2},
        {"7 is no text language for a GM", UI_STATE_GAME, -1, 5, true, 7, T, 2},
        {"7 is no text language in the store", UI_STATE_STORE, -1, 5, false, 7, T, 2},
        {"login: anything valid", UI_STATE_PREGAME_LOGIN, -1, 5, false, 17, T, OK},
        {"login in territory 5: no text", UI_STATE_PREGAME_LOGIN, 5, 0, false, 0, T, 4},
        {"no state in territory 6: no text", UI_STATE_NONE, 6, 0, false, 3, T, 4},
        {"login in territory 5: audio 0", UI_STATE_PREGAME_LOGIN, 5, 0, false, 0, A, OK},
        {"login in territory 5: audio 7", UI_STATE_NONE, 5, 0, false, 7, A, OK},
        {"login in territory 5: audio 2", UI_STATE_PREGAME_LOGIN, 5, 0, false, 2, A, 4},
        {"store: French", UI_STATE_STORE, -1, 0, false, 2, T, OK},
        {"store: Chinese traditional", UI_STATE_STORE, -1, 0, false, 6, T, 3},
        {"store: Russian", UI_STATE_STORE, -1, 0, false, 10, T, OK},
        {"store: past the servers' languages", UI_STATE_STORE, -1, 0, false, 17, T, 3},
        {"account 5: English text", UI_STATE_PREGAME_CHAR_SELECT, -1, 5, false, 0, T, 4},
        {"account 6: English audio", UI_STATE_GAME, -1, 6, false, 0, A, OK},
        {"account 6: audio 7", UI_STATE_GAME, -1, 6, false, 7, A, OK},
        {"account 6: German audio", UI_STATE_GAME, -1, 6, false, 3, A, 4},
        {"account 0: audio 7", UI_STATE_GAME, -1, 0, false, 7, A, 1},
        {"account 0: a GM hears 7", UI_STATE_GAME, -1, 0, true, 7, A, OK},
        {"account 0: the installation no longer counts", UI_STATE_GAME, 5, 0, false, 3, T, OK},
        {"audio 6 is no audio language", UI_STATE_GAME, -1, 0, false, 6, A, 2},
    };
    for (const auto& c : cases) {
        s_languageWorld.state = c.state;
        s_languageWorld.installTerritory = c.install;
        s_languageWorld.accountTerritory = c.account;
        s_languageWorld.gameMaster = c.gm;
        uint32_t reason = 99;
        EXPECT_EQ(UiLanguageCanUse(c.language, c.use, &reason), c.reason == OK) << c.name;
        EXPECT_EQ(reason, c.reason) << c.name;
        EXPECT_EQ(UiLanguageSet(c.language, c.use, nullptr), c.reason == OK) << c.name;
        EXPECT_EQ(UiLanguageGetPrimary(c.use) == c.language, c.reason == OK) << c.name;
        UiLanguageReset();
    }
    EXPECT_TRUE(UiLanguageIsRestricted(7));
    EXPECT_FALSE(UiLanguageIsRestricted(6));
}

// The preferred language: the system's when allowed, else the first allowed
// of the servers' languages, else the system's; applying it after login
// also mends an audio language the account may not hear.
TEST_F(UiLanguageTest, PreferredLanguageAndItsApplication) {
    const struct {
        const char* name;
        uint32_t state;
        int32_t install;
        uint32_t user, preferred;
    } cases[] = {
        {"the system's", UI_STATE_GAME, -1, 3, 3},
        {"7 is never a text language", UI_STATE_GAME, -1, 7, 0},
        {"the store refuses 6", UI_STATE_STORE, -1, 6, 0},
        {"nothing allowed: the system's", UI_STATE_PREGAME_LOGIN, 5, 7, 7},
    };
    for (const auto& c : cases) {
        s_languageWorld.state = c.state;
        s_languageWorld.installTerritory = c.install;
        s_languageWorld.userLanguage = c.user;
        EXPECT_EQ(UiLanguageGetPreferred(), c.preferred) << c.name;
    }

    s_languageWorld = LanguageWorld{};
    s_languageWorld.userLanguage = 2;
    UiLanguageStore(4, UI_LANGUAGE_TEXT);
    UiLanguageStore(7, UI_LANGUAGE_AUDIO);
    Take();
    UiLanguageApplyPreferred();
    EXPECT_EQ(Take(), (Strings{"pref 10 2", "text 2", "net 2", "url 2", "mission text 2",
                               "frame 2 flags 0", "mission audio 2", "pref 11 2"}))
        << "audio 7 outside its territories gives way to the text language";
    UiLanguageStore(3, UI_LANGUAGE_AUDIO);
    Take();
    UiLanguageApplyPreferred();
    EXPECT_TRUE(Take().empty()) << "an allowed audio language stays";

    // An account of territory 5 reads no text language: the text stays and
    // the audio goes to English.
    s_languageWorld.accountTerritory = 5;
    UiLanguageApplyPreferred();
    EXPECT_EQ(Take(), (Strings{"mission audio 0", "pref 11 0"}));
    EXPECT_EQ(UiLanguageGetPrimary(UI_LANGUAGE_TEXT), 2u);
}

// The language key while playing: down switches the text to English (or
// from English to the preferred language), up returns to the primary; the
// string cache and the frames follow each switch once, the primary's other
// followers never.
TEST_F(UiLanguageTest, LanguageKeyHoldsTheAlternate) {
    s_languageWorld.userLanguage = 2;
    UiLanguageStore(3, UI_LANGUAGE_TEXT);
    Take();
    UiLanguageAltDown();
    EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_TEXT), 0u) << "German switches to English";
    EXPECT_EQ(UiLanguageGetPrimary(UI_LANGUAGE_TEXT), 3u);
    EXPECT_EQ(Take(), (Strings{"text 0", "frame 0 flags 3"}));
    UiLanguageAltUp();
    EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_TEXT), 3u) << "released, German again";
    EXPECT_EQ(Take(), (Strings{"text 3", "frame 3 flags 2"}));
    UiLanguageAltUp();
    EXPECT_TRUE(Take().empty()) << "no alternate, nothing to restore";

    UiLanguageStore(0, UI_LANGUAGE_TEXT);
    Take();
    UiLanguageAltDown();
    EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_TEXT), 2u) << "English switches to the preferred";
    EXPECT_EQ(Take(), (Strings{"text 2", "frame 2 flags 2"}));
    UiLanguageStore(4, UI_LANGUAGE_TEXT);
    EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_TEXT), 4u) << "a new primary ends the alternate";
    Take();

    s_languageWorld.userLanguage = 0;
    UiLanguageStore(0, UI_LANGUAGE_TEXT);
    Take();
    UiLanguageAltDown();
    EXPECT_TRUE(Take().empty()) << "English with English preferred: nothing";

    // The toggles: between two languages, and to the preferred one.
    UiLanguageToggle(0, 5, UI_LANGUAGE_TEXT);
    EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_TEXT), 5u);
    UiLanguageToggle(0, 5, UI_LANGUAGE_TEXT);
    EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_TEXT), 0u);
    Take();
    UiLanguageStore(3, UI_LANGUAGE_AUDIO);
    UiLanguageToggle(3, 7, UI_LANGUAGE_AUDIO);
    EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_AUDIO), 3u) << "audio 7 is not this account's";
    UiLanguageToggle(3, 2, UI_LANGUAGE_AUDIO);
    EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_AUDIO), 2u);
    UiLanguageAltUp();
    EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_AUDIO), 3u) << "the key's release ends it too";
    s_languageWorld.userLanguage = 8;
    UiLanguageStore(4, UI_LANGUAGE_TEXT);
    UiLanguageSetAlternatePreferred();
    EXPECT_EQ(UiLanguageGet(UI_LANGUAGE_TEXT), 8u);
}

// After login: only language 7 refused outside its territories asks for a
// word to the player; any refusal applies the preferred languages.
TEST_F(UiLanguageTest, AccountCheckAfterLogin) {
    uint32_t refused = 99;
    EXPECT_FALSE(UiLanguageCheckAccount(&refused)) << "nothing chosen yet";
    s_languageWorld.state = UI_STATE_PREGAME_CHAR_SELECT;
    s_languageWorld.userLanguage = 3;
    UiLanguageStore(2, UI_LANGUAGE_TEXT);
    UiLanguageStore(7, UI_LANGUAGE_AUDIO);
    EXPECT_TRUE(UiLanguageCheckAccount(&refused));
    EXPECT_EQ(refused, 7u);
    EXPECT_EQ(UiLanguageGetPrimary(UI_LANGUAGE_TEXT), 3u);
    EXPECT_EQ(UiLanguageGetPrimary(UI_LANGUAGE_AUDIO), 3u);
    EXPECT_FALSE(UiLanguageCheckAccount(&refused)) << "allowed now";

    s_languageWorld.accountTerritory = 6;
    Take();
    EXPECT_FALSE(UiLanguageCheckAccount(&refused)) << "a territory's own rule, no notice";
    EXPECT_EQ(UiLanguageGetPrimary(UI_LANGUAGE_AUDIO), 0u);
}

}  // namespace
