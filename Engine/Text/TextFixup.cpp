// The grammar fix-up pass: the last step of every decode. The text is cut
// into spans (tags in brackets, markup in angle brackets, words, other
// text); each tag is looked up by name, language and position and replaced
// by the article, ending, particle or separator its language's rules pick,
// or by nothing. Tags that match no entry are logged and shown as written.
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Text/Text.h"

#include <iterator>
#include <string>
#include <vector>

namespace {

// Wildcard for table entries: Find accepts such an entry whichever language it is asked for.
constexpr uint32_t ANY_LANGUAGE = 18;
// The order matters: Separator tests FR to ES as one range, which takes in DE and IT.
enum Lang : uint32_t { EN = 0, KO = 1, FR = 2, DE = 3, IT = 4, ES = 5 };
// Beyond describing an entry, the type steers the scans: BOUNDARY and ARTICLE end a search for
// markers, and MARKER and BOUNDARY entries write nothing.
enum Type : uint8_t { BOUNDARY, ESCAPE, GENDERED, PLURAL, MARKER, ARTICLE, PARTICLE };
// Where a tag stands relative to the word before it. EITHER in a table entry accepts both places.
enum Pos : uint8_t { AFTER_WORD = 0, NOT_AFTER_WORD = 1, EITHER = 2 };

// German and Korean index their form tables by subtracting DE_DER and KO_I, so those two runs must
// stay contiguous and in the order of the table rows.
enum Tag : uint8_t {
    SEP,
    LBRACKET,
    RBRACKET,
    NUL,
    B,
    FEMALE_FORM,
    PLURAL_FORM,
    PLURAL_FORM_PL,
    M,
    F,
    N,
    P,
    PM,
    PF,
    PN,
    PROPER,
    U,
    NOSEP,
    SING,
    PLUR,
    MREF,
    FREF,
    EN_THE,
    EN_AN,
    EN_S,
    KO_I,
    KO_EUN,
    KO_EUL,
    KO_GWA,
    KO_EURO,
    FR_LE,
    FR_UN,
    FR_S,
    FR_X,
    FR_AL,
    DE_DER,
    DE_DEN,
    DE_DEM,
    DE_DES,
    DE_EIN,
    DE_EINEN,
    DE_EINEM,
    DE_EINES,
    DE_S,
    DE_E,
    DE_N,
    DE_EN,
    DE_ER,
    IT_IL,
    IT_UN,
    IT_E,
    IT_I,
    IT_A,
    IT_HI,
    IT_DROP,
    ES_EL,
    ES_UN,
    ES_S,
    ES_ES,
};

// Names match without regard to ASCII case. The name of a tag with an argument includes its
// opening quote, as in f:", because LookUp cuts the name just after that quote.
struct Fixup {
    uint32_t language;
    Type type;
    const char16_t* name;
    Pos position;
    Tag tag;
};

// The referent markers' names are ours ("mref", "fref").
const Fixup s_fixups[] = {
    {ANY_LANGUAGE, ESCAPE, u"sep", EITHER, SEP},
    {ANY_LANGUAGE, ESCAPE, u"lbracket", EITHER, LBRACKET},
    {ANY_LANGUAGE, ESCAPE, u"rbracket", EITHER, RBRACKET},
    {ANY_LANGUAGE, ESCAPE, u"null", EITHER, NUL},
    {ANY_LANGUAGE, BOUNDARY, u"b", EITHER, B},
    {ANY_LANGUAGE, GENDERED, u"f:\"", AFTER_WORD, FEMALE_FORM},
    {ANY_LANGUAGE, PLURAL, u"\"", AFTER_WORD, PLURAL_FORM},
    {ANY_LANGUAGE, PLURAL, u"pl:\"", AFTER_WORD, PLURAL_FORM_PL},
    {ANY_LANGUAGE, MARKER, u"m", EITHER, M},
    {ANY_LANGUAGE, MARKER, u"f", EITHER, F},
    {ANY_LANGUAGE, MARKER, u"n", EITHER, N},
    {ANY_LANGUAGE, MARKER, u"p", EITHER, P},
    {ANY_LANGUAGE, MARKER, u"pm", EITHER, PM},
    {ANY_LANGUAGE, MARKER, u"pf", EITHER, PF},
    {ANY_LANGUAGE, MARKER, u"pn", EITHER, PN},
    {ANY_LANGUAGE, MARKER, u"proper", EITHER, PROPER},
    {ANY_LANGUAGE, MARKER, u"u", EITHER, U},
    {ANY_LANGUAGE, MARKER, u"nosep", NOT_AFTER_WORD, NOSEP},
    {ANY_LANGUAGE, MARKER, u"sing", EITHER, SING},
    {ANY_LANGUAGE, MARKER, u"plur", EITHER, PLUR},
    {ANY_LANGUAGE, MARKER, u"mref", NOT_AFTER_WORD, MREF},
    {ANY_LANGUAGE, MARKER, u"fref", NOT_AFTER_WORD, FREF},
    {EN, ARTICLE, u"the", EITHER, EN_THE},
    {EN, ARTICLE, u"an", EITHER, EN_AN},
    {EN, PLURAL, u"s", AFTER_WORD, EN_S},
    {KO, PARTICLE, u"\uC774\uAC00", EITHER, KO_I},
    {KO, PARTICLE, u"\uC740\uB294", EITHER, KO_EUN},
    {KO, PARTICLE, u"\uC744\uB97C", EITHER, KO_EUL},
    {KO, PARTICLE, u"\uACFC\uC640", EITHER, KO_GWA},
    {KO, PARTICLE, u"\uC73C\uB85C\uB85C", EITHER, KO_EURO},
    {FR, ARTICLE, u"le", EITHER, FR_LE},
    {FR, ARTICLE, u"un", EITHER, FR_UN},
    {FR, PLURAL, u"s", AFTER_WORD, FR_S},
    {FR, PLURAL, u"x", AFTER_WORD, FR_X},
    {FR, PLURAL, u"al", AFTER_WORD, FR_AL},
    {DE, ARTICLE, u"der", EITHER, DE_DER},
    {DE, ARTICLE, u"den", EITHER, DE_DEN},
    {DE, ARTICLE, u"dem", EITHER, DE_DEM},
    {DE, ARTICLE, u"des", EITHER, DE_DES},
    {DE, ARTICLE, u"ein", EITHER, DE_EIN},
    {DE, ARTICLE, u"einen", EITHER, DE_EINEN},
    {DE, ARTICLE, u"einem", EITHER, DE_EINEM},
    {DE, ARTICLE, u"eines", EITHER, DE_EINES},
    {DE, PLURAL, u"s", AFTER_WORD, DE_S},
    {DE, PLURAL, u"e", AFTER_WORD, DE_E},
    {DE, PLURAL, u"n", AFTER_WORD, DE_N},
    {DE, PLURAL, u"en", AFTER_WORD, DE_EN},
    {DE, PLURAL, u"er", AFTER_WORD, DE_ER},
    {IT, ARTICLE, u"il", EITHER, IT_IL},
    {IT, ARTICLE, u"un", EITHER, IT_UN},
    {IT, PLURAL, u"e", AFTER_WORD, IT_E},
    {IT, PLURAL, u"i", AFTER_WORD, IT_I},
    {IT, PLURAL, u"a", AFTER_WORD, IT_A},
    {IT, PLURAL, u"hi", AFTER_WORD, IT_HI},
    {IT, PLURAL, u"_", AFTER_WORD, IT_DROP},
    {ES, ARTICLE, u"el", EITHER, ES_EL},
    {ES, ARTICLE, u"un", EITHER, ES_UN},
    {ES, PLURAL, u"s", AFTER_WORD, ES_S},
    {ES, PLURAL, u"es", AFTER_WORD, ES_ES},
};

enum SpanType : uint8_t { SPAN_TAG, SPAN_MARKUP, SPAN_WORD, SPAN_OTHER };

// 32 bytes: a text holds a span for every word.
struct Span {
    uint32_t first;  // [first, term)
    uint32_t term;
    // The quoted argument of a tag such as [f:"..."], without its quotes; both stay 0 for other
    // spans.
    uint32_t argFirst = 0, argTerm = 0;
    // Points into s_fixups. Null on a tag means that it is shown as written.
    const Fixup* fixup = nullptr;  // tags that matched
    SpanType type;
    Pos position = EITHER;
};
// With 8-byte pointers: four 4-byte places make 16, the pointer 24, the two enums 26, and
// alignment pads that to 32.
static_assert(sizeof(Span) == 32);

// Each plural is its singular plus 3, which GenderAfter relies on. The values also serve as
// columns in the German and Italian tables.
enum Gender { MASC, FEM, NEUT, PMASC, PFEM, PNEUT };

// Units from 192 up count as letters, which takes in accented Latin and Hangul. Apostrophes,
// hyphens and blanks do not, so "l'or" is two words with other text between them.
bool IsWordChar(char16_t ch) {
    return (ch >= u'0' && ch <= u'9') || (ch >= u'A' && ch <= u'Z') || (ch >= u'a' && ch <= u'z') ||
           ch >= 192;
}

// Folds ASCII capitals and leaves accented ones as they are.
char16_t Lower(char16_t ch) {
    return ch >= u'A' && ch <= u'Z' ? char16_t(ch + 32) : ch;
}

// Both must end at the same place, so a name that is just a prefix of the other does not match.
bool NameEquals(const char16_t* a, size_t length, const char16_t* name) {
    size_t i = 0;
    for (; i < length && name[i]; ++i) {
        if (Lower(a[i]) != Lower(name[i]))
            return false;
    }
    return i == length && !name[i];
}

class CFixup {
public:
    // Keeps pointers to the text, the output and the span list, so all three must outlive Run.
    // Clearing the list keeps its storage.
    CFixup(const char16_t* chars, size_t count, uint32_t language, uint32_t gender, TextBuffer* out,
           std::vector<Span>* spans)
        : m_chars(chars),
          m_count(count),
          m_language(language),
          m_gender(gender),
          m_out(out),
          m_spans(*spans) {
        m_spans.clear();
    }

