// Map preferences, the path overlay and component access. See
// Engine/Map/MapAccess.h.
#include "Engine/Map/MapAccess.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/Environment/Env.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapRender.h"
#include "Engine/Map/MapVis.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Map/Occluders/Occluders.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Sight/Sight.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnLight.h"
#include "Engine/Map/Terrain/TrnLine.h"
#include "Engine/Map/Terrain/TrnLod.h"
#include "Engine/Map/Terrain/TrnMap.h"
#include "Engine/Map/Terrain/TrnModel.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "Engine/Map/Terrain/TrnUpdate.h"
#include "Engine/Map/Terrain/TrnWindow.h"
#include "Engine/Map/Zones/Zones.h"
#include "Engine/Model/MdlOptions.h"

#include <algorithm>
#include <cmath>

namespace {

// Keeps the map preferences, which outlive any one map, and opens parts of the current map to
// other code. MapSetPref stores a value and passes it on to the drawing and terrain code, and
// MapCreate reads values back through MapGetPref for each new map. The accessors reach the map
// through Current, which asserts that there is one, or through MapGetCurrentData where having none
// is a valid case, and then call the function of the component concerned. The path overlay is the
// one larger job: it scales the path's tile mask into a texture for the terrain. The statics here
// are shared by all threads, while the current map is looked up per thread.
uint32_t s_drawDetail;
uint32_t s_reflections = MAP_PREF_DEFAULT_REFLECTIONS;
bool s_highDetail;
// One flag for each preference index, so a repeated bad value is logged once until MapResetPrefs
// clears the flags.
bool s_loggedClamp[MAP_PREFS];

MapData* Current() {
    MapData* map = MapGetCurrentData();
    ASSERT_TEXT(map, "a current map");
    return map;
}

// term is one past the largest allowed value: with a term of 4, 3 passes and 9 becomes 3. It must
// be at least 1, or term - 1 would wrap round.
uint32_t Clamped(uint32_t index, uint32_t value, uint32_t term) {
    if (value < term)
        return value;
    if (!s_loggedClamp[index]) {
        s_loggedClamp[index] = true;
        LogMsg(LOG_ERROR, "Map: preference %u of %u is out of range; %u is used.", index, value,
               term - 1);
    }
    return term - 1;
}

void SetHighDetail(bool on) {
    // Acts only on a change, so on and off calls strictly alternate, starting with on. The calls
    // below that take 1 and -1 therefore come in matched pairs.
    if (on == s_highDetail)
        return;
    s_highDetail = on;
    MapData* map = MapGetCurrentData();
    // The terrain is null without a map. Only the level-of-detail factor takes it; the other calls
    // name no map and are made either way.
    TrnTerrain* terrain = map ? map->terrain : nullptr;
    EnvSetFogScale(on ? MAP_HIGH_DETAIL_FOG_SCALE : 1.0f);
    ZoneMapSetDetail(on ? 2 : 1);
    PropsSetDetail(on ? 2 : 1);
    TrnSetDetailScale(on ? 2 : 1);
    TrnSetLodFactor(terrain, on ? MAP_HIGH_DETAIL_LOD_FACTOR : 1.0f);
    ModelForceFullDetail(on ? 1 : -1);
    ModelDisableImpostors(on ? 1 : -1);
}

bool IsPowerOfTwo(uint32_t v) {
    // v & (v - 1) clears the lowest set bit: 8 & 7 is 0, but 12 & 11 is 8. Zero would pass that
    // test, so it is ruled out first.
    return v && !(v & (v - 1));
}

uint32_t RoundUpPowerOfTwo(uint32_t v) {
    uint32_t p = 1;
    // 5 gives 8, while 0 and 1 give 1. The upper bound stops the shift from running p down to 0
    // and looping for ever; larger values get 0x80000000.
    while (p < v && p < 0x80000000u)
        p <<= 1;
    return p;
}

}  // namespace

