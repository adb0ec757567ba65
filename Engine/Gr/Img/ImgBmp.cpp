// BMP files with one level: plain rows, bit fields and RLE8. Pixels keep
// the file's channel layout; the format read is the one whose layout equals
// the file's. Rows are stored bottom-up; files with top-down rows (a
// negative height) are refused by the probe. RLE8 runs and deltas that
// would leave the image end the decode instead of writing outside it.
#include "Base/Os/ErrDump.h"
#include "Engine/Gr/Img/ImgFile.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"

namespace {

// Reads and writes single-level BMP images held in memory, turning rows over between the file's
// bottom-up order and the caller's top-down one. ImgBmpProbe checks the headers and picks a
// format; ImgBmpRead relies on those checks, so the probe has to come first. Both take their
// fields from BmpReadHeader and find the palette through TableStart, which keeps their offsets in
// step. ImgBmpWrite sizes its buffer for plain rows and uses RLE8 when that comes out shorter.
constexpr uint32_t BMP_SIGNATURE = 0x4d42;
constexpr uint32_t BI_RGB = 0;
constexpr uint32_t BI_RLE8 = 1;
constexpr uint32_t BI_BITFIELDS = 3;
// Given to pixels that no run, literal or delta reached. Pixels a delta jumps over get 0 instead.
constexpr uint8_t RLE_FILL = 255;
// Where BGR 888's channels really lie (the format table lists its lowest
// field first, as for RGB 888), so a file of it is not read with red and
// blue exchanged.
constexpr ImgFmtMasks BGR888_MASKS = {0xff0000, 0xff00, 0xff,
                                      0};  // what RLE8 leaves unwritten at a row or file end

struct BmpHeader {
    uint32_t offset, headerSize, compression, bpp, colors, imageSize;
    int32_t width, height;
    bool bitFields;
};

// Later fields count as present when the header size covers them, behind 14 bytes of file header:
// compression ends at byte 34, which is 14 + 20. An absent field becomes 0, so a short header
// means plain rows and an unstated image size.
BmpHeader BmpReadHeader(const uint8_t* p, uint32_t bytes) {
    BmpHeader h;
    h.offset = ImgGet32(p + 10);
    h.headerSize = ImgGet32(p + 14);
    h.width = int32_t(ImgGet32(p + 18));
    h.height = int32_t(ImgGet32(p + 22));
    h.bpp = ImgGet16(p + 28);
    h.compression = h.headerSize >= 20 ? ImgGet32(p + 30) : BI_RGB;
    h.imageSize = h.headerSize >= 24 ? ImgGet32(p + 34) : 0;
    h.colors = h.headerSize >= 36 ? ImgGet32(p + 46) : 0;
    h.bitFields = h.compression == BI_BITFIELDS && h.headerSize >= 40 && bytes > 65;
    return h;
}

uint32_t Stride(uint32_t bpp, uint32_t width) {
    // Rows are padded to four bytes: 5 pixels of 24 bits are 15 bytes, stored as 16.
    return uint32_t((uint64_t(bpp) * width / 8 + 3) & ~uint64_t(3));
}

// Bytes between the file header and the colour table.
uint32_t TableStart(const BmpHeader& h) {
    // Counted from the start of the file. A 40-byte header is followed by 12 bytes of masks,
    // giving 66; a longer one holds the masks itself.
    return 14 + h.headerSize + (h.headerSize == 40 && h.compression == BI_BITFIELDS ? 12 : 0);
}

// openRow is the row that may take pixels. It trails y once a row is full, until the code for the
// row's end arrives.
void DecodeRle8(const uint8_t* src, const uint8_t* end, uint8_t* pixels, const Coord2u& dims) {
    uint32_t x = 0, y = 0, openRow = 0;  // y counts stored rows from the bottom
    auto at = [&](uint32_t px, uint32_t py) -> uint8_t& {
        return pixels[size_t(dims.y - 1 - py) * dims.x + px];
    };
    auto put = [&](uint8_t v) {
        // Surplus pixels of a full row are dropped here instead of spilling into the next row.
        if (y != openRow || y >= dims.y)
            return;
        at(x, y) = v;
        if (++x == dims.x) {
            x = 0;
            ++y;
        }
    };
    auto endOfLine = [&]() {
        if (y >= dims.y)
            return;
        // A part-filled row gets its tail filled, an untouched open row is filled whole, and a row
        // that put has completed needs no further step. With 4 pixels a row, 04 07 completes row 0
        // and moves y to 1; the 00 00 behind it just opens row 1.
        if (x > 0) {
            for (; x < dims.x; ++x)
                at(x, y) = RLE_FILL;
            x = 0;
            ++y;
        } else if (y == openRow) {
            for (uint32_t i = 0; i < dims.x; ++i)
                at(i, y) = RLE_FILL;
            ++y;
        }
        openRow = y;
    };
    while (y < dims.y) {
        // Out of codes: each pass closes or opens a row, so the loop still reaches dims.y.
        if (end - src < 2) {
            endOfLine();
            continue;
        }
        uint8_t count = src[0], value = src[1];
        src += 2;
        if (count) {
            for (uint32_t i = 0; i < count; ++i)
                put(value);
        } else if (value == 0) {
            endOfLine();
        } else if (value == 1) {
            break;
        } else if (value == 2) {
            if (end - src < 2) {
                src = end;
                continue;
            }
            // Counted in pixels along the stored rows: in a row of 10, at x = 8, a delta of 3
            // across and 1 up is 13 pixels and lands at x = 1, two rows on.
            uint64_t skip = src[0] + uint64_t(src[1]) * dims.x;
            src += 2;
            uint64_t left = uint64_t(dims.y - y) * dims.x - x;
            if (skip >= left) {  // leaves the image: zeros to its end, and done
                skip = left;
            }
            for (uint64_t i = 0; i < skip; ++i) {
                at(x, y) = 0;
                if (++x == dims.x) {
                    x = 0;
                    ++y;
                }
            }
            openRow = y;
        } else {
            // Literals are padded to an even length. One that the data cuts short is dropped
            // whole, but the last may lack its pad byte.
            uint32_t n = value, padded = n + (n & 1);
            if (uint32_t(end - src) < n) {
                src = end;
                continue;
            }
            for (uint32_t i = 0; i < n; ++i)
                put(src[i]);
            src += uint32_t(end - src) < padded ? n : padded;
        }
    }
    // End of bitmap (or a finished image): whatever is left becomes 255.
    for (; y < dims.y; ++y, x = 0)
        for (; x < dims.x; ++x)
            at(x, y) = RLE_FILL;
}

}  // namespace

