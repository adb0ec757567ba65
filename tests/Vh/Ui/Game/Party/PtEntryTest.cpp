// The party entries in the frame harness, on the real party client fed as
// the server feeds it: the invitation entry's count, tooltip and leader
// label; the player entry's heroes (slots renumbered on removal, the
// selected one deselected before its frame goes, an eighth one refused);
// the team agent entry telling its list when pet data arrives; the minion
// roster's groups.
#include "Vh/Ui/Game/Party/PtEntry.h"

#include "tests/Vh/Ui/Game/Party/PtFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using PtEntryTest = CPtFixture;

// Party 9 starts with player 20 alone, message 459 adds player 21 and 464 takes it away again. The
// size therefore runs 1, 2, 1, and the count and the tooltip must follow it in both directions.
TEST_F(PtEntryTest, InvitationEntryShowsCountAndTipFromTwoMembers) {
    Run([&] { m_feed->Build(9, {20}); });
    const FrameId entry = Make(PtPartyEntryProc, 9);
    const auto countShown = [&] {
        bool shown = false;
        Run([&] { shown = FrameIsShown(FrameGetChild(entry, PT_PARTY_ENTRY_CHILD_COUNT)); });
        return shown;
    };
    const auto hasTip = [&] {
        bool tip = false;
        Run([&] { tip = FrameHasTip(entry); });
        return tip;
    };
    EXPECT_FALSE(countShown()) << "one member: no count";
    EXPECT_FALSE(hasTip());
    Send(459, {9, 21, 1});
    EXPECT_TRUE(countShown());
    EXPECT_TRUE(hasTip());
    Send(464, {9, 21});
    EXPECT_FALSE(countShown()) << "back to one";
    EXPECT_FALSE(hasTip());
    Send(459, {7, 30, 1});  // another party's member changes nothing here
    EXPECT_FALSE(countShown());
}

TEST_F(PtEntryTest, InvitationLabelFollowsANewFirstPlayer) {
    Run([&] { m_feed->Build(9, {20, 21}); });
    const FrameId entry = Make(PtPartyEntryProc, 9, ROSTER_STYLE_INCOMING_INVITES_ONLY);
    // The spy goes on after Make has settled, so the label's first binding, to player 20, is not
    // recorded. The list checked below can then hold exactly one player, the 21 bound once 20 has
    // left.
    Run([&] { FramePushClass(FrameGetChild(entry, PT_PARTY_ENTRY_CHILD_NAME), PtTestSpyProc, 0); });
    Send(464, {9, 20});
    EXPECT_EQ(s_ptLabelPlayers, std::vector<uint32_t>{21}) << "the leader left";
    // A click selects the invitation received.
    Script("click Entry");
    // An assertion rather than an expectation, because back() on an empty vector is undefined.
    ASSERT_FALSE(s_ptNotes.empty());
    EXPECT_EQ(s_ptNotes.back().notifyId, PT_NOTIFY_SELECTION);
    EXPECT_EQ(s_ptNotes.back().selection.memberType, MEMBER_TYPE_INVITE_IN);
    EXPECT_EQ(s_ptNotes.back().selection.valid, 1u);
    EXPECT_EQ(s_ptNotes.back().selection.id, 9u);
}

// Slots count from 0, so 301, 302 and 303 hold 0, 1 and 2, and removing 302 moves 303 from 2 to 1.
// AddHero pushes the spy after the sub-entry exists, so the slot given at creation is missing from
// s_ptHeroSlots and what it holds are later renumberings.
TEST_F(PtEntryTest, RemovingAHeroRenumbersTheLaterOnesAndKeepsTheOrder) {
    const FrameId entry = MakeOwnPlayerEntry();
    AddHero(entry, 301, 4);
    AddHero(entry, 302, 5);
    AddHero(entry, 303, 6);
    EXPECT_EQ(HeroesTopDown(entry), (std::vector<uint32_t>{301, 302, 303}));
    Send(451, {PT_OWN_PARTY, PT_LOCAL_PLAYER, 302});
    EXPECT_EQ(HeroesTopDown(entry), (std::vector<uint32_t>{301, 303}));
    EXPECT_EQ(s_ptHeroSlots[303], std::vector<uint32_t>{1}) << "the third became the second";
    // Indexing the map creates an empty vector for a hero that got no slot message, so an
    // untouched hero reads as empty.
    EXPECT_TRUE(s_ptHeroSlots[301].empty()) << "an earlier one keeps its number";
    EXPECT_TRUE(s_ptNotes.empty()) << "an unselected hero leaves without a deselection";
}

