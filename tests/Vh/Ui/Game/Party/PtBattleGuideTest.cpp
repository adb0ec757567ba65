// The battle guide in the frame harness over the party client fed as the
// server feeds it (the own party led by the local player, in battle
// selection) and, for tournament battles, a scripted source: rows by sort
// code with equal types reversed and type 10 logged once per guide, the
// enter button by type and name, the names and the last type remembered
// per outpost kind, the tournament confirmation going with its battle, and
// a guide opened outside a battle outpost closing itself with one line.
#include "Vh/Ui/Game/Party/PtBattleGuide.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Ui/Game/GmContext.h"
#include "tests/TestUtil/Frame/EditType.h"
#include "tests/Vh/Ui/Game/Party/PtFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Opens the guide under m_list, selects rows and presses buttons, then checks the messages sent,
// the children shown and whether the guide still lives. Battles reach it in two ways: Battle sends
// them to the party client, while tests that install BG_TEST_SOURCE let it read s_bgTestBattles.
// This row supplies the mission type, which SetMissionType changes between openings. Row and list
// are static and outlive a test, so SetUp resets them, and TearDown takes the sources out again. A
// test that changes the list under an open guide must broadcast PARTY_UI_BATTLES to have it
// refilled.
ConstMission s_bgTestRow{};
// BgTestEnum and BgTestGet return pointers into this vector, so it must not change while the guide
// is walking it.
std::vector<PartyBattle> s_bgTestBattles;

// The cursor is the index of the next battle and starts at 0. With two battles it goes 0, 1, 2,
// and the third call returns null and leaves it at 2.
const PartyBattle* BgTestEnum(uint32_t* cursor) {
    return *cursor < s_bgTestBattles.size() ? &s_bgTestBattles[(*cursor)++] : nullptr;
}
// Searches by slot, not by position, and gives null once the battle has left the list.
const PartyBattle* BgTestGet(uint32_t battleId) {
    for (const PartyBattle& battle : s_bgTestBattles)
        if (battle.slot == battleId)
            return &battle;
    return nullptr;
}
// Answers for any id, so no tournament is unknown here. Id 7 gives 507 and no ticket flag; only 99
// gives the blocked ticket.
bool BgTestTournament(uint32_t tournamentId, PtBattleTournament* out) {
    *out = {500 + tournamentId, {1, 8}, tournamentId == 99 ? PT_BATTLE_TICKET_BLOCKED : 0};
    return true;
}
constexpr PtBattleGuideSource BG_TEST_SOURCE = {BgTestEnum, BgTestGet, BgTestTournament};

PartyBattle BgTestBattle(uint32_t slot, uint32_t type, uint32_t tournamentId = 0) {
    PartyBattle battle{};
    battle.slot = slot;
    battle.type = type;
    battle.tournamentId = tournamentId;
    return battle;
}

