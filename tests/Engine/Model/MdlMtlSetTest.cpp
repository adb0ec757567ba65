// Model material sets on the recording device: sharing and ageing, the
// state flags a set hands over, the texture of a layer, effect keys without
// an effect table, the special keys and the fallback for refused creations.
#include "Engine/Model/MdlMtlSet.h"

#include "Base/Rtl/Exe/File.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTextureInt.h"
#include "Engine/Model/MdlEffect.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Model/MdlMaterial.h"
#include "tests/TestUtil/Gr/GrDeviceFixture.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Model/CmetWriter.h"
#include "tests/TestUtil/Model/MdlFakeArchive.h"
#include "tests/TestUtil/Model/UiModelFiles.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t BASE_COLORS[2] = {0xFF112233, 0xFF445566};

class MdlMtlSetTest : public CGrRecordedDeviceTest {
protected:
    void SetUp() override {
        CGrRecordedDeviceTest::SetUp();
        m_geom = std::make_unique<CModelGeom>(u"C:\\art\\ogre.mdl");
        for (uint32_t i = 0; i < 2; ++i) {
            const std::u16string path = u"tex" + std::u16string(1, char16_t(u'0' + i)) + u".dds";
            m_geom->m_texturePaths.Add(path.c_str(), unsigned(path.size()));
            m_geom->m_baseTexs.Add(GrTextureCreateSolid(BASE_COLORS[i]));
        }
    }
    void TearDown() override {
        for (MdlMtlSet* set : m_held)
            MdlTexReleaseMaterialSet(m_geom.get(), set);
        m_geom.reset();
        for (HGrTexture texture : m_textures)
            HandleClose(HandleFrom(texture));
        MdlTexShutdown();
        ModelSetLightingMode(0);
        CGrRecordedDeviceTest::TearDown();
    }

    // A layered material of the given layers (texOp, texPathIndex, texBlitId).
    struct Layer {
        uint32_t texOp, path, blit, texFlags = 0;
    };
    void AddLayered(uint32_t sortOrder, const std::vector<Layer>& layers) {
        m_geom->m_layeredMtls.Add(
            {0, 0, uint32_t(layers.size()), sortOrder, 0, 0, 0, m_geom->m_layers.Count()});
        for (const Layer& l : layers)
            m_geom->m_layers.Add({l.texFlags, 0, 0, l.texOp, l.path, l.blit});
    }
    MdlMtlSet* Build(uint32_t key, uint32_t* state, const HGrTexture* blits = nullptr) {
        const HGrTexture none[MDLTEX_BLIT_IDS] = {};
        MdlMtlSet* set = nullptr;
        MdlTexBuildMaterialSet(m_geom.get(), key, blits ? blits : none, 0, &set, state);
        m_held.push_back(set);
        return set;
    }
    void Release(MdlMtlSet* set) {
        MdlTexReleaseMaterialSet(m_geom.get(), set);
        m_held.erase(std::find(m_held.begin(), m_held.end(), set));
    }
    unsigned SetCount() const {
        unsigned n = 0;
        for (MdlMtlSet* set : m_geom->m_mtlSets)
            n += set != nullptr;
        return n;
    }
    static uint32_t TextureId(HGrTexture texture) {
        return IGrTextureFromHandle(HandleFrom(texture))->m_data->m_id;
    }
    static std::vector<uint32_t> TextureIds(HGrMaterial material) {
        uint32_t count = 0;
        const uint32_t* ids = nullptr;
        GrMaterialGetTextureIds(material, &count, &ids);
        return std::vector<uint32_t>(ids, ids + count);
    }
    static bool Same(HGrMaterial a, HGrMaterial b) {
        return IGrMaterialFromHandle(a) == IGrMaterialFromHandle(b);
    }

    std::unique_ptr<CModelGeom> m_geom;
    std::vector<MdlMtlSet*> m_held;
    std::vector<HGrTexture> m_textures;
    CLogCapture m_log;
};

