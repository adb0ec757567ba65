// The game's skins of the engine's drop list (and its opened list), scroll
// bar, slider and edit box, and its tabbed pages: the engine controls below
// them ask for each element and metric, the skins draw the game's art.
#include "Vh/Ui/Controls/UiCtl.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Frame/FrameTouch.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Vh/Ui/Controls/UiCtlEditBox.h"

namespace {

// One set of flags is shared by every scroll bar. It is read afresh at each create, size query and
// draw, so settle it before bars are created if all three are to agree.
uint32_t s_scrollFlags = 0;
// Both lists are null except between the scroll procedure's initialize and shutdown messages. Bars
// only borrow them for drawing and must not close them.
HFrameImageList s_arrowsVertical = nullptr;
HFrameImageList s_arrowsHorizontal = nullptr;

constexpr uint32_t SKIN_ART_TEX_OP = 7;
constexpr uint32_t GLOW_TEX_OP = 14;
constexpr uint32_t GLOW_FLAGS = 0x100000;

// The smallest possible skin: it names the engine procedure to sit on when the class is created
// and hands everything else down. Procedures that answer more messages write baseProc themselves
// instead of calling this.
uint32_t SkinOver(FrameProcFn base, const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = base;
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

void Path(uint32_t fileId, char16_t path[FILE_ID_PATH_CHARS]) {
    FileIdToPath(fileId, path);
}

// w and h give the size of the art, while rect says where it lands, so one small image serves an
// element of any size. Only the texture operation and the layer vary between callers.
void AddThirds(FrameId frameId, const float rect[4], uint32_t fileId, float w, float h,
               uint32_t texOp, uint32_t layer) {
    char16_t path[FILE_ID_PATH_CHARS];
    Path(fileId, path);
    const float dims[2] = {w, h};
    FrameContentAddArtSlicedThirds(frameId, rect, path, dims, texOp, 0, layer, nullptr);
}

// outModel: the element's out model (the engine slider moves its thumb by
// it), or null.
void AddWhole(FrameId frameId, const float rect[4], uint32_t fileId, float w, float h,
              uint32_t texOp, uint32_t flags, uint32_t layer, void* outModel = nullptr) {
    char16_t path[FILE_ID_PATH_CHARS];
    Path(fileId, path);
    // The same dims serve as the image size and as the size of the region taken from it. With the
    // region starting at 0, 0 the entire image is spread over rect, with no border kept at its own
    // size.
    const float dims[2] = {w, h}, texPos[2] = {0, 0};
    FrameContentAddArt(frameId, rect, path, dims, texPos, dims, texOp, flags, layer,
                       static_cast<HGrModel*>(outModel));
}

// Unlike AddThirds, the caller chooses how much of each edge is kept unstretched. This suits art
// that should stretch along one axis only.
void SkinAddSliced(FrameId frameId, const float rect[4], uint32_t fileId, float w, float h,
                   const float insets[4], uint32_t layer) {
    char16_t path[FILE_ID_PATH_CHARS];
    Path(fileId, path);
    const float dims[2] = {w, h};
    FrameContentAddArtSliced(frameId, rect, insets, path, dims, SKIN_ART_TEX_OP, 0, layer, nullptr);
}

// The art is a 64 x 16 strip cut into 16 x 16 cells, 64 / 16 = 4 images, which must agree with the
// count passed last. DrawScrollElement relies on the order of those four images.
HFrameImageList ArrowList(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    Path(fileId, path);
    return FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, SKIN_ART_TEX_OP, UI_CTL_IMAGE_LIST_FADES,
                                       Coord2u{16, 16}, Coord2u{64, 16}, path, 4);
}

// A null list is skipped, and the pointer is nulled after closing, so a repeated call does nothing
// and the next initialize finds the empty state it asserts.
void ReleaseList(HFrameImageList* list) {
    if (*list)
        HandleClose(HandleFrom(*list));
    *list = nullptr;
}

// Draws one part of a scroll bar. Orientation comes from the frame's own style bits, but thin or
// normal comes from the global flags, so that choice applies to all bars at once.
void DrawScrollElement(const FrameMsgHdr* hdr, const FrameMsgDrawElement& element) {
    const bool horizontal = (hdr->styles & CTL_SCROLL_STYLE_HORIZONTAL) != 0;
    const bool thin = UiCtlScrollTestGlobalFlags(UI_CTL_SCROLL_THIN);
    switch (element.element) {
        case CTL_SCROLL_DRAW_FORWARD:
        case CTL_SCROLL_DRAW_BACK: {
            HFrameImageList list = horizontal ? s_arrowsHorizontal : s_arrowsVertical;
            // Without a list the arrow is left out, and the message still counts as answered, so
            // the engine control is not asked to draw one instead.
            if (!list)
                return;
            // The draw message does not say which arrow is active, so the frame is asked through
            // its own message procedure, which writes the answer into this local.
            uint32_t active = 0;
            FrameSendMsg(hdr->frameId, CTL_SCROLL_MSG_GET_ELEMENT, 0,
                         reinterpret_cast<uintptr_t>(&active));
            // Strip order is back, forward, active back, active forward. An active forward arrow
            // takes image 3. If the back arrow is the active one, forward takes 1 and back takes
            // 2.
            uint32_t image = 0;
            if (element.element == CTL_SCROLL_DRAW_FORWARD)
                image = active == CTL_SCROLL_ELEMENT_FORWARD ? 3 : 1;
            else
                image = active == CTL_SCROLL_ELEMENT_BACK ? 2 : 0;
            FrameContentAddImage(hdr->frameId, element.rect, list, image, element.layer, nullptr);
            return;
        }
        case CTL_SCROLL_DRAW_TRACK:
            if (thin) {
                // Insets run along the bar only, 3 at one end and 4 at the other, which leaves 8 -
                // 3 - 4 = 1 texel of the art to stretch. The horizontal set is the same pair moved
                // to the other axis.
                const float vertical[4] = {0, 3, 0, 4}, across[4] = {3, 0, 4, 0};
                SkinAddSliced(
                    hdr->frameId, element.rect,
                    horizontal ? UI_CTL_SCROLL_ART_THIN_TRACK_H : UI_CTL_SCROLL_ART_THIN_TRACK, 8,
                    8, horizontal ? across : vertical, element.layer);
            } else {
                // The normal track is stretched as one image, while the normal thumb below is
                // sliced so that its ends keep their shape at any length.
                AddWhole(hdr->frameId, element.rect,
                         horizontal ? UI_CTL_SCROLL_ART_TRACK_H : UI_CTL_SCROLL_ART_TRACK, 16, 16,
                         SKIN_ART_TEX_OP, 0, element.layer);
            }
            return;
        case CTL_SCROLL_DRAW_THUMB:
            if (thin) {
                // The thumb's ends are equal, 3 and 3, so the middle 8 - 3 - 3 = 2 texels stretch
                // as the thumb grows.
                const float vertical[4] = {0, 3, 0, 3}, across[4] = {3, 0, 3, 0};
                SkinAddSliced(
                    hdr->frameId, element.rect,
                    horizontal ? UI_CTL_SCROLL_ART_THIN_THUMB_H : UI_CTL_SCROLL_ART_THIN_THUMB, 8,
                    8, horizontal ? across : vertical, element.layer);
            } else {
                AddThirds(hdr->frameId, element.rect,
                          horizontal ? UI_CTL_SCROLL_ART_THUMB_H : UI_CTL_SCROLL_ART_THUMB, 16, 16,
                          SKIN_ART_TEX_OP, element.layer);
            }
            return;
        default:
            return;
    }
}

}  // namespace

