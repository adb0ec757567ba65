// The cinematic client fed through the scripted peer's session: a whole
// playback as a golden trace (camera frames in hex floats with easing and
// turn directions, a group trigger of 3, sounds, lines and a skip), then
// the cases the trace does not show: the camera's rules, the end teardown,
// the sounds' placement, the messages that need a script, replacement,
// reset and what a hostile server cannot make the client do.
#include "tests/Vh/Cinematic/Cli/CinematicCliTest.h"

#include "Base/Rtl/Exe/File.h"
#include "Engine/Agent/AgentContext.h"
#include "Vh/Cinematic/Cli/CinematicCliInt.h"
#include "Vh/Cinematic/Cli/CinematicCliScript.h"
#include "tests/TestUtil/Golden.h"

#include <cmath>
#include <sstream>

namespace {

uint32_t Deg16(int32_t degrees) {
    return uint32_t(uint16_t(int16_t(degrees)));
}
uint32_t Deg8(int32_t degrees) {
    return uint32_t(uint8_t(int8_t(degrees)));
}

// A script of one camera key, for the camera's rules.
std::string AngleScript(uint32_t distance, int32_t yaw, uint32_t fovDegrees) {
    return CCineScriptBuilder()
        .Add(23, 2, 0, {distance, Deg16(yaw), Deg8(-30), 0u})
        .Add(25, 2, 0, {fovDegrees, 0u})
        .String();
}

}  // namespace

TEST_F(CinematicCliTest, PlaybackTrace) {
    CCineScriptBuilder s(true);
    s.Position(2, 100, 200, 10)
        .Add(23, 1, 0, {500u, Deg16(170), Deg8(-30), 0u})
        .Add(23, 1, 1000,
             {300u, Deg16(-170), Deg8(-30), 0x09u})  // cubic, the shorter way through 180
        .Add(23, 1, 2000, {300u, Deg16(10), Deg8(-20), 0x12u})  // cube root, decreasing yaw
        .Add(25, 1, 0, {20u, 0u})
        .Add(25, 1, 1500, {60u, 0x08u})
        .Add(30, 1, 0, {2u, 0u})
        .Add(29, 1, 1000, {1u, 0x01u})
        .Add(14, 1, 500, {152357u, 80u})
        .Add(19, 1, 600, {1u, 7000u, 100u})
        .Add(37, 1, 700, {1u, 50u, 300u})
        .Add(90, 1, 800, {3u}, 5)
        .Add(34, 9, 100, {Coded(6001), 3u}, 5)
        .Add(10, 9, 0, {250u}, 5)
        .Add(41, 1, 900, {1u, Coded(6002), Coded(6003)})
        .Add(13, 1, 1200, {2u, 40u, 500u})
        .Add(86, 1, 1300, {50u, 80u, 3u});
    m_snd.typeVolume[3] = 0.6f;
    std::ostringstream trace;
    auto step = [&](const std::string& what) {
        trace << "== " << what << "\n";
        for (const std::string& line : Calls())
            trace << line << "\n";
    };
    SendScript(s.String());
    step("script");
    DefineCharacter(1, AGENT);
    Recv(259);
    step("begin");
    trace << Frame(0) << "\n";
    Recv(256, {1u});
    step("track 1");
    for (int i = 0; i < 14; ++i) {
        const std::string frame = Frame(0.25f);
        trace << frame << "\n";
        step("after frame");
    }
    m_snd.Fire(CINE_SOUND_KEY_NEXT_LINE);
    step("next line");
    Recv(254);
    trace << Frame(0.25f) << "\n";
    step("skip");
    EXPECT_FALSE(CinematicCliIsRunning());
    GoldenCompare(GoldenPath("tests/Vh/Cinematic/Cli/Golden", "PlaybackTrace"), trace.str());
}

