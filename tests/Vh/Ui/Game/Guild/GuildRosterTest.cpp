// The guild roster: the member menu's rules and the category texts as
// tables, member order by status, offline time and name; and the roster page
// on the frame harness fed by the guild client from a scripted game
// connection: categories by rank, the officer's invite categories, a member
// going offline, a closed category kept across reopening, the selection and
// the own guild's emblem.
#include "Base/Rtl/Time.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/Frame.h"
#include "Vh/Composite/Composite.h"
#include "Vh/Guild/Cli/GuildCli.h"
#include "Vh/Ui/Controls/UiCtlDropMenu.h"
#include "Vh/Ui/Controls/UiCtlGroupHeader.h"
#include "Vh/Ui/Game/Guild/Guild.h"
#include "Vh/Ui/Game/Guild/GuildContext.h"
#include "Vh/Ui/Game/Guild/GuildTransaction.h"
#include "Vh/Ui/UiGame.h"
#include "Vh/Ui/UiTabard.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/GameMsg/GameConn.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

// Copies only the first count entries of the menu's array, so a comparison checks the number and
// order of entries together and ignores unused places behind them.
std::vector<GuildMenuEntry> Entries(const GuildMenu& menu) {
    return {menu.entries, menu.entries + menu.count};
}

TEST(GuildRoster, MemberMenuByRankAndState) {
    // A divider is an entry of its own with zeros throughout. It counts towards the menu's length,
    // so the leader's menu on an online officer has five entries: whisper, divider and three rank
    // commands.
    constexpr GuildMenuEntry kDivider{0, 0, false};
    // Each expected entry holds the command number, the text's number and whether it can be
    // chosen. One command may appear under another text: for the leader's own row command 3 is 567
    // and enabled when nobody else is ranked, but 641 or 1852 and disabled while something forbids
    // it.
    struct Case {
        const char* what;
        GuildMenuFacts facts;
        std::vector<GuildMenuEntry> expect;
    };
    // {own rank, is player, online, member rank, ranked members, leads alliance}
    const Case cases[] = {
        {"leader alone disbands", {5, true, true, 5, 1, false}, {{3, 567, true}}},
        {"other ranked members", {5, true, true, 5, 2, false}, {{3, 641, false}}},
        {"leading an alliance", {5, true, true, 5, 1, true}, {{3, 1852, false}}},
        {"officer leaves", {4, true, true, 4, 3, false}, {{15, 564, true}}},
        {"guest has nothing", {2, true, true, 2, 3, false}, {}},
        {"officer on an online leader", {4, false, true, 5, 3, false}, {{19, 443, true}}},
        {"officer on an offline leader", {4, false, false, 5, 3, false}, {}},
        {"leader on an online officer",
         {5, false, true, 4, 3, false},
         {{19, 443, true}, kDivider, {13, 562, true}, {2, 561, true}, {1, 560, true}}},
        {"officer on a member", {4, false, false, 3, 3, false}, {{16, 568, true}, {13, 562, true}}},
        {"officer on a guest", {4, false, false, 2, 3, false}, {{11, 563, true}}},
        {"officer on an invited", {4, false, false, 1, 3, false}, {{18, 548, true}}},
        {"member on an invited", {3, false, false, 1, 3, false}, {}},
    };
    // The checks are non-fatal, so one run reports each row that differs, named by its what text.
    for (const Case& c : cases)
        EXPECT_EQ(Entries(GuildMemberBuildMenu(c.facts)), c.expect) << c.what;
}

// The button rule has to agree with the menu table above. An offline leader seen by an officer
// gives an empty menu there and a disabled button here.
TEST(GuildRoster, MenuButtonAndStatusTexts) {
    EXPECT_TRUE(GuildMemberMenuEnabled({3, false, true, 5, 3, false})) << "online";
    EXPECT_FALSE(GuildMemberMenuEnabled({4, false, false, 5, 3, false})) << "offline leader";
    EXPECT_TRUE(GuildMemberMenuEnabled({4, false, false, 3, 3, false})) << "below an officer";
    EXPECT_TRUE(GuildMemberMenuEnabled({3, true, false, 3, 3, false})) << "the player";
    // Pairs of status and text number. Status 0 gives 493 and status 1 gives 494, the two numbers
    // the tooltip test looks for to tell offline from online.
    const uint32_t texts[][2] = {{0, 493}, {1, 494}, {2, 492}, {3, 491}, {4, 100298}};
    for (const auto& t : texts)
        EXPECT_EQ(GuildMemberStatusText(t[0]), t[1]) << t[0];
}

