// The render window on SDL2, and the headless window used where there is
// no display.
//
// The window procedure reads the neutral window messages the input layer
// makes from SDL events (Base/Os/Input.h): it is installed as the input
// layer's window procedure while a render window exists, handles the
// messages of its window and hands every message on to the input layer
// unless the window is hidden. WM_CREATE and WM_DESTROY are the window's
// own: it runs them through the procedure at creation and destruction.
//
// What a native window of the other design did that SDL does itself or
// that has no counterpart here: the window class, the foreign helper
// window, narrow-character windows, touch registration (SDL reports
// fingers by itself), the sticky-keys hot key, the erase-background and
// hit-test answers, the default cursor handling, re-parenting, and the
// process priority at the end.
#include "Engine/Gr/Window/GrWindow.h"

#include "Base/Os/ErrDump.h"
#include "Base/Os/Fpu.h"
#include "Base/Os/Ime.h"
#include "Base/Os/Input.h"
#include "Base/Os/OsWindow.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The window's own messages.
constexpr uint32_t WM_CREATE = 0x0001;
constexpr uint32_t WM_DESTROY = 0x0002;
// WM_SIZE kinds that report no new client size.
constexpr uint32_t SIZE_MINIMIZED = 1;
constexpr uint32_t SIZE_MAXIMIZED = 2;
// Virtual keys of the key messages.
constexpr uint32_t VK_TAB = 0x09;
constexpr uint32_t VK_RETURN = 0x0D;
constexpr uint32_t KEY_REPEAT_BIT = 1u << 30;

constexpr int CURSOR_SIZE = int(GR_WINDOW_CURSOR_SIZE);
constexpr uint32_t DEFAULT_DPI = 96;
// The desktop of a system without a display.
constexpr GrWindowRect HEADLESS_DESKTOP = {0, 0, 1024, 768};

int32_t Low16(uint32_t value) {
    return static_cast<int16_t>(value & 0xFFFF);
}
int32_t High16(uint32_t value) {
    return static_cast<int16_t>(value >> 16);
}
uint32_t Pack(int32_t low, int32_t high) {
    return (static_cast<uint32_t>(low) & 0xFFFF) | (static_cast<uint32_t>(high) << 16);
}

GrWindowRect FromSdl(const SDL_Rect& rect) {
    return {rect.x, rect.y, rect.x + rect.w, rect.y + rect.h};
}

class CGrWindow;

TArray<CGrWindow*> s_windows;
uint32_t s_counted;   // windows not hidden
SDL_Cursor* s_blank;  // the cursor of a window without custom cursor
GrWindowRect s_desktopWork = HEADLESS_DESKTOP;

void InputProc(void* context, uintptr_t hwnd, uint32_t message, uint32_t wParam, uint32_t lParam);

