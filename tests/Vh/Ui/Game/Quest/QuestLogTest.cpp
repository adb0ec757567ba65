// The quest log window on the character client fed by scripted quest and
// objective messages from the game peer: the first selection and what a
// selection asks of the server, entries and groups as quests come and go,
// the detail pages, and the abandon button with its confirmation.
#include "Vh/Ui/Game/Quest/QuestLog.h"

#include "Base/Rtl/Array.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameInt.h"
#include "Vh/Char/Cli/CharQuest.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Ui/Controls/UiCtlGroupHeader.h"
#include "Vh/Ui/Game/Gm.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/Vh/Ui/Game/Quest/QuestWorld.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Drives one quest log window with scripted server messages and with notifications sent from its
// child frames, then reads the outcome back from the frame tree and from the ids of the messages
// the client sent. The fixture keeps the window in m_log, and work on frames or client state runs
// inside InWorld, while Send is called from outside it. A test usually adds quests, makes one
// active, calls Open and then compares selection, groups, pages or sent ids. SentIds is read as
// what went out since its last call, so a bare call to it before a step drops what the setup sent.
constexpr QuestTag kQuestLogNone{QUEST_TYPE_NONE, 0xffffffff};
constexpr QuestTag kQuestLogMission{QUEST_TYPE_MISSION, 0xffffffff};
// Ids of messages going out to the server, compared with what SentIds returns. The numbers given
// to Send are those of incoming messages and are a separate set.
constexpr uint32_t kQuestLogSetActiveMission = 19;
constexpr uint32_t kQuestLogSetActive = 20;
constexpr uint32_t kQuestLogAbandon = 17;
constexpr uint32_t kQuestLogDetails = 18;

QuestTag QuestOf(uint32_t id) {
    return QuestTag{QUEST_TYPE_CHALLENGE, id};
}

class QuestLog : public CQuestWorld {
protected:
    // The window is destroyed before the base fixture goes. A test may have closed it already or
    // never opened it, so m_log can be 0 here.
    void TearDown() override {
        InWorld([this] {
            if (m_log)
                FrameDestroy(m_log);
            // Whether a group is open outlives the window, so without this reset a group closed in
            // one test would start closed in the next one that uses the same group text.
            QuestListResetOpenStates();
        });
        CQuestWorld::TearDown();
    }

    // Quests added with only an id share name text 600 and group text 601 and so land in one
    // group. A test passes other string ids where names or groups have to differ.
    void AddQuest(uint32_t id, uint32_t flags = 0, uint32_t name = 600, uint32_t group = 601) {
        Send({80, {id, flags, Coded(name), Coded(group), std::u16string(), 9u}});
    }
    void RemoveQuest(uint32_t id) {
        Send({82, {id}});
    }
    // Every objective gets text 604. A flags value of 1 gives its row a bullet on the mission page
    // and 0 leaves it out.
    void AddObjective(uint32_t id, uint32_t flags = 0) {
        Send({187, {id, flags, Coded(604)}});
    }
    // Activation as the server sends it, with a position. An active quest set this way is the one
    // the log opens on, even when the mission has an entry too.
    void ActivateWithMarker(uint32_t id) {
        Send({83, {id, AgentMsgVec(1.0f, 2.0f), 3u, 8u}});
    }
    // Sets the active quest straight in the client, so no position comes with it and the log
    // prefers the mission when it opens.
    void ActivateWithoutMarker(uint32_t id) {
        InWorld([id] { CharCliQuestSetActive(id); });
    }
    void Open() {
        InWorld([this] {
            m_log = FrameCreate(0, 0, 40, QuestLogProc, 0, u"Quest");
            const float offset[2] = {0, 0};
            const float size[2] = {600, 400};
            FrameSetRect(m_log, offset, size);
        });
    }
    void Close() {
        // m_log is cleared after this, otherwise TearDown would destroy the same frame a second
        // time.
        InWorld([this] { FrameDestroy(m_log); });
        m_log = 0;
    }
    // A tick of the frames in the character client's context (decodes and
    // layouts read the quests).
    void WorldTick() {
        Settle();
        InWorld([] {
            uint32_t ms = 16;
            uint32_t stop = 0;
            EventTickCheck check{};
            // One tick is the time event followed by the frame event, both carrying the same 16
            // ms. Tests run three or four ticks before they read decoded texts or rectangles.
            EventInfo time{0, EVENT_TIME, sizeof(ms), &stop, nullptr};
            FrameOnTime(&time, &ms);
            EventInfo frame{0, EVENT_FRAME, sizeof(ms), &stop, &check};
            FrameOnFrame(&frame, &ms);
        });
    }

