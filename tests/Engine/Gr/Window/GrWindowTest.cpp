// The render window on SDL's dummy video driver, fed through the input
// layer's pump as the event loop feeds it; the headless window; and the
// placement rule.
#include "Engine/Gr/Window/GrWindow.h"

#include "Base/Os/Ime.h"
#include "Base/Os/Input.h"
#include "Base/Os/Linux/Input/InputInternal.h"
#include "Base/Os/OsWindow.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Event/EvtQueue.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "tests/TestUtil/DlgInput.h"
#include "tests/TestUtil/LogCapture.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include "Engine/Gr/Window/GrGlApi.h"

#include <cstdlib>
#include <vector>

static void PrintTo(const GrWindowEvent& e, std::ostream* os) {
    *os << "{" << e.event << ", " << e.value1 << ", " << e.value2 << "}";
}
static void PrintTo(const GrWindowRect& r, std::ostream* os) {
    *os << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}

namespace {

std::vector<GrWindowEvent> s_events;
void TakeEvent(const GrWindowEvent& event, IGrWindow*, void*) {
    s_events.push_back(event);
}

class GrWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;  // the dummy driver: no display in CI
        if (!m_video.Start(&why))
            GTEST_SKIP() << "no dummy video: " << why;
        ASSERT_TRUE(OsInputStartup());
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        OsInputReset();
        s_events.clear();
    }
    void TearDown() override {
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        OsInputReset();
        OsInputShutdown();
    }
    CDlgDummyVideo m_video;
    // Pumps the waiting SDL events as the event loop's ticks do; true when
    // one asked to quit. Two ticks: SDL ends a poll cycle at its sentinel
    // event, and a tick that saw a quit leaves the rest of its cycle.
    static bool Pump() {
        uint32_t quit = 0;
        for (int tick = 0; tick < 2; ++tick) {
            for (int i = 0; i < 1000 && OsInputPump(&quit);)
                ++i;
        }
        return quit != 0;
    }
    // The input layer's records of the pumped messages, kinds only.
    static std::vector<uint32_t> Records() {
        std::vector<uint32_t> kinds;
        OsMsg msg;
        while (OsInputGetMsg(&msg))
            kinds.push_back(msg.kind);
        return kinds;
    }
    static void Key(IGrWindow* window, SDL_Scancode scancode, bool down, uint16_t mod = 0,
                    bool repeat = false) {
        SDL_Event event{};
        event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
        event.key.type = event.type;
        event.key.windowID = uint32_t(window->GetHandle());
        event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
        event.key.repeat = repeat;
        event.key.keysym.scancode = scancode;
        event.key.keysym.mod = mod;
        SDL_PushEvent(&event);
    }
    static void WindowEvent(IGrWindow* window, SDL_WindowEventID id) {
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.windowID = uint32_t(window->GetHandle());
        event.window.event = uint8_t(id);
        SDL_PushEvent(&event);
    }
    static std::vector<GrWindowEvent> TakeEvents() {
        std::vector<GrWindowEvent> events;
        events.swap(s_events);
        return events;
    }
    // The same without size reports (mode changes resize the window).
    static std::vector<GrWindowEvent> TakeRequests() {
        std::vector<GrWindowEvent> events = TakeEvents();
        std::erase_if(events,
                      [](const GrWindowEvent& e) { return e.event == GR_WINDOW_EVENT_SIZE; });
        return events;
    }
};

