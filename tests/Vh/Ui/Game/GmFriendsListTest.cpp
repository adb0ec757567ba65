// The friends list on the frame harness over the real friend list fed by
// its notices, with its requests kept as text: the add limits, rows moving
// between groups with their status, hidden empty groups, names typed into
// the add lines (added, or moved when known), headers whose open state
// outlives the window, the rows' texts, the player's status list, the
// rename dialog's checks and answers, a row action on a record the server
// removed, the login state's two panels, and the status picked reaching the
// scripted authentication server through the network client.
#include "Vh/Ui/Game/GmFriendsList.h"

#include "Base/Rtl/Array.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Event/Event.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Friend/Friend.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Net/Cli/GcInt.h"
#include "Vh/Ui/Controls/UiCtlGroupHeader.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/Friend/FriendFeed.h"
#include "tests/TestUtil/NetPeer/GcPeers.h"
#include "tests/TestUtil/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Tests the friends window by feeding the real friend list with server notices and reading back
// rows, add lines, dialogs and requests. Input flows from the feed through the friend list to the
// open window, and the player's actions come back as request text, which Requests hands over and
// clears. The groups are numbered 0 for friends online, 1 for friends offline, 2 for ignored names
// and from 3 on for the local lists. Open must run before a row or line is looked up. Whispers
// arrive by broadcast and collect in this file-wide list, because the broadcast handler is a plain
// function without a context.
std::vector<std::u16string> s_flWhispers;
// Keeps only the whisper broadcasts and copies the text, so nothing points at the sender's string
// afterwards. A null name is kept as an empty string and still counts as a whisper.
void FlTestBroadcast(void*, uint32_t msgId, uintptr_t p1, uintptr_t) {
    if (msgId == FRAME_MSG_GAME + GM_FRIENDS_UI_WHISPER)
        s_flWhispers.push_back(p1 ? reinterpret_cast<const char16_t*>(p1) : u"");
}

// Makes distinct names without digits by turning each decimal digit into a letter, 0 to a and 9 to
// j: 4 gives "Friende" and 42 gives "Friendec".
std::u16string FlName(int n) {
    std::u16string name = u"Friend";
    for (const char ch : std::to_string(n))
        name += char16_t(u'a' + (ch - '0'));
    return name;
}

