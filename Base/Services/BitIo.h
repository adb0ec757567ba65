// Bit fields of 0 to 32 bits packed least significant bit first: the first
// field starts at bit 0 of the first byte, and a field that crosses a byte
// boundary continues at bit 0 of the next byte. CBitReader takes fields from
// a borrowed byte range; CBitWriter appends them to a borrowed byte array.
//
// Reading past the end never stops the reader: the missing bits read as
// zeros and the error flag stays set until a new source is given, so a
// caller checks it once after a whole record.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstddef>
#include <cstdint>

class CBitReader {
public:
    CBitReader() = default;

    void SetSource(const void* data, size_t bytes);
    void SetSourceArray(const TArray<uint8_t>& array);

    // The next bitCount bits (at most 32), the first of them as bit 0.
    uint32_t Read(unsigned bitCount);

    // Bytes taken from the range so far, including bits buffered but unread.
    size_t GetBytesRead() const {
        return size_t(m_cursor - m_start);
    }
    // No bit buffered and every byte taken.
    bool IsDone() const {
        return !m_rackBitCount && m_cursor == m_end;
    }
    // A read needed bits beyond the end.
    bool HasError() const {
        return m_error;
    }

private:
    bool m_error = false;
    unsigned m_rackBitCount = 0;  // 0 to 64
    uint64_t m_rackData = 0;      // the next bit to read is bit 0
    const uint8_t* m_cursor = nullptr;
    const uint8_t* m_start = nullptr;
    const uint8_t* m_end = nullptr;
};

class CBitWriter {
public:
    CBitWriter() = default;

    // Whole bytes go to `target`; the buffer is emptied.
    void SetTarget(TArray<uint8_t>* target);

    // Appends the low bitCount bits of value (which has no higher bit set).
    void Write(unsigned bitCount, uint32_t value);

    // Appends the 1 to 7 buffered bits as one more byte, upper bits zero.
    void Flush();

private:
    unsigned m_rackBitCount = 0;  // 0 to 7 between calls
    uint64_t m_rackData = 0;      // new bits go above the buffered ones
    TArray<uint8_t>* m_targetArray = nullptr;
};
