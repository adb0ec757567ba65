// The character client: the client's copy of what the game server says
// about characters — the players of the world with their summaries and
// names, the non-player character classes, the look of every character
// agent, the displayed characters and the agents listed for the party
// search, the per-agent status and pools, and the character the player
// controls. Its receive handlers take the character messages of the game
// protocol (CharCliInstall); the interface learns of changes through game UI
// messages (FrameBroadcastMsg, FRAME_MSG_GAME + N), the visible world through
// the agent view (Vh/AgentView).
//
// Invariants:
// - One context per property context (slot PROP_SLOT_CHAR), used by the
//   game thread only; no locks.
// - Tables indexed by a server id grow on write and only to ids below their
//   limit (players below CHAR_CLI_PLAYER_ID_LIMIT, monster classes below
//   CHAR_CLI_MONSTER_CLASS_LIMIT, agents below AGENT_MAX_ID); a server
//   message that breaks a limit, names a class that is not defined yet, or
//   carries a value outside its rule is refused before it changes anything,
//   with one Error line, and the connection goes on.
// - Calls of the program itself that break their contracts (a missing agent
//   where a character is required, a player id with class bits) assert.
// - playerControlledChar, when set, is a live per-character object of the
//   player's team whose class is CHAR_CLASS_PLAYER_BASE + playerId.
//
// The character client (Vh/Char/Cli) takes the character messages as the game protocol's character
// client (CharCliInstall(), after CharMsgRegister(), also registers its factory of agent definition
// 1 with the calling thread's agent worlds). It reaches the agent view, the mission client and the
// party client through their entry points in Vh/AgentView (Av...), Vh/Mission (MissionCli...) and
// Vh/Party (PartyCli...): each is a record of procedures installed from above (AvSetServices,
// MissionCliSetServices, PartyCliSetServices); unset, a call does nothing, answers 0 (an outpost
// map) and AvCallWhenIdle runs its procedure at once. Tests install CAvCallLog
// (tests/TestUtil/AgentView) and CMissionFake (tests/TestUtil/Mission), which log every call;
// CharAgentStateSetClock gives the pools a clock of the test's. The skill bars read TimeGetMs,
// which tests run on the property context's clock (TimeUseContextClock, TimeStart, TimeAdvance).
// Skills placed on a bar preload their effect models through ModelPreload
// (Engine/Model/MdlPreload.h), whose loader the model system installs with ModelSetPreloadProc;
// until then a preload does nothing; the costume auras' models are preloaded the same way. Its 3-D
// sounds go to the sound system (Engine/Sound: SndPlay3d, SndStop, SndIsActive, HandleClose of
// the HSound; with no sound, a handle that controls nothing);
// its statistic notices go to the comm client (CommCliShowCodedText, Vh/Comm), which resolves
// player names through the procedure CommCliSetNameProc installs (CharCliInstall installs
// CharCliPlayerGetCodedName for ids without class bits). Speech from a player the friend list
// ignores is dropped: the character client asks FriendCliIsIgnored (Vh/Friend), which reaches the
// friend list through the procedures FriendInitialize installs with FriendCliSetServices (unset,
// nobody is ignored; tests install CFriendFake, tests/TestUtil/Friend). Tests install CSndCallLog
// (tests/TestUtil/Sound) and CModelPreloadLog (tests/TestUtil/Model). The observer's ranking runs
// on a timer of the server world's queue, so tests drive it with the agent clock. Its receive
// handlers are families asked in turn from one table in CharCliContext.cpp (a message no family
// takes is logged); a test walks every receive id of the character range through the real stubs.
// The content files the server asks for go to the procedure CharCliSetFileRequestProc installs
// (start-up installs DownloadRequest); the character's preference blob comes in through
// PrefSetCharacterData and goes out through the preferences' remote seam, whose character entry
// start-up points at CharCliSendCharData. A hired mercenary takes the first word of the player's
// composite summary (AvCompositeGetPlayerSummaryWord); the agents of the own party's members go to
// PartyCliSetMemberAgent. CharCliReset is the character client's step of the mission client's game
// reset.
#pragma once

#include "Engine/Agent/AgentTypes.h"

#include <cstdint>

constexpr uint32_t CHAR_CLASS_BASE_MASK = 0xf0000000;
constexpr uint32_t CHAR_CLASS_MONSTER_BASE = 0x20000000;
constexpr uint32_t CHAR_CLASS_PLAYER_BASE = 0x30000000;

constexpr uint32_t CHAR_CLI_PLAYER_ID_LIMIT = 0x10000;
constexpr uint32_t CHAR_CLI_MONSTER_CLASS_LIMIT = 0x8000;
constexpr uint32_t CHAR_CLI_AGENT_DEF = 1;  // the character agents' definition