    // The list is the page of a view control and is looked up on each call. Unlike Selected or
    // Shown this does not enter the world itself, so call it from inside InWorld.
    FrameId List() const {
        return CtlViewGetPage(FrameGetChild(m_log, QUEST_LOG_CHILD_LIST));
    }
    QuestTag Selected() {
        QuestTag tag{};
        InWorld([&] {
            // The list answers by writing through the address in the last argument, so the tag has
            // to live until the call returns.
            FrameSendMsg(List(), QUEST_LIST_MSG_GET_SELECTED, 0, reinterpret_cast<uintptr_t>(&tag));
        });
        return tag;
    }
    // The tag the detail pane's page shows; none without a page.
    QuestTag Shown() {
        QuestTag tag = kQuestLogNone;
        InWorld([&] {
            if (const FrameId page = CtlViewGetPage(FrameGetChild(m_log, QUEST_LOG_CHILD_DETAILS)))
                FrameSendMsg(page, QUEST_PAGE_MSG_GET_TAG, 0, reinterpret_cast<uintptr_t>(&tag));
        });
        return tag;
    }
    // The player picks an entry in the list.
    void Pick(const QuestTag& tag) {
        InWorld([&] {
            FrameSendMsg(List(), QUEST_LIST_MSG_SELECT, reinterpret_cast<uintptr_t>(&tag), 0);
        });
    }
    // The group keys in list order, each with its entry keys in order.
    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> Groups() {
        std::vector<std::pair<uint32_t, std::vector<uint32_t>>> out;
        InWorld([&] {
            const FrameId groups = FrameGetChild(List(), QUEST_LIST_CHILD_GROUPS);
            FrameId group = 0;
            uint32_t code = 0;
            // The item code serves as the cursor: FIRST yields the first item and AFTER the one
            // following the given code, which is then overwritten with the new code. The walk ends
            // when nothing follows.
            for (bool g = CtlFrameListFindItem(groups, CTL_FRAME_LIST_FIRST, 0, &group, &code); g;
                 g = CtlFrameListFindItem(groups, CTL_FRAME_LIST_AFTER, code, &group, &code)) {
                out.push_back({code, {}});
                const FrameId entries = FrameGetChild(group, QUEST_GROUP_CHILD_ENTRIES);
                uint32_t entry = 0;
                // The same walk one level down. Only the keys matter here, so no frame is asked
                // for.
                for (bool e =
                         CtlFrameListFindItem(entries, CTL_FRAME_LIST_FIRST, 0, nullptr, &entry);
                     e; e = CtlFrameListFindItem(entries, CTL_FRAME_LIST_AFTER, entry, nullptr,
                                                 &entry))
                    out.back().second.push_back(entry);
            }
        });
        return out;
    }
    struct Button {
        bool shown;
        bool enabled;
    };
    Button Abandon() {
        Button button{};
        InWorld([&] {
            const FrameId frame = FrameGetChild(m_log, QUEST_LOG_CHILD_ABANDON);
            button = {FrameIsShown(frame), FrameIsEnabled(frame)};
        });
        return button;
    }
    void PressAbandon() {
        InWorld([this] {
            // Sends the click notification in the button's name instead of simulating input, so it
            // reaches the log even while the button is disabled. The test of a press on a game map
            // depends on that.
            FrameNotifyParent(FrameGetChild(m_log, QUEST_LOG_CHILD_ABANDON), CTLBTN_NOTIFY_CLICKED,
                              0, 0);
        });
    }
    // Gives 0 while no confirmation is open.
    FrameId Confirm() {
        FrameId confirm = 0;
        InWorld([&] { confirm = FrameGetChild(m_log, QUEST_LOG_CHILD_CONFIRM); });
        return confirm;
    }
    void SetMap(uint32_t map) {
        InWorld([this, map] {
            // The map is stored before the load message goes out, so a frame that looks up the
            // current map while handling the message finds the new one.
            m_world->Mission().map = map;
            MissionCliMapLoad load{};
            FrameBroadcastMsg(FRAME_MSG_GAME + MISSION_UI_MAP_LOAD,
                              reinterpret_cast<uintptr_t>(&load), 0);
        });
    }

