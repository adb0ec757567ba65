// libFuzzer target: "Water" chunks imported with a dependency list (so far
// the water; the cube-map and shore imports join it under further parts).
// An imported water object holds the import's promises: quality 0 or 1,
// no technique chosen, no names or exactly 32 non-empty ones.
//
// Input: a part selector byte, a u16 count of name characters and those
// characters (the list is closed here), then the chunk.
#include "fuzz/FuzzUtil.h"

#include "Engine/Map/MapWater.h"

#include <algorithm>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput in(data, size);
    in.U8();  // the part: only the water so far
    const uint32_t chars = in.U16();
    std::u16string list;
    for (uint32_t n = 0; n < chars; ++n)
        list += char16_t(in.U16());
    list += u'\0';
    list += u'\0';
    std::vector<uint8_t> chunk = in.Rest();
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
