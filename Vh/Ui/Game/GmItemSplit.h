// The item split dialog: asks the player how many items of a stack to take
// before part of it is moved, dropped or offered in a trade. Its owner
// creates it as a child (the game view's 118 and 119, the trade cart's 2)
// and pushes the standard floating dialog over it; when the player confirms
// it notifies the owner (7, p1 a pointer to {item, count}, valid during the
// notification) and destroys itself. It sends nothing to a server itself.
//
// Invariants:
// - 1 <= count <= the stack's quantity while the stack holds items; the OK
//   button is enabled exactly while the count is not 0.
// - The stack's quantity comes from the server: a stack that shrinks pulls
//   the count down; the dialog goes away when its item leaves the bags. A
//   typed number above the quantity keeps the count.
// - A stack of one when the dialog opens has nothing to split: the
//   dialog destroys itself as its creation completes, without notifying (the
//   owner tests the id FrameCreate returns with FrameIsValid).
// - The inventory place is the owner's (messages 86 and 87); the dialog
//   never reads it.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// The create parameter: three words {item, OK text id, prompt text id}.
struct GmItemSplitCreate {
    uintptr_t itemId;
    uintptr_t okText;
    uintptr_t promptText;
};

enum EItemSplitMsg : uint32_t {
    ITEM_SPLIT_MSG_GET_PLACE = 86,  // p2 (or, with p2 null, p1) uint32_t[2]
    ITEM_SPLIT_MSG_SET_PLACE = 87,  // p1 const uint32_t[2] {bag, slot}
};
constexpr uint32_t ITEM_SPLIT_NOTIFY_DONE = 7;  // p1 const uint32_t[2] {item, count}

enum EItemSplitChild : uint32_t {
    ITEM_SPLIT_CHILD_PROMPT = 0,
    ITEM_SPLIT_CHILD_EDIT = 1,
    ITEM_SPLIT_CHILD_SPINNER = 2,
    ITEM_SPLIT_CHILD_OK = 3,
    ITEM_SPLIT_CHILD_MAX = 4,
    ITEM_SPLIT_CHILD_CANCEL = 5,
};

constexpr uint32_t ITEM_SPLIT_TEXT_MAX = 962;
constexpr uint32_t ITEM_SPLIT_TEXT_CANCEL = 24;

uint32_t GmItemSplitProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// A number as the dialog reads it: decimal (leading zeros are no octal
// prefix; the edit takes digits only), up to the first other character,
// saturating at UINT32_MAX.
uint32_t GmItemSplitParse(const char16_t* text);