constexpr uint32_t CHAR_STATUS_DEAD = 0x10;
constexpr uint32_t CHAR_CLIENT_FLAG_SYNTH = 0x2;
constexpr uint32_t CHAR_SUMMARY_WORDS = 8;
constexpr uint32_t CHAR_SUMMARY_FLAG_RECEIVED = 0x8;
constexpr uint32_t CHAR_SUMMARY_FLAG_PVP = 0x800;
constexpr uint32_t CHAR_LOOK_COMPONENTS = 5;
constexpr uint32_t CHAR_EQUIP_PROPS = 9;
constexpr uint32_t CHAR_ITEM_TYPE_NONE = 46;
constexpr uint32_t CHAR_ITEM_TYPE_HELD = 6;
constexpr uint32_t MONSTER_COMPOSITE_MAX_DWORDS = 8;
constexpr uint32_t CHAR_TARGET_TYPES = 20;

// Allegiance codes; all but CHAR_ALLEGIANCE_HOSTILE are friendly.
enum ECharAllegiance : uint32_t {
    CHAR_ALLEGIANCE_ALLY = 1,
    CHAR_ALLEGIANCE_NEUTRAL = 2,
    CHAR_ALLEGIANCE_HOSTILE = 3,
    CHAR_ALLEGIANCE_FRIENDLY_NPC = 4,
    CHAR_ALLEGIANCE_MINION = 5,
    CHAR_ALLEGIANCE_NONCOMBATANT = 6,
};

// Team tokens of the world's own teams.
constexpr uint32_t CHAR_TEAM_ANIMALS = 0x616e696d;      // 'anim'
constexpr uint32_t CHAR_TEAM_NONCOMBAT = 0x6e6f6e63;    // 'nonc'
constexpr uint32_t CHAR_TEAM_NONCOMBAT_2 = 0x6e6f6e6e;  // 'nonn'

// Game UI messages of this module (FRAME_MSG_GAME + N). The first parameter
// points at the payload named beside the id (valid during the broadcast
// only), or is the value named, or 0.
enum ECharUiMsg : uint32_t {
    CHAR_UI_AGENT_INIT_REPORTING = 0x13,  // none
    CHAR_UI_AGENT_NAME = 0x1e,            // CharUiAgentName
    CHAR_UI_PLAYER_CONTROLLED = 0x21,     // value: the player id
    CHAR_UI_FLAGGED_ADDED = 0x36,         // CharUiAgent
    CHAR_UI_FLAGGED_REMOVED = 0x37,       // CharUiAgent
    CHAR_UI_PLAYER_LINKED = 0x48,         // CharUiPlayer
    CHAR_UI_STOPPED = 0x4f,               // none
    CHAR_UI_PLAYER_VALUE = 0x64,          // CharUiPlayerValue
    CHAR_UI_PLAYER_FLAGS = 0x67,          // CharUiPlayerFlags
};
struct CharUiAgent {
    uint32_t agent;
};
// An agent and one value of it; the message says what the value is.
struct CharUiAgentValue {
    uint32_t agent;
    uint32_t value;
};
struct CharUiAgentName {
    uint32_t agent;
    const char16_t* name;  // coded
};
struct CharUiPlayer {
    uint32_t player;
};
struct CharUiPlayerValue {
    uint32_t player;
    uint32_t value;
};
struct CharUiPlayerFlags {
    uint32_t player;
    uint32_t mask;
    uint32_t flags;
};

// ---------------------------------------------------------------------------
// Context

// Registers the factory of the character agents with the calling thread's
// agent worlds (AgentDefine) and puts the character client in the game
// protocol's character slot (after CharMsgRegister). CharCliUninstall takes
// it out of the slot again.
void CharCliInstall();
void CharCliUninstall();
// Empties what belongs to the world being left (players, classes, looks,
// displays, agent states, the controlled identity, the sub-modules' state
// of every agent, the requests in flight and the files asked for); what
// belongs to the character (completed quests, explored map, title names,
// scores) stays. The context stays usable.
void CharCliContextReset();
// The game reset's entry: the mission client calls it when the game world is
// left.
void CharCliReset();
// The controlled character's heading for keyboard movement: a direction on
// the ground, (1, 0) at start. The camera sets it so that the keys follow
// the view; a vector that is not finite or is zero is refused (logged once)
// and the heading stays. CharCliNoteTurned stamps a turn of the character
// (the walk code); CharCliTurnedRecently is true within 2500 ms of the last.
void CharCliSetHeading(float x, float y);
void CharCliGetHeading(float out[2]);
void CharCliNoteTurned();
bool CharCliTurnedRecently();
// Whether the camera sits inside the controlled character (its near fade
// reached 0).
void CharCliSetCameraInside(bool inside);
bool CharCliGetCameraInside();

