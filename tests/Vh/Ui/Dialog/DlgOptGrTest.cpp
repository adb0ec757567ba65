// The graphics page and its advanced panel on the controls' harness: the
// recording device lists scripted modes and answers validation as told, the
// preferences live on a scratch file, the time-out runs on the script's
// clock. The size list, the confirmation and its expiry, refusals, the
// multisample and scale rows, the quality slider and the advanced panel's
// rules.
#include "Vh/Ui/Dialog/Dlg.h"

#include "Base/Os/Io.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/PostProc/PostProc.h"
#include "Engine/Map/MapAccess.h"
#include "Vh/AgentView/View/AvApi.h"
#include "Vh/Const/ConstText.h"
#include "Vh/Net/Cli/GcPlatform.h"
#include "Vh/Param/Param.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Ui.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/CtlHarness.h"
#include "tests/TestUtil/Platform/PlatformClientFake.h"
#include "tests/TestUtil/Ui/UiSystemRecorder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// Capability bits of every multisample row and of full post-processing.
constexpr uint32_t kOptGrAllAa = 0x40000 | 1024 | 2048 | 4096 | 8192;
// Shares the bit 0x40000 with the multisample set above, so the two are not independent of each
// other.
constexpr uint32_t kOptGrPostCaps = 0x104000 | 0x40000 | 0x400000;

