// The game's message dialog over the engine's.
#include "Vh/Ui/UiDlgMsg.h"

#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Vh/Ui/Controls/UiCtl.h"

// Puts the game's buttons and text view onto the engine's message dialog by naming DlgMsgProc as
// the base class and filling in its skin when asked. Creation also takes the gamepad focus, and a
// separate helper adds rectangles.
uint32_t UiDlgMsgProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = DlgMsgProc;
            return 0;
        case FRAME_MSG_CREATE:
            FrameSetGamepadFlags(hdr->frameId, UI_DLG_MSG_GAMEPAD_FLAGS, 0);
            FrameGamepadRequestFocus(hdr->frameId);
            break;
        case DLG_MSG_MSG_SKIN: {
            // The skin is filled before the message goes on to FrameDefProc.
            auto* skin = reinterpret_cast<DlgMsgSkin*>(p2);
            skin->buttonProc = UiCtlBtnProc;
            skin->textProc = UiCtlViewProc;
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

UiRect4f* Rect4fAdd(UiRect4f* out, UiRect4f* a, const UiRect4f* b) {
    for (uint32_t i = 0; i < 4; ++i)
        a->v[i] += b->v[i];
    *out = *a;
    return out;
}