TEST_F(PtEntryTest, TheSelectedHeroIsDeselectedBeforeItsFrameGoes) {
    const FrameId entry = MakeOwnPlayerEntry();
    AddHero(entry, 301, 4);
    AddHero(entry, 302, 5);
    // The id packs the owning player and the hero's agent into one word. The list's procedure
    // splits it again to find the hero's child frame, so it must be built with the same packing.
    const PartySelection selected{MEMBER_TYPE_HERO, 1, PtUtilPackHeroId(PT_LOCAL_PLAYER, 302)};
    Run([&] {
        // The selection is sent straight to the entry. The single note expected after the removal
        // also shows that this step raises none of its own.
        FrameSendMsg(entry, PT_ENTRY_MSG_SELECT, reinterpret_cast<uintptr_t>(&selected), 0);
    });
    Send(451, {PT_OWN_PARTY, PT_LOCAL_PLAYER, 302});
    ASSERT_EQ(s_ptNotes.size(), 1u);
    EXPECT_EQ(s_ptNotes[0].notifyId, PT_NOTIFY_SELECTION);
    EXPECT_EQ(s_ptNotes[0].selection.memberType, MEMBER_TYPE_HERO);
    EXPECT_EQ(s_ptNotes[0].selection.valid, 0u);
    EXPECT_EQ(s_ptNotes[0].selection.id, selected.id);
    // The list looks the hero's frame up while it handles the notification and stores the answer
    // in the note. Looking it up here would be too late, as the frame is gone once Send has
    // settled.
    EXPECT_TRUE(s_ptNotes[0].heroFrameAlive) << "deselected while the frame still stood";
    EXPECT_EQ(HeroesTopDown(entry), std::vector<uint32_t>{301});
}

// The server decides how many heroes a player brings: an eighth one finds
// no slot in the entry and is logged, not asserted.
TEST_F(PtEntryTest, AnEighthHeroIsLoggedAndIgnored) {
    const FrameId entry = MakeOwnPlayerEntry();
    // Agents 301 to 307 with hero ids 4 to 10 fill the entry's seven slots, so 308 is the first
    // without one.
    for (uint32_t i = 0; i < 7; ++i)
        AddHero(entry, 301 + i, 4 + i);
    CLogCapture log;
    AddHero(entry, 308, 11);
    EXPECT_EQ(HeroesTopDown(entry).size(), 7u);
    size_t refusals = 0;
    // Each line adds 0 or 1, and both the severity and the text must match, so unrelated log lines
    // do not disturb the count.
    for (const auto& [severity, text] : log.Drain())
        refusals += severity == LOG_ERROR && text.find(u"hero slot") != std::u16string::npos;
    EXPECT_EQ(refusals, 1u);
    Send(451, {PT_OWN_PARTY, PT_LOCAL_PLAYER, 308});  // its removal finds nothing to remove
    EXPECT_EQ(HeroesTopDown(entry).size(), 7u);
}

TEST_F(PtEntryTest, PetDataAfterTheEntryTellsTheList) {
    // Static because msg carries its address to the entry, which lives until TearDown destroys the
    // list, after this body has returned.
    static const uint32_t agent = 600;
    const PartyUiMinion msg{0, &agent};
    const FrameId entry = Make(PtTeamAgentProc, reinterpret_cast<uintptr_t>(&msg));
    bool shown = true;
    Run([&] {
        const FrameId button = FrameGetChild(entry, PT_TEAM_AGENT_CHILD_COMMANDER);
        // A button that does not exist and one that is hidden both count as not shown.
        shown = button && FrameIsShown(button);
    });
    EXPECT_FALSE(shown) << "no pet data: no commander button";
    EXPECT_TRUE(s_ptNotes.empty());
    Run([&] {
        // The pet goes straight into the client's context, which the fixture's TearDown clears so
        // that it does not reach the next test.
        CharClient::CharCliGetContext()->pets.Add(agent, PT_LOCAL_PLAYER, CharMsgArg::Value(0), 0,
                                                  0, 0);
    });
    Settle();
    ASSERT_EQ(s_ptNotes.size(), 1u);
    EXPECT_EQ(s_ptNotes[0].notifyId, PT_NOTIFY_CHANGED);
    EXPECT_EQ(s_ptNotes[0].agentId, agent);
    uint32_t number = 0;
    Run([&] {
        shown = FrameIsShown(FrameGetChild(entry, PT_TEAM_AGENT_CHILD_COMMANDER));
        // The broadcast carries the address of a local as its second parameter, and the entry for
        // this agent writes its number there before the call returns.
        FrameBroadcastMsg(FRAME_MSG_GAME + PT_UI_PET_NUMBER, agent,
                          reinterpret_cast<uintptr_t>(&number));
    });
    EXPECT_TRUE(shown);
    EXPECT_EQ(number, 1u) << "no active heroes, the first pet";
}

