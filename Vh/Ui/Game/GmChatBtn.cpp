// The chat window's state button. See GmChatPage.h.
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/GmChatPage.h"

namespace {

// Draws the chat window's state button as one image chosen by the window's state, over the stock
// button behaviour it takes from UiCtlBtnProc. The record made on create hangs off the frame's
// param until destroy and starts without a state, so nothing is drawn until the first set-state
// message. That message stores the state and clears the content, and the draw message then looks
// up the image.
struct ChatBtnRecord {
    FrameId frameId;
    uint32_t state;
    HFrameImageList images;
};

// Indexed by state: 0 shows image 0, 1 and 2 share image 1. With only three entries, a state must
// be range-checked before the lookup.
constexpr uint32_t CHAT_BTN_IMAGE_OF_STATE[] = {0, 1, 1};
constexpr uint32_t CHAT_BTN_LAYER = 5;
// The mask of CHAT_BTN_LAYER (1 << 5 = 0x20); change the two together.
constexpr uint32_t CHAT_BTN_DRAW_LAYERS = 0x20;

}  // namespace

uint32_t GmChatBtnProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* record = reinterpret_cast<ChatBtnRecord*>(*hdr->param);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = UiCtlBtnProc;
            return 0;
        case FRAME_MSG_CREATE: {
            ASSERT_TEXT(!record, "!obj");
            record =
                static_cast<ChatBtnRecord*>(MemAlloc(sizeof(ChatBtnRecord), 0, __FILE__, __LINE__));
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(GM_CHAT_BTN_ART, path);
            *record = {
                hdr->frameId, GM_CHAT_STATE_NONE,
                FrameImageListCreateFromArt(2, 7, 18, Coord2u{40, 32}, Coord2u{64, 64}, path, 2)};
            *hdr->param = reinterpret_cast<uintptr_t>(record);
            break;
        }
        case FRAME_MSG_DESTROY:
            if (record) {
                // The image list goes first, as its handle is read from the record.
                if (record->images)
                    HandleClose(HandleFrom(record->images));
                MemFree(record);
                *hdr->param = 0;
            }
            break;
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            if (record && record->state < GM_CHAT_STATE_NONE && record->images &&
                (draw->invalidLayers & CHAT_BTN_DRAW_LAYERS))
                FrameContentAddImage(hdr->frameId, draw->frame, record->images,
                                     CHAT_BTN_IMAGE_OF_STATE[record->state], CHAT_BTN_LAYER,
                                     nullptr);
            return 0;
        }
        // Answered here so that it does not reach the base button through FrameDefProc.
        case FRAME_MSG_DRAW_ELEMENT:
            return 0;
        case FRAME_MSG_GET_MARGINS:
            *reinterpret_cast<FrameMargins*>(p2) = {0, 0, 0, 0};
            return 0;
        case GM_CHAT_BTN_MSG_SET_STATE:
            ASSERT_TEXT(record, "obj");
            // GM_CHAT_STATE_NONE is accepted and leaves the button blank; larger values are
            // ignored, and an unchanged state costs no redraw.
            if (p1 <= GM_CHAT_STATE_NONE && record->state != uint32_t(p1)) {
                record->state = uint32_t(p1);
                FrameContentClear(hdr->frameId);
            }
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
