// The party window, its formation panel, the mission panel and the redirect
// panel in the frame harness, on the real party client fed as the server
// feeds it and read back at the scripted server; the agent view answers the
// target and the players' agents; a host frame stands in for the game view
// (it records the window's questions, the notifications and the broadcasts
// the window sends it).
#include "Vh/Ui/Game/Party/PtFrame.h"

#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Mission/Cli/MissionCliContext.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "Vh/Ui/Game/GmPartyContext.h"
#include "Vh/Ui/Game/Party/PtFormation.h"
#include "Vh/Ui/Game/Party/PtInvite.h"
#include "Vh/Ui/Game/Party/PtMission.h"
#include "tests/Vh/Ui/Game/Party/PtFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

// Every test sets up a party or map state, creates a window or panel under the host frame and acts
// on it by message, broadcast or server feed. The results are read from up to three records: the
// notes and broadcasts kept by the host, the fills kept by the spy, and the requests collected
// from the feed. The records, the target and the agent table are file statics because the
// callbacks that use them are plain functions or lambdas without captures. SetUp therefore resets
// them before each test. Frame calls go through Run, and a change is settled before its outcome is
// read.
constexpr uint32_t HOST_CODE = 99;
constexpr uint32_t OTHER_PLAYER = 21;  // a player of the world, agent OTHER_AGENT
constexpr uint32_t OTHER_AGENT = 121;
constexpr uint32_t MEMBER_PLAYER = 12;  // joins the own party in some tests
constexpr uint32_t MEMBER_AGENT = 112;
constexpr uint32_t LOCAL_AGENT = 111;
// Inside the range 1 to 8 that the tint test walks, and not 0, which the colour source answers for
// any other party.
constexpr uint32_t OWN_COLOR_ID = 3;

// Only a question fills the words; for the other notifications they stay empty and the id alone
// counts.
struct HostNote {
    uint32_t notifyId;
    std::vector<uint32_t> words;  // a question's {kind, memberType, id}
};
std::vector<HostNote> s_hostNotes;
std::vector<uint32_t> s_hostBroadcasts;  // N of the party broadcasts heard
std::vector<uint32_t> s_fills;           // the dialog fills asked for

// Records by kind of message: notifications go to s_hostNotes, party broadcasts to
// s_hostBroadcasts, and what is left takes the default handling.
uint32_t HostProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // The host signs up for exactly these two broadcasts, so tests can compare the
            // recorded list as a whole.
            for (uint32_t n : {PT_UI_PARTY_SEARCH_OPEN, PT_UI_PARTY_BATTLE_SHOW})
                FrameRegisterMsg(hdr->frameId, FRAME_MSG_GAME + n);
            return FrameDefProc(hdr, p1, p2);
        case FRAME_MSG_NOTIFY: {
            // Only ids from PT_FRAME_NOTIFY_CLOSED to PT_FRAME_NOTIFY_RESIZE, both included, are
            // recorded. Others are answered with 0 and leave no note, so they cannot upset a test
            // that counts notes.
            const auto* notify = reinterpret_cast<const FrameMsgNotify*>(p1);
            if (notify->notifyId < PT_FRAME_NOTIFY_CLOSED ||
                notify->notifyId > PT_FRAME_NOTIFY_RESIZE)
                return 0;
            HostNote note{notify->notifyId, {}};
            if (notify->notifyId == PT_FRAME_NOTIFY_QUESTION) {
                const auto* options =
                    reinterpret_cast<const GmPartyContextOptions*>(notify->notifyData);
                // The words are copied into the note, so a test can still compare them after the
                // notification has returned.
                note.words.assign(options->words, options->words + GM_PARTY_CONTEXT_WORDS);
                EXPECT_TRUE(options->headerText && options->headerText[0]);
                EXPECT_TRUE(options->acceptText && options->acceptText[0]);
            }
            s_hostNotes.push_back(note);
            return 0;
        }
        default:
            // The offset is taken off again, so an entry compares directly with the PT_UI_
            // constants. FRAME_MSG_GAME itself is not above the limit and goes to the default
            // handling.
            if (hdr->msgId > FRAME_MSG_GAME) {
                s_hostBroadcasts.push_back(hdr->msgId - FRAME_MSG_GAME);
                return 0;
            }
            return FrameDefProc(hdr, p1, p2);
    }
}

