// TGA files with one level: colour-mapped, true-colour and greyscale, raw
// or run-length, with the optional TGA 2.0 footer. The file's pixel layout
// is the format's, so pixels are copied as they are. Run-length packets
// never read past the pixel data; pixels they leave missing stay zero.
#include "Base/Os/ErrDump.h"
#include "Engine/Gr/Img/ImgFile.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"

namespace {

constexpr uint32_t TGA_MAPPED = 1;
constexpr uint32_t TGA_TRUE_COLOR = 2;
constexpr uint32_t TGA_GREY = 3;
// Types 9, 10 and 11 are types 1, 2 and 3 with this bit set, so FormatOf masks it away and the
// reader tests it on its own.
constexpr uint32_t TGA_RLE = 8;
constexpr uint32_t TGA_FOOTER = 26;
constexpr char TGA_SIGNATURE[] = "TRUEVISION-XFILE.";  // and its zero: 18 bytes
constexpr uint32_t TGA_RIGHT_TO_LEFT = 0x10;
constexpr uint32_t TGA_TOP_DOWN = 0x20;

struct TgaHeader {
    uint32_t idLength, mapType, type, mapFirst, mapLength, mapBits, width, height, bpp, desc;
    uint64_t dataStart;  // after the header, id and colour map
};

// Reads the first 18 bytes without any size check, so the caller must have established that they
// are there. Only bit 0 of the map type says whether a map follows: 256 entries of 24 bits take
// 768 bytes, which puts the pixels at 786 when there is no id.
TgaHeader ReadHeader(const uint8_t* p) {
    TgaHeader h;
    h.idLength = p[0];
    h.mapType = p[1];
    h.type = p[2];
    h.mapFirst = ImgGet16(p + 3);
    h.mapLength = ImgGet16(p + 5);
    h.mapBits = p[7];
    h.width = ImgGet16(p + 12);
    h.height = ImgGet16(p + 14);
    h.bpp = p[16];
    h.desc = p[17];
    uint64_t mapBytes = h.mapType & 1 ? (uint64_t(h.mapLength) * h.mapBits + 7) / 8 : 0;
    h.dataStart = 18 + h.idLength + mapBytes;
    return h;
}

// Compares the last 18 bytes, the closing zero included, with the signature. Letters from the file
// are raised to upper case first, so a lower-case signature counts too.
bool HasFooter(const uint8_t* p, uint32_t bytes) {
    if (bytes <= TGA_FOOTER)
        return false;
    const uint8_t* s = p + bytes - 18;
    for (uint32_t i = 0; i < 18; ++i) {
        uint8_t c = s[i];
        if (c >= 'a' && c <= 'z')
            c = uint8_t(c - 'a' + 'A');
        if (c != uint8_t(TGA_SIGNATURE[i]))
            return false;
    }
    return true;
}

// Answers GR_FORMATS for any layout that has no counterpart, which the probe turns into a refusal.
// The run-length bit plays no part here.
uint32_t FormatOf(const TgaHeader& h) {
    uint32_t kind = h.type & 7, alphaBits = h.desc & 15;
    if (kind == TGA_MAPPED)
        return h.bpp == 8 && h.mapType & 1 ? GR_FORMAT_P8 : GR_FORMATS;
    if (kind == TGA_GREY)
        return h.bpp != 8 ? GR_FORMATS : alphaBits == 8 ? GR_FORMAT_A8 : GR_FORMAT_L8;
    if (kind != TGA_TRUE_COLOR)
        return GR_FORMATS;
    switch (h.bpp) {
        case 8:
            return alphaBits == 8 ? GR_FORMAT_A8 : GR_FORMAT_L8;
        case 15:
            return GR_FORMAT_RGB555;
        case 16:
            // Bit 15 counts as alpha only if the descriptor claims alpha bits; the probe lets at
            // most one through for this depth.
            return alphaBits ? GR_FORMAT_ARGB1555 : GR_FORMAT_RGB555;
        case 24:
            return GR_FORMAT_RGB888;
        case 32:
            return GR_FORMAT_ARGB8888;
        default:
            return GR_FORMATS;
    }
}

// Repeats the top bits in the low ones so that the range ends are exact: 0 stays 0, 31 becomes 255
// and 16 becomes 132.
uint32_t Widen5(uint32_t v) {
    return v << 3 | v >> 2;
}

}  // namespace

