// The character previews' shared pieces: the light pair in its own zone,
// counted and rebuilt at the lighting mode of its first reference; the
// stance keys and the idle stance chosen by the held weapon's type on the
// model fake's sequences; and equipment put on a writer-made player
// composite with the two-handed rule and the hidden slots.
#include "Vh/Ui/UiCharModel.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Model/MdlMaterial.h"
#include "tests/TestUtil/Composite/CpsTestFixture.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/Event/GameThread.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

constexpr uint32_t kCharModelBow = 30;      // type 5
constexpr uint32_t kCharModelSword = 31;    // type 2
constexpr uint32_t kCharModelStaff = 32;    // type 35, two-handed
constexpr uint32_t kCharModelShield = 33;   // type 24
constexpr uint32_t kCharModelUnknown = 99;  // not known to the item client
constexpr uint32_t kCharModelPieceFile = 7100;

uint32_t CharModelKey(char c) {
    return CharStanceKey(c);
}

class UiCharModelTest : public CCpsTest {
protected:
    void SetUp() override {
        CCpsTest::SetUp();
        // The plain material set, whatever scene an earlier test's pre-game
        // screen chose.
        ModelSetLightingMode(0);
        // A property context of the test's own (the random source's).
        CGameThread::Stop();
        m_props = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_props);
        Item(kCharModelBow, kCharModelPieceFile, 5);
        Item(kCharModelSword, kCharModelPieceFile + 1, 2);
        Item(kCharModelStaff, kCharModelPieceFile + 2, 35, ITEM_FLAG_TWO_HANDED);
        Item(kCharModelShield, kCharModelPieceFile + 3, 24);
        for (uint32_t i = 0; i < 4; ++i)
            LinkFile(kCharModelPieceFile + i);
        // The body: stances b, s (two variants) and u, sorted by key.
        CModelFake::File body;
        body.sequences = {{CharModelKey('b'), 1.0f},
                          {CharModelKey('s'), 1.0f},
                          {CharModelKey('s'), 2.0f},
                          {CharModelKey('u'), 1.0f}};
        models.AddFile(u"body", body);
        models.AddFile(u"bare", CModelFake::File{});
    }
    void TearDown() override {
        while (CharLightsRefCount())
            CharLightsRelease();
        ModelSetLightingMode(0);
        PropContextSet(nullptr);
        PropContextDestroy(m_props);
        CGameThread::EndAfterOwnContext();
        CCpsTest::TearDown();
    }
    HModel Body(const char16_t* name = u"body") {
        HModel model = ModelCreate(name, Coord3f{}, 0, nullptr);
        m_models.push_back(model);
        return model;
    }
    void CloseModels() {
        for (HModel model : m_models)
            HandleClose(HandleFrom(model));
        m_models.clear();
    }

    PropContext* m_props = nullptr;
    std::vector<HModel> m_models;
};

TEST_F(UiCharModelTest, LightPairSharedCountedAndRebuiltAtTheLightingMode) {
    EXPECT_EQ(CharLightsZone(), nullptr);
    CharLightsAddRef();
    const HGrLightZone zone = CharLightsZone();
    ASSERT_NE(zone, nullptr);
    CharLightsAddRef();
    EXPECT_EQ(CharLightsZone(), zone) << "one pair for every preview";
    Coord3f diffuse{};
    bool enabled = false;
    GrLightGetState(CharLightsLight(0), &diffuse, &enabled);
    EXPECT_TRUE(enabled);
    EXPECT_FLOAT_EQ(diffuse.x, 0.347f * 0x86 / 255);
    EXPECT_FLOAT_EQ(diffuse.z, 0.347f * 0xd1 / 255);
    GrLightGetState(CharLightsLight(1), &diffuse, &enabled);
    EXPECT_FLOAT_EQ(diffuse.y, 0.323232f * 0xcd / 255);

    CharLightsRelease();
    EXPECT_EQ(CharLightsZone(), zone) << "a reference is left";
    CharLightsRelease();
    EXPECT_EQ(CharLightsZone(), nullptr);
    EXPECT_EQ(CharLightsLight(0), nullptr);

    // A new first reference takes the lighting mode of its moment.
    ModelSetLightingMode(1);
    CharLightsAddRef();
    GrLightGetState(CharLightsLight(0), &diffuse, &enabled);
    EXPECT_FLOAT_EQ(diffuse.x, 0.5f * 0.347f * 0x86 / 255);
    CharLightsRelease();
}

TEST(UiCharModelDeathTest, LightsAppliedWithoutAReferenceOrModels) {
    HGrModel one = nullptr;
    EXPECT_DEATH(CharLightsApply(1, &one), Literal("s_charLightRefCount"));
    EXPECT_DEATH(CharLightsRelease(), Literal("s_charLightRefCount"));
    EXPECT_DEATH(
        {
            CharLightsAddRef();
            CharLightsApply(0, &one);
        },
        Literal("count && models"));
}