TEST_F(CinematicCliTest, AngleKeysTurnTheShorterWayUnlessTold) {
    struct Case {
        const char* name;
        int32_t from;
        int32_t to;
        uint32_t interpolation;
        float halfway;  // yaw in degrees half way, within -180..540
    };
    const Case cases[] = {
        {"170 to -170 through 180", 170, -170, 0x1, 180},
        {"-170 to 170 through 180", -170, 170, 0x1, -180},
        {"10 to 50 increasing", 10, 50, 0x1, 30},
        {"10 to 50 told decreasing", 10, 50, 0x3, -150},
        {"50 to 10 told increasing", 50, 10, 0x5, 210},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SendScript(CCineScriptBuilder()
                       .Add(23, 0, 0, {100u, Deg16(c.from), 0u, 0u})
                       .Add(23, 0, 1000, {100u, Deg16(c.to), 0u, c.interpolation})
                       .String());
        Recv(259);
        Recv(256, {0u});
        CinematicCamera cam;
        Frame(0.5f, &cam);
        const float yaw =
            std::atan2(cam.position[1] - cam.lookAt[1], cam.position[0] - cam.lookAt[0]);
        const float want = c.halfway * CINE_PI / 180.0f;
        EXPECT_NEAR(std::remainder(yaw - want, CINE_TWO_PI), 0.0f, 1e-4f);
        CinematicCliReset();
    }
}

TEST_F(CinematicCliTest, FieldOfViewAndDistanceRules) {
    SendScript(AngleScript(0, 45, 20));
    Recv(259);
    Recv(256, {2u});
    Calls();
    CinematicCamera cam;
    Frame(0.1f, &cam);
    // 20 degrees lies outside what the camera shows: 75 degrees instead.
    EXPECT_EQ(cam.fov, CINE_FOV_DEFAULT);
    // Distance 0 is logged once and becomes 1.
    const float dx = cam.position[0] - cam.lookAt[0];
    const float dy = cam.position[1] - cam.lookAt[1];
    const float dz = cam.position[2] - cam.lookAt[2];
    EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 1.0f, 1e-3f);
    Frame(0.1f);
    const std::vector<std::string> log = LogLines();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].rfind("Cinematic Camera: mission=", 0), 0u) << log[0];

    CinematicCliReset();
    SendScript(AngleScript(200, 45, 60));
    Recv(259);
    Recv(256, {2u});
    Frame(0.1f, &cam);
    EXPECT_FLOAT_EQ(cam.fov, 60 * CINE_PI / 180);
}

// Track 0 schedules its events without pinning the camera; any other track
// pins it first (three keys); track 1 also restarts the script's clock.
TEST_F(CinematicCliTest, TracksPinTheCameraAndTrackOneRestartsTime) {
    SendScript(CCineScriptBuilder()
                   .Add(10, 0, 0, {5u})
                   .Add(10, 1, 1000, {6u})
                   .Add(10, 3, 0, {7u})
                   .String());
    Recv(259);
    uint32_t counts[4];
    Recv(256, {0u});
    CinematicCliGetQueueCounts(counts);
    EXPECT_EQ(std::vector<uint32_t>(counts, counts + 4), (std::vector<uint32_t>{0, 0, 0, 1}));
    Recv(256, {3u});
    CinematicCliGetQueueCounts(counts);
    EXPECT_EQ(std::vector<uint32_t>(counts, counts + 4), (std::vector<uint32_t>{1, 1, 1, 2}));
    Frame(5.0f);
    Calls();
    Recv(256, {1u});  // its action is due 1 s after the restart, not at once
    Frame(0.5f);
    EXPECT_EQ(UiLines(), std::vector<std::string>{"0x6f"});  // the camera read again
    Frame(0.5f);
    EXPECT_EQ(UiLines(), std::vector<std::string>{"0x7c 0x1.89374cp-8"});
    Recv(256, {4u});  // no such track
    CinematicCliGetQueueCounts(counts);
    EXPECT_EQ(std::vector<uint32_t>(counts, counts + 4), (std::vector<uint32_t>{0, 0, 0, 0}));
}

// The end marker waits for the pending actions; a skip does not.
TEST_F(CinematicCliTest, EndMarkerWaitsForActionsSkipEndsOnTheNextFrame) {
    const std::string script =
        CCineScriptBuilder().Add(10, 0, 2000, {5u}).Add(10, 0, 100000, {6u}).String();
    SendScript(script);
    Recv(259);
    Recv(256, {0u});
    Recv(261);
    Calls();
    CinematicCamera cam;
    Frame(1.0f, &cam);
    EXPECT_EQ(cam.flags, 0u);
    Frame(1.5f, &cam);
    EXPECT_EQ(cam.flags, 0u);
    EXPECT_TRUE(CinematicCliIsRunning());
    Recv(254);
    Frame(0.01f, &cam);
    EXPECT_EQ(cam.flags, CINE_CAMERA_ENDED);
    EXPECT_FALSE(CinematicCliIsRunning());
    const std::vector<std::string> calls = Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "ui 0x7a"), calls.end());
    EXPECT_EQ(calls.back(), "download resume");
}

