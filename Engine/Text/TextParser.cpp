// The coded-string parser: one checking descent that never reads at or past
// the range's end, and the passes, which walk only ranges the check has
// accepted (so they need no bounds of their own and recurse no deeper than
// TEXT_MAX_NESTING).
#include "Engine/Text/TextParser.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/TextContext.h"

#include <cstdint>
#include <cstring>

using Text::CParser;

namespace {

// Ids and numeric parameters are checked against this limit, so the walks can narrow them to
// uint32_t without losing bits.
constexpr uint64_t MAX_NUMBER = 0xFFFFFFFFu;
constexpr uint64_t MAX_KEY = ~uint64_t(0);

// The continuation bit is masked off first, so the last digit of a number and the ones before it
// pass the same test.
bool IsDigit(char16_t word) {
    return (word & ~TEXT_WORD_BIT_MORE) >= TEXT_WORD_VALUE_BASE;
}
// The lower bound is strict because tag 0 is not a parameter. In checked data the first word to
// fail this test ends the segment's parameters: it is a terminator or the marker of the next part.
bool IsParam(char16_t word) {
    return word > TEXT_WORD_VALUE_BASE && word <= TEXT_WORD_VALUE_BASE + TEXT_PARAM_LAST;
}
bool IsTagLiteral(unsigned tag) {
    return tag >= TEXT_PARAM_STR1 && tag < TEXT_PARAM_CODED1;
}
bool IsTagCoded(unsigned tag) {
    return tag >= TEXT_PARAM_CODED1 && tag < TEXT_PARAM_ID1;
}
// Whatever is neither literal nor coded counts as numeric, which matches the last branch of
// CCheck::Segment and of SkipParam.
bool IsTagNumeric(unsigned tag) {
    return tag >= 1 && tag <= TEXT_PARAM_LAST && !IsTagLiteral(tag) && !IsTagCoded(tag);
}

void LogWords(const char16_t* start, const char16_t* term) {
    // Eight words to a line, each four hex digits and a space, plus the closing null: 41
    // characters.
    char line[8 * 5 + 1];
    while (start < term) {
        unsigned used = 0;
        for (unsigned i = 0; i < 8 && start < term; ++i, ++start)
            used +=
                unsigned(StrPrintf(line + used, sizeof(line) - used, "%04x ", unsigned(*start)));
        LogMsg(LOG_ERROR, "%s", line);
    }
    LogMsg(LOG_ERROR, "");
}

// Takes its range from the context rather than from arguments, so it must run while a CParserEntry
// is alive. The template part is logged when that entry recorded one.
void DumpDebugState(const TextContext* context) {
    LogMsg(LOG_ERROR, "Text parser data string:");
    LogWords(context->parserDebugDataStart, context->parserDebugDataTerm);
    if (const char16_t* pattern = context->parserDebugTemplate) {
        LogMsg(LOG_ERROR, "Text parser substitute string %u:", context->parserDebugStringId);
        LogWords(pattern, pattern + StrLen(pattern));
    }
}

// Records the range of one parser call in the thread's context for the
// debug dump, and clears it again.
class CParserEntry {
public:
    CParserEntry(const char16_t* start, const char16_t* term, uint32_t stringId = 0,
                 const char16_t* decodedTemplate = nullptr)
        : m_context(TextGetContext()) {
        // These two asserts keep entries on one thread from nesting: a second one would overwrite
        // the range of the first, and its destructor would clear it. Hence the passes finish their
        // call to Validate before they make their own entry.
        ASSERT_TEXT(!m_context->parserDebugDataStart, "!context->parserDebugDataStart");
        ASSERT_TEXT(!m_context->parserDebugDataTerm, "!context->parserDebugDataTerm");
        ASSERT_TEXT(start, "data");
        ASSERT_TEXT(term, "term");
        ASSERT_TEXT(start <= term, "data <= term");
        m_context->parserDebugDataStart = start;
        m_context->parserDebugDataTerm = term;
        m_context->parserDebugStringId = stringId;
        m_context->parserDebugTemplate = decodedTemplate;
    }
    // Runs on each way out of the parser call, so the next entry finds the fields null as its
    // asserts demand.
    ~CParserEntry() {
        m_context->parserDebugDataStart = nullptr;
        m_context->parserDebugDataTerm = nullptr;
        m_context->parserDebugStringId = 0;
        m_context->parserDebugTemplate = nullptr;
    }
    // A copy's destructor would clear the context while the first entry is still in use.
    CParserEntry(const CParserEntry&) = delete;
    CParserEntry& operator=(const CParserEntry&) = delete;

