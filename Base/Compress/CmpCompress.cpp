// Compressor: LZ77 over a 32 KB window with hash chains and one step of lazy
// matching, optionally also matching into an older version of the data (the
// delta method), coded block by block with Huffman codes built from each
// block's own counts.
//
// The parse is fixed, not tuned per call: the same input always gives the
// same stream. A stream is kept only when it is at least 4 bytes shorter
// than the source; otherwise the source is stored raw, which is how the
// decoder tells the two apart.
#include "Base/Compress/Cmp.h"
#include "Base/Compress/CmpInt.h"

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Mem.h"

#include <algorithm>

namespace {

// Window chains hold positions plus this bias, so that a zero-filled head
// means position -32769: always more than a window back.
constexpr uint32_t WINDOW_BIAS = 32769;
constexpr uint32_t HASH3_MASK = (1u << 15) - 1;
constexpr uint32_t HASH6_MASK = (1u << 18) - 1;
constexpr unsigned WINDOW_MAX_LENGTH = CMP_WINDOW_MIN_WRITTEN + CMP_MAX_LENGTH_VALUE;  // 258
constexpr unsigned DELTA_MAX_LENGTH = CMP_DELTA_MIN_WRITTEN + CMP_MAX_LENGTH_VALUE;    // 261
constexpr uint32_t DELTA_NEAR_LIMIT = DELTA_MAX_LENGTH;  // delta minimum + 255
constexpr unsigned SEARCH_MAX_CANDIDATES = 256;          // the 256th candidate is not examined
constexpr unsigned SEARCH_CUT_EVERY = 64;
// Lazy matching after a match found at the previous position: the search
// there looks at fewer candidates, a quarter of them once the pending match
// is good, and none once it is long.
constexpr unsigned SEARCH_LAZY_CANDIDATES = 64;
// A search that has a match of WINDOW_GOOD_LENGTH bytes after this many
// candidates ends there; only a poor match is worth the rest of the chain.
constexpr unsigned SEARCH_GOOD_CANDIDATES = 128;
constexpr unsigned WINDOW_GOOD_LENGTH = 8;
// CMP_COMPRESS_FAST: the same parse over chains an eighth as long. On 1 MB
// of text of a 600-word vocabulary the stream grows 0.3% (345164 to 346044
// bytes) for 76% of the instructions and two thirds of the time: the walks
// it drops are the cache misses of the search. Text of 32 words, with a
// long chain behind every match, grows 13% (219144 to 248732).
constexpr unsigned FAST_MAX_CANDIDATES = 32;
constexpr unsigned FAST_LAZY_CANDIDATES = 8;
constexpr unsigned FAST_GOOD_CANDIDATES = 16;
constexpr unsigned LAZY_GOOD_LENGTH = 8;
constexpr unsigned LAZY_TAKE_LENGTH = 32;
constexpr unsigned WINDOW_NICE_LENGTH = 128;  // a window match this long ends a search
// A 3-byte match farther back than this codes longer than its literals.
constexpr uint32_t WINDOW_SHORT_MATCH_REACH = 4096;
constexpr unsigned DELTA_GOOD_ENOUGH = 12;
constexpr unsigned BLOCK_CLOSE_MATCHES = 5120;

// Hashes of 3 and 6 bytes; every candidate is compared in full. The 3-byte
// hash depends on the order of the bytes (a multiplicative hash of the three
// bytes as one number), so that permutations of the same bytes do not share
// a chain and fill it with candidates that cannot match; the 6-byte one is a
// sum of the byte hash's table words.
inline uint32_t Hash3(const uint8_t* p) {
    uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
    return ((v * 2654435761u) >> 17) & HASH3_MASK;
}
inline uint32_t Hash6Sum(const uint8_t* p) {
    return BYTEHASH_TABLE[p[0]] + BYTEHASH_TABLE[p[1]] + BYTEHASH_TABLE[p[2]] +
           BYTEHASH_TABLE[p[3]] + BYTEHASH_TABLE[p[4]] + BYTEHASH_TABLE[p[5]];
}

// Number of equal leading bytes of a and b, at most limit (both readable that far).
inline unsigned MatchLength(const uint8_t* a, const uint8_t* b, unsigned limit) {
    unsigned len = 0;
    while (len + 8 <= limit) {
        uint64_t x, y;
        std::memcpy(&x, a + len, 8);
        std::memcpy(&y, b + len, 8);
        if (uint64_t diff = x ^ y)
            return len + unsigned(__builtin_ctzll(diff)) / 8;
        len += 8;
    }
    while (len < limit && a[len] == b[len])
        ++len;
    return len;
}

inline uint16_t Load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

struct Match {
    uint32_t length = 0;  // 0: none
    bool delta = false;
    uint32_t where = 0;        // window: distance; delta: old position B
    int32_t offset = 0;        // delta: B - cursor
    uint32_t cursorAfter = 0;  // delta method: the cursor once the match is coded
};

class CCmpEncoder {
public:
    CCmpEncoder(const CCmpBitWriter& writer, uint32_t maxStreamBytes, const uint8_t* source,
                uint32_t bytes, const uint8_t* old, uint32_t oldBytes, bool delta, bool fast)
        : m_writer(writer),
          m_maxStreamBytes(maxStreamBytes),
          m_source(source),
          m_bytes(bytes),
          m_old(old),
          m_oldBytes(oldBytes),
          m_delta(delta),
          m_maxCandidates(fast ? FAST_MAX_CANDIDATES : SEARCH_MAX_CANDIDATES),
          m_lazyCandidates(fast ? FAST_LAZY_CANDIDATES : SEARCH_LAZY_CANDIDATES),
          m_goodCandidates(fast ? FAST_GOOD_CANDIDATES : SEARCH_GOOD_CANDIDATES) {
        m_head =
            static_cast<uint32_t*>(MEM_ALLOC(CMP_WINDOW_BYTES * sizeof(uint32_t), MEM_FLAG_ZERO));
        m_prev = static_cast<uint16_t*>(MEM_ALLOC(CMP_WINDOW_BYTES * sizeof(uint16_t), 0));
        unsigned blockRoom = std::min<uint32_t>(bytes, CMP_BLOCK_MAX);
        m_symbols = static_cast<uint16_t*>(MEM_ALLOC(blockRoom * sizeof(uint16_t), 0));
        if (delta) {
            m_offsets = static_cast<int32_t*>(MEM_ALLOC(blockRoom * sizeof(int32_t), 0));
            BuildDeltaIndex();
        }
        m_distances = static_cast<uint16_t*>(MEM_ALLOC(blockRoom * sizeof(uint16_t), 0));
        m_writer.Write(delta ? CMP_METHOD_DELTA : CMP_METHOD_PLAIN, 4);
        m_writer.Write(CMP_WINDOW_MIN_WRITTEN - 1, 4);
        if (delta)
            m_writer.Write(CMP_DELTA_MIN_WRITTEN - 1, 4);
    }

