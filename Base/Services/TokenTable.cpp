// Token table: open addressing over StrHashI of each keyword's first
// m_hashLength characters, compared with StrCmpI only on an equal hash.
#include "Base/Services/TokenTable.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Str.h"

void CTokenTable::Build(unsigned count, const TokenTableEntry entries[]) {
    ASSERT(count);
    ASSERT(entries);
    // Below this limit 2 * count fits in 31 bits, so the shift for the slot count is at most 1u <<
    // 31.
    ASSERT_TEXT(count < 0x40000000u, "count within the table's range");
    const unsigned want = 2 * count;
    // Five keywords want 10 slots and get 16; four want 8 and get exactly 8.
    const unsigned slots = MathIsPow2(want) ? want : 1u << (MathHighBitPos(want) + 1);

    m_hashLength = 0;
    for (unsigned i = 0; i < count; ++i) {
        ASSERT_TEXT(entries[i].keyword, "keyword");
        unsigned length = StrLen(entries[i].keyword);
        if (!i || length < m_hashLength)
            m_hashLength = length;
    }
    ASSERT(m_hashLength);

    m_slots.SetCountExact(slots);
    m_slots.Zero(0, slots);
    m_mask = slots - 1;
    for (unsigned i = 0; i < count; ++i) {
        const uint32_t hash = StrHashI(entries[i].keyword, m_hashLength);
        uint32_t index = hash & m_mask;
        // Ends because at least half the slots stay empty. Keywords with equal hashes follow one
        // another here in list order.
        while (m_slots[index].keyword)
            index = (index + 1) & m_mask;
        m_slots[index] =
            Slot{entries[i].keyword, entries[i].value, hash, StrLen(entries[i].keyword)};
    }
}

const CTokenTable::Slot* CTokenTable::Lookup(const char16_t* text, bool wholeText) const {
    // Before Build there are no slots to probe, so nothing matches.
    if (!m_slots.Count() || !text)
        return nullptr;
    const uint32_t hash = StrHashI(text, m_hashLength);
    const Slot* slots = m_slots.Ptr();
    for (uint32_t index = hash & m_mask;; index = (index + 1) & m_mask) {
        const Slot& slot = slots[index];
        if (!slot.keyword)
            return nullptr;
        // For a prefix match the comparison stops at the keyword's length, so "b" matches the text
        // "br". If both are keywords, "br" must be listed before "b" or Match never reaches it. A
        // whole-text match has no limit and rejects the longer text.
        if (slot.hash == hash &&
            !StrCmpI(slot.keyword, text, wholeText ? STR_NO_LIMIT : slot.length))
            return &slot;
    }
}

bool CTokenTable::Match(const char16_t** cursor, int32_t* value) const {
    ASSERT(cursor);
    ASSERT(value);
    const Slot* slot = Lookup(*cursor, false);
    // On a miss the cursor stays where it was, so the caller can try another reading of the same
    // text.
    if (!slot) {
        *value = -1;
        return false;
    }
    *cursor += slot->length;
    *value = slot->value;
    return true;
}

bool CTokenTable::Find(const char16_t* text, int32_t* value) const {
    ASSERT(value);
    const Slot* slot = Lookup(text, true);
    *value = slot ? slot->value : -1;
    return slot != nullptr;
}
