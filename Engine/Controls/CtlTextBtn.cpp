// The text button.
#include "Engine/Controls/CtlTextBtn.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameCursor.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrModel.h"

#include <string>
#include <vector>

namespace {

// Keeps one record per frame and turns the frame's messages into text, redraws and clicks. A coded
// text goes into the record's buffer and out to FrameDecodeText; the answer comes back as
// FRAME_MSG_TEXT_DECODED, which appends the decoded form and asks for a new layout, and the next
// draw adds that form to the text layer. Mouse and key messages share one pushed bit, which
// decides whether a release counts as a click. Notifications run the parent's code, which may
// destroy the frame and its record, so the record is left alone after them.
constexpr uint32_t CTLTEXTBTN_PUSHED = 0x1;
constexpr uint32_t CTLTEXTBTN_LAYER = 6;
constexpr uint32_t CTLTEXTBTN_CURSOR_HAND = 1;
constexpr uint32_t CTLTEXTBTN_KEY_ENTER = 20;
constexpr uint32_t CTLTEXTBTN_KEY_SPACE = 21;
constexpr uint32_t CTLTEXTBTN_KEY_PAD_ENTER = 105;

// Hangs on the frame's parameter slot from FRAME_MSG_CREATE until FRAME_MSG_DESTROY deletes it and
// zeroes the slot.
struct CtlTextBtnRecord {
    uint32_t state = 0;
    CCtlTextBuffer text;
    uint32_t color = CTLTEXTBTN_COLOR;
    uint32_t hoverColor = CTLTEXTBTN_HOVER_COLOR;
    uint32_t textFlags = CTLTEXTBTN_TEXT_FLAGS;
    // Owned handles, filled only while CTLTEXTBTN_STYLE_KEEP_MODELS is set. Each must be closed
    // once, which CtlTextBtnReleaseModels does before a new draw and on destruction.
    std::vector<HGrModel> models;  // the text layout hands them out in a std::vector
    uint32_t modelColor = 0;
};

bool CtlTextBtnIsKey(const FrameMsgKey* key) {
    return key->key == CTLTEXTBTN_KEY_ENTER || key->key == CTLTEXTBTN_KEY_SPACE ||
           key->key == CTLTEXTBTN_KEY_PAD_ENTER;
}

// The shown text, or null while a coded text waits for its decode.
const char16_t* CtlTextBtnShown(const CtlTextBtnRecord* record) {
    if (record->text.Empty())
        return nullptr;
    return record->text.Decoded();
}

void CtlTextBtnReleaseModels(CtlTextBtnRecord* record) {
    for (HGrModel model : record->models)
        HandleClose(HandleFrom(model));
    record->models.clear();
}

void CtlTextBtnDraw(const FrameMsgHdr* hdr, CtlTextBtnRecord* record, const FrameMsgDraw* draw) {
    // Gated like every add of the library: only a layer being rebuilt takes models.
    const char16_t* shown = CtlTextBtnShown(record);
    // Layer 6 is bit 0x40 of invalidLayers. The test stands before the release below, so kept
    // models survive a draw message that does not rebuild this layer.
    if (!shown || !*shown || !(draw->invalidLayers & (1u << CTLTEXTBTN_LAYER)))
        return;
    const bool keep = (hdr->styles & CTLTEXTBTN_STYLE_KEEP_MODELS) != 0;
    if (keep)
        CtlTextBtnReleaseModels(record);
    const float rect[4] = {0, 0, draw->clientWidth, draw->clientHeight};
    // The colour is chosen at draw time, which is why a mouse focus change only has to clear the
    // content.
    const uint32_t color = FrameHasMouseFocus(hdr->frameId) ? record->hoverColor : record->color;
    FrameContentAddText(hdr->frameId, shown, GR_FONT_TEXT_NUL, rect, FRAME_TEXT_VCENTER,
                        FRAME_TEXT_STYLE_DEFAULT, record->textFlags, color, nullptr,
                        keep ? &record->models : nullptr, CTLTEXTBTN_LAYER);
    // Fresh models take on the colour of the last CTLTEXTBTN_MSG_SET_MODEL_COLOR, which would
    // otherwise be lost with the old models.
    for (HGrModel model : record->models)
        GrModelSetColor(model, record->modelColor);
}

uint32_t CtlTextBtnClick(FrameId frameId, uintptr_t doubleClick) {
    return FrameNotifyParent(frameId, CTLTEXTBTN_NOTIFY_CLICK, 0, doubleClick);
}

// For changes that can alter the size of the text. A change of colour alone only clears the
// content.
void CtlTextBtnRelayout(FrameId frameId) {
    FrameContentClear(frameId);
    FrameRequestLayout(frameId);
}

}  // namespace

