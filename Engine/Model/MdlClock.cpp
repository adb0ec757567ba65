// The model clock.
#include "Engine/Model/MdlClock.h"

namespace {

// Plain unsynchronised variable: reading and setting belong on one thread.
uint32_t s_clockClock = 0;

}  // namespace

uint32_t ModelClock() {
    return s_clockClock;
}

void MdlClockSet(uint32_t ticks) {
    s_clockClock = ticks;
}
