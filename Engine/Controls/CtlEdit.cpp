// The edit control's frame procedure. See CtlEdit.h.
#include "Engine/Controls/CtlEdit.h"

#include "Base/Os/Clipboard.h"
#include "Base/Os/Input.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlImeCand.h"
#include "Engine/Controls/CtlImeReading.h"
#include "Engine/Controls/CtlText.h"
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

namespace {

// Input-method operations (the window command's sub-codes).
enum : uint32_t {
    CTL_EDIT_IME_OFF = 0,
    CTL_EDIT_IME_ON = 1,
    CTL_EDIT_IME_CLOSE_CANDIDATES = 2,
    CTL_EDIT_IME_CANCEL = 5,
    CTL_EDIT_IME_COMPLETE = 6,
};
// Key codes of the OS layer.
enum : uint32_t {
    CTL_EDIT_KEY_CAPS_LOCK = 5,
    CTL_EDIT_KEY_ESCAPE = 9,
    CTL_EDIT_KEY_BACKSPACE = 18,
    CTL_EDIT_KEY_DELETE = 19,
    CTL_EDIT_KEY_ENTER = 20,
    CTL_EDIT_KEY_TAB = 22,
    CTL_EDIT_KEY_END = 23,
    CTL_EDIT_KEY_HOME = 24,
    CTL_EDIT_KEY_LEFT = 29,
    CTL_EDIT_KEY_RIGHT = 30,
    CTL_EDIT_KEY_A = 65,
    CTL_EDIT_KEY_C = 67,
    CTL_EDIT_KEY_V = 86,
    CTL_EDIT_KEY_X = 88,
    CTL_EDIT_KEY_PAD_ENTER = 105,
};
constexpr uint32_t CTL_EDIT_MOD_ALT = 1, CTL_EDIT_MOD_CTRL = 2, CTL_EDIT_MOD_SHIFT = 4;
constexpr uint32_t CTL_EDIT_LAYERS = (1u << 0) | (1u << CTL_EDIT_LAYER_CLAUSES) |
                                     (1u << CTL_EDIT_LAYER_TEXT) | (1u << CTL_EDIT_LAYER_FOCUS) |
                                     (1u << CTL_EDIT_LAYER_SELECTION) |
                                     (1u << CTL_EDIT_LAYER_INDICATOR);
constexpr uint32_t CTL_EDIT_TEXT_LAYOUT = FRAME_TEXT_VCENTER | FRAME_TEXT_SINGLE_LINE;  // 20
constexpr float CTL_EDIT_MARGIN = 4.0f;
constexpr float CTL_EDIT_FADE_SECONDS = 0.15f;
constexpr float CTL_EDIT_CAPS_WIDTH = 200.0f;
constexpr float CTL_EDIT_MEASURE_WIDTH = 1.0e7f;

constexpr uint32_t CTL_EDIT_COLORS[CTL_EDIT_ELEMENTS] = {
    0xff464646, 0xfff0f0f0, 0,          0x80fa3232, 0,          0x80c8c832, 0xff64c864,
    0x8064c864, 0xff32c8c8, 0x80fa3232, 0x4032c8c8, 0x40c8c832, 0,          0x60a096dc,
};
constexpr uint32_t CTL_EDIT_FOCUSED_BACKGROUND = 0xff555555;

struct CtlEditRecord {
    CCtlEditModel model;
    uint32_t readOnly = 0;
    bool imeOpen = false;
    uint32_t inputLanguage[2] = {0, 0};
    float imePos[2] = {0, 0};
    bool laidOut = false;
    uint32_t oskHandle = 0;
    bool oskShown = false;
    bool oskPending = false;
    float scroll = 0;
    TArray<char16_t> hint{128};  // coded with its terminator, then the decoded text
    int32_t hintOffset = -1;
    TArray<uint32_t> classes{64};
    float press[2] = {0, 0};
    TArray<char16_t> display{128};  // the text as drawn (reused)
    HGrMaterial materials[CTL_EDIT_ELEMENTS] = {};
    uint32_t materialColors[CTL_EDIT_ELEMENTS] = {};
};

FrameId s_ctlEditImeOwner = 0;
bool s_ctlEditOskEnabled = false;
bool s_ctlEditOskLogged = false;

void CtlEditImeOp(uint32_t op, uint32_t arg = 0) {
    CtlEditImeCommand(op, arg);
}

bool CtlEditOwnsIme(FrameId frameId, uint32_t styles) {
    return s_ctlEditImeOwner == frameId && (styles & CTL_EDIT_STYLE_ENABLE_IME);
}

void CtlEditGiveImeText(const CtlEditRecord* record) {
    const CCtlEditModel& model = record->model;
    OsInputImeSetText(model.Text().Ptr(), model.Length() + 1);
    OsInputImeSetSelection(model.Caret(), model.SelLow(), model.SelHigh());
}

void CtlEditRedraw(FrameId frameId) {
    FrameContentClearLayers(frameId, CTL_EDIT_LAYERS);
}

bool CtlEditHintShown(const CtlEditRecord* record) {
    return record->model.Length() == 0 && !record->model.Composing() && record->hintOffset >= 0 &&
           uint32_t(record->hintOffset) < record->hint.Count();
}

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
        while (uint32_t(record->hintOffset) + length < record->hint.Count() && hint[length])
            ++length;
        display.Append(hint, length);
    } else if (styles & CTL_EDIT_STYLE_PASSWORD) {
        const uint32_t length = record->model.Length();
        display.SetCount(length);
        for (uint32_t i = 0; i < length; ++i)
            display[i] = u'*';
    } else {
        display.Append(record->model.Text().Ptr(), record->model.Length());
    }
    display.Add(0);
    display.SetCount(display.Count() - 1);  // terminated, not counted
}

