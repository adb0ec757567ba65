// The item client against the scripted peer's session: item, bag and
// inventory messages as the server sends them, the interface's broadcasts in
// order, refused server data, the links between items, bags and inventories,
// and the requests' record bytes.
#include "Vh/Item/ItemCli.h"
#include "Vh/Item/ItemCliInt.h"

#include "Engine/Text/Text.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/Hex.h"
#include "tests/TestUtil/Item/ItemServicesFake.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace {

// The small ids can be recognised in the request bytes: inventory and bag ids go out as 16 bits,
// low byte first, so INV reads 0100 and BASIC_BAG 0a00.
constexpr uint32_t INV = 1;
constexpr uint32_t BASIC_BAG = 10;
constexpr uint32_t EQUIP_BAG = 20;

class ItemCliTest : public CGameConnFixture {
protected:
    // The connection has to exist before the item client is installed on it, and TearDown undoes
    // the steps in the opposite order. The last call drops whatever the services fake recorded
    // during installation, so a test sees just its own calls.
    void SetUp() override {
        CGameConnFixture::SetUp();
        ItemCliInstall();
        ItemCliReset();
        m_services.Take();
    }
    void TearDown() override {
        ItemCliReset();
        ItemCliUninstall();
        CGameConnFixture::TearDown();
    }

    // The client's bytes since the last look, as hex.
    std::string Sent() {
        const std::string plain = SentPlain();
        return Hex(reinterpret_cast<const uint8_t*>(plain.data()), plain.size());
    }
    // Deliver must return 1 for refused messages too, since the fault cases also go through here.
    // The ASSERT leaves only this helper; the calling test runs on after a failure.
    void Send(uint32_t id, const NetPeerValues& values) {
        ASSERT_EQ(Deliver(id, values), 1u) << "message " << id;
    }
    // With notPlayer 0 this is the player's own inventory, the one ItemCliHasInventory and the bag
    // slot queries answer for. The random test adds a second one with 1.
    void Inventory(uint32_t id, uint32_t notPlayer = 0) {
        Send(324, {id, notPlayer});
    }
    // bagItem is the item that provides the bag; 0 means that none does. bagSlot is a request
    // only: the equipped, aux and slot 5 types land in a slot of their own whatever is sent.
    void Bag(uint32_t inv, uint32_t type, uint32_t bagSlot, uint32_t bagId, uint32_t size,
             uint32_t bagItem = 0) {
        Send(319, {inv, type, bagSlot, bagId, size, bagItem});
    }
    // Sends only the general half of an item. Until Details follows, the item has no name and
    // counts as a stack of 1, which several tests rely on.
    void Item(uint32_t id, uint32_t type, uint32_t flags = 0, uint32_t fileWord = 100) {
        Send(350, {id, fileWord, type, 1, 0, 0, 0, flags, 7});
    }
    // Completes an item that Item has already created. The number of modifier words travels ahead
    // of them, so it is taken from the vector and cannot disagree with it.
    void Details(uint32_t id, const std::u16string& name, uint32_t quantity,
                 const std::vector<uint32_t>& words = {}, uint32_t defValue = 0) {
        NetPeerValues values{id, defValue, quantity, name, uint32_t(words.size())};
        for (uint32_t w : words)
            values.push_back(w);
        Send(352, values);
    }
    void Place(uint32_t inv, uint32_t item, uint32_t bag, uint32_t slot) {
        Send(318, {inv, item, bag, slot});
    }
    // The player's inventory with a basic bag of 3 slots at bag slot 0 holding
    // item 5 in slot 0, the equipped bag holding item 6 (a one-hand weapon) in
    // equip slot 0, and item 7 outside the bags.
    void Standard() {
        // The order matters: a placement is refused unless its inventory, bag and item are already
        // there. The two takes at the end discard the announcements of the setup, so a test's
        // expectations start from nothing.
        Inventory(INV);
        Bag(INV, ITEM_BAG_TYPE_BASIC, 0, BASIC_BAG, 3);
        Bag(INV, ITEM_BAG_TYPE_EQUIPPED, 0, EQUIP_BAG, ITEM_EQUIP_SLOTS);
        Item(5, 0);
        Item(6, 2);
        Item(7, 0);
        Place(INV, 5, BASIC_BAG, 0);
        Place(INV, 6, EQUIP_BAG, 0);
        m_ui.TakeIds();
        m_services.Take();
    }
    // What the interface can see of the standard state.
    std::string Snapshot() {
        // The fault tests compare this text before and after a refused message. In the standard
        // state it ends with "bag0:10/3/1 eq0:6/1 set0:6,0 cur:0 gold:0": bag 10 with 3 slots and
        // 1 item, item 6 visible in the first hand and alone in set 0.
        std::ostringstream out;
        for (uint32_t id : {5u, 6u, 7u}) {
            out << id << ":";
            // A missing item is written as none and its getters are skipped, so an item lost by
            // mistake shows up as a difference in the text.
            if (!ItemCliValidate(id)) {
                out << "none ";
                continue;
            }
            out << ItemCliGetBagSlot(id) << "/" << ItemCliGetSlot(id) << "/"
                << ItemCliIsInInventory(id) << "/" << ItemCliGetEquipSetMask(id) << " ";
        }
        out << "bag0:" << ItemCliGetBagId(0) << "/" << ItemCliGetBagSize(0) << "/"
            << ItemCliGetBagItemCount(0) << " ";
        bool visible = false;
        out << "eq0:" << ItemCliGetEquippedItem(INV, 0, &visible) << "/" << visible << " ";
        uint32_t pair[2];
        ItemCliGetEquipSetItems(0, pair);
        out << "set0:" << pair[0] << "," << pair[1] << " cur:" << ItemCliGetCurrentEquipSet()
            << " gold:" << ItemCliGetGold();
        return out.str();
    }
    // The interface's messages since the last look are these (each payload
    // compared over the expected words).
    void ExpectUi(const std::vector<RecordedUiMsg>& want) {
        // want is handed to the recorder as well, because its word counts decide how much of each
        // payload is compared. Words left out of an expectation are therefore not checked.
        EXPECT_EQ(m_ui.TakeLike(want), want);
    }
    static RecordedUiMsg Ui(uint32_t n, std::vector<uint32_t> words) {
        return {n, std::move(words)};
    }

    CBroadcastRecorder m_ui{8};
    CItemServicesFake m_services;
};