    const TextContext* Context() const {
        return m_context;
    }

private:
    TextContext* m_context;
};

// The checking descent. Every step returns the position after what it read,
// or null once the data broke a rule (strict mode asserts instead).
class CCheck {
public:
    // The test start < term comes first so that an empty range does not read the word before its
    // start.
    CCheck(const char16_t* start, const char16_t* term, bool strict, const TextContext* context)
        : m_term(term),
          m_strict(strict),
          m_endsFinal(start < term && term[-1] == TEXT_TERM_FINAL),
          m_context(context) {}

    // Returns the position after the list's terminator. Depth is 0 for the outer list and grows by
    // one for each coded parameter entered.
    const char16_t* List(const char16_t* data, unsigned depth) {
        for (;;) {
            if (data >= m_term)
                return Fail("data < term");
            const char16_t word = *data;
            // The final terminator is accepted as the last word of the range, even in a nested
            // list. The nested case still fails: Segment then finds itself at m_term with its own
            // list unfinished.
            if (word == TEXT_TERM_FINAL)
                return data + 1 == m_term ? data + 1 : Fail("data + 1 == term");
            // Something must follow an intermediate terminator. At depth 0 this ends the walk
            // before m_term, which is why TextValidateCoded compares the returned position with
            // the end.
            if (word == TEXT_TERM_INTERMEDIATE)
                return data + 1 < m_term ? data + 1 : Fail("data + 1 < term");
            if (word == TEXT_CONCAT_LITERAL) {
                data = Literal(data + 1);
            } else {
                // The marker before a segment is optional. Any other word goes to Segment as it
                // is, where Number refuses it unless it is a digit.
                if (word == TEXT_CONCAT_CODED)
                    ++data;
                data = Segment(data, depth);
            }
            if (!data)
                return nullptr;
        }
    }

private:
    // Outside strict mode the null travels up through the callers, each of which stops at once, so
    // the expression text matters to strict mode alone.
    const char16_t* Fail(const char* expression) {
        if (m_strict) {
            DumpDebugState(m_context);
            FATAL(expression);
        }
        return nullptr;
    }

    // Reads digits from the most significant down; the continuation bit on a word says that
    // another digit follows. Limit is the largest value accepted.
    const char16_t* Number(const char16_t* data, uint64_t limit) {
        uint64_t value = 0;
        for (;;) {
            if (data >= m_term)
                return Fail("data < term");
            const char16_t word = *data++;
            if (!IsDigit(word))
                return Fail("(*data & ~WORD_BIT_MORE) >= WORD_VALUE_BASE");
            const uint64_t digit = (word & ~TEXT_WORD_BIT_MORE) - TEXT_WORD_VALUE_BASE;
            // Tested before the multiplication so that the value cannot wrap. With base 10 and
            // limit 25, value 2 and digit 5 give (25 - 5) / 10 = 2 and pass as 25; digit 6 gives
            // 19 / 10 = 1, and 2 > 1 is refused.
            if (value > (limit - digit) / TEXT_NUMBER_BASE)
                return Fail("number within its range");
            value = value * TEXT_NUMBER_BASE + digit;
            if (!(word & TEXT_WORD_BIT_MORE))
                return data;
        }
    }

