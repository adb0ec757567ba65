/*
 * Exercises the socket layer over real loopback TCP connections: plain blocking sockets play the
 * peer, and notification procedures record what the layer reports. A test starts a connect or
 * opens a listen port, the procedure copies events into a SockEvents or AcceptRecord through its
 * CTestState, and the test thread waits on that state before checking it. The record's address
 * travels as user data for connects, while accepted connections find theirs through s_accept. The
 * fixtures compare the socket and pending-connect counters before and after, so a test has to let
 * its connections end. Time-out tests replace the clock with CTestClock, so long waits cost no
 * real time.
 */
#include "Base/Os/Io.h"

#include "Base/Os/ExeTimer.h"
#include "Base/Os/Linux/Exe/Nt/NtSocket.h"
#include "tests/Base/Os/ExeTestUtil.h"
#include "tests/TestUtil/TestClock.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// Kept in host byte order: code that fills a sockaddr or an IoAddress applies htonl, while
// NtSocketListen is given the value as it stands.
constexpr uint32_t LOOPBACK = 0x7f000001;

// ---------------------------------------------------------------------------
// Plain blocking sockets on the other end

IoAddress Loopback(uint16_t port) {
    // Starts from zeroed fields because tests compare whole IoAddress structs with memcmp, where a
    // field left unset would count as a difference.
    IoAddress addr{};
    addr.family = AF_INET;
    addr.port = htons(port);
    addr.address = htonl(LOOPBACK);
    return addr;
}

// Waits until fd is readable (or fails after the safety limit).
bool WaitReadable(int fd) {
    // poll also reports hang-up and error without being asked, so a result of 1 means the next
    // recv or accept will not block, not that data has arrived. The limit is 30 seconds.
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 30000) == 1;
}

// Owns the listening descriptor and closes it on destruction. Descriptors returned by Accept
// belong to the caller.
class CPeerListener {
public:
    // A backlog of 0 lets FillAcceptQueue make the listener stop answering. A non-zero
    // receiveBuffer is set before listen so that accepted sockets inherit it, which is how tests
    // get a peer that takes few bytes; 0 keeps the system default.
    explicit CPeerListener(int backlog = 16, int receiveBuffer = 0) {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receiveBuffer)
            setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof(receiveBuffer));
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(LOOPBACK);
        EXPECT_EQ(bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
        socklen_t len = sizeof(addr);
        // sin_port was left 0, so bind picked a free port; reading it back here lets tests run
        // side by side without fixed port numbers.
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        EXPECT_EQ(listen(m_fd, backlog), 0);
    }
    ~CPeerListener() {
        close(m_fd);
    }
    // Gives up with -1 after WaitReadable's limit, so a connection that does not arrive fails the
    // test and does not hang it.
    int Accept() {
        if (!WaitReadable(m_fd))
            return -1;
        return accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
    }
    IoAddress Address() const {
        return Loopback(m_port);
    }
    int Fd() const {
        return m_fd;
    }

private:
    int m_fd;
    uint16_t m_port;
};

// Takes the port in host order and returns a descriptor the caller must close. The connect
// completes once the kernel finishes the handshake, so it returns even if nobody has called accept
// on the other side.
int PeerConnect(uint16_t port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    return fd;
}