TEST_F(MdlMtlSetTest, SetsAreSharedAndAgedOnTheMaterialClock) {
    AddLayered(0, {{0, 0, 2}});
    HGrTexture blits[MDLTEX_BLIT_IDS] = {};
    uint32_t state = 0;
    MdlMtlSet* first = Build(0, &state);
    EXPECT_EQ(Build(0, &state), first);
    EXPECT_EQ(first->refCount, 2u);
    // Another blit texture, another set; the first stays with its users.
    blits[2] = m_textures.emplace_back(GrTextureCreateSolid(0xFF0000FF));
    MdlMtlSet* other = Build(0, &state, blits);
    EXPECT_NE(other, first);
    EXPECT_EQ(first->refCount, 2u);
    EXPECT_EQ(TextureIds(other->mtls[0]), std::vector<uint32_t>{TextureId(blits[2])});
    // Other creation flags, another set.
    uint32_t noWait = MDL_STATE_NO_TEXTURE_WAIT;
    EXPECT_NE(Build(0, &noWait), first);

    Release(first);
    Release(first);
    EXPECT_EQ(first->refCount, 0u);
    MdlTexAdvanceTime(MDLTEX_UNUSED_TICKS - 1);
    EXPECT_EQ(Build(0, &state), first);  // still findable, and in use again
    Release(first);
    MdlTexAdvanceTime(MDLTEX_UNUSED_TICKS - 1);
    EXPECT_EQ(SetCount(), 3u);
    MdlTexAdvanceTime(1);
    EXPECT_EQ(SetCount(), 2u);
    // A clock driven negative is reset and purges every unused set.
    Release(other);
    MdlTexAdvanceTime(-10 * MDLTEX_UNUSED_TICKS);
    EXPECT_EQ(SetCount(), 1u);
}

TEST_F(MdlMtlSetTest, ReplacingASetSwapsItsModelFlags) {
    AddLayered(0, {{0, 0, 6}});
    uint32_t state = 0x4;
    const HGrTexture none[MDLTEX_BLIT_IDS] = {};
    MdlMtlSet* slot = nullptr;
    MdlTexBuildMaterialSet(m_geom.get(), MDLTEX_KEY_TRANSLUCENT, none, 0, &slot, &state);
    EXPECT_EQ(state, 0x4 | MDL_STATE_TRANSLUCENT_SET);
    MdlMtlSet* translucent = slot;
    MdlTexBuildMaterialSet(m_geom.get(), MDLTEX_KEY_NONE, none, 0, &slot, &state);
    EXPECT_EQ(state, 0x4u);
    EXPECT_EQ(translucent->refCount, 0u);  // the slot's old set was released
    m_held.push_back(slot);
}

TEST_F(MdlMtlSetTest, TextureOfALayer) {
    // Blit id 1 with a texture, blit id 3 without (path texture), a path
    // index past the paths (missing texture), a fixed layer.
    AddLayered(0, {{0, 0, 1}, {13, 1, 3}, {13, 9, 6}, {13, 1, 6}});
    HGrTexture blits[MDLTEX_BLIT_IDS] = {};
    blits[1] = m_textures.emplace_back(GrTextureCreateSolid(0xFF0000FF));
    uint32_t state = 0;
    MdlMtlSet* set = Build(0, &state, blits);
    const std::vector<uint32_t> expected = {TextureId(blits[1]), TextureId(m_geom->m_baseTexs[1]),
                                            TextureId(MdlTexSolidTexture(MDLTEX_SOLID_MISSING)),
                                            TextureId(m_geom->m_baseTexs[1])};
    EXPECT_EQ(TextureIds(set->mtls[0]), expected);
    EXPECT_EQ(GrMaterialGetCreationFlags(set->mtls[0]) & GR_MATERIAL_WAIT_TEXTURES,
              GR_MATERIAL_WAIT_TEXTURES);
}

TEST_F(MdlMtlSetTest, EffectKeysWithoutAnEffectTable) {
    // Sort order 11 and a first texOp of 3 take no effects and are built as
    // they are; the others find no effect and get the fallback material.
    AddLayered(MDLTEX_NO_EFFECT_SORT_ORDER, {{7, 0, 6}});
    AddLayered(0, {{3, 0, 6}});
    AddLayered(0, {{0, 1, 6}});
    uint32_t state = 0;
    MdlMtlSet* set = Build(0x0507, &state);
    EXPECT_FALSE(Same(set->mtls[0], MdlTexFallbackMaterial()));
    EXPECT_FALSE(Same(set->mtls[1], MdlTexFallbackMaterial()));
    EXPECT_TRUE(Same(set->mtls[2], MdlTexFallbackMaterial()));
    EXPECT_EQ(m_log.DrainText(), std::vector<std::u16string>{u"no effect found for 0x507"});
}

