/*
 * Checks the clipboard calls against SDL's dummy video driver, without video, and through a
 * replaceable pair of procedures, then the stack guard reset. The fixture starts SDL video before
 * a test and stops it afterwards, because the plain tests in between depend on video being off.
 * Text comes back through a caller's array whose count includes the terminating zero, and the
 * length limit counts that zero too.
 */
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
        // Must be set before the video subsystem starts, since SDL picks its driver then; the
        // dummy one needs no display.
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
        // The returned string is copied from result while text is still alive, so result may point
        // into that array.
        return result;
    }
};

}  // namespace

TEST_F(OsClipboardTest, TextRoundTripsAndIsCut) {
    OsClipboardSetText(u"0123456789");
    EXPECT_EQ(Get(100), u"0123456789");
    // The limit includes the terminator: 5 leaves room for four characters, and 1 for the
    // terminator alone.
    EXPECT_EQ(Get(5), u"0123");
    unsigned count = 0;
    EXPECT_EQ(Get(1, &count), u"");
    EXPECT_EQ(count, 1u);

    OsClipboardSetText(u"h\u00e9 \U0001F600!");
    EXPECT_EQ(Get(100), u"h\u00e9 \U0001F600!");
    // Five units less the terminator leave four. The first three characters take three, and the
    // emoji needs two, so it is dropped whole.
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

// The test seam takes both calls, without video, until it is reset.
std::u16string g_osClipboardSeamText;
char16_t* OsClipboardSeamGet(unsigned, TArray<char16_t>* text) {
    for (char16_t ch : g_osClipboardSeamText)
        text->Add(ch);
    // Added as an element, so Count() includes it: "copied" gives 7.
    text->Add(0);
    return text->Ptr();
}
void OsClipboardSeamSet(const char16_t* text) {
    g_osClipboardSeamText = text;
}

TEST(OsClipboard, TheSeamTakesBothCallsUntilReset) {
    ASSERT_FALSE(SDL_WasInit(SDL_INIT_VIDEO));
    static const OsClipboardProcs procs = {OsClipboardSeamGet, OsClipboardSeamSet};
    OsClipboardSetProcs(&procs);
    OsClipboardSetText(u"copied");
    TArray<char16_t> text;
    EXPECT_EQ(std::u16string(OsClipboardGetText(10, &text)), u"copied");
    OsClipboardSetProcs(nullptr);
    OsClipboardSetText(u"lost");
    EXPECT_EQ(g_osClipboardSeamText, u"copied");
    TArray<char16_t> after;
    EXPECT_EQ(std::u16string(OsClipboardGetText(10, &after)), u"");
}

TEST(OsStackGuard, VerifiesOnlyAfterAnOverflow) {
    EXPECT_FALSE(OsResetStackGuard(0));
    EXPECT_FALSE(OsResetStackGuard(0xC0000005));
    EXPECT_TRUE(OsResetStackGuard(OS_STATUS_STACK_OVERFLOW));
    bool onThread = false;
    std::thread([&] { onThread = OsResetStackGuard(OS_STATUS_STACK_OVERFLOW); }).join();
    EXPECT_TRUE(onThread);
}
