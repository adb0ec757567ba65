// Affine matrices of the graphics core: 3 rows of 4 floats applied to
// column vectors (x' = m[0][0]x + m[0][1]y + m[0][2]z + m[0][3], ...), the
// fourth column the translation; A x B applies B first. The flag word says
// what the linear part may hold and decides which inverse and which device
// conversion a caller may use.
//
// Invariants:
// - Flags are conservative: a product carries the OR of its factors' flags,
//   so a flag may be set for a matrix that no longer needs it, never the
//   other way round.
// - The general inverse never fails loudly: a singular or non-finite matrix
//   becomes all zeros (flags kept) and the call answers false. Whether a
//   matrix is singular is judged relative to its own scale, so a matrix of a
//   tiny uniform scale, or a mirror, inverts exactly.
// - Square roots are the table approximations of Base/Rtl/Math.h except in
//   GrMatrixLookAlong and GrMatrixInvert, which are exact.
#pragma once

#include "Base/Rtl/Math.h"

#include <cstdint>

struct GrMatrix {
    float m[3][4];
    uint32_t flags;  // GR_MATRIX_*
};
static_assert(sizeof(GrMatrix) == 52);

constexpr uint32_t GR_MATRIX_ROTATE = 0x1;
constexpr uint32_t GR_MATRIX_SCALE = 0x2;
constexpr uint32_t GR_MATRIX_NON_UNIFORM_SCALE = 0x4;
constexpr uint32_t GR_MATRIX_SHEAR = 0x8;   // off-centre projections
constexpr uint32_t GR_MATRIX_ORTHO = 0x10;  // orthographic projection

// Strip bits of GrMatrixStrip.
constexpr uint32_t GR_STRIP_TRANSLATION = 0x1;  // translation := 0
constexpr uint32_t GR_STRIP_DIAGONAL = 0x2;     // linear part := diagonal of the row lengths
constexpr uint32_t GR_STRIP_SCALE = 0x4;        // rows normalised (with 0x2: identity)

void GrMatrixSetIdentity(GrMatrix* out);
// Rows {x, y, z, translation}; the flags are derived from them.
void GrMatrixSetRows(GrMatrix* out, const float row0[4], const float row1[4], const float row2[4]);
// A texture-coordinate matrix from two rows {a, b, t}.
void GrMatrixSet2d(GrMatrix* out, const float row0[3], const float row1[3]);

// out = a x b (out may be a or b).
GrMatrix* GrMatrixMultiply(GrMatrix* out, const GrMatrix& a, const GrMatrix& b);
// dst = src x N and dst = N x src, N the three rows; flags OR-ed.
void GrMatrixPostMultiplyRows(GrMatrix* dst, const GrMatrix& src, const float row0[4],
                              const float row1[4], const float row2[4], uint32_t flags);
void GrMatrixPreMultiplyRows(GrMatrix* dst, const float row0[4], const float row1[4],
                             const float row2[4], uint32_t flags, const GrMatrix& src);
// dst = src x T(p) and dst = T(p) x src.
void GrMatrixPostTranslate(GrMatrix* dst, const GrMatrix& src, const Coord3f& p);
void GrMatrixPreTranslate(GrMatrix* dst, const Coord3f& p, const GrMatrix& src);

// General inverse in place; false (and all twelve elements 0) when the
// matrix is singular for its scale or not finite.
bool GrMatrixInvert(GrMatrix* matrix);
// Inverse of a rotation with uniform scale (asserts the flags allow it).
void GrMatrixInvertFast(GrMatrix* matrix);
void GrMatrixStrip(GrMatrix* matrix, uint32_t strip);
float GrMatrixGetMaxScale(const GrMatrix& matrix);
// The rigid frame at origin whose +z is direction (unit), y towards up.
void GrMatrixLookAlong(GrMatrix* out, const Coord3f& origin, const Coord3f& direction,
                       const Coord3f& up);

Coord3f GrMatrixTransformPoint(const GrMatrix& matrix, const Coord3f& p);
Coord3f GrMatrixTransformVector(const GrMatrix& matrix, const Coord3f& v);
// The rigid inverse applied to a point or a direction: R^T (p - t), divided
// by the squared length of row 0 when the matrix is scaled (uniformly only).
Coord3f GrMatrixInverseTransformPoint(const GrMatrix& matrix, const Coord3f& p);
Coord3f GrMatrixInverseTransformVector(const GrMatrix& matrix, const Coord3f& v);

// Whether a matrix may place an object: every axis row of finite squared
// length and every translation component finite and below 1,000,000 in
// magnitude. A NaN anywhere makes it bad.
bool GrMatrixIsValidTransform(const GrMatrix& matrix);

// The table roots of Base/Rtl/Math.h for the graphics modules, with 0 (and
// a negative or NaN value) giving 0: the tables map 0 to a tiny value.
float IGrFastSqrt(float v);
float IGrFastRSqrt(float v);

// The plane through a, b, c with normal normalise((c - b) x (a - b)) (fast
// reciprocal root) and d = -(n . a); degenerate points give a zero normal.
void GrPlaneFromPoints(MathPlane* out, const Coord3f& a, const Coord3f& b, const Coord3f& c);
inline float GrPlaneDistance(const MathPlane& plane, const Coord3f& p) {
    return plane.nx * p.x + plane.ny * p.y + plane.nz * p.z + plane.d;
}
