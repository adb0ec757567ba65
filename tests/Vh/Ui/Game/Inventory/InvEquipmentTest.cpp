// The equipment panel in the frame harness over the character, item and
// guild clients fed by the scripted game connection: the slots of the
// player's and of a hero's equipment with their silhouettes and flags, the
// equip requests of drops, the cape's guild-level rule, the buttons by
// character kind and map, and the requests it answers and raises.
#include "Vh/Ui/Game/Inventory/InvEquipment.h"

#include "Engine/Controls/CtlBtn.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Ui/Game/Inventory/InvSlot.h"
#include "Vh/Ui/Game/Inventory/Inventory.h"
#include "tests/TestUtil/Ui/InvFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The tests create the panel under the host frame, mostly point it at an agent by message, and
// read back its state and that of its child slots. A fresh panel stands at agent 0 and shows no
// inventory until it gets an agent. Changes reach it as server messages or as notifications from
// its children. What it asks for comes out in two places: Requests() holds the broadcasts to the
// game view, TakeHost() the notifications to the parent. Both hand over what gathered since the
// last call, so a test has to empty them in step with its actions.
constexpr uint32_t kEqAgent = 5;  // the controlled character
// The hero's item ids, 40 and 41, differ from the player's sword, 5, so a panel that kept reading
// the player's equipment would fail the hero's checks.
constexpr uint32_t kEqHeroAgent = 300, kEqHeroInv = 2, kEqHeroWorn = 21;
constexpr uint32_t kEqHeroSword = 40, kEqHeroHelm = 41;

class InvEquipmentTest : public CInvFixture {
protected:
    void SetUp() override {
        CInvFixture::SetUp();
        // The boots are worn before a panel exists, so the first SetAgent has a filled slot to
        // find. The Requests() call after it throws away what the setup raised.
        InWorld([&] { Place(BOOTS, WORN, 5); });
        Requests();
    }
    // The panel is returned without an agent, because some tests first check how it behaves at
    // agent 0.
    FrameId Panel() {
        FrameId panel = 0;
        InWorld([&] {
            panel = FrameCreate(m_host, 0, 60, InvEquipmentProc, 0, u"Equipment");
            const float offset[2] = {10, 10}, size[2] = {300, 302};
            FrameSetRect(panel, offset, size);
        });
        return panel;
    }
    void SetAgent(FrameId panel, uint32_t agent) {
        InWorld([&] { FrameSendMsg(panel, INV_EQUIP_MSG_SET_AGENT, agent, 0); });
    }
    // This overload reads an existing panel instead of creating one. The EXPECT inside the lambda
    // reports a failed read but does not stop the test.
    InvEquipmentState Panel(FrameId panel) {
        InvEquipmentState state{};
        InWorld([&] { EXPECT_TRUE(InvEquipmentGetState(panel, &state)); });
        return state;
    }
    FrameId Child(FrameId panel, uint32_t code) {
        FrameId child = 0;
        InWorld([&] { child = FrameGetChild(panel, code); });
        return child;
    }
    // The equipment slots have consecutive child codes, so equipment slot 5 is child
    // INV_EQUIP_CHILD_SLOT_FIRST + 5.
    InvSlotState Slot(FrameId panel, uint32_t equipSlot) {
        return State(Child(panel, INV_EQUIP_CHILD_SLOT_FIRST + equipSlot));
    }
    bool Shown(FrameId panel, uint32_t code) {
        bool shown = false;
        InWorld([&] { shown = FrameIsShown(FrameGetChild(panel, code)); });
        return shown;
    }
    // Raises the notice that a slot gives its parent for an equip drop, with no drag behind it.
    // The slot's own refusal is passed over, so this exercises the panel's answer alone; dragOver
    // in the hero test asks the slot.
    void Drop(FrameId panel, uint32_t equipSlot, uint32_t item) {
        InWorld([&] {
            FrameNotifyParent(FrameGetChild(panel, INV_EQUIP_CHILD_SLOT_FIRST + equipSlot),
                              INV_SLOT_NOTIFY_EQUIP, item, 0);
        });
    }
    // Hero 3 on its own agent with a sword and a helm worn.
    void Hero() {
        InWorld([&] {
            // The order goes from the outside in: the inventory, its equipped bag, the items,
            // their places in that bag, and last the hero that owns them. Message 318 names
            // inventory, item, bag and slot, which puts the sword in slot 0 and the helm in slot
            // 4.
            Send(324, {kEqHeroInv, 1u});
            Send(319, {kEqHeroInv, uint32_t(ITEM_BAG_TYPE_EQUIPPED), 0u, kEqHeroWorn,
                       ITEM_EQUIP_SLOTS, 0u});
            Item(kEqHeroSword, 2, 0, 0);
            Item(kEqHeroHelm, 5, 0, 0);
            Send(318, {kEqHeroInv, kEqHeroSword, kEqHeroWorn, 0u});
            Send(318, {kEqHeroInv, kEqHeroHelm, kEqHeroWorn, 4u});
            ActivateHero(3, kEqHeroAgent, kEqHeroInv);
        });
    }
};

