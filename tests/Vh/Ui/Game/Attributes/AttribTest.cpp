// The attributes window and its parts on the frame harness, with the
// product's character client fed by the scripted game connection: the
// attribute tooltip's sections, the statistic control's fallback, the
// faction rows by world and earned points, the title rows' bars, order and
// display requests, the attribute list's buttons by rank, cost, points and
// map rules, the experience bar out of its level, and the page the window
// opens on.
#include "tests/Vh/Char/Cli/CharCliTestUtil.h"

#include "Base/Rtl/Prop.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Vh/Char/Cli/CharAttrib.h"
#include "Vh/Char/Cli/CharEvent.h"
#include "Vh/Char/Cli/CharNotice.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Mission/Cli/MissionCliContext.h"
#include "Vh/Mission/Cli/MissionState.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/Attributes/Attributes.h"
#include "Vh/Ui/Game/Gm.h"
#include "Vh/Ui/Game/GmCharStat.h"
#include "Vh/Ui/Game/GmTipCharAttrib.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Frame/CtlHarness.h"
#include "tests/TestUtil/LogCapture.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The controlled character's agent. The local player has number 7, set in SetUp, and messages are
// addressed to one or the other.
constexpr uint32_t kAttribAgent = 5;
constexpr uint32_t kAttribPrimary = 1;

// A plain attribute of the primary profession, and one of no profession.
uint32_t AttribPlainId() {
    // The cursor carries the position from one call to the next, and an id of CHAR_ATTRIBS or
    // above ends the walk. The profession's primary attribute is skipped; 0 comes back if nothing
    // else is found.
    unsigned cursor = 0;
    for (uint32_t id; (id = ConstAttribGetNext(kAttribPrimary, &cursor)) < CHAR_ATTRIBS;)
        if (!ConstAttribIsPrimary(id))
            return id;
    return 0;
}
// Both 0 and CHAR_PROFESSIONS count as no profession here. The list shows such an attribute only
// while it has a rank, which the list tests rely on.
uint32_t AttribUnownedId() {
    for (uint32_t id = 0; id < CHAR_ATTRIBS; ++id)
        if (ConstAttribGetProfession(id) == CHAR_PROFESSIONS || ConstAttribGetProfession(id) == 0)
            return id;
    return 0;
}

// Leaves every message to the default procedure, so the parent adds no behaviour of its own to the
// parts under test.
uint32_t AttribTestParentProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    return FrameDefProc(hdr, p1, p2);
}

