// Map water on the recording device: the technique from the settings, the
// capability word and the validation answers (each refused technique never
// tried again), the reflection target from the frame buffer's size (none
// below 2: the mirroring techniques wait for one), what a radius change
// rebuilds, hidden water, the clamped absorption alpha and the other
// constants, the noise layers' swap, the reflection pass with its clip
// plane, and the water's programs linking with glslang in every variant.
#include "Engine/Gr/GrConstant.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/MapWater.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"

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

// Each test drives a water object through MapWaterUpdate on a device that records its commands. It
// then checks the result in the object's own fields, the recorded command stream and the device's
// shader constants. A test changes m_params or a metric first and calls Update afterwards, because
// the update is where the technique, the target, the textures and the model are chosen and built.
// Clearing the recorder just before the call under test limits the counts to that call. The last
// test reads the stored shader texts instead and hands them to glslang.
constexpr uint32_t kMapWaterGfxAllCaps = 0x100000 | 0x8000 | 0x2000000 | 0x200;
// The word does hold 0x100000, 0x8000 and 0x2000000, so technique 4 stays open although 0x200 is
// absent.
constexpr uint32_t kMapWaterGfxGles = 0x07B3C1F1;  // the GLES back end's word: no 0x200

// The fixture owns m_water. A test that wants a fresh object destroys the old one and stores the
// new one here, so that TearDown frees exactly the last.
class MapWaterGraphicsTest : public CGrRecordedDeviceTest {
protected:
    void SetUp() override {
        CGrRecordedDeviceTest::SetUp();
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        SetMetric(GR_METRIC_CAPS, kMapWaterGfxAllCaps);
        SetMetric(MAP_WATER_METRIC_WIDTH, 800);
        SetMetric(MAP_WATER_METRIC_HEIGHT, 600);
        // The wave phases are shared by all water objects and outlive them, so they are reset here
        // to keep one test's time out of the next.
        MapWaterResetAnimation();
        m_water = MapWaterCreate();
        m_params = MapWaterGetDefaultParams();
    }
    void TearDown() override {
        MapWaterDestroy(m_water);
        MapWaterResetAnimation();
        // Answers planned with SetResult are dropped, so a refusal set up by one test cannot reach
        // a later one.
        recorder.ClearResults();
        CGrRecordedDeviceTest::TearDown();
    }
    // The value goes into every mode, so a test need not care which mode the device reads it from.
    void SetMetric(uint32_t metric, uint32_t value) {
        for (uint32_t mode = 0; mode < GR_MODES; ++mode)
            GrDeviceSetModeMetric(m_device, mode, metric, value);
    }
    // The eye is at z -100, and the light colour 0xff8040ff gives red, green and blue different
    // bytes, which lets the specular checks tell them apart. The reflect flag starts at 9, so an
    // update that never wrote it would match neither 0 nor 1.
    uint32_t Update(float seconds = 0.1f) {
        uint32_t reflect = 9;
        MapWaterUpdate(m_water, seconds, Coord3f{0.0f, 0.0f, -100.0f}, Coord3f{0.6f, 0.0f, 0.8f},
                       0xff8040ff, m_params, &reflect);
        return reflect;
    }
    // Find yields an index of at least Count() when nothing is left, which ends the loop. Each
    // search starts at i + 1, since starting at i would find the same command for ever.
    size_t Validations() const {
        size_t n = 0;
        for (size_t i = recorder.Find(DDI_CMD_VALIDATE_MATERIAL); i < recorder.Count();
             i = recorder.Find(DDI_CMD_VALIDATE_MATERIAL, i + 1))
            ++n;
        return n;
    }
    // A constant takes four floats, so component 3 of index 5 is values[23]. An index past the
    // device's count gives -99, which none of the expected values equals, so a missing constant
    // fails the check instead of reading out of bounds.
    float Constant(const char* name, uint32_t component) const {
        uint32_t count = 0;
        const float* values = nullptr;
        IGrDeviceCallbacks().DeviceGetConstants(IGrDeviceGetDefaultId(), &count, &values);
        const uint32_t index = GrConstantGetIndex(name);
        return index < count ? values[4 * index + component] : -99.0f;
    }
    // Counts what the water adds to a scene's list: 1 when it shows, 0 when it is hidden.
    uint32_t Models() const {
        TArray<HGrModel> list;
        MapWaterAddModel(m_water, &list);
        return list.Count();
    }

