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

// The next stream bits, left-aligned in 64 bits: 63 of them valid after a
// refill, which puts the 64 stream bits that follow the valid ones below
// them, assembled from the three words holding them (a field may start at
// any bit of a word). The bits below the valid ones are stream bits too, or
// zero, so putting stream bits over them again changes nothing; words past
// the stream's last whole word read as zero. The words a refill reads
// depend only on where the valid bits ended at the one before, not on the
// bits taken since, so the processor loads them ahead of the codes.
// The steps the fast loop takes are always inlined (a call would take the
// address of its copy of the reader and keep that copy out of registers).
class CCmpBitReader {
public:
    // Valid bits after a refill: a whole match (codes and extra bits, 39)
    // and the next code's lookup, or four literal codes and the next lookup.
    static constexpr unsigned FULL = 63;

    CCmpBitReader(const uint8_t* data, size_t bytes) : m_data(data), m_words(bytes / 4) {}

    void Refill() {
        Add(Inside(m_end) ? LoadInside(m_end) : LoadCareful(m_end));
    }
    // True when the three words from the one holding stream bit `at` are in
    // the stream, so that LoadInside(at) may read them.
    bool Inside(uint64_t at) const {
        return (at >> 5) + 3 <= m_words;
    }
    // The stream bit up to which Inside holds (every bit below it).
    uint64_t InsideEnd() const {
        return m_words >= 3 ? 32 * (m_words - 2) : 0;
    }
    // The stream bit where the valid bits end.
    uint64_t End() const {
        return m_end;
    }
    // Refill when Inside(End()).
    __attribute__((always_inline)) void RefillInside() {
        Add(LoadInside(m_end));
    }
    // The top n (0-32) bits; valid for n <= the valid bits.
    uint32_t Peek(unsigned n) const {
        return uint32_t((m_bits >> 1) >> (63 - n));
    }
    uint32_t Peek32() const {
        return uint32_t(m_bits >> 32);
    }
    uint64_t Bits() const {
        return m_bits;
    }
    // Bits taken so far, the zero bits past the end included.
    uint64_t Consumed() const {
        return m_end - (m_count & 0xff);
    }
    // n up to the valid bits; "& 63" costs nothing on x86, whose shifts
    // mask their count.
    __attribute__((always_inline)) void Skip(unsigned n) {
        m_bits <<= (n & 63);
        m_count -= n;
    }
    // Skip(e & 0xff) for a table entry e, whose low byte is the bits to
    // take: the count keeps its low byte right whatever e holds above it.
    __attribute__((always_inline)) void SkipEntry(uint32_t e) {
        m_bits <<= (e & 63);
        m_count -= e;
    }
    // A field of n (0-31) bits.
    uint32_t Read(unsigned n) {
        Refill();
        uint32_t v = Peek(n);
        Skip(n);
        return v;
    }

private:
    // The 64 stream bits from bit `at` on: the two words from the one
    // holding it, shifted to it, and the third word's top bits below them.
    static uint64_t Assemble(uint64_t pair, uint64_t third, unsigned at) {
        unsigned shift = at & 31;
        return pair << shift | (third << shift) >> 32;
    }
    __attribute__((always_inline)) uint64_t LoadInside(uint64_t at) const {
        const uint8_t* p = m_data + 4 * (at >> 5);
        uint64_t pair;
        std::memcpy(&pair, p, 8);
        return Assemble(pair << 32 | pair >> 32, CmpLoadLe32(p + 8), unsigned(at));
    }
    uint64_t LoadCareful(uint64_t at) const {
        uint64_t w = at >> 5;
        auto word = [&](uint64_t i) -> uint64_t {
            return i < m_words ? CmpLoadLe32(m_data + 4 * i) : 0;
        };
        return Assemble(word(w) << 32 | word(w + 1), word(w + 2), unsigned(at));
    }
    // x: the 64 stream bits from m_end on.
    __attribute__((always_inline)) void Add(uint64_t x) {
        m_bits |= x >> (m_count & 63);
        m_end += FULL - (m_count & 0xff);
        m_count = FULL;
    }