TEST_F(InvEquipmentTest, SlotsShowTheAgentsEquipmentAndFollowIt) {
    const FrameId panel = Panel();
    InvEquipmentState state = Panel(panel);
    EXPECT_EQ(state.agentId, 0u);
    EXPECT_EQ(state.equipped[5], 0u) << "agent 0 shows no inventory";
    for (uint32_t slot = 0; slot < ITEM_EQUIP_SLOTS; ++slot) {
        EXPECT_EQ(Slot(panel, slot).background, InvEquipmentSilhouette(slot)) << slot;
        // Each slot accepts one equipment position, as a single bit: slot 0 has mask 0x1, slot 5
        // has 0x20.
        EXPECT_EQ(Slot(panel, slot).equipMask, 1u << slot) << slot;
    }
    SetAgent(panel, kEqAgent);
    state = Panel(panel);
    EXPECT_EQ(state.inventoryId, INVENTORY);
    EXPECT_EQ(state.equipped[5], BOOTS);
    EXPECT_EQ(Slot(panel, 5).itemId, BOOTS);
    EXPECT_EQ(Slot(panel, 5).background, INV_EQUIP_SILHOUETTE_ITEM);
    EXPECT_EQ(Slot(panel, 0).flags, INV_SLOT_FLAG_TIP_ABOVE) << "a hand: its tip above";
    EXPECT_EQ(Slot(panel, 2).flags, 0u);
    // The server equips the sword and takes the boots off.
    ServerSends(318, {INVENTORY, SWORD, WORN, 0u});
    ServerSends(318, {INVENTORY, BOOTS, BACKPACK, 6u});
    // The test sends the panel nothing between the two moves and this read, so the panel has to
    // follow the item client by itself.
    state = Panel(panel);
    EXPECT_EQ(state.equipped[0], SWORD);
    EXPECT_EQ(state.equipped[5], 0u);
    EXPECT_EQ(Slot(panel, 5).background, InvEquipmentSilhouette(5));
    // The agent shown already: nothing is refreshed (a child hidden here
    // stays hidden).
    InWorld([&] { FrameShow(FrameGetChild(panel, INV_EQUIP_CHILD_CONFIG), false); });
    SetAgent(panel, kEqAgent);
    EXPECT_FALSE(Shown(panel, INV_EQUIP_CHILD_CONFIG));
}

TEST_F(InvEquipmentTest, DropsAskTheGameViewToEquipUnlessAlreadyWorn) {
    const FrameId panel = Panel();
    Drop(panel, 0, SWORD);
    EXPECT_EQ(Requests(), std::vector<std::string>{}) << "agent 0: nobody to equip";
    SetAgent(panel, kEqAgent);
    Drop(panel, 5, BOOTS);
    EXPECT_EQ(Requests(), std::vector<std::string>{}) << "the boots are worn there";
    Drop(panel, 0, SWORD);
    // The words are the item and then the agent. Both are 5 here by coincidence; the hero test's
    // {5 300} tells them apart.
    EXPECT_EQ(Requests(), std::vector<std::string>{"0x1aa {5 5}"});
    // The bag views ask whose equipment is shown.
    uint32_t agent = 0;
    // The answer comes back through the pointer in the message, so the variable has to outlive the
    // broadcast.
    InWorld([&] {
        FrameBroadcastMsg(UI_MSG_INV_GET_SELECTED_AGENT, 0, reinterpret_cast<uintptr_t>(&agent));
    });
    EXPECT_EQ(agent, kEqAgent);
    Requests();
    // The buttons' requests go to the window.
    InWorld([&] { CtlBtnPress(FrameGetChild(panel, INV_EQUIP_CHILD_CONFIG)); });
    EXPECT_EQ(TakeHost(), std::vector<std::string>{"7"});
}

