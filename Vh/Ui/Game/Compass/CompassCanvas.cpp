/*
 * Keeps the freehand strokes, pings and flags shown on the compass disc, and turns them into
 * models for the compass frame. Positions are stored in world units and projected again on every
 * Update, so the marks follow the centre and rotation it is given. Pointer input extends the
 * player's own stroke and queues its points, which Update sends in batches; received points join
 * the same stroke list. Update must project the strokes before it builds the ribbon mesh and
 * places the models, and Draw then hands those models to the frame. Until CreateGraphics has made
 * the stroke model, the state still works but marks get no models.
 */
#include "Vh/Ui/Game/Compass/CompassCanvas.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Agent/AgentApi.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/MapServices.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/Char/Cli/CharHero.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Ui/Game/Compass/CompassSources.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t CCANVAS_FVF = 265;
constexpr uint32_t CCANVAS_STROKE_ART = 50465;
// Half the ribbon's width in frame units. BuildRibbon moves each curve point this far to both
// sides, so a line is 3.84 units wide whatever the size of the frame.
constexpr float CCANVAS_RIBBON_HALF = 1.92f;
// Turns an offset given as a fraction of the frame size into world units: an offset of
// COMPASS_DISC_RADIUS becomes COMPASS_WORLD_RADIUS.
constexpr float CCANVAS_DISC_TO_WORLD = COMPASS_WORLD_RADIUS / COMPASS_DISC_RADIUS;
constexpr uint32_t CCANVAS_DOT_ART = 50468;
constexpr uint32_t CCANVAS_RING_ART = 49225;
constexpr uint32_t CCANVAS_FLAG_ART = 256682;  // 128 x 64: two rows of four 32 x 32 flags

// Builds a textured square of side 1 around the origin, so that the scale given to CcanvasPlace is
// the side length in frame units. The texture and material handles are closed here once passed on;
// the caller owns the returned model and releases it with CcanvasClose.
HGrModel CcanvasRect(uint32_t art, uint32_t flags) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(art, path);
    HGrTexture texture = GrTextureLoad(path, 0);
    uint32_t op = 4;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, COMPASS_MATERIAL_FLAGS, 0);
    if (texture)
        HandleClose(HandleFrom(texture));
    HGrModel model = GrBuildRectModel(GrBuildRectDesc{-0.5f, -0.5f, 0.5f, 0.5f}, 0,
                                      GR_BUILD_RECT_TEXTURE, material);
    if (material)
        HandleClose(HandleFrom(material));
    if (model)
        GrModelSetSortGroup(model, COMPASS_SORT_GROUP);
    return model;
}

// Setting the pointer to null makes a second close harmless and keeps the "has a model" tests
// elsewhere correct.
void CcanvasClose(HGrModel* model) {
    if (*model)
        HandleClose(HandleFrom(*model));
    *model = nullptr;
}

// Scales and moves a model through a temporary world transform, popped again so that the caller's
// transform is left as it was. A null model is skipped because marks made before CreateGraphics
// have none.
void CcanvasPlace(HGrModel model, float x, float y, float scale, uint32_t argb) {
    if (!model)
        return;
    GrModelSetColor(model, argb);
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrTransformScaleTranslate(GR_TRANSFORM_WORLD, Coord3f{scale, scale, 1}, Coord3f{x, y, 0});
    GrModelSetTransform(model, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
}

// Agent 0 stands for the whole party, matching flag 0; another agent moves that hero's own flag.
void CcanvasDefaultFlagSend(uint32_t heroAgent, float x, float y, uint32_t plane) {
    AgentPoint point{};
    point.x = x;
    point.y = y;
    point.plane = plane;
    if (heroAgent)
        CharCliHeroFlag(heroAgent, point);
    else
        CharCliHeroFlagAll(point);
}

// Numbers the active heroes from 1 in the order they are enumerated, so the third one gets slot 3.
// Slot 0 belongs to the party flag, which leaves 0 free to mean "not an active hero".
unsigned CcanvasDefaultHeroSlot(uint32_t agent) {
    unsigned index = 0;
    for (unsigned slot = 1; slot < COMPASS_FLAGS; ++slot) {
        const CharHeroActive* hero = CharCliHeroEnumActive(&index);
        if (!hero)
            return 0;
        if (hero->agent == agent)
            return slot;
    }
    return 0;
}

// The reverse of CcanvasDefaultHeroSlot. Both must walk the heroes in the same order, or a flag
// would be sent for one hero and shown for another. Slot 0 and slots past the last active hero
// give 0.
uint32_t CcanvasDefaultHeroAgent(unsigned slot) {
    unsigned index = 0;
    for (unsigned s = 1; s < COMPASS_FLAGS; ++s) {
        const CharHeroActive* hero = CharCliHeroEnumActive(&index);
        if (!hero)
            return 0;
        if (s == slot)
            return hero->agent;
    }
    return 0;
}

const CompassCanvasSeams kCcanvasDefaultSeams = {CharCliCompassDrawSend, CcanvasDefaultFlagSend,
                                                 CcanvasDefaultHeroSlot, CcanvasDefaultHeroAgent};
// Stays non-null, because CompassCanvasSetSeams replaces null with the defaults; the calls through
// it therefore need no check.
const CompassCanvasSeams* s_ccanvasSeams = &kCcanvasDefaultSeams;

void CcanvasAgentViewFlag(unsigned flag, bool shown, float x, float y, uint32_t plane) {
    if (shown)
        IAgentView::AvFlagSet(flag, MapPoint{x, y, plane, 0});
    else
        IAgentView::AvFlagClear(flag);
}
CompassWorldFlagFn s_ccanvasWorldFlag = CcanvasAgentViewFlag;

// Converts a world coordinate to whole send units, rounded to nearest and held within the signed
// 16-bit range. With 2.4 units the result is 2, with 40000 units it is 32767.
int32_t CcanvasTo96(float v) {
    const float q = std::round(v / COMPASS_SEND_UNIT);
    // The negated test also catches NaN, which fails every comparison. Without it NaN would reach
    // the integer cast, whose result is undefined.
    if (!(q > -32768.0f))
        return -32768;
    return q < 32767.0f ? int32_t(q) : 32767;
}

// The signed difference keeps the answer right when the millisecond clock wraps: due 5 at time
// 0xFFFFFFF0 gives 21, so not yet due. This holds while the two times are less than 2^31 ms apart.
bool CcanvasDue(uint32_t dueMs, uint32_t nowMs) {
    return int32_t(dueMs - nowMs) <= 0;
}

}  // namespace

