// The parts of the mission client's state that the game server fills during
// an instance and the game interface reads: the mission clock, the progress
// bars, the feat table and the server settings; the observable games and the
// tournaments; the match's team table, its score timers, the game-type rules
// and the mission event texts.
//
// Each part is a sub-object of the mission client's context (Msn* types);
// its receive handlers take the sub-object and the received record as the
// game protocol's tables hand it over (u32 id, then the fields in their
// slots). The context's own values a handler needs (map kind, observer flag,
// mission type, event value) come in a MsnInstanceView.
//
// Invariants:
// - Everything runs on the game thread; no locks.
// - Nothing a server sends sizes memory or indexes a table unchecked: bar
//   ids below 32, tournament indices below MSN_TOURN_MAX_INDEX, rounds below
//   MSN_TOURN_MAX_ROUNDS, and every list a server grows (settings, feat
//   groups, observable games, team entries, bracket entries, parties) has
//   a cap. A message that breaks a condition is logged once and dropped
//   before it changes anything; none asserts.
// - Server texts shown to the user (clock captions, bar texts, feat texts,
//   score timer texts) are checked with TextValidateCoded on receipt; a
//   message whose text fails is dropped. Names are kept as plain text and
//   only ever enter coded texts as escaped literal parameters.
// - Millisecond times are compared by their signed 32-bit difference, so the
//   clock's wrap changes nothing.
//
// The mission client's instance state (Vh/Mission/Cli/MissionState.h) is a set of sub-objects of
// the mission client's context (made with it, cleared by the instance reset but for the server
// settings), each with its receive handlers taking the sub-object and the record; what they need of
// the context (map kind, mission type, observer flag, event value) comes in an MsnInstanceView, and
// MissionCliStateParts gathers them for the calling thread's context. MissionCliInstall installs
// its handlers with the client's own (the error redirect, 401, among them). The tournament notice
// and the event texts ask the party client through Vh/Party (PartyCliGetPlayerPartyId,
// PartyCliIsBusy, PartyCliIsMatchActive, PartyCliIsFlag7Set; unset, 0 and false); CMissionFake
// answers them in tests. Test records are laid out by the message definitions with MissionRecord
// (tests/TestUtil/Mission/MissionRecord.h).
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Vh/Mission/Cli/MissionClient.h"

#include <cstdint>

// ---------------------------------------------------------------------------
// Game UI messages.

constexpr uint32_t MISSION_UI_EVENT_TEXT = 0x10000029;     // MissionUiMessageLine
constexpr uint32_t MISSION_UI_FEAT_GROUP = 0x10000085;     // {group, subgroup}
constexpr uint32_t MISSION_UI_CLOCK_REMOVED = 0x10000093;  // no parameter
constexpr uint32_t MISSION_UI_CLOCK_CHANGED = 0x10000094;  // MissionUiClock
constexpr uint32_t MISSION_UI_BAR_ADDED = 0x100000ae;      // {id}
constexpr uint32_t MISSION_UI_BAR_REMOVED = 0x100000af;    // {id}
constexpr uint32_t MISSION_UI_BAR_CHANGED = 0x100000b0;    // {id}
constexpr uint32_t MISSION_UI_SCORE_ADDED = 0x100000b1;    // MissionUiScoreTimer
constexpr uint32_t MISSION_UI_SCORE_REMOVED = 0x100000b2;  // {index}
constexpr uint32_t MISSION_UI_OBSERVE_LIST = 0x1000010f;   // no parameter
constexpr uint32_t MISSION_UI_TOURN_TEAMS = 0x10000116;    // no parameter
constexpr uint32_t MISSION_UI_TOURN_NOTICE = 0x1000013d;   // MissionUiTournNotice
constexpr uint32_t MISSION_UI_TOURNAMENTS = 0x10000160;    // no parameter
constexpr uint32_t MISSION_UI_TOURN_ROUND = 0x10000161;    // {tournament index, round}

