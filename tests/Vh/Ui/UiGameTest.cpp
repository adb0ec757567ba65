// The game frame's state machine on the frame harness, under the root, with
// the mission client's host recorded (map connects, travel) and the game
// connection's sends captured: the state table, the download mode's second
// tick, where a character enters, the map connection's and the closed
// connection's results, the character summary's rules and mends, and a
// whole road from the pre-game frame into a built map and back.
#include "Vh/Chat/ChatEdit.h"
#include "Vh/Ui/UiGame.h"

#include "Vh/Ui/Account/ActCtlLoginLegacy.h"
#include "Vh/Ui/Account/ActDlgLogin.h"
#include "Vh/Ui/Account/ActFrLogin.h"
#include "Vh/Ui/Account/ActLogin.h"
#include "Vh/Ui/Char/UiChDelete.h"
#include "Vh/Ui/Char/UiChRename.h"
#include "Vh/Ui/Char/UiChSelect.h"
#include "Vh/Ui/Controls/UiCtlDistrict.h"
#include "Vh/Ui/Dialog/Dlg.h"
#include "Vh/Ui/Dialog/DlgNetCancel.h"
#include "Vh/Ui/Game/CharCreate/CharCreate.h"
#include "Vh/Ui/Game/CharCreate/CrAppearance.h"
#include "Vh/Ui/Game/CharCreate/CrBodyScale.h"
#include "Vh/Ui/Game/CharCreate/CrContext.h"
#include "Vh/Ui/Game/CharCreate/CrName.h"
#include "Vh/Ui/Game/Compass/Compass.h"
#include "Vh/Ui/Game/Compass/CompassCanvas.h"
#include "Vh/Ui/Game/Compass/CompassTarget.h"
#include "Vh/Ui/Game/Gm.h"
#include "Vh/Ui/Game/GmCamController.h"
#include "Vh/Ui/Game/GmContext.h"
#include "Vh/Ui/Game/GmDmgMonitor.h"
#include "Vh/Ui/Loading/LdFrame.h"
#include "Vh/Ui/Pregame/CharTypeChoice.h"
#include "Vh/Ui/Pregame/UiCardSelect.h"
#include "Vh/Ui/Pregame/UiPregame.h"
#include "Vh/Ui/Store/Store.h"
#include "Vh/Ui/Store/StorePages.h"
#include "Vh/Ui/Ui.h"
#include "Vh/Ui/UiContext.h"
#include "Vh/Ui/UiGameWindows.h"
#include "Vh/Ui/UiLanguage.h"
#include "Vh/Ui/UiNameCreator.h"
#include "Vh/Ui/UiRoot.h"

#include "Base/Os/Install.h"
#include "Base/Os/OsPath.h"
#include "Base/Os/Registry.h"
#include "Base/Rtl/Program.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Agent/AgentApi.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Controls/CtlFrameList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Frame/FrameNonclient.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapServices.h"
#include "Engine/Map/MapWorld.h"
#include "Engine/Model/MdlLoad.h"
#include "Engine/Sound/Snd.h"
#include "Engine/Text/Text.h"
#include "Vh/AgentMsg/AgentMsg.h"
#include "Vh/AgentView/AgentView.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/AgentView/View/AvChar.h"
#include "Vh/AgentView/View/AvGhost.h"
#include "Vh/AgentView/View/AvModules.h"
#include "Vh/AgentView/View/AvView.h"
#include "Vh/Char/CharData.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Char/Cli/CharCliInt.h"
#include "Vh/Chat/ChatLog.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstEffect.h"
#include "Vh/Const/ConstKey.h"
#include "Vh/Const/ConstManifest.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Download/Download.h"
#include "Vh/Friend/Friend.h"
#include "Vh/Guild/Cli/GuildCli.h"
#include "Vh/Guild/Cli/GuildCliInt.h"
#include "Vh/Mission/Cli/MissionCliContext.h"
#include "Vh/Mission/Cli/MissionCliInt.h"
#include "Vh/Mission/Cli/MissionSummary.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Net/Cli/GcInt.h"
#include "Vh/Net/Cli/GcSession.h"
#include "Vh/Net/Cli/GcWeb.h"
#include "Vh/Param/Param.h"
#include "Vh/Party/Cli/PartyClient.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Account/ActDlgChooseAcct.h"
#include "Vh/Ui/Account/ActDlgEula.h"
#include "Vh/Ui/Account/ActDlgOneTimeCode.h"
#include "Vh/Ui/Game/GmWalk.h"
#include "Vh/Ui/Game/StStatus.h"
#include "Vh/Ui/UiError.h"
#include "tests/TestUtil/AgentView/AvModelFile.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Frame/EditType.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/GameMsg/ChannelCheck.h"
#include "tests/TestUtil/GameMsg/GameConn.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Map/MapFileBuilder.h"
#include "tests/TestUtil/Mission/MissionHostFake.h"
#include "tests/TestUtil/Model/MdlFakeArchive.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/TestUtil/Narrow.h"
#include "tests/TestUtil/NetPeer/GcPeers.h"
#include "tests/TestUtil/NetPeer/PortalPeer.h"
#include "tests/TestUtil/Pref/PrefFakes.h"
#include "tests/TestUtil/Text/TextFiles.h"
#include "tests/TestUtil/Ui/StoreHostFake.h"
#include "tests/TestUtil/Ui/UiLanguageQuietHost.h"
#include "tests/TestUtil/Ui/UiSystemRecorder.h"
#include "tests/TestUtil/WaitFor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

std::vector<std::string>* s_uiGameDownloads = nullptr;
std::vector<std::string>* s_uiGameSummaries = nullptr;
// The words of the last summary sent.
std::array<uint32_t, MISSION_SUMMARY_WORDS> s_uiGameSent{};
UiGameSummaryLook s_uiGameLook{};

class UiGameTest : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        // The registry's roots in a folder of the test: the installation's
        // values written at login stay here.
        char pattern[] = "/tmp/vh-ui-game-regXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_registry = pattern;
        OsRegSetRootFolder(false, (m_registry / "user").c_str(), true);
        OsRegSetRootFolder(true, (m_registry / "machine").c_str(), false);
        s_uiGameDownloads = &m_downloads;
        s_uiGameSummaries = &m_summaries;
        GmInstallShellWindows();
        // The loading screen's lines lay their texts out with the test font,
        // whatever fonts earlier tests of the binary left behind.
        TestFont();
        Run([this] {
            PrefSetLocalPath(u"/nonexistent/vh-ui-game-test/Prefs.ini");
            PrefStartup();
            // The game view's chat window reads the chat edit state.
            ChatEditInitialize();
            m_system.Install();
            if (!UiContextExists())
                UiContextCreate();
            static const UiGameDownload download{
                [](uint32_t mode) { s_uiGameDownloads->push_back("mode " + std::to_string(mode)); },
                [] { s_uiGameDownloads->push_back("manifest all"); },
                [] { s_uiGameDownloads->push_back("cancel all"); }};
            UiGameSetDownload(&download);
            // The loading screen's progress: nothing to download.
            static const LdDownload loading{[] {}, [] {}, [](bool, bool) {}, [] {},
                                            [](uint32_t* key, uint32_t* percent, uint32_t* state,
                                               uint32_t* bytes, uint32_t* rate, int32_t* files) {
                                                *key = *percent = *bytes = *rate = 0;
                                                *state = 4;
                                                *files = -1;
                                            }};
            LdFrameSetDownload(&loading);
            UiGameSetSummarySendProc(
                [](const char16_t*, const uint8_t district[16], uint32_t bytes, const void* data) {
                    uint32_t words[MISSION_SUMMARY_WORDS];
                    ASSERT_TRUE(MissionCliSummaryRead(bytes, data, words));
                    uint32_t d[4];
                    std::memcpy(d, district, sizeof(d));
                    s_uiGameSummaries->push_back("mission " + std::to_string(words[23]) + " key " +
                                                 std::to_string(words[2]));
                    std::copy(std::begin(words), std::end(words), s_uiGameSent.begin());
                });
            UiCreateRoot();
            m_game = FrameGetChild(UiGetRoot(), UI_ROOT_CHILD_GAME);
        });
        ASSERT_NE(m_game, 0u);
        m_host.Take();
        m_downloads.clear();
    }
    void TearDown() override {
        Run([this] {
            if (UiHasRoot())
                FrameDestroy(UiGetRoot());
            if (MapIsCreated())
                MapDestroy();
            // The model files the character composites loaded.
            ModelFileCacheClear();
            // The pre-game screen asked the download system for its music.
            DownloadCancelAll();
            UiGameSetDownload(nullptr);
            LdFrameSetDownload(nullptr);
            UiGameSetWindows(nullptr);
            ActDlgChooseAcctSetCompare(nullptr);
            UiGameSetSummarySendProc(nullptr);
            UiGameSetSummaryLookProc(nullptr);
            AvSetServices(nullptr);
            ParamSetFlag(PARAM_FLAG_RESETMAP, 0);
            ParamSetValue(60, 0);
            DlgMsgReleaseImageList();
            CtlEditEnableOnScreenKeyboard(false);
            m_system.Remove();
            if (UiContextExists())
                UiContextDestroy();
            UiContextSetGameHooks(nullptr);
            ChatEditReset();
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        s_uiGameDownloads = nullptr;
        s_uiGameSummaries = nullptr;
        CFrameHarness::TearDown();
        CGameThread::Stop();
        ConstMissionSetTestRow(0, nullptr);
        GcSession().accountTerritory = 0;
        OsRegSetRootFolder(false, nullptr, false);
        OsRegSetRootFolder(true, nullptr, false);
        std::error_code ec;
        std::filesystem::remove_all(m_registry, ec);
    }

    uint32_t State() {
        uint32_t state = 0;
        Run([&state] { state = UiGetState(); });
        return state;
    }
    void Broadcast(uint32_t msg, uintptr_t p1 = 0) {
        Run([msg, p1] { FrameBroadcastMsg(msg, p1, 0); });
    }
    void Words(uint32_t msg, std::vector<uint32_t> words) {
        Run([msg, &words] {
            FrameBroadcastMsg(msg, reinterpret_cast<uintptr_t>(words.data()), 0);
        });
    }
    FrameId Child(uint32_t code) {
        FrameId child = 0;
        Run([&] { child = FrameGetChild(m_game, code); });
        return child;
    }
    void Notify(uint32_t child, uint32_t code, uintptr_t p1 = 0) {
        Run([&] {
            const FrameId from = FrameGetChild(m_game, child);
            ASSERT_NE(from, 0u) << "child " << child;
            FrameNotifyParent(from, code, p1, 0);
        });
    }
    // An account without characters goes from the selection straight to
    // the type choice; the player goes back to the selection.
    void BackFromTypeChoice() {
        Run([&] {
            const FrameId pregame = FrameGetChild(m_game, UI_GAME_CHILD_PREGAME);
            const FrameId panel = pregame ? FrameGetChild(pregame, PREGAME_CHILD_TYPE_CHOICE) : 0;
            if (panel)
                FrameNotifyParent(panel, CHAR_TYPE_NOTIFY_BACK, 0, 0);
        });
    }
    // Puts the pre-game frame in a state by the child that makes it: the
    // login frame (1), the selection frame (2), the type choice panel (3),
    // none of them (5).
    void PregameState(uint32_t state) {
        Run([&] {
            const FrameId pregame = FrameGetChild(m_game, UI_GAME_CHILD_PREGAME);
            ASSERT_NE(pregame, 0u);
            for (uint32_t code :
                 {PREGAME_CHILD_LOGIN, PREGAME_CHILD_SELECT, PREGAME_CHILD_TYPE_CHOICE})
                if (const FrameId child = FrameGetChild(pregame, code))
                    FrameDestroy(child);
            if (state != UI_STATE_PREGAME)
                FrameCreate(pregame, 0x80, state - UI_STATE_PREGAME_LOGIN, FrameDefProc, 0,
                            nullptr);
        });
    }
    // A valid reconnect record for a district.
    void WriteReconnect(const District& district) {
        Run([&] {
            MissionClient::ReconnectRecord record{};
            record.build = BuildGetId();
            record.district = district;
            record.connect.mission = district.mission;
            record.connect.map = MISSION_MAP_GAME;
            record.minutes = TimeGetMinutes();
            uint8_t bytes[MissionClient::RECONNECT_RECORD_BYTES];
            MissionClient::ReconnectEncode(record, bytes);
            m_host.files[MISSION_RECONNECT_FILE_ID] =
                std::string(reinterpret_cast<const char*>(bytes), sizeof(bytes));
        });
    }
    static std::vector<uint8_t> SummaryBytes(const uint32_t key[4], uint32_t map) {
        uint32_t words[MISSION_SUMMARY_WORDS] = {};
        std::memcpy(&words[2], key, 4 * sizeof(uint32_t));
        words[23] = map;
        TArray<uint8_t> out;
        MissionCliSummaryWrite(words, &out);
        return std::vector<uint8_t>(out.Ptr(), out.Ptr() + out.Count());
    }

    // The compass on the scripted peers, once the player's character (5) and
    // a monster (6) stand in the world: it sits at the HUD's top-right corner
    // at its own size (this archive has no form for it), turns with the
    // camera, shows both agents as dots, and a click on the disc without
    // moving makes a red ping that the game server receives as a one-point
    // stroke (message 43).
    void CompassEndToEnd(CGameConn& server, FrameId gameView) {
        FrameId compass = 0;
        float rect[4] = {}, viewRect[4] = {};
        Run([&] {
            compass = FrameGetChild(gameView, GM_VIEW_CODE_COMPASS);
            float client[4], clip[4];
            if (compass)
                FrameGetRects(compass, rect, client, clip);
            FrameGetRects(gameView, viewRect, client, clip);
        });
        ASSERT_NE(compass, 0u);
        EXPECT_FLOAT_EQ(rect[2], viewRect[2] - COMPASS_DEFAULT_INSET) << "at the right edge";
        EXPECT_FLOAT_EQ(rect[3], viewRect[3] - COMPASS_DEFAULT_INSET) << "at the top";
        EXPECT_FLOAT_EQ(rect[2] - rect[0], COMPASS_DEFAULT_WIDTH);
        // Turning with the camera: a drag of the view turns both.
        CompassVec before{}, after{};
        Run([&] {
            const CCompass* object = CompassGet(compass);
            ASSERT_NE(object, nullptr) << "the layers are made at the first draw";
            before = object->Rotation();
            GmCamRotate(GM_CAM_ROTATE_DELTAS, Coord2f{-300, 0});
        });
        for (int frame = 0; frame < 30; ++frame)
            Tick(16);
        Coord3f dir{};
        std::vector<uint32_t> dots;
        Run([&] {
            const CCompass* object = CompassGet(compass);
            after = object->Rotation();
            dir = GmCamGetViewDir(0);
            for (const CCompassTarget::Dot& dot : object->Targets()->Dots())
                dots.push_back(dot.agent);
        });
        const float len = std::hypot(dir.x, dir.y);
        ASSERT_GT(len, 0.0f);
        EXPECT_NEAR(after.x, dir.x / len, 1e-3f) << "the disc follows the camera";
        EXPECT_NEAR(after.y, dir.y / len, 1e-3f);
        EXPECT_GT(std::hypot(after.x - before.x, after.y - before.y), 0.05f) << "and turned";
        std::sort(dots.begin(), dots.end());
        EXPECT_EQ(dots, (std::vector<uint32_t>{5, 6})) << "the peer's agents as dots";
        // A click on the disc's centre (which is the player's position) in
        // window pixels.
        float centre[2] = {(rect[0] + rect[2]) / 2, rect[1] + (rect[2] - rect[0]) / 2};
        uint32_t width = 0, height = 0;
        float extent[2] = {1, 1};
        Run([&] {
            server.Sent();
            FrameGetScreenSize(&width, &height);
            FrameGetScreenExtent(extent);
        });
        Move(int32_t(centre[0] * float(width) / extent[0]),
             int32_t(float(height) - centre[1] * float(height) / extent[1]));
        Down();
        Up();
        for (int frame = 0; frame < 20; ++frame)
            Tick(16);
        std::vector<NetPeerMsg> strokes;
        uint32_t pings = 0, colour = 0;
        CompassVec player{};
        Run([&] {
            for (NetPeerMsg& msg : server.Sent())
                if (msg.id == 43)
                    strokes.push_back(msg);
            const CCompassCanvas* canvas = CompassGet(compass)->Canvas();
            pings = canvas->Pings().Count();
            colour = pings ? canvas->Pings()[0].color : 0;
            AgentGetPositionXY(&player.x, &player.y, 5);
        });
        EXPECT_EQ(pings, 1u) << "a ping on the disc";
        EXPECT_EQ(colour, COMPASS_PING_COLOR) << "red";
        ASSERT_EQ(strokes.size(), 1u) << "one stroke message at the peer";
        ASSERT_EQ(strokes[0].values.size(), 2u) << NetPeerDescribe(strokes[0]);
        // The points: x in the low and y in the high half of a word each.
        const std::string& points = strokes[0].values[1].bytes;
        ASSERT_EQ(points.size(), 4u) << "one point: " << NetPeerDescribe(strokes[0]);
        uint32_t point = 0;
        std::memcpy(&point, points.data(), sizeof(point));
        const auto unit = [](float v) { return int32_t(std::lround(v / 96.0f)); };
        EXPECT_NEAR(int16_t(point & 0xffff), unit(player.x), 1) << "at the player, in 96s";
        EXPECT_NEAR(int16_t(point >> 16), unit(player.y), 1);
    }

    std::filesystem::path m_registry;
    CMissionHostFake m_host;
    // The store's shop requests stay in the test (no transaction reaches the
    // network client).
    StoreHostFake m_storeHost;
    CUiSystemRecorder m_system;
    FrameId m_game = 0;
    std::vector<std::string> m_downloads;
    std::vector<std::string> m_summaries;
};

// The children are asked in the order 3, 4, 6, 0, 2, 5; the pre-game frame
// answers for itself; no game frame answers nothing.
TEST_F(UiGameTest, StateTableRows) {
    EXPECT_EQ(State(), uint32_t(UI_STATE_PREGAME_LOGIN));
    for (uint32_t state :
         {UI_STATE_PREGAME_CHAR_SELECT, UI_STATE_PREGAME_CHAR_CREATE_PREPARE, UI_STATE_PREGAME}) {
        PregameState(state);
        EXPECT_EQ(State(), state);
    }
    Notify(UI_GAME_CHILD_PREGAME, 8);  // the account editor
    EXPECT_EQ(State(), uint32_t(UI_STATE_ACCOUNT_EDIT));
    const uint32_t storeParam[3] = {1, 2, 3};
    Notify(UI_GAME_CHILD_PREGAME, 11, reinterpret_cast<uintptr_t>(storeParam));
    EXPECT_EQ(State(), uint32_t(UI_STATE_STORE)) << "the store before the account editor";
    Run([this] { FrameCreate(m_game, 0, UI_GAME_CHILD_CHAR_CREATE, FrameDefProc, 0, nullptr); });
    EXPECT_EQ(State(), uint32_t(UI_STATE_CHAR_CREATE)) << "creation before the store";
    Words(UI_MSG_LOADING_SCREEN, {1, 0, 0});
    EXPECT_EQ(State(), uint32_t(UI_STATE_LOADING));
    Broadcast(UI_MSG_AGENT_INIT_REPORTING);
    ASSERT_NE(Child(UI_GAME_CHILD_LOADING), 0u);
    EXPECT_EQ(State(), uint32_t(UI_STATE_GAME)) << "the game view before the loading screen";
    Words(UI_MSG_GAME_LEAVE, {1, 1});
    EXPECT_EQ(State(), uint32_t(UI_STATE_GAME_LEAVING));
    Run([] { FrameDestroy(UiGetRoot()); });
    EXPECT_EQ(State(), uint32_t(UI_STATE_NONE));
}

// The game windows' context is the interface's: made with it, reset when
// another account logs in, gone with it.
TEST_F(UiGameTest, TheGameWindowsContextLivesWithTheInterfaces) {
    Run([] {
        ASSERT_TRUE(GmContextExists());
        GmContextGet()->worldMapZoom = 3.0f;
        const uint32_t key[UI_CONTEXT_KEY_WORDS] = {7, 7, 7, 7};
        UiContextSet(key);
        EXPECT_EQ(GmContextGet()->worldMapZoom, GM_WORLD_MAP_ZOOM_START);
        GmContextGet()->worldMapZoom = 3.0f;
        UiContextSet(key);
        EXPECT_EQ(GmContextGet()->worldMapZoom, 3.0f) << "the same account keeps it";
        UiContextDestroy();
        EXPECT_FALSE(GmContextExists());
    });
}

// The selection screen opens the store: the game frame makes it, the shop
// opens and the catalogue arrives (posted as the network client posts
// them), the store shows its start page with the catalogue's prices, and
// leaving with an empty cart brings the pre-game screen back.
TEST_F(UiGameTest, TheStoreOpensLoadsItsCatalogueAndLeaves) {
    PregameState(UI_STATE_PREGAME_CHAR_SELECT);
    const uint32_t storeParam[3] = {0, 0, 0};
    Notify(UI_GAME_CHILD_PREGAME, 11, reinterpret_cast<uintptr_t>(storeParam));
    EXPECT_EQ(State(), uint32_t(UI_STATE_STORE));
    EXPECT_EQ(m_storeHost.shop, std::vector<uint32_t>{STORE_SHOP_OPEN});
    auto post = [this](uint32_t code, const void* data, uint32_t bytes) {
        Run([&] { EventPost(EventContextGetActive(), nullptr, code, data, bytes); });
        Run([] {});
    };
    const uint32_t opened = 0;
    post(GC_NET_SHOP_OPEN, &opened, sizeof opened);
    GcShopCatalog catalog{};
    catalog.count = 1;
    catalog.ids[0] = StoreGetProductCode(7);
    const float amount = 9.99f;
    std::memcpy(&catalog.words[0][0], &amount, sizeof amount);
    post(GC_NET_SHOP_CATALOG, &catalog, sizeof catalog);
    uint32_t storeState = 0;
    Run([&] { storeState = StoreGetRoot() ? StoreGetRoot()->State() : 99; });
    EXPECT_EQ(storeState, uint32_t(STORE_STATE_START_PAGE));
    EXPECT_FLOAT_EQ(StoreGetPrice(7, 0), 9.99f);
    const FrameId store = Child(UI_GAME_CHILD_STORE);
    ASSERT_NE(store, 0u);
    Run([&] {
        const FrameId navBar = FrameGetChild(store, STORE_CHILD_NAV_BAR);
        ASSERT_NE(navBar, 0u);
        FrameNotifyParent(navBar, STORE_NOTIFY_NAV_LEAVE, 0, 0);
    });
    // The pre-game screen is back at once; the store fades out over it in
    // 0.25 s and goes when the fade ends, closing the shop.
    bool pregameEnabled = false, storeEnabled = true;
    float opacity = 0;
    Run([&] {
        pregameEnabled = FrameIsEnabled(FrameGetChild(m_game, UI_GAME_CHILD_PREGAME));
        storeEnabled = FrameIsEnabled(store);
    });
    EXPECT_TRUE(pregameEnabled);
    EXPECT_FALSE(storeEnabled) << "a closing store takes no input";
    EXPECT_EQ(Child(UI_GAME_CHILD_STORE), store) << "still fading";
    EXPECT_EQ(m_storeHost.shop.back(), uint32_t(STORE_SHOP_CATALOG)) << "the shop is still open";
    for (int frame = 0; frame < 4; ++frame)
        Tick(16);
    Run([&] { opacity = FrameGetOpacity(store); });
    EXPECT_GT(opacity, 0.0f);
    EXPECT_LT(opacity, 1.0f) << "on its way out";
    EXPECT_EQ(State(), uint32_t(UI_STATE_STORE)) << "while the store is there";
    Tick(250);  // (a tick this long counts in full: the fade ends)
    Tick(16);   // a frame whose fade ended is destroyed at the next step
    EXPECT_EQ(Child(UI_GAME_CHILD_STORE), 0u);
    EXPECT_EQ(StoreGetRoot(), nullptr);
    EXPECT_EQ(m_storeHost.shop.back(), uint32_t(STORE_SHOP_END));
    EXPECT_EQ(State(), uint32_t(UI_STATE_PREGAME_CHAR_SELECT));
}

TEST_F(UiGameTest, DownloadModeAppliedOnTheSecondTickOnly) {
    Tick(16);
    EXPECT_TRUE(m_downloads.empty());
    Tick(16);
    EXPECT_EQ(m_downloads, (std::vector<std::string>{"mode 1", "manifest all"}));
    Tick(16);
    EXPECT_EQ(m_downloads.size(), 2u) << "applied once";
    m_downloads.clear();
    Words(UI_MSG_LOADING_SCREEN, {1, 0, 0});
    Tick(16);
    EXPECT_TRUE(m_downloads.empty());
    Tick(16);
    EXPECT_EQ(m_downloads, (std::vector<std::string>{"mode 3"}));
}

// Where a character enters: the request UiGameTravel was given.
TEST_F(UiGameTest, EnterGameChoosesTheRequest) {
    const uint32_t key[4] = {7, 1, 2, 9};
    const uint32_t none[4] = {0, 0, 0, 0};
    struct Case {
        const char* name;
        uint32_t mission;
        const uint32_t* district;
        bool resetMap;
        uint32_t value60;
        std::vector<uint8_t> summary;
        uint32_t kind;
        uint32_t wantMission;
        uint32_t wantDistrict0;
    };
    const std::vector<Case> cases = {
        {"explicit mission", 12, nullptr, false, 0, {}, UI_TRAVEL_MISSION, 12, 0},
        {"district", MISSIONS, key, false, 0, {}, UI_TRAVEL_DISTRICT, MISSIONS, 7},
        {"resetmap", MISSIONS, nullptr, true, 0, SummaryBytes(key, 20), UI_TRAVEL_MISSION, 0, 0},
        {"switch 60", MISSIONS, nullptr, false, 33, SummaryBytes(key, 20), UI_TRAVEL_MISSION, 33,
         0},
        {"switch 60 of none", MISSIONS, nullptr, false, MISSIONS, SummaryBytes(key, 20),
         UI_TRAVEL_DISTRICT, MISSIONS, 7},
        {"summary's instance key", MISSIONS, none, false, 0, SummaryBytes(key, 20),
         UI_TRAVEL_DISTRICT, MISSIONS, 7},
        {"summary's map", MISSIONS, nullptr, false, 0, SummaryBytes(none, 20), UI_TRAVEL_MISSION,
         20, 0},
        {"summary unparsable", MISSIONS, nullptr, false, 0, {1, 2, 3}, UI_TRAVEL_MISSION, 0, 0},
        {"summary's map 883", MISSIONS, nullptr, false, 0, SummaryBytes(none, MISSIONS),
         UI_TRAVEL_MISSION, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UiTravelRequest got{};
        Run([&] {
            ParamSetFlag(PARAM_FLAG_RESETMAP, c.resetMap ? 1 : 0);
            ParamSetValue(60, c.value60);
            UiGameEnterGame(m_game, c.mission, c.district, 1, uint32_t(c.summary.size()),
                            c.summary.empty() ? nullptr : c.summary.data());
            got = UiGameGetLastTravel();
        });
        EXPECT_EQ(got.kind, c.kind);
        if (c.kind == UI_TRAVEL_MISSION) {
            EXPECT_EQ(got.mission, c.wantMission);
        } else {
            EXPECT_EQ(got.district[0], c.wantDistrict0);
        }
        EXPECT_NE(Child(UI_GAME_CHILD_CONNECTING), 0u) << "the wait box while connecting";
    }
    const std::vector<std::string> trace = m_host.Take();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace[0].rfind("mapConnect", 0), 0u) << trace[0];
}

// The preferred district of the summary's map is used only when the
// account may enter its territory's districts: its own territory's group
// (territories 0 to 4 share theirs; 5 and 6 are apart).
TEST_F(UiGameTest, EnterGamePreferredDistrictNeedsTheAccountsTerritory) {
    const uint32_t none[4] = {0, 0, 0, 0};
    const std::vector<uint8_t> summary = SummaryBytes(none, 20);
    const struct {
        const char* name;
        uint32_t lastTerritory, lastLanguage;
        int32_t territory, language;
    } cases[] = {
        {"a territory of the account's group", 2, 3, 2, 3},
        {"the district's own language only", 1, 2, 1, 0},
        {"a territory apart from the account's", 5, 0, -3, -1},
    };
    for (const auto& c : cases) {
        UiTravelRequest got{};
        Run([&] {
            PrefSetValue(3, c.lastLanguage);   // the last district's language
            PrefSetValue(4, c.lastTerritory);  // and territory
            UiGameEnterGame(m_game, MISSIONS, nullptr, 1, uint32_t(summary.size()), summary.data());
            got = UiGameGetLastTravel();
        });
        EXPECT_EQ(got.kind, uint32_t(UI_TRAVEL_MISSION)) << c.name;
        EXPECT_EQ(got.mission, 20u) << c.name;
        EXPECT_EQ(got.territory, c.territory) << c.name;
        EXPECT_EQ(got.language, c.language) << c.name;
    }
}

// A district picked in the HUD's chooser reaches the game frame's travel:
// the chooser's four words are the mission, territory, language and
// district number the travel request is made of.
TEST_F(UiGameTest, ADistrictPickedInTheChooserTravelsThere) {
    const UiCtlDistrict picked = {20, 2, 3, 4};
    UiTravelRequest got{};
    Run([&] {
        FrameBroadcastMsg(UI_CTL_DISTRICT_MSG_TRAVEL, reinterpret_cast<uintptr_t>(&picked), 0);
        got = UiGameGetLastTravel();
    });
    EXPECT_EQ(got.kind, uint32_t(UI_TRAVEL_MISSION));
    EXPECT_EQ(got.mission, 20u);
    EXPECT_EQ(got.territory, 2);
    EXPECT_EQ(got.language, 3);
    EXPECT_EQ(got.districtNumber, 4u);
    EXPECT_NE(Child(UI_GAME_CHILD_CONNECTING), 0u) << "the wait box while connecting";
    const std::vector<std::string> trace = m_host.Take();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace[0].rfind("mapConnect", 0), 0u) << trace[0];

    CLogCapture log;
    const UiCtlDistrict outside = {MISSIONS, 2, 3, 4};
    Run([&] {
        FrameBroadcastMsg(UI_CTL_DISTRICT_MSG_TRAVEL, reinterpret_cast<uintptr_t>(&outside), 0);
    });
    EXPECT_TRUE(log.Contains(u"refused"));
    EXPECT_TRUE(m_host.Take().empty()) << "no connection for a mission outside the table";
}

