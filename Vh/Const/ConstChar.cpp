/*
 * Turns ids that may come from servers into text ids through constant tables, and picks weekly
 * entries from two short lists. The text getters share one path: Text checks the id against its
 * table's length and falls back to TEXTSTRS, so a bad id is logged instead of read past the end.
 * The rotation getters turn minutes into a week number and take it modulo the list length. No call
 * depends on an earlier one.
 */
#include "Vh/Const/ConstChar.h"

#include "Base/Rtl/Time.h"
#include "Vh/Const/Const.h"

#include "Vh/Const/Gen/ConstCharData.inc"

// Checking row [0] of the tables with several rows is enough, since all rows of an array have the
// same length.
static_assert(arrsize(s_charCondition) == CONST_CHAR_CONDITIONS &&
                  arrsize(s_charDamage[0]) == CONST_CHAR_DAMAGE_TYPES &&
                  arrsize(s_charFaction) == CONST_CHAR_FACTIONS &&
                  arrsize(s_charKind) == CONST_CHAR_KINDS &&
                  arrsize(s_charKindSlaying) == CONST_CHAR_KINDS &&
                  arrsize(s_charMissionMedal) == CONST_CHAR_MEDALS &&
                  arrsize(s_charProfession[0]) == CHAR_PROFESSIONS &&
                  arrsize(s_charProfessionAbbrev) == CHAR_PROFESSIONS,
              "character text counts");

// Professions 0 to 6 hold 0, which is also the answer for an unknown profession, so a 0 does not
// show that the id was valid.
static constexpr uint32_t s_profChapter[CHAR_PROFESSIONS] = {0, 0, 0, 0, 0, 0, 0, 2, 2, 3, 3};
static constexpr uint32_t s_rotationA[] = {12, 130, 25, 24, 131, 129, 23, 132, 128};
static constexpr uint32_t s_rotationB[] = {28, 9, 14, 92, 6, 30};
static constexpr uint32_t s_charNoText = TEXTSTRS;
static constexpr uint32_t s_noChapter = 0;

template <size_t N>
static uint32_t Text(const uint32_t (&table)[N], uint32_t index, const char* name) {
    return *ConstCheckedRow(table, index, &s_charNoText, name);
}

uint32_t ConstCharGetConditionTextId(uint32_t condition) {
    return Text(s_charCondition, condition, "condition");
}

uint32_t ConstCharGetDamageTextId(uint32_t damage) {
    return Text(s_charDamage[0], damage, "damage type");
}

uint32_t ConstCharGetDamageDescTextId(uint32_t damage) {
    return Text(s_charDamage[1], damage, "damage type");
}

uint32_t ConstCharGetFactionTextId(uint32_t faction) {
    return Text(s_charFaction, faction, "faction");
}

uint32_t ConstCharGetKindTextId(uint32_t kind) {
    return Text(s_charKind, kind, "kind");
}

uint32_t ConstCharGetKindSlayingTextId(uint32_t kind) {
    return Text(s_charKindSlaying, kind, "kind");
}

uint32_t ConstCharGetMissionMedalTextId(uint32_t missionMedal) {
    // Zero lies inside the four-row table and would pass the range check in Text, so it is logged
    // and refused here first.
    if (missionMedal == CHAR_MISSION_MEDAL_NONE) {
        ConstLogBadIndex("mission medal", missionMedal, CONST_CHAR_MEDALS);
        return TEXTSTRS;
    }
    return Text(s_charMissionMedal, missionMedal, "mission medal");
}

uint32_t ConstCharGetProfessionName(uint32_t profession) {
    return Text(s_charProfession[0], profession, "profession");
}

uint32_t ConstCharGetProfessionAbbrev(uint32_t profession) {
    return Text(s_charProfessionAbbrev, profession, "profession");
}

uint32_t ConstCharGetProfessionDescTextId(uint32_t profession) {
    return Text(s_charProfession[1], profession, "profession");
}

uint32_t ConstCharGetProfessionTitle(uint32_t profession) {
    return ConstCharGetProfessionName(profession);
}

uint32_t ConstCharGetProfessionChapter(uint32_t profession) {
    return *ConstCheckedRow(s_profChapter, profession, &s_noChapter, "profession");
}

// Weeks since the first Monday 15:00 UTC the rotations count from; times
// before it count as week 0.
static uint32_t Week(uint32_t minutes) {
    // The test also keeps the unsigned subtraction from wrapping to a huge week. Minute 313380
    // (222660 + 9 * 10080) starts week 9; 313379 is still week 8.
    return minutes < CONST_ROTATION_EPOCH_MINUTES
               ? 0
               : (minutes - CONST_ROTATION_EPOCH_MINUTES) / CONST_MINUTES_PER_WEEK;
}

uint32_t ConstCharGetWeeklyRotationAAt(uint32_t minutes) {
    return s_rotationA[Week(minutes) % arrsize(s_rotationA)];
}

// Six entries against nine in the other list: week 9 gives entry 3 (92) here and entry 0 (12)
// there, and the pairing repeats every 18 weeks.
uint32_t ConstCharGetWeeklyRotationBAt(uint32_t minutes) {
    return s_rotationB[Week(minutes) % arrsize(s_rotationB)];
}

uint32_t ConstCharGetWeeklyRotationA() {
    return ConstCharGetWeeklyRotationAAt(TimeGetMinutes());
}

uint32_t ConstCharGetWeeklyRotationB() {
    return ConstCharGetWeeklyRotationBAt(TimeGetMinutes());
}

// Packs the first character into the top byte, so "nonc" becomes 0x6E6F6E63. The uint8_t casts
// keep a signed char from spreading its sign bit over the other bytes.
static constexpr uint32_t Tag(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) << 24 | uint32_t(uint8_t(text[1])) << 16 |
           uint32_t(uint8_t(text[2])) << 8 | uint32_t(uint8_t(text[3]));
}

bool ConstCharIsNonCombatantTag(uint32_t tag) {
    return tag == Tag("nonc") || tag == Tag("nonn");
}