// The arguments are the category's rank, the first count and the total. For rank 3 with 4 and 9
// the outer text 35880 wraps the category's name 36696 and puts 4 in parameter 1 and 9 in
// parameter 2.
TEST(GuildRoster, CategoryHeaderCounts) {
    EXPECT_EQ(CodedToText(GuildCategoryHeaderText(5, 1, 1)), "36697") << "the leader: no counts";
    // The invited use another outer text with a single number, so the total 2 lands in parameter 1
    // and the first count is dropped.
    EXPECT_EQ(CodedToText(GuildCategoryHeaderText(1, 0, 2)), "33692(10=[35881],1=2)")
        << "invited: total only";
    EXPECT_EQ(CodedToText(GuildCategoryHeaderText(3, 4, 9)), "35880(10=[36696],1=4,2=9)");
    EXPECT_EQ(CodedToText(GuildCategoryHeaderText(4, 0, 0)), "36699") << "empty: no counts";
}

// GuildMemberAfter(a, b, now) is true when a belongs below b. The members are given as name,
// offline minutes, the clock in milliseconds when those minutes were received, status and rank.
TEST(GuildRoster, OnlineFirstThenOfflineTimeThenName) {
    const uint32_t now = 1000000;
    const GuildRosterMember online{u"Zed", 0, 0, 1, 3};
    const GuildRosterMember onlineA{u"Amy", 0, 0, 2, 3};
    const GuildRosterMember hours{u"Bob", 120, now, 0, 3};
    const GuildRosterMember days3{u"Dan", 3 * 1440, now, 0, 3};
    // This is 5520 minutes, or 3 days and 20 hours, against 4320 minutes for Dan. Both count as 3
    // whole days.
    const GuildRosterMember days3h20{u"Cat", 3 * 1440 + 20 * 60, now, 0, 3};
    const GuildRosterMember noTime{u"Abe", 0, 0, 0, 3};
    // The two statuses differ, 1 and 2, yet the name decides: among members who are not offline
    // the status plays no part in the order.
    EXPECT_TRUE(GuildMemberAfter(online, onlineA, now)) << "both online: by name";
    EXPECT_TRUE(GuildMemberAfter(hours, online, now)) << "offline after online";
    EXPECT_TRUE(GuildMemberAfter(days3, hours, now)) << "the larger unit after";
    // Dan has been away for less time than Cat, so comparing plain minutes would put him first.
    // Only the rounding to whole days makes this a tie that the name settles.
    EXPECT_TRUE(GuildMemberAfter(days3, days3h20, now)) << "3 days tie: by name";
    // Zero minutes with status 0 means the time is unknown, not that the member has just left.
    // Sorted by its number, or by name, Abe would stand above Dan.
    EXPECT_TRUE(GuildMemberAfter(noTime, days3, now)) << "no offline time at the bottom";
    // A member is not after itself, as a strict order for sorting requires.
    EXPECT_FALSE(GuildMemberAfter(hours, hours, now));
    // The time goes on growing from the moment the minutes arrived: 120 minutes are 7200 seconds,
    // and the 5000 milliseconds since then add 5.
    EXPECT_EQ(GuildMemberOfflineSeconds(hours, now + 5000), 120u * 60 + 5);
    // The stamp lies 1000 milliseconds before the 32-bit clock wraps and now is 1000 after it.
    // Unsigned subtraction gives 2000 milliseconds, so 60 + 2 = 62 seconds.
    EXPECT_EQ(GuildMemberOfflineSeconds({u"Wrap", 1, 0xFFFFFC18u, 0, 3}, 1000), 62u)
        << "the clock's wrap";
    // An unknown offline time stays 0 although the clock has moved on by 1000000 milliseconds
    // since the stamp of 0.
    EXPECT_EQ(GuildMemberOfflineSeconds(noTime, now), 0u);
}