// Pushed over the party window: the fills its dialog class is asked for.
uint32_t FillSpyProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == UI_CTL_DLG_MSG_SET_FILL)
        s_fills.push_back(*reinterpret_cast<const uint32_t*>(p1));
    // The fill is passed on after it is noted; the spy only listens and does not replace the
    // handling below it.
    return FrameDefProc(hdr, p1, p2);
}

// Agent id to player id, as charGetPlayerId answers it. Tests may add entries to bring another
// player into the world.
std::map<uint32_t, uint32_t> s_agentPlayer;
// The agent reported as the current target; 0 means there is none.
uint32_t s_target = 0;
// The single mission row handed out for whatever mission id is asked. Tests change it before they
// create the window.
ConstMission s_row{};

class PtFrameTest : public CPtFixture {
protected:
    void SetUp() override {
        CPtFixture::SetUp();
        s_hostNotes.clear();
        s_hostBroadcasts.clear();
        s_fills.clear();
        // Three agents have a player behind them. Any other id, such as the 555 used below, is an
        // agent without one.
        s_agentPlayer = {{OTHER_AGENT, OTHER_PLAYER},
                         {MEMBER_AGENT, MEMBER_PLAYER},
                         {LOCAL_AGENT, PT_LOCAL_PLAYER}};
        s_target = 0;
        s_row = {};
        // Room for eight, so the small parties built here are not full unless a test lowers the
        // limit.
        s_row.maxParty = 8;
        s_row.maxLevel = 8;
        Run([&] {
            // Cleared first, so only the two callbacks assigned below are set.
            m_av = {};
            m_av.selectGetTarget = [](void*) { return s_target; };
            m_av.charGetPlayerId = [](void*, uint32_t agent) {
                // An agent missing from the table gives 0, meaning no player, rather than a
                // failure.
                const auto found = s_agentPlayer.find(agent);
                return found == s_agentPlayer.end() ? 0u : found->second;
            };
            // The services are passed by the address of a fixture member, so TearDown takes them
            // back before the fixture goes away.
            AvSetServices(&m_av);
            PtSetMissionRowSource([](uint32_t) -> const ConstMission* { return &s_row; });
            PtFrameSetPartyColorSource(
                [](uint32_t partyId) { return partyId == PT_OWN_PARTY ? OWN_COLOR_ID : 0u; });
            m_host = FrameCreate(FrameRootId(), 0, 6, HostProc, 0, u"Host");
            // Large enough to hold the desktop window, which MakeWindow puts at 100, 100 with a
            // size of 260 by 300.
            const float offset[2] = {0, 0}, size[2] = {800, 600};
            FrameSetRect(m_host, offset, size);
        });
    }
    // Takes down in the reverse direction: the host goes first, while the sources and services its
    // children may ask are still in place, and the base fixture goes last.
    void TearDown() override {
        Run([&] {
            FrameDestroy(m_host);
            // The flag lives in the client's context rather than in this fixture, so a test that
            // set it would otherwise leave it to the next one.
            MissionCliGetContext()->playerFlags &= ~PLAYER_FLAG_OBSERVER;
            PtFrameSetPartyColorSource(nullptr);
            PtSetMissionRowSource(nullptr);
            AvSetServices(nullptr);
        });
        CPtFixture::TearDown();
    }
    // The party window as the game view's child, at a desktop size.
    FrameId MakeWindow(uint32_t styles = 0x20, FrameProcFn proc = PtFrameProc) {
        FrameId frame = 0;
        Run([&] {
            frame = FrameCreate(m_host, styles, HOST_CODE, proc, 0, u"Party");
            // A compact window is left unplaced, because the width it asks for by itself is what
            // one of the tests measures.
            if (!(styles & PT_STYLE_COMPACT)) {
                const float offset[2] = {100, 100}, size[2] = {260, 300};
                FrameSetRect(frame, offset, size);
            }
        });
        Settle();
        return frame;
    }
    // The own party: the local player (leading) and the players given.
    void OwnParty(std::vector<uint32_t> players = {}) {
        // The local player always comes first: OwnParty({MEMBER_PLAYER}) builds the list
        // PT_LOCAL_PLAYER, 12. With no argument he is alone in the party.
        players.insert(players.begin(), PT_LOCAL_PLAYER);
        Run([&] { m_feed->Build(PT_OWN_PARTY, players, true); });
        Settle();
    }
    void Broadcast(uint32_t n, std::vector<uint32_t> words) {
        // Growing the vector pads with zeros, so {112} is sent as 112 followed by seven zeros. The
        // vector is a by-value parameter and lives until the broadcast is done.
        words.resize(8);  // other receivers read more of a payload
        Run([&] {
            FrameBroadcastMsg(FRAME_MSG_GAME + n, reinterpret_cast<uintptr_t>(words.data()), 0);
        });
        Settle();
    }
    // Reading also empties the record. A test therefore calls this once before the action to drop
    // earlier requests, and the next call returns only what the action caused.
    std::vector<uint32_t> SentIds() {
        std::vector<uint32_t> ids;
        Run([&] { ids = m_feed->SentIds(); });
        return ids;
    }
    std::vector<uint32_t> Codes(FrameId frame) {
        std::vector<uint32_t> codes;
        Run([&] {
            // The codes are tried in a fixed order and each one present is listed, so a result
            // with one entry also proves that the other two bodies are absent.
            for (uint32_t code :
                 {PT_FRAME_CHILD_VIEW, PT_FRAME_CHILD_FORMATION, PT_FRAME_CHILD_OBSERVE})
                if (FrameGetChild(frame, code))
                    codes.push_back(code);
        });
        return codes;
    }
    // The formation panel's invite field (0 when there is none).
    FrameId InviteField(FrameId window) {
        FrameId field = 0;
        Run([&] {
            const FrameId formation = FrameGetChild(window, PT_FRAME_CHILD_FORMATION);
            // Each step is guarded, so a window without a formation panel or a list yields 0
            // instead of a lookup below a missing frame.
            const FrameId list = formation ? FrameGetChild(formation, PT_FORMATION_CHILD_LIST) : 0;
            field = list ? FrameGetChild(list, PT_FORMATION_LIST_CHILD_INVITE) : 0;
        });
        return field;
    }
    // Shown, and the invite button enabled (with an empty edit: a target).
    std::pair<bool, bool> InviteState(FrameId window) {
        const FrameId field = InviteField(window);
        std::pair<bool, bool> state{false, false};
        Run([&] {
            // Without a field both values stay false, so a caller sees a missing field the same
            // way as a hidden one.
            if (field)
                state = {FrameIsShown(field),
                         FrameIsEnabled(FrameGetChild(field, PT_INVITE_CHILD_BUTTON))};
        });
        return state;
    }
    // The width the window's position asks for (it may not be placed yet).
    static float Width(FrameId frame) {
        FramePosition position{};
        FrameGetPosition(frame, &position);
        // With a left or right edge flag, x0 and x1 are read as two edges and the width is their
        // difference: 0 and 400 give 400. Without one they are read as extents to either side, and
        // the width is their sum.
        const uint32_t edges = position.flags & (FRAME_POS_LEFT | FRAME_POS_RIGHT);
        return edges ? position.x1 - position.x0 : position.x0 + position.x1;
    }
    void Act(FrameId window) {
        Run([&] { FrameSendMsg(window, PT_FRAME_MSG_ACT_ON_TARGET, 0, 0); });
        Settle();
    }
    // Plays the accepted question: the words have the same order as those HostProc records. The
    // window need not have asked first, which lets a test confirm something that is out of date.
    void Confirm(FrameId window, uint32_t kind, uint32_t memberType, uint32_t id) {
        const uint32_t words[3] = {kind, memberType, id};
        Run([&] {
            FrameSendMsg(window, PT_FRAME_MSG_CONFIRMED, reinterpret_cast<uintptr_t>(words), 0);
        });
        Settle();
    }

