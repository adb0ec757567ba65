// The camera state and its motion step. See Vh/Ui/Game/GmCamState.h.
#include "Vh/Ui/Game/GmCamState.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapAccess.h"
#include "Engine/Map/MapServices.h"
#include "Vh/Char/Cli/CharCli.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float TWO_PI = 2.0f * GM_CAM_PI;
constexpr float PITCH_LIMIT = 0.9424779f;         // 0.3 pi
constexpr float FACING_TOLERANCE = 0.017453292f;  // 1 degree
// Up is negative z in this code, so a point is kept high by capping its z from above, and std::min
// on z picks the higher of two points.
constexpr float LOOK_AT_CEILING = -20.0f;         // the look-at stays 20 above z = 0
constexpr float ZERO_PLANE_MARGIN = -20.0f;
constexpr float HIGH_MARGIN = 100.0f;
constexpr float BELOW_LIMIT = 60.0f;  // the eye at most 60 below the look-at
constexpr float PROFILE_RISE = 40.0f;
constexpr float PROFILE_MIN_RUN = 25.0f;
// PushOut derives grid columns, rows and corner positions from this spacing, so it has to agree
// with the spacing of the map's height samples.
constexpr float CELL = 96.0f;
constexpr float SWEEP_LENGTH = 10000.0f;
constexpr uint32_t SIGHT_MODE = 4;

float Clamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}

// Keeps a non-finite terrain height from spreading NaN or infinity into the eye and look-at
// points; such a height counts as 0.
float Finite(float v) {
    return std::isfinite(v) ? v : 0.0f;
}

bool IsUnset(float v) {
    return v == GM_CAM_UNSET;
}

