// The game's edit box skin (see UiCtlEditBox.h).
#include "Vh/Ui/Controls/UiCtlEditBox.h"

#include "Base/Os/Ime.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Text/Text.h"
#include "Vh/Ui/Controls/UiCtl.h"

namespace {

// Draws the parts of an edit control that the engine asks for one by one. UiCtlEditBoxProc answers
// each element or text request by adding content to the frame, and passes what it does not claim
// to FrameDefProc. The two materials and the image list are shared by all edit boxes: they are
// made at procedure initialisation and closed at procedure shutdown, so drawing relies on the
// first and must not follow the second. The choice of indicator image is a separate function
// without state, which the drawing code calls with the current input method values.
HGrMaterial s_editCaretMaterial = nullptr;
HGrMaterial s_editBoxSelectionMaterial = nullptr;
HFrameImageList s_editBoxImeList = nullptr;
// Set by the first odd input method state and cleared at shutdown, so the message appears once per
// initialisation.
bool s_editBoxImeLogged = false;

constexpr uint32_t EDIT_BOX_ART_TEX_OP = 7;
constexpr uint32_t EDIT_BOX_IME_LANG_HIDDEN = 5;

// Covers the element's rectangle with one material, for the caret and the selection alike. A null
// material draws nothing.
void EditBoxQuad(const FrameMsgHdr* hdr, const FrameMsgDrawElement& element, HGrMaterial material) {
    if (!material)
        return;
    const float texPos[2] = {0, 0}, texDims[2] = {1, 1};
    FrameContentAddMaterialQuad(hdr->frameId, element.rect, material, texPos, texDims,
                                element.layer, static_cast<HGrModel*>(element.outModel));
}

void EditBoxBackground(const FrameMsgHdr* hdr, const FrameMsgDrawElement& element) {
    // Starts at 0 so that a control which leaves the query unanswered counts as editable.
    uint32_t readOnly = 0;
    FrameSendMsg(hdr->frameId, CTL_EDIT_MSG_GET_READ_ONLY, 0,
                 reinterpret_cast<uintptr_t>(&readOnly));
    const bool focused = FrameHasKeyFocus(hdr->frameId) && !readOnly;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(focused ? UI_CTL_EDIT_BOX_ART_FOCUSED : UI_CTL_EDIT_BOX_ART_IDLE, path);
    const float dims[2] = {32, 16};
    // dims is the size of the art the slices are cut from, not of the field; it has to change
    // together with the art files.
    FrameContentAddArtSlicedThirds(hdr->frameId, element.rect, path, dims, EDIT_BOX_ART_TEX_OP, 0,
                                   element.layer, static_cast<HGrModel*>(element.outModel));
}

void EditBoxIndicator(const FrameMsgHdr* hdr, const FrameMsgDrawElement& element) {
    if (!FrameHasKeyFocus(hdr->frameId) || !s_editBoxImeList)
        return;
    const uint32_t language = EventGetImeMode(), state = EventGetImeOpen();
    const uint32_t image = UiCtlEditBoxIndicatorImage(language, state);
    if (image == UI_CTL_EDIT_BOX_NO_INDICATOR) {
        // Most reasons for having no indicator are ordinary and stay silent. Only a state with a
        // high half under a language other than 0 and 5 is worth a message.
        if (state >= 0x10000 && language != 0 && language != EDIT_BOX_IME_LANG_HIDDEN &&
            !s_editBoxImeLogged) {
            // Latched before logging, since this runs on drawing and would otherwise repeat the
            // line at each redraw.
            s_editBoxImeLogged = true;
            LogMsg(LOG_ERROR,
                   "UI: input-method state 0x%08x has a conversion mode under language %u, "
                   "which has none; no indicator",
                   unsigned(state), unsigned(language));
        }
        return;
    }
    FrameContentAddImage(hdr->frameId, element.rect, s_editBoxImeList, image, element.layer,
                         static_cast<HGrModel*>(element.outModel));
}

}  // namespace

uint32_t UiCtlEditBoxIndicatorImage(uint32_t language, uint32_t state) {
    if (language == IME_LANG_NONE || language == EDIT_BOX_IME_LANG_HIDDEN)
        return UI_CTL_EDIT_BOX_NO_INDICATOR;
    uint32_t image = 0;
    if (state < 0x10000) {
        // Without a high half the language number is itself the image index: language 3 with state
        // 1 gives image 3, and with state 0 gives image 0.
        image = state ? language : 0;
    } else if (language == IME_LANG_CHT) {
        // The high half is at least 1 here, so the first image reached is 5; state 0x00020000
        // gives 2 + 4 = 6.
        image = (state >> 16) + 4;
    } else if (language == IME_LANG_CHS) {
        // The first image reached is 16; state 0x00030000 gives 3 + 15 = 18.
        image = (state >> 16) + 15;
    } else {
        return UI_CTL_EDIT_BOX_NO_INDICATOR;
    }
    // Keeps an unexpected language or mode from indexing past the list: a simplified high half of
    // 8 gives 23, the last image, while 9 gives 24 and so no indicator.
    return image < UI_CTL_EDIT_BOX_IME_IMAGES ? image : UI_CTL_EDIT_BOX_NO_INDICATOR;
}