// Collects exactly the requested bytes across as many recv calls as it takes. A time-out, the end
// of the stream or an error returns the shorter string, which then fails the caller's comparison.
std::string PeerRead(int fd, size_t bytes) {
    std::string data(bytes, '\0');
    size_t got = 0;
    while (got < bytes) {
        if (!WaitReadable(fd))
            break;
        ssize_t n = recv(fd, &data[got], bytes - got, 0);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    data.resize(got);
    return data;
}

// True when the peer sees the end of the connection (end of stream or reset).
bool PeerSeesEnd(int fd) {
    // Reads and discards whatever was still in flight, since the end of the connection only shows
    // after the bytes before it.
    char byte;
    for (;;) {
        if (!WaitReadable(fd))
            return false;
        ssize_t n = recv(fd, &byte, 1, 0);
        if (n == 0 || (n < 0 && errno == ECONNRESET))
            return true;
        if (n < 0)
            return false;
    }
}

void PeerSend(int fd, const std::string& data) {
    // MSG_NOSIGNAL turns a send to a closed connection into an error result where SIGPIPE would
    // end the whole test program. The send blocks until the kernel has taken all the data, so
    // large amounts are sent from a separate thread while the test waits for the reader.
    ASSERT_EQ(send(fd, data.data(), data.size(), MSG_NOSIGNAL), ssize_t(data.size()));
}

// Fills the accept queue of a listener made with backlog 0, so that the
// next connect to it gets no answer.
int FillAcceptQueue(CPeerListener& listener) {
    // This one connection is left unaccepted. Linux treats the queue as full once its length
    // exceeds the backlog, so with a backlog of 0 a single entry is enough. The caller closes the
    // returned descriptor at the end of the test.
    int filler = PeerConnect(ntohs(listener.Address().port));
    // connect can return on the client before the listener has queued the connection, so the loop
    // waits until the queue shows it; going on earlier would let the next connect succeed. The
    // count bounds the wait.
    for (int i = 0; i < 1000000; ++i) {
        tcp_info info{};
        socklen_t len = sizeof(info);
        getsockopt(listener.Fd(), IPPROTO_TCP, TCP_INFO, &info, &len);
        if (info.tcpi_unacked >= 1)  // a listener reports its accept queue here
            break;
        std::this_thread::yield();
    }
    return filler;
}

// ---------------------------------------------------------------------------
// One connection's notifications

struct SockEvents {
    // Notifications change the fields inside state.Change, and tests wait for them through state.
    // The behaviour fields are set before connecting, apart from sendWhenWritten, which one test
    // changes through state on a live connection.
    CTestState state;
    bool connected = false;
    bool failed = false;
    bool closed = false;
    IoSocketInfo connectInfo{};
    NtConn* sock = nullptr;
    // Bytes left unconsumed show up again in the next entry here, but once only in received.
    // Consuming 3 of "0123456789" and then getting "AB" gives the entries "0123456789" and
    // "3456789AB".
    std::vector<std::string> presented;  // the bytes of each read notification
    std::string received;                // the bytes consumed, in order
    std::vector<IoSocketWriteInfo> written;
    unsigned failedCount = 0;
    // Holds the tags that CountFailures takes from the low bits of the user data, in the order the
    // failures were reported.
    std::vector<uintptr_t> failedOrder;
    // Behaviour.
    uint32_t connectResult = 1;
    // Bytes to consume of each presentation (-1: all).
    std::vector<int> consumePlan;
    // Also the index into consumePlan: reads past the end of the plan consume everything.
    size_t reads = 0;
    bool sendWhenWritten = false;  // try a send inside the written notification
    bool sendResult = false;
    uint32_t messageBytes = 0;   // consume whole messages of this size only
    bool echo = false;           // send back what a read consumed, from the notification
    bool readCouldWait = false;  // a read notification ran where waiting is allowed
    // Once this many bytes are consumed, the read notification keeps its
    // thread until `release` (the bytes that come meanwhile must follow).
    size_t holdAt = 0;
    bool held = false;
    // Atomic and outside state because the held notification spins on it after leaving
    // state.Change, which leaves the test free to use the state meanwhile.
    std::atomic<bool> release{false};
};

// Finds the SockEvents in two ways. The connect results carry its address in
// IoSocketInfo::userData; the connected case stores it in the connection's own slot, and the read,
// written and closed cases take it from there. A failed connect has neither a connection nor a
// slot.
uint32_t TestNotify(NtConn* conn, uint32_t code, void* info, uintptr_t* userData) {
    switch (code) {
        case NOTIFY_SOCKET_CONNECT_FAILED: {
            auto* sockInfo = static_cast<IoSocketInfo*>(info);
            auto* ev = reinterpret_cast<SockEvents*>(sockInfo->userData);
            EXPECT_EQ(conn, nullptr);
            EXPECT_EQ(userData, nullptr);
            ev->state.Change([&] {
                ev->failed = true;
                ev->connectInfo = *sockInfo;
            });
            return 0;
        }
        case NOTIFY_SOCKET_CONNECTED: {
            auto* sockInfo = static_cast<IoSocketInfo*>(info);
            auto* ev = reinterpret_cast<SockEvents*>(sockInfo->userData);
            *userData = reinterpret_cast<uintptr_t>(ev);
            ev->state.Change([&] {
                ev->connected = true;
                ev->connectInfo = *sockInfo;
                ev->sock = conn;
            });
            // Zero makes the layer close the new socket without presenting data, as
            // ConnectedReturningZeroClosesTheSocket checks.
            return ev->connectResult;
        }
        case NOTIFY_SOCKET_READ: {
            auto* ev = reinterpret_cast<SockEvents*>(*userData);
            auto* read = static_cast<IoSocketReadInfo*>(info);
            std::string answer;
            bool hold = false;
            // Only the bookkeeping and decisions happen inside Change; the answer is sent and the
            // thread held after it returns, so neither keeps the state from the waiting test.
            ev->state.Change([&] {
                ev->readCouldWait |= IoCanWait();
                std::string bytes(reinterpret_cast<char*>(read->buffer), read->bytes);
                ev->presented.push_back(bytes);
                int plan = ev->reads < ev->consumePlan.size() ? ev->consumePlan[ev->reads] : -1;
                uint32_t consumed = plan < 0 ? read->bytes : uint32_t(plan);
                // Rounds down to whole messages: with 7-byte messages, 24 presented bytes give 24
                // - 3 = 21 consumed, and the 3 left over are presented again with what follows.
                if (ev->messageBytes)
                    consumed -= consumed % ev->messageBytes;
                read->consumed = consumed;
                // substr stops at the end of the data, so a plan of 50 for 10 bytes still reports
                // 50 to the layer but records the 10 that exist.
                ev->received += bytes.substr(0, consumed);
                ++ev->reads;
                if (ev->echo)
                    answer = bytes.substr(0, consumed);
                // held latches, so one notification per connection holds its thread; later reads
                // run through even though received stays above holdAt.
                hold = ev->holdAt && !ev->held && ev->received.size() >= ev->holdAt;
                ev->held |= hold;
            });
            if (!answer.empty()) {
                EXPECT_TRUE(IoSocketSend(conn, answer.data(), uint32_t(answer.size())));
            }
            // Keeps the notification from returning until the test has sent the bytes that must
            // arrive meanwhile.
            while (hold && !ev->release.load())
                std::this_thread::yield();
            return 1;
        }
        case NOTIFY_SOCKET_WRITTEN: {
            auto* ev = reinterpret_cast<SockEvents*>(*userData);
            auto* write = static_cast<IoSocketWriteInfo*>(info);
            bool trySend = ev->state.Read([&] { return ev->sendWhenWritten; });
            // The send is tried before the entry is recorded, so a test that sees the entry in
            // written also sees the matching sendResult.
            bool sent = trySend && IoSocketSend(conn, "late", 4);
            ev->state.Change([&] {
                ev->written.push_back(*write);
                ev->sendResult = sent;
            });
            return 1;
        }
        case NOTIFY_SOCKET_CLOSED: {
            auto* ev = reinterpret_cast<SockEvents*>(*userData);
            EXPECT_EQ(info, nullptr);
            // The connection is deleted before closed is set. Setting closed has to stay the last
            // use of ev: the test waiting for it may return at once, and the SockEvents lives on
            // its stack.
            IoSocketDelete(conn);
            ev->state.Change([&] { ev->closed = true; });
            return 0;
        }
        default:
            ADD_FAILURE() << "unexpected code " << code;
            return 0;
    }
}

// A connect failure notification for several connects of one procedure.
uint32_t CountFailures(NtConn*, uint32_t code, void* info, uintptr_t*) {
    // Lets several connects share one SockEvents. The tag sits in the low three bits of the user
    // data, so tags run from 0 to 7 and the struct must be aligned to 8 bytes: an address with 1
    // or-ed in gives back the address and which = 1.
    EXPECT_EQ(code, NOTIFY_SOCKET_CONNECT_FAILED);
    auto* sockInfo = static_cast<IoSocketInfo*>(info);
    auto* ev = reinterpret_cast<SockEvents*>(sockInfo->userData & ~uintptr_t(7));
    uintptr_t which = sockInfo->userData & 7;
    ev->state.Change([&] {
        ++ev->failedCount;
        ev->failedOrder.push_back(which);
    });
    return 0;
}

// Brackets each test with counter checks. The values are compared with those at the start, not
// with zero, so counts from before the test do not matter.
class IoSocketTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_alive = IoGetPerfCounter(IOPERF_SOCKETS_ALIVE);
        m_connects = IoGetPerfCounter(IOPERF_CONNECTS_PENDING);
    }
    void TearDown() override {
        // Comes before the checks because it ends what is still pending; the counters could still
        // include live work otherwise. ShutdownFailsTheConnectsStillPending also calls it itself,
        // so there it runs twice.
        IoShutdown();
        EXPECT_EQ(IoGetPerfCounter(IOPERF_SOCKETS_ALIVE), m_alive);
        EXPECT_EQ(IoGetPerfCounter(IOPERF_CONNECTS_PENDING), m_connects);
    }

    // Connects to the listener and accepts on the peer side.
    int Connect(SockEvents& ev, CPeerListener& listener, const std::string& initial = "",
                uint32_t sendBuffer = 0, uint32_t receiveBuffer = 0) {
        IoAddress addr = listener.Address();
        uint32_t cancelId = 0;
        // Empty initial data is passed as null with length 0. The cancel id is written through the
        // first argument, and the address of ev is the user data that TestNotify casts back, so ev
        // must outlive the connection.
        IoSocketConnect(&cancelId, &addr, TestNotify, 0, reinterpret_cast<uintptr_t>(&ev),
                        initial.empty() ? nullptr : initial.data(), uint32_t(initial.size()), 0, 0,
                        sendBuffer, receiveBuffer);
        // Connect ids have bit 0 set, so no id is 0, the value that stands for all connects of a
        // procedure when cancelling.
        EXPECT_TRUE(cancelId & 1);
        int peer = listener.Accept();
        EXPECT_GE(peer, 0);
        // Waiting for either outcome lets a failed connect end the wait at once; the next line
        // then reports it. The returned peer descriptor is the caller's to close.
        EXPECT_TRUE(ev.state.WaitUntil([&] { return ev.connected || ev.failed; }));
        EXPECT_TRUE(ev.connected);
        return peer;
    }

    int32_t m_alive = 0;
    int32_t m_connects = 0;
};

