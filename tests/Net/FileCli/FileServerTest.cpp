/*
 * Drives the file server's session without sockets: client packets go in through OnReceive, and
 * what the session would send is appended to a byte vector. Split cuts that output back into
 * packets, which the tests check for type, sequence and amount before they join the data payloads
 * and decompress them. The fixture owns the memory source that its sessions read from, and Open
 * takes a session past the hello exchange, which comes before any request. Acknowledgements drive
 * the flow: a session sends until its window is used up and goes on only when an Ack arrives. The
 * last tests cover the dependency table and the fault names without a session.
 */
#include "Apps/vhfileserver/FileServer.h"

#include "Base/Compress/Cmp.h"
#include "Net/FileCli/FileCliDepend.h"
#include "tests/TestUtil/TestData.h"

#include <gtest/gtest.h>

#include <map>

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// payload leaves out the 4 header bytes, so an offset into it is 4 less than the offset in the
// packet.
struct Packet {
    uint8_t sequence;
    uint8_t type;
    Bytes payload;
};

// Splits what a session sent into packets (the whole output must be packets).
std::vector<Packet> Split(const Bytes& out) {
    // The checks are EXPECTs because ASSERT can't be used in a function that returns a value. A
    // size below 4 or past the end therefore also breaks the loop, which keeps it from standing
    // still or reading outside the buffer, and the last check reports the bytes left over.
    std::vector<Packet> packets;
    size_t pos = 0;
    while (pos + 4 <= out.size()) {
        uint16_t size = FcReadU16(&out[pos + 2]);
        EXPECT_GE(size, 4);
        EXPECT_LE(pos + size, out.size());
        if (size < 4 || pos + size > out.size())
            break;
        packets.push_back(
            Packet{out[pos], out[pos + 1],
                   Bytes(out.begin() + long(pos) + 4, out.begin() + long(pos) + size)});
        pos += size;
    }
    EXPECT_EQ(pos, out.size());
    return packets;
}

class FileServerSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_source.SetIds(8500, 4096);
        m_source.Add(9000, TestNoise(40000, 1));
    }
    // Returns a session whose hello reply has been checked and dropped, so a test sees only the
    // answers to its own packets. The session reads from m_source through a pointer and must not
    // outlive the fixture.
    CFsSession Open(const FsOptions& options = {}) {
        CFsSession session(&m_source, options);
        uint8_t open[FCPKT_OPEN_BYTES];
        FcPacketWriteOpen(open, 1);
        Bytes out;
        EXPECT_TRUE(session.OnReceive(open, sizeof(open), &out));
        std::vector<Packet> packets = Split(out);
        EXPECT_EQ(packets.size(), 1u);
        return session;
    }
    bool Send(CFsSession& session, const Bytes& pkt, Bytes* out) {
        return session.OnReceive(pkt.data(), uint32_t(pkt.size()), out);
    }
    // The buffer starts at the largest request size and is cut to the length the writer returns. A
    // deltaFileId of 0 asks for the file without an older one to build on.
    Bytes Request(uint8_t sequence, uint32_t fileId, uint32_t deltaFileId = 0) {
        Bytes p(FCPKT_REQUEST_MAX_BYTES);
        FcRequestEntry entry{fileId, deltaFileId};
        p.resize(FcPacketWriteRequest(p.data(), sequence, 1, &entry));
        return p;
    }
    Bytes Ack(uint8_t sequence, uint32_t bytes) {
        Bytes p(FCPKT_ACK_BYTES);
        FcPacketWriteAck(p.data(), sequence, bytes);
        return p;
    }
    CFsMemorySource m_source;
};

TEST_F(FileServerSessionTest, HelloReplyAnnouncesTheSourceIds) {
    CFsSession session(&m_source, FsOptions{});
    uint8_t open[FCPKT_OPEN_BYTES];
    FcPacketWriteOpen(open, 1);
    Bytes out;
    // An unfinished packet is no error: the call succeeds and sends nothing. The next call brings
    // only the rest, so the session must have kept the first 10 bytes.
    ASSERT_TRUE(session.OnReceive(open, 10, &out));  // in two parts
    EXPECT_TRUE(out.empty());
    ASSERT_TRUE(session.OnReceive(open + 10, sizeof(open) - 10, &out));
    FcHelloValues values{};
    ASSERT_EQ(out.size(), FCPKT_HELLO_REPLY_BYTES);
    EXPECT_EQ(out[0], FCPKT_SEQUENCE_START);
    ASSERT_TRUE(FcPacketReadHelloReply(out.data(), uint32_t(out.size()), &values));
    EXPECT_EQ(values.programFileId, 8500u);
    EXPECT_EQ(values.dependFileId, 4096u);
}

