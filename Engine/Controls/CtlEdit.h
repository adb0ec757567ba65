// The edit control: the single-line text entry field. It keeps its text
// model (CtlEditModel.h) in a record on the class entry, handles keys,
// characters, the mouse, the clipboard (the OS layer's) and the input
// method's composition, draws its text, selection and caret through draw
// elements a skin may repaint, shows a coded hint while empty, masks
// passwords, warns about Caps Lock and reports changes to its parent.
//
// With CTL_EDIT_STYLE_MULTILINE the edit wraps its text into lines and
// shows a window of whole lines: Up and Down aim for a goal x that only
// horizontal moves change, Page Up and Page Down move by the displayed
// lines, Enter types a line feed, the wheel scrolls one line per event, and
// the scroll bar (child 0, hidden with CTL_EDIT_STYLE_NO_SCROLL_BAR) scrolls
// by lines, pages and positions. A line index (CtlEditLines.h) covers the
// whole text, however many lines it has; only the displayed lines are laid
// out. A set text puts the caret at 0 and the first line at the top.
//
// Children by code: 0 the multi-line edit's scroll bar (CtlScroll.h, or the
// procedure a skin gives for it), 1 the input-method candidate window (CtlImeCand.h),
// 2 the reading window (CtlImeReading.h), 3 the Caps Lock warning (a text
// control). One edit at a time owns the input method: the focused one with
// CTL_EDIT_STYLE_ENABLE_IME; its operations go to the framework's device
// as window commands (Base/Os/Ime.h's EImeCommand numbers).
//
// Password edits copy and cut nothing, and the text's storage is wiped
// whenever it is regrown or freed. While one has the key focus, typed input
// is secret: the edit installs the event recorder's question
// (EventSetSecretInputProc), so a run's record holds placeholders for it. Text from the clipboard,
// the input method and the on-screen keyboard is outside data: it is cleaned (lone surrogates
// become U+FFFD, CR LF becomes LF, zero units go) and held to the maximum; a surrogate pair is one
// character for the room, the caret, deletes and hit tests.
//
// The on-screen keyboard answers through FRAME_MSG_TEXT_INPUT (the whole
// text for the keyboard's request id, which replaces the edit's text) and
// FRAME_MSG_KEYBOARD_DISMISSED, both registered while it is shown: its
// characters never come as key presses, which the framework routes only to
// a frame that holds a key down.
#pragma once

#include "Engine/Controls/CtlEditModel.h"
#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

enum CtlEditMsg : uint32_t {
    CTL_EDIT_MSG_GET_READ_ONLY = 86,       // p2 uint32_t*
    CTL_EDIT_MSG_GET_TEXT = 87,            // p1 buffer units with terminator, p2 char16_t*
    CTL_EDIT_MSG_GET_TEXT_LENGTH = 88,     // p2 uint32_t*
    CTL_EDIT_MSG_SET_CHAR_CLASSES = 89,    // p1 const CtlEditCharClasses*
    CTL_EDIT_MSG_SET_MAX_CHARS = 90,       // p1 count, at least 1
    CTL_EDIT_MSG_SET_READ_ONLY = 91,       // p1 flag
    CTL_EDIT_MSG_SET_HINT = 92,            // p1 coded string or null
    CTL_EDIT_MSG_SET_SELECTION = 93,       // p1 const CtlEditSelection*
    CTL_EDIT_MSG_SET_TEXT = 94,            // p1 text
    CTL_EDIT_MSG_DRAW_TEXT = 95,           // hook, p1 FrameMsgText
    CTL_EDIT_MSG_QUERY_CAPS_WARNING = 96,  // hook, p2 CtlEditCapsWarning*
    CTL_EDIT_MSG_QUERY_CHILD_PROCS = 97,   // hook, p2 CtlEditChildProcs*
    CTL_EDIT_MSG_GET_MODEL = 98,           // p2 const CCtlEditModel** (tests, benchmarks)
};

