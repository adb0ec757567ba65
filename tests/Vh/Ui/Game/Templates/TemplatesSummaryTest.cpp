// The template summary's texts against the character and mission clients fed
// by the scripted peer: the profession lines with their warning colour, the
// order of the attribute ranks, the skills shown in PvP and sealed-deck
// missions, and the texts of a stored template that cannot be read.
#include "Vh/Ui/Game/Templates/TemplatesSummary.h"

#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharCliInt.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstChar.h"
#include "Vh/Const/ConstItem.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Ui/Game/Templates/TemplatesHelpers.h"
#include "Vh/Ui/UiError.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/Vh/Char/Cli/CharCliTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t kTsPlayer = 7;  // the controlled character: player 7, agent 5
constexpr uint32_t kTsAgent = 5;
constexpr uint32_t kTsPrimary = 2;
constexpr uint32_t kTsSecondary = 3;
constexpr uint32_t kTsOther = 5;

uint32_t TsAttribOf(uint32_t profession) {
    for (uint32_t a = 0; a < CHAR_ATTRIBS; ++a)
        if (ConstAttribGetProfession(a) == profession)
            return a;
    ADD_FAILURE() << "no attribute of profession " << profession;
    return 0;
}
uint32_t TsPvpItemOf(uint32_t profession) {
    for (uint32_t i = 1; i < ITEM_PVP_ITEM_COUNT; ++i)
        if (ConstItemPvpGetItem(i)->profession == profession)
            return i;
    ADD_FAILURE() << "no PvP item of profession " << profession;
    return 0;
}

AccountTemplateDataSkill TsSkillTemplate(uint32_t primary, uint32_t secondary,
                                         std::vector<std::pair<uint32_t, uint32_t>> ranks) {
    AccountTemplateDataSkill data{};
    data.profPrimary = primary;
    data.profSecondary = secondary;
    for (auto [attrib, rank] : ranks) {
        data.attrib[data.attribCount] = attrib;
        data.attribValue[data.attribCount++] = rank;
    }
    return data;
}

std::string TsText(const char16_t* coded) {
    return coded ? CodedToText(coded) : "(hidden)";
}
std::string TsName(uint32_t profession) {
    return TsText(TextEncodeId(ConstCharGetProfessionName(profession)));
}
std::string TsWarn(const std::string& inner) {
    const std::string open =
        TsText(TextEncodeFormat(UI_TEXT_LITERAL, {TextStr(TEXT_PARAM_STR1, u"<c=@Warning>")}));
    const std::string close =
        TsText(TextEncodeFormat(UI_TEXT_LITERAL, {TextStr(TEXT_PARAM_STR1, u"</c>")}));
    return open + " + " + inner + " + " + close;
}

class TemplatesSummary : public CCharCliFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(CGameThread::Start());
        CCharCliFixture::SetUp();
        m_mission.playerId = kTsPlayer;
        ASSERT_NE(CreateControlled(), nullptr);
        ASSERT_EQ(Deliver(89, {kTsPlayer, kTsAgent, 0u, 0u, CHAR_SUMMARY_FLAG_PVP, 0u,
                               std::u16string(u"Me")}),
                  1u);
        ASSERT_EQ(CharCliAgentGetControlled(), kTsAgent);
        CharClient::CharCliGetContext()->professions.Set(kTsAgent, kTsPrimary, 0, 0);
        CharClient::CharCliGetContext()->professions.SetSecondaryBits(kTsAgent, 1u << kTsSecondary);
        m_mission.map = MISSION_MAP_OUTPOST;
    }
    void TearDown() override {
        CharCliContextReset();
        CCharCliFixture::TearDown();
    }
};

