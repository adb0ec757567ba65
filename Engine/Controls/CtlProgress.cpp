// The progress bar.
#include "Engine/Controls/CtlProgress.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrTransform.h"

#include <cmath>

namespace {

// Each mask is one bit shifted by a layer number. Clearing content uses these masks, and drawing
// tests the same bits in the invalid layers.
constexpr uint32_t CTL_PROGRESS_LAYER_BAR = 4;
constexpr uint32_t CTL_PROGRESS_MASK_BAR = 1u << CTL_PROGRESS_LAYER_BAR;
constexpr uint32_t CTL_PROGRESS_MASK_TEXT = 1u << 6;
// Two bits stand for the bar; CTL_PROGRESS_MSG_INVALIDATE clears the bar layer if either is set.
constexpr uint32_t CTL_PROGRESS_PART_BAR = 0x3;
constexpr uint32_t CTL_PROGRESS_PART_TEXT = 0x4;
constexpr unsigned CTL_PROGRESS_TEXT_GROWTH = 128;
// Enough for the longest automatic text: two 32-bit numbers of 10 digits with " / " between them
// take 23 characters and a terminator.
constexpr unsigned CTL_PROGRESS_AUTO_CHARS = 64;

// State of one bar, owned through the frame's param word. The coded text is what the caller set,
// kept so that it can be decoded again for another language; display is what gets drawn, either
// decoded or formatted from the numbers.
struct CtlProgressRecord {
    FrameId frameId = 0;
    uint32_t curr = 0;
    uint32_t max = 100;
    float incrementsPerSecond = 0;
    float accumulator = 0;  // seconds not yet turned into steps
    TArray<char16_t> coded{CTL_PROGRESS_TEXT_GROWTH};
    TArray<char16_t> display{CTL_PROGRESS_TEXT_GROWTH};
};

// Null leaves the array empty, while any string is stored with its terminator, so an empty string
// has count 1.
void CtlProgressAssign(TArray<char16_t>* text, const char16_t* value) {
    text->SetCount(0);
    if (!value)
        return;
    text->Append(value, unsigned(StrLen(value)));
    text->Add(0);
}

// The count includes the terminator: null gives 0, an empty string 1 and "ab" 3, and only the last
// has text.
bool CtlProgressHasText(const TArray<char16_t>& text) {
    return text.Count() > 1;
}

// The text is included only for the automatic styles, as only there does it depend on the value
// and maximum.
void CtlProgressRedraw(const FrameMsgHdr* hdr) {
    const uint32_t parts = (hdr->styles & CTL_PROGRESS_AUTO_TEXT_STYLE_MASK)
                               ? CTL_PROGRESS_PART_BAR | CTL_PROGRESS_PART_TEXT
                               : CTL_PROGRESS_PART_BAR;
    FrameSendMsg(hdr->frameId, CTL_PROGRESS_MSG_INVALIDATE, parts, 0);
}

void CtlProgressFormat(const FrameMsgHdr* hdr, CtlProgressRecord* record) {
    char16_t text[CTL_PROGRESS_AUTO_CHARS];
    if (hdr->styles & CTL_PROGRESS_STYLE_PERCENT) {
        // Multiplied in 64 bits, since a value of 50000000 times 100 already exceeds 32 bits. The
        // division rounds down, so 2 of 3 shows 66%, and a maximum of 0 shows 0%.
        const uint64_t percent = record->max ? uint64_t(record->curr) * 100 / record->max : 0;
        StrPrintf(text, CTL_PROGRESS_AUTO_CHARS, u"%llu%%", (unsigned long long)percent);
    } else {
        StrPrintf(text, CTL_PROGRESS_AUTO_CHARS, u"%u / %u", record->curr, record->max);
    }
    CtlProgressAssign(&record->display, text);
}

// Draws the bar as if it were horizontal. A vertical one is laid out in a rectangle turned by a
// quarter and its model is then turned back, so the fill is computed along x in both cases.
void CtlProgressDrawBar(FrameId frameId, const CtlProgressDraw* draw) {
    const bool vertical = CtlProgressRectIsVertical(draw->client);
    if (draw->drawMask & CTL_PROGRESS_MASK_BAR) {
        const double fraction = draw->max ? double(draw->curr) / double(draw->max) : 0.0;
        float r[4] = {draw->client[0], draw->client[1], draw->client[2], draw->client[3]};
        if (vertical)
            CtlProgressRotateRect(r);
        // For a client area 10 wide and 100 high the turned rectangle is (0, -10, 100, 0). At half
        // progress the bar is (0, -10, 50, 0), which turns back into x 0 to 10 and y 0 to 50.
        const float bar[4] = {r[0], r[1], r[0] + float(double(r[2] - r[0]) * fraction), r[3]};
        HGrModel model = nullptr;
        FrameDrawElement(frameId, CTL_PROGRESS_ELEMENT_BAR, 0, bar, CTL_PROGRESS_LAYER_BAR, &model);
        if (model) {
            if (vertical)
                CtlProgressRotateModels(1, &model);
            // The handle received from FrameDrawElement is closed here, after the last use of the
            // model.
            HandleClose(HandleFrom(model));
        }
        // Drawing the element may have destroyed the frame, and the text below needs it.
        if (!FrameIsValid(frameId))
            return;
    }
    // Text is left out on vertical bars and on bars lower than 85% of the text height: with a text
    // height of 20 the bar must be at least 17 high.
    const float height = draw->client[3] - draw->client[1];
    if ((draw->drawMask & CTL_PROGRESS_MASK_TEXT) && draw->text && !vertical &&
        height >= 0.85f * FrameTextStyleGetHeight(frameId, -1))
        FrameSendTextMsg(frameId, CTL_PROGRESS_MSG_DRAW_TEXT, draw->text, GR_FONT_TEXT_NUL,
                         draw->client, 21, 16, 0, nullptr, nullptr);
}

// Stops counting: the rate goes to 0 and the parent hears of it once.
void CtlProgressStop(CtlProgressRecord* record) {
    // The state is reset before the parent is told, so a new rate set from the notification is not
    // overwritten. The notification comes last because its handler may destroy the frame and this
    // record.
    record->incrementsPerSecond = 0;
    record->accumulator = 0;
    FrameUnregisterMsg(record->frameId, FRAME_MSG_TICK);
    FrameNotifyParent(record->frameId, CTL_PROGRESS_NOTIFY_STOPPED, 0, 0);
}

void CtlProgressCount(const FrameMsgHdr* hdr, CtlProgressRecord* record, float elapsed) {
    const float rate = record->incrementsPerSecond;
    if (rate == 0)
        return;
    // The maximum can be lowered below the value at any time; the unsigned subtraction for the
    // room above would then wrap around.
    if (record->max < record->curr) {
        CtlProgressStop(record);
        return;
    }
    record->accumulator += elapsed;
    const double magnitude = std::fabs(double(rate));
    const double steps = std::floor(double(record->accumulator) * magnitude);
    // Too little time for a step: it stays in the accumulator, so slow rates still advance after
    // several ticks.
    if (steps < 1)
        return;
    record->accumulator = float(double(record->accumulator) - steps / magnitude);
    if (rate > 0) {
        // The steps are limited to the remaining room while still in double, so a long tick or a
        // high rate can neither overshoot the end nor overflow the conversion.
        const double room = double(record->max - record->curr);
        record->curr += uint32_t(steps < room ? steps : room);
    } else {
        const double room = double(record->curr);
        record->curr -= uint32_t(steps < room ? steps : room);
    }
    CtlProgressRedraw(hdr);
    // The redraw goes through a message that may destroy the frame, and the record with it.
    if (!FrameIsValid(hdr->frameId))
        return;
    // At least one step has been attempted by now, so a bar that started counting down from the
    // maximum has already left it and is not stopped by this test.
    if (record->curr == 0 || record->curr == record->max)
        CtlProgressStop(record);
}

// A positive rate counts up, a negative one down, and 0 ends the counting without the notification
// that CtlProgressStop sends.
void CtlProgressSetRate(CtlProgressRecord* record, const float* rate) {
    ASSERT_TEXT(rate, "incrementsPerSecond");
    // Infinity is refused as well as NaN; neither would give a usable number of steps in
    // CtlProgressCount.
    if (!std::isfinite(*rate)) {
        LogMsg(LOG_ERROR, "Progress bar %u: refused a rate that is not a number (%f)",
               record->frameId, double(*rate));
        return;
    }
    // Setting the same rate again keeps the time collected so far.
    if (*rate == record->incrementsPerSecond)
        return;
    record->incrementsPerSecond = *rate;
    // Time gathered at the old rate must not be turned into steps at the new one.
    record->accumulator = 0;
    // The frame receives ticks only while it has a rate to count with.
    if (*rate != 0)
        FrameRegisterMsg(record->frameId, FRAME_MSG_TICK);
    else
        FrameUnregisterMsg(record->frameId, FRAME_MSG_TICK);
}

// Stores the coded text and requests its decoding. The display text changes only when
// FRAME_MSG_TEXT_DECODED arrives, so the old text stays until then.
void CtlProgressSetCoded(const FrameMsgHdr* hdr, CtlProgressRecord* record, const char16_t* coded) {
    // With an automatic style each draw formats the display text anew and would overwrite anything
    // set here.
    ASSERT_TEXT(!(hdr->styles & CTL_PROGRESS_AUTO_TEXT_STYLE_MASK),
                "!FrameTestStyles(m_frameId, CTL_PROGRESS_AUTO_TEXT_STYLE_MASK)");
    if (!coded) {
        record->coded.SetCount(0);
        record->display.SetCount(0);
        FrameContentClearLayers(hdr->frameId, CTL_PROGRESS_MASK_TEXT);
        return;
    }
    // The same text needs no second decoding. An empty stored text does not count as a match.
    if (CtlProgressHasText(record->coded) && StrCmp(record->coded.Ptr(), coded) == 0)
        return;
    CtlProgressAssign(&record->coded, coded);
    FrameDecodeText(hdr->frameId, record->coded.Ptr(), 0);
}

}  // namespace