    // Tries the cheapest way first: no bracket at all, then tags that write nothing, then the full
    // cut into spans. Each way ends the output with a zero unit that is part of its count.
    void Run() {
        m_out->SetCount(0);
        // Without a tag the text is only copied.
        if (!StrFindUnit(m_chars, m_count, u'[')) {
            // Still goes through CopyPlain, because escapes and control words have to be removed
            // even without tags.
            CopyPlain(0, m_count);
            m_out->Add(0);
            return;
        }
        if (CopyWithoutInertTags())
            return;
        Tokenise();
        // The attempt above may have copied part of the text before it met a tag it could not
        // handle.
        m_out->SetCount(0);
        // Spans between fix-ups are copied as one run.
        size_t runFirst = 0;
        bool dropSpace = false;
        for (m_index = 0; m_index < m_spans.size(); ++m_index) {
            const Span& span = m_spans[m_index];
            // Plain spans and unmatched tags are not copied yet; they stay in the run that starts
            // at runFirst.
            if (span.type != SPAN_TAG || !span.fixup) {
                // Reached right after a tag that asked for its blank to go. In "[the]
                // Rurik[proper]" the article writes nothing and the run moves past the blank,
                // which gives "Rurik".
                if (dropSpace && span.type == SPAN_OTHER && m_chars[span.first] == u' ')
                    runFirst = span.first + 1;
                // A blank is dropped only directly after the tag, so the request lapses at the
                // next span.
                dropSpace = false;
                continue;
            }
            // The text before the tag must be in the output before Apply, since several rules cut
            // or replace the last letters written.
            CopyPlain(runFirst, span.first);
            // The rules set this flag but do not clear it.
            m_dropSpace = false;
            Apply(span);
            dropSpace = m_dropSpace;
            runFirst = span.term;
        }
        CopyPlain(runFirst, m_count);
        m_out->Add(0);
    }

private:
    const char16_t* m_chars;
    size_t m_count;
    uint32_t m_language;
    // The referent's gender from the caller; 1 means female, and an mref or fref tag in the text
    // takes precedence.
    uint32_t m_gender;
    TextBuffer* m_out;
    std::vector<Span>& m_spans;  // the thread's, reused
    // The span being applied; the rules search backwards and forwards from it.
    size_t m_index = 0;
    // Set by a rule to swallow the blank after its tag, as "l'" must touch the next word.
    bool m_dropSpace = false;

