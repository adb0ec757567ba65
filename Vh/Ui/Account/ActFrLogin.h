// The login screen frame: the frame the pre-game screen creates over its
// scene while nobody is logged in (child 0, style 128, the account name to
// log in with as its create parameter). It hosts the account dialogs; the
// login dialog is its child ACT_FR_LOGIN_CHILD_LOGIN.
//
// First form: a plain frame that keeps its create parameter (the account
// name's pointer, ActFrLoginGetAccount) and passes every message on; the
// login screen's own work fills it in place.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// The login dialog's child code under the login frame, and its message
// that logs in with the password given as p1.
constexpr uint32_t ACT_FR_LOGIN_CHILD_LOGIN = 11;
constexpr uint32_t ACT_DLG_LOGIN_MSG_LOGIN = 86;
// The login frame's notifications to the pre-game screen.
constexpr uint32_t ACT_FR_LOGIN_NOTIFY_DONE = 7;  // p1 the login result
constexpr uint32_t ACT_FR_LOGIN_NOTIFY_EDIT_ACCOUNT = 9;

uint32_t ActFrLoginProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The create parameter the frame was made with (0 for another frame).
uintptr_t ActFrLoginGetAccount(FrameId frame);
