// Level blit dispatch over the conversions built so far.
#include "Engine/Gr/Img/ImgBlt.h"

#include "Base/Os/ErrDump.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <cstring>

namespace {

void CopyRow(uint8_t* dest, const uint8_t* source, unsigned bytes) {
    std::memcpy(dest, source, bytes);
}

}  // namespace

bool ImgBlt(void* const* destBits, const uint32_t* destPalette, uint32_t destFormat,
            const uint32_t* destPitches, const void* const* sourceBits, const uint32_t* sourcePalette,
            uint32_t sourceFormat, const uint32_t* sourcePitches, const Coord2u& dims, unsigned levels,
            uint32_t bltFlags, unsigned* passes) {
    uint32_t destClass = ImgFmtClassify(destFormat);
    uint32_t sourceClass = ImgFmtClassify(sourceFormat);
    ASSERT_TEXT(!(destClass & IMG_FMT_PALETTED) || destPalette, "destPalette");
    ASSERT_TEXT(!(sourceClass & IMG_FMT_PALETTED) || sourcePalette, "sourcePalette");
    ASSERT_TEXT(levels < MAX_LEVEL_COUNT, "levels < MAX_LEVEL_COUNT");
    ASSERT_TEXT((bltFlags & (GR_BLT_PRESERVE_DEST_ALPHA | GR_BLT_PRESERVE_DEST_RGB)) !=
                    (GR_BLT_PRESERVE_DEST_ALPHA | GR_BLT_PRESERVE_DEST_RGB),
                "not both preserve flags");
    bool copy = destFormat == sourceFormat ||
                (destFormat == GR_FORMAT_XRGB8888 && sourceFormat == GR_FORMAT_ARGB8888);
    if (!copy || bltFlags || ((destClass | sourceClass) & (IMG_FMT_COMPRESSED | IMG_FMT_PALETTED))) {
        LogMsg(LOG_ERROR, "ImgBlt: no conversion from %S to %S with flags %u",
               ImgFmtGetName(sourceFormat), ImgFmtGetName(destFormat), bltFlags);
        return false;
    }
    unsigned bytesPerPixel = ImgFmtGetBitCount(sourceFormat) / 8;
    for (unsigned level = 0; level < levels; ++level) {
        ASSERT_TEXT(destBits[level], "destBits[level]");
        ASSERT_TEXT(sourceBits[level], "sourceBits[level]");
        unsigned cx = dims.x >> level ? dims.x >> level : 1;
        unsigned cy = dims.y >> level ? dims.y >> level : 1;
        unsigned row = cx * bytesPerPixel;
        unsigned destPitch = destPitches ? destPitches[level] : row;
        unsigned sourcePitch = sourcePitches ? sourcePitches[level] : row;
        auto* dest = static_cast<uint8_t*>(destBits[level]);
        auto* source = static_cast<const uint8_t*>(sourceBits[level]);
        if (destPitch == row && sourcePitch == row) {
            CopyRow(dest, source, row * cy);
            continue;
        }
        for (unsigned y = 0; y < cy; ++y)
            CopyRow(dest + size_t(y) * destPitch, source + size_t(y) * sourcePitch, row);
    }
    if (passes)
        *passes = 1;
    return true;
}