uint32_t MapGetPref(uint32_t index) {
    switch (index) {
        case MAP_PREF_DRAW_DETAIL:
            return s_drawDetail;
        case MAP_PREF_REFLECTIONS:
            return s_reflections;
        // Texture quality is not stored here: the terrain preferences hold the only copy.
        case TRN_PREF_TEX_QUALITY:
            return TrnPrefsGet(TRN_PREF_TEX_QUALITY);
        case MAP_PREF_HIGH_DETAIL:
            return s_highDetail ? 1 : 0;
        default:
            ASSERT_TEXT(false, "a map preference index below MAP_PREFS");
            return 0;
    }
}

void MapSetPref(uint32_t index, uint32_t value) {
    MapData* map = MapGetCurrentData();
    switch (index) {
        case MAP_PREF_DRAW_DETAIL:
            // Stored as given, without a range check. With no map the value just waits here until
            // MapCreate applies it.
            s_drawDetail = value;
            if (map)
                MapSetRenderPref(MAP_PREF_DRAW_DETAIL, value);
            break;
        case MAP_PREF_REFLECTIONS:
            s_reflections = Clamped(index, value, MAP_PREF_REFLECTIONS_TERM);
            // The terrain preferences take the clamped value with or without a map; the render
            // preference below needs one.
            TrnPrefsSet(TRN_PREF_REFLECTIONS, s_reflections);
            if (map)
                MapSetRenderPref(MAP_PREF_REFLECTIONS, s_reflections);
            break;
        case TRN_PREF_TEX_QUALITY:
            TrnPrefsSet(TRN_PREF_TEX_QUALITY, Clamped(index, value, MAP_PREF_TEX_QUALITY_TERM));
            break;
        case MAP_PREF_HIGH_DETAIL:
            SetHighDetail(value != 0);
            break;
        // An unknown index is ignored here, whereas MapGetPref asserts on it.
        default:
            break;
    }
}

// High detail goes through its setter because other modules hold its effects. Draw detail and
// reflections only change in memory, so a current map does not hear of them until MapSetPref or
// the next MapCreate. Texture quality is left alone.
void MapResetPrefs() {
    SetHighDetail(false);
    s_drawDetail = 0;
    s_reflections = MAP_PREF_DEFAULT_REFLECTIONS;
    for (bool& logged : s_loggedClamp)
        logged = false;
}

