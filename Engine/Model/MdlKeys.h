// Animation keys: the tables every animated value of a model is stored in
// (n key times in ticks, then n values), their search, the interpolation of
// each value kind, the quaternion blend and the rotation matrix of a
// quaternion.
//
// Invariants:
// - A table that is searched has at least one key (a table of no keys is
//   absent and never searched); one key answers that key at every time.
// - Key times do not decrease (the loader checks every table); the search
//   never divides by a zero span, since the pair it lands on has
//   times[lo] <= t < times[lo + 1].
// - Tables lie unaligned inside loaded blocks: values are read with memcpy.
// - No allocation; pure functions.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Model/MdlSkeleton.h"

#include <cstdint>

// Bytes of one value of each kind (the key time adds 4).
enum : uint32_t {
    MDL_KEY_VEC3 = 12,  // positions, scales, texture translations
    MDL_KEY_QUAT = 16,
    MDL_KEY_FLOAT = 4,
    MDL_KEY_COLOR = 4,  // bytes c0, c1, c2, a
    MDL_KEY_FLOAT4 = 16,
    MDL_KEY_LIGHT_COLOR = 3,
    MDL_KEY_BYTE = 1,
};

// Where a time falls in a table: the values lo and hi (hi = lo + 1, or lo
// for a table of one key) and the fraction between them.
struct MdlKeySpan {
    uint32_t lo, hi;
    float fraction;
};

// The fraction search: before the first key lo = 0 and fraction 0; at or
// after the last key the last pair with fraction 1; otherwise the pair
// around t.
MdlKeySpan MdlKeyFind(const uint8_t* times, uint32_t count, int32_t t);
// The step search: the last key whose time is <= t (0 before the first key).
uint32_t MdlKeyStep(const uint8_t* times, uint32_t count, int32_t t);

// Interpolated values of a table (times, then values) at t.
Coord3f MdlKeyVec3(const uint8_t* table, uint32_t count, int32_t t);
MdlQuat MdlKeyQuat(const uint8_t* table, uint32_t count, int32_t t);
float MdlKeyFloat(const uint8_t* table, uint32_t count, int32_t t);
void MdlKeyFloat4(const uint8_t* table, uint32_t count, int32_t t, float out[4]);
// Colour bytes c0, c1, c2 and alpha; the alpha is scaled by opacity (1 when
// the caller has none). Each byte is the truncated interpolation.
void MdlKeyColor(const uint8_t* table, uint32_t count, int32_t t, float opacity, uint8_t out[4]);
void MdlKeyLightColor(const uint8_t* table, uint32_t count, int32_t t, uint8_t out[3]);
uint8_t MdlKeyByte(const uint8_t* table, uint32_t count, int32_t t);

// Normalised linear blend from a (f = 0) to b (f = 1) along the short way.
// Near unit length the normalisation takes two Newton steps of the inverse
// square root from 1 instead of a square root.
MdlQuat MdlQuatBlend(const MdlQuat& a, const MdlQuat& b, float f);
// The rows of the rotation of a unit quaternion with the translation t in
// the fourth column (for GrTransformApplyAxes).
void MdlQuatRows(const MdlQuat& q, const Coord3f& t, float rows[3][4]);
// The blend as a rotation matrix without translation (impostors).
void MdlQuatBlendMatrix(const MdlQuat& a, const MdlQuat& b, float f, GrMatrix* out);
