// PCX files (8 bits per plane; one plane paletted or grey, three planes
// RGB; always run-length) and DCX containers, whose pages are the levels of
// one image. Decoding stops at the end of the data and leaves zeros; a DCX
// is taken only when each page is the previous one halved.
#include "Base/Os/ErrDump.h"
#include "Engine/Gr/Img/ImgFile.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"

#include <immintrin.h>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t PCX_HEADER = 128;
constexpr uint32_t PCX_PALETTE = 769;  // the byte 12, then 256 x red, green, blue
constexpr uint8_t PCX_PALETTE_MARK = 12;
constexpr uint8_t PCX_RUN = 0xc0;
constexpr uint32_t PCX_MAX_RUN = 63;

uint32_t PcxPlanes(uint32_t format) {
    return format == GR_FORMAT_RGB888 ? 3 : 1;
}

// One scan line of width values; a run does not carry over to the next
// line, and values past the end of the data are 0. Runs are short: while
// a whole longest run and its two bytes fit, without bounds checks and
// with whole words rather than a call (the bytes a word writes past its
// run stay inside the line and are overwritten by what follows).
const uint8_t* DecodeScanLine(const uint8_t* src, const uint8_t* end, uint8_t* line,
                              uint32_t width) {
    uint32_t x = 0;
    while (width - x >= PCX_MAX_RUN + 1 && end - src >= 2) {
        const uint8_t value = src[0];
        if (value < PCX_RUN) {
            line[x++] = value;
            ++src;
            continue;
        }
        const uint32_t count = value & 0x3f;
        const uint64_t fill = src[1] * 0x0101010101010101ull;
        src += 2;
        memcpy(line + x, &fill, 8);
        for (uint32_t i = 8; i < count; i += 8)
            memcpy(line + x + i, &fill, 8);
        x += count;
    }
    while (x < width && src < end) {
        uint8_t value = *src++;
        if (value < PCX_RUN) {
            line[x++] = value;
            continue;
        }
        uint32_t count = value & 0x3f;
        value = src < end ? *src++ : 0;
        if (count > width - x)
            count = width - x;
        memset(line + x, value, count);
        x += count;
    }
    memset(line + x, 0, width - x);
    return src;
}

// Red, green and blue planes into B, G, R bytes, 16 pixels a step where
// the processor has SSSE3 (pixels widened to words by unpacking, then each
// four packed into 12 bytes; 16 are stored, so the steps stop where those
// would leave the row). Returns the pixels done.
__attribute__((target("ssse3"))) uint32_t InterleaveSsse3(uint8_t* row, const uint8_t* red,
                                                          const uint8_t* green, const uint8_t* blue,
                                                          uint32_t width) {
    const __m128i compact = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m128i zero = _mm_setzero_si128();
    uint32_t x = 0;
    for (; 3 * size_t(x) + 52 <= 3 * size_t(width); x += 16) {
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blue + x));
        __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(green + x));
        __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(red + x));
        __m128i bgLow = _mm_unpacklo_epi8(b, g), bgHigh = _mm_unpackhi_epi8(b, g);
        __m128i rLow = _mm_unpacklo_epi8(r, zero), rHigh = _mm_unpackhi_epi8(r, zero);
        const __m128i words[4] = {_mm_unpacklo_epi16(bgLow, rLow), _mm_unpackhi_epi16(bgLow, rLow),
                                  _mm_unpacklo_epi16(bgHigh, rHigh),
                                  _mm_unpackhi_epi16(bgHigh, rHigh)};
        for (size_t k = 0; k < 4; ++k)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row + 3 * size_t(x) + 12 * k),
                             _mm_shuffle_epi8(words[k], compact));
    }
    return x;
}

}  // namespace

bool ImgPcxProbe(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims,
                 uint32_t* levels) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (!p || bytes < PCX_HEADER || p[0] != 10 || p[1] <= 4 || p[2] != 1 || p[3] != 8 || p[64])
        return false;
    uint32_t xMin = ImgGet16(p + 4), yMin = ImgGet16(p + 6), xMax = ImgGet16(p + 8),
             yMax = ImgGet16(p + 10);
    uint32_t planes = p[65], paletteType = ImgGet16(p + 68);
    if (xMin > xMax || yMin > yMax || (planes != 1 && planes != 3) ||
        (paletteType != 1 && paletteType != 2))
        return false;
    Coord2u d = {xMax - xMin + 1, yMax - yMin + 1};
    if (ImgGet16(p + 66) != d.x)
        return false;
    uint32_t f = planes == 3 ? GR_FORMAT_RGB888 : paletteType == 1 ? GR_FORMAT_P8 : GR_FORMAT_L8;
    uint64_t need = PCX_HEADER + uint64_t(planes) * d.y;
    if (f == GR_FORMAT_P8) {
        if (bytes <= PCX_HEADER + PCX_PALETTE || p[bytes - PCX_PALETTE] != PCX_PALETTE_MARK)
            return false;
        need += PCX_PALETTE;
    }
    if (bytes < need)
        return false;
    *format = f;
    *dims = d;
    *levels = 1;
    return true;
}

