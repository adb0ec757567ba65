// The socket layer of the completion-queue back end: outgoing IPv4 TCP
// connections with initial data and a time-out, the receive path into the
// 1460-byte buffer of each socket record, ordered send blocks with the
// backlog cut, listen ports with the first-byte handler table, and the
// "NtListen" thread, which runs the epoll reactor of every socket, accepts,
// and enforces connect time-outs.
//
// Invariants:
// - Every descriptor is non-blocking and close-on-exec; sends use
//   MSG_NOSIGNAL. A socket record's descriptor is closed only when the
//   record's last reference goes, under the record's lock, so a reused
//   descriptor number can never receive another connection's I/O.
//   "Closing" a socket before that (disconnect, cancel, time-out, errors)
//   only marks it closed (m_handle = -1), shuts it down and posts the
//   failures of its pending operations itself, since the reactor sees no
//   event for them.
// - Each operation reaches a worker exactly once: a pending read, write or
//   connect is either completed by the reactor or failed by the closer,
//   whichever clears its pending mark under the record's lock first.
// - One read at most is outstanding per socket; only the head block of
//   opList is ever being written, so bytes leave in order.
// - Records stay registered with epoll until their descriptor is closed;
//   their memory is freed by the reactor between two batches of events
//   (the graveyard), so an event taken before the close never touches
//   freed memory.
// - Lock order: socket lock, then accept lock, then a record's lock.
//   Notify procedures run with no lock held, except NOTIFY_SOCKET_ACCEPTED
//   for ports with a handler, which runs on the listen thread under the
//   socket lock.
// - A read that waited is presented by the listen thread itself (one read,
//   then bytes that keep coming go to a worker), under the workers' rule
//   that nothing there waits. A read that took less than it had room for
//   emptied the system's queue: the next one waits for the reactor without
//   asking the system, unless the reactor saw bytes come meanwhile
//   (m_readEdge), or the stream end or urgent data (m_readOn: a read
//   stops short at the urgent mark with bytes still queued).
#include "Base/Os/Linux/Exe/Nt/NtSocket.h"

#include "Base/Os/Clock.h"
#include "Base/Os/ErrDump.h"
#include "Base/Os/ExeTimer.h"
#include "Base/Os/Linux/Exe/ExeInternal.h"
#include "Base/Os/Thread.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Time.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <shared_mutex>

namespace {

constexpr uint32_t SEND_BLOCK_MIN_BYTES = 4096;
constexpr uint32_t BACKLOG_BLOCK_MS = 120000;
constexpr uint32_t BACKLOG_SOCKET_MS = 180000;
constexpr uint32_t FIRST_DATA_MS = 10000;
constexpr int32_t FIRST_DATA_MIN_WAIT_MS = 2000;
constexpr int LISTEN_POLL_MS = 250;
constexpr int LISTEN_BACKLOG = 200;
constexpr int REACTOR_EVENTS = 64;
// Bytes a read takes from the system beyond the receive buffer: they are
// presented to the notify procedure in buffer-sized steps without another
// system call, so bulk transfers cost one read per 64 KB, not per segment.
constexpr uint32_t STAGING_BYTES = 65536;

struct NtSock;

struct NtSockOpRead : NtOp {
    IoSocketReadInfo m_read{};
};

struct NtSockOpWrite : NtOp {
    ~NtSockOpWrite() override {
        MemFree(m_data);
    }
    uint32_t m_created = 0;
    uint32_t m_capacity = 0;
    IoSocketWriteInfo m_info{};
    uint32_t m_sent = 0;        // bytes of this block already taken by the system
    uint8_t* m_data = nullptr;  // own data area; null for a block of socketSendNotify
};

struct NtSockOpConnect : NtOp {
    ~NtSockOpConnect() override {
        MemFree(m_data);
    }
    uint32_t m_cancelId = 0;
    IoAddress m_address{};
    IoNotifyProc m_notifyProc = nullptr;
    uintptr_t m_userData = 0;
    uint32_t m_deadline = 0;
    uint32_t m_bytesSent = 0;
    NtSock* m_sock = nullptr;
    uint8_t* m_data = nullptr;  // copy of the initial data
    uint32_t m_dataBytes = 0;
};

struct NtSock : NtConn {
    TLink<NtSock> m_awaitLink;  // awaiting first data (accepted connections only)
    uint32_t m_protocol = 0;
    std::atomic<IoNotifyProc> m_notifyProc{nullptr};
    uint32_t m_held = 0;
    NtSockOpRead m_opRead;
    std::atomic<uint32_t> m_sendBlockSize{0};
    uint32_t m_created = 0;
    // Linux state, under m_lock.
    int m_fd = -1;                      // open until the last reference
    std::atomic<bool> m_closed{false};  // m_handle == -1, readable without the lock
    bool m_readPending = false;         // the read waits for data
    // The reactor saw bytes come while no read waited; cleared by each read.
    bool m_readEdge = false;
    // The reactor saw the peer end the stream, the connection fail, or
    // urgent data: the end, or the bytes past the urgent mark (where the
    // system ends a read early), are found only by reading on, however short
    // the last read was.
    bool m_readOn = false;
    bool m_connectPending = false;            // the connect waits for its answer
    NtSockOpWrite* m_writePending = nullptr;  // the head block waits for room
    NtSockOpConnect* m_connectOp = nullptr;
    // Read state, owned by the one outstanding read.
    bool m_drained = false;  // the last read took less than it had room for
    uint32_t m_staged = 0;
    uint32_t m_stagedPos = 0;
    uint8_t m_buffer[IO_SOCKET_BUFFER_BYTES];
    uint8_t m_staging[STAGING_BYTES];
};

struct ConnHashEntry {
    uint32_t m_protocol;
    uint32_t m_key1;
    uint32_t m_key2;
    uint32_t m_flags;
    THashLink<ConnHashEntry> m_link;
    IoNotifyProc m_notifyProc;
};

}  // namespace

struct NtListenPort {
    TLink<NtListenPort> m_link;
    int m_sock = -1;
    uint32_t m_bindAddress = 0;
    uint32_t m_port = 0;
    IoNotifyProc m_notifyProc = nullptr;
    uint32_t m_closing = 0;
};

// The socket lock and what it guards.
static CCritSect s_socketLock;
static TList<NtOp> s_connectList(ListMemberOffset(&NtOp::m_link));  // sorted by deadline
static TList<NtListenPort> s_listenList(ListMemberOffset(&NtListenPort::m_link));
// Counts changes of the listen set; read once by the listen thread before it
// takes the lock, hence atomic.
static std::atomic<uint32_t> s_listenChange{0};
static HThread s_listenThread = nullptr;
static std::atomic<bool> s_listenRunning{false};
static int s_epoll = -1;
static int s_wakeFd = -1;
// The accept lock and the connections awaiting their first data.
static CCritSect s_acceptLock;
static TList<NtSock> s_awaitList(ListMemberOffset(&NtSock::m_awaitLink));
static ExeTimer* s_firstDataTimer = nullptr;

static std::atomic<uint32_t> s_nextConnectCancelId{1};

// Connect operations not yet finished by a worker (the drain waits for 0).
static std::mutex s_connectsLock;
static std::condition_variable s_connectsDone;
static unsigned s_connectsOutstanding = 0;