// Owns the feed and a parent frame in which each test opens its window. Run executes frame and
// friend code on the harness. Page, Group and Item do not call Run themselves, so they belong
// inside a Run block.
class GmFriendsList : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        // The list is static and would otherwise carry whispers over from the test before.
        s_flWhispers.clear();
        TestFont();
        // The window's texts are formatted from these string ids, so they must be in place before
        // a frame is made. With 489, a friend's name and character read as "name (character)".
        StringFiles().PutStrings({{8, u"%str1%"},
                                  {489, u"%str1% (%str2%)"},
                                  {715, u"Not a name: %str1%"},
                                  {1275, u"Filtered: %str1%"}});
        Run([&] {
            // Which groups are open is kept outside the window, so it is reset here and again in
            // TearDown; a header closed in one test would otherwise stay closed in the next.
            GmFriendsListReset();
            m_feed = std::make_unique<CFriendFeed>();
            FrameBroadcastRegister(FlTestBroadcast, nullptr);
            m_parent = FrameCreate(FrameRootId(), 0, 5, FrameDefProc, 0, u"Parent");
            const float offset[2] = {0, 0}, size[2] = {1024, 768};
            FrameSetRect(m_parent, offset, size);
        });
    }
    // Destroying the parent takes the window with it, while the feed and the broadcast handler are
    // still in place. The game thread is stopped last, after the base has finished with it.
    void TearDown() override {
        Run([&] {
            FrameDestroy(m_parent);
            FrameBroadcastUnregister(FlTestBroadcast, nullptr);
            m_feed.reset();
            GmFriendsListReset();
        });
        CFrameHarness::TearDown();
        CGameThread::Stop();
    }
    // A second call destroys the window and makes another, which is how a test closes and reopens
    // it. Settle then lets the new frames finish before they are read.
    void Open() {
        Run([&] {
            if (m_content)
                FrameDestroy(m_content);
            m_content =
                FrameCreate(m_parent, 0x80, 0, GmFriendsListContentProc, 0, u"FriendsContent");
            const float offset[2] = {100, 100}, size[2] = {300, 500};
            FrameSetRect(m_content, offset, size);
        });
        Settle();
    }
    FrameId Page() const {
        return CtlViewGetPage(FrameGetChild(m_content, GM_FRIENDS_CHILD_VIEW));
    }
    // The window is a list of lists: the page holds one item per group, and each group holds a
    // list with its header, rows and add lines. Item goes through both levels to reach one entry
    // of one group.
    FrameId Group(uint32_t group) const {
        return CtlFrameListGetItemFrameId(Page(), GM_FRIENDS_ITEM_GROUP_FIRST + group);
    }
    FrameId Item(uint32_t group, uint32_t code) const {
        return CtlFrameListGetItemFrameId(FrameGetChild(Group(group), GM_FRIENDS_GROUP_LIST), code);
    }
    bool GroupShown(uint32_t group) {
        bool shown = false;
        Run([&] { shown = CtlFrameListIsItemShown(Page(), GM_FRIENDS_ITEM_GROUP_FIRST + group); });
        return shown;
    }
    // "shown" or "hidden", and "disabled" when so.
    std::string ItemState(uint32_t group, uint32_t code) {
        std::string state;
        Run([&] {
            const FrameId list = FrameGetChild(Group(group), GM_FRIENDS_GROUP_LIST);
            state = CtlFrameListIsItemShown(list, code) ? "shown" : "hidden";
            if (!FrameIsEnabled(CtlFrameListGetItemFrameId(list, code)))
                state += " disabled";
        });
        return state;
    }
    // Row codes are friend ids, in display order. Rows already marked for destruction can still be
    // among the children, so they are skipped; without that a moved friend could seem to be in two
    // groups.
    std::vector<uint32_t> Rows(uint32_t group) {
        std::vector<uint32_t> ids;
        Run([&] {
            const FrameId rows = Item(group, GM_FRIENDS_GROUP_ROWS);
            for (FrameId c = FrameGetFirstChild(rows); c; c = FrameGetNextSibling(c))
                if (!FrameIsDestroying(c))
                    ids.push_back(FrameGetChildCode(c));
        });
        return ids;
    }
    // The id of the local record, which is also the row's code. It is not the number given to the
    // feed, which appears in requests as the account's. It is 0 when no such name is known.
    uint32_t IdOf(const char16_t* name) {
        uint32_t id = 0;
        Run([&] {
            const FriendRecord* record = FriendFindByName(name);
            id = record ? record->friendId : 0;
        });
        return id;
    }
    void DoubleClick(uint32_t group, uint32_t friendId) {
        DoubleClickOn([&] {
            return CtlFrameListGetItemFrameId(Item(group, GM_FRIENDS_GROUP_ROWS), friendId);
        });
    }
    // Acts as if an entry of the row's menu was chosen, by sending the notification 7 with the
    // action that the list passes on to its group. The ASSERT leaves only the lambda, which is
    // enough to keep the notification from going out on a missing row.
    void RowAction(uint32_t group, uint32_t friendId, uint32_t action) {
        Run([&] {
            const FrameId row =
                CtlFrameListGetItemFrameId(Item(group, GM_FRIENDS_GROUP_ROWS), friendId);
            ASSERT_NE(row, 0u);
            FrameNotifyParent(row, 7, action, 0);
        });
    }
    // Setting the text alone submits nothing; the enter notification to the parent is what makes
    // the group read the line.
    void Type(uint32_t group, uint32_t line, const char16_t* text) {
        Run([&] {
            const FrameId edit = Item(group, line);
            CtlEditSetText(edit, text);
            FrameNotifyParent(edit, CTL_EDIT_NOTIFY_ENTER, 0, 0);
        });
    }
    // The buffer starts zeroed, so a line that gives no text reads as empty.
    std::u16string LineText(uint32_t group, uint32_t line) {
        char16_t text[FRIEND_NAME_CHARS] = {};
        Run([&] { CtlEditGetText(Item(group, line), text, FRIEND_NAME_CHARS); });
        return text;
    }
    template <class F>
    void Feed(F f) {
        Run([&] { f(*m_feed); });
    }
    // Takes the requests out of the feed, so each call shows only those made since the call
    // before.
    std::vector<std::string> Requests() {
        std::vector<std::string> out;
        Run([&] { out = m_feed->Take(); });
        return out;
    }

    std::unique_ptr<CFriendFeed> m_feed;
    FrameId m_parent = 0;
    FrameId m_content = 0;
};

