// Animation keys: the two searches over tables written here, interpolation
// of each value kind, the quaternion blend against exact references, and the
// rotation rows.
#include "Engine/Model/MdlKeys.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

// A key table: the times, then the values' bytes.
template <class T>
std::vector<uint8_t> MdlKeysTable(const std::vector<int32_t>& times, const std::vector<T>& values) {
    // The values follow the times with no padding between the blocks: two times and two three-byte
    // colours make 8 + 6 = 14 bytes. Both vectors need the same length, because the readers under
    // test get a single key count for both.
    std::vector<uint8_t> out(times.size() * 4 + values.size() * sizeof(T));
    std::memcpy(out.data(), times.data(), times.size() * 4);
    std::memcpy(out.data() + times.size() * 4, values.data(), values.size() * sizeof(T));
    return out;
}

// The length is taken in double so that rounding in the reference stays far below the 1e-3 the
// tests allow. A zero quaternion would divide by zero, so callers pass a non-zero one.
MdlQuat MdlKeysNormalized(MdlQuat q) {
    const double n =
        std::sqrt(double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z + double(q.w) * q.w);
    return {float(q.x / n), float(q.y / n), float(q.z / n), float(q.w / n)};
}

// Largest difference over the four components. q and -q describe the same rotation but come out
// far apart here, so the tests also pin the sign of the result.
double MdlKeysDistance(const MdlQuat& a, const MdlQuat& b) {
    return std::max(
        {std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.z - b.z), std::fabs(a.w - b.w)});
}

// Reference slerp. A negative dot product flips b onto the half-sphere of a, which gives the
// shorter arc. The clamp to 1 keeps acos from returning NaN when rounding pushes the dot product
// above 1, and the early return avoids 0 / 0 for nearly equal inputs.
MdlQuat MdlKeysSlerp(MdlQuat a, MdlQuat b, double f) {
    double dot = double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z + double(a.w) * b.w;
    if (dot < 0) {
        b = {-b.x, -b.y, -b.z, -b.w};
        dot = -dot;
    }
    const double angle = std::acos(std::min(1.0, dot));
    if (angle < 1e-6)
        return a;
    const double s = std::sin(angle);
    const double ka = std::sin((1 - f) * angle) / s, kb = std::sin(f * angle) / s;
    return {float(ka * a.x + kb * b.x), float(ka * a.y + kb * b.y), float(ka * a.z + kb * b.z),
            float(ka * a.w + kb * b.w)};
}

TEST(MdlKeys, FractionAndStepSearch) {
    const std::vector<int32_t> times = {100, 200, 400, 1000};
    const uint8_t* t = reinterpret_cast<const uint8_t*>(times.data());
    // The pair search stops at the last pair while the step search goes on to the last key: at
    // 1000 and 5000 the pair is 2 and 3 with fraction 1, but the step is 3. Before the first key
    // both stay at 0. At 399 the fraction is (399 - 200) / 200 = 0.995.
    struct Case {
        int32_t time;
        uint32_t lo;
        float fraction;
        uint32_t step;
    } cases[] = {
        {-5, 0, 0, 0},     {100, 0, 0, 0},    {150, 0, 0.5f, 0},
        {200, 1, 0, 1},    {300, 1, 0.5f, 1}, {399, 1, 0.995f, 1},
        {700, 2, 0.5f, 2}, {1000, 2, 1, 3},   {5000, 2, 1, 3},
    };
    for (const Case& c : cases) {
        const MdlKeySpan span = MdlKeyFind(t, 4, c.time);
        EXPECT_EQ(span.lo, c.lo) << c.time;
        EXPECT_EQ(span.hi, c.lo + 1) << c.time;
        EXPECT_FLOAT_EQ(span.fraction, c.fraction) << c.time;
        EXPECT_EQ(MdlKeyStep(t, 4, c.time), c.step) << c.time;
    }
    // Equal neighbouring times: the pair found always spans a real interval.
    const std::vector<int32_t> repeated = {0, 10, 10, 10, 20};
    // Time 15 lies between keys 3 and 4, so the fraction is (15 - 10) / (20 - 10) = 0.5. A pair
    // made of two of the equal keys would have a zero interval to divide by.
    const MdlKeySpan span = MdlKeyFind(reinterpret_cast<const uint8_t*>(repeated.data()), 5, 15);
    EXPECT_EQ(span.lo, 3u);
    EXPECT_FLOAT_EQ(span.fraction, 0.5f);
}