// A test usually sends server messages to set the client's state, creates one control under
// m_parent, and then reads its frames or the requests the client sent. Whatever touches frames or
// client state goes through InWorld, which makes this world's properties current first.
class Attrib : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        Run([this] {
            // The path is set before PrefStartup and leads nowhere, so the preferences start from
            // their defaults and not from a file of the machine.
            PrefSetLocalPath(u"/nonexistent/vh-attrib/Prefs.ini");
            PrefStartup();
            m_world = std::make_unique<CCharCliWorld>();
            m_world->Up();
            m_world->Mission().playerId = 7;
            m_world->Mission().map = MISSION_MAP_OUTPOST;
            EXPECT_NE(m_world->CreateControlled(), nullptr);
            // Takes away what the client sent while the character was created, so that a test's
            // own Sent() starts from an empty list.
            m_world->Sent();
            m_parent = FrameCreate(0, 0, 9, AttribTestParentProc, 0, u"AttribParent");
            const float offset[2] = {0, 0}, size[2] = {600, 500};
            FrameSetRect(m_parent, offset, size);
        });
        // The remembered page outlives a window and also a test, so the value found here is put
        // back in TearDown.
        m_lastPage = AttribGetLastPage();
    }
    // The frames go first, while the client they read from is still up. The connection flags, the
    // mobile layout and the remembered page are not part of m_world and would otherwise carry over
    // into the next test. The preferences are reset last, after the world is down.
    void TearDown() override {
        InWorld([this] {
            FrameDestroy(m_parent);
            ConstMissionSetTestRow(0, nullptr);
            MissionCliGetContext()->m_connFlags = 0;
            GmViewSetMobileLayout(false);
            AttribSetLastPage(m_lastPage);
            m_world->Down();
            m_world.reset();
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        CCtlHarness::TearDown();
    }
    // The client finds its state through the current property context, so that is set anew inside
    // each Run before the step. The step has finished when this returns, which is why the callers
    // may capture locals by reference and use them straight afterwards.
    void InWorld(const std::function<void()>& step) {
        Run([&] {
            PropContextSet(m_world->Props());
            step();
        });
    }
    // Plays a server message into the client: the first number is the message's id, the rest are
    // its fields in order. The client handles it before this returns, so the next line can check
    // the result.
    void Send(const NetPeerMsg& msg) {
        InWorld([&] { m_world->Send(msg); });
    }
    // Hands out what the client has sent and empties the list. Tests call it once without using
    // the result to drop earlier traffic, then again after the action they check.
    std::vector<NetPeerMsg> Sent() {
        std::vector<NetPeerMsg> sent;
        InWorld([&] { sent = m_world->Sent(); });
        return sent;
    }
    // The size is set explicitly because the parent's default procedure does not arrange its
    // children for the test. Settle then lets the layout finish, outside InWorld since it is a
    // harness step of its own.
    FrameId Create(FrameProcFn proc, uintptr_t param = 0, uint32_t styles = 0) {
        FrameId frame = 0;
        InWorld([&] {
            frame = FrameCreate(m_parent, styles, 1, proc, param, nullptr);
            const float offset[2] = {0, 0}, size[2] = {600, 500};
            FrameSetRect(frame, offset, size);
        });
        Settle();
        return frame;
    }
    // The faction and the titles page are both built as a view whose page is the frame list, so
    // one helper serves the two. Call it inside InWorld.
    static FrameId PageList(FrameId page) {
        return CtlViewGetPage(FrameGetChild(page, ATTRIB_PAGE_CHILD_VIEW));
    }
    // The list's rows in order: {code, shown, flags-derived divider}.
    static std::vector<uint32_t> ShownOrder(FrameId list) {
        // Each search writes the code it found, and that code is where the next one goes on.
        // Hidden rows are stepped over but still carry the walk forward; the result holds only the
        // codes of the shown rows.
        std::vector<uint32_t> out;
        uint32_t code = 0;
        for (bool more = CtlFrameListFindItem(list, CTL_FRAME_LIST_FIRST, 0, nullptr, &code); more;
             more = CtlFrameListFindItem(list, CTL_FRAME_LIST_AFTER, code, nullptr, &code))
            if (CtlFrameListIsItemShown(list, code))
                out.push_back(code);
        return out;
    }
    // A mission row of world `world` for mission 1, the current one.
    void SetWorld(uint32_t world, uint32_t flags = 0) {
        // Call this before creating the control under test, as the tests here do, so that it is
        // built under the new mission's rules.
        InWorld([&] {
            // The real row is copied and only its world and flags are changed, so the other
            // columns keep plausible values.
            ConstMission row = *ConstMissionGetClientData(1);
            row.world = world;
            row.flags = flags;
            ConstMissionSetTestRow(1, &row);
            m_world->Mission().missionId = 1;
        });
    }
    // Professions and attribute state of the controlled character: avail
    // points, the plain attribute at `plainRank`.
    void Attributes(uint32_t avail, uint32_t plainRank) {
        // Message 55 sets the points to spend, 183 the professions (primary 1, no secondary) and
        // 59 one attribute. The last two fields of 59 are the bought rank and the total with
        // bonuses; they are equal here, so the attribute has no bonus.
        Send({55, {kAttribAgent, avail, 30u}});
        Send({183, {kAttribAgent, kAttribPrimary, 0u, 0u}});
        Send({59, {kAttribAgent, AttribPlainId(), plainRank, plainRank}});
    }

    // The client and its scripted connection. It must be up before a control is created and stay
    // so until m_parent is destroyed.
    std::unique_ptr<CCharCliWorld> m_world;
    FrameId m_parent = 0;
    // The remembered page as it was before the test.
    uint32_t m_lastPage = ATTRIB_PAGE_NONE;
};

// --- The attribute tooltip and the statistic ------------------------------------

TEST_F(Attrib, TooltipSectionsFollowTheStyles) {
    // CodedToText writes a coded text as its string's number with the parameters in brackets. With
    // 20 points to spend and a cost of 4 there is nothing missing, so the raise section stands
    // without the 712 line.
    Attributes(20, 3);
    const uint32_t plain = AttribPlainId();
    const std::string name = std::to_string(ConstAttribGetNameTextId(plain));
    std::string valueRaise, negative;
    InWorld([&] {
        valueRaise = CodedToText(GmTipCharAttribText(
            kAttribAgent, plain, GM_TIP_ATTRIB_STYLE_VALUE | GM_TIP_ATTRIB_STYLE_RAISE));
    });
    // Rank 3 to 4 costs 4 points.
    EXPECT_EQ(valueRaise,
              "707(1=3,2=3,10=[" + name + "]) + 2 + 2 + 711(1=4,2=3,3=4,10=[" + name + "])")
        << "value, a blank line and the raise section; no lower section";
    // A total above the bought rank (equipment, effects).
    Send({59, {kAttribAgent, plain, 3u, 5u}});
    // Bought 3, total 5: the value section now uses string 708, which names both, instead of 707.
    InWorld([&] {
        negative = CodedToText(GmTipCharAttribText(kAttribAgent, plain, GM_TIP_ATTRIB_STYLE_VALUE));
    });
    EXPECT_EQ(negative, "708(1=3,2=5,10=[" + name + "])");
    // Too few points: the missing ones follow the raise section.
    Send({56, {kAttribAgent, 1u}});
    // The raise costs 4 and one point is left, so 712 reports 3 missing. The raise itself still
    // counts from the bought rank 3 to 4, although the total is 5.
    InWorld([&] {
        negative = CodedToText(GmTipCharAttribText(kAttribAgent, plain, GM_TIP_ATTRIB_STYLE_RAISE));
    });
    EXPECT_EQ(negative, "711(1=4,2=3,3=4,10=[" + name + "]) + 712(10=[" + name + "],1=3)");
}

TEST_F(Attrib, AStatisticWithoutALabelShowsTextThreeAndLogsOncePerCreation) {
    // The capture starts before the controls are created, because the missing name is logged
    // during creation.
    CLogCapture log;
    const FrameId level = Create(GmCharStatProc, 9);
    const FrameId other = Create(GmCharStatProc, 5);
    ASSERT_NE(level, 0u);
    ASSERT_NE(other, 0u);
    InWorld([&] {
        EXPECT_EQ(GmCharStatLabel(9), 768u);
        EXPECT_EQ(GmCharStatLabel(13), 772u);
        EXPECT_EQ(GmCharStatLabel(5), GM_CHAR_STAT_TEXT_NONE);
        // A change of statistic 5 refreshes the control, and that must not log a second time; the
        // count below covers the creation, the direct label lookups and this broadcast together.
        FrameBroadcastMsg(FRAME_MSG_GAME + CHAR_UI_STAT, 5, 0);
    });
    // The captured lines are UTF-16. They are narrowed character by character, which is enough to
    // find an ASCII message.
    size_t lines = 0;
    for (const std::u16string& line : log.DrainText())
        if (std::string(line.begin(), line.end()).find("GmCharStat has no name for stat 5.") !=
            std::string::npos)
            ++lines;
    EXPECT_EQ(lines, 1u);
}

// --- The faction page ----------------------------------------------------------

TEST_F(Attrib, FactionRowsAppearInWorldTwoOrWithTheFirstPointsEarned) {
    // World 1 stands for any world other than ATTRIB_FACTION_WORLD, where the rows depend on the
    // points earned.
    SetWorld(1);
    const FrameId page = Create(AttribFactionPageProc);
    InWorld([&] {
        const FrameId list = PageList(page);
        EXPECT_EQ(ShownOrder(list), std::vector<uint32_t>{2})
            << "a new character outside world 2 sees faction 2 only";
        const FrameId row = CtlFrameListGetItemFrameId(list, 2);
        EXPECT_EQ(FrameGetChild(row, ATTRIB_FACTION_CHILD_DIVIDER), 0u)
            << "first and last: no divider";
    });
    // Faction 2's own earned points change nothing.
    Send({238, {12u, 40u}});
    InWorld([&] { EXPECT_EQ(ShownOrder(PageList(page)), std::vector<uint32_t>{2}); });
    // The first points with faction 0.
    Send({238, {2u, 5u}});
    InWorld([&] {
        const FrameId list = PageList(page);
        EXPECT_EQ(ShownOrder(list), (std::vector<uint32_t>{2, 0, 1, 3}));
        for (uint32_t faction : {2u, 0u, 1u})
            EXPECT_NE(FrameGetChild(CtlFrameListGetItemFrameId(list, faction),
                                    ATTRIB_FACTION_CHILD_DIVIDER),
                      0u)
                << faction;
        EXPECT_EQ(FrameGetChild(CtlFrameListGetItemFrameId(list, 3), ATTRIB_FACTION_CHILD_DIVIDER),
                  0u);
    });
    // Spendable points against the most: faction 0's maximum rises; the
    // other bars keep theirs.
    Send({238, {1u, 7u}});
    Send({234, {300u}});
    InWorld([&] {
        const FrameId list = PageList(page);
        const FrameId bar0 =
            FrameGetChild(CtlFrameListGetItemFrameId(list, 0), ATTRIB_FACTION_CHILD_BAR);
        const FrameId bar1 =
            FrameGetChild(CtlFrameListGetItemFrameId(list, 1), ATTRIB_FACTION_CHILD_BAR);
        EXPECT_EQ(CtlProgressGetMax(bar0), 300u);
        EXPECT_EQ(CtlProgressGetValue(bar0), 7u);
        EXPECT_EQ(CtlProgressGetMax(bar1), 0u);
    });
}

// The same page without a single point earned: the world alone is enough to show the four rows, in
// the same order as above.
TEST_F(Attrib, InWorldTwoEveryFactionShowsFromTheStart) {
    SetWorld(ATTRIB_FACTION_WORLD);
    const FrameId page = Create(AttribFactionPageProc);
    InWorld([&] { EXPECT_EQ(ShownOrder(PageList(page)), (std::vector<uint32_t>{2, 0, 1, 3})); });
}

// --- The titles page ----------------------------------------------------------

// A title's record: flags, points, tier, tier start, badges, next tier,
// next points, -, lowest displayable tier.
NetPeerMsg AttribTitleMsg(uint32_t title, uint32_t flags, uint32_t points, uint32_t tier,
                          uint32_t start, uint32_t next, uint32_t lowest = 0) {
    // Message 246 has twelve fields. The next tier is derived as tier + 1, and a next-points value
    // of 0xffffffff marks a title that has no further tier.
    return {246,
            {title, flags, points, tier, start, 0u, tier + 1, next, 0u, lowest, std::u16string(),
             std::u16string()}};
}

// The tiers are sent first and share rank 1, so rank cannot decide the order and the progress
// does. Title 2 has 90/100 and title 1 has 50/100. Title 4 has 1500/2000, a better ratio than
// title 1, but it counts in tenths and so comes after the titles in whole points.
TEST_F(Attrib, TitlesSortFinishedFirstThenNearestAndCapTenths) {
    // Tiers 0..3 ranked 1.
    for (uint32_t tier = 0; tier < 4; ++tier)
        Send({243, {tier, 0u, 1u, std::u16string()}});
    Send(AttribTitleMsg(1, 0, 50, 1, 0, 100));            // half way
    Send(AttribTitleMsg(2, 0, 90, 1, 0, 100));            // nearly there
    Send(AttribTitleMsg(3, 0, 500, 2, 400, 0xffffffff));  // finished
    Send(AttribTitleMsg(4, 1, 1500, 1, 0, 2000));         // tenths
    const FrameId page = Create(AttribTitlesProc);
    InWorld([&] {
        const FrameId list = PageList(page);
        EXPECT_EQ(ShownOrder(list), (std::vector<uint32_t>{3, 2, 1, 4}))
            << "finished first, then by the progress ratio; tenths after whole points";
        const FrameId done =
            FrameGetChild(CtlFrameListGetItemFrameId(list, 3), ATTRIB_TITLE_CHILD_BAR);
        // A finished title has no next threshold to run towards, so its bar is simply 1 of 1 and
        // its 500 points do not show in it.
        EXPECT_EQ(CtlProgressGetMax(done), 1u);
        EXPECT_EQ(CtlProgressGetValue(done), 1u);
        const FrameId tenths =
            FrameGetChild(CtlFrameListGetItemFrameId(list, 4), ATTRIB_TITLE_CHILD_BAR);
        // Both 1500 and 2000 are capped at ATTRIB_TITLE_TENTHS_MAX, so the bar looks full while
        // the sorting above still uses the true progress.
        EXPECT_EQ(CtlProgressGetMax(tenths), ATTRIB_TITLE_TENTHS_MAX);
        EXPECT_EQ(CtlProgressGetValue(tenths), ATTRIB_TITLE_TENTHS_MAX);
        EXPECT_EQ(FrameGetChild(CtlFrameListGetItemFrameId(list, 4), ATTRIB_TITLE_CHILD_DIVIDER),
                  0u);
        EXPECT_NE(FrameGetChild(CtlFrameListGetItemFrameId(list, 3), ATTRIB_TITLE_CHILD_DIVIDER),
                  0u);
    });
    // Title 1 overtakes title 2; a title gaining progress while open is added.
    Send(AttribTitleMsg(1, 0, 95, 1, 0, 100));
    Send(AttribTitleMsg(5, 0, 10, 1, 0, 100));
    InWorld([&] { EXPECT_EQ(ShownOrder(PageList(page)), (std::vector<uint32_t>{3, 1, 2, 5, 4})); });
    // Equal in every key: the row being placed goes after the other.
    InWorld([] {
        // The first argument is the title being placed, the second the one it is compared with.
        // Comparing title 1 with itself gives the tie; answering true there keeps equal rows in
        // the order they were placed.
        EXPECT_TRUE(AttribTitleGoesAfter(1, 1));
        EXPECT_FALSE(AttribTitleGoesAfter(3, 1));
        EXPECT_TRUE(AttribTitleGoesAfter(1, 3));
    });
}

// Titles 1, 2 and 3 stand at tiers 1, 2 and 0. Title 3's lowest displayable tier is 1, so it has
// no usable button.
TEST_F(Attrib, TheCheckButtonShowsOrClearsTheDisplayedTitle) {
    for (uint32_t tier = 0; tier < 4; ++tier)
        Send({243, {tier, 0u, 1u, std::u16string()}});
    Send(AttribTitleMsg(1, 0, 50, 1, 0, 100));
    Send(AttribTitleMsg(2, 0, 50, 2, 0, 100));
    Send(AttribTitleMsg(3, 0, 50, 0, 0, 100, 1));  // below its lowest displayable tier
    const FrameId page = Create(AttribTitlesProc);
    // Empties the list of sent messages, so the exact comparisons below see nothing but the
    // requests of the two presses.
    Sent();
    FrameId check1 = 0, check2 = 0;
    InWorld([&] {
        const FrameId list = PageList(page);
        check1 = FrameGetChild(CtlFrameListGetItemFrameId(list, 1), ATTRIB_TITLE_CHILD_CHECK);
        check2 = FrameGetChild(CtlFrameListGetItemFrameId(list, 2), ATTRIB_TITLE_CHILD_CHECK);
        const FrameId check3 =
            FrameGetChild(CtlFrameListGetItemFrameId(list, 3), ATTRIB_TITLE_CHILD_CHECK);
        EXPECT_FALSE(FrameIsShown(check3)) << "no check button below the lowest displayable tier";
    });
    // The player shows tier 1 (title 1's).
    Send({244, {7u, 1u}});
    InWorld([&] { EXPECT_TRUE(CtlBtnGetChecked(check1)); });
    // The press only sends a request: 89 without fields clears the display, and 88 with a number
    // asks for another title. The server's answer is not played here, so title 1 still counts as
    // shown when the second button is pressed.
    InWorld([&] { FrameSendMsg(check1, CTLBTN_MSG_PRESS, 0, 0); });
    EXPECT_EQ(Sent(), (std::vector<NetPeerMsg>{{89, {}}})) << "unchecking the shown title";
    InWorld([&] { FrameSendMsg(check2, CTLBTN_MSG_PRESS, 0, 0); });
    EXPECT_EQ(Sent(), (std::vector<NetPeerMsg>{{88, {2u}}})) << "checking another";
}

// --- The attribute list ---------------------------------------------------------

struct AttribBtnCase {
    // Goes into the trace, so a failure names its case.
    const char* name;
    uint32_t rank;
    uint32_t avail;
    uint32_t map;
    bool pvp;
    uint32_t missionFlags;
    // True takes the plain attribute of the primary profession, false one of no profession, for
    // which raising is not offered at all.
    bool attribOwned;
    AttribBtnState lower;
    AttribBtnState raise;
};
// In these cases reaching a rank costs as many points as its number: 0 to 1 costs 1, 3 to 4 costs
// 4, and going down from 3 gives 3 back. With 3 points left the raise button is therefore shown
// but disabled, whereas an attribute that cannot be raised hides it and reports 0.
const AttribBtnCase kAttribBtnCases[] = {
    {"Rank0HasNoLower",
     0,
     20,
     MISSION_MAP_OUTPOST,
     false,
     0,
     true,
     {false, false, 0},
     {true, true, 1}},
    {"CostMinusOneHasNoRaise",
     3,
     20,
     MISSION_MAP_OUTPOST,
     false,
     0,
     false,
     {true, true, 3},
     {false, false, 0}},
    {"PointsBelowTheCost",
     3,
     3,
     MISSION_MAP_OUTPOST,
     false,
     0,
     true,
     {true, true, 3},
     {true, false, 4}},
    {"OutsideOutpostsLowerDisabled",
     3,
     20,
     MISSION_MAP_GAME,
     false,
     0,
     true,
     {true, false, 3},
     {true, true, 4}},
    {"PvpMapLowers", 3, 20, MISSION_MAP_GAME, true, 0, true, {true, true, 3}, {true, true, 4}},
    {"MissionFlagBlocksRaisingOutside",
     3,
     20,
     MISSION_MAP_GAME,
     false,
     ATTRIB_MISSION_FLAG_NO_RAISE,
     true,
     {true, false, 3},
     {true, false, 4}},
    {"MissionFlagIgnoredInOutposts",
     3,
     20,
     MISSION_MAP_OUTPOST,
     false,
     ATTRIB_MISSION_FLAG_NO_RAISE,
     true,
     {true, true, 3},
     {true, true, 4}},
};

// The expected states are checked twice: on the frames of a real list, and from AttribLowerState
// and AttribRaiseState, which also give the points.
TEST_F(Attrib, ListButtonsFollowRankCostPointsAndMapRules) {
    const uint32_t plain = AttribPlainId();
    const uint32_t unowned = AttribUnownedId();
    uint32_t agent = 200;
    for (const AttribBtnCase& c : kAttribBtnCases) {
        SCOPED_TRACE(c.name);
        // A fresh agent for each case, from 201 on, so that ranks and points sent for an earlier
        // case cannot leak in. The rank 0 case depends on this, as it sends no attribute message.
        ++agent;
        SetWorld(1, c.missionFlags);
        InWorld([&] {
            // The map kind and the connection's PvP flag are set before the list is created,
            // because both decide whether lowering is enabled: outside an outpost it is, only on a
            // PvP map.
            m_world->Mission().map = c.map;
            MissionCliGetContext()->m_connFlags = c.pvp ? MISSION_CONN_PVP : 0;
        });
        Send({55, {agent, c.avail, 30u}});
        Send({183, {agent, kAttribPrimary, 0u, 0u}});
        const uint32_t attrib = c.attribOwned ? plain : unowned;
        // At rank 0 nothing is sent, and the row must still be there, since an attribute of the
        // agent's profession is listed without a rank.
        if (c.rank)
            Send({59, {agent, attrib, c.rank, c.rank}});
        const FrameId list = Create(AttribListProc);
        InWorld([&] {
            FrameSendMsg(list, ATTRIB_LIST_MSG_SET_AGENT, agent, 0);
            const FrameId row = CtlFrameListGetItemFrameId(
                CtlViewGetPage(FrameGetChild(list, ATTRIB_LIST_CHILD_VIEW)), attrib);
            ASSERT_NE(row, 0u);
            const FrameId dec = FrameGetChild(row, ATTRIB_ITEM_CHILD_DEC);
            const FrameId inc = FrameGetChild(row, ATTRIB_ITEM_CHILD_INC);
            EXPECT_EQ(FrameIsShown(dec), c.lower.shown);
            EXPECT_EQ(FrameIsShown(inc), c.raise.shown);
            if (c.lower.shown) {
                // The item's child is a wrapper and the real button lies inside it under
                // ATTRIB_BTN_CHILD. Being shown is read from the wrapper, being enabled from the
                // button.
                EXPECT_EQ(FrameIsEnabled(FrameGetChild(dec, ATTRIB_BTN_CHILD)), c.lower.enabled);
            }
            if (c.raise.shown) {
                EXPECT_EQ(FrameIsEnabled(FrameGetChild(inc, ATTRIB_BTN_CHILD)), c.raise.enabled);
            }
            const AttribBtnState lower = AttribLowerState(agent, attrib);
            const AttribBtnState raise = AttribRaiseState(agent, attrib);
            EXPECT_EQ(lower.points, c.lower.points);
            EXPECT_EQ(raise.points, c.raise.points);
            // The list goes before the next case changes the mission and the map, so each case is
            // judged on a newly built list.
            FrameDestroy(list);
        });
    }
}

TEST_F(Attrib, ListRaisesThroughTheClientAndFollowsItsBroadcasts) {
    Attributes(20, 3);
    const uint32_t plain = AttribPlainId();
    const FrameId list = Create(AttribListProc);
    FrameId rows = 0;
    InWorld([&] {
        rows = CtlViewGetPage(FrameGetChild(list, ATTRIB_LIST_CHILD_VIEW));
        EXPECT_TRUE(CtlFrameListIsEmpty(rows)) << "no agent, no rows";
        FrameSendMsg(list, ATTRIB_LIST_MSG_SET_AGENT, kAttribAgent, 0);
        EXPECT_NE(CtlFrameListGetItemFrameId(rows, plain), 0u);
    });
    // Drops the traffic so far, so the size check below counts only what the press sends.
    Sent();
    // The id is fetched in a lambda called on the spot, which lets row be const. It serves as the
    // row's identity: the same id after setting the agent again means that the row was not
    // rebuilt.
    const FrameId row = [&] {
        FrameId id = 0;
        InWorld([&] { id = CtlFrameListGetItemFrameId(rows, plain); });
        return id;
    }();
    // Setting the same agent again changes nothing: the row stays.
    InWorld([&] {
        FrameSendMsg(list, ATTRIB_LIST_MSG_SET_AGENT, kAttribAgent, 0);
        EXPECT_EQ(CtlFrameListGetItemFrameId(rows, plain), row);
        // The press goes to the button inside the raise wrapper, not to the wrapper itself.
        FrameSendMsg(FrameGetChild(FrameGetChild(row, ATTRIB_ITEM_CHILD_INC), ATTRIB_BTN_CHILD),
                     CTLBTN_MSG_PRESS, 0, 0);
        // The rank is 4 before any answer from the server, so the client applies the raise itself
        // at once and sends the request besides.
        EXPECT_EQ(CharCliAgentGetAttrib(kAttribAgent, plain)->baseValue, 4u);
    });
    const std::vector<NetPeerMsg> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, 15u) << "the raise request";
    // The server withdraws an unowned attribute's rank: its row goes.
    const uint32_t unowned = AttribUnownedId();
    // A rank in an attribute of no profession brings its row, and rank 0 takes it away again. The
    // plain attribute would keep its row at rank 0, because the profession has it.
    Send({59, {kAttribAgent, unowned, 2u, 2u}});
    InWorld(
        [&] { EXPECT_NE(CtlFrameListGetItemFrameId(rows, unowned), 0u) << "added by the change"; });
    Send({59, {kAttribAgent, unowned, 0u, 0u}});
    InWorld([&] { EXPECT_EQ(CtlFrameListGetItemFrameId(rows, unowned), 0u) << "removed"; });
}

