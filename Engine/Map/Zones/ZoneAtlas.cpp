/*
 * Places textures by counting regions upward through the size classes and then cutting them up on
 * the way back down. ZoneAtlasPack takes the atlas class from those counts, then walks from it to
 * class 0, halving some regions and filling the rest. The sorted keys must run in the same order
 * as the walk, so that the next key is the texture of the region at hand.
 */
#include "Engine/Map/Zones/ZoneAtlas.h"

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Zones/ZoneDefs.h"

#include <algorithm>
#include <bit>

namespace {

constexpr uint32_t kZoneAtlasClasses = ZONE_TEX_SIZE_COUNT;  // 0 .. 16
constexpr uint32_t kZoneAtlasTopClass = kZoneAtlasClasses - 1;
constexpr uint32_t kZoneAtlasMaxSide = 512;
constexpr uint32_t kZoneAtlasMinSide = 8;

uint32_t ZoneAtlasClass(const ZoneTexSize& s) {
    const bool valid = s.width >= kZoneAtlasMinSide && s.height >= kZoneAtlasMinSide &&
                       s.width <= kZoneAtlasMaxSide && s.height <= kZoneAtlasMaxSide &&
                       s.width >= s.height && s.width <= 2 * s.height &&
                       std::has_single_bit(s.width) && std::has_single_bit(s.height);
    if (!valid)
        return 0;
    // A 64 x 32 texture has 2048 texels, 2 to the 11th, and so falls in class 5.
    return uint32_t(std::countr_zero(s.width * s.height)) - 6;
}

// A region's corner in texels; its size is not stored, because a list holds regions of one class
// only.
struct ZoneAtlasRegion {
    uint32_t x, y;
};

}  // namespace

ZoneTexSize ZoneAtlasPack(uint32_t count, const ZoneTexSize* sizes, ZoneTexPos* positions) {
    ASSERT_TEXT(!count || (sizes && positions), "sizes and positions");
    if (!count)
        return {0, 0};
    uint64_t perClass[kZoneAtlasClasses] = {};
    TArray<uint64_t> keys;
    keys.SetCount(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t c = ZoneAtlasClass(sizes[i]);
        ++perClass[c];
        keys[i] = uint64_t(c) << 32 | i;
    }
    uint64_t regions[kZoneAtlasClasses];
    regions[0] = perClass[0];
    // Three 8 x 8 textures give 3 regions of class 0, 2 of class 1 and 1 of each class above.
    for (uint32_t c = 0; c < kZoneAtlasTopClass; ++c)
        regions[c + 1] = perClass[c + 1] + (regions[c] + 1) / 2;
    if (regions[kZoneAtlasTopClass] > 1) {
        LogMsg(LOG_ERROR, "Maximum groundcover texture budget exceeded");
        std::fill(positions, positions + count, ZoneTexPos{0, 0});
        return {ZONE_TEX_SIZES[kZoneAtlasTopClass][0], ZONE_TEX_SIZES[kZoneAtlasTopClass][1]};
    }
    // Steps down while the class below needs one region too, as class a then has no texture of its
    // own; three 8 x 8 textures end at class 2.
    uint32_t a = kZoneAtlasTopClass;
    while (a > 1 && regions[a - 1] == 1)
        --a;
    // Larger classes first, within a class the higher index first.
    std::sort(keys.begin(), keys.end(), [](uint64_t l, uint64_t r) { return l > r; });
    uint32_t next = 0;
    TArray<ZoneAtlasRegion> lists[2];
    uint32_t side = 0;
    lists[side].Add({0, 0});
    // current holds regions[k] entries: the first split of them are cut for class k - 1, the other
    // perClass[k] take one texture each.
    for (uint32_t k = a + 1; k-- > 0;) {
        const TArray<ZoneAtlasRegion>& current = lists[side];
        TArray<ZoneAtlasRegion>& below = lists[side ^ 1];
        const uint64_t children = k ? regions[k - 1] : 0;
        const uint64_t split = (children + 1) / 2;
        below.SetCount(0, 0);
        const bool acrossX = k & 1;
        const uint32_t half = acrossX ? ZONE_TEX_SIZES[k][0] / 2 : ZONE_TEX_SIZES[k][1] / 2;
        for (uint64_t r = 0; r < current.Count(); ++r) {
            const ZoneAtlasRegion region = current[unsigned(r)];
            if (r < split) {
                below.Add(region);
                // With an odd number of children the last split region gives one half only; its
                // other half stays unused.
                if (r + 1 < split || !(children & 1))
                    below.Add(acrossX ? ZoneAtlasRegion{region.x + half, region.y}
                                      : ZoneAtlasRegion{region.x, region.y + half});
                continue;
            }
            ASSERT_TEXT(next < count && (keys[next] >> 32) == k, "a texture of the region's class");
            positions[uint32_t(keys[next])] = {region.x, region.y};
            ++next;
        }
        side ^= 1;
    }
    ASSERT_TEXT(next == count, "every texture placed");
    return {ZONE_TEX_SIZES[a][0], ZONE_TEX_SIZES[a][1]};
}