// Scales a byte mask up to a red-only RGB565 image by area: each pixel becomes the average of the
// source bytes it covers, weighted by overlap. src must hold srcDims.x * srcDims.y bytes and dst
// as many pixels as dstDims gives.
void MapExpandMask(const Coord2u& srcDims, const uint8_t* src, const Coord2u& dstDims,
                   uint16_t* dst) {
    ASSERT_TEXT(IsPowerOfTwo(dstDims.x) && IsPowerOfTwo(dstDims.y),
                "the overlay image's sides are powers of two");
    ASSERT_TEXT(dstDims.x >= srcDims.x && dstDims.y >= srcDims.y,
                "the overlay image is at least the mask's size");
    ASSERT_TEXT(src && dst, "a mask and an image");
    const uint32_t sw = srcDims.x, sh = srcDims.y, dw = dstDims.x, dh = dstDims.y;
    // At equal size no averaging is needed, and any nonzero byte gives the same full red, whatever
    // its value.
    if (sw == dw && sh == dh) {
        for (uint32_t i = 0; i < sw * sh; ++i)
            dst[i] = src[i] ? MAP_PATH_OVERLAY_RED : 0;
        return;
    }
    // An empty mask clears the image. Going on would divide by an area of 0 and wrap sh - 1 and sw
    // - 1.
    if (!sw || !sh) {
        for (uint32_t i = 0; i < dw * dh; ++i)
            dst[i] = 0;
        return;
    }
    // One destination pixel spans sw x sh units, one source byte dw x dh:
    // a pixel overlaps at most two columns and two rows. The sums are 64-bit:
    // area x 256 x 255 overflows 32 bits for masks of a few hundred tiles.
    const uint64_t area = uint64_t(sw) * sh;
    for (uint32_t y = 0; y < dh; ++y) {
        const uint64_t py0 = uint64_t(y) * sh, py1 = py0 + sh;
        const uint32_t row0 = uint32_t(py0 / dh);
        // py1 is exclusive, hence the - 1: with sh 2 and dh 4, pixel row 1 spans units 2 to 4 and
        // (4 - 1) / 4 keeps it in source row 0, where 4 / 4 would add row 1 with no overlap.
        const uint32_t row1 = std::min(uint32_t((py1 - 1) / dh), sh - 1);
        for (uint32_t x = 0; x < dw; ++x) {
            const uint64_t px0 = uint64_t(x) * sw, px1 = px0 + sw;
            // With sw 3 and dw 4, pixel 1 spans units 3 to 6 and each source column spans 4. It
            // touches columns 0 and 1, with overlaps of 1 and 2 that add up to sw, so a pixel's
            // weights total the area.
            const uint32_t col0 = uint32_t(px0 / dw);
            const uint32_t col1 = std::min(uint32_t((px1 - 1) / dw), sw - 1);
            uint64_t sum = 0;
            for (uint32_t r = row0; r <= row1; ++r) {
                const uint64_t oy =
                    std::min(py1, uint64_t(r + 1) * dh) - std::max(py0, uint64_t(r) * dh);
                for (uint32_t c = col0; c <= col1; ++c) {
                    const uint64_t ox =
                        std::min(px1, uint64_t(c + 1) * dw) - std::max(px0, uint64_t(c) * dw);
                    // The factor 256 keeps eight fractional bits through the division by the area;
                    // the later shift by 8 drops them.
                    sum += ox * oy * 256u * src[r * sw + c];
                }
            }
            // Red is five bits: a byte above 2 saturates instead of spilling
            // into the other fields.
            const uint64_t red =
                std::min<uint64_t>((((sum + area / 2) / area) * 15 + 128) >> 8, 31);
            // Full cover by bytes of 1 averages 256, and (256 * 15 + 128) >> 8 is 15; half cover
            // averages 128 and gives 8. The shift by 11 moves the value into the red field at the
            // top of the pixel.
            dst[y * dw + x] = uint16_t(red << 11);
        }
    }
}

// Rounds both sides up and never returns an image taller than wide: 200 x 100 tiles give 256 x
// 128, but 100 x 200 give 256 x 256. This meets the size and power-of-two conditions MapExpandMask
// asserts.
Coord2u MapPathOverlayDims(const Coord2u& tiles) {
    const uint32_t h = RoundUpPowerOfTwo(tiles.y);
    const uint32_t w = std::max(RoundUpPowerOfTwo(tiles.x), h);
    return Coord2u{w, h};
}

// Switching on builds the overlay from the path data as it is now, so later path changes show only
// after switching off and on again. If the map has no path, no terrain or no usable mask, the
// overlay stays off.
void MapTogglePathOverlay() {
    MapData* map = Current();
    if (map->pathOverlay) {
        map->pathOverlay = 0;
    } else if (map->path && map->terrain) {
        Coord2u tiles{};
        TArray<uint8_t> mask;
        // MapExpandMask reads tiles.x * tiles.y bytes, so a shorter mask is refused before it gets
        // there.
        if (PathGetTileMap(map->path, &tiles, &mask) && tiles.x && tiles.y &&
            mask.Count() >= tiles.x * tiles.y) {
            const Coord2u dims = MapPathOverlayDims(tiles);
            auto* image =
                static_cast<uint16_t*>(MEM_ALLOC(size_t(dims.x) * dims.y * sizeof(uint16_t), 0));
            ASSERT_TEXT(image, "the path overlay's image is allocated");
            MapExpandMask(tiles, mask.Ptr(), dims, image);
            void* bits[1] = {image};
            HGrTexture texture = GrTextureCreate(bits, GR_FORMAT_RGB565, dims, 1, 0);
            TrnTexSetOverlayTexture(map->terrain, texture);
            // Neither the handle nor the pixels are kept in this module; the next switch-on
            // creates both anew.
            HandleClose(HandleFrom(texture));
            MemFree(image);
            map->pathOverlay = 1;
        }
    }
    // Runs on every path, so the display mode agrees with pathOverlay even when nothing could be
    // built.
    if (map->terrain)
        TrnTexSetDisplayMode(map->terrain, map->pathOverlay ? TRN_DISPLAY_OVERLAY : 0);
}

