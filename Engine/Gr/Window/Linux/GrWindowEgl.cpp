// The render window's GLES 3 target over EGL, through the entry-point table
// (Engine/Gr/Window/GrGlApi.h).
//
// A window on X11 gets an EGL window surface on the X11 platform, one on
// Wayland a window surface on the wl_egl_window that SDL made for it (SDL
// resizes it with the window; no swap while the window is hidden or
// minimised, as a Wayland swap waits for a frame the compositor never asks
// of an unseen window); any other window (headless, SDL's invisible
// drivers) gets a pbuffer on Mesa's surfaceless platform. Each surface has
// its own context. EGL hands out one display per platform and native
// display, shared by every surface on it: the displays are counted here
// and never terminated, so that surfaces end independently.
//
// Debug builds ask for a debug context and send the driver's debug output
// (KHR_debug) into the log, on the thread of the call that raised it.
#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Window/GrGlApi.h"
#include "Engine/Gr/Window/GrWindow.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstring>

namespace {

#ifdef NDEBUG
constexpr bool DEBUG_OUTPUT = false;
#else
constexpr bool DEBUG_OUTPUT = true;
#endif
// The longest driver message logged, in bytes.
constexpr size_t DEBUG_MESSAGE_MAX = 400;

// The driver's debug output: errors, undefined and deprecated behaviour
// and performance warnings, each the same text at most once a throttle
// window; notifications are left out (drivers send them for routine work).
void GL_APIENTRY DebugMessage(GLenum, GLenum type, GLuint id, GLenum severity, GLsizei,
                              const GLchar* message, const void*) {
    const char* level;
    switch (severity) {
        case GL_DEBUG_SEVERITY_HIGH:
            level = "high";
            break;
        case GL_DEBUG_SEVERITY_MEDIUM:
            level = "medium";
            break;
        case GL_DEBUG_SEVERITY_LOW:
            level = "low";
            break;
        default:
            return;
    }
    const size_t length = message ? strnlen(message, DEBUG_MESSAGE_MAX) : 0;
    LOG_THROTTLED(LOG_ERROR, "GL debug (%s, type 0x%04x, id %u): %.*s", level, unsigned(type),
                  unsigned(id), int(length), message ? message : "");
}

struct DisplayRef {
    EGLDisplay display;
    unsigned refs;
};
TArray<DisplayRef> s_displays;

bool Fail(const char* what) {
    LogMsg(LOG_ERROR, "Render window: %s failed: %s", what,
           GrEglErrorText(GrGlApiGet().eglGetError()));
    return false;
}

bool DisplayAddRef(EGLDisplay display) {
    for (DisplayRef& ref : s_displays) {
        if (ref.display == display) {
            ++ref.refs;
            return true;
        }
    }
    EGLint major, minor;
    if (!GrGlApiGet().eglInitialize(display, &major, &minor))
        return Fail("eglInitialize");
    s_displays.Add(DisplayRef{display, 1});
    return true;
}

void DisplayRelease(EGLDisplay display) {
    for (unsigned i = 0; i < s_displays.Count(); ++i) {
        if (s_displays[i].display != display)
            continue;
        // The last surface forgets the display without ending it: a
        // display ended and initialised again leaks in Mesa's drivers, and
        // initialising one that is live costs nothing.
        if (!--s_displays[i].refs)
            s_displays.DeleteUnordered(i);
        return;
    }
}

class CGrWindowSurface final : public IGrWindowSurface {
public:
    void Destroy() override;
    bool MakeCurrent() override;
    bool Present() override {
        if (m_waylandWindow && !Visible())
            return true;
        return GrGlApiGet().eglSwapBuffers(m_display, m_surface) == EGL_TRUE ||
               Fail("eglSwapBuffers");
    }
    bool Resize(uint32_t width, uint32_t height) override;
    bool IsPbuffer() override {
        return m_pbuffer;
    }
    bool SetSwapInterval(int32_t interval) override {
        return GrGlApiGet().eglSwapInterval(m_display, interval) == EGL_TRUE ||
               Fail("eglSwapInterval");
    }
    uint32_t GetWidth() override {
        return Query(EGL_WIDTH);
    }
    uint32_t GetHeight() override {
        return Query(EGL_HEIGHT);
    }

    bool Open(IGrWindow* window);
    bool ChooseConfig(int32_t visualId);
    bool MakePbuffer(uint32_t width, uint32_t height);
    uint32_t Query(EGLint what) {
        EGLint value = 0;
        return GrGlApiGet().eglQuerySurface(m_display, m_surface, what, &value) ? uint32_t(value)
                                                                                : 0;
    }

    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLConfig m_config = nullptr;
    EGLContext m_context = EGL_NO_CONTEXT;
    EGLSurface m_surface = EGL_NO_SURFACE;
    bool m_pbuffer = true;
    bool m_debugOutput = false;    // the debug callback is installed in m_context
    uint32_t m_waylandWindow = 0;  // the SDL window id of a Wayland surface

