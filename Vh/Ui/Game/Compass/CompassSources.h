// What the compass's marker and agent layers read of the game, behind one
// record (CompassSetSources, a test seam); unset, the character client, the
// agent view, the mission client, the map and the preferences answer.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrModel.h"
#include "Vh/Char/Cli/CharQuest.h"
#include "Vh/Ui/Game/Compass/CompassTypes.h"

#include <cstdint>

struct MapRectF;

// A map marker as the compass reads it: values[0] is its flags, values[1]
// its icon file, value8 its team colour.
constexpr uint32_t COMPASS_MARKER_FLAG_ANYWHERE = 1u << 0;  // shown even where unexplored
constexpr uint32_t COMPASS_MARKER_FLAG_SHOWN = 1u << 1;     // shown on the compass
constexpr uint32_t COMPASS_PREF_FLAG_FIXED = 92;            // the compass does not turn

struct CompassSources {
    bool (*markerGet)(uint32_t marker, CharMarkerView* view);
    bool (*markerEnum)(uint32_t* index, CharMarkerView* view);
    // The explored blocks: dims[0] blocks per row (a multiple of 32), bits
    // least significant first in 32-bit words; null when there are none.
    void (*exploredDims)(uint32_t dims[2]);
    const uint32_t* (*exploredBits)();
    bool (*missionImageMode)();
    bool (*observer)();
    bool (*mapRect)(MapRectF* rect);
    // The current mission's map rectangle in texels {x0, y0, x1, y1}.
    void (*missionRect)(uint32_t rect[4]);
    // An icon file as 32 x 32 ARGB; false when it cannot be had.
    bool (*loadIcon)(uint32_t fileId, uint32_t argb[32 * 32]);
    uint32_t (*followedAgent)();
    uint32_t (*selectedTarget)();
    void (*enumAgents)(uint32_t mask, TArray<uint32_t>* ids);
    bool (*agentPosition)(uint32_t agent, CompassVec* position);
    uint32_t (*agentNameColor)(uint32_t agent);
    bool (*prefFlag)(uint32_t flag);
    // The active quest with a position; false when there is none.
    bool (*activeQuest)(uint32_t* quest, CompassVec* position);
    void (*playSound)(uint32_t fileId);
    // The marker the view watches (the camera's); 0 when none.
    uint32_t (*selectedMarker)();
};
const CompassSources* CompassSetSources(const CompassSources* sources);
// The game's own answers for the map and mission rectangles, shared by the
// default records of every compass layer.
bool CompassGameMapRect(MapRectF* rect);
void CompassGameMissionRect(uint32_t rect[4]);
const CompassSources& CompassGetSources();
// Whether the archive holds an art file (false without an archive): layers
// whose art is missing draw nothing rather than blend placeholders.
bool CompassArtPresent(uint32_t fileId);
// Sets a model's texture transform of a layer to the compass art's upright
// flip about the image's centre (the images are stored top row first).
void CompassFlipTextureUpright(HGrModel model, uint32_t layer);