// Records deleted while the reactor may still hold an event naming them.
static std::mutex s_graveLock;
static TArray<NtSock*> s_graveyard;
static bool s_reactorActive = false;

// Created times, deadlines and the send backlog run on the process clock.
static uint32_t Now() {
    return TimeGetRealMs();
}

static void ConnectsAdd(int delta) {
    std::lock_guard<std::mutex> lock(s_connectsLock);
    s_connectsOutstanding += delta;
    if (!s_connectsOutstanding)
        s_connectsDone.notify_all();
}

static void AbortiveClose(int fd) {
    linger lin{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &lin, sizeof(lin));
    close(fd);
}

static void SetBufferSizes(int fd, uint32_t sendBufferSize, uint32_t receiveBufferSize) {
    if (sendBufferSize) {
        int size = int(sendBufferSize);
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof(size));
    }
    if (receiveBufferSize) {
        int size = int(receiveBufferSize);
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
    }
}

static void AddressFromSockaddr(IoAddress* addr, const sockaddr_in& sin) {
    std::memset(addr, 0, sizeof(*addr));
    addr->family = AF_INET;
    addr->port = sin.sin_port;
    addr->address = sin.sin_addr.s_addr;
}

static void PeerAddress(int fd, IoAddress* addr) {
    sockaddr_in sin{};
    socklen_t len = sizeof(sin);
    std::memset(addr, 0, sizeof(*addr));
    if (fd >= 0 && getpeername(fd, reinterpret_cast<sockaddr*>(&sin), &len) == 0 &&
        sin.sin_family == AF_INET)
        AddressFromSockaddr(addr, sin);
}

static NtSock* AsSock(NtConn* conn) {
    ASSERT_TEXT(conn && conn->m_ioType == NT_SOCKET, "sock->ioType == NT_SOCKET");
    return static_cast<NtSock*>(conn);
}

// ---------------------------------------------------------------------------
// Records

static NtSock* SockCreate(int fd, uint32_t protocol, IoNotifyProc notifyProc) {
    NtSock* sock = new NtSock;
    sock->m_ioType = NT_SOCKET;
    sock->m_fd = fd;
    sock->m_handle = fd;
    sock->m_closed.store(fd < 0);
    sock->m_protocol = protocol;
    sock->m_notifyProc.store(notifyProc);
    sock->m_opRead.m_opType = OP_SOCKET_READ;
    sock->m_created = Now();
    IoPerfCounterAdd(IOPERF_SOCKETS_ALIVE, 1);
    return sock;
}

static void SockFree(NtSock* sock) {
    {
        std::lock_guard<std::mutex> lock(s_graveLock);
        if (s_reactorActive) {
            s_graveyard.Add(sock);
            return;
        }
    }
    delete sock;
}

static void FreeGraveyard() {
    TArray<NtSock*> dead;
    {
        std::lock_guard<std::mutex> lock(s_graveLock);
        dead = std::move(s_graveyard);
    }
    for (NtSock* sock : dead)
        delete sock;
}

// Closes the descriptor for good (record locked).
static void CloseDescriptorLocked(NtSock* sock) {
    if (sock->m_fd < 0)
        return;
    if (s_epoll >= 0)
        epoll_ctl(s_epoll, EPOLL_CTL_DEL, sock->m_fd, nullptr);
    AbortiveClose(sock->m_fd);
    sock->m_fd = -1;
}

// Hands every pending operation to the workers as failed (record locked).
static void FailPendingLocked(NtSock* sock) {
    if (sock->m_readPending) {
        sock->m_readPending = false;
        NtPost(sock, &sock->m_opRead, 0);
    }
    if (NtSockOpWrite* block = sock->m_writePending) {
        sock->m_writePending = nullptr;
        block->m_info.bytesToWrite = 0;
        NtPost(sock, block, 0);
    }
    if (sock->m_connectPending) {
        sock->m_connectPending = false;
        NtPost(sock, sock->m_connectOp, 0);
    }
}

// Marks the socket closed (record locked); true when it was open.
static bool DisconnectLocked(NtSock* sock) {
    if (sock->m_handle < 0)
        return false;
    sock->m_handle = -1;
    sock->m_closed.store(true);
    // The peer learns at once; the descriptor itself lives on until the last
    // reference, and its close then resets the connection.
    shutdown(sock->m_fd, SHUT_RDWR);
    FailPendingLocked(sock);
    return true;
}

static void SockDestroy(NtSock* sock) {
    {
        CCritSectLock lock(sock->m_lock);
        sock->m_handle = -1;
        sock->m_closed.store(true);
        CloseDescriptorLocked(sock);
    }
    IoPerfCounterAdd(IOPERF_SOCKETS_ALIVE, -1);
    if (sock->m_awaitLink.IsLinked()) {
        CCritSectLock lock(s_acceptLock);
        sock->m_awaitLink.Unlink();
    }
    ASSERT_TEXT(!sock->m_opRead.m_signalComplete, "!signalComplete");
    SockFree(sock);
}

static void SlotSocketDelete(NtConn* conn) {
    if (conn->m_ioType != NT_SOCKET) {
        // Not a socket record, or one deleted already: its other fields mean
        // nothing here, so no notify procedure is shown.
        LogMsg(LOG_ERROR, "NtSocketDelete %u %p", conn->m_ioType, (void*)nullptr);
        return;
    }
    conn->m_ioType = NT_DELETED;
    SockDestroy(static_cast<NtSock*>(conn));
}

// The record's last reference went.
static void SockLastReference(NtConn* conn) {
    NtSock* sock = static_cast<NtSock*>(conn);
    IoNotifyProc proc = nullptr;
    {
        CCritSectLock lock(sock->m_lock);
        if (sock->m_refCount.load() != 0) {
            // A send took a reference after the count reached 0; its block
            // now fails on the closed socket and the next last reference
            // finishes the job.
            DisconnectLocked(sock);
            return;
        }
        sock->m_handle = -1;
        sock->m_closed.store(true);
        proc = sock->m_notifyProc.exchange(nullptr);
        CloseDescriptorLocked(sock);
    }
    if (proc)
        proc(sock, NOTIFY_SOCKET_CLOSED, nullptr, &sock->m_userData);
    else
        SlotSocketDelete(sock);
}

// ---------------------------------------------------------------------------
// Reading

// One system read into the free part of the buffer and the staging area
// (record locked): the system's result, with errno set when it is < 0.
// A read that takes less than it has room for leaves the system's queue
// empty; bytes that come after it raise an edge the reactor sees, so the
// next read need not ask the system first (m_drained, m_readEdge), unless
// the stream has ended or carries urgent data (m_readOn: the end may have
// come with the bytes, and its edge was taken before them; a read stops at
// the urgent mark with bytes left).
static ssize_t ReadvLocked(NtSock* sock) {
    uint32_t room = IO_SOCKET_BUFFER_BYTES - sock->m_held;
    iovec iov[2] = {
        {sock->m_buffer + sock->m_held, room},
        {sock->m_staging, STAGING_BYTES},
    };
    sock->m_readEdge = false;
    ssize_t n;
    do
        n = readv(sock->m_fd, iov, 2);
    while (n < 0 && errno == EINTR);
    sock->m_drained = n > 0 && uint32_t(n) < room + STAGING_BYTES;
    return n;
}