    // Must stay valid from AvSetServices in SetUp until TearDown clears it.
    AvServices m_av{};
    FrameId m_host = 0;
};

TEST_F(PtFrameTest, TheBodyIsChosenByWhereThePlayerIsAndNeverChanges) {
    struct Case {
        const char* where;
        uint32_t map;
        bool observer;
        uint32_t body;
    };
    const Case cases[] = {
        {"outpost", MISSION_MAP_OUTPOST, false, PT_FRAME_CHILD_FORMATION},
        {"game map", MISSION_MAP_GAME, false, PT_FRAME_CHILD_VIEW},
        {"observing", MISSION_MAP_GAME, true, PT_FRAME_CHILD_OBSERVE},
    };
    OwnParty();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        Run([&] {
            // Map and flag are set before the window is created, since the body is picked at
            // creation.
            m_mission->map = c.map;
            if (c.observer)
                MissionCliGetContext()->playerFlags |= PLAYER_FLAG_OBSERVER;
            else
                MissionCliGetContext()->playerFlags &= ~PLAYER_FLAG_OBSERVER;
        });
        const FrameId window = MakeWindow();
        EXPECT_EQ(Codes(window), std::vector<uint32_t>{c.body});
        // The player moves on and the party changes: the body stays.
        Run([&] {
            // Both conditions are turned over. The outpost case becomes a game map under
            // observation and the observing case an outpost without it, so a window made now would
            // get another body than the one being checked.
            m_mission->map = c.map == MISSION_MAP_GAME ? MISSION_MAP_OUTPOST : MISSION_MAP_GAME;
            MissionCliGetContext()->playerFlags ^= PLAYER_FLAG_OBSERVER;
            m_feed->Send(459, {PT_OWN_PARTY, MEMBER_PLAYER, 1u});
        });
        Settle();
        EXPECT_EQ(Codes(window), std::vector<uint32_t>{c.body});
        // The window is removed before the next case, which creates its own under the same host
        // with the same code.
        Run([&] { FrameDestroy(window); });
        Settle();
    }
}

