// Native dialog windows on SDL2: one SDL window per COsWindow, showing the
// owner's 24-bit bitmap through the window surface; text through SDL2_ttf
// with the system's fonts (DejaVu Sans; Noto Sans CJK, when installed, for
// the characters DejaVu lacks).
//
// Window records live in a module-wide array indexed by the owner's record
// index; freed indices are reused first, and the array is released when the
// last record goes. SDL events for a dialog window are turned into window
// messages by the input layer's SDL side, translated by its translation and
// handed to the owner; events of other windows go on to the game window's
// queue unchanged.
#include "Base/Os/OsWindow.h"

#include "Base/Os/Linux/Input/InputInternal.h"
#include "Base/Os/SysInfo.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// One font of a window. The design height and style are kept beside the open faces so that the
// faces can be closed and opened again at another dpi under the same font id.
struct FontRec {
    TTF_Font* font;
    TTF_Font* fallback;  // wide-script glyphs, or null
    int32_t designHeight;
    bool bold;
    bool underline;
};

}  // namespace

struct OsWindowData {
    SDL_Window* window;
    // SDL's id of the window, and the handle given to callers; 0 while there is no window.
    uint32_t windowId;
    // Three bytes per pixel, blue first, rows from the top without padding. The record owns it,
    // and Paint allocates it again when the rounded window size changes.
    uint8_t* pixels;
    uint32_t bitmapWidth;
    uint32_t bitmapHeight;
    TArray<FontRec> fonts{16};
    // True only while the owner's OnPaint runs. MeasureText and DrawText do nothing outside that
    // time, and a second Paint is refused.
    bool painting;
    COsWindow* owner;
    // Sizes given by the owner are in design units, at the default dpi. Device sizes are computed
    // from them anew each time, so rounding does not pile up over several dpi changes.
    uint32_t designWidth;
    uint32_t designHeight;
    uint32_t dpi;
    bool closeBox;
    SDL_TimerID timer;
    // Goes up on every SetTimer and KillTimer. Each tick carries the value it was started with,
    // which tells a stale tick from a current one.
    uint32_t timerGeneration;
};

