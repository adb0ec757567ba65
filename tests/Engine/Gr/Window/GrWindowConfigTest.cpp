// The render window's choice of an EGL config over listed records, and the
// target made through the recording fake GL.
#include "Engine/Gr/Window/GrGlApi.h"
#include "Engine/Gr/Window/GrWindow.h"
#include "tests/TestUtil/Gr/FakeGl.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

void IgnoreEvent(const GrWindowEvent&, IGrWindow*, void*) {}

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
    window->Move(0, 0, 32, 16);
    {
        CFakeGl gl;
        IGrWindowSurface* surface = GrWindowCreateSurface(window);
        ASSERT_NE(surface, nullptr);
        EXPECT_EQ(gl.Calls({"eglCreateContext", "eglCreatePbufferSurface"}),
                  (std::vector<std::string>{"eglCreateContext(ptr, 4, null, ptr)",
                                            "eglCreatePbufferSurface(ptr, 4, 32, 16)"}));
        EXPECT_EQ(surface->GetWidth(), 32u);
        surface->Destroy();

        CLogCapture log;
        gl.initializeOk = false;
        EXPECT_EQ(GrWindowCreateSurface(window), nullptr);
        EXPECT_TRUE(Logged(log, u"eglInitialize failed: EGL_NOT_INITIALIZED"));
    }
    {
        // Without the libraries' entry points there is no target.
        GrGlApi empty{};
        const GrGlApi* previous = GrGlApiInstall(&empty);
        CLogCapture log;
        EXPECT_FALSE(GrGlApiIsBound());
        EXPECT_EQ(GrWindowCreateSurface(window), nullptr);
        GrGlApiInstall(previous);
    }
    window->Destroy();
}

}  // namespace
