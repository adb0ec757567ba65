// The stage converter and the re-bloat into the archive: chunks moved to the
// target stage (copied when their converter writes nothing), absent kinds,
// dependency lists, progress, failures that write nothing, the generation
// mark, and stream 1 of a throw-away archive.
#include "Engine/Map/MapBloat.h"

#include "Base/Rtl/Riff.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Map/MapLight.h"
#include "Engine/Map/Props/Props.h"
#include "tests/TestUtil/IoFault.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Map/MapFileBuilder.h"
#include "tests/TestUtil/Model/ModelFake.h"
#include "tests/TestUtil/Model/UiModelFiles.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace MapFile;
using namespace std::string_literals;

namespace {

using Chunks = std::map<uint32_t, Bytes>;

// Every chunk of a container, by id.
Chunks Read(const TArray<uint8_t>& file) {
    // Chunks follow a five-byte file header whose last byte is the type. Each has an id and a
    // size, four bytes apiece, and then its data. The walk ends when fewer than eight bytes
    // remain, and a repeated id would keep only its last chunk.
    Chunks out;
    const uint8_t* p = file.Ptr() + 5;
    const uint8_t* end = file.Ptr() + file.Count();
    while (end - p >= 8) {
        uint32_t id = MsGetU32(p), size = MsGetU32(p + 4);
        out[id] = Bytes(p + 8, p + 8 + size);
        p += 8 + size;
    }
    return out;
}

// A strip client map: header, parameters, water, and the kinds asked.
CBuilder StripMap(uint32_t stage = 1) {
    // The stage becomes the top digit of a chunk id and the kind sits in the low ones: water is
    // 0x00000006 raw, 0x10000006 stripped and 0x20000006 bloated. A dependency list adds
    // 0x01000000, as in 0x21000006.
    CBuilder b;
    b.Chunk(HEADER, Header(), stage)
        .Chunk(PARAMS, ParamsChunks(2, 2), stage)
        .Chunk(WATER, {9, 8, 7, 6}, stage);
    return b;
}

// Holds what a conversion needs around it: the output array, the captured log and the fake model
// files. A test that converts more than once empties the output itself between the runs.
class MapBloatTest : public ::testing::Test {
protected:
    void TearDown() override {
        GrLightShutdown();
    }
    bool Convert(const Bytes& file, uint32_t type = MAP_TYPE_CLIENT,
                 uint32_t stage = MAP_STAGE_BLOAT) {
        // A progress object without a callback; the tests that listen to progress build their own
        // and call MapDataConvert directly.
        MsProgress progress(nullptr, 0);
        return MapDataConvert(u"test.map", uint32_t(file.size()), file.data(), type, stage,
                              &progress, &output);
    }

    TArray<uint8_t> output;
    CLogCapture log;
    CModelFake models;
};

}  // namespace

TEST_F(MapBloatTest, StripBecomesBloatWithCopiesAndTheGenerationMark) {
    ASSERT_TRUE(Convert(StripMap().Build()));
    Chunks chunks = Read(output);
    EXPECT_EQ(chunks[0x20000006], (Bytes{9, 8, 7, 6}));
    EXPECT_EQ(chunks[0x2000000c], ParamsChunks(2, 2));
    EXPECT_EQ(chunks.count(0x20000002), 0u) << "absent terrain: the load creates it";
    EXPECT_EQ(chunks.count(0x10000006), 0u) << "no source stage chunk is kept";
    // The mark is the generation as a four-byte little-endian number.
    EXPECT_EQ(chunks[MAP_GENERATION_CHUNK], (Bytes{MAP_CLIENT_BLOAT_GENERATION, 0, 0, 0}));
    EXPECT_EQ(output.Ptr()[4], RIFF_TYPE_MAP_CLIENT);
    EXPECT_TRUE(MapBloatIsCurrent(output.Count(), output.Ptr()));

    // The loader takes the bloat and ignores the mark.
    MapData* map =
        MapDataLoad(MAP_TYPE_CLIENT, u"test.map", nullptr, output.Count(), output.Ptr(), nullptr);
    ASSERT_NE(map, nullptr);
    MapDataDestroy(map);
}