TEST_F(GmFriendsList, TheFriendsLineClosesAtAHundredAndOpensAgain) {
    Open();
    EXPECT_EQ(ItemState(0, GM_FRIENDS_GROUP_ADD_1), "shown");
    // A hundred friends with the account numbers 1 to 100. None has a status yet, so all land in
    // the offline group, and the online group is left with only its add line.
    Feed([](CFriendFeed& f) {
        for (int n = 0; n < 100; ++n)
            f.Update(0, FRIEND_CATEGORY_FRIEND, uint8_t(n + 1), u"", FlName(n));
    });
    EXPECT_EQ(Rows(1).size(), 100u) << "status unknown counts as offline";
    EXPECT_EQ(ItemState(0, GM_FRIENDS_GROUP_ADD_1), "hidden disabled");
    EXPECT_FALSE(GroupShown(0)) << "no rows and no enabled line";
    EXPECT_EQ(ItemState(2, GM_FRIENDS_GROUP_ADD_2), "shown") << "the other limit";
    // The category none removes the record. The name for 4 goes with the account number 5, as the
    // loop gave number n + 1 to name n; the pair has to match. With 99 friends the line opens
    // again.
    Feed([](CFriendFeed& f) { f.Update(0, FRIEND_CATEGORY_NONE, 5, u"", FlName(4)); });
    EXPECT_EQ(Rows(1).size(), 99u);
    EXPECT_EQ(ItemState(0, GM_FRIENDS_GROUP_ADD_1), "shown");
    EXPECT_TRUE(GroupShown(0));
}

TEST_F(GmFriendsList, GoingOfflineMovesTheRowAndEndsTheWhisperClick) {
    // The records exist before the window does, so Open must build its rows from the list and not
    // only from later notices.
    Feed([](CFriendFeed& f) {
        f.Update(0, FRIEND_CATEGORY_FRIEND, 1, u"", u"Ann");
        f.Update(0, FRIEND_CATEGORY_FRIEND, 2, u"", u"bob");
        f.Status(1, u"Ann", u"Ann Plays", 1);
        f.Status(2, u"bob", u"Bob Plays", 3);
    });
    Open();
    const uint32_t ann = IdOf(u"Ann"), bob = IdOf(u"bob");
    EXPECT_EQ(Rows(0), (std::vector<uint32_t>{ann, bob})) << "by name without case";
    EXPECT_TRUE(Rows(1).empty());
    EXPECT_FALSE(GroupShown(1)) << "an empty group without lines";
    DoubleClick(0, ann);
    // The whisper goes to the character being played, not to the friend's listed name.
    EXPECT_EQ(s_flWhispers, std::vector<std::u16string>{u"Ann Plays"});
    // Status 0 is offline. The row must leave group 0 and appear in group 1 under the same id,
    // where a double click no longer whispers.
    Feed([](CFriendFeed& f) { f.Status(1, u"Ann", u"Ann Plays", 0); });
    EXPECT_EQ(Rows(0), std::vector<uint32_t>{bob});
    EXPECT_EQ(Rows(1), std::vector<uint32_t>{ann});
    EXPECT_TRUE(GroupShown(1));
    s_flWhispers.clear();
    DoubleClick(1, ann);
    EXPECT_TRUE(s_flWhispers.empty());
    // Status texts: 3 busy, 2 away, others none.
    Run([&] {
        const FrameId bobRow = CtlFrameListGetItemFrameId(Item(0, GM_FRIENDS_GROUP_ROWS), bob);
        EXPECT_NE(FrameGetChild(bobRow, GM_FRIENDS_ROW_STATUS), 0u);
        const FrameId annRow = CtlFrameListGetItemFrameId(Item(1, GM_FRIENDS_GROUP_ROWS), ann);
        EXPECT_EQ(FrameGetChild(annRow, GM_FRIENDS_ROW_STATUS), 0u);
        EXPECT_EQ(CtlTextGetColor(FrameGetChild(annRow, GM_FRIENDS_ROW_NAME)),
                  GM_FRIENDS_COLOR_OFFLINE);
    });
}

