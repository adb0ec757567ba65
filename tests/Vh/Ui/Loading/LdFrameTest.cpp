// The loading screen on the frame harness (recording back end), with the
// download layer and the game server's address scripted through the
// screen's seams: its children and form, the metric it holds and restores,
// the progress texts by download state with their 100 ms pace and key, the
// server address once known, the background's choice between the region
// picture and a snapshot of the map (and a refused material), and the
// finishing fade.
#include "Vh/Ui/Loading/LdFrame.h"

#include "Base/Os/Io.h"
#include "Engine/Controls/CtlProgress.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Frame/FrameDraw.h"
#include "Engine/Gr/Ddi.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/Map.h"
#include "Engine/Text/Text.h"
#include "Vh/Const/Const.h"
#include "Vh/Const/ConstWorld.h"
#include "tests/TestUtil/DeathPattern.h"
#include "tests/TestUtil/Frame/FrameHarness.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/Map/MapFileBuilder.h"
#include "tests/TestUtil/TestClock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

struct LdPoll {
    uint32_t key = 1, percent = 0, state = 0, bytes = 0, rate = 0;
    int32_t files = -1;
};

std::vector<std::string>* s_ldCalls = nullptr;
LdPoll* s_ldPoll = nullptr;
IoAddress s_ldAddress{};

const LdDownload kLdDownload{
    [] { s_ldCalls->push_back("cancel all"); }, [] { s_ldCalls->push_back("manifest first"); },
    [](bool wait, bool loadingScreen) {
        s_ldCalls->push_back("begin " + std::to_string(wait) + " " + std::to_string(loadingScreen));
    },
    [] { s_ldCalls->push_back("end"); },
    [](uint32_t* key, uint32_t* percent, uint32_t* state, uint32_t* bytes, uint32_t* rate,
       int32_t* files) {
        *key = s_ldPoll->key;
        *percent = s_ldPoll->percent;
        *state = s_ldPoll->state;
        *bytes = s_ldPoll->bytes;
        *rate = s_ldPoll->rate;
        *files = s_ldPoll->files;
    }};

class LdFrameTest : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        s_ldCalls = &m_calls;
        s_ldPoll = &m_poll;
        s_ldAddress = IoAddress{};
        // The lines lay their texts out with the test font, whatever fonts
        // earlier tests of the binary left behind.
        TestFont();
        Run([] {
            LdFrameSetDownload(&kLdDownload);
            LdFrameSetServerAddressProc([](IoAddress* out) {
                *out = s_ldAddress;
                return s_ldAddress.address != 0;
            });
        });
    }
    void TearDown() override {
        Run([] {
            if (const FrameId frame = LdFrameGet())
                FrameDestroy(frame);
            if (MapIsCreated())
                MapDestroy();
            LdFrameSetDownload(nullptr);
            LdFrameSetServerAddressProc(nullptr);
        });
        s_ldCalls = nullptr;
        s_ldPoll = nullptr;
        CFrameHarness::TearDown();
        // Other tests of this binary quit every context: none is left to them.
        CGameThread::Stop();
    }

    FrameId Create(uint32_t mission, uint32_t snapshot = 0, uint32_t options = 0) {
        const LdCreateParam param{mission, snapshot, options};
        FrameId frame = 0;
        Run([&] {
            frame = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 0, LdFrameProc,
                                reinterpret_cast<uintptr_t>(&param), u"Loading");
        });
        return frame;
    }
    FrameId Child(uint32_t code) {
        FrameId child = 0;
        Run([&] { child = FrameGetChild(LdFrameGet(), code); });
        return child;
    }
    std::u16string Coded(uint32_t code) {
        std::u16string text;
        Run([&] {
            FrameSendMsg(FrameGetChild(LdFrameGet(), code), CTLTEXT_MSG_GET_CODED, 0,
                         reinterpret_cast<uintptr_t>(&text));
        });
        return text;
    }
    static std::u16string Text(uint32_t id, std::initializer_list<TextParam> params = {}) {
        return params.size() ? TextEncodeFormat(id, params) : TextEncodeId(id);
    }
    uint32_t Percent() {
        uint32_t value = 0, max = 0;
        Run([&] {
            const FrameId bar = FrameGetChild(LdFrameGet(), LD_CHILD_PROGRESS);
            FrameSendMsg(bar, CTL_PROGRESS_MSG_GET_VALUE, 0, reinterpret_cast<uintptr_t>(&value));
            FrameSendMsg(bar, CTL_PROGRESS_MSG_GET_MAX, 0, reinterpret_cast<uintptr_t>(&max));
        });
        return max ? value * 100 / max : 0;
    }
    uint32_t Pace(uint32_t mode) {
        uint32_t value = 0;
        Run([&] { value = GrDeviceGetModeMetric(nullptr, mode, LD_METRIC_PACE); });
        return value;
    }

    // The process clock moves by ms, then a frame of 16 ms is ticked.
    void Wait(uint32_t ms) {
        m_clock.Advance(ms);
        Tick(16);
    }

    CTestClock m_clock{1000};
    std::vector<std::string> m_calls;
    LdPoll m_poll;
};

