// The map world as the game state modules reach it: the map environment
// (tagged fades, fireworks), cinematic mode, the current map's number, the
// terrain's altitude and detail mode, and the map's props (animations,
// colours, team colouring, path obstacles and sight blocking). The map world
// answers with its own procedures on the calling thread's current map
// (Engine/Map/Map.h): the map number (0 without a map), the terrain's
// altitude on plane 0, cinematic mode as MapPause and MapResume, and the
// terrain detail as the terrain's budget index, the environment's fades and
// fireworks as MapEnvFade and MapEnvFireworksStart/Stop (the six file ids
// as archive-id paths, the mode as the palette); without a map they do
// nothing. Of the prop procedures only sight blocking acts so far: the
// current map's sight placements of that prop id take the mode as their
// state (SightSetState). MapWorldSetServices replaces the record (tests
// install a recording one); null restores the map world's own, and a
// procedure a replacement leaves null does nothing.
//
// Invariants:
// - Everything runs on the game thread.
// - A prop operation on a prop that does not exist does nothing.
#pragma once

#include "Base/Rtl/Handle.h"

#include <cstdint>

HANDLE_DECLARE(HGrTexture);

// The team-colour callback of a prop: colours the prop's texture for a team
// token, drawing the team's emblem when useEmblem is set and it has one.
using MapTeamColorProc = void (*)(HGrTexture texture, uint32_t teamToken, bool useEmblem);

struct MapWorldServices {
    void* user;
    void (*envFade)(void* user, uint32_t tag, uint32_t value, float seconds);
    void (*envFireworksStart)(void* user, const uint64_t files[6], uint32_t mode);
    void (*envFireworksStop)(void* user);
    void (*cinematicBegin)(void* user);
    void (*cinematicEnd)(void* user);
    uint32_t (*getId)(void* user);
    bool (*queryTerrainAltitude)(void* user, float x, float y, uint32_t plane, float* altitude);
    void (*setTerrainDetail)(void* user, uint32_t mode);
    void (*propAnimate)(void* user, uint32_t prop, uint32_t animation, uint32_t mode);
    void (*propResetColor)(void* user, uint32_t prop, uint32_t layer);
    void (*propSetColor)(void* user, uint32_t prop, const float transform[5]);
    void (*propSetObstacle)(void* user, uint32_t prop, uint32_t obstacle, bool on);
    void (*propSetSightBlock)(void* user, uint32_t prop, uint32_t mode);
    void (*propSetTeamColoring)(void* user, uint32_t prop, bool on, MapTeamColorProc proc);
};
// Installs the map world's procedures (null: none). The caller keeps the
// record alive while it is installed.
void MapWorldSetServices(const MapWorldServices* services);

// Fades the environment's record of tag to the tagged setting `value`
// (the seconds are not used yet).
void EnvFade(uint32_t tag, uint32_t value, float seconds);
// Starts the fireworks of six asset files unless they are running.
void EnvFireworksStart(const uint64_t files[6], uint32_t mode);
void EnvFireworksStop();
// Terrain, props, zones and map sounds into and out of cinematic mode.
void MapCinematicBegin();
void MapCinematicEnd();
uint32_t MapGetId();
// False when the point lies outside the terrain.
bool MapQueryTerrainAltitude(float x, float y, uint32_t plane, float* altitude);
void MapSetTerrainDetail(uint32_t mode);

void MapPropAnimate(uint32_t prop, uint32_t animation, uint32_t mode);
void MapPropResetColor(uint32_t prop, uint32_t layer);  // layer 1 or 2
// A five-value colour transform (brightness offset, scale, hue, saturation,
// scale), as the team colours give it.
void MapPropSetColor(uint32_t prop, const float transform[5]);
// on: the prop's path obstacle blocks.
void MapPropSetObstacle(uint32_t prop, uint32_t obstacle, bool on);
void MapPropSetSightBlock(uint32_t prop, uint32_t mode);  // mode 1 or 2
// Sets (on) or removes the prop's team-colour callback.
void MapPropSetTeamColoring(uint32_t prop, bool on, MapTeamColorProc proc);
