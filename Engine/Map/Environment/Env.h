// The map environment: how the world looks around the viewer. One global
// settings record and any number of zone records (each a full EnvSettings
// placed as a circle or a polygon on the map), numeric tags through which
// game scripts address them, and every frame the blend of the zones at the
// camera's target point into the frame's settings, which drive the device
// fog and haze, the post-processing inputs, the model wind and the
// environment light (EnvLight.cpp). The chunk reader is EnvImport.cpp.
//
// Coordinates are world units, z grows downwards; angles are radians.
//
// Invariants:
// - Every name in a settings record held by an environment (global, zones,
//   the saved global of running fireworks) is an entry of the shared name
//   pool and holds one reference on it; EnvSettingsAddRef/Release move
//   those references. m_current and the blend's frame copy only borrow.
// - The global record has every flag set and index -1; a zone's index is
//   its position in `zones`. Every tag's index is -1 or below the zone
//   count (the import refuses anything else), and a fade's source must be
//   a zone.
// - The zone partition holds every zone under its bounding circle, at most
//   ENV_ZONE_CELLS_MAX cells in all; a query returns each zone at most once
//   (the entry's stamp).
// - Outside data never asserts: a bad chunk fails the import with one log
//   line, a bad fade source is refused with one "Error" line. Blended
//   colours are clamped to bytes.
// - Fog and haze are sent only with a graphics device, and lights exist
//   only in an interactive property context (the render thread's); both
//   only on change; the model wind only when it
//   changes or gusts. Single-threaded: the game view's render thread.
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Map/MapChunk.h"
#include "Engine/Map/MapParams.h"
#include "Engine/Services/Partition.h"

#include <cstdint>

HANDLE_DECLARE(HGrModel);

struct CEnvClouds;
struct CEnvSky;
struct MapWater;
struct TrnTerrain;

constexpr uint32_t ENV_CHUNK_MAGIC = 0x92991030;
constexpr uint32_t ENV_CHUNK_VERSION = 16;  // the version word's low half

// Which groups a record sets (the global record: all bits).
constexpr uint32_t ENV_FLAG_CLOUDS = 0x1;
constexpr uint32_t ENV_FLAG_POST = 0x2;
constexpr uint32_t ENV_FLAG_FOG = 0x4;
constexpr uint32_t ENV_FLAG_LIGHT = 0x8;
constexpr uint32_t ENV_FLAG_NAME = 0x20;
constexpr uint32_t ENV_FLAG_SKY = 0x40;
constexpr uint32_t ENV_FLAG_WATER = 0x80;
constexpr uint32_t ENV_FLAG_WIND = 0x100;
constexpr uint32_t ENV_FLAGS_ALL = 0xFFFFFFFF;

constexpr uint32_t ENV_TAG_DISABLED = 0x1;

constexpr float ENV_WATER_RADIUS = 33941.0f;       // the water's reach around the target
constexpr uint32_t ENV_ZONE_PARTITION_TILES = 16;  // map tiles per partition cell side
constexpr float ENV_ZONE_QUERY_SIZE = 16.0f;       // side of the square a frame queries
// The most partition cells all zones may cover together (one tag each): a
// chunk of many map-wide zones would otherwise take gigabytes.
constexpr uint32_t ENV_ZONE_CELLS_MAX = 1u << 20;
constexpr float ENV_FOG_SCALE_MIN = 0.1f;
constexpr float ENV_WIND_STRENGTH_SCALE = 800.0f;

// A colour of three bytes in the file's order.
struct EnvColor {
    uint8_t b;
    uint8_t g;
    uint8_t r;

    bool operator==(const EnvColor&) const = default;
    uint32_t Argb() const {
        return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    }
};

// A shared name of the pool (Env.cpp), or null for none.
using EnvName = const char16_t*;

// The five words of the light group.
struct EnvLightGroup {
    EnvColor ambientColor;
    float ambientIntensity;
    EnvColor sunColor;
    float sunIntensity;
    float sunAngle;  // the sun's elevation; only the global record's is used
};

// The nine values of the water's settings record, in this order.
enum EnvWaterValue : uint32_t {
    ENV_WATER_WAVE_AMPLITUDE,
    ENV_WATER_NOISE_SCALE,
    ENV_WATER_PERTURBATION_STRENGTH,
    ENV_WATER_PERTURBATION_SPEED,
    ENV_WATER_PATTERN_SCALE,
    ENV_WATER_PATTERN_SPEED,
    ENV_WATER_FRESNEL,
    ENV_WATER_SPECULAR_INTENSITY,
    ENV_WATER_SPECULAR_SIZE,
    ENV_WATER_VALUES
};

