// The seed corpus of the map loader's fuzz target is made by the map file
// builder: this test holds the committed seeds to it. With VH_WRITE_SEEDS=1
// in the environment it writes them instead (fuzz/corpus/MapLoadFuzz/).
#include "tests/TestUtil/FuzzCorpus.h"
#include "tests/TestUtil/Map/MapFileBuilder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

using namespace MapFile;

namespace {

std::map<std::string, Bytes> Seeds() {
    Bytes badLight = Lights({{1, 2, 3, 4, 5, 6, 7}});
    badLight.pop_back();
    CBuilder least;
    least.Chunk(HEADER, Header()).Chunk(PARAMS, ParamsChunks(3, 1)).Chunk(TERRAIN, {1, 2});
    CBuilder dependsOnly;
    dependsOnly.Chunk(HEADER, Header())
        .Chunk(PARAMS, ParamsChunks(1, 1))
        .Depends(PROPS, {u"a.mdl", u"b.mdl"});
    Bytes typeTwo = least.Build();
    typeTwo[4] = 2;
    return {
        {"every-kind", EveryKind().Build()},
        {"least", least.Build()},
        {"depends-only", dependsOnly.Build()},
        {"bad-light", EveryKind().Chunk(LIGHT, badLight).Build()},
        {"header-version-2", CBuilder().Chunk(HEADER, Header(2)).Build()},
        {"type-2", typeTwo},
        {"bad-names", EveryKind().Chunk(ZONES, Names({u"x"}, 0x76981124, 1, false), 2, 1).Build()},
        {"records",
         [] {
             Bytes b = Record(2, 0, {1, 2, 3});
             PutBytes(&b, Record(2, 7, {}));
             PutBytes(&b, EndRecord(2));
             return b;
         }()},
    };
}

}  // namespace

TEST(MapLoadFuzzSeeds, CorpusIsTheBuildersOutput) {
    std::filesystem::path folder =
        std::filesystem::path(VH_TEST_DATA_DIR).parent_path().parent_path() / "fuzz" / "corpus" /
        "MapLoadFuzz";
    const auto seeds = Seeds();
    if (const char* write = std::getenv("VH_WRITE_SEEDS"); write && std::string(write) == "1") {
        std::filesystem::create_directories(folder);
        for (const auto& [name, bytes] : seeds) {
            std::ofstream out(folder / name, std::ios::binary);
            out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
    }
    for (const auto& [name, bytes] : seeds) {
        std::ifstream in(folder / name, std::ios::binary);
        Bytes found{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        EXPECT_EQ(found, bytes) << name << ": run with VH_WRITE_SEEDS=1 to write the seeds";
    }
}
