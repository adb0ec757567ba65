// The options window and its general and gamepad pages on the controls'
// harness, with the preferences on a scratch file, a quiet language host and
// the camera's setters recorded: the tabs by style, the page shown last, the
// placement kept in the window preference, the check boxes over their flags,
// the lists and sliders, the language refusals and the gamepad's speed.
#include "Vh/Ui/Dialog/Dlg.h"

#include "Base/Rtl/Profile.h"
#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlDropList.h"
#include "Engine/Controls/CtlPage.h"
#include "Engine/Controls/CtlSlider.h"
#include "Engine/Controls/CtlText.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Frame/FrameForm.h"
#include "Engine/Frame/FrameGamepad.h"
#include "Vh/Lang/Lang.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/UiGame.h"
#include "Vh/Ui/UiLanguage.h"
#include "Vh/Ui/UiTuning.h"
#include "tests/TestUtil/Coded.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/Frame/CtlHarness.h"
#include "tests/TestUtil/Narrow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// What the camera's setters were handed.
std::vector<std::string> s_dlgOptionsCamera;
// What the language host below reports as game state and territory. A test writes them before it
// creates a page; SetUp puts them back to character selection and territory 0.
uint32_t s_dlgOptionsState = UI_STATE_PREGAME_CHAR_SELECT;
uint32_t s_dlgOptionsTerritory = 0;

// A language host whose actions do nothing and whose queries answer from the two variables above.
// The functions are given by position, so their order has to match the members of UiLanguageHost.
// The object is static because its address is handed out.
const UiLanguageHost* DlgOptionsLanguageHost() {
    static constexpr UiLanguageHost host = {
        [](uint32_t, uint32_t) {},
        [](uint32_t) {},
        [](int) {},
        [](uint32_t) {},
        [](uint32_t) {},
        [](uint32_t) {},
        [](uint32_t, uint32_t) {},
        [] { return s_dlgOptionsState; },
        [] { return false; },
        [] { return s_dlgOptionsTerritory; },
        [] { return int32_t(-1); },
        [] { return 0u; },
    };
    return &host;
}

// The game's window table with just the two camera setters filled in; the other members stay zero.
// It is built once, on the first call, and the same object is handed out afterwards.
const UiGameWindows* DlgOptionsWindows() {
    static UiGameWindows windows = [] {
        UiGameWindows w{};
        w.camSetFovDegrees = [](float degrees) {
            s_dlgOptionsCamera.push_back("fov " + std::to_string(int(degrees)));
        };
        // The speed arrives as a factor and is noted as a percent: 1.5 becomes "rotation 150%".
        // Rounding keeps a factor slightly under its decimal value from being noted one percent
        // too low.
        w.camSetRotationSpeed = [](float speed) {
            s_dlgOptionsCamera.push_back("rotation " +
                                         std::to_string(int(std::lround(speed * 100))) + "%");
        };
        return w;
    }();
    return &windows;
}