    bool Visible() const {
        SDL_Window* window = SDL_GetWindowFromID(m_waylandWindow);
        return window && !(SDL_GetWindowFlags(window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED));
    }
};

bool HasClientExtension(const char* name) {
    const char* list = GrGlApiGet().eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    size_t length = std::strlen(name);
    for (const char* p = list; p && (p = std::strstr(p, name)) != nullptr; p += length) {
        if ((p == list || p[-1] == ' ') && (p[length] == ' ' || p[length] == 0))
            return true;
    }
    return false;
}

bool CGrWindowSurface::ChooseConfig(int32_t visualId) {
    const GrGlApi& gl = GrGlApiGet();
    EGLint count = 0;
    if (!gl.eglGetConfigs(m_display, nullptr, 0, &count) || count <= 0)
        return Fail("eglGetConfigs");
    TArray<EGLConfig> configs;
    configs.SetCount(unsigned(count));
    if (!gl.eglGetConfigs(m_display, configs.Ptr(), count, &count))
        return Fail("eglGetConfigs");
    TArray<GrEglConfigRecord> records;
    records.SetCount(unsigned(count));
    for (EGLint i = 0; i < count; ++i) {
        GrEglConfigRecord& r = records[unsigned(i)];
        struct Field {
            EGLint attribute;
            int32_t* value;
        };
        const Field fields[] = {
            {EGL_SURFACE_TYPE, &r.surfaceType},
            {EGL_RENDERABLE_TYPE, &r.renderableType},
            {EGL_RED_SIZE, &r.red},
            {EGL_GREEN_SIZE, &r.green},
            {EGL_BLUE_SIZE, &r.blue},
            {EGL_ALPHA_SIZE, &r.alpha},
            {EGL_DEPTH_SIZE, &r.depth},
            {EGL_STENCIL_SIZE, &r.stencil},
            {EGL_SAMPLES, &r.samples},
            {EGL_NATIVE_VISUAL_ID, &r.visualId},
        };
        for (const Field& field : fields) {
            EGLint value = 0;
            gl.eglGetConfigAttrib(m_display, configs[unsigned(i)], field.attribute, &value);
            *field.value = value;
        }
    }
    int32_t chosen = GrWindowChooseConfig(records.Ptr(), records.Count(), m_pbuffer, visualId);
    if (chosen < 0) {
        LogMsg(LOG_ERROR,
               "Render window: none of %d EGL configs is GLES 3 with 8-bit RGB%s, depth 24, "
               "stencil 8 and no multisampling",
               int(count), m_pbuffer ? "A" : "");
        return false;
    }
    m_config = configs[unsigned(chosen)];
    return true;
}

bool CGrWindowSurface::MakePbuffer(uint32_t width, uint32_t height) {
    // A pbuffer of no pixels is refused: keep one.
    const EGLint attributes[] = {EGL_WIDTH, EGLint(width ? width : 1), EGL_HEIGHT,
                                 EGLint(height ? height : 1), EGL_NONE};
    m_surface = GrGlApiGet().eglCreatePbufferSurface(m_display, m_config, attributes);
    return m_surface != EGL_NO_SURFACE || Fail("eglCreatePbufferSurface");
}

bool CGrWindowSurface::Open(IGrWindow* window) {
    const GrGlApi& gl = GrGlApiGet();
    SDL_SysWMinfo info{};
    SDL_VERSION(&info.version);
    SDL_Window* sdl =
        window->GetHandle() ? SDL_GetWindowFromID(uint32_t(window->GetHandle())) : nullptr;
    const bool system = sdl && SDL_GetWindowWMInfo(sdl, &info);
    const bool x11 =
        system && info.subsystem == SDL_SYSWM_X11 && HasClientExtension("EGL_EXT_platform_x11");
    const bool wayland = system && info.subsystem == SDL_SYSWM_WAYLAND && info.info.wl.egl_window &&
                         (HasClientExtension("EGL_KHR_platform_wayland") ||
                          HasClientExtension("EGL_EXT_platform_wayland"));
    int32_t visualId = 0;
    if (wayland) {
        m_pbuffer = false;
        m_waylandWindow = uint32_t(window->GetHandle());
        m_display =
            gl.eglGetPlatformDisplay(EGL_PLATFORM_WAYLAND_KHR, info.info.wl.display, nullptr);
    } else if (x11) {
        m_pbuffer = false;
        m_display = gl.eglGetPlatformDisplay(EGL_PLATFORM_X11_KHR, info.info.x11.display, nullptr);
        XWindowAttributes attributes{};
        if (XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes))
            visualId = int32_t(XVisualIDFromVisual(attributes.visual));
    } else if (HasClientExtension("EGL_MESA_platform_surfaceless")) {
        m_display =
            gl.eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    } else {
        LogMsg(LOG_ERROR, "Render window: EGL has neither an X11 nor a surfaceless platform");
        return false;
    }
    if (m_display == EGL_NO_DISPLAY)
        return Fail("eglGetPlatformDisplay");
    if (!DisplayAddRef(m_display)) {
        m_display = EGL_NO_DISPLAY;
        return false;
    }
    if (!ChooseConfig(visualId))
        return false;
    if (!gl.eglBindAPI(EGL_OPENGL_ES_API))
        return Fail("eglBindAPI");
    const EGLint debugAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_OPENGL_DEBUG,
                                      EGL_TRUE, EGL_NONE};
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
    if (DEBUG_OUTPUT) {
        m_context = gl.eglCreateContext(m_display, m_config, EGL_NO_CONTEXT, debugAttributes);
        if (m_context == EGL_NO_CONTEXT)
            LogMsg(LOG_ERROR, "Render window: no debug context (%s); a plain one instead",
                   GrEglErrorText(gl.eglGetError()));
    }
    if (m_context == EGL_NO_CONTEXT)
        m_context = gl.eglCreateContext(m_display, m_config, EGL_NO_CONTEXT, contextAttributes);
    if (m_context == EGL_NO_CONTEXT)
        return Fail("eglCreateContext");
    if (m_pbuffer) {
        GrWindowRect client = window->GetClientRect();
        return MakePbuffer(uint32_t(client.Width() > 0 ? client.Width() : 0),
                           uint32_t(client.Height() > 0 ? client.Height() : 0));
    }
    // The Wayland platform takes the wl_egl_window itself, the X11 platform
    // a pointer to the X Window.
    if (wayland) {
        m_surface = gl.eglCreatePlatformWindowSurface(m_display, m_config, info.info.wl.egl_window,
                                                      nullptr);
        return m_surface != EGL_NO_SURFACE || Fail("eglCreatePlatformWindowSurface");
    }
    Window native = info.info.x11.window;
    m_surface = gl.eglCreatePlatformWindowSurface(m_display, m_config, &native, nullptr);
    return m_surface != EGL_NO_SURFACE || Fail("eglCreatePlatformWindowSurface");
}

