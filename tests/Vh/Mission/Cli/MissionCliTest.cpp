// The mission client against its recording host (network client, event
// system, preferences, archive), the scripted peer's game connection and the
// recording interface: the getters before any instance, a whole travel and
// reconnect as a golden trace with the game reset's order, the ready
// message's languages, a refused map, the reconnect record's validity on an
// injected clock, queued game connects, and refused server values.
#include "Vh/Mission/Cli/MissionCliContext.h"
#include "Vh/Mission/Cli/MissionCliInt.h"

#include "Base/Os/UserData.h"
#include "Base/Rtl/Crc32.h"
#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Program.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstWorld.h"
#include "Vh/Net/Cli/GcApi.h"
#include "Vh/Pref/Pref.h"
#include "tests/TestUtil/Event/NoticePoster.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/Golden.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Mission/MissionHostFake.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

#include "tests/Vh/Mission/Cli/MissionCliTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A whole number of minutes past TIME_2001, the base SetMinutes also counts from, so
// SetMinutes(1000) gives this same time of day.
constexpr uint64_t START_TIME = TIME_2001 + 1000 * TIME_FILETIME_PER_MINUTE;

// Words of the game UI messages the trace writes out.
unsigned UiWords(uint32_t n) {
    // TraceUi reads this many 32-bit words through the message's first parameter with no size
    // check, so a count added here must not exceed the payload. Zero means that the trace line
    // carries the message number alone.
    switch (n) {
        case MISSION_UI_DISCONNECTED:
            return 1;
        case MISSION_UI_CONNECTING:
            return 3;
        case MISSION_UI_CONNECT_RESULT:
            return 8;
        default:
            return 0;
    }
}

