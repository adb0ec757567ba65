// The crafter page in the frame harness, with the item client fed through
// its message handlers, formulas of our own in place of the table's and the
// requests read back from the game connection: the craft limit, the stacks
// a craft names, too many stacks, materials arriving while the page is open
// and items whose formula data is broken.
#include "Vh/Ui/Game/Vendor/VnCraft.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlImg.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Vh/Const/ConstItem.h"
#include "Vh/Ui/Game/GmGold.h"
#include "Vh/Ui/Game/Vendor/VnElementCache.h"
#include "Vh/Ui/Game/Vendor/VnFrame.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/NetPeer/NetPeer.h"
#include "tests/TestUtil/Ui/VnMerchantFixture.h"

#include <string>
#include <vector>

namespace {

constexpr uint32_t kVcrBackpack = 10;
// Formulas replaced for the test: 15 of element 38 for 10 gold a run; 1 of
// element 5 a run; 1 of element 5 and one skill point a run.
constexpr uint32_t kVcrFormula = 5, kVcrFormulaPlain = 6, kVcrFormulaSkill = 7;
const ConstFormulaMaterial kVcrMaterials38[] = {{38, 15, {0, 0}}};
const ConstFormulaMaterial kVcrMaterials5[] = {{5, 1, {0, 0}}};
const ConstFormula kVcrRows[] = {
    {0, 10, 0, 1, kVcrMaterials38}, {0, 0, 0, 1, kVcrMaterials5}, {0, 0, 1, 1, kVcrMaterials5}};
// Crafted items: formula, multiplier, flags.
constexpr uint32_t kVcrSword = 70;    // 38-formula, 2 runs, stackable
constexpr uint32_t kVcrSingle = 71;   // 38-formula, 2 runs, one at a time
constexpr uint32_t kVcrPlain = 72;    // 38-formula, 1 run, capped at 10
constexpr uint32_t kVcrNoForm = 73;   // no formula
constexpr uint32_t kVcrZero = 74;     // multiplier 0
constexpr uint32_t kVcrMany = 75;     // 5-formula, 17 runs
constexpr uint32_t kVcrSkilled = 76;  // skill-point formula

class VnCraftTest : public CVnMerchantFixture {
protected:
    void SetUp() override {
        CVnMerchantFixture::SetUp();
        for (uint32_t i = 0; i < 3; ++i)
            m_before[i] = ConstItemSetFormula(kVcrFormula + i, &kVcrRows[i]);
        InWorld([&] {
            Item(50, ITEM_TYPE_BAG, 0, 0);
            Bag(ITEM_BAG_TYPE_BASIC, 0, kVcrBackpack, 20, 50);
            Crafted(kVcrSword, kVcrFormula, 2, 0x80000);
            Crafted(kVcrSingle, kVcrFormula, 2, 0x80000 | VN_CRAFT_ITEM_FLAG_SINGLE);
            Crafted(kVcrPlain, kVcrFormula, 1, 0);
            Crafted(kVcrNoForm, ITEM_FORMULAS, 0, 0);
            Crafted(kVcrZero, kVcrFormula, 0, 0);
            Crafted(kVcrMany, kVcrFormulaPlain, 17, 0);
            Crafted(kVcrSkilled, kVcrFormulaSkill, 1, 0);
        });
        Gold(1000);
    }
    void TearDown() override {
        CVnMerchantFixture::TearDown();
        for (uint32_t i = 0; i < 3; ++i)
            ConstItemSetFormula(kVcrFormula + i, m_before[i]);
    }
    // An item the crafter offers (formula ITEM_FORMULAS: none).
    void Crafted(uint32_t id, uint32_t formula, uint32_t multiplier, uint32_t flags) {
        const uint32_t word = formula == ITEM_FORMULAS ? 0 : formula + 1;
        Send(350, {id, 7000 + id, 2u, 0u, 0u, word, multiplier, flags, 10u});
        Send(352, {id, 0u, 1u, std::u16string(), 0u});
    }
    // A material stack of the element in the backpack's slot.
    void Material(uint32_t id, uint32_t element, uint32_t quantity, uint32_t slot) {
        InWorld([&] {
            Send(350, {id, 7000 + id, VN_ELEMENT_ITEM_TYPE, 0u, 0u, 0u, 0u, 0u, 1u});
            Send(352, {id, 0u, quantity, std::u16string(), 1u, (592u << 20) | (element << 8)});
            Place(id, kVcrBackpack, slot);
        });
    }
    void Open() {
        InWorld([&] {
            const uint32_t offer[] = {kVcrSword, kVcrSingle, kVcrPlain,   kVcrNoForm,
                                      kVcrZero,  kVcrMany,   kVcrSkilled, 99};
            VnServiceDesc service{};
            service.kind = CHAR_TRANSACTION_CRAFT;
            service.count = 8;
            service.list = offer;
            m_page = FrameCreate(m_parent, 0, 1, VnCraftPageProc,
                                 reinterpret_cast<uintptr_t>(&service), nullptr);
            m_world->Sent();
        });
    }
    FrameId Child(uint32_t code) const {
        return FrameGetChild(m_page, code);
    }
    void Choose(uint32_t item) {
        InWorld([&] {
            const FrameId row =
                CtlFrameListGetItemFrameId(CtlViewGetPage(Child(VN_CRAFT_CHILD_LIST)), item);
            ASSERT_NE(row, 0u) << item;
            FrameNotifyParent(row, VN_ITEM_NOTIFY_CLICKED, 0, 0);
        });
    }
    bool CanCraft() {
        bool enabled = false;
        InWorld([&] { enabled = FrameIsEnabled(Child(VN_CRAFT_CHILD_CRAFT)); });
        return enabled;
    }
    void Press(uint32_t quantity = 1) {
        InWorld([&] {
            VnQuantitySetValue(
                FrameGetChild(Child(VN_CRAFT_CHILD_DETAIL), VN_CRAFT_ITEM_CHILD_QUANTITY),
                quantity);
            CtlBtnPress(Child(VN_CRAFT_CHILD_CRAFT));
        });
    }

