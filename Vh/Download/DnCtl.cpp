// The download's self-drawn controls and its built-in pictures.
#include "Vh/Download/DnDlg.h"

#include "Base/Compress/Cmp.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Vh/Download/DnStb.h"

#include <algorithm>
#include <cstring>

namespace {

// Draws the download's controls into a canvas of three bytes per pixel and decodes the pictures
// they show. A control keeps its colours in m_words and its changing value in the base class's
// data, which Payload reads back as a 32-bit number, or 0 while fewer than four bytes are set.
// Controls that write pixels themselves convert m_rect with CanvasScale and go through
// ForEachPixel, which does the clipping; the others hand design rectangles to the Canvas
// functions. Pictures and images are expanded in the constructors, and a failure there leaves an
// empty state that Draw tests for.
uint32_t Payload(const CDlgCtl& ctl) {
    uint32_t value = 0;
    if (ctl.GetDataSize() >= sizeof(value))
        std::memcpy(&value, ctl.GetData(), sizeof(value));
    return value;
}

// Calls write(x, y, pixel) for every device pixel of the rectangle that lies
// on the canvas, x and y relative to the rectangle's top-left.
template <class F>
void ForEachPixel(const DlgCanvas& canvas, const OsRect& device, F&& write) {
    // Only the loop bounds are clipped, not the coordinates passed on: a rectangle with left = -5
    // starts at canvas column 0 and calls write with x = 5. A rectangle wholly outside the canvas
    // gives an empty loop.
    int32_t x0 = std::max(device.left, 0), y0 = std::max(device.top, 0);
    int32_t x1 = std::min(device.right, int32_t(canvas.deviceWidth));
    int32_t y1 = std::min(device.bottom, int32_t(canvas.deviceHeight));
    for (int32_t y = y0; y < y1; ++y) {
        uint8_t* row = canvas.pixels + (size_t(y) * canvas.deviceWidth + size_t(x0)) * 3;
        for (int32_t x = x0; x < x1; ++x, row += 3)
            write(x - device.left, y - device.top, row);
    }
}

void PutOpaque(uint8_t* pixel, uint32_t argb) {
    // The canvas stores blue, green, red. The alpha byte is dropped, so a caller must sort out
    // transparent pixels first.
    pixel[0] = uint8_t(argb);
    pixel[1] = uint8_t(argb >> 8);
    pixel[2] = uint8_t(argb >> 16);
}

// (c × α + p × (255 − α)) / 255 per channel, truncating.
void BlendTruncating(uint8_t* pixel, const uint32_t channel[4]) {
    uint32_t alpha = channel[3];
    // channel is in red, green, blue, alpha order while the pixel starts with blue, hence 2 - i.
    // Example: 200 over 100 at alpha 128 gives (25600 + 12700) / 255 = 150.
    for (unsigned i = 0; i < 3; ++i)
        pixel[i] = uint8_t((channel[2 - i] * alpha + pixel[i] * (255 - alpha)) / 255);
}

// The RGBA texel at (x, y) clamped to the image's edges.
void TexelClamped(const DnImage& image, int32_t x, int32_t y, uint32_t out[4]) {
    // Needs an image of at least 1 × 1, which DnImageDecode ensures. The clamp lets callers ask
    // for x + 1 in the last column and get that column again.
    x = std::clamp(x, 0, image.width - 1);
    y = std::clamp(y, 0, image.height - 1);
    const uint8_t* p = image.pixels + (size_t(y) * size_t(image.width) + size_t(x)) * 4;
    for (unsigned i = 0; i < 4; ++i)
        out[i] = p[i];
}

void Bilinear(const uint32_t c00[4], const uint32_t c10[4], const uint32_t c01[4],
              const uint32_t c11[4], float fx, float fy, uint32_t out[4]) {
    // With fx and fy between 0 and 1 the result stays between the smallest and largest corner, so
    // it still fits a byte. Alpha is interpolated like a colour.
    for (unsigned i = 0; i < 4; ++i) {
        float top = (1 - fx) * float(c00[i]) + fx * float(c10[i]);
        float bottom = (1 - fx) * float(c01[i]) + fx * float(c11[i]);
        out[i] = uint32_t((1 - fy) * top + fy * bottom);
    }
}

int32_t DeviceScale(const DlgCanvas& canvas) {
    // Whole-number scale of the canvas, the smaller of the two axes: a 1024 × 1080 canvas for a
    // 512 × 360 design gives min(2, 3) = 2. A canvas smaller than its design would give 0, which
    // is raised to 1 because callers divide by the result.
    int32_t sx = canvas.designWidth ? int32_t(canvas.deviceWidth / canvas.designWidth) : 1;
    int32_t sy = canvas.designHeight ? int32_t(canvas.deviceHeight / canvas.designHeight) : 1;
    return std::max(std::min(sx, sy), 1);
}

}  // namespace

