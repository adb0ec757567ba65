// The character data rules beyond the appearance word: attribute costs,
// experience steps, trainer prices.
#include "Vh/Char/CharData.h"

#include "tests/TestUtil/DeathPattern.h"

#include <gtest/gtest.h>

namespace {

TEST(CharData, AttributeCosts) {
    EXPECT_EQ(CharDataAttribGetRefund(0), 0u);
    EXPECT_EQ(CharDataAttribGetRefund(12), 20u);
    // The cost is that of the step from the given rank to the next, so at the top rank there is
    // only the no-step marker.
    EXPECT_EQ(CharDataAttribGetNextCost(7), 9u);
    EXPECT_EQ(CharDataAttribGetNextCost(12), CHAR_ATTRIB_NO_STEP);
    uint32_t total = 0;
    // Stops below the top rank, which keeps the marker out of the sum. Each step down must refund
    // exactly what the step up cost.
    for (uint32_t rank = 0; rank < CHAR_ATTRIB_RANK_MAX; ++rank) {
        total += CharDataAttribGetNextCost(rank);
        EXPECT_EQ(CharDataAttribGetRefund(rank + 1), CharDataAttribGetNextCost(rank));
    }
    EXPECT_EQ(total, 97u) << "rank 12 from 0";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Ranks 0 to 12 are valid, so 13 is the first index past the table.
    EXPECT_DEATH(CharDataAttribGetRefund(13), Literal("level < arrsize(s_attribPoints)"));
    EXPECT_DEATH(CharDataAttribGetNextCost(13), Literal("level < arrsize(s_attribPoints)"));
}

TEST(CharData, ExperienceRequirementsMeetAtTwentyTwo) {
    const uint32_t expected[] = {0, 2000, 4600, 7800, 11600};
    for (uint32_t n = 0; n < 5; ++n)
        EXPECT_EQ(CharDataExperienceGetSkillRequirement(n), expected[n]) << n;
    EXPECT_EQ(CharDataExperienceGetSkillRequirement(21), 168000u);
    EXPECT_EQ(CharDataExperienceGetSkillRequirement(22), 182600u);
    // Up to 22 each step is 600 larger than the last: 2000, 2600, and so on to 14600 from 21 to
    // 22. The next would be 15200, but 23 comes only 15000 after 22, where the linear part takes
    // over.
    EXPECT_EQ(CharDataExperienceGetSkillRequirement(23), 197600u);
}

TEST(CharData, ExperienceRange) {
    struct Case {
        uint32_t experience, current, next;
    };
    const Case cases[] = {
        {0, 0, 2000},
        {1999, 0, 2000},
        {2000, 2000, 4600},
        {182599, 168000, 182600},
        {182600, 182600, 197600},
        {197599, 182600, 197600},
    };
    for (const Case& c : cases) {
        // Set to 1 so that an expected 0 proves the call wrote it.
        uint32_t current = 1, next = 1;
        CharDataExperienceGetRange(c.experience, &current, &next);
        EXPECT_EQ(current, c.current) << c.experience;
        EXPECT_EQ(next, c.next) << c.experience;
    }
    // Every step boundary and its neighbours, through the float rounding of
    // the quadratic part.
    for (uint32_t n = 1; n < 80; ++n) {
        const uint32_t at = CharDataExperienceGetSkillRequirement(n);
        uint32_t current = 0, next = 0;
        CharDataExperienceGetRange(at - 1, &current, &next);
        EXPECT_EQ(next, at) << n;
        CharDataExperienceGetRange(at, &current, &next);
        EXPECT_EQ(current, at) << n;
    }
}

TEST(CharData, SkillPrices) {
    EXPECT_EQ(CharDataGetSkillPrice(0, false), 50u);
    EXPECT_EQ(CharDataGetSkillPrice(6, false), 125u);
    // The flag's price is not just half: 125 gives 60, not 62, though 1000 gives 500.
    EXPECT_EQ(CharDataGetSkillPrice(6, true), 60u);
    EXPECT_EQ(CharDataGetSkillPrice(14, true), 225u);
    EXPECT_EQ(CharDataGetSkillPrice(25, false), 1000u);
    EXPECT_EQ(CharDataGetSkillPrice(25, true), 500u);
}

}  // namespace
