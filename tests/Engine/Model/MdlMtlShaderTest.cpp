// Shader, stage and multipass materials of model material sets on the
// recording device: the order of the translucent builders with the device
// accepting and refusing materials, the built-in materials and the glow
// program by device capabilities, the stage passes, and the projection
// slot of projected effect layers. Expected materials are made with the
// graphics core's own calls: equal requests give one interned material.
#include "Engine/Model/MdlMtlShader.h"

#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Model/MdlEffect.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlMaterial.h"
#include "Engine/Model/MdlMtlSet.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Model/CmetWriter.h"
#include "tests/TestUtil/Model/MdlFakeArchive.h"
#include "tests/TestUtil/Model/UiModelFiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Three different colours keep the base textures apart, so a comparison fails when a builder takes
// a neighbouring layer's texture.
constexpr uint32_t MDL_SHADER_TEST_COLORS[3] = {0xFF112233, 0x80445566, 0xFF778899};
constexpr uint32_t MDL_SHADER_TEST_WAIT = GR_MATERIAL_WAIT_TEXTURES;  // the flags of state 0

// One layer in short form, with path as the index into the fixture's textures: {13, 1} is
// operation 13 on Tex(1), and {13, 1, 0x22} adds texture flags. The defaults let most rows leave
// out the last two fields.
struct MdlShaderTestLayer {
    uint32_t texOp, path, texFlags = 0;
    int32_t texArray = 0;
};

// Owns a hand-filled geometry and the sets and materials made during a test. Tests add layers with
// AddLayered, request sets with Build and compare the results with materials kept by Expect.
// TearDown gives everything back while the geometry and device still exist.
class MdlMtlShaderTest : public CGrRecordedDeviceTest {
protected:
    // The capabilities are set on the recorder before SetUp runs, because the mode set there picks
    // them up. Setting them later in a test body would come after that step.
    explicit MdlMtlShaderTest(uint32_t caps = 0) {
        recorder.caps = caps;
    }
    void SetUp() override {
        CGrRecordedDeviceTest::SetUp();
        GrDeviceSetMode(m_device, GR_MODE_WINDOWED);  // the capabilities are the mode's
        m_geom = std::make_unique<CModelGeom>(u"C:\\art\\glow.mdl");
        // Paths and textures are added in step, so index i names both "t<i>.dds" and the texture
        // of colour i. The digit is made by adding i to '0', which holds for indices up to 9.
        for (uint32_t i = 0; i < 3; ++i) {
            const std::u16string path = u"t" + std::u16string(1, char16_t(u'0' + i)) + u".dds";
            m_geom->m_texturePaths.Add(path.c_str(), unsigned(path.size()));
            m_geom->m_baseTexs.Add(GrTextureCreateSolid(MDL_SHADER_TEST_COLORS[i]));
        }
    }
    // The order matters: releasing a set takes the geometry, so the sets go first, and the base
    // class comes last because the handles closed here belong to its device. The lighting mode
    // outlives a fixture, so it goes back to 0 for the next test.
    void TearDown() override {
        for (MdlMtlSet* set : m_held)
            MdlTexReleaseMaterialSet(m_geom.get(), set);
        m_held.clear();
        MdlTexPurgeUnusedSets();
        m_geom.reset();
        for (HGrMaterial material : m_expected)
            HandleClose(HandleFrom(material));
        MdlTexShutdown();
        ModelSetLightingMode(0);
        CGrRecordedDeviceTest::TearDown();
    }