TEST_F(GrWindowTest, CreateResizeAndCloseReachTheEventLoop) {
    IGrWindow* window = GrWindowCreate("Verdanthold \xC3\xA9t\xC3\xA9", 0, TakeEvent, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(TakeEvents(), (std::vector<GrWindowEvent>{{GR_WINDOW_EVENT_CREATE, 0, 0}}));
    ASSERT_NE(window->GetHandle(), 0u);
    SDL_Window* sdl = SDL_GetWindowFromID(uint32_t(window->GetHandle()));
    ASSERT_NE(sdl, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(sdl), "Verdanthold \xC3\xA9t\xC3\xA9");
    window->SetTitle("Second");
    EXPECT_STREQ(SDL_GetWindowTitle(sdl), "Second");
    EXPECT_EQ(GrWindowCountVisible(), 1u);
    EXPECT_EQ(window->GetDpi(), 96u);  // the dummy display does not know its own
    EXPECT_EQ(Records(), (std::vector<uint32_t>{OS_MSG_DPI_CHANGED}));

    window->Show();
    window->Move(20, 30, 640, 480);
    EXPECT_FALSE(Pump());
    std::vector<GrWindowEvent> events = TakeEvents();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back(), (GrWindowEvent{GR_WINDOW_EVENT_SIZE, 640, 480}));
    std::vector<uint32_t> records = Records();
    EXPECT_NE(std::find(records.begin(), records.end(), OS_MSG_WINDOW_SIZE), records.end());
    GrWindowRect client = window->GetClientRect();
    EXPECT_EQ(client.Width(), 640);
    EXPECT_EQ(client.Height(), 480);

    // The close box: the window stays, the input layer turns the close into
    // the quit that ends the event loop.
    WindowEvent(window, SDL_WINDOWEVENT_CLOSE);
    CEvtQueue queue;
    EventOsPoll(&queue);
    EventOsPoll(&queue);
    bool quit = false;
    {
        CEvtQueueReader reader(&queue);
        uint32_t id, bytes;
        bool source;
        while (reader.Next(&id, &bytes, &source))
            quit = quit || id == EVENT_QUIT;
    }
    EXPECT_TRUE(quit);
    EXPECT_TRUE(TakeEvents().empty());
    EXPECT_EQ(GrWindowCountVisible(), 1u);

    // Destroying the last window posts the quit as well.
    window->Destroy();
    EXPECT_EQ(TakeEvents(), (std::vector<GrWindowEvent>{{GR_WINDOW_EVENT_DESTROY, 0, 0}}));
    EXPECT_EQ(GrWindowCountVisible(), 0u);
    EXPECT_TRUE(Pump());
    EventOsReset();
}

// The game learns its window's size from the input layer: a window shown at
// the size it was made with (no change for SDL to report) still tells it,
// once; a headless window the same.
TEST_F(GrWindowTest, AShownWindowTellsTheInputLayerItsSizeOnce) {
    for (uint32_t flags : {0u, uint32_t(GR_WINDOW_FLAG_HEADLESS)}) {
        SCOPED_TRACE(flags ? "headless" : "SDL window");
        IGrWindow* window = GrWindowCreate("Sized", flags, TakeEvent, nullptr);
        ASSERT_NE(window, nullptr);
        Records();
        window->Show();
        Pump();
        const GrWindowRect client = window->GetClientRect();
        ASSERT_GT(client.Width(), 0);
        std::vector<std::pair<int32_t, int32_t>> sizes;
        OsMsg msg;
        while (OsInputGetMsg(&msg))
            if (msg.kind == OS_MSG_WINDOW_SIZE)
                sizes.emplace_back(msg.x, msg.y);
        EXPECT_EQ(sizes,
                  (std::vector<std::pair<int32_t, int32_t>>{{client.Width(), client.Height()}}));
        window->Show();
        Pump();
        EXPECT_TRUE(Records().empty()) << "told once";
        window->Destroy();
        Pump();
        Records();
    }
}

