// Primitive builders (see GrBuild.h).
#include "Engine/Gr/GrBuild.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"

#include <cmath>
#include <cstring>

namespace {

// Generates vertices and indices for boxes, cylinders, discs and rectangles, and makes
// solid-colour textures and materials from a single compressed block. The functions ending in
// Arrays write into memory the caller has already sized; the geoset and model functions provide
// that memory, fill it and pass it to the creation calls. A model function hands its new geoset to
// MakeModel, which closes the local handle once the model exists. In the triangles the cross
// product of the first two edges points along the vertex normals, so index order and normals have
// to be changed together.
constexpr float TWO_PI = 6.2831855f;
constexpr float BUILD_PI = 3.1415927f;
// A 4 x 4 texture has levels of 4, 2 and 1 texels a side, and in a format of 4 x 4 blocks each of
// them takes one whole block.
constexpr uint32_t SOLID_LEVELS = 3;
constexpr uint32_t CUBE_FACES = 6;

HGrGeoset MakeGeoset(const TArray<GrBuildVertex>& vertices, const TArray<uint16_t>& indices) {
    return GrGeosetCreate(vertices.Count(), GR_BUILD_FVF, vertices.Ptr(), indices.Count(),
                          indices.Ptr(), 0);
}

// A model of one submodel; the model keeps the only reference to the geoset.
HGrModel MakeModel(HGrGeoset geoset, HGrMaterial material) {
    HHandle geometry = HandleFrom(geoset);
    HGrModel model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    // This gives up the reference the caller passed in, so the geoset handle must not be used
    // after MakeModel. The material is left open and stays the caller's to close.
    HandleClose(geometry);
    return model;
}

void AssertSegments(uint32_t segments) {
    ASSERT_TEXT(segments >= GR_BUILD_MIN_SEGMENTS, "rings >= 3");
    // 4n + 6 vertices must stay within 16-bit indices.
    ASSERT_TEXT(4 * uint64_t(segments) + 6 <= GR_FVF_MAX_INDEXED_VERTICES,
                "segments fit 16-bit indices");
}

}  // namespace

