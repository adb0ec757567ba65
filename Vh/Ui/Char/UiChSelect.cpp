// The character selection screen's first form (see UiChSelect.h).
#include "Vh/Ui/Char/UiChSelect.h"

#include "Base/Rtl/Log.h"
#include "Engine/Frame/FrameMsg.h"

uint32_t UiChSelectProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            LogMsg(LOG_DEBUG, "Character selection: created (first form)");
            break;
        case CHSELECT_MSG_GET_SELECTED_SLOT:
            if (p2)
                *reinterpret_cast<int32_t*>(p2) = -1;
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
