// The model system's record for the map world: the map's calls reach real
// model instances once it is installed, and answer "no model" for what the
// record leaves out.
#include "Engine/Model/ModelServices.h"

#include "Engine/Gr/GrModel.h"
#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlLoad.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/Model/MdlFakeArchive.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"

#include <gtest/gtest.h>

namespace {

using namespace MdlWriter;

class MdlServiceRecordTest : public CGrRecordedDeviceTest {
protected:
    void SetUp() override {
        CGrRecordedDeviceTest::SetUp();
        ModelInstallServices();
    }
    void TearDown() override {
        ModelSetServices(nullptr);
        ModelFileCacheClear();
        MdlTexShutdown();
        CGrRecordedDeviceTest::TearDown();
    }
    CMdlFakeArchive m_files;
};

TEST_F(MdlServiceRecordTest, MapCallsReachRealModels) {
    Skeleton s;
    s.bounds = {{0, 20, 40, 0}};
    BoneTrack track;
    track.translationTimes = {0};
    track.translations = {{0, 0, 0}};
    s.boneTracks = {track};
    s.sequences = {{7, 0, 1000}};
    Geometry g;
    g.classFlags = 0x40;
    LayeredMaterial m;
    m.layers = {Layer{}};
    m.layers[0].texPathIndex = 0;
    g.layered = {m};
    Geoset tri;
    tri.indices = {0, 1, 2};
    tri.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    tri.groupLengths = {3};
    tri.groupTransformCounts = {1};
    tri.transformIds = {0};
    g.geosets = {tri};
    m_files.PutPath(u"prop.mdl",
                    Container(MDL_RIFF_TYPE, {{MDL_CHUNK_GEOMETRY, ExpandedGeometry(g)},
                                              {MDL_CHUNK_SKELETON, ExpandedSkeleton(s)},
                                              {MDL_CHUNK_TEXTURE_PATHS, NameTable({u"a.tex"})}}));
    HModel model = ModelCreate(u"prop.mdl", Coord3f{1, 2, 3}, 0, nullptr);
    ASSERT_TRUE(model);
    EXPECT_EQ(ModelGetFileFlags(model), 0x40u);
    float radius = 0, upper = 0, lower = 0;
    ModelGetBounds(model, 0, &radius, &upper, &lower);
    EXPECT_EQ(upper, 40);
    ModelSetSortGroup(model, 3);
    EXPECT_EQ(IGrModelFromHandle(MdlModelFromHandle(model)->m_grModel)->m_sortGroup, 3u);
    ModelSetOpacity(model, 10);
    EXPECT_EQ(MdlModelFromHandle(model)->m_targetOpacity, 10u);
    ModelSetTextureViewMode(model, 2);
    EXPECT_EQ(MdlModelFromHandle(model)->m_opaqueSet->key, MDLTEX_KEY_FLAT_VIEW);
    // The prop layer's display modes: an effect model (kind 7, the bounds
    // cylinder) drawn in the model's sort group.
    ModelSetEffectView(model, 7);
    HGrModel effect = MdlModelFromHandle(model)->m_grEffectModel;
    ASSERT_TRUE(effect);
    EXPECT_EQ(IGrModelFromHandle(effect)->m_sortGroup, 3u);
    // A model colour (the composite's emblem tint) lands in the model's parameter.
    const float tint[4] = {0.25f, 0.5f, 0.75f, 0.0f};
    ModelSetColor(model, 3, tint);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(MdlModelFromHandle(model)->m_params[3][i], tint[i]) << i;
    HandleClose(HandleFrom(model));
    EXPECT_EQ(ModelInstanceCount(), 0u);
}

}  // namespace
