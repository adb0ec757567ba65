// The visibility grid (Engine/Map/MapVis.h): height grid, chunk cache,
// sight lines from the eye to the window's border and the coarse levels.
#include "Engine/Map/MapVis.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapShaders.inc"
#include "Engine/Map/Terrain/Terrain.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Works out which terrain blocks around the camera can be seen, as bit grids at several
// resolutions. MapVisUpdate drives it: it places a window in whole chunks, copies block heights
// from a chunk cache, casts sight lines to the window's border, masks the result with the view's
// cull spans and folds it into coarser levels. Everything lives in the one VisState behind S(),
// and each stage is repeated only when its inputs changed. MapVisInit has to run before the first
// update, and MapVisReset makes the next update start afresh. Heights grow downward here: a
// smaller z is higher.
constexpr float INF = std::numeric_limits<float>::infinity();
// Rows are wider than the window; the pairs past MAP_VIS_CX keep the off-map value from
// RebuildHeights.
constexpr uint32_t ROW_PAIRS = 416;
constexpr uint32_t WINDOW_SAMPLES = MAP_VIS_CX * 2;
constexpr uint32_t CACHE_SLOTS = MAP_VIS_CACHE_SIDE * MAP_VIS_CACHE_SIDE;
constexpr uint32_t SECOND_RAY_STEPS = 10;
constexpr uint16_t DEBUG_WATER_COLOUR = 13201;
// The debug boxes: blocks within DEBUG_REACH of the camera's block.
constexpr int32_t DEBUG_REACH = 16;
constexpr uint32_t DEBUG_VISIBLE = 0xFF00FF00;
constexpr uint32_t DEBUG_HIDDEN = 0xFFFF0000;
constexpr uint32_t DEBUG_CAMERA = 0xFF0000FF;
constexpr uint32_t DEBUG_MARKED = 0xFF00FFFF;  // one block picked out for study
constexpr int32_t DEBUG_MARKED_X = 136, DEBUG_MARKED_Y = 129;

constexpr uint32_t LevelRows(uint32_t level) {
    return MAP_VIS_CY >> level;
}
constexpr uint32_t LevelWords(uint32_t level) {
    return ((MAP_VIS_CX >> level) + 31) / 32;
}
// Words of all finer levels, which are stored one after another. For a window of 400 by 400
// blocks, level 0 takes 400 * 13 = 5200 words and level 1 takes 200 * 7 = 1400, so level 2 begins
// at 6600.
constexpr uint32_t LevelOffset(uint32_t level) {
    uint32_t offset = 0;
    for (uint32_t l = 0; l < level; ++l)
        offset += LevelRows(l) * LevelWords(l);
    return offset;
}
constexpr uint32_t LEVEL_WORDS = LevelOffset(MAP_VIS_LEVELS);

// One cached chunk of block heights. Several chunks map to the same slot, so cx and cy tell which
// one it holds; top is the smallest, and so highest, block top in it.
struct VisCacheEntry {
    MapVisPair blocks[MAP_VIS_BLOCKS_PER_CHUNK * MAP_VIS_BLOCKS_PER_CHUNK];
    float top;
    bool valid;
    uint32_t cx, cy;
};

// The results of every stage, with the inputs they were made from, so that an update can tell what
// is out of date. INF in eyeLevel asks for new sight lines, and INF in windowTop asks for a new
// height grid.
struct VisState {
    MapVisPair grid[MAP_VIS_CY][ROW_PAIRS];
    VisCacheEntry cache[CACHE_SLOTS];
    uint32_t rays[MAP_VIS_TYPES][MAP_VIS_CY][MAP_VIS_CX_WORDS];
    uint32_t levels[MAP_VIS_TYPES][LEVEL_WORDS];
    uint8_t pairTable[65536];
    GrCullSpan spans[MAP_VIS_CY];
    GrCullSpan levelSpans[MAP_VIS_CY];  // the spans the levels were built with
    bool levelsCurrent;                 // the levels follow the rays and levelSpans
    uint16_t debugImage[MAP_VIS_DEBUG_DIMS * MAP_VIS_DEBUG_DIMS];
    bool debugImageValid;
    HGrModel debugModel;
    bool initialised;
    bool useVisData = true;
    bool originValid;
    bool loggedNonFinite;
    int32_t originX, originY;
    float worldX, worldY;
    int32_t cullX, cullY;
    uint32_t inter[4];
    int32_t cameraX, cameraY;
    float eyeLevel = INF;
    float windowTop = INF;
    float heightBias = MAP_VIS_DEFAULT_BIAS;
    float threshold;
    MapVisCullProc cullProc;
};

// The parentheses in new VisState() zero the fields that have no initialiser, so flags begin false
// and cullProc null.
VisState& S() {
    static VisState* s_state = new VisState();  // 2.8 MB: never on a stack
    return *s_state;
}