// --- DXT1 ---------------------------------------------------------------------

static uint32_t Expand565(uint16_t c) {
    uint32_t r5 = (c >> 11) & 31, g6 = (c >> 5) & 63, b5 = c & 31;
    // The top bits are repeated in the low ones so that the full range is reached: 31 becomes 248
    // + 7 = 255, and 63 becomes 252 + 3 = 255.
    uint32_t r = r5 * 8 + r5 / 4, g = g6 * 4 + g6 / 16, b = b5 * 8 + b5 / 4;
    return 0xFF000000u | (r << 16) | (g << 8) | b;
}

// Weighted mean per channel, rounded to nearest by adding div / 2; wa + wb must equal div or a
// channel could spill into the next. 255 and 0 mixed 2:1 give (510 + 1) / 3 = 170.
static uint32_t CtlMix(uint32_t a, uint32_t b, uint32_t wa, uint32_t wb, uint32_t div) {
    uint32_t out = 0xFF000000u;
    for (unsigned shift = 0; shift < 24; shift += 8) {
        uint32_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
        out |= ((ca * wa + cb * wb + div / 2) / div) << shift;
    }
    return out;
}

void DnDecodeDxt1(const uint8_t block[8], uint32_t texels[16]) {
    uint16_t c0 = uint16_t(block[0] | block[1] << 8), c1 = uint16_t(block[2] | block[3] << 8);
    uint32_t palette[4] = {Expand565(c0), Expand565(c1), 0, 0};
    // The order of the two raw 16-bit colours selects the mode: a larger first colour means four
    // opaque colours, otherwise there are three and index 3 is transparent. Swapping the endpoints
    // therefore changes more than the indices.
    if (c1 < c0) {
        palette[2] = CtlMix(palette[0], palette[1], 2, 1, 3);
        palette[3] = CtlMix(palette[0], palette[1], 1, 2, 3);
    } else {
        palette[2] = CtlMix(palette[0], palette[1], 1, 1, 2);
        palette[3] = 0;  // transparent
    }
    uint32_t indices = uint32_t(block[4]) | uint32_t(block[5]) << 8 | uint32_t(block[6]) << 16 |
                       uint32_t(block[7]) << 24;
    // Two bits per texel, lowest bits first, row by row from the top left. DnCtlPicture::Draw
    // relies on this order when it places texel t at column t % 4, row t / 4.
    for (unsigned i = 0; i < 16; ++i)
        texels[i] = palette[(indices >> (2 * i)) & 3];
}

OsRect DnCentreRect(const OsRect& area, int32_t width, int32_t height, int32_t boundsWidth,
                    int32_t boundsHeight) {
    OsRect r;
    r.left = area.left + (area.right - area.left) / 2 - width / 2;
    r.top = area.top + (area.bottom - area.top) / 2 - height / 2;
    r.right = r.left + width;
    r.bottom = r.top + height;
    // The right and bottom edges are corrected before the left and top, so a box larger than the
    // bounds ends at 0 and is cut. Width 600 centred in 0..512 starts as -44..556, is pushed to
    // -88..512 and becomes 0..512.
    if (r.right > boundsWidth) {
        r.left -= r.right - boundsWidth;
        r.right = boundsWidth;
    }
    if (r.bottom > boundsHeight) {
        r.top -= r.bottom - boundsHeight;
        r.bottom = boundsHeight;
    }
    if (r.left < 0) {
        r.right = std::min(r.right - r.left, boundsWidth);
        r.left = 0;
    }
    if (r.top < 0) {
        r.bottom = std::min(r.bottom - r.top, boundsHeight);
        r.top = 0;
    }
    return r;
}

// --- Controls -------------------------------------------------------------------

DnCtlButton::DnCtlButton(uint32_t id, const OsRect& rect, const char* text, uint32_t face,
                         uint32_t textColour, uint32_t extraFlags)
    : CDlgButton(id, rect, text, face, textColour, extraFlags) {
    m_flags &= ~DLG_CTL_HOVERS;  // the download's buttons do not follow the pointer
}

