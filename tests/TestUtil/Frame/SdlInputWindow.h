// A window of SDL's dummy video driver with the OS input layer started on
// it, for tests that push SDL events through the input layer into a frame
// harness: Open in SetUp, Close in TearDown (safe after a failed Open), and
// Pump to turn the waiting SDL events into the input layer's records.
#pragma once

#include "Base/Os/Input.h"
#include "Base/Os/Linux/Input/InputInternal.h"
#include "tests/TestUtil/DlgInput.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

class CSdlInputWindow {
public:
    CSdlInputWindow() = default;
    CSdlInputWindow(const CSdlInputWindow&) = delete;
    CSdlInputWindow& operator=(const CSdlInputWindow&) = delete;
    ~CSdlInputWindow() {
        Close();
    }

    // False, with the cause in why, when the dummy driver is not available
    // (the test skips: no display in CI needs none, but a machine may lack
    // the driver) or when the input layer or the window failed (a failure
    // is recorded as well).
    bool Open(const char* title, std::string* why) {
        if (!m_video.Start(why))
            return false;
        if (!OsInputStartup()) {
            *why = "the OS input layer did not start";
            ADD_FAILURE() << *why;
            return false;
        }
        m_inputStarted = true;
        m_window = SDL_CreateWindow(title, 0, 0, 1024, 768, 0);
        if (!m_window) {
            *why = SDL_GetError();
            ADD_FAILURE() << "SDL_CreateWindow: " << *why;
            return false;
        }
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        OsInputReset();
        return true;
    }
    void Close() {
        if (m_window) {
            SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
            OsInputReset();
            SDL_DestroyWindow(m_window);
            m_window = nullptr;
        }
        if (m_inputStarted) {
            OsInputShutdown();
            m_inputStarted = false;
        }
        m_video.Stop();
    }
    bool IsOpen() const {
        return m_window != nullptr;
    }
    uint32_t Id() const {
        return SDL_GetWindowID(m_window);
    }

    // The waiting SDL events pumped as that many of the event loop's ticks
    // do; each record the input layer made handed to take, in order.
    void Pump(const std::function<void(const OsMsg&)>& take, int ticks = 1) {
        uint32_t quit = 0;
        for (int tick = 0; tick < ticks; ++tick) {
            for (int i = 0; i < 1000 && OsInputPump(&quit);)
                ++i;
        }
        OsMsg record{};  // a record without a payload leaves the field as it was
        while (OsInputGetMsg(&record)) {
            take(record);
            record = OsMsg{};
        }
    }

private:
    CDlgDummyVideo m_video;
    SDL_Window* m_window = nullptr;
    bool m_inputStarted = false;
};
