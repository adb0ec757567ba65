// The vendor pages' list of the player's own items in the frame harness,
// with the item client fed through its message handlers: the groups shown
// at start by the bag flags and the equipped style, the selection that
// moves when its bag is hidden, its item equipped or taken away, a removed
// bag, the filter's empty header, and the bag buttons' pictures.
#include "Vh/Ui/Game/Vendor/VnPlayerInventory.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Text/Text.h"
#include "Vh/Ui/Game/Vendor/Vendor.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Ui/VnMerchantFixture.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kViBackpack = 10;  // bag slot 0, provided by item 50
constexpr uint32_t kViPouch = 11;     // bag slot 1, provided by item 51
constexpr uint32_t kViWorn = 20;      // the equipped items
constexpr uint32_t kViBackpackItem = 50;
constexpr uint32_t kViPouchItem = 51;
constexpr uint32_t kViA = 5;       // backpack slot 0
constexpr uint32_t kViB = 6;       // backpack slot 1
constexpr uint32_t kViHidden = 9;  // type 6, backpack slot 2: never listed
constexpr uint32_t kViC = 7;       // pouch slot 0
constexpr uint32_t kViSword = 8;   // worn, slot 0
constexpr uint32_t kViBackpackName = 60050;
constexpr uint32_t kViPouchName = 60051;

std::set<uint32_t> s_viFiltered;
uint32_t VnViFilter(uint32_t itemId, uintptr_t user) {
    EXPECT_EQ(user, 77u);
    return s_viFiltered.count(itemId);
}

