// The labelled edit box: a game edit box (child 0, UiCtlEditProc) with a
// marked-up label (child 1, CtlTextMlProc, no mouse input) in front of it,
// laid out in one row: the label at its natural width, vertically centred,
// then the edit box taking the rest. The control stands in for its edit box:
// the edit box's notifications 7..12 reach the control's parent as the
// control's own (with the same p1 and p2), the edit box's class messages
// (UI_LABEL_EDIT_MSG_FIRST_EDIT..LAST_EDIT) are sent on to it, and enabling
// the control enables the edit box alike. Other notifications, and all of
// the label's, stop here.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// The create parameter (a pointer to one): the edit box's styles (0x300 is
// added) and the label's coded text (null: no label).
struct UiCtlLabelEditParam {
    uint32_t editStyles;
    const char16_t* label;
};

constexpr uint32_t UI_LABEL_EDIT_CHILD_EDIT = 0;
constexpr uint32_t UI_LABEL_EDIT_CHILD_LABEL = 1;
// Messages sent on to the edit box.
constexpr uint32_t UI_LABEL_EDIT_MSG_FIRST_EDIT = FRAME_MSG_EX;      // 86
constexpr uint32_t UI_LABEL_EDIT_MSG_LAST_EDIT = FRAME_MSG_EX + 11;  // 97
// p2 a float[2] receiving the label's natural size (0 x 0 without a label).
constexpr uint32_t UI_LABEL_EDIT_MSG_GET_LABEL_SIZE = FRAME_MSG_EX + 12;  // 98
// p1 a const uint32_t* ARGB colour of the label's text.
constexpr uint32_t UI_LABEL_EDIT_MSG_SET_LABEL_COLOR = FRAME_MSG_EX + 13;  // 99
// The edit box's notifications passed on.
constexpr uint32_t UI_LABEL_EDIT_NOTIFY_FIRST = 7;
constexpr uint32_t UI_LABEL_EDIT_NOTIFY_LAST = 12;

uint32_t UiCtlLabelEditProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The label's natural size {width, height}.
void UiCtlLabelEditGetLabelSize(FrameId frameId, float size[2]);