// The factory of agent definition 1 (what CharCliInstall registers).
void CharCliCharFactory(uint32_t agent, uint32_t classId, uint32_t serverData,
                        AgentNotifyProc* proc, void** userData, float visibilityRadius[3],
                        uint32_t visibilityDefMask[3]);

// The character client's entry for the character messages (what
// CharCliInstall installs), for tools and tests that feed argument lists.
struct CharMsgArg;
void CharCliRecv(void* user, uint32_t msgId, const CharMsgArg* args, unsigned count);

// ---------------------------------------------------------------------------
// Identity

// The controlled character's agent (0 none); grows the player table to the
// mission client's player id.
uint32_t CharCliAgentGetControlled();
uint32_t CharCliGetPlayerId();
// The controlled character's object (null none): the movement requests act
// through it.
class CCharBase;
CCharBase* CharCliGetControlledChar();
uint32_t CharCliGetPlayerTeamToken();
uint32_t CharCliGetClientFlags();
const char16_t* CharCliGetPlayerName();  // null when unset
// The controlled character's movement destination; zeros without one.
void CharCliGetPlayerDestination(float point[2]);
// The last position sent to the server (x = y = +infinity: none).
AgentPoint CharCliGetLastSentPosition();

// ---------------------------------------------------------------------------
// Characters by agent

uint32_t CharCliAgentGetComposite(uint32_t agent);
uint32_t CharCliAgentGetComponentFileId(uint32_t agent, uint32_t component);
uint32_t CharCliAgentGetComponentColor(uint32_t agent, uint32_t component);
uint32_t CharCliAgentGetModel(uint32_t agent);
// The look word of a character agent (bytes: hue, saturation, value as
// signed bytes, scale in percent): its own look entry's word when set, else
// its class's summary word 3; 0 when neither is known.
uint32_t CharCliAgentGetLookWord(uint32_t agent);
// 1 and the next composite id of the agent's monster class not hidden by its
// look mask; *index advances past every id looked at.
bool CharCliCharacterEnumCompositeData(uint32_t agent, uint32_t* index, uint32_t* compositeId);
uint32_t CharCliAgentGetHeldItem(uint32_t agent);
uint32_t CharCliGetControlledHeldItem();
// Class summaries (CHAR_SUMMARY_WORDS words); null when the server has not
// described the class.
const uint32_t* CharCliAgentGetClassData(uint32_t agent);
const uint32_t* CharCliAgentGetBaseClassData(uint32_t agent);
const uint32_t* CharCliClassGetData(uint32_t classId);
uint32_t CharCliAgentGetLevel(uint32_t agent);
// The coded name (never null).
const char16_t* CharCliAgentGetName(uint32_t agent);
uint32_t CharCliAgentGetEquipment(uint32_t agent, uint32_t slot);
uint32_t CharCliAgentGetAllegiance(uint32_t agent);
bool CharCliAllegianceIsFriendly(uint32_t allegiance);
bool CharCliAgentIsValidTarget(uint32_t targetType, uint32_t agent);
bool CharCliAgentIsDisplayed(uint32_t agent);
const uint32_t* CharCliDisplayGetClassData(uint32_t agent);

// ---------------------------------------------------------------------------
// Players by id (an id with class bits asserts). Name getters answer null
// beyond the table and the empty text for an entry without the name.

uint32_t CharCliPlayerGetAgent(uint32_t playerId);
const uint32_t* CharCliPlayerGetCharData(uint32_t playerId);
const char16_t* CharCliPlayerGetCodedName(uint32_t playerId);
const char16_t* CharCliPlayerGetPlainName(uint32_t playerId);
uint32_t CharCliPlayerGetFlags(uint32_t playerId);
bool CharCliPlayerTestFlag(uint32_t playerId, uint32_t bit);
uint32_t CharCliPlayerGetValue(uint32_t playerId);
// The link record of the player that this player's entry names as its
// linked player: that player's link value and the players that name it (in
// link order). False when either lies beyond the table.
bool CharCliPlayerGetLink(uint32_t playerId, uint32_t* value, const uint32_t** linked,
                          uint32_t* count);
uint32_t CharCliPlayerFindByName(const char16_t* name);
bool CharCliIsPvpCharacter();
uint32_t CharCliFlaggedAgentEnum(uint32_t* index);
uint32_t CharCliAppearancePack(uint32_t slot, uint32_t value);
uint32_t CharCliAppearanceUnpack(uint32_t slot, uint32_t word);
