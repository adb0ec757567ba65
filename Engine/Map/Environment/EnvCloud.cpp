// The cloud layer: the disc, the alpha textures from the terrain, the layer
// models and their placement. See Engine/Map/Environment/EnvCloud.h.
#include "Engine/Map/Environment/EnvCloud.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrStoredMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgLoad.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Map/Environment/Env.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnQuery.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr uint32_t CLOUD_FVF = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0;
constexpr uint32_t CLOUD_SORT_GROUP = 4;
constexpr uint32_t CLOUD_SORT = 8;
constexpr uint32_t CLOUD_FLAGS = 0xC0;
constexpr uint32_t GATE_ALPHA = 0, GATE_PLAIN = 1;

// The cloud texture times the vertex colour (the fade to the rim), both
// scrolled by texture transform 0; with the alpha texture its alpha
// (transform 1) thins them; over the frame by alpha.
HGrMaterial LayerMaterial(HGrTexture cloud, HGrTexture alpha) {
    const uint32_t bufferOp = GR_TEXOP_BLEND_ALPHA;
    const uint32_t stages = alpha ? 2 : 1;
    const uint32_t argMask[2] = {GR_STAGEARG_TEXTURE_COLOR | GR_STAGEARG_TEXTURE_ALPHA |
                                     GR_STAGEARG_VERTEX_COLOR | GR_STAGEARG_VERTEX_ALPHA,
                                 GR_STAGEARG_TEXTURE_ALPHA};
    const HGrTexture textures[2] = {cloud, alpha};
    const uint32_t colourOp[2] = {GR_TEXOP_LOAD, GR_TEXOP_KEEP};
    const uint32_t alphaOp[2] = {GR_TEXOP_LOAD, GR_TEXOP_MODULATE};
    const uint32_t texFlags[2] = {GR_TEXFLAG_TRANSFORM | GR_TEXFLAG_OP_ARG_MODULATE |
                                      GR_TEXFLAG_ARG_COLOR_VERTEX | GR_TEXFLAG_ARG_ALPHA_VERTEX,
                                  GR_TEXFLAG_TRANSFORM};
    const int32_t texArray[2] = {0, 0};
    const uint32_t texTransform[2] = {0, 1};
    return GrMaterialCreateMultipass(1, &bufferOp, &stages, stages, argMask, textures, colourOp,
                                     alphaOp, texFlags, texArray, texTransform, CLOUD_FLAGS,
                                     CLOUD_SORT);
}

void CloseModels(CEnvClouds* clouds) {
    for (HGrModel& model : clouds->model) {
        if (model)
            HandleClose(HandleFrom(model));
        model = nullptr;
    }
}

void CloseAlpha(CEnvClouds* clouds) {
    for (uint32_t i = 0; i < ENV_CLOUD_ALPHAS; ++i) {
        if (clouds->alpha[i])
            HandleClose(HandleFrom(clouds->alpha[i]));
        clouds->alpha[i] = nullptr;
        clouds->alphaDims[i] = {0, 0};
        clouds->alphaKey[i] = 0.0f;
    }
    clouds->alphaCount = 0;
}

HGrGeoset BuildDiscGeoset() {
    auto* vertices =
        static_cast<EnvSkyVertex*>(MEM_ALLOC(ENV_CLOUD_VERTICES * sizeof(EnvSkyVertex), 0));
    auto* indices = static_cast<uint16_t*>(MEM_ALLOC(ENV_CLOUD_INDICES * sizeof(uint16_t), 0));
    EnvCloudBuildDisc(vertices, indices);
    return GrGeosetCreate(ENV_CLOUD_VERTICES, CLOUD_FVF, vertices, ENV_CLOUD_INDICES, indices,
                          GR_GEOSET_ADOPT_INDICES | GR_GEOSET_ADOPT_VERTICES);
}

void RebuildModels(CEnvClouds* clouds) {
    ++clouds->modelBuilds;
    if (!clouds->disc)
        clouds->disc = BuildDiscGeoset();
    CloseModels(clouds);
    for (uint32_t i = 0; i < clouds->layers.count; ++i) {
        clouds->usesAlpha[i] = false;
        const EnvSettings& r = EnvSettingsOfIndex(clouds->env, clouds->layers.index[i]);
        if (!r.cloudTexture)
            continue;
        HGrTexture texture = GrTextureLoad(r.cloudTexture, 0);
        HGrTexture alpha = nullptr;
        for (uint32_t a = 0; a < clouds->alphaCount; ++a)
            if (clouds->alphaKey[a] == r.cloudAltitude)
                alpha = clouds->alpha[a];
        HGrMaterial material = nullptr;
        if (alpha) {
            material = LayerMaterial(texture, alpha);
            clouds->usesAlpha[i] = GrProgramGatePass(&clouds->gate[GATE_ALPHA], &material);
        }
        if (!material) {
            material = LayerMaterial(texture, nullptr);
            GrProgramGatePass(&clouds->gate[GATE_PLAIN], &material);
        }
        if (material) {
            HHandle geometry = HandleFrom(clouds->disc);
            clouds->model[i] = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
            GrModelSetSortGroup(clouds->model[i], CLOUD_SORT_GROUP);
            HandleClose(HandleFrom(material));
        }
        if (texture)
            HandleClose(HandleFrom(texture));
    }
}

