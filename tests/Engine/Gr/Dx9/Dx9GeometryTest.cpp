// Geometry upload: cached geosets, their upload again after the allocator
// took the block back, software skinning decided by the largest group,
// sorted draws, refused data, release of ids and dynamic sets.
#include "Engine/Gr/Dx9/Dx9Geometry.h"

#include "Engine/Gr/Dx9/Dx9Buffer.h"
#include "Engine/Gr/Dx9/Dx9Context.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrPerf.h"
#include "tests/Engine/Gr/Dx9/Dx9Fixture.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Depth = z for every group.
const float s_planes[8][4] = {{0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 0},
                              {0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}, {0, 0, 1, 0}};
GrMatrix s_bones[8];
// What the dynamic set's fill was given and writes.
uint32_t s_fillFlags = 0;
uint16_t s_fillIndex = 0;  // written as the last index

class Dx9GeometryTest : public CDx9Test {
protected:
    void SetUp() override {
        CDx9Test::SetUp();
        // The context copies the table when it is created.
        scripted.table.FvfConvertSimple = ConvertFvfSimple;
        scripted.table.FvfComputeDepths = GrFvfComputeDepths;
        scripted.table.GetBoneDepthPlanes = [](uint32_t, uint32_t, uint32_t, const float** p) {
            *p = &s_planes[0][0];
        };
        scripted.table.GetBoneMatrices4x4 = [](uint32_t, uint32_t, uint32_t* count,
                                               const float** m) {
            *count = 8;
            *m = &s_planes[0][0];  // only the count is read
        };
        scripted.table.GetBoneMatrixArray = [](uint32_t, uint32_t, const GrMatrix** m) {
            *m = s_bones;
        };
        for (GrMatrix& bone : s_bones) {
            bone = GrMatrix{};
            bone.m[0][0] = bone.m[1][1] = bone.m[2][2] = 1;
            bone.m[0][3] = 10;  // moves x by 10
        }
        scripted.table.DynasetGetFvf = [](uint32_t) { return GR_FVF_POSITION; };
        scripted.table.DynasetGetVertexCount = [](uint32_t) { return 3u; };
        scripted.table.DynasetGetIndexCount = [](uint32_t) { return 3u; };
        scripted.table.DynasetCopy = [](uint32_t count, void* vertices, uint32_t, uint32_t,
                                        uint16_t* indices, uint32_t, uint32_t, const GrMatrix*,
                                        uint32_t* positionsFinal, uint32_t flags) {
            std::memset(vertices, 0, count * 12);
            indices[0] = 0;
            indices[1] = 1;
            indices[2] = s_fillIndex;
            *positionsFinal = 0;
            s_fillFlags = flags;
        };
        ASSERT_EQ(Open(0), 0u);
        context = Dx9DdiContext(0);
    }

    // A geoset of positions (z = depth) and, with groups, a group word each.
    void AddGeoset(uint32_t id, const std::vector<float>& zs, std::vector<uint16_t> indices,
                   const std::vector<uint32_t>& groups = {}) {
        DdiScriptedGeoset& geoset = scripted.geosets[id];
        geoset.fvf = GR_FVF_POSITION | (groups.empty() ? 0 : GR_FVF_GROUP);
        geoset.vertexCount = uint32_t(zs.size());
        for (size_t v = 0; v < zs.size(); ++v) {
            float position[3] = {float(v), 0, zs[v]};
            auto* bytes = reinterpret_cast<const uint8_t*>(position);
            geoset.vertices.insert(geoset.vertices.end(), bytes, bytes + 12);
            if (!groups.empty()) {
                auto* group = reinterpret_cast<const uint8_t*>(&groups[v]);
                geoset.vertices.insert(geoset.vertices.end(), group, group + 4);
            }
        }
        geoset.indices = std::move(indices);
    }
    bool Draw(uint32_t id, uint32_t flags = 0) {
        DdiCmdDraw draw{};
        draw.geometryId = id;
        draw.drawFlags = flags;
        return Dx9BufferDrawGeoset(context, 0, &draw, &out);
    }
    template <class T>
    std::vector<T> Read(Dx9BufferAlloc* alloc) {
        auto* bytes = static_cast<const T*>(Dx9BufferLock(context, alloc));
        std::vector<T> values(bytes, bytes + alloc->used / sizeof(T));
        Dx9BufferUnlock(alloc);
        return values;
    }

    DxContext* context = nullptr;
    Dx9GeometryDraw out;
};