// The children the screen and its contents make, in their order and
// places; the metric held while it lives; the download calls of its
// creation and destruction.
TEST_F(LdFrameTest, CreationAndDestruction) {
    Run([] {
        GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, LD_METRIC_PACE, 0);
        GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, LD_METRIC_PACE, 30);
    });
    const uint32_t mission = 20;
    const FrameId frame = Create(mission, 0, 1);
    ASSERT_NE(frame, 0u);
    EXPECT_EQ(m_calls, (std::vector<std::string>{"cancel all", "manifest first", "begin 1 1"}));
    EXPECT_EQ(Pace(GR_MODE_FULLSCREEN), LD_METRIC_PACE_LOADING);
    EXPECT_EQ(Pace(GR_MODE_WINDOWED), LD_METRIC_PACE_LOADING);
    std::vector<uint32_t> codes;
    bool serverShown = true;
    int32_t backgroundLayer = 0;
    FrameId mission3 = 0, server1 = 0;
    std::u16string name;
    Run([&] {
        for (FrameId child = FrameGetFirstChild(frame); child; child = FrameGetNextSibling(child))
            codes.push_back(FrameGetChildCode(child));
        serverShown = FrameIsShown(FrameGetChild(frame, LD_CHILD_SERVER));
        backgroundLayer = FrameGetLayer(FrameGetChild(frame, LD_CHILD_BACKGROUND));
        mission3 = FrameGetChildByName(frame, u"Mission");
        server1 = FrameGetChildByName(frame, u"ServerIp");
        name = TextEncodeId(ConstMissionGetClientData(mission)->nameTextId);
    });
    EXPECT_EQ(codes, (std::vector<uint32_t>{1, 6, 3, 2, 4, 5, 8, 0}));
    EXPECT_FALSE(serverShown) << "hidden until the address is known";
    EXPECT_EQ(backgroundLayer, -1);
    EXPECT_EQ(mission3, Child(LD_CHILD_MISSION));
    EXPECT_EQ(server1, Child(LD_CHILD_SERVER));
    EXPECT_EQ(Coded(LD_CHILD_MISSION), name);
    EXPECT_EQ(Coded(LD_CHILD_STATUS), Text(LD_TEXT_CONNECTING));
    EXPECT_EQ(Coded(LD_CHILD_FILES), Text(LD_TEXT_CONNECTING));

    // Placed by the layout: the bar centred at 0.8 of the width, the
    // banner along the bottom.
    Tick(16);
    float bar[4] = {}, banner[4] = {}, unused[4] = {};
    Run([&] {
        FrameGetRects(FrameGetChild(frame, LD_CHILD_PROGRESS), bar, unused, unused);
        FrameGetRects(FrameGetChild(frame, LD_CHILD_BANNER), banner, unused, unused);
    });
    EXPECT_NEAR(bar[0] + bar[2], 1024.0f, 2.0f) << "centred";
    EXPECT_NEAR(bar[2] - bar[0], 0.8f * 1024.0f, 1.0f);
    EXPECT_NEAR(bar[1], 768.0f / 48.0f, 1.0f);
    EXPECT_NEAR(banner[3] - banner[1], 100.0f, 1.0f);

    m_calls.clear();
    Run([&] { FrameDestroy(frame); });
    EXPECT_EQ(m_calls, (std::vector<std::string>{"end"}));
    EXPECT_EQ(Pace(GR_MODE_FULLSCREEN), 30u) << "the windowed mode's value, saved at creation";
    EXPECT_EQ(Pace(GR_MODE_WINDOWED), 30u);
    Run([&] { EXPECT_EQ(LdFrameGet(), 0u); });
}

