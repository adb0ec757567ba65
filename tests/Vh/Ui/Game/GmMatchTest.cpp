// The match team introduction on the frame harness, fed by the mission
// client's team table: which matches show it, the cards' order, times and
// places on the ring, their standing texts, and the display's end with its
// last card.
#include "Vh/Ui/Game/GmMatch.h"

#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameDraw.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Mission/Cli/MissionCliContext.h"
#include "Vh/Mission/Cli/MissionState.h"
#include "Vh/Mission/MissionCli.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Mission/MissionRecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr uint32_t MATCH_TEST_MISSION = 300;
constexpr float MATCH_TEST_W = 1000, MATCH_TEST_H = 700;

class GmMatchFrame : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        TestFont();
        Run([this] {
            MissionCliInstall();
            MissionCliContext* context = MissionCliGetContext();
            m_mapBefore = context->map;
            m_missionBefore = context->m_missionId;
            context->map = MISSION_MAP_GAME;
            context->m_missionId = MATCH_TEST_MISSION;
            m_view = FrameCreate(0, 0, 7, FrameDefProc, 0, u"View");
            const float offset[2] = {0, 0}, size[2] = {MATCH_TEST_W, MATCH_TEST_H};
            FrameSetRect(m_view, offset, size);
        });
        Type(3);
    }
    void TearDown() override {
        Run([this] {
            FrameDestroy(m_view);
            MissionCliContext* context = MissionCliGetContext();
            MsnTeamClear(context->teams);
            context->map = m_mapBefore;
            context->m_missionId = m_missionBefore;
            MissionCliUninstall();
            ConstMissionSetTestRow(MATCH_TEST_MISSION, nullptr);
        });
        Tick(0);
        CFrameHarness::TearDown();
        CGameThread::Stop();
    }
    void Type(uint32_t type) {
        Run([type] {
            ConstMission row = *ConstMissionGetClientData(MATCH_TEST_MISSION);
            row.kind[1] = type;
            ConstMissionSetTestRow(MATCH_TEST_MISSION, &row);
        });
    }
    // A team of one guild party with a rating and a rank (0: none).
    void Team(uint32_t party, uint32_t token, uint32_t rating, uint32_t rank = 0) {
        Run([&] {
            MsnTeam* teams = MissionCliGetContext()->teams;
            MsnTeamRecv(teams, MissionRecord(429, {party, token, TEAM_PARTY_FLAG_GUILD, 2u, 1u,
                                                   std::u16string(u"Team")})
                                   .data());
            MsnTeamRecv(teams, MissionRecord(430, {party, 1u, 2u, 3u, 4u, 5u, 6u, 7u, rating, rank,
                                                   std::u16string(u"Guild"), std::u16string(u"GD")})
                                   .data());
        });
    }
    void Create() {
        Run([this] { GmMatchCreate(m_view); });
        Tick(16);
    }
    FrameId Display() {
        FrameId display = 0;
        Run([&] { display = FrameGetChild(m_view, 0); });
        return display;
    }
    FrameId Card(uint32_t token) {
        FrameId card = 0;
        Run([&] {
            const FrameId display = FrameGetChild(m_view, 0);
            card = display ? FrameGetChild(display, token) : 0;
        });
        return card;
    }
    // Cards in child order.
    std::vector<uint32_t> Order() {
        std::vector<uint32_t> out;
        Run([&] {
            const FrameId display = FrameGetChild(m_view, 0);
            for (FrameId card = display ? FrameGetFirstChild(display) : 0; card;
                 card = FrameGetNextSibling(card))
                out.push_back(FrameGetChildCode(card));
        });
        return out;
    }
    float Opacity(uint32_t token) {
        float opacity = -1;
        Run([&] {
            const FrameId display = FrameGetChild(m_view, 0);
            const FrameId card = display ? FrameGetChild(display, token) : 0;
            opacity = card ? FrameGetOpacity(card) : -1;
        });
        return opacity;
    }
    // The card's centre against the view.
    std::pair<float, float> Centre(uint32_t token) {
        std::pair<float, float> out{-1, -1};
        Run([&] {
            const FrameId display = FrameGetChild(m_view, 0);
            const FrameId card = display ? FrameGetChild(display, token) : 0;
            if (!card)
                return;
            float rect[4], view[4];
            FrameGetRects(card, rect, nullptr, nullptr);
            FrameGetRects(m_view, view, nullptr, nullptr);
            out = {(rect[0] + rect[2]) / 2 - view[0], (rect[1] + rect[3]) / 2 - view[1]};
        });
        return out;
    }
    std::string Standing(uint32_t token) {
        std::string out;
        Run([&] {
            const FrameId display = FrameGetChild(m_view, 0);
            const FrameId card = display ? FrameGetChild(display, token) : 0;
            const FrameId text = card ? FrameGetChild(card, GM_MATCH_CHILD_STANDING) : 0;
            std::u16string coded;
            if (text)
                FrameSendMsg(text, CTLTEXT_MSG_GET_CODED, 0, reinterpret_cast<uintptr_t>(&coded));
            out = CodedToText(coded.c_str());
        });
        return out;
    }
    void Pass(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += 100)
            Tick(100);
    }

    FrameId m_view = 0;
    uint32_t m_mapBefore = 0;
    uint32_t m_missionBefore = 0;
};

