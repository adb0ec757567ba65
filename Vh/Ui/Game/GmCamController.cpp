// The camera controllers. See Vh/Ui/Game/GmCamController.h.
#include "Vh/Ui/Game/GmCamController.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapServices.h"
#include "Engine/Text/Text.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharQuest.h"
#include "Vh/Cinematic/Cli/CinematicCli.h"
#include "Vh/Comm/CommCli.h"
#include "Vh/Ui/Game/GmCam.h"
#include "Vh/Ui/UiError.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

namespace {

constexpr float ROTATE_STEP = 0.0013962634f;  // pi / 2250 per pixel
constexpr float CAM_CONTROLLER_TWO_PI = 2.0f * GM_CAM_PI;
constexpr float INPUT_SETTLE = 0.25f;
constexpr float FRAMING_HEIGHT = 0.92f;
constexpr float FRAMING_HEIGHT_LOW = 0.33f;
constexpr uint32_t CHAR_FLAG_LOW_FRAMING = 0x2000;
constexpr uint32_t CLIENT_FEATURE_CAMERA_FOLLOWS_PLAYER = 0;
constexpr float FOLLOW_MIN = 25.0f;
constexpr float FOLLOW_MAX = 900.0f;
constexpr float FIRST_PERSON_MIN = 1.0f;
constexpr float FIRST_PERSON_MAX = 2.0f;
constexpr float FIRST_PERSON_EXIT = 2.0f;
constexpr float SLOW_ZOOM_DISTANCE = 275.0f;
constexpr float SLOW_ZOOM_RATE = 5.0f;
constexpr float SLOW_ZOOM_IDLE = 60.0f;
constexpr uint32_t STATUS_GROUNDED = 0x10;
constexpr float ORBIT_RATE = 0.04f;
constexpr float ORBIT_HEIGHT_RATE = 100.0f;
constexpr float FREE_TURN_STEP = 0.0008726647f;  // pi / 3600
constexpr uint32_t FREE_MOVE_BITS = 0x3f;
constexpr uint32_t FREE_TURN_BITS = 0x780;
constexpr uint32_t FREE_PRINT_BIT = 0x40;
constexpr uint32_t FREE_PRINT_CHANNEL = 10;
constexpr float RAD_TO_DEG = 57.295776f;
constexpr float WATCH_RAISE = 100.0f;
constexpr uint32_t OVERVIEW_FILTER = 136;
constexpr float OVERVIEW_GROUP_RADIUS = 168.0f;
constexpr uint32_t PAIR_FILTER_TEAM = 128;
constexpr uint32_t PAIR_FILTER_ANY = 8;
constexpr uint32_t PAIR_TEAM_TOKEN = 0x6e6f6e63;

// The shared tunables.
float s_variantAMin = 400.0f;
float s_variantAMax = 550.0f;
float s_variantALift = -180.0f;
float s_variantAAhead = 150.0f;
float s_variantBLift = -80.0f;
float s_pairAngle = -0.2007129f;
float s_pairMin = 600.0f;
float s_pairMax = 800.0f;
float s_freeFov = 1.3089969f;
float s_freeSpeedFactor = 1.0f;

// The first-person state.
uint32_t s_firstPerson = 0;
float s_zoomOutAccumulator = 0.0f;

// The free-fly key word.
uint32_t s_freeKeys = 0;

struct FreeKey {
    uint32_t code;
    uint32_t bit;
    uint32_t opposite;
};
constexpr FreeKey FREE_KEY_TABLE[GM_CAM_FREE_KEYS] = {
    {87, 0x1, 0x2},     {83, 0x2, 0x1},     {65, 0x4, 0x8},         {68, 0x8, 0x4},
    {27, 0x10, 0x20},   {26, 0x20, 0x10},   {81, 0x80, 0x100},      {69, 0x100, 0x80},
    {50, 0x200, 0x400}, {90, 0x400, 0x200}, {0, FREE_PRINT_BIT, 0}, {7, 0, 0},
    {8, 0, 0},
};
constexpr uint32_t FREE_KEY_SLOWER = 7;
constexpr uint32_t FREE_KEY_FASTER = 8;
constexpr float FREE_SPEED_STEP = 0.75f;

void StepCinematicFromClient(float seconds, GmCamCinematicFrame* frame) {
    CinematicCamera camera{};
    CinematicCliUpdate(seconds, &camera);
    for (int i = 0; i < 3; ++i) {
        frame->eye[i] = camera.position[i];
        frame->lookAt[i] = camera.lookAt[i];
    }
    frame->fov = camera.fov;
    frame->flags = camera.flags;
}
GmCamCinematicProc s_cinematicProc = StepCinematicFromClient;

float CamControllerClamp01(float v) {
    return std::clamp(v, 0.0f, 1.0f);
}

// Shows one line of plain text in the chat log as a literal coded text
// (the literal string with the line as its text parameter).
void ShowLiteral(uint32_t channel, const char* line) {
    char16_t wide[256];
    size_t n = 0;
    for (const char* c = line; *c && n + 1 < sizeof(wide) / sizeof(wide[0]); ++c)
        wide[n++] = char16_t(static_cast<unsigned char>(*c));
    wide[n] = 0;
    CommCliShowCodedText(channel,
                         TextEncodeFormat(UI_TEXT_LITERAL, {TextStr(TEXT_PARAM_STR1, wide)}));
}

// What the camera reads of an agent view.
struct AgentInfo {
    Coord3f position;
    Coord2f facing;
    float height;
};

bool ReadAgent(uint32_t agent, AgentInfo* out) {
    AvVec3 position{};
    if (!agent || !AvValidate(agent) || !AvAgentGetPosition(agent, &position))
        return false;
    AvVec2 facing{1.0f, 0.0f};
    AvAgentGetFacing(agent, &facing);
    const float height = AvAgentGetHeight(agent);
    out->position = Coord3f{position.x, position.y, position.z};
    out->facing = Coord2f{facing.x, facing.y};
    out->height = std::isfinite(height) ? height : 0.0f;
    return true;
}

Coord2f HeadingVector() {
    float heading[2];
    CharCliGetHeading(heading);
    return Coord2f{heading[0], heading[1]};
}

// Keyboard movement follows the camera; before the first step the target
// yaw is still unset and there is nothing to follow.
void SetHeadingToYaw(const CGmCamState& state) {
    if (std::isfinite(state.targetYaw))
        CharCliSetHeading(std::cos(state.targetYaw), std::sin(state.targetYaw));
}

void SetYawPersistent(CGmCamState* state, float angle) {
    state->targetYaw = angle;
    if (state->flags & GM_CAM_FLAG_PERSIST)
        state->persistentAngle = angle;
}

// The follow family's start: persist, the persistent yaw and distance.
void TakePersistent(CGmCamState* state) {
    state->flags |= GM_CAM_FLAG_PERSIST;
    state->targetYaw = state->persistentAngle;
    state->targetDistance = state->persistentDistance;
    state->NormalizeYaw();
}

bool InputSettled(const CGmCamState& state) {
    return state.timers[GM_CAM_TIMER_USER] >= INPUT_SETTLE &&
           state.timers[GM_CAM_TIMER_RESET] >= INPUT_SETTLE;
}

bool MovementIsLatest(const CGmCamState& state) {
    const float move = state.timers[GM_CAM_TIMER_MOVE];
    return move < state.timers[GM_CAM_TIMER_USER] && move < state.timers[GM_CAM_TIMER_CLICK_MOVE];
}

Coord3f Framing(const AgentInfo& agent, bool variantA, bool variantB, float k) {
    const Coord3f& p = agent.position;
    if (variantA)
        return Coord3f{p.x + s_variantAAhead * agent.facing.x,
                       p.y + s_variantAAhead * agent.facing.y, p.z + s_variantALift};
    if (variantB)
        return Coord3f{p.x, p.y, p.z + s_variantBLift};
    return Coord3f{p.x, p.y, p.z - k * agent.height};
}

void SetLimits(CGmCamState* state, float minimum, float maximum) {
    state->minDistance = minimum;
    state->maxDistance = maximum;
}

void FollowLimits(CGmCamState* state, bool variantA) {
    if (variantA)
        SetLimits(state, s_variantAMin, s_variantAMax);
    else
        SetLimits(state, FOLLOW_MIN, FOLLOW_MAX);
}

void FamilyLimits(CGmCamState* state, bool variantA) {
    if (s_firstPerson)
        SetLimits(state, FIRST_PERSON_MIN, FIRST_PERSON_MAX);
    else
        FollowLimits(state, variantA);
}

void ViewYawLimits(CGmCamState* state, bool variantA) {
    const float angle = state->ViewAngle();
    SetYawPersistent(state, angle);
    state->yaw = angle;
    FollowLimits(state, variantA);
}

// Turns towards the second agent; false when either is not live.
bool FaceSecond(CGmCamState* state, const AgentInfo& self, uint32_t second, float* tension) {
    AgentInfo other{};
    if (!second || !ReadAgent(second, &other))
        return false;
    SetYawPersistent(
        state, std::atan2(other.position.y - self.position.y, other.position.x - self.position.x));
    state->NormalizeYaw();
    *tension = 3.0f;
    return true;
}

// First person: more than two notches out leave it (one notch out), fewer
// drain at 0.5 a second.
void FirstPersonExit(CGmCamController* controller, CGmCamState* state, float dt) {
    if (!s_firstPerson)
        return;
    if (s_zoomOutAccumulator > FIRST_PERSON_EXIT) {
        s_firstPerson = 0;
        s_zoomOutAccumulator = 0.0f;
        controller->Zoom(state, -1.0f);
    } else if (s_zoomOutAccumulator > 0.0f) {
        s_zoomOutAccumulator = std::max(s_zoomOutAccumulator - dt / 2.0f, 0.0f);
    }
}

void SlowZoomIn(CGmCamState* state, float dt) {
    if (state->timers[GM_CAM_TIMER_AGENT_CLICK] >= SLOW_ZOOM_IDLE &&
        state->timers[GM_CAM_TIMER_CLICK_MOVE] >= SLOW_ZOOM_IDLE &&
        state->timers[GM_CAM_TIMER_ZOOM] == GM_CAM_UNSET &&
        state->targetDistance > SLOW_ZOOM_DISTANCE)
        state->ChangeDistance(
            std::max(-dt * SLOW_ZOOM_RATE, SLOW_ZOOM_DISTANCE - state->targetDistance), false);
}

void DefaultZoom(CGmCamState* state, float delta) {
    if (delta == 0.0f)
        return;
    state->targetDistance = std::clamp(state->targetDistance - delta * GM_CAM_ZOOM_STEP,
                                       state->minDistance, state->maxDistance);
    if (state->flags & GM_CAM_FLAG_PERSIST)
        state->persistentDistance = state->targetDistance;
    state->distance = state->targetDistance;
    state->timers[GM_CAM_TIMER_ZOOM] = 0.0f;
}

void TurnBy(CGmCamState* state, const Coord2f& v, bool snap) {
    const float k = -ROTATE_STEP * GmCamGetRotationSpeed();
    if (v.x != 0.0f)
        state->TurnYaw(v.x * k, snap);
    if (v.y != 0.0f)
        state->TurnPitch(v.y * k, snap);
}

void DefaultRotate(CGmCamState* state, uint32_t source, const Coord2f& v) {
    if (source & GM_CAM_ROTATE_DELTAS) {
        TurnBy(state, v, true);
    } else if (source & GM_CAM_ROTATE_ZOOM_STICK) {
        const float c = v.y;
        if (c == 0.0f)
            return;
        const float k =
            c > 0.0f ? std::max(0.2f, std::min(1.0f, (state->targetDistance - 25.0f) / 375.0f))
                     : 1.0f;
        state->ChangeDistance(-c * 750.0f * k, true);
        state->timers[GM_CAM_TIMER_ZOOM] = 0.0f;
    }
}

void HeadingRotate(CGmCamState* state, uint32_t source, const Coord2f& v) {
    DefaultRotate(state, source, v);
    if (!(state->flags & GM_CAM_FLAG_FREE_LOOK))
        SetHeadingToYaw(*state);
}

// The controllers of the follow family track the two framing variants.
class CGmCamVariants : public CGmCamController {
public:
    void AddTracked(uint32_t type) override {
        SetVariant(type, 1);
    }
    void RemoveTracked(uint32_t type) override {
        SetVariant(type, 0);
    }

protected:
    // First person takes no zoom but notches out, which it accumulates;
    // true when the zoom was taken so.
    static bool FirstPersonZoom(float delta) {
        if (!s_firstPerson)
            return false;
        if (delta < 0.0f)
            s_zoomOutAccumulator += -delta;
        return true;
    }

