// The mission client: the client's copy of the game instance the player is
// in (mission, map kind, district, the player's id and flags, server time)
// and the life of the connection to a game server: travel requests (map
// connect), the game connect, the instance's description and map load, the
// reconnect record that lets the player rejoin a game map after a drop, and
// the game reset that clears every game module when the connection closes.
//
// The game user interface reads the state through the getters; game-server
// messages (installed by MissionCliInstall) and the network client's notices
// (EVENT_POST on the interface's event context, registered by
// MissionCliStart) change it. The context lives in property slot 17 and
// holds the sub-objects of the mission client's other parts (clocks, bars,
// feats, settings, observers, tournaments, teams, scores, manifests; see
// MissionCliContext.h).
//
// Outside the module the client reaches:
// - the network client, the event system, the preferences and the data
//   archive through a MissionCliHost record (defaults: the real ones; tests
//   install recording doubles);
// - the guild client through MissionCliGuildProcs (installed by the guild
//   client; unset: top value 0, the other calls do nothing);
// - the map world's environment (Engine/Map/MapWorld.h), the agent view's
//   music (Vh/AgentView) and the item client's refresh mark directly;
// - the game modules' resets through the reset registry: the game reset runs
//   its steps in the fixed EMissionCliReset order, each the procedure a
//   module joined with MissionCliJoinReset; a step nobody joined is skipped.
//
// Invariants:
// - Everything runs on the thread of the interface's event context; there is
//   no lock. Getters return pointers into the context that stay valid until
//   the next handler runs.
// - A mission id is below MISSIONS (883) or MISSIONS for none; a map kind is
//   MISSION_MAP_OUTPOST, MISSION_MAP_GAME or MISSION_MAPS for none.
// - PLAYER_FLAG_CONNECTED is set only by a successful game-connect notice
//   while clear (a second success is logged and refused) and cleared only by
//   the game reset.
// - The reconnect record holds game-server credentials: its 73 bytes (archive
//   file 11's format) are kept only in the private file "Reconnect.dat" of the
//   user's own data folder, never in the data archive an installation may
//   share between users; never logged, and every copy in memory
//   is wiped when it is no longer needed. A record that is damaged, written
//   by another build or older than ten minutes reads as absent.
//
// The mission client (Vh/Mission/Cli) reaches the network client, the event system, the
// preferences, the reconnect record (file 11's 73 bytes, kept as the private file "Reconnect.dat"
// in the user-data folder, never in the shared archive), the files of a refused map, the map
// world's existence and path data, and the network client's server performance values
// (setServerPerf, GcApiSetServerPerf) through one MissionCliHost record (MissionCliSetHost; a null
// member keeps the program's own), and the guild client through MissionCliGuildProcs
// (MissionCliSetGuildProcs, installed by the guild client; unset, its top value is 0 and the calls
// do nothing). The game reset runs the steps of EMissionCliReset in order; a module built later
// joins its step with one call (MissionCliJoinReset(MISSION_RESET_TRADE, TradeCliReset)), a step
// nobody joined is skipped; the account and item clients' resets are joined from the start, the
// comm and trade clients' by the client's game start (InstallGameClients, since the comm client
// sits below the mission client: the character client uses it). MissionCliInstall() (after
// CharMsgRegister()) takes the mission client's messages and installs its MissionCliServices;
// MissionCliStart() registers its notice handler. Its messages for the interface and the world
// (MissionCliNotify.cpp) reach the map world's environment through Engine/Map/MapWorld.h (EnvFade,
// the fireworks), the music through the agent view (AvMusicPlayTheme) and the item client's refresh
// mark through ItemCliMarkStale. The map world answers whether it exists and whether its path data
// agree with the server's (MapIsCreated, MapPathDataInSync, Engine/Map/MapServices.h). Tests
// install CMissionHostFake (tests/TestUtil/Mission), which writes every call, the reset steps and
// the guild calls into one trace, post notices with NoticePost
// (tests/TestUtil/Event/NoticePoster.h), capture the game connection's sends with CGameConn
// (tests/TestUtil/GameMsg), and let CBroadcastRecorder answer as the game windows do
// (AcceptMapLoads, SetCameraView, Answer). Coded texts round-trip through CodedToTextEscaped /
// CodedFromText (tests/TestUtil/Coded.h). Mission file manifests (MissionManifest.h): the game
// server sends a mission's file list as two delta-coded phases (408, 406) ended by 407; the client
// decodes them (MissionManifestDecode, a malformed or oversized manifest is dropped with one Error
// line), adds the composites' files (CompositeGetManifest, CompositeAddAllManifest in Vh/AgentView)
// and asks the download layer through the host's download members (requests tagged with the mission
// client's owner tag; the host's cancel is DownloadCancelOwner of that tag, so giving way to a
// higher manifest never cancels another module's downloads). One manifest is fetched at a time, by
// the order of its type; a game map's skill files are broadcast for preloading (0x113) and 136
// follows the end of its downloads. The background requests (415 -> 147 ... 146, and 398 on an
// outpost) keep a value and an up-to-date bit per mission in the manifest cache, archive file 5 (a
// chunked container of type 4, read and written through the host's recordRead / recordWrite); a
// missing or damaged file is an empty cache, a day-old one forgets its bits. The manifest reset is
// the game reset's first step. CMissionHostFake traces the download calls and holds the end
// callbacks until EndDownloads; test manifests are made with ManifestBytes
// (tests/TestUtil/Mission/ManifestBytes.h).
#pragma once

