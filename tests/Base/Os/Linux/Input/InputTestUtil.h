// Shared set-up of the input tests: SDL with its dummy video driver (no
// display needed) and one hidden window, started by the first use in a test
// and ended by SdlStop in the fixture's TearDown, so the next test finds SDL
// as a fresh process has it; fake window operations that record their calls.
#pragma once

#include "Base/Os/Linux/Input/InputInternal.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace InputTest {

struct SdlSession {
    bool started = false;
    SDL_Window* window = nullptr;
    std::optional<std::string> driver;  // SDL_VIDEODRIVER before the start
};

inline SdlSession& Session() {
    static SdlSession s_session;
    return s_session;
}

// The test window (640 x 480 at 100, 200).
inline SDL_Window* SdlStart() {
    SdlSession& session = Session();
    if (session.started)
        return session.window;
    session.started = true;
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    session.driver = driver ? std::optional<std::string>(driver) : std::nullopt;
    SDL_setenv("SDL_VIDEODRIVER", "dummy", 1);
    SDL_SetHint(SDL_HINT_JOYSTICK_HIDAPI, "0");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        ADD_FAILURE() << SDL_GetError();
    EXPECT_TRUE(OsInputStartup());
    session.window = SDL_CreateWindow("input test", 100, 200, 640, 480, SDL_WINDOW_HIDDEN);
    EXPECT_NE(session.window, nullptr) << SDL_GetError();
    return session.window;
}

// Ends what SdlStart started (nothing when it did not run): the window, the
// input layer and SDL's video, with SDL_VIDEODRIVER put back.
inline void SdlStop() {
    SdlSession& session = Session();
    if (!session.started)
        return;
    if (session.window)
        SDL_DestroyWindow(session.window);
    OsInputReset();
    OsInputShutdown();
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    if (session.driver)
        setenv("SDL_VIDEODRIVER", session.driver->c_str(), 1);
    else
        unsetenv("SDL_VIDEODRIVER");
    session = SdlSession{};
}

inline uint32_t WindowId() {
    return SDL_GetWindowID(SdlStart());
}

// Empties SDL's queue and the input layer.
inline void Drain() {
    SdlStart();
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    OsInputReset();
}

// Pumps every waiting event; returns whether a quit was reported.
inline bool PumpAll() {
    uint32_t quit = 0;
    while (OsInputPump(&quit)) {
    }
    return quit != 0;
}

inline std::vector<OsMsg> ReadAll() {
    std::vector<OsMsg> records;
    OsMsg record{};
    while (OsInputGetMsg(&record)) {
        records.push_back(record);
        record = OsMsg{};
    }
    return records;
}

// Fake window operations: screen = client + (100, 200) for window 1..98.
struct FakeWindow {
    static inline int destroyCount = 0;
    static inline uintptr_t destroyed = 0;
    static inline int captureCount = 0;
    static inline int releaseCount = 0;
    static inline int trackCount = 0;

    static void Reset() {
        destroyCount = captureCount = releaseCount = trackCount = 0;
        destroyed = 0;
    }
    static void Destroy(uintptr_t hwnd) {
        ++destroyCount;
        destroyed = hwnd;
    }
    static void Capture(uintptr_t) {
        ++captureCount;
    }
    static void Release() {
        ++releaseCount;
    }
    static bool Track(uintptr_t) {
        ++trackCount;
        return true;
    }
    static bool ScreenToClient(uintptr_t hwnd, int32_t* x, int32_t* y) {
        if (hwnd == 0 || hwnd >= 99)
            return false;
        *x -= 100;
        *y -= 200;
        return true;
    }
    static const OsInputWindowOps* Ops() {
        static const OsInputWindowOps s_ops = {Destroy, Capture, Release, Track, ScreenToClient};
        return &s_ops;
    }
};

inline uint32_t Pack(int32_t low, int32_t high) {
    return (static_cast<uint32_t>(low) & 0xFFFF) | (static_cast<uint32_t>(high) << 16);
}

}  // namespace InputTest