TEST_F(GrWindowTest, ModesAndTheKeysThatAskForThem) {
    IGrWindow* window = GrWindowCreate("Modes", 0, TakeEvent, nullptr);
    ASSERT_NE(window, nullptr);
    SDL_Window* sdl = SDL_GetWindowFromID(uint32_t(window->GetHandle()));
    Records();
    TakeEvents();

    // Alt+Enter while windowed asks for full screen; a repeat does not.
    Key(window, SDL_SCANCODE_RETURN, true, KMOD_LALT);
    Key(window, SDL_SCANCODE_RETURN, true, KMOD_LALT, true);
    Pump();
    EXPECT_EQ(TakeEvents(), (std::vector<GrWindowEvent>{{GR_WINDOW_EVENT_FULLSCREEN, 0, 0}}));

    window->SetSize(800, 600);
    window->SetMode(GR_WINDOW_MODE_FULLSCREEN, GR_WINDOW_PLACE_FRAMED, 0);
    EXPECT_NE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN, 0u);
    EXPECT_EQ(window->GetClientRect(), (GrWindowRect{0, 0, 800, 600}));
    Key(window, SDL_SCANCODE_RETURN, true, KMOD_LALT);
    Pump();
    EXPECT_EQ(TakeRequests(), (std::vector<GrWindowEvent>{{GR_WINDOW_EVENT_WINDOWED, 0, 0}}));
    // Moving a full-screen window only tells the input layer its size.
    Records();
    window->Move(0, 0, 1024, 768);
    EXPECT_TRUE(TakeEvents().empty());
    EXPECT_EQ(Records(), (std::vector<uint32_t>{OS_MSG_WINDOW_SIZE}));

    // Hidden: no requests, nothing reaches the input layer, not counted.
    window->SetMode(GR_WINDOW_MODE_HIDDEN, GR_WINDOW_PLACE_FRAMED, 0);
    EXPECT_EQ(GrWindowCountVisible(), 0u);
    Key(window, SDL_SCANCODE_RETURN, true, KMOD_LALT);
    Pump();
    EXPECT_TRUE(TakeEvents().empty());
    EXPECT_TRUE(Records().empty());

    window->SetMode(GR_WINDOW_MODE_WINDOWED, GR_WINDOW_PLACE_FRAMED, 0);
    EXPECT_EQ(GrWindowCountVisible(), 1u);
    EXPECT_EQ(SDL_GetWindowFlags(sdl) & SDL_WINDOW_FULLSCREEN, 0u);

    // Tab reports whether Shift is held; maximising asks for full screen;
    // minimising reports no size.
    Key(window, SDL_SCANCODE_LSHIFT, true, KMOD_LSHIFT);
    Key(window, SDL_SCANCODE_TAB, true, KMOD_LSHIFT);
    Key(window, SDL_SCANCODE_LSHIFT, false);
    Key(window, SDL_SCANCODE_TAB, true);
    WindowEvent(window, SDL_WINDOWEVENT_MAXIMIZED);
    WindowEvent(window, SDL_WINDOWEVENT_MINIMIZED);
    Pump();
    EXPECT_EQ(TakeRequests(), (std::vector<GrWindowEvent>{{GR_WINDOW_EVENT_TAB, 1, 0},
                                                          {GR_WINDOW_EVENT_TAB, 0, 0},
                                                          {GR_WINDOW_EVENT_FULLSCREEN, 0, 0}}));
    // The keys went on to the input layer as well.
    std::vector<uint32_t> records = Records();
    EXPECT_EQ(std::count(records.begin(), records.end(), OS_MSG_KEY_DOWN), 3);

    // Only 32- and 16-bit colour make a cursor (the dummy driver has no
    // cursors: it says so).
    std::vector<uint32_t> bits(32 * 32, 0x00FF0000);
    std::vector<uint8_t> alpha(32 * 32, 255);
    CLogCapture log;
    window->SetCursorImage(GR_FORMAT_ARGB4444, bits.data(), alpha.data(), 0, 0);
    EXPECT_FALSE(window->HasCursor());
    EXPECT_TRUE(log.Drain().empty());
    window->SetCursorImage(GR_FORMAT_RGB565, bits.data(), alpha.data(), 3, 4);
    EXPECT_TRUE(window->HasCursor() || !log.Drain().empty());
    window->Destroy();
    EXPECT_EQ(GrWindowCountVisible(), 0u);
}

