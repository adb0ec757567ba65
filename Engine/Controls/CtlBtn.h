// The push button, check box and radio button. A button keeps a pushed state
// (a left press under way, following the pointer's inside flag while held)
// and a checked state (changed only by clicks and CTLBTN_MSG_SET_CHECKED).
// A click comes from a release inside (or the press with
// CTLBTN_STYLE_CLICK_ON_PRESS), a key that reaches the button, or
// CTLBTN_MSG_PRESS; a disabled button ignores every click. A click toggles a
// check box, checks a radio button and unchecks the other radio buttons of
// its group (siblings from the previous CTLBTN_STYLE_GROUP_START up to the
// next one, ended early by a sibling that is not a button), then notifies.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t CTLBTN_STYLE_CANCEL = 0x2000;   // Escape, over the focus
constexpr uint32_t CTLBTN_STYLE_DEFAULT = 0x4000;  // Enter over the focus, Space
constexpr uint32_t CTLBTN_STYLE_CHECK = 0x10000;   // a click toggles the check
constexpr uint32_t CTLBTN_STYLE_CLICK_ON_PRESS = 0x20000;
constexpr uint32_t CTLBTN_STYLE_NO_BOX = 0x40000;
constexpr uint32_t CTLBTN_STYLE_RADIO = 0x80000;
constexpr uint32_t CTLBTN_STYLE_GROUP_START = 0x100000;
constexpr uint32_t CTLBTN_STYLE_KEYS_UNFOCUSED = 0x800000;  // Enter and Space without flags

enum CtlBtnMsg : uint32_t {
    CTLBTN_MSG_PRESS = 86,             // a click unless pushed
    CTLBTN_MSG_SET_CHECKED = 87,       // p1 flag; no notification
    CTLBTN_MSG_GET_CHECKED = 88,       // p2 uint32_t*
    CTLBTN_MSG_GET_PUSHED = 89,        // p2 uint32_t*
    CTLBTN_MSG_SET_TEXT = 92,          // p1 coded caption
    CTLBTN_MSG_SET_DECODED_TEXT = 94,  // p1 plain caption
};
enum CtlBtnNotify : uint32_t {
    CTLBTN_NOTIFY_CLICKED = 7,
    CTLBTN_NOTIFY_CHECKED = 8,
    CTLBTN_NOTIFY_UNCHECKED = 9,
};

// Create parameter: a coded caption or null.
uint32_t CtlBtnProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

void CtlBtnPress(FrameId frameId);
void CtlBtnSetChecked(FrameId frameId, bool checked);
bool CtlBtnGetChecked(FrameId frameId);
bool CtlBtnGetPushed(FrameId frameId);
void CtlBtnSetDecodedText(FrameId frameId, const char16_t* text);
