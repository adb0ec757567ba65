// See Vh/Ui/Game/CharCreate/CharCreate.h.
#include "Vh/Ui/Game/CharCreate/CharCreate.h"

#include "Vh/Ui/UiLeaveFrame.h"

uint32_t CharCreateFrameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (UiLeaveFrameHandle(hdr, p1, CHAR_CREATE_NOTIFY_LEAVE))
        return 0;
    return FrameDefProc(hdr, p1, p2);
}
