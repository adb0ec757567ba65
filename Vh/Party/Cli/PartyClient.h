// The party client: the client's copy of the parties that concern the
// player (the own party, the parties that invited it and those it invited),
// each with its players, heroes, henchmen and minions and the member view
// built from them; the party state word; the battles offered during battle
// selection; the server's party tables; and the party search list
// (PartySearch.h). Game-server messages 434-486 change it and announce each
// change as a game UI message (FRAME_MSG_GAME + PARTY_UI_*); the party,
// invitation, battle, search and HUD windows read it through the getters
// below and ask for changes through the requests (sends 152-178).
// The answers the modules below need (the own party's id and players,
// busy, match active, leader, member lookups, minions, member agents) are
// the seam's calls of Vh/Party/PartyCli.h, which PartyCliInstall installs;
// callers above use those too, so no name is defined twice.
//
// Invariants:
// - One context per property context (slot PROP_SLOT_PARTY), used by the
//   game thread only; no locks.
// - A party record sits at its id in the party table; the own party is one
//   of them (party id 0 in a call names it, and payloads carry 0 for it).
// - A party is in at most one of the invitation lists, and each list's
//   count equals its length.
// - The membership lock count is 1 for an active battle selection (flag
//   bit 6) plus 1 for an active match (a non-zero match state), so a server
//   that repeats or drops a message cannot leave it locked or underflow it.
// - The value order holds player ids of the own party, most recent last,
//   each at most once and only while its player value is non-zero.
// - Nothing the server sends sizes memory unchecked: party ids stop at
//   PARTY_ID_LIMIT, battle slots at PARTY_BATTLE_SLOTS, search ids at
//   PARTY_SEARCH_ID_LIMIT, and each list of a party at its cap; a message
//   that breaks them, names a party or player the client does not hold, or
//   arrives out of order (a second 466, a 467 for another build, 442 without
//   battle selection) is logged and dropped before it changes anything; the
//   connection stays.
//
// The party client (Vh/Party/Cli, library VhPartyCli) takes messages 434-486 like the guild client
// (PartyCliInstall() after CharMsgRegister(), at game start; 468 stays the message tables' own
// interface text), joins the game reset (MISSION_RESET_PARTY, PartyCliReset) and installs the party
// seam of the modules below (PartyCliSetServices, Vh/Party/PartyCli.h), so the character client's
// minions and member agents, the tournament notice and the team texts reach it there;
// PartyCliUninstall() undoes all three at quit. Its requests go out with CharMsgSendRecord, result
// texts to the chat through CommCliShowCodedText, agent refreshes to AvAgentRefresh /
// AvAgentRefreshAll. The party search list (PartySearch.h) is part of its context. Party ids,
// battle slots and search ids from the server are capped (PARTY_ID_LIMIT, PARTY_BATTLE_SLOTS,
// PARTY_SEARCH_ID_LIMIT), so are each party's lists (PARTY_*_MAX).
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

constexpr uint32_t PARTY_ID_LIMIT = 4096;    // party ids 1..4095
constexpr uint32_t PARTY_BATTLE_SLOTS = 20;  // battle slots 0..19
constexpr unsigned PARTY_PLAYERS_MAX = 64;   // per party
constexpr unsigned PARTY_HEROES_MAX = 64;    // per party
constexpr unsigned PARTY_HENCHMEN_MAX = 32;  // per party
constexpr unsigned PARTY_MINIONS_MAX = 256;  // per party
constexpr unsigned PARTY_NAME_CHARS = 20;    // henchman names, invitation names
constexpr unsigned PARTY_BATTLE_NAME_CHARS = 32;
constexpr unsigned PARTY_BATTLE_TEXT_CHARS = 64;
constexpr unsigned PARTY_TEXT_CHARS = 122;
constexpr unsigned PARTY_TABLE_MAX = 16;
constexpr uint32_t PARTY_NO_MISSION = 883;