// Guild state comes in as messages on m_conn, and the tests then read the frames the page built
// from it. Frame and guild client calls belong on the game thread, inside Run. Categories and
// Category leave that to their caller, while the other helpers that read the page call Run
// themselves.
class GuildRosterPage : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        Run([&] {
            GameMsgRegisterOnce();
            GuildCliInstall();
            GuildCliShutdown();
            m_conn.Open(GameMsgPeerTables());
            GuildUiContextCreate();
        });
    }
    void TearDown() override {
        // Goes roughly backwards through SetUp: the page goes first, while the UI context and the
        // guild client it draws on still exist, and the client is uninstalled last.
        Run([&] {
            if (m_roster)
                FrameDestroy(m_roster);
            CompositeCacheClear();  // the emblem drawn
            GuildUiContextDestroy();
            m_conn.Close();
            GuildCliShutdown();
            GuildCliUninstall();
        });
        CFrameHarness::TearDown();
        CGameThread::Stop();
    }
    // Checks that the connection reports one message handled, then ticks once so that the frames
    // have taken in the change before a test reads them.
    void Deliver(uint32_t id, const NetPeerValues& values) {
        Run([&] { EXPECT_EQ(m_conn.Deliver(id, values), 1u) << "message " << id; });
        Tick(16);
    }
    // Puts the player in a guild: 288 describes it with its level, and 280 gives the player's own
    // rank in it. Both carry the same number 3 and the same key, which tie them together.
    void Guild(uint32_t level, uint32_t rank) {
        Deliver(284, {});
        Deliver(288, {3, std::string(GUILD_KEY_BYTES, 'k'), u"Hall Keepers"s, u"HK"s, level, 1, 2,
                      3, 4, 5, 6, 7, 1, 100, 0});
        Deliver(280, {3, std::string(GUILD_KEY_BYTES, 'k'), rank});
    }
    // name, character name, other name, note, -, offline minutes, join date,
    // status, rank
    void Member(const std::u16string& name, uint32_t rank, uint32_t status,
                uint32_t offlineMinutes = 0) {
        // The same string serves as name and character name, so tests can look a member up in the
        // client by the one and in the page by the other. Status 0 with the default of 0 minutes
        // makes an offline member without a known time.
        Deliver(295, {name, name, u""s, u""s, 0, offlineMinutes, 0, status, rank});
    }
    void Open() {
        Run([&] {
            // The page is a child of the root frame with a fixed size, as no surrounding window
            // lays it out here. The tick afterwards lets it settle before it is read.
            m_roster = FrameCreate(FrameRootId(), 0, 20, GuildRosterProc, 0, u"Roster");
            const float offset[2] = {0, 0}, size[2] = {400, 400};
            FrameSetRect(m_roster, offset, size);
        });
        Tick(16);
    }
    void Close() {
        Run([&] { FrameDestroy(m_roster); });
        // Zero marks that no page is open, which keeps TearDown from destroying the same frame
        // again.
        m_roster = 0;
        Tick(16);
    }
    // The category list (on the game thread).
    FrameId Categories() const {
        // The categories are not direct children of the members frame: they sit on the page of the
        // view that is its child 0. The result is 0 while there is no members frame.
        const FrameId members = FrameGetChild(m_roster, GUILD_ROSTER_MEMBERS);
        return members ? CtlViewGetPage(FrameGetChild(members, 0)) : 0;
    }
    std::vector<uint32_t> Ranks() {
        std::vector<uint32_t> ranks;
        Run([&] {
            // Each category's child code is its rank, and the order of the siblings is the order
            // on the page, so the result checks both presence and order.
            for (FrameId f = FrameGetFirstChild(Categories()); f; f = FrameGetNextSibling(f))
                ranks.push_back(FrameGetChildCode(f));
        });
        return ranks;
    }
    // A category (on the game thread).
    FrameId Category(uint32_t rank) const {
        return CtlFrameListGetItemFrameId(Categories(), rank);
    }
    // The character names of a category, top to bottom.
    std::vector<std::string> Names(uint32_t rank) {
        // The results are coded texts turned readable, such as 8(7="Ann"), not bare names.
        // Comparisons must use that form, while Entry searches for the bare name inside it.
        std::vector<std::string> names;
        Run([&] {
            const FrameId list =
                FrameGetChild(CtlFrameListGetItemFrameId(Categories(), rank), GUILD_CATEGORY_LIST);
            for (FrameId f = FrameGetFirstChild(list); f; f = FrameGetNextSibling(f)) {
                std::u16string coded;
                FrameSendMsg(FrameGetChild(f, GUILD_MEMBER_NAME), CTLTEXT_MSG_GET_CODED, 0,
                             reinterpret_cast<uintptr_t>(&coded));
                names.push_back(CodedToText(coded.c_str()));
            }
        });
        return names;
    }
    FrameId Entry(uint32_t rank, const std::string& name) {
        // Names is called before this method's own Run, and its results are matched to the rows by
        // position, so the list must not change in between. The name is matched as a part of the
        // text: "Ann" would also find "Annie", and the last match wins. Without a match the result
        // is 0.
        const std::vector<std::string> names = Names(rank);
        FrameId entry = 0;
        Run([&] {
            const FrameId list =
                FrameGetChild(CtlFrameListGetItemFrameId(Categories(), rank), GUILD_CATEGORY_LIST);
            size_t i = 0;
            for (FrameId f = FrameGetFirstChild(list); f; f = FrameGetNextSibling(f), ++i)
                if (i < names.size() && names[i].find(name) != std::string::npos)
                    entry = f;
        });
        return entry;
    }

    uint32_t Slot(const char16_t* name) {
        // A name the guild client does not know leaves this at GUILD_ROSTER_NO_SELECTION.
        uint32_t slot = GUILD_ROSTER_NO_SELECTION;
        Run([&] {
            if (const GuildMember* member = GuildCliFindMember(name))
                slot = GuildCliViewMember(member).slot;
        });
        return slot;
    }
    uint32_t Selected() {
        uint32_t slot = 0;
        Run([&] { slot = GuildRosterGetSelected(m_roster); });
        return slot;
    }
    // The slots selected in the categories' own lists.
    std::vector<uint32_t> ListSelections() {
        // Each category has a list with a selection of its own, while the page has just one
        // selected member. Collecting them all shows whether the other lists let go when the
        // selection moved.
        std::vector<uint32_t> slots;
        Run([&] {
            for (FrameId f = FrameGetFirstChild(Categories()); f; f = FrameGetNextSibling(f)) {
                uint32_t code = 0;
                if (CtlFrameListGetSelection(FrameGetChild(f, GUILD_CATEGORY_LIST), &code))
                    slots.push_back(code);
            }
        });
        return slots;
    }
    // A single press of the first button in the middle of a frame.
    void ClickOn(FrameId target) {
        int32_t x = 0, y = 0;
        Run([&] {
            // Brings the rectangles up to date first, since a click worked out from an old layout
            // would miss the target.
            FrameLayoutPass();
            float frame[4] = {}, client[4] = {}, clip[4] = {};
            FrameGetRects(target, frame, client, clip);
            uint32_t width = 0, height = 0;
            float extent[2] = {1, 1};
            FrameGetScreenSize(&width, &height);
            FrameGetScreenExtent(extent);
            // Scales the middle of the client rectangle from frame units to pixels. Frame
            // rectangles hold left, bottom, right and top with y growing upwards, while the mouse
            // counts down from the top: on a screen 600 high in both units, a middle at 450
            // becomes y 150.
            x = int32_t((client[0] + client[2]) / 2 * float(width) / extent[0]);
            y = int32_t(float(height) - (client[1] + client[3]) / 2 * float(height) / extent[1]);
        });
        Move(x, y);
        Down();
        Up();
        Tick(16);
    }

    CGameConn m_conn;
    // 0 while no page is open.
    FrameId m_roster = 0;
};

