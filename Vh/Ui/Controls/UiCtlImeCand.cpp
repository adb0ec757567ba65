// The game's input-method candidate and reading windows: skins over the
// engine's windows that show the game's background art instead of the
// engine's own, and name the game's paging buttons, candidate rows, scroll
// bar and page counter to the candidate window.
#include "Vh/Ui/Controls/UiCtl.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlImeCand.h"
#include "Engine/Controls/CtlImeReading.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameMouse.h"

namespace {

// Skins the engine's input-method windows by naming an engine or game procedure as base on class
// create, answering a few messages and leaving the rest to FrameDefProc. The candidate window is
// the hub: its answer to the skin query hands over the procedures for the paging buttons, rows,
// scroll bar and page counter together with the layout sizes. Both windows push the game's
// background class on create and suppress the engine's own background. The two paging buttons
// share one body and differ only in their caption.
uint32_t ImeCandPageBtn(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2,
                        const char16_t* caption) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = UiCtlArrowBtnProc;
            return 0;
        case FRAME_MSG_CREATE: {
            // The base handles the create first, so the button is set up before it receives its
            // caption; its answer is kept and returned.
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            CtlBtnSetDecodedText(hdr->frameId, caption);
            return result;
        }
        case FRAME_MSG_GET_MARGINS: {
            auto* margins = reinterpret_cast<FrameMargins*>(p2);
            *margins = {4, 4, 4, 4};
            // A pushed button moves its caption by 2 to the right and 2 down without resizing it:
            // left and top become 6, right and bottom 2, so each pair still adds up to 8.
            if (CtlBtnGetPushed(hdr->frameId)) {
                margins->left += 2;
                margins->bottom -= 2;
                margins->right -= 2;
                margins->top += 2;
            }
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

}  // namespace

uint32_t UiCtlImeNextBtnProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return ImeCandPageBtn(hdr, p1, p2, u">");
}

uint32_t UiCtlImePrevBtnProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return ImeCandPageBtn(hdr, p1, p2, u"<");
}

uint32_t UiCtlImeCandEntryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlImeCandItemProc;
            return 0;
        // Only the selection is replaced. Other elements break out of the switch and are drawn by
        // the base row.
        case FRAME_MSG_DRAW_ELEMENT: {
            const auto* element = reinterpret_cast<const FrameMsgDrawElement*>(p1);
            if (element->element != CTL_IME_CAND_ITEM_ELEMENT_SELECTION)
                break;
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(UI_CTL_BTN_ART_HIGHLIGHT, path);
            const float dims[2] = {32, 32};
            // The art goes to the rectangle and layer the engine asked for, and the model is
            // handed back through outModel. Returning here instead of calling FrameDefProc keeps
            // the engine's selection from being drawn as well.
            FrameContentAddArtSlicedThirds(hdr->frameId, element->rect, path, dims, 7, 0,
                                           element->layer,
                                           static_cast<HGrModel*>(element->outModel));
            return 0;
        }
        // Replaces the base row's margins outright, as the base is not asked.
        case FRAME_MSG_GET_MARGINS:
            *reinterpret_cast<FrameMargins*>(p2) = {1, 0, 1, 2};
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t UiCtlImeNumberProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlTextProc;
            return 0;
        case FRAME_MSG_CREATE: {
            // As with the paging buttons, the base text control has to handle the create before
            // its layout flags are set.
            const uint32_t result = FrameDefProc(hdr, p1, p2);
            CtlTextSetLayoutFlags(hdr->frameId, 17);
            return result;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

uint32_t UiCtlImeCandProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlImeCandProc;
            return 0;
        case FRAME_MSG_DRAW:
            // The background class above draws the window; the engine's own
            // fill stays away.
            return 0;
        case FRAME_MSG_CREATE:
            // The break matters: after the push, the create still has to reach the engine's
            // candidate window through FrameDefProc.
            FramePushClass(hdr->frameId, UiCtlBackgroundProc, UI_CTL_BACKGROUND_3);
            break;
        case CTL_IME_CAND_MSG_QUERY_SKIN: {
            auto* skin = reinterpret_cast<CtlImeCandSkin*>(p2);
            // The answer is written through p2, so the asker must supply a structure.
            ASSERT_TEXT(skin, "param");
            *skin = {UiCtlImeNextBtnProc,
                     UiCtlImePrevBtnProc,
                     UiCtlImeCandEntryProc,
                     UiCtlScrollProc,
                     UiCtlImeNumberProc,
                     2.0f,
                     3.0f,
                     6.0f,
                     16.0f,
                     60.0f,
                     24.0f};
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Here the engine draws by element, so only its background is dropped and the remaining elements
// still reach it. The candidate window above drops its whole draw message instead.
uint32_t UiCtlImeReadingProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlImeReadingProc;
            return 0;
        case FRAME_MSG_DRAW_ELEMENT:
            if (reinterpret_cast<const FrameMsgDrawElement*>(p1)->element ==
                CTL_IME_READING_ELEMENT_BACKGROUND)
                return 0;
            break;
        // Supplies the background that the draw case above withholds from the engine.
        case FRAME_MSG_CREATE:
            FramePushClass(hdr->frameId, UiCtlBackgroundProc, UI_CTL_BACKGROUND_3);
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
