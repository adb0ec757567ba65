// The sky object on the recording back end: the domes and the sun an
// environment collects, the frame's constants (blend weights, haze, scroll),
// the rebuild of the materials at every change of the layer choice (the
// global record and a zone never share a key), the fixed path's dome colour,
// the texture cache, and the stored materials' programs linking with
// glslang and reading only their textures.
#include "Engine/Map/Environment/Env.h"
#include "Engine/Map/Environment/EnvSky.h"

#include "Engine/Gr/GrConstant.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrStoredMaterial.h"
#include "Engine/Gr/PostProc/PostProc.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/Gr/TextureFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

const MapParams kEnvSkyDevParams = {-3072, -3072, 3072, 3072, 0, {}};
constexpr uint32_t kEnvSkyDevGles = 0x07B3C1F1;

// The programs of a stored material's "GLSL" chunk: pass 0's vertex and
// fragment text (empty without the chunk).
std::pair<std::string, std::string> EnvSkyDevPrograms(uint32_t shaderId) {
    uint32_t flags = 0, flip = 0, count = 0;
    const uint32_t* values = nullptr;
    const auto* chunk = static_cast<const uint8_t*>(IGrDeviceCallbacks().ShaderGetBinary(
        shaderId, GR_MATCHUNK_GLSL, &flags, &flip, &count, &values));
    std::pair<std::string, std::string> pass;
    if (!chunk)
        return pass;
    uint32_t entries;
    std::memcpy(&entries, chunk + 8, 4);
    size_t pos = 12;
    for (uint32_t i = 0; i < entries; ++i) {
        uint32_t head[3];
        std::memcpy(head, chunk + pos, 12);
        pos += 12;
        std::string text(reinterpret_cast<const char*>(chunk + pos), head[2]);
        (head[1] == GR_MATPROG_VERTEX ? pass.first : pass.second) = text;
        pos += (head[2] + 3) & ~3u;
    }
    return pass;
}

// glslang's verdict on a linked pair: empty when it compiles and links.
std::string EnvSkyDevLink(const std::pair<std::string, std::string>& pass) {
    const auto dir = std::filesystem::temp_directory_path() /
                     ("vh-envsky-" + std::to_string(::getpid()) + "-" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "pass.vert") << pass.first;
    std::ofstream(dir / "pass.frag") << pass.second;
    const std::string log = (dir / "log.txt").string();
    const std::string command = std::string(VH_GLSLANG_VALIDATOR) + " -l " +
                                (dir / "pass.vert").string() + " " + (dir / "pass.frag").string() +
                                " > " + log;
    std::string output;
    if (std::system(command.c_str()) != 0) {
        std::ifstream in(log);
        output.assign(std::istreambuf_iterator<char>(in), {});
        output = "glslang failed:\n" + output + "\n" + pass.first + "\n" + pass.second;
    }
    std::filesystem::remove_all(dir);
    return output;
}

// The highest sampler s_texN a fragment text names once preprocessed by
// glslang (comments and the other variants' lines gone), + 1.
uint32_t EnvSkyDevSamplers(const std::string& fragment) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("vh-envsky-pp-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "pass.frag") << fragment;
    const std::string out = (dir / "out.txt").string();
    const std::string command =
        std::string(VH_GLSLANG_VALIDATOR) + " -E " + (dir / "pass.frag").string() + " > " + out;
    EXPECT_EQ(std::system(command.c_str()), 0) << fragment;
    std::ifstream in(out);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    std::filesystem::remove_all(dir);
    uint32_t count = 0;
    for (uint32_t n = 0; n < 8; ++n)
        if (text.find("s_tex" + std::to_string(n)) != std::string::npos)
            count = n + 1;
    return count;
}

// The cache's entries, each checked to hold a texture.
uint32_t EnvSkyDevCached(const CEnvSky* sky) {
    uint32_t count = 0;
    for (const EnvSkyCacheEntry* e = sky->textures.Head(); e; e = sky->textures.Next(e)) {
        EXPECT_NE(e->texture, nullptr);
        ++count;
    }
    return count;
}