    // Data is the first character of the run; the result is the position after its intermediate
    // terminator. An empty run, with the terminator at once, is accepted.
    const char16_t* Literal(const char16_t* data) {
        if (m_endsFinal) {
            // The final terminator before m_term ends the scan (as a fault).
            for (;;) {
                // Needs no bound. The word before data was a marker or a tag, not the final
                // terminator, so data is still before m_term, and the scan stops at the final
                // terminator at the latest.
                const char16_t word = *data++;
                if (word < TEXT_STRING_CHAR_FIRST) {
                    if (word == TEXT_TERM_INTERMEDIATE)
                        return data;
                    return Fail("(*data == TERM_INTERMEDIATE) || (*data >= STRING_CHAR_FIRST)");
                }
            }
        }
        // A range without a final terminator at its end has nothing to stop the scan, so here the
        // bound is tested for each word.
        for (;;) {
            if (data >= m_term)
                return Fail("data < term");
            const char16_t word = *data++;
            if (word == TEXT_TERM_INTERMEDIATE)
                return data;
            if (word < TEXT_STRING_CHAR_FIRST)
                return Fail("(*data == TERM_INTERMEDIATE) || (*data >= STRING_CHAR_FIRST)");
        }
    }

    // A segment up to the word after its parameters (a terminator or the
    // marker of the next part).
    const char16_t* Segment(const char16_t* data, unsigned depth) {
        data = Number(data, MAX_NUMBER);
        // The continuation bit on the word after the id tells a key from a parameter tag or
        // marker. A key therefore has at least two digits; a single one would be taken for a tag.
        if (data && data < m_term && (*data & TEXT_WORD_BIT_MORE))
            data = Number(data, MAX_KEY);
        // Null here means that a nested step has already failed and reported, so the loop ends
        // without a second call to Fail.
        while (data) {
            if (data >= m_term)
                return Fail("data < term");
            const char16_t word = *data;
            if (word <= TEXT_CONCAT_LITERAL)
                return data;
            if (!IsParam(word))
                return Fail("IsParam(data)");
            const unsigned tag = word - TEXT_WORD_VALUE_BASE;
            ++data;
            if (IsTagCoded(tag)) {
                // Bounds the recursion of this check and of the later passes, which go one level
                // down for each nested list. The outer list is depth 0, so TEXT_MAX_NESTING levels
                // may lie below it.
                if (depth >= TEXT_MAX_NESTING)
                    return Fail("depth < TEXT_MAX_NESTING");
                data = List(data, depth + 1);
            } else if (IsTagLiteral(tag)) {
                data = Literal(data);
            } else {
                data = Number(data, MAX_NUMBER);
            }
        }
        return nullptr;
    }