// A table of one key answers that key at every time (it used to assert).
TEST(MdlKeys, OneKeyTableYieldsItsKey) {
    const std::vector<uint8_t> table = MdlKeysTable<Coord3f>({50}, {{1, 2, 3}});
    for (int32_t time : {-100, 50, 51, 1 << 30}) {
        const Coord3f v = MdlKeyVec3(table.data(), 1, time);
        EXPECT_EQ(v.x, 1);
        EXPECT_EQ(v.z, 3);
        EXPECT_EQ(MdlKeyStep(table.data(), 1, time), 0u);
    }
    // The comparison is exact: with one key the stored component has to come back bit for bit,
    // without a blend that could round it.
    const std::vector<uint8_t> quat = MdlKeysTable<MdlQuat>({7}, {{0, 0.6f, 0, 0.8f}});
    EXPECT_EQ(MdlKeyQuat(quat.data(), 1, 1000).y, 0.6f);
}

TEST(MdlKeys, InterpolationPerKind) {
    // Time 25 gives the fraction 0.25, so y is 10 + 0.25 x 10 = 12.5 and z is -4 + 0.25 x 8 = -2.
    const auto vec = MdlKeysTable<Coord3f>({0, 100}, {{0, 10, -4}, {10, 20, 4}});
    const Coord3f v = MdlKeyVec3(vec.data(), 2, 25);
    EXPECT_FLOAT_EQ(v.x, 2.5f);
    EXPECT_FLOAT_EQ(v.y, 12.5f);
    EXPECT_FLOAT_EQ(v.z, -2);

    const auto floats = MdlKeysTable<float>({0, 100}, {1, 3});
    EXPECT_FLOAT_EQ(MdlKeyFloat(floats.data(), 2, 75), 2.5f);

    struct F4 {
        float v[4];
    };
    const auto four = MdlKeysTable<F4>({0, 10}, {{{0, 1, 2, 3}}, {{10, 1, 0, -3}}});
    float out4[4];
    MdlKeyFloat4(four.data(), 2, 5, out4);
    EXPECT_FLOAT_EQ(out4[0], 5);
    EXPECT_FLOAT_EQ(out4[2], 1);
    EXPECT_FLOAT_EQ(out4[3], 0);

    // Bytes truncate; the colour's alpha takes the caller's opacity factor.
    struct C4 {
        uint8_t c[4];
    };
    // Time 1 of 3 gives the fraction 1/3, so the channels land on values where truncating and
    // rounding differ: 200 - 100 / 3 = 166.67 has to become 166, not 167.
    const auto colors = MdlKeysTable<C4>({0, 3}, {{{0, 255, 10, 200}}, {{10, 0, 11, 100}}});
    uint8_t c[4];
    MdlKeyColor(colors.data(), 2, 1, 1, c);
    EXPECT_EQ(c[0], 3);    // 3.33
    EXPECT_EQ(c[1], 170);  // 170.0
    EXPECT_EQ(c[2], 10);   // 10.33
    EXPECT_EQ(c[3], 166);  // 166.67
    MdlKeyColor(colors.data(), 2, 1, 0.5f, c);
    EXPECT_EQ(c[3], 83);  // 0.5 x 166.67
    struct C3 {
        uint8_t c[3];
    };
    // Three-byte values at the fraction 0.25: 63.75, 75 and 191.25 lose their fractions. No
    // opacity is passed here, as there is no alpha byte.
    const auto light = MdlKeysTable<C3>({0, 4}, {{{0, 100, 255}}, {{255, 0, 0}}});
    uint8_t l[3];
    MdlKeyLightColor(light.data(), 2, 1, l);
    EXPECT_EQ(l[0], 63);
    EXPECT_EQ(l[1], 75);
    EXPECT_EQ(l[2], 191);
    // Halfway from 9 to 0 is 4.5, which truncates to 4; falling values are cut the same way as
    // rising ones.
    const auto bytes = MdlKeysTable<uint8_t>({0, 2}, {9, 0});
    EXPECT_EQ(MdlKeyByte(bytes.data(), 2, 1), 4);
}

