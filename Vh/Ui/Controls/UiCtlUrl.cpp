// The URL button: a text button bound to an entry of the URL table (its
// create parameter); a click hands the id to the launcher the UI shell
// installed.
#include "Vh/Ui/Controls/UiCtl.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Url.h"
#include "Engine/Controls/CtlTextBtn.h"
#include "Engine/Frame/FrameMsgDefs.h"

namespace {

UiCtlUrlLaunchProc s_launch = nullptr;

}  // namespace

void UiCtlUrlSetLaunchProc(UiCtlUrlLaunchProc proc) {
    s_launch = proc;
}

uint32_t UiCtlUrlProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            // The text button below takes no caption from the URL id.
            const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
            *create->baseProc = CtlTextBtnProc;
            *create->baseCreateParam = 0;
            return 0;
        }
        case FRAME_MSG_CREATE:
            *hdr->param = p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0;
            break;
        case FRAME_MSG_NOTIFY_SELF: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (notify->notifyId != CTLTEXTBTN_NOTIFY_CLICK)
                break;
            const uintptr_t urlId = *hdr->param;
            if (urlId == URL_ID_NONE || urlId >= URL_IDS)
                LogMsg(LOG_ERROR, "UI: the URL button %u has no URL (id %lu)", hdr->frameId,
                       static_cast<unsigned long>(urlId));
            else if (!s_launch)
                LogMsg(LOG_ERROR, "UI: no URL launcher for URL id %lu",
                       static_cast<unsigned long>(urlId));
            else
                s_launch(static_cast<unsigned>(urlId));
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