// --- The window -----------------------------------------------------------------

TEST_F(Attrib, TheExperienceBarRunsWithinItsLevelAndIsFullAtTheLast) {
    uint32_t start = 0, end = 0;
    CharCliGetLevelRange(2500, &start, &end);
    EXPECT_EQ(start, 2000u);
    EXPECT_EQ(end, 4600u);
    uint32_t max = 0, value = 0;
    EXPECT_TRUE(AttribExperienceBar(2500, &max, &value));
    EXPECT_EQ(max, 2600u);
    EXPECT_EQ(value, 500u);
    CharCliGetLevelRange(0xfffffff0u, &start, &end);
    EXPECT_EQ(end, CHAR_LEVEL_LAST_END);
    EXPECT_TRUE(AttribExperienceBar(0xfffffff0u, &max, &value));
    EXPECT_EQ(max, 1u) << "the last level: full";
    EXPECT_EQ(value, 1u);
}

// The page remembered, whether the touch layout is on, and the page the window must open on.
struct AttribPageCase {
    uint32_t stored;
    bool touch;
    uint32_t opens;
};
// The deck page belongs to the touch layout. It is the default there, and a remembered deck falls
// back to the faction page without touch. The titles and account pages are kept as remembered.
const AttribPageCase kAttribPageCases[] = {
    {ATTRIB_PAGE_NONE, false, ATTRIB_PAGE_FACTION},
    {ATTRIB_PAGE_NONE, true, ATTRIB_PAGE_DECK},
    {ATTRIB_PAGE_DECK, false, ATTRIB_PAGE_FACTION},
    {ATTRIB_PAGE_DECK, true, ATTRIB_PAGE_DECK},
    {ATTRIB_PAGE_TITLES, false, ATTRIB_PAGE_TITLES},
    {ATTRIB_PAGE_ACCOUNT, true, ATTRIB_PAGE_ACCOUNT},
};