    FrameId m_log = 0;
};

// Starts at 2, which is neither answer a row gives, so a row that does not handle the message
// fails the comparison instead of passing as open. Call it from inside InWorld.
uint32_t Done(FrameId row) {
    uint32_t done = 2;
    FrameSendMsg(row, QUEST_TASK_MSG_GET_COMPLETED, 0, reinterpret_cast<uintptr_t>(&done));
    return done;
}

// Quest keys start at QUEST_ENTRY_KEY_FIRST because key 0 belongs to the mission's entry. Quest 0
// would otherwise collide with it.
uint32_t EntryKeyOf(uint32_t quest) {
    return QUEST_ENTRY_KEY_FIRST + quest;
}

TEST_F(QuestLog, OpensOnTheMissionWhenTheActiveQuestHasNoMarker) {
    AddQuest(5);
    ActivateWithoutMarker(5);
    // The objective gives the mission an entry, without which there would be nothing to prefer
    // over quest 5.
    AddObjective(3, 1);
    SentIds();
    Open();
    EXPECT_TRUE(Selected() == kQuestLogMission);
    EXPECT_TRUE(Shown() == kQuestLogMission);
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{kQuestLogSetActiveMission})
        << "the mission becomes what the tracker follows";
}

TEST_F(QuestLog, OpensOnTheActiveQuestWithAMarkerAndSendsNothing) {
    AddQuest(5);
    AddQuest(6);
    ActivateWithMarker(6);
    // The mission has an entry here as well, so opening on quest 6 shows that the marker decides
    // and not the lack of an alternative.
    AddObjective(3, 1);
    SentIds();
    Open();
    EXPECT_TRUE(Selected() == QuestOf(6));
    EXPECT_TRUE(Shown() == QuestOf(6));
    // The page asked for the missing details; nothing else went out.
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{kQuestLogDetails});
}

TEST_F(QuestLog, SelectingTheActiveQuestSendsNothingTheMissionEveryTime) {
    AddQuest(5);
    AddQuest(6);
    ActivateWithMarker(5);
    AddObjective(3, 1);
    Open();
    // Drops the details request made when the log opened on quest 5, so the empty list below
    // covers only the repeated pick.
    SentIds();
    Pick(QuestOf(5));
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{});
    Pick(kQuestLogMission);
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{kQuestLogSetActiveMission});
    Pick(QuestOf(6));
    const std::vector<uint32_t> sent = SentIds();
    // Quest 6 is shown for the first time, so its page may ask for details too. Counting one id
    // leaves other messages and their order open.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), kQuestLogSetActive), 1);
    Pick(kQuestLogMission);
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{kQuestLogSetActiveMission});
    EXPECT_TRUE(Selected() == kQuestLogMission);
}

TEST_F(QuestLog, TheFirstObjectiveAddsTheMissionAndSelectsItWhenNothingIs) {
    Open();
    // With neither a quest nor an objective there is no entry to select. Only this empty selection
    // is taken over by the first objective.
    EXPECT_TRUE(Selected() == kQuestLogNone);
    AddObjective(3, 1);
    EXPECT_TRUE(Selected() == kQuestLogMission);
    EXPECT_TRUE(Shown() == kQuestLogMission);
}

TEST_F(QuestLog, TheFirstObjectiveOnlyAddsTheMissionWhenSomethingIsSelected) {
    AddQuest(5);
    ActivateWithMarker(5);
    Open();
    AddObjective(3, 1);
    EXPECT_TRUE(Selected() == QuestOf(5));
    const auto groups = Groups();
    ASSERT_EQ(groups.size(), 2u);
    // Group key 0 holding entry key 0 is the mission alone. Quest 5 stays in the second group and
    // keeps the selection.
    EXPECT_EQ(groups[0], (std::pair<uint32_t, std::vector<uint32_t>>{0, {0}}))
        << "the mission's group sorts first";
}