    // The detail's material slot: "needed colour, image n", or "hidden".
    std::string Slot(uint32_t slot) {
        std::string out;
        InWorld([&] {
            const FrameId frame = FrameGetChild(
                FrameGetChild(Child(VN_CRAFT_CHILD_DETAIL), VN_CRAFT_ITEM_CHILD_FORMULA), slot);
            if (!frame || !FrameIsShown(frame)) {
                out = "hidden";
                return;
            }
            const FrameId count = FrameGetChild(frame, VN_CRAFT_MATERIAL_CHILD_COUNT);
            std::u16string coded;
            uint32_t color = 0, image = 0;
            FrameSendMsg(count, CTLTEXT_MSG_GET_CODED, 0, reinterpret_cast<uintptr_t>(&coded));
            FrameSendMsg(count, CTLTEXT_MSG_GET_COLOR, 0, reinterpret_cast<uintptr_t>(&color));
            FrameSendMsg(FrameGetChild(frame, VN_CRAFT_MATERIAL_CHILD_PICTURE),
                         CTLIMAGELIST_MSG_GET_INDEX, 0, reinterpret_cast<uintptr_t>(&image));
            const std::string text = CodedToText(coded.c_str());
            out = text.substr(text.find('=') + 1, text.find(')') - text.find('=') - 1) +
                  (color == VN_CRAFT_COLOR_SHORT ? " red" : " plain") + ", image " +
                  std::to_string(image);
        });
        return out;
    }

