// The name creator: the modes a territory offers, the length limits and
// rule flags by creator type, and on the frame harness the rule lines and
// the validity of a table of names, the mode choice and its switch.
#include "Vh/Ui/UiNameCreator.h"

#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Frame/FrameMsg.h"
#include "Net/GameLib/NameRules.h"
#include "Vh/Net/Cli/GcSession.h"
#include "tests/TestUtil/Frame/EditType.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Calls the creator's free functions directly with a type, a territory and a mode, then drives a
// live creator frame through messages. The fixture puts the territory in the session before it
// creates the frame, types into the edit child, and reads the outcome from two sides: the images
// on the rule lines and the reply to the validity message. The territory is session state that
// outlives the frame, so the fixture sets it back to 0 at the end.
TEST(UiNameCreator, ModesLimitsAndRules) {
    unsigned modes[NAME_MODES] = {};
    struct Case {
        uint32_t type;
        uint32_t territory;
        std::vector<unsigned> modes;
    };
    // The order inside each list counts, because whole vectors are compared. Territory 1 gives a
    // character Korean and English but a tag Korean alone, so the type narrows the choice too;
    // territory 99 falls back to English.
    const Case cases[] = {
        {UI_NAME_CREATOR_CHARACTER, 0, {NAME_MODE_ENG}},
        {UI_NAME_CREATOR_CHARACTER, 1, {NAME_MODE_KOR, NAME_MODE_ENG}},
        {UI_NAME_CREATOR_GUILD, 4, {NAME_MODE_JPN, NAME_MODE_ENG}},
        {UI_NAME_CREATOR_TAG, 1, {NAME_MODE_KOR}},
        {UI_NAME_CREATOR_CHARACTER, 99, {NAME_MODE_ENG}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.territory);
        // The buffer is shared by all cases and not cleared between them, so entries from count
        // onward may be left from an earlier case and must not be read.
        const uint32_t count = UiNameCreatorGetModes(c.type, c.territory, modes);
        EXPECT_EQ(std::vector<unsigned>(modes, modes + count), c.modes);
    }
    struct Limits {
        uint32_t type;
        unsigned mode;
        unsigned min;
        unsigned max;
    };
    for (const Limits& l : {Limits{UI_NAME_CREATOR_CHARACTER, NAME_MODE_ENG, 3, 19},
                            Limits{UI_NAME_CREATOR_CHARACTER, NAME_MODE_CHS, 4, 16},
                            Limits{UI_NAME_CREATOR_GUILD, NAME_MODE_ENG, 3, 31},
                            Limits{UI_NAME_CREATOR_GUILD, NAME_MODE_JPN, 4, 16},
                            Limits{UI_NAME_CREATOR_TAG, NAME_MODE_KOR, 2, 4}}) {
        unsigned min = 0;
        unsigned max = 0;
        UiNameCreatorGetLimits(l.type, l.mode, &min, &max);
        EXPECT_EQ(min, l.min);
        EXPECT_EQ(max, l.max);
    }
    // 115 is 0x73, the flags 1, 2, 16, 32 and 64 together.
    EXPECT_EQ(UiNameCreatorGetRules(UI_NAME_CREATOR_TAG, NAME_MODE_ENG), 115u);
    EXPECT_EQ(UiNameCreatorGetRules(UI_NAME_CREATOR_CHARACTER, NAME_MODE_ENG),
              NameGetModeRules(NAME_MODE_ENG));
    // The table is searched in order; 16 and 32 select one check together.
    uint32_t consumed = 0;
    EXPECT_EQ(UiNameCreatorRuleCheck(0x30, &consumed), 2u);
    EXPECT_EQ(consumed, 0x30u);
    // 0x41 holds the flags 0x40 and 0x01, and the answer is the entry at index 0. For 0x80 no
    // entry matches, and the result is RULE_CHECKS, one past the last index.
    EXPECT_EQ(UiNameCreatorRuleCheck(0x41, &consumed), 0u);
    EXPECT_EQ(UiNameCreatorRuleCheck(0x80, &consumed), RULE_CHECKS);
    EXPECT_EQ(UiNameCreatorRuleText(UI_NAME_CREATOR_CHARACTER, 0, NAME_MODE_ENG, true), 1180u);
    EXPECT_EQ(UiNameCreatorRuleText(UI_NAME_CREATOR_CHARACTER, 2, NAME_MODE_ENG, false), 1197u);
    EXPECT_EQ(UiNameCreatorRuleText(UI_NAME_CREATOR_TAG, 2, NAME_MODE_ENG, true), 1204u);
    EXPECT_EQ(UiNameCreatorRuleText(UI_NAME_CREATOR_CHARACTER, 3, NAME_MODES, true), 3u);
}