namespace {

// A freed record leaves a null here, so that the indices held by other owners stay valid; every
// walk over the array has to test for null.
TArray<OsWindowData*> s_records;
TArray<unsigned> s_freeRecords;
uint32_t s_lastCreated = 0;
bool s_videoStarted = false;
bool s_ttfStarted = false;  // by the video start-up, so its shutdown ends it
// The SDL event type of timer ticks, or 0 when none could be registered; comparisons therefore
// test for 0 as well.
uint32_t s_timerEvent = 0;
// When not 0, it takes the place of the dpi of every display.
uint32_t s_testDpi = 0;
OsWindowFontFiles s_fontFiles = {};

const char* const s_regularFonts[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
};
const char* const s_boldFonts[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans-Bold.ttf",
};
const char* const s_fallbackFonts[] = {
    "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
    "/usr/share/fonts/noto-cjk/NotoSansCJK-Regular.ttc",
};

OsWindowData* Record(unsigned index) {
    if (index >= s_records.Count())
        return nullptr;
    return s_records[index];
}

// Finds a dialog by SDL window id. Id 0 is turned away first, since events without a window carry
// it and closed records hold it too.
OsWindowData* RecordOfWindow(uint32_t windowId) {
    if (!windowId)
        return nullptr;
    for (OsWindowData* data : s_records)
        if (data && data->window && data->windowId == windowId)
            return data;
    return nullptr;
}

// Design units to device pixels, rounded down: at one and a half times the default dpi, 5 becomes
// 7. The product is formed in 64 bits so that it cannot overflow before the division.
uint32_t Scale(uint32_t value, uint32_t dpi) {
    return uint32_t(uint64_t(value) * dpi / OS_DLG_DEFAULT_DPI);
}

// The same for coordinates, which may be negative. The division rounds toward zero, so -5 becomes
// -7 at one and a half times the default dpi.
int32_t ScaleSigned(int32_t value, uint32_t dpi) {
    return int32_t(int64_t(value) * int64_t(dpi) / int64_t(OS_DLG_DEFAULT_DPI));
}

// Takes the smaller of the horizontal and vertical dpi, rounded to the nearest whole number. A
// negative display, a failed query or a value below 1 gives the default, so the result is never 0
// and callers can divide by it.
uint32_t DisplayDpi(int display) {
    if (s_testDpi)
        return s_testDpi;
    float hdpi = 0, vdpi = 0;
    if (display < 0 || SDL_GetDisplayDPI(display, nullptr, &hdpi, &vdpi) != 0 || hdpi < 1 ||
        vdpi < 1)
        return OS_DLG_DEFAULT_DPI;
    float dpi = hdpi < vdpi ? hdpi : vdpi;
    return uint32_t(std::lround(dpi));
}

// A chosen file replaces the list altogether: if it does not open, the result is null and the
// listed paths are not tried.
TTF_Font* OpenFirst(const char* chosen, const char* const* paths, unsigned count, int size) {
    if (chosen)
        return TTF_OpenFont(chosen, size);
    for (unsigned i = 0; i < count; ++i)
        if (TTF_Font* font = TTF_OpenFont(paths[i], size))
            return font;
    return nullptr;
}

// The pointers are cleared after closing, so a second call on the same record does nothing. The
// video shutdown relies on this, because the destructor closes the fonts once more.
void CloseFont(FontRec& rec) {
    if (rec.font)
        TTF_CloseFont(rec.font);
    if (rec.fallback)
        TTF_CloseFont(rec.fallback);
    rec.font = nullptr;
    rec.fallback = nullptr;
}

// Opens the faces of a record for a dpi, closing earlier ones first. Without video, or when no
// file opens, the main face stays null; the record is still valid and its text is just not drawn.
void OpenFont(FontRec& rec, uint32_t dpi) {
    CloseFont(rec);
    if (!s_videoStarted)
        return;
    // The sign of the design height is dropped: -12 and 12 give the same face.
    int32_t height = rec.designHeight < 0 ? -rec.designHeight : rec.designHeight;
    int size = int(Scale(uint32_t(height), dpi));
    if (size < 1)
        size = 1;
    rec.font = rec.bold ? OpenFirst(s_fontFiles.bold, s_boldFonts, 2, size)
                        : OpenFirst(s_fontFiles.regular, s_regularFonts, 2, size);
    if (!rec.font)
        LOG_THROTTLED(LOG_ERROR, "No dialog font could be opened: %s", TTF_GetError());
    rec.fallback = OpenFirst(s_fontFiles.fallback, s_fallbackFonts, 2, size);
    // The main bold face comes from a bold file of its own, but the fallback has only a regular
    // file, so its bold is made by SDL2_ttf's style.
    int style = (rec.bold && rec.fallback ? TTF_STYLE_BOLD : 0);
    if (rec.fallback)
        TTF_SetFontStyle(rec.fallback, style | (rec.underline ? TTF_STYLE_UNDERLINE : 0));
    if (rec.font && rec.underline)
        TTF_SetFontStyle(rec.font, TTF_STYLE_UNDERLINE);
}

// The font that has every character of the text: the main one unless it
// lacks a character the fallback has.
TTF_Font* FontFor(const FontRec& rec, const char* text, size_t bytes) {
    if (!rec.fallback || !rec.font)
        return rec.font;
    for (size_t i = 0; i < bytes;) {
        uint32_t cp = 0;
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the number of continuation bytes, and the mask below keeps its
        // payload bits. For E4 B8 AD, extra is 2 and the mask 0x0F, so cp runs 0x4, 0x138, 0x4E2D.
        // The test on i + k keeps a sequence cut off at the end from being read past the given
        // bytes.
        unsigned extra = c < 0x80 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        cp = extra == 0 ? c : c & (0x3F >> extra);
        for (unsigned k = 1; k <= extra && i + k < bytes; ++k)
            cp = cp << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        i += 1 + extra;
        // ASCII is never looked up. The first character that only the fallback has moves the whole
        // text to the fallback, since a string is measured and drawn with a single face.
        if (cp > 0x7F && !TTF_GlyphIsProvided32(rec.font, cp) &&
            TTF_GlyphIsProvided32(rec.fallback, cp))
            return rec.fallback;
    }
    return rec.font;
}

void FreeBitmap(OsWindowData* data) {
    if (data->pixels)
        MemFree(data->pixels);
    data->pixels = nullptr;
    data->bitmapWidth = data->bitmapHeight = 0;
}

// Ends the timer and the window but keeps the record, its fonts and its bitmap. It may be called
// again on a closed window. With windowId at 0, events still queued for the old window no longer
// find this record.
void DestroyWindow(OsWindowData* data) {
    if (data->timer)
        SDL_RemoveTimer(data->timer);
    data->timer = 0;
    if (data->window) {
        if (s_lastCreated == data->windowId)
            s_lastCreated = 0;
        SDL_DestroyWindow(data->window);
    }
    data->window = nullptr;
    data->windowId = 0;
}

void Present(OsWindowData* data) {
    // Asked for on each call and not kept, because SDL makes the window surface invalid when the
    // window is resized.
    SDL_Surface* target = SDL_GetWindowSurface(data->window);
    if (!target)
        return;
    // The surface only wraps the record's pixels, so freeing it leaves them in place. The bitmap
    // can be up to 3 pixels wider and higher than the window; the blit clips that margin.
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
        data->pixels, int(data->bitmapWidth), int(data->bitmapHeight), 24,
        int(data->bitmapWidth * 3), SDL_PIXELFORMAT_BGR24);
    if (!source)
        return;
    SDL_BlitSurface(source, nullptr, target, nullptr);
    SDL_FreeSurface(source);
    SDL_UpdateWindowSurface(data->window);
}

