// Geometry chunk expansion: the compressed geometry chunk of a model file
// (its 48-byte header and up to twelve blocks) becomes the expanded chunk
// the loader reads: the 84-byte header with every block's counts, the
// blocks in their expanded forms (geosets and cloths expanded, the rest
// copied after their framing is checked).
//
// Invariants:
// - The chunk comes from a file: every count is checked against the
//   chunk's end before its data is used; a header limit, a block limit or
//   bytes left after the last block fail the chunk, never an assertion.
// - A failed chunk leaves `out` empty; the caller reports it.
#pragma once

#include "Base/Rtl/Array.h"

#include <cstdint>

// Blocks' limits.
constexpr uint32_t MDL_GEOM_MAX_LIGHTS = 4;
constexpr uint32_t MDL_GEOM_MAX_GEOSETS = 254;
constexpr uint32_t MDL_GEOM_MAX_STREAK_POINTS = 32;
constexpr uint32_t MDL_GEOM_MAX_STREAKS = 255;

// Expands chunk 3000 into out (emptied first). A chunk of fewer than 5
// bytes expands to nothing. classFlags receives the geometry class flags
// once the header is read (0 before). False when the chunk fails.
bool ModelExpandGeometry(const uint8_t* bytes, uint32_t size, TArray<uint8_t>* out,
                         uint32_t* classFlags);
