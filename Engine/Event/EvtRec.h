// Event records: the buffer that collects a run's events, the record file
// ("rtve") and the playback source that feeds a file back into a context.
//
// File layout (little-endian): u32 magic "rtve", u32 build id of the writer,
// u32 flags (EVT_REC_FLAG_*), then records until the end of the file. A
// record is {u8 id | EVT_REC_SOURCE, u16 payload bytes only for ids of
// variable size, payload}, unaligned. EVENT_POST is written as {u32 code,
// u32 stable target id, u32 data bytes} + data: a handler's address means
// nothing in another run.
//
// What is never written: typed input while it is secret (the key focus is
// a password field, EventSetSecretInputProc): its characters and typing
// keys are written as EVENT_SECRET_PLACEHOLDER, input-method payloads as
// zeros of the same length; and the data of posts to targets registered as
// secret, written as zeros. The file's flags say so. Other typed input is
// written as typed: a replay types it again.
//
// Invariants:
// - A record file is written only when a name was given, with mode 0600
//   (it may hold the player's actions and chat), and only as a new file:
//   nothing at its name is ever replaced or written through.
// - The reader trusts nothing: a file is checked whole (header, build id,
//   every record complete and consistent) before a single record is
//   replayed; a bad file is refused with a message naming the cause.
#pragma once

#include "Engine/Event/Event.h"

#include <cstddef>
#include <cstdint>

class CEvtQueue;

constexpr uint32_t EVT_REC_MAGIC = 0x65767472;  // "rtve"
constexpr uint32_t EVT_REC_HEADER_BYTES = 12;
constexpr uint8_t EVT_REC_SOURCE = 0x80;
constexpr uint32_t EVT_REC_POST_HDR_BYTES = 12;

// File flags.
constexpr uint32_t EVT_REC_FLAG_SECRET_INPUT_MASKED = 0x1;  // secret typed input is placeholders
constexpr uint32_t EVT_REC_FLAG_SECRETS_ZEROED = 0x2;       // data of secret post targets is zeros
constexpr uint32_t EVT_REC_FLAGS = EVT_REC_FLAG_SECRET_INPUT_MASKED | EVT_REC_FLAG_SECRETS_ZEROED;

struct EvtRecBlock;

// A growing buffer of records (blocks of 8 KB, larger for a larger record).
class CEvtRec {
public:
    CEvtRec() = default;
    ~CEvtRec();
    CEvtRec(const CEvtRec&) = delete;
    CEvtRec& operator=(const CEvtRec&) = delete;

    // Appends one record as given (payload already in record form).
    void Append(uint32_t id, uint32_t bytes, const void* data, bool source);
    // Appends an event as a context processed it: the post header turned
    // into record form, secret input masked and secrets zeroed.
    void AppendEvent(uint32_t id, uint32_t bytes, const void* payload, bool source);
    void Clear();
    size_t Bytes() const {
        return m_bytes;
    }
    // The header and every record, in order.
    void CopyTo(uint8_t* out) const;
    // Creates the record file (0600), never over anything at path (a file,
    // a link, a FIFO); false with a logged reason on failure.
    bool WriteFile(const char16_t* path) const;
    // Hands the buffered records to a sink and empties the buffer; the first
    // flush writes the file header before them.
    void FlushTo(IEventRecordSink* sink);

private:
    uint8_t* Reserve(uint32_t bytes);
    EvtRecBlock* m_head = nullptr;
    EvtRecBlock* m_tail = nullptr;
    size_t m_bytes = 0;            // records only
    bool m_headerFlushed = false;  // FlushTo wrote the header
};

// Whether a record file can be made at path: nothing is there yet (not even
// a link) and its folder exists. False with why (terminated) naming the path
// as the system writes it and the cause.
bool EvtRecCheckNewPath(const char16_t* path, char* why, unsigned whyBytes);

// Result of reading one record.
enum EEvtRecParse : uint32_t {
    EVT_REC_RECORD = 0,      // a record was read and the cursor moved past it
    EVT_REC_END = 1,         // no byte left
    EVT_REC_INCOMPLETE = 2,  // the record is cut off (cursor unchanged)
    EVT_REC_INVALID = 3,     // an unknown id or inconsistent payload (cursor unchanged)
};
EEvtRecParse EvtRecParse(const uint8_t** cursor, const uint8_t* end, uint32_t* id, uint32_t* bytes,
                         bool* source, const uint8_t** payload);

// Checks the header and every record of a whole file image. On failure
// `error` (errorBytes, terminated) says why ("not an event record file",
// "written by build 17, this is build 38219", "cut off at byte 123",
// "invalid record at byte 45").
bool EvtRecCheckFile(const uint8_t* data, size_t size, char* error, unsigned errorBytes);

// Appends complete records to a queue (posts turned back into their
// in-memory form); *consumed grows by the bytes taken; false when the
// queue refused a record. Records must have passed EvtRecCheckFile.
bool EvtRecWriteRecords(CEvtQueue* queue, const uint8_t* data, size_t size, size_t* consumed);

// The playback source of a replaying context: the whole file, checked,
// offered to the context's stream in pieces.
class CEvtFile {
public:
    CEvtFile() = default;
    ~CEvtFile();
    CEvtFile(const CEvtFile&) = delete;
    CEvtFile& operator=(const CEvtFile&) = delete;

    // Reads and checks the file; false with `error` set (names the file).
    bool Open(const char16_t* path, char* error, unsigned errorBytes);
    void Attach(EventContext* context);
    // Offers the rest of the file; false once nothing more was taken.
    bool Read(size_t unreadBytes);

private:
    EventContext* m_context = nullptr;
    uint8_t* m_data = nullptr;
    size_t m_size = 0;
    size_t m_curr = 0;
};
