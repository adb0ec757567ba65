// The game's edit box that lets go of the keyboard focus once the player
// has confirmed, cancelled or tabbed out of it.
#include "Vh/Ui/Game/Controls/GmCtl.h"

#include "Engine/Controls/CtlEdit.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameKey.h"
#include "Vh/Ui/Controls/UiCtl.h"

namespace {

// The class flag that keeps the focus after an edit notification; 0 for
// the notifications that never drop it.
uint32_t GmCtlEditKeepFlag(uint32_t notifyId) {
    switch (notifyId) {
        case CTL_EDIT_NOTIFY_ENTER:
            return GM_CTL_EDIT_KEEP_FOCUS_ENTER;
        case CTL_EDIT_NOTIFY_ESCAPE:
            return GM_CTL_EDIT_KEEP_FOCUS_ESCAPE;
        case CTL_EDIT_NOTIFY_TAB:
            return GM_CTL_EDIT_KEEP_FOCUS_TAB;
        default:
            return 0;
    }
}

}  // namespace

uint32_t GmCtlEditProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = UiCtlEditProc;
            return 0;
        case FRAME_MSG_NOTIFY_SELF: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            const uint32_t keep = GmCtlEditKeepFlag(notify->notifyId);
            if (keep && !(hdr->classFlags & keep) && FrameHasKeyFocus(hdr->frameId))
                FrameSetKeyFocus(0);
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