    // The common case after a number ("250[plur]"): every tag of the text
    // writes nothing and is found the same wherever it stands, so nothing
    // reads the words around it and the text is copied without its tags.
    // Walks the text as Tokenise cuts it (escapes and markup hide brackets);
    // false, with the output left to be rewritten, at the first other tag.
    bool CopyWithoutInertTags() {
        size_t runFirst = 0;
        if (!StrFindUnit(m_chars, m_count, u'\\') && !StrFindUnit(m_chars, m_count, u'<')) {
            // Nothing hides a bracket: every "[" opens a tag up to the next "]".
            const char16_t* end = m_chars + m_count;
            for (const char16_t* open = StrFindUnit(m_chars, m_count, u'['); open;) {
                const char16_t* close = StrFindUnit(open + 1, size_t(end - open - 1), u']');
                // An unclosed tag also leaves the short way, so that the full pass logs it.
                if (!close || !IsInert(size_t(open + 1 - m_chars), size_t(close - m_chars)))
                    return false;
                CopyPlain(runFirst, size_t(open - m_chars));
                runFirst = size_t(close + 1 - m_chars);
                open = StrFindUnit(close + 1, size_t(end - close - 1), u'[');
            }
            CopyPlain(runFirst, m_count);
            m_out->Add(0);
            return true;
        }
        size_t i = 0;
        while (i < m_count) {
            const char16_t ch = m_chars[i];
            if (ch == u'\\') {
                // The escaped unit cannot open a tag. A backslash at the very end takes i past
                // m_count, which just ends the loop, as the final copy starts from runFirst.
                i += 2;
                continue;
            }
            if (ch != u'[' && ch != u'<') {
                ++i;
                continue;
            }
            const char16_t close = ch == u'[' ? u']' : u'>';
            size_t end = i + 1;
            while (end < m_count && m_chars[end] != close)
                ++end;
            if (ch == u'<') {
                // Markup without a closing bracket runs to the end of the text and hides any tag
                // in it.
                i = end < m_count ? end + 1 : end;
                continue;
            }
            if (end == m_count || !IsInert(i + 1, end))
                return false;
            CopyPlain(runFirst, i);
            runFirst = i = end + 1;
        }
        CopyPlain(runFirst, m_count);
        m_out->Add(0);
        return true;
    }

    // The tag named [first, term) matches one entry after a word and
    // elsewhere, and that entry writes nothing.
    bool IsInert(size_t first, size_t term) const {
        if (term - first >= 2 && m_chars[term - 1] == u'"')
            return false;  // a form with an argument
        // The position passed does not matter for the answer: inert is set just for entries that
        // match in both.
        const Fixup* fixup = Find(first, term, m_language, AFTER_WORD);
        return fixup && Index().inert[fixup - s_fixups];
    }

    // Cuts the text into spans that touch and together cover all of it, then looks up the tags.
    // Run depends on there being no gaps when it copies the text between two fix-ups.
    void Tokenise() {
        size_t i = 0;
        while (i < m_count) {
            const char16_t ch = m_chars[i];
            // Kept in locals and written into the span in place: a span
            // built on the stack and copied stalls on its narrow stores.
            size_t term = i + 1;
            SpanType type = SPAN_OTHER;
            if (ch == u'\\') {
                // An escape takes the next unit with it, so "\[" is other text and opens no tag. A
                // final backslash stands alone.
                term = i + 1 < m_count ? i + 2 : i + 1;
            } else if (ch == u'[' || ch == u'<') {
                const char16_t close = ch == u'[' ? u']' : u'>';
                size_t end = i + 1;
                while (end < m_count && m_chars[end] != close)
                    ++end;
                // Without a closing bracket the span reaches the end of the text.
                term = end < m_count ? end + 1 : end;
                type = ch == u'[' ? SPAN_TAG : SPAN_MARKUP;
            } else if (IsWordChar(ch)) {
                type = SPAN_WORD;
                while (term < m_count && IsWordChar(m_chars[term]))
                    ++term;
            }
            // Runs of other text merge; tags never do.
            if (type == SPAN_OTHER && !m_spans.empty() && m_spans.back().type == SPAN_OTHER) {
                m_spans.back().term = term;
            } else {
                Span& span = m_spans.emplace_back();
                span.first = i;
                span.term = term;
                span.type = type;
            }
            i = term;
        }
        // Goes from left to right, because a tag directly after another takes over that tag's
        // position.
        for (size_t s = 0; s < m_spans.size(); ++s) {
            if (m_spans[s].type == SPAN_TAG)
                LookUp(s);
        }
    }

