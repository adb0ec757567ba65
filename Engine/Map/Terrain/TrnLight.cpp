/*
 * Computes an intensity byte per height sample, then combines those bytes with a chunk's shadow
 * bits into a light map and compresses it with its smaller levels. The intensities must be up to
 * date before a chunk is lit. TrnTexShadowStep then decodes the shadow and resets task->extra,
 * after which repeated calls of TrnTexLightStep fill rows of the light map and finally encode it.
 * These steps share the buffers of the texturing object, so one chunk has to finish before another
 * begins. Each step asks for budget before it works, so a refused step can simply be called again.
 */
#include "Engine/Map/Terrain/TrnLight.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnBlock.h"
#include "Engine/Map/Terrain/TrnCodec.h"
#include "Engine/Map/Terrain/TrnScheduler.h"
#include "Engine/Map/Terrain/TrnTexBlend.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace {

// Scales (x, y, z) by the fast reciprocal square root of its length, as
// MathNormalizeFast does (MathRSqrt's table step, inline).
inline void NormalizeFast(const uint32_t* rsqrt, float* x, float* y, float* z) {
    // The sum must be above zero, as a zero length has no reciprocal. Intensity ensures this
    // because its z components start at d * d and stay positive.
    uint32_t bits = std::bit_cast<uint32_t>(*x * *x + *y * *y + *z * *z);
    // Bits 16 to 23, the lowest exponent bit and the top seven mantissa bits, pick the table
    // entry. The remaining exponent bits, already halved by the shift, are subtracted because a
    // reciprocal square root halves and negates the exponent. The sign bit is zero for a sum of
    // squares.
    bits = rsqrt[(bits >> 16) & 0xff] - ((bits >> 24) << 23) + 0x5e800000u;
    const float scale = std::bit_cast<float>(bits);
    *x *= scale;
    *y *= scale;
    *z *= scale;
}

// The intensity of a vertex. The four triangle normals (p - b) x (a - b)
// are written out with their zero terms dropped: for finite heights that
// changes only the sign of zeros, never a value.
inline uint8_t Intensity(float zc, float zu, float zd, float zw, float ze, const Coord3f& light) {
    // All four normals have z = d * d, since the triangles share the same footprint; their common
    // scale disappears in the normalisation.
    constexpr float d = TRN_XY_DIST;
    constexpr float dd = d * d;
    // (U, C, W), (U, E, C), (W, C, D), (C, E, D).
    float x1 = (zw - zc) * d, y1 = (zu - zc) * d, z1 = dd;
    // Algebraically y2 is (zu - zc) * d, and y4 likewise (zc - zd) * d, but the longer forms can
    // round differently, so shortening them may change a resulting byte.
    float x2 = (zc - ze) * d, y2 = (zu - ze) * d - (zc - ze) * d, z2 = dd;
    float x3 = (zw - zc) * d, y3 = -((zd - zc) * d), z3 = dd;
    float x4 = (zc - ze) * d, y4 = (zc - ze) * d - (zd - ze) * d, z4 = dd;
    const uint32_t* rsqrt = MathRSqrtTable();
    NormalizeFast(rsqrt, &x1, &y1, &z1);
    NormalizeFast(rsqrt, &x2, &y2, &z2);
    NormalizeFast(rsqrt, &x3, &y3, &z3);
    NormalizeFast(rsqrt, &x4, &y4, &z4);
    // Each normal has unit length before the sum, so a steep triangle counts no more than a flat
    // one.
    float x = x1 + x2 + x3 + x4, y = y1 + y2 + y3 + y4, z = z1 + z2 + z3 + z4;
    NormalizeFast(rsqrt, &x, &y, &z);
    // The y term is missing because callers assert light.y == 0; y still matters through the
    // length used in the last normalisation.
    float dot = x * light.x + z * light.z;
    // Ground facing away from the light stops at 0, and the upper bound keeps an inexact length
    // from making dark negative.
    dot = dot < 0.0f ? 0.0f : dot > 1.0f ? 1.0f : dot;
    // The fourth power brightens the middle range: dot = 0.5 gives dark = 0.5, dark2 = 0.25 and v
    // = 255 * 0.9375 = 239.06, stored as 239.
    const float dark = 1.0f - dot;
    const float dark2 = dark * dark;
    // Rounds half away from zero (as MathRoundUnsigned) without a call: the
    // value is 0..255, so its fraction is exact.
    const float v = 255.0f * (1.0f - dark2 * dark2);
    const auto i = uint32_t(v);
    return uint8_t(i + (v - float(i) >= 0.5f));
}