// Fixture for the options window and for single pages of it. Open builds the whole window and Page
// a lone page, both under a 1024 x 768 parent; Notify then plays the part of a control reporting
// to its page, and the helpers read back broadcasts and refusal boxes.
class DlgOptionsHarness : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        TestFont();
        StringFiles().SetLanguage(0, 100, 1);
        StringFiles().Put(100, TextStringFile({{1, TextRecordPlain(u"-")}}));
        char pattern[] = "/tmp/vhdlgoptionsXXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        m_folder = pattern;
        // These variables belong to the file and outlive a test, so each test starts by clearing
        // what the one before it left.
        s_dlgOptionsCamera.clear();
        s_dlgOptionsState = UI_STATE_PREGAME_CHAR_SELECT;
        s_dlgOptionsTerritory = 0;
        Run([this] {
            PrefSetLocalPath((m_folder / "Prefs.ini").u16string().c_str());
            PrefStartup();
            // The host goes in before the first language is stored. Language 0 for text and audio
            // is the state the refusal test later expects to find unchanged.
            UiLanguageSetHost(DlgOptionsLanguageHost());
            UiLanguageStore(0, UI_LANGUAGE_TEXT);
            UiLanguageStore(0, UI_LANGUAGE_AUDIO);
            UiGameSetWindows(DlgOptionsWindows());
            // The page shown last is remembered outside the window, so without this a test would
            // open on the page another one had chosen.
            DlgOptionsSetLastPage(DLG_OPTIONS_PAGE_GENERAL);
            parent = CreateParent(u"P", 0, 0, 1024, 768);
            // The recorder is created last, which keeps the broadcasts of the setup out of its
            // list.
            broadcasts = std::make_unique<CBroadcastRecorder>(1);
        });
    }
    void TearDown() override {
        Run([this] {
            // The recorder goes first, so that it takes no part in the destruction of the frames.
            broadcasts.reset();
            // A refusal box hangs beside parent and not under it, so destroying parent would leave
            // it standing if a test ended before RefusalText removed it.
            if (const FrameId box = FrameGetChild(FrameGetParent(parent), DLG_GENERAL_CHILD_ERROR))
                FrameDestroy(box);
            FrameDestroy(parent);
            DlgOptionsSetLastPage(DLG_OPTIONS_PAGE_GENERAL);
            UiGameSetWindows(nullptr);
            // The language state is reset while its host is still set; only then is the host
            // withdrawn.
            UiLanguageReset();
            UiLanguageSetHost(nullptr);
            // The tuning and the gamepad switch are changed by the gamepad tests only, but are put
            // back here for both fixtures.
            UiResetTuning();
            FrameEnableGamepad(false);
            PrefReset();
            PrefSetLocalPath(nullptr);
        });
        std::filesystem::remove_all(m_folder);
        CCtlHarness::TearDown();
        // Other tests of this binary quit every context: none is left to them.
        CGameThread::Stop();
    }
    // The top of the tree, where the refusal boxes go.
    static FrameId Top() {
        return FrameGetParent(s_parent);
    }
    // Creates the window as a popup in the given style and lets a tick pass before its id is
    // returned. The parent is noted in s_parent, because Top is static and cannot reach the
    // member.
    FrameId Open(uint32_t style) {
        FrameId id = 0;
        Run([&] {
            s_parent = parent;
            id = FrameCreate(parent, style | FRAME_STYLE_POPUP, 0, DlgOptionsProc, 0, u"Options");
        });
        Tick(16);
        return id;
    }
    // The tick after the destruction lets the window's end run its course before a test opens the
    // next one.
    void Close(FrameId id) {
        Run([&] { FrameDestroy(id); });
        Tick(16);
    }
    // A page under the parent, as the window's frame list holds it.
    FrameId Page(FrameProcFn proc, uintptr_t param = 0) {
        // The code is always 3 and the frame is not kept by the fixture, so a test that builds
        // several pages in a loop destroys each one itself. The parameter is handed to the page's
        // procedure; the filter list test uses it.
        FrameId id = 0;
        Run([&] {
            s_parent = parent;
            id = FrameCreate(parent, 0, 3, proc, param, u"Page");
            const float offset[2] = {0, 0}, size[2] = {700, 700};
            FrameSetRect(id, offset, size);
        });
        Tick(16);
        return id;
    }
    static FrameId Pages(FrameId options) {
        return FrameGetChild(options, DLG_OPTIONS_CHILD_PAGES);
    }
    // The broadcasts of the customization page's state since the last call.
    std::vector<std::string> CustomizeActive() {
        // Taking empties the recorder, and broadcasts of other kinds are dropped along the way.
        // Recorded numbers count from FRAME_MSG_GAME, hence the subtraction. The entry 99 would
        // stand for a broadcast without a word.
        std::vector<std::string> out;
        for (const RecordedUiMsg& msg : broadcasts->TakeLike({}))
            if (msg.n == DLG_MSG_CUSTOMIZE_ACTIVE - FRAME_MSG_GAME)
                out.push_back(std::to_string(msg.words.empty() ? 99 : msg.words[0]));
        return out;
    }
    // The text of the refusal box, "none" without one.
    std::string RefusalText() {
        // Walks from the box to the message dialog, its text view and the view's page, each step
        // giving 0 if the one before it did. The result is the coded text, so a test compares text
        // ids and arguments instead of wording. A box without readable text gives "box", which
        // differs from "none".
        std::string out = "none";
        Run([&] {
            const FrameId box = FrameGetChild(Top(), DLG_GENERAL_CHILD_ERROR);
            if (!box)
                return;
            // The box holds the message dialog as its child 0.
            const FrameId dialog = FrameGetChild(box, 0);
            const FrameId view = dialog ? FrameGetChild(dialog, DLG_MSG_CHILD_TEXT) : 0;
            const FrameId page = view ? CtlViewGetPage(view) : 0;
            TArray<char16_t> coded;
            if (page)
                CtlTextMlGetCodedText(page, &coded);
            out = coded.Count() ? CodedToText(coded.Ptr()) : "box";
            // The box is removed once read, so the next case of a loop finds none unless it causes
            // one.
            FrameDestroy(box);
        });
        return out;
    }
    // Sends the page what the control would report. The control's own value is left as it was, so
    // a page that shows the new value has taken it from the notification.
    void Notify(FrameId child, uint32_t notifyId, uintptr_t p1) {
        Run([&] { FrameNotifyParent(child, notifyId, p1, 0); });
    }

    static inline FrameId s_parent = 0;
    std::filesystem::path m_folder;
    FrameId parent = 0;
    std::unique_ptr<CBroadcastRecorder> broadcasts;
};

// ---------------------------------------------------------------------------
// The window

TEST_F(DlgOptionsHarness, TabsByStyleWithThePagesStillToComeDisabled) {
    struct Case {
        const char* name;
        uint32_t style;
        // One digit for each page in the order of the codes: "111001" has pages 3 and 4 disabled.
        std::string enabled;  // pages 0..5
        uint32_t shown;
    };
    const Case cases[] = {
        {"before the game: keys and customization disabled", DLG_OPTIONS_STYLE_FRONT_END, "111001",
         0},
        {"in the game: keys and customization enabled", 0, "111111", 0},
        {"customization opening", DLG_OPTIONS_STYLE_CUSTOMIZE, "111111", 4},
    };
    for (const Case& c : cases) {
        const FrameId options = Open(c.style);
        std::string enabled;
        uint32_t shown = 99;
        uint32_t tabs = 0;
        Run([&] {
            for (uint32_t code = 0; code < DLG_OPTIONS_PAGES; ++code) {
                enabled += CtlPageIsPageEnabled(Pages(options), code) ? "1" : "0";
                // A tab sits beside the pages under the same page control, with the complement of
                // its page's code as its own: page 0 has the tab ~0. The two ranges therefore do
                // not collide.
                tabs += FrameGetChild(Pages(options), ~code) ? 1 : 0;
            }
            shown = CtlPageGetCurrent(Pages(options));
        });
        EXPECT_EQ(tabs, DLG_OPTIONS_PAGES) << c.name << ": every tab is present";
        EXPECT_EQ(enabled, c.enabled) << c.name;
        EXPECT_EQ(shown, c.shown) << c.name;
        // Comparing the whole list also proves that an opening sends exactly one broadcast, "1"
        // only if customization is the page shown. Reading it empties the recorder for the next
        // case.
        EXPECT_EQ(CustomizeActive(), std::vector<std::string>{c.shown == 4 ? "1" : "0"}) << c.name;
        Close(options);
    }
}

