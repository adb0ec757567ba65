// The salvage window (floating dialog "Salvage", InvSalvageProc, declared in
// Inventory.h): after a salvage kit was applied to an item the player picks
// one of up to three upgrade components, with the chance the character's two
// salvage titles give, or the item's crafting materials, and the choice goes
// to the item client (game messages 123 and 122; 120 cancels).
//
// Owns: the window's record (the item, its components, the choice, the kit)
// and the choice entries of its list (InvSalvageChoiceProc).
// Invariants:
// - Exactly one answer leaves the window: a component, the materials (after
//   the confirmation box when the item has components) or the cancel;
//   closing the window presses the cancel button. Only the materials of a
//   stack keep the window open, disabled, until the kit goes or the player
//   closes it.
// - The create record comes from the server's salvage notice: components and
//   a kit the item client does not know are left out (logged), never
//   asserted on.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// The create record (a pointer to it is the create parameter).
struct InvSalvageCreate {
    uint32_t namedItem;     // named in the header, tested for the materials choice
    uint32_t component[3];  // 0 = none
    uint32_t itemId;        // the item being salvaged
    uint32_t kitId;
};

enum EInvSalvageChild : uint32_t {
    INV_SALVAGE_CHILD_CONFIRM = 0,
    INV_SALVAGE_CHILD_CANCEL = 1,
    INV_SALVAGE_CHILD_SALVAGE = 2,
    INV_SALVAGE_CHILD_EXPLAIN = 3,
    INV_SALVAGE_CHILD_HEADER = 4,
    INV_SALVAGE_CHILD_LIST = 5,
    INV_SALVAGE_CHILD_PICTURE = 6,
};
// Choice entries: 0..2 the components, 3 the materials.
constexpr uint32_t INV_SALVAGE_CHOICE_MATERIALS = 3;

constexpr uint32_t INV_SALVAGE_TITLE_A = 45;
constexpr uint32_t INV_SALVAGE_TITLE_B = 46;
constexpr uint32_t INV_SALVAGE_TOOL_NO_CHANCE = 6;
constexpr uint32_t INV_SALVAGE_FORMULA_NONE = 1498;

// The chance in percent of salvaging a component with ranks a and b in the
// two salvage titles and a kit of the given tool kind: truncate((0.5 - 0.03
// x (a + b)) x 100) with the single-precision 0.03, 0 for kit kind 6 and
// never below 0.
uint32_t InvSalvageChance(uint32_t rankA, uint32_t rankB, uint32_t toolKind);
// The controlled character's rank in a title (0 without it).
uint32_t InvSalvageTitleRank(uint32_t title);

uint32_t InvSalvageChoiceProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The choice entry's children.
constexpr uint32_t INV_SALVAGE_ENTRY_CHILD_PICTURE = 0;
constexpr uint32_t INV_SALVAGE_ENTRY_CHILD_DESCRIPTION = 1;
constexpr uint32_t INV_SALVAGE_ENTRY_CHILD_NAME = 2;
constexpr uint32_t INV_SALVAGE_ENTRY_CHILD_HIGHLIGHT = 3;

// The salvage values the game view keeps (game UI message 0x102, {item,
// kit}); the window clears them ({0, 0}) when it goes, unless it salvaged a
// stack.
constexpr uint32_t INV_UI_SALVAGE_STARTED = 0x102;
