// The pixel format table.
#include "Engine/Gr/Img/ImgFmt.h"

#include "Base/Os/ErrDump.h"

namespace {

struct FormatInfo {
    uint32_t flags;
    uint32_t bits;
    const char16_t* name;
    uint32_t alphaBits;
};

constexpr FormatInfo s_formats[GR_FORMATS] = {
    {0x0b2, 32, u"ARGB 8888", 8}, {0x012, 32, u"XRGB 8888", 8}, {0x0b2, 16, u"ARGB 4444", 4},
    {0x072, 16, u"ARGB 1555", 1}, {0x012, 24, u"RGB 888", 0},   {0x012, 16, u"RGB 565", 0},
    {0x012, 16, u"RGB 555", 0},   {0x100, 32, u"R 32F", 0},     {0x1a4, 16, u"AL 88", 8},
    {0x1a4, 8, u"AL 44", 4},      {0x1a4, 8, u"AL 8", 8},       {0x104, 8, u"L 8", 0},
    {0x0a2, 8, u"A 8", 8},        {0x078, 8, u"P 8", 1},        {0x400, 16, u"VU 88", 0},
    {0x071, 4, u"DXT1", 1},       {0x0b1, 8, u"DXT2", 4},       {0x0b1, 8, u"DXT3", 4},
    {0x0b1, 8, u"DXT4", 4},       {0x0b1, 8, u"DXT5", 4},       {0x0a1, 4, u"DXTA", 4},
    {0x011, 8, u"DXTL", 0},       {0x201, 8, u"DXTN", 0},       {0x100, 32, u"INTZ", 0},
    {0x8b2, 32, u"ABGR 8888", 8}, {0x812, 24, u"BGR 888", 0},   {0x400, 16, u"UV 88", 0},
};

const FormatInfo& Info(uint32_t format) {
    ASSERT_TEXT(format < GR_FORMATS, "format < GR_FORMATS");
    return s_formats[format];
}

// Packed pixels as fields from bit 0 up: {shift, width} of blue, green,
// red, alpha and luminance (width 0: absent).
struct PixelFields {
    uint8_t shift[5];
    uint8_t width[5];
};

bool PackedPixelFields(uint32_t format, PixelFields* f) {
    switch (format) {
        case GR_FORMAT_ARGB8888:
            *f = {{0, 8, 16, 24, 0}, {8, 8, 8, 8, 0}};
            return true;
        // X takes the alpha byte when written, like the blitter's copy.
        case GR_FORMAT_XRGB8888:
            *f = {{0, 8, 16, 24, 0}, {8, 8, 8, 8, 0}};
            return true;
        case GR_FORMAT_RGB888:
            *f = {{0, 8, 16, 0, 0}, {8, 8, 8, 0, 0}};
            return true;
        case GR_FORMAT_ARGB4444:
            *f = {{0, 4, 8, 12, 0}, {4, 4, 4, 4, 0}};
            return true;
        case GR_FORMAT_ARGB1555:
            *f = {{0, 5, 10, 15, 0}, {5, 5, 5, 1, 0}};
            return true;
        case GR_FORMAT_RGB565:
            *f = {{0, 5, 11, 0, 0}, {5, 6, 5, 0, 0}};
            return true;
        case GR_FORMAT_RGB555:
            *f = {{0, 5, 10, 0, 0}, {5, 5, 5, 0, 0}};
            return true;
        case GR_FORMAT_A8:
            *f = {{0, 0, 0, 0, 0}, {0, 0, 0, 8, 0}};
            return true;
        case GR_FORMAT_ABGR8888:
            *f = {{16, 8, 0, 24, 0}, {8, 8, 8, 8, 0}};
            return true;
        case GR_FORMAT_BGR888:
            *f = {{16, 8, 0, 0, 0}, {8, 8, 8, 0, 0}};
            return true;
        case GR_FORMAT_AL88:
            *f = {{0, 0, 0, 8, 0}, {0, 0, 0, 8, 8}};
            return true;
        case GR_FORMAT_AL44:
            *f = {{0, 0, 0, 4, 0}, {0, 0, 0, 4, 4}};
            return true;
        case GR_FORMAT_AL8:
        case GR_FORMAT_L8:
            *f = {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 8}};
            return true;
        default:
            return false;
    }
}

}  // namespace

uint32_t ImgFmtConvertPixel(uint32_t destFormat, uint32_t sourceFormat, uint32_t pixel) {
    constexpr uint32_t PACKED = IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE;
    ASSERT_TEXT(Info(destFormat).flags & PACKED,
                "s_flags[destFormat] & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE)");
    ASSERT_TEXT(Info(sourceFormat).flags & PACKED,
                "s_flags[sourceFormat] & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE)");
    PixelFields s{}, d{};
    PackedPixelFields(sourceFormat, &s);
    PackedPixelFields(destFormat, &d);
    // To 8 bits per channel: b, g, r, a, l.
    uint32_t c[5];
    for (int i = 0; i < 5; ++i) {
        uint32_t w = s.width[i];
        uint32_t v = w ? pixel >> s.shift[i] & ((1u << w) - 1) : 0;
        if (w == 0 || w >= 8) {
            c[i] = v;
        } else if (w == 1) {
            c[i] = v ? 255 : 0;
        } else {
            // Replicates the high bits into the low ones.
            uint32_t widened = v << (8 - w);
            for (uint32_t fill = w; fill < 8; fill += w)
                widened |= v << (8 - w) >> fill;
            c[i] = widened & 0xFF;
        }
    }
    if (!s.width[3] || sourceFormat == GR_FORMAT_XRGB8888)
        c[3] = 255;
    if (s.width[4])
        c[0] = c[1] = c[2] = c[4];
    else
        c[4] = (c[2] * 77 + c[1] * 150 + c[0] * 29 + 128) >> 8;
    uint32_t out = 0;
    for (int i = 0; i < 5; ++i) {
        uint32_t w = d.width[i];
        if (!w)
            continue;
        // Rounded as the blitter narrows a channel.
        uint32_t v = w == 1   ? c[i] >> 7
                     : w >= 8 ? c[i]
                              : (c[i] - (c[i] >> w) + (1u << (7 - w))) >> (8 - w);
        out |= v << d.shift[i];
    }
    return out;
}

uint32_t ImgFmtClassify(uint32_t format) {
    return Info(format).flags;
}

uint32_t ImgFmtGetBitCount(uint32_t format) {
    return Info(format).bits;
}

const char16_t* ImgFmtGetName(uint32_t format) {
    return Info(format).name;
}

uint32_t ImgFmtGetAlphaBits(uint32_t format) {
    return Info(format).alphaBits;
}

Coord2u ImgFmtGetBlockDims(uint32_t format) {
    return (Info(format).flags & IMG_FMT_COMPRESSED) ? Coord2u{4, 4} : Coord2u{1, 1};
}
