// Traffic counters: bytes received and sent in 512 ms buckets, eight per
// counter, each bucket holding the running total at its start, so a rate is
// a difference of two totals. See Net/Msg/Msg.h.
#include "Net/Msg/Msg.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/CritSect.h"
#include "Base/Rtl/Time.h"

#include <atomic>

namespace {

// Eight buckets of 512 ms span exactly the 4096 ms of WINDOW_MS, so changing one constant means
// changing the others with it.
constexpr unsigned BUCKETS = 8;
// Clearing the low nine bits rounds a time down to its bucket's start: 1300 becomes 1024.
constexpr uint32_t BUCKET_MASK = ~uint32_t(511);
constexpr uint32_t WINDOW_MS = 4096;

struct PerfBucket {
    std::atomic<uint32_t> start;
    std::atomic<uint32_t> total;
};
struct PerfTable {
    std::atomic<uint32_t> index;
    PerfBucket buckets[BUCKETS];
};

PerfTable s_tables[2];
CCritSect s_perfLock;  // bucket changes and rate reads
uint32_t Now() {
    return TimeGetRealMs();
}

}  // namespace

// Within the current bucket an add takes no lock, just one atomic addition. The lock is needed
// only when the clock has entered another 512 ms step.
void MsgPerfAdd(unsigned counter, uint32_t bytes) {
    ASSERT_TEXT(counter < 2, "counter < arrsize(s_tables)");
    PerfTable& table = s_tables[counter];
    const uint32_t t = Now() & BUCKET_MASK;
    uint32_t index = table.index.load(std::memory_order_acquire);
    if (table.buckets[index].start.load(std::memory_order_relaxed) != t) {
        CCritSectLock lock(s_perfLock);
        // Another thread may have moved to the new bucket while this one waited for the lock, so
        // index and start are read again before advancing.
        index = table.index.load(std::memory_order_relaxed);
        if (table.buckets[index].start.load(std::memory_order_relaxed) != t) {
            const uint32_t next = (index + 1) % BUCKETS;
            if (table.buckets[next].start.load(std::memory_order_relaxed) != t) {
                table.buckets[next].total.store(
                    table.buckets[index].total.load(std::memory_order_relaxed),
                    std::memory_order_relaxed);
                table.buckets[next].start.store(t, std::memory_order_relaxed);
            }
            // The index is published last. Its release store pairs with the acquire load above, so
            // a thread that sees the new index also sees that bucket's start and starting total.
            table.index.store(next, std::memory_order_release);
            index = next;
        }
    }
    table.buckets[index].total.fetch_add(bytes, std::memory_order_relaxed);
}

uint32_t MsgPerfGetRate(unsigned counter) {
    ASSERT_TEXT(counter < 2, "counter < arrsize(s_tables)");
    CCritSectLock lock(s_perfLock);
    const PerfTable& table = s_tables[counter];
    const uint32_t t = Now() & BUCKET_MASK;
    const uint32_t index = table.index.load(std::memory_order_relaxed);
    const uint32_t total = table.buckets[index].total.load(std::memory_order_relaxed);
    // The walk goes from the oldest bucket round to the current one (k = 8), so the first start
    // within the window gives the longest usable span. With t = 8192, a total of 10000 now and
    // 2832 at start 4608, the rate is 7168 * 1000 / 3584 = 2000 bytes per second.
    for (unsigned k = 1; k <= BUCKETS; ++k) {
        const PerfBucket& bucket = table.buckets[(index + k) % BUCKETS];
        const uint32_t start = bucket.start.load(std::memory_order_relaxed);
        // Unsigned subtraction keeps the age right when the millisecond clock wraps.
        if (t - start > WINDOW_MS)
            continue;
        // Only the current bucket is left, so no time has passed to divide by.
        if (start == t)
            return 0;
        // Widened: a 32-bit product overflows past 4 MB in the window.
        const uint64_t bytes = total - bucket.total.load(std::memory_order_relaxed);
        return uint32_t(bytes * 1000u / (t - start));
    }
    return 0;
}

void MsgPerfReset() {
    CCritSectLock lock(s_perfLock);
    for (PerfTable& table : s_tables) {
        // Under the lock, no bucket change can interleave with the clearing.
        table.index.store(0, std::memory_order_relaxed);
        for (PerfBucket& bucket : table.buckets) {
            bucket.start.store(0, std::memory_order_relaxed);
            bucket.total.store(0, std::memory_order_relaxed);
        }
    }
}
