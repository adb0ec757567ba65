// The game frame's state machine on the frame harness, under the root, with
// the mission client's host recorded (map connects, travel) and the game
// connection's sends captured: the state table, the download mode's second
// tick, where a character enters, the map connection's and the closed
// connection's results, the character summary's rules and mends, and a
// whole road from the pre-game frame into a built map and back.
#include "Vh/Ui/UiGame.h"

#include "Vh/Ui/Game/CharCreate/CharCreate.h"
#include "Vh/Ui/Game/Gm.h"
#include "Vh/Ui/Pregame/UiPregame.h"
#include "Vh/Ui/Ui.h"
#include "Vh/Ui/UiContext.h"
#include "Vh/Ui/UiRoot.h"

#include "Base/Rtl/Program.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlEdit.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameKey.h"
#include "Engine/Frame/FrameMsg.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapServices.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Mission/Cli/MissionCliInt.h"
#include "Vh/Mission/Cli/MissionSummary.h"
#include "Vh/Param/Param.h"
#include "Vh/Pref/Pref.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Map/MapFileBuilder.h"
#include "tests/TestUtil/Mission/MissionHostFake.h"
#include "tests/TestUtil/Ui/UiSystemRecorder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string>* s_uiGameDownloads = nullptr;
std::vector<std::string>* s_uiGameSummaries = nullptr;
UiGameSummaryLook s_uiGameLook{};

