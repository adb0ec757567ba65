// The game controls of the game UI that the interface shell uses now: the
// selection highlight behind a row, the focus-dropping edit box and the
// shared skill icon texture cache
// (the skill image itself, its effects and its requirement marks are
// GmCtlSkImage.h and GmCtlSkImageEffect.h; the skill lists with their
// groups, menu buttons and skill card GmCtlSkList.h; the skill progress bar
// GmCtlSkProgress.h).
//
// GmCtlSelectionProc draws the standard highlight (UiArtDrawHighlight) over
// its rectangle in the states its owner sets (message 86 highlighted, 87
// pressed); it never takes the mouse. Both states clear draw nothing, and
// a state set again as it was does not redraw.
//
// GmCtlEditProc is the game's edit box (UiCtlEditProc below it) that gives
// up the keyboard focus after Enter, Escape and Tab (the edit's
// notifications 10, 11 and 12) unless its class flags keep it: the flags
// below, set with FrameSetClassFlags or FramePushClass on GmCtlEditProc.
//
// The shared skill icon cache (GmCtlTextureCache.h) is counted: the first
// user makes it, the last frees it; a preload loads each icon not yet
// cached, a trim keeps at most GM_CTL_SK_IMAGE_CACHE_TRIM records that
// nobody references.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t GM_CTL_SELECTION_MSG_HIGHLIGHT = FRAME_MSG_EX;    // p1 flag
constexpr uint32_t GM_CTL_SELECTION_MSG_PRESSED = FRAME_MSG_EX + 1;  // p1 flag
uint32_t GmCtlSelectionProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

constexpr uint32_t GM_CTL_EDIT_KEEP_FOCUS_ENTER = 0x1;
constexpr uint32_t GM_CTL_EDIT_KEEP_FOCUS_ESCAPE = 0x2;
constexpr uint32_t GM_CTL_EDIT_KEEP_FOCUS_TAB = 0x4;
uint32_t GmCtlEditProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The skill information control (least form): EX 86 sets the agent, EX 88
// the skill.
constexpr uint32_t GM_CTL_SK_INFO_MSG_SET_AGENT = FRAME_MSG_EX;
constexpr uint32_t GM_CTL_SK_INFO_MSG_SET_SKILL = FRAME_MSG_EX + 2;
uint32_t GmCtlSkInfoProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

constexpr uint32_t GM_CTL_SK_IMAGE_CACHE_TRIM = 100;
void GmCtlSkImageCacheAddRef();
void GmCtlSkImageCacheRelease();
void GmCtlSkImageCacheTrim();
void GmCtlSkImagePreloadIcons(uint32_t count, const uint32_t* iconFileIds);
// The references held (tests).
uint32_t GmCtlSkImageCacheRefCount();
