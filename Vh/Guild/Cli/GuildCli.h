// The guild client: the client's copy of the player's own guild (identity,
// the player's rank, the announcement, the member roster with its staged
// member updates) and of every guild the server has described (name, tag,
// emblem, level, faction), the own guild's alliance, the pending guild
// invitations, the guild's event list and the ranking list the server sends
// in pieces. Game-server messages 278-308 change it; the guild windows read
// it through the getters below and act through the requests (sends
// 179-191), which check the player's guild rank first. Every change is
// announced as a game UI message (FRAME_MSG_GAME + GUILD_UI_*).
//
// Invariants:
// - One context per property context (slot PROP_SLOT_GUILD), used by the
//   game thread only; no locks.
// - A guild record sits at its id in the guild table and, under its key, in
//   the key hash exactly once (a re-described guild is unlinked before it is
//   added again).
// - The per-rank member counters always equal the roster's ranks; every
//   member sits in its slot and in the name hash; freed slots, invitation
//   slots alike, are reused last-freed first.
// - The invitation counters equal the invitations of each kind; the ranking
//   counters the entries of each kind.
// - Nothing the server sends sizes memory unchecked: guild ids are 16-bit,
//   and the roster, events, invitations, alliance and ranking list stop
//   growing at their caps (GUILD_*_MAX); what does not fit is logged and
//   dropped. A message about a guild the client does not know, a guild or
//   invitation rank or kind out of range, or an apply with nothing staged is
//   logged and dropped before it changes anything; the connection stays.
//
// The guild client (Vh/Guild/Cli) takes messages 278-308 like the item client (GuildCliInstall()
// after CharMsgRegister()), sends its requests with CharMsgSendRecord, shows the guild announcement
// through the comm client and reads its change times through GuildCliSetClock (a test seam; unset,
// TimeGetMs).
#pragma once

#include <cstdint>

constexpr uint32_t GUILD_RANKS = 6;            // member ranks 0..5; 5 is the highest
constexpr uint32_t GUILD_NO_MISSION = 883;     // hall mission "none"
constexpr uint32_t GUILD_DEFAULT_FACTION = 4;  // faction of an unknown guild
constexpr uint32_t GUILD_DEFAULT_INFO_D = 7;
constexpr uint32_t GUILD_EMBLEM_VALUES = 7;
constexpr uint32_t GUILD_KEY_BYTES = 16;
constexpr unsigned GUILD_NAME_CHARS = 32;
constexpr unsigned GUILD_TAG_CHARS = 5;  // 4 characters and the terminator
constexpr unsigned GUILD_PLAYER_NAME_CHARS = 20;
constexpr unsigned GUILD_MEMBER_TEXT_CHARS = 64;
constexpr unsigned GUILD_ANNOUNCEMENT_CHARS = 256;
constexpr unsigned GUILD_EVENT_TEXT_CHARS = 64;
constexpr unsigned GUILD_INVITE_PLAYER_CHARS = 32;
constexpr uint32_t GUILD_INVITE_KINDS = 3;
constexpr uint32_t GUILD_RANKING_KINDS = 2;
constexpr uint32_t GUILD_ALLIANCE_LEADER_RANK = 3;

// Caps on what the server can make the client hold.
constexpr unsigned GUILD_ROSTER_MAX = 1024;
constexpr unsigned GUILD_EVENTS_MAX = 512;
constexpr unsigned GUILD_INVITES_MAX = 256;
constexpr unsigned GUILD_ALLIANCE_MAX = 64;
constexpr unsigned GUILD_RANKING_MAX = 2048;

// Result codes of 0x100000DF that the client makes itself.
constexpr uint32_t GUILD_RESULT_NO_INVITE = 17;  // answer to an empty invitation slot
constexpr uint32_t GUILD_RESULT_RANK = 25;       // the player's rank is too low

// Game UI messages (FRAME_MSG_GAME + N) and their first parameter.
enum EGuildUiMsg : uint32_t {
    GUILD_UI_ALLIANCE_ENTRY = 0xc8,    // const GuildAllianceEntry*
    GUILD_UI_ALLIANCE_REMOVED = 0xc9,  // {guild id}
    GUILD_UI_ALLIANCE_CLEARED = 0xca,  // 0
    GUILD_UI_JOINED = 0xcb,            // GuildUiJoined
    GUILD_UI_LEFT = 0xcc,              // 0
    GUILD_UI_RANKING = 0xcd,           // 0: the ranking list is complete
    GUILD_UI_SERVER_QUERIED = 0xce,    // 0
    GUILD_UI_RANK = 0xcf,              // {rank}
    GUILD_UI_DESCRIBED_FULL = 0xd0,    // GuildUiGuild
    GUILD_UI_DESCRIBED = 0xd1,         // GuildUiGuild
    GUILD_UI_INFO_C = 0xd2,            // {value}, own guild only
    GUILD_UI_EVENT = 0xd3,             // const GuildEvent*
    GUILD_UI_FACTION = 0xd4,           // {faction, points}, own guild only
    GUILD_UI_INVITE = 0xd5,            // const GuildInvite*
    GUILD_UI_INVITE_REMOVED = 0xd6,    // {slot}
    GUILD_UI_LEVEL = 0xd7,             // {guild id, level}
    GUILD_UI_MEMBER_ADDED = 0xd8,      // GuildUiName
    GUILD_UI_MEMBER_REMOVED = 0xd9,    // {slot}
    GUILD_UI_MEMBER_UPDATED = 0xda,    // GuildUiMemberUpdate
    GUILD_UI_HALL = 0xdb,              // {mission}
    GUILD_UI_ANNOUNCEMENT = 0xdc,      // GuildUiAnnouncement
    GUILD_UI_INFO_A = 0xdd,            // {value}, own guild only
    GUILD_UI_INFO_B = 0xde,            // {value}, own guild only
    GUILD_UI_RESULT = 0xdf,            // {cookie, result}
    GUILD_UI_NOTICE = 0xe0,            // 0
};

