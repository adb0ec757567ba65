// The client run as a person runs it, recorded, and its record replayed:
// `vh` as a child process in a real X11 window on an Xvfb display, its data
// archive written by the test beside a link to the program (with a built
// map and the kept game port), the portal, the authentication and the game
// server as scripted peers on loopback. Keys and clicks reach the window
// through xdotool (the X server's input, not the program's): the typed
// password, the character list in its stored order, Play (the map connect,
// the loading screen), the world once the game server has described the
// instance, loaded the map and made the player's character, then W held
// until the game server has the move (message 61); the run ends with SIGINT,
// which writes the record. Then `vh -playback` of that record, with no peer
// and no network, in a folder holding "Capture": the replay types the login
// again (the password as the record's placeholders), reaches the selection
// and the loading screen from the recorded server results, writes its frames
// and ends with its record. VH_KEEP_RUN=1 keeps the run's folder with
// screenshots of each step.
//
// Skipped where Xvfb or xdotool is missing, unless CI is set: there it
// fails. Every process the test starts is in a process group of its own,
// killed on every way out.
#include "Base/Rtl/Exe/File.h"
#include "Engine/Map/MapBloat.h"
#include "Vh/Char/CharMsg.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstText.h"
#include "Vh/Mission/Cli/MissionSummary.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Char/UiChSelect.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Gr/PixelImage.h"
#include "tests/TestUtil/Main/MainRunChat.h"
#include "tests/TestUtil/Main/MainRunCine.h"
#include "tests/TestUtil/Main/MainRunDamage.h"
#include "tests/TestUtil/Main/MainRunGuild.h"
#include "tests/TestUtil/Main/MainRunHud.h"
#include "tests/TestUtil/Main/MainRunMap.h"
#include "tests/TestUtil/Main/MainRunNames.h"
#include "tests/TestUtil/Main/MainRunParty.h"
#include "tests/TestUtil/Main/MainRunPreviews.h"
#include "tests/TestUtil/Main/MainRunQuest.h"
#include "tests/TestUtil/Main/MainRunSession.h"
#include "tests/TestUtil/Main/MainRunSkills.h"
#include "tests/TestUtil/Main/MainRunTalk.h"
#include "tests/TestUtil/Main/MainRunText.h"
#include "tests/TestUtil/Main/MainRunWorldMap.h"
#include "tests/TestUtil/Map/MapFileBuilder.h"
#include "tests/TestUtil/Map/TrnDataWriter.h"
#include "tests/TestUtil/Model/UiCtlArtFiles.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/TestUtil/NetPeer/GcPeers.h"
#include "tests/TestUtil/NetPeer/PortalPeer.h"
#include "tests/TestUtil/Path/PathMapBuilder.h"
#include "tests/TestUtil/Pref/PrefFakes.h"
#include "tests/TestUtil/Text/TextFiles.h"
#include "tests/Vh/AgentMsg/AgentMsgTestUtil.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

// The forms of the screens the run passes, in design units.
constexpr char kMainRunForms[] =
    "[ActFrLogin]\n"
    "DefSize=1024,768\n"
    "Login=0,0,320,230,HV\n"
    "BottomBar=0,640,1024,128,LRB\n"
    "OptionsBtn=894,724,110,28,RB\n"
    "HideUi=20,728,24,24,LB\n"
    "Motd=24,24,280,200,LT\n"
    "[ActDlgLogin]\n"
    "DefSize=320,230\n"
    "Login=10,10,300,118,LRT\n"
    "BtnForgot=10,134,160,20,LT\n"
    "BtnNetDiag=10,156,160,20,LT\n"
    "UrlSupport=10,178,160,20,LT\n"
    "BtnLogin=180,134,130,30,RT\n"
    "DrpTerritory=180,170,130,24,RT\n"
    "TxtTerritory=180,196,130,20,RT\n"
    "[ActCtlLogin]\n"
    "DefSize=300,110\n"
    "TxtAccount=0,0,300,18,LRT\n"
    "EditAccount=0,20,300,24,LRT\n"
    "BtnRemember=0,46,300,18,LT\n"
    "TxtPassword=0,66,300,18,LRT\n"
    "EditPassword=0,86,300,24,LRT\n"
    "[UiCharSelect]\n"
    "DefSize=640,480\n"
    "SlotCount=16,12,200,20,LT\n"
    "Sort=400,12,224,24,RT\n"
    "Info=400,60,224,120,RT\n"
    "Selector=200,300,240,110,B\n"
    "StatusOverride=480,300,144,24,RB\n"
    "Play=480,336,144,32,RB\n"
    "PlayNoChar=480,336,144,32,RB\n"
    "CharRename=480,376,144,28,RB\n"
    "CharDelete=480,408,144,28,RB\n"
    "CharCreate=480,440,144,28,RB\n"
    "CharCreateNoChar=480,440,144,28,RB\n"
    "EditAcct=16,408,144,28,LB\n"
    "Logout=16,440,144,28,LB\n"
    // Character creation: the type choice and the creation screen's first
    // state (Back at the bottom left; Next above the selection's Create).
    "[CharCreate-PvpPvm]\n"
    "DefSize=640,480\n"
    "Back=16,440,144,28,LB\n"
    "Next=480,400,144,28,RB\n"
    "[CharCreate-StateChapterSelection]\n"
    "DefSize=640,480\n"
    "StateCancel=16,440,144,28,LB\n"
    // The game view's party window, at the top right (MainRunParty.h).
    "[GmView-Party]\n"
    "DefSize=1024,768\n"
    "Party=776,120,232,260,RT\n";
constexpr uint32_t kMainRunFormsFile = 96337;

const std::map<uint32_t, std::u16string>& MainRunStrings() {
    static const std::map<uint32_t, std::u16string> strings = {
        {171, u"Account"},     {172, u"Password"},  {173, u"Log in"},    {175, u"Remember me"},
        {177, u"Forgot?"},     {1345, u"Options"},  {47364, u"Region"},  {79567, u"Remember"},
        {82770, u"Net check"}, {89218, u"Account"}, {450, u"Log out"},   {451, u"Play"},
        {447, u"Create"},      {448, u"Delete"},    {449, u"Account"},   {87533, u"Rename"},
        {41843, u"Slots"},     {36213, u"Sort"},    {33901, u"By slot"}, {33903, u"By name"},
        {34767, u"By type"},   {71971, u"Online"},  {71968, u"Away"},    {71969, u"Busy"},
        {71970, u"Offline"},
    };
    return strings;
}

// The archive of the run: the controls' art, the forms, the strings of
// every registered language and the fonts' Latin ranges (the built-in
// font's glyph records).
// The map the game server names, and the kept game port (archive file 1).
constexpr uint32_t kMainRunMapFile = 0x1234;