DnCtlTextButton::DnCtlTextButton(uint32_t id, const OsRect& rect, const char* text, uint32_t colour,
                                 uint32_t focusColour, uint32_t textFlags, uint32_t extraFlags)
    : CDlgCtl(DLG_CTL_BUTTON | DLG_CTL_HOVERS | DLG_CTL_TABSTOP | extraFlags, id, rect) {
    m_words[0] = colour;
    m_words[1] = focusColour;
    m_words[2] = textFlags;
    // The terminating zero is stored too, as Draw passes the data on as a C string. Without a text
    // the data stays empty and Draw does nothing.
    if (text)
        SetData(text, uint32_t(StrLen(text) + 1));
}

void DnCtlTextButton::Draw(const DlgCanvas& canvas) {
    if (!GetDataSize())
        return;
    // Focus picks the colour and hover adds the underline, independently, so a button can show
    // both at once.
    uint32_t colour = (m_flags & DLG_CTL_FOCUS) ? m_words[1] : m_words[0];
    uint32_t flags = m_words[2] | ((m_flags & DLG_CTL_HOVER) ? DLG_TEXT_UNDERLINE : 0);
    CanvasDrawText(canvas, colour, m_rect, flags, GetText());
}

DnCtlFrame::DnCtlFrame(const OsRect& rect, uint32_t colour) : CDlgCtl(0, 0, rect) {
    m_words[0] = colour;
}

void DnCtlFrame::Draw(const DlgCanvas& canvas) {
    CanvasFrame(canvas, m_words[0], m_rect, 2);
}

DnCtlProgressBar::DnCtlProgressBar(uint32_t id, const OsRect& rect, uint32_t colour)
    : CDlgCtl(0, id, rect) {
    m_words[0] = colour;
}

void DnCtlProgressBar::Draw(const DlgCanvas& canvas) {
    uint32_t v = std::min(Payload(*this), DN_PROGRESS_MAX);
    OsRect filled = m_rect;
    // Multiplied before dividing, in 64 bits: a 200 wide bar at 1024 of 4096 fills 50. Because the
    // payload is capped above, the fill cannot pass the right edge.
    filled.right = m_rect.left + int32_t(int64_t(m_rect.right - m_rect.left) * v / DN_PROGRESS_MAX);
    CanvasFill(canvas, m_words[0], filled);
}

DnCtlPercentBar::DnCtlPercentBar(uint32_t id, const OsRect& rect, uint32_t colour,
                                 uint32_t textColour)
    : CDlgCtl(0, id, rect) {
    m_words[0] = colour;
    m_words[1] = textColour;
}

void DnCtlPercentBar::Draw(const DlgCanvas& canvas) {
    uint32_t p = std::min(Payload(*this), 100u);
    CanvasFrame(canvas, m_words[0], m_rect, 2);
    // The fill runs inside a margin of 2 on each side and is rounded to nearest: m_width 54 at 33
    // percent gives (33 × 50 + 50) / 100 = 17. The max keeps a control narrower than 4 from
    // turning negative before the unsigned multiplication.
    int32_t x =
        std::min(m_rect.left + 2 + int32_t((p * uint32_t(std::max(m_width - 4, 0)) + 50) / 100),
                 m_rect.right - 2);
    OsRect inner{m_rect.left + 2, m_rect.top + 2, x, m_rect.bottom - 2};
    // At 0 percent, or in a very small control, there is no inner area and the fill is skipped;
    // the frame and the number are still drawn.
    if (inner.right > inner.left && inner.bottom > inner.top)
        CanvasFill(canvas, m_words[0], inner);
    char text[16];
    StrPrintf(text, sizeof(text), "%u%%", p);
    CanvasDrawText(canvas, m_words[1], m_rect, DLG_TEXT_CENTRE | DLG_TEXT_VCENTRE | DLG_TEXT_BOLD,
                   text);
}

DnCtlPattern::DnCtlPattern(const OsRect& rect, unsigned count, const uint32_t* colours)
    : CDlgCtl(0, 0, rect) {
    // Draw takes the column modulo the number of colours, so an empty pattern would divide by zero
    // there.
    ASSERT_TEXT(count, "patternCount");
    SetData(colours, uint32_t(count * sizeof(uint32_t)));
}

