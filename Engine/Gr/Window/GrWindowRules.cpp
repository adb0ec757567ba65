// The render window's rules that need no window: the placement of the
// windowed modes and the pixels of custom cursors.
#include "Engine/Gr/Window/GrWindow.h"

#include "Engine/Gr/Img/ImgFmt.h"

#include <algorithm>
#include <cstring>

// Computes window rectangles and cursor pixels from the arguments alone, without state or SDL
// calls. CGrWindow's Place gathers the display's rectangles for the first, and its SetCursorImage
// copies the second's result into an SDL surface.
GrWindowRect GrWindowPlaceRect(const GrWindowPlacement& placement, const GrWindowRect& wanted,
                               bool defaultPosition) {
    const GrWindowRect& work = placement.monitorWork;
    switch (placement.style) {
        case GR_WINDOW_PLACE_WORK_AREA:
            return work;
        case GR_WINDOW_PLACE_MONITOR:
            return placement.monitor;
        default:
            break;
    }
    int32_t margin = placement.topMargin;
    int32_t width = std::min(wanted.Width(), std::max(placement.desktopWork.Width(), work.Width()));
    // With a work area 1040 high and a margin of 30, a wanted height of 1200 becomes 1010.
    int32_t height = std::min(wanted.Height(), work.Height() - margin);
    width = std::max(width, 0);
    height = std::max(height, 0);
    int32_t left = wanted.left;
    int32_t top = wanted.top;
    if (defaultPosition) {
        left = work.left;
        top = work.top + margin;
    } else {
        // std::clamp needs a low bound no greater than the high one, hence the inner std::max.
        top = std::clamp(top, work.top + margin, std::max(work.top + margin, work.bottom));
        if (placement.hasMonitor) {
            // For a work area from 0 to 1920, margin 30 and width 800, left stays within -770 to
            // 1890, which leaves 30 pixels showing at either side.
            int32_t low = work.left + margin - width;
            left = std::clamp(left, low, std::max(low, work.right - margin));
        }
    }
    return {left, top, left + width, top + height};
}

bool GrWindowCursorPixels(uint32_t format, const void* bits, const uint8_t* alpha,
                          uint32_t out[GR_WINDOW_CURSOR_PIXELS]) {
    if (format != GR_FORMAT_ARGB8888 && format != GR_FORMAT_RGB565)
        return false;
    for (uint32_t i = 0; i < GR_WINDOW_CURSOR_PIXELS; ++i) {
        uint32_t rgb;
        if (format == GR_FORMAT_ARGB8888) {
            std::memcpy(&rgb, static_cast<const uint8_t*>(bits) + 4 * i, 4);
            rgb &= 0xFFFFFF;
        } else {
            uint16_t pixel;
            std::memcpy(&pixel, static_cast<const uint8_t*>(bits) + 2 * i, 2);
            uint32_t r = (pixel >> 11) & 0x1F, g = (pixel >> 5) & 0x3F, b = pixel & 0x1F;
            // Repeating the top bits in the low ones stretches the range fully: 31 becomes 248 | 7
            // = 255.
            rgb = ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
        }
        out[i] = (alpha[i] < 128 ? 0u : 0xFF000000u) | rgb;
    }
    return true;
}
