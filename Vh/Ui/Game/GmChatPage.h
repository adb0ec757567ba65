// Two small controls of the HUD's chat window: the chat page, a tabbed page
// control (the game's, UiCtlPageProc) whose tabs wear the chat's own tab
// art, and the chat button, a game button that shows one picture of the
// chat's state instead of its face.
//
// Chat page: GM_CHAT_PAGE_MSG_SET_STATE (p1 the chat state) stores the
// state and redraws when it changed; the page's mouse flags are cleared.
// Chat button: GM_CHAT_BTN_MSG_SET_STATE (p1 0..3) likewise; states 0 and 1
// show pictures 0 and 1, state 2 picture 1, state 3 (the initial one)
// nothing at all, not even the button's face. It gives no margins.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

uint32_t GmChatPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmChatPageTabProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmChatBtnProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

constexpr uint32_t GM_CHAT_PAGE_MSG_SET_STATE = FRAME_MSG_EX + 9;  // 95
constexpr uint32_t GM_CHAT_BTN_MSG_SET_STATE = FRAME_MSG_EX + 11;  // 97
constexpr uint32_t GM_CHAT_STATE_NONE = 3;
constexpr uint32_t GM_CHAT_PAGE_ART_TAB = 134756;  // 32 x 32
constexpr uint32_t GM_CHAT_BTN_ART = 143014;       // 64 x 64: two 40 x 32 pictures