TEST_F(PtFrameTest, AGameMapWindowBeforeTheOwnPartyIsTintedWhenItArrives) {
    Run([&] { m_mission->map = MISSION_MAP_GAME; });
    const FrameId window = MakeWindow();  // no own party yet: no assertion
    ASSERT_EQ(Codes(window), std::vector<uint32_t>{PT_FRAME_CHILD_VIEW});
    // The spy goes on before the party exists, so it hears the fill that the party's arrival
    // causes.
    Run([&] { FramePushClass(window, FillSpyProc, 0); });
    OwnParty();
    // Exactly one fill is expected, in the colour that the source gives for the own party's id.
    EXPECT_EQ(s_fills, std::vector<uint32_t>{PtFrameTeamTint(OWN_COLOR_ID)});
    EXPECT_EQ(PtFrameTeamTint(OWN_COLOR_ID) >> 24, PT_FRAME_TINT_ALPHA);
}

TEST_F(PtFrameTest, TintsUseColourIdsOneToEightAndEightTakesSevensColour) {
    std::vector<uint32_t> tints;
    for (uint32_t id = 1; id <= 8; ++id) {
        tints.push_back(PtFrameTeamTint(id));
        EXPECT_EQ(tints.back() >> 24, PT_FRAME_TINT_ALPHA) << id;
    }
    // The vector starts at id 1, so index 7 holds id 8 and index 6 holds id 7.
    EXPECT_EQ(tints[7], tints[6]);
    // Only the first seven are compared with each other, 21 pairs in all; the eighth is left out
    // because it repeats the seventh.
    for (uint32_t a = 0; a < 7; ++a)
        for (uint32_t b = a + 1; b < 7; ++b)
            EXPECT_NE(tints[a], tints[b]) << a + 1 << " and " << b + 1;
    // The debug message draws one of them.
    OwnParty();
    const FrameId window = MakeWindow();
    // Pushed after the party and the window are ready, so the tint given at creation is not among
    // the fills counted below.
    Run([&] { FramePushClass(window, FillSpyProc, 0); });
    // The colour drawn is not predicted. The test asks for one fill per broadcast and checks that
    // each belongs to the eight known tints.
    for (int i = 0; i < 16; ++i)
        Run([&] { FrameBroadcastMsg(UI_MSG_PARTY_DEBUG_COLOR, 0, 0); });
    ASSERT_EQ(s_fills.size(), 16u);
    for (uint32_t fill : s_fills)
        EXPECT_NE(std::find(tints.begin(), tints.end(), fill), tints.end()) << std::hex << fill;
}

