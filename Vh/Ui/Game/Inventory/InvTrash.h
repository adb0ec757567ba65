// The trash of the bags bar: an item or bag dropped on it is destroyed after
// the player confirms (the confirmation box is the trash's child 0 and keeps
// the item in its user word); the other button closes the box and nothing
// happens. In the touch layout the item action panel's destroy request
// (UI_MSG_INV_DESTROY_REQUEST) asks the same question.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t INV_TRASH_ART = 122676;
constexpr uint32_t INV_TRASH_CHILD_CONFIRM = 0;
constexpr uint32_t INV_TRASH_CONFIRM_STYLES = 0x289010;
constexpr uint32_t INV_TRASH_TEXT_QUESTION = 793;  // {10: the item's name}
constexpr uint32_t INV_TRASH_TEXT_DESTROY = 23;
constexpr uint32_t INV_TRASH_TEXT_CANCEL = 24;

uint32_t InvTrashProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
