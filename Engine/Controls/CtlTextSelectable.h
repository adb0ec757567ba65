// The selectable text: one row of a pick list. It shows a coded text decoded
// in the current language, or a plain text, optionally after a number label,
// paints a hover and selection background and asks its parent to select
// (notification 8) or activate (9) it; the parent, typically a selecting
// frame list (CtlFrameList.h), decides and selects it with
// CTL_TEXT_SELECTABLE_MSG_SELECT.
//
// The texts share one buffer (CCtlTextBuffer): the coded text with its
// terminator, then the decoded one. The resolved text is the decoded one
// (or the plain text); it is empty while a coded text waits for its decode.
//
// Drawing goes through messages the item sends itself (96 the text, 97 the
// label, 98 the background), so a class pushed above may draw differently.
//
// Invariants: only a selectable item is selected (it reports notification 7
// when it becomes unselectable, disabled or hidden while selected, so its
// list can move the selection off it); an unselectable item ignores
// presses, hovers and releases.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

template <class T>
class TArray;

constexpr uint32_t CTL_TEXT_SELECTABLE_STYLE_ACTIVATE_ON_RELEASE = 0x2000;
constexpr uint32_t CTL_TEXT_SELECTABLE_STYLE_SINGLE_LINE = 0x4000;  // an empty text measures a line
constexpr uint32_t CTL_TEXT_SELECTABLE_STYLE_SELECT_ON_HOVER = 0x8000;

enum CtlTextSelectableMsg : uint32_t {
    CTL_TEXT_SELECTABLE_MSG_DESELECT = 86,
    CTL_TEXT_SELECTABLE_MSG_SELECT = 87,
    CTL_TEXT_SELECTABLE_MSG_GET_LABEL = 88,       // p2 CtlTextSelectableLabel*
    CTL_TEXT_SELECTABLE_MSG_GET_SELECTABLE = 89,  // p2 uint32_t*
    CTL_TEXT_SELECTABLE_MSG_GET_SELECTED = 90,    // p2 uint32_t*
    CTL_TEXT_SELECTABLE_MSG_GET_TEXT =
        91,  // p2 TArray<char16_t>*: the resolved text and a terminator
    CTL_TEXT_SELECTABLE_MSG_SET_LABEL = 92,        // p1 const CtlTextSelectableLabel*
    CTL_TEXT_SELECTABLE_MSG_SET_SELECTABLE = 93,   // p1 flag
    CTL_TEXT_SELECTABLE_MSG_SET_CODED_TEXT = 94,   // p1 coded text or null (clears)
    CTL_TEXT_SELECTABLE_MSG_SET_TEXT = 95,         // p1 plain text or null (clears)
    CTL_TEXT_SELECTABLE_MSG_DRAW_TEXT = 96,        // hook, p1 FrameMsgText
    CTL_TEXT_SELECTABLE_MSG_DRAW_LABEL = 97,       // hook, p1 FrameMsgText
    CTL_TEXT_SELECTABLE_MSG_DRAW_BACKGROUND = 98,  // hook, p1 const FrameMsgDraw*
};
enum CtlTextSelectableNotify : uint32_t {
    CTL_TEXT_SELECTABLE_NOTIFY_UNSELECTABLE = 7,  // was selected, became unselectable
    CTL_TEXT_SELECTABLE_NOTIFY_SELECT_REQUEST = 8,
    CTL_TEXT_SELECTABLE_NOTIFY_ACTIVATE = 9,        // p1 the FrameMsgMouse record
    CTL_TEXT_SELECTABLE_NOTIFY_TEXT_RESOLVED = 10,  // p1 the decode tag
};
constexpr int32_t CTL_TEXT_SELECTABLE_NO_LABEL = -1;

struct CtlTextSelectableLabel {
    int32_t number;  // CTL_TEXT_SELECTABLE_NO_LABEL: none
    float width;
};

// Create parameter: a coded text or null.
uint32_t CtlTextSelectableProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// Empties text, then fills it with the resolved text and a terminator.
void CtlTextSelectableGetText(FrameId frameId, TArray<char16_t>* text);
void CtlTextSelectableSetLabel(FrameId frameId, int32_t number, float width);
void CtlTextSelectableSetText(FrameId frameId, const char16_t* text);
void CtlTextSelectableSetCodedText(FrameId frameId, const char16_t* codedText);
bool CtlTextSelectableIsSelected(FrameId frameId);
// The lists' sort predicate: non-zero when a's resolved text sorts after
// b's by StrCmpNatural. A selectable text's resolved text is read from its
// record, with no message (the frames are looked up in a table the items
// keep by frame id); a frame of another class is asked with
// CTL_TEXT_SELECTABLE_MSG_GET_TEXT.
uint32_t CtlTextSelectableCompareFrames(FrameId a, FrameId b);
