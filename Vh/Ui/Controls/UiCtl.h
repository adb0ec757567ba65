// The game's controls in their first form: each is a thin frame procedure
// that names the engine control it dresses as its base class on
// FRAME_MSG_CLASS_CREATE, so that a window creates a button, an edit box, a
// drop list, tabbed pages, a scrolling view, a progress bar or a slider
// with the game's procedure and gets the engine's behaviour, messages and
// notifications below it. The game's skins (art, sounds, the tooltip, the
// title bar) come later in the same procedures; callers do not change.
//
// - UiCtlBtnProc (CtlBtnProc), UiCtlEditProc (CtlEditProc, with the game's
//   edit box skin UiCtlEditBoxProc of UiCtlEditBox.h pushed over it),
//   UiCtlDropListProc (CtlDropListProc),
//   UiCtlViewProc (CtlViewProc), UiCtlSliderProc (CtlSliderProc: range
//   message 86 {min, max}, position 87, notifies 8 with the new position),
//   UiCtlProgressProc (CtlProgressProc; the game's bars are described in
//   UiCtlProgress.h).
// - UiCtlDlgProc, pushed over a dialog's frame (FramePushClass, the class
//   flags being the dialog style): CtlDefDlgProc below it, the title text,
//   the margins of the game's dialog, and with UI_CTL_DLG_STYLE_CLOSE the
//   close keys (Escape and the close-dialog key command) close it through
//   FrameClose, so a window that refuses FRAME_MSG_CLOSE stays open.
// - UiCtlUrlProc: a text button bound to one of UI_CTL_URL_ROWS rows (its
//   create parameter) of a URL table entry and a text, whose click launches
//   the entry through the launcher the UI shell installs
//   (UiCtlUrlSetLaunchProc; unset, a click logs an error).
// - UiCtlHideUiProc: the hide-interface button, a check button over the
//   game button; checked, it hides the interface after a visible countdown
//   of UI_CTL_HIDE_UI_COUNTDOWN_SECONDS and shows it again on the first
//   key, mouse or gamepad input (UiCtlHideUi.cpp describes it).
// - UiCtlModeIconProc: one of four game-mode icons (message 86, 0..3,
//   UI_MODE_ICONS none) scaled into the frame and centred; the lit state
//   (message 87) shows the mode's name as tooltip (UiCtlModeIconSetTipProc).
// - UiCtlAnimSelectionProc: the ring around a picker's selected tile whose
//   texture runs round the frame; UiCtlTextShyProc: a text that fades almost
//   out while the pointer is over a sibling it watches.
// - UiCtlBackgroundProc: the standard background art pushed over a frame,
//   chosen by its class flags, and the margins inside its border.
// - The drop menu and its entries (UiCtlDropMenu.h) and the collapsible
//   group header (UiCtlGroupHeader.h).
#pragma once

#include "Engine/Frame/FrameImageList.h"
#include "Engine/Frame/FrameMsg.h"
#include "Vh/Ui/Controls/UiCtlProgress.h"

#include <cstdint>

uint32_t UiCtlBtnProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiCtlViewProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiCtlEditProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiCtlDropListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiCtlPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiCtlSliderProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiCtlDlgProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiCtlUrlProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiCtlHideUiProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiCtlModeIconProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiCtlBackgroundProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The game's tabbed pages: answers the page control's metrics request with
// its page and tab button skins (UiCtlPagePageProc pushed on every page,
// UiCtlPageTabBtnProc on every tab: the tab art, checked or not, the
// caption in white or the disabled grey, no face of the button below),
// inset 8, no gap between tabs, the pages 2 into the row, tabs 26 high;
// while the tab row is hidden (p1 non-null) it names no skins. Zero margins.
uint32_t UiCtlPagePageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiCtlPageTabBtnProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
constexpr uint32_t UI_CTL_PAGE_ART_PAGE = 219437;         // 32 x 32
constexpr uint32_t UI_CTL_PAGE_ART_TAB = 219438;          // 32 x 32
constexpr uint32_t UI_CTL_PAGE_ART_TAB_CHECKED = 219439;  // 32 x 32