// At most one loading screen: a second creation is the program's error.
TEST_F(LdFrameTest, SecondScreenAsserts) {
    ASSERT_NE(Create(20), 0u);
    uintptr_t word = 0;
    const FrameMsgHdr hdr{LdFrameGet(), FRAME_MSG_CREATE, &word, 0, 0, 0};
    EXPECT_DEATH(LdFrameProc(&hdr, 0, 0), Literal("!count++"));
}

// The status line by download state, the files line, the bar's percentage.
TEST_F(LdFrameTest, ProgressTextsByState) {
    Create(20);
    struct Case {
        const char* name;
        uint32_t state, bytes, rate;
        int32_t files;
        std::u16string status, filesLine;
    };
    const std::vector<Case> cases = {
        {"connecting", 0, 0, 0, -1, Text(LD_TEXT_CONNECTING), Text(LD_TEXT_EMPTY)},
        {"999 KB", 2, 1023999, 2048, 4,
         Text(LD_TEXT_DOWNLOADING_KB, {TextNum(1, 999), TextNum(2, 2)}),
         Text(LD_TEXT_FILES, {TextNum(1, 4)})},
        {"1.0 MB", 2, 1024000, 511, 0,
         Text(LD_TEXT_DOWNLOADING_MB, {TextNum(1, 1), TextNum(2, 0), TextNum(3, 0)}),
         Text(LD_TEXT_FILES, {TextNum(1, 0)})},
        {"12.3 MB", 2, 12300 * 1024 + 5, 1536, 9,
         Text(LD_TEXT_DOWNLOADING_MB, {TextNum(1, 12), TextNum(2, 3), TextNum(3, 2)}),
         Text(LD_TEXT_FILES, {TextNum(1, 9)})},
        {"decompressing", 3, 0, 0, -1, Text(LD_TEXT_DECOMPRESSING), Text(LD_TEXT_EMPTY)},
        {"done", 4, 0, 0, -1, Text(LD_TEXT_DONE), Text(LD_TEXT_EMPTY)},
        {"failed", 5, 0, 0, -1, Text(LD_TEXT_FAILED), Text(LD_TEXT_EMPTY)},
    };
    uint32_t percent = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_poll.key += 1;
        m_poll.state = c.state;
        m_poll.bytes = c.bytes;
        m_poll.rate = c.rate;
        m_poll.files = c.files;
        m_poll.percent = percent += 7;
        Wait(150);
        EXPECT_EQ(Coded(LD_CHILD_STATUS), c.status);
        EXPECT_EQ(Coded(LD_CHILD_FILES), c.filesLine);
        EXPECT_EQ(Percent(), percent);
    }
}

// Polls within 100 ms, or with the key unchanged, show nothing new.
TEST_F(LdFrameTest, ProgressPaceAndKey) {
    Create(20);
    m_poll = LdPoll{5, 10, 3, 0, 0, -1};
    Wait(150);
    ASSERT_EQ(Coded(LD_CHILD_STATUS), Text(LD_TEXT_DECOMPRESSING));
    m_poll = LdPoll{6, 20, 4, 0, 0, 2};
    Wait(50);
    EXPECT_EQ(Coded(LD_CHILD_STATUS), Text(LD_TEXT_DECOMPRESSING)) << "50 ms later";
    EXPECT_EQ(Percent(), 10u);
    Wait(60);
    EXPECT_EQ(Coded(LD_CHILD_STATUS), Text(LD_TEXT_DONE)) << "110 ms later";
    EXPECT_EQ(Coded(LD_CHILD_FILES), Text(LD_TEXT_FILES, {TextNum(1, 2)}));
    EXPECT_EQ(Percent(), 20u);
    m_poll = LdPoll{6, 90, 5, 0, 0, -1};
    Wait(500);
    EXPECT_EQ(Coded(LD_CHILD_STATUS), Text(LD_TEXT_DONE)) << "the same key";
    EXPECT_EQ(Percent(), 20u);
}

