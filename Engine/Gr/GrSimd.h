// Four-lane vectors for the graphics core's inner loops, through the
// compiler's vector extensions (GCC and Clang; SSE2 or NEON code, no
// intrinsics): arithmetic and comparisons are the operators, selections
// the ternary operator on a comparison's lanes. Loads and stores go through
// memcpy, so no alignment is assumed.
#pragma once

#include <cstdint>
#include <cstring>

typedef float GrV4f __attribute__((vector_size(16)));
typedef int32_t GrV4i __attribute__((vector_size(16)));  // comparisons: -1 or 0 per lane

inline GrV4f GrV4Load(const float* p) {
    GrV4f v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

inline void GrV4Store(float* p, GrV4f v) {
    std::memcpy(p, &v, sizeof(v));
}

inline GrV4f GrV4Splat(float f) {
    return GrV4f{f, f, f, f};
}

// Bit i set where lane i of a comparison holds.
inline uint32_t GrV4Bits(GrV4i m) {
    return uint32_t(m[0] & 1) | uint32_t(m[1] & 2) | uint32_t(m[2] & 4) | uint32_t(m[3] & 8);
}
