// The edit control's text model. See CtlEditModel.h.
#include "Engine/Controls/CtlEditModel.h"

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Space.h"

#include <cstring>

namespace {

// Buffer capacities are rounded up to a multiple of this many units, so a run of single typed
// characters seldom needs a new block.
constexpr uint32_t CTL_EDIT_BUFFER_STEP = 128;
// Units of a composition the maximum does not count: the input method's
// longest composition string.
constexpr uint32_t CTL_EDIT_MAX_COMPOSITION = 255;
// U+FFFD stands in for half of a surrogate pair whose other half is absent, so the stored text
// stays valid UTF-16.
constexpr char16_t CTL_EDIT_REPLACEMENT = 0xfffd;
// An unallocated buffer points here, so m_data is a readable zero-terminated string from the
// start. Its m_capacity is 0, which keeps the destructor and Reserve from freeing this static
// storage.
char16_t s_ctlEditEmpty[1] = {0};

// UTF-16 writes a character above U+FFFF as two units: a high one in d800..dbff, then a low one in
// dc00..dfff. The model's positions count units, so its methods use these two tests to avoid
// splitting such a pair.
bool CtlEditIsHigh(char16_t ch) {
    return ch >= 0xd800 && ch < 0xdc00;
}
bool CtlEditIsLow(char16_t ch) {
    return ch >= 0xdc00 && ch < 0xe000;
}

// Zeroes storage in a way the compiler keeps even right before a free.
void CtlEditWipe(char16_t* data, uint32_t units) {
    volatile char16_t* at = data;
    for (uint32_t i = 0; i < units; ++i)
        at[i] = 0;
}

uint32_t CtlEditAbsDiff(uint32_t a, uint32_t b) {
    return a < b ? b - a : a - b;
}

}  // namespace

// Decides whether one unit may stand between prev and next, and rewrites it on the way; 0 for prev
// means the start of the text. *ch is already rewritten when false is returned, so a caller uses
// it only after true.
bool CtlEditFilterChar(uint32_t styles, char16_t prev, char16_t next, char16_t* ch) {
    char16_t c = *ch;
    // Control characters become spaces before the other rules see them: a tab (9) turns into 32
    // and is then judged as white space. A line feed survives in a multi-line edit.
    if ((c < 32 || c == 127) && !(c == 10 && (styles & CTL_EDIT_STYLE_MULTILINE)))
        c = 32;
    // With both case bits set the two combine into a third mode: upper case at the start and after
    // white space, lower case elsewhere, so "hELLO wORLD" becomes "Hello World".
    const uint32_t caseBits = styles & (CTL_EDIT_STYLE_LOWERCASE | CTL_EDIT_STYLE_UPPERCASE);
    if (caseBits == CTL_EDIT_STYLE_LOWERCASE) {
        c = CharToLowerAscii(c);
    } else if (caseBits == CTL_EDIT_STYLE_UPPERCASE) {
        c = CharToUpperAscii(c);
    } else if (caseBits) {
        c = (prev == 0 || CtlEditIsSpace(prev)) ? CharToUpperAscii(c) : CharToLowerAscii(c);
    }
    *ch = c;
    if (!(styles & (CTL_EDIT_STYLE_ALPHA | 0xf00000)))
        return true;
    if ((styles & CTL_EDIT_STYLE_NO_NEWLINE) && c == 10)
        return false;
    if ((styles & CTL_EDIT_STYLE_NO_WHITESPACE) && CtlEditIsSpace(c))
        return false;
    // White space is refused at the start and next to other white space, which leaves single
    // separators between words. An accepted one becomes a plain space and returns here, before the
    // letter and digit test below would refuse it.
    if ((styles & CTL_EDIT_STYLE_MULTIWORD) && CtlEditIsSpace(c)) {
        if (prev == 0 || CtlEditIsSpace(prev) || CtlEditIsSpace(next))
            return false;
        *ch = 32;
        return true;
    }
    if (!(styles & (CTL_EDIT_STYLE_ALPHA | CTL_EDIT_STYLE_NUMERIC)))
        return true;
    // The two styles add up: with both set a letter or a digit passes, with one set just its own
    // kind.
    return ((styles & CTL_EDIT_STYLE_ALPHA) && CharIsLetter(c)) ||
           ((styles & CTL_EDIT_STYLE_NUMERIC) && c >= '0' && c <= '9');
}

