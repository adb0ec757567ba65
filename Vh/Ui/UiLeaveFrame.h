// The first form of a window that only offers a way back: a full frame with
// one button (text 24) whose press notifies the window's parent with the
// given code. The store and character creation use it until they are built.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

constexpr uint32_t UI_LEAVE_FRAME_BUTTON = 1;
constexpr uint32_t UI_LEAVE_FRAME_TEXT = 24;

// The frame procedure's work for FRAME_MSG_CREATE and FRAME_MSG_NOTIFY;
// true when the message was handled.
bool UiLeaveFrameHandle(const FrameMsgHdr* hdr, uintptr_t p1, uint32_t leaveCode);
