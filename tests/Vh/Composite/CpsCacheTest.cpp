// The composite caches: shared textures per file and mode, placeholders
// until the full file arrives, the caches emptied with the last composite,
// and monster skins shared per class.
#include "tests/TestUtil/Composite/CpsTestFixture.h"

#include "tests/TestUtil/LogCapture.h"

namespace {

using CpsCacheTest = CCpsTest;

struct CpsCacheLoad {
    HGrTexture texture;
    bool placeholder;
};

CpsCacheLoad CpsCacheGet(uint32_t fileId, uint32_t mode) {
    CpsCacheLoad load{nullptr, true};
    load.texture = CompositeCacheLoadTexture(fileId, mode, &load.placeholder);
    return load;
}

}  // namespace

TEST_F(CpsCacheTest, HitsShareOneTexturePerFileAndResolution) {
    textures.existing = {500, 501};
    const CpsCacheLoad a = CpsCacheGet(500, 0);
    const CpsCacheLoad b = CpsCacheGet(500, 0);
    const CpsCacheLoad low = CpsCacheGet(500, 1);      // file N + 1, its own entry
    const CpsCacheLoad dropped = CpsCacheGet(500, 3);  // shares the low entry
    EXPECT_EQ(CCpsTextureFake::Number(a.texture), CCpsTextureFake::Number(b.texture));
    EXPECT_NE(CCpsTextureFake::Number(a.texture), CCpsTextureFake::Number(low.texture));
    EXPECT_EQ(CCpsTextureFake::Number(low.texture), CCpsTextureFake::Number(dropped.texture));
    EXPECT_EQ(CCpsTextureFake::Get(low.texture)->fileId, 501u);
    EXPECT_EQ(textures.Of("load").size(), 2u);
    EXPECT_EQ(CompositeCacheCount(false), 2u);
    for (const CpsCacheLoad& load : {a, b, low, dropped}) {
        EXPECT_FALSE(load.placeholder);
        HandleClose(HandleFrom(load.texture));
    }
    // Mode 3 first: file N with its top level removed.
    const CpsCacheLoad top = CpsCacheGet(600, 3);
    EXPECT_EQ(CCpsTextureFake::Get(top.texture)->fileId, 600u);
    EXPECT_EQ(CCpsTextureFake::Get(top.texture)->levelsRemoved, 1u);
    HandleClose(HandleFrom(top.texture));
}

TEST_F(CpsCacheTest, APlaceholderServesUntilTheFullFileArrives) {
    textures.readable = {701};
    const CpsCacheLoad first = CpsCacheGet(700, 2);
    EXPECT_TRUE(first.placeholder);
    EXPECT_EQ(textures.Of("placeholder").size(), 1u);
    EXPECT_EQ(textures.Of("placeholder")[0].a, 701u);
    const CpsCacheLoad again = CpsCacheGet(700, 2);
    EXPECT_TRUE(again.placeholder);
    EXPECT_EQ(CCpsTextureFake::Number(first.texture), CCpsTextureFake::Number(again.texture));
    textures.existing.insert(700);
    const CpsCacheLoad full = CpsCacheGet(700, 2);
    EXPECT_FALSE(full.placeholder);
    EXPECT_EQ(CCpsTextureFake::Get(full.texture)->fileId, 700u);
    EXPECT_EQ(CompositeCacheCount(false), 1u);
    // Without a readable half file the requested file is loaded as it is.
    const CpsCacheLoad plain = CpsCacheGet(800, 2);
    EXPECT_FALSE(plain.placeholder);
    EXPECT_EQ(CCpsTextureFake::Get(plain.texture)->fileId, 800u);
    for (const CpsCacheLoad& load : {first, again, full, plain})
        HandleClose(HandleFrom(load.texture));
}

TEST_F(CpsCacheTest, TheLastCompositeTakesTheCachesWithIt) {
    HComposite a = CompositeCreateMonster(CPS_SKELETON_FILE, 0, Coord3f{}, nullptr, nullptr);
    HComposite b = CompositeCreateMonster(CPS_SKELETON_FILE, 0, Coord3f{}, nullptr, nullptr);
    HandleClose(HandleFrom(CompositeCacheLoadTexture(500, 0, nullptr)));
    Close(a);
    EXPECT_EQ(CompositeCacheCount(false), 1u);
    Close(b);
    EXPECT_EQ(CompositeCacheCount(false), 0u);
}

TEST_F(CpsCacheTest, MonstersOfAClassShareTheFirstOnesShiftedSkin) {
    HGrTexture skin = textures.Make(0);
    CModelFake::File file;
    file.textures[0] = skin;
    models.AddFile(CpsPath(8000), file);
    game.modelFile = 8000;
    game.skinFile = 8100;
    game.lookWord = 150u << 24 | 10u;  // hue +10, scale 150 %
    HModel model = nullptr;
    float scale = 0;
    HComposite first = CompositeCreateAgentMonster(5, 42, Coord3f{}, &model, &scale);
    EXPECT_FLOAT_EQ(scale, 1.5f);
    EXPECT_FLOAT_EQ(models.Get(model)->scale, 1.5f);
    EXPECT_EQ(models.Get(model)->sortGroup, 1u);
    HandleClose(HandleFrom(model));
    ASSERT_EQ(textures.Of("adjust").size(), 1u);
    EXPECT_FLOAT_EQ(textures.Of("adjust")[0].transform[2], 10 * 0.0628f);
    EXPECT_EQ(textures.Of("adjust")[0].a, CCpsTextureFake::Number(skin));
    EXPECT_EQ(CompositeCacheCount(true), 1u);

    // Another hue, the same class: the cached skin, no second shift.
    game.lookWord = 100u << 24 | 77u;
    HComposite second = CompositeCreateAgentMonster(6, 42, Coord3f{}, &model, &scale);
    EXPECT_FLOAT_EQ(scale, 1.0f);
    EXPECT_FLOAT_EQ(models.Get(model)->scale, 1.0f);
    EXPECT_EQ(CCpsTextureFake::Number(models.Get(model)->overrides[0]),
              CCpsTextureFake::Number(skin));
    EXPECT_EQ(textures.Of("adjust").size(), 1u);
    EXPECT_EQ(textures.Of("load").size(), 1u);  // the class's skin file, once
    HandleClose(HandleFrom(model));
    Close(first);
    Close(second);
    HandleClose(HandleFrom(skin));
}

// A class the server describes without a model file, or whose model does
// not load, gets no composite: one Error line each, no model, scale 1.
TEST_F(CpsCacheTest, MonsterWithoutModelIsRefused) {
    CLogCapture log;
    game.skinFile = 8100;
    game.lookWord = 150u << 24;
    for (const uint32_t modelFile : {0u, 8001u}) {
        SCOPED_TRACE(modelFile);
        game.modelFile = modelFile;
        HModel model = nullptr;
        float scale = 0;
        EXPECT_EQ(CompositeCreateAgentMonster(5, 42, Coord3f{}, &model, &scale), nullptr);
        EXPECT_EQ(model, nullptr);
        EXPECT_EQ(scale, 1.0f);
        const std::vector<std::u16string> lines = log.DrainText();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].find(u"Monster class 42"), std::u16string::npos);
    }
    EXPECT_EQ(CompositeCacheCount(true), 0u);
}