    uint32_t m_variantA = 0;
    uint32_t m_variantB = 0;

private:
    void SetVariant(uint32_t type, uint32_t on) {
        if (type == GM_CAM_TRACK_VARIANT_A)
            m_variantA = on;
        else if (type == GM_CAM_TRACK_VARIANT_B)
            m_variantB = on;
    }
};

// --- Follow (kind 0) ---

class CGmCamFollow final : public CGmCamVariants {
public:
    CGmCamFollow(CGmCamState* state, uint32_t second) : m_second(second) {
        TakePersistent(state);
        if (InputSettled(*state))
            state->FaceDirection(HeadingVector());
    }
    bool Update(CGmCamState* state, float dt, uint32_t agent) override {
        AgentInfo self{};
        if (!ReadAgent(agent, &self))
            return false;
        FirstPersonExit(this, state, dt);
        const float k =
            AvCharGetFlags(agent) & CHAR_FLAG_LOW_FRAMING ? FRAMING_HEIGHT_LOW : FRAMING_HEIGHT;
        const Coord3f at = Framing(self, m_variantA, m_variantB, k);
        float tension = 6.0f;
        if (!FaceSecond(state, self, m_second, &tension)) {
            if (MovementIsLatest(*state)) {
                m_aligned = m_aligned || state->IsFacingHeading();
                if (m_aligned)
                    CharCliSetHeading(self.facing.x, self.facing.y);
                if (CharCliTurnedRecently())
                    state->FaceDirection(self.facing);
            } else {
                m_aligned = state->IsFacingHeading();
            }
        }
        if (ClientFeatureIsEnabled(CLIENT_FEATURE_CAMERA_FOLLOWS_PLAYER))
            state->FaceDirection(self.facing);
        FamilyLimits(state, m_variantA);
        state->Step(dt, tension, at, self.facing, GmCamGetFov());
        return true;
    }
    void Deactivate(CGmCamState* state) override {
        FollowLimits(state, m_variantA);
    }
    void Rotate(CGmCamState* state, uint32_t source, const Coord2f& v) override {
        HeadingRotate(state, source, v);
    }
    // First-person zoom: in first person only notches out count.
    void Zoom(CGmCamState* state, float delta) override {
        if (FirstPersonZoom(delta))
            return;
        DefaultZoom(state, delta);
        SetHeadingToYaw(*state);
        if (state->targetDistance == GM_CAM_FIRST_PERSON_DISTANCE)
            s_firstPerson = 1;
    }

private:
    uint32_t m_second;
    uint32_t m_aligned = 1;
};

// --- Cinematic (kind 1) ---

void GlideAround(GmCamSmoothed* point, const Coord3f& target, const Coord3f& pivot, float dt) {
    const float dx = point->last.x - target.x;
    const float dy = point->last.y - target.y;
    const float dz = point->last.z - target.z;
    if (!point->IsSet() || !(dx * dx + dy * dy + dz * dz < GM_CAM_FAR_SNAP * GM_CAM_FAR_SNAP)) {
        point->current = target;
        point->last = target;
        return;
    }
    point->last = target;
    const auto polar = [&pivot](const Coord3f& p, float* distance, float* yaw, float* pitch) {
        const Coord3f d{p.x - pivot.x, p.y - pivot.y, p.z - pivot.z};
        *distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        *yaw = std::atan2(d.y, d.x);
        *pitch = *distance > 0.0f ? std::asin(std::clamp(d.z / *distance, -1.0f, 1.0f)) : 0.0f;
    };
    float cd = 0, cy = 0, cp = 0, td = 0, ty = 0, tp = 0;
    polar(point->current, &cd, &cy, &cp);
    polar(target, &td, &ty, &tp);
    if (ty - cy > GM_CAM_PI)
        ty -= CAM_CONTROLLER_TWO_PI;
    else if (cy - ty > GM_CAM_PI)
        ty += CAM_CONTROLLER_TWO_PI;
    const float k = CamControllerClamp01(dt * 10.0f);
    const float d = cd + k * (td - cd);
    const float yaw = cy + k * (ty - cy);
    const float pitch = cp + k * (tp - cp);
    point->current =
        Coord3f{pivot.x + d * std::cos(yaw) * std::cos(pitch),
                pivot.y + d * std::sin(yaw) * std::cos(pitch), pivot.z + d * std::sin(pitch)};
}

class CGmCamCinematic final : public CGmCamController {
public:
    bool Update(CGmCamState* state, float dt, uint32_t /*agent*/) override {
        GmCamCinematicFrame frame{};
        s_cinematicProc(dt, &frame);
        float fov = frame.fov;
        if (!std::isfinite(fov) || fov == 0.0f) {
            if (!m_loggedFov)
                LogMsg(LOG_ERROR,
                       "Camera: cinematic field of view %g refused; the previous one stays",
                       double(fov));
            m_loggedFov = true;
            fov = state->targetFov;
        }
        const Coord3f eye{frame.eye[0], frame.eye[1], frame.eye[2]};
        const Coord3f at{frame.lookAt[0], frame.lookAt[1], frame.lookAt[2]};
        const Coord3f behind{2.0f * at.x - eye.x, 2.0f * at.y - eye.y, eye.z};
        if (frame.flags & 0x2) {
            GlideAround(&state->eye, eye, at, dt);
            GlideAround(&state->behind, behind, at, dt);
            state->lookAt.Smooth(dt, GM_CAM_UNSET, 10.0f, at, true);
            state->targetFov = fov;
            state->fov += CamControllerClamp01(dt * 10.0f) * (fov - state->fov);
        } else {
            state->eye.current = state->eye.last = eye;
            state->behind.current = state->behind.last = behind;
            state->lookAt.current = state->lookAt.last = at;
            state->fov = state->targetFov = fov;
        }
        // Dropping the request replaces (deletes) this controller: nothing
        // of it is touched afterwards.
        if (frame.flags & 0x1)
            GmCamSetMode(GM_CAM_REQUEST_CINEMATIC, 0);
        return true;
    }
    void Rotate(CGmCamState* /*state*/, uint32_t /*source*/, const Coord2f& /*v*/) override {}

private:
    bool m_loggedFov = false;
};

// --- Orbit (kind 2) ---

class CGmCamOrbit final : public CGmCamController {
public:
    CGmCamOrbit(CGmCamState* state, uint32_t agent) {
        const float view = state->ViewAngle();
        AvVec2 facing{1.0f, 0.0f};
        AvAgentGetFacing(agent, &facing);
        m_facingYaw = std::atan2(facing.y, facing.x);
        m_sign = (view < m_facingYaw) == (std::fabs(m_facingYaw - view) < GM_CAM_PI) ? 1.0f : -1.0f;
        state->minDistance = 150.0f;
        state->flags &= ~GM_CAM_FLAG_PERSIST;
        state->nearPitch = GM_CAM_PI / 12.0f;
        state->farPitch = GM_CAM_PI / 4.0f;
        state->nearDistance = 150.0f;
        state->farDistance = 700.0f;
        state->pitchMode = 0;
        state->targetHeight = 0.0f;
        state->targetYaw = view;
        state->targetDistance = 700.0f;
        state->NormalizeYaw();
    }
    bool Update(CGmCamState* state, float dt, uint32_t agent) override {
        AgentInfo self{};
        if (!ReadAgent(agent, &self))
            return false;
        if (m_orbiting != 0.0f)
            state->TurnYaw(m_sign * dt * ORBIT_RATE, false);
        const float wanted =
            AvAgentGetStatus(agent) & STATUS_GROUNDED ? 0.0f : -FRAMING_HEIGHT * self.height;
        const float step = dt * ORBIT_HEIGHT_RATE;
        m_height += std::clamp(wanted - m_height, -step, step);
        state->targetHeight = m_height;
        state->Step(dt, 0.2f, self.position, self.facing, GmCamGetFov());
        return true;
    }
    void Deactivate(CGmCamState* state) override {
        state->minDistance = FOLLOW_MIN;
    }
    void Rotate(CGmCamState* state, uint32_t source, const Coord2f& v) override {
        Stop(state);
        DefaultRotate(state, source, v);
    }
    void Zoom(CGmCamState* state, float delta) override {
        Stop(state);
        DefaultZoom(state, delta);
    }

private:
    void Stop(CGmCamState* state) {
        m_orbiting = 0.0f;
        if (state->pitchMode == 0)
            state->pitchMode = 1;
    }

