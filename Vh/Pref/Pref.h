// Preferences: every user setting of the client, in five kinds (enums,
// flags, strings, 32-bit values, window records) plus the key-binding table.
//
// Each preference lives in one of three storage locations: the account blob
// and the character blob, which the servers keep for the player, and the
// local preference file inside the data archive. A change is broadcast to
// the interface at once (FrameBroadcastMsg) and saved later by a per-location
// timer, so a burst of changes costs one save: a location is saved at most
// 3 s after its first unsaved change (30 s when only window records changed).
//
// Invariants:
// - Everything runs on the interactive context's thread; there is no lock.
// - A location is dirty exactly while it has changes not yet saved; a save
//   that fails (a refused blob send, a failed write of the local file) leaves
//   it dirty. A failed local write is retried on a timer; a refused send is
//   retried with the next change and at shutdown.
// - Blobs from the servers and the local file are outside data: they are
//   checked before anything is applied, and a bad one is refused whole with
//   one log line.
// - Values are stored in their client form; the server-value list holds the
//   server form of every mapped value whose two forms differ.
//
// The preferences (Vh/Pref) reach outside themselves through seams installed from above:
// PrefSetRemote (the account and character blobs' send procedures and the account territory; the
// network client's account-data transaction and the character client's request
// (CharCliSendCharData) fill it, and hand a received blob to PrefSetAccountData /
// PrefSetCharacterData; unset, nothing is sent and the location stays dirty), PrefSetMappingProc
// (start-up installs the UI shell's PrefGetMapping), PrefSetDeviceMetricsProc (start-up reads the
// OpenGL ES device's metrics), PrefSetKeysProc (the frame layer's key bindings, once it exists).
// PrefSetTimerHost (the save timers' clock; the event context's by default) and PrefSetLocalPath
// are test seams; the doubles are CPrefFakeHost and CPrefFakeRemote in tests/TestUtil/Pref.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t PREF_ENUMS = 8;
constexpr uint32_t PREF_FLAGS = 109;
constexpr uint32_t PREF_STRINGS = 3;
constexpr uint32_t PREF_VALUES = 44;
constexpr uint32_t PREF_WINDOWS = 106;
constexpr uint32_t PREF_KEYS = 117;
constexpr uint32_t PREF_STRING_CHARS = 256;

enum EPrefLocation : uint32_t {
    PREF_LOCATION_ACCT = 0,
    PREF_LOCATION_CHAR = 1,
    PREF_LOCATION_LOCAL = 2,
    PREF_LOCATION_COUNT = 3,
};

