// The props' geometric answers: the bounding cylinder, the graphics models
// of the latest main pass, collision-layer hits over the props in view and
// a layer's altitude, over CModelFake box models (their graphics model a
// real triangle of the recorded device).
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/Props/Props.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/Gr/GrSceneObjects.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Map/PropsChunkWriter.h"
#include "tests/TestUtil/Model/ModelFake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

const MapParams kPropsQueryParams = {-6144, -6144, 6144, 6144, 0x03000000, {0, 0, 0, 0}};

// The name is an index into the list given by Import: 0 is box.mdl, 1 deck.mdl and 2 none.mdl, for
// which the fake has no file.
PropsChunk::BloatProp PropsQueryProp(uint16_t name, float x, float y, float scale = 1.0f) {
    PropsChunk::BloatProp p;
    p.name = name;
    p.position[0] = x;
    p.position[1] = y;
    p.scale = scale;
    return p;
}

// Holds a device, a scene with one triangle and the fake models. A test calls Import once, then
// Frame before it asks about models or layers, because these answer from what the latest pass
// built and drew.
class PropsQueryTest : public CGrRecordedDeviceTest {
protected:
    void SetUp() override {
        CGrRecordedDeviceTest::SetUp();
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        // A triangle facing -z around the origin, drawn by every model.
        triangle = scene.Model({HandleFrom(scene.Geoset({{0, 0, 0}}))}, {scene.Material(2)});
        GrModelSetTransform(triangle, 0);
        CModelFake::File box;  // a 100-unit cube standing on its position
        box.radius = 50.0f;
        // Height counts upwards here while z grows downwards, so the upper value 100 matches the
        // layer box whose top is at z -100 and whose bottom is at the prop's position.
        box.upper = 100.0f;
        box.layers = {{{-50, -50, -100}, {50, 50, 0}}};
        box.graphics = {triangle};
        models.AddFile(u"box.mdl", box);
        CModelFake::File deck = box;  // layer 1 far away, layer 2 the cube
        // The far layer is put in front, so the cube that is the first layer of box.mdl is the
        // second of deck.mdl. A query that looked at the first layer only would miss it.
        deck.layers.insert(deck.layers.begin(), CModelFake::Box{{0, 0, -9000}, {1, 1, -8999}});
        models.AddFile(u"deck.mdl", deck);
        // All bits set makes each cell of the grid visible.
        std::fill(std::begin(words), std::end(words), ~0u);
    }
    // The props go first, then the scene whose triangle their models draw, then the device under
    // both. The pointer is null if a test ended before a successful import.
    void TearDown() override {
        if (props)
            PropsDestroy(props);
        scene.CloseAll();
        CGrRecordedDeviceTest::TearDown();
    }

    // TearDown destroys only the object held at the end, so a second call in one test would leave
    // the first one behind.
    void Import(const std::vector<PropsChunk::BloatProp>& list) {
        PropsChunk::Bloat chunk;
        chunk.props = list;
        const PropsChunk::Bytes bytes = chunk.Build();
        props = PropsImport(kPropsQueryParams, uint32_t(bytes.size()), bytes.data(),
                            u"box.mdl\0deck.mdl\0none.mdl\0", false);
        ASSERT_TRUE(props);
    }
    // A view update over the given grid and a main pass.
    void Frame(const uint32_t* grid) {
        // The grid is 50 by 50 cells at one bit each. A row of 50 bits takes two 32-bit words,
        // hence 100 words in all.
        const PartitionVisGrid vis{grid, 50, 50, 2};
        // The view update picks the props in view and must come before the render, which works on
        // that choice. The frame number rises with each pass, so props drawn earlier can be told
        // from those of the latest one.
        PropsUpdateViewGrids(props, {0, 0, -5000}, {0, 100, 0}, 1e9f, vis, vis);
        TArray<HGrModel> drawn{8};
        PropsRender(props, false, 0.0f, ++frame, &drawn, nullptr);
    }

    CModelFake models;
    CGrSceneObjects scene;
    HGrModel triangle = nullptr;
    uint32_t words[100] = {};
    uint32_t frame = 0;
    IProps* props = nullptr;
};

}  // namespace

