// The composite data file (archive file id 13290): what every assembled
// character look is made of. It holds the selection table (per race,
// profession and composite type, the list of composite ids a player body
// may use) and the composite records, each naming up to eleven archive
// files (geometry and textures by sex). Loaded once when the composites
// start, read-only afterwards.
//
// File layout (little-endian, no header, no padding): byte raceCount; per
// race, profession 0..10 and type 0..19 (type fastest) u16 n and n u16
// composite ids; then records up to the end: u32 info and one u32 file id
// per set bit of info & 0x7ff, lowest bit first. Fewer than 4 bytes where a
// record would start end the file; those bytes are ignored.
//
// Invariants:
// - The file is downloaded data: every count and file id is checked against
//   the data's size (64-bit arithmetic) and the pool of ids stays within the
//   16-bit offsets of the table; a file that breaks a rule is refused whole
//   and leaves the tables empty.
// - Composite ids, races, professions and types that come from server
//   records index the tables: an id out of range (or 0) answers the
//   placeholder record 0, logged once per id; a race, profession or type
//   out of range answers no ids. Only a missing out-pointer, which is our
//   own call's fault, asserts.
// - Game thread only.
#pragma once

#include "Vh/Const/ConstAppearance.h"

#include <cstdint>

constexpr uint32_t COMPOSITE_DATA_FILE_ID = 13290;
constexpr uint32_t COMPOSITE_FILES = 11;  // file slots of a record
constexpr uint32_t COMPOSITE_TYPES = 20;  // composite types 0..19
constexpr uint32_t COMPOSITE_TYPE_NONE = COMPOSITE_TYPES;
constexpr uint32_t COMPOSITE_TYPE_FIRST_ITEM = 14;  // types 14.. are item pieces
constexpr uint32_t COMPOSITE_PROFESSIONS = 11;
constexpr uint32_t COMPOSITE_MAX_POOL_IDS = 65535;

// Bits of a record's info word.
constexpr uint32_t COMPOSITE_INFO_FILE_MASK = 0x7ff;     // presence of file[0..10]
constexpr uint32_t COMPOSITE_INFO_SKIN_TINT = 0x800;     // the skin texture takes a skin colour
constexpr uint32_t COMPOSITE_INFO_OVERLAY = 0x4000;      // drawn over the base part
constexpr uint32_t COMPOSITE_INFO_DEV = 0x20000;         // development record, not for live use
constexpr uint32_t COMPOSITE_INFO_ITEM_MIN = 0x37fffff;  // (info & 0xffc00000) above: item

// File slots: male block 0..4, female block 5..9 (the same offsets), 10 a
// complete model for both sexes.
constexpr uint32_t COMPOSITE_FILE_GEOMETRY = 0;
constexpr uint32_t COMPOSITE_FILE_ARMOUR = 1;
constexpr uint32_t COMPOSITE_FILE_DYE_MASK = 2;
constexpr uint32_t COMPOSITE_FILE_SKIN = 3;
constexpr uint32_t COMPOSITE_FILE_SKIN_MASK = 4;
constexpr uint32_t COMPOSITE_FILE_FEMALE = 5;
constexpr uint32_t COMPOSITE_FILE_BOTH = 10;

struct CompositeItem {
    uint32_t info;
    uint32_t file[COMPOSITE_FILES];
};

inline uint32_t CompositeItemType(const CompositeItem& item) {
    return item.info >> 22;
}
inline uint32_t CompositeItemProfession(const CompositeItem& item) {
    return (item.info >> 18) & 0xf;
}
inline bool CompositeItemIsItem(const CompositeItem& item) {
    return (item.info & 0xffc00000u) > COMPOSITE_INFO_ITEM_MIN;
}

// Frees the tables, reads the archive file and parses it. False when the
// file cannot be opened, locked or parsed; CompositeDataGetFailure then
// names the file and the cause. A file that does not parse is deleted from
// the default archive (and the deletion committed) so that the next start
// downloads it again.
bool CompositeDataLoad(uint32_t fileId);
// One line naming the file and the cause of the last failed load; empty
// after a load that succeeded.
const char* CompositeDataGetFailure();
// True when the last load failed because the archive holds no such file
// (or no archive is open): a run without the download, not bad data.
bool CompositeDataWasAbsent();
// Replaces the tables by the parsed bytes; false (tables empty) when the
// data is corrupt. For the loader, the tests and the fuzz target.
bool CompositeDataParse(const uint8_t* data, uint32_t bytes);
// Empties the tables (the shutdown step; the tests' reset).
void CompositeDataFree();

// The composite ids of a (type, race, profession) cell, or null with
// *count 0. An empty cell falls back to the row of the race whose chapter
// introduced the profession.
const uint16_t* CompositeDataGetIds(uint32_t type, uint32_t race, uint32_t profession,
                                    uint32_t* count);
// The number of race rows of the selection table.
uint32_t CompositeDataGetRaceCount();
// The record of a composite id; the placeholder record 0 (all zero when the
// file has none) for id 0 or an id past the records, logged once per id.
const CompositeItem& CompositeDataGetItem(uint32_t id);
// Whether the id names a record past the placeholder (nothing logged).
bool CompositeDataIsValidId(uint32_t id);
// The record array (ids 0 .. *count - 1); null with *count 0 when empty.
const CompositeItem* CompositeDataGetItems(uint32_t* count);
// Whether a file slot holds a texture (each texture file N has its half
// resolution in file N + 1).
bool CompositeDataIsTextureFile(uint32_t slot);
// The player component a composite type fills (COMPOSITE_COMPONENTS: none,
// also for a type out of range; ConstCompositeGetComponentOfType without
// its log line).
uint32_t CompositeDataGetComponent(uint32_t type);
// The id path of an archive file (FILE_ID_PATH_CHARS characters).
void CompositeDataFilePath(uint32_t fileId, char16_t* path, uint32_t pathChars);
// Manifests list every present file: false for every file.
bool CompositeDataIsFileExcluded(uint32_t fileId);

namespace Composite {

// Whether a composite id may be used: a record past the placeholder
// without the development bit (the latter logged).
bool ValidateComposite(uint32_t id);

}  // namespace Composite