    const uint8_t* m_data;
    uint64_t m_words;
    uint64_t m_bits = 0;
    uint64_t m_end = 0;  // the stream bit after the valid ones
    // Valid bits (0 to FULL) in the low byte; the bits above it are
    // whatever SkipEntry's entries left there.
    uint32_t m_count = 0;
};

// A table entry tells what the code at the front of the reader means and
// how many bits to take for it:
//   bits 0-7    bits taken: the code's length plus the extra bits of a
//               length or distance (the code's length alone when SPECIAL)
//   bits 8-11   extra bits
//   bits 16-31  a literal's byte, a match length (its minimum included), a
//               window distance without its extra bits, or, when SPECIAL,
//               the symbol
// SPECIAL marks what the fast loop leaves to the careful one: a delta
// symbol, a symbol outside the alphabet, a code longer than the direct
// lookup (LONG) and bits no code starts with (UNOWNED).
constexpr uint32_t ENTRY_LITERAL = 1u << 12;
constexpr uint32_t ENTRY_SPECIAL = 1u << 13;
constexpr uint32_t ENTRY_LONG = ENTRY_SPECIAL | 1u << 14;
constexpr uint32_t ENTRY_UNOWNED = ENTRY_SPECIAL | 1u << 15 | 0xffffu << 16;  // no symbol

inline unsigned EntryBits(uint32_t e) {
    return e & 0xff;
}
inline unsigned EntryExtraBits(uint32_t e) {
    return (e >> 8) & 0xf;
}
inline uint32_t EntryValue(uint32_t e) {
    return e >> 16;
}
// The extra bits of a length or distance entry e (whose flags are clear,
// so that its second byte is the extra-bit count), from the reader's bits
// before its code was taken.
template <bool BMI2>
__attribute__((always_inline)) inline uint32_t EntryExtra(uint64_t before, uint32_t e) {
    // Shifted by 64 minus the bits taken (e's low six bits): all 64 when taking none.
    uint32_t top = uint32_t(before >> ((0u - e) & 63));
    return top & ((1u << ((e >> 8) & 0xff)) - 1);
}
#if defined(__x86_64__)
// Only the decoder compiled for BMI2 uses this one (as an instruction the
// compiler would not pick for the generic decoder it is inlined into).
template <>
__attribute__((always_inline)) inline uint32_t EntryExtra<true>(uint64_t before, uint32_t e) {
    uint32_t top = uint32_t(before >> ((0u - e) & 63));
    uint32_t extra;
    // Keeps the bits of top below the index in the low byte of e >> 8.
    asm("bzhil %2, %1, %0" : "=r"(extra) : "r"(top), "r"(e >> 8) : "cc");
    return extra;
}
#endif

// What a symbol means in one kind of table, without its code's length.
struct CLitLenMeaning {
    unsigned windowMin;
    uint32_t operator()(unsigned s) const {
        if (s < CMP_LITERALS)
            return ENTRY_LITERAL | s << 16;
        if (s < CMP_LITLEN_PLAIN) {
            unsigned c = s - CMP_LITERALS;
            uint32_t extra = s_extraBitsLength[c];
            return (s_lengthBase[c] + windowMin) << 16 | extra << 8 | extra;
        }
        return ENTRY_SPECIAL | s << 16;
    }
};
struct CWindowDistMeaning {
    uint32_t operator()(unsigned s) const {
        if (s >= CMP_DIST_WINDOW_VALID)
            return ENTRY_SPECIAL | s << 16;
        uint32_t extra = CmpDistExtraBits(s);
        return (CmpDistBase(s) + 1) << 16 | extra << 8 | extra;
    }
};
struct CSymbolMeaning {
    uint32_t operator()(unsigned s) const {
        return ENTRY_SPECIAL | s << 16;
    }
};

// One decoding table: a direct lookup by the next BITS bits; codes longer
// than that are found through one record per length.
template <unsigned BITS>
struct CHuffDecodeTable {
    uint32_t fast[1u << BITS];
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

    // The entry of the bits at the front of the reader. Valid for a direct
    // code when the reader holds at least BITS bits.
    __attribute__((always_inline)) uint32_t Entry(const CCmpBitReader& reader) const {
        return fast[reader.Bits() >> (64 - BITS)];
    }

