// The language table: the user's locale (LC_MESSAGES) picks the first
// language of the list, codes are checked and validated against it, and
// every code names its texts.
#include "Vh/Lang/Lang.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

// Sets the locale variables for one test and puts the old ones back.
class CLocaleEnv {
public:
    explicit CLocaleEnv(const char* messages) {
        for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            const char* old = getenv(name);
            m_saved.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
            unsetenv(name);
        }
        setenv("LC_MESSAGES", messages, 1);
        setenv("LANG", "fr_FR.UTF-8", 1);  // read only when LC_MESSAGES is empty
    }
    ~CLocaleEnv() {
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name, value->c_str(), 1);
            else
                unsetenv(name);
        }
        LangInitialize(0);
    }
    CLocaleEnv(const CLocaleEnv&) = delete;
    CLocaleEnv& operator=(const CLocaleEnv&) = delete;

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> m_saved;
};

std::vector<uint32_t> List() {
    std::vector<uint32_t> out;
    for (unsigned i = 0; i < LangGetCount(); ++i)
        out.push_back(LangGetCode(i));
    return out;
}

const std::vector<uint32_t> BASE = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 17};

TEST(Lang, UserLocaleComesFirst) {
    struct Case {
        const char* messages;
        uint32_t first;
    };
    const Case cases[] = {
        {"de_DE.UTF-8", 3},
        {"ko_KR.UTF-8", 1},
        {"fr_CA", 2},
        {"it_IT@euro", 4},
        {"ca_ES.UTF-8", 5},
        {"zh_TW.UTF-8", 6},
        {"zh_HK", 6},
        {"zh_CN.GB18030", 7},
        {"ja_JP.UTF-8", 8},
        {"pl_PL", 9},
        {"ru_RU.KOI8-R", 10},
        // English, languages the game has no texts for, and garbage: the base list.
        {"C", 0},
        {"en_US.UTF-8", 0},
        {"pt_BR.UTF-8", 0},
        {"zh", 0},
        {"../..", 0},
        // An empty value counts as unset: LANG (French here) decides.
        {"", 2},
    };
    for (const Case& c : cases) {
        CLocaleEnv env(c.messages);
        LangInitialize();
        std::vector<uint32_t> expected{c.first};
        for (uint32_t code : BASE)
            if (code != c.first)
                expected.push_back(code);
        EXPECT_EQ(List(), expected) << "LC_MESSAGES=" << c.messages;
    }
}

TEST(Lang, ValidationFallsBackToTheUserLanguage) {
    struct Case {
        uint32_t user;
        uint32_t code;
        uint32_t result;
    };
    const Case cases[] = {
        {8, 6, 0},  // Chinese traditional is no choice; Japanese is none either
        {2, 6, 2},  // ... French is
        {0, 7, 7},  {9, 5, 5},          {7, 17, 7},
        {10, 8, 0}, {2, 0xffffffff, 2}, {17, 11, 0},  // a table code that is not a choice
    };
    for (const Case& c : cases) {
        LangInitialize(c.user);
        EXPECT_EQ(LangValidate(c.code), c.result) << "user " << c.user << ", code " << c.code;
    }
    LangInitialize(0);

    std::vector<uint32_t> valid;
    for (uint32_t code = 0; code < 20; ++code)
        if (LangIsValid(code))
            valid.push_back(code);
    EXPECT_EQ(valid, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 7}));
}

TEST(Lang, NameTexts) {
    struct Case {
        uint32_t code;
        uint32_t name;
        uint32_t altName;
    };
    const Case cases[] = {
        {0, 2563, 57796},
        {3, 2566, 57799},
        {6, 2569, 57802},
        {7, 2570, 57803},
        {8, 57795, 57804},
        {9, 44179, 57805},
        {10, 58781, 58782},
        {17, 2572, 57806},
        {11, LANG_NO_TEXT, LANG_NO_TEXT},
        {0xffffffff, LANG_NO_TEXT, LANG_NO_TEXT},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LangGetNameTextId(c.code), c.name) << c.code;
        EXPECT_EQ(LangGetAltNameTextId(c.code), c.altName) << c.code;
    }
}

}  // namespace
