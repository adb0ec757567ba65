// The book window's art: the eleven art files of the paper, spine, corners
// and shadows, loaded as materials for the open book's type (BkArt...), the
// page corner, the shadow bands of the page-turning book, the close and
// contents buttons and the page state button, and the book's text styles.
//
// Owns: the art set of the open book (one per window, BkArtLoad to
// BkArtFree), the buttons' image lists (from the first button procedure
// pushed on a frame to the last one gone) and the scroll bar's arrows (the
// same for the scroll bar procedure).
// Invariants:
// - BkArtGetMaterial asks only for art the open book type uses (asserted:
//   a wrong art is our own fault, never a silent blank).
// - The state button draws image state + row x 3 of its 15; a row of 5 or
//   more draws nothing.
// - A shadow band redraws only when its mirror flag changes.
// - A scroll arrow changes its image only while it is pressed.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrMaterial.h"

#include <cstdint>

constexpr uint32_t BK_ART_FILES = 11;
constexpr uint32_t BK_ART_CORNER = 10;
constexpr uint32_t BK_ART_SHADOW = 8;
constexpr uint32_t BK_ART_SHADOW_ALT = 9;

struct BkArtSize {
    uint32_t width;
    uint32_t height;
};

void BkArtLoad(uint32_t bookType);
void BkArtFree();
bool BkArtIsLoaded();
// Whether the art file belongs to the book type.
bool BkArtUsedBy(uint32_t file, uint32_t bookType);
// A new reference the caller releases; null when its texture did not load.
HGrMaterial BkArtGetMaterial(uint32_t file);
BkArtSize BkArtGetSize(uint32_t file);
// The page corner's quad: the rect it covers {x0, y0, x1, y1} and whether
// its texture runs mirrored, for a page rect.
void BkArtCornerRect(bool mirrored, const float pageRect[4], float quad[4]);
void BkArtDrawCorner(FrameId frameId, bool mirrored, const float pageRect[4]);

// Button images: the close and contents looks (image 2 disabled or
// pushed, 1 with the mouse focus, else 0) and the state button's index (-1:
// nothing).
constexpr uint32_t BK_STATE_FOLLOWS = 3;
constexpr uint32_t BK_ROW_NONE = 5;
uint32_t BkButtonImage(bool disabledOrPushed, bool focus);
int32_t BkStateButtonImage(uint32_t state, uint32_t row, bool disabledOrPushed, bool focus);

constexpr uint32_t BK_BUTTON_STYLE_CLOSE = 0x1000000;
constexpr uint32_t BK_BUTTON_STYLE_TOC = 0x2000000;
constexpr uint32_t BK_STATE_BUTTON_MSG_SET_STATE = FRAME_MSG_EX + 11;  // EX 97
constexpr uint32_t BK_STATE_BUTTON_MSG_SET_ROW = FRAME_MSG_EX + 12;    // EX 98
constexpr uint32_t BK_STATE_BUTTON_MSG_GET = FRAME_MSG_EX + 13;  // p2 uint32_t[2] {state, row}
constexpr uint32_t BK_SHADOW_MSG_SET_MIRROR = FRAME_MSG_EX;      // p1 mirror flag
uint32_t BkButtonProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t BkStateButtonProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t BkShadowProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t BkShadowAltProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// How many times a shadow band was cleared for a new mirror flag (tests).
uint32_t BkShadowRedrawCount();

// The book's scrolling view (BkViewProc over CtlViewProc) gives its bars
// the book's look (BkScrollProc over CtlScrollProc): 16 x 16 arrows that
// show their pressed image only while the bar's pressed element is that
// arrow, the track and the thumb from the book's own art.
constexpr uint32_t BK_SCROLL_ART_TRACK = 329771;
constexpr uint32_t BK_SCROLL_ART_THUMB = 329772;
constexpr float BK_SCROLL_SIZE = 16.0f;
// The arrow image of s_btnImage for a draw element (CTL_SCROLL_DRAW_FORWARD
// or _BACK) and the bar's pressed element; -1 for other draw elements.
int32_t BkScrollArrowImage(uint32_t drawElement, uint32_t pressedElement);
uint32_t BkViewProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t BkScrollProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The book's texts: title (style 13), header (14), body (12) and marked-up
// body (12, no mouse input).
uint32_t BkTitleTextProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t BkHeaderTextProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t BkTextProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t BkMarkupTextProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
