// Terrain preferences: the water reflection level and the terrain texture
// quality, kept module-wide; applying them to a terrain rebuilds its view
// window when the texture quality changed.
//
// Invariants:
// - reflections < MAP_PREF_REFLECTIONS_TERM and texQuality <
//   MAP_PREF_TEX_QUALITY_TERM: the callers' contract (the map clamps what
//   it hands over); a value out of bounds is asserted.
// - Map thread only.
#pragma once

#include <cstdint>

struct TrnTerrain;

constexpr uint32_t MAP_PREF_REFLECTIONS_TERM = 4;
constexpr uint32_t MAP_PREF_TEX_QUALITY_TERM = 5;
enum : uint32_t {
    TRN_PREF_REFLECTIONS = 1,
    TRN_PREF_TEX_QUALITY = 2,
};
constexpr uint32_t TRN_PREFS_DEFAULT_REFLECTIONS = 1;
constexpr uint32_t TRN_PREFS_DEFAULT_TEX_QUALITY = 2;

// Preferences 1 and 2; any other is ignored.
void TrnPrefsSet(uint32_t pref, uint32_t value);
// Preferences 1 and 2 only.
uint32_t TrnPrefsGet(uint32_t pref);
// With a changed texture quality: the texturing takes it, the whole window
// is rebuilt, the levels re-evaluated and the work flushed once.
void TrnPrefsApply(TrnTerrain* terrain);