#include "Engine/Event/Event.h"
#include "Vh/Mission/MissionCli.h"

#include <cstdint>

struct IoAddress;

// A district (copy) of a mission's map.
struct District {
    uint32_t mission;
    uint32_t territory;
    uint32_t language;
    uint32_t instance;
};
static_assert(sizeof(District) == 16, "a district is four words");

constexpr uint32_t MISSION_MAPS = 2;         // map kind: none
constexpr uint32_t MISSION_LANGUAGES = 18;   // district language: none
constexpr int32_t MISSION_NO_INSTANCE = -1;  // district instance: none
constexpr uint32_t MISSION_GAME_TYPES = 17;  // game types of a redirect
constexpr uint32_t MISSION_CHARACTER_NAME_CHARS = 20;
constexpr uint32_t MISSION_ACCOUNT_NAME_CHARS = 64;
constexpr unsigned MISSION_CONNECT_BLOCK_BYTES = 24;

// Player flags.
constexpr uint32_t PLAYER_FLAG_CONNECTED = 0x2;
constexpr uint32_t PLAYER_FLAG_OBSERVER = 0x10;

// The reconnect record: archive file 11, valid for ten minutes.
constexpr uint32_t MISSION_RECONNECT_FILE_ID = 11;
constexpr uint32_t MISSION_RECONNECT_MINUTES = 10;
constexpr float MISSION_RECONNECT_UPKEEP_SECONDS = 60.0f;

// Game UI messages of the mission client (FRAME_MSG_GAME + n).
constexpr uint32_t MISSION_UI_PLAYER_FLAGS = 0x8c;       // no parameters
constexpr uint32_t MISSION_UI_MAP_LOAD = 0x98;           // MissionCliMapLoad*
constexpr uint32_t MISSION_UI_DISCONNECTED = 0x110;      // {reason}
constexpr uint32_t MISSION_UI_CONNECTING = 0x111;        // {mission, seamless, notice flag}
constexpr uint32_t MISSION_UI_CONNECT_RESULT = 0x112;    // {result, 6 words, extra}
constexpr uint32_t MISSION_UI_CREATE_BEGIN = 0x95;       // no parameters: character creation
constexpr uint32_t MISSION_UI_CREATED = 0x96;            // MissionUiCharacterCreated*
constexpr uint32_t MISSION_UI_CREATE_FAILED = 0x97;      // {error code}
constexpr uint32_t MISSION_UI_SERVER_VALUE = 0x99;       // {value}
constexpr uint32_t MISSION_UI_SERVER_FLAG = 0x9a;        // {0, 1 when the server said 2, else 0}
constexpr uint32_t MISSION_UI_SUMMARY_REQUEST = 0x9b;    // {mission, unused, location code}
constexpr uint32_t MISSION_UI_EVENT_NOTICE = 0xa2;       // MissionUiText*: the collected event text
constexpr uint32_t MISSION_UI_DISTRICT_INSTANCE = 0xc5;  // p1: the district's instance number