float MapGetWaterLevel() {
    MapData* map = Current();
    // A map without water gives 0, which a caller cannot tell from water at height 0.
    return map->water ? MapWaterGetHeight(map->water) : 0.0f;
}

uint32_t MapGetWaterMode() {
    return EnvGetWaterMode(Current()->environment);
}

void MapSelectLightZone(uint32_t index) {
    EnvSelectLightZone(Current()->environment, index);
}

void MapSetTerrainUpdating(bool on) {
    TrnUpdateSetEnabled(Current()->terrain, on);
}

void MapGetLight(uint32_t type, EnvLightGroup* light) {
    ASSERT_TEXT(type <= 1, "light type 0 (blended) or 1 (the map's)");
    const CEnvironment* env = Current()->environment;
    if (type == 0)
        EnvGetLight(env, light);
    else
        EnvGetMapLight(env, light);
}

HHandle MapGetTerrainLight(const Coord2u& coord, uint32_t* level) {
    return TrnGetLightTexture(Current()->terrain, coord, level);
}

void MapApplyTerrainPrefs() {
    if (MapData* map = MapGetCurrentData())
        TrnPrefsApply(map->terrain);
}

void MapToggleChunkBorders() {
    TrnToggleChunkBorders(Current()->terrain);
}

const uint16_t* MapGetTerrainTexture(uint32_t* count) {
    ASSERT_TEXT(count, "count");
    TrnTerrain* terrain = Current()->terrain;
    if (!terrain) {
        *count = 0;
        return nullptr;
    }
    return TrnTexGetTileColours(terrain, count);
}

bool MapGetTerrainTile(const Coord2u& sample, uint32_t* flags) {
    ASSERT_TEXT(flags, "flags");
    *flags = 0;
    const TrnTerrain* terrain = Current()->terrain;
    // Samples are the corners of the grid cells, one more than the cells on each side, so a
    // coordinate equal to dims is still valid: 32 cells have samples 0 to 32.
    if (!terrain || sample.x > terrain->dims.x || sample.y > terrain->dims.y)
        return false;
    const TrnMap& map = *terrain->mapMgr;
    const uint8_t tileId = map.tileIds.At(sample.x, sample.y);
    // The sample gives a tile id and the id selects the flags. The id is map data, so it is held
    // against both the tile count and the flag table's length before it is used as an index.
    if (tileId >= map.GetTileCount() || tileId >= map.tileFlags.Count())
        return false;
    *flags = map.tileFlags[tileId];
    return true;
}

bool MapGetTerrainTileRect(const TrnGridRect& rect, CTiledImageSpan<uint8_t>* span) {
    ASSERT_TEXT(span, "span");
    TrnTerrain* terrain = Current()->terrain;
    if (!terrain)
        return false;
    // The end is exclusive and there are dims + 1 samples: with 64 cells, an x1 of 200 is cut to
    // 65. A rectangle with nothing left after the cut returns false and leaves the span as it was.
    const uint32_t x1 = std::min(rect.x1, terrain->dims.x + 1);
    const uint32_t y1 = std::min(rect.y1, terrain->dims.y + 1);
    if (rect.x0 >= x1 || rect.y0 >= y1)
        return false;
    TrnMapTileIdSpan(span, terrain, rect.x0, rect.y0, x1, y1);
    return true;
}

const uint32_t* MapGetTerrainTileTable(uint32_t* count) {
    ASSERT_TEXT(count, "count");
    const TrnTerrain* terrain = Current()->terrain;
    if (!terrain) {
        *count = 0;
        return nullptr;
    }
    return TrnMapGetTileFlagTable(terrain, count);
}

bool MapIntersectTerrain(const Coord3f& origin, const Coord3f& delta, float* t) {
    return TrnQueryIntersectRay(Current()->terrain, origin, delta, t);
}

