// The render window's choice of an EGL config over listed records, and the
// target made through the recording fake GL with its debug output.
#include "Engine/Gr/Window/GrGlApi.h"
#include "Engine/Gr/Window/GrWindow.h"
#include "tests/TestUtil/Gr/FakeGl.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks which record of a config list is picked, then builds render targets for headless windows
// on the fake GL and compares the EGL calls, the size and the log lines that come out. The choice
// is called directly on plain records, so it needs no window. The target tests create and size a
// window first, have the fake in place before asking for a surface, and destroy the surface before
// its window. What the driver would say is played by calling the captured debug callback by hand.
void IgnoreEvent(const GrWindowEvent&, IGrWindow*, void*) {}

// Matches a substring, so a line may carry more around the text. Draining empties the capture: a
// second call sees only lines logged since the first.
bool Logged(CLogCapture& log, const std::u16string& text) {
    for (const std::u16string& line : log.DrainText())
        if (line.find(text) != std::u16string::npos)
            return true;
    return false;
}

TEST(GrWindowConfig, TakesTheExactRgba8ConfigFromTheWholeList) {
    const GrEglConfigRecord ten = CFakeGl::Config(10, 2);
    const GrEglConfigRecord rgba8 = CFakeGl::Config(8, 8);
    const GrEglConfigRecord rgb8 = CFakeGl::Config(8, 0);
    const GrEglConfigRecord multisampled = CFakeGl::Config(8, 8, 4);
    // Each variant copies an accepted record and changes one field, so a refusal can only come
    // from that field.
    GrEglConfigRecord es2Only = rgba8;
    es2Only.renderableType = EGL_OPENGL_ES2_BIT;
    GrEglConfigRecord noPbuffer = rgba8;
    noPbuffer.surfaceType = EGL_WINDOW_BIT;
    GrEglConfigRecord otherVisual = CFakeGl::Config(8, 0, 0, 0x21);
    GrEglConfigRecord visual = CFakeGl::Config(8, 0, 0, 0x22);
    struct Case {
        const char* name;
        std::vector<GrEglConfigRecord> list;
        bool pbuffer;
        int32_t visualId;
        // Index into this row's list, or -1 when no record fits. In the first row both the 10-bit
        // and the multisampled record are passed over for index 2.
        int32_t chosen;
    };
    const Case cases[] = {
        {"10-bit first", {ten, multisampled, rgba8}, true, 0, 2},
        {"a pbuffer needs alpha", {rgb8}, true, 0, -1},
        {"a window takes no alpha", {rgba8, rgb8}, false, 0, 1},
        {"GLES 2 only", {es2Only, rgba8}, true, 0, 1},
        {"window-only config", {noPbuffer}, true, 0, -1},
        {"the window's visual", {otherVisual, visual}, false, 0x22, 1},
        {"a visual mismatch", {otherVisual}, false, 0x22, -1},
        {"empty list", {}, true, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            GrWindowChooseConfig(c.list.data(), uint32_t(c.list.size()), c.pbuffer, c.visualId),
            c.chosen);
    }
}

TEST(GrWindowConfig, TargetOnTheFakeTakesTheChosenConfigAndNamesEglErrors) {
    IGrWindow* window = GrWindowCreate("Fake", GR_WINDOW_FLAG_HEADLESS, IgnoreEvent, nullptr);
    ASSERT_NE(window, nullptr);
    // Sized before the surface is made, because the pbuffer takes its width and height from the
    // window: 32 and 16 come back in the recorded call below.
    window->Move(0, 0, 32, 16);
    {
        CFakeGl gl;
        IGrWindowSurface* surface = GrWindowCreateSurface(window);
        ASSERT_NE(surface, nullptr);
        // The second argument is the config, and it has to be the same in both calls, since
        // context and pbuffer must agree. The null third argument of eglCreateContext means that
        // it shares objects with no other context.
        EXPECT_EQ(gl.Calls({"eglCreateContext", "eglCreatePbufferSurface"}),
                  (std::vector<std::string>{"eglCreateContext(ptr, 4, null, ptr)",
                                            "eglCreatePbufferSurface(ptr, 4, 32, 16)"}));
        EXPECT_EQ(surface->GetWidth(), 32u);
        surface->Destroy();

        CLogCapture log;
        // The first target is already destroyed here; making the next one runs eglInitialize
        // again, which is how the failure gets reached and named.
        gl.initializeOk = false;
        EXPECT_EQ(GrWindowCreateSurface(window), nullptr);
        EXPECT_TRUE(Logged(log, u"eglInitialize failed: EGL_NOT_INITIALIZED"));
    }
    {
        // Without the libraries' entry points there is no target.
        GrGlApi empty{};
        // Install hands back the table that was in place. It is put back before the block ends, so
        // that neither the window's end nor later tests run on the empty one.
        const GrGlApi* previous = GrGlApiInstall(&empty);
        CLogCapture log;
        EXPECT_FALSE(GrGlApiIsBound());
        EXPECT_EQ(GrWindowCreateSurface(window), nullptr);
        GrGlApiInstall(previous);
    }
    window->Destroy();
}