// Vertices 0-4 are the bottom cap and 5-9 the top cap, each with its centre first; 10-25 are the
// sides, four vertices each. The corner (x0, y0) has u 0 on the first side but 1 on the last, so
// the texture runs on from 0.75 to 1 there instead of back to 0. Equal corner coordinates are
// allowed and give a flat box.
void GrBuildBoxArrays(const Coord3f& minPoint, const Coord3f& maxPoint, GrBuildVertex* vertices,
                      uint16_t* indices) {
    ASSERT_TEXT(maxPoint.x >= minPoint.x, "maxPoint.x >= minPoint.x");
    ASSERT_TEXT(maxPoint.y >= minPoint.y, "maxPoint.y >= minPoint.y");
    ASSERT_TEXT(maxPoint.z >= minPoint.z, "maxPoint.z >= minPoint.z");
    const float x0 = minPoint.x, y0 = minPoint.y, z0 = minPoint.z;
    const float x1 = maxPoint.x, y1 = maxPoint.y, z1 = maxPoint.z;
    const float cx = (x0 + x1) * 0.5f, cy = (y0 + y1) * 0.5f;
    // The two caps are fans around their centres; each side is a quad of
    // its own, so every face has its own normal. v runs 0.25 (z0) to 0.75
    // (z1) along the sides; u goes once around.
    const GrBuildVertex table[GR_BUILD_BOX_VERTICES] = {
        {{cx, cy, z0}, {0, 0, -1}, {0, 0}},         {{x0, y0, z0}, {0, 0, -1}, {0, 0.25f}},
        {{x1, y0, z0}, {0, 0, -1}, {0.25f, 0.25f}}, {{x1, y1, z0}, {0, 0, -1}, {0.5f, 0.25f}},
        {{x0, y1, z0}, {0, 0, -1}, {0.75f, 0.25f}}, {{cx, cy, z1}, {0, 0, 1}, {0, 1}},
        {{x0, y0, z1}, {0, 0, 1}, {0, 0.75f}},      {{x1, y0, z1}, {0, 0, 1}, {0.25f, 0.75f}},
        {{x1, y1, z1}, {0, 0, 1}, {0.5f, 0.75f}},   {{x0, y1, z1}, {0, 0, 1}, {0.75f, 0.75f}},
        {{x0, y0, z0}, {0, -1, 0}, {0, 0.25f}},     {{x1, y0, z0}, {0, -1, 0}, {0.25f, 0.25f}},
        {{x0, y0, z1}, {0, -1, 0}, {0, 0.75f}},     {{x1, y0, z1}, {0, -1, 0}, {0.25f, 0.75f}},
        {{x1, y0, z0}, {1, 0, 0}, {0.25f, 0.25f}},  {{x1, y1, z0}, {1, 0, 0}, {0.5f, 0.25f}},
        {{x1, y0, z1}, {1, 0, 0}, {0.25f, 0.75f}},  {{x1, y1, z1}, {1, 0, 0}, {0.5f, 0.75f}},
        {{x1, y1, z0}, {0, 1, 0}, {0.5f, 0.25f}},   {{x0, y1, z0}, {0, 1, 0}, {0.75f, 0.25f}},
        {{x1, y1, z1}, {0, 1, 0}, {0.5f, 0.75f}},   {{x0, y1, z1}, {0, 1, 0}, {0.75f, 0.75f}},
        {{x0, y1, z0}, {-1, 0, 0}, {0.75f, 0.25f}}, {{x0, y0, z0}, {-1, 0, 0}, {1, 0.25f}},
        {{x0, y1, z1}, {-1, 0, 0}, {0.75f, 0.75f}}, {{x0, y0, z1}, {-1, 0, 0}, {1, 0.75f}},
    };
    memcpy(vertices, table, sizeof(table));
    uint16_t* out = indices;
    // The bottom fan takes the next corner before the current one, so that it faces down: 0,2,1
    // first and 0,1,4 last, where the modulo closes the ring. The top fan below uses the opposite
    // order.
    for (uint16_t i = 0; i < 4; ++i) {
        const uint16_t next = uint16_t((i + 1) % 4);
        *out++ = 0;
        *out++ = uint16_t(1 + next);
        *out++ = uint16_t(1 + i);
    }
    for (uint16_t i = 0; i < 4; ++i) {
        const uint16_t next = uint16_t((i + 1) % 4);
        *out++ = 5;
        *out++ = uint16_t(6 + i);
        *out++ = uint16_t(6 + next);
    }
    // Each side stores its lower two corners and then its upper two; its triangles share the edge
    // from b to c.
    for (uint16_t a = 10; a < 26; a += 4) {
        const uint16_t b = uint16_t(a + 1), c = uint16_t(a + 2), d = uint16_t(a + 3);
        const uint16_t quad[6] = {a, b, c, c, b, d};
        memcpy(out, quad, sizeof(quad));
        out += 6;
    }
}

HGrGeoset GrBuildBox(const Coord3f& minPoint, const Coord3f& maxPoint) {
    TArray<GrBuildVertex> vertices;
    TArray<uint16_t> indices;
    vertices.SetCount(GR_BUILD_BOX_VERTICES);
    indices.SetCount(GR_BUILD_BOX_INDICES);
    GrBuildBoxArrays(minPoint, maxPoint, vertices.Ptr(), indices.Ptr());
    return MakeGeoset(vertices, indices);
}

// The count is made of two cap centres plus four rims of n + 1 vertices, and of 3n indices for
// each cap plus 6n for the side. Eight segments give 38 vertices and 96 indices.
void GrBuildCylinderCounts(uint32_t segments, uint32_t* vertexCount, uint32_t* indexCount) {
    AssertSegments(segments);
    *vertexCount = 4 * segments + 6;
    *indexCount = 12 * segments;
}

