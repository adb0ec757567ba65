// The input-method reading window. See CtlImeReading.h.
#include "Engine/Controls/CtlImeReading.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrBuild.h"

namespace {

// Shows the input method's reading strings side by side or stacked, with the selected one marked
// in the stacked form. An update message copies the strings into the record, drops the drawn
// layers and requests a layout. Size calculation and drawing measure each string with the same
// helper and must use the same gaps. Drawing does not add text directly: it sends each string and
// the selection back to the frame as messages, which the procedure at the end turns into content.
constexpr uint32_t CTL_IME_READING_LAYER_TEXT = 6;
constexpr uint32_t CTL_IME_READING_LAYER_SELECTION = 4;
// Both layers are cleared together, because drawing starts only when the text layer is invalid;
// clearing the selection layer alone would not bring the selection back.
constexpr uint32_t CTL_IME_READING_LAYERS =
    (1u << CTL_IME_READING_LAYER_TEXT) | (1u << CTL_IME_READING_LAYER_SELECTION);
constexpr uint32_t CTL_IME_READING_ROW_FLAGS = FRAME_TEXT_VCENTER | FRAME_TEXT_SINGLE_LINE;  // 20
constexpr uint32_t CTL_IME_READING_COLUMN_FLAGS = FRAME_TEXT_SINGLE_LINE;                    // 16
constexpr float CTL_IME_READING_ROW_GAP = 3;
constexpr float CTL_IME_READING_COLUMN_GAP = 2;
constexpr uint32_t CTL_IME_READING_COLORS[2] = {0x80000000, 0xc8c83232};

struct CtlImeReadingRecord {
    uint32_t unused[2] = {0, 0};
    uint32_t row = 0;
    uint32_t count = 0;
    // Index of the marked string. It is compared as a signed number, so -1 matches none.
    int32_t selected = -1;
    TArray<char16_t> strings[CTL_IME_READING_MAX];
    HGrMaterial materials[2] = {nullptr, nullptr};

