// The socket layer over loopback, against the same traffic through plain
// blocking sockets (one thread per end) in the same run.
//
// - Bulk/Io, Bulk/Plain: one connection carrying 32 MB per iteration in
//   64 KB sends. The Io sender keeps at most 4 MB in flight (sent but not
//   yet presented to the receiving socket's notify procedure); the receiver
//   consumes every read notification whole.
// - PingPong/Io, PingPong/Plain: one request of 64 bytes, one answer of 64
//   bytes, one at a time; items per second = round trips per second.
// Every row runs quiet (loaded:0) and with a busy thread on every core
// (loaded:1, bench/BenchLoad.h).
// Both ends of the Io runs are sockets of the layer: the client connects,
// the server side is a listen port with a handler.
#include "Base/Os/Io.h"
#include "Base/Os/Linux/Exe/Nt/NtSocket.h"
#include "bench/BenchLoad.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t LOOPBACK = 0x7f000001;
constexpr uint64_t BULK_BYTES = 32ull << 20;
constexpr uint32_t CHUNK = 64 * 1024;
constexpr uint64_t WINDOW = 4ull << 20;
constexpr uint32_t MESSAGE = 64;
constexpr int ROUND_TRIPS = 20000;

// A condition the workers signal and the benchmark thread waits for. A
// change the waiter may end on is made under the lock (Notify(change)): made
// before it, the waiter could see it, return and free the pair while the
// worker is still to take the lock.
struct Signal {
    std::mutex lock;
    std::condition_variable cond;
    void Notify() {
        std::lock_guard<std::mutex> guard(lock);
        cond.notify_all();
    }
    template <class F>
    void Notify(F change) {
        std::lock_guard<std::mutex> guard(lock);
        change();
        cond.notify_all();
    }
    template <class P>
    void Wait(P pred) {
        std::unique_lock<std::mutex> guard(lock);
        cond.wait(guard, pred);
    }
};

// ---------------------------------------------------------------------------
// The layer's sockets

enum EMode { MODE_BULK, MODE_PING };

struct IoPair {
    std::atomic<NtConn*> client{nullptr};
    std::atomic<NtConn*> server{nullptr};
    std::atomic<int> closed{0};
    std::atomic<bool> failed{false};
    EMode mode = MODE_BULK;
    // Bulk.
    std::atomic<uint64_t> received{0};
    std::atomic<uint64_t> wakeAt{~0ull};
    // Ping-pong.
    std::atomic<int> roundTrips{0};
    int target = 0;
    Signal signal;
};
IoPair* s_pair = nullptr;
uint8_t s_message[MESSAGE];

// The notify steps both ends share: an end that is up, and one that closed.
uint32_t Connected(IoPair* pair, std::atomic<NtConn*>* end, NtConn* conn) {
    IoSocketSetNagle(conn, false);
    end->store(conn);
    pair->signal.Notify();
    return 1;
}

uint32_t Closed(IoPair* pair, NtConn* conn) {
    IoSocketDelete(conn);
    pair->signal.Notify([pair] { pair->closed.fetch_add(1); });
    return 0;
}

// Hands each whole MESSAGE of a read to handle and consumes them; a partial
// message stays for the next read.
template <class F>
uint32_t ConsumeMessages(IoSocketReadInfo* read, F handle) {
    uint32_t used = 0;
    for (; read->bytes - used >= MESSAGE; used += MESSAGE)
        handle(read->buffer + used);
    read->consumed = used;
    return 1;
}