float CtlEditMeasure(FrameId frameId, const char16_t* text, uint32_t length, float height) {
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

float CtlEditGap(FrameId frameId, const CtlEditRecord* record) {
    return record->inputLanguage[1] ? 1.2f * FrameTextStyleGetHeight(frameId, -1) : 0.0f;
}

// Point to caret index, as the text is drawn.
uint32_t CtlEditHitTest(FrameId frameId, CtlEditRecord* record, uint32_t styles, float x) {
    if (CtlEditHintShown(record))
        return 0;
    const float relative = x - record->scroll;
    const uint32_t length = record->model.Length();
    if (relative <= 0)
        return 0;
    if (x > CtlEditInnerWidth(frameId))
        return length;
    CtlEditBuildDisplay(record, styles);
    const float height = FrameTextStyleGetHeight(frameId, -1);
    // The first index whose prefix reaches the point, then the nearer side.
    uint32_t low = 0, high = length;
    while (low < high) {
        const uint32_t mid = (low + high) / 2;
        if (CtlEditMeasure(frameId, record->display.Ptr(), mid, height) < relative)
            low = mid + 1;
        else
            high = mid;
    }
    uint32_t index = low;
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
    if (!color || !FrameContentIsRebuilding(frameId, layer))
        return;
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
    ASSERT_TEXT(element->element != CTL_EDIT_ELEMENT_CLASS_FIRST, "elementCode != ELEMENT_CLASS0");
    uint32_t color = CTL_EDIT_COLORS[element->element];
    float rect[4] = {element->rect[0], element->rect[1], element->rect[2], element->rect[3]};
    if (element->element == CTL_EDIT_ELEMENT_BACKGROUND) {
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
    const float x0 = record->scroll + CtlEditMeasure(frameId, record->display.Ptr(), from, height);
    const float x1 = record->scroll + CtlEditMeasure(frameId, record->display.Ptr(), to, height);
    const float rect[4] = {x0 + insets[0], 0 + insets[1], x1 + insets[2], height + insets[3]};
    FrameDrawElement(frameId, element, 0, rect, CTL_EDIT_LAYER_CLAUSES, nullptr);
}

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
        if (model.CompositionTarget()) {
            blinkSelection = true;
        } else {
            bool found = false;
            for (const CtlEditClause& clause : model.Clauses()) {
                if (clause.attribute != 1 && clause.attribute != 3)
                    continue;
                if (!found)
                    caret = clause.start;
                other = clause.end;
                found = true;
            }
            if (!found)
                caret = other = model.CompositionCursor();
        }
    }
    const uint32_t length = record->display.Count();
    if (caret > length)
        caret = length;
    if (other > length)
        other = length;
    const bool showCaret = !record->readOnly && caret == other && !blinkSelection;
    const float fontHeight = FrameTextStyleGetHeight(frameId, -1);
    const float gap = CtlEditGap(frameId, record);
    const float textWidth = CtlEditMeasure(frameId, record->display.Ptr(), length, fontHeight);
    const float caretX = CtlEditMeasure(frameId, record->display.Ptr(), caret, fontHeight);
    const float otherX =
        other == caret ? caretX : CtlEditMeasure(frameId, record->display.Ptr(), other, fontHeight);
    record->scroll = CtlEditScroll(record->scroll, width, gap, textWidth, caretX, otherX);
    const float s = record->scroll;

    if (FrameContentIsRebuilding(frameId, CTL_EDIT_LAYER_TEXT)) {
        const float rect[4] = {s, 0, width, height};
        FrameSendTextMsg(frameId, CTL_EDIT_MSG_DRAW_TEXT, record->display.Ptr(), length, rect,
                         CTL_EDIT_TEXT_LAYOUT, 0, 0, nullptr, nullptr);
        if (!FrameIsValid(frameId))
            return;
    }
    if (caret != other) {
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
        const float size = 16 * pixel > fontHeight ? 16 * pixel : fontHeight;
        const float rect[4] = {0, (height - size) / 2, size, (height + size) / 2};
        FrameDrawElement(frameId, CTL_EDIT_ELEMENT_IME_INDICATOR, 0, rect, CTL_EDIT_LAYER_INDICATOR,
                         nullptr);
        record->imePos[0] = s + caretX;
        record->imePos[1] = 0;
        FrameRequestLayout(frameId);
    }
    if (!FrameContentIsRebuilding(frameId, CTL_EDIT_LAYER_CLAUSES) || hint)
        return;
    if (!(hdr->styles & CTL_EDIT_STYLE_PASSWORD)) {
        const float insets[4] = {0, -1, 0, 1};
        const uint32_t classCount =
            record->classes.Count() < length ? record->classes.Count() : length;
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
    const float clauseInsets[4] = {1, -1, -1, 1};
    for (const CtlEditClause& clause : model.Clauses())
        if (clause.end <= length)
            CtlEditDrawRun(frameId, record, CTL_EDIT_ELEMENT_ATTRIBUTE_FIRST + clause.attribute,
                           clause.start, clause.end, clauseInsets, height);
}

void CtlEditScreenRect(FrameId frameId, float out[4]) {
    float frame[4], client[4], clip[4];
    FrameGetRects(frameId, frame, client, clip);
    uint32_t width = 0, height = 0;
    float extent[2] = {1, 1};
    FrameGetScreenSize(&width, &height);
    FrameGetScreenExtent(extent);
    const float sx = extent[0] > 0 ? float(width) / extent[0] : 0;
    const float sy = extent[1] > 0 ? float(height) / extent[1] : 0;
    out[0] = frame[0] * sx;
    out[1] = float(height) - frame[3] * sy;
    out[2] = frame[2] * sx;
    out[3] = float(height) - frame[1] * sy;
}

void CtlEditRequestOsk(const FrameMsgHdr* hdr, CtlEditRecord* record) {
    if (!s_ctlEditOskEnabled)
        return;
    if (!record->laidOut) {
        record->oskPending = true;
        return;
    }
    record->oskPending = false;
    const uint32_t styles = hdr->styles;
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
    if (!record->oskShown) {
        FrameRegisterMsg(hdr->frameId, FRAME_MSG_TEXT_INPUT);
        FrameRegisterMsg(hdr->frameId, FRAME_MSG_KEYBOARD_DISMISSED);
    }
    record->oskShown = true;
    record->oskHandle = handle;
}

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
    if (warning && !FrameIsDestroying(warning))
        FrameFadeOpacity(warning, FrameGetOpacity(warning), 0, CTL_EDIT_FADE_SECONDS,
                         FRAME_FADE_DESTROY | FRAME_FADE_FROM_SOURCE);
}

