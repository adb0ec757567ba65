// Lights and light zones: the scene's dynamic lights, the zones that hold
// them, and the choice of the lights of every draw. Directional lights have
// a colour and a direction and light everything in their zone; omni lights
// have a colour at a position and optionally a radius (far distance). A zone
// may carry a spatial partition over the map; its attenuated omni lights are
// then kept there, so that a draw meets only lights whose square of
// influence touches its own.
//
// The device has GR_LIGHT_REGISTERS registers. They are handed out in
// least-recently-used order, and a light's data goes to the device (one
// DDI_CMD_SET_LIGHT on the main queue) only when the light gets a register
// it does not already hold.
//
// Invariants:
// - An enabled light is either in its zone's list (directional lights at
//   the head, omni lights at the tail) or in its zone's partition list (an
//   omni light with a finite far distance in a zone with a partition),
//   registered in the partition wherever its square meets the world; a
//   disabled light is in neither. Rebuilding the partition places every
//   light of the partition list again.
// - In the register list every slot without an owner precedes every slot
//   with one. A slot's owner is always a live light: changing a light's
//   data, resetting the registers and destroying the light clear it.
// - The global zone (made by the first GrLightCreate or a partition asked of
//   it) is held by the module until GrLightShutdown; the current zone is
//   the global zone, a zone set by GrLightZoneSetCurrent, or none.
// - Everything runs on the render thread (an interactive property context).
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Services/GridRect.h"

#include <cstdint>
#include <limits>

HANDLE_DECLARE(HGrLight);
HANDLE_DECLARE(HGrLightZone);

constexpr uint32_t GR_LIGHT_TAG = HandleKey("grlt");
constexpr uint32_t GR_LIGHT_ZONE_TAG = HandleKey("grlz");

constexpr uint32_t GR_LIGHT_DIRECTIONAL = 0;
constexpr uint32_t GR_LIGHT_OMNI = 1;
constexpr uint32_t GR_LIGHTTYPES = 2;

// Zone flag: draws of the zone get no global light.
constexpr uint32_t GR_LIGHT_ZONE_EXCLUSIVE = 0x1;

constexpr uint32_t GR_LIGHT_REGISTERS = 32;
// A near distance of +infinity: never attenuated, lights every draw.
constexpr float UNATTENUATING_NEAR_DIST = std::numeric_limits<float>::infinity();

class CIGrLightZone;

// Colours are ARGB words (bytes B, G, R, A in memory); a channel is
// intensity x byte / 255, alpha ignored.
HGrLightZone GrLightZoneCreate(uint32_t flags);
HGrLight GrLightCreate(uint32_t type, const uint32_t* argb, float intensity);
HGrLight GrLightCreateInZone(HGrLightZone zone, uint32_t type, const uint32_t* argb,
                             float intensity);
void GrLightSetDiffuse(HGrLight light, const uint32_t* argb, float intensity);
// The diffuse colour (each channel × intensity) and whether it is enabled.
void GrLightGetState(HGrLight light, Coord3f* diffuse, bool* enabled);
void GrLightSetAmbient(HGrLight light, const uint32_t* argb, float intensity);
// Directional lights; with `transform` the vector goes through the rotation
// of the current world matrix first. Stored normalised.
void GrLightSetDirection(HGrLight light, const Coord3f* direction, bool transform);
// Omni lights; with `transform` the point goes through the current world
// matrix first.
void GrLightSetPosition(HGrLight light, const Coord3f* position, bool transform);
void GrLightSetAttenuation(HGrLight light, float nearDist, float farDist);
void GrLightEnable(HGrLight light);
void GrLightDisable(HGrLight light);

// Builds the zone's partition (null: the global zone) over the world
// rectangle with cells of chunkTiles map tiles (a power of two, 2 to 32).
void GrLightZoneSetPartition(HGrLightZone zone, const MapRectF& world, uint32_t chunkTiles);
void GrLightZoneSetCurrent(HGrLightZone zone);
void GrLightZoneResetCurrent();

// For the model module: zone objects and their references.
CIGrLightZone* GrLightZoneGetCurrent();
CIGrLightZone* IGrLightZoneFromHandle(HGrLightZone zone);
// A new zone (one reference, the caller's) with the same flags, partition
// settings and copies of all the source's lights.
CIGrLightZone* GrLightZoneClone(CIGrLightZone* zone);
void IGrLightZoneAddRef(CIGrLightZone* zone);
void IGrLightZoneRelease(CIGrLightZone* zone);

// For the model renderer: fills *lightMask with the registers of the lights
// of the draw (its zone, else the current zone; its extra zone; the global
// zone unless the zone is global or exclusive), sets their bits in
// *batchMask too, and returns false when a light found no register outside
// *batchMask (the caller starts a new batch).
bool GrLightSelect(uint32_t deviceId, CIGrLightZone* zone, CIGrLightZone* extraZone,
                   const GrBound& bound, bool omniAllowed, uint32_t* lightMask,
                   uint32_t* batchMask);
// The light word of every draw batch record (nothing sets it).
uint32_t IGrLightGetBatchWord();
// Forgets which light each register holds (end of sub-frame, new render
// target, pixel read-back).
void GrLightResetSlots();
// Frame step: adds the frame's largest per-draw light count to its counter.
void GrLightUpdateCounters();
// Releases the global zone and resets the module (graphics shutdown).
void GrLightShutdown();
