// The composite base object: items in slots shown as links at the action
// points, what a second identical set or a dye change does, items in two
// links, link scale and dye, and costume overrides of a player's body.
#include "Vh/Const/ConstAppearance.h"
#include "tests/TestUtil/Composite/CpsTestFixture.h"

#include <utility>

namespace {

constexpr uint32_t CPS_BASE_LINK0_KEY = 0x0932b878;
constexpr uint32_t CPS_BASE_LINK1_KEY = 0x5f19ea9b;

class CpsBaseTest : public CCpsTest {
protected:
    void SetUp() override {
        CCpsTest::SetUp();
        monster = CompositeCreateMonster(CPS_SKELETON_FILE, 0, Coord3f{}, nullptr, nullptr);
    }
    void TearDown() override {
        Close(monster);
        CCpsTest::TearDown();
    }
    std::vector<uint32_t> Keys() {
        std::vector<uint32_t> keys;
        for (const auto& child : Model(monster)->children)
            keys.push_back(child.first);
        return keys;
    }
    CModelFake::CModel* SlotModel(uint32_t slot, uint32_t second) {
        HModel model = CompositeGetSlotModel(monster, slot, second);
        CModelFake::CModel* object = models.Get(model);
        if (model)
            HandleClose(HandleFrom(model));
        return object;
    }

    HComposite monster = nullptr;
};

}  // namespace

TEST_F(CpsBaseTest, AnItemIsShownAtItsActionPointOnceTheWorkRuns) {
    LinkFile(7001);
    Item(21, 7001, 1);
    CompositeSetItem(monster, 0, 21, 0);
    EXPECT_TRUE(Keys().empty());  // slot changes only record
    CompositeProcessPending();
    EXPECT_EQ(Keys(), std::vector<uint32_t>{CPS_BASE_LINK1_KEY});
    CModelFake::CModel* link = SlotModel(0, 0);
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->name, CpsPath(7001));
    EXPECT_EQ(link->createFlags, 2u);
    EXPECT_FLOAT_EQ(link->scale, 0.8f);  // a body of no height: the smallest link scale
    EXPECT_EQ(CompositeGetSlotItemId(monster, 0), 21u);

    CompositeSetItem(monster, 0, 0, 0);
    CompositeProcessPending();
    EXPECT_TRUE(Keys().empty());
    EXPECT_EQ(SlotModel(0, 0), nullptr);
    EXPECT_EQ(models.LiveModels(), 1u);  // only the body
}

TEST_F(CpsBaseTest, TheSameItemTwiceChangesNothingAndADyeOnlyRefreshes) {
    LinkFile(7001);
    Item(21, 7001, 5);  // link 0
    CompositeSetItem(monster, 0, 21, 0);
    CompositeProcessPending();
    CModelFake::CModel* first = SlotModel(0, 0);
    textures.calls.clear();
    CompositeSetItem(monster, 0, 21, 0);
    CompositeProcessPending();
    EXPECT_TRUE(textures.calls.empty());
    EXPECT_EQ(SlotModel(0, 0), first);

    // A new dye: the same item in the same link, made again with the dye.
    CompositeSetItem(monster, 0, 21, 0x5);
    CompositeProcessPending();
    EXPECT_EQ(Keys(), std::vector<uint32_t>{CPS_BASE_LINK0_KEY});
    EXPECT_EQ(textures.Of("exists").size(), 1u);
}