void TerrainHeightRows(const void* user, const uint32_t* rows, uint32_t rowCount,
                       const uint32_t* columns, uint32_t count, float* heights) {
    // Tile by tile: the block's rows of one tile lie in its 4 KB and the
    // tiles of a tile row follow each other, so the reads stream forwards
    // instead of striding a tile's size per sample row.
    const TrnMap& map = *static_cast<const TrnTerrain*>(user)->mapMgr;
    const auto& field = map.heights;
    const uint32_t gx = map.gridDims.x, gy = map.gridDims.y;
    if (!count || !rowCount)
        return;
    ASSERT_TEXT(rows[rowCount - 1] <= field.Dims().y && columns[count - 1] <= field.Dims().x,
                "rows and columns of the field");
    for (uint32_t r0 = 0; r0 < rowCount;) {
        const uint32_t ty = rows[r0] >> 5;
        uint32_t r1 = r0 + 1;
        while (r1 < rowCount && rows[r1] >> 5 == ty)
            ++r1;
        for (uint32_t i0 = 0; i0 < count;) {
            const uint32_t tx = columns[i0] >> 5;
            uint32_t i1 = i0 + 1;
            while (i1 < count && columns[i1] >> 5 == tx)
                ++i1;
            const float* tile = field.Tile(tx, ty);
            // The real tiles lie in tile order, each a page: the next one
            // (the next block's) is fetched while this block is coded, as
            // the processor's own prefetch stops at a page's end.
            const size_t next = size_t(ty) * gx + tx + 1;
            if (tx < gx && next < size_t(gx) * gy) {
                const float* ahead = field.TileData() + next * TRN_TILE_SAMPLES;
                for (uint32_t line = 0; line < TRN_TILE_SAMPLES; line += 16)
                    __builtin_prefetch(ahead + line);
            }
            const uint32_t first = columns[i0] & 31, n = i1 - i0;
            const bool dense = columns[i1 - 1] - columns[i0] == n - 1;
            for (uint32_t r = r0; r < r1; ++r) {
                const float* in = tile + (rows[r] & 31) * 32;
                float* out = heights + size_t(r) * count + i0;
                if (dense && n == 32) {
                    std::memcpy(out, in, 32 * sizeof(float));  // inlined: the common case
                } else if (dense) {
                    std::memcpy(out, in + first, n * sizeof(float));
                } else {
                    for (uint32_t i = 0; i < n; ++i)
                        out[i] = in[columns[i0 + i] & 31];
                }
            }
            i0 = i1;
        }
        r0 = r1;
    }
}

void TerrainHeightBound(const void* user, const uint32_t* rows, uint32_t rowCount,
                        const uint32_t* columns, uint32_t count, float* zMin, float* zMax) {
    // A chunk's range covers its 33 x 33 samples, so the field's last row
    // and column lie in the last chunks' ranges. The import refuses heights
    // that are not finite: every sample lies in its chunk's range.
    const TrnMap& map = *static_cast<const TrnTerrain*>(user)->mapMgr;
    *zMin = INFINITY;
    *zMax = -INFINITY;
    if (!count || !rowCount)
        return;
    const uint32_t gx = map.gridDims.x, gy = map.gridDims.y;
    const uint32_t cx0 = std::min(columns[0] >> 5, gx - 1);
    const uint32_t cx1 = std::min(columns[count - 1] >> 5, gx - 1);
    const uint32_t cy0 = std::min(rows[0] >> 5, gy - 1);
    const uint32_t cy1 = std::min(rows[rowCount - 1] >> 5, gy - 1);
    for (uint32_t cy = cy0; cy <= cy1; ++cy) {
        for (uint32_t cx = cx0; cx <= cx1; ++cx) {
            const TrnRange& range = map.ranges[cy * gx + cx];
            *zMin = std::min(*zMin, range.zMin);
            *zMax = std::max(*zMax, range.zMax);
        }
    }
}

