// The gadget client fed by the scripted game server: gadget agents made and
// removed through the agent messages, the kind table, the messages about a
// gadget to its agent view, the prop messages to the map world, the team
// colouring through the mission client's team table, and the texts for the
// interface.
#include "Vh/Gadget/Cli/GadgetCli.h"

#include "Engine/Text/Text.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharText.h"
#include "Vh/Const/ConstAppearance.h"
#include "Vh/Mission/Cli/MissionCliContext.h"
#include "Vh/Mission/Cli/MissionState.h"
#include "tests/TestUtil/AgentView/AvCallLog.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Map/MapWorldLog.h"
#include "tests/TestUtil/Mission/MissionHostFake.h"
#include "tests/Vh/AgentMsg/AgentMsgTestUtil.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

using Strings = std::vector<std::string>;

std::u16string Coded(uint32_t stringId) {
    return TextEncodeId(stringId);
}
// A word that no coded text holds.
const std::u16string BROKEN = u"\x0105\x0004";

// Deep copies of the texts the interface gets.
struct UiText {
    uint32_t value;
    std::string text;
    bool none;
    explicit UiText(const GadgetUiText& p)
        : value(p.value), text(p.text ? CodedToText(p.text) : ""), none(!p.text) {}
};
std::ostream& operator<<(std::ostream& out, const UiText& p) {
    return out << "{" << p.value << ", " << (p.none ? "null" : p.text) << "}";
}
struct UiTextRecord {
    uint32_t value, a, b;
    std::string text;
    explicit UiTextRecord(const CharMsgTextRecord& p)
        : value(p.value), a(p.a), b(p.b), text(CodedToText(p.text)) {}
};
std::ostream& operator<<(std::ostream& out, const UiTextRecord& p) {
    return out << "{" << p.value << ", " << p.text << ", " << p.a << ", " << p.b << "}";
}

// The texture adjustments the team colouring makes, one line each.
Strings s_adjusted;
void RecordAdjust(HGrTexture, const float t[5]) {
    std::ostringstream line;
    line << "Adjust " << t[0] << " " << t[1] << " " << t[2] << " " << t[3] << " " << t[4];
    s_adjusted.push_back(line.str());
}
// The line RecordAdjust writes for a team colour's transform.
std::string AdjustOf(uint32_t colour) {
    const float* t = ConstColorGetTeamTransform(colour)->t;
    RecordAdjust(nullptr, t);
    std::string line = s_adjusted.back();
    s_adjusted.pop_back();
    return line;
}

class GadgetCli : public CAgentConnFixture {
protected:
    static constexpr uint32_t RED = 70;    // a team of one party without an emblem
    static constexpr uint32_t GUILD = 80;  // a guild's team with an emblem

    void DefineAgents() override {
        CharCliInstall();
        GadgetCliInstall();
    }
    void SetUp() override {
        CAgentConnFixture::SetUp();
        MissionCliInstall();
        MissionCliGetContext()->map = MISSION_MAP_GAME;
        GadgetCliSetTextureAdjustProc(RecordAdjust);
        s_adjusted.clear();
        m_ui.Typed<GadgetUiText, UiText>(GADGET_UI_TEXT & ~FRAME_MSG_GAME);
        m_ui.Typed<GadgetUiText, UiText>(GADGET_UI_RELAYED_TEXT & ~FRAME_MSG_GAME);
        m_ui.Typed<CharMsgTextRecord, UiTextRecord>(CHAR_UI_TEXT_126);
    }
    void TearDown() override {
        GadgetCliSetTextureAdjustProc(nullptr);
        MissionCliUninstall();
        CAgentConnFixture::TearDown();
        GadgetCliUninstall();
        CharCliUninstall();
    }

    void Send(uint32_t id, const NetPeerValues& values) {
        ASSERT_EQ(Deliver(id, values), 1u) << "message " << id;
    }
    // A gadget agent of the kind, shown at once.
    void CreateGadget(uint32_t agent, uint32_t kind, uint32_t def = GADGET_CLI_AGENT_DEF) {
        Send(32, AgentMsgCreate(agent, 100.0f + 10.0f * float(agent), 100.0f, def, 10.0f, kind));
        ASSERT_TRUE(AgentIsValid(agent));
    }
    // The team table: RED has party 3 in colour 2; GUILD has party 4 in
    // colour 5 with an emblem.
    void Teams() {
        Send(429, {3u, RED, 0u, 2u, 0u, std::u16string(u"Red")});
        Send(429, {4u, GUILD, TEAM_PARTY_FLAG_GUILD | TEAM_PARTY_FLAG_EMBLEM, 5u, 0u,
                   std::u16string(u"Hall")});
        Send(430, {4u, 11u, 12u, 13u, 14u, 15u, 16u, 17u, 0u, 0u, std::u16string(u"Hall"),
                   std::u16string(u"HL")});
    }
    // The Error lines logged since the capture began.
    static size_t Errors(CLogCapture& log) {
        size_t errors = 0;
        for (const auto& line : log.Drain())
            errors += line.first == unsigned(LOG_ERROR);
        return errors;
    }

