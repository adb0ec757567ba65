// The built-in chat word filter: listed words are masked with '-' in a chat
// text at one of three strictness levels.
//
// The word table is a trie of 10-byte nodes (the layout below, as stored):
// the root's children are nodes 0..rootCount-1, every node's children are
// consecutive and sorted by character, and each node carries one action per
// level for the word that ends there. Words are stored folded (see
// ConstFilterFold), and matching runs on the folded text, skipping blanks.
//
// Invariants:
// - The text keeps its length; only characters inside a matched word that
//   do not fold to a blank are replaced, so blanks inside a masked span
//   stay blanks.
// - No copy of the text is made (folding is per character), so texts of any
//   length are filtered without using the stack; the filter keeps no state
//   between calls and may run on any thread.
// - A table is checked once (ConstFilterCheckTable) before it is used: every
//   child range lies inside the table.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstddef>
#include <cstdint>

constexpr unsigned CONST_FILTER_LEVELS = 3;

// Actions of a word at a level.
constexpr uint8_t CONST_FILTER_NONE = 0;
constexpr uint8_t CONST_FILTER_ANYWHERE = 1;    // mask wherever the word occurs
constexpr uint8_t CONST_FILTER_NO_BLANK = 2;    // only when the match holds no blank
constexpr uint8_t CONST_FILTER_WORD_START = 3;  // as 2, and the match starts a word
constexpr uint8_t CONST_FILTER_WHOLE_WORD = 4;  // as 3, and the match also ends a word
constexpr uint8_t CONST_FILTER_ACTIONS = 5;

// Matches in progress at once: a listed word longer than this many
// characters is never found whole (a shorter listed word inside it is).
constexpr unsigned CONST_FILTER_CURSORS = 17;

#pragma pack(push, 1)
struct ConstFilterNode {
    uint16_t ch;
    uint16_t firstChild;
    uint16_t childCount;
    uint8_t action[CONST_FILTER_LEVELS];
    uint8_t pad;
};
#pragma pack(pop)
static_assert(sizeof(ConstFilterNode) == 10, "the stored node layout");

struct ConstFilterTable {
    const ConstFilterNode* nodes;
    uint32_t nodeCount;
    uint16_t rootCount;
};

// A word and its action per level (level 1 first).
struct ConstFilterWord {
    const char16_t* text;
    uint8_t action[CONST_FILTER_LEVELS];
};

// The matching form of a character: full-width ASCII as ASCII, capitals in
// lower case, punctuation and symbols as a blank, katakana (full- and
// half-width) as hiragana; anything else unchanged.
char16_t ConstFilterFold(char16_t ch);

// Builds a table from a list of words (folded, blanks dropped, while they
// are added; a word listed twice is masked wherever either listing would
// be: the weaker condition, the smaller non-zero action). False, with nodes emptied, when a word is
// empty, folds to nothing but blanks, holds a character that folds to 0, carries an action above 4,
// or the trie outgrows 16-bit indices.
bool ConstFilterBuild(const ConstFilterWord* words, size_t count, TArray<ConstFilterNode>* nodes,
                      uint16_t* rootCount);

// True when every child range lies inside the table and children are
// sorted; a table that fails is never used.
bool ConstFilterCheckTable(const ConstFilterTable& table);

// Masks the words of table in text (in place) at level 1..3; level 0 or
// above 3 leaves the text unchanged.
void ConstFilterApply(const ConstFilterTable& table, char16_t* text, unsigned level);

// The same with the built-in word table.
void ConstFilterChatApply(char16_t* text, unsigned level);
const ConstFilterTable& ConstFilterChatTable();
