// The chat window's tabbed page control. See GmChatPage.h.
#include "Vh/Ui/Game/GmChatPage.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Vh/Ui/Controls/UiCtl.h"

namespace {

// Two frame procedures that give the game's page control its own tab art and a stored chat state.
// GmChatPageProc names UiCtlPageProc as its base and hands every message except class creation on
// through FrameDefProc. Its record sits in the frame's param slot from create to destroy, so a
// state message must arrive between the two. When metrics are asked for, it names
// GmChatPageTabProc as the tab skin, the procedure that adds the art.
struct ChatPageRecord {
    FrameId frameId;
    uint32_t state;
};

}  // namespace

uint32_t GmChatPageTabProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            if (draw->invalidLayers & 0x1) {
                char16_t path[FILE_ID_PATH_CHARS];
                FileIdToPath(GM_CHAT_PAGE_ART_TAB, path);
                const float dims[2] = {32, 32};
                FrameContentAddArtSlicedThirds(hdr->frameId, draw->frame, path, dims, 7, 0, 0,
                                               nullptr);
            }
            break;
        }
        case FRAME_MSG_GET_MARGINS:
            *reinterpret_cast<FrameMargins*>(p2) = {0, 0, 0, 0};
            // Returning here keeps the base from replacing the zero margins.
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t GmChatPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = UiCtlPageProc;
            return 0;
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!*hdr->param, "!obj");
            auto* record = static_cast<ChatPageRecord*>(
                MemAlloc(sizeof(ChatPageRecord), 0, __FILE__, __LINE__));
            *record = {hdr->frameId, GM_CHAT_STATE_NONE};
            *hdr->param = reinterpret_cast<uintptr_t>(record);
            FrameSetMouseFlags(hdr->frameId, 0, ~0u);
            break;
        }
        case FRAME_MSG_DESTROY:
            // The slot is cleared after the free, so a late state message stops at the assert
            // instead of writing to freed memory.
            MemFree(reinterpret_cast<void*>(*hdr->param));
            *hdr->param = 0;
            break;
        case CTL_PAGE_MSG_GET_METRICS: {
            // The base handles the metrics first; a tabSkin set before this call could be
            // overwritten by it.
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            reinterpret_cast<CtlPageMetrics*>(p2)->tabSkin = GmChatPageTabProc;
            return result;
        }
        case GM_CHAT_PAGE_MSG_SET_STATE: {
            auto* record = reinterpret_cast<ChatPageRecord*>(*hdr->param);
            ASSERT_TEXT(record, "obj");
            // Sending the current state again changes nothing and drops no content.
            if (record->state != uint32_t(p1)) {
                record->state = uint32_t(p1);
                FrameContentClear(hdr->frameId);
            }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