TEST_F(PtEntryTest, MinionRosterGroupsByClassFlags) {
    Run([&] { m_feed->Build(PT_OWN_PARTY, {PT_LOCAL_PLAYER}, true); });
    // 500 and 501 carry neither group bit, 503 has 0x100 for group 1 and 502 has 0x4000 for group
    // 2. 504 has both, 0x4000 + 0x100 = 0x4100, and must land in group 2. The flags are set before
    // any minion is added, since an agent missing from the map reads as 0.
    s_ptClassFlags = {{500, 0}, {501, 0x20}, {502, 0x4000}, {503, 0x100}, {504, 0x4100}};
    const FrameId roster = Make(PtMinionRosterProc, 0);
    const auto headers = [&] {
        std::pair<bool, bool> shown;
        Run([&] {
            shown = {FrameIsShown(FrameGetChild(roster, PT_MINION_CHILD_HEADER_1)),
                     FrameIsShown(FrameGetChild(roster, PT_MINION_CHILD_HEADER_2))};
        });
        return shown;
    };
    Run([&] {
        PartyCliAddMinion(PT_OWN_PARTY, 500);
        PartyCliAddMinion(PT_OWN_PARTY, 501);
    });
    Settle();
    EXPECT_EQ(headers(), std::make_pair(false, false)) << "no minion class: no header at all";
    Run([&] {
        PartyCliAddMinion(PT_OWN_PARTY, 503);
        PartyCliAddMinion(PT_OWN_PARTY, 502);
        PartyCliAddMinion(PT_OWN_PARTY, 504);  // 0x4000 wins over 0x100
    });
    Settle();
    EXPECT_EQ(headers(), std::make_pair(true, true));
    uint32_t changed = 0;
    Run([&] {
        // Taking the flag here clears what the additions set, so the 1 read at the end of the test
        // can only come from the removals that follow.
        FrameSendMsg(roster, PT_MINION_MSG_TAKE_CHANGED, 0, reinterpret_cast<uintptr_t>(&changed));
        EXPECT_NE(CtlFrameListGetItemFrameId(FrameGetChild(roster, PT_MINION_CHILD_LIST_2), 504),
                  0u);
        PartyCliRemoveMinion(PT_OWN_PARTY, 502);
    });
    EXPECT_EQ(changed, 1u);
    Settle();
    EXPECT_EQ(headers(), std::make_pair(true, true)) << "group 2 keeps one";
    Run([&] { PartyCliRemoveMinion(PT_OWN_PARTY, 504); });
    Settle();
    EXPECT_EQ(headers(), std::make_pair(true, false)) << "the last of group 2 left";
    Run([&] {
        // Two removals came since the last read, yet the value is 1: it is a flag, not a count.
        FrameSendMsg(roster, PT_MINION_MSG_TAKE_CHANGED, 0, reinterpret_cast<uintptr_t>(&changed));
        EXPECT_EQ(changed, 1u);
        FrameSendMsg(roster, PT_MINION_MSG_TAKE_CHANGED, 0, reinterpret_cast<uintptr_t>(&changed));
        EXPECT_EQ(changed, 0u) << "read and cleared";
    });
}

// The assist button stands on the side of the entry away from the
// screen's nearer edge, and changes sides as the window crosses the centre.
TEST_F(PtEntryTest, TheAssistButtonFlipsSidesAcrossTheScreenCentre) {
    const FrameId entry = MakeOwnPlayerEntry();
    const auto right = [&] {
        uint32_t flag = 0;
        Tick(16);  // the move laid out
        Tick(16);  // and seen
        Run([&] {
            FrameSendMsg(FrameGetChild(entry, PT_PLAYER_CHILD_ASSIST), PT_ASSIST_MSG_GET_RIGHT, 0,
                         reinterpret_cast<uintptr_t>(&flag));
        });
        return flag;
    };
    // The entry is a child of the list, so moving the list carries it along. With a width of 300,
    // x = 100 spans 100 to 400 and x = 650 spans 650 to 950.
    const auto moveList = [&](float x) {
        Run([&] {
            const float offset[2] = {x, 100}, size[2] = {300, 400};
            FrameSetRect(m_list, offset, size);
        });
    };
    moveList(100);
    EXPECT_EQ(right(), 1u) << "left half of the screen: the button on the right";
    moveList(650);
    EXPECT_EQ(right(), 0u) << "right half: on the left";
    // Going back checks the flip in the other direction too, so a side that changed once and then
    // stuck would fail.
    moveList(50);
    EXPECT_EQ(right(), 1u);
}

}  // namespace
