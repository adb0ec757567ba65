// The I/O executive and the program entry.
//
// Every asynchronous file operation, socket operation and posted callback of
// the program completes through one completion queue served by a pool of
// worker threads ("NtWorker"); idle workers run the registered idle
// procedures, on which the event scheduler lives. The executive reaches its
// back end only through the operations table IoApi (one instance, filled
// once by the back end); the front functions below call its slots.
//
// Rules every caller relies on:
// - Code running on a worker (notify procedures, posted callbacks) must not
//   block: IoSleep, IoFileWait and a waiting ExeTimerDelete assert
//   "AssertCanWait" there. Idle procedures run with that rule lifted.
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

constexpr uint32_t IO_INFINITE = 0xffffffff;       // time-out without limit
constexpr uint32_t IO_IDLE_NO_WISH = 0xffffffff;   // an idle procedure has no next time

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
    uint32_t (*fileFlush)(NtConn* file, uint64_t truncateSize, uint32_t notify, uintptr_t userParam);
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
    void (*listenSetBufferSizes)(uint32_t port, uint32_t sendBufferSize, uint32_t receiveBufferSize);
};
static_assert(sizeof(IoApi) == 30 * sizeof(void*), "the table has 30 slots");

// The table itself (filled once by the back end; read-only afterwards).
extern IoApi s_api;

// Program entry: start-up, wait for exit, shutdown; returns 0.
// SIGINT and SIGTERM ask the program to quit (through the quit procedure,
// or IoSignalExit when none is set); a second one ends it at once.
int OsMain(int argc, char** argv, char** envp);
// The process arguments as given to OsMain (argc 0 before it ran).
char** OsGetArgs(int* argc);
// What a quit request from outside (SIGINT, SIGTERM) calls; null = IoSignalExit.
void OsSetQuitProc(void (*proc)());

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