// The outputs are set on success alone. The length field must equal bytes exactly, so a file with
// trailing data is refused.
bool ImgBmpProbe(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims,
                 uint32_t* levels) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (!p || bytes < 30 || ImgGet16(p) != BMP_SIGNATURE || ImgGet32(p + 2) != bytes ||
        ImgGet32(p + 6))
        return false;
    BmpHeader h = BmpReadHeader(p, bytes);
    if (h.headerSize <= 15 || uint64_t(h.headerSize) + 14 > bytes ||
        h.offset < uint64_t(h.headerSize) + 14 || ImgGet16(p + 26) != 1)
        return false;
    if (h.width <= 0 || h.height <= 0 || uint32_t(h.width) > IMG_MAX_DIM ||
        uint32_t(h.height) > IMG_MAX_DIM)
        return false;
    if (h.bpp != 8 && h.bpp != 16 && h.bpp != 24 && h.bpp != 32)
        return false;
    if (h.compression != BI_RGB && h.compression != BI_BITFIELDS &&
        !(h.compression == BI_RLE8 && h.bpp == 8))
        return false;
    uint32_t f = GR_FORMATS;
    if (h.bitFields) {
        // The file keeps red at 54, green at 58 and blue at 62, the reverse of the order here.
        ImgFmtMasks masks = {ImgGet32(p + 62), ImgGet32(p + 58), ImgGet32(p + 54),
                             h.headerSize >= 56 ? ImgGet32(p + 66) : 0};
        if (h.bpp == 8 && masks == ImgFmtMasks{0, 0, 0, 0} && h.offset > TableStart(h))
            f = GR_FORMAT_P8;
        else if (h.bpp == 24 && masks == ImgFmtGetMasks(GR_FORMAT_RGB888))
            f = GR_FORMAT_RGB888;  // the search would find XRGB 8888 first
        else if (h.bpp == 24 && masks == BGR888_MASKS)
            f = GR_FORMAT_BGR888;  // the search leaves out swapped formats
        else
            f = ImgFmtFindByMasks(masks, false);
        // A format narrower than the file's pixels is accepted; ImgBmpRead then keeps the first
        // bytes of each pixel.
        if (f >= GR_FORMATS || ImgFmtGetBitCount(f) > h.bpp)
            return false;
    } else {
        // 24 and 32 bits both become RGB 888; the reader drops the fourth byte of a 32-bit pixel.
        f = h.bpp == 8 ? GR_FORMAT_P8 : h.bpp == 16 ? GR_FORMAT_RGB555 : GR_FORMAT_RGB888;
    }
    // The stated colours must fit between the table's start and the pixels. A count of 0 passes,
    // as ImgBmpRead takes its count from that gap.
    if (f == GR_FORMAT_P8 && (h.headerSize < 40 || h.offset < TableStart(h) ||
                              uint64_t(h.offset - TableStart(h)) < uint64_t(h.colors) * 4))
        return false;
    if (uint64_t(h.offset) + h.imageSize > bytes)
        return false;
    uint64_t plain = uint64_t(Stride(h.bpp, uint32_t(h.width))) * uint32_t(h.height);
    // An image size of 0 means unstated. RLE8 skips this test and the next because its length does
    // not follow from dims; DecodeRle8 fills what the data lacks.
    if (h.compression != BI_RLE8 && h.imageSize && h.imageSize < plain)
        return false;
    // Rows the file cannot hold are refused before the loader allocates them.
    if (h.compression != BI_RLE8 && uint64_t(h.offset) + plain > bytes)
        return false;
    *format = f;
    *dims = {uint32_t(h.width), uint32_t(h.height)};
    *levels = 1;
    return true;
}