// Each test starts in a guild hall with the local player's party in battle selection and no
// recorded messages. The helpers wrap their frame calls in Run, and those that make the guide act
// also settle before returning.
class PtBattleGuideTest : public CPtFixture {
protected:
    void SetUp() override {
        CPtFixture::SetUp();
        s_bgTestBattles.clear();
        SetMissionType(PT_BATTLE_MISSION_TYPE_GUILD_HALL);
        Run([&] {
            // Every mission id gets the same row, by pointer, so a later SetMissionType shows
            // without setting the source again.
            PtSetMissionRowSource([](uint32_t) -> const ConstMission* { return &s_bgTestRow; });
            if (!GmContextExists())
                GmContextCreate();
            m_feed->Build(PT_OWN_PARTY, {PT_LOCAL_PLAYER}, true);
        });
        Send(441, {});  // battle selection
        // Drops what the setup sent, since the tests compare the whole record.
        Run([&] { m_feed->Sent(); });
    }
    void TearDown() override {
        Run([&] {
            // The guides go first, while the sources and the game context they were opened with
            // are still there.
            FrameDestroyChildren(m_list);
            PtBattleGuideSetSource(nullptr);
            PtSetMissionRowSource(nullptr);
            GmContextDestroy();
        });
        CPtFixture::TearDown();
    }
    static void SetMissionType(uint32_t type) {
        s_bgTestRow.kind[1] = type;
    }
    void Battle(uint32_t slot, uint32_t type, const std::u16string& name = u"",
                uint32_t tournamentId = 0) {
        // This fills the party client only; s_bgTestBattles stays as it is, so a test that uses
        // both must add the battle to each.
        Send(435, {slot, type, name, 0u, 0u, tournamentId});
    }
    // The guide as the game view opens it; one that closed itself at once
    // gives the id it had.
    FrameId Open() {
        FrameId guide = 0;
        Run([&] {
            guide = FrameCreate(m_list, 0, 2, PtBattleGuideProc, 0, u"PartyBattle");
            // A guide that closed itself during creation has no frame left to place, but its id is
            // still returned so that Alive can be asked about it.
            if (!FrameIsValid(guide))
                return;
            const float offset[2] = {0, 0}, size[2] = {400, 500};
            FrameSetRect(guide, offset, size);
        });
        Settle();
        return guide;
    }
    static FrameId List(FrameId guide) {
        // The rows are children of the view's page, not of the view itself. Call this inside Run,
        // as the helpers do.
        return CtlViewGetPage(FrameGetChild(guide, PT_BATTLE_CHILD_LIST));
    }
    // The listed battles' types, top row first.
    std::vector<uint32_t> Types(FrameId guide) {
        std::vector<uint32_t> types;
        Run([&] {
            // A row's child code is its battle id. The type is looked up in s_bgTestBattles, so
            // this helper needs the scripted source and a list that still holds every row's
            // battle.
            for (FrameId row = FrameGetFirstChild(List(guide)); row; row = FrameGetNextSibling(row))
                types.push_back(BgTestGet(FrameGetChildCode(row))->type);
        });
        return types;
    }
    void Select(FrameId guide, uint32_t battleId) {
        Run([&] { CtlFrameListSelectItem(List(guide), battleId); });
        Settle();
    }
    bool EnterEnabled(FrameId guide) {
        bool enabled = false;
        Run([&] { enabled = FrameIsEnabled(FrameGetChild(guide, PT_BATTLE_CHILD_ENTER)); });
        return enabled;
    }
    void Press(FrameId frame) {
        Run([&] { CtlBtnPress(frame); });
        Settle();
    }
    bool Alive(FrameId frame) {
        bool alive = false;
        Run([&] { alive = FrameIsValid(frame); });
        return alive;
    }
    static size_t Lines(CLogCapture& log, const char16_t* text) {
        size_t count = 0;
        // Draining empties the capture, including lines that do not match, so each call counts
        // only what was logged since the one before.
        for (const std::u16string& line : log.DrainText())
            count += line.find(text) != std::u16string::npos;
        return count;
    }
};

TEST_F(PtBattleGuideTest, RowsStandBySortCodeEqualTypesReversedTypeTenLoggedOnce) {
    // The slot is the index in this list, which puts the two type 3 battles at slots 3 and 11.
    for (const uint32_t type : {10u, 4u, 5u, 3u, 2u, 1u, 0u, 8u, 7u, 9u, 6u, 3u})
        s_bgTestBattles.push_back(BgTestBattle(uint32_t(s_bgTestBattles.size()), type, 7));
    Run([] { PtBattleGuideSetSource(&BG_TEST_SOURCE); });
    CLogCapture log;
    const FrameId guide = Open();
    // Twelve battles give ten rows: types 8 and 9 get none, while type 10 keeps its row although
    // it is logged.
    const std::vector<uint32_t> expected{6, 10, 7, 0, 1, 3, 3, 2, 5, 4};
    EXPECT_EQ(Types(guide), expected);
    Run([&] {
        const FrameId list = List(guide);
        const FrameId later = CtlFrameListGetItemFrameId(list, 11);
        const FrameId earlier = CtlFrameListGetItemFrameId(list, 3);
        // The types alone cannot tell the two 3s apart, so their positions are compared: slot 11
        // belongs at 5 and slot 3 at 6.
        uint32_t position = 0, laterAt = 0, earlierAt = 0;
        for (FrameId row = FrameGetFirstChild(list); row;
             row = FrameGetNextSibling(row), ++position) {
            laterAt = row == later ? position : laterAt;
            earlierAt = row == earlier ? position : earlierAt;
        }
        EXPECT_LT(laterAt, earlierAt) << "the type 3 listed last stands first";
    });
    EXPECT_EQ(Lines(log, u"Battle type 10 is not being handled"), 1u);
    Run([] { FrameBroadcastMsg(FRAME_MSG_GAME + PARTY_UI_BATTLES, 0, 0); });
    EXPECT_EQ(Types(guide), expected) << "refilled alike";
    EXPECT_EQ(Lines(log, u"Battle type 10"), 0u) << "once per guide";
    Run([&] { FrameDestroy(guide); });
    Open();
    EXPECT_EQ(Lines(log, u"Battle type 10"), 1u) << "a new guide logs again";
}

