// The decoder's per-sample kernels and the processor probe that chooses
// their forms. Every form of a kernel computes the same function; the vector
// forms differ from the portable ones by floating-point rounding only.
//
// Forms: portable forms of all four kernels; an SSE form of the synthesis
// windowing on x86-64. The probe also reports 3DNow!, which selects nothing
// (no 3DNow! forms are built; current processors lack it).
#pragma once

#include <cstdint>

constexpr uint32_t MP3_CPU_MMX = 0x1;
constexpr uint32_t MP3_CPU_3DNOW = 0x2;
constexpr uint32_t MP3_CPU_SSE = 0x4;

// The probe's rule on the processor's answers: EDX of leaf 1, EAX of leaf
// 0x80000000 (the highest extended leaf) and EDX of leaf 0x80000001.
uint32_t Mp3CpuFlagsFrom(uint32_t leaf1Edx, uint32_t maxExtLeaf, uint32_t ext1Edx);
// The flags of this processor (0 on a processor without CPUID).
uint32_t Mp3ProbeCpu();

// Long-block inverse transform of one subband: 18 spectral values in, 18
// output samples (windowed first half plus the old overlap, odd samples
// negated for an odd subband) and 18 new overlap values out. `window` holds
// the 36 values of the block type.
using Mp3ImdctLongProc = void (*)(const float* in, uint32_t subband, const float* window,
                                  float* overlap, float* out);
// Short-block inverse transform of one subband: three windows of 6 values,
// three 12-point transforms overlapped as the standard lays them out.
using Mp3ImdctShortProc = void (*)(const float* in, uint32_t subband, float* overlap, float* out);
// Synthesis matrixing: 32 subband samples of one time slot into the 64
// values of the channel's newest synthesis slot.
using Mp3MatrixProc = void (*)(const float* in, float* slot);
// Synthesis windowing: the 16 slots of a channel (16 x 64 floats, `newest`
// the index of the newest) through the 512-coefficient window into 32
// samples, rounded to nearest and clipped, written `stride` samples apart.
using Mp3WindowProc = void (*)(const float* ring, uint32_t newest, const float* window,
                               int16_t* out, uint32_t stride);

struct Mp3Kernels {
    Mp3ImdctLongProc imdctLong;
    Mp3ImdctShortProc imdctShort;
    Mp3MatrixProc matrix;
    Mp3WindowProc window;
};

// The forms for a set of processor flags: SSE windowing when MP3_CPU_SSE is
// set and the form is built, the portable forms otherwise.
Mp3Kernels Mp3KernelsFor(uint32_t cpuFlags);

// The kernels' constant tables; built by Mp3KernelTablesBuild (Mp3Start).
void Mp3KernelTablesBuild();
// The synthesis window, scaled to 16-bit output, in the order the windowing
// reads it: entry 32 x s + j weighs sample j of the slot s steps old.
const float* Mp3SynthWindow();
// The three long-block windows (block types 0, 1 and 3).
const float* Mp3BlockWindow(uint32_t blockType);

void Mp3ImdctLongPortable(const float* in, uint32_t subband, const float* window, float* overlap,
                          float* out);
void Mp3ImdctShortPortable(const float* in, uint32_t subband, float* overlap, float* out);
void Mp3MatrixPortable(const float* in, float* slot);
void Mp3WindowPortable(const float* ring, uint32_t newest, const float* window, int16_t* out,
                       uint32_t stride);
// Null where the form is not built.
extern const Mp3WindowProc Mp3WindowSse;
