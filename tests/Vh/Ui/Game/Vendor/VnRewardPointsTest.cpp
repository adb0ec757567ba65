// The reward points line in both roles, with the points coming from the
// character client's statistics as the scripted connection sends them.
#include "Vh/Ui/Game/Vendor/VnRewardPoints.h"

#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/Frame.h"
#include "Vh/Char/Cli/CharEvent.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Ui/VnMerchantFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// Points feeds the character client, Make creates a line, Price fills it, and Line and Payable
// read back what it shows and answers. All frame and connection work runs inside InWorld, so
// results leave the lambdas through captured locals.
class VnRewardPointsTest : public CVnMerchantFixture {
protected:
    // Message 233 carries the whole statistics array, so each call also sets every other statistic
    // to 0.
    void Points(uint32_t points) {
        InWorld([&] {
            std::vector<uint32_t> stats(CHAR_STATS, 0);
            stats[VN_REWARD_POINTS_STAT] = points;
            Send(233, NetPeerValues(stats.begin(), stats.end()));
        });
    }
    // The styles choose the role: with VN_REWARD_POINTS_STYLE_SHOW_POINTS_AVAIL the line shows the
    // player's points, without it a price. Lines that live under m_parent together get different
    // codes, as 1 and 2 in the first test.
    FrameId Make(uint32_t styles, uint32_t code) {
        FrameId line = 0;
        InWorld(
            [&] { line = FrameCreate(m_parent, styles, code, VnRewardPointsProc, 0, nullptr); });
        return line;
    }
    // The text written out and its colour.
    std::pair<std::string, uint32_t> Line(FrameId line) {
        std::pair<std::string, uint32_t> out;
        InWorld([&] {
            const FrameId text = FrameGetChild(line, VN_REWARD_POINTS_CHILD_TEXT);
            std::u16string coded;
            FrameSendMsg(text, CTLTEXT_MSG_GET_CODED, 0, reinterpret_cast<uintptr_t>(&coded));
            out = {CodedToText(coded.c_str()), CtlTextGetColor(text)};
        });
        return out;
    }
    bool Payable(FrameId price) {
        // Starts as true, so a false result can only come from the line's own answer.
        bool payable = true;
        InWorld([&] {
            FrameSendMsg(price, VN_REWARD_POINTS_MSG_CAN_AFFORD, 0,
                         reinterpret_cast<uintptr_t>(&payable));
        });
        return payable;
    }
    // The type picks the text and the value fills its number: type 2 with 3000 reads 1081(1=3000).
    void Price(FrameId price, uint32_t type, uint32_t value) {
        InWorld([&] {
            FrameSendMsg(price, VN_REWARD_POINTS_MSG_SET_UNLOCK_TYPE, type, 0);
            FrameSendMsg(price, VN_REWARD_POINTS_MSG_SET_PRICE, value, 0);
        });
    }
};

constexpr uint32_t kRpColored = VN_REWARD_POINTS_STYLE_COLOR;
constexpr uint32_t kRpRed = VN_REWARD_POINTS_COLOR_SHORT, kRpPlain = VN_REWARD_POINTS_COLOR;

TEST_F(VnRewardPointsTest, APriceIsPayableUpToThePointsAndTextByUnlockType) {
    Points(1000);
    const FrameId price = Make(kRpColored, 1);
    EXPECT_EQ(Line(price), std::make_pair(std::string("3"), kRpRed)) << "no price yet";
    EXPECT_FALSE(Payable(price));
    struct Row {
        uint32_t type, value;
        std::string text;
        bool payable;
    };
    // With 1000 points the limit is inclusive: 1000 is payable and 1001 is not. Types 0 and 1
    // share text 1075, types 2 and 3 share 1081. A price of 0 is payable, but
    // VN_REWARD_POINTS_NO_PRICE with the same 0 is not and falls back to text 3.
    const Row rows[] = {
        {0, 1000, "1075(1=1000)", true},  // exactly the points
        {1, 1001, "1075(1=1001)", false}, {2, 3000, "1081(1=3000)", false},
        {3, 0, "1081(1=0)", true},        {VN_REWARD_POINTS_NO_PRICE, 0, "3", false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        Price(price, row.type, row.value);
        EXPECT_EQ(Line(price), std::make_pair(row.text, row.payable ? kRpPlain : kRpRed));
        EXPECT_EQ(Payable(price), row.payable);
    }
    // Points arriving recolour a price that now can be paid.
    Price(price, 2, 3000);
    Points(3000);
    EXPECT_EQ(Line(price).second, kRpPlain);
    EXPECT_TRUE(Payable(price));
    // Without the colour style the line never turns red.
    const FrameId plain = Make(0, 2);
    Price(plain, 2, 5000);
    EXPECT_EQ(Line(plain), std::make_pair(std::string("1081(1=5000)"), kRpPlain));
}

TEST_F(VnRewardPointsTest, ThePointsLineFollowsStatisticElevenAndIsRedAtZero) {
    Points(40);
    const FrameId points = Make(kRpColored | VN_REWARD_POINTS_STYLE_SHOW_POINTS_AVAIL, 1);
    EXPECT_EQ(Line(points), std::make_pair(std::string("1070(1=40)"), kRpPlain));
    Points(0);
    EXPECT_EQ(Line(points), std::make_pair(std::string("1070(1=0)"), kRpRed));
    // Points earned in play arrive as a change of the statistic.
    InWorld([&] { Send(238, NetPeerValues{VN_REWARD_POINTS_STAT, 250}); });
    // Message 238 changes one statistic instead of replacing the array, and gets a tick before the
    // line is read.
    Tick(16);
    EXPECT_EQ(Line(points), std::make_pair(std::string("1070(1=250)"), kRpPlain));
}

}  // namespace
