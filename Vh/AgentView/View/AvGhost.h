// Free-standing effects of the agent view: ghosts (effect models that
// belong to no view: spell effects, beams, water ripples, markers), the
// character views' pending effect models (AvCharGhost.cpp), projectiles on
// their arcs (AvProj.cpp) and streaks behind moving models (AvStreak.cpp).
// The render step updates and draws all of them (AvModules.h).
#pragma once

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Math.h"
#include "Engine/Model/ModelServices.h"
#include "Vh/AgentView/View/AvView.h"

#include <cstdint>

namespace IAgentView {

class CCharView;

// Whether a model file is ready in the preload cache (ModelPreload, which
// also starts loading it). Tests install their own answer (null: the
// cache's).
uint32_t AvModelReady(const char16_t* path);
using AvModelReadyProc = uint32_t (*)(const char16_t* path);
void AvSetModelReadyProc(AvModelReadyProc proc);

// Ghost flags.
constexpr uint32_t GHOST_FLAG_CENTER_ON_BODY = 0x1;
constexpr uint32_t GHOST_FLAG_NO_PRELOAD = 0x2;      // created without waiting for the file
constexpr uint32_t GHOST_FLAG_MODEL_FLAGS_10 = 0x4;  // model creation flags 10 instead of 2
constexpr uint32_t GHOST_FLAG_WATER_EFFECT = 0x8;
constexpr uint32_t GHOST_FLAG_DESTROYING = 0x10;
constexpr uint32_t GHOST_FLAG_BEAM = 0x20;
constexpr uint32_t GHOST_FLAG_MOVED = 0x40;
constexpr uint32_t GHOST_FLAG_FOLLOW_AGENT = 0x80;
constexpr uint32_t GHOST_FLAG_FACE_TARGET = 0x100;

// Trigger types of ghosts (one numbering with the character view's).
constexpr uint32_t TRIGGER_TYPE_GHOST_DESTROY_FINAL = 11;
constexpr uint32_t TRIGGER_TYPE_GHOST_DESTROY_START = 12;
constexpr uint32_t TRIGGER_TYPE_SEQUENCE_CHANGE = 17;
// The action of a sequence-change trigger: m_param[0] is the sequence key.
constexpr uint32_t ACTION_GHOST_CHANGE_SEQUENCE = 28;

struct Ghost;
using GhostDestroyProc = void (*)(Ghost* ghost);

// Null when the file is not ready in the preload cache (unless flags has
// GHOST_FLAG_NO_PRELOAD). A lifetime of 0 is the sequence's length;
// +infinity lives until destroyed.
Ghost* GhostCreate(const char16_t* modelFile, uint32_t sequenceKey, float lifetime,
                   const Coord3f& point, uint32_t flags);
// Takes a reference of the model.
Ghost* GhostCreateFromModel(HModel model, uint32_t sequenceKey, float lifetime,
                            const Coord3f& point, uint32_t flags);
// At the agent view's position (its mid-height with
// GHOST_FLAG_CENTER_ON_BODY), or the origin without a view.
Ghost* GhostCreateAtAgent(uint32_t agentId, HModel model, uint32_t sequenceKey, float lifetime,
                          uint32_t flags);
// The ghost must not be used afterwards.
void GhostDestroy(Ghost* ghost);
// The destroy phase starts after the delay.
void GhostDestroyAfter(Ghost* ghost, float seconds);
void GhostFollowAgent(Ghost* ghost, uint32_t agentId);
// The first water-effect ghost registered for the agent, or null.
Ghost* GhostFindByAgent(uint32_t agentId);
void GhostSetBeamTarget(Ghost* ghost, uint32_t agentId);
void GhostFaceAgent(Ghost* ghost, uint32_t agentId);
void GhostSetFacing(Ghost* ghost, const Coord2f& direction);
void GhostPlaySequence(Ghost* ghost, uint32_t sequenceKey);
// The sequence changes to the key after the delay (a trigger of the ghost).
void GhostChangeSequenceAfter(Ghost* ghost, float seconds, uint32_t sequenceKey);
void GhostSetTeamColor(Ghost* ghost, uint32_t team);
void GhostSetScale(Ghost* ghost, float scale);  // 0: unchanged
void GhostSetDestroyCallback(Ghost* ghost, GhostDestroyProc proc);
// Queries for callers and tests.
HModel GhostGetModel(const Ghost* ghost);
const Coord3f& GhostGetPosition(const Ghost* ghost);
const Coord2f& GhostGetFacing(const Ghost* ghost);
uint32_t GhostGetFlags(const Ghost* ghost);
unsigned GhostActiveCount();
Ghost* GhostNewest();  // the last active ghost created (null: none)

// Projectiles. Null when refused: no duration (0, negative or not finite),
// the file not preloaded, a point not finite, a horizontal distance below
// 12 or above 5000 units, or no path over the terrain. Flags bit 0: the
// model faces backwards.
struct AvProjectile;
AvProjectile* AvProjCreate(const char16_t* modelFile, const Coord3f& start, const Coord3f& end,
                           float duration, uint32_t flags);
// Only right after creation (the streak starts at the first update).
void AvProjSetStreak(AvProjectile* projectile, uint32_t streakClass);
// The arc of a flight: z(t) = start z + verticalSpeed t + acceleration t^2
// (z grows downward), the horizontal velocity (vx, vy).
struct AvProjArc {
    float acceleration;
    float verticalSpeed;
    float vx;
    float vy;
};
// The arc from start to end in duration seconds over the terrain profile
// (the ground points along the segment, in order from the start): raised
// through every profile point it would pass below. False, with one line,
// for an empty profile or an arc that cannot be flown.
bool AvProjComputeArc(const Coord3f& start, const Coord3f& end, float duration,
                      const Coord3f* profile, unsigned count, AvProjArc* out);
// The landing: the model's impact sound at the end of the flight (the
// agent sounds' procedure; null: none, the least form).
using AvProjLandProc = void (*)(HModel model, const Coord3f& point);
void AvProjSetLandProc(AvProjLandProc proc);
// For tests: a projectile's arc and the projectiles in flight.
const AvProjArc& AvProjGetArc(const AvProjectile* projectile);
unsigned AvProjActiveCount();

// Streaks: a fading ribbon between two streak points of a model (or, with
// allowFallback, 5 units above and below its origin). Null for class 0, a
// null model, a duration outside (0, 60) or without points; flags bit 0
// returns null too, the streak then lives on its own until it finishes.
HANDLE_DECLARE(HStreak);
HStreak AvStreakCreate(uint32_t streakClass, HModel model, float duration, uint32_t flags,
                       bool allowFallback);
// A streak vertex as its vertex set holds it (vertex format 265).
struct AvStreakVertex {
    float x, y, z;
    uint32_t color;
    float u, v;
};
// For tests: the streaks alive, a streak's quads laid and its vertices
// (six per quad slot).
unsigned AvStreakCount();
uint32_t AvStreakQuadsLaid(HStreak streak);
const AvStreakVertex* AvStreakGetVertices(HStreak streak, unsigned* count);

// The character views' effect models whose files may not be loaded yet.
struct PendingGhost {
    CCharView* owner;
    float lifetime;
    uint32_t fileId;
    const char16_t* filename;
    TLink<PendingGhost> link;
    uint32_t kind;  // PENDING_GHOST_*
    uint32_t sequenceKey;
    uint32_t teamColor;
    uint32_t ghostFlags;
    uint32_t modelFlags;
    Coord3f position;
    uint32_t targetAgent;
};
constexpr uint32_t PENDING_GHOST_LINK = 0x1;
constexpr uint32_t PENDING_GHOST_SCALE = 0x2;
constexpr uint32_t PENDING_GHOST_FOLLOW = 0x4;
constexpr uint32_t PENDING_GHOST_AT_POSITION = 0x8;

PendingGhost* NewPendingGhost(CCharView* owner, const char16_t* file, uint32_t sequenceKey,
                              float lifetime, uint32_t kind);
// Creates the effect model now when its file is ready, else keeps the
// request until it is; the record is the module's afterwards.
void StartEffectModel(PendingGhost* pending);
// A skill-type effect model (linked at its attach key when it has one) of
// an archive file id (0: none) or a path, aimed at the target agent.
void StartEffectModelFile(CCharView* owner, uint32_t fileId, uint32_t target);
void StartEffectModelPath(CCharView* owner, const char16_t* path, uint32_t target);
// The character effects' effect models (AvCharPresentProcs::effectModel):
// level (flags: the ghost flags), heal and hurt (the ghost flags), skill
// (arg the file id, flags the target agent), directional hit (arg the
// attacker, flags the hit kind) and footstep splash (arg the ground kind).
void AvCharStartFxModel(CCharView* view, uint32_t model, uint32_t arg, uint32_t flags);
// A world effect model at a point (lifetime 0: its sequence's).
void AvCharStartWorldModel(uint32_t fileId, float lifetime, uint32_t teamColor,
                           const Coord3f& position);
// Water: a priority character's splash and ripple on entering, the ripple
// faded out on leaving (or when the view goes), its sequence by movement.
void AvCharWaterEntered(CCharView* view);
void AvCharWaterLeft(uint32_t agentId);
void AvCharSetRippleMoving(uint32_t agentId, bool moving);
// The release of a projectile action (code 11): the effect row's model
// from the character's launch point to the target point on the ground,
// with the view's streak class.
void AvCharLaunchProjectile(CCharView* view, const ActionChar* action);
// A weapon streak of the class for the seconds on the character's weapon
// model (its own model bare-handed; both models of main class 32); nothing
// before the model is drawn.
void AvCharWeaponStreak(CCharView* view, uint32_t streakClass, float seconds);
// Emotes (codes 5 to 8; the caller frees the action): the emote with its
// dancer ghost or costume, the profession emote, the graded emotes (A: code
// 7, B: code 8) and their effect models; the dancer of an agent released.
void AvCharEmote(CCharView* view, const ActionChar* action);
void AvCharProfessionEmote(CCharView* view, const ActionChar* action);
void AvCharGradedEmote(CCharView* view, const ActionChar* action);
// The graded emotes' model index of a grade: A 0..4, B 1..12 (0: none).
uint32_t AvCharGradedIndex(uint32_t code, uint32_t grade);
void RemoveDancer(uint32_t agentId);
Ghost* AvCharFindDancer(uint32_t agentId);
// The requests of a view that goes.
void AvCharDropPendingGhosts(const CCharView* owner);
unsigned AvCharPendingGhostCount();
void AvCharGhostShutdown();

}  // namespace IAgentView
