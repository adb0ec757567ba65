// Maths helpers: float rounding with range checks, bit positions, powers of
// two, rectangles, table-driven fast reciprocal and square roots, vector
// normalisation and the small 2-D/3-D geometry tests used by path finding,
// collision and the user interface.
//
// Invariants:
// - Rounding to int never has undefined behaviour: a NaN or a value outside
//   the int range gives INT_MIN, as the processor's own conversion does.
//   The unsigned forms assert their lower bound and saturate at UINT32_MAX.
// - The fast approximations take a positive, finite, normal float; the
//   reciprocal is within 0.2 % and the two roots within 0.4 %.
// - Normalising the zero vector leaves it zero (no division by 0).
#pragma once

#include "Base/Rtl/Assert.h"

#include <cstdint>
#include <type_traits>

// A pair of unsigned integers: width and height, or x and y.
struct Coord2u {
    unsigned x;
    unsigned y;
};

struct Coord2f {
    float x;
    float y;

    void Normalize();
};

struct Coord3f {
    float x;
    float y;
    float z;

    void Normalize();
};

// A circle in the plane.
struct MathCircle {
    float x;
    float y;
    float radius;
};

// A plane n·p + d = 0 with a unit normal (zero when the points were degenerate).
struct MathPlane {
    float nx;
    float ny;
    float nz;
    float d;
};

// A rectangle of four float edges.
struct MathRect {
    float left;
    float top;
    float right;
    float bottom;
};

// Rounding. "Round" takes halves away from zero.
int MathRound(float val);
float MathRoundf(float val);
int MathFloor(float val);
float MathFloorf(float val);
int MathCeil(float val);
float MathCeilf(float val);
unsigned MathRoundUnsigned(float val);  // asserts val >= -0.5f
unsigned MathFloorUnsigned(float val);  // asserts val >= 0
unsigned MathCeilUnsigned(float val);   // asserts val > -1

// Index of the highest / lowest set bit; v must not be 0.
unsigned MathHighBitPos(uint32_t v);
unsigned MathLowBitPos(uint32_t v);

// True when v has at most one bit set (0 passes too).
template <class T>
constexpr bool MathIsPow2(T v) {
    static_assert(std::is_unsigned_v<T>, "powers of two of unsigned values only");
    return (v & (v - 1)) == 0;
}

// v rounded up to a multiple of a power of two.
template <class T>
inline T MathRoundUpMultiple(T v, T multiple) {
    static_assert(std::is_unsigned_v<T>, "multiples of unsigned values only");
    ASSERT(multiple);
    ASSERT(MathIsPow2(multiple));
    return (v + multiple - 1) & ~(multiple - 1);
}

// A NaN edge makes a rectangle invalid.
inline bool MathRectIsValid(const MathRect& rect) {
    return rect.right >= rect.left && rect.bottom >= rect.top;
}

inline Coord2f MathRectGetDims(const MathRect& rect) {
    ASSERT(MathRectIsValid(rect));
    return Coord2f{rect.right - rect.left, rect.bottom - rect.top};
}

inline float MathRectGetArea(const MathRect& rect) {
    ASSERT(MathRectIsValid(rect));
    return (rect.right - rect.left) * (rect.bottom - rect.top);
}

// Fast approximations, in place.
void MathReciprocal(float* val);
void MathRSqrt(float* val);
void MathSqrt(float* val);

// The tables behind them, for checking (256 entries each).
const uint32_t* MathReciprocalTable();
const uint32_t* MathRSqrtTable();
const uint32_t* MathSqrtTable();

// Normalisation; dst may be src.
void MathNormalize(Coord3f* dst, const Coord3f& src);
// Scales v by MathRSqrt of its squared length: about unit length, for a
// vector the caller knows to be non-zero and finite (no test is made).
void MathNormalizeFast(Coord3f* v);
void MathNormalize2d(Coord2f* dst, const Coord2f& src);
void MathNormalize2d(Coord2f* vec);

// Geometry.
inline float MathLengthSq(const Coord3f& v) {
    return v.x * v.x + v.y * v.y + v.z * v.z;
}
void MathClosestPointOnSegment(Coord3f* out, const Coord3f& p, const Coord3f& a, const Coord3f& b);
float MathDistSqPointSegment2d(const Coord2f& p, const Coord2f& a, const Coord2f& b);
float MathDistSqPointSegment2d(const Coord2f& p, const Coord2f& a, const Coord2f& b, float* param);
int MathIntersectLines2d(const Coord2f& p1, const Coord2f& d1, const Coord2f& p2, const Coord2f& d2,
                         float* t1, float* t2);
int MathSegmentsIntersect2d(const Coord2f& p1, const Coord2f& d1, const Coord2f& p2,
                            const Coord2f& d2);
int MathIntersectRayCircle2d(const MathCircle& circle, const Coord2f& origin,
                             const Coord2f& direction, float* t1, float* t2);
int MathIntersectSegmentCircle2d(const MathCircle& circle, const Coord2f& origin,
                                 const Coord2f& direction, float* t1, float* t2);
void MathPlaneFromPoints(MathPlane* out, const Coord3f& p0, const Coord3f& p1, const Coord3f& p2);

// out = (0 - v.x, 0 - v.y, 0 - v.z); out may be v.
void Coord3fNegate(Coord3f* out, const Coord3f& v);
// out = a + (b - a) t; out may be a or b.
void Coord3fLerp(Coord3f* out, const Coord3f& a, const Coord3f& b, float t);
// out = v rotated about the unit axis by angle radians, right-handed; out may be v.
void Coord3fRotate(Coord3f* out, const Coord3f& v, const Coord3f& axis, float angle);

// out = a x b (out may be a or b); returns out.
inline Coord3f* MathCrossProduct(Coord3f* out, const Coord3f& a, const Coord3f& b) {
    Coord3f r{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    *out = r;
    return out;
}
