// The party entries in the frame harness, on the real party client fed as
// the server feeds it: the invitation entry's count, tooltip and leader
// label; the player entry's heroes (slots renumbered on removal, the
// selected one deselected before its frame goes, an eighth one refused);
// the team agent entry telling its list when pet data arrives; the minion
// roster's groups.
#include "Vh/Ui/Game/Party/PtEntry.h"

#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameMouse.h"
#include "Vh/Char/Cli/CharCliInt.h"
#include "Vh/Char/Cli/CharHeroInt.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Ui/Game/GmAgentLabel.h"
#include "Vh/Ui/Game/Party/PtMinionRoster.h"
#include "Vh/Ui/Game/Party/PtUtil.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Mission/MissionFake.h"
#include "tests/TestUtil/Ui/GmPartyFeed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace {

constexpr uint32_t PT_ENTRY_LOCAL_PLAYER = 11;
constexpr uint32_t PT_ENTRY_OWN_PARTY = 3;

struct PtNote {
    uint32_t notifyId;
    PartySelection selection;
    uint32_t agentId;
    bool heroFrameAlive;
};
std::vector<PtNote> s_ptNotes;
FrameId s_ptEntry = 0;

// The entries' list: records their selections and changes.
uint32_t PtTestListProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId != FRAME_MSG_NOTIFY)
        return FrameDefProc(hdr, p1, p2);
    const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
    if (notify->notifyId != PT_NOTIFY_SELECTION && notify->notifyId != PT_NOTIFY_CHANGED)
        return 0;  // the framework's own notices
    PtNote note{notify->notifyId, {}, 0, false};
    if (notify->notifyId == PT_NOTIFY_SELECTION && notify->notifyData) {
        note.selection = *reinterpret_cast<const PartySelection*>(notify->notifyData);
        uint32_t agent = 0;
        PtSplitWord(note.selection.id, nullptr, &agent);
        note.heroFrameAlive =
            s_ptEntry && FrameGetChild(s_ptEntry, PT_PLAYER_CHILD_HERO + agent) != 0;
    } else if (notify->notifyId == PT_NOTIFY_CHANGED) {
        note.agentId = uint32_t(notify->notifyData);
    }
    s_ptNotes.push_back(note);
    return 0;
}

// Pushed over a frame: records the players a label is bound to and the
// slots a hero sub-entry is given.
std::vector<uint32_t> s_ptLabelPlayers;
std::map<uint32_t, std::vector<uint32_t>> s_ptHeroSlots;
uint32_t PtTestSpyProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == AGENT_LABEL_MSG_SET_PLAYER)
        s_ptLabelPlayers.push_back(uint32_t(p1));
    if (hdr->msgId == PT_HERO_MSG_SET_SLOT)
        s_ptHeroSlots[FrameGetChildCode(hdr->frameId) - PT_PLAYER_CHILD_HERO].push_back(
            uint32_t(p1));
    return FrameDefProc(hdr, p1, p2);
}

std::map<uint32_t, uint32_t> s_ptClassFlags;