    // The symbol of the long code at the front of the reader (consumed), or
    // ~0u when no symbol owns the bits. The reader must hold 32 bits.
    unsigned ResolveLong(CCmpBitReader& reader) const {
        uint32_t top = reader.Peek32();
        for (unsigned i = 0; i < lengthCount; ++i) {
            const LongLength& l = lengths[i];
            if (top >= l.firstCode) {
                uint32_t offset = (top - l.firstCode) >> (32 - l.bits);
                if (offset >= l.count)
                    return ~0u;
                reader.Skip(l.bits);
                return longSymbols[l.lastIndex - offset];
            }
        }
        return ~0u;
    }

    // Takes the code at the front of the reader and returns its entry with
    // the code's length taken (not its extra bits), or ENTRY_UNOWNED when
    // no symbol owns the bits. Refills the reader first.
    template <class MEANING>
    uint32_t Decode(CCmpBitReader& reader, const MEANING& meaning) const {
        reader.Refill();
        uint32_t e = Entry(reader);
        if (e == ENTRY_LONG) {
            unsigned s = ResolveLong(reader);
            return s == ~0u ? ENTRY_UNOWNED : meaning(s);
        }
        if (e != ENTRY_UNOWNED)
            reader.Skip(EntryBits(e) - EntryExtraBits(e));
        return e;
    }
};

// Literal/length codes up to 11 bits are looked up directly (8 KB): the
// rare bytes of binary data take 11-bit codes, which would otherwise leave
// the fast loop; distance codes up to 10 bits.
constexpr unsigned LITLEN_BITS = 11;
constexpr unsigned DIST_BITS = 10;
using CLitLenTable = CHuffDecodeTable<LITLEN_BITS>;
using CDistTable = CHuffDecodeTable<DIST_BITS>;
using CLengthCodeTable = CHuffDecodeTable<10>;

const CLengthCodeTable& FixedLengthTable();

// Stores e in n table entries, four at a time while at least four are left.
inline void FillEntries(uint32_t* at, size_t n, uint32_t e) {
    const uint32_t four[4] = {e, e, e, e};
    uint32_t* const end = at + n;
    for (; end - at >= 4; at += 4)
        std::memcpy(at, four, sizeof(four));
    for (; at < end; ++at)
        *at = e;
}

// Builds `table` from per-symbol lengths, each entry what `meaning` says of
// its symbol, given how many symbols have each length (countOf[len]);
// `zeroBitSymbol` >= 0 makes a code of that one symbol in zero bits. False
// for an oversubscribed code.
template <unsigned BITS, class MEANING>
bool BuildFromLengths(CHuffDecodeTable<BITS>* table, unsigned count, const uint8_t* lengths,
                      const unsigned* countOf, int zeroBitSymbol, const MEANING& meaning) {
    constexpr size_t ENTRIES = size_t(1) << BITS;
    table->lengthCount = 0;
    if (zeroBitSymbol >= 0) {
        FillEntries(table->fast, ENTRIES, meaning(unsigned(zeroBitSymbol)));
        return true;
    }

    unsigned longTotal = 0;
    for (unsigned len = BITS + 1; len <= CMP_MAX_CODE_BITS; ++len)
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

    // Codes are given from the all-ones one down, so the entries they reach
    // are one range at the top, [lowest, ENTRIES); bits below start no code.
    bool ok = true;
    int64_t c = 0;
    unsigned longNext = 0;
    size_t lowest = ENTRIES;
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
        if (len <= BITS) {
            // Each code's entry fills 2^(BITS - len) entries: one, two in
            // one 8-byte store, or four at a time.
            unsigned shift = BITS - len;
            uint32_t* const top = table->fast + (uint32_t(c) << shift);
            if (shift == 0) {
                for (unsigned i = 0; i < k; ++i)
                    top[-int(i)] = meaning(syms[i]) + len;
            } else if (shift == 1) {
                for (unsigned i = 0; i < k; ++i) {
                    uint64_t two = (meaning(syms[i]) + len) * 0x100000001ull;
                    std::memcpy(top - 2 * i, &two, 8);
                }
            } else {
                for (unsigned i = 0; i < k; ++i)
                    FillEntries(top - (i << shift), size_t(1) << shift, meaning(syms[i]) + len);
            }
            lowest = size_t(c - k + 1) << (BITS - len);
        } else {
            for (unsigned i = 0; i < k; ++i) {
                uint32_t code = uint32_t(c - i);
                table->fast[code >> (len - BITS)] = ENTRY_LONG;
                table->longSymbols[longNext++] = syms[i];
            }
            lowest = size_t(c - k + 1) >> (len - BITS);
            table->lengths[table->lengthCount++] = {uint32_t(c - k + 1) << (32 - len), longNext - 1,
                                                    k, len};
        }
        c -= k;
    }
    if (sorted != sortedInline)
        MemFree(sorted);
    FillEntries(table->fast, lowest, ENTRY_UNOWNED);
    return ok;
}

