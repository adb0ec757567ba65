// The frame decoder on hand-built frames: damaged Huffman data stays inside
// the 576 values, bit reads past the reservoir's filled bytes read zeros,
// count-1 data is decoded to its last bit, and the MPEG-1 intensity
// positions 6 and 7..15 keep their meaning.
#include "Engine/Sound/Mp3/Mp3.h"
#include "Engine/Sound/Mp3/Mp3Decode.h"

#include "tests/Engine/Sound/Mp3/Mp3FrameBuilder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

class Mp3Frame : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Mp3Start();
    }
    static void TearDownTestSuite() {
        Mp3Stop();
    }

    // Decodes the first frame of `data` into m_decoder, whose reservoir
    // starts out filled with `stale`.
    bool DecodeFirst(const std::vector<uint8_t>& data, uint8_t stale = 0) {
        std::memset(static_cast<void*>(m_decoder.get()), 0, sizeof(Mp3Decoder));
        std::memset(m_decoder->reservoir, stale, sizeof(m_decoder->reservoir));
        m_decoder->data = data.data();
        m_decoder->bytes = uint32_t(data.size());
        return Mp3FindFrame(m_decoder.get(), 0) && Mp3ReadSideInfo(m_decoder.get()) &&
               Mp3DecodeFrame(m_decoder.get());
    }

    std::unique_ptr<Mp3Decoder> m_decoder = std::make_unique<Mp3Decoder>();
};