// One alpha texture: DXT5 straight into the bits of a spare texture of
// the same size (one of the last build's, written in place), else into a
// new block the new texture takes over. The chain stops at the levels a
// blit takes: a terrain 4096 samples wide has one more level than that,
// which the texture adds.
HGrTexture BuildAlphaTexture(CEnvClouds* clouds, const TrnTerrain* terrain, float altitude,
                             float fade, HGrTexture spare[], Coord2u spareDims[],
                             uint32_t spareCount) {
    const TrnGridRect rect = TrnQuerySampleRect(terrain);
    const uint32_t sx = rect.x1 - rect.x0, sy = rect.y1 - rect.y0;
    const Coord2u dims = EnvCloudAlphaDims(sx, sy);
    const uint32_t levels = std::min(ImgCalcLevelCount(dims), MAX_LEVEL_COUNT - 1);
    HGrTexture texture = nullptr;
    void* const* bits = nullptr;
    // A chain cut short gets its last level from the texture (a copy of
    // the block): such a texture is not written again.
    const bool whole = levels == ImgCalcLevelCount(dims);
    for (uint32_t i = 0; i < spareCount && whole && !bits; ++i) {
        if (!spare[i] || spareDims[i].x != dims.x || spareDims[i].y != dims.y)
            continue;
        bits = GrTextureBeginWrite(spare[i]);
        if (bits) {
            texture = spare[i];
            spare[i] = nullptr;
        }
    }
    void** fresh = bits ? nullptr : ImgMemAlloc(GR_FORMAT_DXT5, dims, levels, nullptr);
    const bool ok =
        EnvCloudAlphaDxt5(rect.x0, rect.y0, sx, sy, TerrainHeightRows, TerrainHeightBound, terrain,
                          altitude, fade, dims, levels, bits ? bits : fresh, &clouds->alphaScratch);
    if (texture) {
        GrTextureEndWrite(texture);
        ++clouds->alphaRewrites;
    }
    if (!ok) {
        GrImageFree(fresh);
        if (texture)
            HandleClose(HandleFrom(texture));
        LogMsg(LOG_ERROR, "EnvCloud: the alpha texture of altitude %g could not be made",
               double(altitude));
        return nullptr;
    }
    return texture ? texture
                   : GrTextureCreate(fresh, GR_FORMAT_DXT5, dims, levels,
                                     GR_TEXTURE_TRANSFER_OWNERSHIP);
}

// The ramp's bytes sixteen heights at a time, the same operations as the
// scalar loop lane by lane (its int32 truncation included); the bytes are
// the low bytes of the words, packed without saturating anything. Returns
// how many heights were done.
//
// Most ground lies below the ramp or well above it, and there the division
// decides nothing: a height at or below the threshold gives 255 whatever
// the ratio, and one more than a positive ramp above it has a ratio of at
// least 1 after rounding, so 0 (a ratio of exactly 1 gives 0 too). Sixteen
// such heights skip the division; any other (in the ramp, not a number, or
// a ramp that is not positive) takes it.
size_t RampAlphas16(const float* heights, size_t count, float threshold, float ramp,
                    uint8_t* alphas) {
#if defined(__SSE2__)
    const __m128 sign = _mm_set1_ps(-0.0f), t = _mm_set1_ps(threshold), r = _mm_set1_ps(ramp);
    const __m128 one = _mm_set1_ps(1.0f), scale = _mm_set1_ps(255.0f);
    const __m128 far = _mm_set1_ps(ramp > 0.0f ? ramp : INFINITY);
    const __m128i low = _mm_set1_epi32(255);
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        __m128 h[4], d[4];
        __m128i full[4], words[4];
        int decided = 0;
        for (int k = 0; k < 4; ++k) {
            h[k] = _mm_xor_ps(_mm_loadu_ps(heights + i + 4 * k), sign);
            d[k] = _mm_sub_ps(h[k], t);
            const __m128 below = _mm_cmple_ps(h[k], t);
            full[k] = _mm_castps_si128(below);
            decided |= _mm_movemask_ps(_mm_or_ps(below, _mm_cmpgt_ps(d[k], far))) << 4 * k;
        }
        if (decided == 0xFFFF) {
            for (int k = 0; k < 4; ++k)
                words[k] = _mm_and_si128(full[k], low);
        } else {
            for (int k = 0; k < 4; ++k) {
                const __m128 ratio = _mm_div_ps(d[k], r);
                const __m128i ramps = _mm_castps_si128(_mm_cmple_ps(ratio, one));
                const __m128i a = _mm_cvttps_epi32(_mm_mul_ps(_mm_sub_ps(one, ratio), scale));
                words[k] = _mm_and_si128(
                    _mm_or_si128(_mm_and_si128(a, ramps), _mm_and_si128(full[k], low)), low);
            }
        }
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(words[0], words[1]),
                                               _mm_packs_epi32(words[2], words[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(alphas + i), bytes);
    }
    return i;
#else
    (void)heights, (void)count, (void)threshold, (void)ramp, (void)alphas;
    return 0;
#endif
}