    const char16_t* m_term;
    bool m_strict;
    bool m_endsFinal;  // the word before m_term is TEXT_TERM_FINAL
    const TextContext* m_context;
};

// --- Walks over checked data -----------------------------------------------

uint64_t ReadNumber(const char16_t*& data) {
    // Advances the caller's pointer past the number. There is no bound or overflow test:
    // CCheck::Number has already held these digits to their limit.
    uint64_t value = 0;
    for (;;) {
        const char16_t word = *data++;
        value = value * TEXT_NUMBER_BASE + ((word & ~TEXT_WORD_BIT_MORE) - TEXT_WORD_VALUE_BASE);
        if (!(word & TEXT_WORD_BIT_MORE))
            return value;
    }
}

// A segment's id and key (0 when absent); data moves to its parameters.
uint32_t ReadHead(const char16_t*& data, uint64_t* key) {
    // The cast loses nothing, as the check holds ids to MAX_NUMBER.
    const uint32_t id = uint32_t(ReadNumber(data));
    *key = (*data & TEXT_WORD_BIT_MORE) ? ReadNumber(data) : 0;
    return id;
}

// Past the TEXT_TERM_INTERMEDIATE of a literal run.
const char16_t* SkipLiteral(const char16_t* data) {
    // The increment inside the condition steps over the terminator too. The check has made sure
    // that there is one.
    while (*data++ != TEXT_TERM_INTERMEDIATE) {
    }
    return data;
}

// Walks a part list up to and past its terminator: visit(id, key, params)
// sees each segment at its parameters and returns the position after them.
template <class Visit>
const char16_t* WalkList(const char16_t* data, Visit&& visit) {
    for (;;) {
        const char16_t word = *data;
        if (word == TEXT_TERM_FINAL || word == TEXT_TERM_INTERMEDIATE)
            return data + 1;
        if (word == TEXT_CONCAT_LITERAL) {
            data = SkipLiteral(data + 1);
            continue;
        }
        if (word == TEXT_CONCAT_CODED)
            ++data;
        uint64_t key;
        const uint32_t id = ReadHead(data, &key);
        // The visitor must consume all the parameters. If it stopped early, the loop would read a
        // left-over tag as the head of the next segment.
        data = visit(id, key, data);
    }
}

// Past one parameter (data at its tag word).
const char16_t* SkipParam(const char16_t* data);

const char16_t* SkipParams(const char16_t* data) {
    while (IsParam(*data))
        data = SkipParam(data);
    return data;
}

// A coded parameter is skipped by walking its whole list, which comes back here through SkipParams
// for the parameters of each segment inside. A search for its first terminator would stop at the
// end of an inner literal.
const char16_t* SkipParam(const char16_t* data) {
    const unsigned tag = *data++ - TEXT_WORD_VALUE_BASE;
    if (IsTagCoded(tag))
        return WalkList(
            data, [](uint32_t, uint64_t, const char16_t* params) { return SkipParams(params); });
    if (IsTagLiteral(tag))
        return SkipLiteral(data);
    ReadNumber(data);
    return data;
}

// True when the list holds a segment at any depth.
bool ListHoldsSegment(const char16_t* data) {
    // Looking at the top level is enough for any depth, since a nested segment can sit only inside
    // another segment. An empty list gives false.
    for (;;) {
        const char16_t word = *data;
        if (word == TEXT_TERM_FINAL || word == TEXT_TERM_INTERMEDIATE)
            return false;
        if (word != TEXT_CONCAT_LITERAL)
            return true;
        data = SkipLiteral(data + 1);
    }
}

// Tells whether a segment must wait: while this is true, CSubstitute copies the segment instead of
// expanding it.
bool CodedParamsHoldSegment(const char16_t* params) {
    for (; IsParam(*params); params = SkipParam(params))
        if (IsTagCoded(*params - TEXT_WORD_VALUE_BASE) && ListHoldsSegment(params + 1))
            return true;
    return false;
}

// Adds the ids of the segments that hold no other segment, those whose text can be filled in
// first. If segment 5 has a coded parameter holding segment 7, the inner call adds 7 and sets
// childSegment, and 5 is left out. An id that occurs twice is added twice.
const char16_t* CollectList(const char16_t* data, TArray<uint32_t>* ids, bool* holdsSegment) {
    return WalkList(data, [&](uint32_t id, uint64_t, const char16_t* params) {
        *holdsSegment = true;
        // One flag serves all coded parameters of the segment, so a segment in any of them keeps
        // this id out.
        bool childSegment = false;
        while (IsParam(*params)) {
            if (IsTagCoded(*params - TEXT_WORD_VALUE_BASE))
                params = CollectList(params + 1, ids, &childSegment);
            else
                params = SkipParam(params);
        }
        if (!childSegment)
            ids->Add(id);
        return params;
    });
}

// A match is written before the lists nested in that segment are searched, and a later match
// overwrites an earlier one, so the last in data order stands. Without a match the key keeps the 0
// that FindKey put there.
const char16_t* KeyList(const char16_t* data, uint32_t stringId, uint64_t* key) {
    return WalkList(data, [&](uint32_t id, uint64_t segmentKey, const char16_t* params) {
        if (id == stringId)
            *key = segmentKey;
        while (IsParam(*params)) {
            if (IsTagCoded(*params - TEXT_WORD_VALUE_BASE))
                params = KeyList(params + 1, stringId, key);
            else
                params = SkipParam(params);
        }
        return params;
    });
}

// The value of the first parameter with one of the two tags (the second may
// be 0), at the word after its tag; null when the segment has none.
const char16_t* FindParam(const char16_t* params, unsigned tag, unsigned otherTag) {
    // Steps over nested lists whole, so parameters of inner segments are not found. The word
    // before the returned position is the tag, which ExpandTemplate reads back to learn which of
    // the two matched.
    for (; IsParam(*params); params = SkipParam(params)) {
        const unsigned paramTag = *params - TEXT_WORD_VALUE_BASE;
        if (paramTag == tag || (otherTag && paramTag == otherTag))
            return params + 1;
    }
    return nullptr;
}

void AppendAscii(TextBuffer* out, const char* text) {
    for (; *text; ++text)
        out->Add(char16_t(*text));
}

// A number as the decoder's grammar step expects it: decimal digits, "[sep]"
// between groups of three, then "[sing]" for 1 and "[plur]" otherwise.
void WriteDecimal(TextBuffer* out, uint32_t value) {
    // Ten digits hold the largest uint32_t, 4294967295.
    char digits[10];
    unsigned count = 0;
    // The digits come out lowest first. The count test lets 0 produce one digit instead of none.
    for (uint32_t rest = value; count == 0 || rest; rest /= 10)
        digits[count++] = char('0' + rest % 10);
    for (unsigned i = count; i-- > 0;) {
        out->Add(char16_t(digits[i]));
        // Here i is the number of digits still to come. For 1234567 a separator follows the 1 (i =
        // 6) and the 4 (i = 3), giving "1[sep]234[sep]567[plur]".
        if (i && i % 3 == 0)
            AppendAscii(out, "[sep]");
    }
    AppendAscii(out, value == 1 ? "[sing]" : "[plur]");
}

// 1..6 for "num1%".."num6%", 7..9 for "str1%".."str3%" (any case), else 0.
unsigned MatchPlaceholder(const char16_t* name) {
    // Name points after the opening percent sign. The loop stops at a null, so a template that
    // ends inside a placeholder is not read past its end.
    char lower[5];
    for (unsigned i = 0; i < 5; ++i) {
        const char16_t ch = name[i];
        if (!ch || ch >= 0x80)
            return 0;
        lower[i] = char(ch >= 'A' && ch <= 'Z' ? ch + ('a' - 'A') : ch);
    }
    if (lower[4] != '%')
        return 0;
    // A character below '0' wraps to a large number here; the tests for >= '1' and for the upper
    // bound leave 1 to 6 or 1 to 3. So "num3%" gives 3 and "str2%" gives 6 + 2 = 8.
    const unsigned k = unsigned(lower[3] - '0');
    if (lower[0] == 'n' && lower[1] == 'u' && lower[2] == 'm' && lower[3] >= '1' && k <= 6)
        return k;
    if (lower[0] == 's' && lower[1] == 't' && lower[2] == 'r' && lower[3] >= '1' && k <= 3)
        return 6 + k;
    return 0;
}

// Appends the words up to the next TEXT_TERM_INTERMEDIATE; returns it.
const char16_t* AppendToIntermediate(TextBuffer* out, const char16_t* value) {
    // Stops on the terminator, not after it: the loop in WriteTextParam relies on this, as its own
    // increment makes that step.
    const char16_t* end = value;
    while (*end != TEXT_TERM_INTERMEDIATE)
        ++end;
    out->Append(value, unsigned(end - value));
    return end;
}

void WriteTextParam(TextBuffer* out, const char16_t* value, unsigned tag) {
    if (IsTagLiteral(tag)) {
        AppendToIntermediate(out, value);
        return;
    }
    // Joins the literal runs of a coded parameter, dropping their markers and terminators.
    // CSubstitute expands a segment only when its coded parameters hold no segment, so literal
    // runs are all that can be here.
    for (; *value != TEXT_TERM_INTERMEDIATE; ++value) {
        ASSERT_TEXT(*value == TEXT_CONCAT_LITERAL, "*data == CONCAT_LITERAL");
        value = AppendToIntermediate(out, value + 1);
    }
}

// Pattern is a null-terminated decoded template; params is the position of the segment's first
// parameter, searched afresh for each placeholder, so a template may use parameters in any order
// and more than once.
void ExpandTemplate(TextBuffer* out, const char16_t* pattern, const char16_t* params) {
    while (*pattern) {
        if (*pattern != u'%') {
            const char16_t* end = pattern + 1;
            while (*end && *end != u'%')
                ++end;
            out->Append(pattern, unsigned(end - pattern));
            pattern = end;
            continue;
        }
        if (pattern[1] == u'%') {
            out->Add(u'%');
            pattern += 2;
            continue;
        }
        const unsigned placeholder = MatchPlaceholder(pattern + 1);
        const char16_t* close = pattern + 1;
        while (*close && *close != u'%')
            ++close;
        // A percent sign with no partner ends the expansion; the text written up to it stays.
        if (!*close)
            return;
        // Moves on before the placeholder is looked at, so an unknown name, or one whose parameter
        // the segment lacks, leaves no text behind.
        pattern = close + 1;
        if (placeholder >= 1 && placeholder <= 6) {
            // Placeholders 1 to 6 are themselves the parameter tags to look for.
            if (const char16_t* value = FindParam(params, placeholder, 0))
                WriteDecimal(out, uint32_t(ReadNumber(value)));
        } else if (placeholder) {
            // Turns 7 to 9 back into 1 to 3 and then into tags. Placeholder 8 gives k = 2, hence
            // TEXT_PARAM_STR1 + 1 or TEXT_PARAM_CODED1 + 1, whichever the segment carries first.
            const unsigned k = placeholder - 6;
            const unsigned literalTag = TEXT_PARAM_STR1 - 1 + k;
            const unsigned codedTag = TEXT_PARAM_CODED1 - 1 + k;
            if (const char16_t* value = FindParam(params, literalTag, codedTag))
                WriteTextParam(out, value, value[-1] - TEXT_WORD_VALUE_BASE);
        }
    }
}

// Copies a checked list to out, turning each segment with stringId into a literal run of its
// expanded template. Work goes from the inside out: a match that still holds segments is copied,
// and ids receives the segments whose last inner segment this pass replaced, the ones that can be
// expanded next.
struct CSubstitute {
    uint32_t stringId;
    const char16_t* pattern;
    TextBuffer* out;
    TArray<uint32_t>* ids;

