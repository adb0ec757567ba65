// The party helpers on the real party client fed as the server feeds it:
// the party type order and texts, packed hero ids and their assertions,
// member counts, who may be removed, the change messages, and the requests
// that removing a selection sends.
#include "Vh/Ui/Game/Party/PtUtil.h"

#include "Base/Rtl/Log.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Mission/MissionFake.h"
#include "tests/TestUtil/Ui/GmPartyFeed.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// The fixture gives this id to the mission and the tests put it in the own party, so "own" entries
// and heroes are those carrying 11.
constexpr uint32_t PT_UTIL_LOCAL_PLAYER = 11;

class PtUtilTest : public ::testing::Test {
protected:
    void SetUp() override {
        // One test counts error lines exactly, so throttling left over from an earlier test must
        // not swallow a line here.
        LogThrottleClear();
        m_mission.playerId = PT_UTIL_LOCAL_PLAYER;
        m_feed = std::make_unique<CGmPartyFeed>();
    }
    void TearDown() override {
        // The feed goes first, while the mission fake it was created under still exists.
        m_feed.reset();
    }

    CMissionFake m_mission;
    std::unique_ptr<CGmPartyFeed> m_feed;
};

TEST(PtUtil, PartyTypesInOrderAndTheirTexts) {
    // The index is the position and the value the type, so position 2 gives type 0 and position 3
    // gives type 4. The repeated 5 is position 6, one past the six distinct types, which falls
    // back to the last one.
    const uint32_t order[] = {1, 2, 0, 4, 3, 5, 5};
    for (uint32_t i = 0; i < std::size(order); ++i)
        EXPECT_EQ(PtUtilGetPartyTypeByOrder(i), order[i]) << i;
    EXPECT_EQ(PtUtilGetPartyTypeByOrder(UINT32_MAX), 5u);
    // Indexed by the party type itself, not by its position. Category 6 lies past the last type
    // and shares the text of category 5.
    const uint32_t texts[] = {57782, 57784, 57785, 57786, 57833, 100298, 100298};
    for (uint32_t category = 0; category < std::size(texts); ++category)
        EXPECT_EQ(PtUtilGetPartyTypeTextId(category), texts[category]) << category;
}

TEST(PtUtil, HeroIdsPackAndSplit) {
    // The player id takes the high 16 bits and the agent id the low 16. 0xFFFE is the largest part
    // accepted, since 0xFFFF already asserts.
    const uint32_t packed = PtUtilPackHeroId(0x1234, 0xFFFE);
    EXPECT_EQ(packed, 0x1234FFFEu);
    uint32_t player = 0, agent = 0;
    PtSplitWord(packed, &player, &agent);
    EXPECT_EQ(player, 0x1234u);
    EXPECT_EQ(agent, 0xFFFEu);
    PtSplitWord(packed, nullptr, &agent);  // either output may be absent
    PtSplitWord(packed, &player, nullptr);
}

TEST(PtUtilDeathTest, HeroIdPartsMustFitSixteenBits) {
    // The other part is a valid 1 in both calls, so the matched text shows which part was refused.
    EXPECT_DEATH(PtUtilPackHeroId(0xFFFF, 1), Literal("playerId < 0xFFFF"));
    EXPECT_DEATH(PtUtilPackHeroId(1, 0xFFFF), Literal("heroAgentId < 0xFFFF"));
}

TEST(PtUtil, PartyChangeMessages) {
    for (uint32_t n = 0x100; n < 0x140; ++n) {
        // Eight of the 64 numbers swept are changes. Neighbours such as 0x11a and 0x120 must stay
        // out, which pins both ends of the range.
        const bool change = (n >= 0x11b && n <= 0x11f) || n == 0x123 || n == 0x128 || n == 0x132;
        EXPECT_EQ(PtUtilIsPartyChangeMsg(FRAME_MSG_GAME + n), change) << std::hex << n;
    }
    EXPECT_FALSE(PtUtilIsPartyChangeMsg(0x11b)) << "the frame message id, not N";
}

TEST_F(PtUtilTest, MemberCounts) {
    EXPECT_EQ(PtUtilGetMemberCount(0), 0u) << "no party at all";
    EXPECT_EQ(PtUtilGetPartySize(0), 0u);
    // The party exists but has no members, a different path from having no party, and both must
    // count 0.
    m_feed->Build(2, {}, true);
    EXPECT_EQ(PtUtilGetMemberCount(0), 0u) << "a party of 0 members";
    EXPECT_EQ(PtUtilGetPartySize(0), 0u);
    m_feed->Build(3, {PT_UTIL_LOCAL_PLAYER, 12}, true);
    // A hero of the local player, agent 301, joins party 3; the next message adds henchman 401.
    m_feed->Send(450, {3, PT_UTIL_LOCAL_PLAYER, 301, 4, 0});
    m_feed->Send(447, {3, 401, std::u16string(u"Mhenlo"), 0, 0});
    m_feed->Send(475, {3, 2});  // the reserved count
    // Two players, a hero, a henchman and two reserved places make 6, while the party size below
    // is 5. The two helpers are therefore not interchangeable.
    EXPECT_EQ(PtUtilGetMemberCount(0), 2u + 1 + 1 + 2);
    EXPECT_EQ(PtUtilGetPartySize(0), 2u + 1 + 2);
    EXPECT_EQ(PtUtilGetMemberCount(0), PtUtilGetMemberCount(3)) << "0 names the own party";
}

