// The titled panel (see UiCtl.h): its top margin.
#include "Vh/Ui/Controls/UiCtl.h"

#include "Engine/Frame/FrameMsgDefs.h"

// Lets the default proc fill in the margins first, then adds the title's height to the top one; a
// null p2 goes straight through.
uint32_t UiCtlTitlePanelProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_GET_MARGINS && p2) {
        const uint32_t result = FrameDefProc(hdr, p1, p2);
        reinterpret_cast<FrameMargins*>(p2)->top += UI_CTL_TITLE_PANEL_MARGIN;
        return result;
    }
    return FrameDefProc(hdr, p1, p2);
}
