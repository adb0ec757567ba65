// Test helper: the dialog windows on SDL's dummy video driver, scripted
// input records for a self-drawn dialog, handed to its OnInput as the pump
// would (pointer positions in design pixels), and a dialog that keeps a
// copy of its last paint.
#pragma once

#include "Base/Os/Dlg.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

// Starts the dialog windows on SDL's dummy video driver (no display
// needed); false with the cause in why when even that is not available.
inline bool DlgStartDummyVideo(std::string* why) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    char text[256] = "";
    bool started = OsWindowVideoStartup(text, sizeof(text));
    *why = text;
    return started;
}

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
