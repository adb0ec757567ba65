// Model vertex formats: the flags, the interleaved vertices at the graphics
// core's offsets, and the texture-coordinate comparison.
#include "Engine/Model/MdlVertex.h"

#include "Engine/Gr/GrFvf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Checks the path from a geoset's properties to finished vertex bytes. ModelFvfFromFlags yields
// model flags and a stride, MdlFvfToGrFvf turns those flags into the graphics core's, and
// ModelWriteVertices lays out the sources by the converted flags. The tests compare each stage
// with fixed flags or with the core's own size and offset functions, and include input that must
// be refused.
TEST(MdlVertexFormat, FlagsFromGeosets) {
    struct Case {
        bool normals, second, third, forced;
        uint32_t sets, groups;
        uint32_t model, gr;
    };
    // Each texture set takes one bit, from bit 4 in the model flags and bit 8 in the graphics
    // flags: two sets give 0x30 and 0x300. Three groups add 0x2 to the first row, while a single
    // group adds nothing unless forced, as in the third row.
    const Case cases[] = {
        {true, false, false, false, 2, 1, 0x35, 0x305},
        {true, false, false, false, 2, 3, 0x37, 0x307},
        {false, false, false, true, 0, 0, 0x3, 0x3},
        {true, true, true, false, 1, 0, 0x3015, 0x135},
        {false, false, false, false, 8, 1, 0xFF1, 0xFF01},
    };
    for (const Case& c : cases) {
        uint32_t model = 0, stride = 0;
        uint32_t got = ModelFvfFromFlags(c.normals, c.second, c.third, c.forced, c.sets, c.groups,
                                         &model, &stride);
        EXPECT_EQ(model, c.model);
        EXPECT_EQ(MdlFvfToGrFvf(model), c.gr);
        EXPECT_EQ(stride, GrFvfGetVertexSize(c.gr));
        EXPECT_EQ(got, stride);
    }
    // Nine sets would not fit the graphics flags.
    uint32_t model = 1, stride = 1;
    // Both outputs start at 1, so the zeros below prove that a refusal overwrites them.
    EXPECT_EQ(ModelFvfFromFlags(true, false, false, false, 9, 1, &model, &stride), 0u);
    EXPECT_EQ(model, 0u);
    EXPECT_EQ(stride, 0u);
}

TEST(MdlVertexFormat, WritesComponentsAtTheirOffsets) {
    uint32_t model = 0, stride = 0;
    ModelFvfFromFlags(true, true, false, false, 2, 2, &model, &stride);
    const uint32_t gr = MdlFvfToGrFvf(model);
    const Coord3f positions[3] = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    const Coord3f normals[3] = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}};
    const Coord3f second[3] = {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
    const float uv0[6] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    const float uv1[6] = {1, 2, 3, 4, 5, 6};
    const float* sets[2] = {uv0, uv1};
    // Run lengths, not indices: vertex 0 is in group 0, vertices 1 and 2 are in group 1. Together
    // they cover the three vertices exactly.
    const uint16_t groups[2] = {1, 2};
    MdlVertexSources sources;
    sources.positions = positions;
    sources.normals = normals;
    sources.secondSet = second;
    sources.texCoords = sets;
    sources.groupCount = 2;
    sources.groupLengths = groups;
    // The filler is not zero, so an unwritten group index cannot pass for vertex 0's group 0.
    std::vector<uint8_t> buffer(3 * stride, 0xCD);
    ASSERT_TRUE(ModelWriteVertices(buffer.data(), gr, stride, 3, sources));
    for (uint32_t v = 0; v < 3; ++v) {
        const uint8_t* vertex = buffer.data() + v * stride;
        auto at = [&](uint32_t component) { return vertex + GrFvfGetOffset(gr, component); };
        EXPECT_EQ(std::memcmp(at(GR_FVF_POSITION), &positions[v], 12), 0);
        EXPECT_EQ(std::memcmp(at(GR_FVF_NORMAL), &normals[v], 12), 0);
        EXPECT_EQ(std::memcmp(at(GR_FVF_TANGENT), &second[v], 12), 0);
        EXPECT_EQ(std::memcmp(at(GR_FVF_TEXCOORD0), uv0 + 2 * v, 8), 0);
        EXPECT_EQ(std::memcmp(at(GR_FVF_TEXCOORD0 << 1), uv1 + 2 * v, 8), 0);
        uint32_t group;
        std::memcpy(&group, at(GR_FVF_GROUP), 4);
        EXPECT_EQ(group, v == 0 ? 0u : 1u);
    }

    // File data decides the stride and the runs: both are refused.
    EXPECT_FALSE(ModelWriteVertices(buffer.data(), gr, stride - 4, 3, sources));
    // These runs add up to 4, one more than the three vertices.
    const uint16_t tooLong[2] = {2, 2};
    sources.groupLengths = tooLong;
    EXPECT_FALSE(ModelWriteVertices(buffer.data(), gr, stride, 3, sources));
}

TEST(MdlVertexFormat, TexCoordsMatchWithinOne256th) {
    const uint32_t gr = GR_FVF_POSITION | GR_FVF_TEXCOORD0;
    const uint32_t stride = GrFvfGetVertexSize(gr);
    struct Case {
        float du, dv;
        bool match;
    };
    // The limit is inclusive and holds in both directions: 1/256 is 0.00390625 and matches, 0.004
    // does not.
    const Case cases[] = {
        {0, 0, true},       {1.0f / 256, 0, true}, {0, -1.0f / 256, true},
        {0.004f, 0, false}, {0, -0.004f, false},
    };
    for (const Case& c : cases) {
        // The first three floats are the position. They differ on purpose, since only the texture
        // coordinates may decide the match.
        float a[5] = {9, 9, 9, 0.5f, 0.25f};
        float b[5] = {1, 2, 3, 0.5f + c.du, 0.25f + c.dv};
        EXPECT_EQ(ModelTexCoordsMatch(gr, stride, a, b), c.match) << c.du << " " << c.dv;
    }
}

}  // namespace