// Forces every stage to run again: the chunks refill, windowTop brings on a grid rebuild, and
// eyeLevel = INF makes any finite camera height count as risen.
void InvalidateCache(VisState& s) {
    for (VisCacheEntry& e : s.cache)
        e.valid = false;
    s.levelsCurrent = false;
    s.eyeLevel = INF;
    s.windowTop = INF;
}

float BiasFor(const VisState& s, const MapData* map) {
    if (map && map->visData && s.useVisData)
        return map->visData->heightBias;
    return MAP_VIS_DEFAULT_BIAS;
}

// --- Height grid ---

void FillChunk(VisState& s, const MapData* map, VisCacheEntry* e, uint32_t cx, uint32_t cy) {
    // One row and column more than the chunk has, because neighbouring blocks share their edge
    // samples: a block spans three samples at a step of two, so block 15 reads samples 30 to 32.
    // Ground deeper than z = 0 is flattened to 0.
    const CTiledImage<float>& heights = map->terrain->mapMgr->heights;
    float samples[MAP_VIS_CHUNK_SAMPLES + 1][MAP_VIS_CHUNK_SAMPLES + 1];
    for (uint32_t j = 0; j <= MAP_VIS_CHUNK_SAMPLES; ++j)
        for (uint32_t i = 0; i <= MAP_VIS_CHUNK_SAMPLES; ++i)
            samples[j][i] = std::min(
                heights.At(cx * MAP_VIS_CHUNK_SAMPLES + i, cy * MAP_VIS_CHUNK_SAMPLES + j), 0.0f);
    e->top = INF;
    for (uint32_t by = 0; by < MAP_VIS_BLOCKS_PER_CHUNK; ++by) {
        for (uint32_t bx = 0; bx < MAP_VIS_BLOCKS_PER_CHUNK; ++bx) {
            float lo = INF, hi = -INF;
            for (uint32_t j = 0; j < 3; ++j) {
                for (uint32_t i = 0; i < 3; ++i) {
                    const float z = samples[by * 2 + j][bx * 2 + i];
                    lo = std::min(lo, z);
                    hi = std::max(hi, z);
                }
            }
            // The top is the highest sample raised by the bias, the floor the lowest sample.
            // Samples from -120 to -80 with a bias of 10 give top -130 and floor -80. A block is
            // thus seen by its highest point but hides others only up to its lowest, which errs
            // toward visible.
            e->blocks[by * MAP_VIS_BLOCKS_PER_CHUNK + bx] = {lo - s.heightBias, hi};
        }
    }
    if (map->visData && s.useVisData)
        MapVisDataApply(map->visData, cx, cy, e->blocks);
    // Taken in a loop of its own after MapVisDataApply, which is handed the blocks and may alter
    // them; a stale top would end sight lines too early.
    for (const MapVisPair& p : e->blocks)
        e->top = std::min(e->top, p.top);
    e->valid = true;
    e->cx = cx;
    e->cy = cy;
}

void RebuildHeights(VisState& s, const MapData* map) {
    s.windowTop = INF;
    // -FLT_MAX marks off-map blocks. It stops a sight line as a wall would, yet stays distinct
    // from the -INF of the border ring, a difference Ray::Test relies on.
    for (uint32_t y = 0; y < MAP_VIS_CY; ++y)
        for (uint32_t x = 0; x < ROW_PAIRS; ++x)
            s.grid[y][x] = {-FLT_MAX, -FLT_MAX};
    const uint32_t* in = s.inter;
    // The intersection's bounds are multiples of the chunk size, so these divisions lose nothing.
    for (uint32_t cy = in[1] / MAP_VIS_CHUNK_SAMPLES; cy < in[3] / MAP_VIS_CHUNK_SAMPLES; ++cy) {
        for (uint32_t cx = in[0] / MAP_VIS_CHUNK_SAMPLES; cx < in[2] / MAP_VIS_CHUNK_SAMPLES;
             ++cx) {
            VisCacheEntry* e =
                &s.cache[cx % MAP_VIS_CACHE_SIDE + MAP_VIS_CACHE_SIDE * (cy % MAP_VIS_CACHE_SIDE)];
            // Chunks whose coordinates differ by a multiple of MAP_VIS_CACHE_SIDE share a slot, so
            // a valid entry may still hold another chunk.
            if (!e->valid || e->cx != cx || e->cy != cy)
                FillChunk(s, map, e, cx, cy);
            const int32_t bx0 = (int32_t(cx * MAP_VIS_CHUNK_SAMPLES) - s.originX) / 2;
            const int32_t by0 = (int32_t(cy * MAP_VIS_CHUNK_SAMPLES) - s.originY) / 2;
            ASSERT_TEXT(bx0 >= 0 && by0 >= 0 && bx0 + 16 <= int32_t(MAP_VIS_CX) &&
                            by0 + 16 <= int32_t(MAP_VIS_CY),
                        "the intersection lies inside the window");
            for (uint32_t r = 0; r < MAP_VIS_BLOCKS_PER_CHUNK; ++r)
                std::memcpy(&s.grid[by0 + r][bx0], &e->blocks[r * MAP_VIS_BLOCKS_PER_CHUNK],
                            sizeof(MapVisPair) * MAP_VIS_BLOCKS_PER_CHUNK);
            // Stays INF when the window meets no chunk, and then the next update rebuilds again.
            s.windowTop = std::min(s.windowTop, e->top);
        }
    }
    // Has to follow the copies, which may have filled the ring with real heights. The ring ends
    // every line that reaches it. One index serves rows and columns, so the window must be square.
    for (uint32_t i = 0; i < MAP_VIS_CX; ++i) {
        s.grid[0][i] = s.grid[MAP_VIS_CY - 1][i] = {-INF, -INF};
        s.grid[i][0] = s.grid[i][MAP_VIS_CX - 1] = {-INF, -INF};
    }
}

