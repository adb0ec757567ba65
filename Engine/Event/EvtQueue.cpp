// The event message queue (see EvtQueue.h).
#include "Engine/Event/EvtQueue.h"

#include "Engine/Event/Event.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/MemHeap.h"
#include "Base/Rtl/Time.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <thread>

// A block: its link and the offset where writing stopped (both set by the
// writer that closes it), its generation and capacity, then the data area, 4
// past an 8-byte boundary, with 4 bytes behind it that are never written. A
// block off the writers' side holds UNWRITTEN in every byte of its data area
// (and those 4): a header reads as written once its writer stored it.
struct EvtBlock {
    std::atomic<EvtBlock*> next{nullptr};
    std::atomic<uint32_t> end{OPEN};
    uint32_t gen = 0;
    uint32_t dataSize = 0;

    static constexpr uint32_t OPEN = ~0u;
    static constexpr size_t DATA_OFFSET = 32 + 4;

    uint8_t* Data() {
        return reinterpret_cast<uint8_t*>(this) + DATA_OFFSET;
    }
};
static_assert(sizeof(EvtBlock) <= EvtBlock::DATA_OFFSET - 4 && EvtBlock::DATA_OFFSET % 8 == 4,
              "the data area follows the block's fields, 4 past an 8-byte boundary");

namespace {

// The reservation word: the tail block's write offset and size, the closed
// flag, the flag of a block being closed, and the tail block's generation,
// which makes a stale word fail the swap (it repeats only after 2^28 blocks).
constexpr unsigned SIZE_SHIFT = 17;
constexpr uint64_t OFF_MASK = (uint64_t(1) << SIZE_SHIFT) - 1;
constexpr uint64_t WORD_CLOSED = uint64_t(1) << 34;
constexpr uint64_t WORD_SWITCHING = uint64_t(1) << 35;
constexpr unsigned GEN_SHIFT = 36;
constexpr uint32_t GEN_MASK = (1u << (64 - GEN_SHIFT)) - 1;

// The largest block: a header and the largest payload, rounded up to 1 KB.
constexpr uint32_t LARGEST_BLOCK = (sizeof(EvtQueueHdr) + EVT_MAX_PAYLOAD + 7 + 1023) & ~1023u;
static_assert(LARGEST_BLOCK <= OFF_MASK && EVT_BLOCK_BYTES <= OFF_MASK,
              "a block's offsets fit the reservation word");

// Tries of a block being closed before a writer sleeps on the writers' lock,
// and of a message being copied before the reader gives its time slice away.
constexpr unsigned SWITCH_SPINS = 64;
constexpr unsigned COPY_SPINS = 256;
// How far past its own message a writer takes the lines it will write next.
constexpr uint32_t PREFETCH_AHEAD = 256;

uint32_t WordOff(uint64_t word) {
    return uint32_t(word & OFF_MASK);
}
uint32_t WordSize(uint64_t word) {
    return uint32_t((word >> SIZE_SHIFT) & OFF_MASK);
}
uint32_t WordGen(uint64_t word) {
    return uint32_t(word >> GEN_SHIFT);
}

// Takes the line of `at` into this core's cache for writing, without waiting
// for it (a read prefetch would fetch it shared, and the store after it
// would still wait for the line's other copies to go).
void PrefetchForWrite(const void* at) {
#if defined(__x86_64__)
    asm volatile("prefetchw %0" : : "m"(*static_cast<const char*>(at)));
#else
    __builtin_prefetch(at, 1);
#endif
}

void Pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Bytes a message takes: its header and payload, up to the next header's
// place (4 past an 8-byte boundary, as every header).
uint32_t SlotBytes(uint32_t payload) {
    return (uint32_t(sizeof(EvtQueueHdr)) + payload + 7) & ~7u;
}

// The header of the message at `offset`, as its writer publishes it.
std::atomic_ref<uint32_t> HeaderWord(EvtBlock* block, uint32_t offset) {
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(block->Data() + offset));
}

