// Critically damped springs of one, two and three floats: a value that
// glides to its target over about its smoothing time without overshooting,
// advanced in steps of elapsed time. The interface fades, the camera and
// the post-processing effects use them. Also the linear blend of two 2-D
// points.
// The decay of a step is the cubic approximation of exp(-omega dt) with
// omega = 2 / smoothing time.
#pragma once

#include "Base/Rtl/Math.h"

// One float; smoothing time in seconds (above 0).
struct CSmoothDamp {
    float smoothTime = 1.0f;
    float current = 0;
    float target = 0;
    float velocity = 0;

    void Update(float dt);
};

struct CSmoothDamp2 {
    float smoothTime = 1.0f;
    Coord2f current = {0, 0};
    Coord2f target = {0, 0};
    Coord2f velocity = {0, 0};

    void Update(float dt);
};

struct CSmoothDamp3 {
    float smoothTime = 1.0f;
    Coord3f current = {0, 0, 0};
    Coord3f target = {0, 0, 0};
    Coord3f velocity = {0, 0, 0};

    void Update(float dt);
};

// One float's step of the spring.
void SmoothDampStep(float smoothTime, float dt, float target, float* current, float* velocity);

// out = a + (b - a) t per component; returns out.
Coord2f* Coord2fLerp(Coord2f* out, const Coord2f& a, const Coord2f& b, float t);