// The party state word.
constexpr uint32_t PARTY_FLAG_BATTLE_PENDING = 0x1;  // 152/153 sent
constexpr uint32_t PARTY_FLAG_163_PENDING = 0x2;     // 163 sent
constexpr uint32_t PARTY_FLAG_TRAVEL_PENDING = 0x4;  // 164-167 sent
constexpr uint32_t PARTY_FLAG_OFFER = 0x8;           // the server's offer flag
constexpr uint32_t PARTY_FLAG_OPTION = 0x10;         // the player's party option
constexpr uint32_t PARTY_FLAG_167_ALLOWED = 0x20;
constexpr uint32_t PARTY_FLAG_SELECTION = 0x40;  // battle selection active
constexpr uint32_t PARTY_FLAG_LEADER = 0x80;     // the player leads the own party
constexpr uint32_t PARTY_FLAG_NOTICE = 0x100;
constexpr uint32_t PARTY_FLAGS_PENDING = 0x7;

// Result codes of the requests; texts by PartyCliResultText.
constexpr uint32_t PARTY_RESULT_PENDING = 2;
constexpr uint32_t PARTY_RESULT_NOT_ALLOWED = 43;
constexpr uint32_t PARTY_RESULT_NOT_LEADER = 56;
constexpr uint32_t PARTY_RESULT_CODES = 81;  // 0..80 have texts
constexpr uint32_t PARTY_RESULT_OK = 81;
constexpr uint32_t PARTY_RESULT_INDEX_TEXTS = 8;
constexpr uint32_t PARTY_CHAT_CHANNEL = 10;

struct PartyPlayer {
    uint32_t playerId;
    uint32_t value;  // 0: none (the player's agent, from the character client)
    uint32_t flags;  // bits 0-2 from the server
};
struct PartyHenchman {
    uint32_t agentId;
    char16_t name[PARTY_NAME_CHARS];
    uint32_t valueA;
    uint32_t valueB;
};
struct PartyHero {
    uint32_t agentId;
    uint32_t ownerPlayerId;
    uint32_t heroId;
    uint32_t reserved[2];
    uint32_t value;
};
constexpr uint32_t PARTY_MEMBER_PLAYER = 0;
constexpr uint32_t PARTY_MEMBER_AGENT = 1;
struct PartyMember {
    uint32_t position;  // in the member view
    uint32_t kind;      // PARTY_MEMBER_*
    uint32_t id;        // player id or agent id
};
struct PartyBattle {
    uint32_t slot;
    uint32_t type;
    char16_t name[PARTY_BATTLE_NAME_CHARS];
    uint32_t value;
    uint32_t byteValue;
    uint32_t tournamentId;  // 0: none
};
struct PartyTableRow {
    uint32_t v[3];
};
struct PartyCliTables {
    uint32_t idCount;
    const uint32_t* ids;
    uint32_t rowCount;
    const PartyTableRow* rows;
};

