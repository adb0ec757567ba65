/*
 * Checks Huffman coding bit by bit: the fixed code that carries code lengths, the codes built from
 * symbol counts, the tables that describe them and the 31-bit limit on lengths. Tests of written
 * output hand a writer over a large buffer to the function under test, flush it, and compare the
 * result with literal bits or with a stream built by CStreamBuilder. The others pass no writer and
 * look at the codes or lengths alone.
 */
#include "CmpTestUtil.h"

#include <map>

namespace {

// Bits a writer produced, as a string of 0 and 1.
struct CWrittenBits {
    // Must stay declared before writer: members are initialized in declaration order, and writer
    // takes its pointer and size from this buffer.
    Bytes buffer = Bytes(1 << 16);
    CCmpBitWriter writer{buffer.data(), buffer.size()};
    // Everything written, with the zero padding of the last word.
    std::string Take() {
        // Bits still pending in the writer reach the buffer only here, so the flush has to come
        // before BytesStored is read.
        writer.Flush();
        CTestBitReader r(buffer.data(), writer.BytesStored());
        return r.BitString(unsigned(writer.BytesStored() * 8));
    }
};

std::string Bin(uint32_t value, unsigned n) {
    std::string s;
    // Goes from the highest bit down and keeps leading zeros. The test runs before the decrement,
    // so the unsigned index ends cleanly at 0, and n = 0 gives an empty string, as for a lone
    // symbol's code.
    for (unsigned i = n; i-- > 0;)
        s += char('0' + ((value >> i) & 1));
    return s;
}

std::string CodeBits(const HuffCode& c) {
    return Bin(c.value, c.bitCount);
}

}  // namespace

TEST(CmpHuffman, FixedCodeLengthCodeIsCompleteWithTheListedCounts) {
    std::map<unsigned, unsigned> counts;
    uint64_t kraft = 0;  // in units of 2^-16
    for (unsigned s = 0; s < 256; ++s) {
        ++counts[s_huffLengthSymbolBits[s]];
        // A code of n bits covers 2^(16-n) of the 65536 patterns of 16 bits: 8192 for a 3-bit
        // code, one for a 16-bit code.
        kraft += uint64_t(1) << (16 - s_huffLengthSymbolBits[s]);
    }
    std::map<unsigned, unsigned> expected = {{3, 3},  {4, 4},  {5, 4},   {6, 8},   {7, 7},
                                             {8, 6},  {9, 10}, {10, 16}, {11, 13}, {12, 7},
                                             {13, 6}, {14, 4}, {15, 8},  {16, 160}};
    EXPECT_EQ(counts, expected);
    // Equality means no pattern is left over and none is claimed twice: the three 3-bit codes take
    // 24576 units, the 160 longest take 160, and the rest fill the gap exactly.
    EXPECT_EQ(kraft, uint64_t(1) << 16);
}

TEST(CmpHuffman, FixedCodeLengthCodeWorkedChecks) {
    struct Case {
        unsigned repeatMinus1, length;
        const char* bits;
    };
    // The symbol is repeatMinus1 * 32 + length, so {1, 2} gives 34, which is 0x22.
    const Case cases[] = {
        {0, 8, "111"},            // symbol 0x08
        {0, 0, "1001"},           // symbol 0x00
        {0, 1, "0000011011"},     // symbol 0x01
        {1, 2, "0000000011101"},  // symbol 0x22: length 2, two symbols
    };
    for (const Case& c : cases) {
        CWrittenBits w;
        HuffWriteLengthSymbol(&w.writer, c.repeatMinus1, c.length);
        std::string bits = w.Take();
        EXPECT_EQ(bits.substr(0, std::strlen(c.bits)), c.bits);
        EXPECT_EQ(bits.find('1', std::strlen(c.bits)), std::string::npos) << "only padding follows";
    }
}

TEST(CmpHuffman, WorkedTableOfThirtyNineBits) {
    // Counts 2, 1, 1 give lengths 1, 2, 2 and the codes 1, 01, 00.
    const uint32_t freq[3] = {2, 1, 1};
    CWrittenBits w;
    CHuffCode code;
    HuffBuildCode(3, freq, &code, &w.writer);
    // After the 16-bit symbol count, the runs go from the last symbol back to the first: symbols 2
    // and 1 share the 13-bit entry for length 2, then symbol 0 takes the 10-bit entry for length
    // 1.
    std::string expected = Bin(3, 16) + "0000000011101" + "0000011011";
    ASSERT_EQ(expected.size(), 39u);
    std::string bits = w.Take();
    EXPECT_EQ(bits.substr(0, 39), expected);
    EXPECT_EQ(bits.find('1', 39), std::string::npos);
    // ASSERT stops the test before the code is indexed with a count other than three.
    ASSERT_EQ(code.m_count, 3u);
    EXPECT_EQ(CodeBits(code[0]), "1");
    EXPECT_EQ(CodeBits(code[1]), "01");
    EXPECT_EQ(CodeBits(code[2]), "00");
}