// SetUp saves the settings the page writes outside the preferences, installs a recorder for alerts
// and exits, and scripts the device. A test gives the capabilities through Caps, opens the page,
// and then acts through Choose, Toggle and Slide. These set the control and send the parent the
// notification a player's action would cause.
class DlgOptGrPage : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        TestFont();
        StringFiles().SetLanguage(0, 100, 1);
        StringFiles().Put(100, TextStringFile({{1, TextRecordPlain(u"-")}}));
        char pattern[] = "/tmp/vhdlgoptgrXXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        m_folder = pattern;
        Run([this] {
            PrefSetLocalPath((m_folder / "Prefs.ini").u16string().c_str());
            PrefStartup();
            // The page writes these map settings and the shadow setting straight to the running
            // system. They would outlast the test, so TearDown puts the saved values back.
            for (uint32_t i = 0; i < 4; ++i)
                m_mapPrefs[i] = MapGetPref(i);
            m_shadows = IAgentView::AvPrefGet(0);
            // Alerts and exit requests are recorded from here on, so a test can check them as a
            // list of calls.
            m_system.Install();
            parent = CreateParent(u"P", 0, 0, 1024, 768);
            // A 1024 x 768 window.
            GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, UI_METRIC_WIDTH, 1024);
            GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, UI_METRIC_HEIGHT, 768);
        });
        // Width, height, colour depth and rate. The first two entries must not show up in the
        // list. 1920 x 1080 comes three times: with 60 and 144 Hz, and with 60 Hz again at another
        // depth, so the page has to group the rates and drop the repeat.
        recorder.modes = {{640, 480, 32, 60},   {1024, 768, 16, 60},   {1920, 1080, 32, 60},
                          {1280, 1024, 32, 75}, {1920, 1080, 32, 144}, {1920, 1080, 24, 60}};
    }
    void TearDown() override {
        Run([this] {
            FrameDestroy(parent);
            PostProcShutdown();
            for (uint32_t i = 0; i < 4; ++i)
                MapSetPref(i, m_mapPrefs[i]);
            // The saved settings are restored after the page is gone, so that it cannot write over
            // them.
            IAgentView::AvPrefSet(0, m_shadows);
            m_system.Remove();
            // The refusal test leaves the exit code at 1, which must not remain for the test
            // program itself.
            OsSetExitCode(0);
            // Takes back the FPS parameter one of the tests sets.
            ParamReset();
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        std::filesystem::remove_all(m_folder);
        CCtlHarness::TearDown();
        CGameThread::Stop();
    }
    // Capability bits of both modes, as the back end writes them.
    void Caps(uint32_t caps) {
        // Written to both modes, so the result does not depend on which one is active. The tests
        // call this before Open, because the page builds its lists from the capabilities when it
        // is created.
        Run([&] {
            for (uint32_t mode : {GR_MODE_FULLSCREEN, GR_MODE_WINDOWED})
                GrDeviceSetModeMetric(nullptr, mode, GR_METRIC_CAPS, caps);
        });
    }
    // Remembers the page for the lookups below. A test that opens several pages destroys each
    // before the next, as they share the child code 3.
    FrameId Open() {
        Run([&] {
            page = FrameCreate(parent, 0, 3, DlgOptGrProc, 0, u"Graphics");
            const float offset[2] = {0, 0}, size[2] = {900, 760};
            FrameSetRect(page, offset, size);
        });
        Tick(16);
        return page;
    }
    FrameId Child(uint32_t code) {
        FrameId id = 0;
        Run([&] { id = FrameGetChild(page, code); });
        return id;
    }
    FrameId AdvChild(uint32_t code) {
        FrameId id = 0;
        // Two steps, because the panel is a child of the page and its controls are children of the
        // panel.
        Run([&] { id = FrameGetChild(FrameGetChild(page, DLG_GR_CHILD_ADVANCED), code); });
        return id;
    }
    // The data words of a list's entries.
    std::vector<uint32_t> Data(FrameId list) {
        // The data words and not the positions: a row left out of the list changes the positions,
        // but the words of the others stay the same.
        std::vector<uint32_t> out;
        Run([&] {
            for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i)
                out.push_back(CtlDropListGetItemData(list, i));
        });
        return out;
    }
    uint32_t Selected(FrameId list) {
        // Returned when nothing is selected. The lists in these tests have no entry with this
        // word.
        uint32_t data = 99;
        Run([&] {
            const uint32_t index = CtlDropListGetSelection(list);
            if (index != CTL_DROPLIST_INDEX_NULL)
                data = CtlDropListGetItemData(list, index);
        });
        return data;
    }
    bool Enabled(FrameId frame) {
        bool enabled = false;
        Run([&] { enabled = FrameIsEnabled(frame); });
        return enabled;
    }
    // The player picks the entry with the data word.
    void Choose(uint32_t code, uint32_t data) {
        const FrameId list = Child(code);
        ChooseIn(list, data);
    }
    // Works on the list's frame, so it also serves lists that are not direct children of the page.
    void ChooseIn(FrameId list, uint32_t data) {
        Run([&] {
            for (uint32_t i = 0; i < CtlDropListGetCount(list); ++i)
                if (CtlDropListGetItemData(list, i) == data) {
                    // The selection is set before the parent is told, so the page's handler finds
                    // the new entry when it reads the list.
                    CtlDropListSelect(list, i);
                    FrameNotifyParent(list, CTL_DROPLIST_NOTIFY_SELECTION, i, 0);
                    return;
                }
            // Reached when the loop finds no match. The test is marked as failed and the page gets
            // no notification.
            ADD_FAILURE() << "no entry " << data;
        });
    }
    void Toggle(FrameId box) {
        Run([&] {
            // The new state is worked out first, because it also decides which of the two
            // notifications goes out.
            const bool checked = !CtlBtnGetChecked(box);
            CtlBtnSetChecked(box, checked);
            FrameNotifyParent(box, checked ? CTLBTN_NOTIFY_CHECKED : CTLBTN_NOTIFY_UNCHECKED, 0, 0);
        });
    }
    // Sets the slider first, so the value in the notification and the value read from the control
    // agree.
    void Slide(FrameId slider, int32_t value) {
        Run([&] {
            CtlSliderSetValue(slider, value);
            FrameNotifyParent(slider, CTL_SLIDER_NOTIFY_CHANGED, uintptr_t(value), 0);
        });
    }
    // The device's mode with its size and rate, e.g. "0 1920x1080@144".
    std::string Mode() {
        std::string out;
        Run([&] {
            // The sizes are read for the mode the device is in now. In the expected strings 0 is
            // fullscreen and 2 is windowed, and a rate of 0 means that no particular one was
            // chosen.
            const uint32_t mode = GrDeviceGetMode(nullptr);
            out = std::to_string(mode) + " " +
                  std::to_string(GrDeviceGetModeMetric(nullptr, mode, UI_METRIC_WIDTH)) + "x" +
                  std::to_string(GrDeviceGetModeMetric(nullptr, mode, UI_METRIC_HEIGHT)) + "@" +
                  std::to_string(GrDeviceGetModeMetric(nullptr, mode, UI_METRIC_REFRESH));
        });
        return out;
    }
    // The resolution list's data word of the entry with that size (its index).
    uint32_t SizeEntry(uint32_t width, uint32_t height) {
        // Entries 0..2 are windowed; the sizes follow in order.
        const uint32_t sizes[][2] = {{1280, 1024}, {1920, 1080}};
        // 1280 x 1024 gives 3 and 1920 x 1080 gives 4. Any other size gives 99, which Choose then
        // reports as a missing entry.
        for (uint32_t i = 0; i < 2; ++i)
            if (sizes[i][0] == width && sizes[i][1] == height)
                return 3 + i;
        return 99;
    }

    std::filesystem::path m_folder;
    FrameId parent = 0;
    FrameId page = 0;
    uint32_t m_mapPrefs[4] = {};
    uint32_t m_shadows = 0;
    CUiSystemRecorder m_system;
};

