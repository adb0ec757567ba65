// The incompressibility probe: one cheap pass that bounds what the
// compressor could save, so that data which arrives already compressed is
// not run through the whole LZ parse for nothing.
//
// The bound, per block of CMP_BLOCK_MAX bytes (the compressor's largest
// block, one symbol per byte when nothing matches):
// - literals: a block's Huffman code cannot beat the order-0 entropy of its
//   bytes, so coding them saves at most n - H * n / 8 bytes (H in bits);
// - repeats: a match saves at most its length. Repeats of 4 bytes or more
//   within the window are looked up at every fourth position (every position
//   is indexed), so a repeat of 7 bytes or more is always seen; a seen repeat
//   is counted with its whole length and the 3 bytes before the lookup.
// Data is judged incompressible only when every block's bound stays within
// CMP_PROBE_BLOCK_SLACK bytes: random bytes leave about 23 per block (the
// entropy of a finite sample falls short of 8 bits by about 255 / (2 n ln 2)
// bits a byte), and a table costs the compressor more than that. A repeat of
// any length that matters, or a block of skewed bytes, gives a no at once.
#include "Base/Compress/Cmp.h"
#include "Base/Compress/CmpInt.h"

#include "Base/Rtl/Mem.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr unsigned PROBE_HASH_BITS = 14;
constexpr unsigned PROBE_LOOKUP_EVERY = 4;
constexpr unsigned PROBE_MAX_REPEAT = 258;  // the longest window match

inline uint32_t ProbeHash(const uint8_t* p) {
    return (CmpLoadLe32(p) * 2654435761u) >> (32 - PROBE_HASH_BITS);
}

// Bytes a Huffman code over the block's own byte counts could save at most.
double LiteralGainBound(const uint32_t (*counts)[256], uint32_t bytes) {
    double bits = 0;
    double n = bytes;
    for (unsigned b = 0; b < 256; ++b) {
        uint32_t c = counts[0][b] + counts[1][b] + counts[2][b] + counts[3][b];
        if (c)
            bits -= c * std::log2(c / n);
    }
    return n - bits / 8;
}

}  // namespace

bool CmpProbeIncompressible(const void* sourceData, uint32_t sourceBytes) {
    ASSERT(sourceData || !sourceBytes);
    if (sourceBytes < CMP_PROBE_MIN_BYTES)
        return false;
    const uint8_t* source = static_cast<const uint8_t*>(sourceData);
    // Positions plus one by hash of their 4 bytes; 0 is empty.
    auto* last =
        static_cast<uint32_t*>(MEM_ALLOC(sizeof(uint32_t) << PROBE_HASH_BITS, MEM_FLAG_ZERO));
    uint32_t counts[4][256];
    bool incompressible = true;
    // The last 3 positions have no 4 bytes to index.
    const uint32_t indexEnd = sourceBytes - 3;
    for (uint32_t start = 0; start < sourceBytes && incompressible; start += CMP_BLOCK_MAX) {
        uint32_t end = std::min<uint32_t>(sourceBytes, start + CMP_BLOCK_MAX);
        MemZero(counts, sizeof(counts));
        uint32_t p = start;
        for (; p + 4 <= end; p += 4) {
            ++counts[0][source[p]];
            ++counts[1][source[p + 1]];
            ++counts[2][source[p + 2]];
            ++counts[3][source[p + 3]];
        }
        for (; p < end; ++p)
            ++counts[0][source[p]];
        double gain = LiteralGainBound(counts, end - start);

        uint32_t stop = std::min(end, indexEnd);
        for (p = start; p < stop && gain <= CMP_PROBE_BLOCK_SLACK; ++p) {
            uint32_t h = ProbeHash(source + p);
            uint32_t cand = last[h];
            last[h] = p + 1;
            if (p % PROBE_LOOKUP_EVERY || !cand || p + 1 - cand > CMP_WINDOW_BYTES)
                continue;
            const uint8_t* c = source + cand - 1;
            const uint8_t* q = source + p;
            if (CmpLoadLe32(c) != CmpLoadLe32(q))
                continue;
            uint32_t limit = std::min<uint32_t>(sourceBytes - p, PROBE_MAX_REPEAT);
            uint32_t length = 4;
            while (length < limit && c[length] == q[length])
                ++length;
            gain += length + PROBE_LOOKUP_EVERY - 1;
        }
        incompressible = gain <= CMP_PROBE_BLOCK_SLACK;
    }
    MemFree(last);
    return incompressible;
}
