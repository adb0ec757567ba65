// Primitive builders: the exact vertex and index arrays of every shape as the
// geosets and models hold them, the solid blocks decoded texel by texel, and
// the solid textures, cube textures and materials the device sees.
#include "Engine/Gr/GrBuild.h"

#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Checks the primitive builders by copying their geosets into plain arrays and comparing those
// with tables written out by hand, then checks solid blocks, textures and materials by decoding or
// reading them back. Vertices and Indices take a geoset handle, or the object that ModelGeoset
// finds inside a model, so both kinds of builder share one comparison. V mirrors the vertex layout
// in memory: position, normal and texture coordinates as eight floats. Handles go through Keep,
// which holds them until TearDown closes them.
struct V {
    float p[3], n[3], uv[2];
};

// The bytes are copied straight into V, which is right only while the stride is 32: 3 + 3 + 2
// floats of 4 bytes. A change to the vertex format has to change V as well.
std::vector<V> Vertices(const CIGrGeoset* geoset) {
    const CIGrGeosetData* data = geoset->m_data;
    EXPECT_EQ(data->m_fvf, 0x105u);
    EXPECT_EQ(data->m_vertexSize, 32u);
    std::vector<V> out(data->m_vertexCount);
    memcpy(out.data(), data->m_vertices.Ptr(), out.size() * sizeof(V));
    return out;
}

std::vector<uint16_t> Indices(const CIGrGeoset* geoset) {
    const CIGrGeosetData* data = geoset->m_data;
    return std::vector<uint16_t>(data->m_index.Ptr(), data->m_index.Ptr() + data->m_index.Count());
}

std::vector<V> Vertices(HGrGeoset geoset) {
    return Vertices(IGrGeosetFromHandle(geoset));
}

std::vector<uint16_t> Indices(HGrGeoset geoset) {
    return Indices(IGrGeosetFromHandle(geoset));
}

// The pointer is borrowed from the model and adds no reference, so it is good only while the
// model's handle stays open. The cylinder model test depends on this when it expects a reference
// count of 1.
const CIGrGeoset* ModelGeoset(HGrModel model) {
    CIGrModel* object = IGrModelFromHandle(model);
    EXPECT_EQ(object->m_submodel.Count(), 1u);
    return object->m_submodel[0].geoset;
}

// With the default tolerance of 0 the values must be equal. The size check leaves only this helper
// when it fails, so the calling test carries on with its own checks.
void ExpectVertices(const std::vector<V>& got, const std::vector<V>& want, float tolerance = 0) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(i);
        // The pointer starts at the position and runs on through the normal and texture
        // coordinates, so k from 0 to 2 is the position, 3 to 5 the normal, and 6 and 7 the
        // texture coordinates.
        const float* g = &got[i].p[0];
        const float* w = &want[i].p[0];
        for (int k = 0; k < 8; ++k)
            EXPECT_NEAR(g[k], w[k], tolerance) << "float " << k;
    }
}

class GrBuild : public CGrRecordedDeviceTest {
protected:
    void TearDown() override {
        // Handles are closed while the base fixture is still up, since its TearDown runs only
        // afterwards.
        for (HHandle handle : m_handles)
            HandleClose(handle);
        CGrRecordedDeviceTest::TearDown();
    }
    // Takes over closing the handle and passes it back, so a builder call can be wrapped in place.
    // A handle given to Keep must not be closed by the test too.
    template <class H>
    H Keep(H handle) {
        EXPECT_TRUE(handle);
        m_handles.push_back(HandleFrom(handle));
        return handle;
    }
    HGrMaterial Material() {
        return Keep(GrMaterialCreateSolidPlain(0xFF808080));
    }

    std::vector<HHandle> m_handles;
};