    ~CCmpEncoder() {
        MemFree(m_head);
        MemFree(m_prev);
        MemFree(m_symbols);
        MemFree(m_distances);
        MemFree(m_offsets);
        MemFree(m_deltaHead);
        MemFree(m_deltaChain);
    }
    CCmpEncoder(const CCmpEncoder&) = delete;
    CCmpEncoder& operator=(const CCmpEncoder&) = delete;

    uint32_t Run() {
        if (m_delta)
            ParseDelta();
        else
            ParsePlain();
        if (!m_aborted && m_symbolCount)
            CloseBlock();
        if (m_aborted)
            return UINT32_MAX;
        m_writer.Flush();
        m_writer.Drain();
        if (m_writer.Overflowed() || m_writer.BytesStored() > m_maxStreamBytes)
            return UINT32_MAX;
        return uint32_t(m_writer.BytesStored());
    }

private:
    void BuildDeltaIndex() {
        m_deltaHead = static_cast<int32_t*>(MEM_ALLOC((HASH6_MASK + 1) * sizeof(int32_t), 0));
        MemSet(m_deltaHead, 0xff, (HASH6_MASK + 1) * sizeof(int32_t));  // all -1: none
        if (m_oldBytes < 7)
            return;
        // Old positions 0 to oldBytes - 7, ascending, so chains run downwards.
        uint32_t last = m_oldBytes - 7;
        m_deltaChain = static_cast<int32_t*>(MEM_ALLOC((size_t(last) + 1) * sizeof(int32_t), 0));
        uint32_t sum = Hash6Sum(m_old);
        for (uint32_t q = 0;; ++q) {
            uint32_t h = sum & HASH6_MASK;
            m_deltaChain[q] = m_deltaHead[h];
            m_deltaHead[h] = int32_t(q);
            if (q == last)
                break;
            sum += BYTEHASH_TABLE[m_old[q + 6]] - BYTEHASH_TABLE[m_old[q]];
        }
    }