const CompassCanvasSeams* CompassCanvasSetSeams(const CompassCanvasSeams* seams) {
    const CompassCanvasSeams* old = s_ccanvasSeams;
    s_ccanvasSeams = seams ? seams : &kCcanvasDefaultSeams;
    return old;
}

// Returns null when the default was in use, so handing the returned value back later restores the
// earlier state in both cases.
CompassWorldFlagFn CompassCanvasSetWorldFlag(CompassWorldFlagFn fn) {
    const CompassWorldFlagFn old =
        s_ccanvasWorldFlag == CcanvasAgentViewFlag ? nullptr : s_ccanvasWorldFlag;
    s_ccanvasWorldFlag = fn ? fn : CcanvasAgentViewFlag;
    return old;
}

bool CompassCanvasWorldToDisc(const CompassRect& rect, CompassVec world, CompassVec centre,
                              CompassVec rotation, float limit, CompassVec* out) {
    float e = (world.x - centre.x) * COMPASS_WORLD_TO_DISC;
    float f = (world.y - centre.y) * COMPASS_WORLD_TO_DISC;
    const float d2 = e * e + f * f;
    const bool inside = d2 <= limit * limit;
    if (!inside) {
        // Also catches non-finite offsets: those land on the rim straight up.
        const float d = std::sqrt(d2);
        if (std::isfinite(d) && d > 0) {
            e *= limit / d;
            f *= limit / d;
        } else {
            e = 0;
            f = -limit;
        }
    }
    const CompassVec turned = CompassRotate(CompassVec{e, f}, rotation);
    out->x = (turned.x + 0.5f) * rect.Width();
    out->y = (turned.y + 0.5f) * rect.Height();
    return inside;
}

// Goes the other way from CompassCanvasWorldToDisc, but takes a point in frame coordinates and so
// subtracts rect.y0 itself. With rotation (0, 1), a point a quarter of the width right of the
// middle gives centre.x + 0.25 * CCANVAS_DISC_TO_WORLD and centre.y. Nothing is clamped: a point
// outside the disc gives a world position beyond COMPASS_WORLD_RADIUS.
CompassVec CompassCanvasDiscToWorld(const CompassRect& rect, CompassVec point, CompassVec centre,
                                    CompassVec rotation) {
    const float d = point.x / rect.Width() - 0.5f;
    const float e = (point.y - rect.y0) / rect.Height() - 0.5f;
    const float b = rotation.x, c = rotation.y;
    return CompassVec{(c * d + b * e) * CCANVAS_DISC_TO_WORLD + centre.x,
                      (e * c - b * d) * CCANVAS_DISC_TO_WORLD + centre.y};
}

// Measures in fractions of the frame size, as the projection does. A point exactly on the rim
// counts as outside.
bool CompassCanvasInDisc(const CompassRect& rect, CompassVec point) {
    const float d = point.x / rect.Width() - 0.5f;
    const float e = (point.y - rect.y0) / rect.Height() - 0.5f;
    return d * d + e * e < COMPASS_DISC_RADIUS_SQ;
}

// Starts the clock at nowMs, so the first Update ages marks by the time since construction and not
// by the whole clock value.
CCompassCanvas::CCompassCanvas(const CompassRect& rect, uint32_t nowMs)
    : m_rect(rect), m_lastUpdateMs(nowMs) {
    // The test comes before the decrement, so the unsigned counter still reaches id 0 and then
    // stops. The highest id ends up at the front and is the first one OnPress takes.
    for (uint32_t id = COMPASS_OWN_IDS; id-- > 0;)
        m_freeIds.Add(id);
}