// A mission whose row nobody may enter (type 21) becomes mission 0, asked
// for or stored in the character's summary.
TEST_F(UiGameTest, EnterGameRefusesAMissionOfTypeNoEntry) {
    ConstMission row = *ConstMissionGetClientData(20);
    row.kind[1] = 21;
    ConstMissionSetTestRow(20, &row);
    const uint32_t none[4] = {0, 0, 0, 0};
    const std::vector<uint8_t> summary = SummaryBytes(none, 20);
    for (uint32_t mission : {20u, MISSIONS}) {
        SCOPED_TRACE(mission);
        UiTravelRequest got{};
        CLogCapture log;
        Run([&] {
            UiGameEnterGame(m_game, mission, nullptr, 1, uint32_t(summary.size()), summary.data());
            got = UiGameGetLastTravel();
        });
        EXPECT_EQ(got.kind, uint32_t(UI_TRAVEL_MISSION));
        EXPECT_EQ(got.mission, 0u);
        EXPECT_TRUE(log.Contains(u"cannot be entered"));
    }
}

// The account's language check after login: language 7 refused outside
// its territories is replaced by the preferred languages and the player is
// told (text 1382); allowed languages change nothing and tell nothing.
TEST_F(UiGameTest, LoginRefusesAnAudioLanguageOfAnotherTerritory) {
    Run([] {
        UiLanguageSetHost(UiLanguageQuietHost<UI_STATE_PREGAME_CHAR_SELECT, 3>());
        UiLanguageStore(2, UI_LANGUAGE_TEXT);
        UiLanguageStore(4, UI_LANGUAGE_AUDIO);
    });
    UiLoginInfo login{{1, 2, 3, 4}, u"iris@example.com", {0, 0, 0, 0}};
    Notify(UI_GAME_CHILD_PREGAME, 12, reinterpret_cast<uintptr_t>(&login));
    EXPECT_EQ(Child(UI_GAME_CHILD_LANGUAGE_NOTICE), 0u) << "allowed languages";
    Run([] { UiLanguageStore(7, UI_LANGUAGE_AUDIO); });
    Notify(UI_GAME_CHILD_PREGAME, 12, reinterpret_cast<uintptr_t>(&login));
    EXPECT_NE(Child(UI_GAME_CHILD_LANGUAGE_NOTICE), 0u) << "the notice";
    Run([] {
        EXPECT_EQ(UiLanguageGetPrimary(UI_LANGUAGE_TEXT), 3u) << "the preferred text language";
        EXPECT_EQ(UiLanguageGetPrimary(UI_LANGUAGE_AUDIO), 3u) << "and audio";
        UiLanguageReset();
        UiLanguageSetHost(nullptr);
    });
}

