// Named shader constants: indices in registration order, case-sensitive
// names, register-count conflicts, and the back ends' view through the
// callback table.
#include "Engine/Gr/GrConstant.h"

#include "Engine/Gr/GrDevice.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The table is the process's and never emptied: names no other test of
// this binary registers, new on every run of a test (a repeated run
// registers afresh).
std::string GrConstTestName(const char* base) {
    static unsigned s_run = 0;
    return std::string(base) + "Run" + std::to_string(s_run++);
}

TEST(GrConstant, NamesGetIndicesInRegistrationOrderComparedWithCase) {
    const std::string run = GrConstTestName("");
    const std::string fresnel = "grConstTestFresnel" + run, haze = "grConstTestHaze" + run;
    const std::string upper = "GrConstTestFresnel" + run;
    uint32_t first = GrConstantGetCount();
    uint32_t water = GrConstantGetIndex(fresnel.c_str());
    EXPECT_EQ(water, first);
    EXPECT_EQ(GrConstantGetIndex(haze.c_str()), first + 1);
    EXPECT_EQ(GrConstantGetIndex(fresnel.c_str()), water);
    EXPECT_EQ(GrConstantGetIndex(upper.c_str()), first + 2);
    EXPECT_EQ(GrConstantGetCount(), first + 3);
    EXPECT_EQ(DdiConstantGetName(water), fresnel);
    EXPECT_EQ(DdiConstantGetName(first + 2), upper);
    EXPECT_STREQ(DdiConstantGetName(first + 3), "");
    EXPECT_STREQ(DdiConstantGetName(0xFFFFFFFF), "");

    // The back ends reach the same table through their callbacks.
    DdiCallbacks& table = IGrDeviceCallbacks();
    EXPECT_EQ(table.ConstantGetIndex(haze.c_str(), 1), first + 1);
    EXPECT_EQ(table.ConstantGetName(water), fresnel);
}

TEST(GrConstant, AnotherRegisterCountIsLoggedAndTheSmallerKept) {
    CLogCapture log;
    const std::string blend = GrConstTestName("grConstTestBlend");
    const std::string ambient = GrConstTestName("grConstTestAmbient");
    uint32_t index = GrConstantGetIndex(blend.c_str());
    EXPECT_EQ(DdiConstantGetIndex(blend.c_str(), 4), index);
    EXPECT_EQ(GrConstantGetRegisterCount(index), 1u);
    uint32_t light = DdiConstantGetIndex(ambient.c_str(), 4);
    EXPECT_EQ(DdiConstantGetIndex(ambient.c_str(), 2), light);
    EXPECT_EQ(GrConstantGetRegisterCount(light), 2u);
    EXPECT_EQ(DdiConstantGetIndex(ambient.c_str(), 2),
              light);  // agreeing again: nothing logged
    auto messages = log.Drain();
    ASSERT_EQ(messages.size(), 2u);
    const auto wide = [](const std::string& name) {
        return std::u16string(name.begin(), name.end());
    };
    EXPECT_EQ(messages[0].first, unsigned(LOG_ERROR));
    EXPECT_EQ(messages[0].second,
              u"Constant " + wide(blend) + u" already specified as 1 registers not 4.");
    EXPECT_EQ(messages[1].second,
              u"Constant " + wide(ambient) + u" already specified as 4 registers not 2.");
}

}  // namespace
