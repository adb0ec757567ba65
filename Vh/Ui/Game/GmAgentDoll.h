// The agent doll: any agent of the game (the controlled character, a
// player, a hero, a pet or a monster) as a character doll (GmDoll.h) with
// the items it wears, its guild emblem and the player's equipment display
// choices, kept current from the game UI messages. It takes dragged items
// (to equip them on the agent) and, on the controlled character, dragged
// storage gold. The posse roster (GmPosseRoster.h) is a row of them.
//
// Children: 0 the background panel (AGENT_DOLL_STYLE_FRAME only), 1 the
// character doll (hidden while no agent is set), 2 the frame highlight
// (made on first use).
//
// Invariants:
// - The agent doll owns the messages from AGENT_DOLL_MSG_EX up; the
//   character doll's own ids (FRAME_MSG_EX up to AGENT_DOLL_MSG_EX) sent to
//   it are a caller's fault (asserted) and nothing is passed on to the
//   doll below.
// - Setting the agent it shows already does nothing; agent 0 hides the
//   doll and clears its tooltip.
// - Composite handles it makes for a hero or a pet are released once the
//   character doll holds its own reference.
// - Game thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

uint32_t GmAgentDollProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// Styles.
constexpr uint32_t AGENT_DOLL_STYLE_ENABLE_BACKGROUND = 0x1000;  // the doll's background panel
constexpr uint32_t AGENT_DOLL_STYLE_FRAME = 0x2000;    // the standard background behind the doll
constexpr uint32_t AGENT_DOLL_STYLE_TOOLTIP = 0x4000;  // the agent's name as tooltip

constexpr uint32_t AGENT_DOLL_CHILD_BACKGROUND = 0;
constexpr uint32_t AGENT_DOLL_CHILD_DOLL = 1;
constexpr uint32_t AGENT_DOLL_CHILD_HIGHLIGHT = 2;

// Messages (payload in the comments).
enum GmAgentDollMsg : uint32_t {
    AGENT_DOLL_MSG_EX = 100,
    AGENT_DOLL_MSG_SET_AGENT = 100,         // p1 agent id (0 none)
    AGENT_DOLL_MSG_SET_BACKGROUND = 101,    // p1 const GmAgentDollColor*; ENABLE_BACKGROUND only
    AGENT_DOLL_MSG_HIGHLIGHT_HOVER = 102,   // p1 flag: the highlight's hover art
    AGENT_DOLL_MSG_HIGHLIGHT_SELECT = 103,  // p1 flag: the highlight's selection art
    AGENT_DOLL_MSG_SET_CAMERA = 104,        // p1 const GmDollCamera*
    AGENT_DOLL_MSG_SET_EMBLEM = 105,        // p1 const uint32_t[7] or null
    AGENT_DOLL_MSG_SET_FRAMING = 106,       // p1 const GmAgentDollFraming*
    AGENT_DOLL_MSG_GET_STATE = 107,         // p2 GmAgentDollState*
};
// Notifications to the parent: the character doll's press and hover.
constexpr uint32_t AGENT_DOLL_NOTIFY_MOUSE_DOWN = 9;    // p1 the button
constexpr uint32_t AGENT_DOLL_NOTIFY_MOUSE_FOCUS = 10;  // p1 1 gained, 0 lost

// Drag codes and drop results the doll answers.
constexpr uint32_t AGENT_DOLL_DRAG_STORAGE_GOLD = 4;
constexpr uint32_t AGENT_DOLL_DRAG_ITEM = 5;  // data: const uint32_t* item
constexpr uint32_t AGENT_DOLL_DROP_GOLD = 5;
constexpr uint32_t AGENT_DOLL_DROP_EQUIP = 6;
constexpr uint32_t AGENT_DOLL_GOLD_CARRIED_MAX = 100000;

// Game UI message the drop of an item broadcasts: {item, agent}.
constexpr uint32_t AGENT_DOLL_UI_EQUIP_ITEM = 0x1aa;

struct GmAgentDollColor {
    uint32_t argb;
    uint32_t snap;
};
struct GmAgentDollFraming {
    uint32_t preset;
    uint32_t snap;
};
struct GmAgentDollState {
    uint32_t agent;
    uint32_t highlight;     // bit 0 hover, bit 1 selection
    uint32_t displayFlags;  // as last sent to the doll
    bool hasEmblem;         // an emblem went to the doll
};
bool GmAgentDollGetState(FrameId frameId, GmAgentDollState* state);

// Whether an item dragged onto an agent's doll may be equipped there: the
// agent has an inventory, the item can be equipped, and it is no armour when
// the agent is a hero (heroes take weapons only).
bool GmAgentDollAcceptsItem(bool hasInventory, bool canEquip, bool hero, uint32_t equipMask);

// The display bits of the controlled character's equipment choices d on a
// map kind (0 outpost, 1 game map, else none), before an emblem override.
uint32_t GmAgentDollDisplayFlags(uint32_t mapKind, uint32_t d, uint32_t missionFlags);