// --- Sight lines ---

struct Offsets {
    // Turns the corner point a line has reached into the block it has just entered: (g, h) applies
    // after a step along the longer axis, (l, m) after one along the shorter.
    int32_t g, h, l, m;
};

// Walks one line from a corner of the camera's block, carrying v, the height of the lowest sight
// line still open at distance u. What lies above v, at a smaller z, can be seen. Near blocks raise
// v, and slope carries it on to the farther ones.
struct Ray {
    // Kept in locals: the bit writes could otherwise alias the state's ints.
    const MapVisPair (*grid)[ROW_PAIRS];
    uint32_t (*rays0)[MAP_VIS_CX_WORDS];
    uint32_t (*rays1)[MAP_VIS_CX_WORDS];
    int32_t cameraX, cameraY;
    float eye, limit, threshold;
    float v = 0, slope = INF;
    int32_t u = 0;
    bool low = false;  // the line has come down to the threshold
    // The smallest step count at which a block was hidden. Cast does not reset it; the caller
    // does.
    uint32_t firstHidden = UINT32_MAX;

    static void SetBit(uint32_t (*grid)[MAP_VIS_CX_WORDS], uint32_t x, uint32_t y) {
        // Column 70 is bit 6 of word 2.
        grid[y][x >> 5] |= 1u << (x & 31);
    }

    // False when the walk stops.
    bool Test(int32_t bx, int32_t by, bool major) {
        // A negative index becomes huge as unsigned, so leaving the window on either side lands on
        // the last row or column, whose -INF ends the walk.
        uint32_t x = uint32_t(bx), y = uint32_t(by);
        if (x >= MAP_VIS_CX)
            x = MAP_VIS_CX - 1;
        if (y >= MAP_VIS_CY)
            y = MAP_VIS_CY - 1;
        // The camera's own block neither raises the line nor gets a bit. v is left at INF, so the
        // next block is seen whatever its height.
        if (int32_t(x) == cameraX && int32_t(y) == cameraY)
            return true;
        // At or above the limit the line is no longer descending and is over every top in the
        // window, so nothing farther can show. A step along the shorter axis leaves v as the
        // preceding test left it, so it needs no second check.
        if (major && v <= limit)
            return false;
        const MapVisPair p = grid[y][x];
        // Seen when the block's top rises over the line. If its floor does too, the block closes
        // the view below that floor and the line is lifted to it.
        if (v > p.top) {
            if (v > p.floor) {
                const bool descending = slope > 0;
                v = p.floor;
                if (v <= limit) {
                    // The line ran off the map while still going down (z grows downward, so slope
                    // > 0). That off-map block is marked in the second grid only; the border ring,
                    // being -INF, is not marked.
                    if (p.floor == -FLT_MAX && descending)
                        SetBit(rays1, x, y);
                    return false;
                }
                // Re-aims the line from the eye over the new obstacle. Eye -100 and floor -60 at u
                // = 4 give a slope of 10, so at u = 5 v is -50: a top of -70 shows there, a top of
                // -40 does not.
                slope = (v - eye) / float(u);
            }
            SetBit(rays0, x, y);
            // Once the line has come down to the threshold height, low stays set for the rest of
            // the cast, so each later visible block is marked in both grids.
            if (v >= threshold)
                low = true;
            if (low)
                SetBit(rays1, x, y);
        } else if (uint32_t(u) < firstHidden) {
            firstHidden = uint32_t(u);
        }
        return true;
    }