CCompassCanvas::~CCompassCanvas() {
    for (Stroke* stroke : m_strokes)
        delete stroke;
    for (Ping& ping : m_pings) {
        CcanvasClose(&ping.dot);
        CcanvasClose(&ping.ring);
    }
    for (Flag& flag : m_flags)
        CcanvasClose(&flag.model);
    if (m_strokeModel)
        HandleClose(HandleFrom(m_strokeModel));
    if (m_strokeSet)
        HandleClose(HandleFrom(m_strokeSet));
}

// Makes the one model that all strokes share; a second call does nothing. NewPing and SetFlag read
// m_strokeModel as the sign that graphics exist, so call this before marks arrive that should be
// visible.
void CCompassCanvas::CreateGraphics() {
    if (m_strokeModel)
        return;
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(CCANVAS_STROKE_ART, path);
    HGrTexture texture = GrTextureLoad(path, 0);
    uint32_t op = 4, flags = 482;
    HGrMaterial material =
        GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, COMPASS_MATERIAL_FLAGS, 4);
    if (texture)
        HandleClose(HandleFrom(texture));
    // The vertex set stays open next to the model that uses it, because BuildRibbon refills it on
    // each Update.
    m_strokeSet = GrDynasetCreate(CCANVAS_FVF, 0);
    HHandle geometry = HandleFrom(m_strokeSet);
    m_strokeModel = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    if (material)
        HandleClose(HandleFrom(material));
    if (m_strokeModel)
        GrModelSetSortGroup(m_strokeModel, COMPASS_SORT_GROUP);
}

bool CCompassCanvas::AnyFlagPlaced() const {
    for (const Flag& flag : m_flags)
        if (flag.placed)
            return true;
    return false;
}

// Ids are unique per sender only, so both must match. Sender 0 is the local player.
const CCompassCanvas::Stroke* CCompassCanvas::FindStroke(uint32_t sender, uint32_t id) const {
    for (const Stroke* stroke : m_strokes)
        if (stroke->sender == sender && stroke->id == id)
            return stroke;
    return nullptr;
}

CCompassCanvas::Stroke* CCompassCanvas::Find(uint32_t sender, uint32_t id) {
    return const_cast<Stroke*>(FindStroke(sender, id));
}

// Returns null once COMPASS_STROKES strokes exist, so callers must check. The new stroke belongs
// to m_strokes and is freed by Delete or the destructor.
CCompassCanvas::Stroke* CCompassCanvas::Create(uint32_t sender, uint32_t id, uint32_t color) {
    if (m_strokes.Count() >= COMPASS_STROKES)
        return nullptr;
    auto* stroke = new Stroke;
    stroke->sender = sender;
    stroke->id = id;
    stroke->color = color;
    stroke->count = 0;
    m_strokes.Add(stroke);
    return stroke;
}

// Frees the stroke, so pointers to it are dead afterwards. An id of the player's own strokes goes
// back to the pool, while other senders choose theirs. Removal does not keep the list's order, so
// a loop that deletes must look at the same index again.
void CCompassCanvas::Delete(Stroke* stroke) {
    for (unsigned i = 0; i < m_strokes.Count(); ++i) {
        if (m_strokes[i] != stroke)
            continue;
        if (stroke->sender == 0)
            m_freeIds.Add(stroke->id);
        m_strokes.DeleteUnordered(i);
        delete stroke;
        return;
    }
}

// ---------------------------------------------------------------------------
// Pings

bool CCompassCanvas::NewPing(CompassVec world, uint32_t color, uint32_t kind, uint32_t agent) {
    // At the limit a new ping is refused; the existing ones stay.
    if (m_pings.Count() >= COMPASS_PINGS)
        return false;
    Ping ping{};
    ping.color = color;
    ping.kind = kind;
    ping.agent = agent;
    ping.x = world.x;
    ping.y = world.y;
    ping.ringAlpha = color >> 24;
    ping.dotAlpha = color >> 24;
    // Projects at once with the centre and rotation of the last Update, so the ping has a valid
    // place before the next one.
    CompassCanvasWorldToDisc(m_rect, world, m_centre, m_rotation, COMPASS_RIBBON_RADIUS,
                             &ping.disc);
    if (m_strokeModel) {
        ping.dot = CcanvasRect(CCANVAS_DOT_ART, 410);
        ping.ring = CcanvasRect(CCANVAS_RING_ART, 2458);
    }
    m_pings.Add(ping);
    m_contentChanged = true;
    if (m_visible)
        CompassGetSources().playSound(COMPASS_PING_SOUND);
    return true;
}

bool CCompassCanvas::AddPing(CompassVec world, uint32_t color) {
    return NewPing(world, color, 0, 0);
}

// Kind 1 marks a ping that follows its agent: UpdatePings reads the position anew each time. An
// agent whose position cannot be read gets no ping.
bool CCompassCanvas::AddAgentPing(uint32_t agent) {
    CompassVec position;
    if (!CompassGetSources().agentPosition(agent, &position))
        return false;
    return NewPing(position, COMPASS_PING_COLOR, 1, agent);
}

