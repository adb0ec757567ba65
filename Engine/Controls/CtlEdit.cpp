// The edit control's frame procedure. See CtlEdit.h.
#include "Engine/Controls/CtlEdit.h"

#include "Base/Os/Clipboard.h"
#include "Base/Os/Input.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlEditLines.h"
#include "Engine/Controls/CtlGesture.h"
#include "Engine/Controls/CtlImeCand.h"
#include "Engine/Controls/CtlImeReading.h"
#include "Engine/Controls/CtlScroll.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Event/Event.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDevice.h"

#include <cmath>
#include <cstring>

namespace {

// Input-method operations (the window command's sub-codes).
enum : uint32_t {
    // Passed as the op of CtlEditImeCommand. CANCEL and COMPLETE both end a composition:
    // CtlEditImeOff sends CANCEL and then removes the composed text from the model,
    // CtlEditComplete sends COMPLETE and keeps it.
    CTL_EDIT_IME_OFF = 0,
    CTL_EDIT_IME_ON = 1,
    CTL_EDIT_IME_CLOSE_CANDIDATES = 2,
    CTL_EDIT_IME_CANCEL = 5,
    CTL_EDIT_IME_COMPLETE = 6,
};
// The mode the event state reports while an edit holds the input method on.
enum : uint32_t {
    // Third word of the state given to EventSetImeState: ON when focus opens the input method, OFF
    // when CtlEditImeOff closes it.
    CTL_EDIT_IME_MODE_OFF = 0,
    CTL_EDIT_IME_MODE_ON = 5,
};
// Key codes of the OS layer.
enum : uint32_t {
    // The letter keys equal their upper-case ASCII codes; the other keys have codes of their own,
    // so a key code must not be taken for a character.
    CTL_EDIT_KEY_CAPS_LOCK = 5,
    CTL_EDIT_KEY_ESCAPE = 9,
    CTL_EDIT_KEY_BACKSPACE = 18,
    CTL_EDIT_KEY_DELETE = 19,
    CTL_EDIT_KEY_ENTER = 20,
    CTL_EDIT_KEY_TAB = 22,
    CTL_EDIT_KEY_END = 23,
    CTL_EDIT_KEY_HOME = 24,
    CTL_EDIT_KEY_PAGE_DOWN = 26,
    CTL_EDIT_KEY_PAGE_UP = 27,
    CTL_EDIT_KEY_DOWN = 28,
    CTL_EDIT_KEY_LEFT = 29,
    CTL_EDIT_KEY_RIGHT = 30,
    CTL_EDIT_KEY_UP = 31,
    CTL_EDIT_KEY_A = 65,
    CTL_EDIT_KEY_C = 67,
    CTL_EDIT_KEY_V = 86,
    CTL_EDIT_KEY_X = 88,
    CTL_EDIT_KEY_PAD_ENTER = 105,
};
// Bits that can be combined. The key handlers drop any key with Alt, while CtlEditChar lets Ctrl
// together with Alt through, because AltGr arrives that way.
constexpr uint32_t CTL_EDIT_MOD_ALT = 1, CTL_EDIT_MOD_CTRL = 2, CTL_EDIT_MOD_SHIFT = 4;
// Every layer CtlEditRedraw clears. The draw functions mask bit 0 out of this set, so an invalid
// layer 0 alone causes no text measuring.
constexpr uint32_t CTL_EDIT_LAYERS = (1u << 0) | (1u << CTL_EDIT_LAYER_CLAUSES) |
                                     (1u << CTL_EDIT_LAYER_TEXT) | (1u << CTL_EDIT_LAYER_FOCUS) |
                                     (1u << CTL_EDIT_LAYER_SELECTION) |
                                     (1u << CTL_EDIT_LAYER_INDICATOR);
// Single-line text only: the multi-line edit passes 0 instead, when it draws and when it measures
// its size.
constexpr uint32_t CTL_EDIT_TEXT_LAYOUT = FRAME_TEXT_VCENTER | FRAME_TEXT_SINGLE_LINE;  // 20
// Answered for all four sides in FRAME_MSG_GET_MARGINS and subtracted twice in CtlEditInnerWidth,
// so both follow this one value.
constexpr float CTL_EDIT_MARGIN = 4.0f;
constexpr float CTL_EDIT_FADE_SECONDS = 0.15f;
// The width offered to the caps lock warning when CtlEditLayout measures it.
constexpr float CTL_EDIT_CAPS_WIDTH = 200.0f;
// Stands for unlimited room: wide enough that CtlEditMeasure gets a whole line without a width
// limit, and also the free height offered to popup children in CtlEditLayout.
constexpr float CTL_EDIT_MEASURE_WIDTH = 1.0e7f;
constexpr float CTL_EDIT_WHEEL_STEP = 120.0f;

// Indexed by element code. A 0 entry means the element draws nothing, since CtlEditAddQuad returns
// at once on colour 0. The background entry is replaced by CTL_EDIT_FOCUSED_BACKGROUND while a
// writable edit has the focus.
constexpr uint32_t CTL_EDIT_COLORS[CTL_EDIT_ELEMENTS] = {
    0xff464646, 0xfff0f0f0, 0,          0x80fa3232, 0,          0x80c8c832, 0xff64c864,
    0x8064c864, 0xff32c8c8, 0x80fa3232, 0x4032c8c8, 0x40c8c832, 0,          0x60a096dc,
};
constexpr uint32_t CTL_EDIT_FOCUSED_BACKGROUND = 0xff555555;

// The multi-line edit's own state (CTL_EDIT_STYLE_MULTILINE).
struct CtlEditMl {
    // Line starts and ends as indices into CtlEditRecord::display, not into the model, so the hint
    // and the asterisks wrap by the same code. CtlEditMlSync must have run before the index is
    // read.
    CCtlEditLines lines;
    // First index of the first displayed line and the index after the last one. The first value is
    // what holds the scroll position: each sync looks up the line containing it, so the window
    // stays at the same text when a new width wraps the lines differently.
    uint32_t displayed[2] = {0, 0};  // the characters of the displayed lines
    // Kept through a run of Up and Down, so a caret that passes a short line returns to its old
    // column on the next long one.
    float goalX = 0;                 // where Up and Down aim, from the text's left
    // Set by typing, clicks, page keys and set selections. The next Up, Down or draw takes the
    // goal from the caret and clears it; Home and End clear it too, as they set a goal of their
    // own.
    bool recomputeGoal = true;       // a horizontal move: the goal follows the caret
    // Left, bottom, right, top in client coordinates with y growing upwards. Line i of the window
    // therefore has its top at textRect[3] - i * lineStep.
    float textRect[4] = {0, 0, 0, 0};
    CtlWheelAccum wheel = {0, CTL_EDIT_WHEEL_STEP, 0};
    // Of the last sync:
    float lineHeight = 0;
    float lineStep = 0;  // from one line's top to the next one's
    // True when the whole text fits the page; lastFirst is then 0 and the scroll bar is given a
    // page as large as the line count.
    bool allFit = true;
    uint32_t lastFirst = 0;  // the last line that may be the first displayed
    uint32_t first = 0;      // the first displayed line
    uint32_t shown = 1;      // the displayed lines
};

// One per edit frame. It is allocated in FRAME_MSG_CREATE, kept in the frame's parameter slot and
// deleted in FRAME_MSG_DESTROY, so after a call that may destroy the frame it must not be touched
// until FrameIsValid has been checked.
struct CtlEditRecord {
    CtlEditMl* ml = nullptr;  // multi-line edits only
    CCtlEditModel model;
    uint32_t readOnly = 0;
    // True from CTL_EDIT_IME_ON until CtlEditImeOff. It keeps a second focus message from opening
    // the input method twice and makes a second CtlEditImeOff do nothing.
    bool imeOpen = false;
    // The two words of FRAME_MSG_INPUT_LANGUAGE. The first is passed on in EventSetImeState; a
    // non-zero second one reserves the indicator gap and lets compositions in even while imeOpen
    // is false.
    uint32_t inputLanguage[2] = {0, 0};
    // Where the input method's popups go, in client coordinates. Drawing writes it and then
    // requests a layout, because CtlEditLayout is what places the children.
    float imePos[2] = {0, 0};
    // Set at the end of the first layout. Until then there is no valid screen rectangle to give
    // the on-screen keyboard, so a request waits in oskPending.
    bool laidOut = false;
    // Identifies the latest keyboard request. Text and dismissal messages carrying another id are
    // ignored.
    uint32_t oskHandle = 0;
    bool oskShown = false;
    bool oskPending = false;
    // The x at which the display text starts, in client coordinates: the gap when the text fits,
    // smaller and often negative once it is scrolled. Kept between draws so the text moves only
    // when it has to.
    float scroll = 0;
    TArray<char16_t> hint{128};  // coded with its terminator, then the decoded text
    // Index in hint where the decoded text begins, or -1 while there is none. With -1 the hint is
    // not shown.
    int32_t hintOffset = -1;
    // One class per text unit, set from outside and not adjusted to edits, so it can be shorter or
    // longer than the text; drawing uses the smaller count.
    TArray<uint32_t> classes{64};
    // Where the button went down, so that a move message without real movement does not turn a
    // click into a drag.
    float press[2] = {0, 0};
    TArray<char16_t> display{128};  // the text as drawn (reused)
    // One cached material per element, made on first use and replaced when the colour differs from
    // materialColors. The record owns them and CtlEditDestroy closes them.
    HGrMaterial materials[CTL_EDIT_ELEMENTS] = {};
    uint32_t materialColors[CTL_EDIT_ELEMENTS] = {};
};

// The edit that gained the key focus last, 0 after it loses the focus or is destroyed. Edits
// without the input method style are recorded too, which is why CtlEditOwnsIme also tests the
// style.
FrameId s_ctlEditImeOwner = 0;
bool s_ctlEditOskEnabled = false;
// Shared by all edits, so a missing on-screen keyboard is logged once rather than at every focus
// change.
bool s_ctlEditOskLogged = false;

void CtlEditImeOp(uint32_t op, uint32_t arg = 0) {
    CtlEditImeCommand(op, arg);
}

bool CtlEditOwnsIme(FrameId frameId, uint32_t styles) {
    return s_ctlEditImeOwner == frameId && (styles & CTL_EDIT_STYLE_ENABLE_IME);
}

// The count is one more than Length(), so the unit after the text goes along. Text is sent before
// the selection because the selection's indices refer to it.
void CtlEditGiveImeText(const CtlEditRecord* record) {
    const CCtlEditModel& model = record->model;
    OsInputImeSetText(model.Text().Ptr(), model.Length() + 1);
    OsInputImeSetSelection(model.Caret(), model.SelLow(), model.SelHigh());
}

// Clears the content only; the next FRAME_MSG_DRAW builds the cleared layers again.
void CtlEditRedraw(FrameId frameId) {
    FrameContentClearLayers(frameId, CTL_EDIT_LAYERS);
}

// The hint takes the place of an empty text, but not during a composition, and not before its
// decoded text has arrived. Everything that maps display indices to the text must ask this first,
// since the hint's indices mean nothing in the model.
bool CtlEditHintShown(const CtlEditRecord* record) {
    return record->model.Length() == 0 && !record->model.Composing() && record->hintOffset >= 0 &&
           uint32_t(record->hintOffset) < record->hint.Count();
}

// Needs hintOffset to be 0 or more, so call it only after CtlEditHintShown returned true.
const char16_t* CtlEditHintText(const CtlEditRecord* record) {
    return record->hint.Ptr() + record->hintOffset;
}

// The text as drawn: the hint, asterisks for a password, or the text.
void CtlEditBuildDisplay(CtlEditRecord* record, uint32_t styles) {
    TArray<char16_t>& display = record->display;
    display.SetCount(0);
    if (CtlEditHintShown(record)) {
        const char16_t* hint = CtlEditHintText(record);
        uint32_t length = 0;
        // Bounded by the array as well as by the terminator, so a hint without a terminator would
        // not be read past its end.
        while (uint32_t(record->hintOffset) + length < record->hint.Count() && hint[length])
            ++length;
        display.Append(hint, length);
    } else if (styles & CTL_EDIT_STYLE_PASSWORD) {
        // One asterisk per UTF-16 unit, so caret, selection and clause indices of the model fit
        // the display unchanged.
        const uint32_t length = record->model.Length();
        display.SetCount(length);
        for (uint32_t i = 0; i < length; ++i)
            display[i] = u'*';
    } else {
        display.Append(record->model.Text().Ptr(), record->model.Length());
    }
    // The 0 stays in the buffer behind the count: Count() is the text's length, while Ptr() can
    // still be handed over as a terminated string, as CtlEditCopy does with the hint.
    display.Add(0);
    display.SetCount(display.Count() - 1);  // terminated, not counted
}

// Width of the first length units on a single line, with the frame's default text style. Positions
// in a line are found by measuring prefixes this way, so drawing and hit testing agree on them.
float CtlEditMeasure(FrameId frameId, const char16_t* text, uint32_t length, float height) {
    // Nothing is laid out for an empty prefix, which is asked for whenever the caret is at the
    // start.
    if (!length)
        return 0;
    const float rect[4] = {0, 0, CTL_EDIT_MEASURE_WIDTH, height};
    float bounds[4] = {0, 0, 0, 0};
    float cursor[2] = {0, 0};
    FrameTextParams params{FRAME_TEXT_WANT_BOUNDS | FRAME_TEXT_HAS_CURSOR, bounds, nullptr, nullptr,
                           cursor};
    FrameLayoutText(frameId, text, length, rect, FRAME_TEXT_SINGLE_LINE, -1, 0, 0, &params,
                    nullptr);
    // The pen position counts trailing spaces, which the bounds leave out.
    return cursor[0] > bounds[2] ? cursor[0] : bounds[2];
}

float CtlEditInnerWidth(FrameId frameId) {
    float frame[4], client[4], clip[4];
    FrameGetRects(frameId, frame, client, clip);
    return (frame[2] - frame[0]) - 2 * CTL_EDIT_MARGIN;
}

// Room left of the text for the input method's indicator, 0 without one. With a text height of 10
// the text starts at 12. Drawing, scrolling and the multi-line text rectangle all take it from
// here.
float CtlEditGap(FrameId frameId, const CtlEditRecord* record) {
    return record->inputLanguage[1] ? 1.2f * FrameTextStyleGetHeight(frameId, -1) : 0.0f;
}

// Point to caret index, as the text is drawn.
uint32_t CtlEditHitTest(FrameId frameId, CtlEditRecord* record, uint32_t styles, float x) {
    if (CtlEditHintShown(record))
        return 0;
    // Turns a client x into an x from the text's start: with scroll -30 a click at 50 lies 80 into
    // the text.
    const float relative = x - record->scroll;
    const uint32_t length = record->model.Length();
    if (relative <= 0)
        return 0;
    // A point past the visible right edge gives the end of the text, so dragging out to the right
    // selects everything up to it.
    if (x > CtlEditInnerWidth(frameId))
        return length;
    CtlEditBuildDisplay(record, styles);
    const float height = FrameTextStyleGetHeight(frameId, -1);
    // The first index whose prefix reaches the point, then the nearer side.
    uint32_t low = 0, high = length;
    // Binary search over prefix widths, which grow with the index. It takes about log2(length)
    // measurements instead of one per character, and ends at length when no prefix reaches the
    // point.
    while (low < high) {
        const uint32_t mid = (low + high) / 2;
        if (CtlEditMeasure(frameId, record->display.Ptr(), mid, height) < relative)
            low = mid + 1;
        else
            high = mid;
    }
    uint32_t index = low;
    // The point lies within the character before index. With its left side at 40, its right side
    // at 52 and the point at 45, the distances are 5 and 7, so the caret goes to the left; a tie
    // keeps the right side.
    if (index > 0) {
        const float right = CtlEditMeasure(frameId, record->display.Ptr(), index, height);
        const float left = CtlEditMeasure(frameId, record->display.Ptr(), index - 1, height);
        if (relative - left < right - relative)
            --index;
    }
    // A pair's second unit is no place for the caret: round to the nearer end.
    const uint32_t start = record->model.Boundary(index);
    if (start != index && index - start == 1)
        index = start;
    return index > length ? length : index;
}

void CtlEditAddQuad(FrameId frameId, CtlEditRecord* record, uint32_t element, uint32_t color,
                    const float rect[4], uint32_t layer, HGrModel* outModel) {
    // Adding a quad to a layer that is not being rebuilt would double what is already in it.
    if (!color || !FrameContentIsRebuilding(frameId, layer))
        return;
    // The old material is closed before its slot is overwritten, otherwise its handle would be
    // lost. In practice this happens to the background, whose colour changes with the focus.
    if (!record->materials[element] || record->materialColors[element] != color) {
        if (record->materials[element])
            HandleClose(HandleFrom(record->materials[element]));
        record->materials[element] = GrMaterialCreateSolid(color, FRAME_MATERIAL_FLAGS, 0);
        record->materialColors[element] = color;
    }
    const float texPos[2] = {0, 0}, texDims[2] = {1, 1};
    FrameContentAddMaterialQuad(frameId, rect, record->materials[element], texPos, texDims, layer,
                                outModel);
}

void CtlEditDrawElement(const FrameMsgHdr* hdr, CtlEditRecord* record,
                        const FrameMsgDrawElement* element) {
    if (element->element >= CTL_EDIT_ELEMENTS)
        return;
    // Class 0 means unmarked text. The draw loops skip it, so an element message for it points to
    // a wrong element code.
    ASSERT_TEXT(element->element != CTL_EDIT_ELEMENT_CLASS_FIRST, "elementCode != ELEMENT_CLASS0");
    uint32_t color = CTL_EDIT_COLORS[element->element];
    float rect[4] = {element->rect[0], element->rect[1], element->rect[2], element->rect[3]};
    if (element->element == CTL_EDIT_ELEMENT_BACKGROUND) {
        // Read-only edits keep the normal background even with the focus, just as they show no
        // caret.
        if (FrameHasKeyFocus(hdr->frameId) && !record->readOnly)
            color = CTL_EDIT_FOCUSED_BACKGROUND;
        rect[0] += 1;
        rect[1] += 1;
        rect[2] -= 1;
        rect[3] -= 1;
    }
    CtlEditAddQuad(hdr->frameId, record, element->element, color, rect, element->layer,
                   static_cast<HGrModel*>(element->outModel));
}

// Runs of the display between two indices, each as an element over its x range.
void CtlEditDrawRun(FrameId frameId, CtlEditRecord* record, uint32_t element, uint32_t from,
                    uint32_t to, const float insets[4], float height) {
    // Both ends are measured from the start of the text rather than from each other, so
    // neighbouring runs meet at exactly the same x. The insets are added to left, bottom, right
    // and top in that order.
    const float x0 = record->scroll + CtlEditMeasure(frameId, record->display.Ptr(), from, height);
    const float x1 = record->scroll + CtlEditMeasure(frameId, record->display.Ptr(), to, height);
    const float rect[4] = {x0 + insets[0], 0 + insets[1], x1 + insets[2], height + insets[3]};
    FrameDrawElement(frameId, element, 0, rect, CTL_EDIT_LAYER_CLAUSES, nullptr);
}

// The span shown selected while composing: the target clause blinks the
// selection; otherwise the converted clauses (attributes 1 and 3) are shown
// selected, or the composition cursor when there are none.
bool CtlEditCompositionSelection(const CCtlEditModel& model, uint32_t* caret, uint32_t* other) {
    // The two outputs are left as they were, so the caller goes on with the model's own caret and
    // anchor as the span that blinks.
    if (model.CompositionTarget())
        return true;
    bool found = false;
    // The span runs from the first matching clause to the last one and takes in whatever lies
    // between. Clauses 0-2 with attribute 1, 2-5 with 0 and 5-7 with 3 give caret 0 and other 7.
    for (const CtlEditClause& clause : model.Clauses()) {
        if (clause.attribute != 1 && clause.attribute != 3)
            continue;
        if (!found)
            *caret = clause.start;
        *other = clause.end;
        found = true;
    }
    // Equal values mean an empty selection, so the caller draws a caret at the composition cursor.
    if (!found)
        *caret = *other = model.CompositionCursor();
    return false;
}

// Builds the display text, settles the scroll offset and then emits text, selection, caret,
// indicator, classes and clauses. Each part is kept to the layers being rebuilt, but the measuring
// at the top is needed by all of them.
void CtlEditDraw(const FrameMsgHdr* hdr, CtlEditRecord* record, const FrameMsgDraw* draw) {
    const FrameId frameId = hdr->frameId;
    if (!(draw->invalidLayers & CTL_EDIT_LAYERS & ~1u))
        return;
    const CCtlEditModel& model = record->model;
    const float width = draw->clientWidth, height = draw->clientHeight;
    CtlEditBuildDisplay(record, hdr->styles);
    const bool hint = CtlEditHintShown(record);
    uint32_t caret = model.Caret(), other = model.Anchor();
    bool blinkSelection = false;
    if (hint) {
        caret = other = 0;
    } else if (model.Composing()) {
        blinkSelection = CtlEditCompositionSelection(model, &caret, &other);
    }
    // From here on indices are checked against the text as drawn, not against the model.
    const uint32_t length = record->display.Count();
    if (caret > length)
        caret = length;
    if (other > length)
        other = length;
    // There is either a caret or a selection, not both: the caret needs an empty span, a writable
    // edit and no blinking target clause.
    const bool showCaret = !record->readOnly && caret == other && !blinkSelection;
    const float fontHeight = FrameTextStyleGetHeight(frameId, -1);
    const float gap = CtlEditGap(frameId, record);
    const float textWidth = CtlEditMeasure(frameId, record->display.Ptr(), length, fontHeight);
    const float caretX = CtlEditMeasure(frameId, record->display.Ptr(), caret, fontHeight);
    const float otherX =
        other == caret ? caretX : CtlEditMeasure(frameId, record->display.Ptr(), other, fontHeight);
    // The stored offset goes in and the new one comes back, so the text stays still while caret
    // and anchor remain in view.
    record->scroll = CtlEditScroll(record->scroll, width, gap, textWidth, caretX, otherX);
    const float s = record->scroll;

    // The text goes out as a message to the frame itself; the answer in CtlEditProc adds it to the
    // layer.
    if (FrameContentIsRebuilding(frameId, CTL_EDIT_LAYER_TEXT)) {
        const float rect[4] = {s, 0, width, height};
        FrameSendTextMsg(frameId, CTL_EDIT_MSG_DRAW_TEXT, record->display.Ptr(), length, rect,
                         CTL_EDIT_TEXT_LAYOUT, 0, 0, nullptr, nullptr);
        // Handling the message may have destroyed the frame, and the record with it.
        if (!FrameIsValid(frameId))
            return;
    }
    if (caret != other) {
        // The anchor may lie on either side of the caret, so the two are ordered first. The bar is
        // then cut to the client area, and a selection scrolled wholly out of view draws nothing.
        float x0 = s + (caretX < otherX ? caretX : otherX);
        float x1 = s + (caretX < otherX ? otherX : caretX);
        x0 = x0 < 0 ? 0 : x0;
        x1 = x1 > width ? width : x1;
        if (x1 > x0) {
            const float rect[4] = {x0, 0, x1, height};
            FrameDrawElement(frameId, CTL_EDIT_ELEMENT_SELECTION, 0, rect,
                             blinkSelection ? CTL_EDIT_LAYER_FOCUS : CTL_EDIT_LAYER_SELECTION,
                             nullptr);
        }
    }
    if (showCaret) {
        // The caret is 2 wide and centred on its x, moved inwards by 1 at the borders so that it
        // is not cut in half. At x 0 it covers 0 to 2; at x 100 in a client 100 wide it covers 98
        // to 100.
        float x = s + caretX;
        if (x - 1 < 0)
            x += 1;
        else if (x + 1 > width)
            x -= 1;
        const float rect[4] = {x - 1, 0, x + 1, height};
        FrameDrawElement(frameId, CTL_EDIT_ELEMENT_CARET, 0, rect, CTL_EDIT_LAYER_FOCUS, nullptr);
    }
    if (gap > 0) {
        const float pixel = FrameGetPixelSize();
        // At least 16 screen pixels high and wide, so the indicator stays readable beside small
        // text; taller text makes it larger.
        const float size = 16 * pixel > fontHeight ? 16 * pixel : fontHeight;
        const float rect[4] = {0, (height - size) / 2, size, (height + size) / 2};
        FrameDrawElement(frameId, CTL_EDIT_ELEMENT_IME_INDICATOR, 0, rect, CTL_EDIT_LAYER_INDICATOR,
                         nullptr);
        // Set only while the indicator shows. The layout request is what makes the candidate and
        // reading popups follow the caret.
        record->imePos[0] = s + caretX;
        record->imePos[1] = 0;
        FrameRequestLayout(frameId);
    }
    // Classes and clauses describe the real text, so neither applies while the hint is drawn in
    // its place.
    if (!FrameContentIsRebuilding(frameId, CTL_EDIT_LAYER_CLAUSES) || hint)
        return;
    // Class marks would tell something about the characters behind the asterisks, so a password
    // gets none.
    if (!(hdr->styles & CTL_EDIT_STYLE_PASSWORD)) {
        const float insets[4] = {0, -1, 0, 1};
        const uint32_t classCount =
            record->classes.Count() < length ? record->classes.Count() : length;
        // Neighbouring units of equal class are drawn as one element: classes 1 1 0 2 give the
        // runs 0-2, 2-3 and 3-4, of which the middle one draws nothing.
        for (uint32_t i = 0; i < classCount;) {
            const uint32_t cls = record->classes[i];
            uint32_t end = i + 1;
            while (end < classCount && record->classes[end] == cls)
                ++end;
            // Classes 1 and 2 have elements; others draw nothing.
            if (cls == 1 || cls == 2)
                CtlEditDrawRun(frameId, record, CTL_EDIT_ELEMENT_CLASS_FIRST + cls, i, end, insets,
                               height);
            i = end;
        }
    }
    // One unit is taken off each side, so two clauses that touch are still seen as two; class runs
    // have no such gap.
    const float clauseInsets[4] = {1, -1, -1, 1};
    for (const CtlEditClause& clause : model.Clauses())
        if (clause.end <= length)
            CtlEditDrawRun(frameId, record, CTL_EDIT_ELEMENT_ATTRIBUTE_FIRST + clause.attribute,
                           clause.start, clause.end, clauseInsets, height);
}

// Converts from frame coordinates, where y grows upwards, to screen pixels with y growing
// downwards; the result is left, top, right, bottom. On a screen 600 pixels high with an extent of
// 300, a frame from y 10 to 30 gives top 540 and bottom 580.
void CtlEditScreenRect(FrameId frameId, float out[4]) {
    float frame[4], client[4], clip[4];
    FrameGetRects(frameId, frame, client, clip);
    uint32_t width = 0, height = 0;
    float extent[2] = {1, 1};
    FrameGetScreenSize(&width, &height);
    FrameGetScreenExtent(extent);
    // An extent of 0 gives a scale of 0 instead of a division by zero.
    const float sx = extent[0] > 0 ? float(width) / extent[0] : 0;
    const float sy = extent[1] > 0 ? float(height) / extent[1] : 0;
    out[0] = frame[0] * sx;
    out[1] = float(height) - frame[3] * sy;
    out[2] = frame[2] * sx;
    out[3] = float(height) - frame[1] * sy;
}

// Called on focus, on a click into an edit that already has the focus and on the gamepad's
// activate action. Each successful call refreshes the text and the rectangle the keyboard was
// given.
void CtlEditRequestOsk(const FrameMsgHdr* hdr, CtlEditRecord* record) {
    if (!s_ctlEditOskEnabled)
        return;
    // Remembered and not dropped: CtlEditLayout calls again once the rectangle is known.
    if (!record->laidOut) {
        record->oskPending = true;
        return;
    }
    record->oskPending = false;
    const uint32_t styles = hdr->styles;
    // The first matching style wins, so a multi-line password still gets kind 2. Numeric counts
    // only without the alpha style, since an edit that takes letters too needs more than digits.
    uint32_t kind = 0;
    if (styles & CTL_EDIT_STYLE_PASSWORD)
        kind = 2;
    else if (styles & CTL_EDIT_STYLE_OSK_KIND1)
        kind = 1;
    else if ((styles & CTL_EDIT_STYLE_NUMERIC) && !(styles & CTL_EDIT_STYLE_ALPHA))
        kind = 3;
    else if (styles & CTL_EDIT_STYLE_MULTILINE)
        kind = 4;
    float rect[4];
    CtlEditScreenRect(hdr->frameId, rect);
    uint32_t handle = 0;
    if (!OsInputOskShow(kind, record->model.Text().Ptr(), record->model.Caret(),
                        record->model.Anchor(), rect, &handle)) {
        if (!s_ctlEditOskLogged)
            LogMsg(LOG_DEBUG, "Ctl: on-screen keyboard not supported");
        s_ctlEditOskLogged = true;
        return;
    }
    // Registered on the first successful show only, so the registrations pair with the single
    // unregistering in CtlEditCloseOsk or on dismissal.
    if (!record->oskShown) {
        FrameRegisterMsg(hdr->frameId, FRAME_MSG_TEXT_INPUT);
        FrameRegisterMsg(hdr->frameId, FRAME_MSG_KEYBOARD_DISMISSED);
    }
    record->oskShown = true;
    record->oskHandle = handle;
}

// Does nothing when no keyboard is shown, so both focus loss and destruction can call it.
void CtlEditCloseOsk(FrameId frameId, CtlEditRecord* record) {
    if (!record->oskShown)
        return;
    OsInputOskHide();
    record->oskShown = false;
    record->oskHandle = 0;
    FrameUnregisterMsg(frameId, FRAME_MSG_TEXT_INPUT);
    FrameUnregisterMsg(frameId, FRAME_MSG_KEYBOARD_DISMISSED);
}

void CtlEditHideCapsWarning(FrameId frameId) {
    const FrameId warning = FrameGetChild(frameId, CTL_EDIT_CHILD_CAPS_WARNING);
    // Fades from the opacity reached so far, so a warning still fading in does not jump. The fade
    // itself destroys the frame at its end, and one already being destroyed is left alone.
    if (warning && !FrameIsDestroying(warning))
        FrameFadeOpacity(warning, FrameGetOpacity(warning), 0, CTL_EDIT_FADE_SECONDS,
                         FRAME_FADE_DESTROY | FRAME_FADE_FROM_SOURCE);
}

void CtlEditUpdateCapsWarning(const FrameMsgHdr* hdr) {
    if (!(hdr->styles & CTL_EDIT_STYLE_PASSWORD))
        return;
    const FrameId frameId = hdr->frameId;
    // This runs on focus and on each Caps Lock key press, so the warning follows the key both ways
    // while the edit has the focus.
    if (!EventGetKeyAsyncState(CTL_EDIT_KEY_CAPS_LOCK)) {
        CtlEditHideCapsWarning(frameId);
        return;
    }
    FrameId warning = FrameGetChild(frameId, CTL_EDIT_CHILD_CAPS_WARNING);
    if (!warning) {
        // The text comes from whoever answers the query. The edit's own answer leaves the
        // structure untouched, so without another handler the text stays null and no warning
        // appears.
        CtlEditCapsWarning query = {nullptr, nullptr};
        FrameSendMsg(frameId, CTL_EDIT_MSG_QUERY_CAPS_WARNING, 0,
                     reinterpret_cast<uintptr_t>(&query));
        if (!FrameIsValid(frameId) || !query.codedText || !query.codedText[0])
            return;
        warning = FrameCreate(frameId, FRAME_STYLE_POPUP, CTL_EDIT_CHILD_CAPS_WARNING, CtlTextProc,
                              reinterpret_cast<uintptr_t>(query.codedText), nullptr);
        if (!warning)
            return;
        if (query.extraProc)
            FramePushClass(warning, query.extraProc, 0);
        // Starts invisible so the fade below has something to fade from.
        FrameSetOpacity(warning, 0);
        FrameRequestLayout(frameId);
    }
    FrameFadeOpacity(warning, FrameGetOpacity(warning), 1, CTL_EDIT_FADE_SECONDS,
                     FRAME_FADE_FROM_SOURCE);
}

// Returns the existing popup or creates it on first need. The result is 0 when the handler chose
// no procedure, when creation failed or when the frame has gone; callers must check the frame
// separately to tell these apart.
FrameId CtlEditImeChild(const FrameMsgHdr* hdr, uint32_t code) {
    FrameId child = FrameGetChild(hdr->frameId, code);
    if (child)
        return child;
    // The defaults are filled in before the query, so a handler changes just what it wants to
    // replace and can set a procedure to null to have no such popup.
    CtlEditChildProcs procs = {CtlImeCandProc, CtlImeReadingProc, nullptr};
    FrameSendMsg(hdr->frameId, CTL_EDIT_MSG_QUERY_CHILD_PROCS, 0,
                 reinterpret_cast<uintptr_t>(&procs));
    if (!FrameIsValid(hdr->frameId))
        return 0;
    FrameProcFn proc = code == CTL_EDIT_CHILD_CANDIDATES ? procs.candidateProc : procs.readingProc;
    if (!proc)
        return 0;
    child = FrameCreate(hdr->frameId, FRAME_STYLE_POPUP | FRAME_STYLE_RELAYOUT_PARENT, code, proc,
                        0, nullptr);
    FrameRequestLayout(hdr->frameId);
    return child;
}

void CtlEditDestroyChild(FrameId frameId, uint32_t code) {
    if (const FrameId child = FrameGetChild(frameId, code))
        FrameDestroy(child);
}

// The edit's own completion of a composition: the input method commits it
// and the edit keeps the text as it stands.
void CtlEditComplete(CtlEditRecord* record) {
    if (!record->model.Composing())
        return;
    CtlEditImeOp(CTL_EDIT_IME_COMPLETE);
    record->model.CompleteComposition();
}

// Called when the focus is lost. It undoes everything that gaining it opened and notifies the
// parent, so the caller must check that the frame still exists.
void CtlEditImeOff(const FrameMsgHdr* hdr, CtlEditRecord* record) {
    if (!record->imeOpen)
        return;
    const FrameId frameId = hdr->frameId;
    if (record->model.Composing()) {
        // Cancelled: the composition leaves the text.
        CtlEditImeOp(CTL_EDIT_IME_CANCEL);
        // The span is read before CompleteComposition ends the composing state, then selected
        // again so that DeleteSelection removes exactly the composed text.
        const uint32_t low = record->model.SelLow(), high = record->model.SelHigh();
        record->model.CompleteComposition();
        record->model.Select(low, high);
        record->model.DeleteSelection();
    }
    CtlEditDestroyChild(frameId, CTL_EDIT_CHILD_CANDIDATES);
    CtlEditImeOp(CTL_EDIT_IME_CLOSE_CANDIDATES);
    CtlEditDestroyChild(frameId, CTL_EDIT_CHILD_READING);
    CtlEditImeOp(CTL_EDIT_IME_OFF);
    record->imeOpen = false;
    // Drops the indicator and its gap, so the next draw starts the text at the left edge again.
    record->inputLanguage[1] = 0;
    const uint32_t state[3] = {0, record->inputLanguage[0], CTL_EDIT_IME_MODE_OFF};
    EventSetImeState(state);
    CtlEditRedraw(frameId);
    FrameNotifyParent(frameId, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
}

// Gives the change to the input method, redraws and, for text changes,
// tells the parent. False when the frame is gone.
bool CtlEditChanged(const FrameMsgHdr* hdr, CtlEditRecord* record, uint32_t changed, bool notify) {
    const FrameId frameId = hdr->frameId;
    if (!changed && !notify)
        return true;
    if (changed) {
        CtlEditRedraw(frameId);
        if (changed & CTL_EDIT_CHANGED_TEXT)
            FrameRequestLayout(frameId);
        // A text change needs the whole text sent again; for a mere caret move the selection is
        // enough.
        if (CtlEditOwnsIme(frameId, hdr->styles)) {
            if (changed & CTL_EDIT_CHANGED_TEXT)
                CtlEditGiveImeText(record);
            else
                OsInputImeSetSelection(record->model.Caret(), record->model.SelLow(),
                                       record->model.SelHigh());
        }
    }
    if (notify) {
        FrameNotifyParent(frameId, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        return FrameIsValid(frameId);
    }
    return true;
}

// Passwords do not reach the clipboard. With the hint on screen, the hint is what gets copied;
// otherwise an empty selection leaves the clipboard as it was.
void CtlEditCopy(const FrameMsgHdr* hdr, CtlEditRecord* record) {
    if (hdr->styles & CTL_EDIT_STYLE_PASSWORD)
        return;
    if (CtlEditHintShown(record)) {
        CtlEditBuildDisplay(record, hdr->styles);
        OsClipboardSetText(record->display.Ptr());
        return;
    }
    const CCtlEditModel& model = record->model;
    if (model.Caret() == model.Anchor())
        return;
    TArray<char16_t> text;
    // Copied out because the clipboard call takes a terminated string and a selection in the
    // middle of the text has no terminator.
    text.Append(model.Text().Ptr() + model.SelLow(), model.SelHigh() - model.SelLow());
    text.Add(0);
    OsClipboardSetText(text.Ptr());
}

// Returns false when the frame is gone.
bool CtlEditKeyDown(const FrameMsgHdr* hdr, CtlEditRecord* record, const FrameMsgKey* key) {
    const FrameId frameId = hdr->frameId;
    const uint32_t mods = key->modifiers;
    if (mods & CTL_EDIT_MOD_ALT)
        return true;
    const bool ctrl = (mods & CTL_EDIT_MOD_CTRL) != 0, shift = (mods & CTL_EDIT_MOD_SHIFT) != 0;
    CCtlEditModel& model = record->model;
    switch (key->key) {
        case CTL_EDIT_KEY_CAPS_LOCK:
            CtlEditUpdateCapsWarning(hdr);
            return FrameIsValid(frameId);
        case CTL_EDIT_KEY_ESCAPE:
            FrameNotifyParent(frameId, CTL_EDIT_NOTIFY_ESCAPE, 0, 0);
            return FrameIsValid(frameId);
        case CTL_EDIT_KEY_BACKSPACE:
        case CTL_EDIT_KEY_DELETE:
            // Tested per key and not at the top, so a read-only edit can still be navigated and
            // copied from.
            if (record->readOnly)
                return true;
            // The parent is notified for each of these key presses, even when there was nothing
            // left to delete.
            return CtlEditChanged(
                hdr, record,
                key->key == CTL_EDIT_KEY_BACKSPACE ? model.DeleteBack() : model.DeleteForward(),
                true);
        case CTL_EDIT_KEY_ENTER:
        case CTL_EDIT_KEY_PAD_ENTER:
            FrameNotifyParent(frameId, CTL_EDIT_NOTIFY_ENTER, 0, 0);
            return FrameIsValid(frameId);
        case CTL_EDIT_KEY_TAB:
            FrameNotifyParent(frameId, CTL_EDIT_NOTIFY_TAB, 0, 0);
            return FrameIsValid(frameId);
        case CTL_EDIT_KEY_END:
        case CTL_EDIT_KEY_HOME:
            return CtlEditChanged(
                hdr, record,
                model.Move(key->key == CTL_EDIT_KEY_END ? CTL_EDIT_MOVE_END : CTL_EDIT_MOVE_HOME,
                           shift),
                false);
        case CTL_EDIT_KEY_LEFT:
            return CtlEditChanged(
                hdr, record, model.Move(ctrl ? CTL_EDIT_MOVE_WORD_LEFT : CTL_EDIT_MOVE_LEFT, shift),
                false);
        case CTL_EDIT_KEY_RIGHT:
            return CtlEditChanged(
                hdr, record,
                model.Move(ctrl ? CTL_EDIT_MOVE_WORD_RIGHT : CTL_EDIT_MOVE_RIGHT, shift), false);
        default:
            break;
    }
    if (!ctrl)
        return true;
    switch (key->key) {
        case CTL_EDIT_KEY_A:
            return CtlEditChanged(hdr, record, model.SelectAll(), false);
        case CTL_EDIT_KEY_C:
            CtlEditCopy(hdr, record);
            return true;
        case CTL_EDIT_KEY_X: {
            if (record->readOnly || (hdr->styles & CTL_EDIT_STYLE_PASSWORD))
                return true;
            // Asked before the deletion. With the hint shown nothing can be deleted, yet the
            // parent is still notified.
            const bool hint = CtlEditHintShown(record);
            CtlEditCopy(hdr, record);
            const uint32_t changed = model.DeleteSelection();
            return CtlEditChanged(hdr, record, changed, changed || hint);
        }
        case CTL_EDIT_KEY_V: {
            if (record->readOnly || (hdr->styles & CTL_EDIT_STYLE_NO_PASTE))
                return true;
            // Comes before Room(), so the free space is taken from the text without an active
            // composition.
            CtlEditComplete(record);
            const uint32_t room = model.Room();
            if (!room)
                return true;
            TArray<char16_t> clip;
            // One unit more than the room, for the terminator: room for 10 asks for 11. The cap
            // keeps the sum from overflowing when the room is practically unlimited.
            const unsigned maxChars = room < 0x7fffffff ? unsigned(room) + 1 : 0x7fffffff;
            const char16_t* text = OsClipboardGetText(maxChars, &clip);
            uint32_t length = 0;
            // Stops at the terminator or at the array's last unit. For an empty array the
            // condition fails at once, so the returned pointer is not read.
            while (length + 1 < clip.Count() && text[length])
                ++length;
            const uint32_t changed = model.Paste(text, length);
            // Overwrites this function's copy of the clipboard before its memory is released.
            if (hdr->styles & CTL_EDIT_STYLE_PASSWORD)
                clip.Zero(0, clip.Count());
            // The text bit is added so that redraw, layout and input method are refreshed in any
            // case; completing the composition may have altered them even if nothing was inserted.
            return CtlEditChanged(hdr, record, changed | CTL_EDIT_CHANGED_TEXT, true);
        }
        default:
            return true;
    }
}

bool CtlEditChar(const FrameMsgHdr* hdr, CtlEditRecord* record, const FrameMsgChar* ch) {
    if (record->readOnly)
        return true;
    // Typing dismisses the warning; the next Caps Lock press or focus change decides about it
    // anew.
    if (hdr->styles & CTL_EDIT_STYLE_PASSWORD)
        CtlEditHideCapsWarning(hdr->frameId);
    // Ctrl shortcuts come as keys; their characters type nothing (AltGr,
    // Ctrl with Alt, still types).
    if ((ch->modifiers & (CTL_EDIT_MOD_CTRL | CTL_EDIT_MOD_ALT)) == CTL_EDIT_MOD_CTRL)
        return true;
    if (record->model.Composing())
        CtlEditImeOp(CTL_EDIT_IME_COMPLETE);
    const uint32_t length = record->model.Length();
    const uint32_t changed = record->model.Type(char16_t(ch->character));
    return CtlEditChanged(hdr, record, changed,
                          (changed & CTL_EDIT_CHANGED_TEXT) && length != record->model.Length());
}

// ---------------------------------------------------------------------------
// The multi-line variant: wrapped lines in a window of whole lines, moved by
// lines and pages, with the scroll bar as child 0. The line index covers the
// whole display text; only the displayed lines are laid out and drawn.

struct CtlEditMlBreakContext {
    // What CtlEditMlBreak needs besides the text, passed through the line index as a plain
    // pointer. It lives on the stack of CtlEditMlSync and is valid during Update only.
    HGrFont font;
    float height;
    uint32_t effect;
    float width;
};

// Adapts the framework's line breaking to the line index: visible units are drawn, consumed units
// also take in those the break swallows. The difference is why VisibleEnd and Next of a line can
// differ.
CtlEditLineBreak CtlEditMlBreak(void* user, const char16_t* text, uint32_t remaining) {
    const auto* context = static_cast<const CtlEditMlBreakContext*>(user);
    const FrameTextBreak brk = FrameTextBreakLine(context->font, context->height, context->effect,
                                                  text, remaining, context->width, 0, false);
    return {brk.visible, brk.consumed};
}

FrameId CtlEditMlBar(FrameId frameId) {
    return FrameGetChild(frameId, CTL_EDIT_CHILD_SCROLL_BAR);
}

// Brings the display text and the line index up to date for a client of
// that size and places the window of displayed lines. False when there is
// no room to lay out (before the first layout).
bool CtlEditMlSync(FrameId frameId, CtlEditRecord* record, uint32_t styles, float width,
                   float height) {
    // Must run before anything reads lines, first, shown or textRect, because text, width or font
    // may have changed since the last call. Keys, mouse and scroll bar get it through
    // CtlEditMlSyncNow, drawing calls it directly.
    CtlEditMl& ml = *record->ml;
    CtlEditBuildDisplay(record, styles);
    const FrameTextFont font = FrameTextGetFont(frameId, FRAME_TEXT_STYLE_DEFAULT);
    ml.lineHeight = font.height;
    ml.lineStep = font.height + 2 * FrameGetPixelSize();
    float right = width;
    const FrameId bar = CtlEditMlBar(frameId);
    // A hidden or missing bar takes no width. A shown one takes its own width and a quarter of the
    // text height as spacing, so showing it can wrap the lines anew.
    if (bar && FrameIsShown(bar)) {
        const float available[2] = {width > 0 ? width : 0, height > 0 ? height : 0};
        float size[2] = {0, 0};
        FrameCalcSize(bar, available, size);
        right -= size[0] + font.height / 4;
    }
    const float left = CtlEditGap(frameId, record);
    ml.textRect[0] = left;
    ml.textRect[1] = 0;
    ml.textRect[2] = right > left ? right : left;
    ml.textRect[3] = height > 0 ? height : 0;
    const float textWidth = ml.textRect[2] - ml.textRect[0];
    // Written as negations so that a NaN is refused along with zero and negative sizes. The
    // earlier line index then stays as it was.
    if (!(textWidth > 0) || !(ml.lineStep > 0))
        return false;
    CtlEditMlBreakContext context = {font.font, font.height, font.effect, textWidth};
    uint32_t widthBits, heightBits;
    std::memcpy(&widthBits, &textWidth, sizeof(widthBits));
    std::memcpy(&heightBits, &font.height, sizeof(heightBits));
    // Folds width, text height, font and effect into one number, so that a change in any of them
    // reaches Update as a different key. The floats go in by their bit patterns, so even a tiny
    // change in width counts.
    const uint64_t key =
        (uint64_t(widthBits) << 32 | heightBits) ^
        (uint64_t(reinterpret_cast<uintptr_t>(font.font)) * 0x9e3779b97f4a7c15ull) ^
        (uint64_t(font.effect) << 7);
    ml.lines.Update(record->display.Ptr(), record->display.Count(), key, CtlEditMlBreak, &context);

    // The window: whole lines h + gap apart from the top, the first one
    // holding the displayed min (set by scrolling), held so that the last
    // page stays full.
    const CCtlEditLines& lines = ml.lines;
    // The code below subtracts 1 from it, so it relies on the index holding at least one line even
    // for an empty text.
    const uint32_t count = lines.Count();
    const float page = ml.textRect[3];
    // The last line needs no gap below it: three lines of height 10 with step 12 need 34, not 36.
    ml.allFit = float(count - 1) * ml.lineStep + ml.lineHeight <= page;
    // Whole steps in the page, one less when they fill it exactly. With step 12, a page of 40
    // gives 3 and a page of 36 gives 2; for 10 lines lastFirst is then 7 or 8.
    uint32_t fit = uint32_t(page / ml.lineStep);
    if (fit > 0 && float(fit) * ml.lineStep >= page)
        --fit;
    // Keeps a page lower than one line usable; otherwise lastFirst would lie behind the last line.
    if (fit < 1)
        fit = 1;
    ml.lastFirst = ml.allFit || count <= fit ? 0 : count - fit;
    // Found again from the character index, since line numbers from before a new wrapping may mean
    // other text.
    uint32_t first = lines.LineOf(ml.displayed[0]);
    if (first > ml.lastFirst)
        first = ml.lastFirst;
    // Counts lines that fit whole, at least one. With page 40, height 10 and step 12 the third
    // line ends at 34 and fits, the fourth would end at 46.
    uint32_t shown = 1;
    while (first + shown < count && float(shown) * ml.lineStep + ml.lineHeight <= page)
        ++shown;
    ml.first = first;
    ml.shown = shown;
    // Rounded to the start of the line, so the next sync finds the same line. The end includes the
    // last line's break.
    ml.displayed[0] = lines.Start(first);
    ml.displayed[1] = lines.Next(first + shown - 1);
    return true;
}

// For use outside drawing, where no client size comes with the message. False means there is no
// layout yet and no line may be read.
bool CtlEditMlSyncNow(FrameId frameId, CtlEditRecord* record, uint32_t styles) {
    float frame[4], client[4], clip[4];
    FrameGetRects(frameId, frame, client, clip);
    return CtlEditMlSync(frameId, record, styles, client[2] - client[0], client[3] - client[1]);
}

// The caret as drawn: 0 while the hint shows.
uint32_t CtlEditMlCaret(const CtlEditRecord* record) {
    if (CtlEditHintShown(record))
        return 0;
    const uint32_t caret = record->model.Caret();
    return caret < record->display.Count() ? caret : record->display.Count();
}

// The x of an index of the display within its line, from the text's left.
float CtlEditMlX(FrameId frameId, const CtlEditRecord* record, uint32_t line, uint32_t index) {
    // The index must not lie before the line's start, as the difference is unsigned.
    const uint32_t start = record->ml->lines.Start(line);
    return CtlEditMeasure(frameId, record->display.Ptr() + start, index - start,
                          record->ml->lineHeight);
}

// The index of the line nearest to x (from the text's left), rounded to the
// nearer character boundary.
uint32_t CtlEditMlIndexAt(FrameId frameId, const CtlEditRecord* record, uint32_t line, float x) {
    const CCtlEditLines& lines = record->ml->lines;
    const uint32_t start = lines.Start(line), end = lines.VisibleEnd(line);
    uint32_t low = start, high = end;
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (CtlEditMlX(frameId, record, line, mid) < x)
            low = mid + 1;
        else
            high = mid;
    }
    uint32_t index = low;
    if (index > start && x - CtlEditMlX(frameId, record, line, index - 1) <
                             CtlEditMlX(frameId, record, line, index) - x)
        --index;
    const uint32_t boundary = record->model.Boundary(index);
    // Stepping back to a character's start must not leave the line, hence the second test.
    if (boundary != index && boundary >= start)
        index = boundary;
    return index;
}

// Makes line the first displayed one (held at the last full page by the
// next sync) and redraws.
void CtlEditMlShow(FrameId frameId, CtlEditRecord* record, uint32_t line) {
    CtlEditMl& ml = *record->ml;
    if (line > ml.lastFirst)
        line = ml.lastFirst;
    if (line >= ml.lines.Count())
        line = ml.lines.Count() - 1;
    // The character index is what the next sync reads; first is set as well for code that runs
    // before that sync.
    ml.displayed[0] = ml.lines.Start(line);
    ml.first = line;
    CtlEditRedraw(frameId);
    FrameRequestLayout(frameId);
}

// After a caret move: a caret that left the displayed lines is shown by
// moving one line when that is enough, else with its line in the middle.
void CtlEditMlReveal(FrameId frameId, CtlEditRecord* record, uint32_t styles) {
    if (!CtlEditMlSyncNow(frameId, record, styles))
        return;
    CtlEditMl& ml = *record->ml;
    const uint32_t line = ml.lines.LineOf(CtlEditMlCaret(record));
    const uint32_t end = ml.first + ml.shown;
    if (line >= ml.first && line < end)
        return;
    uint32_t first;
    if (line + 1 == ml.first)
        first = line;
    else if (line == end)
        first = ml.first + 1;
    else
        first = line > (ml.shown - 1) / 2 ? line - (ml.shown - 1) / 2 : 0;
    CtlEditMlShow(frameId, record, first);
}

// A set text starts at the top with the caret at 0.
void CtlEditMlResetView(CtlEditRecord* record) {
    if (!record->ml)
        return;
    record->model.Select(0, 0);
    record->ml->displayed[0] = record->ml->displayed[1] = 0;
    record->ml->recomputeGoal = true;
}

// With Shift the anchor stays and the selection grows or shrinks; without it both ends go to
// index, which clears the selection.
bool CtlEditMlMoveCaret(const FrameMsgHdr* hdr, CtlEditRecord* record, uint32_t index, bool shift) {
    CCtlEditModel& model = record->model;
    return CtlEditChanged(hdr, record, model.Select(index, shift ? model.Anchor() : index), false);
}

bool CtlEditMlKeyDown(const FrameMsgHdr* hdr, CtlEditRecord* record, const FrameMsgKey* key) {
    const FrameId frameId = hdr->frameId;
    const uint32_t mods = key->modifiers;
    if (mods & CTL_EDIT_MOD_ALT)
        return true;
    const bool ctrl = (mods & CTL_EDIT_MOD_CTRL) != 0, shift = (mods & CTL_EDIT_MOD_SHIFT) != 0;
    CtlEditMl& ml = *record->ml;
    CCtlEditModel& model = record->model;
    switch (key->key) {
        case CTL_EDIT_KEY_ENTER:
        case CTL_EDIT_KEY_PAD_ENTER: {
            // Enter goes the way of a typed character, so the read-only test and the model's own
            // rules apply. The modifiers are 0, so CtlEditChar does not reject it when Ctrl is
            // held.
            const FrameMsgChar lineFeed = {10, 0, 0};
            if (!CtlEditChar(hdr, record, &lineFeed))
                return false;
            ml.recomputeGoal = true;
            CtlEditMlReveal(frameId, record, hdr->styles);
            // Sent after the line feed is in, so a parent that reads the text in its handler finds
            // it there.
            FrameNotifyParent(frameId, CTL_EDIT_NOTIFY_ENTER, 0, 0);
            return FrameIsValid(frameId);
        }
        case CTL_EDIT_KEY_END:
        case CTL_EDIT_KEY_HOME: {
            // Left to CtlEditKeyDown at the end, which moves to the ends of the whole text instead
            // of the line.
            if (ctrl)
                break;
            if (!CtlEditMlSyncNow(frameId, record, hdr->styles))
                return true;
            const uint32_t line = ml.lines.LineOf(CtlEditMlCaret(record));
            const bool end = key->key == CTL_EDIT_KEY_END;
            // End aims at the right border and not at the line's own end, so Up and Down
            // afterwards keep to the ends of the lines, long or short. Home aims at 0 in the same
            // way.
            ml.goalX = end ? ml.textRect[2] - ml.textRect[0] : 0;
            ml.recomputeGoal = false;
            return CtlEditMlMoveCaret(
                hdr, record, end ? ml.lines.VisibleEnd(line) : ml.lines.Start(line), shift);
        }
        case CTL_EDIT_KEY_PAGE_DOWN: {
            if (!CtlEditMlSyncNow(frameId, record, hdr->styles))
                return true;
            // The lines after the displayed ones become the displayed ones
            // (the last page at the end); with none after them the caret
            // goes to the end of the text.
            const uint32_t next = ml.first + ml.shown;
            const bool more = next < ml.lines.Count();
            const uint32_t index = more ? ml.lines.Start(next) : ml.lines.Length();
            CtlEditMlShow(frameId, record, more ? next : ml.first);
            ml.recomputeGoal = true;
            return CtlEditMlMoveCaret(hdr, record, index, shift);
        }
        case CTL_EDIT_KEY_PAGE_UP: {
            if (model.Caret() == 0 || !CtlEditMlSyncNow(frameId, record, hdr->styles))
                return true;
            const uint32_t page = uint32_t(ml.textRect[3] / ml.lineStep);
            const uint32_t first = ml.first > page ? ml.first - page : 0;
            CtlEditMlShow(frameId, record, first);
            ml.recomputeGoal = true;
            return CtlEditMlMoveCaret(hdr, record, ml.lines.Start(first), shift);
        }
        case CTL_EDIT_KEY_DOWN:
        case CTL_EDIT_KEY_UP: {
            if (!CtlEditMlSyncNow(frameId, record, hdr->styles))
                return true;
            const bool down = key->key == CTL_EDIT_KEY_DOWN;
            const uint32_t caret = CtlEditMlCaret(record);
            if (!down && caret == 0)
                return true;
            const uint32_t line = ml.lines.LineOf(caret);
            // Measured on the first Up or Down after a horizontal move and then reused, so the
            // column does not drift through rounding to characters.
            if (ml.recomputeGoal) {
                ml.goalX = CtlEditMlX(frameId, record, line, caret);
                ml.recomputeGoal = false;
            }
            // On the last line Down, and on the first line Up, keep the same line, and the caret
            // is set by the goal within it.
            uint32_t target = line;
            if (down && line + 1 < ml.lines.Count())
                target = line + 1;
            else if (!down && line > 0)
                target = line - 1;
            if (!CtlEditMlMoveCaret(hdr, record,
                                    CtlEditMlIndexAt(frameId, record, target, ml.goalX), shift))
                return false;
            CtlEditMlReveal(frameId, record, hdr->styles);
            return true;
        }
        default:
            break;
    }
    // Everything not handled above goes to the single-line handler. Comparing caret and length
    // around the call tells whether the caret must be scrolled into view and the goal renewed; a
    // mere copy leaves the window alone.
    const uint32_t caret = model.Caret(), length = model.Length();
    if (!CtlEditKeyDown(hdr, record, key))
        return false;
    if (caret != model.Caret() || length != model.Length()) {
        ml.recomputeGoal = true;
        CtlEditMlReveal(frameId, record, hdr->styles);
    }
    return true;
}

uint32_t CtlEditMlHitTest(FrameId frameId, CtlEditRecord* record, uint32_t styles, float x,
                          float y) {
    if (CtlEditHintShown(record))
        return 0;
    // Without a layout no point can be mapped, so the caret stays where it is.
    if (!CtlEditMlSyncNow(frameId, record, styles))
        return record->model.Caret();
    CtlEditMl& ml = *record->ml;
    ml.recomputeGoal = true;
    const float top = ml.textRect[3];
    for (uint32_t i = 0; i < ml.shown; ++i) {
        const float bottom = top - float(i) * ml.lineStep - ml.lineHeight;
        if (bottom < y)
            return CtlEditMlIndexAt(frameId, record, ml.first + i, x - ml.textRect[0]);
    }
    // Below the last displayed line the caret is left unchanged.
    return record->model.Caret();
}

void CtlEditMlWheel(FrameId frameId, CtlEditRecord* record, uint32_t styles,
                    const FrameMsgMouse* mouse) {
    // A wheel message carries its amount as the bits of a float in the button field, so the bits
    // are copied, not converted.
    float amount;
    std::memcpy(&amount, &mouse->button, sizeof(amount));
    // One line per event, however many notches it holds.
    if (CtlWheelAccumAdd(&record->ml->wheel, amount) == 0)
        return;
    if (!CtlEditMlSyncNow(frameId, record, styles))
        return;
    const CtlEditMl& ml = *record->ml;
    // A negative amount moves on through the text, a positive one back. CtlEditMlShow holds the
    // forward move at the last page.
    if (amount < 0)
        CtlEditMlShow(frameId, record, ml.first + 1);
    else if (ml.first > 0)
        CtlEditMlShow(frameId, record, ml.first - 1);
}

void CtlEditMlBarNotify(const FrameMsgHdr* hdr, CtlEditRecord* record,
                        const FrameMsgNotify* notify) {
    const FrameId frameId = hdr->frameId;
    // The bar speaks in lines, so the line index and the window must be current before its request
    // is applied.
    if (!CtlEditMlSyncNow(frameId, record, hdr->styles))
        return;
    const CtlEditMl& ml = *record->ml;
    const uint32_t page = uint32_t(ml.textRect[3] / ml.lineStep);
    switch (notify->notifyId) {
        case CTL_SCROLL_NOTIFY_LINE_FORWARD:
            CtlEditMlShow(frameId, record, ml.first + 1);
            break;
        case CTL_SCROLL_NOTIFY_LINE_BACK:
            CtlEditMlShow(frameId, record, ml.first ? ml.first - 1 : 0);
            break;
        case CTL_SCROLL_NOTIFY_PAGE_FORWARD:
            // The first line not displayed yet becomes the top one, whereas paging back uses the
            // number of steps in the page height.
            CtlEditMlShow(frameId, record, ml.first + ml.shown);
            break;
        case CTL_SCROLL_NOTIFY_PAGE_BACK:
            CtlEditMlShow(frameId, record, ml.first > page ? ml.first - page : 0);
            break;
        case CTL_SCROLL_NOTIFY_POSITION: {
            // The bar's positions start at 0; anything else is taken as 0.
            const int32_t line = int32_t(uint32_t(notify->notifyData));
            CtlEditMlShow(frameId, record, line > 0 ? uint32_t(line) : 0);
            break;
        }
        default:
            break;
    }
}

// A range of the display as one element per displayed line it touches.
void CtlEditMlDrawRange(FrameId frameId, CtlEditRecord* record, uint32_t element, uint32_t from,
                        uint32_t to, const float insets[4], uint32_t layer) {
    const CtlEditMl& ml = *record->ml;
    for (uint32_t i = 0; i < ml.shown; ++i) {
        const uint32_t line = ml.first + i;
        const uint32_t start = ml.lines.Start(line), end = ml.lines.VisibleEnd(line);
        // The part of the range on this line. Both limits are display indices, and low may exceed
        // high when the range does not touch the line.
        const uint32_t low = from > start ? from : start, high = to < end ? to : end;
        // True when the range runs over the end of a line that has hidden units after its visible
        // ones, such as a line feed.
        const bool throughBreak = to > end && from <= end && end < ml.lines.Next(line);
        // An empty part is still drawn if the range goes through the break. For an empty line at
        // 10 with the next at 11, a selection of 5 to 20 gives low = high = 10 and a mark half a
        // line height wide, so the empty line is seen to be selected.
        if (low > high || (low == high && !throughBreak))
            continue;
        const float x0 = ml.textRect[0] + CtlEditMlX(frameId, record, line, low);
        float x1 = ml.textRect[0] + CtlEditMlX(frameId, record, line, high);
        if (throughBreak)
            x1 += ml.lineHeight / 2;  // the line's break is selected too
        const float top = ml.textRect[3] - float(i) * ml.lineStep;
        const float rect[4] = {x0 + insets[0], top - ml.lineHeight + insets[1], x1 + insets[2],
                               top + insets[3]};
        FrameDrawElement(frameId, element, 0, rect, layer, nullptr);
        if (!FrameIsValid(frameId))
            return;
    }
}

// Syncs the window, feeds the scroll bar and then draws as the single-line edit does, but per
// displayed line. Each step that sends a message or draws an element is followed by a validity
// check, since record and ml die with the frame.
void CtlEditMlDraw(const FrameMsgHdr* hdr, CtlEditRecord* record, const FrameMsgDraw* draw) {
    const FrameId frameId = hdr->frameId;
    if (!(draw->invalidLayers & CTL_EDIT_LAYERS & ~1u))
        return;
    if (!CtlEditMlSync(frameId, record, hdr->styles, draw->clientWidth, draw->clientHeight))
        return;
    CtlEditMl& ml = *record->ml;
    const CCtlEditModel& model = record->model;
    if (const FrameId bar = CtlEditMlBar(frameId)) {
        const uint32_t count = ml.lines.Count();
        // With everything visible the bar gets a page equal to the line count. Otherwise its
        // position is the first displayed line and its range ends at lastFirst, so a position it
        // reports can go straight to CtlEditMlShow.
        if (ml.allFit) {
            CtlScrollSetPage(bar, count);
            CtlScrollSetRange(bar, 0, int32_t(count - 1));
            CtlScrollSetPos(bar, 0);
        } else {
            CtlScrollSetPage(bar, 1);
            CtlScrollSetRange(bar, 0, int32_t(ml.lastFirst));
            CtlScrollSetPos(bar, int32_t(ml.first));
        }
        if (!FrameIsValid(frameId))
            return;
    }
    const bool hint = CtlEditHintShown(record);
    uint32_t caret = CtlEditMlCaret(record), other = hint ? 0 : model.Anchor();
    bool blinkSelection = false;
    if (!hint && model.Composing()) {
        blinkSelection = CtlEditCompositionSelection(model, &caret, &other);
    }
    const uint32_t length = record->display.Count();
    caret = caret > length ? length : caret;
    other = other > length ? length : other;

    if (FrameContentIsRebuilding(frameId, CTL_EDIT_LAYER_TEXT)) {
        // Only the displayed part of the text is sent, starting at the window's first index, so
        // the cost does not grow with the length of the text.
        FrameSendTextMsg(frameId, CTL_EDIT_MSG_DRAW_TEXT, record->display.Ptr() + ml.displayed[0],
                         ml.displayed[1] - ml.displayed[0], ml.textRect, 0, 0, 0, nullptr, nullptr);
        if (!FrameIsValid(frameId))
            return;
    }
    if (caret != other) {
        const float none[4] = {0, 0, 0, 0};
        CtlEditMlDrawRange(frameId, record, CTL_EDIT_ELEMENT_SELECTION,
                           caret < other ? caret : other, caret < other ? other : caret, none,
                           blinkSelection ? CTL_EDIT_LAYER_FOCUS : CTL_EDIT_LAYER_SELECTION);
        if (!FrameIsValid(frameId))
            return;
    }
    const uint32_t caretLine = ml.lines.LineOf(caret);
    // caretTop is used under this condition only: for a line above the window the unsigned
    // difference to ml.first would wrap.
    const bool caretShown = caretLine >= ml.first && caretLine < ml.first + ml.shown;
    const float caretX = CtlEditMlX(frameId, record, caretLine, caret);
    const float caretTop = ml.textRect[3] - float(caretLine - ml.first) * ml.lineStep;
    if (caretShown && !record->readOnly && caret == other && !blinkSelection) {
        const float x = ml.textRect[0] + caretX;
        const float rect[4] = {x - 1, caretTop - ml.lineHeight, x + 1, caretTop};
        FrameDrawElement(frameId, CTL_EDIT_ELEMENT_CARET, 0, rect, CTL_EDIT_LAYER_FOCUS, nullptr);
        if (!FrameIsValid(frameId))
            return;
    }
    if (ml.textRect[0] > 0) {
        const float pixel = FrameGetPixelSize();
        const float size = 16 * pixel > ml.lineHeight ? 16 * pixel : ml.lineHeight;
        const float top = ml.textRect[3];
        // At the top of the text area, beside the first displayed line, where the single-line edit
        // centres it.
        const float rect[4] = {0, top - size, size, top};
        FrameDrawElement(frameId, CTL_EDIT_ELEMENT_IME_INDICATOR, 0, rect, CTL_EDIT_LAYER_INDICATOR,
                         nullptr);
        if (!FrameIsValid(frameId))
            return;
        record->imePos[0] = ml.textRect[0] + caretX;
        // With the caret scrolled out of the window the popups go to the bottom of the text area
        // instead.
        record->imePos[1] = caretShown ? caretTop - ml.lineHeight : ml.textRect[1];
        FrameRequestLayout(frameId);
    }
    // Fixes the goal at the first draw after a horizontal move, with the x that has just been
    // measured.
    if (ml.recomputeGoal) {
        ml.goalX = caretX;
        ml.recomputeGoal = false;
    }
    if (!FrameContentIsRebuilding(frameId, CTL_EDIT_LAYER_CLAUSES) || hint)
        return;
    if (!(hdr->styles & CTL_EDIT_STYLE_PASSWORD)) {
        const float insets[4] = {0, -1, 0, 1};
        const uint32_t classCount =
            record->classes.Count() < length ? record->classes.Count() : length;
        // Starts at the first displayed index and cuts runs at the window's end, so classes
        // outside the window are not looked at.
        for (uint32_t i = ml.displayed[0]; i < classCount && i < ml.displayed[1];) {
            const uint32_t cls = record->classes[i];
            uint32_t end = i + 1;
            while (end < classCount && end < ml.displayed[1] && record->classes[end] == cls)
                ++end;
            if (cls == 1 || cls == 2)
                CtlEditMlDrawRange(frameId, record, CTL_EDIT_ELEMENT_CLASS_FIRST + cls, i, end,
                                   insets, CTL_EDIT_LAYER_CLAUSES);
            if (!FrameIsValid(frameId))
                return;
            i = end;
        }
    }
    const float clauseInsets[4] = {1, -1, -1, 1};
    for (const CtlEditClause& clause : model.Clauses()) {
        if (clause.end <= length)
            CtlEditMlDrawRange(frameId, record, CTL_EDIT_ELEMENT_ATTRIBUTE_FIRST + clause.attribute,
                               clause.start, clause.end, clauseInsets, CTL_EDIT_LAYER_CLAUSES);
        if (!FrameIsValid(frameId))
            return;
    }
}

void CtlEditMlPostCreate(const FrameMsgHdr* hdr) {
    const FrameId frameId = hdr->frameId;
    // Here the scroll bar's default is set as well; a handler that nulls it gets an edit without a
    // bar, which wheel and keys can still scroll.
    CtlEditChildProcs procs = {CtlImeCandProc, CtlImeReadingProc, CtlScrollProc};
    FrameSendMsg(frameId, CTL_EDIT_MSG_QUERY_CHILD_PROCS, 0, reinterpret_cast<uintptr_t>(&procs));
    if (!FrameIsValid(frameId))
        return;
    if (procs.scrollProc) {
        const FrameId bar =
            FrameCreate(frameId, 0, CTL_EDIT_CHILD_SCROLL_BAR, procs.scrollProc, 0, nullptr);
        if (!FrameIsValid(frameId))
            return;
        // The bar exists but stays hidden, so it takes no width in CtlEditMlSync and can still be
        // shown later.
        if (bar && (hdr->styles & CTL_EDIT_STYLE_NO_SCROLL_BAR))
            FrameShow(bar, false);
        FrameAddAnchor(frameId, CTL_EDIT_CHILD_SCROLL_BAR, ANCHOR_PARENT | ANCHOR_RIGHT,
                       ANCHOR_SIBLING_PREVIOUS);
    }
    // Requested for multi-line edits only, whose handler consumes the wheel message.
    FrameSetMouseFlags(frameId, FRAME_MOUSE_WHEEL, 0);
}

// Sets the caret, or selects a word, and records the press position for dragging. False when the
// frame has gone.
bool CtlEditMouseDown(const FrameMsgHdr* hdr, CtlEditRecord* record, const FrameMsgMouse* mouse) {
    if (mouse->button != 0)
        return true;
    const FrameId frameId = hdr->frameId;
    CCtlEditModel& model = record->model;
    // The first click during a composition just ends it. The caret is not moved, because the click
    // was aimed at a display that included the composition.
    if (model.Composing()) {
        CtlEditComplete(record);
        CtlEditRedraw(frameId);
        return true;
    }
    const bool hadFocus = FrameHasKeyFocus(frameId);
    record->press[0] = mouse->x;
    record->press[1] = mouse->y;
    // Selects a word from the model's present caret, without a new hit test.
    if (mouse->flags & 1) {
        model.SelectWord();
    } else {
        const uint32_t index =
            record->ml ? CtlEditMlHitTest(frameId, record, hdr->styles, mouse->x, mouse->y)
                       : CtlEditHitTest(frameId, record, hdr->styles, mouse->x);
        model.Select(index, (mouse->modifiers & CTL_EDIT_MOD_SHIFT) ? model.Anchor() : index);
        // An edit gaining the focus asks for the keyboard in CtlEditFocus, so here it is needed
        // just for an edit that already had it, for instance after the keyboard was closed.
        if (hadFocus)
            CtlEditRequestOsk(hdr, record);
    }
    // The selection bit is passed whether or not anything moved, so the display and the input
    // method are refreshed on every click.
    return CtlEditChanged(hdr, record, CTL_EDIT_CHANGED_SELECTION, false);
}

void CtlEditMouseMove(const FrameMsgHdr* hdr, CtlEditRecord* record, const FrameMsgMouse* mouse) {
    if (!(mouse->buttons & 1) || record->model.Composing())
        return;
    const float dx = mouse->x - record->press[0], dy = mouse->y - record->press[1];
    // The squared distance is compared with 2 to the power -23, so anything but a practically
    // unmoved pointer counts as a drag. This keeps a word selection from being replaced by a move
    // message at the same spot.
    if (dx * dx + dy * dy <= std::ldexp(1.0f, -23))
        return;
    const uint32_t index =
        record->ml ? CtlEditMlHitTest(hdr->frameId, record, hdr->styles, mouse->x, mouse->y)
                   : CtlEditHitTest(hdr->frameId, record, hdr->styles, mouse->x);
    // The anchor stays where the press put it and the caret follows the pointer.
    CtlEditChanged(hdr, record, record->model.Select(index, record->model.Anchor()), false);
}

// Gaining the focus opens input method and on-screen keyboard, losing it closes both. Each
// direction notifies the parent, whose handler may destroy the frame; the result is false then.
bool CtlEditFocus(const FrameMsgHdr* hdr, CtlEditRecord* record, bool gained) {
    const FrameId frameId = hdr->frameId;
    CCtlEditModel& model = record->model;
    if (gained) {
        s_ctlEditImeOwner = frameId;
        CtlEditUpdateCapsWarning(hdr);
        // Caret at the end, anchor at 0: the whole text is selected and the next character typed
        // replaces it.
        if (!record->readOnly && !(hdr->styles & CTL_EDIT_STYLE_KEEP_SELECTION))
            model.Select(model.Length(), 0);
        CtlEditRedraw(frameId);
        FrameNotifyParent(frameId, CTL_EDIT_NOTIFY_FOCUS_GAINED, 0, 0);
        if (!FrameIsValid(frameId))
            return false;
        if (hdr->styles & CTL_EDIT_STYLE_ENABLE_IME) {
            if (!record->imeOpen) {
                CtlEditImeOp(CTL_EDIT_IME_ON);
                record->imeOpen = true;
                const uint32_t state[3] = {0, record->inputLanguage[0], CTL_EDIT_IME_MODE_ON};
                EventSetImeState(state);
            }
            // Sent on each focus gain, even when the input method was already open, since it may
            // still hold another edit's text.
            CtlEditGiveImeText(record);
        }
        CtlEditRequestOsk(hdr, record);
        return true;
    }
    // Given up before CtlEditImeOff runs, so that no later change of this edit is passed to the
    // input method.
    if (s_ctlEditImeOwner == frameId)
        s_ctlEditImeOwner = 0;
    if (hdr->styles & CTL_EDIT_STYLE_PASSWORD)
        CtlEditHideCapsWarning(frameId);
    CtlEditImeOff(hdr, record);
    if (!FrameIsValid(frameId))
        return false;
    CtlEditCloseOsk(frameId, record);
    // The selection collapses to the caret, which keeps its place.
    if (!(hdr->styles & CTL_EDIT_STYLE_KEEP_SELECTION))
        model.Select(model.Caret(), model.Caret());
    CtlEditRedraw(frameId);
    FrameNotifyParent(frameId, CTL_EDIT_NOTIFY_FOCUS_LOST, 0, 0);
    return FrameIsValid(frameId);
}

void CtlEditLayout(const FrameMsgHdr* hdr, CtlEditRecord* record, const FrameMsgLayout* layout) {
    const FrameId frameId = hdr->frameId;
    if (const FrameId warning = FrameGetChild(frameId, CTL_EDIT_CHILD_CAPS_WARNING)) {
        const float available[2] = {CTL_EDIT_CAPS_WIDTH, CTL_EDIT_MEASURE_WIDTH};
        float size[2] = {0, 0};
        FrameCalcSize(warning, available, size);
        // 16 units left of the edit, with its upper edge level with the edit's lower one.
        const float offset[2] = {layout->frame[0] - size[0] - 16, layout->frame[1] - size[1]};
        FrameSetRect(warning, offset, size);
    }
    const float inner = layout->clientWidth;
    // Places the reading popup first and the candidate list to the right of it, so the two do not
    // cover each other. With imePos 20 and a reading popup 30 wide, nextX becomes 30 and the list
    // starts at 50.
    float nextX = 0;
    for (const uint32_t code : {CTL_EDIT_CHILD_READING, CTL_EDIT_CHILD_CANDIDATES}) {
        const FrameId child = FrameGetChild(frameId, code);
        if (!child)
            continue;
        const float available[2] = {inner > 0 ? inner : 0, CTL_EDIT_MEASURE_WIDTH};
        float size[2] = {0, 0};
        FrameCalcSize(child, available, size);
        float x = record->imePos[0];
        if (x > inner - size[0])
            x = inner - size[0];
        // Tested after the right edge, so a popup wider than the edit starts at 0 and runs over on
        // the right.
        if (x < 0)
            x = 0;
        x += nextX;
        // Subtracting the height puts the popup's upper edge at the caret's lower end.
        const float offset[2] = {x, record->imePos[1] - size[1]};
        FrameSetRect(child, offset, size);
        nextX = x + size[0] - record->imePos[0] > 0 ? x + size[0] - record->imePos[0] : 0;
    }
    if (CtlEditOwnsIme(frameId, hdr->styles)) {
        float rect[4];
        CtlEditScreenRect(frameId, rect);
        OsInputImeSetCaretRect(int(rect[0]), int(rect[1]), int(rect[2]), int(rect[3]));
    }
    // Set before the pending request is repeated; otherwise CtlEditRequestOsk would only postpone
    // it again.
    record->laidOut = true;
    if (record->oskPending)
        CtlEditRequestOsk(hdr, record);
}

void CtlEditCalcSize(const FrameMsgHdr* hdr, CtlEditRecord* record, const FrameMsgCalcSize* calc) {
    CtlEditBuildDisplay(record, hdr->styles);
    // An edit with neither text nor hint asks for a square of one text height, so it does not
    // collapse to nothing.
    if (record->display.Count() == 0) {
        const float height = FrameTextStyleGetHeight(hdr->frameId, -1);
        calc->outSize[0] = calc->outSize[1] = height;
        return;
    }
    const float rect[4] = {0, 0, calc->availableWidth, calc->availableHeight};
    float bounds[4] = {0, 0, 0, 0};
    FrameMeasureText(hdr->frameId, record->display.Ptr(), record->display.Count(), rect,
                     record->ml ? 0 : CTL_EDIT_TEXT_LAYOUT, -1, bounds);
    calc->outSize[0] = bounds[2] - bounds[0];
    calc->outSize[1] = bounds[3] - bounds[1];
}

void CtlEditSetHint(FrameId frameId, CtlEditRecord* record, const char16_t* coded) {
    if (!coded || !coded[0]) {
        // Nothing to redecode any more: with an empty array the language and decode handlers skip
        // the hint.
        record->hint.Destroy();
        record->hintOffset = -1;
        CtlEditRedraw(frameId);
        return;
    }
    // The hint must be decoded again when the language changes, so the edit has to hear about it.
    FrameRegisterMsg(frameId, FRAME_MSG_LANGUAGE);
    record->hint.SetCount(0);
    uint32_t length = 0;
    while (coded[length])
        ++length;
    record->hint.Append(coded, length);
    record->hint.Add(0);
    // The old decoded text was cut off above, so the hint stays hidden until the new one arrives
    // as FRAME_MSG_TEXT_DECODED with tag 0. Set before the request, in case the answer comes at
    // once.
    record->hintOffset = -1;
    FrameDecodeText(frameId, record->hint.Ptr(), 0);
}

// Runs with the frame's slot already cleared. It releases everything the record holds outside its
// own memory: the keyboard, the message registration, the input method's owner entry and the
// materials.
void CtlEditDestroy(FrameId frameId, CtlEditRecord* record) {
    CtlEditCloseOsk(frameId, record);
    FrameUnregisterMsg(frameId, FRAME_MSG_LANGUAGE);
    if (s_ctlEditImeOwner == frameId)
        s_ctlEditImeOwner = 0;
    for (HGrMaterial material : record->materials)
        if (material)
            HandleClose(HandleFrom(material));
    delete record->ml;
    delete record;
}

}  // namespace

// Returns the x at which the text starts so that the caret is visible, starting from the stored
// offset. It moves in whole steps, so the text jumps a little and then rests instead of sliding
// with each character.
float CtlEditScroll(float stored, float width, float gap, float textWidth, float caretX,
                    float otherX) {
    // A text that fits is not scrolled at all, whatever the stored offset says.
    if (textWidth < width - gap)
        return gap;
    float s = stored;
    // The anchor is handled first and the caret second, so when both cannot be in view the caret
    // wins.
    for (int pass = 0; pass < 2; ++pass) {
        const float x = pass == 0 ? otherX : caretX;
        const float over = s + x - width;
        if (over > 0) {
            // Rounded up to whole steps. If the step were 50, a caret at 230 in a width of 200
            // with offset 0 would be 30 over, giving -50 and the caret at 180.
            s -= std::ceil(over / CTL_EDIT_SCROLL_STEP) * CTL_EDIT_SCROLL_STEP;
        } else {
            // Distance left of the first visible x. For the caret the steps are rounded up so that
            // it comes fully into view; for the anchor they are rounded down, so it may stay
            // partly outside.
            const float under = gap - (s + x);
            if (under > 0)
                s += (pass == 0 ? std::floor(under / CTL_EDIT_SCROLL_STEP)
                                : std::ceil(under / CTL_EDIT_SCROLL_STEP)) *
                     CTL_EDIT_SCROLL_STEP;
        }
    }
    // Undoes the part of a step that would leave blank space behind the text. For a text of 240 in
    // a width of 200 the offset ends at -40, even if the steps led to -50.
    const float low = width - textWidth;
    if (s < low)
        s = low;
    return s < gap ? s : gap;
}

namespace {

// The password edit that has the key focus (0: none): what is typed now is
// secret, and the event recorder asks before it writes a keystroke.
FrameId s_ctlEditSecretFocus = 0;

// Asks for the present focus as well, so a stored frame that no longer has it does not count.
bool CtlEditSecretInput() {
    return s_ctlEditSecretFocus && FrameHasKeyFocus(s_ctlEditSecretFocus);
}

// The else branch clears the entry only if it is this frame's own, so an edit that loses the focus
// late does not wipe the entry of the password edit that has just gained it.
void CtlEditTrackSecretFocus(const FrameMsgHdr* hdr, bool focused) {
    if (focused && (hdr->styles & CTL_EDIT_STYLE_PASSWORD)) {
        s_ctlEditSecretFocus = hdr->frameId;
        EventSetSecretInputProc(CtlEditSecretInput);
    } else if (s_ctlEditSecretFocus == hdr->frameId) {
        s_ctlEditSecretFocus = 0;
    }
}

}  // namespace

// Looks up the record, hands each message to the functions above and mostly passes it on to
// FrameDefProc afterwards. Returning 0 directly means either that the message is fully answered or
// that the frame was destroyed on the way.
uint32_t CtlEditProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* record = reinterpret_cast<CtlEditRecord*>(*hdr->param);
    const FrameId frameId = hdr->frameId;
    // There is no record before FRAME_MSG_CREATE or once FRAME_MSG_DESTROY has begun; messages at
    // those times get the default handling.
    if (!record && hdr->msgId != FRAME_MSG_CLASS_CREATE && hdr->msgId != FRAME_MSG_CREATE)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
            const uint32_t styles = *create->styles;
            // Composition text would pass through the input method and its popups in the open, so
            // a password edit may not enable it.
            ASSERT_TEXT(
                !((styles & CTL_EDIT_STYLE_ENABLE_IME) && (styles & CTL_EDIT_STYLE_PASSWORD)),
                "!( (*msg.styles & CTL_EDIT_STYLE_ENABLE_IME) && (*msg.styles & "
                "CTL_EDIT_STYLE_PASSWORD) )");
            // The multi-word style refines the letter and digit filters and needs at least one of
            // them.
            ASSERT_TEXT(!((styles & CTL_EDIT_STYLE_MULTIWORD) &&
                          !(styles & (CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC))),
                        "!( (*msg.styles & CTL_EDIT_STYLE_MULTIWORD) && !(*msg.styles & "
                        "(CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC)) )");
            // Several words need the spaces between them, which the other style forbids.
            ASSERT_TEXT(
                !((styles & CTL_EDIT_STYLE_MULTIWORD) && (styles & CTL_EDIT_STYLE_NO_WHITESPACE)),
                "!( (*msg.styles & CTL_EDIT_STYLE_MULTIWORD) && (*msg.styles & "
                "CTL_EDIT_STYLE_NO_WHITESPACE) )");
            *create->baseProc = CtlDefProc;
            *create->styles |= CTL_STYLE_TAB_STOP;
            break;
        }
        case FRAME_MSG_CREATE:
            if (hdr->styles & CTL_EDIT_STYLE_PASSWORD)
                EventSetSecretInputProc(CtlEditSecretInput);
            record = new CtlEditRecord;
            // The model keeps a copy of the styles for its own rules. It is refreshed from the
            // header before drawing, typing, key handling and setting text, as the frame's styles
            // can change later.
            record->model.styles = hdr->styles;
            if (hdr->styles & CTL_EDIT_STYLE_MULTILINE)
                record->ml = new CtlEditMl;
            *hdr->param = reinterpret_cast<uintptr_t>(record);
            break;
        case FRAME_MSG_POST_CREATE: {
            const float zero[2] = {0, 0};
            FrameSetRenderOffset(frameId, zero);
            FrameSetGamepadFlags(frameId,
                                 FRAME_GAMEPAD_ACTIONS | FRAME_GAMEPAD_FOCUSABLE |
                                     FRAME_GAMEPAD_FLICK_TARGET | FRAME_GAMEPAD_AUTO_SNAP,
                                 0);
            if (record->ml)
                CtlEditMlPostCreate(hdr);
            break;
        }
        case FRAME_MSG_DESTROY:
            *hdr->param = 0;
            // The slot is already zero at this point, so any message sent during the clean-up
            // takes the path without a record.
            CtlEditTrackSecretFocus(hdr, false);
            CtlEditDestroy(frameId, record);
            break;
        case FRAME_MSG_DRAW_ELEMENT:
            CtlEditDrawElement(hdr, record, reinterpret_cast<const FrameMsgDrawElement*>(p1));
            return 0;
        case FRAME_MSG_DRAW:
            record->model.styles = hdr->styles;
            if (record->ml)
                CtlEditMlDraw(hdr, record, reinterpret_cast<const FrameMsgDraw*>(p1));
            else
                CtlEditDraw(hdr, record, reinterpret_cast<const FrameMsgDraw*>(p1));
            // The default procedure must not be called for a frame that has gone.
            if (!FrameIsValid(frameId))
                return 0;
            break;
        case FRAME_MSG_CHAR:
            record->model.styles = hdr->styles;
            if (!CtlEditChar(hdr, record, reinterpret_cast<const FrameMsgChar*>(p1)))
                return 0;
            if (record->ml) {
                // A typed character moves the caret sideways, so the goal is renewed and the caret
                // scrolled into view.
                record->ml->recomputeGoal = true;
                CtlEditMlReveal(frameId, record, hdr->styles);
            }
            break;
        case FRAME_MSG_KEY_DOWN:
            record->model.styles = hdr->styles;
            if (!(record->ml
                      ? CtlEditMlKeyDown(hdr, record, reinterpret_cast<const FrameMsgKey*>(p1))
                      : CtlEditKeyDown(hdr, record, reinterpret_cast<const FrameMsgKey*>(p1))))
                return 0;
            break;
        case FRAME_MSG_KEY_FOCUS:
            // Comes before CtlEditFocus, which notifies the parent and may not return with a live
            // frame. The secret state has to be settled by then.
            CtlEditTrackSecretFocus(hdr, p1 != 0);
            if (!CtlEditFocus(hdr, record, p1 != 0))
                return 0;
            break;
        case FRAME_MSG_MOUSE_DOWN:
            if (!CtlEditMouseDown(hdr, record, reinterpret_cast<const FrameMsgMouse*>(p1)))
                return 0;
            break;
        case FRAME_MSG_MOUSE_MOVE:
            CtlEditMouseMove(hdr, record, reinterpret_cast<const FrameMsgMouse*>(p1));
            break;
        case FRAME_MSG_MOUSE_WHEEL:
            if (record->ml) {
                CtlEditMlWheel(frameId, record, hdr->styles,
                               reinterpret_cast<const FrameMsgMouse*>(p1));
                // Consumed here so that nothing else scrolls with it; a single-line edit lets the
                // wheel pass to the default procedure.
                return 0;
            }
            break;
        case FRAME_MSG_NOTIFY: {
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (record->ml && notify && notify->childCode == CTL_EDIT_CHILD_SCROLL_BAR &&
                notify->notifyId >= FRAME_NOTIFY_EX) {
                CtlEditMlBarNotify(hdr, record, notify);
                return 0;
            }
            break;
        }
        case FRAME_MSG_GAMEPAD_ACTION: {
            const auto* action = reinterpret_cast<const FrameMsgGamepadAction*>(p1);
            if (action && action->action == FRAME_GAMEPAD_ACTION_ACTIVATE) {
                CtlEditRequestOsk(hdr, record);
                // Reports through p2 that the activation was taken, provided a keyboard is really
                // showing.
                if (record->oskShown && p2)
                    *reinterpret_cast<uint32_t*>(p2) = 1;
            }
            break;
        }
        case FRAME_MSG_GET_MARGINS:
            if (auto* margins = reinterpret_cast<FrameMargins*>(p2)) {
                *margins = {CTL_EDIT_MARGIN, CTL_EDIT_MARGIN, CTL_EDIT_MARGIN, CTL_EDIT_MARGIN};
                return 0;
            }
            break;
        case FRAME_MSG_IME_CANDIDATE_CHANGE:
        case FRAME_MSG_IME_CANDIDATE_OPEN:
            if (const FrameId child = CtlEditImeChild(hdr, CTL_EDIT_CHILD_CANDIDATES))
                FrameSendMsg(child, CTL_IME_CAND_MSG_UPDATE, p1, 0);
            if (!FrameIsValid(frameId))
                return 0;
            break;
        case FRAME_MSG_IME_CANDIDATE_CLOSE:
            CtlEditDestroyChild(frameId, CTL_EDIT_CHILD_CANDIDATES);
            break;
        case FRAME_MSG_IME_READING:
            if (const FrameId child = CtlEditImeChild(hdr, CTL_EDIT_CHILD_READING))
                FrameSendMsg(child, CTL_IME_READING_MSG_UPDATE, p1, 0);
            if (!FrameIsValid(frameId))
                return 0;
            break;
        case FRAME_MSG_IME_READING_CLOSE:
            CtlEditDestroyChild(frameId, CTL_EDIT_CHILD_READING);
            break;
        case FRAME_MSG_INPUT_LANGUAGE: {
            const auto* words = reinterpret_cast<const uint32_t*>(p1);
            // Repeated messages with the same words cost no redraw or layout.
            if (words &&
                (words[0] != record->inputLanguage[0] || words[1] != record->inputLanguage[1])) {
                record->inputLanguage[0] = words[0];
                record->inputLanguage[1] = words[1];
                CtlEditRedraw(frameId);
                FrameRequestLayout(frameId);
            }
            break;
        }
        case FRAME_MSG_IME_COMPOSITION_CURSOR: {
            const auto* words = reinterpret_cast<const uint32_t*>(p1);
            if (words) {
                // The third word gives the other end of the selection unless it equals the caret,
                // in which case the second word does: 5, 2, 5 gives caret 5 and anchor 2, while 2,
                // 2, 6 gives 2 and 6.
                record->model.ComposeCursor(words[0], words[2] == words[0] ? words[1] : words[2]);
                CtlEditRedraw(frameId);
            }
            break;
        }
        case FRAME_MSG_IME_COMPOSITION: {
            const auto* comp = reinterpret_cast<const FrameMsgImeComposition*>(p1);
            // A composition is accepted when the edit opened the input method itself or an input
            // language reports one active; a read-only edit takes none.
            if (!comp || record->readOnly || (!record->imeOpen && !record->inputLanguage[1]))
                break;
            const uint32_t changed = record->model.Compose(
                comp->caret, comp->anchor, comp->word2, comp->composing, comp->target, comp->text,
                comp->textLength, comp->clauses, comp->clauseCount);
            CtlEditRedraw(frameId);
            FrameRequestLayout(frameId);
            (void)changed;
            FrameNotifyParent(frameId, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
            if (!FrameIsValid(frameId))
                return 0;
            break;
        }
        case FRAME_MSG_LAYOUT:
            CtlEditLayout(hdr, record, reinterpret_cast<const FrameMsgLayout*>(p1));
            break;
        case FRAME_MSG_CALC_SIZE:
            CtlEditCalcSize(hdr, record, reinterpret_cast<const FrameMsgCalcSize*>(p1));
            break;
        case FRAME_MSG_TEXT_STYLE:
            CtlEditRedraw(frameId);
            FrameRequestLayout(frameId);
            break;
        case FRAME_MSG_TEXT_DECODED: {
            const auto* decoded = reinterpret_cast<const FrameMsgTextDecoded*>(p1);
            // Tag 0 is the hint's. An answer that arrives after the hint was removed finds the
            // array empty and is dropped.
            if (decoded->tag != 0 || record->hint.Count() == 0)
                break;
            uint32_t coded = 0;
            while (coded < record->hint.Count() && record->hint[coded])
                ++coded;
            // The array holds the coded text, a 0, the decoded text and another 0. With 5 coded
            // units the count is cut to 6 and the decoded text starts at index 6; an earlier
            // decoded text disappears with the cut.
            record->hint.SetCount(coded + 1);  // the coded part with its terminator
            record->hintOffset = int32_t(record->hint.Count());
            const char16_t* text = decoded->text ? decoded->text : u"";
            uint32_t length = 0;
            while (text[length])
                ++length;
            record->hint.Append(text, length);
            record->hint.Add(0);
            // With text in the edit the hint is not visible, so its arrival changes nothing on
            // screen.
            if (record->model.Length() == 0) {
                CtlEditRedraw(frameId);
                FrameRequestLayout(frameId);
            }
            break;
        }
        case FRAME_MSG_LANGUAGE:
            if (record->hint.Count()) {
                uint32_t coded = 0;
                while (coded < record->hint.Count() && record->hint[coded])
                    ++coded;
                record->hint.SetCount(coded + 1);
                // Hides the hint in the old language until the new decode arrives. The coded part
                // is kept, which is what makes decoding it again possible.
                record->hintOffset = -1;
                FrameDecodeText(frameId, record->hint.Ptr(), 0);
            }
            break;
        case FRAME_MSG_TEXT_INPUT: {
            const auto* input = reinterpret_cast<const FrameMsgTextInput*>(p1);
            // Guards against a late answer to an earlier request overwriting newer text.
            if (!record->oskShown || !input || input->requestId != record->oskHandle)
                break;
            CtlEditComplete(record);
            const char16_t* text = input->text ? input->text : u"";
            uint32_t length = 0;
            while (text[length])
                ++length;
            TArray<char16_t> clean;
            CtlEditCleanText(text, length, true, &clean);
            // The keyboard returns the whole text and not single characters, so it replaces what
            // is there; the parent is notified because the change came from the user.
            const uint32_t changed = record->model.SetText(clean.Ptr(), clean.Count());
            CtlEditMlResetView(record);
            if (!CtlEditChanged(hdr, record, changed, true))
                return 0;
            break;
        }
        case FRAME_MSG_KEYBOARD_DISMISSED: {
            const auto* value = reinterpret_cast<const FrameMsgPair*>(p1);
            if (!record->oskShown || !value || value->first != record->oskHandle)
                break;
            // The keyboard has already gone, so it is not told to hide; the rest matches
            // CtlEditCloseOsk.
            record->oskShown = false;
            record->oskHandle = 0;
            FrameUnregisterMsg(frameId, FRAME_MSG_TEXT_INPUT);
            FrameUnregisterMsg(frameId, FRAME_MSG_KEYBOARD_DISMISSED);
            // Dismissing the keyboard ends the editing, but only if this edit still has the focus.
            if (s_ctlEditImeOwner == frameId)
                FrameSetKeyFocus(0);
            break;
        }
        case CTL_EDIT_MSG_GET_READ_ONLY:
            ASSERT_TEXT(p2, "readOnly");
            *reinterpret_cast<uint32_t*>(p2) = record->readOnly;
            return 0;
        case CTL_EDIT_MSG_GET_TEXT: {
            auto* out = reinterpret_cast<char16_t*>(p2);
            ASSERT_TEXT(out, "text");
            const uint32_t max = uint32_t(p1);
            if (!max)
                return 0;
            // p1 counts the terminator: with room for 5 and a text of 8 units, 4 are copied.
            uint32_t length = record->model.Length() < max - 1 ? record->model.Length() : max - 1;
            // Moves the cut back when it would split a surrogate pair.
            length = record->model.Boundary(length);
            const char16_t* text = record->model.Text().Ptr();
            for (uint32_t i = 0; i < length; ++i)
                out[i] = text[i];
            // A trailing space in a multi-word edit is one the user may still be typing after, so
            // it is left out. When the text was cut short, the last copied unit is not the text's
            // end and stays.
            if ((hdr->styles & CTL_EDIT_STYLE_MULTIWORD) && length == record->model.Length() &&
                length && CtlEditIsSpace(out[length - 1]))
                --length;
            out[length] = 0;
            return 0;
        }
        case CTL_EDIT_MSG_GET_TEXT_LENGTH: {
            ASSERT_TEXT(p2, "textLen");
            uint32_t length = record->model.Length();
            // Same rule as in CTL_EDIT_MSG_GET_TEXT, so a buffer of this length plus 1 holds
            // exactly what that message returns.
            if ((hdr->styles & CTL_EDIT_STYLE_MULTIWORD) && length &&
                CtlEditIsSpace(record->model.Text().At(length - 1)))
                --length;
            *reinterpret_cast<uint32_t*>(p2) = length;
            return 0;
        }
        case CTL_EDIT_MSG_SET_CHAR_CLASSES: {
            const auto* classes = reinterpret_cast<const CtlEditCharClasses*>(p1);
            const uint32_t count = classes ? classes->count : 0;
            // Callers can send the classes after every change; an equal set causes no redraw. The
            // zero count is tested first because there may be no array to compare.
            if (count == record->classes.Count() &&
                (!count || std::memcmp(classes->classes, record->classes.Ptr(),
                                       count * sizeof(uint32_t)) == 0))
                return 0;
            record->classes.SetCount(0);
            // The classes are copied, so the caller's array is not needed after the message.
            if (count)
                record->classes.Append(classes->classes, count);
            CtlEditRedraw(frameId);
            return 0;
        }
        case CTL_EDIT_MSG_SET_MAX_CHARS:
            ASSERT_TEXT(p1 >= 1, "charCount >= 1");
            // Refreshes only if the new limit changed the text. As with the other changes made by
            // the program, the parent is not notified.
            if (record->model.SetMaxChars(uint32_t(p1)))
                CtlEditChanged(hdr, record, CTL_EDIT_CHANGED_TEXT, false);
            return 0;
        case CTL_EDIT_MSG_SET_READ_ONLY:
            // Stored as 0 or 1, the form CTL_EDIT_MSG_GET_READ_ONLY hands back.
            record->readOnly = p1 ? 1 : 0;
            CtlEditComplete(record);
            CtlEditRedraw(frameId);
            return 0;
        case CTL_EDIT_MSG_SET_HINT:
            CtlEditSetHint(frameId, record, reinterpret_cast<const char16_t*>(p1));
            return 0;
        case CTL_EDIT_MSG_SET_SELECTION: {
            const auto* selection = reinterpret_cast<const CtlEditSelection*>(p1);
            // Both indices may equal the length, which is the place after the last character.
            ASSERT_TEXT(selection->caret < record->model.Length() + 1,
                        "selection.cursorIndex < m_text.Count()");
            ASSERT_TEXT(selection->anchor < record->model.Length() + 1,
                        "selection.selectionTermIndex < m_text.Count()");
            if (record->ml)
                record->ml->recomputeGoal = true;
            CtlEditChanged(hdr, record,
                           record->model.Select(selection->caret, selection->anchor) |
                               CTL_EDIT_CHANGED_SELECTION,
                           false);
            return 0;
        }
        case CTL_EDIT_MSG_SET_TEXT: {
            const auto* text = reinterpret_cast<const char16_t*>(p1);
            ASSERT_TEXT(text, "text");
            CtlEditComplete(record);
            uint32_t length = 0;
            while (text[length])
                ++length;
            // Refreshed before SetText, so the text is judged by the frame's present styles.
            record->model.styles = hdr->styles;
            const uint32_t changed = record->model.SetText(text, length);
            CtlEditMlResetView(record);
            // The selection bit forces a redraw even when the same text is set again. No
            // notification goes out, so a parent can set the text from its own change handler
            // without starting a loop.
            CtlEditChanged(hdr, record, changed | CTL_EDIT_CHANGED_SELECTION, false);
            return 0;
        }
        case CTL_EDIT_MSG_DRAW_TEXT: {
            const auto* text = reinterpret_cast<const FrameMsgText*>(p1);
            // The edit's own answer to the text message the draw functions send. Outside a rebuild
            // of the text layer it adds nothing.
            if (!FrameContentIsRebuilding(frameId, CTL_EDIT_LAYER_TEXT))
                return 0;
            FrameContentAddText(frameId, text->text, text->textLength, text->rect,
                                text->layoutFlags, -1, text->textFlags, 0, nullptr, nullptr,
                                CTL_EDIT_LAYER_TEXT);
            return 0;
        }
        case CTL_EDIT_MSG_QUERY_CAPS_WARNING:
        case CTL_EDIT_MSG_QUERY_CHILD_PROCS:
            // Leaves the caller's structure as it was prepared, so its defaults hold.
            return 0;
        case CTL_EDIT_MSG_GET_MODEL:
            *reinterpret_cast<const CCtlEditModel**>(p2) = &record->model;
            // The pointer leads into the record and is valid until the frame is destroyed.
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

void CtlEditGetText(FrameId frameId, char16_t* text, uint32_t maxChars) {
    ASSERT_TEXT(text, "text");
    // The buffer must hold maxChars units, the terminator included; with 0 nothing is written.
    FrameSendMsg(frameId, CTL_EDIT_MSG_GET_TEXT, maxChars, reinterpret_cast<uintptr_t>(text));
}

uint32_t CtlEditGetTextLength(FrameId frameId) {
    // Stays 0 if no procedure answers.
    uint32_t length = 0;
    FrameSendMsg(frameId, CTL_EDIT_MSG_GET_TEXT_LENGTH, 0, reinterpret_cast<uintptr_t>(&length));
    return length;
}

void CtlEditSetText(FrameId frameId, const char16_t* text) {
    ASSERT_TEXT(text, "text");
    FrameSendMsg(frameId, CTL_EDIT_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(text), 0);
}

void CtlEditSetSelection(FrameId frameId, uint32_t caret, uint32_t anchor) {
    // Lives on the stack, which is enough because the message is handled before FrameSendMsg
    // returns.
    const CtlEditSelection selection = {caret, anchor};
    FrameSendMsg(frameId, CTL_EDIT_MSG_SET_SELECTION, reinterpret_cast<uintptr_t>(&selection), 0);
}

void CtlEditImeCommand(uint32_t op, uint32_t arg) {
    // Without a graphics device there is no window to command, and the operation is dropped.
    if (HGrDevice device = FrameGetDevice())
        GrDeviceWindowCommand(device, op, arg, 0);
}

void CtlEditEnableOnScreenKeyboard(bool enable) {
    // Takes effect at the next request; a keyboard already showing stays until the focus is lost
    // or it is dismissed.
    s_ctlEditOskEnabled = enable;
}

FrameId CtlEditGetImeOwner() {
    return s_ctlEditImeOwner;
}

const CCtlEditModel* CtlEditGetModel(FrameId frameId) {
    // Preset to null, so the caller gets null from a frame that does not answer the message.
    const CCtlEditModel* model = nullptr;
    FrameSendMsg(frameId, CTL_EDIT_MSG_GET_MODEL, 0, reinterpret_cast<uintptr_t>(&model));
    return model;
}
