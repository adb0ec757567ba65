// Test helper: the dialog windows on SDL's dummy video driver, scripted
// input records for a self-drawn dialog, handed to its OnInput as the pump
// would (pointer positions in design pixels), and a dialog that keeps a
// copy of its last paint.
#pragma once

#include "Base/Os/Dlg.h"
#include "tests/TestUtil/ScopedEnv.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

// The dialog windows on SDL's dummy video driver (no display needed) for
// one test: Start names the driver and starts the video; Stop, or the
// destructor, stops the video and puts SDL_VIDEODRIVER back, so the next
// test finds the process as a fresh one has it.
class CDlgDummyVideo {
public:
    CDlgDummyVideo() = default;
    CDlgDummyVideo(const CDlgDummyVideo&) = delete;
    CDlgDummyVideo& operator=(const CDlgDummyVideo&) = delete;
    ~CDlgDummyVideo() {
        Stop();
    }
    // False, with the cause in why when given, when even the dummy driver
    // is not available.
    bool Start(std::string* why = nullptr) {
        if (!m_driver) {
            m_driver.emplace();
            m_driver->Set("SDL_VIDEODRIVER", "dummy");
        }
        char text[256] = "";
        bool started = OsWindowVideoStartup(text, sizeof(text));
        if (why)
            *why = text;
        return started;
    }
    void Stop() {
        if (!m_driver)
            return;
        OsWindowVideoShutdown();
        m_driver.reset();  // SDL_VIDEODRIVER as it was
    }

private:
    std::optional<CScopedEnv> m_driver;
};

inline OsMsg DlgMsg(uint32_t kind, uint32_t value, int32_t x = 0, int32_t y = 0,
                    uint32_t flags = 0) {
    OsMsg msg{};
    msg.kind = kind;
    msg.value = value;
    msg.x = x;
    msg.y = y;
    msg.flags = flags;
    return msg;
}

// A key pressed and released.
inline void DlgTap(COsWindow& dialog, uint32_t key) {
    dialog.OnInput(DlgMsg(OS_MSG_KEY_DOWN, key));
    dialog.OnInput(DlgMsg(OS_MSG_KEY_UP, key));
}

// A left click at (x, y); twice: the second click of a double click.
inline void DlgClick(COsWindow& dialog, int32_t x, int32_t y, bool twice = false) {
    dialog.OnInput(DlgMsg(OS_MSG_MOUSE_DOWN, OS_MOUSE_LEFT, x, y, twice ? 1 : 0));
    dialog.OnInput(DlgMsg(OS_MSG_MOUSE_UP, OS_MOUSE_LEFT, x, y));
}

// Typed characters (ASCII).
inline void DlgType(COsWindow& dialog, const std::string& text) {
    for (char c : text)
        dialog.OnInput(DlgMsg(OS_MSG_CHAR, uint8_t(c)));
}

// The dialog with its last paint kept: shot holds the device pixels (bytes
// blue, green, red), Redraw() paints.
template <class Dialog>
class TDlgCapture : public Dialog {
public:
    using Dialog::Dialog;
    void OnPaint(uint8_t* pixels, uint32_t bitmapWidth, uint32_t bitmapHeight) override {
        Dialog::OnPaint(pixels, bitmapWidth, bitmapHeight);
        shot.assign(pixels, pixels + size_t(bitmapWidth) * bitmapHeight * 3);
        width = bitmapWidth;
    }
    const uint8_t* At(int x, int y) const {
        return &shot[(size_t(y) * width + size_t(x)) * 3];
    }
    std::vector<uint8_t> shot;
    uint32_t width = 0;
};
