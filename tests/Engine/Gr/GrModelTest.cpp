// Models and their combiner: the combine program of fixed group layouts, the
// combined matrices of random layouts against the plain average of their
// world matrices, world bounds, rejected world matrices, geometry changes,
// clones and the ray test's unit-vector check.
#include "Engine/Gr/GrModel.h"

#include "Engine/Gr/GrTransform.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/Gr/GrSceneObjects.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

// Each test builds models from small triangle geosets through the scene helper, passes world
// matrices in through the global world transform, and then opens the model handle to inspect what
// the engine derived: the combine program, combined matrices, bounds, vertex data or clone fields.
// Expected values are worked out apart from the engine, by hand or by plain averaging of the same
// inputs. The tests of combined matrices and world bounds call IGrModelGetCombined or
// IGrModelUpdate after setting a matrix and before reading the result. Handles belong to the scene
// member, which closes them before the device fixture is torn down.
constexpr uint32_t E = GR_COMBINE_END;

// The offset goes into the fourth column of each row, so a point's x becomes x + m[0][3]. The rest
// stays the identity, which lets the tests compare translations alone.
GrMatrix Translation(float x, float y, float z) {
    GrMatrix m;
    GrMatrixSetIdentity(&m);
    m.m[0][3] = x;
    m.m[1][3] = y;
    m.m[2][3] = z;
    return m;
}

class GrModel : public CGrRecordedDeviceTest {
protected:
    void TearDown() override {
        // The handles are closed before the base class tears down, so the models and geosets end
        // while the device fixture is still up.
        scene.CloseAll();
        GrTransformReset();
        CGrRecordedDeviceTest::TearDown();
    }

    // The matrix reaches the model by way of the global world transform, which keeps it after the
    // call. TearDown resets the transforms so that the next test does not start with it.
    void SetWorld(HGrModel model, uint32_t index, const GrMatrix& m) {
        GrTransformLoadMatrix(GR_TRANSFORM_WORLD, m);
        GrModelSetTransform(model, index);
    }

    CGrSceneObjects scene;
};

