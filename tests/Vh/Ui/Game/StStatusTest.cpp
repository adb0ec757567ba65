// The connection indicator and the clock on the frame harness, with the
// network client, the download API and the system behind a scripted host:
// the ping's icon at its borders, the download picture's 3-s rule, the
// tooltip, and the clock's time source, format and switch.
#include "Vh/Ui/Game/StStatus.h"

#include "Base/Os/Io.h"
#include "Base/Os/Lookup.h"
#include "Base/Rtl/Time.h"
#include "Engine/Controls/CtlText.h"
#include "Vh/Const/ConstTime.h"
#include "Vh/Pref/Pref.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Frame/FrameHarness.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct StStatusScript {
    uint32_t pingLast = 0;
    uint32_t pingAverage = 0;
    uint32_t bytes = 0;
    bool active = false;
    uint32_t address = 0;  // 0: none known
    uint64_t serverTime = 0;
    uint32_t clockFormat = CONST_CLOCK_24_HOUR | CONST_CLOCK_TWO_DIGIT_HOURS;
    std::vector<std::string> calls;
};
StStatusScript* s_stStatus = nullptr;

const StStatusHost STSTATUS_TEST_HOST = {
    [](uint32_t* last, uint32_t* average) {
        *last = s_stStatus->pingLast;
        *average = s_stStatus->pingAverage;
    },
    [](uint32_t* bytes) { *bytes = s_stStatus->bytes; },
    [] { return s_stStatus->active; },
    [](bool, bool) { s_stStatus->calls.push_back("begin"); },
    [] { s_stStatus->calls.push_back("end"); },
    [](IoAddress* out) {
        *out = IoAddress{};
        out->address = s_stStatus->address;
        return s_stStatus->address != 0;
    },
    [] { return s_stStatus->serverTime; },
    [] { return s_stStatus->clockFormat; },
    [](uint32_t, uint32_t) { return 60u; },
};

