// Handle table (see Handle.h). Allocation and release of records, the two
// free lists, the counters and the chunk chain are guarded by s_critSect.
// The record's object and key are atomics because HandleGetObject reads
// them without the lock while other threads fill or clear other records.
#include "Base/Rtl/Handle.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/CritSect.h"
#include "Base/Rtl/Mem.h"

#include <cstdio>
#include <new>

constexpr uint32_t KEY_CLOSED = 0xffffffff;

struct HandleRecord {
    std::atomic<CHandleObject*> object{nullptr};  // null while free
    std::atomic<uint32_t> accessKey{KEY_CLOSED};  // 0: any key
    const char* typeName = nullptr;               // not copied
    HandleCloseProc closeProc = nullptr;
    HandleDuplicateProc duplicateProc = nullptr;
    HandleRecord* nextFree = nullptr;
};

struct HandleChunk {
    HandleRecord rec[HANDLE_CHUNK_RECORDS];
    HandleChunk* next = nullptr;
};

// Constant-initialised, so handles may be created from any static
// initialiser and closed from any exit-time destructor.
static CCritSect s_critSect;
static HandleChunk* s_chunks;  // every chunk ever allocated, newest first
static HandleRecord* s_freeList[2];
static unsigned s_toggle;  // the list closed records go to
static unsigned s_allocCount;
static unsigned s_chunkCount;

CHandleObject::~CHandleObject() {
    ASSERT_TEXT(!m_refCount.load(std::memory_order_relaxed), "!m_refCount");
}

void CHandleObject::AddRef() {
    m_refCount.fetch_add(1, std::memory_order_relaxed);
}

void CHandleObject::Release() {
    uint32_t prevCount = m_refCount.fetch_sub(1, std::memory_order_acq_rel);
    if (!prevCount) {
        // Undo the wrap so the destructor's own check does not hide this one.
        m_refCount.fetch_add(1, std::memory_order_relaxed);
        ASSERT(prevCount);
    }
    if (prevCount == 1)
        delete this;
}

static HandleRecord* PopFree(unsigned list) {
    HandleRecord* rec = s_freeList[list];
    if (rec)
        s_freeList[list] = rec->nextFree;
    return rec;
}

static void PushFree(unsigned list, HandleRecord* rec) {
    rec->nextFree = s_freeList[list];
    s_freeList[list] = rec;
}

// Under the lock.
static HandleRecord* TakeRecord() {
    HandleRecord* rec = PopFree(s_toggle ^ 1);
    if (rec)
        return rec;
    s_toggle ^= 1;
    rec = PopFree(s_toggle ^ 1);
    if (rec)
        return rec;
    s_toggle ^= 1;

    ASSERT(s_allocCount == s_chunkCount * HANDLE_CHUNK_RECORDS);
    ++s_chunkCount;
    auto* chunk = new (MEM_ALLOC(sizeof(HandleChunk), 0)) HandleChunk;
    chunk->next = s_chunks;
    s_chunks = chunk;
    // Pushed from the top so that record 1 is handed out next.
    for (unsigned i = HANDLE_CHUNK_RECORDS - 1; i >= 1; --i)
        PushFree(s_toggle ^ 1, &chunk->rec[i]);
    return &chunk->rec[0];
}

HHandle HandleCreate(CHandleObject* object, const char* typeName, uint32_t accessKey,
                     HandleCloseProc closeProc, HandleDuplicateProc duplicateProc) {
    ASSERT(object);
    object->AddRef();

    HandleRecord* rec;
    {
        CCritSectLock lock(s_critSect);
        rec = TakeRecord();
        ASSERT(s_allocCount != 0xffffffff);
        ++s_allocCount;
        rec->typeName = typeName;
        rec->closeProc = closeProc;
        rec->duplicateProc = duplicateProc;
        rec->nextFree = nullptr;
        rec->accessKey.store(accessKey, std::memory_order_relaxed);
        rec->object.store(object, std::memory_order_release);
    }
    return rec;
}

CHandleObject* HandleGetObject(HHandle handle, uint32_t accessKey) {
    if (!handle)
        return nullptr;
    HandleRecord* rec = handle;
    CHandleObject* object = rec->object.load(std::memory_order_acquire);
    ASSERT_TEXT(object, "rec->object");
    uint32_t recKey = rec->accessKey.load(std::memory_order_relaxed);
    if (recKey && recKey != accessKey) {
        char text[128];
        std::snprintf(text, sizeof(text),
                      "accessKey (0x%x) != rec->accessKey (0x%x),  recObject (0x%llx)", accessKey,
                      recKey, static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(object)));
        ErrDumpAssert(text, __FILE__, __LINE__);
    }
    return object;
}

CHandleObject* HandleFindObject(HHandle handle, uint32_t accessKey) {
    if (!handle)
        return nullptr;
    CHandleObject* object = handle->object.load(std::memory_order_acquire);
    if (!object || handle->accessKey.load(std::memory_order_relaxed) != accessKey)
        return nullptr;
    return object;
}

void HandleClose(HHandle handle) {
    ASSERT(handle);
    HandleRecord* rec = handle;
    // The record is cleared before the object can go, so a lookup that
    // races with this close never gets an object that is being deleted.
    CHandleObject* object = rec->object.exchange(nullptr, std::memory_order_acq_rel);
    ASSERT_TEXT(object, "rec->object");
    rec->accessKey.store(KEY_CLOSED, std::memory_order_relaxed);
    object->Release();
    if (rec->closeProc)
        rec->closeProc(rec);

    CCritSectLock lock(s_critSect);
    PushFree(s_toggle, rec);
    ASSERT(s_allocCount);
    --s_allocCount;
}

void HandleCloseSafe(HHandle handle) {
    if (handle)
        HandleClose(handle);
}

HHandle HandleDuplicate(HHandle handle) {
    ASSERT(handle);
    HandleRecord* rec = handle;
    CHandleObject* object = rec->object.load(std::memory_order_acquire);
    ASSERT_TEXT(object, "rec->object");
    HHandle newHandle =
        HandleCreate(object, rec->typeName, rec->accessKey.load(std::memory_order_relaxed),
                     rec->closeProc, rec->duplicateProc);
    if (rec->duplicateProc)
        rec->duplicateProc(handle, newHandle);
    return newHandle;
}

bool HandleSameObject(HHandle a, HHandle b) {
    ASSERT(a && b);
    CHandleObject* object = a->object.load(std::memory_order_acquire);
    ASSERT_TEXT(object, "rec->object");
    return object == b->object.load(std::memory_order_acquire);
}

const char* HandleGetTypeName(HHandle handle) {
    ASSERT(handle);
    ASSERT_TEXT(handle->object.load(std::memory_order_acquire), "rec->object");
    return handle->typeName;
}

void HandleGetCounts(unsigned* allocCount, unsigned* chunkCount) {
    CCritSectLock lock(s_critSect);
    if (allocCount)
        *allocCount = s_allocCount;
    if (chunkCount)
        *chunkCount = s_chunkCount;
}