bool ImgPcxRead(const void* data, uint32_t bytes, uint32_t format, const Coord2u& dims,
                uint32_t levels, void* const* levelBits, uint32_t* palette) {
    ASSERT_TEXT(levels == 1, "levels == 1: PCX files hold one level");
    const uint8_t* p = static_cast<const uint8_t*>(data);
    const uint8_t* src = p + PCX_HEADER;
    const uint8_t* end = p + bytes;
    if (format == GR_FORMAT_P8) {
        end -= PCX_PALETTE;
        ASSERT_TEXT(*end == PCX_PALETTE_MARK, "footer.signature2 == SIGNATURE2: probed");
        if (palette)
            for (uint32_t i = 0; i < 256; ++i) {
                const uint8_t* e = end + 1 + 3 * i;
                palette[i] = 0xff000000u | uint32_t(e[0]) << 16 | uint32_t(e[1]) << 8 | e[2];
            }
    }
    static const bool s_ssse3 = __builtin_cpu_supports("ssse3");
    uint32_t planes = PcxPlanes(format);
    uint8_t* pixels = static_cast<uint8_t*>(levelBits[0]);
    // Scan lines decode whole (runs as fills) and three-plane rows are then
    // interleaved, red into the red byte.
    std::vector<uint8_t> lines(planes == 3 ? size_t(dims.x) * 3 : 0);
    for (uint32_t y = 0; y < dims.y; ++y) {
        uint8_t* row = pixels + size_t(y) * dims.x * planes;
        for (uint32_t plane = 0; plane < planes; ++plane)
            src = DecodeScanLine(src, end, planes == 3 ? &lines[size_t(plane) * dims.x] : row,
                                 dims.x);
        if (planes == 3) {
            const uint8_t* red = lines.data();
            const uint8_t* green = red + dims.x;
            const uint8_t* blue = green + dims.x;
            const uint32_t width = dims.x;
            for (uint32_t x = s_ssse3 ? InterleaveSsse3(row, red, green, blue, width) : 0;
                 x < width; ++x) {
                row[3 * size_t(x) + 0] = blue[x];
                row[3 * size_t(x) + 1] = green[x];
                row[3 * size_t(x) + 2] = red[x];
            }
        }
    }
    return true;
}

namespace {

// One PCX file appended to *out (which may hold earlier pages).
bool AppendPcx(const void* bits, const uint32_t* palette, uint32_t format, const Coord2u& dims,
               TArray<uint8_t>* out) {
    if ((format != GR_FORMAT_P8 && format != GR_FORMAT_L8 && format != GR_FORMAT_RGB888) ||
        dims.x > 0x10000 || dims.y > 0x10000)
        return false;
    uint32_t planes = PcxPlanes(format);
    bool eightBit = planes == 1;
    uint64_t worst =
        2 * uint64_t(dims.x) * dims.y * planes + PCX_HEADER + (eightBit ? PCX_PALETTE : 0);
    uint32_t start = out->Count();
    if (start + worst > 0x7fffffff)
        return false;
    out->SetCount(uint32_t(start + worst));
    uint8_t* base = out->Ptr() + start;
    uint8_t* p = base;
    memset(p, 0, PCX_HEADER);
    p[0] = 10;
    p[1] = 5;
    p[2] = 1;
    p[3] = 8;
    ImgPut16(p + 8, dims.x - 1);
    ImgPut16(p + 10, dims.y - 1);
    ImgPut16(p + 12, 72);
    ImgPut16(p + 14, 72);
    p[65] = uint8_t(planes);
    ImgPut16(p + 66, dims.x);
    ImgPut16(p + 68, format == GR_FORMAT_L8 ? 2 : 1);
    uint8_t* d = p + PCX_HEADER;
    const uint8_t* pixels = static_cast<const uint8_t*>(bits);
    for (uint32_t y = 0; y < dims.y; ++y) {
        const uint8_t* row = pixels + size_t(y) * dims.x * planes;
        for (uint32_t plane = 0; plane < planes; ++plane) {
            const uint8_t* s = row + (planes == 3 ? 2 - plane : 0);
            for (uint32_t x = 0; x < dims.x;) {
                uint8_t value = s[size_t(x) * planes];
                uint32_t run = 1;
                while (run < PCX_MAX_RUN && x + run < dims.x &&
                       s[size_t(x + run) * planes] == value)
                    ++run;
                if (run > 1 || value >= PCX_RUN)
                    *d++ = uint8_t(PCX_RUN | run);
                *d++ = value;
                x += run;
            }
        }
    }
    if (eightBit) {
        *d++ = PCX_PALETTE_MARK;
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = format == GR_FORMAT_P8 ? palette[i] : i * 0x010101u;
            *d++ = uint8_t(c >> 16);
            *d++ = uint8_t(c >> 8);
            *d++ = uint8_t(c);
        }
        memcpy(p + 16, d - 48, 48);
    }
    out->SetCount(uint32_t(d - out->Ptr()));
    return true;
}

}  // namespace

