// The procedures the agent view's frame, render, start-up and shutdown call
// in the modules that draw decals, footprints, shadows, ghosts,
// projectiles, streaks and mannequins, play agent sounds and music, load
// pending effect models, and select targets. The least forms of the
// modules not built yet (AvModules.cpp) do nothing and answer nothing.
// Each module replaces its least forms when it is built (the character
// view's are in AvChar.h; the selection is AvSelect.cpp, see AvApi.h;
// decals AvDecal.cpp, footprints AvFootprint.cpp, shadows AvShadow.cpp;
// ghosts, projectiles and streaks AvGhost.cpp, AvProj.cpp, AvStreak.cpp,
// declared with the rest of their operations in AvGhost.h).
#pragma once

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Map/MapServices.h"
#include "Engine/Model/ModelServices.h"
#include "Engine/Services/GridRect.h"
#include "Engine/Sound/Snd.h"
#include "Vh/AgentView/AgentView.h"

#include <cstdint>

namespace IAgentView {

class CAgentView;

// Selection.
void AvSelectInit();
void AvSelectTick(float seconds);
void AvSelectShutdown();
void AvSelectOnAgentCreated(uint32_t agentId);
void AvSelectOnAgentRemoved(uint32_t agentId, bool character);
// Saves and clears (true) or restores (false) the manual target and the
// mouse-over mark.
void AvSelectSuspend(bool suspend);
void SelectSetTarget(uint32_t agentId);
// The agent's team colour changed while it had no view.
void AvSelectUpdateAgent(uint32_t agentId);
void SelectSetMouseOver(uint32_t agentId);
// A rebuilt view takes its marks again.
void AvSelectRefreshAgent(uint32_t agentId);
void AvSelectOnTargetCursorDestroyed(void* ghost);
// Back to the state of a fresh process (tests): options, mode, filter word.
void AvSelectReset();
// The movement direction as stored, valid or not, and its validity ended
// (the selection reads it once per evaluation).
void AvPeekMoveDirection(Coord2f* out);
void AvInvalidateMoveDirection();

// The shared animation clock and the pending effect models.
void AvCharAdvanceAnimClock(float seconds);
void AvCharPreloadPendingGhosts();

// Decals, footprints, shadows.
void AvDecalInit();
void AvDecalUpdate(float seconds);
void AvDecalShutdown();
// A decal's phases, run by its class's times of age.
constexpr uint32_t AV_DECAL_SHOW_PENDING = 0x1;
constexpr uint32_t AV_DECAL_FADE_IN = 0x2;
constexpr uint32_t AV_DECAL_FADE_OUT = 0x4;
constexpr uint32_t AV_DECAL_SCALE_RAMP = 0x8;
// The decal store's door for tests (nothing in the game adds decals): the
// store takes the overlay handle and closes it when the decal goes; the
// class is asserted below the class count when the decal updates.
void AvDecalTestInsert(uint32_t decalClass, HMapOverlay overlay, uint32_t phases);
unsigned AvDecalCount();
void AvFootprintInit();
void AvFootprintCollect(TArray<HGrModel>* drawArray);
void AvFootprintShutdown();
// One print of a character's step (the character view's): the ground point
// under the foot, the foot position, the view's facing, the model's scale
// and the kind (0/1 left/right foot of the first atlas half, 2/3 of the
// other; 1 and 3 mirrored). False when refused: near the map border,
// within 3 units of the last print, off the terrain, on a surface that
// takes no prints, without the material, and (one line) a non-finite or
// non-positive size or point or a print that could need more vertices
// than a cell holds.
bool AvFootprintAdd(const MapPoint& ground, const Coord3f& foot, const Coord2f& facing, float size,
                    uint32_t kind);
// The exploration grid's width and height for a map rectangle (cells of
// 1152 units); false, 0 and 0, for a rectangle that is not finite, inverted
// or above 2^24 cells.
bool AvFootprintGridDims(const MapRectF& rect, uint32_t size[2]);
// The player's character walked at the point: marks the exploration grid.
void AvFootprintMarkVisited(const Coord2f& point);
// (x, y, the terrain's altitude there less 1).
Coord3f* AvGroundPoint(Coord3f* out, const Coord2f& point);
// For tests: the cells and one cell's vertices ({x, y, z, u, v, tangent,
// bitangent}: AV_FOOTPRINT_VERTEX_FLOATS floats each) and indices; false
// without that cell.
constexpr unsigned AV_FOOTPRINT_VERTEX_FLOATS = 11;
unsigned AvFootprintCellCount();
bool AvFootprintCellAt(int32_t cx, int32_t cy, const float** vertices, unsigned* vertexCount,
                       const uint16_t** indices, unsigned* indexCount);
void AvShadowInit();
void AvShadowFinishTransitions(float seconds);
void AvShadowUpdateProximity();
uint32_t AvShadowGetQuality();
// 0 and 1: blobs only; 2, 3, 4: a pool of 1, 9 or 32 texture slots (with
// render-target support). Other values break the contract (asserted).
void AvShadowSetQuality(uint32_t quality);
void AvShadowShutdown();
// A character's shadow (the handle closes it): a texture shadow while it
// holds a pool slot, else a blob; a priority shadow (the focus agent's)
// re-ranks every shadow at once.
HANDLE_DECLARE(HShadow);
HShadow AvShadowCreate(HModel model, const Coord3f& position, bool priority);
// Per frame for a visible character: the fade, the darkness of the map's
// light, the overlay placed (and a texture shadow rendered: *drawn).
void AvShadowUpdate(HShadow shadow, HModel model, const Coord3f& position, uint32_t plane,
                    float seconds, float timeFactor, float cameraDistance, bool* drawn);
void AvShadowFadeOut(HShadow shadow, float seconds);
// For tests: whether the projection resources (the shared silhouette
// target and its copy quad) exist.
bool AvShadowHasProjection();
// For tests: the pool slot (-1: a blob), the fade rate and the overlay.
int32_t AvShadowGetSlot(HShadow shadow);
float AvShadowGetFadeRate(HShadow shadow);
HMapOverlay AvShadowGetOverlay(HShadow shadow);

// Sounds of agents (AvSound.cpp): the hit-rate window back to its start.
void AvSoundInit();
void AvSoundShutdown();
// A file of the model's sound key (one of several at random); null without
// a model, key or file. Not reentrant.
const char16_t* AvPickModelSound(HModel model, uint32_t key);
// A blow of a hit kind (0..14, 0: the struck model's own sounds) on one of
// the target bits (a random one of several; the mask is never 0); the crowd
// joins from the 16th hit within 6 s, one time in six. distance is the
// sound's own distance scale (SndPlay3d; 0 the default range). flagA (a
// critical blow) and flagB (the victim's health emptied) go to the sound's
// script. Important sounds are the camera focus character's (priority).
void AvPlayHitSound(HModel model, uint32_t hitKind, uint32_t targetMask, const Coord3f& position,
                    float distance, bool flagA, bool flagB, bool important);
// A foot (0, 1) of a gait (1..10, 0: 2) on a tile type (1..12; never 0).
void AvPlayFootstep(HModel model, uint32_t foot, uint32_t gait, uint32_t tileType,
                    const Coord3f& position, bool important);
// A step's splash by the first surface flag of 0x20, 0x2, 0x200, 0x40;
// nothing at sound quality 0, or 1 unless important.
void AvPlaySplash(uint32_t stepKind, uint32_t surfaceFlags, const Coord3f& position,
                  bool important);
// A weapon swing (kinds 0..5) of the model's; the caller closes the handle.
HSound AvPlaySwing(HModel model, uint32_t swingKind, const Coord3f& position, bool important);
// A missile's whoosh near its end, lasting with its flight time.
void AvPlayWhoosh(float seconds, const Coord3f& from, const Coord3f& to, bool important);
void AvPlayCombo(uint32_t a, uint32_t b, uint32_t c, const Coord3f& position, bool important);
constexpr uint32_t SOUND_EFFECTS = 1;
void AvPlayEffectSound(uint32_t effect, const Coord3f& position, bool important);
// An archive file (item drops and pick-ups); the caller closes the handle.
HSound AvPlayFileSound(uint32_t fileId, const Coord3f& position, bool important);
// The hit kind of a skill type.
uint32_t AvSkillTypeToSoundKind(uint32_t type);

// Combat music (AvMusic.cpp): the threat around the camera measured once a
// second switches the music between calm (mode 0) and combat (mode 2).
void AvMusicInit();
void AvMusicUpdate(float seconds);
void AvMusicShutdown();
// The mood's theme (the seam's musicPlayTheme); moods without a track are
// ignored.
void AvMusicSetMood(uint32_t mood);
// A blow between an ally and another character: the combat music's timer
// starts again.
void AvMusicCombatEvent();
// For tests: the threat last measured and whether combat music is on.
float AvMusicGetThreat();
bool AvMusicIsCombat();
// The dance-music tracker: a player character's emote starts (its position
// and sequence) and ends.
void AvMusicDancerAdd(uint32_t agentId, const Coord3f& position, uint32_t seqHash);
void AvMusicDancerRemove(uint32_t agentId);

// A world effect model at a point of the map (the world character view's
// effect): lifetime in seconds (0: its sequence's), team colour, the agent
// it concerns and the effect id.
void AvCharQueueWorldModel(float lifetime, uint32_t teamColor, uint32_t agentId, uint32_t effectId,
                           const AvPoint& point);

// Ghosts, projectiles, streaks.
void GhostUpdateAll(float seconds, TArray<HGrModel>* drawArray);
void GhostShutdown();
void AvProjUpdateAll(float seconds, TArray<HGrModel>* drawArray);
void AvProjShutdown();
void AvStreakUpdateAll(float seconds, TArray<HGrModel>* drawArray);
void AvStreakShutdown();

// Map flags (AvFlag.cpp): up to AV_FLAGS ground markers of the compass,
// each a ghost of its flag's model at a point, in place of the flag's last
// one (not while the agent view is disabled); a flag number above 7 breaks
// the contract (asserted).
constexpr uint32_t AV_FLAGS = 8;
void AvFlagAdd(uint32_t flag, const MapPoint& point);
void AvFlagRemove(uint32_t flag);
bool AvFlagShown(uint32_t flag);
void AvFlagShutdown();
// Item views' pending drops and focus change; mannequins; the gadget list.
void AvItemDropShutdown();
void AvItemOnFocusChanged(CAgentView* view);
// An item agent about to be dropped by a view: the item's view starts
// hidden (AvItemQueueDrop) until the dropper's character or gadget view
// releases it at its drop moment.
void AvItemQueueDrop(uint32_t itemAgentId);
// The dropping character keeps the item hidden until its death shows
// (AvChar.h, CCharView::ReleaseItemDrops).
void AvCharAddItemDrop(uint32_t itemAgentId, uint32_t charAgentId);
// The item drops now: out of the pending drops, and its view, when it has
// one and is still hidden, shown (animated: the drop model plays first).
void AvItemReleaseDrop(uint32_t itemAgentId, bool animated);
void AvGadgetAddItemDrop(uint32_t itemAgentId, uint32_t gadgetAgentId);
// Mannequins (AvMannequin.cpp): stand-alone player composites by index,
// set up by the character client (receive 135 → create, 136 → destroy,
// 137 → update); indices of 64 and more are refused with a line.
constexpr uint32_t AV_MANNEQUINS = 64;
constexpr uint32_t AV_MANNEQUIN_ITEMS = 5;
// count items of compositeIds, dyes and materials (five at most).
void AvMannequinCreate(uint32_t index, uint32_t appearance, uint32_t count,
                       const uint32_t* compositeIds, const uint32_t* dyes,
                       const uint32_t* materials);
void AvMannequinDestroy(uint32_t index);
// Stored for the next AvMannequinCreate of the index.
void AvMannequinUpdate(uint32_t index, float facingX, float facingY, const Coord3f& position);
bool AvMannequinShown(uint32_t index);
// Those within 5000 of the camera eye.
void AvMannequinCollect(TArray<HGrModel>* drawArray);
void AvMannequinShutdown();
void AvGadgetListShutdown();

}  // namespace IAgentView
