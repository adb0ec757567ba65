// The skeleton pose: one walk over the bones of an instance's skeleton that
// evaluates each bone from the primary track, from the primary blended
// with the secondary track, or from the deformers on that bone, and leaves
// the results where the drawing and the effect objects find them: the
// bones' world matrices in the transform slots of the graphics model (and
// of the effect model), bone lights placed, action points with their world
// position and direction, linked children moved, a matrix per cloud
// emitter and two edge vectors per streak emitter; then the animated
// texture transforms.
//
// Bones (16-byte heads of the bone tracks): base position (pivot in model
// space), flags: bits 0-7 the levels to go back before the bone, bits 8-12
// the action points it owns (in order), MDL_BONE_LIGHT, MDL_BONE_NO_MATRIX,
// MDL_BONE_BILLBOARD (with MDL_BONE_UPRIGHT an upright one).
//
// Invariants:
// - The walk trusts nothing of the file: a bone going back more levels than
//   the walk has, or nesting deeper than MDL_POSE_MAX_DEPTH (or than the
//   world stack has room for below a nest of linked children), starts from
//   the deepest level it may; action points, lights, transform slots and
//   emitters past what the instance has are left alone. Such a skeleton is
//   logged once per file, as is a geometry whose cloud or streak emitters
//   the action points do not consume exactly (a combined or damaged model):
//   emitters the walk did not reach keep no matrix.
// - The world stack is back at its level of entry when the pose returns;
//   the texture stack too. No allocation once the per-emitter arrays exist.
// - Game thread only.
#pragma once

#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlLoad.h"

#include <cstdint>

enum : uint32_t {
    MDL_BONE_POP_MASK = 0xFF,
    MDL_BONE_POINTS_SHIFT = 8,
    MDL_BONE_POINTS_MASK = 0x1F,
    MDL_BONE_LIGHT = 0x4000000,
    MDL_BONE_NO_MATRIX = 0x10000000,
    MDL_BONE_BILLBOARD = 0x40000000,
    MDL_BONE_UPRIGHT = 0x80000000,  // with or without MDL_BONE_BILLBOARD
};
// Texture-transform animation flags (20-byte heads of the secondary tracks:
// base translation, flags, key).
enum : uint32_t {
    MDL_TEXANIM_GLOBAL_CLOCK = 0x8000000,
    MDL_TEXANIM_PROJECTED = 0x20000000,
};
constexpr uint32_t MDL_POSE_MAX_DEPTH = 20;  // bone levels below the model's own matrix
// What a pose may need of the world stack beyond its bone levels (the
// action points' emitters), and the bank slots a bone level may take.
constexpr uint32_t MDL_POSE_SPARE_PUSHES = 3;
constexpr uint32_t MDL_POSE_SLOTS_PER_LEVEL = 3;
constexpr uint32_t MDL_POSE_SPARE_SLOTS = 8;

// The bone levels the world stack has room for now (0: none, no pose).
uint32_t MdlPoseDepthRoom();

// The skeleton that holds a sequence's bone tracks and spawn events: the
// instance's own, or one of its animation files' (null when that file did
// not load).
const CModelSkel* MdlSequenceSkeleton(const CModel* m, const MdlSeqEntry* seq);

// Poses the instance (built, with content) at its tracks' times, the
// secondary track weighted w (0: the primary alone). The current world
// matrix is the instance's.
void MdlPose(CModel* m, float w);
