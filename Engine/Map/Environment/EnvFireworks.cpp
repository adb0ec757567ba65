// Fireworks: scheduling, the three events, particle motion and drawing, the
// burst light and the sound. See Engine/Map/Environment/EnvFireworks.h.
#include "Engine/Map/Environment/EnvFireworks.h"

#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrDynaset.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Sound/Snd.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

// Sets off fireworks around a viewer at the origin (z downwards) and draws them as camera-facing
// quads, one dynaset per particle set. FireworksUpdate counts down a timer per kind to create
// events, moves and expires the existing particles, lets the events add new ones, then rewrites
// the quads, so a burst is drawn in the update that makes it. Events touch the drawing only
// through FireworksAddParticle. At most one particle at a time holds the burst light, tracked by
// lightBusy and released when that particle expires. The model made by FireworksCreate refers to
// the dynasets, so collecting it needs no rebuild.
const uint32_t FW_PALETTE[FW_PALETTES][FW_PALETTE_COLOURS] = {
    {0xFF10F7FF, 0xFF0096E9, 0xFF00D3FF, 0xFFEE4500, 0xFFC82900, 0xFFF79E00},
    {0xFF21875A, 0xFF07FFE6, 0xFF4CC83F, 0xFF298906, 0xFF2CB983, 0xFFA36990},
};

namespace {

// Must agree with the field order of Vertex, which Draw writes straight into the locked vertex
// memory.
constexpr uint32_t FW_FVF = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0;
// Indexed by particle set; the 7 falls on SET_TRAIL, and FireworksCreate also picks the material's
// last argument by it.
constexpr uint32_t SET_TEXOP[FW_SETS] = {4, 4, 7, 4};
constexpr uint32_t FIREWORKS_MATERIAL_FLAGS = 0x1C0;
constexpr uint32_t SET_FLASH = 0, SET_SPHERE = 1, SET_TRAIL = 2;

struct FireworksKind {
    float a, b;
};
// Indexed by event kind, in the same order as the cases of FireworksCreateEvent; FireworksUpdate
// draws the next wait from a and b.
constexpr FireworksKind KINDS[FW_KINDS] = {{5.0f, 1.0f}, {3.0f, 0.25f}, {3.0f, 0.5f}};

// Lifetimes are in seconds, while the fade values are fractions of a lifetime: a flash fades in
// over 0.1 * 0.6 = 0.06 s. Start and end are quad sizes in world units.
constexpr float FLASH_LIFETIME = 0.6f, FLASH_START = 250.0f, FLASH_END = 5000.0f;
constexpr float FLASH_FADE_IN = 0.1f;
constexpr float TRAIL_RATE = 40.0f, TRAIL_LIFETIME = 2.0f, TRAIL_START = 100.0f;
constexpr float TRAIL_END = 2000.0f, TRAIL_FADE_IN = 0.1f, TRAIL_FADE_OUT = 0.4f;
constexpr uint32_t TRAIL_COLOR = 0x30FFFFFF;
constexpr uint32_t RING_SPARKS = 60, SPHERE_SPARKS = 100;
constexpr float SPARK_LIFETIME = 2.0f, SPARK_FADE_IN = 0.1f, SPARK_FADE_OUT = 0.3f;
constexpr float RING_START = 100.0f, RING_END = 500.0f, RING_SPEED = 1200.0f;
constexpr float RING_SPEED_RANGE = 1300.0f, SPHERE_START = 100.0f, SPHERE_END = 1000.0f;
constexpr float SPHERE_SPEED = 2000.0f;

// Shared by every CFireworks in the process, so the FW_MAX_EVENTS limit tested against it is a
// common one, not one per object.
uint32_t s_liveEvents = 0;

struct Vertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};

