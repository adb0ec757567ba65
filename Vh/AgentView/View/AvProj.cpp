// Projectiles: missile models flown from a start point to an end point in a
// given time on a ballistic arc that clears the terrain between them,
// turned along their flight, with an optional streak, landing with their
// impact sound.
//
// Invariants:
// - A record is in the active list or the free list; an active record
//   holds one reference of its model.
// - Launch data comes from the server (points, flight times): creation
//   refuses what is not finite, so the flight only ever sees finite arcs.
// - The terrain is queried once per launch.
#include "Vh/AgentView/View/AvGhost.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/MapAccess.h"
#include "Engine/Model/MdlAnimate.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlSequence.h"
#include "Vh/AgentView/View/AvModules.h"
#include "Vh/Const/ConstEffect.h"

#include <algorithm>
#include <cmath>

namespace IAgentView {

// Flies missile models along a curve that is fixed at launch. AvProjCreate takes a record from the
// free list or the heap, traces the terrain and has AvProjComputeArc fit the curve; the record
// joins the active list once that succeeds. AvProjUpdateAll then works out position and heading
// from the elapsed time, not from the previous position. Smaller z is higher throughout. Landing,
// refusal and shutdown hand the record to ProjRelease, which recycles it, and AvProjShutdown frees
// the memory.
struct AvProjectile {
    HModel model = nullptr;
    Coord3f start{};
    Coord3f end{};
    float duration = 0;
    AvProjArc arc{};
    uint32_t flags = 0;
    float elapsed = 0;
    // 0 means no streak.
    uint32_t streakClass = 0;
    TLink<AvProjectile> link;
};

namespace {

constexpr uint32_t PROJ_FLIGHT_SEQUENCE = 0xf60d3909;
constexpr uint32_t PROJ_FLAG_BACKWARDS = 0x1;
// The squares of 5000 and 12 units, compared with the squared horizontal distance.
constexpr float PROJ_MAX_DISTANCE_SQ = 25000000;
constexpr float PROJ_MIN_DISTANCE_SQ = 144;
// This multiplies t squared without a half, so the slope in ProjOrient carries twice the value.
constexpr float PROJ_START_ACCELERATION = 720;
constexpr float PROJ_MAX_ACCELERATION = 7200;
constexpr float PROJ_MAX_VERTICAL_SPEED = 5000;
constexpr float PROJ_RAISE_AFTER = 0.25f;
constexpr float PROJ_LATE_LANDING = 1;
constexpr float PROJ_DIAGONAL = 0.57735f;

TList<AvProjectile> s_projActive{&AvProjectile::link};
TList<AvProjectile> s_projFree{&AvProjectile::link};
TArray<Coord3f> s_projProfile;
AvProjLandProc s_projLand = nullptr;

bool ProjFinite(const Coord3f& p) {
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
}

// With vz = H/T - a*T the height is the straight line H*t/T less a*t*(T - t). A positive a
// therefore bows the path upwards (smaller z), and both ends stay in place whatever a is.
Coord3f ProjPosition(const AvProjectile* p, float t) {
    return {p->start.x + p->arc.vx * t, p->start.y + p->arc.vy * t,
            p->start.z + t * (p->arc.verticalSpeed + p->arc.acceleration * t)};
}

Coord3f ProjCross(const Coord3f& a, const Coord3f& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// The unit vector, or false for a zero (or unbounded) one.
bool ProjUnit(Coord3f* v) {
    const float squared = v->x * v->x + v->y * v->y + v->z * v->z;
    // The negated comparison also catches NaN. The vector is left as it was, so ProjOrient can log
    // the failing value.
    if (!(squared > 0) || !std::isfinite(squared))
        return false;
    const float scale = 1 / std::sqrt(squared);
    *v = {v->x * scale, v->y * scale, v->z * scale};
    return true;
}

void ProjOrient(const AvProjectile* p, float t) {
    // The derivative of ProjPosition at t, so the model points along its path.
    Coord3f forward{p->arc.vx, p->arc.vy, p->arc.verticalSpeed + 2 * p->arc.acceleration * t};
    const bool moving = ProjUnit(&forward);
    ASSERT_TEXT(std::fabs(forward.x) < HUGE_VALF, "(float)fabs(forward.x) < (float)HUGE_VAL");
    ASSERT_TEXT(std::fabs(forward.y) < HUGE_VALF, "(float)fabs(forward.y) < (float)HUGE_VAL");
    ASSERT_TEXT(std::fabs(forward.z) < HUGE_VALF, "(float)fabs(forward.z) < (float)HUGE_VAL");
    if (!moving) {
        LogMsg(LOG_ERROR, "Projectile forward: (%g,%g,%g)", double(forward.x), double(forward.y),
               double(forward.z));
        forward = {PROJ_DIAGONAL, PROJ_DIAGONAL, PROJ_DIAGONAL};
    }
    if (p->flags & PROJ_FLAG_BACKWARDS)
        forward = {-forward.x, -forward.y, -forward.z};
    // Perpendicular to forward and leaning towards smaller z: a level forward of (1,0,0) gives
    // (0,-1,0) and then (0,0,-1).
    Coord3f up = ProjCross(forward, ProjCross(forward, Coord3f{0, 0, 1}));
    if (!ProjUnit(&up)) {
        // Straight up or down: any horizontal axis will do.
        LogMsg(LOG_ERROR, "Projectile forward: (%g,%g,%g)", double(forward.x), double(forward.y),
               double(forward.z));
        up = {1, 0, 0};
    }
    MdlSetPosition(p->model, ProjPosition(p, t), forward, up);
}

// A refused launch may arrive here with a null model and a record that is in neither list yet.
void ProjRelease(AvProjectile* p) {
    HandleCloseSafe(HandleFrom(p->model));
    p->model = nullptr;
    p->link.Unlink();
    s_projFree.LinkTail(p);
}

}  // namespace

bool AvProjComputeArc(const Coord3f& start, const Coord3f& end, float duration,
                      const Coord3f* profile, unsigned count, AvProjArc* out) {
    ASSERT_TEXT(!(end.x == start.x && end.y == start.y && end.z == start.z),
                "proj->end != proj->start");
    if (!count) {
        LogMsg(LOG_ERROR, "Projectile refused: no terrain between (%g,%g) and (%g,%g)",
               double(start.x), double(start.y), double(end.x), double(end.y));
        return false;
    }
    auto distance = [&start](const Coord3f& p) { return std::hypot(p.x - start.x, p.y - start.y); };
    const float T = duration;
    // Takes the higher of the end point and the terrain under it, so the flight does not finish
    // below the ground.
    const float H = std::min(end.z - start.z, profile[count - 1].z - start.z);
    // The speed comes from the last traced point, not from end; a zero would break the division by
    // s below.
    const float s = distance(profile[count - 1]) / T;
    if (s == 0) {
        LogMsg(LOG_ERROR, "Projectile refused: no horizontal speed over %g s", double(T));
        return false;
    }
    float a = PROJ_START_ACCELERATION;
    float vz = H / T - a * T;
    // Flights of 0.25 s or less keep the starting curve whatever the terrain.
    if (T > PROJ_RAISE_AFTER) {
        for (unsigned i = 1; i + 1 < count; ++i) {
            const float d = distance(profile[i]);
            const float h = profile[i].z - start.z;
            const float t = d / s;
            const float z = t * (a * t + vz);
            const float A = (d - s * T) * d * T;
            // z > h means the curve runs under the ground at this point. A is zero at the start
            // and at the end of the path, where no a could change the height.
            if (z > h && A != 0) {
                // Solves for the a that passes exactly through the point. With T = 2, H = 0, s =
                // 500 and a ridge at d = 500, h = -1000, the starting curve reaches only -720; a
                // becomes 1000, vz -2000, and the height at t = 1 is -1000. Raising a lifts the
                // whole path, so points already passed stay cleared.
                a = std::min(s * (T * s * h - d * H) / A, PROJ_MAX_ACCELERATION);
                vz = H / T - a * T;
            }
        }
    }
    const float angle = std::atan2(end.y - start.y, end.x - start.x);
    out->vx = std::cos(angle) * s;
    out->vy = std::sin(angle) * s;
    out->acceleration = a;
    out->verticalSpeed = vz;
    // Long flights fail on vertical speed: a level one of 7 s needs 720 * 7 = 5040, above the
    // limit of 5000.
    if ((out->vx == 0 && out->vy == 0) || std::fabs(a) > PROJ_MAX_ACCELERATION ||
        std::fabs(vz) > PROJ_MAX_VERTICAL_SPEED) {
        LogMsg(LOG_ERROR, "Projectile refused: arc of acceleration %g, vertical speed %g",
               double(a), double(vz));
        return false;
    }
    return true;
}

AvProjectile* AvProjCreate(const char16_t* modelFile, const Coord3f& start, const Coord3f& end,
                           float duration, uint32_t flags) {
    if (duration == 0)
        return nullptr;
    if (!std::isfinite(duration) || duration < 0 || !ProjFinite(start) || !ProjFinite(end)) {
        LogMsg(LOG_ERROR, "Projectile refused: (%g,%g,%g) to (%g,%g,%g) in %g s", double(start.x),
               double(start.y), double(start.z), double(end.x), double(end.y), double(end.z),
               double(duration));
        return nullptr;
    }
    if (!AvModelReady(modelFile))
        return nullptr;
    const float dx = end.x - start.x, dy = end.y - start.y;
    const float squared = dx * dx + dy * dy;
    // Horizontal distance alone counts. The lower bound also guarantees that start and end differ,
    // which AvProjComputeArc asserts.
    if (squared > PROJ_MAX_DISTANCE_SQ || squared < PROJ_MIN_DISTANCE_SQ)
        return nullptr;

    // A recycled record keeps its old values, so each field is set again below; the arc is filled
    // by AvProjComputeArc.
    AvProjectile* p = s_projFree.Head();
    if (p)
        p->link.Unlink();
    else
        p = new AvProjectile;
    p->model = ModelCreate(modelFile, &start, 0, nullptr);
    p->start = start;
    p->end = end;
    p->duration = duration;
    p->flags = flags;
    p->elapsed = 0;
    p->streakClass = 0;
    // The profile is scratch space shared by all launches; points left from the last one would
    // bend this arc.
    s_projProfile.Trim(0);
    MapTraceTerrainLine(Coord2f{start.x, start.y}, Coord2f{end.x, end.y}, &s_projProfile);
    if (!p->model || !AvProjComputeArc(start, end, duration, s_projProfile.Ptr(),
                                       s_projProfile.Count(), &p->arc)) {
        ProjRelease(p);
        return nullptr;
    }
    MdlPlaySequence(p->model, PROJ_FLIGHT_SEQUENCE, MODEL_SEQ_NO_CROSSFADE | MODEL_SEQ_ONCE);
    s_projActive.LinkTail(p);
    return p;
}

// Call this between creation and the first update, which is when the streak is made.
void AvProjSetStreak(AvProjectile* projectile, uint32_t streakClass) {
    ASSERT_TEXT(streakClass < STREAK_CLASSES, "streakClass < STREAK_CLASSES");
    projectile->streakClass = streakClass;
}

void AvProjSetLandProc(AvProjLandProc proc) {
    s_projLand = proc;
}

const AvProjArc& AvProjGetArc(const AvProjectile* projectile) {
    return projectile->arc;
}

unsigned AvProjActiveCount() {
    unsigned count = 0;
    for (const AvProjectile* p = s_projActive.Head(); p; p = s_projActive.Next(p))
        ++count;
    return count;
}

void AvProjUpdateAll(float seconds, TArray<HGrModel>* drawArray) {
    for (AvProjectile* p = s_projActive.Head(); p;) {
        // Read before ProjRelease moves the record to the free list.
        AvProjectile* next = s_projActive.Next(p);
        const float elapsed = p->elapsed + seconds;
        if (elapsed > p->duration) {
            // A landing overshot by a second or more, as after a long stall, ends without the
            // procedure: with a duration of 2, an elapsed 2.4 still calls it and 3.4 does not. The
            // model is still held during the call.
            if (elapsed - p->duration < PROJ_LATE_LANDING && s_projLand)
                s_projLand(p->model, ProjPosition(p, p->duration));
            ProjRelease(p);
        } else {
            const bool first = p->elapsed == 0;
            p->elapsed = elapsed;
            ProjOrient(p, elapsed);
            const unsigned had = drawArray->Count();
            ModelAnimate(p->model, seconds, drawArray, 0);
            // Each handle ModelAnimate appended is replaced by a duplicate, so the array has its
            // own reference; entries from before the call are left alone.
            for (unsigned i = had; i < drawArray->Count(); ++i)
                (*drawArray)[i] = HandleAs<HGrModel>(HandleDuplicate(HandleFrom((*drawArray)[i])));
            // The streak lasts for what remains of the flight after this frame.
            if (first && p->streakClass)
                AvStreakCreate(p->streakClass, p->model, std::max(p->duration - elapsed, 0.0f), 1,
                               true);
        }
        p = next;
    }
}

void AvProjShutdown() {
    // Active records go through the free list first, so the second loop deletes them all.
    while (AvProjectile* p = s_projActive.Head())
        ProjRelease(p);
    while (AvProjectile* p = s_projFree.Head()) {
        p->link.Unlink();
        delete p;
    }
    s_projProfile.SetAlloc(0, 0);
}

}  // namespace IAgentView
