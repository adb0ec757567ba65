// The character client as a whole: every message of the character range
// reaches a handler of its own, and a short session the scripted server
// plays (the player's character made and controlled, its skill bar, titles,
// notices and values, the player walking, using a skill and reporting its
// position, a game reset) leaves the client's state and its sends as the
// server expects.
#include "tests/Vh/Char/Cli/CharCliTestUtil.h"

#include "Base/Rtl/Time.h"
#include "Engine/Map/MapServices.h"
#include "Vh/Char/CharMsgInt.h"
#include "Vh/Char/Cli/CharNotice.h"
#include "Vh/Char/Cli/CharRequest.h"
#include "Vh/Char/Cli/CharSkill.h"
#include "Vh/Const/ConstSkill.h"

#include <algorithm>
#include <set>

namespace {

using Strings = std::vector<std::string>;

using CharCliSession = CCharCliFixture;

TEST_F(CharCliSession, EveryMessageOfTheCharacterRangeHasAHandler) {
    const CharMsgModuleTables& character = CHAR_MSG_MODULE_TABLES[CHAR_MSG_MODULE_CHARACTER];
    std::vector<uint8_t> record(MSG_MAX_BUFFER_SIZE);
    Strings unhandled;
    for (unsigned i = 0; i < character.recvCount; ++i) {
        const uint32_t id = character.recv[i].words[0];
        // A message of zeros: every count and text empty, every id 0. The
        // handler may refuse it, but it must be there to do so.
        std::fill(record.begin(), record.end(), 0);
        memcpy(record.data(), &id, 4);
        CLogCapture log;
        EXPECT_EQ(CharMsgDispatch(record.data(), nullptr), 1u) << id;
        for (const auto& line : log.Drain())
            if (line.second.find(u"has no handler") != std::u16string::npos)
                unhandled.push_back(std::to_string(id));
    }
    EXPECT_EQ(unhandled, Strings{});
}

TEST_F(CharCliSession, AMessageWithoutAHandlerIsLogged) {
    CLogCapture log;
    const CharMsgArg none = CharMsgArg::Value(0);
    CharCliRecv(nullptr, 999, &none, 1);
    const auto lines = log.Drain();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].second.find(u"Character message 999 has no handler"), std::u16string::npos);
}

// A skill the server may put on a bar and the player may use at once.
uint32_t AttackSkill() {
    return FindSkill([](const ConstSkill& s) { return s.type == CHAR_SKILL_TYPE_ATTACK; });
}

std::vector<uint32_t> s_files;
void RecordFiles(unsigned count, const uint32_t* ids, uint32_t) {
    s_files.insert(s_files.end(), ids, ids + count);
}

class CharCliPlayedSession : public CCharCliFixture {
protected:
    void SetUp() override {
        CCharCliFixture::SetUp();
        TimeUseContextClock(true);
        TimeStart(TIME_2001, 500000);
        MapSetCurrent(&m_map);
        CharCliSetFileRequestProc(RecordFiles);
        s_files.clear();
    }
    void TearDown() override {
        CharCliSetFileRequestProc(nullptr);
        MapSetCurrent(nullptr);
        TimeUseContextClock(false);
        CCharCliFixture::TearDown();
    }
    CMapOpenArea m_map{MapRectF{0.0f, 0.0f, 8192.0f, 8192.0f}};
};

