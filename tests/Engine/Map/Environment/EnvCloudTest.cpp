// The cloud layer: the disc, the alpha image's size and values (a fade band
// of 0 included), the layer alpha by the eye's height, and on the recording
// back end the alpha textures of a map's altitudes (shared, at most five
// with one "Perf" line), the layer choice rebuilding its models at every
// change, and the placement that an eye at the cloud altitude ends.
#include "Engine/Map/Environment/EnvCloud.h"

#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgLoad.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "Engine/Gr/PostProc/PostProc.h"
#include "Engine/Map/Environment/Env.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/Gr/TextureFiles.h"
#include "tests/TestUtil/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

const MapParams kEnvCloudParams = {-3072, -3072, 3072, 3072, 0, {}};
constexpr uint32_t kEnvCloudGles = 0x07B3C1F1;

}  // namespace

TEST(EnvCloud, DiscCentreRingsAndIndices) {
    std::vector<EnvSkyVertex> v(ENV_CLOUD_VERTICES);
    std::vector<uint16_t> ix(ENV_CLOUD_INDICES);
    EnvCloudBuildDisc(v.data(), ix.data());
    EXPECT_EQ(ENV_CLOUD_VERTICES, 169u);
    EXPECT_EQ(ENV_CLOUD_INDICES, 900u);
    EXPECT_EQ(v[0].color, 0xFFFFFFFFu);
    EXPECT_FLOAT_EQ(v[0].x, 0.0f);
    // Ring 0 sits on the centre at full alpha; ring 6 on the rim at none.
    EXPECT_EQ(v[1].color, 0xFFFFFFFFu);
    const EnvSkyVertex& rim = v[1 + 6 * 24];
    EXPECT_FLOAT_EQ(rim.x, ENV_CLOUD_RADIUS);
    EXPECT_FLOAT_EQ(rim.u, 0.5f);
    EXPECT_EQ(rim.color, 0x00FFFFFFu);
    EXPECT_EQ(v[1 + 3 * 24].color >> 24, 191u);  // (1 - 0.25) * 255 = 191.25
    // The fan closes on (0, 24, 1); the first band starts (1, 26, 2).
    EXPECT_EQ(ix[69], 0);
    EXPECT_EQ(ix[70], 24);
    EXPECT_EQ(ix[71], 1);
    EXPECT_EQ(ix[72], 1);
    EXPECT_EQ(ix[73], 26);
    EXPECT_EQ(ix[74], 2);
    for (uint16_t index : ix)
        ASSERT_LT(index, ENV_CLOUD_VERTICES);
}

TEST(EnvCloud, AlphaImageSizeAndValues) {
    struct Dims {
        uint32_t sx, sy, w, h;
    };
    for (const Dims& d : {Dims{257, 129, 256, 128}, Dims{256, 64, 128, 32}, Dims{1, 0, 1, 1},
                          Dims{2049, 2049, 2048, 2048}}) {
        const Coord2u dims = EnvCloudAlphaDims(d.sx, d.sy);
        EXPECT_EQ(dims.x, d.w) << d.sx;
        EXPECT_EQ(dims.y, d.h) << d.sy;
    }
    struct Case {
        float h, altitude, fade, alpha;
    };
    for (const Case& c : {
             Case{100.0f, 1000.0f, 0.1f, 1.0f},   // below the band
             Case{900.0f, 1000.0f, 0.1f, 0.5f},   // half way up the band (800..1000)
             Case{1000.0f, 1000.0f, 0.1f, 0.0f},  // at the altitude
             Case{5000.0f, 1000.0f, 0.1f, 0.0f},  // above
             // A band of 0 (no fade or an altitude of 0) divides nothing.
             Case{0.0f, 0.0f, 0.5f, 1.0f},
             Case{-10.0f, 0.0f, 0.5f, 1.0f},
             Case{10.0f, 0.0f, 0.5f, 0.0f},
             Case{500.0f, 500.0f, 0.0f, 1.0f},
             Case{501.0f, 500.0f, 0.0f, 0.0f},
         }) {
        const float a = EnvCloudAlpha(c.h, c.altitude, c.fade);
        EXPECT_FLOAT_EQ(a, c.alpha) << c.h << " " << c.altitude << " " << c.fade;
    }
    // Alphas from the sample (i * sx) / W of a height ramp along x, the rows
    // asked in one block with the same columns.
    struct Ramp {
        std::vector<uint32_t> rows;
    } ramp;
    const auto rampRows = [](const void* user, const uint32_t* rows, uint32_t rowCount,
                             const uint32_t* columns, uint32_t count, float* heights) {
        auto& asked = const_cast<Ramp*>(static_cast<const Ramp*>(user))->rows;
        asked.insert(asked.end(), rows, rows + rowCount);
        for (uint32_t r = 0; r < rowCount; ++r)
            for (uint32_t i = 0; i < count; ++i)
                heights[r * count + i] = -100.0f * float(columns[i]);
    };
    std::vector<uint8_t> alphas(4 * 2);
    EnvCloudAlphaPixels(0, 1, 7, 3, rampRows, nullptr, &ramp, 400.0f, 0.25f, {4, 2}, alphas.data(),
                        nullptr);
    // Samples 0, 1, 3, 5: heights 0, 100, 300, 500 over the band 200..400;
    // rows 1 + (0, 1) * 3 / 2.
    EXPECT_EQ(ramp.rows, (std::vector<uint32_t>{1, 2}));
    const uint8_t expect[4] = {0xFF, 0xFF, 0x7F, 0x00};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(alphas[i], expect[i]) << i;
        EXPECT_EQ(alphas[4 + i], expect[i]) << i;
    }
}