    CAvCallLog m_av;
    CMapWorldLog m_map;
    CBroadcastRecorder m_ui;
    CMissionHostFake m_host;
};

TEST_F(GadgetCli, AGadgetIsShownFollowsItsStateAndIsRemoved) {
    Send(263, {3u, 10u, 0u, 7u, Coded(901)});
    CreateGadget(40, 3);
    EXPECT_EQ(m_av.Take(), Strings{"GadgetCreate 40 3"});
    EXPECT_EQ(CodedToText(GadgetCliGetName(40)), "901") << "the kind's name";

    Send(277, {40u, 0x21u});
    Send(277, {40u, 0x01u});
    EXPECT_EQ(m_av.Take(), (Strings{"GadgetSetOn 40 0x21", "GadgetSetBit5 40 1",
                                    "GadgetSetOn 40 0x1", "GadgetSetBit5 40 0"}));
    Send(269, {40u});
    EXPECT_EQ(GadgetCliGetState(40), 0u) << "the launch clears the on bit";
    Send(277, {40u, 0x20u});
    Send(274, {40u, 9u});
    Send(275, {40u, Coded(902)});
    Send(275, {40u, std::u16string()});
    EXPECT_EQ(m_av.Take(), (Strings{"GadgetLaunch 40", "GadgetSetOff 40 0x20", "GadgetSetBit5 40 1",
                                    "GadgetSetValue 40 9"}));
    EXPECT_EQ(CodedToText(GadgetCliGetName(40)), "902") << "its own name, kept over an empty one";

    Send(33, {40u});
    EXPECT_EQ(m_av.Take(), Strings{"GadgetDestroy 40"});
    Send(269, {40u});
    Send(274, {40u, 1u});
    Send(277, {40u, 1u});
    EXPECT_EQ(m_av.Take(), Strings{}) << "messages about a removed gadget do nothing";
}

TEST_F(GadgetCli, KindsWithoutViewAndAgentsOfOtherDefinitions) {
    Teams();
    Send(263, {5u, 0u, 0u, 0u, Coded(903)});
    Send(264, {5u});
    EXPECT_EQ(GadgetCliGetKind(5)->flags, GADGET_KIND_NO_VIEW);
    CreateGadget(41, 5);
    CreateGadget(42, 6, GADGET_CLI_AGENT_DEF_INERT);
    CreateGadget(43, 1, 1);  // a character
    {
        CLogCapture log;
        CreateGadget(44, 9);  // a kind never described
        EXPECT_EQ(Errors(log), 1u);
    }
    for (uint32_t agent : {41u, 42u, 43u, 44u}) {
        Send(269, {agent});
        Send(274, {agent, 3u});
        Send(276, {agent, RED});
        Send(277, {agent, 0x21u});
        Send(275, {agent, Coded(904)});
    }
    EXPECT_EQ(m_av.Take(), (Strings{"GadgetSetBit5 41 1", "GadgetSetBit5 44 1"}))
        << "no view calls but the mode flag; nothing for other definitions";
    EXPECT_EQ(GadgetCliGetState(41), 0x21u);
    EXPECT_EQ(CodedToText(GadgetCliGetName(41)), "904");
    EXPECT_EQ(GadgetCliGetState(42), 0u);
}

TEST_F(GadgetCli, KindTable) {
    Send(263, {2u, 10u, 0u, 0xffu, Coded(905)});
    Send(263, {2u, 11u, 4u, 8u, std::u16string()});
    ASSERT_EQ(GadgetCliGetKindCount(), 3u);
    const GadgetKind* kind = GadgetCliGetKind(2);
    EXPECT_EQ(kind->valueA, 11u);
    EXPECT_EQ(kind->flags, 4u);
    EXPECT_EQ(kind->valueC, 8u);
    EXPECT_EQ(CodedToText(kind->name), "905") << "an empty name keeps the old one";
    EXPECT_EQ(GadgetCliGetKind(0)->name, nullptr);
    EXPECT_EQ(GadgetCliGetKind(1)->valueA, 0u);

    // Refused whole, with one Error line each: an index past the limit, a
    // name that is not coded text.
    for (const NetPeerValues& bad : {NetPeerValues{GADGET_CLI_KIND_LIMIT, 1u, 1u, 1u, Coded(906)},
                                     NetPeerValues{2u, 1u, 1u, 1u, BROKEN}}) {
        CLogCapture log;
        Send(263, bad);
        EXPECT_EQ(Errors(log), 1u);
    }
    CLogCapture log;
    Send(264, {0xffffffffu});
    EXPECT_EQ(Errors(log), 1u);
    EXPECT_EQ(GadgetCliGetKindCount(), 3u);
    EXPECT_EQ(kind->valueA, 11u);
}

