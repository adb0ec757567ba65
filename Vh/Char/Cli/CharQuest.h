// Quests, map markers and progress of the character client: the quest log
// (sorted by quest id) with the active quest and its marker, the quest's
// task lines, the map markers by marker id, the completed-quest bits, the
// five mission progress sets, the location bits, the server's map point and
// the explored-map image that the world map and the compass draw. The
// server fills all of it; the interface reads it through the getters and
// asks for changes through the four quest requests (sends 17-20).
//
// Invariants:
// - The quest log and the task lines are sorted by id without repeats and
//   hold at most CHAR_QUEST_LOG_LIMIT and CHAR_TASK_LIMIT entries; quest
//   ids lie below CHAR_QUEST_ID_LIMIT, marker ids in 1..CHAR_MARKER_LIMIT-1,
//   so no server id sizes a table beyond its limit.
// - A marker slot is empty (id 0) or holds the marker of its own index.
// - mapBits holds exactly mapDims.x * mapDims.y / 32 words, mapDims.x a
//   multiple of 32 and the word count at most CHAR_MAP_MAX_WORDS; the image
//   being received holds at most CHAR_MAP_MAX_BYTES.
// - The quest log, the markers, the task lines and the image being received
//   belong to the world and go with a reset; the completed quests, the
//   mission and location bits and the explored map stay with the character.
// - A server message that names a quest not in the log, an id beyond its
//   limit or a map cell outside the map is refused with one Error line
//   before it changes anything.
#pragma once

#include "Engine/Agent/AgentTypes.h"

#include <cstdint>

class CBitArray;

constexpr uint32_t CHAR_QUEST_ID_LIMIT = 0x10000;
constexpr uint32_t CHAR_QUEST_LOG_LIMIT = 1024;
constexpr uint32_t CHAR_TASK_LIMIT = 1024;
constexpr uint32_t CHAR_MARKER_LIMIT = 4096;
constexpr uint32_t CHAR_QUEST_NONE = 0xffffffff;  // active quest after CharCliQuestSetActiveNone
constexpr uint32_t CHAR_QUEST_MAP_NONE = 883;     // the number of missions: no marker map
constexpr uint32_t CHAR_QUEST_FLAG_DESC_FILLED = 0x1;
constexpr uint32_t CHAR_QUEST_FLAG_MARKER_UPDATED = 0x2;
// The other bits of a quest's flags word, as the quest windows read them.
constexpr uint32_t CHAR_CHALLENGE_FLAG_GUIDE = 0x4;       // sorts first in its group
constexpr uint32_t CHAR_CHALLENGE_FLAG_NO_ABANDON = 0x8;  // may not be abandoned
constexpr uint32_t CHAR_CHALLENGE_FLAG_CURRENT = 0x10;    // of the current mission's group
constexpr uint32_t CHAR_CHALLENGE_FLAG_GROUP_1 = 0x20;
constexpr uint32_t CHAR_CHALLENGE_FLAG_GROUP_2 = 0x40;
constexpr uint32_t CHAR_MISSION_BIT_SETS = 5;
// The explored map: width a multiple of 32 cells, rows in bands of 16.
constexpr uint32_t CHAR_MAP_BAND_ROWS = 16;
constexpr uint32_t CHAR_MAP_MAX_WORDS = 1u << 18;  // 8M cells
constexpr uint32_t CHAR_MAP_MAX_BYTES = 1u << 20;
constexpr uint32_t CHAR_QUEST_ENUM_END = 0xffffffff;

enum ECharQuestUiMsg : uint32_t {
    CHAR_UI_MAP_EXPLORED = 0x90,          // none
    CHAR_UI_MARKER = 0x91,                // value: the marker id
    CHAR_UI_MAP_POINT = 0xa1,             // const AgentPoint*
    CHAR_UI_MISSION_BIT4 = 0xc2,          // CharUiIdValue
    CHAR_UI_MISSION_BITS = 0xc7,          // none
    CHAR_UI_QUEST_ADDED = 0x14e,          // CharUiQuest
    CHAR_UI_QUEST_DESC = 0x14f,           // CharUiQuest
    CHAR_UI_QUEST_ACTIVE_NONE = 0x150,    // none
    CHAR_UI_QUEST_ACTIVE_MARKER = 0x151,  // CharUiQuest
    CHAR_UI_QUEST_REMOVED = 0x152,        // const uint32_t*: the quest id
    CHAR_UI_QUEST_ACTIVE = 0x153,         // CharUiQuest
    CHAR_UI_QUEST_MARKER = 0x154,         // CharUiQuest
    CHAR_UI_LOCATION_NOTICE = 0x159,      // CharUiLocationNotice
    CHAR_UI_TASK_ADDED = 0x15a,           // CharUiTask
    CHAR_UI_TASK_DONE = 0x15b,            // const uint32_t*: the task id
    CHAR_UI_TASK_TEXT = 0x15c,            // const uint32_t*: the task id
};

