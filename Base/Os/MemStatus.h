// The memory status of the machine and the process, in megabytes.
#pragma once

#include <cstdint>

struct MemStatus {
    uint32_t totalPhysMb;
    uint32_t availPhysMb;
    uint32_t totalPageFileMb;
    uint32_t availPageFileMb;
    uint32_t totalVirtualMb;
    uint32_t availVirtualMb;
    uint32_t memoryLoad;  // percent of physical memory in use
};
void MemGetStatus(MemStatus* status);
