// The game button, the game scrolling view and the banner label: the
// engine's button, view and text below them, the game's faces, check box,
// text colours and scroll bars above.
#include "Vh/Ui/Controls/UiCtl.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <algorithm>

namespace {

// Skins three engine controls by naming the engine's proc as the base at class creation and then
// answering the messages that decide looks. For the button, drawing, margins and text colour are
// worked out afresh from the enabled, checked and pushed state each time they are asked for. The
// check box images are the one piece of shared state: they are made at proc initialize, used by
// DrawBox and closed at proc shutdown. The view and the banner label change a few answers and
// leave the rest to FrameDefProc.
HFrameImageList s_btnCheckImageList = nullptr;

constexpr uint32_t CTL_BTN_ART_TEX_OP = 7;
constexpr uint32_t HIGHLIGHT_TEX_OP = 14;
constexpr uint32_t HIGHLIGHT_FLAGS = 0x100000;
constexpr uint32_t TEXT_ENABLED = 0xffffffff;
constexpr uint32_t TEXT_DISABLED = 0xffa0a0a0;

// A checked button looks the same as one held down. FaceArt and Margins both ask here, so the
// sunken art and the shifted content go together.
bool IsDown(FrameId frameId) {
    return CtlBtnGetChecked(frameId) || CtlBtnGetPushed(frameId);
}

// Small buttons are settled first and ignore the variant styles. Among the large ones disabled
// outranks the variants, which share a single disabled art, and the first variant outranks the
// second: a button with both styles, pushed, gets FIRST_DOWN.
uint32_t FaceArt(FrameId frameId, uint32_t styles, uint32_t classFlags) {
    const bool enabled = FrameIsEnabled(frameId);
    const bool down = IsDown(frameId);
    if (classFlags & UI_CTL_BTN_SMALL)
        return !enabled ? UI_CTL_BTN_ART_SMALL_DISABLED
               : down   ? UI_CTL_BTN_ART_SMALL_DOWN
                        : UI_CTL_BTN_ART_SMALL_UP;
    if (!enabled)
        return UI_CTL_BTN_ART_DISABLED;
    if (styles & (UI_CTL_BTN_STYLE_VARIANT_1 | UI_CTL_BTN_STYLE_VARIANT_1B))
        return down ? UI_CTL_BTN_ART_FIRST_DOWN : UI_CTL_BTN_ART_FIRST_UP;
    if (styles & UI_CTL_BTN_STYLE_VARIANT_2)
        return down ? UI_CTL_BTN_ART_SECOND_DOWN : UI_CTL_BTN_ART_SECOND_UP;
    return down ? UI_CTL_BTN_ART_DOWN : UI_CTL_BTN_ART_UP;
}

void DrawFace(const FrameMsgHdr* hdr, const FrameMsgDrawElement& element) {
    if (!(hdr->styles & UI_CTL_BTN_STYLE_FACE))
        return;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(FaceArt(hdr->frameId, hdr->styles, hdr->classFlags), path);
    const float dims[2] = {32, 32};
    FrameContentAddArtSlicedThirds(hdr->frameId, element.rect, path, dims, CTL_BTN_ART_TEX_OP, 0,
                                   element.layer, nullptr);
    // The highlight goes in after the face and on the same layer. It is one stretched 32 by 32
    // picture, not sliced in thirds like the face.
    if (FrameHasMouseFocus(hdr->frameId)) {
        FileIdToPath(UI_CTL_BTN_ART_HIGHLIGHT, path);
        const float texPos[2] = {0, 0};
        FrameContentAddArt(hdr->frameId, element.rect, path, dims, texPos, dims, HIGHLIGHT_TEX_OP,
                           HIGHLIGHT_FLAGS, element.layer, nullptr);
    }
}

void DrawBox(const FrameMsgHdr* hdr, const FrameMsgDrawElement& element) {
    if (!s_btnCheckImageList)
        return;
    const bool checked = CtlBtnGetChecked(hdr->frameId);
    uint32_t image = 0;
    // Enabled images run 0 unchecked, 1 unchecked and pushed, 2 checked, 3 checked and pushed. The
    // disabled pair is the other way round, 4 checked and 5 unchecked, and ignores the push.
    if (FrameIsEnabled(hdr->frameId))
        image = 2 * (checked ? 1 : 0) + (CtlBtnGetPushed(hdr->frameId) ? 1 : 0);
    else
        image = checked ? 4 : 5;
    FrameContentAddImage(hdr->frameId, element.rect, s_btnCheckImageList, image, element.layer,
                         nullptr);
}

// Without the face style the margins are left as the caller set them, and UiCtlBtnProc still
// reports the message as handled.
void Margins(const FrameMsgHdr* hdr, FrameMargins* margins) {
    if (!(hdr->styles & UI_CTL_BTN_STYLE_FACE))
        return;
    const bool down = IsDown(hdr->frameId);
    if (hdr->classFlags & UI_CTL_BTN_SMALL) {
        *margins = {6, 5, 8, 6};
        // The content moves by one unit but keeps its room, because top and bottom add up to 11
        // whether the button is down or not.
        if (down) {
            margins->bottom -= 1;
            margins->top += 1;
        }
        return;
    }
    *margins = {10, 11, 10, 9};
    // Each side's gain is taken from the opposite side: left and right go from 10 and 10 to 11 and
    // 9, still 20 in all, so the content shifts without being squeezed.
    if (down) {
        margins->left += 1;
        margins->top += 1;
        margins->right -= 1;
        margins->bottom -= 1;
    }
}

}  // namespace

