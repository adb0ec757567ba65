// The heap on glibc. See Base/Rtl/MemHeap.h. Stateless apart from the test
// seam; glibc's malloc serialises itself. In-place growth has no glibc call
// of its own: a block grows in place only as far as its usable size
// (malloc_usable_size) reaches.
#include "Base/Rtl/MemHeap.h"

#include "Base/Rtl/Assert.h"

#include <malloc.h>
#include <atomic>
#include <cstdlib>
#include <cstring>

static std::atomic<unsigned> s_failNext{0};

static bool InjectedFailure() {
    unsigned n = s_failNext.load(std::memory_order_relaxed);
    while (n && !s_failNext.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) {
    }
    return n != 0;
}

void MemHeapFailNext(unsigned count) {
    s_failNext.store(count, std::memory_order_relaxed);
}

void* MemHeapAlloc(size_t bytes, unsigned flags, const char* file, int line) {
    ASSERT(bytes < MAX_ALLOC);
    void* block = InjectedFailure() ? nullptr : std::malloc(bytes ? bytes : 1);
    if (!block)
        MemReportOutOfMemory(file, line);
    if (flags & MEM_FLAG_ZERO)
        std::memset(block, 0, bytes);
    return block;
}

void* MemHeapRealloc(void* block, size_t bytes, unsigned flags, const char* file, int line) {
    ASSERT(bytes < MAX_ALLOC);
    if (!block)
        return MemHeapAlloc(bytes, flags, file, line);
    if (flags & MEM_FLAG_IN_PLACE)
        return malloc_usable_size(block) >= bytes ? block : nullptr;
    void* moved = InjectedFailure() ? nullptr : std::realloc(block, bytes ? bytes : 1);
    if (!moved)
        MemReportOutOfMemory(file, line);
    return moved;
}

void MemHeapFree(void* block) {
    std::free(block);
}

size_t MemHeapSize(const void* block) {
    return malloc_usable_size(const_cast<void*>(block));
}

// Every arena's free pages, not only the top of the main heap's (which a
// block still in use above them pins).
void MemHeapReturnFreePages() {
    malloc_trim(0);
}

void MemHeapWalk(MemWalkProc, MemReportContext*) {}

namespace {
// Registered before any other module's statics are built (init_priority), so
// the exit routine runs after their destructors.
struct HeapLifetime {
    HeapLifetime() {
        std::atexit(MemRunLeakReport);
    }
};
}  // namespace

__attribute__((init_priority(101))) static HeapLifetime s_heapLifetime;