// ---------------------------------------------------------------------------
// Connecting

TEST_F(IoSocketTest, ConnectSendsInitialDataThenExchangesBytesUntilThePeerCloses) {
    CPeerListener listener;
    SockEvents ev;
    int peer = Connect(ev, listener, "Hello");
    EXPECT_EQ(PeerRead(peer, 5), "Hello");
    EXPECT_EQ(ev.connectInfo.status, 0u);
    // The protocol reported for an outgoing connection is taken from the initial data, here the
    // first byte of "Hello".
    EXPECT_EQ(ev.connectInfo.protocol, uint32_t('H'));
    IoAddress target = listener.Address();
    EXPECT_EQ(std::memcmp(&ev.connectInfo.remoteAddress, &target, sizeof(IoAddress)), 0);

    PeerSend(peer, "from peer");
    ASSERT_TRUE(ev.state.WaitUntil([&] { return ev.received == "from peer"; }));
    EXPECT_TRUE(IoSocketSend(ev.sock, "to peer", 7));
    EXPECT_EQ(PeerRead(peer, 7), "to peer");

    close(peer);
    ASSERT_TRUE(ev.state.WaitUntil([&] { return ev.closed; }));
}

TEST_F(IoSocketTest, ARefusedConnectReportsFailureWithItsUserDataAndAddress) {
    // A bound port that does not listen refuses connections.
    int bound = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(LOOPBACK);
    // The descriptor stays open until the end of the test, so the port cannot pass to another
    // socket that might listen on it.
    ASSERT_EQ(bind(bound, reinterpret_cast<sockaddr*>(&local), sizeof(local)), 0);
    socklen_t len = sizeof(local);
    getsockname(bound, reinterpret_cast<sockaddr*>(&local), &len);
    IoAddress addr = Loopback(ntohs(local.sin_port));

    SockEvents ev;
    uint32_t cancelId = 0;
    IoSocketConnect(&cancelId, &addr, TestNotify, 0, reinterpret_cast<uintptr_t>(&ev), "x", 1, 0, 0,
                    0, 0);
    ASSERT_TRUE(ev.state.WaitUntil([&] { return ev.failed; }));
    EXPECT_FALSE(ev.connected);
    EXPECT_EQ(ev.connectInfo.userData, reinterpret_cast<uintptr_t>(&ev));
    EXPECT_EQ(std::memcmp(&ev.connectInfo.remoteAddress, &addr, sizeof(addr)), 0);
    EXPECT_EQ(ev.connectInfo.protocol, uint32_t('x'));
    close(bound);
}

TEST_F(IoSocketTest, AConnectThatGetsNoAnswerTimesOut) {
    CPeerListener listener(0);
    int filler = FillAcceptQueue(listener);
    IoAddress addr = listener.Address();
    SockEvents ev;
    uint32_t cancelId = 0;
    // The 50 is the connect time-out in milliseconds. No CTestClock is used here, so the time
    // really passes.
    IoSocketConnect(&cancelId, &addr, TestNotify, 0, reinterpret_cast<uintptr_t>(&ev), nullptr, 0,
                    50, 0, 0, 0);
    ASSERT_TRUE(ev.state.WaitUntil([&] { return ev.failed; }));
    EXPECT_FALSE(ev.connected);
    close(filler);
}

TEST_F(IoSocketTest, ATimeOutOfZeroMeansTenSeconds) {
    // Has to exist before the connects, since their deadlines are computed from the time at which
    // they start.
    CTestClock clock(7000);
    CPeerListener listener(0);
    int filler = FillAcceptQueue(listener);
    IoAddress addr = listener.Address();
    SockEvents ev;
    uint32_t id;
    uintptr_t tag = reinterpret_cast<uintptr_t>(&ev);
    // The longer time-out starts first, under tag 0, and the shorter one second, under tag 1.
    // Seeing tag 1 fail first therefore proves that deadlines decide, not the order of starting.
    IoSocketConnect(&id, &addr, CountFailures, 0, tag | 0, nullptr, 0, 0, 0, 0, 0);
    IoSocketConnect(&id, &addr, CountFailures, 0, tag | 1, nullptr, 0,
                    IO_SOCKET_CONNECT_TIMEOUT_MS - 1, 0, 0, 0);
    // One millisecond before ten seconds only the shorter time-out is due;
    // both are checked in the same pass, in deadline order.
    clock.SetMs(7000 + IO_SOCKET_CONNECT_TIMEOUT_MS - 1);
    // Were zero taken as a shorter time-out, tag 0 would be due by now as well and the order or
    // the count would be wrong.
    ASSERT_TRUE(ev.state.WaitUntil([&] { return ev.failedCount == 1; }));
    EXPECT_EQ(ev.failedOrder[0], 1u);
    clock.SetMs(7000 + IO_SOCKET_CONNECT_TIMEOUT_MS);
    ASSERT_TRUE(ev.state.WaitUntil([&] { return ev.failedCount == 2; }));
    close(filler);
}