TEST_F(InvEquipmentTest, AHerosArmourIsFixedAndThePlayersOwnPartsHidden) {
    Hero();
    const FrameId panel = Panel();
    SetAgent(panel, kEqHeroAgent);
    const InvEquipmentState state = Panel(panel);
    EXPECT_EQ(state.inventoryId, kEqHeroInv);
    // The two worn pieces sit in a hand slot and an armour slot, one on each side of the boundary
    // at slot 2 that the loop below checks.
    EXPECT_EQ(state.equipped[0], kEqHeroSword);
    EXPECT_EQ(state.equipped[4], kEqHeroHelm);
    for (uint32_t slot = 0; slot < ITEM_EQUIP_SLOTS; ++slot)
        EXPECT_EQ((Slot(panel, slot).flags & INV_SLOT_FLAG_FIXED) != 0, slot >= 2)
            << "slot " << slot << ": armour (costumes too) is fixed, hands are not";
    const uint32_t playerOnly[] = {INV_EQUIP_CHILD_CONFIG,         INV_EQUIP_CHILD_GOLD,
                                   INV_EQUIP_CHILD_SLOT_FIRST + 7, INV_EQUIP_CHILD_SLOT_FIRST + 8,
                                   INV_EQUIP_CHILD_VIS_FIRST + 1,  INV_EQUIP_CHILD_VIS_FIRST + 3};
    for (const uint32_t code : playerOnly)
        EXPECT_FALSE(Shown(panel, code)) << code;
    // A drag asks the slot itself: the fixed armour refuses, a hand takes it.
    auto dragOver = [&](uint32_t slot, uint32_t item) {
        uint32_t effect = 0;
        InWorld([&] {
            // The record carries the address of effect, and the slot writes its answer there.
            const FrameMsgDrag drag{
                0, 0, INV_DRAG_ITEM, &item, reinterpret_cast<uintptr_t>(&effect), 0, 0};
            FrameSendTop(FrameGet(FrameGetChild(panel, INV_EQUIP_CHILD_SLOT_FIRST + slot)),
                         FRAME_MSG_DRAG_OVER, reinterpret_cast<uintptr_t>(&drag), 0);
        });
        return effect;
    };
    // Slot 5 is where these boots fit, so the refusal comes from the fixed flag and not from a
    // mismatch of masks.
    EXPECT_EQ(dragOver(5, BOOTS), uint32_t(INV_EFFECT_NONE));
    EXPECT_EQ(dragOver(0, SWORD), uint32_t(INV_EFFECT_EQUIP));
    Drop(panel, 1, SWORD);
    // The request names the hero's agent 300, not the player's 5: the panel equips whoever it
    // shows.
    EXPECT_EQ(Requests(), std::vector<std::string>{"0x1aa {5 300}"});
    // The same panel goes back to the player, so whatever the hero's view hid or fixed has to be
    // undone by the change of agent.
    SetAgent(panel, kEqAgent);
    for (const uint32_t code : playerOnly)
        EXPECT_TRUE(Shown(panel, code)) << code;
    EXPECT_EQ(Slot(panel, 4).flags & INV_SLOT_FLAG_FIXED, 0u);
}

TEST_F(InvEquipmentTest, TheCapeNeedsAGuildOfLevelTwenty) {
    GuildsUp();
    GuildRecord guild;
    // One level below the limit; the server message further down raises the same guild to 20 while
    // the panel is open.
    guild.level = 19;
    JoinGuild(guild);
    const FrameId panel = Panel();
    SetAgent(panel, kEqAgent);
    // The cape's visibility control is the first of its group, while the hero test looks at later
    // ones (+1 and +3).
    const uint32_t visCape = INV_EQUIP_CHILD_VIS_FIRST;
    EXPECT_EQ(State(Child(panel, INV_EQUIP_CHILD_CAPE)).background, INV_EQUIP_SILHOUETTE_NO_CAPE);
    EXPECT_EQ(Panel(panel).capeText, INV_EQUIP_TEXT_NO_CAPE);
    EXPECT_FALSE(Shown(panel, visCape));
    ServerSends(294, {guild.id, 20u});
    EXPECT_EQ(State(Child(panel, INV_EQUIP_CHILD_CAPE)).background, INV_EQUIP_SILHOUETTE_CAPE);
    EXPECT_EQ(Panel(panel).capeText, INV_EQUIP_TEXT_CAPE);
    EXPECT_TRUE(Shown(panel, visCape));
    // Leaving has to withdraw the control from the open panel, although it was shown a moment
    // before and no agent is set again.
    LeaveGuild();
    EXPECT_FALSE(Shown(panel, visCape));
}

TEST_F(InvEquipmentTest, PvpItemButtonForAPvpCharacterOutsideAMapOnly) {
    struct Case {
        bool pvp;
        uint32_t map;
        bool button;
        bool templateStyle;  // the template menu's styles 1
    } cases[] = {
        {false, MISSION_MAP_OUTPOST, false, true},
        {true, MISSION_MAP_OUTPOST, true, false},
        {true, MISSION_MAP_GAME, false, false},
    };
    for (const Case& c : cases) {
        // The character's kind and the map are put in place before the panel is created, since the
        // test looks for the button right after creation.
        InWorld([&] {
            Send(89,
                 {7u, 5u, 0u, 0u, c.pvp ? CHAR_SUMMARY_FLAG_PVP : 0u, 0u, std::u16string(u"Me")});
            m_world->SetMissionMap(c.map);
        });
        const FrameId panel = Panel();
        const FrameId button = Child(panel, INV_EQUIP_CHILD_PVP_ITEM);
        // Child() gives 0 where there is no such child, so this checks whether the button exists
        // at all and not merely whether it is shown.
        EXPECT_EQ(button != 0, c.button) << c.pvp << " " << c.map;
        bool style = false;
        InWorld(
            [&] { style = FrameTestStyles(FrameGetChild(panel, INV_EQUIP_CHILD_SAVE_LOAD), 1); });
        // The style follows the character's kind alone: it is off for the PvP character on both
        // maps, though the button exists on only one of them.
        EXPECT_EQ(style, c.templateStyle) << c.pvp;
        if (button) {
            InWorld([&] { CtlBtnPress(button); });
            EXPECT_EQ(TakeHost(), std::vector<std::string>{"8"});
        }
        // Each case needs a new panel, and the old one has to go first because Panel() uses child
        // code 60 again.
        InWorld([&] { FrameDestroy(panel); });
    }
}

}  // namespace