TEST_F(FileServerSessionTest, FileIsSentWithinTheWindowAndResumesOnAcks) {
    // With data packets of 1000 bytes and a window of 4096, four packets leave 4000
    // unacknowledged, still below the window, so a fifth goes out and sending stops at 5000. The
    // header packet isn't counted.
    CFsSession session = Open(FsOptions{FS_FAULT_NONE, 0, 1000});
    Bytes out;
    Bytes window(FCPKT_WINDOW_BYTES);
    FcPacketWriteWindow(window.data(), 241, 4096);
    ASSERT_TRUE(Send(session, window, &out));
    ASSERT_TRUE(Send(session, Request(242, 9000), &out));
    std::vector<Packet> packets = Split(out);
    ASSERT_EQ(packets.size(), 6u);  // header and data up to the first packet at or past 4096
    EXPECT_EQ(packets[0].type, FCPKT_FILE_HEADER);
    // All packets of an answer repeat the sequence of the request, which tells the client what
    // they belong to.
    for (const Packet& p : packets)
        EXPECT_EQ(p.sequence, 242);
    EXPECT_EQ(session.Unacknowledged(), 5000u);

    Bytes data;
    for (size_t i = 1; i < packets.size(); ++i)
        data.insert(data.end(), packets[i].payload.begin(), packets[i].payload.end());
    // Each round acknowledges all that is outstanding, which opens the window for the next
    // packets. The limit of 100 rounds keeps a session that never finishes from hanging the test;
    // missing data then shows in the size check below.
    for (int round = 0; round < 100 && session.Unacknowledged(); ++round) {
        uint32_t unacked = session.Unacknowledged();
        out.clear();
        ASSERT_TRUE(Send(session, Ack(242, unacked), &out));
        for (const Packet& p : Split(out)) {
            EXPECT_EQ(p.type, FCPKT_FILE_DATA);
            data.insert(data.end(), p.payload.begin(), p.payload.end());
        }
    }
    // The reader expects a whole packet, but Split has cut off the header, so the type is put back
    // at byte 1 and the payload at byte 4.
    uint8_t headerPkt[FCPKT_FILE_HEADER_BYTES];
    headerPkt[1] = FCPKT_FILE_HEADER;
    std::copy(packets[0].payload.begin(), packets[0].payload.end(), headerPkt + 4);
    FcFileHeader header{};
    ASSERT_TRUE(FcPacketReadFileHeader(headerPkt, sizeof(headerPkt), &header));
    ASSERT_EQ(data.size(), header.compressedBytes);
    Bytes decoded(header.outputBytes);
    ASSERT_TRUE(CmpDecompress(decoded.data(), header.outputBytes, data.data(),
                              header.compressedBytes, nullptr, 0));
    Bytes expected;
    m_source.Read(9000, &expected);
    EXPECT_EQ(decoded, expected);
    EXPECT_EQ(header.check, FcFileCheck(9000, expected.data(), uint32_t(expected.size())));
}

TEST_F(FileServerSessionTest, DeltaAgainstTheNamedOlderFile) {
    Bytes older(20000, 'a');
    // Repeats a text of 43 characters whose letters shift by one every 997 bytes, so the content
    // isn't one plain repetition. The shift reaches 20 at most, and even 'z' + 20 = 142 fits a
    // byte.
    for (size_t i = 0; i < older.size(); ++i)
        older[i] = uint8_t("the quick brown fox jumps over the lazy dog"[i % 43] + (i / 997));
    Bytes newer = older;
    // One changed byte in 20000 makes the delta tiny, and the limit of 2000 compressed bytes below
    // relies on that.
    newer[5000] ^= 0x55;
    m_source.Add(0x80002328, older);  // the saved alias of file 9000
    m_source.Add(9001, newer);
    CFsSession session = Open();
    Bytes out;
    ASSERT_TRUE(Send(session, Request(242, 9001, 0x80002328), &out));
    std::vector<Packet> packets = Split(out);
    ASSERT_GE(packets.size(), 2u);
    // Payload offset 8, byte 12 of the packet, holds the compressed size.
    uint32_t compressed = FcReadU32(&packets[0].payload[8]);
    Bytes stream;
    for (size_t i = 1; i < packets.size(); ++i)
        stream.insert(stream.end(), packets[i].payload.begin(), packets[i].payload.end());
    ASSERT_EQ(stream.size(), compressed);
    EXPECT_LT(compressed, 2000u);
    Bytes decoded(newer.size());
    // The decoder is given the same older content that the server compressed against.
    ASSERT_TRUE(CmpDecompress(decoded.data(), uint32_t(decoded.size()), stream.data(), compressed,
                              older.data(), uint32_t(older.size())));
    EXPECT_EQ(decoded, newer);
}

