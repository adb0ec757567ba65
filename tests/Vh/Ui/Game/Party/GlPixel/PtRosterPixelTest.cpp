// The party roster drawn on the GLES back end: the own party of a game map
// as the server describes it to the party client (two players, the first
// with two heroes, a henchman) and a pet of the character client, each an
// entry with its agent status bar, the pet under its group header; the
// second player is selected. Laid out and drawn by the framework's own
// passes into an EGL pbuffer, read back with GrDeviceReadPixels and
// compared with its golden PPM image (tests/Vh/Ui/Game/Party/GlPixel/Golden,
// PtRoster; VH_UPDATE_GOLDEN=1 rewrites it, to be looked at before it is
// committed; VH_UI_PIXEL_PPM=DIR writes it there as well). Probes check
// that every entry draws in its own band, top to bottom in the roster's
// order, the players' bars with their names and the buttons with their
// captions (the scene gives the character client the players' names and
// the text files the strings they are drawn from).
//
// The art is the test archive's (tests/TestUtil/Model/UiCtlArtFiles.h).
// Without an EGL display the case is skipped, unless CI is set in the
// environment: there it fails.
#include "Vh/Ui/Game/Party/PtRoster.h"

#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameText.h"
#include "Engine/Text/Text.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharCliInt.h"
#include "Vh/Char/Cli/CharHeroInt.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Ui/Game/GmAgentStatus.h"
#include "Vh/Ui/Game/Party/PtEntry.h"
#include "Vh/Ui/Game/Party/PtFormation.h"
#include "Vh/Ui/Game/Party/PtFrame.h"
#include "Vh/Ui/Game/Party/PtInvite.h"
#include "Vh/Ui/Game/Party/PtUtil.h"
#include "tests/TestUtil/Gr/PixelImage.h"
#include "tests/TestUtil/Mission/MissionFake.h"
#include "tests/TestUtil/Model/UiCtlArtFiles.h"
#include "tests/TestUtil/Text/TextFiles.h"
#include "tests/TestUtil/Ui/GmPartyFeed.h"
#include "tests/TestUtil/Ui/UiPixelScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kPtRosterPixWidth = 792, kPtRosterPixHeight = 536;
constexpr int32_t kPtRosterPixTolerance = 6;
constexpr double kPtRosterPixOutlierShare = 0.02;
constexpr uint32_t kPtRosterPixClear = 0xFF203040;
constexpr uint32_t kPtRosterPixParty = 3;
constexpr uint32_t kPtRosterPixLocal = 11, kPtRosterPixOther = 12;
constexpr uint32_t kPtRosterPixPet = 600;
// The character client's coded player name: one literal parameter.
constexpr uint32_t kPtRosterPixPlayerNameText = 2729;
// The party buttons' captions (remove, leave, search).
constexpr uint32_t kPtRosterPixRemoveText = 1209, kPtRosterPixLeaveText = 1212,
                   kPtRosterPixSearchText = 57810;

// The group header's form (the archive's form file has one).
constexpr char kPtRosterPixForms[] =
    "[UiCtlGroupHeader]\n"
    "DefSize=240,20\n"
    "CheckOpen=0,2,16,16,LT\n"
    "TxtName=20,0,220,20,LTR\n";

