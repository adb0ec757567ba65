// The invite field and the join panel, and the invite button they share
// with the party family's button edge.
//
// The invite field is an edit box with an invite button: the party leader
// invites a player by the typed name or, with an empty edit, the current
// target (an agent as henchman or a player). A typed name wins over the
// target; the button is enabled while there is a name or a target; clicks
// closer than PT_INVITE_THROTTLE_MS to the last accepted one are ignored
// (a new target resets that); Enter in the edit acts like the button. The
// name goes to the server as typed (at most PT_INVITE_NAME_CHARS
// characters); the server judges it and answers with a party result.
//
// The join panel lists the invitations the party received (a roster that
// lists only those) with accept and decline buttons, which are shown only
// while the local player leads the party.
//
// Invariants: a target of type 1 or 2 has a non-zero id (asserted: the
// callers pass the ids they hold); game thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

uint32_t PtInviteProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t PtJoinProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The invite button: notify PT_INVITE_BUTTON_NOTIFY_CLICK on a left
// release inside or on EX PT_INVITE_BUTTON_MSG_CLICK.
uint32_t PtInviteButtonProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The edge of the party layouts' square buttons.
float PtButtonSize();

// The party action buttons (create parameter: the type): 0 removes the
// selection it was given (EX PT_PARTY_BUTTON_MSG_SET_SELECTION), 1 leaves
// the party, 2 asks the game view for the party button's window
// (PT_UI_PARTY_BUTTON_TWO), 3 opens the party search. Each tells its parent
// PT_PARTY_BUTTON_NOTIFY_CLICK before it acts and PT_PARTY_BUTTON_NOTIFY_SIZE
// when it was shown, hidden, enabled or disabled.
uint32_t PtPartyButtonProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The mission start panel: the start button with its glow; a start request
// in flight keeps the button disabled and the glow hidden until the party
// client answers; a party below the mission's minimum size is asked first.
uint32_t PtMissionStartProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// The party's two mission modes: a mode button per mode (create parameter
// the mode; a press sets the party's mode), the HUD's one mode toggle, and
// the mode panel that holds them (EX PT_MODE_PANEL_MSG_REFRESH refreshes
// its text and buttons).
uint32_t PtModeButtonProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t PtModeToggleProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t PtModePanelProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
constexpr uint32_t PT_MODE_PANEL_MSG_REFRESH = FRAME_MSG_EX;
constexpr uint32_t PT_MODE_PANEL_CHILD_MODE_1 = 0;
constexpr uint32_t PT_MODE_PANEL_CHILD_MODE_0 = 1;  // or the toggle in the HUD
constexpr uint32_t PT_MODE_PANEL_CHILD_TEXT = 2;
constexpr uint32_t PT_MODE_TOGGLE_CHILD_BUTTON = 0;
constexpr uint32_t PT_TEXT_MODE_1 = 61769;
constexpr uint32_t PT_TEXT_MODE_0 = 64897;

constexpr uint32_t PARTY_BUTTON_TYPES = 4;
constexpr uint32_t PT_PARTY_BUTTON_REMOVE = 0;
constexpr uint32_t PT_PARTY_BUTTON_LEAVE = 1;
constexpr uint32_t PT_PARTY_BUTTON_TWO = 2;
constexpr uint32_t PT_PARTY_BUTTON_SEARCH = 3;
constexpr uint32_t PT_PARTY_BUTTON_MSG_SET_SELECTION = FRAME_MSG_EX + 11;  // 97: p1 PartySelection*
constexpr uint32_t PT_PARTY_BUTTON_MSG_CLICK = FRAME_MSG_EX + 12;          // 98
constexpr uint32_t PT_PARTY_BUTTON_NOTIFY_CLICK = 10;
constexpr uint32_t PT_PARTY_BUTTON_NOTIFY_SIZE = 11;
constexpr uint32_t PT_UI_PARTY_BUTTON_TWO = 0x1af;
constexpr uint32_t PT_UI_PARTY_SEARCH_OPEN = 0x1b8;
constexpr uint32_t PT_UI_PARTY_SEARCH_CLOSED = 0x1b5;
constexpr uint32_t PT_UI_PARTY_SEARCH_OPENED = 0x1b7;

// Mission start panel: EX PT_MISSION_START_MSG_START sends the start
// request; its children.
constexpr uint32_t PT_MISSION_START_MSG_START = FRAME_MSG_EX;
constexpr uint32_t PT_MISSION_START_CHILD_BUTTON = 0;
constexpr uint32_t PT_MISSION_START_CHILD_GLOW = 1;
constexpr uint32_t PT_MISSION_START_CHILD_QUESTION = 2;
constexpr uint32_t PT_MISSION_START_FLAG_IN_FLIGHT = 0x1;
constexpr uint32_t PT_MISSION_START_FLAG_HELD = 0x2;
constexpr uint32_t PT_TEXT_MISSION_TOO_SMALL = 1223;
// Game UI messages the panel takes beside the party client's.
constexpr uint32_t PT_UI_MISSION_ENTER = 0x179;  // {mission, value}
constexpr uint32_t PT_UI_MISSION_HOLD = 0x17a;   // p1 held

enum PtInviteMsg : uint32_t {
    PT_INVITE_MSG_GET_ENABLED = FRAME_MSG_EX,  // 86: p2 uint32_t*
    PT_INVITE_MSG_SET_ENABLED,                 // 87: p1 const uint32_t[2] {enabled, clear}
    PT_INVITE_MSG_SET_TARGET,                  // 88: p1 const uint32_t[2] {type, id}
    PT_INVITE_MSG_REFRESH,                     // 89
};
constexpr uint32_t PT_INVITE_BUTTON_MSG_CLICK = FRAME_MSG_EX + 12;  // 98
constexpr uint32_t PT_INVITE_BUTTON_NOTIFY_CLICK = 10;

// Target types.
constexpr uint32_t PT_INVITE_TARGET_NONE = 0;
constexpr uint32_t PT_INVITE_TARGET_AGENT = 1;
constexpr uint32_t PT_INVITE_TARGET_PLAYER = 2;

constexpr uint32_t PT_INVITE_CHILD_BUTTON = 0;
constexpr uint32_t PT_INVITE_CHILD_EDIT = 1;
constexpr uint32_t PT_JOIN_CHILD_VIEW = 0;
constexpr uint32_t PT_JOIN_CHILD_ACCEPT = 1;
constexpr uint32_t PT_JOIN_CHILD_DECLINE = 2;

constexpr uint32_t PT_INVITE_THROTTLE_MS = 1000;
constexpr uint32_t PT_INVITE_NAME_CHARS = 20;
constexpr uint32_t PT_TEXT_INVITE_TIP = 68602;
constexpr uint32_t PT_TEXT_ACCEPT = 1219;
constexpr uint32_t PT_TEXT_DECLINE = 1220;
constexpr uint32_t PT_ART_INVITE_BUTTON = 301079;  // 256 x 64: 22 x 22 images
constexpr uint32_t PT_ART_INVITE_HIGHLIGHT = 152636;

// Senders of the EX messages (also used with other controls' EX 86 and 89).
bool PtInviteGetEnabled(FrameId frameId);
void PtInviteSetEnabled(FrameId frameId, bool enabled, bool clear);
void PtInviteSetTarget(FrameId frameId, uint32_t type, uint32_t id);
void PtInviteRefresh(FrameId frameId);