struct MissionUiClock {
    uint32_t flag0;
    uint32_t flag1;
    const char16_t* text;
};
// A message line: a coded text, an optional second one, and its colour.
struct MissionUiMessageLine {
    const char16_t* text;
    const char16_t* secondText;  // null: none
    uint32_t zero;
    float seconds;    // -1: the line's default time
    uint32_t colour;  // ARGB
};
struct MissionUiScoreFields {
    uint32_t flags;
    uint32_t limit;
    const char16_t* text;
    uint32_t value2;
    const char16_t* text2;
    uint32_t value3;
    uint32_t byteA;
    uint32_t byteB;
};
struct MissionUiScoreTimer {
    uint32_t index;
    const MissionUiScoreFields* fields;
};
// All zero (and a null text) when a shown notice goes away.
struct MissionUiTournNotice {
    const char16_t* text;
    uint32_t severity;
    uint32_t tournament;
    uint32_t remainingSeconds;
};

constexpr uint32_t MISSION_COLOUR_GREEN = 0xff00ff00;
constexpr uint32_t MISSION_COLOUR_RED = 0xffff0000;
constexpr uint32_t MISSION_COLOUR_WHITE = 0xffffffff;

// The values of the mission client's context that the handlers read.
struct MsnInstanceView {
    uint32_t map;          // MISSION_MAP_* of the current map, 2 when none
    uint32_t missionType;  // type column of the current mission's row, or MSN_NO_MISSION_TYPE
    bool observer;         // the player only observes
    uint32_t eventValue;   // the last value of the event-value message
};
constexpr uint32_t MSN_NO_MISSION_TYPE = 0xffffffff;

// The type column of a mission's row; MSN_NO_MISSION_TYPE for an id that is
// no mission (checked before it reaches the table).
uint32_t MsnMissionType(uint32_t mission);

// Received-record reading shared by the handlers: integer fields are one
// word, a string takes its whole slot of `units` UTF-16 units.
class CMsnRecord {
public:
    explicit CMsnRecord(const void* record) : m_at(static_cast<const uint8_t*>(record) + 4) {}
    uint32_t U32();
    float F32();
    const char16_t* Str(unsigned units);

private:
    const uint8_t* m_at;
};

// ---------------------------------------------------------------------------
// Mission clock (one at most).

struct MsnClock {
    uint32_t duration;  // 0: counts up; else counts down from it
    uint32_t start;     // running: TimeGetMs at which it showed 0; stopped: the shown elapsed ms
    uint32_t flags;     // bits 0 and 1 from the server; MSN_CLOCK_RUNNING
    char16_t* text;     // owned caption, never null
};
constexpr uint32_t MSN_CLOCK_RUNNING = 0x4;

// The shown milliseconds of a clock at `now`.
uint32_t MsnClockShown(const MsnClock* clock, uint32_t now);
// Receives 382-386 on the context's clock slot; false for another id.
bool MsnClockRecv(MsnClock** slot, const void* record);
void MsnClockFree(MsnClock** slot);

// ---------------------------------------------------------------------------
// Progress bars.

constexpr uint32_t MSN_BARS = 32;

struct MsnBar {
    int32_t style;
    uint32_t wordA;
    uint32_t wordB;
    char16_t* text;        // owned, null when none
    char16_t* secondText;  // owned, null when none
    uint32_t id;
    float rate;  // change of fill per second
    float fill;  // 0..1
    TLink<MsnBar> link;
};

// What MissionCliProgressGet copies out.
struct MissionCliProgress {
    uint32_t id;
    const char16_t* text;
    const char16_t* secondText;
    int32_t style;
    float rate;
    float fill;
    uint32_t wordA;
    uint32_t wordB;
};

struct MsnBars {
    MsnBars();
    ~MsnBars();
    MsnBars(const MsnBars&) = delete;
    MsnBars& operator=(const MsnBars&) = delete;

    TArray<MsnBar*> bars;  // by id, null = none
    TList<MsnBar> list;    // creation order
};
void MsnBarsClear(MsnBars* bars);
bool MsnBarsRecv(MsnBars* bars, const void* record);  // 416-419
void MsnBarsTick(MsnBars* bars, float seconds);
bool MsnBarsGet(const MsnBars* bars, uint32_t id, MissionCliProgress* out);

// ---------------------------------------------------------------------------
// Feats: groups of server-formatted entries, cached for a minute.

constexpr unsigned MSN_FEAT_PARAMS = 8;
constexpr unsigned MSN_FEAT_MAX_GROUPS = 1024;
constexpr uint32_t MSN_FEAT_CACHE_MS = 60000;

struct MsnFeat {
    uint32_t group;
    uint32_t byteA;
    uint32_t subgroup;
    uint32_t index;
    uint32_t value;
    const char16_t* text;  // into buffer
    uint32_t paramCount;
    const char16_t* params[MSN_FEAT_PARAMS];  // into buffer, unused ones null
    char16_t* buffer;                         // owned
};

