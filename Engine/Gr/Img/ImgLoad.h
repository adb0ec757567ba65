// Image files decoded from memory, and the image operations built on the
// library's pieces. The program's texture files (CTEX, CTTX: ImgCtex.h)
// are recognised first and decoded with all the levels they hold; then
// one reader stands in for the other file formats: uncompressed and
// run-length TGA files (through stb_image), decoded to one ARGB 8888
// level. A cube map is a TGA file whose six square faces are stacked from
// top to bottom in face order.
//
// Outside data: every failure is a false result (no bits), never an
// assertion; an image (for a cube map, each face, and the six together)
// must pass ImgCheckDims before anything is decoded.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

// bits receive an image block (GrImageFree) or null; palette may be null
// (palette images are expanded). True exactly when bits were produced.
bool GrImageLoadFromMemory(uint32_t bytes, const void* data, void*** bits, uint32_t** palette,
                           uint32_t* format, Coord2u* dims, uint32_t* levels);
// The same for cube maps: bits receive a cube block of six faces.
bool GrImageLoadCubeFromMemory(uint32_t bytes, const void* data, void**** bits, uint32_t* format,
                               Coord2u* dims, uint32_t* levels);

// Converts levels (0, or more than dims have: all of them) whole levels
// (ImgBlt). False, logged, when the conversion has no route.
bool GrImageBlt(void* const* destBits, const uint32_t* destPalette, uint32_t destFormat,
                const void* const* sourceBits, const uint32_t* sourcePalette, uint32_t sourceFormat,
                const Coord2u& dims, uint32_t levels, uint32_t bltFlags);

// Resamples one level (destBits and sourceBits are pixels, not level
// tables) through ARGB 8888 with ImgScale; formats other than ARGB 8888 go
// through one-level temporaries. False when a conversion has no route.
struct GrImageScaleArgs {
    void* destBits;
    const uint32_t* destPalette;
    uint32_t destFormat;
    Coord2u destDims;
    const void* sourceBits;
    const uint32_t* sourcePalette;
    uint32_t sourceFormat;
    Coord2u sourceDims;
    float sharpness;
};
bool GrImageScale(const GrImageScaleArgs& args);

// Encodes an image into *fileData by the extension of name (the text after
// its last '.', or the whole name; case ignored): "ctex" and "cttx" so
// far. levels is capped at the chain of dims (0: all). False for another
// extension or what the writer refuses.
bool GrImageEncode(TArray<uint8_t>* fileData, const char16_t* name, void* const* bits,
                   const uint32_t* palette, uint32_t format, const Coord2u& dims, uint32_t levels);

// Writes level 0 of an image as a file whose extension chooses the format.
// So far ".bmp" from GR_FORMAT_RGB888 bits: an uncompressed 24-bit bitmap,
// the image's first row on top. Anything else, or a write that fails, is
// refused: false with a log line naming the file and the cause.
bool GrImageSave(const char16_t* fileName, const void* const* bits, const uint32_t* palette,
                 uint32_t format, const Coord2u& dims, uint32_t levels);