    // Gives each string its terminator at once, so count less 1 is a valid length even before the
    // first update.
    CtlImeReadingRecord() {
        for (TArray<char16_t>& text : strings) {
            text.SetChunkSize(128);
            text.Add(0);
        }
    }
};

// Measures one string on a single line without a width limit. An empty string has no width but
// still the font's height, so it keeps its line in a column.
void CtlImeReadingMeasure(FrameId frameId, const TArray<char16_t>& text, float size[2]) {
    const float fontHeight = FrameTextStyleGetHeight(frameId, -1);
    size[0] = 0;
    size[1] = fontHeight;
    if (text.Count() <= 1)
        return;
    const float rect[4] = {0, 0, 1.0e7f, fontHeight};
    float bounds[4] = {0, 0, 0, 0};
    FrameMeasureText(frameId, text.Ptr(), text.Count() - 1, rect, FRAME_TEXT_SINGLE_LINE, -1,
                     bounds);
    size[0] = bounds[2] - bounds[0];
    // Falls back to the font's height when the measured bounds have none.
    size[1] = bounds[3] - bounds[1] > 0 ? bounds[3] - bounds[1] : fontHeight;
}

// Copies the reading, so the caller's data is not needed afterwards. A null reading changes
// nothing.
void CtlImeReadingUpdate(FrameId frameId, CtlImeReadingRecord* record,
                         const FrameMsgImeReading* reading) {
    if (!reading)
        return;
    record->row = reading->words[0];
    record->count =
        reading->words[1] > CTL_IME_READING_MAX ? CTL_IME_READING_MAX : reading->words[1];
    record->selected = int32_t(reading->words[2]);
    uint32_t at = 0;
    // Runs over all slots, not just the used ones, so strings left from a longer reading are
    // emptied. The source strings lie end to end with a zero after each, and reading stops at the
    // end of the data even if the last zero is absent.
    for (uint32_t i = 0; i < CTL_IME_READING_MAX; ++i) {
        TArray<char16_t>& text = record->strings[i];
        text.SetCount(0);
        if (i < record->count && reading->strings && at < reading->stringUnits) {
            uint32_t length = 0;
            while (at + length < reading->stringUnits && reading->strings[at + length])
                ++length;
            text.Append(reading->strings + at, length);
            at += length + 1;
        }
        text.Add(0);
    }
    FrameContentClearLayers(frameId, CTL_IME_READING_LAYERS);
    FrameRequestLayout(frameId);
    if (const FrameId parent = FrameGetParent(frameId))
        FrameRequestLayout(parent);
}

void CtlImeReadingDraw(FrameId frameId, CtlImeReadingRecord* record, const FrameMsgDraw* draw) {
    if (!(draw->invalidLayers & (1u << CTL_IME_READING_LAYER_TEXT)))
        return;
    // A row moves x to the right; a column moves the upper edge down from the client height, so
    // the first string has the highest y.
    float x = 0, top = draw->clientHeight;
    for (uint32_t i = 0; i < record->count; ++i) {
        const TArray<char16_t>& text = record->strings[i];
        float size[2];
        CtlImeReadingMeasure(frameId, text, size);
        float rect[4];
        if (record->row) {
            rect[0] = x;
            rect[1] = 0;
            rect[2] = draw->clientWidth;
            rect[3] = draw->clientHeight;
            // With widths 20 and 30 the second string starts at 23, matching the 53 that the size
            // calculation reports for the pair.
            x += size[0] + CTL_IME_READING_ROW_GAP;
        } else {
            rect[0] = 0;
            rect[1] = top - size[1];
            rect[2] = draw->clientWidth;
            rect[3] = top;
            top -= size[1] + CTL_IME_READING_COLUMN_GAP;
            // Only a column marks the selected string, and the mark spans the full client width.
            if (int32_t(i) == record->selected &&
                FrameContentIsRebuilding(frameId, CTL_IME_READING_LAYER_SELECTION)) {
                FrameDrawElement(frameId, CTL_IME_READING_ELEMENT_SELECTION, 0, rect,
                                 CTL_IME_READING_LAYER_SELECTION, nullptr);
                if (!FrameIsValid(frameId))
                    return;
            }
        }
        // Sent as a message so that a class above can draw the text its own way. Such a handler
        // may also destroy the frame, hence the check after it before the record is used again.
        FrameSendTextMsg(frameId, CTL_IME_READING_MSG_DRAW_TEXT, text.Ptr(), text.Count() - 1, rect,
                         record->row ? CTL_IME_READING_ROW_FLAGS : CTL_IME_READING_COLUMN_FLAGS, 0,
                         0, nullptr, nullptr);
        if (!FrameIsValid(frameId))
            return;
    }
}

void CtlImeReadingCalcSize(FrameId frameId, const CtlImeReadingRecord* record,
                           const FrameMsgCalcSize* calc) {
    const float fontHeight = FrameTextStyleGetHeight(frameId, -1);
    float width = 0, height = 0;
    for (uint32_t i = 0; i < record->count; ++i) {
        float size[2];
        CtlImeReadingMeasure(frameId, record->strings[i], size);
        if (record->row) {
            width += size[0];
            height = size[1] > height ? size[1] : height;
        } else {
            width = size[0] > width ? size[0] : width;
            height += size[1];
        }
    }
    if (record->row) {
        // Gaps lie between strings only, so a single string adds none, and an empty reading must
        // not reach the subtraction, where 0 less 1 would wrap.
        if (record->count > 1)
            width += CTL_IME_READING_ROW_GAP * float(record->count - 1);
        height = height > fontHeight ? height : fontHeight;
    } else {
        width = width > fontHeight ? width : fontHeight;
        // A column is never lower than four lines. Two strings of height 12 with a font height of
        // 12 give 24, plus 24 for the two free lines, plus three gaps of 2, so 54.
        if (record->count < 4)
            height += float(4 - record->count) * fontHeight;
        const uint32_t lines = record->count > 4 ? record->count : 4;
        height += CTL_IME_READING_COLUMN_GAP * float(lines - 1);
    }
    calc->outSize[0] = width;
    calc->outSize[1] = height;
}

}  // namespace

