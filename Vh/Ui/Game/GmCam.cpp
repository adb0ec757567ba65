// The game camera object. See Vh/Ui/Game/GmCam.h.
#include "Vh/Ui/Game/GmCam.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Rand.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Map/MapServices.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Ui/Game/GmCamController.h"
#include "Vh/Ui/Game/GmCamState.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float DEFAULT_FOV = 1.3089969f;  // 75 degrees
constexpr float MIN_ROTATION_SPEED = 0.001f;
constexpr float PAN_SCALE = 1600.0f;
// Distances from eye to look-at point between which Fade goes from fully transparent to opaque.
// Fade compares their squares, so a root is taken just inside the band.
constexpr float FADE_NEAR = 55.0f;
constexpr float FADE_FAR = 65.0f;
constexpr uint32_t FREE_KEY_MODE = 4;

// One switch per request, on when nonzero. It lies outside the camera object, so CGmCamera::Reset
// does not touch it; GmCamReset clears both, which keeps the requests and the kind in agreement.
uint32_t s_mode[GM_CAM_REQUESTS];
float s_fov = DEFAULT_FOV;
float s_rotationSpeed = 1.0f;

// The request each priority row tests and the kind it gives.
struct Priority {
    uint32_t request;
    uint32_t kind;
};
// The order is the priority, as ResolveKind takes the first row whose request is on. With orbit
// and steer both on the kind is orbit; when orbit is switched off, steer takes over because its
// request still stands.
constexpr Priority PRIORITIES[] = {
    {GM_CAM_REQUEST_FREE, GM_CAM_KIND_FREE},
    {GM_CAM_REQUEST_OVERVIEW, GM_CAM_KIND_OVERVIEW},
    {GM_CAM_REQUEST_WATCH, GM_CAM_KIND_WATCH},
    {GM_CAM_REQUEST_CINEMATIC, GM_CAM_KIND_CINEMATIC},
    {GM_CAM_REQUEST_ORBIT, GM_CAM_KIND_ORBIT},
    {GM_CAM_REQUEST_PAIR, GM_CAM_KIND_PAIR},
    {GM_CAM_REQUEST_FACING, GM_CAM_KIND_FACING},
    {GM_CAM_REQUEST_STEER, GM_CAM_KIND_STEER},
    {GM_CAM_REQUEST_HEADING, GM_CAM_KIND_HEADING},
};

uint32_t ResolveKind() {
    for (const Priority& row : PRIORITIES)
        if (s_mode[row.request])
            return row.kind;
    // The same kind CGmCamera::Reset sets, so no requests and a fresh camera agree.
    return GM_CAM_KIND_FOLLOW;
}

// The ranges are inclusive, and 2409 lies in none of them: 2408 and 2410 pass, 2409 does not.
bool IsDuelType(uint32_t type) {
    return (type >= 2310 && type <= 2327) || (type >= 2401 && type <= 2408) || type == 2410;
}

bool OnDuelMap() {
    const uint32_t mission = MissionCliGetMissionId();
    return mission >= 686 && mission <= 688;
}

// The kinds for which Rebuild replays the tracked types to the new controller.
bool IsFollowFamily(uint32_t kind) {
    return kind == GM_CAM_KIND_FOLLOW || kind == GM_CAM_KIND_STEER || kind == GM_CAM_KIND_HEADING ||
           kind == GM_CAM_KIND_FACING;
}

// One tracked record, allocated by GmCamAddTracked and held by the camera's table until it is
// removed or the table is emptied. The key serves to find it for removal; the controller and Fade
// go by its type.
struct Tracked : THashKeyVal<uint32_t> {
    THashLink<Tracked> link;
    uint32_t type = 0;
    uint32_t value = 0;
};
using TrackedTable = THashDeclare<Tracked, &Tracked::link>;

Coord3f CamAdd(const Coord3f& a, const Coord3f& b) {
    return Coord3f{a.x + b.x, a.y + b.y, a.z + b.z};
}