class PtRosterPixel : public ::testing::Test {
protected:
    void SetUp() override {
        m_scene.Open(kPtRosterPixWidth, kPtRosterPixHeight);
        if (IsSkipped() || HasFatalFailure())
            return;
        UiCtlArtWrite(&m_scene.Archive());
        m_scene.Start();
        m_files = std::make_unique<CTextFiles>();
        m_files->PutStrings({{PT_ROSTER_TEXT_PETS, u"Pets"},
                             {PT_ROSTER_TEXT_TEAM_AGENTS, u"Allies"},
                             {kPtRosterPixPlayerNameText, u"%str1%"},
                             {kPtRosterPixRemoveText, u"Kick"},
                             {kPtRosterPixLeaveText, u"Leave"},
                             {kPtRosterPixSearchText, u"Search"},
                             {PT_FRAME_TEXT_TITLE_FORMATION, u"Party %num1%/%num2%"},
                             {PT_FRAME_TEXT_TITLE, u"Party"}});
        for (uint32_t style = 0; style < 16; ++style)
            FrameTextStyleRegister(style, 0, 0, 0xFFFFFFFF, nullptr);
        FrameLoadFormsFromData(kPtRosterPixForms, sizeof(kPtRosterPixForms) - 1);
        m_mission = std::make_unique<CMissionFake>();
        m_mission->playerId = kPtRosterPixLocal;
        m_mission->map = MISSION_MAP_GAME;
        m_feed = std::make_unique<CGmPartyFeed>();
    }
    void TearDown() override {
        if (m_scene.Started()) {
            if (m_roster)
                FrameDestroy(m_roster);
            for (FrameId frame : m_more)
                FrameDestroy(frame);
            CharClient::CharCliGetContext()->pets.Clear();
        }
        m_scene.Stop();
        m_feed.reset();
        m_mission.reset();
        m_files.reset();
        m_scene.Close();
    }

    // The server's party: two players, the local one with two heroes, a
    // henchman; the character client's pet, a minion of the party. The
    // players' names reach the character client as the server sends them.
    void GiveParty() {
        for (const auto& [player, name] : {std::pair{kPtRosterPixLocal, std::u16string(u"Ayla")},
                                           std::pair{kPtRosterPixOther, std::u16string(u"Bram")}}) {
            const CharMsgArg args[] = {CharMsgArg::Value(player),
                                       CharMsgArg::Ptr(name.data(), uint32_t(2 * name.size()))};
            CharCliRecv(nullptr, 88, args, 2);
        }
        m_feed->Build(kPtRosterPixParty, {kPtRosterPixLocal, kPtRosterPixOther}, true);
        m_feed->Send(450, {kPtRosterPixParty, kPtRosterPixLocal, 301u, 4u, 0u});
        m_feed->Send(450, {kPtRosterPixParty, kPtRosterPixLocal, 302u, 5u, 0u});
        m_feed->Send(447, {kPtRosterPixParty, 401u, std::u16string(u"Mhenlo"), 0u, 0u});
        CharClient::CharCliGetContext()->pets.Add(kPtRosterPixPet, kPtRosterPixLocal,
                                                  CharMsgArg::Value(0), 0, 0, 0);
        PartyCliAddMinion(kPtRosterPixParty, kPtRosterPixPet);
    }

    void Place(FrameId frame, float x, float y, float width, float height) {
        const float px = FrameGetPixelSize();
        const float offset[2] = {x * px, y * px}, size[2] = {width * px, height * px};
        FrameSetRect(frame, offset, size);
    }

    CUiPixelScene m_scene;
    std::unique_ptr<CTextFiles> m_files;
    std::vector<FrameId> m_more;
    std::unique_ptr<CMissionFake> m_mission;
    std::unique_ptr<CGmPartyFeed> m_feed;
    FrameId m_roster = 0;
};

// A frame's rectangle in pixels, rows from the bottom.
struct PtRosterPixRect {
    uint32_t x0, y0, x1, y1;
};
PtRosterPixRect PtRosterPixRectOf(FrameId frame) {
    float rect[4] = {}, client[4] = {}, clip[4] = {};
    FrameGetRects(frame, rect, client, clip);
    const float px = FrameGetPixelSize();
    const auto at = [px](float v, uint32_t limit) {
        return std::min(uint32_t(std::max(0.0f, v / px)), limit);
    };
    return {at(rect[0], kPtRosterPixWidth), at(rect[1], kPtRosterPixHeight),
            at(rect[2], kPtRosterPixWidth), at(rect[3], kPtRosterPixHeight)};
}

