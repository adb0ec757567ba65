// Bit reader and writer over a 64-bit rack. The reader's rack never holds
// more than 39 bits (fewer than 32 before a byte is added); the writer's
// holds at most 39 bits inside Write and fewer than 8 between calls.
#include "Base/Services/BitIo.h"

#include "Base/Rtl/Assert.h"

namespace {

inline uint32_t BitMask(unsigned bitCount) {
    return bitCount >= 32 ? 0xffffffffu : (1u << bitCount) - 1;
}

}  // namespace

void CBitReader::SetSource(const void* data, size_t bytes) {
    ASSERT(data || !bytes);
    m_start = m_cursor = static_cast<const uint8_t*>(data);
    m_end = m_start + bytes;
    m_error = false;
    m_rackBitCount = 0;
    m_rackData = 0;
}

void CBitReader::SetSourceArray(const TArray<uint8_t>& array) {
    SetSource(array.Ptr(), array.Count());
}

uint32_t CBitReader::Read(unsigned bitCount) {
    ASSERT(bitCount <= 32);
    if (!m_rackBitCount && m_cursor == m_end) {
        if (bitCount)
            m_error = true;
        return 0;
    }
    while (m_rackBitCount < bitCount) {
        if (m_cursor == m_end) {
            m_error = true;
            m_rackBitCount = bitCount;  // the missing bits read as zeros
            break;
        }
        m_rackData |= uint64_t(*m_cursor++) << m_rackBitCount;
        m_rackBitCount += 8;
    }
    const uint32_t value = uint32_t(m_rackData) & BitMask(bitCount);
    m_rackData >>= bitCount;
    m_rackBitCount -= bitCount;
    return value;
}

void CBitWriter::SetTarget(TArray<uint8_t>* target) {
    m_targetArray = target;
    m_rackBitCount = 0;
    m_rackData = 0;
}

void CBitWriter::Write(unsigned bitCount, uint32_t value) {
    ASSERT(bitCount <= 32);
    ASSERT_TEXT(!(value & ~BitMask(bitCount)), "!(value & ~MathBitMaskCreate(bitCount))");
    ASSERT(m_targetArray);
    m_rackData |= uint64_t(value) << m_rackBitCount;
    m_rackBitCount += bitCount;
    while (m_rackBitCount >= 8) {
        m_targetArray->Add(uint8_t(m_rackData));
        m_rackData >>= 8;
        m_rackBitCount -= 8;
    }
}

void CBitWriter::Flush() {
    ASSERT(m_targetArray);
    ASSERT(m_rackBitCount < 8);
    if (m_rackBitCount) {
        m_targetArray->Add(uint8_t(m_rackData));
        m_rackData = 0;
        m_rackBitCount = 0;
    }
}
