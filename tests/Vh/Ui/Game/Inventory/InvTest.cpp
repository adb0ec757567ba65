// The bags bar and the inventory window in the frame harness over the item
// client fed by the scripted game connection: the bar's drop rules for
// loose, placed, full and empty bags, worn pieces and stacks; the window's
// bag choice by preference, hotkey, button, EX message and drag hover, in
// and out of aggregate mode, and its bag closing with the server's changes;
// the agent its equipment panel shows, the panel's requests, the window's
// desktop stack from the doll row down to the open bag (with the real
// children and with stand-ins), its touch layout and the touch layout's item
// detail pane.
#include "Vh/Ui/Game/Inventory/InvBags.h"
#include "Vh/Ui/Game/Inventory/InvItemActions.h"

#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/Gm.h"
#include "Vh/Ui/Game/GmPosseRoster.h"
#include "Vh/Ui/Game/GmTipItem.h"
#include "Vh/Ui/Game/Inventory/InvBag.h"
#include "Vh/Ui/Game/Inventory/InvEquipment.h"
#include "Vh/Ui/Game/Inventory/InvSlot.h"
#include "Vh/Ui/Game/Inventory/InvTrash.h"
#include "Vh/Ui/Game/Inventory/Inventory.h"
#include "tests/TestUtil/Ui/InvFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kInvWorn = 30;     // boots worn in equipment slot 5
constexpr uint32_t kInvSatchel = 52;  // bag item of bag slot 2 (an empty 5-slot bag)
constexpr uint32_t kInvSatchelId = 12;
constexpr uint32_t kInvRoster = 9, kInvDivider = 8, kInvEquipment = 7;