// Cases that return have answered the message in full; cases that break pass it on to
// FrameDefProc, so the base control sees it as well.
uint32_t CtlTextBtnProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* record = reinterpret_cast<CtlTextBtnRecord*>(*hdr->param);
    const FrameId frameId = hdr->frameId;
    // Before creation and after destruction there is no record, and the cases below would
    // dereference null. Only the two creation messages can do without one.
    if (!record && hdr->msgId != FRAME_MSG_CLASS_CREATE && hdr->msgId != FRAME_MSG_CREATE)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlDefProc;
            break;
        case FRAME_MSG_CREATE: {
            record = new CtlTextBtnRecord;
            *hdr->param = reinterpret_cast<uintptr_t>(record);
            const auto* coded =
                reinterpret_cast<const char16_t*>(*reinterpret_cast<uintptr_t*>(p1));
            if (coded) {
                // The text is stored before the decode is requested, because
                // FRAME_MSG_TEXT_DECODED ignores an answer that finds the buffer empty.
                record->text.SetCoded(coded);
                FrameDecodeText(frameId, record->text.Coded(), 0);
            }
            FrameRegisterMsg(frameId, FRAME_MSG_LANGUAGE);
            FrameSetCursor(frameId, CTLTEXTBTN_CURSOR_HAND);
            break;
        }
        case FRAME_MSG_DESTROY:
            // The record's vector holds plain handles that its destructor would not close, so they
            // are closed before the delete.
            CtlTextBtnReleaseModels(record);
            delete record;
            *hdr->param = 0;
            break;
        case FRAME_MSG_DRAW:
            CtlTextBtnDraw(hdr, record, reinterpret_cast<const FrameMsgDraw*>(p1));
            break;
        case FRAME_MSG_KEY_DOWN:
            if (!CtlTextBtnIsKey(reinterpret_cast<const FrameMsgKey*>(p1)))
                break;
            record->state |= CTLTEXTBTN_PUSHED;
            // A handled key stops here and does not reach FrameDefProc. The click is the last
            // step, since the parent may destroy the frame in it.
            return (hdr->styles & CTLTEXTBTN_STYLE_CLICK_ON_PRESS) ? CtlTextBtnClick(frameId, 0)
                                                                   : 0;
        case FRAME_MSG_KEY_FOCUS:
            FrameContentClear(frameId);
            break;
        case FRAME_MSG_KEY_UP:
            // A release whose press went elsewhere, for instance when the focus arrived while the
            // key was held, finds the bit clear and does not click.
            if (CtlTextBtnIsKey(reinterpret_cast<const FrameMsgKey*>(p1)) &&
                (record->state & CTLTEXTBTN_PUSHED)) {
                // The bit is cleared before the parent is told, because the record may be gone
                // afterwards.
                record->state &= ~CTLTEXTBTN_PUSHED;
                if (!(hdr->styles & CTLTEXTBTN_STYLE_CLICK_ON_PRESS)) {
                    CtlTextBtnClick(frameId, 0);
                    if (!FrameIsValid(frameId))
                        return 0;
                }
            }
            break;
        case FRAME_MSG_MOUSE_DOWN: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            if (mouse->button != 0)
                break;
            record->state |= CTLTEXTBTN_PUSHED;
            if (hdr->styles & CTLTEXTBTN_STYLE_CLICK_ON_PRESS) {
                CtlTextBtnClick(frameId, mouse->flags & FRAME_MOUSE_DOUBLE);
                // The parent may have destroyed the frame in its click handler; a dead frame must
                // not go on to FrameDefProc.
                if (!FrameIsValid(frameId))
                    return 0;
            }
            break;
        }
        case FRAME_MSG_MOUSE_FOCUS:
            FrameContentClear(frameId);
            FrameNotifyParent(frameId, CTLTEXTBTN_NOTIFY_MOUSE_FOCUS, p1 ? 1 : 0, 0);
            if (!FrameIsValid(frameId))
                return 0;
            break;
        case FRAME_MSG_MOUSE_MOVE: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            // While the left button is held, the bit follows the pointer: leaving the frame drops
            // the push and coming back restores it, so the user can still back out of a click.
            if (mouse->buttons & 0x1) {
                if (mouse->inside)
                    record->state |= CTLTEXTBTN_PUSHED;
                else
                    record->state &= ~CTLTEXTBTN_PUSHED;
            }
            break;
        }
        case FRAME_MSG_MOUSE_UP: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            if (mouse->button != 0 || !(record->state & CTLTEXTBTN_PUSHED))
                break;
            record->state &= ~CTLTEXTBTN_PUSHED;
            // With the press style the click was already sent on the button down, so the release
            // only ends the push.
            if (mouse->inside && !(hdr->styles & CTLTEXTBTN_STYLE_CLICK_ON_PRESS)) {
                CtlTextBtnClick(frameId, 0);
                if (!FrameIsValid(frameId))
                    return 0;
            }
            break;
        }
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            const char16_t* shown = CtlTextBtnShown(record);
            calc->outSize[0] = calc->outSize[1] = 0;
            if (shown) {
                const float rect[4] = {0, 0, calc->availableWidth, calc->availableHeight};
                float bounds[4] = {0, 0, 0, 0};
                FrameTextParams params{FRAME_TEXT_WANT_BOUNDS, bounds, nullptr, nullptr, nullptr};
                FrameLayoutText(frameId, shown, GR_FONT_TEXT_NUL, rect, 0, FRAME_TEXT_STYLE_DEFAULT,
                                record->textFlags, 0, &params, nullptr);
                // Empty or inverted bounds leave the size at 0 by 0. Bounds of {2, 1, 52, 13} give
                // a size of 50 by 12.
                if (bounds[2] > bounds[0] && bounds[3] > bounds[1]) {
                    calc->outSize[0] = bounds[2] - bounds[0];
                    calc->outSize[1] = bounds[3] - bounds[1];
                }
            }
            return 0;
        }
        case FRAME_MSG_TEXT_STYLE:
            CtlTextBtnRelayout(frameId);
            break;
        case FRAME_MSG_TEXT_DECODED: {
            // A plain text set after the decode began wins over it.
            if (record->text.Empty() || record->text.IsPlain())
                return 0;
            const auto* decoded = reinterpret_cast<const FrameMsgTextDecoded*>(p1);
            record->text.AppendDecoded(decoded->text);
            CtlTextBtnRelayout(frameId);
            // The notification comes last, after the record and the layout are up to date, so the
            // parent can query the new text from its handler.
            FrameNotifyParent(frameId, CTLTEXTBTN_NOTIFY_DECODED, decoded->tag, 0);
            return 0;  // the frame may be gone
        }
        case FRAME_MSG_LANGUAGE:
            // The second value of the message's pair becomes the decode tag and returns to the
            // parent in CTLTEXTBTN_NOTIFY_DECODED. A plain text makes ForgetDecoded false and is
            // not decoded again.
            if (record->text.ForgetDecoded())
                FrameDecodeText(frameId, record->text.Coded(),
                                reinterpret_cast<const FrameMsgPair*>(p1)->second);
            break;
        case CTLTEXTBTN_MSG_CLICK:
            if (!(record->state & CTLTEXTBTN_PUSHED))
                CtlTextBtnClick(frameId, 0);
            return 0;
        case CTLTEXTBTN_MSG_GET_COLOR:
            ASSERT_TEXT(p1, "color");
            *reinterpret_cast<uint32_t*>(p1) = record->color;
            return 0;
        case CTLTEXTBTN_MSG_GET_HOVER_COLOR:
            ASSERT_TEXT(p1, "hoverColor");
            *reinterpret_cast<uint32_t*>(p1) = record->hoverColor;
            return 0;
        case CTLTEXTBTN_MSG_GET_TEXT: {
            const auto* out = reinterpret_cast<const CtlTextBtnTextOut*>(p1);
            ASSERT_TEXT(out && out->buffer, "text");
            const char16_t* shown = CtlTextBtnShown(record);
            // While a decode is pending the caller gets an empty string, which matches the length
            // of 0 reported by CTLTEXTBTN_MSG_GET_TEXT_LENGTH.
            StrCopy(out->buffer, shown ? shown : u"", out->capacity);
            return 0;
        }
        case CTLTEXTBTN_MSG_GET_TEXT_LENGTH: {
            ASSERT_TEXT(p1, "textLen");
            const char16_t* shown = CtlTextBtnShown(record);
            *reinterpret_cast<uint32_t*>(p1) =
                shown ? uint32_t(std::char_traits<char16_t>::length(shown)) : 0;
            return 0;
        }
        case CTLTEXTBTN_MSG_SET_COLOR:
            record->color = *reinterpret_cast<const uint32_t*>(p1);
            FrameContentClear(frameId);
            return 0;
        case CTLTEXTBTN_MSG_SET_TEXT_FLAGS:
            record->textFlags = *reinterpret_cast<const uint32_t*>(p1);
            CtlTextBtnRelayout(frameId);
            return 0;
        case CTLTEXTBTN_MSG_SET_HOVER_COLOR:
            record->hoverColor = *reinterpret_cast<const uint32_t*>(p1);
            FrameContentClear(frameId);
            return 0;
        case CTLTEXTBTN_MSG_SET_MODEL_COLOR:
            record->modelColor = *reinterpret_cast<const uint32_t*>(p1);
            // Kept models are recoloured in place and the content is not cleared. The stored value
            // also serves the models of later draws.
            for (HGrModel model : record->models)
                GrModelSetColor(model, record->modelColor);
            return 0;
        case CTLTEXTBTN_MSG_SET_TEXT:
            record->text.SetCoded(reinterpret_cast<const char16_t*>(p1));
            // The decode reads the buffer's own copy, not the caller's string. The new layout
            // follows when the decoded text arrives.
            FrameDecodeText(frameId, record->text.Coded(), 0);
            return 0;
        case CTLTEXTBTN_MSG_SET_DECODED_TEXT: {
            // The text may run on far past maxLength (a line of a longer text).
            const auto* in = reinterpret_cast<const CtlTextBtnTextIn*>(p1);
            // The scan stops at maxLength or at a terminator, whichever comes first, and never
            // reads past the limit. "click here" with maxLength 5 is stored as "click"; the
            // temporary string supplies the terminator that SetPlain needs.
            uint32_t length = 0;
            while (length < in->maxLength && in->text[length])
                ++length;
            record->text.SetPlain(std::u16string(in->text, length).c_str());
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

void CtlTextBtnGetText(FrameId frameId, char16_t* buffer, uint32_t capacity) {
    ASSERT_TEXT(buffer, "text");
    CtlTextBtnTextOut out{buffer, capacity};
    FrameSendMsg(frameId, CTLTEXTBTN_MSG_GET_TEXT, reinterpret_cast<uintptr_t>(&out), 0);
}

uint32_t CtlTextBtnGetTextLength(FrameId frameId) {
    // Stays 0 if the frame has no record to answer the message.
    uint32_t length = 0;
    FrameSendMsg(frameId, CTLTEXTBTN_MSG_GET_TEXT_LENGTH, reinterpret_cast<uintptr_t>(&length), 0);
    return length;
}

void CtlTextBtnSetTextFlags(FrameId frameId, uint32_t flags) {
    FrameSendMsg(frameId, CTLTEXTBTN_MSG_SET_TEXT_FLAGS, reinterpret_cast<uintptr_t>(&flags), 0);
}

void CtlTextBtnSetText(FrameId frameId, const char16_t* codedText) {
    ASSERT_TEXT(codedText, "codedText");
    FrameSendMsg(frameId, CTLTEXTBTN_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(codedText), 0);
}

void CtlTextBtnSetDecodedText(FrameId frameId, const char16_t* text, uint32_t maxLength) {
    ASSERT_TEXT(text, "text");
    CtlTextBtnTextIn in{text, maxLength};
    FrameSendMsg(frameId, CTLTEXTBTN_MSG_SET_DECODED_TEXT, reinterpret_cast<uintptr_t>(&in), 0);
}

void CtlTextBtnSetColor(FrameId frameId, uint32_t argb) {
    FrameSendMsg(frameId, CTLTEXTBTN_MSG_SET_COLOR, reinterpret_cast<uintptr_t>(&argb), 0);
}

void CtlTextBtnSetHoverColor(FrameId frameId, uint32_t argb) {
    FrameSendMsg(frameId, CTLTEXTBTN_MSG_SET_HOVER_COLOR, reinterpret_cast<uintptr_t>(&argb), 0);
}

void CtlTextBtnSetModelColor(FrameId frameId, uint32_t argb) {
    FrameSendMsg(frameId, CTLTEXTBTN_MSG_SET_MODEL_COLOR, reinterpret_cast<uintptr_t>(&argb), 0);
}
