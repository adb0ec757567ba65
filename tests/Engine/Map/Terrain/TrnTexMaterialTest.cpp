// Terrain materials on the recording device: which material each display
// mode, chunk kind, capability word and validation answer gives (the GLES
// word, the Direct3D-9-shaped words with and without programs), program
// variants validated once and never tried again after a refusal, the
// stored materials' programs linking with glslang and reading no texture
// the material lacks, and the shine and light constants on the device.
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrConstant.h"
#include "Engine/Gr/GrCube.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/GrStoredMaterial.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnChunk.h"
#include "Engine/Map/Terrain/TrnTex.h"
#include "Engine/Map/Terrain/TrnTexBlend.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

// Bit 0x200 is clear in this word, although 0x8000, 0x1000000 and 0x2000000 are set. Its cases
// therefore expect neither the program nor the multipass recipe, and no validation command.
constexpr uint32_t kTrnMatGles = 0x07B3C1F1;
// Direct3D-9-shaped words: the programs bit alone (no shader capabilities),
// and with the pixel, constant and vertex shader bits.
constexpr uint32_t kTrnMatDx9Fixed = 0x200;
constexpr uint32_t kTrnMatDx9Full = 0x200 | 0x8000 | 0x1000000 | 0x2000000;

// Kept at file scope because the callback below is a plain function with no way to reach the
// fixture. It hands out this same handle on each call; the fixture creates the cube and closes it
// in TearDown.
HGrTexture s_trnMatCube = nullptr;
HGrTexture TrnMatCube(const Coord3f&) {
    return s_trnMatCube;
}

// The programs of a stored material's "GLSL" chunk by pass: vertex, fragment.
std::vector<std::pair<std::string, std::string>> TrnMatPrograms(HGrMaterial material) {
    uint32_t flags = 0, flip = 0, count = 0;
    const uint32_t* values = nullptr;
    const auto* chunk = static_cast<const uint8_t*>(IGrDeviceCallbacks().ShaderGetBinary(
        GrMaterialGetShaderId(material), GR_MATCHUNK_GLSL, &flags, &flip, &count, &values));
    std::vector<std::pair<std::string, std::string>> passes;
    if (!chunk)
        return passes;
    uint32_t bytes, entries;
    std::memcpy(&bytes, chunk + 4, 4);
    std::memcpy(&entries, chunk + 8, 4);
    size_t pos = 12;
    for (uint32_t i = 0; i < entries; ++i) {
        uint32_t head[3];
        std::memcpy(head, chunk + pos, 12);
        pos += 12;
        // Entries name their pass, so the list grows to the highest index met. An entry for pass 1
        // makes the list two long even before its texts are stored.
        if (passes.size() <= head[0])
            passes.resize(head[0] + 1);
        std::string text(reinterpret_cast<const char*>(chunk + pos), head[2]);
        // A render state entry is stepped over but still counts towards the number of passes. Any
        // kind other than vertex and render states lands in the fragment slot.
        if (head[1] != GR_MATPROG_RENDER_STATES)
            (head[1] == GR_MATPROG_VERTEX ? passes[head[0]].first : passes[head[0]].second) = text;
        // The stored length leaves out the padding, so it is rounded up to find the next entry: a
        // text of 5 bytes takes 8.
        pos += (head[2] + 3) & ~3u;
    }
    // The byte count runs from offset 8, so it includes the entry count word. One entry with a
    // 5-byte text ends at 12 + 12 + 8 = 32 and must be stored as 24. A mismatch means the walk
    // lost its place.
    EXPECT_EQ(pos, size_t(bytes) + 8);
    return passes;
}

// glslang's verdict on a linked pair: empty when it compiles and links.
std::string TrnMatLink(const std::string& vertex, const std::string& fragment) {
    // The process id and the test name keep test processes running side by side out of each
    // other's files.
    const auto dir = std::filesystem::temp_directory_path() /
                     ("vh-trnmat-" + std::to_string(::getpid()) + "-" +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir);
    // Each stream is a temporary, so it is closed and flushed at the end of its statement. The
    // validator, started below, needs both files complete on disk.
    std::ofstream(dir / "pass.vert") << vertex;
    std::ofstream(dir / "pass.frag") << fragment;
    const std::string log = (dir / "log.txt").string();
    const std::string command = std::string(VH_GLSLANG_VALIDATOR) + " -l " +
                                (dir / "pass.vert").string() + " " + (dir / "pass.frag").string() +
                                " > " + log;
    std::string output;
    // The log is read only after a failing exit status. The programs' own text is appended because
    // the directory is removed before returning, and the test's message is then all that remains
    // to look at.
    if (std::system(command.c_str()) != 0) {
        std::ifstream in(log);
        output.assign(std::istreambuf_iterator<char>(in), {});
        output = "glslang failed:\n" + output + "\n" + vertex + "\n" + fragment;
    }
    std::filesystem::remove_all(dir);
    return output;
}

