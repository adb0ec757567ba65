// Decoder of the compressed stream format, plain and delta.
//
// Every input is data from outside: a stream of any length and content must
// either decode into exactly the requested bytes or be answered as corrupt,
// never read or write outside the caller's buffers. Bits past the last whole
// word of a stream read as zero, as stored data relies on that.
//
// Corrupt data: a method other than plain or delta; a Huffman table whose
// repeat runs past symbol 0 or whose lengths oversubscribe the code space; a
// code value no symbol owns; a literal/length or distance symbol outside its
// alphabet; a match running past the end of the output; a window distance
// reaching before the output; a delta source range outside the old data
// (computed without wrapping).
#include "Base/Compress/Cmp.h"
#include "Base/Compress/CmpInt.h"

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"

#include <algorithm>

namespace {

// The next stream bits, left-aligned in 64 bits; at least 32 of them are
// valid after Refill. Bits beyond `m_count` are zero.
class CCmpBitReader {
public:
    CCmpBitReader(const uint8_t* data, size_t bytes)
        : m_cursor(data), m_end(data + (bytes & ~size_t(3))) {}

    void Refill() {
        if (m_count <= 32) {
            uint32_t word = 0;
            if (m_cursor < m_end) {
                word = CmpLoadLe32(m_cursor);
                m_cursor += 4;
            }
            m_bits |= uint64_t(word) << (32 - m_count);
            m_count += 32;
            m_loaded += 32;
        }
    }
    // The top n (0-32) bits; valid for n <= m_count.
    uint32_t Peek(unsigned n) const {
        return uint32_t((m_bits >> 32) >> (32 - n));
    }
    uint32_t Peek32() const {
        return uint32_t(m_bits >> 32);
    }
    uint64_t Bits() const {
        return m_bits;
    }
    // Bits taken so far, the zero bits past the end included.
    uint64_t Consumed() const {
        return m_loaded - m_count;
    }
    // n below 64; "& 63" costs nothing on x86, whose shifts mask their count.
    void Skip(unsigned n) {
        m_bits <<= (n & 63);
        m_count -= n;
    }
    // A field of n (0-31) bits.
    uint32_t Read(unsigned n) {
        Refill();
        uint32_t v = Peek(n);
        Skip(n);
        return v;
    }

private:
    const uint8_t* m_cursor;
    const uint8_t* m_end;
    uint64_t m_bits = 0;
    uint64_t m_loaded = 0;
    unsigned m_count = 0;
};

constexpr unsigned FAST_BITS = 10;
// A direct entry is {symbol << 8 | code length}. Entries of codes longer than
// FAST_BITS and of bits no code starts with carry symbol ENTRY_BAD_SYMBOL and
// one of these markers instead of a length, so that every literal entry is
// below LITERAL_ENTRY_END and nothing else is.
constexpr uint32_t ENTRY_BAD_SYMBOL = 0xffff;
constexpr uint32_t ENTRY_LONG = ENTRY_BAD_SYMBOL << 8 | 0xff;
constexpr uint32_t ENTRY_UNOWNED = ENTRY_BAD_SYMBOL << 8 | 0xfe;
constexpr uint32_t LITERAL_ENTRY_END = CMP_LITERALS << 8;

inline bool IsDirectLiteral(uint32_t entry) {
    return entry < LITERAL_ENTRY_END;
}

// One decoding table: a direct lookup by the next FAST_BITS bits; codes
// longer than that are found through one record per length.
struct CHuffDecodeTable {
    uint32_t fast[1u << FAST_BITS];
    struct LongLength {
        uint32_t firstCode;  // the smallest code of this length, left-aligned to 32 bits
        uint32_t lastIndex;  // index in longSymbols of the symbol owning firstCode
        uint32_t count;      // symbols of this length
        uint32_t bits;
    };
    LongLength lengths[CMP_MAX_CODE_BITS + 1];
    unsigned lengthCount;
    uint16_t* longSymbols;  // in code order: by length, descending code within a length
    unsigned longCapacity;
    uint16_t longInline[512];

