// The mission status panel in the frame harness with a stand-in party and
// mission: notices become lines with their buttons, countdowns and clock
// texts; the countdown flashes button 0 in its last 30 s; the auto-tournament
// window disables button 2; the leader line and party flag 7; the score box
// only without notices; lines side by side on a wide score box; the panel's
// size floor and its own fade-in timer.
#include "Vh/Ui/Game/GmMissionStatus.h"

#include "Base/Rtl/Time.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstTime.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Mission/Cli/MissionCliContext.h"
#include "Vh/Mission/Cli/MissionState.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Party/Cli/PartyCliInt.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/GameMsg/GameConn.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace {

// What the panel asks its host about, as plain values a test can set. The defaults are a party
// state in an outpost with both flags clear, so the enter button needs only flag7 to appear.
struct MsWorld {
    bool flag6 = false;
    bool flag7 = false;
    bool hasState = true;
    // Counts calls to the host's enter function, so a test can tell one call from several.
    uint32_t enters = 0;
    uint32_t clockMs = 0;
    uint32_t map = MISSION_MAP_OUTPOST;
};
// Has to be a global: the host's functions are plain pointers made from lambdas without captures
// and can reach nothing else. SetUp resets it for each test.
MsWorld s_ms;

// The functions are matched to the host's fields by position alone, so a field added or moved in
// GmMissionStatusHost needs the same change here.
constexpr GmMissionStatusHost kMsHost = {
    [] { return s_ms.flag6; },
    [] { return s_ms.flag7; },
    [] { return s_ms.hasState; },
    [] { ++s_ms.enters; },
    []() -> const char16_t* { return nullptr; },
    [] { return s_ms.clockMs; },
    [] { return s_ms.map; },
    []() -> uint32_t { return 0; },
};

// The auto-tournament window's answer to the open query.
uint32_t s_tournamentOpen = 0;
uint32_t MsTournamentProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_GAME + MISSION_STATUS_UI_TOURNAMENT_QUERY) {
        // The answer goes back through p2, and the query ends here without reaching the default
        // handler.
        if (p2)
            *reinterpret_cast<uint32_t*>(p2) = s_tournamentOpen;
        return 0;
    }
    // The frame signs up for the query while it is being created; without that the panel's
    // broadcast would not reach it. The create message then still goes on to the default handler.
    if (hdr->msgId == FRAME_MSG_CREATE)
        FrameRegisterMsg(hdr->frameId, FRAME_MSG_GAME + MISSION_STATUS_UI_TOURNAMENT_QUERY);
    return FrameDefProc(hdr, p1, p2);
}

// A wide score box (the match windows' stand-in): 200 x 40.
uint32_t MsWideScoreProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    // Answers with a fixed size whatever room is offered, so the layout tests can work with known
    // numbers.
    if (hdr->msgId == FRAME_MSG_CALC_SIZE) {
        const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
        calc->outSize[0] = 200;
        calc->outSize[1] = 40;
        return 0;
    }
    return FrameDefProc(hdr, p1, p2);
}

