// The damage monitor: a HUD column (the game view's child 15,
// "DamageMonitor") that lists, one row per skill, the damage the followed
// character recently took from skills — the skill's icon with its tooltip,
// the hit count from two hits on and the skill's name. Hits of one skill add
// up in its row; a row fades 4.75 s after its last hit (not while the
// pointer rests on its icon, nor while the own character lies dead) and is
// then free for the next skill.
//
// Invariants:
// - A skill has at most one busy row (skill id not 0); free rows stay in
//   the list, invisible, and are reused before a row is added.
// - Rows never outnumber floor(height / row height) after a layout: the
//   rest are destroyed, the last first.
// - A damage report with skill 0 or a skill outside the game's table is
//   ignored (the latter logged).
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t GM_DMG_MONITOR_UI_DAMAGE = 0x1000000b;  // GmDmgReport
constexpr uint32_t GM_DMG_MONITOR_CHILD_LIST = 0;
constexpr uint32_t GM_DMG_ROW_CHILD_ICON = 0;
constexpr uint32_t GM_DMG_ROW_CHILD_NAME = 1;
constexpr uint32_t GM_DMG_ROW_CHILD_COUNT = 2;
constexpr uint32_t GM_DMG_TEXT_HITS = 55319;  // {hit count (tag 1)}
constexpr float GM_DMG_ROW_FADE_AGE = 4.75f;

struct GmDmgReport {
    uint32_t damage;
    uint32_t skillId;  // 0: no skill
};

// The row's messages.
enum GmDmgRowMsg : uint32_t {
    GM_DMG_ROW_MSG_RESET = 86,     // hit count 1
    GM_DMG_ROW_MSG_GET_AGE = 87,   // p2 float*
    GM_DMG_ROW_MSG_GET_DATA = 88,  // p2 GmDmgReport*
    GM_DMG_ROW_MSG_HIT = 89,       // one more hit
    GM_DMG_ROW_MSG_SET = 90,       // p1 const GmDmgReport*
    GM_DMG_ROW_MSG_GET_HITS = 91,  // p2 uint32_t* (inspection)
};

uint32_t GmDmgMonitorProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmDmgMonitorRowProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The height of one row: the monitor's font height x 0.5 + 32.
float GmDmgMonitorRowHeight(FrameId monitor);

// Inspection (tests): a row's state.
struct GmDmgRowState {
    uint32_t damage;
    uint32_t skillId;
    uint32_t hits;
    float age;
};
bool GmDmgMonitorGetRow(FrameId row, GmDmgRowState* state);