// Teardown gives every character the script named its fade back, whatever
// its token, and undoes the playback's changes.
TEST_F(CinematicCliTest, TeardownRestoresEveryCharacter) {
    m_av.agents[21] = {{0, 0, 0}, 100};
    m_av.agents[22] = {{0, 0, 0}, 100};
    SendScript(CCineScriptBuilder().Add(13, 0, 0, {0u, 20u, 0u}).String());
    Recv(258, {1000u, 21u, Coded(1)});
    Recv(258, {7u, 22u, Coded(2)});
    Recv(259);
    Recv(256, {0u});
    Frame(0.1f);
    Calls();
    CinematicCliReset();
    const std::vector<std::string> calls = Calls();
    for (const char* want :
         {"av CineFade 21 1 0", "av CineFade 22 1 0", "snd TypeVolume 0 1", "map CinematicEnd",
          "av CinematicEnd", "snd Var 0x302fd00d 0", "snd Uncallback 0x9f04894d",
          "snd TypeScale 4 1 250", "download resume"})
        EXPECT_NE(std::find(calls.begin(), calls.end(), want), calls.end()) << want;
    // A reset ends the cinematic without telling the interface.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "ui 0x7a"), 0);
    EXPECT_EQ(PostProcGetParams().master.target, 0.0f);
}

TEST_F(CinematicCliTest, SoundsPlayFlatAtAPointOrAtACharacter) {
    m_av.agents[AGENT].position = {5, 6, 7};
    SendScript(CCineScriptBuilder()
                   .Position(3, 1, 2, 3)
                   .Add(14, 0, 0, {100u, 80u})
                   .Add(14, 0, 0, {0u, 80u})         // no file: nothing
                   .Add(15, 0, 0, {1u, 101u, 100u})  // at the character
                   .Add(15, 0, 0, {9u, 102u, 100u})  // unknown token: flat
                   .Add(16, 0, 0, {103u, 100u})
                   .Add(17, 0, 0, {3u, 104u, 50u})   // at the point
                   .Add(17, 0, 0, {4u, 105u, 100u})  // undefined point: flat
                   .Add(18, 0, 0, {106u, 100u})
                   .Add(19, 0, 0, {1u, 107u, 100u})        // at the character, attached
                   .Add(14, 0, 0, {FILE_ID_MAX + 1, 80u})  // no file id: refused
                   .String());
    DefineCharacter(1, AGENT);
    Recv(259);
    Recv(256, {0u});
    Calls();
    Frame(0.1f);
    std::vector<std::string> sounds, logs;
    for (const std::string& s : Calls()) {
        if (s.rfind("snd ", 0) == 0 || s.rfind("av ", 0) == 0)
            sounds.push_back(s);
        if (s.rfind("log ", 0) == 0)
            logs.push_back(s);
    }
    EXPECT_EQ(sounds, (std::vector<std::string>{
                          "snd Play #100 flags 8193 -> 1",
                          "snd Volume 1 0.8",
                          "snd Play3d #101 5 6 7 flags 8193 last 0 -> 2",
                          "snd Play #102 flags 8193 -> 3",
                          "snd Play #103 flags 8195 -> 4",
                          "snd Play3d #104 1 2 3 flags 8193 last 0 -> 5",
                          "snd Volume 5 0.5",
                          "snd Play #105 flags 8193 -> 6",
                          "snd Play #106 flags 8196 -> 7",
                          "snd Play3d #107 5 6 7 flags 73732 last 0 -> 8",
                          "av AttachSound 11 8",
                      }));
    EXPECT_EQ(logs, std::vector<std::string>{"log Cinematic statement 14: sound file id "
                                             "0xfe010001 out of range; not played"});
    CinematicCliReset();
    const std::vector<std::string> end = Calls();
    EXPECT_EQ(std::count_if(end.begin(), end.end(),
                            [](const std::string& s) { return s.rfind("snd Stop", 0) == 0; }),
              8);
    EXPECT_NE(std::find(end.begin(), end.end(), "av ReleaseSound 8"), end.end());
}