bool CCompassCanvas::ReceivePing(int32_t x96, int32_t y96, uint32_t color) {
    return NewPing(CompassVec{float(x96) * COMPASS_SEND_UNIT, float(y96) * COMPASS_SEND_UNIT},
                   color, 0, 0);
}

void CCompassCanvas::UpdatePings(CompassVec centre, CompassVec rotation, float dt) {
    const CompassSources& src = CompassGetSources();
    for (unsigned i = 0; i < m_pings.Count();) {
        Ping& ping = m_pings[i];
        ping.age += dt;
        CompassVec position{ping.x, ping.y};
        // A ping ends by age, or earlier when the agent it follows no longer has a position.
        if (ping.age > COMPASS_PING_LIFE ||
            (ping.kind == 1 && !src.agentPosition(ping.agent, &position))) {
            CcanvasClose(&ping.dot);
            CcanvasClose(&ping.ring);
            // Another ping may now sit at index i, so the loop goes on without advancing.
            m_pings.DeleteUnordered(i);
            m_contentChanged = true;
            continue;
        }
        ping.x = position.x;
        ping.y = position.y;
        // The ring's cycle repeats each second, m running from 0 to 1 within it. Its alpha falls
        // with the square of m: at m = 0.5, an alpha of 255 becomes 191.
        const float m = std::fmod(ping.age, 1.0f);
        const uint32_t alpha = ping.color >> 24;
        ping.ringAlpha = uint32_t(std::floor(float(alpha) * (1 - m * m)));
        const float grown = ping.age >= 1 ? 0.4f * m : m;
        // Stores the inverse of the ring's size, which PlaceModels inverts again. At age 0.5 this
        // is 2, so the ring spans half the disc; at age 1.5 grown is 0.2 and the value 5. Pings on
        // agents get rings half as large. The lower bound avoids dividing by zero at the start of
        // a second.
        ping.ringScale = (ping.kind == 1 ? 2.0f : 1.0f) / std::max(grown, 0.001f);
        CompassCanvasWorldToDisc(m_rect, position, centre, rotation, COMPASS_RIBBON_RADIUS,
                                 &ping.disc);
        ping.dotAlpha = ping.age >= 2 ? uint32_t(float(alpha) * m) : alpha;
        ++i;
    }
}

// ---------------------------------------------------------------------------
// Strokes

void CCompassCanvas::Queue(float x, float y) {
    m_outgoing.Add(CcanvasTo96(x));
    m_outgoing.Add(CcanvasTo96(y));
}

// A drop sends the armed flag to the point if it is on the disc and draws nothing. A plain press
// starts a stroke, which ExtendStroke and EndStroke continue.
void CCompassCanvas::OnPress(CompassVec point, bool isDrop, unsigned armedFlag, uint32_t nowMs) {
    if (isDrop) {
        if (armedFlag < COMPASS_FLAGS && CompassCanvasInDisc(m_rect, point)) {
            const CompassVec world = CompassCanvasDiscToWorld(m_rect, point, m_centre, m_rotation);
            PlaceFlagAtPosition(armedFlag, world.x, world.y, 0);
        }
        return;
    }
    // Waiting points are sent under m_ownStrokeId, which holds a single id. Starting a new stroke
    // before they are gone would send the old stroke's last points under the new id.
    if (m_outgoing.Count() || m_drawing)
        return;
    uint32_t id;
    if (m_freeIds.Count()) {
        id = m_freeIds[0];
        m_freeIds.Delete(0);
    } else {
        id = m_strokeIdCounter++;
    }
    Stroke* stroke = Create(0, id, COMPASS_STROKE_COLOR);
    if (!stroke) {
        // Without this the id taken above would be lost from the pool.
        m_freeIds.Add(id);
        return;
    }
    const CompassVec world = CompassCanvasDiscToWorld(m_rect, point, m_centre, m_rotation);
    // Two points at the same place: the fixed start and an end that follows the pointer. A stroke
    // needs two points to be drawn.
    stroke->points[0] = Point{0, 0, world.x, world.y};
    stroke->points[1] = stroke->points[0];
    stroke->count = 2;
    m_ownStrokeId = id;
    m_lastSampleMs = nowMs;
    m_drawing = true;
}

void CCompassCanvas::ExtendStroke(CompassVec point, uint32_t nowMs) {
    Stroke* stroke = m_drawing ? Find(0, m_ownStrokeId) : nullptr;
    if (!stroke || !stroke->count)
        return;
    const CompassVec world = CompassCanvasDiscToWorld(m_rect, point, m_centre, m_rotation);
    // Adds a point at most once per COMPASS_SAMPLE_MS. Between samples, or when the stroke is
    // full, only the last point moves with the pointer and nothing is queued.
    if (nowMs - m_lastSampleMs > COMPASS_SAMPLE_MS && stroke->count < COMPASS_STROKE_POINTS) {
        m_lastSampleMs = nowMs;
        // The start is queued late, together with the first sample, so that a mere click sends one
        // point only. It must come before the sample to keep the points in order.
        if (!m_outgoing.Count() && stroke->count == 2)
            Queue(stroke->points[0].x, stroke->points[0].y);
        stroke->points[stroke->count++] = Point{0, 0, world.x, world.y};
        Queue(world.x, world.y);
        return;
    }
    Point& last = stroke->points[stroke->count - 1];
    last.x = world.x;
    last.y = world.y;
}