struct MsnFeatGroup : THashKeyVal<uint32_t> {
    ~MsnFeatGroup();
    uint32_t group = 0;
    uint32_t subgroup = 0;
    TArray<MsnFeat*> items;  // by index, null = empty slot
    uint32_t complete = 0;
    uint32_t completeMs = 0;
    THashLink<MsnFeatGroup> link;
};

struct MsnFeats {
    MsnFeats();
    ~MsnFeats();
    MsnFeats(const MsnFeats&) = delete;
    MsnFeats& operator=(const MsnFeats&) = delete;

    THash<MsnFeatGroup> groups;
    unsigned count = 0;
};
void MsnFeatsClear(MsnFeats* feats);
bool MsnFeatsRecv(MsnFeats* feats, const void* record);  // 402, 403
const MsnFeat* MsnFeatsGet(const MsnFeats* feats, uint32_t group, uint32_t subgroup,
                           uint32_t index);
// Answers from the cache (MISSION_UI_FEAT_GROUP) or asks the server (141).
void MsnFeatsRequest(const MsnFeats* feats, uint32_t group, uint32_t subgroup);

// ---------------------------------------------------------------------------
// Server settings: named numbers and texts, kept across instances.

constexpr unsigned MSN_SETTING_NAME_CHARS = 128;
constexpr unsigned MSN_SETTING_TEXT_CHARS = 256;
constexpr unsigned MSN_SETTINGS_MAX = 1024;  // names per table

struct MsnSettingEntry : THashKeyStr<char> {
    uint32_t value = 0;
    char16_t* text = nullptr;  // owned, the text table only
    ~MsnSettingEntry() override;
    THashLink<MsnSettingEntry> link;
};

struct MsnSettingTable {
    MsnSettingTable();
    ~MsnSettingTable();
    MsnSettingTable(const MsnSettingTable&) = delete;
    MsnSettingTable& operator=(const MsnSettingTable&) = delete;

    THash<MsnSettingEntry> entries;
    unsigned count = 0;
};

struct MsnSettings {
    MsnSettingTable numbersA;  // receive 387, kept as received
    MsnSettingTable settings;  // receive 389, read by MsnSettingsGetValue
    MsnSettingTable texts;     // receive 388, kept as received
};
bool MsnSettingsRecv(MsnSettings* settings, const void* record);  // 387-389
int32_t MsnSettingsGetValue(const MsnSettings* settings, const char* name, int32_t defaultValue);

// ---------------------------------------------------------------------------
// Observable games.

constexpr unsigned MSN_OBSERVE_MAX_GAMES = 1024;
constexpr unsigned MSN_OBSERVE_NAME_CHARS = 48;

struct MissionCliObserveTeam {
    uint32_t value;
    uint32_t flag0;
    uint32_t flag1;
    uint32_t values[7];
    const char16_t* name;  // into the game's names; empty for an unused slot
};
// A published game as the observer windows read it.
struct MissionCliObservable {
    uint32_t gameKey;
    uint32_t valueA;
    uint32_t valueB;
    uint32_t byteC;
    uint32_t byteD;
    uint32_t byteE;
    uint32_t teamCount;  // 0..2
    MissionCliObserveTeam teams[2];
};

struct MsnObserveGame : THashKeyVal<uint32_t> {
    ~MsnObserveGame();
    MissionCliObservable game{};
    char16_t* names = nullptr;  // owned: the team names with their terminators
    TLink<MsnObserveGame> pendingLink;
    THashLink<MsnObserveGame> link;
};

struct MsnObserveTable {
    MsnObserveTable();
    ~MsnObserveTable();
    MsnObserveTable(const MsnObserveTable&) = delete;
    MsnObserveTable& operator=(const MsnObserveTable&) = delete;

