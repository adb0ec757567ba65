#include "CmpTestUtil.h"

#include "Base/Rtl/Log.h"

#include <functional>
#include <memory>

namespace {

constexpr unsigned LIT_A = 'A';
constexpr unsigned LIT_B = 'B';
constexpr unsigned LEN3 = 256;     // window length code 0: minimum + 0
constexpr unsigned LEN258 = 284;   // window length code 28: minimum + 255
constexpr unsigned DLEN6 = 285;    // delta length code 0
constexpr unsigned DLEN261 = 313;  // delta length code 28

// Lengths for an alphabet of `count` symbols with the listed ones coded.
std::vector<uint8_t> Lengths(unsigned count,
                             std::initializer_list<std::pair<unsigned, unsigned>> coded) {
    std::vector<uint8_t> v(count, 0);
    for (auto [symbol, len] : coded)
        v.at(symbol) = uint8_t(len);
    return v;
}

// A plain stream: header, one block whose literal/length code is complete
// over A, B, length 3 and length 258, and whose distance code covers
// distance symbols 0-3 (distances 1-4).
struct PlainStream {
    CStreamBuilder b;
    std::vector<HuffCode> lit, dist;
    explicit PlainStream(unsigned windowMinNibble = 2, unsigned totalCode = 0) {
        b.Bits(CMP_METHOD_PLAIN, 4).Bits(windowMinNibble, 4);
        b.Table(Lengths(CMP_LITLEN_PLAIN, {{LIT_A, 2}, {LIT_B, 2}, {LEN3, 2}, {LEN258, 2}}), &lit);
        b.Table(Lengths(4, {{0, 2}, {1, 2}, {2, 2}, {3, 2}}), &dist);
        b.Bits(totalCode, 4);
    }
    PlainStream& Lit(unsigned c) {
        b.Sym(lit, c);
        return *this;
    }
    PlainStream& Match(unsigned lengthSymbol, unsigned distanceSymbol) {
        b.Sym(lit, lengthSymbol).Sym(dist, distanceSymbol);
        return *this;
    }
    // More copies of the last byte (255 + the window minimum): outputs must
    // not be shorter than their streams.
    PlainStream& Pad() {
        return Match(LEN258, 0);
    }
};

// A delta stream (minimums 3 and 6) with literals A and x, delta lengths 6
// and 261, and delta-distance symbols for the offsets 0, +14, +15 (with
// their extra bits), 255, 256 and -1.
struct DeltaStream {
    CStreamBuilder b;
    std::vector<HuffCode> lit, dist, delta;
    DeltaStream() {
        b.Bits(CMP_METHOD_DELTA, 4).Bits(2, 4).Bits(5, 4);
        b.Table(Lengths(CMP_LITLEN_DELTA,
                        {{'x', 2}, {LIT_A, 2}, {LEN258, 2}, {DLEN6, 3}, {DLEN261, 3}}),
                &lit);
        b.Table(Lengths(2, {{0, 1}, {1, 1}}), &dist);
        // u = 2 x distance code (+1 for zero or negative): 1 (0), 3 (-1),
        // 14 (12-15), 30 (192-255), 32 (256-383).
        b.Table(Lengths(33, {{1, 3}, {3, 3}, {14, 3}, {30, 3}, {32, 3}, {0, 3}, {2, 2}}), &delta);
        b.Bits(0, 4);
    }
    DeltaStream& Lit(unsigned c) {
        b.Sym(lit, c);
        return *this;
    }
    // 258 more copies of the last byte: outputs must not be shorter than streams.
    DeltaStream& Pad() {
        b.Sym(lit, LEN258).Sym(dist, 0);
        return *this;
    }
    // A delta match; the offset must be one of those the table covers.
    DeltaStream& Delta(unsigned lengthSymbol, int offset) {
        b.Sym(lit, lengthSymbol);
        switch (offset) {
            case 0:
                b.Sym(delta, 1);
                break;
            case -1:
                b.Sym(delta, 3);
                break;
            case 14:
            case 15:
                b.Sym(delta, 14).Bits(unsigned(offset - 12), 2);
                break;
            case 255:
                b.Sym(delta, 30).Bits(255 - 192, 6);
                break;
            case 256:
                b.Sym(delta, 32).Bits(0, 7);
                break;
            default:
                ADD_FAILURE() << "offset " << offset << " not in the test table";
        }
        return *this;
    }
};

Bytes Decode(const Bytes& stream, size_t outBytes, bool* ok, const Bytes* old = nullptr) {
    Bytes out;
    *ok = Decompress(stream, outBytes, &out, old);
    return out;
}

Bytes Padded(Bytes v, size_t copies = 258) {
    v.insert(v.end(), copies, v.back());
    return v;
}

// Messages the log received while `body` ran.
std::vector<std::u16string> LoggedErrors(const std::function<void()>& body) {
    LogQueue* reader = LogQueueCreate(0);
    body();
    std::vector<std::u16string> lines;
    unsigned severity = 0;
    while (const char16_t* text = LogQueueRead(reader, &severity))
        if (severity == LOG_ERROR)
            lines.emplace_back(text);
    LogQueueFree(reader);
    return lines;
}

Bytes OldData(size_t n) {
    Bytes v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(i * 131 + (i >> 8));
    return v;
}

// A plain stream over the literals 'a'-'p', every length and every window
// distance (6- and 5-bit codes), built from literals and matches, with the
// output a plain byte-by-byte decoder makes of them; up to 64 KB.
struct AnyStream {
    CStreamBuilder b{1 << 16};
    std::vector<HuffCode> lit, dist;
    Bytes expected;
    // Blocks of (blockCode + 1) * 4096 symbols.
    explicit AnyStream(unsigned blockCode = 15) {
        b.Bits(CMP_METHOD_PLAIN, 4).Bits(CMP_WINDOW_MIN_WRITTEN - 1, 4);
        Block(blockCode);
    }
    void Block(unsigned blockCode) {
        std::vector<uint8_t> lengths(CMP_LITLEN_PLAIN, 0);
        for (unsigned c = 'a'; c <= 'p'; ++c)
            lengths[c] = 6;
        for (unsigned s = CMP_LITERALS; s < CMP_LITLEN_PLAIN; ++s)
            lengths[s] = 6;
        b.Table(lengths, &lit).Table(std::vector<uint8_t>(CMP_DIST_WINDOW_VALID, 5), &dist);
        b.Bits(blockCode, 4);
    }
    AnyStream& Lit(uint8_t c) {
        b.Sym(lit, c);
        expected.push_back(c);
        return *this;
    }
    AnyStream& Lits(size_t n, unsigned seed) {
        std::mt19937 rng(seed);
        for (size_t i = 0; i < n; ++i)
            Lit(uint8_t('a' + rng() % 16));
        return *this;
    }
    AnyStream& Match(unsigned length, unsigned distance) {
        unsigned v = length - CMP_WINDOW_MIN_WRITTEN;
        unsigned c = s_codeLength.code[v];
        b.Sym(lit, CMP_LITERALS + c).Bits(v - s_lengthBase[c], s_extraBitsLength[c]);
        unsigned dv = distance - 1;
        unsigned dc = CmpDistCode(dv);
        b.Sym(dist, dc).Bits(dv - CmpDistBase(dc), CmpDistExtraBits(dc));
        for (unsigned i = 0; i < length; ++i)
            expected.push_back(expected[expected.size() - distance]);
        return *this;
    }
};

// Decodes into an exactly sized heap block (the sanitizers see any write
// past it); false when the decoder refused the stream.
bool DecodeExact(const Bytes& stream, size_t outBytes, Bytes* out, uint64_t* bits = nullptr) {
    Bytes exact(stream.begin(), stream.end());
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[outBytes]);
    uint64_t bitsRead = 0;
    bool ok = CmpDecompressEx(buffer.get(), uint32_t(outBytes), exact.data(),
                              uint32_t(exact.size()), nullptr, 0, &bitsRead);
    out->assign(buffer.get(), buffer.get() + outBytes);
    if (bits)
        *bits = bitsRead;
    return ok;
}

}  // namespace