// Fills the bitmap with the face colour, lets the owner draw over it and shows the result. The
// painting flag makes a Redraw from within OnPaint return at once.
void Paint(OsWindowData* data) {
    if (data->painting || !data->window)
        return;  // no nested paint
    int width = 0, height = 0;
    SDL_GetWindowSize(data->window, &width, &height);
    if (width < 1 || height < 1)
        return;
    // Both sides are rounded up to a multiple of 4: a width of 321 gives 324, and 320 stays 320.
    // OnPaint is given these rounded sizes, not those of the window.
    uint32_t bitmapWidth = (uint32_t(width) + 3) & ~3u;
    uint32_t bitmapHeight = (uint32_t(height) + 3) & ~3u;
    if (bitmapWidth != data->bitmapWidth || bitmapHeight != data->bitmapHeight) {
        FreeBitmap(data);
        data->pixels = static_cast<uint8_t*>(MEM_ALLOC(size_t(bitmapWidth) * bitmapHeight * 3, 0));
        data->bitmapWidth = bitmapWidth;
        data->bitmapHeight = bitmapHeight;
    }
    // The low byte of the colour goes first, to match the blue-first order of the bitmap;
    // BlendText splits its colours the same way.
    const uint8_t face[3] = {uint8_t(OS_DLG_FACE_COLOUR), uint8_t(OS_DLG_FACE_COLOUR >> 8),
                             uint8_t(OS_DLG_FACE_COLOUR >> 16)};
    size_t pixelCount = size_t(bitmapWidth) * bitmapHeight;
    for (size_t i = 0; i < pixelCount; ++i)
        std::memcpy(data->pixels + i * 3, face, 3);
    data->painting = true;
    data->owner->OnPaint(data->pixels, bitmapWidth, bitmapHeight);
    data->painting = false;
    // OnPaint may have closed the window, so it is tested again before anything is shown.
    if (data->window)
        Present(data);
}

// Reopens the fonts in place, so font ids held by the owner stay good, and resizes the window from
// its design size. The bitmap is left alone: the next Paint sees the new size and replaces it.
void ChangeDpi(OsWindowData* data, uint32_t dpi) {
    if (!dpi || dpi == data->dpi)
        return;
    data->dpi = dpi;
    for (FontRec& rec : data->fonts)
        OpenFont(rec, dpi);
    if (data->window)
        SDL_SetWindowSize(data->window, int(Scale(data->designWidth, dpi)),
                          int(Scale(data->designHeight, dpi)));
}

// Messages of one SDL event for a dialog window.
struct PendingMessages {
    OsQueuedMsg msgs[8];
    unsigned count;
};

// Called by the input layer for each message it makes of an event. Messages are only stored here,
// so the owner's code does not run inside that call; past the eighth they are dropped.
void CollectMessage(void* context, uintptr_t hwnd, uint32_t message, uint32_t wParam,
                    uint32_t lParam) {
    auto* pending = static_cast<PendingMessages*>(context);
    if (pending->count < 8)
        pending->msgs[pending->count++] = OsQueuedMsg{hwnd, message, wParam, lParam, nullptr};
}

bool IsPointerKind(uint32_t kind) {
    switch (kind) {
        case OS_MSG_MOUSE_DOWN:
        case OS_MSG_MOUSE_MOVE:
        case OS_MSG_MOUSE_UP:
        case OS_MSG_MOUSE_WHEEL:
        case OS_MSG_TOUCH_DOWN:
        case OS_MSG_TOUCH_MOVE:
        case OS_MSG_TOUCH_UP:
            return true;
        default:
            return false;
    }
}

// Translates one message and hands it to the owner. The payload belongs to this function, so it is
// freed after OnInput, and also when no window is left to receive it.
void Deliver(uint32_t windowId, const OsQueuedMsg& msg) {
    OsMsg osMsg{};
    if (!OsInputTranslate(msg, &osMsg))
        return;
    // Looked up by id for every message, because the owner may have closed the window while
    // handling an earlier message of the same event.
    OsWindowData* data = RecordOfWindow(windowId);
    if (!data) {
        if (osMsg.payload)
            MemFree(osMsg.payload);
        return;
    }
    if (IsPointerKind(osMsg.kind)) {
        osMsg.x = int32_t(uint32_t(osMsg.x) * OS_DLG_DEFAULT_DPI / data->dpi);
        osMsg.y = int32_t(uint32_t(osMsg.y) * OS_DLG_DEFAULT_DPI / data->dpi);
    }
    // The owner may close or delete its window in this call, so data is not used after it.
    data->owner->OnInput(osMsg);
    if (osMsg.payload)
        MemFree(osMsg.payload);
}

