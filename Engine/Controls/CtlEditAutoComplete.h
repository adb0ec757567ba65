// The auto-complete edit: an edit control (CtlEdit.h) that completes what is
// typed from a set of coded words its owner gives. Its procedure names
// CtlEditProc as its base, so one frame is both.
//
// While the edit has the keyboard focus it shows a drop-down list below
// itself (above when there is no room below): child 0 of the edit, a
// scrolling view (CtlView.h) whose page is a selecting frame list
// (CtlFrameList.h) of selectable texts (CtlTextSelectable.h), one per word,
// sorted by their decoded texts. An item is shown once its text is decoded
// and begins with the typed text (case folded). Typing forward completes the
// text inline with the first shown word and selects the completed tail, so
// further typing replaces it; Up and Down walk the shown words, and Down
// past the last one (Up past the first) gives back the typed text. Losing
// the focus destroys the list; with CTL_EDIT_AUTO_COMPLETE_STYLE_SHOW_ALWAYS
// it is also shown while the text is empty.
//
// The words are kept by their coded text, case folded: setting a word set
// keeps the entries, ids and items of the words that stay. The reading of a
// word buffer never passes its given length; a word cut by the length ends
// there.
//
// Refusals (each logged once, never asserted): the class is pushed on a
// frame that is not an edit, on a multi-line edit (CTL_EDIT_STYLE_MULTILINE:
// its scroll bar owns child code 0) or on a frame whose child 0 is taken;
// it then stays in the chain without a record and passes every message on
// (a word set sent to it is dropped). A child 0 that another class makes
// later turns the completion off for the frame's life instead of asserting.
//
// Message 98 with a null record is not a word set: it goes on to the edit
// (its model query, CTL_EDIT_MSG_GET_MODEL, shares the number).
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t CTL_EDIT_AUTO_COMPLETE_STYLE_SHOW_ALWAYS = 0x8000000;

enum CtlEditAutoCompleteMsg : uint32_t {
    CTL_EDIT_AUTO_COMPLETE_MSG_SET_WORDS = 98,   // p1 const CtlEditAutoCompleteWords*
    CTL_EDIT_AUTO_COMPLETE_MSG_QUERY_LIST = 99,  // hook, p2 CtlEditAutoCompleteList*
};

// The candidate list's child code.
constexpr uint32_t CTL_EDIT_AUTO_COMPLETE_CHILD_LIST = 0;

// A word set: zero-terminated coded strings one after another, read up to
// length characters (a last string without a terminator ends there).
struct CtlEditAutoCompleteWords {
    const char16_t* buffer;
    uint32_t length;
};

// What the edit asks of itself (a skin may answer) before it creates or
// places the list; preset to the defaults below.
struct CtlEditAutoCompleteList {
    FrameProcFn itemProc;  // CtlTextSelectableProc; null: no items
    FrameProcFn listProc;  // CtlViewProc; null: no list
    float xOffset;         // 0
    float widthExtra;      // 0
    float gapAbove;        // 0: between the edit's top and a list placed above it
    float gapBelow;        // 0: between the edit's bottom and a list placed below it
    float maxHeight;       // 100
};

uint32_t CtlEditAutoCompleteProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

void CtlEditAutoCompleteSetWords(FrameId frameId, const char16_t* buffer, uint32_t length);
// The list's page (the frame list), or 0 while there is no list.
FrameId CtlEditAutoCompleteGetListPage(FrameId frameId);