TEST_F(GuildRosterPage, LeaderOnlyThenOfficerRightsAddTheInviteCategories) {
    Guild(40, 3);
    Member(u"Lead"s, 5, 1);
    Open();
    EXPECT_EQ(Ranks(), std::vector<uint32_t>{5}) << "one category";
    // Changes only the player's own rank, from 3 to 4, while the page is open.
    Deliver(285, {4});
    // The officer and member categories stay away because they are empty. Invited and guests
    // appear although they are empty too, since an officer needs them to invite somebody.
    EXPECT_EQ(Ranks(), (std::vector<uint32_t>{5, 1, 2})) << "leader, invited, guests";
    for (const uint32_t rank : {1u, 2u}) {
        SCOPED_TRACE(rank);
        FrameId invite = 0;
        Run([&] { invite = FrameGetChild(Category(rank), GUILD_CATEGORY_INVITE); });
        EXPECT_NE(invite, 0u) << "an invite field for the officer";
    }
    Deliver(285, {3});
    EXPECT_EQ(Ranks(), std::vector<uint32_t>{5}) << "rights taken: the empty ones go";
}

TEST_F(GuildRosterPage, MemberGoingOfflineMovesDownInGrey) {
    Guild(20, 3);
    Member(u"Ann"s, 3, 1);
    Member(u"Bea"s, 3, 1);
    Member(u"Cid"s, 3, 2);
    // By name Abe would come first. He has to end up last in both orders checked below.
    Member(u"Abe"s, 3, 0);  // offline, no time given
    Open();
    EXPECT_EQ(Names(3), (std::vector<std::string>{"8(7=\"Ann\")", "8(7=\"Bea\")", "8(7=\"Cid\")",
                                                  "8(7=\"Abe\")"}));
    // Message 300 carries the minutes and the status but no name, and 298 then says which member
    // they belong to, so they must be sent in this order.
    Deliver(300, {90, 0});  // 90 minutes offline, status 0
    Deliver(298, {u"Ann"s});
    EXPECT_EQ(Names(3), (std::vector<std::string>{"8(7=\"Bea\")", "8(7=\"Cid\")", "8(7=\"Ann\")",
                                                  "8(7=\"Abe\")"}))
        << "below the online ones, above the one without a time";
    const FrameId ann = Entry(3, "Ann");
    // Fatal, because the checks below read children of this row.
    ASSERT_NE(ann, 0u);
    Run([&] {
        EXPECT_EQ(CtlTextGetColor(FrameGetChild(ann, GUILD_MEMBER_STATUS)),
                  GUILD_MEMBER_OFFLINE_COLOR);
        EXPECT_EQ(CtlTextGetColor(FrameGetChild(ann, GUILD_MEMBER_NAME)),
                  GUILD_MEMBER_OFFLINE_COLOR);
        std::u16string coded;
        FrameSendMsg(FrameGetChild(ann, GUILD_MEMBER_STATUS), CTLTEXT_MSG_GET_CODED, 0,
                     reinterpret_cast<uintptr_t>(&coded));
        EXPECT_NE(CodedToText(coded.c_str()), "493") << "an offline time, not just offline";
    });
    // Message 296 removes a member by name. The player's rank is 3, so no invite category is left
    // standing once the members are gone.
    Deliver(296, {u"Bea"s});
    Deliver(296, {u"Cid"s});
    Deliver(296, {u"Ann"s});
    Deliver(296, {u"Abe"s});
    EXPECT_TRUE(Ranks().empty()) << "the category goes with its last member";
}