// Height at (x, y) of a tiled-order field; the caller keeps it inside.
inline float HeightAt(const float* heights, uint32_t tilesPerRow, uint32_t x, uint32_t y) {
    // The tile is found first, then the row-major place inside it: with four tiles per row, (33,
    // 2) is sample 2 * 32 + 1 = 65 of tile 1.
    const uint32_t tile = (y / TRN_CHUNK_SIZE) * tilesPerRow + x / TRN_CHUNK_SIZE;
    return heights[size_t(tile) * TRN_TILE_SAMPLES + (y % TRN_CHUNK_SIZE) * TRN_CHUNK_SIZE +
                   x % TRN_CHUNK_SIZE];
}

// Indexed by texture level and priced per step, not per chunk: at level 0 a row step covers 16 of
// the 32 cell rows, at the other levels all 32.
constexpr int32_t LIGHT_ROW_COST[4] = {1500, 1300, 210, 125};
constexpr int32_t LIGHT_ENCODE_COST[4] = {1000, 601, 151, 38};
// Equal to one cell's 8 sub-samples, giving 8 + 256 + 8 = 272 bits a row; ShadowWeighted reads
// into it when a cell lies on the chunk's edge.
constexpr uint32_t SHADOW_BORDER = 8;  // sub-samples around the chunk in the shadow buffer
constexpr uint32_t DXT5_BLOCK_BYTES = 16;

bool LightCharge(int32_t* budget, int32_t cost) {
    // A step dearer than 1000 may start once 1000 is left, so it cannot wait for ever under a
    // budget that never reaches its full price. A refusal leaves the budget untouched.
    const int32_t wait = cost < 1000 ? cost : 1000;
    if (*budget < wait)
        return false;
    *budget -= wait;
    return true;
}

// Shadowed sub-samples in the w x h rectangle at (x, y) of the shadow
// buffer (coordinates include its border).
inline uint32_t ShadowCount(const uint8_t* shadow, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    uint32_t count = 0;
    for (uint32_t r = y; r < y + h; ++r) {
        // Columns are packed with the leftmost in the highest bit: column 10 is bit 5 of byte 1.
        const uint8_t* row = shadow + r * TRN_SHADOW_ROW_BYTES;
        for (uint32_t c = x; c < x + w; ++c)
            count += (row[c >> 3] >> (7 - (c & 7))) & 1;
    }
    return count;
}

// Weights 4 (own group), 2 (beside, above, below) and 1 (diagonal) over
// the 3 x 3 groups of g x g sub-samples centred on the group at (x, y).
inline uint32_t ShadowWeighted(const uint8_t* shadow, uint32_t x, uint32_t y, uint32_t g) {
    // The weights add up to 16, so a fully shadowed neighbourhood yields 16 * g * g.
    // TrnLightCell's shifts of 4 for g = 1 and 6 for g = 2 rely on that.
    static constexpr uint32_t WEIGHT[3][3] = {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}};
    uint32_t sum = 0;
    // The group before the centre starts at x - g and y - g, so both must be at least g; the
    // shadow border guarantees it for cells of the chunk.
    for (uint32_t dy = 0; dy < 3; ++dy)
        for (uint32_t dx = 0; dx < 3; ++dx)
            sum += WEIGHT[dy][dx] * ShadowCount(shadow, x + dx * g - g, y + dy * g - g, g, g);
    return sum;
}

}  // namespace

uint8_t TrnVertexIntensity(float centre, float prevRow, float nextRow, float prevCol, float nextCol,
                           const Coord3f& light) {
    // Intensity leaves light.y out of its dot product, so a direction with a y part would be lit
    // wrongly without notice.
    ASSERT_TEXT(light.y == 0.0f, "the light direction has no y component");
    return Intensity(centre, prevRow, nextRow, prevCol, nextCol, light);
}