TEST_F(GmFriendsList, LocalGroupsShowWhileTheyHaveRows) {
    Open();
    EXPECT_FALSE(GroupShown(3));
    EXPECT_FALSE(GroupShown(4));
    // A local list changes at once, with no server answer to wait for.
    Run([] { FriendAdd(u"Cid", u"Cid", FRIEND_CATEGORY_LOCAL1); });
    EXPECT_TRUE(GroupShown(3));
    EXPECT_EQ(Rows(3), std::vector<uint32_t>{IdOf(u"Cid")});
    // Read before the removal, since afterwards the name leads to no record.
    const uint32_t cid = IdOf(u"Cid");
    Run([&] { FriendRemove(cid); });
    EXPECT_FALSE(GroupShown(3));
    EXPECT_TRUE(Requests().empty()) << "local lists never reach the server";
}

TEST_F(GmFriendsList, TypedNamesAreAddedOrMoved) {
    Feed([](CFriendFeed& f) { f.Update(0, FRIEND_CATEGORY_IGNORE, 7, u"", u"Ann"); });
    Open();
    EXPECT_EQ(Rows(2), std::vector<uint32_t>{IdOf(u"Ann")});
    // The typed text is trimmed and matched without regard to case, so it finds the ignored entry
    // and asks for a change of category by account number, 7 to category 1. Nothing moves yet; the
    // line stays disabled until the server's notice.
    Type(0, GM_FRIENDS_GROUP_ADD_1, u"  ann ");
    EXPECT_EQ(Requests(), std::vector<std::string>{"byGuid 7 Ann 1"}) << "moved, not added";
    EXPECT_EQ(ItemState(0, GM_FRIENDS_GROUP_ADD_1), "shown disabled") << "until the answer";
    // Success empties the line and opens it again. The friend has no status, so the row goes to
    // the offline group and not to the one whose line was used.
    Feed([](CFriendFeed& f) { f.Update(0, FRIEND_CATEGORY_FRIEND, 7, u"", u"Ann"); });
    EXPECT_TRUE(Rows(2).empty());
    EXPECT_EQ(Rows(1), std::vector<uint32_t>{IdOf(u"Ann")});
    EXPECT_EQ(ItemState(0, GM_FRIENDS_GROUP_ADD_1), "shown");
    EXPECT_EQ(LineText(0, GM_FRIENDS_GROUP_ADD_1), u"");

    // An unknown name is asked for by name, with each word capitalised before it is sent.
    Type(2, GM_FRIENDS_GROUP_ADD_2, u"dee ray");
    EXPECT_EQ(Requests(), std::vector<std::string>{"byName Dee Ray Dee Ray 2"});
    // A first argument other than 0 is an error code. The line is found by its pending name and
    // comes back with the text that was sent, not with what was typed.
    Feed([](CFriendFeed& f) { f.Update(40, 0, 0, u"", u"Dee Ray"); });
    EXPECT_EQ(ItemState(2, GM_FRIENDS_GROUP_ADD_2), "shown") << "a failure gives the line back";
    EXPECT_EQ(LineText(2, GM_FRIENDS_GROUP_ADD_2), u"Dee Ray") << "with its text, as sent";

    // A name that is no name asks nothing; the same list asks nothing.
    Type(0, GM_FRIENDS_GROUP_ADD_1, u" x ");
    Type(0, GM_FRIENDS_GROUP_ADD_1, u"ann");
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(ItemState(0, GM_FRIENDS_GROUP_ADD_1), "shown");
}

TEST_F(GmFriendsList, AClosedHeaderHidesItsGroupAcrossReopening) {
    Feed([](CFriendFeed& f) {
        f.Update(0, FRIEND_CATEGORY_FRIEND, 1, u"", u"Ann");
        f.Status(1, u"Ann", u"Ann", 1);
    });
    Open();
    Run([&] {
        FrameNotifyParent(Item(0, GM_FRIENDS_GROUP_HEADER), UI_CTL_GROUP_HEADER_NOTIFY_OPEN, 0, 0);
    });
    EXPECT_EQ(ItemState(0, GM_FRIENDS_GROUP_ROWS), "hidden");
    EXPECT_EQ(ItemState(0, GM_FRIENDS_GROUP_ADD_1), "hidden");
    EXPECT_TRUE(GroupShown(0)) << "its header stays";
    // One bit for each of the five groups: 0x1f has all open, and closing group 0 clears bit 0,
    // which gives 0x1e.
    EXPECT_EQ(GmFriendsListGetOpenGroups(), 0x1eu);
    // The new window must start with the group closed, in its rows as well as in the header.
    Open();
    EXPECT_EQ(ItemState(0, GM_FRIENDS_GROUP_ROWS), "hidden");
    Run([&] {
        // Starts as true so that the header has to write the false that is expected.
        bool open = true;
        FrameSendMsg(Item(0, GM_FRIENDS_GROUP_HEADER), UI_CTL_GROUP_HEADER_MSG_GET_OPEN, 0,
                     reinterpret_cast<uintptr_t>(&open));
        EXPECT_FALSE(open);
        FrameNotifyParent(Item(0, GM_FRIENDS_GROUP_HEADER), UI_CTL_GROUP_HEADER_NOTIFY_OPEN, 1, 0);
    });
    EXPECT_EQ(ItemState(0, GM_FRIENDS_GROUP_ROWS), "shown");
    EXPECT_EQ(GmFriendsListGetOpenGroups(), 0x1fu);
}