// A row of alphas is the byte of EnvCloudAlpha for every height: across
// the band, at its ends and in a vector tail; a height that is not a number
// gives 0.
TEST(EnvCloud, AlphaPixelsAreTheAlphaOfEachHeight) {
    constexpr uint32_t W = 61, H = 40;
    std::vector<float> field(size_t(W) * H);
    for (size_t i = 0; i < field.size(); ++i)
        field[i] = -(float(i) * 0.37f - 100.0f);  // z is downwards
    field[W + 5] = NAN;
    const auto fieldRows = [](const void* user, const uint32_t* rows, uint32_t rowCount,
                              const uint32_t* columns, uint32_t count, float* heights) {
        const auto& f = *static_cast<const std::vector<float>*>(user);
        for (uint32_t r = 0; r < rowCount; ++r)
            for (uint32_t i = 0; i < count; ++i)
                heights[r * count + i] = f[size_t(rows[r]) * W + columns[i]];
    };
    for (const auto& [altitude, fade] : {std::pair{400.0f, 0.25f},
                                         {800.0f, 0.1f},
                                         {250.0f, 0.5f},
                                         {300.0f, 0.0f},
                                         {0.0f, 0.3f},
                                         {873.5f, 0.01f}}) {
        SCOPED_TRACE(testing::Message() << altitude << " " << fade);
        std::vector<uint8_t> alphas(field.size());
        EnvCloudAlphaPixels(0, 0, W, H, fieldRows, nullptr, &field, altitude, fade, {W, H},
                            alphas.data(), nullptr);
        for (size_t i = 0; i < field.size(); ++i) {
            const float h = -field[i];
            const auto want =
                std::isnan(h) ? uint8_t(0) : uint8_t(EnvCloudAlpha(h, altitude, fade) * 255.0f);
            ASSERT_EQ(alphas[i], want) << "height " << h;
        }
    }
}