TEST_F(DlgOptionsHarness, ReopenedShowsThePageShownLastButNotAfterACustomizationOpening) {
    FrameId options = Open(0);
    // Drops the broadcast of the opening, so the list below holds only what the change of page
    // causes.
    CustomizeActive();
    // The message turns the page and the notification, sent by hand, tells the window about it.
    // The two together bring one broadcast, not two.
    Run([&] { FrameSendMsg(Pages(options), CTL_PAGE_MSG_SELECT, DLG_OPTIONS_PAGE_GAMEPAD, 0); });
    Notify(Pages(options), CTL_PAGE_NOTIFY_SELECTED, DLG_OPTIONS_PAGE_GAMEPAD);
    EXPECT_EQ(CustomizeActive(), std::vector<std::string>{"0"});
    Run([&] { FrameSendMsg(Pages(options), CTL_PAGE_MSG_SELECT, DLG_OPTIONS_PAGE_CUSTOMIZE, 0); });
    Notify(Pages(options), CTL_PAGE_NOTIFY_SELECTED, DLG_OPTIONS_PAGE_CUSTOMIZE);
    EXPECT_EQ(CustomizeActive(), std::vector<std::string>{"1"}) << "each change is told";
    // Leaves the gamepad page as the last one shown, which is the value the rest of the test looks
    // for.
    Run([&] { FrameSendMsg(Pages(options), CTL_PAGE_MSG_SELECT, DLG_OPTIONS_PAGE_GAMEPAD, 0); });
    Notify(Pages(options), CTL_PAGE_NOTIFY_SELECTED, DLG_OPTIONS_PAGE_GAMEPAD);
    Close(options);

    // In a window opened for customization even a deliberate change to the general page is not
    // remembered: the last page is still the gamepad page of the first window.
    options = Open(DLG_OPTIONS_STYLE_CUSTOMIZE);
    Run([&] { FrameSendMsg(Pages(options), CTL_PAGE_MSG_SELECT, DLG_OPTIONS_PAGE_GENERAL, 0); });
    Notify(Pages(options), CTL_PAGE_NOTIFY_SELECTED, DLG_OPTIONS_PAGE_GENERAL);
    Close(options);
    EXPECT_EQ(DlgOptionsGetLastPage(), uint32_t(DLG_OPTIONS_PAGE_GAMEPAD));

    // An ordinary opening starts on the remembered page, although the window before it was closed
    // on another.
    options = Open(0);
    uint32_t shown = 99;
    Run([&] { shown = CtlPageGetCurrent(Pages(options)); });
    EXPECT_EQ(shown, uint32_t(DLG_OPTIONS_PAGE_GAMEPAD));
    Close(options);
    // Before the game the customization page cannot be the one shown.
    DlgOptionsSetLastPage(DLG_OPTIONS_PAGE_CUSTOMIZE);
    options = Open(DLG_OPTIONS_STYLE_FRONT_END);
    Run([&] { shown = CtlPageGetCurrent(Pages(options)); });
    EXPECT_EQ(shown, uint32_t(DLG_OPTIONS_PAGE_GENERAL));
    Close(options);
}

TEST_F(DlgOptionsHarness, MoveAndResizeWriteTheWindowPreferenceWhichTheNextOpeningApplies) {
    struct Case {
        const char* name;
        uint32_t style;
        uint32_t pref;
        uint32_t msg;
        uint32_t before;  // the stored flags
        uint32_t after;   // 12 with the shown bit and 0x40 kept
        bool applied;     // only records of flags 12 and 13 place the window
    };
    // The stored flags become 12 plus the kept bits: 0x21 keeps its bit 0 and gives 13, 0x60 keeps
    // 0x40 and gives 0x4c, and 0x20 is dropped in both. As 0x4c is neither 12 nor 13, the second
    // record is written but does not place the window.
    const Case cases[] = {
        {"moved in the game", 0, DLG_OPTIONS_PREF_WINDOW, FRAME_MSG_MOVE_END, 0x21, 13, true},
        {"resized before the game", DLG_OPTIONS_STYLE_FRONT_END, DLG_OPTIONS_PREF_WINDOW_FRONT_END,
         FRAME_MSG_RESIZE_END, 0x40 | 0x20, 0x4c, false},
    };
    for (const Case& c : cases) {
        // The record is written before the window opens. Its rectangle 1, 2, 3, 4 is unlike the
        // one expected, so the comparison below proves that it was replaced.
        Run([&] { PrefSetWindow(c.pref, PrefWindow{c.before, {1, 2, 3, 4}}); });
        FrameId options = Open(c.style);
        Run([&] {
            const float offset[2] = {100, 200}, size[2] = {400, 300};
            FrameSetRect(options, offset, size);
        });
        // The new rectangle has to be laid out before the end of the move or resize is announced,
        // because the window stores the place it has at that moment.
        Tick(16);
        Run([&] { FrameSendTop(FrameGet(options), c.msg, 0, 0); });
        // For offset 100, 200 and size 400 x 300 the record should read 100, 268, 500, 568: left,
        // parent height less the lower edge, right, parent height less the upper edge.
        PrefWindow stored{};
        Run([&] { PrefGetWindow(c.pref, &stored); });
        EXPECT_EQ(stored.flags, c.after) << c.name;
        // {x, H - (y + h), x + w, H - y} with H = 768.
        EXPECT_EQ(std::vector<float>(stored.v, stored.v + 4),
                  (std::vector<float>{100, 768 - 500, 500, 768 - 200}))
            << c.name;
        Close(options);

        // A fresh window shows whether the record is used. The expectation compares the result of
        // the comparison with the applied column, so the second case passes only if the window
        // opens somewhere else.
        options = Open(c.style);
        float offset[2] = {}, size[2] = {};
        Run([&] { FrameGetPlacement(options, offset, size, nullptr, nullptr); });
        EXPECT_EQ(std::vector<float>({offset[0], offset[1], size[0], size[1]}) ==
                      (std::vector<float>{100, 200, 400, 300}),
                  c.applied)
            << c.name << ": placed from the stored rectangle";
        Close(options);
    }
}

