// The skill tooltip: the stats stand right to left in their order with
// their tops above the frame, the name and description below them; the
// description follows attribute and title changes only at the agent's rank
// and preference 50 always; the hero hints.
#include "Vh/Ui/Game/GmTipSkill.h"

#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharAttrib.h"
#include "Vh/Char/Cli/CharNotice.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/Controls/GmCtlSkStat.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

// The stat types from right to left. The same numbers are the child codes of the stat frames in
// the tooltip, so the list serves both to choose skills and to walk the frames.
constexpr uint32_t GM_TIP_SKILL_TEST_ORDER[] = {6, 5, 1, 3, 9, 4, 7};

// The frame fixture for the skill tooltip, with the preferences started around each test.
class GmTipSkillFrame : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        TestFont();
        // The descriptions read the concise-description preference.
        Run([] {
            // The path is set before PrefStartup and names a place that is not expected to exist,
            // so the descriptions do not depend on a preferences file of the machine.
            PrefSetLocalPath(u"/nonexistent/vh-gm-tip-skill-test/Prefs.ini");
            PrefStartup();
        });
    }
    void TearDown() override {
        Run([] {
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        CFrameHarness::TearDown();
    }
    // The record is passed on by address. Callers may hand in a braced temporary, since it lives
    // until Create returns.
    FrameId Create(const TipSkillMsgCreate& create) {
        FrameId tip = 0;
        Run([&] {
            tip = FrameCreate(0, 0, 9, GmTipSkillProc, reinterpret_cast<uintptr_t>(&create),
                              u"SkillTip");
            const float offset[2] = {100, 100}, size[2] = {400, 120};
            FrameSetRect(tip, offset, size);
        });
        Tick(16);
        return tip;
    }
    // Returns the description in coded form, or an empty string when the control holds no text.
    std::string Description(FrameId tip) {
        std::string text;
        Run([&] {
            TArray<char16_t> coded;
            CtlTextMlGetCodedText(FrameGetChild(tip, GM_TIP_SKILL_CHILD_DESCRIPTION), &coded);
            text = coded.Count() ? CodedToText(coded.Ptr()) : "";
        });
        return text;
    }
    // Puts text 999 in place of the description, so that a recomposition shows even when it yields
    // the same text as before.
    void Scribble(FrameId tip) {
        Run([&] {
            CtlTextMlSetText(FrameGetChild(tip, GM_TIP_SKILL_CHILD_DESCRIPTION), TextEncodeId(999));
        });
    }
    // Each tooltip is removed before the next is made, so that a later broadcast does not reach an
    // old one. The tick of 0 runs the harness without adding time.
    void Destroy(FrameId tip) {
        Run([&] { FrameDestroy(tip); });
        Tick(0);
    }
};

TEST_F(GmTipSkillFrame, StatsStandRightToLeftInTheirOrder) {
    // For each stat type, the table's skill with it and the most others.
    std::set<uint32_t> skills;
    // Few skills with many stats test the order best. The set drops repeats, as one skill may be
    // the best for several types.
    for (const uint32_t type : GM_TIP_SKILL_TEST_ORDER) {
        uint32_t best = 0, bestCount = 0;
        for (uint32_t id = 1; id < SKILLS; ++id) {
            uint32_t types[GM_CTL_SKILL_STAT_TYPES];
            const uint32_t count = GmTipSkillStatTypes(id, types);
            // Only the first count entries of the array are filled, so the search stops there. The
            // strict comparison keeps the lowest id among equals, and since ids start at 1, a best
            // of 0 means that no skill has the type.
            if (std::find(types, types + count, type) != types + count && count > bestCount) {
                best = id;
                bestCount = count;
            }
        }
        if (best)
            skills.insert(best);
    }
    ASSERT_GE(skills.size(), 2u);
    std::set<uint32_t> seen;
    for (const uint32_t skill : skills) {
        const FrameId tip = Create({skill, 0, TIP_SKILL_POWER_GIVEN_RANK, 0, 3});
        Run([&] {
            float frame[4], client[4], clip[4];
            FrameGetRects(tip, frame, client, clip);
            // The edge starts at the client's right side and moves to the left side of each stat
            // found. If it starts at 500 and the first stat is 40 wide, the next must end at 460,
            // so neither gaps nor overlaps pass.
            float right = client[2];
            uint32_t placed = 0;
            for (const uint32_t type : GM_TIP_SKILL_TEST_ORDER) {
                const FrameId stat = FrameGetChild(tip, type);
                // A type the skill lacks has no child frame. It is passed over without moving the
                // edge, so it may not leave a hole in the row.
                if (!stat)
                    continue;
                seen.insert(type);
                float rect[4], inner[4], cut[4];
                FrameGetRects(stat, rect, inner, cut);
                EXPECT_NEAR(rect[2], right, 0.01f) << "skill " << skill << " type " << type;
                EXPECT_NEAR(rect[3], client[3] + 4, 0.01f) << "its top 4 above the frame's";
                EXPECT_GE(rect[2] - rect[0], 35.0f - 0.01f) << "at least 35 wide";
                right = rect[0];
                ++placed;
            }
            uint32_t types[GM_CTL_SKILL_STAT_TYPES];
            // The walk skips missing frames silently. Comparing the counts catches a stat that the
            // skill has but the tooltip did not create.
            EXPECT_EQ(placed, GmTipSkillStatTypes(skill, types)) << skill;
            float name[4], nameClient[4], nameClip[4];
            FrameGetRects(FrameGetChild(tip, GM_TIP_SKILL_CHILD_NAME), name, nameClient, nameClip);
            EXPECT_NEAR(name[0], client[0], 0.01f) << "the name at the upper left";
            float text[4], textClient[4], textClip[4];
            FrameGetRects(FrameGetChild(tip, GM_TIP_SKILL_CHILD_DESCRIPTION), text, textClient,
                          textClip);
            // Rectangles are left, bottom, right, top with y going up. With the name's bottom at
            // 200, the description's top may be at 195 or lower.
            EXPECT_LE(text[3], name[1] - 5 + 0.01f) << "the description 5 below the name";
        });
        Destroy(tip);
    }
    // The table gives no skill an upkeep-value column (type 9).
    EXPECT_EQ(seen, (std::set<uint32_t>{1, 3, 4, 5, 6, 7}));
}

TEST_F(GmTipSkillFrame, PowerTypesFollowChangesOfTheirKind) {
    uint32_t skill = 0;
    // A skill with both an attribute and a title is preferred, so that one tooltip can test both
    // messages. An index at or above its limit means that the skill has none.
    for (uint32_t id = 1; id < SKILLS && !skill; ++id)
        if (ConstSkillGetData(id)->attribute < CHAR_ATTRIBS &&
            ConstSkillGetData(id)->title < TITLES)
            skill = id;
    // The fallback asks for an attribute only. The title step below is then left out.
    if (!skill)
        for (uint32_t id = 1; id < SKILLS && !skill; ++id)
            if (ConstSkillGetData(id)->attribute < CHAR_ATTRIBS)
                skill = id;
    ASSERT_TRUE(skill);
    const ConstSkill* row = ConstSkillGetData(skill);
    constexpr uint32_t AGENT = 7;
    for (const uint32_t power :
         {TIP_SKILL_POWER_AGENT_RANK, TIP_SKILL_POWER_RANGE, TIP_SKILL_POWER_GIVEN_RANK}) {
        // The same skill and agent are used for each power type, so only the power type decides
        // whether the description follows.
        const FrameId tip = Create({skill, 0, power, AGENT, 5});
        const std::string shown = Description(tip);
        EXPECT_FALSE(shown.empty());
        const bool follows = power == TIP_SKILL_POWER_AGENT_RANK;

        // Only the attribute's id is filled in. The rest stays zero, and the recomposed text is
        // still expected to equal the one first shown.
        CharAttrib attrib{};
        attrib.id = row->attribute;
        Scribble(tip);
        Run([&] {
            // The attribute is the right one and only the agent differs (8 instead of 7), so even
            // the agent-rank tooltip must keep the mark.
            const CharUiAttrib other{AGENT + 1, &attrib};
            FrameBroadcastMsg(FRAME_MSG_GAME + CHAR_UI_ATTRIB, reinterpret_cast<uintptr_t>(&other),
                              0);
        });
        EXPECT_EQ(Description(tip), "999") << "another agent's attribute, power " << power;
        // The mark is still there from the step before, so it is not set again.
        Run([&] {
            const CharUiAttrib mine{AGENT, &attrib};
            FrameBroadcastMsg(FRAME_MSG_GAME + CHAR_UI_ATTRIB, reinterpret_cast<uintptr_t>(&mine),
                              0);
        });
        EXPECT_EQ(Description(tip), follows ? shown : "999") << "attribute, power " << power;

        if (row->title < TITLES) {
            Scribble(tip);
            Run([&] {
                const uint32_t title = row->title;
                // This message carries a title and no agent, so there is no case of another agent
                // to test.
                FrameBroadcastMsg(FRAME_MSG_GAME + CHAR_UI_TITLE,
                                  reinterpret_cast<uintptr_t>(&title), 0);
            });
            EXPECT_EQ(Description(tip), follows ? shown : "999") << "title, power " << power;
        }

        // Preference 51 is the counterexample and must leave the mark, while the description's own
        // preference recomposes for all three power types.
        for (const uint32_t pref : {51u, GM_TIP_SKILL_DESCRIPTION_PREF}) {
            Scribble(tip);
            Run([&] {
                // Only the message is sent and the stored preference is not touched, which is why
                // the text comes back exactly as first shown.
                const PrefMsgValue msg{pref, 1};
                FrameBroadcastMsg(PREF_MSG_FLAG, reinterpret_cast<uintptr_t>(&msg), 0);
            });
            EXPECT_EQ(Description(tip), pref == GM_TIP_SKILL_DESCRIPTION_PREF ? shown : "999")
                << "preference " << pref << ", power " << power;
        }
        Destroy(tip);
    }
}

// GmTipSkillDescription needs no frame, so this test does without the fixture and starts and
// resets the preferences itself.
TEST(GmTipSkill, HeroHintsFollowTheDescription) {
    // The description reads the concise-description preference.
    PrefSetLocalPath(u"/nonexistent/vh-gm-tip-skill-test/Prefs.ini");
    PrefStartup();
    const uint32_t skill = 1;
    const std::string plain =
        CodedToText(GmTipSkillDescription({skill, 0, TIP_SKILL_POWER_GIVEN_RANK, 0, 0}));
    // Skill, power type and the other values are the same in all three calls. Only the flag
    // differs, so any difference in the text comes from the hint.
    const std::string disable = CodedToText(GmTipSkillDescription(
        {skill, TIP_SKILL_FLAG_SHOW_DISABLE_AI_HINT, TIP_SKILL_POWER_GIVEN_RANK, 0, 0}));
    const std::string enable = CodedToText(GmTipSkillDescription(
        {skill, TIP_SKILL_FLAG_SHOW_ENABLE_AI_HINT, TIP_SKILL_POWER_GIVEN_RANK, 0, 0}));
    EXPECT_EQ(plain.find("54515"), std::string::npos);
    // An empty description ("1") leaves the hint alone.
    const std::string head = plain == "1" ? "" : plain + " + ";
    // The hint follows the description after text 7, as in "<description> + 7 + 54515(10=[". The
    // match is fixed to the start and ends at the bracket, so the argument's content is not
    // compared.
    EXPECT_EQ(disable.rfind(head + "7 + 54515(10=[", 0), 0u) << disable;
    EXPECT_EQ(enable.rfind(head + "7 + 56680(10=[", 0), 0u) << enable;
    // The checks above do not leave the test when they fail, so this cleanup is reached even then.
    PrefReset();
    PrefSetLocalPath(nullptr);
}

}  // namespace
