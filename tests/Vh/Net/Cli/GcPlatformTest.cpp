// The gaming-platform listener with a fake platform provider.
#include "Vh/Net/Cli/GcPlatform.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct FakePlatform {
    static inline std::vector<OsMsg> pending;
    static inline bool endKeyboard = false;
    static inline bool showResult = true;
    static inline int shows = 0;
    static inline int hides = 0;
    static inline uint32_t mode = 99;
    static inline int32_t rect[4] = {};

    static void RunCallbacks() {
        for (const OsMsg& msg : pending)
            GcPlatformDeliver(msg);
        pending.clear();
        if (endKeyboard) {
            endKeyboard = false;
            GcPlatformOskDone();
        }
    }
    static bool Show(uint32_t platformMode, int32_t left, int32_t top, int32_t width,
                     int32_t height) {
        ++shows;
        mode = platformMode;
        rect[0] = left;
        rect[1] = top;
        rect[2] = width;
        rect[3] = height;
        return showResult;
    }
    static void Hide() {
        ++hides;
    }
};

const GcPlatformProvider s_provider = {FakePlatform::RunCallbacks, FakePlatform::Show,
                                       FakePlatform::Hide};

void Collect(const OsMsg* msg, void* context) {
    static_cast<std::vector<OsMsg>*>(context)->push_back(*msg);
}

class GcPlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        FakePlatform::pending.clear();
        FakePlatform::endKeyboard = false;
        FakePlatform::showResult = true;
        FakePlatform::shows = FakePlatform::hides = 0;
    }
    void TearDown() override {
        OsInputOskHide();
        GcPlatformShutdown();
    }
    const float m_rect[4] = {10.7f, 20.2f, 110.9f, 60.0f};
};

TEST_F(GcPlatformTest, NothingStartsWithoutAProvider) {
    EXPECT_FALSE(GcPlatformStartup(nullptr, true));
    uint32_t id = 0;
    EXPECT_EQ(OsInputOskShow(1, u"", 0, 0, m_rect, &id), 0u);
}

TEST_F(GcPlatformTest, PollDeliversThePlatformsInput) {
    ASSERT_TRUE(GcPlatformStartup(&s_provider, true));
    OsMsg key{};
    key.kind = OS_MSG_KEY_DOWN;
    key.value = OS_KEY_A;
    FakePlatform::pending.push_back(key);
    std::vector<OsMsg> got;
    OsInputPollListeners(Collect, &got);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].value, OS_KEY_A);
}

TEST_F(GcPlatformTest, KeyboardRequestsAndTheirEnd) {
    ASSERT_TRUE(GcPlatformStartup(&s_provider, true));
    uint32_t id = 0;
    ASSERT_EQ(OsInputOskShow(4, u"name", 0, 16, m_rect, &id), 1u);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(FakePlatform::mode, 1u);
    EXPECT_EQ(FakePlatform::rect[0], 10);
    EXPECT_EQ(FakePlatform::rect[1], 20);
    EXPECT_EQ(FakePlatform::rect[2], 100);
    EXPECT_EQ(FakePlatform::rect[3], 39);
    // While shown, the pending request answers.
    uint32_t again = 0;
    ASSERT_EQ(OsInputOskShow(1, u"", 0, 0, m_rect, &again), 1u);
    EXPECT_EQ(again, id);
    EXPECT_EQ(FakePlatform::shows, 1);
    // The platform ends it: kind 26 with the id, which is then forgotten.
    FakePlatform::endKeyboard = true;
    std::vector<OsMsg> got;
    OsInputPollListeners(Collect, &got);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, OS_MSG_OSK_DONE);
    EXPECT_EQ(got[0].value, id);
    uint32_t next = 0;
    ASSERT_EQ(OsInputOskShow(1, u"", 0, 0, m_rect, &next), 1u);
    EXPECT_NE(next, id);
    OsInputOskHide();
    EXPECT_EQ(FakePlatform::hides, 1);
}

TEST_F(GcPlatformTest, NoKeyboardWithoutTheCapability) {
    ASSERT_TRUE(GcPlatformStartup(&s_provider, false));
    uint32_t id = 0;
    EXPECT_EQ(OsInputOskShow(1, u"", 0, 0, m_rect, &id), 0u);
    EXPECT_EQ(FakePlatform::shows, 0);
}

TEST_F(GcPlatformTest, FailedShowGivesNoRequest) {
    ASSERT_TRUE(GcPlatformStartup(&s_provider, true));
    FakePlatform::showResult = false;
    uint32_t id = 0;
    EXPECT_EQ(OsInputOskShow(2, u"", 0, 0, m_rect, &id), 0u);
    EXPECT_EQ(FakePlatform::mode, 0u);
}

TEST(GcPlatformModeTest, EditModesMapToPlatformModes) {
    const uint32_t expected[] = {0, 2, 0, 3, 1, 0};
    for (uint32_t mode = 0; mode < 6; ++mode)
        EXPECT_EQ(GcPlatformOskMode(mode), expected[mode]) << mode;
}

}  // namespace
