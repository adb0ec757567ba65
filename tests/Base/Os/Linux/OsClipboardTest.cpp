#include "Base/Os/Clipboard.h"

#include "Base/Os/StackGuard.h"
#include "tests/TestUtil/Narrow.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <string>
#include <thread>

namespace {

class OsClipboardTest : public ::testing::Test {
protected:
    void SetUp() override {
        SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            GTEST_SKIP() << "no SDL video: " << SDL_GetError();
    }
    void TearDown() override {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }

    static std::u16string Get(unsigned maxChars, unsigned* count = nullptr) {
        TArray<char16_t> text;
        const char16_t* result = OsClipboardGetText(maxChars, &text);
        if (count)
            *count = text.Count();
        return result;
    }
};

}  // namespace

TEST_F(OsClipboardTest, TextRoundTripsAndIsCut) {
    OsClipboardSetText(u"0123456789");
    EXPECT_EQ(Get(100), u"0123456789");
    EXPECT_EQ(Get(5), u"0123");
    unsigned count = 0;
    EXPECT_EQ(Get(1, &count), u"");
    EXPECT_EQ(count, 1u);

    OsClipboardSetText(u"h\u00e9 \U0001F600!");
    EXPECT_EQ(Get(100), u"h\u00e9 \U0001F600!");
    EXPECT_EQ(Get(5), u"h\u00e9 ");  // a surrogate pair is never split

    OsClipboardSetText(u"");
    EXPECT_EQ(Get(100, &count), u"");
    EXPECT_EQ(count, 1u);
}

TEST(OsClipboard, WithoutVideoNothingHappens) {
    ASSERT_FALSE(SDL_WasInit(SDL_INIT_VIDEO)) << "an earlier test left SDL's video started";
    OsClipboardSetText(u"ignored");
    TArray<char16_t> text;
    EXPECT_EQ(std::u16string(OsClipboardGetText(10, &text)), u"");
    EXPECT_EQ(text.Count(), 1u);
}

TEST(OsStackGuard, VerifiesOnlyAfterAnOverflow) {
    EXPECT_FALSE(OsResetStackGuard(0));
    EXPECT_FALSE(OsResetStackGuard(0xC0000005));
    EXPECT_TRUE(OsResetStackGuard(OS_STATUS_STACK_OVERFLOW));
    bool onThread = false;
    std::thread([&] { onThread = OsResetStackGuard(OS_STATUS_STACK_OVERFLOW); }).join();
    EXPECT_TRUE(onThread);
}
