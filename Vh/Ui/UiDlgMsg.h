// The game's message dialog: the engine's message dialog (DlgMsgProc) with
// the game's buttons (UiCtlBtnProc over children 2 to 6, the check box
// included) and the game's scrolling view over its text, holding the
// gamepad focus while it is open. Windows create it with UiDlgMsgProc
// (usually with UiCtlDlgProc pushed on top) and set its texts, buttons and
// check box with the message dialog's control messages (Engine/Dialog/DlgMsg.h).
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// The dialog's gamepad flags.
constexpr uint32_t UI_DLG_MSG_GAMEPAD_FLAGS = 72;

uint32_t UiDlgMsgProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// Adds b to a in place, component by component, and copies the sum to out,
// which it returns.
struct UiRect4f {
    float v[4];
};
UiRect4f* Rect4fAdd(UiRect4f* out, UiRect4f* a, const UiRect4f* b);