struct GuildKey {
    uint8_t b[GUILD_KEY_BYTES];
};

// A guild as the server described it.
struct GuildInfo {
    GuildKey key;
    uint32_t guildId;
    uint32_t infoA;
    uint32_t level;  // an emblem from 20 on, a hall from 40 on
    char16_t name[GUILD_NAME_CHARS];
    uint32_t infoB;
    uint32_t faction;
    uint32_t factionPoints;
    uint32_t infoC;
    char16_t tag[GUILD_TAG_CHARS];
    uint32_t flags;  // GUILD_FLAG_*
    uint32_t emblem[GUILD_EMBLEM_VALUES];
    uint32_t infoD;
};
constexpr uint32_t GUILD_FLAG_ALLIED = 0x1;     // known to the alliance list
constexpr uint32_t GUILD_FLAG_FULL = 0x2;       // fully described (289)
constexpr uint32_t GUILD_FLAG_SENT_BIT0 = 0x4;  // flag byte bit 0
constexpr uint32_t GUILD_FLAG_SENT_BIT1 = 0x8;  // flag byte bit 1: the flagged guild

struct GuildAllianceEntry {
    uint32_t guildId;
    uint32_t value;
    uint32_t rank;  // GUILD_ALLIANCE_LEADER_RANK leads
    GuildKey key;
};

struct GuildInvite {
    char16_t guildName[GUILD_NAME_CHARS];
    char16_t tag[GUILD_TAG_CHARS];
    char16_t playerName[GUILD_INVITE_PLAYER_CHARS];
    uint32_t offerB;
    uint32_t receivedAt;  // the clock's milliseconds
    uint32_t offerA;
    uint32_t slot;
    uint32_t kind;  // below GUILD_INVITE_KINDS
    GuildKey key;
};

struct GuildEvent {
    uint32_t value;
    char16_t text[GUILD_EVENT_TEXT_CHARS];
    uint32_t position;
};

struct GuildRankingEntry {
    uint32_t value;
    uint32_t kind;  // below GUILD_RANKING_KINDS
    uint32_t value2;
    char16_t name[GUILD_NAME_CHARS];
    char16_t tag[GUILD_TAG_CHARS];
    uint32_t emblem[GUILD_EMBLEM_VALUES];
    uint32_t key;
};

// Payloads of the game UI messages that carry more than words.
struct GuildUiJoined {
    const char16_t* name;
    const char16_t* tag;
    const uint32_t* emblem;
};
struct GuildUiGuild {
    uint32_t guildId;
    const GuildInfo* guild;
};
struct GuildUiName {
    const char16_t* name;
};
struct GuildUiMemberUpdate {
    const char16_t* name;
    uint32_t changedAt;  // before the update
    uint32_t valueB;     // before the update
};
struct GuildUiAnnouncement {
    const char16_t* text;
    const char16_t* author;  // empty when the text is
};

// ---------------------------------------------------------------------------
// Context

// Puts the guild client's handler into the game protocol's receive slots
// 278-308 (after CharMsgRegister), its entries into the mission client's
// guild seam and GuildCliReset into the game reset; GuildCliUninstall takes
// all three out again.
void GuildCliInstall();
void GuildCliUninstall();
// The receive handler, for tools and fuzz targets that feed records directly.
uint32_t GuildCliRecv(const void* record, void* param);

// Resets called by the mission client: the own guild and rank only; a game
// reset (also drops every guild record and the alliance's guild ids); the
// whole guild state (also announced as GUILD_UI_LEFT).
void GuildCliClearPlayerGuild();
void GuildCliReset();
void GuildCliShutdown();

// ---------------------------------------------------------------------------
// Getters. A guild id of 0 means the own guild; an unknown one gives the
// default.

