// What the compass layers share: the layer rectangle, world points and the
// world-to-disc mapping. The disc shows a radius of 4500 world units as
// 0.40625 of the layer's side; a disc offset is turned by the compass
// rotation (rx, ry) and shifted by 0.5 into layer units.
#pragma once

#include <cstdint>

constexpr float COMPASS_WORLD_RADIUS = 4500.0f;
constexpr float COMPASS_DISC_RADIUS = 0.40625f;
constexpr float COMPASS_WORLD_TO_DISC = COMPASS_DISC_RADIUS / COMPASS_WORLD_RADIUS;
constexpr float COMPASS_DISC_RADIUS_SQ = COMPASS_DISC_RADIUS * COMPASS_DISC_RADIUS;
constexpr uint32_t COMPASS_SORT_GROUP = 6;
constexpr uint32_t COMPASS_MATERIAL_FLAGS = 0x20003E0;

struct CompassRect {
    float x0, y0, x1, y1;
    float Width() const {
        return x1 - x0;
    }
    float Height() const {
        return y1 - y0;
    }
    float Side() const {
        return Width() < Height() ? Width() : Height();
    }
};

struct CompassVec {
    float x, y;
};

// The disc offset of a world offset, turned by the rotation.
inline CompassVec CompassRotate(CompassVec offset, CompassVec rotation) {
    return CompassVec{offset.x * rotation.y - offset.y * rotation.x,
                      offset.x * rotation.x + offset.y * rotation.y};
}
