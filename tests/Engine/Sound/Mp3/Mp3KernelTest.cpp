// The processor probe's rule, the kernel choice, the portable kernels
// against the standard's formulas evaluated directly, and the SSE windowing
// against the portable one.
#include "Engine/Sound/Mp3/Mp3Kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// The tables are built once, before the first test of this suite, and are not torn down. The
// Mp3Probe tests compare only flags and function pointers, so they do without this fixture.
class Mp3Kernel : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Mp3KernelTablesBuild();
    }
};

TEST(Mp3Probe, FlagsFollowTheRule) {
    constexpr uint32_t kMmx = 1u << 23;
    constexpr uint32_t kSse = 1u << 25;
    constexpr uint32_t k3dNow = 1u << 31;
    // edx holds the feature bits of the standard CPUID leaf 1, maxExt the highest extended leaf
    // and extEdx the feature bits of leaf 0x80000001. With maxExt 0x80000000 that last leaf does
    // not exist, so the 3DNow! bit passed in extEdx has to be ignored.
    struct Case {
        uint32_t edx;
        uint32_t maxExt;
        uint32_t extEdx;
        uint32_t flags;
    } cases[] = {
        {0, 0, 0, 0},
        {kSse, 0x80000001u, k3dNow, 0},  // nothing without MMX
        {kMmx, 0, 0, MP3_CPU_MMX},
        {kMmx | kSse, 0x80000008u, 0, MP3_CPU_MMX | MP3_CPU_SSE},
        {kMmx, 0x80000000u, k3dNow, MP3_CPU_MMX},  // no extended leaf beyond the first
        {kMmx, 0x80000001u, k3dNow, MP3_CPU_MMX | MP3_CPU_3DNOW},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Mp3CpuFlagsFrom(c.edx, c.maxExt, c.extEdx), c.flags)
            << std::hex << c.edx << " " << c.maxExt << " " << c.extEdx;
#if defined(__x86_64__)
    // Every x86-64 processor has MMX and SSE. 3DNow! varies between them, so the mask leaves it
    // out.
    EXPECT_EQ(Mp3ProbeCpu() & (MP3_CPU_MMX | MP3_CPU_SSE), MP3_CPU_MMX | MP3_CPU_SSE);
#endif
}

TEST(Mp3Probe, ChoiceTakesSseWindowingOnly) {
    Mp3Kernels portable = Mp3KernelsFor(0);
    EXPECT_EQ(portable.imdctLong, &Mp3ImdctLongPortable);
    EXPECT_EQ(portable.imdctShort, &Mp3ImdctShortPortable);
    EXPECT_EQ(portable.matrix, &Mp3MatrixPortable);
    EXPECT_EQ(portable.window, &Mp3WindowPortable);
    Mp3Kernels all = Mp3KernelsFor(MP3_CPU_MMX | MP3_CPU_SSE | MP3_CPU_3DNOW);
    EXPECT_EQ(all.imdctLong, &Mp3ImdctLongPortable);
    EXPECT_EQ(all.matrix, &Mp3MatrixPortable);
    // Mp3WindowSse is a null pointer where there is no SSE form, and the choice then has to stay
    // portable even with the SSE flag set.
    EXPECT_EQ(all.window, Mp3WindowSse ? Mp3WindowSse : &Mp3WindowPortable);
}

// The 36-point transform of the standard, windowed, over three granules:
// each output is the first half plus the previous second half.
TEST_F(Mp3Kernel, LongTransformMatchesTheFormula) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
    // Types 0, 1 and 3 are the normal, start and stop windows of long blocks; type 2 is the short
    // block, which has its own test below.
    for (uint32_t type : {0u, 1u, 3u}) {
        // One even and one odd subband, because only odd subbands have their odd samples negated.
        for (uint32_t subband : {0u, 5u}) {
            const float* window = Mp3BlockWindow(type);
            // The kernel updates overlap itself, while expectOverlap follows the formula alone.
            // Both start at zero and live across the three granules, so an error in the carried
            // half also shows in the next granule.
            float overlap[18] = {};
            std::vector<double> expectOverlap(18, 0.0);
            for (int granule = 0; granule < 3; ++granule) {
                float in[18];
                for (float& v : in)
                    v = value(random);
                double x[36];
                for (int i = 0; i < 36; ++i) {
                    x[i] = 0;
                    for (int k = 0; k < 18; ++k)
                        x[i] += in[k] * std::cos(kPi / 72 * (2 * i + 19) * (2 * k + 1));
                    x[i] *= window[i];
                }
                float out[18];
                Mp3ImdctLongPortable(in, subband, window, overlap, out);
                for (int i = 0; i < 18; ++i) {
                    double expect = x[i] + expectOverlap[size_t(i)];
                    if ((subband & 1) && (i & 1))
                        expect = -expect;
                    EXPECT_NEAR(out[i], expect, 0.05) << "type " << type << " line " << i;
                    // Replaced only after expect has used the previous granule's value.
                    expectOverlap[size_t(i)] = x[18 + i];
                    EXPECT_NEAR(overlap[i], x[18 + i], 0.05);
                }
            }
        }
    }
}