// Drives a started client from both sides: Recv plays the game server's messages, Post the network
// client's notices. What the client does in return is gathered as text lines in m_host, interface
// messages included, and Trace hands them out and empties the list. A test thus alternates between
// an input and a look at the trace; lines not taken after one step show up in the next. The
// helpers below build the usual inputs, and EnterGameMap chains them in the order a real travel
// has.
class MissionCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The property context is made current before the clock is started, because the clock
        // belongs to the context: SetMinutes later finds it through PropGet.
        m_props = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_props);
        TimeUseContextClock(true);
        TimeStart(START_TIME, 5000);
        GameMsgRegisterOnce();
        MissionCliInstall();
        m_conn.Open(GameMsgPeerTables());
        m_host.ResetRecorders();
        m_host.RecordGuild();
        // This number has no other source in the tests, so the 77 in the gameConnect line of the
        // redirect test shows that the value was passed through.
        m_host.guildTopValue = 77;
        // Text language 3 and audio language 2 differ, so that a mix-up of the two would show in
        // the ready message, "msg 145 { 3 2 }".
        m_host.prefs[PREF_VALUE_LANGUAGE] = 3;
        m_host.prefs[PREF_VALUE_LANGUAGE_AUDIO] = 2;
        // Map loads are accepted by default; the refused map test switches this off before it
        // sends its load.
        m_ui.AcceptMapLoads(true);
        FrameBroadcastRegister(TraceUi, this);
        MissionCliStart();
        // Discards what the start itself logged, so that tests can compare their first trace from
        // an empty list.
        m_host.Take();
    }
    // Undoes SetUp from the client outwards: the client stops while the recorder, the connection
    // and the context are still there. The recorder must be unregistered before the fixture goes,
    // since it was registered with a pointer to it.
    void TearDown() override {
        MissionCliStop();
        FrameBroadcastUnregister(TraceUi, this);
        m_conn.Close();
        MissionCliUninstall();
        TimeUseContextClock(false);
        PropContextSet(nullptr);
        PropContextDestroy(m_props);
    }

    static void TraceUi(void* user, uint32_t msgId, uintptr_t p1, uintptr_t) {
        auto* self = static_cast<MissionCliTest*>(user);
        // Lines carry the number relative to FRAME_MSG_GAME, which is the form the expected
        // strings use, such as "ui 0x8c".
        const uint32_t n = msgId - FRAME_MSG_GAME;
        std::ostringstream line;
        line << "ui 0x" << std::hex << n << std::dec;
        if (n == MISSION_UI_MAP_LOAD) {
            // For a map load the parameter is a pointer to the load struct. Its path is turned
            // back into the archive file id, so file 0x1234 is written as 4660.
            const auto* load = reinterpret_cast<const MissionCliMapLoad*>(p1);
            line << " {" << ExtractArchiveFileId(load->path, nullptr) << ", " << load->mission
                 << ", " << load->map << ", " << load->x << ", " << load->y << ", " << load->facing
                 << ", " << load->loadByte << "}";
        } else if (const unsigned words = UiWords(n)) {
            const auto* w = reinterpret_cast<const uint32_t*>(p1);
            line << " {";
            for (unsigned i = 0; i < words; ++i)
                line << (i ? ", " : "") << w[i];
            line << "}";
        }
        // Interface messages go into the host's own log, which keeps their order relative to the
        // host calls around them.
        self->m_host.Log(line.str());
    }

    // The host's trace with the client's sends since the last look.
    std::vector<std::string> Trace() {
        // Sends are appended after the host's lines, so a trace shows the order among the sends
        // but not where they fell between host calls. Take a trace after each input if that
        // matters.
        for (const NetPeerMsg& msg : m_conn.Sent())
            m_host.Log("send " + NetPeerDescribe(msg));
        return m_host.Take();
    }
    void Recv(uint32_t id, const NetPeerValues& values) {
        // A fatal assertion in a helper leaves the helper and not the test, so after a failed
        // delivery the test goes on and may report follow-up failures.
        ASSERT_EQ(m_conn.Deliver(id, values), 1u) << "message " << id;
    }
    void Post(uint32_t code, const void* data, uint32_t bytes) {
        ASSERT_NE(m_host.post, nullptr) << "the notice handler is registered";
        NoticePost(m_host.post, code, data, bytes);
    }
    // Error 0 is success. The fixed values 61 and 63 are distinct so that each can be told apart
    // where a trace prints it, and fields not set here stay zero.
    void MapConnected(uint32_t error, uint32_t mission, uint32_t extra = 0) {
        GcMapConnectResult r{};
        r.error = error;
        r.value1 = 61;
        r.value2 = mission;
        r.value3 = extra;
        ExeAddrFromString(&r.address, "10.1.2.3:6112", 0);
        r.value6 = 63;
        Post(GC_NET_MAP_CONNECT, &r, sizeof(r));
    }
    void GameConnected(uint32_t error) {
        GcGameConnectResult r{};
        r.error = error;
        Post(GC_NET_GAME_CONNECT, &r, sizeof(r));
    }
    // The notice's payload is the bare reason word. The reason decides the fate of the reconnect
    // record: GC_GAME_ERROR_CLOSED keeps it, GC_GAME_ERROR_DISCONNECTED deletes it.
    void Closed(uint32_t reason) {
        Post(GC_NET_GAME_CLOSED, &reason, sizeof(reason));
    }
    // 409: player 9 in the mission's district 4 of language 2.
    void Describe(uint32_t mission, uint32_t map, uint32_t observer = 0) {
        Recv(409, {9u, mission, map, 4u, 2u, observer});
    }
    // Starts with the same six values as message 409, then the map file, the position and the
    // rest. The 64 reaches the interface as a facing of 1.57696, which is 64 * 2 pi / 255, and the
    // 5 as loadByte. The name given here becomes the client's character name.
    void Load(uint32_t mission, uint32_t map, uint32_t observer = 0) {
        Recv(420,
             {9u, mission, map, 4u, 2u, observer, 0x1234u, MissionCliTestFloats(100.5f, -20.0f), 1u,
              64u, 5u, std::u16string(u"Iris Vale"), std::string(8, '\0')});
    }
    // A game map reached by travel, with the game connection up.
    // A game map of the player's district, its reconnect upkeep (398), then
    // a drop by error: the record is written one last time.
    District DropAfterUpkeep() {
        const District home{MissionCliTestFindMission(true), 3, 4, 5};
        // The player's own district has to be set before the record is written, because
        // MissionCliReconnectMatches later compares the record with it.
        MissionCliSetDistrict(&home);
        EnterGameMap(home.mission);
        Recv(398, {});
        Closed(GC_GAME_ERROR_CLOSED);
        return home;
    }
    // The order matters: the map connect result leads to the game connection, and the description
    // is answered with the ready message once that is up. It leaves the lines of all these steps
    // in the trace, so tests that compare exactly take them first.
    void EnterGameMap(uint32_t mission) {
        MissionCliTravel(0);
        MapConnected(0, mission);
        GameConnected(0);
        Describe(mission, MISSION_MAP_GAME);
    }
    // The context clock's time of day, moved to a minute (either way).
    static void SetMinutes(uint32_t minutes) {
        // Writes the clock's field directly, which lets a test go back as well as forward.
        static_cast<TimeContext*>(PropGet(PROP_SLOT_TIME))->realTime =
            TIME_2001 + uint64_t(minutes) * TIME_FILETIME_PER_MINUTE;
    }
    MissionCliContext* Context() {
        return MissionCliGetContext();
    }

    PropContext* m_props = nullptr;
    CMissionHostFake m_host;
    CBroadcastRecorder m_ui;
    CGameConn m_conn;
};

