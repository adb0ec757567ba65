// The network diagnostic's dialog under SDL's dummy video driver, with the
// fake commands of the console tests and no hosts to reach: the rows follow
// the tests, the button cancels a run or shows its report, and closing the
// window ends the run without results.
#include "Net/DiagLib/DiagDlg.h"

#include "Base/Os/Shell.h"
#include "tests/Net/DiagLib/DiagFixture.h"
#include "tests/TestUtil/DlgInput.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

enum EAction { CLICK_WHEN_DONE, CLICK_WHILE_TESTING, CLOSE_WHILE_TESTING };

EAction s_action;
std::vector<std::string> s_rowsAtEnd;  // status rows when the run was done
std::vector<std::string> s_buttonTexts;
std::vector<std::string> s_spawned;
std::string s_startedMarker;  // the slow command made it: cancel only then

bool RecordSpawn(const char* const* argv) {
    for (const char* const* p = argv; *p; ++p)
        s_spawned.push_back(*p);
    return true;
}

void Remember(std::vector<std::string>* texts, const char* text) {
    if (texts->empty() || texts->back() != text)
        texts->push_back(text);
}

// The button's middle in design pixels.
void ClickButton(CDiagDlg* dialog) {
    const OsRect& r = dialog->GetControl(DIAG_ID_BUTTON)->m_rect;
    DlgClick(*dialog, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

void Drive(CDiagDlg* dialog) {
    CDlgCtl* button = dialog->GetControl(DIAG_ID_BUTTON);
    Remember(&s_buttonTexts, button->GetText());
    bool testing = std::string(dialog->GetControl(DIAG_ID_STATUS)->GetText()) == "Testing..." &&
                   (s_startedMarker.empty() || std::filesystem::exists(s_startedMarker));
    switch (s_action) {
        case CLICK_WHEN_DONE:
            if (dialog->GetState() != DIAG_DLG_DONE)
                return;
            for (unsigned i = 0; i < DIAG_TESTS; ++i)
                s_rowsAtEnd.push_back(dialog->GetControl(DIAG_ID_STATUS + i)->GetText());
            ClickButton(dialog);
            break;
        case CLICK_WHILE_TESTING:
            if (testing && dialog->GetState() == DIAG_DLG_RUNNING) {
                ClickButton(dialog);
                Remember(&s_buttonTexts, button->GetText());
                EXPECT_TRUE(button->m_flags & DLG_CTL_DISABLED);
                ClickButton(dialog);  // a disabled button does nothing
                EXPECT_EQ(dialog->GetState(), uint32_t(DIAG_DLG_CANCELING));
            }
            break;
        case CLOSE_WHILE_TESTING:
            if (testing)
                dialog->Close();
            break;
    }
}

class DiagDlgTest : public CDiagFixture {
protected:
    void SetUp() override {
        std::string why;
        if (!m_video.Start(&why))
            GTEST_SKIP() << "no dummy video: " << why;
        CDiagFixture::SetUp();
        // Nothing to reach: only the commands run.
        static const DiagHosts none{"", {"", "", "", ""}, ""};
        DiagSetHosts(&none);
        DiagSetPassProc(Drive);
        OsSetSpawnProc(RecordSpawn);
        s_rowsAtEnd.clear();
        s_buttonTexts.clear();
        s_spawned.clear();
        s_startedMarker.clear();
    }
    void TearDown() override {
        DiagSetPassProc(nullptr);
        OsSetSpawnProc(nullptr);
        CDiagFixture::TearDown();
    }
    CDlgDummyVideo m_video;
};

TEST_F(DiagDlgTest, TheRowsFollowTheTestsAndViewResultsOpensTheReport) {
    s_action = CLICK_WHEN_DONE;
    std::u16string path = ReportPath();
    EXPECT_EQ(DiagRun(path.c_str()), 1);
    EXPECT_EQ(s_rowsAtEnd, std::vector<std::string>(DIAG_TESTS, "Complete"));
    EXPECT_EQ(s_buttonTexts, (std::vector<std::string>{"Cancel", "View results"}));
    EXPECT_EQ(s_spawned, (std::vector<std::string>{"xdg-open", m_dir + "/NetworkDiag.log"}));
    EXPECT_TRUE(Report().ends_with("Test complete\r\n<EOF>\r\n"));
}

TEST_F(DiagDlgTest, CancelOrCloseStopsTheRunningCommandAndEndsWithoutResults) {
    // Cancelled once it printed (a cancel before the command ran would leave
    // "started" out of the report on a slow machine).
    s_startedMarker = m_dir + "/ip-started";
    Script("ip", "echo started; : > '" + s_startedMarker + "'; exec sleep 30");
    for (EAction action : {CLICK_WHILE_TESTING, CLOSE_WHILE_TESTING}) {
        SCOPED_TRACE(action);
        s_action = action;
        s_buttonTexts.clear();
        std::filesystem::remove(s_startedMarker);
        std::u16string path = ReportPath();
        EXPECT_EQ(DiagRun(path.c_str()), 0);
        EXPECT_TRUE(s_spawned.empty()) << "no report shown";
        std::string report = Report();
        EXPECT_NE(report.find("started"), std::string::npos);
        EXPECT_EQ(report.find("*--> ss"), std::string::npos) << "no further test";
        EXPECT_TRUE(report.ends_with("Test canceled\r\n<EOF>\r\n"));
        if (action == CLICK_WHILE_TESTING) {
            EXPECT_EQ(s_buttonTexts, (std::vector<std::string>{"Cancel", "Canceling"}));
        }
    }
}

}  // namespace