uint32_t UiCtlBannerLabelProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiCtlDropListPopupProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiCtlScrollProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The game button: class flags of its entry and the frame styles it reads.
constexpr uint32_t UI_CTL_BTN_SMALL = 0x1;           // its own face art and margins
constexpr uint32_t UI_CTL_BTN_MIN_100 = 0x2;         // at least 100 wide (tested first)
constexpr uint32_t UI_CTL_BTN_MIN_120 = 0x4;         // at least 120 wide
constexpr uint32_t UI_CTL_BTN_STYLE_FACE = 0x40000;  // draws the face; gives margins
constexpr uint32_t UI_CTL_BTN_STYLE_VARIANT_1 = 0x800000;
constexpr uint32_t UI_CTL_BTN_STYLE_VARIANT_1B = 0x4000;  // also the first variant
constexpr uint32_t UI_CTL_BTN_STYLE_VARIANT_2 = 0x8000;
// Archive art of the button (32 x 32 faces; the check box strip 128 x 32 of
// six 21 x 21 images) and of the banner label (512 x 32).
constexpr uint32_t UI_CTL_BTN_ART_UP = 219420;
constexpr uint32_t UI_CTL_BTN_ART_DOWN = 219421;
constexpr uint32_t UI_CTL_BTN_ART_DISABLED = 219422;
constexpr uint32_t UI_CTL_BTN_ART_FIRST_UP = 219423;
constexpr uint32_t UI_CTL_BTN_ART_FIRST_DOWN = 219424;
constexpr uint32_t UI_CTL_BTN_ART_SECOND_UP = 219425;
constexpr uint32_t UI_CTL_BTN_ART_SECOND_DOWN = 219426;
constexpr uint32_t UI_CTL_BTN_ART_SMALL_UP = 219427;
constexpr uint32_t UI_CTL_BTN_ART_SMALL_DOWN = 219428;
constexpr uint32_t UI_CTL_BTN_ART_SMALL_DISABLED = 219429;
constexpr uint32_t UI_CTL_BTN_ART_HIGHLIGHT = 219430;
constexpr uint32_t UI_CTL_BTN_ART_CHECK = 219431;
constexpr uint32_t UI_CTL_BANNER_ART = 219432;

// The skins' art.
constexpr uint32_t UI_CTL_DROPLIST_ART_BOX = 134713;       // 128 x 32
constexpr uint32_t UI_CTL_DROPLIST_ART_OPEN = 134715;      // 128 x 32
constexpr uint32_t UI_CTL_DROPLIST_ART_DISABLED = 300838;  // 128 x 32
constexpr uint32_t UI_CTL_DROPLIST_ART_GLOW = 134700;      // 32 x 32
constexpr uint32_t UI_CTL_DROPLIST_ART_POPUP = 134714;     // 32 x 32
constexpr uint32_t UI_CTL_SCROLL_ART_ARROWS = 134723;      // 64 x 16, vertical bars
constexpr uint32_t UI_CTL_SCROLL_ART_ARROWS_H = 134724;    // 64 x 16, horizontal bars
constexpr uint32_t UI_CTL_SCROLL_ART_TRACK = 134725;       // 16 x 16
constexpr uint32_t UI_CTL_SCROLL_ART_TRACK_H = 134726;
constexpr uint32_t UI_CTL_SCROLL_ART_THUMB = 134727;  // 16 x 16
constexpr uint32_t UI_CTL_SCROLL_ART_THUMB_H = 134728;
constexpr uint32_t UI_CTL_SCROLL_ART_THIN_TRACK = 386884;  // 8 x 8
constexpr uint32_t UI_CTL_SCROLL_ART_THIN_TRACK_H = 386886;
constexpr uint32_t UI_CTL_SCROLL_ART_THIN_THUMB = 386888;  // 8 x 8
constexpr uint32_t UI_CTL_SCROLL_ART_THIN_THUMB_H = 386890;
constexpr uint32_t UI_CTL_SLIDER_ART_TRACK = 134729;           // 32 x 16
constexpr uint32_t UI_CTL_SLIDER_ART_TRACK_DISABLED = 205451;  // 32 x 16
constexpr uint32_t UI_CTL_SLIDER_ART_THUMB = 134730;           // 32 x 32
constexpr uint32_t UI_CTL_SLIDER_ART_THUMB_DISABLED = 205452;  // 32 x 32

// Layer flags of the image lists whose images take their model's alpha
// (the texture's alpha modulated by the constant argument), so that they
// fade with their frame: the scroll bar's arrows, the tooltip's close box.
constexpr uint32_t UI_CTL_IMAGE_LIST_FADES = 18;

// The compact skin switch shared by every game scroll bar and view: the
// game view sets UI_CTL_SCROLL_THIN for the mobile layout. Set makes the
// word set | (word & ~clear); test tells whether all the bits are set.
constexpr uint32_t UI_CTL_SCROLL_THIN = 0x1;
void UiCtlScrollSetGlobalFlags(uint32_t set, uint32_t clear);
bool UiCtlScrollTestGlobalFlags(uint32_t flags);

