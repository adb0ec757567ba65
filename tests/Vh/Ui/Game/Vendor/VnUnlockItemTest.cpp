// The item unlock page in the frame harness with the character and item
// clients fed by the scripted connection: the filter row and its requests,
// components grouped by profession with their headers and open state,
// prices and the unlock purchase, the replacement after an unlock, and the
// mended server data (items that are no components, unlisted target types).
#include "Vh/Ui/Game/Vendor/VnUnlockItem.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Vh/Char/Cli/CharCliInt.h"
#include "Vh/Char/Cli/CharEvent.h"
#include "Vh/Const/ConstChar.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Controls/UiCtlGroupHeader.h"
#include "Vh/Ui/Game/GmItemHelpers.h"
#include "Vh/Ui/Game/Vendor/VnFrame.h"
#include "Vh/Ui/Game/Vendor/VnItem.h"
#include "Vh/Ui/Game/Vendor/VnRewardPoints.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/TestUtil/Ui/VnMerchantFixture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kUiPrimary = 3;
constexpr uint32_t kUiAnyProfession = 11;

NetPeerMsg Purchase(uint32_t item) {
    return {74,
            {uint32_t(CHAR_TRANSACTION_UNLOCK_ITEM), 0u, NetPeerWordArray({}), 0u,
             NetPeerWordArray({item})}};
}

class VnUnlockItemTest : public CVnMerchantFixture {
protected:
    void SetUp() override {
        m_archive = std::make_unique<CUiModelArchive>(CUiModelArchive::IO_KEEP);
        CVnMerchantFixture::SetUp();
        InWorld([&] {
            CharClient::CharCliGetContext()->professions.Set(CharCliAgentGetControlled(),
                                                             kUiPrimary, 0, 0);
        });
    }
    void TearDown() override {
        CVnMerchantFixture::TearDown();
        m_archive.reset();
    }
    // An upgrade component with its target type, unlock price and profession.
    void Component(uint32_t id, uint32_t target, uint32_t price, uint32_t profession) {
        InWorld([&] {
            Send(350, {id, 7000 + id, ITEM_TYPE_UPGRADE, 0u, 0u, 0u, 0u, 0u, 10u});
            Send(352, {id, 0u, 1u, std::u16string(), 2u, (603u << 20) | (target << 8),
                       (614u << 20) | price});
            Send(346, {id, profession});
        });
    }
    void Points(uint32_t points) {
        InWorld([&] {
            if (!CharCliGetStat(VN_REWARD_POINTS_STAT)) {
                Send(238, NetPeerValues{VN_REWARD_POINTS_STAT, points});
                return;
            }
            std::vector<uint32_t> stats(CHAR_STATS, 0);
            stats[VN_REWARD_POINTS_STAT] = points;
            Send(233, NetPeerValues(stats.begin(), stats.end()));
        });
        Tick(16);
    }
    void Open() {
        InWorld([&] {
            VnServiceDesc service{};
            service.kind = CHAR_TRANSACTION_UNLOCK_ITEM;
            m_page = FrameCreate(m_parent, 0, 1, VnFrameGetPageProc(service.kind),
                                 reinterpret_cast<uintptr_t>(&service), nullptr);
            const float offset[2] = {0, 0}, size[2] = {700, 700};
            FrameSetRect(m_page, offset, size);
            m_world->Sent();
        });
    }
    void Offer(const std::vector<uint32_t>& items) {
        InWorld([&] {
            Send(132, {NetPeerWordArray(items)});
            Send(133, {uint32_t(CHAR_TRANSACTION_UNLOCK_ITEM)});
        });
    }
    FrameId Groups() {
        return CtlViewGetPage(FrameGetChild(m_page, VN_UNLOCK_ITEM_CHILD_LIST));
    }
    FrameId GroupList(uint32_t key) {
        return FrameGetChild(CtlFrameListGetItemFrameId(Groups(), key),
                             VN_UNLOCK_ITEM_GROUP_CHILD_LIST);
    }
    // The group of a key written out: "-" none; "open" / "closed" and the
    // header's text, or "bare" without a header; then its components.
    std::string Group(uint32_t key) {
        std::string out;
        InWorld([&] {
            const FrameId group = CtlFrameListGetItemFrameId(Groups(), key);
            if (!group) {
                out = "-";
                return;
            }
            const FrameId header = FrameGetChild(group, VN_UNLOCK_ITEM_GROUP_CHILD_HEADER);
            const FrameId list = FrameGetChild(group, VN_UNLOCK_ITEM_GROUP_CHILD_LIST);
            if (header) {
                bool open = false;
                FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_GET_OPEN, 0,
                             reinterpret_cast<uintptr_t>(&open));
                EXPECT_EQ(open, FrameIsShown(list)) << "the list follows the header";
                out = open ? "open" : "closed";
            } else {
                out = "bare";
            }
            uint32_t code = 0;
            FrameId item = 0;
            for (bool more = CtlFrameListFindItem(list, CTL_FRAME_LIST_FIRST, 0, &item, &code);
                 more; more = CtlFrameListFindItem(list, CTL_FRAME_LIST_AFTER, code, &item, &code))
                out += " " + std::to_string(code);
        });
        return out;
    }
    void Select(uint32_t key, uint32_t item) {
        InWorld([&] { CtlFrameListSelectItem(GroupList(key), item); });
    }
    bool UnlockEnabled() {
        bool enabled = false;
        InWorld(
            [&] { enabled = FrameIsEnabled(FrameGetChild(m_page, VN_UNLOCK_ITEM_CHILD_UNLOCK)); });
        return enabled;
    }
    // The price display's text when shown ("" when hidden).
    std::string PriceLine() {
        std::string out;
        InWorld([&] {
            const FrameId price = FrameGetChild(m_page, VN_UNLOCK_ITEM_CHILD_PRICE);
            if (!FrameIsShown(price))
                return;
            std::u16string coded;
            FrameSendMsg(FrameGetChild(price, VN_REWARD_POINTS_CHILD_TEXT), CTLTEXT_MSG_GET_CODED,
                         0, reinterpret_cast<uintptr_t>(&coded));
            out = CodedToText(coded.c_str());
        });
        return out;
    }
    // The detail's item and whether its unlocked tag shows.
    std::pair<uint32_t, bool> Detail() {
        std::pair<uint32_t, bool> out;
        InWorld([&] {
            const FrameId detail = FrameGetChild(m_page, VN_UNLOCK_ITEM_CHILD_DETAIL);
            out = {FrameIsShown(detail) ? VnItemGetItemId(detail) : 0,
                   FrameIsShown(FrameGetChild(detail, VN_UNLOCK_ITEM_ENTRY_CHILD_TAG))};
        });
        return out;
    }

    std::unique_ptr<CUiModelArchive> m_archive;
    FrameId m_page = 0;
};

