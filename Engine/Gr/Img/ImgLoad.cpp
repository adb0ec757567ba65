// TGA reading through stb_image.
#include "Engine/Gr/Img/ImgLoad.h"

#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"

#include <cstring>

#include "Engine/Gr/Img/ImgStb.h"

namespace {

// RGBA bytes (stb's order) of a w x h area into ARGB 8888 words.
void CopyRgba(uint8_t* dest, const uint8_t* rgba, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i) {
        dest[4 * i + 0] = rgba[4 * i + 2];
        dest[4 * i + 1] = rgba[4 * i + 1];
        dest[4 * i + 2] = rgba[4 * i + 0];
        dest[4 * i + 3] = rgba[4 * i + 3];
    }
}

// The TGA's pixels, when the file holds an image (cube: six square faces
// stacked) that may be allocated.
uint8_t* Decode(uint32_t bytes, const void* data, bool cube, uint32_t* width, uint32_t* height) {
    if (!data || bytes < 18 || bytes > 0x7fffffff)
        return nullptr;
    int w = 0, h = 0, channels = 0;
    if (!ImgStbInfoTga(static_cast<const uint8_t*>(data), int(bytes), &w, &h) || w <= 0 || h <= 0)
        return nullptr;
    Coord2u dims = {uint32_t(w), uint32_t(h)};
    if (cube) {
        if (dims.y / 6 != dims.x || dims.y % 6 ||
            !ImgCheckDims(GR_FORMAT_ARGB8888, {dims.x, dims.x}, 1) ||
            6 * ImgCalcFormatLevelSize(GR_FORMAT_ARGB8888, {dims.x, dims.x}, 0) >
                IMG_MAX_CHAIN_BYTES)
            return nullptr;
    } else if (!ImgCheckDims(GR_FORMAT_ARGB8888, dims, 1)) {
        return nullptr;
    }
    uint8_t* rgba = ImgStbLoadTga(static_cast<const uint8_t*>(data), int(bytes), &w, &h, &channels);
    if (!rgba)
        return nullptr;
    if (uint32_t(w) != dims.x || uint32_t(h) != dims.y) {
        ImgStbFree(rgba);
        return nullptr;
    }
    *width = uint32_t(w);
    *height = uint32_t(h);
    return rgba;
}

}  // namespace

bool GrImageLoadFromMemory(uint32_t bytes, const void* data, void*** bits, uint32_t** palette,
                           uint32_t* format, Coord2u* dims, uint32_t* levels) {
    *bits = nullptr;
    if (palette)
        *palette = nullptr;
    uint32_t w = 0, h = 0;
    uint8_t* rgba = Decode(bytes, data, false, &w, &h);
    if (!rgba)
        return false;
    *format = GR_FORMAT_ARGB8888;
    *dims = {w, h};
    *levels = 1;
    *bits = ImgMemAlloc(GR_FORMAT_ARGB8888, *dims, 1, nullptr);
    CopyRgba(static_cast<uint8_t*>((*bits)[0]), rgba, size_t(w) * h);
    ImgStbFree(rgba);
    return true;
}

bool GrImageLoadCubeFromMemory(uint32_t bytes, const void* data, void**** bits, uint32_t* format,
                               Coord2u* dims, uint32_t* levels) {
    *bits = nullptr;
    uint32_t w = 0, h = 0;
    uint8_t* rgba = Decode(bytes, data, true, &w, &h);
    if (!rgba)
        return false;
    *format = GR_FORMAT_ARGB8888;
    *dims = {w, w};
    *levels = 1;
    *bits = ImgMemAllocCube(GR_FORMAT_ARGB8888, *dims, 1);
    size_t face = size_t(w) * w;
    for (uint32_t f = 0; f < 6; ++f)
        CopyRgba(static_cast<uint8_t*>((*bits)[f][0]), rgba + 4 * face * f, face);
    ImgStbFree(rgba);
    return true;
}
