// Morale, the observer's team ranking on the server world's clock, and the
// score series: values, the ranking's distances and period, and the
// refusal of score messages whose counts do not match.
#include "tests/Vh/Char/Cli/CharCliTestUtil.h"

#include "Vh/Char/Cli/CharScore.h"

inline std::ostream& operator<<(std::ostream& out, const CharUiMorale& p) {
    return out << "{" << p.agent << ", " << p.value << "}";
}

// The ranking as its team tokens.
struct UiRanking {
    std::vector<uint32_t> teams;
    explicit UiRanking(const CharUiObserverRanking& p)
        : teams(p.teamTokens, p.teamTokens + p.count) {}
};
inline std::ostream& operator<<(std::ostream& out, const UiRanking& p) {
    out << "{";
    for (size_t i = 0; i < p.teams.size(); ++i)
        out << (i ? " " : "") << std::hex << p.teams[i] << std::dec;
    return out << "}";
}

namespace {

using Strings = std::vector<std::string>;

class CharScore : public CCharCliFixture {
protected:
    void SetUp() override {
        CCharCliFixture::SetUp();
        m_ui.Typed<CharUiMorale>(CHAR_UI_MORALE);
        m_ui.Typed<CharUiObserverRanking, UiRanking>(CHAR_UI_OBSERVER_RANKING);
    }
    // Player n's character on agent 20 + n of the team at (x, 0).
    void Player(uint32_t n, uint32_t team, float x) {
        Send({89, {n, 20 + n, 0u, 0u, 0u, 0u, std::u16string(u"P")}});
        CreateChar(20 + n, CHAR_CLASS_PLAYER_BASE + n, team, x, 0.0f);
    }
    static NetPeerMsg Values(std::vector<uint32_t> values) {
        return {191, {NetPeerWordArray(values)}};
    }
    std::vector<int32_t> Column(uint32_t side, uint32_t column) {
        TArray<int32_t> out{8};
        CharCliScoreGetColumn(side, column, &out);
        return std::vector<int32_t>(out.begin(), out.end());
    }
};

TEST_F(CharScore, MoraleByAgent) {
    Send({156, {7u, uint32_t(-5)}});
    Send({156, {7u, 10u}});
    EXPECT_EQ(CharCliMoraleGet(7), 10);
    EXPECT_EQ(CharCliMoraleGet(8), 0);
    EXPECT_EQ(m_ui.TakeText(), (Strings{"0x47 {7, -5}", "0x47 {7, 10}"}));
    CharCliContextReset();
    EXPECT_EQ(CharCliMoraleGet(7), 0);
}

// Team 0xa holds the observed agent (100), 0xb one agent at 1200 units (1),
// 0xc one at 1500 (0.5) and one at 2500 (0.25), 0xd two at 2500: a distance
// rule off by one band reorders them.
TEST_F(CharScore, ObserverRanksTeamsByInterestEveryPeriod) {
    Player(1, 0xa, 3000.0f);
    Player(2, 0xb, 4200.0f);
    Player(3, 0xc, 4500.0f);
    Player(4, 0xc, 500.0f);
    Player(5, 0xd, 5500.0f);
    Player(6, 0xd, 500.0f);
    m_ui.TakeText();
    m_av.Take();

    Send({172, {21u, 0u}});
    EXPECT_EQ(m_ui.TakeText(), Strings{"0x10e {a b c d}"});
    EXPECT_EQ(m_av.Take(), Strings{"SetFocusAgent 21"});

    // The manual target counts like the observed agent: 0xd leads.
    m_av.manualTarget = 26;
    Run(CHAR_OBSERVER_PERIOD_MS - 50);
    EXPECT_TRUE(m_ui.TakeText().empty()) << "not before the period";
    Run(50);
    EXPECT_EQ(m_ui.TakeText(), Strings{"0x10e {d a b c}"});
    Run(CHAR_OBSERVER_PERIOD_MS);
    EXPECT_EQ(m_ui.TakeText(), Strings{"0x10e {d a b c}"});

    // The observed agent goes: the ranking stops.
    Send({33, {21u}});
    Run(2 * CHAR_OBSERVER_PERIOD_MS);
    EXPECT_TRUE(m_ui.TakeText().empty());
}

TEST_F(CharScore, ObservingAMarkerClearsTheTarget) {
    Player(1, 0xa, 0.0f);
    m_av.Take();
    Send({172, {21u, 1u}});
    EXPECT_EQ(m_av.Take(), (Strings{"SetFocusAgent 21", "SelectSetTarget 21"}));
    m_ui.TakeText();
    CLogCapture log;
    Send({173, {4u, 0u}});
    EXPECT_EQ(m_av.Take(), (Strings{"SetFocusMarker 4", "SelectSetTarget 0"}));
    EXPECT_EQ(log.Drain().size(), 1u) << "a marker the client does not know is logged";
    Run(2 * CHAR_OBSERVER_PERIOD_MS);
    EXPECT_TRUE(m_ui.TakeText().empty()) << "without a centre nothing is ranked";
}

TEST_F(CharScore, SeriesFromSidesAndSlices) {
    // Side mask 0b101, two slices: 6 values for side 0, then 6 for side 2.
    Send(Values({1, 2, 3, 4, 5, 6}));
    Send(Values({7, 8, 9, 10, 11, 12}));
    Send({193, {2u, 0b101u}});
    EXPECT_EQ(m_ui.TakeText(), Strings{"0x15e"});
    EXPECT_EQ(Column(0, 0), (std::vector<int32_t>{1, 4}));
    EXPECT_EQ(Column(2, 2), (std::vector<int32_t>{9, 12}));
    EXPECT_TRUE(Column(1, 0).empty());
    uint32_t cursor = 0;
    EXPECT_EQ(CharCliScoreEnum(&cursor), 0u);
    EXPECT_EQ(cursor, 1u) << "side 0 answers 0 with the cursor moved";
    EXPECT_EQ(CharCliScoreEnum(&cursor), 2u) << "side 1 has no samples";
    EXPECT_EQ(CharCliScoreEnum(&cursor), 0u);
    EXPECT_EQ(cursor, CharCliScoreSeriesCount());

    // A slice for side 1 only: its series grows to three samples, zeros first.
    Send(Values({20, 21, uint32_t(-22)}));
    Send({194, {2u, 0b10u}});
    ASSERT_EQ(m_ui.Calls().size(), 1u);
    EXPECT_EQ(*reinterpret_cast<const uint32_t*>(m_ui.Calls()[0].p1), 3u)
        << "read during the broadcast";
    m_ui.TakeText();
    EXPECT_EQ(Column(1, 2), (std::vector<int32_t>{0, 0, -22}));
    EXPECT_EQ(CharCliScoreSliceCount(), 3u);

    CharCliContextReset();
    EXPECT_EQ(Column(1, 2).size(), 3u) << "the series stay with the character";

    // No slices at all empties the sides named.
    Send({193, {0u, 0b1u}});
    EXPECT_TRUE(Column(0, 0).empty());
    EXPECT_EQ(CharCliScoreSliceCount(), 0u);
}

// Score data that does not match what the message says is refused whole,
// and the accumulated values are dropped with it.
TEST_F(CharScore, RefusesScoresThatDoNotMatch) {
    Send(Values({1, 2, 3}));
    Send({193, {1u, 0b1u}});
    m_ui.TakeText();
    struct Case {
        std::vector<NetPeerMsg> msgs;
        const char16_t* reason;
    };
    const Case cases[] = {
        {{Values({1, 2, 3}), {193, {2u, 0b1u}}}, u"score values do not match"},
        {{Values({1, 2, 3}), {193, {1u, 0b11u}}}, u"score values do not match"},
        {{{193, {CHAR_SCORE_SLICE_LIMIT + 1, 0u}}}, u"too many time slices"},
        {{Values({1, 2, 3}), {194, {3u, 0b1u}}}, u"time slice out of order"},
        {{Values({1, 2}), {194, {1u, 0b1u}}}, u"score values do not match"},
        {{{194, {1u, 0b1u}}}, u"score values do not match"},
    };
    for (const Case& c : cases) {
        CLogCapture log;
        for (const NetPeerMsg& msg : c.msgs)
            Send(msg);
        const auto lines = log.Drain();
        ASSERT_EQ(lines.size(), 1u) << c.msgs.back().id;
        EXPECT_NE(lines[0].second.find(c.reason), std::u16string::npos);
    }
    EXPECT_TRUE(m_ui.TakeText().empty());
    EXPECT_EQ(Column(0, 0), std::vector<int32_t>{1});
    EXPECT_EQ(CharCliScoreSliceCount(), 1u);

    // The accumulated values are capped.
    const std::vector<uint32_t> full(64, 9);
    for (uint32_t sent = 0; sent < CHAR_SCORE_ACCUM_LIMIT; sent += 64)
        Send(Values(full));
    CLogCapture log;
    Send(Values({1}));
    EXPECT_EQ(log.Drain().size(), 1u);
    Send(Values({4, 5, 6}));
    Send({194, {1u, 0b1u}});
    EXPECT_EQ(Column(0, 0), (std::vector<int32_t>{1, 4})) << "the capped list was dropped";
}

}  // namespace
