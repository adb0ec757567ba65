// The download's start-up windows under SDL's dummy video driver, on the
// tracker's injected clock: the picture page's status lines and bar for
// scripted file-client progress, its failure panel, the halved layout; the
// installer's connecting animation, folder check and failure pages driven
// by scripted clicks; and the install/uninstall choice.
#include "Vh/Download/DnSplash.h"

#include "Base/Os/InFolder.h"
#include "Base/Os/Install.h"
#include "Vh/Download/DnText.h"
#include "Vh/Download/DnTrack.h"
#include "Vh/Download/Download.h"
#include "tests/Base/Os/Linux/OsTempHome.h"
#include "tests/TestUtil/DlgInput.h"
#include "tests/TestUtil/LogCapture.h"
#include "tests/TestUtil/TestClock.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

uint64_t s_free = 100000000000ull;
uint64_t FakeFree(const char16_t*) {
    return s_free;
}

FileCliProgress Progress(uint32_t downloadIndex, uint32_t bloatIndex, uint32_t total,
                         uint32_t bytes, uint32_t busy = 0) {
    FileCliProgress p{};
    p.busy = busy;
    p.downloadIndex = downloadIndex;
    p.bloatIndex = bloatIndex;
    p.totalFileCount = total;
    p.bytesReceived = bytes;
    return p;
}

class DnSplashTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        if (!m_video.Start(&why))
            GTEST_SKIP() << "no dummy video: " << why;
        OsWindowSetTestDpi(96);
        DnDlgSetPumpWaits(false);
        s_free = 100000000000ull;
        DnTrackReset(false, false, FileCliProgress{});
        InstallReset();
        InstallInit(nullptr, GUID{});
        InFolderSetFreeSpaceProc(FakeFree);
    }
    void TearDown() override {
        DnDlgSetPumpWaits(true);
        OsWindowSetTestDpi(0);
        InFolderSetFreeSpaceProc(nullptr);
        DnSplashSetShownProc(nullptr);
        InstallReset();
    }
    CTestClock m_clock{1000};
    COsTempHome m_home;
    CDlgDummyVideo m_video;
};

const char* Text(CDlgWindow& dialog, uint32_t id) {
    return dialog.GetControl(id)->GetText();
}

uint32_t Value(CDlgWindow& dialog, uint32_t id) {
    CDlgCtl* ctl = dialog.GetControl(id);
    uint32_t value = 0;
    if (ctl->GetDataSize() == sizeof(value))
        std::memcpy(&value, ctl->GetData(), sizeof(value));
    return value;
}

uint32_t Rgb(const uint8_t* bgr) {
    return uint32_t(bgr[2]) << 16 | uint32_t(bgr[1]) << 8 | bgr[0];
}

TEST_F(DnSplashTest, PicturePageShowsTheTrackedProgressPacedAndItsFailurePanel) {
    TDlgCapture<CDnSplashPicture> dialog(0);
    ASSERT_TRUE(dialog.HasWindow());
    EXPECT_EQ(dialog.GetDesignWidth(), DN_SPLASH_WIDTH);
    // No server answered yet: the file client is busy.
    ASSERT_TRUE(dialog.ProcessState(FILECLI_STATE_CONNECTING, Progress(0, 0, 0, 0, 1)));
    EXPECT_EQ(dialog.GetStage(), 1);
    EXPECT_TRUE(dialog.ReadyToPatch());
    EXPECT_STREQ(Text(dialog, DN_SPLASH_ID_STATUS), "Connecting to Corvantis");
    EXPECT_STREQ(Text(dialog, DN_SPLASH_ID_FILES), "");

    // Each row: the clock advanced by, the state and counters, and what the
    // lines and the bar show after that pass.
    struct Row {
        uint32_t advance;
        EFileCliState state;
        FileCliProgress progress;
        const char* status;
        const char* files;
    };
    const Row rows[] = {
        {250, FILECLI_STATE_CONNECTED, Progress(1, 1, 5, 500000), "Downloading 488KB (",
         "4 files remaining"},
        // Within 200 ms of the last update nothing changes.
        {50, FILECLI_STATE_CONNECTED, Progress(2, 2, 5, 2048000), "Downloading 488KB (",
         "4 files remaining"},
        // "MB" is 1000 × 1024 bytes.
        {200, FILECLI_STATE_CONNECTED, Progress(4, 3, 5, 2048000), "Downloading 2.0MB (",
         "2 files remaining"},
        {250, FILECLI_STATE_CONNECTED, Progress(5, 4, 5, 2100000), "Decompressing",
         "1 file remaining"},
        // 100 % is shown at once.
        {1, FILECLI_STATE_COMPLETE, Progress(5, 5, 5, 2100000), "Loading", "0 files remaining"},
    };
    for (const Row& row : rows) {
        m_clock.Advance(row.advance);
        ASSERT_TRUE(dialog.ProcessState(row.state, row.progress));
        std::string status = Text(dialog, DN_SPLASH_ID_STATUS);
        EXPECT_EQ(status.rfind(row.status, 0), 0u) << status;
        EXPECT_STREQ(Text(dialog, DN_SPLASH_ID_FILES), row.files) << row.status;
    }
    EXPECT_EQ(Value(dialog, DN_SPLASH_ID_BAR), 100u);

    // The bar at 50 %: the bar picture on the left half, the rest colour
    // on the right.
    dialog.SetControlValue(DN_SPLASH_ID_BAR, 50);
    dialog.Redraw();
    ASSERT_FALSE(dialog.shot.empty());
    EXPECT_EQ(Rgb(dialog.At(1200, 727)), 0x1F2433u);
    const uint8_t* filled = dialog.At(100, 727);
    EXPECT_GT(filled[1], filled[2]) << "green bar";
    EXPECT_GT(filled[1], filled[0]);

    // A lost connection (any failure state) adds the panel; its "OK" ends
    // the run.
    m_clock.Advance(300);
    ASSERT_TRUE(dialog.ProcessState(EFileCliState(7), Progress(5, 5, 5, 2100000)));
    EXPECT_EQ(dialog.GetStage(), 2);
    EXPECT_FALSE(dialog.ReadyToPatch());
    EXPECT_STREQ(Text(dialog, DN_SPLASH_ID_STATUS), "Download failed!");
    DlgClick(dialog, 1150, 584);
    EXPECT_FALSE(dialog.ProcessState(FILECLI_STATE_CONNECT_FAILURE, Progress(5, 5, 5, 2100000)));
}