// Gives 0 for event types that belong to no window, which sends them to the game window's input
// layer.
uint32_t EventWindowId(const SDL_Event& event) {
    switch (event.type) {
        case SDL_WINDOWEVENT:
            return event.window.windowID;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            return event.key.windowID;
        case SDL_TEXTINPUT:
            return event.text.windowID;
        case SDL_TEXTEDITING:
            return event.edit.windowID;
        case SDL_MOUSEMOTION:
            return event.motion.windowID;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            return event.button.windowID;
        case SDL_MOUSEWHEEL:
            return event.wheel.windowID;
        default:
            if (s_timerEvent && event.type == s_timerEvent)
                return event.user.windowID;
            return 0;
    }
}

// Routes one event: ticks, expose and close are handled here for a dialog, and the rest goes
// through the input layer and Deliver.
void Dispatch(const SDL_Event& event) {
    uint32_t windowId = EventWindowId(event);
    OsWindowData* data = RecordOfWindow(windowId);
    if (!data) {
        // Not a dialog's: the game window's input layer takes it as usual.
        if (!(s_timerEvent && event.type == s_timerEvent)) {
            uint32_t quit = 0;
            OsInputSdlEvent(event, &quit);
            if (quit) {
                SDL_Event again = event;
                SDL_PushEvent(&again);  // the game's loop sees its quit later
            }
        }
        return;
    }
    if (event.type == s_timerEvent) {
        // Drops a tick that was queued before the timer was stopped or set again. If a tick of
        // generation 3 is waiting when KillTimer raises the count to 4, the two differ and nothing
        // is delivered.
        if (uint32_t(event.user.code) == data->timerGeneration && data->timer)
            Deliver(windowId, OsQueuedMsg{windowId, WM_TIMER, 1, 0, nullptr});
        return;
    }
    if (event.type == SDL_WINDOWEVENT) {
        switch (event.window.event) {
            case SDL_WINDOWEVENT_EXPOSED:
                Paint(data);
                return;
            case SDL_WINDOWEVENT_CLOSE:
                // Without a close box the title bar's button does nothing (the
                // dialog's own buttons end it).
                if (data->closeBox)
                    DestroyWindow(data);
                return;
            case SDL_WINDOWEVENT_DISPLAY_CHANGED:
                ChangeDpi(data, DisplayDpi(event.window.data1));
                // A repaint is queued rather than done here, so it comes through the loop after
                // the resize. The event itself still goes on to the input layer below.
                SDL_Event expose{};
                expose.type = SDL_WINDOWEVENT;
                expose.window.windowID = windowId;
                expose.window.event = SDL_WINDOWEVENT_EXPOSED;
                SDL_PushEvent(&expose);
                break;
        }
    }
    PendingMessages pending{};
    uint32_t quit = 0;
    OsInputSdlEventTo(event, &quit, CollectMessage, &pending);
    // The list is complete before the first delivery. WM_CLOSE is left out because closing is
    // settled above by the closeBox rule.
    for (unsigned i = 0; i < pending.count; ++i)
        if (pending.msgs[i].message != WM_CLOSE)
            Deliver(windowId, pending.msgs[i]);
}

// SDL calls this on its timer thread, so it touches no record: it unpacks the window id and
// generation from the parameter and queues an event, which Dispatch checks on the pumping thread.
// Returning the interval keeps the timer running.
uint32_t TimerTick(uint32_t interval, void* param) {
    uintptr_t packed = reinterpret_cast<uintptr_t>(param);
    SDL_Event event{};
    event.type = s_timerEvent;
    event.user.windowID = uint32_t(packed & 0xFFFFFFFFu);
    event.user.code = int32_t(uint32_t(packed >> 32));
    SDL_PushEvent(&event);
    return interval;
}

// Goes through SDL and not through the records, so the handle of any SDL window in the program
// works here, not only a dialog's.
SDL_Window* WindowOf(uintptr_t window) {
    if (!s_videoStarted || !window)
        return nullptr;
    return SDL_GetWindowFromID(uint32_t(window));
}

// The line that starts at text: its byte count up to the line end (a line
// feed, with the carriage return before it) or the end of the text.
size_t LineBytes(const char* text) {
    const char* end = std::strchr(text, '\n');
    size_t bytes = end ? size_t(end - text) : std::strlen(text);
    return bytes && text[bytes - 1] == '\r' ? bytes - 1 : bytes;
}

// Width in device pixels of the first bytes of text.
int PrefixWidth(TTF_Font* font, const char* text, size_t bytes) {
    char buffer[1024];
    if (bytes >= sizeof(buffer))
        bytes = sizeof(buffer) - 1;
    std::memcpy(buffer, text, bytes);
    buffer[bytes] = 0;
    int width = 0, height = 0;
    if (!bytes || TTF_SizeUTF8(font, buffer, &width, &height) != 0)
        return 0;
    return width;
}

// Steps over UTF-8 continuation bytes (10xxxxxx), so that a cut never falls inside a character
// that lies within the limit.
size_t NextCharBoundary(const char* text, size_t pos, size_t limit) {
    ++pos;
    while (pos < limit && (static_cast<unsigned char>(text[pos]) & 0xC0) == 0x80)
        ++pos;
    return pos;
}

