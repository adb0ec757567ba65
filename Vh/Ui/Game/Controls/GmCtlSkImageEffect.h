// The effects a skill image (GmCtlSkImage.h) lays over its icon, each a
// child frame under a fixed child code and layer, taking no mouse input,
// made and destroyed by the image as its states come and go:
//
// - static overlays (disabled 0, mark 5, highlight 8, active 10, usable
//   glow 11, drop highlight 14): one image of the procedure's image list
//   over the whole icon; the not-allowed shade (4) the same at half opacity;
// - the adrenaline fill (1): an animated image (16 per second) rising with
//   the fill, blinking ever faster over the last 4 s of its timer and blank
//   at its end;
// - the progress bar (3): a thin bar that drains from the remaining to 0
//   over the remaining time on its own;
// - the hot-key glyph (6): the art of the key or pad binding of its key
//   action, at most 24 x 24, half opaque while its pad modifier is not held;
// - the download marker (7): shown while the icon file is missing, polling
//   once a second and fading out over 1.5 s once it arrived;
// - the pending sparkle (9): an animated image;
// - the recharge clock (12): the clock sweep (GmClock.h) over the icon,
//   which asks its parent to destroy it when the time is over;
// - the requirement overlay (13): the corner icons of the provided combo
//   link and of the needed link or weapon, and the full-size warning.
//
// Every procedure keeps its image lists (and the other art) from its first
// frame to its last.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// Static overlays, by child code.
uint32_t GmCtlSkEffectDisabledProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmCtlSkEffectMarkProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmCtlSkEffectHighlightProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmCtlSkEffectActiveProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmCtlSkEffectUsableProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmCtlSkEffectDropHighlightProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmCtlSkEffectNotAllowedProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The adrenaline fill: 86 p1 const float* fill (clamped to 0..1; redrawn on
// a change), 87 p1 const float* timer seconds (max(t, 0); blinking from 4 s).
// It keeps one model over a vertex set that its animation steps, blinking
// and fill changes rewrite in place, so its content layer is not rebuilt
// for them.
uint32_t GmCtlSkEffectAdrenalineProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
constexpr uint32_t GM_CTL_SK_ADRENALINE_MSG_FILL = FRAME_MSG_EX;
constexpr uint32_t GM_CTL_SK_ADRENALINE_MSG_TIMER = FRAME_MSG_EX + 1;
constexpr float GM_CTL_SK_ADRENALINE_BLINK_FROM = 4.0f;
// The gap to the next toggle of a blinking fill with t seconds left.
float GmCtlSkAdrenalineBlinkGap(float t);
// The fill's state (tests): fill, timer, blanked, the animation image and
// the rewrites of its vertex set so far.
struct GmCtlSkAdrenalineState {
    float fill;
    float timer;
    float blinkThreshold;
    bool blanked;
    uint32_t image;
    uint32_t writes;
};
bool GmCtlSkAdrenalineGetState(FrameId frameId, GmCtlSkAdrenalineState* state);

// The progress bar: 86 p1 const uint32_t* ARGB colour, 87 p1 const
// GmCtlSkImageTime* (remaining, total). Its thin bar is child 0.
uint32_t GmCtlSkEffectProgressProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
constexpr uint32_t GM_CTL_SK_PROGRESS_MSG_COLOR = FRAME_MSG_EX;
constexpr uint32_t GM_CTL_SK_PROGRESS_MSG_TIME = FRAME_MSG_EX + 1;
constexpr uint32_t GM_CTL_SK_PROGRESS_MAX = 10000;

// The hot-key glyph: 86 p1 key action id (128..297) or 0.
uint32_t GmCtlSkEffectHotkeyProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
constexpr uint32_t GM_CTL_SK_HOTKEY_MSG_ACTION = FRAME_MSG_EX;
constexpr float GM_CTL_SK_HOTKEY_MAX_SIZE = 24.0f;
constexpr uint32_t GM_CTL_SK_KEY_FIRST = 128;
constexpr uint32_t GM_CTL_SK_KEY_TERM = 298;

// The download marker: create parameter the pending file id (non-zero).
uint32_t GmCtlSkEffectDownloadProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
constexpr float GM_CTL_SK_DOWNLOAD_POLL_SECONDS = 1.0f;
constexpr float GM_CTL_SK_DOWNLOAD_FADE_SECONDS = 1.5f;

uint32_t GmCtlSkEffectPendingProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The recharge clock: 86 p1 const GmCtlSkImageTime*; notifies its parent
// with FRAME_NOTIFY_EX when the time is over.
uint32_t GmCtlSkEffectRechargeProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
constexpr uint32_t GM_CTL_SK_RECHARGE_MSG_SET = FRAME_MSG_EX;
constexpr uint32_t GM_CTL_SK_RECHARGE_COLOR = 0xA0000000;
// The clock's elapsed and total seconds (tests).
bool GmCtlSkRechargeGetTime(FrameId frameId, float* elapsed, float* total);

// The requirement overlay: 86 p2 uint32_t* failed; 87 p1 const
// GmCtlSkRequirements*, p2 uint32_t* changed (may be null).
uint32_t GmCtlSkEffectRequirementsProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
constexpr uint32_t GM_CTL_SK_REQ_MSG_GET_FAILED = FRAME_MSG_EX;
constexpr uint32_t GM_CTL_SK_REQ_MSG_SET = FRAME_MSG_EX + 1;

// Art of the effects.
constexpr uint32_t GM_CTL_SK_ART_STATES = 157942;  // disabled image 3, active image 1
constexpr uint32_t GM_CTL_SK_ART_MARK = 265557;
constexpr uint32_t GM_CTL_SK_ART_HIGHLIGHT = 144753;
constexpr uint32_t GM_CTL_SK_ART_USABLE = 143776;
constexpr uint32_t GM_CTL_SK_ART_DROP_HIGHLIGHT = 265562;
constexpr uint32_t GM_CTL_SK_ART_NOT_ALLOWED = 122685;
constexpr uint32_t GM_CTL_SK_ART_ADRENALINE = 143772;
constexpr uint32_t GM_CTL_SK_ART_DOWNLOAD = 257172;
constexpr uint32_t GM_CTL_SK_ART_PENDING = 143774;
constexpr uint32_t GM_CTL_SK_ART_PROVIDED_LINK = 164476;
constexpr uint32_t GM_CTL_SK_ART_REQUIRED_LINK = 164477;
constexpr uint32_t GM_CTL_SK_ART_WEAPON = 158160;
constexpr uint32_t GM_CTL_SK_ART_FAILED = 158162;

// The icon kind a mission shows on the maps: its row's icon kind (its type),
// or the locked kind for an unfinished mission that needs a bit the character
// lacks; mission GM_MISSION_ICON_SPECIAL shows the locked kind until three
// marks of the character's mission bit sets are all found, then the done kind.
constexpr uint32_t GM_MISSION_ICON_KIND_LOCKED = 10;
constexpr uint32_t GM_MISSION_ICON_KIND_DONE = 5;
constexpr uint32_t GM_MISSION_ICON_SPECIAL = 38;
constexpr uint32_t GM_MISSION_REQUIRED_BIT_NONE = 1453;
uint32_t GmMissionGetIconKind(uint32_t mission);  // mission < MISSIONS
// The area kind of a mission (its row's type; the title labels choose their
// subtitle by it). An unknown mission has the empty row's kind 0.
uint32_t GmMissionGetAreaKind(uint32_t mission);