// Heights a few steps either side of the ramp's ends and far beyond them,
// and runs of sixteen below or above the ramp but for one height in it:
// every byte is EnvCloudAlpha's.
TEST(EnvCloud, AlphaPixelsAtTheEndsOfTheRamp) {
    for (const auto& [altitude, fade] :
         {std::pair{400.0f, 0.25f}, {1600.0f, 0.1f}, {873.5f, 0.01f}, {3.0e-3f, 0.2f}}) {
        SCOPED_TRACE(testing::Message() << altitude << " " << fade);
        const float ramp = fade * altitude * 2.0f, threshold = altitude - ramp;
        std::vector<float> heights;
        for (const float end : {threshold, threshold + ramp, altitude + 1e6f, -1e30f, 1e30f}) {
            float h = end;
            for (int k = 0; k < 12; ++k)
                h = std::nextafter(h, -INFINITY);
            for (int k = 0; k < 24; ++k, h = std::nextafter(h, INFINITY))
                heights.push_back(h);
        }
        // Runs of sixteen below or above the ramp with one height in it.
        for (const float base : {threshold - 500.0f, threshold + ramp + 500.0f}) {
            for (const float part : {1e-6f, 0.01f, 0.5f, 0.9f, 0.99f}) {
                for (int k = 0; k < 16; ++k)
                    heights.push_back(k == 9 ? threshold + ramp * part : base);
            }
        }
        heights.push_back(INFINITY);
        heights.push_back(-INFINITY);
        const auto count = uint32_t(heights.size());
        const auto row = [](const void* user, const uint32_t*, uint32_t rowCount,
                            const uint32_t* columns, uint32_t n, float* out) {
            const auto& f = *static_cast<const std::vector<float>*>(user);
            for (uint32_t r = 0; r < rowCount; ++r)
                for (uint32_t i = 0; i < n; ++i)
                    out[r * n + i] = -f[columns[i]];  // z is downwards
        };
        std::vector<uint8_t> alphas(count);
        EnvCloudAlphaPixels(0, 0, count, 1, row, nullptr, &heights, altitude, fade, {count, 1},
                            alphas.data(), nullptr);
        for (uint32_t i = 0; i < count; ++i) {
            const float h = heights[i];
            ASSERT_EQ(alphas[i], uint8_t(EnvCloudAlpha(h, altitude, fade) * 255.0f))
                << "height " << h << " (" << i << ")";
        }
    }
}

// Random heights in and around ramps of many sizes and positions, with the
// ramp's ends a few float steps either side: every byte is the scalar
// division's (a ratio one step off moves a byte where (1 - ratio) * 255
// lies near a whole number).
TEST(EnvCloud, AlphaPixelsOfRandomHeightsAreTheDivisionsBytes) {
    uint32_t seed = 0x9E3779B9u;
    const auto next = [&seed] {
        seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
        return seed;
    };
    const auto unit = [&next] { return float(next() >> 8) * 0x1p-24f; };
    constexpr uint32_t N = 4096;
    std::vector<float> heights(N);
    const auto row = [](const void* user, const uint32_t*, uint32_t rowCount,
                        const uint32_t* columns, uint32_t n, float* out) {
        const auto& f = *static_cast<const std::vector<float>*>(user);
        for (uint32_t r = 0; r < rowCount; ++r)
            for (uint32_t i = 0; i < n; ++i)
                out[r * n + i] = -f[columns[i]];
    };
    for (int round = 0; round < 24; ++round) {
        const float altitude = std::ldexp(0.5f + unit(), int(next() % 40) - 20);
        const float fade = 0.001f + unit() * 0.499f;
        const float ramp = fade * altitude * 2.0f, threshold = altitude - ramp;
        for (uint32_t i = 0; i < N; ++i) {
            const uint32_t kind = next() % 4;
            float h = threshold + ramp * (unit() * 1.2f - 0.1f);
            if (kind == 1 || kind == 2) {
                h = kind == 1 ? threshold : threshold + ramp;
                for (int k = int(next() % 9) - 4; k != 0; k += k < 0 ? 1 : -1)
                    h = std::nextafter(h, k < 0 ? -INFINITY : INFINITY);
            }
            heights[i] = h;
        }
        std::vector<uint8_t> alphas(N);
        EnvCloudAlphaPixels(0, 0, N, 1, row, nullptr, &heights, altitude, fade, {N, 1},
                            alphas.data(), nullptr);
        for (uint32_t i = 0; i < N; ++i) {
            ASSERT_EQ(alphas[i], uint8_t(EnvCloudAlpha(heights[i], altitude, fade) * 255.0f))
                << "height " << heights[i] << " altitude " << altitude << " fade " << fade;
        }
    }
}