// The event text the server sends in pieces holds at most this many
// characters; a piece beyond it is refused.
constexpr uint32_t MISSION_EVENT_TEXT_MAX_CHARS = 4096;

// A text for the interface (valid during the broadcast).
struct MissionUiText {
    const char16_t* text;
};
// The character the server made (valid during the broadcast).
struct MissionUiCharacterCreated {
    uint32_t key[4];       // the server's 16 bytes
    const char16_t* name;  // plain text
    uint32_t value;
    uint32_t bytes;       // summary bytes at data
    const uint8_t* data;  // the character summary record
};
constexpr uint32_t MISSION_UI_PRELOAD = 0x113;  // MissionCliPreload*

// The files of a game map's manifests that skills use, for the interface to
// preload once the map's files are present (MISSION_UI_PRELOAD).
struct MissionCliPreload {
    uint32_t count;
    const uint32_t* files;
};

// The map load the interface is asked for (MISSION_UI_MAP_LOAD); a window
// that takes it sets *accepted to non-zero during the broadcast.
struct MissionCliMapLoad {
    const char16_t* path;  // the archive path of the map file id
    uint32_t mission;
    uint32_t map;
    float x;
    float y;
    float facing;       // radians
    uint32_t loadByte;  // for the interface
    uint32_t* accepted;
};

// ---------------------------------------------------------------------------
// Installation and life

// Puts the receive handlers of the mission client's messages into the game
// protocol's slots (after CharMsgRegister) and installs the mission client as
// the game state modules' MissionCliServices. Uninstall undoes both.
void MissionCliInstall();
void MissionCliUninstall();
// The interface comes up: the network client's notices are taken from now
// on. Stop: no longer; a connected client runs the game reset, and the
// reconnect record is deleted in every case.
void MissionCliStart();
void MissionCliStop();

// ---------------------------------------------------------------------------
// Getters (the calling thread's context)

uint32_t MissionCliGetOwnMissionId();
int32_t MissionCliGetDistrictInstance();
uint32_t MissionCliGetDistrictLanguage();
const District* MissionCliGetDistrict();
const char16_t* MissionCliGetCharacterName();
const char16_t* MissionCliGetAccountName();
uint64_t MissionCliGetServerTime();  // file time of the server
uint32_t MissionCliGetInstanceValue();
bool MissionCliIsTravelling();
bool MissionCliIsConnected();
// Bit 2 of the player's mission flags: the privileged keys (e.g. the letterbox toggle).
bool MissionCliIsPrivileged();
bool MissionCliIsGameMaster();
bool MissionCliIsObserver();
bool MissionCliIsPvp();
// Columns of the current mission's table row (0 without a mission).
uint32_t MissionCliGetMissionType();
uint32_t MissionCliGetMissionFlags();
uint32_t MissionCliGetWorld();
bool MissionCliIsChapterFive();
// Marks the cached chapter masks stale, so that they are computed again
// from the next login's data (after a purchase, or before leaving to
// character selection).
constexpr uint32_t MISSION_CHAPTER_MASKS = 4;
constexpr uint32_t MISSION_CHAPTER_MASK_STALE = 0xffffffff;
void MissionCliResetChapterMasks();
// The chapters open to role-playing characters (mask 0) and to PvP
// characters (mask 1). Until the masks are computed from the account's
// data they read as stale, which opens every chapter.
uint32_t MissionCliGetPvmChapterMask();
uint32_t MissionCliGetPvpChapterMask();
bool MissionCliIsAltSkillMode();
bool MissionCliIsMixedTerritory();
// MissionCliGetMissionId, MissionCliGetMap and MissionCliGetPlayerId are the
// game state modules' (Vh/Mission/MissionCli.h), answered by this context
// once MissionCliInstall ran.

// ---------------------------------------------------------------------------
// Setters and requests