class EnvSkyDevice : public CGrRecordedDeviceTest {
protected:
    void SetUp() override {
        CGrRecordedDeviceTest::SetUp();
        EnvShutdown();
        GrDeviceSetMode(m_device, GR_MODE_HIDDEN);
        ASSERT_TRUE(GrDeviceValidate(m_device));
        SetCaps(kEnvSkyDevGles);
        recorder.Clear();
    }
    void TearDown() override {
        if (env)
            EnvDestroy(env);
        EnvShutdown();
        GrLightZoneResetCurrent();
        GrLightShutdown();
        PostProcReset();
        CGrRecordedDeviceTest::TearDown();
    }
    void SetCaps(uint32_t caps) {
        for (uint32_t mode = 0; mode < GR_MODES; ++mode)
            GrDeviceSetModeMetric(m_device, mode, GR_METRIC_CAPS, caps);
    }
    // A shared name of a 4 x 4 image file written for the test (null: none).
    EnvName File(const char* name) {
        if (!name)
            return nullptr;
        return EnvNameAddRef(dir.Put(name, TgaFile(4, 4, TgaPattern(4, 4))).c_str());
    }
    void Textures(EnvSettings* s, const char* sky, const char* cloud, const char* high) {
        const char* names[3] = {sky, cloud, high};
        for (uint32_t i = 0; i < 3; ++i)
            s->skyTexture[i] = File(names[i]);
    }
    // The global record and one sky zone of radius 100 at the origin.
    void Create(bool withZone = true) {
        env = new CEnvironment;
        env->global.settings = ENV_DEFAULT_SETTINGS;
        Textures(&env->global.settings, "globalSky.tga", "globalCloud.tga", nullptr);
        if (withZone) {
            auto* zone = new EnvZone;
            zone->settings.flags = ENV_FLAG_SKY;
            zone->settings.outerRadiusSq = 100.0f * 100.0f;
            Textures(&zone->settings, "zoneSky.tga", "zoneCloud.tga", "zoneHigh.tga");
            env->zones.Add(zone);
        }
        ASSERT_TRUE(EnvInit(env, kEnvSkyDevParams, nullptr, nullptr));
    }
    // One frame at a distance from the zone's centre (0: inside, 0.6 of
    // the zone at sqrt(4000), 2000: outside); the models collected.
    std::vector<HGrModel> Frame(float distance, float seconds = 0.1f) {
        EnvUpdate(env, nullptr, seconds, {distance, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f});
        TArray<HGrModel> models;
        EnvCollectModels(env, {0, 0, 0}, &models);
        return std::vector<HGrModel>(models.begin(), models.end());
    }
    float Constant(const char* name, uint32_t component) {
        uint32_t count = 0;
        const float* values = nullptr;
        IGrDeviceCallbacks().DeviceGetConstants(IGrDeviceGetDefaultId(), &count, &values);
        const uint32_t index = GrConstantGetIndex(name);
        return index < count ? values[4 * index + component] : -99.0f;
    }
    size_t Validations() const {
        size_t n = 0;
        for (size_t i = recorder.Find(DDI_CMD_VALIDATE_MATERIAL); i < recorder.Count();
             i = recorder.Find(DDI_CMD_VALIDATE_MATERIAL, i + 1))
            ++n;
        return n;
    }
    static GrSubmodel& Sub(HGrModel model) {
        return IGrModelFromHandle(model)->m_submodel[0];
    }

    CTextureDir dir;
    CEnvironment* env = nullptr;
    const float partial = std::sqrt(4000.0f);  // zone weight 0.6
};

TEST_F(EnvSkyDevice, DomesConstantsAndSingleLayerFrames) {
    Create();
    env->global.settings.skyHazeDistance = 0.0f;
    env->global.settings.skyHazeHeight = 250.0f;
    env->global.settings.skyDomeScale = 1.0f;
    // Global alone: the inner dome only (no high cloud), no blend weights.
    std::vector<HGrModel> models = Frame(2000.0f);
    CEnvSky* sky = env->sky;
    ASSERT_TRUE(sky->built);
    EXPECT_TRUE(sky->useShaders);
    EXPECT_FALSE(sky->hasPrograms);
    ASSERT_EQ(models.size(), 1u);
    EXPECT_EQ(models[0], sky->dome[0]);
    EXPECT_FLOAT_EQ(Constant("skyHazeScale", 0), 100000000.0f);
    EXPECT_FLOAT_EQ(Constant("skyHazeScale", 1), -250.0f);
    EXPECT_NE(Constant("skyBlendWeights0", 3), 1.0f);
    EXPECT_EQ(Sub(sky->dome[0]).sortOrder, 3u);

    // The zone and the global: two layers, the zone's high cloud shows the
    // outer dome scaled by 0.5 + 0.5 * 0.95.
    models = Frame(partial);
    ASSERT_EQ(models.size(), 2u);
    EXPECT_EQ(models[1], sky->dome[1]);
    EXPECT_NEAR(Constant("skyBlendWeights0", 3), 0.6f, 1e-5f);
    EXPECT_NEAR(Constant("skyBlendWeights1", 3), 0.4f, 1e-5f);
    uint32_t count = 0;
    const GrMatrix* world = IGrModelGetCombined(IGrModelFromHandle(sky->dome[1]), 0, &count);
    ASSERT_GE(count, 1u);
    EXPECT_FLOAT_EQ(world[0].m[0][0], 0.975f);
    EXPECT_FLOAT_EQ(world[0].m[2][2], 0.975f);

    // The zone alone: one layer; the last blend weights stay.
    models = Frame(0.0f);
    EXPECT_EQ(sky->layers.count, 1u);
    EXPECT_NEAR(Constant("skyBlendWeights0", 3), 0.6f, 1e-5f);
    EXPECT_NEAR(Constant("skyBlendWeights1", 3), 0.4f, 1e-5f);
}

