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
// this binary registers.
TEST(GrConstant, NamesGetIndicesInRegistrationOrderComparedWithCase) {
    uint32_t first = GrConstantGetCount();
    uint32_t water = GrConstantGetIndex("grConstTestFresnel");
    EXPECT_EQ(water, first);
    EXPECT_EQ(GrConstantGetIndex("grConstTestHaze"), first + 1);
    EXPECT_EQ(GrConstantGetIndex("grConstTestFresnel"), water);
    EXPECT_EQ(GrConstantGetIndex("GrConstTestFresnel"), first + 2);
    EXPECT_EQ(GrConstantGetCount(), first + 3);
    EXPECT_STREQ(DdiConstantGetName(water), "grConstTestFresnel");
    EXPECT_STREQ(DdiConstantGetName(first + 2), "GrConstTestFresnel");
    EXPECT_STREQ(DdiConstantGetName(first + 3), "");
    EXPECT_STREQ(DdiConstantGetName(0xFFFFFFFF), "");

    // The back ends reach the same table through their callbacks.
    DdiCallbacks& table = IGrDeviceCallbacks();
    EXPECT_EQ(table.ConstantGetIndex("grConstTestHaze", 1), first + 1);
    EXPECT_STREQ(table.ConstantGetName(water), "grConstTestFresnel");
}

TEST(GrConstant, AnotherRegisterCountIsLoggedAndTheSmallerKept) {
    CLogCapture log;
    uint32_t index = GrConstantGetIndex("grConstTestBlend0");
    EXPECT_EQ(DdiConstantGetIndex("grConstTestBlend0", 4), index);
    EXPECT_EQ(GrConstantGetRegisterCount(index), 1u);
    uint32_t light = DdiConstantGetIndex("grConstTestAmbient4", 4);
    EXPECT_EQ(DdiConstantGetIndex("grConstTestAmbient4", 2), light);
    EXPECT_EQ(GrConstantGetRegisterCount(light), 2u);
    EXPECT_EQ(DdiConstantGetIndex("grConstTestAmbient4", 2),
              light);  // agreeing again: nothing logged
    auto messages = log.Drain();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].first, unsigned(LOG_ERROR));
    EXPECT_EQ(messages[0].second,
              u"Constant grConstTestBlend0 already specified as 1 registers not 4.");
    EXPECT_EQ(messages[1].second,
              u"Constant grConstTestAmbient4 already specified as 4 registers not 2.");
}

}  // namespace
