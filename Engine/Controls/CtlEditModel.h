// The edit control's text model, apart from frames: the text with its caret
// and selection, the character filter, the maximum and the room, the keys'
// edits and moves, pastes and input-method compositions. CtlEdit.cpp puts a
// frame, drawing, the clipboard and the input method around it; the fuzz
// target drives it alone.
//
// Invariants (CheckInvariants):
// - The text is zero-terminated; its length is below the maximum (which
//   counts the terminator) except while a composition is in it, whose
//   units do not count.
// - Caret and anchor lie in [0, length] and never between the two units of
//   a surrogate pair; the text holds no lone surrogate (outside text gets
//   U+FFFD in its place) and no zero unit.
// - Composition clauses lie in [0, length], start <= end, at most
//   CTL_EDIT_MAX_CLAUSES of them.
// - The text's storage is wiped before it is freed or moved, so a password
//   leaves no copy behind in freed memory.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

constexpr uint32_t CTL_EDIT_STYLE_ALPHA = 0x2000;
constexpr uint32_t CTL_EDIT_STYLE_LOWERCASE = 0x4000;
constexpr uint32_t CTL_EDIT_STYLE_UPPERCASE = 0x8000;
constexpr uint32_t CTL_EDIT_STYLE_NO_PASTE = 0x10000;
constexpr uint32_t CTL_EDIT_STYLE_ENABLE_IME = 0x20000;
constexpr uint32_t CTL_EDIT_STYLE_NO_SCROLL_BAR = 0x40000;
constexpr uint32_t CTL_EDIT_STYLE_MULTILINE = 0x80000;
constexpr uint32_t CTL_EDIT_STYLE_MULTIWORD = 0x100000;
constexpr uint32_t CTL_EDIT_STYLE_NO_NEWLINE = 0x200000;
constexpr uint32_t CTL_EDIT_STYLE_NO_WHITESPACE = 0x400000;
constexpr uint32_t CTL_EDIT_STYLE_NUMERIC = 0x800000;
constexpr uint32_t CTL_EDIT_STYLE_PASSWORD = 0x1000000;
constexpr uint32_t CTL_EDIT_STYLE_KEEP_SELECTION = 0x2000000;
constexpr uint32_t CTL_EDIT_STYLE_OSK_KIND1 = 0x4000000;

constexpr uint32_t CTL_EDIT_DEFAULT_MAX_CHARS = 65535;
constexpr uint32_t CTL_EDIT_MAX_CLAUSES = 64;

// A composition clause, positions in the whole text.
struct CtlEditClause {
    uint32_t start;
    uint32_t end;
    uint32_t attribute;
};
static_assert(sizeof(CtlEditClause) == 12, "the input method's clause record");

// What an operation changed.
constexpr uint32_t CTL_EDIT_CHANGED_TEXT = 0x1;
constexpr uint32_t CTL_EDIT_CHANGED_SELECTION = 0x2;

// Key moves.
enum ECtlEditMove : uint32_t {
    CTL_EDIT_MOVE_LEFT,
    CTL_EDIT_MOVE_RIGHT,
    CTL_EDIT_MOVE_WORD_LEFT,
    CTL_EDIT_MOVE_WORD_RIGHT,
    CTL_EDIT_MOVE_HOME,
    CTL_EDIT_MOVE_END,
};

// The filter of one typed character with its neighbours (prev 0 at the
// start, next 0 at the end); false rejects it, else *ch is what goes in.
bool CtlEditFilterChar(uint32_t styles, char16_t prev, char16_t next, char16_t* ch);

// Whitespace of the filter and the word moves: 9 to 13 and 32.
inline bool CtlEditIsSpace(char16_t ch) {
    return ch == 32 || (ch >= 9 && ch <= 13);
}

// The text's storage: zero-terminated UTF-16 in blocks that grow by 128
// units and are wiped before they are freed.
class CCtlEditBuffer {
public:
    CCtlEditBuffer();
    ~CCtlEditBuffer();
    CCtlEditBuffer(const CCtlEditBuffer&) = delete;
    CCtlEditBuffer& operator=(const CCtlEditBuffer&) = delete;

