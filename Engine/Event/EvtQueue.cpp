// The event message queue (see EvtQueue.h).
#include "Engine/Event/EvtQueue.h"

#include "Engine/Event/Event.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"

#include <cstring>

// A block: its link, the read position, the end of written data and the
// capacity, then the data area at DATA_OFFSET (4 past an 8-byte boundary).
struct EvtBlock {
    EvtBlock* next;
    uint8_t* curr;
    uint8_t* term;
    uint32_t dataSize;

    static constexpr size_t DATA_OFFSET = 36;
    uint8_t* Data() {
        return reinterpret_cast<uint8_t*>(this) + DATA_OFFSET;
    }
    uint8_t* End() {
        return Data() + dataSize;
    }
};
static_assert(sizeof(EvtBlock) <= EvtBlock::DATA_OFFSET && EvtBlock::DATA_OFFSET % 8 == 4,
              "the first payload of a block is 8-byte aligned");

namespace {

// Tries of the writers' lock before a writer sleeps on it: the lock is held
// for a header and a copy, far shorter than a sleep and a wake.
constexpr unsigned LOCK_SPINS = 64;

// Where the message whose header could start at `at` puts its header: right
// before the next 8-byte boundary that leaves room for it.
uint8_t* HeaderAt(uint8_t* at) {
    uintptr_t payload = (reinterpret_cast<uintptr_t>(at) + sizeof(EvtQueueHdr) + 7) & ~uintptr_t(7);
    return reinterpret_cast<uint8_t*>(payload - sizeof(EvtQueueHdr));
}

EvtBlock* NewBlock(uint32_t dataSize) {
    auto* block = static_cast<EvtBlock*>(MEM_ALLOC(EvtBlock::DATA_OFFSET + dataSize, 0));
    ASSERT_TEXT((reinterpret_cast<uintptr_t>(block) & 7) == 0, "blocks are 8-byte aligned");
    block->next = nullptr;
    block->dataSize = dataSize;
    block->curr = block->term = block->Data();
    return block;
}

}  // namespace

CEvtQueue::~CEvtQueue() {
    ASSERT_TEXT(!m_reading, "!reader");
    for (EvtBlock* list : {m_head, m_spare}) {
        while (list) {
            EvtBlock* next = list->next;
            MemFree(list);
            list = next;
        }
    }
}

void CEvtQueue::SetSource(bool source) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_source = source;
}

void CEvtQueue::Lock() {
    for (unsigned i = 0; i < LOCK_SPINS; ++i) {
        if (m_lock.try_lock())
            return;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    m_lock.lock();
}

EvtBlock* CEvtQueue::GetBlock(uint32_t need) {
    EvtBlock* block = nullptr;
    if (need <= EVT_BLOCK_BYTES) {
        std::lock_guard<std::mutex> spare(m_spareLock);
        if (m_spare) {
            block = m_spare;
            m_spare = block->next;
            --m_spareCount;
        }
    }
    if (!block)
        block = NewBlock(need <= EVT_BLOCK_BYTES ? EVT_BLOCK_BYTES : (need + 1023) & ~1023u);
    block->next = nullptr;
    block->curr = block->term = block->Data();
    if (m_tail)
        m_tail->next = block;
    else
        m_head = block;
    m_tail = block;
    return block;
}

void CEvtQueue::Spare(EvtBlock* block) {
    if (block->dataSize != EVT_BLOCK_BYTES || m_spareCount >= EVT_SPARE_BLOCKS) {
        MemFree(block);
        return;
    }
    block->next = m_spare;
    m_spare = block;
    ++m_spareCount;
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
    Lock();
    std::lock_guard<std::mutex> lock(m_lock, std::adopt_lock);
    if (m_closed)
        return false;
    EvtBlock* block = m_tail;
    uint8_t* hdr = block ? HeaderAt(block->term) : nullptr;
    if (!block || hdr + sizeof(EvtQueueHdr) + total > block->End()) {
        block = GetBlock(uint32_t(sizeof(EvtQueueHdr) + total));
        hdr = HeaderAt(block->term);
        ASSERT_TEXT(hdr + sizeof(EvtQueueHdr) + total <= block->End(),
                    "ptr->dataSize >= totalBytes");
    }
    EvtQueueHdr header{uint16_t(id | (source ? EVT_SOURCE_FLAG : 0)), uint16_t(total)};
    std::memcpy(hdr, &header, sizeof(header));
    uint8_t* out = hdr + sizeof(header);
    for (unsigned i = 0; i < count; ++i) {
        if (pieces[i].bytes)
            std::memcpy(out, pieces[i].data, pieces[i].bytes);
        out += pieces[i].bytes;
    }
    block->term = out;
    if (!m_pending.load(std::memory_order_relaxed))
        m_pending.store(true, std::memory_order_release);
    if (id == EVENT_QUIT)
        m_closed = true;
    return true;
}

bool CEvtQueue::Post(uint32_t id, uint32_t bytes, const void* data) {
    EvtPiece piece{data, bytes};
    return Write(id, &piece, 1, m_source);
}

bool CEvtQueue::Post(uint32_t id, uint32_t bytes, const void* data, bool source) {
    EvtPiece piece{data, bytes};
    return Write(id, &piece, 1, source);
}

bool CEvtQueue::Post(uint32_t id, uint32_t bytes, const void* data, uint32_t bytes2,
                     const void* data2) {
    EvtPiece pieces[2] = {{data, bytes}, {data2, bytes2}};
    return Write(id, pieces, 2, m_source);
}

bool CEvtQueue::IsEmpty() {
    std::lock_guard<std::mutex> lock(m_lock);
    for (EvtBlock* block = m_head; block; block = block->next)
        if (block->curr != block->term)
            return false;
    return true;
}

bool CEvtQueue::IsClosed() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_closed;
}

