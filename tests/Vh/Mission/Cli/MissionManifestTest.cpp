// Mission file manifests against the recording host (download layer,
// archive files), the scripted peer's game connection, the recording agent
// view (composite manifests) and the recording interface: the decoder's
// cases, a game map's manifest with its skill preload and 136, the order in
// which manifests of the four types give way, the background requests
// (415 -> 147 ... 146), the cache file's bytes across restarts with the
// one-day rule, refused server values, the game reset and the languages.
#include "Vh/Mission/Cli/MissionManifest.h"

#include "Vh/Mission/Cli/MissionCliContext.h"

#include "Base/Rtl/Exe/File.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Vh/Const/ConstSkill.h"
#include "Vh/Net/Cli/GcApi.h"
#include "tests/TestUtil/AgentView/AvCallLog.h"
#include "tests/TestUtil/Event/NoticePoster.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/Golden.h"
#include "tests/TestUtil/Hex.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Mission/ManifestBytes.h"
#include "tests/TestUtil/Mission/MissionHostFake.h"
#include "tests/Vh/Char/CharMsgTestUtil.h"

#include "tests/Vh/Mission/Cli/MissionCliTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

constexpr uint64_t MANIFEST_START_TIME = TIME_2001 + 1000 * TIME_FILETIME_PER_MINUTE;

std::string Ids(const std::vector<uint32_t>& ids) {
    std::string out;
    for (uint32_t id : ids)
        out += (out.empty() ? "" : ",") + std::to_string(id);
    return out;
}

// ---------------------------------------------------------------------------
// The decoder

TEST(MissionManifestDecode, CasesOfTheWireForm) {
    const std::string sample("\x04\x00\x64\x00\x00\x00\x00\xfd\xfe\x01\x00\xff\x10\x00\x00\x00",
                             16);
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<uint32_t> ids;
        const char* broken;  // null: well formed
    } cases[] = {
        {"every delta form", sample, {100, 101, 355, 611, 627}, nullptr},
        {"six bytes: the first id only", std::string("\x09\x00\x07\x00\x00\x00", 6), {7}, nullptr},
        {"nothing", "", {}, nullptr},
        {"a hint of 0 is an empty list",
         std::string("\x00\x00\x07\x00\x00\x00\x00", 7),
         {},
         nullptr},
        {"one byte", "\x01", {}, "bytes >= sizeof(word)"},
        {"no room for the first id",
         std::string("\x01\x00\x07\x00\x00", 5),
         {},
         "ptr + sizeof(dword) <= term"},
        {"a cut u16 delta", sample.substr(0, 10), {100, 101, 355}, "ptr + sizeof(word) <= term"},
        {"a cut u32 delta",
         sample.substr(0, 15),
         {100, 101, 355, 611},
         "ptr + sizeof(dword) <= term"},
        {"a first id of 0", std::string("\x01\x00\x00\x00\x00\x00", 6), {}, "file id out of range"},
        {"a step past the last file id",
         ManifestBytes({FILE_ID_MAX - 1, FILE_ID_MAX}),
         {FILE_ID_MAX - 1},
         "file id out of range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TArray<uint32_t> ids;
        const char* broken = MissionManifestDecode(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                                                   uint32_t(c.bytes.size()), &ids);
        EXPECT_STREQ(broken, c.broken);
        EXPECT_EQ(std::vector<uint32_t>(ids.begin(), ids.end()), c.ids);
    }
}

TEST(MissionManifestDecode, EveryDeltaBoundaryRoundTrips) {
    std::vector<uint32_t> ids{1};
    for (uint32_t delta : {1u, 254u, 255u, 65790u, 65791u, 0u, 70000000u, 0u - 5u})
        ids.push_back(ids.back() + delta);
    const std::string bytes = ManifestBytes(ids, 3);
    TArray<uint32_t> out;
    EXPECT_EQ(MissionManifestDecode(reinterpret_cast<const uint8_t*>(bytes.data()),
                                    uint32_t(bytes.size()), &out),
              nullptr);
    EXPECT_EQ(std::vector<uint32_t>(out.begin(), out.end()), ids) << "the hint is only a hint";
}

// ---------------------------------------------------------------------------
// The mission client's manifests