    MapWater* m_water = nullptr;
    // This is a copy of the defaults, so a test may change it without touching the shared set.
    MapWaterParams m_params{};
};

// Each case gives the wanted settings, the capability word and the device's answer. A technique
// the word rules out is skipped without asking the device: wanting 3 without 0x8000 goes straight
// to 2 with one validation. A refusal by the device does count, so wanting 4 with every answer
// negative tries 4, 3, 2 and 1 and ends at 0 after four validations.
TEST_F(MapWaterGraphicsTest, TechniqueFromSettingsCapabilitiesAndValidation) {
    constexpr uint32_t OK = DDI_RESULT_OK, NO = DDI_RESULT_NOT_SUPPORTED;
    struct Case {
        const char* what;
        uint32_t caps;
        float fresnel, specular, perturbation;
        uint32_t answer, technique;
        size_t validations;
    };
    const Case cases[] = {
        {"fresnel 0.5, specular 0", kMapWaterGfxAllCaps, 0.5f, 0.0f, 1.0f, OK, 3, 1},
        {"specular", kMapWaterGfxAllCaps, 0.5f, 2.0f, 1.0f, OK, 4, 1},
        {"GLES specular: the stored form", kMapWaterGfxGles, 0.5f, 2.0f, 1.0f, OK, 4, 1},
        {"perturbation", kMapWaterGfxAllCaps, 0.0f, 0.0f, 1.0f, OK, 2, 1},
        {"noise layers", kMapWaterGfxAllCaps, 0.0f, 0.0f, 0.0f, OK, 1, 1},
        {"no 0x8000: not 3", 0x100000 | 0x2000000, 0.5f, 0.0f, 1.0f, OK, 2, 1},
        {"no 0x2000000: not 3", 0x100000 | 0x8000, 0.5f, 0.0f, 1.0f, OK, 2, 1},
        {"no 0x100000: 0 unvalidated", 0x8000 | 0x2000000, 0.5f, 2.0f, 1.0f, OK, 0, 0},
        {"every technique refused", kMapWaterGfxAllCaps, 0.5f, 2.0f, 1.0f, NO, 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MapWaterDestroy(m_water);
        // A new object is needed for each case, because capability bits and refusals once lost
        // stay lost for an object.
        m_water = MapWaterCreate();
        SetMetric(GR_METRIC_CAPS, c.caps);
        m_params.fresnel = c.fresnel;
        m_params.specularIntensity = c.specular;
        m_params.perturbationStrength = c.perturbation;
        // Commands of the previous case would otherwise be counted among this one's validations.
        recorder.Clear();
        recorder.SetResult(DDI_CMD_VALIDATE_MATERIAL, c.answer);
        Update();
        EXPECT_EQ(m_water->technique, c.technique);
        EXPECT_EQ(Validations(), c.validations);
        // Even technique 0, the fallback, must leave a model to draw.
        ASSERT_NE(m_water->model, nullptr);
        EXPECT_EQ(Models(), 1u);
        // Resources a technique does not use are closed.
        EXPECT_EQ(m_water->textureSpecular != nullptr, c.technique == 4);
        EXPECT_EQ(m_water->textureFresnel != nullptr, c.technique >= 3);
        EXPECT_EQ(m_water->texturePerturbation != nullptr, c.technique >= 2);
        // Slot 31 is the last noise texture, so finding it set shows the loading got to the end of
        // the set.
        EXPECT_EQ(m_water->textureNoise[31] != nullptr, c.technique == 1);
        EXPECT_EQ(m_water->textureColor != nullptr, c.technique == 1 || c.technique == 2);
        // Technique 1 has one material per noise layer, while the others use only the first slot.
        for (uint32_t n = 0; n < MAP_WATER_NOISE_LAYERS; ++n)
            EXPECT_EQ(m_water->material[n] != nullptr, n == 0 || c.technique == 1) << n;
    }
}

TEST_F(MapWaterGraphicsTest, RefusedTechniquesAreNeverTriedAgain) {
    m_params.specularIntensity = 1.0f;  // wants 4
    recorder.SetResult(DDI_CMD_VALIDATE_MATERIAL, DDI_RESULT_NOT_SUPPORTED);
    Update();
    EXPECT_EQ(m_water->technique, 0u);
    // Later settings and a rebuild: the device would now take everything,
    // but techniques 1-4 were refused for this object's life.
    recorder.SetResult(DDI_CMD_VALIDATE_MATERIAL, DDI_RESULT_OK);
    recorder.Clear();
    // The new radius forces a rebuild. Without a change the update would keep what it has, and the
    // zero validations below would prove nothing.
    m_params.radius = 9000.0f;
    Update();
    EXPECT_EQ(m_water->technique, 0u);
    EXPECT_EQ(Validations(), 0u);

    // A device without the layered bit: technique 0 for good.
    MapWaterDestroy(m_water);
    // The new object has no refusals yet, so this half tests the capability word alone.
    m_water = MapWaterCreate();
    SetMetric(GR_METRIC_CAPS, 0x8000 | 0x2000000 | 0x200);
    Update();
    EXPECT_EQ(m_water->technique, 0u);
    // The full word comes back too late: the first update has already taken techniques 1 to 4
    // away, and the radius change below only rebuilds technique 0.
    SetMetric(GR_METRIC_CAPS, kMapWaterGfxAllCaps);
    m_params.radius = 8000.0f;
    Update();
    EXPECT_EQ(m_water->technique, 0u);
    EXPECT_EQ(Update(), 0u) << "technique 0 mirrors nothing";
}

TEST_F(MapWaterGraphicsTest, ReflectionTargetFromTheFrameBuffer) {
    struct Case {
        uint32_t width, height, quality, cx, cy, technique;
    };
    const Case cases[] = {
        {800, 600, 0, 256, 256, 3},    // quality 0: half the highest bits, the height capped
        {1, 600, 0, 0, 0, 0},          // below 2: no target, technique 3 waits
        {1024, 768, 1, 1024, 512, 3},  // quality 1 with enough video memory
    };
    // Quality 1 falls back to 0 when video memory is short, so it is set well above the limit of
    // 0x4000000.
    SetMetric(GR_METRIC_VIDEO_MEMORY, 0x8000000);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        MapWaterDestroy(m_water);
        m_water = MapWaterCreate();
        // The quality must be set before the update, which is what sizes and creates the target.
        MapWaterSetReflectQuality(m_water, c.quality);
        SetMetric(MAP_WATER_METRIC_WIDTH, c.width);
        SetMetric(MAP_WATER_METRIC_HEIGHT, c.height);
        const uint32_t reflect = Update();
        EXPECT_EQ(m_water->reflectCx, c.cx);
        EXPECT_EQ(m_water->reflectCy, c.cy);
        // A width of 0 stands for no target, and then the texture handle must be null too.
        EXPECT_EQ(m_water->textureReflect != nullptr, c.cx != 0);
        EXPECT_EQ(m_water->technique, c.technique);
        EXPECT_EQ(reflect, c.technique ? 1u : 0u);
    }
    // The frame buffer gets a size: the waiting technique is chosen.
    SetMetric(MAP_WATER_METRIC_WIDTH, 640);
    SetMetric(MAP_WATER_METRIC_HEIGHT, 480);
    EXPECT_EQ(Update(), 1u);
    EXPECT_EQ(m_water->technique, 3u);
    // The object left by the last case still has quality 1, so the highest bit of 640, which is
    // 512, is used without halving.
    EXPECT_EQ(m_water->reflectCx, 512u);
    // A new size makes a new target and rebuilds the materials and model.
    const HGrModel model = m_water->model;
    const HGrTexture target = m_water->textureReflect;
    SetMetric(MAP_WATER_METRIC_WIDTH, 1600);
    SetMetric(MAP_WATER_METRIC_HEIGHT, 1200);
    Update();
    // The highest bit of 1600 is 1024, so the target doubles in width and cannot be reused.
    EXPECT_EQ(m_water->reflectCx, 1024u);
    EXPECT_NE(m_water->textureReflect, target);
    EXPECT_NE(m_water->model, model);
    EXPECT_EQ(m_water->technique, 3u);
}