    // An integer line walk between block corners, with a test after each step. With dx = 5 and dy
    // = 2 the error runs 2, 4, 6, so the shorter axis steps after the third and the fifth long
    // step, and the walk ends exactly on (x1, y1).
    void Cast(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        const int32_t sx = (x1 > x0) - (x1 < x0), sy = (y1 > y0) - (y1 < y0);
        const int32_t dx = std::abs(x1 - x0), dy = std::abs(y1 - y0);
        const bool majorX = dx >= dy;
        // A corner has the same coordinates as the block on its greater x and y side. Going +x
        // from corner (5,7) to (6,7) crosses block (5,7), hence the offset (-1, 0); a step on to
        // (6,8) enters block (5,8).
        Offsets o;
        if (sx > 0 && sy >= 0)
            o = majorX ? Offsets{-1, 0, -1, 0} : Offsets{0, -1, -1, 0};
        else if (sy > 0 && sx <= 0)
            o = majorX ? Offsets{0, 0, -1, -1} : Offsets{-1, -1, -1, -1};
        else if (sx < 0 && sy <= 0)
            o = majorX ? Offsets{0, -1, 0, -1} : Offsets{-1, 0, 0, -1};
        else
            o = majorX ? Offsets{-1, -1, 0, 0} : Offsets{0, 0, 0, 0};
        ASSERT_TEXT(sx || sy, "a ray leaves its corner");
        const int32_t majorD = majorX ? dx : dy, minorD = majorX ? dy : dx;
        v = eye;
        // With an infinite slope v is INF after the first step, so the first block tested outside
        // the camera's own is visible and sets the real slope.
        slope = INF;
        u = 0;
        low = false;
        int32_t cx = x0, cy = y0, error = 0;
        for (int32_t i = 0; i < majorD; ++i) {
            if (majorX)
                cx += sx;
            else
                cy += sy;
            // v and u advance on long-axis steps only, so slope is the height change per such
            // step.
            v += slope;
            ++u;
            if (!Test(cx + o.g, cy + o.h, true))
                return;
            error += minorD;
            if (error >= majorD) {
                error -= majorD;
                if (majorX)
                    cy += sy;
                else
                    cx += sx;
                if (!Test(cx + o.l, cy + o.m, false))
                    return;
            }
        }
    }
};

// Aims at each block of the window's border in turn, with one or two lines per block, and collects
// the bits of all of them in s.rays.
void CastSightLines(VisState& s) {
    std::memset(s.rays, 0, sizeof(s.rays));
    // The limit must not lie under the eye. With the eye at -1000 and the highest top at -500,
    // stopping at -501 would end lines that are still on their way down to the ground; min makes
    // the limit -1000.
    Ray ray{s.grid,
            s.rays[0],
            s.rays[1],
            s.cameraX,
            s.cameraY,
            s.eyeLevel,
            std::min(s.windowTop - 1.0f, s.eyeLevel),
            s.threshold};
    const int32_t cbx = s.cameraX, cby = s.cameraY;
    const int32_t last = int32_t(MAP_VIS_CX) - 1;
    uint32_t previousFirst = UINT32_MAX;
    int32_t x = last, y = cby;
    // Clockwise: down column 399, left along row 399, up column 0, right
    // along row 0, down column 399 to the start.
    for (uint32_t n = 0; n < 4 * uint32_t(last); ++n) {
        // ex and ey choose facing corners by quadrant. For a border block at greater x and y than
        // the camera, ex = 1 and ey = 0: the first line runs from (cbx+1, cby) to (x, y+1), the
        // second from (cbx, cby+1) to (x+1, y).
        const int32_t ex = (x > cbx || (x == cbx && y < cby)) ? 1 : 0;
        const int32_t ey = (y < cby || (y == cby && x < cbx)) ? 1 : 0;
        ray.firstHidden = UINT32_MAX;
        ray.Cast(cbx + 1 - ey, cby + 1 - ex, x + ey, y + ex);
        const uint32_t first = ray.firstHidden;
        // The second line is cast only where something close hides the view, in this direction or
        // the previous one, since there the two corners can see differently. It may lower
        // firstHidden, so first is read before it.
        if (first < SECOND_RAY_STEPS || previousFirst < SECOND_RAY_STEPS)
            ray.Cast(cbx + ey, cby + ex, x - ey + 1, y - ex + 1);
        previousFirst = first;
        // The order of these tests turns the corners: at (last, last) the first fails and x begins
        // to fall, at (0, 0) only the final else is left.
        if (x == last && y < last)
            ++y;
        else if (y == last && x > 0)
            --x;
        else if (x == 0 && y > 0)
            --y;
        else
            ++x;
    }
    ASSERT_TEXT(x == last && y == cby, "the border walk ends where it began");
}

// --- Levels ---

