// The terrain's texture work, part of MapBench, each against its peer in
// the same run:
// - TrnBlockComposite (a base and two half-transparent overlays),
//   TrnBlockReduce (2 x 2 DXT1 blocks) and TrnBlockEncodeAlpha (16 light
//   values), against stb_dxt's stb_compress_dxt_block on the same 16
//   colours: each at least 3 times as fast. The composite reports the PSNR
//   of both encodings against the exact blend (the block rule is fixed, so
//   its quality is reported, not bounded).
// - A level-0 low-resolution blend of one chunk (1024^2 DXT1 and its chain,
//   three tiles), against decoding the same layers with the image library,
//   blending them and encoding with stb_dxt (levels 0 to 3): at most 0.25
//   times the peer.
// - TrnTerrainTextureBloat of a 256^2 DXT3 image, against the image
//   library's own load, DXT3 encode and "dds" save of the same image: at
//   most 2 times the peer.
// - The light texture of a level-0 chunk (256^2 DXT5 and its chain from the
//   chunk's light map), against stb_dxt's DXT5 encoding of the same light
//   map with the same chain: at least 2 times as fast.
// - TrnIntensityComputeAll of 4096^2 samples, against a plain
//   double-precision loop computing the same intensities: at least as
//   fast.
// - The texture task of one regular level-0 chunk (phases 1 to 5): the
//   budget units it spends per millisecond, reported.
#include "Base/Rtl/Array.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgLoad.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnBlock.h"
#include "Engine/Map/Terrain/TrnLight.h"
#include "Engine/Map/Terrain/TrnScheduler.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "Engine/Map/Terrain/TrnTexBlend.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wshadow"
#pragma GCC diagnostic ignored "-Wunused-function"
#define STB_DXT_STATIC
#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>
#pragma GCC diagnostic pop

namespace {

// The block benches treat these as a 64 x 64 block image, so the 64s and 32s written out in
// BM_TrnBlockReduce hold only for 4096.
constexpr uint32_t TEX_BLOCKS = 4096;

uint16_t TexPack565(uint32_t argb) {
    return uint16_t((argb >> 19 & 31) << 11 | (argb >> 10 & 63) << 5 | (argb >> 3 & 31));
}

// Random DXT3 layers (the base opaque, the overlays with varied alpha) and
// the RGBA texels of their exact blend, the peer's input.
struct TexBlocks {
    // DXT3, 16 bytes a block: 8 of alpha, then an 8-byte colour block that BM_TrnBlockReduce takes
    // out and uses as DXT1.
    std::vector<uint8_t> layers[3];
    std::vector<uint8_t> rgba;  // 16 x 4 bytes a block
    std::vector<float> exact;   // 16 x 3 a block

