// Image files decoded from memory. So far one reader stands in for the
// library's file formats: uncompressed and run-length TGA files (through
// stb_image), decoded to one ARGB 8888 level. A cube map is a TGA file
// whose six square faces are stacked from top to bottom in face order.
//
// Outside data: every failure is a false result (no bits), never an
// assertion; an image (for a cube map, each face, and the six together)
// must pass ImgCheckDims before anything is decoded.
#pragma once

#include "Base/Rtl/Math.h"

#include <cstdint>

// bits receive an image block (GrImageFree) or null; palette may be null
// (palette images are expanded). True exactly when bits were produced.
bool GrImageLoadFromMemory(uint32_t bytes, const void* data, void*** bits, uint32_t** palette,
                           uint32_t* format, Coord2u* dims, uint32_t* levels);
// The same for cube maps: bits receive a cube block of six faces.
bool GrImageLoadCubeFromMemory(uint32_t bytes, const void* data, void**** bits, uint32_t* format,
                               Coord2u* dims, uint32_t* levels);

// Writes level 0 of an image as a file whose extension chooses the format.
// So far ".bmp" from GR_FORMAT_RGB888 bits: an uncompressed 24-bit bitmap,
// the image's first row on top. Anything else, or a write that fails, is
// refused: false with a log line naming the file and the cause.
bool GrImageSave(const char16_t* fileName, const void* const* bits, const uint32_t* palette,
                 uint32_t format, const Coord2u& dims, uint32_t levels);