Coord3f Sub(const Coord3f& a, const Coord3f& b) {
    return Coord3f{a.x - b.x, a.y - b.y, a.z - b.z};
}
Coord3f Add(const Coord3f& a, const Coord3f& b) {
    return Coord3f{a.x + b.x, a.y + b.y, a.z + b.z};
}
Coord3f Scale(const Coord3f& a, float k) {
    return Coord3f{a.x * k, a.y * k, a.z * k};
}
float Dot(const Coord3f& a, const Coord3f& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Coord3f Cross(const Coord3f& a, const Coord3f& b) {
    return Coord3f{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float LengthSq(const Coord3f& a) {
    return Dot(a, a);
}

// Both angles into [-pi, pi] (beyond +-3 pi first by a remainder of 2 pi).
float Reduce(float a) {
    // One step of 2 pi is enough up to 3 pi, and the remainder is already within 2 pi, so a single
    // correction below finishes either case.
    if (std::fabs(a) > 3.0f * GM_CAM_PI)
        a = std::fmod(a, TWO_PI);
    if (a > GM_CAM_PI)
        a -= TWO_PI;
    else if (a < -GM_CAM_PI)
        a += TWO_PI;
    return a;
}

// Turns the shorter way round. From 3.0 towards -3.0 the gap of 6.0 exceeds pi, so the target
// becomes 3.283 and k = 0.5 gives 3.142. The result may leave [-pi, pi]; the next call reduces it.
// Both angles must be finite, which is why Step fills unset ones first.
float ApproachAngle(float current, float target, float k) {
    current = Reduce(current);
    target = Reduce(target);
    if (target - current > GM_CAM_PI)
        current += TWO_PI;
    else if (current - target > GM_CAM_PI)
        target += TWO_PI;
    return current + k * (target - current);
}

float ApproachLinear(float a, float b, float k) {
    return a + (b - a) * k;
}

Coord3f ClosestOnSegment(const Coord3f& a, const Coord3f& b, const Coord3f& p) {
    const Coord3f ab = Sub(b, a);
    const float len = LengthSq(ab);
    // A segment of zero length yields its start point instead of dividing by zero.
    const float t = len > 0.0f ? Clamp01(Dot(Sub(p, a), ab) / len) : 0.0f;
    return Add(a, Scale(ab, t));
}

// The distance along (0, 0, 1) at which a sphere of radius r starting at s
// first touches triangle (a, b, c); false: not within SWEEP_LENGTH.
bool SweepSphere(const Coord3f& s, float r, const Coord3f& a, const Coord3f& b, const Coord3f& c,
                 float* distance) {
    const Coord3f dir{0.0f, 0.0f, 1.0f};
    // The winding decides which side counts: PushOut passes its corners so that this normal points
    // up, (0, 0, -1) for flat ground.
    Coord3f n = Cross(Sub(c, b), Sub(a, b));
    const float len = std::sqrt(LengthSq(n));
    if (!(len > 0.0f))
        return false;
    n = Scale(n, 1.0f / len);
    const float f = Dot(n, a);
    // One-sided test: a sphere that starts behind the plane, or closer to it than its radius,
    // reports no contact.
    if (Dot(n, s) - f < r)
        return false;
    // The point of the sphere that meets the plane first; following it instead of the centre turns
    // the sweep into a ray against the plane.
    const Coord3f p0 = Sub(s, Scale(n, r));
    const float dist = Dot(n, p0) - f;
    const float k = Dot(n, dir);
    // Equivalent to -dist / k > SWEEP_LENGTH for a falling sphere, but tested before the division.
    // With dist above 0 it also rejects k >= 0, where the sphere moves parallel to the plane or
    // away from it.
    if (dist / SWEEP_LENGTH > -k)
        return false;
    float t = -dist / k;
    const Coord3f x = Add(p0, Scale(dir, t));
    const Coord3f v0 = Sub(b, a);
    const Coord3f v1 = Sub(c, a);
    const Coord3f v2 = Sub(x, a);
    const float d00 = Dot(v0, v0);
    const float d01 = Dot(v0, v1);
    const float d11 = Dot(v1, v1);
    const float d20 = Dot(v2, v0);
    const float d21 = Dot(v2, v1);
    const float denom = d00 * d11 - d01 * d01;
    // Barycentric weights of b and c at the plane contact. A zero denominator gives -1, which
    // sends the case to the edge test below.
    const float u = denom != 0.0f ? (d11 * d20 - d01 * d21) / denom : -1.0f;
    const float v = denom != 0.0f ? (d00 * d21 - d01 * d20) / denom : -1.0f;
    if (!(u >= 0.0f && v >= 0.0f && u + v <= 1.0f)) {
        // The plane is met outside the triangle, so the sphere can touch it at an edge or corner
        // at most. The edge point nearest to the plane contact stands in for that touch.
        const Coord3f qab = ClosestOnSegment(a, b, x);
        const Coord3f qbc = ClosestOnSegment(b, c, x);
        const Coord3f qca = ClosestOnSegment(c, a, x);
        const float dab = LengthSq(Sub(qab, x));
        const float dbc = LengthSq(Sub(qbc, x));
        const float dca = LengthSq(Sub(qca, x));
        Coord3f q = qca;
        if (dab < dbc && dab < dca)
            q = qab;
        else if (dbc < dca)
            q = qbc;
        // Solves |s + t * dir - q| = r for the earlier root. With q 30 to the side and 1000
        // further down, r = 50: bb = -1000, cc = 998400, the root is 40 and t = 960. No real root,
        // or starting outside and moving away, is a miss.
        const Coord3f m = Sub(q, s);
        const float bb = -Dot(m, dir);
        const float cc = LengthSq(m) - r * r;
        if ((cc > 0.0f && bb > 0.0f) || bb * bb - cc < 0.0f)
            return false;
        t = -bb - std::sqrt(bb * bb - cc);
    }
    // Written as a negation so that a NaN distance is rejected too.
    if (!(t < SWEEP_LENGTH))
        return false;
    *distance = t;
    return true;
}

float GroundAltitude(const Coord3f& p) {
    if (!MapIsCreated())
        return 0.0f;
    return Finite(MapGetAltitude(MapPoint{p.x, p.y, 0, 0}, 0.0f));
}

}  // namespace

// --- Smoothed points ---

void GmCamSmoothed::Reset() {
    // Marks the point as unset, so that the next Smooth starts at its target instead of gliding
    // there from an old place.
    current = Coord3f{GM_CAM_UNSET, GM_CAM_UNSET, GM_CAM_UNSET};
    last = current;
}

bool GmCamSmoothed::IsSet() const {
    return !IsUnset(current.x);
}

void GmCamSmoothed::Smooth(float dt, float maxSpeed, float rate, const Coord3f& target,
                           bool farSnap) {
    const bool unset =
        !std::isfinite(current.x) || !std::isfinite(current.y) || !std::isfinite(current.z);
    // Measures how far the target jumped since the last call, not how far the smoothed point lags
    // behind, so a long glide does not trigger the snap.
    const float far = LengthSq(Sub(last, target));
    if (unset || (farSnap && !(far < GM_CAM_FAR_SNAP * GM_CAM_FAR_SNAP))) {
        current = target;
        last = target;
    } else {
        last = target;
    }
    // Covers the share dt * rate of the gap: at rate 10 a frame of 0.016 s covers 16 %, and from
    // 0.1 s on the target is reached at once.
    Coord3f n = Add(current, Scale(Sub(target, current), Clamp01(dt * rate)));
    const Coord3f step = Sub(n, current);
    const float len = std::sqrt(LengthSq(step));
    const float limit = dt * maxSpeed;
    if (len > limit)
        n = Add(current, Scale(step, limit / len));
    current = n;
}

// Unset points subtracted from each other give NaN; the replacement keeps the angle a number. With
// both components NaN the result is -3/4 pi.
float GmCamAngleOf(float x, float y) {
    if (std::isnan(x))
        x = -GM_CAM_UNSET;
    if (std::isnan(y))
        y = -GM_CAM_UNSET;
    return std::atan2(y, x);
}

// A non-finite angle passes through unchanged, so an unset yaw stays recognisable as unset after
// wrapping.
float GmCamWrapAngle(float a) {
    if (!std::isfinite(a))
        return a;
    a = std::fmod(a, TWO_PI);
    if (a > GM_CAM_PI)
        a -= TWO_PI;
    else if (a < -GM_CAM_PI)
        a += TWO_PI;
    return a;
}

// --- The state ---

CGmCamState::CGmCamState() {
    Restore();
}

void CGmCamState::Restore() {
    pitchMode = 1;
    farPitch = GM_CAM_PI / 6.0f;
    nearPitch = -GM_CAM_PI / 8.0f;
    farDistance = 900.0f;
    nearDistance = 25.0f;
    yaw = GM_CAM_UNSET;
    pitch = 0.0f;
    distance = 400.0f;
    height = 0.0f;
    flags = 0;
    persistentAngle = GM_CAM_UNSET;
    persistentDistance = 400.0f;
    tension = 6.0f;
    // The unset marker is infinite, so adding dt in Step leaves these timers as they are; the
    // reset timer below starts at 0 and counts.
    for (float& timer : timers)
        timer = GM_CAM_UNSET;
    timers[GM_CAM_TIMER_RESET] = 0.0f;
    targetYaw = GM_CAM_UNSET;
    targetPitch = 0.224f;
    targetDistance = 400.0f;
    maxDistance = 900.0f;
    minDistance = 25.0f;
    targetHeight = 0.0f;
    eye.Reset();
    behind.Reset();
    lookAt.Reset();
    fov = 0.0f;
    targetFov = 0.0f;
}

// Lighter than Restore: distances, pitch, limits and targetYaw survive. As yaw is unset, the next
// Step takes it straight from targetYaw without a turn, and the equal fields of view leave nothing
// to ease.
void CGmCamState::Reset(float globalFov) {
    flags &= ~GM_CAM_FLAG_FREE_LOOK;
    yaw = GM_CAM_UNSET;
    persistentAngle = GM_CAM_UNSET;
    tension = 6.0f;
    timers[GM_CAM_TIMER_RESET] = 0.0f;
    targetHeight = 0.0f;
    fov = globalFov;
    targetFov = globalFov;
    eye.Reset();
    behind.Reset();
    lookAt.Reset();
}

// Moves yaw by whole turns until it lies within pi of targetYaw, leaving the direction the same.
// With yaw 3.0 and targetYaw -3.0 the difference 6.0 wraps to -0.283, so yaw becomes -3.283.
void CGmCamState::NormalizeYaw() {
    if (!std::isfinite(yaw) || !std::isfinite(targetYaw))
        return;
    yaw = targetYaw + GmCamWrapAngle(yaw - targetYaw);
}

void CGmCamState::TurnYaw(float delta, bool snap) {
    targetYaw = GmCamWrapAngle(targetYaw + delta);
    if (flags & GM_CAM_FLAG_PERSIST)
        persistentAngle = targetYaw;
    if (snap)
        yaw = targetYaw;
    else
        NormalizeYaw();
}

void CGmCamState::TurnPitch(float delta, bool snap) {
    // Takes the pitch away from the distance: in mode 0 Step would overwrite targetPitch with
    // PitchFromDistance.
    pitchMode = 1;
    targetPitch = std::clamp(targetPitch + delta, -PITCH_LIMIT, PITCH_LIMIT);
    if (snap)
        pitch = targetPitch;
}

void CGmCamState::ChangeDistance(float delta, bool snap) {
    targetDistance = std::clamp(targetDistance + delta, minDistance, maxDistance);
    if (flags & GM_CAM_FLAG_PERSIST)
        persistentDistance = targetDistance;
    if (snap)
        distance = targetDistance;
}

void CGmCamState::FaceDirection(const Coord2f& v) {
    targetYaw = std::atan2(v.y, v.x);
    if (flags & GM_CAM_FLAG_PERSIST)
        persistentAngle = targetYaw;
    NormalizeYaw();
}

// Compares the target yaw, not the eased one, so it can be true while the camera is still turning.
// An unset target yaw gives false.
bool CGmCamState::IsFacingHeading() const {
    float heading[2];
    CharCliGetHeading(heading);
    const float diff = GmCamWrapAngle(targetYaw - std::atan2(heading[1], heading[0]));
    return std::fabs(diff) <= FACING_TOLERANCE;
}

// Blends nearPitch to farPitch along a power curve that rises fast at short range. The added 1
// makes x exactly 1 at nearDistance, hence t = 0; anything nearer stays there. With the defaults,
// d = 400 gives x = 7.97 against e = 10.71, t = 0.72 and a pitch of about 0.26.
float CGmCamState::PitchFromDistance(float d) const {
    const float x = std::pow(d + 1.0f - nearDistance, 0.35f);
    float t = 0.0f;
    if (x > 1.0f) {
        const float e = std::pow(farDistance + 1.0f - nearDistance, 0.35f);
        t = x >= e ? 1.0f : (x - 1.0f) / (e - 1.0f);
    }
    return nearPitch + (farPitch - nearPitch) * t;
}

float CGmCamState::ViewAngle() const {
    return GmCamAngleOf(lookAt.current.x - eye.current.x, lookAt.current.y - eye.current.y);
}

// Works with slopes s = -tan p (the eye's relative z per unit of run): the
// terrain along the way, raised by 40 over the whole distance, may only
// steepen the slope; where the circle of radius d meets the terrain first
// the eye rests on it.
float CGmCamState::CorrectPitch(const Coord2f& u, float p, float d, const Coord3f& at) {
    if ((u.x == 0.0f && u.y == 0.0f) || (flags & GM_CAM_FLAG_NO_TERRAIN) || d == 0.0f)
        return p;
    // Runs from the look-at point to the ground position of an eye at level pitch, the farthest
    // the eye can be horizontally. The list is a member reused by each call, so its contents last
    // until the next one.
    MapQueryTerrainLine(Coord2f{at.x, at.y}, Coord2f{at.x - d * u.x, at.y - d * u.y}, &lineList);
    ASSERT_TEXT(lineList.Count() >= 2, "m_lineList.Count() >= 2");
    for (Coord3f& point : lineList) {
        const float run = std::hypot(point.x - at.x, point.y - at.y);
        // Rewrites each point as run and relative height. Subtracting raises it, as up is
        // negative: with d = 400, a point at run 200 is raised by 20.
        point = Coord3f{run, 0.0f, Finite(point.z) - run * PROFILE_RISE / d - at.z};
    }
    const float start = -std::tan(p);
    float s = start;
    const unsigned count = lineList.Count();
    unsigned stop = count;
    for (unsigned i = 1; i < count; ++i) {
        const Coord3f& q = lineList[i];
        // The higher of terrain and view line at this run. The first point where it lies outside
        // the circle of radius d ends the walk.
        const float j = std::min(q.z, s * q.x);
        if (j * j + q.x * q.x >= d * d) {
            stop = i;
            break;
        }
        // Very short runs are skipped because dividing by them would turn a small bump into an
        // extreme slope.
        if (q.x >= PROFILE_MIN_RUN)
            s = std::min(s, q.z / q.x);
    }
    if (stop < count) {
        const Coord3f& q = lineList[stop];
        unsigned prevIndex = stop - 1;
        while (prevIndex > 0 && lineList[prevIndex].x == q.x)
            --prevIndex;
        const Coord3f& prev = lineList[prevIndex];
        // A line that does not advance (repeated points at the start) leaves
        // the slope as walked.
        if (q.x > prev.x && q.z < s * q.x) {
            // Describes the last terrain segment as z = k * x + c and finds where it crosses the
            // view line. A crossing inside the circle means the ground would cover the eye.
            const float k = (q.z - prev.z) / (q.x - prev.x);
            const float c = q.z - k * q.x;
            const float meet = s != k ? c / (s - k) : q.x;
            if (meet * meet + (s * meet) * (s * meet) < d * d) {
                const float a2 = 1.0f + k * k;
                // Intersects the segment with the circle. For d = 100, s = 0 and a segment from
                // (80, 0) to (120, -40): k = -1, c = 80, x = 98.3, z = -18.3, so s becomes -0.186.
                const float disc = 4.0f * k * k * c * c - 4.0f * a2 * (c * c - d * d);
                if (disc >= 0.0f) {
                    const float x = (std::sqrt(disc) - 2.0f * k * c) / (2.0f * a2);
                    if (x > 0.0f)
                        s = (k * x + c) / x;
                }
            }
        }
    }
    // An untouched slope returns the given pitch itself, without rounding from tan and atan.
    return s != start ? -std::atan(s) : p;
}

// Sweeps a sphere of radius 50 down from 10000 above the point against the
// two triangles of every grid cell under the 100 x 100 square around it;
// the first contact closer than 10000 lifts the point to where the sphere
// rests. Points outside the open map rectangle stay.
Coord3f CGmCamState::PushOut(const Coord3f& p) const {
    MapRectF rect;
    if (!MapGetRect(&rect))
        return p;
    if (!(p.x > rect.x0 && p.x < rect.x1 && p.y > rect.y0 && p.y < rect.y1))
        return p;
    const float r = GM_CAM_PUSH_OUT_RADIUS;
    const int cols = int((rect.x1 - rect.x0) / CELL);
    const int rows = int((rect.y1 - rect.y0) / CELL);
    if (cols <= 0 || rows <= 0)
        return p;
    const int c0 = std::clamp(int(std::floor((p.x - r - rect.x0) / CELL)), 0, cols - 1);
    const int c1 = std::clamp(int(std::floor((p.x + r - rect.x0) / CELL)), 0, cols - 1);
    // Rows count downwards from y1, so the larger y gives the smaller row.
    const int r0 = std::clamp(int(std::floor((rect.y1 - (p.y + r)) / CELL)), 0, rows - 1);
    const int r1 = std::clamp(int(std::floor((rect.y1 - (p.y - r)) / CELL)), 0, rows - 1);
    CTiledImageSpan<float> span;
    // Cells c0 to c1 need samples up to c1 + 1, as each cell also reads its right and lower
    // corners; rows likewise.
    MapGetHeightImage(TrnGridRect{uint32_t(c0), uint32_t(r0), uint32_t(c1 + 1), uint32_t(r1 + 1)},
                      &span);
    const auto sample = [&span](int col, int row) {
        span.Seek(uint32_t(col), uint32_t(row));
        return Finite(span.Get());
    };
    const Coord3f s{p.x, p.y, p.z - SWEEP_LENGTH};
    float best = SWEEP_LENGTH;
    bool hit = false;
    for (int row = r0; row <= r1; ++row) {
        for (int col = c0; col <= c1; ++col) {
            const float x = rect.x0 + float(col) * CELL;
            const float y = rect.y1 - float(row) * CELL;
            const Coord3f a{x, y, sample(col, row)};
            const Coord3f b{x + CELL, y, sample(col + 1, row)};
            const Coord3f c{x, y - CELL, sample(col, row + 1)};
            const Coord3f d{x + CELL, y - CELL, sample(col + 1, row + 1)};
            float t = 0.0f;
            if (SweepSphere(s, r, a, b, c, &t) && t < best) {
                best = t;
                hit = true;
            }
            // The second triangle shares the diagonal b-c; the order c, b, d keeps its normal
            // pointing up like the first one's.
            if (SweepSphere(s, r, c, b, d, &t) && t < best) {
                best = t;
                hit = true;
            }
        }
    }
    // Over flat ground at z = 0, a point at z = -30 starts the sphere at -10030, contact comes
    // after 9980, and the point moves to -50. A point at -80 finds no contact in range and stays.
    return hit ? Coord3f{p.x, p.y, s.z + best} : p;
}

// Eases the angles and distance first, builds the goal points from them, corrects those against
// the terrain, and smooths the results last. The terrain corrections go into locals, so pitch and
// distance do not accumulate them.
void CGmCamState::Step(float dt, float tensionIn, const Coord3f& point, const Coord2f& direction,
                       float fovIn) {
    // 1. Unset angles.
    if (IsUnset(targetYaw))
        targetYaw = std::atan2(direction.y, direction.x);
    if (IsUnset(yaw))
        yaw = targetYaw;
    if (IsUnset(persistentAngle))
        persistentAngle = targetYaw;
    ASSERT_TEXT(!IsUnset(persistentAngle), "m_persistentAngle != (float)HUGE_VAL");

    // 2. Tension: exactly 6 eases back towards 6, anything else takes over.
    if (tensionIn == 6.0f)
        tension += Clamp01(dt) * (6.0f - tension);
    else
        tension = tensionIn;

    // 3, 4. The approaches.
    if (pitchMode == 0 || pitchMode == 1) {
        // Unlike std::clamp this stays defined if the limits cross; maxDistance then wins.
        targetDistance = std::min(std::max(targetDistance, minDistance), maxDistance);
        if (pitchMode == 0)
            targetPitch = PitchFromDistance(targetDistance);
        const float k = Clamp01(tension * dt);
        yaw = ApproachAngle(yaw, targetYaw, k);
        pitch = ApproachAngle(pitch, targetPitch, k);
        distance = ApproachLinear(distance, targetDistance, k);
        height = ApproachLinear(height, targetHeight, k);
        if (pitchMode == 1 && pitch < 0.0f) {
            // cos(pitch + pi / 2) is the sine of the downward angle, so this is the distance at
            // which the eye sits 60 below: at a pitch of -30 degrees, 120. The 0.001 floor avoids
            // dividing by zero near level. Since targetDistance is untouched, the camera moves out
            // again once the pitch rises.
            const float below = BELOW_LIMIT / std::max(std::cos(pitch + GM_CAM_PI / 2.0f), 0.001f);
            distance = std::max(std::min(distance, below), minDistance);
        }
    }

    // 5. The look-at point.
    Coord3f at = point;
    at.z = std::min(point.z + height, LOOK_AT_CEILING);

    // 6, 7. Eye and look-behind point.
    const Coord2f u{std::cos(yaw), std::sin(yaw)};
    float pitchEye = pitch;
    float pitchBehind = pitch;
    if (!(flags & (GM_CAM_FLAG_HIGH | GM_CAM_FLAG_NO_TERRAIN))) {
        pitchEye = CorrectPitch(u, pitch, distance, at);
        // The look-behind point lies on the opposite side over different terrain, so it needs its
        // own correction.
        pitchBehind = CorrectPitch(Coord2f{-u.x, -u.y}, pitch, distance, at);
    }
    Coord3f e{at.x - distance * u.x * std::cos(pitchEye),
              at.y - distance * u.y * std::cos(pitchEye), at.z - distance * std::sin(pitchEye)};
    Coord3f b{at.x + distance * u.x * std::cos(pitchBehind),
              at.y + distance * u.y * std::cos(pitchBehind),
              at.z - distance * std::sin(pitchBehind)};

    // 8. High above the terrain.
    if ((flags & GM_CAM_FLAG_HIGH) && !(flags & GM_CAM_FLAG_NO_TERRAIN)) {
        e.z = std::min(e.z, GroundAltitude(e) - HIGH_MARGIN);
        b.z = std::min(b.z, GroundAltitude(b) - HIGH_MARGIN);
    }

    // 9. The zero-plane lift.
    float lift = 0.0f;
    // The larger of the two lifts is applied to eye, look-behind and look-at alike, which
    // preserves the viewing angles. With e.z = 10 and b.z = -5 the lifts are -30 and -15, and
    // everything moves by -30.
    if (e.z > ZERO_PLANE_MARGIN)
        lift = ZERO_PLANE_MARGIN - e.z;
    if (b.z > ZERO_PLANE_MARGIN)
        lift = std::min(lift, ZERO_PLANE_MARGIN - b.z);
    if (lift != 0.0f) {
        e.z += lift;
        b.z += lift;
        at.z += lift;
    }

    // 10. Line of sight and push-out, beyond 55 only.
    if (!(flags & GM_CAM_FLAG_NO_CLIP) && distance > GM_CAM_CLIP_MIN_DISTANCE) {
        // The fraction of the way from look-at to eye that is kept; it stays 1 when the sight test
        // reports nothing.
        float t = 1.0f;
        if (MapIsCreated() && MapTestSight(at, e, SIGHT_MODE, &t, 0.0f) && std::isfinite(t))
            e = Add(at, Scale(Sub(e, at), t));
        // Comes after the sight test because shortening the line can leave the eye close to the
        // ground.
        e = PushOut(e);
    }

    // 11. Smoothing.
    eye.Smooth(dt, GM_CAM_UNSET, 10.0f, e, true);
    behind.Smooth(dt, GM_CAM_UNSET, 10.0f, b, true);
    lookAt.Smooth(dt, GM_CAM_UNSET, 10.0f, at, true);

    // 12. Field of view.
    targetFov = fovIn;
    fov += Clamp01(dt * 10.0f) * (targetFov - fov);

    // 13. Timers.
    for (float& timer : timers)
        timer += dt;
}