TEST_F(GmFriendsList, RowActionsReachTheFriendListAndAGoneRecordDoesNothing) {
    Feed([](CFriendFeed& f) {
        f.Update(0, FRIEND_CATEGORY_FRIEND, 1, u"", u"Ann");
        f.Update(0, FRIEND_CATEGORY_IGNORE, 2, u"", u"Bob");
    });
    Open();
    const uint32_t ann = IdOf(u"Ann"), bob = IdOf(u"Bob");
    // The feed only notes requests and answers none of them, so the record keeps its category and
    // the same row can take a second action. The last number of each request is the wanted
    // category: 2 ignored, 0 none, 1 friend.
    RowAction(1, ann, GM_FRIENDS_ACTION_TO_IGNORED);
    RowAction(1, ann, GM_FRIENDS_ACTION_REMOVE);
    RowAction(2, bob, GM_FRIENDS_ACTION_TO_FRIENDS);
    EXPECT_EQ(Requests(),
              (std::vector<std::string>{"byGuid 1 Ann 2", "byGuid 1 Ann 0", "byGuid 2 Bob 1"}));
    // The server removes Ann while her row's menu is open.
    Run([&] {
        const FrameId rows = Item(1, GM_FRIENDS_GROUP_ROWS);
        FriendRemove(ann);
        // The notification goes straight from the list to its group with 999 in the row's place,
        // since the removed row can no longer send it. The group must look the record up, find
        // none and open no dialog.
        const FrameMsgNotify gone{0, 999, 7, GM_FRIENDS_ACTION_RENAME, 0};
        FrameNotifyParent(rows, CTL_FRAME_LIST_NOTIFY_ITEM, reinterpret_cast<uintptr_t>(&gone), 0);
        const FrameMsgNotify whisper{0, 999, 7, GM_FRIENDS_ACTION_WHISPER, 0};
        FrameNotifyParent(rows, CTL_FRAME_LIST_NOTIFY_ITEM, reinterpret_cast<uintptr_t>(&whisper),
                          0);
        EXPECT_EQ(FrameGetChild(Group(1), GM_FRIENDS_GROUP_RENAME), 0u);
    });
    EXPECT_TRUE(s_flWhispers.empty());
}

