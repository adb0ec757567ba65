// Small game skins: the two-state bullet, the label, the game's list and
// the auto-complete edit with its drop-down list and rows.
#include "Vh/Ui/Controls/UiCtl.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlEditAutoComplete.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextSelectable.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Vh/Ui/Controls/UiCtlEditBox.h"

namespace {

// Supplies the looks of several small controls and links up the auto-complete edit. The edit
// answers the list query with the procs for its drop-down and its rows; the drop-down then relies
// on UiCtlViewProc for scrolling, and the rows on the selectable text class. The list and the rows
// share the drawing helpers, colours and highlight art, so a change to one of these shows in both.
// The bullet's image list is the only shared state, made at proc initialize and closed at proc
// shutdown.
HFrameImageList s_bulletImageList = nullptr;

constexpr uint32_t BULLET_TEXT_NORMAL = 0xfff0f0f0;
constexpr uint32_t BULLET_TEXT_SELECTED = 0xffffeab8;
constexpr uint32_t BULLET_TEXT_DISABLED = 0xffa0a0a0;

// Expects 32 by 32 art that can be sliced in thirds. outModel is where the model handle is
// returned and may be null, as it is for the row background.
void BulletAddArt(FrameId frameId, const float rect[4], uint32_t fileId, uint32_t layer,
                  void* outModel) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    const float dims[2] = {32, 32};
    FrameContentAddArtSlicedThirds(frameId, rect, path, dims, 7, 0, layer,
                                   static_cast<HGrModel*>(outModel));
}

// The extra flags are ORed onto those in the message, so a caller can add flags but not clear any.
// The layer is fixed at 6, one above the row highlight on layer 5.
void BulletText(FrameId frameId, const FrameMsgText& text, uint32_t layoutFlags, uint32_t textFlags,
                uint32_t color) {
    FrameContentAddText(frameId, text.text, text.textLength, text.rect,
                        text.layoutFlags | layoutFlags, -1, text.textFlags | textFlags, color,
                        nullptr, nullptr, 6);
}

}  // namespace

// Tells which half of the parent the list's centre falls in, measured along y. In a parent 20 high
// the limit is 10: a centre that maps to y 44 gives true, while one at -16 or exactly 10 gives
// false. A list without a parent gives false. The drop-down asks again on each draw and margins
// message, so the answer follows the current placement.
bool UiCtlAutoCompleteListIsAbove(FrameId listId) {
    const FrameId parent = FrameGetParent(listId);
    if (!parent)
        return false;
    float size[2] = {0, 0}, parentSize[2] = {0, 0};
    FrameGetPlacement(listId, nullptr, size, nullptr, nullptr);
    FrameGetPlacement(parent, nullptr, parentSize, nullptr, nullptr);
    float centre[2] = {size[0] / 2, size[1] / 2};
    // Maps the point in place: centre holds list coordinates before this call and parent
    // coordinates after it.
    FrameMapPoint(listId, centre, parent);
    return centre[1] > parentSize[1] / 2;
}