TEST_F(GadgetCli, PropMessagesReachTheMapWorld) {
    const float* red = ConstColorGetTeamTransform(2)->t;
    std::ostringstream setColor;
    setColor << "PropSetColor 4 " << red[0] << " " << red[1] << " " << red[2] << " " << red[3]
             << " " << red[4];
    struct Case {
        uint32_t id;
        NetPeerValues values;
        Strings calls;
        size_t errors;
    };
    const Case cases[] = {
        {270, {4u, 1u, 3u}, {"PropAnimate 4 0x35e6ae29 7"}, 0},
        {270, {4u, 25u, 2u}, {"PropAnimate 4 0x4312f307 4"}, 0},
        {270, {4u, 26u, 1u}, {}, 1},
        {271, {4u, 2u}, {setColor.str()}, 0},
        {271, {4u, 0u}, {"PropResetColor 4 1", "PropResetColor 4 2"}, 0},
        {272, {4u, 1u}, {"PropTeamColoring 4 1"}, 0},
        {272, {4u, 0u}, {"PropTeamColoring 4 0"}, 0},
        {272, {4u, 0x45u}, {"PropTeamColoring 4 69"}, 0},
        {273,
         {4u, 0b001u, 0b101u},
         {"PropSetObstacle 4 0 0", "PropSetSightBlock 4 2", "PropSetObstacle 4 2 1",
          "PropSetSightBlock 4 1"},
         0},
        {273,
         {4u, 0xffffffffu, 0x80000000u},
         {"PropSetObstacle 4 31 0", "PropSetSightBlock 4 2"},
         0},
    };
    for (const Case& c : cases) {
        CLogCapture log;
        Send(c.id, c.values);
        EXPECT_EQ(m_map.Take(), c.calls) << NetPeerDescribe({c.id, c.values});
        EXPECT_EQ(Errors(log), c.errors) << NetPeerDescribe({c.id, c.values});
    }
}

TEST_F(GadgetCli, TeamColoursComeFromTheTeamTable) {
    Teams();
    Send(272, {4u, 1u});
    const MapTeamColorProc colour = m_map.teamColorProc;
    ASSERT_NE(colour, nullptr);
    m_map.Take();
    HGrTexture texture = nullptr;

    colour(texture, RED, true);  // no emblem: the colour's transform
    colour(texture, GUILD, false);
    EXPECT_EQ(s_adjusted, (Strings{AdjustOf(2), AdjustOf(5)}));
    colour(texture, GUILD, true);
    EXPECT_EQ(m_av.Take(), Strings{"DrawEmblem 0 11 12 13 14 15 16 17 5"});
    s_adjusted.clear();

    // A team the table does not know leaves the colouring as it was.
    CLogCapture log;
    colour(texture, 99, true);
    EXPECT_EQ(Errors(log), 1u);
    Send(263, {0u, 0u, 0u, 0u, Coded(907)});
    CreateGadget(45, 0);
    m_av.Take();
    Send(276, {45u, 99u});
    EXPECT_EQ(Errors(log), 1u);
    Send(276, {45u, GUILD});
    EXPECT_EQ(m_av.Take(), Strings{"GadgetSetTeam 45 80"});
    EXPECT_TRUE(s_adjusted.empty());
}

TEST_F(GadgetCli, TextsForTheInterface) {
    // A long text arrives in pieces that are coded text only together.
    const std::u16string joined = TextConcat(Coded(912).c_str(), Coded(913).c_str());
    Send(265, {5u, Coded(910)});
    Send(266, {1u, Coded(911), 2u, 3u});
    Send(267, {joined.substr(0, 1)});
    Send(267, {joined.substr(1)});
    Send(268, {6u});
    Send(268, {7u});
    EXPECT_EQ(m_ui.TakeText(),
              (Strings{"0xa4 {5, 910}", "0xa3 {1, 911, 2, 3}",
                       "0xa6 {6, " + CodedToText(joined.c_str()) + "}", "0xa6 {7, null}"}));

    // A text that is not coded text is refused with one Error line, and the
    // collected text goes with its message.
    CLogCapture log;
    Send(265, {5u, BROKEN});
    Send(266, {1u, BROKEN, 2u, 3u});
    Send(267, {BROKEN});
    Send(268, {8u});
    Send(268, {9u});
    EXPECT_EQ(Errors(log), 3u);
    EXPECT_EQ(m_ui.TakeText(), Strings{"0xa6 {9, null}"});
}

}  // namespace
