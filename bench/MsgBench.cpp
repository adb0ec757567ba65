// The message layer: packing and unpacking a message mix of the sample
// protocol, a handshake, and a whole stream over loopback, each with its
// peer in the same run.
//
// - Unpack/Whole, Unpack/Bytewise: MsgConnReceive (RC4 and the unpacker) of
//   a 1 MB stream of the mix (small records, strings, groups of 64, 1 KB
//   arrays) in one call per 64 KB, or one byte per call. Rc4Only is the
//   cipher alone over the same bytes, the floor under both.
// - Pack: MsgConnSend of the mix's client messages into a discarding
//   output (packing, the 1460-byte buffer and RC4).
// - Handshake: MsgConnCreate with the key exchange plus the session-key
//   record; the peer's side (GMP) is not timed.
// - Loopback/Msg, Loopback/Plain: 16 MB of the mix over a loopback TCP
//   connection (plain blocking sockets, one thread per end). In both the
//   sending end enciphers each 64 KB with the session's RC4 as it sends it.
//   The receiving end hands what it reads to a keyed connection (RC4, the
//   unpacker, dispatch to the counting handler), or, the peer, runs the same
//   RC4 over the same bytes (4 KB at a time into a buffer of its own, as the
//   connection does) and drops them. The cipher states and the 64 KB
//   buffers live on the heap, as the connection's cipher does: an in-place
//   pass over a stack buffer beside a stack cipher state ran at a third of
//   the cipher's speed, and not always.
#include "Net/Msg/Msg.h"
#include "Net/Msg/MsgInt.h"
#include "tests/Net/Msg/MsgTestUtil.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

const uint8_t KEY_VALUE[MSG_KEY_BYTES] = {7};
const std::string SESSION_KEY = "bench session key 20";

void Discard(void*, const void*, uint32_t) {}

uint32_t CountMessage(const void*, void* param) {
    ++*static_cast<uint64_t*>(param);
    return 1;
}

// The sample protocol again, under a protocol id of its own whose handler
// only counts (the tests' collector would measure itself).
constexpr uint32_t BENCH_PROTOCOL = 0x42;

void Register() {
    static const bool done = [] {
        SampleRegisterAs(BENCH_PROTOCOL, CountMessage);
        SampleRegister();
        return true;
    }();
    (void)done;
}

// One round of the mix as plain bytes: 40 small records, 10 strings, one
// group of 64 and two 1 KB arrays.
constexpr uint64_t MIX_ROUND_MESSAGES = 40 + 10 + 1 + 2;
std::string MixRound() {
    const CNetPeerTables& tables = SampleTables();
    std::string round, packed;
    auto add = [&](uint32_t id, const NetPeerValues& values) {
        NetPeerPack(*tables.Down(id), values, &packed);
        round += packed;
    };
    for (uint32_t i = 0; i < 40; ++i)
        add(SAMPLE_DOWN_INTS, {i, i & 0xffff, i & 0xff});
    for (uint32_t i = 0; i < 10; ++i)
        add(SAMPLE_DOWN_TEXT, {std::u16string(20, char16_t(u'a' + i))});
    NetPeerValues group{1u, 64u};
    for (uint32_t i = 0; i < 64; ++i) {
        group.push_back(i);
        group.push_back(i);
    }
    add(SAMPLE_DOWN_GROUP, group);
    add(SAMPLE_DOWN_KB, {std::string(1024, 'x')});
    add(SAMPLE_DOWN_KB, {std::string(1024, 'y')});
    return round;
}

std::string MixStream(size_t bytes) {
    const std::string round = MixRound();
    std::string stream;
    while (stream.size() < bytes)
        stream += round;
    return stream;
}

// A keyed connection on the bench protocol and the cipher text of `plain`
// in its receive stream.
MsgConn* Keyed(const std::string& plain, std::string* cipher, uint64_t* count) {
    MsgConnOutput output{Discard, nullptr};
    MsgConn* conn = MsgConnCreateRaw(&output, BENCH_PROTOCOL, nullptr, KEY_VALUE);
    uint8_t record[2 + MSG_KEY_BYTES] = {MSG_HANDSHAKE_SESSION_KEY, 2 + MSG_KEY_BYTES};
    for (unsigned i = 0; i < MSG_KEY_BYTES; ++i)
        record[2 + i] = uint8_t(SESSION_KEY[i]) ^ KEY_VALUE[i];
    MsgConnReceive(conn, record, sizeof(record), count);
    CNetPeerCipher peer;
    peer.Init(SESSION_KEY);
    *cipher = plain;
    peer.Crypt(cipher);
    return conn;
}

void Unpack(benchmark::State& state, bool bytewise) {
    Register();
    const std::string plain = MixStream(bytewise ? (256 << 10) : (1 << 20));
    uint64_t messages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string cipher;
        MsgConn* conn = Keyed(plain, &cipher, &messages);
        state.ResumeTiming();
        if (bytewise) {
            for (char c : cipher)
                MsgConnReceive(conn, &c, 1, &messages);
        } else {
            for (size_t at = 0; at < cipher.size(); at += 65536) {
                size_t n = std::min<size_t>(65536, cipher.size() - at);
                MsgConnReceive(conn, cipher.data() + at, uint32_t(n), &messages);
            }
        }
        state.PauseTiming();
        MsgConnDestroy(conn, false, 0);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * plain.size()));
    state.counters["messages"] = benchmark::Counter(double(messages), benchmark::Counter::kIsRate);
}

