// The rows of the party rosters: the player entry with its heroes as
// sub-entries, the henchman and team agent entries, the entry of another
// party's invitation, and their small controls (profession icons, the hero
// and pet commander buttons, the assist button).
//
// Each entry draws its member with an agent status bar (child 0) and tells
// its list of a click as notification PT_NOTIFY_SELECTION with a
// PartySelection (PtUtil.h); the roster answers with EX PT_ENTRY_MSG_SELECT
// to every entry, and an entry highlights itself when the selection names
// it. The team agent entry tells its list with PT_NOTIFY_CHANGED (p1 its
// agent) when its pet data arrived, so the roster can move it.
//
// Invariants:
// - A player entry holds at most PT_PLAYER_HEROES heroes, packed to the
//   front in display order; hero sub-entry codes are PT_PLAYER_CHILD_HERO +
//   the hero's agent id. Server data decides membership: a hero beyond the
//   slots, an agent id that does not fit a child code or a repeated hero is
//   logged and ignored, never asserted.
// - Entries only read the party client; every change comes back as its
//   game UI message.
// - Game thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

// Create parameter: const PartyUiPlayer* {party, player record*}.
uint32_t PtPlayerProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// Create parameter: const PartyUiHero*.
uint32_t PtHeroProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// Create parameter: const PartyUiHenchman*.
uint32_t PtHenchmanProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// Create parameter: const PartyUiMinion* {party, agent id*}.
uint32_t PtTeamAgentProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// Create parameter: the other party's id (non-zero). Style
// ROSTER_STYLE_INCOMING_INVITES_ONLY: an invitation received.
uint32_t PtPartyEntryProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
// The bar of every entry: the agent status control with room for a pixel
// border.
uint32_t PtEntryBarProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t PtProfessionsProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t PtAgentCommanderBtnProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t PtAssistButtonProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t PtHeroAddListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

// EX messages of the entries.
enum PtEntryMsg : uint32_t {
    PT_ENTRY_MSG_SELECT = FRAME_MSG_EX,            // 86: p1 const PartySelection*
    PT_HERO_MSG_SET_SLOT = FRAME_MSG_EX + 2,       // 88: p1 slot index
    PT_TEAM_AGENT_MSG_REFRESH = FRAME_MSG_EX + 3,  // 89
};
// Profession icons: EX 86 p1 agent id; EX 87 p1 const uint32_t[2].
constexpr uint32_t PT_PROF_MSG_SET_AGENT = FRAME_MSG_EX;
constexpr uint32_t PT_PROF_MSG_SET = FRAME_MSG_EX + 1;
// Assist button: EX 97 p2 uint32_t* right flag; EX 98 right; EX 99 highlighted.
constexpr uint32_t PT_ASSIST_MSG_GET_RIGHT = FRAME_MSG_EX + 11;
constexpr uint32_t PT_ASSIST_MSG_SET_RIGHT = FRAME_MSG_EX + 12;
constexpr uint32_t PT_ASSIST_MSG_SET_HIGHLIGHT = FRAME_MSG_EX + 13;

// Children of a player entry.
constexpr uint32_t PT_PLAYER_CHILD_BAR = 0;
constexpr uint32_t PT_PLAYER_CHILD_PROFESSIONS = 1;
constexpr uint32_t PT_PLAYER_CHILD_STATE_MENU = 2;
constexpr uint32_t PT_PLAYER_CHILD_ASSIST = 3;
constexpr uint32_t PT_PLAYER_CHILD_HERO_ADD = 4;
constexpr uint32_t PT_PLAYER_CHILD_HERO = 5;  // + hero agent id
constexpr uint32_t PT_PLAYER_HEROES = 7;
// Children of a hero sub-entry and of a team agent entry.
constexpr uint32_t PT_HERO_CHILD_PROFESSIONS = 1;
constexpr uint32_t PT_HERO_CHILD_COMMANDER = 2;
constexpr uint32_t PT_TEAM_AGENT_CHILD_COMMANDER = 1;
// Children of a party entry.
constexpr uint32_t PT_PARTY_ENTRY_CHILD_NAME = 0;
constexpr uint32_t PT_PARTY_ENTRY_CHILD_SELECTION = 1;
constexpr uint32_t PT_PARTY_ENTRY_CHILD_COUNT = 2;

// Text ids.
constexpr uint32_t PT_TEXT_MEMBER_COUNT = 1221;
constexpr uint32_t PT_TEXT_MEMBER_LINE = 1222;
constexpr uint32_t PT_TEXT_HERO_LINE = 50540;
constexpr uint32_t PT_TEXT_NO_NAME = 704;
constexpr uint32_t PT_TEXT_NUMBER = 4;
constexpr uint32_t PT_TEXT_STATE_ON = 65933;
constexpr uint32_t PT_TEXT_STATE_OFF = 68603;
constexpr uint32_t PT_TEXT_HERO_ADD = 50539;

// Game UI messages (FRAME_MSG_GAME + N) of the hero and pet commander
// buttons, which the game view answers.
constexpr uint32_t PT_UI_HERO_COMMANDER_CLOSED = 0x18b;
constexpr uint32_t PT_UI_HERO_COMMANDER_QUERY = 0x18c;  // {agent id, uint32_t* checked}
constexpr uint32_t PT_UI_HERO_COMMANDER_OPENED = 0x18d;
constexpr uint32_t PT_UI_HERO_COMMANDER_CLOSE = 0x1a1;  // {hero id, 0}
constexpr uint32_t PT_UI_HERO_COMMANDER_OPEN = 0x1a2;   // {hero id}
constexpr uint32_t PT_UI_PET_NUMBER = 0x1b4;            // p1 agent, p2 uint32_t* number
constexpr uint32_t PT_UI_PET_COMMANDER_CLOSE = 0x1ba;
constexpr uint32_t PT_UI_PET_COMMANDER_CLOSED = 0x1bb;
constexpr uint32_t PT_UI_PET_COMMANDER_QUERY = 0x1bc;  // {agent id, uint32_t* checked}
constexpr uint32_t PT_UI_PET_COMMANDER_OPEN = 0x1bd;
constexpr uint32_t PT_UI_PET_COMMANDER_OPENED = 0x1be;

// Art of the small controls (archive file ids).
constexpr uint32_t PT_ART_COMMANDER = 229442;  // 64 x 32: two 20 x 20 images
constexpr uint32_t PT_ART_COMMANDER_HIGHLIGHT = 134700;
constexpr uint32_t PT_ART_ASSIST = 93156;        // 64 x 32: four 32 x 16 images
constexpr uint32_t PT_ART_PROFESSIONS = 387039;  // 1024 x 64: eleven 64 x 64 images
constexpr uint32_t PT_ASSIST_KEY = 159;

// The image of a profession (0..10) in the profession art.
uint32_t PtProfessionImage(uint32_t profession);