uint32_t PackHeader(uint32_t id, uint32_t bytes) {
    EvtQueueHdr header{uint16_t(id), uint16_t(bytes)};
    uint32_t word;
    std::memcpy(&word, &header, sizeof(word));
    return word;
}

// Every byte of a header not yet written (no message's header reads so: the
// id EVT_UNWRITTEN_ID is refused).
constexpr uint8_t UNWRITTEN_BYTE = 0xff;
constexpr uint32_t UNWRITTEN = 0xffffffffu;
static_assert((EVT_UNWRITTEN_ID | EVT_SOURCE_FLAG) == 0xffff && EVT_MAX_PAYLOAD == 0xffff,
              "only the refused id's header can read as unwritten");

bool HeaderWritten(EvtBlock* block, uint32_t offset) {
    return HeaderWord(block, offset).load(std::memory_order_acquire) != UNWRITTEN;
}

EvtBlock* NewBlock(uint32_t dataSize) {
    // 4 bytes more than the data holds: a reader that has reached the end of
    // a full block reads the header place past its last message too.
    void* memory = MEM_ALLOC(EvtBlock::DATA_OFFSET + dataSize + 4, 0);
    ASSERT_TEXT((reinterpret_cast<uintptr_t>(memory) & 7) == 0, "blocks are 8-byte aligned");
    auto* block = new (memory) EvtBlock;
    block->dataSize = dataSize;
    std::memset(block->Data(), UNWRITTEN_BYTE, dataSize + 4);
    return block;
}

}  // namespace

CEvtQueue::~CEvtQueue() {
    ASSERT_TEXT(!m_reading, "!reader");
    EvtBlock* block = m_head ? m_head : m_first.load(std::memory_order_acquire);
    while (block) {
        EvtBlock* next = block->next.load(std::memory_order_acquire);
        MemFree(block);
        block = next;
    }
    while (m_spare) {
        EvtBlock* next = m_spare->next.load(std::memory_order_relaxed);
        MemFree(m_spare);
        m_spare = next;
    }
}

void CEvtQueue::SetSource(bool source) {
    m_source.store(source, std::memory_order_relaxed);
}

EvtBlock* CEvtQueue::GetBlock(uint32_t slot) {
    EvtBlock* block = nullptr;
    if (slot <= EVT_BLOCK_BYTES) {
        std::lock_guard<std::mutex> spare(m_spareLock);
        if (m_spare) {
            block = m_spare;
            m_spare = block->next.load(std::memory_order_relaxed);
            if (--m_spareCount < m_spareLow)
                m_spareLow = m_spareCount;
        }
    }
    if (!block) {
        block = NewBlock(slot <= EVT_BLOCK_BYTES ? EVT_BLOCK_BYTES : (slot + 1023) & ~1023u);
        m_allocated.store(m_allocated.load(std::memory_order_relaxed) + 1,
                          std::memory_order_relaxed);
    }
    block->next.store(nullptr, std::memory_order_relaxed);
    block->end.store(EvtBlock::OPEN, std::memory_order_relaxed);
    return block;
}

EvtBlock* CEvtQueue::Switch(uint64_t* word, uint32_t slot, bool quit) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Only the writer whose swap marks the block takes it out: every other
    // one finds the word changed and tries again.
    if (!m_word.compare_exchange_strong(*word, *word | WORD_SWITCHING, std::memory_order_acq_rel,
                                        std::memory_order_acquire))
        return nullptr;
    EvtBlock* old = m_tail.load(std::memory_order_relaxed);
    EvtBlock* block = GetBlock(slot);
    uint32_t gen = (WordGen(*word) + 1) & GEN_MASK;
    block->gen = gen;
    m_tail.store(block, std::memory_order_release);
    if (old) {
        // The link first: a reader that finds the end follows it at once.
        old->next.store(block, std::memory_order_release);
        old->end.store(WordOff(*word), std::memory_order_release);
    } else {
        m_first.store(block, std::memory_order_release);
    }
    m_word.store((uint64_t(gen) << GEN_SHIFT) | (uint64_t(block->dataSize) << SIZE_SHIFT) | slot |
                     (quit ? WORD_CLOSED : 0),
                 std::memory_order_release);
    return block;
}