void MissionCliSetDistrict(const District* district);
void MissionCliSetCharacterName(const char16_t* name);
void MissionCliSetAccountName(const char16_t* name);
// The create request of character creation (game message 139): the name cut
// to MISSION_CHARACTER_NAME_CHARS - 1 characters with its terminator, the
// packed appearance word, a reserved zero word and the mode word.
void MissionCliSendCreateCharacter(const char16_t* name, uint32_t appearance, uint32_t modes);
// Travel requests: to the account's last place (flag: the game connect's
// extra value), to a mission's district, or a redirect by game type (a game
// type of MISSION_GAME_TYPES or more is logged and refused: false).
void MissionCliTravel(uint32_t flag);
void MissionCliTravelTo(uint32_t mission, const District* target);
bool MissionCliRedirect(uint32_t gameType, uint32_t mission, int32_t territory, uint32_t second,
                        int32_t third);
// Repeats the last request (nothing when none was made).
void MissionCliRetryTravel();
void MissionCliCancelTravel();
void MissionCliDisconnect();

// The interface's connection calls. ConnectMission: a mission's map
// (connect flags from MissionCliGetConnectFlags, or 1 for the return to the
// player's outpost; a mission above MISSIONS or a game type the redirect
// refuses is logged: false); ConnectDistrict: a district record (flags 2);
// ConnectReturn: the connect for character creation (0, or the template).
// RetryConnect repeats the last request; LeaveGame gives up the connection
// being made; OnGameLeave: the interface leaves the game.
constexpr uint32_t MISSION_CONNECT_OUTPOST = 0;
constexpr uint32_t MISSION_CONNECT_RETURN = 1;
constexpr uint32_t MISSION_CONNECT_DISTRICT = 2;
constexpr uint32_t MISSION_CONNECT_GAME_MAP = 3;
bool MissionCliConnectMission(uint32_t flags, uint32_t mission, int32_t territory,
                              uint32_t districtNumber, int32_t language);
void MissionCliConnectDistrict(uint32_t flags, const District* district);
void MissionCliConnectReturn(uint32_t templateValue);
uint32_t MissionCliGetConnectFlags(uint32_t mission, bool gameMap);
void MissionCliRetryConnect();
void MissionCliLeaveGame();
void MissionCliOnGameLeave();
// The district the client connects to (the one the interface set).
const District* MissionCliGetPendingDistrict();
// The location code of the current instance.
uint32_t MissionCliGetLocationCode();
// The reconnect record under the interface's names.
bool MissionCliHasReconnectTo(const District* district);
void MissionCliDeleteReconnectRecord();
// Travel inside a game goes to the game server: 176 {district, flag}, 177
// {mission, territory, district number, language (its low byte), flag}, 178
// {flag}.
void MissionCliSendTravelDistrict(const District* district, uint32_t flag);
void MissionCliSendTravelMission(uint32_t mission, int32_t territory, uint32_t districtNumber,
                                 int32_t language, uint32_t flag);
void MissionCliSendTravelReturn(uint32_t flag);

// The new character of the creation screen: its name (at most 19
// characters go out), an 8-byte block and a value of the screen's own.
void MissionCliSendNewCharacter(const char16_t* name, const uint8_t block[8], uint32_t value);

// The reconnect record: rejoin the recorded game map (true when a valid
// record was used), compare a district with the record's, forget it.
bool MissionCliReconnect();
bool MissionCliReconnectMatches(const District* district);
void MissionCliForgetReconnect();
void MissionCliGetConnectBlock(uint8_t out[MISSION_CONNECT_BLOCK_BYTES]);
// The game server's address from the connection block; false (out zeroed)
// while none is known.
bool MissionCliGetServerAddress(IoAddress* out);
void MissionCliGetReconnectBlock(uint8_t out[MISSION_CONNECT_BLOCK_BYTES]);

// The player's text and audio languages (0..10; others are ignored): sent
// to the game server while connected (148, 149); either change makes every
// mission's manifest due again.
void MissionCliSetTextLanguage(uint32_t language);
void MissionCliSetAudioLanguage(uint32_t language);

// The game reset: every joined step in order, then PLAYER_FLAG_CONNECTED
// cleared. Run by a closed connection while connected and by MissionCliStop.
void MissionCliGameReset();

// ---------------------------------------------------------------------------
// Reset registry