TEST_F(Attrib, TheWindowOpensOnTheRememberedPage) {
    for (const AttribPageCase& c : kAttribPageCases)
        EXPECT_EQ(AttribChoosePage(c.stored, c.touch), c.opens) << c.stored << " " << c.touch;
    // The first field is the experience, 5000, from which the bar in both rounds gets its value.
    Send({233, {5000u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 4u, 0u, 0u, 0u, 0u, 0u}});
    // The remembered page is cleared in each round, since the first window leaves the titles page
    // behind and the second would open there instead of on the touch default.
    for (const bool touch : {false, true}) {
        SCOPED_TRACE(touch);
        InWorld([&] {
            AttribSetLastPage(ATTRIB_PAGE_NONE);
            GmViewSetMobileLayout(touch);
        });
        const FrameId window = Create(AttribFrameProc);
        InWorld([&] {
            const FrameId pages = FrameGetChild(window, ATTRIB_CHILD_PAGES);
            EXPECT_EQ(CtlPageGetCurrent(pages), touch ? ATTRIB_PAGE_DECK : ATTRIB_PAGE_FACTION);
            // The doll is created in the ordinary layout only.
            EXPECT_EQ(FrameGetChild(window, ATTRIB_CHILD_DOLL) != 0, !touch);
            const FrameId bar =
                FrameGetChild(FrameGetChild(window, ATTRIB_CHILD_STATS), ATTRIB_STATS_CHILD_BAR);
            EXPECT_EQ(CtlProgressGetValue(bar), 400u) << "5000 is 400 into the level from 4600";
            // The choice is written when the window is destroyed, so the page is selected first,
            // the window closed next, and the remembered value read last.
            CtlPageSelect(pages, ATTRIB_PAGE_TITLES);
            FrameDestroy(window);
            EXPECT_EQ(AttribGetLastPage(), ATTRIB_PAGE_TITLES) << "the page shown at closing";
        });
    }
}

}  // namespace