    float m_facingYaw = 0.0f;
    float m_sign = 1.0f;
    float m_orbiting = 1.0f;
    float m_height = 0.0f;
};

// --- Free fly (kind 3) ---

class CGmCamFree final : public CGmCamController {
public:
    CGmCamFree(CGmCamState* state, uint32_t agent) {
        m_position = state->eye.current;
        AgentInfo self{};
        if (!std::isfinite(m_position.x) && ReadAgent(agent, &self))
            m_position = self.position;
        if (!std::isfinite(m_position.x) || !std::isfinite(m_position.y) ||
            !std::isfinite(m_position.z))
            m_position = Coord3f{0.0f, 0.0f, -100.0f};
        state->flags |= GM_CAM_FLAG_PERSIST;
        state->targetHeight = 0.0f;
        state->targetYaw = state->persistentAngle;
        state->targetDistance = state->persistentDistance;
        state->NormalizeYaw();
        state->flags |= GM_CAM_FLAG_NO_CLIP | GM_CAM_FLAG_NO_TERRAIN;
        if (MapIsCreated())
            MapSetTerrainBudget(1);
    }
    bool Update(CGmCamState* state, float dt, uint32_t agent) override {
        if (!AvValidate(agent))
            return false;
        const uint32_t keys = s_freeKeys;
        const float turn = m_turnSpeed * FREE_TURN_STEP * dt;
        if (keys & 0x80)
            state->TurnYaw(turn, true);
        if (keys & 0x100)
            state->TurnYaw(-turn, true);
        if (keys & 0x200)
            state->TurnPitch(turn, true);
        if (keys & 0x400)
            state->TurnPitch(-turn, true);
        Coord3f v{state->lookAt.current.x - state->eye.current.x,
                  state->lookAt.current.y - state->eye.current.y,
                  state->lookAt.current.z - state->eye.current.z};
        const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        if (len > 0.0f && std::isfinite(len))
            v = Coord3f{v.x / len, v.y / len, v.z / len};
        else
            v = Coord3f{0.0f, 0.0f, 0.0f};
        const float s = m_moveSpeed * dt;
        if (keys & 0x1)
            Move(v.x * s, v.y * s, v.z * s);
        if (keys & 0x2)
            Move(-v.x * s, -v.y * s, -v.z * s);
        if (keys & 0x4)
            Move(-v.y * s, v.x * s, 0.0f);
        if (keys & 0x8)
            Move(v.y * s, -v.x * s, 0.0f);
        if (keys & 0x10)
            m_position.z -= 0.2f * s;
        if (keys & 0x20)
            m_position.z += 0.2f * s;
        const float f = s_freeSpeedFactor;
        m_moveSpeed = keys & FREE_MOVE_BITS ? std::min(m_moveSpeed + f * dt * 1750.0f, f * 5000.0f)
                                            : std::max(m_moveSpeed - f * dt * 3500.0f, f * 50.0f);
        m_turnSpeed = keys & FREE_TURN_BITS ? std::min(m_turnSpeed + f * dt * 1750.0f, f * 5000.0f)
                                            : std::max(m_turnSpeed - f * dt * 3500.0f, f * 50.0f);
        SetLimits(state, FOLLOW_MIN, FOLLOW_MAX);
        if (keys & FREE_PRINT_BIT) {
            if (!m_printed)
                Print(*state);
            m_printed = 1;
        } else {
            m_printed = 0;
        }
        state->Step(dt, 6.0f, m_position, Coord2f{1.0f, 0.0f}, s_freeFov);
        return true;
    }
    void Deactivate(CGmCamState* state) override {
        if (MapIsCreated())
            MapSetTerrainBudget(0);
        state->flags &= ~(GM_CAM_FLAG_NO_CLIP | GM_CAM_FLAG_NO_TERRAIN);
    }
    void Rotate(CGmCamState* state, uint32_t source, const Coord2f& v) override {
        HeadingRotate(state, source, v);
    }
    void Zoom(CGmCamState* state, float delta) override {
        DefaultZoom(state, delta);
        SetHeadingToYaw(*state);
    }

private:
    void Move(float x, float y, float z) {
        m_position.x += x;
        m_position.y += y;
        m_position.z += z;
    }
    static void Print(const CGmCamState& state) {
        const Coord3f& at = state.lookAt.current;
        const Coord3f& eye = state.eye.current;
        const Coord3f d{at.x - eye.x, at.y - eye.y, at.z - eye.z};
        const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        float yaw = (std::atan2(d.y, d.x) - GM_CAM_PI) * RAD_TO_DEG;
        if (yaw < 0.0f)
            yaw += 360.0f;
        const float pitch = distance > 0.0f
                                ? std::asin(std::clamp(d.z / distance, -1.0f, 1.0f)) * RAD_TO_DEG
                                : 0.0f;
        char line[256];
        std::snprintf(line, sizeof(line),
                      "TargetPos: (%.0f, %.0f, %.0f)    CameraPos: (%.0f, %0.f, %0.f)    Angle: "
                      "(%.0f, %.0f)    ViewDistance: (%.0f)    Fov: (%.0f)",
                      double(at.x), double(at.y), double(at.z), double(eye.x), double(eye.y),
                      double(eye.z), double(yaw), double(pitch), double(distance),
                      double(state.fov * RAD_TO_DEG));
        ShowLiteral(FREE_PRINT_CHANNEL, line);
    }

