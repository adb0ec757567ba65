/*
 * Keeps the props around the camera in per-level rings of chunk slots and shifts those rings as
 * the camera moves. A camera update recentres the levels whose chunk changed, coarse to fine:
 * chunks that leave give their prop groups back to free lists, and chunks that enter are filled
 * through the populator, which has this map as its slot store. Level-0 changes also refresh the
 * clusters they touch. The visible lists point into the same pools, so they are collected last.
 * The placement pass borrows the rings to sweep the whole map and then restores the windows.
 */
#include "Engine/Map/Zones/ZoneMap.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrDevice.h"

#include <algorithm>
#include <cmath>

namespace {

// Chunks added to each half-window beyond the range. Level 0 recentres in steps of 4 chunks, so
// the camera can stand almost 4 chunks past the centre with the range still covered; the other
// levels recentre per chunk and need 1.
constexpr uint32_t kZoneLevelMargin[ZONE_LEVEL_COUNT] = {4, 1, 1, 1, 1};
constexpr uint32_t kZoneLevel0HighRange = 3840;
// Model creation flag of a prop on a shaded point.
constexpr uint32_t kZoneModelShaded = 0x40;

uint32_t ZoneMapSlotIndex(const ZoneMapLevel& lv, int32_t cx, int32_t cy) {
    // For a chunk of the window both terms are below the ring width, so one subtraction is enough
    // to wrap. With width 8, rx 6 and ox0 10, chunk 13 gives 6 + 3 = 9 and lands in column 1.
    uint32_t c = lv.rx + uint32_t(cx - lv.ox0);
    if (c >= lv.width)
        c -= lv.width;
    uint32_t r = lv.ry + uint32_t(cy - lv.oy0);
    if (r >= lv.height)
        r -= lv.height;
    ASSERT_TEXT(c < lv.width && r < lv.height, "a chunk of the active window");
    return c + lv.width * r;
}

// Gives the chunk's prop group back to the free list of its size; an empty slot stays as it is.
// The slot is found from the level's current origin, so chunks must be released before the origin
// moves.
void ZoneMapReleaseChunk(CZoneMap* map, uint32_t level, int32_t cx, int32_t cy) {
    ZoneMapLevel& lv = map->levels[level];
    uint32_t& word = lv.slots[ZoneMapSlotIndex(lv, cx, cy)];
    const uint32_t count = word >> ZONE_SLOT_COUNT_SHIFT;
    if (count) {
        const uint32_t first = word & ZONE_SLOT_INDEX_MASK;
        IZones::Prop* props = map->pools[count - 1].Ptr() + first;
        // Handles are closed before the group is linked, because the head prop's model field then
        // becomes the free-list link. At level 0 the loop does not run and no handle is closed.
        for (uint32_t i = 0; level && i < count; ++i)
            if (props[i].model) {
                HandleClose(HandleFrom(reinterpret_cast<HModel>(props[i].model)));
                props[i].model = 0;
            }
        IZones::Prop& head = props[0];
        head.model = uintptr_t(intptr_t(map->freeHeads[count - 1]));
        map->freeHeads[count - 1] = int32_t(first);
    }
    word = 0;
}

// An empty result becomes the all-zero window, so two empty clips compare equal corner by corner.
ZoneWindow ZoneMapClip(const ZoneWindow& w, const ZoneWindow& to) {
    ZoneWindow out{std::max(w.x0, to.x0), std::max(w.y0, to.y0), std::min(w.x1, to.x1),
                   std::min(w.y1, to.y1)};
    if (out.Empty())
        out = ZoneWindow{};
    return out;
}

// Restarts the ring at column and row 0 without touching the slot words, so the former window must
// have been released first.
void ZoneMapSetWindow(ZoneMapLevel* lv, const ZoneWindow& w) {
    ASSERT_TEXT(uint32_t(w.x1 - w.x0) <= lv->width && uint32_t(w.y1 - w.y0) <= lv->height,
                "a window fits the ring");
    lv->active = w;
    lv->ox0 = w.x0;
    lv->oy0 = w.y0;
    lv->rx = lv->ry = 0;
}

int32_t ZoneMapBlockFloor(int32_t v) {
    return v & ~(ZONE_CLUSTER_BLOCK - 1);  // towards -infinity
}

// Builds again the cluster of every block of the rectangle whose chunks in
// the window changed from `before`, and closes those left without any.
void ZoneMapRefreshClusters(CZoneMap* map, const ZoneWindow& area, const ZoneWindow& before) {
    if (map->populator.output || !map->clusterColumns || area.Empty())
        return;
    const ZoneWindow& now = map->levels[0].active;
    for (int32_t by = ZoneMapBlockFloor(area.y0); by < area.y1; by += ZONE_CLUSTER_BLOCK)
        for (int32_t bx = ZoneMapBlockFloor(area.x0); bx < area.x1; bx += ZONE_CLUSTER_BLOCK) {
            const ZoneWindow block{bx, by, bx + ZONE_CLUSTER_BLOCK, by + ZONE_CLUSTER_BLOCK};
            const ZoneWindow a = ZoneMapClip(block, before);
            const ZoneWindow n = ZoneMapClip(block, now);
            // A block whose part inside the window stayed the same keeps its cluster. With an
            // empty `before`, every block that has chunks now differs, which is how callers force
            // a rebuild.
            if (a.x0 == n.x0 && a.y0 == n.y0 && a.x1 == n.x1 && a.y1 == n.y1 && !n.Empty())
                continue;
            ZoneCluster* cluster = ZoneMapClusterAt(map, bx, by);
            // For a block left without chunks, the table entry may hold another block by now, so
            // it is closed only if it still carries this block's coordinates.
            if (!n.Empty())
                ZoneClusterBuild(map, bx, by, cluster);
            else if (cluster->bx == bx && cluster->by == by)
                ZoneClusterClose(cluster);
        }
}

// Builds the pending atlas where graphics can be made; true when built.
bool ZoneMapTryAtlas(CZoneMap* map) {
    if (!map->atlasPending || !GrDeviceExists() || !PropIsInteractive())
        return false;
    // Cleared before the build, so one request leads to one attempt until ZoneMapFinishImport sets
    // it again.
    map->atlasPending = false;
    if (map->populator.set && map->populator.set->m_defs && map->populator.models)
        ZoneAtlasBuild(map, *map->populator.set->m_defs, *map->populator.models);
    return true;
}

int32_t ZoneMapWrap(int64_t v, uint32_t size) {
    v %= int64_t(size);
    return int32_t(v < 0 ? v + size : v);
}

}  // namespace

