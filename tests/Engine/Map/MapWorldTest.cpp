// The map world's own prop procedures on the current map: props reached by
// key, colour transforms, and team colouring through the prop's texture
// callback with the team token as its user data.
#include "Engine/Map/MapWorld.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/Props/Props.h"
#include "tests/TestUtil/Map/PropsChunkWriter.h"
#include "tests/TestUtil/Model/ModelFake.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct MapWorldTeamCall {
    HGrTexture texture;
    uint32_t token;
    bool emblem;
};
std::vector<MapWorldTeamCall> s_mapWorldTeamCalls;

void MapWorldTestTeamColor(HGrTexture texture, uint32_t token, bool emblem) {
    s_mapWorldTeamCalls.push_back({texture, token, emblem});
}

class MapWorldTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_props = PropContextCreate(PROP_CONTEXT_NO_OBJECTS | PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_props);
        ASSERT_TRUE(MapCreate(MAP_NULL_FILE_NAME, nullptr, nullptr, 0));
        // Three props without models; prop 1 has key 77.
        MapData* map = MapGetCurrentData();
        PropsChunk::Bloat chunk;
        chunk.props.resize(3);
        chunk.keys = {{77, 1}};
        const PropsChunk::Bytes bytes = chunk.Build();
        IProps* props =
            PropsImport(map->params, uint32_t(bytes.size()), bytes.data(), u"a.mdl\0", false);
        ASSERT_NE(props, nullptr);
        PropsDestroy(map->props);
        map->props = props;
        s_mapWorldTeamCalls.clear();
    }
    void TearDown() override {
        MapDestroy();
        GrLightShutdown();
        PropContextSet(nullptr);
        PropContextDestroy(m_props);
    }
    IProps* Props() const {
        return MapGetCurrentData()->props;
    }

    PropContext* m_props = nullptr;
    CModelFake m_modelFake;
};

TEST_F(MapWorldTest, ColourTransformsReachThePropByKey) {
    const float warm[5] = {1.0f, 0.5f, 0.25f, 2.0f, -1.0f};
    MapPropSetColor(78, warm);  // no such key: nothing
    EXPECT_EQ(Props()->colors.Count(), 1u);
    MapPropSetColor(77, warm);
    EXPECT_EQ(Props()->propArray[1]->colorIndex, 1u);
    EXPECT_EQ(Props()->propArray[0]->colorIndex, 0u);
}

TEST_F(MapWorldTest, TeamColouringCallsTheProcedureWithTheToken) {
    MapPropSetTeamColoring(77, 0x45, MapWorldTestTeamColor);
    const uint32_t index = Props()->propArray[1]->callbackIndex;
    ASSERT_NE(index, 0u);
    const PropTextureCallback& entry = Props()->callbacks[index];
    EXPECT_EQ(entry.userData, 0x45u);
    ASSERT_NE(entry.callback, nullptr);
    // The props call it on each texture; the second blit texture takes the emblem.
    entry.callback(nullptr, entry.userData, true);
    entry.callback(nullptr, entry.userData, false);
    ASSERT_EQ(s_mapWorldTeamCalls.size(), 2u);
    EXPECT_EQ(s_mapWorldTeamCalls[0].token, 0x45u);
    EXPECT_TRUE(s_mapWorldTeamCalls[0].emblem);
    EXPECT_FALSE(s_mapWorldTeamCalls[1].emblem);
    // Token 0 removes it.
    MapPropSetTeamColoring(77, 0, nullptr);
    EXPECT_EQ(Props()->propArray[1]->callbackIndex, 0u);
}

}  // namespace
