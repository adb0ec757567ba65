// libFuzzer target: terrain chunks imported at the bloat stage, or bloated
// from the strip stage and the result imported. An imported terrain holds
// the import's promises (dims of its rectangle, tile ids below the tile
// count, finite heights at its edge); every terrain made is destroyed.
//
// Input: a mode byte (0 import, 1 bloat then import), a rectangle byte
// (1 + bits 0-1 chunks wide, 1 + bits 2-3 high), a flags byte (bit 0: the
// shine path flag, bit 1: the material variant flag), then the chunk.
#include "fuzz/FuzzUtil.h"

#include "Engine/Map/Terrain/Terrain.h"

#include <cmath>
#include <vector>

namespace {

void Check(const TrnTerrain* terrain, const MapParams& params) {
    const TrnMap& map = *terrain->mapMgr;
    FUZZ_CHECK(float(terrain->dims.x) * 96 == params.x1 - params.x0);
    FUZZ_CHECK(float(terrain->dims.y) * 96 == params.y1 - params.y0);
    FUZZ_CHECK(map.tileFlags.Count() == map.GetTileCount() && map.GetTileCount() > 0);
    for (uint32_t y = 0; y <= terrain->dims.y; y += 31)
        for (uint32_t x = 0; x <= terrain->dims.x; x += 31) {
            FUZZ_CHECK(map.tileIds.At(x, y) < map.GetTileCount());
            FUZZ_CHECK(std::isfinite(map.heights.At(x, y)));
        }
    FUZZ_CHECK(map.heights.At(terrain->dims.x, terrain->dims.y) ==
               map.heights.At(terrain->dims.x - 1, terrain->dims.y - 1));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput in(data, size);
    const uint8_t mode = in.U8();
    const uint8_t rect = in.U8();
    const uint8_t flagBits = in.U8();
    const float width = 3072.0f * float(1 + (rect & 3));
    const float height = 3072.0f * float(1 + ((rect >> 2) & 3));
    const MapParams params{-3072, -3072, -3072 + width, -3072 + height, 0, {}};
    const uint32_t flags =
        (flagBits & 1 ? TRN_FLAG_SHINE_PATH : 0) | (flagBits & 2 ? TRN_FLAG_MATERIAL_VARIANT : 0);
    // A copy of exactly the chunk's size, so that the sanitizer sees any read past it.
    std::vector<uint8_t> chunk = in.Rest();
    std::vector<uint8_t> bloated;
    if (mode & 1) {
        TArray<uint8_t> out;
        MsProgress* noProgress = nullptr;
        if (!TrnDataBloat(params, uint32_t(chunk.size()), chunk.data(), noProgress, &out)) {
            FuzzUtil::DrainLog();
            return 0;
        }
        bloated.assign(out.begin(), out.end());
    } else {
        bloated = chunk;
    }
    if (TrnTerrain* terrain = TrnDataImport(params, flags, uint32_t(bloated.size()), bloated.data(),
                                            u"a.dds\0b.dds\0", nullptr)) {
        Check(terrain, params);
        TrnDestroy(terrain);
    }
    FUZZ_CHECK(TrnLiveTerrainCount() == 0);
    FuzzUtil::DrainLog();
    return 0;
}