// The highest sampler s_texN a text names, + 1.
uint32_t TrnMatSamplers(const std::string& text) {
    uint32_t count = 0;
    for (uint32_t n = 0; n < 8; ++n)
        if (text.find("s_tex" + std::to_string(n)) != std::string::npos)
            count = n + 1;
    return count;
}

// Holds one terrain with a single chunk at (1, 0) and solid textures standing ready for it. Tests
// set the capability word and the shine, call Make, then compare the recipe it reports with the
// commands the recorder saw. Each test gets new texturing state, so remembered validation answers
// do not pass from one test to the next.
class TrnTexMaterialTest : public CGrRecordedDeviceTest {
protected:
    void SetUp() override {
        CGrRecordedDeviceTest::SetUp();
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);
        MapParams params{0.0f, 0.0f, 6144.0f, 3072.0f, 0, {}};
        m_terrain = TrnCreate(params, 0);
        ASSERT_TRUE(m_terrain);
        m_texturing = TrnTexturingCreate();
        TrnTexBlendHiInit(&m_texturing->tileSet.atlas, 1);
        // The terrain only borrows the texturing here; the fixture keeps its own pointer and
        // destroys it in TearDown.
        m_terrain->texturing = m_texturing;
        m_chunk = TrnChunkGridCreate(&m_terrain->chunks, {1, 0});
        m_chunk->m_zMax = 0.0f;
        m_light = GrTextureCreateSolid(0x80000000);
        m_colour = GrTextureCreateSolid(0xFF806040);
        s_trnMatCube = HandleAs<HGrTexture>(HandleFrom(GrTextureCubeCreateSolid(0xFF00FF00, 0)));
        // The cube callback is shared by the whole process, so the one found here is put back in
        // TearDown.
        m_previousCube = TrnTexGetCubeMapProc();
    }
    void TearDown() override {
        // Restored before the textures are closed, so that the callback cannot hand out a closed
        // cube.
        TrnTexSetCubeMapProc(m_previousCube);
        for (HGrTexture texture : {m_light, m_colour, s_trnMatCube})
            HandleClose(HandleFrom(texture));
        s_trnMatCube = nullptr;
        recorder.ClearResults();
        // Cleared first so that TrnDestroy does not meet a pointer to texturing that is already
        // destroyed.
        m_terrain->texturing = nullptr;
        TrnTexturingDestroy(m_texturing);
        TrnDestroy(m_terrain);
        CGrRecordedDeviceTest::TearDown();
    }
    // Writes the word to every mode, so the result does not depend on which mode the device is in.
    void SetCaps(uint32_t caps) {
        for (uint32_t mode = 0; mode < GR_MODES; ++mode)
            GrDeviceSetModeMetric(m_device, mode, GR_METRIC_CAPS, caps);
    }
    // Switches the terrain's flag, its constants and the cube callback together, so a case without
    // shine has no cube to fall back on and a strength of zero.
    void SetShine(bool on) {
        m_terrain->tex.hasShine = on;
        m_terrain->tex.shine = TrnShine{1.0f, 1000.0f, 512.0f, on ? 0.5f : 0.0f};
        TrnTexSetCubeMapProc(on ? TrnMatCube : nullptr);
    }
    // Sets or clears the tiled bit without touching the chunk's other flags. A tiled chunk is
    // given no colour texture. The caller owns the returned material, and built receives the
    // recipe that was really made, which after a refusal differs from the first one tried.
    HGrMaterial Make(bool tiled, TrnRecipe* built) {
        if (tiled)
            m_chunk->m_flags |= CHUNK_FLAG_TILED;
        else
            m_chunk->m_flags &= ~uint32_t(CHUNK_FLAG_TILED);
        return TrnTexMaterial(m_texturing, m_terrain, m_chunk, tiled ? nullptr : m_colour, m_light,
                              built);
    }
    // Counts the validation commands recorded since the last recorder.Clear(). Each search starts
    // one past the previous hit, and an index at or beyond Count() ends the loop.
    size_t Validations() const {
        size_t n = 0;
        for (size_t i = recorder.Find(DDI_CMD_VALIDATE_MATERIAL); i < recorder.Count();
             i = recorder.Find(DDI_CMD_VALIDATE_MATERIAL, i + 1))
            ++n;
        return n;
    }

    TrnTerrain* m_terrain = nullptr;
    TrnTexturing* m_texturing = nullptr;
    TrnChunk* m_chunk = nullptr;
    HGrTexture m_light = nullptr, m_colour = nullptr;
    TrnCubeMapProc m_previousCube = nullptr;
};

}  // namespace