// The rays run against a cylinder, not the cube: from x -200 the circle of radius 50 begins at
// -50, 150 units on. For prop 1, scale 2 gives radius 100, so a ray from 800 meets it at 900,
// after 100 units.
TEST_F(PropsQueryTest, BoundsAreTheScaledCylinder) {
    // Prop 0: radius 50, top z -100, bottom 0; prop 1 twice that size.
    Import({PropsQueryProp(0, 0, 0), PropsQueryProp(0, 1000, 0, 2.0f)});
    Frame(words);
    const struct {
        const char* name;
        uint32_t prop;
        Coord3f origin;
        Coord3f direction;
        float dist;
        bool hit;
        // A miss leaves the distance as it was. A hit gives the length in the xy plane: the
        // slanted ray travels 250 units to (-50, 0, -100), but 150 is reported. From inside, the
        // entry point lies behind the origin and its distance is still positive, |-50 - 10| = 60,
        // even beyond the reach asked for.
        float out;  // *dist afterwards
    } cases[] = {
        {"through the side", 0, {-200, 0, -50}, {1, 0, 0}, 1000, true, 150},
        {"ending before the circle", 0, {-200, 0, -50}, {1, 0, 0}, 100, false, 100},
        {"above the top, across the circle", 0, {-200, 0, -150}, {1, 0, 0}, 1000, false, 1000},
        {"below the bottom", 0, {-200, 0, 10}, {1, 0, 0}, 1000, false, 1000},
        {"down through the top", 0, {-200, 0, -300}, {0.6f, 0, 0.8f}, 1000, true, 150},
        {"from inside: back to where the line entered", 0, {10, 0, -50}, {1, 0, 0}, 1000, true, 60},
        {"a distance of 0.05 is not tested", 0, {10, 0, -50}, {1, 0, 0}, 0.05f, false, 0.05f},
        {"0.1 is", 0, {10, 0, -50}, {1, 0, 0}, 0.1f, true, 60},
        {"straight down has no track in the plane", 0, {0, 0, -500}, {0, 0, 1}, 1000, false, 1000},
        {"scaled: radius 100, top -200", 1, {800, 0, -150}, {1, 0, 0}, 1000, true, 100},
        {"scaled: above its top", 1, {800, 0, -250}, {1, 0, 0}, 1000, false, 1000},
        {"an index from path data beyond the count",
         7,
         {-200, 0, -50},
         {1, 0, 0},
         1000,
         false,
         1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        float dist = c.dist;
        EXPECT_EQ(PropsIntersectBounds(props, c.prop, c.origin, c.direction, &dist), c.hit);
        EXPECT_NEAR(dist, c.out, 1e-3f);
    }
}

TEST_F(PropsQueryTest, ModelsAnswerOnlyForPropsOfTheLatestMainPass) {
    Import({PropsQueryProp(0, 0, 0), PropsQueryProp(0, 3000, 3000), PropsQueryProp(2, 0, 0)});
    // The ray starts at z 100 and runs towards -z, so it meets the triangle at z 0 after 100
    // units.
    const Coord3f origin{0, 0, 100}, down{0, 0, -1};
    float dist = 1000;
    EXPECT_FALSE(PropsIntersectModels(props, 0, origin, down, &dist)) << "no model yet";
    Frame(words);
    EXPECT_TRUE(PropsIntersectModels(props, 0, origin, down, &dist));
    EXPECT_NEAR(dist, 100.0f, 1e-3f);
    // The distance is both the reach and the result; without the reset the next query would only
    // reach as far as the last hit.
    dist = 1000;
    EXPECT_TRUE(PropsIntersectModels(props, 1, origin, down, &dist));
    dist = 1000;
    EXPECT_FALSE(PropsIntersectModels(props, 2, origin, down, &dist))
        << "its model file is missing";

    // The next view sees only the cell of prop 0 (cell (4, 3) at window
    // cell (24, 23): the camera's chunk is 2 on both axes).
    uint32_t one[100] = {};
    // Row 23 starts at word 23 * 2 = 46, and column 24 is bit 24 of that word.
    one[23 * 2] = 1u << 24;
    Frame(one);
    dist = 1000;
    EXPECT_TRUE(PropsIntersectModels(props, 0, origin, down, &dist));
    dist = 1000;
    EXPECT_FALSE(PropsIntersectModels(props, 1, origin, down, &dist)) << "not drawn in this pass";
    EXPECT_EQ(dist, 1000.0f);

    CLogCapture log;
    EXPECT_FALSE(PropsIntersectModels(props, 3, origin, down, &dist));
    // 0xFFFF is turned down without a log line, unlike index 3, so just one line is expected for
    // the two calls.
    EXPECT_FALSE(PropsIntersectModels(props, 0xFFFF, origin, down, &dist));
    EXPECT_EQ(log.DrainText(), std::vector<std::u16string>{
                                   u"PropsIntersectModels: prop 3 is not one of the 3 props; "
                                   u"not hit"});
}

// Both props stand at the same distance from their ray's start: 3000 - 1050 = 1950, where 1050 is
// the near face of the cube. A search that stopped at the first listed hit would pass one
// direction and fail the other.
TEST_F(PropsQueryTest, SegmentsKeepTheNearestLayerHit) {
    // Listed in cell order: the prop at x -1000 before the one at x 1000;
    // the third has no model file.
    Import({PropsQueryProp(0, 1000, 0), PropsQueryProp(1, -1000, 0), PropsQueryProp(2, 0, 0)});
    Frame(words);
    std::vector<uint32_t> order;
    for (const IProps::Prop* p : props->mainList)
        order.push_back(p->index);
    ASSERT_EQ(order.size(), 3u);
    // The two directions test different things only while this list order holds, so it is checked
    // before the cases.
    ASSERT_LT(std::find(order.begin(), order.end(), 1u), std::find(order.begin(), order.end(), 0u));
    const struct {
        const char* name;
        Coord3f origin;
        Coord3f direction;
        float reach;
        bool hit;
        float dist;
        uint32_t prop, layer;
    } cases[] = {
        {"towards -x: the nearer prop is listed last",
         {3000, 0, -50},
         {-1, 0, 0},
         5000,
         true,
         1950,
         0,
         1},
        {"towards +x: the nearer prop is listed first",
         {-3000, 0, -50},
         {1, 0, 0},
         5000,
         true,
         1950,
         1,
         2},
        {"above both", {-3000, 0, -150}, {1, 0, 0}, 5000, false, 5000, 0, 0},
        {"too short", {-3000, 0, -50}, {1, 0, 0}, 1000, false, 1000, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        float dist = c.reach;
        // The start value 9 shows that a miss writes 0 to both. Reported layers count from 1, so
        // box.mdl gives 1, deck.mdl gives 2, and 0 means no layer.
        uint32_t prop = 9, layer = 9;
        EXPECT_EQ(PropsIntersectSegment(props, c.origin, c.direction, &dist, &prop, &layer), c.hit);
        EXPECT_EQ(dist, c.dist);
        EXPECT_EQ(prop, c.prop);
        EXPECT_EQ(layer, c.layer);
    }
}

// Here layers count from 0, unlike the number PropsIntersectSegment reports: layer 1 is the cube
// of deck.mdl, whose top is at z -100.
TEST_F(PropsQueryTest, AltitudeOfALayerUnderAPoint) {
    Import({PropsQueryProp(1, 0, 0), PropsQueryProp(1, 3000, 0)});
    float altitude = 5;
    EXPECT_FALSE(PropsQueryAltitude(props, 0, 1, {0, 0, 0}, 0, &altitude)) << "no model";
    EXPECT_EQ(altitude, 0.0f);
    Frame(words);
    const struct {
        const char* name;
        uint32_t prop, layer;
        Coord3f point;
        bool found;
        float altitude;
    } cases[] = {
        {"the second layer's top", 0, 1, {10, 10, 0}, true, -100},
        {"beside the layer", 0, 1, {80, 0, 0}, false, 0},
        {"a layer the model lacks", 0, 2, {10, 10, 0}, false, 0},
        {"a layer number that wraps", 0, UINT32_MAX, {10, 10, 0}, false, 0},
        {"a prop beyond the count", 2, 0, {10, 10, 0}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset to 5 so that the 0 written on failure shows. As 0 could also be a real altitude,
        // the return value has to tell the two apart.
        altitude = 5;
        EXPECT_EQ(PropsQueryAltitude(props, c.prop, c.layer, c.point, 0, &altitude), c.found);
        EXPECT_EQ(altitude, c.altitude);
    }
}