// A block whose bound lies wholly at or below the ramp, or wholly above it,
// is filled without asking its heights, with the bytes the heights give;
// one that reaches into the ramp, or an empty bound, is read.
TEST(EnvCloud, ABoundThatDecidesABlockSkipsItsHeights) {
    struct Source {
        float h;
        float zMin, zMax;
        uint32_t asked = 0;
    };
    const auto rows = [](const void* user, const uint32_t*, uint32_t rowCount, const uint32_t*,
                         uint32_t n, float* out) {
        auto& src = *const_cast<Source*>(static_cast<const Source*>(user));
        ++src.asked;
        std::fill(out, out + rowCount * n, -src.h);  // z is downwards
    };
    const auto bound = [](const void* user, const uint32_t*, uint32_t, const uint32_t*, uint32_t,
                          float* zMin, float* zMax) {
        const auto& src = *static_cast<const Source*>(user);
        *zMin = src.zMin;
        *zMax = src.zMax;
    };
    struct Case {
        float h, altitude, fade;
        bool read;
    };
    const float up = std::nextafter(1000.0f, INFINITY);  // the ramp 800 .. 1000 for 1000, 0.1
    for (const Case& c :
         {Case{800.0f, 1000.0f, 0.1f, false},  // at the threshold
          Case{std::nextafter(800.0f, INFINITY), 1000.0f, 0.1f, true},
          Case{1000.0f, 1000.0f, 0.1f, true},  // the ramp's top: read
          Case{up, 1000.0f, 0.1f, false}, Case{-1e30f, 1000.0f, 0.1f, false},
          Case{0.0f, 0.0f, 0.5f, false},  // a ramp of 0
          Case{1e-30f, 0.0f, 0.5f, false},
          // A negative ramp: below its threshold (1200) or not.
          Case{500.0f, 1000.0f, -0.1f, false}, Case{1500.0f, 1000.0f, -0.1f, true}}) {
        SCOPED_TRACE(testing::Message() << c.h << " " << c.altitude << " " << c.fade);
        Source src{c.h, -c.h, -c.h};
        std::vector<uint8_t> alphas(40 * 3, 0x5A);
        EnvCloudAlphaPixels(0, 0, 40, 3, rows, bound, &src, c.altitude, c.fade, {40, 3},
                            alphas.data(), nullptr);
        EXPECT_EQ(src.asked, c.read ? 2u : 0u);  // two blocks across
        if (c.fade >= 0.0f) {
            const auto want = uint8_t(EnvCloudAlpha(c.h, c.altitude, c.fade) * 255.0f);
            EXPECT_EQ(std::count(alphas.begin(), alphas.end(), want), 120);
        }
    }
    // A bound of nothing (a chunk of no numbers) decides nothing.
    Source empty{100.0f, INFINITY, -INFINITY};
    std::vector<uint8_t> alphas(8);
    EnvCloudAlphaPixels(0, 0, 8, 1, rows, bound, &empty, 1000.0f, 0.1f, {8, 1}, alphas.data(),
                        nullptr);
    EXPECT_EQ(empty.asked, 1u);
}

