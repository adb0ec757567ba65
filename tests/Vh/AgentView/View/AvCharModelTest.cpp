// The character view's equipment and link objects: the weapon set and
// sound class of the hands' items, equipping and unequipping through the
// action queue (unknown items from the server logged and skipped), and
// attaching and detaching extra models.
#include "Vh/AgentView/View/AvChar.h"

#include "Engine/Model/MdlFormat.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/AgentView/View/AvView.h"
#include "Vh/Item/ItemCli.h"
#include "tests/TestUtil/AgentView/AvModelFile.h"
#include "tests/TestUtil/AgentView/AvWorldFixture.h"
#include "tests/TestUtil/Composite/CpsFakes.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace IAgentView;

// Main class, off class, the main item's modifier 598 → weapon set and
// sound class; a shield (off class 24) gives set 1 except with 22 and 36.
TEST(AvCharModel, WeaponSetAndSoundByTheHandsClasses) {
    struct Case {
        uint32_t main, off, modifier;
        uint8_t set, sound;
    };
    const Case cases[] = {
        {2, 46, 0, 2, 2},   {5, 46, 0, 4, 1},   {6, 46, 0, 6, 0},  {6, 46, 1, 3, 0},
        {15, 46, 0, 3, 3},  {22, 46, 0, 7, 3},  {26, 46, 0, 8, 3}, {27, 46, 0, 2, 7},
        {28, 46, 0, 5, 0},  {42, 46, 0, 5, 0},  {32, 46, 0, 9, 4}, {35, 46, 0, 10, 5},
        {36, 46, 0, 11, 6}, {46, 46, 0, 0, 0},  {12, 46, 0, 0, 0}, {2, 24, 0, 1, 2},
        {22, 24, 0, 7, 3},  {36, 24, 0, 11, 6}, {46, 24, 0, 1, 0}, {5, 24, 0, 1, 1},
    };
    for (const Case& c : cases) {
        uint8_t set = 99, sound = 99;
        AvCharWeaponSet(c.main, c.off, c.modifier, 0, &set, &sound);
        EXPECT_EQ(set, c.set) << c.main << "/" << c.off << "/" << c.modifier;
        EXPECT_EQ(sound, c.sound) << c.main << "/" << c.off << "/" << c.modifier;
    }
}

// File flags → armour material bits; 0x4000 adds 0x200 (and keeps a 0).
TEST(AvCharModel, MaterialBitsOfTheFileFlags) {
    const struct {
        uint32_t flags, bits;
    } cases[] = {
        {0, 0x8},        {0x1, 0x1},  {0x800, 0x2},  {0x400, 0x4},   {0x2000, 0x10},
        {0x10, 0x20},    {0x8, 0x40}, {0x80, 0x80},  {0x100, 0x100}, {0x4000, 0x200},
        {0x4001, 0x201}, {0x2, 0x8},  {0x811, 0x23},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AvCharMaterialBits(c.flags), c.bits) << std::hex << c.flags;
}

class AvCharModelTest : public CAvWorldTest {
protected:
    void SetUp() override {
        CAvWorldTest::SetUp();
        AvInitialize();
        m_files.PutPath(u"charmodel.mdl", AvViewModelFile());
        CreateAgent(5, 0, 100);
        m_view = new CCharView(5, 1, 3, 0);
        ASSERT_TRUE(ManagerRegister(m_view));
        const Coord3f at{0, 0, 0};
        HModel model = ModelCreate(u"charmodel.mdl", &at, 0, nullptr);
        ASSERT_NE(model, nullptr);
        m_view->SetModel(model);
        m_view->m_animData = AvCharAnimGet(model, true);
        HandleClose(HandleFrom(model));
        m_log.DrainText();
    }
    void TearDown() override {
        AvShutdown();
        AvMapReset();
        CAvWorldTest::TearDown();
    }
    void Item(uint32_t id, uint8_t type) {
        ItemData data{};
        data.type = type;
        m_game.items[id] = data;
    }
    CCpsGameFake m_game;
    CCharView* m_view = nullptr;
};

// Items come from the server: an id the game state does not know is logged
// and changes nothing. A weapon sets the weapon set; a shield in the off
// hand switches to set 1; unequipping goes back.
TEST_F(AvCharModelTest, EquipAndUnequipSetTheWeaponSet) {
    Item(10, 2);
    Item(11, 24);
    m_view->QueueEquip(0, 77);
    m_view->RunActions();
    EXPECT_TRUE(m_log.Contains(u"(AgentId=5) equipped unreported item #77"));
    EXPECT_EQ(m_view->m_weaponClass, 46);
    EXPECT_EQ(m_view->m_weaponSet, 0);

    m_view->PlayAnimation(2);
    m_view->m_stateFlags &= ~AV_CHAR_FLAG_ANIM_CHANGED;
    m_view->QueueEquip(0, 10);
    m_view->RunActions();
    EXPECT_EQ(m_view->m_weaponClass, 2);
    EXPECT_EQ(m_view->m_weaponItem, 10);
    EXPECT_EQ(m_view->m_weaponSet, 2);
    EXPECT_EQ(m_view->m_weaponSound, 2);
    EXPECT_TRUE(m_view->m_stateFlags & AV_CHAR_FLAG_ANIM_CHANGED)
        << "the idle plays again with the new set";

    m_view->QueueEquip(1, 11);
    m_view->RunActions();
    EXPECT_EQ(m_view->m_offhandClass, 24);
    EXPECT_EQ(m_view->m_weaponSet, 1);
    m_view->QueueUnequip(1);
    m_view->RunActions();
    EXPECT_EQ(m_view->m_offhandClass, 46);
    EXPECT_EQ(m_view->m_weaponSet, 2);
    m_view->QueueUnequip(0);
    m_view->RunActions();
    EXPECT_EQ(m_view->m_weaponClass, 46);
    EXPECT_EQ(m_view->m_weaponItem, 0);
    EXPECT_EQ(m_view->m_weaponSet, 0);
}