class GmMissionStatus : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        TestFont();
        // s_ms and s_tournamentOpen outlive the fixture, so values set by the previous test have
        // to be cleared before the panel is created.
        s_ms = MsWorld{};
        s_tournamentOpen = 0;
        Run([&] {
            // The host is set before the panel exists, so the panel never consults the real
            // clients while it is being created.
            GmMissionStatusSetHost(&kMsHost);
            m_tournament = FrameCreate(FrameRootId(), 0, 7, MsTournamentProc, 0, u"Tournament");
            m_panel = FrameCreate(FrameRootId(), 0x300, 8, GmMissionStatusProc, 0, u"Panel");
            const float offset[2] = {100, 100}, size[2] = {600, 400};
            FrameSetRect(m_panel, offset, size);
        });
        Tick(16);
    }
    void TearDown() override {
        Run([&] {
            FrameDestroy(m_panel);
            FrameDestroy(m_tournament);
            // Null puts the panel back on the real clients. It comes after the panel is destroyed,
            // so this panel does not ask them on its way out.
            GmMissionStatusSetHost(nullptr);
        });
        CFrameHarness::TearDown();
        CGameThread::Stop();
    }
    // Broadcasts the address of the caller's record, which may be a struct or a plain array such
    // as on[1]. The tick afterwards gives the panel time to lay out its lines before the test
    // reads them.
    template <class T>
    void Send(uint32_t n, const T& record) {
        Run([&] {
            FrameBroadcastMsg(FRAME_MSG_GAME + n, reinterpret_cast<uintptr_t>(&record), 0);
        });
        Tick(16);
    }
    // Without a code it returns the line itself. UINT32_MAX stands for "no code" because 0 is a
    // real one, that of button 0. A missing line gives 0, the same as a missing child.
    FrameId Child(uint32_t line, uint32_t code = UINT32_MAX) {
        FrameId out = 0;
        Run([&] {
            out = FrameGetChild(m_panel, line);
            if (out && code != UINT32_MAX)
                out = FrameGetChild(out, code);
        });
        return out;
    }
    // Reads a text control's coded text and turns it into readable form, in which string ids
    // appear as numbers; that is why tests search it for "31896". With MISSION_STATUS_LINE_TEXT as
    // child it reads the line's text instead of its clock, and a missing control leaves the text
    // empty.
    std::string ClockText(uint32_t line, uint32_t child = MISSION_STATUS_LINE_CLOCK) {
        std::string out;
        Run([&] {
            const FrameId clock = FrameGetChild(FrameGetChild(m_panel, line), child);
            std::u16string coded;
            if (clock)
                FrameSendMsg(clock, CTLTEXT_MSG_GET_CODED, 0, reinterpret_cast<uintptr_t>(&coded));
            out = CodedToText(coded.c_str());
        });
        return out;
    }
    // The look is read from the window class on the line, as a line with the tip look carries
    // UiCtlTipProc.
    bool HasTipLook(uint32_t line) {
        bool has = false;
        Run([&] { has = FrameHasClass(FrameGetChild(m_panel, line), UiCtlTipProc); });
        return has;
    }
    bool Enabled(FrameId frame) {
        bool enabled = false;
        Run([&] { enabled = FrameIsEnabled(frame); });
        return enabled;
    }
    // Button 0 is made again, flashing, when the countdown reaches 30 s.
    FrameId ButtonZero(uint32_t line) {
        // The frame id is the evidence: a button made again has a new id, an untouched one keeps
        // its old id.
        return Child(line, 0);
    }
    // Moves the line's clock on by `seconds` in quarter-second timer steps.
    void Elapse(float seconds) {
        // Each pass is one 250 ms tick, so 1.5 s takes 6 passes. Quarters are exact in a float, so
        // the sum does not drift and add a pass.
        for (float t = 0; t < seconds; t += 0.25f)
            Tick(250);
    }

    FrameId m_panel = 0, m_tournament = 0;
};

TEST_F(GmMissionStatus, NoticesBecomeLinesWithTheirButtons) {
    struct Case {
        const char* what;
        uint32_t flags;
        bool b0, b1, b2;
    };
    // Each case sets a single bit, so a bit wired to the wrong button fails on two columns. The
    // bits are not consecutive: button 2 hangs on 0x10, not on 0x8.
    const Case cases[] = {
        {"no buttons", 0, false, false, false},
        {"bit 1: button 0", 0x2, true, false, false},
        {"bit 2: button 1", 0x4, false, true, false},
        {"bit 4: button 2", 0x10, false, false, true},
    };
    for (const Case& c : cases) {
        const GmMissionStatusPartyWait wait{TextEncodeId(500), c.flags, 9, 0};
        // The notices follow each other without a removal in between, so each one also has to
        // clear the button of the case before.
        Send(MISSION_STATUS_UI_PARTY_WAIT, wait);
        ASSERT_NE(Child(MISSION_STATUS_PARTY_WAIT), 0u) << c.what;
        EXPECT_EQ(Child(MISSION_STATUS_PARTY_WAIT, 0) != 0, c.b0) << c.what;
        EXPECT_EQ(Child(MISSION_STATUS_PARTY_WAIT, 1) != 0, c.b1) << c.what;
        EXPECT_EQ(Child(MISSION_STATUS_PARTY_WAIT, 2) != 0, c.b2) << c.what;
        EXPECT_NE(Child(MISSION_STATUS_PARTY_WAIT, MISSION_STATUS_LINE_TEXT), 0u) << c.what;
        EXPECT_TRUE(HasTipLook(MISSION_STATUS_PARTY_WAIT)) << c.what;
        EXPECT_EQ(Child(MISSION_STATUS_PARTY_WAIT, MISSION_STATUS_LINE_CLOCK), 0u)
            << "no countdown, no clock";
        // Starts as true, the value the check rejects, so a read that never happened would fail.
        // The second read below starts as false for the same reason.
        bool scoreShown = true;
        Run([&] { scoreShown = FrameIsShown(FrameGetChild(m_panel, MISSION_STATUS_SCORE)); });
        EXPECT_FALSE(scoreShown) << "the score box waits for the notice to go";
    }
    // A notice without text takes the line away, and with no line left the score box shows again.
    const GmMissionStatusPartyWait gone{nullptr, 0, 0, 0};
    Send(MISSION_STATUS_UI_PARTY_WAIT, gone);
    EXPECT_EQ(Child(MISSION_STATUS_PARTY_WAIT), 0u);
    bool scoreShown = false;
    Run([&] { scoreShown = FrameIsShown(FrameGetChild(m_panel, MISSION_STATUS_SCORE)); });
    EXPECT_TRUE(scoreShown);
}

