// The one-time code dialog (child 16 of the login frame): shown when the
// web portal asks for a one-time code during a login. The player types the
// code the account service sent (at most 8 characters) and may ask the
// portal to remember this network address; the code goes back to the portal
// (GcApiPortalSubmitOtp through the screen's host) and the login goes on
// where it stood. The create parameter is the request kind of net code 205
// (kind 4 has its own wording; any other kind the general one).
//
// Every way out raises notify 7 to the login frame: the Cancel button, and
// the login result (net code 14, whatever its error) that answers a code;
// the login dialog, still waiting for the login, handles the same result.
//
// Invariants: the code read from the edit is wiped after it is sent; event
// thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// Children.
constexpr uint32_t ACT_DLG_OTP_CHILD_TEXT = 0;
constexpr uint32_t ACT_DLG_OTP_CHILD_HELP = 1;
constexpr uint32_t ACT_DLG_OTP_CHILD_LABEL = 2;
constexpr uint32_t ACT_DLG_OTP_CHILD_CODE = 3;
constexpr uint32_t ACT_DLG_OTP_CHILD_REMEMBER = 4;
constexpr uint32_t ACT_DLG_OTP_CHILD_SUBMIT = 5;
constexpr uint32_t ACT_DLG_OTP_CHILD_CANCEL = 6;

constexpr uint32_t ACT_DLG_OTP_NOTIFY_CLOSE = 7;
// The request kind with its own wording.
constexpr uint32_t ACT_DLG_OTP_KIND_EMAIL = 4;
constexpr uint32_t ACT_DLG_OTP_CODE_CHARS = 8;
// The URL shown in the help text and opened by its link.
constexpr uint32_t ACT_DLG_OTP_URL = 10;

uint32_t ActDlgOneTimeCodeProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
