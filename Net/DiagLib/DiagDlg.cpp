// The network diagnostic's dialog and its windowed run.
#include "Net/DiagLib/DiagDlg.h"

#include "Base/Os/Io.h"
#include "Base/Os/Shell.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Program.h"
#include "Base/Rtl/Str.h"

#include <cstdio>

namespace {

// Runs the network tests on a second thread while a small window shows their progress. DiagRun
// builds the dialog, whose constructor starts the thread, then pumps the window until a result is
// set. The two threads share just the atomics: the test thread stores statuses and the finished
// flag, OnIdle copies them into the controls, and the cancel flag goes the other way. Without a
// window, DiagRun hands over to the console run.
constexpr uint32_t WIDTH = 460;
constexpr int32_t ROW_TOP = 16;
constexpr int32_t ROW_HEIGHT = 22;
// The 64 below the last row hold the button: it starts at HEIGHT - 40, 24 under the rows, and is
// 26 high, which leaves 14 to the bottom edge.
constexpr uint32_t HEIGHT = uint32_t(ROW_TOP + DIAG_TESTS * ROW_HEIGHT + 64);
constexpr int32_t s_fontSizes[] = {-13};
constexpr uint32_t FACE = 0xFFD4D0C8;
constexpr uint32_t PASS_MS = 10;

DiagDlgPassProc s_passProc = nullptr;

char s_title[64];

// The text lives in a static buffer because the base constructor needs it before the dialog's own
// members exist.
const char* Title() {
    StrToUtf8(s_title, ProgramGetName(), sizeof(s_title));
    return s_title;
}

}  // namespace

CDiagDlg::CDiagDlg(const char16_t* reportPath)
    : CDlgWindow(Title(), WIDTH, HEIGHT, true, s_fontSizes, 1) {
    StrCopy(m_path, reportPath, MAX_PATH);
    // Two texts per test and the button leave the last slot null; AddControls gets no count.
    CDlgCtl* list[2 * DIAG_TESTS + 2] = {};
    unsigned count = 0;
    for (unsigned i = 0; i < DIAG_TESTS; ++i) {
        int32_t top = ROW_TOP + int32_t(i) * ROW_HEIGHT;
        list[count++] = new CDlgText(DIAG_ID_NAME + i, OsRect{16, top, 270, top + ROW_HEIGHT},
                                     DiagGetTestName(i), DLG_BLACK, 0);
        list[count++] = new CDlgText(DIAG_ID_STATUS + i, OsRect{280, top, 444, top + ROW_HEIGHT},
                                     "", DLG_BLACK, 0);
    }
    int32_t buttonTop = int32_t(HEIGHT) - 40;
    list[count++] = new CDlgButton(
        DIAG_ID_BUTTON,
        OsRect{int32_t(WIDTH) / 2 - 60, buttonTop, int32_t(WIDTH) / 2 + 60, buttonTop + 26},
        "Cancel", FACE, DLG_BLACK, DLG_CTL_DEFAULT | DLG_CTL_TABSTOP);
    AddControls(list);
    // Started last, since the thread reads m_path and works on this object as soon as it runs.
    m_thread = ThreadCreate(ThreadMain, reinterpret_cast<uintptr_t>(this), u"Diag");
    if (!m_thread) {
        // Nothing runs: the report says so on the next idle pass.
        LogMsg(LOG_ERROR, "Diagnostic: the test thread could not be started");
        m_finished = true;
    }
}

// The thread holds a bare pointer to this object, so it must end before the members go. The flag
// is set directly because Cancel would also touch controls.
CDiagDlg::~CDiagDlg() {
    m_cancel = true;
    Join();
}

uint32_t CDiagDlg::ThreadMain(ThreadRecord* record) {
    auto* self = reinterpret_cast<CDiagDlg*>(record->m_param);
    self->m_written = DiagRunTests(self->m_path, Progress, self, &self->m_cancel);
    // Set after m_written, so whoever sees the run finished also sees whether the report was
    // written.
    self->m_finished = true;
    return 0;
}

void CDiagDlg::Progress(void* context, unsigned test, bool complete) {
    static_cast<CDiagDlg*>(context)->m_status[test] = complete ? 2 : 1;
}

void CDiagDlg::Join() {
    if (!m_thread)
        return;
    ThreadWaitAndClose(m_thread);
    m_thread = nullptr;
}

void CDiagDlg::OnIdle() {
    for (unsigned i = 0; i < DIAG_TESTS; ++i) {
        uint32_t status = m_status[i];
        // Rows still waiting stay blank, as both sides start at 0. A test that starts and ends
        // between two passes goes straight to "Complete".
        if (status == m_shown[i])
            continue;
        m_shown[i] = status;
        SetControlText(DIAG_ID_STATUS + i, status == 2 ? "Complete" : "Testing...");
    }
    if (m_finished && m_result < 0 && m_state != DIAG_DLG_DONE) {
        Join();
        // A cancel pressed after the last test but before this pass still counts: the result is 0
        // even if a report was written.
        if (m_state == DIAG_DLG_CANCELING) {
            m_result = 0;
        } else {
            m_state = DIAG_DLG_DONE;
            CDlgCtl* button = GetControl(DIAG_ID_BUTTON);
            button->m_flags &= ~DLG_CTL_DISABLED;
            SetControlText(DIAG_ID_BUTTON, "View results");
        }
    }
    CDlgWindow::OnIdle();
}

void CDiagDlg::Cancel() {
    // A second press, or a call once the results are ready, changes nothing.
    if (m_state != DIAG_DLG_RUNNING)
        return;
    m_cancel = true;
    m_state = DIAG_DLG_CANCELING;
    GetControl(DIAG_ID_BUTTON)->m_flags |= DLG_CTL_DISABLED;
    SetControlText(DIAG_ID_BUTTON, "Canceling");
}

void CDiagDlg::OnCommand(uint32_t id) {
    if (id != DIAG_ID_BUTTON)
        return;
    if (m_state == DIAG_DLG_RUNNING)
        Cancel();
    else if (m_state == DIAG_DLG_DONE)
        m_result = 1;
}

void DiagSetPassProc(DiagDlgPassProc proc) {
    s_passProc = proc;
}

int32_t DiagRun(const char16_t* reportPath) {
    char why[256];
    if (!OsWindowVideoStartup(why, sizeof(why))) {
        LogMsg(LOG_DEBUG, "Diagnostic: no window (%s); running in the console", why);
        return DiagRunConsole(reportPath, stdout, nullptr) ? 1 : 0;
    }
    CDiagDlg dialog(reportPath);
    while (dialog.GetResult() < 0) {
        if (!OsWindowPump(false) || !dialog.HasWindow()) {
            // The window was closed: the run ends without its results.
            dialog.Cancel();
            dialog.Join();
            return 0;
        }
        if (s_passProc)
            s_passProc(&dialog);
        IoSleep(PASS_MS);
    }
    int32_t result = dialog.GetResult();
    dialog.Close();
    if (result > 0) {
        if (!dialog.IsReportWritten())
            LogMsg(LOG_ERROR, u"Diagnostic: the report %s could not be written", reportPath);
        else
            OsOpenFile(reportPath);
    }
    return result;
}
