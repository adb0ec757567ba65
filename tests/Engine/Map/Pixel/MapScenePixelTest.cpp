// The map drawn on the GLES back end: a 4 x 4-chunk map of every kind whose
// terrain has a ramp and a hill is loaded from a file, seen from a fixed
// camera through MapUpdateView, MapRenderReflection and MapRender, drawn by
// the graphics core into a 128 x 96 EGL pbuffer and read back with
// GrDeviceReadPixels. Each scene is compared with its golden PPM image
// (tests/Engine/Map/Pixel/Golden; VH_UPDATE_GOLDEN=1 rewrites them, to be
// looked at before they are committed); VH_MAP_PIXEL_PPM=DIR writes every
// frame read back there as well. Probes check what the goldens show: the
// hill's side facing the sun is brighter than the side away from it; the
// sky dome covers the clear colour and the cloud layer crosses it; a lake
// mirrors the hill, never black where nothing is mirrored, with a foam
// ring where the ramp meets it; ground cover grows near the camera and is
// gone past its far distance; low cameras over the level ground draw it to
// the horizon. Each compares frames with and without the
// component, so that one drawing nothing fails.
//
// What keeps them stable across Mesa's llvmpipe and softpipe: the exact
// RGBA8 config, no multisampling, a tolerance per channel and a small share
// of pixels (silhouettes, where rasterisation and filtering rules differ)
// allowed past it. Without an EGL display the cases are skipped, unless CI
// is set in the environment: there they fail.
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Rand.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/Gles3/GlesDdi.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTransform.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Window/GrGlApi.h"
#include "Engine/Gr/Window/GrWindow.h"
#include "Engine/Map/Environment/Env.h"
#include "Engine/Map/Environment/EnvFireworks.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapOverlay.h"
#include "Engine/Map/MapRender.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnPrefs.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "Engine/Map/Zones/ZonePopulate.h"
#include "Engine/Map/Zones/Zones.h"
#include "tests/TestUtil/Gr/GlesPixelDevice.h"
#include "tests/TestUtil/Gr/PixelImage.h"
#include "tests/TestUtil/Gr/TextureFiles.h"
#include "tests/TestUtil/Map/MapFileBuilder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kMapPixWidth = 128, kMapPixHeight = 96;
constexpr int32_t kMapPixTolerance = 6;
// Pixels allowed past the tolerance: silhouette pixels of the hill and the
// map's edge, where drivers may round differently.
constexpr double kMapPixOutlierShare = 0.01;
constexpr uint32_t kMapPixSky = 0xFF6080A0;
constexpr uint32_t kMapPixChunks = 4;
constexpr uint32_t kMapPixSamples = kMapPixChunks * 32;  // per side, 96 units apart

// The terrain: ground 100 units up (z grows down), a ramp rising 1200 units
// over the southern half (sample rows run from the map's north edge, y1,
// southwards) to a plateau along the south edge, and a round hill of 1500
// units north-west of the centre. The scenes' cameras stand beyond the south
// edge: one below the plateau (z > -1300) looks at the terrain from beneath
// and sees none of it.
float MapPixHeight(uint32_t sx, uint32_t sy) {
    const float x = float(sx), y = float(sy);
    const float ramp = y > 64.0f ? std::fmin((y - 64.0f) / 48.0f, 1.0f) * 1200.0f : 0.0f;
    const float hx = x - 44.0f, hy = y - 56.0f;
    const float hill = 1500.0f * std::exp(-(hx * hx + hy * hy) / 120.0f);
    return -100.0f - ramp - hill;
}

// A sample's place in the terrain's records: chunk by chunk, each chunk's
// 32 x 32 samples row by row.
size_t MapPixTileOrder(uint32_t sx, uint32_t sy) {
    return (size_t(sy / 32) * kMapPixChunks + sx / 32) * 1024 + (sy % 32) * 32 + sx % 32;
}

// What a scene's map holds besides the terrain (the every-kind map's
// other chunks are empty).
struct MapPixScene {
    bool sky = false;     // a sky dome of a sky and a cloud texture
    bool clouds = false;  // the cloud layer's disc
    bool water = false;   // a lake at altitude kMapPixLake
    bool shore = false;   // a foam ring where the ramp meets the lake
    bool grass = false;   // ground cover on a field before the hill
};