TEST_F(IoSocketTest, ShutdownFailsTheConnectsStillPending) {
    CPeerListener listener(0);
    int filler = FillAcceptQueue(listener);
    IoAddress addr = listener.Address();
    SockEvents ev;
    uint32_t cancelId = 0;
    IoSocketConnect(&cancelId, &addr, TestNotify, 0, reinterpret_cast<uintptr_t>(&ev), nullptr, 0,
                    0, 0, 0, 0);
    IoShutdown();
    // Reads without waiting: the failure notification must have run by the time IoShutdown
    // returns.
    EXPECT_TRUE(ev.state.Read([&] { return ev.failed; }));
    close(filler);
}

TEST_F(IoSocketTest, CancelByIdThenCancelAllOfAProcedure) {
    CPeerListener listener(0);
    int filler = FillAcceptQueue(listener);
    IoAddress addr = listener.Address();
    SockEvents ev;
    uint32_t ids[3];
    for (uintptr_t i = 0; i < 3; ++i)
        IoSocketConnect(&ids[i], &addr, CountFailures, 0, reinterpret_cast<uintptr_t>(&ev) | i,
                        nullptr, 0, 0, 0, 0, 0);
    // Ids advance by 2, which keeps bit 0 set; if the first were 5, the others would be 7 and 9.
    EXPECT_EQ(ids[1], ids[0] + 2);
    EXPECT_EQ(ids[2], ids[1] + 2);

    IoSocketConnectCancel(TestNotify, 0);  // another procedure's: nothing
    // Cancelling the middle one shows that the id picks the connect, not its place at either end
    // of the list.
    IoSocketConnectCancel(CountFailures, ids[1]);
    ASSERT_TRUE(ev.state.WaitUntil([&] { return ev.failedCount == 1; }));
    EXPECT_EQ(ev.failedOrder[0], 1u);

    // Id 0 cancels what is left of this procedure's connects, here tags 0 and 2, which brings the
    // count from 1 to 3.
    IoSocketConnectCancel(CountFailures, 0);
    ASSERT_TRUE(ev.state.WaitUntil([&] { return ev.failedCount == 3; }));
    close(filler);
}

TEST_F(IoSocketTest, ConnectedReturningZeroClosesTheSocket) {
    CPeerListener listener;
    SockEvents ev;
    ev.connectResult = 0;
    // Connect still sees connected set, because TestNotify records the event before it returns the
    // 0 that closes the socket.
    int peer = Connect(ev, listener);
    ASSERT_TRUE(ev.state.WaitUntil([&] { return ev.closed; }));
    EXPECT_TRUE(PeerSeesEnd(peer));
    EXPECT_TRUE(ev.presented.empty());
    close(peer);
}

// ---------------------------------------------------------------------------
// Receiving

TEST_F(IoSocketTest, UnconsumedBytesArePresentedAgainInFrontOfTheNextOnes) {
    CPeerListener listener;
    SockEvents ev;
    ev.consumePlan = {3};
    int peer = Connect(ev, listener);
    PeerSend(peer, "0123456789");
    // Waiting for the first read keeps "AB" out of it; sent earlier, the bytes could arrive in the
    // same presentation and the plan of 3 would apply to all twelve.
    ASSERT_TRUE(ev.state.WaitUntil([&] { return ev.reads == 1; }));
    EXPECT_EQ(ev.presented[0], "0123456789");
    PeerSend(peer, "AB");
    ASSERT_TRUE(ev.state.WaitUntil([&] { return ev.received == "0123456789AB"; }));
    // Seven bytes were left from the first read, and the two new ones follow them: nine in all.
    EXPECT_EQ(ev.presented[1], "3456789AB");
    close(peer);
    ASSERT_TRUE(ev.state.WaitUntil([&] { return ev.closed; }));
}

TEST_F(IoSocketTest, AFullBufferThatIsNotConsumedStopsReading) {
    CPeerListener listener;
    SockEvents ev;
    // A plan of zeros consumes nothing, so the buffer can only fill up.
    ev.consumePlan.assign(100, 0);
    int peer = Connect(ev, listener);
    std::string data(3000, 'z');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char('a' + i % 26);
    PeerSend(peer, data);
    // Reading stops with the buffer full; no reference is left, so it closes.
    ASSERT_TRUE(ev.state.WaitUntil([&] { return ev.closed; }));
    ASSERT_FALSE(ev.presented.empty());
    // The stream is longer than the buffer, so the last presentation is exactly one full buffer.
    EXPECT_EQ(ev.presented.back(), data.substr(0, IO_SOCKET_BUFFER_BYTES));
    // With nothing consumed, each presentation starts again at the first byte of the stream and
    // can differ from the others only in length.
    for (const std::string& bytes : ev.presented)
        EXPECT_EQ(bytes, data.substr(0, bytes.size()));
    close(peer);
}

TEST_F(IoSocketTest, AHandlerConsumingMoreThanItWasGivenStopsReading) {
    CPeerListener listener;
    SockEvents ev;
    // Claims 50 bytes of the 10 that are presented; the layer must close the socket and not call
    // the handler a second time.
    ev.consumePlan = {50};
    int peer = Connect(ev, listener);
    PeerSend(peer, "ten bytes!");
    ASSERT_TRUE(ev.state.WaitUntil([&] { return ev.closed; }));
    EXPECT_EQ(ev.reads, 1u);
    close(peer);
}

