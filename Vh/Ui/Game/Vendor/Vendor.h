// The vendor frame in its least form (see Vh/Ui/Game/GmLeast.h for the rule).
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

uint32_t VnFrameProc(const FrameMsgHdr* hdr, uintptr_t p1,
                     uintptr_t p2);  // floating dialogs 55, 56

// Orders the account choice's alias items (ActDlgChooseAcctItemProc) by
// their names in natural order (StrCmpNatural): non-zero when a belongs
// after b.
uint32_t VnAcctNameCompare(FrameId a, FrameId b);