// The one camera behind the GmCam functions. It owns the controller, which works on m_state;
// Output then turns that state into eye, look-at point and field of view. The controller is
// created from the kind, agent, marker and look-at agent, so a change to one of these needs a
// Rebuild to take effect.
class CGmCamera {
public:
    CGmCamera() {
        // The member initialisers have already run, so Reset finds a null controller and an empty
        // table; what it adds is the field of view in m_state.
        Reset();
    }
    // At process exit: the controller goes without its deactivation (the
    // map and the agent views may be gone already).
    ~CGmCamera() {
        delete m_controller;
        m_tracked.DeleteAll();
    }
    CGmCamera(const CGmCamera&) = delete;
    CGmCamera& operator=(const CGmCamera&) = delete;

    void Reset();
    void Rebuild();
    void SetKind(uint32_t kind) {
        // An unchanged kind returns early, so repeating a request keeps the running controller
        // instead of starting a new one.
        if (kind == m_kind)
            return;
        m_kind = kind;
        Rebuild();
    }
    void Update(float dt, Coord3f* eye, Coord3f* lookAt, float* fov);
    void Output(bool lookBehind, Coord3f* eye, Coord3f* lookAt, float* fov);
    void Fade(const Coord3f& eye, const Coord3f& lookAt);
    void AdvanceKeys();
    bool HasTrackedType(uint32_t type) const {
        // The table is keyed by record key, not by type, so this walks all entries. Several
        // entries may share a type.
        for (const Tracked* t = m_tracked.Head(); t; t = m_tracked.Next(t))
            if (t->type == type)
                return true;
        return false;
    }

    uint32_t m_agent = 0;
    // Outlives the controllers: each one is handed this same state at creation and again at
    // deactivation.
    CGmCamState m_state;
    CGmCamController* m_controller = nullptr;
    // Held input, not a single step: Update applies it on each call until it is set anew or
    // cleared.
    Coord2f m_pan{0.0f, 0.0f};
    // The agent and alpha of the last Fade that changed something, kept to skip repeated calls and
    // to make the agent opaque again when another takes its place.
    uint32_t m_fadedAgent = 0;
    uint8_t m_fadeAlpha = 255;
    // The last eye and look-at point that differed in x or y, which Output falls back on. The
    // starting values differ too, so there is a usable direction from the beginning.
    Coord3f m_rememberedEye{1.0f, 1.0f, 1.0f};
    Coord3f m_rememberedLookAt{0.0f, 0.0f, 0.0f};
    uint32_t m_lookAtAgent = 0;
    uint32_t m_marker = 0;
    uint32_t m_lookBehind = 0;
    float m_shakeTime = 0.0f;
    float m_jitter = 0.0f;
    // Nonzero selects the smooth shake. It holds the period, but is just tested against zero.
    float m_smoothMode = 0.0f;
    float m_keyPeriod = 0.0f;
    float m_smoothAmplitude = 0.0f;
    float m_phase = 0.0f;
    // The offsets the smooth shake blends. It moves from key 1 to key 2, with key 0 shaping the
    // curve.
    Coord3f m_keys[3]{};
    uint32_t m_kind = GM_CAM_KIND_FOLLOW;
    TrackedTable m_tracked;

private:
    void DeleteController() {
        if (!m_controller)
            return;
        // Deactivation needs both the controller and the state, so it comes before the delete.
        m_controller->Deactivate(&m_state);
        delete m_controller;
        m_controller = nullptr;
    }
};

void CGmCamera::Reset() {
    // Comes first, so that the old controller deactivates on the state it worked with, before that
    // state is reset. No new controller is made here; the camera has none until the next Rebuild.
    DeleteController();
    m_agent = 0;
    m_tracked.DeleteAll();
    m_state.Reset(s_fov);
    m_pan = Coord2f{0.0f, 0.0f};
    m_fadedAgent = 0;
    m_fadeAlpha = 255;
    m_rememberedEye = Coord3f{1.0f, 1.0f, 1.0f};
    m_rememberedLookAt = Coord3f{0.0f, 0.0f, 0.0f};
    m_lookAtAgent = 0;
    m_marker = 0;
    m_lookBehind = 0;
    // With the time at 0, the next Update clears the smooth mode, period, phase and keys, which
    // are not reset here.
    m_shakeTime = 0.0f;
    m_jitter = 0.0f;
    m_smoothAmplitude = 0.0f;
    m_kind = GM_CAM_KIND_FOLLOW;
}

