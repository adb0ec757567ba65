// Build template codes: a skill template (professions, attribute ranks, the
// eight skills of a bar) or an equipment template (PvP items with their
// unlocks and dyes) packed into a bit stream, least significant bit first,
// and written as base64 characters without padding, six stream bits per
// character, the first stream bit as bit 0 of the first character's value.
//
// Invariants:
// - The codec keeps no state.
// - Decoding never asserts on what a code holds: a character outside the
//   base64 alphabet (any non-ASCII one included) ends the text, a field that
//   runs past the end of the stream fails the decode, and every field is
//   range-checked before it reaches a game table.
// - Encoding asserts on values outside the ranges below; callers check a
//   template before they encode it.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

class CBitReader;
class CBitWriter;

constexpr uint32_t ACCOUNT_TEMPLATE_ATTRIBS = 12;  // attribute entries of a skill template
constexpr uint32_t ACCOUNT_TEMPLATE_SKILLS = 8;    // skill-bar slots
constexpr uint32_t ACCOUNT_TEMPLATE_ITEMS = 7;     // items of an equipment template
constexpr uint32_t ACCOUNT_TEMPLATE_UNLOCKS = 3;   // unlocks per item
constexpr uint32_t ACCOUNT_TEMPLATE_ATTRIB_RANK_MAX = 12;
constexpr uint32_t ACCOUNT_TEMPLATE_ITEM_SLOTS = 9;  // equipment slot values accepted on decode
constexpr uint32_t ACCOUNT_TEMPLATE_COLORS = 14;     // dye colour codes 0 and 2..13

// Decode results (the error value of the Decode functions and of the
// template store).
constexpr uint32_t ACCOUNT_TEMPLATE_ERROR_INVALID = 0;
constexpr uint32_t ACCOUNT_TEMPLATE_ERROR_NAME = 1;
constexpr uint32_t ACCOUNT_TEMPLATE_ERROR_FILE = 2;
constexpr uint32_t ACCOUNT_TEMPLATE_ERROR_NONE = 3;

// AccountTemplateReadAny results.
constexpr uint32_t ACCOUNT_TEMPLATE_READ_SKILL = 0;
constexpr uint32_t ACCOUNT_TEMPLATE_READ_EQUIP = 1;
constexpr uint32_t ACCOUNT_TEMPLATE_READ_INVALID = 2;

struct AccountTemplateDataSkill {
    uint32_t profPrimary;    // 1..10
    uint32_t profSecondary;  // 0 (none) or 1..10
    uint32_t attribCount;    // used entries, below 12
    uint32_t attrib[ACCOUNT_TEMPLATE_ATTRIBS];
    uint32_t attribValue[ACCOUNT_TEMPLATE_ATTRIBS];  // ranks 0..12
    uint32_t skill[ACCOUNT_TEMPLATE_SKILLS];         // 0 = empty slot
};
static_assert(sizeof(AccountTemplateDataSkill) == 140, "35 words");

struct AccountTemplateItem {
    uint32_t slot;                                // 0..7
    uint32_t pvpItemIndex;                        // below ITEM_PVP_ITEM_COUNT
    uint32_t unlockCount;                         // 0..3
    uint32_t unlockId[ACCOUNT_TEMPLATE_UNLOCKS];  // below ITEM_PVP_UNLOCK_COUNT
    uint32_t color;                               // 0 or 2..13
};
struct AccountTemplateDataEquip {
    uint32_t itemCount;  // 0..7
    AccountTemplateItem item[ACCOUNT_TEMPLATE_ITEMS];
};
static_assert(sizeof(AccountTemplateDataEquip) == 200, "50 words");

// On bit streams. The writers write the header (type 14 or 15, version 0)
// and the body; the body readers return true when every check passed and
// the reader has no error.
void AccountTemplateWriteSkill(CBitWriter* writer, const AccountTemplateDataSkill& data);
void AccountTemplateWriteEquip(CBitWriter* writer, const AccountTemplateDataEquip& data);
bool AccountTemplateReadSkillBody(CBitReader* reader, AccountTemplateDataSkill* data);
bool AccountTemplateReadEquipBody(CBitReader* reader, AccountTemplateDataEquip* data);
// Header and body: type 14 (skill) or 15 (equipment) with version 0, or an
// unversioned header 0..13 followed by the body at once.
bool AccountTemplateReadSkill(AccountTemplateDataSkill* data, CBitReader* reader);
bool AccountTemplateReadEquip(AccountTemplateDataEquip* data, CBitReader* reader);
// ACCOUNT_TEMPLATE_READ_SKILL with skillData, ACCOUNT_TEMPLATE_READ_EQUIP with
// equipData, or ACCOUNT_TEMPLATE_READ_INVALID. Of the unversioned headers,
// 1 is an equipment template and the others skill templates.
uint32_t AccountTemplateReadAny(CBitReader* reader, AccountTemplateDataSkill* skillData,
                                AccountTemplateDataEquip* equipData);

// On code text. Encode replaces `code` with the terminated text. Decode sets
// *error to ACCOUNT_TEMPLATE_ERROR_NONE and returns true, or clears the
// record, sets ACCOUNT_TEMPLATE_ERROR_INVALID and returns false.
void AccountTemplateEncodeSkill(const AccountTemplateDataSkill& data, TArray<char16_t>* code);
void AccountTemplateEncodeEquip(const AccountTemplateDataEquip& data, TArray<char16_t>* code);
bool AccountTemplateDecodeSkill(const char16_t* code, AccountTemplateDataSkill* skillData,
                                uint32_t* error);
bool AccountTemplateDecodeEquip(const char16_t* code, AccountTemplateDataEquip* equipData,
                                uint32_t* error);
// Text to stream bytes (appended to target, the last byte zero-padded), up
// to the first character outside the alphabet; and stream bytes to text
// (replacing `text`, terminated).
void AccountTemplateCodeToBits(TArray<uint8_t>* target, const char16_t* text);
void AccountTemplateBitsToCode(TArray<char16_t>* text, const TArray<uint8_t>& bytes);

// Whether the template uses its secondary profession: an attribute or a
// skill of it. False when there is none.
bool AccountTemplateUsesSecondary(const AccountTemplateDataSkill& data);
// Drops a secondary profession the template does not use.
void AccountTemplateClearUnusedSecondary(AccountTemplateDataSkill* data);
