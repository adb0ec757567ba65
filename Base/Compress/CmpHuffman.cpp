// Huffman code construction for the compressor: lengths from a block's
// symbol counts, limited to 31 bits, canonical codes, and the serialised
// table that precedes the block.
//
// Deterministic by construction: equal counts always give the same code and
// the same table bits, whatever sort or tree order an implementation picks,
// because every order used here is total.
#include "Base/Compress/CmpInt.h"

#include <algorithm>

// Row = high nibble of the code-length symbol, column = low nibble. The code
// is complete; its codes follow from these lengths by the canonical rule.
const uint8_t s_huffLengthSymbolBits[256] = {
    4,  10, 10, 7,  6,  6,  5,  4,  3,  3,  3,  4,  4,  7,  11, 15,  // 0_
    15, 15, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,  // 1_
    6,  16, 13, 9,  8,  7,  7,  7,  6,  5,  5,  6,  6,  10, 13, 16,  // 2_
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,  // 3_
    6,  16, 16, 10, 10, 10, 9,  8,  7,  7,  6,  8,  8,  11, 14, 16,  // 4_
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,  // 5_
    9,  16, 16, 9,  11, 10, 10, 9,  9,  8,  8,  11, 11, 14, 16, 16,  // 6_
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,  // 7_
    10, 16, 16, 12, 11, 11, 12, 10, 9,  9,  10, 11, 13, 15, 16, 16,  // 8_
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,  // 9_
    9,  16, 16, 16, 11, 11, 12, 12, 10, 10, 11, 15, 15, 16, 16, 16,  // A_
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,  // B_
    10, 16, 16, 16, 13, 16, 14, 12, 11, 10, 12, 16, 15, 16, 16, 16,  // C_
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,  // D_
    5,  16, 16, 16, 13, 11, 13, 12, 9,  10, 15, 16, 14, 16, 16, 16,  // E_
    16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 16,  // F_
};

namespace {

constexpr unsigned MAX_POSSIBLE_BITS = 48;

// Canonical codes of the code-length symbols, made once.
struct CLengthSymbolCodes {
    HuffCode codes[256];
    CLengthSymbolCodes() {
        int64_t c = 0;
        for (unsigned len = 0; len <= CMP_MAX_CODE_BITS; ++len) {
            for (unsigned s = 0; s < 256; ++s)
                if (s_huffLengthSymbolBits[s] == len) {
                    ASSERT_TEXT(c >= 0, "fixed code-length code is complete");
                    codes[s] = {len, uint32_t(c--)};
                }
            c = 2 * c + 1;
        }
    }
};

const CLengthSymbolCodes& LengthSymbolCodes() {
    static const CLengthSymbolCodes s_codes;
    return s_codes;
}

// Lengths of the symbols of one alphabet (0: no code), trimmed to the used top.
struct CHuffLengths {
    unsigned count = 0;  // N: symbols 0 to N - 1 are in the table
    uint8_t length[HUFF_MAX_ALPHABET] = {};
    bool singleZeroBit = false;  // fewer than two used symbols
};

void HuffCodeLengths(unsigned alphabet, const uint32_t* freq, CHuffLengths* out) {
    ASSERT_TEXT(alphabet <= HUFF_MAX_ALPHABET, "alphabet <= HUFF_MAX_ALPHABET");
    unsigned n = alphabet;
    while (n && !freq[n - 1])
        --n;
    out->count = n;
    std::fill(out->length, out->length + n, uint8_t(0));

    // Descending count, equal counts by ascending symbol.
    uint16_t order[HUFF_MAX_ALPHABET] = {};
    for (unsigned s = 0; s < n; ++s)
        order[s] = uint16_t(s);
    std::sort(order, order + n, [freq](uint16_t a, uint16_t b) {
        return freq[a] != freq[b] ? freq[a] > freq[b] : a < b;
    });
    unsigned used = 0;
    while (used < n && freq[order[used]])
        ++used;

    out->singleZeroBit = used < 2;
    if (used < 2)
        return;

    // The tree in one sequence: leaves arrive in ascending weight (least
    // frequent first) and parents are made of consecutive pairs, so both
    // streams are already sorted and no priority queue is needed.
    struct Node {
        uint64_t weight;
        int firstChild;  // -1 for a leaf; else the pair firstChild, firstChild + 1
    };
    Node nodes[2 * HUFF_MAX_ALPHABET];
    unsigned total = 2 * used - 1;
    int nextLeaf = int(used) - 1;  // index into order, walking towards the frequent end
    unsigned built = 0;
    unsigned pair = 0;
    nodes[built++] = {freq[order[nextLeaf--]], -1};
    nodes[built++] = {freq[order[nextLeaf--]], -1};
    while (built < total) {
        bool pairReady = built >= 2 * pair + 2;
        uint64_t sum = pairReady ? nodes[2 * pair].weight + nodes[2 * pair + 1].weight : 0;
        if (pairReady && (nextLeaf < 0 || sum < freq[order[nextLeaf]])) {
            nodes[built++] = {sum, int(2 * pair)};
            ++pair;
        } else {
            ASSERT_TEXT(nextLeaf >= 0, "a leaf is left when no pair is ready");
            nodes[built++] = {freq[order[nextLeaf--]], -1};
        }
    }

    // Depths: every parent comes after its children in the sequence.
    uint8_t depth[2 * HUFF_MAX_ALPHABET];
    unsigned groupCount[MAX_POSSIBLE_BITS + 1] = {};
    depth[total - 1] = 0;
    for (int i = int(total) - 1; i >= 0; --i) {
        ASSERT_TEXT(depth[i] < MAX_POSSIBLE_BITS, "bitCount < MAX_POSSIBLE_BITS");
        if (nodes[i].firstChild < 0) {
            ++groupCount[depth[i]];
        } else {
            depth[nodes[i].firstChild] = uint8_t(depth[i] + 1);
            depth[nodes[i].firstChild + 1] = uint8_t(depth[i] + 1);
        }
    }

    // Limit to 31 bits (the length-limiting step of the JPEG standard): a
    // pair of the deepest leaves moves up, a shallower leaf moves down.
    for (unsigned h = MAX_POSSIBLE_BITS; h > CMP_MAX_CODE_BITS; --h)
        while (groupCount[h] > 0) {
            unsigned j = h - 2;
            while (!groupCount[j])
                --j;
            groupCount[h] -= 2;
            groupCount[h - 1] += 1;
            groupCount[j + 1] += 2;
            groupCount[j] -= 1;
        }
    ASSERT_TEXT(!groupCount[0], "!groupCount[0]");

    // Most frequent symbols get the shortest lengths.
    unsigned next = 0;
    for (unsigned len = 1; len <= CMP_MAX_CODE_BITS; ++len)
        for (unsigned k = 0; k < groupCount[len]; ++k)
            out->length[order[next++]] = uint8_t(len);
    ASSERT_TEXT(next == used, "every used symbol has a length");
}

void HuffWriteTable(CCmpBitWriter* writer, const CHuffLengths& lengths) {
    unsigned n = lengths.count;
    ASSERT_TEXT(n <= CMP_TABLE_SYMBOLS_MAX, "symbol count fits 16 bits");
    writer->Write(n, 16);
    if (!n)
        return;
    // Runs of equal lengths from the top symbol down, at most 8 per entry.
    unsigned run = 0;
    for (unsigned s = n - 1; s >= 1; --s) {
        if (lengths.length[s - 1] == lengths.length[s] && run < 7) {
            ++run;
        } else {
            HuffWriteLengthSymbol(writer, run, lengths.length[s]);
            run = 0;
        }
    }
    HuffWriteLengthSymbol(writer, run, lengths.length[0]);
}

}  // namespace

