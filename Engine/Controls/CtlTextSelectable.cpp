// The selectable text.
#include "Engine/Controls/CtlTextSelectable.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrBuild.h"

#include <algorithm>

namespace {

// The item draws on two layers, its background quad on layer 0 and label and text on
// FRAME_LAYER_TEXT. The masks are the matching single bits, so the background mask is 1u << 0 = 1.
// Keeping them apart lets a hover change rebuild the quad alone and an enable or show change
// rebuild the text alone.
constexpr uint32_t CTL_TEXT_SELECTABLE_LAYER_BACK = 0;
constexpr uint32_t CTL_TEXT_SELECTABLE_MASK_BACK = 1u << CTL_TEXT_SELECTABLE_LAYER_BACK;
constexpr uint32_t CTL_TEXT_SELECTABLE_MASK_TEXT = 1u << FRAME_LAYER_TEXT;

// Per-frame state, allocated at FRAME_MSG_CREATE, reached through the frame's entry word and
// deleted at FRAME_MSG_DESTROY. Any call that sends or notifies may destroy the frame and with it
// this record, so code here checks FrameIsValid before touching it again, or returns.
struct CtlTextSelectableRecord {
    // Changed only by the SELECT and DESELECT messages. Mouse input never sets it; it only asks
    // the parent, which decides.
    uint32_t selected = 0;
    // Clearing this does not clear selected: the parent is notified instead and is expected to
    // answer with DESELECT.
    uint32_t selectable = 1;
    // Empty, plain, or coded with a decoded form. The table below borrows a pointer into it, so
    // every change must be followed by CtlTextSelectableTextChanged.
    CCtlTextBuffer text;
    uint32_t textFlags = 0;
    int32_t labelNumber = CTL_TEXT_SELECTABLE_NO_LABEL;
    // Width taken from the left of the item for the label; without a label number it is ignored.
    float labelWidth = 0;
    HGrMaterial background = nullptr;  // kept while its colour holds
    // Means something only while background is not null.
    uint32_t backgroundColor = 0;
};

// The resolved texts of the live items by frame id, so the sort predicate
// reads them without a message and from one array: a sort compares n log n
// times, a sorted add log n times. An entry is set by the item's create,
// follows every change of its text buffer (CtlTextSelectableTextChanged)
// and is cleared by its destroy; ids past the table are asked by message.
struct CtlTextSelectableEntry {
    const void* record;  // the owner: a frame may hold the class twice
    // Borrowed from the owner's text buffer, or the literal u"" while there is no text. Null is
    // kept for unused slots, which is how readers tell "no text" from "not in the table".
    const char16_t* text;
};
// Caps the table at 1,048,576 slots, since it is indexed directly by frame id and one large id
// would otherwise size it.
constexpr FrameId CTL_TEXT_SELECTABLE_TABLE_IDS = 1u << 20;
// Each thread has its own table, so an item is found only on the thread that entered it; elsewhere
// the comparison falls back to the message.
thread_local TArray<CtlTextSelectableEntry> s_textsById;

// Claims the slot for the record with an empty text. If another record already holds it, the newer
// one takes over, and the older one's updates and its leave are then ignored by their owner
// checks.
void CtlTextSelectableEnter(FrameId frameId, const void* record) {
    if (frameId >= CTL_TEXT_SELECTABLE_TABLE_IDS)
        return;
    const unsigned count = s_textsById.Count();
    if (frameId >= count) {
        // Doubling the first argument spares a reallocation for each new id: with 100 slots and id
        // 100 the call gets 200 and 101.
        s_textsById.SetCount(std::max(frameId + 1, 2 * count), frameId + 1);  // ids come one by one
        // Slots skipped between the old count and the new id must read as null, or lookups would
        // take garbage for a text. With 10 slots and id 13, slots 10 to 13 are cleared and then 13
        // is filled.
        std::fill(s_textsById.Ptr() + count, s_textsById.Ptr() + frameId + 1,
                  CtlTextSelectableEntry{nullptr, nullptr});
    }
    s_textsById[frameId] = CtlTextSelectableEntry{record, u""};
}

// Has to run while the text buffer still exists, since the slot points into it. The owner check
// keeps a record from clearing a slot that another record of the same frame has taken over.
void CtlTextSelectableLeave(FrameId frameId, const void* record) {
    if (frameId < s_textsById.Count() && s_textsById[frameId].record == record)
        s_textsById[frameId] = CtlTextSelectableEntry{nullptr, nullptr};
}

// The item's resolved text ("" for none), or null for a frame that is not
// in the table.
const char16_t* CtlTextSelectableTextOf(FrameId frameId) {
    return frameId < s_textsById.Count() ? s_textsById[frameId].text : nullptr;
}

// The resolved text; null while there is none (a coded text not yet
// decoded, or a cleared one).
const char16_t* CtlTextSelectableResolved(const CtlTextSelectableRecord* record) {
    // A null pointer and an empty string are folded into null, so callers need one test for
    // "nothing to draw or measure".
    const char16_t* text = record->text.Decoded();
    return text && *text ? text : nullptr;
}

// After every change of the record's text buffer, which may move it.
void CtlTextSelectableTextChanged(FrameId frameId, const CtlTextSelectableRecord* record) {
    // The count test also covers ids that were too large to be entered.
    if (frameId < s_textsById.Count() && s_textsById[frameId].record == record) {
        const char16_t* text = CtlTextSelectableResolved(record);
        s_textsById[frameId].text = text ? text : u"";
    }
}

// Relayout is asked for when the size may change, as with text, label or text style. Selection
// changes affect only colours and leave the layout alone.
void CtlTextSelectableRedraw(FrameId frameId, bool relayout) {
    FrameContentClear(frameId);
    if (relayout)
        FrameRequestLayout(frameId);
}

// Draws by sending messages to its own frame; their handlers end in CtlTextSelectableDrawText and
// CtlTextSelectableDrawBackground. Each send can destroy the frame, so validity is checked before
// the record is read again.
void CtlTextSelectableDraw(FrameId frameId, CtlTextSelectableRecord* record,
                           const FrameMsgDraw* draw) {
    if (draw->invalidLayers & CTL_TEXT_SELECTABLE_MASK_TEXT) {
        float textLeft = 0;
        if (record->labelNumber != CTL_TEXT_SELECTABLE_NO_LABEL) {
            // The longest value, -2147483648, takes 11 characters and a terminator, so 16 is
            // enough.
            char16_t label[16];
            StrPrintf(label, 16, u"%i", record->labelNumber);
            // The label is cut to the client width and the text starts where it ends. A label
            // width of 30 in a client of 200 gives label 0 to 30 and text 30 to 200; in a client
            // of 20 the label takes 0 to 20 and the text gets no width.
            const float labelRect[4] = {0, 0, std::min(record->labelWidth, draw->clientWidth),
                                        draw->clientHeight};
            textLeft = labelRect[2];
            FrameSendTextMsg(frameId, CTL_TEXT_SELECTABLE_MSG_DRAW_LABEL, label, GR_FONT_TEXT_NUL,
                             labelRect, record->textFlags, 0, 0, nullptr, nullptr);
            if (!FrameIsValid(frameId))
                return;
        }
        if (const char16_t* text = CtlTextSelectableResolved(record)) {
            const float textRect[4] = {textLeft, 0, draw->clientWidth, draw->clientHeight};
            FrameSendTextMsg(frameId, CTL_TEXT_SELECTABLE_MSG_DRAW_TEXT, text, GR_FONT_TEXT_NUL,
                             textRect, record->textFlags, 0, 0, nullptr, nullptr);
            if (!FrameIsValid(frameId))
                return;
        }
    }
    // Sent even if only the text layer is invalid; the handler tests the background bit itself.
    FrameSendMsg(frameId, CTL_TEXT_SELECTABLE_MSG_DRAW_BACKGROUND,
                 reinterpret_cast<uintptr_t>(draw), 0);
}

void CtlTextSelectableDrawText(FrameId frameId, const FrameMsgText* text) {
    // Content is added only while the layer is being rebuilt.
    if (!FrameContentIsRebuilding(frameId, FRAME_LAYER_TEXT))
        return;
    // The colour is fixed when the text is added, which is why FRAME_MSG_ENABLE clears the text
    // layer.
    const uint32_t color = FrameIsEnabled(frameId) ? 0 : 0xff808080;  // 0: the style's colour
    FrameContentAddText(frameId, text->text, text->textLength, text->rect, text->layoutFlags, -1,
                        text->textFlags, color, nullptr, nullptr, FRAME_LAYER_TEXT);
}

void CtlTextSelectableDrawBackground(FrameId frameId, CtlTextSelectableRecord* record,
                                     const FrameMsgDraw* draw) {
    // An item that is not selectable gets no background, even if it is still marked selected.
    if (!(draw->invalidLayers & CTL_TEXT_SELECTABLE_MASK_BACK) || !record->selectable ||
        !FrameContentIsRebuilding(frameId, CTL_TEXT_SELECTABLE_LAYER_BACK))
        return;
    const bool hover = FrameHasMouseFocus(frameId);
    // Selection and hover give four cases; the one with neither yields 0, which means no quad at
    // all.
    const uint32_t color =
        record->selected ? (hover ? 0xff969696 : 0xff808080) : (hover ? 0xff404040 : 0);
    if (!color)
        return;
    // One material is kept and replaced only when another colour is needed. Returning early for
    // colour 0 leaves it in place, so an unselected item that loses the mouse and gets it back
    // reuses the same material.
    if (!record->background || record->backgroundColor != color) {
        if (record->background)
            HandleClose(HandleFrom(record->background));
        record->background = GrMaterialCreateSolid(color, FRAME_MATERIAL_FLAGS, 0);
        record->backgroundColor = color;
    }
    // The frame's rectangle is moved to the origin: a frame of {10, 20, 110, 40} gives {0, 0, 100,
    // 20}.
    const float rect[4] = {0, 0, draw->frame[2] - draw->frame[0], draw->frame[3] - draw->frame[1]};
    const float texPos[2] = {0, 0}, texDims[2] = {1, 1};
    FrameContentAddMaterialQuad(frameId, rect, record->background, texPos, texDims,
                                CTL_TEXT_SELECTABLE_LAYER_BACK, nullptr);
}

// Reports the size of the resolved text plus the label. With neither, and without the single-line
// style, the result is 0 by 0.
void CtlTextSelectableCalcSize(FrameId frameId, uint32_t styles,
                               const CtlTextSelectableRecord* record,
                               const FrameMsgCalcSize* calc) {
    const float fontHeight = FrameTextStyleGetHeight(frameId, -1);
    float width = 0, height = 0;
    if (const char16_t* text = CtlTextSelectableResolved(record)) {
        const float rect[4] = {0, 0, calc->availableWidth, calc->availableHeight};
        float bounds[4] = {0, 0, 0, 0};
        FrameMeasureText(frameId, text, GR_FONT_TEXT_NUL, rect, record->textFlags, -1, bounds);
        width = bounds[2] - bounds[0];
        height = bounds[3] - bounds[1];
    } else if (styles & CTL_TEXT_SELECTABLE_STYLE_SINGLE_LINE) {
        // A single-line item keeps one line of height without text, so it does not collapse while
        // a coded text awaits its decode.
        height = std::min(fontHeight, calc->availableHeight);
    }
    if (record->labelNumber != CTL_TEXT_SELECTABLE_NO_LABEL) {
        // The label widens the item up to the space available: label 30 and text 50 with 70
        // available gives 70. The height is raised to at least one font line, since the label
        // needs it even without text.
        width = std::min(record->labelWidth + width, calc->availableWidth);
        height = std::min(std::max(height, fontHeight), calc->availableHeight);
    }
    calc->outSize[0] = width;
    calc->outSize[1] = height;
}

// Notifications may destroy the item: the caller reads nothing of it after.
void CtlTextSelectableReportUnselectable(FrameId frameId, const CtlTextSelectableRecord* record) {
    // An unselected item has no selection to give up. The flag stays set here; only a DESELECT
    // message clears it.
    if (record->selected)
        FrameNotifyParent(frameId, CTL_TEXT_SELECTABLE_NOTIFY_UNSELECTABLE, 0, 0);
}

// Only the new text may be null and then counts as empty. The stored text is not guarded, so
// callers first check what the buffer holds.
bool CtlTextSelectableSameText(const char16_t* stored, const char16_t* text) {
    return StrCmp(stored, text ? text : u"") == 0;
}

// Handles the class's own messages, those from FRAME_MSG_EX up. Setters take their argument in p1
// and getters write through p2; anything unknown goes on to FrameDefProc.
uint32_t CtlTextSelectableControlMsg(const FrameMsgHdr* hdr, CtlTextSelectableRecord* record,
                                     uintptr_t p1, uintptr_t p2) {
    const FrameId frameId = hdr->frameId;
    switch (hdr->msgId) {
        case CTL_TEXT_SELECTABLE_MSG_DESELECT:
            // The sender must track the state: deselecting an unselected item is a caller's error,
            // not a no-op.
            ASSERT_TEXT(record->selected, "m_selected");
            record->selected = 0;
            CtlTextSelectableRedraw(frameId, false);
            return 0;
        case CTL_TEXT_SELECTABLE_MSG_SELECT:
            // Likewise the sender may select only an item that is selectable and not yet selected.
            // The parent is not notified, so whoever selects this item must deselect the previous
            // one.
            ASSERT_TEXT(!record->selected, "!m_selected");
            ASSERT_TEXT(record->selectable, "m_selectable");
            record->selected = 1;
            CtlTextSelectableRedraw(frameId, false);
            return 0;
        case CTL_TEXT_SELECTABLE_MSG_GET_LABEL: {
            auto* label = reinterpret_cast<CtlTextSelectableLabel*>(p2);
            ASSERT_TEXT(label, "label");
            label->number = record->labelNumber;
            label->width = record->labelWidth;
            return 0;
        }
        case CTL_TEXT_SELECTABLE_MSG_GET_SELECTABLE:
            ASSERT_TEXT(p2, "selectable");
            *reinterpret_cast<uint32_t*>(p2) = record->selectable;
            return 0;
        case CTL_TEXT_SELECTABLE_MSG_GET_SELECTED:
            ASSERT_TEXT(p2, "selected");
            *reinterpret_cast<uint32_t*>(p2) = record->selected;
            return 0;
        case CTL_TEXT_SELECTABLE_MSG_GET_TEXT: {
            auto* out = reinterpret_cast<TArray<char16_t>*>(p2);
            ASSERT_TEXT(out, "unencodedText");
            const char16_t* text = CtlTextSelectableResolved(record);
            // Replaces the caller's content and always ends it with a zero, which is counted: "ab"
            // gives a count of 3, no text a count of 1.
            out->SetCount(0);
            out->Append(text ? text : u"", text ? StrLen(text) : 0);
            out->Add(0);
            return 0;
        }
        case CTL_TEXT_SELECTABLE_MSG_SET_LABEL: {
            const auto* label = reinterpret_cast<const CtlTextSelectableLabel*>(p1);
            ASSERT_TEXT(label, "label");
            // Setting the same label again costs neither redraw nor layout.
            if (label->number != record->labelNumber || label->width != record->labelWidth) {
                record->labelNumber = label->number;
                record->labelWidth = label->width;
                CtlTextSelectableRedraw(frameId, true);
            }
            return 0;
        }
        case CTL_TEXT_SELECTABLE_MSG_SET_SELECTABLE: {
            // Normalised to 0 or 1 so that the comparison with the stored flag holds for any
            // nonzero p1.
            const uint32_t selectable = p1 ? 1 : 0;
            if (selectable == record->selectable)
                return 0;
            record->selectable = selectable;
            CtlTextSelectableRedraw(frameId, false);
            // Comes last because the parent may destroy the item in answer.
            if (!selectable)
                CtlTextSelectableReportUnselectable(frameId, record);
            return 0;
        }
        case CTL_TEXT_SELECTABLE_MSG_SET_CODED_TEXT: {
            const auto* coded = reinterpret_cast<const char16_t*>(p1);
            if (!coded) {
                if (!record->text.Empty()) {
                    record->text = CCtlTextBuffer();
                    CtlTextSelectableTextChanged(frameId, record);
                    CtlTextSelectableRedraw(frameId, true);
                }
                return 0;
            }
            // The same coded text is not decoded twice. A plain text with equal characters does
            // not count as the same, because it was never decoded.
            if (!record->text.Empty() && !record->text.IsPlain() &&
                CtlTextSelectableSameText(record->text.Coded(), coded))
                return 0;
            record->text.SetCoded(coded);
            CtlTextSelectableTextChanged(frameId, record);
            CtlTextSelectableRedraw(frameId, true);
            // Last, after the table and layout are up to date, and nothing of the record is read
            // afterwards. The result comes back as FRAME_MSG_TEXT_DECODED.
            FrameDecodeText(frameId, record->text.Coded(), 0);
            return 0;
        }
        case CTL_TEXT_SELECTABLE_MSG_SET_TEXT: {
            const auto* text = reinterpret_cast<const char16_t*>(p1);
            if (!text) {
                if (!record->text.Empty()) {
                    record->text = CCtlTextBuffer();
                    CtlTextSelectableTextChanged(frameId, record);
                    CtlTextSelectableRedraw(frameId, true);
                }
                return 0;
            }
            if (record->text.IsPlain() && CtlTextSelectableSameText(record->text.Coded(), text))
                return 0;
            // Plain text needs no decode. If one is still running for an earlier coded text, its
            // result is dropped in the FRAME_MSG_TEXT_DECODED handler because the buffer is now
            // plain.
            record->text.SetPlain(text);
            CtlTextSelectableTextChanged(frameId, record);
            CtlTextSelectableRedraw(frameId, true);
            return 0;
        }
        // Label and text share a handler, since the message carries its own string, rectangle and
        // flags.
        case CTL_TEXT_SELECTABLE_MSG_DRAW_TEXT:
        case CTL_TEXT_SELECTABLE_MSG_DRAW_LABEL:
            CtlTextSelectableDrawText(frameId, reinterpret_cast<const FrameMsgText*>(p1));
            return 0;
        case CTL_TEXT_SELECTABLE_MSG_DRAW_BACKGROUND:
            CtlTextSelectableDrawBackground(frameId, record,
                                            reinterpret_cast<const FrameMsgDraw*>(p1));
            return 0;
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}

}  // namespace

uint32_t CtlTextSelectableProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // The class-create call has no entry word yet, and a frame whose record
    // is gone (after its destroy) only passes messages on.
    auto* record = reinterpret_cast<CtlTextSelectableRecord*>(*hdr->param);
    const FrameId frameId = hdr->frameId;
    if (!record && hdr->msgId != FRAME_MSG_CLASS_CREATE && hdr->msgId != FRAME_MSG_CREATE)
        return FrameDefProc(hdr, p1, p2);
    if (hdr->msgId >= FRAME_MSG_EX)
        return CtlTextSelectableControlMsg(hdr, record, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlDefProc;
            break;
        case FRAME_MSG_CREATE: {
            // Stored in the entry word before any other call, so a message that reaches the frame
            // during creation finds its record.
            record = new CtlTextSelectableRecord;
            *hdr->param = reinterpret_cast<uintptr_t>(record);
            // Must come before the first text is set: CtlTextSelectableTextChanged ignores a
            // record that does not own its slot.
            CtlTextSelectableEnter(frameId, record);
            if (hdr->styles & CTL_TEXT_SELECTABLE_STYLE_SINGLE_LINE)
                record->textFlags = FRAME_TEXT_SINGLE_LINE;
            FrameRegisterMsg(frameId, FRAME_MSG_LANGUAGE);
            // p1 points to a word that holds the coded text pointer, with null for none. Plain
            // text can be given only later, by message.
            const auto* coded =
                reinterpret_cast<const char16_t*>(*reinterpret_cast<uintptr_t*>(p1));
            if (coded) {
                record->text.SetCoded(coded);
                CtlTextSelectableTextChanged(frameId, record);
                FrameDecodeText(frameId, record->text.Coded(), 0);
            }
            break;
        }
        case FRAME_MSG_DESTROY:
            if (record->background)
                HandleClose(HandleFrom(record->background));
            // The slot is released before the record is deleted, as it points into the record's
            // text. The entry word is zeroed last, which sends later messages to FrameDefProc.
            CtlTextSelectableLeave(frameId, record);
            delete record;
            *hdr->param = 0;
            break;
        case FRAME_MSG_DRAW:
            CtlTextSelectableDraw(frameId, record, reinterpret_cast<const FrameMsgDraw*>(p1));
            return 0;
        case FRAME_MSG_ENABLE:
        case FRAME_MSG_SHOW:
            // A selected item that is disabled or hidden directly asks its
            // list to move the selection off it.
            FrameContentClearLayers(frameId, CTL_TEXT_SELECTABLE_MASK_TEXT);
            // Default handling runs first and may destroy the frame, so the record is read only
            // after the validity check. A p1 of zero means disabled or hidden.
            FrameDefProc(hdr, p1, p2);
            if (!p1 && FrameIsValid(frameId))
                CtlTextSelectableReportUnselectable(frameId, record);
            return 0;
        case FRAME_MSG_GET_MARGINS: {
            auto* margins = reinterpret_cast<FrameMargins*>(p2);
            *margins = FrameMargins{1, 0, 1, 2};
            return 0;
        }
        case FRAME_MSG_MOUSE_DOWN: {
            FrameDefProc(hdr, p1, p2);
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            // The default handling above may have ended the frame, so validity is tested before
            // the record is read.
            if (!FrameIsValid(frameId) || !record->selectable || mouse->button != 0)
                return 0;
            // The parent answers a granted request with the SELECT message. Activation follows the
            // request and is sent for an already selected item too, so a second click still
            // activates it.
            if (!record->selected)
                FrameNotifyParent(frameId, CTL_TEXT_SELECTABLE_NOTIFY_SELECT_REQUEST, 0, 0);
            if (FrameIsValid(frameId) &&
                !(hdr->styles & CTL_TEXT_SELECTABLE_STYLE_ACTIVATE_ON_RELEASE))
                FrameNotifyParent(frameId, CTL_TEXT_SELECTABLE_NOTIFY_ACTIVATE, p1, 0);
            return 0;
        }
        case FRAME_MSG_MOUSE_FOCUS:
            // The background colour depends on hover, so it is rebuilt when the mouse enters or
            // leaves. An unselectable item has no background to refresh.
            if (record->selectable)
                FrameContentClearLayers(frameId, CTL_TEXT_SELECTABLE_MASK_BACK);
            break;
        case FRAME_MSG_MOUSE_MOVE:
            // Asks again on each move until the parent selects the item, after which moves take
            // the default path.
            if (record->selectable && (hdr->styles & CTL_TEXT_SELECTABLE_STYLE_SELECT_ON_HOVER) &&
                !record->selected) {
                FrameNotifyParent(frameId, CTL_TEXT_SELECTABLE_NOTIFY_SELECT_REQUEST, 0, 0);
                return 0;
            }
            break;
        case FRAME_MSG_MOUSE_UP: {
            const auto* mouse = reinterpret_cast<const FrameMsgMouse*>(p1);
            // The counterpart of the activation on mouse down; the style picks one of the two.
            // Releasing outside the item does not activate it.
            if (record->selectable &&
                (hdr->styles & CTL_TEXT_SELECTABLE_STYLE_ACTIVATE_ON_RELEASE) && mouse->inside &&
                mouse->button == 0) {
                FrameNotifyParent(frameId, CTL_TEXT_SELECTABLE_NOTIFY_ACTIVATE, p1, 0);
                return 0;
            }
            break;
        }
        case FRAME_MSG_CALC_SIZE:
            CtlTextSelectableCalcSize(frameId, hdr->styles, record,
                                      reinterpret_cast<const FrameMsgCalcSize*>(p1));
            return 0;
        case FRAME_MSG_TEXT_STYLE:
            CtlTextSelectableRedraw(frameId, true);
            break;
        case FRAME_MSG_TEXT_DECODED: {
            const auto* decoded = reinterpret_cast<const FrameMsgTextDecoded*>(p1);
            if (record->text.Empty() || record->text.IsPlain())
                return 0;  // the text was replaced while its decode was under way
            record->text.AppendDecoded(decoded->text);
            // The table is updated before the parent is notified, so a parent that sorts its items
            // in response already compares the new text.
            CtlTextSelectableTextChanged(frameId, record);
            CtlTextSelectableRedraw(frameId, true);
            FrameNotifyParent(frameId, CTL_TEXT_SELECTABLE_NOTIFY_TEXT_RESOLVED, decoded->tag, 0);
            return 0;  // the frame may be gone
        }
        case FRAME_MSG_LANGUAGE:
            // A decoded text belongs to the old language. Once it is forgotten the table is
            // refreshed first, so it no longer points at the dropped text, and the decode is
            // requested anew.
            if (record->text.ForgetDecoded()) {
                CtlTextSelectableTextChanged(frameId, record);
                CtlTextSelectableRedraw(frameId, true);
                FrameDecodeText(frameId, record->text.Coded(),
                                reinterpret_cast<const FrameMsgPair*>(p1)->second);
            }
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

void CtlTextSelectableGetText(FrameId frameId, TArray<char16_t>* text) {
    ASSERT_TEXT(text, "unencodedText");
    // Emptied before sending, so a frame that does not answer leaves a count of 0, while an item
    // without text leaves 1.
    text->SetCount(0);
    FrameSendMsg(frameId, CTL_TEXT_SELECTABLE_MSG_GET_TEXT, 0, reinterpret_cast<uintptr_t>(text));
}

void CtlTextSelectableSetLabel(FrameId frameId, int32_t number, float width) {
    // Lives on the stack, which is enough because the handler copies both values during the send.
    const CtlTextSelectableLabel label{number, width};
    FrameSendMsg(frameId, CTL_TEXT_SELECTABLE_MSG_SET_LABEL, reinterpret_cast<uintptr_t>(&label),
                 0);
}

// Shows the text as it stands; null clears it.
void CtlTextSelectableSetText(FrameId frameId, const char16_t* text) {
    FrameSendMsg(frameId, CTL_TEXT_SELECTABLE_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(text), 0);
}

// The text appears once it has been decoded, and until then the item counts as having none. Null
// clears it.
void CtlTextSelectableSetCodedText(FrameId frameId, const char16_t* codedText) {
    FrameSendMsg(frameId, CTL_TEXT_SELECTABLE_MSG_SET_CODED_TEXT,
                 reinterpret_cast<uintptr_t>(codedText), 0);
}

bool CtlTextSelectableIsSelected(FrameId frameId) {
    // Stays 0 if the frame does not answer, so such a frame counts as not selected.
    uint32_t selected = 0;
    FrameSendMsg(frameId, CTL_TEXT_SELECTABLE_MSG_GET_SELECTED, 0,
                 reinterpret_cast<uintptr_t>(&selected));
    return selected != 0;
}

// Sort predicate: 1 if a belongs after b, otherwise 0, including for equal texts. Two items found
// in the table are compared without sending any message.
uint32_t CtlTextSelectableCompareFrames(FrameId a, FrameId b) {
    const char16_t* textA = CtlTextSelectableTextOf(a);
    const char16_t* textB = CtlTextSelectableTextOf(b);
    if (!textA || !textB) {
        // A frame of another class answers through the message.
        const bool keptA = textA != nullptr;
        // Two separate buffers, because both texts must stay readable at once; being thread_local,
        // they can be reused across comparisons.
        thread_local TArray<char16_t> askedA, askedB;
        if (!textA) {
            CtlTextSelectableGetText(a, &askedA);
            textA = askedA.Count() ? askedA.Ptr() : u"";
        }
        if (!textB) {
            CtlTextSelectableGetText(b, &askedB);
            textB = askedB.Count() ? askedB.Ptr() : u"";
        }
        // The message may have changed or destroyed the first item.
        if (keptA) {
            // The pointer read earlier may dangle by now, so it is looked up again, and an item
            // that has gone compares as empty. A text obtained by message needs no such care,
            // being a copy in askedA.
            textA = CtlTextSelectableTextOf(a);
            textA = textA ? textA : u"";
        }
    }
    return StrCmpNatural(textA, textB) > 0 ? 1 : 0;
}
