// Character data rules. See Vh/Char/CharData.h.
#include "Vh/Char/CharData.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Math.h"

#include <cmath>

namespace {

// Holds the character rules as constant tables and pure functions, with no state kept between
// calls. Appearance values are packed and unpacked through one shared table of bit positions.
// Attribute and skill prices are table lookups, while experience steps come from a formula that
// CharDataExperienceGetRange inverts and then checks against the forward version.
struct AppearanceSlot {
    uint32_t slot;
    uint32_t shift;
    uint32_t width;
};
constexpr AppearanceSlot s_appearanceSlot[CHAR_APPEARANCES] = {
    {CHAR_APPEARANCE_FACE, 15, 5},       {CHAR_APPEARANCE_HAIR_COLOR, 10, 5},
    {CHAR_APPEARANCE_HAIR_STYLE, 24, 6}, {CHAR_APPEARANCE_PROFESSION, 20, 4},
    {CHAR_APPEARANCE_RACE, 30, 2},       {CHAR_APPEARANCE_BODY_SCALE, 1, 4},
    {CHAR_APPEARANCE_SEX, 0, 1},         {CHAR_APPEARANCE_SKIN_COLOR, 5, 5},
};

const AppearanceSlot& DataSlot(uint32_t slot) {
    ASSERT_TEXT(slot < CHAR_APPEARANCES, "slot < arrsize(s_appearanceSlot)");
    const AppearanceSlot& data = s_appearanceSlot[slot];
    // The table is indexed by slot, so its rows must stay in enum order; this catches a misplaced
    // row.
    ASSERT_TEXT(data.slot == slot, "data.slot == slot");
    return data;
}

}  // namespace

uint32_t CharDataAppearancePack(uint32_t slot, uint32_t value) {
    const AppearanceSlot& data = DataSlot(slot);
    // Bits beyond the slot's width are dropped, so a body scale of -1 becomes 15, stored as 0x1E.
    // Unpacking returns 15, not -1.
    return (value & ((1u << data.width) - 1)) << data.shift;
}

uint32_t CharDataAppearanceUnpack(uint32_t slot, uint32_t word) {
    const AppearanceSlot& data = DataSlot(slot);
    return (word >> data.shift) & ((1u << data.width) - 1);
}

namespace {

// Entry r is the cost from rank r to r + 1, so a refund reads entry r - 1: at rank 8 the next step
// costs 11 and dropping one returns 9.
constexpr uint32_t s_attribPoints[CHAR_ATTRIB_RANK_MAX + 1] = {
    1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20, CHAR_ATTRIB_NO_STEP};

constexpr uint32_t s_skillPrice[2][CHAR_SKILL_PRICES] = {
    {50,  60,  70,  80,  90,  100, 125, 150, 175, 200, 250,
     300, 350, 400, 475, 550, 625, 700, 800, 900, 1000},
    {25,  30,  35,  40,  45,  50,  60,  75,  90,  100, 125,
     150, 175, 200, 225, 250, 300, 350, 400, 450, 500},
};

// Where the quadratic requirement meets the linear one (n = 22).
constexpr uint32_t EXPERIENCE_LINEAR_FROM = 182600;

}  // namespace

uint32_t CharDataAttribGetRefund(uint32_t rank) {
    ASSERT_TEXT(rank <= CHAR_ATTRIB_RANK_MAX, "level < arrsize(s_attribPoints)");
    return rank ? s_attribPoints[rank - 1] : 0;
}

uint32_t CharDataAttribGetNextCost(uint32_t rank) {
    ASSERT_TEXT(rank <= CHAR_ATTRIB_RANK_MAX, "level < arrsize(s_attribPoints)");
    return s_attribPoints[rank];
}

uint32_t CharDataExperienceGetSkillRequirement(uint32_t skills) {
    // Both formulas give 182600 at 22. The linear one would wrap below 10, where 15000 * skills is
    // less than 147400.
    if (skills < 22)
        return (300 * skills + 1700) * skills;
    return 15000 * skills - 147400;
}

void CharDataExperienceGetRange(uint32_t experience, uint32_t* current, uint32_t* next) {
    uint32_t skills;
    if (experience >= EXPERIENCE_LINEAR_FROM) {
        skills = (experience + 147400) / 15000;
    } else {
        // The inverse of the quadratic, then one step of correction for the
        // rounding.
        const float x = float(std::sqrt(1200.0 * experience + 2890000.0) - 1700.0);
        // For 5000 experience the root gives about 1282, and 1282 / 600 is 2. The requirements are
        // 4600 for 2 and 7800 for 3, so no correction is needed.
        skills = MathRoundUnsigned(x) / 600;
        if (experience < CharDataExperienceGetSkillRequirement(skills))
            --skills;
        else if (experience >= CharDataExperienceGetSkillRequirement(skills + 1))
            ++skills;
    }
    ASSERT_TEXT(experience >= CharDataExperienceGetSkillRequirement(skills),
                "experience >= CharDataExperienceGetSkillRequirement(skills)");
    *current = CharDataExperienceGetSkillRequirement(skills);
    *next = CharDataExperienceGetSkillRequirement(skills + 1);
}

uint32_t CharDataGetSkillPrice(uint32_t count, bool reduced) {
    // Counts past the table keep paying its last price, 1000 or 500 reduced.
    return s_skillPrice[reduced ? 1 : 0][count < CHAR_SKILL_PRICES ? count : CHAR_SKILL_PRICES - 1];
}
