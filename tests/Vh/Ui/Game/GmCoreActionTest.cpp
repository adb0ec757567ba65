// Core actions through the product's character client to the game
// connection: the natural action of an agent by kind, allegiance, view flag
// and map; the menu's order per allowed set; what each choice puts on the
// wire, with the party callout when Ctrl is held; and the two mends: a
// choice after the agent's view went sends nothing, a 20-character target
// name clears the target.
#include "Vh/Ui/Game/GmCoreAction.h"

#include "Engine/Text/Text.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Controls/UiCtlDropMenu.h"
#include "Vh/Ui/Game/GmAgentInfo.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/Vh/Ui/Game/GmAgentWorld.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The agent most tests act on. It comes back as the 9 in the expected messages, such as "msg 81 {
// 9 0 }".
constexpr uint32_t kCaTarget = 9;

// Filled by GmCaMenuProc, one line per entry in the order the entries arrive; tests clear it
// before each fill.
std::vector<std::string> s_caMenuLog;

// A drop menu stand-in that records the entries it is given.
uint32_t GmCaMenuProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // Both kinds of entry are logged as the id and the coded text, as in "25 38891"; a disabled
    // one gets the prefix "disabled ". Other messages go to the default procedure, so the frame
    // can still be created and destroyed normally.
    if (hdr->msgId == UI_CTL_DROP_MENU_MSG_ADD_ENTRY ||
        hdr->msgId == UI_CTL_DROP_MENU_MSG_ADD_DISABLED_ENTRY) {
        const auto* entry = reinterpret_cast<const UiCtlDropMenuEntry*>(p1);
        s_caMenuLog.push_back(
            std::string(hdr->msgId == UI_CTL_DROP_MENU_MSG_ADD_ENTRY ? "" : "disabled ") +
            std::to_string(entry->id) + " " + CodedToText(entry->create.text));
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

// Wraps the core action calls so that each runs inside InWorld, with results carried out through
// captured locals. Tests change the agent view or the map in one InWorld step and then ask through
// these helpers.
class GmCoreAction : public CGmAgentWorld {
protected:
    uint32_t Primary(uint32_t agent) {
        uint32_t action = 0;
        InWorld([&] { action = GmCoreActionGetPrimary(agent); });
        return action;
    }
    std::vector<uint32_t> List(uint32_t agent) {
        std::vector<uint32_t> out;
        InWorld([&] {
            // The buffer has room for CORE_ACTIONS entries and the builder returns how many it
            // wrote; the rest stays uninitialised, so just the first count entries are copied.
            uint32_t list[CORE_ACTIONS];
            const uint32_t count = GmCoreActionBuildList(agent, list);
            out.assign(list, list + count);
        });
        return out;
    }
    // Makes a real core action button and gives it its agent. Later calls name the button and not
    // the agent, so a test can remove the agent afterwards and see how the button handles an id it
    // still holds.
    FrameId Button(uint32_t agent) {
        const FrameId button = Make(0, 0, 300, GmCoreActionProc, 0, 24, 24);
        InWorld([&] { FrameSendMsg(button, GM_CORE_ACTION_MSG_SET_AGENT, agent, 0); });
        return button;
    }
    void Choose(FrameId button, uint32_t action) {
        InWorld([&] { GmCoreActionChoose(button, action); });
    }
};

struct GmCaPrimaryCase {
    const char* name;
    uint32_t kind;  // 0xdb a character
    uint32_t allegiance;
    // Read for characters; it becomes flag 0x10 in the character's view record.
    bool dead;
    bool outpost;
    bool flag4;
    // WORLD_ACTIONS in this column means that the agent has no primary action.
    uint32_t primary;
};

TEST_F(GmCoreAction, PrimaryActionByKindAllegianceFlagAndMap) {
    // The ally rows show that talking needs both flag 4 and an outpost: allies 1 and 5 with both
    // talk, while ally 1 on a game map and ally 4 without the flag fall back to follow. No row
    // gives the player a weapon, so living foes are followed, not attacked.
    const GmCaPrimaryCase cases[] = {
        {"gadget", GM_AGENT_KIND_GADGET, 0, false, false, false, WORLD_ACTION_INTERACT},
        {"item", GM_AGENT_KIND_ITEM, 0, false, false, false, WORLD_ACTION_PICK_UP},
        {"other kind", 0x100, 0, false, false, false, WORLD_ACTIONS},
        {"dead foe", 0xdb, 3, true, false, false, WORLD_ACTION_FOLLOW},
        {"foe without a weapon", 0xdb, 2, false, false, false, WORLD_ACTION_FOLLOW},
        {"foe 3 without a weapon", 0xdb, 3, false, false, false, WORLD_ACTION_FOLLOW},
        {"talker", 0xdb, 6, false, false, false, WORLD_ACTION_TALK},
        {"ally 1 in an outpost with flag 4", 0xdb, 1, false, true, true, WORLD_ACTION_TALK},
        {"ally 1 on a game map with flag 4", 0xdb, 1, false, false, true, WORLD_ACTION_FOLLOW},
        {"ally 4 in an outpost", 0xdb, 4, false, true, false, WORLD_ACTION_FOLLOW},
        {"ally 5 in an outpost with flag 4", 0xdb, 5, false, true, true, WORLD_ACTION_TALK},
        {"allegiance 7", 0xdb, 7, false, false, false, WORLD_ACTIONS},
        {"allegiance 0", 0xdb, 0, false, true, true, WORLD_ACTIONS},
    };
    for (const GmCaPrimaryCase& c : cases) {
        // The rows share one world and one agent id, so each sets the kind, flags and map anew and
        // takes nothing over from the row before.
        InWorld([&] {
            if (c.kind == GM_AGENT_TYPE_CHARACTER) {
                AddChar(kCaTarget, c.allegiance);
                Av().characters[kCaTarget].flags = c.dead ? 0x10 : 0;
                Av().characters[kCaTarget].dataFlag4 = c.flag4;
            } else {
                // Removes a character record that an earlier row may have left under this id;
                // erasing an absent id does nothing.
                Av().characters.erase(kCaTarget);
                AddOther(kCaTarget, c.kind);
            }
            m_world->Mission().map = c.outpost ? MISSION_MAP_OUTPOST : MISSION_MAP_GAME;
        });
        EXPECT_EQ(Primary(kCaTarget), c.primary) << c.name;
    }
}

TEST_F(GmCoreAction, AWeaponWithItemFlag25MakesFoesAttackable) {
    InWorld([&] { AddChar(kCaTarget, 2); });
    EXPECT_EQ(Primary(kCaTarget), uint32_t(WORLD_ACTION_FOLLOW)) << "no inventory";
    // The player's inventory with item 30 in equip slot 0, first without
    // the flag, then with it.
    constexpr uint32_t kInv = 1, kEquipBag = 20, kWeapon = 30;
    // Each message builds on ids from the ones before: the inventory, its equipped bag 20, item
    // 30, and last the item's place in slot 0 of that bag.
    InWorld([&] {
        m_world->Send({324, {kInv, 0u}});
        m_world->Send(
            {319, {kInv, uint32_t(ITEM_BAG_TYPE_EQUIPPED), 0u, kEquipBag, ITEM_EQUIP_SLOTS, 0u}});
        m_world->Send({350, {kWeapon, 100u, 2u, 1u, 0u, 0u, 0u, 0u, 7u}});
        m_world->Send({318, {kInv, kWeapon, kEquipBag, 0u}});
    });
    EXPECT_EQ(Primary(kCaTarget), uint32_t(WORLD_ACTION_FOLLOW)) << "a weapon without bit 25";
    // Sends item 30 again with 1 << 25 in its eighth field, where 0 stood before. The item keeps
    // its slot, so no second 318 is needed for the foe to become attackable.
    InWorld([&] { m_world->Send({350, {kWeapon, 100u, 2u, 1u, 0u, 0u, 0u, 1u << 25, 7u}}); });
    EXPECT_EQ(Primary(kCaTarget), uint32_t(WORLD_ACTION_ATTACK));
    // Attack (24) leads as the primary action, then follow (25) and the call-target entry (3).
    EXPECT_EQ(List(kCaTarget), (std::vector<uint32_t>{24, 25, 3}));
    // So is allegiance 3.
    InWorld([&] { AddChar(kCaTarget, 3); });
    EXPECT_EQ(Primary(kCaTarget), uint32_t(WORLD_ACTION_ATTACK));
}

TEST_F(GmCoreAction, TheMenuListsThePrimaryActionFirstThenTheDisplayOrder) {
    // A talker that is a player: talk first, then follow and trade.
    InWorld([&] { AddChar(kCaTarget, 6, 3); });
    // The primary action moves to the front and is not listed again in its usual place; the rest
    // keep the order follow, trade (28), call target.
    EXPECT_EQ(List(kCaTarget), (std::vector<uint32_t>{26, 25, 28, 3}));
    // A foe player (allegiance 3) cannot be traded with.
    InWorld([&] { AddChar(kCaTarget, 3, 3); });
    // Without a weapon the foe's primary action is follow, which heads the list and appears once;
    // attack is not offered.
    EXPECT_EQ(List(kCaTarget), (std::vector<uint32_t>{25, 3}));
    // A gadget: interact, then follow; an item: pick up, then follow.
    InWorld([&] { AddOther(kCaTarget, GM_AGENT_KIND_GADGET); });
    EXPECT_EQ(List(kCaTarget), (std::vector<uint32_t>{29, 25, 3}));
    InWorld([&] { AddOther(kCaTarget, GM_AGENT_KIND_ITEM); });
    EXPECT_EQ(List(kCaTarget), (std::vector<uint32_t>{27, 25, 3}));
    // The controlled character: only the call-target entry.
    EXPECT_EQ(List(kPlayerAgent), std::vector<uint32_t>{CORE_ACTION_CALL_TARGET});
    // An agent that left the agent view: nothing.
    InWorld([&] { Av().agents.erase(kCaTarget); });
    EXPECT_TRUE(List(kCaTarget).empty());
}

TEST_F(GmCoreAction, TheFilledMenuNamesEachEntryAndOffersNothingForAVanishedAgent) {
    InWorld([&] {
        // An ally that is no player, so the menu has no trade entry.
        AddChar(kCaTarget, 1);
        Av().characters[kCaTarget].flags = 0x10;
    });
    const FrameId button = Button(kCaTarget);
    const FrameId menu = Make(0, 0, 301, GmCaMenuProc, 0, 10, 10);
    s_caMenuLog.clear();
    // The button is the product's and the menu is the recorder, so the log shows exactly what the
    // product would put into a drop menu.
    InWorld([&] { GmCoreActionFillMenu(button, menu); });
    // A dead character's follow is "go to".
    EXPECT_EQ(s_caMenuLog, (std::vector<std::string>{"25 38891", "3 38888"}));
    // The button still holds agent 9 after this. The fill then adds a single disabled entry
    // instead of leaving the menu empty.
    InWorld([&] { Av().agents.erase(kCaTarget); });
    s_caMenuLog.clear();
    InWorld([&] { GmCoreActionFillMenu(button, menu); });
    EXPECT_EQ(s_caMenuLog, std::vector<std::string>{"disabled 31 38889"});
}

TEST_F(GmCoreAction, EachChoiceSendsItsMessageWithTheCalloutFlagWhileCtrlIsHeld) {
    InWorld([&] { AddOther(kCaTarget, GM_AGENT_KIND_GADGET); });
    const FrameId button = Button(kCaTarget);
    // Drops whatever the setup sent. SentText empties the record, so each later call returns what
    // was sent since the previous one.
    SentText();
    // A choice is not checked against the agent's own list: talk (26) and pick up (27) are sent
    // for a gadget too. In the messages, 9 is the target and the second number the callout flag.
    Choose(button, 29);
    Choose(button, 26);
    Choose(button, 27);
    EXPECT_EQ(SentText(),
              (std::vector<std::string>{"msg 81 { 9 0 }", "msg 57 { 9 0 }", "msg 63 { 9 0 }"}));
    HoldCallout(true);
    Choose(button, 29);
    EXPECT_EQ(SentText(), std::vector<std::string>{"msg 81 { 9 1 }"});
    HoldCallout(false);

    // Attack only on a game map; follow of a live character is message 51,
    // with the callout also the follow callout.
    InWorld([&] { AddChar(kCaTarget, 2); });
    Choose(button, 24);
    InWorld([&] { m_world->Mission().map = MISSION_MAP_OUTPOST; });
    // Sends nothing in an outpost. Both attacks are read back together, so the single message 38
    // comes from the one on the game map.
    Choose(button, 24);
    EXPECT_EQ(SentText(), std::vector<std::string>{"msg 38 { 9 0 }"});
    HoldCallout(true);
    // Message 51 has no field for the callout, so with Ctrl held the follow callout goes out as a
    // separate message 35.
    Choose(button, 25);
    EXPECT_EQ(SentText(), (std::vector<std::string>{"msg 51 { 9 }", "msg 35 { 3 9 }"}));
    Choose(button, CORE_ACTION_CALL_TARGET);
    EXPECT_EQ(SentText(), std::vector<std::string>{"msg 35 { 10 9 }"});
}

TEST_F(GmCoreAction, FollowingADeadCharacterWalksToItsBody) {
    InWorld([&] {
        // Makes player 2 own agent 22, which the next line creates at 300, 400. Following a body
        // walks to a place, so this test needs a created character and not just a view record.
        m_world->Send({89, {2u, 22u, 0u, 0u, 0u, 0u, std::u16string(u"P2")}});
        m_world->CreateChar(22, CHAR_CLASS_PLAYER_BASE + 2, 0x1234, 300.0f, 400.0f);
        AddChar(22, 1, 2);
        Av().characters[22].flags = 0x10;
    });
    SentText();
    // Performs the action directly, without a button. A single message goes out, and it is not the
    // 51 that a living target gets.
    InWorld([] { GmCoreActionPerform(WORLD_ACTION_FOLLOW, 22, true); });
    const std::vector<std::string> sent = SentText();
    ASSERT_EQ(sent.size(), 1u);
    // The prefix alone is compared, leaving the rest of the message open; the trailing space keeps
    // an id such as 620 from matching.
    EXPECT_EQ(sent[0].rfind("msg 62 ", 0), 0u) << sent[0];
}

TEST_F(GmCoreAction, AChoiceAfterTheAgentLeftSendsNothing) {
    InWorld([&] { AddOther(kCaTarget, GM_AGENT_KIND_GADGET); });
    const FrameId button = Button(kCaTarget);
    SentText();
    // The button was set while the agent was in view, as when a menu is still open as its target
    // leaves.
    InWorld([&] { Av().agents.erase(kCaTarget); });
    CLogCapture log;
    Choose(button, 29);
    Choose(button, CORE_ACTION_CALL_TARGET);
    EXPECT_TRUE(SentText().empty());
    const auto lines = log.Drain();
    // Each refused choice logs one line, so two choices give two lines.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].first, unsigned(LOG_DEBUG));
}

TEST_F(GmCoreAction, ATwentyCharacterNameClearsTheTarget) {
    InWorld([&] { AddOther(kCaTarget, GM_AGENT_KIND_GADGET); });
    const FrameId button = Button(kCaTarget);
    // Starts at a value that is neither 0 nor the target, so the 0 below must have been written by
    // the button.
    uint32_t agent = 1;
    CLogCapture log;
    InWorld([&] {
        FrameSendMsg(button, GM_CORE_ACTION_MSG_SET_NAME,
                     reinterpret_cast<uintptr_t>(u"abcdefghijklmnopqrst"), 0);
        FrameSendMsg(button, GM_CORE_ACTION_MSG_GET_AGENT, 0, reinterpret_cast<uintptr_t>(&agent));
    });
    EXPECT_EQ(agent, 0u);
    EXPECT_EQ(log.Drain().size(), 1u);
    // A shorter name is kept (and also clears the agent).
    InWorld([&] { FrameSendMsg(button, GM_CORE_ACTION_MSG_SET_AGENT, kCaTarget, 0); });
    InWorld([&] {
        FrameSendMsg(button, GM_CORE_ACTION_MSG_SET_NAME, reinterpret_cast<uintptr_t>(u"Ann"), 0);
        FrameSendMsg(button, GM_CORE_ACTION_MSG_GET_AGENT, 0, reinterpret_cast<uintptr_t>(&agent));
    });
    EXPECT_EQ(agent, 0u);
    // Both names leave the agent at 0; the missing log line is what tells a kept name from a
    // refused one.
    EXPECT_TRUE(log.Drain().empty());
}

}  // namespace