// EnvCloudAlpha's bytes for count heights (z, downwards), without
// branches so that they run in vector lanes: the same bytes (a height that
// is not a number gives 0). Every comparison is made in every lane.
void RowAlphas(const float* heights, uint32_t count, float threshold, float ramp, uint8_t* alphas) {
    if (ramp == 0.0f) {
        for (uint32_t i = 0; i < count; ++i)
            alphas[i] = -heights[i] <= threshold ? 255 : 0;
        return;
    }
    for (auto i = uint32_t(RampAlphas16(heights, count, threshold, ramp, alphas)); i < count; ++i) {
        const float h = -heights[i];
        const float ratio = (h - threshold) / ramp;
        // Masks, not selects: a select of a float comparison stays a branch
        // where traps are kept.
        const int32_t full = -int32_t(h <= threshold);
        const int32_t ramps = -int32_t(ratio <= 1.0f);
        const int32_t a = int32_t((1.0f - ratio) * 255.0f);
        alphas[i] = uint8_t((a & ramps) | (full & 255));
    }
}

// The one byte of a block whose bound decides it, else -1: every height
// at or below the threshold gives 255 whatever the ratio; every height
// more than a positive ramp above it gives 0 (its rounded difference is
// no smaller than the lowest one's), as does every height above the
// threshold with a ramp of 0.
int32_t BlockFill(EnvCloudHeightBoundProc bound, const void* user, const uint32_t* rows,
                  uint32_t rowCount, const uint32_t* columns, uint32_t count, float threshold,
                  float ramp) {
    float zMin, zMax;
    bound(user, rows, rowCount, columns, count, &zMin, &zMax);
    if (!(zMin <= zMax))
        return -1;
    const float low = -zMax, high = -zMin;  // heights are up
    if (high <= threshold)
        return 255;
    if (ramp > 0.0f ? low - threshold > ramp : ramp == 0.0f && low > threshold)
        return 0;
    return -1;
}

// Where an image's alphas come from, and the block of heights they are
// read into.
struct AlphaSource {
    EnvCloudHeightRowsProc heights;
    EnvCloudHeightBoundProc bound;
    const void* user;
    float threshold, ramp;
    float* block;  // ENV_CLOUD_BLOCK squared
};

// The n x m alphas of sample rows x columns into out (rows pitch apart):
// filled when the bound decides them, else from their heights.
void AlphaBlock(const AlphaSource& s, const uint32_t* rows, uint32_t n, const uint32_t* columns,
                uint32_t m, uint8_t* out, size_t pitch) {
    if (s.bound) {
        const int32_t fill = BlockFill(s.bound, s.user, rows, n, columns, m, s.threshold, s.ramp);
        if (fill >= 0) {
            for (uint32_t r = 0; r < n; ++r)
                std::memset(out + r * pitch, fill, m);
            return;
        }
    }
    s.heights(s.user, rows, n, columns, m, s.block);
    if (pitch == m) {
        RowAlphas(s.block, n * m, s.threshold, s.ramp, out);
        return;
    }
    for (uint32_t r = 0; r < n; ++r)
        RowAlphas(s.block + r * m, m, s.threshold, s.ramp, out + r * pitch);
}

// The sampled columns of an image dims.x wide (every row samples the
// same ones) and the block buffers.
void PrepareScratch(EnvCloudAlphaScratch& s, uint32_t x0, uint32_t sx, uint32_t width) {
    s.columns.SetCount(width);
    s.rows.SetCount(ENV_CLOUD_BLOCK);
    s.heights.SetCount(ENV_CLOUD_BLOCK * ENV_CLOUD_BLOCK);
    for (uint32_t i = 0; i < width; ++i)
        s.columns[i] = x0 + uint32_t(uint64_t(i) * sx / width);
}

void BandRows(uint32_t* rows, uint32_t n, uint32_t j0, uint32_t y0, uint32_t sy, uint32_t height) {
    for (uint32_t r = 0; r < n; ++r)
        rows[r] = y0 + uint32_t(uint64_t(j0 + r) * sy / height);
}

// The A 8 chain of dims and levels in the scratch (kept when it fits).
void** ScratchChain(EnvCloudAlphaScratch& s, const Coord2u& dims, uint32_t levels) {
    if (!s.chain || s.chainDims.x != dims.x || s.chainDims.y != dims.y || s.chainLevels != levels) {
        GrImageFree(s.chain);
        s.chain = ImgMemAlloc(GR_FORMAT_A8, dims, levels, nullptr);
        s.chainDims = dims;
        s.chainLevels = levels;
    }
    return s.chain;
}

// The box halving of an n x n block (sharpness 0 of the library's mips:
// the four alphas' sum rounded half up).
void HalveBlock(uint8_t* __restrict out, size_t outPitch, const uint8_t* __restrict in,
                uint32_t n) {
    const uint32_t half = n / 2;
    for (uint32_t y = 0; y < half; ++y) {
        const uint8_t* a = in + 2 * y * n;
        const uint8_t* b = a + n;
        for (uint32_t x = 0; x < half; ++x)
            out[y * outPitch + x] =
                uint8_t((a[2 * x] + a[2 * x + 1] + b[2 * x] + b[2 * x + 1] + 2) >> 2);
    }
}

