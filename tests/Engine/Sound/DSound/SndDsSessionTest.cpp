// The sound system's session of sounds with priorities on the DirectSound
// device (software voices) gives the same sounds started, stopped and
// virtual as on the mute device.
#include "Engine/Sound/DSound/SndDs.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Sound/DsFake.h"
#include "tests/TestUtil/Sound/SndSession.h"

#include <gtest/gtest.h>

namespace {

void SndDsSessionNoReport(const char*, const char*) {}

TEST(SndDsSession, SoundsWithPrioritiesPlayAsOnTheMuteDevice) {
    CTestClock clock(1000);
    CLogCapture log;
    const std::vector<std::string> mute = SndRunPrioritySession(
        SND_PREF_DIRECT_SOUND, SND_DEVICE_KIND_DIRECT_SOUND, SndDeviceMute(), clock);
    ASSERT_GT(mute.size(), 30u);

    CDsFake fake;
    int window = 0;
    SndSetWindow(&window);
    SndDsSetReportProc(SndDsSessionNoReport);
    const std::vector<std::string> direct = SndRunPrioritySession(
        SND_PREF_DIRECT_SOUND, SND_DEVICE_KIND_DIRECT_SOUND, SndDsDevice(), clock);
    SndDsSetReportProc(nullptr);
    SndSetWindow(nullptr);
    EXPECT_EQ(direct, mute);
    EXPECT_EQ(fake.LiveObjects(), 0u);
    EXPECT_TRUE(log.Drain().empty());
}

}  // namespace