// Fills out with a copy that holds no zero units and no unpaired surrogates; what out held before
// is discarded, and a null text gives an empty result. Style rules are not applied here: the
// callers run Refilter once the text is in the model.
void CtlEditCleanText(const char16_t* text, uint32_t count, bool dropCr, TArray<char16_t>* out) {
    out->SetCount(0);
    for (uint32_t i = 0; text && i < count; ++i) {
        const char16_t c = text[i];
        if (c == 0)
            continue;
        // A carriage return goes only when a line feed follows. Left in, it would be turned into a
        // space by the filter, and each pasted line would end with one.
        if (dropCr && c == 13 && i + 1 < count && text[i + 1] == 10)
            continue;
        if (CtlEditIsHigh(c) && i + 1 < count && CtlEditIsLow(text[i + 1])) {
            out->Add(c);
            out->Add(text[++i]);
        } else if (CtlEditIsHigh(c) || CtlEditIsLow(c)) {
            out->Add(CTL_EDIT_REPLACEMENT);
        } else {
            out->Add(c);
        }
    }
}

// ---------------------------------------------------------------------------
// Storage

CCtlEditBuffer::CCtlEditBuffer() : m_data(s_ctlEditEmpty) {}

// The whole capacity is wiped, not just the current length, before the block is freed.
CCtlEditBuffer::~CCtlEditBuffer() {
    if (m_capacity) {
        CtlEditWipe(m_data, m_capacity);
        MemFree(m_data);
    }
}

// units includes the terminator. Capacity is rounded up, so 127 characters plus one more ask for
// 129 units and get 256.
void CCtlEditBuffer::Reserve(uint32_t units) {
    if (units <= m_capacity)
        return;
    const uint32_t capacity =
        (units + CTL_EDIT_BUFFER_STEP - 1) / CTL_EDIT_BUFFER_STEP * CTL_EDIT_BUFFER_STEP;
    // Never grown in place: the old block is wiped before it goes back.
    auto* data = static_cast<char16_t*>(
        MemAlloc(size_t(capacity) * sizeof(char16_t), 0, __FILE__, __LINE__));
    // The extra unit is the terminator; on the first allocation it comes from the static empty
    // string.
    std::memcpy(data, m_data, (size_t(m_length) + 1) * sizeof(char16_t));
    if (m_capacity) {
        CtlEditWipe(m_data, m_capacity);
        MemFree(m_data);
    }
    m_data = data;
    m_capacity = capacity;
}

// text must not point into this buffer: Reserve may free the old block, and the tail is moved
// before text is read.
void CCtlEditBuffer::Insert(uint32_t at, const char16_t* text, uint32_t count) {
    ASSERT_TEXT(at <= m_length, "at <= m_length");
    if (!count)
        return;
    Reserve(m_length + count + 1);
    // The tail moves together with its terminator, so the string stays terminated without a
    // separate write.
    std::memmove(m_data + at + count, m_data + at, (size_t(m_length - at) + 1) * sizeof(char16_t));
    std::memcpy(m_data + at, text, size_t(count) * sizeof(char16_t));
    m_length += count;
}

void CCtlEditBuffer::Erase(uint32_t at, uint32_t count) {
    ASSERT_TEXT(at <= m_length && count <= m_length - at, "at + count <= m_length");
    if (!count)
        return;
    std::memmove(m_data + at, m_data + at + count,
                 (size_t(m_length - at - count) + 1) * sizeof(char16_t));
    // Closing the gap leaves old characters behind the new terminator. With length 5 and 2 units
    // erased, the terminator lands at 3 and units 4 and 5 are zeroed.
    CtlEditWipe(m_data + m_length - count + 1, count);
    m_length -= count;
}

// ---------------------------------------------------------------------------
// The model