// Clearing happens before setting, so a bit named in both arguments ends up set. For example,
// flags 3 with set 4 and clear 1 become 4 | (3 & ~1) = 6. Bits named in neither keep their value.
void UiCtlScrollSetGlobalFlags(uint32_t set, uint32_t clear) {
    s_scrollFlags = set | (s_scrollFlags & ~clear);
}

// True only if all the given bits are set, not just one of them. Passing 0 therefore gives true.
bool UiCtlScrollTestGlobalFlags(uint32_t flags) {
    return (s_scrollFlags & flags) == flags;
}

// The edit box class is pushed while the frame is being created, before the create message travels
// on through SkinOver to the classes below.
uint32_t UiCtlEditProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        FramePushClass(hdr->frameId, UiCtlEditBoxProc, 0);
    return SkinOver(CtlEditProc, hdr, p1, p2);
}

// The background of one page. It names no base class itself; UiCtlPageProc hands it to the
// engine's page control through the metrics.
uint32_t UiCtlPagePageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            // Bit 0 stands for layer 0, the layer the art is added to, so the background is added
            // only when that layer needs rebuilding. The message then still goes on to the default
            // handling.
            if (draw->invalidLayers & 0x1)
                AddThirds(hdr->frameId, draw->frame, UI_CTL_PAGE_ART_PAGE, 32, 32, SKIN_ART_TEX_OP,
                          0);
            break;
        }
        case FRAME_MSG_GET_MARGINS:
            *reinterpret_cast<FrameMargins*>(p2) = {8, 8, 8, 12};
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// One tab's button. It paints the whole tab on the draw message and the caption on the text
// message, with the checked state choosing both the art and the margins.
uint32_t UiCtlPageTabBtnProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
        // Answered without drawing, so the button below does not add its own element art over the
        // tab art drawn here.
        case FRAME_MSG_DRAW_ELEMENT:
            return 0;
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            if (draw->invalidLayers & 0x1)
                AddThirds(
                    frameId, draw->frame,
                    CtlBtnGetChecked(frameId) ? UI_CTL_PAGE_ART_TAB_CHECKED : UI_CTL_PAGE_ART_TAB,
                    32, 32, SKIN_ART_TEX_OP, 0);
            break;
        }
        // Both sets add up to the same height, 4 + 12 = 16 and 2 + 14 = 16, so checking a tab
        // shifts its caption by 2 units without changing the tab's size. Keep the sums equal when
        // editing either.
        case FRAME_MSG_GET_MARGINS:
            *reinterpret_cast<FrameMargins*>(p2) = CtlBtnGetChecked(frameId)
                                                       ? FrameMargins{16, 4, 16, 12}
                                                       : FrameMargins{16, 2, 16, 14};
            return 0;
        // The caption goes to layer 6, apart from the tab art in layer 0, and turns grey while the
        // tab is disabled.
        case CTLBTN_MSG_DRAW_TEXT: {
            const auto* text = reinterpret_cast<const FrameMsgText*>(p1);
            FrameContentAddText(frameId, text->text, text->textLength, text->rect,
                                text->layoutFlags, FRAME_TEXT_STYLE_DEFAULT, text->textFlags | 0x40,
                                FrameIsEnabled(frameId) ? 0xffffffff : 0xffa0a0a0, nullptr, nullptr,
                                6);
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t UiCtlPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlPageProc;
            return 0;
        case FRAME_MSG_GET_MARGINS:
            *reinterpret_cast<FrameMargins*>(p2) = {0, 0, 0, 0};
            return 0;
        // With p1 zero the answer carries the page and tab button procedures, which is how those
        // two skins come into use. Any other p1 gets default metrics without them.
        case CTL_PAGE_MSG_GET_METRICS:
            *reinterpret_cast<CtlPageMetrics*>(p2) =
                p1 ? CtlPageMetrics{}
                   : CtlPageMetrics{
                         UiCtlPagePageProc, UiCtlPageTabBtnProc, 8.0f, 0.0f, -2.0f, 26.0f, 0.0f};
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Skins the closed box. The picture depends on the open, enabled and mouse focus states, and the
// margins given here are used again by the gamepad target.
uint32_t UiCtlDropListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlDropListProc;
            return 0;
        case FRAME_MSG_DRAW_ELEMENT: {
            const auto* element = reinterpret_cast<const FrameMsgDrawElement*>(p1);
            // Elements other than the box leave the switch and are drawn by the engine's drop
            // list.
            if (element->element != CTL_DROPLIST_ELEMENT_BOX)
                break;
            // Open is tested first, so an open list shows the open art even if the frame is
            // disabled.
            const uint32_t art = CtlDropListIsOpen(frameId) ? UI_CTL_DROPLIST_ART_OPEN
                                 : FrameIsEnabled(frameId)  ? UI_CTL_DROPLIST_ART_BOX
                                                            : UI_CTL_DROPLIST_ART_DISABLED;
            AddThirds(frameId, element->rect, art, 128, 32, SKIN_ART_TEX_OP, 0);
            if (FrameHasMouseFocus(frameId)) {
                const float* r = element->rect;
                // The glow is pulled in by 3 on each side to stay within the box's border: a box
                // from 0, 0 to 100, 30 gets a glow from 3, 3 to 97, 27.
                const float glow[4] = {r[0] + 3, r[1] + 3, r[2] - 3, r[3] - 3};
                AddWhole(frameId, glow, UI_CTL_DROPLIST_ART_GLOW, 32, 32, GLOW_TEX_OP, GLOW_FLAGS,
                         element->layer);
            }
            return 0;
        }
        // The box art, the glow and the text colour are chosen at draw time, so the old content is
        // thrown away to have them chosen again. The message still goes on to the engine control.
        case FRAME_MSG_ENABLE:
        case FRAME_MSG_MOUSE_FOCUS:
            FrameContentClear(frameId);
            break;
        case FRAME_MSG_GAMEPAD_TARGET: {
            float offset[2], size[2], extent[2];
            uint32_t flags = 0;
            FrameGetPlacement(frameId, offset, size, extent, &flags);
            auto* target = reinterpret_cast<FrameMsgGamepadTarget*>(p2);
            // The 36, 9 and 11 repeat the margins answered below and must change with them. A box
            // 200 wide and 40 high gives x = 200 - 30.6 = 169.4 and y = (40 - 20) / 2 = 10.
            target->x = size[0] - 36 * 0.85f;
            target->y = (size[1] - 9 - 11) / 2;
            break;
        }
        case FRAME_MSG_GET_MARGINS:
            *reinterpret_cast<FrameMargins*>(p2) = {14, 9, 36, 11};
            return 0;
        // This answer is what puts UiCtlDropListPopupProc on the opened list.
        case CTL_DROPLIST_MSG_GET_METRICS:
            *reinterpret_cast<CtlDropListMetrics*>(p2) = {UiCtlDropListPopupProc, 4, -4, 5, -5};
            return 0;
        case CTL_DROPLIST_MSG_DRAW_TEXT: {
            // Text is added only while its layer is being rebuilt, as adding it at other times
            // would pile up copies. Returning 0 still marks the message as answered.
            if (!FrameContentIsRebuilding(frameId, FRAME_LAYER_TEXT))
                return 0;
            const auto* text = reinterpret_cast<const FrameMsgText*>(p1);
            FrameContentAddText(frameId, text->text, text->textLength, text->rect,
                                text->layoutFlags | FRAME_TEXT_VCENTER, FRAME_TEXT_STYLE_DEFAULT,
                                text->textFlags | 0x10,
                                FrameIsEnabled(frameId) ? 0xffffffff : 0xffa0a0a0, nullptr, nullptr,
                                FRAME_LAYER_TEXT);
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Skins the frame around the opened list. It draws element 0 only and leaves the rest to the
// engine's list.
uint32_t UiCtlDropListPopupProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            // The game's list skin comes with the lists; until then the
            // engine's opened list is named directly.
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlDropListListProc;
            return 0;
        case FRAME_MSG_DRAW_ELEMENT: {
            const auto* element = reinterpret_cast<const FrameMsgDrawElement*>(p1);
            if (element->element != 0)
                break;
            AddThirds(hdr->frameId, element->rect, UI_CTL_DROPLIST_ART_POPUP, 32, 32,
                      SKIN_ART_TEX_OP, element->layer);
            return 0;
        }
        case FRAME_MSG_GET_MARGINS:
            *reinterpret_cast<FrameMargins*>(p2) = {4, 4, 4, 2};
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Besides skinning each bar, this procedure owns the arrow lists that all bars share, through the
// initialize and shutdown messages.
uint32_t UiCtlScrollProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlScrollProc;
            return 0;
        case FRAME_MSG_PROC_INITIALIZE:
            // The lists are built and released as a pair, so checking one is enough to catch a
            // second initialize that would leak both.
            ASSERT_TEXT(!s_arrowsVertical, "!s_arrowsVertical");
            s_arrowsVertical = ArrowList(UI_CTL_SCROLL_ART_ARROWS);
            s_arrowsHorizontal = ArrowList(UI_CTL_SCROLL_ART_ARROWS_H);
            return 0;
        case FRAME_MSG_PROC_SHUTDOWN:
            ReleaseList(&s_arrowsVertical);
            ReleaseList(&s_arrowsHorizontal);
            return 0;
        case FRAME_MSG_DRAW_ELEMENT: {
            const auto* element = reinterpret_cast<const FrameMsgDrawElement*>(p1);
            // The range test relies on the drawable parts having consecutive numbers from forward
            // to thumb. Anything outside goes to the engine's scroll bar.
            if (element->element < CTL_SCROLL_DRAW_FORWARD ||
                element->element > CTL_SCROLL_DRAW_THUMB)
                break;
            DrawScrollElement(hdr, *element);
            return 0;
        }
        case FRAME_MSG_CREATE:
            // Input flags are adjusted only at creation, so a later change of the global thin flag
            // alters the drawing and sizes of existing bars but not these flags.
            if (UiCtlScrollTestGlobalFlags(UI_CTL_SCROLL_THIN)) {
                FrameSetMouseFlags(hdr->frameId, 0, 0x5);
                FrameSetTouchFlags(hdr->frameId, 0, ~0u);
            }
            break;
        case CTL_SCROLL_MSG_QUERY_SIZES: {
            // The result is written through p1 here, unlike the margin queries, which use p2. The
            // first size matches the art, 8 for the thin images and 16 for the normal ones.
            auto* sizes = reinterpret_cast<CtlScrollSizes*>(p1);
            if (UiCtlScrollTestGlobalFlags(UI_CTL_SCROLL_THIN))
                *sizes = {8, -1};
            else
                *sizes = {16, 16};
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Skins the track and the thumb, each with a normal and a disabled picture, and leaves value
// handling and input to the engine's slider.
uint32_t UiCtlSliderProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlSliderProc;
            return 0;
        case FRAME_MSG_DRAW_ELEMENT: {
            const auto* element = reinterpret_cast<const FrameMsgDrawElement*>(p1);
            const bool enabled = FrameIsEnabled(hdr->frameId);
            if (element->element == CTL_SLIDER_ELEMENT_TRACK) {
                AddThirds(hdr->frameId, element->rect,
                          enabled ? UI_CTL_SLIDER_ART_TRACK : UI_CTL_SLIDER_ART_TRACK_DISABLED, 32,
                          16, SKIN_ART_TEX_OP, element->layer);
                return 0;
            }
            if (element->element == CTL_SLIDER_ELEMENT_THUMB) {
                AddWhole(hdr->frameId, element->rect,
                         enabled ? UI_CTL_SLIDER_ART_THUMB : UI_CTL_SLIDER_ART_THUMB_DISABLED, 32,
                         32, SKIN_ART_TEX_OP, 0, element->layer, element->outModel);
                return 0;
            }
            break;
        }
        // Enabling or disabling swaps both pictures, so the content is cleared to have them drawn
        // again.
        case FRAME_MSG_ENABLE:
            FrameContentClear(hdr->frameId);
            break;
        case CTL_SLIDER_MSG_GET_METRICS: {
            // The caller must supply room for three floats at p1.
            auto* metrics = reinterpret_cast<float*>(p1);
            metrics[0] = 16;
            metrics[1] = 32;
            metrics[2] = 32;
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