TEST_F(GmMissionStatus, ClockTextsInMinutesOrHours) {
    // 3725 s is 1 h, 2 min and 5 s and takes the hour text 31895; 59 s is below an hour and takes
    // 31896 with only minutes and seconds. The parts are padded to two digits.
    const struct {
        uint32_t seconds;
        const char* text;
        std::vector<std::string> parts;
    } cases[] = {
        {3725, "31895", {"01", "02", "05"}},
        {59, "31896", {"00", "59"}},
    };
    for (const auto& c : cases) {
        const GmMissionStatusRedirect notice{TextEncodeId(501), 0, c.seconds};
        Send(MISSION_STATUS_UI_REDIRECT, notice);
        // The tick in Send is only 16 ms, so the clock still shows the full number of seconds it
        // was given.
        const std::string got = ClockText(MISSION_STATUS_REDIRECT);
        EXPECT_NE(got.find(c.text), std::string::npos) << got;
        for (const std::string& part : c.parts)
            EXPECT_NE(got.find(part), std::string::npos) << got << " lacks " << part;
    }
}

// A countdown with button 0 flashes from 30 s left; without a countdown it
// never flashes; the countdown stops at 0.
TEST_F(GmMissionStatus, TheLastThirtySecondsFlashButtonZero) {
    // Starts one second above the limit, so the button can be seen steady before it flashes. Flag
    // 0x2 gives the line its button 0.
    const GmMissionStatusPartyWait wait{TextEncodeId(500), 0x2, 0, 31};
    Send(MISSION_STATUS_UI_PARTY_WAIT, wait);
    const FrameId steady = ButtonZero(MISSION_STATUS_PARTY_WAIT);
    ASSERT_NE(steady, 0u);
    // One timer step leaves 30.75 s, still above the limit.
    Elapse(0.25f);
    EXPECT_EQ(ButtonZero(MISSION_STATUS_PARTY_WAIT), steady) << "31 s left: steady";
    // Now 1.75 s have passed and 29.25 s are left, so the button has been replaced and its id
    // differs.
    Elapse(1.5f);
    EXPECT_NE(ButtonZero(MISSION_STATUS_PARTY_WAIT), steady) << "30 s left: flashing";
    // Far longer than what is left, so a countdown that did not stop would go below 0 here.
    Elapse(40);
    EXPECT_NE(ClockText(MISSION_STATUS_PARTY_WAIT).find("31896"), std::string::npos);
    EXPECT_EQ(ClockText(MISSION_STATUS_PARTY_WAIT), CodedToText(ConstTimeFormatDuration(0)))
        << "stops at 0";
    // A countdown of 0 in the notice means there is none, which is different from one that has run
    // down to 0, so the button must not flash.
    const GmMissionStatusPartyWait noCountdown{TextEncodeId(500), 0x2, 0, 0};
    Send(MISSION_STATUS_UI_PARTY_WAIT, noCountdown);
    const FrameId never = ButtonZero(MISSION_STATUS_PARTY_WAIT);
    // Four timer steps give the panel every chance to replace the button, and the id still has to
    // be the same.
    Elapse(1);
    EXPECT_EQ(ButtonZero(MISSION_STATUS_PARTY_WAIT), never);
}