// The same type and key with the reuse flag give the first attachment;
// without it a second one; a detach removes both; a dead character takes
// no new attachment.
TEST_F(AvCharModelTest, AttachReusesAndDetachRemoves) {
    const unsigned before = AvCharLinkObjectCount();
    LinkObject* first = m_view->Attach(3, 4, u"charmodel.mdl", 1, 0x2);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first->models[0], nullptr);
    EXPECT_EQ(first->models[1], nullptr) << "one model for type 3";
    EXPECT_EQ(first->points[0], 0x8ebfu);
    EXPECT_EQ(m_view->Attach(3, 4, u"charmodel.mdl", 1, 0x3), first);
    LinkObject* second = m_view->Attach(3, 4, u"charmodel.mdl", 1, 0x2);
    EXPECT_NE(second, first);
    LinkObject* pair = m_view->Attach(7, 1, u"charmodel.mdl", 1, 0x2);
    ASSERT_NE(pair, nullptr);
    EXPECT_NE(pair->models[1], nullptr) << "two models for type 7";
    EXPECT_EQ(AvCharLinkObjectCount(), before + 3);
    m_view->Detach(3, 4);
    EXPECT_EQ(AvCharLinkObjectCount(), before + 1);
    m_view->DetachAll(true, 11);
    EXPECT_EQ(AvCharLinkObjectCount(), before);

    m_view->m_stateFlags |= AV_CHAR_FLAG_DEAD;
    EXPECT_EQ(m_view->Attach(3, 4, u"charmodel.mdl", 1, 0x2), nullptr);
}

// An object still fading out waits for its detach trigger: a second detach
// leaves it alone, and the trigger removes only the faded objects of its
// type and key.
TEST_F(AvCharModelTest, FadingObjectsGoAtTheirDetachTrigger) {
    const unsigned before = AvCharLinkObjectCount();
    LinkObject* fading = m_view->Attach(3, 4, u"charmodel.mdl", 1, 0x2);
    ASSERT_NE(fading, nullptr);
    fading->detaching = 1;
    ASSERT_NE(m_view->Attach(3, 4, u"charmodel.mdl", 1, 0x2), nullptr);
    ASSERT_NE(m_view->Attach(3, 5, u"charmodel.mdl", 1, 0x2), nullptr);
    m_view->Detach(3, 4);
    EXPECT_EQ(AvCharLinkObjectCount(), before + 2) << "the live one goes at once";
    m_view->AddTrigger(0.5f, TRIGGER_TYPE_DETACH, 3, 4);
    AvFrameTick(0.25f);
    EXPECT_EQ(AvCharLinkObjectCount(), before + 2);
    AvFrameTick(0.5f);
    EXPECT_EQ(AvCharLinkObjectCount(), before + 1) << "key 5 stays";
    m_view->DetachAll(true, 11);
}

// A carried object: the table row's model as link object type 3 keyed by
// the row, the carrying flag; another row replaces it; a release takes it
// away. A row the server names beyond the table carries nothing visible.
TEST_F(AvCharModelTest, HoldAndReleaseCarriedObjects) {
    m_files.Put(408056, MDL_STREAM_EXPANDED, AvViewModelFile());  // row 1's first model
    const auto carried = [&] {
        std::vector<uint32_t> keys;
        for (LinkObject* object : m_view->m_linkObjects)
            if (object->type == 3)
                keys.push_back(object->key);
        return keys;
    };
    m_view->HoldObject(1);
    EXPECT_TRUE(m_view->m_stateFlags & AV_CHAR_FLAG_CARRYING);
    ASSERT_EQ(carried(), std::vector<uint32_t>{1});
    EXPECT_NE(m_view->m_linkObjects.Head()->models[0], nullptr);
    m_view->HoldObject(1);
    EXPECT_EQ(carried(), std::vector<uint32_t>{1}) << "the same object again";
    m_view->HoldObject(2);
    EXPECT_EQ(carried(), std::vector<uint32_t>{2});
    m_view->ReleaseObject();
    EXPECT_TRUE(carried().empty());
    EXPECT_FALSE(m_view->m_stateFlags & AV_CHAR_FLAG_CARRYING);
    m_view->HoldObject(99);
    EXPECT_TRUE(carried().empty());
    EXPECT_TRUE(m_view->m_stateFlags & AV_CHAR_FLAG_CARRYING);
}

}  // namespace
