// The party window: the game view's child 99 ("Party"), the place where a
// party is formed, watched and sent into a mission. Its body is chosen once,
// at creation, by where the player is: the formation panel in an outpost,
// a scrolling view over the own party's roster in a game map, the observe
// panel while the player only observes. The window acts on the player's
// target for its parent (a remove or invite question through notify 9) and
// carries out the confirmed action (EX 87), checking the rule again since
// the party may have changed while the question was open.
//
// The HUD layout wraps a compact window (PT_STYLE_COMPACT: no dialog frame,
// no title, resizing left to its parent) in PtFrameHudProc with a side panel
// for the join panel beside it.
//
// Invariants:
// - The body child (0, 1 or 2) never changes while the window lives.
// - The window keeps no per-window object: the observed party lives in the
//   observe panel's user word, the HUD frame's two bits in its own.
// - A game map window whose own party is not known yet is untinted until the
//   party client reports the own party (PARTY_UI_OWN_PARTY).
// - Game thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

uint32_t PtFrameProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t PtFrameHudProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t PtFrameSideProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// Tints a desktop window (one with the dialog class) with the party's team
// colour; party 0 or a party without a colour takes the tint away.
void PtFrameSetPartyColor(FrameId frameId, uint32_t partyId);
// The tint of a team colour id: its colour with alpha 190 (ids past the
// last colour take the last).
uint32_t PtFrameTeamTint(uint32_t colorId);

// The source of a party's team colour id (the mission client's); a test
// seam, null puts the mission client's back.
using PtPartyColorFn = uint32_t (*)(uint32_t partyId);
void PtFrameSetPartyColorSource(PtPartyColorFn source);

enum PtFrameMsg : uint32_t {
    PT_FRAME_MSG_ACT_ON_TARGET = FRAME_MSG_EX,      // 86
    PT_FRAME_MSG_CONFIRMED = FRAME_MSG_EX + 1,      // 87: p1 const uint32_t[3]
    PT_FRAME_MSG_GET_PLACEMENT = FRAME_MSG_EX + 2,  // 88: p2 uint32_t*
    PT_FRAME_MSG_GET_MIN_SIZE = FRAME_MSG_EX + 3,   // 89: p2 float[2]
    PT_FRAME_MSG_SHOW_MINIONS = FRAME_MSG_EX + 4,   // 90: p1 show
    PT_FRAME_MSG_OBSERVE = FRAME_MSG_EX + 5,        // 91: p1 const PtObserveRect*
    PT_FRAME_MSG_FULL_HEIGHT = FRAME_MSG_EX + 6,    // 92: HUD frame, p1 bit 0
};
// The confirmed action's kinds (word 0 of PT_FRAME_MSG_CONFIRMED).
constexpr uint32_t PT_FRAME_ACTION_INVITE = 1;
constexpr uint32_t PT_FRAME_ACTION_REMOVE = 2;

// Notifications to the parent: the window closed (p1 the close's p2), a
// party frame splits off (p1 const PtObserveRect*), a question to confirm
// (p1 const GmPartyContextOptions*: the texts and {kind, memberType, id}),
// and, from a compact window, its size changed.
constexpr uint32_t PT_FRAME_NOTIFY_CLOSED = 7;
constexpr uint32_t PT_FRAME_NOTIFY_SPLIT = 8;
constexpr uint32_t PT_FRAME_NOTIFY_QUESTION = 9;
constexpr uint32_t PT_FRAME_NOTIFY_RESIZE = 10;

enum PtFrameChild : uint32_t {
    PT_FRAME_CHILD_VIEW = 0,       // game map: the roster's view
    PT_FRAME_CHILD_FORMATION = 1,  // outpost
    PT_FRAME_CHILD_OBSERVE = 2,    // observer
};
constexpr uint32_t PT_FRAME_HUD_CHILD_SIDE = 0;
constexpr uint32_t PT_FRAME_HUD_CHILD_BODY = 1;
constexpr uint32_t PT_FRAME_SIDE_CHILD_JOIN = 1;

// The HUD frame's user word.
constexpr uint32_t PT_FRAME_HUD_FULL_HEIGHT = 0x1;
constexpr uint32_t PT_FRAME_HUD_SIDE_RIGHT = 0x2;

// Dialog flags of the desktop window.
constexpr uint32_t PT_FRAME_DLG_GAME_MAP = 91;
constexpr uint32_t PT_FRAME_DLG_OUTPOST = 88;
constexpr uint32_t PT_FRAME_DLG_OUTPOST_NO_PARTY_UI = 64;

constexpr float PT_FRAME_MIN_WIDTH = 200;
constexpr float PT_FRAME_MIN_HEIGHT = 50;
constexpr uint32_t PT_FRAME_COMPACT_WIDTH = 150;
constexpr uint32_t PT_FRAME_COMPACT_HEIGHT = 50;
constexpr float PT_FRAME_HUD_GAP = 32;
constexpr uint32_t PT_FRAME_TINT_ALPHA = 190;

// The debug tint (a random team colour), and the key command whose key the
// game map window shows.
constexpr uint32_t UI_MSG_PARTY_DEBUG_COLOR = FRAME_MSG_GAME + 0x1b9;
constexpr uint32_t PT_FRAME_KEY_COMMAND = 191;

constexpr uint32_t PT_FRAME_TEXT_TITLE_FORMATION = 52068;
constexpr uint32_t PT_FRAME_TEXT_TITLE = 1207;
constexpr uint32_t PT_FRAME_TEXT_ASK_REMOVE_PLAYER = 79599;
constexpr uint32_t PT_FRAME_TEXT_ASK_REMOVE_AGENT = 79600;
constexpr uint32_t PT_FRAME_TEXT_ASK_INVITE_PLAYER = 79597;
constexpr uint32_t PT_FRAME_TEXT_ASK_INVITE_AGENT = 79598;
constexpr uint32_t PT_FRAME_TEXT_REMOVE = 1209;
constexpr uint32_t PT_FRAME_TEXT_INVITE = 68602;
constexpr uint32_t PT_FRAME_TEXT_CANCEL = 24;