TEST_F(FileServerSessionTest, PurgeDropsTheQueueAndNamesTheFileInProgress) {
    m_source.Add(9001, TestNoise(5000, 2));
    CFsSession session = Open(FsOptions{FS_FAULT_NONE, 0, 1000});
    Bytes out;
    Bytes both(FCPKT_REQUEST_MAX_BYTES);
    FcRequestEntry entries[2] = {{9000, 0}, {9001, 0}};
    both.resize(FcPacketWriteRequest(both.data(), 242, 2, entries));
    ASSERT_TRUE(Send(session, both, &out));
    // The file being sent is no longer in the queue: 9000 is in progress and waits for
    // acknowledgements, so only 9001 counts.
    EXPECT_EQ(session.QueuedRequests(), 1u);
    out.clear();
    Bytes purge(FCPKT_PURGE_BYTES);
    FcPacketWritePurge(purge.data(), 242);
    ASSERT_TRUE(Send(session, purge, &out));
    std::vector<Packet> packets = Split(out);
    // The purge is answered by this one packet, with no more data of file 9000 after it.
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].type, FCPKT_PURGE);
    EXPECT_EQ(FcReadU32(packets[0].payload.data()), 9000u);
    EXPECT_EQ(session.QueuedRequests(), 0u);
}

// A client that asks for much and reads nothing: the window it may claim is
// capped, so its output stays bounded, and its queue of requests too.
TEST_F(FileServerSessionTest, GreedyClientIsBounded) {
    // Three times the largest window, so it is the window that stops the sending and not the end
    // of the file.
    m_source.Add(9100, TestNoise(3 * FS_MAX_WINDOW, 5));
    CFsSession session = Open();
    Bytes out;
    Bytes window(FCPKT_WINDOW_BYTES);
    FcPacketWriteWindow(window.data(), 241, 0xffffffffu);
    ASSERT_TRUE(Send(session, window, &out));
    EXPECT_EQ(session.Window(), FS_MAX_WINDOW);
    for (int i = 0; i < 8; ++i)
        ASSERT_TRUE(Send(session, Request(242, 9100), &out));
    // The last data packet may start just below the window and run past it, and the header packet
    // isn't counted in the window; the two packet sizes leave room for both.
    EXPECT_LE(out.size(), FS_MAX_WINDOW + 2 * FCPKT_MAX_BYTES)
        << "no more than the window is sent unacknowledged";

    Bytes many(FCPKT_REQUEST_MAX_BYTES);
    FcRequestEntry entries[FCPKT_MAX_REQUESTS];
    for (FcRequestEntry& e : entries)
        e = {9000, 0};
    many.resize(FcPacketWriteRequest(many.data(), 243, FCPKT_MAX_REQUESTS, entries));
    bool open = true;
    // Nothing is acknowledged, so the queue can only grow. The bound offers more requests than the
    // queue may hold, and the loop ends as soon as the session refuses.
    for (unsigned sent = 0; open && sent <= FS_MAX_QUEUED_REQUESTS + FCPKT_MAX_REQUESTS;
         sent += FCPKT_MAX_REQUESTS)
        open = Send(session, many, &out);
    EXPECT_FALSE(open) << "a connection may queue only so many requests";
}

