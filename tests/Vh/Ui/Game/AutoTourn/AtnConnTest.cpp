// The automated tournament window end to end: tournament messages from the
// scripted game peer fill the real mission client, the UI message that asks
// for a tournament's details makes a game view (registered and dispatching by
// the game view's message table) open its floating dialog "AutoTourn" on it,
// and the window's party requests reach the peer as message 150, again every
// 5 s of injected frame time while the instance is viewed.
#include "Vh/Ui/Game/AutoTourn/AutoTourn.h"

#include "Base/Rtl/Time.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Vh/Mission/Cli/MissionCliContext.h"
#include "Vh/Mission/Cli/MissionClient.h"
#include "Vh/Mission/Cli/MissionState.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Game/AutoTourn/AtnContext.h"
#include "Vh/Ui/Game/AutoTourn/AtnInt.h"
#include "Vh/Ui/Game/Gm.h"
#include "Vh/Ui/Game/GmViewDialogs.h"
#include "Vh/Ui/Game/GmViewMsg.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/GameMsg/GameConn.h"
#include "tests/TestUtil/Mission/MissionHostFake.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Broadcast by the party battle dialog's and the mission status panel's
// details buttons: p1 = {tournament id}.
constexpr uint32_t kAtnConnUiOpen = 0x10000191;

uint32_t AtnConnViewProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CREATE)
        GmViewRegisterMessages(hdr->frameId);
    uint32_t result = 0;
    if (GmViewMsgProc(hdr, p1, p2, &result))
        return result;
    return FrameDefProc(hdr, p1, p2);
}