// The page under the list: what notification 9 selected, read at once.
std::vector<uint32_t> s_viSelections;
uint32_t VnViPageProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_NOTIFY) {
        const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
        if (notify->notifyId == VN_INV_NOTIFY_SELECTED) {
            const auto* info = reinterpret_cast<const VnItemInfo*>(notify->notifyData);
            s_viSelections.push_back(info ? info->itemId : 0);
        }
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

class VnPlayerInventoryTest : public CVnMerchantFixture {
protected:
    void SetUp() override {
        CVnMerchantFixture::SetUp();
        s_viFiltered.clear();
        s_viSelections.clear();
        StringFiles().PutStrings({{VN_INV_TEXT_EMPTY, u"empty %str1%"},
                                  {VN_INV_TEXT_EQUIPPED, u"Equipped"},
                                  {kViBackpackName, u"Backpack"},
                                  {kViPouchName, u"Pouch"}});
        InWorld([&] {
            Item(kViBackpackItem, ITEM_TYPE_BAG, 0, 0, 1,
                 CodedWords(TextEncodeId(kViBackpackName)));
            Item(kViPouchItem, ITEM_TYPE_BAG, 0, 0, 1, CodedWords(TextEncodeId(kViPouchName)));
            Bag(ITEM_BAG_TYPE_BASIC, 0, kViBackpack, 5, kViBackpackItem);
            Bag(ITEM_BAG_TYPE_BASIC, 1, kViPouch, 5, kViPouchItem);
            Bag(ITEM_BAG_TYPE_EQUIPPED, 0, kViWorn, ITEM_EQUIP_SLOTS);
            for (uint32_t item : {kViA, kViB, kViC})
                Item(item, 11, 0, 10);
            Item(kViHidden, VN_INV_ITEM_TYPE_HIDDEN, 0, 10);
            Item(kViSword, 2, 0, 10);
            Place(kViA, kViBackpack, 0);
            Place(kViB, kViBackpack, 1);
            Place(kViHidden, kViBackpack, 2);
            Place(kViC, kViPouch, 0);
            Place(kViSword, kViWorn, 0);
            m_page = FrameCreate(m_parent, 0, 1, VnViPageProc, 0, nullptr);
        });
    }
    // Opens the list with the basic bags' flags as given.
    void Open(uint32_t barStyles, bool bag0, bool bag1, VnInventoryFilterFn filter = nullptr) {
        InWorld([&] {
            PrefSetFlag(PREF_FLAG_VENDOR_SHOW_BAG0, bag0);
            PrefSetFlag(PREF_FLAG_VENDOR_SHOW_BAG1, bag1);
            const VnInventoryDesc desc{barStyles, filter, 77, VnItemProc};
            m_list = FrameCreate(m_page, 0, 3, VnPlayerInventoryProc,
                                 reinterpret_cast<uintptr_t>(&desc), nullptr);
        });
    }
    FrameId Outer() const {
        return CtlViewGetPage(FrameGetChild(m_list, VN_INV_CHILD_LIST));
    }
    // Each group's shown rows ("-" for a hidden group).
    std::vector<std::string> Groups() {
        std::vector<std::string> out;
        InWorld([&] {
            for (uint32_t group = 0; group < VN_INV_GROUPS; ++group) {
                if (!CtlFrameListIsItemShown(Outer(), VN_INV_SECTION_CODE + group)) {
                    out.emplace_back("-");
                    continue;
                }
                const FrameId section =
                    CtlFrameListGetItemFrameId(Outer(), VN_INV_SECTION_CODE + group);
                std::string rows;
                uint32_t code = 0;
                for (bool found = CtlFrameListFindShownItem(section, CTL_FRAME_LIST_FIRST, 0,
                                                            nullptr, &code);
                     found; found = CtlFrameListFindShownItem(section, CTL_FRAME_LIST_AFTER, code,
                                                              nullptr, &code))
                    rows += (rows.empty() ? "" : " ") + std::to_string(code);
                out.push_back(rows);
            }
        });
        return out;
    }
    std::u16string Header(uint32_t group) {
        std::u16string text;
        InWorld([&] { text = CtlTextGetDecodedText(CtlFrameListGetItemFrameId(Outer(), group)); });
        return text;
    }
    // On the game thread.
    FrameId Button(uint32_t bagSlot) const {
        return FrameGetChild(FrameGetChild(m_list, VN_INV_CHILD_BAG_SELECT), bagSlot);
    }
    void Toggle(uint32_t bagSlot) {
        InWorld([&] { CtlBtnPress(Button(bagSlot)); });
    }
    void Click(uint32_t group, uint32_t itemId) {
        InWorld([&] {
            const FrameId section =
                CtlFrameListGetItemFrameId(Outer(), VN_INV_SECTION_CODE + group);
            const FrameId row = CtlFrameListGetItemFrameId(section, itemId);
            ASSERT_NE(row, 0u);
            FrameNotifyParent(row, VN_ITEM_NOTIFY_CLICKED, 0, 0);
        });
    }
    uint32_t Selected() {
        return s_viSelections.empty() ? 0 : s_viSelections.back();
    }

    FrameId m_page = 0;
    FrameId m_list = 0;
};

TEST_F(VnPlayerInventoryTest, GroupsAtStartFollowTheBagFlagsAndTheEquippedStyle) {
    struct Case {
        uint32_t styles;
        bool bag0, bag1;
        std::vector<std::string> groups;
        uint32_t selected;
    };
    const Case cases[] = {
        {0, true, true, {"-", "5 6", "7", "-", "-", "-"}, kViA},
        {VN_BAG_SELECT_STYLE_EQUIPPED, false, true, {"8", "-", "7", "-", "-", "-"}, kViSword},
        {0, false, false, {"-", "-", "-", "-", "-", "-"}, 0},
    };
    for (const Case& c : cases) {
        s_viSelections.clear();
        Open(c.styles, c.bag0, c.bag1);
        EXPECT_EQ(Groups(), c.groups) << c.styles << c.bag0 << c.bag1;
        EXPECT_EQ(Selected(), c.selected) << c.styles << c.bag0 << c.bag1;
        InWorld([&] { FrameDestroy(m_list); });
    }
    // The bags that are not there have disabled buttons.
    Open(0, true, true);
    InWorld([&] {
        EXPECT_TRUE(FrameIsEnabled(Button(ITEM_BAG_SLOTS)));
        EXPECT_TRUE(FrameIsEnabled(Button(1)));
        EXPECT_FALSE(FrameIsEnabled(Button(2)));
    });
    EXPECT_EQ(Header(1), u"Backpack");
}

TEST_F(VnPlayerInventoryTest, HidingTheSelectedBagMovesTheSelectionAndIsRemembered) {
    Open(VN_BAG_SELECT_STYLE_EQUIPPED, true, true);
    Click(1, kViB);
    EXPECT_EQ(Selected(), kViB);
    // Forward to the next checked bag.
    Toggle(0);
    EXPECT_EQ(Selected(), kViC);
    EXPECT_EQ(Groups(), (std::vector<std::string>{"8", "-", "7", "-", "-", "-"}));
    InWorld([&] { EXPECT_EQ(PrefGetFlag(PREF_FLAG_VENDOR_SHOW_BAG0), 0u); });
    // Nothing after the pouch: backwards, round to the equipped group.
    Toggle(1);
    EXPECT_EQ(Selected(), kViSword);
    // Nothing left shown.
    Toggle(ITEM_BAG_SLOTS);
    EXPECT_EQ(Selected(), 0u);
    // Showing a bag again selects its first row.
    Toggle(0);
    EXPECT_EQ(Selected(), kViA);
    InWorld([&] {
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_VENDOR_SHOW_BAG0), 1u);
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_VENDOR_SHOW_BAG1), 0u);
    });
}

