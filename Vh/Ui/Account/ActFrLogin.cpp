// The login screen frame's first form (see ActFrLogin.h).
#include "Vh/Ui/Account/ActFrLogin.h"

#include "Base/Rtl/Log.h"
#include "Engine/Frame/FrameMsg.h"

uint32_t ActFrLoginProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        FrameSetUserData(hdr->frameId, *reinterpret_cast<const uintptr_t*>(p1));
        LogMsg(LOG_DEBUG, "Login frame: created (first form)");
    }
    return FrameDefProc(hdr, p1, p2);
}

uintptr_t ActFrLoginGetAccount(FrameId frame) {
    return FrameHasClass(frame, ActFrLoginProc) ? FrameGetUserData(frame) : 0;
}
