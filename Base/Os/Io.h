// The I/O executive and the program entry.
//
// Every asynchronous file operation, socket operation and posted callback of
// the program completes through one completion queue served by a pool of
// worker threads ("NtWorker"); idle workers run the registered idle
// procedures, on which the event scheduler lives. One exception: bytes that
// reach a socket whose read waits are presented by the socket layer's own
// thread ("NtListen"), so a request is answered without a hand-over; a
// socket that keeps sending moves on to a worker. The executive reaches its
// back end only through the operations table IoApi (one instance, filled
// once by the back end); the front functions below call its slots.
//
// Rules every caller relies on:
// - Code running on a worker or the socket layer's thread (notify
//   procedures, posted callbacks) must not block: IoSleep, IoFileWait and a
//   waiting ExeTimerDelete assert "AssertCanWait" there. Idle procedures run
//   with that rule lifted.
// - Operations of one file or socket leave it in issue order, so io ids
//   complete in order.
// - At process exit IoShutdown runs before every static destructor: the
//   executive (file layer, socket layer, workers, queue, exit event), then
//   the timer thread, the host lookup and the watchdog, which gives
//   registered threads 10 s to end.
#pragma once

#include <cstddef>
#include <cstdint>

// Result codes of file opens (IoMapLastError).
constexpr uint32_t FILE_SUCCESS = 0;
constexpr uint32_t FILE_ERROR_NOT_FOUND = 2;
constexpr uint32_t FILE_ERROR_PATH = 3;
constexpr uint32_t FILE_ERROR_ACCESS = 4;
constexpr uint32_t FILE_ERROR_SHARING = 5;
constexpr uint32_t FILE_ERROR_DISK_FULL =
    112;  // the device has no room (also a flush after a failed write)

constexpr uint32_t IO_INFINITE = 0xffffffff;      // time-out without limit
constexpr uint32_t IO_IDLE_NO_WISH = 0xffffffff;  // an idle procedure has no next time

struct NtConn;     // one open file or socket (the executive's record)
struct IoAddress;  // a socket address (the socket layer)

// Notify procedure of a file or socket: (conn, code, info, address of the
// conn's user-data word, which the procedure may overwrite).
using IoNotifyProc = uint32_t (*)(NtConn* conn, uint32_t code, void* info, uintptr_t* userData);
// Idle procedure: (now in ms on the ExeTimeGetMs scale, worker id >= 1) ->
// milliseconds until it wants to run again (0 = at once, IO_IDLE_NO_WISH).
using IoIdleProc = uint32_t (*)(uint32_t nowMs, uint32_t workerId);
using IoCallbackProc = void (*)(void* param);

// The operations table, in slot order. The file slots (8..17) and the socket
// slots (18..29) belong to the file and socket layers; they stay null until
// those layers fill them.
struct IoApi {
    bool (*signalExit)();
    uint32_t (*waitForExit)();
    void (*initialize)();
    void (*shutdown)(uint32_t timeoutMs);
    void (*sleep)(uint32_t ms);
    bool (*postCallback)(IoCallbackProc proc, void* param);
    void* (*pageAlloc)(size_t bytes);
    void (*pageFree)(void* block);
    NtConn* (*fileOpen)(const char16_t* path, IoNotifyProc notifyProc, uint32_t* errorOut,
                        uint32_t flags, uintptr_t userData, uint64_t* sizeOut, uint64_t* timeOut);
    NtConn* (*fileOpenEx)(const char16_t* path, IoNotifyProc notifyProc, uint32_t* errorOut,
                          uint32_t access, uint32_t creation, uint32_t share, uint32_t attributes,
                          uintptr_t userData, uint64_t* sizeOut, uint64_t* timeOut);
    void (*fileClose)(NtConn* file, uint64_t truncateSize);
    uint32_t (*fileRead)(NtConn* file, uint64_t offset, void* buffer, uint32_t bytes,
                         uint32_t flags, uintptr_t userParam);
    uint32_t (*fileWrite)(NtConn* file, uint64_t offset, const void* buffer, uint32_t bytes,
                          uint32_t flags, uintptr_t userParam);
    uint32_t (*fileFlush)(NtConn* file, uint64_t truncateSize, uint32_t notify,
                          uintptr_t userParam);
    uint32_t (*fileSectorSize)(NtConn* file);
    uint32_t (*fileWait)(NtConn* file, uint32_t ioId, uint32_t timeoutMs);
    uint32_t (*fileNotify)(NtConn* file, uint32_t notify, uintptr_t userParam);
    bool (*fileSetTime)(NtConn* file, uint64_t lastWriteTime);
    bool (*socketConnect)(uint32_t* cancelIdOut, const IoAddress* address, IoNotifyProc notifyProc,
                          uintptr_t userData, const void* data, uint32_t bytes, uint32_t timeoutMs,
                          uint32_t bindAddress, uint32_t bindPort, uint32_t sendBufferSize,
                          uint32_t receiveBufferSize);
    void (*socketConnectCancel)(IoNotifyProc notifyProc, uint32_t cancelId);
    bool (*socketSend)(NtConn* sock, const void* data, uint32_t bytes);
    bool (*socketSendNotify)(NtConn* sock, const void* data, uint32_t bytes, uintptr_t userParam);
    void (*socketDisconnect)(NtConn* sock);
    void (*socketDelete)(NtConn* sock);
    void (*socketSetNotifyProc)(NtConn* sock, IoNotifyProc proc);
    void (*socketSetSendBlockSize)(NtConn* sock, uint32_t bytes);
    void (*socketSetNagle)(NtConn* sock, bool enable);
    bool (*listen)(uint32_t port, IoNotifyProc notifyProc, uint32_t sendBufferSize,
                   uint32_t receiveBufferSize, uint32_t bindAddress);
    void (*listenClose)(uint32_t port);
    void (*listenSetBufferSizes)(uint32_t port, uint32_t sendBufferSize,
                                 uint32_t receiveBufferSize);
};
static_assert(sizeof(IoApi) == 30 * sizeof(void*), "the table has 30 slots");