TEST_F(GuildRosterPage, AClosedCategoryStaysClosedWhenReopened) {
    Guild(20, 5);
    Member(u"Lead"s, 5, 1);
    Member(u"Offi"s, 4, 1);
    Open();
    Run([&] {
        // Setting the header alone would not tell the category. The notification to its parent is
        // what makes it hide the list and remember the state.
        const FrameId header = FrameGetChild(Category(4), GUILD_CATEGORY_HEADER);
        // What a click on the header's expand button does.
        FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_SET_OPEN, 0, 0);
        FrameNotifyParent(header, UI_CTL_GROUP_HEADER_NOTIFY_OPEN, 0, 0);
    });
    // Destroys the whole page, so the closed state can only come back if it is kept outside the
    // page's frames.
    Close();
    Open();
    Run([&] {
        const FrameId officers = Category(4);
        // Inside a lambda a fatal check leaves only the lambda, which here is enough to skip the
        // checks that need the frame.
        ASSERT_NE(officers, 0u);
        EXPECT_FALSE(FrameIsShown(FrameGetChild(officers, GUILD_CATEGORY_LIST)));
        // Starts as true so that a header that never answers the message fails the check below.
        bool open = true;
        FrameSendMsg(FrameGetChild(officers, GUILD_CATEGORY_HEADER),
                     UI_CTL_GROUP_HEADER_MSG_GET_OPEN, 0, reinterpret_cast<uintptr_t>(&open));
        EXPECT_FALSE(open);
        // The state is kept for each category: closing the officers leaves the leader's list
        // shown.
        EXPECT_TRUE(FrameIsShown(FrameGetChild(Category(5), GUILD_CATEGORY_LIST)));
    });
}

