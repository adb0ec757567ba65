// The change-of-e-mail dialog "ActCtlChangeEmail" (row
// ACT_FR_LOGIN_DLG_RENAME of the login frame): the account's login name is
// its e-mail address; the player types the new address twice and the
// password. Submit checks the address before anything is sent (not an
// e-mail address: text 1276 with its bad characters shown as '#'; the
// current address, compared case-sensitively: text 317; the two typed
// addresses differ: text 316), then asks the network client through the
// login screen's host (result: net code GC_NET_CHANGE_NAME). A change
// raises notify 7 with the change result (GcChangeNameResult, copied
// within its size, both names terminated within their 64 units), Cancel
// notify 8.
//
// Invariants: the password read for a request is wiped after the call;
// the password field is emptied after every refusal; a request runs
// exactly while the wait box (child 9) exists; event thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// Children.
constexpr uint32_t ACT_DLG_RENAME_CHILD_TITLE = 0;
constexpr uint32_t ACT_DLG_RENAME_CHILD_EMAIL1 = 1;
constexpr uint32_t ACT_DLG_RENAME_CHILD_EMAIL2 = 2;
constexpr uint32_t ACT_DLG_RENAME_CHILD_PASSWORD = 3;
constexpr uint32_t ACT_DLG_RENAME_CHILD_SUBMIT = 7;
constexpr uint32_t ACT_DLG_RENAME_CHILD_CANCEL = 8;
constexpr uint32_t ACT_DLG_RENAME_CHILD_WAIT = 9;
constexpr uint32_t ACT_DLG_RENAME_CHILD_ERROR = 10;

constexpr uint32_t ACT_DLG_RENAME_NOTIFY_CHANGED = 7;  // p1 const GcChangeNameResult*
constexpr uint32_t ACT_DLG_RENAME_NOTIFY_CANCEL = 8;

// Texts of the refusals made before the network.
constexpr uint32_t ACT_DLG_RENAME_TEXT_BAD_EMAIL = 1276;
constexpr uint32_t ACT_DLG_RENAME_TEXT_MISMATCH = 316;
constexpr uint32_t ACT_DLG_RENAME_TEXT_SAME = 317;

uint32_t ActCtlChangeEmailProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