// The two z faces have a centre and four corners and the four sides have four corners each: 2 * 5
// + 4 * 4 = 26 vertices. Corners are repeated because each face needs its own normal: (1, 2, 3)
// appears as vertices 1, 10 and 23.
TEST_F(GrBuild, BoxHasSixFacesWithTheirOwnNormals) {
    HGrGeoset box = Keep(GrBuildBox({1, 2, 3}, {5, 8, 11}));
    // The sides share one strip of the texture, with v at 0.25 for the low z and 0.75 for the high
    // z. Around the box u gains a quarter per corner, so the edge at (1, 2) has u 0 on the first
    // side and 1 on the last.
    const float q = 0.25f, h = 0.5f, t = 0.75f;
    const std::vector<V> want = {
        {{3, 5, 3}, {0, 0, -1}, {0, 0}},  {{1, 2, 3}, {0, 0, -1}, {0, q}},
        {{5, 2, 3}, {0, 0, -1}, {q, q}},  {{5, 8, 3}, {0, 0, -1}, {h, q}},
        {{1, 8, 3}, {0, 0, -1}, {t, q}},  {{3, 5, 11}, {0, 0, 1}, {0, 1}},
        {{1, 2, 11}, {0, 0, 1}, {0, t}},  {{5, 2, 11}, {0, 0, 1}, {q, t}},
        {{5, 8, 11}, {0, 0, 1}, {h, t}},  {{1, 8, 11}, {0, 0, 1}, {t, t}},
        {{1, 2, 3}, {0, -1, 0}, {0, q}},  {{5, 2, 3}, {0, -1, 0}, {q, q}},
        {{1, 2, 11}, {0, -1, 0}, {0, t}}, {{5, 2, 11}, {0, -1, 0}, {q, t}},
        {{5, 2, 3}, {1, 0, 0}, {q, q}},   {{5, 8, 3}, {1, 0, 0}, {h, q}},
        {{5, 2, 11}, {1, 0, 0}, {q, t}},  {{5, 8, 11}, {1, 0, 0}, {h, t}},
        {{5, 8, 3}, {0, 1, 0}, {h, q}},   {{1, 8, 3}, {0, 1, 0}, {t, q}},
        {{5, 8, 11}, {0, 1, 0}, {h, t}},  {{1, 8, 11}, {0, 1, 0}, {t, t}},
        {{1, 8, 3}, {-1, 0, 0}, {t, q}},  {{1, 2, 3}, {-1, 0, 0}, {1, q}},
        {{1, 8, 11}, {-1, 0, 0}, {t, t}}, {{1, 2, 11}, {-1, 0, 0}, {1, t}},
    };
    ExpectVertices(Vertices(box), want);
    // Each z face is a fan of four triangles and each side is two, 16 triangles or 48 indices. The
    // winding follows the normal: for a triangle a, b, c the cross product of b - a and c - a
    // points out of the box, which is why the two fans run in opposite directions.
    EXPECT_EQ(Indices(box), (std::vector<uint16_t>{
                                0,  2,  1,  0,  3,  2,  0,  4,  3,  0,  1,  4,  5,  6,  7,  5,
                                7,  8,  5,  8,  9,  5,  9,  6,  10, 11, 12, 12, 11, 13, 14, 15,
                                16, 16, 15, 17, 18, 19, 20, 20, 19, 21, 22, 23, 24, 24, 23, 25}));
}

TEST_F(GrBuild, DegenerateBoxIsAccepted) {
    // Every face has zero area; the geoset keeps its vertices.
    HGrGeoset box = Keep(GrBuildBox({2, 2, 2}, {2, 2, 2}));
    // The count is the same as for any other box: corners that fall on one point are not merged.
    // Equal minimum and maximum are allowed, and only a reversed pair is fatal.
    EXPECT_EQ(Vertices(box).size(), 26u);
}