TEST(MdlKeys, BlendMatchesNormalisedLerpAndNearbySlerp) {
    // The fixed seed repeats the same inputs on each run with the same library, so the index
    // printed on failure is enough to find the failing pair again.
    std::mt19937 random(133);
    std::normal_distribution<float> normal;
    std::uniform_real_distribution<float> unit(0, 1);
    for (int i = 0; i < 2000; ++i) {
        // Four normally distributed components, once normalised, spread evenly over all rotations,
        // so about half of the pairs have a negative dot product and take the flipped branch.
        const MdlQuat a =
            MdlKeysNormalized({normal(random), normal(random), normal(random), normal(random)});
        const MdlQuat b =
            MdlKeysNormalized({normal(random), normal(random), normal(random), normal(random)});
        const float f = unit(random);
        const MdlQuat q = MdlQuatBlend(a, b, f);
        const float dot = a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
        // The sign goes on the weight of b and not on a, so the expected result stays on the side
        // of a. This must match the blend's choice, since the distance tells q from -q.
        const float h = dot >= 0 ? f : -f;
        const MdlQuat exact = MdlKeysNormalized({(1 - f) * a.x + h * b.x, (1 - f) * a.y + h * b.y,
                                                 (1 - f) * a.z + h * b.z, (1 - f) * a.w + h * b.w});
        EXPECT_LT(MdlKeysDistance(q, exact), 1e-3) << i;
        // Keys of an animation lie close together: there the blend is a slerp.
        MdlQuat near = MdlKeysNormalized(
            {a.x + 0.1f * b.x, a.y + 0.1f * b.y, a.z + 0.1f * b.z, a.w + 0.1f * b.w});
        // Adding a tenth of b turns a by at most asin(0.1), about 5.7 degrees. At such angles a
        // normalised lerp and a slerp differ by much less than 1e-3, which would not hold for the
        // unrelated pairs above.
        EXPECT_LT(MdlKeysDistance(MdlQuatBlend(a, near, f), MdlKeysSlerp(a, near, f)), 1e-3) << i;
    }
}

TEST(MdlKeys, BlendTakesTheShortWayAcrossHemispheres) {
    const float s = std::sqrt(0.5f);
    // The dot product of a and b is -0.707, so the blend has to negate b. Half of the quarter turn
    // has w = cos(22.5 degrees) = 0.924; without the flip w would be about 0.38, which the last
    // check catches.
    const MdlQuat a{0, 0, 0, 1}, b{0, 0, -s, -s};  // -b is a quarter turn about z
    const MdlQuat q = MdlQuatBlend(a, b, 0.5f);
    const MdlQuat expected = MdlKeysSlerp(a, {0, 0, s, s}, 0.5);
    EXPECT_LT(MdlKeysDistance(q, expected), 1e-3);
    EXPECT_GT(q.w, 0.9f);
}

TEST(MdlKeys, RowsRotateAndTranslate) {
    const float s = std::sqrt(0.5f);
    float rows[3][4];
    // The quaternion is a quarter turn about z. It takes (1, 0, 0) to (0, -1, 0), and the
    // translation is added after the rotation, giving (5, 5, 7).
    MdlQuatRows({0, 0, s, s}, {5, 6, 7}, rows);
    GrMatrix m;
    GrMatrixSetRows(&m, rows[0], rows[1], rows[2]);
    // Row-vector quaternion convention of the files: x goes to -y about z.
    const Coord3f p = GrMatrixTransformPoint(m, {1, 0, 0});
    EXPECT_NEAR(p.x, 5, 1e-6);
    EXPECT_NEAR(p.y, 6 - 1, 1e-6);
    EXPECT_NEAR(p.z, 7, 1e-6);
    GrMatrix blended;
    // At fraction 1 the result is the second quaternion's rotation. Element [1][0] is what x adds
    // to y, the same -1 as above, and the translation column has to be exactly zero.
    MdlQuatBlendMatrix({0, 0, 0, 1}, {0, 0, s, s}, 1, &blended);
    EXPECT_NEAR(blended.m[1][0], -1, 1e-3);
    EXPECT_EQ(blended.m[0][3], 0);
}

}  // namespace
