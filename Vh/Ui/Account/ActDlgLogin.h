// The login dialog "Login" (child ACT_FR_LOGIN_CHILD_LOGIN of the login
// frame): the login control in its host, the Log in button, the territory
// choice for the territories that need it, the forgotten-password, support
// and network diagnostic links. It checks the account name, starts the
// web-portal login through the screen's host (ActLogin.h), shows the
// network wait box while the request runs and turns the answer into the
// accepted login (notify ACT_DLG_LOGIN_NOTIFY_ACCEPTED to the login frame)
// or an error box. While the portal waits for the player (a one-time code,
// or the choice between several game accounts: login error 245 with the
// portal's aliases listed) the request goes on: the dialog raises
// ACT_DLG_LOGIN_NOTIFY_ONE_TIME_CODE or ACT_DLG_LOGIN_NOTIFY_CHOOSE_ACCOUNT
// to the login frame and keeps waiting for the login result.
//
// The login result is the network client's record: it is copied into a
// zeroed record within its size, and the account name at its fixed place is
// terminated even when the server filled every unit; an error code the
// error module does not list gets its generic text.
//
// Invariants:
// - A request runs exactly while the wait box (child 11) exists; the
//   dialog is disabled then and the net posts are registered.
// - The password given with message 86 and every credentials record the
//   dialog reads are wiped before the call returns.
// - Event thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// Children.
constexpr uint32_t ACT_DLG_LOGIN_CHILD_LOGIN = 1;
constexpr uint32_t ACT_DLG_LOGIN_CHILD_BTN_LOGIN = 2;
constexpr uint32_t ACT_DLG_LOGIN_CHILD_TERRITORY = 4;
constexpr uint32_t ACT_DLG_LOGIN_CHILD_TERRITORY_TEXT = 5;
constexpr uint32_t ACT_DLG_LOGIN_CHILD_FORGOT = 6;
constexpr uint32_t ACT_DLG_LOGIN_CHILD_SUPPORT = 8;
constexpr uint32_t ACT_DLG_LOGIN_CHILD_NET_DIAG = 9;
constexpr uint32_t ACT_DLG_LOGIN_CHILD_ERROR_SHOWN = 10;  // a box shown while the dialog goes on
constexpr uint32_t ACT_DLG_LOGIN_CHILD_WAIT = 11;
constexpr uint32_t ACT_DLG_LOGIN_CHILD_ERROR = 12;  // the dialog waits for its close

// Texts and codes.
constexpr uint32_t ACT_DLG_LOGIN_TEXT_BAD_EMAIL = 1276;
constexpr uint32_t ACT_DLG_LOGIN_ERROR_SHOWN_AS = 247;  // how login error 3039 is shown
constexpr uint32_t ACT_DLG_LOGIN_ERROR_REPLACED = 3039;
constexpr uint32_t ACT_DLG_LOGIN_ERROR_LOGOUT = 8;
constexpr uint32_t ACT_DLG_LOGIN_URL_FORGOT = 11;
constexpr uint32_t ACT_DLG_LOGIN_URL_SUPPORT = 13;  // the URL button's row of the support page

uint32_t ActDlgLoginProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// Whether a login request runs (the wait box exists).
bool ActDlgLoginIsBusy(FrameId dialog);
