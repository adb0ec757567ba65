// The short recorded run of a new account (the session's fixture and
// helpers in tests/TestUtil/Main/MainRunSession.h): an account without
// characters logs in and goes straight to the type choice, whose Next asks
// for a creation connection; the game server begins creation, and the
// player walks the six creation states with Next, types the name and
// creates the character (the server answers each profession request of
// the creation agent and the create request with the new character). Play
// starts at once: the new character's travel request is answered on the
// same connection with an outpost, where the own party's arrival opens the
// party window with its formation panel; a click into the invite field,
// "Mira" typed and Enter send the invitation to the server. Mira joins and
// the server moves the player into a game map (again on the same
// connection): the open window shows the roster, which the party key
// closes and shows again. The server gives the player a backpack with a
// sword; the inventory's key opens "Inventory" with it, and the sword
// dragged to the next slot reaches the server as a move. Then `vh
// -playback` of the record writes its frames: the creation states' frames
// show the creation model, each state framed differently; the outpost's
// frames the formation panel; the game map's the roster and the inventory.
#include "Engine/Map/MapBloat.h"
#include "Vh/Char/Cli/CharCli.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Ui/Char/UiChSelect.h"
#include "tests/TestUtil/Main/MainRunCreation.h"
#include "tests/TestUtil/Main/MainRunInventory.h"
#include "tests/TestUtil/Main/MainRunOwnName.h"
#include "tests/TestUtil/Main/MainRunParty.h"
#include "tests/TestUtil/Main/MainRunPreviews.h"
#include "tests/TestUtil/Main/MainRunSession.h"
#include "tests/TestUtil/Map/MapFileBuilder.h"
#include "tests/TestUtil/Map/TrnDataWriter.h"
#include "tests/TestUtil/Model/UiCtlArtFiles.h"
#include "tests/TestUtil/Model/UiModelFiles.h"
#include "tests/TestUtil/NetPeer/GcPeers.h"
#include "tests/TestUtil/NetPeer/PortalPeer.h"
#include "tests/TestUtil/Path/PathMapBuilder.h"
#include "tests/Vh/AgentMsg/AgentMsgTestUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// The screens before the world, in design units: the login, the selection
// (under the type choice), the type choice with Next where the creation
// states have theirs; the game view's party window at the top right.
constexpr char kNewRunForms[] =
    "[ActFrLogin]\n"
    "DefSize=1024,768\n"
    "Login=0,0,320,230,HV\n"
    "[ActDlgLogin]\n"
    "DefSize=320,230\n"
    "Login=10,10,300,118,LRT\n"
    "BtnLogin=180,134,130,30,RT\n"
    "[ActCtlLogin]\n"
    "DefSize=300,110\n"
    "TxtAccount=0,0,300,18,LRT\n"
    "EditAccount=0,20,300,24,LRT\n"
    "TxtPassword=0,66,300,18,LRT\n"
    "EditPassword=0,86,300,24,LRT\n"
    "[UiCharSelect]\n"
    "DefSize=640,480\n"
    "Play=480,336,144,32,RB\n"
    "PlayNoChar=480,336,144,32,RB\n"
    "CharCreate=480,440,144,28,RB\n"
    "CharCreateNoChar=480,440,144,28,RB\n"
    "Logout=16,440,144,28,LB\n"
    "[CharCreate-PvpPvm]\n"
    "DefSize=640,480\n"
    "Back=16,440,144,28,LB\n"
    "Next=480,400,144,28,RB\n"
    "[CharCreate-StateChapterSelection]\n"
    "DefSize=640,480\n"
    "StateNext=480,400,144,28,RB\n"
    "StateCancel=16,440,144,28,LB\n"
    "[GmView-Party]\n"
    "DefSize=1024,768\n"
    "Party=776,120,232,260,RT\n";
