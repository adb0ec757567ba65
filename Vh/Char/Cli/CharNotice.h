// Notices, titles and server values of the character client: the title
// tracks and title names with their rank texts, the four faction values, a
// few single values and a pair the server sets, notices that carry a small
// entry list, minimap drawings, the content files the server asks for, the
// character's preference blob, the sealed-deck start and the records the
// server accumulates for a report. The interface reads the values through
// the getters below and learns of each change by a game UI message.
//
// Invariants:
// - The title tracks and title names are indexed by the server's index and
//   grow on write only below CHAR_TITLE_INDEX_LIMIT; their names are valid
//   coded texts or empty.
// - The requested files are sorted, each id once, at most
//   CHAR_REQUESTED_FILE_LIMIT of them; each was handed to the file request
//   procedure exactly once.
// - The accumulated report records stay below CHAR_ACCUM_RECORD_LIMIT; they
//   are dropped by the report that shows them or by a reset.
// - A server message that breaks one of these limits, or carries a coded
//   text that fails the check, is refused with one Error line before it
//   changes anything.
#pragma once

#include <cstdint>

constexpr uint32_t CHAR_FACTIONS = 4;
constexpr uint32_t CHAR_TITLE_WORDS = 9;
constexpr uint32_t CHAR_TITLE_NAME_CHARS = 8;
constexpr uint32_t CHAR_TITLE_INDEX_LIMIT = 256;
constexpr uint32_t CHAR_TITLE_NONE = 0xffffffff;  // the end of CharCliTitleEnum
// Content files asked for by the server in one world (64 KB of ids).
constexpr uint32_t CHAR_REQUESTED_FILE_LIMIT = 16384;
constexpr uint32_t CHAR_FILE_REQUEST_FLAGS = 20;
// Report records accumulated before the report (64 KB of records).
constexpr uint32_t CHAR_ACCUM_RECORD_LIMIT = 2048;
constexpr uint32_t CHAR_SEALED_DECK_COUNT = 20;

// The string ids of the title and rank texts.
constexpr uint32_t CHAR_TEXT_RANK_NUMBER = 4;
constexpr uint32_t CHAR_TEXT_TITLE_MARKED = 10;
constexpr uint32_t CHAR_TEXT_TITLE_PLAIN = 11;
constexpr uint32_t CHAR_TEXT_RANK_TENTHS = 33145;
constexpr uint32_t CHAR_TEXT_TITLE_WITH_RANK = 33146;

// Game UI messages (FRAME_MSG_GAME + N). What the values mean lies with the
// windows that show them.
enum ECharNoticeUiMsg : uint32_t {
    CHAR_UI_VALUE_107 = 0x34,         // CharUiValueFraction
    CHAR_UI_VALUE_112 = 0x35,         // const uint32_t*: the value
    CHAR_UI_SEALED_DECK = 0x61,       // value: the seed
    CHAR_UI_TITLE = 0x65,             // value: the track's index
    CHAR_UI_FACTION_0 = 0x68,         // ..0x6b for values 1..3, none
    CHAR_UI_PAIR_252 = 0x6d,          // CharUiValuePair
    CHAR_UI_FLOATS_69 = 0x71,         // CharUiFloats
    CHAR_UI_FLOATS_AGENT_70 = 0x73,   // CharUiFloatsAgent
    CHAR_UI_FLOATS_POINT_71 = 0x74,   // CharUiFloatsPoint
    CHAR_UI_MINIMAP_DRAWING = 0x9e,   // CharUiMinimapDrawing
    CHAR_UI_MINIMAP_PING = 0x9f,      // CharUiMinimapPing
    CHAR_UI_NOTICE_78 = 0x155,        // CharUiNotice
    CHAR_UI_NOTICE_108 = 0x156,       // CharUiNotice
    CHAR_UI_REPORT = 0x157,           // CharUiReport
    CHAR_UI_NOTICE_150 = 0x158,       // CharUiNotice with the two flag words
    CHAR_UI_NOTICE_LOCATION = 0x159,  // CharUiNotice
};