    // Finds a tag's position, splits off a quoted argument and looks the name up, first in the
    // text's language and then in English.
    void LookUp(size_t s) {
        Span& span = m_spans[s];
        Pos position = NOT_AFTER_WORD;
        if (s > 0) {
            const Span& before = m_spans[s - 1];
            if (before.type == SPAN_WORD)
                position = AFTER_WORD;
            else if (before.type == SPAN_TAG)
                position = before.position;
        }
        span.position = position;
        // The length test keeps a lone "[" at the end of the text from being taken as closed.
        const bool closed = span.term - span.first >= 2 && m_chars[span.term - 1] == u']';
        const size_t innerFirst = span.first + 1;
        const size_t innerTerm = closed ? span.term - 1 : span.term;
        size_t nameTerm = innerTerm;
        // For [f:"actress"] at place 0 the inside is [1, 12); the first quote is at 3, so the name
        // is [1, 4) and the argument [4, 11), "actress".
        if (innerTerm - innerFirst >= 2 && m_chars[innerTerm - 1] == u'"') {
            nameTerm = innerFirst;
            // Needs no bound, as the last unit of the inside is known to be a quote.
            while (m_chars[nameTerm] != u'"')
                ++nameTerm;
            ++nameTerm;
            span.argFirst = nameTerm;
            // If the closing quote is the sole one, as in [f:"], the name already reaches the end
            // and the argument is empty instead of running backwards.
            span.argTerm = innerTerm - 1 >= nameTerm ? innerTerm - 1 : nameTerm;
        }
        if (closed)
            span.fixup = Find(innerFirst, nameTerm, m_language, position);
        // Lets tags with English names work in texts of other languages. Unclosed tags are looked
        // up in neither language.
        if (closed && !span.fixup && m_language != EN)
            span.fixup = Find(innerFirst, nameTerm, EN, position);
        if (!span.fixup) {
            char name[64];
            char16_t tag[16] = {};
            // At most 15 units are copied, so the last stays zero as terminator. In UTF-8 they
            // take at most 15 * 3 = 45 bytes, which fits name.
            for (size_t k = 0; k < 15 && span.first + k < span.term; ++k)
                tag[k] = m_chars[span.first + k];
            StrToUtf8(name, tag, sizeof(name));
            LogMsg(LOG_ERROR, "Invalid text fixup %s language %u position %u", name, m_language,
                   unsigned(position));
        }
    }

    // The table's entries grouped by their lowered first character (mod 64),
    // each group in table order, so the first match is the table's first.
    // inert: the entry writes nothing and is the first match for its name in
    // every language and position (the first of its name, for any language
    // and position).
    struct FixupIndex {
        uint8_t length[std::size(s_fixups)];
        // Group b is order[start[b]] up to but not including order[start[b + 1]]; the 65th entry
        // closes the last group.
        uint8_t start[65];
        uint8_t order[std::size(s_fixups)];
        bool inert[std::size(s_fixups)];
    };
    // Entry numbers and group bounds are stored in single bytes.
    static_assert(std::size(s_fixups) < 256);

    // Built on the first call, which the language makes safe between threads, and read-only after
    // that. A counting sort: count each group, sum the counts into starts, then place the entries.
    static const FixupIndex& Index() {
        static const FixupIndex s_index = [] {
            FixupIndex index{};
            unsigned counts[64] = {};
            for (size_t i = 0; i < std::size(s_fixups); ++i) {
                index.length[i] = uint8_t(std::char_traits<char16_t>::length(s_fixups[i].name));
                // Different characters can share a group: 'b' is 98 and the quote is 34, and 98 &
                // 63 is also 34. Find therefore compares the first character itself as well.
                ++counts[Lower(s_fixups[i].name[0]) & 63];
            }
            for (unsigned b = 0; b < 64; ++b)
                index.start[b + 1] = uint8_t(index.start[b] + counts[b]);
            unsigned placed[64] = {};
            for (size_t i = 0; i < std::size(s_fixups); ++i) {
                const unsigned b = Lower(s_fixups[i].name[0]) & 63;
                // Entries are placed in table order, which keeps the first match in a group the
                // first in the table.
                index.order[index.start[b] + placed[b]++] = uint8_t(i);
            }
            for (size_t i = 0; i < std::size(s_fixups); ++i) {
                const Fixup& fixup = s_fixups[i];
                bool first = true;
                // An earlier entry with the same name could be found instead of this one in some
                // language or position, so it rules out the flag.
                for (size_t k = 0; k < i; ++k)
                    first = first && !NameEquals(s_fixups[k].name, index.length[k], fixup.name);
                // "m" and "plur" qualify. "nosep" does not, because it matches in one position,
                // and "sep" does not, because it writes text.
                index.inert[i] =
                    first && fixup.language == ANY_LANGUAGE && fixup.position == EITHER &&
                    (fixup.type == MARKER || fixup.type == BOUNDARY || fixup.tag == NUL);
            }
            return index;
        }();
        return s_index;
    }

