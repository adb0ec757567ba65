// The model clock: one count of 10 us ticks for the whole process, advanced
// once per frame (ModelAdvanceTime, MdlAnimate.h). It is unsigned and wraps
// after 2^32 ticks (about 11.9 hours; as a signed count it would turn
// negative after 5.96 hours): a time taken from it is compared with
// another only through their signed 32-bit difference, which stays right
// across the wrap as long as the two lie within 2^31 ticks of each other.
#pragma once

#include <cstdint>

uint32_t ModelClock();
// Sets the clock (tests, and the start of a session).
void MdlClockSet(uint32_t ticks);
// Ticks from `from` to `to` across a wrap: negative when `to` is earlier.
inline int32_t MdlClockDiff(uint32_t to, uint32_t from) {
    return int32_t(to - from);
}