TEST_F(QuestLog, TheMissionPageFollowsItsObjectives) {
    AddObjective(3, 1);
    Open();
    ASSERT_TRUE(Shown() == kQuestLogMission);
    // Both messages arrive while the page is open, so they test its updates and not how it is
    // first filled: objective 4 is added, then 188 completes objective 3.
    AddObjective(4, 0);
    Send({188, {3u}});
    struct Row {
        // The row's code in the frame list, which is the objective's id.
        uint32_t code;
        bool bullet;
        uint32_t done;
    };
    std::vector<Row> rows;
    InWorld([&] {
        // Two views are nested: the page of the detail view is the mission page, and the page of
        // that one's own view is the list of rows.
        const FrameId page = CtlViewGetPage(FrameGetChild(m_log, QUEST_LOG_CHILD_DETAILS));
        const FrameId list = CtlViewGetPage(FrameGetChild(page, QUEST_MISSION_PAGE_CHILD_VIEW));
        FrameId row = 0;
        uint32_t code = 0;
        for (bool r = CtlFrameListFindItem(list, CTL_FRAME_LIST_FIRST, 0, &row, &code); r;
             r = CtlFrameListFindItem(list, CTL_FRAME_LIST_AFTER, code, &row, &code))
            rows.push_back({code, FrameGetChild(row, QUEST_TASK_CHILD_BULLET) != 0, Done(row)});
    });
    // Stops the test on a wrong count, since both rows are indexed below.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].code, 3u);
    EXPECT_TRUE(rows[0].bullet);
    EXPECT_EQ(rows[0].done, 1u) << "completed while shown";
    EXPECT_EQ(rows[1].code, 4u) << "a new objective is appended";
    EXPECT_FALSE(rows[1].bullet);
    EXPECT_EQ(rows[1].done, 0u);
}

TEST_F(QuestLog, GroupsByGroupTextWithTheMissionFirst) {
    AddQuest(5, 0, 600, 601);
    AddQuest(6, 0, 602, 601);
    AddQuest(7, 0, 603, 605);
    // Quests 8 and 9 have the same group text as 5 and 6, but their flags are looked at first and
    // put them in groups 0 and 1. Five quests therefore make four groups.
    AddQuest(8, CHAR_CHALLENGE_FLAG_CURRENT, 606, 601);
    AddQuest(9, CHAR_CHALLENGE_FLAG_GROUP_1, 607, 601);
    Open();
    const auto groups = Groups();
    ASSERT_EQ(groups.size(), 4u);
    EXPECT_EQ(groups[0], (std::pair<uint32_t, std::vector<uint32_t>>{0, {EntryKeyOf(8)}}));
    EXPECT_EQ(groups[1], (std::pair<uint32_t, std::vector<uint32_t>>{1, {EntryKeyOf(9)}}));
    // Two quests of one group text share a group.
    size_t shared = 0;
    // Keys made from group texts are not fixed numbers, so sizes are compared instead. The groups
    // hold 1, 1, 2 and 1 entries, and exactly one of them has two.
    for (const auto& group : groups)
        shared += group.second.size() == 2;
    EXPECT_EQ(shared, 1u);
    // Removing the last entry of a group removes the group; adding an
    // existing quest changes nothing.
    RemoveQuest(7);
    AddQuest(5, 0, 600, 601);
    // Quest 7 was alone in its group, so four groups become three. Adding quest 5 again brings no
    // fourth.
    EXPECT_EQ(Groups().size(), 3u);
}

TEST_F(QuestLog, EntriesSortGuideFirstThenByDecodedName) {
    TestFont();
    StringFiles().PutStrings({{600, u"Charlie"}, {602, u"Alpha"}, {603, u"Bravo"}, {601, u"G"}});
    AddQuest(5, 0, 600);
    AddQuest(6, 0, 602);
    // Has the name Charlie, which sorts last, so its first place can only come from the guide
    // flag. Behind it follow Alpha (6), Bravo (8) and Charlie (5).
    AddQuest(7, CHAR_CHALLENGE_FLAG_GUIDE, 600);
    AddQuest(8, 0, 603);
    Open();
    // The order depends on decoded names, so the decodes get a few ticks before the list is read.
    for (int i = 0; i < 4; ++i)
        WorldTick();
    const auto groups = Groups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].second,
              (std::vector<uint32_t>{EntryKeyOf(7), EntryKeyOf(6), EntryKeyOf(8), EntryKeyOf(5)}));
}

