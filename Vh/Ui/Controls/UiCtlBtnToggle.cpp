// Three skins of the buttons: the toggle drawn as one or two pictures that
// swap with the check, the expand arrow of group headers, and the small
// square arrow button with its pressed look and check mark.
#include "Vh/Ui/Controls/UiCtl.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/Img/ImgFmt.h"

namespace {

// Draws three kinds of button from the checked, pushed and mouse state that the button class below
// keeps. The toggle sits straight on CtlBtnProc and owns one object per frame, stored behind
// hdr->param from create to destroy. The other two sit on UiCtlBtnProc. The expand arrow shares
// this image list among its buttons, from proc initialize to proc shutdown, while the square arrow
// button picks art files as it draws and stores nothing.
HFrameImageList s_imageList = nullptr;  // the expand arrow's four images

// One toggle's pictures, each an image list with two indices into it. The lists are duplicates
// owned by this object and closed on destroy; either may be null when the creator gave no such
// picture.
struct ToggleObject {
    HFrameImageList listA;
    uint32_t a1, a2;
    HFrameImageList listB;
    uint32_t b1, b2;
};

// Gives the toggle a handle of its own, so its lifetime does not hang on the creator's handle.
// Null passes through as null.
HFrameImageList Duplicate(HFrameImageList list) {
    return list ? HandleAs<HFrameImageList>(HandleDuplicate(HandleFrom(list))) : nullptr;
}

void DrawToggle(const FrameMsgHdr* hdr, const ToggleObject& t, const FrameMsgDrawElement& e) {
    const bool checked = CtlBtnGetChecked(hdr->frameId);
    // A single picture shows a1 unchecked and a2 checked, and passes its model back through
    // outModel.
    if (hdr->styles & UI_CTL_BTN_TOGGLE_SINGLE) {
        FrameContentAddImage(hdr->frameId, e.rect, t.listA, checked ? t.a2 : t.a1, 5,
                             static_cast<HGrModel*>(e.outModel));
        return;
    }
    const float mid = e.rect[2] / 2;
    const float left[4] = {e.rect[0], e.rect[1], mid, e.rect[3]};
    const float right[4] = {mid, e.rect[1], e.rect[2], e.rect[3]};
    // In the pair the left half uses its indices the opposite way to the single picture. Unchecked
    // shows a2 beside b1, checked shows a1 beside b2, so the two halves change over together.
    FrameContentAddImage(hdr->frameId, left, t.listA, checked ? t.a1 : t.a2, 5, nullptr);
    FrameContentAddImage(hdr->frameId, right, t.listB, checked ? t.b2 : t.b1, 5, nullptr);
}

}  // namespace