void CtlEditUpdateCapsWarning(const FrameMsgHdr* hdr) {
    if (!(hdr->styles & CTL_EDIT_STYLE_PASSWORD))
        return;
    const FrameId frameId = hdr->frameId;
    if (!EventGetKeyAsyncState(CTL_EDIT_KEY_CAPS_LOCK)) {
        CtlEditHideCapsWarning(frameId);
        return;
    }
    FrameId warning = FrameGetChild(frameId, CTL_EDIT_CHILD_CAPS_WARNING);
    if (!warning) {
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
        FrameSetOpacity(warning, 0);
        FrameRequestLayout(frameId);
    }
    FrameFadeOpacity(warning, FrameGetOpacity(warning), 1, CTL_EDIT_FADE_SECONDS,
                     FRAME_FADE_FROM_SOURCE);
}

FrameId CtlEditImeChild(const FrameMsgHdr* hdr, uint32_t code) {
    FrameId child = FrameGetChild(hdr->frameId, code);
    if (child)
        return child;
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

void CtlEditImeOff(const FrameMsgHdr* hdr, CtlEditRecord* record) {
    if (!record->imeOpen)
        return;
    const FrameId frameId = hdr->frameId;
    if (record->model.Composing()) {
        // Cancelled: the composition leaves the text.
        CtlEditImeOp(CTL_EDIT_IME_CANCEL);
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
    record->inputLanguage[1] = 0;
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
            if (record->readOnly)
                return true;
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
            const bool hint = CtlEditHintShown(record);
            CtlEditCopy(hdr, record);
            const uint32_t changed = model.DeleteSelection();
            return CtlEditChanged(hdr, record, changed, changed || hint);
        }
        case CTL_EDIT_KEY_V: {
            if (record->readOnly || (hdr->styles & CTL_EDIT_STYLE_NO_PASTE))
                return true;
            CtlEditComplete(record);
            const uint32_t room = model.Room();
            if (!room)
                return true;
            TArray<char16_t> clip;
            const unsigned maxChars = room < 0x7fffffff ? unsigned(room) + 1 : 0x7fffffff;
            const char16_t* text = OsClipboardGetText(maxChars, &clip);
            uint32_t length = 0;
            while (length + 1 < clip.Count() && text[length])
                ++length;
            const uint32_t changed = model.Paste(text, length);
            if (hdr->styles & CTL_EDIT_STYLE_PASSWORD)
                clip.Zero(0, clip.Count());
            return CtlEditChanged(hdr, record, changed | CTL_EDIT_CHANGED_TEXT, true);
        }
        default:
            return true;
    }
}