void CGmCamera::Rebuild() {
    DeleteController();
    // The free camera is created even with neither an agent nor a marker.
    if (m_kind == GM_CAM_KIND_FREE) {
        m_controller = GmCamCreateController(m_kind, &m_state, m_agent, m_marker, m_lookAtAgent);
        return;
    }
    if (m_kind == GM_CAM_KIND_WATCH || m_kind == GM_CAM_KIND_OVERVIEW) {
        // With nothing to look at there is no controller, and Update then returns without writing
        // a view. These two kinds are also given 0 in place of the look-at agent.
        if (!m_agent && !m_marker)
            return;
        m_controller = GmCamCreateController(m_kind, &m_state, m_agent, m_marker, 0);
        return;
    }
    const bool live = m_agent && AvValidate(m_agent);
    // Without a valid agent a follow controller stands in, while m_kind keeps the kind asked for.
    // A later Rebuild with a live agent therefore gets that kind, and GmCamGetKind reports it
    // meanwhile.
    const uint32_t kind = live ? m_kind : GM_CAM_KIND_FOLLOW;
    m_controller = GmCamCreateController(kind, &m_state, m_agent, m_marker, m_lookAtAgent);
    if (live && IsFollowFamily(kind)) {
        ASSERT_TEXT(m_controller, "m_controller");
        // A new controller has not been told of records added earlier, so their types are passed
        // on again.
        for (const Tracked* t = m_tracked.Head(); t; t = m_tracked.Next(t))
            m_controller->AddTracked(t->type);
    }
}

// Shifts K1 to K0 and K2 to K1 and draws K2 anew.
void CGmCamera::AdvanceKeys() {
    m_keys[0] = m_keys[1];
    m_keys[1] = m_keys[2];
    // The amplitude is the full width of the spread: for draws from 0 to 1, an amplitude of 8
    // gives offsets from -4 to 4 on each axis.
    const float a = m_smoothAmplitude;
    const float x = (RandomGetFloat() - 0.5f) * a;
    const float y = (RandomGetFloat() - 0.5f) * a;
    const float z = (RandomGetFloat() - 0.5f) * a;
    m_keys[2] = Coord3f{x, y, z};
}

// Takes no time step, but is not a pure read: it may renew the remembered pair, and during a plain
// shake it draws a new random offset on each call. GmCamGetView and GmCamGetViewDir go through it
// as well.
void CGmCamera::Output(bool lookBehind, Coord3f* eye, Coord3f* lookAt, float* fov) {
    Coord3f e = lookBehind ? m_state.behind.current : m_state.eye.current;
    Coord3f at = m_state.lookAt.current;
    *fov = m_state.fov;
    ASSERT_TEXT(*fov != 0.0f, "*fov != 0.0f");
    if (m_shakeTime != 0.0f) {
        Coord3f offset{0.0f, 0.0f, 0.0f};
        if (m_smoothMode != 0.0f) {
            // The weights add up to 1. At t = 0 they are 0, 1, 0, which is key 1; at t = 1 they
            // are 0, 0, 1, which is key 2; at t = 0.5 they are -0.09375, 0.6875 and 0.40625. Since
            // AdvanceKeys moves key 2 into key 1, the offset does not jump when the phase wraps.
            const float t = m_phase;
            const float h = -0.25f * t * t * t + 0.75f * t * t;
            const float w0 = h - t / 2.0f;
            const float w1 = 1.0f - 2.0f * h;
            const float w2 = h + t / 2.0f;
            offset = Coord3f{w1 * m_keys[1].x + w0 * m_keys[0].x + w2 * m_keys[2].x,
                             w1 * m_keys[1].y + w0 * m_keys[0].y + w2 * m_keys[2].y,
                             w1 * m_keys[1].z + w0 * m_keys[0].z + w2 * m_keys[2].z};
        } else {
            const float x = (RandomGetFloat() - 0.5f) * m_jitter;
            const float y = (RandomGetFloat() - 0.5f) * m_jitter;
            const float z = (RandomGetFloat() - 0.5f) * m_jitter;
            offset = Coord3f{x, y, z};
        }
        // Both points get the same offset, so a shake shifts the view without turning it.
        e = CamAdd(e, offset);
        at = CamAdd(at, offset);
    }
    // An eye straight above or below the look-at point, or on it, gives no horizontal heading. The
    // last pair that had one is then returned whole, positions included.
    if (at.x != e.x || at.y != e.y) {
        m_rememberedEye = e;
        m_rememberedLookAt = at;
    } else {
        e = m_rememberedEye;
        at = m_rememberedLookAt;
    }
    *eye = e;
    *lookAt = at;
}

