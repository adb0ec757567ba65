// The DirectSound runtime seam: nothing loads and the version calls fail
// without a runtime (the product's state); with one, its entry points answer.
#include "Platform/DSound/DsPlatform.h"

#include "tests/TestUtil/Sound/DsFake.h"
#include "tests/TestUtil/TestClock.h"

#include <gtest/gtest.h>

namespace {

// Checks the DirectSound entry points first with no runtime, where lookups yield null, zero or
// false, and then with a fake runtime that lives as long as a local object. With the fake in
// place, a module is loaded, the create function is fetched from it by name, and a device and its
// buffers are made through that function. The buffer test turns clock milliseconds into byte
// positions, so its steps depend on one another in order. Objects are released before the fake's
// live count is expected to be zero.
TEST(DsPlatform, NothingLoadsWithoutARuntime) {
    EXPECT_EQ(DsLoadLibrary("dsound.dll"), nullptr);
    EXPECT_EQ(DsGetProcAddress(nullptr, "DirectSoundCreate8"), nullptr);
    // Freeing a null module has to be harmless, since that is what a failed load returns.
    DsFreeLibrary(nullptr);
    char16_t dir[8];
    uint32_t handle = 1;
    EXPECT_EQ(DsGetSystemDirectoryW(dir, 8), 0u);
    EXPECT_EQ(DsGetFileVersionInfoSizeW(u"x", &handle), 0u);
    EXPECT_FALSE(DsGetFileVersionInfoW(u"x", 0, 8, dir));
    void* value = nullptr;
    uint32_t bytes = 0;
    EXPECT_FALSE(DsVerQueryValueA(dir, "\\", &value, &bytes));
}

TEST(DsPlatform, AnInstalledRuntimeAnswersByName) {
    CDsFake fake;
    EXPECT_EQ(DsLoadLibrary("dsound3d.dll"), nullptr);
    DsModule* module = DsLoadLibrary("dsound.dll");
    ASSERT_NE(module, nullptr);
    // Names are matched in full: the one without the 8 is not found although DirectSoundCreate8
    // is.
    EXPECT_EQ(DsGetProcAddress(module, "DirectSoundCreate"), nullptr);
    auto create =
        reinterpret_cast<PFN_DirectSoundCreate8>(DsGetProcAddress(module, "DirectSoundCreate8"));
    ASSERT_NE(create, nullptr);
    IDirectSound8* device = nullptr;
    ASSERT_EQ(create(nullptr, &device, nullptr), DS_OK);
    EXPECT_EQ(fake.LiveObjects(), 1u);
    device->Release();
    EXPECT_EQ(fake.LiveObjects(), 0u);
    DsFreeLibrary(module);
    // Clearing the flag makes later loads fail while the fake itself is still in place.
    fake.available = false;
    EXPECT_EQ(DsLoadLibrary("dsound.dll"), nullptr);
}

// The fake's buffers: a one-shot's cursor runs to its end with the clock and
// stops, a looping one wraps, and a wrapping lock comes in two parts.
TEST(DsPlatform, FakeBuffersPlayByTheClock) {
    CTestClock clock(1000);
    CDsFake fake;
    DsModule* module = DsLoadLibrary("dsound.dll");
    auto create =
        reinterpret_cast<PFN_DirectSoundCreate8>(DsGetProcAddress(module, "DirectSoundCreate8"));
    IDirectSound8* device = nullptr;
    ASSERT_EQ(create(nullptr, &device, nullptr), DS_OK);
    DsWaveFormat format{DS_WAVE_FORMAT_PCM, 1, 1000, 2000, 2, 16, 0};  // 2 bytes a millisecond
    // The buffer size of 400 bytes gives 200 ms of sound at 2 bytes a millisecond.
    DsBufferDesc desc{DSBUFFERDESC_SIZE, DSBCAPS_CTRLVOLUME, 400, 0, &format, {}};
    IDirectSoundBuffer* oneShot = nullptr;
    IDirectSoundBuffer* loop = nullptr;
    ASSERT_EQ(device->CreateSoundBuffer(&desc, &oneShot, nullptr), DS_OK);
    ASSERT_EQ(device->CreateSoundBuffer(&desc, &loop, nullptr), DS_OK);
    oneShot->Play(0, 0, 0);
    loop->Play(0, 0, DSBPLAY_LOOPING);
    // 150 ms at 2 bytes each put both cursors at byte 300.
    clock.Advance(150);
    uint32_t play = 0;
    uint32_t status = 0;
    oneShot->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 300u);
    // The total is now 250 ms, or 500 bytes: beyond the one-shot's 400, and 500 - 400 = 100 for
    // the loop.
    clock.Advance(100);
    oneShot->GetStatus(&status);
    EXPECT_EQ(status, 0u) << "a one-shot stops at its end";
    loop->GetCurrentPosition(&play, nullptr);
    EXPECT_EQ(play, 100u) << "a loop wraps";
    loop->GetStatus(&status);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);

    void* part1 = nullptr;
    void* part2 = nullptr;
    uint32_t bytes1 = 0;
    uint32_t bytes2 = 0;
    // The range 300 to 500 passes the end at 400, so the first part covers bytes 300 to 399 and
    // the second bytes 0 to 99.
    ASSERT_EQ(loop->Lock(300, 200, &part1, &bytes1, &part2, &bytes2, 0), DS_OK);
    EXPECT_EQ(bytes1, 100u);
    EXPECT_EQ(bytes2, 100u);
    EXPECT_EQ(loop->Lock(0, 4, &part1, &bytes1, nullptr, nullptr, 0), DSERR_INVALIDPARAM)
        << "one lock at a time";
    // The lock must be given back here, or the locks below would be refused for the same reason as
    // the one above.
    EXPECT_EQ(loop->Unlock(part1, bytes1, part2, bytes2), DS_OK);
    // The scripted error hits a single call: the next Lock loses the buffer, and the one after it
    // succeeds without any restore.
    fake.FailNext("Lock", DSERR_BUFFERLOST);
    EXPECT_EQ(loop->Lock(0, 4, &part1, &bytes1, nullptr, nullptr, 0), DSERR_BUFFERLOST);
    EXPECT_EQ(loop->Lock(0, 4, &part1, &bytes1, nullptr, nullptr, 0), DS_OK);
    loop->Unlock(part1, bytes1, nullptr, 0);
    // The buffers go before the device that made them, and the count then has to reach zero.
    oneShot->Release();
    loop->Release();
    device->Release();
    DsFreeLibrary(module);
    EXPECT_EQ(fake.LiveObjects(), 0u);
}

}  // namespace