// The links both ways hold.
void ExpectLinksConsistent() {
    // LinksBroken returns null when all is well and otherwise a text naming the broken link. The
    // ASSERT ends only this function, so a loop has to ask HasFatalFailure if it wants to stop.
    const char* broken = ItemClient::LinksBroken();
    ASSERT_EQ(broken, nullptr) << broken;
}

// ---------------------------------------------------------------------------
// Items

TEST_F(ItemCliTest, GeneralUpdateKeepsThePriceAndDropsTheDetails) {
    // Message 353 is both halves in one: the nine values of 350, then those of 352 without the id,
    // here default 77, quantity 12, the name and two modifier words. The top bit of the file word
    // is not part of the file id: 0x80000064 gives 0x64, which is 100.
    Send(353, {9, 0x80000064u, 8, 2, 0x1234, 5, 3, ITEM_FLAG_NO_CUSTOMIZE, 50, 77, 12,
               std::u16string(u"Rune"), 2, (603u << 20) | (12u << 8), (587u << 20) | (4u << 8)});
    EXPECT_TRUE(m_ui.TakeIds().empty()) << "a new item is not announced";
    EXPECT_EQ(m_services.Take(), (std::vector<std::string>{"fetchFiles 9 100"}));
    const ItemData* data = ItemCliGetData(9);
    EXPECT_EQ(data->fileId, 100u);
    EXPECT_EQ(data->dyeColor, 0x1234);
    EXPECT_EQ(ItemCliGetFormula(9), 4u);
    EXPECT_EQ(ItemCliGetFormulaExtra(9), 3u);
    EXPECT_EQ(ItemCliGetQuantity(9), 12u);
    // A modifier word holds its code from bit 20 up and its arguments below. Here (603 << 20) |
    // (12 << 8) is 0x25B00C00, and the target type 12 is read from bit 8 up.
    EXPECT_EQ(ItemCliGetUpgradeTargetType(9), 12u);
    EXPECT_EQ(ItemCliGetDamageType(9), 4u);
    // The count of a kind serves as the answer for none: ITEM_ELEMENTS here, and likewise
    // ITEM_FORMULAS, ITEM_TYPES, ITEM_BAG_SLOTS and ITEM_EQUIP_SLOTS further down.
    EXPECT_EQ(ItemCliGetElement(9), ITEM_ELEMENTS);
    EXPECT_EQ(std::u16string(ItemCliGetName(9, 3, 0)), u"Rune x12");
    EXPECT_EQ(std::u16string(ItemCliGetName(9, 0, 0)), u"Rune");
    // def starts at 1 so that the call must be seen to write it. The later call without details
    // returns false and still has to overwrite the 77 with 0.
    uint32_t def = 1;
    EXPECT_TRUE(ItemCliGetItemDef(9, &def));
    EXPECT_EQ(def, 77u);

    Send(341, {9, 300});
    EXPECT_EQ(std::u16string(ItemCliGetDescription(9, 0xff, 0)), u"price 300");
    Send(346, {9, 4});
    // A second general update for a known item throws its details away but leaves the price set by
    // 341. Three messages were sent and two 262 are expected, so at least one of them changes the
    // item without an announcement.
    Send(350, {9, 100, 8, 2, 0, 0, 0, 0, 50});
    ExpectUi(std::vector<RecordedUiMsg>{Ui(262, {9}), Ui(262, {9})});
    EXPECT_EQ(ItemCliGetQuantity(9), 1u);
    EXPECT_EQ(ItemCliGetFormula(9), ITEM_FORMULAS);
    EXPECT_EQ(ItemCliGetPrice(9), 300u);
    EXPECT_FALSE(ItemCliGetItemDef(9, &def));
    EXPECT_EQ(def, 0u);
    EXPECT_EQ(ItemCliGetName(9, 3, 0), nullptr);
    EXPECT_FALSE(ItemCliCanEquip(9)) << "a drag before the details came answers no";
    // The threadsafe style starts the test program again and runs this test up to the dying
    // statement in the child, so everything above executes twice. googletest restores its flags
    // after each test, which is why every test with an EXPECT_DEATH sets the style itself.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // ItemCliCanEquip answers false for an item without details, whereas ItemCliGetProfession
    // asserts on it, so callers have to know that the details have arrived.
    EXPECT_DEATH(ItemCliGetProfession(9), Literal("item->IsDetailHigh()"));
}

// Details (and a new quantity with them) reach the windows that show the
// item, as a quantity change does.
TEST_F(ItemCliTest, DetailsAreAnnounced) {
    Item(9, 0);
    m_ui.TakeIds();
    Details(9, u"Rune", 4);
    ExpectUi(std::vector<RecordedUiMsg>{Ui(262, {9})});
    EXPECT_EQ(ItemCliGetQuantity(9), 4u);
    // 0xFFFF is the largest 16 bit count and must come back as 65535, not as a negative number or
    // as none.
    Details(9, u"Rune", 0xFFFF);
    ExpectUi(std::vector<RecordedUiMsg>{Ui(262, {9})});
    EXPECT_EQ(ItemCliGetQuantity(9), 0xFFFFu);
}

TEST_F(ItemCliTest, ReplacingAnItemAnnouncesNothingAndEmptiesItsSlot) {
    Standard();
    // 354 has the layout of 353 but replaces an item that exists. Item 5 is taken out of bag slot
    // 0 and gets quantity 3 from the new details. The file id stays 100, and the market removal is
    // the only service call.
    Send(354, {5, 100, 0, 1, 0, 0, 0, 0, 1, 0, 3, std::u16string(u"New"), 0});
    EXPECT_TRUE(m_ui.TakeIds().empty());
    EXPECT_EQ(m_services.Take(), (std::vector<std::string>{"marketRemove 5"}));
    EXPECT_EQ(ItemCliGetBagSlot(5), ITEM_BAG_SLOTS);
    EXPECT_EQ(ItemCliGetBagItemCount(0), 0u);
    EXPECT_EQ(ItemCliGetQuantity(5), 3u);
    ExpectLinksConsistent();
}

