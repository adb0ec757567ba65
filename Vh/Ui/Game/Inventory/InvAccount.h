// The account storage window: the floating dialog "InvAccount" that a
// storage interaction opens. One tabbed page per storage bag (a bag view,
// InvBag.h, of bag slot 7 + page), the material storage page (page 14,
// InvElement.h) when the interaction offers it, the gold kept in storage,
// and the deposit and withdraw buttons with their amount dialogs. Items
// move in by drops on a page's slots or on a page's tab; a tab opens its
// page after a dragged item rested on it for half a second. The selected
// page is kept in PREF_VALUE_STORAGE_BAG_PAGE and selected again at the
// next opening.
//
// Invariants:
// - Page codes are the storage index 0..13 of a storage bag slot holding a
//   bag (codes may have gaps) and 14 for the material page; a window with
//   no page at all does not stay: it logs once and closes, as it does
//   without the interaction's record.
// - Deposit is enabled exactly while GmGoldMaxDeposit() is not 0, withdraw
//   while GmGoldMaxWithdraw() is not 0; a press moves exactly 1 gold without
//   a dialog when that is the most that can move, else opens its amount
//   dialog (child 4 or 5, at most one each). An amount above what can move
//   when it is chosen is refused with a log line.
// - Interface thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/FrameMsgDefs.h"

#include <cstdint>

enum EInvAccountChild : uint32_t {
    INV_ACCOUNT_CHILD_PAGES = 0,
    INV_ACCOUNT_CHILD_GOLD = 1,
    INV_ACCOUNT_CHILD_DEPOSIT = 2,
    INV_ACCOUNT_CHILD_WITHDRAW = 3,
    INV_ACCOUNT_CHILD_DEPOSIT_AMOUNT = 4,
    INV_ACCOUNT_CHILD_WITHDRAW_AMOUNT = 5,
};

constexpr uint32_t INV_ACCOUNT_STORAGE_PAGES = 14;
constexpr uint32_t INV_ACCOUNT_PAGE_MATERIAL = 14;
constexpr uint32_t INV_ACCOUNT_PAGES = 15;
constexpr uint32_t INV_ACCOUNT_FIRST_BAG_SLOT = 7;  // storage page i shows bag slot 7 + i
constexpr uint32_t INV_ACCOUNT_PAGES_STYLES = 0x22300;
constexpr uint32_t INV_ACCOUNT_TEXT_TITLE = 795;
constexpr uint32_t INV_ACCOUNT_TEXT_DEPOSIT = 796;
constexpr uint32_t INV_ACCOUNT_TEXT_WITHDRAW = 799;
constexpr uint32_t INV_ACCOUNT_TEXT_SINGLE_PAGE = 18434;
constexpr uint32_t INV_ACCOUNT_ART_TAB_ICONS = 277149;  // 256 x 256: 18 icons of 32 x 32
constexpr uint32_t INV_ACCOUNT_TAB_ICONS = 18;
constexpr float INV_ACCOUNT_TAB_SIZE[2] = {43, 32};
constexpr float INV_ACCOUNT_TAB_HOVER_SECONDS = 0.5f;
constexpr float INV_ACCOUNT_GOLD_HEIGHT = 24;
constexpr float INV_ACCOUNT_BUTTON_MIN_WIDTH = 120;

// The create parameter points at the storage interaction's record: its
// second word non-zero offers the material page.
struct InvAccountCreate {
    uint32_t agent;
    uint32_t materialPage;
};

// A page's tab: its tooltip text and icon.
uint32_t InvAccountTabText(uint32_t page);
uint32_t InvAccountTabIcon(uint32_t page);

uint32_t InvAccountPagesProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t InvAccountTabProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// InvAccountProc, the window itself, is declared with the other inventory
// windows in Inventory.h.