TEST_F(EnvSkyDevice, EveryChangeOfTheChoiceRebuildsTheMaterials) {
    Create();
    struct Step {
        float distance;
        uint32_t layers;
        int32_t first;
    };
    // {global} -> {zone, global} -> {global} -> {zone} -> {global}: a packed
    // 8-bit key made the global alone and the zone with the global equal.
    const Step steps[] = {
        {2000.0f, 1, -1}, {partial, 2, 0}, {2000.0f, 1, -1}, {0.0f, 1, 0}, {2000.0f, 1, -1}};
    uint32_t builds = 0;
    for (const Step& step : steps) {
        Frame(step.distance);
        ++builds;
        EXPECT_EQ(env->sky->materialBuilds, builds) << step.distance;
        EXPECT_EQ(env->sky->layers.count, step.layers);
        EXPECT_EQ(env->sky->layers.index[0], step.first);
    }
    // The same choice again builds nothing; a fade's key change rebuilds.
    Frame(2000.0f);
    EXPECT_EQ(env->sky->materialBuilds, builds);
    ++env->skyKey;
    Frame(2000.0f);
    EXPECT_EQ(env->sky->materialBuilds, builds + 1);
    EnvSkyInvalidate(env->sky);
    Frame(2000.0f);
    EXPECT_EQ(env->sky->materialBuilds, builds + 2);
}

TEST_F(EnvSkyDevice, SunShownBySizeAndRebuiltByItsSettingsAlone) {
    Create(false);
    EnvSettings& g = env->global.settings;
    g.sunTexture = File("sun.tga");
    g.sunSize = 0.0f;
    std::vector<HGrModel> models = Frame(0.0f);
    EXPECT_EQ(env->sky->sun, nullptr);
    EXPECT_EQ(models.size(), 1u);

    g.sunSize = 0.02f;
    models = Frame(0.0f);
    ASSERT_NE(env->sky->sun, nullptr);
    EXPECT_EQ(models.back(), env->sky->sun);
    const uint32_t builds = env->sky->sunBuilds;
    Frame(0.0f);
    EXPECT_EQ(env->sky->sunBuilds, builds) << "nothing changed";
    g.light.sunAngle = 1.0f;
    Frame(0.0f);
    EXPECT_EQ(env->sky->sunBuilds, builds + 1) << "the angle alone";
    EXPECT_FLOAT_EQ(env->sky->sunAngle, 1.0f);
    EXPECT_NE(env->sky->sun, nullptr);
    // A vertical sun still gives a finite quad.
    g.light.sunAngle = 1.5707964f;
    Frame(0.0f);
    EXPECT_NE(env->sky->sun, nullptr);
}

TEST_F(EnvSkyDevice, FixedPathWeighsTheSecondLayerByTheDomeColour) {
    SetCaps(0);
    Create();
    std::vector<HGrModel> models = Frame(partial);
    CEnvSky* sky = env->sky;
    EXPECT_FALSE(sky->useShaders);
    EXPECT_EQ(sky->dome[1], nullptr);
    ASSERT_EQ(models.size(), 1u);
    // ~floor(0.6 * 255) = ~153 = 102 in every channel.
    EXPECT_EQ(Sub(sky->dome[0]).color, 0x66666666u);
    // The single layer leaves the colour as it was.
    Frame(0.0f);
    EXPECT_EQ(Sub(sky->dome[0]).color, 0x66666666u);
}