constexpr uint32_t kNewRunFormsFile = 96337;
constexpr uint32_t kNewRunMapFile = 0x1234;
// Mission 20 takes parties of up to ten players: the invite field shows.
constexpr uint32_t kNewRunMission = 20;
// The player's agent at creation and in the outpost, and in the game map.
constexpr uint32_t kNewRunPlayer = kMainRunPartyPlayer, kNewRunAgent = 5, kNewRunMapAgent = 6;
constexpr uint32_t kNewRunInvitee = 2, kNewRunInviteeAgent = 22;
constexpr char16_t kNewRunName[] = u"Wren Ash";
// An id the client never sends: a step that answers requests to the end.
constexpr uint32_t kNewRunNoMessage = 0xFFFFFFFF;

// The window's Next of the type choice and of the creation states, and
// Create of the name state (the forms' 480,400 at the bottom right, 144 by
// 28, of a 1024 x 768 window).
constexpr const char* kNewRunNextX = "936";
constexpr const char* kNewRunNextY = "702";

bool NewRunWriteArchive(const std::string& path, uint16_t gamePort = 0) {
    CUiModelArchive archive(CUiModelArchive::IO_KEEP);
    if (gamePort) {
        const std::string kept = "[File]\r\nClientPort=" + std::to_string(gamePort) + "\r\n";
        archive.Put(1, 0, std::vector<uint8_t>(kept.begin(), kept.end()));
        // The outpost and the game map share one flat map, walkable all over.
        PathMapBuilder open;
        open.AddRect(0, -3072.0f, -3072.0f, 3072.0f, 3072.0f);
        archive.Put(kNewRunMapFile, 1,
                    MapFile::EveryKind(2, 2, TrnData::Bloat::Flat(2, 2, 0.0f).Build(), open.Bloat())
                        .Chunk(MAP_GENERATION_KIND, {uint8_t(MAP_CLIENT_BLOAT_GENERATION), 0, 0, 0})
                        .Build());
    }
    UiCtlArtWrite(&archive);
    MainRunPutPreviews(&archive, true);
    MainRunPutLatestScene(&archive);
    MainRunPutCardArt(&archive);
    archive.Put(kNewRunFormsFile, 0,
                std::vector<uint8_t>(kNewRunForms, kNewRunForms + sizeof(kNewRunForms) - 1));
    MainRunCreationForms(&archive, kNewRunFormsFile);
    std::map<unsigned, std::map<unsigned, TextBytes>> files;
    const std::map<uint32_t, std::u16string> strings = {
        {171, u"Account"}, {172, u"Password"}, {173, u"Log in"},  {447, u"Create"},
        {451, u"Play"},    {450, u"Log out"},  {52068, u"Party"},
    };
    for (const auto& [id, text] : strings)
        files[id / TEXT_STRINGS_PER_FILE][id % TEXT_STRINGS_PER_FILE] = TextRecordPlain(text);
    MainRunOwnNameStrings(&files);
    MainRunPutStringsAndFonts(&archive, files);
    return archive.MoveTo(path);
}

// The game server's instance of the player's character on the same
// connection (the server moves the character, message 420: the instance
// described and its map loaded in one, which the client takes without an
// answer); then the character made and named the controlled one.
void NewRunEnterMap(CNetPeerScript& game, uint32_t map, uint32_t agent) {
    constexpr uint32_t kTeam = 0x7465616d;
    game.Send(420, {kNewRunPlayer, kNewRunMission, map, 4u, 2u, 0u, kNewRunMapFile,
                    AgentMsgVec(3.0f, 4.0f), 0u, 0u, 0u, std::u16string(kNewRunName),
                    std::string(8, '\0')})
        .Send(31, {1000u})
        .Send(242, {kTeam})
        .Send(32, AgentMsgCreate(agent, 3.0f, 4.0f, CHAR_CLI_AGENT_DEF, 10.0f,
                                 CHAR_CLASS_PLAYER_BASE + kNewRunPlayer, kTeam))
        .Send(89, {kNewRunPlayer, agent, 0u, 0u, 0u, 0u, std::u16string(kNewRunName)})
        .Send(34, {agent, 3u});
}