TEST_F(CpsBaseTest, ADyedLinkColoursACopyAndBlendsItBackThroughTheFileTexture) {
    HGrTexture armour = textures.Make(0);
    HGrTexture stored = textures.Make(0);
    CModelFake::File file;
    file.textures[1] = armour;
    file.fileTextures[1] = stored;
    LinkFile(7001, file);
    Item(21, 7001, 1, 0, 0, 2);
    CompositeSetItem(monster, 0, 21, 0x7);
    CompositeProcessPending();
    ConstColorTransform expected;
    ConstItemColorGetTransform(0x7, ITEM_FLAG_NEW_DYE_PACKING, 2, &expected);
    const auto copies = textures.Of("copy");
    const auto adjusts = textures.Of("adjust");
    const auto blts = textures.Of("blt");
    ASSERT_EQ(copies.size(), 1u);
    ASSERT_EQ(adjusts.size(), 1u);
    ASSERT_EQ(blts.size(), 2u);
    const uint32_t copy = copies[0].b;
    EXPECT_EQ(copies[0].a, CCpsTextureFake::Number(armour));
    EXPECT_EQ(adjusts[0].a, copy);
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(adjusts[0].transform[i], expected.t[i]) << i;
    EXPECT_EQ(std::make_pair(blts[0].a, blts[0].b),
              std::make_pair(copy, CCpsTextureFake::Number(stored)));
    EXPECT_EQ(blts[0].mode, 4u);
    EXPECT_EQ(std::make_pair(blts[1].a, blts[1].b),
              std::make_pair(CCpsTextureFake::Number(armour), copy));
    EXPECT_EQ(blts[1].mode, 3u);
    HandleClose(HandleFrom(armour));
    HandleClose(HandleFrom(stored));
}

TEST_F(CpsBaseTest, AnItemOfTwoLinksTakesBothActionPoints) {
    LinkFile(7001);
    Item(21, 7001, 32);
    CompositeSetItem(monster, 3, 21, 0);
    CompositeProcessPending();
    EXPECT_EQ(Keys(), (std::vector<uint32_t>{CPS_BASE_LINK0_KEY, CPS_BASE_LINK1_KEY}));
    EXPECT_NE(SlotModel(3, 0), SlotModel(3, 1));
    EXPECT_EQ(SlotModel(3, 1), SlotModel(3, 7));
    // A file missing from the archive leaves the link empty, quietly.
    Item(22, 7404, 24);
    CompositeSetItem(monster, 4, 22, 0);
    CompositeProcessPending();
    EXPECT_EQ(SlotModel(4, 0), nullptr);
}

TEST_F(CpsBaseTest, ACostumeBodyOverridesAPlayersBodySlotsNotAMonsters) {
    const uint32_t body = ConstCostumeGetBodyModel(1, 3, 0);
    const uint32_t part0 = ConstCostumeGetBodyModel(1, 0, 0);
    ASSERT_NE(body, 0u);
    ASSERT_NE(part0, 0u);
    Item(31, body, 0);
    Item(32, CPS_ITEM_A, 0, ITEM_FLAG_COMPOSITE, 0x9, 0);
    HCompositePlayer player =
        CompositeCreatePlayer(0, 0, CPS_APPEARANCE, Coord3f{}, nullptr, nullptr);
    HComposite composite = CompositeFromPlayer(player);
    CompositeSetItem(composite, 5, 32, 0);
    CompositeSummary summary;
    CompositeGetSummary(player, &summary);
    ASSERT_EQ(summary.count, 1u);
    EXPECT_EQ(summary.id[0], CPS_ITEM_A);

    CompositeSetItem(composite, 7, 31, 0x2);
    CompositeGetSummary(player, &summary);
    // Slot 5 (the last of the five) now shows the costume's part with the costume's dye.
    ASSERT_GE(summary.count, 1u);
    EXPECT_EQ(summary.id[summary.count - 1], part0);
    EXPECT_EQ(summary.dye[summary.count - 1], 0x2u);
    EXPECT_EQ(CompositeGetSlotItemId(composite, 5), 32u);  // the item stays

    CompositeSetItem(composite, 7, 0, 0);
    CompositeGetSummary(player, &summary);
    ASSERT_EQ(summary.count, 1u);
    EXPECT_EQ(summary.id[0], CPS_ITEM_A);
    Close(player);

    // A monster has no overrides: slot 7 is a slot like any other.
    CompositeSetItem(monster, 5, 32, 0);
    CompositeSetItem(monster, 7, 31, 0);
    EXPECT_EQ(CompositeGetSlotItemId(monster, 5), 32u);
    EXPECT_EQ(CompositeGetSlotItemId(monster, 7), 31u);
}