// Reads (record locked, the read's reference held). Bytes that came are
// returned for the caller to present (the reference goes with them);
// otherwise the read waits for the reactor, or its end (the peer closed, an
// error) is posted, and 0 is returned.
static uint32_t ReadLocked(NtSock* sock) {
    ssize_t n = ReadvLocked(sock);
    if (n > 0)
        return uint32_t(n);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        sock->m_readPending = true;
    else
        NtPost(sock, &sock->m_opRead, 0);
    return 0;
}

// As ReadLocked, with the bytes that came posted to a worker.
static void IssueReadLocked(NtSock* sock) {
    if (uint32_t bytes = ReadLocked(sock))
        NtPost(sock, &sock->m_opRead, bytes);
}

static void StartReading(NtSock* sock) {
    CCritSectLock lock(sock->m_lock);
    if (sock->m_handle < 0 || sock->m_readPending)
        return;
    sock->m_refCount.fetch_add(1);
    IssueReadLocked(sock);
}

// Presents the received bytes of an accepted connection whose handler is
// chosen by them.
static uint32_t DispatchFirstData(NtSock* sock) {
    IoSocketReadInfo& read = sock->m_opRead.m_read;
    ASSERT_TEXT(read.buffer == sock->m_buffer, "sock->opRead.read.buffer == sock->buffer");
    ASSERT_TEXT(read.bytes, "sock->opRead.read.bytes");
    NtConnHashMatch match{};
    bool found = NtConnHashLookup(read.buffer, read.bytes, &match);
    IoNotifyProc proc = found ? match.proc : nullptr;
    sock->m_notifyProc.store(proc);
    if (!proc)
        return 0;
    {
        CCritSectLock lock(s_acceptLock);
        sock->m_awaitLink.Unlink();
        if (sock->m_closed.load()) {
            sock->m_notifyProc.store(nullptr);
            return 0;
        }
    }
    IoSocketInfo info{};
    PeerAddress(sock->m_fd, &info.remoteAddress);
    info.protocol = match.protocol;
    info.key1 = match.key1;
    info.key2 = match.key2;
    info.localPort = uint32_t(sock->m_userData & 0xffff);
    info.data = read.buffer + match.header;
    info.bytes = read.bytes - match.header;
    sock->m_userData = 0;
    sock->m_protocol = match.protocol;
    if (!proc(sock, NOTIFY_SOCKET_ACCEPTED, &info, &sock->m_userData))
        return 0;
    uint32_t used = match.header + info.consumed;
    if (read.bytes > used) {
        read.buffer += used;
        read.bytes -= used;
        read.consumed = 0;
        if (!proc(sock, NOTIFY_SOCKET_READ, &read, &sock->m_userData))
            return 0;
    }
    read.consumed += used;
    return 1;
}

static uint32_t DispatchRead(NtSock* sock) {
    if (IoNotifyProc proc = sock->m_notifyProc.load())
        return proc(sock, NOTIFY_SOCKET_READ, &sock->m_opRead.m_read, &sock->m_userData);
    return DispatchFirstData(sock);
}

// Presents newly arrived bytes (count in the buffer, the rest staged);
// true when reading goes on.
static bool DeliverReceived(NtSock* sock, uint32_t count) {
    for (;;) {
        sock->m_held += count;
        uint32_t given = sock->m_held;
        sock->m_opRead.m_read = IoSocketReadInfo{0, 0, sock->m_buffer, given, 0};
        if (!DispatchRead(sock))
            return false;
        uint32_t consumed = sock->m_opRead.m_read.consumed;
        uint32_t remaining = given - consumed;
        sock->m_held = remaining;
        if (remaining) {
            if (remaining > IO_SOCKET_BUFFER_BYTES || given > IO_SOCKET_BUFFER_BYTES) {
                LogMsg(LOG_ERROR, "SocketDispatchRead error for %p: %d %d %d\r\n",
                       (void*)sock->m_notifyProc.load(), int(remaining), int(given), int(consumed));
                return false;
            }
            std::memmove(sock->m_buffer, sock->m_buffer + consumed, remaining);
        }
        uint32_t staged = sock->m_staged - sock->m_stagedPos;
        if (!staged)
            return sock->m_held < IO_SOCKET_BUFFER_BYTES;
        // Bytes read past the buffer: presented like a following read, as
        // long as the socket is open.
        if (sock->m_closed.load())
            return false;
        uint32_t room = IO_SOCKET_BUFFER_BYTES - sock->m_held;
        if (!room)
            return false;  // a full buffer the handler did not consume from
        count = staged < room ? staged : room;
        std::memcpy(sock->m_buffer + sock->m_held, sock->m_staging + sock->m_stagedPos, count);
        sock->m_stagedPos += count;
    }
}

// Reads again on this thread while data keeps coming (at most `rounds`
// presentations in all, so one busy socket cannot hold a worker or the
// reactor: past them, bytes that come go to a worker); only when the system
// has nothing, the read waits for the reactor. Returns the bytes read, or 0
// when the read was handed on (its reference then moves to that read) or
// reading ended.
constexpr unsigned READ_INLINE_ROUNDS = 64;
// The reactor presents one read itself: a request and its answer then cost
// no hand-over to a worker, and a socket that keeps sending moves on to one.
constexpr unsigned READ_REACTOR_ROUNDS = 1;
static uint32_t ReadAgainInline(NtSock* sock, unsigned round, unsigned rounds, bool* handedOn) {
    CCritSectLock lock(sock->m_lock);
    *handedOn = false;
    if (sock->m_handle < 0 || sock->m_readPending)
        return 0;
    if (sock->m_drained && !sock->m_readEdge && !sock->m_readOn) {
        // The last read emptied the system's queue and nothing came since.
        sock->m_refCount.fetch_add(1);
        sock->m_readPending = true;
        *handedOn = true;
        return 0;
    }
    if (round >= rounds) {
        sock->m_refCount.fetch_add(1);
        IssueReadLocked(sock);
        *handedOn = true;
        return 0;
    }
    ssize_t n = ReadvLocked(sock);
    if (n > 0)
        return uint32_t(n);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        sock->m_refCount.fetch_add(1);
        sock->m_readPending = true;
        *handedOn = true;
    }
    return 0;  // the peer closed or the read failed: reading ends
}

// Presents the bytes of a finished read and reads on (at most `rounds`
// presentations on this thread), then drops the read's reference.
static void PresentRead(NtSock* sock, uint32_t bytes, unsigned rounds) {
    for (unsigned round = 1; bytes; ++round) {
        uint32_t room = IO_SOCKET_BUFFER_BYTES - sock->m_held;
        uint32_t inBuffer = bytes < room ? bytes : room;
        sock->m_staged = bytes - inBuffer;
        sock->m_stagedPos = 0;
        if (!DeliverReceived(sock, inBuffer))
            break;
        bool handedOn;
        bytes = ReadAgainInline(sock, round, rounds, &handedOn);
    }
    NtRelease(sock);
}

static bool OnSocketRead(NtConn* conn, NtOp*, uint32_t bytes) {
    PresentRead(AsSock(conn), bytes, READ_INLINE_ROUNDS);
    return false;
}

// ---------------------------------------------------------------------------
// Writing