bool CEvtQueue::Write(uint32_t id, const EvtPiece* pieces, unsigned count, bool source) {
    ASSERT_TEXT(id < EVT_SOURCE_FLAG, "hdr.id < SOURCE_FLAG");
    uint32_t total = 0;
    for (unsigned i = 0; i < count; ++i) {
        ASSERT_TEXT(!pieces[i].bytes || pieces[i].data, "!bytes || data");
        total += pieces[i].bytes;
        if (total > EVT_MAX_PAYLOAD || pieces[i].bytes > EVT_MAX_PAYLOAD) {
            LogMsg(LOG_ERROR,
                   "Event %u refused: its %u payload bytes exceed the largest message (%u)", id,
                   total, EVT_MAX_PAYLOAD);
            return false;
        }
    }
    if (id == EVT_UNWRITTEN_ID) {
        LogMsg(LOG_ERROR, "Event %u refused: the queue keeps that id for its unwritten headers",
               id);
        return false;
    }
    const uint32_t slot = SlotBytes(total);
    const bool quit = id == EVENT_QUIT;
    EvtBlock* block;
    uint32_t offset;
    uint64_t word = m_word.load(std::memory_order_acquire);
    for (;;) {
        if (word & WORD_CLOSED)
            return false;
        if (word & WORD_SWITCHING) {
            // The closing writer holds the lock until the new block is in.
            for (unsigned i = 0; i < SWITCH_SPINS && (word & WORD_SWITCHING); ++i) {
                Pause();
                word = m_word.load(std::memory_order_acquire);
            }
            if (word & WORD_SWITCHING) {
                std::lock_guard<std::mutex> wait(m_lock);
                word = m_word.load(std::memory_order_acquire);
            }
            continue;
        }
        if (WordOff(word) + slot <= WordSize(word)) {
            // Read before the swap, which proves it the block the word names.
            block = m_tail.load(std::memory_order_acquire);
            if (m_word.compare_exchange_weak(word, (word + slot) | (quit ? WORD_CLOSED : 0),
                                             std::memory_order_acq_rel,
                                             std::memory_order_acquire)) {
                offset = WordOff(word);
                break;
            }
            continue;
        }
        block = Switch(&word, slot, quit);
        if (block) {
            offset = 0;
            break;
        }
    }
    uint8_t* hdr = block->Data() + offset;
    // The lines a few messages on, taken for writing now: their transfer
    // from the reader's core overlaps this copy instead of stalling a later
    // swap, which waits for every store before it.
    if (offset + slot + PREFETCH_AHEAD < block->dataSize)
        PrefetchForWrite(hdr + slot + PREFETCH_AHEAD);
    uint8_t* out = hdr + sizeof(EvtQueueHdr);
    for (unsigned i = 0; i < count; ++i) {
        if (pieces[i].bytes)
            std::memcpy(out, pieces[i].data, pieces[i].bytes);
        out += pieces[i].bytes;
    }
    HeaderWord(block, offset)
        .store(PackHeader(id | (source ? EVT_SOURCE_FLAG : 0), total), std::memory_order_release);
    return true;
}

bool CEvtQueue::Post(uint32_t id, uint32_t bytes, const void* data) {
    EvtPiece piece{data, bytes};
    return Write(id, &piece, 1, m_source.load(std::memory_order_relaxed));
}

bool CEvtQueue::Post(uint32_t id, uint32_t bytes, const void* data, bool source) {
    EvtPiece piece{data, bytes};
    return Write(id, &piece, 1, source);
}