struct RemoveCase {
    const char* name;
    // The middle value is 0 when nothing is selected and 1 in the other cases. The last value is
    // the id, which for a hero is the packed owner and agent.
    PartySelection selection;
    bool leader;
    bool canRemove;
};

TEST_F(PtUtilTest, WhoMayBeRemoved) {
    // Leadership decides for other players and henchmen, ownership for heroes: the local player's
    // hero can go without leading, and player 12's hero stays even for the leader. The own player
    // entry is refused.
    const RemoveCase cases[] = {
        {"nothing selected", {MEMBER_TYPE_PLAYER, 0, 0}, true, false},
        {"own player entry while leading",
         {MEMBER_TYPE_PLAYER, 1, PT_UTIL_LOCAL_PLAYER},
         true,
         false},
        {"another player while leading", {MEMBER_TYPE_PLAYER, 1, 12}, true, true},
        {"another player, not leading", {MEMBER_TYPE_PLAYER, 1, 12}, false, false},
        {"own hero, not leading",
         {MEMBER_TYPE_HERO, 1, PtUtilPackHeroId(PT_UTIL_LOCAL_PLAYER, 301)},
         false,
         true},
        {"another's hero while leading",
         {MEMBER_TYPE_HERO, 1, PtUtilPackHeroId(12, 302)},
         true,
         false},
        {"henchman while leading", {MEMBER_TYPE_HENCHMAN, 1, 401}, true, true},
        {"henchman, not leading", {MEMBER_TYPE_HENCHMAN, 1, 401}, false, false},
    };
    for (const RemoveCase& c : cases) {
        // Party 3 is built again for each case so that the leader flag is the case's own. No hero
        // or henchman is added, so the answer rests on the selection and the leadership.
        m_feed->Build(3, {PT_UTIL_LOCAL_PLAYER, 12}, true, c.leader);
        EXPECT_EQ(PtUtilCanRemove(c.selection), c.canRemove) << c.name;
    }
}

TEST_F(PtUtilTest, RemovingASelectionSendsItsRequest) {
    m_feed->Build(3, {PT_UTIL_LOCAL_PLAYER, 12}, true);
    m_feed->Build(9, {20});
    m_feed->Send(452, {9});  // the own party invited party 9
    // Called to empty the record of sent requests, so the checks below see only what the removals
    // send.
    m_feed->SentIds();
    EXPECT_FALSE(PtUtilRemoveSelection({MEMBER_TYPE_PLAYER, 0, 0}));
    EXPECT_FALSE(PtUtilRemoveSelection({MEMBER_TYPE_INVITE_IN, 1, 9})) << "not a removal";
    EXPECT_TRUE(m_feed->SentIds().empty());
    EXPECT_TRUE(PtUtilRemoveSelection({MEMBER_TYPE_PLAYER, 1, 12}));
    EXPECT_TRUE(PtUtilRemoveSelection({MEMBER_TYPE_HENCHMAN, 1, 401}));
    EXPECT_TRUE(PtUtilRemoveSelection({MEMBER_TYPE_INVITE_OUT, 1, 9}));
    // The ids stand in call order: 169 for the player, 168 for the henchman, 157 for withdrawing
    // the invitation to party 9.
    EXPECT_EQ(m_feed->SentIds(), (std::vector<uint32_t>{169, 168, 157}));
}

TEST_F(PtUtilTest, InvitedPlayersAreKnown) {
    m_feed->Build(3, {PT_UTIL_LOCAL_PLAYER}, true);
    m_feed->Build(9, {20, 21});
    EXPECT_FALSE(PartyCliIsPlayerInvited(21));
    m_feed->Send(452, {9});
    // The invitation names party 9, yet its second member is found, so the lookup goes through the
    // invited party's members.
    EXPECT_TRUE(PartyCliIsPlayerInvited(21));
    EXPECT_FALSE(PartyCliIsPlayerInvited(PT_UTIL_LOCAL_PLAYER));
}

// The server decides membership: a repeated henchman is refused with one
// error line and the party keeps one.
TEST_F(PtUtilTest, DuplicateHenchmanIsRefusedOnce) {
    m_feed->Build(3, {PT_UTIL_LOCAL_PLAYER}, true);
    // Capture starts after the party is built, so only lines from the two henchman messages are
    // counted.
    CLogCapture log;
    m_feed->Send(447, {3, 401, std::u16string(u"Mhenlo"), 0, 0});
    m_feed->Send(447, {3, 401, std::u16string(u"Mhenlo"), 0, 0});
    const auto lines = log.Drain();
    // This must stop the test on failure, because the next check reads the first line.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].first, unsigned(LOG_ERROR));
    EXPECT_EQ(PartyCliGetHenchmanCount(0), 1u);
}

}  // namespace