// ---------------------------------------------------------------------------
// Sizes, rates and the confirmation

TEST_F(DlgOptGrPage, SizesAboveTheFloorWithTheirRatesGroupedAndTheWindowedEntriesFirst) {
    Open();
    EXPECT_EQ(Data(Child(DLG_GR_CHILD_RESOLUTION)), (std::vector<uint32_t>{0, 1, 2, 3, 4}))
        << "three windowed entries, then 1280 x 1024 and 1920 x 1080 only";
    EXPECT_EQ(Selected(Child(DLG_GR_CHILD_RESOLUTION)), 0u) << "the windowed device";
    EXPECT_FALSE(Enabled(Child(DLG_GR_CHILD_REFRESH))) << "no rate for a window";
    // Entry 0 stands alone, since there is no rate to choose for a window.
    EXPECT_EQ(Data(Child(DLG_GR_CHILD_REFRESH)), std::vector<uint32_t>{0});
    Choose(DLG_GR_CHILD_RESOLUTION, SizeEntry(1920, 1080));
    EXPECT_EQ(Data(Child(DLG_GR_CHILD_REFRESH)), (std::vector<uint32_t>{0, 60, 144}))
        << "one entry holds both rates, the 24- and 32-bit 60 Hz once";
    EXPECT_TRUE(Enabled(Child(DLG_GR_CHILD_REFRESH)));
    // A new size starts with rate 0, although 60 and 144 are on offer.
    EXPECT_EQ(Mode(), "0 1920x1080@0");
}

TEST_F(DlgOptGrPage, FullscreenChangesWaitForTheConfirmationWindowedOnesDoNot) {
    // One choice of the player: the list and entry, whether a confirmation has to appear, and the
    // mode expected right after.
    struct Step {
        const char* name;
        uint32_t list;
        uint32_t data;
        bool confirm;
        const char* mode;
    };
    // The steps build on each other, as each starts in the mode the one before left. Rate 75
    // belongs to 1280 x 1024, so the change of size after it goes back to 0.
    const Step steps[] = {
        {"borderless window", DLG_GR_CHILD_RESOLUTION, 1, false, "2 1024x768@0"},
        {"to fullscreen", DLG_GR_CHILD_RESOLUTION, 3, true, "0 1280x1024@0"},
        {"another rate", DLG_GR_CHILD_REFRESH, 75, true, "0 1280x1024@75"},
        {"another size", DLG_GR_CHILD_RESOLUTION, 4, true, "0 1920x1080@0"},
        {"back to a window", DLG_GR_CHILD_RESOLUTION, 0, false, "2 1024x768@0"},
    };
    Open();
    for (const Step& step : steps) {
        Choose(step.list, step.data);
        EXPECT_EQ(Child(DLG_GR_CHILD_TIMEOUT) != 0, step.confirm) << step.name;
        // Checked before the button is pressed: the new mode is applied first and confirmed later.
        EXPECT_EQ(Mode(), step.mode) << step.name << ": in effect while it waits";
        // The button keeps the mode and closes the question. In the windowed steps there is no
        // question and this is skipped.
        if (const FrameId timeout = Child(DLG_GR_CHILD_TIMEOUT))
            Run([&] { CtlBtnPress(FrameGetChild(timeout, DLG_MSG_CHILD_BTN_6)); });
        EXPECT_EQ(Child(DLG_GR_CHILD_TIMEOUT), 0u) << step.name;
    }
    Run([] {
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_WINDOWED), 1u);
        // Going back to a window leaves the last fullscreen size in the preferences, while the
        // windowed flag says which of the two applies.
        EXPECT_EQ(PrefGetValue(PREF_VALUE_SCREEN_SIZE_X), 1920u);
        EXPECT_EQ(PrefGetValue(PREF_VALUE_REFRESH), 0u);
    });
}

