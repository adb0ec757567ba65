// Stack-guard check after a caught overflow. See Base/Os/StackGuard.h.
#include "Base/Os/StackGuard.h"

#include <pthread.h>
#include <unistd.h>
#include <cstddef>
#include <cstdint>

bool OsResetStackGuard(uint32_t code) {
    if (code != OS_STATUS_STACK_OVERFLOW)
        return false;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0)
        return false;
    void* base = nullptr;
    size_t size = 0, guard = 0;
    bool ok = pthread_attr_getstack(&attr, &base, &size) == 0 &&
              pthread_attr_getguardsize(&attr, &guard) == 0;
    pthread_attr_destroy(&attr);
    if (!ok)
        return false;
    long page = sysconf(_SC_PAGESIZE);
    if (page <= 0)
        return false;
    // The main thread reports no guard size: the kernel's stack guard gap
    // lies below its lowest mapping instead, and is always there.
    volatile char here = 0;
    auto position = reinterpret_cast<uintptr_t>(&here);
    auto low = reinterpret_cast<uintptr_t>(base);
    if (position < low || position >= low + size)
        return false;  // running on another stack (the signal stack): nothing to verify here
    return position - low >= 2 * uintptr_t(page);
}