// A pixel of light text (white or grey glyphs; no art of the test archive
// is that light and that grey).
bool PtRosterPixIsText(uint32_t argb) {
    const uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    const uint32_t lo = std::min({r, g, b}), hi = std::max({r, g, b});
    return lo >= 0xA0 && hi - lo <= 0x28;
}

TEST_F(PtRosterPixel, PlayersHeroesHenchmanAndPet) {
    GiveParty();
    const float px = FrameGetPixelSize();
    m_roster = FrameCreate(0, PT_STYLE_WIDE_ENTRIES, 7, PtRosterProc, 0, u"Roster");
    ASSERT_NE(m_roster, 0u);
    const float offset[2] = {40 * px, 120 * px}, size[2] = {260 * px, 360 * px};
    FrameSetRect(m_roster, offset, size);
    // The player picks the second player's entry.
    const FrameId players = FrameGetChild(m_roster, PT_ROSTER_CHILD_PLAYERS);
    const FrameId other = CtlFrameListGetItemFrameId(players, kPtRosterPixOther);
    ASSERT_NE(other, 0u);
    const PartySelection pick{MEMBER_TYPE_PLAYER, 1, kPtRosterPixOther};
    FrameNotifyParent(other, PT_NOTIFY_SELECTION, reinterpret_cast<uintptr_t>(&pick), 0);

    const std::vector<uint32_t> screen = m_scene.Draw(12, kPtRosterPixClear, true);
    const PtRosterPixRect r = PtRosterPixRectOf(m_roster);
    const uint32_t x0 = r.x0 - 8, y0 = r.y0 - 8, x1 = r.x1 + 8, y1 = r.y1 + 8;
    const CPixelImage image = PixelFromArgb(screen.data(), kPtRosterPixWidth, x0,
                                            kPtRosterPixHeight - y1, x1 - x0, y1 - y0);
    PixelExpectGolden("tests/Vh/Ui/Game/Party/GlPixel/Golden", "PtRoster", image,
                      kPtRosterPixTolerance, kPtRosterPixOutlierShare, "VH_UI_PIXEL_PPM");

    // Every entry's bar draws in its band, in the roster's order from the top.
    const FrameId local = CtlFrameListGetItemFrameId(players, kPtRosterPixLocal);
    const std::vector<FrameId> entries = {
        FrameGetChild(local, PT_PLAYER_CHILD_BAR),
        FrameGetChild(local, PT_PLAYER_CHILD_HERO + 301),
        FrameGetChild(local, PT_PLAYER_CHILD_HERO + 302),
        FrameGetChild(other, PT_PLAYER_CHILD_BAR),
        FrameGetChild(
            CtlFrameListGetItemFrameId(FrameGetChild(m_roster, PT_ROSTER_CHILD_HENCHMEN), 401),
            PT_PLAYER_CHILD_BAR),
        FrameGetChild(CtlFrameListGetItemFrameId(FrameGetChild(m_roster, PT_ROSTER_CHILD_PETS),
                                                 kPtRosterPixPet),
                      PT_PLAYER_CHILD_BAR),
    };
    uint32_t above = kPtRosterPixHeight;
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(entries[i], 0u);
        const PtRosterPixRect e = PtRosterPixRectOf(entries[i]);
        EXPECT_GT(e.y1, e.y0);
        EXPECT_LE(e.y1, above) << "below the entry before it";
        above = e.y1;
        const uint32_t drawn = PixelCount(image, e.x0 - x0, e.y0 - y0, e.x1 - x0, e.y1 - y0,
                                          [](uint32_t got) { return got != kPtRosterPixClear; });
        EXPECT_GT(drawn, 0u) << "the entry draws";
    }
    // Both players' names draw on their bars.
    for (const FrameId entry : {local, other}) {
        const FrameId label =
            FrameGetChild(FrameGetChild(entry, PT_PLAYER_CHILD_BAR), AGENT_STATUS_CHILD_NAME);
        ASSERT_NE(label, 0u);
        const PtRosterPixRect n = PtRosterPixRectOf(label);
        EXPECT_GT(PixelCount(image, n.x0 - x0, n.y0 - y0, n.x1 - x0, n.y1 - y0, PtRosterPixIsText),
                  0u)
            << "player " << entry << " shows its name";
    }
}

