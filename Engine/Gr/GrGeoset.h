// Geometry sets (HGrGeoset): vertices in one vertex format with a list of
// 16-bit triangle indices, optionally split into vertex groups placed by
// different matrices. This module owns the shared data behind geosets, their
// creation from the program's own arrays and from outside data (model
// files), the back ends' access to vertices and indices, appending into
// combined buffers, texture-coordinate fills, group bounds, and the ray,
// cylinder and cone tests of picking and collision probes.
//
// Invariants:
// - Every index of a geoset names one of its active vertices: creation
//   drops any other triangle (and a trailing partial one), so neither a back
//   end nor a probe ever reads past the vertices. Dropping a triangle that
//   names a missing vertex is logged. A triangle of the program's own may
//   repeat an index: it is kept for wireframe fill, which draws it as its
//   edge; GrGeosetLoad drops such triangles of outside data, logged.
// - Outside data reaches a geoset only through GrGeosetLoad, which checks
//   everything it relies on (format bits, sizes, byte counts, group words,
//   transform indices, finite positions) and refuses with one logged line;
//   the assertions of the other entries guard the program's own callers.
// - A data object may be shared by several geosets (atomic count); a change
//   copies it first, so a change never shows through another geoset.
// - The vertices of group g follow those of group g - 1.
// - The probes share module scratch arrays and are not reentrant; they run
//   on the render thread.
#pragma once

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrBound.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrId.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// Creation flags: adopt the caller's MemAlloc block instead of copying.
constexpr uint32_t GR_GEOSET_ADOPT_INDICES = 0x1;
constexpr uint32_t GR_GEOSET_ADOPT_VERTICES = 0x2;

// Limits of outside data (GrGeosetLoad).
constexpr uint32_t GR_GEOSET_MAX_VERTICES = GR_FVF_MAX_INDEXED_VERTICES;
constexpr uint32_t GR_GEOSET_MAX_INDICES = 3u << 20;
constexpr uint32_t GR_GEOSET_MAX_GROUPS = 256;      // a group is a palette byte
constexpr uint32_t GR_GEOSET_MAX_TRANSFORMS = 256;  // transform indices are below this
constexpr uint32_t GR_GEOSET_MAX_TRANSFORM_INDICES = 1024;
constexpr uint32_t GR_GEOSET_MAX_GROUP_TRANSFORMS = 4;  // transforms one group blends

// How far a probe's precise hit may lie in front of its triangle's nearest
// corner before it is noted in the debug log.
constexpr float GR_GEOSET_TOLERANCE = 0.1f;

class CIGrGeosetData {
public:
    CIGrGeosetData() = default;
    ~CIGrGeosetData();
    CIGrGeosetData(const CIGrGeosetData&) = delete;
    CIGrGeosetData& operator=(const CIGrGeosetData&) = delete;

    void AddRef() {
        m_refCount.fetch_add(1, std::memory_order_relaxed);
    }
    void Release();
    CIGrGeosetData* Clone() const;  // with no reference

    std::atomic<uint32_t> m_refCount{0};
    TArray<uint16_t> m_index;
    uint32_t m_vertexCount = 0;
    uint32_t m_activeVertexCount = 0;
    uint32_t m_fvf = 0;
    uint32_t m_vertexSize = 0;
    TArray<uint8_t> m_vertices;
    uint32_t m_groupCount = 1;
    TArray<uint32_t> m_groupVertexCount;
    TArray<uint32_t> m_groupTransformCount;
    TArray<uint32_t> m_transformIndex;
    uint32_t m_transformCount = 1;
};

class CIGrGeoset final : public CIGrIdObject {
public:
    explicit CIGrGeoset(CIGrGeosetData* data);
    CIGrGeosetData* m_data;

protected:
    ~CIGrGeoset() override;
};

HGrGeoset GrGeosetCreate(uint32_t vertexCount, uint32_t fvf, const void* vertices,
                         uint32_t indexCount, const uint16_t* indices, uint32_t flags);
HGrGeoset GrGeosetCreateGrouped(uint32_t vertexCount, uint32_t fvf, const void* vertices,
                                uint32_t indexCount, const uint16_t* indices, uint32_t groupCount,
                                const uint32_t* groupTransformCounts, uint32_t transformIndexCount,
                                const uint32_t* transformIndices, uint32_t flags);
// The object itself with one reference for the caller (models, glyph runs).
CIGrGeoset* GrGeosetCreateObject(uint32_t vertexCount, uint32_t fvf, const void* vertices,
                                 uint32_t indexCount, const uint16_t* indices, uint32_t flags);