    // Returns the first entry that fits name, language and position, or null. An empty name, as in
    // "[]", matches nothing.
    const Fixup* Find(size_t first, size_t term, uint32_t language, Pos position) const {
        const size_t length = term - first;
        if (!length)
            return nullptr;
        const FixupIndex& index = Index();
        const char16_t head = Lower(m_chars[first]);
        const unsigned bucket = head & 63;
        for (unsigned k = index.start[bucket]; k < index.start[bucket + 1]; ++k) {
            const unsigned i = index.order[k];
            const Fixup& fixup = s_fixups[i];
            // The cheap tests on length and first character come before the full comparison of
            // names.
            if (index.length[i] == length && Lower(fixup.name[0]) == head &&
                (fixup.language == language || fixup.language == ANY_LANGUAGE) &&
                (fixup.position == position || fixup.position == EITHER) &&
                NameEquals(m_chars + first, length, fixup.name))
                return &fixup;
        }
        return nullptr;
    }

    // Copies the text as written, without the escaping backslashes and
    // without the control words the decode leaves between parts.
    void CopyPlain(size_t i, size_t term) {
        while (i < term) {
            size_t k = i;
            // Appends the longest run of ordinary units in one go and stops at a backslash or
            // control word.
            while (k < term && m_chars[k] != u'\\' && m_chars[k] >= TEXT_STRING_CHAR_FIRST)
                ++k;
            m_out->Append(m_chars + i, unsigned(k - i));
            if (k == term)
                return;
            // Steps over the backslash to the unit it protects. A backslash that is last in the
            // range protects nothing and is itself copied.
            if (m_chars[k] == u'\\' && k + 1 < term)
                ++k;
            // An escaped control word is dropped like a bare one.
            if (m_chars[k] >= TEXT_STRING_CHAR_FIRST)
                m_out->Add(m_chars[k]);
            i = k + 1;
        }
    }

    // Writes without removing escapes. The output is not scanned again, so a "[" written for
    // [lbracket] cannot open a tag.
    void Write(const char16_t* text) {
        m_out->Append(text, unsigned(std::char_traits<char16_t>::length(text)));
    }

    // Null for other spans and also for tags without a match, so the scans pass over both alike.
    const Fixup* TagAt(size_t s) const {
        return m_spans[s].type == SPAN_TAG ? m_spans[s].fixup : nullptr;
    }
    // An article or boundary marks where the next noun begins, so markers beyond it belong to
    // something else. Accepts null.
    static bool Stops(const Fixup* fixup) {
        return fixup && (fixup->type == BOUNDARY || fixup->type == ARTICLE);
    }
    bool StartsWithNonDigit(size_t s) const {
        const char16_t ch = m_chars[m_spans[s].first];
        return !(ch >= u'0' && ch <= u'9');
    }

    // The nearest number marker before the tag decides, and with none the answer is singular. From
    // [s] in "250[plur] Coin[s]" the scan meets [plur] and the ending is written; after "1[sing]"
    // it is not.
    bool PluralBefore() const {
        for (size_t s = m_index; s-- > 0;) {
            const Fixup* fixup = TagAt(s);
            if (!fixup)
                continue;
            if (Stops(fixup) || fixup->tag == SING)
                return false;
            if (fixup->tag == P || fixup->tag == PM || fixup->tag == PF || fixup->tag == PN ||
                fixup->tag == PLUR)
                return true;
        }
        return false;
    }

    // Gender and number of what follows, up to the next boundary or article.
    Gender GenderAfter(bool withNumber) const {
        // The first gender marker wins, while the number follows the last number marker that
        // counts.
        int gender = -1;
        bool plural = false;
        bool wordPassed = false;
        for (size_t s = m_index + 1; s < m_spans.size(); ++s) {
            // A number such as "250" does not count as a word here, so the [plur] behind it still
            // applies to the noun that follows.
            if (m_spans[s].type == SPAN_WORD && StartsWithNonDigit(s))
                wordPassed = true;
            const Fixup* fixup = TagAt(s);
            if (!fixup)
                continue;
            if (Stops(fixup))
                break;
            const Tag tag = fixup->tag;
            if (gender < 0 && (tag == M || tag == PM))
                gender = MASC;
            else if (gender < 0 && (tag == F || tag == PF))
                gender = FEM;
            else if (gender < 0 && (tag == N || tag == PN))
                gender = NEUT;
            // The number is not wanted, so later markers cannot change the result.
            if (!withNumber && gender >= 0)
                break;
            if (tag == PM || tag == PF || tag == PN || tag == P || (tag == PLUR && !wordPassed))
                plural = true;
            else if (tag == SING)
                plural = false;
        }
        // Without a gender marker the neuter is used; French then shows both forms and German
        // "das".
        if (gender < 0)
            gender = NEUT;
        // FEM is 1, so a feminine plural gives 1 + 3 = 4, PFEM.
        return Gender(withNumber && plural ? gender + 3 : gender);
    }