void NewRunSendParty(CNetPeerScript& game, const std::vector<uint32_t>& players) {
    game.Send(466, {kMainRunPartyId});
    for (uint32_t player : players)
        game.Send(459, {kMainRunPartyId, player, 1u});
    game.Send(467, {kMainRunPartyId}).Send(434, {kMainRunPartyId, 1u});
}

void NewRunSendInvitee(CNetPeerScript& game) {
    game.Send(89, {kNewRunInvitee, kNewRunInviteeAgent, 0u, 0u, 0u, 0u, std::u16string(u"Mira")});
}

// The ids of the messages a peer received, for a failure's message.
std::string NewRunIds(const CNetPeer& peer) {
    std::string ids = "received:";
    for (const NetPeerMsg& msg : peer.Received())
        ids += " " + std::to_string(msg.id);
    return ids + "\n";
}

class MainRecordedRunNewAccount : public CMainRunSession {
protected:
    bool WriteArchive(const std::string& path) override {
        return NewRunWriteArchive(path);
    }
    // A click on Next (or Create) until the log has the line, from `from`
    // on (a click may land while the screen still fades in).
    bool ClickNextUntil(const std::string& line, size_t* from) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            Xdo({"mousemove", kNewRunNextX, kNewRunNextY, "click", "1"});
            // A loaded machine may take seconds over a click; clicking again
            // too soon would pass through the next state unseen.
            if (MainRunWaitUntil([&] { return Log().find(line, *from) != std::string::npos; },
                                 std::chrono::seconds(8))) {
                *from = Log().find(line, *from) + line.size();
                return true;
            }
        }
        return false;
    }
    // Through the creation's states with Next; the name typed; Create until
    // the game server has the create request.
    void CreateTheCharacter(const CNetPeer& game);
    // In the outpost: the party window opened by the party's arrival; the
    // invite field clicked, "Mira" typed and Enter.
    void InviteByName(const CNetPeer& game);
    // In the game map: the target-self key shows the own name over the
    // character (MainRunOwnName.h).
    void SeeTheOwnName();
    // The server's backpack released; the inventory's key opens the window
    // with it, the sword dragged from slot 0 to slot 1 reaches the server;
    // the key closes the window (MainRunInventory.h).
    void DragInTheInventory(CNetPeer& game);
};

void MainRecordedRunNewAccount::CreateTheCharacter(const CNetPeer& game) {
    size_t from = 0;
    for (uint32_t state = 1; state <= 5; ++state) {
        ASSERT_TRUE(ClickNextUntil("Character creation: state " + std::to_string(state), &from))
            << "state " << state << " " << game.Error() << Log();
        // The model and the state's controls come to rest.
        MainRunWaitUntil([] { return false; }, std::chrono::milliseconds(1000));
        Screenshot("create-" + std::to_string(state) + ".png");
    }
    // The name state has the key focus in its name entry.
    Xdo({"type", "Wren Ash"});
    bool created = false;
    for (int attempt = 0; attempt < 10 && !created; ++attempt) {
        Xdo({"mousemove", kNewRunNextX, kNewRunNextY, "click", "1"});
        created =
            MainRunWaitUntil([&] { return MainRunReceived(game, 139); }, std::chrono::seconds(1));
    }
    ASSERT_TRUE(created) << game.Error() << Log();
    // The create request names the character and carries, in its
    // appearance word, the profession the server last gave the creation
    // agent.
    uint32_t profession = 0;
    for (const NetPeerMsg& msg : game.Received()) {
        if (msg.id == 96)
            profession = msg.values.at(1).value;
        if (msg.id != 139)
            continue;
        EXPECT_EQ(msg.values.at(0).text, kNewRunName) << NetPeerDescribe(msg);
        const NetPeerValue& look = msg.values.at(1);
        uint32_t word = look.words.empty() ? look.value : look.words[0];
        if (look.kind == NetPeerValue::BYTES && look.bytes.size() >= 4)
            std::memcpy(&word, look.bytes.data(), 4);
        EXPECT_NE(profession, 0u) << "a profession was asked for";
        EXPECT_EQ(CharCliAppearanceUnpack(CHAR_APPEARANCE_PROFESSION, word), profession)
            << NetPeerDescribe(msg);
    }
}