TEST_F(MapWaterGraphicsTest, RadiusChangeRebuildsAllButTheTarget) {
    Update();
    ASSERT_EQ(m_water->technique, 3u);
    const HGrTexture target = m_water->textureReflect, fresnel = m_water->textureFresnel;
    const HGrModel model = m_water->model;
    // This second update with equal settings is the control: it shows that the rebuild further
    // down comes from the radius and not from every call.
    Update();
    EXPECT_EQ(m_water->model, model) << "nothing changed: kept";
    EXPECT_EQ(m_water->textureFresnel, fresnel);
    m_params.radius = 5000.0f;
    recorder.Clear();
    Update();
    EXPECT_EQ(m_water->radius, 5000.0f);
    // The target depends on the frame buffer's size and the quality, not on the radius, so it
    // survives.
    EXPECT_EQ(m_water->textureReflect, target);
    EXPECT_NE(m_water->model, model);
    EXPECT_EQ(Validations(), 1u) << "the technique is chosen again";
    EXPECT_EQ(m_water->technique, 3u);
}

TEST_F(MapWaterGraphicsTest, HiddenWaterAndItsConstants) {
    // Both alphas 0: hidden, no reflection.
    m_params.absorptionColor = 0x00102030;
    m_params.surfaceColor = 0x00405060;
    EXPECT_EQ(Update(), 0u);
    EXPECT_FALSE(m_water->visible);
    EXPECT_EQ(Models(), 0u);
    // An opaque surface shows but mirrors nothing.
    m_params.surfaceColor = 0xff405060;
    // With surface alpha 255 nothing of a reflection could be seen, so the update does not ask for
    // the pass.
    EXPECT_EQ(Update(), 0u);
    EXPECT_EQ(Models(), 1u);

    // The alpha is held within 1 to 254: 0 becomes 1, 255 becomes 254, and 128 passes unchanged.
    struct Case {
        uint32_t absorption;
        float alpha;
    };
    for (const Case& c :
         {Case{0x00336699, 1.0f}, Case{0xff336699, 254.0f}, Case{0x80336699, 128.0f}}) {
        m_params.absorptionColor = c.absorption;
        m_params.surfaceColor = 0x60808080;
        // The reflection follows the alpha as set, not as clamped: with 0x00 the shader gets
        // 1/255, yet no reflection is asked for.
        EXPECT_EQ(Update(), c.absorption >> 24 ? 1u : 0u);
        EXPECT_FLOAT_EQ(Constant("waterAbsorption", 3), c.alpha / 255.0f);
        // Component 0 is red and component 2 blue, from a colour packed as alpha, red, green,
        // blue.
        EXPECT_FLOAT_EQ(Constant("waterAbsorption", 0), 0x33 / 255.0f);
        EXPECT_FLOAT_EQ(Constant("waterAbsorption", 2), 0x99 / 255.0f);
    }
    // The fourth component carries the surface alpha, 0x60 in all three cases, so one check after
    // the loop is enough.
    EXPECT_FLOAT_EQ(Constant("waterPattern", 3), 0x60 / 255.0f);
    EXPECT_FLOAT_EQ(Constant("waterFresnel", 2), 0.5f);

    // Technique 4: the specular colour from the light's bytes; a spot size
    // of 0 is taken as 0.001 instead of dividing by zero.
    m_params.specularIntensity = 2.0f;
    m_params.specularSize = 0.0f;
    Update();
    ASSERT_EQ(m_water->technique, 4u);
    // The light's red 0x80 times intensity 2 gives 256/255, a little above 1, so the product must
    // not be clamped.
    EXPECT_FLOAT_EQ(Constant("waterSpecularColor", 0), 2.0f * 0x80 / 255.0f);
    EXPECT_FLOAT_EQ(Constant("waterSpecularColor", 1), 2.0f * 0x40 / 255.0f);
    EXPECT_FLOAT_EQ(Constant("waterSpecularColor", 3), 1.0f);
    // The scale is 0.5 divided by twice the size: 0.001 gives 0.5 / 0.002, or 250.
    EXPECT_FLOAT_EQ(Constant("waterSpecularUv", 0), 0.5f / 0.002f);
    EXPECT_TRUE(std::isfinite(Constant("waterSpecularUv", 2)));
}

