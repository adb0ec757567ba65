#include "Vh/Const/ConstKey.h"

#include "Base/Os/Input.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

namespace {

// A layout where key 10 types 'q', key 11 a blank, key 12 a control
// character, key 100 (a keypad key) '5' and every other key nothing.
char16_t FakeLayout(uint32_t key) {
    switch (key) {
        case 10:
            return u'q';
        case 11:
            return u' ';
        case 12:
            return 0x1b;
        case 100:
            return u'5';
        default:
            return 0;
    }
}

class ConstKey : public testing::Test {
protected:
    void SetUp() override {
        ConstKeySetCharProc(FakeLayout);
    }
    void TearDown() override {
        ConstKeySetCharProc(nullptr);
    }
    // The name text's id alone, without parameters.
    static std::string Id(const char16_t* coded) {
        const std::string text = CodedToText(coded);
        return text.substr(0, text.find('('));
    }
};

}  // namespace

TEST_F(ConstKey, KeysThatTypeACharacterAreShownAsIt) {
    EXPECT_EQ(CodedToText(ConstKeyGetName(10)), "8(7=\"q\")");
    // Blanks and control characters are not shown as characters.
    EXPECT_EQ(CodedToText(ConstKeyGetName(11)).find("8("), std::string::npos);
    EXPECT_EQ(CodedToText(ConstKeyGetName(12)).find("8("), std::string::npos);
}

TEST_F(ConstKey, NumberedFamilies) {
    struct Case {
        uint32_t key;
        const char* params;
    } cases[] = {
        {32, "(1=1)"},      {43, "(1=12)"},     {95, "(1=0)"},
        {100, "(1=5)"},  // keypad, never a character
        {107, "(1=1)"},     {111, "(1=5)"},     {129, "(1=1)"},
        {132, "(1=4)"},     {150, "(1=1)"},     {157, "(1=8)"},
        {164, "(1=1)"},     {171, "(1=8)"},     {180, "(1=1)"},
        {181, "(1=2)"},     {198, "(1=9)"},     {201, "(1=12)"},
        {229, "(1=1,2=1)"}, {233, "(1=5,2=1)"}, {236, "(1=8,2=1)"},
        {237, "(1=1,2=2)"}, {262, "(1=1,2=4)"}, {293, "(1=8,2=7)"},
    };
    for (const Case& c : cases) {
        const std::string text = CodedToText(ConstKeyGetName(c.key));
        EXPECT_EQ(text.substr(text.find('(')), c.params) << c.key;
    }
    // Codes between the families carry no number.
    for (uint32_t key : {44u, 105u, 106u, 128u, 133u, 253u, 261u, 294u, 297u})
        EXPECT_EQ(CodedToText(ConstKeyGetName(key)).find('('), std::string::npos) << key;
}

TEST_F(ConstKey, NamesAndDescriptionsAreDistinctTexts) {
    std::set<std::string> seen;
    for (uint32_t key = 0; key < CONST_KEYS_PHYSICAL; ++key)
        if (key != 10) {
            EXPECT_TRUE(seen.insert(Id(ConstKeyGetName(key))).second) << key;
        }
    for (uint32_t key = CONST_KEY_FIRST; key < CONST_KEY_TERM; ++key) {
        EXPECT_TRUE(seen.insert(Id(ConstKeyGetName(key))).second) << key;
        EXPECT_TRUE(seen.insert(Id(ConstKeyGetCommandDesc(key))).second) << key;
    }
    // Descriptions of numbered commands take the same numbers as their names.
    const std::string desc = CodedToText(ConstKeyGetCommandDesc(262));
    EXPECT_EQ(desc.substr(desc.find('(')), "(1=1,2=4)");
}

TEST_F(ConstKey, CodesThatNameNothingLogAndGiveTheEmptyText) {
    CLogCapture log;
    for (uint32_t key : {117u, 127u, CONST_KEY_TERM, 0xffffffffu}) {
        EXPECT_EQ(CodedToText(ConstKeyGetName(key)), "100298") << key;
        EXPECT_FALSE(log.Drain().empty()) << key;
    }
}

TEST_F(ConstKey, DescriptionsOfNonCommandsAssert) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(ConstKeyGetCommandDesc(CONST_KEY_FIRST - 1), Literal("key >= CONST_KEY_FIRST"));
    EXPECT_DEATH(ConstKeyGetCommandDesc(CONST_KEY_TERM), Literal("key < CONST_KEY_TERM"));
}

// Commands are bound to one key each, except the movement commands, which
// walk from the keys players expect: W and Up forward, S and Down back, A
// and Left, D and Right turn, Q and E strafe, R runs, X turns around; and
// the digits 1..8 use the skill bar's eight slots.
TEST_F(ConstKey, DefaultKeyMapBindsCommandsOnceAndTheMovementKeys) {
    const uint32_t* map = ConstKeyGetDefaultMap();
    const std::map<uint32_t, uint32_t> moves = {
        {OS_KEY_A + 'W' - 'A', 173},
        {OS_KEY_UP, 173},
        {OS_KEY_A + 'S' - 'A', 172},
        {OS_KEY_DOWN, 172},
        {OS_KEY_A, 162},
        {OS_KEY_LEFT, 162},
        {OS_KEY_A + 'D' - 'A', 163},
        {OS_KEY_RIGHT, 163},
        {OS_KEY_A + 'Q' - 'A', 145},
        {OS_KEY_A + 'E' - 'A', 146},
        {OS_KEY_A + 'R' - 'A', 183},
        {OS_KEY_A + 'X' - 'A', 177},
        {OS_KEY_0 + 1, 164},
        {OS_KEY_0 + 2, 165},
        {OS_KEY_0 + 3, 166},
        {OS_KEY_0 + 4, 167},
        {OS_KEY_0 + 5, 168},
        {OS_KEY_0 + 6, 169},
        {OS_KEY_0 + 7, 170},
        {OS_KEY_0 + 8, 171},
    };
    std::set<uint32_t> bound;
    for (uint32_t key = 0; key < CONST_KEYS_PHYSICAL; ++key) {
        if (const auto move = moves.find(key); move != moves.end()) {
            EXPECT_EQ(map[key], move->second) << key;
            continue;
        }
        if (map[key] == CONST_KEY_NONE)
            continue;
        EXPECT_TRUE(map[key] >= CONST_KEY_FIRST && map[key] < CONST_KEY_TERM) << key;
        EXPECT_TRUE(bound.insert(map[key]).second) << key;
        for (const auto& [moveKey, command] : moves)
            EXPECT_NE(map[key], command) << "key " << key << " also moves";
    }
    EXPECT_EQ(map[CONST_KEY_NONE], CONST_KEY_NONE);
    EXPECT_GT(bound.size(), 0u);
}
