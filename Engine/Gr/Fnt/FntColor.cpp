/*
 * Turns 8-bit coverage into page pixels by looking it up in colour ramps. FntColorGet hands out a
 * ramp from the shared list s_ramps, building it on first use with the packer in s_pack.
 * FontConvert picks a row converter by pixel size and effect and runs it over the levels of a
 * band; shadows and glows also use the ramp blocks after the first. A ramp pointer holds until
 * FntColorAge drops it as idle or FntColorFlush empties the list, so a lasting user has to ask for
 * its ramp again.
 */
#include "Engine/Gr/Fnt/FntColor.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <algorithm>
#include <cstring>

namespace {

uint32_t DefaultPack(uint32_t format, uint32_t argb) {
    return ImgFmtConvertColor(format, GR_FORMAT_ARGB8888, argb);
}

// Never null: FntColorSetPacker puts DefaultPack back when given null.
FntPackProc s_pack = DefaultPack;
// Owns the ramps. Each is its own allocation, so growth of the list does not move a ramp already
// handed out.
TArray<FntColor*> s_ramps;

uint32_t Channel(uint32_t color, uint32_t shift) {
    return color >> shift & 0xFF;
}

uint32_t Rgb(const uint32_t c[3]) {
    return c[0] << 16 | c[1] << 8 | c[2];
}

// a + (b - a) x num / denom per channel.
uint32_t Lerp(const uint32_t a[3], const uint32_t b[3], uint32_t num, uint32_t denom) {
    ASSERT_TEXT(denom, "denom");
    uint32_t out[3];
    // Signed, since a channel may fall: from 200 to 100 at 1 of 4 gives 200 - 25 = 175.
    for (int i = 0; i < 3; ++i)
        out[i] = uint32_t(int(a[i]) + (int(b[i]) - int(a[i])) * int(num) / int(denom));
    return Rgb(out);
}

// Whatever FntColorBuild reads from the key has to be compared here, or FntColorGet would return a
// ramp of another look.
bool SameKey(const FntRampKey& a, const FntRampKey& b) {
    return a.format == b.format && a.color == b.color && a.black == b.black && a.low == b.low &&
           a.white == b.white && a.high == b.high;
}

// Converters: one band row into one page row. v(j) is the band pixel of
// column j, row r; rows outside the band read as 0.
struct Band {
    const uint8_t* bits;
    uint32_t width, height;
    // Signed, as Shadow asks for row and column -1 at the band's edge.
    uint32_t At(int32_t col, int32_t row) const {
        if (col < 0 || row < 0 || uint32_t(col) >= width || uint32_t(row) >= height)
            return 0;
        return bits[size_t(row) * width + uint32_t(col)];
    }
};

// col counts pixels, not bytes.
template <uint32_t BYTES>
void Put(uint8_t* row, uint32_t col, uint32_t pixel) {
    if constexpr (BYTES == 1)
        row[col] = uint8_t(pixel);
    else if constexpr (BYTES == 2)
        reinterpret_cast<uint16_t*>(row)[col] = uint16_t(pixel);
    else
        reinterpret_cast<uint32_t*>(row)[col] = pixel;
}

using ConvertRow = void (*)(uint8_t* dest, const Band& band, uint32_t row, const uint32_t* ramp);

template <uint32_t BYTES>
void Plain(uint8_t* dest, const Band& band, uint32_t row, const uint32_t* ramp) {
    const uint8_t* s = band.bits + size_t(row) * band.width;
    for (uint32_t j = 0; j < band.width; ++j)
        Put<BYTES>(dest, j, ramp[s[j]]);
}

// Empty pixels take entry 255 and full ones entry 0, which is transparent, so the text is cut out
// of a filled ground.
template <uint32_t BYTES>
void Invert(uint8_t* dest, const Band& band, uint32_t row, const uint32_t* ramp) {
    const uint8_t* s = band.bits + size_t(row) * band.width;
    for (uint32_t j = 0; j < band.width; ++j)
        Put<BYTES>(dest, j, ramp[255 - s[j]]);
}

// Taking the larger of a pixel and its left neighbour widens strokes by one column to the right;
// column 0 has no neighbour to read.
template <uint32_t BYTES>
void Bold(uint8_t* dest, const Band& band, uint32_t row, const uint32_t* ramp) {
    const uint8_t* s = band.bits + size_t(row) * band.width;
    for (uint32_t j = 0; j < band.width; ++j)
        Put<BYTES>(dest, j, ramp[j ? std::max(s[j], s[j - 1]) : s[j]]);
}

// A shadow of neighbour n under the pixel: block n / 16 + 1.
template <uint32_t BYTES, int32_t DX>
void Shadow(uint8_t* dest, const Band& band, uint32_t row, const uint32_t* ramp) {
    const uint8_t* s = band.bits + size_t(row) * band.width;
    for (uint32_t j = 0; j < band.width; ++j) {
        // DX shifts both axes: -1 reads the pixel above and to the left, so the shadow falls down
        // and to the right; 1 does the reverse.
        uint32_t n = band.At(int32_t(j) + DX, int32_t(row) + DX);
        // A neighbour of 200 selects block 13, built for shadow coverage 192; 255 selects block
        // 16, the highest.
        uint32_t block = n ? n / 16 + 1 : 0;
        Put<BYTES>(dest, j, ramp[block * 256 + s[j]]);
    }
}

// The glow of a pixel comes from the coverage summed over the square of
// RADIUS around it (rows and columns outside the band count 0). The sum
// slides along the row: each column's sum over the square's rows enters on
// the right and leaves on the left; a row of at most FNT_GLOW_ROW_MAX
// pixels sums its columns first, into a buffer on the stack.
constexpr uint32_t FNT_GLOW_ROW_MAX = 1024;

// Whether GLOW_RUN column sums are all 0.
constexpr uint32_t GLOW_RUN = 8;
// EmptyColumns reads the run as two 64-bit words, so GLOW_RUN cannot change without its array.
static_assert(GLOW_RUN * sizeof(uint16_t) == 2 * sizeof(uint64_t));
bool EmptyColumns(const uint16_t* columns) {
    uint64_t words[2];
    std::memcpy(words, columns, sizeof(words));
    return !(words[0] | words[1]);
}

template <uint32_t BYTES, int32_t RADIUS, uint32_t FULL, uint32_t MIN, uint32_t STEP>
void Glow(uint8_t* dest, const Band& band, uint32_t row, const uint32_t* ramp) {
    const uint8_t* rows[2 * RADIUS + 1];
    uint32_t rowCount = 0;
    for (int32_t y = int32_t(row) - RADIUS; y <= int32_t(row) + RADIUS; ++y)
        if (y >= 0 && uint32_t(y) < band.height)
            rows[rowCount++] = band.bits + size_t(y) * band.width;
    auto column = [&](int32_t x) {
        if (x < 0 || uint32_t(x) >= band.width)
            return 0u;
        uint32_t sum = 0;
        for (uint32_t k = 0; k < rowCount; ++k)
            sum += rows[k][x];
        return sum;
    };
    const uint8_t* s = band.bits + size_t(row) * band.width;
    auto put = [&](uint32_t j, uint32_t sum) {
        // With FULL 512, MIN 2 and STEP 32 a single full pixel sums to 255 and gives block 8; 511
        // gives 16, the same as FULL and above, so the steps meet without a jump.
        const uint32_t block = sum >= FULL ? 16 : sum >= MIN ? sum / STEP + 1 : 0;
        Put<BYTES>(dest, j, ramp[block * 256 + s[j]]);
    };
    uint32_t sum = 0;
    if (band.width <= FNT_GLOW_ROW_MAX) {
        // The row's column sums first (a loop over whole rows), with RADIUS
        // empty columns on either side.
        uint16_t columns[FNT_GLOW_ROW_MAX + 2 * RADIUS];
        // c[x] is band column x, so columns[i] is band column i - RADIUS.
        uint16_t* c = columns + RADIUS;
        const uint32_t w = band.width;
        for (int32_t x = 0; x < RADIUS; ++x)
            columns[x] = c[w + uint32_t(x)] = 0;
        // The first row is copied, not added, which spares clearing the array.
        for (uint32_t x = 0; x < w; ++x)
            c[x] = rowCount ? rows[0][x] : 0;
        // At most 5 rows are summed, 1275 at full coverage, well within 16 bits.
        for (uint32_t k = 1; k < rowCount; ++k)
            for (uint32_t x = 0; x < w; ++x)
                c[x] = uint16_t(c[x] + rows[k][x]);
        // Every column read below was set above (the analyzer does not
        // follow the border loop).
        for (int32_t x = 0; x < 2 * RADIUS; ++x)
            sum += columns[x];  // NOLINT(clang-analyzer-core.uninitialized.Assign)
        // Most of a text's band is empty: where the window holds nothing
        // and the next GLOW_RUN columns are empty too (so are the row's own
        // pixels, which they sum), the run's pixels are all the ramp's first
        // entry, and the window stays empty.
        const uint32_t empty = ramp[0];
        for (uint32_t j = 0; j < w;) {
            // With j + GLOW_RUN <= w the last sum tested is columns[w + 2 RADIUS - 1], the end of
            // the right border.
            if (sum == 0 && j + GLOW_RUN <= w && EmptyColumns(columns + j + 2 * RADIUS)) {
                for (uint32_t k = 0; k < GLOW_RUN; ++k)
                    Put<BYTES>(dest, j + k, empty);
                j += GLOW_RUN;
                continue;
            }
            // Here sum holds band columns j - RADIUS to j + RADIUS - 1. The entering column
            // completes the square, and the leaving one must go only after the pixel is written.
            sum += columns[j + 2 * RADIUS];  // NOLINT(clang-analyzer-core.uninitialized.Assign)
            put(j, sum);
            sum -= columns[j];
            ++j;
        }
        return;
    }
    // Wider rows slide the same window but sum a column when it enters and again when it leaves,
    // needing no buffer.
    for (int32_t x = -RADIUS; x < RADIUS; ++x)
        sum += column(x);
    for (uint32_t j = 0; j < band.width; ++j) {
        sum += column(int32_t(j) + RADIUS);
        put(j, sum);
        sum -= column(int32_t(j) - RADIUS);
    }
}

struct Converter {
    uint32_t bytes;
    uint32_t effects;
    ConvertRow row;
};

// FontConvert falls back on the three plain entries, one for each pixel size it accepts.
constexpr Converter CONVERTERS[] = {
    {1, 0, Plain<1>},
    {2, 0, Plain<2>},
    {4, 0, Plain<4>},
    {2, FNT_EFFECT_BOLD, Bold<2>},
    {1, FNT_EFFECT_INVERT, Invert<1>},
    {2, FNT_EFFECT_INVERT, Invert<2>},
    {4, FNT_EFFECT_INVERT, Invert<4>},
    {2, FNT_EFFECT_GLOW, Glow<2, 1, 512, 2, 32>},
    {1, FNT_EFFECT_SHADOW, Shadow<1, -1>},
    {2, FNT_EFFECT_SHADOW, Shadow<2, -1>},
    {4, FNT_EFFECT_SHADOW, Shadow<4, -1>},
    {2, FNT_EFFECT_EMBOSS, Shadow<2, 1>},
    {2, FNT_EFFECT_WIDE_GLOW, Glow<2, 2, 3072, 12, 192>},
};

// Effects must match as a whole, so a combination without an entry of its own finds nothing.
const Converter* FindConverter(uint32_t bytes, uint32_t effects) {
    for (const Converter& c : CONVERTERS)
        if (c.bytes == bytes && c.effects == effects)
            return &c;
    return nullptr;
}

}  // namespace

