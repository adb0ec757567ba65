// The network diagnostic's dialog: one row per test (its name and "Testing..."
// or "Complete"), and one button: "Cancel" while the tests run, "Canceling"
// (disabled) after it was pressed, "View results" when they are done. The
// tests run on a thread of their own ("Diag"); the dialog's thread takes their
// progress into the rows on its idle passes, so that only the thread that
// owns the window touches it.
//
// Invariants:
// - The test thread is always waited for before the dialog is gone: closing
//   the window or destroying the dialog cancels the run first.
// - The result is set once: 1 "View results" was pressed, 0 the run was
//   canceled (the dialog then ends by itself when the thread is done).
#pragma once

#include "Base/Os/Dlg.h"
#include "Base/Os/Thread.h"
#include "Base/Rtl/Path.h"
#include "Net/DiagLib/Diag.h"

#include <atomic>
#include <cstdint>

// Control ids.
constexpr uint32_t DIAG_ID_BUTTON = 2;
constexpr uint32_t DIAG_ID_NAME = 2000;    // + test index
constexpr uint32_t DIAG_ID_STATUS = 3000;  // + test index

// Dialog states.
enum EDiagDlgState : uint32_t {
    DIAG_DLG_RUNNING = 0,
    DIAG_DLG_CANCELING = 1,
    DIAG_DLG_DONE = 2,
};

class CDiagDlg : public CDlgWindow {
public:
    // Starts the tests at once; their report goes to reportPath.
    explicit CDiagDlg(const char16_t* reportPath);
    ~CDiagDlg() override;
    CDiagDlg(const CDiagDlg&) = delete;
    CDiagDlg& operator=(const CDiagDlg&) = delete;

    void OnIdle() override;
    void OnCommand(uint32_t id) override;
    // As the button in the running state: asks the tests to stop.
    void Cancel();
    // Waits for the test thread (after a cancel: until its step ends).
    void Join();

    uint32_t GetState() const {
        return m_state;
    }
    // -1 while undecided, else the result above.
    int32_t GetResult() const {
        return m_result;
    }
    // Whether the report was written (once the tests ended).
    bool IsReportWritten() const {
        return m_written.load();
    }

private:
    static uint32_t ThreadMain(ThreadRecord* record);
    static void Progress(void* context, unsigned test, bool complete);

    char16_t m_path[MAX_PATH];
    HThread m_thread = nullptr;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_finished{false};
    std::atomic<bool> m_written{false};
    std::atomic<uint32_t> m_status[DIAG_TESTS] = {};  // 0 waiting, 1 testing, 2 complete
    uint32_t m_shown[DIAG_TESTS] = {};
    uint32_t m_state = DIAG_DLG_RUNNING;
    int32_t m_result = -1;
};

// The windowed diagnostic: runs the dialog until it ends and, when the
// player asked for the results, opens the report with the desktop. Returns
// the dialog's result (1 results shown, 0 canceled or closed); without a
// display the console run's (1 the report was written, 0 not), printing to
// the terminal.
int32_t DiagRun(const char16_t* reportPath);

// Test seam: a procedure called on every pass of DiagRun's loop (to script
// input; null: none).
using DiagDlgPassProc = void (*)(CDiagDlg* dialog);
void DiagSetPassProc(DiagDlgPassProc proc);