enum EMissionCliReset : uint32_t {
    MISSION_RESET_MANIFEST = 0,
    MISSION_RESET_INSTANCE,  // the context's own instance reset (fixed)
    MISSION_RESET_ACCOUNT,   // AccountCliReset (joined by default)
    MISSION_RESET_CINEMATIC,
    MISSION_RESET_COMM,
    MISSION_RESET_PARTY,
    MISSION_RESET_CHAR,  // CharCliReset (joined by default)
    MISSION_RESET_ITEM,  // ItemCliReset (joined by default)
    MISSION_RESET_GUILD,
    MISSION_RESET_TRADE,
    MISSION_RESET_STEPS,
};
using MissionCliResetProc = void (*)();
// Puts a module's reset into its step (null: the step is skipped). The
// instance step is the context's own and cannot be replaced.
void MissionCliJoinReset(EMissionCliReset step, MissionCliResetProc proc);
MissionCliResetProc MissionCliGetResetStep(EMissionCliReset step);

// ---------------------------------------------------------------------------
// Seams

// The guild client's entries, installed by the guild client (null: none).
struct MissionCliGuildProcs {
    void* user;
    uint32_t (*getTopValue)(void* user);
    void (*shutdown)(void* user);
    void (*clearPlayerGuild)(void* user);
};
void MissionCliSetGuildProcs(const MissionCliGuildProcs* procs);

// What the client reaches outside itself; a null record (or a null member)
// keeps the program's own.
struct MissionCliHost {
    // The network client.
    void (*mapConnect)(int32_t mapValue, uint32_t value2, uint32_t value3, int32_t territory,
                       const char16_t* characterName, const uint8_t district[16],
                       const uint8_t target[16], uint32_t value5);
    void (*mapConnectDefault)();
    void (*gameConnect)(uint32_t server, uint32_t mission, const IoAddress& block, uint32_t key,
                        uint32_t guild, uint32_t extra);
    void (*cancel)(uint32_t kind);
    void (*gameDisconnect)(uint32_t reason);
    void (*getClientId)(uint8_t out[16]);
    uint32_t (*getAccountTerritory)();
    uint32_t (*getTerritory)();
    void (*setTerritory)(int32_t territory);
    // The event system.
    void (*registerPost)(EventHandler handler);
    void (*unregisterPost)(EventHandler handler);
    void (*timerAdd)(float seconds, EventHandler handler, uint32_t userValue);
    void (*timerRemove)(EventHandler handler, uint32_t userValue);
    void (*setMapId)(uint32_t mission);
    // The preferences (value index below 44).
    uint32_t (*prefValue)(uint32_t index);
    // The reconnect record's file (file 11: the user's private file, see
    // above; read replaces *bytes, which holds at most `room`; false when
    // missing) and the archive files of a map.
    bool (*recordRead)(uint32_t fileId, uint8_t* bytes, uint32_t room, uint32_t* count);
    bool (*recordWrite)(uint32_t fileId, const void* bytes, uint32_t count);
    void (*fileDelete)(uint32_t fileId);
    bool (*fileIdRange)(uint32_t fileId, uint32_t* lowest, uint32_t* highest);
    // The map world (true while one exists) and its path data.
    bool (*mapIsCreated)();
    bool (*mapPathDataInSync)();
    void (*useServerPositions)();
    // The network client's server performance values (its graph).
    void (*setServerPerf)(float value, int32_t count);
    // The download layer: requests tagged as the mission client's, the end
    // callbacks (list 0: when the requested files have arrived, 1: when the
    // file client reports everything complete), the cancel of the mission
    // client's own requests, and whether the loading screen tracks downloads.
    void (*downloadRequest)(unsigned count, const uint32_t* ids, uint32_t flags);
    void (*downloadAddCallback)(void (*procedure)(), uint32_t list);
    void (*downloadRemoveCallback)(void (*procedure)());
    void (*downloadCancel)();
    bool (*downloadIsLoadingScreenActive)();
};
void MissionCliSetHost(const MissionCliHost* host);

// The notice handler (EVENT_POST) that MissionCliStart registers; upkeep
// timer handler of the reconnect record.
void MissionCliOnPost(const EventInfo* info, const void* payload);
void MissionCliOnUpkeep(const EventInfo* info, const void* payload);