bool ImgPcxWrite(const void* const* levelBits, const uint32_t* palette, uint32_t format,
                 const Coord2u& dims, uint32_t levels, TArray<uint8_t>* out) {
    out->SetCount(0);
    return levels == 1 && AppendPcx(levelBits[0], palette, format, dims, out);
}

bool ImgDcxProbe(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims,
                 uint32_t* levels) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    if (!p || bytes < 12 || ImgGet32(p) != IMG_DCX_MAGIC || !ImgGet32(p + 4))
        return false;
    uint32_t n = 0;
    while (n < IMG_DCX_MAX_PAGES && 4 + 4 * uint64_t(n) + 4 <= bytes && ImgGet32(p + 4 + 4 * n)) {
        if (n && ImgGet32(p + 4 + 4 * n) <= ImgGet32(p + 4 * n))
            return false;
        ++n;
    }
    if (n < IMG_DCX_MAX_PAGES && 4 + 4 * uint64_t(n) + 4 > bytes)
        return false;  // the list runs off the end
    uint32_t f = GR_FORMATS;
    Coord2u d0 = {0, 0};
    for (uint32_t k = 0; k < n; ++k) {
        uint32_t start = ImgGet32(p + 4 + 4 * k);
        uint32_t end = k + 1 < n ? ImgGet32(p + 8 + 4 * k) : bytes;
        if (start < 4 * n + 4 || end > bytes || start >= end)
            return false;
        uint32_t pf = GR_FORMATS, pl = 0;
        Coord2u pd = {0, 0};
        if (!ImgPcxProbe(p + start, end - start, &pf, &pd, &pl))
            return false;
        if (!k) {
            f = pf;
            d0 = pd;
            // Pages beyond the chain of page 0 would name levels that do not exist.
            if (n > ImgCalcLevelCount(d0))
                return false;
        } else if (pf != f || pd.x != ImgCalcLevelDims(d0, k).x ||
                   pd.y != ImgCalcLevelDims(d0, k).y) {
            return false;
        }
    }
    *format = f;
    *dims = d0;
    *levels = n;
    return true;
}

bool ImgDcxRead(const void* data, uint32_t bytes, uint32_t format, const Coord2u& dims,
                uint32_t levels, void* const* levelBits, uint32_t* palette) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    for (uint32_t k = 0; k < levels; ++k) {
        uint32_t start = ImgGet32(p + 4 + 4 * k);
        uint32_t end = k + 1 < levels ? ImgGet32(p + 8 + 4 * k) : bytes;
        void* level[1] = {levelBits[k]};
        if (!ImgPcxRead(p + start, end - start, format, ImgCalcLevelDims(dims, k), 1, level,
                        palette))
            return false;
    }
    return true;
}

bool ImgDcxWrite(const void* const* levelBits, const uint32_t* palette, uint32_t format,
                 const Coord2u& dims, uint32_t levels, TArray<uint8_t>* out) {
    out->SetCount(0);
    if (!levels || levels > IMG_DCX_MAX_PAGES)
        return false;
    uint32_t head = 4 + 4 * levels + (levels < IMG_DCX_MAX_PAGES ? 4 : 0);
    out->SetCount(head);
    memset(out->Ptr(), 0, head);
    ImgPut32(out->Ptr(), IMG_DCX_MAGIC);
    for (uint32_t k = 0; k < levels; ++k) {
        uint32_t offset = out->Count();
        if (!AppendPcx(levelBits[k], palette, format, ImgCalcLevelDims(dims, k), out))
            return false;
        ImgPut32(out->Ptr() + 4 + 4 * k, offset);
    }
    return true;
}
