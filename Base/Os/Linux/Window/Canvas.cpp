// The rasteriser of self-drawn dialogs (Base/Os/Dlg.h): fills, frames,
// focus dots and bevels on a dialog's bitmap, every write clipped to it.
#include "Base/Os/Dlg.h"

namespace {

// Draws in design units onto a bitmap of packed three-byte pixels. Rectangles are scaled edge by
// edge into a Span of device pixels, ForEach walks the part that lies on the canvas, and Put
// blends each pixel by the colour's alpha. Scaling truncates toward zero, and a design size of
// zero gives zero. Text takes another path: it picks a font slot and hands unscaled rectangles to
// the canvas's window. No state is kept between calls.
int64_t ScaleAxis(int32_t value, uint32_t device, uint32_t design) {
    if (!design)
        return 0;
    return int64_t(value) * int64_t(device) / int64_t(design);
}

// A rectangle in device pixels with its clipped span.
struct Span {
    int64_t left, top, width, height;
};

Span Device(const DlgCanvas& canvas, const OsRect& rect) {
    // Edges are scaled rather than sizes, so neighbours that share an edge still meet. At 150
    // device to 100 design pixels, 0..5 and 5..10 become 0..7 and 7..15. Inverted rectangles end
    // up with zero size.
    int64_t left = ScaleAxis(rect.left, canvas.deviceWidth, canvas.designWidth);
    int64_t top = ScaleAxis(rect.top, canvas.deviceHeight, canvas.designHeight);
    int64_t right = ScaleAxis(rect.right, canvas.deviceWidth, canvas.designWidth);
    int64_t bottom = ScaleAxis(rect.bottom, canvas.deviceHeight, canvas.designHeight);
    return Span{left, top, right > left ? right - left : 0, bottom > top ? bottom - top : 0};
}

// Blends the colour into the pixel at (x, y) relative to the span, when it
// lies on the canvas.
void Put(const DlgCanvas& canvas, const Span& span, int64_t x, int64_t y, uint32_t colour) {
    int64_t px = span.left + x;
    int64_t py = span.top + y;
    // CanvasFocusDots calls this without going through ForEach, so the bounds check here is what
    // keeps its dots on the bitmap.
    if (px < 0 || py < 0 || px >= int64_t(canvas.deviceWidth) || py >= int64_t(canvas.deviceHeight))
        return;
    CanvasBlendPixel(canvas.pixels + (size_t(py) * canvas.deviceWidth + size_t(px)) * 3, colour);
}

// The span's rows and columns [x0, x1) × [y0, y1), clipped to the canvas.
template <class Proc>
void ForEach(const DlgCanvas& canvas, const Span& span, int64_t x0, int64_t x1, int64_t y0,
             int64_t y1, Proc proc) {
    // Coordinates are relative to the span: with left at -5, columns 0 to 4 are off the canvas and
    // the loop starts at 5. Clipping the bounds first means a huge rectangle costs only its
    // visible pixels.
    int64_t minX = -span.left > 0 ? -span.left : 0;
    int64_t minY = -span.top > 0 ? -span.top : 0;
    int64_t maxX = int64_t(canvas.deviceWidth) - span.left;
    int64_t maxY = int64_t(canvas.deviceHeight) - span.top;
    x0 = x0 > minX ? x0 : minX;
    y0 = y0 > minY ? y0 : minY;
    x1 = x1 < maxX ? x1 : maxX;
    y1 = y1 < maxY ? y1 : maxY;
    for (int64_t y = y0; y < y1; ++y)
        for (int64_t x = x0; x < x1; ++x)
            proc(x, y);
}

uint8_t Clamp(int32_t value) {
    return uint8_t(value < 0 ? 0 : value > 255 ? 255 : value);
}

// Adds the delta to each colour channel and keeps alpha: 0xFF808080 with 64 becomes 0xFFC0C0C0.
// Clamping stops a channel from spilling into its neighbour.
uint32_t Shift(uint32_t colour, int32_t delta) {
    return (colour & 0xFF000000u) | uint32_t(Clamp(int32_t((colour >> 16) & 0xFF) + delta)) << 16 |
           uint32_t(Clamp(int32_t((colour >> 8) & 0xFF) + delta)) << 8 |
           uint32_t(Clamp(int32_t(colour & 0xFF) + delta));
}

uint32_t Halve(uint32_t colour) {
    // The mask drops the bit that the shift moves in from the channel above.
    return (colour & 0xFF000000u) | ((colour >> 1) & 0x007F7F7Fu);
}

}  // namespace

OsRect CanvasScale(const DlgCanvas& canvas, const OsRect& rect) {
    return OsRect{int32_t(ScaleAxis(rect.left, canvas.deviceWidth, canvas.designWidth)),
                  int32_t(ScaleAxis(rect.top, canvas.deviceHeight, canvas.designHeight)),
                  int32_t(ScaleAxis(rect.right, canvas.deviceWidth, canvas.designWidth)),
                  int32_t(ScaleAxis(rect.bottom, canvas.deviceHeight, canvas.designHeight))};
}

int32_t CanvasScaleWidth(const DlgCanvas& canvas, int32_t width) {
    // Uses the horizontal ratio whatever the direction of the edge, so all four sides of a frame
    // or bevel get the same thickness.
    return int32_t(ScaleAxis(width, canvas.deviceWidth, canvas.designWidth));
}

// Stores the colour's low byte first. Alpha 255 replaces the pixel and 0 leaves it as it was.
// Adding 128 rounds the division: channel 1 at alpha 128 over 0 gives 256 / 255 = 1, not 0.
void CanvasBlendPixel(uint8_t* pixel, uint32_t colour) {
    uint32_t alpha = colour >> 24;
    const uint32_t channel[3] = {colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF};
    for (int i = 0; i < 3; ++i)
        pixel[i] = uint8_t((pixel[i] * (255 - alpha) + channel[i] * alpha + 128) / 255);
}