TEST_F(Dx9GeometryTest, GeosetIsUploadedOnceAndAgainAfterItsBlockWent) {
    AddGeoset(3, {0, 1, 2}, {0, 1, 2});
    ASSERT_TRUE(Draw(3));
    Dx9BufferAlloc* vertex = out.vertex;
    Dx9BufferAlloc* index = out.index;
    EXPECT_EQ(Read<uint16_t>(index), (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_FALSE(out.softwareTransformed);
    EXPECT_EQ(out.vertexCount, 3u);
    EXPECT_NE(std::find(scripted.resident.begin(), scripted.resident.end(),
                        std::make_pair(uint32_t(DDI_ID_GEOSET), 3u)),
              scripted.resident.end());
    const uint32_t locks = fake.calls["Lock"];
    ASSERT_TRUE(Draw(3));
    EXPECT_EQ(out.vertex, vertex);
    EXPECT_EQ(out.index, index);
    EXPECT_EQ(fake.calls["Lock"], locks);  // nothing written again

    // The allocator retires the blocks: the next draw uploads again.
    context->bufferAllocator->frame += 700;
    Dx9BufferEndFrame(context);
    ASSERT_EQ(Dx9BufferBlock(vertex), nullptr);
    ASSERT_TRUE(Draw(3));
    EXPECT_NE(Dx9BufferBlock(out.vertex), nullptr);
    EXPECT_EQ(Read<uint16_t>(out.index), (std::vector<uint16_t>{0, 1, 2}));
    Dx9BufferEndFrame(context);
    EXPECT_EQ(context->bufferAllocator->pool.live, 2u);  // the stale records were freed
}

TEST_F(Dx9GeometryTest, SortedDrawsOrderWholeTrianglesBackToFront) {
    // Triangle 0 is nearer than triangle 1; 5 indices are not sorted.
    AddGeoset(1, {1, 1, 1, 5, 5, 5}, {0, 1, 2, 3, 4, 5});
    AddGeoset(2, {1, 1, 1, 5, 5}, {0, 1, 2, 3, 4});
    for (uint32_t flags : {DDI_DRAW_SORT_MIN, DDI_DRAW_SORT_SUM, DDI_DRAW_SORT_MAX}) {
        ASSERT_TRUE(Draw(1, flags));
        EXPECT_EQ(Read<uint16_t>(out.index), (std::vector<uint16_t>{3, 4, 5, 0, 1, 2}));
        EXPECT_TRUE(context->bufferAllocator->pool.releaseTail == out.index);  // per frame
    }
    ASSERT_TRUE(Draw(2, DDI_DRAW_SORT_SUM));
    EXPECT_EQ(Read<uint16_t>(out.index), (std::vector<uint16_t>{0, 1, 2, 3, 4}));
    // Unsorted, the same geoset caches its indices in their order.
    ASSERT_TRUE(Draw(1));
    EXPECT_EQ(Read<uint16_t>(out.index), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(context->geosets[1].index, out.index);
}

TEST_F(Dx9GeometryTest, LargestGroupOfAllVerticesDecidesSoftwareSkinning) {
    context->bonePaletteSize = 4;
    struct Case {
        std::vector<uint32_t> groups;
        bool software;
    };
    const Case cases[] = {
        {{0, 1, 2}, false},
        {{5, 0, 0}, true},  // the last vertex's group alone would say hardware
        {{0, 0, 4}, true},  // a group equal to the palette size
    };
    uint32_t id = 10;
    for (const Case& c : cases) {
        AddGeoset(id, {0, 0, 0}, {0, 1, 2}, c.groups);
        scripted.counters.clear();
        ASSERT_TRUE(Draw(id));
        EXPECT_EQ(out.softwareTransformed, c.software);
        const uint32_t counter = c.software ? GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM
                                            : GR_COUNTER_VERTICES_HARDWARE_TRANSFORM;
        EXPECT_EQ(scripted.counters[counter], 3u);
        EXPECT_EQ(context->geosets[id].vertex != nullptr, !c.software);
        if (c.software) {
            std::vector<float> vertices = Read<float>(out.vertex);
            ASSERT_EQ(vertices.size(), 9u);  // positions only, transformed
            EXPECT_EQ(vertices[0], 10.0f);
        }
        ++id;
    }
    // A group past the model's bones is refused.
    AddGeoset(20, {0, 0, 0}, {0, 1, 2}, {0, 9, 0});
    EXPECT_FALSE(Draw(20));
}

TEST_F(Dx9GeometryTest, RefusesBadDataAndCachesNothing) {
    AddGeoset(4, {0, 0, 0}, {0, 1, 3});  // an index past the vertices
    EXPECT_FALSE(Draw(4));
    EXPECT_EQ(context->geosets[4].vertex, nullptr);
    EXPECT_EQ(context->geosets[4].index, nullptr);
    EXPECT_FALSE(Draw(DX9_GEOSET_ID_LIMIT));
    AddGeoset(5, {}, {});
    EXPECT_FALSE(Draw(5));
}

TEST_F(Dx9GeometryTest, ReleasingAnIdHandsItsAllocationsBack) {
    AddGeoset(2, {0, 0, 0}, {0, 1, 2});
    ASSERT_TRUE(Draw(2));
    CDx9Buffer buffer;
    for (uint32_t id : {2u, 1u, 900u}) {  // drawn, never drawn, beyond the table
        auto& cmd = buffer.Add<DdiCmdReleaseId>(DDI_CMD_RELEASE_ID);
        cmd.idType = DDI_ID_GEOSET;
        cmd.id = id;
    }
    ASSERT_EQ(Run(0, buffer), 0u);
    EXPECT_EQ(context->geosets[2].vertex, nullptr);
    EXPECT_EQ(context->geosets[2].index, nullptr);
    Dx9BufferEndFrame(context);
    EXPECT_EQ(context->bufferAllocator->pool.live, 0u);
}

TEST_F(Dx9GeometryTest, DynamicSetIsFilledPerFrameWithTheDrawFlags) {
    DdiCmdDraw draw{};
    draw.geometryId = 6;
    draw.drawFlags = DDI_DRAW_SORT_SUM | DDI_DRAW_HALF_COLOR;
    s_fillIndex = 2;
    ASSERT_TRUE(Dx9BufferDrawDynamic(context, &draw, &out));
    EXPECT_EQ(s_fillFlags, draw.drawFlags);
    EXPECT_EQ(Read<uint16_t>(out.index), (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_TRUE(Dx9BufferBlock(out.vertex)->dynamic);
    Dx9BufferEndFrame(context);
    EXPECT_EQ(context->bufferAllocator->pool.live, 0u);
    // An index past the vertices is not drawn.
    s_fillIndex = 3;
    EXPECT_FALSE(Dx9BufferDrawDynamic(context, &draw, &out));
}

}  // namespace
