// The loopback file server: the server's side of the file-server protocol,
// for the tests and for running the client against local content.
//
// Three layers:
// - IFsFileSource: where file contents come from (memory for the tests,
//   an archive for the program).
// - CFsSession: the protocol engine of one connection, pure bytes in and
//   bytes out, no I/O and no clock: it reads the opening block, answers the
//   hello, queues requests, sends each file as a header and data packets
//   (plain or as a delta against the file the client names), echoes the
//   client's current sequence on everything it sends, never has more than
//   the client's window of unacknowledged data bytes beyond the packet that
//   crosses it, and drops its queue on a purge.
// - CFsServer: one listening address served by one thread over plain POSIX
//   sockets and poll. It is deliberately independent of the program's own
//   socket layer, which is what the tests exercise from the client side.
//
// Faults (FsFaults) make the engine misbehave on purpose so that the
// client's error paths can be tested.
#pragma once

#include "Net/FileCli/FileCliPacket.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

constexpr uint32_t FS_DEPEND_FILE_ID = 4096;    // where a generated dependency table is served
constexpr uint32_t FS_SPECIAL_FILE_IDS = 8192;  // ids below are special files, not game files

class IFsFileSource {
public:
    virtual ~IFsFileSource() = default;
    // The contents of a file; false when the source has none.
    virtual bool Read(uint32_t fileId, std::vector<uint8_t>* content) = 0;
    // Read, and the contents as the source stores them in the compressed
    // stream form (plain method) when it does: *packed is empty otherwise.
    virtual bool ReadStored(uint32_t fileId, std::vector<uint8_t>* content,
                            std::vector<uint8_t>* packed) {
        packed->clear();
        return Read(fileId, content);
    }
    // The ids the hello reply announces (0: none).
    virtual uint32_t DependFileId() = 0;
    virtual uint32_t ProgramFileId() = 0;
};

// Builds the table file in which every id from FS_SPECIAL_FILE_IDS up (but
// below the alias and temporary bits) is its own base id with no
// dependencies.
std::vector<uint8_t> FsBuildDependTable(const std::vector<uint32_t>& fileIds);

// Files held in memory (thread-safe; the tests fill it).
class CFsMemorySource : public IFsFileSource {
public:
    void Add(uint32_t fileId, std::vector<uint8_t> content);
    void SetIds(uint32_t programFileId, uint32_t dependFileId);
    // Serves a generated table under FS_DEPEND_FILE_ID (see FsBuildDependTable)
    // when no table was added.
    void GenerateDependTable();
    bool Read(uint32_t fileId, std::vector<uint8_t>* content) override;
    uint32_t DependFileId() override;
    uint32_t ProgramFileId() override;

private:
    std::mutex m_lock;
    std::map<uint32_t, std::vector<uint8_t>> m_files;
    uint32_t m_programFileId = 0;
    uint32_t m_dependFileId = 0;
};

enum EFsFault : unsigned {
    FS_FAULT_NONE = 0,
    FS_FAULT_BAD_CRC,            // every file header carries a wrong check value
    FS_FAULT_TRUNCATED,          // file headers are cut to 12 bytes
    FS_FAULT_OVERSIZE,           // the first data packet has the size field 32773
    FS_FAULT_DISCONNECT,         // the connection closes half way through the first file
    FS_FAULT_SILENT,             // never sends anything
    FS_FAULT_NO_FILES,           // answers the hello, never sends a file
    FS_FAULT_BAD_TYPE,           // a packet of type 4 instead of the first file
    FS_FAULT_UNREQUESTED,        // a file nobody asked for in front of the first file
    FS_FAULT_TWICE,              // the first file is sent twice
    FS_FAULT_COMPRESSED_LARGER,  // headers claim one more compressed byte than output bytes
    FS_FAULT_BAD_SEQUENCE,       // the first file header jumps the sequence by 2
    FS_FAULT_ZERO_SIZE,          // file headers claim 0 compressed bytes
    FS_FAULT_HUGE_SIZE,          // file headers claim one byte above the largest size
};
const char* FsFaultName(EFsFault fault);
// The fault of a name as FsFaultName gives it; false when unknown.
bool FsFaultFromName(const char* name, EFsFault* fault);