    void AddLayered(uint32_t sortOrder, uint32_t pixelShaderId,
                    const std::vector<MdlShaderTestLayer>& layers) {
        // The last field is the index of the material's first layer, read from the layer count
        // before the loop below appends anything. With one two-layer material already present it
        // is 2. Adding the layers first would make the material point past its own rows.
        m_geom->m_layeredMtls.Add({0, 0, uint32_t(layers.size()), sortOrder, 0, 0, pixelShaderId,
                                   m_geom->m_layers.Count()});
        for (const MdlShaderTestLayer& l : layers)
            m_geom->m_layers.Add({l.texFlags, l.texArray, 0, l.texOp, l.path, 6});
    }
    // Requests a set without blit textures and keeps it for release. A caller that passes no state
    // pointer still gives the builder somewhere to write, the local scratch word.
    MdlMtlSet* Build(uint32_t key, uint32_t texAnimCount = 0, uint32_t* state = nullptr) {
        const HGrTexture none[MDLTEX_BLIT_IDS] = {};
        uint32_t scratch = 0;
        MdlMtlSet* set = nullptr;
        MdlTexBuildMaterialSet(m_geom.get(), key, none, texAnimCount, &set,
                               state ? state : &scratch);
        // One entry goes in for each request, so the releases match the requests one to one.
        m_held.push_back(set);
        return set;
    }
    // Drops every set, so that the next request builds anew.
    void DropSets() {
        // Releasing alone leaves a set to the purge below, and it is the purge that removes it.
        // Pointers from earlier Build calls must not be used afterwards, and clearing the list
        // keeps TearDown from releasing the same sets again.
        for (MdlMtlSet* set : m_held)
            MdlTexReleaseMaterialSet(m_geom.get(), set);
        m_held.clear();
        MdlTexPurgeUnusedSets();
    }
    HGrTexture Tex(uint32_t i) const {
        return m_geom->m_baseTexs[i];
    }
    // Keeps an expected material until the end of the test.
    HGrMaterial Expect(HGrMaterial material) {
        // Without this check, a failed expected material and a failed built one could compare
        // equal in Same and hide both failures.
        EXPECT_NE(material, nullptr);
        m_expected.push_back(material);
        return material;
    }
    // The three lists run in parallel and only the texture count is passed on, so ops and texFlags
    // need at least as many entries as textures. The texture array and transform entries are 0
    // throughout.
    HGrMaterial Layered(std::vector<HGrTexture> textures, std::vector<uint32_t> ops,
                        std::vector<uint32_t> texFlags, uint32_t flags, uint32_t sortOrder) {
        const std::vector<int32_t> texArray(textures.size(), 0);
        const std::vector<uint32_t> transforms(textures.size(), 0);
        return Expect(GrMaterialCreate(uint32_t(textures.size()), textures.data(), ops.data(),
                                       texFlags.data(), texArray.data(), transforms.data(), flags,
                                       sortOrder));
    }
    // A multipass material from stage rows {texture, args, colour, alpha,
    // texFlags, texArray}, passes given by their buffer ops and sizes.
    struct StageRow {
        HGrTexture texture;
        uint32_t args, colour, alpha, texFlags;
        int32_t texArray;
    };
    // Turns the rows into the parallel columns the graphics core takes. The sizes give the stages
    // of each pass and must add up to the row count: {1, 2, 2} splits five rows into passes of
    // one, two and two.
    HGrMaterial Multipass(std::vector<uint32_t> bufferOps, std::vector<uint32_t> sizes,
                          const std::vector<StageRow>& rows, uint32_t flags, uint32_t sortOrder) {
        std::vector<uint32_t> args, colour, alpha, texFlags, transform;
        std::vector<HGrTexture> textures;
        std::vector<int32_t> texArray;
        for (const StageRow& r : rows) {
            textures.push_back(r.texture);
            args.push_back(r.args);
            colour.push_back(r.colour);
            alpha.push_back(r.alpha);
            texFlags.push_back(r.texFlags);
            texArray.push_back(r.texArray);
            transform.push_back(0);
        }
        return Expect(GrMaterialCreateMultipass(
            uint32_t(bufferOps.size()), bufferOps.data(), sizes.data(), uint32_t(rows.size()),
            args.data(), textures.data(), colour.data(), alpha.data(), texFlags.data(),
            texArray.data(), transform.data(), flags, sortOrder));
    }
    HGrMaterial Builtin(uint32_t builtin, uint32_t mode, uint32_t count, uint32_t flags) {
        const uint8_t* bytes = nullptr;
        uint32_t size = 0;
        EXPECT_TRUE(MdlTexBuiltinMaterialBytes(builtin, mode, &bytes, &size));
        // All three textures are handed over, but count limits how many are used: 2 takes Tex(0)
        // and Tex(1).
        const HGrTexture textures[3] = {Tex(0), Tex(1), Tex(2)};
        return Expect(GrMaterialCreateFromMemory(size, bytes, count, textures, 0, nullptr, flags));
    }
    // Compares the materials behind the handles, since two requests for one interned material are
    // closed separately and need not share a handle value.
    static bool Same(HGrMaterial a, HGrMaterial b) {
        return IGrMaterialFromHandle(a) == IGrMaterialFromHandle(b);
    }

