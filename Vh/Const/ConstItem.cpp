/*
 * Answers item lookups from constant tables and, at compile time, joins each formula to its own
 * run of a shared material pool. Most getters pass the index to ConstCheckedRow together with the
 * row to give back when the index is unknown. Formula lookups first consult an override slot,
 * which ConstItemSetFormula writes at run time. Starter lookups assert their arguments instead of
 * falling back.
 */
#include "Vh/Const/ConstItem.h"

#include "Base/Os/ErrDump.h"

// A formula as the data carries it; its materials are the next
// `ingredientCount` records of the pool.
struct FormulaSeed {
    float baseValue;
    uint32_t goldCost;
    uint32_t skillPointCost;
    uint32_t ingredientCount;
};

#include "Vh/Const/Gen/ConstItemData.inc"

struct FormulaTable {
    ConstFormula rows[ITEM_FORMULAS];
};

// The seeds hold counts but no offsets, so `at` sums the counts passed so far: counts 2, 3 and 1
// put the formulas at pool records 0, 2 and 5. Seeds and pool must therefore stay in the same
// order, and changing one count shifts the materials of every later formula.
static constexpr FormulaTable BuildFormulas() {
    FormulaTable table{};
    uint32_t at = 0;
    for (uint32_t i = 0; i < ITEM_FORMULAS; ++i) {
        const FormulaSeed& seed = s_formulaSeed[i];
        table.rows[i] = {seed.baseValue, seed.goldCost, seed.skillPointCost, seed.ingredientCount,
                         s_formulaIngredients + at};
        at += seed.ingredientCount;
    }
    return table;
}

// BuildFormulas stops at ITEM_FORMULAS, so without this check a longer seed list would lose its
// tail unnoticed.
static_assert(arrsize(s_formulaSeed) == ITEM_FORMULAS, "formula count");
static constexpr FormulaTable s_formulaTable = BuildFormulas();
static constexpr const ConstFormula (&s_itemFormula)[ITEM_FORMULAS] = s_formulaTable.rows;

// ITEM_BOOKS as the index marks the row as unused, and with both page pointers null a walk from
// pagesBegin to pagesEnd visits nothing.
static constexpr ConstBook s_noBook = {ITEM_BOOKS, {0, 0}, TEXTSTRS, 0, nullptr, nullptr};
static constexpr ConstPackedColor s_noColor = {};
static constexpr ConstElement s_noElement = {TEXTSTRS, 0, 0};
// The text getters dereference whatever row they are given, so the fallback id needs an address of
// its own.
static constexpr uint32_t s_noText = TEXTSTRS;

const ConstPvpItem* ConstItemPvpGetItem(uint32_t index) {
    return ConstCheckedRow(s_pvpItem, index, &s_pvpItem[0], "PvP item");
}

const ConstPvpUnlock* ConstItemPvpGetUnlock(uint32_t unlockIndex) {
    return ConstCheckedRow(s_pvpUnlock, unlockIndex, &s_pvpUnlock[0], "PvP unlock");
}

uint32_t ConstItemGetAttributeTextId(uint32_t attribute) {
    return *ConstCheckedRow(s_itemAttribute, attribute, &s_noText, "item attribute");
}

const ConstBook* ConstItemGetBook(uint32_t book) {
    return ConstCheckedRow(s_book, book, &s_noBook, "book");
}

// Colour is tested first, so when both indices are bad only the colour is logged.
const ConstPackedColor* ConstItemGetMaterialColor(uint32_t color, uint32_t material) {
    if (color >= ITEM_COLORS) {
        ConstLogBadIndex("item colour", color, ITEM_COLORS);
        return &s_noColor;
    }
    if (material >= ITEM_MATERIALS) {
        ConstLogBadIndex("item material", material, ITEM_MATERIALS);
        return &s_noColor;
    }
    return &s_materialColor[material][color];
}

uint32_t ConstItemGetColorTextId(uint32_t color) {
    return *ConstCheckedRow(s_itemColor, color, &s_noText, "item colour");
}

uint32_t ConstItemGetDescriptionTextId(uint32_t description) {
    return *ConstCheckedRow(s_itemDescription, description, &s_noText, "item description");
}

const ConstElement* ConstItemGetElement(uint32_t element) {
    return ConstCheckedRow(s_itemElement, element, &s_noElement, "item element");
}

// Rows tests put in place of the table's (ConstItemSetFormula).
static const ConstFormula* s_formulaOverride[ITEM_FORMULAS] = {};

// Keeps the pointer, not a copy, so the row must outlive its stay in the slot. Passing the
// returned pointer back in restores the earlier state; null comes back both for a refused index
// and for a slot that held no override.
const ConstFormula* ConstItemSetFormula(uint32_t formula, const ConstFormula* row) {
    if (formula >= ITEM_FORMULAS)
        return nullptr;
    const ConstFormula* before = s_formulaOverride[formula];
    s_formulaOverride[formula] = row;
    return before;
}

const ConstFormula* ConstItemGetFormula(uint32_t formula) {
    // 1498 is a legitimate "no formula" and leaves before the checked lookup, so it is not logged;
    // 1499 goes on to that lookup and is.
    if (formula == ITEM_FORMULAS)
        return nullptr;
    // The bound is tested before the slot is read, since the override array has only ITEM_FORMULAS
    // entries.
    if (formula < ITEM_FORMULAS && s_formulaOverride[formula])
        return s_formulaOverride[formula];
    return ConstCheckedRow(s_itemFormula, formula, static_cast<const ConstFormula*>(nullptr),
                           "formula");
}

// Chapters count from 1 and the tables from 0, so chapter 0 must be stopped before `chapter - 1`
// wraps. The tables are indexed by type before profession, the reverse of the parameter order:
// chapter 3, profession 1, type 5 reads [2][5][1].
uint32_t ConstItemGetStarter(uint32_t chapter, uint32_t profession, uint32_t type, uint32_t* dye) {
    ASSERT_TEXT(chapter, "chapter");
    ASSERT_TEXT(chapter <= MISSION_CHAPTER_COUNT, "chapter <= MISSION_CHAPTER_COUNT");
    ASSERT_TEXT(profession < CHAR_PROFESSIONS, "profession < CHAR_PROFESSIONS");
    ASSERT_TEXT(type < ITEM_STARTER_TYPES, "type < ITEM_STARTER_TYPES");
    if (dye)
        *dye = s_starterDye[chapter - 1][type][profession];
    return s_starterModel[chapter - 1][type][profession];
}