TEST_F(GmFriendsList, TheRenameDialogChecksAndTakesTheAnswer) {
    Feed([](CFriendFeed& f) { f.Update(0, FRIEND_CATEGORY_FRIEND, 3, u"", u"Ann"); });
    Open();
    const uint32_t ann = IdOf(u"Ann");
    // The dialog is made as a child of the row's group, so that is where it is looked for.
    RowAction(1, ann, GM_FRIENDS_ACTION_RENAME);
    FrameId dialog = 0;
    Run([&] { dialog = FrameGetChild(Group(1), GM_FRIENDS_GROUP_RENAME); });
    ASSERT_NE(dialog, 0u);
    // Gives the new dialog a frame of time, so that its rectangles are laid out before they are
    // measured.
    Tick(16);
    Run([&] {
        float frame[4] = {}, client[4] = {}, clip[4] = {};
        FrameGetRects(dialog, frame, client, clip);
        EXPECT_GE(client[2] - client[0], 250.0f) << "the column's width";
        EXPECT_GT(client[3] - client[1], 0.0f);
    });
    // Setting the text does not run the checks; the changed notification does.
    const auto type = [&](const char16_t* text) {
        Run([&] {
            const FrameId edit = FrameGetChild(dialog, GM_FRIENDS_RENAME_EDIT);
            CtlEditSetText(edit, text);
            FrameNotifyParent(edit, CTL_EDIT_NOTIFY_CHANGED, 0, 0);
        });
    };
    // Sums the dialog up as "ok" or "no" for its button, followed by the kind of error shown. The
    // errors are compared in coded form, text id and parameters together, so each also has to name
    // the text that was typed.
    const auto state = [&] {
        std::string out;
        Run([&] {
            const FrameId error = FrameGetChild(dialog, GM_FRIENDS_RENAME_ERROR);
            out = FrameIsEnabled(FrameGetChild(dialog, GM_FRIENDS_RENAME_OK)) ? "ok" : "no";
            if (FrameIsShown(error)) {
                std::u16string coded;
                FrameSendMsg(error, CTLTEXT_MSG_GET_CODED, 0, reinterpret_cast<uintptr_t>(&coded));
                out += coded == TextEncodeFormat(GM_FRIENDS_TEXT_RENAME_INVALID,
                                                 {TextStr(TEXT_PARAM_STR1, u"Bad\uE000")})
                           ? " invalid"
                       : coded == TextEncodeFormat(GM_FRIENDS_TEXT_RENAME_FILTERED,
                                                   {TextStr(TEXT_PARAM_STR1, u"Shit")})
                           ? " filtered"
                           : " other";
            }
        });
        return out;
    };
    EXPECT_EQ(state(), "no") << "nothing typed";
    // U+E000 is a private use character, which makes the name invalid. The next name is well
    // formed but stopped by the word filter, which has its own message.
    type(u"Bad\uE000");
    EXPECT_EQ(state(), "no invalid");
    type(u"Shit");
    EXPECT_EQ(state(), "no filtered");
    type(u"Annie");
    EXPECT_EQ(state(), "ok");
    Run([&] { CtlBtnPress(FrameGetChild(dialog, GM_FRIENDS_RENAME_OK)); });
    // Pressing the button only asks the server about the new name. Until the answer comes, editing
    // and cancelling are both disabled.
    EXPECT_EQ(Requests(), std::vector<std::string>{"lookup 3 Annie"});
    Run([&] {
        EXPECT_FALSE(FrameIsEnabled(FrameGetChild(dialog, GM_FRIENDS_RENAME_EDIT)));
        EXPECT_FALSE(FrameIsEnabled(FrameGetChild(dialog, GM_FRIENDS_RENAME_CANCEL)));
    });
    // An error leaves the dialog open with its text line usable again, so another name can be
    // tried. The message shown is the friend list's own for that code.
    Feed([](CFriendFeed& f) { f.Lookup(40, 3, u"Annie"); });
    Run([&] {
        ASSERT_TRUE(FrameIsValid(dialog));
        EXPECT_TRUE(FrameIsEnabled(FrameGetChild(dialog, GM_FRIENDS_RENAME_EDIT)));
        EXPECT_TRUE(FrameIsShown(FrameGetChild(dialog, GM_FRIENDS_RENAME_ERROR)));
        std::u16string coded;
        FrameSendMsg(FrameGetChild(dialog, GM_FRIENDS_RENAME_ERROR), CTLTEXT_MSG_GET_CODED, 0,
                     reinterpret_cast<uintptr_t>(&coded));
        EXPECT_EQ(coded, std::u16string(FriendGetErrorText(40, u"Annie")));
    });
    // This answer needs no second press: a success for the same account renames the record and
    // closes the dialog.
    Feed([](CFriendFeed& f) { f.Lookup(0, 3, u"Annie"); });
    Run([&] { EXPECT_FALSE(FrameIsValid(dialog)) << "renamed: the dialog goes"; });
    EXPECT_NE(IdOf(u"Annie"), 0u);
}