void BM_Unpack_Whole(benchmark::State& state) {
    Unpack(state, false);
}
void BM_Unpack_Bytewise(benchmark::State& state) {
    Unpack(state, true);
}

void BM_Rc4Only(benchmark::State& state) {
    std::string data = MixStream(1 << 20);
    CptRc4State cipher;
    MsgRc4Init(&cipher, SESSION_KEY.data(), SESSION_KEY.size());
    for (auto _ : state) {
        MsgRc4Crypt(&cipher, data.data(), data.size());
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * data.size()));
}

void BM_Pack(benchmark::State& state) {
    Register();
    uint64_t unused = 0;
    std::string cipher;
    MsgConn* conn = Keyed({}, &cipher, &unused);
    const std::string hello =
        ValuesToRecord(SAMPLE_UP_HELLO, {42u, std::u16string(u"fifteen chars..")});
    const std::string blob = ValuesToRecord(SAMPLE_UP_BLOB, {std::string(32, 'b')});
    const std::string pairs = ValuesToRecord(SAMPLE_UP_PAIRS, {4u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u});
    const size_t wire = (2 + 4 + 2 + 30) + (2 + 2 + 32) + (2 + 1 + 4 * 5);
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i) {
            MsgConnSend(conn, uint32_t(hello.size()), hello.data());
            MsgConnSend(conn, uint32_t(blob.size()), blob.data());
            MsgConnSend(conn, uint32_t(pairs.size()), pairs.data());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * 1000 * wire));
    MsgConnDestroy(conn, false, 0);
}

void BM_Handshake(benchmark::State& state) {
    Register();
    for (auto _ : state) {
        std::string opening;
        MsgConnOutput output{[](void* param, const void* data, uint32_t bytes) {
                                 static_cast<std::string*>(param)->append(
                                     static_cast<const char*>(data), bytes);
                             },
                             &opening};
        MsgConn* conn = MsgConnCreateOutput(&output, SAMPLE_PROTOCOL, nullptr, MSG_DH_PARAMS_BYTES,
                                            MsgDhGetParams(nullptr), 0, nullptr);
        state.PauseTiming();
        CNetPeerSession peer(SampleTables());
        std::string reply;
        peer.Accept(&opening, &reply, SESSION_KEY);
        state.ResumeTiming();
        MsgConnReceive(conn, reply.data(), uint32_t(reply.size()), nullptr);
        benchmark::DoNotOptimize(MsgConnGetMode(conn));
        MsgConnDestroy(conn, false, 0);
    }
}

// ---------------------------------------------------------------------------
// Loopback

void Loopback(benchmark::State& state, bool msg) {
    Register();
    const std::string plain = MixStream(16 << 20);
    const uint64_t mixMessages = (plain.size() / MixRound().size()) * MIX_ROUND_MESSAGES;
    uint64_t messages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::string unused;
        MsgConn* conn = Keyed({}, &unused, &messages);
        auto sendCipher = std::make_unique<CptRc4State>();
        auto recvCipher = std::make_unique<CptRc4State>();
        MsgRc4Init(sendCipher.get(), SESSION_KEY.data(), SESSION_KEY.size());
        MsgRc4Init(recvCipher.get(), SESSION_KEY.data(), SESSION_KEY.size());
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        listen(listener, 1);
        getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
        int sender = socket(AF_INET, SOCK_STREAM, 0);
        connect(sender, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
        int receiver = accept(listener, nullptr, nullptr);
        close(listener);
        const uint64_t before = messages;
        state.ResumeTiming();
        std::thread writer([&] {
            std::vector<char> outBuffer(65536);
            char* out = outBuffer.data();
            for (size_t at = 0; at < plain.size();) {
                size_t n = std::min<size_t>(outBuffer.size(), plain.size() - at);
                std::memcpy(out, plain.data() + at, n);
                MsgRc4Crypt(sendCipher.get(), out, n);
                at += n;
                for (size_t sent = 0; sent < n;) {
                    ssize_t k = send(sender, out + sent, n - sent, 0);
                    if (k <= 0)
                        return;
                    sent += size_t(k);
                }
            }
            shutdown(sender, SHUT_WR);
        });
        std::vector<char> in(65536);
        char* buffer = in.data();
        uint8_t deciphered[4096];
        for (;;) {
            ssize_t n = recv(receiver, buffer, in.size(), 0);
            if (n <= 0)
                break;
            if (msg) {
                MsgConnReceive(conn, buffer, uint32_t(n), &messages);
                continue;
            }
            // Deciphered as the connection does it: 4 KB at a time into a
            // buffer of its own.
            for (ssize_t at = 0; at < n; at += sizeof(deciphered)) {
                size_t piece = std::min<size_t>(sizeof(deciphered), size_t(n - at));
                CptRc4Process(recvCipher.get(), deciphered, buffer + at, piece);
                benchmark::DoNotOptimize(deciphered);
            }
        }
        writer.join();
        state.PauseTiming();
        close(sender);
        close(receiver);
        MsgConnDestroy(conn, false, 0);
        if (msg && messages - before != mixMessages)
            state.SkipWithError("the connection did not dispatch every message");
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * plain.size()));
}

void BM_Loopback_Msg(benchmark::State& state) {
    Loopback(state, true);
}
void BM_Loopback_Plain(benchmark::State& state) {
    Loopback(state, false);
}

}  // namespace

BENCHMARK(BM_Unpack_Whole)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unpack_Bytewise)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rc4Only)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pack)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Handshake)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Loopback_Msg)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Loopback_Plain)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