// A file asked for again, on any connection of the server, is read and
// compressed once; the bytes on the wire are the same.
TEST_F(FileServerSessionTest, RepeatedFileIsCompressedOnce) {
    struct CCounting : public CFsMemorySource {
        // Counts the reads per file and passes them on, so a copy served from the cache shows as a
        // count that doesn't move.
        bool Read(uint32_t fileId, std::vector<uint8_t>* content) override {
            ++reads[fileId];
            return CFsMemorySource::Read(fileId, content);
        }
        std::map<uint32_t, unsigned> reads;
    } source;
    Bytes older = TestNoise(40000, 1), newer = older;
    newer[20000] ^= 0xff;  // compresses far better against the older file
    source.Add(9000, older);
    source.Add(9001, newer);
    CFsStoredCache cache;
    // Each call uses a new session, as a new connection would, and only the source and the cache
    // carry over. Nothing is acknowledged, so the bytes compared are those sent before the first
    // Ack.
    auto transfer = [&](uint32_t fileId, uint32_t deltaFileId) {
        CFsSession session(&source, FsOptions{}, &cache);
        uint8_t open[FCPKT_OPEN_BYTES];
        FcPacketWriteOpen(open, 1);
        Bytes out;
        EXPECT_TRUE(session.OnReceive(open, sizeof(open), &out));
        out.clear();
        EXPECT_TRUE(Send(session, Request(242, fileId, deltaFileId), &out));
        return out;
    };
    Bytes first = transfer(9001, 0);
    EXPECT_EQ(transfer(9001, 0), first);
    EXPECT_EQ(transfer(9001, 0), first);
    EXPECT_EQ(source.reads[9001], 1u);
    Bytes delta = transfer(9001, 9000);
    EXPECT_LT(delta.size(), first.size() / 4) << "a delta is its own entry";
    EXPECT_EQ(transfer(9001, 9000), delta);
    // The plain transfers read 9001 once. The delta is cached apart from them, so it reads 9001
    // again and 9000 once as its base, and its repeat reads neither.
    EXPECT_EQ(source.reads[9001], 2u);
    EXPECT_EQ(source.reads[9000], 1u);
}

TEST_F(FileServerSessionTest, ClientProtocolErrorsCloseTheConnection) {
    // The packets are written out as sequence, type, size (low byte first) and payload. In the
    // first, a size of 8 leaves 4 payload bytes where an entry needs 8. Each case gets a new
    // session, since a refused packet ends the connection.
    struct Case {
        const char* name;
        Bytes packet;
    } cases[] = {
        {"request with half an entry", {242, 3, 8, 0, 1, 2, 3, 4}},
        {"type the client never sends", {242, 5, 4, 0}},
        {"size below the header", {242, 8, 3, 0}},
        {"window of 0", {242, 16, 12, 0, 4, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        CFsSession session = Open();
        Bytes out;
        EXPECT_FALSE(Send(session, c.packet, &out)) << c.name;
    }
}

TEST(FileServerTest, GeneratedDependencyTableLoads) {
    Bytes table = FsBuildDependTable({1, 4096, 9000, 12345});
    // Ids 1 and 4096 are left out. After 4 zero bytes each file takes 12: its id, the id again as
    // its base, and 4 zero bytes. So 9000 (0x2328) shows as 28 23 00 00 twice, and two files make
    // 4 + 2 * 12 = 28 bytes.
    EXPECT_EQ(table, (Bytes{0, 0, 0,    0,    0x28, 0x23, 0,    0,    0x28, 0x23, 0, 0, 0, 0,
                            0, 0, 0x39, 0x30, 0,    0,    0x39, 0x30, 0,    0,    0, 0, 0, 0}));
    TArray<FcDepEntry> entries;
    ASSERT_EQ(FcDepParse(uint32_t(table.size()), table.data(), &entries), unsigned(FCDEP_OK));
    ASSERT_EQ(entries.Count(), 2u);
    EXPECT_EQ(entries[1].fileId, 12345u);
    EXPECT_EQ(entries[1].baseId, 12345u);

    CFsMemorySource source;
    source.Add(9000, Bytes{1});
    // Called after Add, so that the table names file 9000.
    source.GenerateDependTable();
    EXPECT_EQ(source.DependFileId(), FS_DEPEND_FILE_ID);
    Bytes served;
    ASSERT_TRUE(source.Read(FS_DEPEND_FILE_ID, &served));
    EXPECT_EQ(served, FsBuildDependTable({9000}));
}

TEST(FileServerTest, FaultNamesRoundTrip) {
    // The bound is the last fault tested; one added behind it in the enum is covered only if the
    // bound moves too.
    for (unsigned i = 0; i <= FS_FAULT_HUGE_SIZE; ++i) {
        EFsFault fault = FS_FAULT_NONE;
        ASSERT_TRUE(FsFaultFromName(FsFaultName(EFsFault(i)), &fault));
        EXPECT_EQ(fault, EFsFault(i));
    }
    EFsFault fault;
    EXPECT_FALSE(FsFaultFromName("nonsense", &fault));
}

}  // namespace