uint32_t UiCtlBtnProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlBtnProc;
            return 0;
        case FRAME_MSG_PROC_INITIALIZE: {
            // Initialize must come once per shutdown, or the earlier list would be overwritten and
            // its handle lost. The six 21-wide images take 126 of the art's 128 units across.
            ASSERT_TEXT(!s_btnCheckImageList, "!s_btnCheckImageList");
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(UI_CTL_BTN_ART_CHECK, path);
            s_btnCheckImageList = FrameImageListCreateFromArt(
                GR_FORMAT_ARGB8888, 0, 0, Coord2u{21, 21}, Coord2u{128, 32}, path, 6);
            return 0;
        }
        case FRAME_MSG_PROC_SHUTDOWN:
            if (s_btnCheckImageList)
                HandleClose(HandleFrom(s_btnCheckImageList));
            // Clearing the pointer lets a later initialize pass its assert and makes DrawBox draw
            // nothing in between.
            s_btnCheckImageList = nullptr;
            return 0;
        case FRAME_MSG_DRAW_ELEMENT: {
            const auto* element = reinterpret_cast<const FrameMsgDrawElement*>(p1);
            // Face and box count as handled even when the helper adds nothing, so a button without
            // the face style does not fall back to the engine's face.
            if (element->element == CTLBTN_ELEMENT_FACE) {
                DrawFace(hdr, *element);
                return 0;
            }
            if (element->element == CTLBTN_ELEMENT_BOX) {
                DrawBox(hdr, *element);
                return 0;
            }
            break;
        }
        case FRAME_MSG_GET_MARGINS:
            Margins(hdr, reinterpret_cast<FrameMargins*>(p2));
            return 0;
        case FRAME_MSG_CALC_SIZE: {
            // The default has to fill the size first, since the minimum is applied to its width:
            // with MIN_100 a width of 80 becomes 100 and 140 stays. MIN_100 wins if both flags are
            // set.
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            float* size = reinterpret_cast<const FrameMsgCalcSize*>(p1)->outSize;
            if (hdr->classFlags & UI_CTL_BTN_MIN_100)
                size[0] = std::max(size[0], 100.0f);
            else if (hdr->classFlags & UI_CTL_BTN_MIN_120)
                size[0] = std::max(size[0], 120.0f);
            return result;
        }
        case CTLBTN_MSG_DRAW_TEXT: {
            const auto* text = reinterpret_cast<const FrameMsgText*>(p1);
            if (!FrameContentIsRebuilding(hdr->frameId, FRAME_LAYER_TEXT))
                return 0;
            // An enabled button can be greyed too, through bit 0 of the message's text flags.
            const bool grey = !FrameIsEnabled(hdr->frameId) || (text->textFlags & 1);
            FrameContentAddText(hdr->frameId, text->text, text->textLength, text->rect,
                                text->layoutFlags | 0x40, FRAME_TEXT_STYLE_DEFAULT, 0,
                                grey ? TEXT_DISABLED : TEXT_ENABLED, nullptr, nullptr,
                                FRAME_LAYER_TEXT);
            return 0;
        }
        case CTLBTN_MSG_GET_METRICS: {
            auto* metrics = reinterpret_cast<CtlBtnMetrics*>(p2);
            *metrics = CtlBtnMetrics{};
            metrics->boxHeight = 18;
            metrics->boxWidth = 18;
            metrics->gap = 4;
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t UiCtlViewProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
            *create->baseProc = CtlViewProc;
            // The thin-bar flag is read while the class is being set up; when it is off, baseFlags
            // stays as it came.
            if (UiCtlScrollTestGlobalFlags(UI_CTL_SCROLL_THIN))
                *create->baseFlags = CTL_VIEW_CLASS_OVERLAY_BARS;
            return 0;
        }
        case CTL_VIEW_MSG_QUERY_BAR_PROC:
            *reinterpret_cast<FrameProcFn*>(p2) = UiCtlScrollProc;
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t UiCtlBannerLabelProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlTextProc;
            return 0;
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            // Bit 0x4 stands for layer 2, the layer the art is added to. The message then goes on
            // to FrameDefProc so that the text class can draw as well.
            if (draw->invalidLayers & 0x4) {
                char16_t path[FILE_ID_PATH_CHARS];
                FileIdToPath(UI_CTL_BANNER_ART, path);
                const float dims[2] = {512, 32};
                FrameContentAddArtSlicedThirds(hdr->frameId, draw->frame, path, dims,
                                               CTL_BTN_ART_TEX_OP, 0, 2, nullptr);
            }
            break;
        }
        case FRAME_MSG_CREATE:
            // The text class below got its creation first.
            CtlTextSetColor(hdr->frameId, 0xffffffff);
            CtlTextSetLayoutFlags(hdr->frameId, 16);
            FrameSetTextStyle(hdr->frameId, 8);
            break;
        case FRAME_MSG_GET_MARGINS:
            *reinterpret_cast<FrameMargins*>(p2) = {12, 8, 12, 8};
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
