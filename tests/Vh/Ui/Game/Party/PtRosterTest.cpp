// The party roster in the frame harness on the real party client fed as the
// server feeds it: the selection of invitations received as they come and
// go, the total that team agents never change, where team agents are listed
// (pets, others, not at all, compact rosters) and a pet moving lists when
// its data arrives, and a repeated henchman from the server.
#include "Vh/Ui/Game/Party/PtRoster.h"

#include "tests/Vh/Ui/Game/Party/PtFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class PtRosterTest : public CPtFixture {
protected:
    // The last selection the roster reported.
    static PartySelection LastSelection() {
        for (auto it = s_ptNotes.rbegin(); it != s_ptNotes.rend(); ++it)
            if (it->notifyId == PT_NOTIFY_SELECTION)
                return it->selection;
        return PartySelection{0xff, 0xff, 0xff};
    }
    // Notifies 7 of the roster (its total left or reached 0).
    static std::vector<uint32_t> TotalChanges() {
        std::vector<uint32_t> out;
        for (const PtNote& note : s_ptNotes)
            if (note.notifyId == PT_NOTIFY_CHANGED)
                out.push_back(note.agentId);
        return out;
    }
    std::vector<uint32_t> Keys(FrameId roster, uint32_t list) {
        std::vector<uint32_t> keys;
        Run([&] {
            const FrameId listFrame = FrameGetChild(roster, list);
            for (FrameId item = listFrame ? FrameGetFirstChild(listFrame) : 0; item;
                 item = FrameGetNextSibling(item))
                keys.push_back(FrameGetChildCode(item));
        });
        return keys;
    }
    bool Shown(FrameId roster, uint32_t child) {
        bool shown = false;
        Run([&] { shown = FrameIsShown(FrameGetChild(roster, child)); });
        return shown;
    }
    void AddPet(uint32_t agent) {
        Run([&] {
            CharClient::CharCliGetContext()->pets.Add(agent, PT_LOCAL_PLAYER, CharMsgArg::Value(0),
                                                      0, 0, 0);
        });
        Settle();
    }
};

TEST_F(PtRosterTest, InvitationsReceivedKeepASelection) {
    Run([&] {
        m_feed->Build(PT_OWN_PARTY, {PT_LOCAL_PLAYER}, true);
        for (uint32_t party : {7u, 8u, 9u})
            m_feed->Build(party, {20 + party});
    });
    const FrameId roster = Make(PtRosterProc, 0, ROSTER_STYLE_INCOMING_INVITES_ONLY);
    Send(453, {7});
    EXPECT_EQ(LastSelection(), (PartySelection{MEMBER_TYPE_INVITE_IN, 1, 7}))
        << "the first invitation is selected as it arrives";
    Send(453, {8});
    Send(453, {9});
    EXPECT_EQ(LastSelection(), (PartySelection{MEMBER_TYPE_INVITE_IN, 1, 7}));
    EXPECT_EQ(Keys(roster, PT_ROSTER_CHILD_INVITES_IN), (std::vector<uint32_t>{7, 8, 9}));

    Send(455, {7});
    EXPECT_EQ(LastSelection(), (PartySelection{MEMBER_TYPE_INVITE_IN, 1, 8})) << "the next";
    // The player picks the last one; when it goes, the one before it follows.
    Run([&] {
        const FrameId nine =
            CtlFrameListGetItemFrameId(FrameGetChild(roster, PT_ROSTER_CHILD_INVITES_IN), 9);
        const PartySelection pick{MEMBER_TYPE_INVITE_IN, 1, 9};
        FrameNotifyParent(nine, PT_NOTIFY_SELECTION, reinterpret_cast<uintptr_t>(&pick), 0);
    });
    EXPECT_EQ(LastSelection(), (PartySelection{MEMBER_TYPE_INVITE_IN, 1, 9}));
    Send(456, {9});
    EXPECT_EQ(LastSelection(), (PartySelection{MEMBER_TYPE_INVITE_IN, 1, 8})) << "the previous";
    Send(455, {8});
    EXPECT_EQ(LastSelection(), (PartySelection{0, 0, 0})) << "none left";
    EXPECT_TRUE(Keys(roster, PT_ROSTER_CHILD_INVITES_IN).empty());
    EXPECT_EQ(TotalChanges(), (std::vector<uint32_t>{1, 0}));
}

