// What the fake back ends share: their answers to adapter and display-mode
// enumeration.
#pragma once

#include "Engine/Gr/Ddi.h"

#include <vector>

struct DdiFakeMode {
    uint32_t width, height, colorBits, refreshRate;
};

// Answers DDI_CMD_ENUMERATE for a back end with `adapters` adapters, all
// named `name` and flagged `flags`, whose adapter record is `record`.
uint32_t DdiFakeEnumerate(const DdiCmdEnumerate* cmd, uint32_t adapters, uint32_t flags,
                          const char16_t* name, const void* record);
// Answers DDI_CMD_ENUMERATE_MODE with the modes of every adapter.
uint32_t DdiFakeEnumerateMode(const DdiCmdEnumerateMode* cmd, uint32_t adapters,
                              const std::vector<DdiFakeMode>& modes);