TEST_F(UiGameTest, MapConnectionResults) {
    const District pending{20, 1, 2, 3};
    Run([&] { MissionCliSetDistrict(&pending); });
    struct Case {
        const char* name;
        uint32_t result;
        bool record;
        uint32_t wantChild;  // 0: none
        uint32_t wantState;
    };
    const Case cases[] = {
        {"success", 0, false, 0, UI_STATE_PREGAME_LOGIN},
        {"5 with a record", 5, true, UI_GAME_CHILD_RECONNECT, UI_STATE_PREGAME_LOGIN},
        {"187 with a record", 187, true, UI_GAME_CHILD_RECONNECT, UI_STATE_PREGAME_LOGIN},
        {"5 without", 5, false, UI_GAME_CHILD_ERROR, UI_STATE_PREGAME_LOGIN},
        {"7", 7, true, UI_GAME_CHILD_ERROR, UI_STATE_PREGAME_LOGIN},
        {"unknown", 4321, false, UI_GAME_CHILD_ERROR, UI_STATE_PREGAME_LOGIN},
        {"1 logs out", 1, false, 0, UI_STATE_PREGAME_LOGIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_host.files.clear();
        if (c.record)
            WriteReconnect(pending);
        Run([this] {
            for (uint32_t code : {9u, 16u})
                if (FrameId child = FrameGetChild(m_game, code))
                    FrameDestroy(child);
            FrameCreate(m_game, 0, UI_GAME_CHILD_CONNECTING, DlgNetCancelProc, 0, nullptr);
        });
        Words(UI_MSG_MAP_CONNECT_RESULT, {c.result, 0, 0, 0, 0, 0, 0, 0});
        EXPECT_EQ(Child(UI_GAME_CHILD_CONNECTING), 0u);
        for (uint32_t code : {uint32_t(UI_GAME_CHILD_RECONNECT), uint32_t(UI_GAME_CHILD_ERROR)})
            EXPECT_EQ(Child(code) != 0, code == c.wantChild) << "child " << code;
        EXPECT_EQ(State(), c.wantState);
        if (c.result != 0 && !(c.record && c.wantChild == UI_GAME_CHILD_RECONNECT)) {
            EXPECT_EQ(m_host.files.count(MISSION_RECONNECT_FILE_ID), 0u) << "the record is gone";
        }
    }
}

TEST_F(UiGameTest, ConnectionClosedResults) {
    const District pending{20, 1, 2, 3};
    Run([&] { MissionCliSetDistrict(&pending); });
    struct Case {
        const char* name;
        uint32_t result;
        bool record;
        bool wantReconnect;
        bool wantError;
    };
    const Case cases[] = {
        {"0", 0, false, false, false},
        {"1", 1, false, false, false},
        {"7 with a record", 7, true, true, false},
        {"7 without", 7, false, false, true},
        {"other", 99, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_host.files.clear();
        if (c.record)
            WriteReconnect(pending);
        Words(UI_MSG_CONNECTION_CLOSED, {c.result});
        EXPECT_EQ(Child(UI_GAME_CHILD_RECONNECT) != 0, c.wantReconnect);
        EXPECT_EQ(Child(UI_GAME_CHILD_ERROR_CLOSED) != 0, c.wantError);
        if (!c.wantReconnect) {
            EXPECT_NE(Child(UI_GAME_CHILD_PREGAME), 0u) << "back to the pre-game frame";
        }
        Run([this] {
            for (uint32_t code : {9u, 17u})
                if (FrameId child = FrameGetChild(m_game, code))
                    FrameDestroy(child);
        });
    }
}

bool UiGameLook(UiGameSummaryLook* out) {
    *out = s_uiGameLook;
    return true;
}

// The summary goes out only when it changed; a look the server sent that
// breaks the summary's rules is not sent, with one line naming the
// character.
TEST_F(UiGameTest, CharacterSummaryRules) {
    Run([] {
        MissionCliSetCharacterName(u"Iris Vale");
        UiGameSetSummaryLookProc(UiGameLook);
    });
    s_uiGameLook = UiGameSummaryLook{};
    s_uiGameLook.appearance = 3u << 20;  // profession 3
    s_uiGameLook.count = 1;
    s_uiGameLook.ids[0] = 44;
    s_uiGameLook.isItem[0] = true;
    Run([] { UiGameSendCharacterSummary(20, 0); });
    EXPECT_EQ(m_summaries, (std::vector<std::string>{"mission 20 key 0"}));
    Run([] { UiGameSendCharacterSummary(20, 0); });
    EXPECT_EQ(m_summaries.size(), 1u) << "an unchanged summary is not sent again";

    struct Case {
        const char* name;
        uint32_t appearance;
        bool item;
        const char16_t* line;
    };
    const Case cases[] = {
        {"profession 11", 11u << 20, true, u"profession 11 invalid"},
        {"a component that is no item", 3u << 20, false, u"component 0 is no item"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        s_uiGameLook.appearance = c.appearance;
        s_uiGameLook.isItem[0] = c.item;
        s_uiGameLook.ids[0] = 45;
        CLogCapture log;
        Run([] { UiGameSendCharacterSummary(21, 0); });
        EXPECT_EQ(m_summaries.size(), 1u);
        const auto lines = log.Drain();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].first, unsigned(LOG_ERROR));
        EXPECT_NE(lines[0].second.find(u"Iris Vale"), std::u16string::npos);
        EXPECT_NE(lines[0].second.find(c.line), std::u16string::npos);
    }
}

// The district the server put the player in is kept only when its language
// and territory are in range; an international one only as the last visited.
TEST_F(UiGameTest, KeepDistrictOnlyInRange) {
    struct Case {
        const char* name;
        uint32_t language;
        int32_t territory;
        bool kept;
        uint32_t want[4];  // preference values 3..6 afterwards
    };
    const Case cases[] = {
        {"in range", 2, 1, true, {2, 1, 2, 1}},
        {"international", 3, -2, true, {3, uint32_t(-2), 2, 1}},
        {"language out of range", 18, 1, false, {3, uint32_t(-2), 2, 1}},
        {"territory out of range", 2, 7, false, {3, uint32_t(-2), 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CLogCapture log;
        bool kept = false;
        uint32_t got[4] = {};
        Run([&] {
            kept = UiGameKeepDistrict(c.language, c.territory);
            for (uint32_t i = 0; i < 4; ++i)
                got[i] = PrefGetValue(3 + i);
        });
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(log.Contains(u"out of range"), !c.kept);
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(got[i], c.want[i]) << "value " << 3 + i;
    }
}

// The game server's spawn of a standing agent of the character client
// facing +x (the agent block's create message, field by field).
NetPeerValues UiGameSpawn(uint32_t agent, uint32_t classId, float x, float y, uint32_t team) {
    const auto bits = [](float v) {
        uint32_t out;
        std::memcpy(&out, &v, sizeof(out));
        return out;
    };
    const std::vector<uint32_t> zero2 = {0, 0};
    return {agent,
            classId,
            CHAR_CLI_AGENT_DEF,
            0u,
            std::vector<uint32_t>{bits(x), bits(y)},
            0u,
            std::vector<uint32_t>{bits(1), 0},
            1u,
            std::vector<uint32_t>{bits(200)},
            std::vector<uint32_t>{bits(1)},
            bits(20),
            team,
            bits(10),
            0u,
            0u,
            AgentGetServerTime(),
            0u,
            zero2,
            zero2,
            0u,
            0u,
            zero2,
            0u};
}

// The road from the pre-game frame into a built map and back.
TEST_F(UiGameTest, EndToEndIntoAMapAndBack) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("vh-ui-game-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "test.map";
    const MapFile::Bytes bytes = MapFile::EveryKind().Build();
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const std::u16string path = file.u16string();

    UiLoginInfo login{{1, 2, 3, 4}, u"iris@example.com", {0, 0, 0, 0}};
    Notify(UI_GAME_CHILD_PREGAME, 12, reinterpret_cast<uintptr_t>(&login));
    BackFromTypeChoice();
    EXPECT_EQ(State(), uint32_t(UI_STATE_PREGAME_CHAR_SELECT));
    // The selection screen's play record.
    ChSelectPlay character{};
    std::memcpy(character.key, &login.lastDistrict, sizeof(character.key));
    const char16_t name[] = u"Iris Vale";
    std::memcpy(character.name, name, sizeof(name));
    const uint32_t none[4] = {0, 0, 0, 0};
    const std::vector<uint8_t> summary = SummaryBytes(none, 20);
    character.summaryBytes = uint32_t(summary.size());
    std::memcpy(character.summary, summary.data(), summary.size());
    character.status = 1;
    Notify(UI_GAME_CHILD_PREGAME, 13, reinterpret_cast<uintptr_t>(&character));
    EXPECT_NE(Child(UI_GAME_CHILD_CONNECTING), 0u);
    const std::vector<std::string> trace = m_host.Take();
    ASSERT_FALSE(trace.empty());
    // No district visited yet: the preferred one is the territory in effect's.
    EXPECT_EQ(trace.back().rfind("mapConnect 0 20 0 0", 0), 0u) << trace.back();
    Words(UI_MSG_MAP_CONNECT_RESULT, {0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(Child(UI_GAME_CHILD_CONNECTING), 0u);
    Words(UI_MSG_LOADING_SCREEN, {20, 0, 1});
    EXPECT_EQ(State(), uint32_t(UI_STATE_LOADING));
    // The loading screen, with the picture of the mission's region.
    FrameId loading = 0;
    uint32_t background = 0, region = 0;
    Run([&] {
        loading = LdFrameGet();
        background = LdFrameGetBackground();
        region = LdRegionPicture(ConstMissionGetClientData(20)->kind[0]);
    });
    EXPECT_EQ(loading, Child(UI_GAME_CHILD_LOADING));
    EXPECT_NE(loading, 0u);
    EXPECT_EQ(background, region);
    uint32_t accepted = 0;
    MissionCliMapLoad load{path.c_str(), 20, 0, 10.0f, 20.0f, 0.5f, 0, &accepted};
    Broadcast(UI_MSG_MAP_LOAD, reinterpret_cast<uintptr_t>(&load));
    EXPECT_EQ(accepted, 1u);
    bool created = false;
    Coord3f eye{};
    Coord3f lookAt{};
    Run([&] {
        created = MapIsCreated();
        float fov = 0.0f;
        GmCamGetView(&eye, &lookAt, &fov);
    });
    EXPECT_TRUE(created);
    uint32_t soundMap = 0;
    int32_t musicMode = 0;
    Run([&] {
        soundMap = SndGetMapId();
        musicMode = SndGetMusicMode();
    });
    EXPECT_EQ(soundMap, 20u) << "the sound layer knows the map";
    EXPECT_EQ(musicMode, 1) << "map kind 0 plays the music";
    EXPECT_FLOAT_EQ(lookAt.x, 10.0f);
    EXPECT_NEAR(std::hypot(eye.x - lookAt.x, eye.y - lookAt.y),
                GM_CAM_START_DISTANCE * std::cos(GM_CAM_START_PITCH), 0.01f);
    EXPECT_EQ(Child(UI_GAME_CHILD_LOADING), loading) << "until the game view exists";
    bool agentView = false;
    Run([&] { agentView = IAgentView::AvIsInitialized(); });
    EXPECT_TRUE(agentView) << "the map load starts the agent view";
    Broadcast(UI_MSG_AGENT_INIT_REPORTING);
    EXPECT_EQ(State(), uint32_t(UI_STATE_GAME));
    uint32_t loadingFlags = 0;
    Run([&] { loadingFlags = LdFrameGetFlags(); });
    EXPECT_EQ(loadingFlags, LD_FLAG_SHOWN | LD_FLAG_FINISHING) << "the game view ends it";
    // The game view ticks and renders the agent view every frame. The
    // scripted game server tells the player's team, then spawns a player's
    // character of that team and a monster of a class it never described
    // on another team: the game connection hands its agent messages to the
    // agent world, the character client's factory makes the characters,
    // and their arrival makes the character views (without composite data
    // in the archive they draw no model).
    constexpr uint32_t TEAM = 0x7465616d;
    CGameConn server;
    bool ownProtocol = false;  // the game protocol registered here, taken away after
    Run([&] {
        // The agent view's procedures and the character client, as the
        // game's start installs them, on the game protocol with its agent
        // block and the net client's own messages (the ping samples).
        IAgentView::AvInstallServices();
        ownProtocol = !MsgChannelHasRecv(CHAR_MSG_PROTOCOL, 0, AGENT_MSG_RECV_FIRST);
        if (ownProtocol) {
            CharMsgRegisterOnce();
            AgentMsgRegister();
        }
        ownProtocol |= GcGameRegisterOnce();
        CharCliInstall();
        server.Open(GcGamePeerTables());
        MapRectF rect{};
        MapGetRect(&rect);
        const float x = (rect.x0 + rect.x1) / 2, y = (rect.y0 + rect.y1) / 2;
        // The player's own character is the player of id 7 (the mission
        // client's answer, the one the views ask).
        static MissionCliServices ownPlayer{};
        ownPlayer.getPlayerId = [](void*) { return 7u; };
        MissionCliSetServices(&ownPlayer);
        EXPECT_EQ(server.Deliver(242, {TEAM}), 1u);
        EXPECT_EQ(server.Deliver(32, UiGameSpawn(5, CHAR_CLASS_PLAYER_BASE + 7, x, y, TEAM)), 1u);
        EXPECT_EQ(
            server.Deliver(32, UiGameSpawn(6, CHAR_CLASS_MONSTER_BASE + 3, x + 40, y, TEAM + 1)),
            1u);
        // The player's attack speed (1 s), then an attack on the monster
        // with its hit, as the server sends them.
        const auto bits = [](float v) {
            uint32_t out;
            std::memcpy(&out, &v, sizeof(out));
            return out;
        };
        EXPECT_EQ(server.Deliver(53, {5u, bits(1), bits(1)}), 1u);
        EXPECT_EQ(server.Deliver(160, {4u, 5u, 6u, 0u}), 1u);
        EXPECT_EQ(server.Deliver(159, {1u, 5u, 0u}), 1u);
        // The hit's damage to the monster: 0.4 of its health, from the player.
        EXPECT_EQ(server.Deliver(163, {16u, 6u, 5u, bits(-0.4f)}), 1u);
    });
    // The damage's number (0x1000000f {agent, number, ...}) as the label
    // windows receive it.
    struct NumberLog {
        std::vector<std::pair<uint32_t, int32_t>> numbers;
        static void Receive(void* user, uint32_t msgId, uintptr_t p1, uintptr_t) {
            const auto* words = reinterpret_cast<const uint32_t*>(p1);
            if (msgId == AV_EVENT_FLOAT_NUMBER && words)
                static_cast<NumberLog*>(user)->numbers.push_back({words[0], int32_t(words[1])});
        }
    } numberLog;
    Run([&] { FrameBroadcastRegister(NumberLog::Receive, &numberLog); });
    double damageShown = -1;
    float barBefore = 1;
    // The attack starts an attack animation (after the wait animation when
    // the sequence's own hit comes early); its hit trigger is due 0.45 s
    // after the attack starts (an attack of 1 s: 0.5 - 0.1 + 0.05) and
    // fires then, handing the waiting hit to the release.
    std::set<uint32_t> animations;
    double attackStart = -1, hitDue = -1, hitGone = -1, lastClock = 0;
    for (int frame = 0; frame < 60; ++frame) {
        Tick(16);
        Run([&] {
            const IAgentView::CCharView* view = IAgentView::AsChar(IAgentView::ManagerFindChar(5));
            if (!view)
                return;
            const double now = IAgentView::TriggerGetClock();
            animations.insert(view->m_animation);
            const IAgentView::CTrigger* hit =
                view->FindPendingTrigger(IAgentView::TRIGGER_TYPE_HIT);
            if (hit && attackStart < 0) {
                attackStart = now;
                hitDue = hit->DueTime();
            }
            if (!hit && attackStart >= 0 && hitGone < 0) {
                hitGone = now;
                EXPECT_LT(lastClock, hitDue) << "not before its time";
            }
            lastClock = now;
            const IAgentView::CCharView* monster =
                IAgentView::AsChar(IAgentView::ManagerFindChar(6));
            if (monster && damageShown < 0 && !numberLog.numbers.empty())
                damageShown = now;
            if (monster && damageShown < 0)
                barBefore = monster->m_barFill;
        });
    }
    Run([&] { FrameBroadcastUnregister(NumberLog::Receive, &numberLog); });
    // The number shows when the hit is released (the release follows the
    // hit trigger within the frame's step), and the monster's bar moves.
    ASSERT_EQ(numberLog.numbers.size(), 1u);
    EXPECT_EQ(numberLog.numbers[0].first, 6u);
    EXPECT_GE(damageShown, hitDue - 1e-6) << "not before the hit";
    EXPECT_LT(damageShown, hitDue + 0.1) << "with the hit";
    EXPECT_EQ(barBefore, 1.0f);
    Run([&] {
        const IAgentView::CCharView* monster = IAgentView::AsChar(IAgentView::ManagerFindChar(6));
        ASSERT_NE(monster, nullptr);
        EXPECT_NEAR(monster->m_barFill, 0.6f, 1e-4f) << "the bar moved";
        MissionCliSetServices(nullptr);
    });
    ASSERT_GE(attackStart, 0) << "the attack ran";
    EXPECT_NEAR(hitDue - attackStart, 0.45, 1e-4);
    EXPECT_GE(hitGone, hitDue - 1e-6) << "the hit fired at its time";
    bool attacked = false;
    for (uint32_t animation : animations)
        attacked |= animation >= 41 && animation <= 44;
    EXPECT_TRUE(attacked) << "an attack animation played";
    uint32_t drawn = 0;
    double clock = 0;
    bool settled = false;
    struct Seen {
        bool view = false;
        uint32_t classId = 0, allegiance = 0, playerId = 0;
        bool composite = false;
    } seen[2];
    Run([&] {
        drawn = GmViewGetDrawnModels();
        clock = IAgentView::TriggerGetClock();
        for (uint32_t i = 0; i < 2; ++i) {
            const IAgentView::CCharView* view =
                IAgentView::AsChar(IAgentView::ManagerFindChar(5 + i));
            if (!view)
                continue;
            seen[i] = {true, view->m_classId, view->m_allegiance, view->m_playerId,
                       view->m_composite != nullptr};
            if (i == 0)
                settled = !view->m_actionQueue.Head() && !view->m_actionSidelineQueue.Head();
        }
    });
    ASSERT_TRUE(seen[0].view) << "the player's character has its view";
    ASSERT_TRUE(seen[1].view) << "the monster has its view";
    EXPECT_EQ(seen[0].classId, CHAR_CLASS_PLAYER_BASE + 7);
    EXPECT_EQ(seen[0].playerId, 7u);
    EXPECT_EQ(seen[0].allegiance, uint32_t(CHAR_ALLEGIANCE_ALLY)) << "the player's team";
    EXPECT_TRUE(seen[0].composite) << "a player composite of its look";
    EXPECT_EQ(seen[1].classId, CHAR_CLASS_MONSTER_BASE + 3);
    EXPECT_EQ(seen[1].playerId, 0u);
    EXPECT_EQ(seen[1].allegiance, uint32_t(CHAR_ALLEGIANCE_HOSTILE)) << "another team";
    EXPECT_FALSE(seen[1].composite) << "a class the server never described names no model";
    EXPECT_TRUE(settled) << "the frames play the character's actions";
    EXPECT_GT(drawn, 0u) << "the game view draws the map";
    EXPECT_GT(clock, 0.0) << "the frames tick the agent view";
    // A skill event of the scripted server (event 21: the skill's effect
    // model, effect row 1, on the player's character) waits until its model
    // file is in the preload cache and is made at the first frame after it
    // arrives (the preload answer stands in for the archive's read; the
    // file, an effect of one 2 s sequence, is served by the model files).
    static bool s_skillFileReady = false;
    s_skillFileReady = false;
    std::unique_ptr<CMdlFakeArchive> skillFiles;
    Run([&] {
        skillFiles = std::make_unique<CMdlFakeArchive>();
        skillFiles->Put(ConstEffectGetData(1)->modelFileId, MDL_STREAM_EXPANDED,
                        AvEffectModelFile({{1, 2}}));
        IAgentView::AvSetModelReadyProc([](const char16_t*) { return s_skillFileReady ? 1u : 0u; });
        EXPECT_EQ(server.Deliver(160, {21u, 5u, 0u, 1u}), 1u);
    });
    unsigned pendingBefore = 0, ghostsBefore = 0, pendingAfter = 0, ghostsAfter = 0;
    for (int frame = 0; frame < 3; ++frame)
        Tick(16);
    Run([&] {
        pendingBefore = IAgentView::AvCharPendingGhostCount();
        ghostsBefore = IAgentView::GhostActiveCount();
        s_skillFileReady = true;
    });
    Tick(16);
    Run([&] {
        pendingAfter = IAgentView::AvCharPendingGhostCount();
        ghostsAfter = IAgentView::GhostActiveCount();
        IAgentView::AvSetModelReadyProc(nullptr);
        skillFiles.reset();
    });
    EXPECT_EQ(pendingBefore, 1u) << "the skill's model waits for its file";
    EXPECT_EQ(pendingAfter, 0u);
    EXPECT_EQ(ghostsAfter, ghostsBefore + 1) << "made once the file is there";
    // A change of the shown target (through the selection entry the game
    // view's clicks and keys call) reaches the game server as message 193
    // {target, secondary target}: the hostile monster is the automatic
    // target by now; the player picks its own character, the same again and
    // a view-less id change nothing, then the monster is picked again.
    std::vector<NetPeerMsg> targetMsgs;
    uint32_t shownBefore = 0;
    Run([&] {
        server.Sent();
        shownBefore = IAgentView::AvSelectGetTarget();
        AvSelectSetTarget(5);
        AvSelectSetTarget(5);
        AvSelectSetTarget(99);
        AvSelectSetTarget(6);
        for (NetPeerMsg& msg : server.Sent())
            if (msg.id == 193)
                targetMsgs.push_back(msg);
    });
    EXPECT_EQ(shownBefore, 6u) << "the monster is the automatic target";
    ASSERT_EQ(targetMsgs.size(), 2u);
    EXPECT_EQ(targetMsgs[0].values.at(0).value, 5u);
    EXPECT_EQ(targetMsgs[1].values.at(0).value, 6u);
    // The player walks: agent 5 becomes player 7's controlled character, the
    // forward command goes down (as the game view's key routing hands it to
    // the movement controller) and the game view's frames tick the
    // controller: a second of them sends the game server one move forward
    // (message 61, direction code 1).
    Run([&] {
        // The controller keeps its remembered target for the process: an
        // earlier run of this test aimed at the same point.
        GmWalkRestoreForTest();
        EXPECT_EQ(server.Deliver(31, {1000u}), 1u);
        EXPECT_EQ(server.Deliver(89, {7u, 5u, 0u, 0u, 0u, 0u, std::u16string(u"Iris")}), 1u);
        EXPECT_EQ(server.Deliver(34, {5u, 1u}), 1u);
        FrameBroadcastMsg(FRAME_MSG_GAME + CHAR_UI_PLAYER_CONTROLLED, 7, 0);
        server.Sent();
        bool handled = false;
        GmWalkKeyDown(GM_WALK_KEY_FORWARD, &handled);
    });
    for (int frame = 0; frame < 60; ++frame)
        Tick(16);
    std::vector<NetPeerMsg> moves;
    Run([&] {
        for (NetPeerMsg& msg : server.Sent())
            if (msg.id == 61)
                moves.push_back(msg);
        bool handled = false;
        GmWalkKeyUp(GM_WALK_KEY_FORWARD, &handled);
    });
    ASSERT_EQ(moves.size(), 1u) << "one move for a held key";
    EXPECT_EQ(moves[0].values.back().value, 1u) << NetPeerDescribe(moves[0]);
    GmMovableWindows movable{0, 0, 7, nullptr, nullptr, nullptr};
    Run([&] {
        FrameBroadcastMsg(UI_MSG_GET_MOVABLE_WINDOWS, 0, reinterpret_cast<uintptr_t>(&movable));
    });
    EXPECT_EQ(movable.host, Child(CONTROL_GAME_VIEW));
    EXPECT_EQ(movable.count, 30u) << "the HUD windows of a player";
    EXPECT_EQ(movable.firstFreeCode, GM_VIEW_FIRST_FREE_CODE);
    // The HUD of a player on the desktop, and no loading screen left.
    std::vector<uint32_t> missing;
    const FrameId gameView = Child(CONTROL_GAME_VIEW);
    Run([&] {
        for (uint32_t code :
             {104u, 105u, 11u, 14u,  77u, 107u, 85u, 90u, 103u, 113u, 116u, 115u, 120u, 121u, 125u,
              126u, 124u, 82u, 106u, 13u, 15u,  79u, 16u, 91u,  108u, 114u, 122u, 123u, 1u})
            if (!FrameGetChild(gameView, code))
                missing.push_back(code);
    });
    EXPECT_EQ(missing, std::vector<uint32_t>{}) << "HUD children of the game view";
    CompassEndToEnd(server, gameView);
    // The game server measures a round trip of 300 ms; the clock is on.
    Run([&] {
        const NetPeerMsg ping = GcGamePeerPing(300);
        EXPECT_EQ(server.Deliver(ping.id, ping.values), 1u);
        PrefSetValue(STCLOCK_PREF_VALUE_MODE, STCLOCK_MODE_LOCAL);
    });
    for (int frame = 0; frame < 20; ++frame)  // past the loading screen's fade
        Tick(100);
    EXPECT_EQ(Child(UI_GAME_CHILD_LOADING), 0u) << "the loading screen is gone";
    // The HUD rates the ping at its next refresh (medium from 250 ms) and
    // shows the clock; without a district instance there is no district
    // chooser, and with a monster as the target the trade button is hidden.
    Run([&] {
        uint32_t state[2] = {DNSTAT_ICON_NONE, 0};
        FrameSendMsg(FrameGetChild(gameView, GM_VIEW_CODE_DNSTAT), DNSTAT_MSG_GET_STATE, 0,
                     reinterpret_cast<uintptr_t>(state));
        EXPECT_EQ(state[0], DNSTAT_ICON_MEDIUM) << "the ping icon";
        const FrameId clockFrame = FrameGetChild(gameView, GM_VIEW_CODE_CLOCK);
        EXPECT_TRUE(clockFrame && FrameIsShown(FrameGetChild(clockFrame, 0))) << "the clock";
        EXPECT_FALSE(FrameGetChild(gameView, GM_VIEW_CODE_DISTRICT));
        const FrameId trade = FrameGetChild(gameView, GM_VIEW_CODE_TRADE_BUTTON);
        EXPECT_TRUE(trade && !FrameIsShown(trade)) << "the trade button";
        // A zero sample leaves no reading for later tests.
        const NetPeerMsg noSample = GcGamePeerPing(0);
        server.Deliver(noSample.id, noSample.values);
    });
    // Leaving destroys the view, which says so to every window.
    struct LeaveLog {
        std::vector<std::vector<uint32_t>> leaves;
        static void Receive(void* user, uint32_t msgId, uintptr_t p1, uintptr_t) {
            const auto* words = reinterpret_cast<const uint32_t*>(p1);
            if (msgId == UI_MSG_GAME_LEAVE && words)
                static_cast<LeaveLog*>(user)->leaves.push_back({words[0], words[1]});
        }
    } leaveLog;
    Run([&] { FrameBroadcastRegister(LeaveLog::Receive, &leaveLog); });
    Words(UI_MSG_GAME_LEAVE, {1, 1});
    EXPECT_EQ(State(), uint32_t(UI_STATE_GAME_LEAVING));
    Words(UI_MSG_CONNECTION_CLOSED, {0});
    Run([&] { FrameBroadcastUnregister(LeaveLog::Receive, &leaveLog); });
    EXPECT_EQ(Child(CONTROL_GAME_VIEW), 0u);
    EXPECT_EQ(leaveLog.leaves, (std::vector<std::vector<uint32_t>>{{1, 1}, {0, 0}}))
        << "the player's leave, then the game view's";
    unsigned registered = 1;
    Run([&] {
        created = MapIsCreated();
        agentView = IAgentView::AvIsInitialized();
        registered = IAgentView::ManagerCount();
    });
    EXPECT_FALSE(created);
    EXPECT_FALSE(agentView) << "leaving shuts the agent view down";
    EXPECT_EQ(registered, 0u) << "no view left";
    BackFromTypeChoice();
    EXPECT_EQ(State(), uint32_t(UI_STATE_PREGAME_CHAR_SELECT))
        << "a new pre-game frame, at the selection";
    Run([&] {
        server.Close();
        CharCliUninstall();
        CharCliContextReset();
        if (ownProtocol)
            MsgChannelUnregister(CHAR_MSG_PROTOCOL, 0);
    });
    fs::remove_all(dir);
}

// Combat music end to end. On an explorable map the scripted game server
// puts the player in its party, spawns the player's character and a monster
// of another team beside it, and the monster attacks the player: the blow
// between the two sides and the player's combat stance turn the sound
// scripts' music mode to combat (2) at the next measure of the threat, and
// once the monster is gone the music turns back to calm (0). The mission
// client's answers (an explorable map, player 7) stand in for its own.
TEST_F(UiGameTest, EndToEndAMonsterAttackTurnsTheMusicToCombatAndBack) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("vh-ui-game-music-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "test.map";
    const MapFile::Bytes bytes = MapFile::EveryKind().Build();
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const std::u16string path = file.u16string();

    static MissionCliServices explorable{};
    explorable.getMap = [](void*) { return MISSION_MAP_GAME; };
    explorable.getPlayerId = [](void*) { return 7u; };
    Run([] { MissionCliSetServices(&explorable); });

    UiLoginInfo login{{1, 2, 3, 4}, u"iris@example.com", {0, 0, 0, 0}};
    Notify(UI_GAME_CHILD_PREGAME, 12, reinterpret_cast<uintptr_t>(&login));
    BackFromTypeChoice();
    ChSelectPlay character{};
    std::memcpy(character.key, &login.lastDistrict, sizeof(character.key));
    const char16_t name[] = u"Iris Vale";
    std::memcpy(character.name, name, sizeof(name));
    const uint32_t none[4] = {0, 0, 0, 0};
    const std::vector<uint8_t> summary = SummaryBytes(none, 20);
    character.summaryBytes = uint32_t(summary.size());
    std::memcpy(character.summary, summary.data(), summary.size());
    character.status = 1;
    Notify(UI_GAME_CHILD_PREGAME, 13, reinterpret_cast<uintptr_t>(&character));
    Words(UI_MSG_MAP_CONNECT_RESULT, {0, 0, 0, 0, 0, 0, 0, 0});
    Words(UI_MSG_LOADING_SCREEN, {20, 0, 1});
    uint32_t accepted = 0;
    MissionCliMapLoad load{path.c_str(), 20, MISSION_MAP_GAME, 10.0f, 20.0f, 0.5f, 0, &accepted};
    Broadcast(UI_MSG_MAP_LOAD, reinterpret_cast<uintptr_t>(&load));
    ASSERT_EQ(accepted, 1u);
    Broadcast(UI_MSG_AGENT_INIT_REPORTING);
    ASSERT_EQ(State(), uint32_t(UI_STATE_GAME));
    int32_t modeAtEntry = -1;
    Run([&] { modeAtEntry = SndGetMusicMode(); });
    EXPECT_EQ(modeAtEntry, 0) << "an explorable map starts calm";

    constexpr uint32_t TEAM = 0x7465616d;
    constexpr uint32_t PARTY = 6;
    const auto bits = [](float v) {
        uint32_t out;
        std::memcpy(&out, &v, sizeof(out));
        return out;
    };
    CGameConn server;
    bool ownProtocol = false;
    Run([&] {
        IAgentView::AvInstallServices();
        ownProtocol = !MsgChannelHasRecv(CHAR_MSG_PROTOCOL, 0, AGENT_MSG_RECV_FIRST);
        if (ownProtocol) {
            CharMsgRegisterOnce();
            AgentMsgRegister();
        }
        ownProtocol |= GcGameRegisterOnce();
        CharCliInstall();
        PartyCliInstall();
        server.Open(GcGamePeerTables());
        // Player 7's own party, then the characters where the camera looks.
        EXPECT_EQ(server.Deliver(466, {PARTY}), 1u);
        EXPECT_EQ(server.Deliver(459, {PARTY, 7u, 0u}), 1u);
        EXPECT_EQ(server.Deliver(467, {PARTY}), 1u);
        EXPECT_EQ(server.Deliver(434, {PARTY, 1u}), 1u);
        Coord3f eye{}, lookAt{};
        float fov = 0;
        GmCamGetView(&eye, &lookAt, &fov);
        EXPECT_EQ(server.Deliver(242, {TEAM}), 1u);
        EXPECT_EQ(server.Deliver(
                      32, UiGameSpawn(5, CHAR_CLASS_PLAYER_BASE + 7, lookAt.x, lookAt.y, TEAM)),
                  1u);
        EXPECT_EQ(server.Deliver(32, UiGameSpawn(6, CHAR_CLASS_MONSTER_BASE + 3, lookAt.x + 40,
                                                 lookAt.y, TEAM + 1)),
                  1u);
        // Levels 10 and 20: a threat of 2 once the player stands in combat.
        EXPECT_EQ(server.Deliver(160, {36u, 5u, 0u, 10u}), 1u);
        EXPECT_EQ(server.Deliver(160, {36u, 6u, 0u, 20u}), 1u);
    });
    // Some calm frames first: no fight, no combat music.
    std::vector<int32_t> modes;
    const auto frames = [&](int count, uint32_t ms) {
        for (int frame = 0; frame < count; ++frame) {
            Tick(ms);
            Run([&] {
                const int32_t mode = SndGetMusicMode();
                if (modes.empty() || modes.back() != mode)
                    modes.push_back(mode);
            });
        }
    };
    frames(20, 100);
    EXPECT_EQ(modes, std::vector<int32_t>{0}) << "calm before the fight";
    // The monster's attack on the player with its hit of a skill, 0.3 of
    // the player's 480 health points.
    constexpr uint32_t SKILL = 321;
    double blow = 0;
    Run([&] {
        EXPECT_EQ(server.Deliver(160, {42u, 5u, 0u, 480u}), 1u);
        EXPECT_EQ(server.Deliver(53, {6u, bits(1), bits(1)}), 1u);
        EXPECT_EQ(server.Deliver(160, {4u, 6u, 5u, 0u}), 1u);
        EXPECT_EQ(server.Deliver(159, {1u, 6u, 0u}), 1u);
        EXPECT_EQ(server.Deliver(160, {10u, 5u, 6u, SKILL}), 1u);
        EXPECT_EQ(server.Deliver(163, {16u, 5u, 6u, bits(-0.3f)}), 1u);
        blow = IAgentView::TriggerGetClock();
    });
    double combatAt = -1;
    for (int frame = 0; frame < 30 && combatAt < 0; ++frame) {
        frames(1, 100);
        Run([&] {
            if (SndGetMusicMode() == 2)
                combatAt = IAgentView::TriggerGetClock();
        });
    }
    ASSERT_GE(combatAt, 0) << "the attack turned the music to combat";
    // The game view's damage monitor lists the skill's hit on the player.
    std::vector<GmDmgRowState> rows;
    const FrameId gameView = Child(CONTROL_GAME_VIEW);
    Run([&] {
        const FrameId monitor = FrameGetChild(gameView, 15);
        ASSERT_TRUE(monitor);
        const FrameId list = FrameGetChild(monitor, GM_DMG_MONITOR_CHILD_LIST);
        for (FrameId row = FrameGetFirstChild(list); row; row = FrameGetNextSibling(row)) {
            GmDmgRowState state{};
            if (GmDmgMonitorGetRow(row, &state) && state.skillId)
                rows.push_back(state);
        }
    });
    ASSERT_EQ(rows.size(), 1u) << "one row for the monster's skill";
    EXPECT_EQ(rows[0].skillId, SKILL);
    EXPECT_EQ(rows[0].damage, 144u) << "0.3 of 480 points";
    EXPECT_EQ(rows[0].hits, 1u);
    EXPECT_LT(combatAt - blow, 2.0) << "at the next measures of the threat";
    // The fight goes on for a while: the music stays in combat, the threat
    // measured since the blow.
    frames(15, 100);
    EXPECT_EQ(modes, (std::vector<int32_t>{0, 2}));
    float threat = 0;
    Run([&] { threat = IAgentView::AvMusicGetThreat(); });
    EXPECT_FLOAT_EQ(threat, 2.0f) << "level 20 against the player's 10 in combat";
    // The monster leaves; with no threat the music calms down 5 s after the
    // last blow, and stays calm.
    Run([&] { EXPECT_EQ(server.Deliver(33, {6u}), 1u); });
    double calmAt = -1;
    for (int frame = 0; frame < 100 && calmAt < 0; ++frame) {
        frames(1, 100);
        Run([&] {
            if (SndGetMusicMode() == 0)
                calmAt = IAgentView::TriggerGetClock();
        });
    }
    frames(20, 100);
    EXPECT_EQ(modes, (std::vector<int32_t>{0, 2, 0})) << "combat and back";
    ASSERT_GE(calmAt, 0);
    EXPECT_GE(calmAt - blow, 5.0) << "not before the quiet hold";
    bool combat = true;
    Run([&] { combat = IAgentView::AvMusicIsCombat(); });
    EXPECT_FALSE(combat);

    Words(UI_MSG_GAME_LEAVE, {1, 1});
    Words(UI_MSG_CONNECTION_CLOSED, {0});
    Run([&] {
        server.Close();
        PartyCliReset();
        PartyCliUninstall();
        CharCliUninstall();
        CharCliContextReset();
        if (ownProtocol)
            MsgChannelUnregister(CHAR_MSG_PROTOCOL, 0);
        MissionCliSetServices(nullptr);
    });
    fs::remove_all(dir);
}

// A map load whose record is out of range or whose spawn point is not
// finite: refused or the camera stays, with a line.
TEST_F(UiGameTest, MapLoadRefusesBadServerValues) {
    uint32_t accepted = 0;
    MissionCliMapLoad load{MAP_NULL_FILE_NAME, MISSIONS + 5, 0, 0, 0, 0, 0, &accepted};
    CLogCapture log;
    Broadcast(UI_MSG_MAP_LOAD, reinterpret_cast<uintptr_t>(&load));
    EXPECT_EQ(accepted, 0u);
    EXPECT_TRUE(log.Contains(u"out of range"));
    load.mission = 20;
    load.x = NAN;
    Broadcast(UI_MSG_MAP_LOAD, reinterpret_cast<uintptr_t>(&load));
    EXPECT_EQ(accepted, 1u);
    EXPECT_TRUE(log.Contains(u"not finite"));
}

// A map that asks for no loading screen while one is up: the game view
// still takes it away (nothing else would).
TEST_F(UiGameTest, TheGameViewEndsALoadingScreenTheMapDidNotAskFor) {
    Words(UI_MSG_LOADING_SCREEN, {20, 0, 1});
    ASSERT_NE(Child(UI_GAME_CHILD_LOADING), 0u);
    uint32_t accepted = 0;
    MissionCliMapLoad load{MAP_NULL_FILE_NAME, 20, 0, 0, 0, 0, 1, &accepted};
    Broadcast(UI_MSG_MAP_LOAD, reinterpret_cast<uintptr_t>(&load));
    ASSERT_EQ(accepted, 1u);
    CLogCapture log;
    Broadcast(UI_MSG_AGENT_INIT_REPORTING);
    uint32_t loadingFlags = 0;
    Run([&] { loadingFlags = LdFrameGetFlags(); });
    EXPECT_EQ(loadingFlags, LD_FLAG_SHOWN | LD_FLAG_FINISHING);
    EXPECT_FALSE(log.Contains(u"no load screen"));
}

// A redirect to another game server while in the game: the mission client
// announces the next instance (the loading screen) and leaves the old one
// without a disconnect; the next server's map load and the agents' report
// bring the game view back on the new map, never the pre-game screens.
TEST_F(UiGameTest, ARedirectInTheGameLoadsTheNextMapBehindTheLoadingScreen) {
    const auto enter = [this](uint32_t mission) {
        Words(UI_MSG_LOADING_SCREEN, {mission, 0, 1});
        EXPECT_EQ(State(), uint32_t(UI_STATE_LOADING));
        uint32_t accepted = 0;
        MissionCliMapLoad load{MAP_NULL_FILE_NAME, mission, 1, 0, 0, 0, 0, &accepted};
        Broadcast(UI_MSG_MAP_LOAD, reinterpret_cast<uintptr_t>(&load));
        EXPECT_EQ(accepted, 1u);
        Broadcast(UI_MSG_AGENT_INIT_REPORTING);
        EXPECT_EQ(State(), uint32_t(UI_STATE_GAME));
        EXPECT_NE(Child(CONTROL_GAME_VIEW), 0u);
    };
    enter(20);
    enter(21);
    uint32_t map = 0;
    bool agentView = false;
    Run([&] {
        map = MapGetId();
        agentView = IAgentView::AvIsInitialized();
    });
    EXPECT_EQ(map, 21u);
    EXPECT_TRUE(agentView);
    EXPECT_EQ(Child(UI_GAME_CHILD_PREGAME), 0u);
    Words(UI_MSG_CONNECTION_CLOSED, {0});
}
}  // namespace

namespace {

// The root menu's keys by state: what each opens (menu, options) or nothing.
TEST_F(UiGameTest, RootMenuKeysByState) {
    struct Case {
        const char* name;
        uint32_t key;
        bool menu;
        bool options;
    };
    // Three function keys bound to the menu's command keys: at login the
    // account field holds the keyboard focus, and only a function key
    // registered by the root goes past a focused field.
    constexpr uint32_t OS_KEY_FIRST = OS_KEY_F1;
    const uint32_t commands[3] = {UI_KEY_GAME_MENU, UI_KEY_OPTIONS, UI_KEY_OPTIONS_GAME};
    std::vector<uint32_t> saved(FRAME_KEYS);
    Run([&] {
        FrameGetKeyRemap(FRAME_KEYS, saved.data());
        std::vector<uint32_t> table = saved;
        for (uint32_t i = 0; i < 3; ++i)
            table[OS_KEY_FIRST + i] = commands[i];
        FrameSetKeyRemap(FRAME_KEYS, table.data());
    });
    auto press = [&](uint32_t key) {
        for (uint32_t i = 0; i < 3; ++i)
            if (commands[i] == key)
                Key(OS_KEY_FIRST + i);
        Settle();
    };
    auto opened = [this](uint32_t code) {
        FrameId child = 0;
        Run([&] { child = FrameGetChild(UiGetRoot(), code); });
        return child != 0;
    };
    auto closeAll = [this] {
        Run([] {
            for (uint32_t code : {UI_ROOT_CHILD_OPTIONS, UI_ROOT_CHILD_GAME_MENU})
                if (FrameId child = FrameGetChild(UiGetRoot(), code))
                    FrameDestroy(child);
        });
    };
    auto check = [&](const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            closeAll();
            press(c.key);
            EXPECT_EQ(opened(UI_ROOT_CHILD_GAME_MENU), c.menu);
            EXPECT_EQ(opened(UI_ROOT_CHILD_OPTIONS), c.options);
        }
    };
    check({{"login: menu key", UI_KEY_GAME_MENU, false, false},
           {"login: options", UI_KEY_OPTIONS, false, true},
           {"login: game options key", UI_KEY_OPTIONS_GAME, false, false}});
    PregameState(UI_STATE_PREGAME_CHAR_SELECT);
    check({{"selection: menu key", UI_KEY_GAME_MENU, true, false},
           {"selection: game options key", UI_KEY_OPTIONS_GAME, false, false}});
    Words(UI_MSG_LOADING_SCREEN, {1, 0, 0});
    check({{"loading: menu key", UI_KEY_GAME_MENU, false, false},
           {"loading: options", UI_KEY_OPTIONS, false, false},
           {"loading: game options key", UI_KEY_OPTIONS_GAME, false, false}});
    Broadcast(UI_MSG_AGENT_INIT_REPORTING);
    check({{"game: menu key", UI_KEY_GAME_MENU, true, false},
           {"game: game options key", UI_KEY_OPTIONS_GAME, false, true}});
    // The game menu's second button exists only in the game; it leaves to
    // character selection.
    FrameId second = 0;
    closeAll();
    press(UI_KEY_GAME_MENU);
    Run([&] {
        const FrameId menu = FrameGetChild(UiGetRoot(), UI_ROOT_CHILD_GAME_MENU);
        second = FrameGetChild(menu, 2);
        ASSERT_NE(second, 0u);
        FrameNotifyParent(second, CTLBTN_NOTIFY_CLICKED, 0, 0);
    });
    EXPECT_FALSE(opened(UI_ROOT_CHILD_GAME_MENU));
    EXPECT_EQ(State(), uint32_t(UI_STATE_GAME_LEAVING));
    Run([&] { FrameSetKeyRemap(FRAME_KEYS, saved.data()); });
}

}  // namespace

namespace {

void UiGameCountLeaves(void* user, uint32_t msgId, uintptr_t, uintptr_t) {
    if (msgId == UI_MSG_GAME_LEAVE)
        ++*static_cast<uint32_t*>(user);
}

// Character creation: the pre-game frame asks for the connection (15), the
// server's begin is taken only in the prepare state (else a line), the
// creation frame's leave goes back through UI_MSG_GAME_LEAVE.
// Playing another character than the last one starts its character
// preferences from the defaults before its connection brings its own; the
// same character again keeps them.
TEST_F(UiGameTest, PlayingAnotherCharacterResetsTheCharacterPreferences) {
    UiLoginInfo login{{1, 2, 3, 4}, u"iris@example.com", {0, 0, 0, 0}};
    Notify(UI_GAME_CHILD_PREGAME, 12, reinterpret_cast<uintptr_t>(&login));
    BackFromTypeChoice();
    const uint32_t none[4] = {0, 0, 0, 0};
    const std::vector<uint8_t> summary = SummaryBytes(none, 20);
    struct Step {
        const char16_t* name;
        uint32_t want;  // equipment set 1 once entered, after it was 0
    };
    const Step steps[] = {{u"Iris Vale", 1}, {u"Iris Vale", 0}, {u"Rowan", 1}, {u"Iris Vale", 1}};
    for (size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        SCOPED_TRACE(i);
        Run([] { PrefSetFlag(PREF_FLAG_EQUIP_SET_1, 0); });
        ChSelectPlay character{};
        std::memcpy(character.key, &login.lastDistrict, sizeof(character.key));
        std::memcpy(character.name, step.name,
                    std::char_traits<char16_t>::length(step.name) * sizeof(char16_t));
        character.summaryBytes = uint32_t(summary.size());
        std::memcpy(character.summary, summary.data(), summary.size());
        character.status = 1;
        Notify(UI_GAME_CHILD_PREGAME, 13, reinterpret_cast<uintptr_t>(&character));
        uint32_t flag = 2;
        std::u16string name;
        Run([&] {
            flag = PrefGetFlag(PREF_FLAG_EQUIP_SET_1);
            name = MissionCliGetCharacterName();
        });
        EXPECT_EQ(name, step.name);
        EXPECT_EQ(flag, step.want);
        m_host.Take();
    }
}

TEST_F(UiGameTest, CharacterCreationRoad) {
    Notify(UI_GAME_CHILD_PREGAME, 15, 0);
    EXPECT_NE(Child(UI_GAME_CHILD_NET_WAIT), 0u);
    const std::vector<std::string> trace = m_host.Take();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back(), "mapConnectDefault");
    {
        CLogCapture log;
        Broadcast(UI_MSG_CHAR_CREATE_BEGIN);
        EXPECT_EQ(Child(UI_GAME_CHILD_CHAR_CREATE), 0u);
        EXPECT_TRUE(log.Contains(u"began in state 1"));
    }
    PregameState(UI_STATE_PREGAME_CHAR_CREATE_PREPARE);
    Broadcast(UI_MSG_CHAR_CREATE_BEGIN);
    EXPECT_NE(Child(UI_GAME_CHILD_CHAR_CREATE), 0u);
    EXPECT_EQ(Child(UI_GAME_CHILD_NET_WAIT), 0u);
    EXPECT_EQ(State(), uint32_t(UI_STATE_CHAR_CREATE));
    {
        CLogCapture log;
        Broadcast(UI_MSG_CHAR_CREATE_BEGIN);
        EXPECT_TRUE(log.Contains(u"twice"));
    }
    // While creating, a loading screen of the server is not shown.
    Words(UI_MSG_LOADING_SCREEN, {1, 0, 0});
    EXPECT_EQ(Child(UI_GAME_CHILD_LOADING), 0u);
    uint32_t leaves = 0;
    Run([&] { FrameBroadcastRegister(UiGameCountLeaves, &leaves); });
    Notify(UI_GAME_CHILD_CHAR_CREATE, CHAR_CREATE_NOTIFY_LEAVE);
    Run([&] { FrameBroadcastUnregister(UiGameCountLeaves, &leaves); });
    EXPECT_EQ(leaves, 1u);
    // The creation connection ends; its close brings back the selection.
    const std::vector<std::string> left = m_host.Take();
    EXPECT_NE(std::find(left.begin(), left.end(), "gameDisconnect 0"), left.end());
    Words(UI_MSG_LOADING_SCREEN, {1, 0, 0});
    EXPECT_NE(Child(UI_GAME_CHILD_LOADING), 0u) << "no longer creating";
}

}  // namespace

namespace {

std::vector<uint32_t>* s_uiGameFriendStatuses = nullptr;

const FriendNet kUiGameFriendNet{
    [](const char16_t*, const char16_t*, uint32_t) {},
    [](const uint8_t*, const char16_t*, uint32_t) {},
    [](const uint8_t*, const char16_t*) {},
    [](uint32_t status) { s_uiGameFriendStatuses->push_back(status); },
};

// The session: the account name reaches the network layer's copy, the
// friend list sees the character's status while playing and 0 when the
// session ends, and a logout ends the chat log's session.
TEST_F(UiGameTest, SessionTellsTheNetworkFriendsAndChatLog) {
    std::vector<uint32_t> statuses;
    s_uiGameFriendStatuses = &statuses;
    Run([] {
        FriendSetNet(&kUiGameFriendNet);
        ChatInitialize();
    });
    const char16_t account[] = u"iris@example.com";
    Notify(UI_GAME_CHILD_PREGAME, 14, reinterpret_cast<uintptr_t>(account));
    char narrow[GC_ACCOUNT_NAME_NARROW_BYTES] = {};
    Run([&] { GcApiGetAccountNameNarrow(narrow, sizeof(narrow)); });
    EXPECT_STREQ(narrow, "iris@example.com");

    struct Case {
        const char* name;
        uint32_t status;
        std::vector<uint32_t> want;
    };
    const Case cases[] = {
        {"the record's status", 2, {2}},
        {"entering again counts as online", 4, {1}},
        {"out of range: kept, with a line", 9, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        statuses.clear();
        CLogCapture log;
        Run([&] { UiGameEnterGame(m_game, 12, nullptr, c.status, 0, nullptr); });
        EXPECT_EQ(statuses, c.want);
        EXPECT_EQ(log.Contains(u"friend status 9"), c.want.empty());
    }
    statuses.clear();
    Words(UI_MSG_CONNECTION_CLOSED, {0});  // back to the pre-game frame
    EXPECT_EQ(statuses, (std::vector<uint32_t>{0}));

    statuses.clear();
    Run([] { ChatLogAdd(TextEncodeId(5), 3); });
    Words(UI_MSG_MAP_CONNECT_RESULT, {1, 0, 0, 0, 0, 0, 0, 0});  // logs out
    EXPECT_EQ(statuses, (std::vector<uint32_t>{0}));
    const char16_t* line = u"";
    Run([&] {
        uint32_t position = 0;
        uint32_t type = 0;
        line = ChatLogEnum(&position, &type, nullptr);
    });
    EXPECT_EQ(line, nullptr) << "the logout ended the chat log's session";
    Run([] {
        ChatShutdown();
        FriendSetNet(nullptr);
    });
    s_uiGameFriendStatuses = nullptr;
}

// The login keeps the account's territory in the installation's values; an
// account without one (-1) leaves them.
TEST_F(UiGameTest, LoginStoresTheAccountTerritoryInTheInstallation) {
    static constexpr char16_t FOLDER[] = u"Software\\Corvantis\\Verdanthold";
    Run([] {
        const OsRegKey key = OsRegCreateKey(HKEY_CURRENT_USER, FOLDER, KEY_ALL_ACCESS);
        ASSERT_NE(key, nullptr);
        OsRegWriteString(key, u"Path", u"/opt/verdanthold/vh");
        OsRegClose(key);
    });
    const uint32_t territories[] = {2, uint32_t(-1)};
    for (uint32_t territory : territories) {
        SCOPED_TRACE(territory);
        Run([&] { GcSession().accountTerritory = territory; });
        UiLoginInfo login{{1, 2, 3, 4}, u"iris@example.com", {0, 0, 0, 0}};
        Notify(UI_GAME_CHILD_PREGAME, 12, reinterpret_cast<uintptr_t>(&login));
        int32_t stored = 0;
        Run([&] { stored = InstallGetTerritory(); });
        EXPECT_EQ(stored, 2);
    }
}

bool UiGameHallLook(UiGameSummaryLook* out) {
    *out = s_uiGameLook;
    return true;
}

const MissionCliServices kUiGamePlayer5{
    nullptr, [](void*) { return 0u; }, [](void*) { return 0u; }, [](void*) { return 5u; }, nullptr,
};

// The summary carries the game's values: the PvP flag, the statistics
// visibility, the chapter the character entered with. A change of the
// visibility alone sends nothing; a map the table does not record as a
// location keeps the last one.
TEST_F(UiGameTest, CharacterSummaryCarriesTheGamesValues) {
    uint32_t entered[MISSION_SUMMARY_WORDS] = {};
    entered[1] = 2;  // chapter
    entered[23] = 20;
    TArray<uint8_t> bytes;
    MissionCliSummaryWrite(entered, &bytes);
    std::vector<uint8_t> summary(bytes.Ptr(), bytes.Ptr() + bytes.Count());
    s_uiGameLook = UiGameSummaryLook{};
    s_uiGameLook.appearance = 3u << 20;
    Run([&] {
        MissionCliSetCharacterName(u"Iris Vale");
        UiGameSetSummaryLookProc(UiGameHallLook);
        UiGameEnterGame(m_game, 12, nullptr, 1, uint32_t(summary.size()), summary.data());
        CharClient::CharCliContext* context = CharClient::CharCliGetContext();
        context->playerId = 5;
        CharClient::GrowPlayer(5).summary[4] |= CHAR_SUMMARY_FLAG_PVP;
        CharClient::GrowPlayer(5).flags = 0x1;
        MissionCliSetServices(&kUiGamePlayer5);
        context->statVisFlags = 1u << 3;
        UiGameSendCharacterSummary(21, 7);
    });
    ASSERT_EQ(m_summaries.size(), 1u);
    EXPECT_EQ(s_uiGameSent[29], 1u) << "the player's flag 0 in its place";
    EXPECT_EQ(s_uiGameSent[28], 0u);
    EXPECT_EQ(s_uiGameSent[25], 1u) << "PvP";
    EXPECT_EQ(s_uiGameSent[27], 1u) << "statistics visibility 3";
    EXPECT_EQ(s_uiGameSent[1], 2u) << "the chapter stays";
    EXPECT_EQ(s_uiGameSent[23], 21u);
    EXPECT_EQ(s_uiGameSent[24], 7u);

    Run([] {
        CharClient::CharCliGetContext()->statVisFlags = 0;
        UiGameSendCharacterSummary(21, 7);
    });
    EXPECT_EQ(m_summaries.size(), 1u) << "the visibility alone is no change";

    ConstMission row = *ConstMissionGetClientData(30);
    row.flags |= 0x400;
    ConstMissionSetTestRow(30, &row);
    Run([] { UiGameSendCharacterSummary(30, 9); });
    ASSERT_EQ(m_summaries.size(), 2u);
    EXPECT_EQ(s_uiGameSent[23], 21u) << "the last location kept";
    EXPECT_EQ(s_uiGameSent[24], 7u);
    EXPECT_EQ(s_uiGameSent[27], 0u);
    Run([] {
        CharClient::CharCliGetContext()->playerId = 0;
        CharClient::GrowPlayer(5).summary[4] = 0;
        CharClient::GrowPlayer(5).flags = 0;
        MissionCliSetServices(nullptr);
    });
}

const MissionCliServices kUiGameHallMission{
    nullptr,
    [](void*) { return 0u; },  // a map of the mission table, not a game map
    [](void*) { return 1u; },  // a guild hall's mission
    [](void*) { return 0u; },
    nullptr,
};

// In a guild hall the summary's instance key is the hall's when the own
// guild has a hall at level 40 and is not flagged; else no key.
TEST_F(UiGameTest, CharacterSummaryGuildHallRule) {
    ASSERT_EQ(ConstMissionGetClientData(1)->kind[1], 4u) << "mission 1 is a guild hall";
    s_uiGameLook = UiGameSummaryLook{};
    s_uiGameLook.appearance = 3u << 20;
    struct Case {
        const char* name;
        uint32_t level;
        uint32_t flags;
        uint32_t hallMission;
        uint32_t wantKey;
    };
    const Case hall{"a hall", 40, 0, 1, 0x13121110};
    const Case cases[] = {
        hall, {"level 39", 39, 0, 1, 0},
        hall, {"flagged", 40, GUILD_FLAG_SENT_BIT0, 1, 0},
        hall, {"no hall mission", 40, 0, GUILD_NO_MISSION, 0},
    };
    Run([] {
        MissionCliSetCharacterName(u"Iris Vale");
        UiGameSetSummaryLookProc(UiGameHallLook);
        MissionCliSetServices(&kUiGameHallMission);
        MissionCliGetContext()->m_missionId = 1;
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t sent = m_summaries.size();
        Run([&] {
            using namespace GuildClient;
            Context* context = GetContext();
            context->guildId = 3;
            for (unsigned k = 0; k < GUILD_KEY_BYTES; ++k)
                context->guildKey.b[k] = uint8_t(0x10 + k);
            context->hallMission = c.hallMission;
            if (context->guilds.Count() < 4) {
                context->guilds.SetCount(4);
                for (Guild*& guild : context->guilds)
                    guild = nullptr;
                void* block = context->guildPool.Alloc(sizeof(Guild), "test guild");
                context->guilds[3] = new (block) Guild();
                context->guilds[3]->guildId = 3;
            }
            context->guilds[3]->level = c.level;
            context->guilds[3]->flags = c.flags;
            UiGameSendCharacterSummary(MISSIONS, 0);
        });
        ASSERT_EQ(m_summaries.size(), sent + 1);
        EXPECT_EQ(s_uiGameSent[2], c.wantKey);
        EXPECT_EQ(s_uiGameSent[23], 1u);
    }
    Run([] {
        GuildCliShutdown();
        MissionCliGetContext()->m_missionId = MISSIONS;
        MissionCliSetServices(nullptr);
    });
}

}  // namespace

namespace {

constexpr uint32_t OPTIONS_TITLE_TEXT_ID = 1345;

// The login screen's options button opens the options window over the
// login screen, in its form before the game, and a second press closes it;
// the login screen stays shown under it.
TEST_F(UiGameTest, LoginOptionsButtonOpensAndClosesTheOptionsWindow) {
    ASSERT_EQ(State(), uint32_t(UI_STATE_PREGAME_LOGIN));
    FrameId login = 0;
    FrameId button = 0;
    Run([&] {
        login = FrameGetChild(FrameGetChild(m_game, UI_GAME_CHILD_PREGAME), PREGAME_CHILD_LOGIN);
        button = FrameGetChild(login, ACT_FR_LOGIN_CHILD_OPTIONS);
    });
    ASSERT_NE(button, 0u);
    auto press = [&] {
        Run([&] { CtlBtnPress(button); });
        Settle();
    };
    auto options = [this] {
        FrameId child = 0;
        Run([&] { child = FrameGetChild(UiGetRoot(), UI_ROOT_CHILD_OPTIONS); });
        return child;
    };
    press();
    const FrameId window = options();
    ASSERT_NE(window, 0u);
    Run([&] {
        EXPECT_EQ(FrameTestStyles(window, DLG_OPTIONS_STYLE_FRONT_END |
                                              DLG_OPTIONS_STYLE_CUSTOMIZE | FRAME_STYLE_POPUP),
                  DLG_OPTIONS_STYLE_FRONT_END | FRAME_STYLE_POPUP);
        EXPECT_TRUE(FrameIsShown(window));
        EXPECT_TRUE(FrameIsShown(login));
        EXPECT_EQ(FrameGetChild(login, ACT_FR_LOGIN_CHILD_OPTIONS), button);
    });
    press();
    EXPECT_EQ(options(), 0u);
}

// The options window carries its title and the key hint of the first key
// bound to the options command; the game menu stacks its buttons at least
// 150 wide inside margins of 10; leaving to character selection from the
// menu marks the chapter masks stale.
TEST_F(UiGameTest, OptionsTitleAndKeyHintGameMenuLayout) {
    constexpr uint32_t OS_KEY = 61;
    // The strings of the title and of the key's name.
    const uint32_t keyText = uint32_t(std::stoul(CodedToText(ConstKeyGetName(OS_KEY))));
    std::map<uint32_t, std::map<unsigned, TextBytes>> files;
    files[OPTIONS_TITLE_TEXT_ID / TEXT_STRINGS_PER_FILE]
         [OPTIONS_TITLE_TEXT_ID % TEXT_STRINGS_PER_FILE] = TextRecordPlain(u"Options");
    files[keyText / TEXT_STRINGS_PER_FILE][keyText % TEXT_STRINGS_PER_FILE] = TextRecordPlain(u"O");
    StringFiles().SetLanguage(0, 100, 128);
    for (const auto& [file, records] : files)
        StringFiles().Put(100 + file, TextStringFile(records));
    std::vector<uint32_t> saved(FRAME_KEYS);
    Run([&] {
        FrameGetKeyRemap(FRAME_KEYS, saved.data());
        std::vector<uint32_t> table = saved;
        for (uint32_t& command : table)
            if (command == UI_KEY_OPTIONS)
                command = CONST_KEY_NONE;
        table[OS_KEY] = UI_KEY_OPTIONS;
        FrameSetKeyRemap(FRAME_KEYS, table.data());
        FrameBroadcastMsg(UI_MSG_OPEN_OPTIONS, 0, 0);
    });
    Tick(16);
    Tick(16);
    std::u16string title;
    std::u16string hint;
    Run([&] {
        const FrameId options = FrameGetChild(UiGetRoot(), UI_ROOT_CHILD_OPTIONS);
        ASSERT_NE(options, 0u);
        title = FrameGetTitle(options);
        hint = FrameGetHotkeyText(options);
    });
    EXPECT_EQ(title, u"Options");
    EXPECT_EQ(hint, u"O");

    PregameState(UI_STATE_PREGAME_CHAR_SELECT);
    Run([] {
        FrameBroadcastMsg(UI_MSG_OPEN_GAME_MENU, 0, 0);
        for (uint32_t& mask : MissionCliGetContext()->m_chapterMasks)
            mask = 5;
    });
    Tick(16);
    Tick(16);
    float widths[4] = {};
    float left[4] = {};
    Run([&] {
        const FrameId menu = FrameGetChild(UiGetRoot(), UI_ROOT_CHILD_GAME_MENU);
        ASSERT_NE(menu, 0u);
        float menuRect[4];
        float client[4];
        float clip[4];
        FrameGetRects(menu, menuRect, client, clip);
        for (uint32_t code = 1; code <= 4; ++code) {
            const FrameId button = FrameGetChild(menu, code);
            if (!button)
                continue;
            float rect[4];
            FrameGetRects(button, rect, client, clip);
            widths[code - 1] = rect[2] - rect[0];
            left[code - 1] = rect[0] - menuRect[0];
        }
    });
    for (uint32_t i : {0u, 2u, 3u}) {
        SCOPED_TRACE(i + 1);
        EXPECT_GE(widths[i], 150.0f);
        EXPECT_FLOAT_EQ(widths[i], widths[0]) << "equally wide";
        EXPECT_FLOAT_EQ(left[i], 10.0f) << "inside the margin";
    }
    EXPECT_EQ(widths[1], 0.0f) << "no character selection button outside the game";
    Run([&] {
        const FrameId menu = FrameGetChild(UiGetRoot(), UI_ROOT_CHILD_GAME_MENU);
        FrameNotifyParent(menu, 8, 0, 0);  // to character selection
    });
    uint32_t mask = 0;
    Run([&] { mask = MissionCliGetContext()->m_chapterMasks[0]; });
    EXPECT_EQ(mask, MISSION_CHAPTER_MASK_STALE);
    Run([&] { FrameSetKeyRemap(FRAME_KEYS, saved.data()); });
}

// The network client's tick on its context: it sends what its queue holds
// when due (the interval stays the client's own, 16 ms).
void UiGameNetTick(const EventInfo*, const void*) {
    GcApiSetMsgQueueFlushMs(16);
}

// The desktop's keyring stays out of the test: nothing is stored, and a
// deletion succeeds as the client reports it. The rest is the client's.
const ActLoginHost* UiGameNoKeyring() {
    static const ActLoginHost host = {
        nullptr,
        nullptr,
        nullptr,
        [](GcSavedCredentialsProc callback, uintptr_t param) {
            const GcSavedCredentials none{};
            callback(&none, param);
        },
        [](const char16_t*, const char16_t*) { ADD_FAILURE() << "no password is to be saved"; },
        [] {
            const uint32_t deleted = 0;
            EventPost(EventContextGetActive(), nullptr, GC_NET_CRED_DELETED, &deleted,
                      sizeof(deleted));
        },
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
    };
    return &host;
}

// The login road on the network client itself: the account and password
// typed into the login screen go through the scripted web portal (these
// replies) to the scripted authentication server, and the accepted login
// reaches the character selection. drive runs after Log in is pressed, with
// the login frame; selected runs on the character selection before the
// client ends. The account is the peer's (one character, Iris, without
// one); more adds to the peer's script after the login. False when the
// peers cannot run here; the portal's requests go to *sent.
class UiGameLoginRoadTest : public UiGameTest {
protected:
    using Drive = std::function<void(FrameId login)>;
    using Selected = std::function<void(FrameId select, const CNetPeer& auth)>;
    bool LoginRoad(const std::vector<PortalStep>& steps, const Drive& drive,
                   std::vector<PortalRequest>* sent, const GcAuthPeerAccount* account = nullptr,
                   const std::function<void(CNetPeerScript&)>& more = nullptr,
                   const Selected& selected = nullptr) {
        const CPortalCerts certs;
        if (!certs.ok)
            return false;
        GcAuthPeerAccount peerAccount;
        peerAccount.flag = 25;  // the licence terms in force are accepted
        peerAccount.characters = {{u"Iris Vale", "ab"}};
        if (account)
            peerAccount = *account;
        CNetPeerScript script = GcAuthPeerScript();
        GcAuthPeerGreet(script, peerAccount);
        GcAuthPeerLogin(script, peerAccount);
        if (more)
            more(script);
        CNetPeer auth(GcAuthPeerTables(), script);
        CPortalPeer portal(steps, certs.cert, certs.key);
        EXPECT_NE(portal.Port(), 0) << "the portal peer did not start";
        const std::u16string authText = GcPeerAddressText(auth);
        bool started = false;
        Run([&] {
            ActLoginSetHost(UiGameNoKeyring());
            PrefSetFlag(PREF_FLAG_SAVE_PASSWORD, 0);
            GcWebSetCaFile(certs.ca.c_str());
            ParamSetString(PARAM_STRING_PORTAL, u"https://127.0.0.1");
            ParamSetValue(PARAM_VALUE_PORTAL_PORT, portal.Port());
            GcApiSetAuthServer(authText.c_str());
            started = GcApiInitialize(0);
            // The harness holds the context's ticks back from the interface;
            // the client still gets its own.
            EventRegisterHandler(EVENT_TIME, UiGameNetTick, 2);
        });
        EXPECT_TRUE(started);

        EXPECT_EQ(State(), uint32_t(UI_STATE_PREGAME_LOGIN));
        FrameId login = 0;
        Run([&] {
            login =
                FrameGetChild(FrameGetChild(m_game, UI_GAME_CHILD_PREGAME), PREGAME_CHILD_LOGIN);
            m_loginDialog = login ? FrameGetChild(login, ACT_FR_LOGIN_CHILD_LOGIN) : 0;
            const FrameId host =
                m_loginDialog ? FrameGetChild(m_loginDialog, ACT_DLG_LOGIN_CHILD_LOGIN) : 0;
            const FrameId pages = host ? FrameGetChild(host, 0) : 0;
            const FrameId control = pages ? CtlPageGetPageFrame(pages, 0) : 0;
            m_account = control ? FrameGetChild(control, ACT_CTL_LOGIN_CHILD_EDIT_ACCOUNT) : 0;
            m_password = control ? FrameGetChild(control, ACT_CTL_LOGIN_CHILD_EDIT_PASSWORD) : 0;
        });
        EXPECT_NE(m_account, 0u);
        EXPECT_NE(m_password, 0u);
        if (started && m_account && m_password) {
            TypeText(m_account, u"ada@example.net");
            PressLogIn();
            if (drive)
                drive(login);
            // (an account without characters goes on to the type choice)
            EXPECT_TRUE(WaitFor([&] {
                const uint32_t state = State();
                return state == uint32_t(UI_STATE_PREGAME_CHAR_SELECT) ||
                       state == uint32_t(UI_STATE_PREGAME_CHAR_CREATE_PREPARE);
            })) << auth.Error();
            FrameId select = 0;
            Run([&] {
                select = FrameGetChild(FrameGetChild(m_game, UI_GAME_CHILD_PREGAME),
                                       PREGAME_CHILD_SELECT);
            });
            EXPECT_NE(select, 0u);
            if (selected && select)
                selected(select, auth);
        }
        *sent = portal.Requests();
        Run([] {
            EventUnregisterHandler(EVENT_TIME, UiGameNetTick);
            ActLoginSetHost(nullptr);
            GcApiShutdown();
            // The session the login filled and the server it cached stay the
            // client's past its end.
            GcApiClearSession();
            GcAuthForgetFiles();
            GcSession().accountTerritory = 0;
            GcSession().territory = 0;
            GcApiSetAuthServer(nullptr);
            GcWebSetCaFile(nullptr);
            ParamSetString(PARAM_STRING_PORTAL, u"");
            ParamSetValue(PARAM_VALUE_PORTAL_PORT, 0);
        });
        return true;
    }

    void TypeText(FrameId edit, const std::u16string& text) {
        Run([&] { FrameSetKeyFocus(edit); });
        for (char16_t ch : text) {
            KeyDown(27);  // a character is typed only while its key is held
            Char(ch);
            KeyUp(27);
        }
        Settle();
    }
    // Types the password (step E forgets it after a refusal) and presses
    // Log in, which the typed account and password enable.
    void PressLogIn() {
        TypeText(m_password, u"hunter2");
        const FrameId button = FrameGetChild(m_loginDialog, ACT_DLG_LOGIN_CHILD_BTN_LOGIN);
        bool enabled = false;
        Run([&] { enabled = FrameIsEnabled(button); });
        ASSERT_TRUE(enabled) << "the typed account and password complete the login";
        Run([&] { CtlBtnPress(button); });
    }
    // Waits for the login frame's dialog of this table row.
    FrameId WaitForDialog(FrameId login, uint32_t row) {
        FrameId dialog = 0;
        EXPECT_TRUE(WaitFor([&] {
            Run([&] { dialog = FrameGetChild(login, ACT_FR_LOGIN_CHILD_DIALOG_FIRST + row); });
            return dialog != 0;
        }));
        return dialog;
    }
    using UiGameTest::Child;
    FrameId Child(FrameId frame, uint32_t code) {
        FrameId child = 0;
        Run([&] { child = frame ? FrameGetChild(frame, code) : 0; });
        return child;
    }

    FrameId m_loginDialog = 0;
    FrameId m_account = 0;
    FrameId m_password = 0;
};

std::string UiGameReply(const std::string& inner) {
    return "<?xml version=\"1.0\"?>\n<Reply>" + inner + "</Reply>";
}
const PortalStep UI_GAME_SESSION = {"/session/create.xml", 200,
                                    UiGameReply("<Session>s3ss10n</Session>")};
const PortalStep UI_GAME_LOGIN = {
    "/users/login.xml", 200, UiGameReply("<UserId>00112233-4455-6677-8899-aabbccddeeff</UserId>")};
const PortalStep UI_GAME_CODE_ASKED = {"/users/login.xml", 200,
                                       UiGameReply("<UserId/><AuthType>email</AuthType>")};
const PortalStep UI_GAME_TOKEN = {
    "/my_account/token.xml", 200,
    UiGameReply("<Token>A0A1A2A3-A4A5-A6A7-A8A9-AAABACADAEAF</Token>")};
PortalStep UiGameAccounts(const std::vector<std::string>& aliases) {
    std::string rows;
    for (const std::string& alias : aliases)
        rows += "<Row><Alias>" + alias + "</Alias></Row>";
    return {"/my_account/game_accounts.xml", 200, UiGameReply(rows)};
}

// The login, then the character list in its stored order and the play of a
// character other than the one the server holds, into the loading screen.
TEST_F(UiGameLoginRoadTest, EndToEndLoginAgainstThePeers) {
    GcAuthPeerAccount peerAccount;
    peerAccount.flag = 25;  // the licence terms in force are accepted
    const uint32_t none[4] = {0, 0, 0, 0};
    const std::vector<uint8_t> summary = SummaryBytes(none, 20);
    // The server holds Iris as selected; the stored slot order puts Cora
    // first, Iris second and Bram third (three slots).
    peerAccount.characters = {
        {u"Iris Vale", "ab"},
        {u"Bram Holt", std::string(summary.begin(), summary.end()), std::string(16, 'b')},
        {u"Cora Lind", "ab"}};
    peerAccount.content = {{1, 1}};
    {
        CPrefFakeRemote remote;
        Run([&] {
            // Slots of Bram, Cora, Iris (name order): 2, 0, 1.
            const char16_t order[] = {char16_t(3 | 1 << 8), 2, 0};
            PrefSetString(PREF_STRING_SLOT_ORDER, order);
            PrefFlush();
            PrefResetRemote();
        });
        ASSERT_FALSE(remote.account.empty());
        peerAccount.accountData.assign(remote.account.back().begin(), remote.account.back().end());
    }
    // The player status the login sends, then the play request answered
    // with success.
    const auto more = [](CNetPeerScript& script) {
        script.ExpectId(14);
        GcAuthPeerResult(script, 10, 0).Hold();
    };
    const Selected play = [&](FrameId select, const CNetPeer& auth) {
        // The character list in its stored order, the server's character
        // selected.
        std::vector<std::u16string> slots;
        std::u16string focused;
        Run([&] {
            for (uint32_t i = 0; i < PregameSlotCount(); ++i)
                slots.emplace_back(PregameSlotName(i));
            if (PregameGetFocusSlot() < PregameSlotCount())
                focused = PregameSlotName(PregameGetFocusSlot());
        });
        EXPECT_EQ(slots, (std::vector<std::u16string>{u"Cora Lind", u"Iris Vale", u"Bram Holt"}));
        EXPECT_EQ(focused, u"Iris Vale");
        // The player picks Bram's card and presses Play: the play request goes to
        // the server, and its reply enters the game through the state machine's
        // map connection.
        m_host.Take();
        Run([&] {
            // The carousel reports the pick of the third card.
            const FrameId cards = FrameGetChild(FrameGetChild(select, CHSELECT_CHILD_SELECTOR), 0);
            CardSelectPick pick{0, 2};
            FrameNotifyParent(cards, CARDSELECT_NOTIFY_SELECT, reinterpret_cast<uintptr_t>(&pick),
                              0);
            CtlBtnPress(FrameGetChild(select, CHSELECT_CHILD_PLAY));
        });
        std::vector<std::string> connects;
        EXPECT_TRUE(WaitFor([&] {
            Run([&] {
                for (const std::string& line : m_host.Take())
                    if (line.rfind("mapConnect", 0) == 0)
                        connects.push_back(line);
            });
            return !connects.empty();
        })) << auth.Error();
        ASSERT_EQ(connects.size(), 1u);
        EXPECT_EQ(connects[0].rfind("mapConnect 0 20 ", 0), 0u) << "Bram's map: " << connects[0];
        char16_t missionName[MISSION_CHARACTER_NAME_CHARS + 1] = {};
        Run([&] {
            StrCopy(missionName, MissionCliGetCharacterName(), MISSION_CHARACTER_NAME_CHARS + 1);
        });
        EXPECT_EQ(std::u16string(missionName), u"Bram Holt");
        EXPECT_NE(Child(UI_GAME_CHILD_CONNECTING), 0u) << "the wait box while connecting";
        // The mission client's answers (its host is recorded here) bring the
        // loading screen.
        Words(UI_MSG_MAP_CONNECT_RESULT, {0, 0, 0, 0, 0, 0, 0, 0});
        Words(UI_MSG_LOADING_SCREEN, {20, 0, 1});
        EXPECT_EQ(State(), uint32_t(UI_STATE_LOADING));
        FrameId loading = 0;
        Run([&] { loading = LdFrameGet(); });
        EXPECT_NE(loading, 0u);
        EXPECT_EQ(loading, Child(UI_GAME_CHILD_LOADING));
        // Past the loading screen: the map loads, the agent view reports
        // and the game view takes over; each frame it draws the world from
        // the camera's output under the HUD.
        namespace fs = std::filesystem;
        const fs::path dir =
            fs::temp_directory_path() / ("vh-ui-game-road-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        const fs::path file = dir / "road.map";
        const MapFile::Bytes bytes = MapFile::EveryKind().Build();
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        const std::u16string path = file.u16string();
        uint32_t accepted = 0;
        MissionCliMapLoad load{path.c_str(), 20, 0, 10.0f, 20.0f, 0.5f, 0, &accepted};
        Broadcast(UI_MSG_MAP_LOAD, reinterpret_cast<uintptr_t>(&load));
        EXPECT_EQ(accepted, 1u);
        Broadcast(UI_MSG_AGENT_INIT_REPORTING);
        EXPECT_EQ(State(), uint32_t(UI_STATE_GAME));
        for (int frame = 0; frame < 20; ++frame)  // past the loading screen's fade
            Tick(100);
        EXPECT_EQ(Child(UI_GAME_CHILD_LOADING), 0u) << "the loading screen is gone";
        const FrameId gameView = Child(CONTROL_GAME_VIEW);
        ASSERT_NE(gameView, 0u);
        uint32_t drawn = 0;
        GmViewCamera camera{};
        GmViewCamera own{};
        std::vector<uint32_t> hud;
        Run([&] {
            drawn = GmViewGetDrawnModels();
            camera = GmViewGetCamera();
            GmCamGetView(&own.eye, &own.lookAt, &own.fov);
            for (uint32_t code : {13u, 14u, 113u, 120u, 121u, 122u, 123u})
                if (FrameGetChild(gameView, code) && FrameIsShown(FrameGetChild(gameView, code)))
                    hud.push_back(code);
        });
        EXPECT_GT(drawn, 0u) << "the world is drawn";
        EXPECT_EQ(std::memcmp(&camera, &own, sizeof(camera)), 0)
            << "the view is the camera's output";
        EXPECT_EQ(hud, (std::vector<uint32_t>{13u, 14u, 113u, 120u, 121u, 122u, 123u}))
            << "the HUD shows over the world";
        // The frame tree holds the desktop HUD, child by child and name by
        // name; leaving destroys the view, which says so to every window.
        const std::vector<std::pair<uint32_t, std::u16string>> desktopHud = {
            {104, u"NpcDialogue1"},
            {105, u"NpcDialogue2"},
            {11, u"Bundle"},
            {14, u"Compass"},
            {77, u"Effects"},
            {107, u"Hint"},
            {85, u"LevelProgress"},
            {90, u"MissionProgress"},
            {103, u""},
            {113, u"SkillBar"},
            {116, u"SkillWarmup"},
            {115, u"SkillUpkeep"},
            {120, u"StatEnergy"},
            {121, u"StatHealth"},
            {125, u"BtnTrade"},
            {126, u"WeaponBar"},
            {124, u"TaskTracker"},
            {82, u"InputGuide"},
            {106, u"Blurb"},
            {13, u"Chat"},
            {15, u"DamageMonitor"},
            {79, u"DnStat"},
            {16, u"StClock"},
            {91, u"MissionStatus"},
            {108, u"NotifyText"},
            {114, u"SkillMonitor"},
            {122, u"StartMenuBar"},
            {123, u"Target"},
            {1, u""}};
        std::vector<std::pair<uint32_t, std::u16string>> found;
        Run([&] {
            for (const auto& [code, name] : desktopHud)
                if (const FrameId child = FrameGetChild(gameView, code))
                    found.emplace_back(code, FrameGetName(child) ? FrameGetName(child) : u"");
        });
        EXPECT_EQ(found, desktopHud) << "the HUD children of the desktop table";
        struct LeaveLog {
            std::vector<std::vector<uint32_t>> leaves;
            static void Receive(void* user, uint32_t msgId, uintptr_t p1, uintptr_t) {
                const auto* words = reinterpret_cast<const uint32_t*>(p1);
                if (msgId == UI_MSG_GAME_LEAVE && words)
                    static_cast<LeaveLog*>(user)->leaves.push_back({words[0], words[1]});
            }
        } leaveLog;
        Run([&] { FrameBroadcastRegister(LeaveLog::Receive, &leaveLog); });
        Words(UI_MSG_GAME_LEAVE, {1, 1});
        Words(UI_MSG_CONNECTION_CLOSED, {0});
        EXPECT_EQ(Child(CONTROL_GAME_VIEW), 0u);
        Run([&] { FrameBroadcastUnregister(LeaveLog::Receive, &leaveLog); });
        EXPECT_EQ(leaveLog.leaves, (std::vector<std::vector<uint32_t>>{{1, 1}, {0, 0}}))
            << "the player's leave, then the game view's";
        fs::remove_all(dir);
    };
    std::vector<PortalRequest> sent;
    if (!LoginRoad({UI_GAME_SESSION, UI_GAME_LOGIN, UiGameAccounts({"main"}), UI_GAME_TOKEN},
                   nullptr, &sent, &peerAccount, more, play))
        GTEST_SKIP() << "python3 or openssl is not installed";
    ASSERT_GE(sent.size(), 2u);
    EXPECT_NE(sent[1].body.find("<LoginName>ada@example.net</LoginName>"), std::string::npos);
}

// The portal asks for a one-time code: a wrong one ends in the error box,
// the next login's right one (with the address to remember) logs in.
TEST_F(UiGameLoginRoadTest, EndToEndLoginWithAOneTimeCode) {
    const auto code = [&](FrameId login, const std::u16string& text) {
        const FrameId otp = WaitForDialog(login, ACT_FR_LOGIN_DLG_ONE_TIME_CODE);
        ASSERT_NE(otp, 0u);
        TypeText(Child(otp, ACT_DLG_OTP_CHILD_CODE), text);
        Run([&] { CtlBtnPress(FrameGetChild(otp, ACT_DLG_OTP_CHILD_SUBMIT)); });
    };
    std::vector<PortalRequest> sent;
    const bool ran = LoginRoad(
        {UI_GAME_SESSION,
         UI_GAME_CODE_ASKED,
         {"/my_account/upgrade_login.xml", 403, UiGameReply("<Error code=\"30\"/>")},
         UI_GAME_SESSION,
         UI_GAME_CODE_ASKED,
         {"/my_account/upgrade_login.xml", 200,
          UiGameReply("<UserId>00112233-4455-6677-8899-aabbccddeeff</UserId>")},
         UiGameAccounts({"main"}),
         UI_GAME_TOKEN},
        [&](FrameId login) {
            code(login, u"111111");
            FrameId box = 0;
            ASSERT_TRUE(WaitFor([&] {
                return (box = Child(m_loginDialog, ACT_DLG_LOGIN_CHILD_ERROR)) != 0;
            })) << "the wrong code's error";
            EXPECT_EQ(
                Child(login, ACT_FR_LOGIN_CHILD_DIALOG_FIRST + ACT_FR_LOGIN_DLG_ONE_TIME_CODE), 0u);
            Run([&] { FrameNotifyParent(box, UI_ERROR_NOTIFY_OK, 0, 0); });
            PressLogIn();
            code(login, u"246810");
        },
        &sent);
    if (!ran)
        GTEST_SKIP() << "python3 or openssl is not installed";
    ASSERT_EQ(sent.size(), 8u);
    EXPECT_EQ(sent[2].body, "<Request>\n\t<Otp>111111</Otp>\n\t<AllowlistIp/>\n</Request>\n");
    EXPECT_EQ(sent[5].body, "<Request>\n\t<Otp>246810</Otp>\n\t<AllowlistIp/>\n</Request>\n");
}

// A portal account with three game accounts: the choice lists them sorted,
// and the one picked logs in.
TEST_F(UiGameLoginRoadTest, EndToEndLoginChoosingOneOfSeveralAccounts) {
    std::vector<std::u16string> names;
    std::vector<PortalRequest> sent;
    const bool ran = LoginRoad(
        {UI_GAME_SESSION, UI_GAME_LOGIN, UiGameAccounts({"main 10", "main 2", "Alt"}),
         UI_GAME_TOKEN},
        [&](FrameId login) {
            const FrameId choose = WaitForDialog(login, ACT_FR_LOGIN_DLG_CHOOSE_ACCOUNT);
            ASSERT_NE(choose, 0u);
            Run([&] {
                const FrameId list = ActDlgChooseAcctGetList(choose);
                FrameId item = 0;
                uint32_t at = 0;
                for (bool found = CtlFrameListFindItem(list, CTL_FRAME_LIST_FIRST, 0, &item, &at);
                     found;
                     found = CtlFrameListFindItem(list, CTL_FRAME_LIST_AFTER, at, &item, &at)) {
                    TArray<char16_t> name;
                    FrameSendMsg(item, ACT_DLG_CHOOSE_ACCT_ITEM_MSG_GET_NAME,
                                 reinterpret_cast<uintptr_t>(&name), 0);
                    names.emplace_back(name.Ptr());
                }
                CtlFrameListSelectItem(list, 1);  // "main 2", the reply's second
                CtlBtnPress(FrameGetChild(choose, ACT_DLG_CHOOSE_ACCT_CHILD_LOGIN));
            });
        },
        &sent);
    if (!ran)
        GTEST_SKIP() << "python3 or openssl is not installed";
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Alt", u"main 2", u"main 10"}));
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_NE(sent[3].body.find("<AccountAlias>main 2</AccountAlias>"), std::string::npos);
}

// The account has accepted older licence terms: the login shows the terms
// of its territory (from the archive) over the hidden login dialog, Accept
// sends the version in force to the server and the login goes on.
TEST_F(UiGameLoginRoadTest, EndToEndLoginShowsTheTermsOfTheTerritory) {
    CUiModelArchive archive(CUiModelArchive::IO_KEEP);
    GcAuthPeerAccount peerAccount;
    peerAccount.flag = 24;
    peerAccount.characters = {{u"Iris Vale", "ab"}};
    const ConstEula& row = *ConstEulaGet(peerAccount.territory);
    std::vector<uint8_t> terms;
    for (char16_t unit : std::u16string(u"\ufeffTerms of play\r\n"))
        terms.insert(terms.end(), {uint8_t(unit), uint8_t(unit >> 8)});
    archive.Put(ConstArchiveNameFileId(row.files[0].chars), 0, terms);
    std::u16string shown;
    bool loginHidden = false;
    const Drive accept = [&](FrameId login) {
        const FrameId eula = WaitForDialog(login, ACT_FR_LOGIN_DLG_EULA);
        ASSERT_NE(eula, 0u);
        Run([&] {
            loginHidden = !FrameIsShown(m_loginDialog);
            char16_t text[64] = {};
            CtlEditGetText(FrameGetChild(eula, ACT_DLG_EULA_CHILD_TEXT), text, 64);
            shown = text;
            CtlBtnPress(FrameGetChild(eula, ACT_DLG_EULA_CHILD_ACCEPT));
        });
    };
    const auto more = [](CNetPeerScript& script) { script.ExpectId(14).Expect(38, {25u}).Hold(); };
    std::vector<uint32_t> choices;
    const Selected sentTerms = [&](FrameId, const CNetPeer& auth) {
        EXPECT_TRUE(WaitFor([&] {
            choices.clear();
            for (const NetPeerMsg& msg : auth.Received())
                if (msg.id == 38)
                    choices.push_back(msg.values.empty() ? 0 : msg.values[0].value);
            return !choices.empty();
        })) << auth.Error();
        EXPECT_EQ(auth.Error(), "");
    };
    std::vector<PortalRequest> sent;
    if (!LoginRoad({UI_GAME_SESSION, UI_GAME_LOGIN, UiGameAccounts({"main"}), UI_GAME_TOKEN},
                   accept, &sent, &peerAccount, more, sentTerms))
        GTEST_SKIP() << "python3 or openssl is not installed";
    EXPECT_TRUE(loginHidden);
    EXPECT_EQ(shown, u"Terms of play\n");
    EXPECT_EQ(choices, std::vector<uint32_t>{25u}) << "the version in force, once";
}

}  // namespace

namespace {

// Where the creation screen's states put the steps and the strip: each
// step's cards fill the screen, the strip runs along its top.
constexpr char kUiGameCreateForms[] =
    "[CharCreate-StateChapterSelection]\nDefSize=1024,768\n"
    "Chapter=0,0,1024,768,LRTB\nState=0,0,1024,64,LRT\n"
    "[CharCreate-StateProfession]\nDefSize=1024,768\n"
    "Profession=0,0,1024,768,LRTB\nState=0,0,1024,64,LRT\n"
    "[CharCreate-StateSex]\nDefSize=1024,768\n"
    "Sex=0,0,1024,768,LRTB\nState=0,0,1024,64,LRT\n"
    "[CharCreate-StateAppearance]\nDefSize=1024,768\nState=0,0,1024,64,LRT\n"
    "Appearance=0,64,1024,704,LRTB\nStateNext=452,716,120,40,B\nStatePrev=300,716,120,40,B\n"
    "[CharCreate-StateBody]\nDefSize=1024,768\nState=0,0,1024,64,LRT\n"
    "BodyScale=512,64,512,704,RTB\nStateNext=452,716,120,40,B\nStatePrev=300,716,120,40,B\n"
    "[CharCreate-StateName]\nDefSize=1024,768\nState=0,0,1024,64,LRT\n"
    "Name=312,200,400,300,T\nCameraHelp=20,200,200,200,LT\nStateCreate=452,716,120,40,B\n"
    "StatePrev=300,716,120,40,B\n";

// A new account without characters: the login ends in the empty selection,
// the player asks for a new character, the server begins creation, the
// player walks the six states by clicks on the cards, the appearance
// pickers' dolls, the height slider's keys, the typed name and the buttons,
// and creates "Wren Ash" (message 139 on the game connection, its
// appearance word carrying the choices); the server's created message starts
// the play transaction with the authentication peer, whose success reaches
// the game frame (notification 9), which enters the game as the new
// character.
TEST_F(UiGameLoginRoadTest, EndToEndCreationOfTheFirstCharacter) {
    GcAuthPeerAccount peerAccount;
    peerAccount.flag = 25;
    peerAccount.characters = {};
    const auto more = [](CNetPeerScript& script) {
        script.ExpectId(14);
        GcAuthPeerResult(script, 10, 0).Hold();
    };
    const Selected create = [&](FrameId select, const CNetPeer& auth) {
        m_host.Take();
        // An account without characters goes straight to the type choice;
        // Next there chooses a role-playing character, which reaches the
        // game frame as the pre-game screen's notification 15.
        (void)select;
        EXPECT_EQ(State(), uint32_t(UI_STATE_PREGAME_CHAR_CREATE_PREPARE));
        const FrameId panel = Child(Child(UI_GAME_CHILD_PREGAME), PREGAME_CHILD_TYPE_CHOICE);
        ASSERT_NE(panel, 0u);
        Run([&] { CtlBtnPress(FrameGetChild(panel, CHAR_TYPE_CHILD_NEXT)); });
        const std::vector<std::string> trace = m_host.Take();
        ASSERT_FALSE(trace.empty());
        EXPECT_EQ(trace.back(), "mapConnectDefault");
        Run([] { FrameLoadFormsFromData(kUiGameCreateForms, sizeof(kUiGameCreateForms) - 1); });
        Broadcast(UI_MSG_CHAR_CREATE_BEGIN);  // the server begins creation
        const FrameId screen = Child(UI_GAME_CHILD_CHAR_CREATE);
        ASSERT_NE(screen, 0u);
        EXPECT_EQ(State(), uint32_t(UI_STATE_CHAR_CREATE));
        CGameConn server;
        bool ownProtocol = false;  // the game protocol registered here, taken away after
        Run([&] {
            ownProtocol = !MsgChannelHasRecv(CHAR_MSG_PROTOCOL, 0, AGENT_MSG_RECV_FIRST);
            if (ownProtocol) {
                CharMsgRegisterOnce();
                AgentMsgRegister();
            }
            server.Open(GcGamePeerTables());
        });
        // The player walks by clicks: a double click on the newest campaign's
        // card, on a profession's card and on a sex's card each moves on;
        // the appearance and body steps are skipped on the step strip.
        const auto pickCard = [&](uint32_t step, uint32_t card) {
            for (int i = 0; i < 30; ++i)
                Tick(50);  // the cards fade in
            float at[2] = {}, rect[4] = {}, client[4] = {}, clip[4] = {}, extent[2] = {1, 1};
            uint32_t width = 0, height = 0;
            Run([&] {
                const FrameId cards = FrameGetChild(FrameGetChild(screen, step), 0);
                FrameLayoutPass();
                EXPECT_TRUE(UiCardSelectProjectCard(cards, card, at)) << step;
                FrameGetRects(cards, rect, client, clip);
                FrameGetScreenSize(&width, &height);
                FrameGetScreenExtent(extent);
            });
            const float x = rect[0] + (at[0] + 1) / 2 * (rect[2] - rect[0]);
            const float y = rect[1] + (at[1] + 1) / 2 * (rect[3] - rect[1]);
            Move(int32_t(x * float(width) / extent[0]),
                 int32_t(float(height) - y * float(height) / extent[1]));
            Tick(50);
            Down();
            Up();
            Queue({OS_MSG_MOUSE_DOWN, MouseX(), MouseY(), OS_MOUSE_LEFT, 1, nullptr});
            Up();
            Tick(50);
        };
        const auto createState = [&] {
            uint32_t shown = CHAR_CREATE_CHILDREN;
            Run([&] {
                for (uint32_t code : {CHAR_CREATE_CHILD_CHAPTER, CHAR_CREATE_CHILD_PROFESSION,
                                      CHAR_CREATE_CHILD_SEX, CHAR_CREATE_CHILD_APPEARANCE,
                                      CHAR_CREATE_CHILD_BODY_SCALE, CHAR_CREATE_CHILD_NAME})
                    if (const FrameId child = FrameGetChild(screen, code);
                        child && FrameIsShown(child))
                        shown = code;
            });
            return shown;
        };
        EXPECT_EQ(createState(), CHAR_CREATE_CHILD_CHAPTER);
        pickCard(CHAR_CREATE_CHILD_CHAPTER, 2);
        ASSERT_EQ(createState(), CHAR_CREATE_CHILD_PROFESSION);
        pickCard(CHAR_CREATE_CHILD_PROFESSION, 1);
        ASSERT_EQ(createState(), CHAR_CREATE_CHILD_SEX);
        uint32_t sex = 0;
        Run([&] {
            int32_t selected = -1;
            FrameSendMsg(FrameGetChild(FrameGetChild(screen, CHAR_CREATE_CHILD_SEX), 0),
                         CARDSELECT_MSG_GET_SELECTED, 0, reinterpret_cast<uintptr_t>(&selected));
            sex = selected == 1 ? 0 : 1;  // the other card than the preselected one
        });
        pickCard(CHAR_CREATE_CHILD_SEX, sex);
        ASSERT_EQ(createState(), CHAR_CREATE_CHILD_APPEARANCE);
        const auto clickFrame = [&](const std::function<FrameId()>& target) {
            float rect[4] = {}, client[4] = {}, clip[4] = {}, extent[2] = {1, 1};
            uint32_t width = 0, height = 0;
            Run([&] {
                FrameLayoutPass();
                FrameGetRects(target(), rect, client, clip);
                FrameGetScreenSize(&width, &height);
                FrameGetScreenExtent(extent);
            });
            const float x = (rect[0] + rect[2]) / 2, y = (rect[1] + rect[3]) / 2;
            Move(int32_t(x * float(width) / extent[0]),
                 int32_t(float(height) - y * float(height) / extent[1]));
            Tick(50);
            Down();
            Up();
            Tick(50);
        };
        const auto settle = [&] {
            for (int i = 0; i < 20; ++i)
                Tick(50);  // fades and springs come to rest
        };
        const auto step = [&](uint32_t code) { return FrameGetChild(screen, code); };
        const auto picker = [&](uint32_t pick) {
            return FrameGetChild(step(CHAR_CREATE_CHILD_APPEARANCE), pick);
        };
        // The appearance: the third hair style, then the face picker and its
        // second face.
        settle();
        clickFrame([&] {
            return FrameGetChild(picker(CR_APPEARANCE_PICK_HAIR_STYLE),
                                 CR_APPEARANCE_CHILD_CELL + 2);
        });
        clickFrame([&] { return picker(CR_APPEARANCE_PICK_FACE); });
        settle();
        clickFrame([&] {
            return FrameGetChild(picker(CR_APPEARANCE_PICK_FACE), CR_APPEARANCE_CHILD_CELL + 1);
        });
        uint32_t hairStyle = 0, face = 0;
        Run([&] {
            CrAppearancePickState state{};
            FrameSendMsg(picker(CR_APPEARANCE_PICK_HAIR_STYLE), CR_APPEARANCE_PICK_MSG_GET_STATE, 0,
                         reinterpret_cast<uintptr_t>(&state));
            hairStyle = state.selected;
            FrameSendMsg(picker(CR_APPEARANCE_PICK_FACE), CR_APPEARANCE_PICK_MSG_GET_STATE, 0,
                         reinterpret_cast<uintptr_t>(&state));
            face = state.selected;
        });
        EXPECT_EQ(hairStyle, 2u);
        EXPECT_EQ(face, 1u);
        clickFrame([&] { return step(CHAR_CREATE_CHILD_NEXT); });
        ASSERT_EQ(createState(), CHAR_CREATE_CHILD_BODY_SCALE);
        // The body: the slider two steps from the lowest height. The
        // scene has no device here, so the model has no extent and the
        // slider stands faded out: the keys move it.
        Run([&] {
            FrameSetKeyFocus(
                FrameGetChild(step(CHAR_CREATE_CHILD_BODY_SCALE), CR_BODY_SCALE_CHILD_SLIDER));
        });
        for (int i = 0; i < 16; ++i)
            Key(OS_KEY_UP);  // the slider's keys: up lowers, down raises
        Key(OS_KEY_DOWN);
        Key(OS_KEY_DOWN);
        Tick(50);
        clickFrame([&] { return step(CHAR_CREATE_CHILD_NEXT); });
        ASSERT_EQ(createState(), CHAR_CREATE_CHILD_NAME);
        // The name: typed into the name creator, then the create button.
        Run([&] {
            const FrameId edit =
                FrameGetChild(FrameGetChild(step(CHAR_CREATE_CHILD_NAME), CR_NAME_CHILD_ENTRY),
                              UI_NAME_CREATOR_CHILD_EDIT);
            EXPECT_EQ(FrameGetKeyFocus(), edit) << "the name step has the key focus";
            EXPECT_FALSE(FrameIsEnabled(step(CHAR_CREATE_CHILD_CREATE))) << "no name yet";
        });
        for (char16_t ch : std::u16string(u"Wren Ash"))
            Char(ch);
        Tick(50);
        Run([&] {
            const FrameId edit =
                FrameGetChild(FrameGetChild(step(CHAR_CREATE_CHILD_NAME), CR_NAME_CHILD_ENTRY),
                              UI_NAME_CREATOR_CHILD_EDIT);
            if (CtlEditGetTextLength(edit) == 0)  // no character events on this platform
                TestUtilEditType(edit, u"Wren Ash");
        });
        Tick(50);
        // The create button waits for the server's answer to the profession
        // request as well, which this scripted peer does not give (it has no
        // creation agent): its press is what reaches the screen.
        Run([&] {
            FrameNotifyParent(step(CHAR_CREATE_CHILD_CREATE), CTLBTN_NOTIFY_CLICKED, 0, 0);
        });
        std::vector<NetPeerMsg> sent;
        Run([&] { sent = server.Sent(); });
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].id, 139u);
        EXPECT_EQ(sent[0].values[0].text, u"Wren Ash");
        // The appearance word carries the picked sex and the campaign's race.
        ASSERT_GE(sent[0].values.size(), 2u);
        const NetPeerValue& look = sent[0].values[1];
        uint32_t word = look.words.empty() ? look.value : look.words[0];
        if (look.kind == NetPeerValue::BYTES && look.bytes.size() >= 4)
            std::memcpy(&word, look.bytes.data(), 4);
        EXPECT_EQ(CharCliAppearanceUnpack(CHAR_APPEARANCE_SEX, word), sex);
        EXPECT_EQ(CharCliAppearanceUnpack(CHAR_APPEARANCE_RACE, word), 2u) << "the third campaign";
        const uint32_t profession = CharCliAppearanceUnpack(CHAR_APPEARANCE_PROFESSION, word);
        EXPECT_EQ(CharCliAppearanceUnpack(CHAR_APPEARANCE_HAIR_STYLE, word),
                  CrContext::ChoiceToValue(CHAR_APPEARANCE_HAIR_STYLE, 2, 2, sex, profession));
        EXPECT_EQ(CharCliAppearanceUnpack(CHAR_APPEARANCE_FACE, word),
                  CrContext::ChoiceToValue(CHAR_APPEARANCE_FACE, 1, 2, sex, profession));
        EXPECT_EQ(CharCliAppearanceUnpack(CHAR_APPEARANCE_BODY_SCALE, word),
                  CrBodyScaleToStored(-6))
            << "two steps up from -8";
        // The server's created message (through the mission client's
        // broadcast) starts the play transaction.
        Run([&] {
            static const uint8_t summary[20] = {};
            const MissionUiCharacterCreated created{{1, 2, 3, 4}, u"Wren Ash", 0, 20, summary};
            FrameBroadcastMsg(FRAME_MSG_GAME + MISSION_UI_CREATED,
                              reinterpret_cast<uintptr_t>(&created), 0);
        });
        std::vector<std::string> connects;
        EXPECT_TRUE(WaitFor([&] {
            Run([&] {
                for (const std::string& line : m_host.Take())
                    if (line.rfind("mapConnect", 0) == 0)
                        connects.push_back(line);
            });
            return !connects.empty();
        })) << auth.Error();
        char16_t missionName[MISSION_CHARACTER_NAME_CHARS + 1] = {};
        Run([&] {
            StrCopy(missionName, MissionCliGetCharacterName(), MISSION_CHARACTER_NAME_CHARS + 1);
        });
        EXPECT_EQ(std::u16string(missionName), u"Wren Ash");
        Run([&] {
            server.Close();
            if (ownProtocol)
                MsgChannelUnregister(CHAR_MSG_PROTOCOL, 0);
        });
    };
    std::vector<PortalRequest> sent;
    if (!LoginRoad({UI_GAME_SESSION, UI_GAME_LOGIN, UiGameAccounts({"main"}), UI_GAME_TOKEN},
                   nullptr, &sent, &peerAccount, more, create))
        GTEST_SKIP() << "python3 or openssl is not installed";
}

// Against the scripted authentication server: a character is deleted after
// its name is typed into the delete dialog, and a character whose play
// status asks for a new name is renamed in the forced rename dialog before
// it plays under the new name.
TEST_F(UiGameLoginRoadTest, EndToEndDeleteAndRenameBeforePlay) {
    GcAuthPeerAccount peerAccount;
    peerAccount.flag = 25;
    peerAccount.characters = {
        {u"Iris Vale", "ab"},
        {u"Bram Holt", "ab", std::string(16, 'b'), CHSELECT_PLAY_STATUS_RENAME},
        {u"Cora Lind", "ab", std::string(16, 'd')}};
    peerAccount.content = {{1, 1}};
    std::vector<std::string> requests;
    const auto more = [&requests](CNetPeerScript& script) {
        script.ExpectId(14);
        const auto record = [&requests](uint32_t id, std::string what) {
            return [&requests, id, what](const NetPeerMsg& request) {
                std::string name;
                for (char16_t c : request.values[1].text)
                    name += char(c);
                if (id == 42) {
                    name += " > ";
                    for (char16_t c : request.values[2].text)
                        name += char(c);
                }
                requests.push_back(what + " " + name);
                return std::vector<NetPeerMsg>{{3, {request.values[0].value, 0}}};
            };
        };
        script.Reply(7, record(7, "delete"));
        script.Reply(42, record(42, "rename"));
        script.Reply(10, record(10, "play")).Hold();
    };
    const auto slots = [&] {
        std::vector<std::u16string> names;
        Run([&] {
            for (uint32_t i = 0; i < PregameSlotCount(); ++i)
                names.emplace_back(PregameSlotName(i));
        });
        return names;
    };
    const auto pick = [&](FrameId select, const std::u16string& name) {
        const std::vector<std::u16string> names = slots();
        uint32_t index = 0;
        while (index < names.size() && names[index] != name)
            ++index;
        ASSERT_LT(index, names.size()) << "no slot of the character";
        Run([&] {
            const FrameId cards = FrameGetChild(FrameGetChild(select, CHSELECT_CHILD_SELECTOR), 0);
            CardSelectPick card{0, index};
            FrameNotifyParent(cards, CARDSELECT_NOTIFY_SELECT, reinterpret_cast<uintptr_t>(&card),
                              0);
        });
    };
    const Selected road = [&](FrameId select, const CNetPeer& auth) {
        m_host.Take();
        for (int frame = 0; frame < 5; ++frame)  // past the selection's fade-in
            Tick(100);
        // Delete: the button opens the dialog, whose delete button waits for
        // the character's name.
        pick(select, u"Cora Lind");
        Run([&] { CtlBtnPress(FrameGetChild(select, CHSELECT_CHILD_DELETE)); });
        const FrameId remove = Child(select, CHSELECT_CHILD_DELETE_DIALOG);
        ASSERT_NE(remove, 0u);
        const FrameId confirm = Child(remove, CHDELETE_CHILD_DELETE);
        const auto enabled = [&](FrameId frame) {
            bool on = false;
            Run([&] { on = FrameIsValid(frame) && FrameIsEnabled(frame); });
            return on;
        };
        TypeText(Child(remove, CHDELETE_CHILD_EDIT), u"cora lin");
        EXPECT_FALSE(enabled(confirm)) << "one letter short";
        TypeText(Child(remove, CHDELETE_CHILD_EDIT), u"d");
        EXPECT_TRUE(enabled(confirm));
        Run([&] { CtlBtnPress(confirm); });
        EXPECT_TRUE(WaitFor([&] {
            const std::vector<std::u16string> names = slots();
            return std::find(names.begin(), names.end(), u"Cora Lind") == names.end();
        })) << auth.Error();
        GcCharacter gone{};
        Run([&] { GcApiGetCharacterByName(u"Cora Lind", &gone); });
        EXPECT_NE(gone.status, 0u) << "the client's list no longer shows Cora";
        // Bram must be renamed first: Play opens the forced rename dialog.
        pick(select, u"Bram Holt");
        Run([&] { CtlBtnPress(FrameGetChild(select, CHSELECT_CHILD_PLAY)); });
        const FrameId rename = Child(select, CHSELECT_CHILD_RENAME_DIALOG);
        ASSERT_NE(rename, 0u) << "no play before the rename";
        const FrameId creator = Child(rename, CHRENAME_CHILD_NAME);
        TypeText(Child(creator, UI_NAME_CREATOR_CHILD_EDIT), u"Bram Stone");
        const FrameId renameButton = Child(rename, CHRENAME_CHILD_RENAME);
        EXPECT_TRUE(enabled(renameButton));
        Run([&] { CtlBtnPress(renameButton); });
        EXPECT_TRUE(WaitFor([&] {
            const std::vector<std::u16string> names = slots();
            return std::find(names.begin(), names.end(), u"Bram Stone") != names.end();
        })) << auth.Error();
        EXPECT_EQ(Child(select, CHSELECT_CHILD_RENAME_DIALOG), 0u) << "the dialog closed";
        // Play now goes to the server under the new name.
        Run([&] { CtlBtnPress(FrameGetChild(select, CHSELECT_CHILD_PLAY)); });
        std::vector<std::string> connects;
        EXPECT_TRUE(WaitFor([&] {
            Run([&] {
                for (const std::string& line : m_host.Take())
                    if (line.rfind("mapConnect", 0) == 0)
                        connects.push_back(line);
            });
            return !connects.empty();
        })) << auth.Error();
        char16_t missionName[MISSION_CHARACTER_NAME_CHARS + 1] = {};
        Run([&] {
            StrCopy(missionName, MissionCliGetCharacterName(), MISSION_CHARACTER_NAME_CHARS + 1);
        });
        EXPECT_EQ(std::u16string(missionName), u"Bram Stone");
        EXPECT_EQ(requests,
                  (std::vector<std::string>{"delete Cora Lind", "rename Bram Holt > Bram Stone",
                                            "play Bram Stone"}));
    };
    std::vector<PortalRequest> sent;
    if (!LoginRoad({UI_GAME_SESSION, UI_GAME_LOGIN, UiGameAccounts({"main"}), UI_GAME_TOKEN},
                   nullptr, &sent, &peerAccount, more, road))
        GTEST_SKIP() << "python3 or openssl is not installed";
}

// The store against the scripted authentication server: the selection
// screen's store control opens it (the game frame makes child 4), the shop
// opens on the network client, the catalogue's items come back with their
// prices, the store reaches its start page, and leaving closes the shop and
// brings the selection screen back.
TEST_F(UiGameLoginRoadTest, EndToEndTheStoreOpensAgainstTheServer) {
    const uint32_t dyes = 6, pack = 15;  // two items of the store's table, codes 15 and 17
    // The catalogue's currency 0 shows as slot 1.
    std::vector<GcAuthPeerShopItem> items(2);
    items[0].productCode = StoreGetProductCode(dyes);
    items[0].amounts[1] = 4.99f;
    items[1].productCode = StoreGetProductCode(pack);
    items[1].amounts[1] = 9.99f;
    items[1].amounts[2] = 8.5f;
    const auto more = [&items](CNetPeerScript& script) {
        script.ExpectId(14);
        GcAuthPeerShopOpen(script);
        GcAuthPeerShopCatalog(script, items);
        GcAuthPeerShopEnd(script).Hold();
    };
    m_storeHost.UseNetworkShop();
    const Selected store = [&](FrameId select, const CNetPeer& auth) {
        const uint32_t param[3] = {0, 0, 0};
        Run([&] {
            FrameNotifyParent(select, CHSELECT_NOTIFY_STORE, reinterpret_cast<uintptr_t>(param), 0);
        });
        EXPECT_EQ(State(), uint32_t(UI_STATE_STORE));
        const FrameId storeFrame = Child(UI_GAME_CHILD_STORE);
        ASSERT_NE(storeFrame, 0u);
        uint32_t storeState = 0;
        EXPECT_TRUE(WaitFor([&] {
            Run([&] { storeState = StoreGetRoot() ? StoreGetRoot()->State() : 99; });
            return storeState == uint32_t(STORE_STATE_START_PAGE);
        })) << "store state "
            << storeState << "; " << auth.Error();
        Run([&] {
            EXPECT_FLOAT_EQ(StoreGetPrice(dyes, 1), 4.99f);
            EXPECT_FLOAT_EQ(StoreGetPrice(pack, 1), 9.99f);
            EXPECT_FLOAT_EQ(StoreGetPrice(pack, 2), 8.5f);
            // The start page lists both with their prices.
            const FrameId page = FrameGetChild(storeFrame, STORE_CHILD_START_PAGE);
            ASSERT_NE(page, 0u);
            std::vector<std::string> prices;
            for (uint32_t code = STORE_START_CHILD_FIRST + 1; FrameGetChild(page, code);
                 code += 2) {
                TArray<char16_t> text;
                CtlTextMlGetCodedText(FrameGetChild(page, code), &text);
                prices.push_back(CodedToText(text.Ptr()));
            }
            EXPECT_EQ(prices, (std::vector<std::string>{"33142(7=\"4.99\")", "33142(7=\"9.99\")"}));
            EXPECT_EQ(FrameGetChild(storeFrame, STORE_CHILD_NET_WAIT), 0u) << "the wait is over";
        });
        // A checkout without a gaming-platform user fails at once with the
        // checkout box; nothing goes to the server, and its dismissal lets
        // the player go on.
        const auto notify = [&](uint32_t child, uint32_t code) {
            Run([&] {
                const FrameId from = FrameGetChild(storeFrame, child);
                ASSERT_NE(from, 0u) << "child " << child;
                FrameNotifyParent(from, code, 0, 0);
            });
        };
        Run([&] { StoreGetRoot()->Cart().Add(dyes); });
        notify(STORE_CHILD_NAV_BAR, STORE_NOTIFY_NAV_CHECKOUT);
        notify(STORE_CHILD_CHECKOUT_NEXT, STORE_NOTIFY_CLICK);
        FrameId box = 0;
        EXPECT_TRUE(WaitFor([&] {
            Run([&] { box = FrameGetChild(storeFrame, STORE_CHILD_ERROR_CHECKOUT); });
            return box != 0;
        })) << "the checkout box";
        notify(STORE_CHILD_ERROR_CHECKOUT, UI_ERROR_NOTIFY_OK);
        bool enabled = false;
        Run([&] { enabled = FrameIsEnabled(storeFrame); });
        EXPECT_TRUE(enabled);
        // Leaving with the item in the cart asks first; emptying it leaves:
        // the store closes the shop and the selection comes back.
        notify(STORE_CHILD_NAV_BAR, STORE_NOTIFY_NAV_LEAVE);
        notify(STORE_CHILD_LEAVE_QUESTION, STORE_NOTIFY_LEAVE_EMPTY);
        Tick(250);  // past the store's fade-out, counted in full
        Tick(16);
        EXPECT_EQ(Child(UI_GAME_CHILD_STORE), 0u);
        EXPECT_EQ(State(), uint32_t(UI_STATE_PREGAME_CHAR_SELECT));
        EXPECT_TRUE(WaitFor([&] {
            const std::vector<NetPeerMsg> got = auth.Received();
            return !got.empty() && got.back().id == 45;
        })) << "the shop is closed at the server; "
            << auth.Error();
        std::vector<uint32_t> shop;
        for (const NetPeerMsg& msg : auth.Received())
            if (msg.id == 4 || msg.id == 39 || msg.id == 45)
                shop.push_back(msg.id);
        EXPECT_EQ(shop, (std::vector<uint32_t>{4, 39, 45})) << "no checkout (44) was sent";
        EXPECT_TRUE(m_storeHost.shop.empty()) << "nothing went past the network client";
    };
    std::vector<PortalRequest> sent;
    if (!LoginRoad({UI_GAME_SESSION, UI_GAME_LOGIN, UiGameAccounts({"main"}), UI_GAME_TOKEN},
                   nullptr, &sent, nullptr, more, store))
        GTEST_SKIP() << "python3 or openssl is not installed";
}

}  // namespace

namespace {

std::vector<std::string>* s_uiGameEntryCalls = nullptr;
const uint32_t kUiGameEntryDefaultArt[2] = {901, 902};

const UiGameWindows& UiGameEntryWindows() {
    static UiGameWindows windows{};
    windows.iconCacheAddRef = [] { s_uiGameEntryCalls->push_back("acquire"); };
    windows.iconCacheRelease = [] { s_uiGameEntryCalls->push_back("release"); };
    windows.iconCacheTrim = [] { s_uiGameEntryCalls->push_back("trim"); };
    windows.iconPreload = [](uint32_t count, const uint32_t*) {
        s_uiGameEntryCalls->push_back("preload " + std::to_string(count));
    };
    windows.camSetFovDegrees = [](float degrees) {
        s_uiGameEntryCalls->push_back("fov " + std::to_string(int(degrees)));
    };
    windows.camSetRotationSpeed = [](float speed) {
        s_uiGameEntryCalls->push_back("rotate " + std::to_string(int(speed * 100)));
    };
    windows.camDefaultView = [](const Coord2f& point, float, Coord3f* eye, Coord3f* lookAt) {
        *eye = Coord3f{point.x, point.y, 1};
        *lookAt = Coord3f{point.x, point.y, 0};
        return std::isfinite(point.x);
    };
    windows.skillDescription = [](uint32_t skill, uint32_t reserved, uint32_t style,
                                  uint32_t flag) -> const char16_t* {
        s_uiGameEntryCalls->push_back("describe " + std::to_string(skill) + " " +
                                      std::to_string(reserved) + " " + std::to_string(style) + " " +
                                      std::to_string(flag));
        return u"d";
    };
    windows.defaultMarkerArt = [](uint32_t, const uint32_t** art, uint32_t* count) {
        *art = kUiGameEntryDefaultArt;
        *count = 2;
    };
    return windows;
}

// The game UI's entry points reach the installed game windows and do
// nothing without them; the skill description's style follows the skill's
// requirement, and the marker art has its own kinds.
TEST(UiGameEntry, EntryPointsReachTheGameWindows) {
    std::vector<std::string> calls;
    s_uiGameEntryCalls = &calls;
    const auto all = [] {
        UiGameSkillIconCacheAcquire();
        const uint32_t files[3] = {1, 2, 3};
        UiGameSkillIconCachePreload(3, files);
        UiGameSkillIconCacheTrim();
        UiGameSkillIconCacheRelease();
        UiGameSetCameraFov(60);
        UiGameSetCameraRotationSpeed(1.5f);
    };
    Coord3f eye{};
    Coord3f lookAt{};
    UiGameSetWindows(nullptr);
    all();
    EXPECT_TRUE(calls.empty());
    EXPECT_FALSE(UiGameGetDefaultView(Coord2f{1, 2}, 0, &eye, &lookAt));
    EXPECT_EQ(std::u16string(UiGameGetSkillDescription(1, 0)), u"");

    UiGameSetWindows(&UiGameEntryWindows());
    all();
    EXPECT_EQ(calls, (std::vector<std::string>{"acquire", "preload 3", "trim", "release", "fov 60",
                                               "rotate 150"}));
    EXPECT_TRUE(UiGameGetDefaultView(Coord2f{1, 2}, 0, &eye, &lookAt));
    EXPECT_EQ(eye.z, 1.0f);
    EXPECT_FALSE(UiGameGetDefaultView(Coord2f{NAN, 2}, 0, &eye, &lookAt));

    uint32_t attributeSkill = 0;
    uint32_t plainSkill = 0;
    for (uint32_t id = 1; id < SKILLS && !(attributeSkill && plainSkill); ++id) {
        uint32_t& slot =
            ConstSkillGetData(id)->attribute < CHAR_ATTRIBS ? attributeSkill : plainSkill;
        slot = slot ? slot : id;
    }
    ASSERT_TRUE(attributeSkill && plainSkill);
    calls.clear();
    UiGameGetSkillDescription(attributeSkill, 1);
    UiGameGetSkillDescription(plainSkill, 0);
    EXPECT_EQ(std::u16string(UiGameGetSkillDescription(SKILLS, 0)), u"") << "past the table";
    EXPECT_EQ(calls,
              (std::vector<std::string>{"describe " + std::to_string(attributeSkill) + " 0 12 1",
                                        "describe " + std::to_string(plainSkill) + " 0 15 0"}));

    const std::pair<uint32_t, uint32_t> kinds[] = {{0, 2},  {16, 3}, {17, 8}, {18, 3},
                                                   {43, 4}, {1, 0},  {19, 0}, {44, 0}};
    for (const auto& [kind, images] : kinds) {
        const uint32_t* art = &images;
        uint32_t count = 99;
        UiGameGetMarkerArt(kind, &art, &count);
        EXPECT_EQ(count, images) << kind;
        EXPECT_EQ(art != nullptr, images != 0) << kind;
        if (kind == 0) {
            EXPECT_EQ(art, kUiGameEntryDefaultArt);
        }
    }
    UiGameSetWindows(nullptr);
    s_uiGameEntryCalls = nullptr;
}

}  // namespace
