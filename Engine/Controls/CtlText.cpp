// The text control.
#include "Engine/Controls/CtlText.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrModel.h"

#include <vector>

namespace {

// Shows one text that arrives either coded, to be decoded by the frame system, or already plain.
// Coded text is stored and handed to FrameDecodeText; the result comes back as
// FRAME_MSG_TEXT_DECODED, and only then is the control drawn and laid out again and the parent
// told. CCtlTextBuffer keeps the coded source next to its decoded form so that a language change
// can decode it afresh. Drawing and measuring both work from the decoded text and the same style
// and layout flags.
constexpr uint32_t CTLTEXT_LAYER = 6;
constexpr uint32_t CTLTEXT_LAYER_MASK = 1u << CTLTEXT_LAYER;

// Owned through the frame's param word from create to destroy. The colour goes into the drawn
// text, while modelColor is applied to the kept models afterwards.
struct CtlTextRecord {
    CCtlTextBuffer text;
    uint32_t color = 0;
    uint32_t layoutFlags = 0;
    bool keepModels = false;
    // Filled by the draw only when keepModels is set, and owned here; otherwise it stays empty and
    // the loops over it do nothing.
    std::vector<HGrModel> models;
    uint32_t modelColor = 0xffffffff;
};

void CtlTextReleaseModels(CtlTextRecord* record) {
    for (HGrModel model : record->models)
        HandleClose(HandleFrom(model));
    record->models.clear();
}

// Pass relayout when the change can affect the measured size, as new text or layout flags do; a
// new colour needs only the redraw.
void CtlTextRedraw(FrameId frameId, bool relayout) {
    FrameContentClearLayers(frameId, CTLTEXT_LAYER_MASK);
    if (relayout)
        FrameRequestLayout(frameId);
}

void CtlTextDraw(const FrameMsgHdr* hdr, CtlTextRecord* record, const FrameMsgDraw* draw) {
    if (!record->text.HasDecoded() || !(draw->invalidLayers & CTLTEXT_LAYER_MASK))
        return;
    const float rect[4] = {0, 0, draw->clientWidth, draw->clientHeight};
    // The draw fills the list anew, so the handles of the previous draw are closed first.
    if (record->keepModels)
        CtlTextReleaseModels(record);
    FrameContentAddText(hdr->frameId, record->text.Decoded(), GR_FONT_TEXT_NUL, rect,
                        CtlTextLayoutFlags(hdr->styles), -1, record->layoutFlags, record->color,
                        nullptr, record->keepModels ? &record->models : nullptr, CTLTEXT_LAYER);
    // Freshly built models do not know the colour set earlier, so it is applied again after each
    // draw.
    for (HGrModel model : record->models)
        GrModelSetColor(model, record->modelColor);
}

void CtlTextCalcSize(const FrameMsgHdr* hdr, const CtlTextRecord* record,
                     const FrameMsgCalcSize* calc) {
    // Starts flat so that a control without decoded text falls into the no-text case below.
    float bounds[4] = {0, 0, 0, 0};
    if (record->text.HasDecoded()) {
        const float rect[4] = {0, 0, calc->availableWidth, calc->availableHeight};
        FrameMeasureText(hdr->frameId, record->text.Decoded(), GR_FONT_TEXT_NUL, rect,
                         CtlTextLayoutFlags(hdr->styles) | record->layoutFlags, -1, bounds);
    }
    // A text that lays out no line (none yet, an empty one, a string missing
    // from the files) comes back with its bounds inside out; a laid line is
    // never flat. It measures as no text rather than below zero.
    if (bounds[3] <= bounds[1]) {
        // A single-line control keeps the height of one line even without text, so its row does
        // not collapse while a decode is pending.
        calc->outSize[0] = 0;
        calc->outSize[1] = (hdr->styles & CTLTEXT_STYLE_SINGLE_LINE)
                               ? FrameTextStyleGetHeight(hdr->frameId, -1)
                               : 0.0f;
        return;
    }
    calc->outSize[0] = bounds[2] - bounds[0];
    calc->outSize[1] = bounds[3] - bounds[1];
}

}  // namespace

// The stored terminator separates the source from the decoded text that AppendDecoded puts behind
// it. Any earlier decoded text is dropped along with the old source, and a null pointer is
// accepted.
void CCtlTextBuffer::SetCoded(const char16_t* coded) {
    m_text.assign(coded ? coded : u"");
    m_text.push_back(0);
    m_decodedIndex = NONE;
}

void CCtlTextBuffer::SetPlain(const char16_t* text) {
    m_text.assign(text ? text : u"");
    m_text.push_back(0);
    // Index 0 marks text that serves as its own decoded form; ForgetDecoded therefore leaves it
    // alone.
    m_decodedIndex = 0;
}

