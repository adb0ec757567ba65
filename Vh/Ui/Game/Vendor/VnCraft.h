// The crafter page (service CHAR_TRANSACTION_CRAFT, tab 972): items the
// crafter makes from the player's materials, gold and, for some, skill
// points. Each offered item names a crafting formula (ConstItemGetFormula)
// and a multiplier (formula runs per crafted item); the page shows every
// item's cost and each material with the amount needed and carried, limits
// the quantity to what the player can pay for, and sends a craft request
// naming exactly the material stacks to consume (smallest first). The
// carried materials come from the element cache (VnElementCache.h), which
// lives as long as the page (crafter pages open at once share it). It follows the vendor frame's
// page contract (VnFrame.h): its error box is child VN_CRAFT_CHILD_ERROR, its success sound file
// 144760.
//
// Craft entry (VnCraftItemProc): a CVnItem with "Gold" (the cost against the
// carried gold), "Formula" (VnCraftFormulaProc: four material slots,
// VnCraftMaterialProc), "SkillPoint" (VnCraftSkillPointProc, shown only for
// a formula with a skill point cost) and, in the detail variant, the
// quantity edit "QuantityEdit". It re-judges its limit on the carried gold
// (detail), the unspent skill points and control message
// VN_CRAFT_ITEM_MSG_MATERIAL (an element whose carried amount changed, or
// ITEM_ELEMENTS for any); the detail tells the page whether it can be
// crafted (VN_CRAFT_ITEM_NOTIFY_CAN).
//
// Invariants:
// - An item without a formula or with a multiplier of 0 (server item data)
//   is listed but has limit 0; each entry logs it once.
// - The detail's quantity never exceeds its limit; a request never names
//   more than CHAR_MAX_TRANSACT_ITEM_COUNT stacks (text 976 instead) and
//   never a set that falls short of the materials needed.
// - Material amounts are computed in 64 bits; the crafted gold cost of a
//   request fits the gold range or nothing is sent.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

enum EVnCraftChild : uint32_t {
    VN_CRAFT_CHILD_CRAFT = 0,
    VN_CRAFT_CHILD_EXIT = 1,
    VN_CRAFT_CHILD_LIST = 2,
    VN_CRAFT_CHILD_GOLD_INV = 3,
    VN_CRAFT_CHILD_DETAIL = 4,
    VN_CRAFT_CHILD_HELP = 5,
    VN_CRAFT_CHILD_TXT_GOLD = 6,
    VN_CRAFT_CHILD_ERROR = 7,
};
enum EVnCraftItemChild : uint32_t {
    VN_CRAFT_ITEM_CHILD_FORMULA = 4,
    VN_CRAFT_ITEM_CHILD_GOLD = 5,
    VN_CRAFT_ITEM_CHILD_QUANTITY = 6,  // detail
    VN_CRAFT_ITEM_CHILD_SKILL_POINT = 7,
};
enum EVnCraftMaterialChild : uint32_t {
    VN_CRAFT_MATERIAL_CHILD_COUNT = 0,  // with VN_CRAFT_STYLE_COUNT
    VN_CRAFT_MATERIAL_CHILD_PICTURE = 1,
};
constexpr uint32_t VN_CRAFT_FORMULA_SLOTS = 4;
constexpr uint32_t VN_CRAFT_STYLE_COUNT = 0x1000;  // formula and slots: the count text
constexpr uint32_t VN_CRAFT_STYLE_TIP = 0x2000;    // formula and slots: the tooltip

constexpr uint32_t VN_CRAFT_MSG_SET = 86;  // formula p1 VnCraftFormulaSet*, slot
                                           // VnCraftMaterialSet*, skill point display p1 the amount
constexpr uint32_t VN_CRAFT_ITEM_MSG_GET_QUANTITY = 93;  // p2 uint32_t*
constexpr uint32_t VN_CRAFT_ITEM_MSG_MATERIAL = 94;      // p1 element (ITEM_ELEMENTS: any)
constexpr uint32_t VN_CRAFT_ITEM_NOTIFY_CAN = 10;        // p1 can craft (detail)

constexpr uint32_t VN_CRAFT_ITEM_FLAG_SINGLE = 0x2;  // crafted one at a time
constexpr uint32_t VN_CRAFT_LIMIT_STACKABLE = 250;
constexpr uint32_t VN_CRAFT_LIMIT_SINGLE = 10;
constexpr uint32_t VN_CRAFT_STAT_SKILL_POINTS = 13;
constexpr uint32_t VN_CRAFT_TEXT_TOO_MANY_STACKS = 976;
constexpr uint32_t VN_CRAFT_TEXT_LINE = 2506;   // number 1 needed, coded 1 the name
constexpr uint32_t VN_CRAFT_TEXT_SHORT = 974;   // coded 1 the line, number 1 missing
constexpr uint32_t VN_CRAFT_TEXT_ENOUGH = 973;  // coded 1 the line
constexpr uint32_t VN_CRAFT_TEXT_SKILL_POINTS = 69952;
constexpr uint32_t VN_CRAFT_ART_ELEMENTS = 143027;  // 41 images of 16 x 16 in 128 x 128
constexpr uint32_t VN_CRAFT_COLOR_SHORT = 0xFFFC423B;
constexpr uint32_t VN_CRAFT_COLOR_ENOUGH = 0xFFFFEAB8;
constexpr uint32_t VN_CRAFT_SOUND_DONE = 144760;
constexpr float VN_CRAFT_DETAIL_HEIGHT = 155;

struct VnCraftFormulaSet {
    uint32_t formula;
    uint32_t multiplier;
    uint32_t quantity;
};
struct VnCraftMaterialSet {
    uint32_t element;
    uint32_t needed;
    uint32_t carried;
};

// The element sheet's image of an element: elements 38 and 40 trade places;
// ~0u for a value outside the elements.
uint32_t VnCraftElementImage(uint32_t element);
// How many of the item the player can craft now (carried gold, unspent
// skill points, the element cache's materials, the item's cap); 0 for an
// item without a usable formula. The element cache must exist.
uint32_t VnCraftGetLimit(uint32_t itemId);

uint32_t VnCraftPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t VnCraftItemProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t VnCraftFormulaProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t VnCraftMaterialProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t VnCraftSkillPointProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
