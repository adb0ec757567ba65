// The party windows' shared helpers: questions about the current mission
// and party (may the player invite this agent, may this selection be
// removed, member counts, the party size limit), the party selection record
// that rosters, entries and buttons pass around, packed hero ids, the coded
// texts of a party's name and leader, and the game UI messages that announce
// a change of a party's members.
//
// Invariants:
// - The helpers keep no state: each reads the mission, party and character
//   clients at the moment of the call.
// - A PartySelection with valid 0 has its other words 0.
// - A packed hero id holds the owner's player id in its high half and the
//   hero's agent id in its low half; both are at most 0xFFFE (asserted: the
//   callers pass ids the party client holds).
// - Game thread only.
#pragma once

#include "Engine/Frame/FrameMsg.h"
#include "Engine/Text/Text.h"
#include "Vh/Party/Cli/PartyClient.h"

#include <cstdint>

// Member types of a PartySelection (the roster keeps one count per type).
constexpr uint32_t MEMBER_TYPE_HENCHMAN = 2;    // id: the henchman's agent id
constexpr uint32_t MEMBER_TYPE_HERO = 3;        // id: a packed hero id
constexpr uint32_t MEMBER_TYPE_INVITE_IN = 4;   // id: the inviting party's id
constexpr uint32_t MEMBER_TYPE_INVITE_OUT = 5;  // id: the invited party's id
constexpr uint32_t MEMBER_TYPE_PLAYER = 9;      // id: the player id
constexpr uint32_t MEMBER_TYPES = 10;

struct PartySelection {
    uint32_t memberType;
    uint32_t valid;
    uint32_t id;  // agent, party or player id, or a packed hero id, by member type
    bool operator==(const PartySelection&) const = default;
};

// Styles of the party family's frames.
constexpr uint32_t PT_STYLE_COMPACT = 0x1000;
constexpr uint32_t PT_STYLE_HUD = 0x2000;
constexpr uint32_t PT_STYLE_FADED = 0x4000;
constexpr uint32_t PT_STYLE_WIDE_ENTRIES = 0x8000;
constexpr uint32_t ROSTER_STYLE_INCOMING_INVITES_ONLY = 0x10000;
constexpr uint32_t ROSTER_STYLE_MISSION_TEXT = 0x20000;

// Row colours.
constexpr uint32_t PT_COLOR_NORMAL = 0xFFF0F0F0;
constexpr uint32_t PT_COLOR_SELECTED = 0xFFFFEAB8;

// Notifications the party family raises to its parents.
constexpr uint32_t PT_NOTIFY_CHANGED = 7;    // p1: an agent id whose row must move
constexpr uint32_t PT_NOTIFY_SELECTION = 8;  // p1: const PartySelection*

// Text ids.
constexpr uint32_t PT_TEXT_NONE = 100298;
constexpr uint32_t PT_TEXT_PARTY_NUMBER_NAME = 2655;

// Mission flags and the start mask.
constexpr uint32_t PT_MISSION_FLAG_NO_PARTY_UI = 0x80000;
constexpr uint32_t PT_MISSION_FLAG_NO_START = 0x1000000;
constexpr uint32_t PT_MISSION_START_TYPES = 0x9BF3;

// The game UI messages (FRAME_MSG_GAME + N) the party windows read beside
// the party client's own (PARTY_UI_*).
constexpr uint32_t PT_UI_TARGET_CHANGED = 0x20;
constexpr uint32_t PT_UI_CLICK_PLAYER = 0xb4;

bool PtUtilIsPartyUiEnabled();
// playerId (may be null) receives the agent's player id first.
bool PtUtilCanInvite(uint32_t agentId, uint32_t* playerId);
bool PtUtilCanRemove(const PartySelection& selection);
bool PtUtilTerritoryHasLanguages();
bool PtUtilCanStartMission();
// Coded texts in the caller's buffer (its words).
const char16_t* PtUtilGetPartyName(uint32_t partyId, TextBuffer* out);
const char16_t* PtUtilGetLeaderName(uint32_t partyId);
uint32_t PtUtilGetMemberCount(uint32_t partyId);
uint32_t PtUtilGetPartySize(uint32_t partyId);
uint32_t PtUtilGetMaxPartySize();
// 0..4 give 1, 2, 0, 4, 3; any larger index 5 (the end).
uint32_t PtUtilGetPartyTypeByOrder(uint32_t index);
uint32_t PtUtilGetPartyTypeTextId(uint32_t category);
// Sends the request that removes the selection; false when none was sent.
bool PtUtilRemoveSelection(const PartySelection& selection);
bool PtUtilIsSpecialOutpost();
// uiMsg is the full frame message id (FRAME_MSG_GAME + N).
bool PtUtilIsPartyChangeMsg(uint32_t uiMsg);
uint32_t PtUtilPackHeroId(uint32_t playerId, uint32_t heroAgentId);
void PtSplitWord(uint32_t packed, uint32_t* playerId, uint32_t* heroAgentId);
void PtRegisterPartyMsgs(FrameId frameId);
// Replaces the parent's child childCode with the game's message dialog
// showing the coded text.
void PtCreateMsgDialog(FrameId parentFrameId, uint32_t childCode, const char16_t* codedText);

// The class flags of an agent's class (the character client's class
// summary; 0 when the class is not described). The source is a test seam:
// null puts the character client's back.
using PtClassFlagsFn = uint32_t (*)(uint32_t agentId);
void PtSetClassFlagsSource(PtClassFlagsFn source);
uint32_t PtGetClassFlags(uint32_t agentId);

// The current mission's row of the mission table (null without one). The
// source is a test seam: null puts the mission table back.
struct ConstMission;
using PtMissionRowFn = const ConstMission* (*)(uint32_t missionId);
void PtSetMissionRowSource(PtMissionRowFn source);
const ConstMission* PtGetMissionRow();

// The eight party change messages in registration order (N, not ids).
constexpr uint32_t PT_PARTY_CHANGE_MSGS[] = {
    PARTY_UI_HENCHMAN_ADDED, PARTY_UI_HENCHMAN_REMOVED, PARTY_UI_HENCHMEN_CLEARED,
    PARTY_UI_HERO_ADDED,     PARTY_UI_HERO_REMOVED,     PARTY_UI_PLAYER_ADDED,
    PARTY_UI_PLAYER_REMOVED, PARTY_UI_SORT_VALUE,
};
