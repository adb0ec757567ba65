// The character summary record: the small versioned record that carries a
// character's summary with the account's character list and the character
// summary transaction (a few values, a flag word of small fields and up to
// five equipped composite items with their colours). The client reads every
// version from 3 to 8, upgrading an older record step by step to version 8,
// into a summary of MISSION_SUMMARY_WORDS words, and writes version 8.
//
// Record, version 8 (little-endian, no padding; 37 + 5 x count bytes):
// u16 version; u16 W; u32 X; u32 Y; u32 A, B, C, D; u32 flag word; u8 item
// count (at most 5); 4 reserved bytes; items {u16 composite id; u16 colour;
// u8 extra}. The flag word: bits 0-3 F0, 4-8 F1, 9 G0, 10-13 F2, 14 G1,
// 15 G2, 16 G3, 17 G4, 18-31 reserved (0).
// Older versions: 3 has no flag word, a dropped u32 at 12, A-D at 16, the
// count at 32 and 4-byte items {u16, u16} from 33; 4 and 5 have 4-byte items
// from 37; 6 and 7 are laid out as 8.
//
// Summary words: 0 Y; 1 F0; 2-5 A-D; 6 item count; 7-11 composite ids;
// 12-16 colours; 17-21 extras; 22 F1; 23 W; 24 X; 25 G0; 26 F2; 27 G1;
// 28 G3; 29 G2; 30 G4. Item words past the count are 0.
//
// Invariants:
// - A record is outside data: the reader never reads past the byte count it
//   is given and refuses (returns false) a record that breaks its version's
//   layout; it never asserts on one.
// - A version 3 record needs its own layout's size, 33 + 4 x count bytes, so
//   a record without items (33 bytes) reads.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

constexpr unsigned MISSION_SUMMARY_WORDS = 31;
constexpr unsigned MISSION_SUMMARY_MAX_ITEMS = 5;
constexpr uint32_t MISSION_SUMMARY_VERSION = 8;

// Reads a record of any version 3..8 into summary (zeroed and filled on
// success). *upgradedFromV3, when given, is set to 1 when the record was of
// version 3, else 0. False, with summary untouched, for a record that is
// too short, of another version or breaks its layout.
bool MissionCliSummaryRead(uint32_t bytes, const void* record,
                           uint32_t summary[MISSION_SUMMARY_WORDS],
                           uint32_t* upgradedFromV3 = nullptr);
// Writes the version 8 record of a summary into out (its contents replaced).
// Each field is cut to its width in the record; the item count must be at
// most MISSION_SUMMARY_MAX_ITEMS (asserted: summaries are the program's own).
void MissionCliSummaryWrite(const uint32_t summary[MISSION_SUMMARY_WORDS], TArray<uint8_t>* out);