TEST_F(IoSocketTest, BulkDataArrivesWholeAndInOrder) {
    CPeerListener listener;
    SockEvents ev;
    int peer = Connect(ev, listener);
    std::string data(300000, '\0');
    // The i / 251 term keeps the pattern from repeating every 256 bytes: index 0 gives 0 and index
    // 256 gives 1, so a lost or swapped block changes the result.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char(i * 7 + i / 251);
    // A thread of its own, because the blocking send may have to wait for the layer to read while
    // this thread waits for the result.
    std::thread sender([&] { PeerSend(peer, data); });
    ASSERT_TRUE(ev.state.WaitUntil([&] { return ev.received.size() == data.size(); }));
    sender.join();
    EXPECT_TRUE(ev.received == data);
    for (const std::string& bytes : ev.presented)
        EXPECT_LE(bytes.size(), IO_SOCKET_BUFFER_BYTES);
    close(peer);
    ASSERT_TRUE(ev.state.WaitUntil([&] { return ev.closed; }));
}

// Requests of varied sizes, one at a time, each answered from its read
// notification: every request is presented once it arrives (none waits for
// later bytes), answers leave in order, and no read notification runs where
// waiting is allowed.
TEST_F(IoSocketTest, ManySmallRequestsAreEachAnsweredFromTheirReadNotification) {
    CPeerListener listener;
    SockEvents ev;
    ev.echo = true;
    int peer = Connect(ev, listener);
    std::string sent;
    for (unsigned i = 0; i < 2000; ++i) {
        // Sizes run from 1 to 64 and start over: request 63 has 64 bytes and request 64 has 1.
        std::string request(1 + i % 64, char('a' + i % 26));
        PeerSend(peer, request);
        // The next request leaves only after this answer is back, so a request held until more
        // bytes came would time out here.
        ASSERT_EQ(PeerRead(peer, request.size()), request) << "request " << i;
        sent += request;
    }
    EXPECT_TRUE(ev.state.Read([&] { return ev.received == sent; }));
    EXPECT_FALSE(ev.state.Read([&] { return ev.readCouldWait; }));
    close(peer);
    ASSERT_TRUE(ev.state.WaitUntil([&] { return ev.closed; }));
}

// Bytes that arrive while a read notification still runs are presented
// after it: a short burst (its read presented by the socket layer's own
// thread) and a long one (whose end a worker presents).
TEST_F(IoSocketTest, BytesThatArriveWhileAReadIsPresentedFollowIt) {
    for (size_t burst : {size_t(10), size_t(1) << 20}) {
        SCOPED_TRACE(burst);
        CPeerListener listener;
        SockEvents ev;
        // The notification that consumes the last byte of the burst is the one that holds, whether
        // the burst came in one read or in many.
        ev.holdAt = burst;
        int peer = Connect(ev, listener);
        std::string data(burst, '\0');
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = char(i * 13 + i / 509);
        std::thread sender([&] { PeerSend(peer, data); });
        ASSERT_TRUE(ev.state.WaitUntil([&] { return ev.held; }));
        // Joined before the tail is sent, since two threads writing to the same descriptor could
        // mix their bytes.
        sender.join();
        PeerSend(peer, "tail");
        ev.release.store(true);
        // The 4 is the length of "tail", which can only be presented once the held notification
        // has returned.
        ASSERT_TRUE(ev.state.WaitUntil([&] { return ev.received.size() == burst + 4; }));
        EXPECT_TRUE(ev.received == data + "tail");
        close(peer);
        ASSERT_TRUE(ev.state.WaitUntil([&] { return ev.closed; }));
    }
}

// Urgent data ends a system read early at its mark with bytes still queued
// and no new edge to come: the bytes past it are presented all the same.
TEST_F(IoSocketTest, BytesPastAnUrgentMarkArePresented) {
    CPeerListener listener;
    SockEvents ev;
    ev.holdAt = 6;  // all that follows arrives while "before" is presented
    int peer = Connect(ev, listener);
    PeerSend(peer, "before");
    ASSERT_TRUE(ev.state.WaitUntil([&] { return ev.held; }));
    const std::string after(4000, 'a');
    PeerSend(peer, "mid");
    ASSERT_EQ(send(peer, "!", 1, MSG_OOB), 1);
    PeerSend(peer, after);
    // Released only after everything is queued behind the held read, so the layer has to go on
    // past the mark without a new arrival to prompt it.
    ev.release.store(true);
    // The urgent byte is inline or out of band, as the socket's options say.
    ASSERT_TRUE(ev.state.WaitUntil([&] {
        return ev.received == "beforemid" + after || ev.received == "beforemid!" + after;
    })) << ev.state.Read([&] { return ev.received.size(); });
    close(peer);
    ASSERT_TRUE(ev.state.WaitUntil([&] { return ev.closed; }));
}

// A stream of 7-byte messages cut by every buffer and read boundary, the
// last one half sent when the peer closes: every whole message is consumed
// in order, the half one is presented unconsumed, then the socket closes.
TEST_F(IoSocketTest, APeerClosingMidMessageLeavesThePartPresentedThenCloses) {
    // With the 3 extra bytes this makes streams of 24 and 280003 bytes, one small and one that
    // crosses many reads.
    for (size_t messages : {size_t(3), size_t(40000)}) {
        SCOPED_TRACE(messages);
        CPeerListener listener;
        SockEvents ev;
        ev.messageBytes = 7;
        int peer = Connect(ev, listener);
        std::string data;
        for (size_t i = 0; i < messages; ++i)
            data += std::string(7, char('A' + i % 26));
        // The sending thread also closes the descriptor, so the end of the stream comes directly
        // after "xyz".
        std::thread sender([&] {
            PeerSend(peer, data + "xyz");
            close(peer);
        });
        ASSERT_TRUE(ev.state.WaitUntil([&] { return ev.closed; }));
        sender.join();
        EXPECT_EQ(ev.received.size(), data.size());
        EXPECT_TRUE(ev.received == data);
        ASSERT_FALSE(ev.presented.empty());
        const std::string& last = ev.presented.back();
        // The last presentation may still begin with whole messages; only its final 3 bytes are
        // certain to be the unfinished one.
        EXPECT_EQ(last.substr(last.size() - 3), "xyz");
    }
}

// ---------------------------------------------------------------------------
// Sending

