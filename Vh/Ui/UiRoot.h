// The interface's root frame "Root": the top of every window of the game.
// It owns the main window's buttons (exit, restore, minimise), the mock
// device's bezel, the game frame (child 2, where the interface's state
// machine runs), the network graphs of its debug overlay, the hourly rating
// notice and the play-time notice, the launching of web pages with the
// warning dialog that may come first, the interface scale after a screen
// change, the per-frame chores of the download, the message queue and the
// "stress" self-test, and the screenshot key (UiScreen.h: the shot is taken
// when the next frame has been rendered; with Shift, without the interface).
//
// Web pages: only http and https addresses are opened, by the OS layer's
// opener (a fixed program given the address as one argument, no shell);
// anything else is refused with a log line, whatever asked for it.
//
// Invariants:
// - At most one root exists (asserted); it lives from UiCreateRoot to the
//   frame framework's shutdown.
// - The network graphs exist from the first toggle of the overlay to the
//   root's destruction; the URL warning dialog's copy of its address lives
//   exactly as long as the dialog.
#pragma once

#include "Engine/Frame/Frame.h"

#include <cstdint>

// Game UI messages of the root.
constexpr uint32_t UI_MSG_AGENT_INIT_REPORTING = FRAME_MSG_GAME + 0x13;
constexpr uint32_t UI_MSG_GAME_SESSION = FRAME_MSG_GAME + 0x50;  // p1 uint32_t[2] {a, b}
constexpr uint32_t UI_MSG_GAME_LEAVE = FRAME_MSG_GAME + 0x9d;
constexpr uint32_t UI_MSG_RATING_START = FRAME_MSG_GAME + 0x147;
constexpr uint32_t UI_MSG_RATING_STOP = FRAME_MSG_GAME + 0x148;
constexpr uint32_t UI_MSG_LAUNCH_URL = FRAME_MSG_GAME + 0x183;           // p1 URL (UTF-8)
constexpr uint32_t UI_MSG_URL_LAUNCH_DECLINED = FRAME_MSG_GAME + 0x184;  // p1 URL
constexpr uint32_t UI_MSG_URL_OPENED = FRAME_MSG_GAME + 0x185;           // p1 URL

// Children of the root by code.
constexpr uint32_t UI_ROOT_CHILD_GAME = 2;
constexpr uint32_t UI_ROOT_CHILD_MOCK_DEVICE = 3;
constexpr uint32_t UI_ROOT_CHILD_BTN_EXIT = 4;
constexpr uint32_t UI_ROOT_CHILD_BTN_RESTORE = 5;
constexpr uint32_t UI_ROOT_CHILD_BTN_MIN = 6;
constexpr uint32_t UI_ROOT_CHILD_RATING = 7;
constexpr uint32_t UI_ROOT_CHILD_URL_WARNING = 9;

// Window button styles: the image row (exit by default).
constexpr uint32_t UI_WINDOW_BTN_MIN = 0x1000000;
constexpr uint32_t UI_WINDOW_BTN_RESTORE = 0x2000000;

// Creates the root (once, after UiStartup, on the mock device it chose).
void UiCreateRoot();
bool UiHasRoot();
FrameId UiGetRoot();  // 0 when none

// Broadcasts UI_MSG_LAUNCH_URL with the address of a URL table id.
void UiLaunchUrlId(unsigned urlId);
void UiLaunchUrl(const char* url);
void UiLaunchUrlW(const char16_t* url);
// True for an address of the game's wiki (its warning preference applies).
bool UiIsWikiUrl(const char* url);
// Opens the address at once, or after the warning dialog when the player
// wants to be warned for its kind.
void UiRootLaunchUrl(FrameId root, const char* url);
// Minimises a fullscreen game, opens the address, broadcasts
// UI_MSG_URL_OPENED.
void UiRootOpenUrl(const char* url);

// The frame procedures of the root and its children.
uint32_t UiRootProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiWindowButtonProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiRatingNoticeProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiMockDeviceProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The game's message dialog (UiDlgMsgProc with UiCtlDlgProc pushed), as the
// URL warning uses it.
FrameId UiCreateMsgDialog(FrameId parent, uint32_t styles, uint32_t childCode);

// The network graphs of the debug overlay (null while off).
constexpr uint32_t UI_NET_GRAPHS = 3;
uintptr_t UiRootGetNetGraph(uint32_t index);
