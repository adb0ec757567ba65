// The map's cube-map queries and the terrain's lookup that MapCreate
// installs: the nearest sample of the current map, the grey fallback of a
// map without samples, the map-wide cube map, and no lookup once the map
// is destroyed.
#include "Base/Os/Io.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Map/CubeMap/CubeMap.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/Gr/TextureFiles.h"
#include "tests/TestUtil/Map/WaterChunkWriter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Gives each test a current map created on the recorded device, with a property context set
// beforehand. TearDown undoes this in reverse order.
class MapCubeMapLookupTest : public CGrRecordedDeviceTest {
protected:
    void SetUp() override {
        CGrRecordedDeviceTest::SetUp();
        m_props = PropContextCreate(PROP_CONTEXT_NO_OBJECTS | PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_props);
        // If this fails, gtest skips the test body but still runs TearDown.
        ASSERT_TRUE(MapCreate(MAP_NULL_FILE_NAME, nullptr, nullptr, 0));
    }
    void TearDown() override {
        // The test below has already destroyed the map when it gets here, so this call must also
        // work with no current map.
        MapDestroy();
        PropContextSet(nullptr);
        PropContextDestroy(m_props);
        IoShutdown();
        CGrRecordedDeviceTest::TearDown();
    }
    PropContext* m_props = nullptr;
};

// Six faces of 4 x 4 texels, all in one colour.
std::vector<uint8_t> MapCubeLookupDds(uint32_t argb) {
    return DdsCubeFile(4, std::vector<uint32_t>(6 * 16, argb));
}

TEST_F(MapCubeMapLookupTest, TheTerrainFindsTheCurrentMapsNearestCubeMap) {
    const TrnCubeMapProc lookup = TrnTexGetCubeMapProc();
    ASSERT_NE(lookup, nullptr) << "installed by MapCreate";
    // The default map places none: the grey fallback.
    const HGrTextureCube grey = MapFindCubeMap(Coord3f{0.0f, 0.0f, 0.0f});
    ASSERT_NE(grey, nullptr);
    EXPECT_EQ(HandleFrom(lookup(Coord3f{500.0f, 0.0f, 0.0f})), HandleFrom(grey));
    EXPECT_EQ(MapGetGlobalCubeMap(1), nullptr);

    MapData* map = MapGetCurrentData();
    // Swaps the cube maps inside the current map. The lookup pointer fetched earlier needs no
    // refresh, as it consults the current map on each call.
    CubeMapDestroy(map->cubeMap);
    const std::vector<uint8_t> chunk = CubeMapChunk::Build({
        {0.0f, 0.0f, 0.0f, CUBE_MAP_FLAG_GLOBAL, MapCubeLookupDds(0xff102030)},
        {1000.0f, 0.0f, 0.0f, 0, MapCubeLookupDds(0xff405060)},
    });
    map->cubeMap = CubeMapImport(uint32_t(chunk.size()), chunk.data(), nullptr);
    ASSERT_NE(map->cubeMap, nullptr);
    const HGrTextureCube first = map->cubeMap->samples[0].texture;
    const HGrTextureCube second = map->cubeMap->samples[1].texture;
    // 900 lies 100 away from the sample at 1000 and 900 away from the one at the origin. The next
    // query mirrors this.
    EXPECT_EQ(HandleFrom(lookup(Coord3f{900.0f, 0.0f, 0.0f})), HandleFrom(second));
    EXPECT_EQ(HandleFrom(lookup(Coord3f{100.0f, 0.0f, 0.0f})), HandleFrom(first));
    HGrTextureCube global = MapGetGlobalCubeMap(1);
    EXPECT_NE(global, nullptr) << "the first sample is the map-wide one";
    // The map-wide cube map is closed by its caller here, whereas the handles from the
    // nearest-sample queries are not.
    HandleClose(HandleFrom(global));

    MapDestroy();
    EXPECT_EQ(TrnTexGetCubeMapProc(), nullptr) << "no map: no shiny chunk";
    EXPECT_EQ(MapFindCubeMap(Coord3f{0.0f, 0.0f, 0.0f}), nullptr);
}

}  // namespace
