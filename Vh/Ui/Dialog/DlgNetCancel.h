// The network wait box "DlgNetCancel": the cancel box a window creates
// while one of its requests runs. It is the game's message dialog (hidden
// at first, kept open after its button) with the cancel caption and the
// waiting message, the game dialog's class pushed over it. It shows itself
// and takes the keyboard focus when its frame timer 0 fires, 3 seconds
// after creation (at once with parameter flag 7); its cancel button
// notifies its parent with DLG_NET_CANCEL_NOTIFY_CANCEL.
//
// Invariants: the box owns frame timer 0 alone (any other code is a broken
// contract and asserts); event thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t DLG_NET_CANCEL_NOTIFY_CANCEL = 8;
constexpr uint32_t DLG_NET_CANCEL_TEXT_CANCEL = 24;
constexpr uint32_t DLG_NET_CANCEL_TEXT_MESSAGE = 342;
constexpr float DLG_NET_CANCEL_DELAY_SECONDS = 3.0f;
// The parameter flag that shows the box at once.
constexpr uint32_t DLG_NET_CANCEL_PARAM_AT_ONCE = 7;

uint32_t DlgNetCancelProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