// The layout is the top centre at 0, the top rim from 1, the bottom centre at n + 2, the bottom
// rim from n + 3, and from 2n + 4 the side as pairs of top and bottom. With n = 3 these start at
// 0, 1, 5, 6 and 10, and the last vertex is 17. The arrays must have the sizes
// GrBuildCylinderCounts gives for the same segments.
void GrBuildCylinderArrays(const Coord2f& centre, float radius, const Coord2f& zRange,
                           uint32_t segments, GrBuildVertex* vertices, uint16_t* indices) {
    AssertSegments(segments);
    const uint32_t n = segments;
    // The first value is taken as the bottom: z1 gets the upward normal and z0 the downward one,
    // whichever is larger. The absolute value below affects only the texture coordinates.
    const float z0 = zRange.x, z1 = zRange.y;
    // The caps' rims sit at the height of the side's texture seam as seen
    // from the centre, so the texture wraps without stretching at the edge.
    const float half = std::atan2(std::fabs(z1 - z0) * 0.5f, radius) / BUILD_PI;
    // With height 2 and radius 1 the angle is a quarter of pi, so half is 0.25 and v runs from
    // 0.25 to 0.75. For a radius that is not negative, half is at most 0.5 and v stays within 0 to
    // 1.
    const float vTop = 0.5f + half, vBottom = 0.5f - half;
    vertices[0] = {{centre.x, centre.y, z1}, {0, 0, 1}, {0.5f, 1}};
    vertices[n + 2] = {{centre.x, centre.y, z0}, {0, 0, -1}, {0.5f, 0}};
    // The loop makes n + 1 rim vertices because the seam is needed twice, once with u 0 and once
    // with u 1; a shared vertex would squeeze the whole texture backwards into the last segment.
    for (uint32_t i = 0; i <= n; ++i) {
        // The last angle is exactly 0 again: the seam vertices coincide.
        const float theta = i == n ? 0.0f : float(i) * TWO_PI / float(n);
        const float c = std::cos(theta), s = std::sin(theta);
        const float x = centre.x + radius * c, y = centre.y + radius * s;
        const float u = float(i) / float(n);
        vertices[1 + i] = {{x, y, z1}, {0, 0, 1}, {u, vTop}};
        vertices[n + 3 + i] = {{x, y, z0}, {0, 0, -1}, {u, vBottom}};
        vertices[2 * n + 4 + 2 * i] = {{x, y, z1}, {c, s, 0}, {u, vTop}};
        vertices[2 * n + 5 + 2 * i] = {{x, y, z0}, {c, s, 0}, {u, vBottom}};
    }
    uint16_t* out = indices;
    for (uint32_t j = 0; j < n; ++j) {
        *out++ = 0;
        *out++ = uint16_t(j + 1);
        *out++ = uint16_t(j + 2);
    }
    for (uint32_t k = 0; k < n; ++k) {
        *out++ = uint16_t(n + 2);
        *out++ = uint16_t(n + k + 4);
        *out++ = uint16_t(n + k + 3);
    }
    // Each quad joins pair l to pair l + 1. The last one uses the seam's second pair, so no modulo
    // is needed here.
    for (uint32_t l = 0; l < n; ++l) {
        const uint16_t s = uint16_t(2 * n + 4 + 2 * l);
        const uint16_t quad[6] = {
            s, uint16_t(s + 1), uint16_t(s + 2), uint16_t(s + 2), uint16_t(s + 1), uint16_t(s + 3)};
        memcpy(out, quad, sizeof(quad));
        out += 6;
    }
}