class StStatusHarness : public CFrameHarness {
protected:
    void SetUp() override {
        CFrameHarness::SetUp();
        s_stStatus = &script;
        Run([] {
            StStatusSetHost(&STSTATUS_TEST_HOST);
            PrefSetLocalPath(u"/nonexistent/vh-ststatus-test/Prefs.ini");
            PrefStartup();
        });
    }
    void TearDown() override {
        Run([this] {
            for (FrameId frame : m_frames)
                if (FrameIsValid(frame))
                    FrameDestroy(frame);
            UiNetIndicatorEnable(false);
            StStatusSetHost(nullptr);
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        s_stStatus = nullptr;
        CFrameHarness::TearDown();
    }

    FrameId Make(FrameProcFn proc, uint32_t code) {
        FrameId frame = 0;
        Run([&] { frame = FrameCreate(0, 0, code, proc, 0, nullptr); });
        m_frames.push_back(frame);
        return frame;
    }
    // {icon, download picture shown}
    std::pair<uint32_t, bool> State(FrameId indicator) {
        uint32_t state[2] = {99, 99};
        Run([&] {
            FrameSendMsg(indicator, DNSTAT_MSG_GET_STATE, 0, reinterpret_cast<uintptr_t>(state));
        });
        return {state[0], state[1] != 0};
    }
    std::string ClockText(FrameId clock) {
        std::u16string coded;
        Run([&] {
            FrameSendMsg(FrameGetChild(clock, 0), CTLTEXT_MSG_GET_CODED, 0,
                         reinterpret_cast<uintptr_t>(&coded));
        });
        return CodedToText(coded.c_str());
    }
    bool ClockShown(FrameId clock) {
        bool shown = false;
        Run([&] { shown = FrameIsShown(FrameGetChild(clock, 0)); });
        return shown;
    }

    StStatusScript script;

private:
    std::vector<FrameId> m_frames;
};

// The icon rates the last ping each second: below 250 ms good, below 750
// medium, else bad; without a ping none.
TEST_F(StStatusHarness, PingIconAtItsBorders) {
    const FrameId indicator = Make(DnStatProc, 1);
    EXPECT_EQ(State(indicator).first, DNSTAT_ICON_NONE) << "no ping yet";
    const std::pair<uint32_t, uint32_t> cases[] = {
        {249, DNSTAT_ICON_GOOD}, {250, DNSTAT_ICON_MEDIUM}, {749, DNSTAT_ICON_MEDIUM},
        {750, DNSTAT_ICON_BAD},  {1, DNSTAT_ICON_GOOD},     {0, DNSTAT_ICON_NONE},
    };
    for (const auto& [ping, icon] : cases) {
        script.pingLast = ping;
        script.pingAverage = ping;
        Tick(1001);
        EXPECT_EQ(State(indicator).first, icon) << ping;
    }
}

// The tooltip explains the frame rate, the pings, the server and the bytes
// left: kilobytes below 1,024,000 bytes, else megabytes with a tenth.
TEST(StStatus, TooltipTexts) {
    IoAddress server{};
    ASSERT_TRUE(ExeAddrFromString(&server, "10.1.2.3:6112", 6112));
    struct Case {
        uint32_t last, average;
        const IoAddress* server;
        uint32_t bytes;
        std::string tip;
        uint32_t icon;
    };
    const Case cases[] = {
        {0, 0, nullptr, 0, "47357(1=60)", DNSTAT_ICON_NONE},
        {0, 80, nullptr, 0, "47357(1=60) + 2 + 2 + 47339(1=0,2=80)", DNSTAT_ICON_GOOD},
        {760, 300, nullptr, 0, "47357(1=60) + 2 + 2 + 47339(1=760,2=300)", DNSTAT_ICON_BAD},
        {0, 0, &server, 0, "47357(1=60) + 2 + 2 + 47338(7=\"10.1.2.3:6112\")", DNSTAT_ICON_NONE},
        {0, 0, nullptr, 1023999, "47357(1=60) + 2 + 2 + 47336(1=999)", DNSTAT_ICON_NONE},
        {0, 0, nullptr, 2560000, "47357(1=60) + 2 + 2 + 47337(1=2,2=5)", DNSTAT_ICON_NONE},
    };
    for (const Case& c : cases) {
        TextBuffer tip;
        EXPECT_EQ(DnStatBuildTip(60, c.last, c.average, c.server, c.bytes, &tip), c.icon) << c.tip;
        EXPECT_EQ(CodedToText(tip.Ptr()), c.tip);
    }
}

// While enabled, an active download shows the picture; once inactive it
// stays for 3 s after the last change of the bytes left, then hides and the
// tracking stops; a new download shows it again.
TEST_F(StStatusHarness, DownloadPictureFollowsTheThreeSecondRule) {
    const FrameId indicator = Make(DnStatProc, 1);
    script.active = true;
    script.bytes = 50000;
    Tick(100);
    EXPECT_FALSE(State(indicator).second) << "the shell has not enabled it";
    Run([] { UiNetIndicatorEnable(true); });
    Tick(100);
    EXPECT_TRUE(State(indicator).second);
    script.active = false;
    Tick(2000);
    script.bytes = 40000;  // the last change restarts the 3 s
    Tick(100);
    Tick(2900);
    EXPECT_TRUE(State(indicator).second) << "within 3 s of the last change";
    Tick(200);
    EXPECT_FALSE(State(indicator).second);
    EXPECT_EQ(script.calls, (std::vector<std::string>{"begin", "end"}));
    script.active = true;
    script.bytes = 30000;
    Tick(100);
    EXPECT_TRUE(State(indicator).second) << "a new download";
    Run([] { UiNetIndicatorEnable(false); });
    EXPECT_EQ(script.calls, (std::vector<std::string>{"begin", "end", "begin", "end"}))
        << "disabling stops the tracking it started";
}

// The clock shows the local time (preference 1) or the server's time in
// universal time (2) in the locale's format, and hides for anything else at
// once, within the frame that switched it.
TEST_F(StStatusHarness, ClockSourceFormatAndSwitch) {
    const FrameId clock = Make(StClockProc, 2);
    Tick(1001);
    EXPECT_FALSE(ClockShown(clock)) << "preference 0";
    script.serverTime = 133'000'000'000'000'000ull;
    struct Case {
        uint32_t mode;
        uint32_t format;
    };
    const Case cases[] = {
        {STCLOCK_MODE_LOCAL, CONST_CLOCK_24_HOUR | CONST_CLOCK_TWO_DIGIT_HOURS},
        {STCLOCK_MODE_LOCAL, CONST_CLOCK_SHOW_AM_PM},
        {STCLOCK_MODE_SERVER, CONST_CLOCK_24_HOUR},
        {STCLOCK_MODE_SERVER, CONST_CLOCK_SHOW_AM_PM | CONST_CLOCK_TWO_DIGIT_HOURS},
    };
    for (const Case& c : cases) {
        script.clockFormat = c.format;
        std::string expected;
        Run([&] {
            PrefSetValue(STCLOCK_PREF_VALUE_MODE, 0);
            PrefSetValue(STCLOCK_PREF_VALUE_MODE, c.mode);
            expected = CodedToText(
                c.mode == STCLOCK_MODE_LOCAL
                    ? ConstTimeFormatClock(TimeGetFileTime(), c.format)
                    : ConstTimeFormatClock(script.serverTime, c.format | CONST_CLOCK_UNIVERSAL));
        });
        EXPECT_TRUE(ClockShown(clock)) << c.mode;
        EXPECT_EQ(ClockText(clock), expected) << c.mode << " " << c.format;
    }
    bool shownAfterSwitch = true;
    Run([&] {
        PrefSetValue(STCLOCK_PREF_VALUE_MODE, 0);
        shownAfterSwitch = FrameIsShown(FrameGetChild(clock, 0));
    });
    EXPECT_FALSE(shownAfterSwitch) << "hidden before the next frame";
}

}  // namespace