uint32_t CCtlEditModel::Next(uint32_t index) const {
    if (index >= Length())
        return Length();
    // Reading index + 1 is fine even for the last character, since the terminator is there. With a
    // pair at 3 and 4, Next(3) is 5.
    return (CtlEditIsHigh(m_text.At(index)) && CtlEditIsLow(m_text.At(index + 1))) ? index + 2
                                                                                   : index + 1;
}

uint32_t CCtlEditModel::Prev(uint32_t index) const {
    if (index == 0)
        return 0;
    // One unit back may land on the low half of a pair; Boundary then takes one more step. With a
    // pair at 3 and 4, Prev(5) is 3.
    return Boundary(index - 1);
}

// Snaps a position to a character boundary: past the end becomes the length, and the middle of a
// pair moves down to its start.
uint32_t CCtlEditModel::Boundary(uint32_t index) const {
    if (index > Length())
        return Length();
    if (index > 0 && index < Length() && CtlEditIsLow(m_text.At(index)) &&
        CtlEditIsHigh(m_text.At(index - 1)))
        return index - 1;
    return index;
}

// Tells how many units can go in if they replace the selection. The terminator counts towards the
// maximum, so a maximum of 11 holds 10 units; with 10 present and 3 selected the room is 3. The
// sums are 64-bit so that a huge maximum cannot overflow.
uint32_t CCtlEditModel::Room() const {
    // The counted length: a composition's units (up to the longest an input
    // method makes) are not counted while it is in the text.
    uint64_t count = uint64_t(Length()) + 1;
    if (m_composing) {
        const uint32_t range = CtlEditAbsDiff(m_caret, m_anchor);
        count -= range < CTL_EDIT_MAX_COMPOSITION ? range : CTL_EDIT_MAX_COMPOSITION;
    }
    const uint64_t available = uint64_t(SelHigh() - SelLow()) + m_maxChars;
    return available > count ? uint32_t(available - count) : 0;
}

// Runs the stored text through the filter again and keeps caret and anchor on their characters.
// With settingMode false it works only for styles whose verdict depends on neighbours or case,
// since an edit can change those for text already there. A running composition is left alone.
void CCtlEditModel::Refilter(bool settingMode) {
    if (m_composing ||
        !(settingMode || (styles & (CTL_EDIT_STYLE_MULTIWORD | CTL_EDIT_STYLE_LOWERCASE |
                                    CTL_EDIT_STYLE_UPPERCASE))))
        return;
    for (uint32_t i = 0; i < Length();) {
        const uint32_t end = Next(i);
        char16_t ch = m_text.At(i);
        const char16_t prev = i ? m_text.At(i - 1) : 0;
        if (end - i == 1 && CtlEditFilterChar(styles, prev, m_text.At(end), &ch)) {
            m_text.Set(i, ch);
            i = end;
            continue;
        }
        if (end - i == 2) {
            // A pair stands or falls by its first unit; case rules leave it alone.
            char16_t first = ch;
            if (CtlEditFilterChar(styles & ~(CTL_EDIT_STYLE_LOWERCASE | CTL_EDIT_STYLE_UPPERCASE),
                                  prev, m_text.At(end), &first)) {
                i = end;
                continue;
            }
        }
        const uint32_t units = end - i;
        // i does not advance after a removal, so the unit that moves in is judged next against the
        // same prev. In "a  b" with the multi-word style the first space goes because a space
        // follows, and the second then stays between a and b.
        m_text.Erase(i, units);
        // A position behind the removed units moves down with its text; one inside them falls back
        // to i.
        if (m_caret > i)
            m_caret = m_caret - i >= units ? m_caret - units : i;
        if (m_anchor > i)
            m_anchor = m_anchor - i >= units ? m_anchor - units : i;
    }
}