void BuildLevels(VisState& s, uint32_t type) {
    uint32_t* level0 = s.levels[type];
    const int32_t c0 = s.cullX;
    for (uint32_t i = 0; i < MAP_VIS_CY; ++i) {
        // Spans are ordered by rising world y, while grid rows run down from the y1 edge, so row 0
        // takes the last span.
        const GrCullSpan span = s.spans[MAP_VIS_CY - 1 - i];
        int32_t first = span.first - c0, end = span.end - c0;
        if (span.first == 0 && span.end == 0)
            first = end = 0;
        first = std::max(first, 0);
        end = std::min(end, int32_t(MAP_VIS_CX));
        uint32_t* row = level0 + i * MAP_VIS_CX_WORDS;
        for (uint32_t w = 0; w < MAP_VIS_CX_WORDS; ++w) {
            // The part of the span that falls in word w. Columns 40 to 69 give nothing in word 0,
            // bits 8 to 31 in word 1 and bits 0 to 5 in word 2. A full word is a case of its own
            // because shifting 1u by 32 is undefined.
            const int32_t lo = std::clamp(first - int32_t(w * 32), 0, 32);
            const int32_t hi = std::clamp(end - int32_t(w * 32), 0, 32);
            uint32_t mask = 0;
            if (hi > lo)
                mask = (hi - lo == 32 ? ~0u : ((1u << (hi - lo)) - 1)) << lo;
            row[w] = s.rays[type][i][w] & mask;
        }
    }
    // A coarser bit is set when any of the four bits under it is. Each pair of source words from
    // two adjacent rows folds into one 16-bit half, low half first, which relies on little-endian
    // order.
    for (uint32_t level = 1; level < MAP_VIS_LEVELS; ++level) {
        const uint32_t* src = s.levels[type] + LevelOffset(level - 1);
        const uint32_t srcWords = LevelWords(level - 1);
        uint16_t* dst = reinterpret_cast<uint16_t*>(s.levels[type] + LevelOffset(level));
        for (uint32_t r = 0; r < LevelRows(level); ++r) {
            const uint32_t* a = src + 2 * r * srcWords;
            const uint32_t* b = a + srcWords;
            for (uint32_t w = 0; w < srcWords; ++w) {
                const uint8_t* t = s.pairTable;
                *dst++ = uint16_t((t[a[w] >> 16] | t[b[w] >> 16]) << 8 | t[a[w] & 0xFFFF] |
                                  t[b[w] & 0xFFFF]);
            }
            // An odd word count leaves half a word over; padding it starts the next row on a whole
            // word. Thirteen source words give 13 halves and one pad, which make the 7 words of
            // level 1.
            if (srcWords & 1)
                *dst++ = 0;
        }
        ASSERT_TEXT(reinterpret_cast<uint32_t*>(dst) ==
                        s.levels[type] + LevelOffset(level) + LevelRows(level) * LevelWords(level),
                    "a level's rows fill it exactly");
    }
}

void DefaultCull(const Coord2f& gridStep, const GrCullRange& rows, GrCullSpan* spans) {
    GrCullGrid(gridStep, rows, spans, nullptr);
}

}  // namespace

// Repeated calls do nothing. Until the first update the levels report everything as visible.
void MapVisInit() {
    VisState& s = S();
    if (s.initialised)
        return;
    // Halves 16 bits to 8 by or-ing neighbours: bit k is set when bit 2k or 2k+1 of the index is.
    // 0x0005 gives 3 and 0x0030 gives 4.
    for (uint32_t j = 0; j < 65536; ++j) {
        uint8_t bits = 0;
        for (uint32_t k = 0; k < 8; ++k)
            if (j >> (2 * k) & 3)
                bits |= uint8_t(1u << k);
        s.pairTable[j] = bits;
    }
    for (uint32_t level = 0; level < MAP_VIS_LEVELS; ++level)
        ASSERT_TEXT((MAP_VIS_CX >> level) << level == MAP_VIS_CX &&
                        (MAP_VIS_CY >> level) << level == MAP_VIS_CY,
                    "the window halves exactly at every level");
    s.initialised = true;
    MapVisSetAllVisible();
}

// Leaves the level bits as they are; the next MapVisUpdate replaces them. The map may be null,
// which selects the default bias.
void MapVisReset(const MapData* map) {
    VisState& s = S();
    InvalidateCache(s);
    s.originValid = false;
    s.loggedNonFinite = false;
    s.debugImageValid = false;
    s.heightBias = BiasFor(s, map);
}

// Chunks already cached keep the bias they were filled with, and MapVisReset and
// MapVisToggleVisData overwrite this value, so set it after them and before the update that fills
// the chunks.
void MapVisSetHeightBias(float bias) {
    S().heightBias = bias;
}

// Cached blocks already include or lack the map's visibility data, so they have to be filled again
// after the switch.
void MapVisToggleVisData(const MapData* map) {
    VisState& s = S();
    s.useVisData = !s.useVisData;
    InvalidateCache(s);
    s.heightBias = BiasFor(s, map);
}

// Null brings back DefaultCull.
void MapVisSetCullProc(MapVisCullProc proc) {
    S().cullProc = proc;
}