TEST_F(Mp3Kernel, ShortTransformMatchesTheFormula) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> value(-1000.0f, 1000.0f);
    float in[18];
    for (float& v : in)
        v = value(random);
    float overlap[18];
    for (float& v : overlap)
        v = value(random);
    // The three 12-point windows land at offsets 6, 12 and 18, so neighbours overlap by six
    // samples: window 1, sample 0 adds to z[12], as does window 0, sample 6. z[0..5] and z[30..35]
    // stay zero.
    double z[36] = {};
    for (int w = 0; w < 3; ++w) {
        for (int i = 0; i < 12; ++i) {
            double y = 0;
            for (int k = 0; k < 6; ++k)
                y += in[w * 6 + k] * std::cos(kPi / 24 * (2 * i + 7) * (2 * k + 1));
            z[6 + 6 * w + i] += y * std::sin((i + 0.5) * kPi / 12);
        }
    }
    float oldOverlap[18];
    // The kernel overwrites overlap with the new second half, so the sum below needs a copy of the
    // old values.
    std::copy(overlap, overlap + 18, oldOverlap);
    float out[18];
    // Subband 3 is odd, hence the sign change on odd samples in the expectation.
    Mp3ImdctShortPortable(in, 3, overlap, out);
    for (int i = 0; i < 18; ++i) {
        double expect = z[i] + oldOverlap[i];
        EXPECT_NEAR(out[i], (i & 1) ? -expect : expect, 0.05) << i;
        EXPECT_NEAR(overlap[i], z[18 + i], 0.05) << i;
    }
}

TEST_F(Mp3Kernel, MatrixingMatchesTheFormula) {
    std::mt19937 random(3);
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    float in[32];
    for (float& v : in)
        v = value(random);
    float slot[64];
    Mp3MatrixPortable(in, slot);
    for (int i = 0; i < 64; ++i) {
        double expect = 0;
        for (int k = 0; k < 32; ++k)
            expect += in[k] * std::cos((16 + i) * (2 * k + 1) * kPi / 64);
        EXPECT_NEAR(slot[i], expect, 1e-4) << i;
    }
}

// The standard's windowing: sample j of a time slot is the sum over i of
// U[j + 32 i] D[j + 32 i], where U takes the first or second half of the
// matrixed values of the slot i steps old.
TEST_F(Mp3Kernel, WindowingMatchesTheFormulaAndClips) {
    std::mt19937 random(5);
    std::uniform_real_distribution<float> value(-40.0f, 40.0f);
    // Sixteen time slots of 64 matrixed values each, used as a ring.
    alignas(16) float ring[16 * 64];
    for (float& v : ring)
        v = value(random);
    const float* window = Mp3SynthWindow();
    EXPECT_FLOAT_EQ(window[256], 75038 * 0.5f);  // the window's peak, in 16-bit units
    for (uint32_t newest : {0u, 9u, 15u}) {
        int16_t out[64] = {};
        Mp3WindowPortable(ring, newest, window, out, 2);
        for (int j = 0; j < 32; ++j) {
            double sum = 0;
            // Slots are counted from the newest and wrap at 16, and odd steps take the second half
            // of a slot. With newest 15, i = 0 reads ring[960 + j] and i = 1 reads ring[0 + 32 +
            // j].
            for (int i = 0; i < 16; ++i)
                sum +=
                    double(ring[((newest + i) & 15) * 64 + (i & 1) * 32 + j]) * window[32 * i + j];
            // Inputs up to 40 against a window peak of 37519 push sums far beyond 16 bits, so the
            // expectation saturates as the output must.
            double expect = std::min(32767.0, std::max(-32768.0, std::nearbyint(sum)));
            EXPECT_NEAR(out[2 * j], expect, 1.0) << j;
            EXPECT_EQ(out[2 * j + 1], 0) << "the stride leaves the other channel alone";
        }
    }
}

TEST_F(Mp3Kernel, SseWindowingMatchesPortable) {
    if (!Mp3WindowSse)
        GTEST_SKIP() << "no SSE form on this processor";
    std::mt19937 random(9);
    alignas(16) float ring[16 * 64];
    // Quiet, loud (clipping) and mid-range slots.
    for (float scale : {0.01f, 1.0f, 80.0f}) {
        std::uniform_real_distribution<float> value(-scale, scale);
        for (float& v : ring)
            v = value(random);
        for (uint32_t newest = 0; newest < 16; ++newest) {
            for (uint32_t stride : {1u, 2u}) {
                // Both arrays start at zero and all 64 entries are compared. With stride 1 only
                // the first 32 are output, so a stray write of more than 1 by either kernel into
                // the rest shows up as well.
                int16_t portable[64] = {};
                int16_t sse[64] = {};
                Mp3WindowPortable(ring, newest, Mp3SynthWindow(), portable, stride);
                Mp3WindowSse(ring, newest, Mp3SynthWindow(), sse, stride);
                for (int i = 0; i < 64; ++i)
                    EXPECT_NEAR(portable[i], sse[i], 1) << scale << " " << newest << " " << i;
            }
        }
    }
}

}  // namespace