class AtnConn : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        TestFont();
        StringFiles().PutStrings({{ATN_TEXT_NONE, u""}});
        AtnContextCreate();
        Run([this] {
            PrefSetLocalPath(u"/nonexistent/vh-atn-conn/Prefs.ini");
            PrefStartup();
            GameMsgRegisterOnce();
            MissionCliInstall();
            m_conn.Open(GameMsgPeerTables());
            GmViewInitState();
            GmViewMsgReset();
            m_view = FrameCreate(0, 0, 2, AtnConnViewProc, 0, u"View");
            const float at[2] = {0, 0}, size[2] = {1024, 768};
            FrameSetRect(m_view, at, size);
        });
    }
    void TearDown() override {
        Run([this] {
            FrameDestroy(m_view);
            GmViewResetShown();
            GmViewMsgReset();
            GmViewInitState();
            MsnTournClear(MissionCliGetContext()->tournaments);
            m_conn.Close();
            MissionCliUninstall();
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        AtnContextDestroy();
        Tick(0);
        CFrameHarness::TearDown();
        CGameThread::Stop();
    }
    void Recv(uint32_t id, const NetPeerValues& values) {
        Run([&] { EXPECT_EQ(m_conn.Deliver(id, values), 1u) << "message " << id; });
    }
    // A tournament: index, start time, instance count; type 0, four rounds
    // of format 2 at round 1, period 3.
    void Tournament(uint32_t index, uint32_t start, uint32_t instances) {
        uint32_t now = 0;
        Run([&] { now = TimeGetSeconds(); });
        Recv(
            369,
            {index, 0u,        500u + index, 600u, now, start, start + 1000u, 3000u, 0u, 0u, 4u, 2u,
             1u,    instances, 8u,           9u,   0u,  0u,    11u,           5u,    2u, 0u, 3u});
    }
    // A party of the bracket round: its opponent's index (0xffff = none).
    void Party(const std::u16string& name, uint32_t opponent) {
        Recv(376, {1u,       name, std::u16string(u"TG"),
                   opponent, 1u,   2u,
                   3u,       4u,   50u,
                   51u,      5u,   6u,
                   7u,       8u,   52u,
                   53u,      60u,  1u,
                   62u,      1u});
    }
    std::vector<NetPeerMsg> Sent() {
        std::vector<NetPeerMsg> sent;
        Run([&] { sent = m_conn.Sent(); });
        return sent;
    }
    // Frame time for the window's timer and the clock for the mission
    // client's round ages, as the running game advances both.
    void Elapse(uint32_t ms) {
        Run([ms] { TimeAdvance(ms); });
        Tick(ms);
    }
    FrameId Window() {
        FrameId window = 0;
        Run([&] { window = DialogGetFrame(m_view, GM_DLG_AUTO_TOURN); });
        return window;
    }
    bool WindowShown() {
        bool shown = false;
        Run([&] {
            const FrameId window = DialogGetFrame(m_view, GM_DLG_AUTO_TOURN);
            shown = window && FrameIsShown(window);
        });
        return shown;
    }

    CMissionHostFake m_host;
    CGameConn m_conn;
    FrameId m_view = 0;
};

TEST_F(AtnConn, TheDetailsMessageOpensTheWindowOnAPeerTournamentAndItsPartiesAreAsked) {
    Tournament(7, 1000, 3);
    Tournament(4, 500, 1);
    Recv(373, {7u, 2u, 4u, std::u16string(u"Us")});  // the local party joined instance 2
    Sent();

    const uint32_t tournId = 7;
    Run([&] { FrameBroadcastMsg(kAtnConnUiOpen, reinterpret_cast<uintptr_t>(&tournId), 0); });
    const FrameId window = Window();
    ASSERT_NE(window, 0u);
    std::u16string name;
    std::vector<uint32_t> listed;
    bool viewing = false, backShown = true;
    uint32_t instances = 0, selected = 0;
    Run([&] {
        EXPECT_EQ(FrameGetChildCode(window), GM_DLG_FIRST_CODE + GM_DLG_AUTO_TOURN);
        EXPECT_EQ(GM_DLG_FIRST_CODE + GM_DLG_AUTO_TOURN, 28u);
        if (const char16_t* frameName = FrameGetName(window))
            name = frameName;
        // The list holds the peer's tournaments by start.
        const FrameId list = FrameGetChild(FrameGetChild(window, ATN_MAIN_CHILD_LIST_PAGE),
                                           ATN_LIST_PAGE_CHILD_LIST);
        const FrameId page = CtlViewGetPage(FrameGetChild(list, ATN_LIST_CHILD_VIEW));
        for (FrameId e = FrameGetFirstChild(page); e; e = FrameGetNextSibling(e))
            listed.push_back(FrameGetChildCode(e));
        const FrameId view = FrameGetChild(window, ATN_MAIN_CHILD_VIEW);
        viewing = FrameIsShown(view);
        backShown = FrameIsShown(FrameGetChild(view, ATN_VIEW_CHILD_BACK));
        const FrameId drop = FrameGetChild(view, ATN_VIEW_CHILD_INSTANCES);
        instances = CtlDropListGetCount(drop);
        selected = CtlDropListGetSelection(drop);
    });
    EXPECT_EQ(name, u"AutoTourn");
    EXPECT_EQ(listed, (std::vector<uint32_t>{4, 7}));
    EXPECT_TRUE(viewing);
    EXPECT_FALSE(backShown);  // opened on the tournament alone
    EXPECT_EQ(instances, 3u);
    EXPECT_EQ(selected, 1u);  // the joined instance, 2
    // Viewing asks the peer for the joined instance's parties (a round it
    // never sent: no sequence).
    EXPECT_EQ(Sent(), (std::vector<NetPeerMsg>{{150, {7u, 2u, 0u}}}));

    // The parties arrive as the instance's bracket round and fill the list:
    // the pair in the round's category and in the standings'.
    auto rows = [&] {
        uint32_t count = 0;
        Run([&] {
            const FrameId parties =
                FrameGetChild(FrameGetChild(window, ATN_MAIN_CHILD_VIEW), ATN_VIEW_CHILD_PARTIES);
            const FrameId page = CtlViewGetPage(FrameGetChild(parties, ATN_PARTIES_CHILD_VIEW));
            for (FrameId c = FrameGetFirstChild(page); c; c = FrameGetNextSibling(c))
                for (FrameId r = FrameGetFirstChild(FrameGetChild(c, ATN_CATEGORY_CHILD_ROWS)); r;
                     r = FrameGetNextSibling(r))
                    ++count;
        });
        return count;
    };
    EXPECT_EQ(rows(), 0u);
    Party(u"Alpha", 1);
    Party(u"Beta", 0);
    Recv(377, {7u, 2u, 33u});
    EXPECT_EQ(rows(), 4u);

    // Nothing more until 5 s after the parties came; then the round is asked
    // again with the sequence the peer gave it.
    Elapse(4000);
    EXPECT_TRUE(Sent().empty());
    Elapse(1100);
    EXPECT_EQ(Sent(), (std::vector<NetPeerMsg>{{150, {7u, 2u, 33u}}}));
    Elapse(5100);
    EXPECT_EQ(Sent(), (std::vector<NetPeerMsg>{{150, {7u, 2u, 33u}}}));

    // The peer withdraws the tournament: the window opened on it closes and
    // asks for nothing more.
    Recv(370, {7u});
    Tick(16);
    EXPECT_FALSE(WindowShown());
    Elapse(5100);
    EXPECT_TRUE(Sent().empty());
}

}  // namespace