TEST_F(IoSocketTest, SendsLeaveInOrderWhenTheyQueueUpAndNotifiedBlocksReportInOrder) {
    // Small buffers on both sides keep the kernel from taking all the data, so sends pile up
    // inside the layer.
    CPeerListener listener(16, 4096);
    SockEvents ev;
    int peer = Connect(ev, listener, "", 4096, 4096);
    std::string expected;
    std::vector<std::string> notified;  // kept alive until written
    // One slot for each tenth message of 400. Without the reservation a growing vector could move
    // the strings while their data() pointers are still in use by pending sends.
    notified.reserve(40);
    for (uint32_t i = 0; i < 400; ++i) {
        std::string message(4 + (i * 37) % 5000, char('A' + i % 26));
        // Writes the index over the first four bytes, which makes messages with the same letter
        // differ and exposes a change of order.
        std::memcpy(&message[0], &i, 4);
        expected += message;
        // Messages 9, 19, 29 and so on ask for a notification and pass their index as the user
        // parameter. The rest are sent from a local string that is gone after the iteration, so
        // those sends cannot rely on it later.
        if (i % 10 == 9) {
            notified.push_back(message);
            ASSERT_TRUE(s_api.socketSendNotify(ev.sock, notified.back().data(),
                                               uint32_t(notified.back().size()), i));
        } else {
            ASSERT_TRUE(IoSocketSend(ev.sock, message.data(), uint32_t(message.size())));
        }
    }
    // The peer has read nothing yet, so some bytes must still be queued or being written;
    // otherwise the test would not cover queueing.
    EXPECT_GT(IoGetPerfCounter(IOPERF_SOCKET_BYTES_QUEUED) +
                  IoGetPerfCounter(IOPERF_SOCKET_BYTES_WRITING),
              0);
    EXPECT_TRUE(PeerRead(peer, expected.size()) == expected);
    ASSERT_TRUE(ev.state.WaitUntil([&] { return ev.written.size() == notified.size(); }));
    for (size_t i = 0; i < ev.written.size(); ++i) {
        // The notified messages were those with i % 10 == 9, so entry 0 carries 9 and entry 1
        // carries 19.
        EXPECT_EQ(ev.written[i].userParam, 10 * i + 9);
        // Equal counts mean the block was written in full; a block that fails reports 0 in
        // bytesToWrite, as the disconnect test shows.
        EXPECT_EQ(ev.written[i].bytesToWrite, ev.written[i].bytes);
        if (i) {
            EXPECT_GT(ev.written[i].ioId, ev.written[i - 1].ioId);
        }
    }
    close(peer);
    ASSERT_TRUE(ev.state.WaitUntil([&] { return ev.closed; }));
}

TEST_F(IoSocketTest, QueuedDataThatDoesNotMoveCutsTheConnection) {
    CTestClock clock(1000);
    CPeerListener listener(16, 4096);
    SockEvents ev;
    int peer = Connect(ev, listener, "B", 4096, 4096);  // the peer never reads
    // Taken as a baseline because the counter is compared before and after the cut.
    int32_t cuts = IoGetPerfCounter(IOPERF_CLOSED_BACKLOG);

    // Far more than the 4096-byte buffers are set to hold, so the write stays unfinished while the
    // peer does not read.
    std::string bulk(512 * 1024, 'b');
    ASSERT_TRUE(IoSocketSend(ev.sock, bulk.data(), uint32_t(bulk.size())));
    ASSERT_TRUE(NtSocketIsWriteWaiting(ev.sock));
    ASSERT_TRUE(IoSocketSend(ev.sock, "queued", 6));  // a block behind the stuck one

    clock.SetMs(1000 + 150000);  // the block is old enough, the socket is not
    ASSERT_TRUE(IoSocketSend(ev.sock, "more", 4));
    EXPECT_EQ(IoGetPerfCounter(IOPERF_CLOSED_BACKLOG), cuts);
    EXPECT_FALSE(ev.state.Read([&] { return ev.closed; }));

    // 180 seconds after the start the same kind of send triggers the cut. The send itself still
    // returns true; the cut shows in the counter and in the closed notification.
    clock.SetMs(1000 + 180000);
    EXPECT_TRUE(IoSocketSend(ev.sock, "cut", 3));
    EXPECT_EQ(IoGetPerfCounter(IOPERF_CLOSED_BACKLOG), cuts + 1);
    ASSERT_TRUE(ev.state.WaitUntil([&] { return ev.closed; }));
    EXPECT_TRUE(PeerSeesEnd(peer));
    close(peer);
}

TEST_F(IoSocketTest, DisconnectDuringAPendingSendFailsItThenCloses) {
    CPeerListener listener(16, 4096);
    SockEvents ev;
    int peer = Connect(ev, listener, "", 4096, 4096);
    std::string bulk(512 * 1024, 'd');
    ASSERT_TRUE(s_api.socketSendNotify(ev.sock, bulk.data(), uint32_t(bulk.size()), 77));
    ASSERT_TRUE(IoSocketSend(ev.sock, "behind", 6));
    ASSERT_TRUE(NtSocketIsWriteWaiting(ev.sock));

    // Switched on only now, through state, because the connection is live and its notifications
    // may run on other threads.
    ev.state.Change([&] { ev.sendWhenWritten = true; });
    IoSocketDisconnect(ev.sock, 1);
    ASSERT_TRUE(ev.state.WaitUntil([&] { return ev.closed; }));
    // One entry, not two: "behind" was sent without asking for a notification, so its loss is not
    // reported.
    ASSERT_EQ(ev.written.size(), 1u);
    EXPECT_EQ(ev.written[0].userParam, 77u);
    EXPECT_EQ(ev.written[0].bytesToWrite, 0u);
    EXPECT_FALSE(ev.sendResult);  // a send on the closed socket fails
    EXPECT_TRUE(PeerSeesEnd(peer));
    close(peer);
}

// ---------------------------------------------------------------------------
// Accepting