bool CtlEditChar(const FrameMsgHdr* hdr, CtlEditRecord* record, const FrameMsgChar* ch) {
    if (record->readOnly)
        return true;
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

bool CtlEditMouseDown(const FrameMsgHdr* hdr, CtlEditRecord* record, const FrameMsgMouse* mouse) {
    if (mouse->button != 0)
        return true;
    const FrameId frameId = hdr->frameId;
    CCtlEditModel& model = record->model;
    if (model.Composing()) {
        CtlEditComplete(record);
        CtlEditRedraw(frameId);
        return true;
    }
    const bool hadFocus = FrameHasKeyFocus(frameId);
    record->press[0] = mouse->x;
    record->press[1] = mouse->y;
    if (mouse->flags & 1) {
        model.SelectWord();
    } else {
        const uint32_t index = CtlEditHitTest(frameId, record, hdr->styles, mouse->x);
        model.Select(index, (mouse->modifiers & CTL_EDIT_MOD_SHIFT) ? model.Anchor() : index);
        if (hadFocus)
            CtlEditRequestOsk(hdr, record);
    }
    return CtlEditChanged(hdr, record, CTL_EDIT_CHANGED_SELECTION, false);
}

void CtlEditMouseMove(const FrameMsgHdr* hdr, CtlEditRecord* record, const FrameMsgMouse* mouse) {
    if (!(mouse->buttons & 1) || record->model.Composing())
        return;
    const float dx = mouse->x - record->press[0], dy = mouse->y - record->press[1];
    if (dx * dx + dy * dy <= std::ldexp(1.0f, -23))
        return;
    const uint32_t index = CtlEditHitTest(hdr->frameId, record, hdr->styles, mouse->x);
    CtlEditChanged(hdr, record, record->model.Select(index, record->model.Anchor()), false);
}

bool CtlEditFocus(const FrameMsgHdr* hdr, CtlEditRecord* record, bool gained) {
    const FrameId frameId = hdr->frameId;
    CCtlEditModel& model = record->model;
    if (gained) {
        s_ctlEditImeOwner = frameId;
        CtlEditUpdateCapsWarning(hdr);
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
            }
            CtlEditGiveImeText(record);
        }
        CtlEditRequestOsk(hdr, record);
        return true;
    }
    if (s_ctlEditImeOwner == frameId)
        s_ctlEditImeOwner = 0;
    if (hdr->styles & CTL_EDIT_STYLE_PASSWORD)
        CtlEditHideCapsWarning(frameId);
    CtlEditImeOff(hdr, record);
    if (!FrameIsValid(frameId))
        return false;
    CtlEditCloseOsk(frameId, record);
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
        const float offset[2] = {layout->frame[0] - size[0] - 16, layout->frame[1] - size[1]};
        FrameSetRect(warning, offset, size);
    }
    const float inner = layout->clientWidth;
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
        if (x < 0)
            x = 0;
        x += nextX;
        const float offset[2] = {x, record->imePos[1] - size[1]};
        FrameSetRect(child, offset, size);
        nextX = x + size[0] - record->imePos[0] > 0 ? x + size[0] - record->imePos[0] : 0;
    }
    if (CtlEditOwnsIme(frameId, hdr->styles)) {
        float rect[4];
        CtlEditScreenRect(frameId, rect);
        OsInputImeSetCaretRect(int(rect[0]), int(rect[1]), int(rect[2]), int(rect[3]));
    }
    record->laidOut = true;
    if (record->oskPending)
        CtlEditRequestOsk(hdr, record);
}

