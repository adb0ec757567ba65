// The decoder's kernels in their portable forms, the SSE form of the
// windowing, the processor probe and the kernels' constant tables.
#include "Engine/Sound/Mp3/Mp3Kernel.h"

#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace {

// Supplies the decoder's arithmetic: inverse transforms that turn a subband's 18 spectral values
// into time samples, the matrixing that turns 32 subband samples into a synthesis slot, and the
// windowing that sums 16 slots into 16-bit PCM. Mp3KernelTablesBuild must run before a kernel
// does, because the cosine, scale and window tables are zero until then; afterwards they are only
// read. State that outlives a call, the overlap values and the ring of slots, belongs to the
// caller and comes in by pointer. Mp3ProbeCpu yields the flags from which Mp3KernelsFor picks one
// function per step.
constexpr double kPi = 3.14159265358979323846;

// The standard's synthesis window, first half (entries 0..256) in units of
// 2^-16; the second half mirrors it, and every other block of 64 entries is
// negated.
constexpr int32_t kWindowBase[257] = {
    0,     -1,    -1,    -1,    -1,    -1,    -1,    -2,    -2,    -2,    -2,    -3,    -3,
    -4,    -4,    -5,    -5,    -6,    -7,    -7,    -8,    -9,    -10,   -11,   -13,   -14,
    -16,   -17,   -19,   -21,   -24,   -26,   -29,   -31,   -35,   -38,   -41,   -45,   -49,
    -53,   -58,   -63,   -68,   -73,   -79,   -85,   -91,   -97,   -104,  -111,  -117,  -125,
    -132,  -139,  -147,  -154,  -161,  -169,  -176,  -183,  -190,  -196,  -202,  -208,  -213,
    -218,  -222,  -225,  -227,  -228,  -228,  -227,  -224,  -221,  -215,  -208,  -200,  -189,
    -177,  -163,  -146,  -127,  -106,  -83,   -57,   -29,   2,     36,    72,    111,   153,
    197,   244,   294,   347,   401,   459,   519,   581,   645,   711,   779,   848,   919,
    991,   1064,  1137,  1210,  1283,  1356,  1428,  1498,  1567,  1634,  1698,  1759,  1817,
    1870,  1919,  1962,  2001,  2032,  2057,  2075,  2085,  2087,  2080,  2063,  2037,  2000,
    1952,  1893,  1822,  1739,  1644,  1535,  1414,  1280,  1131,  970,   794,   605,   402,
    185,   -45,   -288,  -545,  -814,  -1095, -1388, -1692, -2006, -2330, -2663, -3004, -3351,
    -3705, -4063, -4425, -4788, -5153, -5517, -5879, -6237, -6589, -6935, -7271, -7597, -7910,
    -8209, -8491, -8755, -8998, -9219, -9416, -9585, -9727, -9838, -9916, -9959, -9966, -9935,
    -9863, -9750, -9592, -9389, -9139, -8840, -8492, -8092, -7640, -7134, -6574, -5959, -5288,
    -4561, -3776, -2935, -2037, -1082, -70,   998,   2122,  3300,  4533,  5818,  7154,  8540,
    9975,  11455, 12980, 14548, 16155, 17799, 19478, 21189, 22929, 24694, 26482, 28289, 30112,
    31947, 33791, 35640, 37489, 39336, 41176, 43006, 44821, 46617, 48390, 50137, 51853, 53534,
    55178, 56778, 58333, 59838, 61289, 62684, 64019, 65290, 66494, 67629, 68692, 69679, 70590,
    71420, 72169, 72835, 73415, 73908, 74313, 74630, 74856, 74992, 75038,
};

// Long transform: x[i] = sum X[k] cos(pi/72 (2i + 19)(2k + 1)). Outputs 0..8
// and 18..26 are computed; x[17 - i] = -x[i] and x[53 - i] = x[i] give the rest.
alignas(16) float s_imdct36[18][18];
// Short transform: y[i] = sum X[k] cos(pi/24 (2i + 7)(2k + 1)), i = 0..11.
float s_imdct12[6][12];
// Half-period sine over 12 points, applied to each of the three short transforms before they are
// added together.
float s_shortWindow[12];
// The matrixing's scale factors: for each half size h (1, 2, 4, 8, 16) at
// s_dctScale[h + i], 1 / (2 cos((2i + 1) pi / 4h)).
float s_dctScale[32];
// Row 0 is the plain long window, row 1 the start block (type 1) and row 2 the stop block (type
// 3); Mp3BlockWindow maps block types to rows.
alignas(16) float s_blockWindows[3][36];
// The 16-byte alignment is required by the aligned loads in WindowSse.
alignas(16) float s_synthWindow[512];