namespace {

class UiNameCreatorTest : public CFrameHarness {
protected:
    void TearDown() override {
        // The creator goes before the harness is torn down, since Run still needs the harness. A
        // zero id means that no frame was made.
        Run([this] {
            if (m_creator)
                FrameDestroy(m_creator);
            GcSession().accountTerritory = 0;
        });
        CFrameHarness::TearDown();
    }
    void Create(uint32_t type, uint32_t territory) {
        Run([&] {
            // The territory must be stored first: the create call passes only the type, so the
            // creator takes its modes from the session.
            GcSession().accountTerritory = territory;
            m_creator = FrameCreate(FrameRootId(), 0, 4, UiNameCreatorProc, type, nullptr);
        });
        ASSERT_NE(m_creator, 0u);
    }
    void Type(const char16_t* text) {
        Run([&] { TestUtilEditType(FrameGetChild(m_creator, UI_NAME_CREATOR_CHILD_EDIT), text); });
    }
    bool Valid() {
        // Starts at 7, neither true nor false, so a message that nobody answers does not count as
        // valid; only a written 1 does.
        uint32_t valid = 7;
        Run([&] {
            FrameSendMsg(m_creator, UI_NAME_CREATOR_MSG_IS_VALID, 0,
                         reinterpret_cast<uintptr_t>(&valid));
        });
        return valid == 1;
    }
    // The shown rule lines by check, each "+" when met, "-" when not.
    std::string Rules() {
        std::string out;
        Run([&] {
            for (uint32_t check = 0; check < RULE_CHECKS; ++check) {
                const FrameId line =
                    FrameGetChild(m_creator, UI_NAME_CREATOR_CHILD_RULES_FIRST + check);
                // A missing line and a hidden one both give a dot, which keeps the string
                // RULE_CHECKS long and each position equal to its check index.
                if (!line || !FrameIsShown(line)) {
                    out += '.';
                    continue;
                }
                uint32_t image = 0;
                CtlImageListGetImage(FrameGetChild(line, UI_NAME_RULE_CHILD_IMAGE), nullptr,
                                     &image);
                out += image == UI_NAME_RULE_IMAGE_MET ? '+' : '-';
            }
        });
        return out;
    }
    bool Shown(uint32_t code) {
        bool shown = false;
        Run([&] { shown = FrameIsShown(FrameGetChild(m_creator, code)); });
        return shown;
    }

    FrameId m_creator = 0;
};

}  // namespace

// English character names: checks 0 (maximum), 1 (minimum), 2 (foreign
// characters and digits) and 4 (two words) show, met as the name allows.
TEST_F(UiNameCreatorTest, RuleLinesForATableOfNames) {
    Create(UI_NAME_CREATOR_CHARACTER, 0);
    EXPECT_FALSE(Shown(UI_NAME_CREATOR_CHILD_MODES)) << "one mode: no choice";
    EXPECT_FALSE(Shown(UI_NAME_CREATOR_CHILD_LABEL));
    EXPECT_TRUE(Shown(UI_NAME_CREATOR_CHILD_HINT)) << "the English hint";
    struct Case {
        const char16_t* name;
        const char* rules;
        bool valid;
    };
    // Positions 3 and 5 stay dots because those checks do not show for English. "Nova9 Reyes"
    // fails only check 2 by its digit; "Ab" is under the minimum of 3 and is a single word; the
    // last name has 10 + 1 + 11 = 22 characters, over the maximum of 19.
    const Case cases[] = {
        {u"Nova Reyes", "+++.+.", true},
        {u"Nova", "+++.-.", false},
        {u"Nova9 Reyes", "++-.+.", false},
        {u"Ab", "+-+.-.", false},
        {u"Abcdefghij Klmnopqrstu", "-++.+.", false},
    };
    // One creator serves all the cases, so typing has to replace the previous name, not add to it.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rules));
        Type(c.name);
        EXPECT_EQ(Rules(), c.rules);
        EXPECT_EQ(Valid(), c.valid);
    }
    // The edit still holds the 22-character name of the last case. A buffer of 8 leaves room for 7
    // characters and the terminator.
    char16_t name[8] = {};
    Run([&] {
        FrameSendMsg(m_creator, UI_NAME_CREATOR_MSG_GET_NAME, 8, reinterpret_cast<uintptr_t>(name));
    });
    EXPECT_EQ(std::u16string(name), u"Abcdefg") << "cut to the buffer";
}

// A territory with two modes offers the choice: simplified Chinese first,
// without a hint, with its native-script and no-blanks rules; switching to
// English shows its hint and two-words rule and hides the other two.
TEST_F(UiNameCreatorTest, ModeChoiceSwitchesRuleLines) {
    Create(UI_NAME_CREATOR_CHARACTER, 5);
    EXPECT_TRUE(Shown(UI_NAME_CREATOR_CHILD_MODES));
    EXPECT_TRUE(Shown(UI_NAME_CREATOR_CHILD_LABEL));
    EXPECT_FALSE(Shown(UI_NAME_CREATOR_CHILD_HINT));
    EXPECT_EQ(Rules(), "+-+-.+") << "empty: too short, no Chinese character";
    Run([&] {
        const FrameId modes = FrameGetChild(m_creator, UI_NAME_CREATOR_CHILD_MODES);
        // Index 1 is English, as the list follows the order of the territory's modes. The test
        // sends the selection notification to the creator itself, with the same index.
        CtlDropListSelect(modes, 1);
        FrameNotifyParent(modes, CTL_DROPLIST_NOTIFY_SELECTION, 1, 0);
    });
    EXPECT_TRUE(Shown(UI_NAME_CREATOR_CHILD_HINT));
    Type(u"Nova Reyes");
    EXPECT_EQ(Rules(), "+++.+.");
    EXPECT_TRUE(Valid());
}