void CGmCamera::Fade(const Coord3f& eye, const Coord3f& lookAt) {
    if (HasTrackedType(GM_CAM_TRACK_VARIANT_A))
        return;
    const float dx = eye.x - lookAt.x;
    const float dy = eye.y - lookAt.y;
    const float dz = eye.z - lookAt.z;
    float d2 = dx * dx + dy * dy + dz * dz;
    // Stays 0 at 65 or more, so moving out of range counts as a change of agent and makes the
    // former one opaque again.
    uint32_t candidate = 0;
    if (!std::isfinite(d2))
        d2 = GM_CAM_UNSET;
    else if (d2 < FADE_FAR * FADE_FAR)
        candidate = AvGetPickedAgent();
    // Between the limits the alpha is linear: distance 60 gives (60 - 55) / 10 * 255 = 127.5,
    // rounded to 128. The cap at 255 keeps the value within uint8_t.
    uint8_t alpha = 255;
    if (d2 >= FADE_FAR * FADE_FAR)
        alpha = 255;
    else if (d2 <= FADE_NEAR * FADE_NEAR)
        alpha = 0;
    else
        alpha = uint8_t(std::min(
            255.0f, std::round((std::sqrt(d2) - FADE_NEAR) / (FADE_FAR - FADE_NEAR) * 255.0f)));
    if (candidate == m_fadedAgent && alpha == m_fadeAlpha)
        return;
    // The former agent is restored before the new one is set. In the other order the false passed
    // here would overwrite the new agent's camera-inside state. The agent is validated because it
    // may have gone since the last call.
    if (m_fadedAgent != candidate && m_fadedAgent && AvValidate(m_fadedAgent)) {
        AvAgentSetAlpha(m_fadedAgent, 255);
        CharCliSetCameraInside(false);
    }
    if (candidate && AvValidate(candidate)) {
        AvAgentSetAlpha(candidate, alpha);
        CharCliSetCameraInside(alpha == 0);
    }
    m_fadedAgent = candidate;
    m_fadeAlpha = alpha;
}

// Writes the outputs just when there is a controller and its own update succeeds; otherwise the
// caller's values stay as they were. The shake is aged before that check, so it runs out even
// without a controller.
void CGmCamera::Update(float dt, Coord3f* eye, Coord3f* lookAt, float* fov) {
    // 1. Shake bookkeeping.
    const bool running = m_shakeTime != 0.0f;
    if (running) {
        // Clamped to exactly 0, the value Output tests for. As running was read before this, the
        // smooth settings are cleared one update later.
        m_shakeTime = std::max(m_shakeTime - dt, 0.0f);
        if (m_smoothMode != 0.0f) {
            // GmCamShakeSmooth sets the period and the mode to the same number, so a nonzero mode
            // means no division by zero. A long step may pass several keys: dt 0.5 with period 0.2
            // adds 2.5, which advances twice and leaves 0.5.
            m_phase += dt / m_keyPeriod;
            while (m_phase >= 1.0f) {
                AdvanceKeys();
                m_phase -= 1.0f;
            }
        }
    } else if (m_smoothMode != 0.0f) {
        m_smoothMode = 0.0f;
        m_keyPeriod = 0.0f;
        m_smoothAmplitude = 0.0f;
        m_phase = 0.0f;
        for (Coord3f& key : m_keys)
            key = Coord3f{0.0f, 0.0f, 0.0f};
    }
    // 2-4. The controller.
    if (!m_controller)
        return;
    // The held input is scaled by time, so the turn does not depend on the frame rate: 0.5 held
    // for 0.02 seconds gives 0.5 * 0.02 * 1600 = 16. It counts as user input and so restarts the
    // user timer.
    if (m_pan.x != 0.0f || m_pan.y != 0.0f) {
        m_controller->Rotate(&m_state, GM_CAM_ROTATE_DELTAS,
                             Coord2f{m_pan.x * dt * PAN_SCALE, m_pan.y * dt * PAN_SCALE});
        m_state.timers[GM_CAM_TIMER_USER] = 0.0f;
    }
    // The update may replace the controller (a cinematic that ends drops its
    // own request); only the state is read afterwards.
    if (!m_controller->Update(&m_state, dt, m_agent))
        return;
    // 5, 6. The output and the near fade.
    Output(m_lookBehind != 0, eye, lookAt, fov);
    // Works on the final points, with look-behind and shake already applied.
    Fade(*eye, *lookAt);
}

