// The alliance page: the button rules as a table, and the page in the guild
// window on the frame harness, fed by the guild client from a scripted game
// connection: guilds by state, the buttons of the selected guild (the
// pending guild's cancel instead of remove, no travel below level 40 or
// without a named hall), a removal confirmed and its buttons held until the
// answer, and the received alliance invitations switching the form.
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/Frame.h"
#include "Vh/Composite/Composite.h"
#include "Vh/Guild/Cli/GuildCli.h"
#include "Vh/Ui/Controls/UiCtlGroupHeader.h"
#include "Vh/Ui/Game/Guild/Guild.h"
#include "Vh/Ui/Game/Guild/GuildContext.h"
#include "Vh/Ui/Game/Guild/GuildTransaction.h"
#include "Vh/Ui/UiGame.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/GameMsg/GameConn.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// Checks the button rules as a plain function over a table, then on a live page. There, server
// messages go in through Deliver, which also ticks the frames, and helpers read the result back
// from child codes: a category's code is its alliance state and an entry's code its guild id.
// Requests to the server are read from m_conn.Sent, while error boxes and travel land in
// file-level records. Guild data arrives before Open, or through Deliver after it, and frames are
// touched inside Run.
TEST(GuildAlliance, ButtonsBySelectionStateAndRank) {
    using B = GuildAllianceButton;
    constexpr B kHidden{false, false}, kOff{true, false}, kOn{true, true};
    // Several rows differ in one fact only and so show what it decides: level 40 to 39 turns
    // travel from kOn to kOff, and rank 5 to 4 takes the leave button of a member guild from kOn
    // to kHidden.
    struct Case {
        const char* what;
        GuildAllianceFacts facts;
        GuildAllianceButtons expect;  // remove, leave, leave hall, cancel, travel
    };
    // {selected, own, state, level, rank, leader, pending, leave hall, guid}
    const Case cases[] = {
        {"leader on a pending guild: cancel, not remove",
         {7, false, 1, 40, 5, true, false, false, true},
         {kHidden, kHidden, kHidden, kOn, kOff}},
        {"leader on a member guild",
         {7, false, 2, 40, 5, true, false, false, true},
         {kOn, kHidden, kHidden, kHidden, kOn}},
        {"member guild of level 39: no travel",
         {7, false, 2, 39, 5, true, false, false, true},
         {kOn, kHidden, kHidden, kHidden, kOff}},
        {"no hall named for the guild: no travel",
         {7, false, 2, 40, 5, true, false, false, false},
         {kOn, kHidden, kHidden, kHidden, kOff}},
        {"guild leader of the leading guild cannot leave",
         {3, true, 3, 40, 5, true, false, false, true},
         {kHidden, kOff, kHidden, kHidden, kOn}},
        {"guild leader of a member guild leaves",
         {3, true, 2, 40, 5, false, false, false, true},
         {kHidden, kOn, kHidden, kHidden, kOn}},
        {"officer of a member guild",
         {3, true, 2, 40, 4, false, false, false, true},
         {kHidden, kHidden, kHidden, kHidden, kOn}},
        {"in the own hall: leave it, no travel",
         {3, true, 2, 40, 5, false, false, true, true},
         {kHidden, kOn, kOn, kHidden, kHidden}},
        {"a transaction open: nothing enabled",
         {7, false, 2, 40, 5, true, true, false, true},
         {kOff, kHidden, kHidden, kHidden, kOff}},
        {"nothing selected",
         {0, false, 0, 0, 5, true, false, false, false},
         {kOff, kHidden, kHidden, kHidden, kOff}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GuildAllianceGetButtons(c.facts), c.expect) << c.what;
}

// The texts are compared as string ids with their arguments, so no string table is needed.
TEST(GuildAlliance, CategoryHeaderCountsFromTwoGuilds) {
    EXPECT_EQ(CodedToText(GuildAllianceHeaderText(3, 1)), "504") << "a single guild: no count";
    EXPECT_EQ(CodedToText(GuildAllianceHeaderText(1, 0)), "506") << "the empty invited category";
    // Three guilds reach the count: text 33692 takes the category name 505 as a nested text and 3
    // as its number.
    EXPECT_EQ(CodedToText(GuildAllianceHeaderText(2, 3)), "33692(10=[505],1=3)");
}

std::vector<std::string> s_gaTravel;  // the GUIDs travelled to
// Called for broadcasts while registered, and keeps only travel. The id is raw bytes, so its
// length is given instead of relying on an end mark.
void GaRecordTravel(void*, uint32_t msgId, uintptr_t p1, uintptr_t) {
    if (msgId == UI_MSG_TRAVEL_DISTRICT && p1)
        s_gaTravel.emplace_back(reinterpret_cast<const char*>(p1), GUILD_KEY_BYTES);
}

std::vector<std::string> s_gaBoxes;
// Of the three sinks only the first records, the text of an error box; the other two swallow their
// calls so the page can run without the rest of the interface.
const GuildTransactionSinks kGaSinks = {
    [](const char16_t* coded) { s_gaBoxes.push_back(CodedToText(coded)); },
    [](uint32_t, const char16_t*) {},
    [](uint32_t) {},
};
// Fixed answers, so the page does not depend on a running game.
const GuildWindowHost kGaHost = {
    [] { return 2u; },
    [] { return 0u; },
    [] { return 5000u; },
    [](FrameId, uint32_t, const char16_t*) {},
};

class GuildAlliancePage : public CFrameHarness {
protected:
    // The window is not made here: tests deliver the guild data first and then call Open. Context,
    // host and sinks have to be in place by then.
    void SetUp() override {
        CFrameHarness::SetUp();
        s_gaBoxes.clear();
        Run([&] {
            GameMsgRegisterOnce();
            GuildCliInstall();
            GuildCliShutdown();
            m_conn.Open(GameMsgPeerTables());
            GuildUiContextCreate();
            // Open makes the window without naming a page, so the page remembered here is the one
            // it shows.
            GuildUiContextGet()->m_lastPage = GUILD_PAGE_ALLIANCE;
            GuildWindowSetHost(&kGaHost);
            GuildTransactionSetSinks(&kGaSinks);
        });
    }
    // Goes backwards through SetUp: the window first, since it uses the context, host and sinks,
    // then the context, and after it the guild client. A test that stopped before Open leaves
    // m_window at 0. The game thread is stopped once no Run remains.
    void TearDown() override {
        Run([&] {
            if (m_window)
                FrameDestroy(m_window);
            CompositeCacheClear();  // the emblems drawn
            GuildTransactionSetSinks(nullptr);
            GuildWindowSetHost(nullptr);
            GuildUiContextDestroy();
            m_conn.Close();
            GuildCliShutdown();
            GuildCliUninstall();
        });
        CFrameHarness::TearDown();
        CGameThread::Stop();
    }
    // Enters Run itself and so is called from outside it. The tick lets the open page follow
    // before the next check.
    void Deliver(uint32_t id, const NetPeerValues& values) {
        Run([&] { EXPECT_EQ(m_conn.Deliver(id, values), 1u) << "message " << id; });
        Tick(16);
    }
    static std::string Key(char c) {
        return std::string(GUILD_KEY_BYTES, c);
    }
    // A guild described: id, key, name, tag, level, emblem (7), faction,
    // points, flag byte.
    void Describe(uint32_t id, char key, const std::u16string& name, uint32_t level) {
        Deliver(288, {id, Key(key), name, u"T"s, level, 1, 2, 3, 4, 5, 6, 7, 1, 100, 0});
    }
    // An alliance entry: guild id, key, state, date.
    void Entry(uint32_t id, char key, uint32_t state) {
        Deliver(278, {id, Key(key), state, 0});
    }
    // The player leads guild 3 ("Hall Keepers"), which leads an alliance
    // with a member guild 7 (level 40), a member guild 8 (level 39) and a
    // pending guild 9.
    void AllianceOfThree() {
        // A guild is described before 280 and the entries name it by id. The last word of 280 is
        // the player's rank, 5 for the leader, which the invite field and the buttons depend on.
        Deliver(284, {});
        Describe(3, 'k', u"Hall Keepers"s, 40);
        Deliver(280, {3, Key('k'), 5});
        for (const auto& [id, key, name, level] :
             {std::tuple{7u, 'm', u"Moss Wardens"s, 40u}, std::tuple{8u, 'n', u"Night Owls"s, 39u},
              std::tuple{9u, 'p', u"Pine Guard"s, 40u}})
            Describe(id, key, name, level);
        Entry(3, 'k', GUILD_ALLIANCE_LEADER);
        Entry(7, 'm', GUILD_ALLIANCE_MEMBER);
        Entry(8, 'n', GUILD_ALLIANCE_MEMBER);
        Entry(9, 'p', GUILD_ALLIANCE_PENDING);
    }
    void Open() {
        Run([&] {
            m_window = FrameCreate(FrameRootId(), 0, 14, GuildFrameProc, 0, u"Guild");
            const float offset[2] = {0, 0}, size[2] = {420, 480};
            FrameSetRect(m_window, offset, size);
        });
        Tick(16);
    }
    // The alliance page (on the game thread).
    FrameId Page() const {
        // Walks down from the window each time, so no frame id is kept from before a rebuild.
        // Gives 0 when the pages are missing. Like Categories, it is called inside Run.
        const FrameId pages = FrameGetChild(FrameGetChild(m_window, 0), GUILD_NAV_PAGES);
        return pages ? CtlPageGetPageFrame(pages, GUILD_PAGE_ALLIANCE) : 0;
    }
    FrameId Categories() const {
        // The list keeps its content one level down, in the page of a view that is its child 0.
        const FrameId list = FrameGetChild(Page(), GUILD_ALLIANCE_LIST);
        return list ? CtlViewGetPage(FrameGetChild(list, 0)) : 0;
    }
    std::vector<uint32_t> States() {
        std::vector<uint32_t> states;
        Run([&] {
            for (FrameId f = FrameGetFirstChild(Categories()); f; f = FrameGetNextSibling(f))
                states.push_back(FrameGetChildCode(f));
        });
        return states;
    }
    std::vector<uint32_t> Guilds(uint32_t state) {
        std::vector<uint32_t> guilds;
        Run([&] {
            const FrameId list =
                FrameGetChild(CtlFrameListGetItemFrameId(Categories(), state), GUILD_CATEGORY_LIST);
            for (FrameId f = FrameGetFirstChild(list); f; f = FrameGetNextSibling(f))
                guilds.push_back(FrameGetChildCode(f));
        });
        return guilds;
    }
    // What a click on a guild's entry does.
    void Select(uint32_t state, uint32_t guildId) {
        Run([&] {
            CtlFrameListSelectItem(
                FrameGetChild(CtlFrameListGetItemFrameId(Categories(), state), GUILD_CATEGORY_LIST),
                guildId);
        });
        Tick(16);
    }
    // {shown, enabled} of a page button; {false, false} when it was not made.
    GuildAllianceButton Button(uint32_t code) {
        // The starting value equals kHidden, so a button that was not made and one that is not
        // shown compare alike.
        GuildAllianceButton state{false, false};
        Run([&] {
            if (const FrameId button = FrameGetChild(Page(), code))
                state = {FrameIsShown(button), FrameIsEnabled(button)};
        });
        return state;
    }
    void Press(uint32_t code) {
        Run([&] { CtlBtnPress(FrameGetChild(Page(), code)); });
        Tick(16);
    }
    FrameId Child(uint32_t code) {
        FrameId child = 0;
        Run([&] { child = FrameGetChild(Page(), code); });
        return child;
    }

    CGameConn m_conn;
    FrameId m_window = 0;
};

constexpr GuildAllianceButton kHidden{false, false}, kOff{true, false}, kOn{true, true};

TEST_F(GuildAlliancePage, GuildsByStateAndTheButtonsOfTheSelection) {
    AllianceOfThree();
    Open();
    EXPECT_EQ(States(), (std::vector<uint32_t>{3, 2, 1})) << "leading, members, invited";
    EXPECT_EQ(Guilds(3), std::vector<uint32_t>{3});
    EXPECT_EQ(Guilds(2), (std::vector<uint32_t>{7, 8})) << "by name";
    EXPECT_EQ(Guilds(1), std::vector<uint32_t>{9});
    // Nothing was selected by hand: opening picks guild 3, whose leader may not leave the alliance
    // it leads.
    EXPECT_EQ(Button(GUILD_ALLIANCE_LEAVE), kOff) << "the own leading guild is selected first";
    Run([&] {
        EXPECT_NE(FrameGetChild(CtlFrameListGetItemFrameId(Categories(), 1), GUILD_CATEGORY_INVITE),
                  0u)
            << "the alliance leader invites guilds";
    });

    Select(GUILD_ALLIANCE_PENDING, 9);
    EXPECT_EQ(Button(GUILD_ALLIANCE_CANCEL), kOn) << "a pending guild: cancel";
    EXPECT_EQ(Button(GUILD_ALLIANCE_REMOVE), kHidden) << "instead of remove";
    EXPECT_EQ(Button(GUILD_ALLIANCE_TRAVEL), kOff) << "no hall of a pending guild";

    Select(GUILD_ALLIANCE_MEMBER, 7);
    EXPECT_EQ(Button(GUILD_ALLIANCE_REMOVE), kOn);
    EXPECT_EQ(Button(GUILD_ALLIANCE_CANCEL), kHidden);
    EXPECT_EQ(Button(GUILD_ALLIANCE_TRAVEL), kOn) << "level 40";
    // Guild 9 was selected in the pending category before; choosing guild 7 in another list has to
    // clear it, or two guilds would look selected at once.
    Run([&] {
        uint32_t selected = 0;
        EXPECT_FALSE(CtlFrameListGetSelection(
            FrameGetChild(CtlFrameListGetItemFrameId(Categories(), 1), GUILD_CATEGORY_LIST),
            &selected))
            << "one selection over all categories";
    });

    s_gaTravel.clear();
    Run([] { FrameBroadcastRegister(GaRecordTravel, nullptr); });
    Press(GUILD_ALLIANCE_TRAVEL);
    Run([] { FrameBroadcastUnregister(GaRecordTravel, nullptr); });
    EXPECT_EQ(s_gaTravel, std::vector<std::string>{Key('m')}) << "to the hall the server named";

    Select(GUILD_ALLIANCE_MEMBER, 8);
    EXPECT_EQ(Button(GUILD_ALLIANCE_TRAVEL), kOff) << "member guild of level 39";

    // A member guild whose entry names no hall (an all-zero GUID).
    Describe(10, 'q', u"Quiet Hall"s, 40);
    Entry(10, 0, GUILD_ALLIANCE_MEMBER);
    // Guild 10 arrives while the window is open and joins its category without a reopening.
    EXPECT_EQ(Guilds(2), (std::vector<uint32_t>{7, 8, 10}));
    Select(GUILD_ALLIANCE_MEMBER, 10);
    EXPECT_EQ(Button(GUILD_ALLIANCE_REMOVE), kOn);
    EXPECT_EQ(Button(GUILD_ALLIANCE_TRAVEL), kOff) << "no hall named: travel disabled";
}

TEST_F(GuildAlliancePage, RemovalIsConfirmedAndHoldsTheButtonsUntilTheAnswer) {
    AllianceOfThree();
    Open();
    Select(GUILD_ALLIANCE_MEMBER, 7);
    (void)m_conn.Sent();
    Press(GUILD_ALLIANCE_REMOVE);
    const FrameId box = Child(GUILD_ALLIANCE_CONFIRM);
    ASSERT_NE(box, 0u) << "a question first";
    EXPECT_TRUE(m_conn.Sent().empty()) << "nothing sent before the answer";
    // Plays the box's yes button by sending its notification to the page. Only now may message 185
    // go out, with guild 7 as its last word.
    Run([&] { FrameNotifyParent(box, DLG_MSG_NOTIFY_BTN_6, 0, 0); });  // "yes"
    Tick(16);
    EXPECT_EQ(m_conn.Sent(), (std::vector<NetPeerMsg>{{185, {1, 7}}}));
    EXPECT_EQ(Button(GUILD_ALLIANCE_REMOVE), kOff) << "held while the request is open";
    // The result carries the same 1 as the request did; with it the buttons come free and the
    // refusal goes to the first sink as one box.
    Run([] { FrameBroadcastWords(GUILD_UI_RESULT, {1, 5}); });  // refused
    Tick(16);
    EXPECT_EQ(s_gaBoxes.size(), 1u) << "the refusal's error box";
    EXPECT_EQ(Button(GUILD_ALLIANCE_REMOVE), kOn) << "free again";

    // Removed by the server: the selection goes with it.
    Deliver(279, {Key('m')});
    EXPECT_EQ(Guilds(2), std::vector<uint32_t>{8});
    // Shown but disabled, the same as the table's row with nothing selected.
    EXPECT_EQ(Button(GUILD_ALLIANCE_REMOVE), kOff) << "nothing selected";
}

TEST_F(GuildAlliancePage, FirstAllianceInvitationAddsTheListAndTheLastDeclinedRemovesIt) {
    Deliver(284, {});
    Describe(3, 'k', u"Hall Keepers"s, 40);
    Deliver(280, {3, Key('k'), 5});
    Open();
    EXPECT_EQ(Child(GUILD_ALLIANCE_INVITES), 0u);
    // No alliance entry was delivered, yet the own guild is listed under the leading state.
    EXPECT_EQ(Guilds(3), std::vector<uint32_t>{3}) << "the own guild alone leads";
    // An alliance invitation: key, guild name, tag, player name, offerA,
    // offerB, kind.
    Deliver(291, {Key('x'), u"Oak Ring"s, u"OR"s, u"Ann"s, 0, 0, 0});
    const FrameId list = Child(GUILD_ALLIANCE_INVITES);
    ASSERT_NE(list, 0u) << "the first one adds the list";
    Run([&] { EXPECT_TRUE(FrameHasClass(list, GuildInvitationListProc)); });
    Deliver(291, {Key('y'), u"Elm Ring"s, u"ER"s, u"Bo"s, 0, 0, 0});
    // The same frame id, so the second invitation was added to the list and the list was not built
    // anew.
    EXPECT_EQ(Child(GUILD_ALLIANCE_INVITES), list) << "the second one joins it";
    Deliver(292, {Key('x'), 0});
    EXPECT_EQ(Child(GUILD_ALLIANCE_INVITES), list);
    Deliver(292, {Key('y'), 0});
    EXPECT_EQ(Child(GUILD_ALLIANCE_INVITES), 0u) << "the last one declined removes it";
}

TEST_F(GuildAlliancePage, AClosedCategoryStaysClosedWhenReopened) {
    AllianceOfThree();
    Open();
    Run([&] {
        const FrameId members = CtlFrameListGetItemFrameId(Categories(), 2);
        const FrameId header = FrameGetChild(members, GUILD_CATEGORY_HEADER);
        FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_SET_OPEN, 0, 0);
        // Setting the header's state and telling its category are two separate messages here, so
        // the test sends both.
        FrameNotifyParent(header, UI_CTL_GROUP_HEADER_NOTIFY_OPEN, 0, 0);
    });
    // The closed state has to outlive this window; the guild context and client stay up between
    // the two.
    Run([&] { FrameDestroy(m_window); });
    Open();
    Run([&] {
        const FrameId members = CtlFrameListGetItemFrameId(Categories(), 2);
        ASSERT_NE(members, 0u);
        EXPECT_FALSE(FrameIsShown(FrameGetChild(members, GUILD_CATEGORY_LIST)));
        // The leading category stays open, so the state is kept for each category and not for the
        // page.
        EXPECT_TRUE(FrameIsShown(
            FrameGetChild(CtlFrameListGetItemFrameId(Categories(), 3), GUILD_CATEGORY_LIST)));
    });
}

}  // namespace