uint32_t UiCtlBtnToggleProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        // The check style is forced on, because the pictures follow the checked state, and the
        // game face is taken off. With CtlBtnProc as the base, none of UiCtlBtnProc's faces,
        // margins or text colours apply here.
        case FRAME_MSG_CLASS_CREATE: {
            const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
            *create->baseProc = CtlBtnProc;
            *create->baseFlags = 0;
            *create->baseCreateParam = 0;
            *create->styles = (*create->styles | CTLBTN_STYLE_CHECK) & ~UI_CTL_BTN_STYLE_FACE;
            return 0;
        }
        case FRAME_MSG_CREATE: {
            auto* object =
                static_cast<ToggleObject*>(MemAlloc(sizeof(ToggleObject), 0, __FILE__, __LINE__));
            *object = ToggleObject{};
            // p1 points at the creation parameter, which in turn holds the pointer to the
            // pictures. The parameter and each of its two pictures may be null; the zeroed object
            // then keeps a null list.
            const auto* param =
                reinterpret_cast<const UiCtlBtnTogglePictures*>(*reinterpret_cast<uintptr_t*>(p1));
            if (param && param->a) {
                object->listA = Duplicate(param->a->list);
                object->a1 = param->a->index1;
                object->a2 = param->a->index2;
            }
            if (param && param->b) {
                object->listB = Duplicate(param->b->list);
                object->b1 = param->b->index1;
                object->b2 = param->b->index2;
            }
            *hdr->param = reinterpret_cast<uintptr_t>(object);
            return 0;
        }
        case FRAME_MSG_DESTROY: {
            auto* object = reinterpret_cast<ToggleObject*>(*hdr->param);
            // Closes the duplicates made at creation before freeing the object that holds them.
            // The slot is zeroed because the message still goes on to FrameDefProc, and the draw
            // code takes a zero slot to mean no object.
            if (object) {
                if (object->listA)
                    HandleClose(HandleFrom(object->listA));
                if (object->listB)
                    HandleClose(HandleFrom(object->listB));
                MemFree(object);
                *hdr->param = 0;
            }
            break;
        }
        case FRAME_MSG_DRAW_ELEMENT: {
            const auto* element = reinterpret_cast<const FrameMsgDrawElement*>(p1);
            if (element->element == CTLBTN_ELEMENT_FACE)
                return 0;
            const auto* object = reinterpret_cast<const ToggleObject*>(*hdr->param);
            // The pictures stand in for the box at layer 4. A pair needs both lists and a single
            // picture only the first; if one is lacking, FrameDefProc gets the element instead.
            if (element->element == CTLBTN_ELEMENT_BOX && element->layer == 4 && object &&
                object->listA && (object->listB || (hdr->styles & UI_CTL_BTN_TOGGLE_SINGLE))) {
                DrawToggle(hdr, *object, *element);
                return 0;
            }
            break;
        }
        case FRAME_MSG_CALC_SIZE: {
            // The toggle scales with the default text style: a text height of 16 gives 48 by 24.
            // The metrics reply below repeats the same two factors, so a change to one belongs in
            // the other as well.
            const float f = FrameTextStyleGetHeight(hdr->frameId, FRAME_TEXT_STYLE_DEFAULT);
            float* size = reinterpret_cast<const FrameMsgCalcSize*>(p1)->outSize;
            size[0] = 3 * f;
            size[1] = 1.5f * f;
            break;
        }
        case CTLBTN_MSG_GET_METRICS: {
            const float f = FrameTextStyleGetHeight(hdr->frameId, FRAME_TEXT_STYLE_DEFAULT);
            auto* metrics = reinterpret_cast<CtlBtnMetrics*>(p2);
            metrics->boxHeight = 1.5f * f;
            metrics->boxWidth = 3 * f;
            metrics->gap = 0;
            metrics->noMinWidth = 1;
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t UiCtlBtnExpandProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
            *create->baseProc = UiCtlBtnProc;
            *create->styles |= 0x30000;
            return 0;
        }
        case FRAME_MSG_PROC_INITIALIZE: {
            ASSERT_TEXT(!s_imageList, "!s_imageList");
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(UI_CTL_BTN_EXPAND_ART, path);
            // Four 16 by 16 images fill the 32 by 32 art exactly. Their order has to fit the index
            // sum in the draw code.
            s_imageList = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, 7, 0, Coord2u{16, 16},
                                                      Coord2u{32, 32}, path, 4);
            return 0;
        }
        case FRAME_MSG_PROC_SHUTDOWN:
            // Unlike the plain button's shutdown, this one insists that the list was made.
            ASSERT_TEXT(s_imageList, "s_imageList");
            HandleClose(HandleFrom(s_imageList));
            s_imageList = nullptr;
            return 0;
        case FRAME_MSG_GET_MARGINS:
            *reinterpret_cast<FrameMargins*>(p2) = {0, 0, 0, 0};
            return 0;
        case FRAME_MSG_DRAW_ELEMENT: {
            const auto* element = reinterpret_cast<const FrameMsgDrawElement*>(p1);
            if (element->element == CTLBTN_ELEMENT_FACE && s_imageList) {
                // Checked adds 2 and the mouse adds 1: 0 is plain, 1 under the mouse, 2 checked, 3
                // checked and under the mouse.
                const uint32_t image = (CtlBtnGetChecked(hdr->frameId) ? 2 : 0) +
                                       (FrameHasMouseFocus(hdr->frameId) ? 1 : 0);
                FrameContentAddImage(hdr->frameId, element->rect, s_imageList, image,
                                     element->layer, nullptr);
            }
            // Elements other than the face are swallowed as well, so this button gets no check box
            // from UiCtlBtnProc.
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t UiCtlArrowBtnProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = UiCtlBtnProc;
            return 0;
        case FRAME_MSG_DRAW_ELEMENT: {
            const auto* element = reinterpret_cast<const FrameMsgDrawElement*>(p1);
            char16_t path[FILE_ID_PATH_CHARS];
            if (element->element == CTLBTN_ELEMENT_FACE) {
                // Pushed outranks the mouse, and at rest the value 0 means no face art at all. The
                // checked state plays no part here, unlike in FaceArt; it shows through the box
                // element instead.
                const uint32_t art = CtlBtnGetPushed(hdr->frameId) ? UI_CTL_ARROW_BTN_ART_PRESSED
                                     : FrameHasMouseFocus(hdr->frameId) ? UI_CTL_ARROW_BTN_ART_HOVER
                                                                        : 0;
                if (art) {
                    FileIdToPath(art, path);
                    const float dims[2] = {32, 32};
                    FrameContentAddArtSlicedThirds(hdr->frameId, element->rect, path, dims, 7, 0, 0,
                                                   nullptr);
                }
                return 0;
            }
            if (element->element == CTLBTN_ELEMENT_BOX) {
                if (CtlBtnGetChecked(hdr->frameId)) {
                    FileIdToPath(UI_CTL_ARROW_BTN_ART_CHECK, path);
                    // The check mark is the 32 by 32 cell that starts at x 32 in a 64 by 64
                    // picture.
                    const float dims[2] = {64, 64}, texPos[2] = {32, 0}, texSize[2] = {32, 32};
                    FrameContentAddArt(hdr->frameId, element->rect, path, dims, texPos, texSize, 7,
                                       0, 4, nullptr);
                }
                return 0;
            }
            // The incoming element is const, so a copy is changed and passed on. With outModel
            // null, the classes below have no place to hand back a model.
            FrameMsgDrawElement passed = *element;
            passed.outModel = nullptr;
            return FrameDefProc(hdr, reinterpret_cast<uintptr_t>(&passed), p2);
        }
        case FRAME_MSG_GET_MARGINS: {
            auto* margins = reinterpret_cast<FrameMargins*>(p2);
            *margins = {10, 10, 10, 10};
            // Moves the content by 2 without shrinking it: left and top become 12, right and
            // bottom 8. Only a push counts, in keeping with the face art.
            if (CtlBtnGetPushed(hdr->frameId)) {
                margins->left += 2;
                margins->bottom -= 2;
                margins->right -= 2;
                margins->top += 2;
            }
            return 0;
        }
        case CTLBTN_MSG_GET_METRICS:
            *reinterpret_cast<CtlBtnMetrics*>(p2) = CtlBtnMetrics{32, 32, 8, 0, {0, 0, 0, 0}, 0};
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