    CHuffDecodeTable() : lengthCount(0), longSymbols(longInline), longCapacity(512) {}
    ~CHuffDecodeTable() {
        if (longSymbols != longInline)
            MemFree(longSymbols);
    }
    CHuffDecodeTable(const CHuffDecodeTable&) = delete;
    CHuffDecodeTable& operator=(const CHuffDecodeTable&) = delete;

    // The direct entry of the bits at the front of the reader. Valid for a
    // direct code when the reader holds at least FAST_BITS bits.
    uint32_t Entry(const CCmpBitReader& reader) const {
        return fast[reader.Bits() >> (64 - FAST_BITS)];
    }

    // Consumes the code whose entry is `e` and returns its symbol, or
    // ENTRY_BAD_SYMBOL when no symbol owns the bits. The reader must hold
    // at least 32 bits.
    unsigned Resolve(uint32_t e, CCmpBitReader& reader) const {
        uint32_t len = e & 0xff;
        if (len <= CMP_MAX_CODE_BITS) {
            reader.Skip(len);
            return e >> 8;
        }
        if (e == ENTRY_UNOWNED)
            return ENTRY_BAD_SYMBOL;
        uint32_t top = reader.Peek32();
        for (unsigned i = 0; i < lengthCount; ++i) {
            const LongLength& l = lengths[i];
            if (top >= l.firstCode) {
                uint32_t offset = (top - l.firstCode) >> (32 - l.bits);
                if (offset >= l.count)
                    return ENTRY_BAD_SYMBOL;
                reader.Skip(l.bits);
                return longSymbols[l.lastIndex - offset];
            }
        }
        return ENTRY_BAD_SYMBOL;
    }