// The version line sits in the client's lower right corner; the page
// control fills the rest, 8 above it.
TEST_F(DlgOptionsHarness, TheVersionLineInTheLowerRightThePagesAboveIt) {
    constexpr uint32_t versionText = 1346;
    // Text 1346 lies in the second string file, so the language, set up with file 100 alone, is
    // set again with two files and the text goes into file 101 at its remainder.
    StringFiles().SetLanguage(0, 100, 2);
    StringFiles().Put(
        101, TextStringFile({{versionText % TEXT_STRINGS_PER_FILE, TextRecordPlain(u"Version")}}));
    // The text is in place before the window opens, which gives the version line a height to
    // check.
    const FrameId options = Open(0);
    Run([&] {
        const float offset[2] = {100, 200}, size[2] = {400, 300};
        FrameSetRect(options, offset, size);
    });
    Tick(16);
    float client[4] = {}, version[4] = {}, pages[4] = {};
    Run([&] {
        float frame[4], inner[4], clip[4];
        // A rectangle holds left, bottom, right and top, with y growing upwards. The window is
        // measured by its client area and the two children by their outer frames, since they are
        // laid out inside that area.
        FrameGetRects(options, frame, client, clip);
        FrameGetRects(FrameGetChild(options, DLG_OPTIONS_CHILD_VERSION), version, inner, clip);
        FrameGetRects(Pages(options), pages, inner, clip);
    });
    EXPECT_FLOAT_EQ(version[2], client[2]);
    EXPECT_FLOAT_EQ(version[1], client[1]);
    EXPECT_GT(version[3], version[1]);
    // The gap of 8 lies between the upper edge of the version line and the lower edge of the
    // pages; on the other three sides the pages reach the edge of the client area.
    EXPECT_FLOAT_EQ(pages[1], version[3] + 8);
    EXPECT_FLOAT_EQ(pages[3], client[3]);
    EXPECT_FLOAT_EQ(pages[0], client[0]);
    EXPECT_FLOAT_EQ(pages[2], client[2]);
    Close(options);
}

TEST_F(DlgOptionsHarness, AStoredRectangleOutsideTheParentIsNotApplied) {
    // A record from a screen larger than the parent's 1024 x 768.
    Run([&] { PrefSetWindow(DLG_OPTIONS_PREF_WINDOW, PrefWindow{12, {1500, 100, 1900, 400}}); });
    // Flags 12 would place the window, and the heights 100 to 400 fit the parent, so the left edge
    // at 1500, beyond the width of 1024, is what keeps the record from being used.
    const FrameId options = Open(0);
    uint32_t flags = 0;
    Run([&] { FrameGetPlacement(options, nullptr, nullptr, nullptr, &flags); });
    // Left and top together are how a stored rectangle would anchor the window; different flags
    // mean that it was not taken over.
    EXPECT_NE(flags, FRAME_POS_LEFT | FRAME_POS_TOP) << "the form's placement stands";
    PrefWindow stored{};
    Run([&] { PrefGetWindow(DLG_OPTIONS_PREF_WINDOW, &stored); });
    EXPECT_EQ(stored.v[0], 1500.0f) << "the record itself is kept";
    Close(options);
}

// ---------------------------------------------------------------------------
// The general page

TEST_F(DlgOptionsHarness, EachCheckBoxWritesItsFlagTheInvertedOnesTheOpposite) {
    struct Check {
        uint32_t code;
        uint32_t flag;
        bool inverted;
    };
    // Box code, flag number and whether the box shows the opposite of its flag. Code 12 is left
    // out because the ratings box appears in territory 1 only and the fixture reports 0.
    const Check checks[] = {
        {7, 107, false}, {8, 92, false},   {9, 21, true},    {10, 23, true},  {11, 22, false},
        {13, 50, false}, {14, 85, false},  {15, 86, false},  {16, 51, false}, {17, 52, false},
        {18, 87, false}, {19, 88, false},  {20, 89, false},  {21, 90, false}, {22, 57, false},
        {23, 58, false}, {24, 59, false},  {25, 60, true},   {26, 66, false}, {27, 69, false},
        {28, 17, false}, {29, 103, false}, {30, 105, false},
    };
    // With every flag at 0 the first state of a box depends on inversion alone: plain boxes open
    // unchecked and inverted ones checked. The flags have to be written before the page is
    // created.
    Run([&] {
        for (const Check& c : checks)
            PrefSetFlag(c.flag, 0);
    });
    const FrameId page = Page(DlgOptGeneralProc);
    Run([&] {
        EXPECT_EQ(FrameGetChild(page, 12), 0u) << "the ratings box only in territory 1";
        for (const Check& c : checks) {
            const FrameId box = FrameGetChild(page, c.code);
            // A fatal assertion ends only the function it stands in, here the lambda: the
            // remaining boxes are then skipped.
            ASSERT_NE(box, 0u) << c.code;
            EXPECT_EQ(CtlBtnGetChecked(box), c.inverted) << c.code << ": shown from the flag";
            // One click: checked (flag 1), or for an inverted box unchecked
            // (flag 1 as well); a second click back to 0.
            CtlBtnPress(box);
            // Flag 1 after the first press holds for both kinds: a plain box has become checked,
            // an inverted one unchecked.
            EXPECT_EQ(PrefGetFlag(c.flag), 1u) << c.code;
            CtlBtnPress(box);
            EXPECT_EQ(PrefGetFlag(c.flag), 0u) << c.code;
        }
    });
}

