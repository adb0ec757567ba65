/*
 * Checks that bit fields written to a byte array come back unchanged from a reader, and what the
 * reader reports at the end of its data. The writer needs a target array before the first write,
 * and a flush after the last one to bring out a partly filled byte. The reader must be asked for
 * the same widths in the same order, since the bytes hold no field boundaries.
 */
#include "Base/Services/BitIo.h"

#include <gtest/gtest.h>

#include <random>
#include <utility>
#include <vector>

namespace {

TEST(BitIo, FieldsPackLeastSignificantBitFirst) {
    TArray<uint8_t> bytes;
    CBitWriter writer;
    writer.SetTarget(&bytes);
    // The 5 fills bits 0 to 2 and the 0x7f bits 3 to 9: 5 + 0x7f * 8 = 0x3fd, stored as 0xfd,
    // 0x03.
    writer.Write(3, 5);
    writer.Write(7, 0x7f);
    writer.Flush();
    ASSERT_EQ(bytes.Count(), 2u);
    EXPECT_EQ(bytes[0], 0xfd);
    EXPECT_EQ(bytes[1], 0x03);

    CBitReader reader;
    reader.SetSourceArray(bytes);
    EXPECT_EQ(reader.Read(3), 5u);
    EXPECT_EQ(reader.Read(7), 127u);
    EXPECT_FALSE(reader.HasError());

    // A flush with nothing buffered appends nothing.
    writer.Flush();
    EXPECT_EQ(bytes.Count(), 2u);
}

TEST(BitIo, RandomFieldsRoundTrip) {
    std::mt19937 rng(3);
    std::vector<std::pair<unsigned, uint32_t>> fields;
    for (int i = 0; i < 500; ++i) {
        unsigned width = rng() % 33;
        // The value is masked because Write asserts on one wider than its field. Width 32 is
        // handled apart, as shifting a 32-bit value by 32 is undefined.
        uint32_t value = width == 32 ? uint32_t(rng()) : uint32_t(rng()) & ((1u << width) - 1);
        fields.emplace_back(width, value);
    }
    TArray<uint8_t> bytes;
    CBitWriter writer;
    writer.SetTarget(&bytes);
    size_t bits = 0;
    for (auto [width, value] : fields) {
        writer.Write(width, value);
        bits += width;
    }
    writer.Flush();
    EXPECT_EQ(bytes.Count(), (bits + 7) / 8);

    CBitReader reader;
    reader.SetSource(bytes.Ptr(), bytes.Count());
    for (auto [width, value] : fields)
        ASSERT_EQ(reader.Read(width), value) << width;
    EXPECT_FALSE(reader.HasError());
}

TEST(BitIo, ReadingPastTheEndYieldsZerosAndSetsTheError) {
    const uint8_t one = 0xab;
    CBitReader reader;
    reader.SetSource(&one, 1);
    // The 8 bits present are kept and the 4 absent ones read as zero.
    EXPECT_EQ(reader.Read(12), 0xabu);
    EXPECT_TRUE(reader.HasError());
    EXPECT_EQ(reader.Read(5), 0u);
    EXPECT_TRUE(reader.HasError());

    // Zero bits at the end: no error.
    reader.SetSource(&one, 1);
    EXPECT_EQ(reader.Read(8), 0xabu);
    EXPECT_EQ(reader.Read(0), 0u);
    // This also shows that SetSource cleared the error set by the earlier reads.
    EXPECT_FALSE(reader.HasError());
    EXPECT_EQ(reader.Read(1), 0u);
    EXPECT_TRUE(reader.HasError());

    // An empty source, and the default reader.
    CBitReader empty;
    EXPECT_TRUE(empty.IsDone());
    EXPECT_EQ(empty.Read(4), 0u);
    EXPECT_TRUE(empty.HasError());
}

TEST(BitIo, DoneOnlyAfterTheLastBit) {
    const uint8_t data[2] = {0x12, 0x34};
    CBitReader reader;
    reader.SetSource(data, 2);
    EXPECT_FALSE(reader.IsDone());
    reader.Read(12);
    EXPECT_EQ(reader.GetBytesRead(), 2u);  // the second byte is taken, 4 bits unread
    EXPECT_FALSE(reader.IsDone());
    // The upper four bits of 0x34, left over from the read of 12.
    EXPECT_EQ(reader.Read(4), 0x3u);
    EXPECT_TRUE(reader.IsDone());
    EXPECT_FALSE(reader.HasError());
}

TEST(BitIoDeathTest, MisuseAsserts) {
    CBitWriter writer;
    EXPECT_DEATH(writer.Write(1, 1), "m_targetArray");
    TArray<uint8_t> bytes;
    writer.SetTarget(&bytes);
    // 8 needs four bits, so a field of three cannot hold it.
    EXPECT_DEATH(writer.Write(3, 8), "MathBitMaskCreate");
    CBitReader reader;
    EXPECT_DEATH(reader.Read(33), "bitCount <= 32");
}

}  // namespace