// One environment's settings, copied as a whole between records.
struct EnvSettings {
    float x;
    float y;
    float innerRadiusSq;  // polygon zones: the squared width of the fade
    float outerRadiusSq;
    uint32_t flags;
    // Cloud group.
    float cloudOpacity;
    float cloudFade;
    float cloudAltitude;  // a height: z = -altitude
    float cloudScale;
    float cloudSpeed;
    EnvName cloudTexture;
    // Post-processing group.
    float postLevel;
    float postSaturation;
    float postTint;
    EnvColor postTintColor;
    // Fog group.
    EnvColor fogColor;
    float fogStart;
    float fogEnd;
    float hazeStart;  // sent negated
    float hazeEnd;
    // Light group.
    EnvLightGroup light;
    EnvName extraName;  // kept and exchanged by fades; nothing reads it
    // Sky group.
    float skyDomeScale;
    float skyHazeHeight;
    float skyHazeDistance;
    EnvName skyTexture[3];
    float skyScrollX;
    float skyScrollY;
    float sunSize;
    EnvName sunTexture;
    // Water group.
    uint32_t waterMode;   // 0..3
    uint32_t waterFlags;  // bits 0..2
    float waterAltitude;
    float water[ENV_WATER_VALUES];
    uint32_t waterAbsorptionColor;  // ARGB
    uint32_t waterSurfaceColor;
    EnvName waterPatternTexture;
    EnvName waterPerturbationTexture;
    // Wind group.
    float windAzimuth;
    float windElevation;
    float windGust;
    float windSpeed;
};

// The built-in defaults.
extern const EnvSettings ENV_DEFAULT_SETTINGS;

struct EnvZone;
struct EnvTag;

// A zone's registration in the zone partition (the partition sees this
// record, entry first, not the zone).
struct EnvZonePart {
    IPartition::Entry entry;
    EnvZone* zone;
};

// The values of the six blended groups (post-processing, fog, light, sky,
// water, wind) of a record, as floats in that order.
constexpr uint32_t ENV_BLEND_VALUES = 48;

struct EnvZone {
    EnvSettings settings = ENV_DEFAULT_SETTINGS;
    // The record's own blended groups, refreshed whenever its settings change
    // (initialisation, a fade into it).
    alignas(16) float blend[ENV_BLEND_VALUES] = {};
    int32_t index = -1;  // position in the zone array; -1 for the global record
    EnvZonePart part = {{}, this};
    EnvTag* tag = nullptr;        // the tag that names it (the last read), or none
    TArray<Coord2f> polygon{32};  // empty for a circle zone
};

struct EnvTag : THashKeyVal<uint32_t> {
    int32_t index = -1;  // zone index, -1 = the global record
    uint32_t flags = 0;
    THashLink<EnvTag> link;
};

// One entry of the cloud or sky selection: a zone index (-1 = the global
// record) and its share of the frame.
struct EnvSelection {
    int32_t index;
    float weight;
};

// The environment light (EnvLight.cpp).
struct CEnvLight {
    HGrLight fillLight = nullptr;
    HGrLightZone fillZone = nullptr;
    HGrLight sunLight = nullptr;
    Coord3f sunDir = {1, 0, 0};
    HGrLight sunCopy = nullptr;
    HGrLightZone sunZone = nullptr;
    Coord3f view = {0, 0, 0};  // the view direction the fill light was turned for
    bool hasView = false;
};

struct CFireworks;

// Running fireworks: what they were started with, how long they have run,
// and the display itself (EnvFireworks.h).
struct EnvFireworks {
    EnvName particleTextures[4];
    EnvName skyTexture;
    EnvName sound;
    uint32_t palette;
    float seconds;
    CFireworks* display;
};

// What the environment hands the map water each frame.
struct EnvWaterInputs {
    float altitude;
    float radius;
    float values[ENV_WATER_VALUES];
    Coord2f windDir;  // unit length, or zero without wind
    uint32_t absorptionColor;
    uint32_t surfaceColor;
    uint32_t lightColor;  // the sun's colour times its intensity
    EnvName patternTexture;
    EnvName perturbationTexture;
    uint32_t textureChanges;  // how often the chosen textures changed
};

struct CEnvironment {
    TrnTerrain* terrain = nullptr;
    MapWater* water = nullptr;
    // The cloud layer's and the sky's selections of the last update, and the
    // keys whose change makes them rebuild their materials.
    TArray<EnvSelection> cloudSelection{8};
    TArray<EnvSelection> skySelection{8};
    uint32_t cloudKey = 0;
    uint32_t skyKey = 0;
    EnvFireworks* fireworks = nullptr;
    CEnvLight light;
    CEnvSky* sky = nullptr;                      // from EnvInit (EnvSky.h)
    CEnvClouds* clouds = nullptr;                // from EnvInit (EnvCloud.h)
    EnvSettings current = ENV_DEFAULT_SETTINGS;  // after the last update
    uint32_t waterReflect = 0;
    float fogScale = 1.0f;  // the fog scale in effect after the last update
    Coord3f windDir = {1, 0, 0};
    EnvWaterInputs waterInputs = {};
    EnvZone global;
    TArray<EnvZone*> zones{64};
    EnvSettings savedGlobal = {};  // while fireworks run
    CPartition zonePartition;
    THash<EnvTag> tags{&EnvTag::link, 8};
};

