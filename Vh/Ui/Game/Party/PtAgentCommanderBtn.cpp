// The hero and pet commander button: a check button of 20 x 20 showing the
// commander's number, its art checked or not, and a highlight under the
// mouse.
#include "Vh/Ui/Game/Party/PtEntry.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouse.h"

namespace {

// Turns the stock check button into one drawn from images: class creation names CtlBtnProc as the
// base, and messages not handled here go on through FrameDefProc. Two image lists, made at proc
// initialize and closed at shutdown, serve every button of the class. Drawing picks from them by
// checked state and mouse focus, and a change of either drops the drawn content.
constexpr float CB_BUTTON_SIZE = 20;
constexpr uint32_t CB_HIGHLIGHT_LAYER = 2;

HFrameImageList s_cbImageList = nullptr;
HFrameImageList s_cbHighlightImageList = nullptr;

HFrameImageList CbMakeList(uint32_t art, Coord2u image, Coord2u whole, uint32_t count) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(art, path);
    return FrameImageListCreateFromArt(0, 7, 18, image, whole, path, count);
}

// Safe to call on a list that was not made. Resetting it to null lets a later initialize pass its
// asserts and keeps drawing off a closed handle.
void CbCloseList(HFrameImageList* list) {
    if (*list)
        HandleClose(HandleFrom(*list));
    *list = nullptr;
}

}  // namespace

uint32_t PtAgentCommanderBtnProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
            *create->styles = CTLBTN_STYLE_CHECK;
            *create->baseProc = CtlBtnProc;
            return 0;
        }
        case FRAME_MSG_PROC_INITIALIZE:
            // A second initialize without a shutdown would overwrite the handles and leak them.
            ASSERT_TEXT(!s_cbImageList, "!s_cbImageList");
            ASSERT_TEXT(!s_cbHighlightImageList, "!s_cbHighlightImageList");
            // Holds two images of 20 x 20; drawing uses index 0 for unchecked and 1 for checked.
            s_cbImageList = CbMakeList(PT_ART_COMMANDER, Coord2u{20, 20}, Coord2u{64, 32}, 2);
            s_cbHighlightImageList =
                CbMakeList(PT_ART_COMMANDER_HIGHLIGHT, Coord2u{32, 32}, Coord2u{32, 32}, 1);
            return 0;
        case FRAME_MSG_PROC_SHUTDOWN:
            CbCloseList(&s_cbImageList);
            CbCloseList(&s_cbHighlightImageList);
            return 0;
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            if (draw && (draw->invalidLayers & 1) && s_cbImageList)
                FrameContentAddImage(hdr->frameId, draw->frame, s_cbImageList,
                                     CtlBtnGetChecked(hdr->frameId) ? 1 : 0, 0, nullptr);
            if (draw && (draw->invalidLayers & 1) && s_cbHighlightImageList &&
                FrameHasMouseFocus(hdr->frameId))
                FrameContentAddImage(hdr->frameId, draw->frame, s_cbHighlightImageList, 0,
                                     CB_HIGHLIGHT_LAYER, nullptr);
            return FrameDefProc(hdr, p1, p2);
        }
        // Answered here without the base, so the base button adds no element drawing of its own.
        case FRAME_MSG_DRAW_ELEMENT:
            return 0;
        case CTLBTN_MSG_SET_CHECKED:
        case FRAME_MSG_MOUSE_FOCUS: {
            // The base goes first so the new state is stored before the content is cleared; its
            // result is kept for the caller. Mask 1 is the bit the draw case tests.
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            FrameContentClearLayers(hdr->frameId, 1);
            return result;
        }
        case FRAME_MSG_CALC_SIZE:
            // The size is fixed and the base is not asked, so the button's text cannot widen it.
            if (const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1)) {
                calc->outSize[0] = CB_BUTTON_SIZE;
                calc->outSize[1] = CB_BUTTON_SIZE;
            }
            return 0;
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}
