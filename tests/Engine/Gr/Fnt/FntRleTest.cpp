// The glyph record decoder against the known record of '!', the number and
// run-length codes, the encoder's round trip and broken records.
#include "Engine/Gr/Fnt/FntRle.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Tests the glyph record reader and writer against each other and against fixed codes. Records
// come from literal bytes, from single nibbles or from FntRleEncode; a reader is started with
// Begin, which takes the header, and then gives pixels through Decode, single spans through
// NextSpan or the record's byte length through MeasureRecord. Broken records must leave the reader
// failed, whichever of these calls meets the fault.
std::vector<uint8_t> Bytes(const TArray<uint8_t>& a) {
    return std::vector<uint8_t>(a.Ptr(), a.Ptr() + a.Count());
}

std::vector<uint8_t> Nibbles(std::initializer_list<uint32_t> nibbles) {
    TArray<uint8_t> out;
    FntNibbleWriter w(&out);
    for (uint32_t n : nibbles)
        w.Nibble(n);
    return Bytes(out);
}

TEST(FntRle, DecodesTheExclamationMarkRecord) {
    const uint8_t record[] = {0x12, 0x1E, 0xF1, 0xC9, 0xBD, 0xBB,
                              0xBB, 0xBB, 0xBB, 0x0B, 0xF3, 0x03};
    FntRle rle;
    ASSERT_TRUE(rle.Begin(record, sizeof(record), 0));
    EXPECT_EQ(rle.Top(), 2u);
    EXPECT_EQ(rle.Width(), 2u);
    EXPECT_EQ(rle.Height(), 15u);
    // Decode is given no size, so the buffer must hold width x height pixels, here 2 x 15.
    uint8_t pixels[30];
    ASSERT_TRUE(rle.Decode(pixels));
    const uint8_t expected[30] = {
        255, 255, 255, 255, 255, 255, 255, 255, 255, 255,   // rows 0-4
        231, 239, 222, 222, 222, 222, 222, 222, 222, 222,   // rows 5-9
        222, 222, 0,   0,   0,   0,   255, 255, 255, 255};  // 10, 11-12 empty, 13-14
    EXPECT_EQ(std::vector<uint8_t>(pixels, pixels + 30),
              std::vector<uint8_t>(expected, expected + 30));
    // Measuring gets a reader of its own, begun at the start again, because the first has already
    // been through Decode. The length is in bytes, 12 here.
    FntRle again;
    ASSERT_TRUE(again.Begin(record, sizeof(record), 0));
    EXPECT_EQ(again.MeasureRecord(), sizeof(record));
}

TEST(FntRle, ReadsNumberAndRunCodes) {
    // Header 9,15,2,1 = 145 as the top; width and height 1; grey type; one
    // span of index 15 with the run given.
    struct Case {
        // The nibbles add up to the length less 1, and a 15 means that another nibble follows: 15
        // + 15 + 2 + 1 = 33. A length of 16 therefore needs the closing 0 after its 15.
        std::vector<uint32_t> run;
        uint32_t length;
    } cases[] = {{{0}, 1}, {{14}, 15}, {{15, 0}, 16}, {{15, 15, 0}, 31}, {{15, 15, 2}, 33}};
    for (const Case& c : cases) {
        TArray<uint8_t> out;
        FntNibbleWriter w(&out);
        for (uint32_t n : {9u, 15u, 2u, 1u})
            w.Nibble(n);
        // The width equals the run's length, so the one span exactly fills the single row; a
        // narrower glyph would make it a run past the last pixel, which the reader refuses.
        w.Number(c.length - 1);  // width
        w.Number(0);             // height 1
        w.Nibble(FNT_RLE_GREY);
        w.Nibble(15);
        for (uint32_t n : c.run)
            w.Nibble(n);
        FntRle rle;
        ASSERT_TRUE(rle.Begin(out.Ptr(), out.Count(), 0)) << c.length;
        EXPECT_EQ(rle.Top(), 145u);
        uint8_t value;
        uint32_t count;
        ASSERT_TRUE(rle.NextSpan(&value, &count));
        EXPECT_EQ(count, c.length);
        EXPECT_EQ(value, 255);
        // The writer makes the same codes.
        TArray<uint8_t> again;
        // Compares the written bytes, not just the length read back, so a longer code for the same
        // run would fail too.
        FntNibbleWriter w2(&again);
        w2.Run(c.length);
        TArray<uint8_t> expected;
        FntNibbleWriter w3(&expected);
        for (uint32_t n : c.run)
            w3.Nibble(n);
        EXPECT_EQ(Bytes(again), Bytes(expected));
    }
}