TEST_F(GrBuild, CylinderOfThreeSegments) {
    HGrGeoset cyl = Keep(GrBuildCylinder({10, 20}, 2, {1, 5}, 3));
    std::vector<V> got = Vertices(cyl);
    // Each rim has one vertex more than there are segments, because the seam needs both u 0 and u
    // 1. Two caps of 1 + 4 and a wall of 2 * 4 give 18.
    ASSERT_EQ(got.size(), 18u);
    // Half the height over the radius is 45 degrees: the rims sit at v 0.25
    // and 0.75.
    const float c1 = -0.5f, s1 = std::sqrt(3.0f) / 2;  // 120 degrees
    const float c2 = -0.5f, s2 = -s1;                  // 240 degrees
    // With a height of 4 and a radius of 2 the angle is 45 degrees, and 45 / 180 = 0.25 on either
    // side of the middle gives these two values.
    const float vt = 0.75f, vb = 0.25f, u1 = 1 / 3.0f, u2 = 2 / 3.0f;
    auto rim = [](float c, float s) { return std::vector<float>{10 + 2 * c, 20 + 2 * s}; };
    std::vector<V> want;
    want.push_back({{10, 20, 5}, {0, 0, 1}, {0.5f, 1}});
    for (auto [c, s, u] :
         {std::tuple{1.0f, 0.0f, 0.0f}, {c1, s1, u1}, {c2, s2, u2}, {1.0f, 0.0f, 1.0f}})
        want.push_back({{rim(c, s)[0], rim(c, s)[1], 5}, {0, 0, 1}, {u, vt}});
    want.push_back({{10, 20, 1}, {0, 0, -1}, {0.5f, 0}});
    for (auto [c, s, u] :
         {std::tuple{1.0f, 0.0f, 0.0f}, {c1, s1, u1}, {c2, s2, u2}, {1.0f, 0.0f, 1.0f}})
        want.push_back({{rim(c, s)[0], rim(c, s)[1], 1}, {0, 0, -1}, {u, vb}});
    // The wall repeats the rim positions with normals pointing away from the axis, since the caps'
    // vertices carry normals along z. Top and bottom alternate, so each segment's two triangles
    // use four neighbouring vertices.
    for (auto [c, s, u] :
         {std::tuple{1.0f, 0.0f, 0.0f}, {c1, s1, u1}, {c2, s2, u2}, {1.0f, 0.0f, 1.0f}}) {
        want.push_back({{rim(c, s)[0], rim(c, s)[1], 5}, {c, s, 0}, {u, vt}});
        want.push_back({{rim(c, s)[0], rim(c, s)[1], 1}, {c, s, 0}, {u, vb}});
    }
    // The tolerance covers rounding in the sines and cosines of the rim.
    ExpectVertices(got, want, 1e-5f);
    // The seam closes exactly: the last angle is 0, not 2 pi.
    EXPECT_EQ(memcmp(got[1].p, got[4].p, sizeof(got[1].p)), 0);
    EXPECT_EQ(Indices(cyl),
              (std::vector<uint16_t>{0,  1,  2,  0,  2,  3,  0,  3,  4,  5,  7,  6,
                                     5,  8,  7,  5,  9,  8,  10, 11, 12, 12, 11, 13,
                                     12, 13, 14, 14, 13, 15, 14, 15, 16, 16, 15, 17}));
}

TEST_F(GrBuild, CylinderModelAndCountsGrowWithSegments) {
    HGrModel model = Keep(GrBuildCylinderModel({0, 0}, 1, {0, 1}, 16, Material()));
    const CIGrGeoset* geoset = ModelGeoset(model);
    // For n segments the caps take 2 * (n + 2) vertices and the wall 2 * (n + 1), together 4n + 6,
    // or 70 here. Both caps and the wall use 6n + 6n indices, or 192.
    EXPECT_EQ(Vertices(geoset).size(), 4u * 16 + 6);
    EXPECT_EQ(Indices(geoset).size(), 12u * 16);
    // The model holds the only reference to its geoset.
    EXPECT_EQ(geoset->RefCount(), 1u);
}

