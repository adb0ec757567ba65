// The re-authentication dialog: asks a player already in the game for the
// account password again. The UI shell's re-authentication box
// (UiErrorCreateAuthBox) creates it. It holds the login control in its
// host with the account field fixed to the network client's account name
// and no remember boxes, a Log in and a Cancel button. Log in starts the
// portal login with the account and the typed password through the login
// screen's host (ActLogin.h), shows the network wait box meanwhile and
// answers the login result: success raises notify 7, Cancel notify 8; a
// refusal shows the error box of the result and makes the dialog usable
// again when the box closes (also after the box of result 3039, shown as
// 247, which the dialog would otherwise keep disabled for ever).
//
// Invariants: a request runs exactly while the wait box (child 4) exists;
// the credentials record read for a login is wiped before the call
// returns; event thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// Children.
constexpr uint32_t ACT_DLG_AUTH_CHILD_TITLE = 0;
constexpr uint32_t ACT_DLG_AUTH_CHILD_LOGIN = 1;
constexpr uint32_t ACT_DLG_AUTH_CHILD_BTN_LOGIN = 2;
constexpr uint32_t ACT_DLG_AUTH_CHILD_BTN_CANCEL = 3;
constexpr uint32_t ACT_DLG_AUTH_CHILD_WAIT = 4;
constexpr uint32_t ACT_DLG_AUTH_CHILD_ERROR_ACCOUNT = 5;   // result 11: the account field again
constexpr uint32_t ACT_DLG_AUTH_CHILD_ERROR_REPLACED = 6;  // result 3039
constexpr uint32_t ACT_DLG_AUTH_CHILD_ERROR = 7;           // any other refusal

constexpr uint32_t ACT_DLG_AUTH_NOTIFY_DONE = 7;
constexpr uint32_t ACT_DLG_AUTH_NOTIFY_CANCELLED = 8;
// The login result whose box focuses the account field.
constexpr uint32_t ACT_DLG_AUTH_ERROR_ACCOUNT = 11;

uint32_t ActDlgAuthProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