class MissionManifestTest : public ::testing::Test {
protected:
    void SetUp() override {
        GameMsgRegisterOnce();
        MissionCliInstall();
        FrameBroadcastRegister(TraceUi, this);
        Start();
    }
    void TearDown() override {
        Stop();
        FrameBroadcastUnregister(TraceUi, this);
        MissionCliUninstall();
    }
    // A property context (the client's life) on the context clock at `now`.
    void Start(uint64_t now = MANIFEST_START_TIME) {
        m_props = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(m_props);
        TimeUseContextClock(true);
        TimeStart(now, 5000);
        m_conn.Open(GameMsgPeerTables());
        MissionCliStart();
        m_host.Take();
    }
    void Stop() {
        MissionCliStop();
        m_conn.Close();
        TimeUseContextClock(false);
        PropContextSet(nullptr);
        PropContextDestroy(m_props);
    }
    void Restart(uint64_t now) {
        Stop();
        Start(now);
    }

    static void TraceUi(void* user, uint32_t msgId, uintptr_t p1, uintptr_t) {
        if (msgId != FRAME_MSG_GAME + MISSION_UI_PRELOAD)
            return;
        const auto* preload = reinterpret_cast<const MissionCliPreload*>(p1);
        static_cast<MissionManifestTest*>(user)->m_host.Log(
            "ui preload " +
            Ids(std::vector<uint32_t>(preload->files, preload->files + preload->count)));
    }
    // The host's trace, then the client's sends (146 as its mask's bits).
    Lines Trace() {
        for (const NetPeerMsg& msg : m_conn.Sent()) {
            if (msg.id != 146) {
                m_host.Log("send " + NetPeerDescribe(msg));
                continue;
            }
            std::vector<uint32_t> bits;
            const std::string& mask = msg.values.at(0).bytes;
            for (uint32_t bit = 0; bit < 8 * mask.size(); ++bit)
                if (uint8_t(mask[bit / 8]) & (1u << (bit % 8)))
                    bits.push_back(bit);
            m_host.Log("send 146 mask " + Ids(bits));
        }
        return m_host.Take();
    }
    // Only the sends of the trace.
    Lines Sends() {
        Lines sends;
        for (std::string& line : Trace())
            if (line.rfind("send", 0) == 0)
                sends.push_back(std::move(line));
        return sends;
    }
    void Recv(uint32_t id, const NetPeerValues& values) {
        ASSERT_EQ(m_conn.Deliver(id, values), 1u) << "message " << id;
    }
    // Connected (the skill files are known) and in a mission's map.
    void Enter(uint32_t map, uint32_t observer = 0) {
        if (!MissionCliIsConnected()) {
            GcGameConnectResult r{};
            NoticePost(m_host.post, GC_NET_GAME_CONNECT, &r, sizeof(r));
        }
        m_mission = MissionCliTestFindMission(map == MISSION_MAP_GAME);
        Recv(409, {9u, m_mission, map, 4u, 2u, observer});
        m_conn.Sent();
        m_host.Take();
    }
    // A phase's bytes in 406 messages of at most 1024 bytes.
    void Phase(uint32_t phase, const std::string& bytes) {
        Recv(408, {phase});
        for (size_t at = 0; at < bytes.size(); at += 1024)
            Recv(406, {bytes.substr(at, 1024)});
    }
    void Manifest(uint32_t type, uint32_t mission, uint32_t value,
                  const std::vector<uint32_t>& files,
                  const std::vector<uint32_t>& composites = {}) {
        Phase(0, ManifestBytes(files));
        if (!composites.empty())
            Phase(1, ManifestBytes(composites));
        Recv(407, {type, mission, value});
    }
    // The first skill files (non-zero icons of the first skills).
    static std::vector<uint32_t> SkillFiles(unsigned count) {
        std::vector<uint32_t> files;
        for (uint32_t skill = 0; skill < SKILLS && files.size() < count; ++skill)
            if (const uint32_t icon = ConstSkillGetData(skill)->iconFileId)
                if (files.empty() || icon > files.back())
                    files.push_back(icon);
        return files;
    }
    // The cache file's bytes: its size, then the rows of 16 bytes that are
    // not all zero.
    std::string CacheDump() {
        const std::string& file = m_host.files[MANIFEST_CACHE_FILE_ID];
        std::ostringstream out;
        out << file.size() << " bytes\n";
        for (size_t at = 0; at < file.size(); at += 16) {
            const std::string row = file.substr(at, 16);
            if (row.find_first_not_of('\0') == std::string::npos)
                continue;
            out << std::hex << at << std::dec << ": "
                << Hex(reinterpret_cast<const uint8_t*>(row.data()), row.size()) << "\n";
        }
        return out.str();
    }
    static MissionCliContext* Context() {
        return MissionCliGetContext();
    }

    PropContext* m_props = nullptr;
    CMissionHostFake m_host;
    CAvCallLog m_av;
    CGameConn m_conn;
    CLogCapture m_log;
    uint32_t m_mission = MISSIONS;
};

