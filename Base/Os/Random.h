// The operating system's random source: unpredictable bytes for secrets
// (private key-exchange exponents). Never a seeded generator.
#pragma once

#include <cstddef>

// Fills `bytes` bytes at dest. False when the source cannot deliver (the
// bytes are then zeroed and must not be used).
bool OsRandomGet(void* dest, size_t bytes);