// Cuts the text to the maximum, then pulls caret, anchor and clauses back inside it. With a
// maximum of 11, 13 units of which 5 are being composed count as 9 and stay; once the composition
// is completed they count as 14 and are cut to 10.
void CCtlEditModel::Limit() {
    uint64_t count = uint64_t(Length()) + 1;
    if (m_composing) {
        const uint32_t range = CtlEditAbsDiff(m_caret, m_anchor);
        count -= range < CTL_EDIT_MAX_COMPOSITION ? range : CTL_EDIT_MAX_COMPOSITION;
    }
    if (count > m_maxChars) {
        uint32_t length = m_maxChars - 1;
        if (length > Length())
            length = Length();
        if (length && CtlEditIsHigh(m_text.At(length - 1)))
            --length;  // never half a pair
        m_text.Truncate(length);
    }
    if (m_caret > Length())
        m_caret = Length();
    if (m_anchor > Length())
        m_anchor = Length();
    // Walks backwards because Delete shifts the later entries. At length 10 a clause 8..12 is
    // shortened to 8..10, and one 11..12 is dropped.
    for (uint32_t i = m_clauses.Count(); i-- > 0;) {
        CtlEditClause& clause = m_clauses[i];
        if (clause.end > Length())
            clause.end = Length();
        if (clause.start > clause.end)
            m_clauses.Delete(i);
    }
}

// Replaces the selection and leaves the caret after the new text; with count 0 it just removes the
// selection. Neither the filter nor the maximum is applied here, so callers check Room first and
// run Refilter and Limit after.
uint32_t CCtlEditModel::Insert(const char16_t* text, uint32_t count) {
    const uint32_t low = SelLow();
    m_text.Erase(low, SelHigh() - low);
    m_text.Insert(low, text, count);
    m_caret = m_anchor = low + count;
    return CTL_EDIT_CHANGED_TEXT | CTL_EDIT_CHANGED_SELECTION;
}

uint32_t CCtlEditModel::Type(char16_t ch) {
    char16_t units[2] = {ch, 0};
    uint32_t count = 1;
    uint32_t changed = 0;
    if (CtlEditIsHigh(ch)) {
        // The first half of a pair waits for its second.
        const char16_t pending = m_pendingHigh;
        m_pendingHigh = ch;
        return pending ? Type(CTL_EDIT_REPLACEMENT) : 0;
    }
    if (CtlEditIsLow(ch)) {
        if (m_pendingHigh) {
            units[0] = m_pendingHigh;
            units[1] = ch;
            count = 2;
        } else {
            units[0] = CTL_EDIT_REPLACEMENT;
        }
        m_pendingHigh = 0;
    } else if (m_pendingHigh) {
        // Cleared before the nested call, which would otherwise find it still set and call itself
        // without end. The lone half goes in as U+FFFD, ahead of ch.
        m_pendingHigh = 0;
        changed = Type(CTL_EDIT_REPLACEMENT);
    }
    // Tested after the step above, so a zero still flushes a waiting half but inserts nothing
    // itself.
    if (ch == 0)
        return changed;
    if (m_composing) {
        // Completed first and then held to the maximum, so the room below is
        // that of the text as it now stands.
        CompleteComposition();
        Limit();
        changed |= CTL_EDIT_CHANGED_TEXT | CTL_EDIT_CHANGED_SELECTION;
    }
    // A pair goes in whole or not at all. Refusing before Insert also keeps the selection.
    if (Room() < count)
        return changed;
    if (count == 1) {
        const char16_t prev = m_caret ? m_text.At(m_caret - 1) : 0;
        if (!CtlEditFilterChar(styles, prev, m_text.At(m_caret), &units[0]))
            return changed;
    } else {
        char16_t first = units[0];
        if (!CtlEditFilterChar(styles & ~(CTL_EDIT_STYLE_LOWERCASE | CTL_EDIT_STYLE_UPPERCASE),
                               m_caret ? m_text.At(m_caret - 1) : 0, m_text.At(m_caret), &first))
            return changed;
    }
    changed |= Insert(units, count);
    // The new character can change the verdict on its neighbours: with both case bits set, a space
    // typed into "Ab" makes "A b", and this turns it into "A B".
    Refilter(false);
    Limit();
    return changed;
}