TEST_F(GrModel, CombineProgramsOfFixedLayouts) {
    HGrMaterial mat = scene.Material(2);
    struct Case {
        const char* name;
        std::vector<HHandle> geometry;
        std::vector<uint32_t> program;
        // Number of combined matrices, counting the group results as well as the extra slots that
        // hold plain world matrices used as blend inputs.
        uint32_t slots;
        // Indexed by world index, giving the combined slot where that world matrix is stored. {2,
        // 1} puts world 0 in slot 2 and world 1 in slot 1.
        std::vector<uint32_t> worldToCombined;
    };
    // The arguments are one triangle centre per group, then how many world matrices each group
    // blends, then the world indices of the groups one after another. In mixed the counts 1, 3, 2
    // cut the flat list into {0}, {0, 1, 2} and {1, 2}.
    HHandle rigid0 = HandleFrom(scene.Geoset({{0, 0, 0}}, {1}, {0}));
    HHandle rigid1 = HandleFrom(scene.Geoset({{5, 0, 0}}, {1}, {1}));
    HHandle blend01 = HandleFrom(scene.Geoset({{0, 0, 0}}, {2}, {0, 1}));
    // Groups: {0} alone, {0, 1, 2} and {1, 2}.
    HHandle mixed =
        HandleFrom(scene.Geoset({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}, {1, 3, 2}, {0, 0, 1, 2, 1, 2}));
    // A program is four lists, each closed by E; the second, third and fourth hold entries with
    // three, two and one input. An entry is a destination slot followed by its source slots. In
    // "mixed", 1, 0, 4, 3 blends slots 0, 4 and 3 into slot 1, and 2, 4, 3 blends slots 4 and 3
    // into slot 2. In "two groups on one world", 0, 1 copies slot 1 to slot 0, so both groups get
    // world 0.
    const Case cases[] = {
        {"two rigid submodels", {rigid0, rigid1}, {E, E, E, E}, 2, {0, 1}},
        // Blended world matrices get slots of their own, numbered from the
        // highest world index down.
        {"one blend of two", {blend01}, {E, E, 0, 2, 1, E, E}, 3, {2, 1}},
        {"two groups on one world", {rigid0, rigid0}, {E, E, E, 0, 1, E}, 2, {1}},
        {"mixed", {mixed}, {E, 1, 0, 4, 3, E, 2, 4, 3, E, E}, 5, {0, 4, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // One material entry per submodel; the two lists run in parallel.
        std::vector<HGrMaterial> mats(c.geometry.size(), mat);
        CIGrModel* model = IGrModelFromHandle(scene.Model(c.geometry, mats));
        const GrCombiner& comb = model->m_combiner;
        EXPECT_EQ(std::vector<uint32_t>(comb.program.begin(), comb.program.end()), c.program);
        EXPECT_EQ(comb.combined.Count(), c.slots);
        EXPECT_EQ(std::vector<uint32_t>(comb.worldToCombined.begin(), comb.worldToCombined.end()),
                  c.worldToCombined);
    }
}

TEST_F(GrModel, CombinedMatricesAreTheAveragesOfTheirWorldMatrices) {
    HGrMaterial mat = scene.Material(2);
    std::mt19937 rng(103);
    std::uniform_real_distribution<float> coord(-50.0f, 50.0f);
    for (int round = 0; round < 40; ++round) {
        // Random submodels of random groups blending 1 to 4 of 6 world transforms.
        std::vector<HHandle> geometry;
        // layout[s][g] holds the world indices of group g in submodel s. It is filled beside the
        // flat lists given to the geoset, so the expected averages do not depend on how the engine
        // stores them.
        std::vector<std::vector<std::vector<uint32_t>>> layout;
        uint32_t submodels = 1 + rng() % 3;
        for (uint32_t s = 0; s < submodels; ++s) {
            uint32_t groups = 1 + rng() % 4;
            std::vector<Coord3f> centres;
            std::vector<uint32_t> blends, worlds;
            layout.emplace_back();
            for (uint32_t g = 0; g < groups; ++g) {
                centres.push_back({float(g), 0, 0});
                uint32_t n = 1 + rng() % 4;
                blends.push_back(n);
                layout.back().emplace_back();
                for (uint32_t k = 0; k < n; ++k) {
                    // An index may be drawn twice for the same group. It then counts twice in the
                    // average: inputs {2, 2, 5} give (2 * w2 + w5) / 3.
                    worlds.push_back(rng() % 6);
                    layout.back().back().push_back(worlds.back());
                }
            }
            geometry.push_back(HandleFrom(scene.Geoset(centres, blends, worlds)));
        }
        std::vector<HGrMaterial> mats(geometry.size(), mat);
        HGrModel handle = scene.Model(geometry, mats);
        CIGrModel* model = IGrModelFromHandle(handle);
        // This must be greater than the highest index in the layout, because world is sized by it
        // and later indexed with the layout's values. Indices that no group uses get a matrix too.
        uint32_t worldCount = IGrModelGetWorldCount(model);
        std::vector<GrMatrix> world(worldCount);
        // The array world lives across both passes, so a matrix skipped in the second pass keeps
        // its value from the first in the expected sums. The second pass thus checks that a group
        // mixing changed and kept inputs is combined afresh from both.
        for (int pass = 0; pass < 2; ++pass) {
            for (uint32_t w = 0; w < worldCount; ++w) {
                if (pass == 1 && rng() % 2)
                    continue;  // the second pass changes only some
                // C++ leaves the order of the three draws open. That does no harm here, as the
                // stored matrix serves both as the model's input and as the source of the expected
                // value.
                world[w] = Translation(coord(rng), coord(rng), coord(rng));
                SetWorld(handle, w, world[w]);
            }
            for (uint32_t s = 0; s < submodels; ++s) {
                uint32_t count;
                const GrMatrix* combined = IGrModelGetCombined(model, s, &count);
                // An ASSERT, since the loop below uses count to index the layout and a wrong count
                // must stop the test first.
                ASSERT_EQ(count, layout[s].size());
                for (uint32_t g = 0; g < count; ++g) {
                    const std::vector<uint32_t>& inputs = layout[s][g];
                    // The inputs are pure translations, so comparing the fourth column of the
                    // three rows is enough to tell one average from another.
                    for (int r = 0; r < 3; ++r) {
                        float sum = 0;
                        for (uint32_t w : inputs)
                            sum += world[w].m[r][3];
                        ASSERT_NEAR(combined[g].m[r][3], sum / float(inputs.size()), 1e-3f)
                            << "round " << round << " submodel " << s << " group " << g;
                    }
                }
            }
        }
    }
}

TEST_F(GrModel, WorldBoundsFollowTheTransforms) {
    HGrModel model = scene.Model({HandleFrom(scene.Geoset({{0, 0, 0}}))}, {scene.Material(2)});
    CIGrModel* m = IGrModelFromHandle(model);
    SetWorld(model, 0, Translation(10, 20, 30));
    // The submodel's bound is read straight from the field below, so the update has to run first
    // to bring it in line with the new matrix.
    IGrModelUpdate(m);
    EXPECT_FLOAT_EQ(m->m_submodel[0].bound.center.x, 10.0f);
    EXPECT_FLOAT_EQ(m->m_submodel[0].bound.center.z, 30.0f);
    GrMatrix scaled = Translation(0, 0, 0);
    GrMatrixSetIdentity(&scaled);
    scaled.m[0][0] = scaled.m[1][1] = scaled.m[2][2] = 2.0f;
    // The diagonal is written by hand, so the flag that tells the engine the matrix scales has to
    // be set by hand as well.
    scaled.flags = GR_MATRIX_SCALE;
    // The radius is read before the scaled matrix is set. At this point it comes from a pure
    // translation, so twice its value is the expected sphere; read after the update it would
    // already include the scale.
    GrSphere doubled = {{0, 0, 0}, 2 * m->m_submodel[0].bound.m_sphereRadius};
    SetWorld(model, 0, scaled);
    IGrModelUpdate(m);
    // A scaled group's bound encloses its scaled sphere.
    GrBound want;
    // The wanted bound goes through the engine's own sphere-to-bound routine, so the comparison is
    // between two bounds rather than between a bound and a raw sphere. The tolerance is two
    // percent of the radius.
    GrBoundFromSpheres(&want, 1, &doubled);
    EXPECT_NEAR(m->m_submodel[0].bound.m_sphereRadius, want.m_sphereRadius,
                0.02f * want.m_sphereRadius);
}

// Two triangles merged into one geoset: moved by their world matrices,
// indices offset, texture set 0 filled with each one's translation (field
// value 1) and set 1 cleared (field value 2), neither source having them.
TEST_F(GrModel, MergedModelsConvertAndJoinTheirGeosets) {
    const HGrGeoset geosets[] = {scene.Geoset({{0, 0, 0}}), scene.Geoset({{0, 0, 0}})};
    // Four values per geoset in each array, three factors and then the offset. The first triangle
    // moves by (10, 0, 0) and the second by (0, 20, 0).
    const float x[] = {1, 0, 0, 10, 1, 0, 0, 0};
    const float y[] = {0, 1, 0, 0, 0, 1, 0, 20};
    const float z[] = {0, 0, 1, 0, 0, 0, 1, 0};
    const float tx[] = {1, 0, 0, 1, 0, 0};
    const float ty[] = {0, 1, 0, 0, 1, 0};
    // The last argument packs four bits per texture set, lowest set first: 0x21 gives value 1 to
    // set 0 and value 2 to set 1.
    HGrModel model =
        scene.Keep(GrModelCreateMerged(2, geosets, scene.Material(2), x, y, z, tx, ty, 0x21));
    ASSERT_NE(model, nullptr);
    const CIGrModel* m = IGrModelFromHandle(model);
    ASSERT_EQ(m->m_submodel.Count(), 1u);
    const CIGrGeosetData* data = m->m_submodel[0].geoset->m_data;
    ASSERT_EQ(data->m_vertexCount, 6u);
    EXPECT_EQ(
        std::vector<uint16_t>(data->m_index.Ptr(), data->m_index.Ptr() + data->m_index.Count()),
        (std::vector<uint16_t>{0, 1, 2, 3, 4, 5}));
    // Each set is two floats, 8 bytes, so the pair starts 16 bytes before the end of the vertex.
    const uint32_t setOffset = data->m_vertexSize - 2 * 8;  // two texture sets, last in the vertex
    for (uint32_t v = 0; v < 6; ++v) {
        const uint8_t* vertex = data->m_vertices.Ptr() + v * data->m_vertexSize;
        const Coord3f p = GrFvfReadVec3(vertex);
        const float want[2] = {v < 3 ? 10.0f : 0.0f, v < 3 ? 0.0f : 20.0f};
        // The corners' local x runs -1, 1, 0 within each triangle. Vertex 0 expects -1 + 10 = 9,
        // and vertex 4, the second corner of the second triangle, expects 1 + 0 = 1.
        EXPECT_FLOAT_EQ(p.x, (v % 3 == 0 ? -1.0f : v % 3 == 1 ? 1.0f : 0.0f) + want[0]) << v;
        float sets[4];
        // Copied out because the vertex is raw bytes; reading floats through a cast pointer would
        // break the aliasing rules.
        memcpy(sets, vertex + setOffset, sizeof(sets));
        EXPECT_EQ(std::vector<float>(sets, sets + 4), (std::vector<float>{want[0], want[1], 0, 0}))
            << v;
    }
}

// Instances expanded into one geoset: each triangle through its rows (the
// second turned and raised), texture set 0 through its texture rows, and
// the last set holding the height above the base and the base's x + y;
// multitextured, set 1 holds the base's x and y.
TEST_F(GrModel, InstancedModelsExpandWithTheirSwayHeights) {
    const HGrGeoset geosets[] = {scene.Geoset({{0, 0, -5}}), scene.Geoset({{0, 0, -5}})};
    // The second instance's rows read x' = y + 3, y' = -x + 4 and z' = z + 50, a quarter turn in
    // the xy plane plus a move.
    const float x[] = {1, 0, 0, 10, 0, 1, 0, 3};
    const float y[] = {0, 1, 0, 20, -1, 0, 0, 4};
    const float z[] = {0, 0, 1, 100, 0, 0, 1, 50};
    const float tx[] = {0.5f, 0, 0.25f, 1, 0, 0};
    const float ty[] = {0, 0.5f, 0.5f, 0, 1, 0};
    for (const uint32_t flags : {0u, GR_MODEL_INSTANCED_MULTITEXTURED}) {
        SCOPED_TRACE(flags);
        HGrModel model = scene.Keep(
            GrModelCreateInstanced(2, geosets, scene.Material(2), x, y, z, tx, ty, flags));
        ASSERT_NE(model, nullptr);
        const CIGrGeosetData* data = IGrModelFromHandle(model)->m_submodel[0].geoset->m_data;
        ASSERT_EQ(data->m_vertexCount, 6u);
        const uint32_t sets = flags ? 3 : 2;
        ASSERT_EQ(GR_FVF_TEXCOORD_COUNT(data->m_fvf), sets);
        // The texture sets end the vertex, so their start depends on how many there are: 16 bytes
        // from the end with two sets, 24 with three.
        const uint32_t setOffset = data->m_vertexSize - sets * 8;
        for (uint32_t v = 0; v < 6; ++v) {
            const uint8_t* vertex = data->m_vertices.Ptr() + v * data->m_vertexSize;
            const Coord3f p = GrFvfReadVec3(vertex);
            float t[6];
            memcpy(t, vertex + setOffset, sets * 8);
            const bool second = v >= 3;
            // The geosets lie at z = -5, so the expected heights are -5 + 100 = 95 and -5 + 50 =
            // 45.
            EXPECT_FLOAT_EQ(p.z, second ? 45.0f : 95.0f) << v;
            // The last set starts at t[2] with two sets and at t[4] with three. Its first value is
            // the base's z minus the vertex's z, 100 - 95 or 50 - 45.
            EXPECT_FLOAT_EQ(t[2 * sets - 2], 5.0f) << v;  // 5 units above the base
            EXPECT_FLOAT_EQ(t[2 * sets - 1], second ? 7.0f : 30.0f) << v;
            if (flags) {
                EXPECT_FLOAT_EQ(t[2], second ? 3.0f : 10.0f) << v;
                EXPECT_FLOAT_EQ(t[3], second ? 4.0f : 20.0f) << v;
            }
        }
        // The first corner (-1, -1): moved, or turned a quarter and moved.
        const Coord3f a = GrFvfReadVec3(data->m_vertices.Ptr());
        // The second triangle starts at vertex 3. Its corner (-1, -1) goes through the turned rows
        // to x = -1 + 3 = 2 and y = 1 + 4 = 5.
        const Coord3f b = GrFvfReadVec3(data->m_vertices.Ptr() + 3 * data->m_vertexSize);
        EXPECT_FLOAT_EQ(a.x, 9.0f);
        EXPECT_FLOAT_EQ(a.y, 19.0f);
        EXPECT_FLOAT_EQ(b.x, 2.0f);
        EXPECT_FLOAT_EQ(b.y, 5.0f);
    }
}

TEST_F(GrModel, RunawayWorldMatricesBecomeTheIdentity) {
    HGrModel model = scene.Model({HandleFrom(scene.Geoset({{0, 0, 0}}))}, {scene.Material(2)});
    CLogCapture log;
    const float nan = std::nanf("");
    // One matrix is finite but very far out, the other holds a NaN. The NaN needs a check of its
    // own kind, as ordinary comparisons with it are false.
    for (GrMatrix bad : {Translation(1e6f, 0, 0), Translation(0, nan, 0)}) {
        SetWorld(model, 0, bad);
        uint32_t count;
        const GrMatrix* combined = IGrModelGetCombined(IGrModelFromHandle(model), 0, &count);
        // The checks cover the offsets and a diagonal element, so a matrix with just its bad entry
        // zeroed passes only if the rest is the identity's too.
        EXPECT_EQ(combined[0].m[0][3], 0.0f);
        EXPECT_EQ(combined[0].m[1][3], 0.0f);
        EXPECT_EQ(combined[0].m[0][0], 1.0f);
    }
    EXPECT_FALSE(log.DrainText().empty());
}

TEST_F(GrModel, GeometryChangesKeepTheWorldMatrices) {
    HGrMaterial mat = scene.Material(2);
    HGrModel model = scene.Model({HandleFrom(scene.Geoset({{0, 0, 0}}, {1}, {1}))}, {mat});
    // World 1 is set while the old geometry is in place and not set again, so the 7 seen below
    // must have survived the change.
    SetWorld(model, 1, Translation(7, 0, 0));
    GrModelSetGeometry(model, 0,
                       HandleFrom(scene.Geoset({{0, 0, 0}, {1, 0, 0}}, {1, 2}, {1, 1, 0})));
    uint32_t count;
    const GrMatrix* combined = IGrModelGetCombined(IGrModelFromHandle(model), 0, &count);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(combined[0].m[0][3], 7.0f);
    // The second group blends worlds 1 and 0, so its x offset is (7 + 0) / 2 = 3.5.
    EXPECT_EQ(combined[1].m[0][3], 3.5f);  // blended with the still-zero world 0
}

TEST_F(GrModel, ClonesShareTheirViewAndCopyTheirOwnZone) {
    HGrModel model = scene.Model({HandleFrom(scene.Geoset({{0, 0, 0}}))}, {scene.Material(2)});
    HGrLightZone zone = scene.Keep(GrLightZoneCreate(0));
    HGrLightZone own = scene.Keep(GrLightZoneCreate(0));
    GrModelSetFrustum(model);
    GrModelArraySetLightZone(1, &model, zone);
    GrModelSetPrivateLightZone(model, own);
    GrModelSetSortGroup(model, 3);
    const float value[4] = {1, 2, 3, 4};
    // Index 9 is set twice and index 2 in between. The clone must end up with two constants
    // ordered by index, so a repeated index replaces its entry and the order of the calls does not
    // matter.
    GrModelSetSubmodelConstant(model, 0, 9, value);
    GrModelSetSubmodelConstant(model, 0, 2, value);
    GrModelSetSubmodelConstant(model, 0, 9, value);
    HGrModel clone = scene.Keep(GrModelClone(model));
    CIGrModel* a = IGrModelFromHandle(model);
    CIGrModel* b = IGrModelFromHandle(clone);
    EXPECT_NE(a->m_id, b->m_id);
    // Submodels carry their model's id, so a clone has to rewrite it; a plain copy would still
    // name the source model.
    EXPECT_EQ(b->m_submodel[0].modelId, b->m_id);
    EXPECT_EQ(a->m_frustum, b->m_frustum);
    EXPECT_EQ(a->m_lightZone, b->m_lightZone);
    // Checked on its own because a missing private zone would also pass the inequality that
    // follows.
    EXPECT_NE(b->m_privateZone, nullptr);
    EXPECT_NE(a->m_privateZone, b->m_privateZone);
    // The sort group is not carried over: the source has 3 and the clone starts at 0.
    EXPECT_EQ(b->m_sortGroup, 0u);
    ASSERT_EQ(b->m_submodel[0].constants.Count(), 2u);
    EXPECT_EQ(b->m_submodel[0].constants[0].index, 2u);
    EXPECT_EQ(b->m_submodel[0].constants[1].index, 9u);
}

TEST_F(GrModel, CylinderAroundAPointHoldsEverySubmodelBound) {
    // Each triangle's bound: its box centre, radius sqrt(2) (half its 2 x 2
    // box's diagonal, by the table square root: within 0.02).
    HGrModel near = scene.Model({HandleFrom(scene.Geoset({{0, 0, 5}}))}, {scene.Material(2)});
    HGrModel far =
        scene.Model({HandleFrom(scene.Geoset({{0, 0, 0}})), HandleFrom(scene.Geoset({{1, 1, 1}}))},
                    {scene.Material(2), scene.Material(2)});
    SetWorld(near, 0, Translation(0, 0, 0));
    SetWorld(far, 0, Translation(3, 4, -2));  // first bound centred at (3, 4, -2)
    const float r = std::sqrt(2.0f);
    float radius = -1, z[2] = {};
    const HGrModel both[2] = {near, far};
    GrBoundModelsCylinder(2, both, {0, 0}, &radius, z);
    // The second bound of far is centred at (1, 1, 1) + (3, 4, -2) = (4, 5, -1), farther from the
    // axis than the first: sqrt(41) + sqrt(2) is about 7.82, against 5 + 1.41.
    EXPECT_NEAR(radius, std::sqrt(4.0f * 4.0f + 5.0f * 5.0f) + r, 0.02f);  // (4, 5, -1)
    EXPECT_NEAR(z[0], -2.0f - r, 0.02f);
    EXPECT_NEAR(z[1], 5.0f + r, 0.02f);
    GrBoundModelsCylinder(1, both, {0, 0}, &radius, z);
    // With near alone the centre lies on the axis, so the radius is just the bound's own.
    EXPECT_NEAR(radius, r, 0.02f);
    GrBoundModelsCylinder(0, both, {0, 0}, &radius, z);
    EXPECT_EQ(radius, 0.0f);
    // With no models the range comes back inverted, lowest above highest, and the radius left from
    // the previous call is overwritten with zero.
    EXPECT_EQ(z[0], std::numeric_limits<float>::infinity());
    EXPECT_EQ(z[1], -std::numeric_limits<float>::infinity());
}

TEST_F(GrModel, RaysNeedUnitDirections) {
    HGrModel model = scene.Model({HandleFrom(scene.Geoset({{0, 0, 5}}))}, {scene.Material(2)});
    SetWorld(model, 0, Translation(0, 0, 0));
    float nearest = 1000;
    EXPECT_TRUE(GrModelIntersectRay(model, {0, 0, 10}, {0, 0, -1}, 0, &nearest, 0));
    // The ray starts at z = 10 and runs down to the triangle at z = 5, a distance of 5.
    EXPECT_NEAR(nearest, 5.0f, 1e-4f);
    EXPECT_FALSE(GrModelIntersectRay(model, {0, 0, 10}, {1, 0, 0}, 0, &nearest, 0));
    // The direction's squared length is 1.04, near enough to one to look plausible, yet it must be
    // refused. The death test runs the call in a child process, so this process goes on unharmed.
    EXPECT_DEATH(GrModelIntersectRay(model, {0, 0, 0}, {1, 0, 0.2f}, 0, &nearest, 0),
                 "Invalid unit vector");
}

}  // namespace
