// PSD documents (the flattened composite of 8-bit grey, indexed and RGB
// documents, raw or run-length) and RAW dumps of one level. The probe
// walks the sections and, for run-length data, the row table, so the
// reader never leaves the data.
#include "Base/Os/ErrDump.h"
#include "Engine/Gr/Img/ImgFile.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"

namespace {

// Converts between documents that store each channel as a separate plane and pixels that hold
// their channels side by side. The probe accepts a header, derives the pixel format and size from
// it, and checks that the stored data fits; the reader then expects that same format and size.
// Both locate the palette and the pixel data through one section walk. Reader and writer share one
// channel-to-byte mapping, so a written document reads back with its channels in place. The writer
// emits only raw data, and the RAW dump is the level's bytes with nothing around them.
constexpr uint32_t PSD_SIGNATURE = 0x38425053;  // "8BPS"
constexpr uint32_t PSD_GREY = 1;
constexpr uint32_t PSD_INDEXED = 2;
constexpr uint32_t PSD_RGB = 3;
constexpr uint32_t PSD_RAW = 0;
constexpr uint32_t PSD_RLE = 1;
constexpr uint32_t PSD_PALETTE_BYTES = 768;

// The format of a document, GR_FORMATS when it is not taken.
uint32_t PsdFormatOf(uint32_t mode, uint32_t channels) {
    // Extra grey channels are accepted because the reader takes only as many channels as the
    // format has bytes; an indexed document must have exactly one.
    if (mode == PSD_GREY && channels >= 1)
        return GR_FORMAT_L8;
    if (mode == PSD_INDEXED && channels == 1)
        return GR_FORMAT_P8;
    if (mode == PSD_RGB)
        return channels == 3 ? GR_FORMAT_RGB888 : channels >= 4 ? GR_FORMAT_ARGB8888 : GR_FORMATS;
    return GR_FORMATS;
}

// Where channel c goes in a pixel of the format.
uint32_t ChannelByte(uint32_t format, uint32_t c) {
    // Planes come as red, green, blue, alpha while pixels lie in memory as B, G, R, A, so channels
    // 0, 1, 2 go to bytes 2, 1, 0 and channel 3 stays at byte 3.
    return ImgFmtGetBitCount(format) == 8 ? 0 : c < 3 ? 2 - c : 3;
}

// Byte offsets from the start of the document, 64 bits wide so that adding 32-bit section lengths
// cannot wrap.
struct PsdLayout {
    uint64_t paletteAt, compressionAt;
};

// The sections of a probed header; false when they leave the data.
bool ImgPsdLayout(const uint8_t* p, uint32_t bytes, PsdLayout* layout) {
    uint64_t at = 26;
    if (at + 4 > bytes)
        return false;
    uint32_t modeData = ImgGetBe32(p + at);
    layout->paletteAt = at + 4;
    at += 4 + uint64_t(modeData);
    // Two more sections follow the mode data, each a 32-bit length and its content. A length that
    // overshoots is caught by the next bounds test, before anything is read there.
    for (int section = 0; section < 2; ++section) {
        if (at + 4 > bytes)
            return false;
        at += 4 + uint64_t(ImgGetBe32(p + at));
    }
    if (at + 2 > bytes)
        return false;
    layout->compressionAt = at;
    return true;
}

}  // namespace

