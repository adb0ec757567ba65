// The model preload cache over a real archive on the recording device: what
// is not preloaded, completion once the read is done, the least recently
// used eviction past the idle bound, and the test seam.
#include "Engine/Model/MdlPreload.h"

#include "Engine/Model/MdlInstance.h"
#include "Engine/Model/MdlLoad.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/Model/MdlFakeArchive.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"
#include "tests/TestUtil/Model/PreloadLog.h"
#include "tests/TestUtil/Model/UiModelFiles.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace MdlWriter;

Bytes MdlPreloadFile() {
    Skeleton s;
    s.bounds = {{0, 20, 40, 0}};
    BoneTrack track;
    track.translationTimes = {0};
    track.translations = {{0, 0, 0}};
    s.boneTracks = {track};
    s.sequences = {{7, 0, 1000}};
    Geometry g;
    LayeredMaterial m;
    m.layers = {Layer{}};
    m.layers[0].texPathIndex = 0;
    g.layered = {m};
    Geoset quad;
    quad.indices = {0, 1, 2};
    quad.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    quad.groupLengths = {3};
    quad.groupTransformCounts = {1};
    quad.transformIds = {0};
    g.geosets = {quad};
    return Container(MDL_RIFF_TYPE, {{MDL_CHUNK_GEOMETRY, ExpandedGeometry(g)},
                                     {MDL_CHUNK_SKELETON, ExpandedSkeleton(s)},
                                     {MDL_CHUNK_TEXTURE_PATHS, NameTable({u"a.tex"})}});
}

class MdlPreloadTest : public CGrRecordedDeviceTest {
protected:
    void TearDown() override {
        ModelPreloadShutdown();
        EXPECT_EQ(ModelPreloadCount(nullptr), 0u);
        EXPECT_EQ(ModelInstanceCount(), 0u);
        ModelFileCacheClear();
        MdlTexShutdown();
        CGrRecordedDeviceTest::TearDown();
    }
    static std::u16string Id(uint32_t fileId) {
        return CMdlFakeArchive::IdPath(fileId);
    }
    // Asks until the archive has read the stream (bounded; reads are quick).
    static uint32_t PreloadReady(uint32_t fileId) {
        for (int i = 0; i < 1000000; ++i) {
            if (ModelPreload(Id(fileId).c_str()))
                return 1;
            std::this_thread::yield();
        }
        return 0;
    }

    CUiModelArchive m_archive;
};

TEST_F(MdlPreloadTest, OnlyArchiveFilesWithAnExpandedStreamArePreloaded) {
    EXPECT_EQ(ModelPreload(u"art\\tree.mdl"), 1u);
    EXPECT_EQ(ModelPreload(Id(700).c_str()), 1u);  // no stream 2 yet
    EXPECT_EQ(ModelPreloadCount(nullptr), 0u);

    m_archive.Put(701, MDL_STREAM_EXPANDED, MdlPreloadFile());
    ASSERT_EQ(PreloadReady(701), 1u);
    uint32_t pending = 9;
    EXPECT_EQ(ModelPreloadCount(&pending), 1u);
    EXPECT_EQ(pending, 0u);
    EXPECT_EQ(ModelInstanceCount(), 1u);
    EXPECT_TRUE(ModelFileIsCached(1, Id(701).c_str()));
    // The shutdown's closing of the model leaves its records for the unused list.
    ModelKeepResources(1);
    ModelPreloadShutdown();
    EXPECT_TRUE(ModelRecordIsUnused(1, Id(701).c_str()));
    ModelKeepResources(0);
    ModelDestroyUnused();
}

TEST_F(MdlPreloadTest, OldestReadyEntriesAreEvictedPastTheBound) {
    // A new entry updates first, so the bound is passed by one at most.
    const uint32_t total = MDL_PRELOAD_IDLE_ENTRIES + 1;
    for (uint32_t i = 0; i < total; ++i) {
        m_archive.Put(800 + i, MDL_STREAM_EXPANDED, MdlPreloadFile());
        ASSERT_EQ(PreloadReady(800 + i), 1u) << i;
    }
    EXPECT_EQ(ModelPreloadCount(nullptr), total);
    // Asked again, the first becomes the newest.
    EXPECT_EQ(ModelPreload(Id(800).c_str()), 1u);
    ModelPreloadUpdate();
    EXPECT_EQ(ModelPreloadCount(nullptr), MDL_PRELOAD_IDLE_ENTRIES);
    EXPECT_EQ(ModelInstanceCount(), MDL_PRELOAD_IDLE_ENTRIES);
    // 801 went: its records wait on the unused list.
    EXPECT_FALSE(ModelRecordIsUnused(1, Id(800).c_str()));
    EXPECT_TRUE(ModelRecordIsUnused(1, Id(801).c_str()));
    EXPECT_FALSE(ModelRecordIsUnused(1, Id(802).c_str()));
    // The next new entry evicts the oldest again before it is counted.
    m_archive.Put(900, MDL_STREAM_EXPANDED, MdlPreloadFile());
    ASSERT_EQ(PreloadReady(900), 1u);
    EXPECT_EQ(ModelPreloadCount(nullptr), MDL_PRELOAD_IDLE_ENTRIES + 1);
    ModelPreload(Id(901).c_str());  // no stream: nothing made, nothing evicted
    EXPECT_FALSE(ModelRecordIsUnused(1, Id(803).c_str()));
}

TEST_F(MdlPreloadTest, AnInstalledProcedureTakesTheRequests) {
    CModelPreloadLog log;
    m_archive.Put(900, MDL_STREAM_EXPANDED, MdlPreloadFile());
    EXPECT_EQ(ModelPreload(Id(900).c_str()), 1u);
    EXPECT_EQ(log.Take(), std::vector<uint32_t>{900});
    EXPECT_EQ(ModelPreloadCount(nullptr), 0u);
}

}  // namespace
