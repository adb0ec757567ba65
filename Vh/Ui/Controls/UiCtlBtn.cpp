// The game button and the game scrolling view: the engine's button and view
// below them.
#include "Vh/Ui/Controls/UiCtl.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlView.h"

namespace {

uint32_t OverBase(FrameProcFn base, const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = base;
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

}  // namespace

uint32_t UiCtlBtnProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return OverBase(CtlBtnProc, hdr, p1, p2);
}

uint32_t UiCtlViewProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return OverBase(CtlViewProc, hdr, p1, p2);
}