// In an outpost: the roster with the action buttons below it (remove,
// leave and search; remove enabled for the selected second player) and the
// invite field with a typed name at the bottom.
TEST_F(PtRosterPixel, RosterWithItsButtonsAndTheInviteField) {
    m_mission->map = MISSION_MAP_OUTPOST;
    GiveParty();
    m_roster = FrameCreate(0, 0, 7, PtRosterProc, 0, u"Roster");
    ASSERT_NE(m_roster, 0u);
    Place(m_roster, 40, 200, 260, 280);
    float x = 40;
    FrameId remove = 0;
    for (uint32_t type : {PT_PARTY_BUTTON_REMOVE, PT_PARTY_BUTTON_LEAVE, PT_PARTY_BUTTON_SEARCH}) {
        const FrameId button = FrameCreate(0, 0, 10 + type, PtPartyButtonProc, type, nullptr);
        ASSERT_NE(button, 0u);
        Place(button, x, 160, 84, 28);
        x += 88;
        m_more.push_back(button);
        if (type == PT_PARTY_BUTTON_REMOVE)
            remove = button;
    }
    const FrameId field = FrameCreate(0, 0, 20, PtInviteProc, 0, u"Invite");
    ASSERT_NE(field, 0u);
    Place(field, 40, 120, 260, 28);
    m_more.push_back(field);
    CtlEditSetText(FrameGetChild(field, PT_INVITE_CHILD_EDIT), u"Mira");
    PtInviteRefresh(field);
    const PartySelection pick{MEMBER_TYPE_PLAYER, 1, kPtRosterPixOther};
    FrameSendMsg(remove, PT_PARTY_BUTTON_MSG_SET_SELECTION, reinterpret_cast<uintptr_t>(&pick), 0);

    const std::vector<uint32_t> screen = m_scene.Draw(12, kPtRosterPixClear, true);
    const uint32_t x0 = 32, y0 = 112, x1 = 312, y1 = 488;
    const CPixelImage image = PixelFromArgb(screen.data(), kPtRosterPixWidth, x0,
                                            kPtRosterPixHeight - y1, x1 - x0, y1 - y0);
    PixelExpectGolden("tests/Vh/Ui/Game/Party/GlPixel/Golden", "PtRosterButtons", image,
                      kPtRosterPixTolerance, kPtRosterPixOutlierShare, "VH_UI_PIXEL_PPM");
    EXPECT_TRUE(FrameIsEnabled(remove)) << "the local player leads: another player may go";
    EXPECT_TRUE(FrameIsShown(m_more[1])) << "a party of two may be left";
    EXPECT_TRUE(FrameIsEnabled(FrameGetChild(field, PT_INVITE_CHILD_BUTTON))) << "a name typed";
    // Each button and the field draw; the buttons with their captions.
    for (FrameId frame : m_more) {
        const PtRosterPixRect r = PtRosterPixRectOf(frame);
        EXPECT_GT(PixelCount(image, r.x0 - x0, r.y0 - y0, r.x1 - x0, r.y1 - y0,
                             [](uint32_t got) { return got != kPtRosterPixClear; }),
                  0u);
        EXPECT_GT(PixelCount(image, r.x0 - x0, r.y0 - y0, r.x1 - x0, r.y1 - y0, PtRosterPixIsText),
                  0u)
            << "frame " << frame << " shows its text";
    }
}