// The limits are tested before the conversion, since a larger value would not fit int16_t. In the
// default rounding mode ties go to the even number: 2.5 gives 2 and 3.5 gives 4.
inline int16_t RoundClip(float v) {
    if (v >= 32767.0f)
        return 32767;
    if (v <= -32768.0f)
        return -32768;
    return int16_t(lrintf(v));
}

}  // namespace

// MMX is the gate: without bit 23 the result is 0 whatever the other bits say. With bits 23 and 25
// set and no extended leaf it is MMX | SSE = 5. The extended word counts only when the highest
// extended leaf lies above 0x80000000, that is, when leaf 0x80000001 exists.
uint32_t Mp3CpuFlagsFrom(uint32_t leaf1Edx, uint32_t maxExtLeaf, uint32_t ext1Edx) {
    if (!(leaf1Edx & (1u << 23)))
        return 0;
    uint32_t flags = MP3_CPU_MMX;
    if (leaf1Edx & (1u << 25))
        flags |= MP3_CPU_SSE;
    if (maxExtLeaf > 0x80000000u && (ext1Edx & (1u << 31)))
        flags |= MP3_CPU_3DNOW;
    return flags;
}

uint32_t Mp3ProbeCpu() {
#if defined(__x86_64__) || defined(__i386__)
    // __get_cpuid checks that the instruction exists (the flags-register
    // test on 32-bit processors) and that the leaf is supported.
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return 0;
    // Saved now because the second query below overwrites d.
    uint32_t leaf1Edx = d;
    uint32_t maxExt = __get_cpuid_max(0x80000000u, nullptr);
    uint32_t ext1Edx = 0;
    if (maxExt > 0x80000000u && __get_cpuid(0x80000001u, &a, &b, &c, &d))
        ext1Edx = d;
    return Mp3CpuFlagsFrom(leaf1Edx, maxExt, ext1Edx);
#else
    return 0;
#endif
}

// Values are computed in double and rounded to float once, on storing, so the tables carry no
// accumulated error.
void Mp3KernelTablesBuild() {
    for (int k = 0; k < 18; ++k) {
        for (int r = 0; r < 18; ++r) {
            int i = r < 9 ? r : r + 9;  // outputs 0..8, 18..26
            s_imdct36[k][r] = float(std::cos(kPi / 72 * (2 * i + 19) * (2 * k + 1)));
        }
    }
    for (int k = 0; k < 6; ++k)
        for (int i = 0; i < 12; ++i)
            s_imdct12[k][i] = float(std::cos(kPi / 24 * (2 * i + 7) * (2 * k + 1)));
    for (int i = 0; i < 12; ++i)
        s_shortWindow[i] = float(std::sin((i + 0.5) * kPi / 12));
    // Each half size fills its own stretch: 1 at index 1, 2 at 2..3, 4 at 4..7, 8 at 8..15 and 16
    // at 16..31. The stretches never overlap, and index 0 stays unused.
    for (int half = 1; half <= 16; half *= 2)
        for (int i = 0; i < half; ++i)
            s_dctScale[half + i] = float(1 / (2 * std::cos((2 * i + 1) * kPi / (4 * half))));
    for (int i = 0; i < 36; ++i) {
        float longSine = float(std::sin((i + 0.5) * kPi / 36));
        s_blockWindows[0][i] = longSine;
        // Start block (type 1).
        if (i < 18)
            s_blockWindows[1][i] = longSine;
        else if (i < 24)
            s_blockWindows[1][i] = 1.0f;
        else if (i < 30)
            s_blockWindows[1][i] = float(std::sin((i - 18 + 0.5) * kPi / 12));
        else
            s_blockWindows[1][i] = 0.0f;
        // Stop block (type 3).
        if (i < 6)
            s_blockWindows[2][i] = 0.0f;
        else if (i < 12)
            s_blockWindows[2][i] = float(std::sin((i - 6 + 0.5) * kPi / 12));
        else if (i < 18)
            s_blockWindows[2][i] = 1.0f;
        else
            s_blockWindows[2][i] = longSine;
    }
    // Output is scaled to 16 bits: 2^-16 units times 32768.
    for (int i = 0; i < 512; ++i) {
        // Past the middle the index runs backwards: i = 300 reads entry 212. Entry 256 is the
        // peak, 75038, which lies in an even block and so is stored as +37519.
        int32_t v = kWindowBase[i <= 256 ? i : 512 - i];
        if ((i / 64) & 1)
            v = -v;
        s_synthWindow[i] = float(v) * 0.5f;
    }
}