void DnCtlPattern::Draw(const DlgCanvas& canvas) {
    unsigned count = GetDataSize() / sizeof(uint32_t);
    const auto* colours = GetData();
    int32_t e = DeviceScale(canvas);
    // The row is ignored, which makes the stripes vertical, and each colour is e device pixels
    // wide. With e = 2 and four colours, column 9 is entry 4 % 4 = 0.
    ForEachPixel(canvas, CanvasScale(canvas, m_rect), [&](int32_t x, int32_t, uint8_t* pixel) {
        uint32_t colour;
        // The data is a plain byte buffer, so the colour is copied out rather than read through a
        // cast pointer.
        std::memcpy(&colour, colours + (unsigned(x / e) % count) * sizeof(uint32_t),
                    sizeof(colour));
        PutOpaque(pixel, colour);
    });
}

DnCtlPicture::DnCtlPicture(uint32_t id, const OsRect& rect, const DnPicture& picture)
    : CDlgCtl(0, id, rect), m_blockColumns(picture.width / 4), m_blockRows(picture.height / 4) {
    TArray<uint8_t> blocks;
    blocks.SetCount(picture.outputBytes);
    // Draw indexes blocks by the column and row counts, so the byte count must match them exactly:
    // 80 × 64 is 20 × 16 blocks of 8 bytes, 2560 in all. The checks run before the decompression,
    // which is reached only when both sizes are plausible.
    if (picture.outputBytes != m_blockColumns * m_blockRows * 8 ||
        picture.compressedBytes > picture.outputBytes ||
        !CmpDecompress(blocks.Ptr(), picture.outputBytes, picture.compressed,
                       picture.compressedBytes, nullptr, 0)) {
        LogMsg(LOG_ERROR, "Download picture %ux%u cannot be expanded", picture.width,
               picture.height);
        // Zero counts mark the picture as absent; Draw returns on them before using them as
        // divisors.
        m_blockColumns = m_blockRows = 0;
        return;
    }
    SetData(blocks.Ptr(), picture.outputBytes);
}

void DnCtlPicture::Draw(const DlgCanvas& canvas) {
    if (!m_blockColumns || !m_blockRows)
        return;
    int32_t c = DeviceScale(canvas);
    OsRect device = CanvasScale(canvas, m_rect);
    // Texels are enlarged by a whole factor only, so the box may be smaller than the device
    // rectangle and is centred in it.
    int32_t boxWidth = c * m_width, boxHeight = c * m_height;
    int32_t left = device.left + ((device.right - device.left) - boxWidth) / 2;
    int32_t top = device.top + ((device.bottom - device.top) - boxHeight) / 2;
    // Moves the corner up and left to a multiple of one scaled block, 4 × c pixels. Adding 4 × c
    // before the second remainder makes this work for negative values as well: with c = 2, 61
    // becomes 56 and -3 becomes -8.
    left -= ((left % (4 * c)) + 4 * c) % (4 * c);
    top -= ((top % (4 * c)) + 4 * c) % (4 * c);
    const auto* blocks = GetData();
    // Only blocks that fit the control whole are drawn. The picture repeats when the control is
    // larger: an 80 wide picture in a 100 wide control has 20 columns, and columns 20 to 24 show 0
    // to 4 again.
    for (uint32_t row = 0; 4 * (row + 1) <= uint32_t(m_height); ++row) {
        for (uint32_t column = 0; 4 * (column + 1) <= uint32_t(m_width); ++column) {
            uint32_t texels[16];
            uint32_t index = (row % m_blockRows) * m_blockColumns + column % m_blockColumns;
            DnDecodeDxt1(blocks + size_t(index) * 8, texels);
            for (int32_t t = 0; t < 16; ++t) {
                // A transparent texel leaves what was drawn beneath it.
                if (!(texels[t] >> 24))
                    continue;
                int32_t x = left + (int32_t(column) * 4 + t % 4) * c,
                        y = top + (int32_t(row) * 4 + t / 4) * c;
                ForEachPixel(
                    canvas, OsRect{x, y, x + c, y + c},
                    [&](int32_t, int32_t, uint8_t* pixel) { PutOpaque(pixel, texels[t]); });
            }
        }
    }
}

