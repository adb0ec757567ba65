// Debug drawing modes: the statistics display switch and the forced clear.
#include "Engine/Gr/GrDebug.h"

#include "Engine/Gr/GrDevice.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"

#include <gtest/gtest.h>

namespace {

// Switches a recorded device between debug modes and reads the effect out of the commands that
// reach the back end. StatsShown gathers the show words of the statistics commands in order, while
// the clear test inspects the clear command of a sub-frame. The last test counts references on the
// debug object directly.
class GrDebugTest : public CGrRecordedDeviceTest {
protected:
    // The show word of every statistics-display command recorded.
    std::vector<uint32_t> StatsShown() {
        std::vector<uint32_t> shown;
        for (size_t i = recorder.Find(DDI_CMD_SET_STATS_DISPLAY); i < recorder.Count();
             i = recorder.Find(DDI_CMD_SET_STATS_DISPLAY, i + 1))
            shown.push_back(recorder.As<DdiCmdSetStatsDisplay>(i).show);
        return shown;
    }
};

TEST_F(GrDebugTest, EveryModeChangeSetsTheStatisticsDisplay) {
    for (uint32_t mode : {1u, 0u, 3u, 1u, 5u}) {
        GrDeviceSetDebugMode(m_device, mode);
        EXPECT_EQ(GrDeviceGetDebugMode(m_device), mode);
    }
    GrDeviceValidate(m_device);
    // Of the modes tried, 1 alone turns the display on; 0, 3 and 5 send an explicit 0, so leaving
    // mode 1 takes the display off again.
    EXPECT_EQ(StatsShown(), (std::vector<uint32_t>{1, 0, 0, 1, 0}));
    EXPECT_DEATH(GrDeviceSetDebugMode(m_device, GR_DEBUGS), "debugMode < GR_DEBUGS");
}

TEST_F(GrDebugTest, ForcedClearModesClearTheColourToTheirOwn) {
    struct Case {
        uint32_t mode;
        uint32_t flags;
        uint32_t color;
    };
    const uint32_t caller = 0xFF102030;
    // The caller asks for a depth clear, flag 2. Modes 2 and 3 add the colour flag, giving 3, and
    // replace the caller's colour by 0x80; the others pass both through.
    for (Case c : {Case{0, 2, caller}, Case{1, 2, caller}, Case{2, 3, 0x80}, Case{3, 3, 0x80},
                   Case{4, 2, caller}, Case{5, 2, caller}}) {
        GrDeviceSetDebugMode(m_device, c.mode);
        recorder.Clear();
        GrDeviceBeginSubFrame(m_device, DDI_CLEAR_DEPTH, caller);
        GrDeviceEndSubFrame(m_device);
        size_t clear = recorder.Find(DDI_CMD_CLEAR);
        ASSERT_LT(clear, recorder.Count()) << "mode " << c.mode;
        EXPECT_EQ(recorder.As<DdiCmdClear>(clear).flags, c.flags) << "mode " << c.mode;
        EXPECT_EQ(recorder.As<DdiCmdClear>(clear).color, c.color) << "mode " << c.mode;
    }
}

TEST_F(GrDebugTest, ObjectGoesWithItsLastReference) {
    CIGrDebug* debug = IGrDebugCreate(2);
    ASSERT_NE(debug, nullptr);
    EXPECT_TRUE(debug->ForcedClear());
    debug->AddRef();
    debug->Release();
    debug->Release();  // ASan reports a leak or a double free here
    // Modes 0 and 1 get no object, so null is a normal result here.
    EXPECT_EQ(IGrDebugCreate(1), nullptr);
    EXPECT_EQ(IGrDebugCreate(0), nullptr);
}

}  // namespace
