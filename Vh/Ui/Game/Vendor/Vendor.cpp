// The vendor windows' helpers (see Vendor.h).
#include "Vh/Ui/Game/Vendor/Vendor.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Account/ActDlgChooseAcct.h"

// Maps a bag slot to its vendor preference flag and tells the account choice's list which of two
// items sorts after the other.
uint32_t VnBagShowPrefFlag(uint32_t bagSlot) {
    // A table, not an offset from the first flag, because the values do not run on: slot 3 gives
    // 64, slot 4 gives 79.
    constexpr uint32_t FLAGS[] = {PREF_FLAG_VENDOR_SHOW_BAG0, PREF_FLAG_VENDOR_SHOW_BAG1,
                                  PREF_FLAG_VENDOR_SHOW_BAG2, PREF_FLAG_VENDOR_SHOW_BAG3,
                                  PREF_FLAG_VENDOR_SHOW_BAG4};
    return bagSlot < sizeof(FLAGS) / sizeof(FLAGS[0]) ? FLAGS[bagSlot] : PREF_FLAGS;
}

uint32_t VnAcctNameCompare(FrameId a, FrameId b) {
    TArray<char16_t> nameA;
    TArray<char16_t> nameB;
    FrameSendMsg(a, ACT_DLG_CHOOSE_ACCT_ITEM_MSG_GET_NAME, reinterpret_cast<uintptr_t>(&nameA), 0);
    FrameSendMsg(b, ACT_DLG_CHOOSE_ACCT_ITEM_MSG_GET_NAME, reinterpret_cast<uintptr_t>(&nameB), 0);
    // An empty array is replaced by an empty literal, so the comparison gets a terminated string
    // either way.
    const char16_t* textA = nameA.Count() ? nameA.Ptr() : u"";
    const char16_t* textB = nameB.Count() ? nameB.Ptr() : u"";
    return StrCmpNatural(textA, textB) > 0 ? 1 : 0;
}
