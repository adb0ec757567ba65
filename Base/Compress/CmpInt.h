// Internals shared by the compressor, the decoder and the Huffman code
// builder: the format's constants and code tables, the bit writer, and the
// hooks the tests use to look inside a stream.
//
// Bit order of a stream: 32-bit little-endian words, each read from its most
// significant bit down; a field's first bit is its most significant one.
#pragma once

#include "Base/Compress/Cmp.h"
#include "Base/Rtl/Assert.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr unsigned CMP_METHOD_PLAIN = 0;
constexpr unsigned CMP_METHOD_DELTA = 1;

constexpr unsigned CMP_WINDOW_MIN_WRITTEN = 3;  // shortest window match the compressor writes
constexpr unsigned CMP_DELTA_MIN_WRITTEN = 6;   // shortest delta match the compressor writes
constexpr unsigned CMP_MAX_LENGTH_VALUE = 255;  // a match length minus its minimum
constexpr unsigned CMP_WINDOW_BYTES = 32768;

constexpr unsigned CMP_LITERALS = 256;
constexpr unsigned CMP_LENGTH_CODES = 29;
constexpr unsigned CMP_LITLEN_PLAIN = CMP_LITERALS + CMP_LENGTH_CODES;      // 285
constexpr unsigned CMP_LITLEN_DELTA = CMP_LITERALS + 2 * CMP_LENGTH_CODES;  // 314
constexpr unsigned CMP_DIST_WINDOW_ALPHABET = 32;  // encoder's alphabet; 30 and 31 never occur
constexpr unsigned CMP_DIST_WINDOW_VALID = 30;
constexpr unsigned CMP_DIST_DELTA = 124;
constexpr unsigned CMP_DIST_CODES = 62;  // distance codes 0-61 (window streams use 0-29)

constexpr unsigned CMP_BLOCK_UNIT = 4096;  // a block holds a multiple of this many symbols
constexpr unsigned CMP_BLOCK_MAX = 16 * CMP_BLOCK_UNIT;
constexpr unsigned CMP_MAX_CODE_BITS = 31;
constexpr unsigned CMP_TABLE_SYMBOLS_MAX = 0xffff;  // a table's symbol count is a 16-bit field

// Length codes: a length minus its minimum is base + extra bits.
inline constexpr uint8_t s_lengthBase[CMP_LENGTH_CODES] = {
    0,  1,  2,  3,  4,  5,  6,  7,  8,   10,  12,  14,  16,  20, 24,
    28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 255};
inline constexpr uint8_t s_extraBitsLength[CMP_LENGTH_CODES] = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

struct CmpLengthCodeTable {
    uint8_t code[CMP_MAX_LENGTH_VALUE + 1];
};
constexpr CmpLengthCodeTable CmpMakeLengthCodes() {
    CmpLengthCodeTable t{};
    for (unsigned c = 0; c + 1 < CMP_LENGTH_CODES; ++c)
        for (unsigned v = s_lengthBase[c]; v < s_lengthBase[c + 1]; ++v)
            t.code[v] = uint8_t(c);
    t.code[CMP_MAX_LENGTH_VALUE] = CMP_LENGTH_CODES - 1;
    return t;
}
// s_codeLength: a length minus its minimum (0-255) to its length code.
inline constexpr CmpLengthCodeTable s_codeLength = CmpMakeLengthCodes();

// Distance codes d: base d below 4, else (2 + d % 2) << (d / 2 - 1) with
// d / 2 - 1 extra bits. Window streams use 0-29 (values 0 to 32767), delta
// streams the magnitudes of codes 0-61 (up to 2^31 - 1).
constexpr uint32_t CmpDistBase(unsigned d) {
    return d < 4 ? d : uint32_t(2 + (d & 1)) << (d / 2 - 1);
}
constexpr unsigned CmpDistExtraBits(unsigned d) {
    return d < 4 ? 0 : d / 2 - 1;
}
// The distance code of a value (a window distance minus 1 or an offset's magnitude).
inline unsigned CmpDistCode(uint32_t v) {
    if (v < 4)
        return v;
    unsigned k = 31 - unsigned(__builtin_clz(v));
    return 2 * k + ((v >> (k - 1)) & 1);
}
// Delta-distance symbol of a signed offset: 2 x code of the magnitude, plus
// 1 when the offset is zero or negative.
inline unsigned CmpDeltaCode(int32_t offset) {
    return offset > 0 ? 2 * CmpDistCode(uint32_t(offset))
                      : 2 * CmpDistCode(uint32_t(-int64_t(offset))) + 1;
}