    // Links position a into the window chains; positions come exactly once
    // and in order. The last three positions are never linked.
    void Insert(uint32_t a, uint32_t h) {
        ASSERT_TEXT(a == m_inserted, "offset == m_offset");
        ++m_inserted;
        if (uint64_t(a) + 3 < m_bytes) {
            uint32_t biased = m_head[h];
            uint32_t back = biased ? a + WINDOW_BIAS - biased : 0;
            m_prev[a & (CMP_WINDOW_BYTES - 1)] = uint16_t(back <= CMP_WINDOW_BYTES ? back : 0);
            m_head[h] = a + WINDOW_BIAS;
        }
    }
    void Insert(uint32_t a) {
        Insert(a, uint64_t(a) + 3 < m_bytes ? Hash3(m_source + a) : 0);
    }
    void InsertRange(uint32_t from, uint32_t to) {  // from..to inclusive
        for (uint32_t a = from; a <= to; ++a)
            Insert(a);
    }

    // Hash3 of position p, for positions that have 3 bytes.
    uint32_t HashAt(uint32_t p) const {
        return uint64_t(p) + 3 <= m_bytes ? Hash3(m_source + p) : 0;
    }

    // The longest window match at p longer than `shorter` (the nearest among
    // equally long ones), searching at most `candidates` entries of the chain
    // of p's hash; h is Hash3 of the bytes at p. A match of
    // WINDOW_NICE_LENGTH bytes or more ends the search.
    Match FindWindow(uint32_t p, uint32_t h, unsigned shorter, unsigned candidates) const {
        Match m;
        if (uint64_t(p) + 3 > m_bytes)
            return m;
        const uint8_t* cur = m_source + p;
        unsigned limit = std::min<uint32_t>(m_bytes - p, WINDOW_MAX_LENGTH);
        if (shorter >= limit)
            return m;
        unsigned best = std::max(shorter, 2u);
        unsigned nice = std::min(limit, WINDOW_NICE_LENGTH);
        uint16_t tail = Load16(cur + best - 1);
        // The head is biased: a candidate is at most a window back exactly
        // when its biased value exceeds p (the empty head, 0, never does).
        uint32_t biased = m_head[h];
        if (biased <= p)
            return m;
        uint32_t cand = biased - WINDOW_BIAS;
        for (unsigned i = 1; i < candidates; ++i) {
            if (i == m_goodCandidates && best >= WINDOW_GOOD_LENGTH)
                break;
            const uint8_t* c = m_source + cand;
            // Only a candidate longer than best matters: its bytes best - 1
            // and best must be equal before anything else.
            if (Load16(c + best - 1) == tail) {
                unsigned len = MatchLength(c, cur, limit);
                if (len > best) {
                    best = len;
                    m.length = len;
                    m.where = p - cand;
                    if (len >= nice)
                        break;
                    tail = Load16(cur + best - 1);
                }
            }
            uint32_t back = m_prev[cand & (CMP_WINDOW_BYTES - 1)];
            if (!back || p - (cand - back) > CMP_WINDOW_BYTES)
                break;
            cand -= back;
        }
        return m;
    }

    Match FindDelta(uint32_t p) const {
        Match m;
        if (uint64_t(p) + 6 > m_bytes)
            return m;
        const uint8_t* cur = m_source + p;
        unsigned limitHere = std::min<uint32_t>(m_bytes - p, DELTA_MAX_LENGTH);
        uint32_t bound = std::min(m_oldBytes, m_bytes);
        unsigned best = 5;
        int32_t cand = m_deltaHead[Hash6Sum(cur) & HASH6_MASK];
        for (unsigned i = 1; cand >= 0 && i < SEARCH_MAX_CANDIDATES; ++i) {
            if (i % SEARCH_CUT_EVERY == 0 && best > DELTA_GOOD_ENOUGH)
                break;
            if (p + best >= m_bytes)
                break;
            uint32_t q = uint32_t(cand);
            if (q + best < bound) {
                const uint8_t* o = m_old + q;
                if (o[best] == cur[best]) {
                    unsigned limit = std::min<uint32_t>(m_oldBytes - q, limitHere);
                    unsigned len = MatchLength(o, cur, limit);
                    if (len > best) {
                        best = len;
                        m.length = len;
                        m.delta = true;
                        m.where = q;
                        if (len == DELTA_MAX_LENGTH)
                            break;
                    }
                }
            }
            cand = m_deltaChain[q];
        }
        return m;
    }