    TexBlocks() {
        // A fixed seed of a generator the standard defines exactly, so every run gets the same
        // blocks and the PSNR counters can be compared between runs.
        std::mt19937 rng(113);
        for (auto& l : layers)
            l.resize(TEX_BLOCKS * 16);
        rgba.resize(TEX_BLOCKS * 64);
        exact.resize(TEX_BLOCKS * 48);
        for (uint32_t b = 0; b < TEX_BLOCKS; ++b) {
            for (uint32_t k = 0; k < 3; ++k) {
                uint8_t* block = &layers[k][b * 16];
                // DXT3 alpha is sixteen 4-bit values; eight 0xFF bytes make every texel of the
                // base opaque, while the overlays get random ones.
                for (int i = 0; i < 8; ++i)
                    block[i] = k ? uint8_t(rng()) : 0xFF;
                // The top bit is set in c0 and clear in c1, so c0 > c1 holds for each block. DXT1
                // picks its four-colour mode by that order; otherwise the colour halves, read as
                // DXT1, would decode index 3 as transparent black.
                const uint16_t c0 = uint16_t(rng() | 0x8000), c1 = uint16_t(rng() & 0x7FFF);
                block[8] = uint8_t(c0);
                block[9] = uint8_t(c0 >> 8);
                block[10] = uint8_t(c1);
                block[11] = uint8_t(c1 >> 8);
                const uint32_t idx = uint32_t(rng());
                memcpy(block + 12, &idx, 4);
            }
            // The exact blend, bottom layer first. The base is taken with a = 1, so the zeros here
            // never show through.
            float cur[16][3] = {};
            for (uint32_t k = 0; k < 3; ++k) {
                uint32_t px[16];
                ImgDxtDecodeBlock(px, &layers[k][b * 16], 2, 0);
                for (int t = 0; t < 16; ++t) {
                    // The overlays blend by their decoded alpha in floats: at alpha 51, a = 0.2,
                    // and a channel of 200 over 100 gives 0.2 * 200 + 0.8 * 100 = 120.
                    const float a = k ? float(px[t] >> 24) / 255.0f : 1.0f;
                    for (int ch = 0; ch < 3; ++ch)
                        cur[t][ch] = a * float(px[t] >> (8 * ch) & 255) + (1 - a) * cur[t][ch];
                }
            }
            for (int t = 0; t < 16; ++t) {
                // Channel 0 of cur is the lowest byte of the decoded ARGB texel, which is blue,
                // while stb_dxt reads red first, so the channels are swapped here. The array exact
                // keeps the order of cur, because TexPsnr takes its channels with the same shifts.
                rgba[b * 64 + t * 4 + 0] = uint8_t(std::lround(cur[t][2]));
                rgba[b * 64 + t * 4 + 1] = uint8_t(std::lround(cur[t][1]));
                rgba[b * 64 + t * 4 + 2] = uint8_t(std::lround(cur[t][0]));
                rgba[b * 64 + t * 4 + 3] = 255;
                for (int ch = 0; ch < 3; ++ch)
                    exact[b * 48 + t * 3 + ch] = cur[t][ch];
            }
        }
    }
};

// Built on the first call and then shared, so the composite and stb rows work on the same texels.
// The benches call it before their timed loops to keep the building out of the timing.
const TexBlocks& TexInput() {
    static const TexBlocks s_blocks;
    return s_blocks;
}

// Decodes the DXT1 blocks and compares them with the unrounded blend, so the rounding of the
// peer's rgba input counts as error too. Blocks must lie in the order of the input.
double TexPsnr(const std::vector<uint8_t>& dxt1, const TexBlocks& in) {
    double sq = 0;
    for (uint32_t b = 0; b < TEX_BLOCKS; ++b) {
        uint32_t px[16];
        ImgDxtDecodeBlock(px, &dxt1[b * 8], 1, 0);
        for (int t = 0; t < 16; ++t)
            for (int ch = 0; ch < 3; ++ch) {
                const double d = double(px[t] >> (8 * ch) & 255) - in.exact[b * 48 + t * 3 + ch];
                sq += d * d;
            }
    }
    // The mean is over 48 channel values a block. A mean squared error of 65.025 gives 65025 /
    // 65.025 = 1000, which is 30 dB; no error at all would give infinity.
    return 10 * std::log10(255.0 * 255.0 / (sq / (TEX_BLOCKS * 48.0)));
}

void BM_TrnBlockComposite(benchmark::State& state) {
    const TexBlocks& in = TexInput();
    std::vector<uint8_t> out(TEX_BLOCKS * 8);
    for (auto _ : state) {
        for (uint32_t b = 0; b < TEX_BLOCKS; ++b) {
            // Base first, then the overlays in the order the exact blend used; another order would
            // lower the PSNR without any change in the encoder.
            const uint8_t* layers[3] = {&in.layers[0][b * 16], &in.layers[1][b * 16],
                                        &in.layers[2][b * 16]};
            // The layers are passed as a begin and end pointer pair, the end being one past the
            // third layer.
            TrnBlockComposite(layers, layers + 3, &out[b * 8]);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * TEX_BLOCKS);
    // Measured after the loop on the last iteration's output, so the decoding costs no benchmark
    // time.
    state.counters["psnr"] = TexPsnr(out, in);
}
BENCHMARK(BM_TrnBlockComposite);

void BM_TrnBlockReduce(benchmark::State& state) {
    const TexBlocks& in = TexInput();
    // Rows of 64 DXT1 blocks (the base layers' colour parts).
    std::vector<uint8_t> src(TEX_BLOCKS * 8);
    // Skips the 8 alpha bytes of each DXT3 block and keeps its colour half.
    for (uint32_t b = 0; b < TEX_BLOCKS; ++b)
        memcpy(&src[b * 8], &in.layers[0][b * 16 + 8], 8);
    std::vector<uint8_t> out(TEX_BLOCKS * 2);
    for (auto _ : state) {
        // Each output block comes from a 2 x 2 group in the 64-block rows. For x = 3, y = 1 the
        // group starts at block 2 * 64 + 6 = 134, byte 1072, and the result goes to block 35, byte
        // 280.
        for (uint32_t y = 0; y < 32; ++y)
            for (uint32_t x = 0; x < 32; ++x)
                TrnBlockReduce(&src[(2 * y * 64 + 2 * x) * 8], 64, &out[(y * 32 + x) * 8]);
        benchmark::DoNotOptimize(out.data());
    }
    // An item is a block written, 1024 an iteration, so the rate compares with stb_dxt's rate per
    // encoded block.
    state.SetItemsProcessed(int64_t(state.iterations()) * TEX_BLOCKS / 4);
}
BENCHMARK(BM_TrnBlockReduce);

void BM_TrnBlockEncodeAlpha(benchmark::State& state) {
    // The blend's RGBA bytes serve merely as varied light values; what they mean as colours plays
    // no part.
    const TexBlocks& in = TexInput();
    std::vector<uint8_t> out(TEX_BLOCKS * 16);
    // Every call overwrites this same small buffer, so the second output costs its writes but is
    // not collected.
    uint8_t half[2 * 4];
    for (auto _ : state) {
        for (uint32_t b = 0; b < TEX_BLOCKS; ++b)
            TrnBlockEncodeAlpha(&in.rgba[b * 64], 16, 0x12345678, &out[b * 16], half);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * TEX_BLOCKS);
}
BENCHMARK(BM_TrnBlockEncodeAlpha);

// Gets the finished blend as its input, so its time is encoding alone, while TrnBlockComposite has
// to decode and blend the layers as well. The alpha argument 0 makes stb_dxt write 8-byte DXT1
// blocks.
void BM_StbDxtBlock(benchmark::State& state) {
    const TexBlocks& in = TexInput();
    std::vector<uint8_t> out(TEX_BLOCKS * 8);
    for (auto _ : state) {
        for (uint32_t b = 0; b < TEX_BLOCKS; ++b)
            stb_compress_dxt_block(&out[b * 8], &in.rgba[b * 64], 0, STB_DXT_NORMAL);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * TEX_BLOCKS);
    state.counters["psnr"] = TexPsnr(out, in);
}
BENCHMARK(BM_StbDxtBlock);

// --- The low-resolution blend ---------------------------------------------------------------

// A 2 x 1-chunk terrain of three tile types with three bloated tiles whose
// alpha varies, so that overlays are composed.
struct TexTerrain {
    TrnTerrain* terrain = nullptr;
    TrnTexturing* texturing = nullptr;

    // Builds the tiles by the whole path: ARGB image, DXT3, plain dds file, bloated file, parsed
    // tile. The map's ids and types are then set to refer to the tiles by their index.
    TexTerrain() {
        texturing = TrnTexturingCreate();
        for (uint32_t k = 0; k < 3; ++k) {
            void** argb = ImgMemAlloc(GR_FORMAT_ARGB8888, {256, 256}, 1, nullptr);
            // Alpha is the low byte of the first term, as the shift by 24 drops the rest. It
            // climbs by 7 a texel, and since 256 * 7 is a multiple of 256, the second part is what
            // moves each row on by 5: texel 256 has 1797, which leaves 5. The factor k + 3 gives
            // each tile other colours.
            auto* px = static_cast<uint32_t*>(argb[0]);
            for (uint32_t i = 0; i < 256 * 256; ++i)
                px[i] = (i * 7 + (i >> 8) * 5) << 24 | (i * (k + 3) * 2654435761u) >> 8;
            void** dxt = ImgMemAlloc(GR_FORMAT_DXT3, {256, 256}, 0, nullptr);
            GrImageBlt(dxt, nullptr, GR_FORMAT_DXT3, argb, nullptr, GR_FORMAT_ARGB8888, {256, 256},
                       1, 0);
            TArray<uint8_t> plain, file;
            GrImageEncode(&plain, u"dds", dxt, nullptr, GR_FORMAT_DXT3, {256, 256}, 1);
            TrnTerrainTextureBloat(plain.Count(), plain.Ptr(), &file);
            auto* tile = new TrnTileFile;
            // The three names must differ, since the tile is also entered in a table by name.
            tile->SetString(k == 0 ? u"a" : k == 1 ? u"b" : u"c");
            TrnTileFileParse(tile, file.Count(), file.Ptr());
            texturing->tileSet.byName.Add(tile);
            // The order of adding sets the index: tile k lands at index k, which is the number the
            // tile types below hold.
            texturing->tileSet.tiles.Add(tile);
            GrImageFree(argb);
            GrImageFree(dxt);
        }
        // Two chunks of 3072 units by one.
        MapParams params{0.0f, 0.0f, 6144.0f, 3072.0f, 0, {}};
        terrain = TrnCreate(params, 0);
        TrnMap* map = terrain->mapMgr;
        // Tile ids and types map one to one, so an id found in the map is also the tile's index.
        map->tileTypes.SetCount(3);
        for (uint8_t i = 0; i < 3; ++i)
            map->tileTypes[i] = i;
        // Ids sit on the cell corners, one more each way than there are cells, hence the <=.
        // Patches of 3 x 5 corners make many cells mixed: the cell at (2, 4) has the corner ids 0,
        // 1, 1 and 2, so it needs overlays of two other types.
        for (uint32_t y = 0; y <= map->dims.y; ++y)
            for (uint32_t x = 0; x <= map->dims.x; ++x)
                map->tileIds.At(x, y) = uint8_t((x / 3 + y / 5) % 3);
        // From here the terrain owns the texturing, and the destructor frees only the terrain.
        terrain->texturing = texturing;
    }
    ~TexTerrain() {
        TrnDestroy(terrain);  // destroys the texturing too
    }
};

void BM_TrnTexBlendLoLevel0(benchmark::State& state) {
    TexTerrain t;
    for (auto _ : state) {
        // The task carries the progress between steps, so a fresh zeroed one makes each iteration
        // blend the whole chunk again.
        TrnTask task{};
        task.coord = {0, 0};
        bool done = false;
        while (!done) {
            // Refilled for every call, so a blend that runs out of budget simply goes on in the
            // next call until done is set.
            int32_t budget = 1000;
            TrnTexBlendLoStep(t.terrain, &task, 0, &budget, &done);
        }
        int32_t budget = 1000;
        TrnTexBlendLoFinish(t.texturing, &budget);
        // Taking the finished bits passes them to the caller, who must free them; without this
        // each iteration would leave a chain behind. The freeing is part of the measured time.
        GrImageFree(TrnTexBlendLoTake(t.texturing));
    }
}
BENCHMARK(BM_TrnTexBlendLoLevel0)->Unit(benchmark::kMillisecond);

// The same cells and layers: decoded, blended in integers, encoded by stb_dxt.
void BM_TexBlendDecodeStbPeer(benchmark::State& state) {
    TexTerrain t;
    const TrnMap* map = t.terrain->mapMgr;
    static constexpr uint32_t BASE_VARIANTS[4] = {12, 2, 5, 8};
    // Four levels of 1024, 512, 256 and 128 texels a side, the ones the loop below fills.
    void** bits = ImgMemAlloc(GR_FORMAT_DXT1, {1024, 1024}, 4, nullptr);
    for (auto _ : state) {
        // Inside the loop, so each iteration starts its base variants from the same chunk's seed.
        TrnTexSeedChunk(t.texturing, {0, 0});
        for (uint32_t b = 0; b < 4; ++b) {
            // A cell covers n x n blocks: 8, 4, 2, then 1, with rows of 256, 128, 64 and 32
            // blocks. Level 3 is the last that has a whole block for each cell.
            const uint32_t n = 8u >> b, rowBlocks = 32 * n;
            for (uint32_t cy = 0; cy < 32; ++cy)
                for (uint32_t cx = 0; cx < 32; ++cx) {
                    uint8_t ids[4];
                    uint32_t types[4];
                    for (uint32_t c = 0; c < 4; ++c) {
                        // Bit 0 of c steps in x and bit 1 in y, so the corners go left to right,
                        // then down. Cells at 31 read column and row 32, which the id grid's extra
                        // samples provide.
                        ids[c] = map->tileIds.At(cx + (c & 1), cy + (c >> 1));
                        types[c] = map->tileTypes[ids[c]];
                    }
                    TrnCellLayers layers;
                    TrnTexCellLayers(ids, TrnTexCellCode(types), map->tileTypes.Ptr(), 3, &layers);
                    // Taken once for a cell at each level, so all blocks of the cell show the same
                    // base variant.
                    const uint32_t r = TrnTexBaseVariant(t.texturing, 0);
                    for (uint32_t by = 0; by < n; ++by)
                        for (uint32_t bx = 0; bx < n; ++bx) {
                            // The zero start is covered by layer 0, which is blended with alpha
                            // 255 whatever its texels say.
                            uint32_t cur[16] = {};
                            for (uint32_t i = 0; i < layers.count; ++i) {
                                const TrnTileFile* tile =
                                    t.texturing->tileSet.tiles[layers.tileId[i]];
                                // The base picks its variant through r; an overlay's variant is
                                // the mask that TrnTexCellLayers gave for this cell.
                                const uint32_t variant = i ? layers.mask[i] : BASE_VARIANTS[r];
                                uint32_t px[16];
                                ImgDxtDecodeBlock(px,
                                                  static_cast<const uint8_t*>(tile->low[b]) +
                                                      TrnTileLowBlockOffset(b, variant, bx, by),
                                                  2, 0);
                                for (int p = 0; p < 16; ++p) {
                                    const uint32_t a = i ? px[p] >> 24 : 255;
                                    uint32_t o = 0;
                                    for (int ch = 0; ch < 3; ++ch) {
                                        const uint32_t s = px[p] >> (8 * ch) & 255;
                                        const uint32_t d = cur[p] >> (8 * ch) & 255;
                                        // Integer blend, rounded down: alpha 128 with 200 over 100
                                        // gives (25600 + 12700) / 255 = 150.
                                        o |= ((a * s + (255 - a) * d) / 255) << (8 * ch);
                                    }
                                    cur[p] = o;
                                }
                            }
                            uint8_t rgba[64];
                            for (int p = 0; p < 16; ++p) {
                                // From ARGB words to the red-first bytes stb_dxt reads, opaque
                                // because DXT1 is asked for.
                                rgba[p * 4] = uint8_t(cur[p] >> 16);
                                rgba[p * 4 + 1] = uint8_t(cur[p] >> 8);
                                rgba[p * 4 + 2] = uint8_t(cur[p]);
                                rgba[p * 4 + 3] = 255;
                            }
                            // Blocks go out in image rows, not cell by cell. At level 1, block (3,
                            // 0) of cell (2, 1) is in row 4, column 11: (4 * 128 + 11) * 8 = byte
                            // 4184.
                            stb_compress_dxt_block(
                                static_cast<uint8_t*>(bits[b]) +
                                    ((cy * n + by) * rowBlocks + cx * n + bx) * 8,
                                rgba, 0, STB_DXT_NORMAL);
                        }
                }
        }
        benchmark::DoNotOptimize(bits[0]);
    }
    GrImageFree(bits);
}
BENCHMARK(BM_TexBlendDecodeStbPeer)->Unit(benchmark::kMillisecond);

// --- The bloat ------------------------------------------------------------------------------

std::vector<uint8_t> TexPlainImage() {
    void** argb = ImgMemAlloc(GR_FORMAT_ARGB8888, {256, 256}, 1, nullptr);
    // Red follows x, green runs three times through its range down the image and blue is x ^ y, so
    // blocks differ in all channels. Every term stays within its byte and leaves the opaque alpha
    // alone.
    auto* px = static_cast<uint32_t*>(argb[0]);
    for (uint32_t y = 0; y < 256; ++y)
        for (uint32_t x = 0; x < 256; ++x)
            px[y * 256 + x] = 0xFF000000 | x << 16 | (y * 3 & 255) << 8 | ((x ^ y) & 255);
    void** dxt = ImgMemAlloc(GR_FORMAT_DXT3, {256, 256}, 0, nullptr);
    GrImageBlt(dxt, nullptr, GR_FORMAT_DXT3, argb, nullptr, GR_FORMAT_ARGB8888, {256, 256}, 1, 0);
    TArray<uint8_t> file;
    // Both bloat benches read this file, so loading it is part of the work on either side.
    GrImageEncode(&file, u"cttx", dxt, nullptr, GR_FORMAT_DXT3, {256, 256}, 1);
    GrImageFree(argb);
    GrImageFree(dxt);
    // Copied out because the array dies with this function.
    return std::vector<uint8_t>(file.Ptr(), file.Ptr() + file.Count());
}

void BM_TrnTerrainTextureBloat(benchmark::State& state) {
    const std::vector<uint8_t> plain = TexPlainImage();
    TArray<uint8_t> out;
    for (auto _ : state)
        TrnTerrainTextureBloat(uint32_t(plain.size()), plain.data(), &out);
    state.counters["bytes"] = double(out.Count());
}
BENCHMARK(BM_TrnTerrainTextureBloat)->Unit(benchmark::kMillisecond);

// Loads the file, decodes level 0 to ARGB, encodes it back to DXT3 and saves it: the same kind of
// work as the bloat, done with general library calls.
void BM_ImgLoadEncodeSavePeer(benchmark::State& state) {
    const std::vector<uint8_t> plain = TexPlainImage();
    TArray<uint8_t> out;
    for (auto _ : state) {
        void** bits = nullptr;
        uint32_t format = 0, levels = 0;
        Coord2u dims{};
        GrImageLoadFromMemory(uint32_t(plain.size()), plain.data(), &bits, nullptr, &format, &dims,
                              &levels);
        void** argb = ImgMemAlloc(GR_FORMAT_ARGB8888, dims, 1, nullptr);
        GrImageBlt(argb, nullptr, GR_FORMAT_ARGB8888, bits, nullptr, format, dims, 1, 0);
        // Encodes back into the loaded image's own memory. That fits only because TexPlainImage
        // saved DXT3 of the same size; a DXT1 source would have half the bytes a level.
        GrImageBlt(bits, nullptr, GR_FORMAT_DXT3, argb, nullptr, GR_FORMAT_ARGB8888, dims, 1, 0);
        GrImageEncode(&out, u"dds", bits, nullptr, GR_FORMAT_DXT3, dims, 1);
        GrImageFree(argb);
        // The loader allocated bits, so it has to be freed in each iteration.
        GrImageFree(bits);
    }
}
BENCHMARK(BM_ImgLoadEncodeSavePeer)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// A level-0 light map with soft variation and a shadowed patch.
std::vector<uint8_t> TexLightMap() {
    // Patches of 40 x 56 texels, one in three of them dark. Dark values are 40 to 48 and lit ones
    // 150 to 239, so nothing wraps in a byte: (0, 0) gives 40 and (50, 0) gives 200.
    std::vector<uint8_t> map(TRN_LIGHT_TEXELS * TRN_LIGHT_TEXELS);
    for (uint32_t y = 0; y < TRN_LIGHT_TEXELS; ++y)
        for (uint32_t x = 0; x < TRN_LIGHT_TEXELS; ++x)
            map[y * TRN_LIGHT_TEXELS + x] = (x / 40 + y / 56) % 3 == 0
                                                ? uint8_t(40 + (x ^ y) % 9)
                                                : uint8_t(150 + (x + y) % 90);
    return map;
}

void BM_TrnLightTexture(benchmark::State& state) {
    TexTerrain t;
    TrnChunk* chunk = TrnChunkGridCreate(&t.terrain->chunks, {0, 0});
    // Level 0 is the finest, whose light map has the TRN_LIGHT_TEXELS side that TexLightMap fills.
    chunk->m_texLevel = 0;
    const std::vector<uint8_t> map = TexLightMap();
    for (auto _ : state) {
        // Filled anew each time, so every iteration encodes the same map whatever the step left in
        // it. The copy is timed, but the peer makes the same one.
        t.texturing->lightMap.SetCount(uint32_t(map.size()));
        std::memcpy(t.texturing->lightMap.Ptr(), map.data(), map.size());
        TrnTask task{};
        // Enters the light step at its encoding stage, so the stages that would compute the light
        // map are left out of the timing.
        task.extra = TRN_LIGHT_ENCODE_STEP;
        int32_t budget = 1000;
        bool done = false;
        TrnTexLightStep(t.terrain, &task, &budget, &done);
        benchmark::DoNotOptimize(t.texturing->lightBits);
    }
}
BENCHMARK(BM_TrnLightTexture)->Unit(benchmark::kMicrosecond);

// stb_dxt's DXT5 blocks of the same light map (alpha the darkness, colour
// the shadow colour) and the same box-filtered chain.
void BM_LightTextureStbPeer(benchmark::State& state) {
    const std::vector<uint8_t> source = TexLightMap();
    // The working copy shrinks with each level while source stays whole. A level has a quarter of
    // the texels of the one before, which is all next must hold.
    std::vector<uint8_t> map(source.size()), next(source.size() / 4), out(16);
    for (auto _ : state) {
        std::memcpy(map.data(), source.data(), source.size());
        // Runs down to side 1 and ends when the halving gives 0. Sides 2 and 1 still take one
        // block each.
        for (uint32_t side = TRN_LIGHT_TEXELS; side; side /= 2) {
            const uint32_t blocks = side < 4 ? 1 : side / 4;
            for (uint32_t by = 0; by < blocks; ++by)
                for (uint32_t bx = 0; bx < blocks; ++bx) {
                    uint8_t rgba[64];
                    for (uint32_t i = 0; i < 16; ++i) {
                        const uint32_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
                        // Clamping matters only below side 4, where the block reaches past the
                        // level: at side 2, columns 2 and 3 repeat column 1.
                        const uint8_t v =
                            map[(y < side ? y : side - 1) * side + (x < side ? x : side - 1)];
                        rgba[i * 4] = 0x28;
                        rgba[i * 4 + 1] = 0;
                        rgba[i * 4 + 2] = 0;
                        // Darkness is the inverse of light, so a light value of 240 gets alpha 15.
                        rgba[i * 4 + 3] = uint8_t(255 - v);
                    }
                    // Alpha argument 1 selects the 16-byte DXT5 block. Each block overwrites the
                    // last, so DoNotOptimize follows every call to keep the work from being
                    // dropped.
                    stb_compress_dxt_block(out.data(), rgba, 1, STB_DXT_NORMAL);
                    benchmark::DoNotOptimize(out.data());
                }
            const uint32_t half = side / 2;
            // Averages 2 x 2 texels, rounding down: 40, 41, 150 and 151 sum to 382 and give 95. At
            // side 1, half is 0 and nothing is written or copied.
            for (uint32_t y = 0; y < half; ++y)
                for (uint32_t x = 0; x < half; ++x)
                    next[y * half + x] = uint8_t(
                        (map[2 * y * side + 2 * x] + map[2 * y * side + 2 * x + 1] +
                         map[(2 * y + 1) * side + 2 * x] + map[(2 * y + 1) * side + 2 * x + 1]) /
                        4);
            // Packed with rows of half texels, matching the side the next pass uses for its
            // indexing.
            std::memcpy(map.data(), next.data(), half * half);
        }
    }
}
BENCHMARK(BM_LightTextureStbPeer)->Unit(benchmark::kMicrosecond);

constexpr uint32_t TEX_FIELD = 4096;

// Rolling heights in tile order.
const std::vector<float>& TexHeights() {
    static std::vector<float> heights = [] {
        std::vector<float> h(size_t(TEX_FIELD) * TEX_FIELD);
        // Tiles of 32 x 32 samples lie one after another, 1024 floats each, 128 tiles to a row.
        // Sample (33, 1) is in tile 1 at 1 * 32 + 1, so its index is 1057. TEX_FIELD must stay a
        // multiple of 32 for this to cover the field.
        const uint32_t tilesPerRow = TEX_FIELD / 32;
        for (uint32_t y = 0; y < TEX_FIELD; ++y)
            for (uint32_t x = 0; x < TEX_FIELD; ++x)
                h[(size_t(y / 32) * tilesPerRow + x / 32) * 1024 + (y % 32) * 32 + x % 32] =
                    300.0f * std::sin(float(x) * 0.05f) * std::cos(float(y) * 0.031f);
        return h;
    }();
    return heights;
}

// Unit length, so its dot product with a unit normal is a cosine. The y part is 0, and the double
// peer relies on that.
const Coord3f TEX_LIGHT{0.76604444f, 0.0f, 0.64278764f};

void BM_TrnIntensityComputeAll(benchmark::State& state) {
    const std::vector<float>& heights = TexHeights();
    TArray<uint8_t> out;
    for (auto _ : state) {
        // Emptied first, so each iteration starts from the same state of the array.
        out.SetCount(0);
        TrnIntensityComputeAll({TEX_FIELD, TEX_FIELD}, TEX_LIGHT, heights.data(), &out);
        benchmark::DoNotOptimize(out.Ptr());
    }
}
BENCHMARK(BM_TrnIntensityComputeAll)->Unit(benchmark::kMillisecond);

// The same four triangle normals in doubles, with a true square root.
void BM_IntensityDoublePeer(benchmark::State& state) {
    const std::vector<float>& heights = TexHeights();
    std::vector<uint8_t> out(heights.size());
    const uint32_t tilesPerRow = TEX_FIELD / 32;
    // Must use the same tile order as TexHeights, or neighbouring samples would come from
    // unrelated places.
    auto at = [&](uint32_t x, uint32_t y) {
        return double(
            heights[(size_t(y / 32) * tilesPerRow + x / 32) * 1024 + (y % 32) * 32 + x % 32]);
    };
    struct V {
        double x, y, z;
    };
    // The cross product of p - b and a - b, scaled to length 1, so steep and therefore larger
    // triangles weigh no more than flat ones in the sum.
    auto normal = [](V a, V b, V p) {
        const V u{p.x - b.x, p.y - b.y, p.z - b.z}, v{a.x - b.x, a.y - b.y, a.z - b.z};
        V n{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
        const double l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        return V{n.x / l, n.y / l, n.z / l};
    };
    for (auto _ : state) {
        for (uint32_t y = 0; y < TEX_FIELD; ++y)
            for (uint32_t x = 0; x < TEX_FIELD; ++x) {
                const double z = at(x, y);
                // The four neighbours, 96 units away, relative to the sample's own position. At
                // the field's border a missing neighbour takes the sample's height, so the ground
                // runs on level there.
                const V u{0, -96, y ? at(x, y - 1) : z}, w{-96, 0, x ? at(x - 1, y) : z},
                    c{0, 0, z}, e{96, 0, x + 1 < TEX_FIELD ? at(x + 1, y) : z},
                    d{0, 96, y + 1 < TEX_FIELD ? at(x, y + 1) : z};
                // The argument order gives all four normals a positive z. Swapping two corners
                // would turn one round and make it cancel the others.
                const V n1 = normal(u, c, w), n2 = normal(u, e, c), n3 = normal(w, c, d),
                        n4 = normal(c, e, d);
                V n{n1.x + n2.x + n3.x + n4.x, n1.y + n2.y + n3.y + n4.y,
                    n1.z + n2.z + n3.z + n4.z};
                const double l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
                // The y term is left out because TEX_LIGHT.y is 0.
                double dot = (n.x * TEX_LIGHT.x + n.z * TEX_LIGHT.z) / l;
                // Slopes turned away from the light count as 0, and rounding slightly above 1 is
                // cut off.
                dot = dot < 0 ? 0 : dot > 1 ? 1 : dot;
                const double dark = 1 - dot;
                // The fourth power keeps most slopes bright. Level ground has dot = 0.6428 and
                // dark = 0.3572, whose fourth power is about 0.0163, so it stores 251.
                out[size_t(y) * TEX_FIELD + x] =
                    uint8_t(std::lround(255 * (1 - dark * dark * dark * dark)));
            }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_IntensityDoublePeer)->Unit(benchmark::kMillisecond);

// Phases 1 to 5 of one regular level-0 chunk's texture task.
void BM_TrnTextureTaskRegular(benchmark::State& state) {
    TexTerrain t;
    // The chunk has to exist before the task runs, since the last phase is given it directly.
    TrnChunk* chunk = TrnChunkGridCreate(&t.terrain->chunks, {0, 0});
    chunk->m_texLevel = 0;
    int64_t units = 0;
    for (auto _ : state) {
        TrnTask task{};
        task.coord = {0, 0};
        // Large enough to act as no limit; what matters is how far it falls, which is the number
        // of units spent.
        int32_t budget = 1 << 30;
        const int32_t start = budget;
        TrnTexShadowStep(t.terrain, &task, &budget);
        // Starts with extra at 0, so unlike BM_TrnLightTexture it also goes through the stages
        // before the encoding.
        for (bool done = false; !done;)
            TrnTexLightStep(t.terrain, &task, &budget, &done);
        // The light step keeps its stage in extra, so it is cleared before the blend uses the same
        // task.
        task.extra = 0;
        for (bool done = false; !done;)
            TrnTexBlendLoStep(t.terrain, &task, 0, &budget, &done);
        TrnTexBlendLoFinish(t.texturing, &budget);
        TrnTexFinal(t.texturing, t.terrain, chunk, &budget);
        units += start - budget;
    }
    // The rate divides by elapsed seconds, so units / 1000 comes out per millisecond: 5000 units
    // in 0.002 s give 5 / 0.002 = 2500.
    state.counters["units_per_ms"] =
        benchmark::Counter(double(units) / 1000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TrnTextureTaskRegular)->Unit(benchmark::kMillisecond);

}  // namespace
