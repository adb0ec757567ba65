// The level meter on generated PCM: the level's acceleration and range, the
// ring read with its pending advance, and the kinds that exist.
#include "Engine/Sound/Decode/SndFilter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Holds the reference that Create hands out and releases it when the test ends, also when a failed
// ASSERT returns early. The null check is needed because Create can return nullptr.
struct FilterRef {
    CSndFilter* filter = CSndFilter::Create(0);
    ~FilterRef() {
        if (filter)
            filter->Release();
    }
};

constexpr SndWaveFormat MONO_8K{1, 1, 8000, 16000, 2, 16, 0};

// ms milliseconds of a mono 8 kHz square wave of the amplitude.
std::vector<int16_t> Square(int16_t amplitude, uint32_t ms) {
    std::vector<int16_t> pcm(size_t(ms) * 8);
    // The sign flips after 4 samples, so a period is 8 samples, exactly 1 ms at 8 kHz. A
    // one-millisecond piece therefore holds a whole period, and pieces can be joined without a
    // break in the wave.
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = (i / 4) % 2 ? amplitude : int16_t(-amplitude);
    return pcm;
}

void AnalyseMs(CSndFilter* filter, const std::vector<int16_t>& pcm) {
    // Analyse takes a byte count, hence two bytes for each 16-bit sample.
    filter->Analyse(pcm.data(), uint32_t(pcm.size() * 2));
}

TEST(SndFilter, LoudRiseIsBoundedByTheAccelerationAndTheCeiling) {
    FilterRef ref;
    ref.filter->Init(MONO_8K, 4000);
    float velocity = 0;
    float level = 0;
    for (int ms = 0; ms < 3000; ++ms) {
        // Feeding 1 ms at a time lets the test compare velocity and level after single steps; a
        // longer call would show only the sum of several.
        AnalyseMs(ref.filter, Square(32767, 1));
        const float nextVelocity = ref.filter->Velocity();
        const float nextLevel = ref.filter->CurrentLevel();
        // The acceleration bound is checked only while the level is below the ceiling; 1e-7 leaves
        // room for float rounding.
        if (nextLevel < SND_FILTER_LEVEL_MAX) {
            ASSERT_LE(nextVelocity - velocity, SND_FILTER_ACCEL_MAX + 1e-7f)
                << "at " << ms << " ms";
        }
        ASSERT_LE(nextLevel, SND_FILTER_LEVEL_MAX);
        ASSERT_GE(nextLevel, level - 1e-6f) << "a steady loud signal never lowers the level";
        velocity = nextVelocity;
        level = nextLevel;
    }
    EXPECT_GT(level, 0.3f) << "three seconds at full scale come near the ceiling";
}

TEST(SndFilter, SilenceAfterALoudPartFallsNoFasterThanTheVelocityAllows) {
    FilterRef ref;
    ref.filter->Init(MONO_8K, 4000);
    AnalyseMs(ref.filter, Square(32767, 2000));
    float velocity = ref.filter->Velocity();
    float level = ref.filter->CurrentLevel();
    // Stops once the level reaches 0, because the bound on the fall is checked only above it.
    for (int ms = 0; ms < 1000 && level > 0; ++ms) {
        AnalyseMs(ref.filter, Square(0, 1));
        const float nextVelocity = ref.filter->Velocity();
        if (ref.filter->CurrentLevel() > 0) {
            ASSERT_GE(nextVelocity - velocity, SND_FILTER_ACCEL_MIN - 1e-7f)
                << "at " << ms << " ms";
        }
        velocity = nextVelocity;
        level = ref.filter->CurrentLevel();
        ASSERT_GE(level, 0.0f);
    }
}

TEST(SndFilter, ReadsTheCurrentLevelUntilAnalysedThenTheRingFromItsReadIndex) {
    FilterRef ref;
    EXPECT_EQ(ref.filter->ReadLevel(10), 0.0f) << "not initialised";
    ref.filter->Init(MONO_8K, 1000);
    EXPECT_EQ(ref.filter->ReadLevel(10), 0.0f) << "not analysed";

    // 200 ms of silence, then 100 ms loud: entries 200..298 hold rising
    // levels (the 300th block is still open).
    AnalyseMs(ref.filter, Square(0, 200));
    AnalyseMs(ref.filter, Square(32767, 100));
    // A read returns the entry at the read index and then advances it: 200 + 50 gives 250, but 250
    // + 100 is held at 299.
    const float at200 = ref.filter->ReadLevel(50);   // entry 200, then read = 250
    const float at250 = ref.filter->ReadLevel(100);  // entry 250; read stops at write (299)
    const float at299 = ref.filter->ReadLevel(1);
    EXPECT_GT(at200, 0.0f);
    EXPECT_GT(at250, at200);
    EXPECT_EQ(at299, 0.0f) << "the read index waits at the write index, an unwritten entry";
    EXPECT_EQ(ref.filter->ReadLevel(0), ref.filter->CurrentLevel())
        << "no advance: the current level";

    ref.filter->Reset();
    EXPECT_EQ(ref.filter->ReadLevel(1), at200) << "reset goes back to entry 200";
}

TEST(SndFilter, StereoBlocksSpanAMillisecondOfBothChannels) {
    FilterRef mono;
    FilterRef stereo;
    mono.filter->Init(MONO_8K, 1000);
    stereo.filter->Init({1, 2, 8000, 32000, 4, 16, 0}, 1000);
    AnalyseMs(mono.filter, Square(20000, 100));
    // Two channels double the samples in a millisecond: 200 here makes 1600 samples, or 800
    // frames, the same 100 ms as the mono signal.
    AnalyseMs(stereo.filter, Square(20000, 200));  // 100 ms of two channels
    EXPECT_FLOAT_EQ(stereo.filter->CurrentLevel(), mono.filter->CurrentLevel());
}

TEST(SndFilter, OnlyKindZeroExists) {
    EXPECT_EQ(CSndFilter::Create(1), nullptr);
    CSndFilter* filter = CSndFilter::Create(0);
    ASSERT_NE(filter, nullptr);
    // Two references exist now, so the first Release must leave the object alive.
    filter->AddRef();
    filter->Release();
    filter->Release();  // the last reference frees it (ASan watches)
}

}  // namespace