    std::unique_ptr<CModelGeom> m_geom;
    std::vector<MdlMtlSet*> m_held;
    std::vector<HGrMaterial> m_expected;
    CLogCapture m_log;
};

// Pixel shaders without programs: here a two-layer shader material takes a built-in material,
// where the fixture below gets the glow program.
class MdlMtlShaderPixelTest : public MdlMtlShaderTest {
protected:
    MdlMtlShaderPixelTest() : MdlMtlShaderTest(MDLTEX_CAPS_PIXEL_SHADERS) {}
};

class MdlMtlShaderProgramTest : public MdlMtlShaderTest {
protected:
    MdlMtlShaderProgramTest()
        : MdlMtlShaderTest(MDLTEX_CAPS_PIXEL_SHADERS | MDLTEX_CAPS_PROGRAMS) {}
};

TEST_F(MdlMtlShaderPixelTest, TranslucentBuildersInOrderWhileTheDeviceAccepts) {
    // 0: a shader material; 1: a blending first layer under a doubling
    // modulate (multipass); 2: a load under a detail layer (texOp 5) that
    // doubles; 3: layers that take no effects.
    AddLayered(0, 1, {{0, 0}, {13, 1}});
    // Without a shader id the same two operations become one pass of two stages. The layer's 0x22
    // flags are 0 in the expected stage row, but they stay in the plain layers expected once the
    // device refuses.
    AddLayered(0, 0, {{0, 0}, {13, 1, 0x22}});
    AddLayered(0, 0, {{0, 0}, {5, 1, 0x22}});
    AddLayered(0, 0, {{3, 0}, {3, 1}});
    const uint32_t w = MDL_SHADER_TEST_WAIT;
    MdlMtlSet* set = Build(MDLTEX_KEY_TRANSLUCENT);
    EXPECT_TRUE(Same(set->mtls[0], Builtin(MDLTEX_BUILTIN_DETAIL_ALPHA, 0, 2, w)));
    EXPECT_TRUE(Same(
        set->mtls[1],
        Multipass({7}, {2}, {{Tex(0), 0x621, 13, 13, 0, 0}, {Tex(1), 1, 13, 16, 0, 0}}, w, 11)));
    // The detail layer's texture takes the first stage and the base texture the second, the
    // reverse of the layer order.
    EXPECT_TRUE(
        Same(set->mtls[2],
             Multipass({7}, {2}, {{Tex(1), 0xC03, 13, 0, 0, 0}, {Tex(0), 9, 19, 0, 0, 0}}, w, 11)));
    // Both layers change: operation 3 becomes 4, flags 0 become 0x12, and the sort order rises
    // from 0 to 11.
    EXPECT_TRUE(Same(set->mtls[3], Layered({Tex(0), Tex(1)}, {4, 4}, {0x12, 0x12}, w, 11)));

    // The device refuses: every material but the last falls through to its
    // layers as they are.
    DropSets();
    // Set only after the old sets are dropped, so the build below has to ask the device again. The
    // result stays in force to the end of the test, so the plain expected materials are made on
    // the refusing device too.
    recorder.SetResult(DDI_CMD_VALIDATE_MATERIAL, DDI_RESULT_FAILED);
    set = Build(MDLTEX_KEY_TRANSLUCENT);
    EXPECT_TRUE(Same(set->mtls[0], Layered({Tex(0), Tex(1)}, {0, 13}, {0, 0}, w, 0)));
    EXPECT_TRUE(Same(set->mtls[1], Layered({Tex(0), Tex(1)}, {0, 13}, {0, 0x22}, w, 0)));
    EXPECT_TRUE(Same(set->mtls[2], Layered({Tex(0), Tex(1)}, {0, 5}, {0, 0x22}, w, 0)));
    EXPECT_TRUE(Same(set->mtls[3], Layered({Tex(0), Tex(1)}, {4, 4}, {0x12, 0x12}, w, 11)));
    // Falling through is an ordinary outcome: neither build may log a line.
    EXPECT_TRUE(m_log.DrainText().empty());
}

