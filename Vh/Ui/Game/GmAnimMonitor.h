// The animation monitor: a developer window that lists, one row per
// monitored agent, its number, name, animation sequence and animation, as
// the agent view reports them (GM_ANIM_MONITOR_UI_REPORT, the end of an
// agent GM_ANIM_MONITOR_UI_END). The game view makes it as its child 0
// "AnimMonitor" at the first report. Its texts are literals, not text ids.
//
// Invariants:
// - One row per agent number (the row's key in the frame list); the window
//   shows while it has rows and hides when the last one goes.
// - A row's height never shrinks below the tallest it has measured.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/FrameMsgDefs.h"

#include <cstdint>

constexpr uint32_t GM_ANIM_MONITOR_UI_REPORT = FRAME_MSG_GAME + 0x15;
constexpr uint32_t GM_ANIM_MONITOR_UI_END = FRAME_MSG_GAME + 0x16;  // p1 = agent number

// The report (p1 of GM_ANIM_MONITOR_UI_REPORT and a row's create
// parameter); the texts are coded.
struct GmAnimMonitorRecord {
    uint32_t agent;
    const char16_t* name;
    const char16_t* sequence;
    const char16_t* animation;
};

// The window's children: the four column headers, the divider and the view
// whose page is the rows' frame list.
constexpr uint32_t GM_ANIM_MONITOR_CHILD_HEADER_AGENT = 0;
constexpr uint32_t GM_ANIM_MONITOR_CHILD_HEADER_ANIMATION = 3;
constexpr uint32_t GM_ANIM_MONITOR_CHILD_DIVIDER = 4;
constexpr uint32_t GM_ANIM_MONITOR_CHILD_VIEW = 5;
// A row's children.
constexpr uint32_t GM_ANIM_ROW_CHILD_AGENT = 0;
constexpr uint32_t GM_ANIM_ROW_CHILD_NAME = 1;
constexpr uint32_t GM_ANIM_ROW_CHILD_SEQUENCE = 2;
constexpr uint32_t GM_ANIM_ROW_CHILD_ANIMATION = 3;

// A column's x position and width as fractions of the width.
struct GmAnimColumn {
    float x;
    float width;
};
constexpr GmAnimColumn GM_ANIM_COLUMNS[4] = {
    {0.0f, 0.085f}, {0.1f, 0.335f}, {0.45f, 0.16f}, {0.625f, 0.39f}};

uint32_t GmAnimMonitorProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmAnimRowProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The rows' frame list of a monitor window (0 when it has none).
FrameId GmAnimMonitorGetList(FrameId monitor);