    Coord3f m_position{};
    float m_moveSpeed = 50.0f;
    float m_turnSpeed = 50.0f;
    uint32_t m_printed = 0;
};

// --- Steer (kind 4) ---

class CGmCamSteer final : public CGmCamVariants {
public:
    CGmCamSteer(CGmCamState* state, uint32_t second) : m_second(second) {
        TakePersistent(state);
        m_hold = Holding(*state);
    }
    bool Update(CGmCamState* state, float dt, uint32_t agent) override {
        AgentInfo self{};
        if (!ReadAgent(agent, &self))
            return false;
        const Coord3f at = Framing(self, m_variantA, m_variantB, FRAMING_HEIGHT);
        float tension = 0.7f;
        if (!FaceSecond(state, self, m_second, &tension)) {
            const bool hold =
                Holding(*state) || m_direction.y < m_backward || m_direction.y > m_forward;
            if (hold) {
                if (!m_hold) {
                    const float angle = state->ViewAngle();
                    SetYawPersistent(state, angle);
                    state->yaw = angle;
                }
                tension = 8.0f;
            } else {
                state->FaceDirection(self.facing);
            }
            m_hold = hold;
        }
        FamilyLimits(state, m_variantA);
        state->Step(dt, tension, at, self.facing, GmCamGetFov());
        return true;
    }
    void Deactivate(CGmCamState* state) override {
        ViewYawLimits(state, m_variantA);
    }
    void SetDirection(const Coord2f& v) override {
        const float len = std::sqrt(v.x * v.x + v.y * v.y);
        m_direction =
            len > 0.0f && std::isfinite(len) ? Coord2f{v.x / len, v.y / len} : Coord2f{0.0f, 0.0f};
    }
    // Locked rotate: yaw and pitch turn as by mouse deltas, without snapping.
    void Rotate(CGmCamState* state, uint32_t /*source*/, const Coord2f& v) override {
        if (!m_second)
            TurnBy(state, v, false);
    }
    void Zoom(CGmCamState* /*state*/, float /*delta*/) override {}

private:
    static bool Holding(const CGmCamState& state) {
        return state.timers[GM_CAM_TIMER_USER] < 1.0f || state.timers[GM_CAM_TIMER_RESET] < 1.0f;
    }