// Sends what the system takes of a queued block ahead of its turn (record
// locked): bytes go out in opList order all the same, and the block later
// completes without a system call. False when the system takes no more.
static bool PresendLocked(NtSock* sock, NtSockOpWrite* block) {
    const uint8_t* data = static_cast<const uint8_t*>(block->m_info.buffer);
    uint32_t used = block->m_info.bytes;
    while (block->m_sent < used) {
        ssize_t n = send(sock->m_fd, data + block->m_sent, used - block->m_sent,
                         MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;  // full, or an error the block meets again when issued
        block->m_sent += uint32_t(n);
    }
    return true;
}

// Writes what the system takes of the head block (record locked). Once all
// of it is gone the block is posted as finished, or, with doneInline, left
// for the caller to complete (*doneInline set); otherwise it waits for room.
// False on a hard failure.
static bool ContinueWriteLocked(NtSock* sock, NtSockOpWrite* block, bool* doneInline = nullptr) {
    const uint8_t* data = static_cast<const uint8_t*>(block->m_info.buffer);
    uint32_t used = block->m_info.bytes;
    for (;;) {
        if (block->m_sent == used) {
            if (doneInline) {
                *doneInline = true;
                return true;
            }
            NtPost(sock, block, used);
            // Fill the system's buffer from the blocks behind while there is
            // room, so one wake-up moves as much as it can.
            for (NtOp* op = sock->m_opList.Next(block); op; op = sock->m_opList.Next(op)) {
                if (!PresendLocked(sock, static_cast<NtSockOpWrite*>(op)))
                    break;
            }
            return true;
        }
        ssize_t n = send(sock->m_fd, data + block->m_sent, used - block->m_sent,
                         MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) {
            block->m_sent += uint32_t(n);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            sock->m_writePending = block;
            return true;
        }
        block->m_info.bytesToWrite = 0;
        DisconnectLocked(sock);
        NtPost(sock, block, 0);
        return false;
    }
}

// Starts writing the block that reached the head of opList (record locked).
static bool IssueBlockLocked(NtSock* sock, NtSockOpWrite* block, bool* doneInline = nullptr) {
    uint32_t used = block->m_info.bytes;
    IoPerfCounterAdd(IOPERF_SOCKET_BYTES_QUEUED, -int32_t(used));
    IoPerfCounterAdd(IOPERF_SOCKET_BYTES_WRITING, int32_t(used));
    block->m_opType = OP_SOCKET_WRITE;
    if (sock->m_handle < 0) {
        block->m_info.bytesToWrite = 0;
        NtPost(sock, block, 0);
        return false;
    }
    return ContinueWriteLocked(sock, block, doneInline);
}

static NtSockOpWrite* NewBlockLocked(NtSock* sock, uint32_t capacity, uint32_t now) {
    NtSockOpWrite* block = new NtSockOpWrite;
    block->m_opType = OP_QUEUED_SOCKET_WRITE;
    block->m_ioId = NtNextIoId(sock);
    block->m_pending = 1;
    block->m_created = now;
    block->m_capacity = capacity;
    block->m_info.ioId = block->m_ioId;
    sock->m_opList.LinkTail(block);
    sock->m_refCount.fetch_add(1);
    return block;
}

// Queues bytes behind the blocks already there (record locked). Returns the
// block that received the last of them, or null when the backlog rule cut
// the connection.
static NtSockOpWrite* AppendLocked(NtSock* sock, const uint8_t* data, uint32_t bytes) {
    uint32_t now = Now();
    NtSockOpWrite* firstQueued = nullptr;
    for (NtOp* op = sock->m_opList.Head(); op; op = sock->m_opList.Next(op)) {
        if (op->m_opType == OP_QUEUED_SOCKET_WRITE) {
            firstQueued = static_cast<NtSockOpWrite*>(op);
            break;
        }
    }
    if (firstQueued) {
        int32_t blockAge = ExeTimeDiff(now, firstQueued->m_created);
        int32_t sockAge = ExeTimeDiff(now, sock->m_created);
        if (blockAge >= int32_t(BACKLOG_BLOCK_MS) && sockAge >= int32_t(BACKLOG_SOCKET_MS)) {
            IoPerfCounterAdd(IOPERF_CLOSED_BACKLOG, 1);
            if (sock->m_protocol)
                LogMsg(LOG_PERF, "Backlog, c:%u q:%u, i:%u", sock->m_protocol, uint32_t(blockAge),
                       uint32_t(sockAge));
            DisconnectLocked(sock);
            return nullptr;
        }
        NtSockOpWrite* last = nullptr;
        for (NtOp* op = sock->m_opList.Tail(); op; op = sock->m_opList.Prev(op)) {
            if (op->m_opType == OP_QUEUED_SOCKET_WRITE) {
                last = static_cast<NtSockOpWrite*>(op);
                break;
            }
        }
        if (last && last->m_data) {
            uint32_t room = last->m_capacity - last->m_info.bytes;
            uint32_t copy = bytes < room ? bytes : room;
            std::memcpy(last->m_data + last->m_info.bytes, data, copy);
            last->m_info.bytes += copy;
            last->m_info.bytesToWrite += copy;
            IoPerfCounterAdd(IOPERF_SOCKET_BYTES_QUEUED, int32_t(copy));
            data += copy;
            bytes -= copy;
            if (!bytes)
                return last;
        }
    }
    uint32_t capacity = sock->m_sendBlockSize.load();
    if (capacity < bytes)
        capacity = bytes;
    if (capacity < SEND_BLOCK_MIN_BYTES)
        capacity = SEND_BLOCK_MIN_BYTES;
    NtSockOpWrite* block = NewBlockLocked(sock, capacity, now);
    block->m_data = static_cast<uint8_t*>(MEM_ALLOC(capacity, 0));
    block->m_info.buffer = block->m_data;
    block->m_info.bytes = bytes;
    block->m_info.bytesToWrite = bytes;
    std::memcpy(block->m_data, data, bytes);
    IoPerfCounterAdd(IOPERF_SOCKET_BYTES_QUEUED, int32_t(bytes));
    return block;
}

static bool SendLocked(NtSock* sock, const uint8_t* data, uint32_t bytes) {
    if (sock->m_handle < 0)
        return false;
    bool wasEmpty = sock->m_opList.IsEmpty();
    if (wasEmpty) {
        for (;;) {
            ssize_t n = send(sock->m_fd, data, bytes, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n >= 0) {
                data += n;
                bytes -= uint32_t(n);
                if (!bytes)
                    return true;
                break;
            }
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            DisconnectLocked(sock);
            return false;
        }
    }
    NtSockOpWrite* block = AppendLocked(sock, data, bytes);
    if (!wasEmpty || !block)
        return true;
    return IssueBlockLocked(sock, block);
}

static bool SlotSocketSend(NtConn* conn, const void* data, uint32_t bytes) {
    ASSERT_TEXT(conn, "sock");
    ASSERT_TEXT(data, "data");
    ASSERT_TEXT(bytes, "bytes");
    NtSock* sock = AsSock(conn);
    CCritSectLock lock(sock->m_lock);
    return SendLocked(sock, static_cast<const uint8_t*>(data), bytes);
}

static bool SlotSocketSendNotify(NtConn* conn, const void* data, uint32_t bytes,
                                 uintptr_t userParam) {
    ASSERT_TEXT(data, "buffer");
    ASSERT_TEXT(bytes, "bytes");
    NtSock* sock = AsSock(conn);
    CCritSectLock lock(sock->m_lock);
    if (sock->m_handle < 0)
        return false;
    NtSockOpWrite* block = NewBlockLocked(sock, bytes, Now());
    block->m_notify = 1;
    block->m_info.userParam = userParam;
    block->m_info.buffer = data;
    block->m_info.bytes = bytes;
    block->m_info.bytesToWrite = bytes;
    IoPerfCounterAdd(IOPERF_SOCKET_BYTES_QUEUED, int32_t(bytes));
    if (sock->m_opList.Head() == block)
        return IssueBlockLocked(sock, block);
    return true;
}

// A queued block reached the head. When the system takes all of it at once
// (or took it ahead of time), it is completed here on this worker instead of
// through the queue, up to a bounded depth of such completions.
constexpr unsigned WRITE_INLINE_DEPTH = 16;
static thread_local unsigned t_writeInlineDepth = 0;

static bool OnQueuedWrite(NtConn* conn, NtOp* op, uint32_t) {
    NtSock* sock = AsSock(conn);
    NtSockOpWrite* block = static_cast<NtSockOpWrite*>(op);
    bool doneInline = false;
    {
        CCritSectLock lock(sock->m_lock);
        IssueBlockLocked(sock, block,
                         t_writeInlineDepth < WRITE_INLINE_DEPTH ? &doneInline : nullptr);
    }
    if (doneInline) {
        ++t_writeInlineDepth;
        NtDispatch(sock, block, block->m_info.bytes);
        --t_writeInlineDepth;
    }
    return false;
}

static bool OnSocketWrite(NtConn* conn, NtOp* op, uint32_t) {
    NtSock* sock = AsSock(conn);
    NtSockOpWrite* block = static_cast<NtSockOpWrite*>(op);
    IoPerfCounterAdd(IOPERF_SOCKET_BYTES_WRITING, -int32_t(block->m_info.bytes));
    if (block->m_notify) {
        IoNotifyProc proc = sock->m_notifyProc.load();
        if (!proc || !proc(sock, NOTIFY_SOCKET_WRITTEN, &block->m_info, &sock->m_userData)) {
            CCritSectLock lock(sock->m_lock);
            DisconnectLocked(sock);
        }
    }
    return true;  // the ordered completion follows
}

// ---------------------------------------------------------------------------
// Connecting

uint32_t NtSocketProtocolOf(const void* data, uint32_t bytes) {
    if (!data || !bytes)
        return 0;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (!p[0] && bytes >= 12)
        return p[1];
    return p[0];
}

static void EpollAdd(NtSock* sock) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLPRI | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    ev.data.ptr = sock;
    if (epoll_ctl(s_epoll, EPOLL_CTL_ADD, sock->m_fd, &ev) != 0)
        IoFatal("epoll_ctl %#x", unsigned(errno));
}