TEST_F(MapWaterGraphicsTest, TechniqueOneSwapsNoiseLayersAndRenewsItsColour) {
    m_params.fresnel = 0.0f;
    m_params.perturbationStrength = 0.0f;
    m_params.absorptionColor = 0xff102030;
    // A step of zero seconds builds the resources without moving the noise, so the time below
    // counts from 0.
    Update(0.0f);
    ASSERT_EQ(m_water->technique, 1u);
    EXPECT_EQ(m_water->color, 0xfe102030u) << "alpha 255 taken as 254";
    // The pointer is used again after the next update, which is valid because unchanged settings
    // keep the model.
    const CIGrModel* model = IGrModelFromHandle(m_water->model);
    // 32 / 3 layers a second: 0.2 s later layer 2 shows.
    Update(0.2f);
    // 0.2 s times 32 / 3 is 2.13, cut down to layer 2.
    EXPECT_EQ(m_water->lastNoiseLayer, 2);
    // The swap puts another material into the same submodel, so the model need not be rebuilt for
    // a new layer.
    EXPECT_EQ(model->m_submodel[0].material, IGrMaterialFromHandle(m_water->material[2]));
    // Noise scale 0 stops the animation.
    m_params.noiseScale = 0.0f;
    Update(0.2f);
    // Had the time run on, 0.4 s would have given 4.27 and so layer 4.
    EXPECT_EQ(m_water->lastNoiseLayer, 2);
}

