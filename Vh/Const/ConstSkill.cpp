/*
 * Expands compact seed rows into the full skill table at compile time and answers questions about
 * skills, attributes, energy costs, rank scaling and skill-bar conflicts. Each id first gets an
 * unused row, which its seed, if there is one, then overwrites, so every id below SKILLS has a
 * well-formed row. Skill and attribute lookups fall back to a "none" row for unknown ids, while
 * energy indices and the ids of a bar are asserted. The conflict test by id only resolves ids to
 * rows and leaves the decision to the row-based one.
 */
#include "Vh/Const/ConstSkill.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Math.h"

// A skill in use, as the data carries it; the opaque words are zero.
struct SkillSeed {
    uint32_t id, chapter, type, flags;
    uint8_t profession, attribute, title;
    uint32_t pairedSkill;
    uint8_t templateByte, energy, healthSacrifice;
    uint32_t adrenaline;
    float activation, aftercast;
    uint32_t scale3[2];
    uint32_t recharge;
    uint32_t scale1[2], scale2[2];
    float range;
    uint32_t effect;
    uint32_t iconFileId, largeIconFileId;
    uint32_t nameTextId, descTextId, conciseTextId;
    uint8_t providedLink;
    uint32_t comboConditions, weaponMask;
    uint8_t targetKind;
};

#include "Vh/Const/Gen/ConstSkillData.inc"

// An unused skill id: nothing but "none" values.
static constexpr ConstSkill BlankSkill(uint32_t id) {
    // Everything not set below stays zero. The fields set here need an explicit "none" because
    // zero can be a real id: attribute 0, for one, belongs to profession 5.
    ConstSkill row{};
    row.id = id;
    row.attribute = CHAR_ATTRIBS;
    row.title = TITLES;
    row.pairedSkill = SKILLS;
    for (uint32_t& effect : row.effects)
        effect = EFFECTS;
    row.nameTextId = row.descTextId = row.conciseTextId = TEXTSTRS;
    return row;
}

// A function cannot return a bare array, so the rows are wrapped in a struct.
struct SkillTable {
    ConstSkill rows[SKILLS];
};

static constexpr SkillTable BuildSkills() {
    SkillTable table{};
    for (uint32_t id = 0; id < SKILLS; ++id)
        table.rows[id] = BlankSkill(id);
    // Seeds may come in any order, as each names its own row. An id of SKILLS or above would index
    // outside the table, which a constant expression rejects at compile time.
    for (const SkillSeed& seed : s_skillSeed) {
        ConstSkill& row = table.rows[seed.id];
        row.chapter = seed.chapter;
        row.type = seed.type;
        row.flags = seed.flags;
        row.profession = seed.profession;
        row.attribute = seed.attribute;
        row.title = seed.title;
        row.pairedSkill = seed.pairedSkill;
        row.templateByte = seed.templateByte;
        row.energy = seed.energy;
        row.healthSacrifice = seed.healthSacrifice;
        row.adrenaline = seed.adrenaline;
        row.activation = seed.activation;
        row.aftercast = seed.aftercast;
        row.scale3[0] = seed.scale3[0];
        row.scale3[1] = seed.scale3[1];
        row.recharge = seed.recharge;
        row.scale1[0] = seed.scale1[0];
        row.scale1[1] = seed.scale1[1];
        row.scale2[0] = seed.scale2[0];
        row.scale2[1] = seed.scale2[1];
        row.range = seed.range;
        // Only the first effect comes from the seed; the other five stay EFFECTS.
        row.effects[0] = seed.effect;
        row.iconFileId = seed.iconFileId;
        row.largeIconFileId = seed.largeIconFileId;
        row.nameTextId = seed.nameTextId;
        row.descTextId = seed.descTextId;
        row.conciseTextId = seed.conciseTextId;
        row.providedLink = seed.providedLink;
        row.comboConditions = seed.comboConditions;
        row.weaponMask = seed.weaponMask;
        row.targetKind = seed.targetKind;
    }
    return table;
}