// Ramps already built keep the pixels of the packer they were built with.
void FntColorSetPacker(FntPackProc pack) {
    s_pack = pack ? pack : DefaultPack;
}

void FntColorBuild(FntColor* color) {
    const FntRampKey& key = color->key;
    uint32_t k = key.black, l = key.low, n = key.white, m = key.high;
    uint32_t alpha = color->key.color >> 24;
    uint32_t base[3] = {Channel(key.color, 16), Channel(key.color, 8), Channel(key.color, 0)};
    uint32_t dark[3], bright[3];
    for (int i = 0; i < 3; ++i) {
        // l < n also means n is above 0. A low of 64 and a white of 128 halve the colour.
        dark[i] = l < n ? base[i] * l / n : base[i];
        uint32_t others = std::max(base[(i + 1) % 3], base[(i + 2) % 3]);
        // Brightens and strengthens the hue: 120, 60, 30 becomes 220, 140, 90, while a grey of 100
        // becomes 200.
        bright[i] = std::min<uint32_t>(255, (others + 5 * base[i]) / 3);
    }
    uint32_t a[256], rgb[256];
    for (uint32_t i = 0; i < 256; ++i) {
        // Up to black the text is transparent, from low on it has the colour's full alpha: black
        // 0, low 64 and alpha 255 give 127 at coverage 32. The outer tests come first, so l - k is
        // above 0 at the division even where thresholds coincide.
        a[i] = i <= k ? 0 : i >= l ? alpha : (i - k) * alpha / (l - k);
        // The colour runs from dark at low through the base at white to bright at high; testing
        // the ends first keeps Lerp's denominators above 0.
        if (i > n)
            rgb[i] = i >= m ? Rgb(bright) : Lerp(base, bright, i - n, m - n);
        else
            rgb[i] = i <= l ? Rgb(dark) : Lerp(dark, base, i - l, n - l);
        color->ramp[i] = s_pack(key.format, a[i] << 24 | rgb[i]);
    }
    for (uint32_t block = 1; block < FNT_RAMP_BLOCKS; ++block) {
        // A block is the text over a black shadow of this alpha. Block 1 equals block 0, as a[0]
        // is 0.
        uint32_t shadow = a[16 * (block - 1)];
        uint32_t* out = color->ramp + block * 256;
        for (uint32_t i = 0; i < 256; ++i) {
            // t is what still shows through text and shadow together. The shadow being black, the
            // text colour shrinks to its share: alpha 128 over a full shadow turns channel 200
            // into 200 x 128 / 255 = 100.
            uint32_t t = (255 - shadow) * (255 - a[i]) / 255;
            uint32_t blended = 255 - t;
            uint32_t c = rgb[i];
            // At t = 255 blended is 0 and cannot divide.
            if (t != 255) {
                uint32_t ch[3] = {Channel(c, 16) * a[i] / blended, Channel(c, 8) * a[i] / blended,
                                  Channel(c, 0) * a[i] / blended};
                c = Rgb(ch);
            }
            out[i] = s_pack(key.format, blended << 24 | c);
        }
    }
}

