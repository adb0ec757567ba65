// Terrain preferences (see TrnPrefs.h).
#include "Engine/Map/Terrain/TrnPrefs.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnUpdate.h"
#include "Engine/Map/Terrain/TrnWindow.h"

namespace {

// Holds the terrain preferences for the whole process, starting from defaults. TrnPrefsSet only
// stores a value; a terrain picks up a new texture quality when TrnPrefsApply is called for it,
// while reflections are just read back through TrnPrefsGet.
struct TrnPrefs {
    uint32_t texQuality = TRN_PREFS_DEFAULT_TEX_QUALITY;
    uint32_t reflections = TRN_PREFS_DEFAULT_REFLECTIONS;
};
TrnPrefs s_prefs;

}  // namespace

void TrnPrefsSet(uint32_t pref, uint32_t value) {
    switch (pref) {
        case TRN_PREF_REFLECTIONS:
            ASSERT_TEXT(value < MAP_PREF_REFLECTIONS_TERM,
                        "s_prefs.reflections < MAP_PREF_REFLECTIONS_TERM");
            s_prefs.reflections = value;
            break;
        case TRN_PREF_TEX_QUALITY:
            ASSERT_TEXT(value < MAP_PREF_TEX_QUALITY_TERM,
                        "s_prefs.texQuality < MAP_PREF_TEX_QUALITY_TERM");
            s_prefs.texQuality = value;
            break;
        // An unknown preference is ignored here, whereas TrnPrefsGet asserts on one.
        default:
            break;
    }
}

uint32_t TrnPrefsGet(uint32_t pref) {
    switch (pref) {
        case TRN_PREF_REFLECTIONS:
            return s_prefs.reflections;
        case TRN_PREF_TEX_QUALITY:
            return s_prefs.texQuality;
        default:
            ASSERT_TEXT(false, "a terrain preference is 1 or 2");
            return 0;
    }
}

void TrnPrefsApply(TrnTerrain* terrain) {
    ASSERT_TEXT(terrain, "terrainPtr");
    ASSERT_TEXT(terrain->type == TERRAIN_TYPE_CLIENT, "terrainPtr->type == TERRAIN_TYPE_CLIENT");
    // An unchanged quality returns early and costs no rebuild.
    if (terrain->tex.texQuality == s_prefs.texQuality)
        return;
    // Stored before the rebuild so that the flushed work sees the new quality. The whole window is
    // queued and the re-evaluate flag set before the flush.
    terrain->tex.texQuality = s_prefs.texQuality;
    TrnUpdateRebuildRect(terrain, TrnUpdateWindow(terrain), 0);
    terrain->update->flags |= TRN_UPDATE_REEVALUATE;
    TrnUpdateFlush(terrain);
}
