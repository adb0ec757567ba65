// The game's skins of the engine's edit box, drop list and slider, and its
// tabbed pages: the engine controls below them.
#include "Vh/Ui/Controls/UiCtl.h"

#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlSlider.h"

namespace {

uint32_t SkinOver(FrameProcFn base, const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = base;
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

}  // namespace

uint32_t UiCtlEditProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return SkinOver(CtlEditProc, hdr, p1, p2);
}

uint32_t UiCtlDropListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return SkinOver(CtlDropListProc, hdr, p1, p2);
}

uint32_t UiCtlPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return SkinOver(CtlPageProc, hdr, p1, p2);
}

uint32_t UiCtlSliderProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return SkinOver(CtlSliderProc, hdr, p1, p2);
}