void CCompassCanvas::EndStroke(CompassVec point) {
    Stroke* stroke = m_drawing ? Find(0, m_ownStrokeId) : nullptr;
    // Cleared before the early return, so that drawing ends even if the stroke is already gone.
    m_drawing = false;
    if (!stroke || !stroke->count)
        return;
    const CompassVec world = CompassCanvasDiscToWorld(m_rect, point, m_centre, m_rotation);
    Point& last = stroke->points[stroke->count - 1];
    last.x = world.x;
    last.y = world.y;
    Queue(world.x, world.y);
    // A click has queued just the end point, two numbers. The count test is needed too, since a
    // longer stroke whose earlier points were already sent may also have two numbers waiting.
    if (stroke->count <= 2 && m_outgoing.Count() == 2) {
        // A click without moving: a ping here, sent as a one-point stroke.
        AddPing(world, COMPASS_PING_COLOR);
        Delete(stroke);
    }
}

// Appends a batch to the sender's stroke, creating it on first use. A single point for an unknown
// stroke is a click and becomes a ping, the counterpart of what EndStroke sends; a single point
// for a known stroke just extends it. Points beyond the stroke's capacity are logged and dropped.
void CCompassCanvas::ReceiveStroke(uint32_t sender, uint32_t strokeId, uint32_t count,
                                   const int32_t (*points96)[2], uint32_t nowMs) {
    if (!count || !points96)
        return;
    Stroke* stroke = Find(sender, strokeId);
    if (!stroke && count == 1) {
        AddPing(CompassVec{float(points96[0][0]) * COMPASS_SEND_UNIT,
                           float(points96[0][1]) * COMPASS_SEND_UNIT},
                COMPASS_PING_COLOR);
        return;
    }
    if (!stroke)
        stroke = Create(sender, strokeId, COMPASS_STROKE_COLOR);
    if (!stroke) {
        LogMsg(LOG_ERROR, "Compass: no room for a stroke of party member %u; %u points dropped",
               sender, count);
        return;
    }
    const unsigned room = COMPASS_STROKE_POINTS - stroke->count;
    const unsigned taken = count < room ? count : room;
    if (taken < count)
        LogMsg(LOG_ERROR, "Compass: stroke %u of party member %u is full; %u points dropped",
               strokeId, sender, count - taken);
    // Points that arrive together fall due one sample interval apart, so the line appears at about
    // the pace it was drawn. With three points the last is due after 3 * COMPASS_SAMPLE_MS.
    for (unsigned k = 0; k < taken; ++k)
        stroke->points[stroke->count++] =
            Point{nowMs + COMPASS_SAMPLE_MS * (k + 1), 0, float(points96[k][0]) * COMPASS_SEND_UNIT,
                  float(points96[k][1]) * COMPASS_SEND_UNIT};
}

// Shows a path as a stroke under a reserved sender, replacing the previous path; count 0 only
// removes it. Its points are due at once and age like those of other strokes. Non-finite points
// are left out, and fewer than two remaining points draw nothing.
void CCompassCanvas::ShowPath(unsigned count, const CompassVec* points, uint32_t nowMs) {
    if (Stroke* old = Find(COMPASS_PATH_SENDER, COMPASS_PATH_SENDER))
        Delete(old);
    if (!count)
        return;
    Stroke* stroke = Create(COMPASS_PATH_SENDER, COMPASS_PATH_SENDER, COMPASS_PATH_COLOR);
    if (!stroke)
        return;
    for (unsigned k = 0; k < count && k < COMPASS_STROKE_POINTS; ++k)
        if (std::isfinite(points[k].x) && std::isfinite(points[k].y))
            stroke->points[stroke->count++] = Point{nowMs, 0, points[k].x, points[k].y};
}

// The curve can swing outside the disc even though its knots were clamped, so points between knots
// are pulled back to the ribbon radius. Coordinates exclude rect.y0, like those of
// CompassCanvasWorldToDisc.
CompassVec CCompassCanvas::RibbonClamp(CompassVec p) const {
    const float cx = 0.5f * m_rect.Width(), cy = 0.5f * m_rect.Height();
    const float dx = p.x - cx, dy = p.y - cy;
    const float limit = COMPASS_RIBBON_RADIUS * m_rect.Width();
    const float d = std::sqrt(dx * dx + dy * dy);
    if (!(d > limit))
        return p;
    return CompassVec{cx + dx * limit / d, cy + dy * limit / d};
}