// DXT5 blocks of A 8 pixels as the library's A 8 blit codes them: the
// alpha half from its alpha coder, the colour half the white block its
// colour coder gives (A 8 reads as white). A block equal to the previous
// one takes its code again (most ground is wholly under or over the
// cloud).
class CAlphaBlockCoder {
public:
    CAlphaBlockCoder() {
        uint32_t white[16];
        std::fill(white, white + 16, 0xFFFFFFFFu);
        uint32_t endpoints[2], indices;
        ImgDxtEncodeColorBlock(endpoints, &indices, white, 0);
        const uint32_t words[2] = {endpoints[0] | endpoints[1] << 16, indices};
        for (uint32_t b = 0; b < 8; ++b)
            m_colour[b] = uint8_t(words[b / 4] >> 8 * (b % 4));
    }
    // The key and the pixels stay in registers: the block's bytes are
    // loaded a row at a time, and the coder's output is never read back
    // right after it was written byte by byte (either would stall on
    // store forwarding).
    void Code(uint8_t* out, const uint8_t* alphas, size_t pitch) {
        uint32_t row[4];
        for (uint32_t r = 0; r < 4; ++r)
            std::memcpy(&row[r], alphas + r * pitch, 4);
        const uint64_t low = row[0] | uint64_t(row[1]) << 32;
        const uint64_t high = row[2] | uint64_t(row[3]) << 32;
        if (m_last && low == m_low && high == m_high) {
            std::memcpy(out, m_last, 8);
        } else {
            alignas(16) uint32_t pixels[16];
#if defined(__SSE2__)
            const __m128i bytes = _mm_set_epi64x(int64_t(high), int64_t(low));
            const __m128i zero = _mm_setzero_si128(), rest = _mm_set1_epi32(0xFFFFFF);
            const __m128i words[2] = {_mm_unpacklo_epi8(zero, bytes),
                                      _mm_unpackhi_epi8(zero, bytes)};
            for (int k = 0; k < 2; ++k) {
                _mm_store_si128(reinterpret_cast<__m128i*>(pixels + 8 * k),
                                _mm_or_si128(_mm_unpacklo_epi16(zero, words[k]), rest));
                _mm_store_si128(reinterpret_cast<__m128i*>(pixels + 8 * k + 4),
                                _mm_or_si128(_mm_unpackhi_epi16(zero, words[k]), rest));
            }
#else
            for (uint32_t i = 0; i < 16; ++i)
                pixels[i] = (row[i / 4] >> 8 * (i % 4) & 0xFF) << 24 | 0xFFFFFF;
#endif
            ImgDxtEncodeAlphaInterp(out, pixels);
            m_low = low;
            m_high = high;
            m_last = out;
        }
        std::memcpy(out + 8, m_colour, 8);
    }
    // The blocks of an area w x h (multiples of 4) of alphas into a DXT5
    // level whose block rows are destPitch bytes apart.
    void CodeArea(uint8_t* dest, size_t destPitch, const uint8_t* alphas, size_t pitch, uint32_t w,
                  uint32_t h) {
        for (uint32_t by = 0; by < h / 4; ++by)
            for (uint32_t bx = 0; bx < w / 4; ++bx)
                Code(dest + by * destPitch + bx * 16, alphas + 4 * by * pitch + 4 * bx, pitch);
    }

private:
    uint8_t m_colour[8];
    uint64_t m_low = 0, m_high = 0;   // the last coded block's rows
    const uint8_t* m_last = nullptr;  // its alpha half
};

void SetTextureTransform(HGrModel model, uint32_t index, const Coord3f& scale,
                         const Coord3f& translation) {
    GrTransformPush(GR_TRANSFORM_TEXTURE);
    GrTransformLoadIdentity(GR_TRANSFORM_TEXTURE);
    GrTransformScaleTranslate(GR_TRANSFORM_TEXTURE, scale, translation);
    GrModelSetTextureTransform(model, index);
    GrTransformPop(GR_TRANSFORM_TEXTURE, 1);
}

}  // namespace

// --- Arithmetic -----------------------------------------------------------------