TEST_F(CharCliPlayedSession, ASessionOverTheCharacterRange) {
    const uint32_t skill = AttackSkill();
    m_mission.playerId = 7;
    m_mission.map = MISSION_MAP_GAME;

    // The world: the player's entry and character, made the controlled one.
    Send({91, {0u}});
    Send({242, {TEAM}});
    Send({89, {7u, 5u, 0u, 0u, 0u, 0u, std::u16string(u"Mira")}});
    CreateChar(5, CHAR_CLASS_PLAYER_BASE + 7, TEAM, 100.0f, 100.0f);
    Send({34, {5u, 1u}});
    ASSERT_NE(CharCliGetControlledChar(), nullptr);
    EXPECT_EQ(CharCliAgentGetControlled(), 5u);
    EXPECT_EQ(CodedToText(CharCliAgentGetName(5)), "2729(7=\"Mira\")");

    // Its bar, known skills and character values.
    Send({219, {NetPeerWordArray({0, 0, 0, 0})}});
    Send({218, {5u, NetPeerWordArray({skill}), NetPeerWordArray({0}), 1u}});
    Send({246, {3u, 1u, 40u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, CodedName(801), CodedName(802)}});
    Send({243, {3u, 0u, 12u, CodedName(803)}});
    Send({235, {17u}});
    Send({78, {1u, 2u, 3u}});
    Send({106, {0x4444u}});
    Send({106, {0x4444u}});
    Send({152, {1u, 2u, 3u, 4u}});
    Send({151, {0u, CodedName(804)}});
    const Strings ui = m_ui.TakeText();
    for (const char* expected : {"0x65 p1=3", "0x69", "0x155", "0x157"})
        EXPECT_TRUE(std::any_of(ui.begin(), ui.end(), [&](const std::string& line) {
            return line.rfind(expected, 0) == 0;
        })) << expected;
    SentPlain();

    // The player walks, uses the skill on the bar and reports where it stands.
    CharCliRequestMoveTo({300.0f, 100.0f, 0, 0});
    EXPECT_EQ(CharCliUseSkill(5, 0, 9, 0), 0);
    EXPECT_TRUE(CharCliSkillBarIsPending(5, 0));
    EXPECT_EQ(CharCliSyncPosition(), 0);
    std::vector<NetPeerMsg> sent = Sent();
    Strings described;
    for (const NetPeerMsg& msg : sent)
        described.push_back(NetPeerDescribe(msg));
    ASSERT_EQ(described.size(), 3u) << ::testing::PrintToString(described);
    EXPECT_EQ(sent[0].id, 62u) << "the walk";
    EXPECT_EQ(described[1], "msg 39 { " + std::to_string(skill) + " 0 9 0 }")
        << "the skill, stopping the walk";
    EXPECT_EQ(sent[2].id, 71u) << "where the character stopped";

    // The server answers the skill and moves the title on.
    Send({227, {5u, skill, 0u}});
    Send({229, {5u, skill, 0u, 4u}});
    Send({245, {3u, 55u}});
    Send({252, {8u, 9u}});
    EXPECT_FALSE(CharCliSkillBarIsPending(5, 0));
    EXPECT_EQ(CharCliSkillBarGetRechargeRemaining(5, 0), 4000u);
    EXPECT_EQ(CharCliUseSkill(5, 0, 9, 0), 4000) << "recharging";
    EXPECT_EQ(CharCliTitleGetValue(3), 55u);
    EXPECT_EQ(CodedToText(CharCliTitleNameFormat(3, false, true)),
              "11 + 33146(10=[803],11=[4(1=12)])");
    EXPECT_EQ(CharCliGetFactionValue(1), 17u);
    EXPECT_EQ(CharCliGetServerPair252(1), 9u);
    EXPECT_EQ(s_files, std::vector<uint32_t>{0x4444});
    EXPECT_TRUE(Sent().empty());

    // The world is left: its state goes, the character's stays.
    CharCliReset();
    EXPECT_EQ(CharCliGetControlledChar(), nullptr);
    EXPECT_EQ(CharCliGetPlayerId(), 0u);
    EXPECT_FALSE(AgentPointIsValid(CharCliGetLastSentPosition()));
    EXPECT_EQ(CharCliTitleCount(), 0u);
    EXPECT_EQ(CharCliTitleNameCount(), 4u);
    EXPECT_EQ(CharCliGetFactionValue(1), 0u);
    EXPECT_FALSE(CharCliFileRequested(0x4444));
    uint32_t barSkill = 1, copy = 1;
    CharCliSkillBarGetSkill(5, 0, &barSkill, &copy);
    EXPECT_EQ(barSkill, 0u) << "the bars went with the world";
    EXPECT_EQ(CharCliSyncPosition(), 1) << "no character to report";
    EXPECT_TRUE(Sent().empty());

    // The context stays usable: the next world's messages are taken.
    Send({106, {0x4444u}});
    EXPECT_EQ(s_files.size(), 2u);
}

}  // namespace
