// The announcement dialog (see GmAnnouncement.h).
#include "Vh/Ui/Game/GmAnnouncement.h"

#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Vh/Ui/Controls/UiCtl.h"

// Fills a window with one scrolling view and gives that view's page the text from the create
// parameter. Creation builds the view even when the text is null, passing 0 on, and then continues
// into the default handling; layout stretches the view over the whole client area and ends there.
// The page description is a local passed by address, so it must be read while FrameCreate runs.
uint32_t GmAnnouncementProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlDefProc;
            return 0;
        case FRAME_MSG_CREATE: {
            const auto* text =
                reinterpret_cast<const char16_t*>(p1 ? *reinterpret_cast<const uintptr_t*>(p1) : 0);
            if (!text)
                LogMsg(LOG_ERROR, "Announcement without a text");
            const CtlViewChild page{0, CtlTextMlProc, reinterpret_cast<uintptr_t>(text)};
            FrameCreate(hdr->frameId, GM_ANNOUNCEMENT_VIEW_STYLES, GM_ANNOUNCEMENT_CHILD_VIEW,
                        UiCtlViewProc, reinterpret_cast<uintptr_t>(&page), nullptr);
            break;
        }
        case FRAME_MSG_LAYOUT:
            if (const auto* layout = reinterpret_cast<const FrameMsgLayout*>(p1))
                if (const FrameId view = FrameGetChild(hdr->frameId, GM_ANNOUNCEMENT_CHILD_VIEW)) {
                    const float at[2] = {0, 0};
                    const float size[2] = {layout->clientWidth, layout->clientHeight};
                    FrameSetRect(view, at, size);
                }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