void MainRecordedRunNewAccount::InviteByName(const CNetPeer& game) {
    ASSERT_TRUE(
        WaitForLog("Party window: formation panel of party " + std::to_string(kMainRunPartyId), "",
                   std::chrono::seconds(30)))
        << game.Error() << Log();
    ASSERT_TRUE(WaitForLog("Party window: invite field at", "", std::chrono::seconds(10))) << Log();
    MainRunWaitUntil([] { return false; }, std::chrono::seconds(1));
    Screenshot("outpost.png");
    bool invited = false;
    for (int attempt = 0; attempt < 3 && !invited; ++attempt) {
        const std::string log = Log();
        const std::string mark = "Party window: invite field at ";
        // x0,y0-x1,y1 in window pixels.
        int place[4] = {};
        const char* text = log.c_str() + log.rfind(mark) + mark.size();
        for (int& value : place) {
            char* end = nullptr;
            value = int(std::strtol(text, &end, 10));
            text = *end ? end + 1 : end;
        }
        const int x0 = place[0], y0 = place[1], x1 = place[2], y1 = place[3];
        // The edit fills the row left of the invite button.
        Xdo({"mousemove", std::to_string(x0 + (x1 - x0) / 4), std::to_string((y0 + y1) / 2),
             "click", "1"});
        MainRunWaitUntil([] { return false; }, std::chrono::milliseconds(300));
        // A loaded machine may have kept an earlier try's text without sending it.
        Xdo({"key", "--repeat", "12", "End", "BackSpace"});
        Xdo({"type", "Mira"});
        Screenshot("typed.png");
        Xdo({"key", "Return"});
        invited =
            MainRunWaitUntil([&] { return MainRunReceived(game, 161); }, std::chrono::seconds(5));
    }
    ASSERT_TRUE(invited) << game.Error() << Log();
    for (const NetPeerMsg& msg : game.Received())
        if (msg.id == 161) {
            EXPECT_EQ(msg.values, NetPeerValues{std::u16string(u"Mira")}) << NetPeerDescribe(msg);
        }
}

void MainRecordedRunNewAccount::SeeTheOwnName() {
    const std::string line = MainRunOwnNameLine(kNewRunMapAgent);
    bool shown = false;
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
        Xdo({"key", "k"});
        shown = WaitForLog(line, "", std::chrono::seconds(3));
    }
    ASSERT_TRUE(shown) << Log();
    // A few frames of the label for the replay's capture.
    MainRunWaitUntil([] { return false; }, std::chrono::milliseconds(500));
}