TEST_F(MissionCliTest, GettersBeforeAnyInstanceSayNone) {
    EXPECT_EQ(MissionCliGetMissionId(), MISSIONS);
    EXPECT_EQ(MissionCliGetOwnMissionId(), MISSIONS);
    EXPECT_EQ(MissionCliGetMap(), MISSION_MAPS) << "through the game state modules' seam";
    // Zero could be a real instance number, so the absent one is -1, while the missing mission,
    // map and language are reported as their count constants.
    EXPECT_EQ(MissionCliGetDistrictInstance(), -1);
    EXPECT_EQ(MissionCliGetDistrictLanguage(), MISSION_LANGUAGES);
    EXPECT_EQ(MissionCliGetPlayerId(), 0u);
    EXPECT_FALSE(MissionCliIsConnected());
    EXPECT_FALSE(MissionCliIsTravelling());
    EXPECT_EQ(MissionCliGetMissionType(), 0u);
    // With no instance to take a time from, the server time falls back to the context clock, which
    // SetUp set to START_TIME.
    EXPECT_EQ(MissionCliGetServerTime(), START_TIME);
    EXPECT_EQ(std::u16string(MissionCliGetCharacterName()), u"");
}

// Travel to a game map, play, lose the connection with the upkeep running,
// rejoin from the record: every call out of the client in order.
TEST_F(MissionCliTest, TravelAndReconnectTrace) {
    const uint32_t mission = MissionCliTestFindMission(true);
    ASSERT_LT(mission, MISSIONS);
    // Home and target differ in the last field alone, 5 against 6, so the trace shows which of the
    // two a call was given.
    const District home{mission, 1, 2, 5};
    MissionCliSetDistrict(&home);
    MissionCliSetCharacterName(u"Iris Vale");
    std::vector<std::string> trace;
    // Empties the trace under a heading, so that each line in the golden text stands below the
    // step that caused it.
    auto step = [&](const char* name) {
        trace.push_back(std::string("-- ") + name);
        for (std::string& line : Trace())
            trace.push_back(std::move(line));
    };
    const District target{mission, 1, 2, 6};
    MissionCliTravelTo(mission, &target);
    EXPECT_TRUE(MissionCliIsTravelling());
    step("travel to a district");
    MapConnected(0, mission);
    step("map connect result");
    GameConnected(0);
    EXPECT_TRUE(MissionCliIsConnected());
    step("game connect result");
    Describe(mission, MISSION_MAP_GAME);
    step("instance described");
    Load(mission, MISSION_MAP_GAME);
    EXPECT_EQ(std::u16string(MissionCliGetCharacterName()), u"Iris Vale");
    step("instance load");
    Recv(405, {0x1234u, MissionCliTestFloats(1.0f, 2.0f), 0u, 255u, 1u, std::string(8, '\0')});
    step("map load");
    Recv(398, {});
    step("reconnect upkeep");
    // The upkeep message must have armed this timer; firing it by hand keeps the test independent
    // of real time.
    ASSERT_TRUE(m_host.FireTimer(MissionCliOnUpkeep));
    step("upkeep timer");
    Closed(GC_GAME_ERROR_CLOSED);
    EXPECT_FALSE(MissionCliIsConnected());
    EXPECT_EQ(MissionCliGetMissionId(), MISSIONS);
    EXPECT_EQ(MissionCliGetOwnMissionId(), mission)
        << "the player's own mission survives the reset";
    step("connection lost");
    // The record is checked against the player's own district, not the target of the travel,
    // although the lost connection was reached through the target.
    EXPECT_TRUE(MissionCliReconnectMatches(&home));
    EXPECT_TRUE(MissionCliReconnect());
    step("reconnect");
    std::string text;
    for (const std::string& line : trace)
        text += line + "\n";
    GoldenCompare(GoldenPath("tests/Vh/Mission/Cli/Golden", "TravelAndReconnect"), text);
}