TEST(IoSocketProtocolTest, ProtocolByteOfInitialData) {
    // A non-zero first byte is itself the protocol. A first byte of 0 means the second byte is,
    // but only with at least 12 bytes: 2 + 10 gives 9, while 2 + 9 gives 0. The strings need
    // explicit lengths because they begin with a zero byte.
    struct Case {
        std::string data;
        uint32_t protocol;
    } cases[] = {
        {"", 0},
        {"A", 'A'},
        {std::string("\0\x09", 2) + std::string(10, 'x'), 9},
        {std::string("\0\x09", 2) + std::string(9, 'x'), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NtSocketProtocolOf(c.data.data(), uint32_t(c.data.size())), c.protocol)
            << c.data.size();
}

// Builds a 12-byte header: a zero byte, the protocol, a 2-byte size, then two 4-byte keys, all in
// the machine's own byte order. The size is written as given and need not match the real length,
// which lets tests build headers that must be refused.
std::string Header(uint8_t protocol, uint16_t size, uint32_t key1, uint32_t key2) {
    std::string h(12, '\0');
    h[1] = char(protocol);
    std::memcpy(&h[2], &size, 2);
    std::memcpy(&h[4], &key1, 4);
    std::memcpy(&h[8], &key2, 4);
    return h;
}

// Serves only as an address for the lookup to return; the lookup test does not have it called.
uint32_t DummyHandler(NtConn*, uint32_t, void*, uintptr_t*) {
    return 0;
}

TEST(IoSocketConnHashTest, FirstBytesChooseTheHandler) {
    // The table outlives the test, so each entry added here is removed again below and the table
    // is checked to be empty at the end.
    NtConnHashAdd('A', 0, 0, CONNHASH_FLAGS_IGNORE, DummyHandler);
    NtConnHashAdd(9, 0, 0x22, CONNHASH_FLAGS_IGNORE, DummyHandler);
    NtConnHashAdd(9, 5, 0x33, CONNHASH_FLAGS_IGNORE, DummyHandler);
    struct Case {
        std::string data;
        bool match;
        uint32_t key1, header;
    } cases[] = {
        {"", false, 0, 0},
        {"Axyz", true, 0, 1},
        {"B", false, 0, 0},
        {Header(9, 12, 1234, 0x22), true, 1234, 12},  // key 1 of 0 matches any
        {Header(9, 14, 5, 0x33) + "..", true, 5, 14},
        {Header(9, 12, 6, 0x33), false, 0, 0},  // key 1 differs
        {Header(9, 11, 0, 0x22), false, 0, 0},  // header below 12
        {Header(9, 13, 0, 0x22), false, 0, 0},  // header longer than the data
        {Header(9, 12, 0, 0x22).substr(0, 11), false, 0, 0},
    };
    for (const Case& c : cases) {
        NtConnHashMatch match;
        bool found = NtConnHashLookup(reinterpret_cast<const uint8_t*>(c.data.data()),
                                      uint32_t(c.data.size()), &match);
        EXPECT_EQ(found, c.match) << c.data.size();
        if (found) {
            EXPECT_EQ(match.key1, c.key1);
            // The header is the number of leading bytes that belong to the key: 1 for a plain
            // protocol byte, or the size field for the long form, as with 14 above.
            EXPECT_EQ(match.header, c.header);
            EXPECT_EQ(match.proc, DummyHandler);
        }
    }
    EXPECT_TRUE(NtConnHashRemove('A', 0, 0));
    EXPECT_TRUE(NtConnHashRemove(9, 0, 0x22));
    EXPECT_TRUE(NtConnHashRemove(9, 5, 0x33));
    EXPECT_FALSE(NtConnHashRemove(9, 5, 0x33));
    EXPECT_TRUE(NtConnHashIsEmpty());
}

// What AcceptNotify saw. acceptedData holds its own copy of the bytes, because the stored
// IoSocketInfo has only a pointer to them.
struct AcceptRecord {
    CTestState state;
    std::vector<IoSocketInfo> accepted;
    std::vector<std::string> acceptedData;
    std::string received;
    NtConn* sock = nullptr;
    bool closed = false;
    uint32_t consumeOnAccept = 0;
};
// Accepted connections bring no user data of the test's own, so AcceptNotify finds the record
// here. It must be set before a port listens and stay set until shutdown is over.
AcceptRecord* s_accept = nullptr;

uint32_t AcceptNotify(NtConn* conn, uint32_t code, void* info, uintptr_t* userData) {
    AcceptRecord* rec = s_accept;
    switch (code) {
        case NOTIFY_SOCKET_ACCEPTED: {
            auto* sockInfo = static_cast<IoSocketInfo*>(info);
            // Tells the layer how many of the bytes after the key are used up; the remainder comes
            // back through the read notification.
            sockInfo->consumed = rec->consumeOnAccept;
            rec->state.Change([&] {
                rec->accepted.push_back(*sockInfo);
                rec->acceptedData.emplace_back(reinterpret_cast<const char*>(sockInfo->data),
                                               sockInfo->bytes);
                rec->sock = conn;
            });
            *userData = 0x5a;
            return 1;
        }
        case NOTIFY_SOCKET_READ: {
            // The value stored at accept must come back unchanged with each read, which shows that
            // the slot belongs to the connection.
            EXPECT_EQ(*userData, 0x5au);
            auto* read = static_cast<IoSocketReadInfo*>(info);
            read->consumed = read->bytes;
            rec->state.Change(
                [&] { rec->received.append(reinterpret_cast<char*>(read->buffer), read->bytes); });
            return 1;
        }
        case NOTIFY_SOCKET_CLOSED:
            // Same order as in TestNotify: delete first, then report closed, so a test that sees
            // closed knows the deletion is done.
            IoSocketDelete(conn);
            rec->state.Change([&] { rec->closed = true; });
            return 0;
        default:
            ADD_FAILURE() << "unexpected code " << code;
            return 0;
    }
}

class IoSocketAcceptTest : public IoSocketTest {
protected:
    void SetUp() override {
        IoSocketTest::SetUp();
        s_accept = &m_record;
        NtConnHashAdd('A', 0, 0, CONNHASH_FLAGS_IGNORE, AcceptNotify);
        NtConnHashAdd(9, 0, 0x22, CONNHASH_FLAGS_IGNORE, AcceptNotify);
        // Port 0 picks a free port, read back below. The null handler means the first bytes of
        // each connection choose one, so the handlers are registered before the port opens.
        m_port = NtSocketListen(0, nullptr, 0, 0, LOOPBACK);
        ASSERT_NE(m_port, nullptr);
        m_number = uint16_t(NtSocketListenGetPort(m_port));
        ASSERT_NE(m_number, 0);
    }
    void TearDown() override {
        // Stops new connections first, then removes the handlers. s_accept is cleared only after
        // the base class has shut the layer down, since notifications can still use it until then.
        NtSocketListenClose(m_port);
        NtConnHashRemove('A', 0, 0);
        NtConnHashRemove(9, 0, 0x22);
        IoSocketTest::TearDown();
        s_accept = nullptr;
    }
    AcceptRecord m_record;
    NtListenPort* m_port = nullptr;
    uint16_t m_number = 0;
};

TEST_F(IoSocketAcceptTest, TheFirstByteSelectsTheHandlerWhichGetsTheRestOfTheData) {
    // "Ahello" loses its key byte 'A', so accept is given "hello"; consuming 2 of that leaves
    // "llo" for the read notification.
    m_record.consumeOnAccept = 2;
    int client = PeerConnect(m_number);
    PeerSend(client, "Ahello");
    ASSERT_TRUE(m_record.state.WaitUntil([&] { return m_record.received == "llo"; }));
    ASSERT_EQ(m_record.accepted.size(), 1u);
    const IoSocketInfo& info = m_record.accepted[0];
    EXPECT_EQ(info.protocol, uint32_t('A'));
    EXPECT_EQ(info.localPort, m_number);
    EXPECT_EQ(m_record.acceptedData[0], "hello");
    EXPECT_EQ(info.remoteAddress.address, htonl(LOOPBACK));

    EXPECT_TRUE(IoSocketSend(m_record.sock, "reply", 5));
    EXPECT_EQ(PeerRead(client, 5), "reply");
    close(client);
    ASSERT_TRUE(m_record.state.WaitUntil([&] { return m_record.closed; }));
}

TEST_F(IoSocketAcceptTest, AHeaderWithKeysSelectsTheHandler) {
    int client = PeerConnect(m_number);
    PeerSend(client, Header(9, 12, 77, 0x22) + "xy");
    ASSERT_TRUE(m_record.state.WaitUntil([&] { return m_record.accepted.size() == 1; }));
    EXPECT_EQ(m_record.accepted[0].protocol, 9u);
    // The handler was registered with key 1 of 0, which matches any value, so the 77 from the
    // header is passed on.
    EXPECT_EQ(m_record.accepted[0].key1, 77u);
    EXPECT_EQ(m_record.accepted[0].key2, 0x22u);
    EXPECT_EQ(m_record.acceptedData[0], "xy");
    close(client);
    ASSERT_TRUE(m_record.state.WaitUntil([&] { return m_record.closed; }));
}

TEST_F(IoSocketAcceptTest, UnmatchedFirstBytesCloseTheConnection) {
    int32_t unmatched = IoGetPerfCounter(IOPERF_ACCEPT_UNMATCHED);
    // Both inputs close the connection, but for different reasons: 'Z' forms a key with no
    // handler, while a header size of 11 is below 12 and forms no key. Only the first raises the
    // counter, hence + 1 below.
    const std::string inputs[] = {"Zebra", Header(9, 11, 0, 0x22) + "x"};
    for (const std::string& input : inputs) {
        int client = PeerConnect(m_number);
        PeerSend(client, input);
        EXPECT_TRUE(PeerSeesEnd(client));
        close(client);
    }
    // Only bytes that form a key are looked up (and counted when unmatched).
    EXPECT_EQ(IoGetPerfCounter(IOPERF_ACCEPT_UNMATCHED), unmatched + 1);
    EXPECT_TRUE(m_record.accepted.empty());
}

TEST_F(IoSocketAcceptTest, APortWithAHandlerReportsEachConnectionAtOnce) {
    CTestClock clock(5000);
    NtListenPort* port = NtSocketListen(0, AcceptNotify, 0, 0, LOOPBACK);
    ASSERT_NE(port, nullptr);
    uint16_t number = uint16_t(NtSocketListenGetPort(port));
    int client = PeerConnect(number);
    // Nothing has been sent yet: the accept is reported on connection alone, with 0 bytes.
    ASSERT_TRUE(m_record.state.WaitUntil([&] { return m_record.accepted.size() == 1; }));
    EXPECT_EQ(m_record.accepted[0].localPort, number);
    EXPECT_EQ(m_record.accepted[0].bytes, 0u);
    // Its handler is known: no first-data time-out applies.
    clock.SetMs(5000 + 20000);
    ExeTimerWake();
    PeerSend(client, "data");
    ASSERT_TRUE(m_record.state.WaitUntil([&] { return m_record.received == "data"; }));
    close(client);
    ASSERT_TRUE(m_record.state.WaitUntil([&] { return m_record.closed; }));
    // The fixture closes only its own port, so this second one is closed here.
    NtSocketListenClose(port);
}

// Waits until the counter reaches value (or gives up after the safety limit).
bool WaitCounter(unsigned id, int32_t value) {
    // Polls because the connections it is used for reach no handler that could signal the test.
    // The limit counts rounds, not time, and >= accepts a counter that has already moved past the
    // value.
    for (long i = 0; i < 100000000 && IoGetPerfCounter(id) < value; ++i)
        std::this_thread::yield();
    return IoGetPerfCounter(id) >= value;
}

TEST_F(IoSocketAcceptTest, AConnectionThatSendsNothingForTenSecondsIsClosed) {
    CTestClock clock(5000);
    int32_t accepted = IoGetPerfCounter(IOPERF_ACCEPTED);
    int32_t closed = IoGetPerfCounter(IOPERF_CLOSED_FIRST_DATA);
    int client = PeerConnect(m_number);
    // The clock may move only once the connection is accepted; moved earlier, the ten seconds
    // would start from the later time and not run out.
    ASSERT_TRUE(WaitCounter(IOPERF_ACCEPTED, accepted + 1));

    clock.SetMs(5000 + 10000);
    ExeTimerWake();
    ASSERT_TRUE(WaitCounter(IOPERF_CLOSED_FIRST_DATA, closed + 1));
    EXPECT_TRUE(PeerSeesEnd(client));
    close(client);
}

TEST(IoSocketDeathTest, SendWithoutDataAsserts) {
    // The threadsafe style runs the test program anew for the child, which matters because a plain
    // fork copies only the calling thread of a process that may have others.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The connection pointer is a made-up value, so the check for null data has to come before the
    // connection is touched. A crash on the pointer would also end the child, but without "data"
    // in its output, and the test would fail.
    EXPECT_DEATH(
        {
            NtSocketRegister();
            IoSocketSend(reinterpret_cast<NtConn*>(8), nullptr, 1);
        },
        "data");
}

}  // namespace