// Global because the broadcast handler is a plain function registered without a context. The test
// clears it before each part that counts whispers.
std::vector<std::u16string> s_grWhispers;
void GrRecordWhisper(void*, uint32_t msgId, uintptr_t p1, uintptr_t) {
    // A whisper without a name is recorded as an empty string, so it still shows up in a
    // comparison.
    if (msgId == UI_MSG_CHAT_WHISPER_TO)
        s_grWhispers.push_back(p1 ? reinterpret_cast<const char16_t*>(p1) : u"");
}

TEST_F(GuildRosterPage, CommandsAskFirstAndTheWhisperGoesToTheChat) {
    s_grWhispers.clear();
    Run([] {
        FrameBroadcastRegister(GrRecordWhisper, nullptr);
        GuildTransactionMgrCreate();
    });
    Guild(20, 5);
    Member(u"Ann"s, 3, 1);
    Member(u"Bob"s, 3, 0, 90);
    Open();
    const FrameId ann = Entry(3, "Ann"), bob = Entry(3, "Bob");
    ASSERT_NE(ann, 0u);
    ASSERT_NE(bob, 0u);
    // Sends the notification the row's drop menu gives its parent on a choice, so the command is
    // tested without opening the menu. The numbers are those of the menu table: 19 whispers and 16
    // removes.
    const auto choose = [&](FrameId entry, uint32_t command) {
        Run([&] {
            FrameNotifyParent(FrameGetChild(entry, GUILD_MEMBER_MENU),
                              UI_CTL_DROP_MENU_NOTIFY_CHOSEN, command, 0);
        });
        Tick(16);
    };
    const auto answer = [&](FrameId entry, uint32_t button) {
        // What the dialog does on a button: it tells its owner and goes.
        Run([&] {
            // The dialog is a child of the member's row. The notification has to go out before the
            // dialog is destroyed, because its parent is found through it.
            const FrameId box = FrameGetChild(entry, GUILD_MEMBER_CONFIRM);
            FrameNotifyParent(box, button, 0, 0);
            FrameDestroy(box);
        });
        Tick(16);
    };
    (void)m_conn.Sent();

    choose(ann, 19);
    EXPECT_EQ(s_grWhispers, std::vector<std::u16string>{u"Ann"}) << "whisper at once";
    choose(ann, 16);
    FrameId box = 0;
    Run([&] { box = FrameGetChild(ann, GUILD_MEMBER_CONFIRM); });
    EXPECT_NE(box, 0u) << "removal asks first";
    answer(ann, DLG_MSG_NOTIFY_BTN_4);  // "no"
    // What went out during the set-up was taken from the connection before the first command, so
    // anything found here would come from the declined removal.
    EXPECT_TRUE(m_conn.Sent().empty()) << "declined: nothing sent";
    choose(ann, 16);
    answer(ann, DLG_MSG_NOTIFY_BTN_6);  // "yes"
    // Agreeing only sends the request. Ann stays in the roster until a message 296 removes her,
    // which is why the double-click below can still use her row.
    EXPECT_EQ(m_conn.Sent(), (std::vector<NetPeerMsg>{{189, {1, u"Ann"s}}}));

    s_grWhispers.clear();
    // Bob's status is 0. The double-click follows the same rule as the menu, which offers the
    // whisper only for members who are online.
    DoubleClickOn([&] { return bob; });
    EXPECT_TRUE(s_grWhispers.empty()) << "nobody to whisper to offline";
    DoubleClickOn([&] { return ann; });
    EXPECT_EQ(s_grWhispers, std::vector<std::u16string>{u"Ann"}) << "double-click whispers";
    // The handler outlives the fixture's frames, so it must be unregistered here or it would go on
    // recording in later tests.
    Run([] {
        GuildTransactionMgrDestroy();
        FrameBroadcastUnregister(GrRecordWhisper, nullptr);
    });
}

