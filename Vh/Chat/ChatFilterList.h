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
// - Each list keeps an automaton over its distinct patterns (a trie with
//   failure links, built at the first use after a change). One pass over a
//   text finds every place where a pattern stands; since at most one
//   pattern of each length ends at a place, a text of n characters yields at
//   most n * CHAT_FILTER_MAX_PATTERN places, whatever the entries. A censor
//   only writes '-', so a pattern without '-' only loses places as the list
//   goes on: each pattern keeps a cursor into its places that only moves
//   forward, past the places a censor before it overwrote. The entries
//   whose pattern holds '-' (which a censor may create) are searched through
//   the text as it stands, in linear time each.
// - The scratch of one use grows with the text and the entries, never with
//   their product.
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

    // The automaton steps and places visited by the last Apply (the tests'
    // measure of the work per text).
    uint64_t LastApplySteps() const {
        return m_steps;
    }

private:
    struct Entry {
        uint32_t offset;  // of the folded pattern in m_chars (terminated)
        uint16_t length;
        uint8_t wholeWord;
        uint8_t dashed;  // the pattern holds '-'
        uint32_t term;   // the pattern's terminal number
    };
    struct Node {
        uint32_t edgeFirst;  // children in m_edgeChar / m_edgeChild, by character
        uint32_t edgeCount;
        uint32_t fail;   // the node of the longest proper suffix in the trie
        uint32_t dict;   // the nearest terminal node on the fail chain, or NONE
        uint32_t term;   // terminal number of the pattern ending here, or NONE
        uint16_t depth;  // characters from the root
    };
    // Scratch of one Apply per terminal (valid while stamp is the list's).
    struct TermScratch {
        uint32_t stamp;
        uint32_t first;  // its places in m_places: first..end
        uint32_t end;
        uint32_t cursor;  // the first place not yet known to be overwritten
    };

    void BuildIndex();
    uint32_t Step(uint32_t node, char16_t folded) const;
    bool FirstAt(const Entry& entry, const char16_t* text, unsigned length, unsigned* at);
    bool Overwritten(unsigned at, unsigned length) const;
    void MarkDashed(unsigned at);

    TArray<char16_t> m_chars;
    TArray<Entry> m_entries;
    // The automaton: nodes (0 the root), their edges, and per terminal the
    // entries naming its pattern (ascending) and whether it holds '-'.
    bool m_indexed = false;
    TArray<Node> m_nodes;
    TArray<char16_t> m_edgeChar;
    TArray<uint32_t> m_edgeChild;
    TArray<uint32_t> m_termEntryFirst;  // terminals + 1 bounds into m_termEntries
    TArray<uint32_t> m_termEntries;
    TArray<uint8_t> m_termDashed;
    TArray<uint32_t> m_dashed;  // entries whose pattern holds '-', ascending
    // Scratch of Apply: per terminal, the places (starts) of the dash-free
    // patterns in the text, the entries to visit, the overwritten places
    // (a Fenwick tree of counts and a flag per character), the search table
    // of a dashed entry.
    uint32_t m_stamp = 0;
    TArray<TermScratch> m_terms;
    TArray<uint32_t> m_touched;
    TArray<uint32_t> m_places;
    TArray<uint32_t> m_candidates;
    TArray<uint32_t> m_fenwick;
    TArray<uint8_t> m_overwritten;
    TArray<uint32_t> m_kmp;
    uint64_t m_steps = 0;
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
