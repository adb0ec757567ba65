// The battle guide: the floating dialog "PartyBattle" of a guild hall or a
// battle outpost (mission type 15). It lists the party battles the party
// client offers there, each row with an icon, a title and a description by
// battle type and outpost kind, and lets the leader enter the selected one
// (type 3 with a name typed in the box), confirm a tournament entry (type
// 7) or open the tournament window (types 6 to 10). The last battle type
// chosen and the names typed (one per outpost kind) live in the game UI
// context, so the next guide opens on them.
//
// Rows stand by the sort code of their type (BattleTypeToSortCodeLut: 6, 7,
// 0, 1, 3, 2, 5, 4); rows of one code stand in the reverse of the order
// they were added. A type without a code (10 is offered, others may come
// from the server) sorts with code 0 and is logged once per guide.
//
// Invariants:
// - The guide exists only in a guild hall or a type-15 outpost while the
//   map is an outpost: opened anywhere else (a map change racing the open)
//   it logs one line and destroys itself right after its creation.
// - A row's child code is its battle id (the party client's slot); the list
//   is refilled on every change of the battles, and a battle the source no
//   longer knows is never entered (the enter request goes out only for a
//   battle still listed).
// - A tournament confirmation (child 3) names a tournament whose battle is
//   listed; it is removed when that battle goes.
// - Game thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"

#include <cstdint>

struct PartyBattle;

uint32_t PtBattleGuideProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);
uint32_t PtBattleGuideRowProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

enum PtBattleGuideChild : uint32_t {
    PT_BATTLE_CHILD_ENTER = 0,
    PT_BATTLE_CHILD_CANCEL = 1,
    PT_BATTLE_CHILD_DETAILS = 2,
    PT_BATTLE_CHILD_CONFIRM = 3,
    PT_BATTLE_CHILD_NAME = 4,
    PT_BATTLE_CHILD_LIST = 5,
    PT_BATTLE_CHILD_LABEL = 6,
};
enum PtBattleGuideRowChild : uint32_t {
    PT_BATTLE_ROW_CHILD_ICON = 0,
    PT_BATTLE_ROW_CHILD_HIGHLIGHT = 1,
    PT_BATTLE_ROW_CHILD_DESCRIPTION = 2,
    PT_BATTLE_ROW_CHILD_TITLE = 3,
};

constexpr uint32_t PT_BATTLE_TYPE_NONE = 11;  // the stored last type when none was chosen
constexpr uint32_t PT_BATTLE_TYPE_NAMED = 3;  // entered with a name
constexpr uint32_t PT_BATTLE_TYPE_TOURNAMENT_JOIN = 6;
constexpr uint32_t PT_BATTLE_TYPE_TOURNAMENT = 7;  // entered after a confirmation
constexpr uint32_t PT_BATTLE_TYPE_UNSORTED = 10;   // offered, but without a sort code
constexpr uint32_t PT_BATTLE_NAME_CHARS_GUILD_HALL = 32;
constexpr uint32_t PT_BATTLE_NAME_CHARS_OUTPOST = 20;
constexpr uint32_t PT_BATTLE_MISSION_TYPE_GUILD_HALL = 4;
constexpr uint32_t PT_BATTLE_MISSION_TYPE_OUTPOST = 15;
constexpr uint32_t PT_BATTLE_TICKET_BLOCKED = 1;  // a type-7 tournament of this ticket: no entry
constexpr uint32_t PT_BATTLE_UI_AUTO_TOURN_OPEN = 0x10000191;  // p1 const uint32_t* tournament

// The sort code of a battle type; false for a type without one (code 0).
bool PtBattleTypeSortCode(uint32_t type, uint32_t* code);

// A tournament as the guide reads it.
struct PtBattleTournament {
    uint32_t nameTextId;
    uint32_t counts[2];
    uint32_t ticketType;
};
// Where the guide reads battles and tournaments: the party client's battles
// and the mission client's tournaments unless a test installs its own
// (null puts them back). enumerate and get answer null at the end or for
// an unknown battle; tournament answers false for an unknown one.
struct PtBattleGuideSource {
    const PartyBattle* (*enumerate)(uint32_t* cursor);
    const PartyBattle* (*get)(uint32_t battleId);
    bool (*tournament)(uint32_t tournamentId, PtBattleTournament* out);
};
void PtBattleGuideSetSource(const PtBattleGuideSource* source);