TEST_F(TrnTexMaterialTest, RecipeByModeKindCapabilitiesAndValidation) {
    constexpr uint32_t OK = DDI_RESULT_OK, NO = DDI_RESULT_NOT_SUPPORTED;
    struct Case {
        const char* what;
        uint32_t caps, mode;
        bool tiled, shine, overlay;
        uint32_t quality, answer;
        TrnRecipe built;
        size_t validations;
    };
    // The counts show how far a refusal falls. Under the full word, a refused regular chunk costs
    // one validation, a refused tiled one two and a refused shiny one three, and all end at
    // TRN_RECIPE_FIXED. That recipe is itself not validated: the fixed-function regular case
    // expects zero.
    const Case cases[] = {
        {"GLES tiled", kTrnMatGles, 0, true, false, false, 2, OK, TRN_RECIPE_STORED, 0},
        {"GLES regular", kTrnMatGles, 0, false, false, false, 2, OK, TRN_RECIPE_STORED, 0},
        {"mode 2 without shine", kTrnMatGles, 2, false, false, false, 2, OK, TRN_RECIPE_STORED, 0},
        {"mode 4", kTrnMatGles, 4, true, false, false, 2, OK, TRN_RECIPE_STORED_GREY, 0},
        {"mode 3", kTrnMatGles, 3, false, false, false, 2, OK, TRN_RECIPE_BLACK, 0},
        {"mode 1", kTrnMatGles, 1, true, false, true, 2, OK, TRN_RECIPE_OVERLAY, 0},
        {"mode 1 without overlay", kTrnMatGles, 1, true, false, false, 2, OK, TRN_RECIPE_STORED, 0},
        {"GLES shiny, quality 3", kTrnMatGles, 0, true, true, false, 3, OK, TRN_RECIPE_SHINY_BUMP,
         0},
        {"GLES shiny, quality 2", kTrnMatGles, 0, false, true, false, 2, OK, TRN_RECIPE_SHINY_PLAIN,
         0},
        {"mode 2 with shine", kTrnMatGles, 2, true, true, false, 3, OK, TRN_RECIPE_BLACK, 0},
        {"no capabilities", 0, 0, true, true, false, 3, OK, TRN_RECIPE_STORED, 0},
        {"fixed-function tiled", kTrnMatDx9Fixed, 0, true, false, false, 2, OK,
         TRN_RECIPE_MULTIPASS, 1},
        {"fixed-function tiled refused", kTrnMatDx9Fixed, 0, true, false, false, 2, NO,
         TRN_RECIPE_FIXED, 1},
        {"fixed-function regular", kTrnMatDx9Fixed, 0, false, false, false, 2, OK, TRN_RECIPE_FIXED,
         0},
        {"fixed-function shiny", kTrnMatDx9Fixed, 0, true, true, false, 3, OK, TRN_RECIPE_MULTIPASS,
         1},
        {"full tiled", kTrnMatDx9Full, 0, true, false, false, 2, OK, TRN_RECIPE_PROGRAM, 1},
        {"full tiled refused", kTrnMatDx9Full, 0, true, false, false, 2, NO, TRN_RECIPE_FIXED, 2},
        {"full regular refused", kTrnMatDx9Full, 0, false, false, false, 2, NO, TRN_RECIPE_FIXED,
         1},
        {"full shiny", kTrnMatDx9Full, 0, false, true, false, 3, OK, TRN_RECIPE_SHINY_BUMP, 1},
        {"full shiny refused", kTrnMatDx9Full, 0, false, true, false, 3, NO, TRN_RECIPE_FIXED, 3},
    };
    HGrTexture overlay = GrTextureCreateSolid(0xFFFF0000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetCaps(c.caps);
        SetShine(c.shine);
        m_terrain->tex.displayMode = c.mode;
        m_terrain->tex.texQuality = c.quality;
        m_texturing->overlay = c.overlay ? overlay : nullptr;
        // Answers are remembered in these words. Without the reset, a refusal in one case would
        // decide the recipe and the validation count of the cases after it.
        for (uint32_t& word : m_texturing->programEnable)
            word = GR_PROGRAM_UNCHECKED;
        // Clearing comes before Make, so that Validations() counts this case's commands alone.
        recorder.Clear();
        recorder.SetResult(DDI_CMD_VALIDATE_MATERIAL, c.answer);
        TrnRecipe built;
        HGrMaterial material = Make(c.tiled, &built);
        EXPECT_EQ(built, c.built);
        EXPECT_EQ(Validations(), c.validations);
        ASSERT_TRUE(material);
        EXPECT_TRUE(GrMaterialIsValid(material));
        HandleClose(HandleFrom(material));
    }
    // The texturing still points at the overlay if the last case used it, so the pointer is
    // dropped before the handle is closed.
    m_texturing->overlay = nullptr;
    HandleClose(HandleFrom(overlay));
}