    // Symbol of the code at the front of the reader (consumed), or ENTRY_BAD_SYMBOL.
    unsigned Decode(CCmpBitReader& reader) const {
        reader.Refill();
        return Resolve(Entry(reader), reader);
    }
};

const CHuffDecodeTable& FixedLengthTable();

// Builds `table` from per-symbol lengths; `zeroBitSymbol` >= 0 makes a code of
// that one symbol in zero bits. False for an oversubscribed code.
bool BuildFromLengths(CHuffDecodeTable* table, unsigned count, const uint8_t* lengths,
                      int zeroBitSymbol) {
    table->lengthCount = 0;
    if (zeroBitSymbol >= 0) {
        for (uint32_t& e : table->fast)
            e = uint32_t(zeroBitSymbol) << 8;
        return true;
    }
    for (uint32_t& e : table->fast)
        e = ENTRY_UNOWNED;

    unsigned countOf[CMP_MAX_CODE_BITS + 1] = {};
    for (unsigned s = 0; s < count; ++s)
        ++countOf[lengths[s]];
    unsigned longTotal = 0;
    for (unsigned len = FAST_BITS + 1; len <= CMP_MAX_CODE_BITS; ++len)
        longTotal += countOf[len];
    if (longTotal > table->longCapacity) {
        if (table->longSymbols != table->longInline)
            MemFree(table->longSymbols);
        table->longSymbols = static_cast<uint16_t*>(MEM_ALLOC(longTotal * sizeof(uint16_t), 0));
        table->longCapacity = longTotal;
    }

    // Symbols of each length in ascending order, through offsets per length.
    unsigned start[CMP_MAX_CODE_BITS + 2] = {};
    for (unsigned len = 1; len <= CMP_MAX_CODE_BITS; ++len)
        start[len + 1] = start[len] + countOf[len];
    uint16_t sortedInline[1024];
    uint16_t* sorted = count <= 1024
                           ? sortedInline
                           : static_cast<uint16_t*>(MEM_ALLOC(count * sizeof(uint16_t), 0));
    unsigned fill[CMP_MAX_CODE_BITS + 2];
    std::memcpy(fill, start, sizeof(fill));
    for (unsigned s = 0; s < count; ++s)
        if (lengths[s])
            sorted[fill[lengths[s]]++] = uint16_t(s);

    bool ok = true;
    int64_t c = 0;
    unsigned longNext = 0;
    for (unsigned len = 1; len <= CMP_MAX_CODE_BITS && ok; ++len) {
        c = 2 * c + 1;
        unsigned k = countOf[len];
        if (!k)
            continue;
        if (int64_t(k) > c + 1) {
            ok = false;  // more codes of this length than the code space has left
            break;
        }
        const uint16_t* syms = sorted + start[len];
        if (len <= FAST_BITS) {
            unsigned span = 1u << (FAST_BITS - len);
            for (unsigned i = 0; i < k; ++i) {
                uint32_t code = uint32_t(c - i);
                uint32_t e = uint32_t(syms[i]) << 8 | len;
                uint32_t* at = table->fast + (code << (FAST_BITS - len));
                for (unsigned j = 0; j < span; ++j)
                    at[j] = e;
            }
        } else {
            for (unsigned i = 0; i < k; ++i) {
                uint32_t code = uint32_t(c - i);
                table->fast[code >> (len - FAST_BITS)] = ENTRY_LONG;
                table->longSymbols[longNext++] = syms[i];
            }
            table->lengths[table->lengthCount++] = {uint32_t(c - k + 1) << (32 - len), longNext - 1,
                                                    k, len};
        }
        c -= k;
    }
    if (sorted != sortedInline)
        MemFree(sorted);
    return ok;
}

// A serialised table: 16 bits of symbol count N, then code-length entries
// from symbol N - 1 down to 0, each giving one length to 1-8 symbols.
bool ReadTable(CCmpBitReader& reader, CHuffDecodeTable* table) {
    unsigned count = reader.Read(16);
    uint8_t lengthsInline[512];
    uint8_t* lengths =
        count <= sizeof(lengthsInline) ? lengthsInline : static_cast<uint8_t*>(MEM_ALLOC(count, 0));
    std::memset(lengths, 0, count);
    const CHuffDecodeTable& fixed = FixedLengthTable();
    bool ok = true;
    for (int s = int(count) - 1; s >= 0;) {
        unsigned v = fixed.Decode(reader);  // the fixed code is complete: always a symbol
        unsigned len = v & 0x1f;
        int repeat = int(v >> 5) + 1;
        if (repeat - 1 > s) {
            ok = false;
            break;
        }
        if (len == 0 && count >= 2) {
            s -= repeat;
            continue;
        }
        for (int i = 0; i < repeat; ++i)
            lengths[s--] = uint8_t(len);
    }
    if (ok) {
        bool anyLength = false;
        for (unsigned s = 0; s < count && !anyLength; ++s)
            anyLength = lengths[s] != 0;
        // No length at all: one symbol, the top one (symbol 0 for an empty
        // table), coded in zero bits.
        int zeroBit = anyLength ? -1 : count ? int(count) - 1 : 0;
        ok = BuildFromLengths(table, count, lengths, zeroBit);
    }
    if (lengths != lengthsInline)
        MemFree(lengths);
    return ok;
}

struct CFixedLengthTable {
    CHuffDecodeTable table;
    CFixedLengthTable() {
        bool ok = BuildFromLengths(&table, 256, s_huffLengthSymbolBits, -1);
        ASSERT_TEXT(ok, "the fixed code-length code is valid");
    }
};

const CHuffDecodeTable& FixedLengthTable() {
    static const CFixedLengthTable s_fixed;
    return s_fixed.table;
}

struct NoTrace {
    void Event(ECmpTraceKind, uint32_t, int64_t) const {}
};
struct ProcTrace {
    CmpTraceProc proc;
    void* context;
    void Event(ECmpTraceKind kind, uint32_t length, int64_t value) const {
        proc(CmpTraceEvent{kind, length, value}, context);
    }
};

// Copies a window match of `length` bytes from `distance` bytes back; the
// ranges may overlap (a short distance repeats the last bytes).
inline void CopyMatch(uint8_t* out, const uint8_t* outEnd, uint32_t distance, uint32_t length) {
    const uint8_t* from = out - distance;
    if (distance >= 8 && size_t(outEnd - out) >= size_t(length) + 16) {
        // Whole chunks, each reading bytes written before it (the chunk is
        // never longer than the distance). May write up to 15 bytes past the
        // match, inside the buffer; later output overwrites them.
        if (distance >= 16) {
            for (uint32_t i = 0; i < length; i += 16) {
                uint8_t chunk[16];
                std::memcpy(chunk, from + i, 16);
                std::memcpy(out + i, chunk, 16);
            }
        } else {
            for (uint32_t i = 0; i < length; i += 8) {
                uint64_t w;
                std::memcpy(&w, from + i, 8);
                std::memcpy(out + i, &w, 8);
            }
        }
        return;
    }
    if (distance == 1) {
        std::memset(out, *from, length);
        return;
    }
    for (uint32_t i = 0; i < length; ++i)
        out[i] = from[i];
}

// Where decoded bytes go: the whole output, or a window buffer whose
// finished part is handed to a sink whenever it fills up.
struct COutput {
    uint8_t* buffer;
    size_t capacity;  // the whole output when there is no sink
    uint32_t outputBytes;
    CmpSinkProc sink = nullptr;
    void* context = nullptr;
    bool sinkFailed = false;
};

// Room a window buffer keeps free past the point where it slides: more than
// the longest match, so a match started before that point always fits.
constexpr size_t SLIDE_ROOM = 512;
static_assert(CMP_SINK_WINDOW_MIN >= CMP_WINDOW_BYTES + 2 * SLIDE_ROOM, "a slide frees room");

template <bool DELTA, class TRACE>
bool DecodeStream(COutput& o, CCmpBitReader& reader, const uint8_t* old, uint32_t oldBytes,
                  const TRACE& trace) {
    uint32_t windowMin = reader.Read(4) + 1;
    uint32_t deltaMin = DELTA ? reader.Read(4) + 1 : 0;
    uint32_t nearLimit = deltaMin + CMP_MAX_LENGTH_VALUE;
    constexpr unsigned litLenLimit = DELTA ? CMP_LITLEN_DELTA : CMP_LITLEN_PLAIN;

    uint8_t* const output = o.buffer;
    uint8_t* const bufferEnd = output + o.capacity;
    uint8_t* out = output;
    uint64_t base = 0;  // output position of buffer[0]
    // outEnd: the output's end once it lies in the buffer (`last`), else the
    // point where the buffer slides; matchEnd: how far a match may reach.
    bool final = false;
    uint8_t *outEnd, *matchEnd;
    auto setEnds = [&] {
        final = o.outputBytes - base <= o.capacity;
        outEnd = final ? output + (o.outputBytes - base) : bufferEnd - SLIDE_ROOM;
        matchEnd = final ? outEnd : bufferEnd;
    };
    setEnds();
    uint32_t cursor = 0;  // old position matching the output position
    uint32_t last = 0;    // old position where the previous delta match started

    CHuffDecodeTable litLen, dist, deltaDist;
    uint32_t symbolsLeft = 0;
    for (;;) {
        if (out >= outEnd) {
            if (final) {
                // The output's tail, still in the buffer.
                if (o.sink && out > output && !o.sink(output, size_t(out - output), o.context)) {
                    o.sinkFailed = true;
                    return false;
                }
                break;
            }
            // Hand on all but the window's worth of bytes and move those to the front.
            size_t keep = CMP_WINDOW_BYTES;
            size_t done = size_t(out - output) - keep;
            if (!o.sink(output, done, o.context)) {
                o.sinkFailed = true;
                return false;
            }
            std::memmove(output, output + done, keep);
            out = output + keep;
            base += done;
            setEnds();
            continue;
        }
        if (!symbolsLeft) {
            if (!ReadTable(reader, &litLen) || !ReadTable(reader, &dist))
                return false;
            if (DELTA && !ReadTable(reader, &deltaDist))
                return false;
            symbolsLeft = (reader.Read(4) + 1) * CMP_BLOCK_UNIT;
            trace.Event(CMP_TRACE_BLOCK, symbolsLeft, 0);
        }

        // The symbol loop works on a copy of the reader held in registers:
        // its address never escapes, so byte stores to the output cannot
        // alias it.
        CCmpBitReader r = reader;
        auto literal = [&](unsigned byte) {
            trace.Event(CMP_TRACE_LITERAL, 1, byte);
            *out++ = uint8_t(byte);
            --symbolsLeft;
            if (DELTA)
                ++cursor;
        };
        while (symbolsLeft && out < outEnd) {
            r.Refill();
            uint32_t e = litLen.Entry(r);
            if (IsDirectLiteral(e)) {
                // Up to three literals per refill: a refill leaves at least
                // 32 bits and a direct code is at most FAST_BITS long.
                r.Skip(e & 0xff);
                literal(e >> 8);
                if (symbolsLeft < 2 || outEnd - out < 2)
                    continue;  // one at a time near the end of a block or the output
                e = litLen.Entry(r);
                if (IsDirectLiteral(e)) {
                    r.Skip(e & 0xff);
                    literal(e >> 8);
                    e = litLen.Entry(r);
                    if (IsDirectLiteral(e)) {
                        r.Skip(e & 0xff);
                        literal(e >> 8);
                        continue;
                    }
                }
                r.Refill();  // adds bits below the entry's, which stays valid
            }
            unsigned sym = litLen.Resolve(e, r);
            if (sym < CMP_LITERALS) {
                literal(sym);
                continue;
            }
            --symbolsLeft;
            if (sym >= litLenLimit)
                return false;  // outside the alphabet (including an unowned code)
            if (!DELTA || sym < CMP_LITLEN_PLAIN) {
                // One refill covers the common match: up to 5 length bits,
                // a direct distance code and up to 13 distance bits.
                static_assert(5 + FAST_BITS + 13 <= 32, "a match fits one refill");
                r.Refill();
                unsigned c = sym - CMP_LITERALS;
                unsigned lengthBits = s_extraBitsLength[c];
                uint32_t length = s_lengthBase[c] + r.Peek(lengthBits) + windowMin;
                r.Skip(lengthBits);
                uint32_t de = dist.Entry(r);
                unsigned d;
                if ((de & 0xff) <= FAST_BITS) {
                    r.Skip(de & 0xff);
                    d = de >> 8;
                } else {
                    r.Refill();
                    d = dist.Resolve(de, r);
                    r.Refill();
                }
                if (d >= CMP_DIST_WINDOW_VALID)
                    return false;
                unsigned distBits = CmpDistExtraBits(d);
                uint32_t v = CmpDistBase(d) + r.Peek(distBits);
                r.Skip(distBits);
                uint64_t produced = base + uint64_t(out - output);
                trace.Event(CMP_TRACE_WINDOW, length, int64_t(v) + 1);
                if (length > size_t(matchEnd - out) || v >= produced)
                    return false;
                CopyMatch(out, bufferEnd, v + 1, length);
                out += length;
                if (DELTA)
                    cursor += length;
                continue;
            }
            unsigned c = sym - CMP_LITLEN_PLAIN;
            uint32_t length = s_lengthBase[c] + r.Read(s_extraBitsLength[c]) + deltaMin;
            unsigned u = deltaDist.Decode(r);
            if (u >= CMP_DIST_DELTA)
                return false;
            unsigned k = u >> 1;
            int64_t magnitude = int64_t(CmpDistBase(k)) + r.Read(CmpDistExtraBits(k));
            int64_t offset = (u & 1) ? -magnitude : magnitude;
            trace.Event(CMP_TRACE_DELTA, length, offset);
            int64_t from = int64_t(cursor) + offset;
            if (length > size_t(matchEnd - out) || from < 0 || from + length > int64_t(oldBytes))
                return false;
            uint32_t b = uint32_t(from);
            bool isNear = b - last <= nearLimit || last - b <= nearLimit;
            cursor = isNear ? b + length : cursor + length;
            last = b;
            std::memcpy(out, old + b, length);
            out += length;
        }
        reader = r;
    }
    return true;
}

template <class TRACE>
bool DecodeAny(COutput& output, const void* compressedData, uint32_t compressedBytes,
               const void* oldSourceData, uint32_t oldSourceBytes, const TRACE& trace,
               uint64_t* bitsRead = nullptr) {
    CCmpBitReader reader(static_cast<const uint8_t*>(compressedData), compressedBytes);
    auto* old = static_cast<const uint8_t*>(oldSourceData);
    bool ok;
    switch (reader.Read(4)) {
        case CMP_METHOD_PLAIN:
            ok = DecodeStream<false>(output, reader, old, oldSourceBytes, trace);
            break;
        case CMP_METHOD_DELTA:
            ok = DecodeStream<true>(output, reader, old, oldSourceBytes, trace);
            break;
        default:
            ok = false;
            break;
    }
    if (!ok && !output.sinkFailed)
        LogMsg(LOG_ERROR, "CmpDecompress(): corrupt data");
    if (bitsRead)
        *bitsRead = reader.Consumed();
    return ok;
}

void CheckContract(const void* outputData, uint32_t outputBytes, const void* compressedData,
                   uint32_t compressedBytes, const void* oldSourceData, uint32_t oldSourceBytes) {
    ASSERT(compressedBytes <= outputBytes);
    ASSERT(oldSourceData || !oldSourceBytes);
    ASSERT(outputData || !outputBytes);
    ASSERT(compressedData || !compressedBytes);
    ASSERT_TEXT(!CmpRangesOverlap(outputData, outputBytes, compressedData, compressedBytes),
                "output does not overlap the compressed data");
    ASSERT_TEXT(!CmpRangesOverlap(outputData, outputBytes, oldSourceData, oldSourceBytes),
                "output does not overlap the old data");
}

}  // namespace