// A label whose text changes after the page was laid out widens the label
// column: every control of a pair starts at the widest label plus 10 again.
TEST_F(DlgOptionsHarness, ALabelTextChangingLaterWidensTheLabelColumn) {
    constexpr uint32_t clockLabel = 3;
    StringFiles().Put(100,
                      TextStringFile({{1, TextRecordPlain(u"-")},
                                      {2, TextRecordPlain(u"The clock shown on the screen")}}));
    const FrameId page = Page(DlgOptGeneralProc);
    const uint32_t controls[] = {DLG_GENERAL_CHILD_LANGUAGE_LIST, DLG_GENERAL_CHILD_AUDIO_LIST,
                                 DLG_GENERAL_CHILD_FILTER_LIST,   DLG_GENERAL_CHILD_CLOCK_LIST,
                                 DLG_GENERAL_CHILD_SCENE_LIST,    DLG_GENERAL_CHILD_FLOATER_SLIDER,
                                 DLG_GENERAL_CHILD_FOV_SLIDER,    DLG_GENERAL_CHILD_ROTATE_SLIDER};
    // The controls' left edges from the label column's, and the column.
    auto measure = [&](float* column) {
        std::vector<float> lefts;
        Run([&] {
            float frame[4], client[4], clip[4];
            // Child 0 is a label, and its left edge is where the label column begins.
            FrameGetRects(FrameGetChild(page, 0), frame, client, clip);
            float widest = 0;
            // The codes of the labels that share the column. The natural width is used because it
            // follows the text and not the width the layout gave the label.
            for (uint32_t label : {0u, 1u, 2u, 3u, 5u, 31u, 32u, 33u}) {
                float size[2] = {};
                FrameCalcNaturalSize(FrameGetChild(page, label), size);
                widest = std::max(widest, size[0]);
            }
            *column = frame[0] + widest + 10;
            // The column is worked out before this loop, as the loop writes over the frame
            // rectangle it was taken from.
            for (uint32_t code : controls) {
                FrameGetRects(FrameGetChild(page, code), frame, client, clip);
                lefts.push_back(frame[0]);
            }
        });
        return lefts;
    };
    float before = 0;
    const std::vector<float> lefts = measure(&before);
    // Until now the label showed a short text; the long one arrives after the first layout, so
    // only a relayout can move the controls.
    Run([&] { CtlTextSetText(FrameGetChild(page, clockLabel), TextEncodeId(2)); });
    // The text is laid out at a tick, the relayout timer runs at a later one.
    for (int i = 0; i < 4; ++i)
        Tick(16);
    float after = 0;
    const std::vector<float> widened = measure(&after);
    // The margin of 50 makes sure that the column really grew; the controls would also match an
    // unchanged one.
    EXPECT_GT(after, before + 50) << "the clock label's text is the widest";
    // The controls are compared as a whole list, so a single one left at the old column makes the
    // test fail.
    EXPECT_EQ(lefts, std::vector<float>(std::size(controls), before)) << "before the text";
    EXPECT_EQ(widened, std::vector<float>(std::size(controls), after)) << "after the text";
}