TEST_F(TrnTexMaterialTest, ProgramVariantIsValidatedOnceAndNeverRetriedAfterARefusal) {
    SetCaps(kTrnMatDx9Full);
    struct Step {
        bool tiled;
        uint32_t answer;
        TrnRecipe built;
        size_t validations;
    };
    // The order matters, since programEnable is deliberately not reset between steps. The second
    // and fourth steps flip the device's answer: if it were asked again, both the recipe and the
    // count would change.
    const Step steps[] = {
        {true, DDI_RESULT_OK, TRN_RECIPE_PROGRAM, 1},
        {true, DDI_RESULT_NOT_SUPPORTED, TRN_RECIPE_PROGRAM, 0},  // validated: not asked again
        {false, DDI_RESULT_NOT_SUPPORTED, TRN_RECIPE_FIXED, 1},   // the regular one is its own
        {false, DDI_RESULT_OK, TRN_RECIPE_FIXED, 0},              // refused: never tried again
    };
    for (const Step& s : steps) {
        recorder.Clear();
        recorder.SetResult(DDI_CMD_VALIDATE_MATERIAL, s.answer);
        TrnRecipe built;
        HGrMaterial material = Make(s.tiled, &built);
        EXPECT_EQ(built, s.built) << s.tiled;
        EXPECT_EQ(Validations(), s.validations) << s.tiled;
        HandleClose(HandleFrom(material));
    }
    EXPECT_EQ(m_texturing->programEnable[TRN_PROGRAM_TILED], GR_PROGRAM_VALIDATED);
    // A refused variant is left at zero, which differs from both the unchecked and the validated
    // state, so it stays off.
    EXPECT_EQ(m_texturing->programEnable[TRN_PROGRAM_REGULAR], 0u);
}

TEST_F(TrnTexMaterialTest, StoredProgramsLinkAndReadOnlyTheirTextures) {
    SetCaps(kTrnMatGles);
    struct Case {
        bool tiled;
        uint32_t mode, variant, quality;
        bool shine;
        size_t passes;
        const char* define;  // a define the fragment text carries
    };
    // Mode 4 materials have two passes and the others one. Variant 1 brings in TRN_DOUBLE, while
    // shine sets TRN_SHINY by quality: 1 at quality 3, and 2 at quality 2.
    for (const Case& c : {
             Case{true, 0, 0, 2, false, 1, "#define TRN_TILED 1"},
             Case{false, 0, 1, 2, false, 1, "#define TRN_DOUBLE 1"},
             Case{true, 0, 1, 2, false, 1, "#define TRN_DOUBLE 1"},
             Case{false, 4, 0, 2, false, 2, nullptr},
             Case{true, 4, 1, 2, false, 2, "#define TRN_DOUBLE 1"},
             Case{true, 0, 0, 3, true, 1, "#define TRN_SHINY 1"},
             Case{false, 0, 0, 3, true, 1, "#define TRN_SHINY 1"},
             Case{true, 0, 0, 2, true, 1, "#define TRN_SHINY 2"},
             Case{false, 0, 0, 2, true, 1, "#define TRN_SHINY 2"},
         }) {
        SCOPED_TRACE(::testing::Message() << "tiled " << c.tiled << " mode " << c.mode
                                          << " variant " << c.variant << " shine " << c.shine);
        m_terrain->tex.displayMode = c.mode;
        m_terrain->tex.materialVariant = c.variant;
        m_terrain->tex.texQuality = c.quality;
        SetShine(c.shine);
        TrnRecipe built;
        HGrMaterial material = Make(c.tiled, &built);
        uint32_t textures = 0;
        const uint32_t* ids = nullptr;
        GrMaterialGetTextureIds(material, &textures, &ids);
        const auto passes = TrnMatPrograms(material);
        // Has to stop the test on a mismatch, because passes[0] is read further down and an absent
        // chunk gives an empty list.
        ASSERT_EQ(passes.size(), c.passes);
        for (const auto& [vertex, fragment] : passes) {
            EXPECT_EQ(TrnMatLink(vertex, fragment), "");
            // With two textures the fragment program may name s_tex0 and s_tex1; naming s_tex2
            // gives 3 and fails.
            EXPECT_LE(TrnMatSamplers(fragment), textures) << fragment;
        }
        if (c.define) {
            // Both texts of the first pass are searched, so the define may stand in either. Later
            // passes are not checked for it.
            const std::string both = passes[0].first + passes[0].second;
            EXPECT_NE(both.find(c.define), std::string::npos) << both;
        }
        HandleClose(HandleFrom(material));
    }
}