    TArray<MsnObserveGame*> games;  // published, in publication order
    TList<MsnObserveGame> pending;  // received since the last publication
    unsigned pendingCount = 0;
    THash<MsnObserveGame> byKey;
};
void MsnObserveClear(MsnObserveTable* table);
bool MsnObserveRecv(MsnObserveTable* table, const void* record);  // 413, 414
const MissionCliObservable* MsnObserveGetGame(const MsnObserveTable* table, uint32_t n);
const MissionCliObservable* MsnObserveFindGame(const MsnObserveTable* table, uint32_t gameKey);
// Sends the observe request (142) for a published game; an unknown key is
// logged and sends nothing.
void MsnObserveRequestGame(const MsnObserveTable* table, uint32_t gameKey);
// Asks for the list (143) unless it was asked for less than 15 s ago, then
// tells the interface the list it has is current.
constexpr uint32_t MSN_OBSERVE_REFRESH_MS = 15000;
void MsnObserveRefresh(uint32_t* refreshMs);

// ---------------------------------------------------------------------------
// Tournaments.

constexpr uint32_t MSN_TOURN_MAX_INDEX = 4096;
constexpr uint32_t MSN_TOURN_MAX_ROUNDS = 64;
constexpr unsigned MSN_TOURN_MAX_TEAMS = 256;     // team entries
constexpr unsigned MSN_TOURN_MAX_BRACKET = 1024;  // queued bracket entries, and per round
constexpr unsigned MSN_TOURN_NAME_CHARS = 32;
constexpr uint32_t MSN_ROUND_MIN_AGE_MS = 2000;
constexpr uint32_t MSN_ROUND_MAX_AGE_MS = 60000;

struct MissionCliBracket {
    uint32_t first;
    char16_t name[MSN_TOURN_NAME_CHARS + 1];
    char16_t tag[6];
    uint32_t value;  // 0xffffffff for the wire's 0xffff
    uint32_t bytesA[4];
    uint32_t wordsA[2];  // reverse order of the message
    uint32_t bytesB[4];
    uint32_t wordsB[2];  // reverse order of the message
    uint32_t values[3];
    uint32_t sequence;  // 1-based position in its round
    uint32_t last;
};

struct MsnRound {
    ~MsnRound();
    uint32_t fetchedMs = 0;  // 0: never
    uint32_t value = 0;
    TArray<MissionCliBracket*> entries;
};

struct MissionCliTournament {
    uint32_t index;
    uint32_t missionKind;  // 1: maps of mission type 4; 0: type 15; other: any
    uint32_t nameTextId;
    uint32_t value3;
    uint32_t values[2];
    uint32_t startSeconds;  // server seconds
    uint32_t bytes[5];      // [2] paramA, [3] format, [4] paramB
    uint32_t words[5];
    uint32_t valueC;
    uint32_t bytesB[2];  // reverse order of the message
    uint32_t valueD;
    uint32_t kind;         // 1, 2 or 3 choose the notice text
    uint32_t baseSeconds;  // local seconds at the server's zero
};

struct MsnTourn {
    ~MsnTourn();
    MissionCliTournament record{};
    TArray<MsnRound*> rounds;  // by round number
};

struct MsnTournTable {
    TArray<MsnTourn*> slots;  // by index, null = none
    unsigned count = 0;
};

struct MsnTournTeam {
    uint32_t tournament;
    uint32_t team;
    uint32_t state;
    char16_t name[MSN_TOURN_NAME_CHARS + 1];
};

struct MsnTournBlock {
    MsnTournBlock() = default;
    ~MsnTournBlock();
    MsnTournBlock(const MsnTournBlock&) = delete;
    MsnTournBlock& operator=(const MsnTournBlock&) = delete;

    MsnTournTable tables[2];
    unsigned current = 0;  // the table the getters read
    unsigned target = 0;   // the table the handlers write; differs while batching
    uint32_t noticeFlags = 0;
    TArray<MsnTournTeam*> teamEntries;
    TArray<MissionCliBracket*> bracketQueue;
};
constexpr uint32_t MSN_TOURN_NOTICE_SHOWN = 0x2;

void MsnTournClear(MsnTournBlock* block);
bool MsnTournRecv(MsnTournBlock* block, const MsnInstanceView& view,
                  const void* record);  // 367-377
const MissionCliTournament* MsnTournGet(const MsnTournBlock* block, uint32_t index);
const MissionCliTournament* MsnTournNext(const MsnTournBlock* block, uint32_t* cursor);
uint32_t MsnTournCount(const MsnTournBlock* block);
uint32_t MsnTournGetTeam(const MsnTournBlock* block, uint32_t index);
const MissionCliBracket* MsnTournGetBracket(const MsnTournBlock* block, uint32_t index,
                                            uint32_t round, uint32_t n);
