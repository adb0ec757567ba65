// Key time tables of loaded model data (internal to the loader): tables of
// float seconds turned into ticks in place, and tables of ticks checked.
#pragma once

#include "Engine/Model/MdlFormat.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

// Turns count f32 seconds at `at` into i32 ticks in place. False, the
// table partly converted, when a time is not finite, falls outside the i32
// tick range or is earlier than the one before.
inline bool MdlSecondsToTicksInPlace(uint8_t* at, uint32_t count) {
    int64_t previous = std::numeric_limits<int64_t>::min();
    for (uint32_t i = 0; i < count; ++i, at += 4) {
        float seconds;
        std::memcpy(&seconds, at, 4);
        const double ticks = double(seconds) * 100000.0;
        if (!std::isfinite(ticks) || ticks < -2147483648.0 || ticks >= 2147483648.0)
            return false;
        const int32_t value = int32_t(ticks);
        if (value < previous)
            return false;
        previous = value;
        const uint32_t bits = uint32_t(value);
        std::memcpy(at, &bits, 4);
    }
    return true;
}

// Whether count u32 ticks at `at` lie in the i32 range and never decrease.
inline bool MdlTicksValid(const uint8_t* at, uint64_t count) {
    uint32_t previous = 0;
    for (uint64_t i = 0; i < count; ++i, at += 4) {
        const uint32_t value = MdlGet32(at);
        if (value > 0x7FFFFFFFu || value < previous)
            return false;
        previous = value;
    }
    return true;
}
