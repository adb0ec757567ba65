// The game's value bars over the engine progress control (CtlProgress.h),
// which keeps the value, the maximum, the text and the counting and asks the
// top class to draw with CTL_PROGRESS_MSG_DRAW_BAR.
//
// - UiCtlProgressProc, the stat bar (health, energy, experience): textured
//   fills chosen by a skin and a team colour, a cross-fade of 0.2 s from the
//   previous fill on a change, a cap overlay, a border, two overlay
//   highlights, a text line and rate arrows.
// - UiCtlProgressActionProc, the action bar: four skins with a 0.3 s
//   cross-fade, a flash of two kinds, and an opacity of its own that scales
//   every model.
// - UiCtlProgressMarkerProc, the marker bar: a fill and a border whose
//   colours blend to new values over 0.5 s, a head marker and rate arrows.
// - UiCtlProgressRectProc, the thin bar: a strip of two plain rectangles
//   whose foreground flashes white and settles on a critically damped spring.
//
// Fills come from fill sources: an image laid out horizontally (the filled
// look left of its head columns a..b, the empty look right of them) that
// slides with the value and is clipped to the bar, its first and last
// columns stretched where it does not reach an end. A bar without a fill
// source shows the plain fill. A bar taller than wide is drawn as a
// horizontal one in the rotated rectangle and turned upright.
//
// Shared art (the fill sources, the rate arrows, the thin bar's white
// rectangle) lives while a frame uses the procedure that needs it: built on
// the procedure's first use, released when the last frame is gone.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"

#include <cstdint>

uint32_t UiCtlProgressProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiCtlProgressActionProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiCtlProgressMarkerProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t UiCtlProgressRectProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The stat bar's messages (the engine control's 86..95 pass below).
constexpr uint32_t UI_CTL_PROGRESS_MSG_OVERLAY = 96;    // p1 non-zero: overlay bit 0
constexpr uint32_t UI_CTL_PROGRESS_MSG_CAP = 97;        // p1 cap value
constexpr uint32_t UI_CTL_PROGRESS_MSG_RATE = 98;       // p1 signed arrow count
constexpr uint32_t UI_CTL_PROGRESS_MSG_OVERLAY_2 = 99;  // p1 non-zero: overlay bit 1
constexpr uint32_t UI_CTL_PROGRESS_MSG_SKIN = 100;      // p1 skin 0..UI_CTL_PROGRESS_STAT_SKINS
constexpr uint32_t UI_CTL_PROGRESS_MSG_COLOR = 101;     // p1 colour id 0..UI_CTL_PROGRESS_COLOR_IDS
constexpr uint32_t UI_CTL_PROGRESS_STAT_SKINS = 9;      // the skin of none
constexpr uint32_t UI_CTL_PROGRESS_COLOR_IDS = 8;       // the colour id of none
constexpr uint32_t UI_CTL_PROGRESS_TEAM_SKIN = 5;       // the skin team colours fill
// Styles.
constexpr uint32_t UI_CTL_PROGRESS_STYLE_TEXT_ALWAYS = 0x8000;  // drawn whatever the height
constexpr uint32_t UI_CTL_PROGRESS_STYLE_THIN = 0x10000;        // no margins, the wide border
constexpr uint32_t UI_CTL_PROGRESS_STYLE_DIMMED = 0x20000;      // alpha 60, no cross-fade
constexpr uint32_t UI_CTL_PROGRESS_STYLE_RIGHT_END = 0x40000;   // thin: right end not grown
constexpr uint32_t UI_CTL_PROGRESS_STYLE_LEFT_END = 0x80000;    // thin: left end not grown
constexpr float UI_CTL_PROGRESS_FADE_SECONDS = 0.2f;
constexpr uint32_t UI_CTL_PROGRESS_DIMMED_ALPHA = 60;
constexpr uint32_t UI_CTL_PROGRESS_PLAIN_FILLED = 0xFFFF00FF;
constexpr uint32_t UI_CTL_PROGRESS_PLAIN_EMPTY = 0xFF800080;
constexpr uint32_t UI_CTL_PROGRESS_TEXT_COLOR = 0xFFF0F0F0;