// A game map's manifest: the files and the composites' files are fetched as
// one request; the skill files among them are preloaded and the map's
// manifest recorded once the downloads end, then 136 goes out.
TEST_F(MissionManifestTest, GameMapManifestPreloadsSkillFilesAndAnswers136) {
    Enter(MISSION_MAP_GAME);
    const std::vector<uint32_t> skills = SkillFiles(2);
    ASSERT_EQ(skills.size(), 2u);
    const uint32_t plain = skills[1] + 1000000;
    ASSERT_FALSE(Context()->m_skillFileIds->ids.Contains(plain));
    m_av.compositeFiles[77] = {plain + 1, skills[0]};
    Manifest(0, m_mission, 0x55, {skills[0], skills[1], plain}, {77});
    EXPECT_EQ(Trace(),
              (Lines{"download 3 " + Ids({skills[0], skills[1], plain, plain + 1, skills[0]}),
                     "downloadAddCallback 1"}));
    m_host.EndDownloads();
    EXPECT_EQ(Trace(), (Lines{"write 5", "ui preload " + Ids({skills[0], skills[1], skills[0]}),
                              "send msg 136 { }"}));
    EXPECT_EQ(Context()->download.type, MANIFEST_TYPES);
    EXPECT_EQ(Context()->m_cache->values[m_mission], 0x55u);

    // On an outpost the first type adds every composite's files, preloads
    // nothing and records nothing; 136 is sent all the same.
    Enter(MISSION_MAP_OUTPOST);
    m_av.allCompositeFiles = {plain + 2};
    Manifest(0, m_mission, 1, {plain});
    m_host.EndDownloads();
    EXPECT_EQ(Trace(), (Lines{"download 3 " + Ids({plain, plain + 2}), "downloadAddCallback 1",
                              "send msg 136 { }"}));
}

// Orders: 3 (types 0 and 2), 2 (type 1), 1 (type 3, low priority). A higher
// order cancels the fetch in progress (only the mission client's requests:
// the host's cancel is the owner's), a lower one is dropped, an equal one
// replaces it after its end callback is removed; a type-2 fetch, which has no
// end callback, holds nothing back once its files are asked for.
TEST_F(MissionManifestTest, ManifestsGiveWayByTheirTypesOrder) {
    Enter(MISSION_MAP_OUTPOST);
    Manifest(3, 1, 1, {500});
    EXPECT_EQ(Trace(), (Lines{"download 9 500", "downloadAddCallback 0"}));
    Manifest(1, 2, 1, {600});
    EXPECT_EQ(Trace(), (Lines{"downloadRemoveCallback", "downloadCancel", "download 17 600",
                              "downloadAddCallback 1"}));
    Manifest(3, 1, 1, {500});
    EXPECT_EQ(Trace(), Lines{}) << "a background manifest during a higher one is dropped";
    Manifest(0, 3, 1, {700});
    EXPECT_EQ(Trace(), (Lines{"downloadRemoveCallback", "downloadCancel", "download 3 700",
                              "downloadAddCallback 1"}));
    Manifest(2, 4, 1, {800});
    EXPECT_EQ(Trace(), (Lines{"downloadRemoveCallback", "download 1 800"}))
        << "an equal order replaces without cancelling";
    EXPECT_TRUE(m_host.downloadCallbacks.empty()) << "the replaced end callback is gone";
    Manifest(3, 6, 1, {850});
    EXPECT_EQ(Trace(), (Lines{"download 9 850", "downloadAddCallback 0"}))
        << "nothing waits for a type-2 fetch, so it holds no later manifest back";
    Manifest(0, 5, 1, {900});
    EXPECT_EQ(Trace(), (Lines{"downloadRemoveCallback", "downloadCancel", "download 3 900",
                              "downloadAddCallback 1"}));
    m_host.EndDownloads();
    EXPECT_EQ(Trace(), (Lines{"send msg 136 { }"}));
    m_host.loadingScreen = true;
    Manifest(3, 1, 1, {500});
    EXPECT_EQ(Trace(), Lines{}) << "no background manifest while the loading screen tracks";
    EXPECT_EQ(m_log.Drain().size(), 0u);
}

