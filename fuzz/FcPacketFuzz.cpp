// libFuzzer target: the file-server protocol engine (CFsSession) fed a byte
// stream as a client would send it, cut into reads at points the input
// chooses, and the packet readers of both sides run on every packet of it.
// What the session sends back must be well-formed packets of the server's
// types, and it must keep within the window the client set.
//
// Input: [dataPayload u16][cuts u8][stream...]; a set bit i of cuts ends a
// read after byte 2^i of the stream's current read.
#include "fuzz/FuzzUtil.h"

#include "Apps/vhfileserver/FileServer.h"

namespace {

CFsMemorySource* Source() {
    static CFsMemorySource* s_source = [] {
        auto* source = new CFsMemorySource;
        source->Add(8192, std::vector<uint8_t>(3000, 'a'));
        std::vector<uint8_t> mixed(70000);
        for (size_t i = 0; i < mixed.size(); ++i)
            mixed[i] = uint8_t(i * 7919 >> 5);
        source->Add(8193, mixed);
        source->Add(8194, std::vector<uint8_t>(1, 1));
        source->SetIds(8194, 0);
        source->GenerateDependTable();
        return source;
    }();
    return s_source;
}

// Runs the readers that apply to one whole packet.
void ReadPacket(const uint8_t* pkt, uint32_t size) {
    FcRequestEntry entries[FCPKT_MAX_REQUESTS];
    unsigned count = 0;
    uint32_t value = 0;
    FcHelloValues hello{};
    FcFileHeader header{};
    if (FcPacketReadRequest(pkt, size, entries, &count))
        FUZZ_CHECK(count >= 1 && count <= FCPKT_MAX_REQUESTS);
    FcPacketReadAck(pkt, size, &value);
    FcPacketReadWindow(pkt, size, &value);
    FcPacketReadHelloReply(pkt, size, &hello);
    if (FcPacketReadFileHeader(pkt, size, &header))
        FUZZ_CHECK(header.compressedBytes <= header.outputBytes &&
                   header.outputBytes <= FCPKT_MAX_FILE_BYTES);
    FcPacketReadPurgeReply(pkt, size, &value);
}

// The session's output: whole packets of the types a server sends.
void CheckOutput(const std::vector<uint8_t>& out, size_t from) {
    size_t at = from;
    while (at < out.size()) {
        FcPacketHeader header;
        FUZZ_CHECK(FcPacketReadHeader(out.data() + at, uint32_t(out.size() - at), &header));
        FUZZ_CHECK(FcPacketSizeValid(header.size) && header.size <= out.size() - at);
        const uint8_t* pkt = out.data() + at;
        switch (header.type) {
            case FCPKT_HELLO_REPLY: {
                FcHelloValues hello;
                FUZZ_CHECK(FcPacketReadHelloReply(pkt, header.size, &hello));
                break;
            }
            case FCPKT_FILE_HEADER: {
                FcFileHeader file;
                FUZZ_CHECK(FcPacketReadFileHeader(pkt, header.size, &file));
                break;
            }
            case FCPKT_FILE_DATA:
                FUZZ_CHECK(header.size > FCPKT_HEADER_BYTES);
                break;
            case FCPKT_PURGE: {
                uint32_t fileId;
                FUZZ_CHECK(FcPacketReadPurgeReply(pkt, header.size, &fileId));
                break;
            }
            default:
                FUZZ_CHECK(!"a packet type the server does not send");
        }
        at += header.size;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput input(data, size);
    FsOptions options;
    options.dataPayload = 1 + input.U16() % 32768;
    uint8_t cuts = input.U8();
    std::vector<uint8_t> stream = input.Rest();

    // The readers on the packets of the stream (after an opening block, when
    // the stream starts with one).
    uint32_t programId = 0;
    size_t at =
        FcPacketReadOpen(stream.data(), uint32_t(stream.size()), &programId) ? FCPKT_OPEN_BYTES : 0;
    while (at + FCPKT_HEADER_BYTES <= stream.size()) {
        FcPacketHeader header;
        FcPacketReadHeader(stream.data() + at, uint32_t(stream.size() - at), &header);
        if (!FcPacketSizeValid(header.size) || header.size > stream.size() - at)
            break;
        std::vector<uint8_t> exact(stream.begin() + long(at),
                                   stream.begin() + long(at + header.size));
        ReadPacket(exact.data(), header.size);
        at += header.size;
    }

    CFsSession session(Source(), options);
    std::vector<uint8_t> out;
    size_t pos = 0;
    unsigned bit = 0;
    while (pos < stream.size()) {
        size_t n = stream.size() - pos;
        if (cuts >> (bit % 8) & 1)
            n = std::min(n, size_t(1) << (bit % 8));
        ++bit;
        size_t before = out.size();
        bool open = session.OnReceive(stream.data() + pos, uint32_t(n), &out);
        CheckOutput(out, before);
        // Beyond the window only the packet that crosses it.
        FUZZ_CHECK(session.Unacknowledged() <= session.Window() + FCPKT_MAX_PAYLOAD);
        pos += n;
        if (!open)
            break;
        out.clear();
    }
    FuzzUtil::DrainLog();
    return 0;
}