TEST_F(PtFrameTest, ActingOnTheTarget) {
    struct Case {
        const char* what;
        uint32_t map;
        uint32_t target;
        std::vector<uint32_t> question;  // empty: none
        std::vector<uint32_t> broadcasts;
    };
    // The id in a question depends on the action: removing names the player (12), while inviting
    // another player names his agent (121).
    const Case cases[] = {
        {"game map", MISSION_MAP_GAME, OTHER_AGENT, {}, {}},
        {"no target", MISSION_MAP_OUTPOST, 0, {}, {PT_UI_PARTY_SEARCH_OPEN}},
        {"own character", MISSION_MAP_OUTPOST, LOCAL_AGENT, {}, {}},
        {"a member",
         MISSION_MAP_OUTPOST,
         MEMBER_AGENT,
         {PT_FRAME_ACTION_REMOVE, MEMBER_TYPE_PLAYER, MEMBER_PLAYER},
         {}},
        {"another player",
         MISSION_MAP_OUTPOST,
         OTHER_AGENT,
         {PT_FRAME_ACTION_INVITE, MEMBER_TYPE_PLAYER, OTHER_AGENT},
         {}},
        {"an agent that is no candidate", MISSION_MAP_OUTPOST, 555, {}, {PT_UI_PARTY_SEARCH_OPEN}},
    };
    // The member must be in the party before the cases run; it is his membership that turns the
    // question about his agent from invite into remove.
    OwnParty({MEMBER_PLAYER});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Run([&] { m_mission->map = c.map; });
        // The target is in place before the window is created, and no target broadcast is sent.
        s_target = c.target;
        const FrameId window = MakeWindow();
        // Creating the window may already have notified the host or sent requests, so all three
        // records are emptied just before the action.
        s_hostNotes.clear();
        s_hostBroadcasts.clear();
        SentIds();
        Act(window);
        std::vector<std::vector<uint32_t>> questions;
        // Other notifications, such as a resize, are passed over; only questions are compared.
        for (const HostNote& note : s_hostNotes)
            if (note.notifyId == PT_FRAME_NOTIFY_QUESTION)
                questions.push_back(note.words);
        EXPECT_EQ(questions, c.question.empty() ? std::vector<std::vector<uint32_t>>{}
                                                : std::vector<std::vector<uint32_t>>{c.question});
        EXPECT_EQ(s_hostBroadcasts, c.broadcasts);
        EXPECT_TRUE(SentIds().empty()) << "a question sends nothing";
        Run([&] { FrameDestroy(window); });
        Settle();
    }
}

TEST_F(PtFrameTest, AConfirmedActionIsCheckedAgain) {
    OwnParty();
    // Puts henchman 401 on the own party's list; message 448 further down takes him off again.
    Send(447, {PT_OWN_PARTY, 401, std::u16string(u"Mhenlo"), 0, 0});
    const FrameId window = MakeWindow();
    SentIds();
    // The confirmation carries agent 121, which the agent table resolves to player 21. That is the
    // player who joins below, after which the very same words must send nothing.
    Confirm(window, PT_FRAME_ACTION_INVITE, MEMBER_TYPE_PLAYER, OTHER_AGENT);
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{160}) << "the invitation to the player";
    // He joined meanwhile: nothing goes out.
    Send(459, {PT_OWN_PARTY, OTHER_PLAYER, 1u});
    Confirm(window, PT_FRAME_ACTION_INVITE, MEMBER_TYPE_PLAYER, OTHER_AGENT);
    EXPECT_TRUE(SentIds().empty());
    // The listed henchman goes; one who left is not asked for again (the
    // request toggles: it would hire him back).
    Confirm(window, PT_FRAME_ACTION_REMOVE, MEMBER_TYPE_HENCHMAN, 401);
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{168});
    // Once 401 is off the list, the same confirmation has to be dropped.
    Send(448, {PT_OWN_PARTY, 401});
    Confirm(window, PT_FRAME_ACTION_REMOVE, MEMBER_TYPE_HENCHMAN, 401);
    EXPECT_TRUE(SentIds().empty());
}