TEST_F(MdlMtlShaderPixelTest, BuiltinMaterialsAndImpostorStages) {
    // Lighting mode 1: the opaque two-texture material, the tinted
    // three-texture one; the impostor variant of the first has three
    // layers, which no built-in material draws: texture stages.
    ModelSetLightingMode(1);
    // The sort orders differ on purpose: 2 leads to the opaque built-in material and 0 with three
    // layers to the tinted one.
    AddLayered(2, 1, {{0, 0}, {13, 1}});
    AddLayered(0, 2, {{0, 0}, {13, 1}, {14, 2}});
    const uint32_t w = MDL_SHADER_TEST_WAIT;
    MdlMtlSet* set = Build(MDLTEX_KEY_NONE);
    EXPECT_TRUE(Same(set->mtls[0], Builtin(MDLTEX_BUILTIN_DETAIL, 1, 2, w)));
    EXPECT_TRUE(Same(set->mtls[1], Builtin(MDLTEX_BUILTIN_DETAIL_TINT, 1, 3, w)));

    MdlMtlSet* impostor = Build(MDLTEX_KEY_IMPOSTOR);
    const HGrTexture clear = MdlTexSolidTexture(MDLTEX_SOLID_CLEAR);
    // One stage, then two, as in the three-layer case of StagePassesByLayerCount, with the clear
    // texture in the third layer's place. Tex(0) appears in no stage.
    EXPECT_TRUE(Same(impostor->mtls[0], Multipass({0, 1}, {1, 2},
                                                  {{Tex(1), 0xC03, 14, 14, 0, 0},
                                                   {clear, 3, 0, 16, 0x80000, -1},
                                                   {Tex(1), 2, 16, 14, 0x80000, 0}},
                                                  w | 0x10, 2)));
}

