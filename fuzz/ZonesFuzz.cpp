// libFuzzer target: zones chunks imported at the bloat stage, or bloated
// from the strip stage (twice, which must give the same bytes) and the
// bloat imported. An imported object holds the import's promises: zones of
// 3 .. 100 vertices whose grids lie within the coverage bytes and whose
// definitions exist; point, disc, segment, coverage and chunk queries run
// over every zone.
//
// Input: a mode byte (bit 0: strip stage), then the chunk. The name list has
// five names; the map is 2 x 2 chunks.
#include "fuzz/FuzzUtil.h"

#include "Engine/Map/Zones/Zones.h"

#include <algorithm>
#include <vector>

namespace {

const MapParams kParams = {-3072, -3072, 3072, 3072, 0, {}};
const char16_t kNames[] = u"a.mdl\0b.mdl\0c.mdl\0D.MDL\0e.mdl\0";

void Check(CZones* zones) {
    CZoneSet& set = zones->m_set;
    for (IZones::Zone* zone : set.m_zones) {
        FUZZ_CHECK(zone->vertexCount >= 3 && zone->vertexCount <= ZONE_MAX_VERTICES);
        FUZZ_CHECK(uint64_t(zone->firstVertex) + zone->vertexCount <= set.m_vertices.Count());
        const ZoneCoverageRect& c = zone->coverage;
        const int64_t width = int64_t(c.x1) - c.x0;
        const int64_t height = int64_t(c.y1) - c.y0;
        FUZZ_CHECK(width >= 0 && height >= 0 && width % 4 == 0);
        FUZZ_CHECK(uint64_t(c.offset) + uint64_t(width / 4) * uint64_t(height) <=
                   set.m_coverage.Count());
        FUZZ_CHECK(!zone->def || zones->m_defs.Get(zone->def->id) == zone->def);
        const Coord2f& v = ZoneVertices(set, *zone)[0];
        bool all;
        ZoneContains(set, *zone, {v.x + 1, v.y + 1});
        ZoneContainsDisc(&set, *zone, {v.x, v.y}, 20.0f);
        ZoneClassifySegment(&set, *zone, {v.x - 50, v.y}, {100, 30}, &all);
        for (uint32_t level = 0; level < ZONE_LEVEL_COUNT; ++level) {
            const uint32_t code = ZoneCoverage(set, *zone, level, c.x0 >> 1, c.y0);
            FUZZ_CHECK(code == 0 || code == 1 || code == 3);
        }
    }
    TArray<IZones::Zone*> found;
    for (int32_t cy = -2; cy < 2; ++cy)
        for (int32_t cx = -2; cx < 2; ++cx)
            ZoneSetQueryChunk(&set, 3, cx, cy, &found);
    FUZZ_CHECK(found.Count() <= 16 * set.m_zones.Count());
}

void Import(const uint8_t* data, size_t size) {
    if (CZones* zones = ZonesCreateFromData(kParams, 0, uint32_t(size), data, kNames)) {
        Check(zones);
        ZonesDestroy(zones);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzUtil::CInput in(data, size);
    const bool strip = in.U8() & 1;
    std::vector<uint8_t> chunk = in.Rest();
    if (!strip) {
        Import(chunk.data(), chunk.size());
    } else {
        TArray<uint8_t> first;
        TArray<uint8_t> second;
        const bool ok = ZonesBloat(kParams, 0, uint32_t(chunk.size()), chunk.data(), &first);
        FUZZ_CHECK(ZonesBloat(kParams, 0, uint32_t(chunk.size()), chunk.data(), &second) == ok);
        FUZZ_CHECK(first.Count() == second.Count() &&
                   std::equal(first.begin(), first.end(), second.begin()));
        if (ok)
            Import(first.Ptr(), first.Count());
        else
            FUZZ_CHECK(first.Count() == 0);
    }
    FuzzUtil::DrainLog();
    return 0;
}