TEST_F(DnSplashTest, SmallScreensGetTheHalvedPictureWithSmallerText) {
    struct Case {
        int32_t width, height;
        uint32_t shrink;
    };
    for (Case c :
         {Case{1920, 1080, 0}, Case{1280, 800, 0}, Case{1280, 720, 1}, Case{1024, 768, 1}}) {
        DnSplashSetScreenSize(c.width, c.height);
        EXPECT_EQ(DnSplashPictureShrink(), c.shrink) << c.width << "x" << c.height;
    }
    DnSplashSetScreenSize(0, 0);

    CDnSplashPicture dialog(1);
    EXPECT_EQ(dialog.GetDesignWidth(), 640u);
    EXPECT_EQ(dialog.GetDesignHeight(), 400u);
    dialog.ProcessState(FILECLI_STATE_CONNECTING, FileCliProgress{});
    OsRect bar = dialog.GetControl(DN_SPLASH_ID_BAR)->m_rect;
    EXPECT_EQ(bar.left, 30);
    EXPECT_EQ(bar.top, 357);
    EXPECT_EQ(bar.right, 612);
    EXPECT_EQ(bar.bottom, 370);
    EXPECT_EQ(dialog.GetControl(DN_SPLASH_ID_FILES)->m_words[1],
              DLG_TEXT_SIZE1 | DLG_TEXT_BOLD | DLG_TEXT_RIGHT);
}

TEST_F(DnSplashTest, ConnectingBarJumpsThenCreepsEverSlower) {
    EXPECT_EQ(DnSplashCreep(0), 0u);
    EXPECT_EQ(DnSplashCreep(1), 33u);
    uint32_t last = 0;
    for (uint32_t ms : {10u, 100u, 1000u, 10000u, 30000u}) {
        uint32_t value = DnSplashCreep(ms);
        EXPECT_GT(value, last) << ms;
        last = value;
    }
    EXPECT_LT(DnSplashCreep(44000), DN_PROGRESS_MAX);
    EXPECT_EQ(DnSplashCreep(46000), DN_PROGRESS_MAX);
    EXPECT_EQ(DnSplashCreep(1000000), DN_PROGRESS_MAX);
}