void PostQuit() {
    // The event loop's pump reports it as the end of the program.
    if (!SDL_WasInit(SDL_INIT_EVENTS))
        return;
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

class CGrWindow final : public IGrWindow {
public:
    CGrWindow(uint32_t flags, GrWindowEventProc proc, void* context)
        : m_flags(flags), m_proc(proc), m_context(context) {}

    void Destroy() override;
    uintptr_t GetHandle() override {
        return m_id;
    }
    uint32_t GetMonitor() override {
        int display = m_window ? SDL_GetWindowDisplayIndex(m_window) : 0;
        return display > 0 ? uint32_t(display) : 0;
    }
    bool IsMinimized() override {
        return m_window && (SDL_GetWindowFlags(m_window) & SDL_WINDOW_MINIMIZED);
    }
    GrWindowRect GetClientRect() override;
    GrWindowRect Place(const GrWindowRect& wanted, bool defaultPosition) override;
    void SetSize(uint32_t width, uint32_t height) override {
        m_width = width;
        m_height = height;
    }
    void SetMode(uint32_t mode, uint32_t placement, uintptr_t parent) override;
    void Move(int32_t x, int32_t y, uint32_t width, uint32_t height) override;
    void SetTitle(const char* title) override {
        ASSERT_TEXT(title, "title");
        if (m_window)
            SDL_SetWindowTitle(m_window, title);
    }
    void Show() override {
        if (m_window) {
            if (m_mode == GR_WINDOW_MODE_HIDDEN)
                SDL_HideWindow(m_window);
            else
                SDL_ShowWindow(m_window);
        }
        if (m_mode != GR_WINDOW_MODE_HIDDEN)
            ReportClientSize();
    }
    void DestroyCursor() override;
    void SetCursorImage(uint32_t format, const void* bits, const uint8_t* alpha, int32_t hotX,
                        int32_t hotY) override;
    uint32_t GetMode() override {
        return m_mode;
    }
    uint32_t GetDpi() override {
        return m_dpi;
    }
    bool HasCursor() override {
        return m_hasCursor;
    }

    bool Open(const char* title, bool headless);
    void Procedure(uint32_t message, uint32_t wParam, uint32_t lParam);
    void Send(uint32_t event, int32_t value1 = 0, int32_t value2 = 0) {
        m_proc(GrWindowEvent{event, value1, value2}, this, m_context);
    }
    void ClipCursor(bool clip) {
        if (m_window)
            SDL_SetWindowGrab(m_window, clip ? SDL_TRUE : SDL_FALSE);
    }
    void OnDestroy();
    // A shown window's client size reaches the input layer once, as a
    // native window's creation reports it: SDL reports only changes, and a
    // window made at the size it keeps would leave the game without one.
    void ReportClientSize() {
        const GrWindowRect client = GetClientRect();
        if (client.Width() == m_inputSize[0] && client.Height() == m_inputSize[1])
            return;
        m_inputSize[0] = client.Width();
        m_inputSize[1] = client.Height();
        OsInputWindowMessage(m_id, WM_SIZE, 0, Pack(client.Width(), client.Height()));
    }

    const uint32_t m_flags;
    const GrWindowEventProc m_proc;
    void* const m_context;
    uint32_t m_mode = GR_WINDOW_MODE_WINDOWED;
    uint32_t m_placement = GR_WINDOW_PLACE_FRAMED;
    uintptr_t m_parent = 0;
    SDL_Window* m_window = nullptr;  // null: headless
    uint32_t m_id = 0;               // SDL window id
    SDL_Cursor* m_cursor = nullptr;
    bool m_hasCursor = false;
    uint32_t m_width = 0;  // the full-screen size
    uint32_t m_height = 0;
    int32_t m_topMargin = 0;
    uint32_t m_dpi = DEFAULT_DPI;
    GrWindowRect m_rect = {};           // the client area of a headless window
    int32_t m_inputSize[2] = {-1, -1};  // the last size the input layer got
};

bool IsLive(const CGrWindow* window) {
    for (CGrWindow* live : s_windows) {
        if (live == window)
            return true;
    }
    return false;
}

CGrWindow* FindWindow(uintptr_t hwnd) {
    if (!hwnd)
        return nullptr;
    for (CGrWindow* window : s_windows) {
        if (window->m_id == hwnd)
            return window;
    }
    return nullptr;
}

void CGrWindow::Procedure(uint32_t message, uint32_t wParam, uint32_t lParam) {
    uint32_t precision = FpuSetPrecision(FPU_PRECISION_SINGLE);
    switch (message) {
        case WM_CREATE:
            Send(GR_WINDOW_EVENT_CREATE);
            break;
        case WM_DESTROY:
            OnDestroy();  // the object is gone
            FpuSetPrecision(precision);
            return;
        case WM_MOVE:
            Send(GR_WINDOW_EVENT_MOVE, Low16(lParam), High16(lParam));
            break;
        case WM_SIZE:
            if (wParam != SIZE_MINIMIZED && wParam != SIZE_MAXIMIZED)
                Send(GR_WINDOW_EVENT_SIZE, int32_t(lParam & 0xFFFF), int32_t(lParam >> 16));
            break;
        case WM_DISPLAYCHANGE:
            Send(GR_WINDOW_EVENT_DISPLAY_CHANGE);
            break;
        case WM_ACTIVATEAPP:
            ClipCursor(wParam && m_mode == GR_WINDOW_MODE_FULLSCREEN);
            break;
        case WM_KEYDOWN:
            // The tab key types no character here: its key message stands
            // for it.
            if (wParam == VK_TAB)
                Send(GR_WINDOW_EVENT_TAB, OsInputIsKeyDownSync(OS_KEY_SHIFT) ? 1 : 0);
            break;
        case WM_SYSKEYDOWN:
            // Alt+Enter switches between windowed and full screen.
            if (wParam == VK_RETURN && !(lParam & KEY_REPEAT_BIT)) {
                if (m_mode == GR_WINDOW_MODE_WINDOWED)
                    Send(GR_WINDOW_EVENT_FULLSCREEN);
                else if (m_mode == GR_WINDOW_MODE_FULLSCREEN)
                    Send(GR_WINDOW_EVENT_WINDOWED);
            }
            break;
        case WM_SYSCOMMAND:
            if (wParam == OS_SC_MAXIMIZE) {
                if (m_window)
                    SDL_RestoreWindow(m_window);
                Send(GR_WINDOW_EVENT_FULLSCREEN);
            }
            break;
        case WM_DPICHANGED:
            m_dpi = uint32_t(std::min(wParam & 0xFFFF, wParam >> 16));
            break;
        default:
            // WM_CLOSE among them: the window stays until the program
            // destroys it; the input layer turns the close into the quit.
            break;
    }
    // A handler may have destroyed the window.
    bool forward = IsLive(this) && m_mode != GR_WINDOW_MODE_HIDDEN;
    FpuSetPrecision(precision);
    if (forward && message == WM_SIZE) {
        m_inputSize[0] = int32_t(lParam & 0xFFFF);
        m_inputSize[1] = int32_t(lParam >> 16);
    }
    if (forward)
        OsInputWindowMessage(m_id, message, wParam, lParam);
}

void CGrWindow::OnDestroy() {
    bool last = false;
    if (m_mode != GR_WINDOW_MODE_HIDDEN) {
        m_mode = GR_WINDOW_MODE_HIDDEN;
        ASSERT_TEXT(s_counted, "a counted window");
        last = !--s_counted;
    }
    Send(GR_WINDOW_EVENT_DESTROY);
    ClipCursor(false);
    for (unsigned i = 0; i < s_windows.Count(); ++i) {
        if (s_windows[i] == this) {
            s_windows.DeleteUnordered(i);
            break;
        }
    }
    if (!s_windows.Count()) {
        ImeShutdown(m_id);
        OsInputSetWindowProc(nullptr, nullptr);
        if (s_blank) {
            SDL_SetCursor(SDL_GetDefaultCursor());
            SDL_FreeCursor(s_blank);
            s_blank = nullptr;
        }
    }
    if (m_window)
        SDL_DestroyWindow(m_window);
    delete this;
    // The quit follows the window's end.
    if (last)
        PostQuit();
}

void CGrWindow::Destroy() {
    DestroyCursor();
    Procedure(WM_DESTROY, 0, 0);
}

GrWindowRect CGrWindow::GetClientRect() {
    if (m_mode == GR_WINDOW_MODE_FULLSCREEN)
        return {0, 0, int32_t(m_width), int32_t(m_height)};
    if (!m_window)
        return m_rect;
    SDL_Rect rect;
    SDL_GetWindowPosition(m_window, &rect.x, &rect.y);
    SDL_GetWindowSize(m_window, &rect.w, &rect.h);
    return FromSdl(rect);
}

GrWindowRect CGrWindow::Place(const GrWindowRect& wanted, bool defaultPosition) {
    GrWindowPlacement placement{};
    placement.style = m_placement;
    placement.desktopWork = s_desktopWork;
    placement.topMargin = m_parent ? 0 : m_topMargin;
    SDL_Rect monitor, work;
    int display = m_window ? SDL_GetWindowDisplayIndex(m_window) : -1;
    if (display >= 0 && SDL_GetDisplayBounds(display, &monitor) == 0 &&
        SDL_GetDisplayUsableBounds(display, &work) == 0) {
        placement.hasMonitor = true;
        placement.monitor = FromSdl(monitor);
        placement.monitorWork = FromSdl(work);
    } else {
        placement.monitor = {0, 0, int32_t(m_width), int32_t(m_height)};
        placement.monitorWork = s_desktopWork;
    }
    return GrWindowPlaceRect(placement, wanted, defaultPosition);
}

void CGrWindow::SetMode(uint32_t mode, uint32_t placement, uintptr_t parent) {
    ASSERT_TEXT(mode <= GR_WINDOW_MODE_WINDOWED, "mode < GR_MODES");
    if (m_mode != GR_WINDOW_MODE_HIDDEN)
        --s_counted;
    m_mode = mode;
    m_placement = placement;
    m_parent = parent;
    if (mode != GR_WINDOW_MODE_HIDDEN)
        ++s_counted;
    if (!m_window || mode == GR_WINDOW_MODE_HIDDEN)
        return;
    if (parent)
        LogMsg(LOG_ERROR,
               "Render window: a parent window is not supported; the window stays top-level");
    if (mode == GR_WINDOW_MODE_WINDOWED) {
        ClipCursor(false);
        SDL_SetWindowFullscreen(m_window, 0);
        SDL_SetWindowBordered(m_window, placement == GR_WINDOW_PLACE_FRAMED ? SDL_TRUE : SDL_FALSE);
        SDL_SetWindowAlwaysOnTop(m_window, SDL_FALSE);
        return;
    }
    // Full screen in the stored size (the display's nearest mode), else on
    // the desktop as it is.
    uint32_t fullscreen = SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (m_width && m_height) {
        SDL_DisplayMode want{}, closest{};
        want.w = int(m_width);
        want.h = int(m_height);
        if (SDL_GetClosestDisplayMode(int(GetMonitor()), &want, &closest) &&
            SDL_SetWindowDisplayMode(m_window, &closest) == 0)
            fullscreen = SDL_WINDOW_FULLSCREEN;
    }
    if (SDL_SetWindowFullscreen(m_window, fullscreen) != 0)
        LogMsg(LOG_ERROR, "Render window: full screen failed: %s", SDL_GetError());
}

void CGrWindow::Move(int32_t x, int32_t y, uint32_t width, uint32_t height) {
    if (m_mode == GR_WINDOW_MODE_FULLSCREEN) {
        // The window keeps the screen; the input layer learns the size.
        Procedure(WM_SIZE, SIZE_MAXIMIZED, Pack(int32_t(width), int32_t(height)));
        return;
    }
    if (m_window) {
        // SDL places the client area: the frame goes around it.
        SDL_SetWindowPosition(m_window, x, y);
        SDL_SetWindowSize(m_window, int(width), int(height));
        return;
    }
    // Headless: report what a native window would.
    GrWindowRect rect = {x, y, x + int32_t(width), y + int32_t(height)};
    bool moved = rect.left != m_rect.left || rect.top != m_rect.top;
    bool sized = rect.Width() != m_rect.Width() || rect.Height() != m_rect.Height();
    m_rect = rect;
    if (moved)
        Procedure(WM_MOVE, 0, Pack(x, y));
    if (sized && IsLive(this))
        Procedure(WM_SIZE, 0, Pack(rect.Width(), rect.Height()));
}

void CGrWindow::DestroyCursor() {
    m_hasCursor = false;
    if (!m_cursor)
        return;
    SDL_SetCursor(s_blank);
    SDL_FreeCursor(m_cursor);
    m_cursor = nullptr;
}

void CGrWindow::SetCursorImage(uint32_t format, const void* bits, const uint8_t* alpha,
                               int32_t hotX, int32_t hotY) {
    DestroyCursor();
    if (format != GR_FORMAT_ARGB8888 && format != GR_FORMAT_RGB565)
        return;
    ASSERT_TEXT(bits, "bits");
    ASSERT_TEXT(alpha, "alpha");
    if (!m_window) {
        m_hasCursor = true;
        return;
    }
    SDL_Surface* surface =
        SDL_CreateRGBSurfaceWithFormat(0, CURSOR_SIZE, CURSOR_SIZE, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) {
        LogMsg(LOG_ERROR, "Render window: no cursor surface: %s", SDL_GetError());
        return;
    }
    uint32_t pixels[GR_WINDOW_CURSOR_PIXELS];
    GrWindowCursorPixels(format, bits, alpha, pixels);
    for (int y = 0; y < CURSOR_SIZE; ++y)
        std::memcpy(static_cast<uint8_t*>(surface->pixels) + y * surface->pitch,
                    pixels + y * CURSOR_SIZE, CURSOR_SIZE * sizeof(uint32_t));
    m_cursor = SDL_CreateColorCursor(surface, hotX, hotY);
    SDL_FreeSurface(surface);
    if (!m_cursor) {
        LogMsg(LOG_ERROR, "Render window: no cursor: %s", SDL_GetError());
        return;
    }
    m_hasCursor = true;
    SDL_SetCursor(m_cursor);
}

bool CGrWindow::Open(const char* title, bool headless) {
    if (headless) {
        m_rect = s_desktopWork;
        return true;
    }
    SDL_Rect work;
    if (SDL_GetDisplayUsableBounds(0, &work) == 0)
        s_desktopWork = FromSdl(work);
    if (!s_blank) {
        // A cursor with every pixel transparent.
        uint8_t zeros[CURSOR_SIZE * CURSOR_SIZE / 8] = {};
        s_blank = SDL_CreateCursor(zeros, zeros, CURSOR_SIZE, CURSOR_SIZE, 0, 0);
    }
    // On Wayland the GLES target draws into the wl_egl_window that SDL makes
    // for GL windows (and resizes with them); elsewhere EGL takes the
    // native window as it is.
    uint32_t flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::strcmp(driver, "wayland") == 0)
        flags |= SDL_WINDOW_OPENGL;
    m_window = SDL_CreateWindow(title, s_desktopWork.left, s_desktopWork.top, s_desktopWork.Width(),
                                s_desktopWork.Height(), flags);
    if (!m_window && (flags & SDL_WINDOW_OPENGL)) {
        LogMsg(LOG_ERROR, "Render window: no GL window on Wayland (%s); a plain one instead",
               SDL_GetError());
        m_window =
            SDL_CreateWindow(title, s_desktopWork.left, s_desktopWork.top, s_desktopWork.Width(),
                             s_desktopWork.Height(), flags & ~uint32_t(SDL_WINDOW_OPENGL));
    }
    if (!m_window) {
        LogMsg(LOG_ERROR, "Render window: SDL_CreateWindow failed: %s", SDL_GetError());
        return false;
    }
    m_id = SDL_GetWindowID(m_window);
    if (s_blank)
        SDL_SetCursor(s_blank);
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(m_window, &top, &left, &bottom, &right) == 0)
        m_topMargin = top;
    float hdpi = 0, vdpi = 0;
    int display = SDL_GetWindowDisplayIndex(m_window);
    if (display >= 0 && SDL_GetDisplayDPI(display, nullptr, &hdpi, &vdpi) == 0 && hdpi > 0 &&
        vdpi > 0)
        m_dpi = uint32_t(std::lround(std::min(hdpi, vdpi)));
    return true;
}