TEST_F(ItemCliTest, QueriesReadTheModifierWords) {
    Item(9, ITEM_TYPE_BOOK, ITEM_FLAG_PVP);
    // These codes keep their argument in the lowest bits, unlike 603, which keeps it from bit 8
    // up. (647 << 20) | 2 is 0x28700002 and names book 2, and 0x3ffff marks pages 0 to 17.
    Details(9, u"Tome", 1, {(647u << 20) | 2u, (648u << 20) | 0x3ffffu, (630u << 20) | 1u});
    EXPECT_EQ(ItemCliGetBook(9), 2u);
    EXPECT_EQ(ItemCliGetBookPageMask(9), 0x3ffffu);
    EXPECT_EQ(ItemCliGetTool(9), 10u);
    EXPECT_EQ(ItemCliGetUpgradeTargetType(9), ITEM_TYPES) << "not an upgrade";
    // The expected value is taken from the constant table, since the item counts as a PvP item
    // only if row 1 has a model file.
    EXPECT_EQ(ItemCliGetPvpItem(9), ConstItemPvpGetItem(1)->modelFileId ? 1u : 0u);
    // The texts are for book 2, page 1. Page 0 was not sent but then exists with empty strings,
    // while page 2 lies beyond the rows and is refused.
    Send(312, {2, 1, std::u16string(u"one"), std::u16string(u"two"), std::u16string(u"three"),
               std::u16string(u"1234567")});
    // The array is left unset on purpose: the refused call below must put null into it itself, so
    // a caller never reads a leftover pointer.
    const char16_t* texts[4];
    EXPECT_FALSE(ItemCliGetBookPageText(9, 2, texts));
    EXPECT_EQ(texts[0], nullptr);
    ASSERT_TRUE(ItemCliGetBookPageText(9, 1, texts));
    EXPECT_EQ(std::u16string(texts[2]), u"three");
    EXPECT_EQ(std::u16string(texts[3]), u"1234567");
    EXPECT_TRUE(ItemCliGetBookPageText(9, 0, texts)) << "rows grow with empty cells";
    EXPECT_EQ(std::u16string(texts[0]), u"");
}

TEST_F(ItemCliTest, TypesAndUpgradeFit) {
    // A type that cannot be worn maps to ITEM_EQUIP_SLOTS, so a caller must check for that value
    // before it indexes a slot or shifts by it.
    EXPECT_EQ(ItemTypeGetEquipSlot(ITEM_TYPE_BAG), ITEM_EQUIP_SLOTS);
    EXPECT_EQ(ItemTypeGetEquipSlot(46), ITEM_EQUIP_SLOTS);
    EXPECT_EQ(ItemTypeGetEquipSlotMask(4), 1u << 5);
    EXPECT_EQ(ItemTypeGetNameTextId(45), 89032u);
    // 0x365 has bits 0, 2, 5, 6, 8 and 9 set, so bit 5 lets type 37 in and the clear bit 3 keeps
    // type 38 out. Equal types, as in the third check, fit.
    EXPECT_TRUE(ItemTypeFitsUpgradeTarget(37, 22));   // bit 5 of 0x365
    EXPECT_FALSE(ItemTypeFitsUpgradeTarget(38, 22));  // bit 3
    EXPECT_TRUE(ItemTypeFitsUpgradeTarget(12, 12));

    // Profession 11 stands in the rows where the part is not bound, and 3 in the row where it is.
    // For the strict row, 0x42 & 0x442 is 0x42 and refuses; with 0x400 set as well the result
    // would be 0x442 and that rule would not apply.
    struct Case {
        uint32_t baseType, baseFlags, componentFlags, componentProfession, target;
        bool fits;
    } cases[] = {
        {2, 0, 0x10000, 11, 2, true},              // target equals the base type
        {2, 0, 0x10000, 11, 0, false},             // type 2's mask (0x1e9) lacks bit 1 for target 0
        {2, 0, 0x10000, 11, 37, true},             // bit 5 accepts target 37
        {2, 0x4000, 0x10000, 11, 2, false},        // base flag 0x4000 refuses kind 0x10000
        {2, 0x42, 0x10000, 11, 2, false},          // strict: (flags & 0x442) == 0x42
        {2, 0, 0x10000 | 0x100000, 11, 2, false},  // two kinds
        {22, 0, 0x100000, 11, 22, false},          // mask bit 9 set and base lacks 0x400
        {22, 0x400, 0x100000, 11, 22, true},
        {2, 0, 0x10000, 3, 2, false},  // bound to another profession
    };
    // Each case takes a fresh pair of ids, 20 and 21 up to 36 and 37, so no flags, words or
    // profession carry over from the case before.
    uint32_t id = 20;
    for (const Case& c : cases) {
        Item(id, c.baseType, c.baseFlags);
        Details(id, u"base", 1);
        Item(id + 1, ITEM_TYPE_UPGRADE, c.componentFlags);
        // The part's target goes into the 603 word: target 37 gives (603 << 20) | 0x2500. The fit
        // test needs the details of both items, so both are sent before the question is asked.
        Details(id + 1, u"part", 1, {(603u << 20) | (c.target << 8)});
        Send(346, {id + 1, c.componentProfession});
        EXPECT_EQ(ItemCliCanApplyUpgrade(id, id + 1), c.fits)
            << "base " << c.baseType << " component flags " << c.componentFlags;
        id += 2;
    }
}

// ---------------------------------------------------------------------------
// Bags and inventories

TEST_F(ItemCliTest, AttachingABasicBagListsItsItems) {
    Inventory(INV);
    Item(3, ITEM_TYPE_BAG);
    // The bag goes into slot 2 and is provided by item 3, so the link has to be readable from both
    // ends: slot 2 names item 3, and item 3 names slot 2 and counts as part of the inventory
    // although it lies in no bag.
    Bag(INV, ITEM_BAG_TYPE_BASIC, 2, BASIC_BAG, 4, 3);
    ExpectUi(std::vector<RecordedUiMsg>{Ui(227, {INV, 2, 3})});
    EXPECT_EQ(ItemCliGetBagItemId(2), 3u);
    EXPECT_EQ(ItemCliGetItemInventory(3), INV);
    uint32_t bagSlot = 0, count = 9;
    ItemCliGetBag(3, &bagSlot, &count);
    EXPECT_EQ(bagSlot, 2u);
    EXPECT_EQ(count, 0u);
    Item(5, 0);
    Place(INV, 5, BASIC_BAG, 3);
    ExpectUi(std::vector<RecordedUiMsg>{Ui(238, {INV, 5, 2, 3})});
    // Detached, listed as removed; swapped to an empty slot, the bag moves.
    Send(332, {INV, 2, 4});
    ExpectUi(std::vector<RecordedUiMsg>{Ui(229, {INV, 2, 4})});
    EXPECT_EQ(ItemCliGetBagId(4), BASIC_BAG);
    EXPECT_EQ(ItemCliGetBagId(2), 0u);
    EXPECT_EQ(ItemCliGetBagSlot(5), 4u);
    // The item's removal comes before the bag's, while slot 4 can still be named in both messages.
    // The link to the providing item goes too, so the slot reports 0 for it.
    Send(334, {INV, BASIC_BAG});
    ExpectUi(std::vector<RecordedUiMsg>{Ui(241, {INV, 5, 4, 3}), Ui(230, {INV, 4})});
    EXPECT_FALSE(ItemCliIsInInventory(5));
    EXPECT_EQ(ItemCliGetItemInventory(5), 0u);
    EXPECT_EQ(ItemCliGetBagItemId(4), 0u);
    ExpectLinksConsistent();
}