TEST_F(PtBattleGuideTest, EnterByTypeTypeThreeNeedsAName) {
    // Battles 5 and 6 share type 7 and differ only in the tournament: 99 has the blocked ticket
    // and 98 has not, so Enter is off for 5 and on for 6.
    s_bgTestBattles = {BgTestBattle(1, 0),  BgTestBattle(2, 3),     BgTestBattle(3, 5),
                       BgTestBattle(4, 10), BgTestBattle(5, 7, 99), BgTestBattle(6, 7, 98)};
    Run([] { PtBattleGuideSetSource(&BG_TEST_SOURCE); });
    const FrameId guide = Open();
    EXPECT_FALSE(EnterEnabled(guide)) << "nothing selected";
    struct Case {
        uint32_t battle;
        bool enabled, details, name;
    };
    const Case cases[] = {
        {1, true, false, false}, {2, false, false, true},
        {3, true, false, false}, {4, false, true, false},  // type 10
        {5, false, true, false},                           // a tournament of the blocked ticket
        {6, true, true, false},
    };
    // One guide serves all cases, so each selection must also undo the last: going from battle 2
    // to 3 has to hide the name field and its label again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.battle);
        Select(guide, c.battle);
        EXPECT_EQ(EnterEnabled(guide), c.enabled);
        Run([&] {
            EXPECT_EQ(FrameIsShown(FrameGetChild(guide, PT_BATTLE_CHILD_DETAILS)), c.details);
            EXPECT_EQ(FrameIsShown(FrameGetChild(guide, PT_BATTLE_CHILD_NAME)), c.name);
            EXPECT_EQ(FrameIsShown(FrameGetChild(guide, PT_BATTLE_CHILD_LABEL)), c.name);
        });
    }
}

// The name typed in a guild hall comes back there, not in a type-15
// outpost; so does the last battle type.
TEST_F(PtBattleGuideTest, ANamedBattleIsEnteredWithItsNameRememberedPerOutpostKind) {
    Battle(0, 0);
    Battle(4, 3);
    const FrameId guide = Open();
    Select(guide, 4);
    EXPECT_FALSE(EnterEnabled(guide)) << "no name yet";
    // Typing alone must enable Enter, with no new selection made.
    Run([&] { TestUtilEditType(FrameGetChild(guide, PT_BATTLE_CHILD_NAME), u"Reds"); });
    EXPECT_TRUE(EnterEnabled(guide));
    Press(FrameGetChild(guide, PT_BATTLE_CHILD_ENTER));
    EXPECT_EQ(m_feed->Sent(), (std::vector<NetPeerMsg>{{164, {4u, std::u16string(u"Reds")}}}));
    EXPECT_FALSE(Alive(guide)) << "entering closes the guide";

    const auto reopened = [&](uint32_t missionType) {
        SetMissionType(missionType);
        const FrameId again = Open();
        std::u16string name(64, u'\0');
        uint32_t selected = 0;
        Run([&] {
            CtlEditGetText(FrameGetChild(again, PT_BATTLE_CHILD_NAME), name.data(), 64);
            CtlFrameListGetSelection(List(again), &selected);
            // Destroying sends nothing, whereas closing would send 153.
            FrameDestroy(again);
        });
        // Cuts the zero-filled buffer at its first zero, so "Reds" leaves four characters and an
        // empty field none.
        name.resize(name.find(u'\0'));
        return std::make_pair(name, selected);
    };
    // What is remembered is the type: 3 leads back to slot 4, the only battle of that type.
    EXPECT_EQ(reopened(PT_BATTLE_MISSION_TYPE_OUTPOST), std::make_pair(std::u16string(), 4u))
        << "the other kind's name is its own; the last type is shared";
    EXPECT_EQ(reopened(PT_BATTLE_MISSION_TYPE_GUILD_HALL),
              std::make_pair(std::u16string(u"Reds"), 4u));
}

