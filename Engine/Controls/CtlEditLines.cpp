// The multi-line edit's line index. See CtlEditLines.h.
#include "Engine/Controls/CtlEditLines.h"

#include "Base/Rtl/Assert.h"

CCtlEditLines::CCtlEditLines() {
    Clear();
}

void CCtlEditLines::Clear() {
    m_start.SetCount(0);
    m_visible.SetCount(0);
    m_text.SetCount(0);
    m_start.Add(0);
    m_visible.Add(0);
    m_built = false;
    m_lastBroken = 0;
}

uint32_t CCtlEditLines::LineOf(uint32_t index) const {
    uint32_t low = 0, high = m_start.Count();
    while (high - low > 1) {
        const uint32_t mid = low + (high - low) / 2;
        if (m_start[mid] <= index)
            low = mid;
        else
            high = mid;
    }
    return low;
}

void CCtlEditLines::Update(const char16_t* text, uint32_t length, uint64_t key,
                           CtlEditBreakProc proc, void* user) {
    ASSERT_TEXT(text || !length, "text");
    ASSERT_TEXT(proc, "proc");
    const uint32_t oldLength = m_text.Count();
    const char16_t* old = m_text.Ptr();
    uint32_t head = 0, tail = 0;
    if (m_built && key == m_key) {
        while (head < oldLength && head < length && old[head] == text[head])
            ++head;
        if (head == oldLength && head == length) {
            m_lastBroken = 0;
            return;
        }
        while (tail < oldLength - head && tail < length - head &&
               old[oldLength - 1 - tail] == text[length - 1 - tail])
            ++tail;
    }
    // The empty last line after a final line feed is put back at the end.
    const bool hadEmptyLast = m_start.Count() && m_start.Top() == oldLength;
    uint32_t oldCount = m_start.Count() - (hadEmptyLast ? 1 : 0);
    uint32_t first = 0;   // the first old line broken again
    uint32_t resync = 0;  // the first old line taken over
    const int64_t delta = int64_t(length) - int64_t(oldLength);
    if (!m_built || key != m_key) {
        oldCount = 0;
    } else if (oldCount) {
        const uint32_t changed = LineOf(head);
        first = changed >= 2 ? changed - 2 : 0;
    }
    const uint32_t from = oldCount ? m_start[first] : 0;
    resync = oldCount;
    // Break from `from`; past the change's end, stop where an old line
    // started at the same text.
    const uint32_t changeEnd = length - tail;
    m_newStart.SetCount(0);
    m_newVisible.SetCount(0);
    uint32_t pos = from, scan = first;
    while (pos < length) {
        if (pos >= changeEnd && oldCount) {
            const int64_t oldPos = int64_t(pos) - delta;
            while (scan < oldCount && int64_t(m_start[scan]) < oldPos)
                ++scan;
            if (scan < oldCount && int64_t(m_start[scan]) == oldPos) {
                resync = scan;
                break;
            }
        }
        CtlEditLineBreak brk = proc(user, text + pos, length - pos);
        const uint32_t remaining = length - pos;
        if (brk.consumed == 0)
            brk.consumed = 1;  // every line takes something, so the loop ends
        if (brk.consumed > remaining)
            brk.consumed = remaining;
        if (brk.visible > brk.consumed)
            brk.visible = brk.consumed;
        m_newStart.Add(pos);
        m_newVisible.Add(brk.visible);
        pos += brk.consumed;
    }
    m_lastBroken = m_newStart.Count();

    // Splice: old lines before `first`, the new ones, the old ones from
    // `resync` shifted by delta.
    const uint32_t newCount = m_newStart.Count();
    const uint32_t tailCount = oldCount - resync;
    const uint32_t total = first + newCount + tailCount;
    const uint32_t held = m_start.Count();
    if (total > held) {
        m_start.SetCount(total);
        m_visible.SetCount(total);
    }
    m_start.Move(first + newCount, resync, tailCount);
    m_visible.Move(first + newCount, resync, tailCount);
    m_start.Trim(total);
    m_visible.Trim(total);
    for (uint32_t i = 0; i < newCount; ++i) {
        m_start[first + i] = m_newStart[i];
        m_visible[first + i] = m_newVisible[i];
    }
    for (uint32_t i = first + newCount; i < total; ++i)
        m_start[i] = uint32_t(int64_t(m_start[i]) + delta);

    // The copy: the old tail moves by delta, the changed middle is copied.
    if (oldCount == 0 && (!m_built || key != m_key)) {
        m_text.SetCount(0);
        m_text.Append(text, length);
    } else {
        if (length > oldLength)
            m_text.SetCount(length);
        m_text.Move(length - tail, oldLength - tail, tail);
        m_text.Trim(length);
        for (uint32_t i = head; i < length - tail; ++i)
            m_text[i] = text[i];
    }
    if (length == 0 || text[length - 1] == u'\n') {
        m_start.Add(length);
        m_visible.Add(0);
    }
    m_key = key;
    m_built = true;
}