// Every bag whose items are announced announces its leaving, however it
// leaves its slot: its items' removal, then its own, so a window over it
// can close.
TEST_F(ItemCliTest, EveryAnnouncedBagThatLeavesItsSlotSaysSo) {
    enum Way { DETACHED, CREATED_AGAIN, INVENTORY_DESTROYED };
    struct Case {
        // givenSlot is what the message says and bagSlot is where the bag ends up. They differ for
        // the aux and slot 5 types, which choose their own place, and agree for storage and basic
        // bags.
        uint32_t type, givenSlot, bagSlot;
        Way way;
    };
    const Case cases[] = {
        {ITEM_BAG_TYPE_AUX, 0, ITEM_BAG_SLOT_AUX, DETACHED},
        {ITEM_BAG_TYPE_AUX, 0, ITEM_BAG_SLOT_AUX, CREATED_AGAIN},
        {ITEM_BAG_TYPE_AUX, 0, ITEM_BAG_SLOT_AUX, INVENTORY_DESTROYED},
        {ITEM_BAG_TYPE_STORAGE, 9, 9, DETACHED},
        {ITEM_BAG_TYPE_SLOT5, 0, 5, DETACHED},
        {ITEM_BAG_TYPE_BASIC, 3, 3, CREATED_AGAIN},
        {ITEM_BAG_TYPE_BASIC, 3, 3, INVENTORY_DESTROYED},
    };
    constexpr uint32_t BAG = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " way " << c.way);
        // All cases reuse the same bag and item ids, so the client starts empty each time.
        ItemCliReset();
        Inventory(INV);
        Bag(INV, c.type, c.givenSlot, BAG, 4);
        Item(5, 0);
        Item(8, 0);
        Place(INV, 5, BAG, 1);
        Place(INV, 8, BAG, 3);
        // Drops what the reset and the setup announced, leaving only the messages of the bag's
        // departure.
        m_ui.TakeIds();
        // Items 5 and 8 leave in the order of their slots, 1 and then 3, and the bag follows last.
        // The list is the same for all three ways out.
        std::vector<RecordedUiMsg> want = {Ui(241, {INV, 5, c.bagSlot, 1}),
                                           Ui(241, {INV, 8, c.bagSlot, 3}),
                                           Ui(230, {INV, c.bagSlot})};
        switch (c.way) {
            case DETACHED:
                Send(334, {INV, BAG});
                break;
            case CREATED_AGAIN:
                Bag(INV, c.type, c.givenSlot, BAG, 4);
                // Only a basic bag announces its arrival, with 227 after the old bag's messages;
                // its last word is 0 because no item provides it. The aux bag returns silently, so
                // the bag id is checked directly.
                if (c.type == ITEM_BAG_TYPE_BASIC)
                    want.push_back(Ui(227, {INV, c.bagSlot, 0}));
                EXPECT_EQ(ItemCliGetBagId(int(c.bagSlot)), BAG);
                break;
            case INVENTORY_DESTROYED:
                Send(325, {INV});
                break;
        }
        ExpectUi(want);
        EXPECT_FALSE(ItemCliIsInInventory(5));
        EXPECT_FALSE(ItemCliIsInInventory(8));
        ExpectLinksConsistent();
    }
}

TEST_F(ItemCliTest, LeavingTheEquippedBagSends242Then241WithBagSlot21) {
    Standard();
    // 333 takes an item out of its bag without destroying it. The equip slot is reported first
    // with 242, then the bag slot with 241, then the item's set mask, now 0, and last the changed
    // set.
    Send(333, {INV, 6});
    ExpectUi(std::vector<RecordedUiMsg>{Ui(242, {INV, 6, 0}), Ui(241, {INV, 6, 21, 0}),
                                        Ui(240, {INV, 6, 0}), Ui(235, {INV, 0})});
    EXPECT_EQ(ItemCliGetEquippedItem(INV, 0, nullptr), 0u);
    EXPECT_EQ(ItemCliGetEquipSetMask(6), 0u);
}

TEST_F(ItemCliTest, EquippingWritesTheCurrentSetAndRefreshesTheOtherHand) {
    Standard();
    Item(8, 24);  // a shield: equip slot 1
    // Makes set 2 current while item 6 is still only in set 0. Switching announces 233 and writes
    // nothing into the set; the placement on the next line does that for both hands.
    Send(328, {INV, 2});
    Place(INV, 8, EQUIP_BAG, 1);
    // The 240 messages carry a bit for each set. Item 6 is now in sets 0 and 2, which makes 1 + 4
    // = 5, and item 8 is in set 2 alone, which makes 4. Item 6 is also sent again with 239 because
    // its visibility may depend on the other hand.
    ExpectUi(std::vector<RecordedUiMsg>{Ui(233, {INV, 2}), Ui(239, {INV, 8, 1, 1}),
                                        Ui(239, {INV, 6, 0, 1}), Ui(240, {INV, 6, 5}),
                                        Ui(240, {INV, 8, 4}), Ui(235, {INV, 2})});
    uint32_t pair[2];
    ItemCliGetEquipSetItems(2, pair);
    EXPECT_EQ(pair[0], 6u);
    EXPECT_EQ(pair[1], 8u);
    // The same pair written again still announces 235.
    Send(327, {INV, 2, 6, 8});
    ExpectUi(std::vector<RecordedUiMsg>{Ui(235, {INV, 2})});
    // Into storage, an item forgets its sets.
    Bag(INV, ITEM_BAG_TYPE_STORAGE, 8, 30, 5);
    EXPECT_EQ(ItemCliGetStoragePaneCount(), 1u);
    // Moves the shield from its equip slot straight into the storage bag. Both ends must let go:
    // the item's mask becomes 0 and set 2 loses its second item.
    Send(331, {INV, 8, 30, 0});
    EXPECT_EQ(ItemCliGetEquipSetMask(8), 0u);
    ItemCliGetEquipSetItems(2, pair);
    EXPECT_EQ(pair[1], 0u);
    ExpectLinksConsistent();
}