bool MapTraceTerrainLine(const Coord2f& start, const Coord2f& end, TArray<Coord3f>* vertices) {
    return TrnQueryLine(Current()->terrain, start, end, vertices);
}

// Gives at least two points in every case, unlike MapTraceTerrainLine, which passes on whatever
// the terrain query returns.
void MapQueryTerrainLine(const Coord2f& start, const Coord2f& end, TArray<Coord3f>* points) {
    ASSERT_TEXT(points, "points");
    points->SetCount(0);
    const MapData* map = MapGetCurrentData();
    if (map && map->terrain)
        TrnQueryLine(map->terrain, start, end, points);
    // Without a map or terrain, or when the query yields fewer than two points, the result is
    // replaced by the two end points at height 0.
    if (points->Count() < 2) {
        points->SetCount(0);
        points->Add(Coord3f{start.x, start.y, 0.0f});
        points->Add(Coord3f{end.x, end.y, 0.0f});
    }
}

void MapGetHeightImage(const TrnGridRect& cells, CTiledImageSpan<float>* span) {
    ASSERT_TEXT(span, "span");
    const MapData* map = MapGetCurrentData();
    if (map && map->terrain) {
        const TrnGridRect samples = TrnQuerySampleRect(map->terrain);
        // The rectangle is in cells and a run of cells needs one closing sample: cells 0 to 8 need
        // 9 samples. Both ends are then cut to the samples the terrain has.
        const uint32_t x1 = std::min(cells.x1 + 1, samples.x1);
        const uint32_t y1 = std::min(cells.y1 + 1, samples.y1);
        // Taking the minimum with x1 and y1 turns a rectangle beyond the terrain into an empty one
        // instead of a reversed one.
        TrnMapHeightSpan(span, map->terrain, std::min(cells.x0, x1), std::min(cells.y0, y1), x1,
                         y1);
        return;
    }
    // Stands in as flat ground at height 0 when there is no terrain. It is static because the span
    // refers to it after this function returns.
    static CTiledImage<float> s_plane(Coord2u{TRN_CHUNK_SIZE, TRN_CHUNK_SIZE});
    // The comma expression makes the fill part of a static's initialisation, so it runs once, on
    // the first call that gets here.
    static const bool s_filled = (s_plane.FillTiles(0.0f), true);
    (void)s_filled;
    const uint32_t x1 = std::min(cells.x1 + 1, TRN_CHUNK_SIZE + 1);
    const uint32_t y1 = std::min(cells.y1 + 1, TRN_CHUNK_SIZE + 1);
    span->Init(&s_plane, std::min(cells.x0, x1), std::min(cells.y0, y1), x1, y1);
}

void MapGetNormal(const MapPoint& point, float z, Coord3f* normal) {
    ASSERT_TEXT(normal, "a normal output");
    *normal = Coord3f{0.0f, 0.0f, -1.0f};
    // A point on another plane keeps the level normal, which points to negative z because z grows
    // downwards. No current map is needed for this answer.
    if (point.plane)
        return;
    const TrnTerrain* terrain = Current()->terrain;
    // An infinite z would pass the rectangle test below, as a disc of infinite radius touches
    // every rectangle, so the values are checked first.
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(z))
        return;
    // The disc comes from an agent: one that misses the terrain gets the
    // level normal instead of the nearest edge's.
    const float r = std::fabs(z);
    const TrnRect& t = terrain->rect;
    // z serves as the disc's radius, and its bounding box is tested against the terrain, edges
    // included. With x0 at 0 and a point at x -10, radius 12 reaches the terrain and radius 5 does
    // not.
    if (!(point.x + r >= t.x0 && point.x - r <= t.x1 && point.y + r >= t.y0 && point.y - r <= t.y1))
        return;
    *normal = TrnQueryNormal(terrain, TrnCircle{point.x, point.y, z});
}

Coord2f MapGetElementSize(uint32_t element) {
    ASSERT_TEXT(element < MAP_ELEMENTS, "element < MAP_ELEMENTS");
    return TrnQueryElementSize(element);
}

// Sets nothing up here: it returns the terrain's sample rectangle, the same one MapGetHeightImage
// cuts to.
TrnGridRect MapInitTerrainQuery() {
    return TrnQuerySampleRect(Current()->terrain);
}