bool CEvtQueue::Post(uint32_t id, uint32_t bytes, const void* data, uint32_t bytes2,
                     const void* data2) {
    EvtPiece pieces[2] = {{data, bytes}, {data2, bytes2}};
    return Write(id, pieces, 2, m_source.load(std::memory_order_relaxed));
}

EvtBlock* CEvtQueue::ReadHead() {
    if (!m_head) {
        m_head = m_first.load(std::memory_order_acquire);
        m_pos = 0;
    }
    return m_head;
}

bool CEvtQueue::IsEmpty() {
    ASSERT_TEXT(!m_reading.load(std::memory_order_relaxed), "not while a reader is open");
    uint64_t word = m_word.load(std::memory_order_acquire);
    if (!WordSize(word))
        return true;
    EvtBlock* block = ReadHead();
    // A block closed behind the reader holds at least the closing message.
    return block->gen == WordGen(word) && m_pos >= WordOff(word);
}

bool CEvtQueue::IsClosed() {
    return (m_word.load(std::memory_order_acquire) & WORD_CLOSED) != 0;
}

size_t CEvtQueue::UnreadBytes() {
    ASSERT_TEXT(!m_reading.load(std::memory_order_relaxed), "not while a reader is open");
    uint64_t word = m_word.load(std::memory_order_acquire);
    if (!WordSize(word))
        return 0;
    size_t bytes = 0;
    uint32_t pos = m_pos;
    for (EvtBlock* block = ReadHead(); block; pos = 0) {
        if (block->gen == WordGen(word))
            return bytes + (WordOff(word) - pos);
        bytes += block->end.load(std::memory_order_acquire) - pos;
        block = block->next.load(std::memory_order_acquire);
    }
    return bytes;
}

void CEvtQueue::Retire(EvtBlock* block) {
    if (block->dataSize != EVT_BLOCK_BYTES) {
        MemFree(block);
        return;
    }
    // Writers wrote below its end only.
    std::memset(block->Data(), UNWRITTEN_BYTE, block->end.load(std::memory_order_relaxed));
    std::lock_guard<std::mutex> lock(m_spareLock);
    block->next.store(m_spare, std::memory_order_relaxed);
    m_spare = block;
    if (++m_spareCount > EVT_SPARE_BLOCKS)
        m_trimArmed = true;
}

// Writers take spares from the list's front, so as many as the list's lowest
// count of the period went unused all through it: that many go (from the
// front, since any spare serves as well), as far as the list keeps
// EVT_SPARE_BLOCKS.
void CEvtQueue::TrimSpares() {
    uint32_t now = TimeGetRealMs();
    if (!m_trimStarted) {
        m_trimStarted = true;
        m_trimStart = now;
        std::lock_guard<std::mutex> lock(m_spareLock);
        m_spareLow = m_spareCount;
        return;
    }
    if (now - m_trimStart < EVT_SPARE_IDLE_MS)
        return;
    EvtBlock* idle = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_spareLock);
        unsigned over = m_spareCount > EVT_SPARE_BLOCKS ? m_spareCount - EVT_SPARE_BLOCKS : 0;
        for (unsigned n = std::min(m_spareLow, over); n; --n) {
            EvtBlock* block = m_spare;
            m_spare = block->next.load(std::memory_order_relaxed);
            block->next.store(idle, std::memory_order_relaxed);
            idle = block;
            --m_spareCount;
        }
        m_spareLow = m_spareCount;
        if (m_spareCount <= EVT_SPARE_BLOCKS)
            m_trimArmed = m_trimStarted = false;
    }
    m_trimStart = now;
    if (!idle)
        return;
    while (idle) {
        EvtBlock* next = idle->next.load(std::memory_order_relaxed);
        MemFree(idle);
        idle = next;
    }
    // The blocks lie below ones still in use (the tail block at least), so
    // the heap keeps their pages unless asked.
    MemHeapReturnFreePages();
}

