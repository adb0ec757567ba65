#include "Vh/Main/Main.h"

#include "Base/Os/Io.h"
#include "Base/Os/Thread.h"
#include "Vh/Param/Param.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

class MainTest : public ::testing::Test {
protected:
    void SetUp() override {
        ParamReset();
        EventSetTickRate(0);
    }
    void TearDown() override {
        IoShutdown();
        ParamReset();
    }
};

TEST_F(MainTest, TheExitSwitchEndsTheRunRightAfterStartup) {
    ParamSetFlag(PARAM_FLAG_EXIT, 1);
    MainStartup();
    EXPECT_EQ(EventContextCount(), 0u);
    IoWaitForExit();  // returns at once
    MainShutdown();
}

TEST_F(MainTest, ARunEndsCleanlyOnAQuitRequest) {
    MainStartup();
    EXPECT_EQ(EventContextCount(), 1u);
    // The create handler sets the tick rate on the context's first tick.
    for (long i = 0; i < 100000000 && EventGetTickRate() != 60; ++i)
        std::this_thread::yield();
    EXPECT_EQ(EventGetTickRate(), 60u);
    // What SIGINT and SIGTERM do through the program entry.
    EventQuit();
    IoWaitForExit();
    EXPECT_EQ(EventContextCount(), 0u);
    MainShutdown();
    EventSetTickRate(0);
}

std::u16string Wide(const char* text) {
    std::u16string out;
    for (; *text; ++text)
        out += char16_t(*text);
    return out;
}

TEST(MainParamTest, SwitchesOfEachKind) {
    ParamReset();
    const char* args[] = {"vh", "-EXIT", "/log", "-authsrv=10.0.0.1:6112", "-fps=30",
                          "-port", "-unknown", "plain", "-character=H\xc3\xa9ro"};
    ParamParseArgs(int(sizeof(args) / sizeof(args[0])), const_cast<char**>(args));
    EXPECT_EQ(ParamGetFlag(PARAM_FLAG_EXIT), 1u);
    EXPECT_EQ(ParamGetFlag(PARAM_FLAG_LOG), 1u);
    EXPECT_EQ(ParamGetFlag(PARAM_FLAG_DIAG), 0u);
    EXPECT_EQ(ParamGetString(PARAM_STRING_AUTHSRV), Wide("10.0.0.1:6112"));
    EXPECT_EQ(ParamGetString(PARAM_STRING_CHARACTER), std::u16string(u"H\u00e9ro"));
    EXPECT_EQ(ParamGetValue(PARAM_VALUE_FPS), 30u);
    EXPECT_EQ(ParamGetValue(PARAM_VALUE_PORT), 0u);
    ParamSetFlag(PARAM_FLAG_MULTI_CLIENT, 1);  // no switch: only code sets it
    EXPECT_EQ(ParamGetFlag(PARAM_FLAG_MULTI_CLIENT), 1u);

    std::string longText = "-email=" + std::string(300, 'x');
    const char* longArgs[] = {"vh", longText.c_str()};
    ParamParseArgs(2, const_cast<char**>(longArgs));
    EXPECT_EQ(std::u16string(ParamGetString(PARAM_STRING_EMAIL)).size(), 259u);
    ParamReset();
}

TEST(MainParamDeathTest, IdsOutsideTheirRangeAssert) {
    EXPECT_DEATH(ParamGetFlag(PARAM_STRING_FIRST), "flag - PARAM_FLAG_FIRST");
    EXPECT_DEATH(ParamGetString(PARAM_FLAG_EXIT), "string - PARAM_STRING_FIRST");
    EXPECT_DEATH(ParamGetValue(PARAM_IDS), "value - PARAM_VALUE_FIRST");
}

}  // namespace
