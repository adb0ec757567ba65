// Word lists of the chat filter: a censor list and a suppress list read from
// one profile file (section "ChatFilter", one key per pattern), applied to a
// chat text in place.
//
// Meaning, whatever the index below does to get there:
// - Entries act in list order, each on the first occurrence of its pattern
//   in the text as the entries before it left it. Letters A-Z compare
//   without case, every other character exactly.
// - A whole-word entry acts only when the characters around that first
//   occurrence are each the text's start or end, or one of  "-,.:;<> and
//   the blank; otherwise it is passed over (later occurrences are not
//   looked at).
// - A censor entry turns its occurrence into '-' characters; a suppress
//   entry empties the text, and then the stage's censor list is not used.
//
// Invariants:
// - A pattern is never empty (an empty one would match every text) and
//   holds at most CHAT_FILTER_MAX_PATTERN characters; a list holds at most
//   CHAT_FILTER_MAX_ENTRIES entries.
// - Each list keeps an index from the first (up to) three folded characters
//   of its patterns to the entries, built at the first use after a change,
//   so a text visits only the entries whose start occurs in it, and each
//   of those only where its start stands. The scratch of one use grows with
//   the text and the entries, never with their product. A censor
//   only writes '-', so an entry whose start holds no '-' can only occur
//   where its start already stood when the list began; the few entries whose
//   start holds '-' are searched through the whole text.
// - Not locked: one thread uses a list at a time.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstddef>
#include <cstdint>

constexpr unsigned CHAT_FILTER_MAX_ENTRIES = 16384;
constexpr unsigned CHAT_FILTER_MAX_PATTERN = 128;

class CChatFilterList {
public:
    void Clear();
    // Appends an entry; false, with nothing added, when the pattern is empty
    // or too long or the list is full.
    bool Add(const char16_t* pattern, bool wholeWord);
    unsigned Count() const {
        return m_entries.Count();
    }
    // Entry index (below Count()): its pattern folded (A-Z as a-z), its
    // length and whether it is a whole-word entry.
    const char16_t* Pattern(unsigned index, unsigned* length, bool* wholeWord) const;

    // Applies the list to text of length characters (its terminator at
    // text[length]). Returns whether an entry acted; a suppress list stops
    // at its first match with text[0] = 0.
    bool Apply(char16_t* text, unsigned length, bool suppress);

private:
    struct Entry {
        uint32_t offset;  // of the folded pattern in m_chars (terminated)
        uint16_t length;
        uint8_t wholeWord;
        uint8_t keyChars;
    };
    struct Slot {
        uint64_t key;  // 0: empty
        uint32_t first;
        uint32_t count;
        // Scratch of one Apply (valid while stamp is the list's): the first
        // and last place of the key in the text, chained through m_next.
        uint32_t stamp;
        uint32_t head;
        uint32_t tail;
    };

    void BuildIndex();
    Slot* FindSlot(uint64_t key);
    bool FirstAt(const Entry& entry, const char16_t* text, unsigned length, unsigned* at) const;
    bool MatchesAt(const Entry& entry, const char16_t* text, unsigned at) const;

    TArray<char16_t> m_chars;
    TArray<Entry> m_entries;
    // The index: slots by the key of the pattern's start, each naming a run
    // of m_byKey (entry numbers, ascending within a key); entries whose start
    // holds '-' also in m_dashed.
    bool m_indexed = false;
    unsigned m_keyLengths = 0;  // bit n: some key has n characters
    TArray<Slot> m_slots;
    TArray<uint32_t> m_byKey;
    TArray<uint32_t> m_dashed;
    // Scratch of Apply: the next place of the same key in the text (by place
    // and key length), and the entries to visit ((entry << 32) | slot).
    uint32_t m_stamp = 0;
    TArray<uint32_t> m_next;
    TArray<uint64_t> m_candidates;
};

// What a load found.
struct ChatFilterLoadResult {
    bool text;         // false: the bytes were not text, nothing was loaded
    unsigned loaded;   // entries added to either list
    unsigned skipped;  // keys with an empty name, an unknown list, too long or over a full list
};

// A censor list and a suppress list, read together, applied together.
class CChatFilterStage {
public:
    void Clear();
    // Replaces both lists with the section "ChatFilter" of the profile file
    // in bytes (UTF-16 with its byte-order mark, or UTF-8). Each key is a
    // pattern; its first value "Censor" (also when missing) or "Suppress"
    // names the list, its second value "Word" makes a whole-word entry
    // (both ignoring case). A key line with an empty name ("=Suppress") or
    // another first value is skipped. Bytes that are not text leave the
    // lists as they were.
    ChatFilterLoadResult Load(const void* bytes, size_t count);
    // The suppress list, and when it matched nothing the censor list.
    void Apply(char16_t* text);

    CChatFilterList suppress;
    CChatFilterList censor;
};