// big_values 511 asks for 1,022 values of table 1; the values stop at 576
// and the other channel's array stays untouched.
TEST_F(Mp3Frame, BigValuesStopAt576) {
    CMp3Bits main;
    for (uint32_t pair = 0; pair < 511; ++pair)
        main.Put(0b000'11, 5);  // (1, 1), both negative
    Mp3SideInfo side = {};
    side.granule[0][0] = Mp3LongGranule(0, 0, 0);
    side.granule[1][0] = Mp3LongGranule(2555, 511, 1);
    std::vector<uint8_t> frame = Mp3BuildFrame(3, 0, 128, side, main);
    ASSERT_TRUE(DecodeFirst(frame));
    EXPECT_EQ(m_decoder->valueCount[0], 576);
    EXPECT_EQ(m_decoder->values[0][575], -1);
    EXPECT_EQ(m_decoder->values[0][576], 0);
    EXPECT_EQ(m_decoder->values[0][577], 0);
    for (int16_t v : m_decoder->values[1])
        ASSERT_EQ(v, 0);
    EXPECT_EQ(m_decoder->pcmBytes, 1152u * 2);
}

// Count-1 quadruples of table B ("1110" and a sign bit: 0 0 0 1), in the
// second granule (the first reads nothing, so the values left are the
// second's): one that ends on the last bit of part2_3 is kept, one that
// runs past it is dropped, and 150 quadruples stop at 576 values.
TEST_F(Mp3Frame, CountOneRegionEndsOnItsLastBit) {
    struct Case {
        uint32_t quadruples;
        uint32_t part23Bits;
        uint32_t count;
    } cases[] = {{10, 50, 40}, {10, 49, 36}, {150, 750, 576}};
    for (const Case& c : cases) {
        CMp3Bits main;
        for (uint32_t q = 0; q < c.quadruples; ++q)
            main.Put(0b1110'0, 5);
        Mp3SideInfo side = {};
        side.granule[0][0] = Mp3LongGranule(0, 0, 0, 0, 1);
        side.granule[1][0] = Mp3LongGranule(c.part23Bits, 0, 0, 0, 1);
        ASSERT_TRUE(DecodeFirst(Mp3BuildFrame(3, 0, 128, side, main))) << c.part23Bits;
        EXPECT_EQ(m_decoder->valueCount[0], c.count) << c.part23Bits;
        EXPECT_EQ(m_decoder->values[0][c.count - 1], 1) << c.part23Bits;
        EXPECT_EQ(m_decoder->values[0][c.count], 0) << c.part23Bits;
        for (int16_t v : m_decoder->values[1])
            ASSERT_EQ(v, 0);
    }
}

// A frame whose part2_3 runs past its main data: the bits behind the
// reservoir's filled bytes read as zeros (table B: "0000" and four sign
// bits, four values of +1), not as whatever the reservoir held there
// (0xFF: "1111", four zeros).
TEST_F(Mp3Frame, ReadsPastTheFilledReservoirReadZeros) {
    CMp3Bits main;
    // 32 kbit/s: 104 bytes, 83 of main data, 664 bits: 132 quadruples of
    // 0 0 0 1 and the code of a 133rd whose sign bit lies past the end.
    for (uint32_t q = 0; q < 132; ++q)
        main.Put(0b1110'0, 5);
    main.Put(0b1110, 4);
    Mp3SideInfo side = {};
    side.granule[0][0] = Mp3LongGranule(0, 0, 0, 0, 1);
    side.granule[1][0] = Mp3LongGranule(4095, 0, 0, 0, 1);
    ASSERT_TRUE(DecodeFirst(Mp3BuildFrame(3, 0, 32, side, main), 0xFF));
    EXPECT_EQ(m_decoder->fill, 83u);
    EXPECT_EQ(m_decoder->valueCount[0], 576);
    EXPECT_EQ(m_decoder->values[0][527], 1);
    EXPECT_EQ(m_decoder->values[0][531], 1) << "the sign bit past the end reads 0";
    for (uint32_t i = 532; i < 576; ++i)
        ASSERT_EQ(m_decoder->values[0][i], 1) << i;
}

// Joint stereo with middle/side and intensity on; the left channel has
// values in band 0, the right none, so every band is an intensity band
// unless its position says otherwise. Position 6 gives all to the left
// channel, 0 all to the right; 7 and 15 are no intensity positions, so the
// band is middle/side: both channels equal at 1/sqrt(2) of the whole signal
// (an intensity ratio of tan(15 pi/12) = 1 would give them half each).
TEST_F(Mp3Frame, IntensityPositions) {
    enum Expect { kRightSilent, kLeftSilent, kEqual };
    struct Case {
        uint32_t pos;
        Expect expect;
    } cases[] = {{6, kRightSilent}, {0, kLeftSilent}, {7, kEqual}, {15, kEqual}};
    int wholePeak = 0;  // the left channel's with position 6
    for (const Case& c : cases) {
        CMp3Bits main;
        Mp3SideInfo side = {};
        uint32_t rightBits = 11 * 4 + 10 * 3;  // scalefac_compress 15: slen 4 and 3
        for (uint32_t gr = 0; gr < 2; ++gr) {
            for (uint32_t pair = 0; pair < 2; ++pair)
                main.Put(0b000'00, 5);  // (1, 1) positive
            for (uint32_t b = 0; b < 21; ++b)
                main.Put(b < 11 ? c.pos : c.pos & 7, b < 11 ? 4 : 3);
            side.granule[gr][0] = Mp3LongGranule(10, 2, 1);
            side.granule[gr][0].globalGain = 180;  // quiet enough not to clip
            side.granule[gr][1] = Mp3LongGranule(rightBits, 0, 0, 15);
        }
        ASSERT_TRUE(DecodeFirst(Mp3BuildFrame(1, 3, 128, side, main))) << c.pos;
        ASSERT_EQ(m_decoder->pcmBytes, 1152u * 4);
        bool leftSound = false;
        bool rightSound = false;
        bool equal = true;
        int peak = 0;
        for (uint32_t i = 0; i < 1152; ++i) {
            int16_t l = m_decoder->pcm[2 * i];
            int16_t r = m_decoder->pcm[2 * i + 1];
            peak = std::max(peak, std::abs(int(l)));
            leftSound |= l != 0;
            rightSound |= r != 0;
            equal &= l == r;
        }
        switch (c.expect) {
            case kRightSilent:
                EXPECT_TRUE(leftSound && !rightSound) << c.pos;
                wholePeak = peak;
                break;
            case kLeftSilent:
                EXPECT_TRUE(!leftSound && rightSound) << c.pos;
                break;
            case kEqual:
                EXPECT_TRUE(leftSound && equal) << c.pos;
                EXPECT_NEAR(peak, wholePeak * 0.70710677, wholePeak * 0.02) << c.pos;
                break;
        }
    }
}

// A first frame that needs reservoir data from before the stream's start
// is decoded (its data is kept) but gives no PCM.
TEST_F(Mp3Frame, MainDataBeforeTheStreamGivesNoPcm) {
    CMp3Bits main;
    Mp3SideInfo side = {};
    side.mainDataBegin = 100;
    std::vector<uint8_t> frame = Mp3BuildFrame(3, 0, 128, side, main);
    ASSERT_TRUE(DecodeFirst(frame));
    EXPECT_EQ(m_decoder->pcmBytes, 0u);
    EXPECT_EQ(m_decoder->fill, 417u - 4 - 17);
}

}  // namespace
