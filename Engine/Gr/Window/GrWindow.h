// The render window: the one top-level window a graphics back end draws
// into. The back end creates it with its device context and gets its
// window events (created, destroyed, moved, resized, display changed,
// requests to switch between windowed and full screen) through a callback;
// it switches the window between full-screen, hidden and windowed modes,
// places and moves it, and gives it a custom cursor.
//
// The window's messages come from the input layer's pump: the render
// windows install their window procedure there (OsInputSetWindowProc), and
// the input-method layer (Base/Os/Ime.h) runs while a render window exists,
// bound to the newest. The
// procedure handles the messages of its window and hands every message on
// to the input layer, except while the window is hidden, so keyboard, mouse
// and focus records keep flowing to the event loop.
//
// Without a display (or with GR_WINDOW_FLAG_HEADLESS) the window is
// headless: it has no native handle (GetHandle answers 0), keeps its mode,
// size and position itself and reports their changes as a native window
// would; a GLES back end renders it into an EGL pbuffer.
//
// Invariants:
// - The module counts the windows that are not hidden. Destroying the last
//   counted window posts the quit request that ends the event loop;
//   destroying a hidden window does not change the count again.
// - Everything runs on the thread that created the windows (the device's).
//
// The render window (Engine/Gr/Window) reads its window's messages by installing a window procedure
// in the input layer (OsInputSetWindowProc, Base/Os/Input.h): the pump hands it the neutral
// messages it makes from SDL events, and the procedure hands on to OsInputWindowMessage whatever
// should reach the input records. The graphics core builds on the window (VhGr on VhGrWindow), so
// the back ends create it.
#pragma once

#include <cstdint>

// Creation flags.
constexpr uint32_t GR_WINDOW_FLAG_OWN_CURSOR = 0x1;  // the application draws its own cursor
constexpr uint32_t GR_WINDOW_FLAG_HEADLESS = 0x2;    // no native window even with a display

// Modes (the device modes).
constexpr uint32_t GR_WINDOW_MODE_FULLSCREEN = 0;
constexpr uint32_t GR_WINDOW_MODE_HIDDEN = 1;
constexpr uint32_t GR_WINDOW_MODE_WINDOWED = 2;

// Placement styles of the windowed mode.
constexpr uint32_t GR_WINDOW_PLACE_FRAMED = 0;
constexpr uint32_t GR_WINDOW_PLACE_WORK_AREA = 1;
constexpr uint32_t GR_WINDOW_PLACE_MONITOR = 2;

// Window events passed to the creator's callback.
enum EGrWindowEvent : uint32_t {
    GR_WINDOW_EVENT_CREATE = 0,          // the window exists
    GR_WINDOW_EVENT_DESTROY = 1,         // the window goes away
    GR_WINDOW_EVENT_MOVE = 2,            // value1, value2: x, y of the client area
    GR_WINDOW_EVENT_SIZE = 3,            // value1, value2: client width, height
    GR_WINDOW_EVENT_DISPLAY_CHANGE = 4,  // the display's mode changed
    GR_WINDOW_EVENT_FULLSCREEN = 5,      // asks to switch to full screen
    GR_WINDOW_EVENT_WINDOWED = 6,        // asks to switch to windowed
    GR_WINDOW_EVENT_TAB = 7,             // value1: 1 when Shift is down
    GR_WINDOW_EVENT_SYSCHAR = 8,         // value1: the character (not made on this system)
};

struct GrWindowEvent {
    uint32_t event;  // EGrWindowEvent
    int32_t value1;
    int32_t value2;
    bool operator==(const GrWindowEvent&) const = default;
};

struct GrWindowRect {
    int32_t left, top, right, bottom;
    int32_t Width() const {
        return right - left;
    }
    int32_t Height() const {
        return bottom - top;
    }
    bool operator==(const GrWindowRect&) const = default;
};

class IGrWindow;
using GrWindowEventProc = void (*)(const GrWindowEvent& event, IGrWindow* window, void* context);

class IGrWindow {
public:
    // Destroys the custom cursor and the window (the object goes with it).
    virtual void Destroy() = 0;
    // The native window's id for the input layer (its SDL window id); 0 for
    // a headless window.
    virtual uintptr_t GetHandle() = 0;
    // The display the window is on (0 for a headless window).
    virtual uint32_t GetMonitor() = 0;
    virtual bool IsMinimized() = 0;
    // Full screen: (0, 0, stored size); otherwise the client area in screen
    // coordinates.
    virtual GrWindowRect GetClientRect() = 0;
    // The rectangle to use on the window's display for a wanted one.
    virtual GrWindowRect Place(const GrWindowRect& wanted, bool defaultPosition) = 0;
    // The size of the full-screen mode.
    virtual void SetSize(uint32_t width, uint32_t height) = 0;
    virtual void SetMode(uint32_t mode, uint32_t placement, uintptr_t parent) = 0;
    virtual void Move(int32_t x, int32_t y, uint32_t width, uint32_t height) = 0;
    // UTF-8 title.
    virtual void SetTitle(const char* title) = 0;
    // Hides the window in the hidden mode, shows it otherwise.
    virtual void Show() = 0;
    virtual void DestroyCursor() = 0;
    // A 32 x 32 cursor from pixels of image format 0 (ARGB 8888) or 5
    // (RGB 565) and one alpha byte per pixel (below 128: transparent). Other
    // formats leave the window without custom cursor.
    virtual void SetCursorImage(uint32_t format, const void* bits, const uint8_t* alpha,
                                int32_t hotX, int32_t hotY) = 0;