    // Gives a match found at the current position its delta-cursor effects.
    void Prepare(Match* m) const {
        if (!m->delta) {
            m->cursorAfter = m_cursor + m->length;
            return;
        }
        uint32_t b = m->where;
        m->offset = int32_t(int64_t(b) - int64_t(m_cursor));
        bool isNear = b - m_last <= DELTA_NEAR_LIMIT || m_last - b <= DELTA_NEAR_LIMIT;
        m->cursorAfter = isNear ? b + m->length : m_cursor + m->length;
    }

    // Lazy matching as zlib's middle levels do it: a match is kept when the
    // next position has no longer one; a long pending match is taken without
    // looking further, and a good one only looks a short way down the chain.
    void ParsePlain() {
        Match pending;
        uint32_t p = 0;
        while (p < m_bytes && !m_aborted) {
            uint32_t h = HashAt(p);
            if (pending.length >= LAZY_TAKE_LENGTH) {
                AddMatch(pending);
                InsertRange(p, p + pending.length - 2);
                p += pending.length - 1;
                pending = Match();
                continue;
            }
            Match m = pending.length
                          ? FindWindow(p, h, pending.length,
                                       pending.length >= LAZY_GOOD_LENGTH ? m_lazyCandidates / 4
                                                                          : m_lazyCandidates)
                          : FindWindow(p, h, 2, m_maxCandidates);
            if (m.length == CMP_WINDOW_MIN_WRITTEN && m.where > WINDOW_SHORT_MATCH_REACH)
                m = Match();
            if (pending.length) {
                if (!m.length) {
                    AddMatch(pending);
                    InsertRange(p, p + pending.length - 2);
                    p += pending.length - 1;
                    pending = Match();
                    continue;
                }
                AddLiteral(m_source[p - 1]);
                pending = m;
            } else if (m.length) {
                pending = m;
            } else {
                AddLiteral(m_source[p]);
            }
            Insert(p, h);
            ++p;
        }
    }

    void ParseDelta() {
        Match pending;
        uint32_t p = 0;
        while (p < m_bytes && !m_aborted) {
            uint32_t h = HashAt(p);
            Match d = FindDelta(p);
            Match w = FindWindow(p, h, 2, m_maxCandidates);
            Match m = d.length > w.length ? d : w;
            if (pending.length) {
                if (pending.length >= m.length) {
                    AddMatch(pending);
                    m_cursor = pending.cursorAfter;
                    if (pending.delta)
                        m_last = pending.where;
                    InsertRange(p, p + pending.length - 2);
                    p += pending.length - 1;
                    pending = Match();
                    continue;
                }
                AddLiteral(m_source[p - 1]);
                pending = m;
                Prepare(&pending);
            } else if (m.length) {
                pending = m;
                Prepare(&pending);
            } else {
                AddLiteral(m_source[p]);
            }
            Insert(p, h);
            ++m_cursor;
            ++p;
        }
    }

    void AddLiteral(uint8_t byte) {
        m_symbols[m_symbolCount++] = byte;
        ++m_litLenFreq[byte];
        SymbolAdded();
    }

    void AddMatch(const Match& m) {
        if (m.delta) {
            uint32_t v = m.length - CMP_DELTA_MIN_WRITTEN;
            m_symbols[m_symbolCount++] = uint16_t(2 * CMP_LITERALS + v);
            ++m_litLenFreq[CMP_LITLEN_PLAIN + s_codeLength.code[v]];
            ++m_deltaFreq[CmpDeltaCode(m.offset)];
            m_offsets[m_offsetCount++] = m.offset;
        } else {
            uint32_t v = m.length - CMP_WINDOW_MIN_WRITTEN;
            m_symbols[m_symbolCount++] = uint16_t(CMP_LITERALS + v);
            ++m_litLenFreq[CMP_LITERALS + s_codeLength.code[v]];
            ++m_distFreq[CmpDistCode(m.where - 1)];
            m_distances[m_distanceCount++] = uint16_t(m.where - 1);
        }
        ++m_matches;
        SymbolAdded();
    }

    // Blocks close on a multiple of 4096 symbols: at 65536, or when the
    // matches since the last check show the data has changed character.
    void SymbolAdded() {
        if (m_symbolCount % CMP_BLOCK_UNIT)
            return;
        if (m_symbolCount == CMP_BLOCK_MAX || 2 * m_matches - m_mark >= BLOCK_CLOSE_MATCHES)
            CloseBlock();
        else
            m_mark = m_matches;
    }

