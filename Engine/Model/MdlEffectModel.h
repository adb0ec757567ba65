// Model effect models: a second graphics model of an instance
// (m_grEffectModel) that shows what a model file keeps out of sight: its
// collision shapes, walls and strips, its normals, its skinning groups, its
// bounds, its lights and its sound effects. The kind is chosen with
// ModelSetEffectModel and the model is made again at every build of the
// instance.
//
// Invariants:
// - An instance has an effect model only while its kind is set (1..10),
//   and at most one; kinds 5 and 6 mirror the model's own submodels one for
//   one, so they take its bone transforms and visibility changes (state bit
//   MDL_STATE_EFFECT_MODEL).
// - Collision data is outside data: a plane whose normal is not unit
//   length is normalised first, a plane group with a zero normal is left
//   out, and a collision line that ends on the last record or runs into an
//   end record ends the walk; nothing here asserts on file bytes.
// - Game thread only: no locks.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlInterface.h"

#include <cstdint>

enum : uint32_t {
    MDL_EFFECT_NONE = 0,
    MDL_EFFECT_COLLISION_SHAPES = 1,
    MDL_EFFECT_COLLISION_WALLS = 2,
    MDL_EFFECT_WALLS_AND_SHAPES = 3,
    MDL_EFFECT_COLLISION_STRIPS = 4,
    MDL_EFFECT_NORMALS = 5,
    MDL_EFFECT_SKINNING = 6,
    MDL_EFFECT_BOUNDS = 7,
    MDL_EFFECT_BOUNDS_1 = 8,
    MDL_EFFECT_LIGHTS = 9,
    MDL_EFFECT_SOUNDS = 10,
};

// Collision record flags (byte 1).
enum : uint8_t {
    MODEL_FLAG_COLLISION_POINT = 0x1,
    MODEL_FLAG_COLLISION_END = 0x2,
};

// Closes the instance's effect model (clearing MDL_STATE_EFFECT_MODEL),
// stores the kind and builds the kind's effect model.
void ModelSetEffectModel(HModel model, uint32_t kind);
// Builds the effect model of the kind (there must be none); false for an
// unknown kind. A kind with nothing to show leaves the model without one.
bool MdlBuildEffectModel(CModel* m, uint32_t kind);
// The build's rebuild: closes the effect model and builds the stored kind
// again.
void MdlRebuildEffectModel(CModel* m);

// The faces of the convex polyhedron bounded by the planes (the side with
// n . p + d >= 0 inside), fan-triangulated: appended as triangle corners.
// False when a plane has a zero normal (nothing appended).
bool MdlCollisionShapeFaces(const ModelPlane* planes, uint32_t count, TArray<Coord3f>* corners);
// The colour of a plane group by its kind bits.
uint32_t MdlCollisionShapeColor(uint32_t kind);
// The segments of the collision outline: pairs of points and the line kind
// of each segment (0 or not), and the single points.
struct MdlCollisionSegment {
    Coord3f a, b;
    bool kind0;
};
void MdlCollisionWalk(const ModelCollisionPoint* records, uint32_t count,
                      TArray<MdlCollisionSegment>* segments, TArray<Coord3f>* points);