struct FsOptions {
    EFsFault fault = FS_FAULT_NONE;
    uint32_t slowMs = 0;           // CFsServer: delay before anything is sent on a connection
    uint32_t dataPayload = 32768;  // payload bytes of a full data packet (1..32768)
};

// What one connection may hold, so that a client that asks much and reads
// nothing costs the server little and holds up nobody.
constexpr unsigned FS_MAX_QUEUED_REQUESTS = 1024;  // more closes the connection
constexpr uint32_t FS_MAX_WINDOW = 1024 * 1024;    // a larger window asked for is cut to this
constexpr size_t FS_MAX_PENDING_OUT =
    256 * 1024;  // past this, requests are not read until it drains

// Files as they go on the wire (compressed, against a delta base or
// whole), kept between requests so that a file asked for again, by any
// connection of the server, is read and compressed once. Holds up to
// FS_CACHE_BYTES of compressed data; the oldest entries go first. Used by the
// serving thread only.
constexpr size_t FS_CACHE_BYTES = 64 * 1024 * 1024;
class CFsStoredCache {
public:
    struct Entry {
        uint32_t outputBytes = 0;
        uint32_t check = 0;
        std::vector<uint8_t> stored;
    };
    // Null when the file is not held. Valid until the next Add.
    const Entry* Find(uint32_t fileId, uint32_t deltaFileId) const;
    void Add(uint32_t fileId, uint32_t deltaFileId, Entry entry);

private:
    std::map<uint64_t, Entry> m_entries;
    std::deque<uint64_t> m_order;  // oldest first
    size_t m_bytes = 0;
};

class CFsSession {
public:
    // cache may be null: every file is then read and compressed per request.
    CFsSession(IFsFileSource* source, const FsOptions& options, CFsStoredCache* cache = nullptr);

    // Takes received bytes and appends what is to be sent to *out. False:
    // close the connection (a client error, or the disconnect fault).
    bool OnReceive(const uint8_t* data, uint32_t bytes, std::vector<uint8_t>* out);

    uint32_t Window() const {
        return m_window;
    }
    uint32_t Unacknowledged() const {
        return m_unacked;
    }
    unsigned QueuedRequests() const {
        return unsigned(m_queue.size());
    }

private:
    bool Dispatch(const uint8_t* pkt, uint32_t size, std::vector<uint8_t>* out);
    // Sends file data while the window allows; false = close.
    bool Pump(std::vector<uint8_t>* out);
    bool StartFile(const FcRequestEntry& request, std::vector<uint8_t>* out);

    IFsFileSource* m_source;
    FsOptions m_options;
    CFsStoredCache* m_cache;
    std::vector<uint8_t> m_in;
    bool m_opened = false;
    bool m_faultDone = false;
    uint8_t m_sequence = FCPKT_SEQUENCE_START;
    uint32_t m_window = 16384;
    uint32_t m_unacked = 0;
    std::deque<FcRequestEntry> m_queue;
    // The file being sent.
    uint32_t m_fileId = 0;
    std::vector<uint8_t> m_data;
    uint32_t m_sent = 0;
};

class CFsServer {
public:
    CFsServer(IFsFileSource* source, const FsOptions& options);
    ~CFsServer();
    CFsServer(const CFsServer&) = delete;
    CFsServer& operator=(const CFsServer&) = delete;

    // Listens on address:port (port 0: one the system chooses) and starts
    // the thread. False when the address cannot be bound.
    bool Start(const char* address, uint16_t port);
    uint16_t Port() const {
        return m_port;
    }
    // Closes every connection and the listener; waits for the thread.
    void Stop();
    // Connections accepted so far.
    unsigned Accepted() const {
        return m_accepted.load();
    }

private:
    void Run();

    IFsFileSource* m_source;
    FsOptions m_options;
    CFsStoredCache m_cache;
    int m_listenFd = -1;
    int m_wakeFd = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<unsigned> m_accepted{0};
    std::thread m_thread;
};

// Opens the archive file at path (UTF-8) read-only as a source: its files
// by file id, the dependency table stored under FS_DEPEND_FILE_ID, or a
// generated one when the archive has none. Null with *error set on failure.
IFsFileSource* FsOpenArchiveSource(const char* path, uint32_t programFileId, std::string* error);