// The settings of zone `index`, or the global record for -1 and any index
// past the zones (a selection's index).
inline const EnvSettings& EnvSettingsOfIndex(const CEnvironment* env, int32_t index) {
    if (index >= 0 && uint32_t(index) < env->zones.Count())
        return env->zones[uint32_t(index)]->settings;
    return env->global.settings;
}

// --- Creation and the frame ---------------------------------------------

// Built-in defaults, no zones, no tags; initialised.
CEnvironment* EnvCreateDefault(const MapParams& params, TrnTerrain* terrain);
// Imports the chunk (EnvImport.cpp) and initialises the result; null (the
// reason logged) when the chunk or its zones' coverage is refused. names: NUL-terminated UTF-16
// strings ended by an empty one, or null.
CEnvironment* EnvCreate(const MapParams& params, uint32_t size, const uint8_t* data,
                        const char16_t* names, TrnTerrain* terrain, MapWater* water);
// The chunk alone, not initialised (EnvCreate's first half).
CEnvironment* EnvImport(uint32_t size, const uint8_t* data, const char16_t* names);
// False (logged, nothing sent) when the zones together cover more than
// ENV_ZONE_CELLS_MAX partition cells.
bool EnvInit(CEnvironment* env, const MapParams& params, TrnTerrain* terrain, MapWater* water);
void EnvDestroy(CEnvironment* env);
// Frees an environment that was never initialised (a refused import): its
// records only, nothing sent to the device.
void EnvFree(CEnvironment* env);
// The per-frame blend at the camera's target point.
void EnvUpdate(CEnvironment* env, MapWater* water, float seconds, const Coord3f& target,
               const Coord3f& viewDir);
// Appends the environment's models (clouds, sky, fireworks).
void EnvCollectModels(CEnvironment* env, const Coord3f& eye, TArray<HGrModel>* models);

// The weight (0..1) of a zone at a point; false when the point is not in it.
bool EnvZoneWeight(const EnvZone& zone, float x, float y, float* weight);

// --- Tags, fades and fireworks --------------------------------------------

// Copies the source tag's zone into the destination tag's record (the
// global record when that tag is missing). A missing source, or one that is
// not a zone, is refused with one "Error" line. The seconds are not used.
void EnvFade(CEnvironment* env, uint32_t destTag, uint32_t sourceTag, float seconds);
// Switches the global record to the night look while fireworks run (does
// nothing when they already run): night light and fog, the given sky
// texture as its first sky layer (kept when none is given), the other two
// layers none.
void EnvFireworksStart(CEnvironment* env, const char16_t* const particleTextures[4],
                       const char16_t* skyTexture, const char16_t* sound, uint32_t palette);
void EnvFireworksStop(CEnvironment* env);

// --- Getters ----------------------------------------------------------------

// The module-wide fog scale, kept at or above ENV_FOG_SCALE_MIN.
void EnvSetFogScale(float scale);
float EnvGetFogScale();
float EnvGetFogDistance(const CEnvironment* env);
void EnvGetFogColor(EnvColor* color, const CEnvironment* env);
void EnvGetLight(const CEnvironment* env, EnvLightGroup* light);
void EnvGetMapLight(const CEnvironment* env, EnvLightGroup* light);
void EnvGetSunDirection(Coord3f* direction, const CEnvironment* env);
float EnvGetWaterAltitude(const CEnvironment* env);
uint32_t EnvGetWaterFlags(const CEnvironment* env);
uint32_t EnvGetWaterMode(const CEnvironment* env);
uint32_t EnvGetWaterReflect(const CEnvironment* env);
float EnvGetWindStrength(const CEnvironment* env);

// --- The shared name pool ---------------------------------------------------

// Finds or makes the pool entry of the name (compared without case) and adds
// one reference; null stays null.
EnvName EnvNameAddRef(const char16_t* name);
// Drops one reference of a shared name; the last one frees the entry.
void EnvNameRelease(EnvName name);
// The references held on a shared name (0 when none or not in the pool).
uint32_t EnvNameRefs(const char16_t* name);
// The eight names of a record: each replaced by its shared copy with one
// reference added, or its reference dropped.
void EnvSettingsAddRef(EnvSettings* settings);
void EnvSettingsRelease(EnvSettings* settings);
// Returns the module-wide state to its start (name pool and candidate array
// freed, fog scale 1, wind clock 0) once no environment lives; the next use
// sets it up again.
void EnvShutdown();

// --- The environment light (EnvLight.cpp) ---------------------------------

// (cos angle, 0, sin angle).
Coord3f EnvSunDirection(float sunAngle);
void EnvLightInit(CEnvLight* light, const MapRectF& world, const EnvLightGroup& group);
void EnvLightUpdate(CEnvLight* light, const Coord3f& viewDir, const EnvLightGroup& previous,
                    const EnvLightGroup& next);
void EnvLightDestroy(CEnvLight* light);
// 0: the default light zone, 1: the fill zone, 2: the sun zone.
void EnvSelectLightZone(CEnvironment* env, uint32_t zone);