static constexpr SkillTable s_skillTable = BuildSkills();
// A reference to the array, not a pointer, so that arrsize still sees its bound.
static constexpr const ConstSkill (&s_skill)[SKILLS] = s_skillTable.rows;
static constexpr ConstSkill s_noSkill = BlankSkill(SKILLS);
static constexpr ConstAttrib s_noAttrib = {CHAR_PROFESSIONS, CHAR_ATTRIBS, TEXTSTRS, TEXTSTRS, 0};

// Indices 0 to 10 equal their cost; above that they diverge, so index 11 costs 15 and index 12
// costs 25.
static constexpr uint32_t s_energyTable[CONST_SKILL_ENERGY_COSTS] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 25, 40, 60, 90, 135, 200, 0xffffffff,
};

// The attributes grouped by profession, in the order iteration yields them.
struct AttribOrderEntry {
    uint8_t profession;
    uint8_t attribute;
};
static constexpr AttribOrderEntry s_attribOrder[CHAR_ATTRIBS] = {
    {1, 20},  {1, 21},  {1, 17},  {1, 19},  {1, 18},  {2, 25},  {2, 22},  {2, 23},  {2, 24},
    {3, 16},  {3, 15},  {3, 13},  {3, 14},  {4, 6},   {4, 7},   {4, 5},   {4, 4},   {5, 0},
    {5, 3},   {5, 1},   {5, 2},   {6, 11},  {6, 8},   {6, 10},  {6, 9},   {6, 12},  {7, 31},
    {7, 35},  {7, 29},  {7, 30},  {8, 36},  {8, 32},  {8, 34},  {8, 33},  {9, 37},  {9, 39},
    {9, 40},  {9, 38},  {10, 44}, {10, 41}, {10, 43}, {10, 42}, {11, 27}, {11, 26}, {11, 28},
    {11, 45}, {11, 46}, {11, 47}, {11, 48}, {11, 49}, {11, 50},
};

