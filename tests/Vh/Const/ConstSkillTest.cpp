/*
 * Checks the skill rules on small hand-made data: values by rank, energy costs, special types,
 * clashes on a skill bar and the order of each profession's attributes. The bar tests share one
 * helper that keeps the placed skills apart from the candidate and asks for its conflicts. The
 * answer is a bit mask in which bit n stands for slot n.
 */
#include "Vh/Const/ConstSkill.h"

#include <gtest/gtest.h>

#include <vector>

TEST(ConstSkill, ScaleValueFollowsTheLineThroughRanksZeroAndFifteen) {
    struct Case {
        // The result is value0 + (value15 - value0) * rank / 15, rounded to the nearest whole
        // number. Rank 20 from 10 to 0 would be 10 - 13.33 = -3.33, which must stop at 0 because
        // an unsigned result would wrap to a huge value.
        unsigned rank;
        uint32_t value0, value15, expected;
    } cases[] = {
        {0, 10, 40, 10},
        {15, 10, 40, 40},
        {5, 10, 40, 20},
        {1, 10, 40, 12},   // 2 rounds to 2
        {1, 10, 17, 10},   // 0.47 rounds down
        {2, 10, 17, 11},   // 0.93 rounds up
        {20, 10, 40, 50},  // past rank 15 the line goes on
        {15, 40, 10, 10},  // falling values
        {15, 5, 0, 0},
        {20, 10, 0, 0},  // below 0 gives 0
        {7, 0, CONST_SKILL_UNBOUNDED, 4666},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConstSkillScaleValue(c.rank, c.value0, c.value15), c.expected)
            << c.rank << " " << c.value0 << " " << c.value15;
}

TEST(ConstSkill, EnergyTable) {
    const uint32_t expected[] = {0,  1,  2,  3,  4,  5,  6,   7,   8,         9,
                                 10, 15, 25, 40, 60, 90, 135, 200, 0xffffffff};
    // The index is a cost code, not the cost: codes 0 to 10 equal their cost, but code 11 already
    // means 15. The array needs one entry per code, since the constant bounds the loop.
    for (unsigned i = 0; i < CONST_SKILL_ENERGY_COSTS; ++i)
        EXPECT_EQ(*ConstSkillGetEnergy(i), expected[i]) << i;
}

TEST(ConstSkill, SpecialTypes) {
    std::vector<uint32_t> special;
    for (uint32_t type = 0; type < 40; ++type)
        if (ConstSkillIsSpecialType(type))
            special.push_back(type);
    EXPECT_EQ(special, (std::vector<uint32_t>{3, 15, 16, 20}));
}

namespace {

// The slots point into rows of the same object, so a copied Bar would still point at the old one.
// The extra last row holds the candidate, which therefore never overwrites a placed skill. An
// empty slot is null.
struct Bar {
    ConstSkill rows[CHAR_SKILL_HOTKEYS + 1] = {};
    const ConstSkill* slots[CHAR_SKILL_HOTKEYS] = {};

    ConstSkill& Put(unsigned slot, uint32_t id, uint32_t flags = 0, uint8_t title = TITLES) {
        rows[slot] = {};
        rows[slot].id = id;
        rows[slot].flags = flags;
        rows[slot].title = title;
        slots[slot] = &rows[slot];
        return rows[slot];
    }
    // The candidate is only tested and never enters the bar, so several calls in a row see the
    // same slots.
    uint8_t Place(uint32_t id, unsigned slot, uint32_t flags = 0, uint8_t title = TITLES) {
        ConstSkill& skill = rows[CHAR_SKILL_HOTKEYS];
        skill = {};
        skill.id = id;
        skill.flags = flags;
        skill.title = title;
        return ConstSkillGetConflictsOfRows(skill, slot, slots);
    }
};

}  // namespace

TEST(ConstSkill, TheSameSkillTwiceConflictsUnlessRepeatable) {
    Bar bar;
    bar.Put(3, 100);
    EXPECT_EQ(bar.Place(100, 5), 1u << 3);
    // Placing it where it already stands still marks that slot.
    EXPECT_EQ(bar.Place(100, 3), 1u << 3);
    bar.Put(3, 100, CONST_SKILL_FLAG_REPEATABLE);
    EXPECT_EQ(bar.Place(100, 5, CONST_SKILL_FLAG_REPEATABLE), 0);
    EXPECT_EQ(bar.Place(101, 5), 0);
}