TEST_F(QuestLog, AGroupKeepsItsOpenStateByName) {
    AddQuest(5);
    Open();
    // Looks at the first group only, so a quest has to be in the log whenever this is called.
    auto entriesShown = [this] {
        bool shown = false;
        InWorld([&] {
            const FrameId groups = FrameGetChild(List(), QUEST_LIST_CHILD_GROUPS);
            FrameId group = 0;
            CtlFrameListFindItem(groups, CTL_FRAME_LIST_FIRST, 0, &group, nullptr);
            shown = FrameIsShown(FrameGetChild(group, QUEST_GROUP_CHILD_ENTRIES));
        });
        return shown;
    };
    EXPECT_TRUE(entriesShown()) << "a new group opens";
    InWorld([this] {
        const FrameId groups = FrameGetChild(List(), QUEST_LIST_CHILD_GROUPS);
        FrameId group = 0;
        CtlFrameListFindItem(groups, CTL_FRAME_LIST_FIRST, 0, &group, nullptr);
        // The group is open at this point, and this notification from its header closes it.
        FrameNotifyParent(FrameGetChild(group, QUEST_GROUP_CHILD_HEADER),
                          UI_CTL_GROUP_HEADER_NOTIFY_OPEN, 0, 0);
    });
    EXPECT_FALSE(entriesShown());
    // Emptied and made again, also in a later log: still closed.
    RemoveQuest(5);
    EXPECT_TRUE(Groups().empty());
    // Another quest with the same group text 601 gets a new group, which comes up closed because
    // the state belongs to the name and not to the frame or the quest.
    AddQuest(6);
    EXPECT_FALSE(entriesShown());
    Close();
    Open();
    EXPECT_FALSE(entriesShown());
}

TEST_F(QuestLog, AQuestPageBeforeItsDetailsAsksOnceAndFillsOnArrival) {
    TestFont();
    StringFiles().PutStrings(
        {{QUEST_LOG_TEXT_STEP, u"%str1%"}, {602, u"The description"}, {603, u"a{s}b{sc}c{x}d{s}"}});
    AddQuest(5);
    ActivateWithMarker(5);
    SentIds();
    Open();
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{kQuestLogDetails});
    auto steps = [this] {
        std::vector<std::pair<std::u16string, uint32_t>> out;
        InWorld([&] {
            const FrameId page = CtlViewGetPage(FrameGetChild(m_log, QUEST_LOG_CHILD_DETAILS));
            const FrameId list = FrameGetChild(page, QUEST_PAGE_CHILD_STEPS);
            FrameId row = 0;
            uint32_t code = 0;
            for (bool r = CtlFrameListFindItem(list, CTL_FRAME_LIST_FIRST, 0, &row, &code); r;
                 r = CtlFrameListFindItem(list, CTL_FRAME_LIST_AFTER, code, &row, &code)) {
                // A text that is not decoded yet may give an empty array, whose pointer must not
                // be used to build a string.
                TArray<char16_t> text;
                CtlTextMlGetDecodedText(FrameGetChild(row, QUEST_TASK_CHILD_TEXT), &text);
                out.push_back({text.Count() ? std::u16string(text.Ptr()) : u"", Done(row)});
            }
        });
        return out;
    };
    EXPECT_TRUE(steps().empty());
    // Several ticks pass without an answer, which gives the page the chance to repeat its request.
    // It must not.
    for (int i = 0; i < 3; ++i)
        WorldTick();
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{}) << "asked once";
    // The details arrive as the description 602 and the step text 603. In the expected rows each
    // literal is preceded by its length, 1 for "a" and 4 for "{x}d".
    Send({76, {5u, Coded(602), Coded(603)}});
    for (int i = 0; i < 4; ++i)
        WorldTick();
    // "a", "b" open, "c" done, "{x}d" open, nothing for the last tag; the
    // server's words are literals, never markup.
    EXPECT_EQ(
        steps(),
        (std::vector<std::pair<std::u16string, uint32_t>>{
            {u"<quote=1>a", 0}, {u"<quote=1>b", 0}, {u"<quote=1>c", 1}, {u"<quote=4>{x}d", 0}}));
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{});
}

