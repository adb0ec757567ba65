// Cloth (HGrCloth): part of a model (a cape, a banner, a loose garment)
// turned into a mesh of particles that swings under gravity, wind and the
// model's motion. The simulation steps at a fixed 30 per second: Verlet
// integration, relaxation passes over distance constraints, collision with
// half-cylinders, planes and spheres on the model's transforms, and
// particles pinned to bones (the locked ones, the first of the mesh). The
// drawn vertices are interpolated between the last two steps. A cloth has
// one or two levels of detail; level 1 is the first particles of level 0,
// and the rest of level 0 is rebuilt from level 1 when switching back.
//
// Invariants:
// - Everything a model file describes (sizes, texture-coordinate sets,
//   indices, locked counts, bone groups, levels and their derivations,
//   constraints, soft-lock weights, colliders) is checked when it is given.
//   A cloth refused at creation does not exist, so the model is built
//   without it; one refused later draws nothing (0 vertices, 0 indices) and
//   never steps, so its model is drawn without it.
// - Every index names a particle of its level and every bone group a
//   matrix of the cloth's groups; rest lengths are finite and above 0.
// - The drawn vertices, doubled for a double-sided cloth, stay within
//   16-bit indices.
// - At most one step per update; the time left to the next step stays in
//   [0, GR_CLOTH_STEP].
// - Used on the rendering thread only.
#pragma once

#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrModel.h"

#include <cstdint>

HANDLE_DECLARE(HGrCloth);

constexpr float GR_CLOTH_STEP = 1.0f / 30.0f;
constexpr uint32_t GR_CLOTH_DOUBLE_SIDED = 0x1;
constexpr uint32_t GR_CLOTH_NORMALIZE = 0x2;  // normals scaled to about unit length
constexpr uint32_t GR_CLOTH_SOFT_LOCK = 0x4;  // every particle has a bone group
constexpr uint32_t GR_CLOTH_MAX_SETS = 4;
constexpr uint32_t GR_CLOTH_MAX_ITERATIONS = 31;
constexpr uint32_t GR_CLOTH_MAX_BLEND = 4;        // transforms a group blends
constexpr float GR_CLOTH_CARRY_DISTANCE = 40.0f;  // a jump beyond this carries the cloth along

enum EGrClothCollider : uint32_t {
    GR_CLOTH_HALF_CYLINDER,
    GR_CLOTH_PLANE,
    GR_CLOTH_SPHERE,
    GR_CLOTH_COLLIDERS
};

struct GrClothDesc {
    uint32_t texCoordSets;  // 1..GR_CLOTH_MAX_SETS
    uint32_t vertexCount;
    const float* vertices;  // per vertex a position, then texCoordSets (u, v) pairs
    uint32_t indexCount;    // triangles
    const uint16_t* indices;
    uint32_t lockedCount;          // the first particles, pinned to bones
    const uint32_t* vertexGroups;  // per locked particle (all with soft lock); null: all 0
    uint32_t groupCount;
    const uint32_t* groupTransformCounts;  // null: 1 each
    uint32_t transformIndexCount;
    const uint32_t* transformIndices;
    uint32_t flags;  // GR_CLOTH_*
};

// Null (logged) when the description is refused.
HGrCloth GrClothCreate(const GrClothDesc& desc);
// Replaces the constraints of a level: index pairs and rest lengths.
bool GrClothSetConstraints(HGrCloth cloth, uint32_t level, uint32_t count, const uint16_t* pairs,
                           const float* restLengths);
// Adds level 1 from the first vertexCount particles; each later particle of
// level 0 is rebuilt from three of level 1 by weights.
bool GrClothAddLevel(HGrCloth cloth, uint32_t vertexCount, uint32_t indexCount,
                     const uint16_t* indices, const float* weights, const uint16_t* derivedFrom);
// Per unlocked particle of level 0, how far its drawn position follows its
// bone instead of the simulation (the cloth must have been made with
// GR_CLOTH_SOFT_LOCK).
bool GrClothSetSoftLock(HGrCloth cloth, uint32_t count, const float* weights);
bool GrClothAddCollider(HGrCloth cloth, uint32_t type, uint32_t transformIndex,
                        const Coord3f& centre, const Coord3f& axis, float radius);
// Runs at most one step; acceleration in units per second squared; the
// inertia divisor scales the drag of the model's own motion.
void GrClothUpdate(HGrCloth cloth, float elapsed, uint32_t iterations, HGrModel model,
                   uint32_t submodel, const Coord3f& acceleration, float inertiaDivisor);
void GrClothSetLod(HGrCloth cloth, uint32_t level);
// The process-wide switch (on at start): off, no cloth steps or draws.
void GrClothEnable(bool enable);
// Whether the cloth was refused after its creation (and draws nothing).
bool GrClothIsRefused(HGrCloth cloth);