// Where a line wider than width is cut: after the most characters that fit
// (at least one), moved back to after the last blank before it unless that
// would leave a single character or the cut already falls on a blank.
size_t WrapCut(TTF_Font* font, const char* text, size_t lineBytes, int width) {
    size_t first = NextCharBoundary(text, 0, lineBytes);
    size_t fit = first;
    for (size_t pos = first; pos < lineBytes;) {
        size_t next = NextCharBoundary(text, pos, lineBytes);
        if (PrefixWidth(font, text, next) > width)
            break;
        fit = next;
        pos = next;
    }
    if (fit >= lineBytes || text[fit] == ' ')
        return fit;
    // With "ab cd ef" and room for "ab c", fit is 4 and the walk back finds the blank at 2, so the
    // line is "ab". The index returned is that of the blank itself, which DrawText then skips.
    // Stopping at first keeps the cut above 0, so repeated calls move forward.
    for (size_t pos = fit; pos > first; --pos)
        if (text[pos - 1] == ' ')
            return pos - 1;
    return fit;
}

// Uses the rendered text only as a mask: its alpha is blended with the given colour and its own
// white is ignored. The clip is narrowed to the bitmap first, which keeps every write inside the
// pixels.
void BlendText(OsWindowData* data, SDL_Surface* surface, int x, int y, uint32_t colour,
               const OsRect& clip) {
    // Converted so that alpha is surely the top byte of each 32-bit pixel, whatever format the
    // renderer chose.
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(surface, SDL_PIXELFORMAT_ARGB8888, 0);
    if (!argb)
        return;
    const uint8_t rgb[3] = {uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16)};
    int left = clip.left > 0 ? clip.left : 0;
    int top = clip.top > 0 ? clip.top : 0;
    int right = clip.right < int(data->bitmapWidth) ? clip.right : int(data->bitmapWidth);
    int bottom = clip.bottom < int(data->bitmapHeight) ? clip.bottom : int(data->bitmapHeight);
    for (int row = 0; row < argb->h; ++row) {
        int py = y + row;
        if (py < top || py >= bottom)
            continue;
        const uint32_t* src = reinterpret_cast<const uint32_t*>(
            static_cast<const uint8_t*>(argb->pixels) + row * argb->pitch);
        for (int col = 0; col < argb->w; ++col) {
            int px = x + col;
            if (px < left || px >= right)
                continue;
            uint32_t alpha = src[col] >> 24;
            if (!alpha)
                continue;
            uint8_t* dst = data->pixels + (size_t(py) * data->bitmapWidth + size_t(px)) * 3;
            // Adding 128 rounds to nearest: 200 under a colour of 100 at alpha 128 gives 38328 /
            // 255 = 150. Alpha 255 gives exactly the colour.
            for (int c = 0; c < 3; ++c)
                dst[c] = uint8_t((dst[c] * (255 - alpha) + rgb[c] * alpha + 128) / 255);
        }
    }
    SDL_FreeSurface(argb);
}

}  // namespace

// ---------------------------------------------------------------------------
// Video start-up

bool OsWindowVideoStartup(char* why, unsigned whyChars) {
    if (s_videoStarted)
        return true;
    const char* x11 = SDL_getenv("DISPLAY");
    const char* wayland = SDL_getenv("WAYLAND_DISPLAY");
    const char* named = SDL_getenv("SDL_VIDEODRIVER");
    if (!(x11 && x11[0]) && !(wayland && wayland[0]) && !(named && named[0])) {
        if (why && whyChars) {
            std::strncpy(why, "no display is available (DISPLAY and WAYLAND_DISPLAY are not set)",
                         whyChars - 1);
            // strncpy writes no terminator when the text fills the buffer.
            why[whyChars - 1] = 0;
        }
        return false;
    }
    // The program handles its own signals; a dialog's window closing is not
    // a request to quit the program.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS) != 0) {
        if (why && whyChars) {
            std::strncpy(why, SDL_GetError(), whyChars - 1);
            why[whyChars - 1] = 0;
        }
        return false;
    }
    // SDL falls back on its invisible drivers when there is no display; a
    // window there is only wanted when asked for by name (tests).
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    bool invisible = driver && (!SDL_strcmp(driver, "offscreen") || !SDL_strcmp(driver, "dummy") ||
                                !SDL_strcmp(driver, "evdev"));
    // The driver SDL really chose is compared with the one asked for; on a mismatch the subsystems
    // just started are stopped again.
    if (invisible && !(asked && !SDL_strcasecmp(asked, driver))) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS);
        if (why && whyChars) {
            std::strncpy(why, "no display is available (DISPLAY and WAYLAND_DISPLAY are not set)",
                         whyChars - 1);
            why[whyChars - 1] = 0;
        }
        return false;
    }
    if (!TTF_WasInit()) {
        if (TTF_Init() == 0)
            s_ttfStarted = true;
        else
            LogMsg(LOG_ERROR, "Dialog text is not available: %s", TTF_GetError());
    }
    // Registered once and kept through a shutdown and restart, since SDL has no call to give an
    // event type back.
    if (!s_timerEvent) {
        uint32_t type = SDL_RegisterEvents(1);
        s_timerEvent = type == uint32_t(-1) ? 0 : type;
    }
    s_videoStarted = true;
    return true;
}