TEST_F(GuildRosterPage, TheTooltipFollowsTheMember) {
    Guild(20, 5);
    // name, character name, third name, note, -, offline minutes, join date,
    // status, rank
    Deliver(295, {u"Ann"s, u"Annie"s, u"Third"s, u"Brews the ale"s, 0, 90, 40000, 0, 3});
    // Name and character name are the same here, and rank 2 makes Gus a guest. His note is there
    // to prove that it is left out.
    Deliver(295, {u"Gus"s, u"Gus"s, u""s, u"hidden"s, 0, 0, 40000, 1, 2});
    Open();
    const FrameId entry = Entry(3, "Annie");
    Run([&] { EXPECT_TRUE(FrameHasTip(entry)); });
    const auto tipOf = [&](const char16_t* name) {
        FrameId tip = 0;
        Run([&] {
            const uint32_t slot = GuildCliViewMember(GuildCliFindMember(name)).slot;
            // The tooltip gets the address of a local slot number, which is valid only during
            // FrameCreate, so it has to read the number while it is being created.
            tip = FrameCreate(FrameRootId(), 0, 30, GuildMemberTipProc,
                              reinterpret_cast<uintptr_t>(&slot), nullptr);
        });
        return tip;
    };
    // The shown lines' coded texts, top to bottom.
    const auto lines = [&](FrameId tip) {
        std::vector<std::string> texts;
        Run([&] {
            // Relies on the line codes being consecutive and in the order from top to bottom.
            // Lines that are missing or hidden are skipped, so the result is just what a player
            // sees.
            for (uint32_t code = GUILD_MEMBER_TIP_TITLE; code <= GUILD_MEMBER_TIP_STATUS; ++code) {
                const FrameId line = FrameGetChild(tip, code);
                if (!line || !FrameIsShown(line))
                    continue;
                std::u16string coded;
                FrameSendMsg(line, CTLTEXT_MSG_GET_CODED, 0, reinterpret_cast<uintptr_t>(&coded));
                const std::string text = CodedToText(coded.c_str());
                // Keeps the text's number up to the first bracket and adds the status found inside
                // it: a text 38395 with [493] among its parameters becomes "38395 offline". Dates
                // and times are dropped that way and need no exact match.
                texts.push_back(text.substr(0, text.find('(')) +
                                (text.find("[493]") != std::string::npos   ? " offline"
                                 : text.find("[494]") != std::string::npos ? " online"
                                                                           : ""));
            }
        });
        return texts;
    };
    const FrameId ann = tipOf(u"Ann");
    EXPECT_EQ(lines(ann),
              (std::vector<std::string>{"8", "559", "554", "555", "8", "38395 offline"}))
        << "title, own name, joined, third name, note, status with the offline time";
    // The tooltip stays open and is not created again, so the new status line proves that it
    // follows changes to its member.
    Deliver(300, {0, 1});
    Deliver(298, {u"Ann"s});
    EXPECT_EQ(lines(ann).back(), "557 online") << "updated with the member";
    const FrameId gus = tipOf(u"Gus");
    EXPECT_EQ(lines(gus), (std::vector<std::string>{"8", "553", "555"}))
        << "a guest: invited on, no note or status; same name not repeated";
    // The tooltips are children of the root frame, not of the roster, so TearDown would not remove
    // them with the page.
    Run([&] {
        FrameDestroy(ann);
        FrameDestroy(gus);
    });
}