TEST_F(DlgOptionsHarness, ListsAndSlidersWriteTheirValuesAndTheCamera) {
    // The stored values differ from those chosen below, so reading them from the lists shows that
    // the page took them from the preferences at its creation.
    Run([&] {
        PrefSetValue(DLG_PREF_VALUE_CLOCK_MODE, 2);
        PrefSetValue(PREF_VALUE_PREGAME_SCENE, 3);
    });
    const FrameId page = Page(DlgOptGeneralProc);
    Run([&] {
        EXPECT_EQ(CtlDropListGetSelection(FrameGetChild(page, DLG_GENERAL_CHILD_CLOCK_LIST)), 2u)
            << "the stored clock mode";
        EXPECT_EQ(CtlDropListGetSelection(FrameGetChild(page, DLG_GENERAL_CHILD_SCENE_LIST)), 3u);
    });
    Notify(FrameGetChild(page, DLG_GENERAL_CHILD_CLOCK_LIST), CTL_DROPLIST_NOTIFY_SELECTION, 1);
    Notify(FrameGetChild(page, DLG_GENERAL_CHILD_SCENE_LIST), CTL_DROPLIST_NOTIFY_SELECTION, 2);
    // Drops what the clock and scene lists may have broadcast, so the count at the end covers the
    // changes from the filter list on.
    broadcasts->TakeLike({});
    Notify(FrameGetChild(page, DLG_GENERAL_CHILD_FILTER_LIST), CTL_DROPLIST_NOTIFY_SELECTION, 2);
    // The sliders are told of a release and not of a move. Field of view 72 reaches the camera as
    // degrees and rotation 150 as the factor 1.5, while the preferences keep 72 and 150.
    Notify(FrameGetChild(page, DLG_GENERAL_CHILD_FOV_SLIDER), CTL_SLIDER_NOTIFY_RELEASED, 72);
    Notify(FrameGetChild(page, DLG_GENERAL_CHILD_ROTATE_SLIDER), CTL_SLIDER_NOTIFY_RELEASED, 150);
    Notify(FrameGetChild(page, DLG_GENERAL_CHILD_FLOATER_SLIDER), CTL_SLIDER_NOTIFY_RELEASED, 40);
    Run([&] {
        EXPECT_EQ(PrefGetValue(DLG_PREF_VALUE_CLOCK_MODE), 1u);
        EXPECT_EQ(PrefGetValue(PREF_VALUE_PREGAME_SCENE), 2u);
        EXPECT_EQ(PrefGetChatFilterLevel(), 2u);
        EXPECT_EQ(PrefGetValue(PREF_VALUE_CAMERA_FOV), 72u);
        EXPECT_EQ(PrefGetValue(PREF_VALUE_CAMERA_ROTATION_SPEED), 150u);
        EXPECT_EQ(PrefGetValue(DLG_PREF_VALUE_FLOATER_SCALE), 40u);
    });
    // The exact list shows that each of the two sliders calls its setter once and that the floater
    // slider does not touch the camera.
    EXPECT_EQ(s_dlgOptionsCamera, (std::vector<std::string>{"fov 72", "rotation 150%"}));
    // Only a broadcast whose single word is the new level 2 is counted, and there has to be
    // exactly one.
    unsigned filter = 0;
    for (const RecordedUiMsg& msg : broadcasts->TakeLike({}))
        if (msg.n == DLG_MSG_CHAT_FILTER - FRAME_MSG_GAME && msg.words == std::vector<uint32_t>{2})
            ++filter;
    EXPECT_EQ(filter, 1u) << "the new filter level is broadcast";
}

TEST_F(DlgOptionsHarness, TheFilterListIsDisabledInTerritoriesFiveAndSixAndByTheParameter) {
    struct Case {
        uint32_t territory;
        uintptr_t param;
        bool enabled;
    };
    // Territory 0 with parameter 0 is the enabled case to compare with; the last case keeps that
    // territory and changes only the parameter, so either condition alone is enough to disable the
    // list.
    for (const Case& c :
         {Case{0, 0, true}, Case{5, 0, false}, Case{6, 0, false}, Case{0, 1, false}}) {
        // The territory is set before the page is created, because the page decides about the list
        // from what the host reports then.
        s_dlgOptionsTerritory = c.territory;
        const FrameId page = Page(DlgOptGeneralProc, c.param);
        Run([&] {
            EXPECT_EQ(FrameIsEnabled(FrameGetChild(page, DLG_GENERAL_CHILD_FILTER_LIST)), c.enabled)
                << "territory " << c.territory << " parameter " << c.param;
            FrameDestroy(page);
        });
    }
}

TEST_F(DlgOptionsHarness, ARefusedLanguageSelectsTheOldOneAgainAndTellsWhyForReasonsOneAndThree) {
    struct Case {
        const char* name;
        uint32_t state;
        uint32_t list;
        // The list need not offer this language; the test writes it into entry 1 to bring about
        // the refusal.
        uint32_t language;  // forced into entry 1
        std::string box;
    };
    const Case cases[] = {
        {"text: not a text language (reason 2)", UI_STATE_PREGAME_CHAR_SELECT,
         DLG_GENERAL_CHILD_LANGUAGE_LIST, 7, "none"},
        {"text: not while the store is open (reason 3)", UI_STATE_STORE,
         DLG_GENERAL_CHILD_LANGUAGE_LIST, 17, "40930"},
        {"audio: restricted outside its territories (reason 1)", UI_STATE_PREGAME_CHAR_SELECT,
         DLG_GENERAL_CHILD_AUDIO_LIST, 7, "1382(13=" + std::to_string(LangGetNameTextId(7)) + ")"},
    };
    for (const Case& c : cases) {
        s_dlgOptionsState = c.state;
        // With matching off the audio list stands on a language of its own and the refusal
        // concerns that language alone.
        Run([&] { PrefSetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT, 0); });
        const FrameId page = Page(DlgOptGeneralProc);
        const FrameId list = FrameGetChild(page, c.list);
        uint32_t before = 0;
        Run([&] {
            CtlDropListSetItemData(list, 1, c.language);
            // The old selection is read before entry 1 is selected. A user's choice likewise moves
            // the list first and notifies afterwards, so the page has to set the selection back
            // itself.
            before = CtlDropListGetSelection(list);
            CtlDropListSelect(list, 1);
        });
        Notify(list, CTL_DROPLIST_NOTIFY_SELECTION, 1);
        Run([&] {
            EXPECT_EQ(CtlDropListGetSelection(list), before) << c.name;
            // Text and audio are both checked in every case: a refused change of one must not
            // alter the other either.
            EXPECT_EQ(UiLanguageGetPrimary(UI_LANGUAGE_TEXT), 0u) << c.name;
            EXPECT_EQ(UiLanguageGetPrimary(UI_LANGUAGE_AUDIO), 0u) << c.name;
        });
        // The box carries a text id, with the name of the language as argument for the audio case.
        // Reading it also removes it, as the next case needs.
        EXPECT_EQ(RefusalText(), c.box) << c.name;
        Run([&] { FrameDestroy(page); });
    }
}