// At namespace scope because the hook below must be a plain function pointer, and a lambda that
// converts to one cannot capture a local.
GLDEBUGPROC s_debugProc;

TEST(GrWindowConfig, DebugBuildsLogTheDriversDebugOutput) {
#ifdef NDEBUG
    // The skip returns from the test, so in a release build nothing below it runs.
    GTEST_SKIP() << "debug output is for debug builds";
#endif
    IGrWindow* window = GrWindowCreate("Fake", GR_WINDOW_FLAG_HEADLESS, IgnoreEvent, nullptr);
    ASSERT_NE(window, nullptr);
    CFakeGl gl;
    s_debugProc = nullptr;
    // Replaced before the first MakeCurrent, which is where the callback gets installed; the reset
    // above makes sure that a non-null pointer comes from this run.
    gl.api.glDebugMessageCallback = [](GLDEBUGPROC proc, const void*) { s_debugProc = proc; };
    IGrWindowSurface* surface = GrWindowCreateSurface(window);
    ASSERT_NE(surface, nullptr);
    ASSERT_TRUE(surface->MakeCurrent());
    ASSERT_TRUE(surface->MakeCurrent());  // installed once per context
    // Two calls in all after two MakeCurrent calls: installing again would have recorded four.
    EXPECT_EQ(gl.Calls({"glEnable"}),
              (std::vector<std::string>{"glEnable(0x92e0)", "glEnable(0x8242)"}));
    ASSERT_NE(s_debugProc, nullptr);
    struct Case {
        GLenum severity;
        std::string message;
        std::u16string logged;  // empty: nothing
    };
    // Far longer than a log line should carry: the message must still give a single line, with the
    // prefix and at least 400 of its 1000 characters.
    const std::string longText(1000, 'x');
    const Case cases[] = {
        {GL_DEBUG_SEVERITY_HIGH, "bad enum", u"GL debug (high, type 0x824c, id 7): bad enum"},
        {GL_DEBUG_SEVERITY_MEDIUM, "slow path", u"GL debug (medium, type 0x824c, id 7): slow path"},
        {GL_DEBUG_SEVERITY_LOW, "hint", u"GL debug (low, type 0x824c, id 7): hint"},
        {GL_DEBUG_SEVERITY_NOTIFICATION, "routine", u""},
        {GL_DEBUG_SEVERITY_HIGH, longText,
         u"GL debug (high, type 0x824c, id 7): " + std::u16string(400, u'x')},
    };
    for (const Case& c : cases) {
        CLogCapture log;
        // The type and id are the same in each row and show up in the expected text as 0x824c and
        // 7; only severity and message vary.
        s_debugProc(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_ERROR, 7, c.severity,
                    GLsizei(c.message.size()), c.message.c_str(), nullptr);
        std::vector<std::u16string> lines = log.DrainText();
        if (c.logged.empty()) {
            EXPECT_TRUE(lines.empty()) << c.message;
        } else {
            // Stops here on a wrong count, as the next check indexes the first line.
            ASSERT_EQ(lines.size(), 1u) << c.message;
            EXPECT_NE(lines[0].find(c.logged), std::u16string::npos) << c.message;
        }
    }
    surface->Destroy();
    window->Destroy();
}

}  // namespace
