// The interface's language store: what a new text or audio language tells
// the other modules (the authentication server's language message among
// them), and the languages start-up takes from the preferences.
#include "Vh/Ui/UiLanguage.h"

#include "Engine/Gr/GrDevice.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Ui.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Gr/DdiRecorder.h"
#include "tests/TestUtil/Pref/PrefFakes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

Strings s_languageCalls;

void Record(const std::string& what, uint32_t value) {
    s_languageCalls.push_back(what + " " + std::to_string(value));
}

constexpr UiLanguageHost s_recordingHost = {
    [](uint32_t pref, uint32_t value) { Record("pref " + std::to_string(pref), value); },
    [](uint32_t language) { Record("net", language); },
    [](int language) { Record("url", uint32_t(language)); },
    [](uint32_t language) { Record("mission text", language); },
    [](uint32_t language) { Record("mission audio", language); },
};

class UiLanguageTest : public ::testing::Test {
protected:
    void SetUp() override {
        UiLanguageReset();
        UiLanguageSetHost(&s_recordingHost);
        s_languageCalls.clear();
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
    EXPECT_EQ(Take(), (Strings{"pref 10 3", "net 3", "url 3", "mission text 3"}))
        << "the network client sends the language to the authentication server";
    UiLanguageStore(3, UI_LANGUAGE_TEXT);
    EXPECT_TRUE(Take().empty()) << "the same primary again changes nothing";
    UiLanguageStore(12, UI_LANGUAGE_TEXT);
    EXPECT_EQ(Take(), (Strings{"pref 10 12", "net 12", "url 0", "mission text 12"}))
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
// use (a hand-edited file) falls back to the first valid one.
TEST_F(UiLanguageTest, StartupStoresThePreferencesLanguages) {
    // Start-up opens its window on the recording back end, on the game
    // thread.
    CDdiRecorder recorder{DDI_INTERFACE_GLES3};
    ASSERT_TRUE(CGameThread::Start());
    CPrefFakeHost host;
    const struct {
        uint32_t text, audio;
        bool audioMatchesText;
        Strings calls;
    } cases[] = {
        {4,
         3,
         false,
         {"pref 10 4", "net 4", "url 4", "mission text 4", "mission audio 3", "pref 11 3"}},
        {4,
         3,
         true,
         {"pref 10 4", "net 4", "url 4", "mission text 4", "mission audio 4", "pref 11 4"}},
        {7,
         6,
         false,
         {"pref 10 0", "net 0", "url 0", "mission text 0", "mission audio 0", "pref 11 0"}},
    };
    ASSERT_TRUE(CGameThread::Run([&] {
        PrefSetLocalPath(u"/nonexistent/vh-ui-test/Prefs.ini");
        PrefStartup();
        for (const auto& c : cases) {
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

}  // namespace