size_t CEvtQueue::UnreadBytes() {
    std::lock_guard<std::mutex> lock(m_lock);
    size_t bytes = 0;
    for (EvtBlock* block = m_head; block; block = block->next)
        bytes += size_t(block->term - block->curr);
    return bytes;
}

// ---------------------------------------------------------------------------
// Reader

CEvtQueueReader::CEvtQueueReader(CEvtQueue* queue) : m_queue(queue) {
    ASSERT_TEXT(queue, "queue");
    ASSERT_TEXT(!queue->m_reading.exchange(true), "one reader at a time");
    if (!queue->m_pending.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> lock(queue->m_lock);
    m_head = queue->m_head;
    m_tail = queue->m_tail;
    queue->m_head = queue->m_tail = nullptr;
    queue->m_pending.store(false, std::memory_order_relaxed);
}

CEvtQueueReader::~CEvtQueueReader() {
    Close();
}

const void* CEvtQueueReader::Next(uint32_t* id, uint32_t* bytes, bool* source) {
    ASSERT_TEXT(id && bytes, "id, bytes");
    while (m_head) {
        EvtBlock* block = m_head;
        if (block->curr < block->term) {
            uint8_t* hdr = HeaderAt(block->curr);
            EvtQueueHdr header;
            std::memcpy(&header, hdr, sizeof(header));
            *id = header.id & ~EVT_SOURCE_FLAG;
            *bytes = header.bytes;
            if (source)
                *source = (header.id & EVT_SOURCE_FLAG) != 0;
            m_last = block->curr;
            block->curr = hdr + sizeof(header) + header.bytes;
            return hdr + sizeof(header);
        }
        // Consumed: kept for the spare list, returned when the reader closes
        // (writers and the reader meet twice per drain, not per block).
        m_head = block->next;
        if (!m_head)
            m_tail = nullptr;
        block->next = m_done;
        m_done = block;
        m_last = nullptr;
    }
    return nullptr;
}

void CEvtQueueReader::PushBack() {
    ASSERT_TEXT(m_head && m_last, "node");
    m_head->curr = m_last;
    m_last = nullptr;
}

void CEvtQueueReader::Close() {
    if (!m_queue)
        return;
    CEvtQueue* queue = m_queue;
    m_queue = nullptr;
    // A first block read to its end is done with.
    if (m_head && m_head->curr == m_head->term) {
        EvtBlock* block = m_head;
        m_head = block->next;
        if (!m_head)
            m_tail = nullptr;
        block->next = m_done;
        m_done = block;
    }
    if (m_head) {
        std::lock_guard<std::mutex> lock(queue->m_lock);
        m_tail->next = queue->m_head;
        if (!queue->m_head)
            queue->m_tail = m_tail;
        queue->m_head = m_head;
        queue->m_pending.store(true, std::memory_order_relaxed);
        m_head = m_tail = nullptr;
    }
    if (m_done) {
        std::lock_guard<std::mutex> lock(queue->m_spareLock);
        while (m_done) {
            EvtBlock* next = m_done->next;
            queue->Spare(m_done);
            m_done = next;
        }
    }
    queue->m_reading.store(false);
}