void CtlEditCalcSize(const FrameMsgHdr* hdr, CtlEditRecord* record, const FrameMsgCalcSize* calc) {
    CtlEditBuildDisplay(record, hdr->styles);
    if (record->display.Count() == 0) {
        const float height = FrameTextStyleGetHeight(hdr->frameId, -1);
        calc->outSize[0] = calc->outSize[1] = height;
        return;
    }
    const float rect[4] = {0, 0, calc->availableWidth, calc->availableHeight};
    float bounds[4] = {0, 0, 0, 0};
    FrameMeasureText(hdr->frameId, record->display.Ptr(), record->display.Count(), rect,
                     CTL_EDIT_TEXT_LAYOUT, -1, bounds);
    calc->outSize[0] = bounds[2] - bounds[0];
    calc->outSize[1] = bounds[3] - bounds[1];
}

void CtlEditSetHint(FrameId frameId, CtlEditRecord* record, const char16_t* coded) {
    if (!coded || !coded[0]) {
        record->hint.Destroy();
        record->hintOffset = -1;
        CtlEditRedraw(frameId);
        return;
    }
    FrameRegisterMsg(frameId, FRAME_MSG_LANGUAGE);
    record->hint.SetCount(0);
    uint32_t length = 0;
    while (coded[length])
        ++length;
    record->hint.Append(coded, length);
    record->hint.Add(0);
    record->hintOffset = -1;
    FrameDecodeText(frameId, record->hint.Ptr(), 0);
}

void CtlEditDestroy(FrameId frameId, CtlEditRecord* record) {
    CtlEditCloseOsk(frameId, record);
    FrameUnregisterMsg(frameId, FRAME_MSG_LANGUAGE);
    if (s_ctlEditImeOwner == frameId)
        s_ctlEditImeOwner = 0;
    for (HGrMaterial material : record->materials)
        if (material)
            HandleClose(HandleFrom(material));
    delete record;
}

}  // namespace

