// Cluster model information over in-memory files on the recording device:
// shared textures by path and folder, the refusal of files that are not
// simple enough, and the cluster flags.
#include "Engine/Model/MdlCluster.h"

#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlLoad.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Model/MdlFakeArchive.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace MdlWriter;

// Builds a one-bone model with one material layer and the same triangle in each geoset. The
// defaults give a file the cluster call accepts; a second geoset or another texOp gives one it
// refuses.
Bytes MdlClusterFile(const std::u16string& texture, unsigned geosets = 1, uint8_t texOp = 4) {
    Skeleton s;
    s.bounds = {{0, 20, 40, 0}};
    BoneTrack track;
    track.translationTimes = {0};
    track.translations = {{0, 0, 0}};
    s.boneTracks = {track};
    s.sequences = {{7, 0, 1000}};
    Geometry g;
    LayeredMaterial m;
    m.flags = 0;
    m.layers = {Layer{}};
    m.layers[0].texPathIndex = 0;
    m.layers[0].texOp = texOp;  // file code 4: modulate
    g.layered = {m};
    for (unsigned i = 0; i < geosets; ++i) {
        Geoset tri;
        tri.indices = {0, 1, 2};
        tri.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        tri.groupLengths = {3};
        tri.groupTransformCounts = {1};
        // Each geoset has a single group bound to transform 0, the only bone in the skeleton.
        tri.transformIds = {0};
        g.geosets.push_back(tri);
    }
    return Container(MDL_RIFF_TYPE, {{MDL_CHUNK_GEOMETRY, ExpandedGeometry(g)},
                                     {MDL_CHUNK_SKELETON, ExpandedSkeleton(s)},
                                     {MDL_CHUNK_TEXTURE_PATHS, NameTable({texture})}});
}

class MdlClusterTest : public CGrRecordedDeviceTest {
protected:
    // Closes the handles the call handed out, then checks that no model instance outlived it. The
    // file cache is emptied before the base class tears down.
    void TearDown() override {
        // Names that failed leave a null geoset, and unused texture slots are null, so both loops
        // skip nulls.
        for (HGrGeoset geoset : geosets)
            if (geoset)
                HandleClose(HandleFrom(geoset));
        for (HGrTexture texture : textures)
            if (texture)
                HandleClose(HandleFrom(texture));
        EXPECT_EQ(ModelInstanceCount(), 0u);
        ModelFileCacheClear();
        CGrRecordedDeviceTest::TearDown();
    }
    // Sizes the result arrays to one slot per name and fills the index and texture slots with
    // values that are not valid results, so a slot the call leaves alone shows up in the
    // comparisons.
    void Run(const std::vector<const char16_t*>& names) {
        const size_t n = names.size();
        geosets.assign(n, nullptr);
        textures.assign(n, reinterpret_cast<HGrTexture>(1));  // every slot is written
        indices.assign(n, 99);
        flags.assign(n, 0);
        ModelGetClusterInfo(uint32_t(n), names.data(), geosets.data(), &textureCount,
                            indices.data(), textures.data(), flags.data());
    }

    CMdlFakeArchive m_files;
    CLogCapture m_log;
    std::vector<HGrGeoset> geosets;
    std::vector<HGrTexture> textures;
    std::vector<uint32_t> indices, flags;
    uint32_t textureCount = 0;
};

TEST_F(MdlClusterTest, SameTextureInOneFolderIsShared) {
    // The third name spells the folder in capitals, and it must still count as the same folder.
    for (const char16_t* name : {u"grass\\a.mdl", u"grass\\b.mdl", u"GRASS\\c.mdl"})
        m_files.PutPath(name, MdlClusterFile(u"blade.dds"));
    Run({u"grass\\a.mdl", u"grass\\b.mdl", u"GRASS\\c.mdl"});
    EXPECT_EQ(textureCount, 1u);
    // indices maps each name to a slot in textures. All three map to slot 0, so the slots from
    // textureCount on are null.
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 0, 0}));
    EXPECT_EQ(textures[1], nullptr);
    EXPECT_EQ(textures[2], nullptr);
    for (HGrGeoset geoset : geosets)
        EXPECT_NE(geoset, nullptr);
    EXPECT_EQ(flags[0] & MDL_CLUSTER_FLAG_TEXCOORDS, 0u);  // positions only
    // The geometries went with the call.
    EXPECT_FALSE(ModelFileIsCached(1, u"grass\\a.mdl"));
}

TEST_F(MdlClusterTest, OtherFoldersRefusalsAndMissingFiles) {
    m_files.PutPath(u"grass\\a.mdl", MdlClusterFile(u"blade.dds"));
    m_files.PutPath(u"rocks\\a.mdl", MdlClusterFile(u"blade.dds"));
    m_files.PutPath(u"rocks\\two.mdl", MdlClusterFile(u"blade.dds", 2));
    m_files.PutPath(u"rocks\\add.mdl", MdlClusterFile(u"blade.dds", 1, 1));
    // Empties the log first, so that the counts below see only lines from the call itself.
    m_log.DrainText();
    Run({u"grass\\a.mdl", u"rocks\\two.mdl", u"rocks\\a.mdl", u"missing.mdl", u"rocks\\add.mdl"});
    EXPECT_EQ(textureCount, 2u);
    // The texture path is the same in both folders, yet each folder gets its own texture. The
    // refused rocks\two.mdl takes no slot, so rocks\a.mdl gets index 1. Failed names also report
    // 0, so only a null geoset tells them from users of the first texture.
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 0, 1, 0, 0}));
    EXPECT_NE(geosets[0], nullptr);
    EXPECT_EQ(geosets[1], nullptr);
    EXPECT_NE(geosets[2], nullptr);
    EXPECT_EQ(geosets[3], nullptr);
    EXPECT_EQ(geosets[4], nullptr);
    unsigned refused = 0, culling = 0;
    for (const std::u16string& line : m_log.DrainText()) {
        // Each comparison adds 1 or 0, so the sums count the matching lines.
        refused += line.find(u"GetClusterInfo failed on") != std::u16string::npos;
        culling += line.find(u"GR_MATERIAL_DISABLE_CULLING") != std::u16string::npos;
    }
    // Three names end without a geoset, but only two lines carry this message.
    EXPECT_EQ(refused, 2u);
    EXPECT_EQ(culling, 2u);
}

}  // namespace