void TrnIntensityComputeAll(Coord2u dims, const Coord3f& light, const float* heights,
                            TArray<uint8_t>* out) {
    ASSERT_TEXT(light.y == 0.0f, "the light direction has no y component");
    // The loops below visit full tiles only, and the count reserved from dims matches what they
    // write only if nothing is left over.
    ASSERT_TEXT(dims.x % TRN_CHUNK_SIZE == 0 && dims.y % TRN_CHUNK_SIZE == 0,
                "dims are whole tiles");
    const uint32_t tilesPerRow = dims.x / TRN_CHUNK_SIZE;
    uint8_t* result = out->AddCount(dims.x * dims.y);
    // Tiles are visited in storage order, so results can be appended through one advancing pointer
    // and need no index of their own.
    for (uint32_t ty = 0; ty < dims.y / TRN_CHUNK_SIZE; ++ty) {
        for (uint32_t tx = 0; tx < tilesPerRow; ++tx) {
            const float* tile = heights + (size_t(ty) * tilesPerRow + tx) * TRN_TILE_SAMPLES;
            for (uint32_t r = 0; r < TRN_CHUNK_SIZE; ++r) {
                const uint32_t y = ty * TRN_CHUNK_SIZE + r;
                const float* row = tile + r * TRN_CHUNK_SIZE;
                // Neighbouring rows inside the tile are 32 samples away.
                const bool inside = r > 0 && r + 1 < TRN_CHUNK_SIZE;
                for (uint32_t col = 0; col < TRN_CHUNK_SIZE; ++col) {
                    const uint32_t x = tx * TRN_CHUNK_SIZE + col;
                    const float z = row[col];
                    float up, down, left, right;
                    // The inner 30 x 30 samples of a tile find their neighbours by plain offsets;
                    // only the 124 on its rim need the slower lookup, which may cross into another
                    // tile.
                    if (inside && col > 0 && col + 1 < TRN_CHUNK_SIZE) {
                        up = (row - TRN_CHUNK_SIZE)[col];
                        down = (row + TRN_CHUNK_SIZE)[col];
                        left = row[col - 1];
                        right = row[col + 1];
                    } else {
                        up = y ? HeightAt(heights, tilesPerRow, x, y - 1) : z;
                        down = y + 1 < dims.y ? HeightAt(heights, tilesPerRow, x, y + 1) : z;
                        left = x ? HeightAt(heights, tilesPerRow, x - 1, y) : z;
                        right = x + 1 < dims.x ? HeightAt(heights, tilesPerRow, x + 1, y) : z;
                    }
                    *result++ = Intensity(z, up, down, left, right, light);
                }
            }
        }
    }
}

void TrnIntensityUpdateRect(TrnTerrain* terrain, uint32_t x0, uint32_t y0, uint32_t x1,
                            uint32_t y1) {
    TrnMap* map = terrain->mapMgr;
    const Coord2u dims = map->dims;
    const Coord3f& light = terrain->tex.lightDir;
    // Only columns and rows up to dims - 1 are computed, the extra edge ones being copied
    // afterwards. The rectangle is not widened here: a changed height also affects its four
    // neighbours, so the caller has to include them.
    x1 = x1 < dims.x - 1 ? x1 : dims.x - 1;
    y1 = y1 < dims.y - 1 ? y1 : dims.y - 1;
    if (x0 > x1 || y0 > y1)
        return;
    const CTiledImage<float>& h = map->heights;
    for (uint32_t y = y0; y <= y1; ++y)
        for (uint32_t x = x0; x <= x1; ++x) {
            const float z = h.At(x, y);
            const float up = y ? h.At(x, y - 1) : z;
            // The extra edge row is not used as a neighbour; falling back to z gives the same
            // result as TrnIntensityComputeAll for the last row.
            const float down = y + 1 < dims.y ? h.At(x, y + 1) : z;
            const float left = x ? h.At(x - 1, y) : z;
            const float right = x + 1 < dims.x ? h.At(x + 1, y) : z;
            map->intensity.At(x, y) = TrnVertexIntensity(z, up, down, left, right, light);
        }
    // The shared edge samples repeat the last column and row.
    if (x1 == dims.x - 1)
        for (uint32_t y = y0; y <= y1; ++y)
            map->intensity.At(dims.x, y) = map->intensity.At(x1, y);
    // This must follow the column copy: when the last column was updated the loop runs one
    // further, to x = dims.x, and fills the corner from the value just copied there.
    if (y1 == dims.y - 1)
        for (uint32_t x = x0; x <= x1 + (x1 == dims.x - 1); ++x)
            map->intensity.At(x, dims.y) = map->intensity.At(x, y1);
}