TEST_F(DlgOptGrPage, TheTimeOutExpiringRestoresTheModeAndTheThreeSelections) {
    Caps(kOptGrAllAa);
    Open();
    Choose(DLG_GR_CHILD_RESOLUTION, SizeEntry(1920, 1080));
    // Confirmed, which makes 1920 x 1080 the state the time-out has to return to.
    Run([&] { CtlBtnPress(FrameGetChild(FrameGetChild(page, DLG_GR_CHILD_TIMEOUT), 6)); });
    Choose(DLG_GR_CHILD_MULTISAMPLE, 3);
    ASSERT_EQ(Child(DLG_GR_CHILD_TIMEOUT), 0u) << "multisampling alone asks nothing";
    EXPECT_EQ(Mode(), "0 1920x1080@0");

    Choose(DLG_GR_CHILD_RESOLUTION, SizeEntry(1280, 1024));
    // A second change while the first still waits. The expiry must go back to the last confirmed
    // mode, not to 1280 x 1024 at rate 0, which was just one step earlier.
    Choose(DLG_GR_CHILD_REFRESH, 75);
    ASSERT_NE(Child(DLG_GR_CHILD_TIMEOUT), 0u);
    EXPECT_EQ(Mode(), "0 1280x1024@75");
    Tick(16);
    // The ticks add up to 984 ms short of the limit here, and to 16 ms past it after the next one.
    Tick(DLG_GR_CONFIRM_SECONDS * 1000 - 1000);
    EXPECT_NE(Child(DLG_GR_CHILD_TIMEOUT), 0u) << "a second is left";
    Tick(1000);
    EXPECT_EQ(Child(DLG_GR_CHILD_TIMEOUT), 0u);
    EXPECT_EQ(Mode(), "0 1920x1080@0");
    EXPECT_EQ(Selected(Child(DLG_GR_CHILD_RESOLUTION)), SizeEntry(1920, 1080));
    EXPECT_EQ(Selected(Child(DLG_GR_CHILD_REFRESH)), 0u);
    // The multisample choice was made before the unconfirmed changes, so it survives with the
    // size.
    EXPECT_EQ(Selected(Child(DLG_GR_CHILD_MULTISAMPLE)), 3u);
    Run([] { EXPECT_EQ(PrefGetValue(PREF_VALUE_SCREEN_SIZE_X), 1920u) << "stored again"; });
    // An expiry is an ordinary revert: it raises no alert and does not end the run.
    EXPECT_TRUE(m_system.calls.empty());
}

TEST_F(DlgOptGrPage, ARefusedModeIsRevertedAtOnceAndARefusedRevertEndsTheRunAsFailed) {
    Open();
    // A single refusal: the new mode fails, and the return to the old one is accepted.
    recorder.refuseValidates = 1;
    Choose(DLG_GR_CHILD_RESOLUTION, SizeEntry(1280, 1024));
    EXPECT_EQ(Mode(), "2 1024x768@0") << "reverted";
    EXPECT_EQ(Child(DLG_GR_CHILD_TIMEOUT), 0u);
    EXPECT_NE(Child(DLG_GR_CHILD_FAILED), 0u) << "the message of text 1356";
    EXPECT_EQ(Selected(Child(DLG_GR_CHILD_RESOLUTION)), 0u);
    EXPECT_TRUE(m_system.calls.empty());
    // The message is removed, so that the second half starts from a page without it.
    Run([&] {
        if (const FrameId failed = FrameGetChild(page, DLG_GR_CHILD_FAILED))
            FrameDestroy(failed);
    });

    // A device that refuses every mode from here.
    recorder.SetResult(DDI_CMD_VALIDATE, DDI_RESULT_FAILED);
    Choose(DLG_GR_CHILD_RESOLUTION, SizeEntry(1280, 1024));
    // Lifted right after the choice, so the refusal does not reach into the checks and the
    // teardown.
    recorder.ClearResults();
    // The order counts: the alert comes before the exit. With the new mode and the old one both
    // refused, there is no mode left to run in.
    EXPECT_EQ(m_system.calls,
              (std::vector<std::string>{"alert " + std::string(ConstTxtEmbGetText(60)) + " url 1",
                                        "exit"}));
    Run([] { EXPECT_EQ(OsGetExitCode(), 1) << "the run ends as failed"; });
}