// 415 records the missions whose values the cache holds and queues the
// others (each once); every background manifest's end asks for the next,
// and the mission mask follows the last.
TEST_F(MissionManifestTest, MissionValuesAreFetchedOneMissionAtATime) {
    Enter(MISSION_MAP_OUTPOST);
    Recv(415, {4u, 3u, 0u, 7u, 44u, 9u, 45u, 7u, 44u});
    EXPECT_EQ(Trace(), (Lines{"write 5", "send msg 147 { 7 }"}));
    Manifest(3, 7, 44, {1000});
    m_host.EndDownloads();
    EXPECT_EQ(Trace(),
              (Lines{"download 9 1000", "downloadAddCallback 0", "write 5", "send msg 147 { 9 }"}));
    Manifest(3, 9, 45, {1001});
    m_host.EndDownloads();
    EXPECT_EQ(Trace(), (Lines{"download 9 1001", "downloadAddCallback 0", "write 5",
                              "send 146 mask 3,7,9"}));
    Recv(415, {2u, 7u, 44u, 9u, 45u});
    EXPECT_EQ(Trace(), (Lines{"send 146 mask 3,7,9"})) << "nothing changed: nothing written";

    // 398 on an outpost asks for the next manifest; an observer does not.
    Recv(398, {});
    EXPECT_EQ(Sends(), (Lines{"send 146 mask 3,7,9"}));
    Enter(MISSION_MAP_OUTPOST, 1);
    Recv(398, {});
    EXPECT_EQ(Sends(), Lines{});
}

// The cache file across restarts: values survive every restart; the mask
// survives one within a day of the save. A file never saved with a time
// (the first session's) is a day old at once.
TEST_F(MissionManifestTest, CacheBytesAcrossRestartsAndTheOneDayRule) {
    Enter(MISSION_MAP_OUTPOST);
    Recv(415, {2u, 3u, 0u, 700u, 0x12345678u});
    Manifest(3, 700, 0x12345678, {10});
    m_host.EndDownloads();
    EXPECT_EQ(Sends(), (Lines{"send msg 147 { 700 }", "send 146 mask 3,700"}));
    std::string golden = "-- first session\n" + CacheDump();

    Restart(MANIFEST_START_TIME);
    Enter(MISSION_MAP_OUTPOST);
    Recv(398, {});
    EXPECT_EQ(Sends(), (Lines{"send 146 mask "})) << "saved at time 0: the mask is old";
    Recv(415, {2u, 3u, 0u, 700u, 0x12345678u});
    EXPECT_EQ(Trace(), (Lines{"write 5", "send 146 mask 3,700"})) << "the values are kept";
    golden += "-- second session\n" + CacheDump();
    GoldenCompare(GoldenPath("tests/Vh/Mission/Cli/Golden", "ManifestCache"), golden);

    struct Case {
        const char* name;
        uint64_t now;
        const char* mask;
    } cases[] = {
        {"exactly a day later", MANIFEST_START_TIME + MANIFEST_CACHE_MAX_AGE, "3,700"},
        {"a day and 100 ns later", MANIFEST_START_TIME + MANIFEST_CACHE_MAX_AGE + 1, ""},
        {"earlier than saved", MANIFEST_START_TIME - 1, ""},
    };
    const std::string saved = m_host.files[MANIFEST_CACHE_FILE_ID];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stop();
        m_host.files[MANIFEST_CACHE_FILE_ID] = saved;
        Start(c.now);
        Enter(MISSION_MAP_OUTPOST);
        Recv(398, {});
        EXPECT_EQ(Sends(), Lines{std::string("send 146 mask ") + c.mask});
    }
}

TEST_F(MissionManifestTest, MissingDamagedOrForeignCacheIsEmptySilently) {
    Enter(MISSION_MAP_OUTPOST);
    Recv(415, {1u, 3u, 5u});
    Manifest(3, 3, 5, {1000});
    m_host.EndDownloads();
    const std::string good = m_host.files[MANIFEST_CACHE_FILE_ID];
    ASSERT_GT(good.size(), 3600u);
    std::string foreign = good;
    foreign[4] = 3;  // another container type
    std::string wrongCount = good;
    wrongCount[5 + 8 + 8] = 0x74;  // the header's mission count
    const std::string cases[] = {"", good.substr(0, 200), foreign, wrongCount,
                                 good.substr(0, good.size() - 4)};
    for (const std::string& file : cases) {
        SCOPED_TRACE(file.size());
        Stop();
        m_host.files[MANIFEST_CACHE_FILE_ID] = file;
        Start(MANIFEST_START_TIME);
        m_log.Drain();
        Enter(MISSION_MAP_OUTPOST);
        Recv(415, {1u, 3u, 5u});
        EXPECT_EQ(Trace(), (Lines{"write 5", "send msg 147 { 3 }"})) << "the value is unknown";
        EXPECT_EQ(m_log.Drain().size(), 0u);
    }
}

