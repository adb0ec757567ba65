// The program's texture files: CTEX, and CTTX for terrain. A file holds the
// mip levels of one block-compressed image, largest first; each level is
// squeezed by a few cheap passes that replace common kinds of block (fully
// transparent DXT1 blocks, blocks of one constant alpha, blocks of one
// solid colour) by run-length codes, every other block part being stored
// as raw words. CTTX may also leave out the border blocks of each 128 x 128
// tile of a 256 x 256 top level (DXT2, DXT3), which the reader rebuilds by
// mirroring the blocks next to them.
//
// Layout (little-endian): u32 tag, u32 FourCC of the format ("DXT1" ..
// "DXT5", "DXTA", "DXTL", "DXTN"), u16 width, u16 height, then one record
// per level: u32 bytes (the whole record, at least 9), u32 flags (below 32),
// the passes' bit stream padded to whole u32 words (absent when flags is
// 0), then the raw words: the alpha parts of the blocks the passes left,
// then their endpoint words, then their index words.
//
// Outside data: the probe accepts a file only when its records lie inside
// it and ImgCheckDims allows the image, so what it accepts can be
// allocated; the reader walks exactly the records the probe accepted and
// never reads outside a record (missing bits and words read as 0, giving
// wrong pixels, never a fault). The bloat, which works on server data,
// refuses sides above IMG_BLOAT_MAX_DIM before it makes its working images.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

constexpr uint32_t IMG_CTEX_TAG = 0x58455443;  // "CTEX" in file order
constexpr uint32_t IMG_CTTX_TAG = 0x58545443;  // "CTTX"
constexpr uint32_t IMG_CTEX_HEADER_BYTES = 12;
constexpr uint32_t IMG_CTEX_LEVEL_HEADER_BYTES = 8;

// Level flags: the passes a level used.
constexpr uint32_t IMG_CTEX_TRANSPARENT = 0x01;      // DXT1 blocks with every pixel transparent
constexpr uint32_t IMG_CTEX_EXPLICIT_ALPHA = 0x02;   // DXT2, DXT3: one 4-bit alpha
constexpr uint32_t IMG_CTEX_INTERP_ALPHA = 0x04;     // DXT4, DXT5, DXTA, DXTL: one alpha
constexpr uint32_t IMG_CTEX_SOLID_COLOR = 0x08;      // every format with a colour block
constexpr uint32_t IMG_CTEX_TERRAIN_BORDERS = 0x10;  // CTTX, 256 x 256 DXT2/DXT3 top level
constexpr uint32_t IMG_CTEX_FLAG_LIMIT = 0x20;

// The largest side the bloat expands: its ARGB 8888 working chain stays
// under about 90 MiB.
constexpr uint32_t IMG_BLOAT_MAX_DIM = 4096;

// Recognises a file: format, level-0 dims and the number of level records
// (at most MAX_LEVEL_COUNT - 1 are counted; records past those are not
// read). Never asserts.
bool ImgCtexProbe(const void* data, uint32_t bytes, uint32_t* format, Coord2u* dims,
                  uint32_t* levels);
// Decodes `levels` levels of a probed file into levelBits (one pointer per
// level, laid out as ImgMem lays out the format and dims). palette must be
// null. The probe's results are the contract: records it did not accept
// are broken invariants.
void ImgCtexRead(const void* data, uint32_t bytes, uint32_t format, const Coord2u& dims,
                 uint32_t levels, void* const* levelBits, const uint32_t* palette);
// Encodes levels into a new file in *out (replacing its contents) with the
// tag IMG_CTEX_TAG or IMG_CTTX_TAG. False for a format that is not block
// compressed, a side of 65536 or more, no levels or more than the chain
// has. The palette is ignored.
bool ImgCtexWrite(const void* const* levelBits, const uint32_t* palette, uint32_t format,
                  const Coord2u& dims, uint32_t levels, uint32_t tag, TArray<uint8_t>* out);

// Completes a file's mip chain: decodes it, scales each missing level from
// the one above (sharpness 1.0) and encodes it, then writes a new CTEX
// file into *out. A file must carry one level, except that a multi-level
// file keeps its levels and gets the missing ones. With state null all at
// once; else one step per call, *state null at the first call: a step
// returns true and leaves its state in *state; the last step returns
// whether the file was written and clears *state, as does a file that
// cannot be decoded (false).
struct ImgCtexBloatState;
bool ImgCtexBloat(uint32_t bytes, const void* data, TArray<uint8_t>* out,
                  ImgCtexBloatState** state);
// Frees a bloat's state (for a caller abandoning it); null is allowed.
void ImgCtexBloatFree(ImgCtexBloatState* state);