TEST_F(PtRosterTest, TeamAgentsNeverCountSoOnePlayerAndAPetNotifyOnce) {
    Run([&] { m_feed->Build(PT_OWN_PARTY, {PT_LOCAL_PLAYER}, true); });
    AddPet(600);
    Run([&] { PartyCliAddMinion(PT_OWN_PARTY, 600); });
    const FrameId roster = Make(PtRosterProc, 0);
    EXPECT_EQ(Keys(roster, PT_ROSTER_CHILD_PLAYERS), std::vector<uint32_t>{PT_LOCAL_PLAYER});
    EXPECT_EQ(Keys(roster, PT_ROSTER_CHILD_PETS), std::vector<uint32_t>{600});
    EXPECT_EQ(TotalChanges(), std::vector<uint32_t>{1});
    Run([&] { PartyCliRemoveMinion(PT_OWN_PARTY, 600); });
    Settle();
    EXPECT_EQ(TotalChanges(), std::vector<uint32_t>{1}) << "the pet leaving changes no total";
    Send(464, {PT_OWN_PARTY, PT_LOCAL_PLAYER});
    EXPECT_EQ(TotalChanges(), (std::vector<uint32_t>{1, 0}));
}

TEST_F(PtRosterTest, WhereTeamAgentsAreListed) {
    Run([&] { m_feed->Build(PT_OWN_PARTY, {PT_LOCAL_PLAYER}, true); });
    s_ptClassFlags = {{600, 0}, {601, 0x4000}, {602, 0x100}, {603, 0x400}};
    const FrameId roster = Make(PtRosterProc, 0);
    const FrameId compact = Make(PtRosterProc, 0, PT_STYLE_COMPACT);
    Run([&] {
        for (uint32_t agent : {600u, 601u, 602u, 603u})
            PartyCliAddMinion(PT_OWN_PARTY, agent);
    });
    Settle();
    EXPECT_EQ(Keys(roster, PT_ROSTER_CHILD_TEAM_AGENTS), (std::vector<uint32_t>{600, 603}))
        << "0x4100 without pet data is not listed";
    EXPECT_TRUE(Keys(roster, PT_ROSTER_CHILD_PETS).empty());
    EXPECT_TRUE(Shown(roster, PT_ROSTER_CHILD_TEAM_AGENTS_HEADER));
    EXPECT_FALSE(Shown(roster, PT_ROSTER_CHILD_PETS_HEADER));
    EXPECT_EQ(Keys(compact, PT_ROSTER_CHILD_TEAM_AGENTS), std::vector<uint32_t>{603})
        << "a compact roster lists only 0x400";

    // Pet data for an agent already listed: it moves into the pet list.
    AddPet(600);
    EXPECT_EQ(Keys(roster, PT_ROSTER_CHILD_TEAM_AGENTS), std::vector<uint32_t>{603});
    EXPECT_EQ(Keys(roster, PT_ROSTER_CHILD_PETS), std::vector<uint32_t>{600});
    EXPECT_TRUE(Shown(roster, PT_ROSTER_CHILD_PETS_HEADER));
    uint32_t changed = 0;
    Run([&] {
        FrameSendMsg(roster, PT_ROSTER_MSG_TAKE_CHANGED, 0, reinterpret_cast<uintptr_t>(&changed));
    });
    EXPECT_EQ(changed, 1u);
}

// The server decides membership: a repeated henchman is refused by the
// party client with one error line, and the roster keeps one entry.
TEST_F(PtRosterTest, ARepeatedHenchmanIsRefusedBeforeTheRoster) {
    Run([&] { m_feed->Build(PT_OWN_PARTY, {PT_LOCAL_PLAYER}, true); });
    const FrameId roster = Make(PtRosterProc, 0);
    CLogCapture log;
    Send(447, {PT_OWN_PARTY, 401, std::u16string(u"Mhenlo"), 0, 0});
    Send(447, {PT_OWN_PARTY, 401, std::u16string(u"Mhenlo"), 0, 0});
    size_t refusals = 0;
    for (const auto& [severity, text] : log.Drain())
        refusals += severity == LOG_ERROR && text.find(u"refused") != std::u16string::npos;
    EXPECT_EQ(refusals, 1u);
    EXPECT_EQ(Keys(roster, PT_ROSTER_CHILD_HENCHMEN), std::vector<uint32_t>{401});
    Send(448, {PT_OWN_PARTY, 401});
    EXPECT_TRUE(Keys(roster, PT_ROSTER_CHILD_HENCHMEN).empty());
}

}  // namespace