bool TrnTexShadowStep(TrnTerrain* terrain, TrnTask* task, int32_t* budget) {
    if (!LightCharge(budget, TRN_COST_SHADOW))
        return false;
    TrnTexturing* texturing = terrain->texturing;
    ASSERT_TEXT(texturing, "a texturing object");
    if (!TrnShadowStoreDecode(&terrain->mapMgr->shadows, task->coord, texturing->shadow)) {
        // Cleared bits mean no shadow. Without this the buffer could still hold an earlier chunk's
        // shadow or a partial decode. The step still succeeds, so bad data does not stall the
        // task.
        std::memset(texturing->shadow, 0, sizeof(texturing->shadow));
        LogMsg(LOG_ERROR, "Shadow decompression failure");
    }
    // TrnTexLightStep reads extra as its step number, and zero is its first group of rows.
    task->extra = 0;
    return true;
}

void TrnLightCell(uint32_t level, const uint8_t corners[4], const uint8_t* shadow, Coord2u cell,
                  bool fullShadow, uint8_t* out, uint32_t stride) {
    ASSERT_TEXT(level < 4, "a texture level is 0..3");
    const uint32_t n = 8u >> level;
    // Cells marked fully shadowed become zero without their sub-samples being counted.
    if (fullShadow) {
        for (uint32_t j = 0; j < n; ++j)
            std::memset(out + j * stride, 0, n);
        return;
    }
    const int32_t i00 = corners[0], i10 = corners[1], i01 = corners[2], i11 = corners[3];
    // A cell spans 8 sub-samples whatever the level. Cell 31 starts at 8 + 248 = 256 and ends at
    // 263, leaving the far border free for the filter.
    const uint32_t sx = SHADOW_BORDER + 8 * cell.x, sy = SHADOW_BORDER + 8 * cell.y;
    // One texel stands for the whole cell and takes the upper left corner, dimmed by the shadowed
    // share of 64 sub-samples: 200 with 16 shadowed gives 200 * 48 / 64 = 150.
    if (n == 1) {
        const uint32_t s = ShadowCount(shadow, sx, sy, 8, 8);
        out[0] = uint8_t((uint32_t(i00) * (64 - s)) >> 6);
        return;
    }
    const int32_t sn = int32_t(n);
    const uint32_t shift = 3 - level;
    for (uint32_t j = 0; j < n; ++j)
        for (uint32_t i = 0; i < n; ++i) {
            const int32_t si = int32_t(i), sj = int32_t(j);
            int32_t value;
            // The cell is split along the diagonal from upper right to lower left, and each half
            // is interpolated from its own three corners; both formulas agree on the diagonal. The
            // sn / 2 term rounds. At level 0, with corners 100, 180 and 100 and si = 4, sj = 0,
            // the value is (800 + 4 + 320) >> 3 = 140. Results stay between the corner values, so
            // the later unsigned conversion is sound.
            if (si + sj <= sn)
                value = (sn * i00 + sn / 2 + si * (i10 - i00) + sj * (i01 - i00)) >> shift;
            else
                value = (sn * i11 + sn / 2 - (sn - si) * (i11 - i01) - (sn - sj) * (i11 - i10)) >>
                        shift;
            uint32_t s, wShift;
            // For each level s reaches 1 << wShift exactly when everything counted is shadowed, so
            // the factor below runs from full light down to zero and cannot go negative.
            switch (level) {
                case 0:
                    s = ShadowWeighted(shadow, sx + i, sy + j, 1);
                    wShift = 4;
                    break;
                case 1:
                    s = ShadowWeighted(shadow, sx + 2 * i, sy + 2 * j, 2);
                    wShift = 6;
                    break;
                // Level 2 has 4 x 4 sub-samples under a texel and counts them directly, without
                // the neighbour weighting of the finer levels.
                default:
                    s = ShadowCount(shadow, sx + 4 * i, sy + 4 * j, 4, 4);
                    wShift = 4;
                    break;
            }
            // With value 140 and s = 4 of 16 at level 0 this is 140 * 12 >> 4 = 105.
            out[j * stride + i] = uint8_t((uint32_t(value) * ((1u << wShift) - s)) >> wShift);
        }
}