EvtQueueBlocks CEvtQueue::Blocks() {
    ASSERT_TEXT(!m_reading.load(std::memory_order_relaxed), "not while a reader is open");
    std::lock_guard<std::mutex> lock(m_spareLock);
    return {m_allocated.load(std::memory_order_relaxed), m_spareCount};
}

// ---------------------------------------------------------------------------
// Reader

CEvtQueueReader::CEvtQueueReader(CEvtQueue* queue) : m_queue(queue) {
    ASSERT_TEXT(queue, "queue");
    ASSERT_TEXT(!queue->m_reading.exchange(true, std::memory_order_acquire),
                "one reader at a time");
    uint64_t word = queue->m_word.load(std::memory_order_acquire);
    m_stopGen = WordGen(word);
    m_stopOffset = WordOff(word);
    m_stopSize = WordSize(word);
}

CEvtQueueReader::~CEvtQueueReader() {
    Close();
}

// The message at the reader's place, when one is ready there (null if not).
inline const void* CEvtQueueReader::TakeReady(uint32_t* id, uint32_t* bytes, bool* source) {
    CEvtQueue* queue = m_queue;
    EvtBlock* block = queue->m_head;
    uint32_t pos = queue->m_pos;
    uint32_t word;
    if (!block || (block->gen == m_stopGen && pos >= m_stopOffset) ||
        (word = HeaderWord(block, pos).load(std::memory_order_acquire)) == UNWRITTEN)
        return nullptr;
    EvtQueueHdr header;
    std::memcpy(&header, &word, sizeof(header));
    *id = header.id & ~EVT_SOURCE_FLAG;
    *bytes = header.bytes;
    if (source)
        *source = (header.id & EVT_SOURCE_FLAG) != 0;
    m_last = pos;
    queue->m_pos = pos + SlotBytes(header.bytes);
    return block->Data() + pos + sizeof(header);
}

const void* CEvtQueueReader::Next(uint32_t* id, uint32_t* bytes, bool* source) {
    ASSERT_TEXT(id && bytes, "id, bytes");
    if (m_queue) {
        if (const void* payload = TakeReady(id, bytes, source))
            return payload;
    }
    return NextAfterAdvance(id, bytes, source);
}

// Kept out of Next, whose fast path then saves no registers.
[[gnu::noinline]] const void* CEvtQueueReader::NextAfterAdvance(uint32_t* id, uint32_t* bytes,
                                                                bool* source) {
    while (m_queue && Advance()) {
        if (const void* payload = TakeReady(id, bytes, source))
            return payload;
    }
    return nullptr;
}

bool CEvtQueueReader::Advance() {
    CEvtQueue* queue = m_queue;
    if (!m_stopSize)
        return false;  // no block had been linked when the reader opened
    EvtBlock* block = queue->ReadHead();
    uint32_t pos = queue->m_pos;
    if (block->gen == m_stopGen && pos >= m_stopOffset)
        return false;
    if (HeaderWritten(block, pos))
        return true;
    if (block->end.load(std::memory_order_acquire) == pos) {
        // Read to its end: the writer that closed it linked the next.
        queue->m_head = block->next.load(std::memory_order_acquire);
        queue->m_pos = 0;
        m_last = ~0u;
        queue->Retire(block);
        return true;
    }
    // Reserved before the reader opened, its writer still copying it.
    for (unsigned spins = 0; !HeaderWritten(block, pos); ++spins) {
        if (spins < COPY_SPINS)
            Pause();
        else
            std::this_thread::yield();
    }
    return true;
}

void CEvtQueueReader::PushBack() {
    ASSERT_TEXT(m_queue && m_last != ~0u, "node");
    m_queue->m_pos = m_last;
    m_last = ~0u;
}

void CEvtQueueReader::Close() {
    if (!m_queue)
        return;
    CEvtQueue* queue = m_queue;
    m_queue = nullptr;
    if (queue->m_trimArmed)
        queue->TrimSpares();
    queue->m_reading.store(false, std::memory_order_release);
}