    // Copies one part list; tells whether a segment is left in it and
    // whether one of its segments was replaced.
    const char16_t* List(const char16_t* data, bool* segmentLeft, bool* replaced) {
        for (;;) {
            const char16_t word = *data;
            if (word == TEXT_TERM_FINAL || word == TEXT_TERM_INTERMEDIATE) {
                out->Add(word);
                return data + 1;
            }
            if (word == TEXT_CONCAT_LITERAL) {
                const char16_t* end = SkipLiteral(data + 1);
                out->Append(data, unsigned(end - data));
                data = end;
                continue;
            }
            // Kept from before the optional marker, so that a segment which stays is copied with
            // its marker, id and key.
            const char16_t* segmentStart = data;
            if (word == TEXT_CONCAT_CODED)
                ++data;
            uint64_t key;
            const uint32_t id = ReadHead(data, &key);
            if (id == stringId && !CodedParamsHoldSegment(data)) {
                // The run brings its own marker and terminator, so the result is a well-formed
                // part even when the template expands to nothing.
                out->Add(TEXT_CONCAT_LITERAL);
                ExpandTemplate(out, pattern, data);
                out->Add(TEXT_TERM_INTERMEDIATE);
                data = SkipParams(data);
                *replaced = true;
                continue;
            }
            out->Append(segmentStart, unsigned(data - segmentStart));
            *segmentLeft = true;
            // Both flags gather over all coded parameters of this segment, since List sets them
            // but does not clear them.
            bool childLeft = false;
            bool childReplaced = false;
            while (IsParam(*data)) {
                if (IsTagCoded(*data - TEXT_WORD_VALUE_BASE)) {
                    out->Add(*data);
                    data = List(data + 1, &childLeft, &childReplaced);
                } else {
                    const char16_t* end = SkipParam(data);
                    out->Append(data, unsigned(end - data));
                    data = end;
                }
            }
            // If segment 5 holds only 7 and 7 is replaced, 5 is added. If it also holds 8,
            // childLeft is set and 5 waits for a pass that replaces 8.
            if (childReplaced && !childLeft)
                ids->Add(id);
        }
    }
};

// Copies a checked list to out, replacing each numeric parameter with a tag from firstTag to
// lastTag, at any depth, by the text that resolve gives for its number. All else is copied word
// for word.
struct CResolve {
    unsigned firstTag;
    unsigned lastTag;
    TextResolveProc resolve;
    void* user;
    TextBuffer* out;