TEST_F(MissionCliTest, ReadyMessageCarriesCheckedLanguages) {
    // Text and audio codes are checked separately, and a refused one is sent as 0. So 7 is refused
    // as text but kept as audio, 10 passes as text while audio 6 is refused, and 11 fails in both.
    // The PvP case sends a different message that carries no languages.
    struct Case {
        uint32_t text, audio;
        bool pvp;
        std::string sent;
    } cases[] = {
        {3, 2, false, "msg 145 { 3 2 }"},   {7, 7, false, "msg 145 { 0 7 }"},
        {10, 6, false, "msg 145 { 10 0 }"}, {11, 11, false, "msg 145 { 0 0 }"},
        {3, 2, true, "msg 137 { }"},
    };
    const uint32_t mission = MissionCliTestFindMission(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        m_host.prefs[PREF_VALUE_LANGUAGE] = c.text;
        m_host.prefs[PREF_VALUE_LANGUAGE_AUDIO] = c.audio;
        MissionCliTravel(1);
        MapConnected(0, mission);
        GameConnected(0);
        EXPECT_TRUE(m_conn.Sent().empty()) << "no ready message before the description";
        // For a PvP instance message 393 takes the place of the description and is what releases
        // the ready message.
        if (c.pvp)
            Recv(393, {});
        else
            Describe(mission, MISSION_MAP_OUTPOST);
        const std::vector<NetPeerMsg> sent = m_conn.Sent();
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(NetPeerDescribe(sent[0]), c.sent);
        EXPECT_EQ(MissionCliIsPvp(), c.pvp);
        // Ends the connection so that the next case travels from an unconnected client, then drops
        // the lines of this one.
        Closed(0);
        m_host.Take();
    }
}

TEST_F(MissionCliTest, RefusedMapDeletesItsFilesAndTellsTheServer) {
    m_ui.AcceptMapLoads(false);
    // The range makes the client delete two ids, its first and its second value: 0x1234 is the
    // 4660 and 0x1240 the 4672 of the expected trace.
    m_host.idRanges[0x1234] = {0x1234, 0x1240};
    m_host.files[0x1234] = "map";
    const uint32_t mission = MissionCliTestFindMission(true);
    Load(mission, MISSION_MAP_GAME);
    EXPECT_EQ(m_host.files.count(0x1234), 0u);
    const std::vector<std::string> trace = Trace();
    const std::vector<std::string> want = {
        "ui 0x98 {4660, " + std::to_string(mission) + ", 1, 100.5, -20, 1.57696, 5}", "delete 4660",
        "delete 4672", "send msg 140 { }"};
    EXPECT_EQ(trace, want);
}