void InputProc(void*, uintptr_t hwnd, uint32_t message, uint32_t wParam, uint32_t lParam) {
    if (CGrWindow* window = FindWindow(hwnd)) {
        window->Procedure(message, wParam, lParam);
        return;
    }
    if (message == WM_DISPLAYCHANGE) {
        // The display's news is every window's.
        for (unsigned i = s_windows.Count(); i--;) {
            if (i < s_windows.Count())
                s_windows[i]->Send(GR_WINDOW_EVENT_DISPLAY_CHANGE);
        }
    }
    OsInputWindowMessage(hwnd, message, wParam, lParam);
}

}  // namespace

IGrWindow* GrWindowCreate(const char* title, uint32_t flags, GrWindowEventProc proc,
                          void* context) {
    ASSERT_TEXT(title, "title");
    ASSERT_TEXT(proc, "proc");
    bool headless = (flags & GR_WINDOW_FLAG_HEADLESS) != 0;
    char why[256];
    if (!headless && !OsWindowVideoStartup(why, sizeof(why))) {
        LogMsg(LOG_DEBUG, "Render window: headless (%s)", why);
        headless = true;
    }
    // The input methods start with the first window and end with the last.
    if (!s_windows.Count())
        ImeInitialize();
    auto* window = new CGrWindow(flags, proc, context);
    if (!window->Open(title, headless)) {
        if (!s_windows.Count())
            ImeShutdown(0);
        delete window;
        return nullptr;
    }
    ++s_counted;
    s_windows.Add(window);
    OsInputSetWindowProc(InputProc, nullptr);
    window->Procedure(WM_CREATE, 0, 0);
    if (!IsLive(window))
        return nullptr;  // its creator destroyed it at once
    ImeAttachWindow(window->m_id);
    OsInputRegisterRawMouse();
    OsInputWindowMessage(window->m_id, WM_DPICHANGED,
                         Pack(int32_t(window->m_dpi), int32_t(window->m_dpi)), 0);
    return window;
}

uint32_t GrWindowCountVisible() {
    return s_counted;
}
