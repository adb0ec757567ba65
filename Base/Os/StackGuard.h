// The stack guard after a caught stack overflow.
//
// The kernel keeps a thread's guard gap below its stack whatever a signal
// handler does, so nothing has to be put back after an overflow was caught
// on the alternate signal stack: this only verifies that the calling
// thread's stack still has a guard below it and room above it.
#pragma once

#include <cstdint>

// The status code of a stack overflow, as the exception handler reports it.
constexpr uint32_t OS_STATUS_STACK_OVERFLOW = 0xC00000FD;

// True when code is a stack overflow and the calling thread's stack has a
// guard below it and at least two pages of room left; false for any other
// code (nothing is touched then) or when a check fails.
bool OsResetStackGuard(uint32_t code);