// ---------------------------------------------------------------------------
// Multisampling and the interface scale

TEST_F(DlgOptGrPage, MultisampleRowsByCapabilityPostProcessingAndTheFullscreenMode) {
    // The inputs that decide the list, and the data words expected in it.
    struct Case {
        const char* name;
        uint32_t caps;
        bool postProcess;
        bool fullscreenWithoutAa;
        std::vector<uint32_t> rows;
    };
    // Bit 1024 gives row 2 and 2048 gives row 3. Row 1 needs post-processing as well as
    // capabilities: the first case has it switched on without any and still gets row 0 alone. A
    // fullscreen mode that cannot multisample loses rows 2 to 5 but keeps row 1.
    const Case cases[] = {
        {"no capability", 0, true, false, {0}},
        {"levels 1 and 2", 1024 | 2048, false, false, {0, 2, 3}},
        {"every row, post-processing off", kOptGrAllAa, false, false, {0, 2, 3, 4, 5}},
        {"every row, post-processing on", kOptGrAllAa, true, false, {0, 1, 2, 3, 4, 5}},
        {"fullscreen that cannot multisample", kOptGrAllAa, true, true, {0, 1}},
    };
    for (const Case& c : cases) {
        Caps(c.caps);
        Run([&] {
            PrefSetFlag(PREF_FLAG_POST_PROCESS, c.postProcess);
            GrDeviceSetModeMetric(nullptr, GR_MODE_FULLSCREEN, 2, c.fullscreenWithoutAa);
            // The mode is switched before the page opens, because the limit of the last case
            // belongs to the fullscreen mode and applies when that mode is the active one.
            GrDeviceSetMode(nullptr, c.fullscreenWithoutAa ? GR_MODE_FULLSCREEN : GR_MODE_WINDOWED);
        });
        Open();
        EXPECT_EQ(Data(Child(DLG_GR_CHILD_MULTISAMPLE)), c.rows) << c.name;
        // Makes room for the next case, whose page uses the same code.
        Run([&] { FrameDestroy(page); });
    }
}

TEST_F(DlgOptGrPage, TheScaleListBelow801By601AndOnAHandheld) {
    // Declared outside the loop because it is handed over by address. Each round takes it out
    // again before the next one begins.
    CPlatformClientFake platform;
    struct Case {
        const char* name;
        uint32_t width, height;
        bool handheld;
        bool enabled;
        std::vector<uint32_t> rows;
    };
    // Word -1 belongs to the first entry, so the words run one behind the positions.
    const std::vector<uint32_t> all = {uint32_t(-1), 0, 1, 2, 3, 4};
    // Both sides must exceed the limit: 801 x 600 is wide enough but not high enough and stays
    // disabled, while 801 x 601 is enabled. On a handheld the list ends at 2.
    const Case cases[] = {
        {"800 x 600", 800, 600, false, false, all},
        {"801 x 600", 801, 600, false, false, all},
        {"801 x 601", 801, 601, false, true, all},
        {"handheld", 1280, 800, true, true, {uint32_t(-1), 0, 1, 2}},
    };
    for (const Case& c : cases) {
        platform.handheld = c.handheld;
        Run([&] {
            GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, UI_METRIC_WIDTH, c.width);
            GrDeviceSetModeMetric(nullptr, GR_MODE_WINDOWED, UI_METRIC_HEIGHT, c.height);
            if (c.handheld) {
                GcPlatformSetClient(&platform);
                GcPlatformInitialize(nullptr, 0);
            }
        });
        Open();
        EXPECT_EQ(Enabled(Child(DLG_GR_CHILD_SCALE)), c.enabled) << c.name;
        EXPECT_EQ(Data(Child(DLG_GR_CHILD_SCALE)), c.rows) << c.name;
        if (c.enabled) {
            // Scale 2 is in the full list and in the short one, so one choice serves both kinds of
            // case.
            Choose(DLG_GR_CHILD_SCALE, 2);
            Run([&] {
                EXPECT_EQ(FrameGetInterfaceSize(), 2) << c.name;
                // The handheld has a setting of its own, apart from the desktop one, so the two
                // scales do not overwrite each other.
                EXPECT_EQ(c.handheld ? PrefGetValue(PREF_VALUE_MOBILE_UI_SCALE)
                                     : PrefGetEnum(PREF_ENUM_UI_SCALE),
                          2u)
                    << c.name;
                // The interface size applies beyond the page, so it is reset before the next case
                // opens one.
                FrameSetInterfaceSize(0);
            });
        } else {
            // A disabled list shows its first entry, with the word -1.
            EXPECT_EQ(Selected(Child(DLG_GR_CHILD_SCALE)), uint32_t(-1)) << c.name << ": entry 0";
        }
        Run([&] {
            // The page goes while the platform is still up. After that the platform is shut down,
            // and its client is cleared last.
            FrameDestroy(page);
            GcPlatformShutdown();
            GcPlatformSetClient(nullptr);
        });
    }
}

