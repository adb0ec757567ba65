// The guild window on the frame harness, fed by the guild client from a
// scripted game connection: empty until the client is ready, the body
// following joining and leaving, the last page kept until the context is
// reset, the travel button by level and world, the status line, and the
// received-invitations lists with their buttons and the guest entry's time.
#include "Vh/Ui/Game/Guild/Guild.h"

#include "Base/Rtl/Array.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Vh/Composite/Composite.h"
#include "Vh/Guild/Cli/GuildCli.h"
#include "Vh/Item/ItemCli.h"
#include "Vh/Ui/Game/Guild/GuildContext.h"
#include "Vh/Ui/Game/Guild/GuildTransaction.h"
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

// Drives the guild window and some of its parts, opened alone, through server messages and control
// notifications, and checks what the frames then show. A test usually describes a guild and joins
// it, opens a frame as m_window, and then changes something with Deliver or a simulated press.
// Deliver ticks the frames afterwards, so that readers such as At, Shown, Enabled and Coded see
// the updated state. Frame work is handed to Run, which has finished when it returns: results come
// back in locals captured by reference. The statics supply the world, mission type and gold the
// window asks for and collect its errors and boxes; SetUp resets them for each test.
uint32_t s_gwWorld = 2;
uint32_t s_gwMissionType = 0;
uint32_t s_gwGold = 0;
std::vector<std::string> s_gwErrors;
// The callbacks read the statics when they are called, so a test can change the gold or the world
// while frames exist and the next question gets the new value.
const GuildWindowHost kGwHost = {
    [] { return s_gwWorld; },
    [] { return s_gwMissionType; },
    [] { return s_gwGold; },
    [](FrameId, uint32_t code, const char16_t* coded) {
        // Errors are kept as "code:text", for example "3:28231(...)" for missing gold.
        s_gwErrors.push_back(std::to_string(code) + ":" + CodedToText(coded));
    },
};

std::vector<std::string> s_gwBoxes;
// Chat lines and sounds are dropped here, as these tests check boxes only.
const GuildTransactionSinks kGwSinks = {
    [](const char16_t* coded) { s_gwBoxes.push_back(CodedToText(coded)); },
    [](uint32_t, const char16_t*) {},
    [](uint32_t) {},
};