// Only a game map of mission types 3, 12 or 16 with more than one team shows
// the introduction.
TEST_F(GmMatchFrame, OnlyMatchesOfSeveralTeamsAreIntroduced) {
    Team(1, 10, 0);
    Create();
    EXPECT_FALSE(Display());
    Team(2, 20, 0);
    Type(5);
    Create();
    EXPECT_FALSE(Display());
    Type(12);
    Run([] { MissionCliGetContext()->map = MISSION_MAP_OUTPOST; });
    Create();
    EXPECT_FALSE(Display());
    Run([] { MissionCliGetContext()->map = MISSION_MAP_GAME; });
    Create();
    EXPECT_TRUE(Display());
}

// Two teams (one of two parties, a card for the team): the rated one
// first, above the centre, the other below it; both appear together 2 s
// after creation, stay, fade out and take the display with them.
TEST_F(GmMatchFrame, TwoTeamsFaceEachOtherAndLeaveTogether) {
    Team(1, 10, 0);
    Team(2, 20, 1500, 3);
    Team(3, 20, 0);
    Create();
    EXPECT_EQ(Order(), (std::vector<uint32_t>{20, 10}));
    EXPECT_EQ(Centre(20), std::make_pair(MATCH_TEST_W / 2, MATCH_TEST_H / 2 + 100));
    EXPECT_EQ(Centre(10), std::make_pair(MATCH_TEST_W / 2, MATCH_TEST_H / 2 - 100));
    Pass(1900);
    EXPECT_FLOAT_EQ(Opacity(10), 0.0f);
    EXPECT_FLOAT_EQ(Opacity(20), 0.0f);
    Pass(200);
    EXPECT_GT(Opacity(10), 0.0f);
    EXPECT_GT(Opacity(20), 0.0f);
    Pass(1000);
    EXPECT_FLOAT_EQ(Opacity(10), 1.0f);
    Pass(8800);
    EXPECT_FLOAT_EQ(Opacity(20), 1.0f);
    Pass(800);
    EXPECT_FALSE(Card(10));
    EXPECT_FALSE(Card(20));
    Tick(16);
    EXPECT_FALSE(Display());
}

// Six teams appear at 2.0, 2.2, ... 3.0 s on a ring of radius 240, 60
// degrees apart clockwise from the top.
TEST_F(GmMatchFrame, SixTeamsAppearInTurnOnTheRing) {
    for (uint32_t i = 0; i < 6; ++i)
        Team(i + 1, 10 * (i + 1), 100 * (i + 1));
    Create();
    ASSERT_EQ(Order(), (std::vector<uint32_t>{10, 20, 30, 40, 50, 60}));
    for (uint32_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        const double angle = 3.14159265358979 / 3 * i;
        const std::pair<float, float> centre = Centre(10 * (i + 1));
        EXPECT_NEAR(centre.first, MATCH_TEST_W / 2 + 240 * std::sin(angle), 0.01);
        EXPECT_NEAR(centre.second, MATCH_TEST_H / 2 + 240 * std::cos(angle), 0.01);
    }
    Pass(1900);
    for (uint32_t i = 0; i < 6; ++i) {
        Pass(200);
        SCOPED_TRACE(i);
        EXPECT_GT(Opacity(10 * (i + 1)), 0.0f);
        if (i < 5) {
            EXPECT_FLOAT_EQ(Opacity(10 * (i + 2)), 0.0f);
        }
    }
}

// The standing: text 531 (61746 in mission type 16) with the rating text
// and the rank; without a rating text 537, without a rank 1000.
TEST_F(GmMatchFrame, TheStandingShowsRatingAndRank) {
    Team(1, 10, 1500, 3);
    Team(2, 20, 0, 0);
    Create();
    EXPECT_EQ(Standing(10), "531(10=[4(1=1500)],1=3)");
    EXPECT_EQ(Standing(20), "531(10=[537],1=1000)");
    Run([this] { FrameDestroy(FrameGetChild(m_view, 0)); });
    Type(16);
    Create();
    EXPECT_EQ(Standing(10), "61746(10=[4(1=1500)],1=3)");
}

// A card whose team has no party (the server's tokens) stays empty and is
// logged; it still comes and goes with the others.
TEST_F(GmMatchFrame, ATeamWithoutAPartyGetsAnEmptyCard) {
    Team(1, 10, 0);
    CLogCapture log;
    Run([this] {
        const uint32_t tokens[2] = {10, 99};
        const GmMatchTeams teams{tokens, 2};
        FrameCreate(m_view, GM_MATCH_DISPLAY_STYLES, 0, GmMatchProc,
                    reinterpret_cast<uintptr_t>(&teams), nullptr);
    });
    const FrameId card = Card(99);
    ASSERT_TRUE(card);
    Run([&] { EXPECT_FALSE(FrameGetFirstChild(card)); });
    size_t lines = 0;
    for (const std::u16string& line : log.DrainText())
        lines += line.find(u"team 99 has no party") != std::u16string::npos;
    EXPECT_EQ(lines, 1u);
    Pass(14000);
    EXPECT_FALSE(Display());
}

}  // namespace