TEST_F(PtFrameTest, ACompactWindowTakesItsWidthOnceThenOnlyTellsItsParent) {
    OwnParty();
    // MakeWindow gives these styles no rectangle, so the width read next is the window's own
    // request.
    const FrameId window = MakeWindow(0x1300);
    float size[2] = {0, 0};
    bool dialog = true;
    Run([&] {
        size[0] = Width(window);
        // The dialog class is looked up on the frame itself, as the title and the tint depend on
        // it.
        dialog = FrameHasClass(window, UiCtlDlgProc);
        EXPECT_TRUE(std::u16string(FrameGetTitle(window)).empty());
    });
    EXPECT_FLOAT_EQ(size[0], float(PT_FRAME_COMPACT_WIDTH));
    EXPECT_FALSE(dialog) << "no dialog frame, so no title and no tint";
    Run([&] {
        // Stands in for the parent placing the window. The width of 400 differs from the compact
        // width, so a window that sized itself again would show.
        const float offset[2] = {0, 0}, wide[2] = {400, 300};
        FrameSetRect(window, offset, wide);
    });
    Settle();
    // Emptied just before the member joins, so the notes checked below come from that change.
    s_hostNotes.clear();
    Send(459, {PT_OWN_PARTY, MEMBER_PLAYER, 1u});
    Run([&] { size[0] = Width(window); });
    EXPECT_FLOAT_EQ(size[0], 400) << "its parent sizes it now";
    // Asserted first because the loop over an empty list would pass without checking anything.
    ASSERT_FALSE(s_hostNotes.empty());
    for (const HostNote& note : s_hostNotes)
        EXPECT_EQ(note.notifyId, PT_FRAME_NOTIFY_RESIZE);
}

TEST_F(PtFrameTest, TheInviteTargetFollowsTheWorldTarget) {
    OwnParty();
    s_target = OTHER_AGENT;
    const FrameId window = MakeWindow();
    EXPECT_EQ(InviteState(window), std::make_pair(true, true)) << "the target is invited";
    // The target joins: at once no target.
    Send(459, {PT_OWN_PARTY, OTHER_PLAYER, 1u});
    // The field stays visible, as two of eight places are taken; only the button is disabled, for
    // want of a target.
    EXPECT_EQ(InviteState(window), std::make_pair(true, false));
    // Targeting a member clears it; another player sets it again.
    Send(459, {PT_OWN_PARTY, MEMBER_PLAYER, 1u});
    Broadcast(PT_UI_TARGET_CHANGED, {MEMBER_AGENT});
    EXPECT_EQ(InviteState(window), std::make_pair(true, false));
    s_agentPlayer[131] = 31;
    // s_target still names OTHER_AGENT, whose player is a member by now. The button can only come
    // on because the window takes the agent from the broadcast, here 131 for player 31.
    Broadcast(PT_UI_TARGET_CHANGED, {131});
    EXPECT_EQ(InviteState(window), std::make_pair(true, true));
}

TEST_F(PtFrameTest, AFullPartyHidesTheInviteFieldExceptInAGuildHall) {
    // With the local player and one member the party is full at two. Both rounds keep this limit,
    // so only the mission type can change the outcome.
    s_row.maxParty = 2;
    OwnParty({MEMBER_PLAYER});
    for (const auto& [type, available] :
         {std::pair{1u, false}, std::pair{PT_MISSION_TYPE_GUILD_HALL, true}}) {
        s_row.kind[1] = type;
        const FrameId window = MakeWindow();
        EXPECT_EQ(InviteState(window).first, available) << "mission type " << type;
        // Starts as the opposite of the expected value, so the comparison holds only if the call
        // really sets it.
        bool canInvite = !available;
        Run([&] { canInvite = PtFormationCanInvite(); });
        EXPECT_EQ(canInvite, available);
        Run([&] { FrameDestroy(window); });
        Settle();
    }
}

TEST_F(PtFrameTest, TheCompactPanelShowsNoInviteFieldOrJoinPanel) {
    OwnParty();
    // Party 9 with player 29 has to exist before message 453 names it as the inviting party.
    Run([&] { m_feed->Build(9, {29}); });
    Send(453, {9});  // an invitation received
    const FrameId window = MakeWindow(0x1300);
    Run([&] {
        const FrameId formation = FrameGetChild(window, PT_FRAME_CHILD_FORMATION);
        ASSERT_TRUE(formation);
        EXPECT_FALSE(FrameGetChild(formation, PT_FORMATION_CHILD_JOIN));
        EXPECT_FALSE(FrameGetChild(formation, PT_FORMATION_CHILD_MODE));
    });
    EXPECT_FALSE(InviteState(window).first);
    // The desktop panel shows the join panel from the start.
    const FrameId desktop = MakeWindow();
    Run([&] {
        const FrameId formation = FrameGetChild(desktop, PT_FRAME_CHILD_FORMATION);
        EXPECT_TRUE(FrameIsShown(FrameGetChild(formation, PT_FORMATION_CHILD_JOIN)));
        // Filled by the window through the pointer in the message's last argument; the initial 0
        // is replaced by the placement of the join panel.
        uint32_t placement = 0;
        FrameSendMsg(desktop, PT_FRAME_MSG_GET_PLACEMENT, 0,
                     reinterpret_cast<uintptr_t>(&placement));
        EXPECT_EQ(placement, PT_FORMATION_PLACE_JOIN);
    });
}