// The table itself (filled once by the back end; read-only afterwards).
extern IoApi s_api;

// Program entry: installs the crash reporter for failed assertions, runs the
// program's start-up, waits for the exit, runs its shutdown. The
// program hands in both steps (shutdown may be null). Returns the status set
// by OsSetExitCode, else 0.
// SIGINT and SIGTERM ask the program to quit (through the quit procedure,
// or IoSignalExit when none is set); a second one ends it at once.
int OsMain(int argc, char** argv, char** envp, void (*startup)(), void (*shutdown)());
// The process arguments as given to OsMain (argc 0 before it ran).
char** OsGetArgs(int* argc);
// The status OsMain returns once the program has ended (0 unless set): a
// start-up that fails sets it before asking to quit.
void OsSetExitCode(int code);
int OsGetExitCode();  // the status set so far
// What a quit request from outside (SIGINT, SIGTERM) calls; null = IoSignalExit.
void OsSetQuitProc(void (*proc)());
// Whether a quit request from outside has come (set before the quit
// procedure runs): waits of the start-up for another copy end on it. Tests
// set and clear it.
bool OsQuitRequested();
void OsSetQuitRequested(bool requested);

// The timer period the entry would ask for: the larger of 1 ms and the
// device minimum, capped at the device maximum; 0 when the capabilities
// could not be read. Linux has nothing to set; the rule is kept for callers.
uint32_t OsTimerPeriodCalc(bool capsOk, uint32_t periodMin, uint32_t periodMax);

// Front functions of the executive core.
void IoInitialize();
bool IoSignalExit();
uint32_t IoWaitForExit();
void IoSleep(uint32_t ms);
bool IoPostCallback(IoCallbackProc proc, void* param);
// Appends proc (listed twice, it runs twice per round) and wakes the workers.
void IoAddIdleProc(IoIdleProc proc);
// From any thread: a worker runs the idle procedures at once. For an idle
// procedure whose next wish became earlier than the one it returned (the
// workers wait for that one); the wake-up is queued, so one that comes
// between the procedure's return and its worker's wait is not lost.
void IoWakeIdle();
// Removes the first entry equal to proc (the last entry takes its place).
// Returns only when no call of proc is running, so the caller may free what
// proc uses; called from inside proc it does not wait (the caller then
// knows what its other calls may still touch). Two idle procedures must not
// remove each other from inside themselves.
void IoRemoveIdleProc(IoIdleProc proc);
// Stops the executive and the threads beneath it (registered at exit by the
// first IoInitialize; a later start is allowed, tests rely on it).
void IoShutdown();

// Asserts "AssertCanWait" when the calling thread must not block.
void IoAssertCanWait();
// Whether the calling thread may block (false on a worker outside idle procedures).
bool IoCanWait();

// Performance counters.
constexpr unsigned NUM_IOPERF_COUNTERS = 17;
enum EIoPerfCounter : unsigned {
    IOPERF_THREADS_RUNNING = 1,
    IOPERF_THREADS_STARTED = 2,
    IOPERF_CONNECTS_PENDING = 3,
    IOPERF_CONNECTS_STARTED = 4,
    IOPERF_ACCEPTED = 5,
    IOPERF_CLOSED_BACKLOG = 6,
    IOPERF_CLOSED_FIRST_DATA = 7,
    IOPERF_SOCKET_BYTES_WRITING = 8,
    IOPERF_SOCKET_BYTES_QUEUED = 9,
    IOPERF_SOCKETS_ALIVE = 10,
    IOPERF_FILE_BYTES_READING = 11,
    IOPERF_FILE_BYTES_WRITING = 12,
    IOPERF_FILES_ALIVE = 13,
    IOPERF_LOOKUPS_PENDING = 14,
    IOPERF_LOOKUPS_STARTED = 15,
    IOPERF_ACCEPT_UNMATCHED = 16,
};
int32_t IoGetPerfCounter(unsigned id);
void IoPerfCounterAdd(unsigned id, int32_t delta);