    // Unlike in GenderAfter, the first number marker that counts settles the answer. A [plur]
    // behind a word that does not start with a digit is passed over.
    bool PluralAfter() const {
        bool wordPassed = false;
        for (size_t s = m_index + 1; s < m_spans.size(); ++s) {
            if (m_spans[s].type == SPAN_WORD && StartsWithNonDigit(s))
                wordPassed = true;
            const Fixup* fixup = TagAt(s);
            if (!fixup)
                continue;
            if (Stops(fixup) || fixup->tag == SING)
                return false;
            const Tag tag = fixup->tag;
            if (tag == P || tag == PM || tag == PF || tag == PN)
                return true;
            if (tag == PLUR && !wordPassed)
                return true;
        }
        return false;
    }

    // Looks for a marker within the noun that follows, up to the next article or boundary.
    bool MarkerAfter(Tag marker) const {
        for (size_t s = m_index + 1; s < m_spans.size(); ++s) {
            const Fixup* fixup = TagAt(s);
            if (Stops(fixup))
                return false;
            if (fixup && fixup->tag == marker)
                return true;
        }
        return false;
    }

    // The next word span after the tag, or null.
    const Span* NextWord() const {
        // Boundaries do not end this search. Names inside tags and markup are not word spans, so
        // they are skipped.
        for (size_t s = m_index + 1; s < m_spans.size(); ++s) {
            if (m_spans[s].type == SPAN_WORD)
                return &m_spans[s];
        }
        return nullptr;
    }

    // Takes the last word off the output, back to the first unit that is not a word character.
    void TrimWord() {
        while (m_out->Count() && IsWordChar(m_out->Top()))
            m_out->Pop();
    }

    // Replaces the word before the tag: for Actor[f:"Actress"] the output ends in "Actor", which
    // is removed before "Actress" is copied. After "War Chief" just "Chief" would go.
    void WriteArgument(const Span& span) {
        TrimWord();
        CopyPlain(span.argFirst, span.argTerm);
    }

    // Lower folds ASCII alone, so the accented vowels here match in small letters.
    static bool IsVowel(char16_t ch) {
        switch (Lower(ch)) {
            case u'a':
            case u'e':
            case u'i':
            case u'o':
            case u'u':
            case u'\u00E0':
            case u'\u00E4':
            case u'\u00E8':
            case u'\u00EB':
            case u'\u00EC':
            case u'\u00EF':
            case u'\u00F2':
            case u'\u00F6':
            case u'\u00F9':
            case u'\u00FC':
                return true;
            default:
                return false;
        }
    }

    // Dispatches a matched tag to its rule. The rules append to the output or edit its end, and
    // may set m_dropSpace.
    void Apply(const Span& span) {
        const Tag tag = span.fixup->tag;
        switch (tag) {
            case LBRACKET:
                return Write(u"[");
            case RBRACKET:
                return Write(u"]");
            case SEP:
                return Separator();
            case FEMALE_FORM:
                if (FemaleReferent())
                    WriteArgument(span);
                return;
            case PLURAL_FORM:
            case PLURAL_FORM_PL:
                if (PluralBefore())
                    WriteArgument(span);
                return;
            case EN_THE:
            case EN_AN:
                return English(tag);
            case EN_S:
            case FR_S:
            case FR_X:
            case DE_S:
            case DE_E:
            case DE_N:
            case DE_EN:
            case DE_ER:
            case ES_S:
            case ES_ES:
                // The tag's own text is the ending, so "Coin[s]" gives "Coins" in the plural. A
                // matched tag is closed, which makes cutting one unit from each side correct.
                if (PluralBefore())
                    CopyPlain(span.first + 1, span.term - 1);
                return;
            case FR_AL:
                // "cheval[al]" shows as "chevaux": the "al" ending becomes "aux".
                if (PluralBefore() && m_out->Count() >= 2 && Lower(m_out->Top()) == u'l' &&
                    Lower((*m_out)[m_out->Count() - 2]) == u'a') {
                    // "cheval" has six letters; cutting to four leaves "chev", and "aux" completes
                    // it. A word that does not end in "al" stays unchanged.
                    m_out->Trim(m_out->Count() - 2);
                    Write(u"aux");
                }
                return;
            case KO_I:
            case KO_EUN:
            case KO_EUL:
            case KO_GWA:
            case KO_EURO:
                return Korean(tag);
            case FR_LE:
            case FR_UN:
                return French(tag);
            case DE_DER:
            case DE_DEN:
            case DE_DEM:
            case DE_DES:
            case DE_EIN:
            case DE_EINEN:
            case DE_EINEM:
            case DE_EINES:
                return German(tag);
            case IT_E:
            case IT_I:
            case IT_A:
            case IT_HI:
            case IT_DROP:
                return ItalianEnding(span);
            case IT_IL:
            case IT_UN:
                return Italian(tag);
            case ES_EL:
            case ES_UN:
                return Spanish(tag);
            default:
                return;  // markers, "null" and boundaries write nothing
        }
    }

    // Writes the thousands separator unless a [nosep] stands earlier in the same unbroken run of
    // words, tags and markup. "[nosep]1234[sep]567" gives "1234567"; without the marker the
    // separator appears.
    void Separator() {
        for (size_t s = m_index; s-- > 0;) {
            const Span& span = m_spans[s];
            if (span.type == SPAN_OTHER)
                break;
            if (span.type != SPAN_TAG)
                continue;
            if (span.fixup && span.fixup->tag == NOSEP)
                return;
            // A boundary or an unmatched tag cuts off the search, so a [nosep] before it has no
            // effect.
            if (!span.fixup || span.fixup->type == BOUNDARY)
                break;
        }
        // French, German, Italian and Spanish use the point; other languages take the comma.
        Write(m_language >= FR && m_language <= ES ? u"." : u",");
    }