uint32_t UiCtlBulletProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlImageListProc;
            return 0;
        case FRAME_MSG_PROC_INITIALIZE: {
            ASSERT_TEXT(!s_bulletImageList, "!s_bulletImageList");
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(UI_CTL_BULLET_ART, path);
            // Two 13-wide images use 26 of the art's 32 units across.
            s_bulletImageList = FrameImageListCreateFromArt(
                GR_FORMAT_ARGB8888, 7, 0, Coord2u{13, 13}, Coord2u{32, 16}, path, 2);
            return 0;
        }
        case FRAME_MSG_PROC_SHUTDOWN:
            if (s_bulletImageList)
                HandleClose(HandleFrom(s_bulletImageList));
            s_bulletImageList = nullptr;
            return 0;
        case FRAME_MSG_POST_CREATE:
            // A new bullet starts with image 0, which is the on picture. Without the shared list
            // it is left with no image set here.
            if (s_bulletImageList)
                CtlImageListSetImage(hdr->frameId, s_bulletImageList, 0);
            break;
        case FRAME_MSG_GET_MARGINS:
            *reinterpret_cast<FrameMargins*>(p2) = {0, 0, 2, 0};
            return 0;
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            // The size is fixed and the default is not asked, so the 13 by 13 image does not set
            // the frame's size.
            calc->outSize[0] = 10;
            calc->outSize[1] = 10;
            return 0;
        }
        case UI_CTL_BULLET_MSG_SET_ON:
            // The index runs against the flag: a nonzero p1 selects image 0 and zero selects image
            // 1.
            return FrameSendMsg(hdr->frameId, CTLIMAGELIST_MSG_SET_INDEX, p1 ? 0 : 1, 0);
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t UiCtlLabelProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlTextProc;
            return 0;
        case FRAME_MSG_CREATE:
            FrameSetTextStyle(hdr->frameId, UI_CTL_LABEL_TEXT_STYLE);
            break;
        case FRAME_MSG_GET_MARGINS: {
            auto* margins = reinterpret_cast<FrameMargins*>(p2);
            *margins = {0, 0, 0, 0};
            // Half a text height goes on both sides, so with a height of 16 the label gains 8
            // above and 8 below, one full line in all.
            if (hdr->styles & UI_CTL_LABEL_STYLE_VCENTER) {
                const float half = FrameTextStyleGetHeight(hdr->frameId, -1) / 2;
                margins->bottom = half;
                margins->top = half;
            }
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t UiCtlListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlListProc;
            return 0;
        case FRAME_MSG_DRAW_ELEMENT: {
            const auto* element = reinterpret_cast<const FrameMsgDrawElement*>(p1);
            if (element->element != CTL_LIST_ELEMENT_SELECTION)
                break;
            const float* r = element->rect;
            // Lets the highlight stand out around the row, further on the right than on the left:
            // {10, 10, 110, 26} becomes {7, 9, 115, 27}.
            const float rect[4] = {r[0] - 3, r[1] - 1, r[2] + 5, r[3] + 1};
            BulletAddArt(hdr->frameId, rect, UI_CTL_BTN_ART_HIGHLIGHT, CTL_LIST_LAYER_SELECTION,
                         element->outModel);
            return 0;
        }
        // The metrics are written through p1, not p2 as with margins. They also name the game's
        // scroll bar proc for the list.
        case CTL_LIST_MSG_GET_METRICS:
            *reinterpret_cast<CtlListMetrics*>(p1) = {UiCtlScrollProc, 4, 2, 4, 2, 2, 2};
            return 0;
        // The three messages differ only in colour, so the message id picks it and the drawing is
        // shared.
        case CTL_LIST_MSG_DRAW_TEXT:
        case CTL_LIST_MSG_DRAW_TEXT_UNSELECTABLE:
        case CTL_LIST_MSG_DRAW_TEXT_SELECTED: {
            const uint32_t color = hdr->msgId == CTL_LIST_MSG_DRAW_TEXT ? BULLET_TEXT_NORMAL
                                   : hdr->msgId == CTL_LIST_MSG_DRAW_TEXT_UNSELECTABLE
                                       ? BULLET_TEXT_DISABLED
                                       : BULLET_TEXT_SELECTED;
            BulletText(hdr->frameId, *reinterpret_cast<const FrameMsgText*>(p1), 0, 0x10, color);
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t UiCtlEditAutoCompleteProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlEditAutoCompleteProc;
            return 0;
        case FRAME_MSG_CREATE:
            // Puts the game's edit box class on this same frame, then lets creation go on to
            // FrameDefProc.
            FramePushClass(hdr->frameId, UiCtlEditBoxProc, 0);
            break;
        // The first two values are procs, the row's and then the drop-down's; swapping them would
        // give each the other's messages.
        case CTL_EDIT_AUTO_COMPLETE_MSG_QUERY_LIST:
            *reinterpret_cast<CtlEditAutoCompleteList*>(p2) = {
                UiCtlAutoCompleteEntryProc, UiCtlAutoCompleteListProc, 1.0f, -1.0f, 0, 0, 100.0f};
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Has no class creation case of its own. Whatever it does not settle goes directly to
// UiCtlViewProc, which names CtlViewProc as the base and supplies the game's scroll bars.
uint32_t UiCtlAutoCompleteListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_DRAW_ELEMENT: {
            const auto* element = reinterpret_cast<const FrameMsgDrawElement*>(p1);
            if (element->element != 0)
                break;
            float rect[4] = {element->rect[0], element->rect[1], element->rect[2],
                             element->rect[3]};
            // Exchanges the two y edges to turn the art over when the list is above the edit: {0,
            // 0, 100, 40} is passed as {0, 40, 100, 0}. The copy is needed because the element is
            // const.
            if (UiCtlAutoCompleteListIsAbove(hdr->frameId)) {
                rect[1] = element->rect[3];
                rect[3] = element->rect[1];
            }
            BulletAddArt(hdr->frameId, rect, UI_CTL_AUTO_COMPLETE_ART_LIST, element->layer,
                         element->outModel);
            return 0;
        }
        case FRAME_MSG_GET_MARGINS: {
            auto* margins = reinterpret_cast<FrameMargins*>(p2);
            *margins = {4, 4, 4, 2};
            if (UiCtlAutoCompleteListIsAbove(hdr->frameId)) {
                margins->bottom = 2;
                margins->top = 4;
            }
            return 0;
        }
        default:
            break;
    }
    return UiCtlViewProc(hdr, p1, p2);
}

uint32_t UiCtlAutoCompleteEntryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlTextSelectableProc;
            return 0;
        case FRAME_MSG_GET_MARGINS:
            *reinterpret_cast<FrameMargins*>(p2) = {1, 0, 1, 2};
            return 0;
        case CTL_TEXT_SELECTABLE_MSG_DRAW_TEXT:
        case CTL_TEXT_SELECTABLE_MSG_DRAW_LABEL: {
            // Disabled is tested before selected, so a disabled row stays grey even while it is
            // the selection.
            const uint32_t color = !FrameIsEnabled(frameId)               ? BULLET_TEXT_DISABLED
                                   : CtlTextSelectableIsSelected(frameId) ? BULLET_TEXT_SELECTED
                                                                          : BULLET_TEXT_NORMAL;
            // Text and label differ in bit 0 of the text flags alone, 16 against 17.
            BulletText(frameId, *reinterpret_cast<const FrameMsgText*>(p1), FRAME_TEXT_VCENTER,
                       hdr->msgId == CTL_TEXT_SELECTABLE_MSG_DRAW_TEXT ? 16 : 17, color);
            return 0;
        }
        case CTL_TEXT_SELECTABLE_MSG_DRAW_BACKGROUND: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            const float rect[4] = {0, 0, draw->clientWidth, draw->clientHeight};
            // Selection and mouse share one highlight, so a row with both gets it once. Art is
            // added only while layer 5 is being rebuilt, yet the message counts as handled either
            // way, which keeps the base class from drawing its own background.
            if ((CtlTextSelectableIsSelected(frameId) || FrameHasMouseFocus(frameId)) &&
                FrameContentIsRebuilding(frameId, 5))
                BulletAddArt(frameId, rect, UI_CTL_BTN_ART_HIGHLIGHT, 5, nullptr);
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
