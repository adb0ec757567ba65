// The seed corpus of the collision stream readers' fuzz target
// (fuzz/corpus/ModelCollisionFuzz) is what the test writer makes; with
// VH_UPDATE_GOLDEN set this test writes it.
#include "Engine/Model/MdlInterface.h"

#include "tests/TestUtil/FuzzCorpus.h"
#include "tests/TestUtil/Model/MdlFileWriter.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// Builds a map from seed name to the bytes of one model file, which both tests below use. One test
// hands the whole map to the corpus check. The other looks up two seeds by name and reads them
// back, so the counts and codes it expects must change together with the chunks built here.
std::map<std::string, MdlWriter::Bytes> MdlCollisionSeeds() {
    using namespace MdlWriter;
    // The braces zero all 16 bytes, so only the first byte differs from zero.
    std::array<uint8_t, 16> record{};
    record[0] = 1;
    const Bytes full = Container(
        MDL_RIFF_TYPE,
        {{MDL_CHUNK_COLLISION_HEADER, CollisionHeaderChunk(0x20, 0x40)},
         {MDL_CHUNK_COLLISION, CollisionChunk({record, record})},
         {MDL_CHUNK_BOUNDS, BoundsChunk({{0, 20, 40, 0}, {2, 10, 5, 1}})},
         {MDL_CHUNK_PLANE_GROUPS,
          PlaneGroupChunk({{0, {{0, 0, 1, 2}}}, {3, {{1, 0, 0, 0}, {0, 1, 0, 4}}}, {4, {}}})}});
    return {
        {"full", full},
        {"planes-only", Container(MDL_RIFF_TYPE, {{MDL_CHUNK_PLANE_GROUPS,
                                                   PlaneGroupChunk({{2, {{0, 0, 1, 0}}}})}})},
        {"empty", {}},
        // Chunks of no records: nothing to copy (the copy once wrote through
        // the empty arrays' null storage; found by ModelCollisionFuzz).
        {"no-records",
         Container(MDL_RIFF_TYPE, {{MDL_CHUNK_COLLISION, CollisionChunk({})},
                                   {MDL_CHUNK_BOUNDS, BoundsChunk({})},
                                   {MDL_CHUNK_PLANE_GROUPS, PlaneGroupChunk({{1, {}}})}})},
    };
}

TEST(MdlCollisionSeeds, CorpusIsTheWritersOutput) {
    FuzzCorpusCheckSeeds("ModelCollisionFuzz", MdlCollisionSeeds());
}

TEST(MdlCollisionSeeds, FullSeedReadsEverything) {
    // Copied by value because the map is a temporary; a reference into it would dangle after this
    // statement.
    const MdlWriter::Bytes full = MdlCollisionSeeds().at("full");
    uint32_t skeletonClass = 0, geometryClass = 0;
    TArray<ModelCollisionPoint> records;
    TArray<ModelCollisionShape> cylinders;
    TArray<uint32_t> kinds, counts;
    TArray<ModelPlane> planes;
    MdlReadCollisionBytes(full.data(), uint32_t(full.size()), &skeletonClass, &geometryClass,
                          &records, &cylinders, &kinds, &counts, &planes);
    EXPECT_EQ(skeletonClass, 0x40u);
    EXPECT_EQ(records.Count(), 2u);
    EXPECT_EQ(cylinders.Count(), 2u);
    // The group codes written as 0, 3 and 4 are read back as kinds 12, 4 and 8, in file order. The
    // last group has no planes and still yields a kind.
    EXPECT_EQ(std::vector<uint32_t>(kinds.begin(), kinds.end()), (std::vector<uint32_t>{12, 4, 8}));
    // Planes of all groups go into one array: 1 + 2 + 0 = 3.
    EXPECT_EQ(planes.Count(), 3u);

    const MdlWriter::Bytes none = MdlCollisionSeeds().at("no-records");
    TArray<ModelCollisionPoint> noRecords;
    TArray<ModelCollisionShape> noCylinders;
    TArray<uint32_t> oneKind, oneCount;
    TArray<ModelPlane> noPlanes;
    // This seed has no collision header chunk, so null is passed for both class outputs.
    MdlReadCollisionBytes(none.data(), uint32_t(none.size()), nullptr, nullptr, &noRecords,
                          &noCylinders, &oneKind, &oneCount, &noPlanes);
    EXPECT_EQ(noRecords.Count() + noCylinders.Count() + noPlanes.Count(), 0u);
    // The single group holds no planes, yet its kind is still listed.
    EXPECT_EQ(oneKind.Count(), 1u);
}

}  // namespace