    // Searches the whole text from its start, not from the tag. The first mref or fref decides for
    // each gendered form; the caller's gender is the fallback.
    bool FemaleReferent() const {
        for (const Span& span : m_spans) {
            if (span.fixup && span.fixup->tag == FREF)
                return true;
            if (span.fixup && span.fixup->tag == MREF)
                return false;
        }
        return m_gender == 1;
    }

    // A [u] marker in the noun that follows means no article. The blank after the tag goes too, so
    // that no double or leading blank is left.
    bool NoArticle() {
        if (!MarkerAfter(U))
            return false;
        m_dropSpace = true;
        return true;
    }

    void English(Tag tag) {
        // Names and nouns marked [u] take neither "the" nor "a".
        if (MarkerAfter(PROPER) || MarkerAfter(U)) {
            m_dropSpace = true;
            return;
        }
        if (tag == EN_THE)
            return Write(u"the");
        const Span* word = NextWord();
        // With no word to judge by, both forms are shown.
        if (!word)
            return Write(u"a(n)");
        // Decides by the first character: vowels and the digit 8, as in "an 8", take "an", the
        // rest "a".
        const char16_t ch = Lower(m_chars[word->first]);
        const bool an =
            ch == u'a' || ch == u'e' || ch == u'i' || ch == u'o' || ch == u'u' || ch == u'8';
        Write(an ? u"an" : u"a");
    }

    void French(Tag tag) {
        if (NoArticle())
            return;
        // Before a noun marked [proper] the indefinite tag skips this block and takes the definite
        // forms below.
        if (tag == FR_UN && !MarkerAfter(PROPER)) {
            if (PluralAfter())
                return Write(u"des");
            const Gender gender = GenderAfter(false);
            return Write(gender == MASC ? u"un" : gender == FEM ? u"une" : u"un(e)");
        }
        // The plural comes before the vowel test, because "les" is not shortened.
        if (PluralAfter())
            return Write(u"les");
        if (const Span* word = NextWord()) {
            const char16_t ch = Lower(m_chars[word->first]);
            // "[le] arc[m]" becomes "l'arc": the article is shortened and the blank after the tag
            // dropped.
            if (ch == u'a' || ch == u'e' || ch == u'i' || ch == u'o' || ch == u'u' || ch == u'y') {
                m_dropSpace = true;
                return Write(u"l'");
            }
        }
        // With no masculine or feminine marker, both forms are shown.
        const Gender gender = GenderAfter(false);
        Write(gender == MASC ? u"le" : gender == FEM ? u"la" : u"le(la)");
    }

    void German(Tag tag) {
        if (NoArticle())
            return;
        // Rows follow the tag order from DE_DER to DE_EINES; columns are masculine, feminine,
        // neuter and plural. Null marks the missing plural of "ein".
        static const char16_t* const s_forms[8][4] = {
            {u"der", u"die", u"das", u"die"},        {u"den", u"die", u"das", u"die"},
            {u"dem", u"der", u"dem", u"den"},        {u"des", u"der", u"des", u"der"},
            {u"ein", u"eine", u"ein", nullptr},      {u"einen", u"eine", u"ein", nullptr},
            {u"einem", u"einer", u"einem", nullptr}, {u"eines", u"einer", u"eines", nullptr},
        };
        unsigned row = unsigned(tag - DE_DER);
        // Before a proper name the indefinite row gives way to the definite row of the same case:
        // "einen" is row 5 and becomes row 1, "den".
        if (row >= 4 && MarkerAfter(PROPER))
            row -= 4;
        // GenderAfter(false) returns 0 to 2, so column 3 is free for the plural.
        const unsigned column = PluralAfter() ? 3 : unsigned(GenderAfter(false));
        // An indefinite plural has no article, so the blank after the tag is removed as well.
        if (!s_forms[row][column]) {
            m_dropSpace = true;
            return;
        }
        Write(s_forms[row][column]);
    }

    // Exchanges the final vowel for the tag's text: "spada[e]" loses its "a" and becomes "spade".
    // The tag [_] just removes the vowel, and a word that ends in another letter keeps its form.
    void ItalianEnding(const Span& span) {
        if (!PluralBefore() || !m_out->Count() || !IsVowel(m_out->Top()))
            return;
        m_out->Pop();
        if (span.fixup->tag != IT_DROP)
            CopyPlain(span.first + 1, span.term - 1);
    }

    // Sorts the next word by its opening letters: 0 plain consonant, 1 vowel, "h" or "y", 2 the
    // openings that take "lo" and "uno", 3 no word. The first three are rows of the tables in
    // Italian.
    unsigned ItalianClass() const {
        const Span* word = NextWord();
        if (!word)
            return 3;
        const char16_t c0 = Lower(m_chars[word->first]);
        // Zero stands for a word of one unit, and the tests below check for it.
        const char16_t c1 = word->first + 1 < word->term ? Lower(m_chars[word->first + 1]) : 0;
        // Has to come before the vowel test, which would put an "i" before another vowel into
        // class 1.
        if ((c0 == u'i' || c0 == u'\u00EC' || c0 == u'\u00EF') && c1 && IsVowel(c1))
            return 2;
        if (IsVowel(c0) || c0 == u'h' || c0 == u'y')
            return 1;
        // "scudo" opens with "s" and a consonant and gives 2, "lo scudo"; "sole" falls through to
        // 0, "il sole".
        if ((c0 == u'g' && c1 == u'n') || (c0 == u'p' && (c1 == u'n' || c1 == u's')) ||
            c0 == u'x' || c0 == u'z' ||
            (c0 == u's' && c1 && !IsVowel(c1) && IsWordChar(c1) && !(c1 >= u'0' && c1 <= u'9')))
            return 2;
        return 0;
    }

