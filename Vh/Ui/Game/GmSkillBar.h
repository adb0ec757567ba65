// The skill bar: the container of the eight skill slots (GmSkSlot.h) of one
// agent. It creates the slots (child code and create parameter = hot key),
// tells them the agent (control message 87) and the bar's mode, arranges
// them in the grid that best fits its shape, draws its frame art for the
// screen edge it sits on and, while a gamepad is the input, shows which
// modifier selects which half of the bar (children 9 and 10).
//
// Invariants:
// - The mode's edge follows the bar's placement (the half of the parent its
//   centre lies in); its type (locked, unlocked in an outpost) is fixed at
//   creation. Every change of either reaches each slot once.
// - The hint children exist exactly while gamepad input was last seen
//   active (at the last draw or gamepad-mode message).
// - Interface thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t SKILL_BAR_STYLE_ART = 0x8000;
constexpr uint32_t SKILL_BAR_STYLE_ONE_ROW = 0x10000;

constexpr uint32_t SKILL_BAR_MSG_GET_ICON_SIZE = FRAME_MSG_EX;  // 86: p2 float[2] out
constexpr uint32_t SKILL_BAR_MSG_SET_AGENT = FRAME_MSG_EX + 1;  // 87: p1 agent id

constexpr uint32_t SKILL_BAR_CHILD_HINT_FIRST = 9;  // and 10: modifiers 1 and 2
constexpr float SKILL_BAR_GAMEPAD_GAP = 6;

// Screen edges and types of the bar's mode.
constexpr uint32_t SKILL_BAR_EDGE_BOTTOM = 0;
constexpr uint32_t SKILL_BAR_EDGE_LEFT = 1;
constexpr uint32_t SKILL_BAR_EDGE_RIGHT = 2;
constexpr uint32_t SKILL_BAR_EDGE_TOP = 3;
constexpr uint32_t SKILL_BAR_TYPE_LOCKED = 0;
constexpr uint32_t SKILL_BAR_TYPE_UNLOCKED = 1;
constexpr uint32_t SKILL_BAR_MIRROR_X = 0x1;
constexpr uint32_t SKILL_BAR_MIRROR_Y = 0x2;

// One mode's art and tooltip placement.
struct SkillBarMode {
    uint32_t artFileId;
    const char16_t* artPath;
    uint32_t artSize[2];
    float margins[4];  // left, bottom, right, top: how far the art reaches out
    uint32_t tipFlags;
    uint32_t tipFlags2;
    float tipOffset[2];
    uint32_t flags;  // SKILL_BAR_MIRROR_*
};
// Asserts type < SKILL_BAR_MODE_TYPES and edge < SKILL_BAR_MODE_EDGES.
const SkillBarMode& GmSkBarGetMode(uint32_t modeType, uint32_t modeEdge);

// The grid for a bar of width x height: slots per row, rows and cell side.
struct SkillBarGrid {
    uint32_t perRow;
    uint32_t rows;
    float cell;
    float gapX;
    float gapY;
};
SkillBarGrid GmSkBarGetGrid(float width, float height, bool oneRow, bool gamepad);

// The place of a bar that neither a form nor a stored place puts anywhere:
// one row of eight slots of the skill image's own size in the middle of the
// parent's bottom edge, SKILL_BAR_DEFAULT_INSET above it.
constexpr float SKILL_BAR_DEFAULT_INSET = 8;
void GmSkBarPlaceDefault(FrameId bar);

uint32_t GmSkBarProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmSkBarHintProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// Inspection (tests): the bar's agent and mode.
void GmSkBarGetState(FrameId bar, uint32_t* agent, uint32_t* modeEdge, uint32_t* modeType);
