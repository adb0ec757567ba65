// The network wait box (see DlgNetCancel.h).
#include "Vh/Ui/Dialog/DlgNetCancel.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Text/Text.h"
#include "Vh/Param/Param.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/UiDlgMsg.h"

namespace {

// Hidden, the cancel button beside the others, kept open after a press.
constexpr uint32_t CLASS_STYLES =
    FRAME_STYLE_HIDDEN | DLG_MSG_STYLE_BTN_CANCEL | DLG_MSG_STYLE_KEEP_OPEN;
constexpr uint32_t TIMER_SHOW = 0;

}  // namespace

uint32_t DlgNetCancelProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            // p1 carries pointers into the class being set up: the base procedure is replaced,
            // while the styles are or-ed in, so bits already set there stay set.
            const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
            *create->baseProc = UiDlgMsgProc;
            *create->styles |= CLASS_STYLES;
            return 0;
        }
        case FRAME_MSG_CREATE: {
            // The default create handling comes first, ahead of the caption, the text and the
            // pushed class, and its result is the one returned.
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            const FrameId frame = hdr->frameId;
            TextBuffer coded;
            DlgMsgSetCaption(frame, DLG_MSG_CHILD_BTN_2,
                             TextEncodeIdBuf(&coded, DLG_NET_CANCEL_TEXT_CANCEL));
            DlgMsgSetText(frame, TextEncodeIdBuf(&coded, DLG_NET_CANCEL_TEXT_MESSAGE));
            FramePushClass(frame, UiCtlDlgProc, 0);
            // A delay of zero still goes through the timer, so one branch shows the box in both
            // cases: after 0 seconds with the flag, after 3 without it.
            FrameSetTimer(
                frame, TIMER_SHOW,
                ParamGetFlag(DLG_NET_CANCEL_PARAM_AT_ONCE) ? 0.0f : DLG_NET_CANCEL_DELAY_SECONDS);
            return result;
        }
        case FRAME_MSG_TIMER: {
            const auto* timer = reinterpret_cast<const FrameMsgTimer*>(p1);
            ASSERT_TEXT(timer && timer->code == TIMER_SHOW,
                        "((FrameMsgTimer const *)msg)->code == 0");
            // Nothing else in this procedure shows the box, so until the timer fires it neither
            // appears nor asks for the keyboard.
            FrameShow(hdr->frameId, true);
            FrameSetKeyFocus(hdr->frameId);
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