TEST_F(GmMissionStatus, TheGameClockLineFollowsItsFlags) {
    // 65000 ms is 1 min and 5 s, so the clock text has to contain "05".
    s_ms.clockMs = 65000;
    const GmMissionStatusClock clock{0, 0, TextEncodeId(502)};
    Send(MISSION_STATUS_UI_CLOCK, clock);
    EXPECT_NE(ClockText(MISSION_STATUS_GAME_CLOCK).find("05"), std::string::npos);
    EXPECT_EQ(Child(MISSION_STATUS_GAME_CLOCK, 1), 0u) << "flag 7 clear: no enter button";
    EXPECT_FALSE(HasTipLook(MISSION_STATUS_GAME_CLOCK)) << "no tip flag: the plain look";
    // Changing the flag sends nothing by itself; the notice below makes the panel look at the host
    // again.
    s_ms.flag7 = true;
    // The 1 in the second field is what leaves the clock out; the first notice had 0 there and
    // showed it.
    const GmMissionStatusClock textOnly{0, 1, TextEncodeId(502)};
    Send(MISSION_STATUS_UI_CLOCK, textOnly);
    EXPECT_EQ(Child(MISSION_STATUS_GAME_CLOCK, MISSION_STATUS_LINE_CLOCK), 0u);
    EXPECT_NE(Child(MISSION_STATUS_GAME_CLOCK, MISSION_STATUS_LINE_TEXT), 0u);
    const FrameId enter = Child(MISSION_STATUS_GAME_CLOCK, 1);
    ASSERT_NE(enter, 0u) << "outpost, party state, flag 7: the enter button";
    Run([&] { FrameNotifyParent(enter, 7, 0, 0); });
    Tick(16);
    // One click calls the host once, and the button is disabled afterwards so that the request is
    // not repeated.
    EXPECT_EQ(s_ms.enters, 1u);
    EXPECT_FALSE(Enabled(enter));
    Run([] { FrameBroadcastMsg(FRAME_MSG_GAME + MISSION_STATUS_UI_CLOCK_REMOVED, 0, 0); });
    Tick(16);
    EXPECT_EQ(Child(MISSION_STATUS_GAME_CLOCK), 0u);
}

TEST_F(GmMissionStatus, TheTournamentWindowDisablesButtonTwo) {
    // Set before the notice is sent, so the panel learns of the open window through its query and
    // not through an open broadcast.
    s_tournamentOpen = 1;
    const GmMissionStatusPartyWait wait{TextEncodeId(500), 0x10, 4, 0};
    Send(MISSION_STATUS_UI_PARTY_WAIT, wait);
    const FrameId button = Child(MISSION_STATUS_PARTY_WAIT, 2);
    ASSERT_NE(button, 0u);
    EXPECT_FALSE(Enabled(button));
    // From here the state arrives by broadcast, with p1 as open or closed. The button follows
    // within the broadcast itself, so no tick is needed before the check.
    Run([] { FrameBroadcastMsg(FRAME_MSG_GAME + MISSION_STATUS_UI_TOURNAMENT_OPEN, 0, 0); });
    EXPECT_TRUE(Enabled(button));
    Run([] { FrameBroadcastMsg(FRAME_MSG_GAME + MISSION_STATUS_UI_TOURNAMENT_OPEN, 1, 0); });
    EXPECT_FALSE(Enabled(button));
    // Created only now, so the earlier broadcasts are not in its list.
    CBroadcastRecorder broadcasts;
    Run([&] {
        // The last broadcast left the button disabled, so the window is closed again before the
        // click.
        FrameBroadcastMsg(FRAME_MSG_GAME + MISSION_STATUS_UI_TOURNAMENT_OPEN, 0, 0);
        FrameNotifyParent(button, 7, 0, 0);
    });
    const std::vector<uint32_t> ids = broadcasts.TakeIds();
    // Searches the list instead of comparing it whole, because other broadcasts can stand beside
    // the click's own, such as the one sent just above.
    EXPECT_NE(std::find(ids.begin(), ids.end(), 0x191u), ids.end()) << "button 2 clicked";
}

// The leader line shows without a first player under text 3; flag 7 keeps
// the redirect line as it is; the end of a redirect phase brings the leader
// line back with flag 6.
TEST_F(GmMissionStatus, TheLeaderLineAndThePartyFlags) {
    const uint32_t on[1] = {1}, off[1] = {0};
    Send(MISSION_STATUS_UI_LEADER, on);
    EXPECT_NE(Child(MISSION_STATUS_REDIRECT, MISSION_STATUS_LINE_TEXT), 0u);
    Send(MISSION_STATUS_UI_LEADER, off);
    EXPECT_EQ(Child(MISSION_STATUS_REDIRECT), 0u);
    s_ms.flag7 = true;
    Send(MISSION_STATUS_UI_LEADER, on);
    // Asks the panel directly for its content as well, so the line is shown to stay away even when
    // the panel is told to update and not only on the leader notice.
    Run([&] { FrameSendMsg(m_panel, MISSION_STATUS_MSG_CONTENT, 1, 0); });
    EXPECT_EQ(Child(MISSION_STATUS_REDIRECT), 0u) << "flag 7 freezes the redirect line";
    s_ms.flag7 = false;
    s_ms.flag6 = true;
    // The redirect notice uses the same line as the leader text, and its button 1 is what tells
    // the two apart in the checks below.
    const GmMissionStatusRedirect notice{TextEncodeId(501), 1, 20};
    Send(MISSION_STATUS_UI_REDIRECT, notice);
    EXPECT_NE(Child(MISSION_STATUS_REDIRECT, 1), 0u) << "the redirect's button";
    // The end of the phase does not remove the line. With flag 6 set it goes back to the leader
    // text, which has no button 1.
    Send(MISSION_STATUS_UI_REDIRECT_PHASE, off);
    EXPECT_NE(Child(MISSION_STATUS_REDIRECT), 0u);
    EXPECT_EQ(Child(MISSION_STATUS_REDIRECT, 1), 0u) << "now the leader line";
}