// A new geoset sharing nothing with the source but its contents, with a new
// index list (flag GR_GEOSET_ADOPT_INDICES).
HGrGeoset GrGeosetCreateIndexed(HGrGeoset source, uint32_t indexCount, const uint16_t* indices,
                                uint32_t flags);
// Replaces the index list and the active vertex count (the groups that start
// at or before it stay active); the device drops its copy.
void GrGeosetSetIndices(HGrGeoset geoset, uint32_t indexCount, const uint16_t* indices,
                        uint32_t activeVertexCount, uint32_t flags);

// Geometry from outside the program.
struct GrGeosetDesc {
    uint32_t fvf;
    uint32_t vertexCount;
    const void* vertices;
    size_t vertexBytes;  // what the source holds; must be vertexCount x vertex size
    uint32_t indexCount;
    const uint16_t* indices;
    uint32_t groupCount;                   // 0 or 1: one group
    const uint32_t* groupTransformCounts;  // groupCount entries, or null
    uint32_t transformIndexCount;
    const uint32_t* transformIndices;  // or null
};
// Why outside geometry cannot be used, or null when it can.
const char* GrGeosetCheck(const GrGeosetDesc& desc);
// Replaces the vertices (as many as the geoset has, in its format); data
// shared with another geoset is copied first; the device drops its copy.
void IGrGeosetSetVertices(CIGrGeoset* geoset, uint32_t vertexCount, const void* vertices);
// Checks and creates (copying); null with one logged line naming `name` and
// the cause when the data cannot be used.
HGrGeoset GrGeosetLoad(const GrGeosetDesc& desc, const char* name);

CIGrGeoset* IGrGeosetFromHandle(HGrGeoset geoset);
uint32_t IGrGeosetGetGroupCount(const CIGrGeoset* geoset);
uint32_t GrGeosetGetVertexCount(HGrGeoset geoset);  // the active count
uint32_t GrGeosetGetIndexCount(HGrGeoset geoset);
uint32_t GrGeosetGetTransformCount(HGrGeoset geoset);
void GrGeosetGetGroupTransforms(HGrGeoset geoset, const uint32_t** groupTransformCounts,
                                uint32_t* transformIndexCount, const uint32_t** transformIndices);
// One bound per group (IGrGeosetGetGroupCount of them).
void GrGeosetComputeGroupBounds(HGrGeoset geoset, GrBound* bounds);
void IGrGeosetComputeGroupBounds(const CIGrGeoset* geoset, GrBound* bounds);

// Appends the geoset's active vertices (converted; transformed by the group
// matrices when given), texture set 0 carried through texMatrix when the
// destination has texture coordinates, and its indices plus *vertexBase;
// advances both bases. The combined vertices must stay within 16-bit reach.
void GrGeosetAppendTo(const CIGrGeoset* geoset, void* destVertices, uint32_t destFvf,
                      uint16_t* destIndices, uint32_t* vertexBase, uint32_t* indexBase,
                      const GrMatrix* groupMatrices, const GrMatrix& texMatrix);
// Writes texture set `texCoord` of the geoset's converted vertices (stride
// bytes apart) when the geoset itself lacks it: the pair, or without one the
// average x and y of the buffer's positions.
void GrGeosetFillTexCoords(const CIGrGeoset* geoset, void* vertices, uint32_t fvf, uint32_t stride,
                           const float* pair, uint32_t texCoord);
void GrGeosetClearTexCoords(const CIGrGeoset* geoset, void* vertices, uint32_t fvf, uint32_t stride,
                            uint32_t texCoord);

// Probes along a unit direction from an origin. *dist holds the nearest hit
// so far and is lowered by a closer one; the answer is whether it was.
// Triangles are one-sided: only those facing the origin are hit.
// A ray (spread 0) or a cone widening by spread per unit of distance, the
// vertices under the current world matrix.
bool GrGeosetIntersectCone(HGrGeoset geoset, const Coord3f& origin, const Coord3f& direction,
                           float spread, float* dist);
// A ray (radius 0) or a cylinder, the vertices under the current world matrix.
bool GrGeosetIntersectCylinder(HGrGeoset geoset, const Coord3f& origin, const Coord3f& direction,
                               float radius, float* dist);
// A ray or cone with group g placed by groupMatrices[g].
bool IGrGeosetIntersect(const CIGrGeoset* geoset, const GrMatrix* groupMatrices,
                        const Coord3f& origin, const Coord3f& direction, float spread, float* dist);
// Appends the stored corners of every triangle the ray (radius 0) or
// cylinder hits at any distance, three per triangle.
void GrGeosetCollectTriangles(HGrGeoset geoset, const Coord3f& origin, const Coord3f& direction,
                              float radius, TArray<Coord3f>* corners);

// The back ends' callbacks of geosets.
void IGrGeosetFillServices(DdiCallbacks& table);
