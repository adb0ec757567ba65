// Critically damped springs (see SmoothDamp.h).
#include "Base/Rtl/SmoothDamp.h"

// Advances value and velocity together. With smoothTime 1, dt 0.5, target 0, current 1 and
// velocity 0, omega is 2, x is 1 and k is 0.375, giving velocity -0.75 and current 0.75. A dt of 0
// changes nothing.
void SmoothDampStep(float smoothTime, float dt, float target, float* current, float* velocity) {
    ASSERT_TEXT(smoothTime > 0, "smoothTime > 0");
    const float omega = 2.0f / smoothTime;
    const float x = omega * dt;
    const float k = 1.0f / (1.0f + x + 0.5f * x * x + 0.16666667f * x * x * x);
    const float change = *current - target;
    // Uses the old velocity, so it must be computed before that is overwritten.
    const float temp = (*velocity + omega * change) * dt;
    *velocity = (*velocity - omega * temp) * k;
    *current = target + (change + temp) * k;
}

void CSmoothDamp::Update(float dt) {
    SmoothDampStep(smoothTime, dt, target, &current, &velocity);
}

void CSmoothDamp2::Update(float dt) {
    SmoothDampStep(smoothTime, dt, target.x, &current.x, &velocity.x);
    SmoothDampStep(smoothTime, dt, target.y, &current.y, &velocity.y);
}

void CSmoothDamp3::Update(float dt) {
    SmoothDampStep(smoothTime, dt, target.x, &current.x, &velocity.x);
    SmoothDampStep(smoothTime, dt, target.y, &current.y, &velocity.y);
    SmoothDampStep(smoothTime, dt, target.z, &current.z, &velocity.z);
}

// t is not clamped, so values outside 0 to 1 extrapolate. out may be a or b.
Coord2f* Coord2fLerp(Coord2f* out, const Coord2f& a, const Coord2f& b, float t) {
    out->x = a.x + (b.x - a.x) * t;
    out->y = a.y + (b.y - a.y) * t;
    return out;
}