HGrGeoset GrBuildCylinder(const Coord2f& centre, float radius, const Coord2f& zRange,
                          uint32_t segments) {
    uint32_t vertexCount = 0, indexCount = 0;
    GrBuildCylinderCounts(segments, &vertexCount, &indexCount);
    TArray<GrBuildVertex> vertices;
    TArray<uint16_t> indices;
    vertices.SetCount(vertexCount);
    indices.SetCount(indexCount);
    GrBuildCylinderArrays(centre, radius, zRange, segments, vertices.Ptr(), indices.Ptr());
    return MakeGeoset(vertices, indices);
}

HGrModel GrBuildCylinderModel(const Coord2f& centre, float radius, const Coord2f& zRange,
                              uint32_t segments, HGrMaterial material) {
    return MakeModel(GrBuildCylinder(centre, radius, zRange, segments), material);
}

// A fan around vertex 0 that faces down the z axis. In texture mode the image's centre is at the
// disc's centre and v falls as y grows; in the other mode the coordinates are the position on a
// unit circle, (0, 0) at the centre.
void GrBuildDiscArrays(const Coord3f& centre, float radius, uint32_t segments, uint32_t uvMode,
                       GrBuildVertex* vertices, uint16_t* indices) {
    AssertSegments(segments);
    const uint32_t n = segments;
    const bool texture = uvMode == GR_BUILD_DISC_UV_TEXTURE;
    vertices[0] = {centre, {0, 0, -1}, texture ? Coord2f{0.5f, 0.5f} : Coord2f{0, 0}};
    for (uint32_t i = 0; i < n; ++i) {
        const float theta = float(i) * TWO_PI / float(n);
        const float c = std::cos(theta), s = std::sin(theta);
        vertices[1 + i] = {{centre.x + radius * c, centre.y + radius * s, centre.z},
                           {0, 0, -1},
                           texture ? Coord2f{0.5f + 0.5f * c, 0.5f - 0.5f * s} : Coord2f{c, s}};
        indices[3 * i] = 0;
        // The rim has no doubled seam vertex, as both kinds of coordinates return to their start
        // after a full turn. With n = 4 the last triangle is 0,1,4.
        indices[3 * i + 1] = uint16_t((i + 1) % n + 1);
        indices[3 * i + 2] = uint16_t(i + 1);
    }
}

HGrModel GrBuildDiscModel(const Coord3f& centre, float radius, uint32_t segments, uint32_t uvMode,
                          HGrMaterial material) {
    AssertSegments(segments);
    // The material is checked before any geometry is made from the arguments.
    ASSERT_TEXT(HandleGetObject(HandleFrom(material), GR_MATERIAL_TAG), "materialPtr");
    TArray<GrBuildVertex> vertices;
    TArray<uint16_t> indices;
    vertices.SetCount(segments + 1);
    indices.SetCount(3 * segments);
    GrBuildDiscArrays(centre, radius, segments, uvMode, vertices.Ptr(), indices.Ptr());
    return MakeModel(MakeGeoset(vertices, indices), material);
}

// The vertices go up the x0 edge and then up the x1 edge, and with x1 > x0 and y1 > y0 the
// triangles face down z like the normal. The texture layout puts v 0 at y1; the other layout runs
// from -1 to 1 on both axes, growing with the position.
void GrBuildRectArrays(const GrBuildRectDesc& rect, float depth, uint32_t layout,
                       GrBuildVertex* vertices, uint16_t* indices) {
    const bool texture = layout == GR_BUILD_RECT_TEXTURE;
    const Coord3f normal = {0, 0, -1};
    vertices[0] = {{rect.x0, rect.y0, depth}, normal, texture ? Coord2f{0, 1} : Coord2f{-1, -1}};
    vertices[1] = {{rect.x0, rect.y1, depth}, normal, texture ? Coord2f{0, 0} : Coord2f{-1, 1}};
    vertices[2] = {{rect.x1, rect.y0, depth}, normal, texture ? Coord2f{1, 1} : Coord2f{1, -1}};
    vertices[3] = {{rect.x1, rect.y1, depth}, normal, texture ? Coord2f{1, 0} : Coord2f{1, 1}};
    const uint16_t quad[6] = {0, 1, 2, 2, 1, 3};
    memcpy(indices, quad, sizeof(quad));
}