// Fixed lengths of the 256 code-length symbols (length | (repeat - 1) << 5).
extern const uint8_t s_huffLengthSymbolBits[256];

inline uint32_t CmpLoadLe32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;  // the platform is little-endian
}
inline void CmpStoreLe32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}

// True when the two byte ranges share a byte (an empty range shares none).
inline bool CmpRangesOverlap(const void* a, size_t aBytes, const void* b, size_t bBytes) {
    if (!aBytes || !bBytes)
        return false;
    auto x = reinterpret_cast<uintptr_t>(a);
    auto y = reinterpret_cast<uintptr_t>(b);
    return x < y + bBytes && y < x + aBytes;
}

// Bit writer. Words that do not fit before `end` are dropped and counted;
// a writer that dropped anything has overflowed and its output is unusable.
// A writer given a sink instead hands the buffer on whenever it is full
// (and once more at Drain) and starts it again, so its stream may be any
// length; once the sink returned false it drops every word.
class CCmpBitWriter {
public:
    CCmpBitWriter(void* output, size_t capacityBytes, CmpSinkProc sink = nullptr,
                  void* context = nullptr)
        : m_start(static_cast<uint8_t*>(output)),
          m_cursor(m_start),
          m_end(m_start + (capacityBytes & ~size_t(3))),
          m_sink(sink),
          m_context(context) {}

    // n bits of value (n <= 32), most significant first.
    void Write(uint32_t value, unsigned n) {
        ASSERT_TEXT(n <= 32 && (n == 32 || !(value >> n)),
                    "bitCount <= 32 && !(value >> bitCount)");
        if (!n)
            return;
        m_rack |= uint64_t(value) << (64 - m_bits - n);
        m_bits += n;
        if (m_bits >= 32) {
            StoreWord(uint32_t(m_rack >> 32));
            m_rack <<= 32;
            m_bits -= 32;
        }
    }

    // Stores the partly filled last word, padded with zero bits.
    void Flush() {
        if (m_bits) {
            StoreWord(uint32_t(m_rack >> 32));
            m_rack = 0;
            m_bits = 0;
        }
    }

    // With a sink: hands on the words stored since the last hand-over.
    void Drain() {
        if (m_sink)
            Spill();
    }

    // Bytes stored, the ones handed on included.
    size_t BytesStored() const {
        return m_handed + size_t(m_cursor - m_start);
    }
    // Bytes the stream would take, counting dropped words and pending bits.
    uint64_t BytesNeeded() const {
        return BytesStored() + 4 * m_dropped + (m_bits ? 4 : 0);
    }
    // Words were dropped, or the sink refused what it was handed.
    bool Overflowed() const {
        return m_dropped != 0 || m_sinkFailed;
    }

private:
    void StoreWord(uint32_t word) {
        if (m_cursor >= m_end && !Spill()) {
            ++m_dropped;
            return;
        }
        CmpStoreLe32(m_cursor, word);
        m_cursor += 4;
    }

    // Hands the stored words to the sink and empties the buffer; false when
    // there is no sink (or no room) or the sink has failed.
    bool Spill() {
        if (!m_sink || m_sinkFailed)
            return false;
        size_t bytes = size_t(m_cursor - m_start);
        if (bytes && !m_sink(m_start, bytes, m_context)) {
            m_sinkFailed = true;
            return false;
        }
        m_handed += bytes;
        m_cursor = m_start;
        return m_end > m_start;
    }