// Ages the points, drops expired ones and writes the drawable strokes into flat arrays for
// BuildRibbon. The knots of all strokes lie one after another in m_points; m_knotCounts and
// m_strokeColors hold one entry per stroke in the same order.
void CCompassCanvas::UpdateStrokes(CompassVec centre, CompassVec rotation, uint32_t nowMs,
                                   float dt) {
    m_points.Trim(0);
    m_intensities.Trim(0);
    m_strokeColors.Trim(0);
    m_knotCounts.Trim(0);
    for (unsigned s = 0; s < m_strokes.Count();) {
        Stroke* stroke = m_strokes[s];
        unsigned expired = 0;
        for (unsigned k = 0; k < stroke->count; ++k) {
            Point& p = stroke->points[k];
            p.age += dt;
            if (p.age > COMPASS_STROKE_LIFE) {
                // Points expire from the front: older ones were added earlier.
                ASSERT_TEXT(k == expired, "!index");
                ++expired;
            }
        }
        if (expired) {
            stroke->count -= expired;
            memmove(stroke->points, stroke->points + expired, stroke->count * sizeof(Point));
        }
        // The stroke being drawn is kept even when empty, so its id does not return to the pool
        // while the pointer is still down.
        if (!stroke->count && !(stroke->sender == 0 && m_drawing && stroke->id == m_ownStrokeId)) {
            Delete(stroke);
            continue;
        }
        ++s;
        if (stroke->count < 2)
            continue;
        for (unsigned k = 0; k < stroke->count; ++k) {
            const Point& p = stroke->points[k];
            CompassVec disc;
            CompassCanvasWorldToDisc(m_rect, CompassVec{p.x, p.y}, centre, rotation,
                                     COMPASS_RIBBON_RADIUS, &disc);
            float intensity;
            // A point not yet due fades in during the last sample interval before its time: half
            // an interval early gives 0.5, three intervals early gives -2, stored as 0. Once due
            // it fades with the square of its age, to 0.75 at half its life.
            if (!CcanvasDue(p.dueMs, nowMs))
                intensity = 1 - float(int32_t(p.dueMs - nowMs)) / float(COMPASS_SAMPLE_MS);
            else
                intensity = 1 - (p.age / COMPASS_STROKE_LIFE) * (p.age / COMPASS_STROKE_LIFE);
            m_points.Add(disc);
            m_intensities.Add(intensity < 0 ? 0 : intensity);
        }
        m_strokeColors.Add(stroke->color);
        m_knotCounts.Add(stroke->count);
    }
    ASSERT_TEXT(m_intensities.Count() == m_points.Count(),
                "m_intensities.Count() == m_points.Count()");
}