uint32_t CtlImeReadingProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* record = reinterpret_cast<CtlImeReadingRecord*>(*hdr->param);
    const FrameId frameId = hdr->frameId;
    // Only class creation and creation may run without a record; the other cases use it unchecked.
    if (!record && hdr->msgId != FRAME_MSG_CLASS_CREATE && hdr->msgId != FRAME_MSG_CREATE)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlDefProc;
            break;
        case FRAME_MSG_CREATE:
            record = new CtlImeReadingRecord;
            *hdr->param = reinterpret_cast<uintptr_t>(record);
            break;
        case FRAME_MSG_DESTROY:
            // The record owns the materials but has no destructor to release them, so the handles
            // are closed before it is deleted.
            for (HGrMaterial material : record->materials)
                if (material)
                    HandleClose(HandleFrom(material));
            delete record;
            *hdr->param = 0;
            break;
        case FRAME_MSG_DRAW_ELEMENT: {
            const auto* element = reinterpret_cast<const FrameMsgDrawElement*>(p1);
            // The element code indexes the materials and the colours, so larger codes are passed
            // to the base before either is read.
            if (element->element > CTL_IME_READING_ELEMENT_SELECTION)
                break;
            if (!FrameContentIsRebuilding(frameId, element->layer))
                return 0;
            // A reference, so the material made on first use stays in the record and later draws
            // reuse it.
            HGrMaterial& material = record->materials[element->element];
            if (!material)
                material = GrMaterialCreateSolid(CTL_IME_READING_COLORS[element->element],
                                                 FRAME_MATERIAL_FLAGS, 0);
            const float texPos[2] = {0, 0}, texDims[2] = {1, 1};
            FrameContentAddMaterialQuad(frameId, element->rect, material, texPos, texDims,
                                        element->layer, static_cast<HGrModel*>(element->outModel));
            return 0;
        }
        case FRAME_MSG_DRAW:
            CtlImeReadingDraw(frameId, record, reinterpret_cast<const FrameMsgDraw*>(p1));
            // Drawing sends messages that may destroy the frame, and the base must not be called
            // for it then.
            if (!FrameIsValid(frameId))
                return 0;
            break;
        case FRAME_MSG_GET_MARGINS: {
            auto* margins = reinterpret_cast<FrameMargins*>(p2);
            ASSERT_TEXT(margins, "clientBorder");
            *margins = {3, 2, 3, 2};
            return 0;
        }
        case FRAME_MSG_CALC_SIZE:
            CtlImeReadingCalcSize(frameId, record, reinterpret_cast<const FrameMsgCalcSize*>(p1));
            return 0;
        case FRAME_MSG_TEXT_STYLE:
            // Another font changes the measured sizes as well as the look, so the content and the
            // layout are both out of date. The base still gets the message.
            FrameContentClearLayers(frameId, CTL_IME_READING_LAYERS);
            FrameRequestLayout(frameId);
            break;
        case CTL_IME_READING_MSG_UPDATE:
            CtlImeReadingUpdate(frameId, record, reinterpret_cast<const FrameMsgImeReading*>(p1));
            return 0;
        case CTL_IME_READING_MSG_DRAW_TEXT: {
            const auto* text = reinterpret_cast<const FrameMsgText*>(p1);
            // Receives the strings sent by the drawing code and adds them only while the text
            // layer is being rebuilt.
            if (FrameContentIsRebuilding(frameId, CTL_IME_READING_LAYER_TEXT))
                FrameContentAddText(frameId, text->text, text->textLength, text->rect,
                                    text->layoutFlags, -1, text->textFlags, 0, nullptr, nullptr,
                                    CTL_IME_READING_LAYER_TEXT);
            return 0;
        }
        case CTL_IME_READING_MSG_GET: {
            auto* state = reinterpret_cast<CtlImeReadingState*>(p2);
            state->row = record->row;
            state->count = record->count;
            state->selected = record->selected;
            // Fills every slot; those past the count point to empty strings. The pointers belong
            // to the record and may go stale with the next update.
            for (uint32_t i = 0; i < CTL_IME_READING_MAX; ++i)
                state->strings[i] = record->strings[i].Ptr();
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}
