// The hide-interface toggle: a check box over the engine's button.
#include "Vh/Ui/Controls/UiCtl.h"

#include "Engine/Controls/CtlBtn.h"

uint32_t UiCtlHideUiProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
        *create->baseProc = CtlBtnProc;
        *create->styles |= CTLBTN_STYLE_CHECK;
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}