TEST_F(DlgOptionsHarness, AudioMatchingOnAndOff) {
    Run([&] {
        // Matching is off and the audio language is 2 before the page is created, so its list has
        // to open on that language and not on the matching entry.
        PrefSetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT, 0);
        UiLanguageStore(2, UI_LANGUAGE_AUDIO);
    });
    const FrameId page = Page(DlgOptGeneralProc);
    const FrameId audio = FrameGetChild(page, DLG_GENERAL_CHILD_AUDIO_LIST);
    uint32_t french = 0;
    Run([&] {
        EXPECT_EQ(CtlDropListGetItemData(audio, 0), DLG_GENERAL_AUDIO_MATCH);
        // The entry is found by its language and not by a fixed position, so the order of the list
        // may change without breaking the test.
        for (uint32_t i = 0; i < CtlDropListGetCount(audio); ++i)
            if (CtlDropListGetItemData(audio, i) == 2)
                french = i;
        EXPECT_EQ(CtlDropListGetSelection(audio), french) << "the audio language's entry";
    });
    // Entry 0 is the matching entry, so an index of 0 here can only mean that language 2 was not
    // found.
    ASSERT_NE(french, 0u);
    // On: the audio follows the text language.
    Notify(audio, CTL_DROPLIST_NOTIFY_SELECTION, 0);
    // Choosing the matching entry sets the flag and at once moves the audio from language 2 to the
    // text's 0.
    Run([&] {
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT), 1u);
        EXPECT_EQ(UiLanguageGetPrimary(UI_LANGUAGE_AUDIO), 0u);
    });
    // A text language change then takes the audio along.
    const FrameId text = FrameGetChild(page, DLG_GENERAL_CHILD_LANGUAGE_LIST);
    uint32_t german = 0;
    Run([&] {
        for (uint32_t i = 0; i < CtlDropListGetCount(text); ++i)
            if (CtlDropListGetItemData(text, i) == 3)
                german = i;
    });
    // Only the text list is notified, yet both languages become 3, since matching is still on.
    Notify(text, CTL_DROPLIST_NOTIFY_SELECTION, german);
    Run([&] {
        EXPECT_EQ(UiLanguageGetPrimary(UI_LANGUAGE_TEXT), 3u);
        EXPECT_EQ(UiLanguageGetPrimary(UI_LANGUAGE_AUDIO), 3u);
    });
    // Off: the chosen language.
    Notify(audio, CTL_DROPLIST_NOTIFY_SELECTION, french);
    // Choosing a language in the audio list does two things: it clears the matching flag and
    // stores that language, 2, in place of the 3 taken from the text.
    Run([&] {
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_LANGUAGE_AUDIO_MATCH_TEXT), 0u);
        EXPECT_EQ(UiLanguageGetPrimary(UI_LANGUAGE_AUDIO), 2u);
    });
}

TEST_F(DlgOptionsHarness, TheLanguageListsWaitForEveryNativeName) {
    const FrameId page = Page(DlgOptGeneralProc);
    const FrameId text = FrameGetChild(page, DLG_GENERAL_CHILD_LANGUAGE_LIST);
    const FrameId audio = FrameGetChild(page, DLG_GENERAL_CHILD_AUDIO_LIST);
    // Delivers one native name as the text decoder would, with the language as the message's
    // parameter. The record lives on the stack, which is enough because the send is over before
    // the lambda returns.
    auto arrive = [&](uintptr_t language) {
        Run([&] {
            const FrameMsgTextDecoded decoded{language, u"Native"};
            FrameSendTop(FrameGet(page), FRAME_MSG_TEXT_DECODED,
                         reinterpret_cast<uintptr_t>(&decoded), 0);
        });
    };
    // Stops one short of the full number, so languages 0 to 9 of 11 have their names and both
    // lists still have to wait.
    for (uintptr_t language = 0; language + 1 < DLG_GENERAL_NATIVE_NAMES; ++language)
        arrive(language);
    Run([&] {
        EXPECT_FALSE(FrameIsEnabled(text)) << "ten of eleven names";
        EXPECT_FALSE(FrameIsEnabled(audio));
    });
    // The last name enables both lists at once; that they are also filled is checked through their
    // first entries.
    arrive(DLG_GENERAL_NATIVE_NAMES - 1);
    Run([&] {
        EXPECT_TRUE(FrameIsEnabled(text));
        EXPECT_TRUE(FrameIsEnabled(audio));
        // Refilled: the text languages in the list's order, the audio list
        // after its matching entry.
        EXPECT_EQ(CtlDropListGetItemData(text, 0), 0u);
        EXPECT_EQ(CtlDropListGetItemData(audio, 0), DLG_GENERAL_AUDIO_MATCH);
    });
}

// ---------------------------------------------------------------------------
// The gamepad page

class DlgOptionsGamepad : public DlgOptionsHarness {
protected:
    // The base fixture comes first, since it makes the folder the tuning file is written to. The
    // file gives three cursor speeds under one key, told apart by index, and they become the
    // presets 0, 1 and 2. The base TearDown takes the tuning back.
    void SetUp() override {
        DlgOptionsHarness::SetUp();
        Run([this] {
            HProfile profile = ProfileCreate();
            const char16_t* speeds[] = {u"0.5", u"2", u"4"};
            for (unsigned i = 0; i < 3; ++i)
                ProfileSetString(profile, u"", u"GamepadCursorSpeeds", speeds[i], i);
            const std::u16string path = (m_folder / "UiTuning.ini").u16string();
            ProfileSave(profile, path.c_str());
            ProfileClose(profile);
            ASSERT_TRUE(UiLoadTuning(path.c_str()));
        });
    }
    // What the page shows in its slider, preset list and value text, next to the preference, so
    // that a test can tell a change on the screen from a stored one.
    struct Shown {
        int32_t slider;
        uint32_t preset;
        std::string text;
        uint32_t stored;
    };
    Shown Read(FrameId page) {
        Shown out{};
        Run([&] {
            out.slider = CtlSliderGetValue(FrameGetChild(page, DLG_GAMEPAD_CHILD_SLIDER));
            out.preset =
                CtlDropListGetSelection(FrameGetChild(page, DLG_GAMEPAD_CHILD_PRESET_LIST));
            out.text = Narrow(CtlTextGetDecodedText(FrameGetChild(page, DLG_GAMEPAD_CHILD_VALUE)));
            out.stored = PrefGetValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED);
        });
        return out;
    }
};