// A serialised table: 16 bits of symbol count N, then code-length entries
// from symbol N - 1 down to 0, each giving one length to 1-8 symbols.
template <unsigned BITS, class MEANING>
bool ReadTable(CCmpBitReader& reader, CHuffDecodeTable<BITS>* table, const MEANING& meaning) {
    unsigned count = reader.Read(16);
    // Each entry stores eight lengths ending at its last symbol, whatever
    // its repeat (the next entries overwrite the ones below it), so the
    // lengths keep eight bytes of room in front.
    constexpr unsigned FRONT = 8;
    uint8_t lengthsInline[FRONT + 512];
    uint8_t* const buffer = count <= sizeof(lengthsInline) - FRONT
                                ? lengthsInline
                                : static_cast<uint8_t*>(MEM_ALLOC(FRONT + count, 0));
    uint8_t* const lengths = buffer + FRONT;
    const CLengthCodeTable& fixed = FixedLengthTable();
    unsigned countOf[CMP_MAX_CODE_BITS + 1] = {};  // symbols of each length
    bool ok = true;
    for (int s = int(count) - 1; s >= 0;) {
        // The fixed code is complete: always a symbol.
        unsigned v = EntryValue(fixed.Decode(reader, CSymbolMeaning{}));
        unsigned len = v & 0x1f;
        int repeat = int(v >> 5) + 1;
        if (repeat - 1 > s) {
            ok = false;
            break;
        }
        uint64_t eight = len * 0x0101010101010101ull;
        std::memcpy(lengths + s - 7, &eight, 8);
        s -= repeat;
        countOf[len] += unsigned(repeat);
    }
    if (ok) {
        // No length at all: one symbol, the top one (symbol 0 for an empty
        // table), coded in zero bits.
        int zeroBit = countOf[0] < count ? -1 : count ? int(count) - 1 : 0;
        ok = BuildFromLengths(table, count, lengths, countOf, zeroBit, meaning);
    }
    if (buffer != lengthsInline)
        MemFree(buffer);
    return ok;
}

struct CFixedLengthTable {
    CLengthCodeTable table;
    CFixedLengthTable() {
        unsigned countOf[CMP_MAX_CODE_BITS + 1] = {};
        for (uint8_t len : s_huffLengthSymbolBits)
            ++countOf[len];
        bool ok =
            BuildFromLengths(&table, 256, s_huffLengthSymbolBits, countOf, -1, CSymbolMeaning{});
        ASSERT_TEXT(ok, "the fixed code-length code is valid");
    }
};

