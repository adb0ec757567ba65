// The message queue of an event context: many writers on any thread, one
// reader on the context's thread.
//
// Messages are packed into blocks of 64 KB (a larger block only for the few
// largest messages, which need one). A reader takes every block out of the queue at once under
// the lock and reads them without it, so writers and the reader meet only
// once per drain (twice when it closes early), and each message is copied
// once. Consumed blocks go back
// to a spare list, under a lock of its own, when the reader closes; the list
// keeps as many standard blocks as were ever in use at once, up to
// EVT_SPARE_BLOCKS, so a stream allocates nothing once it has seen its
// largest backlog. Writers spin briefly on their lock before sleeping on it.
//
// Layout of a block: the 4-byte header {u16 id | EVT_SOURCE_FLAG, u16 payload
// bytes} of each message sits right before its payload, and every payload
// starts on an 8-byte boundary (it may hold pointers); the block's data area
// starts 4 bytes past an 8-byte boundary, so the first header wastes nothing.
//
// Invariants:
// - A message never spans two blocks, and messages leave in the order they
//   were written (a reader that closes early puts its unread blocks back in
//   front of anything written meanwhile).
// - Once EVENT_QUIT was written every write is refused, EVENT_QUIT included.
// - A payload is at most EVT_MAX_PAYLOAD bytes; a larger write is refused
//   with a logged error, never cut or wrapped.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

constexpr uint16_t EVT_SOURCE_FLAG = 0x8000;
constexpr uint32_t EVT_MAX_PAYLOAD = 0xffff;
// The data area of a standard block: a block switch takes the spare list's
// lock and, in a backlog, an allocation; 64 KB hold 15 messages of 4 KB.
constexpr uint32_t EVT_BLOCK_BYTES = 65536;
// Standard blocks kept for reuse at most (32 MB); more are freed.
constexpr unsigned EVT_SPARE_BLOCKS = (32u << 20) / EVT_BLOCK_BYTES;

struct EvtQueueHdr {
    uint16_t id;     // event id, or-ed with EVT_SOURCE_FLAG
    uint16_t bytes;  // payload bytes after the header
};
static_assert(sizeof(EvtQueueHdr) == 4, "the message header is 4 bytes");

struct EvtBlock;

// One piece of a message assembled from several buffers.
struct EvtPiece {
    const void* data;
    uint32_t bytes;
};

class CEvtQueue {
public:
    CEvtQueue() = default;
    ~CEvtQueue();
    CEvtQueue(const CEvtQueue&) = delete;
    CEvtQueue& operator=(const CEvtQueue&) = delete;

    // The source flag of writes that give none.
    void SetSource(bool source);
    // Appends one message whose payload is the pieces concatenated; false
    // when the queue is closed (EVENT_QUIT written before) or the payload is
    // too large (logged).
    bool Write(uint32_t id, const EvtPiece* pieces, unsigned count, bool source);
    bool Post(uint32_t id, uint32_t bytes, const void* data);
    bool Post(uint32_t id, uint32_t bytes, const void* data, bool source);
    bool Post(uint32_t id, uint32_t bytes, const void* data, uint32_t bytes2, const void* data2);

    bool IsEmpty();
    bool IsClosed();
    // Bytes of messages not yet read (headers and alignment included).
    size_t UnreadBytes();

private:
    friend class CEvtQueueReader;
    EvtBlock* GetBlock(uint32_t need);  // m_lock held
    void Spare(EvtBlock* block);        // m_spareLock held

    void Lock();

    // The writers' line: the lock and the block list.
    std::mutex m_lock;
    bool m_closed = false;
    bool m_source = false;
    // Set when the block list holds messages: a reader of an empty queue
    // takes no lock.
    std::atomic<bool> m_pending{false};
    EvtBlock* m_head = nullptr;  // blocks holding messages, oldest first
    EvtBlock* m_tail = nullptr;
    // The reader's flag and the spare list, a cache line apart so that the
    // reader's traffic does not take the writers' line away from them (a
    // gap, not an alignment: contexts come from the plain allocator).
    char m_gap1[64] = {};
    std::atomic<bool> m_reading{false};
    char m_gap2[64] = {};
    std::mutex m_spareLock;  // taken after m_lock, never before
    EvtBlock* m_spare = nullptr;
    unsigned m_spareCount = 0;
};

// Reads the messages a queue holds at the moment of opening, in order.
class CEvtQueueReader {
public:
    explicit CEvtQueueReader(CEvtQueue* queue);
    ~CEvtQueueReader();  // closes
    CEvtQueueReader(const CEvtQueueReader&) = delete;
    CEvtQueueReader& operator=(const CEvtQueueReader&) = delete;

    // The next message's payload (8-byte aligned; never null for a message,
    // even an empty one), or null at the end.
    const void* Next(uint32_t* id, uint32_t* bytes, bool* source);
    // Returns the message just read to the reader: Next gives it again.
    void PushBack();
    // Puts unread messages back at the front of the queue.
    void Close();

private:
    CEvtQueue* m_queue;
    EvtBlock* m_head = nullptr;  // taken blocks, oldest first
    EvtBlock* m_tail = nullptr;
    EvtBlock* m_done = nullptr;  // consumed blocks, returned on close
    uint8_t* m_last = nullptr;   // header of the message Next returned last
};