// Preference numbers the client itself uses by name.
enum EPrefEnum : uint32_t {
    PREF_ENUM_CHAR_SORT_ORDER = 0,  // the character list's order: 0 slots, 1 names, 2 types
    PREF_ENUM_MULTI_SAMPLE = 1,
    PREF_ENUM_REFLECTIONS = 2,
    PREF_ENUM_SHADER_QUALITY = 3,
    PREF_ENUM_SHADOW_QUALITY = 4,
    PREF_ENUM_TERRAIN_QUALITY = 5,
    PREF_ENUM_UI_SCALE = 6,
    PREF_ENUM_FPS_LIMIT = 7,
};
enum EPrefFlag : uint32_t {
    PREF_FLAG_CHAT_FILTER_STRONG = 2,
    PREF_FLAG_CHAT_FILTER_OFF = 3,
    PREF_FLAG_CHAT_HIDE_0 = 4,  // the chat filters: a set flag hides its channels
    PREF_FLAG_CHAT_HIDE_6 = 6,
    PREF_FLAG_CHAT_HIDE_9 = 7,
    PREF_FLAG_CHAT_HIDE_3 = 8,
    PREF_FLAG_CHAT_HIDE_11 = 9,  // channels 1 and 11
    PREF_FLAG_CHAT_HIDE_12 = 10,
    PREF_FLAG_EQUIP_SET_1 = 13,  // ..16: the four equipment sets in use
    PREF_FLAG_EQUIP_SET_4 = 16,
    PREF_FLAG_RATING_NOTICE = 18,  // the hourly rating notice of the territory that asks for it
    PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT = 19,  // the audio language follows the text's
    PREF_FLAG_AUTO_HIDE_UI = 20,               // the login screen's hide-interface toggle
    PREF_FLAG_POST_PROCESS = 44,
    PREF_FLAG_EMAIL_ADDRESS = 45,  // the login screen remembers the account e-mail
    PREF_FLAG_WINDOWED = 46,
    PREF_FLAG_CHAT_FIRST_USE_HINT = 47,  // the chat window opens for typing in outposts
    PREF_FLAG_CONCISE_SKILL_DESCRIPTIONS = 50,
    PREF_FLAG_SOUND_EAX = 54,
    PREF_FLAG_SOUND_GLOBAL_FOCUS = 55,
    PREF_FLAG_SOUND_HARDWARE_3D = 56,
    PREF_FLAG_VERTICAL_SYNC = 65,
    PREF_FLAG_WARN_ON_URL_LAUNCH_GENERIC = 67,
    PREF_FLAG_WARN_ON_URL_LAUNCH_WIKI = 68,
    PREF_FLAG_SEALED_C0 = 73,  // ..77: the five sealed-deck choices
    PREF_FLAG_SEALED_C4 = 77,
    PREF_FLAG_SOUND_OPTIMIZE_STEREO = 78,
    PREF_FLAG_PLAYER_RESOLUTION = 82,
    PREF_FLAG_WINDOWED_FULLSCREEN = 83,  // the old borderless switch, moved to ScreenBorderless
    PREF_FLAG_NO_LOD = 84,
    PREF_FLAG_COMPACT_BAGS = 87,  // the aggregate bags flow into each other without gaps
    PREF_FLAG_ENABLE_GAMEPAD = 93,
    PREF_FLAG_DPI_SCALING = 94,
    PREF_FLAG_SAVE_PASSWORD = 95,  // the login screen remembers the password (credential store)
    PREF_FLAG_SUPPRESS_UNLINKED_ACCOUNT =
        96,  // the platform login asks no more about game accounts
    PREF_FLAG_HD_UI = 97,
    PREF_FLAG_BLOOM = 98,
    PREF_FLAG_FXAA = 99,
    PREF_FLAG_SSAO = 100,
    PREF_FLAG_PLATFORM_AUTO_LOGIN = 104,
    PREF_FLAG_SOUND_SOFTWARE_3D = 106,
    PREF_FLAG_HIDE_ACCOUNT_NAME = 107,  // error texts show "********" for the account name
};
enum EPrefString : uint32_t {
    PREF_STRING_EMAIL = 0,
    PREF_STRING_SLOT_ORDER = 1,
    PREF_STRING_SECURITY_CHARACTER = 2,
};
enum EPrefValue : uint32_t {
    PREF_VALUE_AUTO_TOURN_PARTY_SORT = 0,
    PREF_VALUE_CHAT_STATE = 1,  // the chat window's state, 0..2
    PREF_VALUE_CHAT_TAB = 2,    // the chat window's tab, 0..5
    PREF_VALUE_FULLSCREEN_GAMMA = 8,
    PREF_VALUE_INVENTORY_BAG = 9,  // the open bag's slot + 1; 0 and 22 none
    PREF_VALUE_LANGUAGE = 10,
    PREF_VALUE_LANGUAGE_AUDIO = 11,
    PREF_VALUE_LAST_DEVICE = 12,
    PREF_VALUE_REFRESH = 13,
    PREF_VALUE_SCREEN_SIZE_X = 14,
    PREF_VALUE_SCREEN_SIZE_Y = 15,
    PREF_VALUE_SKILL_LIST_FILTER_RARITY = 16,
    PREF_VALUE_SKILL_LIST_SORT_METHOD = 17,
    PREF_VALUE_SKILL_LIST_VIEW_MODE = 18,
    PREF_VALUE_SOUND_QUALITY = 19,
    PREF_VALUE_STORAGE_BAG_PAGE = 20,  // the storage window's page, 0..14
    PREF_VALUE_TEXTURE_LOD = 21,
    PREF_VALUE_TEX_FILTER_MODE = 22,
    PREF_VALUE_VOL_BACKGROUND = 23,
    PREF_VALUE_VOL_DIALOG = 24,
    PREF_VALUE_VOL_EFFECT = 25,
    PREF_VALUE_VOL_MUSIC = 26,
    PREF_VALUE_VOL_UI = 27,
    PREF_VALUE_VOTE = 28,  // the vote dialog's last reason (account blob)
    PREF_VALUE_WINDOW_POS_X = 29,
    PREF_VALUE_WINDOW_POS_Y = 30,
    PREF_VALUE_WINDOW_SIZE_X = 31,
    PREF_VALUE_WINDOW_SIZE_Y = 32,
    PREF_VALUE_SEALED_SEED = 33,
    PREF_VALUE_SEALED_COUNT = 34,
    PREF_VALUE_CAMERA_FOV = 35,
    PREF_VALUE_CAMERA_ROTATION_SPEED = 36,
    PREF_VALUE_SCREEN_BORDERLESS = 37,
    PREF_VALUE_VOL_MASTER = 38,
    PREF_VALUE_MOBILE_UI_SCALE = 40,
    PREF_VALUE_GAMEPAD_CURSOR_SPEED = 41,
    PREF_VALUE_LAST_LOGIN_METHOD = 42,
    PREF_VALUE_PREGAME_SCENE = 43,
};
// The window record the character blob's reader hides first.
constexpr uint32_t PREF_WINDOW_CHAR_HIDDEN = 97;

