// Native dialog windows: small windows the program paints itself, for the
// times the graphics device does not exist yet or cannot be used (download
// splash and pages, alerts, the crash dialog).
//
// A COsWindow owns one system window showing a 24-bit memory bitmap (bytes
// blue, green, red; top-down; each row width × 3 bytes). On every paint the
// bitmap is filled with the dialog face colour and handed to OnPaint, which
// draws into it (pixels directly, text through DrawText); then it is shown.
// Owners work in design pixels of a 96-dpi layout: the window is the design
// size × DPI / 96, text rectangles are scaled the same way, and pointer
// records reach OnInput in design pixels.
//
// Invariants:
// - Every window and every call belongs to the thread that created the
//   first window; the pump runs there too.
// - Text calls draw only during a paint; outside one (or with a font index
//   out of range) they do nothing and measure 0.
// - A window without a display (no video driver) is an object without a
//   window: drawing does nothing and the pump reports no windows.
#pragma once

#include "Base/Os/Input.h"

#include <cstdint>

constexpr uint32_t OS_DLG_DEFAULT_DPI = 96;
constexpr uint32_t OS_DLG_FACE_COLOUR = 0xFFECE9D8;  // the dialog face, ARGB

// DrawText flags.
constexpr uint32_t OS_TEXT_CENTRE = 0x1;
constexpr uint32_t OS_TEXT_RIGHT = 0x2;  // wins over OS_TEXT_CENTRE
constexpr uint32_t OS_TEXT_VCENTRE = 0x4;
constexpr uint32_t OS_TEXT_BOTTOM = 0x8;  // wins over OS_TEXT_VCENTRE
constexpr uint32_t OS_TEXT_WRAP = 0x10;   // cut the line where it fills the width; no clipping

// A rectangle {left, top, right, bottom}; right and bottom are exclusive.
struct OsRect {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

struct OsWindowData;

class COsWindow {
public:
    // title: UTF-8. closeBox: whether the title bar offers a close button.
    COsWindow(const char* title, uint32_t designWidth, uint32_t designHeight, bool closeBox);
    virtual ~COsWindow();
    COsWindow(const COsWindow&) = delete;
    COsWindow& operator=(const COsWindow&) = delete;

    // The pump found no message waiting.
    virtual void OnIdle() {}
    // One translated input record (pointer positions in design pixels).
    virtual void OnInput(const OsMsg& msg) {
        (void)msg;
    }
    // A paint: pixels = top-left of the bitmap, width × height device pixels.
    virtual void OnPaint(uint8_t* pixels, uint32_t width, uint32_t height) {
        (void)pixels;
        (void)width;
        (void)height;
    }

    bool HasWindow() const;
    // The system's id of the window (0 when there is none).
    uintptr_t GetHandle() const;
    uint32_t GetDpi() const;
    uint32_t GetDesignWidth() const;
    uint32_t GetDesignHeight() const;
    // A new design size; the window follows at the current DPI.
    void SetDesignSize(uint32_t designWidth, uint32_t designHeight);
    // The title bar's text (UTF-8).
    void SetTitle(const char* title);
    // Destroys the window (if any); the object stays.
    void Close();
    // The window's timer: an OS_MSG_TIMER record every ms milliseconds.
    void SetTimer(uint32_t ms);
    void KillTimer();
    // Paints now.
    void Redraw();

    // A font of designHeight design pixels (negative: character height,
    // positive: cell height); returns its index.
    uint32_t AddFont(int32_t designHeight, bool bold, bool underline);
    // Draws the first line of text (UTF-8) in the ARGB colour's RGB; *next
    // (when given) receives the rest: blanks after the cut and one line feed
    // skipped, the end of the text when the line took it all.
    void DrawText(uint32_t font, uint32_t colour, const OsRect& rect, uint32_t flags,
                  const char* text, const char** next);
    uint32_t GetFontHeight(uint32_t font) const;
    uint32_t GetLineGap(uint32_t font) const;
    // Width of the text in design pixels; 0 outside a paint.
    uint32_t MeasureText(uint32_t font, const char* text) const;

    // The record index (for the module's own use).
    unsigned GetIndex() const {
        return m_index;
    }

private:
    unsigned m_index;
};

// Starts the video side once; false (with the cause in why, when given) when
// no display can be opened. Windows made without it have no window.
bool OsWindowVideoStartup(char* why, unsigned whyChars);
bool OsWindowVideoIsStarted();
// Stops what the start-up started (nothing when it did not run): dialogs
// still alive lose their windows. The render layer's windows must be gone
// first. A later start-up starts the video again.
void OsWindowVideoShutdown();

// One step of the windows' modal loop: false when no window is left. With
// no event waiting every owner's OnIdle runs; then, unless wait is set, it
// returns true; else it waits for one event and handles it.
bool OsWindowPump(bool wait);

// The most recent dialog window still alive (0: none).
uintptr_t OsWindowGetLastCreated();
// Moves a window to the centre of the primary screen (clamped to its top-left).
void OsWindowCentre(uintptr_t window);
// The primary screen's size in pixels; {0, 0} without a display.
void OsGetScreenSize(int32_t* width, int32_t* height);
// DPI of the primary display / 96 (1 when unknown).
float OsGetDpiScale();
// Minimises / restores a window of this process; false when it is none.
bool OsWindowMinimize(uintptr_t window);
bool OsWindowRestore(uintptr_t window);

// Test seam: the DPI the displays report (0 restores the system's answer).
void OsWindowSetTestDpi(uint32_t dpi);
// Test seam: the font files (regular, bold, wide-script fallback), null
// members keep the built-in search; null restores it all.
struct OsWindowFontFiles {
    const char* regular;
    const char* bold;
    const char* fallback;
};
void OsWindowSetFontFiles(const OsWindowFontFiles* files);