class GuildWindow : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        s_gwWorld = 2;
        s_gwMissionType = 0;
        s_gwGold = 0;
        s_gwErrors.clear();
        s_gwBoxes.clear();
        Run([&] {
            GameMsgRegisterOnce();
            GuildCliInstall();
            GuildCliShutdown();
            m_conn.Open(GameMsgPeerTables());
            // The context outlives a single window, which is how the last page survives closing
            // and reopening.
            GuildUiContextCreate();
            GuildWindowSetHost(&kGwHost);
            GuildTransactionSetSinks(&kGwSinks);
        });
    }
    void TearDown() override {
        Run([&] {
            // The window is destroyed while the context, the host and the guild client it uses
            // still exist. Close leaves m_window at 0, so a window already closed is not destroyed
            // twice.
            if (m_window)
                FrameDestroy(m_window);
            CompositeCacheClear();  // the alliance page's emblems drawn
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
    void Deliver(uint32_t id, const NetPeerValues& values) {
        // A failed expectation does not stop the helper, so the tick below still runs and the test
        // goes on.
        Run([&] { EXPECT_EQ(m_conn.Deliver(id, values), 1u) << "message " << id; });
        Tick(16);
    }
    // This overwrites m_window, so an earlier window has to be closed first; TearDown destroys
    // only the frame stored last.
    void Open() {
        Run([&] {
            m_window = FrameCreate(FrameRootId(), 0, 14, GuildFrameProc, 0, u"Guild");
            const float offset[2] = {0, 0}, size[2] = {420, 480};
            FrameSetRect(m_window, offset, size);
        });
        Tick(16);
    }
    void Close() {
        Run([&] { FrameDestroy(m_window); });
        m_window = 0;
        Tick(16);
    }
    void Ready() {
        Deliver(284, {});
    }
    // Only the level varies. The leading 3 is the number by which Join and the later updates 286
    // and 294 refer to the same guild.
    void Describe(uint32_t level) {
        Deliver(288, {3, std::string(GUILD_KEY_BYTES, 'k'), u"Hall Keepers"s, u"HK"s, level, 1, 2,
                      3, 4, 5, 6, 7, 1, 100, 0});
    }
    // The tests use rank 3 for a plain member, 4 for an officer and 5 for the leader.
    void Join(uint32_t rank) {
        Deliver(280, {3, std::string(GUILD_KEY_BYTES, 'k'), rank});
    }
    // The key is one letter repeated, derived from the kind, so invitations of different kinds get
    // different keys and a removal can rebuild the same key from the kind alone. The minutes say
    // how long ago the invitation was made.
    void Invite(const std::u16string& guild, uint32_t kind, uint32_t minutes = 0) {
        Deliver(291, {std::string(GUILD_KEY_BYTES, char('a' + kind)), guild, u"TAG"s, u"Ann"s,
                      minutes, 0, kind});
    }
    // A child by codes below the window.
    FrameId At(std::initializer_list<uint32_t> codes) {
        FrameId frame = 0;
        Run([&] {
            frame = m_window;
            // Once a child is missing, frame stays 0 through the remaining codes, so the caller
            // gets 0 for any broken path.
            for (const uint32_t code : codes)
                frame = frame ? FrameGetChild(frame, code) : 0;
        });
        return frame;
    }
    // Tells which of the two bodies stands in child 0 by trying both frame procedures; nullptr
    // means that there is no body or that it is of another class.
    FrameProcFn BodyProc() {
        FrameProcFn proc = nullptr;
        Run([&] {
            const FrameId body = FrameGetChild(m_window, 0);
            for (const FrameProcFn p : {GuildNavProc, GuildInviteIncomingProc})
                if (body && FrameHasClass(body, p))
                    proc = p;
        });
        return proc;
    }
    // Meant for a window that shows the guild body, whose child 3 is the page control. The start
    // value ~0u cannot be taken for the first page if nothing is read.
    uint32_t CurrentPage() {
        uint32_t page = ~0u;
        Run([&] { page = CtlPageGetCurrent(FrameGetChild(FrameGetChild(m_window, 0), 3)); });
        return page;
    }
    // A missing frame counts as not shown. Where hidden and absent must be told apart, the test
    // has to check the frame itself, as the travel test does.
    bool Shown(FrameId frame) {
        bool shown = false;
        Run([&] { shown = frame && FrameIsShown(frame); });
        return shown;
    }
    // As with Shown, a missing frame gives false.
    bool Enabled(FrameId frame) {
        bool enabled = false;
        Run([&] { enabled = frame && FrameIsEnabled(frame); });
        return enabled;
    }
    std::string Coded(FrameId frame) {
        std::string text;
        Run([&] {
            std::u16string coded;
            // The control writes its coded text into the string whose address travels in the
            // message's last parameter.
            FrameSendMsg(frame, CTLTEXT_MSG_GET_CODED, 0, reinterpret_cast<uintptr_t>(&coded));
            text = CodedToText(coded.c_str());
        });
        return text;
    }

    CGameConn m_conn;
    FrameId m_window = 0;
};

TEST_F(GuildWindow, EmptyUntilReadyThenFollowsJoiningAndLeaving) {
    Open();
    EXPECT_EQ(BodyProc(), nullptr) << "nothing before the client is ready";
    Ready();
    EXPECT_EQ(BodyProc(), GuildInviteIncomingProc) << "no guild: the invitations only";
    EXPECT_NE(At({0, GUILD_INCOMING_MEMBER}), 0u);
    EXPECT_EQ(Coded(At({0, GUILD_INCOMING_TITLE})), "526");
    // The window is already open, so this checks that joining replaces the body in place; the name
    // line then combines the name and tag delivered here.
    Describe(20);
    Join(5);
    EXPECT_EQ(BodyProc(), GuildNavProc);
    EXPECT_EQ(Coded(At({0, GUILD_NAV_NAME})), "510(7=\"Hall Keepers\",8=\"HK\")");
    Deliver(281, {});
    EXPECT_EQ(BodyProc(), GuildInviteIncomingProc) << "left: the invitations again";
}

TEST_F(GuildWindow, TheLastPageIsKeptUntilTheContextIsReset) {
    Ready();
    Describe(20);
    Join(3);
    Open();
    EXPECT_EQ(CurrentPage(), GUILD_PAGE_ROSTER);
    Run([&] {
        const FrameId pages = FrameGetChild(FrameGetChild(m_window, 0), GUILD_NAV_PAGES);
        // What a click on the alliance tab does.
        CtlPageSelect(pages, GUILD_PAGE_ALLIANCE);
        // The notification is sent by hand so that the parent hears of the change and can remember
        // the page.
        FrameNotifyParent(pages, CTL_PAGE_NOTIFY_SELECTED, GUILD_PAGE_ALLIANCE, 0);
    });
    Close();
    Open();
    EXPECT_EQ(CurrentPage(), GUILD_PAGE_ALLIANCE) << "reopened on the last tab";
    Close();
    // The reset happens while no window is open, so the roster seen next comes from what the
    // context holds at opening and not from a live update.
    Run([] { GuildUiContextReset(); });
    Open();
    EXPECT_EQ(CurrentPage(), GUILD_PAGE_ROSTER) << "a reset goes back to the roster";
}

TEST_F(GuildWindow, TravelButtonByLevelAndWorld) {
    Ready();
    Describe(39);
    Join(3);
    Open();
    const FrameId travel = At({0, GUILD_NAV_TRAVEL});
    // Needed before the next check, because Shown would also be false for a button that does not
    // exist.
    ASSERT_NE(travel, 0u);
    EXPECT_FALSE(Shown(travel)) << "level 39";
    // Message 294 changes the level of guild 3. The frame found at level 39 is used again
    // afterwards, so the button has to appear in the same window and not in a rebuilt one.
    Deliver(294, {3, 40});
    EXPECT_TRUE(Shown(travel)) << "level 40 shows it without reopening";
    Run([&] { CtlBtnPress(travel); });
    Tick(16);
    EXPECT_FALSE(Enabled(travel)) << "one travel request per build";
    Close();
    // The world is switched between two windows, so the new one is built with the forbidden world
    // from the start.
    s_gwWorld = GUILD_NO_TRAVEL_WORLD;
    Open();
    EXPECT_FALSE(Shown(At({0, GUILD_NAV_TRAVEL}))) << "never in world 1";
    // A rising level updates the button again, and that update must respect the world too.
    Deliver(294, {3, 41});
    EXPECT_FALSE(Shown(At({0, GUILD_NAV_TRAVEL})));
}

TEST_F(GuildWindow, StatusLineShowsNoneForAZeroValueAndNoFaction) {
    Ready();
    Describe(20);
    Join(3);
    Open();
    std::string status;
    Run([&] {
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(FrameGetChild(FrameGetChild(m_window, 0), GUILD_NAV_STATUS), &coded);
        // The text is read below as a zero-terminated string, so the array needs its terminator
        // first.
        coded.Add(0);
        status = CodedToText(coded.Ptr());
    });
    EXPECT_NE(status.find("11=[537]"), std::string::npos) << status;
    // Message 286 sets the value for guild 3 to 12. Parameter 11 then changes from the "none" text
    // 537 to text 4 with the number 12.
    Deliver(286, {3, 12});
    Run([&] {
        TArray<char16_t> coded;
        CtlTextMlGetCodedText(FrameGetChild(FrameGetChild(m_window, 0), GUILD_NAV_STATUS), &coded);
        coded.Add(0);
        status = CodedToText(coded.Ptr());
    });
    EXPECT_NE(status.find("11=[4(1=12)]"), std::string::npos) << status;
}

TEST_F(GuildWindow, GuestInvitationTimeLeft) {
    // Elapsed is the invitation's age in minutes when it arrived, since the milliseconds that have
    // passed from then on, and expected the hours and minutes left.
    struct Case {
        uint32_t elapsed, since;
        GuildInviteRemaining expected;
    };
    // An invitation lives 480 minutes. From 60 minutes left the answer is in hours, rounded up: at
    // age 61, 419 are left and (419 + 59) / 60 gives 7. Below that it is in minutes, so 421 gives
    // 59. In the last case the age is 4294967294; adding the two minutes in 32 bits would wrap to
    // 0 and look like a fresh invitation with 8 hours left, where 0 is expected.
    const Case cases[] = {
        {470, 0, {0, 10}},          // 10 minutes
        {61, 0, {7, 0}},            // 419 minutes: (419 + 59) / 60
        {0, 0, {8, 0}},             // the whole 480
        {420, 0, {1, 0}},           // exactly 60
        {421, 0, {0, 59}},          // under an hour
        {479, 120000, {0, 0}},      // two minutes later: past the end
        {500, 0, {0, 0}},           // older than its life
        {~0u - 1, 120000, {0, 0}},  // a counter that would wrap
    };
    // Arrival is fixed at 1000 ms on the clock, and the present is that plus the case's own delay.
    for (const Case& c : cases)
        EXPECT_EQ(GuildInviteGetRemaining(c.elapsed, 1000, 1000 + c.since), c.expected)
            << c.elapsed << " + " << c.since << " ms";
}

TEST_F(GuildWindow, InvitationListsAnswerByKindAndRank) {
    Ready();
    Open();
    EXPECT_FALSE(Enabled(At({0, GUILD_INCOMING_MEMBER, GUILD_INVITE_LIST_ACCEPT})))
        << "nothing to accept";
    Invite(u"Far Guild", GUILD_INVITE_MEMBER);
    const FrameId list = At({0, GUILD_INCOMING_MEMBER});
    ASSERT_NE(list, 0u);
    // These frames are looked up once and used to the end, so the later checks also show that the
    // list updates in place.
    FrameId items = 0, accept = 0, decline = 0;
    Run([&] {
        items = CtlViewGetPage(FrameGetChild(list, GUILD_INVITE_LIST_VIEW));
        accept = FrameGetChild(list, GUILD_INVITE_LIST_ACCEPT);
        decline = FrameGetChild(list, GUILD_INVITE_LIST_DECLINE);
    });
    ASSERT_NE(items, 0u);
    bool empty = true;
    Run([&] { empty = CtlFrameListIsEmpty(items); });
    EXPECT_FALSE(empty) << "an invitation arriving while open is listed";
    EXPECT_TRUE(Enabled(accept)) << "the list selects its first invitation";
    EXPECT_TRUE(Enabled(decline));
    Run([&] { CtlBtnPress(decline); });
    Tick(16);
    EXPECT_FALSE(Enabled(decline)) << "pending on that invitation";
    EXPECT_FALSE(Enabled(accept));
    EXPECT_EQ(GuildTransactionPendingCount(), 1u);
    // Id 1 is the decline just pressed, the first request of this window. Error 17 ends it with a
    // box, so nothing is pending on the invitation and its buttons work again.
    Deliver(306, {1, 17});
    EXPECT_EQ(s_gwBoxes, std::vector<std::string>{"1835(7=\"Far Guild\")"});
    EXPECT_TRUE(Enabled(decline)) << "an error frees the invitation again";
    // The removal names the invitation by key and kind; the key is built as Invite built it,
    // otherwise it would not match.
    Deliver(292,
            {std::string(GUILD_KEY_BYTES, char('a' + GUILD_INVITE_MEMBER)), GUILD_INVITE_MEMBER});
    Run([&] { empty = CtlFrameListIsEmpty(items); });
    EXPECT_TRUE(empty) << "a removed invitation leaves the list";
}

TEST_F(GuildWindow, AnOfficerSeesAllianceInvitationsWithoutButtons) {
    Ready();
    Describe(20);
    Join(4);
    Invite(u"Allies", GUILD_INVITE_ALLIANCE);
    Run([&] {
        // The list takes its kind through a pointer. Being static, the value outlives the lambda
        // that creates the frame.
        static const uint32_t kAlliance = GUILD_INVITE_ALLIANCE;
        m_window = FrameCreate(FrameRootId(), 0, 15, GuildInvitationListProc,
                               reinterpret_cast<uintptr_t>(&kAlliance), nullptr);
    });
    Tick(16);
    // Shown is also false for a missing frame; the same codes are found shown after the promotion,
    // which proves that they name real buttons.
    EXPECT_FALSE(Shown(At({GUILD_INVITE_LIST_ACCEPT})));
    EXPECT_FALSE(Shown(At({GUILD_INVITE_LIST_DECLINE})));
    // The rank reaches the client through a renewed membership and then through the rank message
    // 285, which the message of the day test uses alone.
    Join(5);
    Deliver(285, {5});
    EXPECT_TRUE(Shown(At({GUILD_INVITE_LIST_ACCEPT}))) << "the leader answers";
    EXPECT_TRUE(Shown(At({GUILD_INVITE_LIST_DECLINE})));
}

TEST_F(GuildWindow, InviteEditChecksGoldAndEmptiesAfterSending) {
    Describe(20);
    Join(5);
    FrameId edit = 0, name = 0, plus = 0;
    // Replaces the edit with a fresh one of the given type and looks up its children again, since
    // the old ids belong to the destroyed frame.
    auto make = [&](uint32_t type) {
        Run([&] {
            if (m_window)
                FrameDestroy(m_window);
            m_window = FrameCreate(FrameRootId(), 0, 16, GuildInviteEditProc,
                                   reinterpret_cast<uintptr_t>(&type), nullptr);
            edit = m_window;
            name = FrameGetChild(edit, GUILD_INVITE_EDIT_NAME);
            plus = FrameGetChild(edit, GUILD_INVITE_EDIT_BUTTON);
        });
        Tick(16);
    };
    // Setting the text is followed by the change notification by hand, as after typing, so that
    // the + button can follow the text.
    auto type = [&](const char16_t* text) {
        Run([&] {
            CtlEditSetText(name, text);
            FrameNotifyParent(name, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        });
        Tick(16);
    };
    // The edit is opened without the guild window around it, so the test creates the transaction
    // manager itself and destroys it at the end.
    Run([] { GuildTransactionMgrCreate(); });
    make(GUILD_INVITE_ALLIANCE);
    EXPECT_FALSE(Enabled(plus)) << "empty";
    type(u"Allies");
    // The gold is still 0 here: the button follows the text alone, and the price is checked when
    // it is pressed.
    EXPECT_TRUE(Enabled(plus));
    s_gwGold = 999;
    Run([&] { CtlBtnPress(plus); });
    Tick(16);
    // The price is 1000 gold, so 999 leaves 1 missing. That amount is formatted with the game's
    // own function, so the expected text does not repeat the gold format.
    std::string oneGold;
    Run([&] { oneGold = CodedToText(ItemCliFormatGold(1, 0)); });
    EXPECT_EQ(s_gwErrors, std::vector<std::string>{"3:28231(10=[" + oneGold + "],8=\"Allies\")"})
        << "1 gold missing";
    EXPECT_EQ(GuildTransactionPendingCount(), 0u);
    EXPECT_TRUE(m_conn.Sent().empty()) << "nothing sent";

    // Enough gold: a member invitation asks first; yes sends it.
    s_gwGold = 5000;
    make(GUILD_INVITE_MEMBER);
    type(u"Zed");
    Run([&] { FrameNotifyParent(name, CTL_EDIT_NOTIFY_ENTER, 0, 0); });
    Tick(16);
    EXPECT_NE(At({GUILD_INVITE_EDIT_CONFIRM}), 0u) << "Enter presses +: the confirmation";
    // Notification 12 from the confirmation stands for the answer yes.
    Run([&] { FrameNotifyParent(FrameGetChild(edit, GUILD_INVITE_EDIT_CONFIRM), 12, 0, 0); });
    Tick(16);
    // The id is 1, so the alliance attempt refused for lack of gold used up no id.
    EXPECT_EQ(m_conn.Sent(), (std::vector<NetPeerMsg>{{181, {1, u"Zed"s, 2}}}));
    // It starts at 1 so that a length never written cannot pass for an emptied edit.
    uint32_t length = 1;
    Run([&] { length = CtlEditGetTextLength(name); });
    EXPECT_EQ(length, 0u) << "emptied";
    EXPECT_FALSE(Enabled(plus)) << "disabled after the send";
    Run([] { GuildTransactionMgrDestroy(); });
}

}  // namespace

namespace {

TEST_F(GuildWindow, NewHistoryEventsStandAtTheTop) {
    Describe(20);
    Join(3);
    // This event arrives before the history frame exists and the next two after it, so both the
    // first filling and the later insertions are checked for order.
    Deliver(287, {0u, CodedWords(TextEncodeId(901))});
    Run([&] { m_window = FrameCreate(FrameRootId(), 0, 17, GuildHistoryProc, 0, nullptr); });
    Tick(16);
    Deliver(287, {0u, CodedWords(TextEncodeId(902))});
    Deliver(287, {0u, std::u16string(u"plain words")});
    std::vector<std::string> lines;
    Run([&] {
        const FrameId list = CtlViewGetPage(FrameGetChild(m_window, GUILD_HISTORY_LIST));
        for (FrameId item = FrameGetFirstChild(list); item; item = FrameGetNextSibling(item)) {
            std::u16string coded;
            FrameSendMsg(item, CTLTEXT_MSG_GET_CODED, 0, reinterpret_cast<uintptr_t>(&coded));
            const std::string text = CodedToText(coded.c_str());
            // The part before parameter 11 is cut off, so the comparison covers the event's own
            // text alone.
            lines.push_back(text.substr(text.find(",11=")));
        }
    });
    EXPECT_EQ(lines,
              (std::vector<std::string>{",11=[8(7=\"plain words\")])", ",11=[902])", ",11=[901])"}))
        << "newest first; a plain server text shown as it stands";
}

}  // namespace

// The message of the day on its own: read-only without buttons for a
// member, editing for an officer with Enter and Escape, a rank drop ending
// the editing with the stored text back, and incoming messages never
// overwriting typed text.
class GuildMotd : public GuildWindow {
protected:
    // The frame is stored in m_window, so At and the inherited TearDown work on it as on the whole
    // window.
    void OpenMotd() {
        Run([&] {
            m_window = FrameCreate(FrameRootId(), 0, 15, GuildMotdProc, 0, u"Motd");
            const float offset[2] = {0, 0}, size[2] = {404, 160};
            FrameSetRect(m_window, offset, size);
        });
        Tick(16);
    }
    std::u16string EditText() {
        std::u16string text;
        Run([&] {
            // The buffer starts zeroed, so an edit that writes nothing reads as an empty text.
            char16_t buf[GUILD_ANNOUNCEMENT_CHARS] = {};
            CtlEditGetText(FrameGetChild(m_window, GUILD_MOTD_EDIT), buf, GUILD_ANNOUNCEMENT_CHARS);
            text = buf;
        });
        return text;
    }
    bool ReadOnly() {
        uint32_t readOnly = 0;
        Run([&] {
            FrameSendMsg(FrameGetChild(m_window, GUILD_MOTD_EDIT), CTL_EDIT_MSG_GET_READ_ONLY, 0,
                         reinterpret_cast<uintptr_t>(&readOnly));
        });
        return readOnly != 0;
    }
    // Sends a notification as if it came from the edit control; the tests use it for Enter and
    // Escape.
    void Edit(uint32_t notify) {
        Run([&] { FrameNotifyParent(FrameGetChild(m_window, GUILD_MOTD_EDIT), notify, 0, 0); });
        Tick(16);
    }
    void Click(uint32_t button) {
        Run([&] { CtlBtnPress(FrameGetChild(m_window, button)); });
        Tick(16);
    }
    // Changes the text without a notification or a tick, unlike the typing helper of the invite
    // edit test.
    void Type(const char16_t* text) {
        Run([&] { CtlEditSetText(FrameGetChild(m_window, GUILD_MOTD_EDIT), text); });
    }
};

TEST_F(GuildMotd, MemberSeesItReadOnlyWithoutButtons) {
    Ready();
    Describe(20);
    Join(3);
    // The message arrives before the frame is opened, so the frame has to take its text and author
    // from what the client stored.
    Deliver(303, {u"Raid at nine"s, u"Ann"s});
    OpenMotd();
    EXPECT_EQ(EditText(), u"Raid at nine");
    EXPECT_TRUE(ReadOnly());
    for (const uint32_t b : {GUILD_MOTD_BTN_EDIT, GUILD_MOTD_BTN_SUBMIT, GUILD_MOTD_BTN_CANCEL})
        EXPECT_FALSE(Shown(At({b}))) << b;
    EXPECT_EQ(Coded(At({GUILD_MOTD_AUTHOR})), "579(7=\"Ann\")");
}

TEST_F(GuildMotd, OfficerEditsEnterSubmitsEscapeCancelsRankDropEnds) {
    Ready();
    Describe(20);
    Join(4);
    Deliver(303, {u"Old"s, u"Ann"s});
    OpenMotd();
    EXPECT_TRUE(Enabled(At({GUILD_MOTD_BTN_EDIT})));
    EXPECT_FALSE(Enabled(At({GUILD_MOTD_BTN_SUBMIT})));
    Click(GUILD_MOTD_BTN_EDIT);
    EXPECT_FALSE(ReadOnly());
    EXPECT_TRUE(Enabled(At({GUILD_MOTD_BTN_CANCEL}))) << "editing";
    Type(u"Typed");
    // The new message replaces the stored text while the typed one stays on screen; the Escape
    // below brings it up.
    Deliver(303, {u"From the server"s, u"Bo"s});
    EXPECT_EQ(EditText(), u"Typed") << "an incoming message keeps the typed text";
    Edit(CTL_EDIT_NOTIFY_ESCAPE);
    EXPECT_EQ(EditText(), u"From the server") << "Escape: the stored text back";
    EXPECT_TRUE(ReadOnly());

    Click(GUILD_MOTD_BTN_EDIT);
    Type(u"New");
    // The server never answers this submission in the test, so the stored text remains "From the
    // server" while the edit shows "New".
    Edit(CTL_EDIT_NOTIFY_ENTER);
    EXPECT_FALSE(Enabled(At({GUILD_MOTD_BTN_CANCEL}))) << "Enter submitted";
    EXPECT_EQ(EditText(), u"New") << "the submitted text stays until the server answers";

    Click(GUILD_MOTD_BTN_EDIT);
    Type(u"Half");
    // Rank 3 may not edit, so the typed "Half" is dropped. What comes back is the last text
    // received from the server, not the submitted "New".
    Deliver(285, {3});
    EXPECT_EQ(EditText(), u"From the server") << "rank dropped: editing ends";
    EXPECT_TRUE(ReadOnly());
    EXPECT_FALSE(Shown(At({GUILD_MOTD_BTN_EDIT})));
}
