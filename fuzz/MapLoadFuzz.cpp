// libFuzzer target: map containers loaded as client maps with the least
// components, and the record and name-list readers over the same bytes. A
// map that loads has every component of its list; a load that fails leaves
// nothing behind (the leak checker sees the rest).
//
// Input: the container bytes.
#include "fuzz/FuzzUtil.h"

#include "Engine/Gr/GrLight.h"
#include "Engine/Map/MapChunk.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapLight.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX)
        return 0;
    // A copy of exactly the input's size, so that the sanitizer sees any read past it.
    std::vector<uint8_t> block(data, data + size);
    const uint8_t* bytes = block.empty() ? nullptr : block.data();
    if (bytes) {
        MapData* map =
            MapDataLoad(MAP_TYPE_CLIENT, u"fuzz.map", nullptr, uint32_t(size), bytes, nullptr);
        if (map) {
            FUZZ_CHECK(map->terrain && map->zones && map->props && map->path && map->pathExt &&
                       map->sight && map->environment && map->sound && map->light && map->water &&
                       map->shore && map->occluders && map->cubeMap && map->collision &&
                       map->locations);
            FUZZ_CHECK(map->params.x0 < map->params.x1 && map->params.y0 < map->params.y1);
            MapDataDestroy(map);
        }

        TArray<char16_t> names;
        if (MapPathRead(uint32_t(size), bytes, &names))
            FUZZ_CHECK(names.Count() == 0 || names[names.Count() - 1] == 0);
        else
            FUZZ_CHECK(names.Count() == 0);
    }

    // Records at both framings: every accepted body lies inside the block.
    const uint8_t* end = bytes + size;
    const uint8_t* cursor = bytes;
    uint32_t tag = 0, length = 0;
    while (MsChunkReadHeader(MAP_STAGE_BLOAT, &cursor, end, &tag, &length)) {
        FUZZ_CHECK(tag < 256 && cursor + length <= end);
        cursor += length;
    }
    cursor = bytes;
    while (MsChunkSkip(MAP_STAGE_RAW, &cursor, end))
        FUZZ_CHECK(cursor <= end);
    FUZZ_CHECK(cursor <= end);
    cursor = bytes;
    while (MsChunkRead(MAP_STAGE_STRIP, &cursor, end, 0, nullptr))
        FUZZ_CHECK(cursor <= end);

    GrLightShutdown();
    FuzzUtil::DrainLog();
    return 0;
}