// Must accept the data before ImgTgaRead sees it, since the reader relies on these checks. The
// outputs are written only on success.
bool ImgTgaProbe(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims,
                 uint32_t* levels) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (!p || bytes <= 17)
        return false;
    TgaHeader h = ReadHeader(p);
    uint32_t f = FormatOf(h), alphaBits = h.desc & 15;
    if (f >= GR_FORMATS || alphaBits > 8 || alphaBits > h.bpp ||
        (alphaBits > 1 && (h.bpp == 15 || h.bpp == 16 || h.bpp == 24)))
        return false;
    // A map is checked even when the pixels do not use it, because ImgTgaRead fills a palette from
    // it whenever one is asked for. The palette has 256 entries: first 16 with length 240 passes,
    // length 241 does not.
    if (h.mapType & 1 &&
        (!h.mapLength || h.mapFirst + h.mapLength > 256 ||
         (h.mapBits != 15 && h.mapBits != 16 && h.mapBits != 24 && h.mapBits != 32)))
        return false;
    if (!h.width || !h.height)
        return false;
    // The least size the file can have. Raw pixels have a known size (64 x 64 at 32 bits needs 18
    // + 16384 bytes with no id or map), while run-length data is only measured by decoding it, so
    // there just the start is required.
    uint64_t minimum = h.dataStart;
    if (!(h.type & TGA_RLE))
        minimum += uint64_t(h.width) * h.height * ((h.bpp + 7) / 8);
    if (bytes < minimum)
        return false;
    if (HasFooter(p, bytes)) {
        // An offset of 0 means the area is absent. Any other must lie at or after the minimum and
        // within the file, because the reader takes it as the end of the pixel data.
        uint32_t extension = ImgGet32(p + bytes - 26), developer = ImgGet32(p + bytes - 22);
        if (bytes < minimum + TGA_FOOTER || extension > bytes || developer > bytes ||
            (extension && extension < minimum) || (developer && developer < minimum))
            return false;
    }
    *format = f;
    *dims = {h.width, h.height};
    *levels = 1;
    return true;
}

