// Flips: an image mirrored with all its levels in place, left to right,
// top to bottom or both (a half turn). Pixels of 8, 16, 24 and 32 bits are
// moved as units. Block-compressed levels are flipped without decoding:
// blocks move and the per-pixel index fields inside each block are
// permuted, so colours and alphas stay exactly as they were; only a level
// larger than one block that is not whole blocks in a flipped direction is
// decoded, flipped and encoded again (through ARGB 8888).
//
// The flippers are a registry (ImgFmt.h) keyed by (kind, flipX, flipY):
// the kind is the bits per pixel (8, 16, 24, 32) or, for compressed
// formats, the block kind: 0 DXT1; 1 DXT2, DXT3 (explicit alpha); 2 DXT4,
// DXT5, DXTL and DXTN (interpolated alpha, whose blocks are DXT5 blocks);
// 3 DXTA (the alpha block alone). The 24 entries are the eight kinds with
// the three pairs (1, 0), (0, 1), (1, 1); (0, 0) is never an entry.
//
// Invariant: phases one and two of ImgFlipLevels are lossless, so flipping
// twice with the same flags restores every byte of such a level.
#pragma once

#include "Base/Rtl/Math.h"

#include <cstdint>

struct ImgFlipKey {
    uint32_t kind;
    uint32_t flipX;
    uint32_t flipY;
};

// One whole-level flip: bits = the level's first byte, dims its size in
// pixels, pitch the bytes from one row to the next (a row of pixels, or
// of blocks). Block flippers that flip vertically need whole blocks.
struct ImgFlipper {
    ImgFlipKey key;
    void (*proc)(void* bits, const Coord2u& dims, uint32_t pitch);

    void Flip(void* bits, const Coord2u& dims, uint32_t pitch) const {
        proc(bits, dims, pitch);
    }
};

// The registered flipper of key, or null.
const ImgFlipper* ImgFlipFind(const ImgFlipKey& key);

// The flip kind of a format (see the head of this file).
uint32_t ImgFlipKind(uint32_t format);

// The one block of a level at most one block wide and high (dims 1 .. 4
// each): the pixel (x, y) of the level's area receives the fields of the
// pixel mirrored inside that area; pixels outside it and the endpoints
// stay. kind is a block kind 0 .. 3.
void ImgFlipPartialBlock(uint32_t kind, void* block, const Coord2u& dims, uint32_t flipX,
                         uint32_t flipY);

// Mirrors levelCount levels (tightly packed, level 0 of width x height
// first) of format. flipX, flipY non-zero ask for the mirror.
void ImgFlipLevels(void* const* levels, uint32_t format, uint32_t width, uint32_t height,
                   uint32_t levelCount, uint32_t flipX, uint32_t flipY);
