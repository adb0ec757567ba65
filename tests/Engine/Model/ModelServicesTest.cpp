// The model services the map world calls: "no model" answers while none are
// installed, and the box-shaped fake's answers through the same calls.
#include "Engine/Model/ModelServices.h"

#include "tests/TestUtil/Model/ModelFake.h"

#include <gtest/gtest.h>

// Calls the model services first with none installed and then with a fake that serves box-shaped
// files. Without services the calls return null, zero or false and clear the outputs checked here.
// With the fake, files are added by name, a model is created from one, and queries on it must
// reflect its position and scale. Models and collision files are handles the caller closes.
TEST(ModelServices, UnsetAnswersNoModel) {
    ModelSetServices(nullptr);
    EXPECT_EQ(ModelCreate(u"a.mdl", {0, 0, 0}, 0, nullptr), nullptr);
    float radius = 1, upper = 1, lower = 1;
    ModelGetBounds(nullptr, 0, &radius, &upper, &lower);
    EXPECT_EQ(radius + upper + lower, 0.0f);
    EXPECT_EQ(ModelGetFileFlags(nullptr), 0u);
    float distance = 100;
    uint32_t layer = 0;
    EXPECT_FALSE(ModelIntersectLayers(nullptr, {0, 0, 0}, {0, 0, 1}, 0, &distance, &layer));
    EXPECT_FALSE(ModelLayerAltitude(nullptr, {0, 0, 0}, 1, 0, &distance));
    EXPECT_EQ(ModelOpenCollisionData(u"a.mdl", nullptr), nullptr);
    TArray<HGrModel> models;
    ModelAnimate(nullptr, 1.0f, &models, 0);
    EXPECT_EQ(models.Count(), 0u);
    const char16_t* names[] = {u"a.mdl"};
    // A non-null dummy that is only compared, so the test can see the failed load reset it to
    // null.
    HGrGeoset geoset = reinterpret_cast<HGrGeoset>(1);
    uint32_t textures = 9, index = 9, flags = 9;
    EXPECT_FALSE(ModelClusterLoad(1, names, &geoset, &textures, &index, nullptr, &flags));
    EXPECT_EQ(geoset, nullptr);
    EXPECT_EQ(textures + index + flags, 0u);
}

TEST(ModelServices, FakeBoxesAnswerThroughTheCalls) {
    CModelFake fake;
    CModelFake::File box;
    box.radius = 50;
    box.upper = 100;
    box.fileFlags = MODEL_FILE_FLAG_NO_OCCLUSION_FADE;
    // Boxes as low and high corners relative to the model. Smaller z is higher up, so the first
    // box's top face is at -20 and the second's at -100.
    box.layers = {{{-10, -10, -20}, {10, 10, 0}}, {{-1, -1, -100}, {1, 1, -90}}};
    box.hasCollision = true;
    box.collisionFlags = 3;
    box.outline = {{1, 0, 0, 0, 5, 6, 7}};
    box.hasCluster = true;
    box.clusterTexture = 4;
    fake.AddFile(u"box.mdl", box);
    fake.AddFile(u"box2.mdl", box);

    EXPECT_EQ(ModelCreate(u"none.mdl", {0, 0, 0}, 0, nullptr), nullptr);
    HModel model = ModelCreate(u"box.mdl", {100, 0, 0}, 0, nullptr);
    ASSERT_NE(model, nullptr);
    ModelSetScale(model, 2.0f);
    EXPECT_EQ(ModelGetFileFlags(model), MODEL_FILE_FLAG_NO_OCCLUSION_FADE);
    float radius, upper, lower;
    ModelGetBounds(model, 0, &radius, &upper, &lower);
    // The file's radius of 50 times the scale of 2.
    EXPECT_EQ(radius, 100.0f);

    // Down from above onto layer 1's top face (z -40 at scale 2).
    float distance = 1000;
    uint32_t layer = 0;
    ASSERT_TRUE(ModelIntersectLayers(model, {100, 0, -1000}, {0, 0, 1}, 0, &distance, &layer));
    EXPECT_EQ(layer, 1u);
    // From z -1000 down to the face at -40 is 960 units.
    EXPECT_EQ(distance, 960.0f);
    float altitude = 0;
    // Layers count from 1, so 2 is the second box. Scaled, it reaches 2 units either side of x
    // 100, which takes in x 101, and its top is -100 * 2 = -200.
    EXPECT_TRUE(ModelLayerAltitude(model, {101, 1, 0}, 2, 0, &altitude));
    EXPECT_EQ(altitude, -200.0f);
    // Layer 3 is past the two boxes. The next point is 100 units from the model, outside layer 1's
    // scaled half-width of 20.
    EXPECT_FALSE(ModelLayerAltitude(model, {101, 1, 0}, 3, 0, &altitude));
    EXPECT_FALSE(ModelLayerAltitude(model, {200, 0, 0}, 1, 0, &altitude));

    HFile file = ModelOpenCollisionData(u"box.mdl", nullptr);
    ASSERT_NE(file, nullptr);
    uint32_t flags = 0;
    TArray<ModelCollisionPoint> outline;
    EXPECT_TRUE(ModelReadCollisionData(file, &flags, &outline, nullptr));
    EXPECT_EQ(flags, 3u);
    ASSERT_EQ(outline.Count(), 1u);
    EXPECT_EQ(outline[0].z, 7.0f);
    HandleClose(HandleFrom(file));

    const char16_t* names[] = {u"box.mdl", u"none.mdl", u"box2.mdl"};
    HGrGeoset geosets[3];
    uint32_t textureCount = 0, indices[3], clusterFlags[3];
    // The unknown name in the middle does not fail the whole load.
    EXPECT_TRUE(ModelClusterLoad(3, names, geosets, &textureCount, indices, nullptr, clusterFlags));
    EXPECT_EQ(textureCount, 1u);  // one texture shared by both boxes

    // Neither the failed create nor the cluster load counts as a live model; closing the handle
    // releases the one that does.
    EXPECT_EQ(fake.LiveModels(), 1u);
    HandleClose(HandleFrom(model));
    EXPECT_EQ(fake.LiveModels(), 0u);
    ModelSetMaterialVariant(1);
    EXPECT_EQ(fake.materialVariants, std::vector<uint32_t>{1});
}
