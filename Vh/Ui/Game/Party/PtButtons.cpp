// The party family's buttons: the invite button of the invite field and
// the button edge the party layouts share.
#include "Vh/Ui/Game/Party/PtInvite.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Text/Text.h"
#include "Vh/Ui/UiTip.h"

#include <string>

namespace {

constexpr float BT_BUTTON_SIZE = 32;
constexpr float BT_INVITE_SIZE = 22;
constexpr uint32_t BT_IMAGE_IDLE = 6;
constexpr uint32_t BT_IMAGE_PRESSED = 7;
constexpr uint32_t BT_IMAGE_DISABLED = 8;
constexpr uint32_t BT_HIGHLIGHT_LAYER = 5;

HFrameImageList s_btImages = nullptr;
HFrameImageList s_btHighlight = nullptr;

HFrameImageList BtMakeList(uint32_t art, Coord2u image, Coord2u whole, uint32_t count) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(art, path);
    return FrameImageListCreateFromArt(0, 7, 18, image, whole, path, count);
}

void BtCloseList(HFrameImageList* list) {
    if (*list)
        HandleClose(HandleFrom(*list));
    *list = nullptr;
}

void BtDraw(FrameId frameId, const FrameMsgDraw& draw) {
    if (!(draw.invalidLayers & 1))
        return;
    const bool enabled = FrameIsEnabledInTree(frameId);
    const bool pressed = FrameGetUserData(frameId) != 0;
    if (s_btImages)
        FrameContentAddImage(frameId, draw.frame, s_btImages,
                             !enabled  ? BT_IMAGE_DISABLED
                             : pressed ? BT_IMAGE_PRESSED
                                       : BT_IMAGE_IDLE,
                             0, nullptr);
    if (s_btHighlight && enabled && FrameHasMouseFocus(frameId))
        FrameContentAddImage(frameId, draw.frame, s_btHighlight, 0, BT_HIGHLIGHT_LAYER, nullptr);
}

}  // namespace

float PtButtonSize() {
    return BT_BUTTON_SIZE;
}

uint32_t PtInviteButtonProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_PROC_INITIALIZE:
            ASSERT_TEXT(!s_btImages, "!s_imageList");
            s_btImages = BtMakeList(PT_ART_INVITE_BUTTON, Coord2u{22, 22}, Coord2u{256, 64}, 21);
            s_btHighlight =
                BtMakeList(PT_ART_INVITE_HIGHLIGHT, Coord2u{32, 32}, Coord2u{32, 32}, 1);
            return 0;
        case FRAME_MSG_PROC_SHUTDOWN:
            BtCloseList(&s_btImages);
            BtCloseList(&s_btHighlight);
            return 0;
        case FRAME_MSG_CREATE: {
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            const char16_t* tip = TextEncodeId(PT_TEXT_INVITE_TIP);
            FrameSetTip(hdr->frameId, 0, UiTipTextProc, tip,
                        uint32_t((std::char_traits<char16_t>::length(tip) + 1) * sizeof(char16_t)));
            return result;
        }
        case FRAME_MSG_DRAW:
            if (const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1))
                BtDraw(hdr->frameId, *draw);
            return 0;
        case FRAME_MSG_ENABLE:
        case FRAME_MSG_MOUSE_FOCUS: {
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            FrameContentClearLayers(hdr->frameId, ~0u);
            return result;
        }
        case FRAME_MSG_MOUSE_DOWN:
            if (const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
                mouse && mouse->button == 0) {
                FrameSetUserData(hdr->frameId, 1);
                FrameContentClearLayers(hdr->frameId, ~0u);
            }
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_MOUSE_UP: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            const bool pressed = FrameGetUserData(hdr->frameId) != 0;
            FrameSetUserData(hdr->frameId, 0);
            FrameContentClearLayers(hdr->frameId, ~0u);
            if (mouse && mouse->button == 0 && mouse->inside && pressed &&
                FrameIsEnabledInTree(hdr->frameId))
                FrameNotifyParent(hdr->frameId, PT_INVITE_BUTTON_NOTIFY_CLICK, 0, 0);
            return FrameDefProc(hdr, p1, p2);
        }
        case PT_INVITE_BUTTON_MSG_CLICK:
            FrameNotifyParent(hdr->frameId, PT_INVITE_BUTTON_NOTIFY_CLICK, 0, 0);
            return 0;
        case FRAME_MSG_CALC_SIZE:
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1)) {
                calc->outSize[0] = BT_INVITE_SIZE;
                calc->outSize[1] = BT_INVITE_SIZE;
            }
            return 0;
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}
