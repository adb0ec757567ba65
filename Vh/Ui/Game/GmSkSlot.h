// The skill slot: one hot-key slot of an agent's skill bar. The skill bar
// makes eight (create parameter = hot key 0..7, also the child code); other
// windows make it with the deck-builder style. The slot keeps no skill data
// beyond a copy of what the character client reports: it mirrors every
// change into its skill image (child 2), lets the player click the skill to
// use it, drag it to another slot or off the bar, and drop skills from skill
// lists onto it (placing asks the character client; the bar's answer comes
// back as its change message).
//
// Invariants:
// - While an agent is set, the slot's skill and copy are the character
//   client's for (agent, hot key) whenever it refreshes or handles a
//   skill-bar message or a drag. The client announces every bar change but
//   one: a server that makes it forget an agent drops the agent's bar
//   silently; a slot found behind shows the bar again with one log line
//   (no assertion: the server's order of messages decides it).
// - Agent 0 shows an empty slot and asks the character client nothing.
// - The darkener (child 0) exists exactly while the slot is darkened, which
//   only the deck-builder style allows.
// - Misuse by our own callers (a mode out of range, a drag record of another
//   code at the drag end, a drop without agent or skill) is asserted.
// - Interface thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

constexpr uint32_t SKILL_SLOT_STYLE_TIP_ALWAYS = 0x1000;
constexpr uint32_t SKILL_SLOT_STYLE_DECK_BUILDER_BUTTON = 0x2000;
constexpr uint32_t SKILL_SLOT_STYLE_USABLE = 0x4000;
constexpr uint32_t SKILL_SLOT_STYLE_NO_HOTKEY_LABEL = 0x8000;

constexpr uint32_t SKILL_SLOT_MSG_SET_AGENT = FRAME_MSG_EX;     // 86: p1 agent id
constexpr uint32_t SKILL_SLOT_MSG_SET_MODE = FRAME_MSG_EX + 1;  // 87: p1 const SkillSlotMode*
struct SkillSlotMode {
    uint32_t modeEdge;  // < SKILL_BAR_MODE_EDGES
    uint32_t modeType;  // < SKILL_BAR_MODE_TYPES
};
constexpr uint32_t SKILL_BAR_MODE_EDGES = 4;
constexpr uint32_t SKILL_BAR_MODE_TYPES = 2;

// The drag of a skill: code and record. A hot key of CHAR_SKILL_HOTKEYS (8)
// marks a skill from a list; 0..7 a bar slot.
constexpr uint32_t MOUSE_OP_DRAG_SKILL = 8;
struct SkillDragData {
    uint32_t skillId;
    uint32_t agentId;
    uint32_t hotKeyIndex;
};
// Drop results of a skill drag.
constexpr uint32_t SKILL_DROP_ACCEPT = 3;
constexpr uint32_t SKILL_DROP_DISCARD = 5;

// Children.
constexpr uint32_t SKILL_SLOT_CHILD_DARKENER = 0;
constexpr uint32_t SKILL_SLOT_CHILD_IMAGE = 2;

// Game UI messages the slot sends or takes beside the character client's.
constexpr uint32_t SKILL_SLOT_UI_DARKEN = 0x10000195;        // p1 const uint32_t* flag
constexpr uint32_t SKILL_SLOT_UI_DARKEN_QUERY = 0x10000196;  // p2 uint32_t* flag
constexpr uint32_t SKILL_SLOT_UI_DECK_CLICK = 0x10000197;    // p1 const uint32_t* agent
constexpr uint32_t SKILL_SLOT_UI_ACTION_FLASH = 0x100001a4;  // p1 const uint32_t* action
constexpr uint32_t SKILL_SLOT_UI_HERO_TOGGLE = 0x100001a5;   // p2 uint32_t* flag
// Skill-bar texts and art.
constexpr uint32_t SKILL_SLOT_TEXT_ELITE_REMOVED = 72196;
constexpr uint32_t SKILL_SLOT_CHAT_CHANNEL = 10;
constexpr uint32_t SKILL_SLOT_HIDE_TIPS_PREF = 52;
constexpr uint32_t SKILL_SLOT_ACTION_FIRST = 164;  // the key command of hot key 0
constexpr uint32_t SKILL_SLOT_CURSOR_ACCEPT = 9075;
constexpr uint32_t SKILL_SLOT_CURSOR_REFUSE = 8957;
constexpr uint32_t SKILL_SLOT_CURSOR_REFUSE_IMAGE = 89820;

uint32_t GmSkSlotProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// Inspection (tests): the slot's skill and copy, and whether it is darkened.
void GmSkSlotGetSkill(FrameId slot, uint32_t* skill, uint32_t* copy);
bool GmSkSlotIsDarkened(FrameId slot);
uint32_t GmSkSlotGetAgent(FrameId slot);