bool CmpDecompress(void* outputData, uint32_t outputBytes, const void* compressedData,
                   uint32_t compressedBytes, const void* oldSourceData, uint32_t oldSourceBytes) {
    uint64_t bitsRead = 0;
    return CmpDecompressEx(outputData, outputBytes, compressedData, compressedBytes, oldSourceData,
                           oldSourceBytes, &bitsRead);
}

bool CmpDecompressEx(void* outputData, uint32_t outputBytes, const void* compressedData,
                     uint32_t compressedBytes, const void* oldSourceData, uint32_t oldSourceBytes,
                     uint64_t* bitsRead) {
    ASSERT(bitsRead);
    CheckContract(outputData, outputBytes, compressedData, compressedBytes, oldSourceData,
                  oldSourceBytes);
    if (compressedBytes == outputBytes) {
        MemCopy(outputData, compressedData, outputBytes);
        *bitsRead = uint64_t(outputBytes) * 8;
        return true;
    }
    COutput output{static_cast<uint8_t*>(outputData), outputBytes, outputBytes};
    return DecodeAny(output, compressedData, compressedBytes, oldSourceData, oldSourceBytes,
                     NoTrace{}, bitsRead);
}

bool CmpDecompressToSink(uint32_t outputBytes, const void* compressedData, uint32_t compressedBytes,
                         const void* oldSourceData, uint32_t oldSourceBytes, void* window,
                         size_t windowBytes, CmpSinkProc sink, void* context, uint64_t* bitsRead) {
    ASSERT(bitsRead && sink);
    ASSERT_TEXT(windowBytes >= CMP_SINK_WINDOW_MIN, "windowBytes >= CMP_SINK_WINDOW_MIN");
    size_t windowUsed = std::min<size_t>(windowBytes, outputBytes);
    ASSERT(compressedBytes <= outputBytes);
    ASSERT(oldSourceData || !oldSourceBytes);
    ASSERT(window && (compressedData || !compressedBytes));
    ASSERT_TEXT(!CmpRangesOverlap(window, windowUsed, compressedData, compressedBytes),
                "window does not overlap the compressed data");
    ASSERT_TEXT(!CmpRangesOverlap(window, windowUsed, oldSourceData, oldSourceBytes),
                "window does not overlap the old data");
    if (compressedBytes == outputBytes) {
        *bitsRead = uint64_t(outputBytes) * 8;
        return !outputBytes || sink(compressedData, outputBytes, context);
    }
    COutput output{static_cast<uint8_t*>(window), windowUsed, outputBytes, sink, context};
    return DecodeAny(output, compressedData, compressedBytes, oldSourceData, oldSourceBytes,
                     NoTrace{}, bitsRead);
}

bool CmpDecompressTraced(void* outputData, uint32_t outputBytes, const void* compressedData,
                         uint32_t compressedBytes, const void* oldSourceData,
                         uint32_t oldSourceBytes, CmpTraceProc proc, void* context) {
    CheckContract(outputData, outputBytes, compressedData, compressedBytes, oldSourceData,
                  oldSourceBytes);
    COutput output{static_cast<uint8_t*>(outputData), outputBytes, outputBytes};
    return DecodeAny(output, compressedData, compressedBytes, oldSourceData, oldSourceBytes,
                     ProcTrace{proc, context});
}