// The DXT5 chain made block by block is the image library's mips and DXT5
// blit of the alpha image, byte for byte: images under a block, one block,
// wide and tall ones, the widest terrain's (its chain stopping at the
// levels a blit takes), with blocks decided by their bound, blocks of
// random heights across the ramp and runs of equal 4 x 4 blocks (the
// coder takes the code of the block before); the scratch is kept from an
// image of another size.
TEST(EnvCloud, Dxt5ChainIsTheLibrarysEncodeOfTheAlphaImage) {
    struct Field {
        uint32_t width;
        std::vector<float> z;  // z downwards
        float At(uint32_t x, uint32_t y) const {
            return z[size_t(y) * width + x];
        }
    };
    const auto rows = [](const void* user, const uint32_t* r, uint32_t rowCount,
                         const uint32_t* columns, uint32_t n, float* out) {
        const auto& f = *static_cast<const Field*>(user);
        for (uint32_t j = 0; j < rowCount; ++j)
            for (uint32_t i = 0; i < n; ++i)
                out[j * n + i] = f.At(columns[i], r[j]);
    };
    const auto bound = [](const void* user, const uint32_t* r, uint32_t rowCount,
                          const uint32_t* columns, uint32_t n, float* zMin, float* zMax) {
        const auto& f = *static_cast<const Field*>(user);
        *zMin = INFINITY, *zMax = -INFINITY;
        for (uint32_t j = 0; j < rowCount; ++j)
            for (uint32_t i = 0; i < n; ++i) {
                *zMin = std::min(*zMin, f.At(columns[i], r[j]));
                *zMax = std::max(*zMax, f.At(columns[i], r[j]));
            }
    };
    uint32_t seed = 0x2545F491u;
    const auto next = [&seed] {
        seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;
        return seed;
    };
    struct Case {
        Coord2u dims;
        uint32_t sx, sy;  // samples, at least the dims
    };
    EnvCloudAlphaScratch scratch;
    for (const Case& c :
         {Case{{8, 4}, 9, 5}, Case{{32, 32}, 33, 33}, Case{{128, 64}, 129, 65},
          Case{{64, 256}, 97, 300}, Case{{4096, 64}, 4097, 65}, Case{{32, 32}, 33, 33}}) {
        SCOPED_TRACE(testing::Message() << c.dims.x << " x " << c.dims.y);
        // Heights 1000 .. 1400 up against the ramp 1040 .. 1200, in
        // patches of 16 x 16 samples: below, above, random, or 4 x 4
        // blocks whose upper halves are alike and lower halves are not.
        Field field{c.sx + 1, std::vector<float>(size_t(c.sx + 1) * (c.sy + 1))};
        for (uint32_t y = 0; y <= c.sy; ++y)
            for (uint32_t x = 0; x <= c.sx; ++x) {
                const uint32_t kind = (x / 16 * 7 + y / 16 * 3) % 4;
                const float h = kind == 0   ? 1000.0f
                                : kind == 1 ? 1300.0f
                                : kind == 2 ? 1100.0f + float(y % 4 / 2 * (x / 4 % 3)) * 20.0f
                                            : 1000.0f + float(next() % 4000) * 0.1f;
                field.z[size_t(y) * field.width + x] = -h;
            }
        const uint32_t levels = std::min(ImgCalcLevelCount(c.dims), MAX_LEVEL_COUNT - 1);
        void** alpha = ImgMemAlloc(GR_FORMAT_A8, c.dims, levels, nullptr);
        EnvCloudAlphaPixels(0, 0, c.sx, c.sy, rows, nullptr, &field, 1200.0f, 0.0667f, c.dims,
                            static_cast<uint8_t*>(alpha[0]), nullptr);
        void** want = ImgMemAlloc(GR_FORMAT_DXT5, c.dims, levels, nullptr);
        ASSERT_TRUE(GrImageBuildMips({alpha, nullptr, GR_FORMAT_A8, c.dims, 1, levels, 0.0f}));
        ASSERT_TRUE(GrImageBlt(want, nullptr, GR_FORMAT_DXT5, alpha, nullptr, GR_FORMAT_A8, c.dims,
                               levels, 0));
        void** got = ImgMemAlloc(GR_FORMAT_DXT5, c.dims, levels, nullptr);
        for (uint32_t l = 0; l < levels; ++l)
            std::memset(got[l], 0xCD, ImgCalcFormatLevelSize(GR_FORMAT_DXT5, c.dims, l));
        ASSERT_TRUE(EnvCloudAlphaDxt5(0, 0, c.sx, c.sy, rows, bound, &field, 1200.0f, 0.0667f,
                                      c.dims, levels, got, &scratch));
        for (uint32_t l = 0; l < levels; ++l) {
            const auto size = size_t(ImgCalcFormatLevelSize(GR_FORMAT_DXT5, c.dims, l));
            const auto* w = static_cast<const uint8_t*>(want[l]);
            const auto* g = static_cast<const uint8_t*>(got[l]);
            EXPECT_TRUE(std::equal(w, w + size, g)) << "level " << l;
        }
        GrImageFree(got);
        GrImageFree(want);
        GrImageFree(alpha);
    }
}

TEST(EnvCloud, LayerAlphaByTheEyeHeight) {
    struct Case {
        float eyeZ, altitude, opacity, weight;
        uint32_t alpha;
    };
    for (const Case& c : {
             Case{-1600.0f, 1600.0f, 1.0f, 1.0f, 0},   // at the altitude: none
             Case{-1350.0f, 1600.0f, 1.0f, 1.0f, 63},  // half the fade distance
             Case{0.0f, 1600.0f, 1.0f, 1.0f, 255},     // far below
             Case{0.0f, 1600.0f, 0.8f, 0.625f, 127},   // opacity and weight
             Case{0.0f, 1600.0f, 1e30f, 1.0f, 255},    // clamped
             Case{0.0f, 1600.0f, -1.0f, 1.0f, 0},      // a negative opacity is none
             Case{0.0f, 1600.0f, NAN, 1.0f, 0},        // so is NaN
         }) {
        EXPECT_EQ(EnvCloudLayerAlpha(c.eyeZ, c.altitude, c.opacity, c.weight), c.alpha)
            << c.eyeZ << " " << c.opacity;
    }
    // Three overlapping clouds of weights 0.5, 0.3 and 0.2 keep two layers.
    const EnvSelection selection[3] = {{2, 0.2f}, {0, 0.5f}, {1, 0.3f}};
    const EnvSkyLayers layers = EnvSkyChooseLayers(selection, 3);
    ASSERT_EQ(layers.count, 2u);
    EXPECT_EQ(layers.index[0], 0);
    EXPECT_FLOAT_EQ(layers.weight[0], 0.625f);
    EXPECT_FLOAT_EQ(layers.weight[1], 0.375f);
}

