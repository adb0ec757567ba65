// The vendor windows' helpers; the vendor frame itself is VnFrame.h.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Vh/Ui/Game/Vendor/VnFrame.h"

#include <cstdint>

// Orders the account choice's alias items (ActDlgChooseAcctItemProc) by
// their names in natural order (StrCmpNatural): non-zero when a belongs
// after b.
uint32_t VnAcctNameCompare(FrameId a, FrameId b);

// The preference flags that remember which of the basic bags the vendor's
// inventory list shows, and the flag of a bag slot (PREF_FLAGS for a slot
// without one: the equipped group and every other slot).
constexpr uint32_t PREF_FLAG_VENDOR_SHOW_BAG0 = 61;
constexpr uint32_t PREF_FLAG_VENDOR_SHOW_BAG1 = 62;
constexpr uint32_t PREF_FLAG_VENDOR_SHOW_BAG2 = 63;
constexpr uint32_t PREF_FLAG_VENDOR_SHOW_BAG3 = 64;
constexpr uint32_t PREF_FLAG_VENDOR_SHOW_BAG4 = 79;
uint32_t VnBagShowPrefFlag(uint32_t bagSlot);