    uint32_t m_second;
    uint32_t m_hold = 0;
    float m_forward = 0.9659258f;    // cos(pi / 12)
    float m_backward = -0.8660254f;  // -cos(pi / 6)
    Coord2f m_direction{0.0f, 0.0f};
};

// --- Heading (kind 5) and facing (kind 6) ---

class CGmCamHeading final : public CGmCamVariants {
public:
    explicit CGmCamHeading(CGmCamState* state) {
        TakePersistent(state);
    }
    bool Update(CGmCamState* state, float dt, uint32_t agent) override {
        AgentInfo self{};
        if (!ReadAgent(agent, &self))
            return false;
        FirstPersonExit(this, state, dt);
        const Coord3f at = Framing(self, m_variantA, m_variantB, FRAMING_HEIGHT);
        const Coord2f heading = HeadingVector();
        if (InputSettled(*state) && !(state->flags & GM_CAM_FLAG_FREE_LOOK))
            state->FaceDirection(heading);
        SlowZoomIn(state, dt);
        FamilyLimits(state, m_variantA);
        state->Step(dt, 8.0f, at, heading, GmCamGetFov());
        return true;
    }
    void Deactivate(CGmCamState* state) override {
        FollowLimits(state, m_variantA);
    }
    void Rotate(CGmCamState* state, uint32_t source, const Coord2f& v) override {
        HeadingRotate(state, source, v);
    }
    // First-person accumulate: in first person only notches out count.
    void Zoom(CGmCamState* state, float delta) override {
        if (FirstPersonZoom(delta))
            return;
        DefaultZoom(state, delta);
    }
};

class CGmCamFacing final : public CGmCamVariants {
public:
    explicit CGmCamFacing(CGmCamState* state) {
        TakePersistent(state);
    }
    bool Update(CGmCamState* state, float dt, uint32_t agent) override {
        AgentInfo self{};
        if (!ReadAgent(agent, &self))
            return false;
        const Coord3f at = Framing(self, m_variantA, m_variantB, FRAMING_HEIGHT);
        if (InputSettled(*state))
            state->FaceDirection(self.facing);
        SlowZoomIn(state, dt);
        FamilyLimits(state, m_variantA);
        state->Step(dt, 0.8f, at, self.facing, GmCamGetFov());
        return true;
    }
    void Deactivate(CGmCamState* state) override {
        ViewYawLimits(state, m_variantA);
    }
    void Rotate(CGmCamState* /*state*/, uint32_t /*source*/, const Coord2f& /*v*/) override {}
    void Zoom(CGmCamState* /*state*/, float /*delta*/) override {}
};

// --- Watch (kind 7) and overview (kind 8) ---

struct WatchSetup {
    float maxDistance;
    float minDistance;
    float nearPitch;
    float farPitch;
    float targetDistance;
};
constexpr WatchSetup WATCH_SETUP = {1400.0f, 150.0f, GM_CAM_PI / 12.0f, GM_CAM_PI / 5.0f, 700.0f};
constexpr WatchSetup OVERVIEW_SETUP = {2250.0f, 500.0f, GM_CAM_PI / 8.0f, GM_CAM_PI / 4.0f, 500.0f};

class CGmCamWatch : public CGmCamController {
public:
    CGmCamWatch(CGmCamState* state, uint32_t agent, uint32_t marker, const WatchSetup& setup)
        : m_agent(agent) {
        SetLimits(state, setup.minDistance, setup.maxDistance);
        state->flags |= GM_CAM_FLAG_NO_CLIP | GM_CAM_FLAG_HIGH;
        if (state->flags & GM_CAM_FLAG_PERSIST) {
            state->flags &= ~GM_CAM_FLAG_PERSIST;
            state->nearPitch = setup.nearPitch;
            state->farPitch = setup.farPitch;
            state->nearDistance = setup.minDistance;
            state->farDistance = setup.maxDistance;
            state->pitchMode = 0;
            state->targetHeight = 0.0f;
            state->targetYaw = state->ViewAngle();
            state->targetDistance = setup.targetDistance;
            state->NormalizeYaw();
        }
        m_look = state->lookAt;
        AgentInfo self{};
        if (ReadAgent(agent, &self)) {
            m_target = self.position;
        } else if (!agent) {
            CharMarkerView view{};
            if (CharCliMarkerGet(marker, &view)) {
                const float ground = MapQueryAltitude(view.point.x, view.point.y, 0);
                m_target =
                    Coord3f{view.point.x, view.point.y, std::isfinite(ground) ? ground : 0.0f};
            } else {
                LogMsg(LOG_ERROR, "Camera: watched marker %u not found", marker);
                if (state->lookAt.IsSet())
                    m_target = state->lookAt.current;
                m_target.z += WATCH_RAISE;
            }
        }
        m_target.z -= WATCH_RAISE;
        if (!state->lookAt.IsSet()) {
            m_look.current = m_target;
            m_look.last = m_target;
        }
    }
    bool Update(CGmCamState* state, float dt, uint32_t agent) override {
        ASSERT_TEXT(agent == m_agent, "agent == m_agent");
        m_look.Smooth(dt, GM_CAM_UNSET, 2.5f, Base(), false);
        state->Step(dt, 6.0f, m_look.current, Coord2f{0.0f, 1.0f}, GmCamGetFov());
        return true;
    }
    void Deactivate(CGmCamState* state) override {
        state->flags &= ~(GM_CAM_FLAG_NO_CLIP | GM_CAM_FLAG_HIGH);
        SetLimits(state, FOLLOW_MIN, FOLLOW_MAX);
    }

protected:
    // The agent's position raised by 100, or the stored target.
    Coord3f Base() const {
        AgentInfo self{};
        if (ReadAgent(m_agent, &self))
            return Coord3f{self.position.x, self.position.y, self.position.z - WATCH_RAISE};
        return m_target;
    }

