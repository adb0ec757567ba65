// The credits roll: the credits of one chapter as a list of credit
// categories (CreditsCategoryProc, one item per credit record, item code its
// 1-based position). Two forms:
//
// - the roll (plain style): the list scrolls upward over the game view at
//   GM_CREDITS_SPEED units per second of the millisecond clock (a slow frame
//   rate does not slow it), starting just below the frame's lower edge, and
//   the frame destroys itself once the list's last line has passed the
//   upper edge, that is after moving the frame's height plus the list's;
// - the dialog (GM_CREDITS_STYLE_DIALOG): a scrolling view of the list under
//   a drop list of the chapters 1..5; choosing one refills the list and
//   keeps the dialog open.
//
// GM_CREDITS_MSG_SHOW_CHAPTER (p1 chapter) shows a chapter in either form.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/FrameMsgDefs.h"

#include <cstdint>

constexpr uint32_t GM_CREDITS_STYLE_DIALOG = 0x1000;
constexpr uint32_t GM_CREDITS_MSG_SHOW_CHAPTER = FRAME_MSG_EX;
constexpr float GM_CREDITS_SPEED = 16.0f;
constexpr uint32_t GM_CREDITS_CHILD_LIST = 0;  // the roll's list, the dialog's view
constexpr uint32_t GM_CREDITS_CHILD_CHAPTERS = 1;
constexpr uint32_t GM_CREDITS_CHAPTER_FIRST = 1;
constexpr uint32_t GM_CREDITS_CHAPTER_LAST = 5;

uint32_t GmCreditsRollProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The list of credit categories of either form (0 while none).
FrameId GmCreditsGetList(FrameId frame);