// The pass clips at the surface and clears the target to the background
// it is given: a scene without a sky dome mirrors that colour, not what
// the target held before (black on a new one).
TEST_F(MapWaterGraphicsTest, ReflectionPassClipsAtTheSurfaceOverItsBackground) {
    // The update must come first, since it makes the target that the pass draws into.
    Update();
    ASSERT_NE(m_water->textureReflect, nullptr);
    const float height = MapWaterGetHeight(m_water);
    recorder.Clear();
    MapWaterRenderReflection(m_water, 0, nullptr, 0xFF608080);
    GrDeviceEndFrame(m_device);
    const size_t clear = recorder.Find(DDI_CMD_CLEAR);
    ASSERT_LT(clear, recorder.Count());
    EXPECT_EQ(recorder.As<DdiCmdClear>(clear).flags, DDI_CLEAR_COLOR | DDI_CLEAR_DEPTH);
    EXPECT_EQ(recorder.As<DdiCmdClear>(clear).color, 0xFF608080u);
    EXPECT_LT(recorder.Find(DDI_CMD_SET_RENDER_TARGET), clear) << "the target's clear";
    // The flag is needed because the loop passes without a single check if no command with one
    // plane is found.
    bool plane = false;
    for (size_t i = recorder.Find(DDI_CMD_SET_CLIP_PLANES); i < recorder.Count();
         i = recorder.Find(DDI_CMD_SET_CLIP_PLANES, i + 1)) {
        const DdiCmdSetClipPlanes cmd = recorder.As<DdiCmdSetClipPlanes>(i);
        if (cmd.count != 1)
            continue;
        float v[4];
        // The plane's four floats follow the fixed part of the command. Dividing its size by 4
        // turns bytes into the recorder's 32-bit words.
        std::memcpy(v, recorder.Words(i) + sizeof(DdiCmdSetClipPlanes) / 4, sizeof(v));
        EXPECT_EQ(v[2], -1.0f);
        // The plane is -z + height + 1. Up is negative z here, so by the usual rule of keeping
        // positive results it leaves what is above the surface and one unit below it.
        EXPECT_FLOAT_EQ(v[3], height + 1.0f);
        plane = true;
    }
    EXPECT_TRUE(plane) << "one clip plane at the surface";
    EXPECT_LT(recorder.Find(DDI_CMD_SET_RENDER_TARGET), recorder.Count());

    // Without a target nothing is drawn.
    MapWater* none = MapWaterCreate();
    recorder.Clear();
    MapWaterRenderReflection(none, 0, nullptr, 0xFF608080);
    EXPECT_EQ(recorder.Count(), 0u);
    MapWaterDestroy(none);
}