TEST(CmpHuffman, SmallAlphabets) {
    struct Case {
        const char* name;
        std::vector<uint32_t> freq;
        std::map<unsigned, std::string> codes;  // symbol -> code bits
        unsigned count;                         // trimmed alphabet
    };
    // The count is the last used symbol plus one: with symbols 0 and 7 used out of nine it is 8.
    // Among codes of equal length the lower symbol gets the larger value, hence 11, 10, 01, 00 for
    // four equal counts.
    const Case cases[] = {
        {"all unused", {0, 0, 0, 0, 0}, {}, 0},
        {"one used symbol", {0, 0, 0, 9, 0, 0}, {{3, ""}}, 4},
        {"two used symbols", {5, 0, 0, 0, 0, 0, 0, 3, 0}, {{0, "1"}, {7, "0"}}, 8},
        // Leaf weight 2 equals the first pair's sum: the leaf comes first.
        {"ties take the leaf", {1, 1, 2}, {{2, "1"}, {0, "01"}, {1, "00"}}, 3},
        {"equal counts", {4, 4, 4, 4}, {{0, "11"}, {1, "10"}, {2, "01"}, {3, "00"}}, 4},
    };
    for (const Case& c : cases) {
        CHuffCode code;
        HuffBuildCode(unsigned(c.freq.size()), c.freq.data(), &code, nullptr);
        EXPECT_EQ(code.m_count, c.count) << c.name;
        for (const auto& [symbol, bits] : c.codes)
            EXPECT_EQ(CodeBits(code[symbol]), bits) << c.name << " symbol " << symbol;
    }
}

TEST(CmpHuffman, TablesOfDegenerateCodes) {
    {
        const uint32_t freq[5] = {};
        CWrittenBits w;
        CHuffCode code;
        HuffBuildCode(5, freq, &code, &w.writer);
        // The count takes 16 bits and the flush fills the output up to 32.
        EXPECT_EQ(w.Take(), Bin(0, 32)) << "N = 0 alone (then padding)";
    }
    {
        // One used symbol (3): N = 4 and all four lengths 0, in one entry.
        const uint32_t freq[6] = {0, 0, 0, 9, 0, 0};
        CWrittenBits w;
        CHuffCode code;
        HuffBuildCode(6, freq, &code, &w.writer);
        CStreamBuilder expected;
        // Entries takes pairs of length and run, with the run given in full, not minus one.
        Bytes e = expected.Entries(4, {{0, 4}}).Finish();
        w.writer.Flush();
        EXPECT_EQ(Bytes(w.buffer.begin(), w.buffer.begin() + long(w.writer.BytesStored())), e);
    }
}

TEST(CmpHuffman, RunsOfEqualLengthsSpanAtMostEightSymbols) {
    // Symbols 0 and 10 used: lengths 1, nine zeros, 1.
    std::vector<uint32_t> freq(11, 0);
    freq[0] = freq[10] = 1;
    CWrittenBits w;
    CHuffCode code;
    HuffBuildCode(11, freq.data(), &code, &w.writer);
    w.writer.Flush();
    CStreamBuilder expected;
    // Nine zeros don't fit one entry, so they split into runs of 8 and 1.
    Bytes e = expected.Entries(11, {{1, 1}, {0, 8}, {0, 1}, {1, 1}}).Finish();
    EXPECT_EQ(Bytes(w.buffer.begin(), w.buffer.begin() + long(w.writer.BytesStored())), e);
}

// Counts with a tree deeper than 31 (Fibonacci weights) are limited to 31
// bits and still fill the code space exactly; random counts always give a
// complete prefix code with the shorter codes on the more frequent symbols.
TEST(CmpHuffman, LengthsAreLimitedAndComplete) {
    std::vector<std::vector<uint32_t>> inputs;
    {
        // Without a limit, 45 Fibonacci weights give a tree 44 levels deep, since each merge joins
        // just one more leaf. Their sum, 2971215072, still fits in 32 bits.
        std::vector<uint32_t> fib = {1, 1};
        while (fib.size() < 45)
            fib.push_back(fib[fib.size() - 1] + fib[fib.size() - 2]);
        inputs.push_back(fib);
    }
    std::mt19937 rng(11);
    for (int i = 0; i < 50; ++i) {
        std::vector<uint32_t> f(2 + rng() % 314);
        // About a third of the counts are zero; the others stay below a random power of two up to
        // 2^15, which mixes tiny and large weights.
        for (auto& x : f)
            x = rng() % 3 ? rng() % (1u << (rng() % 16)) : 0;
        f[rng() % f.size()] = 1;
        f[rng() % f.size()] = 1;
        inputs.push_back(f);
    }
    for (const auto& f : inputs) {
        uint8_t lengths[HUFF_MAX_ALPHABET];
        unsigned count = 0;
        HuffBuildLengths(unsigned(f.size()), f.data(), lengths, &count);
        // Counted in units of 2^-31: a 1-bit code adds 2^30, a 31-bit code adds 1.
        uint64_t kraft = 0;
        unsigned maxLength = 0;
        for (unsigned s = 0; s < count; ++s) {
            // Holds only with two or more used symbols, because a lone one gets length 0, as
            // SmallAlphabets shows.
            EXPECT_EQ(lengths[s] != 0, f[s] != 0) << "symbol " << s;
            if (lengths[s])
                kraft += uint64_t(1) << (31 - lengths[s]);
            maxLength = std::max<unsigned>(maxLength, lengths[s]);
        }
        EXPECT_LE(maxLength, 31u);
        EXPECT_EQ(kraft, uint64_t(1) << 31);
        for (unsigned a = 0; a < count; ++a)
            for (unsigned b = 0; b < count; ++b) {
                // Unused symbols are left out as b: their length 0 would look shorter than that of
                // any used symbol.
                if (f[a] > f[b] && f[b]) {
                    ASSERT_LE(lengths[a], lengths[b]) << "symbols " << a << ", " << b;
                }
            }
    }
}
