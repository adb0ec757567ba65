// The input guide: a column of up to seven hints telling a gamepad player
// which button does what in a context (0 the world, 1 outposts, 2 the world
// map), each line a button glyph and a text on the side facing the nearer
// screen edge. Lines show only the rows whose gamepad modifier matches the
// one held, and show nothing without gamepad input; the touch layout hides
// them all. Windows embed the guide (GmInputGuideProc) with their context
// as the create parameter and may move it to another context with
// GM_INPUT_GUIDE_MSG_CONTEXT, which the guide passes on to its lines.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

struct GmInputGuideRowDef {
    uint32_t button;  // 1..20: a gamepad button's glyph
    uint32_t textId;
    uint32_t modifier;  // 0 none, 1 or 2: that gamepad modifier held
    uint32_t context;
};
constexpr uint32_t GM_INPUT_GUIDE_ROWS = 26;
constexpr uint32_t GM_INPUT_GUIDE_LINES = 7;
constexpr float GM_INPUT_GUIDE_WIDTH = 175;
constexpr float GM_INPUT_GUIDE_LINE_HEIGHT = 45;
constexpr uint32_t GM_INPUT_GUIDE_MSG_CONTEXT = FRAME_MSG_EX;  // p1 the context
// Line children: the text left of the glyph's right-side place, and right
// of its left-side place.
constexpr uint32_t GM_INPUT_GUIDE_TEXT_LEFT = 1;
constexpr uint32_t GM_INPUT_GUIDE_TEXT_RIGHT = 2;

extern const GmInputGuideRowDef s_inputGuideRows[GM_INPUT_GUIDE_ROWS];

// The index-th usable row of the context with `held` the gamepad modifier
// held (0 none): a row of modifier 0 always, one of modifier 1 or 2 while
// that is held; while any is held, none of modifier 0. Null when none.
const GmInputGuideRowDef* GmInputGuideRowFor(uint32_t index, uint32_t context, uint32_t held);
// The same with the modifier the gamepad holds now.
const GmInputGuideRowDef* GmInputGuideRow(uint32_t index, uint32_t context);

uint32_t GmInputGuideProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// Create parameter: a pointer to {line index, context}.
uint32_t GmInputGuideLineProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// Whether the line puts its glyph on the left (its centre in the screen's
// left half); tests.
bool GmInputGuideLineIsLeft(FrameId line);