TEST(CmpDecompress, EqualSizesCopyRaw) {
    Bytes stored = {0xff, 0x12, 0x00, 0x34, 0x99};
    Bytes out;
    EXPECT_TRUE(Decompress(stored, stored.size(), &out));
    EXPECT_EQ(out, stored);
    EXPECT_TRUE(CmpDecompress(nullptr, 0, nullptr, 0, nullptr, 0));
}

TEST(CmpDecompress, ShortStreamReadsAsZeroBits) {
    // Fewer than 4 bytes: no whole word, so everything reads as zero bits:
    // method 0, window minimum 1, empty tables, and zero bytes out.
    bool ok = false;
    Bytes out = Decode({0xff, 0xff, 0xff}, 10, &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(out, Bytes(10, 0));
}

TEST(CmpDecompress, TellsHowManyStreamBitsItRead) {
    // A stream our compressor made is read within its words (plain and
    // delta); asked for more bytes than it holds, the decoder reads past
    // them as zero bits and says so. Raw data counts 8 bits a byte.
    Bytes text;
    for (int i = 0; i < 200; ++i)
        for (char c : std::string("the file server sends every file once; "))
            text.push_back(uint8_t(c));
    Bytes old = OldData(text.size());
    for (const Bytes* against : std::initializer_list<const Bytes*>{nullptr, &old}) {
        Bytes stream = Compress(text, against);
        ASSERT_LT(stream.size(), text.size());
        Bytes out(text.size() * 2);
        uint64_t bits = 0;
        const void* oldData = against ? against->data() : nullptr;
        uint32_t oldBytes = against ? uint32_t(against->size()) : 0;
        ASSERT_TRUE(CmpDecompressEx(out.data(), uint32_t(text.size()), stream.data(),
                                    uint32_t(stream.size()), oldData, oldBytes, &bits));
        EXPECT_GT(bits, 0u);
        EXPECT_LE(bits, CmpStreamBits(uint32_t(stream.size())));
        EXPECT_EQ(Bytes(out.begin(), out.begin() + ptrdiff_t(text.size())), text);
        bool ok = CmpDecompressEx(out.data(), uint32_t(out.size()), stream.data(),
                                  uint32_t(stream.size()), oldData, oldBytes, &bits);
        EXPECT_TRUE(!ok || bits > CmpStreamBits(uint32_t(stream.size())));
    }
    Bytes two = {'o', 'k'};
    Bytes out(1000);
    uint64_t bits = 0;
    EXPECT_TRUE(CmpDecompressEx(out.data(), 1000, two.data(), 2, nullptr, 0, &bits));
    EXPECT_GT(bits, CmpStreamBits(2));
    EXPECT_TRUE(CmpDecompressEx(out.data(), 2, two.data(), 2, nullptr, 0, &bits));
    EXPECT_EQ(bits, 16u);
}

TEST(CmpDecompress, WindowMatches) {
    struct Case {
        const char* name;
        std::function<void(PlainStream&)> symbols;
        Bytes expected;
    };
    const Case cases[] = {
        {"distance equal to the bytes produced copies from the first",
         [](PlainStream& s) { s.Lit(LIT_A).Lit(LIT_B).Match(LEN3, 1); },
         Bytes{'A', 'B', 'A', 'B', 'A'}},
        {"258 at distance 1 repeats the previous byte",
         [](PlainStream& s) { s.Lit(LIT_A).Match(LEN258, 0); }, Bytes(259, 'A')},
        {"output full in mid-block stops reading",
         [](PlainStream& s) { s.Lit(LIT_B).Match(LEN258, 0).b.Bits(0xffffffff, 32); },
         Bytes(259, 'B')},
        {"overlapping copy at distance 3",
         [](PlainStream& s) { s.Lit(LIT_A).Lit(LIT_B).Lit(LIT_B).Match(LEN3, 2).Match(LEN3, 2); },
         Bytes{'A', 'B', 'B', 'A', 'B', 'B', 'A', 'B', 'B'}},
    };
    for (const Case& c : cases) {
        PlainStream s;
        c.symbols(s);
        Bytes expected = c.expected;
        if (expected.size() < 100) {
            s.Pad();
            expected = Padded(expected);
        }
        bool ok = false;
        EXPECT_EQ(Decode(s.b.Finish(), expected.size(), &ok), expected) << c.name;
        EXPECT_TRUE(ok) << c.name;
    }
}

TEST(CmpDecompress, MinimumsComeFromTheHeader) {
    PlainStream s(1);  // window minimum 2
    s.Lit(LIT_A).Lit(LIT_B).Match(LEN3, 1).Pad();
    bool ok = false;
    EXPECT_EQ(Decode(s.b.Finish(), 4 + 257, &ok), Padded({'A', 'B', 'A', 'B'}, 257));
    EXPECT_TRUE(ok);
}

// A complete code with lengths 1 to 31: literals 0-29 take 2-31 bits and
// literal 30 the other 31-bit code, so most go through the long-code records.
TEST(CmpDecompress, CodesUpTo31Bits) {
    std::vector<uint8_t> lengths(LEN3 + 1, 0);
    lengths[LEN3] = 1;
    for (unsigned k = 0; k < 30; ++k)
        lengths[k] = uint8_t(k + 2);
    lengths[30] = 31;
    CStreamBuilder b;
    std::vector<HuffCode> lit, dist;
    b.Bits(CMP_METHOD_PLAIN, 4).Bits(15, 4);  // window minimum 16
    b.Table(lengths, &lit).Table({1, 1}, &dist).Bits(0, 4);
    Bytes expected;
    for (unsigned k = 0; k <= 30; ++k) {
        b.Sym(lit, k);
        expected.push_back(uint8_t(k));
    }
    for (int i = 0; i < 100; ++i)
        b.Sym(lit, LEN3).Sym(dist, 0);  // 16 more copies of the last byte
    expected.insert(expected.end(), 1600, 30);
    bool ok = false;
    EXPECT_EQ(Decode(b.Finish(), expected.size(), &ok), expected);
    EXPECT_TRUE(ok);
}

TEST(CmpDecompress, SingleUsedSymbolTakesNoBits) {
    CStreamBuilder b;
    b.Bits(CMP_METHOD_PLAIN, 4).Bits(2, 4);
    b.Entries(LIT_A + 1, {{0, 8}, {0, 8}, {0, 8}, {0, 8}, {0, 8}, {0, 8}, {0, 8}, {0, 8}, {0, 2}});
    b.Entries(0, {});
    b.Bits(0, 4);
    Bytes stream = b.Finish();
    bool ok = false;
    EXPECT_EQ(Decode(stream, 1000, &ok), Bytes(1000, 'A'));
    EXPECT_TRUE(ok);
    // A one-symbol table whose entry has length 0 codes symbol 0 in zero bits.
    CStreamBuilder one;
    one.Bits(CMP_METHOD_PLAIN, 4).Bits(2, 4).Entries(1, {{0, 1}}).Entries(0, {}).Bits(0, 4);
    EXPECT_EQ(Decode(one.Finish(), 70, &ok), Bytes(70, 0));
    EXPECT_TRUE(ok);
}

TEST(CmpDecompress, DeltaMatchesFollowTheCursor) {
    Bytes old = OldData(1000);
    auto slice = [&](size_t at, size_t n) {
        return Bytes(old.begin() + long(at), old.begin() + long(at + n));
    };
    auto cat = [](std::initializer_list<Bytes> parts) {
        Bytes v;
        for (const Bytes& p : parts)
            v.insert(v.end(), p.begin(), p.end());
        return v;
    };
    struct Case {
        const char* name;
        std::function<void(DeltaStream&)> symbols;
        Bytes expected;
    };
    const Case cases[] = {
        // 261 after the last start re-aligns the cursor to the match's end.
        {"near match re-aligns",
         [](DeltaStream& s) { s.Delta(DLEN6, 0).Delta(DLEN6, 255).Lit('x').Delta(DLEN6, 0); },
         cat({slice(0, 6), slice(261, 6), Bytes{'x'}, slice(268, 6)})},
        // 262 away: the cursor only moves on by the match length.
        {"far match keeps the alignment",
         [](DeltaStream& s) { s.Delta(DLEN6, 0).Delta(DLEN6, 256).Lit('x').Delta(DLEN6, 0); },
         cat({slice(0, 6), slice(262, 6), Bytes{'x'}, slice(13, 6)})},
        {"literals advance the cursor",
         [](DeltaStream& s) { s.Lit(LIT_A).Lit('x').Delta(DLEN261, 0); },
         cat({Bytes{'A', 'x'}, slice(2, 261)})},
    };
    for (const Case& c : cases) {
        DeltaStream s;
        c.symbols(s);
        s.Pad();
        Bytes expected = Padded(c.expected);
        bool ok = false;
        EXPECT_EQ(Decode(s.b.Finish(), expected.size(), &ok, &old), expected) << c.name;
        EXPECT_TRUE(ok) << c.name;
    }
}

TEST(CmpDecompress, DeltaMatchMayEndAtTheEndOfTheOldData) {
    Bytes old = OldData(20);
    DeltaStream fits;
    fits.Delta(DLEN6, 14).Pad();
    bool ok = false;
    EXPECT_EQ(Decode(fits.b.Finish(), 6 + 258, &ok, &old),
              Padded(Bytes(old.begin() + 14, old.end())));
    EXPECT_TRUE(ok);
    DeltaStream beyond;
    beyond.Delta(DLEN6, 15).Pad();
    LogQueue* quiet = LogQueueCreate(0);
    Decode(beyond.b.Finish(), 6 + 258, &ok, &old);
    LogQueueFree(quiet);
    EXPECT_FALSE(ok);
}

// Each kind of damage is answered as corrupt data with the one log line.
TEST(CmpDecompress, CorruptDataIsRejected) {
    Bytes old = OldData(100);
    struct Case {
        const char* name;
        std::function<Bytes()> stream;
        size_t outBytes;
        bool withOld;
    };
    const Case cases[] = {
        {"method 2", [] { return CStreamBuilder().Bits(2, 4).Bits(0, 28).Finish(); }, 4000, false},
        {"method 15", [] { return CStreamBuilder().Bits(15, 4).Bits(0, 28).Finish(); }, 4000,
         false},
        {"table entry repeats past symbol 0",
         [] {
             return CStreamBuilder().Bits(0, 8).Entries(3, {{1, 4}}).Finish();
         },
         4000, false},
        {"oversubscribed table",
         [] {
             return CStreamBuilder().Bits(0, 8).Table({1, 1, 1}, nullptr).Finish();
         },
         4000, false},
        {"oversubscribed long codes",
         [] {
             return CStreamBuilder()
                 .Bits(0, 8)
                 .Table(std::vector<uint8_t>(5000, 12), nullptr)
                 .Finish();
         },
         4000, false},
        {"code value no symbol owns",
         [] {
             std::vector<HuffCode> lit;
             CStreamBuilder b;
             b.Bits(0, 8).Table(Lengths(LIT_A + 1, {{LIT_A, 1}}), &lit).Entries(0, {}).Bits(0, 4);
             return b.Sym(lit, LIT_A).Bits(0, 1).Finish();  // "0" is not a code
         },
         4000, false},
        {"long code value no symbol owns",
         [] {
             // Lengths 1 and 12: codes 1 and 011111111111; 01111111110 starts no code.
             CStreamBuilder b;
             b.Bits(0, 8).Table({1, 12}, nullptr).Entries(0, {}).Bits(0, 4);
             return b.Bits(0b01111111110, 11).Finish();
         },
         4000, false},
        {"code value the previous block's code owned and this block's does not",
         [] {
             // Block 1: A = 1, B = 0; block 2: A = 1 alone, so "0" starts no code.
             std::vector<HuffCode> lit1, lit2;
             CStreamBuilder b;
             b.Bits(0, 8).Table(Lengths(LIT_B + 1, {{LIT_A, 1}, {LIT_B, 1}}), &lit1);
             b.Entries(0, {}).Bits(0, 4);
             for (unsigned i = 0; i < CMP_BLOCK_UNIT; ++i)
                 b.Sym(lit1, i % 2 ? LIT_A : LIT_B);
             b.Table(Lengths(LIT_A + 1, {{LIT_A, 1}}), &lit2).Entries(0, {}).Bits(0, 4);
             return b.Sym(lit2, LIT_A).Bits(0, 1).Finish();
         },
         CMP_BLOCK_UNIT + 4000, false},
        {"length symbol 285 in a plain stream",
         [] {
             std::vector<HuffCode> lit;
             CStreamBuilder b;
             b.Bits(0, 8)
                 .Table(Lengths(286, {{LIT_A, 1}, {285, 1}}), &lit)
                 .Entries(0, {})
                 .Bits(0, 4);
             return b.Sym(lit, LIT_A).Sym(lit, 285).Finish();
         },
         4000, false},
        {"length symbol 314 in a delta stream",
         [] {
             std::vector<HuffCode> lit;
             CStreamBuilder b;
             b.Bits(1, 4).Bits(2, 4).Bits(5, 4);
             b.Table(Lengths(315, {{LIT_A, 1}, {314, 1}}), &lit)
                 .Entries(0, {})
                 .Entries(0, {})
                 .Bits(0, 4);
             return b.Sym(lit, LIT_A).Sym(lit, 314).Finish();
         },
         4000, true},
        {"window distance symbol 30",
         [] {
             std::vector<HuffCode> lit, dist;
             CStreamBuilder b;
             b.Bits(0, 8).Table(Lengths(257, {{LIT_A, 1}, {LEN3, 1}}), &lit);
             b.Table(Lengths(31, {{0, 1}, {30, 1}}), &dist).Bits(0, 4);
             return b.Sym(lit, LIT_A).Sym(lit, LEN3).Sym(dist, 30).Bits(0, 14).Finish();
         },
         4000, false},
        {"delta distance symbol 124",
         [] {
             std::vector<HuffCode> lit, delta;
             CStreamBuilder b;
             b.Bits(1, 4).Bits(2, 4).Bits(5, 4);
             b.Table(Lengths(CMP_LITLEN_DELTA, {{LIT_A, 1}, {DLEN6, 1}}), &lit).Entries(0, {});
             b.Table(Lengths(125, {{1, 1}, {124, 1}}), &delta).Bits(0, 4);
             return b.Sym(lit, DLEN6).Sym(delta, 124).Bits(0, 30).Finish();
         },
         4000, true},
        {"match past the end of the output",
         [] {
             PlainStream s;
             s.Lit(LIT_A).Match(LEN258, 0);
             return s.b.Finish();
         },
         100, false},
        {"window distance before the output",
         [] {
             PlainStream s;
             s.Lit(LIT_A).Match(LEN3, 1);
             return s.b.Finish();
         },
         4000, false},
        {"first symbol a window match",
         [] {
             PlainStream s;
             s.Match(LEN3, 0);
             return s.b.Finish();
         },
         4000, false},
        {"delta source beyond the old data",
         [] {
             DeltaStream s;
             s.Delta(DLEN261, 0);
             return s.b.Finish();
         },
         261, true},
        {"delta offset wrapping the cursor below 0",
         [] {
             DeltaStream s;
             s.Delta(DLEN6, -1);
             return s.b.Finish();
         },
         4000, true},
        {"delta match without old data",
         [] {
             DeltaStream s;
             s.Delta(DLEN6, 0);
             return s.b.Finish();
         },
         4000, false},
    };
    // Each also with zero words appended, which read as the zero bits past
    // its end did, so that the decoder meets the damage with stream to spare.
    for (const Case& c : cases)
        for (size_t zeroWords : {0, 64}) {
            Bytes stream = c.stream();
            stream.resize(stream.size() + 4 * zeroWords, 0);
            if (stream.size() >= c.outBytes)
                continue;
            bool ok = true;
            auto lines =
                LoggedErrors([&] { Decode(stream, c.outBytes, &ok, c.withOld ? &old : nullptr); });
            EXPECT_FALSE(ok) << c.name << " " << zeroWords;
            EXPECT_EQ(lines, std::vector<std::u16string>{u"CmpDecompress(): corrupt data"})
                << c.name << " " << zeroWords;
        }
}

// Matches at distances that overlap the bytes they write (1-7), around the
// copy's word sizes, and at every length class: far from the output's end,
// where whole words are copied past the match, and as the output's last
// bytes, where nothing may be written past it.
TEST(CmpDecompress, MatchesAtShortDistancesMidOutputAndAtItsEnd) {
    for (unsigned distance : {1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 31})
        for (unsigned length : {3, 4, 7, 8, 9, 15, 16, 17, 40, 258})
            for (bool atEnd : {false, true}) {
                AnyStream s;
                s.Lits(300, distance).Match(length, distance);
                if (!atEnd)
                    s.Lits(700, length);
                Bytes out;
                EXPECT_TRUE(DecodeExact(s.b.Finish(), s.expected.size(), &out))
                    << distance << " " << length << " " << atEnd;
                EXPECT_EQ(out, s.expected) << distance << " " << length << " " << atEnd;
            }
}

// Literal runs ending exactly at the output's end, around the point where
// the decoder stops copying in whole words, and blocks ending amid a run.
TEST(CmpDecompress, LiteralRunsEndAtTheOutputEnd) {
    for (unsigned blockCode : {0u, 15u})
        for (size_t n : {200, 318, 319, 320, 321, 322, 600, 4095, 4096, 4097, 9000}) {
            AnyStream s(blockCode);
            for (size_t done = 0; done < n;) {
                size_t run = std::min(n - done, size_t(blockCode + 1) * CMP_BLOCK_UNIT);
                if (done)
                    s.Block(blockCode);
                s.Lits(run, unsigned(n + done));
                done += run;
            }
            Bytes stream = s.b.Finish();
            ASSERT_LT(stream.size(), n);
            Bytes out;
            EXPECT_TRUE(DecodeExact(stream, n, &out)) << blockCode << " " << n;
            EXPECT_EQ(out, s.expected) << blockCode << " " << n;
        }
}

// A match whose codes and extra bits lie in the stream's last words: led
// by 0-15 literals (6-bit codes) and an optional 11-bit match, so that it
// starts at every even and odd bit of a word, with the output ending at it
// or a few literals after it, at lengths with 5 and 0 extra bits and
// distances with 0, 7 and 13 (the farthest reaching over bytes made by
// matches). The stream is read
// to its last word and no further (its padding is under 32 bits); without
// its last word it must not decode as if whole.
TEST(CmpDecompress, MatchesInTheStreamsLastWords) {
    for (unsigned distance : {1u, 300u, 32768u})
        for (unsigned length : {200u, 258u})
            for (unsigned lead = 0; lead < 16; ++lead)
                for (bool odd : {false, true})
                    for (unsigned tail : {0u, 9u}) {
                        AnyStream s;
                        s.Lits(300, lead);
                        while (s.expected.size() < distance)
                            s.Match(258, 300);
                        if (odd)
                            s.Match(3, 1);
                        s.Lits(lead, tail).Match(length, distance).Lits(tail, lead);
                        Bytes stream = s.b.Finish();
                        std::string name = std::to_string(distance) + " " + std::to_string(length) +
                                           " " + std::to_string(lead) + " " + std::to_string(odd) +
                                           " " + std::to_string(tail);
                        Bytes out;
                        uint64_t bits = 0;
                        ASSERT_TRUE(DecodeExact(stream, s.expected.size(), &out, &bits)) << name;
                        ASSERT_EQ(out, s.expected) << name;
                        uint64_t streamBits = CmpStreamBits(uint32_t(stream.size()));
                        EXPECT_LE(bits, streamBits) << name;
                        EXPECT_GT(bits + 32, streamBits) << name;
                        Bytes cut(stream.begin(), stream.end() - 4);
                        LogQueue* quiet = LogQueueCreate(0);
                        bool ok = DecodeExact(cut, s.expected.size(), &out, &bits);
                        LogQueueFree(quiet);
                        EXPECT_TRUE(!ok || bits > CmpStreamBits(uint32_t(cut.size()))) << name;
                    }
}

// A stream cut anywhere reads as its whole words followed by zero bits:
// the same verdict, bytes and bits read as the cut rounded down to words
// and then padded with zero words, which the decoder reads in whole steps.
TEST(CmpDecompress, CutStreamsReadAsZeroBitsPastTheirWords) {
    Bytes text = TextBytes(30000, 3);
    Bytes stream = Compress(text);
    ASSERT_LT(stream.size(), text.size());
    for (size_t cut = stream.size() + 3; cut + 40 > stream.size(); --cut) {
        Bytes part(stream.begin(), stream.begin() + long(std::min(cut, stream.size())));
        part.resize(cut, 0xa5);  // bytes past the last whole word are never read
        Bytes padded(stream.begin(), stream.begin() + long(std::min(cut, stream.size()) & ~3u));
        padded.resize(padded.size() + 64, 0);
        Bytes a, b;
        uint64_t bitsA = 0, bitsB = 0;
        LogQueue* quiet = LogQueueCreate(0);
        bool okA = DecodeExact(part, text.size(), &a, &bitsA);
        bool okB = DecodeExact(padded, text.size(), &b, &bitsB);
        LogQueueFree(quiet);
        EXPECT_EQ(okA, okB) << cut;
        EXPECT_EQ(bitsA, bitsB) << cut;
        if (okA) {
            EXPECT_EQ(a, b) << cut;
            EXPECT_EQ(a == text, cut >= stream.size()) << cut;
        }
    }
}

// Damaged copies of real streams decode or fail, never more (under the
// sanitizers this also shows no read or write leaves the buffers).
TEST(CmpDecompress, DamagedStreamsStayInBounds) {
    Bytes text = TextBytes(20000, 5);
    Bytes old = EditedCopy(text, 9);
    Bytes streams[] = {Compress(text), Compress(text, &old)};
    std::mt19937 rng(17);
    LogQueue* quiet = LogQueueCreate(0);
    for (int round = 0; round < 300; ++round) {
        Bytes s = streams[round & 1];
        switch (round % 3) {
            case 0:
                s[rng() % s.size()] ^= uint8_t(1 << (rng() % 8));
                break;
            case 1:
                s.resize(rng() % s.size());
                break;
            default:
                for (int i = 0; i < 8; ++i)
                    s[rng() % s.size()] = uint8_t(rng());
        }
        Bytes out;
        size_t outBytes = std::max(s.size(), size_t(rng() % 30000));
        Decompress(s, outBytes, &out, (round & 1) ? &old : nullptr);
        ASSERT_EQ(out.size(), outBytes);
    }
    LogQueueFree(quiet);
}

namespace {

// What a sink was handed, part by part; it refuses the part numbered failAt.
struct SinkLog {
    Bytes bytes;
    size_t parts = 0;
    size_t failAt = SIZE_MAX;
    static bool Proc(const void* data, size_t n, void* context) {
        auto* log = static_cast<SinkLog*>(context);
        if (log->parts++ == log->failAt)
            return false;
        auto* p = static_cast<const uint8_t*>(data);
        log->bytes.insert(log->bytes.end(), p, p + n);
        return true;
    }
};

bool DecodeToSink(const Bytes& stored, size_t outBytes, size_t windowBytes, SinkLog* sink,
                  const Bytes* old = nullptr, uint64_t* bitsRead = nullptr) {
    Bytes window(windowBytes);
    uint64_t bits = 0;
    bool ok = CmpDecompressToSink(uint32_t(outBytes), stored.data(), uint32_t(stored.size()),
                                  old ? old->data() : nullptr, old ? uint32_t(old->size()) : 0,
                                  window.data(), window.size(), SinkLog::Proc, sink, &bits);
    if (bitsRead)
        *bitsRead = bits;
    return ok;
}

}  // namespace

// Decoding through a window hands on the same bytes, and reads the same
// bits, as decoding into the whole output: matches reach back across the
// window's slides, delta matches into the old data, and runs repeat the
// bytes just moved to the window's front.
TEST(CmpDecompress, SinkGetsTheWholeOutputInOrder) {
    Bytes text = TextBytes(300000, 21);
    Bytes old = EditedCopy(text, 22);
    struct Case {
        const char* name;
        Bytes data;
        const Bytes* old;
    };
    const Case cases[] = {
        {"text", text, nullptr},
        {"binary", BinaryBytes(200000, 23), nullptr},
        {"runs", Bytes(200000, 'x'), nullptr},
        {"delta", text, &old},
        {"stored raw", RandomBytes(150000, 24), nullptr},
        {"smaller than the window", TextBytes(5000, 25), nullptr},
    };
    for (const Case& c : cases) {
        Bytes stored = Compress(c.data, c.old);
        Bytes whole(c.data.size());
        uint64_t wholeBits = 0;
        ASSERT_TRUE(CmpDecompressEx(whole.data(), uint32_t(whole.size()), stored.data(),
                                    uint32_t(stored.size()), c.old ? c.old->data() : nullptr,
                                    c.old ? uint32_t(c.old->size()) : 0, &wholeBits))
            << c.name;
        for (size_t window : {CMP_SINK_WINDOW_MIN, size_t(100003)}) {
            SinkLog sink;
            uint64_t bits = 0;
            EXPECT_TRUE(DecodeToSink(stored, c.data.size(), window, &sink, c.old, &bits))
                << c.name << ", window " << window;
            EXPECT_TRUE(sink.bytes == c.data) << c.name << ", window " << window;
            EXPECT_EQ(bits, wholeBits) << c.name << ", window " << window;
            if (c.data.size() > 2 * window && stored.size() < c.data.size()) {
                EXPECT_GT(sink.parts, 2u) << c.name << ", window " << window;
            }
        }
    }
    SinkLog empty;
    EXPECT_TRUE(DecodeToSink(Bytes(), 0, CMP_SINK_WINDOW_MIN, &empty));
    EXPECT_EQ(empty.parts, 0u);
}

// A sink that refuses a part ends the decoding there, and that is no
// corrupt stream: nothing is logged and no later part is handed on.
TEST(CmpDecompress, RefusingSinkEndsTheDecoding) {
    Bytes text = TextBytes(400000, 26);
    Bytes stored = Compress(text);
    for (size_t failAt : {size_t(0), size_t(2)}) {
        SinkLog sink;
        sink.failAt = failAt;
        bool ok = true;
        auto lines = LoggedErrors(
            [&] { ok = DecodeToSink(stored, text.size(), CMP_SINK_WINDOW_MIN, &sink); });
        EXPECT_FALSE(ok) << failAt;
        EXPECT_TRUE(lines.empty()) << failAt;
        EXPECT_EQ(sink.parts, failAt + 1);
    }
    Bytes random = RandomBytes(1000, 27);
    SinkLog raw;
    raw.failAt = 0;
    EXPECT_FALSE(DecodeToSink(random, random.size(), CMP_SINK_WINDOW_MIN, &raw));
}

// Damaged streams through a window: the same verdict as the whole decoding,
// and what was handed on is the start of its output.
TEST(CmpDecompress, SinkDamagedStreamsStayInBounds) {
    Bytes text = TextBytes(150000, 28);
    Bytes old = EditedCopy(text, 29);
    Bytes streams[] = {Compress(text), Compress(text, &old)};
    std::mt19937 rng(30);
    LogQueue* quiet = LogQueueCreate(0);
    for (int round = 0; round < 60; ++round) {
        Bytes s = streams[round & 1];
        const Bytes* withOld = (round & 1) ? &old : nullptr;
        if (round % 2)
            s[rng() % s.size()] ^= uint8_t(1 << (rng() % 8));
        else
            s.resize(rng() % s.size());
        size_t outBytes = std::max(s.size(), text.size() - 1000 + rng() % 2000);
        Bytes whole;
        bool wholeOk = Decompress(s, outBytes, &whole, withOld);
        SinkLog sink;
        bool ok = DecodeToSink(s, outBytes, CMP_SINK_WINDOW_MIN, &sink, withOld);
        ASSERT_EQ(ok, wholeOk) << round;
        ASSERT_LE(sink.bytes.size(), outBytes) << round;
        ASSERT_TRUE(std::equal(sink.bytes.begin(), sink.bytes.end(), whole.begin())) << round;
        if (ok) {
            ASSERT_EQ(sink.bytes.size(), outBytes) << round;
        }
    }
    LogQueueFree(quiet);
}

TEST(CmpDecompressDeathTest, ContractViolationsAssert) {
    Bytes buf(16);
    EXPECT_DEATH(CmpDecompress(buf.data(), 4, buf.data() + 8, 5, nullptr, 0),
                 "compressedBytes <= outputBytes");
    EXPECT_DEATH(CmpDecompress(buf.data(), 8, buf.data() + 8, 4, nullptr, 3),
                 "oldSourceData \\|\\| !oldSourceBytes");
    EXPECT_DEATH(CmpDecompress(buf.data(), 8, buf.data() + 4, 4, nullptr, 0), "overlap");
    Bytes window(CMP_SINK_WINDOW_MIN);
    uint64_t bits = 0;
    EXPECT_DEATH(CmpDecompressToSink(100000, buf.data(), 8, nullptr, 0, window.data(), 1000,
                                     SinkLog::Proc, nullptr, &bits),
                 "windowBytes >= CMP_SINK_WINDOW_MIN");
}
