// The terrain codecs: bit store, Huffman tables (with the hostile ones),
// height records against the test writer's encoder, tile copies and shadow
// masks.
#include "Engine/Map/Terrain/TrnCodec.h"
#include "tests/TestUtil/Map/TrnDataWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace TrnData;

namespace {

// A table read from bits, its decoder built.
struct Code {
    TrnHuffmanTable table{};
    TrnHuffmanDecoder decoder{};
    TrnBitReader reader{};
    // The reader points into these bytes, so they are a copy that lives as long as the reader and
    // must not change while codes are decoded.
    Bytes stream;

    // Reads the table from the front of the bits and leaves the reader on the first bit after it,
    // so a test can append its coded symbols straight to the table. The decoder is built only from
    // a table that was accepted.
    bool Read(const Bits& bits, uint32_t alphabet, uint32_t maxLength) {
        stream = bits.bytes;
        TrnBitReaderInit(&reader, stream.data(), uint32_t(stream.size()));
        TrnHuffmanTableInit(&table, alphabet, maxLength);
        if (!TrnHuffmanTableRead(&table, &reader, 8))
            return false;
        TrnHuffmanDecoderBuild(&decoder, &table);
        return true;
    }
    // Runs after a refused table as well, when the decoder is still all zero from its initialiser.
    ~Code() {
        TrnHuffmanDecoderFree(&decoder);
        TrnHuffmanTableFree(&table);
    }
};

// Table bits: W, maxLength counts, then the symbols of symbolBits each.
Bits Table(uint32_t countBits, const std::vector<uint32_t>& counts,
           const std::vector<uint32_t>& symbols, uint32_t symbolBits = 10) {
    Bits bits;
    // The width is stored less one: 2 is written as 1, and 32 still fits the field as 31.
    bits.Put(8, countBits - 1);
    for (uint32_t c : counts)
        bits.Put(countBits, c);
    // symbolBits has to match the alphabet given to Code::Read: 10 bits for 1024 symbols, 4 bits
    // for 16.
    for (uint32_t s : symbols)
        bits.Put(symbolBits, s);
    return bits;
}

// Fills a block from pairs of index and value. Indices not named stay 0, and a repeated index
// keeps its last value.
Block Coefficients(std::initializer_list<std::pair<int, int32_t>> set) {
    Block b{};
    for (auto [k, v] : set)
        b[size_t(k)] = v;
    return b;
}

// Takes the size in chunks and scales it to samples, 32 a side. It returns what the output holds
// even when decoding fails, so callers must look at ok before they trust the samples.
std::vector<float> Decode(uint32_t gx, uint32_t gy, const Bytes& record, bool* ok,
                          size_t* consumed = nullptr) {
    TArray<uint8_t> out;
    const uint8_t* cursor = record.data();
    *ok = TrnCodecHeightDecode(Coord2u{gx * 32, gy * 32}, &cursor, record.data() + record.size(),
                               &out);
    if (consumed)
        *consumed = size_t(cursor - record.data());
    // The decoder's output is an array of bytes, so the floats are copied out by memcpy and not
    // read through a cast pointer.
    std::vector<float> samples(out.Count() / 4);
    if (out.Count())
        std::memcpy(samples.data(), out.Ptr(), samples.size() * 4);
    return samples;
}

}  // namespace