TEST_F(PtFrameTest, TheMissionPanelShowsARefusedRequestToTheLeaderOnly) {
    struct Case {
        const char* what;
        bool leader;
        uint32_t kind;
        bool shown;
    };
    const Case cases[] = {
        {"leader", true, 1, true},
        {"quiet kind", true, PT_MISSION_NOTICE_KIND_QUIET, false},
        {"member", false, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The last argument decides whether the local player leads. The party is built anew for
        // each case, so no case inherits the role from the one before.
        Run([&] { m_feed->Build(PT_OWN_PARTY, {PT_LOCAL_PLAYER}, true, c.leader); });
        FrameId panel = 0;
        Run([&] { panel = FrameCreate(m_host, 0, 100, PtMissionProc, 0, u"PartyMission"); });
        Run([&] {
            // The kind is the second field, and it is the only part of the result that varies
            // between the cases.
            const PartyUiIndexResult msg{43, c.kind, TextEncodeId(1223)};
            FrameBroadcastMsg(FRAME_MSG_GAME + PARTY_UI_TRAVEL_RESULT,
                              reinterpret_cast<uintptr_t>(&msg), 0);
        });
        Settle();
        Run([&] {
            // The message child is tested for existence, not visibility: a result that is not
            // shown leaves no such child.
            EXPECT_EQ(FrameGetChild(panel, PT_MISSION_CHILD_MESSAGE) != 0, c.shown);
            FrameDestroy(panel);
        });
        Settle();
    }
}

TEST_F(PtFrameTest, TheRedirectButtonIsTheLeaders) {
    for (const bool leader : {true, false}) {
        Run([&] { m_feed->Build(PT_OWN_PARTY, {PT_LOCAL_PLAYER}, true, leader); });
        FrameId panel = 0;
        Run([&] { panel = FrameCreate(m_host, 0, 101, PtRedirectProc, 0, u"DlgRedirect"); });
        Settle();
        Run([&] {
            EXPECT_EQ(FrameIsShown(FrameGetChild(panel, PT_REDIRECT_CHILD_BUTTON)), leader);
            // The panel itself is visible to members too; only its button depends on the lead.
            EXPECT_TRUE(FrameIsShown(panel));
            FrameDestroy(panel);
        });
        Settle();
    }
}

TEST_F(PtFrameTest, ATournamentKeyWaitsForTheStartAndARefusalDropsIt) {
    // A mission whose start panel sends a plain start request, with party UI.
    uint32_t missionBefore = 0;
    bool found = false;
    Run([&] {
        missionBefore = MissionCliGetContext()->m_missionId;
        // Walks the mission table and stops at the first row that fits, so the test does not
        // depend on a fixed mission id.
        for (uint32_t m = 0; m < MISSIONS && !found; ++m) {
            const ConstMission* row = ConstMissionGetClientData(m);
            // The remainder keeps the shift below at 31 or less. A missing row counts as type 0
            // here but is rejected by its own test.
            const uint32_t type = row ? row->kind[1] % 32 : 0;
            // Bit n of the mask stands for type n. 0x9BF3 has bits 0, 1, 4 to 9, 11, 12 and 15
            // set; with 4 and 15 excluded, types 0, 1, 5 to 9, 11 and 12 remain. A row carrying
            // any of the three flags is skipped as well.
            if (!row || !(0x9BF3u >> type & 1) || type == 4 || type == 15 ||
                (row->flags & (0x1000000u | 0x100000u | 0x80000u)))
                continue;
            // The id goes into both the client's context and the scripted mission, so the two
            // agree when the panel is created.
            MissionCliGetContext()->m_missionId = m;
            m_mission->missionId = m;
            found = true;
        }
    });
    ASSERT_TRUE(found);
    OwnParty();
    FrameId panel = 0;
    Run([&] { panel = FrameCreate(m_host, 0, 100, PtMissionProc, 0, u"PartyMission"); });
    Settle();
    Run([&] { ASSERT_NE(FrameGetChild(panel, PT_MISSION_CHILD_START), 0u); });
    SentIds();
    // Not started: the start is asked for and the key waits.
    Broadcast(PT_UI_TOURNAMENT_ENTER, {77});
    // 165 alone is the start request; the tournament request, 164, must not go out yet.
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{165});
    // The server refuses the start: the key is dropped, so the start that
    // follows opens the battle dialog instead of entering the tournament.
    Send(483, {PARTY_RESULT_NOT_ALLOWED});
    Send(441, {});  // the party has started: battle selection
    // A key that had survived the refusal would show up here as request 164.
    EXPECT_TRUE(SentIds().empty());
    EXPECT_EQ(s_hostBroadcasts, std::vector<uint32_t>{PT_UI_PARTY_BATTLE_SHOW});
    // Started, with the tournament's battle listed: the key goes at once.
    Send(435, {0u, 1u, std::u16string(u"Cup"), 10u, 1u, 77u});
    // The first part already recorded one battle dialog broadcast, so the list is emptied for the
    // second.
    s_hostBroadcasts.clear();
    Broadcast(PT_UI_TOURNAMENT_ENTER, {77});
    EXPECT_EQ(SentIds(), std::vector<uint32_t>{164});
    EXPECT_EQ(s_hostBroadcasts, std::vector<uint32_t>{PT_UI_PARTY_BATTLE_SHOW});
    Run([&] {
        FrameDestroy(panel);
        // The search replaced the id in the client's context, so the one found at the beginning is
        // put back.
        MissionCliGetContext()->m_missionId = missionBefore;
    });
}