    const ConstFormula* m_before[3] = {};
    FrameId m_page = 0;
};

// The stacks go whole, each with its own quantity.
NetPeerMsg Craft77(uint32_t gold, const std::vector<uint32_t>& stacks, const std::string& whole,
                   uint32_t item, uint8_t quantity) {
    return {77,
            {uint32_t(CHAR_TRANSACTION_CRAFT), gold, NetPeerWordArray(stacks), whole, 0u,
             NetPeerWordArray({item}), std::string(1, char(quantity))}};
}

// 15 of element 38 a run, 2 runs an item: 3 items need 90, which the
// stacks of 20 and 50 do not cover; the third (250) is named too.
TEST_F(VnCraftTest, ACraftNamesTheSmallestStacksUntilTheyCoverTheNeed) {
    Material(21, 38, 250, 0);
    Material(22, 38, 20, 1);
    Material(23, 38, 50, 2);
    Open();
    Choose(kVcrSword);
    ASSERT_TRUE(CanCraft());
    Press(3);
    EXPECT_EQ(Sent(),
              std::vector<NetPeerMsg>{Craft77(30, {22, 23, 21}, "\x14\x32\xfa", kVcrSword, 3)});

    // The answers: a failure shows the box, a success plays the sound.
    ServerSends(198, {uint32_t(CHAR_TRANSACTION_CRAFT), 5u});
    EXPECT_NE(Child(VN_CRAFT_CHILD_ERROR), 0u);
    Press(1);
    Sent();
    ServerSends(204, {uint32_t(CHAR_TRANSACTION_CRAFT)});
    EXPECT_EQ(Plays(), std::vector<std::string>{"Play #144760"});
}

// The limit: gold, skill points and materials per item, one at a time for
// flag 0x2, 250 for stackable items and 10 for others; items whose formula
// data is broken are listed but get 0, logged once each.
TEST_F(VnCraftTest, TheCraftLimit) {
    Material(21, 38, 320, 0);
    CLogCapture log;
    Open();
    InWorld([&] {
        const struct {
            uint32_t item, limit;
        } cases[] = {{kVcrSword, 10}, {kVcrSingle, 1}, {kVcrPlain, 10}, {kVcrNoForm, 0},
                     {kVcrZero, 0},   {kVcrMany, 0},   {kVcrSkilled, 0}};
        for (const auto& c : cases)
            EXPECT_EQ(VnCraftGetLimit(c.item), c.limit) << c.item;
        EXPECT_NE(CtlFrameListGetItemFrameId(CtlViewGetPage(Child(VN_CRAFT_CHILD_LIST)), kVcrZero),
                  0u);
    });
    size_t lines = 0;
    for (const std::u16string& line : log.DrainText())
        lines += line.find(u"has no formula or a multiplier of 0") != std::u16string::npos;
    EXPECT_EQ(lines, 2u) << "the rows of the two broken items";
    Gold(9000);
    InWorld([&] { EXPECT_EQ(VnCraftGetLimit(kVcrPlain), 10u) << "capped"; });
    Choose(kVcrZero);
    EXPECT_FALSE(CanCraft());
}

// Materials spread over 17 stacks refuse the craft with text 976.
TEST_F(VnCraftTest, SeventeenStacksAreRefused) {
    for (uint32_t i = 0; i < 17; ++i)
        Material(30 + i, 5, 1, i);
    Open();
    Choose(kVcrMany);
    ASSERT_TRUE(CanCraft());
    Press(1);
    EXPECT_EQ(Sent(), std::vector<NetPeerMsg>{});
    EXPECT_NE(Child(VN_CRAFT_CHILD_ERROR), 0u);
}

// A material put into a bag while the page is open raises the limit of the
// entries that use its element; another element's does not.
TEST_F(VnCraftTest, AMaterialPutIntoABagRaisesTheLimit) {
    Material(21, 38, 20, 0);
    Open();
    Choose(kVcrSword);
    EXPECT_FALSE(CanCraft()) << "20 of the 30 an item needs";
    EXPECT_EQ(Slot(0), "30 red, image 40");
    EXPECT_EQ(Slot(1), "hidden");
    InWorld([&] {
        EXPECT_EQ(
            GmGoldGetAmount(FrameGetChild(Child(VN_CRAFT_CHILD_DETAIL), VN_CRAFT_ITEM_CHILD_GOLD)),
            10u);
    });
    Material(22, 5, 40, 1);
    EXPECT_FALSE(CanCraft());
    Material(23, 38, 10, 2);
    EXPECT_TRUE(CanCraft());
    EXPECT_EQ(Slot(0), "30 plain, image 40");
    ServerSends(349, {0u, 23u});
    EXPECT_FALSE(CanCraft()) << "taken out again";
}

// "SkillPoint" is shown only for a formula with a skill point cost.
TEST_F(VnCraftTest, OnlyASkillPointCostShowsSkillPoint) {
    Open();
    for (const auto& [item, shown] : {std::pair{kVcrSword, false}, std::pair{kVcrSkilled, true}}) {
        Choose(item);
        InWorld([&] {
            const FrameId points =
                FrameGetChild(Child(VN_CRAFT_CHILD_DETAIL), VN_CRAFT_ITEM_CHILD_SKILL_POINT);
            ASSERT_NE(points, 0u);
            EXPECT_EQ(FrameIsShown(points), shown) << item;
        });
    }
}

// Two crafters in one vendor frame share the element cache: closing one
// leaves the other its materials; the last one frees the cache.
TEST_F(VnCraftTest, CrafterPagesShareTheElementCache) {
    Material(21, 38, 320, 0);
    Open();
    const FrameId first = m_page;
    Open();
    InWorld([&] {
        FrameDestroy(first);
        EXPECT_TRUE(VnElementCacheExists());
        EXPECT_EQ(VnCraftGetLimit(kVcrSword), 10u);
        FrameDestroy(m_page);
        EXPECT_FALSE(VnElementCacheExists());
    });
}

TEST(VnCraft, ElementImagesSwap38And40) {
    const struct {
        uint32_t element, image;
    } cases[] = {{0, 0}, {37, 37}, {38, 40}, {39, 39}, {40, 38}, {41, ~0u}};
    for (const auto& c : cases)
        EXPECT_EQ(VnCraftElementImage(c.element), c.image) << c.element;
}

}  // namespace