TEST_F(ItemCliTest, HandVisibility) {
    struct Case {
        // Being hidden and being absent are different things here. Behind a two-handed weapon item
        // 8 stays equipped but is invisible, and the set reports 0 for it. An override of type 1
        // hides both hands, yet the set still reports 8.
        uint32_t firstFlags;
        uint32_t overrideType;  // 0: no override item
        bool visible0, visible1;
        uint32_t reportedSecond;
    } cases[] = {
        {0, 0, true, true, 8},
        {ITEM_FLAG_TWO_HANDED, 0, true, false, 0},
        {0, 1, false, false, 8},
    };
    for (const Case& c : cases) {
        ItemCliReset();
        Inventory(INV);
        Bag(INV, ITEM_BAG_TYPE_EQUIPPED, 0, EQUIP_BAG, ITEM_EQUIP_SLOTS);
        Item(6, 2, c.firstFlags);
        Item(8, 24);
        Place(INV, 6, EQUIP_BAG, 0);
        Place(INV, 8, EQUIP_BAG, 1);
        if (c.overrideType) {
            Item(9, c.overrideType);
            Send(337, {INV, 9});
        }
        bool visible = false;
        EXPECT_EQ(ItemCliGetEquippedItem(INV, 0, &visible), 6u);
        EXPECT_EQ(visible, c.visible0) << "flags " << c.firstFlags;
        EXPECT_EQ(ItemCliGetEquippedItem(INV, 1, &visible), 8u);
        EXPECT_EQ(visible, c.visible1) << "flags " << c.firstFlags;
        uint32_t pair[2];
        ItemCliGetEquipSetItems(0, pair);
        EXPECT_EQ(pair[1], c.reportedSecond);
    }
    // An override of type 6 is shown in slot 0.
    Item(10, 6);
    m_ui.TakeIds();
    Send(337, {INV, 10});
    ExpectUi(std::vector<RecordedUiMsg>{Ui(239, {INV, 6, 0, 0}), Ui(239, {INV, 10, 0, 1}),
                                        Ui(239, {INV, 8, 1, 0})});
}

TEST_F(ItemCliTest, GoldWrapsAndCompactKeepsOrder) {
    Standard();
    // 320 adds and 335 subtracts without a lower bound: 5 - 6 wraps to 0xffffffff, and that total
    // is announced as it is. 321 is announced under a number of its own.
    Send(320, {INV, 5});
    Send(335, {INV, 6});
    Send(321, {INV, 9});
    ExpectUi(std::vector<RecordedUiMsg>{Ui(236, {INV, 5}), Ui(236, {INV, 0xffffffffu}),
                                        Ui(237, {INV, 9})});
    Item(8, 0);
    Place(INV, 8, BASIC_BAG, 2);
    // Leaves slot 0 empty with item 5 in slot 1 and item 8 in slot 2. Compacting must shift them
    // to 0 and 1 in that order, and it sends one 228 for the bag instead of a message for each
    // item.
    Send(331, {INV, 5, BASIC_BAG, 1});
    m_ui.TakeIds();
    Send(323, {INV, BASIC_BAG});
    ExpectUi(std::vector<RecordedUiMsg>{Ui(228, {INV, 0})});
    EXPECT_EQ(ItemCliGetSlot(5), 0u);
    EXPECT_EQ(ItemCliGetSlot(8), 1u);
    // A previous item of 0 starts the search, and each result is passed back in to get the next.
    // An item outside the basic bags, such as the equipped item 6, ends it with 0.
    uint32_t next = ItemCliFindNextItem(0, 0);
    EXPECT_EQ(next, 5u);
    EXPECT_EQ(ItemCliFindNextItem(0, next), 8u);
    EXPECT_EQ(ItemCliFindNextItem(0, 6), 0u) << "a previous item outside the basic bags";
    uint32_t items[10];
    // Items 5, 6 and 8 are counted and item 7 is not, as it lies in no bag. With room for two the
    // call stops there and returns 2, not the full number.
    EXPECT_EQ(ItemCliGetInventoryItems(INV, 10, items), 3u);
    EXPECT_EQ(ItemCliGetInventoryItems(INV, 2, items), 2u);
    ExpectLinksConsistent();
}

TEST_F(ItemCliTest, EquipSpecArrivesOnlyWhenAsked) {
    Standard();
    // After the inventory come the entry count, 2, and seven values for each entry. The third of
    // these says how many of the next three are valid and the seventh is separate. The first entry
    // has 3 and keeps 10, 11 and 12; the second has 0, so 20, 21 and 22 are read as 0 while 23
    // stays.
    NetPeerValues spec{INV, 2, 1, 2, 3, 10, 11, 12, 13, 4, 5, 0, 20, 21, 22, 23};
    Send(348, spec);
    EXPECT_FALSE(ItemCliHasEquipSpec(INV));
    // The request is what opens the door for the answer: the same 348 was dropped a moment ago and
    // is accepted now. Its number 133 goes out as 8500.
    ItemCliRequestEquipSpec(INV);
    EXPECT_EQ(Sent(),
              "8500"
              "0100");
    Send(348, spec);
    uint32_t words[ITEM_EQUIP_SPEC_WORDS];
    ASSERT_TRUE(ItemCliGetEquipSpec(INV, words));
    // One count word and two entries of seven words make the 15 that are compared.
    EXPECT_EQ(std::vector<uint32_t>(words, words + 15),
              (std::vector<uint32_t>{2, 1, 2, 3, 10, 11, 12, 13, 4, 5, 0, 0, 0, 0, 23}));
    ExpectUi(std::vector<RecordedUiMsg>{Ui(250, {INV})});
}

// ---------------------------------------------------------------------------
// Refused server data: each is logged, changes nothing, announces nothing and
// keeps the connection.

struct FaultCase {
    const char* name;
    uint32_t id;
    NetPeerValues values;
};

