// x87 precision control through the control word.
#include "Base/Os/Fpu.h"

// Stores the x87 control word with fnstcw and replaces just the bits under FPU_PRECISION_MASK;
// fldcw is skipped when they already match, and the setter returns the previous bits for a later
// restore.
static uint16_t ReadControlWord() {
    uint16_t word;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

uint32_t FpuGetPrecision() {
    return ReadControlWord() & FPU_PRECISION_MASK;
}

uint32_t FpuSetPrecision(uint32_t bits) {
    bits &= FPU_PRECISION_MASK;
    uint16_t word = ReadControlWord();
    uint32_t previous = word & FPU_PRECISION_MASK;
    if (previous == bits)
        return bits;
    word = static_cast<uint16_t>((word & ~FPU_PRECISION_MASK) | bits);
    __asm__ volatile("fldcw %0" : : "m"(word));
    return previous;
}