void EnvCloudBuildDisc(EnvSkyVertex vertices[ENV_CLOUD_VERTICES],
                       uint16_t indices[ENV_CLOUD_INDICES]) {
    constexpr uint32_t N = ENV_CLOUD_RING_VERTICES;
    const float step = 2.0f * std::numbers::pi_v<float> / float(N - 1);
    EnvSkyVertex* out = vertices;
    *out++ = {0.0f, 0.0f, 0.0f, 0xFFFFFFFF, 0.0f, 0.0f};
    for (uint32_t h = 0; h < ENV_CLOUD_RINGS; ++h) {
        const float o = float(h) / float(ENV_CLOUD_RINGS - 1);
        const uint32_t alpha = uint32_t((1.0f - o * o) * 255.0f);
        for (uint32_t k = 0; k < N; ++k) {
            const float a = step * float(k);
            *out++ = {std::cos(a) * ENV_CLOUD_RADIUS * o,
                      std::sin(a) * ENV_CLOUD_RADIUS * o,
                      0.0f,
                      alpha << 24 | 0xFFFFFF,
                      std::cos(a) * o / 2.0f,
                      std::sin(a) * o / 2.0f};
        }
    }
    uint16_t* index = indices;
    for (uint32_t k = 0; k + 1 < N; ++k) {
        const uint16_t fan[3] = {0, uint16_t(k + 1), uint16_t(k + 2)};
        index = std::copy(fan, fan + 3, index);
    }
    const uint16_t close[3] = {0, uint16_t(N), 1};
    index = std::copy(close, close + 3, index);
    for (uint32_t h = 0; h + 1 < ENV_CLOUD_RINGS; ++h) {
        const uint32_t b = N * h;
        for (uint32_t k = 0; k + 1 < N; ++k) {
            const uint16_t quad[6] = {uint16_t(b + k + 1),     uint16_t(b + N + k + 2),
                                      uint16_t(b + k + 2),     uint16_t(b + k + 1),
                                      uint16_t(b + N + k + 1), uint16_t(b + N + k + 2)};
            index = std::copy(quad, quad + 6, index);
        }
    }
}

Coord2u EnvCloudAlphaDims(uint32_t sx, uint32_t sy) {
    return {std::max(std::bit_ceil(std::max(sx, 1u)) / 2, 1u),
            std::max(std::bit_ceil(std::max(sy, 1u)) / 2, 1u)};
}

float EnvCloudAlpha(float h, float altitude, float fade) {
    const float band = fade * altitude * 2.0f;
    const float threshold = altitude - band;
    if (h <= threshold)
        return 1.0f;
    if (band == 0.0f)
        return 0.0f;
    const float ratio = (h - threshold) / band;
    return ratio > 1.0f ? 0.0f : 1.0f - ratio;
}

EnvCloudAlphaScratch::~EnvCloudAlphaScratch() {
    GrImageFree(chain);
}

void EnvCloudAlphaPixels(uint32_t x0, uint32_t y0, uint32_t sx, uint32_t sy,
                         EnvCloudHeightRowsProc heights, EnvCloudHeightBoundProc bound,
                         const void* user, float altitude, float fade, const Coord2u& dims,
                         uint8_t* alphas, EnvCloudAlphaScratch* scratch) {
    // A block of heights stays in the first-level cache between its copy
    // and its bytes, while the terrain is read forwards.
    EnvCloudAlphaScratch local;
    EnvCloudAlphaScratch& s = scratch ? *scratch : local;
    constexpr uint32_t B = ENV_CLOUD_BLOCK;
    const uint32_t width = dims.x;
    PrepareScratch(s, x0, sx, width);
    const float ramp = fade * altitude * 2.0f;
    const AlphaSource source = {heights, bound, user, altitude - ramp, ramp, s.heights.Ptr()};
    for (uint32_t j0 = 0; j0 < dims.y; j0 += B) {
        const uint32_t n = std::min(B, dims.y - j0);
        BandRows(s.rows.Ptr(), n, j0, y0, sy, dims.y);
        for (uint32_t i0 = 0; i0 < width; i0 += B)
            AlphaBlock(source, s.rows.Ptr(), n, s.columns.Ptr() + i0, std::min(B, width - i0),
                       alphas + size_t(j0) * width + i0, width);
    }
}