// On success the caller owns the pixels and must release them with DnImageFree. The target is
// reset without being freed, so it must not hold pixels on entry.
bool DnImageDecode(const uint8_t* data, uint32_t bytes, DnImage* image) {
    *image = DnImage{};
    int channels = 0;
    image->pixels = DnStbLoad(data, bytes, &image->width, &image->height, &channels);
    // Refusing empty sizes here is what lets the drawing code divide by width and height and clamp
    // to width - 1.
    if (!image->pixels || image->width <= 0 || image->height <= 0) {
        DnImageFree(image);
        return false;
    }
    return true;
}

// The reset after freeing makes a second call on the same image do nothing.
void DnImageFree(DnImage* image) {
    if (image->pixels)
        DnStbFree(image->pixels);
    *image = DnImage{};
}

DnCtlImage::DnCtlImage(uint32_t id, const OsRect& rect, const uint8_t* data, uint32_t bytes)
    : CDlgCtl(0, id, rect) {
    if (!DnImageDecode(data, bytes, &m_image))
        LogMsg(LOG_ERROR, "Download image of %u bytes cannot be decoded", bytes);
}

DnCtlImage::~DnCtlImage() {
    DnImageFree(&m_image);
}

// Cover scaling: the image scaled by the larger of the two factors, so that
// it covers the whole box, centred, the overhang cut off; each device pixel
// samples the image bilinearly at its position in image texels.
void DnCtlImage::Draw(const DlgCanvas& canvas) {
    if (!m_image.pixels)
        return;
    OsRect device = CanvasScale(canvas, m_rect);
    int32_t width = device.right - device.left, height = device.bottom - device.top;
    if (width <= 0 || height <= 0)
        return;
    // The scaled copy is rebuilt only when the device size changes. Its size starts at 0, so the
    // first visible draw always builds it.
    if (width != m_scaledWidth || height != m_scaledHeight) {
        float w = float(width), h = float(height);
        // Example: a 100 × 50 image in a 200 × 200 box has factors 2 and 4, so s = 4 and offX =
        // (200 - 400) / 2 = -100. Device column 0 then samples texel 100 / 4 = 25, and the middle
        // half of the image's width is shown.
        float s = std::max(w / float(m_image.width), h / float(m_image.height));
        float inv = 1 / s;
        float offX = (w - float(m_image.width) * s) / 2, offY = (h - float(m_image.height) * s) / 2;
        m_scaled.SetCount(unsigned(width) * unsigned(height) * 4);
        for (int32_t i = 0; i < height; ++i) {
            for (int32_t j = 0; j < width; ++j) {
                // Keeps a position from falling below 0, where the conversion to int would round
                // towards zero and leave a negative fraction for Bilinear.
                float sx = std::max((float(j) - offX) * inv, 0.0f),
                      sy = std::max((float(i) - offY) * inv, 0.0f);
                int32_t x0 = int32_t(sx), y0 = int32_t(sy);
                uint32_t c00[4], c10[4], c01[4], c11[4], c[4];
                TexelClamped(m_image, x0, y0, c00);
                TexelClamped(m_image, x0 + 1, y0, c10);
                TexelClamped(m_image, x0, y0 + 1, c01);
                TexelClamped(m_image, x0 + 1, y0 + 1, c11);
                Bilinear(c00, c10, c01, c11, sx - float(x0), sy - float(y0), c);
                uint8_t* out = m_scaled.Ptr() + (size_t(i) * size_t(width) + size_t(j)) * 4;
                for (unsigned k = 0; k < 4; ++k)
                    out[k] = uint8_t(c[k]);
            }
        }
        m_scaledWidth = width;
        m_scaledHeight = height;
    }
    // The cache holds unblended RGBA, so every paint blends it afresh with whatever the canvas
    // holds at that moment.
    ForEachPixel(canvas, device, [&](int32_t j, int32_t i, uint8_t* pixel) {
        const uint8_t* in = m_scaled.Ptr() + (size_t(i) * size_t(width) + size_t(j)) * 4;
        uint32_t c[4] = {in[0], in[1], in[2], in[3]};
        BlendTruncating(pixel, c);
    });
}

DnCtlFillImage::DnCtlFillImage(uint32_t id, const OsRect& rect, uint32_t restColour,
                               const uint8_t* data, uint32_t bytes)
    : CDlgCtl(0, id, rect) {
    m_words[0] = restColour;
    if (!DnImageDecode(data, bytes, &m_image))
        LogMsg(LOG_ERROR, "Download bar image of %u bytes cannot be decoded", bytes);
}

DnCtlFillImage::~DnCtlFillImage() {
    DnImageFree(&m_image);
}