// A group trigger of n runs its group n times; 0 runs nothing. The runs of
// a cinematic are capped, so a trigger cannot schedule without bound.
TEST_F(CinematicCliTest, GroupTriggerRunsAreCounted) {
    for (uint32_t runs : {0u, 1u, 4u}) {
        SCOPED_TRACE(runs);
        SendScript(
            CCineScriptBuilder(true).Add(90, 0, 0, {runs}, 2).Add(10, 1, 0, {1u}, 2).String());
        Recv(259);
        Recv(256, {0u});
        Calls();
        Frame(0.1f);
        const std::vector<std::string> ui = UiLines();
        EXPECT_EQ(std::count(ui.begin(), ui.end(), "0x7c 0x1.0624dep-10"), int(runs));
        CinematicCliReset();
    }
    CCineScriptBuilder wide(true);
    wide.Add(90, 0, 0, {255u}, 2);
    for (int i = 0; i < 300; ++i)
        wide.Add(1, 1, 0, {0u}, 2);
    SendScript(wide.String());
    Recv(259);
    Recv(256, {0u});
    Calls();
    // 255 runs of 301 events take several frames of group steps.
    std::vector<std::string> lines;
    for (uint32_t frame = 0; frame <= 255 * 301 / CINE_MAX_FRAME_STEPS + 1; ++frame) {
        Frame(0.1f);
        for (const std::string& line : LogLines())
            lines.push_back(line);
    }
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "Cinematic group triggers looked at " + std::to_string(CINE_MAX_FRAME_STEPS) +
                      " events in one frame; the rest wait for later frames",
                  "Cinematic scheduled 65536 events; later ones are dropped"}));
    uint32_t counts[4];
    CinematicCliGetQueueCounts(counts);
    EXPECT_EQ(counts[3], 0u);
}

// A group that triggers itself over a wide group of events that are not
// triggered: one frame looks at a bounded number of them, and the triggers
// left run on in the next frames.
TEST_F(CinematicCliTest, GroupTriggersAreBoundedPerFrame) {
    constexpr uint32_t WIDTH = 4000;  // the group's untriggered events
    constexpr uint32_t RUNS = 20;
    constexpr uint32_t PER_FRAME = (CINE_MAX_FRAME_STEPS + WIDTH) / (WIDTH + 1);
    static_assert(PER_FRAME < RUNS, "the runs take more than one frame");
    CCineScriptBuilder script(true);
    script.Add(90, 0, 0, {RUNS}, 2);
    for (uint32_t i = 0; i < WIDTH; ++i)
        script.Add(28, 1, 0, {}, 2);
    SendScript(script.String());
    Recv(259);
    Recv(256, {0u});
    Calls();
    Frame(0.1f);
    uint32_t counts[4];
    CinematicCliGetQueueCounts(counts);
    EXPECT_EQ(counts[3], 1u) << "the next trigger waits for the next frame";
    EXPECT_EQ(LogLines(),
              std::vector<std::string>{"Cinematic group triggers looked at " +
                                       std::to_string(CINE_MAX_FRAME_STEPS) +
                                       " events in one frame; the rest wait for later frames"});
    // RUNS triggers, then the trigger of 0 runs, which looks at nothing.
    for (uint32_t frame = 1; frame < (RUNS + 1 + PER_FRAME - 1) / PER_FRAME; ++frame) {
        CinematicCliGetQueueCounts(counts);
        EXPECT_EQ(counts[3], 1u) << "frame " << frame;
        Frame(0.1f);
    }
    CinematicCliGetQueueCounts(counts);
    EXPECT_EQ(counts[3], 0u) << "every trigger ran";
    EXPECT_TRUE(LogLines().empty()) << "logged once per cinematic";
}