// Maps the calling thread's errno to a FILE_* code.
uint32_t IoMapLastError();
uint32_t IoMapError(int error);

// A failure of the operating system the layer cannot survive: formats the
// message (at most 256 characters) and raises it as an assertion.
[[noreturn]] void IoFatal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// ---------------------------------------------------------------------------
// Files: overlapped reads and writes at 64-bit offsets through the executive.
//
// Every operation on a file gets an io id; operations leave the file in the
// order they were issued, so waiting for an io id means every earlier
// operation on that file has finished too. A flush runs (and reaches the
// disk) only after every earlier operation finished; writes issued while a
// flush is outstanding wait behind it. Notify calls of reads and writes are
// made as each transfer finishes; flushes and markers notify in order.

// IoFileOpen flags.
constexpr uint32_t IO_FILE_OPEN_WRITE = 1;       // open for writing; no read-only fallback
constexpr uint32_t IO_FILE_OPEN_UNBUFFERED = 2;  // no system buffering; sector-aligned transfers
constexpr uint32_t IO_FILE_OPEN_EXISTING = 4;    // with IO_FILE_OPEN_WRITE: do not create
constexpr uint32_t IO_FILE_OPEN_READ_ONLY = 8;   // skip the read-write attempt

// IoFileRead / IoFileWrite flags.
constexpr uint32_t IO_FILE_RW_NOTIFY = 1;  // notify when the transfer finished
constexpr uint32_t IO_FILE_RW_SYNC = 2;    // return only after the transfer finished

constexpr uint64_t IO_FILE_DONT_TRUNCATE = ~uint64_t(0);

// Notify codes of files.
constexpr uint32_t NOTIFY_FILE_FLUSH = 0;
constexpr uint32_t NOTIFY_FILE_READ = 1;
constexpr uint32_t NOTIFY_FILE_MARK = 2;
constexpr uint32_t NOTIFY_FILE_WRITE = 3;

// Info blocks passed to the notify procedure.
struct IoFileRwInfo {
    uintptr_t userParam;
    uint32_t ioId;
    uint64_t offset;
    void* buffer;
    uint32_t bytes;  // the size requested
    uint32_t
        bytesDone;  // less than bytes: a read failed or met the end of the file; the rest is zeroed
};
struct IoFileFlushInfo {
    uintptr_t userParam;
    uint32_t ioId;
    uint32_t error;  // FILE_* code of the flush
};
struct IoFileMarkInfo {
    uintptr_t userParam;
    uint32_t ioId;
};

// fileOpenEx arguments (the values of the system the program was written for).
constexpr uint32_t IO_FILE_ACCESS_READ = 0x80000000;
constexpr uint32_t IO_FILE_ACCESS_WRITE = 0x40000000;
constexpr uint32_t IO_FILE_CREATE_NEW = 1;
constexpr uint32_t IO_FILE_CREATE_ALWAYS = 2;
constexpr uint32_t IO_FILE_OPEN_EXISTING_ONLY = 3;
constexpr uint32_t IO_FILE_OPEN_ALWAYS = 4;
constexpr uint32_t IO_FILE_TRUNCATE_EXISTING = 5;
constexpr uint32_t IO_FILE_SHARE_READ = 1;
constexpr uint32_t IO_FILE_SHARE_WRITE = 2;
constexpr uint32_t IO_FILE_ATTRIBUTE_NO_BUFFERING = 0x20000000;

// Opens a regular file by its full path (already in normal form). Returns
// null with *errorOut set on failure. Without IO_FILE_OPEN_WRITE, a failed
// exclusive read-write open falls back to a shared read-only one; the file
// is then returned and *errorOut keeps the reason of the first failure.
// sizeOut and timeOut (last write, 100-ns units since 1601) may be null.
NtConn* IoFileOpen(const char16_t* fullPath, IoNotifyProc notifyProc, uint32_t* errorOut,
                   uint32_t flags, uintptr_t userData, uint64_t* sizeOut, uint64_t* timeOut);
// Closes the file (optionally truncating it); operations in flight still finish.
void IoFileClose(NtConn* file, uint64_t truncateSize);
// Return the io id. A synchronous read that came up short returns 0.
uint32_t IoFileRead(NtConn* file, uint64_t offset, void* buffer, uint32_t bytes, uint32_t flags,
                    uintptr_t userParam);