// This is half the window's side, and the ring is twice as wide. Level 0 at detail 2 gives 2 *
// 3840 / 96 + 4 = 84 chunks and a ring of 168.
uint32_t ZoneMapCells(uint32_t level, uint32_t detail) {
    const uint32_t range =
        level == 0 && detail >= 2 ? kZoneLevel0HighRange : ZONE_LEVEL_RANGE[level];
    return detail * range / (96u << level) + kZoneLevelMargin[level];
}

CZoneMap::CZoneMap(const MapRectF& world_, uint32_t flags_, uint32_t detail_, bool full)
    : world(world_), flags(flags_), detail(detail_) {
    if (!full)
        return;
    for (uint32_t l = 0; l < ZONE_LEVEL_COUNT; ++l) {
        ZoneMapLevel& lv = levels[l];
        const float s = float(96u << l);
        lv.width = lv.height = 2 * ZoneMapCells(l, detail);
        lv.map = {int32_t(std::lround(world.x0 / s)), int32_t(std::lround(world.y0 / s)),
                  int32_t(std::lround(world.x1 / s)), int32_t(std::lround(world.y1 / s))};
        lv.slots.SetCount(lv.width * lv.height);
        std::fill(lv.slots.begin(), lv.slots.end(), 0u);
    }
    clusterColumns = levels[0].width / ZONE_CLUSTER_BLOCK + 1;
    clusterRows = levels[0].height / ZONE_CLUSTER_BLOCK + 1;
    clusters.SetCount(clusterColumns * clusterRows);
    for (ZoneCluster& cluster : clusters)
        cluster = ZoneCluster{};
    populator.slots = this;
    // Starts one map size past the left and top edges: a world from 0 to 3072 gives (-3072, 6144).
    // A first camera on the map therefore counts as movement.
    position = {world.x0 - (world.x1 - world.x0), world.y1 + (world.y1 - world.y0), 0.0f};
}