const float* Mp3SynthWindow() {
    return s_synthWindow;
}

// A type other than 1 or 3 gets the plain long window, type 2 included.
const float* Mp3BlockWindow(uint32_t blockType) {
    return s_blockWindows[blockType == 3 ? 2 : blockType == 1 ? 1 : 0];
}

void Mp3ImdctLongPortable(const float* in, uint32_t subband, const float* window, float* overlap,
                          float* out) {
    float acc[18] = {};
    for (int k = 0; k < 18; ++k) {
        float x = in[k];
        // Skipping a zero coefficient saves 18 multiplications and leaves the sums unchanged.
        if (x == 0.0f)
            continue;
        for (int r = 0; r < 18; ++r)
            acc[r] += x * s_imdct36[k][r];
    }
    // Expands the 18 computed values to 36 by symmetry. For i = 0, acc[0] goes to full[0] and,
    // negated, to full[17], while acc[9] goes to both full[18] and full[35].
    float full[36];
    for (int i = 0; i < 9; ++i) {
        full[i] = acc[i];
        full[17 - i] = -acc[i];
        full[18 + i] = acc[9 + i];
        full[35 - i] = acc[9 + i];
    }
    for (int i = 0; i < 18; ++i) {
        // The old overlap has to be read before the next line replaces it with this block's second
        // half, which the following call for the same subband adds in.
        out[i] = full[i] * window[i] + overlap[i];
        overlap[i] = full[18 + i] * window[18 + i];
    }
    if (subband & 1)
        for (int i = 1; i < 18; i += 2)
            out[i] = -out[i];
}

void Mp3ImdctShortPortable(const float* in, uint32_t subband, float* overlap, float* out) {
    // The short transforms land at 6..17, 12..23 and 18..29, so neighbours share six places and
    // must be added. Places 0..5 and 30..35 stay zero: the first six outputs are the old overlap
    // alone, and the last six new overlap values are 0.
    float z[36] = {};
    for (int w = 0; w < 3; ++w) {
        float y[12] = {};
        for (int k = 0; k < 6; ++k) {
            // Coefficients are expected grouped by window, six for window 0, then six for window
            // 1, not interleaved.
            float x = in[w * 6 + k];
            for (int i = 0; i < 12; ++i)
                y[i] += x * s_imdct12[k][i];
        }
        for (int i = 0; i < 12; ++i)
            z[6 + 6 * w + i] += y[i] * s_shortWindow[i];
    }
    for (int i = 0; i < 18; ++i) {
        out[i] = z[i] + overlap[i];
        overlap[i] = z[18 + i];
    }
    if (subband & 1)
        for (int i = 1; i < 18; i += 2)
            out[i] = -out[i];
}

namespace {

// DCT-II in place, X[k] = sum x[n] cos(pi (2n + 1) k / 2N), by halves: the
// even outputs are the transform of the mirrored sums, the odd ones follow
// from that of the scaled differences.
template <int N>
void Dct(float* x) {
    // A one-point transform is its own input, which ends the recursion.
    if constexpr (N == 1) {
        (void)x;
    } else {
        constexpr int kHalf = N / 2;
        const float* scale = s_dctScale + kHalf;  // 1 / (2 cos((2i + 1) pi / 2N))
        float a[kHalf];
        float b[kHalf];
        for (int i = 0; i < kHalf; ++i) {
            a[i] = x[i] + x[N - 1 - i];
            b[i] = (x[i] - x[N - 1 - i]) * scale[i];
        }
        Dct<kHalf>(a);
        Dct<kHalf>(b);
        // Odd output 2i + 1 is the sum of two neighbouring outputs of the difference half. The
        // last one has no right neighbour, because that term is zero, so it is stored alone after
        // the loop.
        for (int i = 0; i < kHalf - 1; ++i) {
            x[2 * i] = a[i];
            x[2 * i + 1] = b[i] + b[i + 1];
        }
        x[N - 2] = a[kHalf - 1];
        x[N - 1] = b[kHalf - 1];
    }
}

}  // namespace