// The record is kept through a drop with reason 7 and read back within ten
// minutes of the clock; anything else reads as absent.
TEST_F(MissionCliTest, ReconnectRecordValidity) {
    const District home = DropAfterUpkeep();
    const uint32_t mission = home.mission;
    // The record is 73 bytes long: 69 bytes of content and a CRC-32 over them in the last four.
    ASSERT_EQ(m_host.files[MISSION_RECONNECT_FILE_ID].size(), 73u);
    const std::string written = m_host.files[MISSION_RECONNECT_FILE_ID];
    // Changes one word and then renews the checksum, so that a refusal comes from the check of
    // that word and not from the checksum. The offsets are unaligned, hence the memcpy. The
    // "damaged" case leaves the checksum alone on purpose, as that is what it tests.
    auto restamped = [&](unsigned offset, uint32_t value) {
        std::string bytes = written;
        memcpy(bytes.data() + offset, &value, 4);
        const uint32_t crc = Crc32(0, bytes.data(), 69);
        memcpy(bytes.data() + 69, &crc, 4);
        return bytes;
    };
    struct Case {
        const char* name;
        std::string bytes;
        uint32_t minutesLater;
        bool valid;
    } cases[] = {
        {"fresh", written, 0, true},
        {"ten minutes old", written, 10, true},
        {"eleven minutes old", written, 11, false},
        {"another build", restamped(1, BuildGetId() + 1), 0, false},
        {"written in the future", restamped(65, TimeGetMinutes() + 1), 0, false},
        {"an outpost", restamped(13, MISSION_MAP_OUTPOST), 0, false},
        {"damaged", std::string(written).replace(20, 1, "\x7f"), 0, false},
        {"cut short", written.substr(0, 72), 0, false},
        {"one byte long", written + "x", 0, false},
    };
    // Read once before the loop, because the loop moves the clock. Every case is set from this
    // base, so the one after "eleven minutes old" goes back to the start.
    const uint32_t base = TimeGetMinutes();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetMinutes(base + c.minutesLater);
        // Written anew for each case, so that no case depends on what an earlier one left in the
        // file.
        m_host.files[MISSION_RECONNECT_FILE_ID] = c.bytes;
        EXPECT_EQ(MissionCliReconnectMatches(&home), c.valid);
        uint8_t block[24];
        // The block is the start of an address. A refused record gives a block whose family is
        // zero, which is how a caller can tell that there is no address.
        MissionCliGetReconnectBlock(block);
        IoAddress address{};
        memcpy(&address, block, sizeof(block));
        EXPECT_EQ(address.family != 0, c.valid);
    }
    const District other{mission, 3, 4, 6};
    // Puts back a good record and a clock at its age, so that the last field of the district, 6
    // against 5, is the one reason left for a mismatch.
    m_host.files[MISSION_RECONNECT_FILE_ID] = written;
    SetMinutes(base);
    EXPECT_FALSE(MissionCliReconnectMatches(&other));
    MissionCliForgetReconnect();
    EXPECT_FALSE(MissionCliReconnect());
}

// The record holds a game server's credentials: the program keeps it in the
// user's own data folder, readable by the user alone, never in the archive.
TEST_F(MissionCliTest, ProgramKeepsTheRecordPrivateInTheUserDataFolder) {
    // mkdtemp replaces the six X characters in place, so afterwards the string holds the name of
    // the new folder.
    std::string pattern = (std::filesystem::temp_directory_path() / "vhreconXXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const std::filesystem::path folder = pattern;
    const std::filesystem::path file = folder / "Reconnect.dat";
    OsResetUserDataDir();
    // Widens byte by byte, which is right for plain ASCII paths.
    const std::u16string wide(pattern.begin(), pattern.end());
    OsSetUserDataDir(wide.c_str());
    // From here the record goes to disk instead of the host's file map, so this has to come before
    // the drop that writes it.
    m_host.UseProgramFiles();

    const District home = DropAfterUpkeep();
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::file_size(file), 73u);
    // Compares for equality, so exactly 0600 passes and any group or other bit fails.
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_TRUE(MissionCliReconnectMatches(&home));
    MissionCliForgetReconnect();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_FALSE(MissionCliReconnectMatches(&home));

    // The folder setting is cleared before the folder is removed, so that later tests do not point
    // at a missing one.
    OsResetUserDataDir();
    std::filesystem::remove_all(folder);
}

// Three visits to the same map: one without the upkeep message, one with it that ends normally,
// and one marked as PvP before the upkeep message comes.
TEST_F(MissionCliTest, RecordFollowsTheUpkeepAndTheCloseReason) {
    const uint32_t mission = MissionCliTestFindMission(true);
    EnterGameMap(mission);
    Closed(GC_GAME_ERROR_CLOSED);
    EXPECT_EQ(m_host.files.count(MISSION_RECONNECT_FILE_ID), 0u) << "no upkeep, no record";
    EnterGameMap(mission);
    Recv(398, {});
    Closed(GC_GAME_ERROR_DISCONNECTED);
    EXPECT_EQ(m_host.files.count(MISSION_RECONNECT_FILE_ID), 0u) << "a normal end deletes it";
    // The normal end must also stop the upkeep timer, which would otherwise still be pending after
    // the connection is gone.
    EXPECT_TRUE(m_host.timers.empty());
    EnterGameMap(mission);
    Recv(393, {});
    Recv(398, {});
    EXPECT_EQ(m_host.files.count(MISSION_RECONNECT_FILE_ID), 0u) << "a PvP instance keeps none";
}

