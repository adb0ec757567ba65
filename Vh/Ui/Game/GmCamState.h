// The game camera's state and its motion step: orientation, distance and
// look-at height eased towards their targets, the pitch curve, the eye kept
// above the terrain's profile, the terrain and the zero plane, clipped by
// the line of sight and pushed out of the terrain, then smoothed; the field
// of view eased; the six event timers. Every controller (GmCamController.h)
// ends its update with Step.
//
// World coordinates: z grows downward (a higher point has a smaller z), yaw
// 0 looks along +x and grows towards +y, pitch is positive with the eye
// above the look-at point; radians and world units.
//
// Invariants:
// - +infinity marks an unset yaw, target yaw, persistent yaw and smoothed
//   point; Step sets the three angles before it uses them.
// - Terrain heights and altitudes that are not finite count as 0, so no NaN
//   reaches the view from the map's data.
// - The terrain line list is kept and reused: a steady step allocates
//   nothing.
// - Interface thread only; no locks.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"

#include <cstdint>

constexpr float GM_CAM_UNSET = __builtin_huge_valf();
constexpr float GM_CAM_PI = 3.14159265f;

// State flags.
constexpr uint32_t GM_CAM_FLAG_FREE_LOOK = 0x1;
constexpr uint32_t GM_CAM_FLAG_INVERT_Y = 0x2;
constexpr uint32_t GM_CAM_FLAG_NO_CLIP = 0x4;  // no line-of-sight clip, no push-out
constexpr uint32_t GM_CAM_FLAG_HIGH = 0x8;     // eye at least 100 above the terrain
constexpr uint32_t GM_CAM_FLAG_NO_TERRAIN = 0x10;
constexpr uint32_t GM_CAM_FLAG_PERSIST = 0x20;

// The event timers, seconds since the event.
enum : uint32_t {
    GM_CAM_TIMER_MOVE = 0,
    GM_CAM_TIMER_USER = 1,
    GM_CAM_TIMER_CLICK_MOVE = 2,
    GM_CAM_TIMER_AGENT_CLICK = 3,
    GM_CAM_TIMER_RESET = 4,
    GM_CAM_TIMER_ZOOM = 5,
    GM_CAM_TIMERS = 6,
};

constexpr float GM_CAM_PUSH_OUT_RADIUS = 50.0f;
constexpr float GM_CAM_CLIP_MIN_DISTANCE = 55.0f;
constexpr float GM_CAM_FAR_SNAP = 500.0f;

// A smoothed point: current and last target; +infinity everywhere: unset.
struct GmCamSmoothed {
    Coord3f current{GM_CAM_UNSET, GM_CAM_UNSET, GM_CAM_UNSET};
    Coord3f last{GM_CAM_UNSET, GM_CAM_UNSET, GM_CAM_UNSET};

    void Reset();
    bool IsSet() const;
    // Moves towards target by clamp(dt * rate, 0, 1) of the way, at most
    // dt * maxSpeed; with farSnap a target 500 or more from the last one
    // (or the first one) is taken at once. A current point that is not
    // finite always snaps.
    void Smooth(float dt, float maxSpeed, float rate, const Coord3f& target, bool farSnap);
};

// The angle of v (atan2); a NaN component counts as -infinity.
float GmCamAngleOf(float x, float y);
// a wrapped into [-pi, pi].
float GmCamWrapAngle(float a);

class CGmCamState {
public:
    CGmCamState();
    CGmCamState(const CGmCamState&) = delete;
    CGmCamState& operator=(const CGmCamState&) = delete;

    // Every field back to its construction value (the line list's storage
    // stays): for tests, which share the one camera.
    void Restore();
    // The reset: free look off, yaws unset, tension 6, reset timer 0, target
    // height 0, field of view the global one, smoothed points unset.
    void Reset(float fov);
    void Step(float dt, float tension, const Coord3f& point, const Coord2f& direction, float fov);

    void NormalizeYaw();
    void TurnYaw(float delta, bool snap);
    void TurnPitch(float delta, bool snap);
    void ChangeDistance(float delta, bool snap);
    void FaceDirection(const Coord2f& v);
    bool IsFacingHeading() const;
    float PitchFromDistance(float distance) const;
    // The angle of the smoothed look-at minus the smoothed eye.
    float ViewAngle() const;
    // The terrain push-out of a point with radius 50 (see the .cpp).
    Coord3f PushOut(const Coord3f& point) const;
    // The pitch p of an eye at distance d behind look-at L along u, corrected
    // by the terrain profile.
    float CorrectPitch(const Coord2f& u, float p, float d, const Coord3f& lookAt);

    // The construction values are Restore's.
    uint32_t pitchMode;
    float farPitch;
    float nearPitch;
    float farDistance;
    float nearDistance;
    float yaw;
    float pitch;
    float distance;
    float height;
    uint32_t flags;
    float persistentAngle;
    float persistentDistance;
    float tension;
    float timers[GM_CAM_TIMERS];
    float targetYaw;
    float targetPitch;
    float targetDistance;
    float maxDistance;
    float minDistance;
    float targetHeight;
    GmCamSmoothed eye;
    GmCamSmoothed behind;
    GmCamSmoothed lookAt;
    float fov;
    float targetFov;
    TArray<Coord3f> lineList{21};
};