// Changed reports a moved window or new sight lines, not a mere turn of the view, though that
// rebuilds the levels too. Reflect reports whether any bit of the second grid is left after
// culling.
void MapVisUpdate(const MapData* map, float x, float y, float z, float threshold, bool* changed,
                  bool* reflect) {
    ASSERT_TEXT(map && map->terrain && changed && reflect, "a map with a terrain and answers");
    VisState& s = S();
    ASSERT_TEXT(s.initialised, "MapVisInit ran");
    *changed = false;
    // Keeps the previous grid and answers reflect from it. The message is logged once until
    // MapVisReset.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z) || !std::isfinite(threshold)) {
        if (!s.loggedNonFinite)
            LogMsg(LOG_ERROR, "Visibility grid: camera (%g, %g, %g) or threshold %g is not finite",
                   double(x), double(y), double(z), double(threshold));
        s.loggedNonFinite = true;
        *reflect = false;
        for (uint32_t w = 0; w < LevelRows(4) && !*reflect; ++w)
            *reflect = s.levels[1][LevelOffset(4) + w] != 0;
        return;
    }
    const MapParams& r = map->params;
    // The map's samples, capped at the terrain's so that no read leaves it.
    const int32_t chunk = int32_t(MAP_VIS_CHUNK_SAMPLES);
    const Coord2u dims = map->terrain->dims;
    const int32_t mapX =
        std::min(MathRound((r.x1 - r.x0) / MAP_VIS_SAMPLE_DIMS), int32_t(dims.x)) / chunk * chunk;
    const int32_t mapY =
        std::min(MathRound((r.y1 - r.y0) / MAP_VIS_SAMPLE_DIMS), int32_t(dims.y)) / chunk * chunk;
    x = std::clamp(x, r.x0, r.x1);
    y = std::clamp(y, r.y0, r.y1);
    // A camera on the x1 or y0 edge stands on the last sample, so that its
    // block is on the map (past it every sight line would stop at once).
    const int32_t sx = std::clamp(MathFloor((x - r.x0) / MAP_VIS_SAMPLE_DIMS), 0, mapX - 1);
    // Sample rows count down from the y1 edge, so y is mirrored.
    const int32_t sy = std::clamp(MathFloor((r.y1 - y) / MAP_VIS_SAMPLE_DIMS), 0, mapY - 1);
    // The window moves in whole chunks, so heights stay put while the camera roams within one.
    // With 32 samples a chunk and the camera in chunk 12 of the window, sx = 1000 is in chunk 31,
    // ox is 19 * 32 = 608 and the camera's block is (1000 - 608) / 2 = 196.
    const int32_t ox = (sx / chunk - MAP_VIS_CAMERA_CHUNK) * chunk;
    const int32_t oy = (sy / chunk - MAP_VIS_CAMERA_CHUNK) * chunk;

    if (!s.originValid || ox != s.originX || oy != s.originY || s.windowTop == INF) {
        s.originValid = true;
        s.originX = ox;
        s.originY = oy;
        s.worldX = r.x0 + MAP_VIS_SAMPLE_DIMS * float(ox);
        s.worldY = r.y1 - MAP_VIS_SAMPLE_DIMS * float(oy);
        // The part of the window that lies on the map, in samples with exclusive ends; ox and oy
        // are negative near the map's low edges.
        s.inter[0] = uint32_t(std::max(ox, 0));
        s.inter[1] = uint32_t(std::max(oy, 0));
        s.inter[2] = uint32_t(std::max(std::min(mapX, ox + int32_t(WINDOW_SAMPLES)), 0));
        s.inter[3] = uint32_t(std::max(std::min(mapY, oy + int32_t(WINDOW_SAMPLES)), 0));
        s.inter[2] = std::max(s.inter[2], s.inter[0]);
        s.inter[3] = std::max(s.inter[3], s.inter[1]);
        *changed = true;
        RebuildHeights(s, map);
        // Block coordinates are relative to the window, so the camera's may be unchanged after a
        // move by whole chunks. INF makes sure the lines are cast again.
        s.eyeLevel = INF;
    }

    const int32_t cbx = (sx - ox) / 2, cby = (sy - oy) / 2;
    ASSERT_TEXT(cbx >= 192 && cbx <= 207 && cby >= 192 && cby <= 207,
                "the camera's block is in its window's middle chunk");
    // The stored eye is MAP_VIS_EYE_RISE above the camera, so small climbs cost nothing: new lines
    // are cast only once the camera passes that level. A sinking camera keeps the lines of the
    // higher eye.
    if (cbx != s.cameraX || cby != s.cameraY || z < s.eyeLevel || threshold != s.threshold) {
        s.cameraX = cbx;
        s.cameraY = cby;
        s.threshold = threshold;
        s.eyeLevel = z - MAP_VIS_EYE_RISE;
        *changed = true;
        CastSightLines(s);
    }

    s.cullX = MathRound(s.worldX / MAP_VIS_BLOCK_DIMS);
    s.cullY = MathRound(s.worldY / MAP_VIS_BLOCK_DIMS);
    const GrCullRange rows{s.cullY - int32_t(MAP_VIS_CY), s.cullY};
    (s.cullProc ? s.cullProc : DefaultCull)({MAP_VIS_BLOCK_DIMS, MAP_VIS_BLOCK_DIMS}, rows,
                                            s.spans);
    // A still camera under a still view keeps its levels.
    if (*changed || !s.levelsCurrent || std::memcmp(s.spans, s.levelSpans, sizeof(s.spans)) != 0) {
        for (uint32_t type = 0; type < MAP_VIS_TYPES; ++type)
            BuildLevels(s, type);
        std::memcpy(s.levelSpans, s.spans, sizeof(s.spans));
        s.levelsCurrent = true;
    }
    *reflect = false;
    for (uint32_t w = 0; w < LevelRows(4) && !*reflect; ++w)
        *reflect = s.levels[1][LevelOffset(4) + w] != 0;
    s.debugImageValid = false;
}