TEST_F(MdlMtlShaderTest, StagePassesByLayerCount) {
    const HGrTexture textures[5] = {Tex(0), Tex(1), Tex(2), Tex(0), Tex(1)};
    const uint32_t ops[5] = {0, 13, 3, 7, 13}, texFlags[5] = {0, 0x1, 0x2, 0x1, 0};
    // The values 5 and 7 sit on the first and fifth layers, which no expected stage draws. The
    // layers between carry 0, 1 and 2, a dense run, so a stage that took a wrong layer would show
    // up in the comparison.
    const int32_t texArray[5] = {5, 0, 1, 2, 7};
    const uint32_t transforms[5] = {};
    // The result points into the arrays above, so they must outlive it. A smaller count simply
    // uses the first entries of the same arrays.
    const auto layers = [&](uint32_t count) {
        return MdlShaderLayers{count, textures, ops, texFlags, texArray, transforms};
    };
    // A single layer leaves nothing to draw in stages: the first layer's texture is in none of the
    // rows below. The Tex(0) in the five-layer case is the fourth layer.
    EXPECT_EQ(MdlTexCreateStageMaterial(layers(1), 0, 2, 0, false), nullptr);
    struct Case {
        uint32_t count, sortOrder, effectFlags;
        HGrMaterial expected;
    };
    // Rows of later passes add 0x80000 to the layer's own flags, so 0x2 becomes 0x80002, and each
    // later pass ends with the second layer's texture again. With five layers, the 0x303 arguments
    // move from the second pass to the third.
    const Case cases[] = {
        {2, 2, 0, Multipass({0}, {1}, {{Tex(1), 0x603, 14, 14, 0x1, 0}}, 0, 2)},
        {3, 11, 1,
         Multipass({7, 4}, {1, 2},
                   {{Tex(1), 0xC03, 13, 14, 0x1, 0},
                    {Tex(2), 0x303, 13, 16, 0x80002, 1},
                    {Tex(1), 2, 16, 14, 0x80001, 0}},
                   0, 11)},
        // Four and more: the mark goes to the last pass, the fifth layer is
        // not drawn.
        {5, 11, 1,
         Multipass({7, 4, 7}, {1, 2, 2},
                   {{Tex(1), 0xC03, 13, 14, 0x1, 0},
                    {Tex(2), 3, 0, 16, 0x80002, 1},
                    {Tex(1), 2, 16, 14, 0x80001, 0},
                    {Tex(0), 0x303, 13, 21, 0x80001, 2},
                    {Tex(1), 2, 16, 14, 0x80001, 0}},
                   0, 11)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        HGrMaterial made =
            MdlTexCreateStageMaterial(layers(c.count), 0, c.sortOrder, c.effectFlags, false);
        ASSERT_NE(made, nullptr);
        EXPECT_TRUE(Same(made, c.expected));
        // This handle is separate from the expected one, which TearDown closes.
        HandleClose(HandleFrom(made));
    }
    // Stages over coordinate sets with a gap (set 1 without set 0) are not
    // made: the graphics core takes dense sets only.
    const int32_t gap[2] = {0, 1};
    EXPECT_EQ(
        MdlTexCreateStageMaterial({2, textures, ops, texFlags, gap, transforms}, 0, 2, 0, false),
        nullptr);
    // Without a pixel shader capability the shader builder goes to stages.
    HGrMaterial made = MdlTexCreateShaderMaterial(layers(2), 0, 2, 0, false);
    EXPECT_TRUE(Same(made, cases[0].expected));
    HandleClose(HandleFrom(made));
}

TEST_F(MdlMtlShaderProgramTest, TwoLayersTakeTheGlowProgram) {
    AddLayered(2, 1, {{0, 0}, {13, 1}});
    const uint32_t w = MDL_SHADER_TEST_WAIT;
    MdlMtlSet* set = Build(MDLTEX_KEY_NONE);
    MdlMtlSet* translucent = Build(MDLTEX_KEY_TRANSLUCENT);
    ASSERT_NE(MdlTexGlowProgram(), nullptr);
    const HGrTexture textures[2] = {Tex(0), Tex(1)};
    // The material has one pass, so count, like the program and the blend below, is passed by
    // address as an array of one.
    const uint32_t texFlags[2] = {}, transforms[2] = {}, count = 2;
    const int32_t texArray[2] = {0, 0};
    const HGrMaterialProgram program = MdlTexGlowProgram();
    // The same layers are checked under both keys: the opaque set uses blend 0 and keeps sort
    // order 2, while the translucent one uses blend 7 and moves to 15.
    for (const auto& [made, blend, sortOrder] :
         {std::tuple{set->mtls[0], 0u, 2u}, std::tuple{translucent->mtls[0], 7u, 15u}}) {
        SCOPED_TRACE(sortOrder);
        EXPECT_TRUE(Same(made, Expect(GrMaterialCreateWithProgram(
                                   1, &program, nullptr, &count, textures, texFlags, texArray,
                                   transforms, &blend, w | 0x1800000, sortOrder))));
    }
}

// Runs without device capabilities: reading the built-in bytes does not depend on them.
TEST_F(MdlMtlShaderTest, BuiltinBytesCarryTheirPrograms) {
    struct Case {
        uint32_t builtin, mode, textures, sortOrder;
    };
    for (const Case& c :
         {Case{MDLTEX_BUILTIN_DETAIL, 0, 2, 2}, Case{MDLTEX_BUILTIN_DETAIL, 1, 2, 2},
          Case{MDLTEX_BUILTIN_DETAIL_ALPHA, 0, 2, 11}, Case{MDLTEX_BUILTIN_DETAIL_ALPHA, 1, 2, 11},
          Case{MDLTEX_BUILTIN_DETAIL_TINT, 1, 3, 11}}) {
        // The mode is 0 or 1, so doubling the material index gives each pair its own number in a
        // failure message.
        SCOPED_TRACE(c.builtin * 2 + c.mode);
        const uint8_t* bytes = nullptr;
        uint32_t size = 0;
        ASSERT_TRUE(MdlTexBuiltinMaterialBytes(c.builtin, c.mode, &bytes, &size));
        GrMatHeader header;
        ASSERT_EQ(GrMatFileReadHeader(bytes, size, &header), uint32_t(GR_MATHDR_OK));
        EXPECT_EQ(header.textureCount, c.textures);
        EXPECT_EQ(header.sortOrder, c.sortOrder);
        GrMatLayers layers;
        // Null is the success result here, unlike the calls around it.
        EXPECT_EQ(GrMatFileReadLayers(bytes, size, &layers), nullptr);
        EXPECT_EQ(layers.count, c.textures);
        const char* text = nullptr;
        uint32_t chars = 0;
        ASSERT_TRUE(GrMatFileFindProgram(bytes, size, 0, GR_MATPROG_FRAGMENT, &text, &chars));
        // The text comes as a pointer and a length, so the string is built from both and does not
        // rely on a terminator.
        EXPECT_EQ(std::string(text, chars), MdlTexBuiltinFragmentText(c.builtin, c.mode));
        ASSERT_TRUE(GrMatFileFindProgram(bytes, size, 0, GR_MATPROG_VERTEX, &text, &chars));
        EXPECT_EQ(std::string(text, chars), MdlTexBuiltinVertexText());
    }
    const uint8_t* bytes = nullptr;
    uint32_t size = 0;
    // The tinted material exists for mode 1 only, and MDLTEX_BUILTINS is not a valid material
    // index.
    EXPECT_FALSE(MdlTexBuiltinMaterialBytes(MDLTEX_BUILTIN_DETAIL_TINT, 0, &bytes, &size));
    EXPECT_FALSE(MdlTexBuiltinMaterialBytes(MDLTEX_BUILTINS, 1, &bytes, &size));
    // The glow program declares its constants in their order.
    const std::string glow = MdlTexGlowProgramText();
    size_t at = 0;
    for (const char* name : MDLTEX_GLOW_CONSTANTS) {
        // The search starts from the beginning for each name, so a constant declared too early
        // gives a position below the previous one and fails the comparison. Starting at 0 also
        // means some text must precede the first declaration.
        const size_t next = glow.find("uniform vec4 " + std::string(name) + ";");
        ASSERT_NE(next, std::string::npos) << name;
        EXPECT_GT(next, at) << name;
        at = next;
    }
}

// A projected effect layer reads the slot the model stores its projection
// in: after the texture animations, one further on when the geometry
// reserves the identity slot there.
TEST_F(MdlMtlShaderTest, ProjectedLayersReadTheProjectionSlot) {
    CUiModelArchive archive;
    CMdlFakeArchive files;
    CmetWriter::File f;
    // This key has to match the one passed to Build below, or the effect layer would not be
    // chosen.
    f.keys = {0x40};
    // Operation code 6 (modulate), the effect texture, file flag 0x40 (a
    // texture transform).
    f.layered = {{0x2, {CmetWriter::Layer{6, 1, 0, 0x40, 0}}}};
    f.binary = {{}};
    f.textureIds = {0x4000};
    files.PutPath(u"projected.cmet", CmetWriter::Write(f).out);
    ModelEffectsLoad(0, u"projected.cmet");
    ASSERT_TRUE(MdlTexEffectTableHasData(MdlTexEffectTable(true)));
    m_geom->m_geometryFlags |= MODEL_GEOMETRY_FLAG_STANDALONE;
    AddLayered(0, 0, {{0, 0}});

    uint32_t state = 0;
    m_geom->m_geometryFlags |= MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM;
    // Three animations fill slots 0 to 2, the reserved identity takes 3, and the projection lands
    // in 4.
    EXPECT_EQ(MdlTexProjectionSlot(m_geom.get(), 3), 4u);
    // The set owns its material, so a duplicate handle is kept to compare against after DropSets.
    HGrMaterial reserved =
        Expect(HandleAs<HGrMaterial>(HandleDuplicate(HandleFrom(Build(0x40, 3, &state)->mtls[0]))));
    EXPECT_EQ(state & MDL_STATE_PROJECTED_EFFECT, MDL_STATE_PROJECTED_EFFECT);
    DropSets();
    m_geom->m_geometryFlags &= ~uint32_t(MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM);
    EXPECT_EQ(MdlTexProjectionSlot(m_geom.get(), 3), 3u);
    // Four animations without the reserve also lead to slot 4, so the material must be the same
    // one.
    EXPECT_TRUE(Same(Build(0x40, 4)->mtls[0], reserved));
    DropSets();
    // With three animations and no reserve the slot is 3. The different material shows that the
    // slot really is part of what gets built.
    EXPECT_FALSE(Same(Build(0x40, 3)->mtls[0], reserved));
    m_log.DrainText();
}

}  // namespace