TEST_F(GrWindowTest, HeadlessWindowReportsItsOwnChangesAndHiddenWindowsCountOnce) {
    IGrWindow* headless = GrWindowCreate("Headless", GR_WINDOW_FLAG_HEADLESS, TakeEvent, nullptr);
    IGrWindow* other = GrWindowCreate("Other", GR_WINDOW_FLAG_HEADLESS, TakeEvent, nullptr);
    ASSERT_NE(headless, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(headless->GetHandle(), 0u);
    EXPECT_EQ(GrWindowCountVisible(), 2u);
    TakeEvents();
    headless->Move(5, -6, 320, 200);
    EXPECT_EQ(TakeEvents(), (std::vector<GrWindowEvent>{{GR_WINDOW_EVENT_MOVE, 5, -6},
                                                        {GR_WINDOW_EVENT_SIZE, 320, 200}}));
    EXPECT_EQ(headless->GetClientRect(), (GrWindowRect{5, -6, 325, 194}));
    headless->Move(5, -6, 320, 200);
    EXPECT_TRUE(TakeEvents().empty());

    // A hidden window leaves the count once: its end changes nothing more.
    other->SetMode(GR_WINDOW_MODE_HIDDEN, GR_WINDOW_PLACE_FRAMED, 0);
    other->Destroy();
    EXPECT_EQ(GrWindowCountVisible(), 1u);
    EXPECT_FALSE(Pump());
    // The input methods stay for the last window, and go with it.
    EXPECT_TRUE(ImeIsInitialized());
    headless->Destroy();
    EXPECT_EQ(GrWindowCountVisible(), 0u);
    EXPECT_TRUE(Pump());
    EXPECT_FALSE(ImeIsInitialized());
}

// The colour of one pixel of the current target (RGBA bytes).
uint32_t ReadPixel(int x, int y) {
    uint8_t rgba[4] = {};
    GrGlApiGet().glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return uint32_t(rgba[0]) << 24 | uint32_t(rgba[1]) << 16 | uint32_t(rgba[2]) << 8 | rgba[3];
}

TEST_F(GrWindowTest, HeadlessWindowsRenderIntoPbuffers) {
    IGrWindow* first = GrWindowCreate("First", GR_WINDOW_FLAG_HEADLESS, TakeEvent, nullptr);
    IGrWindow* second = GrWindowCreate("Second", GR_WINDOW_FLAG_HEADLESS, TakeEvent, nullptr);
    first->Move(0, 0, 64, 32);
    second->Move(0, 0, 8, 8);
    IGrWindowSurface* a = GrWindowCreateSurface(first);
    IGrWindowSurface* b = GrWindowCreateSurface(second);
    if (!a || !b) {
        first->Destroy();
        second->Destroy();
        GTEST_SKIP() << "no EGL with a surfaceless platform";
    }
    EXPECT_TRUE(a->IsPbuffer());
    EXPECT_EQ(a->GetWidth(), 64u);
    EXPECT_EQ(a->GetHeight(), 32u);
    ASSERT_TRUE(a->MakeCurrent());
    GrGlApiGet().glClearColor(1.0f, 0.5f, 0.0f, 1.0f);
    GrGlApiGet().glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_TRUE(a->Present());
    EXPECT_EQ(ReadPixel(63, 31), 0xFF8000FFu);

    // The second window's target is its own, and outlives the first's end
    // (they share the display).
    ASSERT_TRUE(b->MakeCurrent());
    GrGlApiGet().glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    GrGlApiGet().glClear(GL_COLOR_BUFFER_BIT);
    a->Destroy();
    EXPECT_EQ(ReadPixel(7, 7), 0x0000FFFFu);

    // A resized pbuffer stays current and draws at its new size.
    ASSERT_TRUE(b->Resize(20, 10));
    EXPECT_EQ(b->GetWidth(), 20u);
    EXPECT_EQ(b->GetHeight(), 10u);
    GrGlApiGet().glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    GrGlApiGet().glClear(GL_COLOR_BUFFER_BIT);
    EXPECT_EQ(ReadPixel(19, 9), 0x00FF00FFu);
    b->Destroy();
    first->Destroy();
    second->Destroy();

    // A window of SDL's invisible drivers has nothing EGL can draw on
    // either: it gets a pbuffer too.
    IGrWindow* dummy = GrWindowCreate("Dummy", 0, TakeEvent, nullptr);
    ASSERT_NE(dummy, nullptr);
    ASSERT_NE(dummy->GetHandle(), 0u);
    IGrWindowSurface* c = GrWindowCreateSurface(dummy);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->IsPbuffer());
    c->Destroy();
    dummy->Destroy();
}

