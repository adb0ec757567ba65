// The audio kit seam: no system without a kit (the product's state); the
// fake kit's channels play by the clock in samples.
#include "Platform/AudioKit/AkPlatform.h"

#include "tests/TestUtil/Sound/AkFake.h"
#include "tests/TestUtil/TestClock.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Checks that system creation fails cleanly when no kit is present, then plays two sounds on a
// fake kit and compares their positions with hand-computed sample counts. The second test is one
// timeline: a test clock is advanced in milliseconds, and each expectation depends on the total of
// the advances before it. The fake kit must exist before AkSystemCreate is called, as the first
// test shows by leaving it out.
TEST(AkPlatform, NoSystemWithoutAKit) {
    // A non-null start value, which is not dereferenced, shows that a failed create resets the
    // output to null.
    AkSystem* system = reinterpret_cast<AkSystem*>(1);
    EXPECT_EQ(AkSystemCreate(&system), AK_ERR_UNAVAILABLE);
    EXPECT_EQ(system, nullptr);
    EXPECT_EQ(AkSystemCreate(nullptr), AK_ERR_INVALID_PARAM);
}

TEST(AkPlatform, FakeChannelsPlayByTheClockInSamples) {
    CTestClock clock(1000);
    CAkFake fake;
    AkSystem* system = nullptr;
    ASSERT_EQ(AkSystemCreate(&system), AK_OK);
    ASSERT_EQ(system->Init(128, 0, nullptr), AK_OK);
    const std::vector<uint8_t> data(4000);  // 1000 stereo frames
    AkCreateSoundExInfo info{};
    // 4000 bytes of 16-bit stereo are 4 bytes a frame, so 1000 frames; at 10000 frames a second
    // that is 10 per millisecond and 100 ms in all.
    info.size = sizeof(info);
    info.length = 4000;
    info.numChannels = 2;
    info.defaultFrequency = 10000;
    info.format = AK_SOUND_FORMAT_PCM16;
    AkSound* oneShot = nullptr;
    AkSound* loop = nullptr;
    ASSERT_EQ(
        system->CreateSound(data.data(), AK_OPENMEMORY | AK_OPENRAW | AK_LOOP_OFF, &info, &oneShot),
        AK_OK);
    ASSERT_EQ(
        system->CreateSound(data.data(), AK_OPENMEMORY | AK_OPENRAW | AK_LOOP_NORMAL, &info, &loop),
        AK_OK);
    AkChannel* first = nullptr;
    AkChannel* second = nullptr;
    ASSERT_EQ(system->PlaySound(AK_CHANNEL_FREE, oneShot, true, &first), AK_OK);
    ASSERT_EQ(system->PlaySound(AK_CHANNEL_FREE, loop, false, &second), AK_OK);
    // Only the loop moves here, to frame 500, because the one-shot was started paused.
    clock.Advance(50);
    uint32_t position = 0;
    first->GetPosition(&position, AK_TIMEUNIT_PCM);
    EXPECT_EQ(position, 0u) << "paused";
    first->SetPaused(false);
    clock.Advance(60);
    first->GetPosition(&position, AK_TIMEUNIT_PCM);
    EXPECT_EQ(position, 600u);
    EXPECT_EQ(first->GetPosition(&position, AK_TIMEUNIT_PCMBYTES), AK_ERR_INVALID_PARAM);
    // The loop has run 50 + 60 = 110 ms, which is 1100 frames, and 1100 - 1000 leaves 100.
    second->GetPosition(&position, AK_TIMEUNIT_PCM);
    EXPECT_EQ(position, 100u) << "the loop wrapped";
    // The one-shot reaches 110 ms of playing time, past its 100 ms length.
    clock.Advance(50);
    bool playing = false;
    first->IsPlaying(&playing);
    EXPECT_FALSE(playing);
    // The loop stands at frame 600 with 40 ms left, so the next 100 ms carry it over the end.
    second->SetLoopCount(0);
    clock.Advance(100);
    second->IsPlaying(&playing);
    EXPECT_FALSE(playing) << "a loop count of 0 ends at the end";
    // The system and the two sounds make three; the two channels are not counted.
    EXPECT_EQ(fake.LiveObjects(), 3u);
    oneShot->Release();
    EXPECT_EQ(fake.LiveObjects(), 2u);
    system->Release();
    EXPECT_EQ(fake.LiveObjects(), 0u) << "the system releases what is left";
}

}  // namespace