TEST_F(PtBattleGuideTest, ATournamentConfirmationGoesWithItsBattle) {
    s_bgTestBattles = {BgTestBattle(2, 7, 40)};
    Battle(2, 7, u"", 40);  // the party client's record the entry names
    Run([] { PtBattleGuideSetSource(&BG_TEST_SOURCE); });
    const FrameId guide = Open();
    Select(guide, 2);
    Press(FrameGetChild(guide, PT_BATTLE_CHILD_ENTER));
    FrameId confirm = 0;
    Run([&] { confirm = FrameGetChild(guide, PT_BATTLE_CHILD_CONFIRM); });
    ASSERT_NE(confirm, 0u) << "a tournament asks first";
    EXPECT_TRUE(m_feed->Sent().empty());
    // The open guide learns of the change only through the broadcast that follows.
    s_bgTestBattles.clear();
    Run([] { FrameBroadcastMsg(FRAME_MSG_GAME + PARTY_UI_BATTLES, 0, 0); });
    EXPECT_FALSE(Alive(confirm)) << "its battle went";
    EXPECT_TRUE(Alive(guide));

    // The battle returns under the same slot, and it must be possible to select it and ask again
    // after the first confirmation was withdrawn.
    s_bgTestBattles = {BgTestBattle(2, 7, 40)};
    Run([] { FrameBroadcastMsg(FRAME_MSG_GAME + PARTY_UI_BATTLES, 0, 0); });
    Select(guide, 2);
    Press(FrameGetChild(guide, PT_BATTLE_CHILD_ENTER));
    Run([&] { confirm = FrameGetChild(guide, PT_BATTLE_CHILD_CONFIRM); });
    // Only this button of the confirmation sends the request, with an empty name because a
    // tournament battle takes none.
    Press(FrameGetChild(confirm, DLG_MSG_CHILD_BTN_6));
    EXPECT_EQ(m_feed->Sent(), (std::vector<NetPeerMsg>{{164, {2u, std::u16string()}}}));
    EXPECT_FALSE(Alive(guide));
}

TEST_F(PtBattleGuideTest, CancellingOrClosingLeavesTheSelection) {
    // Both ways out must send the same single request, 153.
    for (const bool close : {false, true}) {
        SCOPED_TRACE(close);
        const FrameId guide = Open();
        if (close)
            Run([&] { FrameClose(guide); });
        else
            Press(FrameGetChild(guide, PT_BATTLE_CHILD_CANCEL));
        EXPECT_FALSE(Alive(guide));
        EXPECT_EQ(m_feed->SentIds(), std::vector<uint32_t>{153});
        // Without this the second round would begin with the first request still pending.
        Send(440, {0u});  // the answer clears the pending request
    }
}

// The mend: the map changed between the request and the open.
TEST_F(PtBattleGuideTest, OpenedOutsideABattleOutpostItClosesWithOneLine) {
    struct Case {
        uint32_t missionType, map;
        bool opens;
    };
    // The guide needs an outpost map and one of the two battle mission types; each of the last two
    // rows breaks one of these conditions.
    const Case cases[] = {
        {PT_BATTLE_MISSION_TYPE_GUILD_HALL, MISSION_MAP_OUTPOST, true},
        {PT_BATTLE_MISSION_TYPE_OUTPOST, MISSION_MAP_OUTPOST, true},
        {PT_BATTLE_MISSION_TYPE_GUILD_HALL, MISSION_MAP_GAME, false},
        {1, MISSION_MAP_OUTPOST, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.missionType << " map " << c.map);
        SetMissionType(c.missionType);
        Run([&] { m_mission->map = c.map; });
        // The capture must exist before Open, because the line is logged while the guide opens.
        CLogCapture log;
        const FrameId guide = Open();
        EXPECT_EQ(Alive(guide), c.opens);
        EXPECT_EQ(Lines(log, u"Battle guide opened outside"), c.opens ? 0u : 1u);
        if (c.opens)
            Run([&] { FrameDestroy(guide); });
        // Neither opening nor closing itself sends anything, unlike a cancel by the player.
        EXPECT_TRUE(m_feed->Sent().empty());
    }
}

}  // namespace
