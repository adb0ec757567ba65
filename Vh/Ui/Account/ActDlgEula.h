// The licence terms dialog (row ACT_FR_LOGIN_DLG_EULA of the login frame):
// shown after a login whose accepted terms version differs from the version
// of the account territory's terms row. It shows the terms text of the
// interface language in a scrolling read-only text and reports acceptance
// (notify 7, p1 the row's terms version) or refusal (notify 8). The create
// parameter is the territory (the row's first word, below
// CONST_EULA_TERRITORIES).
//
// Outside data: the terms text is an archive file, read as UTF-16 (in the
// byte order of its mark, little-endian without one) up to
// ACT_DLG_EULA_MAX_BYTES; a longer file is cut there with a log line, a
// leading byte-order mark is dropped, CR LF becomes LF and zero units go.
// Accept is enabled only while a text could be read, so the version it
// reports is always the row's; a missing or empty file leaves it disabled
// with a log line naming the file.
//
// Invariants: Accept and Decline are disabled together by either press, so
// the dialog answers once; event thread only.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// Children.
constexpr uint32_t ACT_DLG_EULA_CHILD_TITLE = 0;
constexpr uint32_t ACT_DLG_EULA_CHILD_TEXT = 1;
constexpr uint32_t ACT_DLG_EULA_CHILD_ACCEPT = 2;
constexpr uint32_t ACT_DLG_EULA_CHILD_DECLINE = 3;

constexpr uint32_t ACT_DLG_EULA_NOTIFY_ACCEPTED = 7;  // p1 the terms version
constexpr uint32_t ACT_DLG_EULA_NOTIFY_DECLINED = 8;
constexpr uint32_t ACT_DLG_EULA_MAX_BYTES = 256 * 1024;

uint32_t ActDlgEulaProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The terms file's bytes (already cut to the cap) as the text shown, in
// *out with its terminator: the byte order of its mark (little-endian
// without one), the leading mark dropped, CR left out, zero units left out,
// an odd last byte ignored.
void ActDlgEulaDecode(const uint8_t* data, uint32_t bytes, TArray<char16_t>* out);
