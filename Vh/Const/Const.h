// Constant game-data tables: the read-only arrays of fixed-size rows the
// client carries (skills, attributes, missions, worlds, heroes, titles, PvP
// items and unlocks, item tables, stores, chapters, effects, guild prices
// and emblems, manifests, user agreements, and the text, font, key and time
// tables) and the accessors that reach them. This header holds what every
// table shares: the counts that double as "none" values, archive names and
// the two ways an accessor treats a bad index.
//
// Invariants:
// - Every table is a static array with a fixed count; no row changes at run
//   time, so any thread may read any table without a lock.
// - Row ids equal their row index wherever a row carries its id.
// - Text id TEXTSTRS (100298) is the empty text and stands for "no text".
// - An index that comes from a server or a file never reaches an assertion:
//   such accessors log the bad index and answer a safe default row. An
//   index of the program's own making is checked with ASSERT_TEXT and ends
//   the program when wrong.
#pragma once

#include <cstddef>
#include <cstdint>

// Counts; each also stands for "none" in the fields that refer to it.
constexpr uint32_t TEXTSTRS = 100298;  // number of text strings; the empty text
constexpr uint32_t SKILLS = 3436;
constexpr uint32_t MISSIONS = 883;
constexpr uint32_t CHAR_ATTRIBS = 51;
constexpr uint32_t CHAR_BADGES = 3;  // the badges a character may show
constexpr uint32_t TITLES = 48;
constexpr uint32_t EFFECTS = 2077;
constexpr uint32_t HEROES = 40;
constexpr uint32_t WORLDS = 9;
constexpr uint32_t CHAPTERS = 6;
constexpr uint32_t CHAR_PROFESSION_NONE = 0;
constexpr uint32_t CHAR_PROFESSIONS = 11;   // also "any profession" in the PvP tables
constexpr uint32_t CHAR_SKILL_HOTKEYS = 8;  // slots of a skill bar

// An archive name: a file id written as the two UTF-16 code units
// (id - 1) mod 65280 + 256 and (id - 1) / 65280 + 256, then a terminator.
// Tables hold pointers to names; a null pointer means no file.
struct ConstArchiveName {
    char16_t chars[3];
};
using ConstFileName = const char16_t*;

constexpr ConstArchiveName ConstMakeArchiveName(uint32_t fileId) {
    return {{char16_t((fileId - 1) % 65280 + 256), char16_t((fileId - 1) / 65280 + 256), 0}};
}
// The file id of an archive name, or 0 for null.
constexpr uint32_t ConstArchiveNameFileId(ConstFileName name) {
    if (!name)
        return 0;
    return uint32_t(name[1] - 256) * 65280 + uint32_t(name[0] - 256) + 1;
}

// Logs, at severity Error, an index from outside data that a table does not
// hold: "Const: <table> index <index> out of range (<count> rows)".
void ConstLogBadIndex(const char* table, unsigned index, unsigned count);

// The row of an index from outside data: the row itself, or `fallback`
// after logging.
template <class T, size_t N>
inline const T* ConstCheckedRow(const T (&table)[N], unsigned index, const T* fallback,
                                const char* tableName) {
    if (index < N)
        return &table[index];
    ConstLogBadIndex(tableName, index, unsigned(N));
    return fallback;
}

// Iteration over rows sorted by a key: with *cursor = 0 the first row whose
// key is not below `wanted` is found; each call then yields the row at the
// cursor and advances it while that row has the wanted key, else null (the
// cursor stays).
template <class Row, class KeyOf>
inline const Row* ConstNextWithKey(const Row* rows, uint32_t count, KeyOf keyOf, uint32_t wanted,
                                   uint32_t* cursor) {
    if (!*cursor) {
        uint32_t low = 0, high = count;
        while (low < high) {
            const uint32_t mid = (low + high) / 2;
            if (keyOf(rows[mid]) < wanted)
                low = mid + 1;
            else
                high = mid;
        }
        *cursor = low;
    }
    if (*cursor < count && keyOf(rows[*cursor]) == wanted)
        return &rows[(*cursor)++];
    return nullptr;
}

template <class T, size_t N>
constexpr unsigned arrsize(const T (&)[N]) {
    return unsigned(N);
}