// Needs data, format and dims as ImgBmpProbe accepted them. Pixels go to levelBits[0] without row
// padding. palette may be null; otherwise all 256 entries are written.
bool ImgBmpRead(const void* data, uint32_t bytes, uint32_t format, const Coord2u& dims,
                uint32_t levels, void* const* levelBits, uint32_t* palette) {
    ASSERT_TEXT(levels == 1, "levels == 1: BMP files hold one level");
    const uint8_t* p = static_cast<const uint8_t*>(data);
    BmpHeader h = BmpReadHeader(p, bytes);
    if (palette) {
        uint32_t start = TableStart(h);
        // With the table at 54 and pixels at 1078 the count is 1024 / 4 = 256. Entries beyond it
        // become opaque black, and alpha 255 replaces the file's fourth byte.
        uint32_t count = h.offset > start ? (h.offset - start) / 4 : 0;
        if (count > 256)
            count = 256;
        for (uint32_t i = 0; i < 256; ++i) {
            const uint8_t* e = p + start + 4 * i;
            palette[i] = i < count ? 0xff000000u | uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0]
                                   : 0xff000000u;
        }
    }
    uint8_t* pixels = static_cast<uint8_t*>(levelBits[0]);
    uint32_t destBpp = ImgFmtGetBitCount(format) / 8;
    if (h.headerSize >= 40 && h.compression == BI_RLE8) {
        ASSERT_TEXT(h.bpp == 8 && destBpp == 1, "sourceBpp == 1 && destBpp == 1");
        DecodeRle8(p + h.offset, p + bytes, pixels, dims);
        return true;
    }
    uint32_t sourceBpp = h.bpp / 8, stride = Stride(h.bpp, dims.x);
    if (uint64_t(bytes) - h.offset < uint64_t(stride) * dims.y)
        return false;
    for (uint32_t row = 0; row < dims.y; ++row) {
        const uint8_t* s = p + h.offset + size_t(row) * stride;
        uint8_t* d = pixels + size_t(dims.y - 1 - row) * dims.x * destBpp;
        if (sourceBpp == destBpp) {
            memcpy(d, s, size_t(dims.x) * destBpp);
        } else {
            for (uint32_t x = 0; x < dims.x; ++x)
                memcpy(d + size_t(x) * destBpp, s + size_t(x) * sourceBpp, destBpp);
        }
    }
    return true;
}

namespace {

// RLE8 rows bottom-up into dest (room bytes); the bytes written, or room + 1
// when they did not fit.
size_t EncodeRle8(const uint8_t* pixels, const Coord2u& dims, uint8_t* dest, size_t room) {
    size_t n = 0;
    bool full = false;
    // When dest is full the byte is dropped and the row loop ends after the current row.
    auto emit = [&](uint8_t b) {
        if (n < room)
            dest[n++] = b;
        else
            full = true;
    };
    for (uint32_t row = 0; row < dims.y && !full; ++row) {
        const uint8_t* s = pixels + size_t(dims.y - 1 - row) * dims.x;
        uint32_t pendingStart = 0, pending = 0;
        auto flush = [&]() {
            // A literal of 1 or 2 pixels cannot be written, since 00 01 ends the bitmap and 00 02
            // is a delta, so those go out as runs of one.
            if (pending >= 3) {
                emit(0);
                emit(uint8_t(pending));
                for (uint32_t i = 0; i < pending; ++i)
                    emit(s[pendingStart + i]);
                if (pending & 1)
                    emit(0);
            } else {
                for (uint32_t i = 0; i < pending; ++i) {
                    emit(1);
                    emit(s[pendingStart + i]);
                }
            }
            pending = 0;
        };
        for (uint32_t x = 0; x < dims.x;) {
            uint32_t run = 1;
            while (run < 255 && x + run < dims.x && s[x + run] == s[x])
                ++run;
            // Pending literals go first to keep pixel order: 5 5 5 5 7 8 becomes 04 05, then 01 07
            // 01 08, then the row end. Shorter repeats stay in the literals.
            if (run >= 4) {
                flush();
                emit(uint8_t(run));
                emit(s[x]);
                x += run;
                continue;
            }
            if (!pending)
                pendingStart = x;
            ++pending;
            ++x;
            // 254 is the longest even count a byte holds, so a full literal needs no pad byte.
            if (pending == 254)
                flush();
        }
        flush();
        emit(0);
        emit(row + 1 == dims.y ? 1 : 0);
    }
    return full ? room + 1 : n;
}

}  // namespace