enum CtlEditNotify : uint32_t {
    CTL_EDIT_NOTIFY_CHANGED = 7,
    CTL_EDIT_NOTIFY_FOCUS_GAINED = 8,
    CTL_EDIT_NOTIFY_FOCUS_LOST = 9,
    CTL_EDIT_NOTIFY_ENTER = 10,
    CTL_EDIT_NOTIFY_ESCAPE = 11,
    CTL_EDIT_NOTIFY_TAB = 12,
};

// Draw elements (a colour of 0 draws nothing).
enum CtlEditElement : uint32_t {
    CTL_EDIT_ELEMENT_BACKGROUND = 0,
    CTL_EDIT_ELEMENT_CARET = 1,
    CTL_EDIT_ELEMENT_CLASS_FIRST = 2,      // + character class
    CTL_EDIT_ELEMENT_ATTRIBUTE_FIRST = 5,  // + composition attribute
    CTL_EDIT_ELEMENT_IME_INDICATOR = 12,
    CTL_EDIT_ELEMENT_SELECTION = 13,
    CTL_EDIT_ELEMENTS = 14,
};
// Content layers.
constexpr uint32_t CTL_EDIT_LAYER_CLAUSES = 4;
constexpr uint32_t CTL_EDIT_LAYER_TEXT = 6;
constexpr uint32_t CTL_EDIT_LAYER_FOCUS = 7;
constexpr uint32_t CTL_EDIT_LAYER_SELECTION = 8;
constexpr uint32_t CTL_EDIT_LAYER_INDICATOR = 9;
// Scrolling moves the text in steps of this many units.
constexpr float CTL_EDIT_SCROLL_STEP = 80.0f;
// Children.
constexpr uint32_t CTL_EDIT_CHILD_SCROLL_BAR = 0;
constexpr uint32_t CTL_EDIT_CHILD_CANDIDATES = 1;
constexpr uint32_t CTL_EDIT_CHILD_READING = 2;
constexpr uint32_t CTL_EDIT_CHILD_CAPS_WARNING = 3;

struct CtlEditSelection {
    uint32_t caret;
    uint32_t anchor;
};
struct CtlEditCharClasses {
    uint32_t count;
    const uint32_t* classes;
};
// What a skin answers to CTL_EDIT_MSG_QUERY_CAPS_WARNING.
struct CtlEditCapsWarning {
    const char16_t* codedText;  // null: no warning
    FrameProcFn extraProc;      // pushed on the warning, or null
};
// Preset to the library's procedures; a skin may replace them.
struct CtlEditChildProcs {
    FrameProcFn candidateProc;
    FrameProcFn readingProc;
    FrameProcFn scrollProc;
};

uint32_t CtlEditProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// Copies the text (cut to maxChars - 1 units, never inside a pair).
void CtlEditGetText(FrameId frameId, char16_t* text, uint32_t maxChars);
uint32_t CtlEditGetTextLength(FrameId frameId);
void CtlEditSetText(FrameId frameId, const char16_t* text);
void CtlEditSetSelection(FrameId frameId, uint32_t caret, uint32_t anchor);
// The interface start-up's switch for the on-screen keyboard (off at first).
void CtlEditEnableOnScreenKeyboard(bool enable);
// An input-method operation (EImeCommand's numbers) to the framework's
// device, whose window carries it out.
void CtlEditImeCommand(uint32_t op, uint32_t arg);
// The edit that owns the input method, or 0.
FrameId CtlEditGetImeOwner();

// The horizontal scroll of a single-line edit: where the text starts for
// its width w in a frame of that width, with the caret at x1, the other
// selection end at x2 and the indicator gap; from the stored value.
float CtlEditScroll(float stored, float width, float gap, float textWidth, float caretX,
                    float otherX);

// The model of an edit frame, for tests and benchmarks.
const CCtlEditModel* CtlEditGetModel(FrameId frameId);