namespace {

class EnvCloudDevice : public CGrRecordedDeviceTest {
protected:
    void SetUp() override {
        CGrRecordedDeviceTest::SetUp();
        EnvShutdown();
        GrDeviceSetMode(m_device, GR_MODE_HIDDEN);
        ASSERT_TRUE(GrDeviceValidate(m_device));
        for (uint32_t mode = 0; mode < GR_MODES; ++mode)
            GrDeviceSetModeMetric(m_device, mode, GR_METRIC_CAPS, kEnvCloudGles);
        terrain = TrnCreate(kEnvCloudParams, 0);
        ASSERT_NE(terrain, nullptr);
        recorder.Clear();
    }
    void TearDown() override {
        if (env)
            EnvDestroy(env);
        TrnDestroy(terrain);
        EnvShutdown();
        GrLightZoneResetCurrent();
        GrLightShutdown();
        PostProcReset();
        CGrRecordedDeviceTest::TearDown();
    }
    EnvName Texture() {
        return EnvNameAddRef(dir.Put("cloud.tga", TgaFile(4, 4, TgaPattern(4, 4))).c_str());
    }
    void SetCloud(EnvSettings* s, float altitude, float fade) {
        EnvNameRelease(s->cloudTexture);
        s->cloudTexture = Texture();
        s->cloudAltitude = altitude;
        s->cloudFade = fade;
    }
    // The global record and a cloud zone of radius 100 per altitude given,
    // the first at the origin, the next ones 400 apart along x.
    void Create(const std::vector<float>& zoneAltitudes) {
        env = new CEnvironment;
        env->global.settings = ENV_DEFAULT_SETTINGS;
        SetCloud(&env->global.settings, 1600.0f, 0.1f);
        for (float altitude : zoneAltitudes) {
            auto* zone = new EnvZone;
            zone->settings.flags = ENV_FLAG_CLOUDS;
            zone->settings.outerRadiusSq = 100.0f * 100.0f;
            zone->settings.x = 400.0f * float(env->zones.Count());
            SetCloud(&zone->settings, altitude, 0.2f);
            env->zones.Add(zone);
        }
        ASSERT_TRUE(EnvInit(env, kEnvCloudParams, terrain, nullptr));
    }
    std::vector<HGrModel> Frame(float distance, float eyeZ = -100.0f) {
        EnvUpdate(env, nullptr, 0.1f, {distance, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f});
        TArray<HGrModel> models;
        EnvCloudCollect(env->clouds, {distance, 0.0f, eyeZ}, &models);
        return std::vector<HGrModel>(models.begin(), models.end());
    }

    CTextureDir dir;
    TrnTerrain* terrain = nullptr;
    CEnvironment* env = nullptr;
    const float partial = std::sqrt(4000.0f);  // zone weight 0.6
};

}  // namespace

TEST_F(EnvCloudDevice, AlphaTexturesPerAltitudeAtMostFive) {
    CLogCapture log;
    // The global's 1600, a zone sharing it with another band, then five
    // more altitudes: the last finds no slot.
    Create({1600.0f, 100.0f, 200.0f, 300.0f, 400.0f, 500.0f});
    CEnvClouds* clouds = env->clouds;
    EXPECT_EQ(clouds->alphaCount, 5u);
    const float keys[5] = {1600.0f, 100.0f, 200.0f, 300.0f, 400.0f};
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(clouds->alphaKey[i], keys[i]) << i;
        EXPECT_NE(clouds->alpha[i], nullptr) << i;
    }
    uint32_t perf = 0;
    for (const auto& [severity, text] : log.Drain())
        if (text == u"Maps can have a maximum of 5 cloud alpha textures.") {
            EXPECT_EQ(severity, unsigned(LOG_PERF));
            ++perf;
        }
    EXPECT_EQ(perf, 1u);
    // The zone at 500 (x = 2000) has no alpha texture: its layer takes the
    // plain material; the zone at 100 (x = 400) the one with the texture.
    for (const auto& [x, index, alpha] :
         {std::tuple{2000.0f, 5, false}, std::tuple{400.0f, 1, true}}) {
        const std::vector<HGrModel> models = Frame(x, -1000.0f);
        ASSERT_EQ(clouds->layers.count, 1u) << x;
        EXPECT_EQ(clouds->layers.index[0], index);
        EXPECT_EQ(clouds->usesAlpha[0], alpha) << x;
        EXPECT_EQ(models.size(), 1u) << x;
    }
}