uint32_t MsnTournGetBracketCount(const MsnTournBlock* block, uint32_t index, uint32_t round);
// Sends the bracket request (150) when the round is missing or old enough.
void MsnTournRequestRound(MsnTournBlock* block, uint32_t index, uint32_t round);
void MsnTournUpdateNotice(MsnTournBlock* block, const MsnInstanceView& view);

// ---------------------------------------------------------------------------
// Team table.

constexpr uint32_t TEAM_PARTY_FLAG_ACCOUNT = 1;
constexpr uint32_t TEAM_PARTY_FLAG_GUILD = 2;
constexpr uint32_t TEAM_PARTY_FLAG_EMBLEM = 4;
constexpr unsigned MSN_TEAM_MAX_PARTIES = 256;
constexpr uint32_t MSN_TEAM_MAX_COLOUR = 7;
constexpr uint32_t MSN_TEAM_KIND_UNKNOWN = 7;

struct MsnTeamAccount {
    uint32_t valueA;
    uint32_t valueB;
    char16_t name[21];
};
struct MsnTeamGuild {
    uint32_t valueA;
    uint32_t valueB;
    uint32_t emblem[7];
    char16_t name[33];
    char16_t tag[6];
};

struct MsnTeamParty : THashKeyVal<uint32_t> {  // keyed by team token
    ~MsnTeamParty();
    uint32_t partyId = 0;
    uint32_t flags = 0;
    uint32_t colour = 0;
    uint32_t kind = 0;
    char16_t name[21] = {};
    MsnTeamAccount* accountInfo = nullptr;
    MsnTeamGuild* guildInfo = nullptr;
    THashLink<MsnTeamParty> link;
};

struct MsnTeam {
    MsnTeam();
    ~MsnTeam();
    MsnTeam(const MsnTeam&) = delete;
    MsnTeam& operator=(const MsnTeam&) = delete;

    uint32_t count = 0;
    TArray<MsnTeamParty*> byPartyId;  // null = none
    THash<MsnTeamParty> byToken;      // its full list is the table order
};
void MsnTeamClear(MsnTeam* team);
bool MsnTeamRecv(MsnTeam* team, const void* record);  // 428-430

// The getters: on any map but a game map they log and answer as for an
// unknown party.
const char16_t* MsnTeamGetPartyName(const MsnTeam* team, uint32_t map, uint32_t partyId);
uint32_t MsnTeamGetPartyColor(const MsnTeam* team, uint32_t map, uint32_t partyId);
uint32_t MsnTeamGetPartyStatA(const MsnTeam* team, uint32_t map, uint32_t partyId);
uint32_t MsnTeamGetPartyStatB(const MsnTeam* team, uint32_t map, uint32_t partyId);
const uint32_t* MsnTeamGetPartyEmblem(const MsnTeam* team, uint32_t map, uint32_t partyId);
uint32_t MsnTeamGetPartyKind(const MsnTeam* team, uint32_t map, uint32_t partyId);
uint32_t MsnTeamGetPartyCount(const MsnTeam* team, uint32_t map);
uint32_t MsnTeamGetTeamPartyId(const MsnTeam* team, uint32_t map, uint32_t teamToken, uint32_t n);
void MsnTeamGetTokens(const MsnTeam* team, uint32_t map, TArray<uint32_t>* tokens);
// The number of teams: the different tokens of the table's parties.
uint32_t MsnTeamGetTeamCount(const MsnTeam* team, uint32_t map);
bool MsnTeamValidate(const MsnTeam* team, uint32_t teamToken);

// The mission event message (400): its text line, from the event, the team
// and whether the player plays for it or observes.
bool MsnTeamEventRecv(const MsnTeam* team, const MsnInstanceView& view, const void* record);

// ---------------------------------------------------------------------------
// Score timers.

constexpr uint32_t MSN_SCORE_TIMER = 0x2;
constexpr uint32_t MSN_SCORE_RUNNING = 0x8;

struct MsnScoreTimer {
    MissionUiScoreFields fields;  // texts owned
    uint32_t start;  // running: TimeGetMs at which it showed 0; stopped: the shown elapsed ms
};

struct MsnScore {
    MsnScore() = default;
    ~MsnScore();
    MsnScore(const MsnScore&) = delete;
    MsnScore& operator=(const MsnScore&) = delete;

    TArray<MsnScoreTimer*> timers;  // by index, null = none
};
void MsnScoreClear(MsnScore* score);
bool MsnScoreRecv(MsnScore* score, const void* record);  // 422-425
uint32_t MsnScoreGetTimer(const MsnScore* score, uint32_t index);

