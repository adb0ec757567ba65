// See Vh/Ui/Store/Store.h.
#include "Vh/Ui/Store/Store.h"

#include "Vh/Ui/UiLeaveFrame.h"

namespace {

bool s_enabled = false;

}  // namespace

uint32_t StoreFrameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (UiLeaveFrameHandle(hdr, p1, STORE_NOTIFY_LEAVE))
        return 0;
    return FrameDefProc(hdr, p1, p2);
}

void StoreSetEnabled(bool enabled) {
    s_enabled = enabled;
}

bool StoreIsEnabled() {
    return s_enabled;
}
