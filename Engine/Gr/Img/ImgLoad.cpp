// Texture files, TGA reading through stb_image, bitmap writing, and the
// image operations.
#include "Engine/Gr/Img/ImgLoad.h"

#include "Base/Os/ErrDump.h"
#include "Base/Os/OsFile.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgCtex.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/Img/ImgScale.h"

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
    if (data && ImgCtexProbe(data, bytes, format, dims, levels)) {
        *bits = ImgMemAlloc(*format, *dims, *levels, nullptr);
        ImgCtexRead(data, bytes, *format, *dims, *levels, *bits, nullptr);
        return true;
    }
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

namespace {

uint32_t CapLevels(const Coord2u& dims, uint32_t levels) {
    uint32_t full = ImgCalcLevelCount(dims);
    return levels && levels <= full ? levels : full;
}

}  // namespace

bool GrImageBlt(void* const* destBits, const uint32_t* destPalette, uint32_t destFormat,
                const void* const* sourceBits, const uint32_t* sourcePalette, uint32_t sourceFormat,
                const Coord2u& dims, uint32_t levels, uint32_t bltFlags) {
    unsigned passes = 0;
    return ImgBlt(destBits, destPalette, destFormat, nullptr, sourceBits, sourcePalette,
                  sourceFormat, nullptr, dims, CapLevels(dims, levels), bltFlags, &passes);
}

bool GrImageScale(const GrImageScaleArgs& args) {
    ASSERT_TEXT(args.destFormat < GR_FORMATS, "destFormat < GR_FORMATS");
    ASSERT_TEXT(args.destDims.x && args.destDims.y, "destDims");
    ASSERT_TEXT(args.sourceFormat < GR_FORMATS, "sourceFormat < GR_FORMATS");
    ASSERT_TEXT(args.sourceDims.x && args.sourceDims.y, "sourceDims");
    unsigned passes = 0;
    const void* source = args.sourceBits;
    void** sourceTemp = nullptr;
    if (args.sourceFormat != GR_FORMAT_ARGB8888) {
        sourceTemp = ImgMemAlloc(GR_FORMAT_ARGB8888, args.sourceDims, 1, nullptr);
        const void* from[1] = {args.sourceBits};
        if (!ImgBlt(sourceTemp, nullptr, GR_FORMAT_ARGB8888, nullptr, from, args.sourcePalette,
                    args.sourceFormat, nullptr, args.sourceDims, 1, 0, &passes)) {
            GrImageFree(sourceTemp);
            return false;
        }
        source = sourceTemp[0];
    }
    void** destTemp = nullptr;
    void* dest = args.destBits;
    if (args.destFormat != GR_FORMAT_ARGB8888) {
        destTemp = ImgMemAlloc(GR_FORMAT_ARGB8888, args.destDims, 1, nullptr);
        dest = destTemp[0];
    }
    ImgScale(dest, args.destDims, source, args.sourceDims, args.sharpness);
    GrImageFree(sourceTemp);
    bool ok = true;
    if (destTemp) {
        void* to[1] = {args.destBits};
        ok = ImgBlt(to, args.destPalette, args.destFormat, nullptr, destTemp, nullptr,
                    GR_FORMAT_ARGB8888, nullptr, args.destDims, 1, 0, &passes);
        GrImageFree(destTemp);
    }
    return ok;
}

bool GrImageEncode(TArray<uint8_t>* fileData, const char16_t* name, void* const* bits,
                   const uint32_t* palette, uint32_t format, const Coord2u& dims, uint32_t levels) {
    ASSERT_TEXT(fileData, "fileData");
    ASSERT_TEXT(format < GR_FORMATS, "format < GR_FORMATS");
    ASSERT_TEXT(palette || !(ImgFmtClassify(format) & IMG_FMT_PALETTED),
                "palette || !(ImgFmtClassify(format) & IMG_FMT_PALETTED)");
    const char16_t* extension = PathFindExtension(name);
    extension = *extension ? extension + 1 : name[0] == u'.' ? name + 1 : name;
    uint32_t tag = !StrCmpI(extension, u"ctex")   ? IMG_CTEX_TAG
                   : !StrCmpI(extension, u"cttx") ? IMG_CTTX_TAG
                                                  : 0;
    if (!tag || !dims.x || !dims.y)
        return false;
    fileData->SetChunkSize(65536);
    fileData->SetCount(0);
    return ImgCtexWrite(bits, palette, format, dims, CapLevels(dims, levels), tag, fileData);
}

// ---------------------------------------------------------------------------
// Writing

namespace {

void PutU16(uint8_t* p, uint32_t value) {
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
}
void PutU32(uint8_t* p, uint32_t value) {
    PutU16(p, value);
    PutU16(p + 2, value >> 16);
}

constexpr uint32_t BMP_HEADER_BYTES = 14 + 40;
constexpr uint32_t BMP_MAX_SIDE = 16384;

}  // namespace

bool GrImageSave(const char16_t* fileName, const void* const* bits, const uint32_t*,
                 uint32_t format, const Coord2u& dims, uint32_t levels) {
    char name[MAX_PATH];
    OsStrWideToAnsi(name, fileName ? fileName : u"", sizeof(name));
    const char16_t* ext = fileName ? PathFindExtension(fileName) : nullptr;
    if (!ext || StrCmpI(ext, u".bmp")) {
        LogMsg(LOG_ERROR, "Image file %s not written: only .bmp files can be written", name);
        return false;
    }
    if (!bits || !bits[0] || format != GR_FORMAT_RGB888 || !levels || !dims.x || !dims.y ||
        dims.x > BMP_MAX_SIDE || dims.y > BMP_MAX_SIDE) {
        LogMsg(LOG_ERROR,
               "Image file %s not written: a bitmap is written from 24-bit RGB bits "
               "of 1 to %u pixels a side",
               name, BMP_MAX_SIDE);
        return false;
    }
    uint32_t pitch = 0;
    ImgBltCalcPitches(format, dims.x, 1, &pitch);
    const uint32_t rowBytes = (3 * dims.x + 3) & ~3u;
    const uint32_t imageBytes = rowBytes * dims.y;
    TArray<uint8_t> file;
    file.SetCount(BMP_HEADER_BYTES + imageBytes);
    uint8_t* p = file.Ptr();
    std::memset(p, 0, BMP_HEADER_BYTES + imageBytes);
    p[0] = 'B';
    p[1] = 'M';
    PutU32(p + 2, BMP_HEADER_BYTES + imageBytes);
    PutU32(p + 10, BMP_HEADER_BYTES);
    PutU32(p + 14, 40);
    PutU32(p + 18, dims.x);
    PutU32(p + 22, dims.y);  // positive: the last row is stored first
    PutU16(p + 26, 1);
    PutU16(p + 28, 24);
    PutU32(p + 34, imageBytes);
    PutU32(p + 38, 2835);  // 72 dots per inch
    PutU32(p + 42, 2835);
    const auto* source = static_cast<const uint8_t*>(bits[0]);
    for (uint32_t y = 0; y < dims.y; ++y)
        std::memcpy(p + BMP_HEADER_BYTES + size_t(dims.y - 1 - y) * rowBytes,
                    source + size_t(y) * pitch, 3 * size_t(dims.x));
    if (!OsFileWriteAtomic(fileName, p, file.Count())) {
        LogMsg(LOG_ERROR, "Image file %s not written: system error %u", name, OsGetLastError());
        return false;
    }
    return true;
}