    uint32_t Length() const {
        return m_length;
    }
    const char16_t* Ptr() const {
        return m_data;
    }
    char16_t At(uint32_t index) const {
        return index < m_length ? m_data[index] : 0;
    }
    void Set(uint32_t index, char16_t ch) {
        ASSERT_TEXT(index < m_length, "index < m_length");
        m_data[index] = ch;
    }
    void Insert(uint32_t at, const char16_t* text, uint32_t count);
    void Erase(uint32_t at, uint32_t count);
    void Truncate(uint32_t length) {
        if (length < m_length)
            Erase(length, m_length - length);
    }
    void Assign(const char16_t* text, uint32_t count) {
        Erase(0, m_length);
        Insert(0, text, count);
    }
    // The units' storage, for a caller's measure of steady-state allocations.
    uint32_t Capacity() const {
        return m_capacity;
    }

private:
    void Reserve(uint32_t units);

    char16_t* m_data;
    uint32_t m_length = 0;
    uint32_t m_capacity = 0;  // units, terminator included
};

class CCtlEditModel {
public:
    uint32_t styles = 0;

    const CCtlEditBuffer& Text() const {
        return m_text;
    }
    uint32_t Length() const {
        return m_text.Length();
    }
    uint32_t Caret() const {
        return m_caret;
    }
    uint32_t Anchor() const {
        return m_anchor;
    }
    uint32_t SelLow() const {
        return m_caret < m_anchor ? m_caret : m_anchor;
    }
    uint32_t SelHigh() const {
        return m_caret < m_anchor ? m_anchor : m_caret;
    }
    uint32_t MaxChars() const {
        return m_maxChars;
    }
    bool Composing() const {
        return m_composing != 0;
    }
    uint32_t CompositionTarget() const {
        return m_target;
    }
    uint32_t CompositionCursor() const {
        return m_cursor;
    }
    const TArray<CtlEditClause>& Clauses() const {
        return m_clauses;
    }

    // Characters that still fit when the selection is replaced; 0 when none.
    uint32_t Room() const;

    // A typed character (one UTF-16 unit; a pair arrives as two calls). A
    // composition is completed first (the caller tells the input method).
    uint32_t Type(char16_t ch);
    uint32_t DeleteBack();
    uint32_t DeleteForward();
    uint32_t Move(ECtlEditMove move, bool extend);
    uint32_t SelectAll();
    // The selection; out-of-range indices are clamped, pair halves moved to
    // the pair's start. Like the moves and deletes, it completes a
    // composition first.
    uint32_t Select(uint32_t caret, uint32_t anchor);
    // The word around the caret (a double click).
    uint32_t SelectWord();
    // Deletes the selection (a cut).
    uint32_t DeleteSelection();
    // Outside text at the caret in place of the selection (a paste):
    // cleaned, cut to the room, filtered in the setting mode.
    uint32_t Paste(const char16_t* text, uint32_t count);
    // Replaces the text (caret and anchor at its end), filtered in the
    // setting mode; completes a composition.
    uint32_t SetText(const char16_t* text, uint32_t count);
    // n >= 1 (the caller checks); cuts the text when it no longer fits.
    uint32_t SetMaxChars(uint32_t n);
    // The input method's composition record: the whole text with the
    // composition in it, the composition range as caret and anchor.
    uint32_t Compose(uint32_t caret, uint32_t anchor, uint32_t cursor, uint32_t composing,
                     uint32_t target, const char16_t* text, uint32_t length,
                     const uint32_t* clauseWords, uint32_t clauseCount);
    // The composition stays as typed; the model leaves the composing state.
    void CompleteComposition();
    // The composition range's caret and anchor (FRAME_MSG_IME_COMPOSITION_CURSOR).
    uint32_t ComposeCursor(uint32_t caret, uint32_t anchor);

    // The index of the nearest character boundary at or before index.
    uint32_t Boundary(uint32_t index) const;
    bool CheckInvariants() const;

private:
    // Selections, moves and deletes take the composition as typed first.
    void LeaveComposition();
    uint32_t Insert(const char16_t* text, uint32_t count);
    void Refilter(bool settingMode);
    void Limit();
    uint32_t Next(uint32_t index) const;
    uint32_t Prev(uint32_t index) const;

    CCtlEditBuffer m_text;
    uint32_t m_caret = 0;
    uint32_t m_anchor = 0;
    uint32_t m_maxChars = CTL_EDIT_DEFAULT_MAX_CHARS;
    uint32_t m_composing = 0;
    uint32_t m_target = 0;
    uint32_t m_cursor = 0;
    char16_t m_pendingHigh = 0;  // the first unit of a pair being typed
    TArray<CtlEditClause> m_clauses{21};
};

// Cleans outside text into out (which is cleared): lone surrogates become
// U+FFFD, zero units are dropped, and with dropCr CR LF becomes LF.
void CtlEditCleanText(const char16_t* text, uint32_t count, bool dropCr, TArray<char16_t>* out);
