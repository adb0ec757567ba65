// The item action panel in the frame harness over the inventory fixture's
// item client (InvFixture.h): which buttons an item shows, which kits the
// salvage buttons offer (one per kit name, the fewest charges kept), the
// requests the buttons broadcast, and the refresh when the selected item
// changes.
#include "Vh/Ui/Game/Inventory/InvItemActions.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Text/Text.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Ui/Game/Inventory/Inventory.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Ui/InvFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Usable, unidentified and a salvage target (flag 0x10000).
constexpr uint32_t kActTarget = 60;
constexpr uint32_t kActTargetFlags = 0x1000000 | 0x800000 | 0x10000;
constexpr uint32_t kActIdKit = 61;
// An identified salvage target.
constexpr uint32_t kActSalvageTarget = 62;
constexpr uint32_t kActFirstKit = 70;  // the cases' kits: 70, 71, ...
constexpr uint32_t kActFirstKitSlot = 8;

class InvItemActionsTest : public CInvFixture {
protected:
    void SetUp() override {
        CInvFixture::SetUp();
        InWorld([&] {
            for (uint32_t n : {0x1a7u, 0x1a8u, 0x1aeu})
                m_ui->Typed<InvWords<1>>(n);
            for (uint32_t n : {0x1a9u, 0x1acu})
                m_ui->Typed<InvWords<2>>(n);
            Item(kActTarget, 2, kActTargetFlags, 0);
            Place(kActTarget, POUCH, 0);
            Item(kActSalvageTarget, 2, 0x10000, 0);
            Place(kActSalvageTarget, POUCH, 1);
        });
        Requests();
    }
    // A kit of the tool kind with a name (a text id) and charges, in a
    // backpack slot.
    void Kit(uint32_t id, uint32_t kind, uint32_t name, uint32_t charges, uint32_t slot) {
        InWorld([&] {
            Send(350, {id, 7000 + id, 29u, 0u, 0u, 0u, 0u, USABLE, 0u});
            Send(352, {id, 0u, 1u, CodedWords(TextEncodeId(name)), 2u, (606u << 20) | (kind << 8),
                       (581u << 20) | charges});
            Place(id, BACKPACK, slot);
        });
    }
    void Remove(uint32_t id) {
        ServerSends(333, {INVENTORY, id});
    }
    FrameId Panel() {
        FrameId panel = 0;
        InWorld([&] { panel = FrameCreate(m_host, 0, 80, InvItemActionsProc, 0, nullptr); });
        return panel;
    }
    void Select(uint32_t item) {
        InWorld([&] { FrameBroadcastWords(UI_MSG_INV_ITEM_SELECTED - FRAME_MSG_GAME, {0, item}); });
    }
    // The shown buttons' child codes.
    std::vector<uint32_t> Shown(FrameId panel) {
        std::vector<uint32_t> out;
        InWorld([&] {
            for (uint32_t child = 0; child < INV_ACTIONS_BUTTONS; ++child)
                if (FrameIsShown(FrameGetChild(panel, child)))
                    out.push_back(child);
        });
        return out;
    }
    // A button's notification as the framework or the button raises it.
    void Press(FrameId panel, uint32_t child, uint32_t notify = CTLBTN_NOTIFY_CLICKED) {
        InWorld([&] {
            const FrameMsgNotify n{FrameGetChild(panel, child), child, notify, 0, 0};
            FrameSendTop(FrameGet(panel), FRAME_MSG_NOTIFY, reinterpret_cast<uintptr_t>(&n), 0);
        });
    }
    // The panel's requests since the last look (the selections left out).
    std::vector<std::string> Asked() {
        std::vector<std::string> out;
        for (std::string& line : Requests())
            if (line.rfind("0x1ad ", 0) != 0)
                out.push_back(std::move(line));
        return out;
    }
};

TEST_F(InvItemActionsTest, OneSalvageButtonPerKitNameOfferingTheFewestCharges) {
    struct KitSpec {
        uint32_t kind, name, charges;
    };
    struct Case {
        const char* what;
        std::vector<KitSpec> kits;
        std::vector<uint32_t> buttons;  // the shown salvage buttons
        std::vector<uint32_t> offered;  // their kits, as indexes into `kits`
    } cases[] = {
        {"two kits of one name: the fewer charges", {{2, 1, 5}, {2, 1, 3}}, {3}, {1}},
        {"the fewer charges stays whatever the order", {{2, 1, 3}, {2, 1, 5}}, {3}, {0}},
        {"a tie: the later kit", {{2, 1, 4}, {2, 1, 4}}, {3}, {1}},
        {"three names, three buttons in order of first appearance",
         {{2, 1, 4}, {2, 2, 4}, {2, 1, 2}, {2, 3, 4}},
         {3, 4, 5},
         {2, 1, 3}},
        {"a fourth name is not offered",
         {{2, 1, 4}, {2, 2, 4}, {2, 3, 4}, {2, 4, 1}},
         {3, 4, 5},
         {0, 1, 2}},
        {"the other kinds, one button each, names aside",
         {{3, 1, 4}, {6, 1, 4}, {3, 2, 2}},
         {2, 6},
         {2, 1}},
        {"an identification kit is no salvage kit", {{1, 1, 4}}, {}, {}},
    };
    const FrameId panel = Panel();
    for (const Case& c : cases) {
        std::vector<uint32_t> ids;
        for (const KitSpec& kit : c.kits) {
            const auto n = uint32_t(ids.size());
            ids.push_back(kActFirstKit + n);
            Kit(ids.back(), kit.kind, kit.name, kit.charges, kActFirstKitSlot + n);
        }
        Select(kActSalvageTarget);
        std::vector<uint32_t> shown;
        for (uint32_t child : Shown(panel))
            if (child >= INV_ACTIONS_CHILD_SALVAGE && child < INV_ACTIONS_CHILD_ACTION)
                shown.push_back(child);
        EXPECT_EQ(shown, c.buttons) << c.what;
        std::vector<std::string> expected;
        for (size_t k = 0; k < c.buttons.size() && k < c.offered.size(); ++k) {
            Press(panel, c.buttons[k]);
            expected.push_back("0x1ac {" + std::to_string(ids[c.offered[k]]) + " " +
                               std::to_string(kActSalvageTarget) + "}");
        }
        EXPECT_EQ(Asked(), expected) << c.what;
        for (uint32_t id : ids)
            Remove(id);
    }
}

