/*
 * Drives the mute device, which makes no sound but keeps playing state and byte positions, and the
 * no-sound device, which refuses to open. Time does not pass by itself: SndMuteDeviceAddElapsed
 * banks milliseconds, and the next UpdateListener or Update applies them to the started sounds. A
 * test therefore creates a sound, starts it, banks time, updates, and then reads the state. Locks
 * must be paired with unlocks, and sounds are released before the fixture shuts the device down.
 */
#include "Engine/Sound/SndDevice.h"

#include "tests/TestUtil/DeathPattern.h"

#include <gtest/gtest.h>

namespace {

// One second of 44.1 kHz 16-bit stereo.
constexpr SndWaveFormat STEREO_44K{1, 2, 44100, 176400, 4, 16, 0};
// 44100 frames of 4 bytes, so 1 ms of playing moves a position by 176.4 bytes.
constexpr uint32_t ONE_SECOND = 176400;

class SndMuteDevice : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_device->Init());
    }
    void TearDown() override {
        m_device->Shutdown();
        // The count is read after Shutdown, so a sound that outlives the device fails the test
        // that created it.
        EXPECT_EQ(SndMuteDeviceSoundCount(), 0u) << "every sound released";
    }
    // Frame times handed to the device, applied by one UpdateListener.
    void Frames(uint32_t count, uint32_t ms) {
        // The times add up before the single update, so nine frames of 100 ms act as 900 ms.
        for (uint32_t i = 0; i < count; ++i)
            SndMuteDeviceAddElapsed(ms);
        m_device->UpdateListener(&m_at, &m_facing);
    }
    uint32_t Position(HSndDeviceSound sound) {
        // Starts at a value no real position has, so a call that reports success without writing a
        // position shows up.
        uint32_t position = ~0u;
        EXPECT_TRUE(m_device->GetSoundPosition(sound, &position));
        return position;
    }

    CSoundDevice* m_device = SndDeviceMute();
    Coord3f m_at{0, 0, 0};
    Coord3f m_facing{0, 1, 0};
};

TEST_F(SndMuteDevice, OneShotPlaysForItsLengthAndLoopsWrap) {
    HSndDeviceSound once = m_device->CreateSound(0, &STEREO_44K, ONE_SECOND, nullptr);
    HSndDeviceSound loop =
        m_device->CreateSound(SND_FLAG_LOOPING, &STEREO_44K, ONE_SECOND, nullptr);
    ASSERT_TRUE(once && loop);
    EXPECT_FALSE(m_device->IsSoundPlaying(once)) << "created, not started";
    SndInfo info{};
    m_device->StartSound(&info, &STEREO_44K, once);
    m_device->StartSound(&info, &STEREO_44K, loop);

    Frames(9, 100);
    EXPECT_TRUE(m_device->IsSoundPlaying(once));
    EXPECT_EQ(Position(once), ONE_SECOND * 9 / 10);
    m_device->Update();  // no new time: nothing moves
    EXPECT_EQ(Position(once), ONE_SECOND * 9 / 10);

    Frames(1, 100);
    EXPECT_FALSE(m_device->IsSoundPlaying(once)) << "1000 ms have passed";
    // A finished one-shot rests on its last byte, 176399, and stays inside the buffer, while the
    // loop at the same 1000 ms is back at 0.
    EXPECT_EQ(Position(once), ONE_SECOND - 1);
    EXPECT_TRUE(m_device->IsSoundPlaying(loop));
    EXPECT_EQ(Position(loop), 0u) << "wrapped";

    // Time handed over without a listener update is applied by Update.
    SndMuteDeviceAddElapsed(250);
    m_device->Update();
    EXPECT_EQ(Position(loop), ONE_SECOND / 4);

    // A loop told to stop looping runs out at the end of its buffer.
    m_device->StopLooping(loop);
    // The loop stands at 250 ms, so 800 more take it to 1050 ms, past the end of its 1000 ms
    // buffer.
    Frames(1, 800);
    EXPECT_FALSE(m_device->IsSoundPlaying(loop));

    m_device->ReleaseSound(once);
    m_device->ReleaseSound(loop);
}

