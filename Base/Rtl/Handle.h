// Handle table: long-lived objects are given to their users as opaque
// handles. A handle is the address of a record in a process-wide table; the
// record holds a counted reference to a CHandleObject, a type name for
// diagnostics, an access key every lookup must repeat (0 = any key), and
// optional close and duplicate procedures.
//
// Invariants:
// - Records live in chunks of HANDLE_CHUNK_RECORDS and are never given back
//   to the heap while the process runs, so a stale handle always reads a
//   live record: a closed one fails "rec->object" instead of reading freed
//   memory.
// - Closed records go to one of two free lists and new handles are taken
//   from the other, so a just-closed handle is not valid again at once.
// - When both free lists are empty every record of every chunk is in use.
// - HandleGetObject takes no lock and adds no reference: a handle must not
//   be closed while another thread still looks it up.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

// Base of every reference-counted object reached through a handle. Objects
// are created with a count of 0; each handle holds one reference.
class CHandleObject {
public:
    CHandleObject() = default;
    CHandleObject(const CHandleObject&) = delete;
    CHandleObject& operator=(const CHandleObject&) = delete;

    void AddRef();
    // Deletes the object when this was the last reference.
    void Release();
    uint32_t RefCount() const {
        return m_refCount.load(std::memory_order_relaxed);
    }

protected:
    virtual ~CHandleObject();  // asserts that no reference is left

private:
    std::atomic<uint32_t> m_refCount{0};
};

struct HandleRecord;
using HHandle = HandleRecord*;

// Declares a distinct opaque handle type (HFile, HArchive, ...). Convert with
// HandleFrom / HandleAs.
// NOLINTBEGIN(bugprone-macro-parentheses): name is a type name
#define HANDLE_DECLARE(name) \
    struct name##__;         \
    using name = name##__*
// NOLINTEND(bugprone-macro-parentheses)

template <class H>
inline HHandle HandleFrom(H handle) {
    return reinterpret_cast<HHandle>(handle);
}

template <class H>
inline H HandleAs(HHandle handle) {
    return reinterpret_cast<H>(handle);
}

using HandleCloseProc = void (*)(HHandle handle);
using HandleDuplicateProc = void (*)(HHandle oldHandle, HHandle newHandle);

constexpr unsigned HANDLE_CHUNK_RECORDS = 256;

// An access key from its characters, most significant first: "file" is
// 0x66696c65, "cmd" 0x636d64.
template <size_t N>
constexpr uint32_t HandleKey(const char (&text)[N]) {
    static_assert(N >= 2 && N <= 5, "an access key has one to four characters");
    uint32_t key = 0;
    for (size_t i = 0; i + 1 < N; ++i)
        key = (key << 8) | static_cast<unsigned char>(text[i]);
    return key;
}

HHandle HandleCreate(CHandleObject* object, const char* typeName, uint32_t accessKey,
                     HandleCloseProc closeProc = nullptr,
                     HandleDuplicateProc duplicateProc = nullptr);
CHandleObject* HandleGetObject(HHandle handle, uint32_t accessKey);
// The object of a live handle created with exactly this key; null for a
// null or closed handle or another key. Never asserts: for callers that
// hold a handle which may have been closed under them (records are never
// freed, so reading a closed one is safe; a record handed out again reads
// as its new object).
CHandleObject* HandleFindObject(HHandle handle, uint32_t accessKey);
void HandleClose(HHandle handle);
void HandleCloseSafe(HHandle handle);
HHandle HandleDuplicate(HHandle handle);
// Whether two live handles name one object (one is a duplicate of the
// other, or both of a third).
bool HandleSameObject(HHandle a, HHandle b);

// The type name a live handle was created with.
const char* HandleGetTypeName(HHandle handle);

// Records in use and chunks allocated, for diagnostics and tests.
void HandleGetCounts(unsigned* allocCount, unsigned* chunkCount);