// Game UI messages (FRAME_MSG_GAME + N) and their first parameter; a party id
// in a payload is 0 for the own party.
enum EPartyUiMsg : uint32_t {
    PARTY_UI_TEXT = 0xaa,               // the built-in interface text (468)
    PARTY_UI_OWN_PARTY = 0x114,         // {party id, leader}
    PARTY_UI_VALUE = 0x115,             // {player id, value, cleared player id}
    PARTY_UI_BATTLES = 0x116,           // 0
    PARTY_UI_BATTLE_RESULT = 0x117,     // PartyUiResult
    PARTY_UI_SELECTION = 0x118,         // {on}
    PARTY_UI_RESULT = 0x119,            // PartyUiResult
    PARTY_UI_OPTION = 0x11a,            // {value}
    PARTY_UI_HENCHMAN_ADDED = 0x11b,    // PartyUiHenchman
    PARTY_UI_HENCHMAN_REMOVED = 0x11c,  // {party id, agent id}
    PARTY_UI_HENCHMEN_CLEARED = 0x11d,  // {party id}
    PARTY_UI_HERO_ADDED = 0x11e,        // PartyUiHero
    PARTY_UI_HERO_REMOVED = 0x11f,      // {party id, agent id, owner, hero id}
    PARTY_UI_INVITE_IN = 0x120,         // {party id}
    PARTY_UI_INVITE_OUT = 0x121,        // {party id}
    PARTY_UI_LEADER = 0x122,            // 0
    PARTY_UI_PLAYER_ADDED = 0x123,      // PartyUiPlayer
    PARTY_UI_PLAYER_BIT0_SET = 0x124,   // PartyUiPlayer
    PARTY_UI_PLAYER_BIT2_CLEARED = 0x125,
    PARTY_UI_PLAYER_BIT0_CLEARED = 0x126,
    PARTY_UI_PLAYER_BIT2_SET = 0x127,
    PARTY_UI_PLAYER_REMOVED = 0x128,  // {party id, player id}
    PARTY_UI_PLAYER_BIT1 = 0x129,     // PartyUiPlayer
    PARTY_UI_LOCK = 0x12a,            // {locked}: the membership lock
    PARTY_UI_NOTICE = 0x12b,          // 0
    PARTY_UI_163_RESULT = 0x12c,      // PartyUiResult
    PARTY_UI_OFFER = 0x12d,           // PartyUiOffer
    PARTY_UI_TABLES = 0x12e,          // const PartyCliTables*
    PARTY_UI_167_ALLOWED = 0x12f,     // 0
    PARTY_UI_MATCH = 0x130,           // PartyUiMatch
    PARTY_UI_INVITE_ENDED = 0x131,    // {party id, how: 0 in 455, 1 out 454, 2 in 456, 3 out 457}
    PARTY_UI_SORT_VALUE = 0x132,      // {party id, value}
    PARTY_UI_SEARCH_ADDED = 0x133,    // const PartySearchEntry*
    PARTY_UI_SEARCH_OWN = 0x134,      // {search id}
    PARTY_UI_SEARCH_REMOVED = 0x135,  // {search id}
    PARTY_UI_SEARCH_CHANGED = 0x136,  // PartyUiSearchChange
    PARTY_UI_SEARCH_ASKED = 0x137,    // {from, to}: another asked to join the own
    PARTY_UI_SEARCH_REQUEST_ENDED = 0x138,  // {search id}
    PARTY_UI_SEARCH_SENT = 0x139,           // {to, to}
    PARTY_UI_TRAVEL_RESULT = 0x13a,         // PartyUiIndexResult
    PARTY_UI_MINION_ADDED = 0x13b,          // PartyUiMinion
    PARTY_UI_MINION_REMOVED = 0x13c,        // {party id, agent id}
    PARTY_UI_INDEX_TEXT = 0x13e,            // PartyUiIndexText
};
struct PartyUiResult {
    uint32_t code;
    const char16_t* text;  // coded
};
struct PartyUiIndexResult {
    uint32_t code;
    uint32_t index;
    const char16_t* text;  // coded
};
struct PartyUiIndexText {
    uint32_t index;
    const char16_t* text;  // coded
};
struct PartyUiOffer {
    const char16_t* text;
    uint32_t flag;
    uint32_t value;
};
struct PartyUiMatch {
    uint32_t on;
    uint32_t flag;
    const char16_t* text;
};
struct PartyUiPlayer {
    uint32_t partyId;
    const PartyPlayer* player;
};
struct PartyUiHenchman {
    uint32_t partyId;
    const PartyHenchman* henchman;
};
struct PartyUiHero {
    uint32_t partyId;
    const PartyHero* hero;
};
struct PartyUiMinion {
    uint32_t partyId;
    const uint32_t* agentId;
};

// Puts the handlers of receives 434-486 into the game protocol's slots
// (after CharMsgRegister), installs the party seam of the modules below
// (PartyCliSetServices) and joins the game reset; PartyCliUninstall undoes
// all of it.
void PartyCliInstall();
void PartyCliUninstall();
// The handler of every party message (the record as the message layer
// hands it over); always 1.
uint32_t PartyCliRecv(const void* record, void* param);
// The game reset's step: frees parties, battles, the build, the search
// entries and the tables; the state word, match state and lock count stay.
void PartyCliReset();

// The coded text of a result code (codes above 80 and codes without a text
// of their own give the generic one); of an index of 485/486 (0..7; others
// null). The text lives in the calling thread's scratch buffer until the
// next call.
const char16_t* PartyCliResultText(uint32_t code);
const char16_t* PartyCliIndexText(uint32_t index);
// The string id behind a result code (100298 for none).
uint32_t PartyCliResultStringId(uint32_t code);

// ---------------------------------------------------------------------------
// Getters

uint32_t PartyCliGetFlags();
bool PartyCliIsFlag4Set();
bool PartyCliIsFlag6Set();
bool PartyCliIsFlag8Set();
// The server has allowed the party to enter its mission (bit 5, from 472).
bool PartyCliHasState();
bool PartyCliHasPendingRecord();
uint32_t PartyCliGetMatchState();
uint32_t PartyCliGetValueSetting();