// Every refused manifest message costs one log line and the manifest being
// received; a good manifest after it goes through.
TEST_F(MissionManifestTest, BadServerValuesDropTheManifestWithOneLine) {
    struct Case {
        const char* name;
        std::function<void()> send;
    } cases[] = {
        {"phase 2", [this] { Recv(408, {2u}); }},
        {"data outside a phase", [this] { Recv(406, {std::string("ab")}); }},
        {"type 4", [this] { Manifest(4, 1, 1, {10}); }},
        {"mission 883", [this] { Manifest(0, MISSIONS, 1, {10}); }},
        {"no instance",
         [this] {
             MissionCliInstanceReset(Context());
             Manifest(0, 1, 1, {10});
             Enter(MISSION_MAP_OUTPOST);
         }},
        {"one byte",
         [this] {
             Phase(0, "\x01");
             Recv(407, {1u, 1u, 1u});
         }},
        {"a cut delta",
         [this] {
             Phase(0, ManifestBytes({10, 100000}).substr(0, 8));
             Recv(407, {1u, 1u, 1u});
         }},
        {"a phase too large",
         [this] {
             Phase(0, std::string(MANIFEST_PHASE_MAX_BYTES + 1024, '\x01'));
             Recv(406, {std::string("ab")});
             Recv(407, {1u, 1u, 1u});
         }},
        {"mission 883 among values",
         [this] {
             Recv(415, {2u, 3u, 1u, MISSIONS, 1u});
         }},
    };
    Enter(MISSION_MAP_OUTPOST);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.send();
        EXPECT_EQ(m_log.Drain().size(), 1u);
        EXPECT_EQ(Trace(), Lines{}) << "nothing fetched, sent or written";
        EXPECT_EQ(Context()->download.phase, MANIFEST_PHASE_NONE);
        Manifest(1, 1, 1, {10});
        EXPECT_EQ(Trace(), (Lines{"download 17 10", "downloadAddCallback 1"}));
        m_host.EndDownloads();
        m_host.Take();
    }
}

// The game reset gives up the fetch in progress, saves a changed cache (here
// one read a day late) and leaves the cache to be read again.
TEST_F(MissionManifestTest, GameResetAbandonsTheFetchAndSavesTheCache) {
    MissionCliManifestCache old{};
    old.values[3] = 5;
    TArray<uint8_t> bytes;
    MissionManifestCacheWrite(old, &bytes);
    m_host.files[MANIFEST_CACHE_FILE_ID].assign(reinterpret_cast<const char*>(bytes.Ptr()),
                                                bytes.Count());
    Enter(MISSION_MAP_OUTPOST);
    Manifest(3, 1, 1, {10});
    Recv(398, {});
    Trace();
    const uint32_t reason = 7;
    NoticePost(m_host.post, GC_NET_GAME_CLOSED, &reason, sizeof(reason));
    Lines trace = Trace();
    trace.erase(std::remove_if(trace.begin(), trace.end(),
                               [](const std::string& line) {
                                   return line.rfind("download", 0) && line != "write 5";
                               }),
                trace.end());
    EXPECT_EQ(trace, (Lines{"downloadRemoveCallback", "downloadCancel", "write 5"}));
    MissionCliManifestCache saved{};
    const std::string& file = m_host.files[MANIFEST_CACHE_FILE_ID];
    ASSERT_TRUE(MissionManifestCacheRead(reinterpret_cast<const uint8_t*>(file.data()),
                                         uint32_t(file.size()), &saved));
    EXPECT_EQ(saved.values[3], 5u);
    EXPECT_EQ(saved.savedTime, MANIFEST_START_TIME);
    EXPECT_EQ(Context()->download.type, MANIFEST_TYPES);
    EXPECT_EQ(Context()->m_cache->flags, MANIFEST_CACHE_CHANGED) << "to be read again";
    EXPECT_EQ(Context()->m_cache->values[3], 0u);
}

TEST_F(MissionManifestTest, LanguagesAreSentAndMakeEveryManifestDue) {
    Enter(MISSION_MAP_OUTPOST);
    Recv(415, {1u, 3u, 0u});
    Trace();
    MissionCliSetTextLanguage(11);
    EXPECT_EQ(Trace(), Lines{});
    MissionCliSetTextLanguage(3);
    MissionCliSetAudioLanguage(10);
    EXPECT_EQ(Trace(), (Lines{"write 5", "write 5", "send msg 148 { 3 }", "send msg 149 { 10 }"}));
    Recv(398, {});
    EXPECT_EQ(Sends(), (Lines{"send 146 mask "}));
}

}  // namespace
