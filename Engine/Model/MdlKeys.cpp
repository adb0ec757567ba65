// Animation keys: search, interpolation and the quaternion blend.
#include "Engine/Model/MdlKeys.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Model/MdlFormat.h"

#include <cmath>
#include <cstring>

namespace {

// Times are signed, so keys and queries may lie before tick 0. The tables are unaligned, which is
// why the word is read byte-safe.
inline int32_t TimeAt(const uint8_t* times, uint32_t i) {
    return int32_t(MdlGet32(times + 4 * size_t(i)));
}

inline float FloatAt(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// The two values around t and the fraction between them.
inline MdlKeySpan Values(const uint8_t* table, uint32_t count, int32_t t, uint32_t bytes,
                         const uint8_t** a, const uint8_t** b) {
    // The values start right after the times. With 3 keys of 12 bytes and a span of lo 1, hi 2,
    // the value block begins at byte 12, a at byte 24 and b at byte 36. A one-key table has lo
    // equal to hi, so both pointers name the same value.
    const MdlKeySpan span = MdlKeyFind(table, count, t);
    const uint8_t* values = table + 4 * size_t(count);
    *a = values + size_t(span.lo) * bytes;
    *b = values + size_t(span.hi) * bytes;
    return span;
}

inline uint8_t LerpByte(uint8_t a, uint8_t b, float f) {
    return uint8_t(int32_t(float(a) + f * (float(b) - float(a))));
}

}  // namespace

// Clamps at both ends, then bisects. With times 0, 100, 300 and t = 150 the middle key 1 is not
// later than t, so lo becomes 1 and the answer is {1, 2, 0.25}.
MdlKeySpan MdlKeyFind(const uint8_t* times, uint32_t count, int32_t t) {
    ASSERT_TEXT(count, "an absent key table is never searched");
    if (count == 1)
        return {0, 0, 0};
    // The two end tests leave only times strictly inside the table, which is what makes the
    // bisection's starting pair valid.
    if (t <= TimeAt(times, 0))
        return {0, 1, 0};
    // At least two keys are left here, so count - 2 cannot wrap.
    if (t >= TimeAt(times, count - 1))
        return {count - 2, count - 1, 1};
    // times[lo] <= t < times[hi] throughout, so the pair found is increasing.
    uint32_t lo = 0, hi = count - 1;
    while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (TimeAt(times, mid) <= t)
            lo = mid;
        else
            hi = mid;
    }
    const int32_t t0 = TimeAt(times, lo), t1 = TimeAt(times, hi);
    // The differences are taken in 64 bits, since two 32-bit times far apart on either side of
    // zero would overflow.
    return {lo, hi, float(int64_t(t) - t0) / float(int64_t(t1) - t0)};
}