void Mp3MatrixPortable(const float* in, float* slot) {
    float x[32];
    for (int k = 0; k < 32; ++k)
        x[k] = in[k];
    Dct<32>(x);
    // The slot holds the standard's 64 matrixed values:
    // X[16..31], 0, -X[31..1], -X[0..15].
    for (int j = 0; j < 16; ++j)
        slot[j] = x[j + 16];
    slot[16] = 0.0f;
    // Runs down from -x[31] at j = 17 to -x[1] at j = 47; the next loop goes on with -x[0] at j =
    // 48.
    for (int j = 17; j < 48; ++j)
        slot[j] = -x[48 - j];
    for (int j = 48; j < 64; ++j)
        slot[j] = -x[j - 48];
}

void Mp3WindowPortable(const float* ring, uint32_t newest, const float* window, int16_t* out,
                       uint32_t stride) {
    float acc[32] = {};
    for (uint32_t s = 0; s < 16; ++s) {
        // Older slots sit at higher indices, modulo 16: with newest = 14, the slot three steps old
        // is slot 1. The caller therefore moves `newest` down by one per time slot. Odd ages read
        // the upper 32 values of their slot, even ages the lower 32.
        const float* v = ring + ((newest + s) & 15) * 64 + (s & 1) * 32;
        const float* w = window + 32 * s;
        for (int j = 0; j < 32; ++j)
            acc[j] += v[j] * w[j];
    }
    for (int j = 0; j < 32; ++j)
        out[j * stride] = RoundClip(acc[j]);
}

#if defined(__x86_64__)
// Handles eight output columns per pass, summing the 16 slots in two registers. The aligned loads
// need both `ring` and `window` on 16-byte boundaries; an unaligned ring faults here although the
// portable form accepts it.
static void WindowSse(const float* ring, uint32_t newest, const float* window, int16_t* out,
                      uint32_t stride) {
    for (int j = 0; j < 32; j += 8) {
        __m128 lo = _mm_setzero_ps();
        __m128 hi = _mm_setzero_ps();
        for (uint32_t s = 0; s < 16; ++s) {
            const float* v = ring + ((newest + s) & 15) * 64 + (s & 1) * 32 + j;
            const float* w = window + 32 * s + j;
            lo = _mm_add_ps(lo, _mm_mul_ps(_mm_load_ps(v), _mm_load_ps(w)));
            hi = _mm_add_ps(hi, _mm_mul_ps(_mm_load_ps(v + 4), _mm_load_ps(w + 4)));
        }
        // Converts round to nearest (the default rounding mode); the pack
        // saturates to 16 bits.
        __m128i packed = _mm_packs_epi32(_mm_cvtps_epi32(lo), _mm_cvtps_epi32(hi));
        // The samples pass through a small array because the output may be strided, as for
        // interleaved channels, and cannot take one vector store.
        alignas(16) int16_t lanes[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(lanes), packed);
        for (int i = 0; i < 8; ++i)
            out[(j + i) * stride] = lanes[i];
    }
}
const Mp3WindowProc Mp3WindowSse = WindowSse;
#else
const Mp3WindowProc Mp3WindowSse = nullptr;
#endif

Mp3Kernels Mp3KernelsFor(uint32_t cpuFlags) {
    Mp3Kernels kernels = {Mp3ImdctLongPortable, Mp3ImdctShortPortable, Mp3MatrixPortable,
                          Mp3WindowPortable};
#if defined(__x86_64__)
    // A 32-bit x86 build can report SSE too, but has no SSE form and keeps the portable one.
    if (cpuFlags & MP3_CPU_SSE)
        kernels.window = WindowSse;
#endif
    return kernels;
}