// Clearing levelsCurrent makes the next update rebuild the levels even if neither camera nor view
// has changed.
void MapVisSetAllVisible() {
    VisState& s = S();
    s.levelsCurrent = false;
    for (uint32_t type = 0; type < MAP_VIS_TYPES; ++type)
        for (uint32_t& w : s.levels[type])
            w = ~0u;
}

// The pointer leads into the shared state, so later updates change what it shows. end may be null;
// otherwise it receives one past the level's last word.
const uint32_t* MapVisGetLevel(uint32_t visType, uint32_t level, const uint32_t** end) {
    ASSERT_TEXT(visType < MAP_VIS_TYPES && level < MAP_VIS_LEVELS, "a visibility level");
    VisState& s = S();
    const uint32_t* first = s.levels[visType] + LevelOffset(level);
    if (end)
        *end = first + LevelRows(level) * LevelWords(level);
    return first;
}

uint32_t MapVisLevelRowWords(uint32_t level) {
    ASSERT_TEXT(level < MAP_VIS_LEVELS, "a visibility level");
    return LevelWords(level);
}

MapVisState MapVisGetState() {
    const VisState& s = S();
    return {s.originX,   s.originY,   {s.inter[0], s.inter[1], s.inter[2], s.inter[3]},
            s.cameraX,   s.cameraY,   s.eyeLevel,
            s.windowTop, s.heightBias};
}

MapVisPair MapVisGetBlock(uint32_t x, uint32_t y) {
    ASSERT_TEXT(x < MAP_VIS_CX && y < MAP_VIS_CY, "a block of the window");
    return S().grid[y][x];
}

// The finest grid as the sight lines left it, before the cull spans are applied.
const uint32_t* MapVisGetRays(uint32_t visType) {
    ASSERT_TEXT(visType < MAP_VIS_TYPES, "a visibility type");
    return &S().rays[visType][0][0];
}

void MapVisDebugRender(const MapData* map) {
    ASSERT_TEXT(map && map->terrain, "a map with a terrain");
    VisState& s = S();
    const TrnMap* trn = map->terrain->mapMgr;
    const uint32_t* level4 = s.levels[0] + LevelOffset(4);
    for (uint32_t py = 0; py < MAP_VIS_DEBUG_DIMS; ++py) {
        for (uint32_t px = 0; px < MAP_VIS_DEBUG_DIMS; ++px) {
            const int32_t sx = s.originX + int32_t(px * 2), sy = s.originY + int32_t(py * 2);
            uint16_t colour = 0;
            // Keeps the height and tile reads on the map; pixels outside it stay black.
            if (sx >= int32_t(s.inter[0]) && sx < int32_t(s.inter[2]) &&
                sy >= int32_t(s.inter[1]) && sy < int32_t(s.inter[3])) {
                const float z = trn->heights.At(uint32_t(sx), uint32_t(sy));
                if (z >= s.threshold) {
                    colour = DEBUG_WATER_COLOUR;
                } else {
                    // Our terrain colour: the tile id spread over the 5:6:5 lanes.
                    const uint32_t id = trn->tileIds.At(uint32_t(sx), uint32_t(sy));
                    colour = uint16_t(((id * 7 + 9) & 31) << 11 | ((id * 13 + 40) & 63) << 5 |
                                      ((id * 5 + 12) & 31));
                }
            }
            const uint32_t bx = px, by = py;
            const bool seen0 = s.levels[0][by * MAP_VIS_CX_WORDS + (bx >> 5)] >> (bx & 31) & 1;
            const bool seen4 = level4[by >> 4] >> (bx >> 4) & 1;
            // Hidden blocks at half brightness, hidden chunks at a quarter.
            if (!seen0)
                colour = uint16_t((colour >> 1) & 0x7BEF);
            if (!seen4)
                colour = uint16_t((colour >> 1) & 0x7BEF);
            s.debugImage[py * MAP_VIS_DEBUG_DIMS + px] = colour;
        }
    }
    s.debugImageValid = true;
}

// Null unless MapVisDebugRender has run since the last completed update, reset or release.
const uint16_t* MapVisDebugImage() {
    const VisState& s = S();
    return s.debugImageValid ? s.debugImage : nullptr;
}

