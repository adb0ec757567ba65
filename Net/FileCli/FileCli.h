// The file client: the download front end asks it for game files by base
// id; it expands them through the dependency table into file requests, sends
// those to the current file server in batches, hands what arrives to the
// received-file writer and completes a task once every one of its files is
// present and current in the data archive.
#pragma once

#include "Base/Rtl/Array.h"
#include "Net/FileCli/FileCliConn.h"

#include <cstdint>

struct ExeArchive;
struct PropContext;

constexpr unsigned FILECLI_NUM_PRIORITY = 3;
constexpr uint32_t FILECLI_BASE_DEPEND_OLD = 4096;  // older name of the dependency table
constexpr uint32_t FILECLI_BASE_DEPEND = 4097;      // the dependency table
constexpr uint32_t FILECLI_BASE_PROGRAM = 4102;     // the program file of the self-update
constexpr uint32_t FILECLI_SPECIAL_IDS = 8192;      // ids below are special files, never retired
constexpr uint32_t FILECLI_SAVED_ALIAS = 0x80000000;

// FileCliRequest flags (bits 0-1: the priority 0..2, 2 served first).
constexpr uint32_t FILECLI_REQUEST_PRIORITY_MASK = 0x3;
constexpr uint32_t FILECLI_REQUEST_POST = 0x10;             // post a completion event to the owner
constexpr uint32_t FILECLI_REQUEST_NO_DEPENDENCIES = 0x20;  // only the listed base ids
constexpr uint32_t FILECLI_REQUEST_ALL_FILES = 0x40;        // every file of the dependency table

struct FileCliProgress {
    uint32_t fileBytesReceived;  // of the file in progress (0 when none)
    uint32_t fileBytesExpected;  // its compressed size (0 when none)
    uint32_t downloadIndex;      // requests received, or ended without a download
    uint32_t skippedCount;       // the requests of downloadIndex ended without a download
    uint32_t bloatIndex;         // requests finished
    uint32_t totalFileCount;     // requests created
    uint32_t bytesReceived;      // file-data bytes received since start
    uint32_t busy;  // 1 while a task still has base ids to expand or no server answered yet
};

// Classes of a received file (FileCliHost::classify).
constexpr unsigned FILECLI_BLOAT_CLIENT_THREAD = 1;  // expand on the client context's thread
constexpr unsigned FILECLI_BLOAT_HEAVY = 2;          // heavy: wait while the writer is throttled

// What the client calls in the program above it, handed in by the attach
// call. Without a host (or a member) received files are stored as they
// came, no task has an owner to tell, and no quit is watched.
struct FileCliHost {
    // The bloat step: a received file's FILECLI_BLOAT_ classes, and its
    // expansion (*failed: 1 when it failed or the file must not be stored;
    // bytes left in newData are the file to store instead of the received
    // ones). asyncState is null for an expansion run whole; the writer gives
    // one while it is throttled, and an expansion may then leave its pending
    // state there and return: it is called again with that state (on a later
    // step, or at once in the final walk) until the state is null, and only
    // the last call's newData and *failed count.
    unsigned (*classify)(uint32_t size, const void* data);
    void (*bloat)(uint32_t fileId, uint32_t size, const void* data, unsigned* failed,
                  TArray<uint8_t>* newData, void** asyncState);
    // The calling thread's event context, opaque here (null: none). The
    // attaching thread's one is the client context; a task's owner is the
    // requesting thread's one.
    void* (*currentContext)();
    // From any thread: tells a finished task's owner context, and with post
    // also posts the sequence to it.
    void (*complete)(void* context, uint32_t sequence, bool post);
    // On the attaching thread: the procedure its context calls when it quits.
    void (*onQuit)(void (*proc)());
};

// Starts the client over the primary archive (and the read-only snapshot
// archive, may be null). Call on the front end's event context thread when
// there is one: its files that must be expanded there are finished by
// FileCliPoll. The host is kept until FileCliShutdown (may be null).
void FileCliAttach(ExeArchive* primary, ExeArchive* staticArchive, uint32_t dnsFlags,
                   const FileCliHost* host);
void FileCliShutdown();