const PartyPlayer* PartyCliGetPlayer(uint32_t partyId, uint32_t n);
uint32_t PartyCliGetPlayerCount(uint32_t partyId);
const PartyHero* PartyCliGetHero(uint32_t partyId, uint32_t n);
uint32_t PartyCliGetHeroCount(uint32_t partyId);
const PartyHenchman* PartyCliGetHenchman(uint32_t partyId, uint32_t n);
uint32_t PartyCliGetHenchmanCount(uint32_t partyId);
const uint32_t* PartyCliGetMinion(uint32_t partyId, uint32_t n);
uint32_t PartyCliGetMinionCount(uint32_t partyId);
uint32_t PartyCliGetSortValue(uint32_t partyId);
// The index output may be null.
bool PartyCliFindPlayer(uint32_t partyId, uint32_t playerId, uint32_t* index);
bool PartyCliFindHenchman(uint32_t partyId, uint32_t agentId, uint32_t* index);
bool PartyCliFindHero(uint32_t partyId, uint32_t agentId, uint32_t* owner);
// Bit 1 of the player's flags; true when the party does not exist.
bool PartyCliGetPlayerFlag1(uint32_t partyId, uint32_t playerId);
bool PartyCliIsInviteOutHenchman(uint32_t agentId);
// The player belongs to a party that the own party has invited.
bool PartyCliIsPlayerInvited(uint32_t playerId);

// The member view: each player followed by the heroes it owns, then the
// henchmen, then the minions; rebuilt when the party changed.
const PartyMember* PartyCliGetMember(uint32_t partyId, uint32_t n);
uint32_t PartyCliGetMemberCount(uint32_t partyId);
const PartyMember* PartyCliFindMemberByAgent(uint32_t partyId, uint32_t agentId);
const PartyMember* PartyCliFindMemberByPlayer(uint32_t partyId, uint32_t playerId);

// The own party's player n places from the most recent non-zero value.
const PartyPlayer* PartyCliGetValuePlayer(uint32_t n);
// The character client's report of a player's value (the own party only).
void PartyCliSetPlayerValue(uint32_t playerId, uint32_t value);
void PartyCliAddMinion(uint32_t partyId, uint32_t agentId);
void PartyCliRemoveMinion(uint32_t partyId, uint32_t agentId);

// Appends the party ids of an invitation list, in the order they came.
void PartyCliGetInviteIn(TArray<uint32_t>* ids);
void PartyCliGetInviteOut(TArray<uint32_t>* ids);
uint32_t PartyCliGetInviteInCount();
uint32_t PartyCliGetInviteOutCount();

const PartyBattle* PartyCliBattleEnum(uint32_t* cursor);
const PartyBattle* PartyCliBattleGet(uint32_t slot);
// The server's party tables (null until 471 arrived).
const PartyCliTables* PartyCliGetTables();

// ---------------------------------------------------------------------------
// Requests. Those with a result return it (PARTY_RESULT_OK when sent).

uint32_t PartyCliBattleEnter();
uint32_t PartyCliBattleLeave();
void PartyCliRequestTables();
void PartyCliSetFlag4(uint32_t value);
// Leader only; false (nothing sent) when the party is not in the list.
bool PartyCliInviteInAnswerA(uint32_t partyId);
bool PartyCliInviteInAnswerB(uint32_t partyId);
bool PartyCliInviteOutCancel(uint32_t partyId);
void PartyCliInviteAgent(uint32_t agentId);
void PartyCliInvitePlayer(uint32_t playerId);
void PartyCliInviteName(const char16_t* name);
void PartyCliRequest162();
uint32_t PartyCliRequest163();
uint32_t PartyCliBattleChoose(uint32_t slot, const char16_t* text);
uint32_t PartyCliBattleChooseTournament(uint32_t tournamentId);
uint32_t PartyCliTravel(uint32_t missionId, uint32_t b, uint32_t c);
bool PartyCliRequest167();
// The leader asks the server to enter the mission with the party: request
// 167 under its rule (false: nothing sent).
bool PartyCliRequestEnter();
void PartyCliHenchmanToggle(uint32_t agentId);
void PartyCliKickPlayer(uint32_t playerId);
void PartyCliSearchAdvertise(uint32_t kind, const char16_t* text, uint32_t searchId);
void PartyCliSearchWithdraw();
void PartyCliRequest175(uint32_t value);
void PartyCliSend176(const uint8_t data[16], uint32_t value);
void PartyCliSend177(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e);
void PartyCliSend178(uint32_t value);