TEST(UiCharModelStance, KeysOfTheLetters) {
    const std::pair<char, uint32_t> cases[] = {
        {'a', 0},  {'j', 9},  {'k', 9},  {'l', 10}, {'q', 15}, {'u', 19},
        {'v', 15}, {'w', 20}, {'x', 21}, {'y', 22}, {'z', 21},
    };
    for (const auto& [letter, place] : cases)
        EXPECT_EQ(CharStanceKey(letter), CHAR_STANCE_KEY_BASE + place) << letter;
    EXPECT_EQ(CharStanceKey('u'), CHAR_STANCE_KEY_UNARMED);
    EXPECT_EQ(CharStanceKey('\0'), CHAR_STANCE_KEY_NONE);
    for (const CharStanceOrder& order : STANCE_ORDERS)
        EXPECT_EQ(order.order[7], '\0') << "seven letters, then padding";
}

// The first letter of the weapon's order that the model has sequences of
// names the stance, its first variant played; none at all plays sequence 0.
TEST_F(UiCharModelTest, IdleStanceFollowsTheHeldWeapon) {
    struct Case {
        const char* name;
        uint32_t item;
        bool quick;
        const char16_t* model;
        uint32_t index;
        uint32_t flags;
    };
    const Case cases[] = {
        {"no item: u first", 0, false, u"body", 3, 16},
        {"bow: b first", kCharModelBow, false, u"body", 0, 16},
        {"sword: no w, then s", kCharModelSword, true, u"body", 1, 18},
        {"shield: s first", kCharModelShield, false, u"body", 1, 16},
        {"unknown item: as none", kCharModelUnknown, false, u"body", 3, 16},
        {"no stance at all", kCharModelBow, false, u"bare", 0, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HModel model = Body(c.model);
        CharModelPlayIdle(model, c.item, c.quick);
        EXPECT_EQ(models.Get(model)->played,
                  (std::vector<std::pair<uint32_t, uint32_t>>{{c.index, c.flags}}));
    }
    CloseModels();
}

// The hands: a two-handed main-hand item empties the off hand whatever
// it was asked to hold, and the stance follows the main hand; a hidden
// slot is emptied; an item the item client does not know is none.
TEST_F(UiCharModelTest, EquipmentPutOnTheCompositeWithTheHandsRule) {
    HModel body = Body();
    HCompositePlayer player =
        CompositeCreatePlayer(0, 0, CPS_APPEARANCE, Coord3f{}, nullptr, nullptr);
    const HComposite composite = CompositeFromPlayer(player);
    const auto slots = [&] {
        std::vector<uint32_t> out;
        for (uint32_t slot : {0u, 1u, 3u, 4u})
            out.push_back(CompositeGetSlotItemId(composite, slot));
        return out;
    };
    const auto lastStance = [&] { return models.Get(body)->played.back().first; };
    uint32_t items[ITEM_EQUIP_SLOTS] = {kCharModelStaff, kCharModelShield, 0, kCharModelUnknown,
                                        kCharModelSword};
    CharModelApplyItem(player, body, items, nullptr, 1, 0);
    EXPECT_EQ(slots(), (std::vector<uint32_t>{kCharModelStaff, 0, 0, 0}));
    EXPECT_EQ(lastStance(), 1u) << "the staff's order: y, h, c and w missing, then s";

    items[0] = kCharModelSword;
    CharModelApplyItem(player, body, items, nullptr, 1, CHAR_APPLY_QUICK_STANCE);
    EXPECT_EQ(slots(), (std::vector<uint32_t>{kCharModelSword, kCharModelShield, 0, 0}));
    EXPECT_EQ(models.Get(body)->played.back(), std::make_pair(1u, 18u))
        << "the off hand's slot follows the main hand";
    items[0] = 0;
    CharModelApplyItem(player, body, items, nullptr, 1, 0);
    EXPECT_EQ(lastStance(), 1u) << "the shield alone";

    const uint32_t colours[ITEM_EQUIP_SLOTS] = {0, 0, 0, 0, 7};
    CharModelApplyItem(player, body, items, colours, 4, 0);
    EXPECT_EQ(slots()[3], kCharModelSword);
    CharModelApplyItem(player, body, items, colours, 4, CHAR_APPLY_HIDE_SLOT_4);
    EXPECT_EQ(slots()[3], 0u) << "hidden";
    CharModelApplyItem(player, body, items, nullptr, 3, 0);
    EXPECT_EQ(slots()[2], 0u) << "unknown to the item client";
    Close(player);
    CloseModels();
}

}  // namespace
