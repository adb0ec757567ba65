// The window customization page on the controls' harness: a host that
// answers the window survey with three windows, the preferences on a
// scratch file. The buttons' states from the records, undo back to the
// opening placement, defaults in reverse order, the check boxes and the
// placement handles.
#include "Vh/Ui/Dialog/Dlg.h"

#include "Engine/Controls/CtlBtn.h"
#include "Engine/Controls/CtlView.h"
#include "Engine/Frame/FrameMouse.h"
#include "Engine/Frame/FrameMsgDefs.h"
#include "Vh/Pref/Pref.h"
#include "Vh/Ui/Controls/UiCtl.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Frame/BroadcastRecorder.h"
#include "tests/TestUtil/Frame/CtlHarness.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// Three windows of the host: the first listed with a check box, the second
// placed without one, the third listed but not placed.
constexpr uint32_t kDlgCustomizeCodes[3] = {4, 5, 6};
// The three arrays run in parallel: index 0 is the window with code 4, no flags and preference 20,
// index 2 the one with code 6 and preference 22. The survey reply carries bare pointers to them,
// which stay valid after the host's procedure returns because the arrays have static storage.
constexpr uint32_t kDlgCustomizeFlags[3] = {0, DLG_CUSTOMIZE_NO_CHECK, DLG_CUSTOMIZE_NOT_PLACED};
constexpr uint32_t kDlgCustomizePrefs[3] = {20, 21, 22};
// The code the host offers for new children. Its own windows use 4 to 6, so handles numbered from
// 40 cannot collide with them.
constexpr uint32_t kDlgCustomizeFirstFree = 40;

// Preference numbers of the window changes the host was told of, in order of arrival and with
// repeats kept. It lives outside the fixture because the host's procedure is a plain function
// without access to the fixture. SetUp and Open both empty it.
std::vector<uint32_t> s_dlgCustomizeWrites;

// Plays the owner of the movable windows: it answers the survey the page sends and logs the
// changes of window records.
uint32_t DlgCustomizeHostProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            // Registration is by frame, so it is done while the host is being created. The case
            // then leaves the switch by break, so creation still gets its default handling below.
            FrameRegisterMsg(hdr->frameId, UI_MSG_GET_MOVABLE_WINDOWS);
            FrameRegisterMsg(hdr->frameId, PREF_MSG_WINDOW);
            break;
        // The asker passes the address of its reply in p2. The whole structure is written at once:
        // the host as owner, the first free code, the count 3 and the arrays.
        case UI_MSG_GET_MOVABLE_WINDOWS:
            *reinterpret_cast<GmMovableWindows*>(p2) =
                GmMovableWindows{hdr->frameId,       kDlgCustomizeFirstFree, 3,
                                 kDlgCustomizeCodes, kDlgCustomizeFlags,     kDlgCustomizePrefs};
            return 0;
        case PREF_MSG_WINDOW:
            // Just the number is kept, since p1 points to the sender's message.
            s_dlgCustomizeWrites.push_back(reinterpret_cast<const PrefMsgWindow*>(p1)->pref);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, p1, p2);
}