TEST(ConstSkill, OnePerBarSkillsConflictOutsideTheTargetSlot) {
    Bar bar;
    bar.Put(2, 10, CONST_SKILL_FLAG_ONE_PER_BAR);
    bar.Put(6, 11);
    EXPECT_EQ(bar.Place(12, 4, CONST_SKILL_FLAG_ONE_PER_BAR), 1u << 2);
    EXPECT_EQ(bar.Place(12, 2, CONST_SKILL_FLAG_ONE_PER_BAR), 0);  // replaces it
    // The rule needs the flag on both skills; a plain candidate may join a bar that holds a
    // one-per-bar skill.
    EXPECT_EQ(bar.Place(12, 4), 0);
    // A repeatable skill of that kind still meets the one-per-bar rule.
    bar.Put(2, 12, CONST_SKILL_FLAG_ONE_PER_BAR | CONST_SKILL_FLAG_REPEATABLE);
    EXPECT_EQ(bar.Place(12, 4, CONST_SKILL_FLAG_ONE_PER_BAR | CONST_SKILL_FLAG_REPEATABLE),
              1u << 2);
}

TEST(ConstSkill, LimitedSkillsMarkTheThirdAndLaterCountingFromSlotSeven) {
    Bar bar;
    for (unsigned slot : {7u, 5u, 2u, 0u})
        bar.Put(slot, 200 + slot, CONST_SKILL_FLAG_LIMITED);
    // Counting down, slots 7 and 5 are the first two limited skills and may stay; slots 2 and 0
    // are the third and fourth, so the mask is 4 + 1 = 5.
    EXPECT_EQ(bar.Place(300, 1, CONST_SKILL_FLAG_LIMITED), (1u << 2) | (1u << 0));
    // The target slot does not count.
    EXPECT_EQ(bar.Place(300, 5, CONST_SKILL_FLAG_LIMITED), 1u << 0);
    EXPECT_EQ(bar.Place(300, 1), 0);
}

TEST(ConstSkill, RivalTitlesExcludeEachOther) {
    Bar bar;
    bar.Put(0, 1, 0, CONST_SKILL_TITLE_RIVAL_A);
    bar.Put(1, 2, 0, CONST_SKILL_TITLE_RIVAL_B);
    bar.Put(2, 3, 0, 7);
    // Only the opposite rival clashes: B marks slot 0, which holds A, and leaves the other B in
    // slot 1 alone.
    EXPECT_EQ(bar.Place(9, 4, 0, CONST_SKILL_TITLE_RIVAL_B), 1u << 0);
    EXPECT_EQ(bar.Place(9, 4, 0, CONST_SKILL_TITLE_RIVAL_A), 1u << 1);
    // Even in its own slot.
    EXPECT_EQ(bar.Place(9, 1, 0, CONST_SKILL_TITLE_RIVAL_A), 1u << 1);
    EXPECT_EQ(bar.Place(9, 4, 0, 7), 0);
}

TEST(ConstAttrib, IterationByProfessionForEveryProfession) {
    const std::vector<uint32_t> expected[CHAR_PROFESSIONS + 1] = {
        {},
        {20, 21, 17, 19, 18},
        {25, 22, 23, 24},
        {16, 15, 13, 14},
        {6, 7, 5, 4},
        {0, 3, 1, 2},
        {11, 8, 10, 9, 12},
        {31, 35, 29, 30},
        {36, 32, 34, 33},
        {37, 39, 40, 38},
        {44, 41, 43, 42},
        {27, 26, 28, 45, 46, 47, 48, 49, 50},
    };
    // The last pass asks for a profession one past the table, which must give an empty list.
    for (uint32_t profession = 0; profession <= CHAR_PROFESSIONS + 1; ++profession) {
        std::vector<uint32_t> got;
        unsigned cursor = 0;
        for (uint32_t attrib; (attrib = ConstAttribGetNext(profession, &cursor)) != CHAR_ATTRIBS;)
            got.push_back(attrib);
        // The end is sticky: the cursor stays and the answer stays "none".
        const unsigned end = cursor;
        EXPECT_EQ(ConstAttribGetNext(profession, &cursor), CHAR_ATTRIBS);
        EXPECT_EQ(cursor, end);
        EXPECT_EQ(got,
                  profession <= CHAR_PROFESSIONS ? expected[profession] : std::vector<uint32_t>{})
            << "profession " << profession;
    }
}