// Ends a composition ahead of an edit or a caret move. Its units begin to count towards the
// maximum at that moment, hence the Limit.
void CCtlEditModel::LeaveComposition() {
    if (!m_composing)
        return;
    CompleteComposition();
    Limit();
}

// Returns 0 when nothing is selected, which DeleteBack and DeleteForward take as the sign to
// remove one character instead.
uint32_t CCtlEditModel::DeleteSelection() {
    LeaveComposition();
    if (m_caret == m_anchor)
        return 0;
    const uint32_t low = SelLow();
    m_text.Erase(low, SelHigh() - low);
    m_caret = m_anchor = low;
    Limit();  // clauses of a composition stay inside the text
    return CTL_EDIT_CHANGED_TEXT | CTL_EDIT_CHANGED_SELECTION;
}

uint32_t CCtlEditModel::DeleteBack() {
    LeaveComposition();
    if (!DeleteSelection() && m_caret) {
        // Prev steps over both halves of a pair, so one call removes the whole character.
        const uint32_t from = Prev(m_caret);
        m_text.Erase(from, m_caret - from);
        m_caret = m_anchor = from;
    }
    Refilter(false);
    Limit();
    return CTL_EDIT_CHANGED_TEXT | CTL_EDIT_CHANGED_SELECTION;
}

uint32_t CCtlEditModel::DeleteForward() {
    LeaveComposition();
    if (!DeleteSelection() && m_caret < Length())
        m_text.Erase(m_caret, Next(m_caret) - m_caret);
    Refilter(false);
    Limit();
    return CTL_EDIT_CHANGED_TEXT | CTL_EDIT_CHANGED_SELECTION;
}

// With extend the anchor stays and the selection grows or shrinks; without it the anchor follows
// the caret.
uint32_t CCtlEditModel::Move(ECtlEditMove move, bool extend) {
    LeaveComposition();
    const uint32_t oldCaret = m_caret, oldAnchor = m_anchor;
    uint32_t caret = m_caret;
    switch (move) {
        case CTL_EDIT_MOVE_LEFT:
            // Without extend, a selection collapses to its low end instead of the caret taking a
            // step; a move to the right collapses it to the high end.
            if (!extend && m_caret != m_anchor) {
                m_caret = m_anchor = SelLow();
                return CTL_EDIT_CHANGED_SELECTION;
            }
            caret = Prev(caret);
            break;
        case CTL_EDIT_MOVE_RIGHT:
            if (!extend && m_caret != m_anchor) {
                m_caret = m_anchor = SelHigh();
                return CTL_EDIT_CHANGED_SELECTION;
            }
            caret = Next(caret);
            break;
        // Skips the white space before the caret, then the word before that: in "ab cd" it goes
        // from 5 to 3.
        case CTL_EDIT_MOVE_WORD_LEFT:
            while (caret > 0 && CtlEditIsSpace(m_text.At(caret - 1)))
                --caret;
            while (caret > 0 && !CtlEditIsSpace(m_text.At(caret - 1)))
                --caret;
            break;
        // Goes past the rest of the word and the white space after it: in "ab cd" it goes from 0
        // to 3.
        case CTL_EDIT_MOVE_WORD_RIGHT:
            if (caret < Length())
                ++caret;
            while (caret < Length() && !CtlEditIsSpace(m_text.At(caret)))
                ++caret;
            while (caret < Length() && CtlEditIsSpace(m_text.At(caret)))
                ++caret;
            break;
        case CTL_EDIT_MOVE_HOME:
            caret = 0;
            break;
        case CTL_EDIT_MOVE_END:
            caret = Length();
            break;
    }
    m_caret = Boundary(caret);
    if (!extend)
        m_anchor = m_caret;
    // The anchor is compared too: Home with the caret already at 0 still reports a change when it
    // drops a selection.
    return (m_caret != oldCaret || m_anchor != oldAnchor) ? CTL_EDIT_CHANGED_SELECTION : 0;
}

uint32_t CCtlEditModel::SelectAll() {
    return Select(Length(), 0);
}