float CtlEditScroll(float stored, float width, float gap, float textWidth, float caretX,
                    float otherX) {
    if (textWidth < width - gap)
        return gap;
    float s = stored;
    for (int pass = 0; pass < 2; ++pass) {
        const float x = pass == 0 ? otherX : caretX;
        const float over = s + x - width;
        if (over > 0) {
            s -= std::ceil(over / CTL_EDIT_SCROLL_STEP) * CTL_EDIT_SCROLL_STEP;
        } else {
            const float under = gap - (s + x);
            if (under > 0)
                s += (pass == 0 ? std::floor(under / CTL_EDIT_SCROLL_STEP)
                                : std::ceil(under / CTL_EDIT_SCROLL_STEP)) *
                     CTL_EDIT_SCROLL_STEP;
        }
    }
    const float low = width - textWidth;
    if (s < low)
        s = low;
    return s < gap ? s : gap;
}

uint32_t CtlEditProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    auto* record = hdr->param ? reinterpret_cast<CtlEditRecord*>(*hdr->param) : nullptr;
    const FrameId frameId = hdr->frameId;
    if (!record && hdr->msgId != FRAME_MSG_CLASS_CREATE && hdr->msgId != FRAME_MSG_CREATE)
        return FrameDefProc(hdr, p1, p2);
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: {
            const auto* create = reinterpret_cast<const FrameClassCreate*>(p1);
            const uint32_t styles = *create->styles;
            ASSERT_TEXT(
                !((styles & CTL_EDIT_STYLE_ENABLE_IME) && (styles & CTL_EDIT_STYLE_PASSWORD)),
                "!( (*msg.styles & CTL_EDIT_STYLE_ENABLE_IME) && (*msg.styles & "
                "CTL_EDIT_STYLE_PASSWORD) )");
            ASSERT_TEXT(!((styles & CTL_EDIT_STYLE_MULTIWORD) &&
                          !(styles & (CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC))),
                        "!( (*msg.styles & CTL_EDIT_STYLE_MULTIWORD) && !(*msg.styles & "
                        "(CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC)) )");
            ASSERT_TEXT(
                !((styles & CTL_EDIT_STYLE_MULTIWORD) && (styles & CTL_EDIT_STYLE_NO_WHITESPACE)),
                "!( (*msg.styles & CTL_EDIT_STYLE_MULTIWORD) && (*msg.styles & "
                "CTL_EDIT_STYLE_NO_WHITESPACE) )");
            *create->baseProc = CtlDefProc;
            *create->styles |= CTL_STYLE_TAB_STOP;
            break;
        }
        case FRAME_MSG_CREATE:
            record = new CtlEditRecord;
            record->model.styles = hdr->styles;
            *hdr->param = reinterpret_cast<uintptr_t>(record);
            break;
        case FRAME_MSG_POST_CREATE: {
            const float zero[2] = {0, 0};
            FrameSetRenderOffset(frameId, zero);
            FrameSetGamepadFlags(frameId,
                                 FRAME_GAMEPAD_ACTIONS | FRAME_GAMEPAD_FOCUSABLE |
                                     FRAME_GAMEPAD_FLICK_TARGET | FRAME_GAMEPAD_AUTO_SNAP,
                                 0);
            break;
        }
        case FRAME_MSG_DESTROY:
            *hdr->param = 0;
            CtlEditDestroy(frameId, record);
            break;
        case FRAME_MSG_DRAW_ELEMENT:
            CtlEditDrawElement(hdr, record, reinterpret_cast<const FrameMsgDrawElement*>(p1));
            return 0;
        case FRAME_MSG_DRAW:
            record->model.styles = hdr->styles;
            CtlEditDraw(hdr, record, reinterpret_cast<const FrameMsgDraw*>(p1));
            if (!FrameIsValid(frameId))
                return 0;
            break;
        case FRAME_MSG_CHAR:
            record->model.styles = hdr->styles;
            if (!CtlEditChar(hdr, record, reinterpret_cast<const FrameMsgChar*>(p1)))
                return 0;
            break;
        case FRAME_MSG_KEY_DOWN:
            record->model.styles = hdr->styles;
            if (!CtlEditKeyDown(hdr, record, reinterpret_cast<const FrameMsgKey*>(p1)))
                return 0;
            break;
        case FRAME_MSG_KEY_FOCUS:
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
        case FRAME_MSG_GAMEPAD_ACTION: {
            const auto* action = reinterpret_cast<const FrameMsgGamepadAction*>(p1);
            if (action && action->action == FRAME_GAMEPAD_ACTION_ACTIVATE) {
                CtlEditRequestOsk(hdr, record);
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
                record->model.ComposeCursor(words[0], words[2] == words[0] ? words[1] : words[2]);
                CtlEditRedraw(frameId);
            }
            break;
        }
        case FRAME_MSG_IME_COMPOSITION: {
            const auto* comp = reinterpret_cast<const FrameMsgImeComposition*>(p1);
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
            if (decoded->tag != 0 || record->hint.Count() == 0)
                break;
            uint32_t coded = 0;
            while (coded < record->hint.Count() && record->hint[coded])
                ++coded;
            record->hint.SetCount(coded + 1);  // the coded part with its terminator
            record->hintOffset = int32_t(record->hint.Count());
            const char16_t* text = decoded->text ? decoded->text : u"";
            uint32_t length = 0;
            while (text[length])
                ++length;
            record->hint.Append(text, length);
            record->hint.Add(0);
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
                record->hintOffset = -1;
                FrameDecodeText(frameId, record->hint.Ptr(), 0);
            }
            break;
        case FRAME_MSG_TEXT_INPUT: {
            const auto* input = reinterpret_cast<const FrameMsgTextInput*>(p1);
            if (!record->oskShown || !input || input->requestId != record->oskHandle)
                break;
            CtlEditComplete(record);
            const char16_t* text = input->text ? input->text : u"";
            uint32_t length = 0;
            while (text[length])
                ++length;
            TArray<char16_t> clean;
            CtlEditCleanText(text, length, true, &clean);
            const uint32_t changed = record->model.SetText(clean.Ptr(), clean.Count());
            if (!CtlEditChanged(hdr, record, changed, true))
                return 0;
            break;
        }
        case FRAME_MSG_KEYBOARD_DISMISSED: {
            const auto* value = reinterpret_cast<const FrameMsgPair*>(p1);
            if (!record->oskShown || !value || value->first != record->oskHandle)
                break;
            record->oskShown = false;
            record->oskHandle = 0;
            FrameUnregisterMsg(frameId, FRAME_MSG_TEXT_INPUT);
            FrameUnregisterMsg(frameId, FRAME_MSG_KEYBOARD_DISMISSED);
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
            uint32_t length = record->model.Length() < max - 1 ? record->model.Length() : max - 1;
            length = record->model.Boundary(length);
            const char16_t* text = record->model.Text().Ptr();
            for (uint32_t i = 0; i < length; ++i)
                out[i] = text[i];
            if ((hdr->styles & CTL_EDIT_STYLE_MULTIWORD) && length == record->model.Length() &&
                length && CtlEditIsSpace(out[length - 1]))
                --length;
            out[length] = 0;
            return 0;
        }
        case CTL_EDIT_MSG_GET_TEXT_LENGTH: {
            ASSERT_TEXT(p2, "textLen");
            uint32_t length = record->model.Length();
            if ((hdr->styles & CTL_EDIT_STYLE_MULTIWORD) && length &&
                CtlEditIsSpace(record->model.Text().At(length - 1)))
                --length;
            *reinterpret_cast<uint32_t*>(p2) = length;
            return 0;
        }
        case CTL_EDIT_MSG_SET_CHAR_CLASSES: {
            const auto* classes = reinterpret_cast<const CtlEditCharClasses*>(p1);
            const uint32_t count = classes ? classes->count : 0;
            if (count == record->classes.Count() &&
                (!count || std::memcmp(classes->classes, record->classes.Ptr(),
                                       count * sizeof(uint32_t)) == 0))
                return 0;
            record->classes.SetCount(0);
            if (count)
                record->classes.Append(classes->classes, count);
            CtlEditRedraw(frameId);
            return 0;
        }
        case CTL_EDIT_MSG_SET_MAX_CHARS:
            ASSERT_TEXT(p1 >= 1, "charCount >= 1");
            if (record->model.SetMaxChars(uint32_t(p1)))
                CtlEditChanged(hdr, record, CTL_EDIT_CHANGED_TEXT, false);
            return 0;
        case CTL_EDIT_MSG_SET_READ_ONLY:
            record->readOnly = p1 ? 1 : 0;
            CtlEditComplete(record);
            CtlEditRedraw(frameId);
            return 0;
        case CTL_EDIT_MSG_SET_HINT:
            CtlEditSetHint(frameId, record, reinterpret_cast<const char16_t*>(p1));
            return 0;
        case CTL_EDIT_MSG_SET_SELECTION: {
            const auto* selection = reinterpret_cast<const CtlEditSelection*>(p1);
            ASSERT_TEXT(selection->caret < record->model.Length() + 1,
                        "selection.cursorIndex < m_text.Count()");
            ASSERT_TEXT(selection->anchor < record->model.Length() + 1,
                        "selection.selectionTermIndex < m_text.Count()");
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
            record->model.styles = hdr->styles;
            CtlEditChanged(hdr, record, record->model.SetText(text, length), false);
            return 0;
        }
        case CTL_EDIT_MSG_DRAW_TEXT: {
            const auto* text = reinterpret_cast<const FrameMsgText*>(p1);
            if (!FrameContentIsRebuilding(frameId, CTL_EDIT_LAYER_TEXT))
                return 0;
            FrameContentAddText(frameId, text->text, text->textLength, text->rect,
                                text->layoutFlags, -1, text->textFlags, 0, nullptr, nullptr,
                                CTL_EDIT_LAYER_TEXT);
            return 0;
        }
        case CTL_EDIT_MSG_QUERY_CAPS_WARNING:
        case CTL_EDIT_MSG_QUERY_CHILD_PROCS:
            return 0;
        case CTL_EDIT_MSG_GET_MODEL:
            *reinterpret_cast<const CCtlEditModel**>(p2) = &record->model;
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