TEST_F(QuestLog, TheAbandonButtonByFlagsAndMap) {
    struct Case {
        const char* name;
        uint32_t flags;
        uint32_t map;
        bool shown;
        bool enabled;
    };
    // Being a current quest hides the button, while a game map or the no-abandon flag only
    // disables it. Both flag cases use an outpost, where the map alone would allow abandoning.
    const Case cases[] = {
        {"a quest in an outpost", 0, MISSION_MAP_OUTPOST, true, true},
        {"a quest on a game map", 0, MISSION_MAP_GAME, true, false},
        {"a current quest in an outpost", CHAR_CHALLENGE_FLAG_CURRENT, MISSION_MAP_OUTPOST, false,
         false},
        {"a quest that may not be abandoned", CHAR_CHALLENGE_FLAG_NO_ABANDON, MISSION_MAP_OUTPOST,
         true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No load message is needed, because the log is not open yet and finds the map when it is
        // created.
        InWorld([&] { m_world->Mission().map = c.map; });
        AddQuest(5, c.flags);
        ActivateWithMarker(5);
        Open();
        const Button button = Abandon();
        EXPECT_EQ(button.shown, c.shown);
        EXPECT_EQ(button.enabled, c.enabled);
        Close();
        // Every case uses quest 5 again, so it has to leave the log before the next case adds it
        // with other flags.
        RemoveQuest(5);
    }
}

TEST_F(QuestLog, AChangeOfMapDisablesTheButtonAndAPressDoesNothing) {
    AddQuest(5);
    ActivateWithMarker(5);
    Open();
    EXPECT_TRUE(Abandon().enabled);
    SetMap(MISSION_MAP_GAME);
    EXPECT_TRUE(Abandon().shown);
    EXPECT_FALSE(Abandon().enabled);
    SentIds();
    CLogCapture log;
    // The disabled button does not stop this notification, so the log has to turn it down itself:
    // no question, no message, one or more lines logged.
    PressAbandon();
    EXPECT_EQ(Confirm(), 0u);
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{});
    EXPECT_FALSE(log.DrainText().empty()) << "the press is logged";
    SetMap(MISSION_MAP_OUTPOST);
    // Returning to an outpost enables the button again without selecting the quest anew.
    EXPECT_TRUE(Abandon().enabled);
}

TEST_F(QuestLog, TheConfirmationAbandonsAndClosesWithItsQuest) {
    AddQuest(5);
    AddQuest(6);
    ActivateWithMarker(5);
    Open();
    SentIds();
    PressAbandon();
    ASSERT_NE(Confirm(), 0u);
    // Removing another quest leaves the question open.
    RemoveQuest(6);
    EXPECT_NE(Confirm(), 0u);
    // Yes asks the server; the entry stays until the server removes it.
    InWorld([this] {
        // Clicks yes by notifying the dialog from its button, in the same way as PressAbandon.
        FrameNotifyParent(
            FrameGetChild(FrameGetChild(m_log, QUEST_LOG_CHILD_CONFIRM), DLG_MSG_CHILD_BTN_5),
            CTLBTN_NOTIFY_CLICKED, 0, 0);
    });
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{kQuestLogAbandon});
    EXPECT_TRUE(Selected() == QuestOf(5));
    // Asked again, then the quest goes: the question closes with it.
    PressAbandon();
    ASSERT_NE(Confirm(), 0u);
    // Quest 6 is gone already, so this empties the log. With no entry left to take over, selection
    // and page fall back to none and the button is hidden.
    RemoveQuest(5);
    EXPECT_EQ(Confirm(), 0u);
    EXPECT_TRUE(Selected() == kQuestLogNone);
    EXPECT_TRUE(Shown() == kQuestLogNone);
    EXPECT_FALSE(Abandon().shown);
}