TEST_F(MapBloatTest, RawStaysRawAndDependencyListsMoveToTheTargetStage) {
    // The editor's own kinds have no default: an edit map brings them.
    ASSERT_TRUE(Convert(StripMap(0).Chunk(1, {5}, 0).Chunk(13, {6}, 0).Build(), MAP_TYPE_EDIT,
                        MAP_STAGE_RAW));
    Chunks chunks = Read(output);
    EXPECT_EQ(chunks[0x00000006], (Bytes{9, 8, 7, 6}));
    EXPECT_EQ(chunks.count(MAP_GENERATION_CHUNK), 0u);

    // Cleared so that the second conversion's chunks are not read behind those of the first.
    output.Trim(0);
    // Water has no converter, Terrain comes only as a dependency list.
    Bytes file =
        StripMap().Depends(WATER, {u"a.tex", u"b.tex"}, 1).Depends(TERRAIN, {u"t.tex"}, 1).Build();
    ASSERT_TRUE(Convert(file));
    chunks = Read(output);
    EXPECT_EQ(chunks[0x21000006], Names({u"a.tex", u"b.tex"}));
    EXPECT_EQ(chunks[0x21000002], Names({u"t.tex"}));
    // A dependency list alone is moved over but brings no data chunk into being for its kind.
    EXPECT_EQ(chunks.count(0x20000002), 0u);
}

TEST_F(MapBloatTest, TranslationReplacesEveryDependencyName) {
    Bytes file = StripMap().Depends(WATER, {u"a", u"bb"}, 1).Build();
    MsProgress progress(nullptr, 0);
    // The translator captures nothing and counts through the user pointer, so the test also shows
    // that the pointer is passed on. The bound i + 2 keeps room for the added mark and the
    // terminator.
    auto upper = [](const char16_t* name, unsigned capacity, char16_t* result,
                    void* param) -> const char16_t* {
        ++*static_cast<int*>(param);
        unsigned i = 0;
        for (; name[i] && i + 2 < capacity; ++i)
            result[i] = char16_t(name[i] - u'a' + u'A');
        result[i] = u'!';
        result[i + 1] = 0;
        return result;
    };
    int calls = 0;
    ASSERT_TRUE(MapDataConvert(u"test.map", uint32_t(file.size()), file.data(), MAP_TYPE_CLIENT,
                               MAP_STAGE_BLOAT, &progress, &output, upper, &calls));
    EXPECT_EQ(calls, 2);
    // Each name grows by one character, so the list has to be rebuilt at its new length and cannot
    // be patched in place.
    EXPECT_EQ(Read(output)[0x21000006], Names({u"A!", u"BB!"}));
}

TEST_F(MapBloatTest, ProgressMovesOneShareAChunkAndHalvesTerrain) {
    // Static because the callback captures nothing, and cleared because a static would keep values
    // when the test is repeated in one process.
    static std::vector<float> heard;
    heard.clear();
    Bytes file =
        StripMap().Chunk(TERRAIN, TrnData::Strip::Make(2, 2, 1, nullptr).Build(), 1).Build();
    MsProgress progress([](uint32_t, float value) { heard.push_back(value); }, 0);
    ASSERT_TRUE(MapDataConvert(u"test.map", uint32_t(file.size()), file.data(), MAP_TYPE_CLIENT,
                               MAP_STAGE_BLOAT, &progress, &output));
    // Header, parameters, props, zones, collision, cube map, then terrain:
    // its bloat's eleven steps, the end of its half, the import's eleven
    // steps and the end of the other half.
    ASSERT_GE(heard.size(), 6u + 24u);
    EXPECT_FLOAT_EQ(heard[2], 3.0f / 19);
    // Six of nineteen shares are done, and the first step is 0.04 of terrain's first half share:
    // 6.02 / 19. The bloat's steps fill entries 6 to 16, so its end is entry 17; the import fills
    // 18 to 28 and ends at 29.
    EXPECT_FLOAT_EQ(heard[6], (6.0f + 0.5f * 0.04f) / 19) << "the terrain bloat's first step";
    EXPECT_FLOAT_EQ(heard[6 + 11], 6.5f / 19) << "terrain after its bloat";
    EXPECT_FLOAT_EQ(heard[6 + 23], 7.0f / 19) << "terrain after its re-import";
    EXPECT_FLOAT_EQ(heard.back(), 1.0f);
}