TEST_F(InvItemActionsTest, TheItemsStateChoosesTheButtons) {
    Kit(kActIdKit, 1, 1, 4, kActFirstKitSlot);
    const FrameId panel = Panel();
    EXPECT_TRUE(Shown(panel).empty()) << "nothing selected";
    struct Case {
        const char* what;
        uint32_t item, map;
        std::vector<uint32_t> shown;
    } cases[] = {
        {"usable, unidentified, an identification kit carried",
         kActTarget,
         MISSION_MAP_OUTPOST,
         {INV_ACTIONS_CHILD_USE, INV_ACTIONS_CHILD_IDENTIFY, INV_ACTIONS_CHILD_DESTROY}},
        {"the game view's action on a game map only",
         kActTarget,
         MISSION_MAP_GAME,
         {INV_ACTIONS_CHILD_USE, INV_ACTIONS_CHILD_IDENTIFY, INV_ACTIONS_CHILD_ACTION,
          INV_ACTIONS_CHILD_DESTROY}},
        {"the bag of bag slot 0", BACKPACK_ITEM, MISSION_MAP_GAME, {}},
        {"a bag that holds items", POUCH_ITEM, MISSION_MAP_GAME, {}},
        {"a loose bag",
         LOOSE_BAG,
         MISSION_MAP_GAME,
         {INV_ACTIONS_CHILD_ACTION, INV_ACTIONS_CHILD_DESTROY}},
        {"an item the client does not know", 999, MISSION_MAP_GAME, {}},
        {"the selection cleared", INV_ACTIONS_NO_ITEM, MISSION_MAP_GAME, {}},
    };
    for (const Case& c : cases) {
        InWorld([&] { m_world->SetMissionMap(c.map); });
        Select(c.item);
        EXPECT_EQ(Shown(panel), c.shown) << c.what;
    }
    // The pouch emptied: its bag may go now.
    Remove(kActTarget);
    Remove(kActSalvageTarget);
    Select(POUCH_ITEM);
    EXPECT_EQ(Shown(panel),
              (std::vector<uint32_t>{INV_ACTIONS_CHILD_ACTION, INV_ACTIONS_CHILD_DESTROY}));
}

TEST_F(InvItemActionsTest, ButtonsBroadcastTheirRequestsForTheSelectedItem) {
    Kit(kActIdKit, 1, 1, 4, kActFirstKitSlot);
    InWorld([&] { m_world->SetMissionMap(MISSION_MAP_GAME); });
    const FrameId panel = Panel();
    Press(panel, INV_ACTIONS_CHILD_USE);
    EXPECT_TRUE(Asked().empty()) << "nothing selected, nothing asked";
    Select(kActTarget);
    Press(panel, INV_ACTIONS_CHILD_USE);
    Press(panel, INV_ACTIONS_CHILD_IDENTIFY);
    Press(panel, INV_ACTIONS_CHILD_DESTROY);
    // The game view's action goes on the press itself, not on the click.
    Press(panel, INV_ACTIONS_CHILD_ACTION);
    Press(panel, INV_ACTIONS_CHILD_ACTION, FRAME_NOTIFY_MOUSE_DOWN);
    EXPECT_EQ(Asked(), (std::vector<std::string>{"0x1ae {60}", "0x1a9 {61 60}", "0x1a7 {60}",
                                                 "0x1a8 {60}"}));
}

TEST_F(InvItemActionsTest, AChangeOfTheSelectedItemRefreshesTheButtons) {
    Kit(kActIdKit, 1, 1, 4, kActFirstKitSlot);
    const FrameId panel = Panel();
    Select(kActTarget);
    ASSERT_EQ(Shown(panel),
              (std::vector<uint32_t>{INV_ACTIONS_CHILD_USE, INV_ACTIONS_CHILD_IDENTIFY,
                                     INV_ACTIONS_CHILD_DESTROY}));
    // Identified by the server: no identify button any more.
    InWorld([&] { Item(kActTarget, 2, kActTargetFlags & ~0x800000u, 0); });
    EXPECT_EQ(Shown(panel),
              (std::vector<uint32_t>{INV_ACTIONS_CHILD_USE, INV_ACTIONS_CHILD_DESTROY}));
    // Each refresh looks for the kits again: unidentified once more, but the
    // kit is gone.
    Remove(kActIdKit);
    InWorld([&] { Item(kActTarget, 2, kActTargetFlags, 0); });
    EXPECT_EQ(Shown(panel),
              (std::vector<uint32_t>{INV_ACTIONS_CHILD_USE, INV_ACTIONS_CHILD_DESTROY}));
}

}  // namespace