CGmCamera& Camera() {
    // Built on the first call, so a field of view set before that is already used by the
    // constructor's Reset.
    static CGmCamera s_camera;
    return s_camera;
}

void CheckMode(uint32_t mode) {
    ASSERT_TEXT(mode < GM_CAM_REQUESTS, "mode < arrsize(s_mode)");
}

}  // namespace

void GmCamSetMode(uint32_t mode, uint32_t on) {
    CheckMode(mode);
    s_mode[mode] = on;
    // The controller is rebuilt just when the winning kind changes; a request outranked by another
    // is stored without visible effect.
    Camera().SetKind(ResolveKind());
}

uint32_t GmCamGetMode(uint32_t mode) {
    CheckMode(mode);
    return s_mode[mode];
}

uint32_t GmCamGetKind() {
    return Camera().m_kind;
}

bool GmCamHasController() {
    return Camera().m_controller != nullptr;
}

void GmCamFollowAgent(uint32_t agent) {
    CGmCamera& camera = Camera();
    camera.m_agent = agent;
    // Agent and marker exclude each other: each follow call clears the other target. Both rebuild
    // even when the target is the same as before.
    camera.m_marker = 0;
    camera.Rebuild();
}

void GmCamFollowMarker(uint32_t marker) {
    CGmCamera& camera = Camera();
    camera.m_agent = 0;
    camera.m_marker = marker;
    camera.Rebuild();
}

uint32_t GmCamGetMarker() {
    return Camera().m_marker;
}

void GmCamAgentRemoved(uint32_t agent) {
    CGmCamera& camera = Camera();
    // A cinematic keeps running, and keeps its agent id, when that agent is removed. For the other
    // kinds Rebuild runs without an agent: watch and overview are left with no controller unless
    // there is a marker, free stays, the rest fall back to follow.
    if (agent != camera.m_agent || camera.m_kind == GM_CAM_KIND_CINEMATIC)
        return;
    camera.m_agent = 0;
    camera.Rebuild();
}

void GmCamSetLookAtAgent(uint32_t agent) {
    CGmCamera& camera = Camera();
    // Works as a toggle: passing 7 twice sets it and then clears it. Passing 0 or the followed
    // agent clears it too, and nothing is rebuilt if none was set.
    if (agent && agent != camera.m_agent && agent != camera.m_lookAtAgent) {
        camera.m_lookAtAgent = agent;
        camera.Rebuild();
    } else if (camera.m_lookAtAgent) {
        camera.m_lookAtAgent = 0;
        camera.Rebuild();
    }
}

void GmCamReset() {
    for (uint32_t& mode : s_mode)
        mode = 0;
    Camera().Reset();
    GmCamResetFirstPerson();
}

void GmCamSetLookBehind(uint32_t on) {
    // Switching on is refused while the free camera is requested; switching off is always
    // accepted.
    if (on && s_mode[GM_CAM_REQUEST_FREE])
        return;
    Camera().m_lookBehind = on;
}

void GmCamUpdate(float dt, Coord3f* eye, Coord3f* lookAt, float* fov) {
    Camera().Update(dt, eye, lookAt, fov);
}

void GmCamGetView(Coord3f* position, Coord3f* target, float* fov) {
    ASSERT_TEXT(position, "position");
    ASSERT_TEXT(target, "target");
    ASSERT_TEXT(fov, "fov");
    *position = Coord3f{0.0f, 0.0f, 0.0f};
    *target = Coord3f{0.0f, 0.0f, 0.0f};
    *fov = 0.0f;
    CGmCamera& camera = Camera();
    camera.Output(camera.m_lookBehind != 0, position, target, fov);
}

Coord3f GmCamGetViewDir(uint32_t useLookBehind) {
    CGmCamera& camera = Camera();
    Coord3f eye{};
    Coord3f lookAt{};
    float fov = 0.0f;
    // Look-behind applies if the caller asks for it and it is switched on. The result is not
    // normalised; its length is the distance from eye to look-at point.
    camera.Output(useLookBehind && camera.m_lookBehind, &eye, &lookAt, &fov);
    return Coord3f{lookAt.x - eye.x, lookAt.y - eye.y, lookAt.z - eye.z};
}