    void Italian(Tag tag) {
        if (NoArticle())
            return;
        // A proper name takes the definite article in place of the indefinite one.
        if (tag == IT_UN && MarkerAfter(PROPER))
            tag = IT_IL;
        const unsigned cls = ItalianClass();
        // Class 3 has no table row, so nothing is written; the blank after the tag stays.
        if (cls == 3)
            return;
        // Number is included here, so the result runs from 0 to 5 and fits the six columns of
        // s_un.
        const Gender gender = GenderAfter(true);
        if (tag == IT_UN) {
            static const char16_t* const s_un[3][6] = {
                {u"un", u"una", u"un", u"dei", u"delle", u"un"},
                {u"un", u"un'", u"un", u"degli", u"delle", u"un"},
                {u"uno", u"una", u"uno", u"degli", u"delle", u"uno"},
            };
            // The form "un'" is written against the next word.
            if (cls == 1 && gender == FEM)
                m_dropSpace = true;
            return Write(s_un[cls][gender]);
        }
        static const char16_t* const s_il[3][4] = {
            {u"il", u"la", u"i", u"le"},
            {u"l'", u"l'", u"gli", u"le"},
            {u"lo", u"la", u"gli", u"le"},
        };
        // The definite table has four columns: masculine, feminine and their plurals. The neuter
        // values use the masculine singular.
        const unsigned column = gender == FEM ? 1 : gender == PMASC ? 2 : gender == PFEM ? 3 : 0;
        // In class 1 the two singular columns hold "l'", which takes no blank: "[il] arco[m]"
        // gives "l'arco".
        if (cls == 1 && column < 2)
            m_dropSpace = true;
        Write(s_il[cls][column]);
    }

    // Works as Italian does, but the choice rests on gender and number alone, not on the next
    // word's opening. Values without a form of their own fall to the last one, "un" or "el".
    void Spanish(Tag tag) {
        if (NoArticle())
            return;
        if (tag == ES_UN && MarkerAfter(PROPER))
            tag = ES_EL;
        const Gender gender = GenderAfter(true);
        if (tag == ES_UN)
            return Write(gender == PFEM    ? u"unas"
                         : gender == FEM   ? u"una"
                         : gender == PMASC ? u"unos"
                                           : u"un");
        Write(gender == PFEM ? u"las" : gender == FEM ? u"la" : gender == PMASC ? u"los" : u"el");
    }

    // Picks the particle by whether the word before it ends in a consonant or a vowel. It reads
    // the source text, not the output, so endings added by earlier tags play no part.
    void Korean(Tag tag) {
        int sound = -1;  // 1 consonant, 0 vowel
        for (size_t s = m_index; s-- > 0;) {
            if (m_spans[s].type != SPAN_WORD)
                continue;
            const char16_t ch = m_chars[m_spans[s].term - 1];
            // Hangul syllables are laid out in blocks of 28 by final consonant, with 0 for none.
            // U+AC00 gives 0, a vowel ending; U+AC01 gives 1, a consonant.
            if (ch >= 0xAC00 && ch <= 0xD7A3)
                sound = (ch - 0xAC00) % 28 != 0;
            else if (ch >= u'0' && ch <= u'9')
                sound = ch == u'2' || ch == u'4' || ch == u'5' || ch == u'9' ? 0 : 1;
            // The nearest word settles it, even when its last character is neither Hangul nor a
            // digit and sound stays -1.
            break;
        }
        // Rows follow the tags from KO_I to KO_EURO; columns are the form after a consonant, after
        // a vowel, and both together when the sound is unknown.
        static const char16_t* const s_forms[5][3] = {
            {u"\uC774", u"\uAC00", u"\uC774(\uAC00)"},
            {u"\uC740", u"\uB294", u"\uC740(\uB294)"},
            {u"\uC744", u"\uB97C", u"\uC744(\uB97C)"},
            {u"\uACFC", u"\uC640", u"\uACFC(\uC640)"},
            {u"\uC73C\uB85C", u"\uB85C", u"(\uC73C)\uB85C"},
        };
        Write(s_forms[tag - KO_I][sound == 1 ? 0 : sound == 0 ? 1 : 2]);
    }
};

}  // namespace

// Rewrites chars into out, which ends with a zero. Since out is emptied before chars is read,
// chars must not point into it.
void TextFixup(const char16_t* chars, size_t count, uint32_t language, uint32_t gender,
               TextBuffer* out) {
    ASSERT_TEXT(count < UINT32_MAX, "spans hold 32-bit places; decoded texts are far shorter");
    // One list per thread, cleared but not freed, so later decodes reuse its storage.
    thread_local std::vector<Span> t_spans;
    CFixup(chars, count, language, gender, out, &t_spans).Run();
    t_spans.clear();
}