// The tooltip frame: class flag 0x1 a close box at the top right; the
// class data word the background colour (ARGB, alpha 0: none), set with
// UI_CTL_TIP_MSG_SET_COLOR (p1 const uint32_t*; redraws on a change). The
// framed button holds one small game button (child 0) with the create
// parameter's first word as its create parameter; its notifications go on
// to the frame's parent and the class messages below the game's to it.
uint32_t UiCtlTipProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiCtlTipButtonProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
constexpr uint32_t UI_CTL_TIP_CLOSE = 0x1;
constexpr uint32_t UI_CTL_TIP_MSG_SET_COLOR = 0x7fffffff;
constexpr uint32_t UI_CTL_TIP_ART_CLOSE = 134733;          // 128 x 16: three 16 x 16 images
constexpr uint32_t UI_CTL_TIP_ART_BORDER = 143005;         // 32 x 32, without background
constexpr uint32_t UI_CTL_TIP_ART_BORDER_FILLED = 284000;  // 32 x 32, with background
// The window placement editor: a popup frame made on a window's parent
// with a UiCtlPlaceParam as create parameter, laid over that window (the
// sibling of the child code). The framework's non-client handling moves it
// by its body (hit code UI_CTL_PLACE_HANDLE_MOVE) and resizes it by eight
// 8 x 8 handles on its corners and edge midpoints; the window follows at
// its own size for the dragged room, the edges the handle moves keeping to
// the dragged rect's. The arrow keys nudge it by a pixel. Each change is
// stored in the window's preference record; a double action on the body
// restores the record of the editor's opening (keeping the visibility). A
// window without a size yet keeps the editor waiting; it snaps onto the
// window on the first tick after the window has one, and again after a
// change of the window's record. UI_CTL_PLACE_MSG_CLOSED destroys it,
// UI_CTL_PLACE_MSG_SHOW (p1 flag) shows or hides it.
struct UiCtlPlaceParam {
    uint32_t childCode;
    uint32_t prefId;
};
uint32_t UiCtlPlaceProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
constexpr uint32_t UI_CTL_PLACE_MSG_CLOSED = FRAME_MSG_GAME + 0x17c;
constexpr uint32_t UI_CTL_PLACE_MSG_SHOW = FRAME_MSG_GAME + 0x17d;
constexpr uint32_t UI_CTL_PLACE_HANDLE_NONE = 0;
constexpr uint32_t UI_CTL_PLACE_HANDLE_TOP_LEFT = 4;
constexpr uint32_t UI_CTL_PLACE_HANDLE_TOP_RIGHT = 5;
constexpr uint32_t UI_CTL_PLACE_HANDLE_BOTTOM_RIGHT = 6;
constexpr uint32_t UI_CTL_PLACE_HANDLE_BOTTOM_LEFT = 7;
constexpr uint32_t UI_CTL_PLACE_HANDLE_TOP = 8;
constexpr uint32_t UI_CTL_PLACE_HANDLE_RIGHT = 9;
constexpr uint32_t UI_CTL_PLACE_HANDLE_BOTTOM = 10;
constexpr uint32_t UI_CTL_PLACE_HANDLE_LEFT = 11;
constexpr uint32_t UI_CTL_PLACE_HANDLE_MOVE = 12;
constexpr uint32_t UI_CTL_PLACE_KEY_DOWN = 28;
constexpr uint32_t UI_CTL_PLACE_KEY_LEFT = 29;
constexpr uint32_t UI_CTL_PLACE_KEY_RIGHT = 30;
constexpr uint32_t UI_CTL_PLACE_KEY_UP = 31;
// The handle under a point of the editor's rect {x0, y0, x1, y1}: the
// first handle box holding it, else the body, else none.
uint32_t UiCtlPlaceHitTest(const float rect[4], const float point[2]);
// The window's size for a dragged rect {x, y, w, h} (its calculated size,
// a zero side taken from the rect), and its offset for the handle.
void UiCtlPlaceClientRect(FrameId client, uint32_t handle, const float dragged[4], float size[2]);
void UiCtlPlaceDraggedOffset(uint32_t handle, const float dragged[4], const float size[2],
                             float offset[2]);
// Position flags (FRAME_POS_*) of a rect placed in an extent: the nearer
// edge on each axis, or none (centred) when the centre is nearer still and
// centring is allowed.
uint32_t UiCtlCalcAnchorFlags(const float offset[2], const float size[2], const float extent[2],
                              bool noCentre);
// The hint bubble: class flags close box, warning look, third look (the
// warning look wins).
uint32_t UiCtlHintProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
constexpr uint32_t UI_CTL_HINT_CLOSE = 0x1;
constexpr uint32_t UI_CTL_HINT_WARNING = 0x2;
constexpr uint32_t UI_CTL_HINT_THIRD = 0x4;
constexpr uint32_t UI_CTL_HINT_ART_STANDARD = 151817;       // 32 x 32
constexpr uint32_t UI_CTL_HINT_ART_WARNING = 151819;        // 32 x 32
constexpr uint32_t UI_CTL_HINT_ART_THIRD = 344369;          // 32 x 32
constexpr uint32_t UI_CTL_HINT_ART_CLOSE = 151818;          // 32 x 16: two 16 x 16 images
constexpr uint32_t UI_CTL_HINT_ART_CLOSE_WARNING = 151820;  // 32 x 16

