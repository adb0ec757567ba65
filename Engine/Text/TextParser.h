// The one reader of the coded-string format (Text.h): the check of coded
// strings and the decoder's passes over them. Every pass works on a
// half-open range [start, term) and never reads at or past term; a string
// that breaks the format is refused as a whole before a pass acts on it.
// Nested coded parameters deeper than TEXT_MAX_NESTING are malformed.
//
// Strict checks are for the program's own strings: a violation logs the
// range (and the template being expanded) and asserts. Everything else is
// lenient: malformed data gives a null or false result, never an assertion.
// The parser is not re-entrant on one thread.
#pragma once

#include "Engine/Text/Text.h"

#include <cstdint>

namespace Text {

class CParser {
public:
    // One past the terminator of the part list that begins at start (the
    // TEXT_TERM_FINAL that must be the range's last word, or a
    // TEXT_TERM_INTERMEDIATE that must not be); lenient: null when malformed.
    static const char16_t* Validate(const char16_t* start, const char16_t* term, bool strict);

    // Appends the ids of the segments that can be fetched now (those whose
    // coded parameters hold no segment), nested ones before their parents,
    // in reading order. One past the terminator, or null when malformed.
    // `checked` as for FindKey.
    static const char16_t* CollectIds(const char16_t* start, const char16_t* term,
                                      TArray<uint32_t>* ids, bool checked = false);

    // The key of the last segment (in reading order, nested ones included)
    // with the given id: 0 when it has none or no segment has the id. False
    // when the string is malformed. `checked`: the caller has had this very
    // range pass Validate (or CollectIds) since it last changed, so the
    // check is not repeated.
    static bool FindKey(const char16_t* start, const char16_t* term, uint32_t stringId,
                        uint64_t* key, bool checked = false);

    // Appends the source to dest with every resolved segment of stringId (no
    // segment left in its coded parameters) replaced by a literal part: the
    // template expanded with the segment's parameters. Appends to ids the
    // segments that became fetchable. False (dest and ids untouched) when
    // the source is malformed. `checked` as for FindKey.
    static bool Substitute(const char16_t* start, const char16_t* term, uint32_t stringId,
                           const char16_t* decodedTemplate, TextBuffer* dest, TArray<uint32_t>* ids,
                           bool checked = false);
};

}  // namespace Text