TEST_F(EnvCloudDevice, LayersRebuildAtEveryChoiceAndFadeNearTheirAltitude) {
    Create({800.0f});
    CEnvClouds* clouds = env->clouds;
    struct Step {
        float distance;
        uint32_t layers;
        int32_t first;
    };
    const Step steps[] = {{2000.0f, 1, -1}, {partial, 2, 0}, {2000.0f, 1, -1}, {0.0f, 1, 0}};
    uint32_t builds = 0;
    for (const Step& step : steps) {
        const std::vector<HGrModel> models = Frame(step.distance);
        EXPECT_EQ(clouds->modelBuilds, ++builds) << step.distance;
        EXPECT_EQ(clouds->layers.count, step.layers);
        EXPECT_EQ(clouds->layers.index[0], step.first);
        EXPECT_EQ(models.size(), step.layers) << step.distance;
        for (uint32_t i = 0; i < step.layers; ++i)
            EXPECT_TRUE(clouds->usesAlpha[i]) << i;
    }
    // The zone alone, its disc at z = -800 and alpha (from 700 below) 255.
    std::vector<HGrModel> models = Frame(0.0f, -100.0f);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(IGrModelFromHandle(models[0])->m_submodel[0].color, 0xFFFFFFFFu);
    EXPECT_EQ(clouds->modelBuilds, builds);
    // An eye at the cloud altitude sees none; a fade's key change rebuilds.
    EXPECT_TRUE(Frame(0.0f, -800.0f).empty());
    ++env->cloudKey;
    Frame(0.0f);
    EXPECT_EQ(clouds->modelBuilds, builds + 1);
}