class UiGameTest : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        s_uiGameDownloads = &m_downloads;
        s_uiGameSummaries = &m_summaries;
        GmInstallShellWindows();
        Run([this] {
            PrefSetLocalPath(u"/nonexistent/vh-ui-game-test/Prefs.ini");
            PrefStartup();
            m_system.Install();
            if (!UiContextExists())
                UiContextCreate();
            static const UiGameDownload download{
                [](uint32_t mode) { s_uiGameDownloads->push_back("mode " + std::to_string(mode)); },
                [] { s_uiGameDownloads->push_back("manifest all"); },
                [] { s_uiGameDownloads->push_back("cancel all"); }};
            UiGameSetDownload(&download);
            UiGameSetSummarySendProc(
                [](const char16_t*, const uint8_t district[16], uint32_t bytes, const void* data) {
                    uint32_t words[MISSION_SUMMARY_WORDS];
                    ASSERT_TRUE(MissionCliSummaryRead(bytes, data, words));
                    uint32_t d[4];
                    std::memcpy(d, district, sizeof(d));
                    s_uiGameSummaries->push_back("mission " + std::to_string(words[23]) + " key " +
                                                 std::to_string(words[2]));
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
            UiGameSetDownload(nullptr);
            UiGameSetWindows(nullptr);
            UiGameSetSummarySendProc(nullptr);
            UiGameSetSummaryLookProc(nullptr);
            ParamSetFlag(PARAM_FLAG_RESETMAP, 0);
            ParamSetValue(60, 0);
            DlgMsgReleaseImageList();
            CtlEditEnableOnScreenKeyboard(false);
            m_system.Remove();
            if (UiContextExists())
                UiContextDestroy();
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        s_uiGameDownloads = nullptr;
        s_uiGameSummaries = nullptr;
        CFrameHarness::TearDown();
        CGameThread::Stop();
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

    CMissionHostFake m_host;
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

// A preferred district is used only when its territory is the account's.
TEST_F(UiGameTest, EnterGamePreferredDistrictNeedsTheAccountsTerritory) {
    const uint32_t none[4] = {0, 0, 0, 0};
    const std::vector<uint8_t> summary = SummaryBytes(none, 20);
    UiTravelRequest got{};
    Run([&] {
        PrefSetValue(3, 2);  // the last district's language
        PrefSetValue(4, 1);  // and territory, which the account does not have
        UiGameEnterGame(m_game, MISSIONS, nullptr, 1, uint32_t(summary.size()), summary.data());
        got = UiGameGetLastTravel();
    });
    EXPECT_EQ(got.kind, uint32_t(UI_TRAVEL_MISSION));
    EXPECT_EQ(got.mission, 20u);
    EXPECT_EQ(got.territory, -3) << "the mission only";
    EXPECT_EQ(got.language, -1);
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
    EXPECT_EQ(State(), uint32_t(UI_STATE_PREGAME_CHAR_SELECT));
    GcCharacter character{};
    std::memcpy(character.key, &login.lastDistrict, sizeof(character.key));
    const char16_t name[] = u"Iris Vale";
    std::memcpy(character.name, name, sizeof(name));
    const uint32_t none[4] = {0, 0, 0, 0};
    const std::vector<uint8_t> summary = SummaryBytes(none, 20);
    character.summaryBytes = uint32_t(summary.size());
    std::memcpy(character.summary, summary.data(), summary.size());
    Notify(UI_GAME_CHILD_PREGAME, 13, reinterpret_cast<uintptr_t>(&character));
    EXPECT_NE(Child(UI_GAME_CHILD_CONNECTING), 0u);
    const std::vector<std::string> trace = m_host.Take();
    ASSERT_FALSE(trace.empty());
    EXPECT_EQ(trace.back().rfind("mapConnect 0 20 0 -3", 0), 0u) << trace.back();
    Words(UI_MSG_MAP_CONNECT_RESULT, {0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(Child(UI_GAME_CHILD_CONNECTING), 0u);
    Words(UI_MSG_LOADING_SCREEN, {20, 0, 1});
    EXPECT_EQ(State(), uint32_t(UI_STATE_LOADING));
    uint32_t accepted = 0;
    MissionCliMapLoad load{path.c_str(), 20, 0, 10.0f, 20.0f, 0.5f, 0, &accepted};
    Broadcast(UI_MSG_MAP_LOAD, reinterpret_cast<uintptr_t>(&load));
    EXPECT_EQ(accepted, 1u);
    bool created = false;
    Coord3f eye{};
    Coord3f lookAt{};
    Run([&] {
        created = MapIsCreated();
        GmCamGetView(&eye, &lookAt);
    });
    EXPECT_TRUE(created);
    EXPECT_FLOAT_EQ(lookAt.x, 10.0f);
    EXPECT_NEAR(std::hypot(eye.x - lookAt.x, eye.y - lookAt.y),
                GM_CAM_START_DISTANCE * std::cos(GM_CAM_START_PITCH), 0.01f);
    Broadcast(UI_MSG_AGENT_INIT_REPORTING);
    EXPECT_EQ(State(), uint32_t(UI_STATE_GAME));
    Tick(16);
    Tick(16);
    uint32_t drawn = 0;
    Run([&] { drawn = GmViewGetDrawnModels(); });
    EXPECT_GT(drawn, 0u) << "the game view draws the map";
    GmMovableWindows movable{0, 7, nullptr, nullptr, nullptr};
    Run([&] {
        FrameBroadcastMsg(UI_MSG_GET_MOVABLE_WINDOWS, 0, reinterpret_cast<uintptr_t>(&movable));
    });
    EXPECT_EQ(movable.host, Child(CONTROL_GAME_VIEW));
    EXPECT_EQ(movable.count, 0u) << "no movable windows yet";
    Words(UI_MSG_GAME_LEAVE, {1, 1});
    EXPECT_EQ(State(), uint32_t(UI_STATE_GAME_LEAVING));
    Words(UI_MSG_CONNECTION_CLOSED, {0});
    Run([&] { created = MapIsCreated(); });
    EXPECT_FALSE(created);
    EXPECT_EQ(State(), uint32_t(UI_STATE_PREGAME_CHAR_SELECT))
        << "a new pre-game frame, at the selection";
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
    // Three OS keys bound to the menu's command keys.
    constexpr uint32_t OS_KEY_FIRST = 60;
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
    Words(UI_MSG_LOADING_SCREEN, {1, 0, 0});
    EXPECT_NE(Child(UI_GAME_CHILD_LOADING), 0u) << "no longer creating";
}

}  // namespace