TEST_F(SndMuteDevice, DuplicatesPlayOnTheirOwn) {
    HSndDeviceSound sound = m_device->CreateSound(0, &STEREO_44K, ONE_SECOND, nullptr);
    HSndDeviceSound copy = m_device->DuplicateSound(sound);
    EXPECT_NE(copy, sound);
    EXPECT_EQ(SndMuteDeviceSoundCount(), 2u);
    SndInfo loop{};
    // Looping can also be asked for at start: the buffer was created without the flag, and only
    // this copy gets it. The original starts with a null info and plays once.
    loop.flags = SND_FLAG_LOOPING;
    m_device->StartSound(&loop, &STEREO_44K, copy);
    m_device->StartSound(nullptr, &STEREO_44K, sound);
    // Past the one second buffer by half, so the one-shot has ended and the loop is in its second
    // round.
    SndMuteDeviceAddElapsed(1500);
    m_device->Update();
    EXPECT_FALSE(m_device->IsSoundPlaying(sound)) << "the one-shot ended";
    EXPECT_TRUE(m_device->IsSoundPlaying(copy)) << "the looping duplicate wraps";
    m_device->ReleaseSound(sound);
    EXPECT_EQ(SndMuteDeviceSoundCount(), 1u);
    m_device->ReleaseSound(copy);
    EXPECT_EQ(SndMuteDeviceSoundCount(), 0u);
}

TEST_F(SndMuteDevice, LocksHandOutScratchGrownOnDemand) {
    // The starting scratch holds 25 s of this format (25 x 176400). The 5000000 byte lock below
    // does not fit, so the scratch grows to the request plus 4096.
    EXPECT_EQ(SndMuteDeviceScratchBytes(), 4410000u);
    HSndDeviceSound sound =
        m_device->CreateSound(SND_FLAG_STREAMING, &STEREO_44K, 5000000, nullptr);
    void* part1 = nullptr;
    // Both part 2 outputs start out non-zero, so the checks for null and 0 prove that the lock
    // wrote them.
    void* part2 = &part1;
    uint32_t bytes1 = 0, bytes2 = 7;
    ASSERT_TRUE(m_device->LockSound(sound, 0, 5000000, &part1, &bytes1, &part2, &bytes2));
    EXPECT_TRUE(part1);
    EXPECT_EQ(bytes1, 5000000u);
    EXPECT_EQ(part2, nullptr);
    EXPECT_EQ(bytes2, 0u);
    EXPECT_EQ(SndMuteDeviceScratchBytes(), 5000000u + 4096u);
    static_cast<uint8_t*>(part1)[4999999] = 1;  // the whole range is writable
    m_device->UnlockSound(sound, part1, bytes1, nullptr, 0, bytes1);
    // Without part 2 arguments, from offset 0.
    ASSERT_TRUE(m_device->LockSound(sound, 0, 16, &part1, &bytes1, nullptr, nullptr));
    m_device->UnlockSound(sound, part1, bytes1, nullptr, 0, bytes1);
    m_device->ReleaseSound(sound);
}

using SndMuteDeviceDeathTest = SndMuteDevice;
// The alias reuses the fixture under a name ending in DeathTest, which GoogleTest runs ahead of
// other suites.
TEST_F(SndMuteDeviceDeathTest, ASecondLockIsAContractViolation) {
    HSndDeviceSound sound = m_device->CreateSound(0, &STEREO_44K, 64, nullptr);
    void* part = nullptr;
    uint32_t bytes = 0;
    ASSERT_TRUE(m_device->LockSound(sound, 0, 16, &part, &bytes, nullptr, nullptr));
    // The statement dies in a child process, so the parent still holds its first lock and has to
    // unlock it below.
    EXPECT_DEATH(m_device->LockSound(sound, 0, 16, &part, &bytes, nullptr, nullptr),
                 Literal("!s_bufferLocked"));
    m_device->UnlockSound(sound, part, bytes, nullptr, 0, bytes);
    EXPECT_DEATH(m_device->UnlockSound(sound, part, bytes, nullptr, 0, bytes),
                 Literal("s_bufferLocked"));
    m_device->ReleaseSound(sound);
}

TEST(SndDevice, NoSoundDeviceOpensNothingAndAnswersEmpty) {
    CSoundDevice* none = SndDeviceNoSound();
    EXPECT_FALSE(none->Init());
    EXPECT_EQ(none->CreateSound(0, &STEREO_44K, ONE_SECOND, nullptr), nullptr);
    EXPECT_EQ(none->DuplicateSound(nullptr), nullptr);
    EXPECT_STREQ(none->GetDeviceName(), "Unknown Device");
    EXPECT_STREQ(none->GetVendorName(), "Unknown Vendor");
    EXPECT_EQ(none->Get2dChannelCount() + none->Get3dChannelCount() + none->GetEaxLevel(), 0u);
    // The mute device is not opened here: its names can be read without Init.
    CSoundDevice* mute = SndDeviceMute();
    EXPECT_STREQ(mute->GetDeviceName(), "Unknown Device");
    EXPECT_STREQ(mute->GetVendorName(), "Unknown Vendor");
    EXPECT_EQ(SndDeviceOpenAL(), nullptr) << "no OpenAL device installed yet";
}

}  // namespace