TEST_F(EnvSkyDevice, TextureCacheIsKeyedByTheNameWithCase) {
    Create();
    Frame(0.0f);
    CEnvSky* sky = env->sky;
    // The global's and the zone's first sky textures, preloaded by the build.
    EXPECT_EQ(EnvSkyDevCached(sky), 2u);
    // The same name again adds nothing; the name in other case is another
    // entry (a placeholder here: no such file).
    std::u16string name = env->global.settings.skyTexture[0];
    EnvSkyPreload(sky, name.c_str());
    EXPECT_EQ(EnvSkyDevCached(sky), 2u);
    for (char16_t& ch : name)
        if (ch >= u'a' && ch <= u'z')
            ch = char16_t(ch - u'a' + u'A');
    EnvSkyPreload(sky, name.c_str());
    EnvSkyPreload(sky, nullptr);
    EXPECT_EQ(EnvSkyDevCached(sky), 3u);
    const char16_t* const particles[4] = {u"a.dds", u"b.dds", u"c.dds", u"d.dds"};
    EnvFireworksStart(env, particles, u"night.dds", nullptr, 0);
    EXPECT_EQ(EnvSkyDevCached(sky), 4u);
}

TEST_F(EnvSkyDevice, StoredProgramsLinkAndReadOnlyTheirTextures) {
    Create();
    struct Case {
        float distance;
        uint32_t innerTextures, outerTextures;
    };
    for (const Case& c : {Case{0.0f, 2, 1}, Case{partial, 4, 2}}) {
        const std::vector<HGrModel> models = Frame(c.distance);
        ASSERT_EQ(models.size(), 2u) << c.distance;
        const uint32_t textures[2] = {c.innerTextures, c.outerTextures};
        for (uint32_t dome = 0; dome < 2; ++dome) {
            const auto pass = EnvSkyDevPrograms(Sub(env->sky->dome[dome]).shaderId);
            ASSERT_FALSE(pass.first.empty()) << dome;
            ASSERT_FALSE(pass.second.empty()) << dome;
            EXPECT_EQ(EnvSkyDevSamplers(pass.second), textures[dome]) << dome;
            EXPECT_EQ(EnvSkyDevLink(pass), "") << dome;
        }
    }
}

// A device that runs program materials (capability 0x200): the domes take
// the sky's programs, validated once for both domes and every later
// choice; a refusal is final, the inner dome then shows its fixed layers
// and the outer dome is not drawn.
TEST_F(EnvSkyDevice, ProgramMaterialsAreValidatedOnceAndARefusalIsFinal) {
    struct Case {
        const char* what;
        uint32_t answer, gate;
        size_t models;
    };
    for (const Case& c : {Case{"accepted", DDI_RESULT_OK, GR_PROGRAM_VALIDATED, 2},
                          Case{"refused", DDI_RESULT_NOT_SUPPORTED, 0, 1}}) {
        SCOPED_TRACE(c.what);
        if (env)
            EnvDestroy(env);
        env = nullptr;
        SetCaps(kEnvSkyDevGles | ENV_SKY_CAP_PROGRAMS);
        recorder.Clear();
        recorder.SetResult(DDI_CMD_VALIDATE_MATERIAL, c.answer);
        Create();
        std::vector<HGrModel> models = Frame(partial);  // two layers, the zone's high cloud
        CEnvSky* sky = env->sky;
        ASSERT_TRUE(sky->hasPrograms);
        EXPECT_EQ(sky->programGate, c.gate);
        EXPECT_EQ(Validations(), 1u);
        EXPECT_EQ(models.size(), c.models);
        EXPECT_EQ(sky->outerReady, c.models == 2);
        EXPECT_NE(Sub(sky->dome[0]).material, nullptr) << "the inner dome always has one";
        // The frame's constants reach the programs as they reach the stored form.
        EXPECT_NEAR(Constant("skyBlendWeights0", 3), 0.6f, 1e-5f);
        EXPECT_NEAR(Constant("skyBlendWeights1", 3), 0.4f, 1e-5f);
        // Other choices rebuild the materials without asking the device again.
        const uint32_t builds = sky->materialBuilds;
        Frame(0.0f);
        models = Frame(partial);
        EXPECT_EQ(sky->materialBuilds, builds + 2);
        EXPECT_EQ(Validations(), 1u);
        EXPECT_EQ(models.size(), c.models);
    }
    recorder.ClearResults();
}

TEST_F(EnvSkyDevice, WithoutADeviceNothingIsBuilt) {
    Create();
    HandleClose(HandleFrom(m_device));
    m_device = nullptr;
    EXPECT_TRUE(Frame(partial).empty());
    EXPECT_FALSE(env->sky->built);
}

}  // namespace

TEST_F(EnvSkyDevice, NoSkyTextureDrawsNoDome) {
    Create(false);
    for (EnvName& name : env->global.settings.skyTexture) {
        EnvNameRelease(name);
        name = nullptr;
    }
    EXPECT_TRUE(Frame(0.0f).empty()) << "the clear colour stays the sky";
    EXPECT_TRUE(env->sky->built);
}