// glslang's verdict on a linked pair: empty when it compiles and links.
std::string MapWaterGfxLink(const std::string& vertex, const std::string& fragment,
                            const std::string& tag) {
    // The process id and the tag keep test runs and variants side by side from overwriting each
    // other's files.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("vh-water-" + std::to_string(::getpid()) + "-" + tag);
    std::filesystem::create_directories(dir);
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before glslang starts. The extensions .vert and .frag tell it the stages.
    std::ofstream(dir / "pass.vert") << vertex;
    std::ofstream(dir / "pass.frag") << fragment;
    const std::string log = (dir / "log.txt").string();
    // Both files go into one call with -l, because only then are the two stages linked and their
    // interfaces compared.
    const std::string command = std::string(VH_GLSLANG_VALIDATOR) + " -l " +
                                (dir / "pass.vert").string() + " " + (dir / "pass.frag").string() +
                                " > " + log;
    std::string output;
    if (std::system(command.c_str()) != 0) {
        std::ifstream in(log);
        output.assign(std::istreambuf_iterator<char>(in), {});
        // The sources go into the message because the directory is removed right after.
        output = "glslang failed:\n" + output + "\n" + vertex + "\n" + fragment;
    }
    std::filesystem::remove_all(dir);
    return output;
}

TEST_F(MapWaterGraphicsTest, StoredProgramsLinkAndReadOnlyTheirTextures) {
    SetMetric(GR_METRIC_CAPS, kMapWaterGfxGles);
    for (const float specular : {0.0f, 1.0f}) {
        SCOPED_TRACE(specular);
        MapWaterDestroy(m_water);
        m_water = MapWaterCreate();
        m_params.specularIntensity = specular;
        Update();
        // The default fresnel is above 0, so the specular intensity alone decides between 3 and 4.
        ASSERT_EQ(m_water->technique, specular != 0.0f ? 4u : 3u);
        uint32_t flags = 0, flip = 0, count = 0;
        const uint32_t* values = nullptr;
        const auto* chunk = static_cast<const uint8_t*>(
            IGrDeviceCallbacks().ShaderGetBinary(GrMaterialGetShaderId(m_water->material[0]),
                                                 GR_MATCHUNK_GLSL, &flags, &flip, &count, &values));
        ASSERT_NE(chunk, nullptr);
        uint32_t entries;
        // The entry count is at byte 8 and the entries start at byte 12. Copying avoids relying on
        // the chunk's alignment.
        std::memcpy(&entries, chunk + 8, 4);
        ASSERT_EQ(entries, 2u);
        std::string texts[2];
        size_t pos = 12;
        for (uint32_t i = 0; i < entries; ++i) {
            uint32_t head[3];
            std::memcpy(head, chunk + pos, 12);
            pos += 12;
            // Of the three header words, the second tells the stage and the third the text's
            // length in bytes.
            texts[head[1] == GR_MATPROG_VERTEX ? 0 : 1].assign(
                reinterpret_cast<const char*>(chunk + pos), head[2]);
            // Texts are padded to a multiple of 4, so one of 10 bytes moves the position by 12.
            // Without the rounding the next header would be read from the padding.
            pos += (head[2] + 3) & ~3u;
        }
        EXPECT_EQ(MapWaterGfxLink(texts[0], texts[1], specular ? "spot" : "plain"), "");
        EXPECT_NE(texts[1].find("uniform sampler2D s_tex3"), std::string::npos);
        EXPECT_EQ(texts[1].find("uniform sampler2D s_tex4"), std::string::npos) << "4 textures";
        // Comparing the two truth values checks both ways: the define must be there with specular
        // and absent without it.
        EXPECT_EQ(texts[1].find("#define WATER_SPECULAR 1") != std::string::npos, specular != 0.0f);
    }
}

}  // namespace