CZoneMap::~CZoneMap() {
    for (uint32_t l = 1; l < ZONE_LEVEL_COUNT; ++l)
        ZoneMapReleaseWindow(this, l, levels[l].active);
    ZoneClustersDestroy(this);
}

// The prop that stores the returned handle owns it, and ZoneMapReleaseChunk closes it. The prop's
// opacity must already be set and lie within 0 to 1, since it is scaled to a byte: 0.5 becomes
// 128.
uintptr_t CZoneMap::CreateModel(const IZones::Prop& prop, const char16_t* name, bool shaded,
                                float distanceLimit) {
    HModel model = ModelCreate(name, prop.position, shaded ? kZoneModelShaded : 0, nullptr);
    if (!model)
        return 0;  // the model system logged why; the prop stays invisible
    ModelSetSortGroup(model, ZONE_SORT_GROUP);
    ModelSetPosition(model, prop.position, prop.forward, prop.up);
    ModelSetScale(model, prop.scale);
    ModelSetDistanceLimit(model, distanceLimit);
    ModelSetOpacity(model, uint8_t(std::lround(prop.opacity * 255.0f)));
    return reinterpret_cast<uintptr_t>(model);
}

float CZoneMap::InitOpacity(const IZones::Prop& prop) {
    ASSERT_TEXT(prop.mipLevel > 0, "level > 0");
    const float nearDist = ZoneMapNear(prop);
    const float farDist = ZoneMapFar(*this, prop.mipLevel);
    const float dx = prop.position.x - position.x, dy = prop.position.y - position.y;
    const float d2 = dx * dx + dy * dy;
    if (d2 >= farDist * farDist)
        return 0.0f;
    if (d2 > nearDist * nearDist)
        return ZoneMapDistanceOpacity(nearDist, farDist, std::sqrt(d2));
    return 1.0f;
}

// The pointer leads straight into the pool, so it must not be kept once the chunk is released or
// the pool grows. An empty chunk gives null.
const IZones::Prop* CZoneMap::GetSlot(uint32_t level, int32_t cx, int32_t cy, uint32_t* count,
                                      uint32_t* mask) {
    const uint32_t word = ZoneMapGetSlot(*this, level, cx, cy);
    *count = word >> ZONE_SLOT_COUNT_SHIFT;
    *mask = (word >> ZONE_SLOT_MASK_SHIFT) & 0x1f;
    return *count ? pools[*count - 1].Ptr() + (word & ZONE_SLOT_INDEX_MASK) : nullptr;
}

// The old slot word is overwritten unread: the chunk must be empty beforehand, or its former group
// would reach no free list.
void CZoneMap::SetSlot(uint32_t level, int32_t cx, int32_t cy, const IZones::Prop* props,
                       uint32_t count, uint32_t mask) {
    ASSERT_TEXT(count >= 1 && count <= ZONE_SLOTS_PER_CHUNK, "propCount <= SLOTS_PER_CHUNK");
    ZoneMapLevel& lv = levels[level];
    ASSERT_TEXT(lv.active.Contains(cx, cy), "a chunk of the active window");
    TArray<IZones::Prop>& pool = pools[count - 1];
    uint32_t first;
    if (freeHeads[count - 1] >= 0) {
        // The next free group is named in the head prop's model field, which has to be read before
        // the copy overwrites it.
        first = uint32_t(freeHeads[count - 1]);
        freeHeads[count - 1] = int32_t(intptr_t(pool[first].model));
    } else {
        first = pool.Count();
        ASSERT_TEXT(first + count <= ZONE_SLOT_INDEX_MASK, "pool index fits the slot word");
        pool.SetCount(first + count);
    }
    std::copy(props, props + count, pool.Ptr() + first);
    // With first 10, mask 7 and count 3 the word is 0x6700000A.
    lv.slots[ZoneMapSlotIndex(lv, cx, cy)] =
        first | (mask << ZONE_SLOT_MASK_SHIFT) | (count << ZONE_SLOT_COUNT_SHIFT);
}