TEST_F(TrnTexMaterialTest, ShineAndLightConstantsReachTheDevice) {
    struct Case {
        TrnShine shine;
        float scale, height;  // trnShinyScale.x, trnShinyHeight.x
    };
    for (const Case& c : {
             Case{{2.0f, 100.0f, 512.0f, 0.25f}, 1.0f / 512.0f, -0.005f},
             Case{{1.0f, 0.0f, 0.0f, 1.0f}, 0.0f, 0.0f},  // no division by zero
         }) {
        TrnTexSetShiny(m_terrain, nullptr, c.shine);
        uint32_t count = 0;
        const float* values = nullptr;
        IGrDeviceCallbacks().DeviceGetConstants(IGrDeviceGetDefaultId(), &count, &values);
        // Constants are stored as four floats per index, so component 2 of index 3 is at 14. An
        // index outside the table gives -99, which no expectation uses, so a missing constant
        // fails the comparison instead of reading past the end.
        const auto at = [&](const char* name, uint32_t component) {
            const uint32_t index = GrConstantGetIndex(name);
            return index < count ? values[4 * index + component] : -99.0f;
        };
        EXPECT_FLOAT_EQ(at("trnShinyScale", 3), c.scale);
        EXPECT_FLOAT_EQ(at("trnShinyStrength", 2), c.shine.shinyStrength);
        EXPECT_FLOAT_EQ(at("trnShinyHeight", 0), c.height);
        EXPECT_FLOAT_EQ(at("trnNScale", 0), c.shine.nScale);
        // This value and the trnShinyStep one are the same for both cases, so they do not follow
        // from the TrnShine passed in.
        EXPECT_FLOAT_EQ(at("trnConst0", 0), 1.0f);
        EXPECT_FLOAT_EQ(at("trnShinyStep", 1), 17.857141f);
        EXPECT_EQ(m_texturing->shiny, nullptr) << "no texture named";
        EXPECT_TRUE(m_terrain->tex.hasShine);
    }

    const uint8_t ambient[3] = {0, 51, 255}, diffuse[3] = {255, 255, 255};
    // Colour bytes run blue, green, red, while constants start with red. Ambient red is 255 / 255
    // x 0.5 = 0.5 and green 51 / 255 x 0.5 = 0.1. The sun adds 1 x 2.0 x 0.25 = 0.5, giving 1.0
    // for red and 0.5 for blue.
    TrnTexSetLightConstants(ambient, 0.5f, diffuse, 2.0f, Coord3f{0.0f, 0.0f, 0.25f});
    uint32_t count = 0;
    const float* values = nullptr;
    IGrDeviceCallbacks().DeviceGetConstants(IGrDeviceGetDefaultId(), &count, &values);
    const uint32_t a = GrConstantGetIndex("lightAmbient");
    const uint32_t d = GrConstantGetIndex("lightDiffusePlusAmbient");
    // Both indices are checked before use, since the reads below go straight into the device's
    // table.
    ASSERT_LT(a, count);
    ASSERT_LT(d, count);
    EXPECT_FLOAT_EQ(values[4 * a + 0], 0.5f);
    EXPECT_FLOAT_EQ(values[4 * a + 1], 0.1f);
    EXPECT_FLOAT_EQ(values[4 * d + 0], 1.0f);
    EXPECT_FLOAT_EQ(values[4 * d + 2], 0.5f);
}