// ---------------------------------------------------------------------------
// Quality

TEST(DlgOptGrQuality, SliderPositionFromTheDetailSettings) {
    // Three detail settings and the post-processing switch, with the slider position they should
    // give.
    struct Case {
        uint32_t terrain, reflections, shadows;
        bool post;
        uint32_t position;
    };
    // Post-processing lifts the position to at least 2: {1, 0, 1} gives 0 without it and 2 with
    // it. Position 3 depends on the shadows: {3, 3, 3} stays at 2, while {3, 3, 4} gives 3 with or
    // without post-processing.
    const Case cases[] = {
        {1, 0, 1, false, 0},
        {1, 0, 1, true, 2},
        {2, 1, 2, false, 1},
        {2, 1, 2, true, 2},
        {3, 2, 3, true, 2},
        {3, 3, 3, true, 2},
        {3, 3, 4, true, 3},
        {3, 3, 4, false, 3},
        // From the preference file: the map takes 0..4.
        {0, 0, 0, false, 0},
        {0, 0, 0, true, 2},
        {4, 2, 3, false, 2},
        {4, 3, 4, false, 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DlgOptGrQualityPosition(c.terrain, c.reflections, c.shadows, c.post), c.position)
            << c.terrain << " " << c.reflections << " " << c.shadows << " " << c.post;
}

TEST_F(DlgOptGrPage, EachQualityPositionWritesItsRowAndTheAdvancedPanelFollows) {
    struct Row {
        uint32_t terrain, reflections, shader, shadows, lod, filtering, post, player;
    };
    // The index is the slider position. The lowest row is the one with texture LOD 1, and the
    // highest the one with filtering and the player resolution switched on.
    const Row rows[4] = {{1, 0, 1, 1, 1, 0, 0, 0},
                         {2, 1, 2, 2, 0, 0, 0, 0},
                         {3, 2, 3, 3, 0, 0, 1, 0},
                         {3, 3, 3, 4, 0, 1, 1, 1}};
    // Rows 2 and 3 switch post-processing on, which needs these capabilities to take effect.
    Caps(kOptGrPostCaps);
    Open();
    // Not in ascending order: the step from 3 to 0 changes all eight columns, so a setting that is
    // raised but not lowered again would be caught.
    for (uint32_t q : {3u, 0u, 2u, 1u}) {
        Slide(Child(DLG_GR_CHILD_QUALITY), int32_t(q));
        const Row& r = rows[q];
        Run([&] {
            EXPECT_EQ(PrefGetEnum(PREF_ENUM_TERRAIN_QUALITY), r.terrain) << q;
            // Settings are checked twice where they also act outside the preferences: as stored,
            // and in the map, the device, the agent view or the post-processing.
            EXPECT_EQ(MapGetPref(2), r.terrain) << q;
            EXPECT_EQ(PrefGetEnum(PREF_ENUM_REFLECTIONS), r.reflections) << q;
            EXPECT_EQ(MapGetPref(1), r.reflections) << q;
            EXPECT_EQ(PrefGetEnum(PREF_ENUM_SHADER_QUALITY), r.shader) << q;
            EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, 9), r.shader) << q;
            EXPECT_EQ(PrefGetEnum(PREF_ENUM_SHADOW_QUALITY), r.shadows) << q;
            EXPECT_EQ(IAgentView::AvPrefGet(0), r.shadows) << q;
            EXPECT_EQ(PrefGetValue(PREF_VALUE_TEXTURE_LOD), r.lod) << q;
            EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_WINDOWED, 13), r.lod) << q;
            EXPECT_EQ(PrefGetValue(PREF_VALUE_TEX_FILTER_MODE), r.filtering) << q;
            EXPECT_EQ(PrefGetFlag(PREF_FLAG_POST_PROCESS), r.post) << q;
            EXPECT_EQ(PostProcGetParams().enabledMask != 0, r.post != 0) << q;
            EXPECT_EQ(PrefGetFlag(PREF_FLAG_PLAYER_RESOLUTION), r.player) << q;
        });
        // The slider sits on the page and these lists on the panel, so their values show that the
        // panel was loaded again after the change.
        EXPECT_EQ(Selected(AdvChild(DLG_GR_ADV_CHILD_SHADOWS)), r.shadows) << q << ": reloaded";
        EXPECT_EQ(Selected(AdvChild(DLG_GR_ADV_CHILD_TERRAIN)), r.terrain) << q;
    }
}

