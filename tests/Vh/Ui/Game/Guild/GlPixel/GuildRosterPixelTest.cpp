// The guild roster drawn on the GLES back end: thirty members of a guild in
// four ranks (the leader, officers, members, guests), some online, some
// offline for minutes to weeks and some without an offline time, as the
// guild client describes them from a scripted game connection; the player is
// an officer, so the empty invited category shows its invite field; the
// guild's emblem above the list, the leader selected. Laid out
// and drawn by the framework's own passes into an EGL pbuffer, read back and
// compared with its golden PPM image (tests/Vh/Ui/Game/Guild/GlPixel/Golden,
// GuildRoster; VH_UPDATE_GOLDEN=1 rewrites it, to be looked at before it is
// committed; VH_UI_PIXEL_PPM=DIR writes it there as well). Probes check that
// the categories draw top to bottom in their rank order.
//
// Without an EGL display the case is skipped, unless CI is set in the
// environment: there it fails.
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameText.h"
#include "Vh/Composite/Composite.h"
#include "Vh/Guild/Cli/GuildCli.h"
#include "Vh/Ui/Game/Guild/Guild.h"
#include "Vh/Ui/Game/Guild/GuildContext.h"
#include "tests/TestUtil/GameMsg/GameConn.h"
#include "tests/TestUtil/Gr/PixelImage.h"
#include "tests/TestUtil/Model/UiCtlArtFiles.h"
#include "tests/TestUtil/Text/TextFiles.h"
#include "tests/TestUtil/Ui/UiPixelScene.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

using namespace std::string_literals;

namespace {

constexpr uint32_t kGrPixWidth = 480, kGrPixHeight = 720;
constexpr int32_t kGrPixTolerance = 6;
constexpr double kGrPixOutlierShare = 0.02;
constexpr uint32_t kGrPixClear = 0xFF203040;

constexpr char kGrPixForms[] =
    "[UiCtlGroupHeader]\n"
    "DefSize=240,20\n"
    "CheckOpen=0,2,16,16,LT\n"
    "TxtName=20,0,220,20,LTR\n";

class GuildRosterPixel : public ::testing::Test {
protected:
    void SetUp() override {
        m_scene.Open(kGrPixWidth, kGrPixHeight);
        if (IsSkipped() || HasFatalFailure())
            return;
        UiCtlArtWrite(&m_scene.Archive());
        m_scene.Start();
        m_files = std::make_unique<CTextFiles>();
        m_files->PutStrings({{36697, u"Leader"},
                             {36699, u"Officers"},
                             {36696, u"Members"},
                             {36692, u"Guests"},
                             {35881, u"Invited"},
                             {35880, u"%num1% of %num2% online"},
                             {33692, u"%num1% invited"},
                             {8, u"%str1%"},
                             {1635, u"%num1% ago"},
                             {62489, u"minutes"},
                             {62490, u"hours"},
                             {62491, u"days"},
                             {62492, u"weeks"},
                             {493, u"Offline"},
                             {494, u"Online"},
                             {492, u"Away"},
                             {491, u"Busy"},
                             {516, u"Officers invite new members here."}});
        for (uint32_t style = 0; style < 16; ++style)
            FrameTextStyleRegister(style, 0, 0, 0xFFFFFFFF, nullptr);
        FrameLoadFormsFromData(kGrPixForms, sizeof(kGrPixForms) - 1);
        GameMsgRegisterOnce();
        GuildCliInstall();
        GuildCliShutdown();
        m_conn.Open(GameMsgPeerTables());
        GuildUiContextCreate();
    }
    void TearDown() override {
        if (m_scene.Started()) {
            if (m_roster)
                FrameDestroy(m_roster);
            CompositeCacheClear();  // the emblem drawn
            GuildUiContextDestroy();
            m_conn.Close();
            GuildCliShutdown();
            GuildCliUninstall();
        }
        m_scene.Stop();
        m_files.reset();
        m_scene.Close();
    }
    void Deliver(uint32_t id, const NetPeerValues& values) {
        EXPECT_EQ(m_conn.Deliver(id, values), 1u) << "message " << id;
    }

    CUiPixelScene m_scene;
    std::unique_ptr<CTextFiles> m_files;
    CGameConn m_conn;
    FrameId m_roster = 0;
};

TEST_F(GuildRosterPixel, ThirtyMembersInFourRanks) {
    Deliver(284, {});
    Deliver(288, {3, std::string(GUILD_KEY_BYTES, 'k'), u"Hall Keepers"s, u"HK"s, 30u, 1, 2, 3, 4,
                  5, 6, 7, 1, 100, 0});
    Deliver(280, {3, std::string(GUILD_KEY_BYTES, 'k'), 4u});
    // {rank, status, offline minutes}: 1 leader, 5 officers, 18 members, 6 guests.
    uint32_t n = 0;
    const auto member = [&](uint32_t rank, uint32_t status, uint32_t minutes) {
        const std::u16string name = u"Member "s + char16_t(u'A' + n / 10) + char16_t(u'0' + n % 10);
        ++n;
        Deliver(295, {name, name, u""s, u""s, 0u, minutes, 0u, status, rank});
    };
    member(5, 1, 0);
    for (uint32_t i = 0; i < 5; ++i)
        member(4, i % 2 ? 0 : 2, i % 2 ? 60 * (i + 1) : 0);
    for (uint32_t i = 0; i < 18; ++i)
        member(3, i % 3 == 0 ? 1 : 0, i % 3 == 1 ? 1440 * i : i % 3 == 2 ? 10 * i : 0);
    for (uint32_t i = 0; i < 6; ++i)
        member(2, i < 2 ? 3 : 0, i < 2 ? 0 : 20160 * i);
    ASSERT_EQ(n, 30u);

    const float px = FrameGetPixelSize();
    m_roster = FrameCreate(0, 0, 7, GuildRosterProc, 0, u"Roster");
    ASSERT_NE(m_roster, 0u);
    const float offset[2] = {16 * px, 16 * px}, size[2] = {448 * px, 688 * px};
    FrameSetRect(m_roster, offset, size);

    const std::vector<uint32_t> screen = m_scene.Draw(12, kGrPixClear, true);
    const CPixelImage image =
        PixelFromArgb(screen.data(), kGrPixWidth, 0, 0, kGrPixWidth, kGrPixHeight);
    PixelExpectGolden("tests/Vh/Ui/Game/Guild/GlPixel/Golden", "GuildRoster", image,
                      kGrPixTolerance, kGrPixOutlierShare, "VH_UI_PIXEL_PPM");

    // The categories stack in rank order, each drawing in its band.
    const FrameId categories =
        CtlViewGetPage(FrameGetChild(FrameGetChild(m_roster, GUILD_ROSTER_MEMBERS), 0));
    uint32_t above = kGrPixHeight + 1;
    for (const uint32_t rank : {5u, 4u, 3u, 1u, 2u}) {
        SCOPED_TRACE(rank);
        const FrameId category = CtlFrameListGetItemFrameId(categories, rank);
        ASSERT_NE(category, 0u);
        float rect[4] = {}, client[4] = {}, clip[4] = {};
        FrameGetRects(category, rect, client, clip);
        const auto top = uint32_t(std::max(0.0f, rect[3] / px));
        EXPECT_LT(top, above) << "below the category before it";
        above = top;
    }
}

}  // namespace