// SetUp builds a parent for the page and, apart from it, a host with three windows. A test then
// calls Open and changes records or presses buttons. Frame and preference calls go through Run,
// onto the game thread; expectations read the results afterwards or inside the same Run.
class DlgCustomizePage : public CCtlHarness {
protected:
    void SetUp() override {
        CCtlHarness::SetUp();
        TestFont();
        StringFiles().SetLanguage(0, 100, 1);
        StringFiles().Put(100, TextStringFile({{1, TextRecordPlain(u"-")}}));
        char pattern[] = "/tmp/vhdlgcustomizeXXXXXX";
        // mkdtemp writes the final name over the six X characters, hence a local array and not a
        // pointer to a literal. If it fails, the assertion leaves SetUp and the test body is
        // skipped.
        ASSERT_TRUE(mkdtemp(pattern));
        m_folder = pattern;
        s_dlgCustomizeWrites.clear();
        Run([this] {
            // The path is set before the startup, so that the preferences start on the scratch
            // file.
            PrefSetLocalPath((m_folder / "Prefs.ini").u16string().c_str());
            PrefStartup();
            parent = CreateParent(u"P", 0, 0, 1024, 768);
            host = FrameCreate(0, 0, 2, DlgCustomizeHostProc, 0, u"Host");
            const float offset[2] = {0, 0}, size[2] = {1024, 768};
            FrameSetRect(host, offset, size);
            // Windows of 200 by 150 at left 100, 200 and 300. The third exists as a frame too,
            // although its flag reports it as not placed, so a missing handle on it is due to the
            // flag.
            for (uint32_t i = 0; i < 3; ++i) {
                const FrameId window =
                    FrameCreate(host, 0, kDlgCustomizeCodes[i], FrameDefProc, 0, u"W");
                const float at[2] = {100.0f * float(i + 1), 100}, dims[2] = {200, 150};
                FrameSetRectAnchored(window, at, dims, FRAME_POS_LEFT | FRAME_POS_TOP);
            }
            closed = std::make_unique<CBroadcastRecorder>();
        });
        Tick(16);
    }
    void TearDown() override {
        Run([this] {
            // The recorder is released on the game thread, where it was made, and before the
            // frames go.
            closed.reset();
            FrameDestroy(parent);
            FrameDestroy(host);
            PrefReset();
            // The path is cleared before the folder is deleted below, so the preferences no longer
            // refer to it.
            PrefSetLocalPath(nullptr);
        });
        std::filesystem::remove_all(m_folder);
        CCtlHarness::TearDown();
        CGameThread::Stop();
    }
    // Creates the page under the parent and lets one tick pass. The log is emptied last, so a test
    // sees the changes made after the opening and not those that set up its starting state.
    FrameId Open() {
        FrameId id = 0;
        Run([&] {
            id = FrameCreate(parent, 0, 4, DlgCustomizeProc, 0, u"Customize");
            const float offset[2] = {0, 0}, size[2] = {700, 500};
            FrameSetRect(id, offset, size);
        });
        Tick(16);
        s_dlgCustomizeWrites.clear();
        return id;
    }
    // Both states in one string, such as "defaults on, undo off", so that one comparison covers
    // the pair and a failure shows both.
    std::string Buttons(FrameId page) {
        std::string out;
        Run([&] {
            out = std::string(FrameIsEnabled(FrameGetChild(page, DLG_CUSTOMIZE_CHILD_DEFAULTS))
                                  ? "defaults on"
                                  : "defaults off") +
                  (FrameIsEnabled(FrameGetChild(page, DLG_CUSTOMIZE_CHILD_UNDO)) ? ", undo on"
                                                                                 : ", undo off");
        });
        return out;
    }
    // A copy of the current record with a changed placement. Of the old flags just the shown bit
    // survives, so the change does not alter visibility. With by = 50 the first and third values
    // become 350 and 550, so the width of 200 stays and two calls with different by give unequal
    // records. It reads the preferences, so callers use it inside Run.
    static PrefWindow Moved(uint32_t pref, float by) {
        PrefWindow w;
        PrefGetWindow(pref, &w);
        w.flags = (w.flags & PREF_WINDOW_SHOWN) | 12;
        w.v[0] = 300 + by;
        w.v[1] = 100;
        w.v[2] = 500 + by;
        w.v[3] = 250;
        return w;
    }

    std::filesystem::path m_folder;
    FrameId parent = 0;
    FrameId host = 0;
    // Held by pointer so that it can be created and destroyed inside Run.
    std::unique_ptr<CBroadcastRecorder> closed;
};

