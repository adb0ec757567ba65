// The base agent view. See Vh/AgentView/View/AvAgent.h.
#include "Vh/AgentView/View/AvAgent.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Agent/AgentApi.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Map/Map.h"
#include "Engine/Model/MdlInterface.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstSkill.h"

#include <cmath>
#include <limits>

namespace IAgentView {

namespace {

constexpr float AGENT_PI = 3.14159265358979f;
constexpr float ONE_DEGREE = 0.017453292f;
// The turn speed is proportional to the angle left: a quarter turn (1.571 rad) starts at 10 rad/s.
// TURN_RATE_MIN takes over once less than about 0.785 rad is left, so the end of a turn does not
// creep.
constexpr float TURN_RATE = 6.3661976f;  // 20 / pi per second per radian
constexpr float TURN_RATE_MIN = 5;
// Any one of these flags gives an agent a label on its own, without filter B or nearness to the
// focus point.
constexpr uint32_t LABEL_FLAGS =
    AV_FLAG_FILTER_A | AV_FLAG_AUTO_TARGET | AV_FLAG_TARGET | AV_FLAG_MOUSE_OVER | AV_FLAG_HOVER;
constexpr uint32_t MODEL_FILE_FLAG_SLOPE = 0x8;
constexpr uint32_t MOUSE_OVER_EFFECT = 5;
constexpr float AGENT_INF = std::numeric_limits<float>::infinity();

// What a flag word means for the label: labelled says that there is one, full that it is there
// only through filter B and nearness.
struct LabelState {
    bool labelled;
    bool full;
};

// The order of the tests is the priority. AV_FLAG_HIDDEN beats everything, then the LABEL_FLAGS
// win, so AV_FLAG_NO_LABEL suppresses only the filter B label.
LabelState LabelStateOf(uint32_t flags) {
    if (flags & AV_FLAG_HIDDEN)
        return {false, false};
    if (flags & LABEL_FLAGS)
        return {true, false};
    const bool on =
        !(flags & AV_FLAG_NO_LABEL) && (flags & AV_FLAG_FILTER_B) && (flags & AV_FLAG_NEAR_FOCUS);
    return {on, on};
}

// The mouse-over mark outranks the target mark when an agent has both.
uint32_t MarkKindOf(uint32_t flags) {
    return (flags & AV_FLAG_MOUSE_OVER) ? 2 : (flags & AV_FLAG_TARGET) ? 1 : 0;
}

// FrameBroadcastWords is given the id relative to FRAME_MSG_GAME, while AgentBroadcast below
// passes the id unchanged.
void BroadcastRemove(uint32_t agentId) {
    FrameBroadcastWords(AV_EVENT_LABEL_REMOVE - FRAME_MSG_GAME, {agentId});
}

// Sends the address of msg, which is a local or a temporary of the caller, so the pointer must not
// be kept beyond the broadcast.
template <class Msg>
void AgentBroadcast(uint32_t msgId, const Msg& msg) {
    FrameBroadcastMsg(msgId, reinterpret_cast<uintptr_t>(&msg), 0);
}

// A zero facing becomes +x, so that the heading is defined and ComputeBasis does not divide by a
// zero length.
Coord2f AgentDirection(uint32_t agentId) {
    Coord2f facing{0, 0};
    AgentGetFacing(&facing.x, &facing.y, agentId);
    if (facing.x == 0 && facing.y == 0)
        facing = {1, 0};
    return facing;
}

Coord3f Cross(const Coord3f& a, const Coord3f& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

}  // namespace

// The infinite query point matches no real position, so the first QueryGround goes to the map
// instead of answering from the cache. With agent id 0 the body is skipped and nothing is read
// from the agent. The height stays 0 until SetModel or Update asks for the ground.
CAgentView::CAgentView(uint32_t agentId, uint32_t type)
    : m_agentId(agentId), m_queryPoint{AGENT_INF, AGENT_INF, 0xFFFFFFFF, 0}, m_type(type) {
    if (!agentId)
        return;
    AgentPoint point{};
    AgentGetPosition(&point, agentId);
    m_pos = {point.x, point.y, 0};
    m_plane = point.plane;
    AgentGetVelocity(&m_velocity.x, &m_velocity.y, agentId);
    m_velocity.z = 0;
    m_facing = AgentDirection(agentId);
    m_heading = std::atan2(m_facing.y, m_facing.x);
    m_forward = {m_facing.x, m_facing.y, 0};
    m_up = {0, 0, -1};
    m_groundNormal = {0, 0, -1};
    if (!AvIsEnabled())
        m_flags |= AV_FLAG_HIDDEN;
}

// The view must already be out of its selection list. A label still on display is withdrawn here,
// because no later flag change of this view could do it.
CAgentView::~CAgentView() {
    ASSERT_TEXT(!m_selectLink.IsLinked(), "!m_selectLink.IsLinked()");
    if (m_model)
        HandleClose(HandleFrom(m_model));
    m_model = nullptr;
    CloseRing();
    if (m_agentId && LabelStateOf(m_flags).labelled)
        BroadcastRemove(m_agentId);
    m_selectLink.Unlink();
    m_link.Unlink();
    m_linkedObjects.UnlinkAll();
    ManagerUnregister(this);
}

uint32_t CAgentView::GetRingStyle(uint32_t /*markKind*/, AvRingStyle* style) {
    *style = {0, 2};
    return 0;
}

// The base view has no label text, which makes UpdateLabel stop before it sends anything. Either
// pointer may be null.
void CAgentView::GetLabelInfo(AvLabelInfo* label, AvLabelDetail* detail) {
    if (label)
        *label = {};
    if (detail)
        *detail = {};
}

uint32_t CAgentView::Matches(uint32_t filterMask, float* bias) {
    *bias = 0;
    return filterMask & m_type;
}

// The view holds its own duplicate of the handle, closed on replacement or in the destructor; the
// caller's handle stays the caller's. Null just drops the model and leaves the bounds as they
// were.
void CAgentView::SetModel(HModel model) {
    if (m_model)
        HandleClose(HandleFrom(m_model));
    m_model = model ? HandleAs<HModel>(HandleDuplicate(HandleFrom(model))) : nullptr;
    if (!m_model)
        return;
    // Bounds are stored already scaled, which is why SetScale has to rescale them.
    for (uint32_t kind = 0; kind < 3; ++kind) {
        float radius = 0, upper = 0, lower = 0;
        ModelGetBounds(m_model, kind, &radius, &upper, &lower);
        m_bounds[kind] = {radius * m_scale, (upper - lower) * m_scale};
    }
    m_pos.z = QueryGround(MapPoint{m_pos.x, m_pos.y, m_plane, 0}, nullptr);
    ComputeBasis();
    PlaceModel();
    // UpdateOpacity tells the model only about changes, so an opacity reached earlier has to be
    // handed to the new model here.
    if (m_opacity != 255)
        ModelSetOpacity(m_model, m_opacity);
}

// Rescales the stored bounds by the ratio of new to old scale: going from 1 to 2 turns a radius of
// 30 into 60, and then from 2 to 1.5 into 45. Zero counts as 1, since a zero scale would wipe out
// the bounds and make the next ratio divide by zero.
void CAgentView::SetScale(float scale, bool applyToModel) {
    if (scale == 0)
        scale = 1;
    const float ratio = scale / m_scale;
    for (Bounds& bounds : m_bounds) {
        bounds.radius *= ratio;
        bounds.height *= ratio;
    }
    m_scale = scale;
    if (applyToModel && m_model)
        ModelSetScale(m_model, scale);
}

// Answers from the cache while x, y and plane are those of the last successful query. If the map
// finds no altitude, the previous height and normal are returned and AV_FLAG_NO_ALTITUDE is set;
// on a plane other than 0 that flag forces a new query even at the cached point.
float CAgentView::QueryGround(const MapPoint& point, Coord3f* normal) {
    if (point.x != m_queryPoint.x || point.y != m_queryPoint.y ||
        point.plane != m_queryPoint.plane || (point.plane && (m_flags & AV_FLAG_NO_ALTITUDE))) {
        float altitude = 0;
        Coord3f found{0, 0, -1};
        if (MapQueryAltitude(point, CollisionRadius() * 0.25f, &altitude, &found)) {
            m_queryPoint = {point.x, point.y, point.plane, point.pathWord};
            m_flags &= ~AV_FLAG_NO_ALTITUDE;
            m_groundNormal = found;
            // Up is negative z, so this puts the agent one unit above the ground.
            m_groundZ = altitude - 1.0f;
        } else {
            m_flags |= AV_FLAG_NO_ALTITUDE;
        }
    }
    if (normal)
        *normal = m_groundNormal;
    return m_groundZ;
}

// The vertical part is the offset from the ground divided by 0.1: 20 units above it gives -200. It
// is stored in m_velocity.z, and a value other than 0 makes the next Update of a standing agent
// put it back on the ground.
void CAgentView::GetVelocity(Coord3f* out) {
    const float ground = QueryGround(MapPoint{m_pos.x, m_pos.y, m_plane, 0}, nullptr);
    m_velocity.z = (m_pos.z - ground) / 0.1f;
    *out = m_velocity;
}

// Without a drawn model or a matching action point, the answer is the middle of the collision
// height; m_pos is at the feet and up is negative z.
void CAgentView::GetAttachPoint(uint32_t pointId, Coord3f* point) {
    if ((m_flags & AV_FLAG_MODEL_DRAWN) && m_model && AvGetActionPoint(m_model, pointId, point))
        return;
    *point = {m_pos.x, m_pos.y, m_pos.z - CollisionHeight() * 0.5f};
}

// Flags that bear on the label must be changed through here, since this is what sends the label
// messages. Returns the flags from before the change.
uint32_t CAgentView::SetFlags(uint32_t mask, bool on) {
    const uint32_t old = m_flags;
    m_flags = on ? (m_flags | mask) : (m_flags & ~mask);
    if (m_flags != old)
        UpdateLabel(old, m_flags, false);
    return old;
}

// Compares the label states of two flag words and broadcasts the difference. For example, an
// automatic target mark on an unlabelled agent sends an add; the mouse then moving over it changes
// the mark from 0 to 2 and sends an update with the detail. force sends the update even when
// nothing differs.
void CAgentView::UpdateLabel(uint32_t oldFlags, uint32_t newFlags, bool force) {
    const LabelState before = LabelStateOf(oldFlags), after = LabelStateOf(newFlags);
    if (before.labelled && !after.labelled) {
        BroadcastRemove(m_agentId);
        return;
    }
    const uint32_t mark = MarkKindOf(newFlags);
    if (!force && mark == MarkKindOf(oldFlags) && before.labelled == after.labelled &&
        before.full == after.full)
        return;
    AvLabelInfo label{};
    AvLabelDetail detail{};
    const bool mouseOver = (newFlags & AV_FLAG_MOUSE_OVER) != 0;
    GetLabelInfo(&label, mouseOver ? &detail : nullptr);
    if (!mouseOver)
        detail = {};
    if (!label.text)
        return;
    const bool target = (newFlags & AV_FLAG_TARGET) != 0;
    // Only a full label that is not the target's can be sent as not shown, and then only if
    // GetLabelInfo left shown unset.
    const uint32_t shown = (label.shown || !after.full || target) ? 1 : 0;
    const AvLabelMsg msg{m_agentId,   shown,
                         shown,       label.text,
                         mark,        (after.full && !target) ? label.colorFull : label.color,
                         label.extra, mouseOver ? 0x100u : 0u,
                         detail.text, detail.color,
                         detail.extra};
    AgentBroadcast(before.labelled == after.labelled ? AV_EVENT_LABEL_UPDATE : AV_EVENT_LABEL_ADD,
                   msg);
}

// Passing the same flags twice with force set always takes the update path, never add or remove.
void CAgentView::RefreshLabel() {
    if (LabelStateOf(m_flags).labelled)
        UpdateLabel(m_flags, m_flags, true);
}

void CAgentView::SetGroundAlign(bool on) {
    if (bool(m_flags & AV_FLAG_GROUND_ALIGN) == on)
        return;
    // The toggle is right only because the test above has returned when the flag already has the
    // wanted value.
    m_flags ^= AV_FLAG_GROUND_ALIGN;
    ComputeBasis();
    PlaceModel();
}

void CAgentView::SetKeepOpacity(bool on) {
    m_flags = on ? (m_flags | AV_FLAG_KEEP_OPACITY) : (m_flags & ~AV_FLAG_KEEP_OPACITY);
}

// Takes effect with the next UpdateOpacity; FloatingTextAllowed sees it at once.
void CAgentView::SetOpacityTarget(uint8_t value) {
    m_opacityTarget = value;
}

// The focus agent gets no highlight effect on its model. The ring is left alone while the agent is
// the target, because the target's ring has precedence.
void CAgentView::SetMouseOverMark(bool on) {
    if (bool(m_flags & AV_FLAG_MOUSE_OVER) == on)
        return;
    const bool focus = m_agentId == ManagerGetFocusAgent();
    if (on) {
        if (!focus && m_model)
            ModelAddEffect(m_model, MOUSE_OVER_EFFECT);
        if (!(m_flags & AV_FLAG_TARGET))
            CreateRingArt(0);
    } else {
        if (!focus && m_model)
            ModelRemoveEffect(m_model, MOUSE_OVER_EFFECT);
        if (!(m_flags & AV_FLAG_TARGET))
            CloseRing();
    }
    SetFlags(AV_FLAG_MOUSE_OVER, on);
}

// There is one ring for both marks. Taking the target mark away brings back the mouse-over ring if
// the mouse is still on the agent.
void CAgentView::SetTargetMark(bool on) {
    if (bool(m_flags & AV_FLAG_TARGET) == on)
        return;
    if (on) {
        if (m_flags & AV_FLAG_MOUSE_OVER)
            CloseRing();
        CreateRingArt(1);
        SetFlags(AV_FLAG_TARGET, true);
    } else {
        SetFlags(AV_FLAG_TARGET, false);
        CloseRing();
        if (m_flags & AV_FLAG_MOUSE_OVER)
            CreateRingArt(0);
    }
}

void CAgentView::SetAutoTargetMark(bool on) {
    SetFlags(AV_FLAG_AUTO_TARGET, on);
}

// Replaces the current ring, so a view holds at most one. If the art cannot be created the view
// simply has no ring.
void CAgentView::CreateRingArt(uint32_t markKind) {
    if (!AvIsEnabled())
        return;
    AvRingStyle style{};
    GetRingStyle(markKind, &style);
    CloseRing();
    m_ring = AvSelectCreateArt(CollisionRadius(), style.artKind);
    if (!m_ring)
        return;
    PlaceRing();
    AvSelectSetArtColor(m_ring, style.color);
}

// Gives the handle to the manager instead of closing it; clearing m_model keeps the destructor
// from closing it as well. A model must be present.
void CAgentView::ReleaseModel() {
    ASSERT_TEXT(m_model, "m_model");
    ManagerDeferRelease(m_model);
    m_model = nullptr;
}

// Opacity is the target up to AV_FADE_START, falls linearly from there and is 0 beyond
// AV_FADE_END. With a target of 255, a distance 50 past the start loses 51 and gives 204.
// Cinematic mode uses 255 as the target unless AV_FLAG_KEEP_OPACITY is set.
void CAgentView::UpdateOpacity() {
    const float d = AvDistanceToCamera(m_pos);
    uint8_t opacity = 0;
    if (d <= AV_FADE_END) {
        const uint32_t target =
            (ManagerIsCinematic() && !(m_flags & AV_FLAG_KEEP_OPACITY)) ? 255u : m_opacityTarget;
        opacity = uint8_t(target);
        if (d > AV_FADE_START) {
            const float fade = std::round((d - AV_FADE_START) * float(target) / 250.0f);
            opacity = uint8_t(std::max(0.0f, float(target) - fade));
        }
    }
    if (opacity == m_opacity)
        return;
    m_opacity = opacity;
    if (m_model)
        ModelSetOpacity(m_model, opacity);
}

// Tests the target opacity, not the faded one, so text still appears over an agent partly faded by
// distance.
bool CAgentView::FloatingTextAllowed() const {
    return AvIsEnabled() && AvDistanceToCamera(m_pos) <= AV_FADE_END && m_opacityTarget >= 2;
}

void CAgentView::ShowText(uint32_t kind, const char16_t* text, uint32_t value, uint32_t a,
                          uint32_t b) {
    ASSERT_TEXT(text, "text");
    if (FloatingTextAllowed())
        AgentBroadcast(AV_EVENT_FLOAT_TEXT, AvFloatTextMsg{m_agentId, kind, text, value, a, b});
}

void CAgentView::ShowNumber(uint32_t number, uint32_t a, uint32_t b) {
    if (FloatingTextAllowed())
        FrameBroadcastWords(AV_EVENT_FLOAT_NUMBER - FRAME_MSG_GAME,
                            {m_agentId, number, a, b, 0, 0, 0, 0});
}

// Uses the same event as ShowNumber, with a fixed 7 in the field after the agent id and the
// encoded skill name behind it.
void CAgentView::ShowSkillText(uint32_t skillId, uint32_t a, uint32_t b, uint32_t c) {
    if (!FloatingTextAllowed())
        return;
    const char16_t* name = TextEncodeId(ConstSkillGetData(skillId)->nameTextId);
    const uint32_t mode = ManagerGetSkillTextMode() ? 2 : 1;
    AgentBroadcast(AV_EVENT_FLOAT_NUMBER,
                   AvFloatSkillMsg{m_agentId, 7, name, skillId, mode, a, b, c});
}

void CAgentView::ShowMessage(const char16_t* text, uint32_t a, uint32_t b, uint32_t c) {
    if (FloatingTextAllowed())
        AgentBroadcast(AV_EVENT_FLOAT_MESSAGE, AvFloatMessageMsg{m_agentId, text, a, b, c, {}});
}

// Follows the agent in a fixed order: heading and position first, then the basis and model that
// depend on them, then the near-focus flag, which is measured from the new position, and last the
// ring.
void CAgentView::Update(float seconds) {
    // Heading.
    bool turned = false;
    const Coord2f direction = AgentDirection(m_agentId);
    // The exact comparison works because the end of a turn copies the direction unchanged into
    // m_facing. The turn flags are thus cleared on the update after that.
    if (direction.x == m_facing.x && direction.y == m_facing.y) {
        m_flags &= ~(AV_FLAG_TURN_POS | AV_FLAG_TURN_NEG);
    } else {
        const float heading = std::atan2(direction.y, direction.x);
        // Wrapping picks the shorter way round: from 3.0 to -3.0 the raw -6.0 becomes about 0.28.
        // An exact half turn goes the positive way.
        float d = heading - m_heading;
        AvAngleWrap(&d);
        if (d <= -AGENT_PI)
            d += 2 * AGENT_PI;
        if (std::fabs(d) < ONE_DEGREE) {
            m_facing = direction;
            m_heading = heading;
        } else {
            float speed = d * TURN_RATE;
            if (std::fabs(speed) < TURN_RATE_MIN)
                speed = d > 0 ? TURN_RATE_MIN : -TURN_RATE_MIN;
            float step = seconds * speed;
            // A long frame must not overshoot: with 0.2 rad left and 0.1 s at the minimum speed
            // the step would be 0.5, so it is cut to 0.2.
            if (std::fabs(step) > std::fabs(d))
                step = d;
            m_heading += step;
            AvAngleWrap(&m_heading);
            m_facing = {std::cos(m_heading), std::sin(m_heading)};
            m_flags &= ~(AV_FLAG_TURN_POS | AV_FLAG_TURN_NEG);
            m_flags |= d > 0 ? AV_FLAG_TURN_POS : AV_FLAG_TURN_NEG;
        }
        turned = true;
    }

    // Position.
    bool moved = false;
    AgentPoint point{};
    AgentGetPosition(&point, m_agentId);
    if (point.x != m_pos.x || point.y != m_pos.y) {
        Coord2f velocity{0, 0};
        AgentGetVelocity(&velocity.x, &velocity.y, m_agentId);
        // Averaging with the previous value smooths the speed: from rest, an agent velocity of 200
        // shows as 100, then 150.
        m_velocity.x = (m_velocity.x + velocity.x) * 0.5f;
        m_velocity.y = (m_velocity.y + velocity.y) * 0.5f;
        m_plane = point.plane;
        m_pos.x = point.x;
        m_pos.y = point.y;
        m_pos.z = QueryGround(MapPoint{m_pos.x, m_pos.y, m_plane, 0}, nullptr);
        // An agent that has stopped is put on the ground once on plane 0. On other planes this
        // runs on each update, so its height follows a ground query that failed before.
        moved = true;
    } else if (m_velocity.x != 0 || m_velocity.y != 0 || m_velocity.z != 0 || point.plane != 0) {
        m_velocity = {0, 0, 0};
        m_plane = point.plane;
        m_pos.z = QueryGround(MapPoint{m_pos.x, m_pos.y, m_plane, 0}, nullptr);
        moved = true;
    }

    if ((moved || turned) && m_model) {
        ComputeBasis();
        PlaceModel();
    }

    // Near focus.
    const Coord3f& focus = ManagerGetFocusPoint();
    const float dx = m_pos.x - focus.x, dy = m_pos.y - focus.y, dz = m_pos.z - focus.z;
    const bool near = dx * dx + dy * dy + dz * dz < AV_NEAR_FOCUS_SQ;
    if (near != bool(m_flags & AV_FLAG_NEAR_FOCUS))
        SetFlags(AV_FLAG_NEAR_FOCUS, near);

    if (m_ring)
        PlaceRing();
}

// Ground alignment takes the ground normal as up, so the model tilts in every direction. The file
// flag only pitches it: the normal is projected on the facing, so a normal of (0.6, 0, -0.8) tilts
// an agent facing +x fully and leaves one facing +y upright.
void CAgentView::ComputeBasis() {
    const Coord3f f{m_facing.x, m_facing.y, 0};
    Coord3f u{0, 0, -1};
    const uint32_t fileFlags = m_model ? ModelGetFileFlags(m_model) : 0;
    if (m_flags & AV_FLAG_GROUND_ALIGN) {
        u = m_groundNormal;
    } else if (fileFlags & MODEL_FILE_FLAG_SLOPE) {
        const float ff = f.x * f.x + f.y * f.y;
        const float k = (f.x * m_groundNormal.x + f.y * m_groundNormal.y) / ff;
        u.x = k * f.x;
        u.y = k * f.y;
        u.z = -std::sqrt(std::max(0.0f, 1 - u.x * u.x - u.y * u.y));
    }
    // This vector is perpendicular to up and keeps the facing's ground direction. Facing +x with
    // up (0.6, 0, -0.8) gives (0.8, 0, 0.6), which points downhill since positive z is down.
    Coord3f forward{-f.x * u.z, -f.y * u.z, f.x * u.x + f.y * u.y};
    MathNormalize(&forward, forward);
    m_forward = forward;
    m_up = u;
}

// Uses m_forward and m_up as they are, so ComputeBasis must run first after a turn or move. The
// model gets the y and z components of the side, forward and up axes as two rows.
void CAgentView::PlaceModel() {
    if (!m_model)
        return;
    const Coord3f& f = m_forward;
    const Coord3f& u = m_up;
    Coord3f s = Cross(f, u);
    MathNormalize(&s, s);
    ModelSetPosition(m_model, m_pos, Coord3f{s.y, f.y, u.y}, Coord3f{s.z, f.z, u.z});
}

// Needs an existing ring; both callers check m_ring first.
void CAgentView::PlaceRing() {
    AvSelectPlaceArt(m_ring, m_pos, m_plane, m_facing);
}

void CAgentView::CloseRing() {
    if (m_ring)
        HandleClose(m_ring);
    m_ring = nullptr;
}

uint32_t CAgentView::IntersectRay(const Coord3f& origin, const Coord3f& unitDir,
                                  float* inOutDistance) {
    if (!m_opacity)
        return 0;
    return AvRayHitCylinder(Coord2f{m_pos.x, m_pos.y}, CollisionRadius(),
                            m_pos.z - CollisionHeight(), m_pos.z, origin, unitDir, inOutDistance);
}

// Tests the agent against a cone that widens along the ray. t is the point of closest approach on
// the ground, in multiples of dir, so dir must not be vertical. With t 1000, slope 0.02 and a
// collision radius of 30 the allowed sideways miss is 50.
uint32_t CAgentView::HitCursorCone(const Coord3f& origin, const Coord3f& dir, float length,
                                   float slope) const {
    if (!m_opacity)
        return 0;
    const float q = dir.x * dir.x + dir.y * dir.y;
    ASSERT_TEXT(q != 0, "denom");
    const float ox = origin.x - m_pos.x, oy = origin.y - m_pos.y;
    const float t = -(dir.x * ox + dir.y * oy) / q;
    if (t > length)
        return 0;
    const float allowed = t * slope + CollisionRadius();
    if (std::fabs(dir.x * oy - dir.y * ox) / q > allowed)
        return 0;
    const float z = origin.z + t * dir.z;
    // The height range widens by the same t * slope at both ends: in that example by 20 above the
    // top and 20 below the feet.
    return z >= m_pos.z - CollisionHeight() - t * slope && z <= m_pos.z + t * slope ? 1 : 0;
}

}  // namespace IAgentView