// Expects the format and dims the probe gave; levelBits[0] receives the rows top first, tightly
// packed, and palette may be null. Damaged run-length data is no failure: the result is still
// true.
bool ImgTgaRead(const void* data, uint32_t bytes, uint32_t format, const Coord2u& dims,
                uint32_t levels, void* const* levelBits, uint32_t* palette) {
    ASSERT_TEXT(levels == 1, "levels == 1: TGA files hold one level");
    const uint8_t* p = static_cast<const uint8_t*>(data);
    TgaHeader h = ReadHeader(p);
    // All 256 entries are written, even without a map in the file; those outside the map's range
    // become opaque black.
    if (palette) {
        const uint8_t* map = p + 18 + h.idLength;
        uint32_t entryBytes = (h.mapBits + 7) / 8;
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t argb = 0xff000000u;
            if (h.mapType & 1 && i >= h.mapFirst && i < h.mapFirst + h.mapLength) {
                // The file stores only the entries from mapFirst on, so the index is taken
                // relative to it.
                const uint8_t* e = map + size_t(i - h.mapFirst) * entryBytes;
                switch (h.mapBits) {
                    case 15:
                    case 16: {
                        uint32_t v = ImgGet16(e);
                        argb = (h.mapBits == 15 || v & 0x8000 ? 0xff000000u : 0) |
                               Widen5(v >> 10 & 31) << 16 | Widen5(v >> 5 & 31) << 8 |
                               Widen5(v & 31);
                        break;
                    }
                    case 24:
                        argb = 0xff000000u | uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
                        break;
                    default:
                        argb = ImgGet32(e);
                        break;
                }
            }
            palette[i] = argb;
        }
    }
    // Pixel data ends at the earliest of footer, extension area and developer area. In a file of
    // 1000 bytes with a footer, an extension offset of 900 and no developer area, the end goes
    // from 974 to 900.
    uint64_t end = bytes;
    if (HasFooter(p, bytes)) {
        end = bytes - TGA_FOOTER;
        for (uint32_t offset : {ImgGet32(p + bytes - 26), ImgGet32(p + bytes - 22)})
            if (offset && offset < end)
                end = offset;
    }
    uint32_t pixelBytes = ImgFmtGetBitCount(format) / 8;
    size_t rowBytes = size_t(dims.x) * pixelBytes;
    uint8_t* pixels = static_cast<uint8_t*>(levelBits[0]);
    bool topDown = h.desc & TGA_TOP_DOWN, rightToLeft = h.desc & TGA_RIGHT_TO_LEFT;
    uint64_t count = uint64_t(dims.x) * dims.y;
    // Maps the i-th stored pixel to its place in the top-first image. In a 4 x 3 image stored
    // bottom-up, pixel 2 lands in row 2, column 2, or in column 1 if rows also run right to left.
    auto place = [&](uint64_t i) {
        uint32_t x = uint32_t(i % dims.x), y = uint32_t(i / dims.x);
        size_t row = topDown ? y : dims.y - 1 - y;
        size_t col = rightToLeft ? dims.x - 1 - x : x;
        return pixels + row * rowBytes + col * pixelBytes;
    };
    const uint8_t* src = p + h.dataStart;
    if (!(h.type & TGA_RLE)) {
        ASSERT_TEXT(h.dataStart + dims.y * uint64_t(rowBytes) <= end,
                    "offset + dims.y * bytesPerScanLine <= termOffset: the probe checked the size");
        // The default orientation keeps each row's bytes in order, so whole rows are copied; the
        // other orientations go pixel by pixel.
        if (!topDown && !rightToLeft) {
            for (uint32_t y = 0; y < dims.y; ++y)
                memcpy(pixels + size_t(dims.y - 1 - y) * rowBytes, src + y * rowBytes, rowBytes);
        } else {
            for (uint64_t i = 0; i < count; ++i)
                memcpy(place(i), src + i * pixelBytes, pixelBytes);
        }
        return true;
    }
    memset(pixels, 0, size_t(count) * pixelBytes);
    // The cursor walks the stored order: along a row, then to the next row.
    int64_t step = rightToLeft ? -int64_t(pixelBytes) : int64_t(pixelBytes);
    uint32_t x = 0, y = 0;
    uint8_t* dest = place(0);
    // Stores one pixel and advances, calling place only at row ends. After the last pixel y equals
    // dims.y and dest is no longer valid to write, so callers must test y before each call.
    auto put = [&](const uint8_t* value) {
        memcpy(dest, value, pixelBytes);
        if (++x < dims.x) {
            dest += step;
        } else if (++y < dims.y) {
            x = 0;
            dest = place(uint64_t(y) * dims.x);
        }
    };
    const uint8_t* stop = h.dataStart <= end ? p + end : src;
    while (y < dims.y && src < stop) {
        // The low seven bits hold the count less one: 0x83 repeats the next pixel 4 times, 0x03 is
        // followed by 4 separate pixels. Packets may run across row ends, and pixels beyond the
        // image are dropped.
        uint32_t header = *src++, n = (header & 0x7f) + 1;
        if (header & 0x80) {
            if (uint32_t(stop - src) < pixelBytes)
                break;
            for (uint32_t k = 0; k < n && y < dims.y; ++k)
                put(src);
            src += pixelBytes;
        } else {
            for (uint32_t k = 0; k < n && y < dims.y; ++k) {
                if (uint32_t(stop - src) < pixelBytes) {
                    // The break leaves only the inner loop; moving src to the stop ends the outer
                    // one too, so a cut-off pixel is not taken for a packet header.
                    src = stop;
                    break;
                }
                put(src);
                src += pixelBytes;
            }
        }
    }
    return true;
}

