// The agent status control and the target frame.
//
// The agent status control shows one agent: its name line and, by style, a
// health bar and an energy bar with their numbers and regeneration, a party
// mark, a context button (the status dots) and a core-action button. The
// game view uses it for the player's own bars ("StatHealth", "StatEnergy")
// and inside the target frame; windows that list agents use it too. It
// reads the agent view's stats every frame tick and follows the agent
// view's presence, flag and target messages.
//
// The target frame (the game view's "Target") follows the displayed target
// (manual, else automatic): it shows a status control for it over a tinted
// panel, flashes it from 65 % opacity when the target changes while shown,
// and offers a small button that clears the manual target.
//
// Invariants:
// - Stats from the agent view are server data: fractions are clamped to
//   0..1 (a non-finite one reads 0) before a bar's fill and mark are made,
//   so a bar's fill never exceeds its mark unless the stat itself says so.
// - The status control asks nothing of an agent without a view but whether
//   it is there; a vanished agent shows empty bars.
// - The two image lists (clear button, party mark) are shared by all frames
//   of their procedure: made on first use, closed with the last frame.
// - Game thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// Create parameter: the agent id (0 none).
uint32_t GmAgentStatusProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmAgentStatusPartyMarkProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmAgentSelectionProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmTargetClearButtonProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// Styles of the status control.
constexpr uint32_t AGENT_STATUS_STYLE_TOUCH = 0x1000;          // no context button
constexpr uint32_t AGENT_STATUS_STYLE_SIZE_BY_WIDTH = 0x2000;  // thin bars, calc size by width
constexpr uint32_t AGENT_STATUS_STYLE_CORE_ACTION = 0x4000;    // child 0
constexpr uint32_t AGENT_STATUS_STYLE_HIGHLIGHT = 0x8000;      // hover and target marks
constexpr uint32_t AGENT_STATUS_STYLE_SHOW_ENERGY = 0x10000;
constexpr uint32_t AGENT_STATUS_STYLE_SHOW_HEALTH = 0x20000;
constexpr uint32_t AGENT_STATUS_STYLE_GREY_ABSENT = 0x40000;
constexpr uint32_t AGENT_STATUS_STYLE_NUMBERS = 0x80000;  // no name line, numbers, callouts
constexpr uint32_t AGENT_STATUS_STYLE_TEAM_COLOR = 0x100000;
constexpr uint32_t AGENT_STATUS_STYLE_BAR_DIMMED = 0x200000;
constexpr uint32_t AGENT_STATUS_STYLE_FULL_OTHERS = 0x400000;  // full health for non-characters
constexpr uint32_t AGENT_STATUS_STYLE_BAR_RIGHT_END = 0x800000;
constexpr uint32_t AGENT_STATUS_STYLE_BAR_LEFT_END = 0x1000000;
constexpr uint32_t AGENT_STATUS_STYLE_NAME_LEVEL_ONLY = 0x2000000;

enum GmAgentStatusChild : uint32_t {
    AGENT_STATUS_CHILD_CORE_ACTION = 0,
    AGENT_STATUS_CHILD_PARTY_MARK = 1,
    AGENT_STATUS_CHILD_NAME = 2,
    AGENT_STATUS_CHILD_HEALTH = 3,
    AGENT_STATUS_CHILD_ENERGY = 4,
    AGENT_STATUS_CHILD_CONTEXT = 5,
};

enum GmAgentStatusMsg : uint32_t {
    AGENT_STATUS_MSG_SET_AGENT = FRAME_MSG_EX,  // 86: p1 agent id
    AGENT_STATUS_MSG_ENABLE,                    // 87: p1 0 disables
    AGENT_STATUS_MSG_SET_PLAYER,                // 88: p1 player id
    AGENT_STATUS_MSG_SET_TARGET,                // 89: p1 the manual target or 0
    AGENT_STATUS_MSG_SET_NAME,                  // 90: p1 coded text (the name line's first)
    AGENT_STATUS_MSG_SET_NAME_2,                // 91: p1 coded text (its second)
};
// The parent hears notification 7 (p1 1) for a click and for becoming the
// manual target in an outpost.
constexpr uint32_t AGENT_STATUS_NOTIFY_ACTIVATE = 7;

// State flags (tests).
constexpr uint32_t AGENT_STATUS_FLAG_DEAD = 0x01;
constexpr uint32_t AGENT_STATUS_FLAG_DISABLED = 0x02;
constexpr uint32_t AGENT_STATUS_FLAG_HOVER = 0x04;
constexpr uint32_t AGENT_STATUS_FLAG_ABSENT = 0x08;
constexpr uint32_t AGENT_STATUS_FLAG_TARGET = 0x10;

// Name colours.
constexpr uint32_t AGENT_STATUS_COLOR_DISABLED = 0xff808080;
constexpr uint32_t AGENT_STATUS_COLOR_DEAD = 0xffa0a0a0;
constexpr uint32_t AGENT_STATUS_COLOR_ABSENT = 0xffc0c0c0;
constexpr uint32_t AGENT_STATUS_COLOR_TARGET = 0xffffeb46;
constexpr uint32_t AGENT_STATUS_COLOR_NORMAL = 0xffffffff;

// A bar's range: fills and marks are in 1/2048.
constexpr uint32_t AGENT_STATUS_BAR_RANGE = 2048;

// UI messages the control sends: a click on an agent {action, agent id} or
// on a player {action, player id}.
constexpr uint32_t AGENT_STATUS_UI_CLICK_AGENT = 0x100000b3;
constexpr uint32_t AGENT_STATUS_UI_CLICK_PLAYER = 0x100000b4;
// Callouts a click with the party callout modifier makes.
constexpr uint32_t AGENT_STATUS_CALLOUT_DEAD = 0;
constexpr uint32_t AGENT_STATUS_CALLOUT_ENERGY = 1;
constexpr uint32_t AGENT_STATUS_CALLOUT_HEALTH = 5;

// A stat's fill and mark on a bar of AGENT_STATUS_BAR_RANGE: low = the
// smaller fraction; scale <= 0 marks the ceiling, scale > 0 scales both.
// Fractions are clamped to 0..1 first (non-finite: 0).
struct GmAgentStatusBarFill {
    uint32_t fill;
    uint32_t mark;
};
GmAgentStatusBarFill GmAgentStatusBarFillOf(float fraction, float ceiling, float scale);

// Target frame children and layout.
enum GmAgentSelectionChild : uint32_t {
    AGENT_SELECTION_CHILD_STATUS = 0,
    AGENT_SELECTION_CHILD_PANEL = 1,
    AGENT_SELECTION_CHILD_CLEAR = 2,
};
constexpr uint32_t AGENT_SELECTION_STATUS_STYLES = 0x20100;
constexpr float AGENT_SELECTION_FADE_FROM = 0.65f;
constexpr float AGENT_SELECTION_FADE_SECONDS = 0.25f;
constexpr uint32_t AGENT_SELECTION_CLEAR_ART = 293019;    // 64 x 16: three 16 x 16 images
constexpr uint32_t AGENT_STATUS_PARTY_MARK_ART = 301080;  // 128 x 32: 32 x 32 images