class ItemCliFaultTest : public ItemCliTest, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(ItemCliFaultTest, IsLoggedAndDropped) {
    Standard();
    // With a request pending, a bad 348 can be refused only for its contents. Without it the
    // message would be dropped as unasked, and the case would prove nothing about them.
    ItemCliRequestEquipSpec(INV);
    SentPlain();
    const std::string before = Snapshot();
    const size_t itemsBefore = ItemClient::ItemCliGetContext()->itemArray.Count();
    CLogCapture log;
    Send(GetParam().id, GetParam().values);
    EXPECT_EQ(Snapshot(), before);
    // The snapshot covers items 5 to 7 only, so the size of the item table shows whether a refused
    // id has made it grow.
    EXPECT_EQ(ItemClient::ItemCliGetContext()->itemArray.Count(), itemsBefore);
    EXPECT_TRUE(m_ui.TakeIds().empty());
    EXPECT_FALSE(ItemCliHasEquipSpec(INV));
    EXPECT_EQ(log.Drain().size(), 1u);
    ExpectLinksConsistent();
}

// The rows depend on the standard state: bag 10 has slots 0 to 2 with item 5 in slot 0, item 7
// lies in no bag, no item has details, and there is no inventory 2. Several values are the first
// one out of range, such as slot 3 of the bag, basic slot 5, set 4 and the id limit itself.
const FaultCase s_faults[] = {
    {"ItemIdBeyondTheLimit", 350, {0xffffffffu, 100, 0, 0, 0, 0, 0, 0, 0}},
    {"DetailsIdBeyondTheLimit",
     353,
     {ITEM_CLI_ITEM_ID_LIMIT, 100, 0, 0, 0, 0, 0, 0, 0, 0, 1, std::u16string(u"x"), 0}},
    {"FileIdZero", 350, {7, 0x80000000u, 0, 0, 0, 0, 0, 0, 0}},
    {"DetailsEndWithTheTerminator", 352, {5, 0, 1, std::u16string(u"x"), 1, ITEM_CODE_TERMINATOR}},
    {"QuantityOfAnItemWithoutDetails", 313, {5, 4}},
    {"UnknownItem", 341, {99, 4}},
    {"BookIndexBeyondTheBooks",
     312,
     {ITEM_BOOKS, 0, std::u16string(), std::u16string(), std::u16string(), std::u16string()}},
    {"PlaceBeyondTheBag", 318, {INV, 7, BASIC_BAG, 3}},
    {"PlaceIntoATakenSlot", 318, {INV, 7, BASIC_BAG, 0}},
    {"PlaceIntoAnUnknownBag", 318, {INV, 7, 99, 0}},
    {"PlaceForAnUnknownInventory", 318, {2, 7, BASIC_BAG, 1}},
    {"MoveBeyondTheBag", 331, {INV, 5, BASIC_BAG, 200}},
    {"BasicBagBeyondTheBasicSlots", 326, {INV, 5, 40, 4, 7}},
    {"BasicBagOnATakenSlot", 319, {INV, ITEM_BAG_TYPE_BASIC, 0, 41, 4, 0}},
    {"SecondEquippedBag", 319, {INV, ITEM_BAG_TYPE_EQUIPPED, 0, 42, 9, 0}},
    {"StorageBagInABasicSlot", 319, {INV, ITEM_BAG_TYPE_STORAGE, 3, 43, 9, 0}},
    {"SwapBeyondTheBasicSlots", 332, {INV, 0, 5}},
    {"SwapItemOutsideTheBags", 338, {INV, 5, 7}},
    {"RemoveItemOutsideTheBags", 333, {INV, 7}},
    {"SetBeyondTheSets", 328, {INV, 4}},
    {"WriteSetBeyondTheSets", 327, {INV, 4, 5, 6}},
    {"SpecEntryWithFiveValues", 348, {INV, 1, 1, 2, 5, 1, 2, 3, 4}},
    {"BagItemProvidingNoBag", 339, {INV, 7, BASIC_BAG, 1}},
    {"SecondInventoryWithTheSameId", 324, {INV, 0}},
    {"DetachFromAnotherInventory", 334, {2, BASIC_BAG}},
};

INSTANTIATE_TEST_SUITE_P(Cases, ItemCliFaultTest, ::testing::ValuesIn(s_faults),
                         [](const ::testing::TestParamInfo<FaultCase>& param) {
                             // The case name becomes part of the test name, so it must be unique
                             // and made of letters, digits and underscores.
                             return std::string(param.param.name);
                         });

// ---------------------------------------------------------------------------
// Destroying unlinks both ways

TEST_F(ItemCliTest, DestroyingUnlinksBothWays) {
    Standard();
    Item(3, ITEM_TYPE_BAG);
    Bag(INV, ITEM_BAG_TYPE_BASIC, 1, 11, 2, 3);
    Item(8, 0);
    Place(INV, 8, 11, 1);

    // A bag created again under its id lets the old one's items go.
    Bag(INV, ITEM_BAG_TYPE_BASIC, 1, 11, 2, 3);
    EXPECT_EQ(ItemCliGetBagSlot(8), ITEM_BAG_SLOTS);
    EXPECT_FALSE(ItemCliIsInInventory(8));
    ExpectLinksConsistent();

    // Shrinking releases the cut items.
    Place(INV, 8, BASIC_BAG, 2);
    // Cuts the bag from 3 slots to 1. Item 8 in slot 2 is released but still exists, and item 5 in
    // slot 0 stays.
    Send(329, {INV, BASIC_BAG, 1});
    EXPECT_EQ(ItemCliGetBagSlot(8), ITEM_BAG_SLOTS);
    EXPECT_EQ(ItemCliGetBagItemCount(0), 1u);
    ExpectLinksConsistent();

    // An item destroyed in its bag leaves the bag.
    m_ui.TakeIds();
    // The removal from the bag is announced before the item's end, so a window can clear the slot
    // first.
    Send(349, {0, 5});
    EXPECT_EQ(m_ui.TakeIds(), (std::vector<uint32_t>{241, 249}));
    EXPECT_FALSE(ItemCliValidate(5));
    EXPECT_EQ(ItemCliGetBagItemCount(0), 0u);
    ExpectLinksConsistent();

    // A destroyed inventory: its bags go, no bag points at it, the bag items
    // provide nothing and the equipped item is no longer in it.
    EXPECT_TRUE(ItemCliInventoryExists(INV));
    // Only the inventory and its bags go. Items 3 and 6 live on and must lose their links, since
    // item 6 is placed in a new inventory below.
    Send(325, {INV});
    EXPECT_FALSE(ItemCliHasInventory());
    EXPECT_FALSE(ItemCliInventoryExists(INV));
    EXPECT_EQ(ItemCliGetItemInventory(6), 0u);
    uint32_t bagSlot = 0, count = 0;
    ItemCliGetBag(3, &bagSlot, &count);
    EXPECT_EQ(bagSlot, ITEM_BAG_SLOTS);
    ExpectLinksConsistent();
    // A new inventory can take the equipped bag's id again.
    Inventory(INV);
    Bag(INV, ITEM_BAG_TYPE_EQUIPPED, 0, EQUIP_BAG, ITEM_EQUIP_SLOTS);
    Place(INV, 6, EQUIP_BAG, 0);
    EXPECT_EQ(ItemCliGetItemInventory(6), INV);
    ExpectLinksConsistent();
}