TEST_F(GmFriendsList, RowsNameTheCharacterAndTheMissionWhereTheyPlay) {
    // Both friends play a character in the same mission; only their category differs. That makes
    // the shorter text of the ignored row a matter of the group and not of missing data.
    Feed([](CFriendFeed& f) {
        f.Update(0, FRIEND_CATEGORY_FRIEND, 1, u"", u"Ann");
        f.Status(1, u"Ann", u"Ann Plays", 2);
        f.Mission(u"Ann", 5);
        f.Update(0, FRIEND_CATEGORY_IGNORE, 2, u"", u"Bob");
        f.Status(2, u"Bob", u"Bob Plays", 1);
        f.Mission(u"Bob", 5);
    });
    Open();
    const uint32_t ann = IdOf(u"Ann"), bob = IdOf(u"Bob");
    Run([&] {
        // Reads the coded text of one child of a row, so the comparison is by text id and
        // parameters and does not depend on the language.
        const auto coded = [&](uint32_t group, uint32_t id, uint32_t child) {
            const FrameId row = CtlFrameListGetItemFrameId(Item(group, GM_FRIENDS_GROUP_ROWS), id);
            std::u16string text;
            FrameSendMsg(FrameGetChild(row, child), CTLTEXT_MSG_GET_CODED, 0,
                         reinterpret_cast<uintptr_t>(&text));
            return text;
        };
        const ConstMission* mission = ConstMissionGetClientData(5);
        ASSERT_NE(mission, nullptr);
        std::u16string playing = TextEncodeFormat(
            489, {TextStr(TEXT_PARAM_STR1, u"Ann"), TextStr(TEXT_PARAM_STR1 + 1, u"Ann Plays")});
        // The mission part is appended to the name part, so the expected text must be built in the
        // same two steps and order. The mission's name goes in as coded text, not as a plain
        // string.
        playing =
            TextAppendFormat(playing.c_str(), 2067,
                             {TextStr(TEXT_PARAM_STR1, u""),
                              TextCoded(TEXT_PARAM_CODED1 + 1, TextEncodeId(mission->nameTextId))});
        EXPECT_EQ(coded(0, ann, GM_FRIENDS_ROW_NAME), playing);
        EXPECT_EQ(coded(0, ann, GM_FRIENDS_ROW_STATUS), std::u16string(TextEncodeId(496)))
            << "away";
        EXPECT_EQ(coded(2, bob, GM_FRIENDS_ROW_NAME),
                  std::u16string(TextEncodeFormat(8, {TextStr(TEXT_PARAM_STR1, u"Bob")})))
            << "the ignored list names the name only";
    });
}

TEST_F(GmFriendsList, TheStatusListSetsThePlayersStatus) {
    // The status is set before the window opens, so the list has to show it from the start. This
    // leaves a request behind, which the call to Requests below clears away.
    Run([] { FriendSetPlayerStatus(2); });
    Open();
    Requests();
    Run([&] {
        const FrameId header = CtlFrameListGetItemFrameId(Page(), GM_FRIENDS_ITEM_STATUS);
        const FrameId list = FrameGetChildByName(header, u"StatusList");
        ASSERT_NE(list, 0u);
        EXPECT_EQ(CtlDropListGetSelection(list), 2u) << "entry 2 sets status 2";
        // List entries and status numbers do not run in step: entry 1 is status 3. Selecting alone
        // does not act, so the notification with the entry's index follows, as after a pick by
        // hand.
        CtlDropListSelect(list, 1);
        FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECTION, 1, 0);
    });
    EXPECT_EQ(Requests(), std::vector<std::string>{"status 3"});
}

TEST_F(GmFriendsList, TheDialogFollowsTheLoginState) {
    FrameId dialog = 0;
    // Posts the login state as the network client does. A null pointer goes out with size 0 and
    // stands for a lost connection, which is told apart from a payload of 0.
    const auto post = [&](const uint32_t* loggedIn) {
        Run([&] {
            EventPost(EventContextGetActive(), nullptr, GC_NET_LOGGED_IN, loggedIn,
                      loggedIn ? sizeof(*loggedIn) : 0);
        });
        // An empty round, so that the posted event is handled before the panels are read.
        Run([] {});
    };
    // Puts the names of both panels together, so a dialog that showed both at once would give
    // "listlogin" and fail, and not pass on the first one found.
    const auto panels = [&] {
        std::string out;
        Run([&] {
            out = std::string(FrameGetChild(dialog, GM_FRIENDS_CHILD_CONTENT) ? "list" : "") +
                  (FrameGetChild(dialog, GM_FRIENDS_CHILD_REAUTH) ? "login" : "");
        });
        return out;
    };
    Run([&] { dialog = FrameCreate(m_parent, 0x20, 32, GmFriendsListDlgProc, 0, u"Friends"); });
    EXPECT_EQ(panels(), "login") << "no character here";
    const uint32_t in = 1, out = 0;
    post(&in);
    EXPECT_EQ(panels(), "list");
    post(&out);
    EXPECT_EQ(panels(), "login");
    // Logs in again first; otherwise the dialog would already show the login panel and the lost
    // connection would prove nothing.
    post(&in);
    post(nullptr);
    EXPECT_EQ(panels(), "login") << "a lost connection";
    Run([&] {
        FrameDestroy(dialog);
        // One at a time; a new one after the last is gone.
        dialog = FrameCreate(m_parent, 0x20, 32, GmFriendsListDlgProc, 0, u"Friends");
        FrameDestroy(dialog);
    });
}

