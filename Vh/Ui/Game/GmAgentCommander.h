// The agent commander: floating dialogs 0..6, one per hero commander slot,
// each commanding one agent (told with FRAME_MSG_EX, 0 until then). Three
// behaviour buttons (children 0..2) set the hero's AI mode; the lock button
// (8) locks the hero on the current hostile target or releases the lock,
// and while the agent carries a bundle it puts the bundle down instead.
// The dialog also shows the agent's picture (3), effects (4), skill bar (5,
// whose skills the hero uses on a click), energy (6), health (7) and
// maintained effects (9).
//
// Invariants:
// - A changed agent reaches every child once; the same agent again changes
//   nothing.
// - The target of a lock comes from the player's selection and is checked
//   against its live view: a target whose view went is no hostile target.
// - The title of a hero without a commander record (it left the party) has
//   no number.
// - Interface thread only; no locks.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Vh/Char/Cli/CharHero.h"

#include <cstdint>

constexpr uint32_t GM_AGENT_COMMANDER_MSG_SET_AGENT = FRAME_MSG_EX;     // 86, p1 the agent
constexpr uint32_t GM_AGENT_COMMANDER_MSG_SET_MODE = FRAME_MSG_EX + 1;  // 87, to a button
constexpr uint32_t GM_AGENT_COMMANDER_CHILD_LOCK = 8;
constexpr uint32_t GM_AGENT_COMMANDER_CHILD_SKILLS = 5;
constexpr uint32_t GM_AGENT_COMMANDER_UI_LEVEL = 0x14;
constexpr uint32_t GM_AGENT_COMMANDER_UI_PROFESSIONS = 0x1d;
constexpr uint32_t GM_AGENT_COMMANDER_UI_NAME = 0x1e;
constexpr uint32_t GM_AGENT_COMMANDER_UI_CLOSED = 0x18b;
constexpr uint32_t GM_AGENT_COMMANDER_UI_QUERY = 0x18c;  // p1 agent, p2 uint32_t* isOpen
constexpr uint32_t GM_AGENT_COMMANDER_UI_AGENT = 0x18d;
constexpr uint32_t GM_AGENT_COMMANDER_TITLE_HERO = 50497;
constexpr uint32_t GM_AGENT_COMMANDER_TITLE = 44155;
constexpr uint32_t GM_AGENT_COMMANDER_TIP_MODE[CHAR_AI_MODES] = {44156, 44157, 44158};
constexpr uint32_t GM_AGENT_COMMANDER_TIP_HOSTILE = 56285;
constexpr uint32_t GM_AGENT_COMMANDER_TIP_LOCKED = 56286;
constexpr uint32_t GM_AGENT_COMMANDER_TIP_NO_TARGET = 56287;
constexpr uint32_t GM_AGENT_COMMANDER_TIP_OUTPOST = 56288;
constexpr uint32_t GM_AGENT_COMMANDER_TIP_BUNDLE = 57912;

uint32_t GmAgentCommanderProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmAgentCommanderModeProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t GmAgentCommanderLockProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The text id of a button's tooltip (0 for none).
uint32_t GmAgentCommanderButtonTip(FrameId button);
// The image the lock button draws: 0 released, 1 locked, 2 disabled, 3 a
// carried bundle to put down.
uint32_t GmAgentCommanderLockImage(FrameId lock);

// What the dialog reads and sends. Every member is set;
// GmAgentCommanderSetHost(nullptr) restores the character client's, the
// agent view's and the commander slots'.
struct GmAgentCommanderHost {
    // The hero record of an agent; false for an agent that is no hero.
    bool (*hero)(uint32_t agent, CharHeroActive* out);
    // The roster index of a hero's commander record; false without one.
    bool (*rosterIndex)(uint32_t heroId, uint32_t* index);
    void (*setMode)(uint32_t agent, uint32_t mode);
    void (*setTarget)(uint32_t agent, uint32_t target);  // 0 clears
    uint32_t (*currentTarget)();
    uint32_t (*mapType)();  // 0 an outpost, 1 a game map
    // A live character view of allegiance 2 or 3.
    bool (*hostile)(uint32_t agent);
    const char16_t* (*name)(uint32_t agent);  // coded, or null
    uint32_t (*professionText)(uint32_t agent);
    // The picture, effects, skill bar, energy, health and upkeep children.
    void (*makeParts)(FrameId dialog);
    void (*setTitle)(FrameId dialog, const char16_t* coded);
    // The bundle an agent carries (0 for none) and its coded name (null
    // for an item the item client does not know).
    uint32_t (*bundle)(uint32_t agent);
    const char16_t* (*itemName)(uint32_t item);
    uint32_t (*controlled)();  // the player's own agent
    void (*dropOwnBundle)();   // the controlled character puts its bundle down
    void (*dropBundle)(uint32_t agent);
};
void GmAgentCommanderSetHost(const GmAgentCommanderHost* host);