// ---------------------------------------------------------------------------
// Advanced panel

TEST_F(DlgOptGrPage, PostProcessingOffKeepsTheEffectBoxesAndBloomAloneRestartsIt) {
    Caps(kOptGrPostCaps);
    // Stored and applied before the page opens, so the boxes load from this state and the chain is
    // already running with SSAO and without bloom.
    Run([] {
        PrefSetFlag(PREF_FLAG_POST_PROCESS, 1);
        PrefSetFlag(PREF_FLAG_SSAO, 1);
        PrefSetFlag(PREF_FLAG_BLOOM, 0);
        PostProcSetEnabled(PrefGetPostProcessMask());
    });
    Open();
    // Looked up once and used throughout, as the toggles below change the same boxes.
    const FrameId post = AdvChild(DLG_GR_ADV_CHILD_POST_PROCESS);
    const FrameId bloom = AdvChild(DLG_GR_ADV_CHILD_BLOOM);
    const FrameId ssao = AdvChild(DLG_GR_ADV_CHILD_SSAO);
    Run([&] {
        EXPECT_TRUE(CtlBtnGetChecked(post));
        EXPECT_TRUE(CtlBtnGetChecked(ssao));
        EXPECT_FALSE(CtlBtnGetChecked(bloom));
    });

    Toggle(bloom);
    Run([] {
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_BLOOM), 1u);
        // Bit 0x40 goes with SSAO, as the end of this test shows. Switching bloom must not lose
        // it.
        EXPECT_EQ(PostProcGetParams().enabledMask & 0x42u, 0x42u)
            << "restarted with the chain and SSAO";
    });

    Toggle(post);
    EXPECT_FALSE(Enabled(bloom));
    EXPECT_FALSE(Enabled(ssao));
    Run([&] {
        // Disabled boxes keep their checks, so the player's choice is still there when
        // post-processing comes back.
        EXPECT_TRUE(CtlBtnGetChecked(bloom)) << "kept";
        EXPECT_TRUE(CtlBtnGetChecked(ssao));
        EXPECT_EQ(PostProcGetParams().enabledMask, 0u);
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_POST_PROCESS), 0u);
    });
    // A box changed while post-processing is off is not stored.
    Run([&] { CtlBtnSetChecked(ssao, false); });
    // The SSAO box was changed without a notification. Toggling another box now makes the panel
    // store its settings, and SSAO has to be left out because post-processing is off.
    Toggle(AdvChild(DLG_GR_ADV_CHILD_HD_UI));
    Run([] { EXPECT_EQ(PrefGetFlag(PREF_FLAG_SSAO), 1u); });
    Toggle(post);
    Run([] {
        // Switching post-processing on stores the boxes as they stand, and so the change held back
        // above takes effect now.
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_SSAO), 0u);
        EXPECT_EQ(PostProcGetParams().enabledMask & 0x40u, 0u);
        // The chain itself runs again, without SSAO.
        EXPECT_NE(PostProcGetParams().enabledMask, 0u);
    });
}