// The network client's tick on the harness's context, which holds the ticks
// back from the frames: it sends what its queue holds when due.
void FlNetTick(const EventInfo*, const void*) {
    GcApiSetMsgQueueFlushMs(16);
}

// The window over the real friend list and the network client logged in at
// the scripted authentication server: the status the player picks in the
// header is the status message that server receives.
TEST_F(GmFriendsList, TheStatusPickedReachesTheAuthenticationServer) {
    static const uint8_t portalId[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    static const uint8_t token[16] = {0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
                                      0xa8, 0xa9, 0xaa, 0xab, 0xac, 0xad, 0xae, 0xaf};
    GcAuthPeerAccount account;
    account.characters = {{u"Iris Vale", "ab"}};
    CNetPeerScript script = GcAuthPeerScript();
    GcAuthPeerGreet(script, account);
    // The login itself sets the status 1 ("online").
    GcAuthPeerLogin(script, account).Expect(14, {1}).SkipUntil(14).Hold();
    CNetPeer auth(GcAuthPeerTables(), script);
    const std::u16string authText = GcPeerAddressText(auth);
    // Searches all that the server has received so far for message 14 with this status. Repeats
    // and other messages in between do not matter.
    const auto statusSent = [&](uint32_t status) {
        const std::vector<NetPeerMsg> received = auth.Received();
        return std::count(received.begin(), received.end(), NetPeerMsg{14, {status}}) > 0;
    };

    bool started = false;
    FrameId dialog = 0;
    Run([&] {
        // Must come before the login, or the status requests would end in the feed and never reach
        // the server. The server's address likewise has to be set before the client starts.
        FriendSetNet(nullptr);  // the network client's requests, not the feed's
        GcApiSetAuthServer(authText.c_str());
        started = GcApiInitialize(0);
        EventRegisterHandler(EVENT_TIME, FlNetTick, 2);
        GcApiAccountLogin(portalId, token, u"Portal", u"", u"player@example.net", true);
        dialog = FrameCreate(m_parent, 0x20, 32, GmFriendsListDlgProc, 0, u"Friends");
    });
    ASSERT_TRUE(started);
    FrameId list = 0;
    // The logged-in post puts the list in place of the login panel.
    EXPECT_TRUE(WaitFor([&] {
        Run([&] {
            const FrameId content = FrameGetChild(dialog, GM_FRIENDS_CHILD_CONTENT);
            const FrameId view = content ? FrameGetChild(content, GM_FRIENDS_CHILD_VIEW) : 0;
            const FrameId header =
                view ? CtlFrameListGetItemFrameId(CtlViewGetPage(view), GM_FRIENDS_ITEM_STATUS) : 0;
            list = header ? FrameGetChildByName(header, u"StatusList") : 0;
        });
        return list != 0;
    })) << auth.Error();
    // The login's own status must have arrived before another is picked, as the script takes the
    // two in that order.
    EXPECT_TRUE(WaitFor([&] { return statusSent(1); })) << auth.Error();

    // Guarded because the wait above may have failed without ending the test; there would be no
    // list to select in.
    if (list)
        Run([&] {
            // Entry 1 is "busy" (status 3).
            CtlDropListSelect(list, 1);
            FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECTION, 1, 0);
        });
    EXPECT_TRUE(WaitFor([&] { return statusSent(3); })) << auth.Error();
    Run([] { EXPECT_EQ(FriendGetPlayerStatus(), 3u); });
    // Lets the held script go on to its end; Finish below needs that.
    auth.Release();

    Run([&] {
        // The window goes before the network client it works with, and the tick handler before the
        // client is shut down, so that neither calls into a client that has ended.
        FrameDestroy(dialog);
        EventUnregisterHandler(EVENT_TIME, FlNetTick);
        GcApiShutdown();
        // The session the login filled and the server it cached outlive the
        // client's end.
        GcApiClearSession();
        GcAuthForgetFiles();
        GcApiSetAuthServer(nullptr);
    });
    // Comes after the client's shutdown and reports whether the whole script ran as written.
    EXPECT_TRUE(auth.Finish()) << auth.Error();
}

}  // namespace
