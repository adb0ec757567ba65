// The ground-cover texture atlas: every level-0 model's texture packed into
// one texture, so that a cluster of many models draws with one material.
//
// Packing works on size classes: class c holds w x h = 64 << c texels, from
// 8 x 8 (class 0) to 512 x 512 (class 12), and the atlas is a class up to
// 16 (2048 x 2048). Two regions of a class make one of the next (side by
// side for an odd class, one above the other for an even one), so a class's
// region count is its textures plus half, rounded up, of the class below;
// the textures fit when class 16 needs one region.
//
// Invariants:
// - Sizes that are no power of two, outside 8 .. 512 or not w <= 2h with
//   w >= h are packed as 8 x 8.
// - Packed regions never overlap and lie within the atlas; over the budget
//   every position is (0, 0) and the atlas 2048 x 2048 (logged once a pack).
#pragma once

#include <cstdint>

struct ZoneTexSize {
    uint32_t width;
    uint32_t height;
};

struct ZoneTexPos {
    uint32_t x;
    uint32_t y;
};

// Packs count textures; the atlas size (0 x 0 for no texture).
ZoneTexSize ZoneAtlasPack(uint32_t count, const ZoneTexSize* sizes, ZoneTexPos* positions);