void HuffWriteLengthSymbol(CCmpBitWriter* writer, unsigned repeatMinus1, unsigned length) {
    ASSERT_TEXT(repeatMinus1 <= 7, "count <= 7");
    ASSERT_TEXT(length <= 0x1f, "bitCount <= 0x1f");
    const HuffCode& c = LengthSymbolCodes().codes[length | repeatMinus1 << 5];
    writer->Write(c.value, c.bitCount);
}

void HuffBuildCode(unsigned alphabet, const uint32_t* freq, CHuffCode* code,
                   CCmpBitWriter* writer) {
    CHuffLengths lengths;
    HuffCodeLengths(alphabet, freq, &lengths);
    if (writer)
        HuffWriteTable(writer, lengths);

    unsigned n = lengths.count;
    code->m_count = n;
    if (lengths.singleZeroBit) {
        // The decoder gives an all-zero table's only code, zero bits long, to
        // the top symbol, which the trimming made the used one.
        if (n)
            code->m_codes[n - 1] = {0, 0};
        return;
    }
    // Canonical codes: length by length, symbols ascending, codes descending
    // from the running value; the value doubles (plus one) between lengths.
    unsigned countOf[CMP_MAX_CODE_BITS + 1] = {};
    for (unsigned s = 0; s < n; ++s)
        ++countOf[lengths.length[s]];
    uint32_t next[CMP_MAX_CODE_BITS + 1] = {};
    int64_t c = 0;
    for (unsigned len = 1; len <= CMP_MAX_CODE_BITS; ++len) {
        c = 2 * c + 1;
        next[len] = uint32_t(c);
        c -= countOf[len];
    }
    ASSERT_TEXT(c == -1, "a built code is complete");
    for (unsigned s = 0; s < n; ++s) {
        unsigned len = lengths.length[s];
        if (len)
            code->m_codes[s] = {len, next[len]--};
    }
}

void HuffBuildLengths(unsigned alphabet, const uint32_t* freq, uint8_t* lengths, unsigned* count) {
    CHuffLengths l;
    HuffCodeLengths(alphabet, freq, &l);
    *count = l.count;
    std::copy(l.length, l.length + l.count, lengths);
}