uint32_t ServerNotify(NtConn* conn, uint32_t code, void* info, uintptr_t*) {
    IoPair* pair = s_pair;
    switch (code) {
        case NOTIFY_SOCKET_ACCEPTED:
            return Connected(pair, &pair->server, conn);
        case NOTIFY_SOCKET_READ: {
            auto* read = static_cast<IoSocketReadInfo*>(info);
            if (pair->mode == MODE_BULK) {
                read->consumed = read->bytes;
                uint64_t total = pair->received.fetch_add(read->bytes) + read->bytes;
                if (total >= pair->wakeAt.load())
                    pair->signal.Notify();
                return 1;
            }
            return ConsumeMessages(
                read, [conn](const uint8_t* message) { IoSocketSend(conn, message, MESSAGE); });
        }
        case NOTIFY_SOCKET_CLOSED:
            return Closed(pair, conn);
        default:
            return 1;
    }
}

uint32_t ClientNotify(NtConn* conn, uint32_t code, void* info, uintptr_t*) {
    IoPair* pair = s_pair;
    switch (code) {
        case NOTIFY_SOCKET_CONNECT_FAILED:
            pair->signal.Notify([pair] { pair->failed.store(true); });
            return 0;
        case NOTIFY_SOCKET_CONNECTED:
            return Connected(pair, &pair->client, conn);
        case NOTIFY_SOCKET_READ: {
            auto* read = static_cast<IoSocketReadInfo*>(info);
            return ConsumeMessages(read, [conn, pair](const uint8_t*) {
                int done = pair->roundTrips.fetch_add(1) + 1;
                if (done < pair->target)
                    IoSocketSend(conn, s_message, MESSAGE);
                else
                    pair->signal.Notify();
            });
        }
        case NOTIFY_SOCKET_CLOSED:
            return Closed(pair, conn);
        default:
            return 1;
    }
}

bool IoOpen(IoPair* pair, NtListenPort** portOut) {
    s_pair = pair;
    NtListenPort* port = NtSocketListen(0, ServerNotify, 0, 0, LOOPBACK);
    if (!port)
        return false;
    *portOut = port;
    IoAddress addr{};
    addr.family = AF_INET;
    addr.port = htons(uint16_t(NtSocketListenGetPort(port)));
    addr.address = htonl(LOOPBACK);
    uint32_t cancelId;
    IoSocketConnect(&cancelId, &addr, ClientNotify, 0, 0, nullptr, 0, 0, 0, 0, 0);
    pair->signal.Wait(
        [&] { return pair->failed.load() || (pair->client.load() && pair->server.load()); });
    return !pair->failed.load();
}

void IoClose(IoPair* pair, NtListenPort* port) {
    // The server end sees the end of the stream and closes by itself.
    if (NtConn* client = pair->client.load())
        IoSocketDisconnect(client, 1);
    pair->signal.Wait([&] { return pair->closed.load() == 2; });
    NtSocketListenClose(port);
    s_pair = nullptr;
}

void BM_BulkIo(benchmark::State& state) {
    IoPair pair;
    NtListenPort* port = nullptr;
    if (!IoOpen(&pair, &port)) {
        state.SkipWithError("connect failed");
        return;
    }
    std::vector<uint8_t> chunk(CHUNK, 0x5a);
    NtConn* client = pair.client.load();
    BenchLoad load(state.range(0));
    for (auto _ : state) {
        uint64_t base = pair.received.load();
        uint64_t sent = 0;
        while (sent < BULK_BYTES) {
            if (sent - (pair.received.load() - base) >= WINDOW) {
                pair.wakeAt.store(base + sent - WINDOW / 2);
                pair.signal.Wait([&] { return pair.received.load() - base + WINDOW > sent; });
                pair.wakeAt.store(~0ull);
            }
            IoSocketSend(client, chunk.data(), CHUNK);
            sent += CHUNK;
        }
        pair.wakeAt.store(base + BULK_BYTES);
        pair.signal.Wait([&] { return pair.received.load() - base >= BULK_BYTES; });
        pair.wakeAt.store(~0ull);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * BULK_BYTES));
    IoClose(&pair, port);
}

