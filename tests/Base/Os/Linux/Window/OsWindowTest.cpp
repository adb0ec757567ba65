// Native dialog windows through SDL's offscreen video driver: sizes at a
// given DPI, pointer records in design pixels, text drawing and the pump.
#include "Base/Os/Dlg.h"
#include "Base/Os/OsWindow.h"
#include "tests/TestUtil/DlgInput.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

class CTestWindow : public COsWindow {
public:
    CTestWindow(uint32_t width, uint32_t height) : COsWindow("Test", width, height, true) {}
    void OnIdle() override {
        ++idles;
    }
    void OnInput(const OsMsg& msg) override {
        inputs.push_back(msg);
    }
    void OnPaint(uint8_t* pixels, uint32_t width, uint32_t height) override {
        bitmapWidth = width;
        bitmapHeight = height;
        if (paint)
            paint(pixels, width, height);
        snapshot.assign(pixels, pixels + size_t(width) * height * 3);
    }
    // Dark pixels of the last paint inside [x0, x1) × [y0, y1) (device pixels).
    unsigned Dark(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) const {
        unsigned count = 0;
        for (uint32_t y = y0; y < y1 && y < bitmapHeight; ++y)
            for (uint32_t x = x0; x < x1 && x < bitmapWidth; ++x)
                count += snapshot[(size_t(y) * bitmapWidth + x) * 3] < 100;
        return count;
    }
    unsigned idles = 0;
    std::vector<OsMsg> inputs;
    std::function<void(uint8_t*, uint32_t, uint32_t)> paint;
    std::vector<uint8_t> snapshot;
    uint32_t bitmapWidth = 0;
    uint32_t bitmapHeight = 0;
};

class OsWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;  // the dummy driver: no display in CI; no GL loaded
        if (!m_video.Start(&why))
            GTEST_SKIP() << "no offscreen video: " << why;
    }
    void TearDown() override {
        OsWindowSetTestDpi(0);
    }
    CDlgDummyVideo m_video;
    // Handles every queued event.
    static void Drain() {
        for (int i = 0; i < 100 && SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT); ++i)
            OsWindowPump(false);
    }
};

TEST_F(OsWindowTest, SizeAndPointerPositionsFollowTheDpi) {
    OsWindowSetTestDpi(144);
    CTestWindow window(512, 360);
    ASSERT_TRUE(window.HasWindow());
    EXPECT_EQ(window.GetDpi(), 144u);
    int width = 0, height = 0;
    SDL_GetWindowSize(SDL_GetWindowFromID(uint32_t(window.GetHandle())), &width, &height);
    EXPECT_EQ(width, 768);
    EXPECT_EQ(height, 540);
    EXPECT_EQ(OsWindowGetLastCreated(), window.GetHandle());

    Drain();
    window.inputs.clear();
    SDL_Event click{};
    click.type = SDL_MOUSEBUTTONDOWN;
    click.button.windowID = uint32_t(window.GetHandle());
    click.button.button = SDL_BUTTON_LEFT;
    click.button.state = SDL_PRESSED;
    click.button.clicks = 1;
    click.button.x = 300;
    click.button.y = 150;
    SDL_PushEvent(&click);
    Drain();
    ASSERT_EQ(window.inputs.size(), 1u);
    EXPECT_EQ(window.inputs[0].kind, uint32_t(OS_MSG_MOUSE_DOWN));
    EXPECT_EQ(window.inputs[0].x, 200);
    EXPECT_EQ(window.inputs[0].y, 100);
}

TEST_F(OsWindowTest, TheBitmapIsTheClientAreaRoundedUpToFours) {
    CTestWindow window(515, 362);
    ASSERT_TRUE(window.HasWindow());
    window.Redraw();
    EXPECT_EQ(window.bitmapWidth, 516u);
    EXPECT_EQ(window.bitmapHeight, 364u);
    // Filled with the dialog face before the owner draws (bytes blue, green, red).
    EXPECT_EQ(window.snapshot[0], 0xD8);
    EXPECT_EQ(window.snapshot[1], 0xE9);
    EXPECT_EQ(window.snapshot[2], 0xEC);
}

// Stopping the video takes the window and fonts of a dialog still alive
// (which then closes without touching SDL); a later start-up works afresh.
TEST_F(OsWindowTest, TheVideoStopsUnderALiveDialogAndStartsAgain) {
    {
        CTestWindow window(300, 100);
        ASSERT_TRUE(window.HasWindow());
        uint32_t font = window.AddFont(-15, false, false);
        OsWindowVideoShutdown();
        EXPECT_FALSE(OsWindowVideoIsStarted());
        EXPECT_FALSE(window.HasWindow());
        EXPECT_EQ(OsWindowGetLastCreated(), 0u);
        // A paint, if a windowless dialog gets one, finds no face to measure.
        window.paint = [&](uint8_t*, uint32_t, uint32_t) {
            EXPECT_EQ(window.MeasureText(font, "Hello"), 0u);
        };
        window.Redraw();
        OsWindowVideoShutdown();  // a second stop is nothing
    }
    std::string why;
    ASSERT_TRUE(m_video.Start(&why)) << why;
    CTestWindow window(300, 100);
    ASSERT_TRUE(window.HasWindow());
    uint32_t font = window.AddFont(-15, false, false);
    uint32_t measured = 0;
    window.paint = [&](uint8_t*, uint32_t, uint32_t) {
        measured = window.MeasureText(font, "Hello");
    };
    window.Redraw();
    EXPECT_GT(measured, 20u);
}

