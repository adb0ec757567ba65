// The game's controls in their first form: each is a thin frame procedure
// that names the engine control it dresses as its base class on
// FRAME_MSG_CLASS_CREATE, so that a window creates a button, an edit box, a
// drop list, tabbed pages, a scrolling view, a progress bar or a slider
// with the game's procedure and gets the engine's behaviour, messages and
// notifications below it. The game's skins (art, sounds, the tooltip, the
// title bar) come later in the same procedures; callers do not change.
//
// - UiCtlBtnProc (CtlBtnProc), UiCtlEditProc (CtlEditProc),
//   UiCtlDropListProc (CtlDropListProc), UiCtlPageProc (CtlPageProc),
//   UiCtlViewProc (CtlViewProc), UiCtlSliderProc (CtlSliderProc: range
//   message 86 {min, max}, position 87, notifies 8 with the new position),
//   UiCtlProgressProc (CtlProgressProc; the stat bar's own messages
//   UI_CTL_PROGRESS_MSG_FIRST..LAST are taken and kept for the skin).
// - UiCtlDlgProc, pushed over a dialog's frame (FramePushClass, the class
//   flags being the dialog style): CtlDefDlgProc below it, the title text,
//   the margins of the game's dialog, and with UI_CTL_DLG_STYLE_CLOSE the
//   close keys (Escape and the close-dialog key command) close it through
//   FrameClose, so a window that refuses FRAME_MSG_CLOSE stays open.
// - UiCtlUrlProc: a text button whose click launches the URL table entry
//   given as create parameter, through the launcher the UI shell installs
//   (UiCtlUrlSetLaunchProc; unset, a click logs an error).
// - UiCtlHideUiProc: the hide-interface toggle, a check box.
// - UiCtlModeIconProc: message 86 the icon (0..3, UI_MODE_ICONS none), 87
//   the lit state; draws nothing yet.
// - UiCtlBackgroundProc: the standard background art pushed over a frame,
//   chosen by its class flags, and the margins inside its border.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

uint32_t UiCtlBtnProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiCtlViewProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiCtlEditProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiCtlDropListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiCtlPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiCtlSliderProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiCtlProgressProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiCtlDlgProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiCtlUrlProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiCtlHideUiProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiCtlModeIconProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiCtlBackgroundProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The dialog's helpers: the collapsed state (position flag 0x20); the close
// keys from the style (or from the two conditions of a window that draws its
// own frame) and the collapsed state; the large layout's placement over the
// screen; the procedure of the one dimming backdrop below large dialogs.
bool UiCtlDlgIsCollapsed(FrameId frameId);
void UiCtlDlgUpdateCloseKeys(FrameId frameId, uint32_t style);
void UiCtlDlgSetCloseKeys(FrameId frameId, bool closable, bool keysAllowed);
void UiCtlDlgPlaceLarge(FrameId frameId);
uint32_t UiCtlDlgBackdropProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The stat bar's messages above the engine progress control's.
constexpr uint32_t UI_CTL_PROGRESS_MSG_FIRST = FRAME_MSG_EX + 10;  // 96
constexpr uint32_t UI_CTL_PROGRESS_MSG_LAST = FRAME_MSG_EX + 15;   // 101

// Dialog styles (the class flags of the UiCtlDlgProc entry).
constexpr uint32_t UI_CTL_DLG_STYLE_CLOSE = 0x001;     // close button and close keys
constexpr uint32_t UI_CTL_DLG_STYLE_NO_KEYS = 0x002;   // no close keys, even with 0x001
constexpr uint32_t UI_CTL_DLG_STYLE_RESIZE_X = 0x008;  // implies the title bar
constexpr uint32_t UI_CTL_DLG_STYLE_RESIZE_Y = 0x010;  // implies the title bar
constexpr uint32_t UI_CTL_DLG_STYLE_THIN = 0x020;      // without the outer border
constexpr uint32_t UI_CTL_DLG_STYLE_TITLE = 0x040;
constexpr uint32_t UI_CTL_DLG_STYLE_NO_NOTICE = 0x004;  // no placement notice after a drag
constexpr uint32_t UI_CTL_DLG_STYLE_TINT = 0x080;       // translucent, only without title bar
constexpr uint32_t UI_CTL_DLG_STYLE_COLLAPSE = 0x100;   // collapse button left of the close one
// Set by the procedure on every message (never stored) when the stored flags
// hold the title bar and the mobile HUD feature is on.
constexpr uint32_t UI_CTL_DLG_STYLE_LARGE = 0x200;
// A dialog was moved, resized or collapsed by the player: p1 const FrameId*.
constexpr uint32_t UI_MSG_DLG_PLACED = FRAME_MSG_GAME + 0x84;
// The dialog's fill colour: p1 const uint32_t* ARGB (alpha 0: none).
constexpr uint32_t UI_CTL_DLG_MSG_SET_FILL = 0x7fffffff;
// Archive art of the dialog (sizes in the comments).
constexpr uint32_t UI_CTL_DLG_ART_PLAIN = 219410;          // 128 x 128, no title bar
constexpr uint32_t UI_CTL_DLG_ART_TITLE = 219411;          // 128 x 32, the title strip
constexpr uint32_t UI_CTL_DLG_ART_BODY = 219412;           // 128 x 128, fixed size
constexpr uint32_t UI_CTL_DLG_ART_BODY_FILLED = 219413;    // 128 x 128, resizable, filled
constexpr uint32_t UI_CTL_DLG_ART_BODY_RESIZE_X = 219414;  // 128 x 128
constexpr uint32_t UI_CTL_DLG_ART_BODY_RESIZE_Y = 219415;  // 128 x 128
constexpr uint32_t UI_CTL_DLG_ART_BODY_RESIZE = 219416;    // 128 x 128, both ways
constexpr uint32_t UI_CTL_DLG_ART_BUTTONS = 219417;        // 128 x 16: eight 16 x 16 images
// The key command that closes the topmost dialog.
constexpr uint32_t UI_CTL_DLG_KEY_CLOSE = 302;
// The preference flag that keeps Escape from closing dialogs.
constexpr uint32_t UI_CTL_DLG_PREF_FLAG_NO_ESCAPE = 69;

// The URL control's launcher: the URL table id of the control's create
// parameter. The UI shell installs UiLaunchUrlId; null removes it.
using UiCtlUrlLaunchProc = void (*)(unsigned urlId);
void UiCtlUrlSetLaunchProc(UiCtlUrlLaunchProc proc);

// The mode icon's messages and state.
constexpr uint32_t UI_MODE_ICONS = 4;                                // the icon number of none
constexpr uint32_t UI_CTL_MODE_ICON_MSG_SET_ICON = FRAME_MSG_EX;     // p1 icon
constexpr uint32_t UI_CTL_MODE_ICON_MSG_SET_LIT = FRAME_MSG_EX + 1;  // p1 flag
constexpr uint32_t UI_CTL_MODE_ICON_MSG_GET = FRAME_MSG_EX + 2;      // p2 uint32_t[2] {icon, lit}

// Class flags of UiCtlBackgroundProc.
constexpr uint32_t UI_CTL_BACKGROUND_OVERLAY = 0x01;  // over the content, no margins
constexpr uint32_t UI_CTL_BACKGROUND_2 = 0x02;
constexpr uint32_t UI_CTL_BACKGROUND_3 = 0x04;
constexpr uint32_t UI_CTL_BACKGROUND_INSET = 0x08;
constexpr uint32_t UI_CTL_BACKGROUND_4 = 0x10;
constexpr uint32_t UI_CTL_BACKGROUND_TINT = 0x20;  // half-transparent white