uint32_t ZoneMapGetSlot(const CZoneMap& map, uint32_t level, int32_t cx, int32_t cy) {
    const ZoneMapLevel& lv = map.levels[level];
    // Has to come before the index: a chunk outside the window would fail the single wrap or land
    // on another chunk's slot.
    if (!lv.active.Contains(cx, cy))
        return 0;
    return lv.slots[ZoneMapSlotIndex(lv, cx, cy)];
}

void ZoneMapPopulateWindow(CZoneMap* map, uint32_t level, const ZoneWindow& window) {
    for (int32_t cy = window.y0; cy < window.y1; ++cy)
        for (int32_t cx = window.x0; cx < window.x1; ++cx)
            ZoneSetPopulateChunk(&map->populator, level, cx, cy);
    if (level == 0)
        ZoneMapRefreshClusters(map, window, ZoneWindow{});
}

void ZoneMapReleaseWindow(CZoneMap* map, uint32_t level, const ZoneWindow& window) {
    for (int32_t cy = window.y0; cy < window.y1; ++cy)
        for (int32_t cx = window.x0; cx < window.x1; ++cx)
            ZoneMapReleaseChunk(map, level, cx, cy);
    if (level == 0 && !window.Empty()) {
        // The window still holds the chunks, now empty: their clusters close.
        ZoneMapRefreshClusters(map, window, ZoneWindow{});
    }
}

void ZoneMapRecentre(CZoneMap* map, uint32_t level, int32_t cx, int32_t cy) {
    ZoneMapLevel& lv = map->levels[level];
    const int32_t e = int32_t(ZoneMapCells(level, map->detail));
    const ZoneWindow n = ZoneMapClip({cx - e, cy - e, cx + e, cy + e}, lv.map);
    const ZoneWindow a = lv.active;
    if (n.x0 == a.x0 && n.y0 == a.y0 && n.x1 == a.x1 && n.y1 == a.y1)
        return;
    const ZoneWindow both = ZoneMapClip(a, n);
    if (!a.Empty() && !both.Empty()) {
        // Chunks that leave go first, while the origin still matches their slots; chunks that
        // enter may then take over the same ring cells.
        for (int32_t y = a.y0; y < a.y1; ++y)
            for (int32_t x = a.x0; x < a.x1; ++x)
                if (!n.Contains(x, y))
                    ZoneMapReleaseChunk(map, level, x, y);
        lv.ox0 += n.x0 - a.x0;
        lv.oy0 += n.y0 - a.y0;
        // Moving the ring start along with the origin leaves every staying chunk in its slot. In a
        // ring of 8 with rx 6 and ox0 10, chunk 14 is in column 2; after a move by 3, rx is 1, ox0
        // is 13 and chunk 14 is still in column 2.
        lv.rx = uint32_t(ZoneMapWrap(int64_t(lv.rx) + (n.x0 - a.x0), lv.width));
        lv.ry = uint32_t(ZoneMapWrap(int64_t(lv.ry) + (n.y0 - a.y0), lv.height));
        // Set before populating, because SetSlot accepts only chunks of the active window. `a` is
        // a copy and still describes the old one.
        lv.active = n;
        for (int32_t y = n.y0; y < n.y1; ++y)
            for (int32_t x = n.x0; x < n.x1; ++x)
                if (!a.Contains(x, y))
                    ZoneSetPopulateChunk(&map->populator, level, x, y);
        if (level == 0) {
            const ZoneWindow around{std::min(a.x0, n.x0), std::min(a.y0, n.y0),
                                    std::max(a.x1, n.x1), std::max(a.y1, n.y1)};
            ZoneMapRefreshClusters(map, around, a);
        }
        return;
    }
    if (!a.Empty())
        ZoneMapReleaseWindow(map, level, a);
    ZoneMapSetWindow(&lv, n);
    ZoneMapPopulateWindow(map, level, n);
}