    const char16_t* List(const char16_t* data) {
        for (;;) {
            const char16_t word = *data;
            if (word == TEXT_TERM_FINAL || word == TEXT_TERM_INTERMEDIATE) {
                out->Add(word);
                return data + 1;
            }
            const char16_t* partStart = data;
            if (word == TEXT_CONCAT_LITERAL) {
                data = SkipLiteral(data + 1);
                out->Append(partStart, unsigned(data - partStart));
                continue;
            }
            if (word == TEXT_CONCAT_CODED)
                ++data;
            // The key is read just to move data past the head, which is then copied as it stands.
            uint64_t key;
            ReadHead(data, &key);
            out->Append(partStart, unsigned(data - partStart));
            while (IsParam(*data)) {
                const unsigned tag = *data - TEXT_WORD_VALUE_BASE;
                if (tag >= firstTag && tag <= lastTag) {
                    ++data;
                    // The old tag has not been written, because Resolved chooses the new one from
                    // what the callback returns.
                    Resolved(tag, uint32_t(ReadNumber(data)));
                } else if (IsTagCoded(tag)) {
                    out->Add(*data);
                    data = List(data + 1);
                } else {
                    const char16_t* end = SkipParam(data);
                    out->Append(data, unsigned(end - data));
                    data = end;
                }
            }
        }
    }