namespace {

void LightRows(TrnTerrain* terrain, Coord2u coord, uint32_t level, uint32_t firstRow,
               uint32_t rows) {
    TrnTexturing* texturing = terrain->texturing;
    const TrnMap* map = terrain->mapMgr;
    const uint32_t n = 8u >> level, side = TRN_LIGHT_TEXELS >> level;
    // The count is that of level 0 at every level, so the second row step of a chunk asks for the
    // same size as the first.
    texturing->lightMap.SetCount(TRN_LIGHT_TEXELS * TRN_LIGHT_TEXELS);
    const uint8_t* coarse = TrnShadowStoreCoarse(&map->shadows, coord);
    const uint32_t x0 = coord.x * TRN_CHUNK_SIZE, y0 = coord.y * TRN_CHUNK_SIZE;
    for (uint32_t cy = firstRow; cy < firstRow + rows; ++cy)
        for (uint32_t cx = 0; cx < TRN_CHUNK_SIZE; ++cx) {
            // The coarse map has one bit per cell, 32 to a row, highest bit first like the shadow
            // buffer.
            const uint32_t bit = cy * TRN_CHUNK_SIZE + cx;
            const bool full = (coarse[bit >> 3] >> (7 - (bit & 7))) & 1;
            // The right and lower corners of the last cells reach column x0 + 32 and row y0 + 32,
            // which at the terrain's border are the repeated edge samples.
            const uint8_t corners[4] = {map->intensity.At(x0 + cx, y0 + cy),
                                        map->intensity.At(x0 + cx + 1, y0 + cy),
                                        map->intensity.At(x0 + cx, y0 + cy + 1),
                                        map->intensity.At(x0 + cx + 1, y0 + cy + 1)};
            // Rows are packed at the level's own side, as LightEncode expects: a row of cells
            // takes n * side bytes.
            TrnLightCell(level, corners, texturing->shadow, {cx, cy}, full,
                         texturing->lightMap.Ptr() + cy * n * side + cx * n, side);
        }
}

// The DXT5 chain of the light map at side texels; each level's encode
// leaves the next level's map behind.
void** LightEncode(TrnTexturing* texturing, uint32_t side, uint32_t colourWord) {
    const Coord2u dims{side, side};
    const uint32_t levels = ImgCalcLevelCount(dims);
    void** bits = ImgMemAlloc(GR_FORMAT_DXT5, dims, 0, nullptr);
    uint8_t* map = texturing->lightMap.Ptr();
    // Half-size rows are written at the full stride s, so s / 2 rows of s bytes are needed, at
    // most 256 * 128.
    texturing->lightHalf.SetCount(TRN_LIGHT_TEXELS * TRN_LIGHT_TEXELS / 2);
    uint8_t* half = texturing->lightHalf.Ptr();
    for (uint32_t l = 0; l < levels; ++l) {
        const uint32_t s = side >> l;
        auto* out = static_cast<uint8_t*>(bits[l]);
        if (s < 4) {
            // One block repeats the last texels; the next level averages.
            uint8_t block[16];
            // Indices past the side repeat the last texel: for s = 2 the columns read are 0, 1, 1,
            // 1.
            for (uint32_t y = 0; y < 4; ++y)
                for (uint32_t x = 0; x < 4; ++x)
                    block[y * 4 + x] = map[(y < s ? y : s - 1) * s + (x < s ? x : s - 1)];
            uint8_t unused[8];
            TrnBlockEncodeAlpha(block, 4, colourWord, out, unused);
            // The 1 x 1 level is made here, because the encoder's reduced output for this padded
            // block is discarded.
            if (s == 2)
                map[0] = uint8_t((map[0] + map[1] + map[2] + map[3]) / 4);
            continue;
        }
        const uint32_t blocks = s / 4;
        for (uint32_t by = 0; by < blocks; ++by)
            for (uint32_t bx = 0; bx < blocks; ++bx)
                TrnBlockEncodeAlpha(map + 4 * by * s + 4 * bx, s, colourWord,
                                    out + (by * blocks + bx) * DXT5_BLOCK_BYTES,
                                    half + 2 * by * s + 2 * bx);
        // The half-size rows move from stride s to a packed stride of s / 2, so with s = 256 row 1
        // goes from offset 256 to 128. This overwrites the light map, which therefore cannot be
        // encoded a second time.
        const uint32_t next = s / 2;
        for (uint32_t y = 0; y < next; ++y)
            std::memcpy(map + y * next, half + y * s, next);
    }
    return bits;
}

}  // namespace