// On a wide score box two lines sit side by side 10 apart around the centre.
TEST_F(GmMissionStatus, TwoLinesSitSideBySideOnAWideScoreBox) {
    // The panel finds its score box by child code, so another frame under MISSION_STATUS_SCORE
    // takes its place in the layout. The old one has to go first to free the code.
    Run([&] {
        FrameDestroy(FrameGetChild(m_panel, MISSION_STATUS_SCORE));
        FrameCreate(m_panel, 0x300, MISSION_STATUS_SCORE, MsWideScoreProc, 0, nullptr);
    });
    const GmMissionStatusRedirect notice{TextEncodeId(501), 0, 0};
    Send(MISSION_STATUS_UI_REDIRECT, notice);
    const GmMissionStatusClock clock{0, 1, TextEncodeId(502)};
    Send(MISSION_STATUS_UI_CLOCK, clock);
    float redirect[4], gameClock[4], panel[4], client[4], clip[4];
    Run([&] {
        FrameGetRects(m_panel, panel, client, clip);
        FrameGetRects(FrameGetChild(m_panel, MISSION_STATUS_REDIRECT), redirect, client, clip);
        FrameGetRects(FrameGetChild(m_panel, MISSION_STATUS_GAME_CLOCK), gameClock, client, clip);
    });
    // The gap of 10 is split evenly, so the redirect line ends 5 left of the centre and the game
    // clock starts 5 right of it.
    const float middle = (panel[0] + panel[2]) / 2;
    EXPECT_NEAR(redirect[2], middle - 5, 0.5);
    EXPECT_NEAR(gameClock[0], middle + 5, 0.5);
    EXPECT_NEAR(redirect[3], gameClock[3], 0.5) << "both against the top";
}

// All three lines on a tall score box stack from the top down in the order
// redirect, game clock, party wait, 10 apart.
TEST_F(GmMissionStatus, ThreeLinesStackInTheirOrder) {
    // Gives the ids real strings, so the three lines are laid out with actual text.
    StringFiles().PutStrings({{500, u"Waiting"}, {501, u"Moving on"}, {502, u"Clock"}});
    // The notices are sent in the reverse of the expected order, so the stacking has to come from
    // the panel and not from the order of arrival.
    const GmMissionStatusPartyWait wait{TextEncodeId(500), 0, 0, 0};
    Send(MISSION_STATUS_UI_PARTY_WAIT, wait);
    const GmMissionStatusClock clock{0, 1, TextEncodeId(502)};
    Send(MISSION_STATUS_UI_CLOCK, clock);
    const GmMissionStatusRedirect notice{TextEncodeId(501), 0, 0};
    Send(MISSION_STATUS_UI_REDIRECT, notice);
    Tick(16);
    Tick(16);
    float rects[3][4], panel[4], client[4], clip[4];
    const uint32_t order[3] = {MISSION_STATUS_REDIRECT, MISSION_STATUS_GAME_CLOCK,
                               MISSION_STATUS_PARTY_WAIT};
    Run([&] {
        FrameGetRects(m_panel, panel, client, clip);
        for (int i = 0; i < 3; ++i)
            FrameGetRects(FrameGetChild(m_panel, order[i]), rects[i], client, clip);
    });
    // Index 1 is the lower edge and index 3 the upper one, with y growing upwards. Each line's
    // upper edge therefore lies 10 under the lower edge of the line before.
    EXPECT_NEAR(rects[0][3], panel[3], 0.5) << "the redirect line at the top";
    EXPECT_NEAR(rects[1][3], rects[0][1] - 10, 0.5) << "the game clock below it";
    EXPECT_NEAR(rects[2][3], rects[1][1] - 10, 0.5) << "the party wait below that";
}

