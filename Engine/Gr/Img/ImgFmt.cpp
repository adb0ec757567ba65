// The pixel format table.
#include "Engine/Gr/Img/ImgFmt.h"

#include "Base/Os/ErrDump.h"

namespace {

struct FormatInfo {
    uint32_t flags;
    uint32_t bits;
    const char16_t* name;
};

constexpr FormatInfo s_formats[GR_FORMATS] = {
    {0x0b2, 32, u"ARGB 8888"}, {0x012, 32, u"XRGB 8888"}, {0x0b2, 16, u"ARGB 4444"},
    {0x072, 16, u"ARGB 1555"}, {0x012, 24, u"RGB 888"},   {0x012, 16, u"RGB 565"},
    {0x012, 16, u"RGB 555"},   {0x100, 32, u"R 32F"},     {0x1a4, 16, u"AL 88"},
    {0x1a4, 8, u"AL 44"},      {0x1a4, 8, u"AL 8"},       {0x104, 8, u"L 8"},
    {0x0a2, 8, u"A 8"},        {0x078, 8, u"P 8"},        {0x400, 16, u"VU 88"},
    {0x071, 4, u"DXT1"},       {0x0b1, 8, u"DXT2"},       {0x0b1, 8, u"DXT3"},
    {0x0b1, 8, u"DXT4"},       {0x0b1, 8, u"DXT5"},       {0x0a1, 4, u"DXTA"},
    {0x011, 8, u"DXTL"},       {0x201, 8, u"DXTN"},       {0x100, 32, u"INTZ"},
    {0x8b2, 32, u"ABGR 8888"}, {0x812, 24, u"BGR 888"},   {0x400, 16, u"UV 88"},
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