// ---------------------------------------------------------------------------
// Game rules.

// The game type of a mission for a redirect; MISSION_GAME_TYPES when none
// matches (and for an id that is no mission).
uint32_t MsnGetGameType(uint32_t mission, uint32_t kindFlag);

// ---------------------------------------------------------------------------
// The receive side as a whole.

// The sub-objects of one context and the context's values the handlers use.
struct MsnStateParts {
    MsnClock** clock;
    MsnBars* bars;
    MsnFeats* feats;
    MsnSettings* settings;
    MsnObserveTable* observe;
    MsnTournBlock* tourn;
    MsnTeam* team;
    MsnScore* score;
    uint32_t* eventValue;
    uint32_t* observeRefreshMs;
    MsnInstanceView view;
};
// The messages the instance state receives.
extern const uint32_t MSN_STATE_RECV_IDS[36];
// Runs the handler of one of them; false for another id.
bool MsnStateRecv(const MsnStateParts& parts, const void* record);

// ---------------------------------------------------------------------------
// The interface's reads and requests, on the calling thread's mission client
// context (MissionCliStateParts gives its sub-objects).

MsnStateParts MissionCliStateParts();

// false and 0 without a clock.
bool MissionCliClockGet(uint32_t* out);
// Advances every bar by the seconds since the last call.
void MissionCliTick(float seconds);
bool MissionCliProgressGet(uint32_t id, MissionCliProgress* out);
const MsnFeat* MissionCliFeatGet(uint32_t group, uint32_t subgroup, uint32_t index);
void MissionCliFeatRequest(uint32_t group, uint32_t subgroup);
int32_t MissionCliConfigGetValue(const char* name, int32_t defaultValue);
bool MissionCliConfigIsSet(const char* name, bool defaultValue);

uint32_t MissionCliObserveGetCount();
const MissionCliObservable* MissionCliObserveGetGame(uint32_t n);
const MissionCliObservable* MissionCliObserveFindGame(uint32_t gameKey);
void MissionCliObserveGame(uint32_t gameKey);
void MissionCliObserveRefresh();

const MissionCliTournament* MissionCliTournamentGet(uint32_t index);
const MissionCliTournament* MissionCliTournamentNext(uint32_t* cursor);
uint32_t MissionCliTournamentCount();
uint32_t MissionCliTournamentGetTeam(uint32_t index);
const MissionCliBracket* MissionCliTournamentGetBracket(uint32_t index, uint32_t round, uint32_t n);
uint32_t MissionCliTournamentGetBracketCount(uint32_t index, uint32_t round);
void MissionCliTournamentRequestRound(uint32_t index, uint32_t round);
void MissionCliTournamentUpdateNotice();

// The team getters (MissionCliGetTeamPartyId is the game-state seam's, see
// Vh/Mission/MissionCli.h).
const char16_t* MissionCliGetPartyName(uint32_t partyId);
uint32_t MissionCliGetPartyColor(uint32_t partyId);
uint32_t MissionCliGetPartyStatA(uint32_t partyId);
uint32_t MissionCliGetPartyStatB(uint32_t partyId);
const uint32_t* MissionCliGetPartyEmblem(uint32_t partyId);
uint32_t MissionCliGetPartyKind(uint32_t partyId);
uint32_t MissionCliGetTeamPartyCount();
void MissionCliGetTeamTokens(TArray<uint32_t>* tokens);
uint32_t MissionCliGetTeamCount();
bool MissionCliValidateTeam(uint32_t teamToken);
// The teams of the match, each token once, in table order (appended).
void MissionCliGetTeams(TArray<uint32_t>* tokens);
// A team as the match introduction shows it, by its party: the party's name;
// its territory (the party's kind byte, 7 when unknown); its rating and rank
// (the account's or guild's values A and B, 0 = none).
const char16_t* MissionCliGetTeamName(uint32_t partyId);
int32_t MissionCliGetTeamTerritory(uint32_t partyId);
uint32_t MissionCliGetTeamRating(uint32_t partyId);
uint32_t MissionCliGetTeamRank(uint32_t partyId);

uint32_t MissionCliScoreGetTimer(uint32_t index);
uint32_t MissionCliGetGameType(uint32_t mission, uint32_t kindFlag);
