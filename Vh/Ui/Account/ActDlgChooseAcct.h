// The account choice dialog "ChooseAccount" (child 15 of the login frame):
// lists the game-account aliases of the web portal's last game-accounts
// reply (ActLoginGetAliases: at most GC_API_PORTAL_ALIASES_MAX, in reply
// order, each item's code its index there), sorted by the alias compare the
// game windows install (ActDlgChooseAcctSetCompare; unset, the reply's
// order stays), the first one selected. The player picks one and the
// login frame asks the portal for that account's token.
//
// Notifications to the login frame: 7 with the chosen alias (p1 a
// terminated UTF-16 text, valid during the call), 8 cancel.
//
// Invariants: one choice per dialog (FLAG_TRANSACTION_ISSUED; the Log in
// button stays disabled after it); event thread only.
#pragma once

#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// Children.
constexpr uint32_t ACT_DLG_CHOOSE_ACCT_CHILD_TEXT = 0;
constexpr uint32_t ACT_DLG_CHOOSE_ACCT_CHILD_LIST = 1;  // the scrolling view
constexpr uint32_t ACT_DLG_CHOOSE_ACCT_CHILD_CANCEL = 2;
constexpr uint32_t ACT_DLG_CHOOSE_ACCT_CHILD_LOGIN = 3;

constexpr uint32_t ACT_DLG_CHOOSE_ACCT_NOTIFY_CHOSEN = 7;  // p1 const char16_t* alias
constexpr uint32_t ACT_DLG_CHOOSE_ACCT_NOTIFY_CANCEL = 8;
constexpr uint32_t ACT_DLG_CHOOSE_ACCT_FLAG_TRANSACTION_ISSUED = 2;
constexpr uint32_t ACT_DLG_CHOOSE_ACCT_URL = 10;

// The items' messages: 86 the normal look, 87 the selected look, 88 copies
// the alias into the caller's array (p1 TArray<char16_t>*, terminated).
constexpr uint32_t ACT_DLG_CHOOSE_ACCT_ITEM_MSG_NORMAL = 86;
constexpr uint32_t ACT_DLG_CHOOSE_ACCT_ITEM_MSG_SELECTED = 87;
constexpr uint32_t ACT_DLG_CHOOSE_ACCT_ITEM_MSG_GET_NAME = 88;
// The items' children and look.
constexpr uint32_t ACT_DLG_CHOOSE_ACCT_ITEM_CHILD_HIGHLIGHT = 0;
constexpr uint32_t ACT_DLG_CHOOSE_ACCT_ITEM_CHILD_TEXT = 1;
constexpr uint32_t ACT_DLG_CHOOSE_ACCT_ITEM_COLOR = 0xfff0f0f0;
constexpr uint32_t ACT_DLG_CHOOSE_ACCT_ITEM_COLOR_SELECTED = 0xffffeab8;
constexpr float ACT_DLG_CHOOSE_ACCT_ITEM_HEIGHT = 32;

uint32_t ActDlgChooseAcctProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The list items; the create parameter is the alias text (required).
uint32_t ActDlgChooseAcctItemProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The selecting frame list inside the dialog's view (0 when absent).
FrameId ActDlgChooseAcctGetList(FrameId dialog);

// The compare that orders the alias items (installed by the game windows;
// null: none).
void ActDlgChooseAcctSetCompare(CtlFrameListSortFn compare);