void CtlEditGetText(FrameId frameId, char16_t* text, uint32_t maxChars) {
    ASSERT_TEXT(text, "text");
    FrameSendMsg(frameId, CTL_EDIT_MSG_GET_TEXT, maxChars, reinterpret_cast<uintptr_t>(text));
}

uint32_t CtlEditGetTextLength(FrameId frameId) {
    uint32_t length = 0;
    FrameSendMsg(frameId, CTL_EDIT_MSG_GET_TEXT_LENGTH, 0, reinterpret_cast<uintptr_t>(&length));
    return length;
}

void CtlEditSetText(FrameId frameId, const char16_t* text) {
    ASSERT_TEXT(text, "text");
    FrameSendMsg(frameId, CTL_EDIT_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(text), 0);
}

void CtlEditSetSelection(FrameId frameId, uint32_t caret, uint32_t anchor) {
    const CtlEditSelection selection = {caret, anchor};
    FrameSendMsg(frameId, CTL_EDIT_MSG_SET_SELECTION, reinterpret_cast<uintptr_t>(&selection), 0);
}

void CtlEditImeCommand(uint32_t op, uint32_t arg) {
    if (HGrDevice device = FrameGetDevice())
        GrDeviceWindowCommand(device, op, arg, 0);
}

void CtlEditEnableOnScreenKeyboard(bool enable) {
    s_ctlEditOskEnabled = enable;
}

FrameId CtlEditGetImeOwner() {
    return s_ctlEditImeOwner;
}

const CCtlEditModel* CtlEditGetModel(FrameId frameId) {
    const CCtlEditModel* model = nullptr;
    FrameSendMsg(frameId, CTL_EDIT_MSG_GET_MODEL, 0, reinterpret_cast<uintptr_t>(&model));
    return model;
}