// Child 0 is the score boxes' container: empty it needs no room (the lines
// lie as before), a box makes the panel measure the container's wide cell
// layout below the lines, and removing the box gives the room back.
TEST_F(GmMissionStatus, TheScoreBoxContainerMeasuresItsBoxes) {
    StringFiles().PutStrings({{502, u"Clock"}});
    const GmMissionStatusClock clock{0, 1, TextEncodeId(502)};
    Send(MISSION_STATUS_UI_CLOCK, clock);
    // Offers no room at all, so the answer is what the content needs and not what the panel was
    // given.
    auto panelSize = [&] {
        float out[2] = {};
        Run([&] {
            const float available[2] = {0, 0};
            FrameCalcSize(m_panel, available, out);
        });
        return std::pair<float, float>(out[0], out[1]);
    };
    const auto empty = panelSize();
    // 466 is the width the panel takes once a box exists, so anything below it shows that the
    // empty container claims nothing.
    EXPECT_LT(empty.first, 466.0f) << "an empty container takes no width";
    EXPECT_LT(empty.second, 100.0f) << "an empty container takes no height";
    const std::u16string title = TextEncodeId(800), score = TextEncodeId(801);
    const MissionUiScoreFields fields{0,  0, title.c_str(), 0xFFFFFFFF, score.c_str(), 0xFF00FF00,
                                      18, 2};
    const MissionUiScoreTimer ui{0, &fields};
    // MISSION_UI_SCORE_ADDED is already a full message id and is sent as it is, while
    // FrameBroadcastWords below wants the number without FRAME_MSG_GAME.
    Run([&] { FrameBroadcastMsg(MISSION_UI_SCORE_ADDED, reinterpret_cast<uintptr_t>(&ui), 0); });
    Tick(16);
    ASSERT_NE(Child(MISSION_STATUS_SCORE, 0), 0u) << "the container made box 0";
    const auto withBox = panelSize();
    EXPECT_EQ(withBox.first, 466.0f);
    // The height grows by the container's 208 plus the gap of 10, on top of what the clock line
    // needed alone.
    EXPECT_EQ(withBox.second, empty.second + 208.0f + 10.0f);
    Tick(16);
    float line[4], box[4], client[4], clip[4];
    Run([&] {
        FrameGetRects(FrameGetChild(m_panel, MISSION_STATUS_GAME_CLOCK), line, client, clip);
        FrameGetRects(FrameGetChild(m_panel, MISSION_STATUS_SCORE), box, client, clip);
    });
    // With y growing upwards, the container's upper edge must not pass the line's lower edge.
    EXPECT_LE(box[3], line[1]) << "the boxes lie below the clock line";
    Run([&] { FrameBroadcastWords(MISSION_UI_SCORE_REMOVED - FRAME_MSG_GAME, {0u}); });
    Tick(16);
    // Both sides have to match exactly, so no gap or width may stay behind from the removed box.
    EXPECT_EQ(panelSize(), empty);
}

// A class pushed on the panel that presets the out size of every size
// request before the panel answers it.
float s_presetSize[2] = {0, 0};
// Sits on top of the panel's own class and sees each message first. On a size request it fills in
// the preset and then passes the message on, so the panel finds those values in the out size.
uint32_t MsPresetSizeProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CALC_SIZE) {
        const auto* calc = reinterpret_cast<const FrameMsgCalcSize*>(p1);
        calc->outSize[0] = s_presetSize[0];
        calc->outSize[1] = s_presetSize[1];
    }
    return FrameDefProc(hdr, p1, p2);
}

// The panel's size never drops below the out size the request comes
// preset with, and the available size does not stretch it.
TEST_F(GmMissionStatus, TheSizeIsNeverBelowThePresetSize) {
    uint32_t presetClass = 0;
    Run([&] {
        FrameDestroy(FrameGetChild(m_panel, MISSION_STATUS_SCORE));
        FrameCreate(m_panel, 0x300, MISSION_STATUS_SCORE, MsWideScoreProc, 0, nullptr);
        // The id is kept because the class has to be popped again at the end of the test.
        presetClass = FramePushClass(m_panel, MsPresetSizeProc, 0);
    });
    Tick(16);
    struct Case {
        float available[2];
        float preset[2];
        float expected[2];
    };
    // The score box alone: 200 x 40 plus the 10 below it.
    const Case cases[] = {
        {{0, 0}, {0, 0}, {200, 50}},        {{600, 400}, {0, 0}, {200, 50}},
        {{600, 400}, {500, 20}, {500, 50}}, {{600, 400}, {100, 80}, {200, 80}},
        {{0, 0}, {300, 300}, {300, 300}},
    };
    for (const Case& c : cases) {
        float out[2] = {};
        Run([&] {
            // The presets travel through a global because the pushed class has no other way to
            // learn the current case.
            s_presetSize[0] = c.preset[0];
            s_presetSize[1] = c.preset[1];
            FrameCalcSize(m_panel, c.available, out);
        });
        EXPECT_EQ(out[0], c.expected[0]) << c.preset[0] << " x " << c.preset[1];
        EXPECT_EQ(out[1], c.expected[1]) << c.preset[0] << " x " << c.preset[1];
    }
    Run([&] { FramePopClass(m_panel, presetClass); });
}