TEST_F(DlgCustomizePage, AtDefaultsBothButtonsAreOffAndAMoveTurnsThemOn) {
    const FrameId page = Open();
    EXPECT_EQ(Buttons(page), "defaults off, undo off");
    // The record is written directly, without touching the page, so the buttons can change only by
    // the page following the preferences.
    Run([&] { PrefSetWindow(kDlgCustomizePrefs[0], Moved(kDlgCustomizePrefs[0], 0)); });
    EXPECT_EQ(Buttons(page), "defaults on, undo on");
    // The window not placed is not watched.
    Run([&] {
        // The reset brings window 20 back to its default, which was also its opening state. The
        // change to 22 follows in the same step and would turn both buttons on if the page counted
        // it.
        PrefResetWindow(kDlgCustomizePrefs[0]);
        PrefSetWindow(kDlgCustomizePrefs[2], Moved(kDlgCustomizePrefs[2], 0));
    });
    EXPECT_EQ(Buttons(page), "defaults off, undo off");
}

TEST_F(DlgCustomizePage, UndoRestoresTheOpeningPlacementNotTheDefault) {
    PrefWindow opening{};
    Run([&] {
        // Moved before the page opens, so the opening placement differs from the default and the
        // two buttons start in different states.
        PrefSetWindow(kDlgCustomizePrefs[0], Moved(kDlgCustomizePrefs[0], 0));
        PrefGetWindow(kDlgCustomizePrefs[0], &opening);
    });
    const FrameId page = Open();
    EXPECT_EQ(Buttons(page), "defaults on, undo off");
    Run([&] { PrefSetWindow(kDlgCustomizePrefs[0], Moved(kDlgCustomizePrefs[0], 50)); });
    EXPECT_EQ(Buttons(page), "defaults on, undo on");
    Run([&] { CtlBtnPress(FrameGetChild(page, DLG_CUSTOMIZE_CHILD_UNDO)); });
    PrefWindow now{};
    Run([&] { PrefGetWindow(kDlgCustomizePrefs[0], &now); });
    // Undo goes from 350 back to 300. The record is still not the default one, which is why the
    // defaults button stays on.
    EXPECT_TRUE(PrefWindowEqual(now, opening));
    EXPECT_FALSE(PrefGetWindowDefault(kDlgCustomizePrefs[0]));
    EXPECT_EQ(Buttons(page), "defaults on, undo off");
}

TEST_F(DlgCustomizePage, DefaultsResetInReverseOrder) {
    Run([&] {
        // These two writes come before Open and are dropped from the log there. What remains
        // afterwards is what the button wrote.
        PrefSetWindow(kDlgCustomizePrefs[0], Moved(kDlgCustomizePrefs[0], 0));
        PrefSetWindow(kDlgCustomizePrefs[1], Moved(kDlgCustomizePrefs[1], 10));
    });
    const FrameId page = Open();
    Run([&] { CtlBtnPress(FrameGetChild(page, DLG_CUSTOMIZE_CHILD_DEFAULTS)); });
    // Window 21 is reset before 20, the reverse of the survey's order. Undo turns on because the
    // opening placements were the moved ones.
    EXPECT_EQ(s_dlgCustomizeWrites,
              (std::vector<uint32_t>{kDlgCustomizePrefs[1], kDlgCustomizePrefs[0]}));
    Run([&] {
        EXPECT_TRUE(PrefGetWindowDefault(kDlgCustomizePrefs[0]));
        EXPECT_TRUE(PrefGetWindowDefault(kDlgCustomizePrefs[1]));
    });
    EXPECT_EQ(Buttons(page), "defaults off, undo on");
}

