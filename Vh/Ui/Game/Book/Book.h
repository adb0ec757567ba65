// The book window, the game view's child 10 (see Book.cpp).
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// Game UI messages the window takes besides the item client's.
constexpr uint32_t BK_UI_BOOK_CLOSE = 0xf3;          // {sound file}
constexpr uint32_t BK_UI_BOOK_OPEN = 0xf4;           // {book item, sound file}
constexpr uint32_t BK_UI_PREF_FLAG_CHANGED = 0x141;  // {pref, value}

// EX 86 with p1 const uint32_t[2] {book item, sound file}: open that book.
uint32_t BkMainProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);  // child 10