// The server's side of a cinematic: an empty one started and replaced by a
// received script, which begins, runs a track and ends at its marker.
TEST_F(CinematicCliTest, ServerStartsReplacesAndEndsCinematics) {
    m_map.mapId = 77;
    Recv(257, {1u});
    EXPECT_TRUE(CinematicCliIsRunning());
    std::vector<std::string> calls = Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "ui 0x76 0"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "ui 0x7b"), calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "download pause"), calls.end());
    Recv(255, {3u, 4u});
    EXPECT_EQ(UiLines(), std::vector<std::string>{"0x75 3 4"});

    SendScript(CCineScriptBuilder().Add(10, 0, 500, {5u}).String());
    calls = Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "log Cinematic already running (map #77)"),
              calls.end());
    EXPECT_NE(std::find(calls.begin(), calls.end(), "ui 0x7a"), calls.end());
    Recv(255, {3u, 4u});  // playback of the new script has not begun
    EXPECT_TRUE(UiLines().empty());
    Recv(259);
    EXPECT_EQ(UiLines(), (std::vector<std::string>{"0x6f", "0x76 1"}));
    Recv(256, {0u});
    Recv(261);
    CinematicCamera cam;
    Frame(0.25f, &cam);
    EXPECT_EQ(cam.flags, 0u);
    Frame(0.25f, &cam);
    EXPECT_EQ(cam.flags, CINE_CAMERA_ENDED);
    EXPECT_EQ(UiLines(), (std::vector<std::string>{"0x7c 0x1.47ae14p-8", "0x7a"}));
    EXPECT_FALSE(CinematicCliIsRunning());
}

TEST_F(CinematicCliTest, SkipRequestGoesToTheServerOnlyWithAScript) {
    CinematicCliRequestSkip();
    EXPECT_TRUE(m_conn.Sent().empty());
    Recv(257, {0u});
    CinematicCliRequestSkip();
    const std::vector<NetPeerMsg> sent = m_conn.Sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, CINE_MSG_SKIP_REQUEST);
}

// Messages that need a script are logged and dropped without one; those
// that may cross the end of a cinematic are dropped quietly.
TEST_F(CinematicCliTest, MessagesWithoutAScriptAreDropped) {
    struct Case {
        uint32_t id;
        NetPeerValues values;
        bool logged;
    };
    const Case cases[] = {
        {256, {1u}, true}, {258, {1u, 2u, Coded(3)}, true}, {259, {}, true}, {261, {}, true},
        {254, {}, false},  {255, {1u, 2u}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        Recv(c.id, c.values);
        const std::vector<std::string> calls = Calls();
        EXPECT_EQ(calls.size(), c.logged ? 1u : 0u);
        if (c.logged) {
            EXPECT_EQ(calls[0], "log Cinematic message " + std::to_string(c.id) +
                                    " without a script dropped");
        }
        EXPECT_FALSE(CinematicCliIsRunning());
    }
}

// Script bytes and character tokens are capped; a bad text never reaches
// the interface.
TEST_F(CinematicCliTest, HostileServerIsBounded) {
    const std::string chunk(1024, '\x1c');
    for (uint32_t i = 0; i < CINE_SCRIPT_MAX_BYTES / 1024 + 3; ++i)
        Recv(260, {chunk});
    EXPECT_EQ(LogLines().size(), 1u);
    Recv(260, {std::string()});
    EXPECT_FALSE(CinematicCliIsRunning());

    SendScript(CCineScriptBuilder()
                   .Add(34, 0, 0, {std::u16string(u"broken"), 1u})
                   .Add(76, 0, 0, {Coded(10), Coded(11), 9u})
                   .String());
    for (uint32_t token = 0; token < CINE_MAX_CHARACTERS + 5; ++token)
        Recv(258, {token, 1u, Coded(1)});
    Recv(259);
    Recv(256, {0u});
    Calls();
    Frame(0.1f);
    const std::vector<std::string> calls = Calls();
    std::vector<std::string> logs, ui;
    for (const std::string& s : calls) {
        if (s.rfind("log ", 0) == 0)
            logs.push_back(s);
        if (s.rfind("ui ", 0) == 0)
            ui.push_back(s);
    }
    EXPECT_EQ(logs, std::vector<std::string>{
                        "log Cinematic subtitle is not a valid coded text; not shown"});
    ASSERT_EQ(ui.size(), 1u);
    EXPECT_EQ(ui[0].rfind("ui 0x78 ", 0), 0u);
}

TEST_F(CinematicCliTest, CharacterTokensBeyondTheCapAreLoggedOnce) {
    Recv(257, {0u});
    Calls();
    for (uint32_t token = 0; token < CINE_MAX_CHARACTERS + 5; ++token)
        Recv(258, {token, 1u, Coded(1)});
    EXPECT_EQ(LogLines().size(), 1u);
    CinematicCliReset();
    const std::vector<std::string> calls = Calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "av CineFade 1 1 0"),
              int(CINE_MAX_CHARACTERS));
}

