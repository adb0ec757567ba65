// Geometry upload of the Direct3D 9 back end: a geoset's vertices and
// indices go into allocations of the buffer allocator once and stay cached
// by geoset id until the core releases the id or the allocator takes their
// block back; a dynamic set writes fresh per-frame allocations at every
// draw; a sorted draw gets its triangles ordered back to front each time.
//
// Invariants:
// - A cached entry holds a live allocation; software-skinned vertices and
//   sorted indices are per frame and never cached.
// - Data from the core is checked before it sizes anything: indices within
//   the vertices, groups within the model's bones, a drawable format.
#pragma once

#include "Engine/Gr/BackEnd/GrBackEnd.h"
#include "Engine/Gr/Ddi.h"

#include <cstdint>

struct DxContext;

// Vertex requirements of the shader drawing a geoset.
constexpr uint32_t DX9_NEEDS_NORMAL_UNLESS_DIFFUSE = 0x80000;
constexpr uint32_t DX9_NEEDS_NORMAL = 0x100000;
constexpr uint32_t DX9_NEEDS_TANGENT_FRAME = 0x200000;
// Geoset ids index the cache tables: larger ones are refused.
constexpr uint32_t DX9_GEOSET_ID_LIMIT = 1u << 20;

struct Dx9GeometryDraw {
    Dx9BufferAlloc* vertex = nullptr;
    Dx9BufferAlloc* index = nullptr;  // null: the vertices in order
    uint32_t fvf = 0;                 // Direct3D FVF code
    uint32_t vertexCount = 0;
    bool softwareTransformed = false;
};

// The allocations of a geoset draw; false when nothing can be drawn (logged).
bool Dx9BufferDrawGeoset(DxContext* context, uint32_t requirements, const DdiCmdDraw* draw,
                         Dx9GeometryDraw* out);
// The allocations of a dynamic set's draw, filled by the core.
bool Dx9BufferDrawDynamic(DxContext* context, const DdiCmdDraw* draw, Dx9GeometryDraw* out);
// The core released the geoset id: its cached allocations go back.
void Dx9BufferReleaseGeoset(DxContext* context, uint32_t geosetId);
// Frees the cache tables (the allocator frees the allocations).
void Dx9GeometryDestroyTables(DxContext* context);