void DnCtlFillImage::Draw(const DlgCanvas& canvas) {
    OsRect device = CanvasScale(canvas, m_rect);
    int32_t w = device.right - device.left, h = device.bottom - device.top;
    if (w <= 0 || h <= 0)
        return;
    uint32_t p = std::min(Payload(*this), 100u);
    // Rounded to the nearest device pixel: 300 pixels at 50 percent fill 150.
    int32_t filled = int32_t((uint32_t(w) * p + 50) / 100);
    uint32_t rest = m_words[0];
    // Reordered from ARGB to the red, green, blue, alpha order that BlendTruncating expects.
    uint32_t restChannels[4] = {(rest >> 16) & 0xFF, (rest >> 8) & 0xFF, rest & 0xFF, rest >> 24};
    ForEachPixel(canvas, device, [&](int32_t j, int32_t i, uint8_t* pixel) {
        // Without a decoded image the whole bar takes the rest colour, whatever the percentage.
        if (j >= filled || !m_image.pixels) {
            BlendTruncating(pixel, restChannels);
            return;
        }
        // The image is stretched over the full bar, not over the filled part, so progress uncovers
        // it instead of squeezing it. Pixel 50 of a 200 pixel bar shows texel 25 of a 100 texel
        // image. Each axis has its own factor, so proportions are not kept.
        float sx = float(j) / float(w) * float(m_image.width),
              sy = float(i) / float(h) * float(m_image.height);
        int32_t x0 = int32_t(sx), y0 = int32_t(sy);
        int32_t x1 = x0 + 1, y1 = y0 + 1;
        uint32_t c00[4], c10[4], c01[4], c11[4], c[4];
        TexelClamped(m_image, x0, y0, c00);
        TexelClamped(m_image, x1, y0, c10);
        TexelClamped(m_image, x0, y1, c01);
        TexelClamped(m_image, x1, y1, c11);
        Bilinear(c00, c10, c01, c11, sx - float(x0), sy - float(y0), c);
        BlendTruncating(pixel, c);
    });
}

DnCtlActivity::DnCtlActivity(uint32_t id, const OsRect& rect, uint32_t topColour, uint32_t lowBound,
                             uint32_t highBound)
    : CDlgCtl(0, id, rect) {
    m_words[0] = topColour;
    m_words[1] = lowBound;
    m_words[2] = highBound;
}

void DnCtlActivity::Draw(const DlgCanvas& canvas) {
    int32_t v = int32_t(Payload(*this));
    // A payload of 0 switches the highlight off.
    if (!GetDataSize() || !v)
        return;
    uint8_t steps[64][3];
    for (int32_t k = 0; k < 64; ++k)
        for (unsigned ch = 0; ch < 3; ++ch) {
            int32_t top = int32_t((m_words[0] >> (8 * ch)) & 0xFF),
                    high = int32_t((m_words[2] >> (8 * ch)) & 0xFF);
            // What step k adds to a channel, from 0 up to top - high at step 63. A negative
            // difference is stored modulo 256 and the byte addition below wraps back: top 200 and
            // high 240 store 216, and 240 + 216 comes out as 200.
            steps[k][ch] = uint8_t(k * (top - high) / 63);
        }
    ForEachPixel(canvas, CanvasScale(canvas, m_rect), [&](int32_t x, int32_t y, uint8_t* pixel) {
        int32_t d = x + y;
        // The band is a diagonal 127 values of x + y wide, so raising the payload moves it right
        // and down. These are device pixels, so the band does not widen with the window.
        if (!(v - 128 < d && d < v))
            return;
        for (unsigned ch = 0; ch < 3; ++ch) {
            uint32_t low = (m_words[1] >> (8 * ch)) & 0xFF, high = (m_words[2] >> (8 * ch)) & 0xFF;
            // Only pixels with all three channels within the bounds are changed, which leaves
            // other colours under the band alone. The control reads the canvas, so it must be
            // drawn after what it highlights.
            if (pixel[ch] < low || pixel[ch] > high)
                return;
        }
        // Strongest in the middle of the band and 0 at both ends: with v = 200 the band covers 73
        // to 199, step 63 is at 136 and step 0 at 73 and 199.
        int32_t step = 63 - std::min(std::abs(d + 64 - v), 63);
        for (unsigned ch = 0; ch < 3; ++ch)
            pixel[ch] = uint8_t(pixel[ch] + steps[step][ch]);
    });
}