bool GmCamGetDefaultView(const Coord2f& point, float yaw, Coord3f* eye, Coord3f* lookAt) {
    // On refusal the outputs are left unwritten, so the caller must check the result.
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(yaw)) {
        LogMsg(LOG_ERROR, "Camera: start refused: the spawn point or heading is not finite");
        return false;
    }
    // Before the map shows the point may lie off it: altitude 0 then.
    float ground = MapQueryAltitude(point.x, point.y, 0);
    if (!std::isfinite(ground))
        ground = 0.0f;
    const Coord3f target{point.x, point.y, ground - GM_CAM_LOOK_AT_HEIGHT};
    // Splits the distance into a horizontal and a vertical part, so the eye ends up exactly
    // GM_CAM_START_DISTANCE from the target at whatever yaw. With yaw 0 the horizontal offset lies
    // wholly along x.
    const float flat = std::cos(GM_CAM_START_PITCH);
    *lookAt = target;
    *eye = Coord3f{target.x - GM_CAM_START_DISTANCE * std::cos(yaw) * flat,
                   target.y - GM_CAM_START_DISTANCE * std::sin(yaw) * flat,
                   target.z - GM_CAM_START_DISTANCE * std::sin(GM_CAM_START_PITCH)};
    return true;
}

void GmCamSetStartView(const Coord3f& eye, const Coord3f& lookAt) {
    CGmCamera& camera = Camera();
    // Output uses this pair as long as the state's own eye and look-at point share x and y; the
    // first pair that differs there replaces it.
    camera.m_rememberedEye = eye;
    camera.m_rememberedLookAt = lookAt;
}

void GmCamSetFovDegrees(float degrees) {
    // The value comes from the preference file: a field of view must be
    // finite and open.
    if (!std::isfinite(degrees) || !(degrees > 0.0f) || !(degrees < 180.0f)) {
        LogMsg(LOG_ERROR, "Camera: field of view %g degrees refused", double(degrees));
        return;
    }
    // Stored in radians, 90 degrees becoming about 1.5708. The camera state receives it at a
    // reset, not here.
    s_fov = degrees * GM_CAM_PI / 180.0f;
}

float GmCamGetFov() {
    return s_fov;
}

void GmCamSetRotationSpeed(float speed) {
    // Zero, negative values and NaN all fail the comparison and end up as the minimum.
    s_rotationSpeed = speed > MIN_ROTATION_SPEED ? speed : MIN_ROTATION_SPEED;
}

float GmCamGetRotationSpeed() {
    return s_rotationSpeed;
}

void GmCamShake(float amplitude, float duration) {
    CGmCamera& camera = Camera();
    camera.m_jitter = amplitude;
    camera.m_shakeTime = duration;
}

void GmCamShakeSmooth(float amplitude, float period, float duration) {
    CGmCamera& camera = Camera();
    // Must be set before the AdvanceKeys calls below, which read it to scale the new keys.
    camera.m_smoothAmplitude = amplitude;
    camera.m_keyPeriod = period;
    camera.m_phase = 0.0f;
    for (Coord3f& key : camera.m_keys)
        key = Coord3f{0.0f, 0.0f, 0.0f};
    // Three advances push out all three zeroed keys, so the shake starts on random ones.
    for (int i = 0; i < 3; ++i)
        camera.AdvanceKeys();
    camera.m_jitter = 0.0f;
    camera.m_shakeTime = duration;
    // A period of 0 leaves the smooth mode off; with the jitter at 0 as well, the view then does
    // not move.
    camera.m_smoothMode = period;
}

void GmCamAddTracked(const GmCamTracked& record) {
    CGmCamera& camera = Camera();
    // Raised before the controller is told of the record, so that if the request brings in a new
    // controller, the type goes to that one.
    if (IsDuelType(record.type) && OnDuelMap())
        GmCamSetMode(GM_CAM_REQUEST_PAIR, 1);
    auto* entry = new Tracked;
    entry->SetKey(record.key);
    entry->type = record.type;
    entry->value = record.value;
    camera.m_tracked.Add(entry);
    if (camera.m_controller)
        camera.m_controller->AddTracked(record.type);
}

