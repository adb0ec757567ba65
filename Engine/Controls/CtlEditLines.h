// The multi-line edit's line index: where every wrapped line of its display
// text starts, for the whole text however long, so that any line can be
// reached and shown while only the displayed lines are laid out.
//
// The index keeps a copy of the text it was built from. An update compares
// the new text with that copy (common head and tail) and breaks again only
// from two lines before the first changed character until a new line start
// meets an old one past the change, from where the old lines are taken over
// shifted by the change in length. A new key (the width and font the breaks
// depend on) breaks the whole text again.
//
// Invariants: there is always at least one line and line 0 starts at 0;
// starts strictly increase and lie below the length, except the last line,
// which starts at the length when the text is empty or ends with a line
// feed (the empty line the caret goes to after Enter); each line's visible
// count ends at or before the next line's start.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

struct CtlEditLineBreak {
    uint32_t visible;   // characters drawn
    uint32_t consumed;  // characters the line takes up, at least 1
};
// Breaks the first line off text (remaining characters, at least 1).
using CtlEditBreakProc = CtlEditLineBreak (*)(void* user, const char16_t* text, uint32_t remaining);

class CCtlEditLines {
public:
    CCtlEditLines();

    // Brings the index up to date for the text under key.
    void Update(const char16_t* text, uint32_t length, uint64_t key, CtlEditBreakProc proc,
                void* user);
    // Forgets everything: the next update breaks the whole text.
    void Clear();

    uint32_t Count() const {
        return m_start.Count();
    }
    uint32_t Length() const {
        return m_text.Count();
    }
    uint32_t Start(uint32_t line) const {
        return m_start[line];
    }
    // One past the line's last drawn character.
    uint32_t VisibleEnd(uint32_t line) const {
        return m_start[line] + m_visible[line];
    }
    // The next line's start, or the length for the last line.
    uint32_t Next(uint32_t line) const {
        return line + 1 < m_start.Count() ? m_start[line + 1] : m_text.Count();
    }
    // The last line starting at or before index.
    uint32_t LineOf(uint32_t index) const;
    // Lines broken by the last update (tests and benchmarks).
    uint32_t LastBroken() const {
        return m_lastBroken;
    }

private:
    TArray<uint32_t> m_start{256};
    TArray<uint32_t> m_visible{256};
    TArray<uint32_t> m_newStart{256};
    TArray<uint32_t> m_newVisible{256};
    TArray<char16_t> m_text{1024};
    uint64_t m_key = 0;
    bool m_built = false;
    uint32_t m_lastBroken = 0;
};