TEST_F(DlgOptionsGamepad, StoredSpeedIsCutToTheFastestAndZeroBecomesTheDefault) {
    struct Case {
        // The preference holds a hundred times the speed plus one: 0.5 is 51 and 1.00 is 101. A
        // stored 0 is thus no speed at all and can stand for one not chosen yet.
        uint32_t stored;
        int32_t slider;
        uint32_t preset;
        const char* text;
        uint32_t storedAfter;
    };
    // Presets 0.5, 2 and 4 are 51, 201 and 401 in the preference's form.
    const Case cases[] = {
        {900, 401, 2, "4.00", 900},  // shown as the fastest; the record is the player's
        {0, 201, 1, "2.00", 201},    // the default, stored
        {101, 101, DLG_GAMEPAD_PRESET_CUSTOM, "1.00", 101},
    };
    for (const Case& c : cases) {
        // Written before the page is created, because the cut and the default are worked out then.
        // The speed 101 matches none of the presets and selects the custom entry.
        Run([&] { PrefSetValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED, c.stored); });
        const FrameId page = Page(DlgOptGamepadProc);
        const Shown shown = Read(page);
        EXPECT_EQ(shown.slider, c.slider) << c.stored;
        EXPECT_EQ(shown.preset, c.preset) << c.stored;
        EXPECT_EQ(shown.text, c.text) << c.stored;
        EXPECT_EQ(shown.stored, c.storedAfter) << c.stored;
        Run([&] { FrameDestroy(page); });
    }
}

TEST_F(DlgOptionsGamepad, PresetSliderAndSwitchReachThePreferenceAndTheFramework) {
    Run([&] {
        // Starts from preset 1 with the gamepad on in both the preference and the framework, so
        // that each later step is a visible change.
        PrefSetValue(PREF_VALUE_GAMEPAD_CURSOR_SPEED, 201);
        PrefSetFlag(PREF_FLAG_ENABLE_GAMEPAD, 1);
        FrameEnableGamepad(true);
    });
    const FrameId page = Page(DlgOptGamepadProc);
    Notify(FrameGetChild(page, DLG_GAMEPAD_CHILD_PRESET_LIST), CTL_DROPLIST_NOTIFY_SELECTION, 0);
    // One choice in the preset list moves the slider and the text, writes the preference and, as
    // read below, changes the speed in use.
    Shown shown = Read(page);
    EXPECT_EQ(shown.slider, 51);
    EXPECT_EQ(shown.stored, 51u);
    EXPECT_EQ(shown.text, "0.50");
    float speed = 0;
    Run([&] { speed = UiGetGamepadCursorSpeed(); });
    EXPECT_FLOAT_EQ(speed, 0.5f);
    // Moving shows; only the release stores and applies.
    Notify(FrameGetChild(page, DLG_GAMEPAD_CHILD_SLIDER), CTL_SLIDER_NOTIFY_CHANGED, 401);
    // After the move the preset list already stands on entry 2, the speed 4, while the preference
    // still holds the 51 of the earlier choice.
    shown = Read(page);
    EXPECT_EQ(shown.preset, 2u);
    EXPECT_EQ(shown.stored, 51u);
    Notify(FrameGetChild(page, DLG_GAMEPAD_CHILD_SLIDER), CTL_SLIDER_NOTIFY_RELEASED, 401);
    EXPECT_EQ(Read(page).stored, 401u);
    Run([&] { speed = UiGetGamepadCursorSpeed(); });
    EXPECT_FLOAT_EQ(speed, 4.0f);
    // The custom entry changes nothing.
    Notify(FrameGetChild(page, DLG_GAMEPAD_CHILD_PRESET_LIST), CTL_DROPLIST_NOTIFY_SELECTION,
           DLG_GAMEPAD_PRESET_CUSTOM);
    // The custom entry has no speed of its own, so the 401 from the release has to remain.
    EXPECT_EQ(Read(page).stored, 401u);
    // Off: the framework's gamepad input goes off with the preference.
    Notify(FrameGetChild(page, DLG_GAMEPAD_CHILD_ENABLE_LIST), CTL_DROPLIST_NOTIFY_SELECTION, 0);
    // Entry 0 of the list is off. The preference and the framework are read separately, since one
    // could change without the other.
    Run([&] {
        EXPECT_FALSE(FrameIsGamepadEnabled());
        EXPECT_EQ(PrefGetFlag(PREF_FLAG_ENABLE_GAMEPAD), 0u);
    });
    // The notification alone sets the flag; the box itself is not pressed.
    Notify(FrameGetChild(page, DLG_GAMEPAD_CHILD_DYNAMIC), CTLBTN_NOTIFY_CHECKED, 0);
    Run([&] { EXPECT_EQ(PrefGetFlag(DLG_PREF_FLAG_GAMEPAD_DYNAMIC_TARGETING), 1u); });
}

}  // namespace