// The small square toggle button (at most 24 on a side): hover, held and
// checked bits; a click flips the check and notifies the parent 8 (checked)
// or 7 (unchecked) with the mouse record (with the mouse record's flag 0x4
// only on a release inside). It draws nothing itself: it asks its own class
// chain for the elements below, so a face class pushed over it draws. The
// create parameter's first word is the face parameter.
uint32_t UiCtlToggleBtnProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
constexpr uint32_t UI_CTL_TOGGLE_BTN_STYLE_DISPLAY = 0x1000;              // display only: no mouse
constexpr uint32_t UI_CTL_TOGGLE_BTN_MSG_SET_HOVER = FRAME_MSG_EX;        // p1 on
constexpr uint32_t UI_CTL_TOGGLE_BTN_MSG_SET_FACE = FRAME_MSG_EX + 1;     // p1 face parameter
constexpr uint32_t UI_CTL_TOGGLE_BTN_MSG_SET_CHECKED = FRAME_MSG_EX + 2;  // p1 on; no notice
// Elements (the "down" ones one below: held or checked).
constexpr uint32_t UI_CTL_TOGGLE_BTN_ELEMENT_BACK_DOWN = 1;  // layer 0
constexpr uint32_t UI_CTL_TOGGLE_BTN_ELEMENT_BACK = 2;
constexpr uint32_t UI_CTL_TOGGLE_BTN_ELEMENT_HIGHLIGHT = 3;  // layer 2
constexpr uint32_t UI_CTL_TOGGLE_BTN_ELEMENT_FACE_DOWN = 4;  // layer 1, the face parameter
constexpr uint32_t UI_CTL_TOGGLE_BTN_ELEMENT_FACE = 5;
// The image-list picture fitted to its frame: the create parameter points
// at the fit mode byte; p2 of the class creation is the image list's own
// create parameter.
uint32_t UiCtlImageFitProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
constexpr uint32_t UI_CTL_IMAGE_FIT_NONE = 0;     // the image list's own drawing
constexpr uint32_t UI_CTL_IMAGE_FIT_STRETCH = 1;  // over the frame
constexpr uint32_t UI_CTL_IMAGE_FIT_COVER = 2;    // grown (never shrunk) to cover
constexpr uint32_t UI_CTL_IMAGE_FIT_SHRINK = 3;   // shrunk (never grown) to fit

