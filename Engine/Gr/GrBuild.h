// Primitive builders: ready-made geometry (a box, a capped cylinder, a flat
// disc, a screen or world rectangle) as geosets or one-submodel models, and
// 4 x 4 textures, cube textures and materials of one colour.
//
// Invariants:
// - Every geometric builder writes vertices of GR_BUILD_FVF (position,
//   normal, one texture set; 32 bytes) with 16-bit indices, and the geoset
//   copies both arrays. A model builder's model holds the only reference to
//   its geoset.
// - A solid texture is one 4 x 4 block passed as all three levels (4 x 4,
//   2 x 2, 1 x 1): "DXT1" for opaque and fully transparent colours, "DXT5"
//   for any other alpha. Every texel decodes to the colour.
// - Sizes and segment counts come from the program's own callers: a bad one
//   is an assertion, not outside data.
#pragma once

#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrCube.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexture.h"

#include <cstdint>

constexpr uint32_t GR_BUILD_FVF = GR_FVF_POSITION | GR_FVF_NORMAL | GR_FVF_TEXCOORD0;
constexpr uint32_t GR_BUILD_BOX_VERTICES = 26;
constexpr uint32_t GR_BUILD_BOX_INDICES = 48;
constexpr uint32_t GR_BUILD_MIN_SEGMENTS = 3;

// Texture-coordinate modes of the disc.
constexpr uint32_t GR_BUILD_DISC_UV_UNIT = 0;     // (cos, sin) of the rim angle
constexpr uint32_t GR_BUILD_DISC_UV_TEXTURE = 1;  // the disc inscribed in the unit square
// Layouts of the rectangle.
constexpr uint32_t GR_BUILD_RECT_CORNERS = 0;  // the vertex's corner of the -1..1 square
constexpr uint32_t GR_BUILD_RECT_TEXTURE = 1;  // 0..1, v growing towards y0

// One vertex of GR_BUILD_FVF.
struct GrBuildVertex {
    Coord3f position;
    Coord3f normal;
    Coord2f uv;
};
static_assert(sizeof(GrBuildVertex) == 32,
              "the builders' vertex is position, normal, one texture set");

struct GrBuildRectDesc {
    float x0, y0, x1, y1;
};

// The vertex and index arrays behind the builders (the caller's arrays hold
// the counts the builder names: GR_BUILD_BOX_*, GrBuildCylinderCounts,
// n + 1 and 3n for the disc, 4 and 6 for the rectangle).
void GrBuildBoxArrays(const Coord3f& minPoint, const Coord3f& maxPoint, GrBuildVertex* vertices,
                      uint16_t* indices);
void GrBuildCylinderCounts(uint32_t segments, uint32_t* vertexCount, uint32_t* indexCount);
void GrBuildCylinderArrays(const Coord2f& centre, float radius, const Coord2f& zRange,
                           uint32_t segments, GrBuildVertex* vertices, uint16_t* indices);
void GrBuildDiscArrays(const Coord3f& centre, float radius, uint32_t segments, uint32_t uvMode,
                       GrBuildVertex* vertices, uint16_t* indices);
void GrBuildRectArrays(const GrBuildRectDesc& rect, float depth, uint32_t layout,
                       GrBuildVertex* vertices, uint16_t* indices);

HGrGeoset GrBuildBox(const Coord3f& minPoint, const Coord3f& maxPoint);
// Axis along z from zRange.x to zRange.y; 4n + 6 vertices, 12n indices.
HGrGeoset GrBuildCylinder(const Coord2f& centre, float radius, const Coord2f& zRange,
                          uint32_t segments);
HGrModel GrBuildCylinderModel(const Coord2f& centre, float radius, const Coord2f& zRange,
                              uint32_t segments, HGrMaterial material);
// In the plane z = centre.z, facing -z.
HGrModel GrBuildDiscModel(const Coord3f& centre, float radius, uint32_t segments, uint32_t uvMode,
                          HGrMaterial material);
HGrGeoset GrBuildRect(const GrBuildRectDesc& rect, float depth, uint32_t layout);
HGrModel GrBuildRectModel(const GrBuildRectDesc& rect, float depth, uint32_t layout,
                          HGrMaterial material);

// The 4 x 4 block of one ARGB colour (alpha in the top byte): its format
// (GR_FORMAT_DXT1 or GR_FORMAT_DXT5) and 8 or 16 bytes.
uint32_t GrBuildSolidBlock(uint32_t argb, uint8_t block[16]);

HGrTexture GrTextureCreateSolid(uint32_t argb);
HGrTexture GrTextureCreateSolidEx(uint32_t argb, uint32_t textureFlags);
HGrTextureCube GrTextureCubeCreateSolid(uint32_t argb, uint32_t textureFlags);
// One layer on a solid texture: loaded when the alpha is 255, else
// alpha-blended; sort order GR_SORT_DEFAULT.
HGrMaterial GrMaterialCreateSolidPlain(uint32_t argb);
HGrMaterial GrMaterialCreateSolid(uint32_t argb, uint32_t materialFlags, uint32_t textureFlags);