    void CloseBlock() {
        CHuffCode litLen, dist, deltaDist;
        HuffBuildCode(m_delta ? CMP_LITLEN_DELTA : CMP_LITLEN_PLAIN, m_litLenFreq, &litLen,
                      &m_writer);
        HuffBuildCode(CMP_DIST_WINDOW_ALPHABET, m_distFreq, &dist, &m_writer);
        if (m_delta)
            HuffBuildCode(CMP_DIST_DELTA, m_deltaFreq, &deltaDist, &m_writer);
        unsigned totalCode = (m_symbolCount + CMP_BLOCK_UNIT - 1) / CMP_BLOCK_UNIT - 1;
        ASSERT(totalCode < 0x10);
        m_writer.Write(totalCode, 4);

        uint32_t nextDistance = 0, nextOffset = 0;
        for (uint32_t i = 0; i < m_symbolCount; ++i) {
            unsigned s = m_symbols[i];
            if (s < CMP_LITERALS) {
                HuffWriteCode(&m_writer, litLen, s);
            } else if (s < 2 * CMP_LITERALS) {
                unsigned v = s - CMP_LITERALS;
                unsigned c = s_codeLength.code[v];
                HuffWriteCode(&m_writer, litLen, CMP_LITERALS + c);
                m_writer.Write(v - s_lengthBase[c], s_extraBitsLength[c]);
                uint32_t dv = m_distances[nextDistance++];
                unsigned dc = CmpDistCode(dv);
                HuffWriteCode(&m_writer, dist, dc);
                m_writer.Write(dv - CmpDistBase(dc), CmpDistExtraBits(dc));
            } else {
                unsigned v = s - 2 * CMP_LITERALS;
                unsigned c = s_codeLength.code[v];
                HuffWriteCode(&m_writer, litLen, CMP_LITLEN_PLAIN + c);
                m_writer.Write(v - s_lengthBase[c], s_extraBitsLength[c]);
                int32_t o = m_offsets[nextOffset++];
                unsigned u = CmpDeltaCode(o);
                uint32_t magnitude = o > 0 ? uint32_t(o) : uint32_t(-int64_t(o));
                HuffWriteCode(&m_writer, deltaDist, u);
                m_writer.Write(magnitude - CmpDistBase(u >> 1), CmpDistExtraBits(u >> 1));
            }
        }

        m_symbolCount = m_distanceCount = m_offsetCount = 0;
        m_matches = m_mark = 0;
        MemZero(m_litLenFreq, sizeof(m_litLenFreq));
        MemZero(m_distFreq, sizeof(m_distFreq));
        MemZero(m_deltaFreq, sizeof(m_deltaFreq));
        // Once the stream cannot end up short enough (or its sink failed),
        // the rest is wasted work.
        if (m_writer.BytesNeeded() > m_maxStreamBytes || m_writer.Overflowed())
            m_aborted = true;
    }

    CCmpBitWriter m_writer;
    uint32_t m_maxStreamBytes;
    const uint8_t* m_source;
    uint32_t m_bytes;
    const uint8_t* m_old;
    uint32_t m_oldBytes;
    bool m_delta;
    bool m_aborted = false;
    unsigned m_maxCandidates;  // a window search examines fewer than this many
    unsigned m_lazyCandidates;
    unsigned m_goodCandidates;

    uint32_t* m_head = nullptr;  // biased positions, by 3-byte hash
    // By position mod 32768: how far back the previous position of the same
    // hash is, 0 when none is within a window (only such links are walked).
    uint16_t* m_prev = nullptr;
    uint32_t m_inserted = 0;
    int32_t* m_deltaHead = nullptr;
    int32_t* m_deltaChain = nullptr;
    uint32_t m_cursor = 0;  // the decoder's delta cursor at the parse position
    uint32_t m_last = 0;    // old position of the last delta match added

    uint16_t* m_symbols = nullptr;  // literal, 256 + window length - 3, 512 + delta length - 6
    uint16_t* m_distances = nullptr;
    int32_t* m_offsets = nullptr;
    uint32_t m_symbolCount = 0;
    uint32_t m_distanceCount = 0;
    uint32_t m_offsetCount = 0;
    uint32_t m_matches = 0;
    uint32_t m_mark = 0;
    uint32_t m_litLenFreq[CMP_LITLEN_DELTA] = {};
    uint32_t m_distFreq[CMP_DIST_WINDOW_ALPHABET] = {};
    uint32_t m_deltaFreq[CMP_DIST_DELTA] = {};
};

}  // namespace