bool MainRunWriteArchive(const std::string& path, uint16_t gamePort = 0) {
    CUiModelArchive archive(CUiModelArchive::IO_KEEP);
    if (gamePort) {
        const std::string kept = "[File]\r\nClientPort=" + std::to_string(gamePort) + "\r\n";
        archive.Put(1, 0, std::vector<uint8_t>(kept.begin(), kept.end()));
        // A ground of ridges in light and dark squares, so a moving view
        // shows.
        TrnData::Bloat ground = TrnData::Bloat::Flat(2, 2, 0.0f);
        for (size_t i = 0; i < ground.intensity.size(); ++i) {
            const size_t x = i % ground.dimsX, y = i / ground.dimsX;
            ground.intensity[i] = (x / 2 + y / 2) % 2 ? 255 : 90;
            ground.heights[i] = (x / 2) % 2 ? 60.0f : 0.0f;
        }
        // One walkable plane over the whole map, so the character walks.
        PathMapBuilder open;
        open.AddRect(0, -3072.0f, -3072.0f, 3072.0f, 3072.0f);
        archive.Put(kMainRunMapFile, 1,
                    MapFile::EveryKind(2, 2, ground.Build(), open.Bloat())
                        .Chunk(MAP_GENERATION_KIND, {uint8_t(MAP_CLIENT_BLOAT_GENERATION), 0, 0, 0})
                        .Build());
    }
    UiCtlArtWrite(&archive);
    MainRunPutPreviews(&archive);
    MainRunPutLatestScene(&archive);
    MainRunPutCardArt(&archive);
    MainRunPutDamageArt(&archive);
    archive.Put(kMainRunFormsFile, 0,
                std::vector<uint8_t>(kMainRunForms, kMainRunForms + sizeof(kMainRunForms) - 1));
    MainRunChatForms(&archive, kMainRunFormsFile, kMainRunForms);
    MainRunMapFiles(&archive, kMainRunFormsFile);
    MainRunMapExploredFiles(&archive);
    std::map<unsigned, std::map<unsigned, TextBytes>> files;
    for (const auto& [id, text] : MainRunStrings())
        files[id / TEXT_STRINGS_PER_FILE][id % TEXT_STRINGS_PER_FILE] = TextRecordPlain(text);
    MainRunChatStrings(&files);
    MainRunQuestStrings(&files);
    MainRunTalkStrings(&files);
    MainRunCineStrings(&files);
    MainRunHudStrings(&files);
    MainRunNamesStrings(&files);
    for (const auto& [id, text] : MainRunCardStrings())
        files[id / TEXT_STRINGS_PER_FILE][id % TEXT_STRINGS_PER_FILE] = TextRecordPlain(text);
    MainRunPutStringsAndFonts(&archive, files);
    return archive.MoveTo(path);
}

class MainRecordedRun : public CMainRunSession {
protected:
    bool WriteArchive(const std::string& path) override {
        return MainRunWriteArchive(path);
    }
    // The target frame's step: the nearest foe selected by its key, and the
    // frame given time to show it.
    void TargetNearestFoe() {
        Xdo({"key", "grave"});
        // Agent 6, the second character of the game peer's script.
        ASSERT_TRUE(WaitForLog("Target frame: agent 6", "", std::chrono::seconds(10))) << Log();
        MainRunWaitUntil([] { return false; }, std::chrono::seconds(1));
        Screenshot("target.png");
    }
    // The hit on the player's character, sent with the chat lines
    // (MainRunDamage.h): its damage number shows over the character.
    void SeeADamageNumber() {
        EXPECT_TRUE(WaitForLog(kMainRunDamageShown, "", std::chrono::seconds(10))) << Log();
        Screenshot("damage.png");
    }
    // The skill bar's step (MainRunSkills.h): hot keys 1..8 pressed with the
    // foe as the target; the game server reads the eight uses and starts a
    // recharge.
    void UseTheSkillBar(CNetPeer& game);
    // The map window's step (MainRunMap.h): its key command opens it with
    // the game server's marker; the same key closes it again.
    void OpenAndCloseMapWindow() {
        Xdo({"key", "z"});
        ASSERT_TRUE(WaitForLog("Map window: marker 1 shown", "", std::chrono::seconds(10)))
            << Log();
        MainRunWaitUntil([] { return false; }, std::chrono::seconds(1));
        Screenshot("map.png");
        Xdo({"key", "z"});
        ASSERT_TRUE(WaitForLog("Map window: closed", "", std::chrono::seconds(10))) << Log();
        MainRunWaitUntil([] { return false; }, std::chrono::milliseconds(500));
    }
    // The quest log's step (MainRunQuest.h): the chat's hold released, the
    // game server gives the character a quest; the log's key opens the log,
    // a click on the quest's entry asks the server to follow it, and the
    // HUD's task tracker shows the quest's open steps.
    void FollowAQuest(CNetPeer& game);
    // Create at the selection, Next on the type choice, the creation screen
    // shown, then its Back: the selection again.
    void WalkIntoCreationAndBack(const CNetPeer& auth, const CNetPeer& game);
    // The dialogue's step (MainRunTalk.h): the game server's speaker says
    // two lines and opens the dialogue window; a click on its answer
    // reaches the server; Escape closes the window and the bubbles end.
    void TalkToTheSpeaker(CNetPeer& game);
    // The world map's step (MainRunWorldMap.h): its key opens the
    // full-screen map; a double click on the outpost the game server
    // unlocked sends the travel request.
    void TravelOnTheWorldMap(CNetPeer& game);
    void WatchACinematic(CNetPeer& game);
    // The guild window's step (MainRunGuild.h): the game server's guild
    // messages released, the window's key opens "Guild" with the scripted
    // guild's header and the guest invitation; closed again.
    void OpenTheGuildWindow(CNetPeer& game);
    // The HUD's progress step (MainRunHud.h): the game server's bar, level
    // and quest completion released; the mission progress block shows the
    // bar, the experience bar its level button, and the celebration writes
    // the reward to the chat.
    void ShowTheHudProgress(CNetPeer& game);
    // The names' step (MainRunNames.h): the game server's two more
    // characters placed; the names key held shows their names, pushed
    // apart; released again. It adds no wait of its own beyond a few frames:
    // the run's last frame must still show the skill bar's recharge.
    void SeeTheNames(CNetPeer& game);
    // The party window's step (MainRunParty.h), after the walk: the game
    // server's party messages came with the world; the window's key opens
    // "Party" with the own party's roster, and closes it again.
    void ShowThePartyWindow();
};

// The account data of a stored slot order, as the preferences send it.
std::string MainRunSlotOrderData(const fs::path& folder) {
    return MainRunAccountData(folder, [] {
        // Slots of Bram, Cora, Iris (name order): 2, 0, 1.
        const char16_t order[] = {char16_t(3 | 1 << 8), 2, 0};
        PrefSetString(PREF_STRING_SLOT_ORDER, order);
        MainRunMapBindKey();
        MainRunQuestBindKey();
        MainRunGuildBindKey();
        MainRunPartyBindKey();
        MainRunWorldMapBindKey();
        MainRunNamesBindKey();
    });
}

// Where the replay's own lines fall among its captured frames: the frame
// captured last before each.
struct MainRunFrameMarks {
    int beforeLoading = -1;  // the selection, the last frame before the loading screen
    int loadingGone = -1;    // the last frame the loading screen was part of
    int last = -1;
};
MainRunFrameMarks MainRunFindFrames(const std::string& log) {
    MainRunFrameMarks marks;
    std::stringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        if (const size_t at = line.find("Frame capture: "); at != std::string::npos)
            marks.last = std::atoi(line.c_str() + at + 15);
        else if (line.find("Loading screen: shown") != std::string::npos)
            marks.beforeLoading = marks.last;
        else if (line.find("Loading screen: gone") != std::string::npos)
            marks.loadingGone = marks.last;
    }
    return marks;
}

// The target frame's part of the run: a second character, player 10's
// "Rook Ash" (agent 6) of another team, stands well behind the camera, out
// of the first world frame; after the walk the key of "select the nearest
// foe" (the grave key) makes it the target.
constexpr uint32_t kMainRunTargetAgent = 6;
void MainRunAddTargetAgent(CNetPeerScript& game) {
    game.Send(32, AgentMsgCreate(kMainRunTargetAgent, -1500.0f, 4.0f, CHAR_CLI_AGENT_DEF, 10.0f,
                                 CHAR_CLASS_PLAYER_BASE + 10, 0x666f6573))
        .Send(89, {10u, kMainRunTargetAgent, 0u, 0u, 0u, 0u, std::u16string(u"Rook Ash")});
}

// The mean colour difference of two rectangles of one frame.
double MainRunRegionContrast(const std::vector<uint8_t>& frame, const int a[4], const int b[4]) {
    double mean[2][3] = {};
    const int* rects[2] = {a, b};
    for (int r = 0; r < 2; ++r) {
        const int* rect = rects[r];
        const double count = double((rect[2] - rect[0]) * (rect[3] - rect[1]));
        for (int y = rect[1]; y < rect[3]; ++y)
            for (int x = rect[0]; x < rect[2]; ++x)
                for (int c = 0; c < 3; ++c)
                    mean[r][c] +=
                        frame[(size_t(479 - y) * 640 + size_t(x)) * 3 + size_t(c)] / count;
    }
    return (std::abs(mean[0][0] - mean[1][0]) + std::abs(mean[0][1] - mean[1][1]) +
            std::abs(mean[0][2] - mean[1][2])) /
           3;
}

