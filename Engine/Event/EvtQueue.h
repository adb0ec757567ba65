// The message queue of an event context: many writers on any thread, one
// reader on the context's thread.
//
// Messages are packed into blocks of 64 KB (a larger block only for the few
// largest messages, which need one). A writer reserves its bytes at the end
// of the current block with one compare-and-swap on the queue's reservation
// word (the offset, the block's size, the block's generation and the closed
// flag in one 64-bit value), copies its payload there without a lock, and
// publishes the message by storing its header last: a header place that still
// reads as unwritten (every byte 0xff) holds no message yet, so the reader
// finds readiness in the line it reads anyway, and no word of the queue is
// written per message but the reservation. Writers take the lines a few
// messages ahead of their own for writing as they copy, so that taking them
// over from the reader's core does not stall the next reservation. The one
// writer whose message does not fit closes the block: under the writers'
// lock it links a new block behind it and reserves its own message first in
// it; writers that meet a block being closed wait on that lock. A reader reads
// in place: it takes the reservation word when it opens, reads the messages
// reserved up to then in order, waits for a writer still copying one of them
// (never for one reserved later), and leaves everything else for the next
// reader. A reader that closes early, or pushes a message back, leaves its
// place where it stopped. Blocks read to their end go back to a spare list
// under a lock of its own, the bytes written in them set back to unwritten,
// so a stream allocates nothing once it has seen its largest backlog. The
// list keeps every standard block while the queue is busy; the reader gives
// back the ones above EVT_SPARE_BLOCKS that no writer took for a whole
// EVT_SPARE_IDLE_MS (on the process clock, read when a reader closes): a load
// whose backlog peaks now and then keeps what its peaks allocated, and an
// idle queue returns it to the system.
//
// Layout of a block: the 4-byte header {u16 id | EVT_SOURCE_FLAG, u16 payload
// bytes} of each message sits right before its payload, and every payload
// starts on an 8-byte boundary (it may hold pointers); the block's data area
// starts 4 bytes past an 8-byte boundary, so the first header wastes nothing.
// A message takes its header and payload rounded up to 8 bytes.
//
// Invariants:
// - A message never spans two blocks, and messages leave in the order their
//   writers reserved them: each writer's in the order it wrote them, and a
//   message whose write returned before a reader opened is read by it.
// - Once EVENT_QUIT was written every write is refused, EVENT_QUIT included;
//   the quit message's reservation closes the queue in the same step, so no
//   message lands behind it.
// - A payload is at most EVT_MAX_PAYLOAD bytes; a larger write is refused
//   with a logged error, never cut or wrapped. So is a write of the id
//   EVT_UNWRITTEN_ID, whose header could read as unwritten.
// - IsEmpty and UnreadBytes are the reader's side: call them on the thread
//   that reads (or one it handed its work to), never while a reader is open.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

constexpr uint16_t EVT_SOURCE_FLAG = 0x8000;
constexpr uint32_t EVT_MAX_PAYLOAD = 0xffff;
// The one id below EVT_SOURCE_FLAG that a write is refused (logged): with the
// source flag and the largest payload its header would read as unwritten.
constexpr uint32_t EVT_UNWRITTEN_ID = 0x7fff;
// The data area of a standard block: a block switch takes the spare list's
// lock and, in a backlog, an allocation; 64 KB hold 15 messages of 4 KB.
constexpr uint32_t EVT_BLOCK_BYTES = 65536;
// Standard blocks kept for reuse however long the queue is idle: 32 MB of
// data.
constexpr unsigned EVT_SPARE_BLOCKS = unsigned((size_t(32) << 20) / EVT_BLOCK_BYTES);
// Spare blocks above EVT_SPARE_BLOCKS that no writer took for this long are
// freed: a period starts when a reader closes with more spares than that, and
// at its end the list keeps as many as writers took during it, or
// EVT_SPARE_BLOCKS if more.
constexpr uint32_t EVT_SPARE_IDLE_MS = 5000;

struct EvtQueueHdr {
    uint16_t id;     // event id, or-ed with EVT_SOURCE_FLAG
    uint16_t bytes;  // payload bytes after the header
};
static_assert(sizeof(EvtQueueHdr) == 4, "the message header is 4 bytes");

struct EvtBlock;

// What the queue holds, for reports and tests.
struct EvtQueueBlocks {
    uint64_t allocated;  // blocks allocated since the queue was made
    unsigned spare;      // standard blocks on the spare list now
};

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
    // The reader's side, as UnreadBytes.
    EvtQueueBlocks Blocks();

private:
    friend class CEvtQueueReader;
    // Closes the tail block that `word` describes (a message of `slot`
    // bytes does not fit) and reserves the message first in a new one;
    // null when another writer changed the word first (`word` reloaded).
    EvtBlock* Switch(uint64_t* word, uint32_t slot, bool quit);
    EvtBlock* GetBlock(uint32_t slot);  // m_lock held
    void Retire(EvtBlock* block);       // the reader's side
    void TrimSpares();                  // the reader's side, at a reader's close
    EvtBlock* ReadHead();               // the reader's first block, or null

    // The writers' line: the reservation word and the block it describes.
    std::atomic<uint64_t> m_word{0};
    std::atomic<EvtBlock*> m_tail{nullptr};
    std::atomic<bool> m_source{false};
    std::atomic<EvtBlock*> m_first{nullptr};  // the first block ever linked
    std::mutex m_lock;                        // held while a block is closed
    std::atomic<uint64_t> m_allocated{0};     // written under m_lock
    // The reader's place and the spare list, a cache line apart so that the
    // reader's traffic does not take the writers' line away from them (a
    // gap, not an alignment: contexts come from the plain allocator).
    char m_gap1[64] = {};
    std::atomic<bool> m_reading{false};
    EvtBlock* m_head = nullptr;  // the block the reader is in
    uint32_t m_pos = 0;          // its offset there
    // The spare list's idle period: armed by more spares than
    // EVT_SPARE_BLOCKS, started (at m_trimStart) by the next reader's close.
    bool m_trimArmed = false;
    bool m_trimStarted = false;
    uint32_t m_trimStart = 0;
    char m_gap2[64] = {};
    std::mutex m_spareLock;  // taken after m_lock, never before
    EvtBlock* m_spare = nullptr;
    unsigned m_spareCount = 0;
    unsigned m_spareLow = 0;  // the fewest spares since the idle period started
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
    // Leaves the unread messages at the front of the queue.
    void Close();

private:
    // Moves on when Next finds no message ready at its place: into the first
    // or the next block, or after waiting for a writer still copying; false
    // at the place the queue's writers had reached when the reader opened.
    bool Advance();
    // The message at the reader's place if one is ready there, else null.
    const void* TakeReady(uint32_t* id, uint32_t* bytes, bool* source);
    // Next once the reader's place holds no ready message: Advance until one
    // is, or the reader's end.
    const void* NextAfterAdvance(uint32_t* id, uint32_t* bytes, bool* source);

    CEvtQueue* m_queue;
    // Where reading stops: the tail block's generation and write offset when
    // the reader opened, and its size (0: no block yet).
    uint32_t m_stopGen = 0;
    uint32_t m_stopOffset = 0;
    uint32_t m_stopSize = 0;
    uint32_t m_last = ~0u;  // offset of the message Next returned last
};