static uint32_t ListenThreadProc(ThreadRecord* record);

// Starts the listen thread if it is not running (socket lock held).
static void StartListenThreadLocked() {
    if (s_listenThread)
        return;
    if (s_epoll < 0) {
        s_epoll = epoll_create1(EPOLL_CLOEXEC);
        if (s_epoll < 0)
            IoFatal("epoll_create1 %#x", unsigned(errno));
        s_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (s_wakeFd < 0)
            IoFatal("eventfd %#x", unsigned(errno));
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.ptr = nullptr;
        if (epoll_ctl(s_epoll, EPOLL_CTL_ADD, s_wakeFd, &ev) != 0)
            IoFatal("epoll_ctl %#x", unsigned(errno));
    }
    s_listenRunning.store(true);
    {
        std::lock_guard<std::mutex> lock(s_graveLock);
        s_reactorActive = true;
    }
    s_listenThread = ThreadCreate(ListenThreadProc, 0, u"NtListen");
}

static void WakeListenThread() {
    if (s_wakeFd >= 0) {
        uint64_t one = 1;
        ssize_t written = write(s_wakeFd, &one, sizeof(one));
        (void)written;  // a full counter already wakes the thread
    }
}

// Fails a connect from the time-out or cancel path (socket lock held; the
// operation is already out of s_connectList).
static void AbortConnect(NtSockOpConnect* op) {
    NtSock* sock = op->m_sock;
    CCritSectLock lock(sock->m_lock);
    DisconnectLocked(sock);
}

static bool SlotSocketConnect(uint32_t* cancelIdOut, const IoAddress* address,
                              IoNotifyProc notifyProc, uintptr_t userData, const void* data,
                              uint32_t bytes, uint32_t timeoutMs, uint32_t bindAddress,
                              uint32_t bindPort, uint32_t sendBufferSize,
                              uint32_t receiveBufferSize) {
    ASSERT_TEXT(address, "address");
    ASSERT_TEXT(notifyProc, "notifyProc");
    uint32_t protocol = NtSocketProtocolOf(data, bytes);
    NtSock* sock = SockCreate(-1, protocol, notifyProc);

    ASSERT_TEXT(s_nextConnectCancelId.load() & 1, "s_nextConnectCancelId & 1");
    uint32_t cancelId = s_nextConnectCancelId.fetch_add(2);
    if (cancelIdOut)
        *cancelIdOut = cancelId;

    NtSockOpConnect* op = new NtSockOpConnect;
    op->m_opType = OP_SOCKET_CONNECT;
    op->m_notify = 1;
    op->m_pending = 1;
    op->m_cancelId = cancelId;
    op->m_address = *address;
    op->m_notifyProc = notifyProc;
    op->m_userData = userData;
    op->m_deadline = sock->m_created + (timeoutMs ? timeoutMs : IO_SOCKET_CONNECT_TIMEOUT_MS);
    op->m_sock = sock;
    if (data && bytes) {
        op->m_data = static_cast<uint8_t*>(MEM_ALLOC(bytes, 0));
        std::memcpy(op->m_data, data, bytes);
        op->m_dataBytes = bytes;
    }
    sock->m_connectOp = op;
    IoPerfCounterAdd(IOPERF_CONNECTS_PENDING, 1);
    IoPerfCounterAdd(IOPERF_CONNECTS_STARTED, 1);
    ConnectsAdd(1);

    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0 || !NtAssociate(sock)) {
        if (fd >= 0)
            close(fd);
        NtPost(sock, op, 0);
        return true;
    }
    sock->m_fd = fd;
    sock->m_handle = fd;
    sock->m_closed.store(false);
    SetBufferSizes(fd, sendBufferSize, receiveBufferSize);
    // Binding to "any address, any port" is what connect does by itself; an
    // explicit bind would take an ephemeral port without knowing the peer.
    if (bindAddress || bindPort) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(uint16_t(bindPort));
        local.sin_addr.s_addr = htonl(bindAddress);
        if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
            LogMsg(LOG_ERROR, "Connect bind(port=%u) failed (err=%u)", bindPort, unsigned(errno));
            NtPost(sock, op, 0);
            return true;
        }
    }

    {
        CCritSectLock lock(s_socketLock);
        StartListenThreadLocked();
        NtOp* after = s_connectList.Tail();
        for (; after; after = s_connectList.Prev(after)) {
            if (ExeTimeDiff(op->m_deadline, static_cast<NtSockOpConnect*>(after)->m_deadline) >= 0)
                break;
        }
        if (after)
            s_connectList.Link(op, LIST_LINK_AFTER, after);
        else
            s_connectList.LinkHead(op);
    }

    CCritSectLock lock(sock->m_lock);
    if (sock->m_handle < 0) {
        // Cancelled or timed out before it started.
        NtPost(sock, op, 0);
        return true;
    }
    sockaddr_in target{};
    std::memcpy(&target, address, sizeof(target));
    target.sin_family = AF_INET;
    int result;
    do
        result = connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof(target));
    while (result != 0 && errno == EINTR);
    if (result == 0 || errno == EINPROGRESS) {
        // The reactor posts the operation once the answer is in.
        sock->m_connectPending = true;
        EpollAdd(sock);
    } else {
        NtPost(sock, op, 0);
    }
    return true;
}