// A window record: flags bit 0 = shown, bits 1..6 the frame position's
// anchor bits; four numbers of the frame position.
struct PrefWindow {
    uint32_t flags;
    float v[4];
};
constexpr uint32_t PREF_WINDOW_SHOWN = 0x1;

// A frame position as the frame layer keeps it: six anchor bits and four
// numbers.
struct PrefFramePosition {
    uint32_t flags;
    float p[4];
};

// Game UI messages of the preferences (FRAME_MSG_GAME + N), each with a
// pointer to its record as the first parameter.
constexpr uint32_t PREF_MSG_ENUM = 0x10000140;    // PrefMsgEnum
constexpr uint32_t PREF_MSG_FLAG = 0x10000141;    // PrefMsgValue
constexpr uint32_t PREF_MSG_VALUE = 0x10000142;   // PrefMsgValue
constexpr uint32_t PREF_MSG_WINDOW = 0x10000143;  // PrefMsgWindow
struct PrefMsgEnum {
    uint32_t pref;
    uint32_t option;
};
struct PrefMsgValue {
    uint32_t pref;
    uint32_t value;
};
struct PrefMsgWindow {
    uint32_t pref;
    const PrefWindow* window;
};

// ---------------------------------------------------------------------------
// Seams, installed from above

// The save timers. Unset: the active event context's clock and timers
// (TimeGetMs, EventTimerAdd) and its replay state. A host's timer calls
// PrefOnFlushDue(location) when it fires; arming a location replaces its
// earlier timer.
struct PrefTimerHost {
    uint32_t (*nowMs)();
    void (*arm)(uint32_t location, uint32_t delayMs);
    void (*disarm)(uint32_t location);
    bool (*isReplaying)();
};
void PrefSetTimerHost(const PrefTimerHost* host);
void PrefOnFlushDue(uint32_t location);

// The servers' side of the blobs. Unset (or a null entry): nothing is sent
// (the location stays dirty) and the account territory is 0. The network
// client's account-data transaction and the character client's request
// fill it; a received blob comes back through PrefSetAccountData and
// PrefSetCharacterData.
struct PrefRemote {
    bool (*sendAccountData)(const void* data, uint32_t bytes);
    bool (*sendCharacterData)(const void* data, uint32_t bytes);
    uint32_t (*accountTerritory)();
};
void PrefSetRemote(const PrefRemote* remote);

// The {client value, server value} table of a mapped value (values 0, 16,
// 17, 18, 42 and 43), supplied by the interface that owns the value. Unset
// or answering false: the two forms are the same.
struct PrefMapping {
    uint32_t client;
    uint32_t server;
};
using PrefMappingProc = bool (*)(uint32_t value, const PrefMapping** table, uint32_t* count);
void PrefSetMappingProc(PrefMappingProc proc);

// The graphics device's metrics for the device defaults: capability bits,
// video memory in bytes and two level counts. Unset or answering false (no
// device yet): no capabilities, no memory, both counts 1.
struct PrefDeviceMetrics {
    uint32_t caps;
    uint32_t memory;
    uint32_t levelsC;
    uint32_t levelsB;
};
using PrefDeviceMetricsProc = bool (*)(PrefDeviceMetrics* out);
void PrefSetDeviceMetricsProc(PrefDeviceMetricsProc proc);
// The defaults the device rule gives (reflections, terrain and shadow
// quality as values, post-processing, texture level of detail).
struct PrefDeviceDefaults {
    uint32_t reflections;
    uint32_t terrain;
    uint32_t shadow;
    uint32_t postProcess;
    uint32_t textureLod;
};
PrefDeviceDefaults PrefGetDeviceDefaults(const PrefDeviceMetrics& metrics);
// The settings the graphics options recommend for a device's capability
// bits (metric 19): with render targets (PREF_CAPS_RENDER_TARGETS) the
// quality slider's third position with HD bloom and SSAO off, without them
// its first with post-processing off.
constexpr uint32_t PREF_CAPS_RENDER_TARGETS = 0x100000;
struct PrefRecommendedGraphics {
    uint32_t forcedFiltering;
    uint32_t postProcess;
    uint32_t bloomSsao;  // HD bloom and SSAO, one value
    uint32_t reflections;
    uint32_t shadows;
    uint32_t terrain;
    uint32_t textureLod;
};
PrefRecommendedGraphics PrefGetRecommendedGraphics(uint32_t caps);

