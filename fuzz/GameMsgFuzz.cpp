// libFuzzer target: the game protocol's receive side. A keyed connection of
// protocol 0, with every game module's tables and stubs registered and the
// recording stand-ins as clients, is fed a server's plain byte stream
// (enciphered here, so the fuzzer controls what the unpacker reads), cut
// into receives where the input says.
//
// Input: [chunk u8][stream...]. The connection must fail exactly when the
// test peer's own unpacker finds a bad message in the same bytes; every
// message before that reaches at most one client call, and a record for a
// module client holds exactly the values the peer read.
#include "fuzz/FuzzUtil.h"

#include "Net/Msg/MsgInt.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

namespace {

void Discard(void*, const void*, uint32_t) {}

uint32_t Keyed(void*, uint32_t code) {
    return code == 0;
}

const uint8_t KEY_VALUE[MSG_KEY_BYTES] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0,
                                          1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
const uint8_t SESSION_KEY[MSG_KEY_BYTES] = {'g', 'a', 'm', 'e', ' ', 'f', 'u', 'z', 'z', ' ',
                                            's', 'e', 's', 's', 'i', 'o', 'n', ' ', 'k', '!'};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    GameMsgRegisterOnce();
    GadgetMsgReset();
    CRecordingGameClients clients;
    FuzzUtil::CInput input(data, size);
    const uint8_t chunk = input.U8();
    std::vector<uint8_t> stream = input.Rest();
    const std::string plain(stream.begin(), stream.end());

    MsgConnOutput output{Discard, nullptr};
    MsgConn* conn = MsgConnCreateRaw(&output, CHAR_MSG_PROTOCOL, Keyed, KEY_VALUE);
    FUZZ_CHECK(conn);
    uint8_t record[2 + MSG_KEY_BYTES] = {MSG_HANDSHAKE_SESSION_KEY, 2 + MSG_KEY_BYTES};
    for (unsigned i = 0; i < MSG_KEY_BYTES; ++i)
        record[2 + i] = SESSION_KEY[i] ^ KEY_VALUE[i];
    FUZZ_CHECK(MsgConnReceive(conn, record, sizeof(record), nullptr) == 1);
    CptRc4State cipher;
    MsgRc4Init(&cipher, SESSION_KEY, sizeof(SESSION_KEY));
    MsgRc4Crypt(&cipher, stream.data(), stream.size());

    bool failed = false;
    size_t at = 0;
    while (at < stream.size()) {
        const size_t n = chunk ? std::min<size_t>(chunk, stream.size() - at) : stream.size() - at;
        failed = !MsgConnReceive(conn, stream.data() + at, uint32_t(n), nullptr) || failed;
        at += n;
    }

    std::vector<NetPeerMsg> expected;
    const ENetPeerUnpack result = NetPeerUnpackAsRecords(GameMsgPeerTables(), plain, &expected);
    FUZZ_CHECK(failed == (result == NET_PEER_UNPACK_BAD));
    FUZZ_CHECK(clients.calls.size() <= expected.size());
    size_t next = 0;
    for (const RecordedCall& call : clients.calls) {
        while (next < expected.size() && expected[next].id != call.msgId)
            ++next;
        FUZZ_CHECK(next < expected.size());
        if (call.client == RecordedCall::RECORD) {
            const MsgRecvDef* def = CharMsgFindRecvDef(call.msgId);
            FUZZ_CHECK(GameMsgRecordValues(def->words, def->count, call.record) ==
                       expected[next].values);
        }
        ++next;
    }
    MsgConnDestroy(conn, false, 0);
    FuzzUtil::DrainLog();
    return 0;
}