TEST_F(MissionCliTest, RedirectWhileConnectingIsQueuedAndTheLastOneWins) {
    const uint32_t mission = MissionCliTestFindMission(false);
    MissionCliTravel(0);
    MapConnected(0, mission);
    m_host.Take();
    // The third value is a signed byte, so 0xfe reaches the host as territory -2. The territory is
    // set at once for both redirects, while the connects have to wait.
    Recv(421, {std::string(24, '\x01'), 101u, 0xfeu, mission, 0u, 7u});
    Recv(421, {std::string(24, '\x02'), 102u, 3u, mission, 0u, 8u});
    EXPECT_EQ(Trace(), (std::vector<std::string>{"setTerritory -2", "setTerritory 3"}));
    GameConnected(0);
    const std::vector<std::string> trace = Trace();
    // The first, third and last lines are pinned; what comes between is left open, so the check is
    // for a minimum length.
    ASSERT_GE(trace.size(), 5u);
    EXPECT_EQ(trace[0], "guild clear");
    EXPECT_EQ(trace[2], "ui 0x111 {" + std::to_string(mission) + ", 0, 1}");
    // Each 33686018 is 0x02020202, the second redirect's 24 address bytes read as six words. With
    // 102 and 8 from the same message, this proves that nothing of the first redirect is left.
    EXPECT_EQ(trace.back(), "gameConnect 102 " + std::to_string(mission) +
                                " 33686018,33686018,33686018,33686018,33686018,33686018 8 77 0");
    EXPECT_TRUE(MissionCliIsTravelling()) << "the queued connect runs";
    // The connection just made is replaced: its instance is left, so the
    // queued connect's own result finds the client unconnected.
    EXPECT_FALSE(MissionCliIsConnected());
    GameConnected(0);
    EXPECT_TRUE(MissionCliIsConnected());
}

TEST_F(MissionCliTest, ServerValuesOutOfRangeAreRefused) {
    CLogCapture log;
    const uint32_t mission = MissionCliTestFindMission(false);
    // MISSIONS is itself the first value out of range, so this tests the edge of the check.
    Recv(409, {9u, MISSIONS, 0u, 4u, 2u, 0u});
    Recv(420, {9u, mission, 2u, 4u, 2u, 0u, 0x1234u, MissionCliTestFloats(0.0f, 0.0f), 0u, 0u, 0u,
               std::u16string(u"X"), std::string(8, '\0')});
    Recv(405, {0u, MissionCliTestFloats(0.0f, 0.0f), 0u, 0u, 0u, std::string(8, '\0')});
    Recv(421, {std::string(24, '\x01'), 1u, 0u, MISSIONS, 0u, 0u});
    // Here the game type is out of range while the mission is good; the call reports the refusal
    // by returning false.
    EXPECT_FALSE(MissionCliRedirect(MISSION_GAME_TYPES, mission, -3, 0, -1));
    EXPECT_EQ(MissionCliGetMissionId(), MISSIONS);
    EXPECT_EQ(MissionCliGetPlayerId(), 0u);
    EXPECT_EQ(Trace(), std::vector<std::string>{}) << "nothing reached the outside";
    // Five refused inputs, one log line for each.
    EXPECT_EQ(log.Drain().size(), 5u);
    // A second successful game connect while connected keeps the flag once.
    EnterGameMap(mission);
    GameConnected(0);
    EXPECT_TRUE(MissionCliIsConnected());
    // One line for both steps together, so the ordinary entry logs nothing and the repeated
    // connect is what is reported.
    EXPECT_EQ(log.Drain().size(), 1u);
}

TEST_F(MissionCliTest, PlayerFlagsAndPathCheck) {
    // Set directly, without a travel, so that the trace starts empty.
    Context()->playerFlags = PLAYER_FLAG_CONNECTED | PLAYER_FLAG_OBSERVER;
    m_host.pathDataInSync = false;
    CLogCapture log;
    Recv(366, {0x7u});
    // The message replaces the flags it carries instead of adding to them: 7 gives 0x1f, and the
    // later 2 clears 0x01 and 0x08 again, which leaves 0x16.
    EXPECT_EQ(Context()->playerFlags, 0x1fu);
    EXPECT_TRUE(MissionCliIsGameMaster());
    EXPECT_TRUE(MissionCliIsPrivileged());
    // With the path data out of step the client switches to server positions and logs a line. When
    // the data agree, as below, the interface message is the whole trace.
    EXPECT_EQ(Trace(), (std::vector<std::string>{"useServerPositions", "ui 0x8c"}));
    EXPECT_EQ(log.Drain().size(), 1u);
    m_host.pathDataInSync = true;
    Recv(366, {0x2u});
    EXPECT_EQ(Context()->playerFlags, 0x16u);
    EXPECT_EQ(Trace(), std::vector<std::string>{"ui 0x8c"});
}

