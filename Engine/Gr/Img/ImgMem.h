// Image memory: level counts and sizes, the one-block layout every image of
// the library lives in, and the size limits for images made from outside
// data. A 2-D image is one heap block: a table of level pointers (levels + 5
// slots, at least 12, the unused ones null; 8 bytes each, as they hold
// pointers), a 1024-byte palette when one was asked for a paletted format,
// then the level data from the smallest level up to level 0, each level on
// a 4-byte boundary. A cube image is a table of six face pointers followed
// by six such blocks without palette, each starting on a pointer boundary.
// An image is referred to by the address of its level pointer table (a cube
// by its face table) and freed whole with GrImageFree. Each operation has a
// form taking the format and one taking bits per pixel and block dims.
//
// Example: an RGB 888 image 4 x 4 with 3 levels has a 96-byte table (12
// slots), level 2 (3 bytes) at 96, level 1 (12 bytes) at 100, level 0
// (48 bytes) at 112, 160 bytes in all.
//
// Invariants: level L of a level-0 size (w, h) is (w >> L, h >> L), a 0
// counting as one block; sizes are 64-bit; ImgMemValidate accepts exactly
// the blocks these allocators make, with up to 4096 bytes of allocator
// slack. Outside data reaches an allocator only after ImgCheckDims.
#pragma once

#include "Base/Rtl/Math.h"

#include <cstddef>
#include <cstdint>

// The largest side, and the most bytes of a level chain, that an image made
// from outside data (files, server data) may have.
constexpr uint32_t IMG_MAX_DIM = 16384;
constexpr uint64_t IMG_MAX_CHAIN_BYTES = uint64_t(512) << 20;

// The level count of a full mip chain of dims (both non-zero).
uint32_t ImgCalcLevelCount(const Coord2u& dims);
// Bytes of one level: bits per pixel times the level's size rounded up to
// whole blocks (powers of two), over 8.
uint64_t ImgCalcLevelSize(uint32_t bitCount, const Coord2u& blockDims, const Coord2u& dims,
                          uint32_t level);
uint64_t ImgCalcFormatLevelSize(uint32_t format, const Coord2u& dims, uint32_t level);
// The dims of a level, each at least 1.
inline Coord2u ImgCalcLevelDims(const Coord2u& dims, uint32_t level) {
    return {dims.x >> level ? dims.x >> level : 1u, dims.y >> level ? dims.y >> level : 1u};
}

// Whether an image of format, dims and levels (0: the full chain) may be
// allocated for outside data: a known format, both sides 1 ..
// IMG_MAX_DIM, no more levels than the dims have nor than a blit takes
// (MAX_LEVEL_COUNT - 1), and at most IMG_MAX_CHAIN_BYTES in the levels.
// Never asserts.
bool ImgCheckDims(uint32_t format, const Coord2u& dims, uint32_t levels);

// A level count of 0, or one above the full chain, means the full chain.
// palette (may be null) receives the palette, reserved only when it is
// asked for a paletted format (the bits form: whenever it is asked for).
void** ImgMemAlloc(uint32_t format, const Coord2u& dims, uint32_t levels, uint32_t** palette);
void** ImgMemAlloc(uint32_t bitCount, const Coord2u& blockDims, const Coord2u& dims,
                   uint32_t levels, uint32_t** palette);
// Six faces; the result's six entries are their level pointer tables.
void*** ImgMemAllocCube(uint32_t format, const Coord2u& dims, uint32_t levels);
void*** ImgMemAllocCube(uint32_t bitCount, const Coord2u& blockDims, const Coord2u& dims,
                        uint32_t levels);
// The same or a new block with `levels` levels of level-0 size dims; levels
// are added or removed at the large end, the smaller levels keep their
// pixels (added ones are left for the caller to fill). The block is resized
// where its slots allow (it may move), else copied into a new one; the old
// pointer is invalid afterwards.
void** ImgMemSetLevelCount(void** image, uint32_t format, const Coord2u& dims, uint32_t levels);
void** ImgMemSetLevelCount(void** image, uint32_t bitCount, const Coord2u& blockDims,
                           const Coord2u& dims, uint32_t levels);
// Whether the block is laid out exactly as the allocators lay it out
// (hasPalette counts only for paletted formats in the format form).
bool ImgMemValidate(const void* image, uint32_t format, const Coord2u& dims, uint32_t levels,
                    bool hasPalette);
bool ImgMemValidate(const void* image, uint32_t bitCount, const Coord2u& blockDims,
                    const Coord2u& dims, uint32_t levels, bool hasPalette);
bool ImgMemValidateCube(const void* image, uint32_t format, const Coord2u& dims, uint32_t levels);
bool ImgMemValidateCube(const void* image, uint32_t bitCount, const Coord2u& blockDims,
                        const Coord2u& dims, uint32_t levels);

// The resize ImgMemSetLevelCount tries first: the block resized to bytes,
// its first bytes kept (moved or not), or null to refuse, leaving it as it
// was. The default is the heap's resize; tests install one that refuses.
// Returns the previous one; null restores the default.
using ImgMemResizeProc = void* (*)(void* block, size_t bytes);
ImgMemResizeProc ImgMemSetResizeProc(ImgMemResizeProc proc);

// The image API's allocation: an image of the format (ImgMemAlloc's
// layout) with `levels` levels (0: the full chain) of level-0 size dims, its
// palette in *palette when asked for a paletted format. For the program's
// own images; outside data passes ImgCheckDims first.
void** GrImageAlloc(uint32_t format, const Coord2u& dims, uint32_t levels, uint32_t** palette);
// Frees an image or cube image block (null is allowed).
void GrImageFree(void* bits);