// The server's address appears once the mission client knows it, once.
TEST_F(LdFrameTest, ServerAddressOnceKnown) {
    Create(20);
    Wait(150);
    bool shown = true;
    Run([&] { shown = FrameIsShown(FrameGetChild(LdFrameGet(), LD_CHILD_SERVER)); });
    EXPECT_FALSE(shown);
    const uint8_t first[4] = {10, 0, 0, 7};
    std::memcpy(&s_ldAddress.address, first, 4);
    Tick(16);
    Run([&] { shown = FrameIsShown(FrameGetChild(LdFrameGet(), LD_CHILD_SERVER)); });
    EXPECT_TRUE(shown);
    EXPECT_EQ(Coded(LD_CHILD_SERVER),
              Text(LD_TEXT_SERVER, {TextStr(TEXT_PARAM_STR1, u"10.0.0.7")}));
    const uint8_t second[4] = {10, 0, 0, 8};
    std::memcpy(&s_ldAddress.address, second, 4);
    Wait(150);
    EXPECT_EQ(Coded(LD_CHILD_SERVER), Text(LD_TEXT_SERVER, {TextStr(TEXT_PARAM_STR1, u"10.0.0.7")}))
        << "written once";
}

// Each region's picture, and the first one for any other index.
TEST_F(LdFrameTest, RegionPictures) {
    const uint32_t table[LD_REGIONS] = {134761, 134767, 134771, 134773, 134769, 134763, 134775,
                                        134765, 164522, 164516, 164520, 164518, 205497, 205495,
                                        205491, 205493, 205499, 283969, 283975, 283971, 283973,
                                        293929, 337363, 337357, 337361, 337359, 369352};
    for (uint32_t region = 0; region < LD_REGIONS; ++region)
        EXPECT_EQ(LdRegionPicture(region), table[region]) << region;
    for (uint32_t region : {27u, 100u, 0xffffffffu})
        EXPECT_EQ(LdRegionPicture(region), LD_REGION_PICTURE_DEFAULT) << region;
    // The screen shows the picture of its mission's region; a mission out
    // of the table the first region's.
    for (uint32_t mission : {20u, 100u, MISSIONS, MISSIONS + 9}) {
        SCOPED_TRACE(mission);
        const FrameId frame = Create(mission);
        uint32_t want = 0, got = 0;
        Run([&] {
            want = LdRegionPicture(mission < MISSIONS ? ConstMissionGetClientData(mission)->kind[0]
                                                      : LD_REGIONS);
            got = LdFrameGetBackground();
            FrameDestroy(frame);
        });
        EXPECT_EQ(got, want);
    }
}

