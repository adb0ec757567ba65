// The instance state's receive entry: every message it owns reaches a
// handler, others are left to the rest of the mission client.
#include "tests/Vh/Mission/Cli/MissionTestUtil.h"

namespace {

class MissionCliStateMsg : public CMissionStateTest {
protected:
    bool Recv(uint32_t msgId) {
        std::vector<uint8_t> record(MSG_MAX_BUFFER_SIZE);  // all fields 0 or empty
        memcpy(record.data(), &msgId, 4);
        return MsnStateRecv(m_parts, record.data());
    }

    MsnClock* m_clock = nullptr;
    MsnBars m_bars;
    MsnFeats m_feats;
    MsnSettings m_settings;
    MsnObserveTable m_observe;
    MsnTournBlock m_tourn;
    MsnTeam m_team;
    MsnScore m_score;
    uint32_t m_eventValue = 0;
    uint32_t m_refreshMs = 0;
    MsnStateParts m_parts{&m_clock,      &m_bars,      &m_feats,        &m_settings,
                          &m_observe,    &m_tourn,     &m_team,         &m_score,
                          &m_eventValue, &m_refreshMs, {2, 0, false, 0}};
};

TEST_F(MissionCliStateMsg, RoutesItsMessagesOnly) {
    for (uint32_t id : MSN_STATE_RECV_IDS)
        EXPECT_TRUE(Recv(id)) << id;
    for (uint32_t id : {366u, 378u, 390u, 401u, 420u, 426u, 433u})
        EXPECT_FALSE(Recv(id)) << id;
    MsnClockFree(&m_clock);

    std::vector<uint8_t> record = MissionRecord(391, {77});
    EXPECT_TRUE(MsnStateRecv(m_parts, record.data()));
    EXPECT_EQ(m_eventValue, 77u);
}

}  // namespace