void CCtlTextBuffer::AppendDecoded(const char16_t* decoded) {
    // The decoded text begins where the buffer ended: \"ab\" and its terminator take 3 units, so
    // the index becomes 3. Another decode cuts the buffer back to those 3 before appending, which
    // keeps the source intact.
    if (m_decodedIndex == 0 || m_decodedIndex == NONE)
        m_decodedIndex = uint32_t(m_text.size());
    else
        m_text.resize(m_decodedIndex);  // a second decode replaces the first
    m_text.append(decoded ? decoded : u"");
    m_text.push_back(0);
}

// Returns true when there is a coded source to decode again, even if no decoded text had arrived
// yet. Unset or plain text gives false.
bool CCtlTextBuffer::ForgetDecoded() {
    if (m_text.empty() || m_decodedIndex == 0)
        return false;
    if (m_decodedIndex != NONE) {
        ASSERT_TEXT(m_decodedIndex <= m_text.size(), "count <= this->m_count");
        // Cuts at the start of the decoded part, leaving the coded source and its terminator.
        m_text.resize(m_decodedIndex);
        m_decodedIndex = NONE;
    }
    return true;
}

// Maps each style to its own layout bit without ruling out combinations: centre with single line
// gives 0x1 | 0x10 = 0x11.
uint32_t CtlTextLayoutFlags(uint32_t styles) {
    uint32_t flags = 0;
    if (styles & CTLTEXT_STYLE_CENTER)
        flags |= 0x1;
    if (styles & CTLTEXT_STYLE_RIGHT)
        flags |= 0x2;
    if (styles & CTLTEXT_STYLE_VCENTER)
        flags |= 0x4;
    if (styles & CTLTEXT_STYLE_BOTTOM)
        flags |= 0x8;
    if (styles & CTLTEXT_STYLE_SINGLE_LINE)
        flags |= 0x10;
    return flags;
}