// Empties the windows from minLevel up, sweeps the map in tiles of minLevel's ring size with
// `placements` as the populator's output, then fills the former windows again. Levels finer than
// minLevel are left alone.
void ZoneMapGeneratePlacements(CZoneMap* map, uint32_t minLevel, bool skipZeroRadius,
                               TArray<ZonePlacement>* placements) {
    ASSERT_TEXT(minLevel < ZONE_LEVEL_COUNT, "minMipLevel < ZONE_LEVEL_COUNT");
    ZoneSetSetOutput(&map->populator, placements, skipZeroRadius);
    ZoneWindow kept[ZONE_LEVEL_COUNT];
    for (uint32_t l = ZONE_LEVEL_COUNT; l-- > minLevel;) {
        kept[l] = map->levels[l].active;
        ZoneMapReleaseWindow(map, l, kept[l]);
        map->levels[l].active = ZoneWindow{};
    }
    const ZoneMapLevel& base = map->levels[minLevel];
    for (int32_t y = base.map.y0; y < base.map.y1; y += int32_t(base.height))
        for (int32_t x = base.map.x0; x < base.map.x1; x += int32_t(base.width)) {
            ZoneWindow w[ZONE_LEVEL_COUNT];
            w[minLevel] =
                ZoneMapClip({x, y, x + int32_t(base.width), y + int32_t(base.height)}, base.map);
            for (uint32_t l = minLevel + 1; l < ZONE_LEVEL_COUNT; ++l) {
                const ZoneWindow& f = w[l - 1];
                // Halving gives the parent chunks, with the upper edge rounded up and one extra
                // chunk on the lower side: a window from 8 to 16 asks for 3 to 8 one level up.
                w[l] = ZoneMapClip(
                    {(f.x0 >> 1) - 1, (f.y0 >> 1) - 1, (f.x1 + 1) >> 1, (f.y1 + 1) >> 1},
                    map->levels[l].map);
            }
            for (uint32_t l = ZONE_LEVEL_COUNT; l-- > minLevel;) {
                ZoneMapSetWindow(&map->levels[l], w[l]);
                ZoneMapPopulateWindow(map, l, w[l]);
            }
            for (uint32_t l = ZONE_LEVEL_COUNT; l-- > minLevel;) {
                ZoneMapReleaseWindow(map, l, w[l]);
                map->levels[l].active = ZoneWindow{};
            }
        }
    // The output has to be taken away before the kept windows are populated, so that they receive
    // props again.
    ZoneSetSetOutput(&map->populator, nullptr, false);
    for (uint32_t l = ZONE_LEVEL_COUNT; l-- > minLevel;) {
        ZoneMapSetWindow(&map->levels[l], kept[l]);
        ZoneMapPopulateWindow(map, l, kept[l]);
    }
    // The path and sight builders may run between the camera update and the
    // render pass: lists that were current are listed again from the same
    // camera (the props moved in their pools) rather than left stale.
    if (!map->propsInvalid) {
        ZoneMapCollectVisibleProps(map, map->terrainCol, map->terrainRow);
        ZoneMapCollectVisibleClusters(map, map->terrainCol, map->terrainRow);
    }
}

float ZoneMapFar(const CZoneMap& map, uint32_t level) {
    // The camera can stand nearly one chunk past the centre, so the window's edge is at least
    // cells - 1 chunks away, and props have faded out by the time they leave it. With 11 cells,
    // level 1 gives 10 * 192 = 1920.
    return float((ZoneMapCells(level, map.detail) - 1) * (96u << level));
}