// The table has CHAR_ATTRIBS entries, so if each is in range and none repeats, none can be missing
// either.
static constexpr bool AttribOrderIsValid() {
    bool seen[CHAR_ATTRIBS] = {};
    for (unsigned i = 0; i < CHAR_ATTRIBS; ++i) {
        const AttribOrderEntry& entry = s_attribOrder[i];
        if (entry.attribute >= CHAR_ATTRIBS || seen[entry.attribute])
            return false;
        seen[entry.attribute] = true;
        if (entry.profession < 1 || entry.profession > CHAR_PROFESSIONS)
            return false;
        // Ascending professions keep each group in one unbroken run.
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

const ConstSkill* ConstSkillGetData(uint32_t skill) {
    return ConstCheckedRow(s_skill, skill, &s_noSkill, "skill");
}

uint8_t ConstSkillGetConflicts(uint32_t skill, unsigned barSlot,
                               const uint32_t barSkills[CHAR_SKILL_HOTKEYS]) {
    ASSERT_TEXT(skill < arrsize(s_skill), "skill < arrsize(s_skill)");
    const ConstSkill* rows[CHAR_SKILL_HOTKEYS];
    for (unsigned hotkey = 0; hotkey < CHAR_SKILL_HOTKEYS; ++hotkey) {
        const uint32_t* hotkeySkills = barSkills;
        ASSERT_TEXT(hotkeySkills[hotkey] < arrsize(s_skill),
                    "hotkeySkills[hotkey] < arrsize(s_skill)");
        // These rows are never null, so the empty-slot case of the row-based test does not arise
        // here and every slot is compared.
        rows[hotkey] = &s_skill[hotkeySkills[hotkey]];
    }
    return ConstSkillGetConflictsOfRows(s_skill[skill], barSlot, rows);
}

static const ConstAttrib* Attrib(uint32_t attribute) {
    return ConstCheckedRow(s_attrib, attribute, &s_noAttrib, "attribute");
}

uint32_t ConstAttribGetProfession(uint32_t attribute) {
    return Attrib(attribute)->profession;
}

uint32_t ConstAttribGetNameTextId(uint32_t attribute) {
    return Attrib(attribute)->nameTextId;
}

uint32_t ConstAttribGetDescTextId(uint32_t attribute) {
    return Attrib(attribute)->descTextId;
}

bool ConstAttribIsPrimary(uint32_t attribute) {
    return Attrib(attribute)->isPrimary != 0;
}

uint32_t ConstSkillScaleValue(unsigned rank, uint32_t value0, uint32_t value15) {
    // The difference is taken in signed 64 bits, since a value that falls with rank would wrap in
    // 32 unsigned bits.
    const float delta = float(int64_t(value15) - int64_t(value0));
    // From 10 at rank 0 to 40 at rank 15, rank 12 adds 30 * 12 / 15 = 24 and gives 34. Ranks above
    // 15 continue the line: rank 16 gives 42.
    const int64_t step = MathRound(delta * float(rank) / float(CONST_SKILL_RANK_MAX));
    const int64_t value = int64_t(value0) + step;
    // A falling line can cross zero: from 20 to 5, rank 21 would give -1 and is held at 0.
    return value < 0 ? 0 : uint32_t(value);
}

bool ConstSkillIsSpecialType(uint32_t type) {
    return type == 3 || type == 15 || type == 16 || type == 20;
}

uint8_t ConstSkillGetConflictsOfRows(const ConstSkill& skill, unsigned barSlot,
                                     const ConstSkill* const barRows[CHAR_SKILL_HOTKEYS]) {
    uint8_t mask = 0;
    unsigned limited = 0;
    // Slots are visited from the highest down, which decides which of several limited skills get
    // marked below.
    for (unsigned slot = CHAR_SKILL_HOTKEYS; slot-- > 0;) {
        const ConstSkill* other = barRows[slot];
        if (!other)
            continue;
        // This test and the rival-title test also cover `barSlot` itself, unlike the two limits
        // between them.
        if (other->id == skill.id && !(skill.flags & CONST_SKILL_FLAG_REPEATABLE)) {
            mask |= uint8_t(1u << slot);
            continue;
        }
        const bool onePerBar = (skill.flags & CONST_SKILL_FLAG_ONE_PER_BAR) &&
                               (other->flags & CONST_SKILL_FLAG_ONE_PER_BAR);
        // The skill now in `barSlot` would give way to the new one, so it does not count against
        // the limit.
        if (onePerBar && slot != barSlot) {
            mask |= uint8_t(1u << slot);
            continue;
        }
        const bool bothLimited =
            (skill.flags & CONST_SKILL_FLAG_LIMITED) && (other->flags & CONST_SKILL_FLAG_LIMITED);
        // The count rises only for limited skills in other slots, because the increment comes last
        // in the condition. Two are tolerated and further ones marked: with different limited
        // skills in slots 2, 5 and 7 and `barSlot` 0, slots 7 and 5 pass and slot 2 is marked,
        // giving mask 0x04.
        if (bothLimited && slot != barSlot && ++limited >= 3) {
            mask |= uint8_t(1u << slot);
            continue;
        }
        if ((skill.title == CONST_SKILL_TITLE_RIVAL_A &&
             other->title == CONST_SKILL_TITLE_RIVAL_B) ||
            (skill.title == CONST_SKILL_TITLE_RIVAL_B && other->title == CONST_SKILL_TITLE_RIVAL_A))
            mask |= uint8_t(1u << slot);
    }
    return mask;
}

// The cursor carries the position in s_attribOrder between calls, so one iteration must keep to
// one profession and one cursor. Profession 1 yields 20, 21, 17, 19, 18 and then CHAR_ATTRIBS.
uint32_t ConstAttribGetNext(uint32_t profession, unsigned* cursor) {
    ASSERT_TEXT(cursor, "cursor");
    const AttribOrderEntry* entry = ConstNextWithKey(
        s_attribOrder, CHAR_ATTRIBS,
        [](const AttribOrderEntry& row) { return uint32_t(row.profession); }, profession, cursor);
    return entry ? entry->attribute : CHAR_ATTRIBS;
}