void MainRecordedRunNewAccount::DragInTheInventory(CNetPeer& game) {
    game.Release();
    // Until the window shows the backpack (the bag may not have come yet).
    bool shown = false;
    for (int attempt = 0; attempt < 5 && !shown; ++attempt) {
        MainRunWaitUntil([] { return false; }, std::chrono::milliseconds(500));
        Xdo({"key", "f"});
        shown = WaitForLog(kMainRunInventoryShown, "", std::chrono::seconds(2));
        if (!shown && WaitForLog("Inventory window: shown", "", std::chrono::seconds(1))) {
            Xdo({"key", "f"});
            ASSERT_TRUE(WaitForLog(kMainRunInventoryClosed, "", std::chrono::seconds(5))) << Log();
        }
    }
    ASSERT_TRUE(shown) << game.Error() << Log();
    ASSERT_TRUE(WaitForLog(kMainRunInventoryPlace, "", std::chrono::seconds(10))) << Log();
    MainRunWaitUntil([] { return false; }, std::chrono::milliseconds(500));
    Screenshot("inventory.png");
    bool moved = false;
    for (int attempt = 0; attempt < 3 && !moved; ++attempt) {
        int from[2] = {}, to[2] = {};
        ASSERT_TRUE(MainRunInventorySlots(Log(), from, to)) << Log();
        Xdo({"mousemove", std::to_string(from[0]), std::to_string(from[1]), "mousedown", "1"});
        MainRunWaitUntil([] { return false; }, std::chrono::milliseconds(200));
        // Past the drag's threshold, then onto the next slot.
        Xdo({"mousemove", std::to_string(from[0] + 8), std::to_string(from[1])});
        MainRunWaitUntil([] { return false; }, std::chrono::milliseconds(200));
        Xdo({"mousemove", std::to_string(to[0]), std::to_string(to[1])});
        MainRunWaitUntil([] { return false; }, std::chrono::milliseconds(200));
        Xdo({"mouseup", "1"});
        moved = MainRunWaitUntil([&] { return MainRunReceived(game, kMainRunInventoryMove); },
                                 std::chrono::seconds(2));
    }
    ASSERT_TRUE(moved) << game.Error() << Log();
    for (const NetPeerMsg& msg : game.Received())
        if (msg.id == kMainRunInventoryMove) {
            EXPECT_EQ(msg.values, (NetPeerValues{kMainRunInventorySword, kMainRunInventoryBag, 1u}))
                << NetPeerDescribe(msg);
        }
    // The server's answer drawn for a while, then the key closes the window.
    MainRunWaitUntil([] { return false; }, std::chrono::milliseconds(500));
    Screenshot("inventory-moved.png");
    Xdo({"key", "f"});
    ASSERT_TRUE(WaitForLog(kMainRunInventoryClosed, "", std::chrono::seconds(10))) << Log();
}

// The replay's creation: every state reached in order; the appearance,
// body and name states show the creation model dressed in its parts'
// colours, each framed differently from the state before it (the profession
// and sex steps draw only what the run's archive has art for). The name
// state's last frame is the one before the game view.
void NewRunExpectCreationStates(const fs::path& capture, const std::string& replayed) {
    size_t from = replayed.find("Character creation: shown");
    ASSERT_NE(from, std::string::npos) << replayed;
    std::vector<int> marks;  // marks[k]: the last frame of state k
    for (uint32_t state = 1; state <= 5; ++state) {
        const std::string line = "Character creation: state " + std::to_string(state);
        from = replayed.find(line, from);
        ASSERT_NE(from, std::string::npos) << line << replayed;
        marks.push_back(MainRunFrameBeforeAt(replayed, from));
        from += line.size();
    }
    marks.push_back(MainRunFrameBefore(replayed, "Game view: shown"));
    std::vector<uint8_t> before = MainRunFrame(capture, marks[2]);
    for (size_t state = 3; state <= 5; ++state) {
        ASSERT_GT(marks[state], marks[state - 1]) << "state " << state << " was drawn";
        // The state's best drawn frame: a loaded replay may show the model's
        // parts, in their colours, some frames after the state began.
        int best = marks[state];
        std::vector<uint8_t> frame = MainRunFrame(capture, best);
        MainRunFigure figure = MainRunFindFigure(MainRunShrunkFrame(frame));
        for (int at = marks[state - 1] + 1; at < marks[state]; ++at) {
            std::vector<uint8_t> other = MainRunFrame(capture, at);
            const MainRunFigure found = MainRunFindFigure(MainRunShrunkFrame(other));
            if (found.hues > figure.hues ||
                (found.hues == figure.hues && found.coloured > figure.coloured)) {
                best = at;
                frame = std::move(other);
                figure = found;
            }
        }
        const double difference = MainRunFrameDifference(before, frame);
        EXPECT_GT(difference, 4.0) << "state " << state << "'s frame " << best;
        EXPECT_GE(figure.coloured, 400u) << "the creation model in state " << state;
        EXPECT_GE(figure.hues, 3u) << "parts of different colours in state " << state;
        std::printf("creation state %zu: frame %d differs by %.1f (coloured %u, hues %u)\n", state,
                    best, difference, figure.coloured, figure.hues);
        before = std::move(frame);
    }
}

