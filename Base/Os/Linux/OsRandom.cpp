// OsRandomGet over getrandom(2): blocks only until the kernel's pool has
// been seeded once at boot, then never. Interrupted calls are retried.
#include "Base/Os/Random.h"

#include <sys/random.h>
#include <cerrno>
#include <cstdint>
#include <cstring>

bool OsRandomGet(void* dest, size_t bytes) {
    auto* out = static_cast<uint8_t*>(dest);
    size_t done = 0;
    while (done < bytes) {
        ssize_t got = getrandom(out + done, bytes - done, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            std::memset(dest, 0, bytes);
            return false;
        }
        done += size_t(got);
    }
    return true;
}