// The party window itself: in an outpost its dialog holds the formation
// panel (the roster with the invite field over its foot, the remove and
// leave buttons below); in a game map a view over the roster. Both are the
// desktop window, tinted in a game map with the own party's team colour.
TEST_F(PtRosterPixel, ThePartyWindowInAnOutpostAndInAGameMap) {
    struct Case {
        const char* golden;
        uint32_t map;
        uint32_t body;
    };
    for (const Case& c : {Case{"PtFrameOutpost", MISSION_MAP_OUTPOST, PT_FRAME_CHILD_FORMATION},
                          Case{"PtFrameGameMap", MISSION_MAP_GAME, PT_FRAME_CHILD_VIEW}}) {
        SCOPED_TRACE(c.golden);
        m_mission->map = c.map;
        PtFrameSetPartyColorSource([](uint32_t) { return 2u; });
        if (!m_roster)
            GiveParty();
        else
            FrameDestroy(m_roster);
        m_roster = FrameCreate(0, 0x20, 99, PtFrameProc, 0, u"Party");
        PtFrameSetPartyColorSource(nullptr);
        ASSERT_NE(m_roster, 0u);
        ASSERT_NE(FrameGetChild(m_roster, c.body), 0u);
        Place(m_roster, 40, 100, 280, 380);

        const std::vector<uint32_t> screen = m_scene.Draw(12, kPtRosterPixClear, true);
        const uint32_t x0 = 32, y0 = 92, x1 = 328, y1 = 488;
        const CPixelImage image = PixelFromArgb(screen.data(), kPtRosterPixWidth, x0,
                                                kPtRosterPixHeight - y1, x1 - x0, y1 - y0);
        PixelExpectGolden("tests/Vh/Ui/Game/Party/GlPixel/Golden", c.golden, image,
                          kPtRosterPixTolerance, kPtRosterPixOutlierShare, "VH_UI_PIXEL_PPM");
        // Both players' names draw on their bars.
        const FrameId view = c.body == PT_FRAME_CHILD_VIEW
                                 ? FrameGetChild(m_roster, PT_FRAME_CHILD_VIEW)
                                 : FrameGetChild(FrameGetChild(FrameGetChild(m_roster, c.body),
                                                               PT_FORMATION_CHILD_LIST),
                                                 PT_FORMATION_LIST_CHILD_VIEW);
        const FrameId players = FrameGetChild(CtlViewGetPage(view), PT_ROSTER_CHILD_PLAYERS);
        for (uint32_t player : {kPtRosterPixLocal, kPtRosterPixOther}) {
            const FrameId label = FrameGetChild(
                FrameGetChild(CtlFrameListGetItemFrameId(players, player), PT_PLAYER_CHILD_BAR),
                AGENT_STATUS_CHILD_NAME);
            ASSERT_NE(label, 0u);
            const PtRosterPixRect n = PtRosterPixRectOf(label);
            EXPECT_GT(
                PixelCount(image, n.x0 - x0, n.y0 - y0, n.x1 - x0, n.y1 - y0, PtRosterPixIsText),
                0u)
                << "player " << player << " shows its name";
        }
        if (c.map != MISSION_MAP_OUTPOST)
            continue;
        // The outpost's invite field and buttons draw inside the window.
        const FrameId formation = FrameGetChild(m_roster, c.body);
        const FrameId list = FrameGetChild(formation, PT_FORMATION_CHILD_LIST);
        for (FrameId frame : {FrameGetChild(list, PT_FORMATION_LIST_CHILD_INVITE),
                              FrameGetChild(formation, PT_FORMATION_CHILD_REMOVE),
                              FrameGetChild(formation, PT_FORMATION_CHILD_LEAVE)}) {
            ASSERT_NE(frame, 0u);
            EXPECT_TRUE(FrameIsShown(frame));
            const PtRosterPixRect r = PtRosterPixRectOf(frame);
            EXPECT_GT(r.x1, r.x0);
            EXPECT_GT(r.y1, r.y0);
            EXPECT_GE(r.x0, x0);
            EXPECT_LE(r.x1, x1);
            EXPECT_GE(r.y0, y0);
        }
    }
}

}  // namespace