    // The tag's distance from firstTag picks the matching string or coded tag: firstTag + 1
    // becomes TEXT_PARAM_STR1 + 1 or TEXT_PARAM_CODED1 + 1. A null result becomes an empty
    // literal. The returned text is copied in full before the next callback.
    void Resolved(unsigned tag, uint32_t value) {
        const char16_t* coded = resolve(value, user);
        if (!coded) {
            out->Add(char16_t(TEXT_WORD_VALUE_BASE + TEXT_PARAM_STR1 + (tag - firstTag)));
        } else {
            out->Add(char16_t(TEXT_WORD_VALUE_BASE + TEXT_PARAM_CODED1 + (tag - firstTag)));
            // The final terminator is left out because the text becomes a nested list, which must
            // end in the intermediate one added below.
            for (; *coded != TEXT_TERM_FINAL; ++coded)
                out->Add(*coded);
        }
        out->Add(TEXT_TERM_INTERMEDIATE);
    }
};

}  // namespace

// Returns the position after the outer list, or null when a rule is broken. That position can lie
// before term, so a caller that needs the whole range used must compare the two.
const char16_t* CParser::Validate(const char16_t* start, const char16_t* term, bool strict) {
    CParserEntry entry(start, term);
    return CCheck(start, term, strict, entry.Context()).List(start, 0);
}

// Debug builds check again what callers say they have checked.
#ifdef NDEBUG
constexpr bool kRecheck = false;
#else
constexpr bool kRecheck = true;
#endif

const char16_t* CParser::CollectIds(const char16_t* start, const char16_t* term,
                                    TArray<uint32_t>* ids, bool checked) {
    ASSERT_TEXT(!checked || !kRecheck || Validate(start, term, false),
                "a range said to be checked passes the check");
    if (!checked && !Validate(start, term, false))
        return nullptr;
    // Made after the check has returned, since Validate makes an entry of its own and two may not
    // be alive together.
    CParserEntry entry(start, term);
    bool holdsSegment = false;
    return CollectList(start, ids, &holdsSegment);
}

// True means that the range was accepted, not that the id was found; an absent id leaves the key
// at 0.
bool CParser::FindKey(const char16_t* start, const char16_t* term, uint32_t stringId, uint64_t* key,
                      bool checked) {
    *key = 0;
    ASSERT_TEXT(!checked || !kRecheck || Validate(start, term, false),
                "a range said to be checked passes the check");
    if (!checked && !Validate(start, term, false))
        return false;
    CParserEntry entry(start, term);
    KeyList(start, stringId, key);
    return true;
}