// The six bytes are read as the digits A50FF0123456. Reads of 4, 8 and 24 bits give A, 50 and
// FF0123, which is 36 bits or four and a half bytes. Aligning drops the digit 4 and leaves 56 in
// the window.
TEST(TrnCodec, BitReaderFetchesBigEndianWordsAndEndsInZeros) {
    const uint8_t bytes[] = {0xA5, 0x0F, 0xF0, 0x12, 0x34, 0x56};
    TrnBitReader reader;
    TrnBitReaderInit(&reader, bytes, sizeof bytes);
    EXPECT_EQ(TrnBitReaderWindowBits(&reader), 32u);
    EXPECT_EQ(TrnBitReaderRead(&reader, 4), 0xAu);
    EXPECT_EQ(TrnBitReaderRead(&reader, 8), 0x50u);
    EXPECT_EQ(TrnBitReaderRead(&reader, 24), 0xFF0123u);  // across the word fetch
    EXPECT_EQ(TrnBitReaderBytesConsumed(&reader), 5u) << "a partly read byte counts";
    TrnBitReaderAlign(&reader);
    EXPECT_EQ(TrnBitReaderWindowBits(&reader), 8u);
    EXPECT_EQ(TrnBitReaderRead(&reader, 12), 0x560u) << "bits past the end read as 0";
    EXPECT_EQ(TrnBitReaderWindowBits(&reader), 0u);
    EXPECT_EQ(TrnBitReaderBytesConsumed(&reader), 6u) << "never past the range";

    // Input shorter than a word: the window counts only the 16 bits that exist, and they still
    // come out first byte first.
    const uint8_t two[] = {0x80, 0x01};
    TrnBitReaderInit(&reader, two, 2);
    EXPECT_EQ(TrnBitReaderWindowBits(&reader), 16u);
    EXPECT_EQ(TrnBitReaderPeek(&reader, 16), 0x8001u);
    // With a length of 0 the null pointer is not read, and a peek gives zeros.
    TrnBitReaderInit(&reader, nullptr, 0);
    EXPECT_EQ(TrnBitReaderWindowBits(&reader), 0u);
    EXPECT_EQ(TrnBitReaderPeek(&reader, 8), 0u);
}

// 4 + 31 + 9 bits make 44, while the capacity of 5 bytes holds 40, so the last four are lost. The
// sixth byte of the array lies past the capacity and must stay 0.
TEST(TrnCodec, BitWriterStoresMostSignificantFirstAndNeverPastItsEnd) {
    uint8_t out[6] = {};
    TrnBitWriter writer;
    TrnBitWriterInit(&writer, out, 5);
    TrnBitWriterWrite(&writer, 4, 0xA);
    TrnBitWriterWrite(&writer, 31, 0x7FFFFFFF);
    TrnBitWriterWrite(&writer, 9, 0x0F5);
    TrnBitWriterFlush(&writer);
    // 1010, 31 ones, 0 1111 0101: AF FF FF FF EF, the last bits dropped.
    const uint8_t expected[6] = {0xAF, 0xFF, 0xFF, 0xFF, 0xEF, 0};
    EXPECT_EQ(0, std::memcmp(out, expected, 6));
}

TEST(TrnCodec, CanonicalCodesFollowTheCountsInListOrder) {
    // count[1] = 1, count[2] = 0, count[3] = 2: codes 0, 100, 101.
    Bits bits = Table(2, {1, 0, 2}, {7, 9, 3}, 4);
    // The symbols 7, 9 and 3 own the codes 0, 100 and 101 in that order. The stream asks for 0,
    // 101 and 100, so the answers are 7, 3 and 9.
    bits.Put(1, 0b0);
    bits.Put(3, 0b101);
    bits.Put(3, 0b100);
    bits.Put(3, 0b110);  // no code: symbol 0, eight bits taken
    // Padding keeps enough bits in the window for the cost of the stray string to be measured in
    // full and not cut off by the end of the stream.
    bits.Put(16, 0);
    Code code;
    ASSERT_TRUE(code.Read(bits, 16, 3));
    EXPECT_EQ(TrnHuffmanDecode(&code.decoder, &code.reader), 7u);
    EXPECT_EQ(TrnHuffmanDecode(&code.decoder, &code.reader), 3u);
    EXPECT_EQ(TrnHuffmanDecode(&code.decoder, &code.reader), 9u);
    const uint32_t before = TrnBitReaderWindowBits(&code.reader);
    EXPECT_EQ(TrnHuffmanDecode(&code.decoder, &code.reader), 0u);
    EXPECT_EQ(before - TrnBitReaderWindowBits(&code.reader), 8u);
}