TEST(GrWindowCursor, PixelsKeepTheColourAndCutTheAlpha) {
    uint32_t argb[GR_WINDOW_CURSOR_PIXELS] = {};
    uint16_t rgb565[GR_WINDOW_CURSOR_PIXELS] = {};
    uint8_t alpha[GR_WINDOW_CURSOR_PIXELS] = {};
    argb[0] = 0x12345678;
    argb[1] = 0xFFABCDEF;
    rgb565[0] = 0xF800;  // full red
    rgb565[1] = 0x07E0;  // full green
    rgb565[2] = 0x8410;  // about half grey
    alpha[0] = 127;
    alpha[1] = 128;
    alpha[2] = 255;
    uint32_t out[GR_WINDOW_CURSOR_PIXELS];
    ASSERT_TRUE(GrWindowCursorPixels(GR_FORMAT_ARGB8888, argb, alpha, out));
    EXPECT_EQ(out[0], 0x00345678u);  // below half: transparent
    EXPECT_EQ(out[1], 0xFFABCDEFu);
    ASSERT_TRUE(GrWindowCursorPixels(GR_FORMAT_RGB565, rgb565, alpha, out));
    EXPECT_EQ(out[0], 0x00FF0000u);
    EXPECT_EQ(out[1], 0xFF00FF00u);
    EXPECT_EQ(out[2], 0xFF848284u);
    EXPECT_FALSE(GrWindowCursorPixels(GR_FORMAT_ARGB4444, argb, alpha, out));
}

TEST(GrWindowPlace, PlacementKeepsTheWindowReachable) {
    GrWindowPlacement placement{};
    placement.hasMonitor = true;
    placement.monitor = {0, 0, 1920, 1080};
    placement.monitorWork = {0, 40, 1920, 1080};
    placement.desktopWork = {0, 40, 1920, 1080};
    placement.topMargin = 30;
    struct Case {
        uint32_t style;
        GrWindowRect wanted;
        bool defaultPosition;
        GrWindowRect expected;
    };
    const Case cases[] = {
        {GR_WINDOW_PLACE_WORK_AREA, {5, 5, 10, 10}, false, {0, 40, 1920, 1080}},
        {GR_WINDOW_PLACE_MONITOR, {5, 5, 10, 10}, false, {0, 0, 1920, 1080}},
        {GR_WINDOW_PLACE_FRAMED, {100, 200, 900, 800}, false, {100, 200, 900, 800}},
        {GR_WINDOW_PLACE_FRAMED, {100, 200, 900, 800}, true, {0, 70, 800, 670}},
        // Too tall: the height shrinks to the work area below the title bar.
        {GR_WINDOW_PLACE_FRAMED, {0, 100, 800, 2100}, false, {0, 100, 800, 1110}},
        // Above the work area: the title bar comes back down.
        {GR_WINDOW_PLACE_FRAMED, {0, -500, 800, 100}, false, {0, 70, 800, 670}},
        // Far off to the right or left: a title bar's height stays on screen.
        {GR_WINDOW_PLACE_FRAMED, {5000, 100, 5800, 700}, false, {1890, 100, 2690, 700}},
        {GR_WINDOW_PLACE_FRAMED, {-5000, 100, -4200, 700}, false, {-770, 100, 30, 700}},
    };
    for (const Case& c : cases) {
        placement.style = c.style;
        EXPECT_EQ(GrWindowPlaceRect(placement, c.wanted, c.defaultPosition), c.expected)
            << "style " << c.style << " wanted " << c.wanted.left << "," << c.wanted.top;
    }
    // Without a display the left edge is taken as asked.
    placement.style = GR_WINDOW_PLACE_FRAMED;
    placement.hasMonitor = false;
    EXPECT_EQ(GrWindowPlaceRect(placement, {5000, 100, 5800, 700}, false),
              (GrWindowRect{5000, 100, 5800, 700}));
}

}  // namespace
