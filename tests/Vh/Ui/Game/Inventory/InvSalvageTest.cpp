// The salvage window's chance of a component: the ranks of the two salvage
// titles through the single-precision 0.03, truncated toward zero, and the
// kit kind that never salvages a component. The window itself runs end to
// end in GmViewMsgConnTest.cpp.
#include "Vh/Ui/Game/Inventory/InvSalvage.h"

#include <gtest/gtest.h>

namespace {

TEST(InvSalvage, ChanceFromTheTwoTitleRanks) {
    struct Case {
        uint32_t a, b, tool, chance;
    };
    const Case cases[] = {
        {0, 0, 2, 50},  {3, 2, 2, 35},
        {13, 0, 2, 11},                 // 11.0000009 with the single-precision 0.03, not 10.9999999
        {6, 7, 3, 11},  {17, 0, 2, 0},  // -0.9999989 truncated toward zero
        {10, 10, 2, 0},                 // far below zero: none, never a wrapped count
        {3, 2, 6, 0},                   // that kit never salvages a component
        {0, 0, 6, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InvSalvageChance(c.a, c.b, c.tool), c.chance)
            << c.a << "+" << c.b << " kit " << c.tool;
}

}  // namespace
