// The model clock.
#include "Engine/Model/MdlClock.h"

namespace {

uint32_t s_clock = 0;

}  // namespace

uint32_t ModelClock() {
    return s_clock;
}

void MdlClockSet(uint32_t ticks) {
    s_clock = ticks;
}
