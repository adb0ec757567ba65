// The clock sweep. See GmClock.h.
#include "Vh/Ui/Game/GmClock.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"

#include <cmath>

namespace {

// Turns elapsed time into a fan of triangles around a rectangle's centre. GmClockInit must come
// first: it makes the vertex set and counts the clock, and the shared material lives as long as
// that count is above 0. GmClockCreateModel, GmClockSet and GmClockAdvance store their values and
// then call ClockRebuild, which rewrites the vertices in the same set, so a model already made
// from it needs no replacing.
constexpr float CLOCK_PI = 3.14159265358979f;

// The edges the fan runs along, each up to its angle limit: {limit, edge
// parameter of the row's own point, side}. Sides: 0 left, 1 lower, 2
// right, 3 upper (frame y grows upward).
struct ClockCorner {
    float limit;
    float edge;
    uint32_t side;
};
// The limits must rise, as ClockRebuild takes the first one above the angle. The upper side
// appears twice because the turn begins and ends in its middle.
constexpr ClockCorner CLOCK_CORNERS[5] = {
    {CLOCK_PI / 4, 1, 3},      {3 * CLOCK_PI / 4, -1, 2}, {5 * CLOCK_PI / 4, 1, 1},
    {7 * CLOCK_PI / 4, -1, 0}, {2 * CLOCK_PI, 0, 3},
};

uint32_t s_count = 0;
HGrMaterial s_clockMaterial = nullptr;

// Finds where a ray from the centre meets one side; g is the tangent of its clockwise angle from
// straight up. Upper and lower sides multiply by g, left and right divide by it, so each formula
// stays finite on its own side.
GmClockVertex ClockEdgePoint(const float* r, uint32_t side, float g) {
    const float hw = (r[2] - r[0]) / 2, hh = (r[3] - r[1]) / 2;
    GmClockVertex v{0, 0, 0, 0xffffffff, 0.5f, 0.5f};
    switch (side) {
        case 0:
            v.x = r[0];
            v.y = r[1] + hh - hw / g;
            break;
        case 1:
            v.x = r[0] + hw - hh * g;
            v.y = r[1];
            break;
        case 2:
            v.x = r[2];
            v.y = r[1] + hh + hw / g;
            break;
        case 3:
            v.x = r[0] + hw + hh * g;
            v.y = r[3];
            break;
        default:
            ASSERT_TEXT(false, "No valid case for switch variable 'side'");
    }
    return v;
}

void ClockRebuild(GmClock* clock) {
    const float* r = clock->rect;
    ASSERT_TEXT(r[2] >= r[0] && r[3] >= r[1], "MathRectIsValid(rect)");
    // A clock of no time has no angle: the set stays as it is.
    if (!(clock->seconds > 0))
        return;
    // A quarter elapsed gives pi/2. The first limit above it is 3 pi/4, row 1, so four triangles
    // (12 vertices) remain, starting halfway down the right edge.
    const float a = clock->elapsedSeconds / clock->seconds * 2 * CLOCK_PI;
    uint32_t first = 0;
    while (first < 5 && !(CLOCK_CORNERS[first].limit > a))
        ++first;
    if (first == 5)
        return;
    ++clock->rebuilds;
    auto* v = static_cast<GmClockVertex*>(GrDynasetLockVertices(clock->vertexSet, 3 * (5 - first)));
    if (v) {
        const GmClockVertex centre{(r[0] + r[2]) / 2, (r[1] + r[3]) / 2, 0, 0xffffffff, 0.5f, 0.5f};
        GmClockVertex previous =
            ClockEdgePoint(r, CLOCK_CORNERS[first].side, std::sin(a) / std::cos(a));
        for (uint32_t row = first; row < 5; ++row) {
            const GmClockVertex next =
                ClockEdgePoint(r, CLOCK_CORNERS[row].side, CLOCK_CORNERS[row].edge);
            *v++ = centre;
            *v++ = previous;
            *v++ = next;
            // Each triangle starts where the last one ended, which leaves no gap in the fan.
            previous = next;
        }
    }
    GrDynasetUnlockVertices(clock->vertexSet, Coord3f{r[0], r[1], 0}, Coord3f{r[2], r[3], 0});
}

}  // namespace

void GmClockInit(GmClock* clock, float seconds) {
    *clock = GmClock{};
    clock->seconds = seconds;
    clock->vertexSet = GrDynasetCreate(GM_CLOCK_FVF, 0);
    // The count is tested before it is raised, so only the first clock makes the material.
    if (!s_count++)
        s_clockMaterial = GrMaterialCreateSolidPlain(GM_CLOCK_COLOR);
}

void GmClockRelease(GmClock* clock) {
    ASSERT_TEXT(s_count, "s_count");
    if (clock->vertexSet)
        HandleClose(HandleFrom(clock->vertexSet));
    clock->vertexSet = nullptr;
    if (!--s_count && s_clockMaterial) {
        HandleClose(HandleFrom(s_clockMaterial));
        s_clockMaterial = nullptr;
    }
}

HGrModel GmClockCreateModel(GmClock* clock, const float rect[4]) {
    for (int i = 0; i < 4; ++i)
        clock->rect[i] = rect[i];
    ClockRebuild(clock);
    HHandle geometry = HandleFrom(clock->vertexSet);
    HGrModel model = GrModelCreate(1, &geometry, &s_clockMaterial, nullptr, nullptr);
    if (!model)
        return nullptr;
    // The identity is pushed so the model doesn't pick up whatever world transform is current; the
    // pop restores that one.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    GrModelSetSortGroup(model, GM_CLOCK_SORT_GROUP);
    return model;
}

void GmClockSet(GmClock* clock, float elapsedSeconds, float seconds) {
    ASSERT_TEXT(elapsedSeconds <= seconds, "elapsedSeconds <= seconds");
    clock->elapsedSeconds = elapsedSeconds;
    clock->seconds = seconds;
    ClockRebuild(clock);
}

bool GmClockAdvance(GmClock* clock, float dt) {
    const float elapsed = clock->elapsedSeconds + dt;
    // Clamping keeps the angle within one turn when dt overshoots: 9.9 + 0.3 of 10 seconds becomes
    // 10, and the answer is false.
    clock->elapsedSeconds = elapsed < clock->seconds ? elapsed : clock->seconds;
    ClockRebuild(clock);
    return clock->seconds > clock->elapsedSeconds;
}

HGrMaterial GmClockGetSharedMaterial() {
    return s_clockMaterial;
}