TEST_F(OsWindowTest, TextIsDrawnMeasuredAndCutOnlyDuringAPaint) {
    CTestWindow window(300, 100);
    ASSERT_TRUE(window.HasWindow());
    uint32_t font = window.AddFont(-15, false, false);
    EXPECT_EQ(window.GetFontHeight(font), 15u);
    EXPECT_EQ(window.MeasureText(font, "Hello"), 0u);  // outside a paint

    uint32_t measured = 0, missing = 1;
    const char* next = nullptr;
    const char* wrapped = nullptr;
    const char* text = "alpha beta gamma delta";
    window.paint = [&](uint8_t*, uint32_t, uint32_t) {
        measured = window.MeasureText(font, "Hello");
        missing = window.MeasureText(font + 1, "Hello");
        // Clipped to its rectangle: nothing lands right of x = 30.
        window.DrawText(font, 0xFF000000, OsRect{10, 10, 30, 40}, 0, "WWWWWWWW\r\nsecond", &next);
        window.DrawText(font, 0xFF000000, OsRect{10, 50, 110, 80}, OS_TEXT_WRAP, text, &wrapped);
        // A line's carriage return draws nothing.
        window.DrawText(font, 0xFF000000, OsRect{150, 50, 220, 80}, 0, "Hi\r\n", nullptr);
        window.DrawText(font, 0xFF000000, OsRect{225, 50, 295, 80}, 0, "Hi", nullptr);
    };
    window.Redraw();
    EXPECT_GT(measured, 20u);
    EXPECT_EQ(missing, 0u);
    ASSERT_NE(next, nullptr);
    EXPECT_STREQ(next, "second");
    ASSERT_NE(wrapped, nullptr);
    // The wrapped line ends at a blank and the rest starts at a word.
    EXPECT_GT(wrapped, text);
    EXPECT_NE(*wrapped, ' ');
    EXPECT_EQ(wrapped[-1], ' ');
    EXPECT_GT(window.Dark(10, 10, 30, 40), 10u);
    EXPECT_EQ(window.Dark(30, 0, 300, 45), 0u);
    EXPECT_GT(window.Dark(10, 50, 120, 80), 10u);
    EXPECT_EQ(window.Dark(150, 50, 220, 80), window.Dark(225, 50, 295, 80));
    EXPECT_GT(window.Dark(225, 50, 295, 80), 5u);
}

TEST_F(OsWindowTest, ADisplayChangeRecreatesTheFontsAtTheNewDpi) {
    OsWindowSetTestDpi(96);
    CTestWindow window(200, 100);
    ASSERT_TRUE(window.HasWindow());
    uint32_t font = window.AddFont(-18, true, false);
    unsigned before = 0;
    window.paint = [&](uint8_t*, uint32_t, uint32_t) {
        window.DrawText(font, 0xFF000000, OsRect{0, 0, 200, 100}, 0, "Wide", nullptr);
    };
    window.Redraw();
    before = window.Dark(0, 0, 200, 100);
    uint32_t designWidth = 0;
    window.paint = [&](uint8_t*, uint32_t, uint32_t) {
        window.DrawText(font, 0xFF000000, OsRect{0, 0, 200, 100}, 0, "Wide", nullptr);
        designWidth = window.MeasureText(font, "Wide");
    };

    OsWindowSetTestDpi(192);
    SDL_Event change{};
    change.type = SDL_WINDOWEVENT;
    change.window.windowID = uint32_t(window.GetHandle());
    change.window.event = SDL_WINDOWEVENT_DISPLAY_CHANGED;
    SDL_PushEvent(&change);
    Drain();
    EXPECT_EQ(window.GetDpi(), 192u);
    window.Redraw();
    EXPECT_EQ(window.bitmapWidth, 400u);
    // Twice the size in each direction: about four times the ink.
    EXPECT_GT(window.Dark(0, 0, 400, 200), before * 3);
    EXPECT_GT(designWidth, 30u);
    EXPECT_LT(designWidth, 60u);
}

TEST_F(OsWindowTest, ThePumpRunsIdleOncePerOwnerAndEndsWithTheLastWindow) {
    CTestWindow first(100, 50);
    CTestWindow second(100, 50);
    ASSERT_TRUE(first.HasWindow());
    Drain();
    first.idles = second.idles = 0;
    EXPECT_TRUE(OsWindowPump(false));
    EXPECT_EQ(first.idles, 1u);
    EXPECT_EQ(second.idles, 1u);

    // The title bar's close button ends a window that has one.
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.windowID = uint32_t(first.GetHandle());
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    SDL_PushEvent(&close);
    Drain();
    EXPECT_FALSE(first.HasWindow());
    second.Close();
    EXPECT_FALSE(OsWindowPump(false));
    EXPECT_EQ(OsWindowGetLastCreated(), 0u);
}

}  // namespace