// Queues a task for the base ids; returns its sequence (never 0).
uint32_t FileCliRequest(const uint32_t* baseIds, unsigned count, uint32_t flags);
uint32_t FileCliRequestProgram();
void FileCliCancel(uint32_t sequence);
// COMPLETE when the task (of the calling property context; 0: any task)
// no longer exists, else the connection state.
EFileCliState FileCliGetTaskState(uint32_t sequence);
EFileCliState FileCliGetState(uint32_t* programFileId);
EFileCliState FileCliGetProgress(FileCliProgress* progress);
void FileCliSetMode(uint32_t mode);
// On the client event context: finishes files that must be expanded there.
// 1 when a file was finished.
unsigned FileCliPoll();

// A fault that stops the download for good (a dependency table that does
// not load): the text of the last one, empty when none. Also logged.
bool FileCliGetFailure(char* text, unsigned chars);

// How often the current server was lost since FileCliAttach (diagnostics).
uint32_t FileCliGetServerLosses();

// Faults of the data servers sent since FileCliAttach (a malformed packet,
// a file that failed to decode or its check): their count, and the text of
// the last one in text (empty when none; may be null). A download that gives
// up on a stall compares the count with its start and names the fault as the
// cause.
uint32_t FileCliGetDataFaults(char* text, unsigned chars);

// Calls of the received-file writer.
void FcApiRetry(uint32_t fileId, uint32_t baseId);
// Notes a fault of received data for FileCliGetDataFaults. Takes a lock of
// its own that nothing else is taken under: callable with the connection's
// or the writer's lock held.
void FcApiNoteDataFault(const char* text);
unsigned FcApiLoadBase(uint32_t baseId, uint32_t bytes, const void* data);
// A dependency table that does not load. received: the bytes came from a
// server in this run (then the stored copy is deleted, so it is asked
// again); a table that was already in the archive is left alone.
void FcApiReportCorrupt(uint32_t fileId, uint32_t baseId, unsigned code, bool received);
// Received data that passed its check could not be expanded here: the file
// is reported failed once and not asked again in this run; the server stays.
void FcApiExpandFailed(uint32_t fileId, uint32_t baseId);
// Received data that must be expanded on the client's thread, in a run
// without a client event context: it stays parked for a run that has one,
// and is not asked again in this one.
void FcApiParkedForClient(uint32_t fileId, uint32_t baseId);
void FcApiKick(bool sweep);
PropContext* FcApiGetPropContext();

// The server seams of FcSrvSetSeams are installed by FileCliAttach; tests set
// them first through this call (null: the program's own).
void FileCliSetSeams(const FcSrvSeams* seams);

// Starts the client on one server at a known address and port, for tools,
// benchmarks and the client's "localservers" that name their server: the
// first server name resolves to it, the others to nothing, and no port is
// kept between runs. staticArchive is FileCliAttach's.
void FileCliAttachDirect(ExeArchive* primary, const IoAddress& address, uint32_t port,
                         const FileCliHost* host, ExeArchive* staticArchive = nullptr);
// Shuts such a client down and puts the program's own seams back.
void FileCliDetachDirect();

// Called by FileCliWait about every 50 ms with the progress so far.
using FileCliWaitProc = void (*)(const FileCliProgress& progress, void* param);
// Waits for a task to complete and gives up when it cannot: on a failure
// the client reports, when no server can be connected, or when nothing moves
// for stallSeconds. True when complete; otherwise failure (when given) holds
// one line naming the cause. For tools and benchmarks without an event loop;
// not on an I/O worker.
bool FileCliWait(uint32_t sequence, uint32_t stallSeconds, FileCliWaitProc progress, void* param,
                 char* failure, unsigned chars);
// Test seam: the millisecond clock FileCliWait measures a stall with (it
// reads only differences). Null: the process clock (TimeGetRealMs). Unlike
// the program's one clock seam (Base/Rtl/TimeClock.h) it moves this wait
// alone: a fetch test steps it by what the client has logged, while the
// client's own sockets and timers keep the process clock.
using FileCliWaitClockProc = uint32_t (*)();
void FileCliSetWaitClock(FileCliWaitClockProc proc);