// The alpha texture reads the terrain's tiled heights at the sampled
// columns and rows, a block at a time: its DXT5 chain is the library's
// encode of the field asked sample by sample, whether every sample is
// taken or some are skipped, with the scratch kept from a build of another
// size, and a build of the same size writes the last texture again. The
// widest terrain (4096 samples) has one level more than a blit takes: its
// chain stops there instead of asserting.
TEST_F(EnvCloudDevice, AlphaImageSamplesTheTerrainHeights) {
    const auto sampleRows = [](const void* user, const uint32_t* rows, uint32_t rowCount,
                               const uint32_t* columns, uint32_t count, float* heights) {
        const auto& f = static_cast<const TrnTerrain*>(user)->mapMgr->heights;
        for (uint32_t r = 0; r < rowCount; ++r)
            for (uint32_t i = 0; i < count; ++i)
                heights[r * count + i] = f.At(columns[i], rows[r]);
    };
    Create({});
    constexpr float C = 3072.0f;  // a chunk
    const MapParams maps[] = {kEnvCloudParams,
                              {0, 0, 3 * C, 3 * C, 0, {}},
                              {0, 0, 128 * C, 2 * C, 0, {}},
                              {0, 0, 3 * C, 3 * C, 0, {}}};
    size_t kinds[3] = {};
    for (const MapParams& map : maps) {
        TrnTerrain* t = TrnCreate(map, 0);
        ASSERT_NE(t, nullptr);
        auto& field = t->mapMgr->heights;
        const Coord2u size = field.Dims();
        SCOPED_TRACE(testing::Message() << size.x << " x " << size.y);
        // Two by two chunks wholly below the ramp (0 .. 330 up), wholly
        // above it (2000 .. 2330) and across it (0 .. 1980), in turn.
        for (uint32_t y = 0; y <= size.y; ++y) {
            for (uint32_t x = 0; x <= size.x; ++x) {
                const float base[3] = {0.0f, 2000.0f, 0.0f}, step[3] = {1.0f, 1.0f, 6.0f};
                const uint32_t kind = (x / 64 + y / 64) % 3;
                field.At(x, y) = -(base[kind] + step[kind] * float((x * 7 + y * 13) % 331));
            }
        }
        TrnMapComputeAllRanges(t->mapMgr);
        const uint32_t rewrites = env->clouds->alphaRewrites;
        const Coord2u before = env->clouds->alphaDims[0];
        EnvCloudBuildAlpha(env->clouds, t);
        const CEnvClouds* clouds = env->clouds;
        ASSERT_EQ(clouds->alphaCount, 1u);
        ASSERT_NE(clouds->alpha[0], nullptr);
        const TrnGridRect rect = TrnQuerySampleRect(t);
        const uint32_t sx = rect.x1 - rect.x0, sy = rect.y1 - rect.y0;
        const Coord2u dims = EnvCloudAlphaDims(sx, sy);
        const uint32_t levels = std::min(ImgCalcLevelCount(dims), MAX_LEVEL_COUNT - 1);
        // The library's mips and DXT5 of the heights asked one by one.
        void** alpha = ImgMemAlloc(GR_FORMAT_A8, dims, levels, nullptr);
        EnvCloudAlphaPixels(rect.x0, rect.y0, sx, sy, sampleRows, nullptr, t, 1600.0f, 0.1f, dims,
                            static_cast<uint8_t*>(alpha[0]), nullptr);
        void** want = ImgMemAlloc(GR_FORMAT_DXT5, dims, levels, nullptr);
        ASSERT_TRUE(GrImageBuildMips({alpha, nullptr, GR_FORMAT_A8, dims, 1, levels, 0.0f}));
        ASSERT_TRUE(GrImageBlt(want, nullptr, GR_FORMAT_DXT5, alpha, nullptr, GR_FORMAT_A8, dims,
                               levels, 0));
        const auto* data = static_cast<const CIGrTexture2dData*>(
            IGrTextureFromHandle(HandleFrom(clouds->alpha[0]))->m_data);
        ASSERT_GE(data->m_levels, levels);  // the texture adds what a blit cannot make
        ASSERT_EQ(data->m_dims.x, dims.x);
        ASSERT_EQ(data->m_dims.y, dims.y);
        for (uint32_t l = 0; l < levels; ++l) {
            const auto levelSize = size_t(ImgCalcFormatLevelSize(GR_FORMAT_DXT5, dims, l));
            const auto* w = static_cast<const uint8_t*>(want[l]);
            EXPECT_TRUE(std::equal(w, w + levelSize, static_cast<const uint8_t*>(data->m_bits[l])))
                << "level " << l;
        }
        // A texture of the same size is written again in place.
        const bool same = before.x == dims.x && before.y == dims.y;
        EXPECT_EQ(clouds->alphaRewrites, rewrites + (same ? 1u : 0u));
        EXPECT_EQ(clouds->alphaDims[0].x, dims.x);
        const auto* bytes = static_cast<const uint8_t*>(alpha[0]);
        for (size_t i = 0; i < size_t(dims.x) * dims.y; ++i)
            ++kinds[bytes[i] == 0xFF ? 0 : bytes[i] == 0 ? 1 : 2];
        GrImageFree(want);
        GrImageFree(alpha);
        TrnDestroy(t);
    }
    // Below, above and in the band, in decided and read blocks.
    for (const size_t k : kinds)
        EXPECT_GT(k, 1000u);
    EXPECT_GE(env->clouds->alphaRewrites, 2u);
}

TEST_F(EnvCloudDevice, AltitudeZeroGivesAFiniteAlphaTexture) {
    Create({0.0f});
    EXPECT_EQ(env->clouds->alphaCount, 2u);
    EXPECT_EQ(env->clouds->alphaKey[1], 0.0f);
    EXPECT_NE(env->clouds->alpha[1], nullptr);
    // The flat terrain is 100 above zero: above a band of 0 at 0, no cloud.
    EXPECT_FLOAT_EQ(EnvCloudAlpha(100.0f, 0.0f, 0.2f), 0.0f);
    Frame(0.0f, -100.0f);
    EXPECT_EQ(env->clouds->layers.count, 1u);
}