// The panel's own timer 0 fades the score box and the game clock line in
// from 0 over 0.25 s; other lines and other timers are left alone.
TEST_F(GmMissionStatus, ItsOwnTimerFadesTheScoreBoxAndTheClockIn) {
    StringFiles().PutStrings({{501, u"Moving on"}, {502, u"Clock"}});
    const GmMissionStatusRedirect notice{TextEncodeId(501), 0, 0};
    Send(MISSION_STATUS_UI_REDIRECT, notice);
    const GmMissionStatusClock clock{0, 1, TextEncodeId(502)};
    Send(MISSION_STATUS_UI_CLOCK, clock);
    auto opacity = [&](uint32_t code) {
        float value = 0;
        Run([&] { value = FrameGetOpacity(FrameGetChild(m_panel, code)); });
        return value;
    };
    struct Case {
        uint32_t timer;
        bool fades;
    };
    // Timer 1 goes first, while both frames are still at full opacity, so any change it causes
    // would be seen. Timer 0 then starts the real fade.
    for (const Case c : {Case{1, false}, Case{0, true}}) {
        // Due after 10 ms, so the single 16 ms tick that follows is enough to fire it.
        Run([&] { FrameSetTimer(m_panel, c.timer, 0.01f); });
        Tick(16);
        for (const uint32_t code : {MISSION_STATUS_SCORE, MISSION_STATUS_GAME_CLOCK}) {
            // One tick into a fade of 0.25 s the opacity is still near 0, so 0.5 separates a fade
            // that has just begun from none without depending on the exact step.
            if (c.fades)
                EXPECT_LT(opacity(code), 0.5f) << "timer " << c.timer << " child " << code;
            else
                EXPECT_EQ(opacity(code), 1.0f) << "timer " << c.timer << " child " << code;
        }
        EXPECT_EQ(opacity(MISSION_STATUS_REDIRECT), 1.0f) << "timer " << c.timer;
        // 300 ms is longer than the whole fade, so both frames have to be back at exactly 1 before
        // the next case or the end.
        Tick(300);
        Tick(16);
        for (const uint32_t code : {MISSION_STATUS_SCORE, MISSION_STATUS_GAME_CLOCK})
            EXPECT_EQ(opacity(code), 1.0f) << "timer " << c.timer << " child " << code;
    }
}

}  // namespace