TEST(TrnCodec, LongCodesDecodeBitByBitAndStrayStringsAsZero) {
    // Lengths 1, 2, ..., 9, 10, 10 (complete): the last three are past the fast table.
    std::vector<uint32_t> counts(10, 1);
    // The second code of length 10 completes the table. A code of length n up to 9 is n - 1 ones
    // and a zero, and the two longest are nine ones followed by 0 or 1.
    counts[9] = 2;
    std::vector<uint32_t> symbols = {10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    Bits bits = Table(2, counts, symbols);
    bits.Put(9, 0b111111110);    // length 9
    bits.Put(10, 0b1111111111);  // second of length 10
    bits.Put(2, 0b10);           // length 2
    Code code;
    ASSERT_TRUE(code.Read(bits, 1024, 10));
    // The symbols count up from 10 with the length, so length 9 gives 18, the second code of
    // length 10 gives 20, and length 2 gives 11.
    EXPECT_EQ(TrnHuffmanDecode(&code.decoder, &code.reader), 18u);
    EXPECT_EQ(TrnHuffmanDecode(&code.decoder, &code.reader), 20u);
    EXPECT_EQ(TrnHuffmanDecode(&code.decoder, &code.reader), 11u);

    // An incomplete table: a string past its codes takes max(8, L) bits.
    Bits partial = Table(2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, {5});
    // The only code is twelve zeros, so twelve ones match nothing. They yield symbol 0 at a cost
    // of max(8, 12) = 12 bits, and the reader then stands exactly on the valid code.
    partial.Put(12, 0xFFF);
    partial.Put(12, 0);
    Code stray;
    ASSERT_TRUE(stray.Read(partial, 1024, 12));
    const uint32_t before = TrnBitReaderWindowBits(&stray.reader);
    EXPECT_EQ(TrnHuffmanDecode(&stray.decoder, &stray.reader), 0u);
    EXPECT_EQ(before - TrnBitReaderWindowBits(&stray.reader), 12u);
    EXPECT_EQ(TrnHuffmanDecode(&stray.decoder, &stray.reader), 5u);
}

TEST(TrnCodec, HostileTablesFailAndTheirLimitsPass) {
    struct Case {
        const char* what;
        Bits bits;
        uint32_t maxLength;
        bool ok;
    };
    // 1024 codes of length 10 use up all 2^10 strings, the largest set that passes. Their counts
    // need fields of 11 bits, since 1024 does not fit in 10.
    std::vector<uint32_t> full1024(10, 0);
    full1024[9] = 1024;
    // 512 codes of length 9 already take the whole code space, so a single code of length 10 has
    // nowhere to go.
    std::vector<uint32_t> overfull(10, 0);
    overfull[8] = 512;
    overfull[9] = 1;
    std::vector<uint32_t> symbols(1024, 1);
    // 1025 codes fit easily among the 2048 strings of length 11, so the refusal must come from the
    // alphabet's limit of 1024 symbols and not from the code space.
    std::vector<uint32_t> long1025(11, 0);
    long1025[10] = 1025;
    const Case cases[] = {
        {"count width 31", Table(31, {1, 1}, {1, 2}), 2, true},
        {"count width 32", Table(32, {1, 1}, {1, 2}), 2, false},
        {"1024 codes of length 10", Table(11, full1024, symbols), 10, true},
        {"one code more than the space", Table(11, overfull, symbols), 10, false},
        {"1025 symbols (codes fit)", Table(11, long1025, symbols), 11, false},
        {"three codes of one bit", Table(2, {3}, {1, 2, 3}), 1, false},
        {"overfull at length 2", Table(2, {1, 3}, {1, 2, 3, 4}), 2, false},
        {"complete at length 2", Table(2, {1, 2}, {1, 2, 3}), 2, true},
        {"counts that end the stream",
         [] {
             Bits b;
             // Announces counts of 8 bits and supplies one, so the stream ends where the second
             // count is due.
             b.Put(8, 7);
             b.Put(8, 0);
             return b;
         }(),
         2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Code code;
        EXPECT_EQ(code.Read(c.bits, 1024, c.maxLength), c.ok);
    }
}

// The expected samples come from the test encoder, which could share a mistake with the decoder.
// The loop at the end therefore checks two blocks against values worked out by hand.
TEST(TrnCodec, HeightBlocksFollowTheIntegerStep) {
    std::vector<Block> blocks(64, Coefficients({{0, 7}}));
    // The first coefficient is the level and the one at index 4 splits the block into upper and
    // lower halves: 100 - 30 = 70 for rows 0 and 1, 100 + 30 = 130 for rows 2 and 3.
    blocks[0] = Coefficients({{0, 100}, {4, 30}});           // s, d1
    blocks[1] = Coefficients({{0, -5}, {1, 3}, {5, -700}});  // an escaped value
    blocks[63] = Coefficients({{0, 32767}, {15, 510}});
    Heights h = EncodeHeights(1, 1, blocks);
    bool ok;
    std::vector<float> samples = Decode(1, 1, h.record, &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(samples, h.samples);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(samples[size_t(r * 32 + c)], r < 2 ? 70.0f : 130.0f) << r << c;
            EXPECT_EQ(samples[size_t((8 + r) * 32 + 8 + c)], 7.0f) << "zero symbols give C[0]";
        }
}

TEST(TrnCodec, HeightRecordsOfManyChunksDecodeExactly) {
    Heights h = EncodeHeights(3, 2, RandomBlocks(3, 2, 11));
    Bytes record = h.record;
    // The cursor must stop at the record's own end, because a caller may have further data behind
    // it.
    record.insert(record.end(), {1, 2, 3});  // trailing bytes are left
    bool ok;
    size_t consumed;
    EXPECT_EQ(Decode(3, 2, record, &ok, &consumed), h.samples);
    EXPECT_TRUE(ok);
    EXPECT_EQ(consumed, h.record.size());

    // Cuts at nothing, near the start, in the middle and 300 bytes before the end. The last one
    // needs a record longer than 300 bytes, or the unsigned subtraction wraps.
    for (size_t cut : {size_t(0), size_t(5), h.record.size() / 2, h.record.size() - 300}) {
        SCOPED_TRACE(cut);
        Bytes shorter(h.record.begin(), h.record.begin() + ptrdiff_t(cut));
        Decode(3, 2, shorter, &ok);
        EXPECT_FALSE(ok);
    }
}

TEST(TrnCodec, TileCopiesMoveTilesToRowsAndBack) {
    const Coord2u dims{64, 96};
    std::vector<uint32_t> tiled(64 * 96);
    // Each sample holds its own position in the tiled order, so a value found in the linear copy
    // tells where it came from.
    for (uint32_t i = 0; i < tiled.size(); ++i)
        tiled[i] = i;
    std::vector<uint32_t> linear(tiled.size());
    TrnCodecCopyToLinear(dims, tiled.data(), linear.data());
    // Tile (1, 2) row 3 column 5: sample (37, 67).
    EXPECT_EQ(linear[67 * 64 + 37], (2 * 2 + 1) * 1024u + 3 * 32 + 5);
    std::vector<uint32_t> back(tiled.size());
    TrnCodecCopyToTiles(dims, linear.data(), back.data());
    EXPECT_EQ(back, tiled);

    const uint8_t bytes[] = {1, 2, 3};
    const uint8_t* cursor = bytes;
    TArray<uint8_t> out;
    // 2 x 2 samples need at least four bytes and three are there. The failed copy leaves the
    // cursor where it was.
    EXPECT_FALSE(TrnCodecCopyBytes(Coord2u{2, 2}, &cursor, bytes + 3, &out));
    EXPECT_EQ(cursor, bytes);
}

// A row is a list of run lengths that starts with zeros and then alternates. The byte 255 means
// 254 bits and that the same run goes on, so 255, 18 is 272. A row of ones opens with an empty run
// of zeros, hence the leading 0.
TEST(TrnCodec, ShadowRowsCodeAsRuns) {
    struct Case {
        const char* what;
        uint8_t fill;  // every byte of the row
        Bytes code;
    };
    const Case cases[] = {
        {"all zero", 0x00, {255, 18}},
        {"all one", 0xFF, {0, 255, 18}},
        {"alternating", 0x55, Bytes(272, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes row(34, c.fill);
        uint8_t out[300];
        uint32_t length = 0;
        ASSERT_TRUE(TrnCodecShadowEncode(row.data(), 272, 34, 1, sizeof out, out, &length));
        EXPECT_EQ(Bytes(out, out + length), c.code);
        // Filled with a value that none of the rows has, so a byte the decoder skips shows up in
        // the comparison.
        Bytes decoded(34, 0xEE);
        ASSERT_TRUE(TrnCodecShadowDecode(length, out, decoded.data(), 272, 34, 1));
        EXPECT_EQ(decoded, row);
    }
}

// The runs of a row must add up to exactly 272 bits. One bit over, one bit short and no code at
// all are each refused, also when the sum passes through a 255: 254 + 19 = 273.
TEST(TrnCodec, ShadowRunsThatMissTheWidthFail) {
    struct Case {
        const char* what;
        Bytes code;
        bool ok;
    };
    const Case cases[] = {
        {"272", {200, 72}, true},         {"273", {200, 73}, false},
        {"254 and 19", {255, 19}, false}, {"271 then the end", {200, 71}, false},
        {"nothing", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t row[34];
        EXPECT_EQ(TrnCodecShadowDecode(uint32_t(c.code.size()), c.code.data(), row, 272, 34, 1),
                  c.ok);
    }
    // A second row that runs short fails the mask.
    const Bytes twoRows = {255, 18, 255, 17};
    // The first row is complete with 254 + 18 = 272, the second ends at 254 + 17 = 271, and that
    // one row fails the whole call.
    uint8_t mask[68];
    EXPECT_FALSE(TrnCodecShadowDecode(4, twoRows.data(), mask, 272, 34, 2));
}

TEST(TrnCodec, ShadowMasksRoundTripAndTruncateAtCapacity) {
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // Runs of lengths up to 600 bits, so that rows hold 255 bytes too.
        Bytes mask(MASK_BYTES, 0);
        uint32_t bit = 0;
        uint32_t value = random() & 1;
        while (bit < MASK_SIZE * MASK_SIZE) {
            // Odd rounds make long runs that need the 255 byte, even rounds make runs of 1 to 9
            // bits.
            uint32_t run = 1 + random() % (round % 2 ? 600 : 9);
            for (uint32_t i = 0; i < run && bit < MASK_SIZE * MASK_SIZE; ++i, ++bit)
                if (value)
                    mask[bit / 8] |= uint8_t(0x80 >> (bit % 8));
            // Flipping the value each time keeps neighbouring runs different, so two of them never
            // merge into one.
            value ^= 1;
        }
        // A code can outgrow its mask: runs of 5 bits on average cost a byte each, about 8 / 5 =
        // 1.6 times the mask's bytes, hence twice the room.
        std::vector<uint8_t> code(MASK_BYTES * 2);
        uint32_t length = 0;
        ASSERT_TRUE(TrnCodecShadowEncode(mask.data(), MASK_SIZE, MASK_ROW_BYTES, MASK_SIZE,
                                         uint32_t(code.size()), code.data(), &length));
        EXPECT_EQ(Bytes(code.begin(), code.begin() + length), EncodeMask(mask));
        Bytes decoded(MASK_BYTES, 0xEE);
        ASSERT_TRUE(TrnCodecShadowDecode(length, code.data(), decoded.data(), MASK_SIZE,
                                         MASK_ROW_BYTES, MASK_SIZE));
        EXPECT_EQ(decoded, mask);
    }
    Bytes ones(MASK_BYTES, 0xFF);
    uint8_t small[10];
    std::memset(small, 0xEE, sizeof small);
    uint32_t length = 0;
    // Running out of room is not a failure here: the encoder returns true with the length stopped
    // at the capacity of 7, so callers cannot tell a cut code by the result alone.
    ASSERT_TRUE(
        TrnCodecShadowEncode(ones.data(), MASK_SIZE, MASK_ROW_BYTES, MASK_SIZE, 7, small, &length));
    EXPECT_EQ(length, 7u);
    EXPECT_EQ(small[7], 0xEE) << "nothing past the capacity";
}