bool ImgPsdProbe(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims,
                 uint32_t* levels) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (!p || bytes < 26 || ImgGetBe32(p) != PSD_SIGNATURE || ImgGetBe16(p + 4) != 1 ||
        ImgGetBe16(p + 22) != 8)
        return false;
    uint32_t channels = ImgGetBe16(p + 12), f = PsdFormatOf(ImgGetBe16(p + 24), channels);
    Coord2u d = {ImgGetBe32(p + 18), ImgGetBe32(p + 14)};
    if (f >= GR_FORMATS || !d.x || !d.y || d.x > IMG_MAX_DIM || d.y > IMG_MAX_DIM)
        return false;
    PsdLayout layout;
    // The palette must be exactly 768 bytes, since the reader takes 256 entries from it without a
    // check of its own.
    if (!ImgPsdLayout(p, bytes, &layout) ||
        (f == GR_FORMAT_P8 && ImgGetBe32(p + 26) != PSD_PALETTE_BYTES))
        return false;
    // Rows are counted over all stored channels, including those the reader skips, because the row
    // table has an entry for each of them.
    uint64_t at = layout.compressionAt + 2, rows = uint64_t(channels) * d.y;
    uint32_t compression = ImgGetBe16(p + layout.compressionAt);
    if (compression == PSD_RAW) {
        if (at + rows * d.x > bytes)
            return false;
    } else if (compression == PSD_RLE) {
        if (at + 2 * rows > bytes)
            return false;
        uint64_t sum = 0;
        for (uint64_t r = 0; r < rows; ++r)
            sum += ImgGetBe16(p + at + 2 * r);
        // The table holds one 16-bit packed length per row, so the packed data ends at the table's
        // end plus the sum of the lengths.
        if (at + 2 * rows + sum > bytes)
            return false;
    } else {
        return false;
    }
    *format = f;
    *dims = d;
    *levels = 1;
    return true;
}

bool ImgPsdRead(const void* data, uint32_t bytes, uint32_t format, const Coord2u& dims,
                uint32_t levels, void* const* levelBits, uint32_t* palette) {
    ASSERT_TEXT(levels == 1, "levels == 1: PSD documents hold one level");
    const uint8_t* p = static_cast<const uint8_t*>(data);
    PsdLayout layout;
    if (!ImgPsdLayout(p, bytes, &layout))
        return false;
    if (palette && format == GR_FORMAT_P8) {
        const uint8_t* map = p + layout.paletteAt;
        // The palette is planar too: 256 reds, then 256 greens, then 256 blues. It stores no
        // alpha, so entries become opaque.
        for (uint32_t i = 0; i < 256; ++i)
            palette[i] =
                0xff000000u | uint32_t(map[i]) << 16 | uint32_t(map[256 + i]) << 8 | map[512 + i];
    }
    uint32_t channels = ImgGetBe16(p + 12), pixelBytes = ImgFmtGetBitCount(format) / 8;
    // With five channels in an RGB document the format has 4 bytes, so four planes are read and
    // the fifth is ignored.
    uint32_t used = pixelBytes < channels ? pixelBytes : channels;
    uint8_t* pixels = static_cast<uint8_t*>(levelBits[0]);
    size_t plane = size_t(dims.x) * dims.y;
    const uint8_t* src = p + layout.compressionAt + 2;
    const uint8_t* end = p + bytes;
    if (ImgGetBe16(p + layout.compressionAt) == PSD_RAW) {
        if (uint64_t(end - src) < uint64_t(used) * plane)
            return false;
        for (uint32_t c = 0; c < used; ++c) {
            uint8_t* d = pixels + ChannelByte(format, c);
            const uint8_t* s = src + c * plane;
            for (size_t i = 0; i < plane; ++i)
                d[i * pixelBytes] = s[i];
        }
        return true;
    }
    const uint8_t* table = src;
    uint64_t rows = uint64_t(channels) * dims.y;
    if (uint64_t(end - table) < 2 * rows)
        return false;
    // Packed rows start after the table for all channels, not just the used ones.
    const uint8_t* row = table + 2 * rows;
    // A packed row may decode to fewer than dims.x values; the pixels it does not reach stay 0.
    memset(pixels, 0, plane * pixelBytes);
    for (uint32_t c = 0; c < used; ++c) {
        for (uint32_t y = 0; y < dims.y; ++y) {
            // Table entries run channel by channel: with 4 rows, row 2 of channel 1 is entry 6, at
            // bytes 12 and 13.
            uint32_t stored = ImgGetBe16(table + 2 * (uint64_t(c) * dims.y + y));
            if (uint64_t(end - row) < stored)
                return false;
            const uint8_t* s = row;
            const uint8_t* rowEnd = row + stored;
            uint8_t* d = pixels + size_t(y) * dims.x * pixelBytes + ChannelByte(format, c);
            uint32_t x = 0;
            while (s < rowEnd) {
                uint32_t n = *s++;
                // A count byte below 128 is followed by n + 1 literal bytes, so 2 means three of
                // them. Values beyond the row's width are consumed but not stored.
                if (n < 128) {
                    for (uint32_t k = 0; k <= n && s < rowEnd; ++k, ++s)
                        if (x < dims.x)
                            d[size_t(x++) * pixelBytes] = *s;
                } else if (s < rowEnd) {
                    uint8_t v = *s++;
                    // A larger count byte repeats the next byte 257 - n times: 254 gives three
                    // copies.
                    for (uint32_t k = 0; k < 257 - n; ++k)
                        if (x < dims.x)
                            d[size_t(x++) * pixelBytes] = v;
                }
            }
            // The next row starts where the table says, however many values this one decoded to.
            row = rowEnd;
        }
    }
    return true;
}

