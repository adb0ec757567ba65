/*
 * Checks the file client's packet writers and readers against each other and against literal
 * bytes, so that a change made alike on both sides still shows. Writers fill a caller's buffer and
 * return the packet size; readers take a buffer with its size and return false for what they
 * refuse. Apart from the opening block, a packet starts with four bytes: a leading byte, a type
 * and a 16-bit little-endian size that counts these four as well.
 */
#include "Net/FileCli/FileCliPacket.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Called with a writer as the second argument: the writer fills p and returns its size before the
// copy is made, so a wrong size fails the comparison as well as a wrong byte.
Bytes Take(const uint8_t* p, uint32_t n) {
    return Bytes(p, p + n);
}

// The 21 bytes are the protocol byte 1, a zero word, and a 16-byte packet headed 241, 0, 16, 0
// whose first word is the program id.
TEST(FileCliPacketTest, OpeningBlockBytes) {
    uint8_t open[FCPKT_OPEN_BYTES];
    ASSERT_EQ(FcPacketWriteOpen(open, 1), 21u);
    EXPECT_EQ(Take(open, 21),
              (Bytes{1, 0, 0, 0, 0, 241, 0, 16, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    uint32_t programId = 0;
    EXPECT_TRUE(FcPacketReadOpen(open, 21, &programId));
    EXPECT_EQ(programId, 1u);
    EXPECT_FALSE(FcPacketReadOpen(open, 20, &programId));
    open[1] = 1;  // the word after the protocol byte must be 0
    EXPECT_FALSE(FcPacketReadOpen(open, 21, &programId));
}

TEST(FileCliPacketTest, ClientPacketBytes) {
    uint8_t p[FCPKT_REQUEST_MAX_BYTES];
    EXPECT_EQ(Take(p, FcPacketWriteAck(p, 0xf2, 0x01020304)), (Bytes{0xf2, 7, 8, 0, 4, 3, 2, 1}));
    EXPECT_EQ(Take(p, FcPacketWriteKeepAlive(p, 9)), (Bytes{9, 8, 4, 0}));
    EXPECT_EQ(Take(p, FcPacketWritePurge(p, 0)), (Bytes{0, 15, 4, 0}));
    EXPECT_EQ(Take(p, FcPacketWriteWindow(p, 0xff, 1024)),
              (Bytes{0xff, 16, 12, 0, 4, 0, 0, 0, 0, 4, 0, 0}));
    // Two entries of eight bytes after the four-byte header give the size 20. Words go out low
    // byte first: 9000 is 0x2328 and appears as 0x28, 0x23, 0, 0.
    FcRequestEntry entries[2] = {{0x11223344, 0}, {9000, 0x80000001}};
    EXPECT_EQ(
        Take(p, FcPacketWriteRequest(p, 3, 2, entries)),
        (Bytes{3, 3, 20, 0, 0x44, 0x33, 0x22, 0x11, 0, 0, 0, 0, 0x28, 0x23, 0, 0, 1, 0, 0, 0x80}));
}

TEST(FileCliPacketTest, RequestReaderTakesOneToSixteenWholeEntries) {
    FcRequestEntry in[17];
    for (unsigned i = 0; i < 17; ++i)
        in[i] = {8192 + i, i};
    // Room for 17 entries, so the oversized case below stays within the buffer, while out holds
    // only FCPKT_MAX_REQUESTS.
    uint8_t p[4 + 17 * 8];
    FcRequestEntry out[FCPKT_MAX_REQUESTS];
    unsigned count = 0;
    uint32_t size = FcPacketWriteRequest(p, 0, 16, in);
    ASSERT_TRUE(FcPacketReadRequest(p, size, out, &count));
    EXPECT_EQ(count, 16u);
    EXPECT_EQ(out[15].fileId, 8207u);
    EXPECT_EQ(out[15].deltaFileId, 15u);
    // Size 4 has no entry, 11 and 13 miss one whole entry (12) by a byte either way, and 140 would
    // hold 17.
    struct Case {
        uint32_t size;
    } bad[] = {{4}, {11}, {13}, {4 + 17 * 8}};
    for (const Case& c : bad)
        EXPECT_FALSE(FcPacketReadRequest(p, c.size, out, &count)) << c.size;
}

TEST(FileCliPacketTest, HelloReplyOverrideWord) {
    uint8_t p[FCPKT_HELLO_REPLY_BYTES];
    FcHelloValues values{};
    FcPacketWriteHelloReply(p, 241, FcHelloValues{100, 4096, 7}, 0);
    // The wire order is the reverse of the struct's: 7 first, then 4096 as 0, 0x10, 0, 0, then
    // 100.
    EXPECT_EQ(Take(p, 16), (Bytes{241, 2, 32, 0, 7, 0, 0, 0, 0, 0x10, 0, 0, 100, 0, 0, 0}));
    ASSERT_TRUE(FcPacketReadHelloReply(p, 32, &values));
    EXPECT_EQ(values.programFileId, 100u);
    EXPECT_EQ(values.dependFileId, 4096u);
    EXPECT_EQ(values.third, 7u);
    // A last argument other than 0 takes the place of programFileId, so 555 is read back instead
    // of 100.
    FcPacketWriteHelloReply(p, 241, FcHelloValues{100, 4096, 7}, 555);
    ASSERT_TRUE(FcPacketReadHelloReply(p, 32, &values));
    EXPECT_EQ(values.programFileId, 555u);
    EXPECT_FALSE(FcPacketReadHelloReply(p, 31, &values));
    // Refused are bit 31 in either id (0x80001000 is 4096 with it set, 0x80000064 is 100) and a
    // table id of 0.
    for (FcHelloValues bad : {FcHelloValues{100, 0x80001000, 7}, FcHelloValues{0x80000064, 4096, 7},
                              FcHelloValues{100, 0, 7}}) {
        FcPacketWriteHelloReply(p, 241, bad, 0);
        EXPECT_FALSE(FcPacketReadHelloReply(p, 32, &values))
            << bad.programFileId << " " << bad.dependFileId;
    }
}

TEST(FileCliPacketTest, FileHeaderLimits) {
    struct Case {
        uint32_t size, fileId, output, compressed;
        bool ok;
    } cases[] = {
        {20, 9000, 100, 60, true},
        {24, 9000, 100, 100, true},  // longer packets are fine; equal sizes mean raw
        {19, 9000, 100, 60, false},
        {20, 0, 100, 60, false},
        {20, 0x80000010, 100, 60, false},  // the client's own saved-version ids
        {20, 9000, 0, 0, true},            // an empty file: no data follows
        {20, 9000, 100, 0, false},
        {20, 9000, 0, 1, false},
        {20, 9000, 100, 101, false},  // a stream is never longer than its data
        {20, 9000, FCPKT_MAX_FILE_BYTES, FCPKT_MAX_FILE_BYTES, true},
        {20, 9000, FCPKT_MAX_FILE_BYTES + 1, 10, false},
    };
    for (const Case& c : cases) {
        uint8_t p[24] = {};
        // The writer puts out bad values as they are; the limits are kept by the reader alone.
        FcPacketWriteFileHeader(p, 0, FcFileHeader{c.fileId, c.output, c.compressed, 0xdeadbeef});
        FcFileHeader h{};
        EXPECT_EQ(FcPacketReadFileHeader(p, c.size, &h), c.ok)
            << c.size << " " << c.output << " " << c.compressed;
        if (c.ok) {
            EXPECT_EQ(h.check, 0xdeadbeefu);
            EXPECT_EQ(h.compressedBytes, c.compressed);
        }
    }
}

TEST(FileCliPacketTest, DataAndPurgeReply) {
    // Eight bytes are enough, as the data header writer puts out only its four bytes and none of
    // the 32768 it announces.
    uint8_t p[8];
    EXPECT_EQ(FcPacketWriteFileDataHeader(p, 5, 32768), 4u);
    EXPECT_EQ(Take(p, 4), (Bytes{5, 6, 0x04, 0x80}));  // 32772 = 0x8004
    EXPECT_EQ(Take(p, FcPacketWritePurgeReply(p, 1, 9001)), (Bytes{1, 15, 8, 0, 0x29, 0x23, 0, 0}));
    uint32_t fileId = 0;
    EXPECT_TRUE(FcPacketReadPurgeReply(p, 8, &fileId));
    EXPECT_EQ(fileId, 9001u);
    EXPECT_FALSE(FcPacketReadPurgeReply(p, 7, &fileId));
    // A bare header of 4 is the smallest size, and 32768 data bytes plus the header, 32772, the
    // largest.
    EXPECT_FALSE(FcPacketSizeValid(3));
    EXPECT_TRUE(FcPacketSizeValid(4));
    EXPECT_TRUE(FcPacketSizeValid(32772));
    EXPECT_FALSE(FcPacketSizeValid(32773));
}

// The check value against zlib's CRC-32 of the data followed by the id bytes.
TEST(FileCliPacketTest, CheckValueContinuesOverTheFileId) {
    // The plain CRC-32 of these nine digits is 0xcbf43926. Running on over the id changes it, so
    // equal content under two file ids has two different check values.
    EXPECT_EQ(FcFileCheck(0x12345678, "123456789", 9), 0x7de896aeu);
}

}  // namespace
