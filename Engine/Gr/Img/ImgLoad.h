// The image API: images loaded from memory or files by recognising their
// contents (CTEX and CTTX textures, then DDS, BMP, DCX, PCX, PSD and TGA,
// in that order), cube maps from DDS files, conversions, flips, scaling,
// mip building, and encoding into files chosen by extension.
//
// Outside data: every failure is a false result with the outputs reset
// (null, GR_FORMATS, zeros), never an assertion; a probed image must pass
// ImgCheckDims with the levels its file holds before anything is
// allocated, and a refusal after a recognised header is logged once.
// Loaded images have room (and level pointers) for the full chain of
// their dims; levels beyond the file's stay unfilled (GrImageBuildMips).
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

struct ImgRect;

// Any output may be null, but the palette only with the bits. Without the
// palette, paletted images come back as ARGB 8888 when an entry's alpha is
// not 255, else as RGB 888.
bool GrImageLoadFromMemory(uint32_t bytes, const void* data, void*** bits, uint32_t** palette,
                           uint32_t* format, Coord2u* dims, uint32_t* levels);
// Reads a file through the file layer and decodes it as above.
bool GrImageLoadFile(const char16_t* path, void*** bits, uint32_t** palette, uint32_t* format,
                     Coord2u* dims, uint32_t* levels);
// DDS cube maps only: bits receive a cube block of six faces.
bool GrImageLoadCubeFromMemory(uint32_t bytes, const void* data, void**** bits, uint32_t* format,
                               Coord2u* dims, uint32_t* levels);

// The slow-path report: called after a conversion of this API that had to
// go through ARGB 8888 (two passes), with its label ("GrImageBlt()",
// "Depalettize()"), the two formats and the blit flags. The graphics core
// installs its performance note here (the image library does not call up);
// none by default.
using ImgSlowBlitProc = void (*)(const char* label, uint32_t sourceFormat, uint32_t destFormat,
                                 uint32_t bltFlags);
void ImgSetSlowBlitProc(ImgSlowBlitProc proc);

// Converts levels (0, or more than dims have: all of them) whole levels
// (ImgBlt). False, logged, when the conversion has no route.
bool GrImageBlt(void* const* destBits, const uint32_t* destPalette, uint32_t destFormat,
                const void* const* sourceBits, const uint32_t* sourcePalette, uint32_t sourceFormat,
                const Coord2u& dims, uint32_t levels, uint32_t bltFlags);

// Converts a rectangle of every level both images have (capped by a non-zero
// levels). Positions and sizes must lie on the destination's blocks, and
// all dims be powers of two (asserted).
bool GrImageBltRect(void* const* destBits, const uint32_t* destPalette, uint32_t destFormat,
                    const Coord2u& destPos, const Coord2u& destDims, const void* const* sourceBits,
                    const uint32_t* sourcePalette, uint32_t sourceFormat, const ImgRect& sourceRect,
                    const Coord2u& sourceDims, uint32_t levels, uint32_t bltFlags);

// flags: bit 0 mirrors left to right, bit 1 top to bottom.
constexpr uint32_t GR_IMAGE_FLIP_X = 1;
constexpr uint32_t GR_IMAGE_FLIP_Y = 2;
void GrImageFlip(void* const* bits, uint32_t format, const Coord2u& dims, uint32_t levels,
                 uint32_t flags);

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

// Fills levels levelsProvided .. levelsWanted - 1 (0 or above the chain:
// all) by scaling each from the one above; the image must have room for
// them. A 8 is scaled as it is (ImgScaleA8); formats other than ARGB 8888
// go through an ARGB 8888 temporary.
struct GrImageBuildMipsArgs {
    void* const* bits;
    const uint32_t* palette;
    uint32_t format;
    Coord2u dims;
    uint32_t levelsProvided;
    uint32_t levelsWanted;
    float sharpness;
};
bool GrImageBuildMips(const GrImageBuildMipsArgs& args);

// Encodes an image into *fileData (replacing its contents) by the extension
// of name: the text after its last '.', or the whole name without a leading
// dot; case ignored. ctex, cttx, bmp, rle (BMP, 8-bit images run-length
// encoded when smaller), dcx (levels as pages), dds, jpg (XRGB 8888), pcx,
// psd, raw (level 0's bytes), tga. levels is capped at the chain of dims
// (0: all). False for another extension or what the writer refuses.
bool GrImageEncode(TArray<uint8_t>* fileData, const char16_t* name, const void* const* bits,
                   const uint32_t* palette, uint32_t format, const Coord2u& dims, uint32_t levels);
// Encodes by the extension of fileName and writes that path only; false,
// with no file created, when the encoding fails. pitches (null: packed
// rows) gives each level's row pitch. The second form is for paletted
// images.
bool GrImageSave(const char16_t* fileName, const void* const* bits, const uint32_t* pitches,
                 uint32_t format, const Coord2u& dims, uint32_t levels);
bool GrImageSavePalette(const char16_t* fileName, const void* const* bits, const uint32_t* palette,
                        uint32_t format, const Coord2u& dims, uint32_t levels);
