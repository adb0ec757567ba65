// Enumeration answers of the fake back ends.
#include "tests/TestUtil/Gr/DdiFake.h"

#include <algorithm>
#include <string>

// Answers adapter and display-mode enumeration for the fake back ends purely from the caller's
// arguments, with no state kept between calls. Results go out through the addresses inside the
// command record.
uint32_t DdiFakeEnumerate(const DdiCmdEnumerate* cmd, uint32_t adapters, uint32_t flags,
                          const char16_t* name, const void* record) {
    if (cmd->adapter >= adapters)
        return DDI_RESULT_NO_CONTEXT;
    if (char16_t* out = DdiAddrGet<char16_t>(cmd->name)) {
        // The count includes the terminator, so a 5-character buffer for "Recording adapter" takes
        // min(5, 18) = 5 and ends up as "Reco" plus zero.
        uint32_t chars = std::min<uint32_t>(cmd->nameChars,
                                            uint32_t(std::char_traits<char16_t>::length(name)) + 1);
        // With no room at all, the terminator's index chars - 1 would wrap below zero.
        if (chars) {
            std::copy(name, name + chars, out);
            out[chars - 1] = 0;
        }
    }
    if (uint32_t* outFlags = DdiAddrGet<uint32_t>(cmd->flags))
        *outFlags = flags;
    if (const void** outRecord = DdiAddrGet<const void*>(cmd->record))
        *outRecord = record;
    return DDI_RESULT_OK;
}

uint32_t DdiFakeEnumerateMode(const DdiCmdEnumerateMode* cmd, uint32_t adapters,
                              const std::vector<DdiFakeMode>& modes) {
    if (cmd->adapter >= adapters || cmd->mode >= modes.size())
        return DDI_RESULT_NO_CONTEXT;
    const DdiFakeMode& mode = modes[cmd->mode];
    *DdiAddrGet<uint32_t>(cmd->width) = mode.width;
    *DdiAddrGet<uint32_t>(cmd->height) = mode.height;
    *DdiAddrGet<uint32_t>(cmd->colorBits) = mode.colorBits;
    *DdiAddrGet<uint32_t>(cmd->refreshRate) = mode.refreshRate;
    return DDI_RESULT_OK;
}
