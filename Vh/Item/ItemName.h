// The item name builder: turns an item's coded base name, type, flags and
// modifier code into coded texts (Engine/Text/Text.h): the name with its
// count, prefix, suffix and rarity colour; the singular name; and the
// description, coloured lines in three sections, each line optionally
// followed by its conditions. Also formats gold amounts.
//
// A modifier word: bits 30-31 = 3 ends the code; bits 20-29 modifier id;
// bit 19 ends a group; bit 18 hides the word; bits 8-17 the argument (bit 17
// doubles as its sign); bits 0-7 the low byte; bits 0-17 an 18-bit value.
// The code is read in groups, each group's conditions and lines becoming one
// line with its conditions.
//
// Invariants:
// - Every index a code carries (name part, attribute, kind, colour, skill,
//   description, damage type, condition, item type, table argument) is
//   checked before use: a word whose index is out of range is skipped with
//   one logged Error line; codes never reach an assertion.
// - The builder's buffers keep their storage between compositions, so a
//   warm builder composes without touching the heap; the texts it hands out
//   stay valid until its next Compose.
#pragma once

#include "Engine/Text/Text.h"

#include <cstdint>

// Composition flags.
constexpr uint32_t ITEM_NAME_COLOR = 0x1;
constexpr uint32_t ITEM_NAME_PRICE = 0x8;
constexpr uint32_t ITEM_NAME_USAGE_HINTS = 0x20;
constexpr uint32_t ITEM_NAME_TYPE_HINTS = 0x40;
constexpr uint32_t ITEM_NAME_VALUE = 0x80;
constexpr uint32_t ITEM_NAME_IGNORE_PARTS = 0x100;
constexpr uint32_t ITEM_NAME_COND_WRAP2 = 0x200;
constexpr uint32_t ITEM_NAME_ALWAYS_COUNT = 0x400;
constexpr uint32_t ITEM_NAME_ALL = 0xff;  // what the item client composes its caches with

class CItemName {
public:
    CItemName() = default;
    CItemName(const CItemName&) = delete;
    CItemName& operator=(const CItemName&) = delete;

    // Composes into the builder's buffers; each out pointer may be null and
    // is then skipped. The description is null when it is empty. `code`
    // holds `wordCount` words; a word of 0xc0000000 or above ends it early.
    // Returns the last text produced.
    const char16_t* Compose(const char16_t* baseName, uint32_t quantity, uint32_t type,
                            uint32_t valueParam, uint32_t composeFlags, uint32_t itemFlags,
                            uint32_t value, uint32_t price, uint32_t wordCount,
                            const uint32_t* code, const char16_t** outName,
                            const char16_t** outSingular, const char16_t** outDescription);

private:
    enum EMark : uint32_t { MARK_NONE, MARK_TITLE, MARK_PREFIX, MARK_SUFFIX };

    void Reset(const char16_t* baseName, uint32_t type, uint32_t valueParam, uint32_t composeFlags,
               uint32_t itemFlags);
    void Header(uint32_t composeFlags, uint32_t price, const uint32_t* code, uint32_t count);
    void Footer(uint32_t composeFlags, uint32_t quantity, uint32_t value, uint32_t price);
    void Group(const uint32_t* code, uint32_t count, uint32_t first, uint32_t end);
    // One word of a group; returns false when its index is out of range.
    bool Word(const uint32_t* code, uint32_t count, uint32_t index, EMark mark);
    bool Modifier(const uint32_t* code, uint32_t count, uint32_t index, EMark mark);
    bool Condition(uint32_t word);
    void FlushLine();
    void Name(TextBuffer* out, uint32_t count);
    void Description(TextBuffer* out);

    // Building blocks.
    const char16_t* Id(unsigned slot, uint32_t textId);
    void Line(uint32_t section, uint32_t color, uint32_t templ,
              std::initializer_list<TextParam> params);
    void Stat(uint32_t section, uint32_t color, uint32_t templ, uint32_t statText, uint32_t number);
    void SignedStat(uint32_t section, uint32_t color, uint32_t templ, uint32_t statText,
                    int32_t number);
    void Cond(uint32_t templ, std::initializer_list<TextParam> params);
    void CondText(uint32_t templ, uint32_t text, uint32_t number);
    bool RestrictCondition();
    void DamageLine(uint32_t low, uint32_t argument, uint32_t attribText, bool condition);
    bool SkillLine(uint32_t skill, uint32_t rank, EMark mark);
    void TripleLine(uint32_t templ, const char16_t* stat, uint32_t v);
    void StorePrefixId(uint32_t textId);
    void StoreSuffixId(uint32_t textId);
    void StoreSuffix(const TextBuffer& coded);
    bool AffixAllowed() const;

    uint32_t m_restrictValue = 0;
    uint32_t m_attribRestrict = 0;
    const char16_t* m_baseName = nullptr;
    uint32_t m_colorCurr = 0;
    uint32_t m_damageType = 0;
    uint32_t m_flags = 0;
    uint32_t m_title = 0;
    uint32_t m_itemFlags = 0;
    uint32_t m_itemType = 0;
    uint32_t m_valueParam = 0;
    uint32_t m_rememberedValue = 0;
    uint32_t m_rememberedAttrib = 0;
    uint32_t m_section = 0;
    TextBuffer m_cond;
    TextBuffer m_prefix;
    TextBuffer m_line;
    TextBuffer m_sections[3];
    TextBuffer m_suffix;
    // Outputs and scratch for nested parameters.
    TextBuffer m_name, m_single, m_description;
    TextBuffer m_ids[4];
    TextBuffer m_nested[3];
    TextBuffer m_baseEmpty;
};

// Platinum and gold of an amount: p = amount / 1000, g = amount mod 1000.
const char16_t* ItemFormatGold(uint32_t amount, uint32_t flag);  // in the text scratch buffer
void ItemFormatGoldBuf(TextBuffer* out, uint32_t amount, uint32_t flag);
// The text of an item type category (100298 for none).
uint32_t ItemNameGetTypeCategoryText(uint32_t value);