constexpr float kMapPixLake = 300.0f;
// The centre of the shore's ring in world units and the radius at which the
// hill meets the lake: 1500 exp(-r^2 / 120) = lake - 100 with r in samples
// of 96 units. The hill stands at (kMapPixHillX, +768); the ring's centre is
// mirrored to the south, where the ramp meets the lake (at row 72 the ramp
// is at the lake's level) in view of the lake scene's camera, which sees
// little of the hill's foot past the plateau.
constexpr float kMapPixHillX = (44.0f - 64.0f) * 96.0f, kMapPixHillY = (56.0f - 64.0f) * 96.0f;
const float kMapPixShoreRadius =
    96.0f * std::sqrt(120.0f * std::log(1500.0f / (kMapPixLake - 100.0f)));

// The image files a scene's chunks name, written into dir: a blue sky
// brighter at the horizon, clouds in soft white bands of varying alpha, a
// white shore foam fading away from the water.
std::vector<std::u16string> MapPixWriteTextures(const CTextureDir& dir) {
    std::vector<uint32_t> sky(64 * 64), cloud(64 * 64), foam(32 * 128);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) {
            const uint32_t g = 80 + y, b = 170 + y;
            sky[y * 64 + x] = 0xFF200000u | g << 8 | b;
            const double wave = std::sin(6.2831853 * (2.0 * x + y) / 64.0);
            const uint32_t alpha = uint32_t(130.0 + 100.0 * wave);
            cloud[y * 64 + x] = alpha << 24 | 0xFFFFFF;
        }
    for (uint32_t y = 0; y < 128; ++y)
        for (uint32_t x = 0; x < 32; ++x)
            foam[y * 32 + x] = (255 - 2 * y) << 24 | 0xFFFFFF;
    return {dir.Put("sky.tga", TgaFile(64, 64, sky)), dir.Put("cloud.tga", TgaFile(64, 64, cloud)),
            dir.Put("foam.tga", TgaFile(32, 128, foam))};
}

MapBytes::Bytes MapPixMapFile(const MapPixScene& scene = {}, const CTextureDir* dir = nullptr) {
    TrnData::Bloat terrain = TrnData::Bloat::Flat(kMapPixChunks, kMapPixChunks);
    for (uint32_t sy = 0; sy < kMapPixSamples; ++sy)
        for (uint32_t sx = 0; sx < kMapPixSamples; ++sx)
            terrain.heights[MapPixTileOrder(sx, sy)] = MapPixHeight(sx, sy);
    // Intensities of our own shading: the sun 40 degrees up in the west, so
    // level ground gives 251 and a slope rising east by 40 degrees or more
    // gives 0.
    const float sun = 0.6981317f;
    for (uint32_t sy = 0; sy < kMapPixSamples; ++sy)
        for (uint32_t sx = 0; sx < kMapPixSamples; ++sx) {
            const uint32_t west = sx ? sx - 1 : sx, east = std::min(sx + 1, kMapPixSamples - 1);
            const float rise =
                (MapPixHeight(west, sy) - MapPixHeight(east, sy)) / (96.0f * float(east - west));
            const float lit = 251.0f * std::sin(sun - std::atan(rise)) / std::sin(sun);
            terrain.intensity[MapPixTileOrder(sx, sy)] =
                uint8_t(std::lround(std::clamp(lit, 0.0f, 255.0f)));
        }
    MapFile::CBuilder file = MapFile::EveryKind(kMapPixChunks, kMapPixChunks, terrain.Build());
    if (scene.grass) {
        // One level-0 definition (spacing below 9.6) over a field south of
        // the hill, its model without a cluster mesh (a white quad stands
        // for it), bloated as the archive ships it.
        ZoneChunk::Strip strip;
        ZoneChunk::Def def;
        def.layers[0].spacing = 8.0f;
        def.layers[0].density = 0.3f;
        def.layers[0].flags = {ZONE_MF_NO_HEIGHT_TEST};
        strip.defs = {def};
        strip.models.nameIndices = {0};
        strip.models.sizeCodes = {2};
        ZoneChunk::Zone zone;
        zone.vertices = ZoneChunk::Box(-2400.0f, -4000.0f, 2400.0f, -600.0f);
        strip.zones = {zone};
        const MapBytes::Bytes bytes = strip.Build();
        const MapParams params = {-6144, -6144, 6144, 6144, 0, {}};
        TArray<uint8_t> bloat;
        EXPECT_TRUE(ZonesBloat(params, 0, uint32_t(bytes.size()), bytes.data(), &bloat));
        file.Chunk(MapFile::ZONES, MapBytes::Bytes(bloat.begin(), bloat.end()))
            .Depends(MapFile::ZONES, {u"grass.mdl"});
    }
    if (!scene.sky && !scene.clouds && !scene.water)
        return file.Build();

    const std::vector<std::u16string> textures = MapPixWriteTextures(*dir);
    EnvChunk::Chunk env;
    if (scene.sky) {
        env.skies[0].textures[0] = 0;
        env.skies[0].textures[1] = 1;
    }
    if (scene.clouds) {
        env.clouds[0].altitude = 3600;
        env.clouds[0].texture = 1;
    }
    if (scene.water)
        env.waters[0].altitude = kMapPixLake;
    file.Chunk(MapFile::ENVIRONMENT, env.Build())
        .Depends(MapFile::ENVIRONMENT, {textures[0], textures[1]});
    if (scene.water)
        file.Chunk(MapFile::WATER, WaterChunk::Build(1, 1));  // the high reflect quality
    if (scene.shore) {
        // A foam ring where the ramp meets the lake, still (no waves).
        ShoreChunk::Chain chain;
        chain.flags = 1;  // a loop
        for (uint32_t i = 0; i < 24; ++i) {
            const float a = -6.2831853f * float(i) / 24.0f;
            chain.points.emplace_back(kMapPixHillX + kMapPixShoreRadius * std::cos(a),
                                      kMapPixHillY + kMapPixShoreRadius * std::sin(a));
        }
        file.Chunk(MapFile::SHORE, ShoreChunk::Build({chain}))
            .Depends(MapFile::SHORE, {textures[2]});
    }
    return file.Build();
}