const FntColor* FntColorGet(uint32_t format, uint32_t color, uint8_t black, uint8_t low,
                            uint8_t white, uint8_t high) {
    FntRampKey key{format, color, black, low, white, high};
    for (FntColor* ramp : s_ramps) {
        if (SameKey(ramp->key, key)) {
            ramp->idle = 0;
            return ramp;
        }
    }
    auto* ramp = static_cast<FntColor*>(MEM_ALLOC(sizeof(FntColor), 0));
    // FntColorBuild takes its inputs from the ramp's own key, so the key is stored first.
    ramp->key = key;
    ramp->idle = 0;
    FntColorBuild(ramp);
    s_ramps.Add(ramp);
    return ramp;
}

void FntColorAge() {
    // Going down from the end, a removal at i leaves the entries still to be visited, all below i,
    // in place.
    for (uint32_t i = s_ramps.Count(); i-- > 0;) {
        // FntColorGet resets idle, so a ramp goes on the call numbered FNT_RAMP_MAX_IDLE + 1 after
        // its last request.
        if (++s_ramps[i]->idle > FNT_RAMP_MAX_IDLE) {
            MemFree(s_ramps[i]);
            s_ramps.DeleteUnordered(i);
        }
    }
}

void FntColorFlush() {
    for (FntColor* ramp : s_ramps)
        MemFree(ramp);
    s_ramps.Destroy();
}

