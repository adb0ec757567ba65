// The platform-native login dialog: the login frame's "Login" row while a
// gaming platform is attached (ActLoginPlatformActive; none is in the
// product, so it runs only on the login screen's test seam). It first logs
// in with the platform account's web ticket; when the platform account has
// no game account yet the player either logs in with an existing game
// account (which links it) or creates one for the platform account under a
// display name. An accepted login goes to the login frame exactly as the
// login dialog reports it (ACT_DLG_LOGIN_NOTIFY_ACCEPTED, with the platform
// flag); a requested one-time code as ACT_DLG_LOGIN_NOTIFY_ONE_TIME_CODE.
//
// States (child 1 shows the current one, made again on every change):
// 0 asking for the platform ticket (wait box), 1 and 2 (stored credentials;
// no path enters them), 3 logging in with the ticket, 4 the choice of login
// type, 5 logging in with an existing account, 6 creating the account, 7
// the display name.
//
// Outside data: net results are read within their sizes (a shorter login
// result is zero-filled); the held result is wiped when dropped. The
// credentials of the existing-account panel are wiped on every path.
// Event thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// Children.
constexpr uint32_t ACT_DLG_PLATFORM_CHILD_HEADER = 0;
constexpr uint32_t ACT_DLG_PLATFORM_CHILD_STATE = 1;
constexpr uint32_t ACT_DLG_PLATFORM_CHILD_ERROR = 2;
constexpr uint32_t ACT_DLG_PLATFORM_CHILD_WAIT = 3;

enum EActDlgPlatformState : uint32_t {
    ACT_DLG_PLATFORM_TICKET = 0,
    ACT_DLG_PLATFORM_READ_STORED = 1,
    ACT_DLG_PLATFORM_STORED_LOGIN = 2,
    ACT_DLG_PLATFORM_TICKET_LOGIN = 3,
    ACT_DLG_PLATFORM_CHOOSE = 4,
    ACT_DLG_PLATFORM_EXISTING = 5,
    ACT_DLG_PLATFORM_CREATING = 6,
    ACT_DLG_PLATFORM_DISPLAY_NAME = 7,
};

// The panels' children.
constexpr uint32_t ACT_DLG_PLATFORM_CHOOSE_EXISTING = 0;
constexpr uint32_t ACT_DLG_PLATFORM_CHOOSE_CREATE = 1;
constexpr uint32_t ACT_DLG_PLATFORM_CHOOSE_ASK = 3;  // the message asking about game accounts
constexpr uint32_t ACT_DLG_PLATFORM_EXISTING_LOGIN = 0;
constexpr uint32_t ACT_DLG_PLATFORM_EXISTING_CANCEL = 1;
constexpr uint32_t ACT_DLG_PLATFORM_EXISTING_BTN_LOGIN = 2;
constexpr uint32_t ACT_DLG_PLATFORM_EXISTING_FORGOT = 3;
constexpr uint32_t ACT_DLG_PLATFORM_EXISTING_SUPPORT = 4;
constexpr uint32_t ACT_DLG_PLATFORM_NAME_HEADER = 0;
constexpr uint32_t ACT_DLG_PLATFORM_NAME_EDIT = 1;
constexpr uint32_t ACT_DLG_PLATFORM_NAME_TEXT = 2;
constexpr uint32_t ACT_DLG_PLATFORM_NAME_CANCEL = 3;
constexpr uint32_t ACT_DLG_PLATFORM_NAME_SUBMIT = 4;
// The panels' enable message (p1 the flag).
constexpr uint32_t ACT_DLG_PLATFORM_PANEL_MSG_ENABLE = 86;
// A display name has 3 to 27 characters (read as at most 32 units).
constexpr uint32_t ACT_DLG_PLATFORM_NAME_MIN = 3;
constexpr uint32_t ACT_DLG_PLATFORM_NAME_MAX = 27;

// Login errors with their own way on.
constexpr uint32_t ACT_DLG_PLATFORM_ERROR_NO_ACCOUNT = 11;  // the ticket names no game account
constexpr uint32_t ACT_DLG_PLATFORM_ERROR_NAME = 3061;      // the display name is wanted

uint32_t ActDlgLoginPlatformNativeProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The dialog's state (ACT_DLG_PLATFORM_...), -1 for another frame.
int32_t ActDlgLoginPlatformNativeGetState(FrameId dialog);