// With times 0, 100, 300, a t of 150 gives key 1, 300 gives key 2 and -5 gives key 0. Of several
// keys with the same time the last one wins.
uint32_t MdlKeyStep(const uint8_t* times, uint32_t count, int32_t t) {
    ASSERT_TEXT(count, "an absent key table is never searched");
    // A one-key table needs no case of its own: one of these two tests always answers it, so the
    // bisection starts with two keys or more.
    if (t >= TimeAt(times, count - 1))
        return count - 1;
    if (t < TimeAt(times, 0))
        return 0;
    uint32_t lo = 0, hi = count - 1;
    while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (TimeAt(times, mid) <= t)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

Coord3f MdlKeyVec3(const uint8_t* table, uint32_t count, int32_t t) {
    const uint8_t *a, *b;
    const float f = Values(table, count, t, MDL_KEY_VEC3, &a, &b).fraction;
    float v[3];
    for (unsigned k = 0; k < 3; ++k) {
        const float x = FloatAt(a + 4 * k), y = FloatAt(b + 4 * k);
        v[k] = x + f * (y - x);
    }
    return {v[0], v[1], v[2]};
}

MdlQuat MdlKeyQuat(const uint8_t* table, uint32_t count, int32_t t) {
    const uint8_t *a, *b;
    const float f = Values(table, count, t, MDL_KEY_QUAT, &a, &b).fraction;
    const MdlQuat qa{FloatAt(a), FloatAt(a + 4), FloatAt(a + 8), FloatAt(a + 12)};
    // Equal pointers mean a table of one key; its quaternion is returned as stored, without the
    // normalisation that a blend applies.
    if (a == b)
        return qa;
    const MdlQuat qb{FloatAt(b), FloatAt(b + 4), FloatAt(b + 8), FloatAt(b + 12)};
    return MdlQuatBlend(qa, qb, f);
}

float MdlKeyFloat(const uint8_t* table, uint32_t count, int32_t t) {
    const uint8_t *a, *b;
    const float f = Values(table, count, t, MDL_KEY_FLOAT, &a, &b).fraction;
    const float x = FloatAt(a), y = FloatAt(b);
    return x + f * (y - x);
}

void MdlKeyFloat4(const uint8_t* table, uint32_t count, int32_t t, float out[4]) {
    const uint8_t *a, *b;
    const float f = Values(table, count, t, MDL_KEY_FLOAT4, &a, &b).fraction;
    for (unsigned k = 0; k < 4; ++k) {
        const float x = FloatAt(a + 4 * k), y = FloatAt(b + 4 * k);
        out[k] = x + f * (y - x);
    }
}

// The alpha is scaled before the one truncation: 255 at opacity 0.5 gives 127.5, stored as 127.
// Nothing clamps it, so opacity has to keep the product within 0..255.
void MdlKeyColor(const uint8_t* table, uint32_t count, int32_t t, float opacity, uint8_t out[4]) {
    const uint8_t *a, *b;
    const float f = Values(table, count, t, MDL_KEY_COLOR, &a, &b).fraction;
    for (unsigned k = 0; k < 3; ++k)
        out[k] = LerpByte(a[k], b[k], f);
    out[3] = uint8_t(int32_t(opacity * (float(a[3]) + f * (float(b[3]) - float(a[3])))));
}

// The values are three bytes apart, so a fourth byte would already belong to the next key.
void MdlKeyLightColor(const uint8_t* table, uint32_t count, int32_t t, uint8_t out[3]) {
    const uint8_t *a, *b;
    const float f = Values(table, count, t, MDL_KEY_LIGHT_COLOR, &a, &b).fraction;
    for (unsigned k = 0; k < 3; ++k)
        out[k] = LerpByte(a[k], b[k], f);
}

uint8_t MdlKeyByte(const uint8_t* table, uint32_t count, int32_t t) {
    const uint8_t *a, *b;
    const float f = Values(table, count, t, MDL_KEY_BYTE, &a, &b).fraction;
    return LerpByte(*a, *b, f);
}

MdlQuat MdlQuatBlend(const MdlQuat& a, const MdlQuat& b, float f) {
    const float k = 1 - f;
    const float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    // A quaternion and its negative are the same rotation. With a negative dot product b is
    // subtracted, which keeps the blend on the shorter arc.
    const float h = dot >= 0 ? f : -f;
    MdlQuat q{k * a.x + h * b.x, k * a.y + h * b.y, k * a.z + h * b.z, k * a.w + h * b.w};
    const float w = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    float scale;
    // Here w is the squared length. Outside 0.9..1.1 the approximation below would be too coarse,
    // so the real square root is taken.
    if (w > 1.1f || w < 0.9f) {
        if (!(w > 0))
            return {0, 0, 0, 1};  // opposite halves of a zero blend: no rotation
        scale = 1 / std::sqrt(w);
    } else {
        // Both Newton steps folded into one expression: the first gives i / 2, the second i * (12
        // - w * i * i) / 16. For w = 0.95, i is 2.05 and the scale about 1.02598, which matches 1
        // / sqrt(0.95) to about six digits.
        const float i = 3 - w;
        scale = i * (12 - w * i * i) / 16;
    }
    return {q.x * scale, q.y * scale, q.z * scale, q.w * scale};
}

// Row n is where axis n ends up. For a quarter turn about z (z and w both about 0.7071) row 0 is
// (0, 1, 0) and row 1 is (-1, 0, 0). Nothing divides by the length, so q must be of unit length.
void MdlQuatRows(const MdlQuat& q, const Coord3f& t, float rows[3][4]) {
    const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const float xw = q.x * q.w, yw = q.y * q.w, zw = q.z * q.w;
    rows[0][0] = 1 - 2 * (yy + zz);
    rows[0][1] = 2 * (xy + zw);
    rows[0][2] = 2 * (xz - yw);
    rows[0][3] = t.x;
    rows[1][0] = 2 * (xy - zw);
    rows[1][1] = 1 - 2 * (xx + zz);
    rows[1][2] = 2 * (yz + xw);
    rows[1][3] = t.y;
    rows[2][0] = 2 * (xz + yw);
    rows[2][1] = 2 * (yz - xw);
    rows[2][2] = 1 - 2 * (xx + yy);
    rows[2][3] = t.z;
}

void MdlQuatBlendMatrix(const MdlQuat& a, const MdlQuat& b, float f, GrMatrix* out) {
    float rows[3][4];
    MdlQuatRows(MdlQuatBlend(a, b, f), {0, 0, 0}, rows);
    GrMatrixSetRows(out, rows[0], rows[1], rows[2]);
}