void BM_PingPongIo(benchmark::State& state) {
    IoPair pair;
    pair.mode = MODE_PING;
    NtListenPort* port = nullptr;
    if (!IoOpen(&pair, &port)) {
        state.SkipWithError("connect failed");
        return;
    }
    NtConn* client = pair.client.load();
    BenchLoad load(state.range(0));
    for (auto _ : state) {
        pair.roundTrips.store(0);
        pair.target = ROUND_TRIPS;
        IoSocketSend(client, s_message, MESSAGE);
        pair.signal.Wait([&] { return pair.roundTrips.load() >= ROUND_TRIPS; });
    }
    state.SetItemsProcessed(int64_t(state.iterations() * ROUND_TRIPS));
    IoClose(&pair, port);
}

// ---------------------------------------------------------------------------
// Plain blocking sockets

struct PlainPair {
    int client = -1;
    int server = -1;
};

PlainPair PlainOpen() {
    PlainPair pair;
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(LOOPBACK);
    bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    listen(listener, 1);
    pair.client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (connect(pair.client, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0)
        pair.server = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    int one = 1;
    setsockopt(pair.client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    setsockopt(pair.server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    return pair;
}

bool SendAll(int fd, const uint8_t* data, size_t bytes) {
    while (bytes) {
        ssize_t n = send(fd, data, bytes, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        bytes -= size_t(n);
    }
    return true;
}

bool RecvAll(int fd, uint8_t* data, size_t bytes) {
    while (bytes) {
        ssize_t n = recv(fd, data, bytes, 0);
        if (n <= 0)
            return false;
        data += n;
        bytes -= size_t(n);
    }
    return true;
}

void BM_BulkPlain(benchmark::State& state) {
    PlainPair pair = PlainOpen();
    if (pair.server < 0) {
        state.SkipWithError("connect failed");
        return;
    }
    std::vector<uint8_t> chunk(CHUNK, 0x5a);
    BenchLoad load(state.range(0));
    for (auto _ : state) {
        std::thread receiver([&] {
            std::vector<uint8_t> buffer(CHUNK);
            uint64_t got = 0;
            while (got < BULK_BYTES) {
                ssize_t n = recv(pair.server, buffer.data(), buffer.size(), 0);
                if (n <= 0)
                    break;
                got += uint64_t(n);
            }
        });
        for (uint64_t sent = 0; sent < BULK_BYTES; sent += CHUNK)
            SendAll(pair.client, chunk.data(), CHUNK);
        receiver.join();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * BULK_BYTES));
    close(pair.client);
    close(pair.server);
}

void BM_PingPongPlain(benchmark::State& state) {
    PlainPair pair = PlainOpen();
    if (pair.server < 0) {
        state.SkipWithError("connect failed");
        return;
    }
    std::thread echo([&] {
        uint8_t buffer[MESSAGE];
        while (RecvAll(pair.server, buffer, MESSAGE) && SendAll(pair.server, buffer, MESSAGE)) {
        }
    });
    uint8_t answer[MESSAGE];
    BenchLoad load(state.range(0));
    for (auto _ : state) {
        for (int i = 0; i < ROUND_TRIPS; ++i) {
            SendAll(pair.client, s_message, MESSAGE);
            RecvAll(pair.client, answer, MESSAGE);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations() * ROUND_TRIPS));
    shutdown(pair.client, SHUT_RDWR);
    echo.join();
    close(pair.client);
    close(pair.server);
}

}  // namespace

#define SOCKET_ARGS \
    ->ArgName("loaded")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond)
BENCHMARK(BM_BulkIo)->Name("Bulk/Io") SOCKET_ARGS;
BENCHMARK(BM_BulkPlain)->Name("Bulk/Plain") SOCKET_ARGS;
BENCHMARK(BM_PingPongIo)->Name("PingPong/Io") SOCKET_ARGS;
BENCHMARK(BM_PingPongPlain)->Name("PingPong/Plain") SOCKET_ARGS;

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    IoShutdown();
    return 0;
}