TEST(FntRle, EncoderRoundTripsToTheNearestLevels) {
    struct Case {
        uint32_t width, height, top;
        // Must hold width x height values, since the encoder is passed only a pointer. The 1 x 40
        // case makes its run cross row ends.
        std::vector<uint8_t> pixels;
    } cases[] = {
        {3, 2, 0, {0, 255, 0, 255, 255, 0}},          // two-level, dark first
        {2, 2, 4, {255, 255, 0, 255}},                // two-level, bright first
        {4, 1, 130, {10, 100, 200, 255}},             // grey, long top
        {1, 40, 1, std::vector<uint8_t>(40, 0)},      // one long run
        {256, 1, 0, std::vector<uint8_t>(256, 240)},  // widest
    };
    for (const Case& c : cases) {
        TArray<uint8_t> out;
        FntRleEncode(c.pixels.data(), c.width, c.height, c.top, &out);
        FntRle rle;
        ASSERT_TRUE(rle.Begin(out.Ptr(), out.Count(), 0));
        EXPECT_EQ(rle.Width(), c.width);
        EXPECT_EQ(rle.Height(), c.height);
        EXPECT_EQ(rle.Top(), c.top);
        std::vector<uint8_t> decoded(c.pixels.size());
        ASSERT_TRUE(rle.Decode(decoded.data()));
        // The format keeps levels, not exact greys, so a pixel is compared with the level nearest
        // to it and not with its own value.
        for (size_t i = 0; i < decoded.size(); ++i)
            EXPECT_EQ(decoded[i], FNT_LEVELS[FntRleNearestLevel(c.pixels[i])]) << i;
        FntRle measure;
        ASSERT_TRUE(measure.Begin(out.Ptr(), out.Count(), 0));
        EXPECT_EQ(measure.MeasureRecord(), out.Count());
    }
}

TEST(FntRle, RefusesBrokenRecords) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"header cut short", Nibbles({0, 8})},
        {"width above 256", Nibbles({0, 8, 15, 0, 2, 0, 0, 0})},  // width - 1 = 256
        {"unknown run type", Nibbles({0, 0, 0, 5, 0})},
        {"run past the last pixel", Nibbles({0, 1, 0, 0, 2})},    // 2 x 1 pixels, a run of 3
        {"spans cut short", Nibbles({0, 3, 3, 0, 0})},            // 4 x 4, one pixel given
        {"grey span cut at the end", Nibbles({0, 1, 0, 1, 15})},  // 2 x 1, one pixel given
    };
    for (const Case& c : cases) {
        FntRle rle;
        // A fault in the header can stop Begin, and one in the spans shows only when MeasureRecord
        // walks them and returns 0. The && keeps a reader whose Begin failed from being measured.
        // For the empty case the size is 0 and data() may be null, so Begin has to refuse before
        // it reads a byte.
        bool ok =
            rle.Begin(c.bytes.data(), uint32_t(c.bytes.size()), 0) && rle.MeasureRecord() != 0;
        EXPECT_FALSE(ok) << c.what;
        EXPECT_TRUE(rle.Failed()) << c.what;
        uint8_t value;
        uint32_t count;
        // A failed reader must stay failed: asking for another span gives false again, and the two
        // outputs are not looked at.
        EXPECT_FALSE(rle.NextSpan(&value, &count)) << c.what;
    }
}

}  // namespace