TEST_F(MapBloatTest, FailuresWriteNothingAndNameTheChunk) {
    struct Case {
        const char* what;
        Bytes file;
        const char16_t* line;
    };
    Bytes notMap = {1, 2, 3, 4, 5, 6};
    // The dependency list of two bytes is too short to be read as a list, and the last file is
    // refused for its container type before any chunk counts.
    const Case cases[] = {
        {"no parameters", CBuilder().Chunk(HEADER, Header(), 1).Build(),
         u"Map 'test.map' missing chunk 'Map Parameters Stripped Data'"},
        {"bad dependency list", StripMap().Chunk(WATER, {1, 2}, 1, 1).Build(),
         u"Map 'test.map' corrupt chunk 'Water Stripped Dependencies'"},
        {"bad parameters", CBuilder().Chunk(HEADER, Header(), 1).Chunk(PARAMS, {1}, 1).Build(),
         u"Map 'test.map' corrupt chunk 'Map Parameters Stripped Data'"},
        {"not a map", CBuilder(4).Build(), u"Map 'test.map' is not a valid riff type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        output.Trim(0);
        // The one byte put in beforehand must be the only one afterwards, so a failure may not
        // leave part of a file behind.
        output.Add(42);
        // Drops the lines of the previous case, so the last line read below belongs to this one.
        log.DrainText();
        EXPECT_FALSE(Convert(c.file));
        EXPECT_EQ(output.Count(), 1u);
        std::vector<std::u16string> lines = log.DrainText();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), c.line);
    }
}

TEST_F(MapBloatTest, StaleOrUnmarkedBloatIsNotCurrent) {
    // Generation 0 stands for a file with no mark at all; the other is one behind the current
    // generation, which is enough to make a bloat stale.
    for (uint32_t generation : {0u, MAP_CLIENT_BLOAT_GENERATION - 1}) {
        CBuilder b(RIFF_TYPE_MAP_CLIENT);
        b.Chunk(HEADER, Header());
        if (generation)
            b.Chunk(MAP_GENERATION_KIND, {uint8_t(generation), 0, 0, 0});
        Bytes file = b.Build();
        EXPECT_FALSE(MapBloatIsCurrent(uint32_t(file.size()), file.data())) << generation;
    }
    // A stripped source is not a bloat, whatever its content.
    Bytes strip = StripMap().Build();
    EXPECT_FALSE(MapBloatIsCurrent(uint32_t(strip.size()), strip.data()));
}

TEST_F(MapBloatTest, BloatFileWritesStreamOneAndAFailureLeavesIt) {
    CUiModelArchive archive;
    Bytes strip = StripMap().Build();
    ASSERT_TRUE(MapBloatFile(0x1234, uint32_t(strip.size()), strip.data(), nullptr, nullptr, 0));
    std::vector<uint8_t> stream1 = archive.Get(0x1234, 1);
    ASSERT_FALSE(stream1.empty());
    EXPECT_TRUE(MapBloatIsCurrent(uint32_t(stream1.size()), stream1.data()));

    // Without parameters the conversion fails, and the old stream must survive byte for byte.
    Bytes broken = CBuilder().Chunk(HEADER, Header(), 1).Build();
    EXPECT_FALSE(MapBloatFile(0x1234, uint32_t(broken.size()), broken.data(), nullptr, nullptr, 0));
    EXPECT_EQ(archive.Get(0x1234, 1), stream1);
}