bool ImgPsdWrite(const void* const* levelBits, const uint32_t* palette, uint32_t format,
                 const Coord2u& dims, uint32_t levels, TArray<uint8_t>* out) {
    // Mode 0 marks a format that cannot be written; the refusals below leave *out untouched.
    uint32_t mode = format == GR_FORMAT_ARGB8888 || format == GR_FORMAT_RGB888 ? PSD_RGB
                    : format == GR_FORMAT_L8                                   ? PSD_GREY
                    : format == GR_FORMAT_P8                                   ? PSD_INDEXED
                                                                               : 0;
    if (levels != 1 || !mode)
        return false;
    uint32_t pixelBytes = ImgFmtGetBitCount(format) / 8;
    size_t plane = size_t(dims.x) * dims.y;
    uint32_t modeData = mode == PSD_INDEXED ? PSD_PALETTE_BYTES : 0;
    // The fixed 40 bytes are the 26-byte header, three 4-byte section lengths and the 2-byte
    // compression code. A 2 x 2 RGB888 level takes 40 + 12 = 52 bytes.
    uint64_t size = 40 + uint64_t(modeData) + uint64_t(plane) * pixelBytes;
    if (size > 0x7fffffff)
        return false;
    out->SetCount(0);
    out->SetCount(uint32_t(size));
    uint8_t* p = out->Ptr();
    // Zeroing supplies the fields not set below, among them the two empty section lengths and the
    // raw compression code. The pixel bytes after them are all overwritten.
    memset(p, 0, 40 + modeData);
    ImgPutBe32(p, PSD_SIGNATURE);
    ImgPutBe16(p + 4, 1);
    ImgPutBe16(p + 12, pixelBytes);
    ImgPutBe32(p + 14, dims.y);
    ImgPutBe32(p + 18, dims.x);
    ImgPutBe16(p + 22, 8);
    ImgPutBe16(p + 24, mode);
    ImgPutBe32(p + 26, modeData);
    uint8_t* d = p + 30;
    for (uint32_t i = 0; i < 256 && modeData; ++i) {
        d[i] = uint8_t(palette[i] >> 16);
        d[256 + i] = uint8_t(palette[i] >> 8);
        d[512 + i] = uint8_t(palette[i]);
    }
    d += modeData + 10;  // two empty sections and raw compression
    const uint8_t* pixels = static_cast<const uint8_t*>(levelBits[0]);
    for (uint32_t c = 0; c < pixelBytes; ++c) {
        const uint8_t* s = pixels + ChannelByte(format, c);
        for (size_t i = 0; i < plane; ++i)
            *d++ = s[i * pixelBytes];
    }
    return true;
}

bool ImgRawWrite(const void* const* levelBits, const uint32_t* /*palette*/, uint32_t format,
                 const Coord2u& dims, uint32_t levels, TArray<uint8_t>* out) {
    // The dump has no place for a palette, so indices alone would lose their colours.
    if (levels != 1 || ImgFmtClassify(format) & IMG_FMT_PALETTED)
        return false;
    uint64_t size = ImgCalcFormatLevelSize(format, dims, 0);
    if (size > 0x7fffffff)
        return false;
    out->SetCount(0);
    out->SetCount(uint32_t(size));
    memcpy(out->Ptr(), levelBits[0], size_t(size));
    return true;
}
