// libFuzzer target: a message connection of the sample protocol fed a
// server's byte stream, cut into receives where the input says.
//
// Input: [mode u8][chunk u8][stream...]. With bit 0 of mode clear the stream
// goes to the connection as it is, handshake records first. With it set the
// target first sends a valid session-key record and enciphers the stream, so
// the fuzzer controls the plain bytes the unpacker reads; the messages the
// connection delivers must then be exactly those the test peer's own
// unpacker reads from the same bytes, and the connection must fail exactly
// when the peer finds a bad message. A chunk of 0 feeds the stream whole.
#include "fuzz/FuzzUtil.h"

#include "Net/Msg/MsgInt.h"
#include "tests/Net/Msg/MsgTestUtil.h"

namespace {

void Discard(void*, const void*, uint32_t) {}

const uint8_t KEY_VALUE[MSG_KEY_BYTES] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10,
                                          11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
const uint8_t SESSION_KEY[MSG_KEY_BYTES] = {'f', 'u', 'z', 'z', ' ', 's', 'e', 's', 's', 'i',
                                            'o', 'n', ' ', 'k', 'e', 'y', '!', '!', '!', '!'};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SampleRegister();
    FuzzUtil::CInput input(data, size);
    const uint8_t mode = input.U8();
    const uint8_t chunk = input.U8();
    std::vector<uint8_t> stream = input.Rest();
    const std::vector<uint8_t> plain = stream;

    MsgConnOutput output{Discard, nullptr};
    MsgConn* conn = MsgConnCreateRaw(&output, SAMPLE_PROTOCOL, SampleHandshake, KEY_VALUE);
    FUZZ_CHECK(conn);
    MsgCollector collector;
    const bool keyed = mode & 1;
    if (keyed) {
        uint8_t record[2 + MSG_KEY_BYTES] = {MSG_HANDSHAKE_SESSION_KEY, 2 + MSG_KEY_BYTES};
        for (unsigned i = 0; i < MSG_KEY_BYTES; ++i)
            record[2 + i] = SESSION_KEY[i] ^ KEY_VALUE[i];
        FUZZ_CHECK(MsgConnReceive(conn, record, sizeof(record), &collector) == 1);
        CptRc4State cipher;
        MsgRc4Init(&cipher, SESSION_KEY, sizeof(SESSION_KEY));
        MsgRc4Crypt(&cipher, stream.data(), stream.size());
    }

    bool failed = false;
    size_t at = 0;
    do {
        size_t n = chunk ? std::min<size_t>(chunk, stream.size() - at) : stream.size() - at;
        std::vector<uint8_t> piece(stream.begin() + ptrdiff_t(at),
                                   stream.begin() + ptrdiff_t(at + n));
        const uint32_t result = MsgConnReceive(conn, piece.data(), uint32_t(n), &collector);
        if (failed)
            FUZZ_CHECK(result == 0);  // a failed connection stays failed
        failed = failed || !result;
        at += n;
    } while (at < stream.size());

    if (keyed) {
        // The peer's independent unpacker reads the same plain bytes.
        std::vector<NetPeerMsg> expected;
        const ENetPeerUnpack result = NetPeerUnpackAsRecords(
            SampleTables(), std::string(plain.begin(), plain.end()), &expected);
        FUZZ_CHECK(failed == (result == NET_PEER_UNPACK_BAD));
        FUZZ_CHECK(collector.messages == expected);
        FUZZ_CHECK(collector.codes == std::vector<uint32_t>{0});
    }
    MsgConnDestroy(conn, false, 0);
    FuzzUtil::DrainLog();
    return 0;
}