// The new stream never reaches the disk: the archive, opened again, still
// holds the old one.
TEST_F(MapBloatTest, AWriteThatFailsLeavesStreamOne) {
    CTextureDir dir;
    const std::u16string path = dir.Path("data.dat");
    auto open = [&] {
        uint32_t error = 0;
        HArchive archive =
            FileArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
        EXPECT_TRUE(archive) << error;
        // MapBloatFile is given only a file id, so it needs this archive as the default to find
        // the stream.
        FileArchiveSetDefault(archive);
        return archive;
    };
    auto close = [](HArchive archive) {
        // The handle is closed before the file layer shuts down. The next open then starts afresh,
        // so what it finds comes from the disk.
        HandleClose(HandleFrom(archive));
        IoShutdown();
    };
    auto stream1 = [] {
        char16_t id[FILE_ID_PATH_CHARS];
        FileIdToPathStream(0x1234, 1, id);
        uint32_t error = 0;
        HFile file = FileOpen(id, FILE_OPEN_READ, &error);
        std::vector<uint8_t> out;
        uint32_t bytes = 0;
        // The data is copied out before the unlock, because the pointer is used only under the
        // lock. A stream that cannot be opened gives an empty vector, which the caller checks for.
        if (const uint8_t* data = file ? FileLock(file, &bytes) : nullptr) {
            out.assign(data, data + bytes);
            FileUnlock(file, data);
        }
        if (file)
            HandleClose(HandleFrom(file));
        return out;
    };

    HArchive archive = open();
    Bytes strip = StripMap().Build();
    ASSERT_TRUE(MapBloatFile(0x1234, uint32_t(strip.size()), strip.data(), nullptr, nullptr, 0));
    const std::vector<uint8_t> before = stream1();
    ASSERT_FALSE(before.empty());

    // Its content differs from the first map's, so a new stream that got through would show in the
    // comparison.
    Bytes bigger = CBuilder()
                       .Chunk(HEADER, Header(), 1)
                       .Chunk(PARAMS, ParamsChunks(4, 4), 1)
                       .Chunk(WATER, Bytes(4000, 7), 1)
                       .Build();
    {
        // The plan lives only in this block, so closing and reopening the archive run without the
        // fault. ENOSPC is the system's error for a full disk.
        CIoFaultPlan full(EIoFaultKind::Write, 1, ENOSPC);
        EXPECT_FALSE(
            MapBloatFile(0x1234, uint32_t(bigger.size()), bigger.data(), nullptr, nullptr, 0));
        // Proves that the injected fault was really hit; without this, the refusal could have had
        // another cause.
        EXPECT_GT(full.Failed(), 0u);
    }
    close(archive);
    archive = open();
    EXPECT_EQ(stream1(), before);
    close(archive);
}

TEST_F(MapBloatTest, PropsBloatWithTheirCollisionDataAndCollisionIsCopied) {
    CModelFake::File box;
    box.hasCollision = true;
    box.shapes = {{0, 50.0f, 0, 0}};
    box.outline = {{0, 1, 0, 0, -10, -10, 0}, {0, 1, 0, 0, 10, -10, 0}, {0, 3, 0, 0, 10, 10, 0}};
    models.AddFile(u"box.mdl", box);
    PropsChunk::Strip props;
    props.props.resize(2);
    props.props[1].x = 500;
    props.props[1].footprint = {{-5, 0}, {5, 0}};
    // Key 9 names the second prop, index 1, which PropsFindKey must return after the conversion.
    props.keys = {{9, 1}};
    const Bytes collision = PropsChunk::Collision({{{1, 2, 1}, {3, 4, 0}}});
    Bytes file = StripMap()
                     .Chunk(PROPS, props.Build(), 1)
                     .Depends(PROPS, {u"box.mdl"}, 1)
                     .Chunk(COLLISION, collision, 1)
                     .Build();
    ASSERT_TRUE(Convert(file));
    Chunks chunks = Read(output);
    EXPECT_EQ(chunks[0x2000000e], collision);
    const Bytes& bloat = chunks[0x20000004];
    // The s suffix keeps the embedded zero as part of the string. The added one makes the empty
    // name that ends the list.
    const std::u16string names = u"box.mdl\0"s + u'\0';
    const MapParams params = {-3072, -3072, 3072, 3072, 0x03000000, {0, 0, 0, 0}};
    IProps* loaded = PropsImport(params, uint32_t(bloat.size()), bloat.data(), names.c_str(), true);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(PropsGetCount(loaded), 2u);
    EXPECT_EQ(PropsFindKey(loaded, 9), 1);
    // The factor is 1 + 1/256, so the radius of 50 becomes 50.1953125. Float holds that exactly,
    // which allows the exact compare.
    EXPECT_EQ(loaded->propArray[0]->radius, 50.0f * 1.00390625f);
    // Two footprint points, then three outline points for each prop.
    EXPECT_EQ(loaded->collisionPoints.Count(), 2u + 3u + 3u);
    PropsDestroy(loaded);

    output.SetCount(0);
    // The collision chunk is copied unchanged when it is good, as seen above, but it is still
    // checked first: three bytes do not pass.
    file = StripMap().Chunk(COLLISION, {1, 2, 3}, 1).Build();
    EXPECT_FALSE(Convert(file)) << "a refused collision chunk fails the conversion";
}