uint32_t CCtlEditModel::Select(uint32_t caret, uint32_t anchor) {
    LeaveComposition();
    const uint32_t oldCaret = m_caret, oldAnchor = m_anchor;
    m_caret = Boundary(caret);
    m_anchor = Boundary(anchor);
    return (m_caret != oldCaret || m_anchor != oldAnchor) ? CTL_EDIT_CHANGED_SELECTION : 0;
}

// Finds both ends with the word moves, each starting from the same caret. The anchor is set last
// because Move without extend overwrites it. With the caret at 1 in "ab cd" this selects 0 to 3,
// the space included.
uint32_t CCtlEditModel::SelectWord() {
    LeaveComposition();
    const uint32_t start = m_caret;
    Move(CTL_EDIT_MOVE_WORD_LEFT, false);
    const uint32_t anchor = m_caret;
    m_caret = start;
    Move(CTL_EDIT_MOVE_WORD_RIGHT, false);
    m_anchor = anchor;
    return CTL_EDIT_CHANGED_SELECTION;
}

uint32_t CCtlEditModel::Paste(const char16_t* text, uint32_t count) {
    // Completed and limited first, so that Room measures the text with the composition's units
    // counted.
    CompleteComposition();
    Limit();
    const uint32_t room = Room();
    if (!room)
        return 0;
    TArray<char16_t> clean;
    CtlEditCleanText(text, count, true, &clean);
    // What does not fit is cut off the end. The cleaned text holds whole pairs, so a high half in
    // last place means the cut fell inside one, and it is dropped too.
    uint32_t units = clean.Count() < room ? clean.Count() : room;
    if (units && CtlEditIsHigh(clean[units - 1]))
        --units;
    uint32_t changed = Insert(clean.Ptr(), units);
    // The cleaned copy holds the password as well, so it is wiped before the array releases it.
    if (styles & CTL_EDIT_STYLE_PASSWORD)
        CtlEditWipe(clean.Ptr(), clean.Count());
    // The pasted units went in unfiltered, so the full filter runs whatever the styles.
    Refilter(true);
    Limit();
    return changed;
}

uint32_t CCtlEditModel::SetText(const char16_t* text, uint32_t count) {
    // The composition has to end first, because Refilter does nothing while one is active. The
    // waiting half of a pair is forgotten too, or it would join the next typed unit in the new
    // text.
    CompleteComposition();
    m_pendingHigh = 0;
    TArray<char16_t> clean;
    CtlEditCleanText(text, count, false, &clean);
    m_text.Assign(clean.Ptr(), clean.Count());
    if (styles & CTL_EDIT_STYLE_PASSWORD)
        CtlEditWipe(clean.Ptr(), clean.Count());
    m_caret = m_anchor = Length();
    Refilter(true);
    Limit();
    return CTL_EDIT_CHANGED_TEXT | CTL_EDIT_CHANGED_SELECTION;
}

uint32_t CCtlEditModel::SetMaxChars(uint32_t n) {
    // The terminator takes one place, so 1 is the smallest maximum and allows only an empty text.
    ASSERT_TEXT(n >= 1, "charCount >= 1");
    m_maxChars = n;
    const uint32_t length = Length();
    Limit();
    return length != Length() ? CTL_EDIT_CHANGED_TEXT | CTL_EDIT_CHANGED_SELECTION : 0;
}