uint32_t IoFileWrite(NtConn* file, uint64_t offset, const void* buffer, uint32_t bytes,
                     uint32_t flags, uintptr_t userParam);
uint32_t IoFileFlush(NtConn* file, uint64_t truncateSize, uint32_t notify, uintptr_t userParam);
uint32_t IoFileNotify(NtConn* file, uint32_t notify, uintptr_t userParam);
// 1 when the operation (and every earlier one) has finished, 0 on time-out.
uint32_t IoFileWait(NtConn* file, uint32_t ioId, uint32_t timeoutMs);
bool IoFileDelete(const char16_t* path);

// ---------------------------------------------------------------------------
// Sockets: outgoing IPv4 TCP connections (and listen ports) through the
// executive. Results arrive only as notify calls on the workers; see the
// NOTIFY_SOCKET_* codes. A socket returned by NOTIFY_SOCKET_CONNECTED or
// NOTIFY_SOCKET_ACCEPTED stays valid until its NOTIFY_SOCKET_CLOSED, after
// which its owner calls IoSocketDelete once. After NOTIFY_SOCKET_CONNECT_FAILED
// there is no socket to delete.

// A socket address: an IPv4 socket address (family, port and address in
// network byte order, 8 zero bytes) followed by 8 zero bytes.
struct IoAddress {
    uint16_t family;   // AF_INET
    uint16_t port;     // network byte order
    uint32_t address;  // network byte order
    uint8_t zero[16];
};
static_assert(sizeof(IoAddress) == 24, "an IoAddress is 24 bytes");

// Notify codes of sockets.
constexpr uint32_t NOTIFY_SOCKET_CONNECT_FAILED = 0;  // conn null; IoSocketInfo (up to protocol)
constexpr uint32_t NOTIFY_SOCKET_CONNECTED = 1;  // IoSocketInfo (up to protocol); non-zero reads
constexpr uint32_t NOTIFY_SOCKET_CLOSED = 2;     // info null; the owner then deletes the socket
constexpr uint32_t NOTIFY_SOCKET_ACCEPTED = 3;   // IoSocketInfo; non-zero keeps the connection
constexpr uint32_t NOTIFY_SOCKET_READ = 4;       // IoSocketReadInfo; non-zero reads on
constexpr uint32_t NOTIFY_SOCKET_WRITTEN = 5;    // IoSocketWriteInfo; zero disconnects

constexpr uint32_t IO_SOCKET_BUFFER_BYTES = 1460;         // the receive buffer: one TCP segment
constexpr uint32_t IO_SOCKET_CONNECT_TIMEOUT_MS = 10000;  // what a time-out of 0 means

struct IoSocketInfo {
    uintptr_t userData;
    uint32_t status;
    IoAddress localAddress;  // always zero
    IoAddress remoteAddress;
    uint32_t protocol;
    uint32_t key1;
    uint32_t key2;
    uint32_t localPort;
    const uint8_t* data;  // accepted: the bytes after the header
    uint32_t bytes;
    uint32_t consumed;  // written by the notify procedure
};
struct IoSocketReadInfo {
    uintptr_t reserved0;  // 0
    uint32_t reserved1;   // 0
    uint8_t* buffer;      // the received bytes not yet consumed, oldest first
    uint32_t bytes;
    uint32_t consumed;  // written by the notify procedure: bytes it has used
};
struct IoSocketWriteInfo {
    uintptr_t userParam;
    uint32_t ioId;
    const void* buffer;
    uint32_t bytes;         // bytes given
    uint32_t bytesToWrite;  // 0 when the write failed
};

// Starts a connect; *cancelIdOut (odd) is written before the call returns.
// timeoutMs 0 means IO_SOCKET_CONNECT_TIMEOUT_MS; buffer sizes 0 keep the
// system's. The initial data (may be null) is sent before CONNECTED.
void IoSocketConnect(uint32_t* cancelIdOut, const IoAddress* address, IoNotifyProc notifyProc,
                     uint32_t bindAddress, uintptr_t userData, const void* data, uint32_t bytes,
                     uint32_t timeoutMs, uint32_t bindPort, uint32_t sendBufferSize,
                     uint32_t receiveBufferSize);
// Cancels the pending connects of notifyProc with this id (every one for 0).
void IoSocketConnectCancel(IoNotifyProc notifyProc, uint32_t cancelId);
// Sends or queues the bytes (copied); false when the socket is closed or failed.
bool IoSocketSend(NtConn* sock, const void* data, uint32_t bytes);
void IoSocketDisconnect(NtConn* sock, uint32_t flag);
void IoSocketDelete(NtConn* sock);
void IoSocketSetNagle(NtConn* sock, bool enable);