TEST_F(MdlMtlSetTest, FlatViewAndLightingCopy) {
    AddLayered(0, {{0, 0, 6, 0x22}});
    uint32_t state = 0;
    MdlMtlSet* flat = Build(MDLTEX_KEY_FLAT_VIEW, &state);
    EXPECT_TRUE(Same(flat->mtls[0], MdlTexFlatMaterial()));
    MdlMtlSet* plain = Build(0, &state);
    EXPECT_EQ(GrMaterialGetCreationFlags(plain->mtls[0]) & 0x2000, 0u);
    // A change of lighting mode purges the unused sets, so the next request
    // builds its materials anew.
    Release(plain);
    ModelSetLightingMode(1);
    EXPECT_EQ(SetCount(), 1u);
    EXPECT_EQ(GrMaterialGetCreationFlags(Build(0, &state)->mtls[0]) & 0x2000, 0x2000u);
}

TEST_F(MdlMtlSetTest, RefusedMaterialsGetTheFallbackWithOneLine) {
    // Two binary materials naming a material file the geometry lacks, and a
    // layered one whose layers run past the layer table.
    m_geom->m_binaryMtls.Add({0, 0, 4, 0, 0, 0, 0, 0, 0});
    m_geom->m_binaryMtls.Add({0, 0, 5, 0, 0, 0, 0, 0, 0});
    m_geom->m_layeredMtls.Add({0, 0, 3, 0, 0, 0, 0, 0});
    uint32_t state = 0;
    MdlMtlSet* set = Build(0, &state);
    ASSERT_EQ(set->mtls.Count(), 3u);
    for (HGrMaterial material : set->mtls)
        EXPECT_TRUE(Same(material, MdlTexFallbackMaterial()));
    EXPECT_EQ(m_log.DrainText(),
              std::vector<std::u16string>{u"MdlTex: material 0 of 'C:\\art\\ogre.mdl' cannot be "
                                          u"created for key 0x0; fallback used"});
}

// The effects file's sample (CmetWriter::Sample) loaded as table B, and a
// geometry loaded from a path that uses it. The sample's textures are
// archive files that do not exist: the graphics core gives their handles
// all the same.
class MdlEffectSetTest : public MdlMtlSetTest {
protected:
    void SetUp() override {
        MdlMtlSetTest::SetUp();
        m_files.PutPath(u"effects.cmet", CmetWriter::Write(CmetWriter::Sample()).out);
        ModelEffectsLoad(0, u"effects.cmet");
        ASSERT_TRUE(MdlTexEffectTableHasData(MdlTexEffectTable(true)));
        m_geom->m_geometryFlags |= MODEL_GEOMETRY_FLAG_STANDALONE;
        m_log.DrainText();
    }
    std::vector<std::u16string> LogLinesWith(const char16_t* text) {
        std::vector<std::u16string> out;
        for (const std::u16string& line : m_log.DrainText())
            if (line.find(text) != std::u16string::npos)
                out.push_back(line);
        return out;
    }
    CUiModelArchive m_archive;  // where the effect textures are looked for
    CMdlFakeArchive m_files;
};

TEST_F(MdlEffectSetTest, EffectLayersMergeUpToSixteen) {
    // Key 0x10 adds a colour layer (operation 6 after the fix-up) and an
    // effect-texture layer (operation 0) and takes its colour from
    // parameter 0; key 0x20 adds nothing but is found.
    const MdlEffectTable* table = MdlTexEffectTable(true);
    struct Case {
        uint32_t before, after;
    };
    for (const Case& c : {Case{1, 3}, Case{14, 16}, Case{15, 16}}) {
        SCOPED_TRACE(c.before);
        HGrTexture textures[MDLTEX_MAX_LAYERS] = {};
        uint32_t op[MDLTEX_MAX_LAYERS] = {}, flags[MDLTEX_MAX_LAYERS] = {};
        uint32_t transform[MDLTEX_MAX_LAYERS] = {};
        int32_t texArray[MDLTEX_MAX_LAYERS] = {};
        MdlEffectLayers layers{c.before, textures, op, flags, texArray, transform};
        uint32_t modelFlags = 0;
        EXPECT_NE(MdlTexMergeEffectLayers(table, 0x10, 7, &layers, &modelFlags), nullptr);
        EXPECT_EQ(layers.count, c.after);
        EXPECT_EQ(modelFlags, MDL_STATE_PARAM_COLOR);
        EXPECT_EQ(textures[c.before], table->colors[0]);
        EXPECT_EQ(op[c.before], 6u);
        EXPECT_EQ(texArray[c.before], -1);
        EXPECT_EQ(transform[c.before], 0u);  // the entry is not projected
        if (c.after == c.before + 2) {
            EXPECT_EQ(textures[c.before + 1], table->textures[1]);
        }
    }
    HGrTexture textures[MDLTEX_MAX_LAYERS] = {};
    uint32_t words[3][MDLTEX_MAX_LAYERS] = {};
    int32_t texArray[MDLTEX_MAX_LAYERS] = {};
    MdlEffectLayers layers{1, textures, words[0], words[1], texArray, words[2]};
    uint32_t modelFlags = 0;
    EXPECT_NE(MdlTexMergeEffectLayers(table, 0x20, 7, &layers, &modelFlags), nullptr);
    EXPECT_EQ(layers.count, 1u);
    EXPECT_EQ(MdlTexMergeEffectLayers(table, 0x30, 7, &layers, &modelFlags), nullptr);

    // In a set: the effect's state bit reaches the model.
    AddLayered(0, {{0, 0, 6}});
    uint32_t state = 0;
    MdlMtlSet* set = Build(0x10, &state);
    EXPECT_EQ(state & MDL_STATE_PARAM_COLOR, MDL_STATE_PARAM_COLOR);
    EXPECT_FALSE(Same(set->mtls[0], MdlTexFallbackMaterial()));
    EXPECT_EQ(TextureIds(set->mtls[0]).back(), TextureId(table->textures[1]));
    EXPECT_TRUE(LogLinesWith(u"no effect").empty());
}