bool OsWindowVideoIsStarted() {
    return s_videoStarted;
}

// The order matters: fonts are closed before TTF_Quit, and windows and timers go before the video
// subsystem. The records stay, so their owners can still call their methods and delete them later.
void OsWindowVideoShutdown() {
    if (!s_videoStarted)
        return;
    // A dialog still alive loses its window and fonts (its font ids stay,
    // without a face), which SDL and the font library would otherwise free
    // under it.
    for (OsWindowData* data : s_records) {
        if (!data)
            continue;
        ASSERT_TEXT(!data->painting, "the video stops outside a paint");
        for (unsigned i = data->fonts.Count(); i-- > 0;)
            CloseFont(data->fonts[i]);
        DestroyWindow(data);
    }
    s_lastCreated = 0;
    if (s_ttfStarted) {
        TTF_Quit();
        s_ttfStarted = false;
    }
    // SDL counts starts per subsystem, so the flags have to match those of the start-up; other
    // users of SDL in the program keep theirs.
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_TIMER | SDL_INIT_EVENTS);
    s_videoStarted = false;
    // Only SDL_Quit closes the desktop bus connections the video drivers
    // opened (screen saver, input methods): once no part of SDL is in use.
    if (!SDL_WasInit(SDL_INIT_EVERYTHING))
        SDL_Quit();
}

// ---------------------------------------------------------------------------
// COsWindow

COsWindow::COsWindow(const char* title, uint32_t designWidth, uint32_t designHeight,
                     bool closeBox) {
    // The parentheses zero the plain fields, so the window, timer and bitmap start out as absent.
    OsWindowData* data = new OsWindowData();
    if (s_freeRecords.Count()) {
        // The most recently freed index is taken first. The record is entered before the video
        // starts, so an object whose window could not be made still answers every call, with
        // HasWindow false.
        m_index = s_freeRecords.Top();
        s_freeRecords.SetCount(s_freeRecords.Count() - 1);
        s_records[m_index] = data;
    } else {
        m_index = s_records.Add(data);
    }
    data->owner = this;
    data->designWidth = designWidth;
    data->designHeight = designHeight;
    data->closeBox = closeBox;
    data->dpi = OS_DLG_DEFAULT_DPI;
    char why[256];
    if (!OsWindowVideoStartup(why, sizeof(why))) {
        LOG_THROTTLED(LOG_ERROR, "No dialog window: %s", why);
        return;
    }
    // Display 0 gives the dpi because the window is centred on it.
    data->dpi = DisplayDpi(0);
    int width = int(Scale(designWidth, data->dpi));
    int height = int(Scale(designHeight, data->dpi));
    data->window =
        SDL_CreateWindow(title ? title : "", SDL_WINDOWPOS_CENTERED_DISPLAY(0),
                         SDL_WINDOWPOS_CENTERED_DISPLAY(0), width, height, SDL_WINDOW_SHOWN);
    if (!data->window) {
        LogMsg(LOG_ERROR, "The dialog window could not be created: %s", SDL_GetError());
        return;
    }
    data->windowId = SDL_GetWindowID(data->window);
    s_lastCreated = data->windowId;
}

// Must not run during this window's OnPaint. The index goes to the free list, and when all indices
// are free both arrays are replaced by empty ones to release their memory.
COsWindow::~COsWindow() {
    OsWindowData* data = Record(m_index);
    ASSERT_TEXT(data && data->owner == this, "a window record per owner");
    ASSERT_TEXT(!data->painting, "!data->memDc");
    for (unsigned i = data->fonts.Count(); i-- > 0;)
        CloseFont(data->fonts[i]);
    DestroyWindow(data);
    FreeBitmap(data);
    delete data;
    s_records[m_index] = nullptr;
    s_freeRecords.Add(m_index);
    if (s_freeRecords.Count() == s_records.Count()) {
        s_records.SetCount(0);
        s_freeRecords.SetCount(0);
        s_records = TArray<OsWindowData*>();
        s_freeRecords = TArray<unsigned>();
    }
}

bool COsWindow::HasWindow() const {
    return Record(m_index)->window != nullptr;
}

uintptr_t COsWindow::GetHandle() const {
    return Record(m_index)->windowId;
}

uint32_t COsWindow::GetDpi() const {
    return Record(m_index)->dpi;
}

uint32_t COsWindow::GetDesignWidth() const {
    return Record(m_index)->designWidth;
}

uint32_t COsWindow::GetDesignHeight() const {
    return Record(m_index)->designHeight;
}

