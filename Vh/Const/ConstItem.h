// Item tables: PvP items and unlocks, item attribute, colour, description
// and element texts, books, material colours, formulas and starter outfits.
//
// Invariants:
// - PvP item row 0 and PvP unlock row 0 are the empty rows (file 0, the
//   empty text, item type ITEM_TYPES, no modifier words); every row's
//   modifier pointer holds `modifierCount` words.
// - An unused book row carries ITEM_BOOKS as its index; a used one its own
//   index, and its pages run from `pagesBegin` to `pagesEnd`.
// - Starter outfits carry data for chapters 1..3 and professions 1..10; a
//   model id of 0 means no piece, and then the dye is 0 too.
#pragma once

#include "Vh/Const/Const.h"

#include <cstdint>

constexpr uint32_t ITEM_TYPES = 46;
constexpr uint32_t ITEM_PVP_ITEM_COUNT = 343;
constexpr uint32_t ITEM_PVP_UNLOCK_COUNT = 390;
constexpr uint32_t ITEM_ATTRIBUTES = 559;
constexpr uint32_t ITEM_BOOKS = 33;
constexpr uint32_t ITEM_COLORS = 14;
constexpr uint32_t ITEM_MATERIALS = 50;
constexpr uint32_t ITEM_DESCRIPTIONS = 356;
constexpr uint32_t ITEM_ELEMENTS = 41;
constexpr uint32_t ITEM_FORMULAS = 1498;  // also "no formula"
constexpr uint32_t ITEM_STARTER_TYPES = 6;
constexpr uint32_t MISSION_CHAPTER_COUNT = 5;  // chapters of the starter tables, 1..5

struct ConstPvpItem {
    uint32_t modelFileId;  // 0 in unused rows
    uint32_t nameTextId;
    uint32_t itemType;
    uint32_t subKind;     // 0..33
    uint32_t profession;  // 1..10, CHAR_PROFESSIONS = any
    uint32_t kind;        // 0, 2 or 3
    uint32_t itemFlags;
    uint32_t modifierCount;  // 0..6
    const uint32_t* modifiers;
};

struct ConstPvpUnlock {
    uint32_t fileId;
    uint32_t nameTextId;
    uint32_t itemType;
    uint32_t unlockType;  // 0, 2 or 3
    uint32_t unlockFlags;
    uint32_t kind;        // 0..2
    uint32_t profession;  // 1..10, CHAR_PROFESSIONS = any
    uint32_t uniqueValue;
    uint32_t modifierCount;     // 3 or 5
    const uint32_t* modifiers;  // the default modifier words
};

struct ConstBookPage {
    uint32_t words[3];
    uint32_t fileId;  // 0 = none
};

struct ConstBook {
    uint32_t index;  // ITEM_BOOKS in unused rows
    uint32_t kind[2];
    uint32_t textId;
    uint32_t fileId;
    const ConstBookPage* pagesBegin;
    const ConstBookPage* pagesEnd;
};

// A packed colour transform of five bytes.
struct ConstPackedColor {
    uint8_t bytes[5];
};

struct ConstElement {
    uint32_t textId;
    uint32_t kind;   // 0..3
    uint32_t value;  // 0..37
};

// One material of a crafting formula: the element (below ITEM_ELEMENTS) and
// how many of it one run of the formula takes.
struct ConstFormulaMaterial {
    uint32_t element;
    uint32_t count;  // at least 1
    float unused[2];
};
struct ConstFormula {
    float baseValue;
    uint32_t goldCost;         // per run, 1..15000
    uint32_t skillPointCost;   // per run: 0, 1 or 15
    uint32_t ingredientCount;  // 1..4
    const ConstFormulaMaterial* ingredients;
};

// These take indices from servers and items: an unknown index logs and
// gives the empty row, the empty text or a zero colour.
const ConstPvpItem* ConstItemPvpGetItem(uint32_t index);
const ConstPvpUnlock* ConstItemPvpGetUnlock(uint32_t unlockIndex);
uint32_t ConstItemGetAttributeTextId(uint32_t attribute);
const ConstBook* ConstItemGetBook(uint32_t book);
const ConstPackedColor* ConstItemGetMaterialColor(uint32_t color, uint32_t material);
uint32_t ConstItemGetColorTextId(uint32_t color);
uint32_t ConstItemGetDescriptionTextId(uint32_t description);
const ConstElement* ConstItemGetElement(uint32_t element);
// Null for ITEM_FORMULAS (no formula) and, logged, for anything above.
const ConstFormula* ConstItemGetFormula(uint32_t formula);
// Test seam: the row answered for one formula (null: the table's again);
// returns the row it replaced. Formulas outside the table are refused
// (null).
const ConstFormula* ConstItemSetFormula(uint32_t formula, const ConstFormula* row);

// The starter outfit piece of a new character (chapter 1..5): its model id
// (0 = none) and, through `dye` when not null, its packed dye colour.
uint32_t ConstItemGetStarter(uint32_t chapter, uint32_t profession, uint32_t type, uint32_t* dye);
