// The account name service (service CHAR_TRANSACTION_ACCT_NAME_SET, tab
// 58765): the player picks which of the account's character names becomes
// the account's display name, confirms it by typing it again in the
// confirmation dialog (VnAcctNameSetConfirmProc) and sends one request. It
// follows the vendor frame's page contract (VnFrame.h); its error box is
// child VN_ACCT_NAME_SET_CHILD_ERROR; a completion writes text 58769 with
// the name to chat channel 10 and closes the window.
//
// The list (VnAcctNameSetFillList) holds the account's character records
// whose first word is 0 and the playing character's own name when no record
// carries it; the entry of the current account name shows text 63278.
//
// Invariants:
// - m_flags: FLAG_TRANSACTION_CONFIRMING exactly while the confirmation
//   (child 4) exists; FLAG_TRANSACTION_ISSUED from the request to its
//   answer. The set button is disabled while either is set.
// - Names are copied bounded to VN_ACCT_NAME_CHARS characters.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Vh/Net/Cli/GcApi.h"

#include <cstdint>

enum EVnAcctNameSetChild : uint32_t {
    VN_ACCT_NAME_SET_CHILD_HELP = 0,
    VN_ACCT_NAME_SET_CHILD_LIST = 1,
    VN_ACCT_NAME_SET_CHILD_CLOSE = 2,
    VN_ACCT_NAME_SET_CHILD_SET = 3,
    VN_ACCT_NAME_SET_CHILD_CONFIRM = 4,
    VN_ACCT_NAME_SET_CHILD_ERROR = 5,
};
enum EVnAcctNameSetEntryChild : uint32_t {
    VN_ACCT_NAME_SET_ENTRY_CHILD_HIGHLIGHT = 0,
    VN_ACCT_NAME_SET_ENTRY_CHILD_NAME = 1,
    VN_ACCT_NAME_SET_ENTRY_CHILD_CURRENT = 2,
};
enum EVnAcctNameSetConfirmChild : uint32_t {
    VN_ACCT_NAME_SET_CONFIRM_CHILD_TEXT = 0,
    VN_ACCT_NAME_SET_CONFIRM_CHILD_EDIT = 1,
    VN_ACCT_NAME_SET_CONFIRM_CHILD_OK = 2,
    VN_ACCT_NAME_SET_CONFIRM_CHILD_CANCEL = 3,
};
// The entry's control messages (VnAcctNameSetEntryMsg).
enum EVnAcctNameSetEntryMsg : uint32_t {
    VN_ACCT_NAME_SET_ENTRY_MSG_UNSELECT = FRAME_MSG_EX,  // 86
    VN_ACCT_NAME_SET_ENTRY_MSG_SELECT = 87,
    VN_ACCT_NAME_SET_ENTRY_MSG_GET_NAME = 88,  // p2 char16_t[VN_ACCT_NAME_CHARS]
};
constexpr uint32_t FLAG_TRANSACTION_CONFIRMING = 0x1;
constexpr uint32_t FLAG_TRANSACTION_ISSUED = 0x2;
constexpr uint32_t VN_ACCT_NAME_CHARS = 20;  // with the terminator
constexpr uint32_t VN_ACCT_NAME_TEXT_CURRENT = 63278;
constexpr uint32_t VN_ACCT_NAME_TEXT_CONFIRM = 58768;
constexpr uint32_t VN_ACCT_NAME_TEXT_DONE = 58769;
constexpr float VN_ACCT_NAME_ENTRY_HEIGHT = 32.0f;
constexpr float VN_ACCT_NAME_CONFIRM_WIDTH = 300.0f;

// The entry's create record.
struct VnAcctNameSetEntryCreate {
    uint32_t isCurrent;
    const char16_t* name;
};

// Where the page reads the account's character records (a test seam; null:
// the authentication client's GcApiGetCharacter).
using VnAcctNameCharacterFn = bool (*)(unsigned index, GcCharacter* out);
void VnAcctNameSetSetCharacterSource(VnAcctNameCharacterFn source);

// Fills the page's list (the page's child 1) and selects the first name.
void VnAcctNameSetFillList(FrameId listFrame);
// The list's order: non-zero when a sorts after b.
uint32_t VnAcctNameSetCompareEntries(FrameId a, FrameId b);

uint32_t VnAcctNameSetProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t VnAcctNameSetEntryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t VnAcctNameSetConfirmProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