class PtEntryTest : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        TestFont();
        s_ptNotes.clear();
        s_ptLabelPlayers.clear();
        s_ptHeroSlots.clear();
        s_ptClassFlags.clear();
        s_ptEntry = 0;
        Run([&] {
            LogThrottleClear();
            m_mission = std::make_unique<CMissionFake>();
            m_mission->playerId = PT_ENTRY_LOCAL_PLAYER;
            m_mission->map = MISSION_MAP_OUTPOST;
            m_feed = std::make_unique<CGmPartyFeed>();
            PtSetClassFlagsSource([](uint32_t agent) { return s_ptClassFlags[agent]; });
            m_list = FrameCreate(FrameRootId(), 0, 5, PtTestListProc, 0, u"List");
            const float offset[2] = {100, 100}, size[2] = {300, 400};
            FrameSetRect(m_list, offset, size);
        });
    }
    void TearDown() override {
        Run([&] {
            FrameDestroy(m_list);
            PtSetClassFlagsSource(nullptr);
            CharClient::CharCliGetContext()->pets.Clear();
            m_feed.reset();
            m_mission.reset();
        });
        CFrameHarness::TearDown();
    }
    // A child of the list filling it.
    FrameId Make(FrameProcFn proc, uintptr_t param, uint32_t styles = 0) {
        FrameId frame = 0;
        Run([&] {
            frame = FrameCreate(m_list, styles, 1, proc, param, u"Entry");
            const float offset[2] = {0, 0}, size[2] = {300, 400};
            FrameSetRect(frame, offset, size);
        });
        Settle();
        return frame;
    }
    void Send(uint32_t id, const NetPeerValues& values) {
        Run([&] { m_feed->Send(id, values); });
        Settle();
    }
    // The player entry of the local player in the own party.
    FrameId MakeOwnPlayerEntry() {
        Run([&] { m_feed->Build(PT_ENTRY_OWN_PARTY, {PT_ENTRY_LOCAL_PLAYER}, true); });
        FrameId entry = 0;
        Run([&] {
            const PartyUiPlayer msg{0, PartyCliGetPlayer(0, 0)};
            entry =
                FrameCreate(m_list, 0, 1, PtPlayerProc, reinterpret_cast<uintptr_t>(&msg), nullptr);
            const float offset[2] = {0, 0}, size[2] = {300, 400};
            FrameSetRect(entry, offset, size);
        });
        s_ptEntry = entry;
        Settle();
        return entry;
    }
    void AddHero(FrameId entry, uint32_t agent, uint32_t heroId) {
        Send(450, {PT_ENTRY_OWN_PARTY, PT_ENTRY_LOCAL_PLAYER, agent, heroId, 0});
        Run([&] {
            if (const FrameId hero = FrameGetChild(entry, PT_PLAYER_CHILD_HERO + agent))
                FramePushClass(hero, PtTestSpyProc, 0);
        });
    }
    // The hero sub-entries from the top down.
    std::vector<uint32_t> HeroesTopDown(FrameId entry) {
        std::vector<std::pair<float, uint32_t>> tops;
        Run([&] {
            for (FrameId child = FrameGetFirstChild(entry); child;
                 child = FrameGetNextSibling(child)) {
                const uint32_t code = FrameGetChildCode(child);
                if (code < PT_PLAYER_CHILD_HERO)
                    continue;
                float rect[4] = {};
                float client[4] = {}, clip[4] = {};
                FrameGetRects(child, rect, client, clip);
                tops.emplace_back(-rect[3], code - PT_PLAYER_CHILD_HERO);
            }
        });
        std::sort(tops.begin(), tops.end());
        std::vector<uint32_t> out;
        for (const auto& [top, agent] : tops)
            out.push_back(agent);
        return out;
    }

    std::unique_ptr<CMissionFake> m_mission;
    std::unique_ptr<CGmPartyFeed> m_feed;
    FrameId m_list = 0;
};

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
    Run([&] { FramePushClass(FrameGetChild(entry, PT_PARTY_ENTRY_CHILD_NAME), PtTestSpyProc, 0); });
    Send(464, {9, 20});
    EXPECT_EQ(s_ptLabelPlayers, std::vector<uint32_t>{21}) << "the leader left";
    // A click selects the invitation received.
    Script("click Entry");
    ASSERT_FALSE(s_ptNotes.empty());
    EXPECT_EQ(s_ptNotes.back().notifyId, PT_NOTIFY_SELECTION);
    EXPECT_EQ(s_ptNotes.back().selection.memberType, MEMBER_TYPE_INVITE_IN);
    EXPECT_EQ(s_ptNotes.back().selection.valid, 1u);
    EXPECT_EQ(s_ptNotes.back().selection.id, 9u);
}

TEST_F(PtEntryTest, RemovingAHeroRenumbersTheLaterOnesAndKeepsTheOrder) {
    const FrameId entry = MakeOwnPlayerEntry();
    AddHero(entry, 301, 4);
    AddHero(entry, 302, 5);
    AddHero(entry, 303, 6);
    EXPECT_EQ(HeroesTopDown(entry), (std::vector<uint32_t>{301, 302, 303}));
    Send(451, {PT_ENTRY_OWN_PARTY, PT_ENTRY_LOCAL_PLAYER, 302});
    EXPECT_EQ(HeroesTopDown(entry), (std::vector<uint32_t>{301, 303}));
    EXPECT_EQ(s_ptHeroSlots[303], std::vector<uint32_t>{1}) << "the third became the second";
    EXPECT_TRUE(s_ptHeroSlots[301].empty()) << "an earlier one keeps its number";
    EXPECT_TRUE(s_ptNotes.empty()) << "an unselected hero leaves without a deselection";
}

TEST_F(PtEntryTest, TheSelectedHeroIsDeselectedBeforeItsFrameGoes) {
    const FrameId entry = MakeOwnPlayerEntry();
    AddHero(entry, 301, 4);
    AddHero(entry, 302, 5);
    const PartySelection selected{MEMBER_TYPE_HERO, 1,
                                  PtUtilPackHeroId(PT_ENTRY_LOCAL_PLAYER, 302)};
    Run([&] {
        FrameSendMsg(entry, PT_ENTRY_MSG_SELECT, reinterpret_cast<uintptr_t>(&selected), 0);
    });
    Send(451, {PT_ENTRY_OWN_PARTY, PT_ENTRY_LOCAL_PLAYER, 302});
    ASSERT_EQ(s_ptNotes.size(), 1u);
    EXPECT_EQ(s_ptNotes[0].notifyId, PT_NOTIFY_SELECTION);
    EXPECT_EQ(s_ptNotes[0].selection.memberType, MEMBER_TYPE_HERO);
    EXPECT_EQ(s_ptNotes[0].selection.valid, 0u);
    EXPECT_EQ(s_ptNotes[0].selection.id, selected.id);
    EXPECT_TRUE(s_ptNotes[0].heroFrameAlive) << "deselected while the frame still stood";
    EXPECT_EQ(HeroesTopDown(entry), std::vector<uint32_t>{301});
}

