// The field reader of received game records. See CCharMsgRecv in
// Vh/Char/CharMsg.h.
#include "Vh/Char/CharMsg.h"

#include "Base/Rtl/Assert.h"

// Flattens a received record into a list of arguments once, then serves fields from it by index. A
// variable array takes two indexes, its count and then its data. Block pointers lead into the
// record, so the reader must not outlive it.
CCharMsgRecv::CCharMsgRecv(const void* record)
    : m_count(CharMsgStandardArgs(record, m_args, sizeof(m_args) / sizeof(m_args[0]))) {}

uint32_t CCharMsgRecv::U(unsigned field) const {
    ASSERT_TEXT(field < m_count && m_args[field].kind == CharMsgArg::U32,
                "the handler reads an integer field where the definition has one");
    return m_args[field].u;
}

const void* CCharMsgRecv::Ptr(unsigned field, uint32_t* bytes) const {
    ASSERT_TEXT(field < m_count && m_args[field].kind == CharMsgArg::PTR,
                "the handler reads a block where the definition has one");
    if (bytes)
        *bytes = m_args[field].bytes;
    return m_args[field].p;
}

void CCharMsgRecv::Text(unsigned field, char16_t* dest, unsigned destChars) const {
    ASSERT_TEXT(destChars, "room for the terminator");
    uint32_t bytes = 0;
    const auto* src = static_cast<const uint8_t*>(Ptr(field, &bytes));
    const unsigned slotChars = bytes / 2;
    unsigned n = 0;
    // Stops one unit early for the terminator: a dest of 4 takes at most 3 units. A slot filled
    // without a zero ends at slotChars.
    for (; n + 1 < destChars && n < slotChars; ++n) {
        char16_t c;
        memcpy(&c, src + 2 * n, 2);
        if (!c)
            break;
        dest[n] = c;
    }
    dest[n] = 0;
}