HGrGeoset GrBuildRect(const GrBuildRectDesc& rect, float depth, uint32_t layout) {
    GrBuildVertex vertices[4];
    uint16_t indices[6];
    GrBuildRectArrays(rect, depth, layout, vertices, indices);
    return GrGeosetCreate(4, GR_BUILD_FVF, vertices, 6, indices, 0);
}

HGrModel GrBuildRectModel(const GrBuildRectDesc& rect, float depth, uint32_t layout,
                          HGrMaterial material) {
    return MakeModel(GrBuildRect(rect, depth, layout), material);
}

// The block must have room for 16 bytes whatever the colour, but a DXT1 result uses only the first
// 8. The caller has to pass on the returned format, since it depends on alpha: 0x80FF0000 has
// alpha 128 and becomes DXT5.
uint32_t GrBuildSolidBlock(uint32_t argb, uint8_t block[16]) {
    const uint32_t alpha = argb >> 24;
    // The colour is dropped here, so 0x00FF0000 and 0 give the same block.
    if (alpha == 0) {
        // Both end colours 0xFFFF (three-colour mode), every index 3: every
        // texel transparent.
        memset(block, 0xFF, 8);
        return GR_FORMAT_DXT1;
    }
    if (alpha == 255) {
        ImgDxtEncodeSolidBlock(block, argb & 0xFFFFFF, true);
        return GR_FORMAT_DXT1;
    }
    // A DXT5 block holds its 8 bytes of alpha first and the colour block after them.
    ImgDxtMakeAlphaBlock(block, alpha);
    ImgDxtEncodeSolidBlock(block + 8, argb & 0xFFFFFF, false);
    return GR_FORMAT_DXT5;
}

HGrTexture GrTextureCreateSolid(uint32_t argb) {
    return GrTextureCreateSolidEx(argb, 0);
}

HGrTexture GrTextureCreateSolidEx(uint32_t argb, uint32_t textureFlags) {
    uint8_t block[16];
    const uint32_t format = GrBuildSolidBlock(argb, block);
    // One block serves all levels, because a single colour looks the same at every size.
    void* levels[SOLID_LEVELS] = {block, block, block};
    return GrTextureCreate(levels, format, {4, 4}, SOLID_LEVELS, textureFlags);
}

HGrTextureCube GrTextureCubeCreateSolid(uint32_t argb, uint32_t textureFlags) {
    uint8_t block[16];
    const uint32_t format = GrBuildSolidBlock(argb, block);
    void* levels[SOLID_LEVELS] = {block, block, block};
    // All six faces share the same level list, and through it the same block.
    void** faces[CUBE_FACES] = {levels, levels, levels, levels, levels, levels};
    return GrTextureCubeCreate(faces, format, {4, 4}, SOLID_LEVELS, textureFlags);
}

HGrMaterial GrMaterialCreateSolidPlain(uint32_t argb) {
    return GrMaterialCreateSolid(argb, 0, 0);
}

HGrMaterial GrMaterialCreateSolid(uint32_t argb, uint32_t materialFlags, uint32_t textureFlags) {
    HGrTexture texture = GrTextureCreateSolidEx(argb, textureFlags);
    // Any alpha below 255, 0 included, selects blending: 0xFF336699 loads, 0x80336699 blends.
    const uint32_t op = (argb >> 24) == 255 ? GR_TEXOP_LOAD : GR_TEXOP_BLEND_ALPHA;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr,
                                            materialFlags, GR_SORT_DEFAULT);
    // The local texture handle is closed only after the material has been made from it, and
    // whatever that call returned, so the caller has just the material to close.
    HandleClose(HandleFrom(texture));
    return material;
}