static bool OnSocketConnect(NtConn*, NtOp* opBase, uint32_t) {
    NtSockOpConnect* op = static_cast<NtSockOpConnect*>(opBase);
    NtSock* sock = op->m_sock;
    {
        CCritSectLock lock(s_socketLock);
        op->m_link.Unlink();
    }
    bool up;
    {
        CCritSectLock lock(sock->m_lock);
        sock->m_connectPending = false;
        up = sock->m_handle >= 0;
        if (up) {
            int error = 0;
            socklen_t len = sizeof(error);
            sockaddr_in peer{};
            socklen_t peerLen = sizeof(peer);
            up = getsockopt(sock->m_fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && !error &&
                 getpeername(sock->m_fd, reinterpret_cast<sockaddr*>(&peer), &peerLen) == 0;
        }
        if (up && op->m_dataBytes) {
            up = SendLocked(sock, op->m_data, op->m_dataBytes);
            if (up)
                op->m_bytesSent = op->m_dataBytes;
        }
        if (!up)
            DisconnectLocked(sock);
    }

    IoSocketInfo info{};
    info.userData = op->m_userData;
    info.remoteAddress = op->m_address;
    info.protocol = sock->m_protocol;
    if (!up) {
        info.status = 1;  // any non-zero value; no handler reads it
        op->m_notifyProc(nullptr, NOTIFY_SOCKET_CONNECT_FAILED, &info, nullptr);
        sock->m_notifyProc.store(nullptr);
    } else {
        info.status = 0;
        if (op->m_notifyProc(sock, NOTIFY_SOCKET_CONNECTED, &info, &sock->m_userData))
            StartReading(sock);
    }
    NtRelease(sock);
    ASSERT_TEXT(!op->m_link.IsLinked(), "!op->link.IsLinked()");
    ASSERT_TEXT(!op->m_signalComplete, "!op->signalComplete");
    delete op;
    IoPerfCounterAdd(IOPERF_CONNECTS_PENDING, -1);
    ConnectsAdd(-1);
    return false;
}

static void SlotSocketConnectCancel(IoNotifyProc notifyProc, uint32_t cancelId) {
    CCritSectLock lock(s_socketLock);
    NtOp* next;
    for (NtOp* node = s_connectList.Head(); node; node = next) {
        next = s_connectList.Next(node);
        NtSockOpConnect* op = static_cast<NtSockOpConnect*>(node);
        if (op->m_notifyProc != notifyProc || (cancelId && op->m_cancelId != cancelId))
            continue;
        s_connectList.Unlink(op);
        AbortConnect(op);
    }
}

// ---------------------------------------------------------------------------
// Other slots

static void SlotSocketDisconnect(NtConn* conn) {
    NtSock* sock = AsSock(conn);
    CCritSectLock lock(sock->m_lock);
    DisconnectLocked(sock);
}

static void SlotSocketSetNotifyProc(NtConn* conn, IoNotifyProc proc) {
    AsSock(conn)->m_notifyProc.store(proc);
}

static void SlotSocketSetSendBlockSize(NtConn* conn, uint32_t bytes) {
    AsSock(conn)->m_sendBlockSize.store(bytes);
}

static void SlotSocketSetNagle(NtConn* conn, bool enable) {
    NtSock* sock = AsSock(conn);
    CCritSectLock lock(sock->m_lock);
    if (sock->m_handle < 0)
        return;
    int noDelay = enable ? 0 : 1;
    setsockopt(sock->m_fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof(noDelay));
}

bool NtSocketIsWriteWaiting(NtConn* conn) {
    NtSock* sock = AsSock(conn);
    CCritSectLock lock(sock->m_lock);
    return sock->m_writePending != nullptr;
}

// ---------------------------------------------------------------------------
// Handler table of accepted connections

static std::shared_mutex& ConnHashLock() {
    static std::shared_mutex s_lock;
    return s_lock;
}

static THash<ConnHashEntry>& ConnHash() {
    static THash<ConnHashEntry> s_hash(&ConnHashEntry::m_link, HASH_DEFAULT_SLOTS);
    return s_hash;
}

void NtConnHashAdd(uint32_t protocol, uint32_t key1, uint32_t key2, uint32_t flags,
                   IoNotifyProc proc) {
    ConnHashEntry* entry = new ConnHashEntry{protocol, key1, key2, flags, {}, proc};
    std::unique_lock<std::shared_mutex> lock(ConnHashLock());
    ConnHash().Add(entry, protocol ^ key2);
}

bool NtConnHashRemove(uint32_t protocol, uint32_t key1, uint32_t key2) {
    std::unique_lock<std::shared_mutex> lock(ConnHashLock());
    for (ConnHashEntry* entry : ConnHash()) {
        if (entry->m_protocol == protocol && entry->m_key1 == key1 && entry->m_key2 == key2) {
            delete entry;  // its link takes it out of the table
            return true;
        }
    }
    return false;
}

bool NtConnHashIsEmpty() {
    std::shared_lock<std::shared_mutex> lock(ConnHashLock());
    return ConnHash().IsEmpty();
}

static uint32_t ReadU32(const uint8_t* p) {
    uint32_t value;
    std::memcpy(&value, p, sizeof(value));
    return value;
}

bool NtConnHashLookup(const uint8_t* data, uint32_t bytes, NtConnHashMatch* match) {
    *match = NtConnHashMatch{};
    if (!bytes)
        return false;
    uint32_t protocol, key1 = 0, key2 = 0, header = 1;
    if (data[0]) {
        protocol = data[0];
    } else {
        if (bytes < 12)
            return false;
        uint16_t size;
        std::memcpy(&size, data + 2, sizeof(size));
        if (size < 12 || size > bytes)
            return false;
        protocol = data[1];
        key1 = ReadU32(data + 4);
        key2 = ReadU32(data + 8);
        header = size;
    }
    uint32_t hash = protocol ^ key2;
    IoNotifyProc proc = nullptr;
    {
        std::shared_lock<std::shared_mutex> lock(ConnHashLock());
        THash<ConnHashEntry>& table = ConnHash();
        const TList<ConnHashEntry>& slot = table.SlotList(hash & (table.SlotCount() - 1));
        for (ConnHashEntry* entry = slot.Head(); entry; entry = slot.Next(entry)) {
            if (table.EntryHash(entry) != hash)
                continue;
            ASSERT_TEXT(entry->m_flags & CONNHASH_FLAGS_IGNORE, "flags & CONNHASH_FLAGS_IGNORE");
            if (entry->m_protocol == protocol && entry->m_key2 == key2 &&
                (entry->m_key1 == key1 || !entry->m_key1)) {
                proc = entry->m_notifyProc;
                break;
            }
        }
    }
    if (!proc) {
        IoPerfCounterAdd(IOPERF_ACCEPT_UNMATCHED, 1);
        return false;
    }
    *match = NtConnHashMatch{proc, protocol, key1, key2, header};
    return true;
}

// ---------------------------------------------------------------------------
// Listen ports, accepting and the first-data timer

static int32_t FirstDataTimerProc(uintptr_t) {
    uint32_t now = Now();
    int32_t wait = EXE_TIMER_STOP;
    unsigned closed = 0;
    {
        CCritSectLock lock(s_acceptLock);
        while (NtSock* sock = s_awaitList.Head()) {
            int32_t left = ExeTimeDiff(sock->m_created + FIRST_DATA_MS, now);
            if (left > 0) {
                wait = left < FIRST_DATA_MIN_WAIT_MS ? FIRST_DATA_MIN_WAIT_MS : left;
                break;
            }
            s_awaitList.Unlink(sock);
            CCritSectLock sockLock(sock->m_lock);
            if (DisconnectLocked(sock))
                ++closed;
        }
    }
    if (closed)
        IoPerfCounterAdd(IOPERF_CLOSED_FIRST_DATA, int32_t(closed));
    return wait;
}

// Accepts every waiting connection of the port (socket lock held).
static void AcceptOn(NtListenPort* port) {
    unsigned accepted = 0;
    for (;;) {
        int fd = accept4(port->m_sock, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            break;
        }
        NtSock* sock = SockCreate(fd, 0, nullptr);
        // Only a connection whose handler its first data chooses waits for
        // that data (at most FIRST_DATA_MS); one on a port with a handler has
        // its handler already.
        if (!port->m_notifyProc) {
            CCritSectLock lock(s_acceptLock);
            s_awaitList.LinkTail(sock);
            if (s_awaitList.Head() == sock) {
                if (!s_firstDataTimer)
                    ExeTimerCreate(&s_firstDataTimer, FirstDataTimerProc, EXE_TIMER_STOP, 0,
                                   nullptr);
                ExeTimerSet(s_firstDataTimer, int32_t(FIRST_DATA_MS), 0);
            }
        }
        ++accepted;
        if (!NtAssociate(sock)) {
            NtRelease(sock);
            continue;
        }
        EpollAdd(sock);
        if (IoNotifyProc proc = port->m_notifyProc) {
            sock->m_notifyProc.store(proc);
            IoSocketInfo info{};
            PeerAddress(fd, &info.remoteAddress);
            info.localPort = port->m_port;
            if (proc(sock, NOTIFY_SOCKET_ACCEPTED, &info, &sock->m_userData))
                StartReading(sock);
        } else {
            sock->m_userData = port->m_port;
            StartReading(sock);
        }
        NtRelease(sock);
    }
    if (accepted)
        IoPerfCounterAdd(IOPERF_ACCEPTED, int32_t(accepted));
}

// One event of a socket record. Bytes a waiting read finds are presented
// here, on the reactor, once the record's lock is given back.
static void ReactorEvent(NtSock* sock, uint32_t events) {
    uint32_t received = 0;
    {
        CCritSectLock lock(sock->m_lock);
        if (sock->m_fd < 0)
            return;  // closed since the event was taken
        constexpr uint32_t FAILED = EPOLLERR | EPOLLHUP;
        if (sock->m_connectPending && (events & (EPOLLOUT | FAILED))) {
            sock->m_connectPending = false;
            NtPost(sock, sock->m_connectOp, 0);
        }
        if (events & (EPOLLRDHUP | EPOLLPRI | FAILED))
            sock->m_readOn = true;
        if (events & (EPOLLIN | EPOLLRDHUP | EPOLLPRI | FAILED)) {
            if (sock->m_readPending) {
                sock->m_readPending = false;
                received = ReadLocked(sock);
            } else {
                sock->m_readEdge = true;  // for the read being presented
            }
        }
        if (NtSockOpWrite* block = sock->m_writePending; block && (events & (EPOLLOUT | FAILED))) {
            sock->m_writePending = nullptr;
            ContinueWriteLocked(sock, block);
        }
    }
    if (received)
        PresentRead(sock, received, READ_REACTOR_ROUNDS);
}

// Closes the connects whose deadline has passed (socket lock held); returns
// the milliseconds until the next deadline, at most LISTEN_POLL_MS.
static int ExpireConnectsLocked() {
    uint32_t now = Now();
    while (NtOp* node = s_connectList.Head()) {
        NtSockOpConnect* op = static_cast<NtSockOpConnect*>(node);
        int32_t left = ExeTimeDiff(op->m_deadline, now);
        if (left > 0)
            return left < LISTEN_POLL_MS ? int(left) : LISTEN_POLL_MS;
        s_connectList.Unlink(op);
        AbortConnect(op);
    }
    return LISTEN_POLL_MS;
}

// Frees the ports marked closing (socket lock held).
static void RebuildListenSetLocked() {
    NtListenPort* next;
    for (NtListenPort* port = s_listenList.Head(); port; port = next) {
        next = s_listenList.Next(port);
        if (!port->m_closing) {
            ASSERT_TEXT(port->m_sock >= 0, "port->sock != INVALID_SOCKET");
            continue;
        }
        epoll_ctl(s_epoll, EPOLL_CTL_DEL, port->m_sock, nullptr);
        AbortiveClose(port->m_sock);
        s_listenList.Unlink(port);
        delete port;
    }
}

static uint32_t ListenThreadProc(ThreadRecord*) {
    // Read notifications run here as on a worker, under the same rule.
    IoSetNoWait(true);
    epoll_event events[REACTOR_EVENTS];
    uint32_t seenChange = ~s_listenChange;
    int timeout = 0;
    for (;;) {
        int count = epoll_wait(s_epoll, events, REACTOR_EVENTS, timeout);
        for (int i = 0; i < count; ++i) {
            uintptr_t tag = reinterpret_cast<uintptr_t>(events[i].data.ptr);
            if (!tag) {
                uint64_t value;
                ssize_t got = read(s_wakeFd, &value, sizeof(value));
                (void)got;  // an empty counter just means another wake-up took it
            } else if (tag & 1) {
                CCritSectLock lock(s_socketLock);
                NtListenPort* port = reinterpret_cast<NtListenPort*>(tag & ~uintptr_t(1));
                if (!port->m_closing)
                    AcceptOn(port);
            } else {
                ReactorEvent(reinterpret_cast<NtSock*>(tag), events[i].events);
            }
        }
        // Every event of this batch has been handled: records deleted so far
        // can no longer be named by one.
        FreeGraveyard();
        {
            CCritSectLock lock(s_socketLock);
            timeout = ExpireConnectsLocked();
            if (seenChange != s_listenChange) {
                seenChange = s_listenChange;
                RebuildListenSetLocked();
            }
        }
        if (!s_listenRunning.load())
            break;
    }
    {
        CCritSectLock lock(s_socketLock);
        while (NtOp* node = s_connectList.Head()) {
            s_connectList.Unlink(node);
            AbortConnect(static_cast<NtSockOpConnect*>(node));
        }
    }
    {
        std::lock_guard<std::mutex> lock(s_graveLock);
        s_reactorActive = false;
    }
    FreeGraveyard();
    IoSetNoWait(false);
    return 0;
}

NtListenPort* NtSocketListen(uint32_t portNumber, IoNotifyProc notifyProc, uint32_t sendBufferSize,
                             uint32_t receiveBufferSize, uint32_t bindAddress) {
    NtSocketRegister();
    IoInitialize();
    NtListenPort* port = nullptr;
    {
        CCritSectLock lock(s_socketLock);
        StartListenThreadLocked();
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return nullptr;
        SetBufferSizes(fd, sendBufferSize, receiveBufferSize);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(uint16_t(portNumber));
        local.sin_addr.s_addr = htonl(bindAddress);
        if (portNumber > 0xffff ||
            bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
            LogMsg(LOG_ERROR, "Listen bind(port=%u) failed (err=%u)", portNumber, unsigned(errno));
            AbortiveClose(fd);
            return nullptr;
        }
        if (!portNumber) {
            socklen_t len = sizeof(local);
            if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &len) != 0 ||
                !local.sin_port) {
                AbortiveClose(fd);
                return nullptr;
            }
            portNumber = ntohs(local.sin_port);
        }
        int flags = 1;
        if (ioctl(fd, FIONBIO, &flags) != 0 || ::listen(fd, LISTEN_BACKLOG) != 0) {
            AbortiveClose(fd);
            return nullptr;
        }
        port = new NtListenPort;
        port->m_sock = fd;
        port->m_bindAddress = bindAddress;
        port->m_port = portNumber;
        port->m_notifyProc = notifyProc;
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.ptr = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(port) | 1);
        if (epoll_ctl(s_epoll, EPOLL_CTL_ADD, fd, &ev) != 0)
            IoFatal("epoll_ctl %#x", unsigned(errno));
        s_listenList.LinkTail(port);
        ++s_listenChange;
    }
    WakeListenThread();
    return port;
}