Coord3f Add(const Coord3f& a, const Coord3f& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Coord3f FireworksSub(const Coord3f& a, const Coord3f& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Coord3f Scale(const Coord3f& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
float FireworksDot(const Coord3f& a, const Coord3f& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// The angle a spans half a circle, so y is never positive beyond rounding. x and y stay at the
// full radius whatever the height; b runs from 11.25 to 72 degrees, which puts the point about
// 0.195 to 0.951 radii above the viewer (negative z).
Coord3f RandomSkyPosition() {
    const float a = RandomGetFloatRange(-std::numbers::pi_v<float>, 0.0f);
    const float b = RandomGetFloatRange(std::numbers::pi_v<float> / 16.0f,
                                        2.0f * std::numbers::pi_v<float> / 5.0f);
    return {std::cos(a) * FW_SKY_RADIUS, std::sin(a) * FW_SKY_RADIUS, -std::sin(b) * FW_SKY_RADIUS};
}

// Each component lies in -1..1 and the result is not of unit length, so callers normalise it. A
// vector shorter than 0.1 (squared length below 0.01) is replaced by straight up, which keeps the
// normalising away from zero.
Coord3f RandomDirection(CRandom15* random) {
    float v[3];
    for (float& value : v)
        value = float(random->Get()) * 2.0f / float(CRANDOM15_MAX) - 1.0f;
    // The first number drawn goes to z and the last to x; changing this order changes the
    // directions a given random sequence yields.
    const Coord3f d = {v[2], v[1], v[0]};
    return FireworksDot(d, d) < 0.01f ? Coord3f{0.0f, 0.0f, -1.0f} : d;
}

Coord3f Normalized(const Coord3f& v) {
    Coord3f out;
    MathNormalize(&out, v);
    return out;
}

// Starts at age 0 with no acceleration and without the light; only FireworksAddParticle grants the
// light.
FireworkParticle Particle(const Coord3f& position, const Coord3f& velocity, float lifetime,
                          float startSize, float endSize, uint32_t color, float fadeIn,
                          float fadeOut) {
    return {position, velocity, {0.0f, 0.0f, 0.0f}, 0.0f, lifetime, startSize, endSize, color, 0,
            fadeIn,   fadeOut};
}

// Lives for a single update: it adds one white particle that asks for the light, then returns
// false so that FireworksUpdate deletes it. The particle outlives the event.
class CFlash final : public CFireworkEvent {
public:
    using CFireworkEvent::CFireworkEvent;
    bool Update(float) override {
        FireworksAddParticle(m_owner, SET_FLASH,
                             Particle(RandomSkyPosition(), {}, FLASH_LIFETIME, FLASH_START,
                                      FLASH_END, 0xFFFFFFFF, FLASH_FADE_IN, 0.0f),
                             true);
        return false;
    }
};

// Climbs in a straight line for FW_ROCKET_TIME seconds, leaving trail puffs, then calls Burst once
// and ends. Derived classes supply only the burst.
class CRocket : public CFireworkEvent {
public:
    explicit CRocket(CFireworks* owner) : CFireworkEvent(owner) {
        m_target = RandomSkyPosition();
        // The start is directly below the target at the viewer's height, so the climb is vertical.
        m_start = {m_target.x, m_target.y, 0.0f};
    }
    bool Update(float seconds) override {
        m_elapsed += seconds;
        // Clamped to 1 so that a long last step still bursts at the target and not above it.
        const float f = std::min(m_elapsed / FW_ROCKET_TIME, 1.0f);
        const Coord3f position = Add(m_start, Scale(FireworksSub(m_target, m_start), f));
        m_trail += seconds;
        // Gives at most one puff per update, and the time beyond 0.025 s is dropped. With updates
        // of 1/60 s the second one passes the limit, which makes 30 puffs a second.
        if (m_trail > 1.0f / TRAIL_RATE) {
            m_trail = 0.0f;
            FireworksAddParticle(m_owner, SET_TRAIL,
                                 Particle(position, {}, TRAIL_LIFETIME, TRAIL_START, TRAIL_END,
                                          TRAIL_COLOR, TRAIL_FADE_IN, TRAIL_FADE_OUT),
                                 false);
        }
        if (m_elapsed < FW_ROCKET_TIME)
            return true;
        Burst(position);
        return false;
    }

protected:
    virtual void Burst(const Coord3f& position) = 0;
    uint32_t Colour() {
        // The index is in range because FireworksCreate replaces a palette number that is too
        // large by 0.
        return FW_PALETTE[m_owner->palette][m_owner->random.Get() % FW_PALETTE_COLOURS];
    }

private:
    Coord3f m_start{}, m_target{};
    float m_elapsed = 0.0f;
    float m_trail = 0.0f;
};

class CRingRocket final : public CRocket {
public:
    using CRocket::CRocket;

private:
    void Burst(const Coord3f& position) override {
        const float r = RandomGetFloat();
        // The same r drives spark speed and flash size, so faster rings get bigger flashes: r =
        // 0.5 gives speed 1850 and a flash growing to 5000 * 1.15 = 5750.
        const float speed = RING_SPEED + r * RING_SPEED_RANGE;
        const Coord3f axis = Normalized(RandomDirection(&m_owner->random));
        const float fadeIn = RandomGetFloatRange(0.05f, 0.15f);
        const float fadeOut = RandomGetFloatRange(0.0f, 0.6f);
        FireworksAddParticle(m_owner, SET_FLASH,
                             Particle(position, {}, FLASH_LIFETIME, FLASH_START,
                                      FLASH_END * (0.8f + r * 0.7f), 0xFFFFFFFF, fadeIn, fadeOut),
                             false);
        // Drawn once, before the loop, so the whole ring and its light share one colour.
        const uint32_t c = Colour();
        // Runs 59 times; the last of the RING_SPARKS is the light carrier added after the loop.
        for (uint32_t i = 0; i + 1 < RING_SPARKS; ++i) {
            Coord3f d = Normalized(RandomDirection(&m_owner->random));
            // A direction within about 18 degrees of the axis leaves little once its axial part is
            // removed, so it is drawn again, once.
            if (FireworksDot(d, axis) >= 0.95f)
                d = Normalized(RandomDirection(&m_owner->random));
            // Removing the part along the axis puts the direction in the plane across it.
            // Normalised and scaled to one speed, the sparks then form an expanding circle.
            const Coord3f along = FireworksSub(d, Scale(axis, FireworksDot(d, axis)));
            const Coord3f velocity = Scale(Normalized(along), speed);
            FireworksAddParticle(m_owner, SET_FLASH,
                                 Particle(position, velocity, SPARK_LIFETIME, RING_START, RING_END,
                                          c, SPARK_FADE_IN, SPARK_FADE_OUT),
                                 false);
        }
        // A particle of size 0 that stays at the centre: its quad covers nothing, but it asks for
        // the light and carries it for the sparks' lifetime and fade. If another particle holds
        // the light, the burst goes without.
        FireworksAddParticle(
            m_owner, SET_FLASH,
            Particle(position, {}, SPARK_LIFETIME, 0.0f, 0.0f, c, SPARK_FADE_IN, SPARK_FADE_OUT),
            true);
    }
};

class CSphereRocket final : public CRocket {
public:
    using CRocket::CRocket;

private:
    // Directions are used as drawn, without the ring's projection, and share one speed, so the 99
    // sparks spread as a growing sphere. The hundredth is again an invisible light carrier.
    void Burst(const Coord3f& position) override {
        const uint32_t c = Colour();
        for (uint32_t i = 0; i + 1 < SPHERE_SPARKS; ++i) {
            const Coord3f velocity =
                Scale(Normalized(RandomDirection(&m_owner->random)), SPHERE_SPEED);
            FireworksAddParticle(m_owner, SET_SPHERE,
                                 Particle(position, velocity, SPARK_LIFETIME, SPHERE_START,
                                          SPHERE_END, c, SPARK_FADE_IN, SPARK_FADE_OUT),
                                 false);
        }
        FireworksAddParticle(
            m_owner, SET_SPHERE,
            Particle(position, {}, SPARK_LIFETIME, 0.0f, 0.0f, c, SPARK_FADE_IN, SPARK_FADE_OUT),
            true);
    }
};

// Keeps colour and intensity in the object even when there is no device light, so they can be read
// without a device. A null direction leaves the last one in place.
void SetLight(CFireworks* fw, uint32_t color, float intensity, const Coord3f* direction) {
    fw->lightColor = color;
    fw->lightIntensity = intensity;
    if (direction)
        fw->lightDir = *direction;
    if (!fw->light)
        return;
    GrLightSetDiffuse(fw->light, &color, intensity);
    if (direction)
        GrLightSetDirection(fw->light, direction, false);
}

// The set's quads, and its bound: the box of the quads as drawn. Every
// corner lies within the size s of its particle on each axis (the half axes
// are at most half a unit long each), and the box is gathered here, after
// the events: the particles a burst adds in this update are drawn now too
// and must not be culled as outside it.
void Draw(CFireworks* fw, uint32_t set, const Coord3f& right, const Coord3f& up) {
    constexpr float INF = std::numeric_limits<float>::infinity();
    Coord3f boxMin = {INF, INF, INF}, boxMax = {-INF, -INF, -INF};
    TArray<FireworkParticle>& particles = fw->particles[set];
    const uint32_t count = particles.Count();
    // Both locks are sized for the current count, four vertices and six indices a particle; if
    // either returns null the loop writes nothing.
    auto* vertices = static_cast<Vertex*>(GrDynasetLockVertices(fw->dynaset[set], 4 * count));
    uint16_t* indices = GrDynasetLockIndices(fw->dynaset[set], 6 * count);
    for (uint32_t i = 0; i < count && vertices && indices; ++i) {
        const FireworkParticle& p = particles[i];
        const float t = std::clamp(p.age / p.lifetime, 0.0f, 1.0f);
        // Size runs linearly over the lifetime: a flash of 250 to 5000 is 2625 at half its age.
        const float s = p.startSize + (p.endSize - p.startSize) * t;
        const float reach = std::fabs(s);
        boxMin = {std::min(boxMin.x, p.position.x - reach),
                  std::min(boxMin.y, p.position.y - reach),
                  std::min(boxMin.z, p.position.z - reach)};
        boxMax = {std::max(boxMax.x, p.position.x + reach),
                  std::max(boxMax.y, p.position.y + reach),
                  std::max(boxMax.z, p.position.z + reach)};
        const float f = FireworksFade(t, p.fadeIn, p.fadeOut);
        // Scales the particle's own alpha by the fade in whole numbers: a trail's 0x30 (48) at f =
        // 0.5 gives 48 * 127 / 255 = 23.
        const uint32_t alpha = (p.color >> 24) * uint32_t(f * 255.0f) / 255;
        const uint32_t color = alpha << 24 | (p.color & 0xFFFFFF);
        // The corners go round the quad, matching uv. As right is half a unit long, the quad is s
        // wide, not 2s.
        const Coord3f corners[4] = {
            Add(p.position, Scale(FireworksSub(up, right), s)),
            Add(p.position, Scale(Add(up, right), s)),
            Add(p.position, Scale(FireworksSub(right, up), s)),
            FireworksSub(p.position, Scale(Add(right, up), s)),
        };
        const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (uint32_t k = 0; k < 4; ++k)
            vertices[4 * i + k] = {corners[k].x, corners[k].y, corners[k].z,
                                   color,        uv[k][0],     uv[k][1]};
        const auto n = uint16_t(4 * i);
        // Two triangles sharing the diagonal between corners 1 and 3.
        const uint16_t quad[6] = {
            n, uint16_t(n + 1), uint16_t(n + 3), uint16_t(n + 3), uint16_t(n + 1), uint16_t(n + 2)};
        std::copy(quad, quad + 6, indices + 6 * i);
        if (p.light) {
            // Points from the particle to the viewer at the origin, as light from the burst would
            // travel.
            const Coord3f direction = Normalized(Scale(p.position, -1.0f));
            SetLight(fw, p.color | 0xFF000000, FW_LIGHT_FACTOR * f, &direction);
        }
    }
    // With no particle written the box is still inverted (infinite minimum above maximum), so it
    // becomes a point at the origin.
    if (!(boxMin.x <= boxMax.x))
        boxMin = boxMax = {0.0f, 0.0f, 0.0f};
    GrDynasetUnlockVertices(fw->dynaset[set], boxMin, boxMax);
    GrDynasetUnlockIndices(fw->dynaset[set]);
}

}  // namespace

CFireworkEvent::CFireworkEvent(CFireworks* owner) : m_owner(owner) {
    ++s_liveEvents;
}

CFireworkEvent::~CFireworkEvent() {
    --s_liveEvents;
}

uint32_t CFireworkEvent::LiveCount() {
    return s_liveEvents;
}

// t is the age as a fraction of the lifetime. fadeOut is the length of the full-alpha stretch
// after the fade-in; the decline then takes the rest of the life. With 0.1 and 0.3 it starts at
// 0.4, so t = 0.7 gives 1 - 0.3 / 0.6 = 0.5.
float FireworksFade(float t, float fadeIn, float fadeOut) {
    if (fadeIn != 0.0f && t < fadeIn)
        return t / fadeIn;
    // Without a fade-out the particle keeps full alpha to its end.
    const float e = fadeIn + fadeOut;
    // The test e < 1 keeps the division from reaching zero; a sum of 1 or more means no fade-out.
    if (fadeOut != 0.0f && t >= e && e < 1.0f)
        return 1.0f - (t - e) / (1.0f - e);
    return 1.0f;
}

// Yields half axes of the quads. Right is horizontal and across the view: (0, 1, 0) gives (0.5, 0,
// 0).
void FireworksAxes(const Coord3f& viewDir, Coord3f* right, Coord3f* up) {
    Coord3f r = Normalized({viewDir.y, -viewDir.x, 0.0f});
    // Looking straight up or down leaves no horizontal part to normalise. The negated test also
    // catches a result that is not a number.
    if (!(r.x * r.x + r.y * r.y > 0.0f))
        r = {1.0f, 0.0f, 0.0f};
    Coord3f cross;
    MathCrossProduct(&cross, viewDir, r);
    *right = Scale(r, 0.5f);
    *up = Scale(cross, 0.5f);
}

// Stores a copy whose light flag is decided here, whatever the caller set. A request made while
// the light is held is dropped, not queued.
void FireworksAddParticle(CFireworks* fw, uint32_t set, const FireworkParticle& particle,
                          bool lightRequest) {
    FireworkParticle p = particle;
    p.light = 0;
    if (lightRequest && !fw->lightBusy) {
        p.light = 1;
        fw->lightBusy = true;
    }
    fw->particles[set].Add(p);
}

// The caller owns the result. Constructing it already raises the live count, even if it is never
// added to an object's events.
CFireworkEvent* FireworksCreateEvent(CFireworks* fw, uint32_t kind) {
    switch (kind) {
        case 0:
            return new CFlash(fw);
        case 1:
            return new CRingRocket(fw);
        default:
            return new CSphereRocket(fw);
    }
}

CFireworks* FireworksCreate(const char16_t* const textures[FW_SETS], const char16_t* sound,
                            uint32_t palette) {
    auto* fw = new CFireworks;
    if (palette >= FW_PALETTES) {
        LogMsg(LOG_ERROR, "Fireworks: palette %u is not one of 0 and 1; palette 0 is used",
               palette);
        palette = 0;
    }
    fw->palette = palette;
    if (GrDeviceExists()) {
        HGrMaterial materials[FW_SETS];
        HHandle geometry[FW_SETS];
        for (uint32_t set = 0; set < FW_SETS; ++set) {
            fw->dynaset[set] = GrDynasetCreate(FW_FVF, 0);
            geometry[set] = HandleFrom(fw->dynaset[set]);
            // A missing or unreadable texture draws plain quads.
            HGrTexture texture = textures[set] ? GrTextureLoad(textures[set], 0) : nullptr;
            // The material is always given a texture, so set and material indices stay aligned for
            // GrModelCreate.
            if (!texture)
                texture = GrTextureCreateSolid(0xFFFFFFFF);
            const uint32_t op = SET_TEXOP[set], flags = 0;
            materials[set] = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr,
                                              FIREWORKS_MATERIAL_FLAGS, op == 7 ? 9 : 10);
            // Gives up the local reference once the material is made; the dynasets' handles are
            // instead kept in fw until FireworksDestroy.
            HandleClose(HandleFrom(texture));
        }
        fw->model = GrModelCreate(FW_SETS, geometry, materials, nullptr, nullptr);
        for (HGrMaterial material : materials)
            if (material)
                HandleClose(HandleFrom(material));
        // The particles are already in world coordinates, so the model takes an identity
        // transform; push and pop leave the caller's world transform as it was.
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        GrModelSetTransform(fw->model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        const uint32_t black = 0xFF000000;
        // Starts black at intensity 0 and stays dark until a particle obtains the light.
        fw->light = GrLightCreate(GR_LIGHT_DIRECTIONAL, &black, 0.0f);
        GrLightSetDirection(fw->light, &fw->lightDir, false);
    }
    if (sound)
        fw->sound = SndPlay(sound, 1);
    return fw;
}

void FireworksDestroy(CFireworks* fw) {
    if (!fw)
        return;
    // Deleting the events also lowers the shared live count; leaving them would use up places in
    // the limit for other CFireworks objects.
    for (CFireworkEvent* event : fw->events)
        delete event;
    fw->events.Destroy();
    if (fw->model)
        HandleClose(HandleFrom(fw->model));
    for (HGrDynaset dynaset : fw->dynaset)
        if (dynaset)
            HandleClose(HandleFrom(dynaset));
    if (fw->light)
        HandleClose(HandleFrom(fw->light));
    if (fw->sound) {
        SndStop(fw->sound, 0);
        HandleClose(HandleFrom(fw->sound));
    }
    delete fw;
}

void FireworksUpdate(CFireworks* fw, float seconds, const Coord3f& viewDir) {
    if (!fw)
        return;
    // Scheduling.
    for (uint32_t k = 0; k < FW_KINDS; ++k) {
        fw->timer[k] -= seconds;
        if (fw->timer[k] > 0.0f)
            continue;
        const float r1 = RandomGetFloat(), r2 = RandomGetFloat();
        // The wait is anything from 0 up to 2a - b seconds, 9 for kind 0: with r1 = r2 = 0.5 it is
        // 0.5 * (5 + 0.5 * 4) = 3.5.
        fw->timer[k] = r2 * (KINDS[k].a + r1 * (KINDS[k].a - KINDS[k].b));
        CFireworkEvent* event = FireworksCreateEvent(fw, k);
        // The count includes the event just created, so 1 is taken off to compare those that were
        // alive before it. Over the limit the event is discarded, and the timer has already been
        // set for the next try.
        if (CFireworkEvent::LiveCount() - 1 < FW_MAX_EVENTS)
            fw->events.Add(event);
        else
            delete event;
    }

    Coord3f right, up;
    FireworksAxes(viewDir, &right, &up);

    // Motion, from the last particle to the first.
    for (TArray<FireworkParticle>& particles : fw->particles) {
        // Going backwards lets an expired particle be removed without skipping one that has not
        // yet been moved.
        for (uint32_t i = particles.Count(); i-- > 0;) {
            FireworkParticle& p = particles[i];
            p.age += seconds;
            if (p.age > p.lifetime) {
                // The light must be released before the particle goes, or lightBusy would stay set
                // and no later particle could obtain it.
                if (p.light) {
                    fw->lightBusy = false;
                    SetLight(fw, 0xFF000000, 0.0f, nullptr);
                }
                particles.DeleteUnordered(i);
                continue;
            }
            // Uses the velocity from before this step, giving v * t + a * t * t / 2, which is
            // exact for constant acceleration; the velocity must therefore be updated afterwards.
            p.position = Add(
                p.position, Scale(Add(Scale(p.acceleration, seconds / 2.0f), p.velocity), seconds));
            p.velocity = Add(p.velocity, Scale(p.acceleration, seconds));
        }
    }

    // Events.
    for (uint32_t i = 0; i < fw->events.Count();) {
        // An event created above is updated in the same call, so a new rocket starts one step into
        // its climb. After a removal i stays put, as the next event has moved into its place.
        if (fw->events[i]->Update(seconds)) {
            ++i;
            continue;
        }
        delete fw->events[i];
        fw->events.Delete(i);
    }

    // Drawing.
    for (uint32_t set = 0; set < FW_SETS; ++set) {
        if (fw->dynaset[set])
            Draw(fw, set, right, up);
        else
            for (const FireworkParticle& p : fw->particles[set])
                if (p.light) {
                    // Without a dynaset nothing is drawn, but the light's colour, intensity and
                    // direction are still worked out as Draw would.
                    const float t = std::clamp(p.age / p.lifetime, 0.0f, 1.0f);
                    const Coord3f direction = Normalized(Scale(p.position, -1.0f));
                    SetLight(fw, p.color | 0xFF000000,
                             FW_LIGHT_FACTOR * FireworksFade(t, p.fadeIn, p.fadeOut), &direction);
                }
    }
}

// Adds nothing when no device existed at creation, since there is then no model. The handle
// remains owned by fw.
void FireworksCollectModels(CFireworks* fw, TArray<HGrModel>* models) {
    if (fw && fw->model)
        models->Add(fw->model);
}
