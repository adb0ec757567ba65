// The sound system's session of sounds with priorities on the audio kit
// device gives the same sounds started, stopped and virtual as on the mute
// device.
#include "Engine/Sound/AudioKit/SndKit.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Sound/AkFake.h"
#include "tests/TestUtil/Sound/SndSession.h"

#include <gtest/gtest.h>

namespace {

void SndKitSessionNoReport(const char*, const char*) {}

TEST(SndKitSession, SoundsWithPrioritiesPlayAsOnTheMuteDevice) {
    CTestClock clock(1000);
    CLogCapture log;
    const std::vector<std::string> mute = SndRunPrioritySession(
        SND_PREF_AUDIO_KIT, SND_DEVICE_KIND_AUDIO_KIT, SndDeviceMute(), clock);
    ASSERT_GT(mute.size(), 30u);

    CAkFake fake;
    int window = 0;
    SndSetWindow(&window);
    SndKitSetReportProc(SndKitSessionNoReport);
    const std::vector<std::string> kit =
        SndRunPrioritySession(SND_PREF_AUDIO_KIT, SND_DEVICE_KIND_AUDIO_KIT, SndKitDevice(), clock);
    SndKitSetReportProc(nullptr);
    SndSetWindow(nullptr);
    EXPECT_EQ(kit, mute);
    EXPECT_EQ(fake.LiveObjects(), 0u);
    EXPECT_TRUE(log.Drain().empty());
}

}  // namespace