    uint32_t m_agent;
    GmCamSmoothed m_look;
    Coord3f m_target{0.0f, 0.0f, 0.0f};
};

class CGmCamOverview final : public CGmCamWatch {
public:
    CGmCamOverview(CGmCamState* state, uint32_t agent, uint32_t marker)
        : CGmCamWatch(state, agent, marker, OVERVIEW_SETUP), m_agents(64) {}
    bool Update(CGmCamState* state, float dt, uint32_t agent) override {
        ASSERT_TEXT(agent == m_agent, "agent == m_agent");
        AgentInfo self{};
        Coord3f base = m_target;
        if (ReadAgent(m_agent, &self))
            base = self.position;
        Coord3f g = Centroid(base, 0.0f, OVERVIEW_GROUP_RADIUS, 0);
        if (g.x != m_look.last.x || g.y != m_look.last.y || g.z != m_look.last.z)
            g.z -= WATCH_RAISE;
        const Coord3f o = Centroid(base, 1000.0f, 2000.0f, AvAgentGetTeamToken(m_agent));
        Coord2f u{0.0f, 0.0f};
        if (std::hypot(o.x - g.x, o.y - g.y) > 1000.0f) {
            const float quarter = GM_CAM_PI / 4.0f;
            const float angle = std::round(std::atan2(o.y - g.y, o.x - g.x) / quarter) * quarter;
            u = Coord2f{std::cos(angle), std::sin(angle)};
        }
        const Coord3f& eye = state->eye.current;
        const float wantedYaw =
            GmCamAngleOf(g.x + 600.0f * u.x - eye.x, g.y + 600.0f * u.y - eye.y);
        const Coord3f fromG{m_look.current.x - g.x, m_look.current.y - g.y, m_look.current.z - g.z};
        const float lookSq = fromG.x * fromG.x + fromG.y * fromG.y + fromG.z * fromG.z;
        const float wantedDistance = !(lookSq < 2000.0f * 2000.0f) ? 2250.0f : 500.0f;
        const float wantedPitch = state->PitchFromDistance(wantedDistance);
        float diff = GmCamWrapAngle(wantedYaw - state->targetYaw);
        if (!std::isfinite(diff))
            diff = 0.0f;
        if (std::fabs(diff) <= GM_CAM_PI / 16.0f)
            m_yawSpeed = std::max(m_yawSpeed - dt, 0.0f);
        else
            m_yawSpeed = std::min(m_yawSpeed + dt, 2.0f);
        const float timer = state->timers[GM_CAM_TIMER_USER];
        const float f = timer >= 7.0f ? 1.0f : std::max(0.0f, (timer - 2.0f) * 0.2f);
        state->targetYaw =
            GmCamWrapAngle(state->targetYaw + std::min(1.0f, m_yawSpeed * f * dt) * diff);
        state->NormalizeYaw();
        state->pitchMode = 1;
        const float k = std::min(1.0f, f * dt);
        state->targetPitch = std::clamp(state->targetPitch + k * (wantedPitch - state->targetPitch),
                                        -0.9424779f, 0.9424779f);
        state->targetDistance =
            std::clamp(state->targetDistance + k * (wantedDistance - state->targetDistance),
                       state->minDistance, state->maxDistance);
        if (lookSq <= OVERVIEW_GROUP_RADIUS * OVERVIEW_GROUP_RADIUS)
            m_lookSpeed = std::max(m_lookSpeed - dt, 0.0f);
        else
            m_lookSpeed = std::min(m_lookSpeed + dt, 2.0f);
        const float zoom = state->targetDistance / 500.0f;
        m_look.Smooth(dt, std::min(zoom * zoom, 6.0f) * 300.0f, m_lookSpeed * 0.8f, g, false);
        state->Step(dt, 6.0f, m_look.current, Coord2f{0.0f, 1.0f}, GmCamGetFov());
        return true;
    }

private:
    // The average position of the agent views between radii a and b around
    // the point (of another team than `exclude`, when given); the point
    // itself when none.
    Coord3f Centroid(const Coord3f& point, float a, float b, uint32_t exclude) {
        ASSERT_TEXT(!m_agents.Count(), "!m_reusableAgentArray.Count()");
        const float rect[4] = {point.x - b, point.y - b, point.x + b, point.y + b};
        AvEnumAgentsInRect(rect, OVERVIEW_FILTER, &m_agents);
        Coord3f sum{0.0f, 0.0f, 0.0f};
        uint32_t count = 0;
        for (uint32_t id : m_agents) {
            if (exclude && AvAgentGetTeamToken(id) == exclude)
                continue;
            AvVec3 p{};
            if (!AvAgentGetPosition(id, &p))
                continue;
            const float d = std::hypot(p.x - point.x, p.y - point.y);
            if (d < a || d > b)
                continue;
            sum = Coord3f{sum.x + p.x, sum.y + p.y, sum.z + p.z};
            ++count;
        }
        m_agents.SetCount(0);
        if (!count)
            return point;
        const float n = float(count);
        return Coord3f{sum.x / n, sum.y / n, sum.z / n};
    }