void CanvasFill(const DlgCanvas& canvas, uint32_t colour, const OsRect& rect) {
    Span span = Device(canvas, rect);
    ForEach(canvas, span, 0, span.width, 0, span.height,
            [&](int64_t x, int64_t y) { Put(canvas, span, x, y, colour); });
}

void CanvasFrame(const DlgCanvas& canvas, uint32_t colour, const OsRect& rect, uint32_t width) {
    Span span = Device(canvas, rect);
    int64_t w = CanvasScaleWidth(canvas, int32_t(width));
    // Each pixel once, even where the strips meet or overlap.
    ForEach(canvas, span, 0, span.width, 0, span.height, [&](int64_t x, int64_t y) {
        // One test over the whole area, rather than four fills, because a translucent colour
        // blended twice would show at the corners.
        if (y < w || y >= span.height - w || x < w || x >= span.width - w)
            Put(canvas, span, x, y, colour);
    });
}

void CanvasFocusDots(const DlgCanvas& canvas, uint32_t colour, const OsRect& rect) {
    Span span = Device(canvas, rect);
    int64_t W = span.width, H = span.height;
    if (!W || !H)
        return;
    // Every second pixel between the corners: a width of 8 puts dots at 1, 3 and 5. The dots are
    // single device pixels at any scale.
    for (int64_t x = 1; x < W - 1; x += 2) {
        Put(canvas, span, x, 0, colour);
        // With a height of 1 the top and bottom rows coincide, and the dot would be blended twice.
        if (H > 1)
            Put(canvas, span, x, H - 1, colour);
    }
    for (int64_t y = 1; y < H - 1; y += 2) {
        Put(canvas, span, 0, y, colour);
        if (W > 1)
            Put(canvas, span, W - 1, y, colour);
    }
}

void CanvasFillBevel(const DlgCanvas& canvas, uint32_t colour, const OsRect& rect, uint32_t tl,
                     uint32_t br, int32_t lightDelta, int32_t darkDelta) {
    Span span = Device(canvas, rect);
    int64_t W = span.width, H = span.height;
    // Both thicknesses may be 0; then only the inside is drawn, over the full span, and the call
    // acts as a plain fill.
    int64_t t = CanvasScaleWidth(canvas, int32_t(tl));
    int64_t b = CanvasScaleWidth(canvas, int32_t(br));
    uint32_t light = Shift(colour, lightDelta);
    uint32_t dark = Shift(colour, darkDelta);
    uint32_t shadow = Halve(dark);
    auto put = [&](uint32_t c) {
        return [&canvas, &span, c](int64_t x, int64_t y) { Put(canvas, span, x, y, c); };
    };
    // Left strip, then the top strip, then the inside.
    ForEach(canvas, span, 0, t, 0, b <= 1 ? H : H - (b - 1), put(light));
    ForEach(canvas, span, t, W - b, 0, t, put(light));
    ForEach(canvas, span, t, W - b, t, H - b, put(colour));
    // Bottom strip.
    if (b > 1) {
        ForEach(canvas, span, t, W - b, H - b, H - 1, put(dark));
        ForEach(canvas, span, t, W - b, H - 1, H, put(shadow));
    } else if (b == 1) {
        ForEach(canvas, span, t, W - b, H - 1, H, put(dark));
    }
    // Right strip, from the row above the top strip's last one.
    int64_t firstRow = t ? t - 1 : 0;
    if (b > 1) {
        ForEach(canvas, span, W - b, W - 1, firstRow, H - 1, put(dark));
        ForEach(canvas, span, W - b, W - 1, H - 1, H, put(shadow));
        ForEach(canvas, span, W - 1, W, firstRow, H, put(shadow));
    } else if (b == 1) {
        ForEach(canvas, span, W - 1, W, firstRow, H, put(dark));
    }
}

void CanvasDrawText(const DlgCanvas& canvas, uint32_t colour, const OsRect& rect,
                    uint32_t textFlags, const char* text) {
    if (!canvas.window || !text)
        return;
    uint32_t size = textFlags & DLG_TEXT_SIZE3   ? 3
                    : textFlags & DLG_TEXT_SIZE2 ? 2
                    : textFlags & DLG_TEXT_SIZE1 ? 1
                                                 : 0;
    // Fonts lie in threes per size: regular, bold, underlined. Underline wins over bold, so size 2
    // in bold is slot 2 * 3 + 1 = 7.
    uint32_t style = textFlags & DLG_TEXT_UNDERLINE ? 2 : textFlags & DLG_TEXT_BOLD ? 1 : 0;
    uint32_t slot = size * 3 + style;
    if (slot >= canvas.fontCount)
        return;
    uint32_t font = canvas.fonts[slot];
    uint32_t flags = textFlags & 0x1F;
    OsRect line = rect;
    const char* rest = text;
    canvas.window->DrawText(font, colour, line, flags, rest, &rest);
    if (!(textFlags & DLG_TEXT_WRAP))
        return;
    int32_t advance = int32_t(canvas.window->GetFontHeight(font) + canvas.window->GetLineGap(font));
    // Without a positive advance, line.top would never reach the bottom and the loop below might
    // not end.
    if (advance <= 0)
        return;
    while (rest && *rest) {
        line.top += advance;
        if (line.top >= line.bottom)
            break;
        canvas.window->DrawText(font, colour, line, flags, rest, &rest);
    }
}