// A failed check returns before anything is written to dest or ids. True is also returned when no
// segment matched, and dest then holds a plain copy.
bool CParser::Substitute(const char16_t* start, const char16_t* term, uint32_t stringId,
                         const char16_t* decodedTemplate, TextBuffer* dest, TArray<uint32_t>* ids,
                         bool checked) {
    ASSERT(decodedTemplate);
    ASSERT_TEXT(!checked || !kRecheck || Validate(start, term, false),
                "a range said to be checked passes the check");
    if (!checked && !Validate(start, term, false))
        return false;
    CParserEntry entry(start, term, stringId, decodedTemplate);
    CSubstitute substitute{stringId, decodedTemplate, dest, ids};
    bool segmentLeft = false;
    bool replaced = false;
    substitute.List(start, &segmentLeft, &replaced);
    return true;
}

namespace {

// The index of the first TEXT_TERM_FINAL among the first maxWords words, or
// maxWords. Four words at a time once aligned: an aligned 8-byte read never
// crosses into another page, but it may read the words after the
// terminator, which the address checker would report.
__attribute__((no_sanitize_address)) size_t FindFinal(const char16_t* coded, size_t maxWords) {
    static_assert(TEXT_TERM_FINAL == 0, "the scan looks for zero words");
    size_t i = 0;
    // Goes word by word up to the next 8-byte boundary, three steps at most for a pointer aligned
    // to char16_t.
    while (i < maxWords && (reinterpret_cast<uintptr_t>(coded + i) & 7)) {
        if (coded[i] == TEXT_TERM_FINAL)
            return i;
        ++i;
    }
    constexpr uint64_t LOW = 0x0001000100010001ull, HIGH = 0x8000800080008000ull;
    // Written as a subtraction because i + 4 could wrap when maxWords is near SIZE_MAX.
    for (; maxWords - i >= 4; i += 4) {
        uint64_t v;
        std::memcpy(&v, coded + i, 8);
        // Not zero exactly when one of the four words is zero. Word 0 minus 1 is 0xFFFF, whose top
        // bit is set while that of 0 is clear; word 5 gives 4, and 0x8000 is masked out by ~v. A
        // borrow can also mark the word above a zero, so the loop below finds the exact index.
        if ((v - LOW) & ~v & HIGH)
            break;
    }
    for (; i < maxWords; ++i)
        if (coded[i] == TEXT_TERM_FINAL)
            return i;
    return maxWords;
}

}  // namespace

// A coded string must open with a segment's id: an empty one, or one that starts with a marker, is
// refused here. Tests maxWords before it reads the first word.
bool TextValidateCoded(const char16_t* coded, size_t maxWords) {
    if (!coded || !maxWords || !IsDigit(coded[0]))
        return false;
    const size_t length = FindFinal(coded, maxWords);
    if (length == maxWords)
        return false;
    const char16_t* term = coded + length + 1;
    // The comparison refuses an outer list that ends in an intermediate terminator ahead of the
    // final one.
    return CParser::Validate(coded, term, false) == term;
}

// With no limit on the scan, the caller must pass a string that does contain a final terminator.
bool TextValidateCoded(const char16_t* coded) {
    return TextValidateCoded(coded, SIZE_MAX);
}

// The result lives in the scratch buffer, not in memory the caller owns. Input or output that
// fails the check yields TextEncodeId(0) in place of null.
const char16_t* TextResolveParamIds(const char16_t* coded, unsigned firstTag, unsigned lastTag,
                                    TextResolveProc resolve, void* user) {
    ASSERT(resolve);
    // The distance from firstTag selects one of three string or coded tags in CResolve::Resolved,
    // so a wider range would run into other tags.
    ASSERT_TEXT(firstTag <= lastTag && lastTag - firstTag < 3, "at most three tags, in order");
    for (unsigned tag = firstTag; tag <= lastTag; ++tag)
        ASSERT_TEXT(IsTagNumeric(tag), "IsParamNumeric(tag)");
    if (!TextValidateCoded(coded))
        return TextEncodeId(0);
    TextBuffer* out = TextTakeScratch();
    CResolve resolver{firstTag, lastTag, resolve, user, out};
    resolver.List(coded);
    const char16_t* term = out->Ptr() + out->Count();
    // The callback's texts went in unchecked. One could nest too deep at its new place or hold an
    // intermediate terminator that closes the parameter early, so the whole result is checked
    // again.
    if (CParser::Validate(out->Ptr(), term, false) != term)
        return TextEncodeId(0);
    return out->Ptr();
}