uint32_t GuildCliGetPlayerGuildId();
const uint8_t* GuildCliGetHallLocation();  // the own guild's key
uint32_t GuildCliGetPlayerRank();
const char16_t* GuildCliGetPlayerName();  // null when empty
const GuildInfo* GuildCliGetGuild(uint32_t guildId);
const char16_t* GuildCliGetName(uint32_t guildId);
const char16_t* GuildCliGetTag(uint32_t guildId);
uint32_t GuildCliGetLevel(uint32_t guildId);
const uint32_t* GuildCliGetEmblem(uint32_t guildId);  // null below level 20
uint32_t GuildCliGetHallMission();                    // GUILD_NO_MISSION below level 40
// The guild whose hall the player has (0: none): the own guild once it holds
// a hall mission at level 40; the server names no other hall's guild.
uint32_t GuildCliGetHallGuildId();
// The guild that holds a mission's map (0: none): the hall guild for its hall
// mission.
uint32_t GuildCliGetMissionGuild(uint32_t missionId);
void GuildCliGetFaction(uint32_t guildId, uint32_t* faction, uint32_t* points);
uint32_t GuildCliGetInfoA(uint32_t guildId);
uint32_t GuildCliGetInfoB(uint32_t guildId);
uint32_t GuildCliGetInfoC(uint32_t guildId);
uint32_t GuildCliGetInfoD(uint32_t guildId);
bool GuildCliIsAllied(uint32_t guildId);
bool GuildCliGetFlag2(uint32_t guildId);
uint32_t GuildCliGetFlaggedGuildId();
const char16_t* GuildCliGetAnnouncement();
const char16_t* GuildCliGetAnnouncementAuthor();
uint32_t GuildCliGetTopValue();
uint32_t GuildCliGetServerQueried();
uint32_t GuildCliGetMemberCount();  // members of ranks 3, 4 and 5
uint32_t GuildCliGetRankCount(uint32_t rank);
const char16_t* GuildCliGetMember(uint32_t slot);  // null when empty
// The next member's name from *cursor (0 to start), null at the end.
const char16_t* GuildCliEnumMembers(uint32_t* cursor);

// A member's details (null when no member has that name).
struct GuildMember;
const GuildMember* GuildCliFindMember(const char16_t* name);
struct GuildMemberView {
    const char16_t* displayName;
    const char16_t* otherName;
    const char16_t* text;
    uint32_t valueA;
    uint32_t valueB;
    uint32_t valueC;
    uint32_t rank;
    uint32_t changedAt;
    uint32_t slot;
};
GuildMemberView GuildCliViewMember(const GuildMember* member);

// ---------------------------------------------------------------------------
// Requests. When the player's rank is below the request's, nothing is sent
// and GUILD_UI_RESULT {cookie, GUILD_RESULT_RANK} is broadcast at once.

void GuildCliRequest179(const char16_t* name, uint32_t cookie);
void GuildCliRequest180(const char16_t* name, uint32_t cookie);
void GuildCliRequest181A(const char16_t* guildName, uint32_t cookie);
void GuildCliRequest181B(const char16_t* guildName, uint32_t cookie);
void GuildCliRequest181C(const char16_t* guildName, uint32_t cookie);
void GuildCliRequest184(const char16_t* name, uint32_t cookie);
void GuildCliRequest185(uint32_t value, uint32_t cookie);
void GuildCliRequest186(const char16_t* name, uint32_t cookie);
void GuildCliRequest187(uint32_t value);
void GuildCliRequest189(const char16_t* name, uint32_t cookie);
void GuildCliSetAnnouncement(const char16_t* text, uint32_t cookie);
void GuildCliRequest191A(const char16_t* guildName, uint32_t cookie);
void GuildCliRequest191B(const char16_t* guildName, uint32_t cookie);

// ---------------------------------------------------------------------------
// Alliance, invitations, events, ranking list

uint32_t GuildCliGetAllianceLeader();
bool GuildCliIsAllianceLeader();
// With null the first entry (the own guild's when the alliance is empty),
// else the one after prev; null at the end.
const GuildAllianceEntry* GuildCliAllianceEnum(const GuildAllianceEntry* prev);
const uint8_t* GuildCliAllianceGetKey(uint32_t guildId);
uint32_t GuildCliAllianceGetRank(uint32_t guildId);
void GuildCliAllianceGetFaction(uint32_t* faction, uint32_t* points);

const GuildInvite* GuildCliGetInvite(uint32_t slot);
uint32_t GuildCliGetInviteCount(uint32_t kind);
const uint8_t* GuildCliGetInviteKey(uint32_t slot);
const GuildInvite* GuildCliEnumInvites(uint32_t* cursor);  // *cursor 0 to start

const GuildEvent* GuildCliGetEvent(uint32_t position);
uint32_t GuildCliGetEventCount();

const GuildRankingEntry* GuildCliFindRanking(uint32_t key);  // null until the list is complete
uint32_t GuildCliGetRankingCount(uint32_t kind);
uint32_t GuildCliGetRankingByte();
uint32_t GuildCliGetRankingValue();
// The frontier value that a contested location's frontier threshold is held
// against: the value of the territory list's closing message (the ranking
// value above).
uint32_t GuildCliGetFrontierValue();

// Answers to the invitation in a slot (GUILD_UI_RESULT {cookie,
// GUILD_RESULT_NO_INVITE} for an empty one).
void GuildCliInviteAnswer182(uint32_t slot, uint32_t cookie);
void GuildCliInviteAnswer183(uint32_t slot, uint32_t cookie);
// Sent only when the alliance leader is not the own guild.
void GuildCliRequest188(uint32_t value);