struct MapPixImage : CPixelImage {
    // Mean of the three channels over a square of side 2r + 1.
    double Brightness(uint32_t x, uint32_t y, uint32_t r = 2) const {
        double sum = 0.0;
        uint32_t n = 0;
        for (uint32_t py = y - r; py <= y + r; ++py)
            for (uint32_t px = x - r; px <= x + r; ++px, ++n)
                for (uint32_t c = 0; c < 3; ++c)
                    sum += rgb[3 * (size_t(py) * width + px) + c];
        return sum / (3.0 * n);
    }
};

class MapScenePixel : public ::testing::Test {
protected:
    void SetUp() override {
        PixelGlesOpen(kMapPixWidth, kMapPixHeight, &m_device, &m_previous);
        if (IsSkipped() || HasFatalFailure())
            return;
        m_props = PropContextCreate(PROP_CONTEXT_NO_OBJECTS | PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_props);
        m_quality = TrnPrefsGet(TRN_PREF_TEX_QUALITY);
        MapWaterResetAnimation();

        m_dir =
            std::filesystem::temp_directory_path() / ("vh-map-pixel-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_dir);
        const MapBytes::Bytes bytes = MapPixMapFile();
        std::ofstream((m_dir / "scene.map").string(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    void TearDown() override {
        if (MapIsCreated())
            MapDestroy();
        TrnPrefsSet(TRN_PREF_TEX_QUALITY, m_quality);
        MapWaterResetAnimation();
        if (m_props) {
            m_props->slot[PROP_SLOT_RANDOM] = nullptr;
            PropContextSet(nullptr);
            PropContextDestroy(m_props);
        }
        PixelGlesClose(m_device, m_previous);
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir);
    }

    // Loads the scene's map at a texture quality and draws it from the fixed
    // camera once its terrain is built and textured.
    MapPixImage Draw(uint32_t quality, uint32_t displayMode = 0, uint32_t drawDetail = 0,
                     const Coord3f& eye = {0.0f, -9000.0f, -7500.0f},
                     const Coord3f& target = {0.0f, 0.0f, -400.0f}) {
        TrnPrefsSet(TRN_PREF_TEX_QUALITY, quality);
        const std::u16string path = (m_dir / "scene.map").u16string();
        EXPECT_TRUE(MapCreate(path.c_str(), nullptr, nullptr, 0));
        MapData* map = MapGetCurrentData();
        EXPECT_NE(map, nullptr);
        if (!map)
            return {};
        // A white sun and a dim ambient light, so that the light texture's
        // shading is not washed out.
        EnvLightGroup& light = map->environment->global.settings.light;
        light.ambientColor = {255, 255, 255};
        light.ambientIntensity = 0.1f;
        light.sunColor = {255, 255, 255};
        light.sunIntensity = 0.35f;
        TrnTexSetDisplayMode(map->terrain, displayMode);
        MapSetTerrainBudget(2);  // every task runs to its end within a frame
        MapSetRenderPref(MAP_PREF_DRAW_DETAIL, drawDetail);
        MapSetRenderPref(MAP_PREF_REFLECTIONS, m_reflections);
        if (m_onCreate)
            m_onCreate();

        const Coord3f up{0.0f, 0.0f, -1.0f};
        MapPixImage image;
        for (int frame = 0; frame < 4; ++frame) {
            GrTransformLoadIdentity(GR_TRANSFORM_PROJECTION);
            GrTransformPerspective(GR_TRANSFORM_PROJECTION, 1.0f, 60000.0f,
                                   float(kMapPixWidth) / float(kMapPixHeight),
                                   GR_PERSPECTIVE_DIAGONAL);
            GrTransformLoadIdentity(GR_TRANSFORM_VIEW);
            GrTransformLookAt(GR_TRANSFORM_VIEW, eye, target, up);
            Coord3f direction;
            MapUpdateView(0.0f, eye, target, up, &direction);
            MapRenderReflection(0.0f, nullptr, 0);
            TArray<HGrModel> models;
            bool clear = false;
            uint32_t colour = kMapPixSky;
            MapRender(0.0f, &models, nullptr, &clear, &colour);
            GrDeviceBeginSubFrame(m_device, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH,
                                  clear ? colour : kMapPixSky);
            GrDeviceRenderModels(m_device, models.Count(), models.Ptr(), 0);
            GrDeviceEndSubFrame(m_device);
            m_models = models.Count();
        }
        m_waterTechnique = map->water ? map->water->technique : MAP_WATER_TECHNIQUE_NONE;
        std::vector<uint32_t> argb(size_t(kMapPixWidth) * kMapPixHeight);
        EXPECT_TRUE(GrDeviceReadPixels(m_device, GR_FORMAT_ARGB8888, {kMapPixWidth, kMapPixHeight},
                                       argb.data()));
        static_cast<CPixelImage&>(image) =
            PixelFromArgb(argb.data(), kMapPixWidth, 0, 0, kMapPixWidth, kMapPixHeight);
        if (m_onDestroy)
            m_onDestroy();
        MapDestroy();
        return image;
    }

    // outliers: the share of pixels allowed past the tolerance.
    void Compare(const std::string& name, const MapPixImage& got,
                 double outliers = kMapPixOutlierShare) {
        PixelExpectGolden("tests/Engine/Map/Pixel/Golden", name, got, kMapPixTolerance, outliers,
                          "VH_MAP_PIXEL_PPM");
    }

    // Rewrites the scene's map with the chunks of a scene.
    void UseMap(const MapPixScene& scene) {
        const MapBytes::Bytes bytes = MapPixMapFile(scene, &m_textures);
        std::ofstream((m_dir / "scene.map").string(), std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    HGrDevice m_device = nullptr;
    DdiBackEndProc m_previous = nullptr;
    CTextureDir m_textures;
    uint32_t m_reflections = 0;
    uint32_t m_waterTechnique = MAP_WATER_TECHNIQUE_NONE;
    PropContext* m_props = nullptr;
    // The context's random source, for the scenes that draw from one (the
    // scene's context is made without objects).
    RandomContext m_random{};
    uint32_t m_quality = TRN_PREFS_DEFAULT_TEX_QUALITY;
    std::filesystem::path m_dir;
    uint32_t m_models = 0;
    // Run after the map is made and before it is destroyed.
    std::function<void()> m_onCreate, m_onDestroy;
};

// The hill's eastern side, away from the sun, against its western side and
// the level ground in front of it (the shading of the light texture).
void MapPixProbeHill(const MapPixImage& image) {
    ASSERT_EQ(image.width, kMapPixWidth);
    const double away = image.Brightness(30, 40), facing = image.Brightness(48, 42);
    const double level = image.Brightness(64, 80);
    EXPECT_LT(away + 100.0, facing) << "the side away from the sun is darker";
    EXPECT_GE(facing + 4.0, level);
    EXPECT_LT(level, 250.0) << "the light is not washed out";
}

TEST_F(MapScenePixel, RegularChunks) {
    const MapPixImage image = Draw(0);
    EXPECT_GE(m_models, 12u) << "the chunks in view";
    MapPixProbeHill(image);
    Compare("MapSceneRegular", image);
}

TEST_F(MapScenePixel, TiledChunksNearTheCamera) {
    const MapPixImage image = Draw(2);
    EXPECT_GE(m_models, 12u);
    MapPixProbeHill(image);
    Compare("MapSceneTiled", image);
}

// Display mode 4 draws the lit terrain, then grey over it at half strength:
// the hill's shading shows through, level ground lies halfway to grey.
TEST_F(MapScenePixel, GreyModeBlendsItsSecondPass) {
    // The lit map first, on the same device: the grey map's material takes
    // the id the lit map's material had.
    const MapPixImage lit = Draw(0);
    const MapPixImage grey = Draw(0, 4);
    ASSERT_EQ(grey.width, kMapPixWidth);
    for (const auto& [x, y] : {std::pair{30u, 40u}, {48u, 42u}, {64u, 80u}})
        EXPECT_NEAR(grey.Brightness(x, y), (lit.Brightness(x, y) + 128.0) / 2.0, 3.0)
            << "at (" << x << ", " << y << ")";
    Compare("MapSceneGrey", grey);
}

// Draw detail 1: the visibility grid's boxes in lines over the terrain,
// green where a block is seen (from this high every block is).
TEST_F(MapScenePixel, VisibilityBoxesInLines) {
    // Steeply down, so that the boxes around the camera's block show.
    const MapPixImage image = Draw(0, 0, 1, {0.0f, -3000.0f, -9000.0f});
    ASSERT_EQ(image.width, kMapPixWidth);
    uint32_t green = 0;
    for (size_t i = 0; i < image.rgb.size(); i += 3)
        green += image.rgb[i] < 40 && image.rgb[i + 1] > 200 && image.rgb[i + 2] < 40;
    EXPECT_GT(green, 1000u);
    // Drivers place a line's pixels by rules of their own (softpipe and
    // llvmpipe differ on some 2.5 % of this frame).
    Compare("MapSceneVisibilityBoxes", image, 0.05);
}

// A red disc overlay on the level ground in front of the hill, and a
// rectangle turned a quarter across the hill and the ramp behind it (far
// off, in the fog): both lie on the ground as drawn.
TEST_F(MapScenePixel, OverlaysLieOnTheGround) {
    const MapPixImage plain = Draw(0);
    HGrTexture red = nullptr;
    HMapOverlay disc = nullptr, band = nullptr;
    m_onCreate = [&] {
        red = GrTextureCreateSolid(0xFFFF2020);
        disc = MapOverlayCreateSized(900.0f, 1, &red, nullptr);
        MapOverlaySetPosition(disc, MapOverlayPosition{1500.0f, -2500.0f, 0, 0}, {0.0f, 1.0f});
        band = MapOverlayCreate(MathRect{-2500.0f, -300.0f, 2500.0f, 300.0f}, 1, &red, nullptr);
        MapOverlaySetPosition(band, MapOverlayPosition{-1500.0f, 3500.0f, 0, 0}, {1.0f, 0.0f});
    };
    m_onDestroy = [&] {
        HandleClose(HandleFrom(disc));
        HandleClose(HandleFrom(band));
        HandleClose(HandleFrom(red));
    };
    const MapPixImage image = Draw(0);
    ASSERT_EQ(image.width, kMapPixWidth);
    // Below the horizon only the disc changes the frame: red grows against
    // green there and nowhere else.
    uint32_t redder = 0, other = 0;
    for (size_t i = image.rgb.size() / 2; i < image.rgb.size(); i += 3) {
        const int32_t was = int32_t(plain.rgb[i]) - int32_t(plain.rgb[i + 1]);
        const int32_t now = int32_t(image.rgb[i]) - int32_t(image.rgb[i + 1]);
        if (now - was > 40)
            ++redder;
        else if (std::abs(now - was) > kMapPixTolerance)
            ++other;
    }
    EXPECT_GT(redder, 300u) << "the disc shows";
    EXPECT_LT(other, redder / 10) << "nothing else changes";
    Compare("MapSceneOverlays", image);
}

}  // namespace

namespace {

// Pixels of a region that differ between two frames by more than the
// tolerance in some channel.
uint32_t MapPixChanged(const MapPixImage& a, const MapPixImage& b, uint32_t x0, uint32_t y0,
                       uint32_t x1, uint32_t y1) {
    uint32_t changed = 0;
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x)
            for (uint32_t c = 0; c < 3; ++c) {
                const size_t i = 3 * (size_t(y) * a.width + x) + c;
                if (std::abs(int32_t(a.rgb[i]) - int32_t(b.rgb[i])) > kMapPixTolerance) {
                    ++changed;
                    break;
                }
            }
    return changed;
}

// The sky dome over the map (the sky texture under the dome's cloud
// texture), then the cloud layer's disc above the camera. Without a sky the
// frame's clear colour shows above the horizon; the dome covers all of it
// with the sky texture's blue; the cloud layer's band changes the sky it
// crosses.
TEST_F(MapScenePixel, SkyDomeAndCloudLayerOverTheMap) {
    const Coord3f eye{0.0f, -6000.0f, -2400.0f}, target{0.0f, 0.0f, -2000.0f};
    const MapPixImage bare = Draw(0, 0, 0, eye, target);
    UseMap({.sky = true});
    const MapPixImage sky = Draw(0, 0, 0, eye, target);
    UseMap({.sky = true, .clouds = true});
    const MapPixImage clouds = Draw(0, 0, 0, eye, target);
    ASSERT_EQ(clouds.width, kMapPixWidth);
    ASSERT_EQ(bare.width, kMapPixWidth);
    ASSERT_EQ(sky.width, kMapPixWidth);
    // Above the horizon (the top quarter): the clear colour without a sky,
    // every pixel changed and blue with it.
    constexpr uint32_t kTop = kMapPixHeight / 4;
    EXPECT_EQ(MapPixChanged(bare, bare, 0, 0, kMapPixWidth, kTop), 0u);
    EXPECT_NEAR(bare.Brightness(64, 5), bare.Brightness(20, 20), 1.0) << "one clear colour";
    EXPECT_EQ(MapPixChanged(bare, sky, 0, 0, kMapPixWidth, kTop), kMapPixWidth * kTop)
        << "the dome covers the sky";
    for (const auto& [x, y] : {std::pair{10u, 5u}, {64u, 12u}, {120u, 20u}}) {
        const size_t i = 3 * (size_t(y) * kMapPixWidth + x);
        EXPECT_GT(int32_t(sky.rgb[i + 2]), int32_t(sky.rgb[i]) + 10)
            << "blue at " << x << ", " << y;
    }
    // The ground below is the map's in all three.
    EXPECT_LT(MapPixChanged(bare, clouds, 0, kMapPixHeight - 20, kMapPixWidth, kMapPixHeight),
              kMapPixWidth * 20 / 100);
    // The cloud layer: a band across the sky.
    EXPECT_GT(MapPixChanged(sky, clouds, 0, 0, kMapPixWidth, kMapPixHeight / 2),
              kMapPixWidth * kMapPixHeight / 2 / 10);
    Compare("MapSceneSkyClouds", clouds);
}

// A lake at altitude 300 over the map's level ground, drawn with technique
// 3 (the stored form on this back end) and the terrain in its reflection:
// the hill and the ramp rise out of it, the hill shows mirrored in it, and
// a foam ring lies where the ramp meets the water. Open water is
// never black: where nothing is mirrored it shows the frame's clear colour
// through the water's own.
TEST_F(MapScenePixel, LakeReflectsTheHillWithAShore) {
    const Coord3f eye{0.0f, -9000.0f, -1500.0f}, target{0.0f, 0.0f, -300.0f};
    UseMap({.water = true, .shore = true});
    const MapPixImage plain = Draw(0, 0, 0, eye, target);  // reflections off: nothing mirrored
    m_reflections = 1;
    const MapPixImage lake = Draw(0, 0, 0, eye, target);
    EXPECT_EQ(m_waterTechnique, 3u);
    UseMap({.water = true});
    const MapPixImage noShore = Draw(0, 0, 0, eye, target);
    ASSERT_EQ(lake.width, kMapPixWidth);
    ASSERT_EQ(plain.width, kMapPixWidth);
    ASSERT_EQ(noShore.width, kMapPixWidth);

    // Open water, in front: lit by the mirrored clear colour, not black.
    const double water = lake.Brightness(100, 80);
    EXPECT_GT(water, 40.0) << "open water is not black";
    EXPECT_NEAR(water, plain.Brightness(100, 80), 3.0) << "nothing to mirror there";
    // The fresnel term: seen steeply near the camera the water shows its
    // own blue absorption colour over the grey clear colour, and more of
    // the mirrored colour towards the horizon. (At medium precision the
    // view vector overflowed and the whole lake mirrored alike.)
    const size_t near = 3 * (size_t(88) * kMapPixWidth + 100);
    EXPECT_GT(int32_t(lake.rgb[near + 2]) - int32_t(lake.rgb[near + 1]), 12)
        << "the water's own colour near the camera";
    const double far = lake.Brightness(100, 56, 1);
    EXPECT_GT(lake.Brightness(100, 88), far + 4.0) << "more mirrored towards the horizon";
    // Under the hill the water mirrors it: its lit flank brighter than open
    // water at the same distance; without the reflection it is open water
    // there too.
    EXPECT_GT(MapPixChanged(plain, lake, 0, 42, 64, 56), 60u) << "the hill's reflection";
    EXPECT_GT(lake.Brightness(44, 50, 1), far + 15.0) << "the lit flank mirrored";
    EXPECT_NEAR(plain.Brightness(44, 50, 1), far, 3.0);
    // The shore: only where the ramp meets the lake, nowhere near the camera.
    const uint32_t shore = MapPixChanged(noShore, lake, 0, 0, kMapPixWidth, kMapPixHeight);
    EXPECT_GT(shore, 20u) << "the foam strip";
    EXPECT_EQ(MapPixChanged(noShore, lake, 0, 60, kMapPixWidth, kMapPixHeight), 0u);
    Compare("MapSceneLake", lake);
}

// Ground cover on the field before the hill: level-0 clusters populated
// around the camera, opaque near it and faded out by 2208 units (the level's
// far distance), none on the far part of the field or beyond it.
TEST_F(MapScenePixel, GrassClustersAroundTheCamera) {
    const Coord3f eye{0.0f, -3500.0f, -1800.0f}, target{0.0f, -1200.0f, -100.0f};
    const MapPixImage bare = Draw(0, 0, 0, eye, target);
    UseMap({.grass = true});
    const MapPixImage grass = Draw(0, 0, 0, eye, target);
    ASSERT_EQ(bare.width, kMapPixWidth);
    ASSERT_EQ(grass.width, kMapPixWidth);
    EXPECT_GT(MapPixChanged(bare, grass, 0, kMapPixHeight / 2, kMapPixWidth, kMapPixHeight), 100u)
        << "the quads near the camera";
    EXPECT_EQ(MapPixChanged(bare, grass, 0, 0, kMapPixWidth, kMapPixHeight / 3), 0u)
        << "faded out by the far distance";
    Compare("MapSceneGrass", grass);
}

// The fireworks' display from its start, both random sources seeded, in
// steps of 50 ms: the step at which the first rocket bursts and where (the
// carrier spark it leaves at the burst, in the sky frame), or 0.
constexpr float kMapPixFwStep = 0.05f;

uint32_t MapPixFirstBurst(CFireworks* fw, Coord3f* at) {
    for (uint32_t step = 1; step <= 100; ++step) {
        FireworksUpdate(fw, kMapPixFwStep, {0.0f, -1.0f, 0.0f});
        for (uint32_t set = 0; set < 2; ++set) {
            const TArray<FireworkParticle>& sparks = fw->particles[set];
            if (sparks.Count() >= 50) {
                *at = sparks[sparks.Count() - 1].position;
                return step;
            }
        }
    }
    return 0;
}

// A soft round spark: white, its alpha falling off from the centre.
std::vector<uint32_t> MapPixSpark() {
    std::vector<uint32_t> spark(32 * 32);
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t x = 0; x < 32; ++x) {
            const float dx = (float(x) - 15.5f) / 16.0f, dy = (float(y) - 15.5f) / 16.0f;
            const float a = std::fmax(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
            spark[y * 32 + x] = uint32_t(a * 255.0f) << 24 | 0xFFFFFF;
        }
    return spark;
}

// A fireworks display over the scene map at night: the first rocket's burst
// seen by a camera on the map's north side aimed at it, its sparks 0.8 s out,
// against the same display one step before the burst (the rocket still
// climbing). The burst shows bright in the palette's colours around the
// centre of the frame, not black in the night's haze.
TEST_F(MapScenePixel, FireworksBurstOverTheMap) {
    constexpr uint32_t kSeedA = 0x2468ACE1, kSeedB = 0x13579BDF;
    m_props->slot[PROP_SLOT_RANDOM] = &m_random;
    UseMap({.sky = true});
    const std::u16string spark = m_textures.Put("spark.tga", TgaFile(32, 32, MapPixSpark()));
    const char16_t* const particles[4] = {spark.c_str(), spark.c_str(), spark.c_str(),
                                          spark.c_str()};
    // Where and when the first burst comes: the same seeds give the same
    // display in the scene.
    Coord3f burst{};
    RandomSetSeed(kSeedA, kSeedB);
    CFireworks* dry = FireworksCreate(particles, nullptr, 0);
    const uint32_t burstStep = MapPixFirstBurst(dry, &burst);
    FireworksDestroy(dry);
    ASSERT_GT(burstStep, 1u);
    const Coord3f eye{0.0f, 5000.0f, -1500.0f};
    const Coord3f target{eye.x + burst.x, eye.y + burst.y, burst.z};
    uint32_t steps = 0;
    m_onCreate = [&] {
        CEnvironment* env = MapGetCurrentData()->environment;
        RandomSetSeed(kSeedA, kSeedB);
        EnvFireworksStart(env, particles, nullptr, nullptr, 0);
        ASSERT_NE(env->fireworks->display, nullptr);
        for (uint32_t i = 0; i < steps; ++i)
            FireworksUpdate(env->fireworks->display, kMapPixFwStep, {0.0f, -1.0f, 0.0f});
    };
    steps = burstStep - 1;
    const MapPixImage climbing = Draw(0, 0, 0, eye, target);
    steps = burstStep + 16;
    const MapPixImage burstImage = Draw(0, 0, 0, eye, target);
    m_onCreate = nullptr;
    ASSERT_EQ(climbing.width, kMapPixWidth);
    ASSERT_EQ(burstImage.width, kMapPixWidth);
    // The sparks around the centre, where the camera looks.
    constexpr uint32_t kCx = kMapPixWidth / 2, kCy = kMapPixHeight / 2;
    EXPECT_GT(MapPixChanged(climbing, burstImage, kCx - 32, kCy - 24, kCx + 32, kCy + 24), 200u)
        << "the burst's sparks";
    uint32_t bright = 0;
    for (uint32_t y = kCy - 24; y < kCy + 24; ++y)
        for (uint32_t x = kCx - 32; x < kCx + 32; ++x)
            bright += burstImage.Brightness(x, y, 0) > climbing.Brightness(x, y, 0) + 40.0;
    EXPECT_GT(bright, 100u) << "brighter than the night sky, not black";
    // The sparks are a few pixels each: their edges are more of the frame
    // than the hill's silhouette is.
    Compare("MapSceneFireworks", burstImage, 0.03);
}

}  // namespace

namespace {

// Low cameras over the level ground (300 and 600 units up, north of the
// hill, looking at it) draw the terrain to the horizon: the visibility grid
// culls nothing in front of them. (Beyond the south edge the same heights
// put the camera below the plateau, where there is nothing to draw.)
TEST_F(MapScenePixel, LowCamerasOverLevelGroundDrawTheTerrain) {
    for (const float up : {300.0f, 600.0f}) {
        SCOPED_TRACE(testing::Message() << up << " units up");
        const MapPixImage image =
            Draw(0, 0, 0, {2000.0f, 4000.0f, -100.0f - up}, {-1920.0f, 768.0f, -400.0f});
        ASSERT_EQ(image.width, kMapPixWidth);
        EXPECT_GE(m_models, 8u) << "the chunks in view";
        uint32_t ground = 0;
        for (uint32_t y = kMapPixHeight / 2 + 8; y < kMapPixHeight; ++y)
            for (uint32_t x = 0; x < kMapPixWidth; ++x)
                ground += image.Brightness(x, y, 0) > 180.0;
        EXPECT_EQ(ground, kMapPixWidth * (kMapPixHeight / 2 - 8)) << "terrain below the horizon";
    }
}

}  // namespace