TEST_F(VnUnlockItemTest, ComponentsGroupByProfessionWithHeadersAndOpenState) {
    Component(11, 2, 100, kUiPrimary);        // aimed at a type: the bare general group
    Component(12, 0, 100, kUiPrimary);        // the player's profession: open
    Component(13, 0, 100, 5);                 // another profession: closed
    Component(14, 0, 100, kUiAnyProfession);  // no profession: the general group
    InWorld([&] { Item(15, 2, 0, 10); });     // no component
    StringFiles().PutStrings(
        {{VN_UNLOCK_ITEM_TEXT_GENERAL, u"General"}, {ConstCharGetProfessionName(5), u"Fifth"}});
    Open();
    // The server's items that are no components, or unknown, are skipped.
    Offer({11, 12, 13, 14, 15, 999});
    // A header's name as the player reads it.
    const auto headerText = [&](uint32_t key) {
        Tick(16);
        TArray<char16_t> name;
        InWorld([&] {
            const FrameId header = FrameGetChild(CtlFrameListGetItemFrameId(Groups(), key),
                                                 VN_UNLOCK_ITEM_GROUP_CHILD_HEADER);
            FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_GET_NAME, 0,
                         reinterpret_cast<uintptr_t>(&name));
        });
        return std::u16string(name.Ptr() ? name.Ptr() : u"");
    };
    EXPECT_EQ(Group(0), "bare 11 14");
    EXPECT_EQ(Group(kUiPrimary), "open 12");
    EXPECT_EQ(Group(5), "closed 13");
    EXPECT_EQ(headerText(5), u"Fifth");
    // The player opens the closed group.
    InWorld([&] {
        const FrameId header = FrameGetChild(CtlFrameListGetItemFrameId(Groups(), 5),
                                             VN_UNLOCK_ITEM_GROUP_CHILD_HEADER);
        FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_SET_OPEN, 1, 0);
        FrameNotifyParent(header, UI_CTL_GROUP_HEADER_NOTIFY_OPEN, 1, 0);
    });
    EXPECT_EQ(Group(5), "open 13");
    // With the profession-less one first, the general group has its header.
    Offer({14, 11});
    EXPECT_EQ(Group(0), "open 14 11");
    EXPECT_EQ(Group(kUiPrimary), "-");
    EXPECT_EQ(headerText(0), u"General");
    // A filter empties the list and asks for its kind.
    InWorld([&] { CtlBtnPress(FrameGetChild(m_page, 17)); });
    EXPECT_EQ(Sent(), (std::vector<NetPeerMsg>{{59, {36u | VN_UNLOCK_ITEM_ANSWER}}}));
    EXPECT_EQ(Group(0), "-");
}