void GmCamRemoveTracked(uint32_t key) {
    CGmCamera& camera = Camera();
    Tracked* entry = camera.m_tracked.Find(key);
    if (!entry)
        return;
    // Copied because the entry is deleted before the last test needs the type.
    const uint32_t type = entry->type;
    if (camera.m_controller)
        camera.m_controller->RemoveTracked(type);
    delete entry;
    // Comes after the delete: dropping the request may rebuild a follow controller, which is given
    // the types still in the table.
    if (IsDuelType(type) && OnDuelMap())
        GmCamSetMode(GM_CAM_REQUEST_PAIR, 0);
}

void GmCamSetPanInput(const Coord2f& v) {
    CGmCamera& camera = Camera();
    // The inversion is applied as the input is stored, so a later change of the flag does not
    // affect a pan already held.
    const bool invert = camera.m_state.flags & GM_CAM_FLAG_INVERT_Y;
    camera.m_pan = Coord2f{v.x, invert ? -v.y : v.y};
}

void GmCamRotate(uint32_t source, const Coord2f& v) {
    CGmCamera& camera = Camera();
    if (camera.m_controller) {
        const bool invert = camera.m_state.flags & GM_CAM_FLAG_INVERT_Y;
        camera.m_controller->Rotate(&camera.m_state, source, Coord2f{v.x, invert ? -v.y : v.y});
    }
    // Restarted even without a controller, as in GmCamZoom: the timer records the input, not its
    // effect.
    camera.m_state.timers[GM_CAM_TIMER_USER] = 0.0f;
}

void GmCamZoom(float delta) {
    CGmCamera& camera = Camera();
    if (camera.m_controller)
        camera.m_controller->Zoom(&camera.m_state, delta);
    camera.m_state.timers[GM_CAM_TIMER_USER] = 0.0f;
}

void GmCamSetDirection(const Coord2f& v) {
    CGmCamera& camera = Camera();
    if (camera.m_controller)
        camera.m_controller->SetDirection(v);
}

void GmCamClearTurnInput() {
    Camera().m_pan = Coord2f{0.0f, 0.0f};
}

void GmCamSetFreeLook(uint32_t on) {
    CGmCamState& state = Camera().m_state;
    state.flags = on ? state.flags | GM_CAM_FLAG_FREE_LOOK : state.flags & ~GM_CAM_FLAG_FREE_LOOK;
}

uint32_t GmCamGetFreeLook() {
    return Camera().m_state.flags & GM_CAM_FLAG_FREE_LOOK ? 1 : 0;
}

void GmCamSetInvertY(uint32_t on) {
    CGmCamState& state = Camera().m_state;
    state.flags = on ? state.flags | GM_CAM_FLAG_INVERT_Y : state.flags & ~GM_CAM_FLAG_INVERT_Y;
}

void GmCamNoteMoveInput() {
    Camera().m_state.timers[GM_CAM_TIMER_MOVE] = 0.0f;
}

void GmCamNoteClickMove() {
    Camera().m_state.timers[GM_CAM_TIMER_CLICK_MOVE] = 0.0f;
}

void GmCamNoteAgentClick() {
    Camera().m_state.timers[GM_CAM_TIMER_AGENT_CLICK] = 0.0f;
}

void GmCamRegisterFreeKeys(FrameId frame) {
    // Does nothing unless the free request is already on, so the mode has to be set before this
    // call.
    if (!s_mode[GM_CAM_REQUEST_FREE])
        return;
    const uint32_t* codes = GmCamGetFreeKeyCodes();
    for (uint32_t i = 0; i < GM_CAM_FREE_KEYS; ++i)
        FrameRegisterKey(frame, codes[i], FREE_KEY_MODE);
}

void GmCamRestoreForTest() {
    GmCamReset();
    CGmCamState& state = Camera().m_state;
    state.Restore();
    // Repeated after Restore, so that the state ends up as Reset leaves it, with the current field
    // of view.
    state.Reset(s_fov);
}

const CGmCamState* GmCamGetState() {
    // Points at the live state, not a copy: later updates and resets show through it.
    return &Camera().m_state;
}

uint32_t GmCamGetLookAtAgent() {
    return Camera().m_lookAtAgent;
}