void COsWindow::SetDesignSize(uint32_t designWidth, uint32_t designHeight) {
    OsWindowData* data = Record(m_index);
    data->designWidth = designWidth;
    data->designHeight = designHeight;
    if (data->window)
        SDL_SetWindowSize(data->window, int(Scale(designWidth, data->dpi)),
                          int(Scale(designHeight, data->dpi)));
}

void COsWindow::SetTitle(const char* title) {
    OsWindowData* data = Record(m_index);
    if (data->window)
        SDL_SetWindowTitle(data->window, title ? title : "");
}

// Leaves the object usable: its sizes, fonts and dpi can still be read, and deleting it later is
// still the owner's task.
void COsWindow::Close() {
    DestroyWindow(Record(m_index));
}

void COsWindow::SetTimer(uint32_t ms) {
    OsWindowData* data = Record(m_index);
    if (!data->window)
        return;
    if (data->timer)
        SDL_RemoveTimer(data->timer);
    ++data->timerGeneration;
    // Both numbers travel in the pointer itself, so nothing has to outlive the timer: window 5
    // with generation 2 becomes 0x200000005. This needs 64-bit pointers.
    uintptr_t packed = uintptr_t(data->windowId) | uintptr_t(data->timerGeneration) << 32;
    // 0 is raised to 1 because TimerTick returns its interval, and SDL ends a timer whose callback
    // returns 0.
    data->timer = SDL_AddTimer(ms ? ms : 1, TimerTick, reinterpret_cast<void*>(packed));
}

void COsWindow::KillTimer() {
    OsWindowData* data = Record(m_index);
    if (data->timer)
        SDL_RemoveTimer(data->timer);
    data->timer = 0;
    ++data->timerGeneration;  // a tick already queued is dropped
}

void COsWindow::Redraw() {
    OsWindowData* data = Record(m_index);
    if (data->window)
        Paint(data);
}

// Returns the id for the other font calls, even if no face could be opened. Ids are positions in
// the list, which is never shortened while the window object lives.
uint32_t COsWindow::AddFont(int32_t designHeight, bool bold, bool underline) {
    OsWindowData* data = Record(m_index);
    FontRec rec = {nullptr, nullptr, designHeight, bold, underline};
    OpenFont(rec, data->dpi);
    return data->fonts.Add(rec);
}

// The height in design units without its sign, or 0 for an unknown id.
uint32_t COsWindow::GetFontHeight(uint32_t font) const {
    const OsWindowData* data = Record(m_index);
    if (font >= data->fonts.Count())
        return 0;
    int32_t height = data->fonts[font].designHeight;
    return uint32_t(height < 0 ? -height : height);
}

uint32_t COsWindow::GetLineGap(uint32_t font) const {
    uint32_t height = GetFontHeight(font);
    if (OsGetCodePageClass() == 0 || OsGetUserLanguage() == 0)
        return 0;
    // In design units: heights up to 11 give 1, 12 to 17 give 2, and larger ones 3.
    return height <= 11 ? 1 : height <= 17 ? 2 : 3;
}

// Works only inside OnPaint and gives 0 otherwise. The device width is turned back into design
// units and rounded down: 151 pixels at one and a half times the default dpi give 100.
uint32_t COsWindow::MeasureText(uint32_t font, const char* text) const {
    const OsWindowData* data = Record(m_index);
    if (!data->painting || font >= data->fonts.Count() || !text)
        return 0;
    size_t bytes = std::strlen(text);
    TTF_Font* face = FontFor(data->fonts[font], text, bytes);
    if (!face)
        return 0;
    return uint32_t(uint64_t(PrefixWidth(face, text, bytes)) * OS_DLG_DEFAULT_DPI / data->dpi);
}