const CLengthCodeTable& FixedLengthTable() {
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

// CopyMatch when the buffer has FAST_ROOM bytes from `out`: whole words,
// up to 31 bytes past the match, which later output overwrites.
constexpr size_t FAST_ROOM = 320;

inline void Copy16(uint8_t* to, const uint8_t* from) {
    uint8_t chunk[16];
    std::memcpy(chunk, from, 16);
    std::memcpy(to, chunk, 16);
}
inline void Copy8(uint8_t* to, const uint8_t* from) {
    uint64_t w;
    std::memcpy(&w, from, 8);
    std::memcpy(to, &w, 8);
}

// The loops of 8-byte words hide their pointer from the vectorizer: its
// version of them, with a test of how the ranges overlap, kept a value on
// the stack for every match.
inline void Opaque(uint8_t*& p) {
    asm("" : "+r"(p));
}

// from: out - distance.
inline void CopyMatchFast(uint8_t* out, const uint8_t* from, uint32_t distance, uint32_t length) {
    uint8_t* const end = out + length;
    if (distance >= 16) {
        // Most matches are short: their first 32 bytes without a branch.
        Copy16(out, from);
        Copy16(out + 16, from + 16);
        out += 32;
        from += 32;
        while (out < end) {
            Copy16(out, from);
            out += 16;
            from += 16;
        }
    } else if (distance >= 8) {
        Copy8(out, from);
        Copy8(out + 8, from + 8);
        out += 16;
        from += 16;
        while (out < end) {
            Copy8(out, from);
            out += 8;
            from += 8;
            Opaque(out);
        }
    } else if (distance == 1) {
        uint64_t w = *from * 0x0101010101010101ull;
        do {
            std::memcpy(out, &w, 8);
            out += 8;
        } while (out < end);
    } else {
        // The bytes repeat every `distance` bytes, so also every `period`
        // bytes, the first multiple of the distance of at least 8: after
        // one period byte by byte, whole words read bytes already written.
        static constexpr uint8_t s_period[8] = {0, 8, 8, 9, 8, 10, 12, 14};
        unsigned period = s_period[distance];
        for (unsigned i = 0; i < period; ++i)
            out[i] = from[i];
        out += period;
        while (out < end) {
            Copy8(out, out - period);
            out += 8;
            Opaque(out);
        }
    }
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

template <bool DELTA, bool BMI2, class TRACE>
__attribute__((always_inline)) inline bool DecodeStream(COutput& o, CCmpBitReader& reader,
                                                        const uint8_t* old, uint32_t oldBytes,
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

    CLitLenTable litLen;
    CDistTable dist, deltaDist;
    const CLitLenMeaning litLenMeaning{windowMin};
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
            if (!ReadTable(reader, &litLen, litLenMeaning) ||
                !ReadTable(reader, &dist, CWindowDistMeaning{}))
                return false;
            if (DELTA && !ReadTable(reader, &deltaDist, CSymbolMeaning{}))
                return false;
            symbolsLeft = (reader.Read(4) + 1) * CMP_BLOCK_UNIT;
            trace.Event(CMP_TRACE_BLOCK, symbolsLeft, 0);
        }
        // The fast loop keeps FAST_ROOM bytes of buffer ahead of the output
        // and leaves the output's last bytes, and the stream's last words, to
        // the careful one. A step refills at most FAST_REFILLS times (after a
        // literal run, after a long distance code, after its match), each
        // moving the end of the valid bits on by at most FULL bits.
        constexpr unsigned FULL = CCmpBitReader::FULL;
        constexpr uint64_t FAST_REFILLS = 3;
        constexpr uint32_t FAST_SYMBOLS = 5;  // four literals, then a match
        constexpr size_t FAST_STEP = 4 + 16 + CMP_MAX_LENGTH_VALUE;
        static_assert(FAST_STEP + 31 <= FAST_ROOM, "a step's output and the copy's overrun fit");
        // A refill leaves FULL bits: four literal codes and the next lookup;
        // a length code with its extra bits, a distance code with its extra
        // bits and the next lookup, even after one literal; after a long
        // distance code (31 bits with a refill before it), its extra bits
        // and the next lookup.
        constexpr unsigned L = LITLEN_BITS;
        static_assert(
            5 * L <= FULL && L + (L + 5) + (DIST_BITS + 13) + L <= FULL && 31 + 13 + L <= FULL,
            "refills enough");
        // A match's reach is checked on addresses: its source, out minus
        // the distance, may not lie below origin, where output position 0
        // would be. Neither wraps when origin is at least the longest
        // distance from address 0, as in any process; else only the
        // careful loop runs.
        const uintptr_t origin = uintptr_t(output) - base;
        static_assert(CmpDistBase(CMP_DIST_WINDOW_VALID - 1) +
                              (1u << CmpDistExtraBits(CMP_DIST_WINDOW_VALID - 1)) <=
                          CMP_WINDOW_BYTES,
                      "the longest window distance");
        const bool addressable = uintptr_t(output) >= base && origin >= CMP_WINDOW_BYTES;
        uint8_t* fastEnd = outEnd;
        if (final)
            fastEnd = size_t(outEnd - output) > FAST_ROOM ? outEnd - FAST_ROOM : output;
        if (!addressable)
            fastEnd = output;

        auto literal = [&](uint32_t e) {
            trace.Event(CMP_TRACE_LITERAL, 1, EntryValue(e));
            *out++ = uint8_t(EntryValue(e));
            --symbolsLeft;
            if (DELTA)
                ++cursor;
        };
        while (symbolsLeft && out < outEnd) {
            // Steps that surely keep within the symbols left, the room and
            // the stream: each takes at most FAST_SYMBOLS symbols, writes at
            // most FAST_STEP bytes, and its loads, which read three words
            // from the one holding the end of the valid bits, stay below
            // the stream bit InsideEnd() (one refill before the steps).
            uint64_t insideEnd = reader.InsideEnd();
            uint64_t streamSteps =
                insideEnd > reader.End() + FULL
                    ? (insideEnd - reader.End() - FULL - 1) / (FAST_REFILLS * FULL)
                    : 0;
            size_t steps = std::min({size_t(symbolsLeft / FAST_SYMBOLS),
                                     out < fastEnd ? size_t(fastEnd - out) / FAST_STEP + 1 : 0,
                                     size_t(streamSteps)});
            if (steps) {
                // The fast loop works on a copy of the reader held in
                // registers: its address never escapes, so byte stores to the
                // output cannot alias it.
                reader.Refill();
                CCmpBitReader f = reader;
                uint8_t* const stepsStart = out;
                auto take = [&](uint32_t e) {
                    trace.Event(CMP_TRACE_LITERAL, 1, EntryValue(e));
                    f.SkipEntry(e);
                    *out++ = uint8_t(EntryValue(e));
                };
                // Each step starts refilled, with the entry of the next code.
                uint32_t e = litLen.Entry(f);
                for (; steps; --steps) {
                    if (e & ENTRY_LITERAL) {
                        // A run of up to four literals; a match right after
                        // the first still fits the refill, one after more
                        // refills first.
                        uint8_t* const run = out;
                        take(e);
                        e = litLen.Entry(f);
                        if (e & ENTRY_LITERAL) {
                            take(e);
                            e = litLen.Entry(f);
                            if (e & ENTRY_LITERAL) {
                                take(e);
                                e = litLen.Entry(f);
                                if (e & ENTRY_LITERAL) {
                                    take(e);
                                    e = litLen.Entry(f);
                                    f.RefillInside();
                                    symbolsLeft -= 4;
                                    continue;
                                }
                            }
                            f.RefillInside();
                        }
                        symbolsLeft -= uint32_t(out - run);
                    }
                    if (e & ENTRY_SPECIAL)
                        break;  // the careful loop takes this symbol
                    uint64_t before = f.Bits();
                    f.SkipEntry(e);
                    uint32_t length = EntryValue(e) + EntryExtra<BMI2>(before, e);
                    --symbolsLeft;
                    uint32_t d = dist.Entry(f);
                    uint32_t distance;
                    if (!(d & ENTRY_SPECIAL)) {
                        before = f.Bits();
                        f.SkipEntry(d);
                        distance = EntryValue(d) + EntryExtra<BMI2>(before, d);
                    } else {
                        reader = f;
                        d = dist.Decode(reader, CWindowDistMeaning{});
                        if (d & ENTRY_SPECIAL)
                            return false;  // unowned bits or a distance symbol above the valid ones
                        distance = EntryValue(d) + reader.Peek(EntryExtraBits(d));
                        reader.Skip(EntryExtraBits(d));
                        f = reader;
                    }
                    // The next code's lookup needs no more than the bits
                    // left, and the refill, which only adds bits below them,
                    // keeps off its path. The refill comes after the copy:
                    // its words, loaded before it, would stay live across
                    // the copy and push the loop's state onto the stack.
                    e = litLen.Entry(f);
                    trace.Event(CMP_TRACE_WINDOW, length, distance);
                    uintptr_t from = uintptr_t(out) - distance;
                    if (from < origin)
                        return false;
                    CopyMatchFast(out, reinterpret_cast<const uint8_t*>(from), distance, length);
                    out += length;
                    f.RefillInside();
                }
                reader = f;
                if (DELTA)
                    cursor += uint32_t(out - stepsStart);
            }
            if (!symbolsLeft || out >= outEnd)
                break;

            // Careful loop, one symbol: any code length, delta matches, and
            // every check of a match's reach.
            uint32_t e = litLen.Decode(reader, litLenMeaning);
            if (e & ENTRY_LITERAL) {
                literal(e);
                continue;
            }
            --symbolsLeft;
            if (!(e & ENTRY_SPECIAL)) {
                reader.Refill();
                uint32_t length = EntryValue(e) + reader.Peek(EntryExtraBits(e));
                reader.Skip(EntryExtraBits(e));
                uint32_t d = dist.Decode(reader, CWindowDistMeaning{});
                if (d & ENTRY_SPECIAL)
                    return false;  // unowned bits or a distance symbol above the valid ones
                reader.Refill();
                uint32_t distance = EntryValue(d) + reader.Peek(EntryExtraBits(d));
                reader.Skip(EntryExtraBits(d));
                trace.Event(CMP_TRACE_WINDOW, length, distance);
                if (length > size_t(matchEnd - out) || distance > base + uint64_t(out - output))
                    return false;
                CopyMatch(out, bufferEnd, distance, length);
                out += length;
                if (DELTA)
                    cursor += length;
                continue;
            }
            unsigned sym = EntryValue(e);
            if (!DELTA || sym >= litLenLimit)
                return false;  // outside the alphabet (including an unowned code)
            unsigned c = sym - CMP_LITLEN_PLAIN;
            uint32_t length = s_lengthBase[c] + reader.Read(s_extraBitsLength[c]) + deltaMin;
            unsigned u = EntryValue(deltaDist.Decode(reader, CSymbolMeaning{}));
            if (u >= CMP_DIST_DELTA)
                return false;
            unsigned k = u >> 1;
            int64_t magnitude = int64_t(CmpDistBase(k)) + reader.Read(CmpDistExtraBits(k));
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
    }
    return true;
}

// The decoder twice over: for any x86-64 and for one whose shifts take
// their count from any register (BMI2), which shortens the chain from one
// code to the next. The processor picks once.
template <bool DELTA, class TRACE>
bool DecodeStreamAnyCpu(COutput& o, CCmpBitReader& reader, const uint8_t* old, uint32_t oldBytes,
                        const TRACE& trace) {
    return DecodeStream<DELTA, false>(o, reader, old, oldBytes, trace);
}
#if defined(__x86_64__)
template <bool DELTA, class TRACE>
__attribute__((target("bmi2"))) bool DecodeStreamBmi2(COutput& o, CCmpBitReader& reader,
                                                      const uint8_t* old, uint32_t oldBytes,
                                                      const TRACE& trace) {
    return DecodeStream<DELTA, true>(o, reader, old, oldBytes, trace);
}
#endif

template <bool DELTA, class TRACE>
bool DecodeStreamForCpu(COutput& o, CCmpBitReader& reader, const uint8_t* old, uint32_t oldBytes,
                        const TRACE& trace) {
#if defined(__x86_64__)
    static const bool s_bmi2 = __builtin_cpu_supports("bmi2");
    if (s_bmi2)
        return DecodeStreamBmi2<DELTA>(o, reader, old, oldBytes, trace);
#endif
    return DecodeStreamAnyCpu<DELTA>(o, reader, old, oldBytes, trace);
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
            ok = DecodeStreamForCpu<false>(output, reader, old, oldSourceBytes, trace);
            break;
        case CMP_METHOD_DELTA:
            ok = DecodeStreamForCpu<true>(output, reader, old, oldSourceBytes, trace);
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