TEST_F(VnUnlockItemTest, PricesDecideTheUnlockAndItsPurchase) {
    Component(21, 2, 400, kUiPrimary);  // a weapon kind: unlock type 1
    Component(22, 0, 600, kUiPrimary);  // a rune: unlock type 0
    Component(23, 0, 0, kUiPrimary);    // already unlocked
    Component(24, 7, 100, kUiPrimary);  // a target type the price rule does not list
    Points(500);
    Open();
    Offer({21, 22, 23, 24});
    struct Case {
        uint32_t key, item;
        std::string price;
        bool enabled, tag;
    };
    const Case cases[] = {
        {0, 21, "1075(1=400)", true, false},
        {kUiPrimary, 22, "1075(1=600)", false, false},
        {kUiPrimary, 23, "", false, true},
        {0, 24, "3", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        Select(c.key, c.item);
        EXPECT_EQ(PriceLine(), c.price);
        EXPECT_EQ(UnlockEnabled(), c.enabled);
        EXPECT_EQ(Detail(), std::make_pair(c.item, c.tag));
    }
    // The only payable one, double-clicked: unlocked by a purchase of one
    // component.
    Select(0, 21);
    InWorld([&] {
        FrameNotifyParent(CtlFrameListGetItemFrameId(GroupList(0), 21),
                          VN_ITEM_NOTIFY_DOUBLE_CLICKED, 0, 0);
    });
    EXPECT_EQ(Sent(), (std::vector<NetPeerMsg>{Purchase(21)}));
    EXPECT_FALSE(UnlockEnabled()) << "pending";
    InWorld([&] { Send(204, {uint32_t(CHAR_TRANSACTION_UNLOCK_ITEM)}); });
    EXPECT_EQ(Plays(), (std::vector<std::string>{"Play #144759"}));
    EXPECT_TRUE(UnlockEnabled());
    // Leaving the group's selection hides the detail and the price.
    InWorld([&] { CtlFrameListClearSelection(GroupList(0)); });
    EXPECT_EQ(Detail().first, 0u);
    EXPECT_EQ(PriceLine(), "");
    EXPECT_FALSE(UnlockEnabled());
}

TEST_F(VnUnlockItemTest, AReplacedComponentKeepsItsPlaceAndSelection) {
    for (const uint32_t id : {31u, 32u, 33u})
        Component(id, 0, 200, kUiPrimary);
    Component(42, 0, 0, kUiPrimary);  // the unlocked replacements
    Component(41, 0, 0, kUiPrimary);
    Points(1000);
    Open();
    Offer({31, 32, 33});
    Select(kUiPrimary, 32);
    EXPECT_EQ(PriceLine(), "1075(1=200)");
    InWorld([&] { Send(206, {32u, 42u}); });
    EXPECT_EQ(Group(kUiPrimary), "open 31 42 33");
    EXPECT_EQ(Detail(), std::make_pair(42u, true));
    EXPECT_EQ(PriceLine(), "");
    EXPECT_FALSE(UnlockEnabled());
    // The first one has only a later neighbour; it was not selected.
    InWorld([&] { Send(206, {31u, 41u}); });
    EXPECT_EQ(Group(kUiPrimary), "open 41 42 33");
    EXPECT_EQ(Detail().first, 42u);
    // Replaced by nothing: gone.
    InWorld([&] { Send(206, {33u, 0u}); });
    EXPECT_EQ(Group(kUiPrimary), "open 41 42");
}

TEST_F(VnUnlockItemTest, FilterButtonsNameTheirKindsUpgrades) {
    Open();
    InWorld([&] {
        for (uint32_t code = VN_UNLOCK_ITEM_CHILD_FILTER_FIRST;
             code <= VN_UNLOCK_ITEM_CHILD_FILTER_LAST; ++code) {
            const FrameId button = FrameGetChild(m_page, code);
            uint32_t type = ITEM_TYPES;
            FrameSendMsg(button, VN_UNLOCK_ITEM_TYPE_MSG_GET, 0,
                         reinterpret_cast<uintptr_t>(&type));
            EXPECT_EQ(type, VnUnlockItemFilterType(code));
            EXPECT_EQ(CtlBtnGetChecked(button), type == 0) << code;
        }
    });
    struct Case {
        uint32_t type;
        std::string tip;
    };
    const Case cases[] = {
        {40, "54505(10=[39906])"},
        {12, "54506(10=[39659],11=[39661])"},
        {0, "54505(10=[" + std::to_string(ItemTypeGetNameTextId(0)) + "])"},
    };
    for (const Case& c : cases)
        InWorld([&] { EXPECT_EQ(CodedToText(VnUnlockItemTypeTip(c.type)), c.tip) << c.type; });
    EXPECT_EQ(GmItemTypeGetUpgradeName(2, GM_ITEM_UPGRADE_KIND_EXTRA), 39906u);
    EXPECT_EQ(GmItemTypeGetUpgradeName(ITEM_TYPES, GM_ITEM_UPGRADE_KIND_FIRST), 100298u);
    EXPECT_EQ(GmItemTypeGetUpgradeName(0, GM_ITEM_UPGRADE_KIND_FIRST), 100298u)
        << "type 0 takes no components";
    EXPECT_EQ(VnUnlockItemTargetUnlockType(0), 0u);
    EXPECT_EQ(VnUnlockItemTargetUnlockType(41), 1u);
    EXPECT_EQ(VnUnlockItemTargetUnlockType(ITEM_TYPES), VN_REWARD_POINTS_NO_PRICE);
}

}  // namespace