// The quest payload: seven words.
struct CharUiQuest {
    uint32_t id;
    AgentPoint point;  // path word 0
    uint32_t mapId;
    uint32_t flags;
};
static_assert(sizeof(CharUiQuest) == 28, "the quest payload is seven words");
struct CharUiIdValue {
    uint32_t id;
    uint32_t value;
};
struct CharUiTask {
    uint32_t id;
    const char16_t* text;
    uint32_t value;
};
// A notice of one entry {4, p, 0, q} (receive 251).
struct CharUiLocationNoticeEntry {
    uint32_t kind;
    uint32_t values[3];
};
struct CharUiLocationNotice {
    uint32_t zero;
    uint32_t count;
    const CharUiLocationNoticeEntry* entries;
};

// A map marker as the getters copy it.
struct CharMarkerView {
    uint32_t id;
    AgentPoint point;
    uint32_t value8;
    uint32_t values[2];
    const char16_t* name;  // never null
};

// ---------------------------------------------------------------------------
// Getters (the quest and task getters assert an id that is in the log:
// callers pass ids they read from it).

struct CharQuestInfo {
    const char16_t* name;
    const char16_t* text2;
    uint32_t flags;
};
struct CharQuestDesc {
    const char16_t* desc1;
    const char16_t* desc2;
    const char16_t* text3;
    uint32_t value;
};
CharQuestInfo CharCliQuestGetInfo(uint32_t quest);
// False (desc untouched) until the quest's descriptions arrived.
bool CharCliQuestGetDesc(uint32_t quest, CharQuestDesc* desc);
// True with the active quest's values; false with id 0, no point and map
// CHAR_QUEST_MAP_NONE when the active quest is not in the log. Each out
// parameter may be null.
bool CharCliQuestGetActive(uint32_t* id, AgentPoint* point, uint32_t* mapId);
const CBitArray& CharCliQuestGetCompleteBits();
// The id of the quest at *index of the log (the index then moves on);
// CHAR_QUEST_ENUM_END past the end.
uint32_t CharCliQuestEnum(uint32_t* index);
uint32_t CharCliTaskEnum(uint32_t* index);
struct CharTaskInfo {
    const char16_t* text;
    uint32_t flags;
};
CharTaskInfo CharCliTaskGet(uint32_t task);
// False and a zeroed view for an empty slot or one beyond the table.
bool CharCliMarkerGet(uint32_t marker, CharMarkerView* view);
// The next marker from *index on (the index moves past it); false at the end.
bool CharCliMarkerEnum(uint32_t* index, CharMarkerView* view);
// (primary done ? 2 : 0) | (secondary done ? 1 : 0), in the normal and in
// the alternate mode.
uint32_t CharCliMissionTestBits(uint32_t mission);
uint32_t CharCliMissionTestBitsAlt(uint32_t mission);
const CBitArray& CharCliGetMissionBits(uint32_t set);  // asserts set < CHAR_MISSION_BIT_SETS
// The completion set of the alternate mode (set 2), and a mission's
// completion in the two modes: bit 0 in the normal set (0), bit 1 in the
// alternate one (2).
const CBitArray& CharCliGetMissionCompleteBitsAlt();
// The secondary completion set of the alternate mode (set 3).
const CBitArray& CharCliGetMissionBonusBitsAlt();
// A mission's state in the normal mode: bit 0 primary completion (set 0),
// bit 1 secondary completion (set 1); 3 = both.
uint32_t CharCliGetMissionState(uint32_t mission);
uint32_t CharCliGetMissionCompleted(uint32_t mission);
// The bits that missions require (a mission row's required bit, a quest
// id): the character's completed quests.
const CBitArray& CharCliGetMissionRequirementBits();
// The missions the character may travel to: the set that message 153 fills
// (set 4), by mission id.
const CBitArray& CharCliGetMissionUnlockBits();
const CBitArray& CharCliGetLocationBits();
void CharCliGetMapDims(uint32_t dims[2]);
// The explored map's words (x * y / 32, row-major: cell (cx, cy) is bit
// cy * x + cx); null when there is none.
const uint32_t* CharCliGetMapBits();
AgentPoint CharCliGetMapPoint();

// ---------------------------------------------------------------------------
// Requests

void CharCliQuestSetActiveNone();
void CharCliQuestCommand(uint32_t quest);
void CharCliQuestRequestInfo(uint32_t quest);
void CharCliQuestSetActive(uint32_t quest);

// ---------------------------------------------------------------------------
// The explored map's run-length image. Fills `words` (x * y / 32 of them,
// zeroed by the caller) from `bytes` of data: one band per 16 rows, each a
// little-endian 16-bit byte count and that many run-length bytes (runs of
// clear and set cells in turn, a length the sum of its bytes up to the
// first that is not 255, every run after a band's first one cell longer).
// Only whole words are stored; cells past a band are dropped; a band count
// that runs past the data is cut at its end. Returns the bands read. x must
// be a multiple of 32.
uint32_t CharCliExploredMapDecode(const uint8_t* data, uint32_t bytes, uint32_t x, uint32_t y,
                                  uint32_t* words);