// Turns the knots into one triangle mesh, four curve steps per knot interval and two vertices per
// curve point. A stroke of 3 knots gives 9 curve points, 18 vertices and 8 quads with 48 indices.
void CCompassCanvas::BuildRibbon() {
    unsigned curvePoints = 0;
    for (unsigned k : m_knotCounts)
        curvePoints += (k - 1) * 4 + 1;
    m_vertices.Trim(0);
    m_indices.Trim(0);
    unsigned first = 0;
    for (unsigned s = 0; s < m_knotCounts.Count(); ++s) {
        const unsigned k = m_knotCounts[s];
        ASSERT_TEXT(k >= 2, "knotCount >= 2");
        const CompassVec* pts = m_points.Ptr() + first;
        const float* intensity = m_intensities.Ptr() + first;
        const uint32_t rgb = m_strokeColors[s] & 0xffffff;
        const unsigned n = (k - 1) * 4 + 1;
        const unsigned base = m_vertices.Count();
        CompassVec prevNormal{0, 0};
        // A Catmull-Rom curve from knot i (t = 0) to knot i + 1 (t = 1), which passes through the
        // knots themselves. At the ends of the stroke the missing neighbour is replaced by the end
        // knot.
        auto curve = [&](unsigned i, float t) {
            const CompassVec p0 = pts[i ? i - 1 : 0], p1 = pts[i];
            const CompassVec p2 = pts[i + 1 < k ? i + 1 : k - 1];
            const CompassVec p3 = pts[i + 2 < k ? i + 2 : k - 1];
            auto axis = [t](float a, float b, float c, float d) {
                return b + t * (c - a) / 2 + t * t * (a - 2.5f * b + 2 * c - 0.5f * d) +
                       t * t * t * (-a + 3 * b - 3 * c + d) / 2;
            };
            return CompassVec{axis(p0.x, p1.x, p2.x, p3.x), axis(p0.y, p1.y, p2.y, p3.y)};
        };
        CompassVec prev = pts[0];
        for (unsigned j = 0; j < n; ++j) {
            // Step j lies a number of quarters past a knot: j = 6 is halfway between knots 1 and
            // 2.
            const unsigned i = j / 4;
            const float t = float(j % 4) * 0.25f;
            CompassVec c = t == 0 ? pts[i] : RibbonClamp(curve(i, t));
            const unsigned jn = j + 1 < n ? j + 1 : j;
            const CompassVec next =
                jn == j ? c
                        : (jn % 4 == 0 ? pts[jn / 4]
                                       : RibbonClamp(curve(jn / 4, float(jn % 4) * 0.25f)));
            // The direction comes from the points before and after, which smooths the corners.
            // Where they coincide the previous normal is used; at the start that is zero, so a
            // stroke whose two points are still in one place has no width.
            CompassVec tangent{next.x - prev.x, next.y - prev.y};
            const float len = std::sqrt(tangent.x * tangent.x + tangent.y * tangent.y);
            CompassVec normal =
                len > 0 ? CompassVec{-tangent.y / len, tangent.x / len} : prevNormal;
            // Keeps the normal on the same side as before, so the ribbon's edges do not cross at a
            // sharp turn.
            if (normal.x * prevNormal.x + normal.y * prevNormal.y < 0)
                normal = CompassVec{-normal.x, -normal.y};
            prevNormal = normal;
            prev = c;
            const float v = j == 0 ? 0.0f : (j == n - 1 ? 0.5f : 0.25f);
            // Intensity is within 0..1, so the alpha fits its 8 bits. The four steps after a knot
            // share that knot's intensity.
            const uint32_t color = uint32_t(std::floor(intensity[i] * 255)) << 24 | rgb;
            m_vertices.Add(CompassVertex{c.x + normal.x * CCANVAS_RIBBON_HALF,
                                         c.y + normal.y * CCANVAS_RIBBON_HALF, 0, color, 0, v});
            m_vertices.Add(CompassVertex{c.x - normal.x * CCANVAS_RIBBON_HALF,
                                         c.y - normal.y * CCANVAS_RIBBON_HALF, 0, color, 0.5f, v});
            if (j) {
                // Joins the previous pair of vertices to the current one with two triangles; for
                // base 0 and j = 1 these are 0, 1, 2 and 2, 1, 3.
                const auto a = uint16_t(base + 2 * (j - 1));
                const uint16_t quad[6] = {a,
                                          uint16_t(a + 1),
                                          uint16_t(a + 2),
                                          uint16_t(a + 2),
                                          uint16_t(a + 1),
                                          uint16_t(a + 3)};
                m_indices.Append(quad, 6);
            }
        }
        first += k;
    }
    ASSERT_TEXT(m_vertices.Count() == curvePoints * 2, "vb < vbTerm");
    if (!m_strokeSet)
        return;
    const unsigned count = m_vertices.Count();
    // Indices are 16 bits wide, so a mesh of more than 65535 vertices is not drawn.
    if (count && count <= 0xffff) {
        if (void* dest = GrDynasetLockVertices(m_strokeSet, count))
            memcpy(dest, m_vertices.Ptr(), count * sizeof(CompassVertex));
        GrDynasetUnlockVertices(m_strokeSet, Coord3f{0, 0, 0}, Coord3f{256, 256, 256});
        GrDynasetSetIndices(m_strokeSet, m_indices.Ptr(), m_indices.Count());
    } else {
        // Empties the index list, or the last ribbon would stay on screen after its strokes
        // expired.
        GrDynasetSetIndices(m_strokeSet, nullptr, 0);
    }
}

// ---------------------------------------------------------------------------
// Flags

void CCompassCanvas::SetFlag(uint32_t heroAgent, float x, float y, uint32_t plane) {
    unsigned index = 0;
    if (heroAgent) {
        index = s_ccanvasSeams->heroSlot(heroAgent);
        if (!index) {
            LogMsg(LOG_ERROR, "Compass: flag of agent %u, which is no active hero, ignored",
                   heroAgent);
            return;
        }
    }
    Flag& flag = m_flags[index];
    if (std::isfinite(x) || std::isfinite(y) || plane) {
        // Sounds only when the flag appears; moving a placed flag is silent.
        if (!flag.placed)
            CompassGetSources().playSound(COMPASS_FLAG_SOUND);
        if (!flag.model && m_strokeModel) {
            flag.model = CcanvasRect(CCANVAS_FLAG_ART, 410);
            m_contentChanged = true;
            // Picks one cell of the top row, a quarter wide and half high: index 2 starts at 0.5.
            // Flags from 4 on share image 1.
            const uint32_t image = index < 4 ? index : 1;
            if (flag.model) {
                GrTransformPush(GR_TRANSFORM_TEXTURE);
                GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
                GrTransformScaleTranslate(GR_TRANSFORM_TEXTURE, Coord3f{0.25f, 0.5f, 1},
                                          Coord3f{float(image % 4) * 0.25f, 0, 0});
                GrTransformCommit(GR_TRANSFORM_TEXTURE);
                GrModelSetTextureTransform(flag.model, 0);
                GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
            }
        }
        flag.placed = true;
        flag.x = x;
        flag.y = y;
        flag.plane = plane;
        CompassCanvasWorldToDisc(m_rect, CompassVec{x, y}, m_centre, m_rotation,
                                 COMPASS_DISC_RADIUS, &flag.disc);
        s_ccanvasWorldFlag(index, true, x, y, plane);
    } else {
        s_ccanvasWorldFlag(index, false, 0, 0, 0);
        // The frame content needs a rebuild only if this flag had a model in it. This must be read
        // before the model is closed and set to null.
        m_contentChanged = m_contentChanged || flag.model;
        CcanvasClose(&flag.model);
        flag = Flag{};
    }
}

