// The e-mail validation error dialog (row ACT_FR_LOGIN_DLG_VALIDATION_ERROR
// of the login frame): a login went through but the account's e-mail
// bounced or was refused. The create parameter is the login payload
// (ActLoginAccepted, its e-mail status 2 or 3). The player may change the
// address (notify 7), leave (8), go on playing (9), or have the validation
// mail sent again (request through the login screen's host, answered by
// net code GC_NET_RESEND_EMAIL; success raises notify 10).
//
// Invariants: a resend runs exactly while the wait box (child 6) exists and
// the dialog is disabled meanwhile; event thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// Children.
constexpr uint32_t ACT_DLG_VALIDATION_CHILD_TEXT = 0;
constexpr uint32_t ACT_DLG_VALIDATION_CHILD_CHANGE = 1;    // link: change the address
constexpr uint32_t ACT_DLG_VALIDATION_CHILD_RESEND = 2;    // link: send the mail again
constexpr uint32_t ACT_DLG_VALIDATION_CHILD_CONTINUE = 3;  // link: go on playing
constexpr uint32_t ACT_DLG_VALIDATION_CHILD_LEAVE = 4;
constexpr uint32_t ACT_DLG_VALIDATION_CHILD_ERROR = 5;
constexpr uint32_t ACT_DLG_VALIDATION_CHILD_WAIT = 6;

constexpr uint32_t ACT_DLG_VALIDATION_NOTIFY_CHANGE = 7;
constexpr uint32_t ACT_DLG_VALIDATION_NOTIFY_LEAVE = 8;
constexpr uint32_t ACT_DLG_VALIDATION_NOTIFY_CONTINUE = 9;
constexpr uint32_t ACT_DLG_VALIDATION_NOTIFY_SENT = 10;

// E-mail statuses of the login that open the dialog.
constexpr uint32_t ACT_MAIL_VALIDATION_RETURNED = 2;
constexpr uint32_t ACT_MAIL_VALIDATION_REJECTED = 3;

uint32_t ActDlgValidationErrorProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
