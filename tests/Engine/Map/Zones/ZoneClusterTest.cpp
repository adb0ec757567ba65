// The clusters' material choice on the recorded device: the one-layer atlas
// material without the program capabilities or without a light texture,
// the stored program material where the device takes it, and the program
// material validated at most once per zone map, both naming the light
// texture's transform; and the clusters' fade at both details.
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrStoredMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Map/Zones/ZoneMap.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/Gr/GrSceneObjects.h"

#include <gtest/gtest.h>

namespace {

const MapRectF kZoneClusterWorld{-6144.0f, -6144.0f, 6144.0f, 6144.0f};
constexpr uint32_t kZoneClusterTestPrograms = 0x2000000 | 0x8000;
constexpr uint32_t kZoneClusterTestNoStored = 0x200;

class ZoneClusterTest : public CGrRecordedDeviceTest {
protected:
    void SetUp() override {
        CGrRecordedDeviceTest::SetUp();
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        atlas = scene.Keep(GrTextureCreateEmpty(GR_FORMAT_ARGB8888, {64, 64}, 0, 0));
        light = scene.Keep(GrTextureCreateEmpty(GR_FORMAT_ARGB8888, {32, 32}, 0, 0));
    }
    void TearDown() override {
        scene.CloseAll();
        CGrRecordedDeviceTest::TearDown();
    }
    void Caps(uint32_t caps) {
        GrDeviceSetModeMetric(m_device, GR_MODE_WINDOWED, GR_METRIC_CAPS, caps);
    }
    // The material's flags on the cluster, the material closed. A material
    // of the light texture reads it through the model's texture transform 0
    // (the programs' grTexTrans0); the one-layer atlas material through none.
    uint8_t Choose(HGrTexture withLight, bool second) {
        ZoneCluster cluster{};
        HGrMaterial material = ZoneClusterMaterial(&map, atlas, withLight, &cluster, second);
        EXPECT_NE(material, nullptr);
        if (material) {
            const bool lit = cluster.flags & ZONE_CLUSTER_MULTITEXTURED;
            EXPECT_EQ(GrMaterialGetTexTransformRange(material), lit ? 1u : 0u)
                << "the light texture's transform";
            HandleClose(HandleFrom(material));
        }
        return cluster.flags;
    }

    CGrSceneObjects scene;
    HGrTexture atlas = nullptr;
    HGrTexture light = nullptr;
    CZoneMap map{kZoneClusterWorld, 0, 1, false};
};

}  // namespace

TEST_F(ZoneClusterTest, WithoutProgramsOrLightOneLayer) {
    const struct {
        uint32_t caps;
        bool light;
    } cases[] = {{0, false}, {0, true}, {kZoneClusterTestPrograms, false}};
    for (const auto& c : cases) {
        Caps(c.caps);
        EXPECT_EQ(Choose(c.light ? light : nullptr, true), 0) << c.caps << " " << c.light;
    }
    EXPECT_EQ(map.materialState, GR_PROGRAM_UNCHECKED) << "nothing was validated";
}

TEST_F(ZoneClusterTest, StoredProgramMaterialWhereTheDeviceTakesIt) {
    Caps(kZoneClusterTestPrograms);
    EXPECT_EQ(Choose(light, false), ZONE_CLUSTER_MULTITEXTURED);
    EXPECT_EQ(Choose(light, true), ZONE_CLUSTER_MULTITEXTURED | ZONE_CLUSTER_SECOND_PROGRAM);
    EXPECT_EQ(map.materialState, GR_PROGRAM_UNCHECKED) << "stored materials need no gate";
}

TEST_F(ZoneClusterTest, TheProgramMaterialIsValidatedOnce) {
    Caps(kZoneClusterTestPrograms | kZoneClusterTestNoStored);
    const uint8_t first = Choose(light, true);
    const uint32_t state = map.materialState;
    EXPECT_NE(state, GR_PROGRAM_UNCHECKED);
    EXPECT_EQ(first != 0, state == GR_PROGRAM_VALIDATED);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(Choose(light, true), first);
    EXPECT_EQ(map.materialState, state);
    map.materialState = 0;  // refused once: never tried again
    EXPECT_EQ(Choose(light, true), 0);
    EXPECT_EQ(map.materialState, 0u);
}

TEST(ZoneClusterFade, OpaqueNearFadingToTheLevelZeroFarDistance) {
    const struct {
        uint32_t detail;
        float d;
        int alpha;
    } cases[] = {{1, 0, 255},  {1, 1440, 255}, {1, 1824, 128}, {1, 2208, 0},
                 {1, 3000, 0}, {2, 7200, 255}, {2, 7584, 128}, {2, 7968, 0}};
    for (const auto& c : cases) {
        CZoneMap map(kZoneClusterWorld, 0, c.detail, false);
        map.position = {c.d, 0, 0};
        ZoneCluster cluster{};
        cluster.alpha = 7;
        ZoneClusterUpdateOpacity(map, &cluster);
        EXPECT_EQ(cluster.alpha, c.alpha) << c.detail << " " << c.d;
    }
}