TEST_F(DlgOptGrPage, GammaEndsTheFpsSwitchAndAutoDetect) {
    // Set before the page opens: a frame rate fixed by the parameter disables the panel's own
    // control.
    Run([] { ParamSetValue(PARAM_VALUE_FPS, 45); });
    Caps(0x100000);
    Open();
    EXPECT_FALSE(Enabled(AdvChild(DLG_GR_ADV_CHILD_FPS)));
    // Both ends of the slider: position 0 gives 32768 and 1000 gives 229376, the same number in
    // the preference and in the device.
    for (const auto& [position, value] : {std::pair{0, 32768u}, std::pair{1000, 229376u}}) {
        Slide(AdvChild(DLG_GR_ADV_CHILD_GAMMA), position);
        Run([&] {
            EXPECT_EQ(PrefGetValue(PREF_VALUE_FULLSCREEN_GAMMA), value) << position;
            EXPECT_EQ(GrDeviceGetModeMetric(nullptr, GR_MODE_FULLSCREEN, UI_METRIC_GAMMA), value);
        });
    }
    Run([&] {
        FrameNotifyParent(
            FrameGetChild(FrameGetChild(page, DLG_GR_CHILD_ADVANCED), DLG_GR_ADV_CHILD_AUTO_DETECT),
            CTLBTN_NOTIFY_CLICKED, 0, 0);
        // Asked with the capabilities given to the device above, so the test and the panel get the
        // same recommendation.
        const PrefRecommendedGraphics r = PrefGetRecommendedGraphics(0x100000);
        EXPECT_EQ(PrefGetEnum(PREF_ENUM_TERRAIN_QUALITY), r.terrain);
        EXPECT_EQ(PrefGetEnum(PREF_ENUM_REFLECTIONS), r.reflections);
        EXPECT_EQ(PrefGetEnum(PREF_ENUM_SHADOW_QUALITY), r.shadows);
        EXPECT_EQ(PrefGetValue(PREF_VALUE_TEXTURE_LOD), r.textureLod);
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_POST_PROCESS), r.postProcess);
        // From here on the values are fixed ones and do not come from the recommendation. The
        // gamma, left at its upper end by the loop, returns to slider position 166.
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_BLOOM), 0u);
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_VERTICAL_SYNC), 1u);
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_HD_UI), 1u);
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_PLAYER_RESOLUTION), 0u);
        EXPECT_EQ(PrefGetValue(PREF_VALUE_FULLSCREEN_GAMMA), DlgOptGrGammaValue(166));
    });
    uint32_t position = 99;
    Run([&] { position = uint32_t(CtlSliderGetValue(FrameGetChild(page, DLG_GR_CHILD_QUALITY))); });
    // Position 2 is what the recommendation for these capabilities works out to, as the next test
    // checks without a page.
    EXPECT_EQ(position, 2u) << "the page's slider follows the panel";
}

TEST(DlgOptGrRecommended, RenderTargetsGiveTheThirdPositionWithoutEffects) {
    // The single bit 0x100000 is enough for position 2, though bloom and SSAO stay off.
    const PrefRecommendedGraphics with = PrefGetRecommendedGraphics(0x100000);
    EXPECT_EQ(DlgOptGrQualityPosition(with.terrain, with.reflections, with.shadows,
                                      with.postProcess != 0),
              2u);
    EXPECT_EQ(with.bloomSsao, 0u);
    // 0xfffff has all the bits below 0x100000 but not that one, so the lower bits together do not
    // raise the position above 0.
    const PrefRecommendedGraphics without = PrefGetRecommendedGraphics(0xfffff);
    EXPECT_EQ(DlgOptGrQualityPosition(without.terrain, without.reflections, without.shadows,
                                      without.postProcess != 0),
              0u);
    EXPECT_EQ(without.postProcess, 0u);
}

}  // namespace
