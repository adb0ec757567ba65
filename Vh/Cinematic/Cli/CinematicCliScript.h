// Cinematic scripts as the game server compiles them: the parser that turns
// a script blob into timed events, position tokens and strings, and the
// indexes the player schedules from (events per track and per group).
//
// A blob is one group-flag byte (non-zero: every statement carries its
// group byte) followed by statements: a statement number, then its fields
// as the statement table (Vh/Cinematic/Cinematic.h) lists them, each read
// little-endian by its value kind (1, 2 or 4 bytes, or a zero-terminated
// UTF-16 string).
//
// Invariants:
// - Parsing never reads past the blob; a statement that would, or one
//   without a definition, ends parsing with one log line and the events read
//   so far stay.
// - Every event's statement has a definition and a scheduling category;
//   statements that define position tokens never become events.
// - Strings live in `strings`, each zero-terminated; an event refers to one
//   by its start index, which always lies inside the array.
// - Sizes are bounded: CINE_SCRIPT_MAX_EVENTS events, strings of at most
//   CINE_SCRIPT_MAX_STRING units, 256 tracks and groups (both are bytes).
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>
#include <cstring>

constexpr uint32_t CINE_SCRIPT_MAX_EVENTS = 65536;
constexpr uint32_t CINE_SCRIPT_MAX_STRING = 1024;  // UTF-16 units, terminator excluded
constexpr uint32_t CINE_SCRIPT_TOKENS = 256;       // position tokens are bytes
constexpr uint32_t CINE_SCRIPT_TRACKS = 256;       // track and group numbers are bytes
constexpr uint32_t CINE_SOUND_CATEGORIES = 4;
constexpr uint32_t CINE_VOLUME_MAX = 100;
constexpr float CINE_PI = 3.1415927f;
constexpr float CINE_TWO_PI = 6.2831855f;

// How a statement is scheduled when its track starts.
enum ECineCategory : uint32_t {
    CINE_CATEGORY_NONE = 0,  // no definition
    CINE_CATEGORY_PARSE,     // handled while parsing (8, 9)
    CINE_CATEGORY_ANGLE,     // 23, 24
    CINE_CATEGORY_FOV,       // 25, 26
    CINE_CATEGORY_LOOK_AT,   // 29-33
    CINE_CATEGORY_ACTION,    // every other defined statement
};
ECineCategory CineStatementCategory(uint32_t statement);

// One timed statement. Words a-d hold integers or floats (CineF/CineU)
// after the field conversions.
struct CineEvent {
    uint32_t statement;
    uint32_t group;
    uint32_t track;
    float time;  // seconds from the track start (or the trigger)
    uint32_t a;
    uint32_t b;
    uint32_t c;
    uint32_t d;
};
static_assert(sizeof(CineEvent) == 32, "events are eight words");

inline float CineF(uint32_t word) {
    float f;
    memcpy(&f, &word, 4);
    return f;
}
inline uint32_t CineU(float f) {
    uint32_t word;
    memcpy(&word, &f, 4);
    return word;
}

// Degrees to radians in -pi..pi.
float CineDegreesToRadians(int32_t degrees);
// An angle reduced into -pi..pi.
float CineWrapAngle(float radians);

struct CinePositionToken {
    float x;
    float y;
    float z;
    bool defined;
};

// The first event and event count of a track or group in `order`.
struct CineIndexRange {
    uint32_t first;
    uint32_t count;
};

struct CineScriptData {
    TArray<CineEvent> events{64};
    TArray<char16_t> strings{256};
    CinePositionToken positions[CINE_SCRIPT_TOKENS] = {};
    // Event indexes grouped by track (script order within a track), and the
    // range of each track; the same by group.
    TArray<uint32_t> trackOrder{64};
    TArray<CineIndexRange> tracks{16};  // largest track + 1 entries
    TArray<uint32_t> groupOrder{64};
    CineIndexRange groups[CINE_SCRIPT_TRACKS] = {};

    // A string by its start index (an empty string for an index outside).
    const char16_t* String(uint32_t index) const;
};

// Parses a blob into data (which starts empty) and builds the track and
// group indexes. False when the blob was malformed (logged once as
// "Invalid cinematic script received"); what parsed stays usable. Statement
// 9 asks the map for the terrain altitude; a point without terrain is
// refused with a log line and leaves its token undefined.
bool CineParseScript(const uint8_t* blob, uint32_t bytes, CineScriptData* data);