// The first message comes without the observer value and sets the own mission as well as the
// current one. The load comes with it and moves the current mission and map alone.
TEST_F(MissionCliTest, ObserverLoadKeepsTheOwnMission) {
    const uint32_t own = MissionCliTestFindMission(false);
    Describe(own, MISSION_MAP_OUTPOST);
    const uint32_t watched = own + 1;
    Load(watched, MISSION_MAP_GAME, 1);
    EXPECT_EQ(MissionCliGetMissionId(), watched);
    EXPECT_EQ(MissionCliGetMap(), MISSION_MAP_GAME);
    EXPECT_EQ(MissionCliGetOwnMissionId(), own);
    EXPECT_TRUE(MissionCliIsObserver());
    MissionCliInstanceReset(Context());
    EXPECT_EQ(MissionCliGetPlayerId(), 9u) << "the instance reset keeps the player id";
    EXPECT_FALSE(MissionCliIsObserver());
}

TEST_F(MissionCliTest, RequestsRetryCancelAndRedirectOnResult20) {
    const District target{5, 1, 2, 3};
    MissionCliSetCharacterName(u"Orm");
    MissionCliTravelTo(5, &target);
    MissionCliRetryTravel();
    std::vector<std::string> trace = Trace();
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0], trace[1]) << "the retry repeats the request";
    EXPECT_EQ(trace[0], "mapConnect 5 0 0 -3 \"Orm\" 0,0,0,0 5,1,2,3 -1");
    // Result 20 makes the client ask again by itself, now with an empty target in place of
    // district 5,1,2,3.
    MapConnected(20, 0);
    EXPECT_EQ(Trace(), std::vector<std::string>{"mapConnect 1 0 0 -3 \"Orm\" 0,0,0,0 0,0,0,0 -1"});
    MapConnected(20, 0, 9);
    trace = Trace();
    ASSERT_EQ(trace.size(), 1u) << "a redirect to mission 0 is not retried again";
    // A prefix check: the message and its error are fixed, the remaining words are left open.
    EXPECT_EQ(trace[0].rfind("ui 0x112 {20, ", 0), 0u);
    MissionCliTravel(1);
    MissionCliCancelTravel();
    // The second cancel must do nothing, which is why the trace holds a single "cancel 15".
    MissionCliCancelTravel();
    EXPECT_EQ(Trace(), (std::vector<std::string>{"mapConnectDefault", "cancel 15"}));
    // The answer to a cancelled request ends the travel without any message to the interface.
    MapConnected(GC_TRANS_ERROR_CANCELLED, 0);
    EXPECT_FALSE(MissionCliIsTravelling());
    EXPECT_EQ(Trace(), std::vector<std::string>{});
}

TEST_F(MissionCliTest, StopResetsAConnectedClientAndForgetsTheRecord) {
    EnterGameMap(MissionCliTestFindMission(true));
    Trace();
    MissionCliStop();
    // The order is part of the check: the notice handler goes first, so no notice can arrive
    // during the resets, and the record's file is deleted last.
    EXPECT_EQ(Trace(), (std::vector<std::string>{"unregisterPost", "reset manifest",
                                                 "reset account", "reset cinematic", "reset comm",
                                                 "reset party", "reset char", "reset item",
                                                 "reset guild", "reset trade", "delete 11"}));
    EXPECT_FALSE(MissionCliIsConnected());
    // Started again so that the stop in TearDown has a running client to end.
    MissionCliStart();
    m_host.Take();
}

