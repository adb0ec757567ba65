// The vendor frame: least form. See Vh/Ui/Game/GmLeast.h.
#include "Vh/Ui/Game/Vendor/Vendor.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/Frame.h"
#include "Vh/Ui/Account/ActDlgChooseAcct.h"
#include "Vh/Ui/Game/GmLeast.h"

GM_LEAST_PROC(VnFrameProc)

uint32_t VnAcctNameCompare(FrameId a, FrameId b) {
    TArray<char16_t> nameA;
    TArray<char16_t> nameB;
    FrameSendMsg(a, ACT_DLG_CHOOSE_ACCT_ITEM_MSG_GET_NAME, reinterpret_cast<uintptr_t>(&nameA), 0);
    FrameSendMsg(b, ACT_DLG_CHOOSE_ACCT_ITEM_MSG_GET_NAME, reinterpret_cast<uintptr_t>(&nameB), 0);
    const char16_t* textA = nameA.Count() ? nameA.Ptr() : u"";
    const char16_t* textB = nameB.Count() ? nameB.Ptr() : u"";
    return StrCmpNatural(textA, textB) > 0 ? 1 : 0;
}