// The cinematic actors' agents: definition 5 takes every notice and keeps
// nothing; server data it never expects is logged, not asserted.
TEST_F(CinematicCliTest, ActorAgentDefinition) {
    AgentClassFactory factory = AgentContextGet()->def[CINE_AGENT_DEF].classFactoryFunc;
    ASSERT_NE(factory, nullptr);
    AgentNotifyProc proc = nullptr;
    void* user = &proc;
    float radius[3] = {};
    uint32_t mask[3] = {};
    factory(40, 0, 0, &proc, &user, radius, mask);
    EXPECT_NE(proc, nullptr);
    EXPECT_EQ(user, nullptr);
    Calls();
    factory(41, 0, 9, &proc, &user, radius, mask);
    factory(42, 0, 9, &proc, &user, radius, mask);
    EXPECT_LE(LogLines().size(), 1u);
}

// Spoken lines are text 754 with the speaker and the line nested in it, as
// the encoder writes it; a line already at the nesting limit cannot be
// nested once more and is dropped with a log line.
TEST_F(CinematicCliTest, SpokenLinesNestTheirTexts) {
    auto nested = [](unsigned depth) {
        std::u16string s;
        for (unsigned i = 1; i < depth; ++i)
            s += u"\x0101\x010a";
        s += u'\x0101';
        s += std::u16string(depth - 1, u'\x0001');
        return s;
    };
    unsigned deepest = 1;
    while (TextValidateCoded((nested(deepest + 1) + u'\0').c_str()))
        ++deepest;
    ASSERT_GT(deepest, 2u);
    SendScript(CCineScriptBuilder()
                   .Add(40, 0, 0, {1u, Coded(6002)})
                   .Add(40, 0, 10, {1u, nested(deepest)})
                   .String());
    DefineCharacter(1, AGENT);
    std::vector<std::u16string> lines;
    m_ui.Answer(CINE_UI_LINE, [&lines](uintptr_t p1) {
        lines.push_back(CodedWords(reinterpret_cast<const CineUiLine*>(p1)->text));
    });
    Recv(259);
    Recv(256, {0u});
    Calls();
    Frame(0.1f);
    const std::u16string speaker = Coded(SPEAKER_TEXT + 1);
    const std::u16string said = Coded(6002);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              CodedWords(TextEncodeFormat(CINE_TEXT_SPEAKER_LINE,
                                          {TextCoded(TEXT_PARAM_CODED1, speaker.c_str()),
                                           TextCoded(TEXT_PARAM_CODED1 + 1, said.c_str())})));
    EXPECT_EQ(LogLines(),
              std::vector<std::string>{"Cinematic line nests its texts too deeply; not shown"});
}

// The action and key queues: items leave in time order, items of one time in
// insertion order, and the work of an insertion does not grow with the items
// queued after it. Two group triggers at 0 and 1 ms in one self-triggering
// group insert each new action ahead of most of the queue; a sorted array
// moved every later item each time (quadratic: seconds for a 21-byte
// script).
TEST(CinematicCliQueue, OrderedByTimeThenInsertionWithLogarithmicSteps) {
    constexpr uint32_t N = 8192;
    TCineQueue<CineEvent> queue;
    // Times fall (each item goes ahead of all queued), two items a time.
    for (uint32_t i = 0; i < N; ++i)
        queue.Insert({90, 0, 0, float((N - i) / 2), i, 0, 0, 0});
    // Pops between inserts, as a frame runs the due actions it schedules.
    for (uint32_t i = 0; i < N / 4; ++i) {
        queue.Pop();
        queue.Insert({90, 0, 0, 0.5f, N + i, 0, 0, 0});
    }
    ASSERT_EQ(queue.Count(), N);
    float time = -1;
    uint32_t id = 0;
    for (uint32_t left = N; left; --left) {
        const CineEvent& front = queue.Front();
        ASSERT_TRUE(front.time > time || (front.time == time && front.a > id))
            << "item " << front.a << " at " << front.time;
        time = front.time;
        id = front.a;
        queue.Pop();
    }
    EXPECT_TRUE(queue.Empty());
    // N + N/4 insertions and as many pops, each through at most log2(N) = 13
    // levels (a sorted array: N * N / 2 items moved).
    EXPECT_LE(queue.Steps(), uint64_t(N) * 5 / 4 * 2 * 13);
}