struct CharUiValueFraction {
    uint32_t value;
    float fraction;  // the byte / 5
};
struct CharUiValuePair {
    uint32_t a;
    uint32_t b;
};
struct CharUiFloats {
    float a;
    float b;
};
struct CharUiFloatsAgent {
    float a;
    float b;
    uint32_t agent;
};
struct CharUiFloatsPoint {
    float a;
    float b;
    float x;
    float y;
    uint32_t plane;
    uint32_t reserved;  // 0
};
struct CharUiMinimapDrawing {
    uint32_t a;
    uint32_t value;
    uint32_t count;
    const int32_t (*points)[2];  // {x, y}
};
struct CharUiMinimapPing {
    int32_t x;
    int32_t y;
    uint32_t value;
};
struct CharNoticeEntry {
    uint32_t kind;  // 4
    uint32_t value[3];
};
struct CharUiNotice {
    uint32_t reserved;               // 0
    uint32_t count;                  // 0 or 1
    const CharNoticeEntry* entries;  // null when count is 0
    uint32_t flags[2];               // message 150: flags B & 3, flags A & 3; else 0
};
struct CharReportRecord {
    uint32_t value[8];  // the first four from the server, the rest 0
};
struct CharUiReport {
    const char16_t* text;
    uint32_t count;
    const CharReportRecord* records;
    uint32_t value;
};

// A title track: nine values (word 1 is the track's value) and two coded
// names (empty texts when unset).
struct CharTitle {
    uint32_t value[CHAR_TITLE_WORDS];
    const char16_t* name;
    const char16_t* name2;
};
struct CharTitleName {
    uint32_t flags;  // bit 0: the rank is shown in tenths
    uint32_t rank;
    const char16_t* name;
};

// ---------------------------------------------------------------------------
// Values

uint32_t CharCliGetFactionValue(uint32_t faction);  // asserts faction < CHAR_FACTIONS
uint32_t CharCliGetServerValue112();
uint32_t CharCliGetServerValue124();
uint32_t CharCliGetServerValue125();
uint32_t CharCliGetServerPair252(uint32_t which);  // 0: the first, 1: the second
// Whether the server asked for the content file in this world.
bool CharCliFileRequested(uint32_t fileId);

// The procedure that fetches content files the server asks for (receive
// 106); start-up installs the download's. Unset, nothing is fetched.
using CharCliFileRequestProc = void (*)(unsigned count, const uint32_t* fileIds, uint32_t flags);
void CharCliSetFileRequestProc(CharCliFileRequestProc proc);

// ---------------------------------------------------------------------------
// Titles

// The first track at or after *index (start with 0) whose value is non-zero,
// *index then past it; CHAR_TITLE_NONE when none is left.
uint32_t CharCliTitleEnum(uint32_t* index);
uint32_t CharCliTitleCount();
// The track and its names; the index must lie inside the table.
CharTitle CharCliTitleGet(uint32_t index);
const char16_t* CharCliTitleGetName(uint32_t index);
const char16_t* CharCliTitleGetName2(uint32_t index);
// Word 1 of the track, 0 beyond the table.
uint32_t CharCliTitleGetValue(uint32_t index);
uint32_t CharCliTitleNameCount();
CharTitleName CharCliTitleNameGet(uint32_t index);  // inside the table
// The title's coded text: its name alone, or with the rank ("marked" picks
// the marked form of the line). A title without a name gives the empty
// text. In the calling thread's text scratch.
const char16_t* CharCliTitleNameFormat(uint32_t index, bool marked, bool withRank);
// The tier's coded name (with its rank when asked), null when the tier has
// no name or lies beyond the table.
const char16_t* CharCliGetTitleTierName(uint32_t tier, bool withRank);
// Asks the server to show the title with the player's name, or none.
void CharCliSetDisplayedTitle(uint32_t title);
void CharCliClearDisplayedTitle();
// A rank as coded text: in tenths (flags bit 0) or as a number.
const char16_t* CharCliFormatRank(uint32_t flags, uint32_t rank);