// A seeded random run of creates, moves and destroys keeps every link
// consistent (and, under the sanitizers, touches no freed record).
TEST_F(ItemCliTest, RandomCreateMoveDestroyKeepsLinks) {
    // The fixed seed brings a failing step back on the next run of the same build.
    std::mt19937 random(38);
    auto pick = [&random](uint32_t n) { return uint32_t(random() % n); };
    Inventory(INV);
    Inventory(2, 1);
    for (int step = 0; step < 1500; ++step) {
        const uint32_t inv = pick(3) ? INV : 2;
        // The ranges are narrow so that steps collide: 24 items, 8 bag ids and slots up to 5 give
        // plenty of taken slots, reused ids and moves of missing items. Refused messages are part
        // of the run and must leave the links whole as well.
        const uint32_t item = 1 + pick(24);
        const uint32_t bagId = 100 + pick(8);
        switch (pick(14)) {
            case 0:
            case 1:
                Item(item, pick(3) ? pick(46) : ITEM_TYPE_BAG, pick(4) ? 0 : ITEM_FLAG_TWO_HANDED);
                break;
            case 2:
                Details(item, u"it", 1 + pick(5));
                break;
            case 3:
                Bag(inv, 1 + pick(5), pick(21), bagId, pick(6), 1 + pick(24));
                break;
            case 4:
            case 5:
                Place(inv, item, bagId, pick(6));
                break;
            case 6:
                Send(331, {inv, item, bagId, pick(6)});
                break;
            case 7:
                Send(338, {inv, item, 1 + pick(24)});
                break;
            case 8:
                Send(333, {inv, item});
                break;
            case 9:
                Send(349, {0, item});
                break;
            case 10:
                if (pick(2))
                    Send(329, {inv, bagId, pick(6)});
                else
                    Send(323, {inv, bagId});
                break;
            case 11:
                if (pick(2))
                    Send(334, {inv, bagId});
                else
                    Send(332, {inv, pick(5), pick(5)});
                break;
            case 12:
                if (pick(2))
                    Send(327, {inv, pick(5), item, 1 + pick(24)});
                else
                    Send(337, {inv, pick(3) ? 0 : item});
                break;
            default:
                // Inventories are destroyed or created rarely, in about 1 of 140 steps or some 11
                // times in the run, so that bags and items have time to build up links in between.
                if (pick(10) == 0) {
                    if (pick(2))
                        Send(325, {inv});
                    else
                        Send(324, {inv, inv == 2 ? 1u : 0u});
                } else if (pick(2)) {
                    Send(326, {inv, pick(6), bagId, pick(6), item});
                } else {
                    Send(339, {inv, item, bagId, pick(6)});
                }
                break;
        }
        ExpectLinksConsistent();
        // The ASSERT in the link check ends only that function. Stopping here gives the number of
        // the first bad step instead of a failure for each one after it.
        if (HasFatalFailure())
            FAIL() << "at step " << step;
        m_ui.TakeIds();
    }
}

// ---------------------------------------------------------------------------
// Requests: the bytes on the wire

TEST_F(ItemCliTest, RequestsSendTheirRecords) {
    Standard();
    Item(3, ITEM_TYPE_BAG);
    // Each record starts with its number as 16 bits, low byte first, so 101 is 0x65 and reads
    // 6500. Item ids take four bytes.
    ItemCliRequest101(5);
    EXPECT_EQ(Sent(),
              "6500"
              "05000000");
    // ITEM_BAG_SLOTS as the bag slot means no bag and is sent as bag id 0. Page 17 is 0x11.
    ItemCliMoveBookPage(5, 17, int(ITEM_BAG_SLOTS), 2);
    EXPECT_EQ(Sent(),
              "6700"
              "05000000"
              "11"
              "0000"
              "02");
    // The caller gives a bag slot but the record carries the bag's id: slot 0 holds bag 10, so
    // 0a00 is sent.
    ItemCliMoveBookPage(5, 1, 0, 2);
    EXPECT_EQ(Sent(),
              "6700"
              "05000000"
              "01"
              "0a00"
              "02");
    // Nothing goes out for a slot without a bag. This is proved by the next check, whose bytes
    // begin directly with the dye record.
    ItemCliMoveBookPage(5, 1, 3, 2);  // an empty bag slot
    const uint32_t dyes[2] = {6, 7};
    ItemCliRequestDye(5, 2, dyes);
    EXPECT_EQ(Sent(),
              "6a00"
              "05000000"
              "0200"
              "06000000"
              "07000000");
    // The bag slot is sent counted from 1, so slot 4 becomes 05.
    ItemCliRequestUseBag(3, 4);
    EXPECT_EQ(Sent(),
              "6b00"
              "03000000"
              "05");
    EXPECT_FALSE(ItemCliRequestMove(5, 0, 0)) << "already there";
    // A bag slot of -1 is resolved before sending; here it becomes bag 10, the one the item is in.
    EXPECT_TRUE(ItemCliRequestMove(5, -1, 2));
    EXPECT_EQ(Sent(),
              "7200"
              "05000000"
              "0a00"
              "02");
    // Item 5 has no details and so counts as a single piece, which makes 2 too many. This call and
    // the next send nothing, as the bytes checked further down confirm.
    EXPECT_FALSE(ItemCliRequestMoveQuantity(5, 2, 0, 1)) << "more than the stack";
    EXPECT_FALSE(ItemCliRequestMove(5, 3, 0)) << "no bag there";
    ItemCliRequest116(-1, 0);
    ItemCliRequestAuxBag(0);
    // Only the first two unlocks are sent, as 0100 and 8501. The third is for the death check at
    // the end: cut to 16 bits, 0x10005 would pass as 5, so the range has to be tested on the full
    // value.
    const uint32_t unlocks[3] = {1, 389, 0x10005};
    ItemCliCreatePvpItem(INV, 342, 2, unlocks, 13, ITEM_EQUIP_SLOTS, 255);
    EXPECT_EQ(Sent(),
              "8600"
              "0100"
              "5601"
              "0200"
              "0100"
              "8501"
              "0d"
              "09"
              "ff");
    // The record puts the inventory ahead of the two items, unlike the argument order. Three
    // requests are made before the bytes are read, so the check also covers that the records
    // follow each other in call order.
    ItemCliRequest119(5, INV, 6);
    ItemCliRequest120();
    ItemCliRequestEquipColor(8, 13);
    EXPECT_EQ(Sent(),
              "7700"
              "0100"
              "05000000"
              "06000000"
              "7800"
              "8400"
              "08"
              "0d");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A request for an item that is not in the table stops at an assertion in the client; it is
    // not dropped quietly like a bad server message.
    EXPECT_DEATH(ItemCliRequest101(99), Literal("context->itemTable.Get(itemId)"));
    EXPECT_DEATH(ItemCliCreatePvpItem(INV, 1, 3, unlocks, 0, 0, 0),
                 Literal("unlockId[index] < ITEM_PVP_UNLOCK_COUNT"));
}

