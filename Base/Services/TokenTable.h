// CTokenTable: a fixed keyword table for parsers of small languages (mark-up
// tags, argument words, command words). It answers in one probe sequence
// whether a text begins with a keyword, ignoring the case of ASCII letters.
//
// Invariants:
// - Every hash covers only the first m_hashLength characters (the length of
//   the shortest keyword), so a keyword can be hashed from any text that
//   begins with it.
// - The slot count is a power of two at least twice the keyword count; slots
//   are filled by linear probing in list order, so of keywords that share
//   their first m_hashLength characters the one listed first wins.
// - Keywords are borrowed from the static list, which outlives the table.
//
// Built once, read-only afterwards: any thread may match.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

struct TokenTableEntry {
    const char16_t* keyword;  // not empty
    int32_t value;
};

class CTokenTable {
public:
    void Build(unsigned count, const TokenTableEntry entries[]);

    // When the text at *cursor begins with a keyword: advances the cursor
    // past it, stores its value and returns true; else stores -1.
    bool Match(const char16_t** cursor, int32_t* value) const;
    // The same against the whole text, which must equal a keyword.
    bool Find(const char16_t* text, int32_t* value) const;

    unsigned SlotCount() const {
        return m_slots.Count();
    }

private:
    struct Slot {
        const char16_t* keyword;  // null: empty slot
        int32_t value;
        uint32_t hash;
        unsigned length;
    };

    const Slot* Lookup(const char16_t* text, bool wholeText) const;

    unsigned m_hashLength = 0;
    uint32_t m_mask = 0;
    TArray<Slot> m_slots;
};