    float m_yawSpeed = 1.0f;
    float m_lookSpeed = 1.0f;
    TArray<uint32_t> m_agents;
};

// --- Pair (kind 9) ---

class CGmCamPair final : public CGmCamController {
public:
    explicit CGmCamPair(CGmCamState* state) : m_agents(16) {
        TakePersistent(state);
        SetLimits(state, FOLLOW_MIN, FOLLOW_MAX);
    }
    bool Update(CGmCamState* state, float dt, uint32_t agent) override {
        AgentInfo self{};
        if (!ReadAgent(agent, &self))
            return false;
        const uint32_t partner = FindPartner();
        const Coord3f l0{self.position.x, self.position.y,
                         self.position.z - FRAMING_HEIGHT * self.height};
        const bool movement = MovementIsLatest(*state);
        if (movement)
            m_aligned = m_aligned || state->IsFacingHeading();
        else
            m_aligned = state->IsFacingHeading();
        AgentInfo other{};
        Coord3f point = l0;
        Coord2f direction = self.facing;
        if (partner && ReadAgent(partner, &other)) {
            const Coord3f p{other.position.x, other.position.y,
                            other.position.z - FRAMING_HEIGHT * other.height};
            SetLimits(state, s_pairMin, s_pairMax);
            point = Coord3f{(l0.x + p.x) / 2.0f, (l0.y + p.y) / 2.0f, (l0.z + p.z) / 2.0f};
            const float dx = p.x - l0.x;
            const float dy = p.y - l0.y;
            const float c = std::cos(s_pairAngle);
            const float s = std::sin(s_pairAngle);
            direction = Coord2f{dx * c - dy * s, dx * s + dy * c};
            if (movement && InputSettled(*state))
                state->FaceDirection(direction);
        } else {
            if (movement && m_aligned)
                CharCliSetHeading(self.facing.x, self.facing.y);
            SetLimits(state, FOLLOW_MIN, FOLLOW_MAX);
        }
        state->Step(dt, 6.0f, point, direction, GmCamGetFov());
        return true;
    }
    void Rotate(CGmCamState* state, uint32_t source, const Coord2f& v) override {
        state->pitchMode = 1;
        DefaultRotate(state, source, v);
    }
    void Zoom(CGmCamState* state, float delta) override {
        state->pitchMode = 1;
        DefaultZoom(state, delta);
    }

private:
    uint32_t FindPartner() {
        uint32_t partner = 0;
        AvEnumAgents(PAIR_FILTER_TEAM, &m_agents);
        for (uint32_t id : m_agents) {
            if (AvAgentGetTeamToken(id) == PAIR_TEAM_TOKEN) {
                partner = id;
                break;
            }
        }
        m_agents.SetCount(0);
        if (!partner) {
            AvEnumAgents(PAIR_FILTER_ANY, &m_agents);
            if (m_agents.Count())
                partner = m_agents[0];
            m_agents.SetCount(0);
        }
        return partner;
    }