    uint8_t* m_start;
    uint8_t* m_cursor;
    uint8_t* m_end;
    uint64_t m_rack = 0;  // pending bits, left-aligned
    unsigned m_bits = 0;
    uint64_t m_dropped = 0;
    CmpSinkProc m_sink;
    void* m_context;
    size_t m_handed = 0;  // bytes given to the sink
    bool m_sinkFailed = false;
};

// Huffman codes (built per block by the compressor).
struct HuffCode {
    uint32_t bitCount;  // 0 to 31
    uint32_t value;     // only the low bitCount bits are used
};

constexpr unsigned HUFF_MAX_ALPHABET = 1024;

// A built code over the symbols 0 to m_count - 1 (the alphabet trimmed of
// its unused top symbols).
struct CHuffCode {
    unsigned m_count = 0;
    HuffCode m_codes[HUFF_MAX_ALPHABET];

    const HuffCode& operator[](unsigned index) const {
        ASSERT_TEXT(index < m_count, "index < m_count");
        return m_codes[index];
    }
};

// Builds the code of an alphabet of `alphabet` symbols from their counts and,
// when a writer is given, writes its table first.
void HuffBuildCode(unsigned alphabet, const uint32_t* freq, CHuffCode* code, CCmpBitWriter* writer);
// Writes one code-length symbol ((repeat - 1) << 5 | length) with the fixed code.
void HuffWriteLengthSymbol(CCmpBitWriter* writer, unsigned repeatMinus1, unsigned length);

inline void HuffWriteCode(CCmpBitWriter* writer, const CHuffCode& code, unsigned symbol) {
    const HuffCode& c = code[symbol];
    ASSERT_TEXT(c.bitCount < 8 * sizeof(c.value), "code.bitCount < 8 * sizeof(code.value)");
    writer->Write(c.value, c.bitCount);
}

// The code lengths HuffBuildCode gives: *count is the trimmed alphabet size
// and lengths[0 .. *count - 1] the lengths (0: no code, and all 0 when fewer
// than two symbols are used).
void HuffBuildLengths(unsigned alphabet, const uint32_t* freq, uint8_t* lengths, unsigned* count);

// Compressor core: writes a stream (header and blocks) through `writer` and
// returns its size, or returns UINT32_MAX as soon as it is clear that the
// stream would exceed maxStreamBytes, or when the writer dropped words (the
// output then holds nothing useful). fast: the window search of
// CMP_COMPRESS_FAST. A writer without a sink must have room for
// maxStreamBytes rounded down to whole words.
uint32_t CmpEncode(const CCmpBitWriter& writer, uint32_t maxStreamBytes, const uint8_t* source,
                   uint32_t sourceBytes, const uint8_t* old, uint32_t oldBytes, bool delta,
                   bool fast = false);
inline uint32_t CmpEncode(void* output, uint32_t maxStreamBytes, const uint8_t* source,
                          uint32_t sourceBytes, const uint8_t* old, uint32_t oldBytes, bool delta,
                          bool fast = false) {
    return CmpEncode(CCmpBitWriter(output, maxStreamBytes), maxStreamBytes, source, sourceBytes,
                     old, oldBytes, delta, fast);
}

// A decoded stream seen symbol by symbol (for tests and diagnostics).
enum ECmpTraceKind : unsigned {
    CMP_TRACE_LITERAL,  // value: the byte
    CMP_TRACE_WINDOW,   // length, value: the distance (1 = previous byte)
    CMP_TRACE_DELTA,    // length, value: the signed offset from the delta cursor
    CMP_TRACE_BLOCK,    // a block starts; length: its symbol limit
};
struct CmpTraceEvent {
    ECmpTraceKind kind;
    uint32_t length;
    int64_t value;
};
using CmpTraceProc = void (*)(const CmpTraceEvent& event, void* context);

// CmpDecompress on a stream (never a raw copy), reporting every block and
// symbol to proc before it is applied.
bool CmpDecompressTraced(void* outputData, uint32_t outputBytes, const void* compressedData,
                         uint32_t compressedBytes, const void* oldSourceData,
                         uint32_t oldSourceBytes, CmpTraceProc proc, void* context);