TEST_F(GuildRosterPage, TheFirstMemberIsSelectedAndAPressMovesTheSelection) {
    Guild(20, 5);
    Member(u"Lead"s, 5, 1);
    Member(u"Ann"s, 3, 1);
    Member(u"Bob"s, 3, 0, 90);
    Open();
    const uint32_t lead = Slot(u"Lead"), bob = Slot(u"Bob");
    EXPECT_EQ(Selected(), lead) << "the top of the first category";
    EXPECT_EQ(ListSelections(), std::vector<uint32_t>{lead});

    // A real press through the mouse, unlike the menu test's notifications, so it also covers the
    // hit on the row.
    ClickOn(Entry(3, "Bob"));
    EXPECT_EQ(Selected(), bob);
    EXPECT_EQ(ListSelections(), std::vector<uint32_t>{bob}) << "the leader's list let go";

    Deliver(296, {u"Bob"s});
    // The selection is given up and does not jump to a neighbour while the page is open.
    EXPECT_EQ(Selected(), GUILD_ROSTER_NO_SELECTION) << "the selected member left";
    EXPECT_TRUE(ListSelections().empty());

    // A closed category's members are hidden: the first shown one is picked.
    Run([&] {
        const FrameId header = FrameGetChild(Category(5), GUILD_CATEGORY_HEADER);
        FrameSendMsg(header, UI_CTL_GROUP_HEADER_MSG_SET_OPEN, 0, 0);
        FrameNotifyParent(header, UI_CTL_GROUP_HEADER_NOTIFY_OPEN, 0, 0);
    });
    // The first member is picked when the page opens, so the page has to be opened again to see
    // the choice pass over the closed leader category to Ann.
    Close();
    Open();
    EXPECT_EQ(Selected(), Slot(u"Ann"));
}

TEST_F(GuildRosterPage, TheOwnEmblemShowsAboveTheList) {
    Guild(10, 3);  // no emblem below level 20
    Member(u"Lead"s, 5, 1);
    Open();
    // Fills rect with the child's frame rectangle after a fresh layout and returns whether the
    // child is shown. A hidden child's rectangle is filled as well.
    const auto placed = [&](uint32_t code, float rect[4]) {
        bool shown = false;
        Run([&] {
            FrameLayoutPass();
            const FrameId child = FrameGetChild(m_roster, code);
            float client[4] = {}, clip[4] = {};
            FrameGetRects(child, rect, client, clip);
            shown = FrameIsShown(child);
        });
        return shown;
    };
    float tabard[4] = {}, members[4] = {}, page[4] = {};
    EXPECT_FALSE(placed(GUILD_ROSTER_TABARD, tabard)) << "no emblem, no tabard";
    placed(GUILD_ROSTER_MEMBERS, members);
    Run([&] {
        float client[4] = {}, clip[4] = {};
        FrameGetRects(m_roster, page, client, clip);
    });
    // Index 3 of a rectangle is its top and index 1 its bottom. Without the tabard the list takes
    // the full height.
    EXPECT_FLOAT_EQ(members[3], page[3]) << "the list up to the page's top";

    // The same guild message with only the level changed from 10 to 20, sent while the page is
    // open: the tabard must appear and the list shrink without reopening.
    Deliver(288, {3, std::string(GUILD_KEY_BYTES, 'k'), u"Hall Keepers"s, u"HK"s, 20, 1, 2, 3, 4, 5,
                  6, 7, 1, 100, 0});
    ASSERT_TRUE(placed(GUILD_ROSTER_TABARD, tabard)) << "the emblem came with level 20";
    placed(GUILD_ROSTER_MEMBERS, members);
    EXPECT_FLOAT_EQ(tabard[3], page[3]) << "at the page's top";
    // The list's top may touch the tabard's bottom but not pass it, since the list would cover the
    // emblem.
    EXPECT_LE(members[3], tabard[1]) << "the opaque list below it, not over it";
    // Being shown is not enough: a nonzero id means the tabard was also given an emblem to draw.
    Run([&] { EXPECT_NE(UiTabardGetId(FrameGetChild(m_roster, GUILD_ROSTER_TABARD)), 0u); });
}

}  // namespace