// The own bars and the target frame in the replay's frames. Without the
// game view's form they lie where the frame layout puts them: the bars
// along the bottom left of the 640 x 480 capture (over the skill bar), the
// target frame just above them.
void MainRunExpectBarsAndTargetFrame(const fs::path& capture, const std::string& replayed,
                                     const std::vector<uint8_t>& world) {
    ASSERT_EQ(world.size(), 640u * 480u * 3u);
    // The bars are drawn from the first world frame on: one flat colour
    // along the strip, unlike the ground beside it.
    const int barLeft[4] = {4, 468, 60, 478}, barRight[4] = {130, 468, 186, 478};
    const int bar[4] = {4, 468, 186, 478}, beside[4] = {260, 468, 442, 478};
    EXPECT_LT(MainRunRegionContrast(world, barLeft, barRight), 3.0);
    EXPECT_GT(MainRunRegionContrast(world, bar, beside), 8.0);
    // Agent 6 becomes the target after the walk: the target frame shows.
    const int targeted = MainRunFrameBefore(replayed, "Target frame: agent 6");
    ASSERT_GT(targeted, 0) << replayed;
    const std::vector<uint8_t> before = MainRunFrame(capture, targeted);
    const std::vector<uint8_t> after = MainRunFrame(capture, MainRunFindFrames(replayed).last);
    const int frame[4] = {10, 444, 180, 462};
    EXPECT_GT(MainRunRegionDifference(before, after, frame), 20.0) << "the target frame shows";
    const int view[4] = {260, 20, 380, 120};
    EXPECT_LT(MainRunRegionDifference(before, after, view), 3.0) << "the sky stays";
}

// The skill bar in the replay's frames (MainRunSkills.h): from the first
// world frame on, each of its eight slots shows a skill's icon; in the last,
// after the hot keys, the server's recharge of hot key 5 shows on its slot
// alone.
void MainRunExpectSkillBar(const fs::path& capture, const std::string& replayed,
                           const std::vector<uint8_t>& world) {
    for (uint32_t k = 0; k < CHAR_SKILL_HOTKEYS; ++k)
        EXPECT_LT(MainRunSkillSlotShade(world, k), 30.0) << "a skill's icon on hot key " << k + 1;
    const std::vector<uint8_t> last = MainRunFrame(capture, MainRunFindFrames(replayed).last);
    for (uint32_t k = 0; k < CHAR_SKILL_HOTKEYS; ++k) {
        const double shade = MainRunSkillSlotShade(last, k);
        if (k == kMainRunRechargeHotKey)
            EXPECT_GT(shade, 40.0) << "the recharge sweep on hot key " << k + 1;
        else
            EXPECT_LT(shade, 30.0) << "the icon on hot key " << k + 1;
    }
}

// The character cards in a captured selection frame, in its lower half:
// the pixels of the portraits' picture (MainRunIsPortraitBackground) and,
// per profession, the pixels of that profession's hair and face parts in
// their texture's own colour (the portraits draw them unlit; the scene's
// lit preview shows other shades).
struct MainRunCards {
    uint32_t picture = 0;
    uint32_t heads[MAIN_RUN_PREVIEW_PROFESSIONS] = {};
};
MainRunCards MainRunFindCards(const std::vector<uint8_t>& frame) {
    MainRunCards cards;
    if (frame.size() != 640 * 480 * 3)
        return cards;
    const auto near = [](const uint8_t rgb[3], uint32_t argb) {
        for (uint32_t c = 0; c < 3; ++c) {
            const int want = int(argb >> (16 - 8 * c) & 0xFF);
            if (std::abs(int(rgb[c]) - want) > 8)
                return false;
        }
        return true;
    };
    for (uint32_t y = 240; y < 480; ++y)
        for (uint32_t x = 0; x < 640; ++x) {
            const uint8_t* p = &frame[((479 - y) * 640 + x) * 3];
            const uint8_t rgb[3] = {p[2], p[1], p[0]};
            cards.picture += MainRunIsPortraitBackground(rgb);
            for (uint32_t i = 0; i < MAIN_RUN_PREVIEW_PROFESSIONS; ++i)
                cards.heads[i] += near(rgb, MainRunPreviewColor(i + 1, 0)) ||
                                  near(rgb, MainRunPreviewColor(i + 1, 1));
        }
    return cards;
}

// Near-white pixels (text) of a captured frame in a rectangle.
uint32_t MainRunTextPixels(const std::vector<uint8_t>& frame, uint32_t x0, uint32_t y0, uint32_t x1,
                           uint32_t y1) {
    uint32_t count = 0;
    if (frame.size() != 640 * 480 * 3)
        return count;
    for (uint32_t y = y0; y < y1 && y < 480; ++y)
        for (uint32_t x = x0; x < x1 && x < 640; ++x) {
            const uint8_t* p = &frame[((479 - y) * 640 + x) * 3];
            count += p[0] > 200 && p[1] > 200 && p[2] > 200;
        }
    return count;
}

// Character creation's part of the run: at the selection, Create opens the
// type choice, whose Next asks the authentication server for a creation
// connection; the game server begins creation (message 394), the creation
// screen shows, and its Back ends the connection (the client's goodbye,
// message 8), which brings back the selection before Play.
// A free slot for the new character (Create is enabled only with one).
void MainRunAddCreationSlot(GcAuthPeerAccount& account) {
    for (auto& [type, count] : account.content)
        if (type == CHSELECT_CONTENT_SLOTS)
            ++count;
}
void MainRunAddCreationAuth(CNetPeerScript& auth) {
    auth.Reply(41, [](const NetPeerMsg& m) {
        return std::vector<NetPeerMsg>{
            {9, {m.values[0].value, 61u, 20u, MainRunLoopbackBlock(), 63u}},
            {3, {m.values[0].value, 0u}}};
    });
    // The selection again: the player status once more.
    auth.ExpectId(14);
}
// Play's game connection, the run's second: the client's reports (10, 11)
// went with the first, the creation connection, and are not sent again.
CNetPeerScript MainRunWithoutReports(CNetPeerScript game) {
    const size_t opening = GcGamePeerScript().m_steps.size();
    game.m_steps.erase(game.m_steps.begin() + ptrdiff_t(opening),
                       game.m_steps.begin() + ptrdiff_t(opening) + 2);
    return game;
}
CNetPeerScript MainRunCreationGame() {
    CNetPeerScript game = GcGamePeerScript().ExpectId(10).ExpectId(11);
    game.Send(394, {}).SkipUntil(138).SkipUntil(8).Close();
    return game;
}

void MainRecordedRun::WalkIntoCreationAndBack(const CNetPeer& auth, const CNetPeer& game) {
    bool asked = false;
    for (int attempt = 0; attempt < 20 && !asked; ++attempt) {
        Xdo({"mousemove", "936", "742", "click", "1"});
        MainRunWaitUntil([] { return false; }, std::chrono::milliseconds(500));
        Screenshot("type-choice.png");
        Xdo({"mousemove", "936", "702", "click", "1"});
        asked =
            MainRunWaitUntil([&] { return MainRunReceived(auth, 41); }, std::chrono::seconds(1));
    }
    ASSERT_TRUE(asked) << auth.Error() << Log();
    ASSERT_TRUE(WaitForLog("Character creation: shown", "", std::chrono::seconds(30)))
        << game.Error() << Log();
    MainRunWaitUntil([] { return false; }, std::chrono::seconds(1));
    Screenshot("create.png");
    Xdo({"mousemove", "88", "742", "click", "1"});
    ASSERT_TRUE(WaitForLog("Character creation: left", "", std::chrono::seconds(10))) << Log();
    ASSERT_TRUE(
        MainRunWaitUntil([&] { return MainRunReceived(game, 8); }, std::chrono::seconds(10)))
        << game.Error();
    MainRunWaitUntil([] { return false; }, std::chrono::seconds(2));
    Screenshot("select-again.png");
}