void ZoneMapUpdateCamera(CZoneMap* map, const Coord3f& position, const Coord3f& t) {
    // A camera off every grid (not a number, or beyond any chunk index an
    // int32_t holds) keeps the windows where they are.
    if (ZoneMapTryAtlas(map)) {
        ZoneMapRefreshClusters(map, map->levels[0].active, ZoneWindow{});
        map->propsInvalid = true;
    }
    constexpr float kFarthest = 1e9f;  // chunk indices stay far inside int32_t
    const bool finite = std::fabs(position.x) < kFarthest && std::fabs(position.y) < kFarthest;
    const Coord3f p = finite ? position : map->position;
    if (p.x == map->position.x && p.y == map->position.y) {
        if (t.x != map->target.x || t.y != map->target.y || t.z != map->target.z) {
            map->target = t;
            map->propsInvalid = true;
        }
    } else {
        const int32_t ocx = int32_t(std::floor(map->position.x / 96.0f));
        const int32_t ocy = int32_t(std::floor(map->position.y / 96.0f));
        const int32_t ncx = int32_t(std::floor(p.x / 96.0f));
        const int32_t ncy = int32_t(std::floor(p.y / 96.0f));
        map->position = p;
        map->propsInvalid = true;
        if (ncx != ocx || ncy != ocy) {
            const bool near =
                std::abs(int64_t(ncx) - ocx) <= 32 && std::abs(int64_t(ncy) - ocy) <= 32;
            // Shifting a level-0 chunk index by l gives the chunk of level l. A step from 5 to 6
            // moves level 1 (2 to 3) but not level 2 (1 to 1).
            for (uint32_t l = ZONE_LEVEL_COUNT - 1; l >= 1; --l)
                if (!near || (ncx >> l) != (ocx >> l) || (ncy >> l) != (ocy >> l))
                    ZoneMapRecentre(map, l, ncx >> l, ncy >> l);
            // Level 0 follows in steps of 4 chunks: chunks 5 and 6 both centre on 4, so moving
            // between them repopulates nothing here.
            if (!near || (ncx >> 2) != (ocx >> 2) || (ncy >> 2) != (ocy >> 2))
                ZoneMapRecentre(map, 0, ncx & ~3, ncy & ~3);
        }
    }
    if (!map->propsInvalid)
        return;
    const Coord3f d{t.x - p.x, t.y - p.y, t.z - p.z};
    map->toTarget = d;
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    map->viewDistance = length;
    // A camera on its target has no direction: the see-through test then
    // meets nothing.
    float inverse = length;
    if (length > 0.0f && std::isfinite(length))
        MathReciprocal(&inverse);
    else
        inverse = 0.0f;
    map->viewDir = {d.x * inverse, d.y * inverse, d.z * inverse};
    const float x = std::clamp(p.x, map->world.x0, map->world.x1);
    const float y = std::clamp(p.y, map->world.y0, map->world.y1);
    // A terrain chunk spans 32 level-0 chunks, hence the shift: 4000 units from the left edge is
    // chunk 41 and column 1. Rows count downwards from the top edge.
    const int32_t col = int32_t(std::floor((x - map->world.x0) / 96.0f)) >> 5;
    const int32_t row = int32_t(std::floor((map->world.y1 - y) / 96.0f)) >> 5;
    map->terrainCol = col;
    map->terrainRow = row;
    ZoneMapCollectVisibleProps(map, col, row);
    ZoneMapCollectVisibleClusters(map, col, row);
    map->propsInvalid = false;
}

void ZoneMapFinishImport(CZoneMap* map) {
    map->atlasPending = true;
    // Tried before the windows are filled, so the clusters built below can use the atlas. If it
    // cannot be made yet, the request stays pending for ZoneMapUpdateCamera.
    ZoneMapTryAtlas(map);
    for (uint32_t l = ZONE_LEVEL_COUNT; l-- > 0;) {
        const ZoneWindow w = map->levels[l].active;
        ZoneMapReleaseWindow(map, l, w);
        ZoneMapPopulateWindow(map, l, w);
    }
    // The visible lists still point at props released above, so ZoneMapRender has to wait for the
    // next camera update.
    map->propsInvalid = true;
}
