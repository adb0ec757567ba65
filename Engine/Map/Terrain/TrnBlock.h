// Terrain texture block encoders: the chunk textures are built straight in
// compressed form, one 4 x 4 block at a time, so no uncompressed chunk
// texture ever exists. Three routines: a light encoder (8-bit values into a
// DXT5 block with the light in its alpha), a compositor that flattens up to
// three stacked DXT3 tile blocks into one DXT1 block, and a reducer that
// averages 2 x 2 DXT1 blocks into one block of the next smaller level.
//
// Colours inside the routines stay at their 5:6:5 precision (blue 0..31,
// green 0..63, red 0..31). A colour part's palette is always read in
// four-colour form, whatever the order of its endpoints: p2 =
// floor((2 p0 + p1 + 1) / 3), p3 = floor((p0 + 2 p1 + 1) / 3) per channel.
//
// Invariants: every routine is integer-only, keeps no state and reads and
// writes only the blocks it is given; the tables are constant data. The
// DXT1 blocks written are in four-colour mode (c0 > c1) or uniform (c0 =
// c1, every code 0).
#pragma once

#include <array>
#include <cstdint>

constexpr uint32_t TRN_BLOCK_DXT1_BYTES = 8;
constexpr uint32_t TRN_BLOCK_DXT3_BYTES = 16;
constexpr uint32_t TRN_BLOCK_LAYERS = 3;
constexpr uint32_t TRN_BLOCK_KEY_MAX = 439;  // blue + 5 green + 3 red

// The tables: 0, then floor(0x70000 / r); the 3-bit code of each of the
// eight levels from the smallest value; 1, then min(floor(0x30000 / r),
// 0xFFFF); 0x8000, then floor(0x8000 / s_lumScale[r]).
extern const std::array<uint32_t, 256> s_alphaLevelScale;
extern const std::array<uint8_t, 8> s_alphaLevelCode;
extern const std::array<uint32_t, TRN_BLOCK_KEY_MAX + 1> s_lumScale;
extern const std::array<uint32_t, TRN_BLOCK_KEY_MAX + 1> s_lumHalf;

// src: a 4 x 4 block of bytes, rows stride bytes apart. out (16 bytes): an
// alpha part whose alpha is about 255 minus each byte, then colourWord and
// zero indices (every texel shows c0). half receives the floor of each 2 x
// 2 group's mean, two bytes in each of two rows stride bytes apart.
void TrnBlockEncodeAlpha(const uint8_t* src, uint32_t stride, uint32_t colourWord, uint8_t* out,
                         uint8_t* half);

// layers: three DXT3 blocks, 0 the base, 1 and 2 overlays; out: one DXT1
// block. Opaque (all alpha bits set) and clear (none set) layers take the
// short ways; the others are composed.
void TrnBlockFlattenLayers(const uint8_t* const layers[TRN_BLOCK_LAYERS], uint8_t* out);

// The DXT3 blocks first .. end - 1 (at least one), first the base whose
// alpha is not read, each further one blended over by its 4-bit alpha.
void TrnBlockComposite(const uint8_t* const* first, const uint8_t* const* end, uint8_t* out);

// src: the top-left DXT1 block of a 2 x 2 group in a row of blocks,
// rowStride blocks to the next row; out: the averaged block.
void TrnBlockReduce(const uint8_t* src, uint32_t rowStride, uint8_t* out);

// Encodes 16 colours (row-major, 5:6:5 fields packed as in a DXT colour)
// as a DXT1 block by the luminance-key rule. Open for tests and benchmarks.
void TrnBlockEncodeColours(const uint16_t colours[16], uint8_t* out);