// The comparison is strict, so a square counts as horizontal.
bool CtlProgressRectIsVertical(const float rect[4]) {
    ASSERT_TEXT(rect[2] >= rect[0] && rect[3] >= rect[1], "MathRectIsValid(rect)");
    return rect[3] - rect[1] > rect[2] - rect[0];
}

// Maps each point (x, y) to (y, -x). Negation swaps the order of the x edges, so x1 supplies the
// lower edge and x0 the upper: (0, 0, 10, 100) becomes (0, -10, 100, 0).
void CtlProgressRotateRect(float rect[4]) {
    ASSERT_TEXT(rect, "rect");
    ASSERT_TEXT(CtlProgressRectIsVertical(rect), "CtlProgressRectIsVertical(*rect)");
    const float x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
    rect[0] = y0;
    rect[1] = -x1;
    rect[2] = y1;
    rect[3] = -x0;
}

void CtlProgressRotateModels(uint32_t count, const HGrModel* models) {
    // Rows of the quarter turn: x' = -y, y' = x, which undoes the rotated
    // rectangle.
    static const float ROW0[4] = {0, -1, 0, 0};
    static const float ROW1[4] = {1, 0, 0, 0};
    static const float ROW2[4] = {0, 0, 1, 0};
    // The turn is in effect only between push and pop, and the models must take their transform
    // within that span. The pop restores the world transform for whatever is drawn next.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformApplyAxes(GR_TRANSFORM_WORLD, ROW0, ROW1, ROW2);
    for (uint32_t i = 0; i < count; ++i)
        GrModelSetTransform(models[i], 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// Setters change the record and invalidate layers; the picture is made later, when FRAME_MSG_DRAW
// packs the record into a CtlProgressDraw and sends it on as CTL_PROGRESS_MSG_DRAW_BAR.
uint32_t CtlProgressProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* record = reinterpret_cast<CtlProgressRecord*>(*hdr->param);
    const FrameId frameId = hdr->frameId;
    // There is no record before creation or after destruction, and the cases below use it without
    // a test.
    if (!record && hdr->msgId != FRAME_MSG_CLASS_CREATE && hdr->msgId != FRAME_MSG_CREATE)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<const FrameClassCreate*>(p1)->baseProc = CtlDefProc;
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_CREATE:
            ASSERT_TEXT(!*hdr->param, "!*hdr.param");
            record = new CtlProgressRecord;
            record->frameId = frameId;
            *hdr->param = reinterpret_cast<uintptr_t>(record);
            FrameSetMouseFlags(frameId, 0, 0xffffffff);
            // A language change makes the coded text decode again.
            FrameRegisterMsg(frameId, FRAME_MSG_LANGUAGE);
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_DESTROY:
            delete record;
            *hdr->param = 0;
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_DRAW: {
            const auto* draw = reinterpret_cast<const FrameMsgDraw*>(p1);
            // Formatting at draw time means that the setters and the counting need only invalidate
            // the text, not rebuild it.
            if (hdr->styles & CTL_PROGRESS_AUTO_TEXT_STYLE_MASK)
                CtlProgressFormat(hdr, record);
            // The structure is on the stack and its text points into the record, so a handler may
            // use both only during the message.
            CtlProgressDraw bar{
                draw->invalidLayers,
                {draw->client[0], draw->client[1], draw->client[2], draw->client[3]},
                {draw->frame[0], draw->frame[1], draw->frame[2], draw->frame[3]},
                record->curr,
                record->max,
                CtlProgressHasText(record->display) ? record->display.Ptr() : nullptr};
            FrameSendMsg(frameId, CTL_PROGRESS_MSG_DRAW_BAR, reinterpret_cast<uintptr_t>(&bar), 0);
            return 0;
        }
        case FRAME_MSG_CALC_SIZE: {
            const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
            calc->outSize[0] = calc->availableWidth;
            // One and a half lines of text, for example 30 for a text height of 20, which is well
            // above the 85% that drawing the text requires.
            calc->outSize[1] = 1.5f * FrameTextStyleGetHeight(frameId, -1);
            return 0;
        }
        case FRAME_MSG_TEXT_STYLE:
            CtlProgressRedraw(hdr);
            if (!FrameIsValid(frameId))
                return 0;
            // The redraw above clears the text layer only for automatic styles, but a new text
            // style affects set text too. The layout is requested because the reported height
            // depends on the text height.
            FrameContentClearLayers(frameId, CTL_PROGRESS_MASK_TEXT);
            FrameRequestLayout(frameId);
            return 0;
        case FRAME_MSG_TEXT_DECODED:
            // A null text leaves the display text empty, and nothing is drawn for it.
            CtlProgressAssign(&record->display,
                              reinterpret_cast<const FrameMsgTextDecoded*>(p1)->text);
            FrameContentClearLayers(frameId, CTL_PROGRESS_MASK_TEXT);
            return 0;
        case FRAME_MSG_TICK:
            CtlProgressCount(hdr, record, reinterpret_cast<const FrameMsgTick*>(p1)->elapsed);
            return 0;
        case FRAME_MSG_LANGUAGE:
            if (CtlProgressHasText(record->coded))
                FrameDecodeText(frameId, record->coded.Ptr(), 0);
            return 0;
        case CTL_PROGRESS_MSG_GET_VALUE:
            ASSERT_TEXT(p2, "curr");
            *reinterpret_cast<uint32_t*>(p2) = record->curr;
            return 0;
        case CTL_PROGRESS_MSG_GET_MAX:
            ASSERT_TEXT(p2, "max");
            *reinterpret_cast<uint32_t*>(p2) = record->max;
            return 0;
        case CTL_PROGRESS_MSG_SET_VALUE:
        case CTL_PROGRESS_MSG_SET_PERCENT: {
            uint32_t value = uint32_t(p1);
            if (hdr->msgId == CTL_PROGRESS_MSG_SET_PERCENT) {
                // Scaled in 64 bits and rounded down: 50 percent of a maximum of 3 gives 1.
                // Percentages above 100 are accepted, and a result beyond 32 bits is held at
                // UINT32_MAX.
                const uint64_t scaled = uint64_t(uint32_t(p1)) * record->max / 100;
                value = scaled > UINT32_MAX ? UINT32_MAX : uint32_t(scaled);
            }
            if (value != record->curr) {
                record->curr = value;
                CtlProgressRedraw(hdr);
            }
            return 0;
        }
        case CTL_PROGRESS_MSG_SET_RATE:
            CtlProgressSetRate(record, reinterpret_cast<const float*>(p1));
            return 0;
        // The value is left alone even if it now exceeds the maximum; a bar that is counting then
        // stops at its next tick.
        case CTL_PROGRESS_MSG_SET_MAX:
            if (uint32_t(p1) != record->max) {
                record->max = uint32_t(p1);
                CtlProgressRedraw(hdr);
            }
            return 0;
        case CTL_PROGRESS_MSG_SET_TEXT:
            CtlProgressSetCoded(hdr, record, reinterpret_cast<const char16_t*>(p1));
            return 0;
        // Receives the text that CtlProgressDrawBar sends and adds it to the frame's content as a
        // request with the same rectangle and flags.
        case CTL_PROGRESS_MSG_DRAW_TEXT: {
            const auto* text = reinterpret_cast<const FrameMsgText*>(p1);
            FrameTextRequest request{text->text,
                                     text->textLength,
                                     {text->rect[0], text->rect[1], text->rect[2], text->rect[3]},
                                     text->layoutFlags,
                                     text->textFlags,
                                     text->value,
                                     nullptr,
                                     nullptr};
            FrameContentAddTextRequest(frameId, request);
            return 0;
        }
        case CTL_PROGRESS_MSG_DRAW_BAR:
            CtlProgressDrawBar(frameId, reinterpret_cast<const CtlProgressDraw*>(p1));
            return 0;
        // Translates parts into layer masks, so senders need not know the layers. Without a known
        // part nothing is cleared.
        case CTL_PROGRESS_MSG_INVALIDATE: {
            uint32_t layers = 0;
            if (p1 & CTL_PROGRESS_PART_BAR)
                layers |= CTL_PROGRESS_MASK_BAR;
            if (p1 & CTL_PROGRESS_PART_TEXT)
                layers |= CTL_PROGRESS_MASK_TEXT;
            if (layers)
                FrameContentClearLayers(frameId, layers);
            return 0;
        }
        default:
            return FrameDefProc(hdr, p1, p2);
    }
}

