// The render window's GLES 3 target over EGL.
//
// A window on X11 gets an EGL window surface on the X11 platform; any other
// window (headless, SDL's invisible drivers, Wayland until the back end
// brings its own surface) gets a pbuffer on Mesa's surfaceless platform.
// Each surface has its own context. EGL hands out one display per platform
// and native display, and ends it at the first eglTerminate: the displays
// are counted here, so that surfaces end independently.
#include "Engine/Gr/Window/GrWindow.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <SDL.h>
#include <SDL_syswm.h>

#include <cstring>

namespace {

struct DisplayRef {
    EGLDisplay display;
    unsigned refs;
};
TArray<DisplayRef> s_displays;

bool DisplayAddRef(EGLDisplay display) {
    for (DisplayRef& ref : s_displays) {
        if (ref.display == display) {
            ++ref.refs;
            return true;
        }
    }
    EGLint major, minor;
    if (!eglInitialize(display, &major, &minor))
        return false;
    s_displays.Add(DisplayRef{display, 1});
    return true;
}

void DisplayRelease(EGLDisplay display) {
    for (unsigned i = 0; i < s_displays.Count(); ++i) {
        if (s_displays[i].display != display)
            continue;
        if (!--s_displays[i].refs) {
            eglTerminate(display);
            s_displays.DeleteUnordered(i);
        }
        return;
    }
}

class CGrWindowSurface final : public IGrWindowSurface {
public:
    void Destroy() override;
    bool MakeCurrent() override;
    bool Present() override {
        return eglSwapBuffers(m_display, m_surface) == EGL_TRUE;
    }
    bool Resize(uint32_t width, uint32_t height) override;
    bool IsPbuffer() override {
        return m_pbuffer;
    }
    uint32_t GetWidth() override {
        return Query(EGL_WIDTH);
    }
    uint32_t GetHeight() override {
        return Query(EGL_HEIGHT);
    }

    bool Open(IGrWindow* window);
    bool MakePbuffer(uint32_t width, uint32_t height);
    uint32_t Query(EGLint what) {
        EGLint value = 0;
        return eglQuerySurface(m_display, m_surface, what, &value) ? uint32_t(value) : 0;
    }

    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLConfig m_config = nullptr;
    EGLContext m_context = EGL_NO_CONTEXT;
    EGLSurface m_surface = EGL_NO_SURFACE;
    bool m_pbuffer = true;
};

bool Fail(const char* what) {
    LogMsg(LOG_ERROR, "Render window: %s failed (EGL error 0x%x)", what, unsigned(eglGetError()));
    return false;
}

bool HasClientExtension(const char* name) {
    const char* list = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    size_t length = std::strlen(name);
    for (const char* p = list; p && (p = std::strstr(p, name)) != nullptr; p += length) {
        if ((p == list || p[-1] == ' ') && (p[length] == ' ' || p[length] == 0))
            return true;
    }
    return false;
}

bool CGrWindowSurface::MakePbuffer(uint32_t width, uint32_t height) {
    // A pbuffer of no pixels is refused: keep one.
    const EGLint attributes[] = {EGL_WIDTH, EGLint(width ? width : 1), EGL_HEIGHT,
                                 EGLint(height ? height : 1), EGL_NONE};
    m_surface = eglCreatePbufferSurface(m_display, m_config, attributes);
    return m_surface != EGL_NO_SURFACE || Fail("eglCreatePbufferSurface");
}

bool CGrWindowSurface::Open(IGrWindow* window) {
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay)
        return Fail("eglGetPlatformDisplayEXT");
    SDL_SysWMinfo info{};
    SDL_VERSION(&info.version);
    SDL_Window* sdl =
        window->GetHandle() ? SDL_GetWindowFromID(uint32_t(window->GetHandle())) : nullptr;
    bool x11 = sdl && SDL_GetWindowWMInfo(sdl, &info) && info.subsystem == SDL_SYSWM_X11 &&
               HasClientExtension("EGL_EXT_platform_x11");
    if (x11) {
        m_pbuffer = false;
        m_display = getPlatformDisplay(EGL_PLATFORM_X11_EXT, info.info.x11.display, nullptr);
    } else if (HasClientExtension("EGL_MESA_platform_surfaceless")) {
        m_display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    } else {
        LogMsg(LOG_ERROR, "Render window: EGL has neither an X11 nor a surfaceless platform");
        return false;
    }
    if (m_display == EGL_NO_DISPLAY)
        return Fail("eglGetPlatformDisplayEXT");
    if (!DisplayAddRef(m_display)) {
        m_display = EGL_NO_DISPLAY;
        return Fail("eglInitialize");
    }
    const EGLint configAttributes[] = {
        EGL_SURFACE_TYPE,
        m_pbuffer ? EGL_PBUFFER_BIT : EGL_WINDOW_BIT,
        EGL_RENDERABLE_TYPE,
        EGL_OPENGL_ES3_BIT,
        EGL_RED_SIZE,
        8,
        EGL_GREEN_SIZE,
        8,
        EGL_BLUE_SIZE,
        8,
        EGL_ALPHA_SIZE,
        8,
        EGL_DEPTH_SIZE,
        24,
        EGL_STENCIL_SIZE,
        8,
        EGL_NONE,
    };
    EGLint count = 0;
    if (!eglChooseConfig(m_display, configAttributes, &m_config, 1, &count) || !count)
        return Fail("eglChooseConfig");
    if (!eglBindAPI(EGL_OPENGL_ES_API))
        return Fail("eglBindAPI");
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    m_context = eglCreateContext(m_display, m_config, EGL_NO_CONTEXT, contextAttributes);
    if (m_context == EGL_NO_CONTEXT)
        return Fail("eglCreateContext");
    if (m_pbuffer) {
        GrWindowRect client = window->GetClientRect();
        return MakePbuffer(uint32_t(client.Width() > 0 ? client.Width() : 0),
                           uint32_t(client.Height() > 0 ? client.Height() : 0));
    }
    Window native = info.info.x11.window;
    m_surface = eglCreateWindowSurface(m_display, m_config, EGLNativeWindowType(native), nullptr);
    return m_surface != EGL_NO_SURFACE || Fail("eglCreateWindowSurface");
}

bool CGrWindowSurface::MakeCurrent() {
    return eglMakeCurrent(m_display, m_surface, m_surface, m_context) == EGL_TRUE ||
           Fail("eglMakeCurrent");
}

bool CGrWindowSurface::Resize(uint32_t width, uint32_t height) {
    if (!m_pbuffer)
        return true;
    bool current = eglGetCurrentSurface(EGL_DRAW) == m_surface;
    if (current)
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroySurface(m_display, m_surface);
    m_surface = EGL_NO_SURFACE;
    if (!MakePbuffer(width, height))
        return false;
    return !current || MakeCurrent();
}

void CGrWindowSurface::Destroy() {
    if (m_display != EGL_NO_DISPLAY) {
        if (eglGetCurrentContext() == m_context)
            eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (m_surface != EGL_NO_SURFACE)
            eglDestroySurface(m_display, m_surface);
        if (m_context != EGL_NO_CONTEXT)
            eglDestroyContext(m_display, m_context);
        DisplayRelease(m_display);
    }
    delete this;
}

}  // namespace

IGrWindowSurface* GrWindowCreateSurface(IGrWindow* window) {
    ASSERT_TEXT(window, "window");
    auto* surface = new CGrWindowSurface;
    if (!surface->Open(window)) {
        surface->Destroy();
        return nullptr;
    }
    return surface;
}
