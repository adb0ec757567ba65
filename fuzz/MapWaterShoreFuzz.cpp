// libFuzzer target: "Water", "CubeMap" and "Shore" chunks imported with a
// dependency list. An imported water
// object holds the import's promises: quality 0 or 1, no technique chosen,
// no names or exactly 32 non-empty ones. An imported cube-map set has a
// texture for every sample, answers the nearest-sample query and gives its
// textures back when destroyed. An imported shore holds chains of at least
// 2 points inside their boxes, each with a texture name, and builds the
// strips of its first cell within 16-bit indices.
//
// Input: a part selector byte (modulo 3: water, cube maps, shores), a u16
// count of name
// characters and those characters (the list is closed here), then the chunk.
#include "fuzz/FuzzUtil.h"

#include "Engine/Map/CubeMap/CubeMap.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Map/Shore/Shore.h"

#include <algorithm>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput in(data, size);
    const uint32_t part = in.U8() % 3;
    const bool cubeMaps = part == 1;
    const uint32_t chars = in.U16();
    std::u16string list;
    for (uint32_t n = 0; n < chars; ++n)
        list += char16_t(in.U16());
    list += u'\0';
    list += u'\0';
    std::vector<uint8_t> chunk = in.Rest();
    if (part == 2) {
        const MapParams params{0.0f, 0.0f, 6144.0f, 6144.0f, 0, {}};
        if (ShoreSet* shore =
                ShoreImport(params, uint32_t(chunk.size()), chunk.data(), list.c_str())) {
            TArray<ShoreVertex> vertices;
            TArray<uint16_t> indices;
            for (ShoreChain* chain : shore->chains) {
                FUZZ_CHECK(chain->points.Count() >= 2);
                FUZZ_CHECK(!chain->texture.empty());
                FUZZ_CHECK(chain->opacity >= 0.0f && chain->opacity <= 1.0f);
                for (const Coord2f& p : chain->points)
                    FUZZ_CHECK(p.x >= chain->box[0] && p.x <= chain->box[2] &&
                               p.y >= chain->box[1] && p.y <= chain->box[3]);
                const float cell[4] = {0.0f, 0.0f, SHORE_CELL_SIZE, SHORE_CELL_SIZE};
                if (ShoreBuildStripArrays(cell, chain->points.Count(), chain->points.Ptr(),
                                          chain->height, chain->loop, 128, 128, chain->opacity,
                                          chain, &vertices, &indices)) {
                    FUZZ_CHECK(vertices.Count() <= SHORE_STRIP_MAX_VERTICES);
                    for (uint16_t index : indices)
                        FUZZ_CHECK(index < vertices.Count());
                }
            }
            ShoreDestroy(shore);
        }
        FuzzUtil::DrainLog();
        return 0;
    }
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