void MainRecordedRun::FollowAQuest(CNetPeer& game) {
    game.Release();
    MainRunWaitUntil([] { return false; }, std::chrono::seconds(1));
    Xdo({"key", "u"});
    ASSERT_TRUE(WaitForLog("Quest log: shown with 1 quests", "", std::chrono::seconds(10)))
        << Log();
    ASSERT_TRUE(WaitForLog("Quest log: entry of quest " + std::to_string(kMainRunQuestId), "",
                           std::chrono::seconds(10)))
        << Log();
    MainRunWaitUntil([] { return false; }, std::chrono::milliseconds(500));
    int x = 0, y = 0;
    ASSERT_TRUE(MainRunQuestEntryCentre(Log(), 1024, 768, &x, &y)) << Log();
    Xdo({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
    EXPECT_TRUE(MainRunWaitUntil([&] { return MainRunReceived(game, kMainRunQuestSetActive); },
                                 std::chrono::seconds(10)))
        << game.Error() << Log();
    EXPECT_TRUE(WaitForLog("Task tracker: quest " + std::to_string(kMainRunQuestId) + " with " +
                               std::to_string(kMainRunQuestOpenSteps) + " open steps",
                           "", std::chrono::seconds(10)))
        << Log();
    Screenshot("quest.png");
    // Closed again, so the last frames show the world as before.
    Xdo({"key", "u"});
    EXPECT_TRUE(WaitForLog("Quest log: closed", "", std::chrono::seconds(10))) << Log();
    MainRunWaitUntil([] { return false; }, std::chrono::milliseconds(500));
}

void MainRecordedRun::UseTheSkillBar(CNetPeer& game) {
    for (char key = '1'; key <= '8'; ++key) {
        Xdo({"key", std::string(1, key)});
        MainRunWaitUntil([] { return false; }, std::chrono::milliseconds(200));
    }
    game.Release();
    const bool used = MainRunWaitUntil(
        [&] {
            return MainRunReceivedCount(game, 39) == kMainRunSkillUses &&
                   MainRunReceivedCount(game, 70) == kMainRunSkillUses;
        },
        std::chrono::seconds(10));
    EXPECT_TRUE(used) << "attacks " << MainRunReceivedCount(game, 39) << ", others "
                      << MainRunReceivedCount(game, 70) << " " << game.Error() << Log();
    // The attacks go to the chosen foe (skill, copy, target, callout).
    for (const NetPeerMsg& msg : game.Received()) {
        if (msg.id == 39) {
            EXPECT_EQ(msg.values.at(2).value, kMainRunTargetAgent) << NetPeerDescribe(msg);
        }
    }
    MainRunWaitUntil([] { return false; }, std::chrono::seconds(1));
    Screenshot("skills.png");
}

// The cinematic after the dialogue (MainRunCine.h): the letterbox with its
// skip button; a click on it sends the player's vote, and the server ends
// the cinematic.
void MainRecordedRun::WatchACinematic(CNetPeer& game) {
    game.Release();
    ASSERT_TRUE(WaitForLog("Cinematic letterbox: skip at", "", std::chrono::seconds(10))) << Log();
    MainRunWaitUntil([] { return false; }, std::chrono::seconds(1));
    Screenshot("cinematic.png");
    bool voted = false;
    for (int attempt = 0; attempt < 5 && !voted; ++attempt) {
        int x = 0, y = 0;
        ASSERT_TRUE(MainRunCineSkipAt(Log(), &x, &y)) << Log();
        Xdo({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
        voted = MainRunWaitUntil([&] { return MainRunReceived(game, kMainRunCineSkipMsg); },
                                 std::chrono::seconds(1));
    }
    EXPECT_TRUE(voted) << game.Error() << Log();
    EXPECT_TRUE(WaitForLog("Cinematic letterbox: ended", "", std::chrono::seconds(10))) << Log();
    MainRunWaitUntil([] { return false; }, std::chrono::seconds(2));
    Screenshot("cinematic-ended.png");
}

void MainRecordedRun::OpenTheGuildWindow(CNetPeer& game) {
    game.Release();
    MainRunWaitUntil([] { return false; }, std::chrono::seconds(1));
    Xdo({"key", "g"});
    EXPECT_TRUE(WaitForLog(
        std::string("Guild window: guild ") + kMainRunGuildName + " [" + kMainRunGuildTag + "]", "",
        std::chrono::seconds(10)))
        << Log();
    EXPECT_TRUE(WaitForLog("Guild invitations: 1 of kind 1", "", std::chrono::seconds(10)))
        << Log();
    MainRunWaitUntil([] { return false; }, std::chrono::milliseconds(500));
    Screenshot("guild.png");
    Xdo({"key", "g"});
    MainRunWaitUntil([] { return false; }, std::chrono::milliseconds(500));
}

void MainRecordedRun::ShowTheHudProgress(CNetPeer& game) {
    game.Release();
    for (const std::string& line :
         {"Mission progress: bar " + std::to_string(kMainRunHudBar) + " shown",
          std::string("Experience bar: level button shown"),
          std::string("Completion celebration: notice 0x10000156, 1 lines to the chat")})
        EXPECT_TRUE(WaitForLog(line, "", std::chrono::seconds(10)))
            << line << game.Error() << Log();
    MainRunWaitUntil([] { return false; }, std::chrono::milliseconds(500));
    Screenshot("hud-progress.png");
}

void MainRecordedRun::ShowThePartyWindow() {
    Xdo({"key", "p"});
    EXPECT_TRUE(WaitForLog("Party window: roster of party " + std::to_string(kMainRunPartyId), "",
                           std::chrono::seconds(10)))
        << Log();
    MainRunWaitUntil([] { return false; }, std::chrono::seconds(1));
    Screenshot("party.png");
    Xdo({"key", "p"});
    EXPECT_TRUE(WaitForLog("Party window: closed", "", std::chrono::seconds(10))) << Log();
    MainRunWaitUntil([] { return false; }, std::chrono::milliseconds(500));
}

void MainRecordedRun::SeeTheNames(CNetPeer& game) {
    game.Release();
    Xdo({"keydown", "y"});
    for (uint32_t agent : kMainRunNamesAgents)
        EXPECT_TRUE(WaitForLog("Name label: agent " + std::to_string(agent) + " drawn", "",
                               std::chrono::seconds(10)))
            << agent << game.Error() << Log();
    MainRunWaitUntil([] { return false; }, std::chrono::milliseconds(250));
    Xdo({"keyup", "y"});
}

void MainRecordedRun::TravelOnTheWorldMap(CNetPeer& game) {
    // The step before ends on a hold of its own: the outpost's travel bit
    // comes after it.
    game.Release();
    MainRunWaitUntil([] { return false; }, std::chrono::milliseconds(500));
    Xdo({"key", "o"});
    ASSERT_TRUE(WaitForLog("World map: shown", "", std::chrono::seconds(10))) << Log();
    ASSERT_TRUE(WaitForLog(
        "World map: tag image of mission " + std::to_string(kMainRunWorldMapOutpost) + " at", "",
        std::chrono::seconds(10)))
        << Log();
    MainRunWaitUntil([] { return false; }, std::chrono::seconds(1));
    Screenshot("worldmap.png");
    int x = 0, y = 0;
    ASSERT_TRUE(MainRunWorldMapTagCentre(Log(), 1024, 768, &x, &y)) << Log();
    // Again when the system did not count the two clicks as one double
    // click (a loaded machine may space them too far).
    bool travelled = false;
    for (int attempt = 0; attempt < 3 && !travelled; ++attempt) {
        Xdo({"mousemove", std::to_string(x), std::to_string(y), "click", "--repeat", "2", "1"});
        travelled = MainRunWaitUntil([&] { return MainRunReceived(game, kMainRunWorldMapTravel); },
                                     std::chrono::seconds(3));
    }
    EXPECT_TRUE(travelled) << game.Error() << Log();
    for (const NetPeerMsg& msg : game.Received())
        if (msg.id == kMainRunWorldMapTravel) {
            EXPECT_EQ(msg.values.at(0).value, kMainRunWorldMapOutpost) << NetPeerDescribe(msg);
        }
    // The travel closes the map half a second later.
    EXPECT_TRUE(WaitForLog("World map: closing", "", std::chrono::seconds(10))) << Log();
    MainRunWaitUntil([] { return false; }, std::chrono::milliseconds(500));
}

void MainRecordedRun::TalkToTheSpeaker(CNetPeer& game) {
    game.Release();
    ASSERT_TRUE(WaitForLog("Dialogue window: answer 5 at", "", std::chrono::seconds(10))) << Log();
    MainRunWaitUntil([] { return false; }, std::chrono::seconds(1));
    Screenshot("talk.png");
    int x = 0, y = 0;
    ASSERT_TRUE(MainRunTalkAnswerAt(Log(), &x, &y)) << Log();
    bool answered = false;
    for (int attempt = 0; attempt < 5 && !answered; ++attempt) {
        Xdo({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
        answered =
            MainRunWaitUntil([&] { return MainRunReceived(game, 59); }, std::chrono::seconds(1));
    }
    EXPECT_TRUE(answered) << "answer at " << x << "," << y << " " << game.Error() << Log();
    for (const NetPeerMsg& msg : game.Received()) {
        if (msg.id == 59) {
            EXPECT_EQ(msg.values.at(0).value, kMainRunTalkAnswer) << NetPeerDescribe(msg);
        }
    }
    Xdo({"key", "Escape"});
    // Both lines shown one after the other, and gone.
    EXPECT_TRUE(MainRunWaitUntil(
        [&] {
            const std::string log = Log();
            const size_t first = log.find("Dialogue bubble: started (agent 6");
            return first != std::string::npos &&
                   log.find("Dialogue bubble: started (agent 6", first + 1) != std::string::npos;
        },
        std::chrono::seconds(15)))
        << Log();
    MainRunWaitUntil([] { return false; }, std::chrono::seconds(6));
}

// The replay's names (MainRunNames.h): the two close characters' labels
// were drawn with their text, one above the other, side by side in x; a few
// frames on, while the key is still held, the capture differs from the
// frame before them in each box. (The names key leaves out the player's own
// character on a game map.)
void MainRunExpectNames(const fs::path& capture, const std::string& replayed) {
    const uint32_t* agents = kMainRunNamesAgents;
    MainRunNamesBox boxes[2];
    for (int i = 0; i < 2; ++i) {
        boxes[i] = MainRunNamesLabel(replayed, agents[i]);
        EXPECT_TRUE(boxes[i].found) << "agent " << agents[i] << "'s name";
        if (!boxes[i].found)
            continue;
        const float* box = boxes[i].box;
        EXPECT_GT(box[2] - box[0], 20.0f) << "a name's width, agent " << agents[i];
        EXPECT_GT(box[3] - box[1], 8.0f) << "a line's height, agent " << agents[i];
    }
    if (!boxes[0].found || !boxes[1].found)
        return;
    const float* a = boxes[0].box;
    const float* b = boxes[1].box;
    EXPECT_TRUE(a[0] < b[2] && b[0] < a[2]) << "the names stand over one another in x";
    EXPECT_TRUE(a[3] <= b[1] + 0.5f || b[3] <= a[1] + 0.5f)
        << "pushed apart: " << a[1] << "-" << a[3] << " and " << b[1] << "-" << b[3];
    const int before = MainRunFrameBefore(
        replayed, "Name label: agent " + std::to_string(kMainRunNamesAgents[0]) + " drawn");
    ASSERT_GT(before, 0) << replayed;
    const std::vector<uint8_t> empty = MainRunFrame(capture, before);
    for (const MainRunNamesBox& seen : boxes) {
        if (!seen.found)
            continue;
        // The 1024 x 768 view (y up) in the 640 x 480 capture (y down).
        const int rect[4] = {int(seen.box[0] * 0.625f), int((768 - seen.box[3]) * 0.625f),
                             int(seen.box[2] * 0.625f) + 1, int((768 - seen.box[1]) * 0.625f) + 1};
        // The label shows within the next few captured frames while the key is held; how many
        // frames that takes depends on the replay's pace, so the largest change among them counts.
        double drawn = 0;
        int at = -1;
        for (int frame = before + 1; frame <= before + 12; ++frame) {
            const std::vector<uint8_t> shown = MainRunFrame(capture, frame);
            if (shown.empty())
                continue;
            const double difference = MainRunRegionDifference(empty, shown, rect);
            if (difference > drawn) {
                drawn = difference;
                at = frame;
            }
        }
        EXPECT_GT(drawn, 10.0) << "a name drawn at " << rect[0] << "," << rect[1] << "-" << rect[2]
                               << "," << rect[3] << " in frames after " << before;
        std::printf("name label at %d,%d-%d,%d: differs by %.1f in frame %d\n", rect[0], rect[1],
                    rect[2], rect[3], drawn, at);
    }
}

// The replay's damage number (MainRunDamage.h): it shows over the player's
// character in some frame of its life (1.25 s) after its log line; the
// first world frame has none of its red.
void MainRunExpectDamageNumber(const fs::path& capture, const std::string& replayed,
                               const std::vector<uint8_t>& world) {
    const int shown = MainRunFrameBefore(replayed, kMainRunDamageShown);
    ASSERT_GE(shown, 0) << "the damage number shows in the replay";
    uint32_t red = 0;
    for (int k = shown; k <= shown + 60 && red <= 40u; ++k)
        red = std::max(red, MainRunDamagePixels(MainRunFrame(capture, k)));
    EXPECT_GT(red, 40u) << "the damage number is drawn from frame " << shown;
    EXPECT_LT(MainRunDamagePixels(world), 5u);
}

// The replay's creation screen: the frame captured last before the player
// left it differs from the selection's (the selection's controls are
// hidden, the creation screen is drawn).
void MainRunExpectCreationFrame(const fs::path& capture, const std::string& replayed) {
    const int created = MainRunFrameBefore(replayed, "Character creation: shown");
    const int left = MainRunFrameBefore(replayed, "Character creation: left");
    ASSERT_GT(created, 0) << replayed;
    ASSERT_GT(left, created) << "the creation screen was drawn";
    // The selection, back after creation, just before Play.
    const std::vector<uint8_t> selection =
        MainRunFrame(capture, MainRunFindFrames(replayed).beforeLoading);
    const std::vector<uint8_t> creation = MainRunFrame(capture, left);
    const double difference = MainRunFrameDifference(selection, creation);
    EXPECT_GT(difference, 4.0) << "the creation frame " << left;
    std::printf("creation frame %d differs from the selection's by %.1f\n", left, difference);
}

// The pre-game scene behind the login and the selection (MainRunPreviews.h:
// the newest chapter's backdrop before its far wall). Where no control
// stands the login's frames and the selection's show the lit backdrop, not
// the scene's clear colour; the camera glides from the login's framing to
// the selected character's: through the frames after the selection's camera
// mode the backdrop's lower edge, with the far wall below it, rises from
// below the screen row by row and settles before Create.
int MainRunSceneWallTop(const std::vector<uint8_t>& frame, int x) {
    int y = 479;
    for (; y >= 0; --y) {
        const uint8_t* p = &frame[(size_t(479 - y) * 640 + size_t(x)) * 3];
        if (!(p[0] > 160 && p[2] < 140))  // the far wall's lit blue (bytes are blue, green, red)
            break;
    }
    return y + 1;
}
void MainRunExpectSceneAndGlide(const fs::path& capture, const std::string& replayed) {
    const int start = MainRunFrameBefore(replayed, "Pre-game camera: mode 3 after 0");
    // The selection lasts until Create turns the camera back for the type
    // choice.
    const int end = MainRunFrameBefore(replayed, "Pre-game camera: mode 0 for the type choice");
    ASSERT_GE(start, 0) << replayed;
    ASSERT_GT(end, start + 3) << replayed;
    const std::vector<uint8_t> login = MainRunFrame(capture, start);
    const std::vector<uint8_t> selection = MainRunFrame(capture, end);
    ASSERT_FALSE(login.empty());
    ASSERT_FALSE(selection.empty());
    // A patch left of the middle, clear of the controls, and the clear
    // colour (the chapter's fog, 0xff111523) as a frame of its own.
    const int backdrop[4] = {40, 100, 200, 300}, wall[4] = {120, 464, 220, 478};
    std::vector<uint8_t> fog(640 * 480 * 3);
    for (size_t i = 0; i < fog.size(); i += 3) {
        fog[i] = 0x23;
        fog[i + 1] = 0x15;
        fog[i + 2] = 0x11;
    }
    EXPECT_GT(MainRunRegionDifference(login, fog, backdrop), 20.0) << "the scene behind the login";
    EXPECT_LT(MainRunRegionDifference(login, selection, backdrop), 3.0)
        << "the same backdrop behind the selection";
    EXPECT_GT(MainRunRegionContrast(selection, backdrop, wall), 20.0)
        << "the far wall below the backdrop once the camera framed the character";
    // The glide: the wall's top row in two columns left of the character.
    std::vector<int> tops;
    for (int k = start; k <= end; ++k) {
        const std::vector<uint8_t> frame = MainRunFrame(capture, k);
        if (frame.empty())
            continue;
        const int top = MainRunSceneWallTop(frame, 150);
        EXPECT_NEAR(top, MainRunSceneWallTop(frame, 200), 2) << "a level edge in frame " << k;
        tops.push_back(top);
    }
    ASSERT_GT(tops.size(), 3u);
    EXPECT_GE(tops.front(), 478) << "the login's framing shows no wall below the backdrop";
    EXPECT_LT(tops.back(), 450) << "the selection's framing does";
    // A snap moves the edge most of the way in one frame (480 to 433 seen,
    // then the preview's measured height refines the framing); gliding at
    // 40 frames a second its largest step was 4 of 52 rows. Half the rise
    // leaves room for a slow machine's few frames.
    int largest = 0;
    for (size_t i = 1; i < tops.size(); ++i) {
        EXPECT_LE(tops[i], tops[i - 1] + 1)
            << "the edge rises without going back, frame " << start + int(i);
        largest = std::max(largest, tops[i - 1] - tops[i]);
    }
    EXPECT_LE(2 * largest, tops.front() - tops.back()) << "the camera glides, not a jump";
    std::printf("pre-game glide: wall top %d -> %d over %zu frames, largest step %d rows\n",
                tops.front(), tops.back(), tops.size(), largest);
}

// The first bubble on screen (MainRunTalk.h): nothing in its queue's place
// before it started; its art, portrait frame, name and text there halfway
// through its time (faded in, not yet fading out): halfway between the
// frames before its start and before the second bubble's. The notices ahead
// of it in the HUD's queue (a new quest's) set when it starts, so the
// answer's click is no fixed point of its time.
void MainRunExpectTalkBubble(const fs::path& capture, const std::string& replayed) {
    const std::string started = "Dialogue bubble: started";
    const size_t first = replayed.find(started);
    const size_t second = first == std::string::npos ? first : replayed.find(started, first + 1);
    ASSERT_NE(second, std::string::npos) << "two bubbles started\n" << replayed;
    const int before = MainRunFrameBefore(replayed, started);
    const size_t nextAt = replayed.rfind("Frame capture: ", second);
    const int next = nextAt == std::string::npos ? -1 : std::atoi(replayed.c_str() + nextAt + 15);
    ASSERT_GT(before, 0) << replayed;
    ASSERT_GT(next, before + 1) << replayed;
    const int shown = (before + next) / 2;
    const MainRunTalkBubbleSeen empty = MainRunTalkBubble(MainRunFrame(capture, before));
    const MainRunTalkBubbleSeen bubble = MainRunTalkBubble(MainRunFrame(capture, shown));
    EXPECT_LT(empty.art, 50u) << "frame " << before;
    EXPECT_LT(empty.text, 10u) << "frame " << before;
    EXPECT_GT(bubble.art, 3000u) << "the bubble's art in frame " << shown;
    EXPECT_GT(bubble.text, 40u) << "the bubble's name and text in frame " << shown;
    std::printf("dialogue bubble: %u art and %u text pixels (before: %u, %u)\n", bubble.art,
                bubble.text, empty.art, empty.text);
}

TEST_F(MainRecordedRun, LoginSelectionAndPlayRecordedAndReplayed) {
    // The portal's login, plain HTTP on loopback.
    CPortalPeer portal(
        {{"/session/create.xml", 200, MainRunReply("<Session>s3ss10n</Session>")},
         {"/users/login.xml", 200,
          MainRunReply("<UserId>00112233-4455-6677-8899-aabbccddeeff</UserId>")},
         {"/my_account/game_accounts.xml", 200, MainRunReply("<Row><Alias>main</Alias></Row>")},
         {"/my_account/token.xml", 200,
          MainRunReply("<Token>A0A1A2A3-A4A5-A6A7-A8A9-AAABACADAEAF</Token>")}},
        "", "");
    ASSERT_NE(portal.Port(), 0) << "the portal peer did not start";
    // Three characters; the stored slot order shows Cora, Iris, Bram.
    GcAuthPeerAccount account;
    account.flag = 25;  // the licence terms in force are accepted
    // Each of a profession of its own: its preview wears that profession's
    // parts.
    std::string summaries[3];
    for (uint32_t i = 0; i < 3; ++i) {
        const std::vector<uint8_t> summary = MainRunSummary(20, MainRunPreviewAppearance(i + 1));
        summaries[i].assign(summary.begin(), summary.end());
    }
    account.characters = {{u"Iris Vale", summaries[0]},
                          {u"Bram Holt", summaries[1], std::string(16, 'b')},
                          {u"Cora Lind", summaries[2]}};
    account.content = {{1, 1}};
    MainRunAddCreationSlot(account);
    account.accountData = MainRunSlotOrderData(m_dir);
    ASSERT_FALSE(account.accountData.empty());
    CNetPeerScript script = GcAuthPeerScript();
    GcAuthPeerGreet(script, account);
    GcAuthPeerLogin(script, account);
    // The player status after the login; then Play: the status again and
    // the map connect, answered with the game server's block.
    script.ExpectId(14);
    MainRunAddCreationAuth(script);
    script.ExpectId(14);
    script.Reply(41, [](const NetPeerMsg& m) {
        return std::vector<NetPeerMsg>{
            {9, {m.values[0].value, 61u, 20u, MainRunLoopbackBlock(), 63u}}};
    });
    script.Hold();
    CNetPeer auth(GcAuthPeerTables(), script);
    // The game server: the instance described (player 9), the map loaded and
    // accepted; then player 9's character (agent 5) made, named the
    // controlled one and reported ready, which shows the world.
    const auto floats = [](float x, float y) { return AgentMsgVec(x, y); };
    constexpr uint32_t kTeam = 0x7465616d;
    CNetPeerScript game = GcGamePeerScript().ExpectId(10).ExpectId(11);
    game.Send(409, {9u, 20u, uint32_t(MISSION_MAP_GAME), 4u, 2u, 0u}).ExpectId(145);
    game.Send(405, {kMainRunMapFile, floats(3.0f, 4.0f), 0u, 0u, 0u, std::string(8, '\0')})
        .ExpectId(144);
    game.Send(31, {1000u})
        .Send(242, {kTeam})
        .Send(32, AgentMsgCreate(5, 3.0f, 4.0f, CHAR_CLI_AGENT_DEF, 10.0f,
                                 CHAR_CLASS_PLAYER_BASE + 9, kTeam))
        .Send(89, {9u, 5u, 0u, 0u, 0u, 0u, std::u16string(u"Iris Vale")})
        .Send(34, {5u, 3u});
    MainRunAddTargetAgent(game);
    MainRunAddSkillBar(game, 5);
    MainRunMapScript(game);
    MainRunMapExploredScript(game, 3.0f, 4.0f);
    MainRunPartyScript(game);
    game.SkipUntil(61).Hold();
    MainRunSkillUseScript(game, 5);
    MainRunDamageScript(game, 5, kMainRunTargetAgent);
    MainRunChatScript(game);
    MainRunQuestScript(game);
    MainRunTalkScript(game, kMainRunTargetAgent, MainRunPreviewAppearance(2));
    MainRunCineScript(game);
    MainRunGuildScript(game);
    MainRunHudScript(game);
    MainRunNamesScript(game, kTeam);
    MainRunWorldMapScript(game);
    CNetPeer gamePeer(GcGamePeerTables(), std::vector<CNetPeerScript>{MainRunCreationGame(),
                                                                      MainRunWithoutReports(game)});
    ASSERT_TRUE(MainRunWriteArchive((m_dir / "Vh.dat").string(), gamePeer.Port()));
    fs::copy_file(m_dir / "Vh.dat", m_dir / "play/Vh.dat", fs::copy_options::overwrite_existing);

    // The account comes from the command line; the password is typed (the
    // record holds placeholders for it), and so is the replay's.
    const std::string record = (m_dir / "run.rtve").string();
    ASSERT_TRUE(
        m_vh.Start({(m_dir / "vh").string(), "-windowed", "-nodownload", "-nosound", "-log",
                    "-record=" + record, "-authsrv=127.0.0.1:" + std::to_string(auth.Port()),
                    "-portal=http://127.0.0.1", "-portalport=" + std::to_string(portal.Port()),
                    "-email=ada@example.net"},
                   Env(), {}, -1, (m_dir / "vh.out").string()));
    ASSERT_TRUE(WaitForLog("Login screen: shown")) << Log();
    // Log in: the password typed into its field, then a click on the
    // button, again while the first frames may not be up yet.
    bool loggedIn = false;
    for (int attempt = 0; attempt < 10 && !loggedIn; ++attempt) {
        Xdo({"mousemove", "512", "377", "click", "1"});
        Xdo({"type", "hunter2"});
        Xdo({"mousemove", "583", "428", "click", "1"});
        loggedIn =
            MainRunWaitUntil([&] { return MainRunReceived(auth, 56); }, std::chrono::seconds(1));
    }
    Screenshot("login.png");
    ASSERT_TRUE(loggedIn) << auth.Error() << " portal requests: " << portal.Requests().size()
                          << Log();
    ASSERT_TRUE(
        MainRunWaitUntil([&] { return MainRunReceived(auth, 14); }, std::chrono::seconds(30)))
        << auth.Error();
    // The selection screen: Cora first (the stored order), Iris selected
    // (the server's); the login's player status has reached the server.
    MainRunWaitUntil([] { return false; }, std::chrono::seconds(2));
    Screenshot("select.png");
    // Two seconds more of the selection: under load the previews' textures
    // (and with them the portraits) may take most of the first two.
    MainRunWaitUntil([] { return false; }, std::chrono::seconds(2));
    WalkIntoCreationAndBack(auth, gamePeer);
    // Play: the map connect goes out, the loading screen shows.
    // Creation asked for a connection of its own: Play's is the next one.
    const size_t connectsBefore = MainRunReceivedCount(auth, 41);
    bool played = false;
    for (int attempt = 0; attempt < 20 && !played; ++attempt) {
        Xdo({"mousemove", "936", "640", "click", "1"});
        played = MainRunWaitUntil([&] { return MainRunReceivedCount(auth, 41) > connectsBefore; },
                                  std::chrono::seconds(1));
    }
    ASSERT_TRUE(played) << auth.Error() << Log();
    ASSERT_TRUE(WaitForLog("Loading screen: shown")) << Log();
    Screenshot("loading.png");
    // The world: the game view shows once the server reports the character
    // ready; W held walks, and the move reaches the game server.
    ASSERT_TRUE(WaitForLog("Game view: shown")) << gamePeer.Error() << Log();
    MainRunWaitUntil([] { return false; }, std::chrono::seconds(1));
    Screenshot("world.png");
    Xdo({"mousemove", "512", "300"});
    Xdo({"keydown", "w"});
    const bool walked =
        MainRunWaitUntil([&] { return MainRunReceived(gamePeer, 61); }, std::chrono::seconds(30));
    // A second more of walking, so the view has moved well away.
    MainRunWaitUntil([] { return false; }, std::chrono::seconds(1));
    Screenshot("walked.png");
    Xdo({"keyup", "w"});
    EXPECT_TRUE(walked) << gamePeer.Error() << Log();
    ShowThePartyWindow();
    TargetNearestFoe();
    UseTheSkillBar(gamePeer);
    OpenAndCloseMapWindow();
    // The game server's chat line (MainRunChat.h), shown for a while.
    gamePeer.Release();
    SeeADamageNumber();
    MainRunWaitUntil([] { return false; }, std::chrono::seconds(2));
    Screenshot("chat.png");
    FollowAQuest(gamePeer);
    MainRunWaitUntil([] { return false; }, std::chrono::milliseconds(500));
    TalkToTheSpeaker(gamePeer);
    WatchACinematic(gamePeer);
    OpenTheGuildWindow(gamePeer);
    ShowTheHudProgress(gamePeer);
    SeeTheNames(gamePeer);
    TravelOnTheWorldMap(gamePeer);
    m_vh.Signal(SIGINT);
    EXPECT_EQ(m_vh.Wait(std::chrono::seconds(60)), 0) << MainRunRead(m_dir / "vh.out");
    ASSERT_TRUE(fs::exists(record));

    // The replay: no peer, no network; each frame captured; it ends with its
    // record.
    CMainRunChild replay;
    ASSERT_TRUE(replay.Start({(m_dir / "play/vh").string(), "-nosound", "-log",
                              "-email=ada@example.net", "-playback=" + record},
                             Env(), {}, -1, (m_dir / "replay.out").string()));
    EXPECT_EQ(replay.Wait(std::chrono::seconds(180)), 0) << MainRunRead(m_dir / "replay.out");
    const std::string replayed = Log("play");
    for (const char* line : {"Login screen: shown", "Loading screen: shown", "Game view: shown"})
        EXPECT_NE(replayed.find(line), std::string::npos) << line << replayed;
    EXPECT_GT(MainRunFrames(m_dir / "play/Capture"), 10u);

    // Its frames: the selection, the loading screen a few frames on, the
    // world once the loading screen is gone, each different from the one
    // before it, and the world at the end, after W was held: the character
    // has walked and the view with it. The first world frame is the ground
    // before the character under the sky (golden MainRunWorld: the camera's
    // easing differs with the frame times, so the bands may shift).
    const MainRunFrameMarks marks = MainRunFindFrames(replayed);
    ASSERT_GE(marks.beforeLoading, 0) << replayed;
    ASSERT_GT(marks.loadingGone, marks.beforeLoading + 3);
    ASSERT_GT(marks.last, marks.loadingGone + 1);
    const fs::path capture = m_dir / "play/Capture";
    const std::vector<uint8_t> selection = MainRunFrame(capture, marks.beforeLoading);
    const std::vector<uint8_t> loading = MainRunFrame(capture, marks.beforeLoading + 3);
    const std::vector<uint8_t> world = MainRunFrame(capture, marks.loadingGone + 1);
    EXPECT_GT(MainRunFrameDifference(selection, loading), 4.0);
    // The selection's previews were assembled from the archive's composite
    // data and part models: no composite or model failure before Play.
    const std::string beforePlay = replayed.substr(0, replayed.find("Loading screen: shown"));
    for (const char* line : {"Composite:", "Model: load failed"})
        EXPECT_EQ(beforePlay.find(line), std::string::npos) << line << beforePlay;
    EXPECT_GT(MainRunFrameDifference(loading, world), 4.0);
    const std::vector<uint8_t> afterWalk = MainRunFrame(capture, marks.last);
    EXPECT_GT(MainRunFrameDifference(world, afterWalk), 10.0) << "the view moved with the walk";
    const CPixelImage shrunk = MainRunShrunkFrame(world);
    ASSERT_EQ(shrunk.width, 160u);
    // The bands near the horizon shift with the easing (up to a tenth of the
    // pixels under load); a flat or sunken view differs over the whole ground.
    PixelExpectGolden("tests/Vh/Main/Golden", "MainRunWorld", shrunk, 12, 0.2, "VH_MAIN_RUN_PPM");
    MainRunExpectBarsAndTargetFrame(capture, replayed, world);
    MainRunExpectSkillBar(capture, replayed, world);
    // The game server's chat line shows in the HUD's chat window while it is
    // closed (MainRunChat.h); the first world frame has none of its colour.
    // The line fades after its 18.5 s, which the later steps of the run may
    // outlast, so some frame after the walk's start shows it.
    uint32_t chatPixels = 0;
    for (int k = marks.loadingGone + 1; k <= marks.last && chatPixels <= 20u; ++k)
        chatPixels = std::max(chatPixels, MainRunChatPixels(MainRunFrame(capture, k)));
    EXPECT_GT(chatPixels, 20u) << "the chat line is drawn";
    EXPECT_LT(MainRunChatPixels(world), 5u);
    MainRunExpectDamageNumber(capture, replayed, world);

    // The selection shows the selected character dressed in its parts'
    // colours, not covered by white placeholders. The previews fade in once
    // their textures are loaded, which under load takes a part of the
    // selection's time: the checks take, of its last twenty frames up to
    // Play, the latest that shows the most of them.
    std::vector<uint8_t> shown = selection;
    uint32_t bestScore = 0;
    for (int k = std::max(0, marks.beforeLoading - 20); k <= marks.beforeLoading; ++k) {
        std::vector<uint8_t> frame = MainRunFrame(capture, k);
        const MainRunFigure seen = MainRunFindFigure(MainRunShrunkFrame(frame));
        const MainRunCards heads = MainRunFindCards(frame);
        uint32_t score = std::min(seen.hues, 4u) + (seen.white < 100 ? 1 : 0);
        for (uint32_t count : heads.heads)
            score += std::min(count, 6u);
        if (!frame.empty() && score >= bestScore) {
            bestScore = score;
            shown = std::move(frame);
        }
    }
    const MainRunFigure figure = MainRunFindFigure(MainRunShrunkFrame(shown));
    EXPECT_GE(figure.coloured, 400u) << "the dressed preview in the middle of the selection";
    EXPECT_GE(figure.hues, 4u) << "parts of different colours";
    EXPECT_LT(figure.white, 100u) << "no placeholder covers the preview";

    // The characters as cards along the bottom, one per character, each
    // with its portrait: the character in front of the picture of its
    // map's region; and the selected character's info panel at the right.
    const MainRunCards cards = MainRunFindCards(shown);
    EXPECT_GE(cards.picture, 20u) << "the portraits' picture of the characters' region";
    for (uint32_t i = 0; i < MAIN_RUN_PREVIEW_PROFESSIONS; ++i)
        EXPECT_GE(cards.heads[i], 6u) << "the portrait of the character of profession " << i + 1;
    EXPECT_GE(MainRunTextPixels(shown, 400, 40, 640, 330), 40u) << "the info panel's lines";
    MainRunExpectCreationFrame(capture, replayed);
    MainRunExpectSceneAndGlide(capture, replayed);
    MainRunExpectSelectionText(shown);

    // The map window (MainRunMap.h): none of the marker's colour before its
    // key opened it; the marker drawn in it while it was open.
    const int mapOpened = MainRunFrameBefore(replayed, "Map window: shown");
    const int mapClosed = MainRunFrameBefore(replayed, "Map window: closed");
    ASSERT_GT(mapOpened, 0) << replayed;
    ASSERT_GT(mapClosed, mapOpened) << replayed;
    EXPECT_LT(MainRunMapPixels(MainRunFrame(capture, mapOpened)), 5u);
    EXPECT_GT(MainRunMapPixels(MainRunFrame(capture, mapClosed)), 50u)
        << "the map window shows the game server's marker";
    // The player's arrow in the open window where the window placed it
    // (MainRunMap.h).
    const MainRunMapArrowSeen arrow =
        MainRunMapFindArrow(MainRunFrame(capture, mapClosed), replayed);
    EXPECT_GT(arrow.pixels, 30u) << "the player's arrow, parchment " << arrow.parchment;
    EXPECT_LT(arrow.distance, 8.0) << "the arrow at the character's place";
    std::printf("map arrow: %u pixels, %.1f pixels from its place\n", arrow.pixels, arrow.distance);
    // The explored world (MainRunMap.h): the chunks' picture around the
    // arrow, none around the marker in the unexplored part.
    const std::vector<uint8_t> mapFrame = MainRunFrame(capture, mapClosed);
    double markerX = 0, markerY = 0;
    ASSERT_TRUE(MainRunMapMarkerCentre(mapFrame, &markerX, &markerY));
    const uint32_t explored = MainRunMapChunkPixels(mapFrame, arrow.x, arrow.y, 40);
    const uint32_t unexplored = MainRunMapChunkPixels(mapFrame, markerX, markerY, 24);
    EXPECT_GT(explored, 400u) << "the explored chunks around the arrow";
    EXPECT_LT(unexplored, 5u) << "no chunk around the marker";
    std::printf("map chunks: %u pixels around the arrow, %u around the marker\n", explored,
                unexplored);
    // The dialogue (MainRunTalk.h): the two bubbles with the speaker's
    // portrait and the answer replayed.
    const size_t bubble = replayed.find("Dialogue bubble: started (agent 6");
    EXPECT_NE(replayed.find(", portrait)", bubble), std::string::npos)
        << replayed.substr(bubble, 200);
    ASSERT_NE(bubble, std::string::npos) << replayed;
    EXPECT_NE(replayed.find("Dialogue bubble: started (agent 6", bubble + 1), std::string::npos);
    EXPECT_NE(replayed.find("Dialogue window: answered 5"), std::string::npos);
    MainRunExpectTalkBubble(capture, replayed);
    // The party window (MainRunParty.h): the roster drawn over the still
    // world while it was open, gone again after its key.
    const int partyShown = MainRunFrameBefore(replayed, "Party window: roster of party");
    const int partyClosed = MainRunFrameBefore(replayed, "Party window: closed");
    ASSERT_GT(partyShown, 0) << replayed;
    ASSERT_GT(partyClosed, partyShown + 1) << replayed;
    // Its place in the 640 x 480 capture (the form's, y down), the title
    // bar and the first entry's health bar in its upper part.
    const int partyRect[4] = {490, 80, 625, 150};
    const double partyDrawn = MainRunRegionDifference(
        MainRunFrame(capture, partyShown), MainRunFrame(capture, partyClosed), partyRect);
    EXPECT_GT(partyDrawn, 20.0) << "the party window drawn, frames " << partyShown << " and "
                                << partyClosed;
    std::printf("party window: frames %d and %d differ by %.2f\n", partyShown, partyClosed,
                partyDrawn);
    // The cinematic (MainRunCine.h): started, the player's skip vote, ended.
    for (const char* line : {"Cinematic letterbox: started (mode 0)",
                             "Cinematic letterbox: skip requested", "Cinematic letterbox: ended"})
        EXPECT_NE(replayed.find(line), std::string::npos) << line;
    // The HUD's progress step (MainRunHud.h) replayed.
    for (const char* line : {"Mission progress: bar 3 shown", "Experience bar: level button shown",
                             "Completion celebration: notice 0x10000156, 1 lines to the chat"})
        EXPECT_NE(replayed.find(line), std::string::npos) << line;
    MainRunExpectNames(capture, replayed);
}

}  // namespace