TEST_F(TemplatesSummary, SkillProfessionLineWarnsOnlyAgainstATarget) {
    const uint32_t secondaryAttrib = TsAttribOf(kTsSecondary);
    const uint32_t otherAttrib = TsAttribOf(kTsOther);
    const std::string two = std::to_string(TEMPLATES_SUMMARY_TEXT_TWO_PROFESSIONS);
    struct Case {
        const char* what;
        uint32_t target;
        AccountTemplateDataSkill data;
        std::string line;
    };
    const Case cases[] = {
        {"fits", kTsAgent, TsSkillTemplate(kTsPrimary, 0, {}), TsName(kTsPrimary)},
        {"another primary", kTsAgent, TsSkillTemplate(kTsOther, 0, {}), TsWarn(TsName(kTsOther))},
        {"another primary without a target", 0, TsSkillTemplate(kTsOther, 0, {}), TsName(kTsOther)},
        {"unused secondary is hidden", kTsAgent,
         TsSkillTemplate(kTsPrimary, kTsOther, {{TsAttribOf(kTsPrimary), 8}}), TsName(kTsPrimary)},
        {"open secondary", kTsAgent,
         TsSkillTemplate(kTsPrimary, kTsSecondary, {{secondaryAttrib, 8}}),
         two + "(10=[" + TsName(kTsPrimary) + "],11=[" + TsName(kTsSecondary) + "])"},
        {"secondary not open", kTsAgent, TsSkillTemplate(kTsPrimary, kTsOther, {{otherAttrib, 8}}),
         two + "(10=[" + TsName(kTsPrimary) + "],11=[" + TsWarn(TsName(kTsOther)) + "])"},
        {"no profession", kTsAgent, TsSkillTemplate(0, 0, {}), "3"},
        {"profession past the table", 0, TsSkillTemplate(CHAR_PROFESSIONS + 4, 0, {}), "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(TsText(TemplatesSummarySkillProfessionText(c.target, &c.data)), c.line);
    }
}

TEST_F(TemplatesSummary, EquipmentProfessionLineHiddenForAnyProfession) {
    struct Case {
        const char* what;
        uint32_t target, pvpItem;
        std::string line;
    };
    const Case cases[] = {
        {"armour for any profession", kTsAgent, TsPvpItemOf(CHAR_PROFESSIONS), "(hidden)"},
        {"own armour", kTsAgent, TsPvpItemOf(kTsPrimary), TsName(kTsPrimary)},
        {"another profession's armour", kTsAgent, TsPvpItemOf(kTsOther), TsWarn(TsName(kTsOther))},
        {"no target: judged against the controlled character", 0, TsPvpItemOf(kTsOther),
         TsWarn(TsName(kTsOther))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AccountTemplateDataEquip data{};
        data.itemCount = 1;
        data.item[0].slot = 2;
        data.item[0].pvpItemIndex = c.pvpItem;
        EXPECT_EQ(TsText(TemplatesSummaryEquipmentProfessionText(c.target, &data)), c.line);
    }
}

TEST(TemplatesSummaryText, AttributesNamedFromLowestRankEqualRanksLaterFirst) {
    const uint32_t a = 1;
    const uint32_t b = 2;
    const uint32_t c = 3;
    auto entry = [](uint32_t rank, uint32_t attrib) {
        return std::to_string(TEMPLATES_SUMMARY_TEXT_ATTRIB) + "(1=" + std::to_string(rank) +
               ",10=[" + TsText(TextEncodeId(ConstAttribGetNameTextId(attrib))) + "])";
    };
    // Ranks 12, 9, 12: 9, then the second 12, then the first 12.
    AccountTemplateDataSkill data = TsSkillTemplate(1, 0, {{a, 12}, {b, 9}, {c, 12}});
    EXPECT_EQ(TsText(TemplatesSummaryAttributeText(&data)),
              entry(9, b) + " + 9 + " + entry(12, c) + " + 9 + " + entry(12, a));

    // Attribute ids past the table (file data) are left out; none at all hides the text.
    data = TsSkillTemplate(1, 0, {{CHAR_ATTRIBS, 12}, {a, 5}});
    EXPECT_EQ(TsText(TemplatesSummaryAttributeText(&data)), entry(5, a));
    data = TsSkillTemplate(1, 0, {{CHAR_ATTRIBS + 3, 12}});
    EXPECT_EQ(TemplatesSummaryAttributeText(&data), nullptr);
    data.attribCount = 0;
    EXPECT_EQ(TemplatesSummaryAttributeText(&data), nullptr);
    data = TsSkillTemplate(1, 0, {{a, 5}});
    data.attribCount = 200;  // a count past the record is clamped
    EXPECT_NE(TemplatesSummaryAttributeText(&data), nullptr);
}

TEST(TemplatesSummaryText, ShownSkillInPvpAndSealedDeckMissions) {
    // A skill with a PvP counterpart, from the game tables.
    uint32_t base = 0;
    for (uint32_t s = 1; s < SKILLS && !base; ++s) {
        const ConstSkill* row = ConstSkillGetData(s);
        if (row && row->pairedSkill < SKILLS && !(row->flags & CONST_SKILL_FLAG_PAIRED_FORM))
            base = s;
    }
    ASSERT_NE(base, 0u) << "no skill with a PvP version in the tables";
    const uint32_t pvp = ConstSkillGetData(base)->pairedSkill;
    struct Case {
        uint32_t skill;
        bool pvpMission, sealed;
        uint32_t shown;
    };
    const Case cases[] = {
        {base, false, false, base},
        {base, true, false, pvp},
        {pvp, true, false, pvp},  // already the PvP version
        {TEMPLATES_SKILL_SEALED_BASE, false, false, TEMPLATES_SKILL_SEALED_BASE},
        {TEMPLATES_SKILL_SEALED_BASE, true, true, TEMPLATES_SKILL_SEALED},
        {0, true, true, 0},
        {SKILLS + 5, true, true, SKILLS + 5},  // file data past the table stays unread
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.skill << " pvp " << c.pvpMission << " sealed " << c.sealed);
        EXPECT_EQ(TemplatesSummaryShownSkill(c.skill, c.pvpMission, c.sealed), c.shown);
    }
}

TEST(TemplatesSummaryText, ReadErrorTexts) {
    EXPECT_EQ(TemplatesSummaryErrorTextId(ACCOUNT_TEMPLATE_ERROR_INVALID), 47349u);
    EXPECT_EQ(TemplatesSummaryErrorTextId(ACCOUNT_TEMPLATE_ERROR_FILE), 47351u);
    EXPECT_EQ(TemplatesSummaryErrorTextId(ACCOUNT_TEMPLATE_ERROR_NAME), 47350u);
    EXPECT_EQ(TemplatesSummaryErrorTextId(77), 47350u);
}

}  // namespace
