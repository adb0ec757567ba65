// The pixel format table, masks and the colour conversion of one pixel.
#include "Engine/Gr/Img/ImgFmt.h"

#include "Base/Os/ErrDump.h"
#include "Engine/Gr/Img/ImgPrec.h"

namespace {

// One row per format, by value. Widths are those of the blue, green, red
// and alpha fields.
struct FormatInfo {
    // IMG_FMT_* class bits. ARGB 8888's 0x0b2, for example, is packed colour 0x002, colour 0x010,
    // alpha 0x020 and multi-bit alpha 0x080.
    uint32_t flags;
    // Bits per pixel, for compressed formats too: 4 means a 64-bit block of 16 pixels, 8 a 128-bit
    // one.
    uint32_t bits;
    // Kept apart from widths[3], which is 0 where no separate alpha field exists: AL 8 has 8 alpha
    // bits that share the luminance byte.
    uint32_t alphaBits;
    uint32_t block;  // pixels on a side of a block
    // Indexed by channel, not by position in the pixel; FieldChannels gives the position.
    // Luminance formats keep their luminance width in the red slot.
    uint8_t widths[4];
    const char16_t* name;
};

// Rows are found by position, so each must stand at the index equal to its EGrFormat value.
constexpr FormatInfo s_formats[GR_FORMATS] = {
    {0x0b2, 32, 8, 1, {8, 8, 8, 8}, u"ARGB 8888"},  // 0
    {0x012, 32, 8, 1, {8, 8, 8, 0}, u"XRGB 8888"},  // 1
    {0x0b2, 16, 4, 1, {4, 4, 4, 4}, u"ARGB 4444"},  // 2
    {0x072, 16, 1, 1, {5, 5, 5, 1}, u"ARGB 1555"},  // 3
    {0x012, 24, 0, 1, {8, 8, 8, 0}, u"RGB 888"},    // 4
    {0x012, 16, 0, 1, {5, 6, 5, 0}, u"RGB 565"},    // 5
    {0x012, 16, 0, 1, {5, 5, 5, 0}, u"RGB 555"},    // 6
    {0x100, 32, 0, 1, {0, 0, 32, 0}, u"R 32F"},     // 7
    {0x1a4, 16, 8, 1, {0, 0, 8, 8}, u"AL 88"},      // 8
    {0x1a4, 8, 4, 1, {0, 0, 4, 4}, u"AL 44"},       // 9
    {0x1a4, 8, 8, 1, {0, 0, 8, 0}, u"AL 8"},        // 10
    {0x104, 8, 0, 1, {0, 0, 8, 0}, u"L 8"},         // 11
    {0x0a2, 8, 8, 1, {0, 0, 0, 8}, u"A 8"},         // 12
    {0x078, 8, 1, 1, {0, 0, 0, 0}, u"P 8"},         // 13
    {0x400, 16, 0, 1, {0, 0, 0, 0}, u"VU 88"},      // 14
    {0x071, 4, 1, 4, {0, 0, 0, 0}, u"DXT1"},        // 15
    {0x0b1, 8, 4, 4, {0, 0, 0, 0}, u"DXT2"},        // 16
    {0x0b1, 8, 4, 4, {0, 0, 0, 0}, u"DXT3"},        // 17
    {0x0b1, 8, 4, 4, {0, 0, 0, 0}, u"DXT4"},        // 18
    {0x0b1, 8, 4, 4, {0, 0, 0, 0}, u"DXT5"},        // 19
    {0x0a1, 4, 4, 4, {0, 0, 0, 0}, u"DXTA"},        // 20
    {0x011, 8, 0, 4, {0, 0, 0, 0}, u"DXTL"},        // 21
    {0x201, 8, 0, 4, {0, 0, 0, 0}, u"DXTN"},        // 22
    {0x100, 32, 0, 1, {24, 8, 0, 0}, u"INTZ"},      // 23
    {0x8b2, 32, 8, 1, {8, 8, 8, 8}, u"ABGR 8888"},  // 24
    {0x812, 24, 0, 1, {8, 8, 8, 0}, u"BGR 888"},    // 25
    {0x400, 16, 0, 1, {8, 8, 0, 0}, u"UV 88"},      // 26
};

// The formats whose pixels ImgFmtConvertColor can take apart field by field; compressed, paletted,
// bump and depth rows carry neither bit.
constexpr uint32_t PACKED = IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE;

// The rules the table keeps, which the blitters' and codecs' loops rely on.
constexpr bool TableIsConsistent() {
    for (const FormatInfo& f : s_formats) {
        bool compressed = f.flags & IMG_FMT_COMPRESSED;
        // Blocks are 4 x 4 exactly for the compressed formats, of 64 or 128 bits.
        if ((f.block == 4) != compressed || (compressed && f.bits != 4 && f.bits != 8))
            return false;
        // The sum may fall short of the pixel size, as in XRGB 8888, where 24 of 32 bits are
        // fields and the top byte is padding.
        uint32_t sum = f.widths[0] + f.widths[1] + f.widths[2] + f.widths[3];
        if (sum > f.bits)
            return false;
        // A zero alpha width is exempt, since alpha bits may be counted without a field of their
        // own.
        if (f.widths[3] && f.widths[3] != f.alphaBits)
            return false;
        // Packed fields have widths the precision table widens and narrows.
        for (uint8_t w : f.widths) {
            if ((f.flags & PACKED) && w != 0 && w != 1 && w != 4 && w != 5 && w != 6 && w != 8)
                return false;
        }
        // Alpha classes: one bit or several, the plain alpha bit with either.
        bool alpha = f.flags & IMG_FMT_ALPHA;
        bool kinds = f.flags & (IMG_FMT_ALPHA_1BIT | IMG_FMT_ALPHA_MULTIBIT);
        if (alpha != kinds)
            return false;
    }
    // Ties two enumerators to their rows: inserting or dropping a row ahead of DXT1 shifts the
    // table and fails the build here.
    return s_formats[GR_FORMAT_DXT1].bits == 4 && s_formats[GR_FORMAT_DXT5].bits == 8;
}
static_assert(TableIsConsistent(), "the format table keeps its block, width and alpha rules");

// The bounds check of the accessors below; ImgFmtFindByMasks and ImgFmtConvertColor index the
// table directly and keep their own bounds.
const FormatInfo& Info(uint32_t format) {
    ASSERT_TEXT(format < GR_FORMATS, "format < GR_FORMATS");
    return s_formats[format];
}

// The channel (0 blue, 1 green, 2 red, 3 alpha) of each field from bit 0 up.
constexpr uint32_t s_ordinary[4] = {0, 1, 2, 3};
// Red lies lowest and blue third; green and alpha stay where the ordinary order has them.
constexpr uint32_t s_swapped[4] = {2, 1, 0, 3};

const uint32_t* FieldChannels(const FormatInfo& f) {
    return (f.flags & IMG_FMT_SWAPPED_RGB) ? s_swapped : s_ordinary;
}

// v must already be masked to width bits, because it is added to a table offset unchecked. Widths
// without a case, 8 among the packed formats, pass through.
uint32_t FmtWiden(uint32_t v, uint32_t width) {
    switch (width) {
        case 0:
            return 255;  // a missing channel reads as full
        case 1:
            return v ? 255 : 0;
        case 4:
            return g_imgPrecTable[IMG_PREC_UP_8_4 + v];
        case 5:
            return g_imgPrecTable[IMG_PREC_UP_8_5 + v];
        case 6:
            return g_imgPrecTable[IMG_PREC_UP_8_6 + v];
        default:
            return v;
    }
}

// Takes a full 8-bit value. One bit is a plain threshold: 127 gives 0, 128 gives 1. Width 0 would
// return v unchanged, so the caller skips missing fields.
uint32_t Narrow(uint32_t v, uint32_t width) {
    switch (width) {
        case 1:
            return v >> 7;
        case 4:
            return g_imgPrecTable[IMG_PREC_DN_4_8 + v];
        case 5:
            return g_imgPrecTable[IMG_PREC_DN_5_8 + v];
        case 6:
            return g_imgPrecTable[IMG_PREC_DN_6_8 + v];
        default:
            return v;
    }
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
    uint32_t block = Info(format).block;
    return {block, block};
}

ImgFmtMasks ImgFmtGetMasks(uint32_t format) {
    const FormatInfo& f = Info(format);
    // The running shift below cannot describe two channels on the same bits, so this format is
    // answered by hand.
    if (format == GR_FORMAT_AL8)
        return {0, 0, 0xff, 0xff};
    // The row has no widths, so the loop would report four zero masks.
    if (format == GR_FORMAT_VU88)
        return {0, 0xff00, 0xff, 0};
    const uint32_t* channels = FieldChannels(f);
    uint32_t masks[4] = {};
    uint32_t shift = 0;
    for (uint32_t field = 0; field < 4; ++field) {
        // masks is filled by field position, not by channel: for a swapped format the member named
        // blue holds the lowest field, which is red.
        uint32_t w = f.widths[channels[field]];
        // Shifting a 32-bit one by 32 is undefined, so a field as wide as the word keeps mask 0.
        if (w && w < 32)
            masks[field] = ((1u << w) - 1) << shift;
        shift += w;
    }
    return {masks[0], masks[1], masks[2], masks[3]};
}

uint32_t ImgFmtFindByMasks(const ImgFmtMasks& masks, bool luminance) {
    uint32_t wanted = luminance ? IMG_FMT_PACKED_LUMINANCE : IMG_FMT_PACKED_COLOR;
    // Ascending order decides ties: ABGR 8888 has the same masks as ARGB 8888, and the lower value
    // is returned.
    for (uint32_t format = 0; format < GR_FORMATS; ++format) {
        if ((s_formats[format].flags & wanted) && ImgFmtGetMasks(format) == masks)
            return format;
    }
    return GR_FORMATS;
}

// Works in three steps: unpack the source into 8-bit channels, reconcile colour with luminance,
// then pack for the destination. From ARGB 8888 to ABGR 8888, 0xff102030 becomes 0xff302010.
uint32_t ImgFmtConvertColor(uint32_t destFormat, uint32_t sourceFormat, uint32_t pixel) {
    ASSERT_TEXT(destFormat < GR_FORMATS, "destFormat < GR_FORMATS");
    ASSERT_TEXT(sourceFormat < GR_FORMATS, "sourceFormat < GR_FORMATS");
    const FormatInfo& d = s_formats[destFormat];
    const FormatInfo& s = s_formats[sourceFormat];
    ASSERT_TEXT(d.flags & PACKED,
                "s_flags[destFormat] & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE)");
    ASSERT_TEXT(s.flags & PACKED,
                "s_flags[sourceFormat] & (IMG_FMT_PACKED_COLOR | IMG_FMT_PACKED_LUMINANCE)");
    // Blue, green, red, alpha at 8 bits.
    uint32_t c[4];
    const uint32_t* sourceChannels = FieldChannels(s);
    uint32_t shift = 0;
    for (uint32_t field = 0; field < 4; ++field) {
        uint32_t channel = sourceChannels[field];
        uint32_t w = s.widths[channel];
        // The width test also avoids shifting by 32, and a missing field widens to 255: a source
        // without alpha comes out opaque, and A 8 comes out white.
        c[channel] = FmtWiden(w ? pixel >> shift & ((1u << w) - 1) : 0, w);
        shift += w;
    }
    // Without this the alpha would stay at the 255 given to a missing field.
    if (sourceFormat == GR_FORMAT_AL8)
        c[3] = c[2];  // one byte that is luminance and alpha at once
    bool sourceLuminance = s.flags & IMG_FMT_PACKED_LUMINANCE;
    bool destLuminance = d.flags & IMG_FMT_PACKED_LUMINANCE;
    // Luminance was unpacked into red, so red is copied to the other two. In the other direction
    // the mean truncates: 0x102030 gives (48 + 32 + 16) / 3 = 32.
    if (sourceLuminance && !destLuminance)
        c[0] = c[1] = c[2];
    else if (!sourceLuminance && destLuminance)
        c[0] = c[1] = c[2] = (c[0] + c[1] + c[2]) / 3;
    const uint32_t* destChannels = FieldChannels(d);
    uint32_t out = 0;
    shift = 0;
    for (uint32_t field = 0; field < 4; ++field) {
        uint32_t channel = destChannels[field];
        // A channel the destination lacks is dropped and its bits stay 0, as does the top byte of
        // XRGB 8888.
        uint32_t w = d.widths[channel];
        if (w)
            out |= Narrow(c[channel], w) << shift;
        shift += w;
    }
    return out;
}

// Deliberately not constexpr: reaching this call while a constexpr registry is being built makes
// the initialiser no constant expression, which is what stops the build.
void ImgRegistryBadKey() {
    ASSERT_TEXT(false, "registry key outside its table or listed twice");
}
