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
    {0x0b2, 32, u"ARGB 8888", 8},
    {0x012, 32, u"XRGB 8888", 8},
    {0x0b2, 16, u"ARGB 4444", 4},
    {0x072, 16, u"ARGB 1555", 1},
    {0x012, 24, u"RGB 888", 0},
    {0x012, 16, u"RGB 565", 0},
    {0x012, 16, u"RGB 555", 0},
    {0x100, 32, u"R 32F", 0},
    {0x1a4, 16, u"AL 88", 8},
    {0x1a4, 8, u"AL 44", 4},
    {0x1a4, 8, u"AL 8", 8},
    {0x104, 8, u"L 8", 0},
    {0x0a2, 8, u"A 8", 8},
    {0x078, 8, u"P 8", 1},
    {0x400, 16, u"VU 88", 0},
    {0x071, 4, u"DXT1", 1},
    {0x0b1, 8, u"DXT2", 4},
    {0x0b1, 8, u"DXT3", 4},
    {0x0b1, 8, u"DXT4", 4},
    {0x0b1, 8, u"DXT5", 4},
    {0x0a1, 4, u"DXTA", 4},
    {0x011, 8, u"DXTL", 0},
    {0x201, 8, u"DXTN", 0},
    {0x100, 32, u"INTZ", 0},
    {0x8b2, 32, u"ABGR 8888", 8},
    {0x812, 24, u"BGR 888", 0},
    {0x400, 16, u"UV 88", 0},
};

const FormatInfo& Info(uint32_t format) {
    ASSERT_TEXT(format < GR_FORMATS, "format < GR_FORMATS");
    return s_formats[format];
}

}  // namespace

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