TEST_F(DnSplashTest, InstallerConnectsAsksForTheFolderChecksItAndInstalls) {
    std::u16string target = m_home.Program("games/Verdanthold");
    char16_t folder[MAX_PATH] = {};
    std::copy(target.begin(), target.end(), folder);
    CDnSplashInstall dialog(folder);
    ASSERT_TRUE(dialog.HasWindow());

    // Connecting: the bar creeps until the file client connects, fills,
    // and half a second later the folder page follows (no registered copy).
    ASSERT_TRUE(dialog.ProcessState(FILECLI_STATE_RESOLVING, FileCliProgress{}));
    EXPECT_EQ(dialog.GetStage(), DN_INSTALL_STAGE_CONNECTING);
    EXPECT_EQ(dialog.GetValue(), 0u);
    m_clock.Advance(1);
    dialog.ProcessState(FILECLI_STATE_CONNECTING, FileCliProgress{});
    EXPECT_EQ(dialog.GetValue(), 33u);
    m_clock.Advance(500);
    dialog.ProcessState(FILECLI_STATE_CONNECTED, FileCliProgress{});
    EXPECT_LT(dialog.GetValue(), DN_PROGRESS_MAX) << "connected, but not for 750 ms yet";
    m_clock.Advance(300);
    dialog.ProcessState(FILECLI_STATE_CONNECTED, FileCliProgress{});
    EXPECT_EQ(dialog.GetValue(), DN_PROGRESS_MAX);
    EXPECT_EQ(Value(dialog, DN_SPLASH_ID_ACTIVITY), 0u);
    m_clock.Advance(499);
    dialog.ProcessState(FILECLI_STATE_COMPLETE, FileCliProgress{});
    EXPECT_EQ(Value(dialog, DN_SPLASH_ID_ACTIVITY), 249u);
    EXPECT_EQ(dialog.GetStage(), DN_INSTALL_STAGE_CONNECTING);
    m_clock.Advance(1);
    dialog.ProcessState(FILECLI_STATE_COMPLETE, FileCliProgress{});
    ASSERT_EQ(dialog.GetStage(), DN_INSTALL_STAGE_FOLDER);
    EXPECT_FALSE(dialog.ReadyToPatch());

    // "OK" with too little free space: told, and back on the folder page.
    CLogCapture log;
    s_free = 1000;
    DlgClick(dialog, 450, 270);
    EXPECT_EQ(dialog.GetStage(), DN_INSTALL_STAGE_CHECK);
    dialog.ProcessState(FILECLI_STATE_COMPLETE, FileCliProgress{});
    EXPECT_EQ(dialog.GetStage(), DN_INSTALL_STAGE_FOLDER);
    EXPECT_FALSE(log.Drain().empty());
    // With room the folder is made and the installing page tracks progress.
    s_free = 100000000000ull;
    DlgClick(dialog, 450, 270);
    dialog.ProcessState(FILECLI_STATE_COMPLETE, FileCliProgress{});
    ASSERT_EQ(dialog.GetStage(), DN_INSTALL_STAGE_INSTALLING);
    EXPECT_TRUE(dialog.ReadyToPatch());
    DnTrackReset(false, false, FileCliProgress{});
    dialog.ProcessState(FILECLI_STATE_COMPLETE, Progress(2, 2, 2, 40000));
    EXPECT_EQ(Value(dialog, DN_SPLASH_ID_PROGRESS), DN_PROGRESS_MAX);

    // A failed installation shows its page; its "OK" ends the run.
    dialog.ShowUnableToInstall();
    EXPECT_EQ(dialog.GetStage(), DN_INSTALL_STAGE_UNABLE);
    ASSERT_TRUE(dialog.ProcessState(FILECLI_STATE_COMPLETE, FileCliProgress{}));
    DlgClick(dialog, 428, 270);
    EXPECT_EQ(dialog.GetStage(), DN_INSTALL_STAGE_CLOSING);
    EXPECT_FALSE(dialog.ProcessState(FILECLI_STATE_COMPLETE, FileCliProgress{}));
}

TEST_F(DnSplashTest, InstallerShowsTheFailurePageWhenTheConnectionFails) {
    char16_t folder[MAX_PATH] = u"/nowhere";
    TDlgCapture<CDnSplashInstall> dialog(folder);
    dialog.ProcessState(FILECLI_STATE_CONNECT_FAILURE, FileCliProgress{});
    EXPECT_EQ(dialog.GetStage(), DN_INSTALL_STAGE_FAILED);
    dialog.Redraw();
    ASSERT_FALSE(dialog.shot.empty());
    // The failure box: its red fill blended over the pattern.
    const uint8_t* box = dialog.At(470, 200);
    EXPECT_GT(box[2], box[1]);
    EXPECT_GT(box[2], box[0]);
    // Outside it the grey pattern.
    const uint8_t* pattern = dialog.At(5, 340);
    EXPECT_EQ(pattern[0], pattern[2]);
    DlgClick(dialog, 428, 270);
    EXPECT_FALSE(dialog.ProcessState(FILECLI_STATE_CONNECT_FAILURE, FileCliProgress{}));
}

// The choice window scripted through the shown procedure: a click on the
// row at s_clickY (0: close the window).
int32_t s_clickY = 0;
void ClickChoice(DnDlg* dialog) {
    if (s_clickY)
        DlgClick(*dialog, 200, s_clickY);
    else
        dialog->Close();
}

TEST_F(DnSplashTest, InstallChoiceReturnsTheClickedRowOrClosed) {
    struct Case {
        bool uninstallOnly;
        int32_t y;
        int32_t result;
    };
    DnSplashSetShownProc(ClickChoice);
    for (Case c : {Case{false, 276, 0}, Case{false, 300, 1}, Case{false, 324, 2}, Case{false, 0, 3},
                   Case{true, 300, 1}, Case{true, 324, 2}}) {
        s_clickY = c.y;
        EXPECT_EQ(DownloadInstallSplash(u"/opt/vh/vh", c.uninstallOnly, false), c.result)
            << c.uninstallOnly << " " << c.y;
    }
    // Without the run row, its place holds the question: a click there
    // chooses nothing.
    CDnInstallChoiceDlg question(u"/opt/vh/vh", true, false);
    DlgClick(question, 200, 276);
    EXPECT_EQ(question.GetResult(), -1);
    // The patch variant names its first row differently.
    CDnInstallChoiceDlg cafe(u"/opt/vh/vh", false, true);
    bool found = false;
    for (unsigned i = 0; i < cafe.GetControlCount(); ++i)
        found |= std::string(cafe.GetControlAt(i)->GetText()) == "> Patch Verdanthold";
    EXPECT_TRUE(found);
}

}  // namespace
