// Inline 3-vector arithmetic and box growth for the graphics modules'
// simulations (effects, cloth), written out per component so that results
// are the same at every optimisation level (no contraction).
#pragma once

#include "Base/Rtl/Math.h"

#include <algorithm>
#include <cmath>
#include <limits>

inline Coord3f IGrVecAdd(const Coord3f& a, const Coord3f& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Coord3f IGrVecSub(const Coord3f& a, const Coord3f& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Coord3f IGrVecScale(const Coord3f& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline float IGrVecDot(const Coord3f& a, const Coord3f& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline bool IGrVecFinite(const Coord3f& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A box grown point by point from empty (+infinity to -infinity).
struct IGrBox {
    Coord3f min{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                std::numeric_limits<float>::infinity()};
    Coord3f max{-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                -std::numeric_limits<float>::infinity()};

    void Grow(const Coord3f& p) {
        min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
        max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
    }
    void Grow(const IGrBox& other) {
        min = {std::min(min.x, other.min.x), std::min(min.y, other.min.y),
               std::min(min.z, other.min.z)};
        max = {std::max(max.x, other.max.x), std::max(max.y, other.max.y),
               std::max(max.z, other.max.z)};
    }
};