uint32_t FntColorCount() {
    return s_ramps.Count();
}

void FontConvert(void** pageLevels, const Coord2u& bandPos, uint32_t pageWidth,
                 uint8_t* const* bandLevels, const Coord2u& bandDims, uint32_t levels,
                 uint32_t effects, const uint32_t* ramp, uint32_t bytesPerPixel) {
    ASSERT_TEXT(pageWidth >= bandDims.x, "destWidth >= bandDims.x");
    const Converter* conv = FindConverter(bytesPerPixel, effects & FNT_EFFECT_MASK);
    if (!conv) {
        LogMsg(LOG_ERROR, "FontConvert(): No converter available for effects 0x%x", effects);
        conv = FindConverter(bytesPerPixel, 0);
    }
    ASSERT_TEXT(conv, "conv");
    for (uint32_t level = 0; level < levels; ++level) {
        Band band{bandLevels[level], std::max(1u, bandDims.x >> level),
                  std::max(1u, bandDims.y >> level)};
        // Page rows are packed without padding, and offsets halve with the level: for a 256-wide
        // page of 2-byte pixels and a band at row 64, level 2 has a pitch of 128 and starts at row
        // 16, byte 2048.
        uint32_t pitch = std::max(1u, pageWidth >> level) * bytesPerPixel;
        auto* page = static_cast<uint8_t*>(pageLevels[level]) + size_t(bandPos.y >> level) * pitch +
                     size_t(bandPos.x >> level) * bytesPerPixel;
        for (uint32_t row = 0; row < band.height; ++row)
            conv->row(page + size_t(row) * pitch, band, row, ramp);
    }
}
