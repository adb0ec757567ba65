// Fireworks over the map while a mission runs them: three kinds of events
// scheduled at random intervals (a flash, a rocket bursting into a ring, a
// rocket bursting into a sphere), their particles simulated in four sets
// and drawn as camera-facing quads into four dynamic vertex sets of one
// model, one directional light driven by one burst at a time, one sound.
//
// Positions are in the sky models' frame (centred on the eye in the ground
// plane, z downwards: negative z is up).
//
// Invariants:
// - At most FW_MAX_EVENTS events live (module-wide, as the events count
//   themselves); a newly scheduled one beyond that is deleted at once and
//   its kind's timer still restarts.
// - At most one particle drives the light (lightBusy); when it dies the
//   light goes black until the next light request.
// - The palette comes from a mission message: anything but 0 and 1 is
//   palette 0, logged once. A rocket bursts when its elapsed time reaches
//   its flight time (it is removed then, never without bursting). A view
//   straight up or down takes the x axis sideways (no NaN).
// - Each set's dynaset bound holds every quad the set draws, those of the
//   particles a burst added in the same update included.
// - The random sky positions and intervals draw from the thread's property
//   context (RandomGetFloat*), the directions from the fireworks' own
//   15-bit sequence; both are seeded by whoever needs a repeatable display.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Rand.h"

#include <cstdint>

HANDLE_DECLARE(HGrDynaset);
HANDLE_DECLARE(HGrLight);
HANDLE_DECLARE(HGrModel);
HANDLE_DECLARE(HSound);

constexpr uint32_t FW_SETS = 4;
constexpr uint32_t FW_KINDS = 3;
constexpr uint32_t FW_MAX_EVENTS = 20;
constexpr float FW_SKY_RADIUS = 14036.0f;
constexpr float FW_ROCKET_TIME = 1.0f;
constexpr float FW_LIGHT_FACTOR = 2.0f;
constexpr uint32_t FW_PALETTES = 2;
constexpr uint32_t FW_PALETTE_COLOURS = 6;

struct FireworkParticle {
    Coord3f position;
    Coord3f velocity;
    Coord3f acceleration;
    float age;
    float lifetime;
    float startSize;
    float endSize;
    uint32_t color;  // ARGB
    uint32_t light;  // drives the light
    float fadeIn;
    float fadeOut;
};

struct CFireworks;

class CFireworkEvent {
public:
    explicit CFireworkEvent(CFireworks* owner);
    virtual ~CFireworkEvent();
    CFireworkEvent(const CFireworkEvent&) = delete;
    CFireworkEvent& operator=(const CFireworkEvent&) = delete;
    // False once the event is over (it is then deleted).
    virtual bool Update(float seconds) = 0;
    // The events alive in the process.
    static uint32_t LiveCount();

protected:
    CFireworks* m_owner;
};

struct CFireworks {
    HGrDynaset dynaset[FW_SETS] = {};
    TArray<CFireworkEvent*> events{8};
    HGrLight light = nullptr;
    bool lightBusy = false;
    HGrModel model = nullptr;
    float timer[FW_KINDS] = {};
    TArray<FireworkParticle> particles[FW_SETS] = {
        TArray<FireworkParticle>(3), TArray<FireworkParticle>(3), TArray<FireworkParticle>(3),
        TArray<FireworkParticle>(3)};
    HSound sound = nullptr;
    uint32_t palette = 0;
    CRandom15 random;
    // The light as last set (what the device was given).
    uint32_t lightColor = 0;
    float lightIntensity = 0.0f;
    Coord3f lightDir = {0.0f, 0.0f, 1.0f};
};

// textures: the four sets' texture names (null: none); the sound may be
// null. Device resources only with a graphics device.
CFireworks* FireworksCreate(const char16_t* const textures[FW_SETS], const char16_t* sound,
                            uint32_t palette);
// Null is allowed for the three below (nothing happens).
void FireworksDestroy(CFireworks* fireworks);
void FireworksUpdate(CFireworks* fireworks, float seconds, const Coord3f& viewDir);
void FireworksCollectModels(CFireworks* fireworks, TArray<HGrModel>* models);

// --- Pieces (also for tests) ---------------------------------------------------

// Adds a particle to a set; with a light request it drives the light when
// no other particle does.
void FireworksAddParticle(CFireworks* fireworks, uint32_t set, const FireworkParticle& particle,
                          bool lightRequest);
// Creates the event of a kind (0 flash, 1 ring rocket, 2 sphere rocket).
CFireworkEvent* FireworksCreateEvent(CFireworks* fireworks, uint32_t kind);
// The fade factor (0..1) at life fraction t.
float FireworksFade(float t, float fadeIn, float fadeOut);
// The billboard half axes from the view direction.
void FireworksAxes(const Coord3f& viewDir, Coord3f* right, Coord3f* up);
// The palette colours.
extern const uint32_t FW_PALETTE[FW_PALETTES][FW_PALETTE_COLOURS];