// COMPASS_FLAG_NONE selects all flags. Flags that are not placed are skipped, so no removal is
// sent for them.
void CCompassCanvas::ClearFlags(unsigned which) {
    for (unsigned f = 0; f < COMPASS_FLAGS; ++f) {
        if ((which != COMPASS_FLAG_NONE && which != f) || !m_flags[f].placed)
            continue;
        PlaceFlagAtPosition(f, INFINITY, INFINITY, 0);
    }
}

// Sends the request through the seam. Flags above 0 need an active hero in that slot; without one
// there is no agent to send for, and the flag is reset here.
void CCompassCanvas::PlaceFlagAtPosition(unsigned flag, float x, float y, uint32_t plane) {
    if (flag >= COMPASS_FLAGS)
        return;
    uint32_t agent = 0;
    if (flag) {
        agent = s_ccanvasSeams->heroAgent(flag);
        if (!agent) {
            LogMsg(LOG_ERROR, "Compass: flag %u names no active hero; cleared", flag);
            CcanvasClose(&m_flags[flag].model);
            m_flags[flag] = Flag{};
            return;
        }
    }
    s_ccanvasSeams->flagSend(agent, x, y, plane);
}

// ---------------------------------------------------------------------------
// Update

void CCompassCanvas::Update(CompassVec centre, CompassVec rotation, uint32_t nowMs) {
    // Unsigned subtraction gives the right interval even when the clock wraps between two calls.
    const uint32_t dtMs = nowMs - m_lastUpdateMs;
    m_lastUpdateMs = nowMs;
    const float dt = float(dtMs) / 1000.0f;
    m_centre = centre;
    m_rotation = rotation;
    UpdatePings(centre, rotation, dt);
    for (Flag& flag : m_flags)
        if (flag.placed)
            CompassCanvasWorldToDisc(m_rect, CompassVec{flag.x, flag.y}, centre, rotation,
                                     COMPASS_DISC_RADIUS, &flag.disc);
    if (m_sendCountdownMs > dtMs) {
        m_sendCountdownMs -= dtMs;
    } else {
        m_sendCountdownMs = COMPASS_BATCH_MS - m_sendCountdownMs;
        // The waiting points go out as x, y pairs, hence half the count. Emptying the list also
        // lets OnPress start the next stroke.
        if (m_outgoing.Count()) {
            s_ccanvasSeams->drawSend(m_ownStrokeId, m_outgoing.Count() / 2,
                                     reinterpret_cast<const int32_t(*)[2]>(m_outgoing.Ptr()));
            m_outgoing.Trim(0);
        }
    }
    UpdateStrokes(centre, rotation, nowMs, dt);
    BuildRibbon();
    PlaceModels();
}

// Adds rect.y0 to the disc positions, which exclude it. Ribbon vertices are already in frame
// units, so their model is only shifted, at scale 1.
void CCompassCanvas::PlaceModels() {
    const float side = m_rect.Side();
    const float y0 = m_rect.y0;
    if (m_strokeModel)
        CcanvasPlace(m_strokeModel, 0, y0, 1, 0xffffffff);
    for (const Ping& ping : m_pings) {
        CcanvasPlace(ping.dot, ping.disc.x, ping.disc.y + y0, 19.2f,
                     ping.dotAlpha << 24 | (ping.color & 0xffffff));
        // The ring grows from the point across the disc once a second.
        const float grown = std::min(1.0f / ping.ringScale, 1.0f);
        CcanvasPlace(ping.ring, ping.disc.x, ping.disc.y + y0,
                     2 * COMPASS_DISC_RADIUS * side * grown,
                     ping.ringAlpha << 24 | (ping.color & 0xffffff));
    }
    // Flags grow with the compass: 32 units wide on a disc square of side 256.
    for (const Flag& flag : m_flags)
        if (flag.placed)
            CcanvasPlace(flag.model, flag.disc.x, flag.disc.y + y0, side / 256 * 32, 0xffffffff);
}

// Adds models only to a layer that is being rebuilt: strokes to layer 4, pings and flags to layer
// 8. Later moves need no rebuild, since PlaceModels changes the models' transforms in place.
void CCompassCanvas::Draw(FrameId frameId) {
    if (m_strokeModel && FrameContentIsRebuilding(frameId, 4))
        FrameContentAddModels(frameId, 1, &m_strokeModel, 4);
    if (!FrameContentIsRebuilding(frameId, 8))
        return;
    for (const Ping& ping : m_pings)
        for (HGrModel model : {ping.ring, ping.dot})
            if (model)
                FrameContentAddModels(frameId, 1, &model, 8);
    for (const Flag& flag : m_flags)
        if (flag.model)
            FrameContentAddModels(frameId, 1, &flag.model, 8);
}