// Writes the bottom row first, run-length coded if that is smaller than raw. Every refusal comes
// before out is touched. The palette is read only for P8, where it must have 256 entries.
bool ImgTgaWrite(const void* const* levelBits, const uint32_t* palette, uint32_t format,
                 const Coord2u& dims, uint32_t levels, TArray<uint8_t>* out) {
    if (levels != 1 || dims.x > 0xffff || dims.y > 0xffff)
        return false;
    uint32_t type = TGA_TRUE_COLOR;
    switch (format) {
        case GR_FORMAT_ARGB8888:
        case GR_FORMAT_ARGB1555:
        case GR_FORMAT_RGB888:
        case GR_FORMAT_RGB555:
            break;
        case GR_FORMAT_L8:
        case GR_FORMAT_A8:
            type = TGA_GREY;
            break;
        case GR_FORMAT_P8:
            type = TGA_MAPPED;
            break;
        default:
            return false;
    }
    uint32_t mapBits = 0;
    if (type == TGA_MAPPED) {
        // Three-byte entries read back as opaque, so a single entry with other alpha forces four
        // bytes for the whole map.
        mapBits = 24;
        for (uint32_t i = 0; i < 256; ++i)
            if (palette[i] >> 24 != 0xff)
                mapBits = 32;
    }
    uint32_t pixelBytes = ImgFmtGetBitCount(format) / 8, mapBytes = mapBits ? 256 * mapBits / 8 : 0;
    size_t rowBytes = size_t(dims.x) * pixelBytes;
    // Enough for either coding, since run-length output is held to the raw size. A 256 x 256 P8
    // image with an opaque palette gives 18 + 768 + 65536 + 26 = 66348.
    uint64_t worst = 18 + mapBytes + uint64_t(dims.y) * rowBytes + TGA_FOOTER;
    if (worst > 0x7fffffff)
        return false;
    out->SetCount(0);
    out->SetCount(uint32_t(worst));
    uint8_t* p = out->Ptr();
    memset(p, 0, 18);
    p[1] = mapBits ? 1 : 0;
    p[2] = uint8_t(type);
    if (mapBits) {
        ImgPut16(p + 5, 256);
        p[7] = uint8_t(mapBits);
    }
    ImgPut16(p + 12, dims.x);
    ImgPut16(p + 14, dims.y);
    p[16] = uint8_t(ImgFmtGetBitCount(format));
    // L8 and A8 are both written as grey, so these alpha bits are what lets FormatOf tell them
    // apart. The direction bits stay clear, which means bottom-up and left to right.
    p[17] = uint8_t(format == GR_FORMAT_P8 ? 8 : ImgFmtGetAlphaBits(format));
    uint8_t* d = p + 18;
    for (uint32_t i = 0; i < 256 && mapBits; ++i) {
        memcpy(d, &palette[i], mapBits / 8);  // B, G, R (, A) little-endian
        d += mapBits / 8;
    }
    const uint8_t* pixels = static_cast<const uint8_t*>(levelBits[0]);
    uint64_t count = uint64_t(dims.x) * dims.y;
    auto pixel = [&](uint64_t i) {  // i counts from the bottom-left
        return pixels + size_t(dims.y - 1 - i / dims.x) * rowBytes +
               size_t(i % dims.x) * pixelBytes;
    };
    // The packets are built where the raw pixels would go; if they outgrow that room, the raw copy
    // below simply overwrites them.
    size_t raw = dims.y * rowBytes, room = raw, n = 0;
    uint8_t* rle = d;
    // Header byte of the raw packet still being extended, or null after a run, when the next
    // single pixel must open a new packet.
    uint8_t* openRaw = nullptr;
    bool full = false;
    for (uint64_t i = 0; i < count && !full;) {
        uint32_t same = 0;
        // Counts the repeats after pixel i, at most 127 because a packet holds 128 pixels. Five
        // equal pixels give same = 4, header 0x84 and a step of 5. The index is tested before the
        // pixel is read.
        while (same < 127 && i + 1 + same < count &&
               !memcmp(pixel(i + 1 + same), pixel(i), pixelBytes))
            ++same;
        if (same) {
            if (n + 1 + pixelBytes > room) {
                full = true;
                break;
            }
            rle[n++] = uint8_t(0x80 | same);
            memcpy(rle + n, pixel(i), pixelBytes);
            n += pixelBytes;
            openRaw = nullptr;
            i += same + 1;
            continue;
        }
        // A raw packet whose count field is 127 already holds 128 pixels; one more would carry
        // into the run bit.
        bool open = openRaw && (*openRaw & 0x7f) < 127;
        if (n + (open ? 0 : 1) + pixelBytes > room) {
            full = true;
            break;
        }
        if (open) {
            ++*openRaw;
        } else {
            openRaw = rle + n;
            rle[n++] = 0;
        }
        memcpy(rle + n, pixel(i), pixelBytes);
        n += pixelBytes;
        ++i;
    }
    // The type gets its run-length bit only here, once the packets are known to be complete and
    // smaller.
    if (!full && n < raw) {
        p[2] = uint8_t(type | TGA_RLE);
        d += n;
    } else {
        for (uint32_t y = 0; y < dims.y; ++y)
            memcpy(d + size_t(y) * rowBytes, pixels + size_t(dims.y - 1 - y) * rowBytes, rowBytes);
        d += raw;
    }
    // Both area offsets are zero, which the reader takes as absent, followed by the signature with
    // its closing zero.
    memset(d, 0, 8);
    memcpy(d + 8, TGA_SIGNATURE, 18);
    d += TGA_FOOTER;
    out->SetCount(uint32_t(d - p));
    return true;
}