// Draws one line, and through next gives the place where the following one starts, so a caller can
// loop until it reaches the end of the text. An early return leaves next at text itself.
void COsWindow::DrawText(uint32_t font, uint32_t colour, const OsRect& rect, uint32_t flags,
                         const char* text, const char** next) {
    OsWindowData* data = Record(m_index);
    if (next)
        *next = text;
    if (!text || !data->painting || font >= data->fonts.Count())
        return;
    size_t lineBytes = LineBytes(text);
    TTF_Font* face = FontFor(data->fonts[font], text, lineBytes);
    OsRect device = {ScaleSigned(rect.left, data->dpi), ScaleSigned(rect.top, data->dpi),
                     ScaleSigned(rect.right, data->dpi), ScaleSigned(rect.bottom, data->dpi)};
    size_t cut = lineBytes;
    if (face && (flags & OS_TEXT_WRAP) &&
        PrefixWidth(face, text, lineBytes) > device.right - device.left)
        cut = WrapCut(face, text, lineBytes, device.right - device.left);
    // Computed before the face is tested, so the caller moves on even when nothing can be drawn.
    // After the cut, blanks and one line end are skipped: for "ab \r\ncd" the cut is 3 and next
    // points to "cd". An empty line draws nothing but still passes its line end.
    if (next) {
        const char* rest = text + cut;
        while (*rest == ' ')
            ++rest;
        if (rest[0] == '\r' && rest[1] == '\n')
            ++rest;
        if (*rest == '\n')
            ++rest;
        *next = rest;
    }
    if (!face || !cut)
        return;
    char line[1024];
    size_t bytes = cut < sizeof(line) ? cut : sizeof(line) - 1;
    std::memcpy(line, text, bytes);
    line[bytes] = 0;
    // BlendText reads only the alpha and applies the real colour itself.
    SDL_Color white = {255, 255, 255, 255};
    SDL_Surface* surface = TTF_RenderUTF8_Blended(face, line, white);
    if (!surface)
        return;
    int x = device.left;
    if (flags & OS_TEXT_RIGHT)
        x = device.right - surface->w;
    else if (flags & OS_TEXT_CENTRE)
        x = device.left + (device.right - device.left - surface->w) / 2;
    int fontHeight = int(Scale(GetFontHeight(font), data->dpi));
    int y = device.top;
    if (flags & OS_TEXT_BOTTOM)
        y = device.bottom - fontHeight;
    else if ((flags & OS_TEXT_VCENTRE) && device.bottom - device.top > fontHeight)
        y = device.top + (device.bottom - device.top - fontHeight) / 2;
    // The em box sits below the font's ascent line: start the surface so
    // that the em box, not the whole cell, takes the computed place.
    y -= (TTF_FontHeight(face) - fontHeight) / 2;
    OsRect clip = {0, 0, int32_t(data->bitmapWidth), int32_t(data->bitmapHeight)};
    // Unwrapped text is cut at its rectangle; wrapped text may run over it and is limited only by
    // the bitmap.
    if (!(flags & OS_TEXT_WRAP))
        clip = device;
    BlendText(data, surface, x, y, colour, clip);
    SDL_FreeSurface(surface);
}

// ---------------------------------------------------------------------------
// Pump and helpers

bool OsWindowPump(bool wait) {
    bool any = false;
    for (OsWindowData* data : s_records)
        any = any || (data && data->window);
    if (!any)
        return false;
    SDL_Event event;
    if (!SDL_PollEvent(&event)) {
        // Walked by index with the count read each time, because OnIdle may create or delete
        // dialogs, and that can move or release the array.
        for (unsigned i = 0; i < s_records.Count(); ++i) {
            OsWindowData* data = s_records[i];
            if (data && data->window)
                data->owner->OnIdle();
        }
        if (!wait)
            return true;
        if (!SDL_WaitEvent(&event))
            return true;
    }
    Dispatch(event);
    return true;
}

uintptr_t OsWindowGetLastCreated() {
    return s_lastCreated;
}

// The size of display 0, or 0 by 0 when the video is not started or the query fails.
void OsGetScreenSize(int32_t* width, int32_t* height) {
    *width = *height = 0;
    SDL_DisplayMode mode;
    if (s_videoStarted && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        *width = mode.w;
        *height = mode.h;
    }
}

void OsWindowCentre(uintptr_t window) {
    SDL_Window* sdl = WindowOf(window);
    if (!sdl)
        return;
    int32_t screenWidth, screenHeight;
    OsGetScreenSize(&screenWidth, &screenHeight);
    int width, height;
    SDL_GetWindowSize(sdl, &width, &height);
    int x = (screenWidth - width) / 2;
    int y = (screenHeight - height) / 2;
    // A window larger than the screen starts at the edge, so its title bar stays in reach: a width
    // of 1000 on 800 would otherwise give -100.
    if (x < 0)
        x = 0;
    if (y < 0)
        y = 0;
    SDL_SetWindowPosition(sdl, x, y);
}

// Gives 1 before the video starts, as no display can be asked then, unless a test dpi is set.
float OsGetDpiScale() {
    if (!s_videoStarted && !s_testDpi)
        return 1.0f;
    return float(DisplayDpi(0)) / float(OS_DLG_DEFAULT_DPI);
}

// Returns true only if this call asked for the change; a window already minimized gives false.
bool OsWindowMinimize(uintptr_t window) {
    SDL_Window* sdl = WindowOf(window);
    if (!sdl || (SDL_GetWindowFlags(sdl) & SDL_WINDOW_MINIMIZED))
        return false;
    SDL_MinimizeWindow(sdl);
    return true;
}

bool OsWindowRestore(uintptr_t window) {
    SDL_Window* sdl = WindowOf(window);
    if (!sdl)
        return false;
    SDL_RestoreWindow(sdl);
    return true;
}

// Windows already open keep their dpi until a display change is handled; 0 goes back to the real
// displays.
void OsWindowSetTestDpi(uint32_t dpi) {
    s_testDpi = dpi;
}

// Takes effect for fonts opened from now on, including those reopened by a dpi change. Null goes
// back to the built-in paths.
void OsWindowSetFontFiles(const OsWindowFontFiles* files) {
    s_fontFiles = files ? *files : OsWindowFontFiles{};
}