// A stand-in child of the window with a fixed natural size (its user word:
// width << 16 | height) that keeps the agents it is asked to show (EX 86).
std::vector<uint32_t>& InvStandInAgents() {
    static std::vector<uint32_t> agents;
    return agents;
}
uint32_t InvStandInProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CALC_SIZE) {
        const auto& calc = *reinterpret_cast<const FrameMsgCalcSize*>(p1);
        const uintptr_t size = FrameGetUserData(hdr->frameId);
        calc.outSize[0] = float(size >> 16);
        calc.outSize[1] = float(size & 0xffff);
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_EX) {
        InvStandInAgents().push_back(uint32_t(p1));
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

class InvTest : public CInvFixture {
protected:
    void SetUp() override {
        CInvFixture::SetUp();
        InWorld([&] {
            Item(kInvWorn, 4, 0, 0);
            Place(kInvWorn, WORN, 5);
            Item(kInvSatchel, ITEM_TYPE_BAG, 0, 0);
            Bag(ITEM_BAG_TYPE_BASIC, 2, kInvSatchelId, 5, kInvSatchel);
            // No stored bag (the preference's default opens the backpack).
            PrefSetValue(PREF_VALUE_INVENTORY_BAG, 0);
        });
        Sent();
        Plays();
    }
    FrameId OpenBar() {
        FrameId bar = 0;
        InWorld([&] { bar = FrameCreate(m_host, 0, 70, InvBagsProc, 0, u"Bags"); });
        return bar;
    }
    FrameId OpenWindow(uint32_t aggregate = 0) {
        FrameId window = 0;
        InWorld([&] { window = FrameCreate(m_host, 0, 71, InvProc, aggregate, u"Inventory"); });
        return window;
    }
    FrameId Button(FrameId bar, uint32_t button) {
        FrameId frame = 0;
        InWorld([&] { frame = FrameGetChild(bar, button); });
        return frame;
    }
    void Store(FrameId bar, uint32_t button, uint32_t item, uint32_t split) {
        const InvSlotStore store{item, split};
        InWorld([&] {
            FrameNotifyParent(FrameGetChild(bar, button), INV_SLOT_NOTIFY_STORE,
                              reinterpret_cast<uintptr_t>(&store), 0);
        });
    }
    uint32_t OpenBag(FrameId window) {
        uint32_t bag = 0;
        InWorld([&] {
            FrameSendMsg(window, INV_MSG_GET_OPEN_BAG, 0, reinterpret_cast<uintptr_t>(&bag));
        });
        return bag;
    }
    // The bag views the window holds, as "slot shown" words.
    std::vector<std::string> Views(FrameId window) {
        std::vector<std::string> out;
        InWorld([&] {
            for (uint32_t bag = 0; bag < 5; ++bag)
                if (const FrameId view = FrameGetChild(window, bag))
                    out.push_back(std::to_string(bag) +
                                  (FrameIsShown(view) ? " shown" : " hidden"));
        });
        return out;
    }
    void Key(FrameId window, uint32_t key) {
        InWorld([&] {
            const FrameMsgKey msg{key, 0, 0};
            FrameSendTop(FrameGet(window), FRAME_MSG_KEY_DOWN, reinterpret_cast<uintptr_t>(&msg),
                         0);
        });
    }
    void StandIn(FrameId window, uint32_t code, uint32_t width, uint32_t height) {
        InWorld([&] {
            if (const FrameId old = FrameGetChild(window, code))
                FrameDestroy(old);
            const FrameId child = FrameCreate(window, 0x300, code, InvStandInProc, 0, nullptr);
            FrameSetUserData(child, width << 16 | height);
        });
    }
    // The window's natural size, and its children's rects {x0, y0, x1, y1}
    // in the window once laid out at a size.
    void Measure(FrameId window, float size[2]) {
        InWorld([&] { FrameCalcNaturalSize(window, size); });
    }
    std::vector<float> Rect(FrameId window, uint32_t code) {
        float own[4] = {}, rect[4] = {}, client[4] = {}, clip[4] = {};
        InWorld([&] {
            FrameGetRects(window, own, client, clip);
            FrameGetRects(FrameGetChild(window, code), rect, client, clip);
        });
        return {rect[0] - own[0], rect[1] - own[1], rect[2] - own[0], rect[3] - own[1]};
    }
    void LayOut(FrameId window, float width, float height) {
        InWorld([&] {
            const float offset[2] = {0, 0}, size[2] = {width, height};
            FrameSetRect(window, offset, size);
            FrameLayoutPass();
        });
    }
    void ButtonNotify(FrameId window, uint32_t button, uint32_t id, uintptr_t p1 = 0) {
        InWorld([&] {
            const FrameId bar = FrameGetChild(window, 6);
            FrameNotifyParent(FrameGetChild(bar, button), id, p1, 0);
        });
    }
};

TEST_F(InvTest, BagButtonsTakeBagsAndItemsByTheirRules) {
    const FrameId bar = OpenBar();
    EXPECT_EQ(State(Button(bar, 0)).itemId, BACKPACK_ITEM);
    EXPECT_EQ(State(Button(bar, 1)).itemId, 0u);
    EXPECT_EQ(State(Button(bar, 4)).itemId, POUCH_ITEM);
    struct Case {
        const char* what;
        uint32_t button, item, split;
        std::vector<std::string> sent, requests;
    } cases[] = {
        {"a loose empty bag on an empty button is placed there",
         1,
         LOOSE_BAG,
         0,
         {"msg 107 { 11 2 }"},
         {}},
        {"a loose bag on an occupied button moves into that bag",
         0,
         LOOSE_BAG,
         0,
         {},
         {"0x1ab {11 0 255 0}"}},
        {"a placed empty bag onto an empty button swaps the slots",
         1,
         kInvSatchel,
         0,
         {"msg 116 { 2 1 }"},
         {}},
        {"a placed empty bag onto another bag moves into it",
         0,
         kInvSatchel,
         0,
         {"msg 125 { 52 10 0 }"},
         {}},
        {"a filled bag onto another bag swaps the slots",
         4,
         BACKPACK_ITEM,
         0,
         {"msg 116 { 0 4 }"},
         {}},
        {"a worn piece comes off into that bag", 4, kInvWorn, 0, {"msg 79 { 5 14 255 }"}, {}},
        {"a split of a stack of 2", 0, STACK, 1, {}, {"0x1ab {6 0 255 1}"}},
        {"no split of a single item", 0, SINGLE, 1, {}, {"0x1ab {7 0 255 0}"}},
    };
    for (const Case& c : cases) {
        Store(bar, c.button, c.item, c.split);
        EXPECT_EQ(SentText(), c.sent) << c.what;
        EXPECT_EQ(Requests(), c.requests) << c.what;
    }
    // The open bag's button shows the open silhouette.
    InWorld([&] { FrameSendMsg(bar, INV_BAGS_MSG_OPEN, 4, 0); });
    EXPECT_EQ(State(Button(bar, 4)).background, INV_BAGS_OPEN_BACKGROUND);
    EXPECT_EQ(State(Button(bar, 0)).background, InvBagsBackground(0));
    // Clicks and hovers name the bag slot to the window.
    InWorld([&] {
        FrameNotifyParent(FrameGetChild(bar, 2), INV_SLOT_NOTIFY_CLICK, 0, 0);
        FrameNotifyParent(FrameGetChild(bar, 3), INV_SLOT_NOTIFY_HOVER, 0, 0);
    });
    EXPECT_EQ(TakeHost(), (std::vector<std::string>{"7", "8"}));
}

TEST_F(InvTest, TheTrashDestroysADroppedItemOnlyOnConfirmation) {
    const FrameId bar = OpenBar();
    const FrameId trash = Button(bar, INV_BAGS_CHILD_TRASH);
    auto drag = [&](uint32_t msg, uint32_t kind, uint32_t item) {
        uint32_t effect = 0;
        InWorld([&] {
            const FrameMsgDrag d{0, 0, kind, &item, reinterpret_cast<uintptr_t>(&effect), 0, 0};
            FrameSendTop(FrameGet(trash), msg, reinterpret_cast<uintptr_t>(&d), 0);
        });
        return effect;
    };
    EXPECT_EQ(drag(FRAME_MSG_DRAG_OVER, INV_DRAG_ITEM, SWORD), uint32_t(INV_EFFECT_DESTROY));
    EXPECT_EQ(drag(FRAME_MSG_DRAG_OVER, INV_DRAG_BAG, LOOSE_BAG), uint32_t(INV_EFFECT_DESTROY));
    EXPECT_EQ(drag(FRAME_MSG_DRAG_OVER, INV_DRAG_BAG, BACKPACK_ITEM), 0u) << "a bag in use";
    // Drop, then the box's destroy button: game message 105.
    for (const bool confirm : {false, true}) {
        drag(FRAME_MSG_DROP, INV_DRAG_ITEM, SWORD);
        InWorld([&] {
            const FrameId box = FrameGetChild(trash, INV_TRASH_CHILD_CONFIRM);
            ASSERT_NE(box, 0u);
            FrameNotifyParent(box, confirm ? DLG_MSG_NOTIFY_BTN_5 : DLG_MSG_NOTIFY_BTN_2, 0, 0);
            FrameDestroy(box);
        });
        EXPECT_EQ(SentText(),
                  confirm ? std::vector<std::string>{"msg 105 { 5 }"} : std::vector<std::string>{})
            << confirm;
    }
}

TEST_F(InvTest, TheStoredBagOpensWithTheWindow) {
    struct Case {
        uint32_t stored;
        uint32_t open;
    } cases[] = {{0, ITEM_BAG_SLOTS}, {3, 2}, {2, ITEM_BAG_SLOTS}, {1, 0}};
    // (22, the other "none", is beyond the preference's range: the store
    // clamps it to 0 before the window reads it.)
    for (const Case& c : cases) {
        InWorld([&] { PrefSetValue(PREF_VALUE_INVENTORY_BAG, c.stored); });
        const FrameId window = OpenWindow();
        EXPECT_EQ(OpenBag(window), c.open) << c.stored << " (bag slot 1 holds no bag)";
        InWorld([&] { FrameDestroy(window); });
    }
    TakeHost();
}

TEST_F(InvTest, HotkeysButtonsAndMessagesChooseTheOpenBag) {
    const FrameId window = OpenWindow();
    EXPECT_EQ(OpenBag(window), ITEM_BAG_SLOTS);
    Key(window, INV_BAG_KEY_FIRST + 2);
    EXPECT_EQ(OpenBag(window), 2u);
    EXPECT_EQ(Views(window), (std::vector<std::string>{"2 shown"}));
    uint32_t stored = 0;
    InWorld([&] { stored = PrefGetValue(PREF_VALUE_INVENTORY_BAG); });
    EXPECT_EQ(stored, 3u);
    // The open bag's hotkey and button keep it open; EX 89 closes it.
    Key(window, INV_BAG_KEY_FIRST + 2);
    ButtonNotify(window, 2, INV_SLOT_NOTIFY_CLICK);
    EXPECT_EQ(OpenBag(window), 2u);
    InWorld([&] { FrameSendMsg(window, INV_MSG_TOGGLE_BAG, 2, 0); });
    EXPECT_EQ(OpenBag(window), ITEM_BAG_SLOTS);
    EXPECT_TRUE(Views(window).empty());
    // A slot without a bag never opens; EX 86 opens the fifth bag.
    Key(window, INV_BAG_KEY_FIRST + 1);
    EXPECT_EQ(OpenBag(window), ITEM_BAG_SLOTS);
    InWorld([&] { FrameSendMsg(window, INV_MSG_OPEN_LAST_BAG, 0, 0); });
    EXPECT_EQ(OpenBag(window), 4u);
    EXPECT_EQ(TakeHost(), (std::vector<std::string>{"9", "8", "7", "8", "8", "9", "7"}));
    // A drag resting on another button switches, hiding the bag it leaves
    // (the drag may have started there) until a slot's drag ends.
    ButtonNotify(window, 0, INV_SLOT_NOTIFY_HOVER);
    EXPECT_EQ(OpenBag(window), 0u);
    EXPECT_EQ(Views(window), (std::vector<std::string>{"0 shown", "4 hidden"}));
    InWorld([&] {
        FrameNotifyParent(FrameGetChild(FrameGetChild(window, 0), INV_BAG_CHILD_FIRST_SLOT),
                          INV_SLOT_NOTIFY_DRAG_END, 0, 0);
    });
    EXPECT_EQ(Views(window), (std::vector<std::string>{"0 shown"}));
}

TEST_F(InvTest, TheOpenBagClosesWhenItsBagLeavesItsSlot) {
    const FrameId window = OpenWindow();
    Key(window, INV_BAG_KEY_FIRST);
    ASSERT_EQ(OpenBag(window), 0u);
    ServerSends(332, {INVENTORY, 2u, 3u});
    EXPECT_EQ(OpenBag(window), 0u) << "two other bags swapped";
    ServerSends(332, {INVENTORY, 0u, 2u});
    EXPECT_EQ(OpenBag(window), ITEM_BAG_SLOTS);
    EXPECT_TRUE(Views(window).empty());
    Key(window, INV_BAG_KEY_FIRST + 2);
    ASSERT_EQ(OpenBag(window), 2u);
    ServerSends(334, {INVENTORY, BACKPACK});
    EXPECT_EQ(OpenBag(window), ITEM_BAG_SLOTS) << "the backpack now sits in bag slot 2";
}

TEST_F(InvTest, AggregateModeIgnoresHotkeysAndClicksButNotDragHovers) {
    const FrameId window = OpenWindow(1);
    Key(window, INV_BAG_KEY_FIRST);
    ButtonNotify(window, 0, INV_SLOT_NOTIFY_CLICK);
    EXPECT_EQ(OpenBag(window), ITEM_BAG_SLOTS);
    ButtonNotify(window, 0, INV_SLOT_NOTIFY_HOVER);
    EXPECT_EQ(OpenBag(window), 0u);
}

TEST_F(InvTest, TheTopIsNoWiderThanItsWidestChildAndAWiderBagIsCentred) {
    const FrameId window = OpenWindow();
    StandIn(window, kInvRoster, 120, 30);
    StandIn(window, kInvDivider, 0, 2);
    StandIn(window, kInvEquipment, 300, 100);
    Key(window, INV_BAG_KEY_FIRST);
    ASSERT_EQ(OpenBag(window), 0u);
    float bars[2] = {}, bag[2] = {};
    InWorld([&] {
        FrameCalcNaturalSize(FrameGetChild(window, 6), bars);
        FrameCalcNaturalSize(FrameGetChild(window, 0), bag);
    });
    ASSERT_LT(bars[0], 300.0f);
    ASSERT_LT(bag[0], bars[0]);
    float size[2] = {};
    Measure(window, size);
    EXPECT_EQ(size[0], 300.0f);
    EXPECT_EQ(size[1], 30 + 2 + 2 + 100 + 5 + bars[1] + 8 + bag[1]);
    // Laid out wider than that: the dolls centred over the widest, the bar
    // stretched to it, the bag centred in the whole width.
    LayOut(window, 400, size[1]);
    const float top = size[1];
    EXPECT_EQ(Rect(window, kInvRoster), (std::vector<float>{90, top - 30, 210, top}));
    EXPECT_EQ(Rect(window, kInvDivider), (std::vector<float>{0, top - 34, 300, top - 32}));
    EXPECT_EQ(Rect(window, kInvEquipment), (std::vector<float>{0, top - 134, 300, top - 34}));
    EXPECT_EQ(Rect(window, 6), (std::vector<float>{0, top - 139 - bars[1], 300, top - 139}));
    const float bagX = (400 - bag[0]) / 2;
    EXPECT_EQ(Rect(window, 0), (std::vector<float>{bagX, 0, bagX + bag[0], bag[1]}));
    // Without the bar, a narrow panel: the bag alone makes the width.
    InWorld([&] { FrameDestroy(FrameGetChild(window, 6)); });
    StandIn(window, kInvEquipment, 150, 100);
    Measure(window, size);
    EXPECT_EQ(size[0], bag[0]);
    LayOut(window, 400, size[1]);
    EXPECT_EQ(Rect(window, kInvEquipment)[2], 150.0f);
    EXPECT_EQ(Rect(window, 0)[0], bagX);
    TakeHost();
}

TEST_F(InvTest, TheDollsChooseTheAgentAndThePanelsRequestsGoToTheHost) {
    const FrameId window = OpenWindow();
    StandIn(window, kInvEquipment, 300, 100);
    StandIn(window, kInvRoster, 120, 30);
    InvStandInAgents().clear();
    InWorld([&] { FrameNotifyParent(FrameGetChild(window, kInvRoster), 7, 5, 0); });
    EXPECT_EQ(InvStandInAgents(), (std::vector<uint32_t>{5}));
    // The equipment panel's two requests go on to the host as 10 and 11.
    InWorld([&] {
        FrameNotifyParent(FrameGetChild(window, kInvEquipment), 7, 0, 0);
        FrameNotifyParent(FrameGetChild(window, kInvEquipment), 8, 0, 0);
    });
    const std::vector<std::string> host = TakeHost();
    EXPECT_EQ(std::vector<std::string>(host.end() - 2, host.end()),
              (std::vector<std::string>{"10 0", "11"}));
    InvStandInAgents().clear();
}

TEST_F(InvTest, TheTouchLayoutShowsTheChosenItemAndItsActionsBesideTheEquipment) {
    InWorld([] { GmViewSetMobileLayout(true); });
    struct AtExit {
        std::function<void()> step;
        ~AtExit() {
            step();
        }
    } touchOff{[&] { InWorld([] { GmViewSetMobileLayout(false); }); }};
    const FrameId window = OpenWindow();
    StandIn(window, kInvEquipment, 300, 100);
    Key(window, INV_BAG_KEY_FIRST);
    FrameId detail = 0, page = 0;
    auto tipItem = [&] {
        bool item = false;
        InWorld([&] {
            detail = FrameGetChild(window, 10);
            item = detail && FrameGetChild(detail, GM_TIP_ITEM_CHILD_NAME);
        });
        return item;
    };
    InWorld([&] {
        const FrameId view = FrameGetChild(window, 11);
        ASSERT_NE(view, 0u);
        FrameSendMsg(view, CTL_VIEW_MSG_GET_PAGE, 0, reinterpret_cast<uintptr_t>(&page));
        EXPECT_NE(FrameGetChild(window, 12), 0u) << "the gold";
    });
    ASSERT_NE(page, 0u);
    EXPECT_FALSE(tipItem()) << "an empty pane at first";
    // A slot's choice: the pane describes the item, the actions offer its own.
    InWorld([&] {
        const FrameId slot = FrameGetChild(FrameGetChild(window, 0), INV_BAG_CHILD_FIRST_SLOT);
        FrameBroadcastWords(UI_MSG_INV_ITEM_SELECTED - FRAME_MSG_GAME, {uint32_t(slot), DYE});
    });
    EXPECT_TRUE(tipItem());
    InWorld([&] { EXPECT_TRUE(FrameIsShown(FrameGetChild(page, INV_ACTIONS_CHILD_USE))); });
    // Side by side at 1000 x 600: the dolls and the divider at the left, the
    // equipment next to them, a third of the rest at most; the pane in the
    // top half of the middle; the bar and the bag in the right column.
    LayOut(window, 1000, 600);
    const std::vector<float> equipment = Rect(window, kInvEquipment), pane = Rect(window, 10),
                             bar = Rect(window, 6), bag = Rect(window, 0),
                             dolls = Rect(window, kInvRoster), divider = Rect(window, kInvDivider);
    EXPECT_EQ(dolls[0], 0.0f);
    EXPECT_EQ(dolls[3] - dolls[1], 600.0f) << "the dolls' column is the full height";
    EXPECT_EQ(divider[0], dolls[2] + 2);
    EXPECT_EQ(equipment[0], divider[2] + 2) << "after the dolls' and the divider's gaps";
    EXPECT_LE(equipment[2] - equipment[0], (1000 - equipment[0] - 10) / 3.0f);
    EXPECT_GE(pane[0], equipment[2]);
    EXPECT_EQ(pane[3], 600.0f);
    EXPECT_EQ(pane[1], 300.0f);
    EXPECT_GE(bar[0], pane[2]);
    EXPECT_EQ(bar[2], 1000.0f);
    EXPECT_LE(bag[3], bar[1] - 8);
    // The described item leaves: the pane is empty again, the actions too.
    ServerSends(333, {INVENTORY, DYE});
    EXPECT_FALSE(tipItem());
    InWorld([&] { EXPECT_FALSE(FrameIsShown(FrameGetChild(page, INV_ACTIONS_CHILD_USE))); });
    // A slot's tooltip shows in the pane instead of a popup.
    uint32_t handled = 0;
    const GmTipItemCreate tip{SWORD, 255};
    InWorld([&] {
        const FrameId slot = FrameGetChild(FrameGetChild(window, 0), INV_BAG_CHILD_FIRST_SLOT);
        FrameMsgTipShow show{slot, reinterpret_cast<uintptr_t>(GmTipItemProc),
                             reinterpret_cast<uintptr_t>(&tip), &handled};
        FrameSendTop(FrameGet(window), FRAME_MSG_TIP_SHOW, reinterpret_cast<uintptr_t>(&show), 0);
    });
    EXPECT_EQ(handled, 1u);
    EXPECT_TRUE(tipItem());
    InWorld([&] { FrameDestroy(window); });
    TakeHost();
}

TEST_F(InvTest, ThePanelShowsTheDollRowsAgentAndItsRequestsGoToTheHost) {
    const FrameId window = OpenWindow();
    TakeHost();
    auto shown = [&] {
        InvEquipmentState state{};
        InWorld([&] { EXPECT_TRUE(InvEquipmentGetState(FrameGetChild(window, 7), &state)); });
        return state.agentId;
    };
    // The doll row's shared choice, the controlled character, from the
    // start: the panel never opens empty.
    EXPECT_EQ(shown(), 5u);
    InWorld([&] {
        Send(324, {2u, 1u});
        ActivateHero(3, 300, 2);
        FrameNotifyParent(FrameGetChild(window, 9), POSSE_NOTIFY_SELECTED, 300, 0);
    });
    EXPECT_EQ(shown(), 300u);
    InWorld([&] {
        const FrameId panel = FrameGetChild(window, 7);
        FrameNotifyParent(panel, INV_EQUIP_NOTIFY_CONFIG, 0, 0);
        FrameNotifyParent(panel, INV_EQUIP_NOTIFY_PVP_ITEM, 0, 0);
    });
    EXPECT_EQ(TakeHost(), (std::vector<std::string>{"10 0", "11"}));
}

// From the top: the doll row centred, 2 units, the divider, the panel, 5
// units, the bags bar, 8 units, the open bag centred. Nothing but the bag
// is wider than the widest of them (the panel here).
TEST_F(InvTest, TheWindowStacksDollsPanelBarAndTheOpenBag) {
    InWorld([&] { PrefSetValue(PREF_VALUE_INVENTORY_BAG, 1); });
    const FrameId window = OpenWindow();
    ASSERT_EQ(OpenBag(window), 0u);
    float size[2] = {};
    InWorld([&] {
        const float available[2] = {0, 0}, offset[2] = {0, 0};
        FrameCalcSize(window, available, size);
        FrameSetRect(window, offset, size);
    });
    WorldTick(16);
    struct Box {
        float x0, y0, x1, y1;
    };
    auto box = [&](uint32_t code) {
        Box b{};
        InWorld([&] {
            float r[4] = {};
            FrameGetRects(FrameGetChild(window, code), r, nullptr, nullptr);
            float w[4] = {};
            FrameGetRects(window, w, nullptr, nullptr);
            b = {r[0] - w[0], r[1] - w[1], r[2] - w[0], r[3] - w[1]};
        });
        return b;
    };
    const Box roster = box(9), divider = box(8), panel = box(7), bars = box(6), bag = box(0);
    EXPECT_FLOAT_EQ(size[0], 300) << "the panel is the widest";
    EXPECT_FLOAT_EQ(panel.x0, 0);
    EXPECT_FLOAT_EQ(panel.x1, 300);
    EXPECT_FLOAT_EQ(bars.x1 - bars.x0, 300);
    EXPECT_FLOAT_EQ(roster.x0 + roster.x1, 300) << "centred";
    EXPECT_FLOAT_EQ(bag.x0 + bag.x1, 300) << "centred";
    EXPECT_FLOAT_EQ(roster.y1, size[1]);
    EXPECT_FLOAT_EQ(roster.y0 - divider.y1, 2);
    EXPECT_FLOAT_EQ(divider.y0, panel.y1);
    EXPECT_FLOAT_EQ(panel.y0 - bars.y1, 5);
    EXPECT_FLOAT_EQ(bars.y0 - bag.y1, 8);
    EXPECT_FLOAT_EQ(bag.y0, 0);
}

}  // namespace