TEST_F(DlgCustomizePage, CheckBoxesHandlesAndTheClosingNotice) {
    const FrameId page = Open();
    std::vector<uint32_t> boxes;
    uint32_t handles = 0;
    Run([&] {
        const FrameId list = CtlViewGetPage(FrameGetChild(page, DLG_CUSTOMIZE_CHILD_VIEW));
        // Box codes in sibling order. A box carries the preference number of its window as its
        // code, so 20 and 22 are expected here, not the window codes 4 and 6.
        for (FrameId child = FrameGetFirstChild(list); child; child = FrameGetNextSibling(child))
            boxes.push_back(FrameGetChildCode(child));
        // Codes 40 to 43 are tried, one more than there are windows, so a surplus handle would
        // show in the count.
        for (uint32_t code = kDlgCustomizeFirstFree; code < kDlgCustomizeFirstFree + 4; ++code)
            handles += FrameGetChild(host, code) ? 1 : 0;
        const FrameId box = FrameGetChild(list, kDlgCustomizePrefs[0]);
        // The current visibility is read instead of assumed, so the test does not depend on the
        // default.
        const bool shown = PrefGetWindowVisible(kDlgCustomizePrefs[0]);
        EXPECT_EQ(CtlBtnGetChecked(box), shown);
        CtlBtnPress(box);
        EXPECT_EQ(PrefGetWindowVisible(kDlgCustomizePrefs[0]), !shown);
        // The other direction: the record is put back without the box, which has to follow.
        PrefSetWindowVisible(kDlgCustomizePrefs[0], shown);
        EXPECT_EQ(CtlBtnGetChecked(box), shown) << "the box follows the record";
    });
    EXPECT_EQ(boxes, (std::vector<uint32_t>{kDlgCustomizePrefs[0], kDlgCustomizePrefs[2]}))
        << "no box for the window with flag 0x1";
    EXPECT_EQ(handles, 2u) << "a handle on each placed window";
    // Takes out the ids recorded so far, so the next call returns just those sent by closing the
    // page.
    closed->TakeIds();
    Run([&] { FrameDestroy(page); });
    // The recorder counts ids from FRAME_MSG_GAME, hence the subtraction.
    EXPECT_EQ(closed->TakeIds(), std::vector<uint32_t>{DLG_MSG_CUSTOMIZE_CLOSED - FRAME_MSG_GAME});
    // The handles are children of the host, which lives on, so they do not vanish along with the
    // page's own children. The page has to remove them.
    Run([&] { EXPECT_EQ(FrameGetChild(host, kDlgCustomizeFirstFree), 0u) << "handles go too"; });
}

// The framework moves a handle by its body; its window follows, and the end
// of the move stores the window's placement.
TEST_F(DlgCustomizePage, AHandleMoveMovesItsWindowAndStoresThePlacement) {
    Open();
    Tick(16);
    FrameId handle = 0;
    float before[2] = {};
    Run([&] {
        // The first free code belongs to the handle of the first placed window, the one with code
        // 4.
        handle = FrameGetChild(host, kDlgCustomizeFirstFree);
        FrameGetPlacement(FrameGetChild(host, kDlgCustomizeCodes[0]), before, nullptr, nullptr,
                          nullptr);
        const FrameMsgNonclientState press{0, 1, UI_CTL_PLACE_HANDLE_MOVE, 0};
        FrameSendTop(FrameGet(handle), FRAME_MSG_NONCLIENT_STATE,
                     reinterpret_cast<uintptr_t>(&press), 0);
        // The target is the window's own position shifted by 30 and -20, the same differences that
        // are checked at the end.
        const float to[2] = {before[0] + 30, before[1] - 20};
        FrameMove(handle, to);
    });
    Tick(16);
    // The end of the move is sent one tick after the move itself, so the window has had time to
    // follow before its placement is stored.
    Run([&] { FrameSendTop(FrameGet(handle), FRAME_MSG_MOVE_END, 0, 0); });
    Tick(16);
    float after[2] = {};
    PrefWindow stored{};
    Run([&] {
        FrameGetPlacement(FrameGetChild(host, kDlgCustomizeCodes[0]), after, nullptr, nullptr,
                          nullptr);
        PrefGetWindow(kDlgCustomizePrefs[0], &stored);
    });
    EXPECT_EQ(after[0] - before[0], 30.0f);
    EXPECT_EQ(after[1] - before[1], -20.0f);
    // One write for the whole drag: the move in between stores nothing.
    EXPECT_EQ(s_dlgCustomizeWrites, std::vector<uint32_t>{kDlgCustomizePrefs[0]});
    EXPECT_EQ(stored.v[0], after[0]);
}

}  // namespace