bool CGrWindowSurface::MakeCurrent() {
    const GrGlApi& gl = GrGlApiGet();
    if (gl.eglMakeCurrent(m_display, m_surface, m_surface, m_context) != EGL_TRUE)
        return Fail("eglMakeCurrent");
    // The callback belongs to the context: installed at its first use.
    if (DEBUG_OUTPUT && !m_debugOutput && gl.glDebugMessageCallback) {
        gl.glEnable(GL_DEBUG_OUTPUT);
        gl.glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        gl.glDebugMessageCallback(DebugMessage, nullptr);
        m_debugOutput = true;
    }
    return true;
}

bool CGrWindowSurface::Resize(uint32_t width, uint32_t height) {
    if (!m_pbuffer)
        return true;
    const GrGlApi& gl = GrGlApiGet();
    bool current = gl.eglGetCurrentSurface(EGL_DRAW) == m_surface;
    if (current)
        gl.eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    gl.eglDestroySurface(m_display, m_surface);
    m_surface = EGL_NO_SURFACE;
    if (!MakePbuffer(width, height))
        return false;
    return !current || MakeCurrent();
}

void CGrWindowSurface::Destroy() {
    const GrGlApi& gl = GrGlApiGet();
    if (m_display != EGL_NO_DISPLAY) {
        if (gl.eglGetCurrentContext() == m_context)
            gl.eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (m_surface != EGL_NO_SURFACE)
            gl.eglDestroySurface(m_display, m_surface);
        if (m_context != EGL_NO_CONTEXT)
            gl.eglDestroyContext(m_display, m_context);
        DisplayRelease(m_display);
    }
    delete this;
}

}  // namespace

IGrWindowSurface* GrWindowCreateSurface(IGrWindow* window) {
    ASSERT_TEXT(window, "window");
    if (!GrGlApiIsBound()) {
        LogMsg(LOG_ERROR, "Render window: no GLES target without the EGL and GLES libraries");
        return nullptr;
    }
    auto* surface = new CGrWindowSurface;
    if (!surface->Open(window)) {
        surface->Destroy();
        return nullptr;
    }
    return surface;
}