TEST_F(MdlEffectSetTest, BinaryMaterialsAreReplacedByFileId) {
    // One binary material (file 0x3000) with two textures and four
    // constants; the sample replaces it under key 0x10 with file 0x3100,
    // its effect texture 0 and the material's texture 1, and names material
    // constant 2.
    char16_t idPath[FILE_ID_PATH_CHARS];
    FileIdToPath(0x3000, idPath);
    m_geom->m_materialPaths.Add(idPath, StrLen(idPath));
    m_geom->m_binaryMtls.Add({0, 0, 0, 2, 0, 0, 0, 4, 0});
    m_geom->m_binaryTextures.Add({0, 0, 6});
    m_geom->m_binaryTextures.Add({0, 1, 6});
    for (uint32_t i = 0; i < 4; ++i)
        m_geom->m_binaryConsts.Add({0, 0, 0, 0, "c"});
    const MdlEffectTable* table = MdlTexEffectTable(true);
    uint32_t state = 0;

    MdlMtlSet* plain = Build(0, &state);
    EXPECT_EQ(plain->effects[0], nullptr);
    EXPECT_EQ((std::vector<uint32_t>(plain->constIndices.begin(), plain->constIndices.end())),
              (std::vector<uint32_t>{0, 1, 2, 3}));

    MdlMtlSet* replaced = Build(0x10, &state);
    ASSERT_NE(replaced->effects[0], nullptr);
    EXPECT_FALSE(Same(replaced->mtls[0], MdlTexFallbackMaterial()));
    EXPECT_EQ(
        TextureIds(replaced->mtls[0]),
        (std::vector<uint32_t>{TextureId(table->textures[0]), TextureId(m_geom->m_baseTexs[1])}));
    EXPECT_EQ((std::vector<uint32_t>(replaced->constIndices.begin(), replaced->constIndices.end())),
              std::vector<uint32_t>{2});
    m_log.DrainText();

    MdlMtlSet* lacking = Build(0x20, &state);
    EXPECT_TRUE(Same(lacking->mtls[0], MdlTexFallbackMaterial()));
    EXPECT_EQ(
        LogLinesWith(u"binary material"),
        std::vector<std::u16string>{u"binary material 0x3000 lacks effect entry for for 0x20"});
    MdlMtlSet* unknown = Build(0x30, &state);
    EXPECT_TRUE(Same(unknown->mtls[0], MdlTexFallbackMaterial()));
    EXPECT_EQ(LogLinesWith(u"no effect"), std::vector<std::u16string>{u"no effect found for 0x30"});
}

TEST_F(MdlEffectSetTest, AMissingEffectsFileLeavesTheTableEmpty) {
    ModelEffectsLoad(0, u"missing.cmet");
    EXPECT_FALSE(MdlTexEffectTableHasData(MdlTexEffectTable(true)));
    EXPECT_EQ(
        LogLinesWith(u"ModelEffectsInitialize"),
        std::vector<std::u16string>{u"ModelEffectsInitialize() failed on file 'missing.cmet'"});
}

}  // namespace