uint32_t UiCtlEditBoxProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    const FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_PROC_INITIALIZE: {
            // Initialisation must not run twice without a shutdown between, or the handles made
            // first would be overwritten and never closed.
            ASSERT_TEXT(!s_editCaretMaterial, "!s_editCaretMaterial");
            s_editCaretMaterial =
                GrMaterialCreateSolid(UI_CTL_EDIT_BOX_CARET_COLOR, FRAME_MATERIAL_FLAGS, 0);
            s_editBoxSelectionMaterial =
                GrMaterialCreateSolid(UI_CTL_EDIT_BOX_SELECTION_COLOR, FRAME_MATERIAL_FLAGS, 0);
            char16_t path[FILE_ID_PATH_CHARS];
            FileIdToPath(UI_CTL_EDIT_BOX_ART_IME, path);
            // Seven cells of 17 fit across 128 (119 used), so the 24 images need four rows of the
            // sheet.
            s_editBoxImeList = FrameImageListCreateFromArt(GR_FORMAT_ARGB8888, EDIT_BOX_ART_TEX_OP,
                                                           0, Coord2u{17, 17}, Coord2u{128, 128},
                                                           path, UI_CTL_EDIT_BOX_IME_IMAGES);
            return 0;
        }
        case FRAME_MSG_PROC_SHUTDOWN:
            if (s_editCaretMaterial)
                HandleClose(HandleFrom(s_editCaretMaterial));
            if (s_editBoxSelectionMaterial)
                HandleClose(HandleFrom(s_editBoxSelectionMaterial));
            if (s_editBoxImeList)
                HandleClose(HandleFrom(s_editBoxImeList));
            // Clearing the handles lets a later initialisation pass its assertion and keeps the
            // drawing code, which tests the caret material, selection material and list for null,
            // from using closed ones.
            s_editCaretMaterial = nullptr;
            s_editBoxSelectionMaterial = nullptr;
            s_editBoxImeList = nullptr;
            s_editBoxImeLogged = false;
            return 0;
        // Returning 0 claims an element, so the engine's own drawing is skipped; elements not
        // named here fall through to it.
        case FRAME_MSG_DRAW_ELEMENT: {
            const auto& element = *reinterpret_cast<const FrameMsgDrawElement*>(p1);
            switch (element.element) {
                case CTL_EDIT_ELEMENT_BACKGROUND:
                    EditBoxBackground(hdr, element);
                    return 0;
                case CTL_EDIT_ELEMENT_CARET:
                    EditBoxQuad(hdr, element, s_editCaretMaterial);
                    return 0;
                case CTL_EDIT_ELEMENT_IME_INDICATOR:
                    EditBoxIndicator(hdr, element);
                    return 0;
                case CTL_EDIT_ELEMENT_SELECTION:
                    EditBoxQuad(hdr, element, s_editBoxSelectionMaterial);
                    return 0;
                default:
                    break;
            }
            break;
        }
        case FRAME_MSG_ENABLE:
            // The text colour is picked when the text is added, so the content is dropped to have
            // it added again in the new colour.
            FrameContentClear(frameId);
            break;
        case FRAME_MSG_GET_MARGINS:
            *reinterpret_cast<FrameMargins*>(p2) = {6, 3, 6, 3};
            return 0;
        case CTL_EDIT_MSG_DRAW_TEXT: {
            // Text is added only while its layer is being rebuilt, as adding it at another time
            // would put a second copy over the first. The message still counts as handled.
            if (!FrameContentIsRebuilding(frameId, CTL_EDIT_LAYER_TEXT))
                return 0;
            const auto* text = reinterpret_cast<const FrameMsgText*>(p1);
            FrameContentAddText(frameId, text->text, text->textLength, text->rect,
                                text->layoutFlags, -1, text->textFlags,
                                FrameIsEnabled(frameId) ? UI_CTL_EDIT_BOX_TEXT_COLOR
                                                        : UI_CTL_EDIT_BOX_TEXT_COLOR_DISABLED,
                                nullptr, nullptr, CTL_EDIT_LAYER_TEXT);
            return 0;
        }
        // Fills in the game's text and tooltip procedure, then lets the engine handle the message
        // as well. A null p2 is tolerated.
        case CTL_EDIT_MSG_QUERY_CAPS_WARNING: {
            auto* warning = reinterpret_cast<CtlEditCapsWarning*>(p2);
            if (warning) {
                warning->codedText = TextEncodeId(UI_CTL_EDIT_BOX_TIP_TEXT);
                warning->extraProc = UiCtlTipProc;
            }
            break;
        }
        // p2 must point at a record, as it is written without a further test. All three procedures
        // are set before the engine's handling runs.
        case CTL_EDIT_MSG_QUERY_CHILD_PROCS: {
            auto* procs = reinterpret_cast<CtlEditChildProcs*>(p2);
            ASSERT_TEXT(procs, "param");
            procs->candidateProc = UiCtlImeCandProc;
            procs->readingProc = UiCtlImeReadingProc;
            procs->scrollProc = UiCtlScrollProc;
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
