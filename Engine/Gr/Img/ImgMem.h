// Image memory: level counts and sizes, and the one-block layout every image
// of the library lives in. A 2-D image is one heap block: a table of level
// pointers (levels + 5 slots, at least 12, the unused ones null), a
// 1024-byte palette when one was asked for a paletted format, then the
// level data from the smallest level up to level 0, each level on a 4-byte
// boundary. A cube image is a table of six face pointers followed by six
// such blocks without palette, each starting on a pointer boundary. An image is referred to by the
// address of its level pointer table (a cube by its face table) and freed whole with GrImageFree.
//
// Invariants: level L of a level-0 size (w, h) is (w >> L, h >> L), a 0
// counting as one block; ImgMemValidate accepts exactly the blocks these
// allocators make (up to 4096 bytes of allocator slack).
#pragma once

#include "Base/Rtl/Math.h"

#include <cstdint>

// The level count of a full mip chain of dims (both non-zero).
uint32_t ImgCalcLevelCount(const Coord2u& dims);
// Bytes of one level: bits per pixel times the level's size rounded up to
// whole blocks.
uint32_t ImgCalcLevelSize(uint32_t bitCount, const Coord2u& blockDims, const Coord2u& dims,
                          uint32_t level);
uint32_t ImgCalcFormatLevelSize(uint32_t format, const Coord2u& dims, uint32_t level);
// The dims of a level, each at least 1.
inline Coord2u ImgCalcLevelDims(const Coord2u& dims, uint32_t level) {
    return {dims.x >> level ? dims.x >> level : 1u, dims.y >> level ? dims.y >> level : 1u};
}

// A level count of 0, or one above the full chain, means the full chain.
void** ImgMemAlloc(uint32_t format, const Coord2u& dims, uint32_t levels, uint32_t** palette);
// Six face level arrays; the result's six entries are the faces.
void*** ImgMemAllocCube(uint32_t format, const Coord2u& dims, uint32_t levels);
// The same or a new block with `levels` levels of level-0 size dims; levels
// are added or removed at the large end, the smaller levels keep their
// pixels (added ones are left for the caller to fill). The old pointer is
// invalid afterwards.
void** ImgMemSetLevelCount(void** image, uint32_t format, const Coord2u& dims, uint32_t levels);
// Whether the block is laid out exactly as ImgMemAlloc lays it out.
bool ImgMemValidate(const void* image, uint32_t format, const Coord2u& dims, uint32_t levels,
                    bool hasPalette);
bool ImgMemValidateCube(const void* image, uint32_t format, const Coord2u& dims, uint32_t levels);

// Frees an image or cube image block (null is allowed).
void GrImageFree(void* bits);