uint32_t CmpEncode(const CCmpBitWriter& writer, uint32_t maxStreamBytes, const uint8_t* source,
                   uint32_t sourceBytes, const uint8_t* old, uint32_t oldBytes, bool delta,
                   bool fast) {
    ASSERT_TEXT(!delta || (old && oldBytes), "oldSourceData && oldSourceBytes");
    CCmpEncoder encoder(writer, maxStreamBytes, source, sourceBytes, old, oldBytes, delta, fast);
    return encoder.Run();
}

namespace {

// Delta only against old data of a similar size; delta offsets must stay
// within 31 bits, which the sum of both sizes bounds, and the index of the
// old data (a word per byte) within one heap block.
bool UseDelta(uint32_t sourceBytes, const void* oldSourceData, uint32_t oldSourceBytes) {
    uint64_t n = sourceBytes, o = oldSourceBytes;
    return oldSourceData && o && 2 * o >= n && 2 * n >= o && n + o <= 0x7fffffff &&
           o * sizeof(int32_t) < MAX_ALLOC;
}

// A stream takes at least a word and must save at least one: 7 bytes or
// fewer are always stored raw.
constexpr uint32_t STREAM_MIN_SOURCE_BYTES = 8;

// What both entry points share: the source checks, the size below which no
// stream is tried (UINT32_MAX then) and the choice of method. `output` is
// where the writer stores (the output, or the sink's window), which may not
// overlap either source.
uint32_t EncodeSource(const CCmpBitWriter& writer, const void* output, size_t outputBytes,
                      const void* sourceData, uint32_t sourceBytes, const void* oldSourceData,
                      uint32_t oldSourceBytes, bool fast) {
    ASSERT(sourceData || !sourceBytes);
    ASSERT(oldSourceData || !oldSourceBytes);
    ASSERT_TEXT(sourceBytes < MAX_ALLOC && oldSourceBytes < MAX_ALLOC, "sizes below MAX_ALLOC");
    ASSERT_TEXT(!CmpRangesOverlap(output, outputBytes, sourceData, sourceBytes),
                "output does not overlap the source");
    ASSERT_TEXT(!CmpRangesOverlap(output, outputBytes, oldSourceData, oldSourceBytes),
                "output does not overlap the old data");
    if (sourceBytes < STREAM_MIN_SOURCE_BYTES)
        return UINT32_MAX;
    return CmpEncode(writer, sourceBytes - 4, static_cast<const uint8_t*>(sourceData), sourceBytes,
                     static_cast<const uint8_t*>(oldSourceData), oldSourceBytes,
                     UseDelta(sourceBytes, oldSourceData, oldSourceBytes), fast);
}

}  // namespace

void CmpCompress(void* outputData, uint32_t* outputBytes, const void* sourceData,
                 uint32_t sourceBytes, const void* oldSourceData, uint32_t oldSourceBytes,
                 unsigned flags) {
    ASSERT(!(flags & ~CMP_COMPRESS_FAST));
    ASSERT(outputBytes);
    ASSERT(outputData || !sourceBytes);
    uint32_t stream = EncodeSource(
        CCmpBitWriter(outputData, sourceBytes < STREAM_MIN_SOURCE_BYTES ? 0 : sourceBytes - 4),
        outputData, sourceBytes, sourceData, sourceBytes, oldSourceData, oldSourceBytes,
        (flags & CMP_COMPRESS_FAST) != 0);
    if (stream != UINT32_MAX) {
        ASSERT_TEXT(stream + 4 <= sourceBytes, "*outputBytes <= sourceBytes");
        *outputBytes = stream;
        return;
    }
    MemCopy(outputData, sourceData, sourceBytes);
    *outputBytes = sourceBytes;
}

uint32_t CmpCompressToSink(const void* sourceData, uint32_t sourceBytes, const void* oldSourceData,
                           uint32_t oldSourceBytes, void* window, size_t windowBytes,
                           CmpSinkProc sink, void* context) {
    ASSERT(sink && window);
    ASSERT_TEXT(windowBytes >= CMP_SINK_WINDOW_MIN, "windowBytes >= CMP_SINK_WINDOW_MIN");
    return EncodeSource(CCmpBitWriter(window, windowBytes, sink, context), window, windowBytes,
                        sourceData, sourceBytes, oldSourceData, oldSourceBytes, false);
}
