// The collector page (service CHAR_TRANSACTION_COLLECT, tab 968): a number
// of trophies (items of one kind) exchanged for one reward of the player's
// choice, or a reward for nothing. It shows the collector's text, the
// trophy with the number required and the number still missing, the
// rewards as a selectable list and the chosen reward in detail. It follows
// the vendor frame's page contract (VnFrame.h): its error box is child
// VN_COLLECT_CHILD_ERROR, its success sound file 144760.
//
// The trophy is the record's sample item: its quantity is the number
// required, its definition (the loot definition when its flags have
// ITEM_FLAG_NOT_ITEM_DEF, else the item definition) is what the player's
// items must match. The page keeps the matching items of the basic bags
// (the trophy stacks) sorted by item id, current from the item client's
// broadcasts. An exchange takes the smallest stacks first and names each
// stack with the quantity taken from it.
//
// Invariants:
// - The trophy stacks are unique item ids, ascending, each a matching item
//   seen in a basic bag slot.
// - The exchange button is enabled only while a reward is chosen and the
//   stacks cover the number required (always, without a trophy).
// - A sample without the definition it needs (server data) leaves the page
//   with its rewards and a disabled exchange button (logged); an exchange
//   whose stacks no longer cover the count sends nothing (logged).
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

enum EVnCollectChild : uint32_t {
    VN_COLLECT_CHILD_COUNT = 0,
    VN_COLLECT_CHILD_MISSING = 1,
    VN_COLLECT_CHILD_TEXT = 2,
    VN_COLLECT_CHILD_TROPHY = 3,
    VN_COLLECT_CHILD_LIST = 4,
    VN_COLLECT_CHILD_DETAIL = 5,
    VN_COLLECT_CHILD_EXCHANGE = 6,
    VN_COLLECT_CHILD_EXIT = 7,
    VN_COLLECT_CHILD_ERROR = 8,
};
constexpr uint32_t VN_COLLECT_TEXT_EXCHANGE = 970;
constexpr uint32_t VN_COLLECT_TEXT_FREE = 971;
constexpr uint32_t VN_COLLECT_TEXT_MISSING = 969;  // number 1 missing, coded 1 the trophy
constexpr uint32_t VN_COLLECT_SOUND_DONE = 144760;

uint32_t VnCollectPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
