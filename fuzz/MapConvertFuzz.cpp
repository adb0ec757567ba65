// libFuzzer target: map containers bloated as strip-stage client maps. A
// conversion that succeeds ends its progress at 1 and gives a current bloat
// the loader may take or refuse but never crashes on; one that fails leaves
// its output empty (the leak checker sees the rest).
//
// Input: the container bytes.
#include "fuzz/FuzzUtil.h"

#include "Engine/Gr/GrLight.h"
#include "Engine/Map/MapBloat.h"
#include "Engine/Map/MapData.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX || size == 0)
        return 0;
    // A copy of exactly the input's size, so that the sanitizer sees any read past it.
    std::vector<uint8_t> block(data, data + size);
    MsProgress progress(nullptr, 0);
    TArray<uint8_t> output;
    if (MapDataConvert(u"fuzz.map", uint32_t(size), block.data(), MAP_TYPE_CLIENT, MAP_STAGE_BLOAT,
                       &progress, &output)) {
        FUZZ_CHECK(progress.Value() > 0.999f && progress.Value() < 1.001f);
        FUZZ_CHECK(MapBloatIsCurrent(output.Count(), output.Ptr()));
        if (MapData* map = MapDataLoad(MAP_TYPE_CLIENT, u"fuzz.map", nullptr, output.Count(),
                                       output.Ptr(), nullptr))
            MapDataDestroy(map);
    } else {
        FUZZ_CHECK(output.Count() == 0);
    }
    GrLightShutdown();
    FuzzUtil::DrainLog();
    return 0;
}
