// The skill stat: the table of stat types (icon, value text, tooltip text)
// over rows made for the test, the adrenaline rounding, and one stat frame
// with its icon, text and tooltip.
#include "Vh/Ui/Game/Controls/GmCtlSkStat.h"

#include "Engine/Controls/CtlImg.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameImageList.h"
#include "Vh/Const/ConstSkill.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The first energy index whose cost is not 0, and that cost.
uint32_t GmCtlSkStatTestEnergyIndex(uint32_t* cost) {
    // The cost is written on each pass, so at the return it belongs to the returned index. If no
    // index has a cost, the result is 0 and the cost stays 0, which the caller has to check.
    for (uint32_t index = 0; index < CONST_SKILL_ENERGY_COSTS; ++index)
        if ((*cost = *ConstSkillGetEnergy(index)) != 0)
            return index;
    return 0;
}

std::string GmCtlSkStatTestValue(const ConstSkill& row, uint32_t type) {
    TextBuffer buffer;
    return CodedToTextEscaped(GmCtlSkStatValueText(row, type, &buffer));
}

TEST(GmCtlSkStat, StatTypesTable) {
    uint32_t energy = 0;
    ConstSkill row{};
    row.adrenaline = 100;
    // The row holds an index into the energy table, not the cost itself, while the expected text
    // for type 3 shows the cost.
    row.energy = uint8_t(GmCtlSkStatTestEnergyIndex(&energy));
    row.healthSacrifice = 17;
    row.activation = 1.5f;
    row.recharge = 20;
    ASSERT_NE(energy, 0u);
    struct Case {
        uint32_t type;
        uint32_t icon;
        std::string value;
        uint32_t tip;
    };
    // The values follow from the row above: adrenaline 100 gives 4 strikes of 25, and 1.5 s gives
    // a whole 1 plus a half sign. Types 0 and 8 expect the bare text 3, and type 9 shows a 0.
    const Case cases[] = {
        {0, 8, "3", 3},
        {1, 4, "4(1=4)", 905},
        {2, 5, "858(10=[4(1=5)])", 906},
        {3, 1, "4(1=" + std::to_string(energy) + ")", 907},
        {4, 7, "858(10=[4(1=17)])", 73188},
        {5, 2, "4(1=1) + 8(7=\"\\u00bd\")", 910},
        {6, 3, "4(1=20)", 908},
        {7, 0, "5(1=1)", 909},
        {8, 6, "3", 3},
        {9, 10, "4(1=0)", 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GmCtlSkStatIcon(c.type), c.icon) << c.type;
        EXPECT_EQ(GmCtlSkStatTipTextId(c.type), c.tip) << c.type;
        EXPECT_EQ(GmCtlSkStatTestValue(row, c.type), c.value) << c.type;
    }
}

TEST(GmCtlSkStat, AdrenalineCountsWholeStrikesRoundedUp) {
    // 101 / 25 is 4.04 and rounds up to 5, and 1 still costs a whole strike. 0x10064 must give the
    // same 4 as 100 (0x64), so bits above the low 16 don't count.
    const uint32_t cases[][2] = {{100, 4}, {101, 5}, {25, 1}, {1, 1}, {0x10064, 4}};
    for (const auto& c : cases) {
        ConstSkill row{};
        row.adrenaline = c[0];
        EXPECT_EQ(GmCtlSkStatTestValue(row, GM_CTL_SK_STAT_ADRENALINE),
                  "4(1=" + std::to_string(c[1]) + ")")
            << c[0];
    }
}

TEST(GmCtlSkStat, ActivationInQuarterSeconds) {
    // 0.1 s rounds up to a quarter and reads like 0.25 s. Below one second the whole part is the
    // text 1 instead of a number, and 2.75 s splits into 2 and three quarters.
    const std::pair<float, std::string> cases[] = {
        {0.0f, "1"},      {0.25f, "1 + 8(7=\"\\u00bc\")"},      {0.1f, "1 + 8(7=\"\\u00bc\")"},
        {2.0f, "4(1=2)"}, {2.75f, "4(1=2) + 8(7=\"\\u00be\")"},
    };
    for (const auto& [seconds, text] : cases) {
        ConstSkill row{};
        row.activation = seconds;
        EXPECT_EQ(GmCtlSkStatTestValue(row, GM_CTL_SK_STAT_ACTIVATION), text) << seconds;
    }
}

using GmCtlSkStatFrame = CFrameHarness;

TEST_F(GmCtlSkStatFrame, IconTextAndTipOfAStat) {
    // Any skill with a recharge of 20 will do, as the tooltip expected below contains that number.
    uint32_t skill = 0;
    for (uint32_t id = 1; id < SKILLS && !skill; ++id)
        if (ConstSkillGetData(id)->recharge == 20)
            skill = id;
    ASSERT_TRUE(skill);
    Run([&] {
        const GmCtlSkStatCreate create{skill, GM_CTL_SK_STAT_RECHARGE};
        const FrameId stat =
            FrameCreate(0, 0, 3, GmCtlSkStatProc, reinterpret_cast<uintptr_t>(&create), u"Stat");
        ASSERT_TRUE(stat);
        // 99 is no expected icon index, so a call that leaves it unwritten fails the check. The 3
        // is the icon of type 6 in the table test.
        uint32_t index = 99;
        CtlImageListGetImage(FrameGetChild(stat, GM_CTL_SK_STAT_CHILD_ICON), nullptr, &index);
        EXPECT_EQ(index, 3u);
        EXPECT_TRUE(FrameGetChild(stat, GM_CTL_SK_STAT_CHILD_TEXT));
        EXPECT_TRUE(FrameHasTip(stat));
        TextBuffer tip;
        EXPECT_EQ(CodedToText(GmCtlSkStatTipText(skill, GM_CTL_SK_STAT_RECHARGE, &tip)),
                  "908(10=[4(1=20)])");
        FrameDestroy(stat);
    });
    Tick(0);
}

}  // namespace