    uint32_t m_aligned = 1;
    TArray<uint32_t> m_agents;
};

}  // namespace

void CGmCamController::Rotate(CGmCamState* state, uint32_t source, const Coord2f& v) {
    DefaultRotate(state, source, v);
}

void CGmCamController::Zoom(CGmCamState* state, float delta) {
    DefaultZoom(state, delta);
}

CGmCamController* GmCamCreateController(uint32_t kind, CGmCamState* state, uint32_t agent,
                                        uint32_t marker, uint32_t lookAtAgent) {
    switch (kind) {
        case GM_CAM_KIND_CINEMATIC:
            return new CGmCamCinematic;
        case GM_CAM_KIND_ORBIT:
            return new CGmCamOrbit(state, agent);
        case GM_CAM_KIND_FREE:
            return new CGmCamFree(state, agent);
        case GM_CAM_KIND_STEER:
            return new CGmCamSteer(state, lookAtAgent);
        case GM_CAM_KIND_HEADING:
            return new CGmCamHeading(state);
        case GM_CAM_KIND_FACING:
            return new CGmCamFacing(state);
        case GM_CAM_KIND_WATCH:
            return new CGmCamWatch(state, agent, marker, WATCH_SETUP);
        case GM_CAM_KIND_OVERVIEW:
            return new CGmCamOverview(state, agent, marker);
        case GM_CAM_KIND_PAIR:
            return new CGmCamPair(state);
        default:
            return new CGmCamFollow(state, lookAtAgent);
    }
}

bool GmCamIsFirstPerson() {
    return s_firstPerson != 0;
}

float GmCamGetFirstPersonAccumulator() {
    return s_zoomOutAccumulator;
}

void GmCamResetFirstPerson() {
    s_firstPerson = 0;
    s_zoomOutAccumulator = 0.0f;
}

const uint32_t* GmCamGetFreeKeyCodes() {
    static const auto s_codes = [] {
        std::array<uint32_t, GM_CAM_FREE_KEYS> codes{};
        for (uint32_t i = 0; i < GM_CAM_FREE_KEYS; ++i)
            codes[i] = FREE_KEY_TABLE[i].code;
        return codes;
    }();
    return s_codes.data();
}

bool GmCamFreeKeyDown(uint32_t key) {
    for (const FreeKey& entry : FREE_KEY_TABLE) {
        if (entry.code != key)
            continue;
        s_freeKeys = (s_freeKeys | entry.bit) & ~entry.opposite;
        if (key == FREE_KEY_SLOWER)
            s_freeSpeedFactor *= FREE_SPEED_STEP;
        else if (key == FREE_KEY_FASTER)
            s_freeSpeedFactor /= FREE_SPEED_STEP;
        return key != 0;
    }
    return false;
}

bool GmCamFreeKeyUp(uint32_t key) {
    for (const FreeKey& entry : FREE_KEY_TABLE) {
        if (entry.code != key)
            continue;
        s_freeKeys &= ~entry.bit;
        return entry.bit != 0 && key != 0;
    }
    return false;
}

uint32_t GmCamGetFreeKeyBits() {
    return s_freeKeys;
}

float GmCamGetFreeSpeedFactor() {
    return s_freeSpeedFactor;
}

void GmCamResetFreeKeys() {
    s_freeKeys = 0;
    s_freeSpeedFactor = 1.0f;
}

void GmCamSetCinematicProc(GmCamCinematicProc proc) {
    s_cinematicProc = proc ? proc : StepCinematicFromClient;
}
