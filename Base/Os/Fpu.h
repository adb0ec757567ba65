// The x87 floating-point precision (precision-control bits 8-9 of the x87
// control word), saved and restored around calls that may change it.
// Double arithmetic on this system runs in SSE registers and is not
// affected; the bits govern x87 (long double) arithmetic only.
#pragma once

#include <cstdint>

constexpr uint32_t FPU_PRECISION_MASK = 0x300;
constexpr uint32_t FPU_PRECISION_SINGLE = 0x000;
constexpr uint32_t FPU_PRECISION_DOUBLE = 0x200;
constexpr uint32_t FPU_PRECISION_EXTENDED = 0x300;

uint32_t FpuGetPrecision();
// Sets the bits (masked) and returns the previous ones.
uint32_t FpuSetPrecision(uint32_t bits);
