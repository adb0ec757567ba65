// Alpha unpacking and sampling.
#include "Engine/Gr/Img/ImgUnpack.h"

#include "Base/Os/ErrDump.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"

#include <cstring>

namespace {

// An alpha of 200 gives 255 for the lower mask and 144 for the upper. The upper mask tops out at
// 254, for 255.
uint32_t Mask(uint32_t a, bool lowHalf) {
    if (lowHalf)
        return a < 128 ? 2 * a : 255;
    return a < 128 ? 0 : 2 * (a - 128);
}

}  // namespace

namespace {

using UnpackProc = void (*)(uint8_t* bits, const Coord2u& dims);

// Works in place on the fourth byte of each pixel. A second pass would mask the result of the
// first, so apply it once per image.
template <bool LOW>
void UnpackArgb(uint8_t* bits, const Coord2u& dims) {
    size_t pixels = size_t(dims.x) * dims.y;
    for (size_t i = 0; i < pixels; ++i)
        bits[4 * i + 3] = uint8_t(Mask(bits[4 * i + 3], LOW));
}

// Interpolated alpha blocks whose first endpoint is 0 are left alone.
template <bool LOW>
void UnpackDxt5(uint8_t* bits, const Coord2u& dims) {
    // Partial blocks at the right and bottom count as whole ones: 5 x 3 texels take 2 blocks.
    size_t blocks = size_t((dims.x + 3) / 4) * ((dims.y + 3) / 4);
    for (size_t i = 0; i < blocks; ++i) {
        uint8_t* block = bits + 16 * i;
        if (!block[0])
            continue;
        // Masking the two endpoints alone would not do, as the mask bends at 128: between 200 and
        // 100, a texel of 150 must become 255, yet the masked ends 255 and 200 would interpolate
        // to about 227. So all sixteen alphas are decoded, masked and encoded again.
        uint32_t pixels[16] = {};
        ImgDxtDecodeAlphaInterp(pixels, block);
        for (uint32_t& p : pixels)
            p = Mask(p >> 24, LOW) << 24;
        ImgDxtEncodeAlphaInterp(block, pixels);
    }
}

// Keyed by format << 1 | lowHalf: one unpacker per format and half.
constexpr uint32_t UnpackKey(uint32_t format, bool lowHalf) {
    return format << 1 | (lowHalf ? 1 : 0);
}

using UnpackerRegistry = ImgRegistry<UnpackProc, 2 * GR_FORMATS>;

constexpr UnpackerRegistry::Row s_unpackerRows[] = {
    {UnpackKey(GR_FORMAT_ARGB8888, true), UnpackArgb<true>},
    {UnpackKey(GR_FORMAT_ARGB8888, false), UnpackArgb<false>},
    {UnpackKey(GR_FORMAT_DXT5, true), UnpackDxt5<true>},
    {UnpackKey(GR_FORMAT_DXT5, false), UnpackDxt5<false>},
};

constexpr UnpackerRegistry s_unpackers(s_unpackerRows);

}  // namespace

// True only if both halves have an unpacker. The range test comes first because keys of larger
// formats lie outside the registry.
bool ImgUnpackCanApply(uint32_t format) {
    return format < GR_FORMATS && s_unpackers.Find(UnpackKey(format, true)) &&
           s_unpackers.Find(UnpackKey(format, false));
}

void ImgUnpackApply(void* const* levels, uint32_t format, const Coord2u& dims, uint32_t levelCount,
                    bool lowHalf) {
    const UnpackProc* unpack =
        format < GR_FORMATS ? s_unpackers.Find(UnpackKey(format, lowHalf)) : nullptr;
    ASSERT_TEXT(unpack, "unpack");
    for (uint32_t level = 0; level < levelCount; ++level)
        (*unpack)(static_cast<uint8_t*>(levels[level]), ImgCalcLevelDims(dims, level));
}

uint32_t ImgSampleAlpha(const void* bits, uint32_t format, const Coord2u& dims, const Coord2f& uv) {
    ASSERT_TEXT(bits, "bits");
    ASSERT_TEXT(format == GR_FORMAT_DXT5, "format == GR_FORMAT_DXT5");
    ASSERT_TEXT(dims.x && dims.y, "dims.x && dims.y");
    ASSERT_TEXT(uv.x >= 0 && uv.x <= 1 && uv.y >= 0 && uv.y <= 1,
                "uv.x >= 0 && uv.x <= 1 && uv.y >= 0 && uv.y <= 1");
    // Takes a single texel without filtering. Scaling by the side less one keeps uv = 1 inside the
    // image: with 8 texels, 1 gives 7 and 0.5 gives 3.
    uint32_t x = MathFloorUnsigned(uv.x * float(dims.x - 1));
    uint32_t y = MathFloorUnsigned(uv.y * float(dims.y - 1));
    // Blocks per row rounded up: a width that is not a multiple of 4 still
    // has its partial last block in every row.
    uint32_t blocksX = (dims.x + 3) / 4;
    const uint8_t* block =
        static_cast<const uint8_t*>(bits) + 16 * (size_t(x / 4) + size_t(y / 4) * blocksX);
    uint32_t a0 = block[0], a1 = block[1];
    // Each texel has a 3-bit code, row by row, in the 48 bits after the endpoints, lowest byte
    // first. Texel (5, 2) is column 1 of row 2 in its block, so its shift is 3 * 9 = 27.
    uint32_t shift = 3 * ((y % 4) * 4 + x % 4);
    uint64_t codes = 0;
    for (int i = 0; i < 6; ++i)
        codes |= uint64_t(block[2 + i]) << (8 * i);
    uint32_t m = uint32_t(codes >> shift & 7);
    if (m < 2)
        return m ? a1 : a0;
    // The endpoint order selects the mode. With a0 above a1, codes 2 to 7 are six steps from a0
    // towards a1: for 255 and 0, code 2 gives (6 * 255 + 3) / 7 = 219. Otherwise there are four
    // steps, and codes 6 and 7 stand for 0 and 255.
    if (a0 > a1)
        return ((m - 1) * a1 + (8 - m) * a0 + 3) / 7;
    if (m >= 6)
        return m == 6 ? 0 : 255;
    // Rounds with + 3 where block decoding rounds with + 2: sampling answers
    // hit tests and may differ from the decoded texel by one.
    return ((m - 1) * a1 + (6 - m) * a0 + 3) / 5;
}