// Fill sources of the stat bar: skins 0..6, the cap overlay, skins 7 and 8,
// and the team health fills for colour ids 0..7 (colour id 0 takes the
// seventh team colour's look).
constexpr uint32_t UI_CTL_PROGRESS_FILLS = 18;  // also the index of none
constexpr uint32_t UI_CTL_PROGRESS_FILL_CAP = 7;
constexpr uint32_t UI_CTL_PROGRESS_FILL_TEAM_FIRST = 10;
constexpr uint32_t UI_CTL_PROGRESS_ART_FILL_FIRST = 205426;  // skins 0..6, then the cap
constexpr uint32_t UI_CTL_PROGRESS_ART_FILL_SKIN_7 = 205434;
constexpr uint32_t UI_CTL_PROGRESS_ART_FILL_SKIN_8 = 205436;
constexpr uint32_t UI_CTL_PROGRESS_ART_FILL_TEAM = 205435;    // recoloured per team
constexpr uint32_t UI_CTL_PROGRESS_ART_BORDER = 205438;       // 16 x 16
constexpr uint32_t UI_CTL_PROGRESS_ART_BORDER_THIN = 205437;  // 32 x 32
constexpr uint32_t UI_CTL_PROGRESS_ART_BORDER_THIN_RIGHT = 382133;
constexpr uint32_t UI_CTL_PROGRESS_ART_BORDER_THIN_LEFT = 382134;
constexpr uint32_t UI_CTL_PROGRESS_ART_OVERLAY_0 = 205439;  // bit 0
constexpr uint32_t UI_CTL_PROGRESS_ART_OVERLAY_1 = 205440;  // bit 1
constexpr uint32_t UI_CTL_PROGRESS_ART_OVERLAY_BOTH = 205441;
constexpr uint32_t UI_CTL_PROGRESS_ART_RATE_ARROWS = 31522;  // 32 x 16: left, right 10 x 16

// The action bar's messages and art.
constexpr uint32_t UI_CTL_PROGRESS_ACTION_MSG_FLASH = 96;    // kind 0
constexpr uint32_t UI_CTL_PROGRESS_ACTION_MSG_FLASH_2 = 97;  // kind 1
constexpr uint32_t UI_CTL_PROGRESS_ACTION_MSG_SKIN = 98;     // p1 0..UI_CTL_PROGRESS_ACTION_SKINS
constexpr uint32_t UI_CTL_PROGRESS_ACTION_SKINS = 4;         // the skin of none
constexpr float UI_CTL_PROGRESS_ACTION_FADE_SECONDS = 0.3f;
constexpr uint32_t UI_CTL_PROGRESS_ART_ACTION_FILL_FIRST = 205419;  // 256 x 16, skins 0..3
constexpr uint32_t UI_CTL_PROGRESS_ART_ACTION_BORDER = 205424;      // 32 x 32
constexpr uint32_t UI_CTL_PROGRESS_ART_ACTION_FLASH = 205423;       // kind 0, 32 x 32
constexpr uint32_t UI_CTL_PROGRESS_ART_ACTION_FLASH_2 = 205425;     // kind 1, 32 x 32

// The marker bar's messages and art.
constexpr uint32_t UI_CTL_PROGRESS_MARKER_MSG_BORDER_COLOR = 96;  // p1 const uint32_t* ARGB
constexpr uint32_t UI_CTL_PROGRESS_MARKER_MSG_FILL_COLOR = 97;    // p1 const uint32_t* ARGB
constexpr uint32_t UI_CTL_PROGRESS_MARKER_MSG_RATE = 98;          // p1 signed arrow count
constexpr float UI_CTL_PROGRESS_MARKER_BLEND_SECONDS = 0.5f;
constexpr uint32_t UI_CTL_PROGRESS_ART_MARKER_BASE = 198581;    // 16 x 16
constexpr uint32_t UI_CTL_PROGRESS_ART_MARKER_HEAD = 198582;    // 16 x 16
constexpr uint32_t UI_CTL_PROGRESS_ART_MARKER_BORDER = 198583;  // 16 x 16

// The thin bar's messages.
constexpr uint32_t UI_CTL_PROGRESS_RECT_MSG_FLASH = 96;
constexpr uint32_t UI_CTL_PROGRESS_RECT_MSG_COLOR = 97;  // p1 const uint32_t* ARGB
constexpr float UI_CTL_PROGRESS_RECT_SMOOTHING = 0.5f;

// A fill source: the image's place in its texture, its size and head.
struct UiCtlProgressFill {
    HGrMaterial material;
    float texRect[4];  // u0, v0, u1, v1
    uint32_t width;
    uint32_t height;
    uint32_t headStart;  // a
    uint32_t headEnd;    // b
};
// The stat bar's fill sources while a stat bar lives (tests).
const UiCtlProgressFill* UiCtlProgressGetStatFill(uint32_t index);

// The sliding fill's quads along x for a bar from x0 to x1 (at most three:
// the stretched first column, the image, the stretched last column), in
// drawing order; returns the count.
struct UiCtlProgressQuad {
    float x0, x1;
    float u0, u1;
};
uint32_t UiCtlProgressSlide(float x0, float x1, const UiCtlProgressFill& fill, uint32_t value,
                            uint32_t max, UiCtlProgressQuad quads[3]);
// The rate arrows' rectangles in a bounding rectangle, nearest the text
// first; stops at the first that would leave the rectangle. Returns the
// count (at most |arrows|, which maxRects must hold).
uint32_t UiCtlProgressArrowRects(const float rect[4], int32_t arrows, float arrowHeight,
                                 float textWidth, float (*rects)[4], uint32_t maxRects);
// clamp(3c^2 - 2c^3, 0, 1).
float UiCtlProgressSmoothStep(float c);
// The marker bar's colour with blend time x left: to at 0, from at the
// whole blend time, each channel on the smoothstep between.
uint32_t UiCtlProgressMarkerBlend(float x, uint32_t from, uint32_t to);