bool EnvCloudAlphaDxt5(uint32_t x0, uint32_t y0, uint32_t sx, uint32_t sy,
                       EnvCloudHeightRowsProc heights, EnvCloudHeightBoundProc bound,
                       const void* user, float altitude, float fade, const Coord2u& dims,
                       uint32_t levels, void* const* dxt, EnvCloudAlphaScratch* scratch) {
    EnvCloudAlphaScratch local;
    EnvCloudAlphaScratch& s = scratch ? *scratch : local;
    constexpr uint32_t B = ENV_CLOUD_BLOCK;
    constexpr uint32_t FUSED = 3;  // levels made per block: 32, 16 and 8 wide
    ASSERT_TEXT(levels && levels <= std::min(ImgCalcLevelCount(dims), MAX_LEVEL_COUNT - 1),
                "levels of the chain that a blit takes");
    ASSERT_TEXT(std::has_single_bit(dims.x) && std::has_single_bit(dims.y),
                "power-of-two sides, as EnvCloudAlphaDims gives (the blocks tile them)");
    if (dims.x < B || dims.y < B || levels <= FUSED) {
        void** chain = ScratchChain(s, dims, levels);
        EnvCloudAlphaPixels(x0, y0, sx, sy, heights, bound, user, altitude, fade, dims,
                            static_cast<uint8_t*>(chain[0]), &s);
        return GrImageBuildMips({chain, nullptr, GR_FORMAT_A8, dims, 1, levels, 0.0f}) &&
               GrImageBlt(dxt, nullptr, GR_FORMAT_DXT5, chain, nullptr, GR_FORMAT_A8, dims, levels,
                          0);
    }
    // Level FUSED of the image, made a 4 x 4 piece per block, starts the
    // chain the library finishes.
    const Coord2u small = {dims.x >> FUSED, dims.y >> FUSED};
    void** chain = ScratchChain(s, small, levels - FUSED);
    auto* tail = static_cast<uint8_t*>(chain[0]);
    PrepareScratch(s, x0, sx, dims.x);
    const float ramp = fade * altitude * 2.0f;
    const AlphaSource source = {heights, bound, user, altitude - ramp, ramp, s.heights.Ptr()};
    CAlphaBlockCoder coder;
    alignas(64) uint8_t level0[B * B], level1[B * B / 4], level2[B * B / 16];
    uint8_t* out[FUSED + 1];
    size_t blockRow[FUSED + 1];  // bytes between rows of DXT blocks per level
    for (uint32_t l = 0; l <= FUSED; ++l) {
        out[l] = static_cast<uint8_t*>(dxt[l]);
        blockRow[l] = size_t(dims.x >> l) / 4 * 16;
    }
    for (uint32_t j0 = 0; j0 < dims.y; j0 += B) {
        BandRows(s.rows.Ptr(), B, j0, y0, sy, dims.y);
        for (uint32_t i0 = 0; i0 < dims.x; i0 += B) {
            AlphaBlock(source, s.rows.Ptr(), B, s.columns.Ptr() + i0, B, level0, B);
            HalveBlock(level1, B / 2, level0, B);
            HalveBlock(level2, B / 4, level1, B / 2);
            uint8_t* piece = tail + size_t(j0 >> FUSED) * small.x + (i0 >> FUSED);
            HalveBlock(piece, small.x, level2, B / 4);
            const uint8_t* areas[FUSED + 1] = {level0, level1, level2, piece};
            for (uint32_t l = 0; l <= FUSED; ++l) {
                const uint32_t side = B >> l;
                uint8_t* dest = out[l] + (j0 >> l) / 4 * blockRow[l] + (i0 >> l) / 4 * 16;
                coder.CodeArea(dest, blockRow[l], areas[l], l == FUSED ? small.x : side, side,
                               side);
            }
        }
    }
    const uint32_t rest = levels - FUSED;
    return GrImageBuildMips({chain, nullptr, GR_FORMAT_A8, small, 1, rest, 0.0f}) &&
           GrImageBlt(dxt + FUSED, nullptr, GR_FORMAT_DXT5, chain, nullptr, GR_FORMAT_A8, small,
                      rest, 0);
}

uint32_t EnvCloudLayerAlpha(float eyeZ, float altitude, float opacity, float weight) {
    const float d = std::min(std::fabs(-eyeZ - altitude) / ENV_CLOUD_FADE_DISTANCE, 1.0f);
    const float a = d * d * opacity * weight * 255.0f;
    // Map values may be negative or huge: the byte is clamped.
    return !(a > 0.0f) ? 0u : a >= 255.0f ? 255u : uint32_t(a);
}

// --- The cloud object ----------------------------------------------------------------

CEnvClouds* EnvCloudCreate(CEnvironment* env, const MapRectF& world) {
    auto* clouds = new CEnvClouds;
    clouds->env = env;
    clouds->world = world;
    clouds->gate[GATE_ALPHA] = clouds->gate[GATE_PLAIN] = GR_PROGRAM_UNCHECKED;
    return clouds;
}

void EnvCloudDestroy(CEnvClouds* clouds) {
    if (!clouds)
        return;
    CloseModels(clouds);
    CloseAlpha(clouds);
    if (clouds->disc)
        HandleClose(HandleFrom(clouds->disc));
    delete clouds;
}

namespace {

void BuildAlphaTextures(CEnvClouds* clouds, const TrnTerrain* terrain, HGrTexture spare[],
                        Coord2u spareDims[], uint32_t spareCount) {
    if (!terrain || !terrain->mapMgr || !GrDeviceExists())
        return;
    const CEnvironment* env = clouds->env;
    auto offer = [&](const EnvSettings& s) {
        if (!(s.flags & ENV_FLAG_CLOUDS) || !s.cloudTexture || s.cloudFade == 0.0f)
            return;
        for (uint32_t a = 0; a < clouds->alphaCount; ++a)
            if (clouds->alphaKey[a] == s.cloudAltitude)
                return;
        if (clouds->alphaCount == ENV_CLOUD_ALPHAS) {
            LogMsg(LOG_PERF, "Maps can have a maximum of %d cloud alpha textures.",
                   int(ENV_CLOUD_ALPHAS));
            return;
        }
        const uint32_t slot = clouds->alphaCount++;
        clouds->alphaKey[slot] = s.cloudAltitude;
        clouds->alpha[slot] = BuildAlphaTexture(clouds, terrain, s.cloudAltitude, s.cloudFade,
                                                spare, spareDims, spareCount);
        if (clouds->alpha[slot]) {
            const TrnGridRect rect = TrnQuerySampleRect(terrain);
            clouds->alphaDims[slot] = EnvCloudAlphaDims(rect.x1 - rect.x0, rect.y1 - rect.y0);
        }
    };
    offer(env->global.settings);
    for (const EnvZone* zone : env->zones)
        offer(zone->settings);
}

}  // namespace