uint32_t CtlTextProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // The class-create call has no entry word yet, and a frame whose record
    // is gone (after its destroy) only passes messages on.
    auto* record = reinterpret_cast<CtlTextRecord*>(*hdr->param);
    const FrameId frameId = hdr->frameId;
    if (!record && hdr->msgId != FRAME_MSG_CLASS_CREATE && hdr->msgId != FRAME_MSG_CREATE)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlDefProc;
            break;
        case FRAME_MSG_CREATE: {
            record = new CtlTextRecord;
            *hdr->param = reinterpret_cast<uintptr_t>(record);
            // Read once at create; the style decides from then on whether draws keep their models.
            record->keepModels = (hdr->styles & CTLTEXT_STYLE_MODEL) != 0;
            const auto* coded =
                reinterpret_cast<const char16_t*>(*reinterpret_cast<uintptr_t*>(p1));
            if (coded) {
                record->text.SetCoded(coded);
                // The record is already in the param word at this point, so a decoded message that
                // arrives during the call finds it.
                FrameDecodeText(frameId, record->text.Coded(), 0);
            }
            FrameSetMouseFlags(frameId, 0, 0xffffffff);
            FrameSetGamepadFlags(frameId, 0, 0x30);
            // Registers for the language message, which the case below uses to decode the source
            // again.
            FrameRegisterMsg(frameId, FRAME_MSG_LANGUAGE);
            break;
        }
        case FRAME_MSG_DESTROY:
            if (record) {
                // The models must be released before the record that lists them is deleted.
                CtlTextReleaseModels(record);
                delete record;
                *hdr->param = 0;
            }
            break;
        case FRAME_MSG_DRAW:
            CtlTextDraw(hdr, record, reinterpret_cast<const FrameMsgDraw*>(p1));
            break;
        case FRAME_MSG_CALC_SIZE:
            CtlTextCalcSize(hdr, record, reinterpret_cast<const FrameMsgCalcSize*>(p1));
            break;
        case FRAME_MSG_TEXT_STYLE:
            FrameContentClear(frameId);
            FrameRequestLayout(frameId);
            break;
        case FRAME_MSG_TEXT_DECODED: {
            const auto* decoded = reinterpret_cast<const FrameMsgTextDecoded*>(p1);
            // The text is stored and the redraw requested before the parent is told, so a parent
            // that reads the text in its handler gets the new one.
            record->text.AppendDecoded(decoded->text);
            CtlTextRedraw(frameId, true);
            FrameNotifyParent(frameId, CTLTEXT_NOTIFY_DECODED, decoded->tag, 0);
            return 0;  // the frame may be gone
        }
        case FRAME_MSG_LANGUAGE:
            // The coded source outlives the old translation and is decoded again with the value
            // from the message. Plain text has no such source and stays as it is.
            if (record->text.ForgetDecoded())
                FrameDecodeText(frameId, record->text.Coded(),
                                reinterpret_cast<const FrameMsgPair*>(p1)->second);
            break;
        case CTLTEXT_MSG_GET_CODED: {
            auto* out = reinterpret_cast<std::u16string*>(p2);
            ASSERT_TEXT(out, "codedText");
            out->assign(record->text.Coded());
            return 0;
        }
        case CTLTEXT_MSG_GET_COLOR:
            ASSERT_TEXT(p2, "color");
            *reinterpret_cast<uint32_t*>(p2) = record->color;
            return 0;
        case CTLTEXT_MSG_GET_DECODED: {
            auto* out = reinterpret_cast<std::u16string*>(p2);
            ASSERT_TEXT(out, "decodedText");
            const char16_t* decoded = record->text.Decoded();
            // Before any decode has arrived there may be no decoded text, and a null pointer must
            // not reach assign.
            out->assign(decoded ? decoded : u"");
            return 0;
        }
        case CTLTEXT_MSG_SET_MODEL_COLOR:
            ASSERT_TEXT(hdr->styles & CTLTEXT_STYLE_MODEL,
                        "FrameTestStyles(hdr.frameId, CTLTEXT_STYLE_MODEL)");
            if (uint32_t(p1) != record->modelColor) {
                record->modelColor = uint32_t(p1);
                // The kept models are recoloured in place, so neither a redraw nor a layout is
                // needed.
                for (HGrModel model : record->models)
                    GrModelSetColor(model, record->modelColor);
            }
            return 0;
        case CTLTEXT_MSG_SET_COLOR: {
            // p1 is the address of the colour, not the colour itself as in the model colour
            // message.
            const uint32_t color = *reinterpret_cast<const uint32_t*>(p1);
            if (color != record->color) {
                record->color = color;
                CtlTextRedraw(frameId, false);
            }
            return 0;
        }
        case CTLTEXT_MSG_SET_LAYOUT_FLAGS:
            // The flags take part in measuring as well as drawing, so a real change asks for a new
            // layout; equal flags cost nothing.
            if (uint32_t(p1) != record->layoutFlags) {
                record->layoutFlags = uint32_t(p1);
                CtlTextRedraw(frameId, true);
            }
            return 0;
        case CTLTEXT_MSG_SET_TEXT:
            // Nothing is redrawn here; that follows when the decoded text comes back.
            record->text.SetCoded(reinterpret_cast<const char16_t*>(p1));
            FrameDecodeText(frameId, record->text.Coded(), 0);
            return 0;
        case CTLTEXT_MSG_SET_DECODED_TEXT:
            // Plain text needs no decode, so it is redrawn at once and the parent gets no decoded
            // notification.
            record->text.SetPlain(reinterpret_cast<const char16_t*>(p1));
            CtlTextRedraw(frameId, true);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

void CtlTextSetText(FrameId frameId, const char16_t* codedText) {
    ASSERT_TEXT(codedText, "codedText");
    FrameSendMsg(frameId, CTLTEXT_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(codedText), 0);
}

void CtlTextSetDecodedText(FrameId frameId, const char16_t* text) {
    ASSERT_TEXT(text, "text");
    FrameSendMsg(frameId, CTLTEXT_MSG_SET_DECODED_TEXT, reinterpret_cast<uintptr_t>(text), 0);
}

void CtlTextSetColor(FrameId frameId, uint32_t argb) {
    // Sends the address of the parameter, which is valid only during the call; the handler copies
    // the colour.
    FrameSendMsg(frameId, CTLTEXT_MSG_SET_COLOR, reinterpret_cast<uintptr_t>(&argb), 0);
}

uint32_t CtlTextGetColor(FrameId frameId) {
    // Stays 0 if no handler answers.
    uint32_t color = 0;
    FrameSendMsg(frameId, CTLTEXT_MSG_GET_COLOR, 0, reinterpret_cast<uintptr_t>(&color));
    return color;
}

void CtlTextSetLayoutFlags(FrameId frameId, uint32_t flags) {
    FrameSendMsg(frameId, CTLTEXT_MSG_SET_LAYOUT_FLAGS, flags, 0);
}

std::u16string CtlTextGetDecodedText(FrameId frameId) {
    // The handler fills this local string through p2, so the caller gets a copy that later text
    // changes do not touch.
    std::u16string text;
    FrameSendMsg(frameId, CTLTEXT_MSG_GET_DECODED, 0, reinterpret_cast<uintptr_t>(&text));
    return text;
}