// The key-binding table's receiver (the frame layer's key handling); called
// with the whole table whenever it is installed.
using PrefKeysProc = void (*)(const uint32_t* keys, uint32_t count);
void PrefSetKeysProc(PrefKeysProc proc);

// Where the local preference file lives. Null (the default): archive file 3
// through the file layer. A test seam.
void PrefSetLocalPath(const char16_t* path);

// ---------------------------------------------------------------------------
// Life cycle

// Once (later calls return): the defaults, then the local file (unless
// "prefresetlocal"), then the "uisizenormal" adjustment.
void PrefStartup();
bool PrefIsInitialized();
// Apply a blob received from the server; nothing is marked dirty. A bad blob
// is refused with a log line and changes nothing. False when refused.
bool PrefSetAccountData(uint32_t bytes, const void* data);
bool PrefSetCharacterData(uint32_t bytes, const void* data);
// Forgets the account and character preferences (the account changed) and
// the character entered.
void PrefResetRemote();
// The player enters a character, before its game connection exists. Another
// character than the one entered last returns the character location to its
// defaults, so a character whose blob never comes, or comes without some of
// its preferences, neither shows nor saves the values of the one before; the
// unsaved changes of the character left are dropped, with a log line, as no
// connection of its own remains to take them. The same character again (names
// compared without case) changes nothing. A character just created
// (`created`) keeps the values its creation set, saved or not: they are its
// first ones.
constexpr uint32_t PREF_CHARACTER_NAME_CHARS = 32;
void PrefSetCharacter(const char16_t* name, bool created = false);
// At shutdown, before the network client stops: saves every dirty location
// (the local file written, the blobs sent).
void PrefFlush();
// Back to the state before PrefStartup, timers disarmed. A test seam.
void PrefReset();

// ---------------------------------------------------------------------------
// Getters (after PrefStartup; the preference number must be in range)

uint32_t PrefGetFlag(uint32_t pref);
uint32_t PrefGetValue(uint32_t pref);
const char16_t* PrefGetString(uint32_t pref);
uint32_t PrefGetEnum(uint32_t pref);       // the option's value
uint32_t PrefGetEnumIndex(uint32_t pref);  // the option's index
const uint32_t* PrefGetKeys();             // PREF_KEYS entries
void PrefGetWindow(uint32_t pref, PrefWindow* out);
bool PrefGetWindowVisible(uint32_t pref);
bool PrefGetWindowDefault(uint32_t pref);
uint32_t PrefGetPostProcessMask();
uint32_t PrefGetChatFilterLevel();
// The server form of a value (the server-value list's entry, else the value).
uint32_t PrefGetValueForServer(uint32_t pref);
// Whether a location has unsaved changes.
bool PrefIsDirty(uint32_t location);

// ---------------------------------------------------------------------------
// Setters: each marks the preference's location dirty and broadcasts only
// when the stored preference changes.

void PrefSetFlag(uint32_t pref, uint32_t value);
// Stores the option whose value equals `value`, option 0 when none does.
void PrefSetEnum(uint32_t pref, uint32_t value);
// A value with the clamped flag must already be in range (a contract of the
// caller); every other value passes its clamp procedure.
void PrefSetValue(uint32_t pref, uint32_t value);
void PrefSetString(uint32_t pref, const char16_t* text);
void PrefSetWindow(uint32_t pref, const PrefWindow& window);
void PrefSetWindowVisible(uint32_t pref, bool shown);
void PrefResetWindow(uint32_t pref);
void PrefSetKeys(const uint32_t* keys, uint32_t count);
void PrefSetChatFilterLevel(uint32_t level);

// Conversions between a frame position and a window record.
void PrefWindowFromPosition(uint32_t pref, const PrefFramePosition& position, PrefWindow* out);
void PrefPositionFromWindow(const PrefWindow& window, PrefFramePosition* out);
// Flags equal and the four numbers equal once rounded to integers.
bool PrefWindowEqual(const PrefWindow& a, const PrefWindow& b);
