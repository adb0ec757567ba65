// Test helper: counts the heap allocations (malloc, new, realloc) made by
// the calling thread, through the address sanitizer's allocation hook. A
// build without the sanitizer has no count (Available() is false; a test
// then skips the check). The hook is installed once a process and stays.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(VH_SANITIZER_RUNTIME)
// The sanitizer runtime's own entry (its header does not come with g++).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*,
                                                                            size_t),
                                                         void (*freeHook)(const volatile void*));
#endif

class CAllocCount {
public:
    CAllocCount() : m_start(Now()) {}

    static bool Available() {
#if defined(VH_SANITIZER_RUNTIME)
        static const bool installed =
            __sanitizer_install_malloc_and_free_hooks(Hook, FreeHook) != 0;
        return installed;
#else
        return false;
#endif
    }

    // Allocations of this thread since construction.
    uint64_t Count() const {
        return Now() - m_start;
    }

private:
    static uint64_t& Counter() {
        static thread_local uint64_t count = 0;
        return count;
    }
    static uint64_t Now() {
        Available();
        return Counter();
    }
    static void Hook(const volatile void*, size_t) {
        ++Counter();
    }
    // The runtime takes the two hooks together.
    static void FreeHook(const volatile void*) {}

    uint64_t m_start;
};