// The server decides how many heroes a player brings: an eighth one finds
// no slot in the entry and is logged, not asserted.
TEST_F(PtEntryTest, AnEighthHeroIsLoggedAndIgnored) {
    const FrameId entry = MakeOwnPlayerEntry();
    for (uint32_t i = 0; i < 7; ++i)
        AddHero(entry, 301 + i, 4 + i);
    CLogCapture log;
    AddHero(entry, 308, 11);
    EXPECT_EQ(HeroesTopDown(entry).size(), 7u);
    size_t errors = 0;
    for (const auto& [severity, text] : log.Drain())
        errors += severity == LOG_ERROR;
    EXPECT_EQ(errors, 1u);
    Send(451,
         {PT_ENTRY_OWN_PARTY, PT_ENTRY_LOCAL_PLAYER, 308});  // its removal finds nothing to remove
    EXPECT_EQ(HeroesTopDown(entry).size(), 7u);
}

TEST_F(PtEntryTest, PetDataAfterTheEntryTellsTheList) {
    static const uint32_t agent = 600;
    const PartyUiMinion msg{0, &agent};
    const FrameId entry = Make(PtTeamAgentProc, reinterpret_cast<uintptr_t>(&msg));
    bool shown = true;
    Run([&] {
        const FrameId button = FrameGetChild(entry, PT_TEAM_AGENT_CHILD_COMMANDER);
        shown = button && FrameIsShown(button);
    });
    EXPECT_FALSE(shown) << "no pet data: no commander button";
    EXPECT_TRUE(s_ptNotes.empty());
    Run([&] {
        CharClient::CharCliGetContext()->pets.Add(agent, PT_ENTRY_LOCAL_PLAYER,
                                                  CharMsgArg::Value(0), 0, 0, 0);
    });
    Settle();
    ASSERT_EQ(s_ptNotes.size(), 1u);
    EXPECT_EQ(s_ptNotes[0].notifyId, PT_NOTIFY_CHANGED);
    EXPECT_EQ(s_ptNotes[0].agentId, agent);
    uint32_t number = 0;
    Run([&] {
        shown = FrameIsShown(FrameGetChild(entry, PT_TEAM_AGENT_CHILD_COMMANDER));
        FrameBroadcastMsg(FRAME_MSG_GAME + PT_UI_PET_NUMBER, agent,
                          reinterpret_cast<uintptr_t>(&number));
    });
    EXPECT_TRUE(shown);
    EXPECT_EQ(number, 1u) << "no active heroes, the first pet";
}

TEST_F(PtEntryTest, MinionRosterGroupsByClassFlags) {
    Run([&] { m_feed->Build(PT_ENTRY_OWN_PARTY, {PT_ENTRY_LOCAL_PLAYER}, true); });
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
        PartyCliAddMinion(PT_ENTRY_OWN_PARTY, 500);
        PartyCliAddMinion(PT_ENTRY_OWN_PARTY, 501);
    });
    Settle();
    EXPECT_EQ(headers(), std::make_pair(false, false)) << "no minion class: no header at all";
    Run([&] {
        PartyCliAddMinion(PT_ENTRY_OWN_PARTY, 503);
        PartyCliAddMinion(PT_ENTRY_OWN_PARTY, 502);
        PartyCliAddMinion(PT_ENTRY_OWN_PARTY, 504);  // 0x4000 wins over 0x100
    });
    Settle();
    EXPECT_EQ(headers(), std::make_pair(true, true));
    uint32_t changed = 0;
    Run([&] {
        FrameSendMsg(roster, PT_MINION_MSG_TAKE_CHANGED, 0, reinterpret_cast<uintptr_t>(&changed));
        EXPECT_NE(CtlFrameListGetItemFrameId(FrameGetChild(roster, PT_MINION_CHILD_LIST_2), 504),
                  0u);
        PartyCliRemoveMinion(PT_ENTRY_OWN_PARTY, 502);
    });
    EXPECT_EQ(changed, 1u);
    Settle();
    EXPECT_EQ(headers(), std::make_pair(true, true)) << "group 2 keeps one";
    Run([&] { PartyCliRemoveMinion(PT_ENTRY_OWN_PARTY, 504); });
    Settle();
    EXPECT_EQ(headers(), std::make_pair(true, false)) << "the last of group 2 left";
    Run([&] {
        FrameSendMsg(roster, PT_MINION_MSG_TAKE_CHANGED, 0, reinterpret_cast<uintptr_t>(&changed));
        EXPECT_EQ(changed, 1u);
        FrameSendMsg(roster, PT_MINION_MSG_TAKE_CHANGED, 0, reinterpret_cast<uintptr_t>(&changed));
        EXPECT_EQ(changed, 0u) << "read and cleared";
    });
}

}  // namespace