TEST_F(MainRecordedRunNewAccount, CreatesACharacterInvitesInAnOutpostAndEntersAGameMap) {
    CPortalPeer portal(
        {{"/session/create.xml", 200, MainRunReply("<Session>s3ss10n</Session>")},
         {"/users/login.xml", 200,
          MainRunReply("<UserId>00112233-4455-6677-8899-aabbccddeeff</UserId>")},
         {"/my_account/game_accounts.xml", 200, MainRunReply("<Row><Alias>new</Alias></Row>")},
         {"/my_account/token.xml", 200,
          MainRunReply("<Token>A0A1A2A3-A4A5-A6A7-A8A9-AAABACADAEAF</Token>")}},
        "", "");
    ASSERT_NE(portal.Port(), 0) << "the portal peer did not start";
    // No characters, one free slot; P bound to the party window.
    GcAuthPeerAccount account;
    account.flag = 25;  // the licence terms in force are accepted
    account.content = {{uint16_t(CHSELECT_CONTENT_SLOTS), 1}};
    account.accountData = MainRunAccountData(m_dir, [] {
        MainRunPartyBindKey();
        MainRunOwnNameBindKey();
        MainRunInventoryBindKey();
    });
    ASSERT_FALSE(account.accountData.empty());
    const CNetPeerScript::ReplyProc connectTo = [](const NetPeerMsg& m) {
        return std::vector<NetPeerMsg>{
            {9, {m.values[0].value, 61u, kNewRunMission, MainRunLoopbackBlock(), 63u}},
            {3, {m.values[0].value, 0u}}};
    };
    const CNetPeerScript::ReplyProc done = [](const NetPeerMsg& m) {
        return std::vector<NetPeerMsg>{{3, {m.values[0].value, 0u}}};
    };
    // The authentication server: the creation connection, the new
    // character's play transaction; the account data the preferences save
    // on the way (33) is taken, to the end of the run.
    CNetPeerScript script = GcAuthPeerScript();
    GcAuthPeerGreet(script, account);
    GcAuthPeerLogin(script, account);
    script.SkipUntil(41, connectTo, 33, done);
    script.SkipUntil(10, done, 33, done);
    script.SkipUntil(kNewRunNoMessage, {}, 33, done);
    CNetPeer auth(GcAuthPeerTables(), script);

    // The creation connection: the creation agent (player 9's agent 5),
    // creation begun; each profession request (96) answered with the
    // agent's new profession (183), the create request (139) with the new
    // character (392).
    CNetPeerScript creation = GcGamePeerScript().ExpectId(10).ExpectId(11);
    creation.Send(409, {kNewRunPlayer, kNewRunMission, uint32_t(MISSION_MAP_OUTPOST), 4u, 2u, 0u})
        .Send(89, {kNewRunPlayer, kNewRunAgent, 0u, 0u, 0u, 0u, std::u16string(kNewRunName)})
        .Send(394, {});
    const std::vector<uint8_t> summary = MainRunSummary(kNewRunMission);
    creation.SkipUntil(
        139,
        [summary](const NetPeerMsg& m) {
            return std::vector<NetPeerMsg>{{392,
                                            {std::string(16, 'w'), m.values.at(0).text, 0u,
                                             std::string(summary.begin(), summary.end())}}};
        },
        96,
        [](const NetPeerMsg& m) {
            return std::vector<NetPeerMsg>{{183, {kNewRunAgent, m.values.at(1).value, 0u, 0u}}};
        });
    // The new character plays: its travel request (177) is answered with
    // the outpost, where the own party arrives; the invitation taken, Mira
    // joins, and the server moves the player into the game map, where the
    // party arrives again, now of two.
    creation.SkipUntil(177);
    NewRunEnterMap(creation, MISSION_MAP_OUTPOST, kNewRunAgent);
    NewRunSendParty(creation, {kNewRunPlayer});
    creation.SkipUntil(161).Hold();
    NewRunSendInvitee(creation);
    creation.Send(459, {kMainRunPartyId, kNewRunInvitee, 1u});
    NewRunEnterMap(creation, MISSION_MAP_GAME, kNewRunMapAgent);
    NewRunSendInvitee(creation);
    NewRunSendParty(creation, {kNewRunPlayer, kNewRunInvitee});
    creation.Hold();
    MainRunInventoryScript(creation);
    CNetPeer game(GcGamePeerTables(), creation);
    ASSERT_TRUE(NewRunWriteArchive((m_dir / "Vh.dat").string(), game.Port()));
    fs::copy_file(m_dir / "Vh.dat", m_dir / "play/Vh.dat", fs::copy_options::overwrite_existing);

    const auto started = std::chrono::steady_clock::now();
    const std::string record = (m_dir / "run.rtve").string();
    ASSERT_TRUE(
        m_vh.Start({(m_dir / "vh").string(), "-windowed", "-nodownload", "-nosound", "-log",
                    "-record=" + record, "-authsrv=127.0.0.1:" + std::to_string(auth.Port()),
                    "-portal=http://127.0.0.1", "-portalport=" + std::to_string(portal.Port()),
                    "-email=wren@example.net"},
                   Env(), {}, -1, (m_dir / "vh.out").string()));
    ASSERT_TRUE(WaitForLog("Login screen: shown")) << Log();
    bool loggedIn = false;
    for (int attempt = 0; attempt < 10 && !loggedIn; ++attempt) {
        Xdo({"mousemove", "512", "377", "click", "1"});
        Xdo({"type", "hunter2"});
        Xdo({"mousemove", "583", "428", "click", "1"});
        loggedIn =
            MainRunWaitUntil([&] { return MainRunReceived(auth, 56); }, std::chrono::seconds(1));
    }
    ASSERT_TRUE(loggedIn) << auth.Error() << Log();
    // No character: the type choice at once; its Next asks for creation.
    bool asked = false;
    for (int attempt = 0; attempt < 20 && !asked; ++attempt) {
        Xdo({"mousemove", kNewRunNextX, kNewRunNextY, "click", "1"});
        asked =
            MainRunWaitUntil([&] { return MainRunReceived(auth, 41); }, std::chrono::seconds(1));
    }
    ASSERT_TRUE(asked) << auth.Error() << Log();
    ASSERT_TRUE(WaitForLog("Character creation: shown", "", std::chrono::seconds(30)))
        << game.Error() << Log();
    Screenshot("create-0.png");
    CreateTheCharacter(game);
    if (HasFatalFailure())
        return;
    // The new character plays: the outpost.
    ASSERT_TRUE(WaitForLog("Game view: shown", "", std::chrono::seconds(30)))
        << NewRunIds(auth) << NewRunIds(game) << auth.Error() << game.Error() << Log();
    InviteByName(game);
    if (HasFatalFailure())
        return;
    // Into the game map: a second game view; the party key opens the roster.
    // The server moves the player into the game map: the open window takes
    // the map's body, the roster; the party key closes it and opens it
    // again.
    game.Release();
    const std::string rosterLine =
        "Party window: roster of party " + std::to_string(kMainRunPartyId);
    ASSERT_TRUE(WaitForLog(rosterLine, "", std::chrono::seconds(30))) << game.Error() << Log();
    MainRunWaitUntil([] { return false; }, std::chrono::seconds(1));
    Xdo({"key", "p"});
    ASSERT_TRUE(WaitForLog("Party window: closed", "", std::chrono::seconds(10))) << Log();
    MainRunWaitUntil([] { return false; }, std::chrono::milliseconds(500));
    Xdo({"key", "p"});
    const auto twice = [&] {
        const std::string log = Log();
        const size_t first = log.find(rosterLine);
        return first != std::string::npos && log.find(rosterLine, first + 1) != std::string::npos;
    };
    ASSERT_TRUE(MainRunWaitUntil(twice, std::chrono::seconds(10))) << Log();
    MainRunWaitUntil([] { return false; }, std::chrono::seconds(1));
    Screenshot("roster.png");
    SeeTheOwnName();
    if (HasFatalFailure())
        return;
    DragInTheInventory(game);
    if (HasFatalFailure())
        return;
    m_vh.Signal(SIGINT);
    EXPECT_EQ(m_vh.Wait(std::chrono::seconds(60)), 0) << MainRunRead(m_dir / "vh.out");
    ASSERT_TRUE(fs::exists(record));
    const auto recorded = std::chrono::steady_clock::now();

    CMainRunChild replay;
    ASSERT_TRUE(replay.Start({(m_dir / "play/vh").string(), "-nosound", "-log",
                              "-email=wren@example.net", "-playback=" + record},
                             Env(), {}, -1, (m_dir / "replay.out").string()));
    EXPECT_EQ(replay.Wait(std::chrono::seconds(120)), 0) << MainRunRead(m_dir / "replay.out");
    std::printf("new account run: recorded in %.1f s, replayed in %.1f s\n",
                std::chrono::duration<double>(recorded - started).count(),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - recorded).count());
    const std::string replayed = Log("play");
    const fs::path capture = m_dir / "play/Capture";
    NewRunExpectCreationStates(capture, replayed);

    // The party window where the form puts it (the top right of the 640 x
    // 480 capture): in the outpost the formation panel with the invite
    // field, from its opening to the move; in the game map the roster with
    // the players' health bars, gone after its key and back after it again.
    const int partyRect[4] = {505, 70, 630, 190};
    const std::string rosterMark = "Party window: roster of party";
    const size_t firstRoster = replayed.find(rosterMark);
    ASSERT_NE(firstRoster, std::string::npos) << replayed;
    const size_t secondRoster = replayed.find(rosterMark, firstRoster + 1);
    ASSERT_NE(secondRoster, std::string::npos) << replayed;
    const int formation = MainRunFrameBefore(replayed, "Party window: formation panel of party");
    const int outpostLast = MainRunFrameBeforeAt(replayed, firstRoster);
    const size_t closedAt = replayed.find("Party window: closed", firstRoster);
    ASSERT_NE(closedAt, std::string::npos) << replayed;
    const int closed = MainRunFrameBeforeAt(replayed, closedAt);
    const int reopened = MainRunFrameBeforeAt(replayed, secondRoster);
    const int last = MainRunFrameBeforeAt(replayed, replayed.size());
    ASSERT_GT(formation, 0) << replayed;
    ASSERT_GT(outpostLast, formation) << replayed;
    ASSERT_GT(closed, outpostLast) << replayed;
    ASSERT_GT(last, reopened) << replayed;
    const double formationDrawn = MainRunRegionDifference(
        MainRunFrame(capture, formation), MainRunFrame(capture, outpostLast), partyRect);
    EXPECT_GT(formationDrawn, 20.0)
        << "the formation panel, frames " << formation << " and " << outpostLast;
    const double rosterDrawn = MainRunRegionDifference(MainRunFrame(capture, reopened),
                                                       MainRunFrame(capture, last), partyRect);
    EXPECT_GT(rosterDrawn, 20.0) << "the roster, frames " << reopened << " and " << last;
    const double bodyChanged = MainRunRegionDifference(MainRunFrame(capture, outpostLast),
                                                       MainRunFrame(capture, closed), partyRect);
    EXPECT_GT(bodyChanged, 3.0) << "the roster differs from the formation panel, frames "
                                << outpostLast << " and " << closed;
    std::printf("party window: formation %.2f, roster %.2f, body %.2f\n", formationDrawn,
                rosterDrawn, bodyChanged);
    MainRunExpectOwnName(capture, replayed, kNewRunMapAgent);
    MainRunExpectInventory(capture, replayed);
}

}  // namespace
