// The game's progress bar: the engine progress control keeps the value,
// the maximum and the texts; the stat bar's own messages (cap, rate, skin,
// colour, overlays) are taken here and draw nothing yet.
#include "Vh/Ui/Controls/UiCtl.h"

#include "Engine/Controls/CtlProgress.h"

uint32_t UiCtlProgressProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlProgressProc;
        return 0;
    }
    if (hdr->msgId >= UI_CTL_PROGRESS_MSG_FIRST && hdr->msgId <= UI_CTL_PROGRESS_MSG_LAST)
        return 0;
    return FrameDefProc(hdr, p1, p2);
}