// A snapshot of the map only with the flag, a map, the device's bit and a
// mission other than 855; otherwise (or when nothing can be read back) the
// region picture.
TEST_F(LdFrameTest, SnapshotOnlyWhenAllowed) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("vh-ld-frame-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path file = dir / "test.map";
    const MapFile::Bytes bytes = MapFile::EveryKind().Build();
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    const std::u16string path = file.u16string();
    std::vector<uint32_t> pixels(1024 * 768, 0xFF336699);
    recorder.readFormat = GR_FORMAT_ARGB8888;
    recorder.readWidth = 1024;
    recorder.readHeight = 768;
    recorder.readPitch = 1024 * 4;

    struct Case {
        const char* name;
        uint32_t mission, flag;
        bool map, caps, read, snapshot;
    };
    const Case cases[] = {
        {"every condition", 20, 1, true, true, true, true},
        {"no flag", 20, 0, true, true, true, false},
        {"no map", 20, 1, false, true, true, false},
        {"no device bit", 20, 1, true, false, true, false},
        {"mission 855", LD_MISSION_NO_SNAPSHOT, 1, true, true, true, false},
        {"nothing read back", 20, 1, true, true, false, false},
    };
    const uint32_t caps = recorder.caps;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        recorder.readBits = pixels.data();
        if (c.read)
            recorder.ClearResults();
        else
            recorder.SetResult(DDI_CMD_READ_PIXELS, DDI_RESULT_FAILED);
        recorder.caps = c.caps ? caps | LD_CAPS_SNAPSHOT : caps & ~LD_CAPS_SNAPSHOT;
        Run([&] {
            if (c.map && !MapIsCreated())
                MapCreate(path.c_str(), nullptr, nullptr, 0);
            if (!c.map && MapIsCreated())
                MapDestroy();
            const uint32_t mode = GrDeviceGetMode(nullptr);
            GrDeviceSetModeMetric(nullptr, mode, 19, recorder.caps);
            GrDeviceSetModeMetric(nullptr, mode, 10, 1024);  // the screen, as start-up sets it
            GrDeviceSetModeMetric(nullptr, mode, 11, 768);
        });
        const FrameId frame = Create(c.mission, c.flag);
        uint32_t got = 0, region = 0;
        Run([&] {
            got = LdFrameGetBackground();
            region = LdRegionPicture(ConstMissionGetClientData(c.mission)->kind[0]);
            FrameDestroy(frame);
        });
        EXPECT_EQ(got, c.snapshot ? LD_BACKGROUND_SNAPSHOT : region);
    }
    recorder.readBits = nullptr;
    recorder.ClearResults();
    recorder.caps = caps;
    Run([] { MapDestroy(); });
    fs::remove_all(dir);
}

// A device that refuses the background's material: no picture, one line.
TEST_F(LdFrameTest, RefusedMaterialLeavesNoBackground) {
    recorder.SetResult(DDI_CMD_VALIDATE_MATERIAL, DDI_RESULT_FAILED);
    CLogCapture log;
    Create(20);
    recorder.ClearResults();
    uint32_t got = 1;
    FrameId background = 0;
    Run([&] {
        got = LdFrameGetBackground();
        background = FrameGetChild(LdFrameGet(), LD_CHILD_BACKGROUND);
    });
    EXPECT_EQ(got, 0u);
    EXPECT_NE(background, 0u) << "the child stays, empty";
    EXPECT_TRUE(log.Contains(u"refuses the background's material"));
}

// The finish message fades the screen out over 1.5 s (a second one starts
// again from full opacity); ticks change nothing once it came; the frame
// goes after the fade.
TEST_F(LdFrameTest, FinishFadesOut) {
    const FrameId frame = Create(20);
    m_poll = LdPoll{5, 10, 3, 0, 0, -1};
    Wait(150);
    Run([&] { FrameSendMsg(frame, LD_MSG_FINISH, 0, 0); });
    float opacity = 0;
    uint32_t flags = 0;
    Run([&] { flags = LdFrameGetFlags(); });
    EXPECT_EQ(flags, LD_FLAG_SHOWN | LD_FLAG_FINISHING);
    m_poll = LdPoll{9, 60, 4, 0, 0, 3};
    m_clock.Advance(750);
    Tick(750);
    Run([&] { opacity = FrameGetOpacity(frame); });
    EXPECT_NEAR(opacity, 0.5f, 0.02f);
    EXPECT_EQ(Coded(LD_CHILD_STATUS), Text(LD_TEXT_DECOMPRESSING)) << "idle once finishing";
    EXPECT_EQ(Percent(), 10u);
    Run([&] { FrameSendMsg(frame, LD_MSG_FINISH, 0, 0); });
    Run([&] { opacity = FrameGetOpacity(frame); });
    EXPECT_FLOAT_EQ(opacity, 1.0f) << "a second finish starts again";
    Tick(1000);
    Tick(600);
    Tick(16);
    Run([&] { EXPECT_EQ(LdFrameGet(), 0u) << "destroyed after the fade"; });
}

}  // namespace