TEST_F(QuestLog, TheActiveQuestSetByTheServerIsSelected) {
    AddQuest(5);
    AddQuest(6);
    ActivateWithMarker(5);
    Open();
    // The page's frame id is remembered to tell a page that was kept from one that was built
    // again.
    FrameId page = 0;
    InWorld([&] { page = CtlViewGetPage(FrameGetChild(m_log, QUEST_LOG_CHILD_DETAILS)); });
    // Again for the quest shown: re-selected only, the page is kept.
    ActivateWithMarker(5);
    FrameId again = 0;
    InWorld([&] { again = CtlViewGetPage(FrameGetChild(m_log, QUEST_LOG_CHILD_DETAILS)); });
    EXPECT_EQ(again, page);
    ActivateWithMarker(6);
    EXPECT_TRUE(Selected() == QuestOf(6));
    EXPECT_TRUE(Shown() == QuestOf(6));
}

// Captions without their strings measure below nothing: the parts still
// stand inside the window, the list above the details.
TEST_F(QuestLog, ThePartsStandInsideTheWindowWithoutStrings) {
    AddQuest(5);
    Open();
    for (int i = 0; i < 3; ++i)
        WorldTick();
    // Rectangles are read as left, bottom, right, top with y growing upwards. So [3] - [1] is a
    // height, and details[3] <= list[1] puts the details below the list.
    float log[4] = {}, list[4] = {}, details[4] = {}, entry[4] = {};
    InWorld([&] {
        float client[4], clip[4];
        FrameGetRects(m_log, log, client, clip);
        FrameGetRects(FrameGetChild(m_log, QUEST_LOG_CHILD_LIST), list, client, clip);
        FrameGetRects(FrameGetChild(m_log, QUEST_LOG_CHILD_DETAILS), details, client, clip);
        const FrameId groups = FrameGetChild(List(), QUEST_LIST_CHILD_GROUPS);
        FrameId group = 0, item = 0;
        CtlFrameListFindItem(groups, CTL_FRAME_LIST_FIRST, 0, &group, nullptr);
        CtlFrameListFindItem(FrameGetChild(group, QUEST_GROUP_CHILD_ENTRIES), CTL_FRAME_LIST_FIRST,
                             0, &item, nullptr);
        FrameGetRects(item, entry, client, clip);
    });
    EXPECT_LE(list[3], log[3]);
    EXPECT_GE(list[1], log[1]);
    EXPECT_GE(list[3] - list[1], 80.0f);
    EXPECT_LE(details[3], list[1]) << "the details below the list";
    EXPECT_GE(details[1], log[1]);
    EXPECT_LE(entry[3], list[3]) << "the entry in the list";
    EXPECT_GE(entry[1], list[1]);
}

// The touch layout: the list on the left half, the details beside it on
// the right, both the window's whole height.
TEST_F(QuestLog, TheTouchLayoutPutsTheDetailsBesideTheList) {
    AddQuest(5);
    ActivateWithMarker(5);
    // Chosen before Open, so the window is laid out for touch from the start.
    InWorld([] { GmViewSetMobileLayout(true); });
    Open();
    for (int i = 0; i < 3; ++i)
        WorldTick();
    float log[4] = {}, list[4] = {}, details[4] = {};
    InWorld([&] {
        float client[4], clip[4];
        FrameGetRects(m_log, log, client, clip);
        FrameGetRects(FrameGetChild(m_log, QUEST_LOG_CHILD_LIST), list, client, clip);
        FrameGetRects(FrameGetChild(m_log, QUEST_LOG_CHILD_DETAILS), details, client, clip);
        // The layout setting is made outside the window and would not go away with it, so it is
        // put back once the rectangles are read.
        GmViewSetMobileLayout(false);
    });
    const float middle = (log[0] + log[2]) / 2;
    EXPECT_LE(list[2], middle);
    EXPECT_GE(details[0], middle);
    EXPECT_LE(details[2], log[2] + 0.5f);
    // Panes stacked on top of each other share the height and cannot both take more than half of
    // it. Passing this check and the next one therefore means two columns.
    EXPECT_GT(details[3] - details[1], (log[3] - log[1]) / 2) << "the details' whole column";
    EXPECT_GT(list[3] - list[1], (log[3] - log[1]) / 2) << "the list's whole column";
}

}  // namespace
