// See Vh/Ui/UiLeaveFrame.h.
#include "Vh/Ui/UiLeaveFrame.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Text/Text.h"
#include "Vh/Ui/Controls/UiCtl.h"

// Builds a window's single button and turns its click into a notice to the window's parent.
// Creation adds the button and its caption; the click returns as FRAME_MSG_NOTIFY and goes one
// level up as leaveCode.
bool UiLeaveFrameHandle(const FrameMsgHdr* hdr, uintptr_t p1, uint32_t leaveCode) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            const FrameId button =
                FrameCreate(hdr->frameId, 0, UI_LEAVE_FRAME_BUTTON, UiCtlBtnProc, 0, u"Leave");
            // The encoded caption lives in this buffer, so it must stay in scope until the send
            // returns.
            TextBuffer caption;
            FrameSendMsg(
                button, CTLBTN_MSG_SET_TEXT,
                reinterpret_cast<uintptr_t>(TextEncodeIdBuf(&caption, UI_LEAVE_FRAME_TEXT)), 0);
            return false;  // the frame's own creation goes on
        }
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (notify->childCode == UI_LEAVE_FRAME_BUTTON &&
                notify->notifyId == CTLBTN_NOTIFY_CLICKED)
                FrameNotifyParent(hdr->frameId, leaveCode, 0, 0);
            // Notices from other children, or other than a click, count as handled too and go no
            // further.
            return true;
        }
        default:
            return false;
    }
}