// Takes top-down rows without padding. Formats the probe cannot derive from bpp alone are written
// with masks. compress matters for P8 alone.
bool ImgBmpWrite(const void* const* levelBits, const uint32_t* palette, uint32_t format,
                 const Coord2u& dims, uint32_t levels, bool compress, TArray<uint8_t>* out) {
    if (levels != 1)
        return false;
    bool bitFields =
        format == GR_FORMAT_XRGB8888 || format == GR_FORMAT_RGB565 || format == GR_FORMAT_BGR888;
    if (!bitFields && format != GR_FORMAT_RGB888 && format != GR_FORMAT_RGB555 &&
        format != GR_FORMAT_P8)
        return false;
    bool paletted = format == GR_FORMAT_P8;
    uint32_t bpp = ImgFmtGetBitCount(format), stride = Stride(bpp, dims.x);
    uint32_t headerLength = 54 + (bitFields ? 12 : 0) + (paletted ? 1024 : 0);
    // Plain rows start on a multiple of four: 54 becomes 56, 66 becomes 68, 1078 becomes 1080.
    uint32_t plainOffset = (headerLength + 3) & ~3u;
    uint64_t plainSize = plainOffset + uint64_t(stride) * dims.y;
    if (plainSize > 0x7fffffff)
        return false;
    out->SetCount(0);
    out->SetCount(uint32_t(plainSize));
    uint8_t* p = out->Ptr();
    // Row padding, the fourth palette bytes and the reserved word, which the probe requires to be
    // 0, rely on these zeros.
    memset(p, 0, size_t(plainSize));
    ImgPut16(p, BMP_SIGNATURE);
    ImgPut32(p + 14, 40);
    ImgPut32(p + 18, dims.x);
    ImgPut32(p + 22, dims.y);
    ImgPut16(p + 26, 1);
    ImgPut16(p + 28, bpp);
    ImgPut32(p + 30, bitFields ? BI_BITFIELDS : BI_RGB);
    if (bitFields) {
        ImgFmtMasks masks = format == GR_FORMAT_BGR888 ? BGR888_MASKS : ImgFmtGetMasks(format);
        ImgPut32(p + 54, masks.red);
        ImgPut32(p + 58, masks.green);
        ImgPut32(p + 62, masks.blue);
    }
    if (paletted) {
        ImgPut32(p + 46, 256);
        ImgPut32(p + 50, 256);
        for (uint32_t i = 0; i < 256; ++i) {
            uint8_t* e = p + 54 + 4 * i;
            e[0] = uint8_t(palette[i]);
            e[1] = uint8_t(palette[i] >> 8);
            e[2] = uint8_t(palette[i] >> 16);
        }
    }
    const uint8_t* pixels = static_cast<const uint8_t*>(levelBits[0]);
    uint32_t fileSize = uint32_t(plainSize), offset = plainOffset;
    bool rle = false;
    if (compress && paletted) {
        // RLE8 data starts right behind the palette, at 1078, and is tried in the space of the
        // plain rows. Unless it is strictly shorter, that space is cleared again, because the
        // plain rows do not write their padding.
        size_t room = size_t(plainSize) - headerLength;
        size_t n = EncodeRle8(pixels, dims, p + headerLength, room);
        if (n <= room && headerLength + n < plainSize) {
            rle = true;
            offset = headerLength;
            fileSize = uint32_t(headerLength + n);
            ImgPut32(p + 30, BI_RLE8);
        } else {
            memset(p + headerLength, 0, room);
        }
    }
    if (!rle) {
        size_t rowBytes = size_t(dims.x) * bpp / 8;
        for (uint32_t row = 0; row < dims.y; ++row)
            memcpy(p + offset + size_t(row) * stride, pixels + size_t(dims.y - 1 - row) * rowBytes,
                   rowBytes);
    }
    out->SetCount(fileSize);
    p = out->Ptr();
    // These three depend on whether RLE8 was kept, so they are written last.
    ImgPut32(p + 2, fileSize);
    ImgPut32(p + 10, offset);
    ImgPut32(p + 34, fileSize - offset);
    return true;
}
