// libFuzzer target: "Water" and "CubeMap" chunks imported with a
// dependency list (the shore import joins them later). An imported water
// object holds the import's promises: quality 0 or 1, no technique chosen,
// no names or exactly 32 non-empty ones. An imported cube-map set has a
// texture for every sample, answers the nearest-sample query and gives its
// textures back when destroyed.
//
// Input: a part selector byte (odd: cube maps), a u16 count of name
// characters and those characters (the list is closed here), then the chunk.
#include "fuzz/FuzzUtil.h"

#include "Engine/Map/CubeMap/CubeMap.h"
#include "Engine/Map/MapWater.h"

#include <algorithm>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput in(data, size);
    const bool cubeMaps = in.U8() & 1;
    const uint32_t chars = in.U16();
    std::u16string list;
    for (uint32_t n = 0; n < chars; ++n)
        list += char16_t(in.U16());
    list += u'\0';
    list += u'\0';
    std::vector<uint8_t> chunk = in.Rest();
    if (cubeMaps) {
        if (CubeMapSet* set = CubeMapImport(uint32_t(chunk.size()), chunk.data(), list.c_str())) {
            for (const CubeMapSample& sample : set->samples)
                FUZZ_CHECK(sample.texture);
            FUZZ_CHECK(CubeMapFindNearest(set, Coord3f{0, 0, 0}));
            if (HGrTextureCube global = CubeMapGetGlobal(set, 1))
                HandleClose(HandleFrom(global));
            CubeMapDestroy(set);
        }
        FuzzUtil::DrainLog();
        return 0;
    }
    MapWater* water = MapWaterImport(uint32_t(chunk.size()), chunk.data(), list.c_str());
    FUZZ_CHECK(water);
    FUZZ_CHECK(water->reflectQuality <= 1);
    FUZZ_CHECK(water->technique == MAP_WATER_TECHNIQUE_NONE);
    const auto names = std::count(water->filenames.begin(), water->filenames.end(), u'\0');
    FUZZ_CHECK(water->filenames.empty() || names == MAP_WATER_NOISE_LAYERS);
    FUZZ_CHECK(water->filenames.find(std::u16string(2, u'\0')) == std::u16string::npos);
    MapWaterDestroy(water);
    FuzzUtil::DrainLog();
    return 0;
}
