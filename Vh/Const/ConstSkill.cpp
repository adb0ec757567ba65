#include "Vh/Const/ConstSkill.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Math.h"

static constexpr uint32_t s_energyTable[CONST_SKILL_ENERGY_COSTS] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 25, 40, 60, 90, 135, 200, 0xffffffff,
};

// The attributes grouped by profession, in the order iteration yields them.
struct AttribOrderEntry {
    uint8_t profession;
    uint8_t attribute;
};
static constexpr AttribOrderEntry s_attribOrder[CHAR_ATTRIBS] = {
    {1, 20}, {1, 21}, {1, 17}, {1, 19}, {1, 18},
    {2, 25}, {2, 22}, {2, 23}, {2, 24},
    {3, 16}, {3, 15}, {3, 13}, {3, 14},
    {4, 6}, {4, 7}, {4, 5}, {4, 4},
    {5, 0}, {5, 3}, {5, 1}, {5, 2},
    {6, 11}, {6, 8}, {6, 10}, {6, 9}, {6, 12},
    {7, 31}, {7, 35}, {7, 29}, {7, 30},
    {8, 36}, {8, 32}, {8, 34}, {8, 33},
    {9, 37}, {9, 39}, {9, 40}, {9, 38},
    {10, 44}, {10, 41}, {10, 43}, {10, 42},
    {11, 27}, {11, 26}, {11, 28}, {11, 45}, {11, 46}, {11, 47}, {11, 48}, {11, 49}, {11, 50},
};

static constexpr bool AttribOrderIsValid() {
    bool seen[CHAR_ATTRIBS] = {};
    for (unsigned i = 0; i < CHAR_ATTRIBS; ++i) {
        const AttribOrderEntry& entry = s_attribOrder[i];
        if (entry.attribute >= CHAR_ATTRIBS || seen[entry.attribute])
            return false;
        seen[entry.attribute] = true;
        if (entry.profession < 1 || entry.profession > CHAR_PROFESSIONS)
            return false;
        if (i && entry.profession < s_attribOrder[i - 1].profession)
            return false;
    }
    return true;
}
static_assert(AttribOrderIsValid(), "the attribute order is a permutation grouped by profession");

const uint32_t* ConstSkillGetEnergy(unsigned index) {
    ASSERT_TEXT(index < arrsize(s_energyTable), "index < arrsize(s_energyTable)");
    return &s_energyTable[index];
}

uint32_t ConstSkillScaleValue(unsigned rank, uint32_t value0, uint32_t value15) {
    const float delta = float(int64_t(value15) - int64_t(value0));
    const int64_t step = MathRound(delta * float(rank) / float(CONST_SKILL_RANK_MAX));
    const int64_t value = int64_t(value0) + step;
    return value < 0 ? 0 : uint32_t(value);
}

bool ConstSkillIsSpecialType(uint32_t type) {
    return type == 3 || type == 15 || type == 16 || type == 20;
}

uint8_t ConstSkillGetConflictsOfRows(const ConstSkill& skill, unsigned barSlot,
                                     const ConstSkill* const barRows[CHAR_SKILL_HOTKEYS]) {
    uint8_t mask = 0;
    unsigned limited = 0;
    for (unsigned slot = CHAR_SKILL_HOTKEYS; slot-- > 0;) {
        const ConstSkill* other = barRows[slot];
        if (!other)
            continue;
        if (other->id == skill.id && !(skill.flags & CONST_SKILL_FLAG_REPEATABLE)) {
            mask |= uint8_t(1u << slot);
            continue;
        }
        const bool onePerBar = (skill.flags & CONST_SKILL_FLAG_ONE_PER_BAR) &&
                               (other->flags & CONST_SKILL_FLAG_ONE_PER_BAR);
        if (onePerBar && slot != barSlot) {
            mask |= uint8_t(1u << slot);
            continue;
        }
        const bool bothLimited =
            (skill.flags & CONST_SKILL_FLAG_LIMITED) && (other->flags & CONST_SKILL_FLAG_LIMITED);
        if (bothLimited && slot != barSlot && ++limited >= 3) {
            mask |= uint8_t(1u << slot);
            continue;
        }
        if ((skill.title == CONST_SKILL_TITLE_RIVAL_A && other->title == CONST_SKILL_TITLE_RIVAL_B) ||
            (skill.title == CONST_SKILL_TITLE_RIVAL_B && other->title == CONST_SKILL_TITLE_RIVAL_A))
            mask |= uint8_t(1u << slot);
    }
    return mask;
}

uint32_t ConstAttribGetNext(uint32_t profession, unsigned* cursor) {
    ASSERT_TEXT(cursor, "cursor");
    if (!*cursor) {
        // First entry whose profession is not below the wanted one.
        unsigned low = 0, high = CHAR_ATTRIBS;
        while (low < high) {
            const unsigned mid = (low + high) / 2;
            if (s_attribOrder[mid].profession < profession)
                low = mid + 1;
            else
                high = mid;
        }
        *cursor = low;
    }
    if (*cursor < CHAR_ATTRIBS && s_attribOrder[*cursor].profession == profession)
        return s_attribOrder[(*cursor)++].attribute;
    return CHAR_ATTRIBS;
}