uint32_t NtSocketListenGetPort(const NtListenPort* port) {
    return port ? port->m_port : 0;
}

void NtSocketListenClose(NtListenPort* port) {
    if (!port)
        return;
    {
        CCritSectLock lock(s_socketLock);
        port->m_closing = 1;
        ++s_listenChange;
    }
    WakeListenThread();
}

static NtListenPort* FindPortLocked(uint32_t portNumber) {
    for (NtListenPort* port : s_listenList)
        if (port->m_port == portNumber && !port->m_closing)
            return port;
    return nullptr;
}

static bool SlotListen(uint32_t port, IoNotifyProc notifyProc, uint32_t sendBufferSize,
                       uint32_t receiveBufferSize, uint32_t bindAddress) {
    return NtSocketListen(port, notifyProc, sendBufferSize, receiveBufferSize, bindAddress) !=
           nullptr;
}

static void SlotListenClose(uint32_t portNumber) {
    NtListenPort* port;
    {
        CCritSectLock lock(s_socketLock);
        port = FindPortLocked(portNumber);
    }
    NtSocketListenClose(port);
}

static void SlotListenSetBufferSizes(uint32_t portNumber, uint32_t sendBufferSize,
                                     uint32_t receiveBufferSize) {
    CCritSectLock lock(s_socketLock);
    if (NtListenPort* port = FindPortLocked(portNumber))
        SetBufferSizes(port->m_sock, sendBufferSize, receiveBufferSize);
}