TEST_F(GrBuild, DiscInBothTextureModes) {
    struct Case {
        uint32_t mode;
        std::vector<V> want;
    };
    // The texture mode maps the rim into 0 to 1 with v turned over, so the point at 90 degrees
    // gets (0.5, 0). The unit mode stores the cosine and sine as they are, giving that point (0,
    // 1).
    const Case cases[] = {
        {GR_BUILD_DISC_UV_TEXTURE,
         {{{1, 2, 3}, {0, 0, -1}, {0.5f, 0.5f}},
          {{3, 2, 3}, {0, 0, -1}, {1, 0.5f}},
          {{1, 4, 3}, {0, 0, -1}, {0.5f, 0}},
          {{-1, 2, 3}, {0, 0, -1}, {0, 0.5f}},
          {{1, 0, 3}, {0, 0, -1}, {0.5f, 1}}}},
        {GR_BUILD_DISC_UV_UNIT,
         {{{1, 2, 3}, {0, 0, -1}, {0, 0}},
          {{3, 2, 3}, {0, 0, -1}, {1, 0}},
          {{1, 4, 3}, {0, 0, -1}, {0, 1}},
          {{-1, 2, 3}, {0, 0, -1}, {-1, 0}},
          {{1, 0, 3}, {0, 0, -1}, {0, -1}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        const CIGrGeoset* geoset =
            ModelGeoset(Keep(GrBuildDiscModel({1, 2, 3}, 2, 4, c.mode, Material())));
        ExpectVertices(Vertices(geoset), c.want, 1e-6f);
        // Unlike the cylinder, the disc has no second seam vertex, because its coordinates agree
        // at 0 and 360 degrees. The last triangle returns to vertex 1, so four segments need only
        // five vertices.
        EXPECT_EQ(Indices(geoset), (std::vector<uint16_t>{0, 2, 1, 0, 3, 2, 0, 4, 3, 0, 1, 4}));
    }
}

TEST_F(GrBuild, RectInBothLayouts) {
    struct Case {
        uint32_t layout;
        float uv[4][2];
    };
    // The value 7 names no layout and must give the same coordinates as the corners layout.
    const Case cases[] = {
        {GR_BUILD_RECT_TEXTURE, {{0, 1}, {0, 0}, {1, 1}, {1, 0}}},
        {GR_BUILD_RECT_CORNERS, {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}}},
        {7, {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        HGrGeoset rect = Keep(GrBuildRect({-2, -3, 4, 5}, 0.5f, c.layout));
        // Corners go up the left side and then up the right, so the two triangles share the
        // diagonal from vertex 1 to vertex 2. In the texture layout the lower y gets v 1.
        const float xy[4][2] = {{-2, -3}, {-2, 5}, {4, -3}, {4, 5}};
        std::vector<V> want;
        for (int i = 0; i < 4; ++i)
            want.push_back({{xy[i][0], xy[i][1], 0.5f}, {0, 0, -1}, {c.uv[i][0], c.uv[i][1]}});
        ExpectVertices(Vertices(rect), want);
        EXPECT_EQ(Indices(rect), (std::vector<uint16_t>{0, 1, 2, 2, 1, 3}));
    }
    HGrModel model = Keep(GrBuildRectModel({0, 0, 1, 1}, 1, GR_BUILD_RECT_TEXTURE, Material()));
    EXPECT_EQ(Indices(ModelGeoset(model)).size(), 6u);
}

TEST_F(GrBuild, SolidBlocksDecodeToTheirColourAtEveryTexel) {
    struct Case {
        uint32_t argb;
        uint32_t format;
        int tolerance;  // per colour channel, from the 5:6:5 end colours
    };
    // Alpha picks the format: fully opaque and fully transparent colours fit DXT1, and anything
    // between needs DXT5, with 0x01 and 0xFE testing the edges. A 5 bit channel moves in steps of
    // about 8, so the nearest colour can be 4 off: 0x80 comes back as 132. The last case allows
    // 255 because only its alpha matters.
    const Case cases[] = {
        {0xFFFF0000, GR_FORMAT_DXT1, 0}, {0xFF000000, GR_FORMAT_DXT1, 0},
        {0xFFFFFFFF, GR_FORMAT_DXT1, 0}, {0xFF3A7FC4, GR_FORMAT_DXT1, 4},
        {0x80FF0000, GR_FORMAT_DXT5, 0}, {0x01123456, GR_FORMAT_DXT5, 4},
        {0xFE808080, GR_FORMAT_DXT5, 4}, {0x00FF0000, GR_FORMAT_DXT1, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.argb);
        // Sized for DXT5, whose block is 16 bytes. A DXT1 block fills only the first 8, which is
        // why the transparent check below compares no more than that.
        uint8_t block[16];
        ASSERT_EQ(GrBuildSolidBlock(c.argb, block), c.format);
        uint32_t alphaEnc = 0, transform = 0;
        ImgDxtFormatCoding(c.format, &alphaEnc, &transform);
        uint32_t pixels[16];
        ImgDxtDecodeBlock(pixels, block, alphaEnc, transform);
        for (uint32_t p : pixels) {
            EXPECT_EQ(p, pixels[0]);
            // Alpha has no tolerance: it must survive exactly in both formats.
            EXPECT_EQ(p >> 24, c.argb >> 24);
            for (int shift : {0, 8, 16})
                EXPECT_NEAR(int(p >> shift & 0xFF), int(c.argb >> shift & 0xFF), c.tolerance);
        }
    }
    // A transparent colour is the all-ones block, whatever its colour.
    uint8_t block[16];
    // In DXT1 two equal end colours select the mode in which index 3 means transparent black. With
    // every bit set both ends are 0xFFFF and all 16 indices are 3, so the whole block is clear.
    GrBuildSolidBlock(0x00123456, block);
    EXPECT_EQ(std::vector<uint8_t>(block, block + 8), std::vector<uint8_t>(8, 0xFF));
}

TEST_F(GrBuild, SolidTexturesHaveThreeLevelsOfOneBlock) {
    HGrTexture texture = Keep(GrTextureCreateSolidEx(0x80FF0000, GR_TEXTURE_BLIT_SOURCE));
    CIGrTextureData* data = IGrTextureFromHandle(HandleFrom(texture))->m_data;
    Coord2u dims{};
    uint32_t levels = 0, flags = 0, format = 0, bits = 0;
    IGrDeviceCallbacks().TextureGetDesc(data->m_id, &dims, &levels, &flags);
    IGrDeviceCallbacks().TextureGetFormat(data->m_id, 0, &format, &bits);
    EXPECT_EQ(dims.x, 4u);
    EXPECT_EQ(dims.y, 4u);
    EXPECT_EQ(levels, 3u);
    EXPECT_EQ(format, uint32_t(GR_FORMAT_DXT5));
    EXPECT_TRUE(flags & GR_TEXTURE_BLIT_SOURCE);
    // The levels have to reach the device before the recorder can be asked for them, and
    // referencing the texture is what brings that about.
    ASSERT_TRUE(GrDeviceReferenceTextures(m_device, 1, &texture));
    // The recording back end takes the levels as ARGB 8888.
    auto uploaded = recorder.Uploaded(data->m_id);
    ASSERT_EQ(uploaded.size(), 3u);
    for (uint32_t level = 0; level < 3; ++level) {
        // Each level has a quarter of the texels of the one before: 16, 4, then 1. Although the
        // smaller levels still occupy a whole block when compressed, only their real texels are
        // uploaded.
        const uint32_t texels = 16u >> (2 * level);
        std::vector<uint8_t> want;
        // ARGB 8888 lies in memory with its lowest byte first, so 0x80FF0000 reads as blue 00,
        // green 00, red FF, alpha 80.
        for (uint32_t i = 0; i < texels; ++i)
            want.insert(want.end(), {0x00, 0x00, 0xFF, 0x80});
        EXPECT_EQ(uploaded[level], want) << "level " << level;
    }

    HGrTextureCube cube = Keep(GrTextureCubeCreateSolid(0xFF00FF00, 0));
    auto* cubeData = IGrTextureFromHandle(HandleFrom(cube))->m_data;
    IGrDeviceCallbacks().TextureGetDesc(cubeData->m_id, &dims, &levels, &flags);
    EXPECT_EQ(levels, 3u);
    EXPECT_EQ(cubeData->GetType(), uint32_t(DDI_TEXTURE_CUBE));
}

TEST_F(GrBuild, SolidMaterialsLoadOpaqueAndBlendTheRest) {
    struct Case {
        uint32_t argb;
        uint32_t op;
    };
    // Only full alpha loads the colour directly. The fully transparent case blends too, though its
    // texture block is DXT1 like the opaque one.
    for (const Case& c : {Case{0xFF102030, GR_TEXOP_LOAD}, Case{0x80102030, GR_TEXOP_BLEND_ALPHA},
                          Case{0x00102030, GR_TEXOP_BLEND_ALPHA}}) {
        SCOPED_TRACE(c.argb);
        HGrTexture texture = Keep(GrTextureCreateSolid(c.argb));
        // The same material put together by hand from a solid texture and the expected operation.
        // Matching ids then prove the shortcut chose the same texture and operation, without
        // looking inside either material.
        HGrMaterial expected =
            Keep(GrMaterialCreate(1, &texture, &c.op, nullptr, nullptr, nullptr, 0x80, 0));
        HGrMaterial solid = Keep(GrMaterialCreateSolid(c.argb, 0x80, 0));
        // Equal content is interned: the same data object and sort order.
        EXPECT_EQ(GrMaterialGetShaderId(solid), GrMaterialGetShaderId(expected));
        EXPECT_EQ(GrMaterialGetSortOrder(solid), GrMaterialGetSortOrder(expected));
        EXPECT_EQ(GrMaterialGetCreationFlags(solid), 0x80u);
    }
}

TEST_F(GrBuild, BadSizesAndSegmentCountsAreFatal) {
    // Only y is reversed here, so the message must name that axis.
    EXPECT_DEATH(GrBuildBox({0, 1, 0}, {1, 0, 1}), Literal("maxPoint.y >= minPoint.y"));
    EXPECT_DEATH(GrBuildCylinder({0, 0}, 1, {0, 1}, 2), Literal("rings >= 3"));
    // A death test runs its statement in a child process, so a material made inside it never
    // reaches this process's handle list. Two segments are one short of the smallest closed shape.
    EXPECT_DEATH(GrBuildDiscModel({0, 0, 0}, 1, 2, 0, Material()), Literal("rings >= 3"));
    // The segment count is valid this time, leaving the null material as the only cause.
    EXPECT_DEATH(GrBuildDiscModel({0, 0, 0}, 1, 8, 0, nullptr), Literal("materialPtr"));
}

}  // namespace