// Takes over the input method's state: text replaces the whole contents, not just the composed
// part, and caret and anchor mark the composition's range, whose units Room and Limit leave
// uncounted up to 255.
uint32_t CCtlEditModel::Compose(uint32_t caret, uint32_t anchor, uint32_t cursor,
                                uint32_t composing, uint32_t target, const char16_t* text,
                                uint32_t length, const uint32_t* clauseWords,
                                uint32_t clauseCount) {
    m_pendingHigh = 0;
    TArray<char16_t> clean;
    // Positions stay as the input method gave them: a bad unit is replaced,
    // never dropped.
    for (uint32_t i = 0; text && i < length; ++i) {
        const char16_t c = text[i];
        if (CtlEditIsHigh(c) && i + 1 < length && CtlEditIsLow(text[i + 1])) {
            clean.Add(c);
            clean.Add(text[++i]);
        } else {
            clean.Add((c == 0 || CtlEditIsHigh(c) || CtlEditIsLow(c)) ? CTL_EDIT_REPLACEMENT : c);
        }
    }
    m_text.Assign(clean.Ptr(), clean.Count());
    m_caret = Boundary(caret);
    m_anchor = Boundary(anchor);
    m_cursor = Boundary(cursor);
    m_composing = composing ? 1 : 0;
    m_target = target;
    m_clauses.SetCount(0);
    for (uint32_t i = 0; m_composing && clauseWords && i < clauseCount; ++i) {
        if (m_clauses.Count() == CTL_EDIT_MAX_CLAUSES)
            break;
        // Each clause is three consecutive words, so clause 2 is read from words 6 to 8.
        CtlEditClause clause = {clauseWords[3 * i], clauseWords[3 * i + 1], clauseWords[3 * i + 2]};
        if (clause.start > clause.end || clause.attribute > 6)
            continue;  // reversed, or no element draws it
        if (clause.end > Length())
            clause.end = Length();
        // Checked again because the clamp can pull the end below the start: 11..12 in a text of 10
        // becomes 11..10.
        if (clause.start > clause.end)
            continue;
        m_clauses.Add(clause);
    }
    // Limit can shorten the text and clip the clauses again, so the cursor is clamped after it.
    Limit();
    if (m_cursor > Length())
        m_cursor = Length();
    return CTL_EDIT_CHANGED_TEXT | CTL_EDIT_CHANGED_SELECTION;
}

// Does not apply the maximum itself, though the units now count in full; the callers run Limit
// afterwards. Without a composition, caret and anchor keep their places.
void CCtlEditModel::CompleteComposition() {
    // Caret and anchor held the composition's range: the committed text
    // stays, and the caret goes after it.
    if (m_composing)
        m_caret = m_anchor = SelHigh();
    m_composing = 0;
    m_target = 0;
    m_clauses.SetCount(0);
}

uint32_t CCtlEditModel::ComposeCursor(uint32_t caret, uint32_t anchor) {
    // The composition's range moves; the maximum still holds.
    m_caret = Boundary(caret);
    m_anchor = Boundary(anchor);
    // A narrower range leaves more units counted: with a maximum of 11 and 13 units, a range of 5
    // counts as 9, but a range of 1 counts as 13 and the text is cut to 10.
    Limit();
    return CTL_EDIT_CHANGED_SELECTION;
}

// Checks, without changing anything, what the editing methods keep: a terminated text within the
// maximum, caret and anchor on character boundaries, no zero units or broken pairs, and ordered
// clauses inside the text.
bool CCtlEditModel::CheckInvariants() const {
    const uint32_t length = Length();
    if (m_text.Ptr()[length] != 0 || m_caret > length || m_anchor > length)
        return false;
    uint64_t counted = uint64_t(length) + 1;
    if (m_composing) {
        const uint32_t range = CtlEditAbsDiff(m_caret, m_anchor);
        counted -= range < CTL_EDIT_MAX_COMPOSITION ? range : CTL_EDIT_MAX_COMPOSITION;
    }
    if (counted > m_maxChars)
        return false;
    if (Boundary(m_caret) != m_caret || Boundary(m_anchor) != m_anchor)
        return false;
    for (uint32_t i = 0; i < length; ++i) {
        const char16_t c = m_text.At(i);
        if (c == 0)
            return false;
        if (CtlEditIsHigh(c) && !CtlEditIsLow(m_text.At(i + 1)))
            return false;
        if (CtlEditIsLow(c) && (i == 0 || !CtlEditIsHigh(m_text.At(i - 1))))
            return false;
        // Skips the low half just checked, so a low unit the loop does meet has no partner.
        if (CtlEditIsHigh(c))
            ++i;
    }
    if (m_clauses.Count() > CTL_EDIT_MAX_CLAUSES)
        return false;
    for (const CtlEditClause& clause : m_clauses)
        if (clause.start > clause.end || clause.end > length)
            return false;
    return true;
}
