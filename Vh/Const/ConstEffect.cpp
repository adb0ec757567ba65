/*
 * Answers lookups in the effect and decoration tables with pointers to constant rows, so callers
 * neither free nor change them. The effect rows are assembled at compile time from a shorter list
 * of file ids, while the other tables are used as they stand. A bad index is logged and yields a
 * stand-by row: a separate one whose id is the table's count for effects, auras, glows, bangs and
 * feats, but the real row 0 for the streak classes. The streak pairs report failure through their
 * return value instead.
 */
#include "Vh/Const/ConstEffect.h"

struct ConstStreakPair {
    uint32_t first;  // 4, and 0 in the last pair
    uint32_t key;    // the sound system's 32-bit key
};

// Declared ahead of the data include, which needs the row types to be known.
struct EffectFiles {
    uint32_t modelFileId;
    uint32_t secondFileId;
};

#include "Vh/Const/Gen/ConstEffectData.inc"

struct EffectTable {
    ConstEffect rows[EFFECTS];
};

// Takes each id from the loop counter, so an effect's id equals its index by construction. The
// fields that do not vary, three zero bytes and a scale of 100 percent, are filled in here.
static constexpr EffectTable BuildEffects() {
    EffectTable table{};
    for (uint32_t id = 0; id < EFFECTS; ++id)
        table.rows[id] = {
            id, s_effectFiles[id].modelFileId, s_effectFiles[id].secondFileId, {0, 0, 0}, 100};
    return table;
}

static_assert(arrsize(s_effectFiles) == EFFECTS, "effect count");
static constexpr EffectTable s_effectTable = BuildEffects();
// A reference to the array, not a pointer, keeps the length EFFECTS in the type for the range
// check.
static constexpr const ConstEffect (&s_effect)[EFFECTS] = s_effectTable.rows;

static constexpr ConstEffect s_noEffect = {EFFECTS, 0, 0, {0, 0, 0}, 100};
// 100u << 24 is 0x64000000: 100 percent in the top byte, so even the fallback aura has a normal
// scale.
static constexpr ConstAura s_noAura = {CONST_AURAS, 0, 100u << 24};
static constexpr ConstGlow s_noGlow = {CONST_GLOWS, 0};
static constexpr ConstNpcBang s_noNpcBang = {CONST_NPC_BANGS, {0, 0, 0}};
static constexpr ConstFeat s_noFeat = {CONST_FEATS, 0, TEXTSTRS, 10};

static_assert(arrsize(s_aura) == CONST_AURAS && arrsize(s_glow) == CONST_GLOWS &&
                  arrsize(s_npcBang) == CONST_NPC_BANGS && arrsize(s_featData) == CONST_FEATS &&
                  arrsize(s_streakClass) == STREAK_CLASSES &&
                  arrsize(s_streakPair) == CONST_STREAK_PAIRS,
              "decoration table counts");

const ConstEffect* ConstEffectGetData(uint32_t index) {
    return ConstCheckedRow(s_effect, index, &s_noEffect, "effect");
}

const ConstAura* ConstAuraGetData(uint32_t index) {
    return ConstCheckedRow(s_aura, index, &s_noAura, "aura");
}

const ConstGlow* ConstGlowGetData(uint32_t index) {
    return ConstCheckedRow(s_glow, index, &s_noGlow, "glow");
}

const ConstNpcBang* ConstNpcBangGetData(uint32_t index) {
    return ConstCheckedRow(s_npcBang, index, &s_noNpcBang, "bang");
}

const ConstFeat* ConstFeatGetData(uint32_t index) {
    return ConstCheckedRow(s_featData, index, &s_noFeat, "feat");
}

// The ribbons by streak class (the shifts as signed bytes).
static constexpr ConstStreakRibbon s_streakRibbon[STREAK_CLASSES] = {
    {0, 0.0f, 0, {0, 0, 0}, 0},
    {128, 0.1f, 0, {0, -100, 100}, 32},
    {128, 0.1f, 0, {0, -100, 100}, 64},
    {128, 0.3f, 0, {19, 0, -10}, 128},
    {128, 0.3f, 0, {6, 50, 10}, 128},
    {128, 0.2f, 9192, {35, 10, 30}, 192},
    {128, 0.2f, 9192, {0, 0, 0}, 192},
    {128, 0.2f, 85014, {91, 4, -7}, 192},
    {128, 0.2f, 85014, {39, 98, 0}, 192},
    {128, 1.5f, 9192, {-120, -120, -120}, 200},
    {128, 0.5f, 0, {46, 20, 125}, 100},
    {128, 1.0f, 9192, {-2, 120, 120}, 128},
    {128, 1.0f, 9192, {83, 100, 50}, 128},
    {128, 1.0f, 9192, {33, 100, 50}, 128},
    {128, 1.0f, 9192, {65, 100, 75}, 128},
    {128, 1.0f, 9192, {0, 100, 75}, 128},
    {128, 1.0f, 9192, {10, 100, 58}, 128},
    {128, 1.0f, 9192, {40, 100, 58}, 128},
    {128, 1.0f, 9192, {72, 42, 91}, 128},
    {128, 1.0f, 9192, {50, 100, 78}, 128},
    {128, 1.0f, 9192, {17, 43, 97}, 128},
    {128, 1.0f, 9192, {3, 27, 71}, 128},
};

const ConstStreakClass* ConstStreakGetClass(uint32_t index) {
    return ConstCheckedRow(s_streakClass, index, &s_streakClass[0], "streak class");
}

// The ribbon table shares its index with the class table, so a new class needs a row in both. A
// row left out of the ribbons would be zero-filled, not refused by the compiler.
const ConstStreakRibbon* ConstStreakGetRibbon(uint32_t index) {
    return ConstCheckedRow(s_streakRibbon, index, &s_streakRibbon[0], "streak class");
}

// Either output may be null when the caller wants only one word. Test the result, not the first
// word: the last pair, 22, is valid although its first word is 0. Unlike the getters above, a bad
// index is not logged here.
bool ConstStreakGetPair(uint32_t index, uint32_t* first, uint32_t* key) {
    const bool known = index < CONST_STREAK_PAIRS;
    if (first)
        *first = known ? s_streakPair[index].first : 0;
    if (key)
        *key = known ? s_streakPair[index].key : 0;
    return known;
}