TEST_F(PtFrameTest, TheHudFrameWrapsACompactWindowWithTheJoinPanelBeside) {
    OwnParty();
    // The party exists but has not invited anyone yet, which is why the side panel is expected to
    // be hidden at first.
    Run([&] { m_feed->Build(9, {29}); });
    const FrameId hud = MakeWindow(0x2020, PtFrameHudProc);
    FrameId body = 0, side = 0;
    Run([&] {
        body = FrameGetChild(hud, PT_FRAME_HUD_CHILD_BODY);
        side = FrameGetChild(hud, PT_FRAME_HUD_CHILD_SIDE);
        ASSERT_NE(body, 0u);
        ASSERT_NE(side, 0u);
        EXPECT_TRUE(FrameTestStyles(body, PT_STYLE_COMPACT));
        EXPECT_FALSE(FrameHasClass(body, UiCtlDlgProc));
        EXPECT_FALSE(FrameIsShown(side));
        EXPECT_EQ(FrameGetMouseFlags(hud), 0u) << "clicks go through";
    });
    Send(453, {9});  // an invitation received: the side panel shows it
    Run([&] { EXPECT_TRUE(FrameIsShown(side)); });
    // Its height: the available height once asked for, else none.
    const auto measure = [&] {
        float size[2] = {0, 0};
        Run([&] {
            const float available[2] = {500, 400};
            // The available height of 400 is offered both times; only the full height message in
            // between changes the answer from 0 to 400. The width is the gap plus the minimum
            // width in both.
            FrameCalcSize(hud, available, size);
        });
        return std::pair{size[0], size[1]};
    };
    EXPECT_EQ(measure(), std::pair(PT_FRAME_HUD_GAP + PT_FRAME_MIN_WIDTH, 0.0f));
    Run([&] { FrameSendMsg(hud, PT_FRAME_MSG_FULL_HEIGHT, 1, 0); });
    EXPECT_EQ(measure(), std::pair(PT_FRAME_HUD_GAP + PT_FRAME_MIN_WIDTH, 400.0f));
    // The game view's messages reach the body and its questions come back.
    s_target = OTHER_AGENT;
    Act(hud);
    // The list has not been emptied since SetUp, so a count of one also shows that nothing from
    // the earlier steps, such as a resize of the compact body, got through to the host.
    ASSERT_EQ(s_hostNotes.size(), 1u);
    EXPECT_EQ(s_hostNotes[0].words,
              (std::vector<uint32_t>{PT_FRAME_ACTION_INVITE, MEMBER_TYPE_PLAYER, OTHER_AGENT}));
}

}  // namespace