// An unjoined step is skipped; a joined one runs in its place.
TEST_F(MissionCliTest, ResetRegistrySkipsUnjoinedSteps) {
    MissionCliJoinReset(MISSION_RESET_COMM, nullptr);
    // This takes the place of the host's recording step, so "reset trade" is no longer logged.
    // Nine steps less comm and trade give the seven lines counted below.
    MissionCliJoinReset(MISSION_RESET_TRADE, [] { MissionCliGetContext()->m_instanceValue = 99; });
    Context()->playerFlags = PLAYER_FLAG_CONNECTED;
    MissionCliGameReset();
    // The instance reset would have cleared a value set before it, so finding 99 proves the order.
    EXPECT_EQ(Context()->m_instanceValue, 99u) << "trade ran after the instance reset";
    const std::vector<std::string> trace = Trace();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "reset comm"), 0);
    EXPECT_EQ(trace.size(), 7u);
}

}  // namespace

namespace {

// Receive 390 destroys the instance's objects in the order they came; the
// instance reset leaves them.
TEST_F(MissionCliTest, InstanceObjectsEndWithMessage390) {
    // Destroy frees the object, so the client owns it once added and the test must not touch it
    // again. The log pointer outlives the objects because the vector is declared before they are
    // made.
    struct CObject final : CMissionCliInstanceObject {
        CObject(std::vector<int>* log, int id) : m_log(log), m_id(id) {}
        void Destroy() override {
            m_log->push_back(m_id);
            delete this;
        }
        std::vector<int>* m_log;
        int m_id;
    };
    std::vector<int> destroyed;
    MissionCliInstanceObjectAdd(new CObject(&destroyed, 1));
    MissionCliInstanceObjectAdd(new CObject(&destroyed, 2));
    MissionCliInstanceReset(Context());
    EXPECT_TRUE(destroyed.empty());
    Recv(390, {});
    EXPECT_EQ(destroyed, (std::vector<int>{1, 2}));
    // The list must be empty after the first message; an object still in it would be destroyed
    // twice.
    Recv(390, {});
    EXPECT_EQ(destroyed.size(), 2u);
}

}  // namespace

// The interface's connection calls: a mission, a district and the return
// reach the network client as map connects; an out-of-range mission is
// refused with a line; in a game the travel messages go to the game server.
TEST_F(MissionCliTest, InterfaceConnectCallsAndTravelMessages) {
    const uint32_t mission = MissionCliTestFindMission(true);
    ASSERT_LT(mission, MISSIONS);
    const District district{mission, 1, 2, 6};
    MissionCliConnectMission(MissionCliGetConnectFlags(mission, true), mission, 2, 3, 4);
    MissionCliConnectDistrict(MISSION_CONNECT_DISTRICT, &district);
    MissionCliConnectReturn(0);
    MissionCliRetryConnect();
    // Started after the valid calls, so the line found can come from the refused mission alone.
    CLogCapture log;
    EXPECT_FALSE(MissionCliConnectMission(0, MISSIONS + 1, 0, 0, 0));
    EXPECT_TRUE(log.Contains(u"out of range"));
    // These go out on the game connection, so Trace lists them after the map connects.
    MissionCliSendTravelDistrict(&district, 1);
    MissionCliSendTravelMission(mission, -3, 2, 0x104, 1);
    MissionCliSendTravelReturn(0);
    std::string text;
    for (const std::string& line : Trace())
        text += line + "\n";
    GoldenCompare(GoldenPath("tests/Vh/Mission/Cli/Golden", "InterfaceConnect"), text);
}

namespace {

// The create request of character creation: the name cut to 19 characters
// and its terminator, the appearance word and a zero as the eight bytes the
// message carries, the mode word.
TEST_F(MissionCliTest, CreateCharacterRequestCutsTheName) {
    // The name has 23 letters, so the last four, t to w, are lost.
    MissionCliSendCreateCharacter(u"Abcdefghijklmnopqrstuvw", 0x04030201, 6);
    const std::vector<NetPeerMsg> sent = m_conn.Sent();
    ASSERT_EQ(sent.size(), 1u);
    // The appearance word is little-endian, so 0x04030201 becomes the bytes 1, 2, 3, 4. The length
    // 8 is given explicitly because the string would otherwise end at the first zero byte.
    const NetPeerValues expected = {std::u16string(u"Abcdefghijklmnopqrs"),
                                    std::string("\x01\x02\x03\x04\0\0\0\0", 8), 6u};
    EXPECT_EQ(sent[0], (NetPeerMsg{139, expected})) << NetPeerDescribe(sent[0]);
}

}  // namespace