void EnvCloudBuildAlpha(CEnvClouds* clouds, const TrnTerrain* terrain) {
    // The last build's textures are spares to write again; the models
    // that use them are rebuilt at the next update.
    HGrTexture spare[ENV_CLOUD_ALPHAS] = {};
    Coord2u spareDims[ENV_CLOUD_ALPHAS] = {};
    const uint32_t spareCount = clouds->alphaCount;
    for (uint32_t i = 0; i < spareCount; ++i) {
        spare[i] = clouds->alpha[i];
        spareDims[i] = clouds->alphaDims[i];
        clouds->alpha[i] = nullptr;
    }
    CloseAlpha(clouds);
    clouds->layersValid = false;
    BuildAlphaTextures(clouds, terrain, spare, spareDims, spareCount);
    for (uint32_t i = 0; i < spareCount; ++i)
        if (spare[i])
            HandleClose(HandleFrom(spare[i]));
}

void EnvCloudUpdate(CEnvClouds* clouds, float seconds, const Coord3f& wind) {
    const CEnvironment* env = clouds->env;
    if (!GrDeviceExists() || env->cloudSelection.Count() == 0)
        return;
    const EnvSkyLayers layers =
        EnvSkyChooseLayers(env->cloudSelection.Ptr(), env->cloudSelection.Count());
    const bool rebuild = !clouds->layersValid || clouds->envKey != env->cloudKey ||
                         !layers.SameChoice(clouds->layers);
    clouds->layers = layers;
    if (rebuild) {
        clouds->layersValid = true;
        clouds->envKey = env->cloudKey;
        RebuildModels(clouds);
    }
    float c = 0.0f;
    for (uint32_t i = 0; i < layers.count; ++i)
        c += EnvSettingsOfIndex(env, layers.index[i]).cloudSpeed * layers.weight[i];
    clouds->scroll.x += c * seconds * wind.x * ENV_CLOUD_SCROLL_FACTOR;
    clouds->scroll.y += c * seconds * wind.y * ENV_CLOUD_SCROLL_FACTOR;
}

void EnvCloudCollect(CEnvClouds* clouds, const Coord3f& eye, TArray<HGrModel>* models) {
    if (!clouds->layersValid || !GrDeviceExists())
        return;
    const MapRectF& w = clouds->world;
    const float width = w.x1 - w.x0, height = w.y1 - w.y0;
    for (uint32_t i = 0; i < clouds->layers.count; ++i) {
        const EnvSettings& r = EnvSettingsOfIndex(clouds->env, clouds->layers.index[i]);
        HGrModel model = clouds->model[i];
        if (!r.cloudTexture || !model)
            continue;
        const float s = r.cloudScale;
        SetTextureTransform(model, 0, {s, s, 0.0f},
                            {(eye.x / ENV_CLOUD_PERIOD + clouds->scroll.x) * s,
                             (eye.y / ENV_CLOUD_PERIOD + clouds->scroll.y) * s, 0.0f});
        if (clouds->usesAlpha[i] && width > 0.0f && height > 0.0f)
            SetTextureTransform(model, 1,
                                {ENV_CLOUD_PERIOD / width, -ENV_CLOUD_PERIOD / height, 0.0f},
                                {(eye.x - w.x0) / width, 1.0f - (eye.y - w.y0) / height, 0.0f});
        const uint32_t alpha =
            EnvCloudLayerAlpha(eye.z, r.cloudAltitude, r.cloudOpacity, clouds->layers.weight[i]);
        if (alpha == 0)
            return;
        GrModelSetColor(model, alpha << 24 | 0xFFFFFF);
        GrTransformPush(GR_TRANSFORM_WORLD);
        GrTransformLoadIdentity(GR_TRANSFORM_WORLD);
        GrTransformTranslate(GR_TRANSFORM_WORLD, {0.0f, 0.0f, -r.cloudAltitude});
        GrModelSetTransform(model, 0);
        GrTransformPop(GR_TRANSFORM_WORLD, 1);
        models->Add(model);
    }
}

void EnvCloudInvalidate(CEnvClouds* clouds) {
    clouds->layersValid = false;
}
