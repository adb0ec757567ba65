// libFuzzer target: Path chunks (strip form) converted over a small
// synthetic terrain with collision and prop pathing vertices, the way the
// map's converter calls the conversion. A conversion that succeeds gives a
// bloat form the import takes, over which the search and the direction
// walk run.
//
// Input: see tests/TestUtil/Path/PathBloatFuzzInput.h.
#include "fuzz/FuzzUtil.h"

#include "Engine/Map/MsProgress.h"
#include "Engine/Map/Path/Path.h"
#include "tests/TestUtil/Path/PathBloatFuzzInput.h"

namespace {

constexpr uint32_t kKey[4] = {5, 6, 7, 8};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CPathBloatFuzzInput input;
    if (size > (1u << 20) || !input.Decode(data, size))
        return 0;
    MsProgress progress(nullptr, 0);
    TArray<uint8_t> bloat;
    if (!PathBloat(input.in, input.chunkBytes, input.chunk, &progress, &bloat))
        return 0;
    IPath::PathState* path = PathImport(kKey, bloat.Count(), bloat.Ptr(), nullptr);
    FUZZ_CHECK(path);
    MapPoint points[8];
    uint32_t count = 0;
    PathFind(path, MapPoint{100, 100, 0, 0}, MapPoint{600, 500, 0, 0}, 5000, 8, &count, points);
    PathDir(path, MapPoint{300, 300, 0, 0}, Coord2f{0.6f, 0.8f}, 500, false, 8, &count, points);
    PathDestroy(path);
    return 0;
}