// Returns 0 if the message is not answered, which looks the same as a value of 0.
uint32_t CtlProgressGetValue(FrameId frameId) {
    uint32_t value = 0;
    FrameSendMsg(frameId, CTL_PROGRESS_MSG_GET_VALUE, 0, reinterpret_cast<uintptr_t>(&value));
    return value;
}

uint32_t CtlProgressGetMax(FrameId frameId) {
    uint32_t max = 0;
    FrameSendMsg(frameId, CTL_PROGRESS_MSG_GET_MAX, 0, reinterpret_cast<uintptr_t>(&max));
    return max;
}

void CtlProgressSetValue(FrameId frameId, uint32_t value) {
    FrameSendMsg(frameId, CTL_PROGRESS_MSG_SET_VALUE, value, 0);
}

void CtlProgressSetMax(FrameId frameId, uint32_t max) {
    FrameSendMsg(frameId, CTL_PROGRESS_MSG_SET_MAX, max, 0);
}

// The percentage is converted with the maximum in force at this moment; changing the maximum later
// does not rescale the value.
void CtlProgressSetPercent(FrameId frameId, uint32_t percent) {
    FrameSendMsg(frameId, CTL_PROGRESS_MSG_SET_PERCENT, percent, 0);
}

// Passed by address because converting the float to the integer parameter would lose its fraction.
// The handler copies the number before this returns.
void CtlProgressSetIncrementsPerSecond(FrameId frameId, float rate) {
    FrameSendMsg(frameId, CTL_PROGRESS_MSG_SET_RATE, reinterpret_cast<uintptr_t>(&rate), 0);
}

// Null removes the text. Not to be used with the automatic text styles, which the handler asserts.
void CtlProgressSetText(FrameId frameId, const char16_t* codedText) {
    FrameSendMsg(frameId, CTL_PROGRESS_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(codedText), 0);
}
