// libFuzzer target: the map's visibility data and occluder chunks. Imported
// visibility data is applied to every chunk of its counts and one outside
// them: tops only fall, floors never change. Imported occluders are asked
// for the points near one eye: four points per occluder found.
//
// Input: a selector byte (even: visibility data, odd: occluders), the map's
// size in chunks (two bytes, 1..8 each), then the chunk.
#include "fuzz/FuzzUtil.h"

#include "Engine/Map/MapVisData.h"
#include "Engine/Map/Occluders/Occluders.h"

#include <vector>

namespace {

void FuzzVisData(const MapParams& params, const std::vector<uint8_t>& chunk) {
    MapVisData* v = MapVisDataImport(params, uint32_t(chunk.size()), chunk.data());
    if (!v)
        return;
    for (uint32_t y = 0; y <= v->chunksY; ++y) {
        for (uint32_t x = 0; x <= v->chunksX; ++x) {
            MapVisPair blocks[MAP_VISDATA_CHUNK_BLOCKS];
            for (MapVisPair& p : blocks)
                p = {-100.0f, 0.0f};
            MapVisDataApply(v, x, y, blocks);
            for (const MapVisPair& p : blocks)
                FUZZ_CHECK(p.top <= -100.0f && p.floor == 0.0f);
        }
    }
    MapVisDataDestroy(v);
}

void FuzzOccluders(const std::vector<uint8_t>& chunk) {
    OccluderSet* set = OccludersImport(uint32_t(chunk.size()), chunk.data(), nullptr);
    if (!set)
        return;
    TArray<Coord3f> points;
    uint32_t count = 0;
    OccludersGetPoints(set, Coord3f{0, 0, 0}, &points, &count);
    FUZZ_CHECK(points.Count() == count * OCCLUDER_POINTS);
    FUZZ_CHECK(count <= set->occluders.Count());
    OccludersDestroy(set);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput in(data, size);
    const uint8_t selector = in.U8();
    const float cx = float(in.U8() % 8 + 1), cy = float(in.U8() % 8 + 1);
    const MapParams params{0.0f, 0.0f, 3072.0f * cx, 3072.0f * cy, 0, {}};
    const std::vector<uint8_t> chunk = in.Rest();
    if (selector & 1)
        FuzzOccluders(chunk);
    else
        FuzzVisData(params, chunk);
    FuzzUtil::DrainLog();
    return 0;
}