bool TrnTexLightStep(TrnTerrain* terrain, TrnTask* task, int32_t* budget, bool* done) {
    TrnTexturing* texturing = terrain->texturing;
    ASSERT_TEXT(texturing, "a texturing object");
    TrnChunk* chunk = TrnChunkGridGet(&terrain->chunks, task->coord);
    ASSERT_TEXT(chunk, "the task's chunk");
    ASSERT_TEXT(chunk->m_texLevel >= 0 && chunk->m_texLevel < 4, "a texture level is 0..3");
    // The level is read again at every step and sets the light map's layout, so it must not change
    // between a chunk's first row step and its encode.
    const auto level = uint32_t(chunk->m_texLevel);
    const uint32_t step = task->extra;
    if (step < TRN_LIGHT_ENCODE_STEP) {
        // Budget is asked for before task->extra moves, so a refused call resumes at the same
        // step.
        if (!LightCharge(budget, LIGHT_ROW_COST[level]))
            return false;
        const uint32_t rows = level == 0 ? TRN_CHUNK_SIZE / 2 : TRN_CHUNK_SIZE;
        ASSERT_TEXT(step * rows < TRN_CHUNK_SIZE, "a row step of the level");
        LightRows(terrain, task->coord, level, step * rows, rows);
        // Level 0 goes through steps 0 and 1 of 16 rows and then to the encode; the other levels
        // light all 32 rows in step 0 and go there directly.
        task->extra = (step + 1) * rows < TRN_CHUNK_SIZE ? step + 1 : TRN_LIGHT_ENCODE_STEP;
        return true;
    }
    ASSERT_TEXT(step == TRN_LIGHT_ENCODE_STEP, "the encode step");
    if (!LightCharge(budget, LIGHT_ENCODE_COST[level]))
        return false;
    // A chunk dropped half way leaves its bits behind.
    GrImageFree(texturing->lightBits);
    const uint32_t colour = terrain->tex.colour;
    // The colour fills both halves of the word and has to fit in 16 bits, or its upper bits would
    // mix with the second copy.
    texturing->lightBits = LightEncode(texturing, TRN_LIGHT_TEXELS >> level, colour | colour << 16);
    task->extra = 0;
    *done = true;
    return true;
}

HHandle TrnGetLightTexture(TrnTerrain* terrain, Coord2u coord, uint32_t* level) {
    ASSERT_TEXT(terrain->type == TERRAIN_TYPE_CLIENT, "a client terrain");
    ASSERT_TEXT(coord.x < terrain->dims.x && coord.y < terrain->dims.y,
                "a coordinate inside the terrain");
    // Vertex coordinates become chunk coordinates by division: vertex (40, 70) belongs to chunk
    // (1, 2).
    const TrnChunk* chunk =
        TrnChunkGridGet(&terrain->chunks, {coord.x / TRN_CHUNK_SIZE, coord.y / TRN_CHUNK_SIZE});
    *level = 0;
    if (!chunk)
        return nullptr;
    *level = uint32_t(chunk->m_texLevel);
    // The caller receives a handle of its own and has to release it. A chunk without a texture
    // returns null but still reports its level.
    return chunk->m_pendingTexture ? HandleDuplicate(chunk->m_pendingTexture) : nullptr;
}
