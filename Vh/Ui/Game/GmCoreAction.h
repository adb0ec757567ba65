// Core actions on an agent: the natural world action for any agent (attack,
// follow or go to, talk, pick up, trade and the like), the list of what the
// player can do with an agent right now in a fixed display order, and the
// core-action button, a drop menu attached to an agent that offers that
// list and performs the chosen entry through the character client.
//
// Invariants:
// - Requests leave only through the character client's senders, the walk
//   controller and the UI broadcast 0x100001b0; nothing is sent for an agent
//   that has no view any more (it may leave between opening a menu and
//   choosing): such a choice logs one Debug line.
// - A button's target is one of: an agent, a decoded name (at most
//   GM_CORE_ACTION_NAME_CHARS - 1 characters), or one of two further ids;
//   setting one clears the others.
// - Game thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// Core action ids: 3 calls the target out to the party, 24..29 are the six
// world actions (index = id - 24), 31 the nothing-to-do entry.
constexpr uint32_t CORE_ACTIONS = 31;
constexpr uint32_t CORE_ACTION_CALL_TARGET = 3;
constexpr uint32_t CORE_ACTION_WORLD_FIRST = 24;
constexpr uint32_t CORE_ACTION_WORLD_TERM = 30;
constexpr uint32_t CORE_ACTION_NOTHING = 31;
constexpr uint32_t WORLD_ACTIONS = 6;
// World action indexes; WORLD_ACTIONS is "none".
enum GmWorldAction : uint32_t {
    WORLD_ACTION_ATTACK = 0,    // game message 38
    WORLD_ACTION_FOLLOW = 1,    // 51, or a walk to the agent's position
    WORLD_ACTION_TALK = 2,      // 57
    WORLD_ACTION_PICK_UP = 3,   // 63
    WORLD_ACTION_TRADE = 4,     // UI 0x100001b0
    WORLD_ACTION_INTERACT = 5,  // 81
};
// The menu texts: world action n has GM_CORE_ACTION_TEXT_WORLD[n]; follow
// has the "go to" text for agents that are no character or are dead.
constexpr uint32_t GM_CORE_ACTION_TEXT_CALL_TARGET = 38888;
constexpr uint32_t GM_CORE_ACTION_TEXT_NOTHING = 38889;
constexpr uint32_t GM_CORE_ACTION_TEXT_GO_TO = 38891;
constexpr uint32_t GM_CORE_ACTION_TEXT_WORLD[WORLD_ACTIONS] = {38887, 38890, 38892,
                                                               38893, 38894, 38895};
constexpr uint32_t GM_CORE_ACTION_UI_TRADE = 0x100001b0;  // p1 agent id
constexpr uint32_t GM_CORE_ACTION_NAME_CHARS = 20;

// The natural world action on an agent with a view (0..5, WORLD_ACTIONS for
// none).
uint32_t GmCoreActionGetPrimary(uint32_t agentId);
// Whether the controlled character holds no bundle and its weapon slot's
// item has item flag bit 25.
bool GmCoreActionCheckWeapon();
// The core action ids offered for the agent, most fitting first and the
// call-target entry last; none for an agent without a view or while the
// player only observes. Returns the count.
uint32_t GmCoreActionBuildList(uint32_t agentId, uint32_t (&list)[CORE_ACTIONS]);
// Performs world action `action` (below WORLD_ACTIONS) on the agent; the
// party callout goes along when its modifier is held unless suppressed.
void GmCoreActionPerform(uint32_t action, uint32_t agentId, bool suppressCallout);
// Fills an open drop menu with the button's list.
void GmCoreActionFillMenu(FrameId button, FrameId menu);
// Runs a chosen core action id (below CORE_ACTIONS) on the button's agent.
void GmCoreActionChoose(FrameId button, uint32_t action);

// The core-action button: child 0 is the drop menu.
uint32_t GmCoreActionProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
enum GmCoreActionMsg : uint32_t {
    GM_CORE_ACTION_MSG_SET_AGENT = FRAME_MSG_EX,  // p1 agent id or 0
    GM_CORE_ACTION_MSG_SET_NAME,                  // p1 const char16_t* decoded name
    GM_CORE_ACTION_MSG_SET_ID_A,                  // p1 id
    GM_CORE_ACTION_MSG_SET_ID_B,                  // p1 id
    GM_CORE_ACTION_MSG_GET_AGENT,                 // p2 uint32_t* the agent (0: none)
};
constexpr uint32_t GM_CORE_ACTION_CHILD_MENU = 0;