TEST_F(VnPlayerInventoryTest, TheSelectionFollowsEquippingAndRemovals) {
    Open(VN_BAG_SELECT_STYLE_EQUIPPED, true, true);
    Click(1, kViA);
    // The server equips the selected item: its row moves, the selection
    // goes to the next row of its bag.
    InWorld([&] { Place(kViA, kViWorn, 1); });
    EXPECT_EQ(Groups(), (std::vector<std::string>{"5 8", "6", "7", "-", "-", "-"}));
    EXPECT_EQ(Selected(), kViB);
    // The last row of the pouch goes: backwards to the backpack.
    Click(2, kViC);
    InWorld([&] { Send(349, {0u, kViC}); });
    EXPECT_EQ(Selected(), kViB);
    EXPECT_EQ(Header(2), u"empty Pouch");
    // Another inventory's broadcast is not the list's.
    InWorld([&] { FrameBroadcastWords(ITEM_UI_ITEM_REMOVED, {99, kViB, 0, 1}); });
    EXPECT_EQ(Groups()[1], "6");
}

TEST_F(VnPlayerInventoryTest, ARemovedBagDisablesAndUnchecksItsButton) {
    Open(0, true, true);
    EXPECT_EQ(Selected(), kViA);
    InWorld([&] { Send(334, {INVENTORY, kViBackpack}); });
    InWorld([&] {
        EXPECT_FALSE(FrameIsEnabled(Button(0)));
        EXPECT_FALSE(CtlBtnGetChecked(Button(0)));
    });
    EXPECT_EQ(Groups(), (std::vector<std::string>{"-", "-", "7", "-", "-", "-"}));
    EXPECT_EQ(Selected(), kViC);
    // The flag keeps the player's choice, not the bag's absence.
    InWorld([&] { EXPECT_EQ(PrefGetFlag(PREF_FLAG_VENDOR_SHOW_BAG0), 1u); });
}

TEST_F(VnPlayerInventoryTest, AFilterThatHidesAWholeBagLeavesItsEmptyHeader) {
    s_viFiltered = {kViA, kViB};
    Open(0, true, true, VnViFilter);
    EXPECT_EQ(Groups(), (std::vector<std::string>{"-", "", "7", "-", "-", "-"}));
    EXPECT_EQ(Header(1), u"empty Backpack");
    EXPECT_EQ(Selected(), kViC);
    // A changed item is filtered again.
    s_viFiltered = {kViA};
    InWorld([&] { FrameBroadcastWords(ITEM_UI_ITEM_CHANGED, {kViB}); });
    EXPECT_EQ(Groups()[1], "6");
    EXPECT_EQ(Header(1), u"Backpack");
}

TEST(VnBagSelect, PictureIndexByBagAndState) {
    struct Case {
        uint32_t bag;
        bool disabled, pressed, checked;
        uint32_t index;
    };
    const Case cases[] = {
        {0, false, false, false, 0}, {1, false, false, true, 6},
        {2, false, true, true, 11},  {3, false, true, false, 13},
        {4, true, false, true, 1},   {ITEM_BAG_SLOTS, false, false, true, 18},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VnBagSelectImageIndex(c.bag, c.disabled, c.pressed, c.checked), c.index)
            << c.bag << c.disabled << c.pressed << c.checked;
}

}  // namespace
