// The movement controller (see GmWalk.h).
#include "Vh/Ui/Game/GmWalk.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Time.h"
#include "Engine/Agent/AgentApi.h"
#include "Engine/Event/EvtOs.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Map.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Ui/Game/GmCam.h"
#include "Vh/Ui/UiTuning.h"

#include <cmath>

namespace {

constexpr float GM_WALK_PI = 3.14159265f;
// Doubles as a marker: a target coordinate no finite position can equal, and a turn ramp value
// that is already past every ramp step.
constexpr float GM_WALK_INF = __builtin_huge_valf();
constexpr uint32_t GM_WALK_FLAG_DOUBLE_TAP = 0x1;
constexpr uint32_t GM_WALK_FLAG_HOLD = 0x2;
// Kept in target.plane so that a direction's aim point and a map point with the same x and y are
// not taken for each other.
constexpr uint32_t GM_WALK_PLANE_DIRECTION = 0xffffffffu;  // a target made from a direction

// The input functions write wishes into this one record (keys, buttons, stick, steer point,
// requests), and GmWalkTick turns them into calls. The last* fields hold what the tick saw or sent
// before, so it can act on changes instead of repeating itself every frame.
struct GmWalkState {
    uint32_t playerId;
    uint32_t flags;
    uint32_t forward, backward, strafeLeft, strafeRight, turnLeft, turnRight;
    uint32_t autoRun;
    // Nonzero while a slot's double-tap window is open. The first press opens it; the second press
    // or the timer closes it.
    uint32_t keyStates[GM_WALK_KEYSTATES];
    uint32_t turnAroundRequested;
    uint32_t turnAroundTime;
    // Seconds spent turning while walking, which picks the share of the turn rate in
    // GmWalkTickKeyboard. It is infinite after a turn on the spot and 0 when not turning.
    float turnRamp;
    // walkCamera, stickCamera and steering each record that a camera request is up; GmWalkReset
    // relies on them to know which ones to clear.
    uint32_t walkCamera;
    Coord2f stick;
    uint32_t stickCamera;
    uint32_t lastStickSend;
    uint32_t buttons;
    Coord2f steerPoint;
    // Start of the wait for mouse steering, 0 for none. Each new aim restarts it, so it is not the
    // original press time once steering runs.
    uint32_t leftPressTime;
    uint32_t steering;
    // The last remembered request, compared with new ones to drop repeats. A direction is stored
    // as its aim point.
    AgentPoint target;
    float lastTurnRate;
    int32_t lastForward, lastStrafe;
    float lastTurnInput;
    uint32_t lastSend;
};

GmWalkState s_walk{};
GmWalkServices s_walkServices{};
bool s_walkServicesSet = false;

// ---------------------------------------------------------------------------
// The product's services.

Coord3f GmWalkDefaultLook() {
    return GmCamGetViewDir(0);
}
bool GmWalkDefaultFreeLook() {
    return GmCamGetFreeLook() != 0;
}
Coord3f GmWalkDefaultMotion(uint32_t agent) {
    Coord3f v{0.0f, 0.0f, 0.0f};
    AgentGetVelocity(&v.x, &v.y, agent);
    return v;
}
void GmWalkDefaultShowTargetCursor(const AgentPoint& /*point*/) {
    // The agent view has no target cursor model yet.
}
void GmWalkDefaultGetPosition(uint32_t agent, AgentPoint* out) {
    AgentGetPosition(out, agent);
}
void GmWalkDefaultMove(const float unit[2], float distance, float forwardSign, float strafeSign,
                       bool send) {
    CharCliRequestMove(unit, distance, forwardSign, strafeSign, send);
}
void GmWalkDefaultStop() {
    CharCliSyncPosition();
}
void GmWalkDefaultSetFacing(const float unit[2]) {
    CharCliPlayerSetDirection(unit);
}
// Takes the screen point at both depth ends of the view, makes a ray from the near to the far one,
// and tests GM_WALK_RAY_REACH units of it against the map. The hit is written only on success.
bool GmWalkDefaultCastRay(const float screenPoint[2], AgentPoint* hit) {
    Coord3f nearPoint{};
    Coord3f farPoint{};
    GrTransformUnprojectPoint(&nearPoint, screenPoint[0], screenPoint[1], false);
    GrTransformUnprojectPoint(&farPoint, screenPoint[0], screenPoint[1], true);
    Coord3f dir{farPoint.x - nearPoint.x, farPoint.y - nearPoint.y, farPoint.z - nearPoint.z};
    const float lengthSq = dir.x * dir.x + dir.y * dir.y + dir.z * dir.z;
    // Written as a negated comparison so that a NaN length is rejected too. A zero length has to
    // stop here because it cannot be normalised.
    if (!(lengthSq > 0.0f) || !std::isfinite(lengthSq) || !std::isfinite(nearPoint.x) ||
        !std::isfinite(nearPoint.y) || !std::isfinite(nearPoint.z))
        return false;  // no view yet
    MathNormalizeFast(&dir);
    const Coord3f delta{dir.x * GM_WALK_RAY_REACH, dir.y * GM_WALK_RAY_REACH,
                        dir.z * GM_WALK_RAY_REACH};
    Coord3f point{};
    uint32_t plane = 0;
    if (!MapIntersectSegment(nearPoint, delta, &point, &plane))
        return false;
    *hit = AgentPoint{point.x, point.y, plane, 0};
    return true;
}
bool GmWalkDefaultMissionPoint(uint32_t index, AgentPoint* out) {
    const MapMissionStart* start = MapGetMissionStart(1, index);
    if (!start)
        return false;
    *out = AgentPoint{start->x, start->y, 0, 0};
    return true;
}
float GmWalkDefaultAutorunCos() {
    return UiGetTuning().autorunCancelCos;
}
void GmWalkDefaultTimerAdd(float seconds, uint32_t slot) {
    EventTimerAdd(seconds, GmWalkKeyTimer, slot);
}
void GmWalkDefaultTimerRemove(uint32_t slot) {
    EventTimerRemove(GmWalkKeyTimer, slot);
}

// The entries are matched to the fields of GmWalkServices by position. Several fields share a
// signature, such as camIsFreeLook and charIsTurnLocked, so swapping two of them would still
// compile and call the wrong function.
const GmWalkServices GM_WALK_DEFAULT_SERVICES{
    GmCamSetMode,
    GmWalkDefaultLook,
    GmWalkDefaultFreeLook,
    GmCamSetDirection,
    GmCamClearTurnInput,
    IAgentView::AvValidate,
    GmWalkDefaultMotion,
    IAgentView::AvSetMoveDirection,
    GmWalkDefaultShowTargetCursor,
    CharCliPlayerGetAgent,
    GmWalkDefaultGetPosition,
    CharCliControlledGetFacing,
    CharCliIsTurnLocked,
    GmWalkDefaultMove,
    CharCliRequestMoveTo,
    CharCliRequestRotate,
    GmWalkDefaultStop,
    GmWalkDefaultSetFacing,
    CharCliSendMsg72,
    GmWalkDefaultCastRay,
    GmWalkDefaultMissionPoint,
    FrameEnumOsKey,
    EventIsKeyDown,
    GmWalkDefaultAutorunCos,
    GmWalkDefaultTimerAdd,
    GmWalkDefaultTimerRemove,
};

const GmWalkServices& GmWalkSvc() {
    return s_walkServicesSet ? s_walkServices : GM_WALK_DEFAULT_SERVICES;
}

// ---------------------------------------------------------------------------
// Helpers.

uint32_t GmWalkNow() {
    // Ages are taken as unsigned differences, which stay right when the clock wraps: a time of
    // 0xffffff00 seen at 0x100 gives 512 ms.
    const uint32_t now = TimeGetMs();
    return now ? now : 1;
}

bool GmWalkHold_() {
    return s_walk.flags & GM_WALK_FLAG_HOLD;
}

void GmWalkForgetTarget() {
    // No finite request equals this target, so the next send goes out even if it repeats the one
    // before.
    s_walk.target = AgentPoint{GM_WALK_INF, GM_WALK_INF, 0, 0};
}

// atan2 of a zero vector is taken as angle 0.
float GmWalkAngle(float y, float x) {
    return (x == 0.0f && y == 0.0f) ? 0.0f : std::atan2(y, x);
}

// The normalised x and y of the camera's look vector ((1, 0) for a vertical
// or missing look).
Coord2f GmWalkCameraFacing() {
    const Coord3f look = GmWalkSvc().camGetLook();
    const float a = GmWalkAngle(look.y, look.x);
    return Coord2f{std::cos(a), std::sin(a)};
}

Coord2f GmWalkNormalize(Coord2f v) {
    const float lengthSq = v.x * v.x + v.y * v.y;
    // A zero or NaN length gives (0, 0), which spares the callers a division by zero.
    if (!(lengthSq > 0.0f))
        return Coord2f{0.0f, 0.0f};
    const float inv = 1.0f / std::sqrt(lengthSq);
    return Coord2f{v.x * inv, v.y * inv};
}

// Raises or clears one request and records it in the flag, so that the two stay in step.
void GmWalkSetCameraRequest(uint32_t request, uint32_t* flag, bool on) {
    GmWalkSvc().camSetMode(request, on ? 1 : 0);
    *flag = on ? 1 : 0;
}

// Scales the direction to unit length and aims distance units ahead of the position. Direction (3,
// 4) has a squared length of 25, so scale becomes about 0.2, the unit vector (0.6, 0.8) and, at
// 768, the offset (460.8, 614.4).
void GmWalkSendDirection(const AgentPoint& position, Coord2f direction, float distance,
                         float forwardSign, float strafeSign, bool remember) {
    float scale = direction.x * direction.x + direction.y * direction.y;
    if (!(scale > 0.0f) || !std::isfinite(scale))
        return;  // no direction to walk along
    MathRSqrt(&scale);
    const float unit[2] = {direction.x * scale, direction.y * scale};
    const float tx = position.x + unit[0] * distance;
    const float ty = position.y + unit[1] * distance;
    // The aim point depends on the position, so the same direction counts as a repeat only while
    // the character has not moved.
    if (tx == s_walk.target.x && ty == s_walk.target.y &&
        s_walk.target.plane == GM_WALK_PLANE_DIRECTION)
        return;
    // Without remember the request is still passed on, but the stored target stays, and later
    // drift is measured against the last remembered one.
    if (remember)
        s_walk.target = AgentPoint{tx, ty, GM_WALK_PLANE_DIRECTION, s_walk.target.pathWord};
    GmWalkSvc().charMoveInDirection(unit, distance, forwardSign, strafeSign, remember);
}

// Sends a map point unless x, y and plane all match the remembered target; pathWord is not
// compared.
void GmWalkSendPoint(const AgentPoint& point) {
    if (point.x == s_walk.target.x && point.y == s_walk.target.y &&
        point.plane == s_walk.target.plane)
        return;
    s_walk.target = point;
    GmWalkSvc().charMoveToPoint(point);
}

void GmWalkSetTurnRate(float rate) {
    if (rate == s_walk.lastTurnRate)
        return;
    s_walk.lastTurnRate = rate;
    GmWalkSvc().charSetTurnRate(rate);
}

void GmWalkHalt() {
    // Forgetting the target matters here: otherwise, walking off again from the same spot in the
    // same direction would be dropped as a repeat.
    GmWalkForgetTarget();
    GmWalkSvc().charStop();
}

void GmWalkFaceCamera() {
    const Coord2f f = GmWalkCameraFacing();
    const float unit[2] = {f.x, f.y};
    GmWalkSvc().charSetFacing(unit);
}

// Does nothing unless steering is on, so the mouse functions may call it freely. It leaves the
// character facing along the camera and standing still.
void GmWalkEndSteering() {
    if (!s_walk.steering)
        return;
    s_walk.steering = 0;
    GmWalkFaceCamera();
    GmWalkSvc().camSetMode(GM_CAM_REQUEST_FACING, 0);
    GmWalkHalt();
}

// A command may be bound to several keys, so this walks its bindings, with index as the cursor,
// until one is down or the list ends.
bool GmWalkIsCommandHeld(uint32_t command) {
    const GmWalkServices& svc = GmWalkSvc();
    uint32_t index = 0;
    uint32_t osKey = 0;
    while (svc.enumOsKey(command, &index, &osKey)) {
        if (svc.isKeyDown(osKey))
            return true;
    }
    return false;
}

// Closes the backward double-tap window first, so a third quick press counts as a new first tap.
// The turn itself waits for the next tick, and it is dropped while a mouse button is held.
void GmWalkTurnAround() {
    if (s_walk.keyStates[2]) {
        s_walk.keyStates[2] = 0;
        GmWalkSvc().timerRemove(2);
    }
    if (s_walk.buttons & (GM_WALK_BUTTON_LEFT | GM_WALK_BUTTON_MIDDLE | GM_WALK_BUTTON_RIGHT))
        return;
    s_walk.turnAroundRequested = 1;
    s_walk.turnAroundTime = GmWalkNow();
}

// Turns the stick into a unit world direction relative to the camera. Stick up (0, 1) has angle
// pi/2, which the subtraction cancels, leaving the camera heading; with the camera along +x, stick
// right (1, 0) gives (0, -1). The stick's length is lost, and a zero stick would come out as
// right, so callers test for zero first.
Coord2f GmWalkStickToWorld(const Coord2f& v) {
    const Coord3f look = GmWalkSvc().camGetLook();
    const float angle = GmWalkAngle(look.y, look.x) + GmWalkAngle(v.y, v.x) - GM_WALK_PI / 2.0f;
    return Coord2f{std::cos(angle), std::sin(angle)};
}

// ---------------------------------------------------------------------------
// The tick's branches.

bool GmWalkTickSteering(const AgentPoint& position, uint32_t now, bool hold) {
    // Claims the tick while the left button alone is down and its clock runs, even before steering
    // starts; the turn-around, stick and keyboard wait meanwhile. A press at 1000 ms first aims at
    // 1750 ms, then again every 100 ms or at the next tick after that.
    if ((s_walk.buttons & 7) != GM_WALK_BUTTON_LEFT || !s_walk.leftPressTime)
        return false;
    const uint32_t age = now - s_walk.leftPressTime;
    if (age >= GM_WALK_STEER_START_MS || (s_walk.steering && age >= GM_WALK_STEER_REAIM_MS)) {
        if (!hold) {
            const float screen[2] = {s_walk.steerPoint.x, s_walk.steerPoint.y};
            AgentPoint hit{};
            if (GmWalkSvc().castRay(screen, &hit))
                GmWalkSendDirection(position, Coord2f{hit.x - position.x, hit.y - position.y},
                                    GM_WALK_AIM_DISTANCE, 1.0f, 0.0f, true);
        }
        if (!s_walk.steering)
            GmWalkSvc().camSetMode(GM_CAM_REQUEST_FACING, 1);
        s_walk.steering = 1;
        // Restarted even when the ray missed or hold is on, so the next try comes after the re-aim
        // interval and not on the next tick.
        s_walk.leftPressTime = now;
    }
    return true;
}

// Handles one request: stops any turning, then sends a short step directly away from the camera's
// heading and faces the character that way. A camera looking along (0, 1) gives (0, -1).
void GmWalkTickTurnAround(const AgentPoint& position) {
    s_walk.turnAroundRequested = 0;
    const Coord2f f = GmWalkCameraFacing();
    const Coord2f d{-f.x, -f.y};
    GmWalkSetTurnRate(0.0f);
    GmWalkSendDirection(position, d, GM_WALK_TURN_AROUND_STEP, 1.0f, 0.0f, true);
    const float unit[2] = {d.x, d.y};
    GmWalkSvc().charSetFacing(unit);
}

void GmWalkTickStick(const AgentPoint& position, uint32_t now, bool hold) {
    // The first push goes out at once because lastStickSend is 0; after that the stick is sent at
    // most once per GM_WALK_STICK_SEND_MS.
    const bool due = !s_walk.lastStickSend || now - s_walk.lastStickSend >= GM_WALK_STICK_SEND_MS;
    const bool zero = s_walk.stick.x == 0.0f && s_walk.stick.y == 0.0f;
    if (!hold && due && !zero) {
        GmWalkSendDirection(position, GmWalkStickToWorld(s_walk.stick), GM_WALK_AIM_DISTANCE, 1.0f,
                            0.0f, true);
        s_walk.lastStickSend = now;
    }
    if (!s_walk.stickCamera) {
        GmWalkSetCameraRequest(GM_CAM_REQUEST_STEER, &s_walk.stickCamera, true);
    } else if (zero) {
        // The release is handled here, once, since stickCamera brings the tick back for a stick at
        // zero. Clearing lastStickSend lets the next push send without waiting.
        GmWalkFaceCamera();
        GmWalkSetCameraRequest(GM_CAM_REQUEST_STEER, &s_walk.stickCamera, false);
        GmWalkHalt();
        s_walk.lastStickSend = 0;
    }
}

// Step 6; false when the tick ends early (idle input).
bool GmWalkTickKeyboard(uint32_t agent, const AgentPoint& position, Coord2f facing, float elapsed,
                        uint32_t now, bool hold, bool* moving) {
    const GmWalkServices& svc = GmWalkSvc();
    // With the right button held and no free look, the turn keys count as strafe keys.
    const bool strafingTurns = (s_walk.buttons & GM_WALK_BUTTON_RIGHT) && !svc.camIsFreeLook();
    // v is 1, 0 or -1. Holding the left and right buttons together counts as forward, and adding
    // the backward key then cancels it to 0.
    int32_t v = (s_walk.autoRun || s_walk.forward ||
                 (s_walk.buttons & (GM_WALK_BUTTON_LEFT | GM_WALK_BUTTON_RIGHT)) ==
                     (GM_WALK_BUTTON_LEFT | GM_WALK_BUTTON_RIGHT))
                    ? 1
                    : 0;
    v -= s_walk.backward ? 1 : 0;
    int32_t x = int32_t(s_walk.strafeRight) - int32_t(s_walk.strafeLeft);
    float s = 0.0f;
    if (strafingTurns) {
        x += int32_t(s_walk.turnRight) - int32_t(s_walk.turnLeft);
    } else {
        const float turn = float(int32_t(s_walk.turnLeft) - int32_t(s_walk.turnRight));
        // Turning while walking is taken as is. A turn on the spot needs the character to be at
        // rest and not turn locked. Positive s is a left turn.
        if (v != 0 || x != 0) {
            s = turn;
        } else if (turn != 0.0f) {
            const Coord3f motion = svc.avGetMotion(agent);
            if (motion.x == 0.0f && motion.y == 0.0f && motion.z == 0.0f && !svc.charIsTurnLocked())
                s = turn;
        }
    }
    // The last* tests let one more tick through after the input ends; that tick sends the halt.
    if (v == 0 && x == 0 && s == 0.0f && s_walk.lastForward == 0 && s_walk.lastStrafe == 0 &&
        s_walk.lastTurnInput == 0.0f)
        return false;
    if (s != 0.0f && s_walk.lastTurnInput == 0.0f)
        svc.camClearTurnInput();
    *moving = v != 0 || x != 0 || s != 0.0f;
    // Runs as walking begins: walkCamera goes up at the end of this same tick. The local facing is
    // replaced as well, so the direction worked out below already follows the camera.
    if (!hold && (v != 0 || x != 0) && !s_walk.walkCamera && !svc.camIsFreeLook()) {
        facing = GmWalkCameraFacing();
        const float unit[2] = {facing.x, facing.y};
        svc.charSetFacing(unit);
    }
    // While walking, a turn runs at 42.5% for the first half second, 56.5% up to 0.75 s, 75.2% up
    // to 1 s, then in full. A turn on the spot is at full rate from the start and stays so if
    // walking begins during it.
    if (s == 0.0f) {
        s_walk.turnRamp = 0.0f;
    } else if (v == 0 && x == 0) {
        s_walk.turnRamp = GM_WALK_INF;
    } else {
        if (s_walk.turnRamp < 0.5f)
            s *= 0.425f;
        else if (s_walk.turnRamp < 0.75f)
            s *= 0.565f;
        else if (s_walk.turnRamp < 1.0f)
            s *= 0.752f;
        s_walk.turnRamp += elapsed;
    }
    if (!hold && s != 0.0f) {
        // A full turn rate is 2 pi / 3 radians, or 120 degrees, a second: 0.1 s turns the facing
        // by 12 degrees, or 5.1 in the first ramp step.
        const float angle =
            GmWalkAngle(facing.y, facing.x) + s * elapsed * 2.0f * GM_WALK_PI / 3.0f;
        facing = Coord2f{std::cos(angle), std::sin(angle)};
        const float unit[2] = {facing.x, facing.y};
        svc.charSetFacing(unit);
    }
    const Coord2f a{facing.x * float(v), facing.y * float(v)};
    // The facing turned a quarter to the right: facing (0, 1) with x = 1 gives (1, 0).
    const Coord2f b{facing.y * float(x), -facing.x * float(x)};
    Coord2f direction;
    // Forward counts double in a forward diagonal. Facing (0, 1) with v = 1 and x = 1 gives (1, 2)
    // normalised, about 27 degrees off straight ahead, while v = -1 gives (1, -1), an even 45
    // degrees.
    if (v != 0 && x != 0)
        direction = v > 0 ? GmWalkNormalize(Coord2f{2.0f * a.x + b.x, 2.0f * a.y + b.y})
                          : GmWalkNormalize(Coord2f{a.x + b.x, a.y + b.y});
    else if (v != 0)
        direction = a;
    else
        direction = b;
    if (!hold) {
        const bool turnChanged = s != s_walk.lastTurnRate;
        bool send = false;
        // A change of walk or strafe, or the end of a turn, is sent at once, whatever the age of
        // the last send.
        if (v != s_walk.lastForward || x != s_walk.lastStrafe ||
            (s_walk.lastTurnInput != 0.0f && s == 0.0f)) {
            send = true;
            if (turnChanged)
                GmWalkSetTurnRate(s);
        } else if (v == 0 && x == 0) {
            // Turning on the spot needs just the new rate, with no movement request.
            if (turnChanged)
                GmWalkSetTurnRate(s);
        } else {
            const Coord2f d{s_walk.target.x - position.x, s_walk.target.y - position.y};
            if (turnChanged) {
                GmWalkSetTurnRate(s);
                send = true;
            } else if (d.x * d.x + d.y * d.y < 65536.0f) {
                send = true;
            } else {
                const Coord2f n = GmWalkNormalize(d);
                const Coord2f e{direction.x - n.x, direction.y - n.y};
                // The squared gap between two unit vectors stands for the angle between them:
                // 0.268 is about 30 degrees and 0.0003 about 1. A large drift is therefore sent
                // after 250 ms and a small one after 500 ms.
                const float errSq = e.x * e.x + e.y * e.y;
                const uint32_t age = now - s_walk.lastSend;
                if (age >= 500)
                    send = errSq >= 0.0003f;
                else if (age >= 250)
                    send = errSq >= 0.268f;
            }
        }
        if (send) {
            if (v == 0 && x == 0)
                GmWalkHalt();
            else
                GmWalkSendDirection(position, direction, GM_WALK_AIM_DISTANCE, float(v), float(x),
                                    true);
        } else if ((v != 0 || x != 0) && now - s_walk.lastSend >= 50) {
            // Between full sends, a drift of about 1 degree or more is passed on with send off.
            // Target and lastSend stay as they are, so the checks above still measure from the
            // last full send.
            const Coord2f n = GmWalkNormalize(
                Coord2f{s_walk.target.x - position.x, s_walk.target.y - position.y});
            const Coord2f e{direction.x - n.x, direction.y - n.y};
            if (e.x * e.x + e.y * e.y >= 0.0003f)
                GmWalkSendDirection(position, direction, GM_WALK_AIM_DISTANCE, float(v), float(x),
                                    false);
        }
        if (send || turnChanged)
            s_walk.lastSend = now;
    }
    // Recorded under hold too, so that keys which stay as they were do not look like a change once
    // hold ends. s is stored after the ramp has scaled it.
    s_walk.lastForward = v;
    s_walk.lastStrafe = x;
    s_walk.lastTurnInput = s;
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// Services.

void GmWalkSetServices(const GmWalkServices* services) {
    // Each pointer in the record has to be set, since the controller calls them without a null
    // check.
    s_walkServicesSet = services != nullptr;
    if (services)
        s_walkServices = *services;
}

const GmWalkServices& GmWalkGetDefaultServices() {
    return GM_WALK_DEFAULT_SERVICES;
}

void GmWalkRestoreForTest() {
    s_walk = GmWalkState{};
}

// steerPoint, leftPressTime, lastStickSend and lastSend are not part of this copy.
GmWalkDebugState GmWalkGetDebugState() {
    GmWalkDebugState out{};
    out.playerId = s_walk.playerId;
    out.flags = s_walk.flags;
    out.forward = s_walk.forward;
    out.backward = s_walk.backward;
    out.strafeLeft = s_walk.strafeLeft;
    out.strafeRight = s_walk.strafeRight;
    out.turnLeft = s_walk.turnLeft;
    out.turnRight = s_walk.turnRight;
    out.autoRun = s_walk.autoRun;
    for (uint32_t i = 0; i < GM_WALK_KEYSTATES; ++i)
        out.keyStates[i] = s_walk.keyStates[i];
    out.turnAroundRequested = s_walk.turnAroundRequested;
    out.turnAroundTime = s_walk.turnAroundTime;
    out.turnRamp = s_walk.turnRamp;
    out.walkCamera = s_walk.walkCamera;
    out.stickCamera = s_walk.stickCamera;
    out.steering = s_walk.steering;
    out.stick = s_walk.stick;
    out.buttons = s_walk.buttons;
    out.target = s_walk.target;
    out.lastTurnRate = s_walk.lastTurnRate;
    out.lastForward = s_walk.lastForward;
    out.lastStrafe = s_walk.lastStrafe;
    out.lastTurnInput = s_walk.lastTurnInput;
    return out;
}

// ---------------------------------------------------------------------------
// Lifecycle.

void GmWalkReset() {
    // Clears the inputs and raised camera requests but keeps the player, the flags, the target and
    // the last* values. If the character was walking by key, a later keyboard tick without hold
    // thus sees the change to no input and sends the halt.
    s_walk.forward = s_walk.backward = 0;
    s_walk.strafeLeft = s_walk.strafeRight = 0;
    s_walk.turnLeft = s_walk.turnRight = 0;
    s_walk.autoRun = 0;
    for (uint32_t& state : s_walk.keyStates)
        state = 0;
    s_walk.turnAroundRequested = 0;
    s_walk.turnAroundTime = 0;
    s_walk.steerPoint = Coord2f{0.0f, 0.0f};
    s_walk.buttons = 0;
    s_walk.leftPressTime = 0;
    s_walk.stick = Coord2f{0.0f, 0.0f};
    s_walk.lastStickSend = 0;
    if (s_walk.walkCamera)
        GmWalkSetCameraRequest(GM_CAM_REQUEST_HEADING, &s_walk.walkCamera, false);
    if (s_walk.steering)
        GmWalkSetCameraRequest(GM_CAM_REQUEST_FACING, &s_walk.steering, false);
    if (s_walk.stickCamera)
        GmWalkSetCameraRequest(GM_CAM_REQUEST_STEER, &s_walk.stickCamera, false);
}

void GmWalkShutdown() {
    GmWalkReset();
    s_walk.flags = 0;
    s_walk.playerId = 0;
}

void GmWalkSetPlayer(uint32_t playerId) {
    // The reset drops input meant for the previous player; the double-tap setting survives it.
    // With an id of 0 the tick returns early.
    GmWalkReset();
    s_walk.playerId = playerId;
}

void GmWalkSetDoubleTap(bool on) {
    if (on) {
        s_walk.flags |= GM_WALK_FLAG_DOUBLE_TAP;
        return;
    }
    // Closing the windows keeps a tap made before the switch from pairing with one made after
    // double tap is turned on again. Timers still running are ignored by GmWalkKeyTimer while the
    // flag is off.
    s_walk.flags &= ~GM_WALK_FLAG_DOUBLE_TAP;
    for (uint32_t& state : s_walk.keyStates)
        state = 0;
}

// ---------------------------------------------------------------------------
// Keys.

void GmWalkKeyDown(uint32_t command, bool* handled) {
    const bool doubleTap = s_walk.flags & GM_WALK_FLAG_DOUBLE_TAP;
    *handled = true;
    // In each opposing pair the latest press wins, so both sides are not set at once; GmWalkKeyUp
    // brings the other side back if its key is still down.
    switch (command) {
        case GM_WALK_KEY_STRAFE_LEFT:
            s_walk.strafeLeft = 1;
            s_walk.strafeRight = 0;
            break;
        case GM_WALK_KEY_STRAFE_RIGHT:
            s_walk.strafeRight = 1;
            s_walk.strafeLeft = 0;
            break;
        case GM_WALK_KEY_TURN_LEFT:
            s_walk.turnLeft = 1;
            s_walk.turnRight = 0;
            break;
        case GM_WALK_KEY_TURN_RIGHT:
            s_walk.turnRight = 1;
            s_walk.turnLeft = 0;
            break;
        case GM_WALK_KEY_BACKWARD:
            // A second press inside the window turns the character around and leaves before
            // backward is set.
            if (doubleTap && s_walk.keyStates[2]) {
                GmWalkTurnAround();
                break;
            }
            if (doubleTap) {
                s_walk.keyStates[2] = 1;
                GmWalkSvc().timerAdd(GM_WALK_DOUBLE_TAP_SECONDS, 2);
            }
            s_walk.backward = 1;
            s_walk.autoRun = 0;
            s_walk.forward = 0;
            break;
        case GM_WALK_KEY_FORWARD:
            // The first press walks forward and opens the window, with the slot going from 0 to 1.
            // A second press inside it switches to auto run, and the toggle below takes the slot
            // back to 0, so a third press is a first tap again.
            if (doubleTap && s_walk.keyStates[1]) {
                GmWalkSvc().timerRemove(1);
                s_walk.autoRun = 1;
                s_walk.forward = 0;
            } else {
                if (doubleTap)
                    GmWalkSvc().timerAdd(GM_WALK_DOUBLE_TAP_SECONDS, 1);
                s_walk.forward = 1;
                s_walk.autoRun = 0;
            }
            s_walk.backward = 0;
            if (doubleTap)
                s_walk.keyStates[1] ^= 1;
            break;
        case GM_WALK_KEY_TURN_AROUND:
            GmWalkTurnAround();
            break;
        case GM_WALK_KEY_AUTO_RUN:
            s_walk.backward = 0;
            s_walk.forward = 0;
            s_walk.autoRun ^= 1;
            break;
        default:
            *handled = false;
            return;
    }
    // A movement key takes control back from a held walk. Commands that are not handled return
    // above and leave hold on.
    s_walk.flags &= ~GM_WALK_FLAG_HOLD;
}

void GmWalkKeyUp(uint32_t command, bool* handled) {
    *handled = true;
    switch (command) {
        case GM_WALK_KEY_FORWARD:
            s_walk.forward = 0;
            // Asks the keyboard for the real state of the opposite key. Holding backward, then
            // pressing and releasing forward, goes back to walking backward. Auto run is not
            // touched by a release.
            s_walk.backward = GmWalkIsCommandHeld(GM_WALK_KEY_BACKWARD);
            break;
        case GM_WALK_KEY_BACKWARD:
            s_walk.backward = 0;
            s_walk.forward = GmWalkIsCommandHeld(GM_WALK_KEY_FORWARD);
            break;
        case GM_WALK_KEY_TURN_LEFT:
            s_walk.turnLeft = 0;
            s_walk.turnRight = GmWalkIsCommandHeld(GM_WALK_KEY_TURN_RIGHT);
            break;
        case GM_WALK_KEY_TURN_RIGHT:
            s_walk.turnRight = 0;
            s_walk.turnLeft = GmWalkIsCommandHeld(GM_WALK_KEY_TURN_LEFT);
            break;
        case GM_WALK_KEY_STRAFE_LEFT:
            s_walk.strafeLeft = 0;
            s_walk.strafeRight = GmWalkIsCommandHeld(GM_WALK_KEY_STRAFE_RIGHT);
            break;
        case GM_WALK_KEY_STRAFE_RIGHT:
            s_walk.strafeRight = 0;
            s_walk.strafeLeft = GmWalkIsCommandHeld(GM_WALK_KEY_STRAFE_LEFT);
            break;
        default:
            *handled = false;
            break;
    }
}

void GmWalkKeyTimer(const EventInfo* /*info*/, const void* payload) {
    const auto* timer = static_cast<const EventTimerPayload*>(payload);
    ASSERT_TEXT(timer && timer->userValue < GM_WALK_KEYSTATES, "evt.code < KEYSTATES");
    if (s_walk.flags & GM_WALK_FLAG_DOUBLE_TAP)
        s_walk.keyStates[timer->userValue] = 0;
}

void GmWalkRegisterKeys(FrameId frame) {
    // These are the commands GmWalkKeyDown handles; a new one has to be added in both places.
    static const uint32_t GM_WALK_KEYS[] = {
        GM_WALK_KEY_STRAFE_LEFT, GM_WALK_KEY_STRAFE_RIGHT, GM_WALK_KEY_TURN_LEFT,
        GM_WALK_KEY_TURN_RIGHT,  GM_WALK_KEY_BACKWARD,     GM_WALK_KEY_TURN_AROUND,
        GM_WALK_KEY_FORWARD,     GM_WALK_KEY_AUTO_RUN,
    };
    for (uint32_t key : GM_WALK_KEYS)
        FrameRegisterKey(frame, key, FRAME_KEY_ANY_MODIFIERS);
}

// ---------------------------------------------------------------------------
// The stick.

void GmWalkSetStick(const float vector[2]) {
    Coord2f v{vector[0], vector[1]};
    if (!std::isfinite(v.x) || !std::isfinite(v.y))
        v = Coord2f{0.0f, 0.0f};
    const GmWalkServices& svc = GmWalkSvc();
    s_walk.flags &= ~GM_WALK_FLAG_HOLD;
    s_walk.stick = v;
    // Pulling the stick back past the threshold ends auto run. With a threshold of 0.5, y = -0.6
    // cancels it and y = -0.4 does not.
    if (svc.autorunCancelCos() < -v.y)
        s_walk.autoRun = 0;
    // The camera gets the stick only while the steer request is up, which GmWalkTickStick raises
    // on the first tick of a push.
    if (s_walk.stickCamera)
        svc.camSetStick(v);
    if (v.x == 0.0f && v.y == 0.0f)
        svc.avSetWalkDirection(Coord2f{0.0f, 0.0f});
    else
        svc.avSetWalkDirection(GmWalkStickToWorld(v));
}

// ---------------------------------------------------------------------------
// The mouse.

void GmWalkClickMove(const float screenPoint[2]) {
    if (!s_walk.playerId)
        return;
    // This tick under hold records the keys with auto run already off. Without it, a later
    // keyboard tick would see forward drop from 1 to 0 and halt the walk to the clicked point.
    // Hold is then lifted so that keeping the button down can turn into steering.
    s_walk.flags |= GM_WALK_FLAG_HOLD;
    s_walk.autoRun = 0;
    GmWalkTick(0.0f);
    s_walk.flags &= ~GM_WALK_FLAG_HOLD;
    s_walk.buttons |= GM_WALK_BUTTON_LEFT;
    s_walk.steerPoint = Coord2f{screenPoint[0], screenPoint[1]};
    s_walk.leftPressTime = GmWalkNow();
    s_walk.autoRun = 0;
    s_walk.turnAroundRequested = 0;
    s_walk.turnAroundTime = 0;
    AgentPoint hit{};
    // After a miss the button and press time stay set, so steering can still begin.
    if (!GmWalkSvc().castRay(screenPoint, &hit))
        return;
    const AgentPoint point{hit.x, hit.y, hit.plane, 0};
    GmWalkSvc().avShowTargetCursor(point);
    GmWalkSendPoint(point);
}

void GmWalkMouseDown() {
    if (!s_walk.playerId)
        return;
    s_walk.flags &= ~GM_WALK_FLAG_HOLD;
    s_walk.buttons |= GM_WALK_BUTTON_LEFT;
    s_walk.steerPoint = Coord2f{0.0f, 0.0f};
    // With no press time, steering cannot start until GmWalkMouseMove sets one. Until then the
    // left button can still count towards walking with both buttons.
    s_walk.leftPressTime = 0;
    s_walk.turnAroundRequested = 0;
    s_walk.turnAroundTime = 0;
    s_walk.autoRun = 0;
}

void GmWalkMouseMove(const float screenPoint[2]) {
    const float dx = screenPoint[0] - s_walk.steerPoint.x;
    const float dy = screenPoint[1] - s_walk.steerPoint.y;
    // Moves of less than about 0.03 are ignored without updating steerPoint, so a slow drag adds
    // up until it passes the limit.
    if (dx * dx + dy * dy < 0.001f)
        return;
    s_walk.steerPoint = Coord2f{screenPoint[0], screenPoint[1]};
    if (!(s_walk.buttons & GM_WALK_BUTTON_LEFT))
        return;
    if (!s_walk.leftPressTime)
        s_walk.leftPressTime = GmWalkNow();
    s_walk.flags &= ~GM_WALK_FLAG_HOLD;
    s_walk.autoRun = 0;
}

void GmWalkSetMouseButtons(uint32_t heldMask, bool endHold) {
    // The left bit is kept from the controller's own state and the mask's left bit is ignored; the
    // click, down and up functions own it.
    s_walk.buttons = (s_walk.buttons & GM_WALK_BUTTON_LEFT) |
                     (heldMask & (GM_WALK_BUTTON_MIDDLE | GM_WALK_BUTTON_RIGHT));
    if (endHold)
        s_walk.flags &= ~GM_WALK_FLAG_HOLD;
    else if (GmWalkHold_())
        return;
    // Steering needs the left button alone, so a middle or right button ends it.
    if (s_walk.buttons & ~GM_WALK_BUTTON_LEFT)
        GmWalkEndSteering();
}

void GmWalkMouseUp() {
    s_walk.buttons &= ~GM_WALK_BUTTON_LEFT;
    s_walk.steerPoint = Coord2f{0.0f, 0.0f};
    s_walk.leftPressTime = 0;
    // Ending steering halts the character, which under hold would break off a walk started by
    // GmWalkMoveToPoint.
    if (!GmWalkHold_())
        GmWalkEndSteering();
}

// ---------------------------------------------------------------------------
// Direct calls.

void GmWalkHold() {
    s_walk.flags |= GM_WALK_FLAG_HOLD;
    s_walk.autoRun = 0;
    GmWalkTick(0.0f);
}

void GmWalkCancelAutoRun() {
    s_walk.autoRun = 0;
}

void GmWalkMoveToPoint(const AgentPoint& point) {
    if (!s_walk.playerId)
        return;
    s_walk.flags |= GM_WALK_FLAG_HOLD;
    s_walk.autoRun = 0;
    // The tick comes before the point so that whatever it still sends, such as a waiting
    // turn-around, does not replace the point. Hold stays on, which keeps unchanged keys from
    // overriding the walk.
    GmWalkTick(0.0f);
    GmWalkSendPoint(point);
}

void GmWalkGmGoToScreenPoint(const float screenPoint[2]) {
    if (!s_walk.playerId)
        return;
    AgentPoint hit{};
    // Goes straight to the character client and leaves the remembered target, hold and auto run
    // alone.
    if (GmWalkSvc().castRay(screenPoint, &hit))
        GmWalkSvc().charGmGoToPoint(AgentPoint{hit.x, hit.y, hit.plane, 0});
}

void GmWalkGmGoToMapPoint(uint32_t index) {
    if (!s_walk.playerId)
        return;
    AgentPoint point{};
    if (GmWalkSvc().getMissionPoint(index, &point))
        GmWalkSvc().charGmGoToPoint(AgentPoint{point.x, point.y, 0, 0});
}

// ---------------------------------------------------------------------------
// The tick.

void GmWalkTick(float elapsedSeconds) {
    const GmWalkServices& svc = GmWalkSvc();
    const uint32_t now = GmWalkNow();
    if (!s_walk.playerId)
        return;
    const uint32_t agent = svc.charGetAgent(s_walk.playerId);
    if (!agent || !svc.avIsPresent(agent))
        return;
    AgentPoint position{};
    svc.charGetPosition(agent, &position);
    float f[2] = {0.0f, 0.0f};
    svc.charGetFacing(f);
    const bool hold = GmWalkHold_();
    bool moving = false;
    // One branch runs per tick, in order of priority: mouse steering, turn-around, stick,
    // keyboard. The body is empty because the call in the condition has done the work.
    if (GmWalkTickSteering(position, now, hold)) {
    } else if (s_walk.turnAroundRequested) {
        GmWalkTickTurnAround(position);
    } else if (s_walk.stickCamera || s_walk.stick.x != 0.0f || s_walk.stick.y != 0.0f) {
        GmWalkTickStick(position, now, hold);
    } else if (!GmWalkTickKeyboard(agent, position, Coord2f{f[0], f[1]}, elapsedSeconds, now, hold,
                                   &moving)) {
        // Idle input also skips the camera update below.
        return;
    }
    // Only the keyboard branch sets moving, so in the other branches the walking camera request
    // comes down unless a turn-around is under 500 ms old.
    bool keep = moving;
    if (s_walk.turnAroundTime) {
        if (now - s_walk.turnAroundTime < GM_WALK_TURN_AROUND_CAMERA_MS)
            keep = true;
        else
            s_walk.turnAroundTime = 0;
    }
    // The camera is called on a change only, not every frame.
    if (keep != bool(s_walk.walkCamera))
        GmWalkSetCameraRequest(GM_CAM_REQUEST_HEADING, &s_walk.walkCamera, keep);
}