TEST_F(ItemCliTest, RelaysAndServices) {
    Send(310, {4});
    Send(316, {2, 9});
    Send(316, {3, 9});
    Send(347, {5, 6});
    Send(349, {5, 5});
    // The length is given because the string contains zero bytes and would otherwise end after the
    // first one. Its eight bytes are two words, low byte first, and arrive in the 253 payload as 3
    // and 4.
    Send(355, {1, 2, std::string("\x03\0\0\0\x04\0\0\0", 8)});
    Send(356, {});
    Send(365, {7});
    // Eight messages lead to six announcements, so some of them are taken without telling the
    // interface.
    ExpectUi(std::vector<RecordedUiMsg>{Ui(243, {4}), Ui(234, {0, 9}), Ui(251, {5}),
                                        Ui(253, {1, 2, 3, 4, 0}), Ui(254, {}), Ui(268, {7})});
    // This one goes to the services instead of the interface, and it is the only service call of
    // the whole test.
    Send(360, {3, 4});
    EXPECT_EQ(m_services.Take(), (std::vector<std::string>{"agentApply 3 4"}));
}

// The refresh mark the mission client sets lasts until the next reset.
TEST_F(ItemCliTest, StaleMarkLastsUntilTheReset) {
    EXPECT_FALSE(ItemCliIsStale());
    // Marking twice must equal marking once: it is a flag and not a count, and a single reset
    // clears it.
    ItemCliMarkStale();
    ItemCliMarkStale();
    EXPECT_TRUE(ItemCliIsStale());
    ItemCliReset();
    EXPECT_FALSE(ItemCliIsStale());
}

}  // namespace

// ---------------------------------------------------------------------------
// Texts from the item client's own name builder

namespace {

class ItemCliTextTest : public ItemCliTest {};

TEST_F(ItemCliTextTest, CachedAndComposedTextsWithTheExtraLines) {
    // The fixture's usual fake builds simple names such as "Rune x12". The real builder has to be
    // in place before the first name is asked for, so that the texts below are its own.
    m_services.UseRealNameBuilder();
    Item(9, 2, 0x40000000);
    Details(9, std::u16string(TextEncodeId(9000)), 3, {607u << 20});
    Send(314, {9, std::u16string(u"Hi")});
    // CodedToText writes a coded text as its id with the arguments in brackets. Text 2357 puts the
    // count and the name together and 2367 encloses the result; the singular form has no 2357
    // inside.
    EXPECT_EQ(CodedToText(ItemCliGetName(9, 3, 0)), "2367(10=[2357(1=3,10=[9000])])") << "cached";
    EXPECT_EQ(CodedToText(ItemCliGetName(9, 2, 5)), "2357(1=5,10=[9000])") << "another count";
    EXPECT_EQ(CodedToText(ItemCliGetName(9, 0, 0)), "2367(10=[9000])") << "singular";

    const char16_t *name = nullptr, *description = nullptr;
    // With all bits of 0xff set, the description holds every line this test expects, joined by
    // text 2, with the "Hi" from message 314 in 2503. The mask 0x14 further down leaves out the
    // 2366 line and the 2364 around 2470.
    ItemCliGetText(9, 0xff, 0, 0, &name, &description);
    EXPECT_EQ(CodedToText(name), "2367(10=[2357(1=3,10=[9000])])");
    EXPECT_EQ(CodedToText(description),
              "2364(10=[2470]) + 2 + 2366(10=[2442(10=[2393],11=[2498(1=21)])]) + 2 + "
              "2503(7=\"Hi\") + 2 + 77462");
    ItemCliGetTextDefault(9, 0, 2, &name, &description);
    EXPECT_EQ(CodedToText(name), "9000") << "singular, uncoloured";
    EXPECT_EQ(CodedToText(description), "2470");
    EXPECT_EQ(CodedToText(ItemCliGetDescription(9, 0x14, 0)),
              "2470 + 2 + 2503(7=\"Hi\") + 2 + 77462");

    // The amount is split at 1000: 1500 gives 1 and 500.
    EXPECT_EQ(CodedToText(ItemCliFormatGold(1500, 1)), "2500(1=1,2=500)");
    EXPECT_EQ(CodedToText(ItemCliGetElementName(1)),
              std::to_string(ConstItemGetElement(1)->textId));
    ItemCliEnableFileNotify();
    // Earlier steps have left service records as well, so only the last one is looked at.
    EXPECT_EQ(m_services.Take().back(), "enableFileNotify");

    ItemCliGetPvpItemText(0, 0, &name, &description);
    EXPECT_EQ(CodedToText(name), "100298") << "the empty row";
    EXPECT_EQ(description, nullptr);
    // The same 607 word gives text 2470 here as it did in the item's description, without any item
    // behind it.
    const uint32_t words[] = {607u << 20};
    ItemCliGetPvpUnlockText(0, 0, 1, words, &name, &description);
    EXPECT_EQ(CodedToText(description), "2470");
    // value starts at 9 to show that the failing call still writes both results: CHAR_ATTRIBS for
    // no attribute, and 0.
    uint32_t attribute = 0, value = 9;
    EXPECT_FALSE(ItemCliGetPvpItemAttribute(0, &attribute, &value));
    EXPECT_EQ(attribute, CHAR_ATTRIBS);
    EXPECT_EQ(value, 0u);
}

}  // namespace