    virtual uint32_t GetMode() = 0;
    virtual uint32_t GetDpi() = 0;
    virtual bool HasCursor() = 0;

protected:
    ~IGrWindow() = default;
};

// A new render window covering the desktop's work area, windowed, or null
// when it cannot be made. The title is UTF-8.
IGrWindow* GrWindowCreate(const char* title, uint32_t flags, GrWindowEventProc proc, void* context);
// The windows that are not hidden.
uint32_t GrWindowCountVisible();

// The placement rule of the windowed modes: a display's full and usable
// rectangles (without a display: the full-screen size and the desktop's
// work area) and the window's top frame margin give the rectangle for a
// wanted one. Framed windows keep at least the margin's height on the
// display.
struct GrWindowPlacement {
    uint32_t style;  // GR_WINDOW_PLACE_*
    bool hasMonitor;
    GrWindowRect monitor;      // the display's rectangle
    GrWindowRect monitorWork;  // its usable part
    GrWindowRect desktopWork;  // the first display's usable part
    int32_t topMargin;         // 0 for a child window
};
GrWindowRect GrWindowPlaceRect(const GrWindowPlacement& placement, const GrWindowRect& wanted,
                               bool defaultPosition);

// The pixels of a custom cursor (GR_WINDOW_CURSOR_SIZE square) as ARGB
// words: the colour of a 32-bit (format 0) or 16-bit (format 5) image,
// opaque where the pixel's alpha byte is at least 128, else fully
// transparent. False for any other format.
constexpr uint32_t GR_WINDOW_CURSOR_SIZE = 32;
constexpr uint32_t GR_WINDOW_CURSOR_PIXELS = GR_WINDOW_CURSOR_SIZE * GR_WINDOW_CURSOR_SIZE;
bool GrWindowCursorPixels(uint32_t format, const void* bits, const uint8_t* alpha,
                          uint32_t out[GR_WINDOW_CURSOR_PIXELS]);

// An EGL config as the target's choice sees it.
struct GrEglConfigRecord {
    int32_t surfaceType;     // EGL_SURFACE_TYPE bits
    int32_t renderableType;  // EGL_RENDERABLE_TYPE bits
    int32_t red, green, blue, alpha;
    int32_t depth, stencil, samples;
    int32_t visualId;  // EGL_NATIVE_VISUAL_ID
};
// The config a target takes from the whole list, or -1: GLES 3, exactly
// 8/8/8 colour, depth 24, stencil 8 and no multisampling; alpha 8 for a
// pbuffer (it is read back whole) and 0 for a window (compositors would
// blend it); a window config also needs the window's visual (0: any).
int32_t GrWindowChooseConfig(const GrEglConfigRecord* configs, uint32_t count, bool pbuffer,
                             int32_t visualId);

// A GLES 3 rendering target of a render window over EGL: the window's own
// surface where EGL can use the native window (X11), else a pbuffer of the
// window's client size on Mesa's surfaceless platform, which renders
// without any display (headless windows, SDL's invisible drivers).
class IGrWindowSurface {
public:
    virtual void Destroy() = 0;
    // Binds the context and the surface to the calling thread.
    virtual bool MakeCurrent() = 0;
    // Shows the frame (a pbuffer keeps it to be read back).
    virtual bool Present() = 0;
    // A pbuffer takes the new client size (its contents are lost); a window
    // surface follows its window by itself.
    virtual bool Resize(uint32_t width, uint32_t height) = 0;
    virtual bool IsPbuffer() = 0;
    // Frames between swaps (0: do not wait); false when refused.
    virtual bool SetSwapInterval(int32_t interval) = 0;
    virtual uint32_t GetWidth() = 0;
    virtual uint32_t GetHeight() = 0;

protected:
    ~IGrWindowSurface() = default;
};
// Null (logged) when EGL offers no GLES 3 context for the window, or the
// GL entry points are not bound (Engine/Gr/Window/GrGlApi.h).
IGrWindowSurface* GrWindowCreateSurface(IGrWindow* window);