// From the server to the panel: the mission client's clock messages and its
// tournament notice, delivered on a game connection, put up and take down
// the game clock and party-wait lines with the server's texts.
TEST_F(GmMissionStatus, ServerClockAndTournamentNoticesReachThePanel) {
    CGameConn conn;
    uint32_t missionBefore = 0;
    // MISSIONS is one past the last valid id and stands for "not found". It also ends the search
    // at the first match, and the assertion below stops the test if the table holds no such map.
    uint32_t tournamentMission = MISSIONS;
    for (uint32_t m = 0; m < MISSIONS && tournamentMission == MISSIONS; ++m)
        if (ConstMissionGetClientData(m)->kind[1] == 4)
            tournamentMission = m;
    ASSERT_NE(tournamentMission, MISSIONS) << "the table holds a tournament map";
    // The messages are registered before the connection is opened with their tables, and the
    // mission client is in place before the first delivery.
    Run([&] {
        GameMsgRegisterOnce();
        MissionCliInstall();
        conn.Open(GameMsgPeerTables());
        missionBefore = MissionCliGetContext()->m_missionId;
    });
    // The connection has to report exactly one handled message each time; the tick then lets the
    // panel update before the next check.
    const auto deliver = [&](uint32_t id, const NetPeerValues& values) {
        Run([&] { EXPECT_EQ(conn.Deliver(id, values), 1u) << "message " << id; });
        Tick(16);
    };
    const auto coded = [](uint32_t id) { return CodedWords(TextEncodeId(id)); };

    // 384 puts the line up, 386 changes the text of the same line and 382 takes it down.
    deliver(384, {coded(602), 0u, 0u, 0u});
    ASSERT_NE(Child(MISSION_STATUS_GAME_CLOCK), 0u) << "a clock start shows the game clock line";
    EXPECT_EQ(ClockText(MISSION_STATUS_GAME_CLOCK, MISSION_STATUS_LINE_TEXT), "602");
    deliver(386, {coded(603), 0u});
    EXPECT_EQ(ClockText(MISSION_STATUS_GAME_CLOCK, MISSION_STATUS_LINE_TEXT), "603");
    deliver(382, {});
    EXPECT_EQ(Child(MISSION_STATUS_GAME_CLOCK), 0u);

    // With the real party client: the leader allowed to enter sees the enter
    // button in an outpost, and its click goes to the server.
    uint32_t partyFlagsBefore = 0, mapBefore = 0;
    // Saves the party flags and the map before changing them. A null host makes the panel ask the
    // real party and mission clients from here on, so the map is set to an outpost in the mission
    // client and not in s_ms.
    Run([&] {
        PartyCliInstall();
        partyFlagsBefore = PartyClient::GetContext()->flags;
        PartyClient::GetContext()->flags = 0;
        mapBefore = MissionCliGetContext()->map;
        MissionCliGetContext()->map = MISSION_MAP_OUTPOST;
        GmMissionStatusSetHost(nullptr);
    });
    // These two messages reach the real party client. Together with the outpost map they give the
    // leader the enter button on the next clock notice.
    deliver(472, {});
    deliver(458, {1u});
    deliver(384, {coded(602), 0u, 0u, 0u});
    const FrameId enter = Child(MISSION_STATUS_GAME_CLOCK, 1);
    ASSERT_NE(enter, 0u) << "leader, allowed to enter, in an outpost";
    Run([&] {
        // Takes the messages sent so far and discards them, so the list read after the click holds
        // only what the click sent.
        conn.Sent();
        FrameNotifyParent(enter, CTLBTN_NOTIFY_CLICKED, 0, 0);
    });
    Tick(16);
    std::vector<uint32_t> sent;
    Run([&] {
        for (const NetPeerMsg& msg : conn.Sent())
            sent.push_back(msg.id);
    });
    EXPECT_EQ(sent, std::vector<uint32_t>{167});
    deliver(382, {});
    Run([&] {
        GmMissionStatusSetHost(&kMsHost);
        MissionCliGetContext()->map = mapBefore;
        PartyClient::GetContext()->flags = partyFlagsBefore;
        PartyCliUninstall();
    });

    // A tournament of the tournament maps with our team waiting in it.
    Run([&] { MissionCliGetContext()->m_missionId = tournamentMission; });
    // The times are taken from the current clock, with one of them 60 s ahead, so the record does
    // not depend on the date the test runs.
    Run([&] {
        const uint32_t now = TimeGetSeconds();
        EXPECT_EQ(conn.Deliver(369, {1u, 1u, 504u, 0u, now, 0u, 0u, now + 60, 0u, 0u, 0u, 0u,
                                     0u, 0u, 0u,   0u, 0u,  0u, 0u, 0u,       0u, 0u, 1u}),
                  1u);
    });
    // Only the third value differs between this message and 375 below: 4 puts up the line with its
    // enter button, 2 takes it away.
    deliver(373, {1u, 5u, 4u, std::u16string(u"Blue")});
    ASSERT_NE(Child(MISSION_STATUS_PARTY_WAIT), 0u) << "the notice shows the party-wait line";
    EXPECT_NE(ClockText(MISSION_STATUS_PARTY_WAIT, MISSION_STATUS_LINE_TEXT).find("59884"),
              std::string::npos);
    EXPECT_NE(Child(MISSION_STATUS_PARTY_WAIT, 1), 0u) << "severity 4: the enter button";
    deliver(375, {1u, 5u, 2u, std::u16string(u"Blue")});
    EXPECT_EQ(Child(MISSION_STATUS_PARTY_WAIT), 0u) << "the notice taken back removes the line";

    deliver(370, {1u});
    // The mission id is put back while the client's context is still installed, and the connection
    // closes before the client that handles its messages goes.
    Run([&] {
        MissionCliGetContext()->m_missionId = missionBefore;
        conn.Close();
        MissionCliUninstall();
    });
}