namespace {

// Handed to GrGeosetCreate as raw position plus diffuse colour, so the field order has to match
// those format flags.
struct DebugVertex {
    float x, y, z;
    uint32_t argb;
};

// Vertex colours drawn as the edges of their triangles: each box edge is
// the flat triangle (a, b, b'), b' a second vertex at b (the core drops
// triangles that name one vertex twice). Back ends that fold layers fill
// them, which shows nothing.
HGrMaterial DebugLineMaterial() {
    CGrMatFileWriter writer;
    GrMatHeader header{};
    header.sortOrder = GR_SORT_OPAQUE;
    header.flags = 0x2;  // reads the vertex colour
    writer.AddHeader(header, 12);
    static const uint32_t WIREFRAME[3] = {1u << 8, 0, 2};  // fill mode: triangle edges
    const CGrMatFileWriter::Program programs[3] = {
        {0, GR_MATPROG_VERTEX, GR_SHADER_MAP_VIS_LINES_VERT},
        {0, GR_MATPROG_FRAGMENT, GR_SHADER_MAP_VIS_LINES_FRAG},
        {0, GR_MATPROG_RENDER_STATES, reinterpret_cast<const char*>(WIREFRAME), sizeof(WIREFRAME)},
    };
    writer.AddPrograms(3, programs);
    return GrMaterialCreateFromMemory(writer.Size(), writer.Bytes(), 0, nullptr, 0, nullptr, 0);
}

void CloseDebugModel(VisState& s) {
    if (s.debugModel)
        HandleClose(HandleFrom(s.debugModel));
    s.debugModel = nullptr;
}

}  // namespace

void MapVisDebugAddModels(TArray<HGrModel>* models) {
    VisState& s = S();
    CloseDebugModel(s);
    if (!s.originValid)
        return;
    // Corners 0 to 3 go round the top and 4 to 7 round the floor; the last four edges join the
    // two.
    static const uint16_t EDGES[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                          {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    TArray<DebugVertex> vertices;
    TArray<uint16_t> indices;
    for (int32_t by = s.cameraY - DEBUG_REACH; by <= s.cameraY + DEBUG_REACH; ++by) {
        for (int32_t bx = s.cameraX - DEBUG_REACH; bx <= s.cameraX + DEBUG_REACH; ++bx) {
            if (bx < 0 || by < 0 || bx >= int32_t(MAP_VIS_CX) || by >= int32_t(MAP_VIS_CY))
                continue;
            const MapVisPair pair = s.grid[by][bx];
            // Off-map blocks have no box.
            if (!(std::fabs(pair.top) < FLT_MAX && std::fabs(pair.floor) < FLT_MAX))
                continue;
            const bool seen =
                s.levels[0][uint32_t(by) * MAP_VIS_CX_WORDS + uint32_t(bx >> 5)] >> (bx & 31) & 1;
            const uint32_t colour = bx == s.cameraX && by == s.cameraY             ? DEBUG_CAMERA
                                    : bx == DEBUG_MARKED_X && by == DEBUG_MARKED_Y ? DEBUG_MARKED
                                    : seen                                         ? DEBUG_VISIBLE
                                                                                   : DEBUG_HIDDEN;
            // Rows run from the window's y1 edge towards y0.
            const float x0 = s.worldX + MAP_VIS_BLOCK_DIMS * float(bx);
            const float y0 = s.worldY - MAP_VIS_BLOCK_DIMS * float(by + 1);
            const float x1 = x0 + MAP_VIS_BLOCK_DIMS, y1 = y0 + MAP_VIS_BLOCK_DIMS;
            // Each box adds 16 vertices. At most 33 * 33 boxes make 17424, which fits 16-bit
            // indices; a larger DEBUG_REACH has to respect that.
            const auto first = uint16_t(vertices.Count());
            for (int copy = 0; copy < 2; ++copy) {
                for (const float z : {pair.top, pair.floor}) {
                    vertices.Add({x0, y0, z, colour});
                    vertices.Add({x1, y0, z, colour});
                    vertices.Add({x1, y1, z, colour});
                    vertices.Add({x0, y1, z, colour});
                }
            }
            for (const auto& edge : EDGES) {
                indices.Add(uint16_t(first + edge[0]));
                indices.Add(uint16_t(first + edge[1]));
                // The second copy of the corners begins 8 further on, so edge {0, 1} becomes the
                // triangle 0, 1, 9 with no area.
                indices.Add(uint16_t(first + 8 + edge[1]));
            }
        }
    }
    if (!vertices.Count())
        return;
    HGrGeoset set = GrGeosetCreate(vertices.Count(), GR_FVF_POSITION | GR_FVF_DIFFUSE,
                                   vertices.Ptr(), indices.Count(), indices.Ptr(), 0);
    HGrMaterial material = DebugLineMaterial();
    HHandle geometry = HandleFrom(set);
    s.debugModel = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    // The vertices are already in world coordinates, so the model takes an identity transform;
    // push and pop leave the caller's world matrix as it was.
    GrTransformPush(GR_TRANSFORM_WORLD);
    GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(s.debugModel, 0);
    GrTransformPop(GR_TRANSFORM_WORLD, 1);
    HandleClose(HandleFrom(material));
    HandleClose(geometry);
    // This is the handle kept in s.debugModel, which the next call or MapVisDebugRelease closes.
    models->Add(s.debugModel);
}

void MapVisDebugRelease() {
    VisState& s = S();
    s.debugImageValid = false;
    CloseDebugModel(s);
}