// ---------------------------------------------------------------------------
// Start and stop

static void SocketLayerDrain(uint32_t timeoutMs) {
    ASSERT_TEXT(NtConnHashIsEmpty(), "NotifyProc");
    s_listenRunning.store(false);
    HThread thread;
    {
        CCritSectLock lock(s_socketLock);
        thread = s_listenThread;
    }
    if (thread) {
        WakeListenThread();
        if (!ThreadWaitTimed(thread, timeoutMs))
            ThreadClose(thread);
        CCritSectLock lock(s_socketLock);
        s_listenThread = nullptr;
        s_listenChange = 0;
    }
    {
        // The connects failed by the listen thread still need the workers.
        std::unique_lock<std::mutex> lock(s_connectsLock);
        if (timeoutMs == IO_INFINITE)
            s_connectsDone.wait(lock, [] { return !s_connectsOutstanding; });
        else
            s_connectsDone.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                    [] { return !s_connectsOutstanding; });
    }
    CCritSectLock lock(s_socketLock);
    ASSERT_TEXT(!s_connectList.Head(), "!s_connectList.Head()");
    ASSERT_TEXT(!s_listenList.Head(), "!s_listenList.Head()");
}

static void SocketLayerStop() {
    ExeTimer* timer;
    {
        CCritSectLock lock(s_acceptLock);
        timer = s_firstDataTimer;
        s_firstDataTimer = nullptr;
    }
    if (timer)
        ExeTimerDelete(timer, EXE_TIMER_FLAG_WAIT);
    FreeGraveyard();
}

static const NtLayer s_socketLayer = {nullptr, SocketLayerDrain, SocketLayerStop};

void NtSocketRegister() {
    static std::once_flag s_once;
    std::call_once(s_once, [] {
        NtSetOpHandler(OP_SOCKET_CONNECT, OnSocketConnect);
        NtSetOpHandler(OP_SOCKET_READ, OnSocketRead);
        NtSetOpHandler(OP_SOCKET_WRITE, OnSocketWrite);
        NtSetOpHandler(OP_QUEUED_SOCKET_WRITE, OnQueuedWrite);
        NtSetConnDestroyProc(NT_SOCKET, SockLastReference);
        NtSetLayer(NT_LAYER_SOCKET, &s_socketLayer);
        s_api.socketConnect = SlotSocketConnect;
        s_api.socketConnectCancel = SlotSocketConnectCancel;
        s_api.socketSend = SlotSocketSend;
        s_api.socketSendNotify = SlotSocketSendNotify;
        s_api.socketDisconnect = SlotSocketDisconnect;
        s_api.socketDelete = SlotSocketDelete;
        s_api.socketSetNotifyProc = SlotSocketSetNotifyProc;
        s_api.socketSetSendBlockSize = SlotSocketSetSendBlockSize;
        s_api.socketSetNagle = SlotSocketSetNagle;
        s_api.listen = SlotListen;
        s_api.listenClose = SlotListenClose;
        s_api.listenSetBufferSizes = SlotListenSetBufferSizes;
    });
}

// ---------------------------------------------------------------------------
// Front functions

void IoSocketConnect(uint32_t* cancelIdOut, const IoAddress* address, IoNotifyProc notifyProc,
                     uint32_t bindAddress, uintptr_t userData, const void* data, uint32_t bytes,
                     uint32_t timeoutMs, uint32_t bindPort, uint32_t sendBufferSize,
                     uint32_t receiveBufferSize) {
    NtSocketRegister();
    IoInitialize();
    s_api.socketConnect(cancelIdOut, address, notifyProc, userData, data, bytes, timeoutMs,
                        bindAddress, bindPort, sendBufferSize, receiveBufferSize);
}

void IoSocketConnectCancel(IoNotifyProc notifyProc, uint32_t cancelId) {
    NtSocketRegister();
    s_api.socketConnectCancel(notifyProc, cancelId);
}

bool IoSocketSend(NtConn* sock, const void* data, uint32_t bytes) {
    return s_api.socketSend(sock, data, bytes);
}

void IoSocketDisconnect(NtConn* sock, uint32_t) {
    s_api.socketDisconnect(sock);
}

void IoSocketDelete(NtConn* sock) {
    s_api.socketDelete(sock);
}

void IoSocketSetNagle(NtConn* sock, bool enable) {
    s_api.socketSetNagle(sock, enable);
}
