// The platform account link dialog (row ACT_FR_LOGIN_DLG_PLATFORM_ACCOUNT_LINK
// of the login frame): after an e-mail login while a gaming platform is
// attached and offers it, proposes to link the game account with the
// platform account. Link requests it (net code GC_NET_PLATFORM_LINK through
// the login screen's host); "Do not link" asks for a confirmation first.
// Every ending raises notify 7 with p1 1 when the accounts were linked, 0
// otherwise (a failed link once its error box closed, a confirmed refusal).
//
// The network client of this program answers the link at once with error
// 253 (the portal has no such request), and no attached platform offers it
// (ActLoginAccountLinkOffered), so the login frame opens the dialog only
// for a platform layer that does. The platform's texts (header, description,
// confirmation) come from the platform layer, which carries none here; its
// icon is not drawn for the same reason.
//
// Invariants: the buttons stay disabled while a link request runs; the
// dialog answers once; event thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// Children.
constexpr uint32_t ACT_DLG_LINK_CHILD_HEADER = 0;
constexpr uint32_t ACT_DLG_LINK_CHILD_ICON = 1;
constexpr uint32_t ACT_DLG_LINK_CHILD_DESCRIPTION = 2;
constexpr uint32_t ACT_DLG_LINK_CHILD_LINK = 3;
constexpr uint32_t ACT_DLG_LINK_CHILD_DO_NOT_LINK = 4;
constexpr uint32_t ACT_DLG_LINK_CHILD_CONFIRM = 5;
constexpr uint32_t ACT_DLG_LINK_CHILD_ERROR = 6;

constexpr uint32_t ACT_DLG_LINK_NOTIFY_DONE = 7;  // p1 1 linked, 0 not

uint32_t ActDlgPlatformAccountLinkProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