// The stat line's background: the standard background with the lower
// margin 2 less. The divider: a hairline (or with the gap style a thicker
// capped piece) between groups; takes no mouse input; its calculated size
// sets only the thickness.
uint32_t UiCtlStatBackgroundProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The stat line of the character windows: the name (child 0, a text in the
// name colour) on one side and the value (child 1, UiCtlStatValueProc) on
// its plate on the other. Messages: the name's coded text, the value's coded
// text, or a signed number shown as text 4 (>= 0) or 5 (< 0) with its
// magnitude.
uint32_t UiCtlStatProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
constexpr uint32_t UI_CTL_STAT_CHILD_NAME = 0;
constexpr uint32_t UI_CTL_STAT_CHILD_VALUE = 1;
constexpr uint32_t UI_CTL_STAT_MSG_SET_NAME = FRAME_MSG_EX;        // p1 coded text
constexpr uint32_t UI_CTL_STAT_MSG_SET_TEXT = FRAME_MSG_EX + 1;    // p1 coded text
constexpr uint32_t UI_CTL_STAT_MSG_SET_NUMBER = FRAME_MSG_EX + 2;  // p1 int32_t
// The value plate: a text on the stat background, never narrower than
// UI_CTL_STAT_VALUE_MIN_WIDTH.
uint32_t UiCtlStatValueProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
constexpr float UI_CTL_STAT_VALUE_MIN_WIDTH = 23;
// A text in the title style.
uint32_t UiCtlTitleTextProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// A panel with a plate on its lower edge that shows the frame's title.
uint32_t UiCtlTitlePlateProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The titled panel pushed over a window that draws its own frame: a title
// bar of UI_CTL_TITLE_PANEL_MARGIN units at the top (the frame's title and
// hotkey text show there; the bar's art is archive data not drawn yet).
constexpr float UI_CTL_TITLE_PANEL_MARGIN = 20;
uint32_t UiCtlTitlePanelProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The "+" button: the game button with a "+" caption, 16 wider.
uint32_t UiCtlPlusButtonProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
constexpr uint32_t UI_CTL_PLUS_BASE_FLAGS = 0x1;
uint32_t UiCtlDividerProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
constexpr uint32_t UI_CTL_DIVIDER_ALT = 0x1000;       // the other hairline art
constexpr uint32_t UI_CTL_DIVIDER_GAP = 0x2000;       // the capped piece, 12 pixels thick
constexpr uint32_t UI_CTL_DIVIDER_VERTICAL = 0x4000;  // else horizontal
constexpr uint32_t UI_CTL_DIVIDER_ART = 143760;       // 32 x 4, the top row used
constexpr uint32_t UI_CTL_DIVIDER_ART_ALT = 329728;   // 32 x 4
constexpr uint32_t UI_CTL_DIVIDER_ART_GAP = 294789;   // 32 x 16

// Button skins: the toggle drawn as one or two pictures that swap with the
// check (create parameter UiCtlBtnTogglePictures or null; the button keeps
// its own handles of the lists), the expand arrow of group headers, and the
// small square arrow button with a pressed look and a check mark.
uint32_t UiCtlBtnToggleProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiCtlBtnExpandProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiCtlArrowBtnProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
constexpr uint32_t UI_CTL_BTN_TOGGLE_SINGLE = 0x1000000;  // one picture, list A
struct UiCtlBtnTogglePicture {
    HFrameImageList list;
    uint32_t index1;
    uint32_t index2;
};
struct UiCtlBtnTogglePictures {
    const UiCtlBtnTogglePicture* a;
    const UiCtlBtnTogglePicture* b;
};
constexpr uint32_t UI_CTL_BTN_EXPAND_ART = 219433;         // 32 x 32: four 16 x 16 images
constexpr uint32_t UI_CTL_ARROW_BTN_ART_PRESSED = 219434;  // 32 x 32
constexpr uint32_t UI_CTL_ARROW_BTN_ART_HOVER = 219435;    // 32 x 32
constexpr uint32_t UI_CTL_ARROW_BTN_ART_CHECK = 219436;    // 64 x 64, the mark at (32, 0)

// The dialog's helpers: the collapsed state (position flag 0x20); the close
// keys from the style (or from the two conditions of a window that draws its
// own frame) and the collapsed state; the large layout's placement over the
// screen; the procedure of the one dimming backdrop below large dialogs.
bool UiCtlDlgIsCollapsed(FrameId frameId);
void UiCtlDlgUpdateCloseKeys(FrameId frameId, uint32_t style);
void UiCtlDlgSetCloseKeys(FrameId frameId, bool closable, bool keysAllowed);
void UiCtlDlgPlaceLarge(FrameId frameId);
uint32_t UiCtlDlgBackdropProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// Places a frame over the whole screen but a small margin on each edge (a
// share of the screen's shorter side).
constexpr float UI_CTL_FULL_SCREEN_MARGIN = 0.01f;
void UiCtlPlaceFullScreen(FrameId frameId);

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
// The tabbed twin of the dialog, pushed like it (class flags the dialog
// style): up to UI_CTL_DLG_TABS caption tabs in the title bar instead of the
// title, from the tab at the current index on (wrapping once round the tab
// list; a slot further away shows nothing and chooses nothing). Tabs are
// added with UI_CTL_DLG_TABBED_MSG_ADD_TAB (p1 const UiCtlDlgTab*; one with
// makeCurrent becomes the current one; a page added again replaces its own
// tab in place); a tab hovered in the title bar and
// then dragged or sized over comes back to the frame as
// UI_CTL_DLG_TABBED_MSG_CHOSEN (p1 UiCtlDlgTab*), for the window's own
// procedure to switch its page. Hit codes FRAME_ELEMENT_BUTTON + slot.
uint32_t UiCtlDlgTabbedProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
constexpr uint32_t UI_CTL_DLG_TABS = 5;
constexpr uint32_t UI_CTL_DLG_TABBED_MSG_CHOSEN = 0x7ffffffd;
constexpr uint32_t UI_CTL_DLG_TABBED_MSG_ADD_TAB = 0x7ffffffe;
struct UiCtlDlgTab {
    uint32_t textId;  // 0: no caption
    uint32_t page;    // the window's own
    FrameProcFn pageProc;
    uint32_t makeCurrent;
};
constexpr uint32_t UI_CTL_DLG_ART_TAB_FIRST = 219440;  // 32 x 32
constexpr uint32_t UI_CTL_DLG_ART_TAB = 219441;        // 32 x 32
template <class T>
class TArray;
// The tab at index after one wrap round n > 0 tabs; null with no tabs or
// when the index lies further away.
const UiCtlDlgTab* UiCtlDlgTabAt(const TArray<UiCtlDlgTab>& tabs, int32_t index);

// The key command that closes the topmost dialog.
constexpr uint32_t UI_CTL_DLG_KEY_CLOSE = 302;
// The preference flag that keeps Escape from closing dialogs.
constexpr uint32_t UI_CTL_DLG_PREF_FLAG_NO_ESCAPE = 69;

// The glyph of the input bound to a key command, for the dialog's gamepad
// close hint: false when none. The UI shell installs its input glyphs
// (UiInputGetCommandArt); null removes them, and no hint is drawn.
using UiCtlCommandArtProc = bool (*)(uint32_t key, HFrameImageList* list, uint32_t* index);
void UiCtlSetCommandArtProc(UiCtlCommandArtProc proc);

// The URL button's launcher: the URL table id of the button's row. The UI
// shell installs UiLaunchUrlId; null removes it.
using UiCtlUrlLaunchProc = void (*)(unsigned urlId);
void UiCtlUrlSetLaunchProc(UiCtlUrlLaunchProc proc);
// The URL button's rows (create parameter and UI_CTL_URL_MSG_SET_ROW): a
// URL table id and the button's text id each.
constexpr uint32_t UI_CTL_URL_ROWS = 26;
constexpr uint32_t UI_CTL_URL_MSG_SET_ROW = FRAME_MSG_EX + 11;  // p1 row
unsigned UiCtlUrlRowUrlId(uint32_t row);                        // URL_ID_NONE past the rows
uint32_t UiCtlUrlRowTextId(uint32_t row);                       // 0 past the rows

// The web link: a text button (child 0, initially text 3) that opens a URL
// table entry or the reference site's page about a quest, a guild, a map, a
// skill or a profession, with the address's host as tooltip. Every setter
// replaces the link (a quest, guild, map, skill or profession outside its
// table is the server's data: refused with a log line; a URL id of 0 or past
// the table asserts); a click hands the address to the shell's launcher,
// which opens only http and https addresses. Guild names come from the
// server: UTF-8 encoded and escaped, the page name at most
// UI_CTL_WEB_LINK_PAGE_CHARS - 1 characters.
uint32_t UiCtlWebLinkProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
constexpr uint32_t UI_CTL_WEB_LINK_URL = 0;
constexpr uint32_t UI_CTL_WEB_LINK_QUEST = 1;
constexpr uint32_t UI_CTL_WEB_LINK_GUILD = 2;
constexpr uint32_t UI_CTL_WEB_LINK_MAP = 3;
constexpr uint32_t UI_CTL_WEB_LINK_SKILL = 4;
constexpr uint32_t UI_CTL_WEB_LINK_PROFESSION = 5;
constexpr uint32_t UI_CTL_WEB_LINK_NONE = 6;
constexpr uint32_t UI_CTL_WEB_LINK_QUESTS = 1453;
constexpr uint32_t UI_CTL_WEB_LINK_MISSION_MAPS = 2;
constexpr unsigned UI_CTL_WEB_LINK_PAGE_CHARS = 256;
constexpr uint32_t UI_CTL_WEB_LINK_MSG_SET_URL = FRAME_MSG_EX;        // p1 URL id 1..51
constexpr uint32_t UI_CTL_WEB_LINK_MSG_SET_QUEST = FRAME_MSG_EX + 1;  // p1 quest id
constexpr uint32_t UI_CTL_WEB_LINK_MSG_SET_GUILD = FRAME_MSG_EX + 2;  // p1 const char16_t*
constexpr uint32_t UI_CTL_WEB_LINK_MSG_SET_MAP = FRAME_MSG_EX + 3;    // p1 const UiCtlWebLinkMap*
constexpr uint32_t UI_CTL_WEB_LINK_MSG_SET_SKILL = FRAME_MSG_EX + 4;  // p1 skill id
constexpr uint32_t UI_CTL_WEB_LINK_MSG_SET_PROFESSION = FRAME_MSG_EX + 5;  // p1 profession
constexpr uint32_t UI_CTL_WEB_LINK_MSG_GET_TEXT = FRAME_MSG_EX + 6;  // p1 TextBuffer*: decoded text
constexpr uint32_t UI_CTL_WEB_LINK_MSG_GET_AVAILABLE = FRAME_MSG_EX + 7;  // p1 bool*
constexpr uint32_t UI_CTL_WEB_LINK_MSG_SET_TEXT = FRAME_MSG_EX + 8;       // p1 coded text
// The web link raises its text button's decode notice (p1 the tag) to its
// parent as this notification.
constexpr uint32_t UI_CTL_WEB_LINK_NOTIFY_DECODED = 8;
struct UiCtlWebLinkMap {
    uint32_t mission;  // below MISSIONS
    uint32_t map;      // 0 the outpost page, 1 the mission's or explorable area's
};
// The link's address (false, empty, when it has none) and its page name on
// the reference site (types 1 to 5); the tooltip's host part of an address
// (out may be url).
bool UiCtlWebLinkBuildUrl(uint32_t type, uint32_t id, const char16_t* guildName, uint32_t mapFlag,
                          char* url, unsigned chars);
bool UiCtlWebLinkPageName(uint32_t type, uint32_t id, const char16_t* guildName, uint32_t mapFlag,
                          char* page, unsigned chars);
void UiCtlWebLinkTipHost(const char* url, char* out);
// What the web link reaches of the shell: the launcher of an address (the
// UI shell installs UiLaunchUrl) and the plain text tooltip (UiTipTextProc);
// null removes them: a click logs, no tooltip is shown.
using UiCtlLaunchTextProc = void (*)(const char* url);
void UiCtlWebLinkSetShell(UiCtlLaunchTextProc launch, FrameProcFn tipProc);

// The mode icon's messages and state.
constexpr uint32_t UI_MODE_ICONS = 4;                                // the icon number of none
constexpr uint32_t UI_CTL_MODE_ICON_MSG_SET_ICON = FRAME_MSG_EX;     // p1 icon
constexpr uint32_t UI_CTL_MODE_ICON_MSG_SET_LIT = FRAME_MSG_EX + 1;  // p1 flag
constexpr uint32_t UI_CTL_MODE_ICON_MSG_GET = FRAME_MSG_EX + 2;      // p2 uint32_t[2] {icon, lit}
// The icons: 64 x 64 images of one 256 x 64 art, the image and the name
// text (0: none) per icon; drawn on content layer 4 into a square of the
// smaller side, centred. Measured 64 x 64, each side no more than offered.
// The tooltip's frame procedure (the UI shell installs its plain text tip,
// UiTipTextProc); unset, no tooltip is shown.
constexpr uint32_t UI_CTL_MODE_ICON_ART = 386816;
constexpr uint32_t UI_CTL_MODE_ICON_TEXT_0 = 79790;
constexpr uint32_t UI_CTL_MODE_ICON_TEXT_1 = 79878;
constexpr uint32_t UI_CTL_MODE_ICON_TEXT_3 = 79792;
void UiCtlModeIconSetTipProc(FrameProcFn proc);
uint32_t UiCtlModeIconImage(uint32_t icon);   // UI_MODE_ICONS for none
uint32_t UiCtlModeIconTextId(uint32_t icon);  // 0 for none
void UiCtlModeIconRect(float width, float height, float rect[4]);

// The animated selection ring: a border of two strips round the frame (the
// ring's width a fraction of the frame, UI_CTL_ANIM_SELECTION_SLOW the thin
// and slow one) whose texture runs round at a speed per second, moved by a
// frame timer of UI_CTL_ANIM_SELECTION_TICK by the elapsed time; drawn on
// content layer 9, scaled to the frame.
uint32_t UiCtlAnimSelectionProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
constexpr uint32_t UI_CTL_ANIM_SELECTION_SLOW = 0x1000;
constexpr uint32_t UI_CTL_ANIM_SELECTION_ART = 164397;
constexpr float UI_CTL_ANIM_SELECTION_TICK = 0.01666f;
constexpr float UI_CTL_ANIM_SELECTION_SPEED = 0.5f;
constexpr float UI_CTL_ANIM_SELECTION_SPEED_SLOW = 0.2f;
constexpr float UI_CTL_ANIM_SELECTION_RING = 0.12987013f;        // 10 / 77
constexpr float UI_CTL_ANIM_SELECTION_RING_SLOW = 0.051948052f;  // 4 / 77
// The texture's offset round the ring (0..1; p2 float*), for the tests.
constexpr uint32_t UI_CTL_ANIM_SELECTION_MSG_GET_OFFSET = FRAME_MSG_EX;
float UiCtlAnimSelectionGetOffset(FrameId frameId);

// The shy text: a text control whose opacity fades from 1 to
// UI_CTL_TEXT_SHY_OPACITY in UI_CTL_TEXT_SHY_IN seconds when the pointer
// enters the watched sibling (or any frame inside it) and back in
// UI_CTL_TEXT_SHY_OUT when it leaves. UI_CTL_TEXT_SHY_MSG_WATCH: p1 the
// sibling's child code (-1: none).
uint32_t UiCtlTextShyProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
constexpr uint32_t UI_CTL_TEXT_SHY_MSG_WATCH = FRAME_MSG_EX + 8;
constexpr float UI_CTL_TEXT_SHY_OPACITY = 0.2f;
constexpr float UI_CTL_TEXT_SHY_IN = 0.2f;
constexpr float UI_CTL_TEXT_SHY_OUT = 0.6f;

// Class flags of UiCtlBackgroundProc.
constexpr uint32_t UI_CTL_BACKGROUND_OVERLAY = 0x01;  // over the content, no margins
constexpr uint32_t UI_CTL_BACKGROUND_2 = 0x02;
constexpr uint32_t UI_CTL_BACKGROUND_3 = 0x04;
constexpr uint32_t UI_CTL_BACKGROUND_INSET = 0x08;
constexpr uint32_t UI_CTL_BACKGROUND_4 = 0x10;
constexpr uint32_t UI_CTL_BACKGROUND_TINT = 0x20;  // half-transparent white
// Its art (each 32 x 32, sliced in thirds), by the flag that picks it.
constexpr uint32_t UI_CTL_BACKGROUND_ART = 134698;
constexpr uint32_t UI_CTL_BACKGROUND_ART_OVERLAY = 144524;
constexpr uint32_t UI_CTL_BACKGROUND_ART_2 = 134696;
constexpr uint32_t UI_CTL_BACKGROUND_ART_3 = 134697;
constexpr uint32_t UI_CTL_BACKGROUND_ART_INSET = 156340;
constexpr uint32_t UI_CTL_BACKGROUND_ART_4 = 191395;

// The game's input-method windows over the engine's (the game's edit box
// names them): the standard background variant 3 instead of the engine's
// own fill, paging buttons ("<", ">") on the arrow button whose caption
// moves 2 right and 2 down while pressed, candidate rows with the
// highlight art, the page counter, and the layout values of the engine's
// skin record.
uint32_t UiCtlImeCandProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiCtlImeReadingProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiCtlImeNextBtnProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiCtlImePrevBtnProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiCtlImeCandEntryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiCtlImeNumberProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// Small skins. The bullet: an image-list picture of two 13 x 13 images
// (image 0 on, 1 off), always measured 10 x 10; UI_CTL_BULLET_MSG_SET_ON
// (p1 non-zero: on). The label: a text control in text style 8, with
// UI_CTL_LABEL_STYLE_VCENTER half a line of margin above and below, else
// none. The game's list (answers the engine list's metrics with the game's
// scroll bar and borders; row texts in the normal, disabled and selected
// colours). The auto-complete edit: the game's edit box over the engine's
// auto-complete edit, whose drop-down list (UiCtlAutoCompleteListProc over
// the game's view) flips its art and its upper and lower margins when it
// opens above the edit, and whose rows are UiCtlAutoCompleteEntryProc.
uint32_t UiCtlBulletProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiCtlLabelProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiCtlListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiCtlEditAutoCompleteProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiCtlAutoCompleteListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiCtlAutoCompleteEntryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// Whether an auto-complete list lies above its edit (its centre above the
// edit's centre).
bool UiCtlAutoCompleteListIsAbove(FrameId listId);
constexpr uint32_t UI_CTL_BULLET_MSG_SET_ON = FRAME_MSG_EX + 4;
constexpr uint32_t UI_CTL_LABEL_STYLE_VCENTER = 0x20000;
constexpr int32_t UI_CTL_LABEL_TEXT_STYLE = 8;
constexpr uint32_t UI_CTL_BULLET_ART = 219445;              // 32 x 16: two 13 x 13 images
constexpr uint32_t UI_CTL_AUTO_COMPLETE_ART_LIST = 219446;  // 32 x 32

// The fading panel: drawn at 70 % opacity, faded to full (0.2 s) while the
// pointer is over it or one of its children, and back when it leaves.
uint32_t UiCtlFadePanelProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
constexpr float UI_CTL_FADE_PANEL_OPACITY = 0.7f;

// The hide-interface button's texts: its caption, and the countdown text
// (text UI_CTL_COUNTDOWN_TEXT with the minutes and seconds of the whole
// seconds' magnitude as two-digit literals) that follows it while counting.
constexpr uint32_t UI_CTL_HIDE_UI_TEXT = 50513;
constexpr uint32_t UI_CTL_COUNTDOWN_TEXT = 1130;
constexpr float UI_CTL_HIDE_UI_COUNTDOWN_SECONDS = 10.0f;
const char16_t* UiCtlCountdownText(float seconds);

// The standard button-face highlight that rows and menu entries draw behind
// them (nothing when pressed and highlighted are both false; 1 when drawn).
// The UI shell installs its art's (UiArtDrawHighlight); unset, nothing is
// drawn.
using UiCtlHighlightProc = uint32_t (*)(FrameId frameId, const float rect[4], uint32_t layer,
                                        bool pressed, bool highlighted);
void UiCtlSetHighlightProc(UiCtlHighlightProc proc);
uint32_t UiCtlDrawHighlight(FrameId frameId, const float rect[4], uint32_t layer, bool pressed,
                            bool highlighted);
