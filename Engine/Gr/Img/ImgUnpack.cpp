// Alpha unpacking and sampling.
#include "Engine/Gr/Img/ImgUnpack.h"

#include "Base/Os/ErrDump.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"

#include <cstring>

namespace {

uint32_t Mask(uint32_t a, bool lowHalf) {
    if (lowHalf)
        return a < 128 ? 2 * a : 255;
    return a < 128 ? 0 : 2 * (a - 128);
}

}  // namespace

namespace {

using UnpackProc = void (*)(uint8_t* bits, const Coord2u& dims, bool lowHalf);

void UnpackArgb(uint8_t* bits, const Coord2u& dims, bool lowHalf) {
    size_t pixels = size_t(dims.x) * dims.y;
    for (size_t i = 0; i < pixels; ++i)
        bits[4 * i + 3] = uint8_t(Mask(bits[4 * i + 3], lowHalf));
}

// Interpolated alpha blocks whose first endpoint is 0 are left alone.
void UnpackDxt5(uint8_t* bits, const Coord2u& dims, bool lowHalf) {
    size_t blocks = size_t((dims.x + 3) / 4) * ((dims.y + 3) / 4);
    for (size_t i = 0; i < blocks; ++i) {
        uint8_t* block = bits + 16 * i;
        if (!block[0])
            continue;
        uint32_t pixels[16] = {};
        ImgDxtDecodeAlphaInterp(pixels, block);
        for (uint32_t& p : pixels)
            p = Mask(p >> 24, lowHalf) << 24;
        ImgDxtEncodeAlphaInterp(block, pixels);
    }
}

using UnpackerRegistry = ImgRegistry<UnpackProc, GR_FORMATS>;

constexpr UnpackerRegistry::Row s_unpackerRows[] = {
    {GR_FORMAT_ARGB8888, UnpackArgb},
    {GR_FORMAT_DXT5, UnpackDxt5},
};

constexpr UnpackerRegistry s_unpackers(s_unpackerRows);

}  // namespace

bool ImgUnpackCanApply(uint32_t format) {
    return s_unpackers.Find(format) != nullptr;
}

void ImgUnpackApply(void* const* levels, uint32_t format, const Coord2u& dims, uint32_t levelCount,
                    bool lowHalf) {
    const UnpackProc* unpack = s_unpackers.Find(format);
    ASSERT_TEXT(unpack, "unpack");
    for (uint32_t level = 0; level < levelCount; ++level)
        (*unpack)(static_cast<uint8_t*>(levels[level]), ImgCalcLevelDims(dims, level), lowHalf);
}

uint32_t ImgSampleAlpha(const void* bits, uint32_t format, const Coord2u& dims, const Coord2f& uv) {
    ASSERT_TEXT(bits, "bits");
    ASSERT_TEXT(format == GR_FORMAT_DXT5, "format == GR_FORMAT_DXT5");
    ASSERT_TEXT(dims.x && dims.y, "dims.x && dims.y");
    ASSERT_TEXT(uv.x >= 0 && uv.x <= 1 && uv.y >= 0 && uv.y <= 1,
                "uv.x >= 0 && uv.x <= 1 && uv.y >= 0 && uv.y <= 1");
    uint32_t x = MathFloorUnsigned(uv.x * float(dims.x - 1));
    uint32_t y = MathFloorUnsigned(uv.y * float(dims.y - 1));
    uint32_t blocksX = dims.x / 4 ? dims.x / 4 : 1;
    const uint8_t* block =
        static_cast<const uint8_t*>(bits) + 16 * (size_t(x / 4) + size_t(y / 4) * blocksX);
    uint32_t pixels[16] = {};
    ImgDxtDecodeAlphaInterp(pixels, block);
    return pixels[(y % 4) * 4 + x % 4] >> 24;
}