bool MapGetTerrainVertexRect(const TrnRect& rect, uint32_t alignment, TrnGridRect* vertexRect,
                             Coord2u* centre, TrnSampleCounts* counts) {
    ASSERT_TEXT(vertexRect, "vertexRect");
    return TrnQueryWorldRectToSamples(Current()->terrain, rect, alignment, vertexRect, centre,
                                      counts);
}

const uint32_t* MapGetVisLevelRange(uint32_t kind, uint32_t level, const uint32_t** end) {
    ASSERT_TEXT(kind < 2 && level < 5, "visibility kind 0..1 and level 0..4");
    // Called for its assertion alone, since MapVisGetLevel takes no map.
    Current();
    return MapVisGetLevel(kind, level, end);
}

void MapToggleVisDebug() {
    MapVisToggleVisData(Current());
}

// A map without path data counts as empty.
bool MapPathIsEmpty() {
    const MapData* map = Current();
    return !map->path || PathIsEmpty(map->path);
}

void MapTogglePathDisplay(uint32_t colour) {
    MapData* map = Current();
    if (map->path)
        PathToggleDebugModel(map->path, colour);
}

float MapFindObstacle(const Coord2f& start, const Coord2f& direction, float radius,
                      const MapRectF& clip, Coord2f* centre, float* obstacleRadius) {
    MapData* map = Current();
    // Infinity means no obstacle is ever reached; centre and obstacleRadius are not written in
    // that case.
    if (!map->path)
        return INFINITY;
    // The path search gets two rectangles: the map's own bounds from its parameters, and the
    // caller's clip.
    const MapParams& p = map->params;
    return PathFindObstacle(map->path, MapRectF{p.x0, p.y0, p.x1, p.y1}, start, direction, radius,
                            clip, centre, obstacleRadius);
}

void MapPropsRestoreTexture(uint32_t key, uint32_t blitId) {
    MapData* map = Current();
    // Callers name a prop by key, while the prop functions take an index, so the key is looked up
    // on each call. A map without props and an unknown key both give -1, and the request is
    // dropped without a message; the three functions after this one do the same.
    const int32_t prop = map->props ? PropsFindKey(map->props, key) : -1;
    if (prop >= 0)
        PropsRestoreTexture(map->props, uint32_t(prop), blitId);
}

void MapPropsPlaySequence(uint32_t key, uint32_t sequence, uint32_t flags) {
    MapData* map = Current();
    const int32_t prop = map->props ? PropsFindKey(map->props, key) : -1;
    if (prop >= 0)
        PropsPlaySequence(map->props, uint32_t(prop), sequence, flags);
}

void MapPropsSetColorAdjust(uint32_t key, const float params[5]) {
    MapData* map = Current();
    const int32_t prop = map->props ? PropsFindKey(map->props, key) : -1;
    if (prop >= 0)
        PropsSetColorAdjust(map->props, uint32_t(prop), params);
}

void MapPropsSetTextureCallback(uint32_t key, uint32_t userData,
                                void (*callback)(HGrTexture texture, uint32_t userData,
                                                 bool isBlit2)) {
    MapData* map = Current();
    const int32_t prop = map->props ? PropsFindKey(map->props, key) : -1;
    if (prop >= 0)
        PropsSetTextureCallback(map->props, uint32_t(prop), userData, callback);
}

void MapPropsNextVisMode() {
    MapData* map = Current();
    if (map->props)
        PropsNextVisMode(map->props);
}

// Takes a prop index, not a key as the functions above do, so there is no lookup.
const char16_t* MapGetPropModelName(uint32_t index) {
    MapData* map = Current();
    return map->props ? PropsGetModelName(map->props, index) : nullptr;
}

void MapSetSightValue(uint32_t key, uint32_t value) {
    MapData* map = Current();
    // A map without sight data ignores the request.
    if (map->sight)
        SightSetState(map->sight, int32_t(key), value);
}

void MapShowOccluderPlanes() {
    OccludersShowPlanes();
}
