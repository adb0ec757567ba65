// The memory status from the kernel: sysinfo, /proc/meminfo, the address
// space limit and /proc/self/statm.
#include "Base/Os/MemStatus.h"

#include "Base/Rtl/Assert.h"

#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>
#include <fstream>
#include <string>

static uint32_t ToMb(unsigned long long bytes) {
    unsigned long long mb = bytes >> 20;
    return mb > 0xffffffffull ? 0xffffffffu : uint32_t(mb);
}

// "MemAvailable" of /proc/meminfo counts reclaimable cache as available, as a
// user would expect; sysinfo's freeram does not.
static bool ReadMemAvailable(unsigned long long* bytes) {
    std::ifstream meminfo("/proc/meminfo");
    std::string key;
    unsigned long long kb;
    std::string unit;
    while (meminfo >> key >> kb >> unit) {
        if (key == "MemAvailable:") {
            *bytes = kb * 1024;
            return true;
        }
    }
    return false;
}

// Address space in use by this process, from /proc/self/statm (pages).
static unsigned long long ReadVirtualInUse() {
    std::ifstream statm("/proc/self/statm");
    unsigned long long pages = 0;
    statm >> pages;
    return pages * static_cast<unsigned long long>(sysconf(_SC_PAGESIZE));
}

void MemGetStatus(MemStatus* status) {
    ASSERT(status);
    struct sysinfo info {};
    sysinfo(&info);
    unsigned long long unit = info.mem_unit ? info.mem_unit : 1;
    unsigned long long totalPhys = info.totalram * unit;
    unsigned long long availPhys = info.freeram * unit;
    ReadMemAvailable(&availPhys);
    if (availPhys > totalPhys)
        availPhys = totalPhys;

    // The page file's counterpart is physical memory plus swap.
    unsigned long long totalCommit = totalPhys + info.totalswap * unit;
    unsigned long long availCommit = availPhys + info.freeswap * unit;

    // A 64-bit process's user address space is 128 TiB unless limited.
    unsigned long long totalVirtual = 1ull << 47;
    struct rlimit limit {};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        limit.rlim_cur < totalVirtual)
        totalVirtual = limit.rlim_cur;
    unsigned long long used = ReadVirtualInUse();
    unsigned long long availVirtual = used < totalVirtual ? totalVirtual - used : 0;

    status->totalPhysMb = ToMb(totalPhys);
    status->availPhysMb = ToMb(availPhys);
    status->totalPageFileMb = ToMb(totalCommit);
    status->availPageFileMb = ToMb(availCommit);
    status->totalVirtualMb = ToMb(totalVirtual);
    status->availVirtualMb = ToMb(availVirtual);
    status->memoryLoad = totalPhys ? uint32_t((totalPhys - availPhys) * 100 / totalPhys) : 0;
}
